/*
 * Builds and reads the application messages carried as XBee RF data, and converts records to and
 * from their byte layout. xbee_send_message fills the shared xbee_send_record, packs it behind the
 * transmit header of the current family in the link's build frame, serializes that and passes the
 * byte count to the installed sink. xbee_unpack_message is the reverse for received bytes and
 * rejects incomplete ones. Byte order differs by layer: message headers and module settings are
 * big-endian, while the xbee_put and xbee_get helpers used for payload records are little-endian.
 */
#include "radio/xbee_message.h"

#include "radio/xbee_at.h"

#include <cstring>

int32_t LocalRadioId = -1;
uint8_t xbee900_frame_id = 1;
// The 64-bit address XBee modules treat as broadcast, most significant byte first as it appears in
// a frame.
const std::array<uint8_t, 8> xbee_broadcast64 = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
xbee_message xbee_send_record;
xbee_frame_sink_fn xbee_frame_sink = nullptr;

namespace {

void putBe32(uint8_t *p, int32_t v)
{
    const uint32_t u = uint32_t(v);
    p[0] = uint8_t(u >> 24);
    p[1] = uint8_t(u >> 16);
    p[2] = uint8_t(u >> 8);
    p[3] = uint8_t(u);
}

int32_t getBe32(const uint8_t *p)
{
    return int32_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}

void putBe16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Writes the low byte first and returns the width, so callers can advance an offset by the result:
// 0x3332 with width 2 is stored as 0x32, 0x33.
template <typename T> int putLe(uint8_t *buffer, T value, int width)
{
    const uint64_t v = uint64_t(value);
    for (int i = 0; i < width; ++i)
        buffer[i] = uint8_t(v >> (8 * i));
    return width;
}

uint32_t getLe(const uint8_t *buffer, int width)
{
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= uint32_t(buffer[i]) << (8 * i);
    return v;
}

} // namespace

uint8_t xbee900_next_frame_id()
{
    const uint8_t id = xbee900_frame_id;
    ++xbee900_frame_id;
    // After 255 the counter wraps to 0, which would ask the module for no transmit status or
    // response, so it restarts at 1.
    if (xbee900_frame_id == 0)
        xbee900_frame_id = 1;
    return id;
}

int xbee_max_payload()
{
    return xbee_family == XBEE_FAMILY_900 ? XBEE900_MAX_PAYLOAD : XBEE24_MAX_PAYLOAD;
}

// The frame itself waits in link->serialized; only its size is passed on. With no sink installed
// nothing is sent and the caller gets false.
bool QueueRadioFrame(xbee_port *link, int byteCount)
{
    if (!xbee_frame_sink)
        return false;
    return xbee_frame_sink(link, byteCount);
}

bool xbee_send_message(xbee_port *link, int32_t destination, uint16_t address16, const uint8_t *address64, uint8_t type,
                       uint8_t second, int payloadLength, const uint8_t *payload)
{
    if (payloadLength < 0 || payloadLength > xbee_max_payload()) {
        // Longer payloads would overrun the frame: refuse them.
        qCWarning(lcRadio) << "radio message" << type << "to" << destination << "refused: payload of" << payloadLength
                           << "bytes exceeds" << xbee_max_payload();
        return false;
    }
    // One record serves all sends and keeps the last message until the next call replaces it. The
    // length check above has to come first, because the copy below and the one-byte length field
    // depend on it.
    xbee_message &m = xbee_send_record;
    m.sender = LocalRadioId;
    m.destination = destination;
    m.type = type;
    m.second = second;
    m.length = uint8_t(payloadLength);
    // Clearing first removes leftovers of a longer earlier message; a null payload with a positive
    // length is therefore sent as zeros.
    m.payload.fill(0);
    if (payloadLength > 0 && payload)
        std::memcpy(m.payload.data(), payload, size_t(payloadLength));

    xbee_frame &f = link->build;
    f = xbee_frame{};
    f.start = XBEE_START_BYTE;
    uint8_t *d = f.data.data();
    int header = 0;
    // Each family uses only its own address: address64 on 900 MHz, with a null pointer sent as
    // eight zero bytes, and address16 on 2.4 GHz.
    if (xbee_family == XBEE_FAMILY_900) {
        static const std::array<uint8_t, 8> none{};
        f.api_id = XBEE900_API_TX_REQUEST;
        d[0] = xbee900_next_frame_id();
        std::memcpy(d + 1, address64 ? address64 : none.data(), 8);
        // 0xFFFE is the XBee value for an unknown 16-bit address, leaving the 64-bit one to decide
        // the destination.
        d[9] = 0xFF;
        d[10] = 0xFE;
        d[11] = 0; // broadcast radius
        d[12] = 0; // options
        header = 13;
    } else {
        f.api_id = XBEE24_API_TX16;
        d[0] = 1; // the send queue puts the slot id here
        putBe16(d + 1, address16);
        d[3] = 0;
        header = 4;
    }
    const int packed = xbee_pack_message(&m, d + header);
    // The extra 1 is the API identifier, which the frame length includes. The header adds 13 bytes
    // on 900 MHz or 4 on 2.4 GHz, so the same message gives a frame 9 bytes longer on 900 MHz.
    f.length = uint16_t(1 + header + packed);
    f.checksum = xbee_frame_checksum(&f);
    const int n = xbee_serialize_frame(&f, link->serialized.data());
    return QueueRadioFrame(link, n);
}

