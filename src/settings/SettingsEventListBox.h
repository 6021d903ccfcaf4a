#pragma once

// The Event List tab: which catalogue events the gated (Sprint) and the
// non-gated (Pack) races offer. Every tick is written to the catalogue at once.

#include "core/Hv_event_list.h"

#include <QGroupBox>
#include <QList>
#include <QString>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TTRegForm;

// One listed event and the category it is shown under.
struct s_event_list_row
{
    int index = 0; // catalogue index
    QString name;
    bool sprint = false;
    bool pack = false;
    QString category;
    QString order; // view order, or the catalogue index as text
};

struct s_event_list_group
{
    QString category;
    QList<s_event_list_row> rows;
};

class SettingsEventListBox : public QGroupBox
{
    Q_OBJECT
  public:
    explicit SettingsEventListBox(QWidget *owner = nullptr);

    // The events of catalogue indexes 1 .. "New Event Count" - 1 that this
    // centre offers, grouped by sub-category ("All" when no event has one;
    // then events without one are left out), the groups in text order and
    // the events of a group by the text of their order column.
    static QList<s_event_list_group> EventListGroups(const TTRegForm &store);
    // Sets the bit when it is clear and clears it when set; the other bits and
    // texts stay. The new type byte.
    static quint8 ToggleEventBit(TTRegForm &store, int index, quint8 mask);
    // Clears one bit on every catalogue entry, listed or not.
    static void ClearEventBit(TTRegForm &store, quint8 mask);
    // The close rule: the defaults come back for each race kind in which
    // nothing is ticked; field events always.
    static void RestoreUntickedDefaults(TTRegForm &store, bool anySprint, bool anyPack);

    QTreeWidget *EventListGrid = nullptr;
    QPushButton *ButtonSetDefault = nullptr;
    QPushButton *ButtonClearGated = nullptr;
    QPushButton *ButtonClearNonGated = nullptr;
    QPushButton *ButtonClearField = nullptr;   // hidden, does nothing
    QPushButton *ButtonShowAdvanced = nullptr; // hidden from construction on

    void FillEventListGrid();
    // Whether any event row shows a ticked Sprint (or Pack) box, collapsed
    // groups included.
    bool AnyTicked(int column) const;
    // The event row of a catalogue index, or null.
    QTreeWidgetItem *RowOfEvent(int index) const;
    // A press on the grid: only the left button on a Sprint or Pack cell of
    // an event row toggles that event's bit.
    void EventListGridMouseDown(Qt::MouseButton button, const QPoint &viewportPos);
    // A box ticked from the keyboard (space on the cell).
    void EventListGridItemChanged(QTreeWidgetItem *item, int column);
    void ButtonSetDefaultClick();
    void ButtonClearGatedClick();
    void ButtonClearNonGatedClick();

    static constexpr int SprintColumn = 2;
    static constexpr int PackColumn = 3;

  signals:
    // The event selection changed (the recording-sheet selection follows it).
    void SelectionChanged();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void clearBit(quint8 mask);
};
