/*
 * Moves a member's fields between three holders: entries of the member list, the member array of a
 * race slot, and time records. The two functions that take a slot position check its range and
 * then hand over to the plain field copiers. Whatever writes a time record marks it through
 * RecordChangeMarks before touching a field. Look-ups go through vlmMemberDataForm and find nobody
 * while that form does not exist. The short tests at the top derive from the settings in TRegForm.
 */
#include "race/RaceEngineRecords.h"
#include "race/RecordChangeMarks.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"

#include <algorithm>

// Shared helpers of the time records: the race type, and copying members
// between the stores, the race slots and the time records.
bool IsGatedRaceType()
{
    // Without TRegForm the layout counts as 0 and so as gated, while the two tests below then
    // answer false.
    const int t = TRegForm ? TRegForm->RFIDLayout : 0;
    return t == 0 || t == 2 || t == 4;
}

bool UseMeetManagerFile()
{
    return TRegForm && TRegForm->UseMeetManagerFile && (IsGatedRaceType() || TRegForm->RFIDLayout == 1);
}

bool UseRaceList()
{
    return TRegForm && TRegForm->UseRaceList && IsGatedRaceType();
}

void MemberDataToTrigger(const s_member_data &member, s_RFID_trigger_data &record)
{
    RecordChangeMarks::mark(record);
    record.guid = member.guid;
    record.rfid = member.rfid;
    record.id = member.membershipnumber;
    record.athlete = member.athlete;
    record.firstName = member.firstname;
    record.surname = member.surname;
    record.age = member.agegroup;
    record.gender = member.gender;
    record.club = member.club;
    record.course = member.Course;
    record.category = member.Category;
    // Empty text, letters or a negative number fail the conversion and give wave 0; " 3 " is
    // trimmed and gives 3.
    bool ok = false;
    const uint wave = member.WaveNo.text().trimmed().toUInt(&ok);
    record.waveNo = ok ? wave : 0;
}

void CopyRaceMemberToTrigger(const s_race_data &race, int n, s_RFID_trigger_data &record)
{
    RecordChangeMarks::mark(record);
    if (n < 0 || n >= RACE_MEMBER_COUNT)
        return;
    MemberDataToTrigger(race.members[size_t(n)], record);
}

void TriggerToMemberData(const s_RFID_trigger_data &record, s_member_data &member)
{
    member.guid = record.guid;
    member.rfid = record.rfid;
    member.membershipnumber = record.id;
    member.athlete = record.athlete;
    // Split at the first blank, used just for the part the record lacks: "Ann Mary Lee" gives
    // "Ann" and "Mary Lee", while "Ann" alone gives an empty surname.
    const int blank = record.athlete.indexOf(QLatin1Char(' '));
    member.firstname =
        record.firstName.isEmpty() ? (blank < 0 ? record.athlete : record.athlete.left(blank)) : record.firstName;
    member.surname =
        record.surname.isEmpty() ? (blank < 0 ? QString() : record.athlete.mid(blank + 1)) : record.surname;
    member.agegroup = record.age;
    member.gender = record.gender;
    member.club = record.club;
    member.Course = record.course;
    member.Category = record.category;
    member.WaveNo = QString::number(record.waveNo);
}

void CopyTriggerToRaceMember(s_race_data &race, const s_RFID_trigger_data &record, int n)
{
    if (n < 0 || n >= RACE_MEMBER_COUNT)
        return;
    TriggerToMemberData(record, race.members[size_t(n)]);
}

s_member_data_ptr FindMemberOfTrigger(const s_RFID_trigger_data &record)
{
    if (!vlmMemberDataForm)
        return {};
    // A key that is set but finds nobody falls through to the next one; the number comes last, so
    // its result stands.
    if (!record.guid.isEmpty())
        if (s_member_data_ptr m = vlmMemberDataForm->FindMemberByGuid(record.guid))
            return m;
    if (!record.rfid.isEmpty())
        if (s_member_data_ptr m = vlmMemberDataForm->FindMemberByRFID(record.rfid))
            return m;
    if (!record.id.isEmpty())
        return vlmMemberDataForm->FindMemberByNumber(record.id);
    return {};
}

bool FillTriggerFromMemberList(const QString &tag, s_RFID_trigger_data &record)
{
    RecordChangeMarks::mark(record);
    if (!vlmMemberDataForm)
        return false;
    // The look-up works on copies, so a failed search leaves the record's fields as they were.
    QString guid = record.guid, rfid = record.rfid, number = record.id, name = record.athlete, age = record.age,
            gender = record.gender, club = record.club, course = record.course, category = record.category;
    int waveNo = int(record.waveNo);
    if (!vlmMemberDataForm->FindMember(tag, guid, rfid, number, name, age, gender, club, course, category, waveNo))
        return false;
    record.guid = guid;
    record.rfid = rfid;
    record.id = number;
    record.athlete = name;
    record.age = age;
    record.gender = gender;
    record.club = club;
    record.course = course;
    record.category = category;
    // Clamped before the unsigned conversion, where -1 would turn into 4294967295.
    record.waveNo = quint32(std::max(waveNo, 0));
    return true;
}