bool xbee_send_empty_message(xbee_port *link, int32_t destination, uint16_t address16, const uint8_t *address64,
                             uint8_t type, uint8_t second)
{
    return xbee_send_message(link, destination, address16, address64, type, second, 0, nullptr);
}

int xbee_pack_message(const xbee_message *message, uint8_t *bytes)
{
    putBe32(bytes, message->sender);
    putBe32(bytes + 4, message->destination);
    bytes[8] = message->type;
    bytes[9] = message->second;
    // The clipped count is also what goes into the length byte, so the header agrees with the
    // bytes that follow. The buffer must have room for the header plus this payload.
    const int n = qMin<int>(message->length, XBEE_MESSAGE_PAYLOAD_SIZE);
    bytes[10] = uint8_t(n);
    std::memcpy(bytes + XBEE_MESSAGE_HEADER, message->payload.data(), size_t(n));
    return XBEE_MESSAGE_HEADER + n;
}

// Returns the bytes used, or 0 when the message is dropped. Both checks run before the first
// write, so a dropped message leaves the caller's record as it was.
int xbee_unpack_message(xbee_message *message, const uint8_t *bytes, int available)
{
    if (available < XBEE_MESSAGE_HEADER) {
        qCWarning(lcRadio) << "radio message dropped: only" << available << "bytes received";
        return 0;
    }
    const int n = bytes[10];
    // The declared length comes from the radio, so it is checked against the payload field and
    // against what arrived. Surplus bytes after the payload are accepted and ignored.
    if (n > XBEE_MESSAGE_PAYLOAD_SIZE || XBEE_MESSAGE_HEADER + n > available) {
        qCWarning(lcRadio) << "radio message dropped: payload of" << n << "bytes declared," << available
                           << "bytes received";
        return 0;
    }
    message->sender = getBe32(bytes);
    message->destination = getBe32(bytes + 4);
    message->type = bytes[8];
    message->second = bytes[9];
    message->length = uint8_t(n);
    // Bytes past the received length read as zero, even when the record held a longer message
    // before.
    message->payload.fill(0);
    std::memcpy(message->payload.data(), bytes + XBEE_MESSAGE_HEADER, size_t(n));
    return XBEE_MESSAGE_HEADER + n;
}

// The overloads let a record field be written by its own type while the function name fixes the
// width in the layout. Each returns the number of bytes written.
int xbee_put_u8(uint8_t *buffer, const uint8_t &value)
{
    return putLe(buffer, value, 1);
}
int xbee_put_u8(uint8_t *buffer, const int8_t &value)
{
    return putLe(buffer, uint8_t(value), 1);
}
int xbee_put_u8(uint8_t *buffer, const char &value)
{
    return putLe(buffer, uint8_t(value), 1);
}
int xbee_put_u8(uint8_t *buffer, const bool &value)
{
    return putLe(buffer, uint8_t(value ? 1 : 0), 1);
}
int xbee_put_u16(uint8_t *buffer, const uint16_t &value)
{
    return putLe(buffer, value, 2);
}
int xbee_put_u16(uint8_t *buffer, const int16_t &value)
{
    return putLe(buffer, uint16_t(value), 2);
}
int xbee_put_u32(uint8_t *buffer, const uint32_t &value)
{
    return putLe(buffer, value, 4);
}
int xbee_put_u32(uint8_t *buffer, const int32_t &value)
{
    return putLe(buffer, uint32_t(value), 4);
}
// The _value forms take plain numbers, for which the overloads above would be ambiguous, and keep
// only the low bits: 0x1FF is written as 0xFF.
int xbee_put_u8_value(uint8_t *buffer, unsigned value)
{
    return putLe(buffer, uint8_t(value), 1);
}
int xbee_put_u16_value(uint8_t *buffer, unsigned value)
{
    return putLe(buffer, uint16_t(value), 2);
}
int xbee_put_u32_value(uint8_t *buffer, uint32_t value)
{
    return putLe(buffer, value, 4);
}

