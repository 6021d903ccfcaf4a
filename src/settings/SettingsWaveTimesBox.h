#pragma once

// The Wave Times tab: the start time of each wave, one row per wave number.

#include <QGroupBox>

class QPushButton;
class THVStringGrid;

class SettingsWaveTimesBox : public QGroupBox
{
    Q_OBJECT
  public:
    explicit SettingsWaveTimesBox(QWidget *owner = nullptr);

    QGroupBox *BoxWaveTimesGrid = nullptr;
    THVStringGrid *WaveTimesTitleGrid = nullptr;
    THVStringGrid *WaveTimesGrid = nullptr;
    QPushButton *ButtonReset = nullptr;

    // Empties the list grid under its "Wave" and "Time" titles.
    void ClearGrids();
    // Row wave - 1 shows the wave number and its start time; the grid grows
    // to that row.
    void SetWaveRow(int wave, quint32 startMs);
    // Both grids shown, or hidden under "No Waves Loaded".
    void ShowGrids(bool any);

  signals:
    void WaveClicked(int row);
};
