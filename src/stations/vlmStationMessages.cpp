/*
 * Turns station payload bytes into structs and back, and hands finished payloads to the radio. A
 * Build function appends its fields through StationPayloadWriter in the order in which the
 * matching Read function takes them, so a change to one side has to be made on the other too.
 * UnpackStationMessage handles the header of a received frame and decides by its destination
 * whether the message concerns this computer. The readers keep nothing between calls, but a struct
 * may be partly filled when its reader answers false.
 */
#include "stations/vlmStationMessages.h"

#include "radio/xbee.h"
#include "radio/xbee_message.h"

#include <algorithm>
#include <array>

Q_LOGGING_CATEGORY(lcStations, "velmora.stations", QtWarningMsg)

bool StationPayloadReader::need(int n)
{
    // The failure sticks: with 3 bytes left a u32 fails without moving the position, and a u8
    // after it fails too although one byte would fit. That is what lets the Read functions test
    // ok() once at the end.
    if (!m_ok || n < 0 || m_pos + n > m_length) {
        m_ok = false;
        return false;
    }
    return true;
}

bool StationPayloadReader::text(QByteArray &out, int maxLength)
{
    out.clear();
    if (!m_ok)
        return false;
    // With maxLength 15 the loop looks at offsets 0 to 15, so 15 bytes followed by their 0 pass,
    // while 16 bytes before the 0 fail. The second bound in the loop keeps both cases inside the
    // payload.
    const int limit = maxLength < 0 ? m_length - m_pos : std::min(maxLength, m_length - m_pos - 1);
    for (int i = 0; i <= limit && m_pos + i < m_length; ++i) {
        if (m_data[m_pos + i] == 0) {
            out = QByteArray(reinterpret_cast<const char *>(m_data + m_pos), i);
            // Steps over the 0 byte as well, so that the next field starts right behind it; an
            // empty text still uses one byte.
            m_pos += i + 1;
            return true;
        }
    }
    m_ok = false; // no terminator within the payload (or the limit)
    return false;
}

bool StationPayloadReader::u8(quint8 &value)
{
    // Cleared before the check, here and in the wider integers, so a failed read leaves 0 and not
    // the caller's old value.
    value = 0;
    if (!need(1))
        return false;
    value = m_data[m_pos++];
    return true;
}

bool StationPayloadReader::u16(quint16 &value)
{
    value = 0;
    if (!need(2))
        return false;
    value = quint16(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return true;
}

bool StationPayloadReader::u32(quint32 &value)
{
    value = 0;
    if (!need(4))
        return false;
    // The bytes 78 56 34 12 (hex) give 0x12345678. Each byte is widened to unsigned first, since a
    // top byte of 0x80 or more shifted by 24 would reach the sign bit of an int.
    value = quint32(m_data[m_pos]) | (quint32(m_data[m_pos + 1]) << 8) | (quint32(m_data[m_pos + 2]) << 16) |
            (quint32(m_data[m_pos + 3]) << 24);
    m_pos += 4;
    return true;
}

QByteArray StationPayloadReader::rest()
{
    if (!m_ok)
        return {};
    const QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), m_length - m_pos);
    m_pos = m_length;
    return out;
}

StationPayloadWriter &StationPayloadWriter::text(const QByteArray &value)
{
    // A text ends at its first 0 byte on the air, so none may sit inside it.
    const int end = value.indexOf('\0');
    m_bytes.append(end < 0 ? value : value.left(end));
    m_bytes.append('\0');
    return *this;
}

StationPayloadWriter &StationPayloadWriter::u8(quint8 value)
{
    m_bytes.append(char(value));
    return *this;
}

StationPayloadWriter &StationPayloadWriter::u16(quint16 value)
{
    m_bytes.append(char(value & 0xFF)).append(char(value >> 8));
    return *this;
}

StationPayloadWriter &StationPayloadWriter::u32(quint32 value)
{
    // Lowest byte first, the order StationPayloadReader::u32 expects, whatever the byte order of
    // the machine.
    for (int i = 0; i < 4; ++i)
        m_bytes.append(char((value >> (8 * i)) & 0xFF));
    return *this;
}

StationPayloadWriter &StationPayloadWriter::raw(const QByteArray &value)
{
    m_bytes.append(value);
    return *this;
}

