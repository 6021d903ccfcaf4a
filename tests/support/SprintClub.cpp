/*
 * Plays a whole sprint race against the real program, with simulated units on the radio side and
 * mouse clicks on the screen side. prepare() writes the settings, remembered units and member
 * file; goRace() passes through the setup screen and returns the id of the armed race, which
 * startGun() sends back with the gun. timeLane() then triggers one lane's gate, and waitForStop()
 * checks when the race ended. The window, the gun's clock, the latest finish and whether the race
 * was seen running are carried between these calls in members, so their order matters. A step that
 * fails leaves its reason in the error argument.
 */
#include "SprintClub.h"

#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "core/vlmImageLists.h"
#include "platform/RegistryStore.h"
#include "radio/RadioMessageCodes.h"

#include <QFile>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

SprintClub::SprintClub(VirtualDesktop &desktop, UnitSimulator &sim, qint32 starterSerial, qint32 firstGateSerial,
                       int lanes)
    : m_desktop(desktop), m_sim(sim), m_starter(starterSerial), m_firstGate(firstGateSerial), m_lanes(lanes)
{
}

bool SprintClub::setRegistry(const QString &name, qint32 value, const QString &subKey)
{
    return RegistryWriteInteger(subKey, name, value);
}

bool SprintClub::prepare(QString &error, const QByteArray &moreMembers)
{
    RegistryStore::instance().setLocation(QString());
    const QString rfid = QStringLiteral("RFID");
    // The first-run tour would lie over the setup screen the tests click on.
    const bool set =
        setRegistry(QStringLiteral("Show Pack Setup"), 0, rfid) &&
        setRegistry(QStringLiteral("RFID Layout"), 0, rfid) && setRegistry(QStringLiteral("Start Lane"), 1) &&
        setRegistry(QStringLiteral("Number of Lanes"), m_lanes) && setRegistry(QStringLiteral("Start Ignore Period"), 0) &&
        setRegistry(QStringLiteral("Remember Units"), 1) && setRegistry(QStringLiteral("Serial Port"), 201) &&
        setRegistry(QStringLiteral("Show Hints"), 0);
    if (!set) {
        error = QStringLiteral("settings not written");
        return false;
    }
    if (!RealProgram::rememberUnit(0, m_sim.addUnit(m_starter, UnitSimulator::StartDevice, "Starter"), 0)) {
        error = QStringLiteral("start device not remembered");
        return false;
    }
    // The end gate (lane order 0) and one gate a lane; each reports itself
    // synchronised with its neighbour once back in the race.
    for (int lane = 0; lane <= m_lanes; ++lane) {
        // With two lanes the loop runs three times: serials m_firstGate to m_firstGate + 2 take
        // slots 1 to 3 with lane orders 0 to 2, behind the start device in slot 0. timeLane()
        // finds a lane's gate by the same sum.
        UnitSimulator::Unit &gate = m_sim.addUnit(m_firstGate + lane, UnitSimulator::Gate, "Gate");
        gate.reportsSynced = true;
        if (!RealProgram::rememberUnit(lane + 1, gate, quint8(lane))) {
            error = QStringLiteral("gate %1 not remembered").arg(lane);
            return false;
        }
    }
    const QString members = TestSupport::homePath() + QStringLiteral("/members.csv");
    QFile m(members);
    // moreMembers is appended as it is, so it must hold complete rows with the same five columns.
    if (!m.open(QIODevice::WriteOnly) ||
        m.write("Race No,First Name,Last Name,Age,Gender\r\n7,Ann,Lee,U12,F\r\n8,Bob,Ray,U12,M\r\n" + moreMembers) < 0) {
        error = QStringLiteral("member file not written");
        return false;
    }
    // Closing writes out what is still buffered before the setting points to the file.
    m.close();
    if (!RegistryWriteString(rfid, QStringLiteral("Member File"), members) ||
        !setRegistry(QStringLiteral("Use Member Data File"), 1, rfid)) {
        error = QStringLiteral("member file setting not written");
        return false;
    }
    return true;
}

QList<HubSimulator::Transmit> SprintClub::toStarter(quint8 type) const
{
    QList<HubSimulator::Transmit> out;
    // Messages of earlier races are included. Callers therefore note the count before an action
    // and wait for it to grow.
    for (const HubSimulator::Transmit &t : m_sim.unitMessages(m_starter))
        if (t.message.type == type)
            out << t;
    return out;
}

