/*
 * Keeps personal bests in one table per day, loads and saves them as checksummed text files, and
 * judges new results against them. Rows from the web download or a stored file go through
 * MergePBEntry, which improves a matched entry or appends a new one; the test later finds the
 * member's entry and lets BetterResult decide by the event's direction. Tables are made on first
 * use by GetDatedTable. Reading and writing share FFile, so the day's table has to be resolved
 * before FileInUse claims the file.
 */
#include "members/vlmPersonalBest.h"

#include "core/Appversion.h"
#include "core/EventCatalogueParse.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "members/MembersWebLink.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

// With QtWarningMsg as the threshold, debug and info messages of this category stay silent unless
// a logging rule enables them.
Q_LOGGING_CATEGORY(lcPersonalBest, "velmora.members.pb", QtWarningMsg)

TvlmPersonalBestForm *vlmPersonalBestForm = nullptr;

namespace {

const QString PBFileName = QStringLiteral("pb_list.dat");
// ReadPBFile accepts this version alone. WritePBFile writes the matching tag as the literal "p2",
// so the two must change together.
constexpr int PBFileVersion = 2;
// Event indexes of a stored line above this are damage, not events: the
// table would otherwise grow to whatever a broken line claims.
constexpr int MaxStoredEventIndex = 10000;

// Asked anew on each call rather than remembered, so a form that stays open past midnight moves on
// to a new day's table.
QDate Today()
{
    return PlatformClock::today();
}

// Without TRegForm the size is 0. The test index >= CatalogueSize() therefore also rejects every
// index when there is no form, which is what allows TRegForm->GetEvent(index) after it without a
// null check.
int CatalogueSize()
{
    return TRegForm ? int(TRegForm->NewEventCount) : 0;
}

// Holds the flag for one scope, so each early return in the read and write methods releases it. It
// does not test the flag itself: callers must do that first, or the inner guard would clear the
// flag while the outer one still needs it.
class FileInUse
{
  public:
    explicit FileInUse(bool &flag) : FFlag(flag) { FFlag = true; }
    ~FileInUse() { FFlag = false; }

  private:
    bool &FFlag;
};

// Two location GUIDs name the same place when equal, or both empty or all-zero.
bool LocationsMatch(const QString &a, const QString &b)
{
    return GuidsMatch(a, b);
}

} // namespace

TvlmPersonalBestForm::TvlmPersonalBestForm(QWidget *owner) : QWidget(owner)
{
    // Today's table starts empty; the start-up synchronisation loads it.
    TPBTable *table = AddTable(DayKey(Today()));
    // AddTable is used directly instead of GetDatedTable, so construction reads no file. If
    // TRegForm is not there yet the table has no records, and GetEventPBsForDate grows it later.
    FillEmptyTable(*table);
    if (TRegForm)
        GetUserDataFolder(TRegForm->CentreName, TRegForm->CentreSeason);
    PBCount = 0;
}

TvlmPersonalBestForm::~TvlmPersonalBestForm()
{
    // Only the registered instance clears the global pointer; destroying another one leaves it as
    // it is.
    if (vlmPersonalBestForm == this)
        vlmPersonalBestForm = nullptr;
}

QString TvlmPersonalBestForm::DayKey(const QDate &date)
{
    return date.isValid() ? date.toString(QStringLiteral("dd-MM-yyyy")) : QString();
}

// Reading a day's copy comes through here too, so merely looking for a file already creates that
// day's folder.
QString TvlmPersonalBestForm::GetPBFileName(const QDate &date)
{
    if (!date.isValid())
        return {};
    const QString folder =
        GetCurrentPackFolder() + QString::asprintf("%02d-%02d-%04d", date.day(), date.month(), date.year());
    QDir().mkpath(folder);
    return folder + QDir::separator() + PBFileName;
}

QString TvlmPersonalBestForm::GetCurrentPBFileName() const
{
    if (!TRegForm)
        return {};
    return GetUserDataFolder(TRegForm->CentreName, TRegForm->CentreSeason) + PBFileName;
}

// Key and table are appended together because a table is found by its key's position. The key is
// not checked for duplicates; GetDatedTable calls this only after its search failed.
TPBTable *TvlmPersonalBestForm::AddTable(const QString &key)
{
    PBTableKeys.append(key);
    // Each table has its own heap allocation, so table pointers already handed out stay valid when
    // FTables reallocates.
    FTables.push_back(std::make_unique<TPBTable>());
    return FTables.back().get();
}

