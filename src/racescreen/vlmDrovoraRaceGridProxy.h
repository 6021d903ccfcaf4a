#pragma once

// What the race grid shows of the engine's rows: the texts of the 31
// columns (computed when asked, never stored), captions per race type,
// pictures, colours and alignment, the source filter (rows the filter hides
// are left out, so the row bands of the shown rows never break) and the sort
// order (blanks last, case ignored, a third click back to arrival order).

#include <QColor>
#include <QSortFilterProxyModel>

#include "race/RaceData.h"

class TvlmDrovoraForm;
class RaceGridModel;

namespace RaceGridCol {
enum : int {
    Index = 0,
    Row = 1,
    Lane = 2,
    Athlete = 3,
    Age = 4,
    Gender = 5,
    Club = 6,
    Event = 7,
    Location = 8,
    Course = 9,
    Category = 10,
    Wave = 11,
    Lap = 12,
    LapTime = 13,
    WaveTime = 14,
    RaceTime = 15,
    PlaceActual = 16,
    PlaceGender = 17,
    PlaceCategory = 18,
    PlaceOverall = 19,
    PlaceOutright = 20,
    Status = 21,
    PB = 22,
    Record = 23,
    Source = 24,
    Type = 25,
    RFIDUp = 26,
    Uploaded = 27,
    Sent = 28,
    Accuracy = 29,
    EditColumns = 30,
    Count = 31,
};
}

// Pictures of `Extras` a cell shows (QList<int>), drawn by the grid's delegate.
constexpr int RaceGridPicturesRole = Qt::UserRole + 0x5301;

// The name of a trigger type in the "Type" column.
QString TriggerTypeName(quint32 type, qint32 lane);
// The accuracy text of a trip time.
QString AccuracyText(quint16 tripTime, bool gps);

class TvlmRaceGridProxy : public QSortFilterProxyModel
{
    Q_OBJECT
  public:
    static const QColor BandColour;  // secondary row band
    static const QColor HoverColour; // the row under the mouse
    static const QColor MaleColour;  // gender cells
    static const QColor FemaleColour;
    static const QColor InactiveColour; // lanes not in the race

    explicit TvlmRaceGridProxy(TvlmDrovoraForm *form, QObject *parent = nullptr);

    RaceGridModel *Rows() const;

    // The text of a cell of a source row (the grid's header row is not a row here).
    QString DisplayText(int col, int sourceRow) const;
    QString HeaderText(int col) const;
    // The record a source row shows: the lane's first time, else column 1.
    TriggerRef ShownRecord(int sourceRow) const;
    // The lane of a source row as the lane column reads, -1 when none.
    int RowLane(int sourceRow) const;
    // A lane that takes part in the race (range of the race type, start lane, enable box).
    bool IsLaneActive(int lane) const;

    // The athlete cell of this source row shows the record's ID while edited.
    void SetEditRow(int sourceRow);
    int EditRow() const { return FEditRow; }
    void SetHoverRow(int sourceRow);

    // Re-reads the hidden marks of the rows.
    void ApplyFilter() { invalidateFilter(); }
    // Whether a row stands where sorting the grid again would put it, between
    // its neighbours (ties in arrival order); always in arrival order.
    bool IsInSortedPlace(int proxyRow) const;

    // What the grid's delegate draws in a cell of a source row, read in one
    // pass (the same as the cell's display, background and picture roles).
    struct CellLook
    {
        QString text;
        QColor background; // invalid: the row's own band
        QList<int> pictures;
    };
    CellLook Look(int col, int sourceRow) const;
    static Qt::Alignment CellAlignment(int col);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

  private:
    QVariant Background(int col, int sourceRow) const;
    QList<int> Pictures(int col, int sourceRow) const;
    QList<int> PicturesOfText(int col, const QString &text) const;

    TvlmDrovoraForm *Form;
    int FEditRow = -1;
    int FHoverRow = -1;
};
