#pragma once

// The race screen as the station network sees it: its installation, the
// check-in station and the checkpoint synchronisation screen reach the race
// screen only through this. The race screen answers for it.

#include <QList>

#include <functional>

class QByteArray;
class QLabel;
class QObject;
class QTimer;
class QWidget;
class RaceStartLineExchange;
class RaceStationLink;
class TRaceEngine;
struct s_RFID_trigger_data;

class RaceStationScreen
{
  public:
    virtual ~RaceStationScreen() = default;
    // The program's race screen while it is set, else none.
    static RaceStationScreen *Current();

    virtual QWidget *Screen() = 0;
    virtual TRaceEngine &Engine() = 0;
    virtual RaceStationLink &StationLink() = 0;
    virtual RaceStartLineExchange &StartLineExchange() = 0;

    // The screen's timers whose ticks the station network follows: the
    // start-line station's connection, the one-shot starts taken from the
    // start line and from the finish computer, and the race state machine
    // (none while the screen has no state machine).
    virtual QTimer *StartLineConnectTimer() = 0;
    virtual QTimer *StartLineStartTimer() = 0;
    virtual QTimer *CheckpointStartTimer() = 0;
    virtual QTimer *StateMachineTimer() = 0;
    // The checkpoint indicators 1 to 7; none while the screen has no lower panel.
    virtual QList<QWidget *> CheckpointIndicators() = 0;
    // The CURRENT race clock; none while the screen has no control bar.
    virtual QLabel *CurrentRaceClockLabel() = 0;

    // While a route is set, it is offered every reader's tag first and the
    // race does not see the tags it takes (true); an empty route ends it.
    virtual void RouteReaderTags(std::function<bool(QObject *reader, const QByteArray &tag)> route) = 0;
    // While `shown` says so, the time intake names a record from the start
    // lists by `apply`: by its tag, else by its number, in CURRENT or NEXT.
    virtual void NameRecordsFromStartLists(
        std::function<bool()> shown,
        std::function<bool(s_RFID_trigger_data &record, bool byTag, bool current)> apply) = 0;
};