bool UnpackStationMessage(const quint8 *rf, int rfLength, xbee_message &msg)
{
    if (!xbee_unpack_message(&msg, rf, rfLength))
        return false;
    // The radio does not select by this id, as SendStationPayload broadcasts; messages for other
    // computers are dropped here.
    return msg.destination == 0 || msg.destination == LocalRadioId;
}

int StationChunkSize()
{
    return std::min(
        {STATION_CHUNK_MAX, XBEE24_MAX_PAYLOAD - STATION_CHUNK_HEADER, XBEE900_MAX_PAYLOAD - STATION_CHUNK_HEADER});
}

int StationChunkCount(int length, int chunkSize)
{
    // With chunks of 71 bytes, 141 bytes make 2 chunks, 142 make 3 with the last one empty, and a
    // full record of 1000 makes 15, which fits the one-byte count of the header. A chunk size of 0
    // or less gives 1 instead of a division by zero.
    return chunkSize > 0 ? std::max(length, 0) / chunkSize + 1 : 1;
}

namespace {

bool readName(StationPayloadReader &r, QByteArray &name)
{
    // Names are compared whole, so a longer text simply names no computer;
    // the limit only keeps the read inside a sane field.
    return r.text(name, STATION_MEMBER_RECORD_MAX);
}

} // namespace

bool ReadStationAnnounce(const quint8 *payload, int length, s_station_announce &out)
{
    StationPayloadReader r(payload, length);
    readName(r, out.name);
    r.text(out.description);
    return r.ok();
}

QByteArray BuildStationAnnounce(const QByteArray &name, const QByteArray &description)
{
    return StationPayloadWriter().text(name).text(description).bytes();
}

bool ReadStationCheckIn(const quint8 *payload, int length, s_station_check_in &out)
{
    StationPayloadReader r(payload, length);
    r.text(out.description);
    r.text(out.rfid);
    r.text(out.number);
    return r.ok();
}

QByteArray BuildStationCheckIn(const s_station_check_in &checkIn)
{
    return StationPayloadWriter().text(checkIn.description).text(checkIn.rfid).text(checkIn.number).bytes();
}

bool ReadStationCheckInEcho(const quint8 *payload, int length, QByteArray &description, QByteArray &key)
{
    StationPayloadReader r(payload, length);
    r.text(description);
    r.text(key);
    return r.ok();
}

QByteArray BuildStationCheckInEcho(const QByteArray &description, const QByteArray &key)
{
    return StationPayloadWriter().text(description).text(key).bytes();
}

bool ReadStationCheckInEdit(const quint8 *payload, int length, s_station_check_in_edit &out)
{
    StationPayloadReader r(payload, length);
    r.text(out.description);
    r.text(out.number);
    // Read by position, not as text, so field number 0 is a normal value and does not end
    // anything.
    r.u8(out.field);
    r.text(out.value);
    return r.ok();
}

QByteArray BuildStationCheckInEdit(const s_station_check_in_edit &edit)
{
    return StationPayloadWriter().text(edit.description).text(edit.number).u8(edit.field).text(edit.value).bytes();
}

bool ReadStationName(const quint8 *payload, int length, QByteArray &name)
{
    StationPayloadReader r(payload, length);
    return readName(r, name);
}

QByteArray BuildStationName(const QByteArray &name)
{
    return StationPayloadWriter().text(name).bytes();
}

bool ReadStationNameValue(const quint8 *payload, int length, s_station_name_value &out)
{
    StationPayloadReader r(payload, length);
    readName(r, out.name);
    r.u32(out.value);
    return r.ok();
}

QByteArray BuildStationNameValue(const QByteArray &name, quint32 value)
{
    return StationPayloadWriter().text(name).u32(value).bytes();
}

bool ReadStartLineRaceStart(const quint8 *payload, int length, s_start_line_race_start &out)
{
    StationPayloadReader r(payload, length);
    readName(r, out.name);
    r.text(out.raceId, STATION_RECORD_TEXT_MAX);
    r.text(out.event, STATION_RECORD_TEXT_MAX);
    r.text(out.heatKey, STATION_RECORD_TEXT_MAX);
    // Taken before the start time is read, so it counts the four texts with their 0 bytes but not
    // the 4 bytes of the time.
    out.textsLength = r.position();
    r.u32(out.start);
    return r.ok();
}

QByteArray BuildStartLineRaceStart(const s_start_line_race_start &s)
{
    return StationPayloadWriter().text(s.name).text(s.raceId).text(s.event).text(s.heatKey).u32(s.start).bytes();
}

