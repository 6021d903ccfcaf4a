/*
 * Runs the start-up sequence tick by tick against a simulated hub, with the core windows created
 * once for the whole class. One tick of the start timer does all the start-up work when every
 * window exists, and the end timer's tick then swaps the splash for the setup screen. If a
 * required window is absent, the tick changes nothing and leaves the timer running to try again.
 * The tests replace global pointers, the StickyKeys backend and dialog answers, and must put back
 * what later rows or the cleanup rely on.
 */
#include "HubSimulator.h"
#include "TestSupport.h"

#include "core/Registry.h"
#include "app/vlmDrovoraSplash.h"
#include "core/vlmLogging.h"
#include "maintenance/vlmUpdate.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformStickyKeys.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "racescreen/vlmAddTime.h"
#include "racescreen/vlmMoveTime.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/vlmPackTest.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "setup/vlmDrovoraSetup.h"
#include "web/vlmStatistics.h"
#include "web/vlmWeb.h"

#include <QFile>
#include <QLabel>

// The start-up sequence run in-process, one tick of the start timer at a
// time, with every core window present and a hub on a pseudo-terminal.
class TestStartupSequence : public QObject
{
    Q_OBJECT
    hubsim::HubSimulator *sim = nullptr;

  private slots:
    void initTestCase()
    {
        sim = new hubsim::HubSimulator;
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        // Points the serial code at the simulator's pseudo-terminal. It is set before TSerial is
        // created, so the port is known from the start.
        qputenv("VELMORA_SERIAL_PORTS", sim->devicePath().toLocal8Bit());
        TRegForm = new TTRegForm;
        vlmLog = new TvlmLog;
        vlmStats = new TvlmStats;
        vlmWebForm = new TvlmWebForm;
        vlmCentreRecordsForm = new TvlmCentreRecordsForm;
        vlmMemberDataForm = new TvlmMemberDataForm;
        vlmPersonalBestForm = new TvlmPersonalBestForm;
        vlmSettingsForm = new TvlmSettingsForm;
        PackTestForm = new TPackTestForm;
        vlmSharedRaceForm = new TvlmSharedRaceForm;
        vlmUpdateForm = new TvlmUpdateForm;
        TSerial = new TTSerial;
        // Needs TSerial to exist. Likewise, the radio links further down are installed only once
        // the race and setup forms have been created.
        InstallHubChannel(TSerial);
        vlmDrovoraForm = new TvlmDrovoraForm;
        vlmDrovoraSetupForm = new TvlmDrovoraSetupForm;
        vlmAddTimeForm = new TvlmAddTimeForm;
        vlmMoveTimeForm = new TvlmMoveTimeForm;
        InstallDrovoraRadioLinks();
        InstallDrovoraSetupRadioLinks();
    }

    void cleanupTestCase()
    {
        // The port is closed first, while the forms and the simulator at its other end still
        // exist.
        TSerial->Close();
        // Freed in the reverse order of creation, each global cleared with it.
        RadioMessageHandler = nullptr;
        delete vlmMoveTimeForm;
        vlmMoveTimeForm = nullptr;
        delete vlmAddTimeForm;
        vlmAddTimeForm = nullptr;
        delete vlmDrovoraSetupForm;
        vlmDrovoraSetupForm = nullptr;
        delete vlmDrovoraForm;
        vlmDrovoraForm = nullptr;
        delete TSerial;
        TSerial = nullptr;
        delete vlmUpdateForm;
        vlmUpdateForm = nullptr;
        delete vlmSharedRaceForm;
        vlmSharedRaceForm = nullptr;
        delete PackTestForm;
        PackTestForm = nullptr;
        delete vlmSettingsForm;
        vlmSettingsForm = nullptr;
        delete vlmPersonalBestForm;
        vlmPersonalBestForm = nullptr;
        delete vlmMemberDataForm;
        vlmMemberDataForm = nullptr;
        delete vlmCentreRecordsForm;
        vlmCentreRecordsForm = nullptr;
        delete vlmWebForm;
        vlmWebForm = nullptr;
        delete vlmStats;
        vlmStats = nullptr;
        delete vlmLog;
        vlmLog = nullptr;
        delete TRegForm;
        TRegForm = nullptr;
        // Created first and freed last, so the pseudo-terminal outlasts the serial object that
        // used it.
        delete sim;
        sim = nullptr;
        qunsetenv("VELMORA_SERIAL_PORTS");
    }

