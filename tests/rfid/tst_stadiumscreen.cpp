// The stadium screen with eight simulated readers of mixed models on
// pseudo-terminals: the slots open from settings.dat, partner positions
// suppress each other's repeats, reads count by position, radio RFID units
// count as wireless, reads during an export wait for its end, and the two
// minute suppression time is never stored.

#include "ReaderSimulator.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/Pc_file.h"
#include "core/Regedit.h"
#include "core/Registry.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "platform/RegistryStore.h"
#include "core/SpreadsheetIO.h"
#include "radio/RadioMessageCodes.h"
#include "radio/xbee_message.h"
#include "rfid/RFIDReader.h"
#include "rfid/vlmStadiumMain.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

using rfidsim::Model;
using rfidsim::ReaderSimulator;
using TestSupport::waitFor;

namespace {

struct SlotSetup
{
    Model model;
    const char *text;
};
// Slots 0 North In, 1 North Out, 2 South In, 3 South Out, 4 to 7 the second positions.
const SlotSetup Setups[8] = {{Model::R2000, "R2000"},        {Model::ZK105, "ZK105"},
                             {Model::FDY8100U, "FDY-8100U"}, {Model::IntegratedFixed, "Integrated Fixed"},
                             {Model::R2000, "R2000"},        {Model::FDY8100U, "Integrated"},
                             {Model::ZK105, "ZK105"},        {Model::R2000, "R2000"}};

QByteArray epc(int n)
{
    QByteArray e = QByteArray::fromHex("e28068940000500000000000");
    e[10] = char(n >> 8);
    e[11] = char(n);
    return e;
}

QString tagText(int n)
{
    return QString::fromLatin1(epc(n).toHex());
}

QByteArray radioFrame(qint32 sender, quint8 type, const QByteArray &payload)
{
    xbee_message m;
    m.sender = sender;
    m.destination = LocalRadioId;
    m.type = type;
    m.length = quint8(payload.size());
    std::copy(payload.begin(), payload.end(), m.payload.begin());
    QByteArray bytes(XBEE_MESSAGE_HEADER + payload.size(), '\0');
    xbee_pack_message(&m, reinterpret_cast<uint8_t *>(bytes.data()));
    return bytes;
}

bool deliver(TvlmStadium &screen, const QByteArray &rf)
{
    const quint8 a64[8] = {0, 0x13, 0xa2, 0, 1, 2, 3, 4};
    return screen.HandleRadioMessage(nullptr, reinterpret_cast<const quint8 *>(rf.constData()), int(rf.size()), 0x2222,
                                     a64);
}

} // namespace

class TestStadiumScreen : public QObject
{
    Q_OBJECT

    std::array<ReaderSimulator *, 8> sims{};

  private slots:
    void initTestCase()
    {
        RegistryStore::instance().setLocation(QString());
        TRegForm = new TTRegForm;
        TRegForm->SetRFIDSerialTimeout(30000);
        QStringList paths;
        for (int s = 0; s < 8; ++s) {
            sims[size_t(s)] = new ReaderSimulator(Setups[s].model, this);
            QVERIFY2(sims[size_t(s)]->isOpen(), qPrintable(sims[size_t(s)]->errorString()));
            paths << sims[size_t(s)]->devicePath();
        }
        // Ports 201 to 208, one reader each, as saved by an earlier session.
        qputenv("VELMORA_SERIAL_PORTS", paths.join(QLatin1Char(':')).toLocal8Bit());
        QByteArray settings = "Velmora Stadium Settings File\r\nEventName,Gala\r\nShowExtra,false\r\n";
        for (int s = 0; s < 8; ++s)
            settings += "CP," + QByteArray::number(s) + ",serial,Comm " + QByteArray::number(201 + s) + ",module," +
                        Setups[s].text + "\r\n";
        QFile file(TvlmStadium::GetSettingsFileName());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }

