/*
 * Plays bench units that answer version, configuration, production and microphone requests on top
 * of the bootloader and plain unit behaviour. handleMessage offers each valid message to
 * answerFor, which replies through from and the inherited sendFrom; what it declines goes on to
 * BootloaderUnitSimulator. Replies made here bypass that class's loss and round-trip delay.
 * Records are kept by serial number, and a production exchange moves the configuration and
 * production records to the new one.
 */
#include "ServiceUnits.h"

namespace hubsim {

namespace {

enum : uint8_t {
    Version = 1,
    Reboot = 2,
    SetProduction = 61,
    GetConfiguration = 80,
    SetConfiguration = 81,
    MicSample = 250,
};
constexpr uint8_t GateType = 2;
constexpr uint8_t TriggerType = 6;
constexpr uint8_t ClockType = 7;
constexpr uint8_t GateType900 = 10;
constexpr uint8_t RfidType = 14;
constexpr int NameSize = 30;

QByteArray le16(uint16_t v)
{
    QByteArray b;
    b.append(char(v & 0xFF)).append(char(v >> 8));
    return b;
}

// The text is cut to size - 1 bytes so that a zero ends the field, and replacing as many bytes as
// are written keeps its length. "Gate" in 30 bytes leaves 26 zeros.
QByteArray nameField(const QByteArray &name, int size)
{
    QByteArray b(size, char(0));
    b.replace(0, qMin<int>(int(name.size()), size - 1), name.left(size - 1));
    return b;
}

} // namespace

ServiceUnitSimulator::ServiceUnitSimulator(Family family, QObject *parent) : BootloaderUnitSimulator(family, parent) {}

int ServiceUnitSimulator::configurationSize(uint8_t type)
{
    switch (type) {
    case GateType:
    case GateType900:
    case TriggerType:
        return 51;
    case ClockType:
        return 50;
    case RfidType:
        return 48;
    default:
        return 52;
    }
}

void ServiceUnitSimulator::addConfiguration(int32_t serial)
{
    const Unit *u = unit(serial);
    if (!u)
        return;
    const int size = configurationSize(u->type);
    QByteArray record = nameField(u->name, NameSize);
    // A 51-byte record gets 0x5E to 0x72 in bytes 30 to 50.
    for (int i = NameSize; i < size; ++i)
        record.append(char(0x40 + i));
    m_config.insert(serial, record);
}

void ServiceUnitSimulator::startInBootloader(int32_t serial)
{
    UnitBootloader *boot = bootloader(serial);
    QList<UnitBootloader::Answer> ignored;
    // Going through take with Reboot uses the normal way in, so boots counts this start too; no
    // answer results.
    if (boot && !boot->inBootloader())
        boot->take(Reboot, QByteArray(), ignored);
}

void ServiceUnitSimulator::from(int32_t serial, uint8_t type, const QByteArray &payload)
{
    sendFrom(serial, {type, 0, payload});
}

void ServiceUnitSimulator::renumber(int32_t from, int32_t to)
{
    Unit *old = unit(from);
    if (!old || from == to)
        return;
    // Copied before addUnit, so the new unit's values do not depend on the old entry, which stays
    // but goes off and silent.
    const Unit copy = *old;
    old->off = true;
    old->silent = true;
    Unit &n = addUnit(to, copy.type, copy.name, copy.version);
    n.batteryRaw = copy.batteryRaw;
    n.beamFlags = copy.beamFlags;
    if (m_config.contains(from))
        m_config.insert(to, m_config.take(from));
    m_production.insert(to, m_production.take(from));
}

bool ServiceUnitSimulator::answerFor(int32_t serial, const AppMessage &m)
{
    Unit *u = unit(serial);
    if (!u || u->off || u->silent)
        return false;
    UnitBootloader *boot = bootloader(serial);
    const bool inBoot = boot && boot->inBootloader();
    switch (m.type) {
    case Version:
        // Declining hands the message to the base class, where the running bootloader swallows it
        // unanswered.
        if (inBoot)
            return false;
        from(serial, Version, le16(u->version));
        return true;
    case GetConfiguration:
        if (inBoot || !m_config.contains(serial))
            return false;
        from(serial, GetConfiguration, m_config.value(serial));
        return true;
    case SetConfiguration: {
        // Only a payload of the stored size is accepted, so a record keeps the size
        // addConfiguration gave it.
        if (inBoot || !m_config.contains(serial) || m.payload.size() != m_config.value(serial).size())
            return false;
        m_config.insert(serial, m.payload);
        u->name = m.payload.left(NameSize);
        u->name.truncate(u->name.indexOf('\0') < 0 ? NameSize : u->name.indexOf('\0'));
        from(serial, SetConfiguration, QByteArray());
        return true;
    }
    case SetProduction: {
        if (inBoot || m.payload.size() < 8)
            return false;
        const uint8_t *p = reinterpret_cast<const uint8_t *>(m.payload.constData());
        Production record;
        // Little-endian fields: 39 30 00 00 gives serial 12345, and EA 07 gives year 2026.
        record.serial = uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
        record.year = uint16_t(p[4] | p[5] << 8);
        record.month = p[6];
        record.day = p[7];
        record.set = true;
        m_production.insert(serial, record);
        // With answers withheld the record is stored but the unit keeps its old number. Otherwise
        // the answer goes out before renumber, still under the old number.
        if (!m_answersProduction)
            return true;
        from(serial, SetProduction, QByteArray());
        renumber(serial, int32_t(record.serial));
        return true;
    }
    case MicSample:
        if (inBoot)
            return false;
        from(serial, MicSample, le16(uint16_t(m_mic.value(serial))));
        return true;
    default:
        return false;
    }
}

bool ServiceUnitSimulator::handleMessage(const Transmit &t)
{
    const AppMessage &m = t.message;
    if (!m.valid)
        return BootloaderUnitSimulator::handleMessage(t);
    // Messages to id 0 also reach the unit still without a number, which
    // takes its production exchange; scans reach every unit (UnitSimulator).
    if (answerFor(m.destination, m))
        return true;
    return BootloaderUnitSimulator::handleMessage(t);
}

} // namespace hubsim
