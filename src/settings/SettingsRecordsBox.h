#pragma once

// The Records tab: the centre records of the record store, one row per
// record, the event and gender cells merged over their rows.

#include <QGroupBox>

class THVStringGrid;

class SettingsRecordsBox : public QGroupBox
{
    Q_OBJECT
  public:
    explicit SettingsRecordsBox(QWidget *owner = nullptr);

    QGroupBox *BoxCentreRecordsGrid = nullptr;
    THVStringGrid *CentreRecordsTitleGrid = nullptr;
    THVStringGrid *CentreRecordsGrid = nullptr;

    // Rebuilds the grids from the record store; true when any record is listed.
    bool Refresh(int eventCount);
    // Columns 0, 1 and 4 centred vertically, column 2 horizontally.
    static Qt::Alignment CentreRecordsGridGetAlignment(int col);
};
