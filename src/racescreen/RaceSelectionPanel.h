#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// What the CURRENT and NEXT races are, in one of three modes: the Meet
// Manager start list, the web race list, or the event list with its heat
// type, division, age and gender boxes; the event name, the comments and the
// record hint. The race screen's handlers act on these controls.
class RaceSelectionPanel : public QWidget
{
    Q_OBJECT
  public:
    explicit RaceSelectionPanel(QWidget *parent = nullptr);

    // Event-list mode.
    QFrame *PanelEventList = nullptr;
    QComboBox *ComboBoxEvent = nullptr;
    QFrame *PanelEventSetup = nullptr;
    QToolButton *ButtonEventSetup = nullptr;
    QLabel *LabelEventSetup = nullptr;
    QFrame *PanelRaceType = nullptr;
    QComboBox *RaceTypeList = nullptr;
    QComboBox *ComboBoxDivision = nullptr;
    QFrame *PanelAgeGender = nullptr;
    QComboBox *ComboBoxAge = nullptr;
    QComboBox *ComboBoxGender = nullptr;
    // The NEXT race's boxes show only with simultaneous races.
    QComboBox *ComboBoxEvent2 = nullptr;
    QComboBox *RaceTypeList2 = nullptr;
    QComboBox *ComboBoxDivision2 = nullptr;
    QComboBox *ComboBoxAge2 = nullptr;
    QComboBox *ComboBoxGender2 = nullptr;

    // Meet Manager mode.
    QComboBox *ComboBoxMeetManager = nullptr;
    QPushButton *ButtonOpenMeetManagerFile = nullptr;
    QLabel *LabelMeetManagerFile = nullptr;
    QPushButton *ButtonMembers = nullptr;

    // Web race-list mode.
    QFrame *PanelRaceList = nullptr;
    QComboBox *ComboBoxRaceLaneEvent = nullptr;
    QComboBox *ComboBoxType = nullptr;
    QComboBox *ComboBoxAges = nullptr;
    QComboBox *ComboBoxGenders = nullptr;
    QComboBox *ComboBoxRace = nullptr;
    QComboBox *ComboBoxRaceList = nullptr;
    QPushButton *ButtonRaceList = nullptr;
    QPushButton *ButtonManage = nullptr;
    QLabel *LabelManageReminder = nullptr;
    QLabel *LabelSyncReminder = nullptr;

    // Every mode.
    QLabel *LabelEventName = nullptr;
    QLineEdit *EditEventName = nullptr;
    QLineEdit *EditComments = nullptr;
    // "Download HC": shown while an event is chosen (not in a single pack
    // event).
    QToolButton *ButtonUpdateHC = nullptr;
    QLabel *LabelUpdateHC = nullptr;
    void ShowUpdateHC(bool shown);
    QPushButton *ButtonRecalculatePlaces = nullptr;
    QLabel *LabelRecalculatePlaces = nullptr;
    QCheckBox *CheckBoxRecalculate = nullptr;
    QLabel *LabelCRInfo = nullptr;

    static constexpr int EventNameMaxLength = 20;
    // The event name's character rule: letters a to z and A to Z, digits,
    // Escape, Tab, Backspace and every character code from 95 on.
    static bool IsEventNameCharacter(QChar c);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  signals:
    // A character typed into the event name; `accept` false swallows it.
    void EventNameKey(QChar key, bool &accept);
};
