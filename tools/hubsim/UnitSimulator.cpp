/*
 * Plays the timing units behind a simulated hub and answers the program as they would. A message
 * from the program enters at handleMessage, which sorts it by destination: the hub's own id, id 0
 * for all units, or one serial. Unit replies, and the events a caller sets off such as triggers
 * and tag batches, leave through fromUnit, which frames them for the radio family and injects them
 * as received data. The units sit in one map keyed by serial, and their flags (silent, asleep,
 * off) decide what gets an answer. All clocks are offsets on one timer, so they advance together.
 */
#include "UnitSimulator.h"

namespace hubsim {

namespace {

constexpr int32_t HubId = -2;
constexpr int32_t ComputerId = -1;
constexpr uint8_t ApiRx16 = 0x81;
constexpr uint8_t ApiRxPacket900 = 0x90;

// Message codes as the units' firmware knows them.
enum : uint8_t {
    Reboot = 2,
    Shutdown = 3,
    AreYouThere = 10,
    IAmHere = 11,
    StayHere = 12,
    StayingHere = 13,
    YouAreMine = 20,
    IAmYours = 21,
    TimeRequest = 30,
    TimeResponse = 31,
    RaceArm = 40,
    RaceStart = 41,
    RaceStop = 42,
    RaceSynced = 43,
    RaceFinished = 47,
    TriggerMsg = 50,
    TriggerReceived = 51,
    StartTriggerMsg = 52,
    RaceArmed = 55,
    ClockDisplay = 56,
    GunMicAck = 57,
    ClockText = 58,
    SetGunMicThreshold = 82,
    SetGunMicConfig = 85,
    SetGunStartSound = 86,
    SetTriggerTone = 87,
    BatteryVoltage = 90,
    SetRfidTimeout = 92,
    SetRfidTagFeedback = 93,
    DetectionFlags = 100,
    GoToSleep = 110,
    Sleeping = 111,
    BootId = 201,
    BootReboot = 209,
};

// Scans and switch-offs sent to id 0 reach every unit, each of which
// answers as if it had been addressed alone.
bool reachesEveryUnit(uint8_t type)
{
    switch (type) {
    case AreYouThere:
    case Shutdown:
    case Reboot:
    case BootId:
    case BootReboot:
        return true;
    default:
        return false;
    }
}

// Low byte first whatever the host's byte order: 0x0102 becomes 02 01. le32 puts two of these
// together, low half first, so 0x01020304 becomes 04 03 02 01.
QByteArray le16(uint16_t v)
{
    QByteArray b;
    b.append(char(v & 0xFF)).append(char(v >> 8));
    return b;
}

QByteArray le32(uint32_t v)
{
    return le16(uint16_t(v & 0xFFFF)) + le16(uint16_t(v >> 16));
}

} // namespace

UnitSimulator::UnitSimulator(Family family, QObject *parent) : HubSimulator(family, parent)
{
    m_time.start();
    m_resend = new QTimer(this);
    m_resend->setInterval(250);
    // Only the oldest unanswered trigger is repeated; the later ones wait in the queue. Sleep is
    // not checked here, because a sleeping gate still sends its times.
    connect(m_resend, &QTimer::timeout, this, [this] {
        for (Unit &u : m_units)
            if (!u.unanswered.isEmpty() && !u.silent && !u.off)
                fromUnit(u, TriggerMsg, u.unanswered.first());
    });
    m_resend->start();
}

UnitSimulator::Unit &UnitSimulator::addUnit(int32_t serial, uint8_t type, const QByteArray &name, uint16_t version)
{
    Unit u;
    u.serial = serial;
    u.type = type;
    u.name = name;
    u.version = version;
    // Only the low byte of the serial fits, so serials 5 and 261 both get 0x0105. The 64-bit
    // address below holds the whole serial and tells them apart.
    u.address16 = uint16_t(0x0100 + (serial & 0xFF));
    u.address64 = be32(0x0013A200) + be32(uint32_t(serial));
    // Each unit's clock started at its own moment.
    u.clockOffset = 10000 + 1000 * (serial % 50);
    // Adding a serial again replaces the unit and all its state. The reference returned is to the
    // entry in the map, not to the local copy, so fields set through it take effect.
    m_units.insert(serial, u);
    return m_units[serial];
}

UnitSimulator::Unit *UnitSimulator::unit(int32_t serial)
{
    // An unknown serial gives null. Looking it up with operator[] would add an empty unit instead.
    auto it = m_units.find(serial);
    return it == m_units.end() ? nullptr : &it.value();
}

void UnitSimulator::setSilent(int32_t serial, bool silent)
{
    if (Unit *u = unit(serial))
        u->silent = silent;
}

uint32_t UnitSimulator::unitClock(int32_t serial) const
{
    const auto it = m_units.constFind(serial);
    const int64_t offset = it == m_units.constEnd() ? 0 : it->clockOffset;
    // Wraps to 0 after 24 hours. Serial 7 has an offset of 17000, so 5000 ms after the start its
    // clock reads 22000; an unknown serial reads the plain timer.
    return uint32_t((m_time.elapsed() + offset) % 86400000);
}

uint32_t UnitSimulator::hubClock() const
{
    return uint32_t((m_time.elapsed() + m_hubClockOffset) % 86400000);
}

void UnitSimulator::fromUnit(const Unit &u, uint8_t type, const QByteArray &payload, int32_t destination)
{
    const QByteArray rf = buildMessage(u.serial, destination, type, payload);
    if (family() == Family900) {
        // A 900 MHz frame names the sender by its 64-bit address, a 2.4 GHz frame by the 16-bit
        // one followed by the signal strength. The message itself is the same in both.
        inject(buildFrame(ApiRxPacket900, u.address64 + be16(0xFFFE) + QByteArray(1, char(0x01)) + rf));
        return;
    }
    QByteArray d = be16(u.address16);
    d.append(char(u.signal));
    d.append(char(0));
    inject(buildFrame(ApiRx16, d + rf));
}

void UnitSimulator::announce(int32_t serial)
{
    Unit *u = unit(serial);
    if (!u)
        return;
    // Fixed layout: type in byte 0, name in bytes 1 to 29, version in bytes 30 and 31. Each
    // replace swaps equal lengths, so a long name is cut and the version stays in place. Gates add
    // four bytes of clock.
    QByteArray payload(32, char(0));
    payload[0] = char(u->type);
    payload.replace(1, qMin<int>(u->name.size(), 29), u->name.left(29));
    payload.replace(30, 2, le16(u->version));
    if (u->type == Gate)
        payload += le32(unitClock(serial));
    // Announcing switches the unit on again, so a caller that wants a shut down unit to stay off
    // must check the flag first.
    u->off = false;
    fromUnit(*u, IAmHere, payload);
}

void UnitSimulator::trigger(int32_t serial, uint32_t unitTime, uint8_t beams)
{
    Unit *u = unit(serial);
    if (!u)
        return;
    QByteArray payload = le32(unitTime);
    if (u->type == Gate)
        payload.append(char(beams));
    // The hub relays the trigger and appends the radio trip time.
    payload += le16(m_tripTime);
    // With triggers A, B and C in a row only A goes out now. The answer to A makes answerUnit send
    // B, and the answer to B sends C.
    if (u->resendsUntilAnswered) {
        u->unanswered.append(payload);
        if (u->unanswered.size() > 1)
            return; // goes once the ones before it are answered
    }
    fromUnit(*u, TriggerMsg, payload);
}

void UnitSimulator::startTrigger(int32_t serial, uint32_t unitTime, const QByteArray &text, uint8_t kind,
                                 uint32_t further)
{
    Unit *u = unit(serial);
    if (!u)
        return;
    // At most 29 bytes of text go into the 30-byte field, so its last byte is always zero.
    QByteArray name(30, char(0));
    name.replace(0, qMin<int>(text.size(), 29), text.left(29));
    fromUnit(*u, StartTriggerMsg, le32(unitTime) + name + QByteArray(1, char(kind)) + le32(further));
}

void UnitSimulator::rfidBatch(int32_t serial, const QList<TagRead> &reads)
{
    Unit *u = unit(serial);
    if (!u)
        return;
    QByteArray payload;
    // The number rises by one per batch and wraps from 255 to 0. Each read takes 17 bytes (time 4,
    // value 1, tag 12), so a batch of two is 36 bytes long.
    payload.append(char(u->sequence++));
    payload.append(char(reads.size()));
    for (const TagRead &r : reads) {
        // Cut first, then padded: the padding length can't become negative for a tag longer than
        // 12 bytes.
        QByteArray epc = r.epc.left(12);
        epc.append(QByteArray(12 - epc.size(), char(0)));
        payload += le32(r.time) + QByteArray(1, char(r.value)) + epc;
    }
    // Kept with its sequence number, so that resendLastBatch repeats the very same bytes and not a
    // new batch.
    u->lastBatch = payload;
    fromUnit(*u, TriggerMsg, payload);
}

void UnitSimulator::resendLastBatch(int32_t serial)
{
    Unit *u = unit(serial);
    if (u && !u->lastBatch.isEmpty())
        fromUnit(*u, TriggerMsg, u->lastBatch);
}

void UnitSimulator::reportSleeping(int32_t serial)
{
    if (Unit *u = unit(serial)) {
        u->asleep = true;
        fromUnit(*u, Sleeping, QByteArray());
    }
}

void UnitSimulator::wake(int32_t serial)
{
    if (Unit *u = unit(serial))
        u->asleep = false;
}

QList<HubSimulator::Transmit> UnitSimulator::unitMessages(int32_t serial) const
{
    QList<Transmit> out;
    // Serial 0 selects the messages to all units. A scan sent to id 0 is listed once for each unit
    // handleMessage passes it on to here, under that unit's own serial.
    for (const Transmit &t : m_toUnits) {
        if (serial == 0 || t.message.destination == serial)
            out.append(t);
    }
    return out;
}

int UnitSimulator::messagesOfType(uint8_t type, int32_t destination) const
{
    int n = 0;
    for (const Transmit &t : transmits()) {
        if (t.message.valid && t.message.type == type && t.message.destination == destination)
            ++n;
    }
    return n;
}

bool UnitSimulator::handleMessage(const Transmit &t)
{
    const AppMessage &m = t.message;
    if (!m.valid)
        return false;
    if (m.destination == HubId) {
        if (answerHub(m))
            return true;
        return HubSimulator::handleMessage(t);
    }
    // The flag stops endless recursion when a unit has serial 0: its copy still carries
    // destination 0 and would be spread again. With the flag set it goes on to the unit lookup
    // below.
    if (m.destination == 0 && !m_broadcasting && reachesEveryUnit(m.type)) {
        // Through the whole chain of handlers, so that units with a
        // bootloader answer as their bootloader or their application would.
        m_broadcasting = true;
        bool answered = false;
        for (int32_t serial : serials()) {
            Transmit each = t;
            each.message.destination = serial;
            // The call stands before the || so that it runs for each unit; the other way round,
            // the first answer would keep the message from the rest.
            answered = handleMessage(each) || answered;
        }
        m_broadcasting = false;
        return answered;
    }
    if (Unit *u = unit(m.destination)) {
        // Recorded before the unit decides whether to answer, so messages to a silent, sleeping or
        // switched-off unit are listed too.
        m_toUnits.append(t);
        return answerUnit(*u, m);
    }
    // A broadcast clock text reaches every clock unit, and each answers it.
    if (m.destination == 0 && m.type == ClockText) {
        bool answered = false;
        for (Unit &u : m_units) {
            if (u.type == Clock)
                answered = answerUnit(u, m) || answered;
        }
        return answered;
    }
    return false;
}

bool UnitSimulator::answerHub(const AppMessage &m)
{
    switch (m.type) {
    case TimeRequest:
        sendMessage(HubId, ComputerId, TimeResponse, le32(hubClock()), 0, hubAddress64());
        return true;
    case RaceStart:
    case RaceStop:
    case RaceFinished:
        // Still true though nothing is sent: the message counts as handled and is not passed to
        // the base class.
        if (!m_answersRace)
            return true;
        sendMessage(HubId, ComputerId, m.type, m.payload.left(2), 0, hubAddress64());
        return true;
    default:
        return false;
    }
}

bool UnitSimulator::answerUnit(Unit &u, const AppMessage &m)
{
    if (u.silent || u.off)
        return false;
    // A sleeping gate still times: it wakes to send a time and listens for
    // its answer until it has one.
    const bool awaitsAnswer = m.type == TriggerReceived && !u.unanswered.isEmpty();
    // Asleep, a unit ignores even Are You There; wake() makes it listen again.
    if (u.asleep && m.type != Shutdown && !awaitsAnswer)
        return false;
    switch (m.type) {
    case AreYouThere:
        announce(u.serial);
        return true;
    case YouAreMine:
        u.claimed = true;
        // The flags are the last four payload bytes, low byte first: 05 01 00 00 gives 261. The
        // uint8_t casts keep bytes from 0x80 up from turning negative and filling the higher bits.
        // A shorter payload still claims the unit but leaves the flags as they were.
        if (m.payload.size() >= 4)
            u.claimedFlags = uint32_t(uint8_t(m.payload[m.payload.size() - 4])) |
                             uint32_t(uint8_t(m.payload[m.payload.size() - 3])) << 8 |
                             uint32_t(uint8_t(m.payload[m.payload.size() - 2])) << 16 |
                             uint32_t(uint8_t(m.payload[m.payload.size() - 1])) << 24;
        fromUnit(u, IAmYours, QByteArray());
        return true;
    case StayHere:
        fromUnit(u, StayingHere, QByteArray());
        return true;
    case TimeRequest: {
        ++u.polls;
        QByteArray payload = le32(unitClock(u.serial)) + QByteArray(1, char(0));
        if (u.gps >= 0)
            payload += le32(uint32_t(u.gps));
        fromUnit(u, TimeResponse, payload);
        return true;
    }
    case BatteryVoltage: {
        ++u.polls;
        QByteArray payload = le16(u.batteryRaw);
        if (u.batteryPercent >= 0 && (u.type == Rfid || u.type == Clock))
            payload.append(char(u.batteryPercent));
        fromUnit(u, BatteryVoltage, payload);
        return true;
    }
    case RaceArm:
        u.armed = true;
        fromUnit(u, RaceArm, QByteArray());
        return true;
    case RaceStart:
        u.inRace = true;
        fromUnit(u, RaceStart, QByteArray());
        if (u.type == Gate && u.reportsSynced)
            fromUnit(u, RaceSynced, QByteArray());
        return true;
    case RaceStop:
        u.inRace = false;
        fromUnit(u, RaceStop, QByteArray());
        return true;
    case RaceArmed:
    case ClockDisplay:
    case GunMicAck:
    case ClockText:
    case SetGunMicThreshold:
    case SetGunMicConfig:
    case SetGunStartSound:
    case SetRfidTimeout:
    case SetRfidTagFeedback:
        fromUnit(u, m.type, QByteArray());
        return true;
    case SetTriggerTone:
        fromUnit(u, m.type, m.payload.left(1));
        return true;
    case DetectionFlags:
        fromUnit(u, DetectionFlags, le16(u.beamFlags));
        return true;
    case TriggerReceived:
        // The answer carries no number: it answers the oldest trigger sent.
        if (u.type != Rfid && !u.unanswered.isEmpty()) {
            // The next trigger goes out at once instead of waiting for the resend timer, and in
            // the order the triggers were made.
            u.unanswered.removeFirst();
            if (!u.unanswered.isEmpty())
                fromUnit(u, TriggerMsg, u.unanswered.first());
        }
        return true;
    case GoToSleep:
        u.asleep = true;
        fromUnit(u, Sleeping, QByteArray());
        return true;
    case Shutdown:
        // The answer still goes out after the flag is set, since fromUnit doesn't look at it. From
        // then on the unit answers nothing until announce() clears it.
        u.off = true;
        fromUnit(u, Shutdown, QByteArray());
        return true;
    default:
        return false;
    }
}

} // namespace hubsim
