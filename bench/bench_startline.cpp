// Start-line station: how far the finish computer's start instant lies from
// the station's, over 20 starts, when the radio's delay one way differs from
// the other. Each start runs the station's link (the clock request, the
// finish's answer, the race start message) on simulated clocks: the station's
// clock and the finish's run apart by a fixed amount, every message takes
// its own one-way delay, and the finish takes the start value it receives.
// Figures: the mean and the largest |finish start - station start| in ms,
// and the largest half round trip, the bound the error stays within.

#include "radio/RadioMessageCodes.h"
#include "stations/StartLineLink.h"
#include "stations/vlmStationMessages.h"

#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

struct StartError
{
    qint64 error = 0;
    quint32 halfRoundTrip = 0;
};

// One start: out and back are the one-way delays of the clock request and
// of its answer (ms).
StartError runStart(quint32 out, quint32 back, quint32 finishAhead)
{
    quint32 now = 90000000; // the station's clock; the finish's is now + finishAhead
    QByteArray lastSent;
    quint8 lastCode = 0;
    TStartLineLink link;
    link.Clock = [&now] { return now; };
    link.RadioDetected = [] { return true; };
    link.Send = [&](quint8 code, const QByteArray &payload, quint16, const QByteArray &) {
        lastCode = code;
        lastSent = payload;
        return true;
    };
    link.ComputerName = "START";
    const QByteArray connect = StationPayloadWriter().text(QByteArray("START")).text(QByteArray("FINISH")).bytes();
    link.Handle(MSG_RFID_CONNECTED, reinterpret_cast<const quint8 *>(connect.constData()), int(connect.size()), 0, {});
    link.SendTimeRequest();
    now += out; // the request reaches the finish, which answers with its clock
    const QByteArray answer = BuildStationNameValue("FINISH", now + finishAhead);
    now += back;
    link.Handle(MSG_RFID_TIME_RESPONSE, reinterpret_cast<const quint8 *>(answer.constData()), int(answer.size()), 0,
                {});
    // The start, a few seconds later; the station sends it on its next tick.
    now += 5000;
    const quint32 stationStart = now;
    link.NewRace(QTime(10, 0));
    link.RaceStartTick(true, stationStart, "800m", "Heat");
    s_start_line_race_start received;
    if (lastCode != MSG_RFID_RACE_START ||
        !ReadStartLineRaceStart(reinterpret_cast<const quint8 *>(lastSent.constData()), int(lastSent.size()), received))
        return {};
    // The finish runs its race from the value received; the true instant on
    // its clock is the station's start plus the clocks' distance.
    return {qint64(qint32(received.start - (stationStart + finishAhead))), (out + back) / 2};
}

void BM_StartInstantAcrossAsymmetricDelays(benchmark::State &state)
{
    const quint32 asymmetry = quint32(state.range(0));
    QRandomGenerator random(64);
    qint64 sum = 0, worst = 0;
    quint32 worstBound = 0;
    int starts = 0;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            const quint32 base = random.bounded(5u, 40u);
            // Half the starts slower out, half slower back.
            const quint32 out = i % 2 ? base + asymmetry : base;
            const quint32 back = i % 2 ? base : base + asymmetry;
            const StartError e = runStart(out, back, 3000000 + random.bounded(1000u));
            sum += std::llabs(e.error);
            worst = std::max<qint64>(worst, std::llabs(e.error));
            worstBound = std::max(worstBound, e.halfRoundTrip);
            ++starts;
        }
    }
    state.counters["mean_abs_error_ms"] = double(sum) / std::max(starts, 1);
    state.counters["max_abs_error_ms"] = double(worst);
    state.counters["max_half_round_trip_ms"] = double(worstBound);
}
BENCHMARK(BM_StartInstantAcrossAsymmetricDelays)->Arg(0)->Arg(20)->Arg(100)->Arg(400)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
