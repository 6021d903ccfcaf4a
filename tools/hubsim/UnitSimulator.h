#pragma once

#include "HubSimulator.h"

#include <QList>
#include <QMap>
#include <QTimer>

namespace hubsim {

// The hub with timing units behind it. The hub itself answers its time
// requests and the race start, stop and finished messages; each simulated
// unit answers the computer's polls as its firmware would and can be made to
// announce itself, trigger, start a race, send RFID tag batches, report that
// it sleeps, or fall silent.
class UnitSimulator : public HubSimulator
{
    Q_OBJECT
  public:
    // Unit types as the units announce them.
    enum UnitType : uint8_t {
        StartDevice = 1,
        Gate = 2,
        Trigger = 6,
        Clock = 7,
        StartDeviceV2 = 8,
        Rfid = 14,
    };

    struct TagRead
    {
        uint32_t time = 0;
        uint8_t value = 0;
        QByteArray epc; // 12 bytes
    };

    struct Unit
    {
        int32_t serial = 0;
        uint8_t type = Gate;
        QByteArray name;
        uint16_t version = 119;
        uint16_t address16 = 0;
        QByteArray address64;    // 8 bytes
        uint8_t signal = 0x28;   // signal strength byte of its frames
        int64_t clockOffset = 0; // unit clock = simulator clock + offset
        uint16_t batteryRaw = 500;
        int batteryPercent = -1; // RFID units and clocks may send their own percentage
        uint16_t beamFlags = 0xF0;
        bool silent = false;  // answers nothing
        bool asleep = false;  // told to sleep: answers nothing until woken
        bool claimed = false; // received MSG_YOU_ARE_MINE
        uint32_t claimedFlags = 0;
        bool armed = false;
        bool inRace = false;
        bool off = false;     // switched off by MSG_SHUTDOWN
        uint8_t sequence = 0; // next RFID batch number
        QByteArray lastBatch; // payload of the last RFID batch sent
        int polls = 0;        // requests received (time and battery)
        // A gate that, back in the race, reports itself synchronised with
        // its neighbour at once.
        bool reportsSynced = false;
        // -1: the unit has no GPS; 0 or 1: GPS present, locked when 1.
        int gps = -1;
        // Keeps each trigger until the computer answers it, sending them one
        // at a time and the oldest again every 250 ms meanwhile.
        bool resendsUntilAnswered = false;
        QList<QByteArray> unanswered; // trigger payloads, oldest first
    };

    explicit UnitSimulator(Family family = Family24, QObject *parent = nullptr);

    // Units.
    Unit &addUnit(int32_t serial, uint8_t type, const QByteArray &name, uint16_t version = 119);
    Unit *unit(int32_t serial);
    QList<int32_t> serials() const { return m_units.keys(); }
    void setSilent(int32_t serial, bool silent);
    // The unit's own clock in milliseconds.
    uint32_t unitClock(int32_t serial) const;

    // The hub's side.
    void setAnswersRace(bool on) { m_answersRace = on; }
    void setHubClockOffset(int64_t offset) { m_hubClockOffset = offset; }
    uint32_t hubClock() const;
    // Milliseconds the hub appends to every relayed trigger.
    void setTripTime(uint16_t ms) { m_tripTime = ms; }

    // What units do on their own.
    void announce(int32_t serial);
    void trigger(int32_t serial, uint32_t unitTime, uint8_t beams = 0xF0);
    void startTrigger(int32_t serial, uint32_t unitTime, const QByteArray &text, uint8_t kind = 1,
                      uint32_t further = 0);
    // A batch of tag reads under the unit's next sequence number.
    void rfidBatch(int32_t serial, const QList<TagRead> &reads);
    // The last batch again, as a unit does when its answer did not arrive.
    void resendLastBatch(int32_t serial);
    void reportSleeping(int32_t serial);
    void wake(int32_t serial);

    // Messages the program sent to units (not to the hub), in order.
    QList<Transmit> unitMessages(int32_t serial = 0) const;
    int messagesOfType(uint8_t type, int32_t destination) const;

  protected:
    bool handleMessage(const Transmit &transmit) override;

  private:
    void fromUnit(const Unit &u, uint8_t type, const QByteArray &payload, int32_t destination = -1);
    bool answerUnit(Unit &u, const AppMessage &m);
    bool answerHub(const AppMessage &m);

    QMap<int32_t, Unit> m_units;
    QElapsedTimer m_time;
    bool m_answersRace = true;
    int64_t m_hubClockOffset = 0;
    uint16_t m_tripTime = 25;
    QList<Transmit> m_toUnits;
    QTimer *m_resend = nullptr;
    bool m_broadcasting = false;
};

} // namespace hubsim