// Clearing destroys the old records, so pointers obtained earlier from GetEventPBs for this table
// dangle afterwards.
void TvlmPersonalBestForm::FillEmptyTable(TPBTable &table) const
{
    table.clear();
    const int count = CatalogueSize();
    table.reserve(size_t(qMax(count, 0)));
    for (int i = 0; i < count; ++i)
        table.push_back(std::make_unique<s_pb_event_record>());
}

// An invalid date means today. Callers rely on a non-null result: a missing day is created here
// instead of being reported.
TPBTable *TvlmPersonalBestForm::GetDatedTable(const QDate &date)
{
    const QDate today = Today();
    const QDate day = date.isValid() ? date : today;
    const QString key = DayKey(day);
    const int at = int(PBTableKeys.indexOf(key));
    if (at >= 0)
        return FTables.at(size_t(at)).get();

    // Each day keeps its own table. A new day's table starts from the current
    // copy, so that members already known keep their bests after midnight.
    TPBTable *table = AddTable(key);
    // The key is already registered at this point. ReadPBFile calls GetDatedTable again for the
    // same day and must find the table there, otherwise the two would recurse without end.
    FillEmptyTable(*table);
    // Only today's table is filled here. Another day's table starts with empty records, and its
    // dated copy is read when LoadPBListForDate is called.
    if (day == today)
        ReadPBFile(day, PBCopy::Current);
    return table;
}

s_pb_event_record *TvlmPersonalBestForm::GetEventPBsForDate(int index, const QDate &date)
{
    if (index < 0)
        return nullptr;
    // Index 5 on a table of 3 records appends three empty ones, giving indexes 0 to 5. Records are
    // allocated singly, so growing the table does not move those already handed out.
    TPBTable *table = GetDatedTable(date);
    while (int(table->size()) <= index)
        table->push_back(std::make_unique<s_pb_event_record>());
    return table->at(size_t(index)).get();
}

s_pb_event_record *TvlmPersonalBestForm::GetEventPBs(int index)
{
    return GetEventPBsForDate(index, Today());
}

void TvlmPersonalBestForm::ClearPBsForDate(bool save, const QDate &date)
{
    // Both the memory and the count are reset, whichever day is cleared. Nothing reaches the disk
    // unless save is set.
    FillEmptyTable(*GetDatedTable(date));
    PBCount = 0;
    PublishPBCount();
    if (save)
        SaveAllPBs();
}

void TvlmPersonalBestForm::ClearPBs(bool save)
{
    ClearPBsForDate(save, Today());
}

void TvlmPersonalBestForm::LoadPBList()
{
    // A current copy that exists but cannot be read is kept as it is rather
    // than replaced by an empty table; a missing one is written fresh.
    if (ReadPBFile(Today(), PBCopy::Current))
        SaveAllPBs();
}

void TvlmPersonalBestForm::LoadPBListForDate(const QDate &date)
{
    ReadPBFile(date, PBCopy::Dated);
}

// Both copies are written from today's table. They are written independently, so a failure of the
// first does not stop the second.
void TvlmPersonalBestForm::SaveAllPBs()
{
    WritePBFile(PBCopy::Current);
    WritePBFile(PBCopy::Dated);
}

