#pragma once

// The models behind the saved-race grids. They keep references to the saved
// race and its time records, never texts, so a change shows at the next
// repaint.

#include "savedevents/SavedRaceEntries.h"

#include <QAbstractTableModel>

// The shown race's time records, one row each.
class SavedRaceGridModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Column { ColPlace, ColId, ColAthlete, ColAge, ColGender, ColLap, ColTime, ColStatus, ColSource, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;

    void SetRecords(const TriggerList &records);
    TriggerRef Record(int row) const;
    // Every row's texts changed.
    void Refresh();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    TriggerList m_records;
};

// The missing-entries view: timed records of the day without ID or name.
class SavedMissingModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(const QList<s_missing_entry> &rows);
    const QList<s_missing_entry> &Rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    QList<s_missing_entry> m_rows;
};