bool SprintClub::findRaceScreen(QString &window) const
{
    // The condition fills window on each try, so after a timeout it is left empty.
    const bool found = TestSupport::waitFor(
        [&] { return !(window = m_desktop.windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000);
    if (found)
        m_window = window;
    return found;
}

QImage SprintClub::leftSoftButton(const QString &window) const
{
    // Cuts out 100 by 40 pixels with the button's centre in the middle, hence the offset of half
    // that size.
    return m_desktop.grab(window).copy(QRect(SaveButton - QPoint(50, 20), QSize(100, 40)));
}

QByteArray SprintClub::goRace(RealProgram &program, QString &window, QString &error)
{
    QString setup;
    if (!m_desktop.clickIn(window, SetupButton) ||
        !TestSupport::waitFor([&] { return !(setup = m_desktop.windowNamed(QStringLiteral("Setup"))).isEmpty(); },
                              30000)) {
        error = QStringLiteral("no setup screen");
        return QByteArray();
    }
    for (qint32 serial : m_sim.serials()) {
        // Switched on again after the close of an earlier run switched it off.
        UnitSimulator::Unit *u = m_sim.unit(serial);
        // Clearing claimed also matters for the wait below, which a claim left from an earlier run
        // would satisfy at once.
        u->claimed = u->off = u->asleep = u->armed = u->inRace = false;
        // A unit calls again and again until a computer takes it.
        bool claimed = false;
        // Up to ten calls, each with 2000 ms to be answered; the loop ends with the first claim.
        for (int call = 0; call < 10 && !claimed; ++call) {
            m_sim.announce(serial);
            claimed = TestSupport::waitFor([&] { return m_sim.unit(serial)->claimed; }, 2000);
        }
        if (!claimed) {
            error = QStringLiteral("unit %1 not taken in").arg(serial);
            return QByteArray();
        }
    }
    QRect setupWindow;
    // The window can be found before it has its final size, and the Go Race click is worked out
    // from its width: at 1280 wide it lands 1240 to the right of the left edge.
    if (!TestSupport::waitFor([&] { return (setupWindow = m_desktop.geometryOf(setup)).width() >= 1000; }, 20000)) {
        error = QStringLiteral("setup screen not at its size");
        return QByteArray();
    }
    // Both counts are taken before the click, so that only a synchronisation and an arming that
    // follow it end the waits below.
    const int armsBefore = int(toStarter(MSG_RACE_ARM).size());
    const int syncsBefore = program.unitSyncStarts();
    // Go Race, at the screen's top right.
    if (!m_desktop.click(setupWindow.topLeft() + QPoint(setupWindow.width() - 40, 85)) ||
        !TestSupport::waitFor([&] { return m_desktop.windowNamed(QStringLiteral("Setup")).isEmpty(); }, 30000) ||
        !findRaceScreen(window)) {
        error = QStringLiteral("Go Race did not return to the race screen");
        return QByteArray();
    }
    // The race screen synchronises the gates' clocks as it shows, then arms
    // the start device with the race's id.
    if (!program.waitForUnitsReady(syncsBefore, 60000) ||
        !TestSupport::waitFor([&] { return toStarter(MSG_RACE_ARM).size() > armsBefore; }, 30000)) {
        error = QStringLiteral("the race was not armed: ") + QString::fromLocal8Bit(program.log());
        return QByteArray();
    }
    // The newest arm message carries the current race. Its first payload byte is skipped and the
    // next 19 are the id; an empty result is how the failures above are told apart.
    return toStarter(MSG_RACE_ARM).last().message.payload.mid(1, 19);
}

bool SprintClub::startAndTime(const QByteArray &id, const QList<quint32> &finishes, QString &error)
{
    if (!startGun(id, error))
        return false;
    // Entry 0 belongs to lane 1, since lane 0 is the end gate. The first lane that fails ends the
    // run.
    for (int lane = 1; lane <= int(finishes.size()); ++lane)
        if (!timeLane(lane, finishes[lane - 1], error))
            return false;
    return true;
}

bool SprintClub::startGun(const QByteArray &id, QString &error)
{
    const int answersBefore = int(toStarter(MSG_START_TRIGGER_RECEIVED).size());
    // Reset for each gun, so that waitForStop() judges this race and not the one before.
    m_seenRunning = false;
    m_latestFinish = 0;
    // The gun is dated 300 ms before the hub's present time, and waitForStop() measures from this
    // same moment.
    m_gunClock = m_sim.hubClock() - 300;
    m_sim.startTrigger(m_starter, m_gunClock, id, 3);
    if (!TestSupport::waitFor([&] { return toStarter(MSG_START_TRIGGER_RECEIVED).size() > answersBefore; }, 20000)) {
        error = QStringLiteral("the gun was not answered");
        return false;
    }
    return true;
}

bool SprintClub::timeLane(int lane, quint32 finish, QString &error)
{
    const qint32 gate = m_firstGate + lane;
    // Checked once per race. Without a window from findRaceScreen() the check is skipped and
    // m_seenRunning stays false, which makes waitForStop() fail.
    if (!m_seenRunning && !m_window.isEmpty()) {
        // Before the first lane, so before the last: the race cannot have
        // stopped by itself yet, and its Stop button shows that it runs.
        if (!waitForSoftButton(m_window, StartButton, StopPicture, 20000)) {
            error = QStringLiteral("the race screen never showed the race running");
            return false;
        }
        m_seenRunning = true;
    }
    // Lanes may be timed in any order: 9000 followed by 8500 keeps 9000.
    m_latestFinish = qMax(m_latestFinish, finish);
    // Counted for this gate alone, so an answer to another lane does not end the wait.
    const int acks = m_sim.messagesOfType(MSG_TRIGGER_RECEIVED, gate);
    m_sim.trigger(gate, finish);
    if (!TestSupport::waitFor([&] { return m_sim.messagesOfType(MSG_TRIGGER_RECEIVED, gate) > acks; }, 20000)) {
        error = QStringLiteral("lane %1's time was not answered").arg(lane);
        return false;
    }
    return true;
}

SprintClub::SoftButtonPicture SprintClub::softButton(const VirtualDesktop &desktop, const QString &window,
                                                     const QPoint &centre)
{
    // The picture lists are loaded on first use and kept for later calls.
    if (!il)
        il = new Til;
    // The match is cast straight to SoftButtonPicture, so this order must agree with the values of
    // that enum.
    const QList<TImageList *> lists{il->ButtonStart, il->ButtonStop, il->ButtonSave, il->ButtonRerun,
                                    il->ButtonDelete, il->ButtonTrigger};
    QList<QImage> pictures;
    for (TImageList *l : lists)
        pictures << l->GetBitmap(0).toImage();
    // Turns the centre into the top left corner. The size of ButtonStart stands for all six, so
    // the pictures need to be equally large.
    const QPoint corner = centre - QPoint(il->ButtonStart->Width / 2, il->ButtonStart->Height / 2);
    return SoftButtonPicture(VirtualDesktop::whichPicture(desktop.grab(window), pictures, corner, 12));
}

bool SprintClub::waitForSoftButton(const VirtualDesktop &desktop, const QString &window, const QPoint &centre,
                                   SoftButtonPicture picture, int timeoutMs)
{
    // A window's own picture is what the screen shows of it: another
    // program's window in front would hide the button.
    return TestSupport::waitFor(
        [&] {
            // Raised on each try, because another window may come to the front during the wait.
            desktop.xdotool({QStringLiteral("windowraise"), window});
            return softButton(desktop, window, centre) == picture;
        },
        timeoutMs);
}

bool SprintClub::waitForStop(const QString &window, QString &error)
{
    // The Save picture proves a stop only if the race was seen running first.
    if (!m_seenRunning) {
        error = QStringLiteral("no lane was timed while the race ran: nothing to wait for");
        return false;
    }
    if (!waitForSoftButton(window, SaveButton, SavePicture)) {
        error = QStringLiteral("the race did not stop by itself");
        return false;
    }
    // Seen on the hub's clock, which the race clock follows to within its
    // radio round trip; seen late at worst, never early.
    constexpr qint64 RoundTripMs = 250;
    // Widened to signed 64 bits before subtracting, so the comparison below cannot wrap around.
    const qint64 stoppedBy = qint64(m_sim.hubClock()) - qint64(m_gunClock);
    const qint64 earliest = qint64(m_latestFinish) + StopAfterLastFinishMs;
    // With an earliest stop of 15000, one seen at 14800 still passes because the limit is 14750,
    // while 14700 is too early.
    if (stoppedBy < earliest - RoundTripMs) {
        error = QStringLiteral("the race stopped too early: by %1 ms after the gun, while the last finish was at %2 ms "
                               "(no stop before %3 ms)")
                    .arg(stoppedBy)
                    .arg(m_latestFinish)
                    .arg(earliest);
        return false;
    }
    return true;
}
