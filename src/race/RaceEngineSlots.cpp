// Race slots: numbering, the day's last race number, clearing and advancing.

#include "race/RaceEngine.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "race/RecordChangeMarks.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr QLatin1String RaceInfoKey("race_id");

} // namespace

QString GetRaceInfoFileName()
{
    return GetTodayCrossCountryFolder() + QStringLiteral("race_info.dat");
}

// Reads just the first line, which must look like "race_id,17" to give 17. A file that is absent,
// unreadable or empty, another key, or a value that is no number all give 0, so callers cannot
// tell these cases apart.
int ReadLastRaceId()
{
    const QString path = GetRaceInfoFileName();
    if (!QFileInfo::exists(path))
        return 0;
    clFile file;
    if (!file.OpenRead(path))
        return 0;
    QByteArray line;
    const bool got = file.ReadLineString(line);
    file.Close();
    if (!got)
        return 0;
    QByteArray key, value;
    clFile::NextCsvField(line, key);
    clFile::NextCsvField(line, value);
    if (key != RaceInfoKey)
        return 0;
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    return ok ? number : 0;
}

void WriteLastRaceId(int number)
{
    // The day's folders may not exist before the first race of the day.
    QDir().mkpath(GetTodayCrossCountryFolder());
    clFile file;
    if (!file.OpenReadWrite(GetRaceInfoFileName()))
        return;
    // Emptied first, so that a shorter number leaves nothing of a longer one.
    file.Truncate();
    file.WriteString(QByteArray("race_id,") + QByteArray::number(number) + "\r\n");
    file.Close();
}

void TRaceEngine::NumberSlot(s_race_data &race, quint16 number)
{
    RefreshRaceTitle(race.race_id.data(), number);
}

// Hands out consecutive numbers in slot order: with RaceCounter at 5 the first slot gets 5 and the
// second 6. The counter ends one past the last number given.
void TRaceEngine::NumberRaceSlots()
{
    for (s_race_data &race : RaceSlots)
        NumberSlot(race, RaceCounter++);
}

void TRaceEngine::ClearRaceMembers(int slot)
{
    if (slot < 0 || slot >= RACE_SLOT_COUNT)
        return;
    const s_member_data blank = vlmMemberDataForm ? vlmMemberDataForm->BlankMember : s_member_data{};
    for (s_member_data &m : RaceSlots[size_t(slot)].members)
        m = blank;
    if (vlmLog)
        vlmLog->LogText(slot == RACE_CURRENT ? QStringLiteral("Cleared current race's member data")
                                             : QStringLiteral("Cleared next race's member data"));
    // CURRENT owns list 0, and the other slots share list 1.
    const TriggerList &list = TimeLists[slot == RACE_CURRENT ? 0 : 1];
    // Every record changes: the place index is filed again whole at its next
    // use, not record by record (each a search of its member's group).
    if (slot == RACE_CURRENT)
        Current.invalidate();
    for (const TriggerRef &r : list)
        EditTimeRecord(r, ClearTriggerMember);
    if (slot == RACE_CURRENT && Screen)
        Screen->ClearRaceGridMembers();
}

void TRaceEngine::ClearRaceSlot(int slot)
{
    if (slot < 0 || slot >= RACE_SLOT_COUNT)
        return;
    // Must come before the lists move up: it clears the members in the records of list 0, and
    // after the move those would be the records of the next race.
    ClearRaceMembers(slot);
    RecordChangeMarks::markOrder();
    if (slot == RACE_CURRENT) {
        TimeLists[0] = TimeLists[1];
        TimeLists[1].clear();
        // The counters move together with their lists, so numbering goes on where the next race's
        // records left off.
        RecordCounters[0] = RecordCounters[1];
        RecordCounters[1] = 0;
        ClearMemberGroupTimes();
        LatestPlacedFinisher.reset();
        if (Screen)
            Screen->RebuildRaceGrid();
    } else {
        TimeLists[1].clear();
        RecordCounters[1] = 0;
    }
}

void TRaceEngine::AdvanceRaceSlots()
{
    // CURRENT is cleared before NEXT is copied over it; the other way round, the clearing would
    // blank the members that had just moved up.
    RaceSlots[RACE_CURRENT].state = RACE_STATE_SETUP;
    ClearRaceSlot(RACE_CURRENT);
    RaceSlots[RACE_CURRENT].start_source = 0;
    CurrentStopTime = -1;

    // The copies run from front to back. Were QUEUED copied into NEXT first, the old NEXT would be
    // lost and CURRENT would receive the queued race.
    RaceSlots[RACE_CURRENT] = RaceSlots[RACE_NEXT];
    RaceSlots[RACE_NEXT] = RaceSlots[RACE_QUEUED];

    // After the copies QUEUED still holds the same race as NEXT, so it is reset here. Clearing
    // CURRENT has already emptied list 1, which means that clearing QUEUED takes no records away
    // from the race that moved up.
    s_race_data &queued = RaceSlots[RACE_QUEUED];
    queued.state = RACE_STATE_SETUP;
    queued.start_list_state = 0;
    queued.racing = false;
    ClearRaceStartAndFinish(queued);
    queued.event_name.clear();
    ClearRaceSlot(RACE_QUEUED);
}

// Stores the counter less two, so a counter of 8 stores 6. The file then gets the value as
// TRegForm holds it, which keeps the two in step. TRegForm must exist.
void TRaceEngine::StoreLastRaceNumber()
{
    TRegForm->SetRFIDRaceID(quint16(RaceCounter - 2));
    WriteLastRaceId(TRegForm->RFIDRaceID);
}
