#pragma once

// The hub of the setup screen: one list whose first six entries choose the
// race type and whose others open the program's further screens.

#include <QWidget>

class QComboBox;

class TSetupHubPanel : public QWidget
{
    Q_OBJECT

  public:
    explicit TSetupHubPanel(QWidget *owner = nullptr);

    QComboBox *ComboBoxEvents = nullptr;

    int SelectedEntry() const;
    // Selects an entry without running the change handler.
    void SelectEntry(int index);

  signals:
    // The user picked an entry.
    void EntryChosen();
};
