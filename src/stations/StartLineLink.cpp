/*
 * Handles the station's side of the exchange with the finish computer. Handle takes each received
 * message and updates the connection, clock and acknowledgement state; RaceStartTick reads that
 * state to decide whether the race start can go out. The order is connection, then a clock answer,
 * then the race start, because the start value is sent in the finish's clock and needs the offset
 * first. Messages leave only through the Send hook, and the caller drives the repeats by calling
 * the tick again.
 */
#include "stations/StartLineLink.h"

#include "radio/RadioMessageCodes.h"
#include "stations/vlmStationMessages.h"

namespace {

// An empty name never matches, so while ComputerName or FinishName is still unset, a message
// carrying an empty name is not taken as meant for it.
bool isNamed(const QByteArray &text, const QByteArray &name)
{
    return !text.isEmpty() && text == name;
}

} // namespace

TStartLineLink::Outcome TStartLineLink::Handle(quint8 code, const quint8 *payload, int length, quint16 source16,
                                               const QByteArray &source64)
{
    Outcome out;
    out.handled = true;
    // The clock is read once, so the offset, the round trip and any answer built for this message
    // rest on the same instant. Without a Clock hook it is 0.
    const quint32 now = Clock ? Clock() : 0;
    switch (code) {
    case MSG_RACE_START:
    case MSG_RFID_RACE_START: {
        QByteArray name;
        if (!ReadStationName(payload, length, name)) {
            // Two codes share this branch, but only an unreadable MSG_RFID_RACE_START is reported
            // as malformed; the other is dropped quietly.
            out.malformed = code == MSG_RFID_RACE_START;
            return out;
        }
        // The finish echoes the station's race start with the station's own
        // name first; its own name is taken as well.
        if (isNamed(name, ComputerName) || isNamed(name, FinishName)) {
            // The finish may echo more than once; only the first echo is logged. Once the flag is
            // set, RaceStartTick returns false until NewRace clears it.
            if (!Acknowledged)
                qCInfo(lcStations).noquote() << "start line: race start acknowledged by" << FinishName;
            Acknowledged = true;
        }
        return out;
    }
    case MSG_RFID_ARE_YOU_THERE:
        SendAnnounce(MSG_RFID_START_LINE_HERE);
        return out;
    case MSG_RFID_TIME_REQUEST: {
        QByteArray name;
        if (!ReadStationName(payload, length, name)) {
            out.malformed = true;
            return out;
        }
        if (isNamed(name, ComputerName) && Send) {
            Send(MSG_RFID_TIME_RESPONSE, BuildStationNameValue(ComputerName, now), source16, source64);
            out.statusChanged = true;
        }
        return out;
    }
    case MSG_RFID_TIME_RESPONSE: {
        s_station_name_value v;
        if (!ReadStationNameValue(payload, length, v)) {
            out.malformed = true;
            return out;
        }
        quint32 sent = 0;
        // An answer counts only from the connected finish and only while a request is awaited.
        // Answered also hands back when that request was sent, which the offset and round trip are
        // computed from.
        if (isNamed(v.name, FinishName) && Requests.Answered(now, sent)) {
            ClockOffset = StationClockOffset(v.value, sent, now);
            // Unsigned subtraction, so the result stays right when the clock wraps between request
            // and answer.
            LastRoundTrip = now - sent;
            if (!Synced)
                qCInfo(lcStations).noquote() << "start line: clock synchronised with" << FinishName << "offset"
                                             << ClockOffset << "round trip" << LastRoundTrip;
            Synced = true;
            out.statusChanged = true;
        }
        return out;
    }
    case MSG_RFID_RESYNC_REQUEST: {
        QByteArray name;
        if (!ReadStationName(payload, length, name)) {
            out.malformed = true;
            return out;
        }
        if (isNamed(name, ComputerName)) {
            // With Synced cleared, the next RaceStartTick asks for the clock again before it sends
            // another start. The answer carries this station's own clock and goes to the
            // requester's address, not to everyone.
            Synced = false;
            out.statusChanged = true;
            if (Send)
                Send(MSG_RFID_RESYNC_RESPONSE, BuildStationNameValue(ComputerName, now), source16, source64);
        }
        return out;
    }
    case MSG_RFID_CONNECTED: {
        StationPayloadReader r(payload, length);
        QByteArray name, finish;
        r.text(name, STATION_MEMBER_RECORD_MAX);
        r.text(finish, STATION_MEMBER_RECORD_MAX);
        // Checked once after both reads: the station's name comes first, then the finish's.
        if (!r.ok()) {
            out.malformed = true;
            return out;
        }
        // A 197 for another station, or one whose finish name is empty or too long, is ignored
        // without being called malformed.
        if (!isNamed(name, ComputerName) || finish.isEmpty() || finish.size() > STATION_NAME_MAX)
            return out;
        if (!Connected || FinishName != finish)
            qCInfo(lcStations).noquote() << "start line: connected to" << finish;
        if (FinishName != finish)
            Requests.Clear(); // another finish's answers are not awaited
        FinishName = finish;
        Connected = true;
        out.statusChanged = true;
        // Set for a repeated 197 from the same finish too, and the 198 is sent again, so a finish
        // that missed the first answer gets another.
        out.connectedNow = true;
        SendAnnounce(MSG_RFID_NAME_CHECK);
        return out;
    }
    default:
        out.handled = false;
        return out;
    }
}

