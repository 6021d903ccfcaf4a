// The race screen's ways into its dialogs: the time menu (a class of its
// own), member statuses, in/out lists, typed trigger, blanket and race clock
// times.

#include "racescreen/RaceScreenDialogs.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/THVStringGrid.h"
#include "race/RFIDReaderLinks.h"
#include "race/RaceEngine.h"
#include "race/RaceGridModel.h"
#include "racescreen/ConsolidatedGridModel.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceDisplayClocks.h"
#include "racescreen/RaceLifecycle.h"
#include "racescreen/RaceLowerPanel.h"
#include "racescreen/RaceSaving.h"
#include "racescreen/RaceSourceStrip.h"
#include "racescreen/RaceTimeMenu.h"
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

#include <QMouseEvent>
#include <algorithm>

#include <QScrollBar>
#include <functional>

namespace {

// Left clicks on plain labels.
class LabelClicks : public QObject
{
  public:
    // One object is installed as the event filter of several labels; the callback gets the watched
    // object, so a single handler can tell them apart.
    LabelClicks(QObject *parent, std::function<void(QObject *)> onClick) : QObject(parent), FOnClick(std::move(onClick))
    {
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The press acts, not the release. Returning true ends the event here, so the label itself
        // does not see it; other buttons and events pass on untouched.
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
    LabelMenus(QObject *parent, std::function<void(const QPoint &)> onMenu)
        : QObject(parent), FOnMenu(std::move(onMenu))
    {
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends ContextMenu for the right button and for the menu key alike, so one check
        // covers both. The callback gets the global position because QMenu::popup() takes screen
        // coordinates.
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

// The screen is the QObject parent and deletes this object with itself. Engine and host are kept
// as references, so both must outlive it.
RaceScreenDialogs::RaceScreenDialogs(TRaceEngine &engine, RaceScreenDialogsHost &host, QWidget *screen)
    : QObject(screen), m_engine(engine), m_host(host), m_screen(screen)
{
}

// Call this once, after the race grid, the clock bar and the checkpoint row have been made: they
// are used here without a null check, and a second call would connect the grid and install the
// filters again.
void RaceScreenDialogs::ConnectDialogHandlers()
{
    // The signal brings only the position. Which record, source and lap were clicked is read from
    // the grid's Menu fields, which must therefore be set before it is emitted.
    connect(m_host.RaceGridView(), &TvlmRaceGridView::TimeMenuRequested, this, [this](const QPoint &globalPos) {
        const TvlmRaceGridView *grid = m_host.RaceGridView();
        m_host.LapTimeMenu().RaceGridTimeMenu(grid->MenuRecord, grid->MenuSource, grid->MenuLap, grid->MenuTitle,
                                              globalPos);
    });
    auto *clicks = new LabelClicks(m_screen, [this](QObject *label) {
        RaceControlBar *bar = m_host.ClockBar();
        RaceLowerPanel *places = m_host.CheckpointRow();
        if (label == bar->LabelRace1Timer) {
            LabelRace1TimerClick();
            return;
        }
        if (label == bar->PanelBlanketTime || label == bar->LabelBlanketTime) {
            BlanketTimeClick();
            return;
        }
        // The clock and blanket time widgets have returned above, so what is left comes from the
        // two QLabel lists and the cast holds. The index in the list is the place number, 0 for
        // the finish; indexOf gives -1 for an Out label, which is looked up next.
        const int in = int(places->CheckpointInLabels.indexOf(static_cast<QLabel *>(label)));
        if (in >= 0) {
            LabelCPClick(in, true);
            return;
        }
        const int out = int(places->CheckpointOutLabels.indexOf(static_cast<QLabel *>(label)));
        if (out >= 0)
            LabelCPClick(out, false);
    });
    RaceControlBar *bar = m_host.ClockBar();
    bar->LabelRace1Timer->installEventFilter(clicks);
    // The CURRENT race clock's right-click menus: its own while the race
    // runs, the restart menu while it does not.
    auto *clockMenu = new QMenu(m_screen);
    clockMenu->setObjectName(QStringLiteral("PopupMenuRaceClock"));
    // This one action also goes into the restart menu below, so hiding or showing it works on both
    // menus. The clock menu owns it.
    QAction *clockText = clockMenu->addAction(QStringLiteral("Show text on external clock"), &m_host.DisplayClocks(),
                                              &RaceDisplayClocks::MenuShowTextOnExternalClockClick);
    clockText->setObjectName(QStringLiteral("MenuShowTextOnExternalClock"));
    auto *restartMenu = new QMenu(m_screen);
    restartMenu->setObjectName(QStringLiteral("PopupMenuRaceRestart"));
    restartMenu->addAction(QStringLiteral("Restart last race"), &m_host.RaceSave(), &RaceSaving::MenuRestartRaceClick)
        ->setObjectName(QStringLiteral("MenuRestartRace"));
    // The display clock's text is for the crowd, race or no race.
    restartMenu->addAction(clockText);
    // Which menu opens is decided at each right click, from the race's state at that moment. This
    // filter sits on the label beside the click filter, which lets context menu events through.
    bar->LabelRace1Timer->installEventFilter(
        new LabelMenus(m_screen, [this, clockMenu, clockText, restartMenu](const QPoint &pos) {
            clockText->setVisible(ClockUnits[0] != nullptr);
            if (!m_engine.RaceSlots[RACE_CURRENT].racing) {
                restartMenu->popup(pos);
                return;
            }
            // What the station network puts on the clock ("Sync to Finish
            // clock") belongs to a checkpoint computer's menu.
            QLabel *label = m_host.ClockBar()->LabelRace1Timer;
            // The label's actions may still be in the menu from an earlier right click. They are
            // taken out first, so they do not linger once the checkpoint setting is off; removing
            // them does not delete them.
            for (QAction *a : label->actions())
                clockMenu->removeAction(a);
            if (TRegForm && TRegForm->UseRFIDRaceScreenAsCheckpoint)
                clockMenu->insertActions(clockText, label->actions());
            const QList<QAction *> items = clockMenu->actions();
            // With no clock unit and no checkpoint actions every entry is hidden, and an empty
            // menu would pop up without this check.
            if (std::any_of(items.cbegin(), items.cend(), [](const QAction *a) { return a->isVisible(); }))
                clockMenu->popup(pos);
        }));
    bar->PanelBlanketTime->installEventFilter(clicks);
    bar->LabelBlanketTime->installEventFilter(clicks);
    RaceLowerPanel *places = m_host.CheckpointRow();
    for (QLabel *label : places->CheckpointInLabels + places->CheckpointOutLabels)
        label->installEventFilter(clicks);
}

void RaceScreenDialogs::LabelCPClick(int place, bool in)
{
    if (!vlmMemberInOutForm || place < 0 || place >= TvlmMemberInOutForm::PlaceCount)
        return;
    int places = 1;
    // Searches down from the last checkpoint for the highest one in use; unused ones below it keep
    // their columns. With index 2 the highest, the grid gets 4 columns: the finish and checkpoints
    // 1 to 3. With none in use it stays at 1, the finish alone.
    for (int i = CHECKPOINT_COUNT - 1; i >= 0; --i)
        if (m_engine.Checkpoints[size_t(i)].in_use) {
            places = i + 2;
            break;
        }
    // The source filter's captions: "Finish", then the checkpoints' names.
    for (int i = 0; i < TvlmMemberInOutForm::PlaceCount; ++i) {
        // The filter captions run one entry ahead of the places, so place 2 takes its name from
        // SourceFilters[3]. When the row, the filter or its label is not there, the engine's name
        // stands.
        QString name = i == 0 ? QStringLiteral("Finish") : m_engine.SourceNames.value(i);
        RaceLowerPanel *lower = m_host.CheckpointRow();
        if (lower && lower->PanelSource && i + 1 < lower->PanelSource->SourceFilters.size())
            if (QLabel *label = lower->PanelSource->SourceFilters[i + 1].label)
                name = label->text();
        vlmMemberInOutForm->PlaceNames[size_t(i)] = name;
    }
    vlmMemberInOutForm->CPGrid->SetColCount(places);
    vlmMemberInOutForm->ShowCheckpoint(&m_engine.TimeLists[0], place, in);
}

// A hidden window is left alone, so callers can call this on any change of the race without
// checking whether it is open.
void RaceScreenDialogs::RefreshMemberStatusWindow()
{
    if (vlmMemberStatusForm && vlmMemberStatusForm->isVisible())
        vlmMemberStatusForm->RefreshStatuses();
}

void RaceScreenDialogs::RefreshInOutWindow()
{
    if (vlmMemberInOutForm && vlmMemberInOutForm->isVisible())
        vlmMemberInOutForm->RefreshMembers();
}

void RaceScreenDialogs::AddTriggerTimeClick()
{
    if (!vlmAddTimeForm)
        return;
    quint32 time = 0;
    vlmAddTimeForm->ShowAddTime(time, QStringLiteral("Add trigger time"));
    // Zero means no time was entered, so a typed zero adds nothing either. The time goes in
    // without text and with lane 0.
    if (time != 0)
        m_host.AddManualTime(QByteArray(), time, TRIGGER_MANUAL, 0, true);
}

void RaceScreenDialogs::BlanketTimeClick()
{
    if (!vlmAddTimeForm)
        return;
    // The dialog hands back both the amount and its direction through references. An amount left
    // at 0 changes nothing, whatever the direction.
    quint32 amount = 0;
    bool add = true;
    vlmAddTimeForm->ShowBlanketTime(amount, QStringLiteral("Enter blanket race time"), add);
    if (amount == 0)
        return;
    m_host.ApplyBlanketTime(amount, add);
    // The new times have to appear in whichever grid is on screen: the consolidated one is built
    // again, the race grid is only filtered again.
    if (m_host.ConsolidatedShown())
        m_host.BuildConsolidatedGrid();
    else
        m_host.FilterRaceGridRows();
}

// The same click edits two different fields: the offset of a running race, or the stored time of
// one that is not running.
void RaceScreenDialogs::LabelRace1TimerClick()
{
    if (!vlmAddTimeForm)
        return;
    s_race_data &race = m_engine.RaceSlots[RACE_CURRENT];
    const bool running = race.racing;
    // A running clock shows the elapsed time less start_offset; when the race is not running,
    // start_time itself holds the shown time in milliseconds.
    const qint32 value =
        running ? qint32(RaceClockElapsed(m_host.RaceClock(), race.start_time)) - race.start_offset : race.start_time;
    // An offset larger than the elapsed time gives a negative value. Cast without the clamp, -500
    // would become 4294966796.
    const quint32 old = quint32(std::max(value, 0));
    quint32 time = old;
    vlmAddTimeForm->ShowEditClockTime(time, QStringLiteral("Select new race time"), int(old / 3600000 % 60),
                                      int(old / 60000 % 60), int(old / 1000 % 60), 0);
    // An unchanged time leaves the race as it was, with no recalculation.
    if (time == old)
        return;
    if (running) {
        // The clock ran on while the dialog was open, so the elapsed time is read again. If it is
        // now 70000 and 90000 was chosen, the offset becomes -20000 and the clock shows 70000 +
        // 20000 = 90000. start_time stays as it is.
        race.start_offset = qint32(RaceClockElapsed(m_host.RaceClock(), race.start_time)) - qint32(time);
        if (RFIDReaderLinks.SetStartTime)
            RFIDReaderLinks.SetStartTime(race.start_time);
    } else
        race.start_time = qint32(time);
    m_host.RecalculateTimes();
    ClearClockFlags();
    m_host.RefreshRaceClocks();
}
