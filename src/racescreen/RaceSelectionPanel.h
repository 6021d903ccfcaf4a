#pragma once

#include <QWidget>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

// PanelRaceList: what the CURRENT and NEXT races are: the event box, the
// heat type, division, age and gender boxes, the Meet Manager start-list
// box, the event name and the race id entry.
class RaceSelectionPanel : public QWidget
{
    Q_OBJECT
  public:
    explicit RaceSelectionPanel(QWidget *parent = nullptr);

    QFrame *PanelEventList = nullptr;
    QFrame *PanelRaceType = nullptr;
    QFrame *PanelAgeGender = nullptr;
    QComboBox *ComboBoxEvent = nullptr;
    QComboBox *RaceTypeList = nullptr;
    QComboBox *ComboBoxDivision = nullptr;
    QComboBox *ComboBoxAge = nullptr;
    QComboBox *ComboBoxGender = nullptr;
    QComboBox *ComboBoxMeetManager = nullptr;
    QComboBox *ComboBoxEvent2 = nullptr;
    QComboBox *RaceTypeList2 = nullptr;
    QComboBox *ComboBoxDivision2 = nullptr;
    QComboBox *ComboBoxAge2 = nullptr;
    QComboBox *ComboBoxGender2 = nullptr;
    QLabel *LabelEventName = nullptr;
    QLineEdit *EditEventName = nullptr;
    QLineEdit *EditRaceID = nullptr;
    QLabel *LabelMeetManagerFile = nullptr;
    // "Download HC": shown while an event is chosen (not in a single pack
    // event).
    QToolButton *ButtonUpdateHC = nullptr;
    QLabel *LabelUpdateHC = nullptr;
    void ShowUpdateHC(bool shown);

    // The event box holds the catalogue's events of the race type's list
    // after an empty first entry.
    void FillEventBox(bool gated);
};
