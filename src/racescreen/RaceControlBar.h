#pragma once

#include <QWidget>

#include <array>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class TClickImage;

// The row below the title band: the three soft buttons and the start-next
// button, the race clocks of CURRENT and NEXT with their shaded backgrounds,
// the "Reading Unit Times and Synchronizing..." notice, the readers' antenna
// warnings, the ID entry and the hidden user-assistance switch.
class RaceControlBar : public QWidget
{
    Q_OBJECT
  public:
    // The soft buttons are made by the race engine; the bar places them.
    RaceControlBar(TClickImage *softButton1, TClickImage *softButton2, TClickImage *softButton3,
                   TClickImage *startNextRace, QWidget *parent = nullptr);

    TClickImage *SoftButton1;
    TClickImage *SoftButton2;
    TClickImage *SoftButton3;
    TClickImage *ButtonStartNextRace;

    QFrame *Race1TimerFrame = nullptr;
    QFrame *Race1TimerBG = nullptr;
    QLabel *LabelRace1Timer = nullptr;
    QFrame *Race2TimerFrame = nullptr;
    QFrame *Race2TimerBG = nullptr;
    QLabel *LabelRace2Timer = nullptr;

    QLabel *LabelReadingTimes = nullptr;
    QLabel *LabelCheckAntenna = nullptr;
    QLabel *LabelCheckAntenna2 = nullptr;
    QLabel *LabelCheckAntenna3 = nullptr;
    QLabel *LabelStartFinishType = nullptr;
    // Shown once a race with times is finished: a blanket time for all of them.
    QFrame *PanelBlanketTime = nullptr;
    QLabel *LabelBlanketTime = nullptr;
    QLabel *LabelID = nullptr;
    QLineEdit *EditID = nullptr;
    QLabel *LabelRFIDIn = nullptr;
    QLineEdit *EditRFIDIn = nullptr;
    QLabel *LabelComputerName = nullptr;
    QLabel *LEDCurrentStartLine = nullptr;
    QLabel *LEDNextStartLine = nullptr;
    QLineEdit *EditComputerDescription = nullptr;
    QLabel *LabelComputerInfo = nullptr;
    QLabel *LabelVersion = nullptr;
    QCheckBox *CheckBoxTraining = nullptr;
    QLabel *LabelTraining = nullptr;

    // Clock of slot 0 (CURRENT) or 1 (NEXT).
    QLabel *ClockLabel(int slot) const { return slot == 0 ? LabelRace1Timer : LabelRace2Timer; }
    QFrame *ClockBackground(int slot) const { return slot == 0 ? Race1TimerBG : Race2TimerBG; }
    QFrame *ClockFrame(int slot) const { return slot == 0 ? Race1TimerFrame : Race2TimerFrame; }
    // Paints a clock and its background in one colour.
    void SetClockColour(int slot, const QColor &colour);
};
