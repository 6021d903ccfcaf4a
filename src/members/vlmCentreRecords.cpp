/*
 * Holds a centre's records in lists addressed by event index, gender code and age code, and
 * matches records within a list by location GUID. Downloaded rows go into RecordList, are filed
 * into m_tables by BuildRecordTables and are saved from those tables. LoadRecordList fills
 * m_tables straight from cr_list.dat and leaves RecordList alone. Lookups and the new-record test
 * read m_tables, never RecordList, so the tables have to be built or loaded first. Line encoding,
 * the version tag and the file write come from TvlmMemberDataForm.
 */
#include "members/vlmCentreRecords.h"

#include "core/Appversion.h"
#include "core/EventCatalogueParse.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "members/MembersWebLink.h"
#include "members/vlmMemberData.h"

#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRecords, "velmora.records", QtWarningMsg)

TvlmCentreRecordsForm *vlmCentreRecordsForm = nullptr;

namespace {

// Takes the next field off the front of text, so repeated calls walk a decoded line as key, value,
// key, value until text is empty.
QByteArray cutField(QByteArray &text)
{
    QByteArray field;
    clFile::NextCsvField(text, field);
    return field;
}

// Gives 0 without TRegForm, so an "index >= size" test turns away every index from 0 up before the
// catalogue is asked for an entry.
int catalogueSize()
{
    return TRegForm ? int(TRegForm->NewEventCount) : 0;
}

// Only loading uses these texts. A download stores "Male" and "Female" instead, so the same record
// can carry another gender text after a reload.
QString genderCodeText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("M");
    case 1:
        return QStringLiteral("F");
    default:
        break;
    }
    return QStringLiteral("Mixed");
}

} // namespace

TvlmCentreRecordsForm::TvlmCentreRecordsForm(QObject *parent) : QObject(parent)
{
    if (TRegForm)
        TvlmMemberDataForm::UserDataFolder();
}

TvlmCentreRecordsForm::~TvlmCentreRecordsForm()
{
    // The global may point to another instance by now; only the one it names resets it.
    if (vlmCentreRecordsForm == this)
        vlmCentreRecordsForm = nullptr;
}

// The folder follows the current centre name and season, so the path is worked out on each call
// and changes with them.
QString TvlmCentreRecordsForm::RecordListPath() const
{
    return TvlmMemberDataForm::UserDataFolder() + QStringLiteral("cr_list.dat");
}

void TvlmCentreRecordsForm::publishCount()
{
    if (MembersWebLink.PublishRecordCount)
        MembersWebLink.PublishRecordCount(RecordCount);
}

// The single range check in front of m_tables. The event is checked against the tables as last
// sized, not against the current catalogue, and nullptr means that no such slot exists, while an
// existing slot may still hold an empty list.
s_centre_data_list *TvlmCentreRecordsForm::slot(int eventIndex, int genderCode, int age)
{
    if (eventIndex < 0 || eventIndex >= int(m_tables.size()) || genderCode < 0 || genderCode >= kGenderGroups ||
        age < kMinAge || age > kMaxAge)
        return nullptr;
    return &m_tables[eventIndex][slotIndex(genderCode, age)];
}

const s_centre_data_list *TvlmCentreRecordsForm::GetRecordList(int eventIndex, int genderCode, int age) const
{
    // The cast only reuses the range check of slot(); nothing is changed through it.
    return const_cast<TvlmCentreRecordsForm *>(this)->slot(eventIndex, genderCode, age);
}

const s_centre_data_list *TvlmCentreRecordsForm::GetRecordListFor(const QString &event, const QString &gender,
                                                                  const QString &age) const
{
    return GetRecordList(FindEventCatalogueIndex(event), ParseGender(gender),
                         ParseAge(age));
}

// A matching location always goes first. The fallback for an empty GUID depends on list order,
// which BuildRecordTables alters when it settles a duplicate.
s_centre_data_ptr TvlmCentreRecordsForm::FindRecordIn(int eventIndex, int genderCode, int age,
                                                      const QString &locationGuid) const
{
    const s_centre_data_list *list = GetRecordList(eventIndex, genderCode, age);
    if (!list)
        return nullptr;
    for (const s_centre_data_ptr &r : *list) {
        if (GuidsMatch(r->locationGuid, locationGuid))
            return r;
    }
    // No location given: the record of any location will do.
    if (locationGuid.isEmpty() && !list->isEmpty())
        return list->first();
    return nullptr;
}