int xbee_get_u8(const uint8_t *buffer, uint8_t &value)
{
    value = buffer[0];
    return 1;
}
int xbee_get_u8(const uint8_t *buffer, int8_t &value)
{
    value = int8_t(buffer[0]);
    return 1;
}
int xbee_get_u8(const uint8_t *buffer, char &value)
{
    value = char(buffer[0]);
    return 1;
}
int xbee_get_u8(const uint8_t *buffer, bool &value)
{
    // Any nonzero byte reads as true, although the writer produces only 0 and 1.
    value = buffer[0] != 0;
    return 1;
}
int xbee_get_u16(const uint8_t *buffer, uint16_t &value)
{
    value = uint16_t(getLe(buffer, 2));
    return 2;
}
int xbee_get_u16(const uint8_t *buffer, int16_t &value)
{
    // The cast restores the sign: bytes 0xFE, 0xFF give 0xFFFE, which becomes -2.
    value = int16_t(getLe(buffer, 2));
    return 2;
}
int xbee_get_u32(const uint8_t *buffer, uint32_t &value)
{
    value = getLe(buffer, 4);
    return 4;
}
int xbee_get_u32(const uint8_t *buffer, int32_t &value)
{
    value = int32_t(getLe(buffer, 4));
    return 4;
}

// Produces 8 bytes: four for the serial, two for the year and one each for month and day.
int xbee_pack_production(const xbee_production *record, uint8_t *bytes)
{
    int p = 0;
    p += xbee_put_u32(bytes + p, record->serial);
    p += xbee_put_u16(bytes + p, record->year);
    p += xbee_put_u8(bytes + p, record->month);
    p += xbee_put_u8(bytes + p, record->day);
    return p;
}

// Fields are written one by one, not copied as a struct, so compiler padding never enters the
// layout. Between name and tail lie 18 bytes: 4+1+1+1+2+1+2+6. Order and widths must match
// xbee_unpack_configuration.
int xbee_pack_configuration(const xbee_configuration *record, uint8_t *bytes)
{
    int p = 0;
    std::memcpy(bytes, record->name.data(), record->name.size());
    p += int(record->name.size());
    p += xbee_put_u32(bytes + p, record->value32);
    p += xbee_put_u8(bytes + p, record->b34);
    p += xbee_put_u8(bytes + p, record->b35);
    p += xbee_put_u8(bytes + p, record->b36);
    p += xbee_put_u16(bytes + p, record->w37);
    p += xbee_put_u8(bytes + p, record->b39);
    p += xbee_put_u16(bytes + p, record->w40);
    for (uint8_t b : {record->b42, record->b43, record->b44, record->b45, record->b46, record->b47})
        p += xbee_put_u8_value(bytes + p, b);
    std::memcpy(bytes + p, record->tail.data(), record->tail.size());
    p += int(record->tail.size());
    return p;
}

// Takes no length, so the caller must supply a whole record, the same number of bytes that
// xbee_pack_configuration returns.
int xbee_unpack_configuration(xbee_configuration *record, const uint8_t *bytes)
{
    int p = 0;
    std::memcpy(record->name.data(), bytes, record->name.size());
    record->name.back() = 0; // the name stays terminated within its field
    p += int(record->name.size());
    p += xbee_get_u32(bytes + p, record->value32);
    p += xbee_get_u8(bytes + p, record->b34);
    p += xbee_get_u8(bytes + p, record->b35);
    p += xbee_get_u8(bytes + p, record->b36);
    p += xbee_get_u16(bytes + p, record->w37);
    p += xbee_get_u8(bytes + p, record->b39);
    p += xbee_get_u16(bytes + p, record->w40);
    // The list holds pointers so that the loop writes into the record; a list of values would fill
    // only copies.
    for (uint8_t *b : {&record->b42, &record->b43, &record->b44, &record->b45, &record->b46, &record->b47})
        p += xbee_get_u8(bytes + p, *b);
    std::memcpy(record->tail.data(), bytes + p, record->tail.size());
    p += int(record->tail.size());
    return p;
}

// Fixed 17-byte layout of the 2.4 GHz settings. On the 900 MHz family it writes nothing and
// returns 0, so the caller has to check for that before sending the buffer.
int xbee_pack_module_settings(const xbee_settings *s, uint8_t *bytes)
{
    if (xbee_family == XBEE_FAMILY_900)
        return 0;
    bytes[0] = s->A1;
    bytes[1] = s->A2;
    bytes[2] = s->CH;
    // Words here are big-endian, unlike the payload records above: ID 0x3332 puts 0x33 at offset 3
    // and 0x32 at offset 4.
    putBe16(bytes + 3, s->ID);
    putBe16(bytes + 5, s->MY);
    bytes[7] = s->SM;
    putBe16(bytes + 8, s->SP);
    putBe16(bytes + 10, s->DP);
    putBe16(bytes + 12, s->ST);
    putBe16(bytes + 14, s->value16);
    bytes[16] = s->value8;
    return 17;
}
