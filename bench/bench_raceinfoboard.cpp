// Figures for the race information board: what one new time record costs the
// user-interface thread while the board is hidden and while it is shown, in a
// race of 20-lap members, counting every tick of the board's own timers that
// the record sets off.

#include "RaceBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "racescreen/vlmDrovoraRaceInfoScreen.h"

namespace {

constexpr int Laps = 20;

s_RFID_trigger_data Passing(int member, int lap, quint32 index)
{
    s_RFID_trigger_data r;
    r.id = QString::number(1000 + member);
    r.guid = QStringLiteral("g-") + r.id;
    r.athlete = QStringLiteral("Runner ") + r.id;
    r.category = QStringLiteral("U%1").arg(10 + 2 * (member % 5));
    r.gender = (member % 2) ? QStringLiteral("M") : QStringLiteral("F");
    r.lap = quint32(lap);
    r.lapTime = 60000 + (member * 7919 + lap * 104729) % 30000;
    r.waveTime = quint32(lap * 75000 + member);
    r.index = index;
    r.placeCategory = quint16(1 + member / 10);
    r.placeGender = quint16(1 + member / 2);
    r.placeOverall = quint16(1 + member);
    return r;
}

// Runs the board's edit timer as the event loop would until it stops.
void RunEditTimer(TvlmDrovoraRaceInfoScreenForm &board)
{
    while (board.TimerEdit->isActive())
        board.TimerEditTimer();
}

// A board holding `records` records of 20-lap members, shown or not.
std::unique_ptr<TvlmDrovoraRaceInfoScreenForm> MakeBoard(int records, bool shown)
{
    auto board = std::make_unique<TvlmDrovoraRaceInfoScreenForm>();
    if (shown)
        board->show();
    const int members = records / Laps;
    quint32 index = 1;
    QList<s_race_info_consolidated> rows;
    for (int m = 0; m < members; ++m)
        rows << NewRaceInfoRow(Passing(m, 1, 0));
    for (int lap = 1; lap <= Laps; ++lap)
        for (int m = 0; m < members; ++m)
            rows[m].records << Passing(m, lap, index++);
    for (s_race_info_consolidated &row : rows)
        RecalculateRaceInfoRow(row);
    board->MemberRows = rows;
    board->RebuildBoard();
    board->TimerSave->stop();
    return board;
}

void NewRecord(benchmark::State &state, bool shown)
{
    const int records = int(state.range(0));
    auto board = MakeBoard(records, shown);
    const int members = records / Laps;
    quint32 index = quint32(records + 1);
    int lap = Laps + 1;
    int member = 0;
    for (auto _ : state) {
        board->AddRaceTime(Passing(member, lap, index++));
        RunEditTimer(*board);
        if (++member == members) {
            member = 0;
            ++lap;
        }
    }
    board->TimerSave->stop();
}

void BM_BoardNewRecordHidden(benchmark::State &state)
{
    NewRecord(state, false);
}
BENCHMARK(BM_BoardNewRecordHidden)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_BoardNewRecordShown(benchmark::State &state)
{
    NewRecord(state, true);
}
BENCHMARK(BM_BoardNewRecordShown)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return RunRaceBenchmarks(argc, argv);
}
