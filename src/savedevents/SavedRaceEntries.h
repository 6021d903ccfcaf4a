#pragma once

// What the saved-events screen lists, without widgets: the text and icon of
// a race's list entry, the day list's items and the rows of the
// missing-entries view.

#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QDate>
#include <QList>
#include <QString>

// Icons of the race list (the shared TickCrossLock pictures).
enum SavedRaceIcon {
    IconTick = 0,
    IconCross = 1,
    IconLock = 2,
};

struct s_race_entry_text
{
    QString text;
    int icon = IconCross;
};

// The counted records of a race: a record with a time or a status other
// than "OK"; in lane races only its first lap, in other races only the
// latest record of each member.
struct s_race_entry_counts
{
    int counted = 0;
    int uploaded = 0;
    bool allNamed = true;
    QString commonAge;    // "Mix" once two differ
    QString commonGender; // likewise
};

s_race_entry_counts CountRaceEntries(const s_race_info &race);

// "Race-000 -   3/7 Uploaded - 800m - Heat_A2 - U12 - M - 10:01:02 - windy"
// with the lock icon for a locked race, the tick when every counted record
// is named and uploaded, else the cross.
s_race_entry_text BuildRaceEntryText(const s_race_info &race);

// One item of the day list as the day-folder listing gives it:
// "16-05-2019" (a local day) or "16-05-2019 - PC2" (another computer's copy).
struct s_day_item
{
    QString text;     // "16/05/2019" or "16/05/2019 - PC2"
    QString day;      // "16-05-2019", the folder name
    QString computer; // empty for a local day
};

s_day_item ParseDayFolderItem(const QString &item);

// The calendar day of a day-list text: its first ten characters, so that the
// " - PC2" of a copy does not hide its date. Invalid when they hold no date.
QDate DayListDate(const QString &text);

// A row of the missing-entries view: a timed record without ID or name.
struct s_missing_entry
{
    TriggerRef record;
    RaceInfoRef race;
};

QList<s_missing_entry> FindMissingEntries(const QList<RaceInfoRef> &races);