    void sequence_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("expected");
        // Layouts 7, 100 and -1 fall back to 0, while 6 is kept: the rows cover one past the
        // highest accepted value, one far above and one below zero.
        QTest::newRow("7") << 7 << 0;
        QTest::newRow("100") << 100 << 0;
        QTest::newRow("-1") << -1 << 0;
        QTest::newRow("6 stays") << 6 << 6;
    }

    void sequence()
    {
        QFETCH(int, layout);
        QFETCH(int, expected);
        TRegForm->ReservedDoNotChange = false; // one process: no instance test
        TRegForm->SetRFIDLayout(layout);
        TRegForm->SetSerialPort(201);
        // Prepares a reply for the password prompt, so that the sequence does not stop and wait
        // for a user.
        DialogGateway::addAnswer("Centre ID and Password", "Cancel", 1);
        QList<s_sticky_keys> applied;
        // The first function plays the system's current state, the second records what is written.
        // The recorder refers to the local list, so the backend is reset as soon as the tick is
        // over.
        SetStickyKeysBackend(
            [](s_sticky_keys &k) {
                k.cbSize = 8;
                k.dwFlags = 0x7E;
                return true;
            },
            [&](const s_sticky_keys &k) {
                applied.append(k);
                return true;
            });
        vlmLog->Flush();
        // Flushed and read beforehand, so that the opening line of an earlier row is not counted
        // for this one.
        const QByteArray logBefore = [] {
            QFile f(TvlmLog::LogFileName());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        auto *splash = new TvlmDrovoraSplashForm;
        // This single call runs the whole sequence, from the layout check to "Startup Complete".
        splash->TimerStartTimer();
        SetStickyKeysBackend(nullptr, nullptr);

        QCOMPARE(TRegForm->RFIDLayout, expected);
        // A second registry object, freshly constructed, reads the stored value. It shows that the
        // corrected layout was saved and not merely changed in memory.
        TTRegForm stored;
        QCOMPARE(stored.RFIDLayout, expected);
        // Only the hot key is switched off; what was there is kept for the exit.
        QCOMPARE(applied.size(), 1);
        // 0x7E with the hot key bit 0x04 cleared is 0x7A; the other bits must pass through
        // unchanged.
        QCOMPARE(applied.first().dwFlags, 0x7Au);
        QCOMPARE(splash->SavedStickyKeys.dwFlags, 0x7Eu);
        QVERIFY(TRegForm->InitialWebSetup);
        QCOMPARE(splash->LabelProgress->text(), QStringLiteral("Startup Complete"));
        QVERIFY(splash->TimerEnd->isActive());
        vlmLog->Flush();
        QFile log(TvlmLog::LogFileName());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll().mid(logBefore.size()).count(",Opened Velmora,"), 1);

        // Stands in for the end timer, which would otherwise take its interval to fire.
        splash->TimerEndTimer();
        QVERIFY(!splash->isVisible());
        QVERIFY(vlmDrovoraSetupForm->isVisible());
        QVERIFY(!PackTestForm->isVisible());
        vlmDrovoraSetupForm->hide();
        // Stopped before the splash is deleted, and the port is closed after it, so the next row
        // starts from a closed port.
        splash->TimerEnd->stop();
        delete splash;
        TSerial->Close();
    }

    void waitsForTheCoreWindows_data()
    {
        // Selects the global pointer to be nulled: 0 is personal bests, 1 the time dialog, 2 the
        // move time dialog.
        QTest::addColumn<int>("missing");
        QTest::newRow("personal bests") << 0;
        QTest::newRow("time dialog") << 1;
        QTest::newRow("move time dialog") << 2;
    }

    void waitsForTheCoreWindows()
    {
        QFETCH(int, missing);
        TRegForm->ReservedDoNotChange = false;
        // Keeps the real pointers. The forms stay alive while a global is null, and without these
        // copies they could be neither restored nor freed.
        TvlmPersonalBestForm *pb = vlmPersonalBestForm;
        TvlmAddTimeForm *addTime = vlmAddTimeForm;
        TvlmMoveTimeForm *moveTime = vlmMoveTimeForm;
        if (missing == 0)
            vlmPersonalBestForm = nullptr;
        else if (missing == 1)
            vlmAddTimeForm = nullptr;
        else
            vlmMoveTimeForm = nullptr;
        auto *splash = new TvlmDrovoraSplashForm;
        splash->TimerStartTimer();
        QVERIFY(splash->TimerStart->isActive());
        // The label still shows its first text, so the tick gave up before reporting any progress.
        QCOMPARE(splash->LabelProgress->text(), QStringLiteral("Starting Timers"));
        // Restored before the splash goes, because cleanupTestCase frees the forms through these
        // globals.
        vlmPersonalBestForm = pb;
        vlmAddTimeForm = addTime;
        vlmMoveTimeForm = moveTime;
        splash->TimerStart->stop();
        delete splash;
    }
};

VELMORA_TEST_MAIN(TestStartupSequence)
#include "tst_startupsequence.moc"
