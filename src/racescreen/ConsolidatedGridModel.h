#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVector>

#include "race/RaceData.h"

struct s_member_group;

// The rows of the consolidated lap grid: one per member group, twelve fixed
// columns, then per lap a passing column for each checkpoint and the finish,
// each followed by a split column (the time between its two neighbouring
// passings). Split records are made afresh at every build and never stored
// with the passings. The display texts of the place columns also set each
// member's race status.
class ConsolidatedGridModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    static constexpr int FixedColumns = 12;

    explicit ConsolidatedGridModel(QObject *parent = nullptr);

    // Column of a source's passing in a lap; -1 when it has no column (lap 0,
    // or a checkpoint beyond those in use).
    static int LapColumn(quint32 source, quint32 lap, int sourceCount);
    static void LapColumnSource(int column, int sourceCount, quint32 &source, quint32 &lap);
    static bool IsSplitColumn(int column) { return column >= FixedColumns && (column - FixedColumns) % 2 == 1; }

    // Rows from the groups; header captions typed by the user and the
    // collapse marks stay.
    void Build(const QList<s_member_group> &groups, int sourceCount);
    // Final course and category places by lap time in the last column.
    void CountFinalPlaces();
    // Sorts by a column's texts; -1 puts the rows back in group order.
    void SortRows(int column, Qt::SortOrder order);
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortOrder() const { return FSortOrder; }

    QString DisplayText(int column, int row) const;
    TriggerRef Record(int row, int column) const;
    s_member_data_ptr Member(int row) const;
    const TriggerList &GroupTimes(int row) const;
    QString Caption(int column) const { return FCaptions.value(column); }
    // A caption typed by the user; fixed columns keep theirs.
    void SetCaption(int column, const QString &caption);
    bool IsCollapsed(int column) const { return column < FCollapsed.size() && FCollapsed[column]; }
    void SetCollapsed(int column, bool collapsed);
    int SourceCountUsed() const { return FSourceCount; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

  private:
    struct Row
    {
        s_member_data_ptr member;
        TriggerList times;
        QVector<TriggerRef> cells; // by column; 0 to 2 hold the last column's record
        int order = 0;             // position in the group list
    };
    QList<Row> FRows;
    int FColumns = FixedColumns;
    int FSourceCount = 1;
    QStringList FCaptions;
    QVector<bool> FCollapsed;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};
