/*
 * Picks on each tick what the CURRENT race should show and feeds two separate outputs: the serial
 * clock, through one of two forms, and the radio unit in the first clock slot. The serial clock is
 * given its fields on every tick. The radio unit is sent a message while the flag for its answer
 * is down, so a lost message is repeated on the next tick. The timer is stopped for the length of
 * a tick and started again at its end.
 */
#include "racescreen/RaceDisplayClocks.h"

#include "core/Registry.h"
#include "race/RaceEngine.h"
#include "race/RaceTimes.h"
#include "racescreen/ClockText.h"
#include "racescreen/vlmClockInterface.h"
#include "racescreen/vlmClockInterfaceOld.h"
#include "radio/RadioMessageCodes.h"
#include "radio/Unitdata.h"
#include "radio/vlmPackTest.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"

#include <QTimer>

namespace {

// For a clock unit these general unit flags serve as marks of which message it has answered. This
// code only tests them, apart from the zero mark, which it also clears.
constexpr quint32 ClockStartAnswered = UNIT_FLAG_ARMED;      // answered 55
constexpr quint32 ClockLineAnswered = UNIT_FLAG_IN_RACE;     // answered 57
constexpr quint32 ClockShownAnswered = UNIT_FLAG_AS_TRIGGER; // answered 56
constexpr quint32 ClockZeroAnswered = UNIT_FLAG_END_GATE;    // answered 56, for the zero time

bool SendToClock(const s_unit_data *clock, quint8 code, const QByteArray &payload)
{
    return xbee_send_message(&xbee_send_port, clock->serial, 0xFFFF, clock->address64.data(), code, 0,
                             int(payload.size()), reinterpret_cast<const uint8_t *>(payload.constData()));
}

QByteArray U32(quint32 v)
{
    QByteArray b(4, '\0');
    xbee_put_u32(reinterpret_cast<uint8_t *>(b.data()), v);
    return b;
}

// Without the log form nothing is written; the sending does not depend on it.
void Log(const char *what, const s_unit_data *clock)
{
    if (PackTestForm)
        PackTestForm->AddLog(QLatin1String(what) + QString::number(clock->serial));
}

} // namespace

// Builds nine fixed bytes and then the name: four for the wave time, one each for lane, place and
// mark, and two for the name's length. Place and mark keep only their low byte.
QByteArray ClockMemberLinePayload(const s_RFID_trigger_data &record, int raceType)
{
    QByteArray payload = U32(record.waveTime);
    // Lane 0 goes out as 0xFF, except in race type 2, where it is sent as 0.
    const quint8 lane = (record.lane == 0 && raceType != 2) ? 0xFF : quint8(record.lane & 0xFF);
    payload.append(char(lane));
    payload.append(char(record.placeOverall & 0xFF));
    payload.append(char(record.pbMark & 0xFF));
    // The name is cut so the whole line fits one radio message.
    const int room = qMax(0, xbee_max_payload() - 9);
    // With a message limit of 73 bytes, for example, 64 characters are left for the name; a limit
    // below 9 gives an empty name.
    const QString name = record.athlete.left(room);
    QByteArray n(2, '\0');
    xbee_put_u16(reinterpret_cast<uint8_t *>(n.data()), quint16(name.size()));
    payload.append(n);
    // One byte per character, the low one of its code, so that the number of bytes matches the
    // length sent before them.
    for (const QChar c : name)
        payload.append(char(c.unicode() & 0xFF));
    return payload;
}

RaceDisplayClocks::RaceDisplayClocks(TRaceEngine &engine, QObject *parent) : QObject(parent), m_engine(engine) {}

void RaceDisplayClocks::StartExternalDisplay()
{
    // Made and connected once only; a second connection would run the tick twice for each timeout.
    if (!TimerExternalDisplay) {
        TimerExternalDisplay = new QTimer(this);
        TimerExternalDisplay->setInterval(100);
        connect(TimerExternalDisplay, &QTimer::timeout, this, &RaceDisplayClocks::TimerExternalDisplayTimer);
    }
    TimerExternalDisplay->start();
}

void RaceDisplayClocks::StopExternalDisplay()
{
    if (TimerExternalDisplay)
        TimerExternalDisplay->stop();
}

