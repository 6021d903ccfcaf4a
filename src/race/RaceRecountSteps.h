#pragma once

// The whole recount of a race's laps, latest times and places (the wave
// times kept as they stand) for a race too big to recount in one turn of the
// screen: the records are copied a part at a time, the copies are recounted
// on a thread of their own by the same rules as a recount in place, and the
// results are put back into the records a part at a time. The records must
// not change from the first copy to the last result put back: the owner
// holds every change to the race meanwhile.

#include "race/RaceData.h"
#include "race/RaceTimes.h"

#include <QDeadlineTimer>

#include <atomic>
#include <functional>
#include <thread>

class RaceRecountSteps
{
  public:
    RaceRecountSteps(const TriggerList &list, const PlaceRules &rules);
    // Waits for the recount if it runs.
    ~RaceRecountSteps();
    RaceRecountSteps(const RaceRecountSteps &) = delete;
    RaceRecountSteps &operator=(const RaceRecountSteps &) = delete;

    // Copies records until `deadline` (one at least); true once every record
    // is copied.
    bool copy(const QDeadlineTimer &deadline);
    // Recounts the copies on the recount's own thread; `finished` is called
    // on that thread when it has.
    void startRecount(std::function<void()> finished = {});
    bool recountStarted() const { return m_thread.joinable() || m_recounted.load(); }
    bool recounted() const { return m_recounted.load(std::memory_order_acquire); }
    void waitRecounted();
    // Puts the recounted laps, latest times and places into the records
    // until `deadline` (one record at least), calling `placed` for each
    // record after its places; true once every record has them.
    bool apply(const QDeadlineTimer &deadline, const std::function<void(s_RFID_trigger_data &)> &placed);

    const TriggerList &records() const { return m_list; }

  private:
    const TriggerList m_list; // the race's records (shared, not copied)
    const PlaceRules m_rules;
    TriggerList m_copies;
    qsizetype m_applied = 0;
    std::thread m_thread;
    std::atomic<bool> m_recounted{false};
};
