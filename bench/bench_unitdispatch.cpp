// Cost of the unit intake and the shared race dispatcher per received message
// with a full unit table of 46 units (the message's sender in the last slot).
#include "RadioLinkStandIns.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioScreenLinks.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee_message.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// Takes the place of the real frame output: it drops the frame and returns true, so nothing
// reaches a port during a run.
bool discardFrame(xbee_port *, int)
{
    return true;
}

void fillTable()
{
    for (int i = 0; i < UnitTableSize; ++i) {
        s_unit_data &u = UnitTable[i];
        // Starting from the blank record clears whatever an earlier run left in the slot, since
        // every benchmark refills the same global table.
        u = BlankUnitRecord;
        u.state = UNIT_STATE_CONNECTED;
        u.type = i < 20 ? UNIT_TYPE_GATE : (i < 30 ? UNIT_TYPE_TRIGGER : UNIT_TYPE_RFID);
        u.serial = 1000 + i;
        u.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE;
        // Gates get orders 0 to 19 and triggers 0 to 9 (slot 29 gives 9), while the RFID units all
        // share 20.
        u.lane_order = quint8(i < 20 ? i : (i < 30 ? i - 20 : 20));
    }
    BuildUnitLists();
}

// Packs one message into a buffer of exactly header plus payload. The payload must fit m.payload,
// as the copy checks no bound, and its size must fit the 8-bit length.
QByteArray message(qint32 sender, quint8 code, const QByteArray &payload)
{
    xbee_message m;
    m.sender = sender;
    m.destination = -1;
    m.type = code;
    m.length = quint8(payload.size());
    std::copy(payload.begin(), payload.end(), m.payload.begin());
    QByteArray out(XBEE_MESSAGE_HEADER + payload.size(), '\0');
    xbee_pack_message(&m, reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

// Setup and packing happen once, before the loop, so only the handling of the same bytes is timed.
// The stubbed trigger hook keeps the race screen's own trigger work out of the figure.
void run(benchmark::State &state, quint8 code, const QByteArray &payload)
{
    xbee_frame_sink = &discardFrame;
    fillTable();
    RadioMessageHandler = &DispatchRadioMessage;
    RaceScreenHooks().raceScreenVisible = [] { return true; };
    RaceScreenHooks().ProcessUnitTrigger = [](s_unit_data *, quint32, quint32, quint8, quint16) { return true; };
    // With 46 units the sender is 1045, in slot 45, an RFID unit; for MSG_TRIGGER it is 1029, in
    // slot 29, the last trigger.
    const QByteArray rf = message(1000 + UnitTableSize - 1 - (code == MSG_TRIGGER ? 16 : 0), code, payload);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            HandleUnitMessage(nullptr, reinterpret_cast<const uint8_t *>(rf.constData()), int(rf.size()), 0, nullptr));
    state.SetItemsProcessed(state.iterations());
}

void BM_TimeResponse(benchmark::State &state)
{
    run(state, MSG_TIME_RESPONSE,
        QByteArray::fromHex("10270000"
                            "00"));
}

void BM_BatteryAnswer(benchmark::State &state)
{
    run(state, MSG_BATTERY_VOLTAGE, QByteArray::fromHex("6A01"));
}

void BM_GateTrigger(benchmark::State &state)
{
    run(state, MSG_TRIGGER,
        QByteArray::fromHex("E8030000"
                            "F0"
                            "1900"));
}

void BM_RaceSyncAnswer(benchmark::State &state)
{
    // With an empty payload the packed message is the header alone, with length 0.
    run(state, MSG_RACE_SYNCED, QByteArray());
}

} // namespace

BENCHMARK(BM_TimeResponse);
BENCHMARK(BM_BatteryAnswer);
BENCHMARK(BM_GateTrigger);
BENCHMARK(BM_RaceSyncAnswer);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared after app, so it outlives the benchmark runs yet is destroyed before the
    // application object.
    TvlmSharedRaceForm form;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