void TStartLineLink::SendAnnounce(quint8 code)
{
    // Send must be set, while a missing RadioDetected or ShowsComputerInfo hook counts as a yes.
    if (!Send || (RadioDetected && !RadioDetected()) || (ShowsComputerInfo && !ShowsComputerInfo()))
        return;
    Send(code, BuildStationAnnounce(ComputerName, Description), 0xFFFF, QByteArray());
}

void TStartLineLink::SendTimeRequest()
{
    if (!Connected || !Send)
        return;
    const quint32 now = Clock ? Clock() : 0;
    // CanSend is asked first, so nothing is sent while a request is pending. The request is
    // recorded only if Send succeeded; a failed one leaves nothing to wait for and the next call
    // may try again.
    if (!Requests.CanSend(now) || !Send(MSG_RFID_TIME_REQUEST, BuildStationName(ComputerName), 0xFFFF, QByteArray()))
        return;
    RequestTime = now;
    Requests.Sent(now);
}

bool TStartLineLink::RaceStartTick(bool started, quint32 startTime, const QByteArray &event, const QByteArray &heatKey)
{
    // False tells the caller that no more repeats are needed: there is no start, or the finish has
    // already echoed it.
    if (!started || startTime == 0 || Acknowledged)
        return false;
    // A tick whose conditions fail sends nothing but keeps the repeats: the
    // hub may be back and the clock synchronised at the next one.
    if (!Send || (RadioDetected && !RadioDetected()) || !Connected) {
        // Waiting makes this log line appear once per interruption instead of at every tick.
        if (!Waiting)
            qCInfo(lcStations).noquote() << "start line: race start waits for the radio and the finish computer";
        Waiting = true;
        return true;
    }
    Waiting = false;
    if (!Synced) {
        // Clock requests end at the start; a finish that asked for a resync
        // meanwhile needs one more answer before the start can be sent.
        SendTimeRequest();
        return true;
    }
    // A resync from the finish between repeats can change the offset: each
    // start value that goes out is logged with the exchange it came from,
    // whose round trip bounds its error.
    const quint32 finishStart = startTime + quint32(ClockOffset);
    if (!Sending || finishStart != SentStart)
        qCInfo(lcStations).noquote() << "start line: race start sent to" << FinishName << "start" << finishStart
                                     << "offset" << ClockOffset << "round trip" << LastRoundTrip;
    Sending = true;
    SentStart = finishStart;
    // The result of Send is not looked at, since only the echo seen by Handle ends the repeats.
    Send(MSG_RFID_RACE_START, BuildRaceStart(ComputerName, RaceId, event, heatKey, finishStart), 0xFFFF, QByteArray());
    return true;
}

// Connection, finish name and clock offset carry over to the new race. Clearing Sending makes the
// first start of the race logged even if its value equals the last one.
void TStartLineLink::NewRace(const QTime &now)
{
    RaceId = MakeRaceId(now, RaceId);
    Acknowledged = false;
    Waiting = false;
    Sending = false;
}

QByteArray TStartLineLink::MakeRaceId(const QTime &now, const QByteArray &previous)
{
    // An invalid time counts as midnight, giving "000000".
    QTime t = now.isValid() ? now : QTime(0, 0);
    QByteArray id = t.toString(QStringLiteral("hhmmss")).toLatin1();
    // Steps forward a second at a time until the id differs: at 10:15:30 with previous "101530"
    // the result is "101531". addSecs wraps past midnight, and 86400 steps cover a whole day.
    for (int i = 0; i < 86400 && id == previous; ++i) {
        t = t.addSecs(1);
        id = t.toString(QStringLiteral("hhmmss")).toLatin1();
    }
    return id;
}

QByteArray TStartLineLink::BuildRaceStart(const QByteArray &name, const QByteArray &raceId, const QByteArray &event,
                                          const QByteArray &heatKey, quint32 finishStart)
{
    return BuildStartLineRaceStart({name, raceId, event, heatKey, finishStart, 0});
}
