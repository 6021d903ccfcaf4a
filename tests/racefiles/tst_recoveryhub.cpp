#include "HubSimulator.h"
#include "TestSupport.h"

#include "core/Registry.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <memory>

using hubsim::HubSimulator;

namespace {

template <typename F> bool waitFor(F done, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

TriggerList readBack(const QString &path)
{
    TvlmDrovoraFileConsolidatorForm reader;
    s_race_info race;
    if (!QFileInfo(path).isFile() || !reader.ReadFirstRaceBlock(path, race))
        return {};
    return race.timeRecords;
}

} // namespace

// A race running with a gate is written to the recovery file and its backup;
// a second race screen (the restarted program) restores it, and the gate,
// speaking again through the simulated hub on a pseudo-terminal, is heard,
// its trigger joins the restored race and reaches the backup on the next tick;
// also a trigger that comes before the gate's clock is known again and while
// the gates are being synchronised.
class TestRecoveryHub : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        PlatformClock::useSystem();
        TRegForm = new TTRegForm();
        il = new Til;
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmSharedRaceForm = new TvlmSharedRaceForm();
        vlmDrovoraFileConsolidatorForm = new TvlmDrovoraFileConsolidatorForm();
    }

    void restoredRaceTakesTimesFromTheRestoredGate_data()
    {
        QTest::addColumn<bool>("beforeReady");
        QTest::newRow("once synchronised") << false;
        QTest::newRow("before its clock is known, while synchronising") << true;
    }

    void restoredRaceTakesTimesFromTheRestoredGate()
    {
        QFETCH(bool, beforeReady);
        auto sim = std::make_shared<HubSimulator>(HubSimulator::Family24);
        qputenv("VELMORA_SERIAL_PORTS", sim->devicePath().toLocal8Bit());
        auto channel = std::make_unique<TTSerial>();
        InstallHubChannel(channel.get());
        InstallUnitMessageIntake();
        RadioMessageHandler = DispatchRadioMessage;
        QVERIFY(channel->Connect(201, true));

        TRegForm->RFIDLayout = 0;
        TRegForm->StartLane = 1;
        TRegForm->NumberOfLanes = 8;
        QString backup;
        QByteArray raceId;
        {
            TvlmDrovoraForm before;
            vlmDrovoraForm = &before;
            before.InitRaces();
            before.ShowRaceGrid();
            s_unit_data &gate = UnitTable[0];
            gate = BlankUnitRecord;
            gate.state = UNIT_STATE_CONNECTED;
            gate.type = UNIT_TYPE_GATE;
            gate.serial = 4321;
            gate.lane_order = 5;
            gate.MY_address = 0x4321;
            gate.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE | UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_IN_RACE;
            BuildUnitLists();
            s_race_data &race = before.Engine.RaceSlots[RACE_CURRENT];
            race.state = RACE_STATE_IN_PROGRESS;
            race.racing = true;
            race.start_date_time = PlatformClock::now().addSecs(-20);
            race.start_time = qint32(TvlmSharedRaceForm::GetMSecClock()) - 20000;
            for (qint32 lane : {2, 3}) {
                auto r = NewTimeRecord();
                r->lane = lane;
                r->time = quint32(10000 + lane);
                r->status = QStringLiteral("OK");
                before.InsertTimeRecord(r, true, true);
            }
            before.Engine.RaceStarted(RACE_CURRENT);
            before.Saving->TimerSaveTimer();
            before.Saving->WaitForBackups();
            backup = vlmDrovoraFileConsolidatorForm->GetBackupRaceFilePath(*before.Saving->BuildRaceInfo(RACE_CURRENT));
            raceId = RaceIdText(race);
            QCOMPARE(readBack(backup).size(), 2);
            vlmDrovoraForm = nullptr;
        }
        UnitTable.fill(s_unit_data());
        BuildUnitLists();

        TvlmDrovoraForm form;
        vlmDrovoraForm = &form;
        InstallDrovoraRadioLinks();
        form.InitRaces();
        QVERIFY(form.Recovery->RecoveryFileExists());
        // As start-up does: the one-time set-up, the load, then the screen.
        form.InitialiseOnce();
        QVERIFY(form.Recovery->LoadRecoveryFile());
        form.show();
        // The restored race keeps its states through the synchronisation that
        // showing starts; this hub answers for no unit, so it is ended here.
        QVERIFY(form.Recovery->RecoveredRace && form.Units->SyncTimer->isActive());
        form.Units->SyncTimer->stop();
        form.Lifecycle->TimerStartupSyncRunning->stop();
        QVERIFY(form.Engine.UnitSyncActive);
        if (!beforeReady)
            form.Engine.UnitSyncActive = false;
        QCOMPARE(int(form.Engine.RaceSlots[RACE_CURRENT].state), int(RACE_STATE_IN_PROGRESS));
        s_unit_data &gate = UnitTable[0];
        QCOMPARE(int(gate.state), int(UNIT_STATE_WAITING));
        QCOMPARE(RaceIdText(form.Engine.RaceSlots[RACE_CURRENT]), raceId);
        QCOMPARE(form.Engine.TimeLists[0].size(), 2);
        QVERIFY(form.Engine.RaceSlots[RACE_CURRENT].racing);
        const qint32 elapsed =
            qint32(TvlmSharedRaceForm::GetMSecClock() - quint32(form.Engine.RaceSlots[RACE_CURRENT].start_time));
        QVERIFY2(elapsed >= 19000 && elapsed < 80000, qPrintable(QString::number(elapsed)));

        // The gate's trigger joins the restored race: at once when the gate is
        // synchronised again, else once its clock is known and the
        // synchronisation has ended.
        if (!beforeReady)
            gate.flags |= UNIT_FLAG_CLOCK_SYNCED;
        form.UpdateRaceStatus();
        const quint32 unitTime = quint32(form.Engine.RaceSlots[RACE_CURRENT].start_time + 15000);
        sim->sendMessage(4321, 0, MSG_TRIGGER, le32(unitTime) + char(0xF0), 0x4321);
        // Heard again.
        QVERIFY(waitFor([&] { return gate.state == UNIT_STATE_CONNECTED; }));
        if (beforeReady) {
            QCOMPARE(form.Engine.TimeLists[0].size(), 2);
            // Its clock is known and it is back in the race; the
            // synchronisation of the other gates still runs.
            gate.flags |= UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_IN_RACE;
            form.UnitRequests->UnitTimeSyncRequestTimerTimer();
            QCOMPARE(form.Engine.TimeLists[0].size(), 2);
            form.Engine.UnitSyncActive = false;
        }
        QVERIFY(waitFor([&] { return form.Engine.TimeLists[0].size() == 3; }));
        QCOMPARE(form.Engine.TimeLists[0].at(2)->lane, 5);
        QCOMPARE(form.Engine.TimeLists[0].at(2)->time, 15000u);
        QVERIFY(waitFor([&] { return readBack(backup).size() == 3; }));

        channel.reset();
        TSerial = nullptr;
        RadioMessageHandler = nullptr;
        qunsetenv("VELMORA_SERIAL_PORTS");
    }
};

VELMORA_TEST_MAIN(TestRecoveryHub)
#include "tst_recoveryhub.moc"