s_centre_data_ptr TvlmCentreRecordsForm::FindRecord(const QString &event, const QString &gender, const QString &age,
                                                    const QString &locationGuid) const
{
    return FindRecordIn(FindEventCatalogueIndex(event), ParseGender(gender),
                        ParseAge(age), locationGuid);
}

// Picks the comparison by the record_type of a's event: 1 means the lower value wins, 2 the
// higher. The result is one of the two pointers passed in, or nullptr when they cannot be ranked:
// a missing record, an event outside the catalogue, another record_type, or differing event names.
s_centre_data_ptr TvlmCentreRecordsForm::BetterRecord(const s_centre_data_ptr &a, const s_centre_data_ptr &b)
{
    if (!a || !b)
        return nullptr;
    const int index = FindEventCatalogueIndex(a->event);
    if (index >= catalogueSize())
        return nullptr;
    const int direction = TRegForm->GetEvent(index).record_type;
    if (direction == 1)
        return BetterRecordLower(a, b);
    if (direction == 2)
        return BetterRecordHigher(a, b);
    return nullptr;
}

s_centre_data_ptr TvlmCentreRecordsForm::BetterRecordLower(const s_centre_data_ptr &a, const s_centre_data_ptr &b)
{
    if (!a || !b || a->event != b->event)
        return nullptr;
    const int va = ParseResultFormat(a->result, a->format);
    const int vb = ParseResultFormat(b->result, b->format);
    // The order of the arguments matters: parsed values 1250 and 1250 give a, and so do 1250 and
    // 1300. A value of 0 in a never wins.
    return va != 0 && va <= vb ? a : b;
}

s_centre_data_ptr TvlmCentreRecordsForm::BetterRecordHigher(const s_centre_data_ptr &a, const s_centre_data_ptr &b)
{
    if (!a || !b || a->event != b->event)
        return nullptr;
    // A value of 0 is no result (no digits, unknown format): it never beats
    // a record, and a stored 0 gives way to any real result. Equal values
    // keep the second record.
    const int va = ParseResultFormat(a->result, a->format);
    const int vb = ParseResultFormat(b->result, b->format);
    return va > vb ? a : b;
}

// An empty text among the first six arguments gives false; memberId and date are checked for
// nothing else. After that, true is the answer where no comparison is possible: no records at all,
// an event outside the catalogue, gender code 3 or age code 0. Otherwise the result must beat a
// stored record of the same location, and a slot without one for that location gives false.
bool TvlmCentreRecordsForm::TestRecord(const QString &event, const QString &memberId, const QString &age,
                                       const QString &gender, const QString &result, const QString &date,
                                       const QString &locationGuid) const
{
    if (event.isEmpty() || memberId.isEmpty() || age.isEmpty() || gender.isEmpty() || result.isEmpty() ||
        date.isEmpty())
        return false;
    if (RecordCount == 0)
        return true;
    const int e = FindEventCatalogueIndex(event);
    if (e >= catalogueSize())
        return true;
    const int g = ParseGender(gender);
    if (g == 3)
        return true;
    const int a = ParseAge(age);
    if (a == 0)
        return true;
    const s_event_entry entry = TRegForm->GetEvent(e);
    auto candidate = std::make_shared<s_centre_data>();
    // Name and unit come from the catalogue entry rather than from the caller, because the
    // comparers refuse two records whose event names differ.
    candidate->event = entry.name;
    candidate->result = result;
    candidate->format = entry.uom;
    candidate->gender = gender;
    candidate->age = age;
    // The catalogue can be larger than when the tables were last sized; such an event has no slots
    // to compare with.
    if (e >= int(m_tables.size()))
        return true;
    const s_centre_data_list *list = GetRecordList(e, g, a);
    if (!list)
        return false;
    for (const s_centre_data_ptr &r : *list) {
        if (!GuidsMatch(r->locationGuid, locationGuid))
            continue;
        // This compares pointers, which works because BetterRecord hands back one of its
        // arguments. An equal nonzero value counts as a record under record_type 1 but not under
        // 2, and nullptr from BetterRecord counts as no record.
        if (r->result.isEmpty() || BetterRecord(candidate, r) == candidate)
            return true;
    }
    return false;
}

bool TvlmCentreRecordsForm::CheckRecord(const QString &event, const QString &memberId, const QString &age,
                                        const QString &gender, const QString &result, const QString &date) const
{
    // Without the hook the location stays empty and TestRecord runs all the same.
    const QString location =
        MembersWebLink.TodayEventLocation ? MembersWebLink.TodayEventLocation(event, age, gender) : QString();
    return TestRecord(event, memberId, age, gender, result, date, location);
}

