#pragma once

// The race exchanges of the shared race services with the hub: start, stop
// and finish of a race slot, and the start-time check that marks a slot
// started. One of the services' parts; the services' receive path ends an
// exchange by clearing its flag.

#include <QByteArray>
#include <QObject>
#include <QString>

#include "radio/vlmSharedRace.h"

struct s_race_data;

class TRaceHubExchanges : public QObject
{
    Q_OBJECT

  public:
    explicit TRaceHubExchanges(TvlmSharedRaceForm *services);

    void SendRaceStart(s_race_data &race, int raceType, int slot, quint32 startTime);
    void SendRaceStartNow(s_race_data &race, int raceType, int slot);
    void SendRaceStop(int raceType, int slot);
    // One Race Stop to the hub whatever the slot's flags say, when the hub
    // answers: start-up tells a hub that may still hold a race from an
    // earlier run to stop it.
    void SendRaceStopOnce(int raceType, int slot);
    void SendRaceFinish(int raceType, int slot);
    void StopRace(s_race_data &race, int raceType, int slot);
    void ResetRace(s_race_data &race, int raceType, int slot);
    // Refuses a start more than a second ahead of the race clock, or more
    // than RaceStartMaxBehindMs behind it; otherwise marks the slot started.
    bool CheckRaceStartTime(s_race_data &race, quint32 startTime, bool noSound);
    static constexpr qint64 RaceStartMaxBehindMs = 12LL * 3600 * 1000;

  private:
    // Waits, processing window messages, until none of the three exchanges runs.
    void waitForExchanges();
    // Sends a race message to the hub until `flag` reads `until` or `maxSends`
    // messages went unanswered; `ticks` waits of `waitMs` between sends.
    bool repeatToHub(bool *flag, bool until, int maxSends, int ticks, int waitMs, quint8 code,
                     const QByteArray &payload, const QString &logText);
    TvlmSharedRaceForm &m_services;
};

// The exchanges of the shared race services (vlmSharedRaceForm).
TRaceHubExchanges &RaceHubExchanges();
