#pragma once

// The rules of the photo-finish import screen that need no widget: which
// result files are new, how a lane reads in the grid, the letters of its
// result marks, what an edited time becomes, the start line's lane statuses
// and which lanes a start-line save keeps.

#include "racefiles/CSVGatedStore.h"

#include <QList>
#include <QString>
#include <QStringList>

struct s_race_start_put_data;

// Lane records the screen uses: 1 to 19.
constexpr int IMPORT_LANE_RECORDS = 19;
// Start-line lanes 0 to 19 are posted.
constexpr int IMPORT_START_LINE_LANES = 20;

// The listed files not yet handled, in list order. Comparing the sets (not
// their sizes) notices a file added while another was removed.
QStringList NewResultFiles(const QStringList &listed, const QStringList &handled);

// A lane as the grid shows it: the membership number, " - " and the age with
// the gender after it, " - " and the name; only the name without a number.
QString ImportAthleteText(const s_csv_gated_row &lane);

// Extras as this screen writes it: "P" for a new best, then "C" for a
// confirmed record or else "N" for an unconfirmed one.
QString ImportExtrasLetters(const QList<int> &marks);

// A typed Race Lane time: blanks become zeros; a time of 0 ms is no time.
QString ImportRaceLaneTime(const QString &typed);
// A typed Start Line time: the untouched mask "  :  .  " is no time, any
// other has its blanks made zeros.
QString ImportStartLineTime(const QString &typed);

// The Time column's edit mask for a race-list result format.
QString ImportTimeMask(const QString &resultFormat);

// A suggestion row is kept when the member's number, less its first
// `ignore` characters, equals the text, or the name holds it in any case.
bool MemberMatchesTyped(const QString &number, const QString &name, const QString &typed, int ignore);

// The lane statuses of a post: "255" everywhere, then lanes 0 to lanes - 1
// "0" below the start lane and "1" from it on. Lane labels are 0 to 19.
void SetStartLineLaneStatuses(s_race_start_put_data &post, int lanes, int startLane);

// A start-line save keeps the lane records whose Lane lies from the start
// lane to the number of lanes; every other lane record (1 to 19) is emptied
// in fields 0 to 13.
void TrimStartLineLanes(s_csv_gated &race, int startLane, int lanes);

// Every non-empty Time of lane records 1 to 19 as hh:mm:ss.cc.
void NormaliseLaneTimes(s_csv_gated &race);

// The member fields a lane takes from the member store or a start line.
void ClearLaneMember(s_csv_gated_row &lane);
