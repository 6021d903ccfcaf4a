#pragma once

// The consolidated view of a saved race: one row per member, twelve member
// and place columns, then per lap a time column for each checkpoint and the
// finish, each followed by a split column (the time between its two
// neighbouring passings). Texts and colours are made when asked.

#include "members/vlmMemberData.h"
#include "race/RaceData.h"
#include "race/RaceEngineRecords.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>
#include <QVector>

class SavedConsolidatedModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    static constexpr int FixedColumns = 12;
    static constexpr int ExpandedWidth = 110;
    static constexpr int CollapsedWidth = 17;
    // Header data: the caption of a time or split column's button ("-"
    // expanded, "+" collapsed); none for the fixed columns.
    static constexpr int HeaderButtonRole = Qt::UserRole + 1;

    explicit SavedConsolidatedModel(QObject *parent = nullptr);

    static bool IsSplitColumn(int col) { return col >= FixedColumns && (col - FixedColumns) % 2 == 1; }
    // Source (0 the finish) and lap of a time or split column.
    static void GetColumnSourceAndLap(int col, int highestSource, quint32 &source, quint32 &lap);
    // The grid's comparison of two cell texts: numbers by value and before
    // texts (ascending), texts without regard to case.
    static int CompareTexts(const QString &a, const QString &b, bool ascending);

    // Rows from the member groups; captions typed by the user and collapsed
    // columns stay. Then the final places and the default sort.
    void Build(const QList<s_member_group> &groups, int highestSource, bool useFirstFinish);
    // Final places of the chosen column: the last one, or with
    // `useFirstFinish` the "Local Lap 1" column.
    void CalculateFinalPlaces(bool useFirstFinish);
    // Course, category, gender, category place; or the user's column.
    void SortRows(int col, Qt::SortOrder order);
    int SortColumn() const { return m_sortColumn; }

    QString DisplayText(int col, int row) const;
    TriggerRef Record(int row, int col) const;
    s_member_data_ptr Member(int row) const;
    QString Caption(int col) const { return m_captions.value(col); }
    void SetCaption(int col, const QString &caption);
    bool IsCollapsed(int col) const { return col < m_collapsed.size() && m_collapsed[col]; }
    void ToggleCollapsed(int col);
    int HighestSource() const { return m_highestSource; }
    // The column the final places are read from (-1: none).
    int ChosenColumn() const { return m_chosen; }
    // The cell's background: bands, tinted place columns and last passings.
    QColor CellColour(int col, int row) const;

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
        QVector<TriggerRef> cells; // by column from 0; splits owned here
        QString places[3];         // texts of columns 0 to 2
    };
    QList<Row> m_rows;
    int m_columns = FixedColumns;
    int m_highestSource = 0;
    int m_chosen = -1;
    bool m_useFirstFinish = false;
    QStringList m_captions;
    QVector<bool> m_collapsed;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
