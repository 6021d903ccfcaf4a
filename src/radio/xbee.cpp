/*
 * Turns the byte stream of a radio port into XBee API frames and hands each good frame to the
 * registered receivers. xbee_poll drives a per-port state machine: it hunts for a start byte,
 * collects length, API id, data and checksum one byte per call, then dispatches by API id and
 * radio family. The state lives in the xbee_port, while the family and the two receiver pointers
 * are shared by all ports. A receiver that declines a message keeps the frame held in its port,
 * and later polls offer it again. The remaining functions pack, parse, checksum and unpack frames
 * without touching a port.
 */
#include "radio/xbee.h"

#include <cstring>

Q_LOGGING_CATEGORY(lcRadio, "velmora.radio", QtWarningMsg)

uint8_t xbee_family = XBEE_FAMILY_24;
xbee_port xbee_send_port;
xbee_message_receiver_fn xbee_message_receiver = nullptr;
xbee_tx_status_receiver_fn xbee_tx_status_receiver = nullptr;

namespace {

constexpr uint8_t OK_FIRST = 0x4F;  // 'O'
constexpr uint8_t OK_SECOND = 0x4B; // 'K'
constexpr uint8_t CARRIAGE_RETURN = 0x0D;

// A byte is read only while no completed frame is held: a frame its handler
// declined blocks the port until it is consumed.
bool readByte(xbee_port *port, uint8_t *byte)
{
    if (port->rx_state == XBEE_RX_COMPLETE || !port->bytes_available || !port->read_byte)
        return false;
    if (!port->bytes_available())
        return false;
    *byte = port->read_byte();
    return true;
}

// Zeroes the whole data buffer, so bytes beyond a short frame's payload read as 0 when the unpack
// functions copy their full-size arrays.
void clearFrame(xbee_port *port, uint8_t startByte)
{
    port->rx.length = 0;
    port->rx.api_id = 0;
    port->rx.data.fill(0);
    port->rx.checksum = 0;
    port->rx.start = startByte;
    port->rx_status = XBEE_STATUS_GOOD;
    port->data_index = 0;
}

// Returns true when the byte starts a frame.
bool startStep(xbee_port *port, uint8_t byte)
{
    // A command-mode reply is the bare text "OK" and a carriage return with no start byte, so 'O'
    // must open a frame too. The 'K' then passes through the length-high state.
    if (byte == XBEE_START_BYTE || byte == OK_FIRST) {
        clearFrame(port, byte);
        port->ok_reply = byte == OK_FIRST;
        port->rx_state = XBEE_RX_LENGTH_HIGH;
        return true;
    }
    return false;
}

void byteStep(xbee_port *port, uint8_t byte)
{
    xbee_frame &f = port->rx;
    switch (port->rx_state) {
    case XBEE_RX_LENGTH_HIGH:
        f.length = uint16_t(byte << 8);
        port->rx_state = XBEE_RX_LENGTH_LOW;
        break;
    case XBEE_RX_LENGTH_LOW:
        // For 'O', 'K', CR the provisional length is 0x4B00 by now; last_byte still holds the 'K'
        // because it is updated after the switch. Any other pair after 'O' is taken as an ordinary
        // length.
        if (port->ok_reply && port->last_byte == OK_SECOND && byte == CARRIAGE_RETURN) {
            // The module's command-mode reply: consumed without effect.
            f.api_id = 0;
            f.length = 0;
            port->rx_status = XBEE_STATUS_GOOD;
            port->rx_state = XBEE_RX_COMPLETE;
            break;
        }
        f.length = uint16_t(f.length | byte);
        // A zero length has no API id byte, so the next byte is the checksum; with api_id still 0
        // the value that matches is 0xFF.
        if (f.length == 0) {
            port->rx_state = XBEE_RX_CHECKSUM;
        } else if (f.length <= XBEE_MAX_FRAME_LENGTH) {
            port->rx_state = XBEE_RX_API_ID;
        } else {
            // An oversized length drops the frame before any of its data is stored, and the hunt
            // for a start byte resumes with the next byte.
            ++port->dropped_length;
            port->rx_state = XBEE_RX_IDLE;
            port->poll_state = 0;
        }
        break;
    case XBEE_RX_API_ID:
        f.api_id = byte;
        // The length counts the API id, so length 1 means no data at all, and length 3 means two
        // data bytes.
        if (f.length >= 2) {
            port->data_index = 0;
            port->rx_state = XBEE_RX_DATA;
        } else {
            port->rx_state = XBEE_RX_CHECKSUM;
        }
        break;
    case XBEE_RX_DATA:
        // Bytes that do not fit the buffer are still counted, which keeps the checksum position
        // right.
        if (port->data_index < f.data.size())
            f.data[port->data_index] = byte;
        ++port->data_index;
        if (port->data_index >= f.length - 1)
            port->rx_state = XBEE_RX_CHECKSUM;
        break;
    case XBEE_RX_CHECKSUM:
        f.checksum = byte;
        port->rx_status = byte == xbee_frame_checksum(&f) ? XBEE_STATUS_GOOD : XBEE_STATUS_CHECKSUM;
        port->rx_state = XBEE_RX_COMPLETE;
        break;
    default:
        break;
    }
    port->last_byte = byte;
}

// Hands a completed frame to its handler; true when the frame is consumed.
bool handOver(xbee_port *port)
{
    // Frames that belong to the other radio family are consumed without reaching a receiver, so
    // they cannot block the port.
    const xbee_frame &f = port->rx;
    const bool f900 = xbee_family == XBEE_FAMILY_900;
    const int rfLength = xbee_rf_length(&f);
    switch (f.api_id) {
    case XBEE24_API_TX16:
        if (f900)
            return true;
        {
            static xbee24_tx16 tx;
            xbee24_unpack_tx16(&f, &tx);
            return xbee_on_message(port, tx.data.data(), rfLength, tx.destination, nullptr);
        }
    case XBEE24_API_RX16:
        if (f900)
            return true;
        {
            // The receiver gets a pointer into this static, so the bytes hold until the next frame
            // of this type is unpacked, whichever port it came from. The other message cases work
            // the same way.
            static xbee24_rx16 rx;
            xbee24_unpack_rx16(&f, &rx);
            return xbee_on_message(port, rx.data.data(), rfLength, rx.source, nullptr);
        }
    case XBEE900_API_TX_REQUEST:
        if (!f900)
            return true;
        {
            static xbee900_tx_request tx;
            xbee900_unpack_tx_request(&f, &tx);
            return xbee_on_message(port, tx.data.data(), rfLength, 0, tx.destination64.data());
        }
    case XBEE900_API_RX_PACKET:
        if (!f900)
            return true;
        {
            static xbee900_rx_packet rx;
            xbee900_unpack_rx_packet(&f, &rx);
            return xbee_on_message(port, rx.data.data(), rfLength, 0, rx.source64.data());
        }
    case XBEE_API_AT_RESPONSE: {
        static xbee_at_response at;
        xbee_unpack_at_response(&f, &at);
        // Five bytes precede the value: API id, frame id, two command letters and status. A length
        // of 7 leaves a 2-byte value.
        return xbee_on_at_response(&at, f.length >= 5 ? f.length - 5 : 0);
    }
    case XBEE24_API_TX_STATUS:
        if (f900)
            return true;
        return xbee_on_tx_status(f.data[0], f.data[1]);
    case XBEE900_API_TX_STATUS:
        if (!f900)
            return true;
        // The delivery status of this family sits behind the frame id, a 16-bit address and the
        // retry count, hence index 4 rather than 1.
        return xbee_on_tx_status(f.data[0], f.data[4]);
    case XBEE_API_MODEM_STATUS:
        return xbee_on_modem_status(f.data[0]);
    default:
        return true;
    }
}

// Returns true when a held frame was consumed (dispatched or dropped).
bool dispatchStep(xbee_port *port)
{
    if (port->rx_state != XBEE_RX_COMPLETE)
        return false;
    if (port->rx_status != XBEE_STATUS_GOOD) {
        ++port->dropped_checksum;
        port->rx_state = XBEE_RX_IDLE;
        return true;
    }
    // When the handler declines, the state stays complete, so readByte takes no more bytes and the
    // next poll unpacks and offers the same frame again.
    if (handOver(port)) {
        port->rx_state = XBEE_RX_IDLE;
        return true;
    }
    return false;
}

// Reads a big-endian pair, the byte order of the API's multi-byte fields: 0x01, 0x2C gives 300.
uint16_t be16(const uint8_t *p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

} // namespace

// Takes at most one byte and returns true if it made progress, so a caller can repeat it until
// false. False means no byte was available or a held frame was declined again.
bool xbee_poll(xbee_port *port)
{
    uint8_t byte = 0;
    if (port->poll_state == 0) {
        if (!readByte(port, &byte))
            return false;
        if (startStep(port, byte))
            port->poll_state = 1;
        port->last_byte = byte;
        return true;
    }
    const bool read = readByte(port, &byte);
    if (read)
        byteStep(port, byte);
    // Runs even when no byte was read, since that is how a held frame gets its next try. A frame
    // completed by the byte above is dispatched in the same call.
    const bool dispatched = dispatchStep(port);
    if (port->rx_state == XBEE_RX_IDLE)
        port->poll_state = 0;
    return read || dispatched;
}

// Is false in the middle of a frame and also while a declined frame is held.
bool xbee_rx_idle(const xbee_port *port)
{
    return port->rx_state == XBEE_RX_IDLE;
}

// Abandons a partial or held frame. The old contents stay in rx until the next start byte clears
// them, and the drop counters keep their values.
void xbee_rx_reset(xbee_port *port)
{
    port->rx_state = XBEE_RX_IDLE;
    port->poll_state = 0;
}

// Writes the stored checksum as it is, so the caller sets it beforehand. The buffer needs the
// frame length plus 4 bytes: start, two length bytes and checksum.
int xbee_serialize_frame(const xbee_frame *frame, uint8_t *bytes)
{
    const int length = qMin<int>(frame->length, XBEE_MAX_FRAME_LENGTH);
    int i = 0;
    bytes[i++] = XBEE_START_BYTE;
    bytes[i++] = uint8_t(length >> 8);
    bytes[i++] = uint8_t(length & 0xFF);
    bytes[i++] = frame->api_id;
    for (int k = 0; k < length - 1; ++k)
        bytes[i++] = frame->data[k];
    bytes[i++] = frame->checksum;
    return length + 4;
}

// Copies the start byte and checksum without testing either. A false return leaves the frame
// untouched; bytes after the frame are ignored.
bool xbee_parse_frame(xbee_frame *frame, const uint8_t *bytes, int n)
{
    if (n < 4)
        return false;
    const int length = be16(bytes + 1);
    if (length > XBEE_MAX_FRAME_LENGTH || n < length + 4 || length < 1)
        return false;
    *frame = xbee_frame{};
    frame->start = bytes[0];
    frame->length = uint16_t(length);
    frame->api_id = bytes[3];
    std::memcpy(frame->data.data(), bytes + 4, size_t(length - 1));
    frame->checksum = bytes[3 + length];
    return true;
}

// Sums the API id and data, leaving out start and length bytes. API id 0x8A with the single data
// byte 0x06 sums to 0x90, giving 0x6F.
uint8_t xbee_frame_checksum(const xbee_frame *frame)
{
    unsigned sum = frame->api_id;
    const int dataBytes = qMin<int>(frame->length, XBEE_FRAME_DATA_SIZE + 1) - 1;
    for (int i = 0; i < dataBytes; ++i)
        sum += frame->data[i];
    return uint8_t(0xFF - (sum & 0xFF));
}

// Works on a serialized frame of n bytes: starts after the start and length bytes and stops before
// the last byte, the checksum's own place.
uint8_t xbee_buffer_checksum(const uint8_t *bytes, int n)
{
    unsigned sum = 0;
    for (int i = 3; i <= n - 2; ++i)
        sum += bytes[i];
    return uint8_t(0xFF - (sum & 0xFF));
}

void xbee_swap16(uint16_t *field)
{
    *field = uint16_t((*field >> 8) | (*field << 8));
}

void xbee_swap32(uint32_t *field)
{
    const uint32_t v = *field;
    *field = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void xbee24_unpack_rx16(const xbee_frame *frame, xbee24_rx16 *out)
{
    const uint8_t *d = frame->data.data();
    out->source = be16(d);
    out->rssi = d[2];
    out->options = d[3];
    std::memcpy(out->data.data(), d + 4, out->data.size());
}

void xbee24_unpack_tx16(const xbee_frame *frame, xbee24_tx16 *out)
{
    const uint8_t *d = frame->data.data();
    out->frame_id = d[0];
    out->destination = be16(d + 1);
    out->options = d[3];
    std::memcpy(out->data.data(), d + 4, out->data.size());
}

void xbee_unpack_at_response(const xbee_frame *frame, xbee_at_response *out)
{
    const uint8_t *d = frame->data.data();
    out->frame_id = d[0];
    out->command = {char(d[1]), char(d[2])};
    out->status = d[3];
    std::memcpy(out->value.data(), d + 4, out->value.size());
}

void xbee900_unpack_tx_request(const xbee_frame *frame, xbee900_tx_request *out)
{
    const uint8_t *d = frame->data.data();
    out->frame_id = d[0];
    std::memcpy(out->destination64.data(), d + 1, 8);
    out->destination16 = be16(d + 9);
    out->radius = d[11];
    out->options = d[12];
    std::memcpy(out->data.data(), d + 13, out->data.size());
}

void xbee900_unpack_rx_packet(const xbee_frame *frame, xbee900_rx_packet *out)
{
    const uint8_t *d = frame->data.data();
    std::memcpy(out->source64.data(), d, 8);
    out->source16 = be16(d + 8);
    out->options = d[10];
    std::memcpy(out->data.data(), d + 11, out->data.size());
}

// Subtracts what precedes the payload, API id included: an RX16 frame has id, 2 address bytes,
// signal strength and options, so length 15 carries 10 payload bytes. A frame shorter than its
// header gives 0.
int xbee_rf_length(const xbee_frame *frame)
{
    int header = 0;
    switch (frame->api_id) {
    case XBEE24_API_TX16:
    case XBEE24_API_RX16:
        header = 5;
        break;
    case XBEE900_API_TX_REQUEST:
        header = 14;
        break;
    case XBEE900_API_RX_PACKET:
        header = 12;
        break;
    default:
        return 0;
    }
    return frame->length > header ? frame->length - header : 0;
}

bool xbee_on_message(xbee_port *port, const uint8_t *rf, int rfLength, uint16_t address16, const uint8_t *address64)
{
    // With no receiver set, the message counts as consumed; false would hold the frame and stall
    // the port.
    if (!xbee_message_receiver)
        return true;
    return xbee_message_receiver(port, rf, rfLength, address16, address64);
}

// Reports the frame as consumed whatever the receiver does, so unlike a message a status cannot be
// held for another try.
bool xbee_on_tx_status(uint8_t frameId, uint8_t status)
{
    if (xbee_tx_status_receiver)
        xbee_tx_status_receiver(frameId, status);
    return true;
}

bool xbee_on_modem_status(uint8_t)
{
    return true;
}
