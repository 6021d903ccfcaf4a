/*
 * Passes station messages between simulated hubs. A hub's transmitReceived signal leads to
 * onTransmit, which draws loss and duplication for each other hub, and deliver then sends the
 * message at once or after a delay. The draws share one generator, so their order matters for
 * repeating a seeded run.
 */
#include "StationRelay.h"

#include <QPointer>
#include <QTimer>

namespace hubsim {

StationRelay::StationRelay(QObject *parent) : QObject(parent) {}

int StationRelay::addHub(HubSimulator *hub)
{
    const int index = int(m_hubs.size());
    m_hubs.append(hub);
    // Hubs are not removed from the list, so the captured index keeps naming this hub.
    connect(hub, &HubSimulator::transmitReceived, this,
            [this, index](const HubSimulator::Transmit &t) { onTransmit(index, t); });
    return index;
}

void StationRelay::setDelay(int minMs, int maxMs)
{
    m_delayMin = qMax(0, minMs);
    m_delayMax = qMax(m_delayMin, maxMs);
}

QByteArray StationRelay::address64(int index)
{
    return be32(0x0013A200) + be32(0x41000000u + uint32_t(index));
}

void StationRelay::inject(int to, int from, int32_t destination, uint8_t type, const QByteArray &payload)
{
    HubSimulator *hub = m_hubs.value(to);
    if (!hub)
        return;
    // An outside computer gets index 0xFF and so the 16-bit address 0x41FF.
    const int source = from < 0 ? 0xFF : from;
    hub->sendMessage(-1, destination, type, payload, address16(source), address64(source));
}

void StationRelay::onTransmit(int from, const HubSimulator::Transmit &t)
{
    if (!t.message.valid || !isStationCode(t.message.type))
        return;
    emit stationMessageSent(from, t.message);
    for (int to = 0; to < m_hubs.size(); ++to) {
        if (to == from)
            continue;
        if (m_random.generateDouble() < m_loss) {
            ++m_lost;
            continue;
        }
        deliver(from, to, t.message);
        // The second copy draws its own delay and can overtake the first.
        if (m_random.generateDouble() < m_duplication) {
            ++m_duplicated;
            deliver(from, to, t.message);
        }
    }
}

void StationRelay::deliver(int from, int to, const AppMessage &m)
{
    // bounded excludes its limit, hence the + 1: bounds 20 and 50 give 20 to 50.
    const int delay =
        m_delayMax > m_delayMin ? m_delayMin + int(m_random.bounded(m_delayMax - m_delayMin + 1)) : m_delayMin;
    // If the hub is deleted while the timer runs, this pointer turns null and the copy is dropped.
    QPointer<HubSimulator> hub = m_hubs.value(to);
    auto send = [this, hub, from, m] {
        if (!hub)
            return;
        ++m_relayed;
        hub->sendMessage(m.sender, m.destination, m.type, m.payload, address16(from), address64(from));
    };
    if (delay <= 0)
        send();
    else
        QTimer::singleShot(delay, this, send);
}

} // namespace hubsim
