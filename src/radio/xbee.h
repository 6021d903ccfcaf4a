#pragma once

// The XBee API frame layer: a byte-at-a-time receive state machine that turns
// what a serial channel delivers into checked API frames and dispatches them,
// and the serializer for frames to send. Plain functions over plain records;
// nothing here knows forms, timers or ports.

#include <QLoggingCategory>

#include <array>
#include <cstdint>

Q_DECLARE_LOGGING_CATEGORY(lcRadio)

inline constexpr uint8_t XBEE_START_BYTE = 0x7E;
// Largest frame length a receiver accepts (API identifier + frame data).
inline constexpr int XBEE_MAX_FRAME_LENGTH = 90;
inline constexpr int XBEE_FRAME_DATA_SIZE = 91;
// A frame of length 90 serializes to 94 bytes.
inline constexpr int XBEE_MAX_SERIALIZED = 100;

// API identifiers.
inline constexpr uint8_t XBEE_API_AT_COMMAND = 0x08;
inline constexpr uint8_t XBEE_API_AT_QUEUE = 0x09;
inline constexpr uint8_t XBEE_API_AT_RESPONSE = 0x88;
inline constexpr uint8_t XBEE_API_MODEM_STATUS = 0x8A;
inline constexpr uint8_t XBEE24_API_TX16 = 0x01;
inline constexpr uint8_t XBEE24_API_RX16 = 0x81;
inline constexpr uint8_t XBEE24_API_TX_STATUS = 0x89;
inline constexpr uint8_t XBEE900_API_TX_REQUEST = 0x10;
inline constexpr uint8_t XBEE900_API_RX_PACKET = 0x90;
inline constexpr uint8_t XBEE900_API_TX_STATUS = 0x8B;

// Module family: 0 = 2.4 GHz, 1 = 900 MHz. Read at the moment of each call.
inline constexpr uint8_t XBEE_FAMILY_24 = 0;
inline constexpr uint8_t XBEE_FAMILY_900 = 1;
extern uint8_t xbee_family;

struct xbee_frame
{
    uint8_t start = 0;
    uint16_t length = 0; // bytes from the API identifier to the last data byte
    uint8_t api_id = 0;
    std::array<uint8_t, XBEE_FRAME_DATA_SIZE> data{};
    uint8_t checksum = 0;
};

// Receive states.
enum : uint8_t {
    XBEE_RX_IDLE = 0,
    XBEE_RX_LENGTH_HIGH = 1,
    XBEE_RX_LENGTH_LOW = 2,
    XBEE_RX_API_ID = 3,
    XBEE_RX_DATA = 4,
    XBEE_RX_CHECKSUM = 5,
    XBEE_RX_COMPLETE = 6
};
inline constexpr uint16_t XBEE_STATUS_GOOD = 0;
inline constexpr uint16_t XBEE_STATUS_CHECKSUM = 4;

// The library's state of one serial link.
struct xbee_port
{
    // Byte hooks, set by the owner of the link.
    bool (*write_byte)(uint8_t byte) = nullptr;
    bool (*bytes_available)() = nullptr;
    uint8_t (*read_byte)() = nullptr;
    bool (*clear_to_send)() = nullptr; // offered to users; the library never calls it

    xbee_frame rx;    // frame being received
    xbee_frame build; // frame being built for sending
    uint8_t last_byte = 0;
    uint8_t poll_state = 0; // 0 hunting for a start, 1 inside a frame
    uint8_t rx_state = XBEE_RX_IDLE;
    bool ok_reply = false; // frame began with 'O': maybe the command-mode "OK\r"
    uint16_t data_index = 0;
    uint16_t rx_status = XBEE_STATUS_GOOD;
    std::array<uint8_t, XBEE_MAX_SERIALIZED> serialized{};
    // Counters of what the receiver dropped, for logs and tests.
    uint32_t dropped_checksum = 0;
    uint32_t dropped_length = 0;
};

// The link argument of every send and AT command.
extern xbee_port xbee_send_port;

// Unpacked frame data.
struct xbee24_rx16
{
    uint16_t source = 0;
    uint8_t rssi = 0;
    uint8_t options = 0;
    std::array<uint8_t, 87> data{};
};
struct xbee24_tx16
{
    uint8_t frame_id = 0;
    uint16_t destination = 0;
    uint8_t options = 0;
    std::array<uint8_t, 87> data{};
};
struct xbee_at_response
{
    uint8_t frame_id = 0;
    std::array<char, 2> command{};
    uint8_t status = 0;
    std::array<uint8_t, 87> value{};
};
struct xbee900_tx_request
{
    uint8_t frame_id = 0;
    std::array<uint8_t, 8> destination64{};
    uint16_t destination16 = 0;
    uint8_t radius = 0;
    uint8_t options = 0;
    std::array<uint8_t, 78> data{};
};
struct xbee900_rx_packet
{
    std::array<uint8_t, 8> source64{};
    uint16_t source16 = 0;
    uint8_t options = 0;
    std::array<uint8_t, 80> data{};
};

// Receive side.
// One step of the receive side; reads at most one byte. Returns true when the
// step read a byte or finished with a held frame (dispatched or dropped), so
// a caller looping while bytes wait can stop when nothing moves.
bool xbee_poll(xbee_port *port);
bool xbee_rx_idle(const xbee_port *port);
void xbee_rx_reset(xbee_port *port);

// Frames.
int xbee_serialize_frame(const xbee_frame *frame, uint8_t *bytes);
// Reads a serialized frame back; false when it does not hold a whole frame.
bool xbee_parse_frame(xbee_frame *frame, const uint8_t *bytes, int n);
uint8_t xbee_frame_checksum(const xbee_frame *frame);
uint8_t xbee_buffer_checksum(const uint8_t *bytes, int n);
void xbee_swap16(uint16_t *field);
void xbee_swap32(uint32_t *field);

// Readers of a frame's data. Each copies the whole fixed-size field whatever
// the frame length; the number of RF bytes really received is given by
// xbee_rf_length().
void xbee24_unpack_rx16(const xbee_frame *frame, xbee24_rx16 *out);
void xbee24_unpack_tx16(const xbee_frame *frame, xbee24_tx16 *out);
void xbee_unpack_at_response(const xbee_frame *frame, xbee_at_response *out);
void xbee900_unpack_tx_request(const xbee_frame *frame, xbee900_tx_request *out);
void xbee900_unpack_rx_packet(const xbee_frame *frame, xbee900_rx_packet *out);
// RF data bytes carried by a data frame (0 for other frames or when the
// frame is shorter than its header).
int xbee_rf_length(const xbee_frame *frame);

// Handlers called by the dispatch step; each returns true when it consumed the frame.
bool xbee_on_message(xbee_port *port, const uint8_t *rf, int rfLength, uint16_t address16, const uint8_t *address64);
bool xbee_on_tx_status(uint8_t frameId, uint8_t status);
bool xbee_on_at_response(const xbee_at_response *response, int valueLength);
bool xbee_on_modem_status(uint8_t status);

// Receivers of the dispatched traffic. The unit services install theirs;
// while none is installed a message or transmit status is consumed unseen.
using xbee_message_receiver_fn = bool (*)(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16,
                                          const uint8_t *address64);
using xbee_tx_status_receiver_fn = bool (*)(uint8_t frameId, uint8_t status);
extern xbee_message_receiver_fn xbee_message_receiver;
extern xbee_tx_status_receiver_fn xbee_tx_status_receiver;
