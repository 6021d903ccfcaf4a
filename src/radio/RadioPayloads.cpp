/*
 * Translates between raw payload bytes and the structs the services use. The readers wrap the
 * payload in a PayloadReader, so short input yields zeros or defaults instead of a failure; where
 * absence matters, the length is tested and a flag or default records it. The builders append
 * fields in wire order through the two little-endian helpers. No state is kept between calls.
 */
#include "radio/RadioPayloads.h"

#include <QString>

namespace {

void putU16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

// Low half first: 0x12345678 becomes 78 56 34 12.
void putU32(QByteArray &out, quint32 v)
{
    putU16(out, quint16(v & 0xFFFF));
    putU16(out, quint16(v >> 16));
}

} // namespace

// The result has count bytes even for a short payload: 30 bytes from offset 1 of a 10-byte payload
// are 9 real ones and 21 zeros.
QByteArray PayloadReader::bytes(int offset, int count) const
{
    QByteArray out(count, '\0');
    for (int i = 0; i < count; ++i)
        out[i] = char(u8(offset + i));
    return out;
}

s_i_am_here ReadIAmHere(const quint8 *payload, int length)
{
    const PayloadReader r(payload, length);
    s_i_am_here m;
    m.type = r.u8(0);
    m.id = r.bytes(1, 30);
    // The version takes bytes 30 and 31, so at least 32 bytes are needed.
    if (r.length() > 31)
        m.version = r.u16(30);
    if (r.length() > 33) {
        m.hasClock = true;
        m.clock = r.u32(32);
    }
    return m;
}

s_time_response ReadTimeResponse(const quint8 *payload, int length, bool fromHub)
{
    const PayloadReader r(payload, length);
    s_time_response m;
    m.time = r.u32(0);
    const int gpsAt = fromHub ? 4 : 5;
    if (r.length() > gpsAt) {
        m.gpsPresent = true;
        m.gpsLocked = r.u32(gpsAt) != 0;
    }
    return m;
}

s_race_message ReadRaceMessage(const quint8 *payload, int length)
{
    const PayloadReader r(payload, length);
    return {r.u8(0), r.u8(1)};
}

QByteArray BuildRaceMessage(quint8 raceType, quint8 slot)
{
    QByteArray out;
    out.append(char(raceType));
    out.append(char(slot));
    return out;
}

QByteArray BuildRaceStartToHub(quint8 raceType, quint8 slot, bool withTime, quint32 hubStartTime)
{
    QByteArray out = BuildRaceMessage(raceType, slot);
    if (withTime)
        putU32(out, hubStartTime);
    return out;
}

s_rfid_batch ReadRFIDBatch(const quint8 *payload, int length)
{
    const PayloadReader r(payload, length);
    s_rfid_batch b;
    b.sequence = r.u8(0);
    b.count = r.u8(1);
    // The count must be checked before the loop, because reads has room for only five entries.
    b.valid = r.length() >= 2 && b.count <= RFID_BATCH_MAX;
    if (!b.valid)
        return b;
    for (int k = 0; k < b.count; ++k) {
        // After the two header bytes each read takes 17: time 4, value 1, tag 12. With count 3 and
        // 40 bytes, reads end at 19 and 36, the third would end at 53, so readsInPayload is 2.
        const int at = 2 + 17 * k;
        // A read that the payload does not hold in full is not taken.
        if (at + 17 > r.length())
            break;
        s_rfid_read &read = b.reads[k];
        read.time = r.u32(at);
        read.value = r.u8(at + 4);
        for (int i = 0; i < 12; ++i)
            read.tag[i] = r.u8(at + 5 + i);
        b.readsInPayload = k + 1;
    }
    return b;
}

QByteArray BuildTriggerReceivedRFID(quint8 sequence, quint8 count)
{
    QByteArray out;
    out.append(char(sequence));
    out.append(char(count));
    return out;
}

s_unit_trigger ReadUnitTrigger(const quint8 *payload, int length, bool gate, bool hubAnswers)
{
    const PayloadReader r(payload, length);
    s_unit_trigger t;
    t.time = r.u32(0);
    int pos = 4;
    if (gate) {
        t.beam = r.u8(4);
        pos = 5;
    }
    if (hubAnswers) {
        // The trip time is taken from the end. For a gate with 11 bytes, the race clock is at 5 to
        // 8 and the trip at 9 and 10; with 7 bytes only the trip is there and raceClock stays 0.
        if (r.length() >= pos + 2)
            t.trip = r.u16(r.length() - 2);
        // The race-clock time sits between the fields above and the trip time.
        if (r.length() >= pos + 4 + 2)
            t.raceClock = r.u32(pos);
    } else if (r.length() >= pos + 4) {
        t.raceClock = r.u32(pos);
    }
    return t;
}

s_start_trigger ReadStartTrigger(const quint8 *payload, int length)
{
    const PayloadReader r(payload, length);
    s_start_trigger s;
    s.time = r.u32(0);
    s.text = r.bytes(4, 30);
    s.kind = r.length() > 34 ? r.u8(34) : 3;
    s.further = r.length() > 35 ? r.u32(35) : 0;
    return s;
}

s_race_time_sync ReadRaceTimeSync(const quint8 *payload, int length)
{
    const PayloadReader r(payload, length);
    s_race_time_sync s;
    // The length test is needed because a missing byte also reads as 0, which would make an empty
    // payload valid.
    s.valid = r.length() >= 1 && r.u8(0) == 0;
    s.slot = r.u8(1);
    s.raceTime = r.u32(2);
    return s;
}

s_battery_answer ReadBatteryAnswer(const quint8 *payload, int length)
{
    const PayloadReader r(payload, length);
    s_battery_answer b;
    b.reading = r.u16(0);
    // The flag separates a reported 0 percent from no percentage.
    if (r.length() > 2) {
        b.hasPercent = true;
        b.percent = r.u8(2);
    }
    return b;
}

quint16 ReadDetectionFlags(const quint8 *payload, int length)
{
    return PayloadReader(payload, length).u16(0);
}

QByteArray BuildFlagsWord(quint32 flags)
{
    QByteArray out;
    putU32(out, flags);
    return out;
}

QByteArray BuildYouAreMine(const QByteArray &moduleSettings, quint32 flags)
{
    return moduleSettings + BuildFlagsWord(flags);
}

QByteArray BuildGunMicThreshold(quint16 threshold)
{
    QByteArray out;
    putU16(out, threshold);
    return out;
}

QByteArray BuildGunMicConfig(quint16 threshold)
{
    // Four bytes in all: a threshold of 500 gives F4 01 01 02.
    QByteArray out = BuildGunMicThreshold(threshold);
    out.append(char(1));
    out.append(char(2));
    return out;
}

QByteArray BuildGunStartSound(bool on)
{
    return BuildGunMicThreshold(on ? 1 : 0);
}

QByteArray BuildRFIDTimeout(qint32 serialTimeoutMs)
{
    // 300000 ms is 300 s, which does not fit the single byte (it would become 44), so 100 is sent
    // for it. Otherwise fractions are dropped: 5999 ms gives 5.
    const int seconds = serialTimeoutMs == 300000 ? 100 : serialTimeoutMs / 1000;
    return QByteArray(1, char(quint8(seconds)));
}

QByteArray BuildRFIDTagFeedback(bool beep, bool flash)
{
    QByteArray out;
    out.append(char(beep ? 1 : 0));
    out.append(char(flash ? 1 : 0));
    return out;
}

QString RFIDTagText(const quint8 *tag12)
{
    // tag12 must point to 12 readable bytes; the explicit length keeps zero bytes in the tag.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(tag12), 12).toHex());
}
