// The race screen's safety net: one tick of the periodic backup with 1,000
// to 50,000 records in the CURRENT race (its period is 200 ms) as the
// user-interface thread pays for it (nothing changed, or one new time and
// one edit since the last tick), the same tick until its file is on disk
// (written on the store's thread), a gate race's tick to disk with 1,000 to
// 50,000 records, the backup writer's own thread per write (its processor
// time) with 1,000 to 50,000 records, and the recovery load with 5,000 records in each of CURRENT and NEXT (the unit
// table, both backups read back, both races put back running); the race save
// of 10,000 and 60,000 records, whole and as the screen's longest stall.
// Figures only.
#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/vlmImageLists.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "race/RaceRecords.h"
#include "racefiles/BackupSnapshotWriter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

#include <time.h>

namespace {

TriggerList makeRecords(int count, quint32 from)
{
    TriggerList list;
    for (int i = 1; i <= count; ++i) {
        auto r = NewTimeRecord();
        r->index = quint32(i);
        r->id = QString::number(from + quint32(i % 800));
        r->athlete = QStringLiteral("Firstname Surname %1").arg(i % 800);
        r->age = QStringLiteral("U14");
        r->gender = QStringLiteral("F");
        r->club = QStringLiteral("Harbour AC");
        r->status = QStringLiteral("OK");
        r->lap = 1;
        r->time = quint32(600000 + i * 137);
        r->waveTime = r->time;
        list.append(r);
    }
    return list;
}

struct Screen
{
    Screen()
    {
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
        form->Saving->TimerSave->stop();
        form->InitRaces();
        for (int slot : {RACE_CURRENT, RACE_NEXT}) {
            s_race_data &race = form->Engine.RaceSlots[size_t(slot)];
            race.state = RACE_STATE_IN_PROGRESS;
            race.racing = true;
            race.start_date_time = PlatformClock::now().addSecs(-600);
        }
    }
    ~Screen() { delete form; }
    TvlmDrovoraForm *form = nullptr;
};

void BM_BackupTick(benchmark::State &state)
{
    Screen screen;
    screen.form->Engine.TimeLists[0] = makeRecords(int(state.range(0)), 1000);
    for (auto _ : state) {
        screen.form->SetSaveNeeded(RACE_CURRENT);
        screen.form->Saving->TimerSaveTimer();
        if (screen.form->Saving->SaveNeededSlots[0])
            state.SkipWithError("backup not written");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BackupTick)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// One more time at the end of the race, a copy of the last one a little later.
const TriggerRef &appendOneMoreTime(TriggerList &list)
{
    auto r = NewTimeRecord();
    *r = *list.last();
    r->index += 1;
    r->time += 137;
    list.append(r);
    return list.last();
}

// The screen thread's share of a tick while times come: one more record
// since the last tick and one earlier record edited (its status), as the
// screen pays for it; the write on the store's thread is waited for outside
// the timing.
void BM_BackupTickOneNewTime(benchmark::State &state)
{
    Screen screen;
    TriggerList &list = screen.form->Engine.TimeLists[0];
    list = makeRecords(int(state.range(0)), 1000);
    screen.form->SetSaveNeeded(RACE_CURRENT);
    screen.form->Saving->TimerSaveTimer();
    screen.form->Saving->WaitForBackups();
    quint32 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        appendOneMoreTime(list);
        const TriggerRef &edited = list[qsizetype(++n * 7919 % quint32(list.size()))];
        screen.form->Engine.EditTimeRecord(edited, [n](s_RFID_trigger_data &e) {
            e.status = n % 2 ? QStringLiteral("DNF") : QStringLiteral("OK");
        });
        state.ResumeTiming();
        screen.form->SetSaveNeeded(RACE_CURRENT);
        screen.form->Saving->TimerSaveTimer();
        state.PauseTiming();
        screen.form->Saving->WaitForBackups();
        if (screen.form->Saving->SaveNeededSlots[0])
            state.SkipWithError("backup not written");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BackupTickOneNewTime)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_BackupTickToDisk(benchmark::State &state)
{
    Screen screen;
    screen.form->Engine.TimeLists[0] = makeRecords(int(state.range(0)), 1000);
    for (auto _ : state) {
        screen.form->SetSaveNeeded(RACE_CURRENT);
        screen.form->Saving->TimerSaveTimer();
        screen.form->Saving->WaitForBackups();
        if (screen.form->Saving->SaveNeededSlots[0])
            state.SkipWithError("backup not written");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BackupTickToDisk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A gate race's tick until its file is on disk: one more time arrives, and
// as the gates' times are all one unnamed member's, it moves the latest time
// of every earlier record (which the file does not hold).
void BM_BackupTickGateRace(benchmark::State &state)
{
    Screen screen;
    TriggerList &list = screen.form->Engine.TimeLists[0];
    list = makeRecords(int(state.range(0)), 1000);
    for (const TriggerRef &r : list)
        r->id.clear();
    screen.form->SetSaveNeeded(RACE_CURRENT);
    screen.form->Saving->TimerSaveTimer();
    screen.form->Saving->WaitForBackups();
    for (auto _ : state) {
        state.PauseTiming();
        const TriggerRef &r = appendOneMoreTime(list);
        for (const TriggerRef &each : list)
            each->latestTime = r->time;
        state.ResumeTiming();
        screen.form->SetSaveNeeded(RACE_CURRENT);
        screen.form->Saving->TimerSaveTimer();
        screen.form->Saving->WaitForBackups();
        if (screen.form->Saving->SaveNeededSlots[0])
            state.SkipWithError("backup not written");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BackupTickGateRace)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The backup writer's thread per write, in processor time: the process's
// less this thread's, which only waits for the write (the copy made on the
// screen's thread is left out). Second argument: 0 nothing changed since the
// last write, 1 one more time, 2 one more time and the record before it
// edited (its status, which the file holds: the file is replaced whole).
void BM_BackupWriterThreadPerWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.txt"));
    s_race_info race;
    race.raceId = QStringLiteral("R1");
    race.eventName = QStringLiteral("Harbour 10k");
    const QString header = TvlmDrovoraFileConsolidatorForm::BuildBlockHeader(race);
    TriggerList list = makeRecords(int(state.range(0)), 1000);
    BackupSnapshotWriter writer;
    quint64 round = 0;
    const auto write = [&] {
        const BackupSnapshotWriter::Tag tag{&writer, 0, ++round};
        writer.queue(tag, path, header, writer.copyRecords(tag, list));
        writer.waitForIdle();
        for (const BackupSnapshotWriter::Result &result : writer.takeResults(&writer))
            if (!result.ok)
                state.SkipWithError("backup not written");
    };
    write();
    quint32 n = 0;
    for (auto _ : state) {
        if (state.range(1) >= 1)
            appendOneMoreTime(list);
        if (state.range(1) == 2) {
            RaceRecords records(list, false);
            ++n;
            records.edit(list[list.size() - 2], [n](s_RFID_trigger_data &e) {
                e.status = n % 2 ? QStringLiteral("DNF") : QStringLiteral("OK");
            });
        }
        const BackupSnapshotWriter::Tag tag{&writer, 0, ++round};
        BackupSnapshotWriter::Records copies = writer.copyRecords(tag, list);
        const double before = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        writer.queue(tag, path, header, std::move(copies));
        writer.waitForIdle();
        const double after = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        for (const BackupSnapshotWriter::Result &result : writer.takeResults(&writer))
            if (!result.ok)
                state.SkipWithError("backup not written");
        state.SetIterationTime(after - before);
    }
}
BENCHMARK(BM_BackupWriterThreadPerWrite)
    ->ArgsProduct({{1000, 10000, 50000}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The race save of a finished race: the backup, the race's own file and
// the day file (which holds this race alone), start to end.
void BM_SaveRace(benchmark::State &state)
{
    Screen screen;
    screen.form->Engine.TimeLists[0] = makeRecords(int(state.range(0)), 1000);
    screen.form->Engine.RaceSlots[RACE_CURRENT].state = RACE_STATE_FINISHED;
    for (auto _ : state) {
        if (!screen.form->Saving->SaveRace())
            state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveRace)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same save as the screen's event loop sees it: its longest turn (the
// files are written on the store's thread), seen by a zero-timer probe; the
// second argument 1 when a backup has copied the records before.
void BM_SaveRaceLongestStall(benchmark::State &state)
{
    Screen screen;
    screen.form->Engine.TimeLists[0] = makeRecords(int(state.range(0)), 1000);
    screen.form->Engine.RaceSlots[RACE_CURRENT].state = RACE_STATE_FINISHED;
    // As on the screen, whose backup ticks every 200 ms: the race's records
    // have been copied once for a backup (the first copy of 60,000 records
    // alone takes some 0.15 s).
    if (state.range(1)) {
        screen.form->SetSaveNeeded(RACE_CURRENT);
        screen.form->Saving->TimerSaveTimer();
        screen.form->Saving->WaitForBackups();
    }
    for (auto _ : state) {
        QElapsedTimer sinceTurn;
        qint64 longest = 0;
        bool done = false;
        bool saved = false;
        QEventLoop loop;
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTurn.nsecsElapsed());
            sinceTurn.restart();
        });
        // Started first: the save lets the screen's events run while it
        // prepares, before StartSave returns.
        probe.start();
        sinceTurn.start();
        screen.form->Saving->StartSave([&](bool ok) {
            saved = ok;
            done = true;
            loop.quit();
        });
        longest = std::max(longest, sinceTurn.nsecsElapsed());
        sinceTurn.restart();
        if (!done)
            loop.exec();
        longest = std::max(longest, sinceTurn.nsecsElapsed());
        if (!saved)
            state.SkipWithError("save failed");
        state.SetIterationTime(double(longest) / 1e9);
    }
}
BENCHMARK(BM_SaveRaceLongestStall)
    ->Args({10000, 1})
    ->Args({60000, 1})
    ->Args({60000, 0})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RecoveryLoad(benchmark::State &state)
{
    {
        Screen screen;
        for (int i = 0; i < 8; ++i) {
            s_unit_data &u = UnitTable[size_t(i)];
            u = BlankUnitRecord;
            u.type = i == 0 ? UNIT_TYPE_START_DEVICE : UNIT_TYPE_GATE;
            u.serial = 500 + i;
            u.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE;
        }
        screen.form->Engine.TimeLists[0] = makeRecords(5000, 1000);
        screen.form->Engine.TimeLists[1] = makeRecords(5000, 5000);
        if (!screen.form->Saving->WriteSlotBackup(RACE_CURRENT) || !screen.form->Saving->WriteSlotBackup(RACE_NEXT) ||
            !screen.form->WriteRecoveryFile()) {
            state.SkipWithError("set-up failed");
            return;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        UnitTable.fill(s_unit_data());
        auto *form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
        form->Saving->TimerSave->stop();
        state.ResumeTiming();
        if (!form->Recovery->LoadRecoveryFile() || form->Engine.TimeLists[0].size() != 5000 || form->Engine.TimeLists[1].size() != 5000)
            state.SkipWithError("recovery failed");
        state.PauseTiming();
        delete form;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RecoveryLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // Everything is written below a temporary home, never the user's own.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QDir(home.path()).mkpath(QStringLiteral("Documents"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral(".local/share"))));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TRegForm = new TTRegForm();
    TRegForm->RFIDLayout = 1;
    il = new Til;
    vlmMemberDataForm = new TvlmMemberDataForm();
    vlmSharedRaceForm = new TvlmSharedRaceForm();
    TSerial = new TTSerial();
    vlmDrovoraFileConsolidatorForm = new TvlmDrovoraFileConsolidatorForm();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
