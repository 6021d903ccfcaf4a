#pragma once

// The models behind the saved-race grids. They keep references to the saved
// race and its time records, never texts, so a change shows at the next
// repaint.

#include "savedevents/SavedRaceEntries.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QSortFilterProxyModel>

#include <array>

class RaceGridModel;

// The shown race's grid: the rows and their records are kept by a
// RaceGridModel (one row per lane with up to three times, or one row per
// record); this proxy makes every text when asked, hides the rows the
// source filter leaves out (the shown rows keep alternating bands) and
// sorts.
class SavedRaceGridProxy : public QSortFilterProxyModel
{
    Q_OBJECT
  public:
    static constexpr int ColumnCount = 30;
    // Row bands: odd rows (the first data row is row 1) and even rows.
    static const QColor PrimaryBand;
    static const QColor SecondaryBand;

    explicit SavedRaceGridProxy(QObject *parent = nullptr);

    RaceGridModel *Rows() const { return m_rows; }
    // Empties the grid for a race of this type: with `laneCount` lane rows
    // for the lane layout, else none.
    void Reset(int raceType, int laneCount, bool lapAndWave);
    int RaceType() const { return m_raceType; }
    bool IsLaneLayout() const { return m_laneLayout; }

    // The record a source row shows: a lane's first time, else column 1.
    TriggerRef ShownRecord(int sourceRow) const;
    QString DisplayText(int col, int sourceRow) const;
    static QString HeaderText(int raceType, int col);
    // The "Extras" pictures of a cell: image columns and place icons.
    QList<int> Pictures(int col, int sourceRow) const;

    // Source filter: entry i (1 Finish, 2 CP1 ...) ticked.
    std::array<bool, 12> Ticked{};
    // The athlete cell of this source row shows the ID while edited.
    int EditRow = -1;
    bool EditorOpen = false;
    // Columns whose cells the screen may open an editor on.
    QList<int> EditableColumns;
    // Applies the filter and, but for Pack and RFID races and while a cell is
    // edited, sorts by the age column.
    void ApplyFilter();
    // The sort's order of two cell texts: blanks last, case ignored.
    static bool TextLess(const QString &a, const QString &b);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

  private:
    RaceGridModel *m_rows = nullptr;
    int m_raceType = 0;
    bool m_laneLayout = false;
    bool m_lapAndWave = false;
};

// The missing-entries view: timed records of the day without ID or name.
// The Athlete column takes a member; a change is handed on as
// AthleteEntered, and the screen decides whether it is stored.
class SavedMissingModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    static constexpr int AthleteColumn = 6;
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(const QList<s_missing_entry> &rows);
    const QList<s_missing_entry> &Rows() const { return m_rows; }
    const s_missing_entry *Row(int row) const { return row >= 0 && row < m_rows.size() ? &m_rows[row] : nullptr; }
    // Header clicks sort by the race id or the time; a second click on the
    // same column puts the rows back in day order.
    void SortByColumn(int col);
    int SortColumn() const { return m_sortColumn; }
    void RefreshRow(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

  signals:
    void AthleteEntered(int row, const QString &text);

  private:
    QString displayText(int col, int row) const;
    QList<s_missing_entry> m_rows;
    QList<s_missing_entry> m_dayOrder;
    int m_sortColumn = -1;
};
