#pragma once

// What the start-line screen is about to start: the event, heat, division,
// age groups and genders chosen, and the wave list built from them (every
// member who takes part, grouped by start offset). Free of widgets so the
// rules can be tested directly; the screen draws the lists and the grid.

#include "members/vlmMemberData.h"
#include "web/vlmWebData.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// One item of a selection list.
struct s_start_line_choice
{
    QString text;
    bool selected = false;
};
using TStartLineChoices = QList<s_start_line_choice>;

// One wave: its label and its start offset after the race start.
struct s_wave_info
{
    QString wave_no;
    qint32 start_ms = 0;
};

// A wave and the member rows that start with it.
struct s_wave_group
{
    std::shared_ptr<s_wave_info> info;
    QList<s_event_result_guids> rows;
};

// Looks a member's result row of the selected event up in today's results:
// true when found; `row` set when the result row itself is known.
using TStartLineResultLookup =
    std::function<bool(const s_member_data &member, s_event_result_guids &row, bool &rowKnown)>;

class TStartLineSelection
{
  public:
    enum List { Genders, Ages, Events, Heats, Divisions, ListCount };

    // Refills the lists from the members (and, for the Web source, the
    // catalogue's gated and non-gated event names), keeping each item's
    // selection by its text.
    void Fill(const QList<s_member_data_ptr> &members, const QStringList &catalogueEvents, bool fileSource);
    // A click on item `index` of a list, with the rules of each list.
    void Click(List list, int index);
    // Deselects genders, ages, events and divisions; heats keep theirs.
    void ClearSelections();

    bool IsItemSelected(List list, const QString &text) const;
    QString GetSelectedEvent() const;
    QString GetSelectedHeat() const;
    QString GetSelectedDivision() const;
    // The heat, then "_" and the division when one is chosen.
    QString GetHeatKey() const;
    QString GetAgeText() const;
    QString GetGenderText() const;
    QString SelectionLabel() const;

    // The members that take part, grouped into numbered waves in start
    // order; the first group always starts at 0 (possibly without rows).
    QList<s_wave_group> BuildWaveList(const QList<s_member_data_ptr> &members, bool onlyOnline,
                                      const TStartLineResultLookup &lookup) const;
    static bool HasMembers(const QList<s_wave_group> &waves);

    TStartLineChoices Lists[ListCount];
    bool FileSource = false;
};

// Groups rows by their wave time (offset) and numbers the groups from 0 (or
// 1 when nobody starts at 0) in rising order of offset.
QList<s_wave_group> GroupWaveRows(const QList<s_event_result_guids> &rows);
