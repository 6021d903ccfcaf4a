#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>

// Readers and builders of the payloads that the unit services exchange with
// the hub and the timing units. Integers are little-endian. A reader never
// looks past the payload length it is given: a field that the payload does
// not hold reads as 0 (or the layout's own default).

// Bounds-checked little-endian access to one payload.
class PayloadReader
{
  public:
    PayloadReader(const quint8 *data, int length) : m_data(data), m_length(data ? qMax(0, length) : 0) {}
    int length() const { return m_length; }
    quint8 u8(int offset) const { return (offset >= 0 && offset < m_length) ? m_data[offset] : 0; }
    quint16 u16(int offset) const { return quint16(u8(offset) | (u8(offset + 1) << 8)); }
    quint32 u32(int offset) const { return quint32(u16(offset)) | (quint32(u16(offset + 2)) << 16); }
    // `count` bytes from offset, zero where the payload ends.
    QByteArray bytes(int offset, int count) const;

  private:
    const quint8 *m_data;
    int m_length;
};

// MSG_I_AM_HERE: the announcement of the hub or a unit.
struct s_i_am_here
{
    quint8 type = 0;
    QByteArray id;         // the 30 name bytes (zero-padded)
    quint16 version = 0;   // 0 unless the payload is longer than 31 bytes
    bool hasClock = false; // a gate's clock, present in payloads longer than 33 bytes
    quint32 clock = 0;
};
s_i_am_here ReadIAmHere(const quint8 *payload, int length);

// MSG_TIME_RESPONSE from the hub (GPS word at 4) or a unit (GPS word at 5).
struct s_time_response
{
    quint32 time = 0;
    bool gpsPresent = false;
    bool gpsLocked = false;
};
s_time_response ReadTimeResponse(const quint8 *payload, int length, bool fromHub);

// Race messages between the computer and the hub (start, stop, finished).
struct s_race_message
{
    quint8 raceType = 0;
    quint8 slot = 0;
};
s_race_message ReadRaceMessage(const quint8 *payload, int length);
QByteArray BuildRaceMessage(quint8 raceType, quint8 slot);
QByteArray BuildRaceStartToHub(quint8 raceType, quint8 slot, bool withTime, quint32 hubStartTime);

// MSG_TRIGGER of an RFID unit: a batch of up to five tag reads.
struct s_rfid_read
{
    quint32 time = 0;
    quint8 value = 0;
    std::array<quint8, 12> tag{};
};
struct s_rfid_batch
{
    quint8 sequence = 0;
    quint8 count = 0;       // as sent
    bool valid = false;     // false for a count above 5
    int readsInPayload = 0; // reads whose 17 bytes lie inside the payload
    std::array<s_rfid_read, 5> reads{};
};
constexpr int RFID_BATCH_MAX = 5;
s_rfid_batch ReadRFIDBatch(const quint8 *payload, int length);
QByteArray BuildTriggerReceivedRFID(quint8 sequence, quint8 count);

// MSG_TRIGGER of any other unit.
struct s_unit_trigger
{
    quint32 time = 0;
    quint8 beam = 0;
    quint32 raceClock = 0; // 0: the hub gave none
    quint16 trip = 68;
};
s_unit_trigger ReadUnitTrigger(const quint8 *payload, int length, bool gate, bool hubAnswers);

// MSG_START_TRIGGER of a start device.
struct s_start_trigger
{
    quint32 time = 0;
    QByteArray text; // 30 bytes
    quint8 kind = 3;
    quint32 further = 0;
};
s_start_trigger ReadStartTrigger(const quint8 *payload, int length);

// MSG_RACE_TIME_SYNC of a start unit.
struct s_race_time_sync
{
    bool valid = false; // byte 0 must be 0
    quint8 slot = 0;
    quint32 raceTime = 0;
};
s_race_time_sync ReadRaceTimeSync(const quint8 *payload, int length);

// Answer to MSG_BATTERY_VOLTAGE.
struct s_battery_answer
{
    quint16 reading = 0;
    bool hasPercent = false;
    quint8 percent = 0;
};
s_battery_answer ReadBatteryAnswer(const quint8 *payload, int length);

// MSG_DETECTION_FLAGS of a gate.
quint16 ReadDetectionFlags(const quint8 *payload, int length);

// Payloads the unit services send.
QByteArray BuildYouAreMine(const QByteArray &moduleSettings, quint32 flags);
QByteArray BuildFlagsWord(quint32 flags);
QByteArray BuildGunMicThreshold(quint16 threshold);
QByteArray BuildGunMicConfig(quint16 threshold);
QByteArray BuildGunStartSound(bool on);
QByteArray BuildRFIDTimeout(qint32 serialTimeoutMs);
QByteArray BuildRFIDTagFeedback(bool beep, bool flash);

// The 12 tag bytes as 24 lower-case hexadecimal digits.
QString RFIDTagText(const quint8 *tag12);