bool TvlmPersonalBestForm::ReadPBFile(const QDate &date, PBCopy copy)
{
    // Resolve the day's table first: making a new one may itself read the
    // current copy, which must not happen while this read holds the file.
    GetDatedTable(date);
    const QString path = copy == PBCopy::Current ? GetCurrentPBFileName() : GetPBFileName(date);
    if (path.isEmpty())
        return true;
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0)
        return true; // nothing stored yet
    // Refusing with false, not true, matters to LoadPBList: it must not save over a copy that was
    // never read.
    if (FFileInUse) {
        qCWarning(lcPersonalBest) << "Personal bests not read while another personal-best file is in use:" << path;
        return false;
    }
    const FileInUse use(FFileInUse);
    // A copy that cannot be read is kept as it is and reported as every
    // store file is; nothing saves over it until the bests really change.
    if (!FFile.OpenRead(path)) {
        TvlmMemberDataForm::ReportUnloadedFile(path, QStringLiteral("could not be opened"));
        return false;
    }
    if (!FFile.VerifyChecksum()) {
        FFile.Close();
        TvlmMemberDataForm::ReportUnloadedFile(path, QStringLiteral("failed its checksum"));
        return false;
    }
    // The table is cleared only once the file has opened and passed its checksum, so neither of
    // those failures costs the bests held in memory.
    ClearPBsForDate(false, date);
    QByteArray line;
    if (!FFile.ReadLineString(line) || TvlmMemberDataForm::TagLineVersion(line) != PBFileVersion) {
        FFile.Close();
        TvlmMemberDataForm::ReportUnloadedFile(path, QStringLiteral("has another version"));
        return false;
    }
    // A record line longer than one read piece is taken whole, never split.
    while (TvlmMemberDataForm::ReadDataLine(FFile, line)) {
        QByteArray text = TvlmMemberDataForm::DecodeDataLine(line);
        // A line is seven name and value pairs, names at even positions and values at odd ones. In
        // "event,12,id,345,..." field[1] is the index 12 and field[3] the id 345.
        QByteArray field[14];
        for (QByteArray &f : field)
            clFile::NextCsvField(text, f);
        bool isNumber = false;
        int index = field[1].toInt(&isNumber, 10);
        if (!isNumber)
            index = 0;
        if (field[0] != "event" || field[2] != "id" || field[4] != "result" || field[6] != "unit" ||
            field[8] != "guid" || index < 0)
            continue;
        if (index > MaxStoredEventIndex) {
            qCWarning(lcPersonalBest) << "Personal best line skipped, event index out of range:" << index;
            continue;
        }
        const auto value = [&field](int n) { return TvlmMemberDataForm::UnescapeFieldText(FromAnsi(field[n])); };
        const QString guid = value(9);
        const QString locationGuid = value(11);
        s_pb_event_record *event = GetEventPBsForDate(index, date);
        // An empty GUID never matches in FindMemberEntry, so stored entries without one are
        // appended singly. This keeps members apart that SetPBsFromWeb had separated by their id.
        MergePBEntry(index, *event, FindMemberEntry(*event, locationGuid, guid), value(3), guid, value(5), value(7),
                     locationGuid, value(13));
    }
    PublishPBCount();
    FFile.Close();
    return true;
}

void TvlmPersonalBestForm::WritePBFile(PBCopy copy)
{
    const QDate today = Today();
    const QString path = copy == PBCopy::Current ? GetCurrentPBFileName() : GetPBFileName(today);
    if (path.isEmpty())
        return;
    // Fetched before FFile is claimed: if the day has just changed, this call makes the new table
    // and reads the current copy through the same FFile.
    const TPBTable *table = GetDatedTable(today);
    if (FFileInUse) {
        qCWarning(lcPersonalBest) << "Personal bests not saved while another personal-best file is in use:" << path;
        return;
    }
    const FileInUse use(FFileInUse);
    if (!FFile.OpenCreate(path)) {
        qCWarning(lcPersonalBest) << "Personal bests not saved, file could not be opened:" << path;
        return;
    }
    bool ok = FFile.WriteString(QByteArrayLiteral("p2\r\n"));
    // A stored index may have grown the table past the catalogue. With 80 catalogue events and 95
    // records, records 80 to 94 are not written.
    const int events = qMin(CatalogueSize(), int(table->size()));
    for (int index = 0; index < events && ok; ++index) {
        const s_pb_event_record &event = *table->at(size_t(index));
        for (int k = 0; k < event.Count() && ok; ++k) {
            const auto pair = [](const char *key, const QString &value) {
                return QString::fromLatin1(key) + QLatin1Char(',') + TvlmMemberDataForm::EscapeFieldText(value) +
                       QLatin1Char(',');
            };
            // The order of the pairs is part of the format, because ReadPBFile picks the fields by
            // position. A new pair needs matching changes there.
            const QString text = pair("event", QString::number(index)) + pair("id", event.ids.at(k)) +
                                 pair("result", event.results.at(k)) + pair("unit", event.units.at(k)) +
                                 pair("guid", event.guids.at(k)) + pair("locationGuid", event.locationGuids.at(k)) +
                                 pair("locationName", event.locationNames.at(k));
            const QByteArray encoded = TvlmMemberDataForm::EncodeDataLine(ToAnsi(text)) + "\r\n";
            ok = FFile.WriteBytes(encoded.constData(), encoded.size());
        }
    }
    // The checksum goes in last and only after every line was written, as ReadPBFile rejects a
    // file whose checksum fails.
    ok = ok && FFile.AppendChecksum();
    if (!ok) {
        // The old copy stays in place: the new one is only put there on a clean close.
        FFile.Close();
        qCWarning(lcPersonalBest) << "Personal bests not saved, write failed:" << path;
        return;
    }
    // Close reports whether the new file took the old one's place, so the save counts as done only
    // here.
    if (!FFile.Close())
        qCWarning(lcPersonalBest) << "Personal bests not saved, file could not be replaced:" << path;
    else
        TvlmMemberDataForm::ForgetUnloadedFile(path);
}

