// Centre data figures: 20,000 extended members with their families, saved,
// loaded and linked.
#include "members/vlmMemberData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// With 20,000 members over 8,000 families, families 0 to 3999 get three members each and 4000 to
// 7999 get two.
constexpr int kMembers = 20000;
constexpr int kFamilies = 8000;

// Builds a member from its index alone, so the same i gives equal contents in a new object on
// every call.
s_member_data_extended_ptr makeMember(int i)
{
    auto m = std::make_shared<s_member_data_extended>();
    m->uploaded = true;
    // Padding to twelve digits keeps every GUID the same length: i = 42 ends in 000000000042.
    m->memberGuid = QStringLiteral("6d8a7db5-1954-5b7c-8692-%1").arg(i, 12, 10, QLatin1Char('0'));
    // Every third member names its family only by the service GUID.
    const int f = i % kFamilies;
    // Member 8001 has f = 1 and 8001 % 3 = 0, so it carries only family-1, while member 1 carries
    // both local-1 and family-1.
    if (i % 3)
        m->familyLocalGuid = QStringLiteral("local-%1").arg(f);
    m->familyGuid = QStringLiteral("family-%1").arg(f);
    m->centreGuid = QStringLiteral("centre-0001");
    m->firstname = QStringLiteral("First%1").arg(i);
    m->surname = QStringLiteral("Surname%1").arg(f);
    m->dateOfBirth = QStringLiteral("01/02/2012");
    // Ages run from 5 to 16: i = 20 gives 5 + 8 = 13.
    m->ageGroup = QString::number(5 + i % 12);
    m->gender = i % 2 ? QStringLiteral("Male") : QStringLiteral("girl");
    m->memberID = QString::number(1000 + i);
    m->useStatus = QStringLiteral("y");
    m->registrationType = QStringLiteral("Returning");
    m->medicalcondition = QStringLiteral("None, thanks");
    m->club = QStringLiteral("Riverside Athletics Club");
    m->rfid = QStringLiteral("E2000017221101%1").arg(i, 10, 10, QLatin1Char('0'));
    m->paymentStatus = QStringLiteral("Paid");
    m->active = QStringLiteral("Active");
    return m;
}

// Both GUIDs are spelled exactly as makeMember spells them for the same f. Changing one format
// alone would leave members naming families that are not in the lists.
s_family_data_ptr makeFamily(int f)
{
    auto fam = std::make_shared<s_family_data>();
    fam->registrationid = QStringLiteral("reg-%1").arg(f);
    fam->familyLocalGuid = QStringLiteral("local-%1").arg(f);
    fam->familyGuid = QStringLiteral("family-%1").arg(f);
    fam->email = QStringLiteral("family%1@example.org").arg(f);
    fam->familySurname = QStringLiteral("Surname%1").arg(f);
    fam->address1 = QStringLiteral("%1 Long Road, Unit 4").arg(f);
    fam->city = QStringLiteral("Riverside");
    fam->strDuty = QStringLiteral("duty-%1").arg(f % 40);
    return fam;
}

// Clears the four lists first, so filling a store again replaces its records instead of doubling
// them.
void fill(TvlmMemberDataForm &store)
{
    store.ExtendedMemberList.clear();
    store.ExtendedMemberList2.clear();
    store.FamilyList.clear();
    store.FamilyList2.clear();
    for (int i = 0; i < kMembers; ++i) {
        store.ExtendedMemberList.append(makeMember(i));
        // A second call rather than the same pointer: the two lists share no objects, so work on
        // one list leaves the other's records untouched.
        store.ExtendedMemberList2.append(makeMember(i));
    }
    for (int f = 0; f < kFamilies; ++f) {
        store.FamilyList.append(makeFamily(f));
        store.FamilyList2.append(makeFamily(f));
    }
}

void BM_SaveExtendedMembersAndFamilies(benchmark::State &state)
{
    TvlmMemberDataForm store;
    fill(store);
    for (auto _ : state) {
        if (!store.SaveExtendedMemberList() || !store.SaveFamilyList())
            state.SkipWithError("save failed");
    }
    // Items are members only, though the time also covers saving the 8,000 families.
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_SaveExtendedMembersAndFamilies)->Unit(benchmark::kMillisecond);

// Both files read, every member normalised and linked to its family.
void BM_LoadAndLinkExtendedMembers(benchmark::State &state)
{
    TvlmMemberDataForm store;
    fill(store);
    // Saved once before the timed loop, because the loads below read what these two calls wrote.
    store.SaveExtendedMemberList();
    store.SaveFamilyList();
    for (auto _ : state) {
        store.LoadExtendedMemberList();
        store.LoadFamilyList();
        // Checked after both loads, since a link needs the member and the family. Only the last
        // record's link is sampled: lock() gives nothing when no family was linked or the linked
        // one is gone.
        if (store.ExtendedMemberList.size() != kMembers || store.FamilyList.size() != kFamilies ||
            !store.ExtendedMemberList.back()->family.lock())
            state.SkipWithError("load lost records or links");
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_LoadAndLinkExtendedMembers)->Unit(benchmark::kMillisecond);

void BM_LinkMembersToFamilies(benchmark::State &state)
{
    TvlmMemberDataForm store;
    fill(store);
    for (auto _ : state)
        store.LinkMembersToFamilies();
    // Doubled because fill puts kMembers into each of the two extended lists, 40,000 members a
    // pass.
    state.SetItemsProcessed(state.iterations() * kMembers * 2);
}
BENCHMARK(BM_LinkMembersToFamilies)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Everything is written below a temporary home, never the user's own.
    QTemporaryDir home;
    // The variables are set before the application object and any store exist, so no path can be
    // taken from the user's home first.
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
