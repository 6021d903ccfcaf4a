#include "TestSupport.h"

#include "../radio/RadioTestBench.h"

#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "radio/vlmPackTest.h"
#include "radio/vlmSharedRace.h"
#include "setup/vlmDrovoraSetup.h"

using namespace RadioTestBench;

// The radio test screen's simulated gates and triggers reach the race engine
// of a shown race screen the way real units do.
class TestPackTestRace : public QObject
{
    Q_OBJECT

    TvlmDrovoraForm *form = nullptr;

  private slots:
    void initTestCase()
    {
        PlatformClock::setNow(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        new TvlmSharedRaceForm();
        vlmDrovoraSetupForm = new TvlmDrovoraSetupForm();
        PackTestForm = new TPackTestForm();
    }

    void init()
    {
        reset();
        TRegForm->RFIDLayout = 0;
        TRegForm->StartLane = 1;
        TRegForm->NumberOfLanes = 8;
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
        InstallDrovoraRadioLinks();
        InstallDrovoraSetupRadioLinks();
        PackTestForm->InstallRadioLinks();
        PackTestForm->SimulatedSerial = 10;
        form->InitRaces();
        form->ShowRaceGrid();
        form->show();
        // The simulated units answer no unit clock synchronisation, so the
        // one that showing starts (no lane triggers meanwhile) is ended here.
        form->Units->SyncTimer->stop();
        form->Engine.UnitSyncActive = false;
    }

    void cleanup()
    {
        delete form;
        form = nullptr;
    }

    void addedGatesTriggerIntoTheRunningRace()
    {
        // Two gates: the start post and the end of lane 1.
        PackTestForm->Button12Click();
        PackTestForm->Button12Click();
        QVERIFY(LaneGateUnits[0] && LaneGateUnits[1]);
        QCOMPARE(LaneGateUnits[0]->serial, 10);
        QCOMPARE(LaneGateUnits[1]->serial, 11);
        QCOMPARE(GetUnitIdText(LaneGateUnits[1]), QStringLiteral("GATE0011"));
        // In the race already: once synced they ask for no clock synchronisation,
        // during which lane triggers would not be taken.
        LaneGateUnits[0]->flags |= UNIT_FLAG_IN_RACE;
        LaneGateUnits[1]->flags |= UNIT_FLAG_IN_RACE;

        // Not yet clock synced: the engine asks the gate for its time instead.
        s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
        race.state = RACE_STATE_IN_PROGRESS;
        race.racing = true;
        race.start_time = qint32(TvlmSharedRaceForm::GetMSecClock() - 30000);
        form->UpdateRaceStatus();
        PackTestForm->Button14Click();
        QVERIFY(form->Engine.TimeLists[0].isEmpty());

        PackTestForm->Button13Click(); // Set Synced
        PackTestForm->Button14Click();
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        QCOMPARE(form->Engine.TimeLists[0][0]->lane, 1);
        QCOMPARE(form->Engine.TimeLists[0][0]->time, 30000u);

        // "New Time": a record of its own kind at the race time as well.
        PackTestForm->Button29Click();
        QCOMPARE(form->Engine.TimeLists[0].size(), 2);
        int typed = 0;
        for (const TriggerRef &r : form->Engine.TimeLists[0])
            if (r->type == 38u && r->time == 30000u)
                ++typed;
        QCOMPARE(typed, 1);
    }
};

VELMORA_TEST_MAIN(TestPackTestRace)
#include "tst_packtestrace.moc"
