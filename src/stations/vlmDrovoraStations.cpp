// The station network's hold on the race screen: its receive function and
// the screen's hooks for the station role (RaceStationLink).

#include "stations/vlmDrovoraStations.h"

#include "racescreen/vlmDrovora.h"

#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "platform/PlatformClock.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceLowerPanel.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee_message.h"
#include "stations/RaceStationLink.h"
#include "stations/vlmDrovoraCheckInFinish.h"
#include "stations/vlmStationMessages.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QTimer>

std::function<void()> ShowCheckpointSyncScreen;

// ---- Installation ---------------------------------------------------------------------

namespace {

bool RaceScreenPacketCallback(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16,
                              const uint8_t *address64)
{
    if (!vlmDrovoraForm)
        return DispatchRadioMessage(link, rf, rfLength, address16, address64);
    const bool handled = vlmDrovoraForm->HandleStationMessage(link, rf, rfLength, address16, address64);
    // The check-in list opened over the race screen hears every message too,
    // but not those the race type keeps from the race screen.
    if (vlmDrovoraCheckInFinishForm && vlmDrovoraCheckInFinishForm->isVisible()) {
        xbee_message msg;
        const bool kept =
            UnpackStationMessage(rf, rfLength, msg) && !RaceStationLink::IsPackOrRFID() &&
            (msg.type == MSG_RFID_I_AM_HERE || msg.type == MSG_RFID_TRIGGER || msg.type == MSG_RFID_RACE_SYNC);
        if (!kept)
            vlmDrovoraCheckInFinishForm->HandleStationMessage(link, rf, rfLength, address16, address64);
    }
    return handled;
}

// Follows the race screen: shows the computer information in the checkpoint
// role and opens the synchronisation screen from the checkpoint indicators.
class StationScreenHooks : public QObject
{
  public:
    explicit StationScreenHooks(TvlmDrovoraForm *form) : QObject(form), m_form(form) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_form && event->type() == QEvent::Show) {
            QTimer::singleShot(0, m_form, [f = m_form] { f->Stations->ShowComputerInfo(); });
        } else if (event->type() == QEvent::MouseButtonRelease && m_form->LowerPanel &&
                   m_form->LowerPanel->CheckpointLamps.mid(0, 7).contains(static_cast<QWidget *>(watched))) {
            if (TRegForm && TRegForm->RFIDCheckpointType == 0 && !TRegForm->UseRFIDRaceScreenAsCheckpoint &&
                ShowCheckpointSyncScreen)
                QTimer::singleShot(0, m_form, [] { ShowCheckpointSyncScreen(); });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    TvlmDrovoraForm *m_form;
};

} // namespace

void InstallStationNetwork(TvlmDrovoraForm *form)
{
    if (!form)
        return;
    RaceStationLink *stations = form->Stations;
    stations->Install();
    QObject::connect(form->TimerRFIDConnect, &QTimer::timeout, stations,
                     [stations] { stations->SendStartLineConnect(); });
    // After the start timer's own handler: the instant each running race
    // runs from.
    QObject::connect(form->Lifecycle->TimerStartLineStart, &QTimer::timeout, form, [form] {
        for (int slot : {RACE_CURRENT, RACE_NEXT}) {
            const s_race_data &race = form->RaceSlots[size_t(slot)];
            if (!race.racing)
                continue;
            const qint32 from = race.start_time + race.start_offset;
            const qint64 ago = qint32(form->RaceClock() - quint32(from));
            qCInfo(lcStations).noquote() << "start-line race running in slot" << slot << "from" << from << "epoch"
                                         << PlatformClock::nowMSecsSinceEpoch() - ago;
        }
    });
    // After the start timer's own handler: whether the checkpoint's race runs.
    QObject::connect(form->Lifecycle->TimerCheckpointStart, &QTimer::timeout, form, [form] {
        qCInfo(lcStations) << "checkpoint race running:" << form->RaceSlots[RACE_CURRENT].racing;
    });
    auto *hooks = new StationScreenHooks(form);
    form->installEventFilter(hooks);
    if (form->LowerPanel)
        for (QWidget *lamp : form->LowerPanel->CheckpointLamps.mid(0, 7))
            lamp->installEventFilter(hooks);
    if (form->Lifecycle->TimerStateMachine)
        QObject::connect(form->Lifecycle->TimerStateMachine, &QTimer::timeout, stations,
                         [stations] { stations->FollowRaceStates(); });

    // "Sync to Finish clock" in the CURRENT race clock's menu, on a checkpoint.
    if (form->ControlBar && form->ControlBar->LabelRace1Timer) {
        QLabel *clock = form->ControlBar->LabelRace1Timer;
        auto *sync = new QAction(QStringLiteral("Sync to Finish clock"), clock);
        sync->setObjectName(QStringLiteral("MenuSyncToFinish"));
        QObject::connect(sync, &QAction::triggered, stations, &RaceStationLink::MenuSyncToFinishClick);
        // The race clock's own menu shows it on a checkpoint computer.
        clock->addAction(sync);
    }
    InstallStartLineApps(form);
    RadioMessageHandler = &RaceScreenPacketCallback;
}
