#pragma once

// Application messages carried in the RF data of XBee transmit requests and
// receive packets: header packing, the two send operations, the payload put
// and get helpers and the payload records the library packs itself.

#include "radio/xbee.h"

#include <array>
#include <cstdint>

inline constexpr int XBEE_MESSAGE_HEADER = 11;
// Payload room of a received message (RF data of a 2.4 GHz frame less the header).
inline constexpr int XBEE_MESSAGE_PAYLOAD_SIZE = 76;
// Largest payload each family can send within a frame length of 90.
inline constexpr int XBEE24_MAX_PAYLOAD = 74;
inline constexpr int XBEE900_MAX_PAYLOAD = 65;

struct xbee_message
{
    int32_t sender = 0;
    int32_t destination = 0;
    uint8_t type = 0;
    uint8_t second = 0;
    uint8_t length = 0;
    std::array<uint8_t, XBEE_MESSAGE_PAYLOAD_SIZE> payload{};
};

// This computer's radio id: -1.
extern int32_t LocalRadioId;
// Frame id counter of the 900 MHz family: runs 1 to 255 and wraps to 1.
extern uint8_t xbee900_frame_id;
// Every module: the 64-bit broadcast address.
extern const std::array<uint8_t, 8> xbee_broadcast64;
// The message most recently sent.
extern xbee_message xbee_send_record;

// Takes the next 900 MHz frame id.
uint8_t xbee900_next_frame_id();
int xbee_max_payload();

// Sends one message through the hub channel's send queue. True when it was
// queued or an identical frame already waits; false when the queue is full or
// the payload does not fit the current family's frame.
bool xbee_send_message(xbee_port *link, int32_t destination, uint16_t address16, const uint8_t *address64, uint8_t type,
                       uint8_t second, int payloadLength, const uint8_t *payload);
bool xbee_send_empty_message(xbee_port *link, int32_t destination, uint16_t address16, const uint8_t *address64,
                             uint8_t type, uint8_t second);

// Header and payload; both return the byte count 11 + n.
int xbee_pack_message(const xbee_message *message, uint8_t *bytes);
// Reads at most `available` bytes. Returns 0, and logs, when the header or the
// declared payload does not fit in what was received.
int xbee_unpack_message(xbee_message *message, const uint8_t *bytes, int available);

// The library's frame sink: hands the link's serialized frame to the hub
// channel's send queue. The hub channel installs the sink when it is created.
using xbee_frame_sink_fn = bool (*)(xbee_port *link, int byteCount);
extern xbee_frame_sink_fn xbee_frame_sink;
bool QueueRadioFrame(xbee_port *link, int byteCount);

// Payload put and get helpers: host order (little-endian) on air. Each
// returns the number of bytes copied so callers advance their position by it.
int xbee_put_u8(uint8_t *buffer, const uint8_t &value);
int xbee_put_u8(uint8_t *buffer, const int8_t &value);
int xbee_put_u8(uint8_t *buffer, const char &value);
int xbee_put_u8(uint8_t *buffer, const bool &value);
int xbee_put_u16(uint8_t *buffer, const uint16_t &value);
int xbee_put_u16(uint8_t *buffer, const int16_t &value);
int xbee_put_u32(uint8_t *buffer, const uint32_t &value);
int xbee_put_u32(uint8_t *buffer, const int32_t &value);
int xbee_put_u8_value(uint8_t *buffer, unsigned value);
int xbee_put_u16_value(uint8_t *buffer, unsigned value);
int xbee_put_u32_value(uint8_t *buffer, uint32_t value);
int xbee_get_u8(const uint8_t *buffer, uint8_t &value);
int xbee_get_u8(const uint8_t *buffer, int8_t &value);
int xbee_get_u8(const uint8_t *buffer, char &value);
int xbee_get_u8(const uint8_t *buffer, bool &value);
int xbee_get_u16(const uint8_t *buffer, uint16_t &value);
int xbee_get_u16(const uint8_t *buffer, int16_t &value);
int xbee_get_u32(const uint8_t *buffer, uint32_t &value);
int xbee_get_u32(const uint8_t *buffer, int32_t &value);

struct xbee_production
{
    int32_t serial = 0;
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
};

struct xbee_configuration
{
    std::array<char, 30> name{};
    uint32_t value32 = 0;
    uint8_t b34 = 0, b35 = 0, b36 = 0;
    uint16_t w37 = 0;
    uint8_t b39 = 0;
    uint16_t w40 = 0;
    uint8_t b42 = 0, b43 = 0, b44 = 0, b45 = 0, b46 = 0, b47 = 0;
    std::array<uint8_t, 3> tail{};
};

struct xbee_settings; // radio/xbee_at.h

int xbee_pack_production(const xbee_production *record, uint8_t *bytes);
int xbee_pack_configuration(const xbee_configuration *record, uint8_t *bytes);
int xbee_unpack_configuration(xbee_configuration *record, const uint8_t *bytes);
// 17 bytes on the 2.4 GHz family, nothing (0) on the 900 MHz family.
int xbee_pack_module_settings(const xbee_settings *settings, uint8_t *bytes);
