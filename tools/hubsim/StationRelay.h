#pragma once

#include "HubSimulator.h"

#include <QList>
#include <QObject>
#include <QRandomGenerator>

namespace hubsim {

// The air between computers: several program instances, each behind its own
// simulated hub, hear each other's station messages (codes 180 to 198 and
// 220 to 223). Every such message one program sends reaches every other
// program as a received packet from that program's radio address, subject to
// the knobs: a share of frames lost, a share delivered twice, and a delay
// drawn between two bounds. Unit traffic stays with each hub.
class StationRelay : public QObject
{
    Q_OBJECT
  public:
    explicit StationRelay(QObject *parent = nullptr);

    // The relay does not own the hub. Returns the hub's index.
    int addHub(HubSimulator *hub);
    int hubCount() const { return int(m_hubs.size()); }
    HubSimulator *hub(int index) const { return m_hubs.value(index); }

    // Shares from 0 to 1; delays in ms.
    void setLoss(double share) { m_loss = share; }
    void setDuplication(double share) { m_duplication = share; }
    void setDelay(int minMs, int maxMs);
    void setSeed(quint32 seed) { m_random.seed(seed); }

    // The radio addresses answers from hub `index` carry.
    static uint16_t address16(int index) { return uint16_t(0x4100 + index); }
    static QByteArray address64(int index);

    // A station message heard by program `to` as if sent by computer `from`
    // (-1: a computer outside the relay), without the knobs.
    void inject(int to, int from, int32_t destination, uint8_t type, const QByteArray &payload);

    static bool isStationCode(uint8_t type) { return (type >= 180 && type <= 198) || (type >= 220 && type <= 223); }

    int relayed() const { return m_relayed; }
    int lost() const { return m_lost; }
    int duplicated() const { return m_duplicated; }

  signals:
    // A station message one program sent (before the knobs).
    void stationMessageSent(int from, const hubsim::AppMessage &message);

  private:
    void onTransmit(int from, const HubSimulator::Transmit &t);
    void deliver(int from, int to, const AppMessage &m);

    QList<HubSimulator *> m_hubs;
    QRandomGenerator m_random{20261213};
    double m_loss = 0;
    double m_duplication = 0;
    int m_delayMin = 0;
    int m_delayMax = 0;
    int m_relayed = 0;
    int m_lost = 0;
    int m_duplicated = 0;
};

} // namespace hubsim
