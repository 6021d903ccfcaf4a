// Member store figures: member_list.dat load and save at 10,000 and 50,000
// members (load also at 200,000, with the heap the loaded list holds), FindMember lookups per second at 50,000 members,
// a reader's tag to its member at 1,000 to 50,000 members, a record's member by GUID or number at 1,000 to 200,000, and
// the import of a 5,000-row member workbook.
#include "HeapInUse.h"
#include "core/SpreadsheetIO.h"
#include "members/vlmMemberData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

s_member_data_ptr makeMember(int i)
{
    auto m = std::make_shared<s_member_data>();
    m->membershipnumber = QString::number(1000 + i);
    m->firstname = QStringLiteral("First%1").arg(i);
    m->surname = QStringLiteral("Surname%1").arg(i);
    m->rfid = QStringLiteral("E2000017221101%1").arg(i, 10, 10, QLatin1Char('0'));
    m->guid = QStringLiteral("6d8a7db5-1954-5b7c-8692-%1").arg(i, 12, 10, QLatin1Char('0'));
    m->agegroup = QString::number(5 + i % 60);
    m->gender = i % 2 ? QStringLiteral("M") : QStringLiteral("F");
    m->club = QStringLiteral("Riverside Athletics Club");
    m->status = QStringLiteral("active");
    m->Category = m->agegroup;
    m->WaveNo = QString::number(i % 5);
    return m;
}

void fill(TvlmMemberDataForm &store, int count)
{
    store.MemberList.clear();
    store.MemberList.reserve(count);
    for (int i = 0; i < count; ++i)
        store.MemberList.append(makeMember(i));
}

void BM_SaveMemberList(benchmark::State &state)
{
    TvlmMemberDataForm store;
    fill(store, int(state.range(0)));
    for (auto _ : state) {
        if (!store.SaveMemberList())
            state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * QFile(store.MemberListPath()).size());
}
BENCHMARK(BM_SaveMemberList)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A load includes the index rebuild and the save that follows it.
// loaded_mb: the heap the loaded members hold with their texts (the
// indexes of the load before are replaced by ones of the same size).
void BM_LoadMemberList(benchmark::State &state)
{
    double held = 0;
    TvlmMemberDataForm store;
    fill(store, int(state.range(0)));
    store.SaveMemberList();
    for (auto _ : state) {
        state.PauseTiming();
        store.MemberList.clear();
        const double before = HeapInUseMb();
        state.ResumeTiming();
        store.LoadMemberList();
        held = HeapInUseMb() - before;
        if (store.MemberCount != state.range(0))
            state.SkipWithError("load lost members");
    }
    state.counters["loaded_mb"] = held;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadMemberList)->Arg(10000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Typed IDs as the race engine hands them over: numbers (some with leading
// zeros), tags, names and unknown IDs.
void BM_FindMember(benchmark::State &state)
{
    const int count = 50000;
    TvlmMemberDataForm store;
    fill(store, count);
    store.RebuildIndexes();
    QStringList ids;
    for (int i = 0; i < 1000; ++i) {
        const int n = (i * 7919) % count;
        switch (i % 4) {
        case 0:
            ids << QString::number(1000 + n);
            break;
        case 1:
            ids << QStringLiteral("00") + QString::number(1000 + n);
            break;
        case 2:
            ids << store.MemberList.at(n)->rfid.toLower();
            break;
        default:
            ids << QStringLiteral("unknown %1").arg(i);
            break;
        }
    }
    qsizetype next = 0;
    int found = 0;
    for (auto _ : state) {
        QString guid, rfid, number, name, age, gender, club, course, category;
        int wave = 0;
        found += store.FindMember(ids.at(next), guid, rfid, number, name, age, gender, club, course, category, wave);
        next = (next + 1) % ids.size();
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindMember);

// A reader's tag to its member, as every tag of a race is looked up: tags in
// small letters as readers give them, one in eight of no member.
void BM_FindMemberByRFID(benchmark::State &state)
{
    const int count = int(state.range(0));
    TvlmMemberDataForm store;
    fill(store, count);
    store.RebuildIndexes();
    QStringList tags;
    for (int i = 0; i < 1000; ++i)
        tags << (i % 8 == 7 ? QStringLiteral("e2000017221199%1").arg(i, 10, 10, QLatin1Char('0'))
                            : store.MemberList.at((i * 7919) % count)->rfid.toLower());
    qsizetype next = 0;
    int found = 0;
    for (auto _ : state) {
        found += store.FindMemberByRFID(tags.at(next)) != nullptr;
        next = (next + 1) % tags.size();
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindMemberByRFID)->Arg(1000)->Arg(10000)->Arg(50000);

// A record's member found by its GUID or its number, as every record of a
// race is (a reader's tag record carries its member's GUID, a typed one its
// number): one in eight of no member.
void BM_FindMemberByGuidOrNumber(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool byNumber = state.range(1) != 0;
    TvlmMemberDataForm store;
    fill(store, count);
    store.RebuildIndexes();
    QStringList keys;
    for (int i = 0; i < 1000; ++i) {
        const s_member_data_ptr &m = store.MemberList.at((i * 7919) % count);
        keys << (i % 8 == 7 ? (byNumber ? QString::number(count + 5000 + i) : QStringLiteral("no-such-guid-%1").arg(i))
                            : (byNumber ? m->membershipnumber : m->guid));
    }
    qsizetype next = 0;
    int found = 0;
    for (auto _ : state) {
        const QString &key = keys.at(next);
        found += (byNumber ? store.FindMemberByNumber(key) : store.FindMemberByGuid(key)) != nullptr;
        next = (next + 1) % keys.size();
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindMemberByGuidOrNumber)
    ->ArgsProduct({{1000, 10000, 50000, 200000}, {0, 1}})
    ->ArgNames({"members", "number"});

void BM_ImportWorkbook(benchmark::State &state)
{
    TvlmMemberDataForm store;
    // Only the sheet's members: no member list left by another benchmark.
    QFile::remove(store.MemberListPath());
    const QString path = store.GetMemberFilePath();
    SpreadsheetIO::Rows rows{{"RFID", "Race No", "First Name", "Last Name", "Age", "Gender", "Club", "Wave"}};
    for (int i = 0; i < state.range(0); ++i) {
        const s_member_data_ptr m = makeMember(i);
        rows.append(
            {m->rfid, m->membershipnumber, m->firstname, m->surname, m->agegroup, m->gender, m->club, m->WaveNo});
    }
    QString error;
    if (!SpreadsheetIO::writeXlsx(path, rows, error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    for (auto _ : state) {
        store.LoadMemberFile();
        if (store.MemberCount != state.range(0))
            state.SkipWithError("import lost rows");
    }
    store.TimerReloadMembers->stop();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ImportWorkbook)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Everything is written below a temporary home, never the user's own.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QDir(home.path()).mkpath(QStringLiteral("Documents"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral(".local/share"))));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
