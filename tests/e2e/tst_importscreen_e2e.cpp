#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "racescreen/CSVGated.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

// A FinishLynx result of two lanes.
QByteArray lifFile(const QByteArray &event, const QByteArray &lane3Time)
{
    return "1,1,1," + event + "\r\n1,,3,Archer,Ann,Harriers," + lane3Time + "\r\n2,,5,Baker,Bea,Harriers,13.01\r\n";
}

// The import screen (825 x 550) keeps fixed bands: 10 pixels of margin, the
// title (30), the source row (40), the pages (110), the result grid with
// rows of 25 pixels, and the buttons (40) along the bottom.
const QPoint MonitorButton(745, 66);
constexpr int GridTop = 208;
constexpr int RowHeight = 25;
constexpr int StatusColumnX = 708;

} // namespace

// The real program on a virtual X display, driven as a user drives it: the
// setup screen's hub list opens the photo-finish import screen, which watches
// a folder for FinishLynx files; of two files dropped in, the first is shown,
// a lane's status is changed in the grid and the race saved into the day's
// gated race file, after which the second file loads; Saved Events opens the
// saved race in the historical gated race screen.
class TestImportScreenE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *hub = nullptr;
    std::unique_ptr<RealProgram> program;
    QString failedWindow;

    static QString dayFile()
    {
        QDirIterator it(TestSupport::homePath(), {QStringLiteral("HV_FinishLynx_Race_Data.kdc")}, QDir::Files,
                        QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }
    static int savedRaces()
    {
        ThvGatedFile stored;
        return stored.LoadRaceFile(dayFile()) ? stored.raceCount : 0;
    }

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
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && !failedWindow.isEmpty())
            desktop->grab(failedWindow)
                .save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/importscreen_failed.png"));
        program.reset();
    }

    void aWatchedResultFileIsShownEditedAndSaved()
    {
        const QString watched = QDir::cleanPath(TestSupport::homePath() + QStringLiteral("/finishlynx"));
        QVERIFY(QDir().mkpath(watched));
        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 1));
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("RFID Layout"), 0));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Serial Port"), 201));
        QVERIFY(RegistryWriteBool(QStringLiteral("Show Hints"), false));
        QVERIFY(RegistryWriteInteger(QStringLiteral("File Reader File Type"), 1));
        QVERIFY(RegistryWriteString(QStringLiteral("File Reader Directory"), watched));
        QVERIFY(RegistryStore::instance().flush());

        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, hub->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "already running=OK\n"
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to exit?=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.external.*.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: setup screen", 60000), program->log().constData());
        const QString setup = waitForWindow(QStringLiteral("Setup"));
        QVERIFY(!setup.isEmpty());

        // "File Reader" on the hub list.
        QStringList keys;
        for (int i = 0; i < 13; ++i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        QVERIFY(pickFromList(setup, QPoint(60, 80), keys));
        const QString screen = waitForWindow(QStringLiteral("File Reader"));
        QVERIFY2(!screen.isEmpty(), program->log().constData());
        QVERIFY2(program->waitForLog("import screen ready: FinishLynx " + watched.toUtf8(), 30000),
                 program->log().constData());
        QCOMPARE(desktop->geometryOf(screen).size(), QSize(825, 550));

        QFile a(watched + QStringLiteral("/race1.lif"));
        QVERIFY(a.open(QIODevice::WriteOnly));
        a.write(lifFile("100m Heat A", "11.50"));
        a.close();
        QFile b(watched + QStringLiteral("/race2.lif"));
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write(lifFile("100m Heat B", "12.20"));
        b.close();

        QVERIFY(desktop->clickIn(screen, MonitorButton));
        QVERIFY2(program->waitForLog("loaded " + watched.toUtf8() + "/race1.lif", 30000), program->log().constData());
        QVERIFY(!program->log().contains("race2.lif"));

        // Lane 5 is the second row: its status becomes DNF.
        const QPoint status(StatusColumnX, GridTop + 1 + 2 * RowHeight + RowHeight / 2);
        // The cell as it shows now; the edit has landed once it shows
        // otherwise and has stopped changing (a loaded desktop may drop the
        // first keys, when a user would simply type them again).
        const QRect cell(status.x() - 40, status.y() - RowHeight / 2 + 2, 80, RowHeight - 4);
        const QImage before = desktop->grab(screen).copy(cell);
        QVERIFY(!before.isNull());
        bool edited = false;
        for (int attempt = 0; attempt < 3 && !edited; ++attempt) {
            QVERIFY(desktop->clickIn(screen, status));
            QVERIFY(desktop->clickIn(screen, status));
            QVERIFY(desktop->key(QStringLiteral("F2")));
            QVERIFY(desktop->type(QStringLiteral("D")));
            QVERIFY(desktop->key(QStringLiteral("Return")));
            QVERIFY(desktop->key(QStringLiteral("Return")));
            QImage last;
            edited = TestSupport::waitFor(
                [&] {
                    const QImage now = desktop->grab(screen).copy(cell);
                    const bool settled = !now.isNull() && now != before && now == last;
                    last = now;
                    return settled;
                },
                10000);
        }
        QVERIFY(edited);

        desktop->grab(screen).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                   QStringLiteral("/importscreen_loaded.png"));

        // Save: the race goes into the day's file and the second file loads.
        const QRect area = desktop->geometryOf(screen);
        QVERIFY(desktop->clickIn(screen, QPoint(area.width() - 65, area.height() - 30)));
        QVERIFY2(program->waitForLog("appended to", 30000), program->log().constData());
        QVERIFY2(program->waitForLog("loaded " + watched.toUtf8() + "/race2.lif", 30000), program->log().constData());
        QCOMPARE(savedRaces(), 1);
        ThvGatedFile stored;
        QVERIFY(stored.LoadRaceFile(dayFile()));
        const s_csv_gated &race = stored.races.first();
        QCOMPARE(race.line[1][1], QStringLiteral("100m Heat A"));
        QCOMPARE(race.line[GATED_HEAD_LINE + 3][GATED_TIME], QStringLiteral("00:00:11.50"));
        QCOMPARE(race.line[GATED_HEAD_LINE + 3][GATED_STATUS], QStringLiteral("OK"));
        QCOMPARE(race.line[GATED_HEAD_LINE + 5][GATED_STATUS], QStringLiteral("DNF"));

        // Saved Events shows the day's file in the historical gated race screen.
        QVERIFY(desktop->clickIn(screen, QPoint(area.width() - 181, area.height() - 30)));
        const QString gated = waitForWindow(QStringLiteral("Historical Gated Race Data"));
        QVERIFY2(!gated.isEmpty(), program->log().constData());
        desktop->grab(gated).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                  QStringLiteral("/importscreen_saved.png"));

        // A terminate signal ends the program as a close does, without asking
        // for feedback: no window waits on a person.
        bool feedbackShown = false;
        QVERIFY2(program->endWatching(*desktop, QStringLiteral("Feedback"), feedbackShown), program->log().constData());
        QVERIFY(!feedbackShown);
        QCOMPARE(program->process().exitCode(), 0);
    }
};

VELMORA_TEST_MAIN(TestImportScreenE2E)
#include "tst_importscreen_e2e.moc"
