// Feeds arbitrary bytes to the radio receive state machine, with handlers that
// unpack what they are given the way the unit intake does, and to the message
// and configuration readers directly.
#include "radio/xbee.h"
#include "radio/xbee_at.h"
#include "radio/xbee_message.h"

#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

namespace {

const uint8_t *g_data = nullptr;
size_t g_size = 0;
size_t g_pos = 0;
unsigned g_calls = 0;

bool available()
{
    return g_pos < g_size;
}

uint8_t readOne()
{
    return g_data[g_pos++];
}

bool onMessage(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t, const uint8_t *address64)
{
    // Declines every third frame, so held frames are offered again.
    if (++g_calls % 3 == 0)
        return false;
    xbee_message m;
    if (xbee_unpack_message(&m, rf, rfLength) > 0 && m.length >= 51) {
        xbee_configuration c;
        xbee_unpack_configuration(&c, m.payload.data());
    }
    volatile uint8_t touch = link->rx.data[2];
    if (address64)
        touch = address64[7];
    (void)touch;
    return true;
}

bool onStatus(uint8_t, uint8_t)
{
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("velmora.radio=false"));
        return true;
    }();
    (void)quiet;
    if (size == 0)
        return 0;
    xbee_family = data[0] & 1;
    xbee_message_receiver = onMessage;
    xbee_tx_status_receiver = onStatus;
    xbee_frame_sink = nullptr;

    g_data = data + 1;
    g_size = size - 1;
    g_pos = 0;
    g_calls = 0;
    xbee_port port;
    port.bytes_available = available;
    port.read_byte = readOne;
    for (size_t guard = 0; guard < 4 * size + 16; ++guard) {
        if (!xbee_poll(&port)) {
            if (port.rx_state != XBEE_RX_COMPLETE && !available())
                break;
        }
    }

    xbee_message m;
    xbee_unpack_message(&m, data, int(size > 200 ? 200 : size));
    xbee_frame f;
    xbee_parse_frame(&f, data, int(size > 200 ? 200 : size));
    return 0;
}