// Leaves RecordList alone and does not publish the new count; callers do that once their own work
// is done.
void TvlmCentreRecordsForm::ClearRecordTables()
{
    RecordCount = 0;
    m_tables.clear();
    // At least one table is made, even with an empty catalogue. Each table has 3 * 105 = 315 empty
    // lists.
    const int size = qMax(1, catalogueSize());
    m_tables.resize(size, Table(kGenderGroups * kAgeSlots));
}

void TvlmCentreRecordsForm::ClearRecordList()
{
    RecordList.clear();
}

// Files RecordList anew, dropping whatever the tables held, records loaded from disk included.
// Rows with an unknown event, gender code 3 or an age outside -4 to 99 stay in RecordList but get
// no slot.
void TvlmCentreRecordsForm::BuildRecordTables()
{
    ClearRecordTables();
    const int size = catalogueSize();
    for (const s_centre_data_ptr &e : std::as_const(RecordList)) {
        const int index = FindEventCatalogueIndex(e->event);
        const int g = ParseGender(e->gender);
        const int a = ParseAge(e->age);
        if (index >= size || g == 3 || a < kMinAge || a > kMaxAge)
            continue;
        s_centre_data_list *list = slot(index, g, a);
        if (!list)
            continue;
        // Counted before duplicates are settled: two rows for one slot and location add 2, though
        // one record remains.
        ++RecordCount;
        qsizetype found = -1;
        for (qsizetype i = 0; i < list->size(); ++i) {
            if (GuidsMatch(list->at(i)->locationGuid, e->locationGuid)) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            list->append(e);
            continue;
        }
        // Without a ranking the stored record stays where it is. With one, the winner goes to the
        // end of the list, even if it was the stored record.
        const s_centre_data_ptr better = BetterRecord(list->at(found), e);
        if (better) {
            list->removeAt(found);
            list->append(better);
        }
    }
    publishCount();
}

// The length of eventName sets the number of rows, and a shorter column reads as empty text. The
// recordStr column becomes result, the text that is compared, while the record column is only
// carried along.
void TvlmCentreRecordsForm::SetRecordsFromWeb(const QStringList &age, const QStringList &gender,
                                              const QStringList &eventName, const QStringList &record,
                                              const QStringList &recordStr, const QStringList &unitofmeasure,
                                              const QStringList &locationGuid, const QStringList &locationName)
{
    auto cell = [](const QStringList &column, qsizetype row) {
        return row < column.size() ? column.at(row) : QString();
    };
    ClearRecordList();
    for (qsizetype row = 0; row < eventName.size(); ++row) {
        auto r = std::make_shared<s_centre_data>();
        r->age = cell(age, row);
        r->gender = cell(gender, row);
        if (r->gender == QLatin1String("M"))
            r->gender = QStringLiteral("Male");
        else if (r->gender == QLatin1String("F"))
            r->gender = QStringLiteral("Female");
        r->event = cell(eventName, row);
        r->record = cell(record, row);
        r->result = cell(recordStr, row);
        r->format = cell(unitofmeasure, row);
        r->locationGuid = cell(locationGuid, row);
        r->locationName = cell(locationName, row);
        RecordList.append(r);
    }
    // The tables must be built first, because SaveRecordList writes from them; rows that found no
    // slot do not reach the file.
    BuildRecordTables();
    SaveRecordList();
}

bool TvlmCentreRecordsForm::SaveRecordList()
{
    QList<QByteArray> lines;
    for (int e = 0; e < int(m_tables.size()); ++e) {
        for (int g = 0; g < kGenderGroups; ++g) {
            for (int a = -5; a <= kMaxAge; ++a) {
                for (const s_centre_data_ptr &r : m_tables[e][slotIndex(g, a)]) {
                    QByteArray text;
                    // LoadRecordList expects event, gender and age as the first three pairs in
                    // this order, and skips a line that starts otherwise. The pairs after them are
                    // read by key.
                    TvlmMemberDataForm::AppendPair(text, "event", QString::number(e));
                    TvlmMemberDataForm::AppendPair(text, "gender", QString::number(g));
                    TvlmMemberDataForm::AppendPair(text, "age", QString::number(a));
                    TvlmMemberDataForm::AppendPair(text, "result", r->result);
                    TvlmMemberDataForm::AppendPair(text, "format", r->format);
                    TvlmMemberDataForm::AppendPair(text, "record", r->record);
                    TvlmMemberDataForm::AppendPair(text, "locationGuid", r->locationGuid);
                    TvlmMemberDataForm::AppendPair(text, "locationName", r->locationName);
                    // The name keeps a record with its event when the
                    // catalogue is renumbered.
                    TvlmMemberDataForm::AppendPair(text, "eventName", r->event);
                    lines.append(text);
                }
            }
        }
    }
    return TvlmMemberDataForm::SaveDataFile(RecordListPath(), QByteArrayLiteral("c2"), lines, true);
}

