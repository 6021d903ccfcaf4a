#pragma once

// The top row of the saved-events screen: the day list with its "..." file
// picker, the race list and the previous and next buttons. The screen fills
// the lists and answers their changes.

#include <QWidget>

class QComboBox;
class QPushButton;
class QToolButton;

class TSavedRaceSelector : public QWidget
{
    Q_OBJECT
  public:
    explicit TSavedRaceSelector(QWidget *owner);

    // Race-list items keep their icon's number (tick, cross, lock) here.
    static constexpr int RaceIconRole = Qt::UserRole + 1;

    // Sets the caption and icon (tick, cross, lock) of one race-list entry.
    void SetRaceEntry(int index, const QString &text, int icon);
    void InsertRaceEntry(int index, const QString &text, int icon, const QVariant &data);
    // Shows the previous button from entry 1 on and the next one up to the
    // last but one entry.
    void UpdateStepButtons();

    QComboBox *ComboBoxDate = nullptr;
    QPushButton *ButtonSelectFile = nullptr;
    QComboBox *ComboBoxRace = nullptr;
    QToolButton *ButtonPrevRace = nullptr;
    QToolButton *ButtonNextRace = nullptr;
};
