// Figures for the race screen's engine on large races: the full
// recalculation, the place count, one more record arriving, and the road of
// one tag read to its record.

#include "BigCentreMembers.h"
#include "PackRaceFixture.h"
#include "RaceBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/vlmDrovora.h"
#include "radio/vlmSharedRace.h"

namespace {

void BM_RecalculateTimes(benchmark::State &state)
{
    auto form = MakePackRace(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        form->Records->RecalculateTimes();
    state.SetItemsProcessed(state.iterations() * form->Engine.TimeLists[0].size());
}
BENCHMARK(BM_RecalculateTimes)->Args({1000, 10})->Args({5000, 1})->Unit(benchmark::kMillisecond);

void BM_CountAllPlaces(benchmark::State &state)
{
    auto form = MakePackRace(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        form->Records->CountAllPlaces(form->Engine.TimeLists[0]);
    state.SetItemsProcessed(state.iterations() * form->Engine.TimeLists[0].size());
}
BENCHMARK(BM_CountAllPlaces)->Args({1000, 10})->Args({5000, 1})->Unit(benchmark::kMillisecond);

// One more typed ID arriving in the full race: lookup, latest time, lap,
// places, list, grid and log.
void BM_OneMoreRecord(benchmark::State &state)
{
    auto form = MakePackRace(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        form->ControlBar->EditID->setText(QStringLiteral("1500"));
        form->SubmitTypedID();
        state.PauseTiming();
        form->Records->DeleteTimeRecord(form->Engine.TimeLists[0].last());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OneMoreRecord)->Args({1000, 10})->Args({5000, 1})->Unit(benchmark::kMicrosecond);

// A long-range reader's tag event to its record in a pack race of 1,000
// runners holding 1,000, 10,000 or 50,000 records. The records added are
// taken away again in batches of 100, with one pause of the timer per batch:
// pausing and resuming reads the process CPU clock through a system call, and
// part of that falls inside the timed region, so a pause per tag would add a
// tenth to the figure. The race holds its size to 99 records more while it
// is timed. One tag goes in and out before timing, so that what the first
// record after a recount costs is not counted per tag.
void BM_TagToRecord(benchmark::State &state)
{
    constexpr int Batch = 100;
    auto form = MakePackRace(1000, int(state.range(0)) / 1000);
    form->RFIDTagReceived(nullptr, QByteArray("e28010"), 3900000, 0);
    form->TakeWaitingTags();
    form->Records->DeleteTimeRecord(form->Engine.TimeLists[0].last());
    form->Engine.SeenTags[0].clear();
    int n = 0, added = 0;
    for (auto _ : state) {
        const QByteArray tag = QByteArray("e28011") + QByteArray::number(++n);
        form->RFIDTagReceived(nullptr, tag, 3900000, 0);
        form->TakeWaitingTags(); // no event loop turns here
        if (++added == Batch) {
            state.PauseTiming();
            for (; added > 0; --added)
                form->Records->DeleteTimeRecord(form->Engine.TimeLists[0].last());
            form->Engine.SeenTags[0].clear();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_TagToRecord)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// The same with the cleanup after every tag, as this figure was first
// measured: it includes the timer's own pause and resume cost, and is kept
// to compare with earlier figures.
void BM_TagToRecordPausedEach(benchmark::State &state)
{
    auto form = MakePackRace(1000, 1);
    int n = 0;
    for (auto _ : state) {
        const QByteArray tag = QByteArray("e28011") + QByteArray::number(++n);
        form->RFIDTagReceived(nullptr, tag, 3900000, 0);
        form->TakeWaitingTags(); // no event loop turns here
        state.PauseTiming();
        form->Records->DeleteTimeRecord(form->Engine.TimeLists[0].last());
        form->Engine.SeenTags[0].clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TagToRecordPausedEach)->Unit(benchmark::kMicrosecond);

// A member's tag to its record in a pack race of 1,000 runners and 10,000
// records at a centre of 1,000 / 20,000 / 200,000 members: each tag is a
// member's first in the race, so the record finds its member (by the GUID
// the tag's lookup gave it) to start the member's group and mark the
// member raced. Cleared in batches as above.
void BM_MemberTagToRecord(benchmark::State &state)
{
    constexpr int Batch = 100;
    const int members = int(state.range(0));
    vlmMemberDataForm->MemberList = BigCentreMembers(members);
    vlmMemberDataForm->RebuildIndexes();
    auto form = MakePackRace(1000, 10);
    QList<QByteArray> tags;
    for (int i = 0; i < 1000; ++i)
        tags << vlmMemberDataForm->MemberList.at((i * 7919) % members)->rfid.toLower().toLatin1();
    int n = 0, added = 0, named = 0, records = 0;
    const qsizetype base = form->Engine.TimeLists[0].size();
    for (auto _ : state) {
        form->RFIDTagReceived(nullptr, tags.at(n++ % tags.size()), 3900000, 0);
        form->TakeWaitingTags(); // no event loop turns here
        if (++added == Batch) {
            state.PauseTiming();
            added = 0;
            while (form->Engine.TimeLists[0].size() > base) {
                named += !form->Engine.TimeLists[0].last()->guid.isEmpty();
                ++records;
                form->Records->DeleteTimeRecord(form->Engine.TimeLists[0].last());
            }
            form->Engine.SeenTags[0].clear();
            state.ResumeTiming();
        }
    }
    for (qsizetype i = base; i < form->Engine.TimeLists[0].size(); ++i, ++records)
        named += !form->Engine.TimeLists[0].at(i)->guid.isEmpty();
    if (named == 0)
        state.SkipWithError("the tags found no member");
    // Every tag a record of its member.
    state.counters["named_share"] = records > 0 ? double(named) / records : 0;
    form.reset();
    vlmMemberDataForm->ClearMembers(false);
}
BENCHMARK(BM_MemberTagToRecord)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMicrosecond);

// The race's member groups made again, as the race screen does when it
// is shown or its members are read again: one pass over the member list of
// a centre of 1,000 / 20,000 / 200,000 members, in one turn.
void BM_MemberGroupsMade(benchmark::State &state)
{
    const int members = int(state.range(0));
    vlmMemberDataForm->MemberList = BigCentreMembers(members);
    vlmMemberDataForm->RebuildIndexes();
    auto form = MakePackRace(1000, 10);
    for (auto _ : state)
        form->Engine.GroupMembersByGuid();
    state.counters["groups"] = double(form->Engine.MemberGroups.size());
    if (form->Engine.MemberGroups.size() != members)
        state.SkipWithError("a member without its group");
    form.reset();
    vlmMemberDataForm->ClearMembers(false);
}
BENCHMARK(BM_MemberGroupsMade)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The race's times taken from the member groups, as a new race or a rerun
// takes them (the members' groups stay), at a centre of that many members.
void BM_MemberGroupTimesCleared(benchmark::State &state)
{
    const int members = int(state.range(0));
    vlmMemberDataForm->MemberList = BigCentreMembers(members);
    vlmMemberDataForm->RebuildIndexes();
    auto form = MakePackRace(1000, 10);
    form->Engine.GroupMembersByGuid();
    for (auto _ : state) {
        state.PauseTiming();
        for (const TriggerRef &r : std::as_const(form->Engine.TimeLists[0]))
            form->Engine.AddToMemberGroup(r);
        state.ResumeTiming();
        form->Engine.ClearMemberGroupTimes();
    }
    if (form->Engine.MemberGroups.size() != members)
        state.SkipWithError("the members' groups did not stay");
    form.reset();
    vlmMemberDataForm->ClearMembers(false);
}
BENCHMARK(BM_MemberGroupTimesCleared)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunRaceBenchmarks(argc, argv);
}
