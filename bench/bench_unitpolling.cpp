// CPU time of one 100 ms request tick of the race screen (time, battery and
// sleep timers together) with 46 units in the unit table and role lists:
// once with every request due (all 46 units asked) and once with none due,
// the tick that runs nearly always.
#include "core/Registry.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee_message.h"
#include "settings/vlmSettings.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

bool discardFrame(xbee_port *, int)
{
    return true;
}

// 20 + 4 gates, 3 start devices, 14 triggers, a clock and 4 RFID units.
void fillRoles()
{
    int slot = 0;
    auto unit = [&slot](quint8 type, int order) {
        s_unit_data &u = UnitTable[size_t(slot)];
        u = BlankUnitRecord;
        u.state = UNIT_STATE_CONNECTED;
        u.type = type;
        u.serial = 1000 + slot++;
        u.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE;
        u.lane_order = quint8(order);
        return &u;
    };
    for (int i = 0; i < 20; ++i)
        LaneGateUnits[size_t(i)] = unit(UNIT_TYPE_GATE, i);
    for (int i = 0; i < 4; ++i)
        ExtraGateUnits[size_t(i)] = unit(UNIT_TYPE_GATE, i);
    for (int i = 0; i < 3; ++i)
        StartDeviceUnits[size_t(i)] = unit(UNIT_TYPE_START_DEVICE, i);
    for (int i = 0; i < 14; ++i)
        TriggerUnits[size_t(i)] = unit(UNIT_TYPE_TRIGGER, i);
    ClockUnits[0] = unit(UNIT_TYPE_CLOCK, 0);
    for (int i = 0; i < 4; ++i)
        FinishRFIDUnits[size_t(i)] = unit(UNIT_TYPE_RFID, i);
}

void run(benchmark::State &state, bool due)
{
    // One home for every run: the settings store keeps the path it first saw.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    PlatformClock::useSystem();
    TRegForm = new TTRegForm();
    il = new Til();
    vlmMemberDataForm = new TvlmMemberDataForm();
    vlmLog = new TvlmLog();
    vlmSettingsForm = new TvlmSettingsForm();
    vlmSharedRaceForm = new TvlmSharedRaceForm();
    xbee_frame_sink = &discardFrame;
    auto form = std::make_unique<TvlmDrovoraForm>();
    vlmDrovoraForm = form.get();
    fillRoles();

    for (auto _ : state) {
        for (s_unit_data &u : UnitTable) {
            u.time_countdown = u.battery_countdown = due ? 0 : 5;
            u.unanswered = 0;
        }
        form->UnitRequests->UnitTimeSyncRequestTimerTimer();
        form->UnitRequests->UnitBatteryRequestTimerTimer();
        form->UnitRequests->UnitSleepRequestTimerTimer();
    }
    state.counters["units"] = double(UnitTableSize);
    form.reset();
    vlmDrovoraForm = nullptr;
    delete vlmSharedRaceForm;
    vlmSharedRaceForm = nullptr;
    delete vlmSettingsForm;
    vlmSettingsForm = nullptr;
    delete vlmLog;
    vlmLog = nullptr;
    delete vlmMemberDataForm;
    vlmMemberDataForm = nullptr;
    delete il;
    il = nullptr;
    delete TRegForm;
    TRegForm = nullptr;
}

void BM_RequestTickAllDue(benchmark::State &state)
{
    run(state, true);
}

void BM_RequestTickNoneDue(benchmark::State &state)
{
    run(state, false);
}

} // namespace

BENCHMARK(BM_RequestTickAllDue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RequestTickNoneDue)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
