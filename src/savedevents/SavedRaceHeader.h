#pragma once

// The header boxes of a shown race: event, heat kind with division, age and
// gender, the event name and comments, the file the race came from and its
// start type. The settings "Show Age Gender", "Show Race Type" and
// "Show Division" decide which boxes show.

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;

class TSavedRaceHeader : public QWidget
{
    Q_OBJECT
  public:
    explicit TSavedRaceHeader(QWidget *owner);

    // Shows the panels and boxes the settings ask for.
    void ApplyLayout(bool showAgeGender, bool showRaceType, bool showDivision);
    // Chooses the item with the text, else item 0.
    static void ChooseText(QComboBox *box, const QString &text);

    QWidget *PanelEventList = nullptr;
    QComboBox *ComboBoxEvent = nullptr;
    QWidget *PanelRaceType = nullptr;
    QComboBox *RaceTypeList = nullptr;
    QComboBox *ComboBoxDivision = nullptr;
    QWidget *PanelAgeGender = nullptr;
    QComboBox *ComboBoxAge = nullptr;
    QComboBox *ComboBoxGender = nullptr;
    QLabel *LabelEventName = nullptr;
    QLineEdit *EditEventName = nullptr;
    QLabel *LabelComments = nullptr;
    QLineEdit *EditComments = nullptr;
    QLabel *LabelFileNameTitle = nullptr;
    QLabel *LabelFileName = nullptr;
    QLabel *LabelStartFinishType = nullptr;
};