// Opening and checksum are tested before anything is cleared, so a file failing either leaves the
// current records in place. Another version empties the tables and publishes 0. RecordList is not
// filled, so a later BuildRecordTables replaces the loaded records with what RecordList holds.
void TvlmCentreRecordsForm::LoadRecordList()
{
    const QString path = RecordListPath();
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0)
        return;
    clFile file;
    if (!file.OpenRead(path)) {
        TvlmMemberDataForm::ReportUnloadedFile(path, QStringLiteral("could not be opened"));
        return;
    }
    if (!file.VerifyChecksum()) {
        file.Close();
        TvlmMemberDataForm::ReportUnloadedFile(path, QStringLiteral("failed its checksum"));
        return;
    }
    ClearRecordTables();
    QByteArray line;
    file.ReadLineString(line);
    if (TvlmMemberDataForm::TagLineVersion(line) != 2) {
        file.Close();
        publishCount();
        TvlmMemberDataForm::ReportUnloadedFile(path, QStringLiteral("has another version"));
        return;
    }
    const int size = catalogueSize();
    while (TvlmMemberDataForm::ReadDataLine(file, line)) {
        // The checksum byte after the last record can itself be a line feed, which reads as a line
        // of its own.
        if (line == "\n")
            continue;
        QByteArray text = TvlmMemberDataForm::DecodeDataLine(line);
        const QByteArray k1 = cutField(text);
        const QByteArray v1 = cutField(text);
        const QByteArray k2 = cutField(text);
        const QByteArray v2 = cutField(text);
        const QByteArray k3 = cutField(text);
        const QByteArray v3 = cutField(text);
        // Also drops damaged lines, since DecodeDataLine returns empty text for them.
        if (k1 != "event" || k2 != "gender" || k3 != "age")
            continue;
        int e = v1.toInt();
        const int g = v2.toInt();
        const int a = v3.toInt();
        auto r = std::make_shared<s_centre_data>();
        QString storedName;
        bool hasName = false;
        while (!text.isEmpty()) {
            const QByteArray key = cutField(text);
            const QByteArray value = cutField(text);
            if (key == "result")
                r->result = TvlmMemberDataForm::FieldText(value);
            else if (key == "format")
                r->format = TvlmMemberDataForm::FieldText(value);
            else if (key == "record")
                r->record = TvlmMemberDataForm::FieldText(value);
            else if (key == "locationGuid")
                r->locationGuid = TvlmMemberDataForm::FieldText(value);
            else if (key == "locationName")
                r->locationName = TvlmMemberDataForm::FieldText(value);
            else if (key == "eventName") {
                storedName = TvlmMemberDataForm::FieldText(value);
                hasName = true;
            }
        }
        // The stored name overrules the stored number: a line saved with event 3 whose name now
        // stands at 5 is filed under 5. A line without a name keeps its number.
        if (hasName && !storedName.isEmpty()) {
            // The event is known by name; without it in the catalogue the
            // record belongs to no event.
            e = FindEventCatalogueIndex(storedName);
            if (e >= size)
                continue;
        }
        s_centre_data_list *list = slot(e, g, a);
        if (!list)
            continue;
        // Taking the catalogue's own name keeps the record comparable with the candidates
        // TestRecord builds.
        r->event = TRegForm->GetEvent(e).name;
        r->gender = genderCodeText(g);
        r->age = QString::number(a);
        list->append(r);
        ++RecordCount;
    }
    file.Close();
    publishCount();
}

// With save, the file is written again with its tag line and checksum but no records; without it,
// the file keeps the old records for the next load.
void TvlmCentreRecordsForm::ClearRecords(bool save)
{
    ClearRecordTables();
    ClearRecordList();
    publishCount();
    if (save)
        SaveRecordList();
}