void RaceDisplayClocks::TimerExternalDisplayTimer()
{
    // No further tick can come due while this one sends. The last line starts the timer again, so
    // a return added in between would end the feed.
    TimerExternalDisplay->stop();
    const s_race_data &current = m_engine.RaceSlots[RACE_CURRENT];
    const TriggerList &times = m_engine.TimeLists[RACE_CURRENT];
    const TriggerRef &finisher = m_engine.LatestPlacedFinisher;
    const bool stopOnWinner = TRegForm && TRegForm->ClockBehaviour == 1;
    // The first entry of the time list counts as the winner; an empty list gives a null reference,
    // which the tests below rely on.
    const TriggerRef winner = times.isEmpty() ? TriggerRef() : times.first();

    if (TRegForm && TRegForm->UsingDigitalClock) {
        // No start gives zero. A running race gives the elapsed time less the start offset, so
        // 10000 elapsed with an offset of 3000 gives 7000. A race that was started but no longer
        // runs enters neither branch, and the last time stands.
        if (current.start_time == 0) {
            ExternalClockTime = 0;
        } else if (current.racing) {
            // The wave time is unsigned, so it is capped at the largest signed value before the
            // cast; a huge one would otherwise turn negative and show as zero.
            if (stopOnWinner && winner)
                ExternalClockTime = qint32(qMin<quint32>(winner->waveTime, quint32(INT32_MAX)));
            else
                ExternalClockTime =
                    qint32(RaceClockElapsed(m_engine.RaceClock(), current.start_time) - qint64(current.start_offset));
        }
        // A start ahead of the race clock shows zeros: the clock has no sign.
        const quint32 shown = ExternalClockTime > 0 ? quint32(ExternalClockTime) : 0;
        const s_clock_fields f = GetClockTimeFields(shown, TRegForm->ClockFormat);
        if (TRegForm->UseOldClock) {
            if (vlmClockInterfaceOldForm)
                vlmClockInterfaceOldForm->SendTime(f.field1, f.field2, f.field3);
        } else if (vlmClockInterfaceForm) {
            vlmClockInterfaceForm->SendTime(f.field1, f.field2, f.field3);
        }
    }

    // The first case that fits wins: a placed finisher's line comes before the zero time, and that
    // before the running or stopped race.
    if (s_unit_data *clock = ClockUnits[0]) {
        if (finisher) {
            if (!(clock->flags & ClockLineAnswered)) {
                SendToClock(clock, MSG_GUN_MIC_ACK, ClockMemberLinePayload(*finisher, m_engine.RaceType()));
                Log("Member text sent to clock: ", clock);
            }
        } else if (current.start_time == 0) {
            if (!(clock->flags & ClockZeroAnswered)) {
                SendToClock(clock, MSG_CLOCK_DISPLAY, U32(0));
                Log("Time sent to clock: ", clock);
            }
        } else {
            if (current.racing) {
                if (stopOnWinner && winner) {
                    if (!(clock->flags & ClockShownAnswered)) {
                        SendToClock(clock, MSG_CLOCK_DISPLAY, U32(winner->waveTime));
                        Log("Time sent to clock: ", clock);
                    }
                } else if (!(clock->flags & UNIT_FLAG_CLOCK_SYNCED)) {
                    // The start on the unit's clock needs the unit's offset: until
                    // its time has been asked again (after a restart that
                    // recovered the race), a start sent would show a wrong time.
                } else if (!(clock->flags & ClockStartAnswered) || clock->race_countdown <= 0) {
                    // The start is sent while unanswered and again whenever the countdown has run
                    // out, which keeps the unit in step during a long race. Nothing in this method
                    // lowers the countdown.
                    clock->race_countdown = 3;
                    // Turns the start into the unit's own clock: a start of 100000, a start offset
                    // of 3000 and a clock offset of 20000 give 83000. The sum is done in 64 bits,
                    // so it cannot overflow before it is cut to 32.
                    const quint32 start =
                        quint32(qint64(current.start_time) + current.start_offset - clock->clock_offset);
                    SendToClock(clock, MSG_RACE_ARMED, U32(start));
                    Log("Time sent to clock: ", clock);
                }
            } else if (!(clock->flags & ClockShownAnswered)) {
                // When the clock stops on the winner but the race ended without one, nothing is
                // sent and the unit keeps what it shows.
                const bool send = !stopOnWinner || winner;
                if (send) {
                    const quint32 value =
                        stopOnWinner ? winner->waveTime : quint32(qMax(0, m_engine.LastRaceClockTime));
                    SendToClock(clock, MSG_CLOCK_DISPLAY, U32(value));
                    Log("Time sent to clock: ", clock);
                }
            }
            // Once a race has a start, the old answer to the zero time no longer counts, so the
            // next reset sends zero again.
            clock->flags &= ~ClockZeroAnswered;
        }
    }
    TimerExternalDisplay->start();
}

void RaceDisplayClocks::MenuShowTextOnExternalClockClick()
{
    // Opens only when a clock unit is there to receive the text; exec then holds this call until
    // the dialog is closed.
    if (ClockUnits[0] && ClockTextForm)
        ClockTextForm->exec();
}
