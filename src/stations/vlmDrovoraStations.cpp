// The station network's hold on the race screen: its receive function and
// the screen's hooks for the station role (RaceStationLink).

#include "stations/vlmDrovoraStations.h"

#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "platform/PlatformClock.h"
#include "race/RaceEngine.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee_message.h"
#include "stations/RaceStationLink.h"
#include "stations/RaceStationScreen.h"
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
    RaceStationScreen *screen = RaceStationScreen::Current();
    if (!screen)
        return DispatchRadioMessage(link, rf, rfLength, address16, address64);
    const bool handled = screen->StationLink().HandleStationMessage(link, rf, rfLength, address16, address64);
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
    explicit StationScreenHooks(RaceStationScreen &screen)
        : QObject(screen.Screen()), m_screen(screen), m_widget(screen.Screen())
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Show) {
            QTimer::singleShot(0, m_widget, [s = &m_screen.StationLink()] { s->ShowComputerInfo(); });
        } else if (event->type() == QEvent::MouseButtonRelease &&
                   m_screen.CheckpointIndicators().contains(static_cast<QWidget *>(watched))) {
            if (TRegForm && TRegForm->RFIDCheckpointType == 0 && !TRegForm->UseRFIDRaceScreenAsCheckpoint &&
                ShowCheckpointSyncScreen)
                QTimer::singleShot(0, m_widget, [] { ShowCheckpointSyncScreen(); });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    RaceStationScreen &m_screen;
    QWidget *m_widget;
};

} // namespace

void InstallStationNetwork(RaceStationScreen &screen)
{
    QWidget *form = screen.Screen();
    TRaceEngine *engine = &screen.Engine();
    RaceStationLink *stations = &screen.StationLink();
    stations->Install();
    QObject::connect(screen.StartLineConnectTimer(), &QTimer::timeout, stations,
                     [stations] { stations->SendStartLineConnect(); });
    // After the start timer's own handler: the instant each running race
    // runs from.
    QObject::connect(screen.StartLineStartTimer(), &QTimer::timeout, form, [engine] {
        for (int slot : {RACE_CURRENT, RACE_NEXT}) {
            const s_race_data &race = engine->RaceSlots[size_t(slot)];
            if (!race.racing)
                continue;
            const qint32 from = race.start_time + race.start_offset;
            const qint64 ago = qint32(engine->RaceClock() - quint32(from));
            qCInfo(lcStations).noquote() << "start-line race running in slot" << slot << "from" << from << "epoch"
                                         << PlatformClock::nowMSecsSinceEpoch() - ago;
        }
    });
    // After the start timer's own handler: whether the checkpoint's race runs.
    QObject::connect(screen.CheckpointStartTimer(), &QTimer::timeout, form, [engine] {
        qCInfo(lcStations) << "checkpoint race running:" << engine->RaceSlots[RACE_CURRENT].racing;
    });
    auto *hooks = new StationScreenHooks(screen);
    form->installEventFilter(hooks);
    for (QWidget *lamp : screen.CheckpointIndicators())
        lamp->installEventFilter(hooks);
    if (QTimer *states = screen.StateMachineTimer())
        QObject::connect(states, &QTimer::timeout, stations, [stations] { stations->FollowRaceStates(); });

    // "Sync to Finish clock" in the CURRENT race clock's menu, on a checkpoint.
    if (QLabel *clock = screen.CurrentRaceClockLabel()) {
        auto *sync = new QAction(QStringLiteral("Sync to Finish clock"), clock);
        sync->setObjectName(QStringLiteral("MenuSyncToFinish"));
        QObject::connect(sync, &QAction::triggered, stations, &RaceStationLink::MenuSyncToFinishClick);
        // The race clock's own menu shows it on a checkpoint computer.
        clock->addAction(sync);
    }
    InstallStartLineApps(screen);
    RadioMessageHandler = &RaceScreenPacketCallback;
}