bool ReadStationTimeRecord(const quint8 *payload, int length, s_station_time_record &out)
{
    StationPayloadReader r(payload, length);
    readName(r, out.checkpoint);
    r.text(out.rfid, STATION_RECORD_TEXT_MAX);
    r.u32(out.key);
    r.u32(out.rawTime);
    r.u8(out.type);
    // Has to come before the atEnd test: a payload that stops right after the RFID has also
    // reached its end, and would otherwise pass as the short form.
    if (!r.ok())
        return false;
    out.id.clear();
    if (r.atEnd())
        return true; // the short form without an ID text
    return r.text(out.id, STATION_RECORD_TEXT_MAX);
}

QByteArray BuildStationTimeRecord(const s_station_time_record &record, int maxPayload, bool *idDropped)
{
    if (idDropped)
        *idDropped = false;
    StationPayloadWriter head;
    // The RFID is cut to the length that ReadStationTimeRecord accepts; a longer one would make
    // the whole record malformed there. The checkpoint name goes uncut.
    head.text(record.checkpoint)
        .text(record.rfid.left(STATION_RECORD_TEXT_MAX))
        .u32(record.key)
        .u32(record.rawTime)
        .u8(record.type);
    QByteArray whole = head.bytes();
    whole.append(StationPayloadWriter().text(record.id.left(STATION_RECORD_TEXT_MAX)).bytes());
    // Example: name CP1 (4 bytes with its 0), a 10-character RFID (11) and the numbers (9) make 24
    // bytes, and the ID 12 adds 3. A limit of 27 takes it all, a limit of 25 only the first 24,
    // with idDropped set.
    if (whole.size() <= maxPayload)
        return whole;
    if (head.bytes().size() <= maxPayload) {
        if (idDropped)
            *idDropped = true;
        return head.bytes();
    }
    // Here idDropped stays false, so a caller recognises this case by the empty result alone.
    return {};
}

bool ReadStationRaceSyncAnswer(const quint8 *payload, int length, quint32 &elapsed)
{
    StationPayloadReader r(payload, length);
    return r.u32(elapsed);
}

bool ReadCheckpointStatus(const quint8 *payload, int length, s_checkpoint_status &out)
{
    StationPayloadReader r(payload, length);
    readName(r, out.name);
    r.u32(out.currentElapsed);
    r.u32(out.nextElapsed);
    r.u32(out.memberCount);
    r.u8(out.desktopReader);
    // By reference, so the bytes land in the struct. The array's length is part of the message
    // layout: another reader state would move the clock byte.
    for (quint8 &state : out.raceReaders)
        r.u8(state);
    r.u8(out.clock);
    return r.ok();
}

QByteArray BuildCheckpointStatus(const s_checkpoint_status &s)
{
    StationPayloadWriter w;
    w.text(s.name).u32(s.currentElapsed).u32(s.nextElapsed).u32(s.memberCount).u8(s.desktopReader);
    for (quint8 state : s.raceReaders)
        w.u8(state);
    w.u8(s.clock);
    return w.bytes();
}

bool ReadMemberListClear(const quint8 *payload, int length, QByteArray &name, quint8 &position)
{
    StationPayloadReader r(payload, length);
    readName(r, name);
    r.u8(position);
    return r.ok();
}

bool ReadMemberListClear(const quint8 *payload, int length, QByteArray &name, quint8 &position, quint32 &total)
{
    StationPayloadReader r(payload, length);
    readName(r, name);
    r.u8(position);
    total = 0;
    // The count is optional, so it is read only when 4 bytes remain; trying it on a shorter rest
    // would fail the reader and reject a message whose name and position are good.
    if (r.ok() && r.remaining() >= 4)
        r.u32(total);
    return r.ok();
}

QByteArray BuildMemberListClear(const QByteArray &name, quint8 position)
{
    return StationPayloadWriter().text(name).u8(position).bytes();
}

QByteArray BuildMemberListClear(const QByteArray &name, quint8 position, quint32 total)
{
    return StationPayloadWriter().text(name).u8(position).u32(total).bytes();
}

bool ReadMemberListChunk(const quint8 *payload, int length, s_member_list_chunk &out)
{
    StationPayloadReader r(payload, length);
    r.u8(out.position);
    r.u16(out.memberIndex);
    r.u8(out.chunk);
    r.u8(out.count);
    // An empty rest is valid, because the last chunk of a record may carry no data; only a header
    // shorter than 5 bytes fails.
    out.data = r.rest();
    return r.ok();
}

