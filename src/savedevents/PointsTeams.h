#pragma once

// Team points of saved races: the entries of a race that share club, age
// group and gender are ordered by race time and cut into teams; a team's
// points are the sum of its members' places (lower is better), a missing
// member costs 100. Counted teams are totalled per club for each race and,
// with more than one race, for the day.

#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace PointsTeams {

// Columns of a points grid row before grouping.
enum Column { ColMark, ColRace, ColEmpty, ColGroup, ColFourth, ColFifth, ColNumber, ColPoints, ColFirstMember };
constexpr int MaxTeamSize = 20;
constexpr int MissingMemberPoints = 100;

// A stored team size or total (settings edited outside the program) held to
// 1 .. 20: 0 would cut no teams, a huge value would make thousands of columns.
int Clamped(int stored);

enum class View { Team, AgeGender };

struct TeamRow
{
    QStringList cells; // ColumnCount(teamSize) cells
    bool beyondTotal = false;
};

int ColumnCount(int teamSize);
// Headers of a points grid: "Age"/"Team", "Gender", "#", "Points", then
// "Name #n" and "Time #n" per member.
QStringList Headers(int teamSize, View view);
QList<int> Widths(int teamSize, View view);

// The teams of one race, team group after team group in the order of each
// group's first entry. Entries without age group or gender take no part.
QList<TeamRow> RaceTeams(const s_race_info &race, int teamSize, int totalTeams, View view);

// Orders the rows for grouping: by race, then group caption (equal texts
// together), then counted before beyond-total rows, then by points.
void SortForGrouping(QList<TeamRow> &rows);

// One row of the totals: its group ("<race> Totals:" or "Daily  Totals:"),
// team, points and rank.
struct TotalRow
{
    QString group;
    QString team;
    int points = 0;
    int rank = 0;
};
// Totals of the Team view's rows (before grouping): per race and club the
// summed points of its counted teams and the summed ranks of its age and
// gender categories; the day's rows only when more than one race counts.
QList<TotalRow> TeamTotals(const QList<TeamRow> &teamViewRows, int totalTeams);

// The raw comparison of the points grids' sort: beyond-total rows last in
// either direction; numbers by value, other texts ignoring case.
int RawCompare(const QString &a, bool aBeyond, const QString &b, bool bBeyond, bool ascending);

} // namespace PointsTeams