void TvlmPersonalBestForm::MergePBEntry(int index, s_pb_event_record &event, int match, const QString &id,
                                        const QString &guid, const QString &result, const QString &unit,
                                        const QString &locationGuid, const QString &locationName)
{
    if (match >= 0) {
        // BetterResultOf returns one of the two texts, so comparing it with the incoming text
        // tells who won. A tie returns the stored text and changes nothing. Where lower wins,
        // 12.50 replaces a stored 12.61, and its unit moves with it.
        if (result != event.results.at(match) &&
            BetterResultOf(index, result, unit, event.results.at(match), event.units.at(match)) == result) {
            event.results[match] = result;
            event.units[match] = unit;
        }
        return;
    }
    // All six lists must grow together: Count() looks at guids alone, and entry k is read from
    // each list without a further check.
    event.ids.append(id);
    event.guids.append(guid);
    event.results.append(result);
    event.units.append(unit);
    event.locationGuids.append(locationGuid);
    event.locationNames.append(locationName);
    ++PBCount;
}

void TvlmPersonalBestForm::SetPBsFromWeb(const QStringList &memberID, const QStringList &memberGuid,
                                         const QStringList &eventName, const QStringList &resultValue,
                                         const QStringList &unitofmeasure, const QStringList &locationGuid,
                                         const QStringList &locationName)
{
    // The download replaces today's table instead of adding to it, so zero rows leave it empty,
    // and that is what gets saved at the end.
    ClearPBs(false);
    // The shortest column sets the number of rows, which keeps every at(r) below within its list.
    const qsizetype rows = std::min({memberID.size(), memberGuid.size(), eventName.size(), resultValue.size(),
                                     unitofmeasure.size(), locationGuid.size(), locationName.size()});
    if (rows != eventName.size())
        qCWarning(lcPersonalBest) << "Personal-best download with columns of unequal length; rows used:" << rows;
    const int catalogueSize = CatalogueSize();
    for (qsizetype r = 0; r < rows; ++r) {
        const int index = FindEventCatalogueIndex(eventName.at(r));
        if (index < 0 || index >= catalogueSize)
            continue;
        s_pb_event_record *event = GetEventPBs(index);
        int match = -1;
        // Rows without a member GUID are told apart by their member id, so that
        // such members do not share one entry.
        const bool byId = memberGuid.at(r).isEmpty();
        for (int k = 0; k < event->Count(); ++k) {
            if (event->guids.at(k) == memberGuid.at(r) && (!byId || event->ids.at(k) == memberID.at(r)) &&
                LocationsMatch(event->locationGuids.at(k), locationGuid.at(r))) {
                match = k;
                break;
            }
        }
        // Repeated rows for one member, event and location collapse into the better result. Where
        // lower wins, 12.61 followed by 12.50 leaves one entry with 12.50, and PBCount rises by
        // one.
        MergePBEntry(index, *event, match, memberID.at(r), memberGuid.at(r), resultValue.at(r), unitofmeasure.at(r),
                     locationGuid.at(r), locationName.at(r));
    }
    PublishPBCount();
    SaveAllPBs();
}

// The key may be a member GUID or a membership number. GUIDs are tried over the whole list, newest
// entry first, before any id is considered. The location must match in both passes; -1 means no
// entry.
int TvlmPersonalBestForm::FindMemberEntry(const s_pb_event_record &event, const QString &locationGuid,
                                          const QString &memberKey)
{
    // An empty key names no member; it must not pick up entries without a GUID.
    if (memberKey.isEmpty())
        return -1;
    for (int k = event.Count() - 1; k >= 0; --k)
        if (event.guids.at(k) == memberKey && LocationsMatch(event.locationGuids.at(k), locationGuid))
            return k;
    for (int k = 0; k < event.Count(); ++k)
        if (event.ids.at(k) == memberKey && LocationsMatch(event.locationGuids.at(k), locationGuid))
            return k;
    return -1;
}

void TvlmPersonalBestForm::PublishPBCount()
{
    if (MembersWebLink.PublishPBCount)
        MembersWebLink.PublishPBCount(PBCount);
}

