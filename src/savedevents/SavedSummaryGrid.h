#pragma once

// The day's summary grid of the saved-events screen: every complete result
// of the day's races (athlete, age group, gender and event all known) in one
// grid, grouped into collapsible groups by event, age group and gender, by
// age group, gender and event, or by race, each group captioned with its
// value and counts ("12 - 2 Races, 5 Participants"). The rows keep the
// race and the time record they show, so the export and the print read the
// grid as the user sees it.

#include "core/THVStringGrid.h"
#include "race/RaceData.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QHash>
#include <QList>

class QPushButton;

// One line of the summary print: a group title, or an athlete with a time.
struct s_summary_print_row
{
    bool title = false;
    QString text;    // the title
    QString athlete; // or the athlete and the time
    QString time;
};

class TSavedSummaryGrid : public THVStringGrid
{
    Q_OBJECT
  public:
    // The groupings, as the race list's entries 1 to 3 name them.
    enum Grouping { EventGrouping = 1, AgeGenderGrouping = 2, RaceIdGrouping = 3 };

    // Columns as filled, before the grouping removes any.
    static constexpr int ColumnCount = 20;
    static constexpr int ColRace = 6;
    static constexpr int ColTime = 7;
    static constexpr int ColId = 8;
    static constexpr int ColName = 9;
    static constexpr int ColClub = 10;
    static constexpr int ColPlace = 11;
    static constexpr int ColAgPlace = 12;
    static constexpr int ColResult = 13;
    static constexpr int ColEvent = 17;
    static constexpr int ColAge = 18;
    static constexpr int ColGender = 19;
    // The athlete's name after the grouping, in every grouping.
    static constexpr int NameColumn = 8;

    explicit TSavedSummaryGrid(QWidget *owner = nullptr);

    // The text of the group count: " - 2 Races, 5 Participants"; a single
    // race or participant takes no "s".
    static QString CountText(int races, int participants);
    // A caption cut before its first " - ": the group's value.
    static QString GroupTitle(const QString &caption);
    // The column of a group row's caption, by its level (1 to 3).
    static int CaptionColumn(int level);

    // Builds the summary of `races` for one grouping; false when no result
    // entered (the grid is then empty). The grid's visibility is the
    // caller's.
    bool BuildSummaryGrid(const QList<RaceInfoRef> &races, int grouping);
    int Grouping() const { return m_grouping; }
    // Data rows: the race column (drawn as a link) and the column of the
    // time record, after grouping.
    int SummaryRaceColumn = ColRace;
    int SummaryResultColumn = ColResult;
    int SummaryRecordColumn = ColResult;

    // The race and the time record a data row shows (none on a group row).
    RaceInfoRef RaceAt(int row) const;
    TriggerRef RecordAt(int row) const;
    // The group caption of a group row (its level's caption column).
    QString CaptionAt(int row) const;

    // The summary as printed: a title above the first result of each run of
    // groups, then one line per result.
    QList<s_summary_print_row> PrintRows() const;

    void ButtonExpandAllClick() { ExpandAll(); }
    void ButtonCollapseAllClick() { ContractAll(); }
    // One expansion opens one level: groups of level 3 inside stay closed.
    void RaceGridSummaryExpandNode(int row);
    void RaceGridSummaryGetCellColor(int row, int col, QFont &font, QColor &colour) const;
    Qt::Alignment RaceGridSummaryGetAlignment(int row, int col) const;

    QPushButton *ButtonCollapseAll = nullptr;
    QPushButton *ButtonExpandAll = nullptr;

  signals:
    // The race link of a data row was clicked.
    void RaceClicked(const RaceInfoRef &race);

  protected:
    void mouseMoveEvent(QMouseEvent *event) override;

  private:
    void clearSummary();
    // The look of every cell of one row (the title row).
    void applyLook(int row);
    void placeButtons();
    int m_grouping = 0;
    // The rows' objects live as long as the summary shows them; by the
    // pointer the rows carry.
    QHash<const void *, RaceInfoRef> m_races;
    QHash<const void *, TriggerRef> m_records;
};