QByteArray BuildMemberListChunk(const s_member_list_chunk &c)
{
    return StationPayloadWriter().u8(c.position).u16(c.memberIndex).u8(c.chunk).u8(c.count).raw(c.data).bytes();
}

QByteArray BuildMemberListChunkEcho(const s_member_list_chunk &c)
{
    return StationPayloadWriter().u8(c.position).u16(c.memberIndex).u8(c.chunk).u8(c.count).bytes();
}

QByteArray BuildStationMemberRecord(const s_station_member &m, bool *shortened)
{
    // Copies, so the cuts below leave the caller's member alone. The order is the one
    // ReadStationMemberRecord reads in, as the texts carry no labels.
    std::array<QByteArray, 9> texts{m.rfid,     m.number, m.firstName, m.surname, m.club,
                                    m.ageGroup, m.gender, m.course,    m.category};
    // Each text takes its bytes and its 0 byte.
    qsizetype total = 0;
    for (const QByteArray &t : texts)
        total += t.size() + 1;
    // A member the checkpoint's buffer cannot hold whole still goes: the
    // longest texts are cut, so that no member is left out of the list.
    qsizetype excess = total - STATION_MEMBER_RECORD_MAX;
    if (shortened)
        *shortened = excess > 0;
    while (excess > 0) {
        auto longest = std::max_element(texts.begin(), texts.end(),
                                        [](const QByteArray &a, const QByteArray &b) { return a.size() < b.size(); });
        qsizetype runnerUp = 0;
        for (auto it = texts.begin(); it != texts.end(); ++it)
            if (it != longest)
                runnerUp = std::max(runnerUp, it->size());
        // Cuts the longest text down to the next longest at most, then looks again. Texts of 610
        // and 600 with seven empty ones total 1219, an excess of 219: the first round takes 10,
        // and then the two lose one byte in turn until they hold 495 and 496. The minimum of 1
        // keeps the loop moving when two are equally long.
        const qsizetype cut = std::min(excess, std::max<qsizetype>(1, longest->size() - runnerUp));
        longest->chop(cut);
        excess -= cut;
    }
    StationPayloadWriter w;
    for (const QByteArray &t : texts)
        w.text(t);
    return w.bytes();
}

bool ReadStationMemberRecord(const QByteArray &record, s_station_member &out)
{
    StationPayloadReader r(reinterpret_cast<const quint8 *>(record.constData()), int(record.size()));
    for (QByteArray *t : {&out.rfid, &out.number, &out.firstName, &out.surname, &out.club, &out.ageGroup, &out.gender,
                          &out.course, &out.category})
        r.text(*t);
    return r.ok();
}

qint32 StationClockOffset(quint32 remote, quint32 sent, quint32 now)
{
    // Unsigned subtraction stays right when the clock wraps between the two moments. With sent
    // 1000, now 1200 and remote 5100, half is 100 and the offset 4000: remote is compared with the
    // midpoint, 1100. A remote clock that is behind gives a negative result.
    const quint32 half = quint32(now - sent) >> 1;
    return qint32(remote - half - sent);
}

qint32 StationReception(quint8 signal)
{
    // The clamp keeps the result within 0 to 100: a signal of 50 or less gives 100, 75 gives 50,
    // and 100 or more gives 0.
    const int s = std::max(std::min(int(signal), 100), 50);
    return (100 - s) * 100 / 50;
}

int StationFrameSignal(const xbee_port *link)
{
    // Test for -1 before passing the result to StationReception: as a quint8 it becomes 255, which
    // reads as 0 percent reception.
    if (!link || xbee_family != XBEE_FAMILY_24 || link->rx.api_id != XBEE24_API_RX16)
        return -1;
    return link->rx.data[2];
}

bool SendStationPayload(quint8 code, const QByteArray &payload, qint32 destination)
{
    // Checked against the limit of the module in use; a payload of exactly that size still goes.
    if (payload.size() > xbee_max_payload()) {
        qCWarning(lcStations) << "station message" << code << "too long for the radio:" << payload.size();
        return false;
    }
    // The radio address is broadcast even for a single destination; the id travels in the message
    // and the receivers filter on it.
    return xbee_send_message(&xbee_send_port, destination, 0xFFFF, xbee_broadcast64.data(), code, 0,
                             int(payload.size()), reinterpret_cast<const uint8_t *>(payload.constData()));
}
