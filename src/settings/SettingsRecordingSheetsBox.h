#pragma once

// The recording-sheet part of the advanced panel beside the Event List: a
// grid with one small event list per gender (rows) and age group (columns),
// the choice buttons, the sorting and the progress of a print run.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class THVStringGrid;

class SettingsRecordingSheetsBox : public QWidget
{
    Q_OBJECT
  public:
    explicit SettingsRecordingSheetsBox(QWidget *owner = nullptr);

    QGroupBox *BoxRecordingSheetGrid = nullptr;
    THVStringGrid *RecordingSheetGrid = nullptr;
    QCheckBox *CheckBoxMirrorRecordingSheet = nullptr;
    QPushButton *ButtonRecordingSheetsPrint = nullptr;
    QComboBox *ComboBoxRecordingSheetSorting = nullptr;
    QPushButton *ButtonRecordingSheetSelectAll = nullptr;
    QPushButton *ButtonRecordingSheetSelectNone = nullptr;
    QGroupBox *GroupBoxProgress = nullptr;
    QLabel *LabelProgress = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *ButtonCancel = nullptr;

  signals:
    // The panel came into view (its window shown, or the panel opened).
    void Shown();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
};
