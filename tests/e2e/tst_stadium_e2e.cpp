// The real program counts a venue: the stadium is chosen on the setup
// screen's hub list; two readers of different models (an R2000 at North In,
// a ZK105 at South Out, ports as saved in the stadium's settings from an
// earlier session) and a radio RFID unit behind the hub report tags. After
// Start the counts show on the screen, every read lands in the event's
// List.csv, a batch the unit sends again is acknowledged again but counted
// once, and the minute's totals reach Overview.csv.

#include "ReaderSimulator.h"
#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "radio/RadioMessageCodes.h"
#include "rfid/vlmRFIDR2000Interface.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;
using rfidsim::Model;
using rfidsim::ReaderSimulator;

namespace {

QByteArray epc(int n)
{
    QByteArray e = QByteArray::fromHex("e28068940000500000000000");
    e[10] = char(n >> 8);
    e[11] = char(n);
    return e;
}

QString stadiumFolder()
{
    return TestSupport::homePath() + QStringLiteral("/Documents/Tallora/Stadium");
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestStadiumE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *hub = nullptr;
    ReaderSimulator *northIn = nullptr;
    ReaderSimulator *southOut = nullptr;
    std::unique_ptr<RealProgram> program;
    QString failedWindow;

    bool pickFromList(const QString &window, const QPoint &at, const QStringList &keys)
    {
        return desktop->pickFromList(program->process().processId(), window, at, keys);
    }

    QString waitForWindow(const QString &title, int timeoutMs = 30000)
    {
        const QString id = desktop->waitForWindow(title, timeoutMs);
        failedWindow = id.isEmpty() ? failedWindow : id;
        return id;
    }

  private slots:
    void initTestCase()
    {
        const QString missing = VirtualDesktop::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        QVERIFY2(QFile::exists(RealProgram::path()), qPrintable(RealProgram::path()));
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(), "Xvfb gave no display");
        hub = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(hub->isOpen(), qPrintable(hub->errorString()));
        hub->addUnit(7001, UnitSimulator::Rfid, "Gate A");
        northIn = new ReaderSimulator(Model::R2000, this);
        southOut = new ReaderSimulator(Model::ZK105, this);
        QVERIFY(northIn->isOpen() && southOut->isOpen());

        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 1));
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("RFID Layout"), 0));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Serial Port"), 201));
        QVERIFY(RegistryWriteBool(QStringLiteral("Show Hints"), false));
        QVERIFY(RegistryStore::instance().flush());

        // The hub on port 201, the readers on 202 and 203.
        QVERIFY(QDir().mkpath(stadiumFolder()));
        QFile settings(stadiumFolder() + QStringLiteral("/settings.dat"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("Velmora Stadium Settings File\r\nEventName,Gala Day\r\nShowExtra,false\r\n"
                       "CP,0,serial,Comm 202,module,R2000\r\n"
                       "CP,3,serial,Comm 203,module,ZK105\r\n");
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && !failedWindow.isEmpty())
            desktop->grab(failedWindow)
                .save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/stadium_failed.png"));
        program.reset();
    }

    void countsOnScreenAndInTheEventFiles()
    {
        program = std::make_unique<RealProgram>();
        const QString ports =
            QStringList{hub->devicePath(), northIn->devicePath(), southOut->devicePath()}.join(QLatin1Char(':'));
        QVERIFY(program->start(*desktop, ports,
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "already running=OK\n"
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to exit?=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.rfid.stadium.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: setup screen", 60000), program->log().constData());
        const QString setup = waitForWindow(QStringLiteral("Setup"));
        QVERIFY(!setup.isEmpty());

        // "Stadium" is the seventh entry of the hub list.
        QStringList keys;
        for (int i = 0; i < 6; ++i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        QVERIFY(pickFromList(setup, QPoint(60, 80), keys));
        const QString stadium = waitForWindow(QStringLiteral("Stadium"));
        QVERIFY2(!stadium.isEmpty(), program->log().constData());
        QVERIFY2(program->waitForLog("stadium initialised", 30000), program->log().constData());
        QVERIFY2(program->waitForLog("North In \"R2000\" on port 202 opened", 30000), program->log().constData());
        QVERIFY2(program->waitForLog("South Out \"ZK105\" on port 203 opened", 30000), program->log().constData());
        QVERIFY2(program->waitForLog("event loaded Gala Day", 30000), program->log().constData());
        const QString event = stadiumFolder() + QStringLiteral("/Gala Day");

        // Start has the focus on the Setup tab: the space bar presses it, and
        // the R2000 starts its inventory.
        const QByteArray inventory = TvlmRFIDR2000InterfaceForm().InventoryCommand();
        bool started = false;
        for (int attempt = 0; attempt < 5 && !started; ++attempt)
            started = desktop->focus(stadium) && desktop->key(QStringLiteral("space")) &&
                      program->waitForLog("counting started", 10000);
        QVERIFY2(started, program->log().constData());
        QVERIFY2(TestSupport::waitFor([&] { return northIn->commandCount(inventory) >= 1; }, 30000),
                 program->log().constData());

        // The unit announces itself until the stadium lists it.
        bool listed = false;
        for (int attempt = 0; attempt < 20 && !listed; ++attempt) {
            hub->announce(7001);
            listed = program->waitForLog("unit \"7001\" added", 2000);
        }
        QVERIFY2(listed, program->log().constData());

        // Tag 1 goes in at North and out at South; tag 2 goes in at North;
        // tag 3 passes the radio unit (direction "In"), whose batch comes twice.
        QVERIFY(northIn->sendTags({epc(1), epc(2)}));
        QVERIFY(TestSupport::waitFor([&] { return fileBytes(event + "/List.csv").count("\r\n") >= 3; }, 20000));
        QVERIFY(southOut->sendTags({epc(1)}));
        QVERIFY(TestSupport::waitFor([&] { return fileBytes(event + "/List.csv").count("\r\n") >= 4; }, 20000));
        hub->rfidBatch(7001, {{1000, 0, epc(3)}});
        QVERIFY2(TestSupport::waitFor([&] { return hub->messagesOfType(MSG_TRIGGER_RECEIVED, 7001) >= 1; }, 20000),
                 program->log().constData());
        hub->resendLastBatch(7001);
        QVERIFY2(TestSupport::waitFor([&] { return hub->messagesOfType(MSG_TRIGGER_RECEIVED, 7001) >= 2; }, 20000),
                 program->log().constData());

        QVERIFY2(program->waitForLog("shown: in 2 0 1 3, out 0 1 0 1, current 1", 20000), program->log().constData());
        const QByteArray list = fileBytes(event + "/List.csv");
        const QList<QByteArray> lines = list.split('\n');
        QCOMPARE(list.count("\r\n"), 5);
        QCOMPARE(lines.at(0), QByteArray("Date,Time,Source,Direction,Tag,ID,Post Code,Age,Gender,\r"));
        const QByteArray today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toLatin1();
        const QByteArrayList tails{",North,In," + epc(1).toHex() + ",,,,\r", ",North,In," + epc(2).toHex() + ",,,,\r",
                                   ",South,Out," + epc(1).toHex() + ",,,,\r",
                                   ",Gate A,In," + epc(3).toHex() + ",,,,\r"};
        for (int i = 0; i < tails.size(); ++i) {
            QVERIFY2(lines.at(i + 1).startsWith(today) && lines.at(i + 1).endsWith(tails.at(i)),
                     lines.at(i + 1).constData());
        }

        // The minutes' roll-ups: two in and one out at the positions (the
        // radio read counts in neither), one tag inside at the end. Reads
        // near a minute's end may fall into two rows.
        auto overviewSums = [&](int &ins, int &outs, int &inside) {
            ins = outs = 0;
            inside = -1;
            const QList<QByteArray> rows = fileBytes(event + "/Overview.csv").split('\n');
            for (int i = 1; i < rows.size(); ++i) {
                const QList<QByteArray> f = rows.at(i).trimmed().split(',');
                if (f.size() != 5)
                    continue;
                ins += f.at(1).toInt();
                outs += f.at(2).toInt();
                inside = f.at(4).toInt();
            }
            return rows.value(0) == QByteArray("Time,In,Out,Total,Accumulative,\r");
        };
        int ins = 0, outs = 0, inside = -1;
        QVERIFY2(TestSupport::waitFor([&] { return overviewSums(ins, outs, inside) && ins == 2 && outs == 1; }, 150000),
                 fileBytes(event + "/Overview.csv").constData());
        QCOMPARE(inside, 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d [AP]M,"))
                     .match(QString::fromLatin1(fileBytes(event + "/Overview.csv").split('\n').at(1)))
                     .hasMatch(),
                 fileBytes(event + "/Overview.csv").constData());

        QVERIFY(program->end());
    }
};

VELMORA_TEST_MAIN(TestStadiumE2E)
#include "tst_stadium_e2e.moc"
