#pragma once

// Records of the race engine and the free helpers of its time records.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include "members/vlmMemberData.h"
#include "race/RaceData.h"

// One member with that member's time records of the CURRENT race.
struct s_member_group
{
    s_member_data_ptr member;
    TriggerList times;
};

// Stadium counting: per section, a count per club; per club, the members seen.
// A count also says which source (open reader, 1 for the first) it belongs
// to and whether that source counts people going in.
struct s_stadium_count
{
    QString club;
    qint32 count = 0;
    bool in = false;
    qint32 source = 0;
};
struct s_stadium_section
{
    QString name;
    QList<s_stadium_count> counts;
};
struct s_stadium_member
{
    s_member_data_ptr member;
    bool in = false;
    quint8 spare = 0;
};

// One entry of a start-line app's list: its lane, the member's GUID (empty
// or all zeros for none) and the text the start lists read.
struct s_startline_data
{
    qint32 lane = 0;
    QString guid;
    QString startListText;
};

// Shared helpers of the time records.
bool IsGatedRaceType();
bool UseMeetManagerFile();
bool UseRaceList();
void MemberDataToTrigger(const s_member_data &member, s_RFID_trigger_data &record);
void CopyRaceMemberToTrigger(const s_race_data &race, int n, s_RFID_trigger_data &record);
void TriggerToMemberData(const s_RFID_trigger_data &record, s_member_data &member);
void CopyTriggerToRaceMember(s_race_data &race, const s_RFID_trigger_data &record, int n);
s_member_data_ptr FindMemberOfTrigger(const s_RFID_trigger_data &record);
// Looks the record's member up in the member list (by `tag` when given, else
// by the record's number) and takes the member's fields; the record's own
// fields are what the look-up starts from. False when nobody was found.
bool FillTriggerFromMemberList(const QString &tag, s_RFID_trigger_data &record);