    void countsFromEightReadersAndARadioUnit()
    {
        TvlmStadium screen;
        screen.StartPeripheralsOnShow = false;
        screen.show();
        QVERIFY(waitFor([&] { return screen.InitDone && !screen.Event.Busy; }, 10000));
        QCOMPARE(screen.LoadedEventName, QStringLiteral("Gala"));
        for (int s = 0; s < 8; ++s) {
            QCOMPARE(screen.ModelCombos[size_t(s)]->currentText(), QString::fromLatin1(Setups[s].text));
            QVERIFY2(waitFor([&] { return screen.SlotLamps[size_t(s)]->property("lit").toBool(); }, 10000),
                     qPrintable(QStringLiteral("slot %1").arg(s)));
        }
        // The settings file was read, not overwritten by defaults first.
        const QByteArray saved = [] {
            QFile f(TvlmStadium::GetSettingsFileName());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY2(saved.contains("CP,3,serial,Comm 204,module,Integrated Fixed\r\n"), saved.constData());
        QVERIFY(saved.startsWith("Velmora Stadium Settings File\r\nEventName,Gala\r\nShowExtra,false\r\n"));

        // Two minutes of suppression while the screen is shown, never stored.
        QCOMPARE(TRegForm->RFIDSerialTimeout, 120000);
        qint32 stored = 0;
        QVERIFY(RegistryReadInteger(RegSubKeyRFID, QStringLiteral("RFID Serial Timeout"), stored));
        QCOMPARE(stored, 30000);

        screen.ButtonStartStopClick();
        QVERIFY(screen.Running());

        auto rows = [&] { return screen.Event.List.rowCount(); };
        // North In, then North In2 within the suppression time: one read;
        // North Out: another.
        QVERIFY(sims[0]->sendTags({epc(1)}));
        QVERIFY(waitFor([&] { return rows() == 1; }, 10000));
        QVERIFY(sims[4]->sendTags({epc(1)}));
        QVERIFY(sims[1]->sendTags({epc(1)}));
        QVERIFY(waitFor([&] { return rows() == 2; }, 10000));
        QVERIFY(!waitFor([&] { return rows() > 2; }, 300));
        QCOMPARE(screen.Event.List.Row(1)[TStadiumListModel::Direction], QStringLiteral("Out"));

        // One new tag at every position.
        for (int s = 0; s < 8; ++s)
            QVERIFY(sims[size_t(s)]->sendTags({epc(100 + s)}));
        QVERIFY2(waitFor([&] { return rows() == 10; }, 15000), qPrintable(QString::number(rows())));

        // A radio unit announces itself and sends a batch of two reads; the
        // acknowledgement goes to the addresses it announced from.
        QByteArrayList acks;
        screen.Units.SendAcknowledgement = [&acks](const s_unit_data &unit, const QByteArray &payload) {
            acks << QByteArray::number(unit.serial) + ':' + QByteArray::number(unit.MY_address, 16) + ':' +
                        payload.toHex();
            return true;
        };
        QVERIFY(deliver(
            screen, radioFrame(7001, MSG_I_AM_HERE,
                               QByteArray(1, char(UNIT_TYPE_RFID)) + QByteArray("Gate A").leftJustified(32, '\0'))));
        QCOMPARE(screen.Units.CountUnits(), 1);
        QByteArray batch("\x05\x02", 2);
        for (int n : {200, 201})
            batch += QByteArray(5, '\0') + epc(n);
        QVERIFY(deliver(screen, radioFrame(7001, MSG_TRIGGER, batch)));
        QCOMPARE(rows(), 12);
        QCOMPARE(acks, QByteArrayList{"7001:2222:0502"});

        const auto &c = screen.Event.Counts;
        // North In: slots 0 and 4; North Out: 1 and 5; South In: 2 and 6; South Out: 3 and 7.
        QCOMPARE(c[0], 3);
        QCOMPARE(c[1], 3);
        QCOMPARE(c[2], 2);
        QCOMPARE(c[3], 2);
        QCOMPARE(c[8], 2);
        QCOMPARE(c[9], 0);
        QCOMPARE(screen.LabelIn[3]->text(), QStringLiteral("7"));
        QCOMPARE(screen.LabelOut[3]->text(), QStringLiteral("5"));
        // Tags 100, 102, 104, 106 went in; tag 1 went in and out.
        QCOMPARE(screen.LabelAccumulative->text(), QStringLiteral("4"));

        const QByteArray list = [&] {
            QFile f(screen.Event.ListFileName);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QCOMPARE(list.count("\r\n"), 13);
        QVERIFY(list.contains(",Gate A,In," + epc(201).toHex() + ",,,,\r\n"));

        // Another event starts empty; coming back rebuilds this one from
        // its files, units included. A name that cannot be a folder is refused.
        const auto countsBefore = screen.Event.Counts;
        screen.EditEventName->setText(QStringLiteral("Other"));
        screen.EditEventNameExit();
        QCOMPARE(rows(), 0);
        QCOMPARE(screen.Units.CountUnits(), 0);
        QCOMPARE(screen.LabelAccumulative->text(), QStringLiteral("0"));
        screen.EditEventName->setText(QStringLiteral("Gala"));
        screen.EditEventNameExit();
        QCOMPARE(rows(), 12);
        QCOMPARE(screen.Event.Counts, countsBefore);
        QCOMPARE(screen.LabelAccumulative->text(), QStringLiteral("4"));
        QCOMPARE(screen.Units.CountUnits(), 1);
        QCOMPARE(screen.Units.Rows[0].Name, QStringLiteral("Gate A"));
        screen.EditEventName->setText(QStringLiteral(".."));
        screen.EditEventNameExit();
        QCOMPARE(screen.EditEventName->text(), QStringLiteral("Gala"));
        QCOMPARE(rows(), 12);

        screen.close();
        QCOMPARE(TRegForm->RFIDSerialTimeout, 30000);
    }

    // A further serial port refills the boxes; each slot keeps its port and
    // nothing is reopened.
    void portListChange()
    {
        TvlmStadium screen;
        screen.StartPeripheralsOnShow = false;
        screen.show();
        QVERIFY(waitFor([&] { return screen.InitDone && !screen.Event.Busy; }, 10000));
        QVERIFY(waitFor([&] { return screen.SlotLamps[7]->property("lit").toBool(); }, 10000));
        const int listed = screen.SerialCombos[0]->count();
        const QByteArray ports = qgetenv("VELMORA_SERIAL_PORTS");
        ReaderSimulator extra(Model::R2000);
        qputenv("VELMORA_SERIAL_PORTS", ports + ':' + extra.devicePath().toLocal8Bit());
        int opened = 0;
        connect(screen.SlotReaders[0][0], &TvlmRFIDReader::PortStateChanged, this, [&opened] { ++opened; });
        QVERIFY(waitFor([&] { return screen.SerialCombos[0]->count() == listed + 1; }, 5000));
        qputenv("VELMORA_SERIAL_PORTS", ports);
        for (int s = 0; s < 8; ++s) {
            QCOMPARE(screen.SerialCombos[size_t(s)]->currentText(), QStringLiteral("Comm %1").arg(201 + s));
            QVERIFY(screen.SlotLamps[size_t(s)]->property("lit").toBool());
        }
        QCOMPARE(opened, 0);
        screen.close();
    }

    // Reads that arrive while the export waits for its file are counted
    // once it is done, with the time they arrived.
    void readsDuringAnExportWait()
    {
        TvlmStadium screen;
        screen.StartPeripheralsOnShow = false;
        screen.show();
        QVERIFY(waitFor([&] { return screen.InitDone && !screen.Event.Busy; }, 10000));
        // Slot 0 takes the read during the export, slot 2 the one before the reset.
        for (int s : {0, 2})
            QVERIFY2(waitFor([&] { return screen.SlotLamps[size_t(s)]->property("lit").toBool(); }, 10000),
                     qPrintable(QStringLiteral("slot %1").arg(s)));
        const int before = screen.Event.List.rowCount();
        const QString path = screen.Event.EventFolder + QStringLiteral("/Busy Detail.xlsx");
        DialogGateway::addAnswer(QStringLiteral("Export"), path, 1);

        clFile holder;
        QVERIFY(holder.OpenReadWrite(path));
        int rowsWhileBusy = -1;
        bool busySeen = false;
        QTimer::singleShot(200, this, [&] {
            busySeen = screen.Event.Busy;
            sims[0]->sendTags({epc(300)});
        });
        QTimer::singleShot(1000, this, [&] {
            rowsWhileBusy = screen.Event.List.rowCount();
            holder.Close();
        });
        screen.ButtonExportClick();
        QVERIFY(busySeen);
        QCOMPARE(rowsWhileBusy, before);
        SpreadsheetIO::Rows detail;
        QString error;
        QVERIFY2(SpreadsheetIO::readXlsx(path, detail, error), qPrintable(error));
        QCOMPARE(detail.value(0).value(0), QStringLiteral("ID"));
        QCOMPARE(screen.Event.List.rowCount(), before + 1);
        QCOMPARE(screen.Event.List.Row(before)[TStadiumListModel::Tag], tagText(300));

        // Reset while counting runs with a read pending in the minute: the
        // list and overview files go, and the read becomes the first row of
        // a new Overview.csv.
        // A start in the minute of the last roll-up (0 when nothing rolled up
        // yet) rolls up only when the minute changes: make the first roll-up
        // independent of the wall clock's minute.
        // The read must still be pending at the reset, so the wall clock's
        // minute must not change between the two: start early in a minute.
        QVERIFY(waitFor([] { return PlatformClock::now().time().second() < 40; }, 25000));
        screen.Event.LastMinute = qint16((PlatformClock::now().time().minute() + 30) % 60);
        screen.ButtonStartStopClick();
        QVERIFY(waitFor([&] { return screen.Event.PendingReads.isEmpty(); }, 5000)); // the first roll-up
        QVERIFY(sims[2]->sendTags({epc(301)}));
        QVERIFY2(waitFor([&] { return screen.Event.PendingReads.size() == 1; }, 10000),
                 qPrintable(QStringLiteral("pending %1, rows %2 of %3, at %4")
                                .arg(screen.Event.PendingReads.size())
                                .arg(screen.Event.List.rowCount())
                                .arg(before + 2)
                                .arg(PlatformClock::now().toString(QStringLiteral("hh:mm:ss.zzz")))));
        DialogGateway::addAnswer(QStringLiteral("Are you sure you want to clear all saved data for Gala's event?"),
                                 QStringLiteral("Yes"), 1);
        const int inside = screen.Event.CurrentAccumulative();
        screen.ButtonResetClick();
        QCOMPARE(screen.Event.List.rowCount(), 0);
        QCOMPARE(screen.Event.CurrentAccumulative(), 0);
        QVERIFY(!QFile::exists(screen.Event.ListFileName));
        QFile overview(screen.Event.OverviewFileName);
        QVERIFY(overview.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = overview.readAll().split('\n');
        QCOMPARE(lines.size(), 3);
        const QRegularExpression row(QStringLiteral("^\\d\\d:\\d\\d [AP]M,1,0,1,%1\r$").arg(inside));
        QVERIFY2(row.match(QString::fromLatin1(lines.at(1))).hasMatch(), lines.at(1).constData());
        QVERIFY(QFile::exists(screen.Event.UnitsFileName));
        screen.close();
    }
};

VELMORA_TEST_MAIN(TestStadiumScreen)
#include "tst_stadiumscreen.moc"
