#pragma once

// The race grid's rows: which time records each row holds. Gated race types
// have one row per lane (column 1 the lane record, columns 2 to 4 the lane's
// first three times); the others one row per time record in column 1. Views
// show it; the race engine places and removes records.

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

#include <array>
#include <deque>

#include "race/RaceData.h"

class RaceGridModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    static constexpr int ColumnCount = 31;
    enum Column {
        ColRecord = 1,
        ColFirstTime = 2,
        ColLastTime = 4,
        ColAthlete = 3,
        ColLapTime = 13,
        ColWaveTime = 14,
        ColRaceTime = 15,
        ColPlaceCategory = 16,
        ColPlaceActual = 17,
        ColPlaceGender = 18,
        ColPlaceOverall = 19,
        ColPlaceOutright = 20,
        ColStatus = 21,
        ColPBMark = 22,
        ColRecordMark = 23,
    };
    // The record a cell holds (a TriggerRef), for views and tests.
    static constexpr int RecordRole = Qt::UserRole + 0x5200;

    explicit RaceGridModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Gated: one row per lane record; otherwise a single empty row.
    void reset(bool gated, const TriggerList &laneRecords);
    // Between these the rows change without a signal per row; the views
    // take the result as one reset (a rebuilt race grid of thousands of rows).
    void beginFill();
    void endFill();
    bool isGated() const { return m_gated; }
    bool isFilling() const { return m_filling; }

    TriggerRef object(int row, int column) const;
    void setObject(int row, int column, const TriggerRef &record);
    // The record a row shows: the first time of a lane, else its lane record.
    TriggerRef shownRecord(int row) const;
    // First row holding `record` in a column of [first, last]; -1 when none.
    // A record held by one cell only is searched from the last row up (the
    // records looked for are mostly the newest).
    int findRow(const s_RFID_trigger_data *record, int first = ColRecord, int last = ColRecord) const;
    int appendRow();
    void removeDataRow(int row);
    bool isRowEmpty(int row) const;
    void setRowHidden(int row, bool hidden);
    bool isRowHidden(int row) const;
    void refreshRow(int row);
    void refreshAll();

  private:
    struct Row
    {
        std::array<TriggerRef, 5> objects; // columns 0..4
        bool hidden = false;
    };
    void countCell(const TriggerRef &record, int delta);
    void countCells(const Row &row, int delta);
    bool m_gated = false;
    bool m_filling = false;
    // In blocks: a race's rows only grow at the end, and a list moved whole
    // to new memory at each doubling held the screen's thread for a
    // millisecond at the row that crossed it.
    std::deque<Row> m_rows;
    // How many cells hold each record.
    QHash<const s_RFID_trigger_data *, int> m_cells;
};
