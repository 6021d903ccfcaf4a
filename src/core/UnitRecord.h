#pragma once

#include <QtGlobal>

#include <array>

// One timing unit as the computer knows it. Field order and widths follow the
// unit's record everywhere it is kept (unit table, remembered and locked lists,
// recovery file).
struct s_unit_data
{
    quint8 state = 0;
    quint8 type = 0;
    quint16 MY_address = 0;
    std::array<quint8, 8> address64{};
    qint32 serial = 0;
    quint16 version = 0;
    std::array<char, 30> id{};
    quint32 flags = 0;
    quint8 beam_flags = 0;
    quint32 unit_clock = 0;
    quint32 last_mark = 0;
    quint8 lane_order = 0;
    qint32 clock_offset = 0;
    qint64 offset_sum = 0; // three offsets: far-off clocks would overflow 32 bits
    quint16 battery = 0;
    std::array<quint16, 5> battery_samples{};
    quint8 battery_index = 0;
    quint8 reception = 0;
    std::array<quint8, 5> reception_samples{};
    quint8 reception_index = 0;
    quint8 unanswered = 0;
    quint8 sleep_state = 0;
    quint8 gps_present = 0;
    quint8 gps_locked = 0;
    qint16 ready_countdown = 0;
    qint16 claim_countdown = 0;
    qint16 battery_countdown = 0;
    qint16 time_countdown = 0;
    qint16 race_countdown = 0;
    qint16 settle_countdown = 0;
    qint16 sleep_countdown = 0;
    qint16 sleeping_countdown = 0;
    // Hold-off of a gate's beam request (the race screen's alignment check).
    qint16 beam_countdown = 0;
    // Cycle of the unit's warning icons: the one shown and when it last changed (race clock ms).
    quint8 warning_index = 0;
    quint32 warning_time = 0;

    bool operator==(const s_unit_data &) const = default;
};

// Serial numbers with a meaning of their own.
constexpr qint32 UNIT_SERIAL_NONE = -3; // a unit that has no serial number
constexpr qint32 UNIT_SERIAL_HUB = -2;  // the hub's radio module

// A battery or reception value that has not been measured.
constexpr quint16 UNIT_VALUE_UNKNOWN = 101;
// Requests without an answer after which a unit counts as lost.
constexpr quint8 UNIT_UNANSWERED_LOST = 15;

// Bits of the flags word.
constexpr quint32 UNIT_FLAG_IN_USE = 0x1;               // bit 0
constexpr quint32 UNIT_FLAG_ATTACHED = 0x2;             // bit 1
constexpr quint32 UNIT_FLAG_ROLE = 0x4;                 // bit 2
constexpr quint32 UNIT_FLAG_REMEMBERED = 0x200;         // bit 9
constexpr quint32 UNIT_FLAG_CLOCK_SYNCED = 0x400;       // bit 10
constexpr quint32 UNIT_FLAG_TIME_ANSWERED = 0x800;      // bit 11
constexpr quint32 UNIT_FLAG_BATTERY_ANSWERED = 0x1000;  // bit 12
constexpr quint32 UNIT_FLAG_SLEEPING = 0x2000;          // bit 13
constexpr quint32 UNIT_FLAG_ARMED = 0x100000;           // bit 20
constexpr quint32 UNIT_FLAG_IN_RACE = 0x200000;         // bit 21 (start devices: mic configured)
constexpr quint32 UNIT_FLAG_RACE_SYNCED = 0x400000;     // bit 22 (start devices: start sound set)
constexpr quint32 UNIT_FLAG_AS_TRIGGER = 0x800000;      // bit 23
constexpr quint32 UNIT_FLAG_END_GATE = 0x1000000;       // bit 24 (start devices: trigger tone on)
constexpr quint32 UNIT_FLAG_SHORT_RANGE = 0x2000000;    // bit 25 (start devices: tone acknowledged)
constexpr quint32 UNIT_FLAG_SYNC_RECEIVED = 0x8000000;  // bit 27
constexpr quint32 UNIT_FLAG_RFID_TIMEOUT = 0x40000000;  // bit 30
constexpr quint32 UNIT_FLAG_RFID_FEEDBACK = 0x80000000; // bit 31

// Unit states.
enum : quint8 {
    UNIT_STATE_NOT_CONNECTED = 0,
    UNIT_STATE_CONNECTED = 1,
    UNIT_STATE_WARNING = 2,
    UNIT_STATE_DISABLED = 3,
    UNIT_STATE_LOST = 4,
    UNIT_STATE_FIRMWARE = 5,
    UNIT_STATE_INCOMPATIBLE = 6,
    UNIT_STATE_WAITING = 7,
    UNIT_STATE_GPS_LOCKED = 8,
};

// Unit types.
enum : quint8 {
    UNIT_TYPE_HUB = 0,
    UNIT_TYPE_START_DEVICE = 1,
    UNIT_TYPE_GATE = 2,
    UNIT_TYPE_USB = 3,
    UNIT_TYPE_LADDER = 4,
    UNIT_TYPE_WATER = 5,
    UNIT_TYPE_TRIGGER = 6,
    UNIT_TYPE_CLOCK = 7,
    UNIT_TYPE_START_DEVICE_V2 = 8,
    UNIT_TYPE_REMOTE_AUDIO = 9,
    UNIT_TYPE_GATE_900 = 10,
    UNIT_TYPE_START_DEVICE_V2_900 = 11,
    UNIT_TYPE_USB_900 = 12,
    UNIT_TYPE_START_DEVICE_900 = 13,
    UNIT_TYPE_RFID = 14,
    UNIT_TYPE_RFID_900 = 15,
};

constexpr int UnitTableSize = 46;

// The record of a unit not known yet: no type, no lane, battery and
// reception unknown. The hub's own record is the same with its type and serial.
// Constant-initialised, so that the unit tables built from them at start-up
// never see them unset.
constexpr s_unit_data MakeUnitRecordOfType(quint8 type, qint32 serial)
{
    s_unit_data u;
    u.type = type;
    u.address64 = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    u.serial = serial;
    u.lane_order = 20;
    u.battery = UNIT_VALUE_UNKNOWN;
    u.battery_samples.fill(UNIT_VALUE_UNKNOWN);
    u.reception = UNIT_VALUE_UNKNOWN;
    u.reception_samples.fill(UNIT_VALUE_UNKNOWN);
    u.sleep_state = 2;
    return u;
}
constexpr s_unit_data MakeBlankUnitRecord() { return MakeUnitRecordOfType(0xFF, 0); }
inline constexpr s_unit_data BlankUnitRecord = MakeBlankUnitRecord();
inline constexpr s_unit_data HubUnitRecord = MakeUnitRecordOfType(UNIT_TYPE_USB, UNIT_SERIAL_HUB);

// Every unit the computer works with; the settings store fills it from the
// remembered units at start-up, the radio keeps it from then on.
extern std::array<s_unit_data, UnitTableSize> UnitTable;

bool IsGateType(int type);
bool IsStartDeviceType(int type);
// Sets every countdown except settle_countdown to 0.
void ClearUnitCountdowns(s_unit_data &unit);
