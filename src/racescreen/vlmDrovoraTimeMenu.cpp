// The race screen's ways into its dialogs: the time menu (a class of its
// own), member statuses, in/out lists, typed trigger, blanket and race clock
// times.

#include "racescreen/vlmDrovora.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "race/RFIDReaderLinks.h"
#include "race/RaceGridModel.h"
#include "racescreen/ConsolidatedGridModel.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceLowerPanel.h"
#include "racescreen/RaceSourceStrip.h"
#include "racescreen/vlmAddTime.h"
#include "racescreen/vlmDrovoraConsolidatedGrid.h"
#include "racescreen/vlmDrovoraMemberInOut.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "racescreen/vlmMemberStatus.h"
#include "racescreen/vlmMoveTime.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>

#include <algorithm>
#include <QMouseEvent>

#include <QScrollBar>
#include <functional>

namespace {

// Left clicks on plain labels.
class LabelClicks : public QObject
{
  public:
    // One filter serves many labels: the callback receives the label that was pressed and tells
    // them apart. The parent owns the filter, so it lasts as long as the form.
    LabelClicks(QObject *parent, std::function<void(QObject *)> onClick) : QObject(parent), FOnClick(std::move(onClick))
    {
    }

  protected:
    // Returning true swallows the left press, so the label itself never handles it; other events
    // go on to the base class. The type is tested before the cast, because only a mouse event may
    // be read as QMouseEvent.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            FOnClick(watched);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void(QObject *)> FOnClick;
};

// Right clicks (and the menu key) on a label.
class LabelMenus : public QObject
{
  public:
    // The callback gets a position in screen coordinates, which is what QMenu::popup expects.
    LabelMenus(QObject *parent, std::function<void(const QPoint &)> onMenu)
        : QObject(parent), FOnMenu(std::move(onMenu))
    {
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ContextMenu) {
            FOnMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void(const QPoint &)> FOnMenu;
};

} // namespace

// Runs once, after the grids, the control bar and the lower panel exist, since their pointers are
// used unchecked. A second run would connect the time menu signal twice.
void TvlmDrovoraForm::ConnectDialogHandlers()
{
    connect(Grids->RaceGridView(), &TvlmRaceGridView::TimeMenuRequested, this, [this](const QPoint &globalPos) {
        // The signal carries only the position. The record, source, lap and title come from the
        // grid's Menu fields, so these must be set before it is emitted.
        const TvlmRaceGridView *grid = Grids->RaceGridView();
        TimeMenu->RaceGridTimeMenu(grid->MenuRecord, grid->MenuSource, grid->MenuLap, grid->MenuTitle, globalPos);
    });
    auto *clicks = new LabelClicks(this, [this](QObject *label) {
        if (label == ControlBar->LabelRace1Timer) {
            LabelRace1TimerClick();
            return;
        }
        if (label == ControlBar->PanelBlanketTime || label == ControlBar->LabelBlanketTime) {
            BlanketTimeClick();
            return;
        }
        // indexOf compares pointers and gives -1 for a label outside the list, so the search falls
        // through from the in labels to the out labels. The index found is the place.
        const int in = int(LowerPanel->CheckpointInLabels.indexOf(static_cast<QLabel *>(label)));
        if (in >= 0) {
            LabelCPClick(in, true);
            return;
        }
        const int out = int(LowerPanel->CheckpointOutLabels.indexOf(static_cast<QLabel *>(label)));
        if (out >= 0)
            LabelCPClick(out, false);
    });
    ControlBar->LabelRace1Timer->installEventFilter(clicks);
    // The CURRENT race clock's right-click menus: its own while the race
    // runs, the restart menu while it does not.
    auto *clockMenu = new QMenu(this);
    clockMenu->setObjectName(QStringLiteral("PopupMenuRaceClock"));
    // This one action belongs to clockMenu and is also added to restartMenu, so showing or hiding
    // it once per click covers both menus.
    QAction *clockText = clockMenu->addAction(QStringLiteral("Show text on external clock"), DisplayClocks,
                                              &RaceDisplayClocks::MenuShowTextOnExternalClockClick);
    clockText->setObjectName(QStringLiteral("MenuShowTextOnExternalClock"));
    auto *restartMenu = new QMenu(this);
    restartMenu->setObjectName(QStringLiteral("PopupMenuRaceRestart"));
    restartMenu->addAction(QStringLiteral("Restart last race"), Saving, &RaceSaving::MenuRestartRaceClick)
        ->setObjectName(QStringLiteral("MenuRestartRace"));
    // The display clock's text is for the crowd, race or no race.
    restartMenu->addAction(clockText);
    ControlBar->LabelRace1Timer->installEventFilter(
        new LabelMenus(this, [this, clockMenu, clockText, restartMenu](const QPoint &pos) {
            clockText->setVisible(ClockUnits[0] != nullptr);
            if (!Engine.RaceSlots[RACE_CURRENT].racing) {
                restartMenu->popup(pos);
                return;
            }
            // What the station network puts on the clock ("Sync to Finish
            // clock") belongs to a checkpoint computer's menu.
            QLabel *label = ControlBar->LabelRace1Timer;
            // The label's actions are taken out before each popup, or they would stay in the menu
            // after UseRFIDRaceScreenAsCheckpoint is switched off.
            for (QAction *a : label->actions())
                clockMenu->removeAction(a);
            if (TRegForm && TRegForm->UseRFIDRaceScreenAsCheckpoint)
                clockMenu->insertActions(clockText, label->actions());
            // With no external clock and no actions from the label nothing is visible, and no
            // empty menu is opened.
            const QList<QAction *> items = clockMenu->actions();
            if (std::any_of(items.cbegin(), items.cend(), [](const QAction *a) { return a->isVisible(); }))
                clockMenu->popup(pos);
        }));
    ControlBar->PanelBlanketTime->installEventFilter(clicks);
    ControlBar->LabelBlanketTime->installEventFilter(clicks);
    for (QLabel *label : LowerPanel->CheckpointInLabels + LowerPanel->CheckpointOutLabels)
        label->installEventFilter(clicks);
}

// Place 0 is the finish and place i + 1 is checkpoint i; `in` chooses between the in and the out
// list. A place outside the form's range is ignored.
void TvlmDrovoraForm::LabelCPClick(int place, bool in)
{
    if (!vlmMemberInOutForm || place < 0 || place >= TvlmMemberInOutForm::PlaceCount)
        return;
    // The highest checkpoint in use sets the column count, plus one for the finish. With
    // checkpoints 0 and 2 in use, i is 2 and places is 4: the unused checkpoint 1 keeps its
    // column, so later places do not shift. With none in use only the finish remains.
    int places = 1;
    for (int i = CHECKPOINT_COUNT - 1; i >= 0; --i)
        if (Engine.Checkpoints[size_t(i)].in_use) {
            places = i + 2;
            break;
        }
    // The source filter's captions: "Finish", then the checkpoints' names.
    for (int i = 0; i < TvlmMemberInOutForm::PlaceCount; ++i) {
        // This name is the fallback. A label in the source strip overrides it, and filter i + 1
        // belongs to place i.
        QString name = i == 0 ? QStringLiteral("Finish") : Engine.SourceNames.value(i);
        if (LowerPanel && LowerPanel->PanelSource && i + 1 < LowerPanel->PanelSource->SourceFilters.size())
            if (QLabel *label = LowerPanel->PanelSource->SourceFilters[i + 1].label)
                name = label->text();
        vlmMemberInOutForm->PlaceNames[size_t(i)] = name;
    }
    vlmMemberInOutForm->CPGrid->SetColCount(places);
    vlmMemberInOutForm->ShowCheckpoint(&Engine.TimeLists[0], place, in);
}

// A hidden window is left alone. passEnded calls this after the due marks are made, so the window
// shows them too.
void TvlmDrovoraForm::RefreshMemberStatusWindow()
{
    if (vlmMemberStatusForm && vlmMemberStatusForm->isVisible())
        vlmMemberStatusForm->RefreshStatuses();
}

void TvlmDrovoraForm::RefreshInOutWindow()
{
    if (vlmMemberInOutForm && vlmMemberInOutForm->isVisible())
        vlmMemberInOutForm->RefreshMembers();
}

// Zero means that no time was entered, so a trigger time of exactly zero cannot be added here.
void TvlmDrovoraForm::AddTriggerTimeClick()
{
    if (!vlmAddTimeForm)
        return;
    quint32 time = 0;
    vlmAddTimeForm->ShowAddTime(time, QStringLiteral("Add trigger time"));
    if (time != 0)
        AddManualTime(QByteArray(), time, TRIGGER_MANUAL, 0, true);
}

void TvlmDrovoraForm::BlanketTimeClick()
{
    if (!vlmAddTimeForm)
        return;
    quint32 amount = 0;
    bool add = true;
    vlmAddTimeForm->ShowBlanketTime(amount, QStringLiteral("Enter blanket race time"), add);
    if (amount == 0)
        return;
    ApplyBlanketTime(amount, add);
    // Only the grid on screen is brought up to date with the new blanket time.
    if (Consolidated->ConsolidatedShown)
        Consolidated->BuildConsolidatedGrid();
    else
        Grids->FilterRaceGridRows();
}

// While the race runs, the edit changes start_offset and leaves start_time alone; otherwise it
// changes start_time itself.
void TvlmDrovoraForm::LabelRace1TimerClick()
{
    if (!vlmAddTimeForm)
        return;
    s_race_data &race = Engine.RaceSlots[RACE_CURRENT];
    const bool running = race.racing;
    const qint32 value =
        running ? qint32(RaceClockElapsed(RaceClock(), race.start_time)) - race.start_offset : race.start_time;
    // A negative value is shown as 0. The dialog gets it split into parts: 3725000 ms gives 1
    // hour, 2 minutes and 5 seconds.
    const quint32 old = quint32(std::max(value, 0));
    quint32 time = old;
    vlmAddTimeForm->ShowEditClockTime(time, QStringLiteral("Select new race time"), int(old / 3600000 % 60),
                                      int(old / 60000 % 60), int(old / 1000 % 60), 0);
    // An unchanged time ends here, so closing the dialog without an edit recalculates nothing.
    if (time == old)
        return;
    if (running) {
        // This reverses the subtraction above: with 65000 ms elapsed and 60000 entered, the offset
        // becomes 5000, and the clock goes on from 60000.
        race.start_offset = qint32(RaceClockElapsed(RaceClock(), race.start_time)) - qint32(time);
        if (RFIDReaderLinks.SetStartTime)
            RFIDReaderLinks.SetStartTime(race.start_time);
    } else
        race.start_time = qint32(time);
    // Either branch moves the point that times are measured from, so this and the clock refresh
    // follow both.
    RecalculateTimes();
    ClearClockFlags();
    Lifecycle->RefreshRaceClocks();
}
