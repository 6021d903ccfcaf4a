#include "race/RaceRecountSteps.h"

RaceRecountSteps::RaceRecountSteps(const TriggerList &list, const PlaceRules &rules) : m_list(list), m_rules(rules)
{
    m_copies.reserve(m_list.size());
}

RaceRecountSteps::~RaceRecountSteps()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool RaceRecountSteps::copy(const QDeadlineTimer &deadline)
{
    // The clock is read every few records: reading it costs about as much
    // as a record's copy.
    while (m_copies.size() < m_list.size()) {
        const qsizetype end = std::min(m_list.size(), m_copies.size() + 64);
        for (qsizetype i = m_copies.size(); i < end; ++i)
            m_copies.append(std::make_shared<s_RFID_trigger_data>(*m_list[i]));
        if (deadline.hasExpired())
            break;
    }
    return m_copies.size() == m_list.size();
}

void RaceRecountSteps::startRecount(std::function<void()> finished)
{
    if (recountStarted() || m_copies.size() != m_list.size())
        return;
    m_thread = std::thread([this, finished = std::move(finished)] {
        RaceRecountRules rules;
        rules.waveTime = [](s_RFID_trigger_data &) {}; // kept as they stand
        rules.places = m_rules;
        RecountRaceResultsIn(m_copies, rules);
        m_recounted.store(true, std::memory_order_release);
        if (finished)
            finished();
    });
}

void RaceRecountSteps::waitRecounted()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool RaceRecountSteps::apply(const QDeadlineTimer &deadline,
                             const std::function<void(s_RFID_trigger_data &)> &placed)
{
    if (!recounted())
        return false;
    waitRecounted(); // the thread has ended its work: join it
    while (m_applied < m_list.size()) {
        const qsizetype end = std::min(m_list.size(), m_applied + 64);
        for (qsizetype i = m_applied; i < end; ++i) {
            s_RFID_trigger_data &r = *m_list[i];
            const s_RFID_trigger_data &c = *m_copies[i];
            // What a recount sets; every other field stays the record's own.
            r.lap = c.lap;
            r.lapTime = c.lapTime;
            r.waveTime = c.waveTime;
            r.latestTime = c.latestTime;
            r.placeCategory = c.placeCategory;
            r.placeActual = c.placeActual;
            r.placeGender = c.placeGender;
            r.placeOverall = c.placeOverall;
            r.placeOutright = c.placeOutright;
            if (placed)
                placed(r);
            // Freed as they are used: tens of thousands freed at once would
            // be a long turn of their own.
            m_copies[i].reset();
        }
        m_applied = end;
        if (deadline.hasExpired())
            break;
    }
    if (m_applied == m_list.size())
        m_copies.clear();
    return m_applied == m_list.size();
}
