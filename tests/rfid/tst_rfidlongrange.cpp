// The long-range readers as the settings screen starts them: the chosen
// model's channel of each position opened from the settings, its lamp lime
// while the port is open, red once the reader is unplugged and lime again
// when it is plugged back; the engine's start reaching the chosen readers.

#include "ReaderSimulator.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/Registry.h"
#include "core/TShape.h"
#include "race/RFIDReaderLinks.h"
#include "rfid/RFIDLongRangeReaders.h"
#include "rfid/vlmRFIDFDY8100UInterface.h"
#include "rfid/vlmRFIDR2000Interface.h"
#include "settings/SettingsPeripherals.h"
#include "settings/vlmSettings.h"
#include "setup/PeripheralPanel.h"

#include <QTemporaryDir>
#include <QTimer>

using rfidsim::Model;
using rfidsim::ReaderSimulator;
using TestSupport::waitFor;

class TestRFIDLongRange : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase() { TRegForm = new TTRegForm; }

    void lampFollowsThePort_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("slot");
        QTest::newRow("R2000") << "R2000" << 0;
        QTest::newRow("Integrated") << "Integrated" << 1;
    }
    void lampFollowsThePort()
    {
        QFETCH(QString, model);
        QFETCH(int, slot);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Model simModel;
        QVERIFY(rfidsim::modelFromText(model, simModel));
        ReaderSimulator first(simModel), second(simModel);
        const QString link = dir.filePath(QStringLiteral("reader1"));
        QVERIFY(first.createLink(link));
        qputenv("VELMORA_SERIAL_PORTS", (link + QLatin1Char(':') + second.devicePath()).toLocal8Bit());
        TRegForm->SetUseRFID(true);
        TRegForm->SetRFIDModule(model);
        TRegForm->SetRFIDSerialPort(201);
        TRegForm->SetRFIDSerialPort2(202);
        TRegForm->SetRFIDSerialPort3(0);

        TvlmSettingsForm settings;
        settings.Peripherals->StartLongRangeReaders();
        TRFIDLongRangeReaders *readers = settings.Peripherals->LongRangeReaders;
        QVERIFY(readers);
        QVERIFY(settings.Peripherals->IsLongRangeReaderOpen(1));
        QVERIFY(settings.Peripherals->IsLongRangeReaderOpen(2));
        QVERIFY(!settings.Peripherals->IsLongRangeReaderOpen(3));
        // Only the chosen model's channel of a position is open.
        for (int s = 0; s < 4; ++s)
            QCOMPARE(readers->Reader(0, s)->IsChannelOpen(), s == slot);
        // Only a reader with a port to watch keeps its port watch running
        // (the others stop it on their first tick).
        const auto watchesSettled = [&] {
            for (int s = 0; s < 4; ++s)
                if (readers->Reader(0, s)->TimerRX->isActive() != (s == slot) ||
                    readers->Reader(2, s)->TimerRX->isActive())
                    return false;
            return true;
        };
        QVERIFY(waitFor(watchesSettled, 5000));
        const QColor lime(0, 255, 0), red(Qt::red);
        QCOMPARE(settings.PeripheralPanel->LEDRFID->BrushColor(), lime);

        // The engine's start reaches the chosen readers of every position.
        QVERIFY(RFIDReaderLinks.StartReading);
        RFIDReaderLinks.StartReading(1234);
        QCOMPARE(readers->Reader(0, slot)->StartTime, 1234);
        QCOMPARE(readers->Reader(1, slot)->StartTime, 1234);
        QVERIFY(readers->Reader(1, slot)->Reading);
        QVERIFY(!readers->Reader(1, (slot + 1) % 4)->Reading);

        first.unplug();
        QVERIFY(waitFor([&] { return !settings.Peripherals->IsLongRangeReaderOpen(1); }, 5000));
        QCOMPARE(settings.PeripheralPanel->LEDRFID->BrushColor(), red);
        QVERIFY(settings.Peripherals->IsLongRangeReaderOpen(2));
        QVERIFY(first.replug());
        QVERIFY(waitFor([&] { return settings.Peripherals->IsLongRangeReaderOpen(1); }, 5000));
        QCOMPARE(settings.PeripheralPanel->LEDRFID->BrushColor(), lime);
        QVERIFY(readers->Reader(0, slot)->TimerRX->isActive());

        // Closed by its owner, the watch ends once it has seen the close.
        readers->Close(0);
        QVERIFY(waitFor([&] { return !readers->Reader(0, slot)->TimerRX->isActive(); }, 5000));
        QVERIFY(!readers->IsOpen(0));
        RFIDReaderLinks = s_rfid_reader_links();
        qunsetenv("VELMORA_SERIAL_PORTS");
    }
};

VELMORA_TEST_MAIN(TestRFIDLongRange)
#include "tst_rfidlongrange.moc"
