#pragma once

// The start-line station's link with the finish computer: the station
// announces itself (189), is connected by the finish (197, answered 198),
// keeps its clock offset to the finish's clock (184/185, 190/191) and sends
// the race start (182) until the finish echoes it. Free of widgets: the
// start-line screen feeds it received messages and ticks, and it sends
// through the hook it is given.

#include "stations/ClockRequests.h"

#include <QByteArray>
#include <QTime>

#include <functional>

class TStartLineLink
{
  public:
    // Sends one station message; a broadcast unless an address is given
    // (16-bit address and 8-byte 64-bit address of a request's source).
    using SendFn =
        std::function<bool(quint8 code, const QByteArray &payload, quint16 address16, const QByteArray &address64)>;

    std::function<quint32()> Clock;          // the race clock
    std::function<bool()> RadioDetected;     // station messages go out only then
    std::function<bool()> ShowsComputerInfo; // station mode: 189 and 198 only then
    SendFn Send;

    QByteArray ComputerName;
    QByteArray Description;
    QByteArray FinishName;
    bool Connected = false;
    bool Synced = false;
    bool Acknowledged = false;
    quint32 RequestTime = 0;   // the last clock request sent
    TClockRequests Requests;   // the one awaiting its answer
    qint32 ClockOffset = 0;    // finish clock minus own clock
    quint32 LastRoundTrip = 0; // of the request the offset came from
    QByteArray RaceId;
    bool Waiting = false;  // the last race-start tick found the radio or the link missing
    bool Sending = false;  // the race start has gone out at least once
    quint32 SentStart = 0; // the finish-clock start value that last went out

    // What a handled message changed for the screen.
    struct Outcome
    {
        bool handled = false;       // false: not the station's, hand it to the unit dispatcher
        bool statusChanged = false; // the status text may differ
        bool connectedNow = false;  // a 197 named this station
        bool malformed = false;
    };
    Outcome Handle(quint8 code, const quint8 *payload, int length, quint16 source16, const QByteArray &source64);

    // 189 (discovery answer) or 198 (answer to 197).
    void SendAnnounce(quint8 code);
    // One clock request to the finish while connected, unless the last
    // one still awaits its answer.
    void SendTimeRequest();
    // One tick of the race start: sends 182 when every condition holds.
    // True while the start still waits for its echo (the repeats go on).
    bool RaceStartTick(bool started, quint32 startTime, const QByteArray &event, const QByteArray &heatKey);
    // A new race: the acknowledgement cleared, a new race id.
    void NewRace(const QTime &now);

    // "hhmmss" of the time of day; never the id given as `previous`, so two
    // races reset within one second still differ at the finish.
    static QByteArray MakeRaceId(const QTime &now, const QByteArray &previous);
    // The 182 payload a station sends.
    static QByteArray BuildRaceStart(const QByteArray &name, const QByteArray &raceId, const QByteArray &event,
                                     const QByteArray &heatKey, quint32 finishStart);
};