QString TvlmPersonalBestForm::BetterResult(int index, const QString &resultA, const QString &formatA,
                                           const QString &resultB, const QString &formatB, bool &equal)
{
    equal = false;
    if (index < 0 || index >= CatalogueSize())
        return {};
    const int a = ParseResultFormat(resultA, formatA);
    const int b = ParseResultFormat(resultB, formatB);
    // A result that reads as 0 (no digits, unknown format) is no result: it
    // equals nothing, never beats a stored one and always loses to a real one.
    equal = a == b && a != 0;
    // The equality flag is already set here, so an event without a direction still reports a tie
    // although it returns no better result.
    const quint8 direction = TRegForm->GetEvent(index).record_type;
    if (direction != 1 && direction != 2)
        return {};
    if (a == 0)
        return resultB;
    if (b == 0)
        return resultA;
    // Direction 1 means the lower value wins, 2 the higher. For a = 1250 and b = 1261, direction 1
    // returns resultA and direction 2 resultB. Equal values give resultB in both cases.
    if (direction == 1)
        return a < b ? resultA : resultB;
    return a > b ? resultA : resultB;
}

QString TvlmPersonalBestForm::BetterResultOf(int index, const QString &resultA, const QString &formatA,
                                             const QString &resultB, const QString &formatB)
{
    bool equal = false;
    return BetterResult(index, resultA, formatA, resultB, formatB, equal);
}

// Only the exact text "true" turns this on, while IsPBExcluded looks for "yes". A missing hook or
// missing options count as off in both.
bool TvlmPersonalBestForm::IsEqualPBCounted() const
{
    const s_centre_options *options = MembersWebLink.CentreOptions ? MembersWebLink.CentreOptions() : nullptr;
    return options && options->equalPB == QLatin1String("true");
}

bool TvlmPersonalBestForm::IsPBExcluded() const
{
    const s_centre_options *options = MembersWebLink.CentreOptions ? MembersWebLink.CentreOptions() : nullptr;
    return options && options->excludePb == QLatin1String("yes");
}

bool TvlmPersonalBestForm::CheckPB(const QString &eventName, const QString &locationGuid, const QString &memberKey,
                                   const QString &result, bool &equalled)
{
    return CheckPBForDate(eventName, locationGuid, memberKey, result, equalled, Today());
}

// True means a new personal best; equalled is a separate answer that comes with false. For a day
// other than today, call LoadPBListForDate first, or the result is judged against a table without
// stored bests.
bool TvlmPersonalBestForm::CheckPBForDate(const QString &eventName, const QString &locationGuid,
                                          const QString &memberKey, const QString &result, bool &equalled,
                                          const QDate &date)
{
    equalled = false;
    const int index = FindEventCatalogueIndex(eventName);
    if (index < 0 || index >= CatalogueSize())
        return false;
    const QString uom = TRegForm->GetEvent(index).uom;
    // No comparable result, no personal best of any kind.
    if (ParseResultFormat(result, uom) == 0)
        return false;

    const s_pb_event_record *event = GetEventPBsForDate(index, date);
    const int match = FindMemberEntry(*event, locationGuid, memberKey);
    if (match >= 0) {
        // On a tie BetterResult returns the stored text, which differs from result here, so the
        // method returns false with equalled set. Identical texts never reach the comparison and
        // are handled below.
        if (result != event->results.at(match))
            return BetterResult(index, result, uom, event->results.at(match), event->units.at(match), equalled) ==
                   result;
        equalled = IsEqualPBCounted();
        return false;
    }

    // A member's first result in the event at this location.
    if (IsPBExcluded() || !vlmMemberDataForm)
        return false;
    QString guid, rfid, number, name, agegroup, gender, club, course, category, waveNo;
    // The lookup serves as a condition: a first result counts only for a known member with both
    // age group and gender. The other values it fills in are not used.
    if (!vlmMemberDataForm->LookupMember(memberKey, guid, rfid, number, name, agegroup, gender, club, course, category,
                                         waveNo))
        return false;
    return !agegroup.isEmpty() && !gender.isEmpty();
}

QString TvlmPersonalBestForm::GetMemberPBText(const QString &eventName, const QString &locationGuid,
                                              const QString &memberKey)
{
    return GetMemberPBTextForDate(eventName, locationGuid, memberKey, Today());
}

// Finds the entry as CheckPBForDate does, so the text shown is the one a new result would be
// judged against. An unknown event or a member without an entry gives an empty text.
QString TvlmPersonalBestForm::GetMemberPBTextForDate(const QString &eventName, const QString &locationGuid,
                                                     const QString &memberKey, const QDate &date)
{
    const int index = FindEventCatalogueIndex(eventName);
    if (index < 0 || index >= CatalogueSize())
        return {};
    const s_pb_event_record *event = GetEventPBsForDate(index, date);
    const int match = FindMemberEntry(*event, locationGuid, memberKey);
    return match >= 0 ? event->results.at(match) : QString();
}
