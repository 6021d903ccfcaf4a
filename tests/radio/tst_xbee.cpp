/*
 * Feeds hand-built bytes to the XBee frame receiver and compares what comes out with expected
 * values, then does the same for frame building, message packing, AT commands and module set-up.
 * Incoming data runs from g_input through the port's two read callbacks into xbee_poll, which ends
 * in recordMessage, recordStatus or the AT answer handling. Outgoing frames end in captureSink,
 * which stores them in g_sent. The radio code and these helpers both work on globals, so resetAll
 * has to run before each test, and pump has to run before results of new input are checked.
 */
#include "TestSupport.h"

#include "radio/RadioSendQueue.h"
#include "radio/xbee.h"
#include "radio/xbee_at.h"
#include "radio/xbee_message.h"

#include <QList>

// Byte layouts below are written out by hand from the published frame format.
namespace {

// Spaces only group the digits by field, so a layout can be read next to the frame description.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A frame around an API identifier and its data, built here independently.
QByteArray apiFrame(uint8_t api, const QByteArray &data)
{
    QByteArray f;
    // The length field counts the API identifier and the data, but not the delimiter, the length
    // bytes or the checksum. Two data bytes give 3.
    const int length = data.size() + 1;
    f.append(char(0x7E)).append(char(length >> 8)).append(char(length & 0xFF)).append(char(api)).append(data);
    unsigned sum = api;
    for (char c : data)
        sum += uint8_t(c);
    // The checksum brings the low byte of the sum to FF. For 89 07 02 the sum is 92, so the
    // checksum is 6D.
    f.append(char(0xFF - (sum & 0xFF)));
    return f;
}

// Builds the 11-byte header (sender, destination, type, a zero byte, payload length) followed by
// the payload, so "ab" gives 13 bytes. The length takes a single byte, so the payload must stay
// below 256 bytes.
QByteArray appMessage(int32_t sender, int32_t dest, uint8_t type, const QByteArray &payload)
{
    QByteArray m;
    // Identifiers go out high byte first. The cast to unsigned before the shift makes -1 come out
    // as FFFFFFFF.
    for (int32_t v : {sender, dest})
        for (int s = 24; s >= 0; s -= 8)
            m.append(char(uint32_t(v) >> s));
    m.append(char(type)).append(char(0)).append(char(payload.size())).append(payload);
    return m;
}

// The bytes a test port receives.
QByteArray g_input;
// Tests compare this position with frame sizes to prove how much the receiver has consumed.
int g_pos = 0;
bool inputAvailable()
{
    return g_pos < g_input.size();
}
// Does no range check of its own, so it may only be called after inputAvailable has returned true.
uint8_t inputRead()
{
    return uint8_t(g_input.at(g_pos++));
}

// Holds copies of the handler's arguments, so they can still be checked after pump has returned.
struct Seen
{
    QByteArray rf;
    int rfLength = 0;
    uint16_t a16 = 0;
    QByteArray a64;
    uint8_t heldRssi = 0; // byte 2 of the frame held while the handler runs
};
QList<Seen> g_messages;
QList<QPair<int, int>> g_statuses;
// While false, recordMessage declines each message and records nothing, which stands for an
// application that has no room yet.
bool g_accept = true;
bool recordMessage(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t a16, const uint8_t *a64)
{
    if (!g_accept)
        return false;
    // A null 64-bit address is stored as an empty array. The RSSI is read from the port itself,
    // which shows that the frame is still in place during the call.
    g_messages.append({QByteArray(reinterpret_cast<const char *>(rf), rfLength), rfLength, a16,
                       a64 ? QByteArray(reinterpret_cast<const char *>(a64), 8) : QByteArray(), link->rx.data[2]});
    return true;
}
bool recordStatus(uint8_t id, uint8_t status)
{
    g_statuses.append({id, status});
    return true;
}

QList<QByteArray> g_sent;
int g_sinkRoom = 1000;
// Each accepted frame uses up one unit of g_sinkRoom. At zero the sink returns false and stores
// nothing.
bool captureSink(xbee_port *link, int n)
{
    if (g_sinkRoom <= 0)
        return false;
    --g_sinkRoom;
    g_sent.append(QByteArray(reinterpret_cast<const char *>(link->serialized.data()), n));
    return true;
}

// Runs the receiver over the input until nothing moves.
void pump(xbee_port &port)
{
    // The limit turns a receiver that reports progress forever into a failed comparison instead of
    // a hanging test.
    for (int guard = 0; guard < 100000; ++guard)
        if (!xbee_poll(&port))
            break;
}

// Puts back the callbacks as well as the data, because a hook installed by one test would
// otherwise swallow the answers of the next. Frame ID 1 is part of the expected bytes in several
// rows. Settings and their answers are not touched here; tests that apply settings call
// xbee_setup_init.
void resetAll()
{
    g_input.clear();
    g_pos = 0;
    g_messages.clear();
    g_statuses.clear();
    g_sent.clear();
    g_sinkRoom = 1000;
    g_accept = true;
    xbee_family = XBEE_FAMILY_24;
    xbee_message_receiver = recordMessage;
    xbee_tx_status_receiver = recordStatus;
    xbee_frame_sink = captureSink;
    xbee_at_response_hook = nullptr;
    xbee_module_answered = false;
    xbee900_frame_id = 1;
}

// Every port made here reads from the same g_input and g_pos, so two of them in one test would
// take bytes from each other.
xbee_port testPort()
{
    xbee_port p;
    p.bytes_available = inputAvailable;
    p.read_byte = inputRead;
    return p;
}

// An AT response frame as the module sends it.
QByteArray atResponse(const char *cmd, uint8_t status, const QByteArray &value, uint8_t frameId = 1)
{
    // The data is the frame ID, the two command letters, the status and then the value, which is
    // empty when a write is merely acknowledged.
    QByteArray d;
    d.append(char(frameId)).append(cmd[0]).append(cmd[1]).append(char(status)).append(value);
    return apiFrame(0x88, d);
}

} // namespace

class TestXbee : public QObject
{
    Q_OBJECT
  private slots:
    // Qt Test calls this before each test function and again before each data row, so rows do not
    // depend on one another.
    void init() { resetAll(); }

    void receive_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("messages");
        QTest::addColumn<int>("statuses");
        QTest::addColumn<int>("droppedChecksum");
        QTest::addColumn<int>("droppedLength");

        const QByteArray msg = appMessage(1234, -1, 11, "ab");
        // Ahead of the message come the 16-bit source address, the RSSI and an options byte.
        const QByteArray rx24 = apiFrame(0x81, hex("1234 28 00") + msg);
        // The 900 MHz packet carries a 64-bit address, a 16-bit address and an options byte, and
        // no RSSI.
        const QByteArray rx900 = apiFrame(0x90, hex("0013A20040A1B2C3 FFFE 01") + msg);
        QByteArray badSum = rx24;
        // Flipping one bit of the last byte leaves length and data intact, so only the checksum
        // test can reject the frame.
        badSum[badSum.size() - 1] = char(badSum.back() ^ 0x01);

        QTest::newRow("2.4 GHz receive packet") << 0 << rx24 << 1 << 0 << 0 << 0;
        QTest::newRow("OK reply then a frame") << 0 << (QByteArray("OK\r") + rx24) << 1 << 0 << 0 << 0;
        // With no bytes to sum, FF is the correct checksum. The frame is accepted without
        // producing a message or a drop.
        QTest::newRow("length 0 with checksum FF") << 0 << hex("7E 0000 FF") << 0 << 0 << 0 << 0;
        QTest::newRow("length 0 with another checksum") << 0 << hex("7E 0000 FE") << 0 << 0 << 1 << 0;
        // 005B is 91, one more than the longest accepted length. The frame must be dropped at the
        // length field: a receiver that waited for 91 bytes would swallow the good frame behind
        // it. The leftover 81 11 22 is skipped as noise.
        QTest::newRow("length 91 then a frame") << 0 << (hex("7E 005B 81 1122") + rx24) << 1 << 0 << 0 << 1;
        QTest::newRow("bad checksum then a good frame") << 0 << (badSum + rx24) << 1 << 0 << 1 << 0;
        // Bytes outside a frame are skipped without raising either drop counter.
        QTest::newRow("noise between frames") << 0 << (hex("00 11 FF") + rx24 + hex("AA") + rx24) << 2 << 0 << 0 << 0;
        // An intact frame of the other family is ignored and does not count as dropped.
        QTest::newRow("0x81 on 900 MHz is not a message") << 1 << rx24 << 0 << 0 << 0 << 0;
        QTest::newRow("900 MHz receive packet") << 1 << rx900 << 1 << 0 << 0 << 0;
        QTest::newRow("0x90 on 2.4 GHz is not a message") << 0 << rx900 << 0 << 0 << 0 << 0;
        QTest::newRow("2.4 GHz transmit status") << 0 << apiFrame(0x89, hex("07 02")) << 0 << 1 << 0 << 0;
        QTest::newRow("900 MHz transmit status") << 1 << apiFrame(0x8B, hex("07 FFFE 00 01 00")) << 0 << 1 << 0 << 0;
        QTest::newRow("0x8B on 2.4 GHz is ignored") << 0 << apiFrame(0x8B, hex("07 FFFE 00 01 00")) << 0 << 0 << 0 << 0;
        QTest::newRow("modem status") << 0 << apiFrame(0x8A, hex("00")) << 0 << 0 << 0 << 0;
        // The receiver takes all ten bytes and keeps waiting for the rest, so nothing is delivered
        // and nothing is counted as dropped.
        QTest::newRow("truncated frame at the end") << 0 << rx24.left(10) << 0 << 0 << 0 << 0;
    }

    void receive()
    {
        QFETCH(int, family);
        QFETCH(QByteArray, input);
        QFETCH(int, messages);
        QFETCH(int, statuses);
        QFETCH(int, droppedChecksum);
        QFETCH(int, droppedLength);
        xbee_family = uint8_t(family);
        xbee_port port = testPort();
        g_input = input;
        pump(port);
        QCOMPARE(g_messages.size(), messages);
        QCOMPARE(g_statuses.size(), statuses);
        QCOMPARE(int(port.dropped_checksum), droppedChecksum);
        QCOMPARE(int(port.dropped_length), droppedLength);
        // Whatever became of the frames, the receiver must have read the input to its end and not
        // stalled.
        QCOMPARE(g_pos, g_input.size());
    }

    void receivedFieldsAndStatus()
    {
        const QByteArray msg = appMessage(1234, -1, 11, "ab");
        xbee_port port = testPort();
        g_input = apiFrame(0x81, hex("1234 28 00") + msg) + apiFrame(0x89, hex("07 02"));
        pump(port);
        QCOMPARE(g_messages.size(), 1);
        QCOMPARE(g_messages[0].a16, uint16_t(0x1234)); // not 0x3412
        QCOMPARE(g_messages[0].rf, msg);
        QCOMPARE(g_messages[0].rfLength, msg.size());
        QCOMPARE(g_messages[0].heldRssi, uint8_t(0x28));
        // The pair is frame ID and status. Taking it with value() gives 0, 0 if no status arrived,
        // so the comparison fails without an index out of range.
        QCOMPARE(g_statuses.value(0), qMakePair(7, 2));

        // The port is kept across the reset, which works because its last frame was complete and
        // the receiver is back to waiting for a delimiter.
        resetAll();
        xbee_family = XBEE_FAMILY_900;
        g_input = apiFrame(0x90, hex("0013A20040A1B2C3 FFFE 01") + msg) + apiFrame(0x8B, hex("09 FFFE 03 02 00"));
        pump(port);
        QCOMPARE(g_messages.size(), 1);
        QCOMPARE(g_messages[0].a64, hex("0013A20040A1B2C3"));
        // The FFFE in the frame is not passed on; a 900 MHz message is reported with a 16-bit
        // address of 0.
        QCOMPARE(g_messages[0].a16, uint16_t(0));
        QCOMPARE(g_statuses.value(0), qMakePair(9, 2)); // delivery status, not the retry count
    }

    // A declined frame stays in the port and is offered again on later polls. Until it is accepted
    // no input is read, since the port holds only one received frame and reading on would
    // overwrite it.
    void declinedFrameBlocksReading()
    {
        const QByteArray first = apiFrame(0x81, hex("0001 10 00") + appMessage(1, 0, 13, ""));
        const QByteArray second = apiFrame(0x81, hex("0002 10 00") + appMessage(2, 0, 13, ""));
        xbee_port port = testPort();
        g_input = first + second;
        g_accept = false;
        pump(port);
        QCOMPARE(g_pos, first.size()); // nothing of the second frame was read
        QCOMPARE(port.rx_state, uint8_t(XBEE_RX_COMPLETE));
        // A step that reads nothing and dispatches nothing reports no progress.
        QVERIFY(!xbee_poll(&port));
        g_accept = true;
        pump(port);
        // Exactly two messages, in order: the declined frame was neither lost nor delivered twice.
        QCOMPARE(g_messages.size(), 2);
        QCOMPARE(g_messages[0].a16, uint16_t(1));
        QCOMPARE(g_messages[1].a16, uint16_t(2));
    }

    void resetDropsPartialFrame()
    {
        xbee_port port = testPort();
        const QByteArray frame = apiFrame(0x81, hex("0001 10 00") + appMessage(1, 0, 13, ""));
        // Six bytes are the delimiter, the length, the API identifier and two data bytes, so the
        // receiver stops in the middle of the data.
        g_input = frame.left(6);
        pump(port);
        QVERIFY(!xbee_rx_idle(&port));
        xbee_rx_reset(&port);
        QVERIFY(xbee_rx_idle(&port));
        // Reading goes on at position 6, where the whole frame starts. Without the reset its first
        // bytes would be taken as the rest of the partial one.
        g_input += frame;
        pump(port);
        QCOMPARE(g_messages.size(), 1);
    }

    void serializeAndParse()
    {
        xbee_frame f;
        f.start = 0x7E;
        f.api_id = 0x08;
        // Counts the API identifier and four data bytes.
        f.length = 5;
        f.data[0] = 1;
        f.data[1] = 'C';
        f.data[2] = 'H';
        f.data[3] = 0x17;
        // Length and data have to be filled in first. 08+01+43+48+17 is AB, and FF-AB gives the 54
        // expected below.
        f.checksum = xbee_frame_checksum(&f);
        uint8_t bytes[XBEE_MAX_SERIALIZED];
        const int n = xbee_serialize_frame(&f, bytes);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(bytes), n), hex("7E 0005 08 01 4348 17 54"));
        // The whole buffer is passed, including the delimiter, the length and the checksum byte,
        // yet the result covers only the identifier and data.
        QCOMPARE(xbee_buffer_checksum(bytes, n), uint8_t(0x54));
        xbee_frame back;
        QVERIFY(xbee_parse_frame(&back, bytes, n));
        QCOMPARE(back.length, uint16_t(5));
        QCOMPARE(back.data[3], uint8_t(0x17));
        // One missing byte is enough for the parser to refuse the buffer.
        QVERIFY(!xbee_parse_frame(&back, bytes, n - 1));

        xbee_frame empty;
        QCOMPARE(xbee_frame_checksum(&empty), uint8_t(0xFF));
        uint16_t w = 0x1234;
        xbee_swap16(&w);
        QCOMPARE(w, uint16_t(0x3412));
        uint32_t d = 0x11223344;
        xbee_swap32(&d);
        QCOMPARE(d, uint32_t(0x44332211));
    }

    void sendMessage_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("destination");
        QTest::addColumn<int>("payloadLength");
        QTest::addColumn<QByteArray>("expected"); // empty: only the length is checked
        QTest::addColumn<int>("frameLength");

        // The 16 bytes are identifier, frame ID, 16-bit address and options (5 together) plus the
        // 11-byte message header. 258 appears as 00000102.
        QTest::newRow("unit 258, code 10, 2.4 GHz")
            << 0 << 258 << 0 << hex("7E 0010 01 01 FFFF 00 FFFFFFFF 00000102 0A 00 00 F6") << 16;
        // 74 payload bytes plus 16 of overhead give 90, the longest frame. One more is refused,
        // which matches the receiver dropping length 91.
        QTest::newRow("74 bytes on 2.4 GHz") << 0 << 1 << 74 << QByteArray() << 90;
        QTest::newRow("75 bytes on 2.4 GHz refused") << 0 << 1 << 75 << QByteArray() << 0;
        // The longer address fields raise the overhead to 25 bytes, so the limit falls to 65.
        QTest::newRow("65 bytes on 900 MHz") << 1 << 1 << 65 << QByteArray() << 90;
        QTest::newRow("66 bytes on 900 MHz refused") << 1 << 1 << 66 << QByteArray() << 0;
        QTest::newRow("unit 1 on 900 MHz, broadcast")
            << 1 << 1 << 0 << hex("7E 0019 10 01 000000000000FFFF FFFE 00 00 FFFFFFFF 00000001 0A 00 00 EC") << 25;
    }

    void sendMessage()
    {
        QFETCH(int, family);
        QFETCH(int, destination);
        QFETCH(int, payloadLength);
        QFETCH(QByteArray, expected);
        QFETCH(int, frameLength);
        xbee_family = uint8_t(family);
        QByteArray payload(payloadLength, 'x');
        // Both address forms are passed on every call. The expected frames show the 16-bit one on
        // 2.4 GHz and the 64-bit one on 900 MHz.
        const bool ok = xbee_send_message(&xbee_send_port, destination, 0xFFFF, xbee_broadcast64.data(), 10, 0,
                                          payloadLength, reinterpret_cast<const uint8_t *>(payload.constData()));
        QCOMPARE(ok, frameLength > 0);
        if (!ok) {
            QVERIFY(g_sent.isEmpty());
            return;
        }
        QCOMPARE(g_sent.size(), 1);
        const QByteArray f = g_sent.first();
        // The four extra bytes are the delimiter, two length bytes and the checksum.
        QCOMPARE(f.size(), frameLength + 4);
        QCOMPARE((uint8_t(f[1]) << 8) | uint8_t(f[2]), frameLength);
        if (!expected.isEmpty())
            QCOMPARE(f, expected);
        QCOMPARE(uint8_t(f.back()), xbee_buffer_checksum(reinterpret_cast<const uint8_t *>(f.constData()), f.size()));
    }

    // The function returns the current value and then advances it, wrapping from 255 to 1. Zero is
    // left out because a frame ID of 0 tells the module not to send a response.
    void frameIdCounterSkipsZero()
    {
        xbee900_frame_id = 255;
        QCOMPARE(xbee900_next_frame_id(), uint8_t(255));
        QCOMPARE(xbee900_next_frame_id(), uint8_t(1));
        QCOMPARE(xbee900_frame_id, uint8_t(2));
    }

    void packAndUnpack_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");

        QTest::newRow("whole message") << hex("FFFFFFFF 00000001 0B 00 02 4142") << 13;
        QTest::newRow("header only") << hex("FFFFFFFE FFFFFFFF 0B 00 00") << 11;
        // The header announces five payload bytes but only two follow, so the result is 0 and not
        // a shortened message.
        QTest::newRow("payload longer than received") << hex("FFFFFFFE FFFFFFFF 0B 00 05 4142") << 0;
        QTest::newRow("short header") << hex("FFFFFFFE FFFFFFFF 0B") << 0;
        // All 255 announced bytes are present here, so the refusal comes from the payload limit
        // and not from missing input.
        QTest::newRow("payload beyond any frame") << (hex("00000001 00000000 0B 00 FF") + QByteArray(300, 'a')) << 0;
    }

    void packAndUnpack()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        xbee_message m;
        QCOMPARE(xbee_unpack_message(&m, reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size())),
                 result);
        // A result of 0 means the message was refused, so there is nothing to pack again.
        if (result == 0)
            return;
        uint8_t out[100];
        QCOMPARE(xbee_pack_message(&m, out), result);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(out), result), bytes.left(result));
    }

    void idsAndByteOrder()
    {
        xbee_message m;
        m.sender = -1;
        m.destination = 1;
        uint8_t out[20];
        xbee_pack_message(&m, out);
        // Message identifiers are packed high byte first, unlike the values written by the put
        // functions below.
        QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 8), hex("FFFFFFFF 00000001"));

        uint8_t buf[8] = {};
        int p = 0;
        p += xbee_put_u16_value(buf + p, 0x1234);
        p += xbee_put_u32_value(buf + p, 0xA1B2C3D4);
        QCOMPARE(p, 6);
        // The put functions write the low byte first and return the number of bytes written, which
        // is why p can be advanced by their result.
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), 6), hex("3412 D4C3B2A1"));
        uint32_t v = 0;
        QCOMPARE(xbee_get_u32(buf + 2, v), 4);
        QCOMPARE(v, 0xA1B2C3D4u);

        uint8_t settings[17];
        QCOMPARE(xbee_pack_module_settings(&xbee24_wanted, settings), 17);
        // Module settings are packed high byte first: 0014 is 20 and 03E8 is 1000.
        QCOMPARE(QByteArray(reinterpret_cast<char *>(settings), 17),
                 hex("00 00 17 3332 0000 01 0014 0014 03E8 FFFF 00"));
        xbee_family = XBEE_FAMILY_900;
        // The module settings have no packed form on 900 MHz, which is reported as 0 bytes.
        QCOMPARE(xbee_pack_module_settings(&xbee24_wanted, settings), 0);

        xbee_production prod{123456, 2024, 5, 17};
        QCOMPARE(xbee_pack_production(&prod, buf), 8);
        // The production record is packed low byte first: 123456 is 0001E240 and 2024 is 07E8.
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), 8), hex("40E20100 E807 05 11"));
    }

    // The first 30 bytes hold the name and are filled to the end. Unpacking must put a zero in the
    // last place, so that byte does not survive the round trip and only bytes 30 to 50 are
    // compared.
    void configurationRoundTrip()
    {
        QByteArray raw(51, 0);
        for (int i = 0; i < 51; ++i)
            raw[i] = char(i < 30 ? 'A' + (i % 26) : i); // name without terminator
        xbee_configuration c;
        QCOMPARE(xbee_unpack_configuration(&c, reinterpret_cast<const uint8_t *>(raw.constData())), 51);
        QCOMPARE(c.name.back(), '\0');
        // Bytes 30 to 33 hold 1E 1F 20 21 and are read low byte first.
        QCOMPARE(c.value32, 0x2120'1F1Eu);
        uint8_t out[51];
        QCOMPARE(xbee_pack_configuration(&c, out), 51);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(out) + 30, 21), raw.mid(30));
    }

    void atCommands_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("parameterLength");
        QTest::addColumn<int>("parameter");
        QTest::addColumn<QByteArray>("expected"); // empty: nothing sent

        QTest::newRow("CH 23") << 0 << int(XBEE_AT_CH) << 1 << 0x17 << hex("7E 0005 08 01 4348 17 54");
        QTest::newRow("ID 3332") << 0 << int(XBEE_AT_ID) << 2 << 0x3332 << hex("7E 0006 08 01 4944 3332 04");
        QTest::newRow("DD query") << 0 << int(XBEE_AT_DD) << 0 << 0 << hex("7E 0004 08 01 4444 6E");
        // Parameters are sent high byte first in exactly the number of bytes asked for, leading
        // zeros included.
        QTest::newRow("four-byte parameter")
            << 0 << int(XBEE_AT_DH) << 4 << 0x0013A200 << hex("7E 0008 08 01 4448 0013A200 B5");
        QTest::newRow("NH on 900 MHz") << 1 << int(XBEE_AT_NH) << 1 << 1 << hex("7E 0005 08 01 4E48 01 5F");
        QTest::newRow("CH unknown on 900 MHz") << 1 << int(XBEE_AT_CH) << 1 << 0x17 << QByteArray();
        QTest::newRow("number 0") << 0 << 0 << 0 << 0 << QByteArray();
        QTest::newRow("BD unknown on 2.4 GHz") << 0 << int(XBEE_AT_BD) << 0 << 0 << QByteArray();
    }

    void atCommands()
    {
        QFETCH(int, family);
        QFETCH(int, command);
        QFETCH(int, parameterLength);
        QFETCH(int, parameter);
        QFETCH(QByteArray, expected);
        xbee_family = uint8_t(family);
        // The call returns true even for a command the family does not have, so only g_sent shows
        // whether a frame went out.
        QVERIFY(xbee_send_at(&xbee_send_port, XBEE_API_AT_COMMAND, command, parameterLength, uint32_t(parameter)));
        QCOMPARE(g_sent.value(0), expected);
        QCOMPARE(g_sent.size(), expected.isEmpty() ? 0 : 1);
    }

    void atFrameIds()
    {
        xbee_send_at_query(&xbee_send_port, 0x08, XBEE_AT_DD);
        xbee_send_at_query(&xbee_send_port, 0x08, XBEE_AT_DD);
        // Index 4 is the frame ID, after the delimiter, two length bytes and the API identifier.
        // On 2.4 GHz it stays 1.
        QCOMPARE(uint8_t(g_sent[0][4]), uint8_t(1));
        QCOMPARE(uint8_t(g_sent[1][4]), uint8_t(1));
        xbee_family = XBEE_FAMILY_900;
        xbee900_frame_id = 40;
        xbee_send_at_query(&xbee_send_port, 0x08, XBEE_AT_DD);
        xbee_send_empty_message(&xbee_send_port, 1, 0, xbee_broadcast64.data(), 10, 0);
        xbee_send_at_query(&xbee_send_port, 0x08, XBEE_AT_SM);
        // On 900 MHz, AT commands and messages draw from one counter, so the message sent between
        // the two queries takes 41.
        QCOMPARE(uint8_t(g_sent[2][4]), uint8_t(40));
        QCOMPARE(uint8_t(g_sent[3][4]), uint8_t(41));
        QCOMPARE(uint8_t(g_sent[4][4]), uint8_t(42));
        // API identifiers of the 2.4 GHz family are translated, unknown ones refused.
        uint8_t t = 0;
        QVERIFY(xbee_translate_api(0x01, &t));
        QCOMPARE(t, uint8_t(0x10));
        QVERIFY(xbee_translate_api(0x89, &t));
        QCOMPARE(t, uint8_t(0x8B));
        QVERIFY(!xbee_send_at(&xbee_send_port, 0x42, XBEE_AT_SM, 0, 0));
    }

    void deviceAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("family");
        QTest::newRow("DD type 8") << atResponse("DD", 0, hex("0008 0000")) << 1;
        QTest::newRow("DD type 11") << atResponse("DD", 0, hex("000B")) << 1;
        QTest::newRow("DD type 3") << atResponse("DD", 0, hex("0003")) << 0;
        // The device type is evaluated even though the status reports an error.
        QTest::newRow("DD with error status still counts") << atResponse("DD", 1, hex("0004")) << 1;
        // This row and the next sit on either side of the boundary: from 2000 the module counts as
        // 900 MHz, below it as 2.4 GHz.
        QTest::newRow("HV 0x2000") << atResponse("HV", 0, hex("2000")) << 1;
        QTest::newRow("HV 0x1FFF") << atResponse("HV", 0, hex("1FFF")) << 0;
    }

    void deviceAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, family);
        xbee_port port = testPort();
        g_input = answer;
        pump(port);
        // Rows that expect family 0 would pass without any processing, since 0 is the starting
        // value; this check proves that the answer was handled.
        QVERIFY(xbee_module_answered);
        QCOMPARE(int(xbee_family), family);
    }

    // The 2.4 GHz set-up writes each setting after the previous one was
    // acknowledged, then stores them with WR.
    void applySettingsInOrder()
    {
        xbee_setup_init();
        xbee_settings w = xbee24_wanted;
        w.SM = 0;
        xbee_port port = testPort();
        QStringList written;
        // Seven settings and WR need eight passes. The limit only ends the loop if WR never comes.
        for (int pass = 0; pass < 20; ++pass) {
            g_sent.clear();
            const bool stored = xbee_apply_settings(&w);
            QCOMPARE(g_sent.size(), 1);
            const QByteArray f = g_sent.first();
            const QByteArray cmd = f.mid(5, 2);
            // Drops the seven bytes up to the command letters and the checksum at the end, leaving
            // the parameter. For a CH frame of 9 bytes that is one byte, 17; for WR it is empty.
            written << QString::fromLatin1(cmd) + QLatin1Char('=') +
                           QString::fromLatin1(f.mid(7, f.size() - 8).toHex().toUpper());
            if (stored) {
                QCOMPARE(cmd, QByteArray("WR"));
                break;
            }
            // An unacknowledged write is sent again.
            g_sent.clear();
            QVERIFY(!xbee_apply_settings(&w));
            QCOMPARE(g_sent.first().mid(5, 2), cmd);
            // An answer with status 0 and no value acknowledges the write, and it has to be pumped
            // before the next call will move on.
            g_input += atResponse(cmd.constData(), 0, QByteArray());
            pump(port);
        }
        QCOMPARE(written,
                 QStringList({"CH=17", "ID=3332", "MY=0000", "SM=00", "SP=0014", "DP=0014", "ST=03E8", "WR="}));
    }

    void errorStatusLeavesSettingUnanswered()
    {
        xbee_setup_init();
        xbee_port port = testPort();
        g_input = atResponse("CH", 2, QByteArray());
        pump(port);
        QVERIFY(!xbee_first_setting_answered());
        // Appended, not assigned, because g_pos already stands behind the first answer.
        g_input += atResponse("CH", 0, hex("0C"));
        pump(port);
        QVERIFY(xbee_first_setting_answered());
        QCOMPARE(xbee24_answered.values.CH, uint8_t(0x0C));
        xbee_reset_answers();
        QVERIFY(!xbee_first_setting_answered());
    }

    void settings900()
    {
        xbee_family = XBEE_FAMILY_900;
        xbee_setup_init();
        xbee_settings w = xbee24_wanted;
        w.SM = 0;
        w.CE = 2;
        w.NH = 1;
        xbee_port port = testPort();
        QStringList written;
        // Only SM, CE and NH are written on this family before WR, so four passes are expected.
        for (int pass = 0; pass < 8; ++pass) {
            g_sent.clear();
            const bool stored = xbee_apply_settings(&w);
            const QByteArray f = g_sent.value(0);
            written << QString::fromLatin1(f.mid(5, 2)) + QLatin1Char('=') +
                           QString::fromLatin1(f.mid(7, f.size() - 8).toHex());
            if (stored)
                break;
            // The answer repeats the frame ID of the command it belongs to, since on 900 MHz that
            // ID changes with every frame.
            g_input += atResponse(f.mid(5, 2).constData(), 0, QByteArray(), uint8_t(f[4]));
            pump(port);
        }
        QCOMPARE(written, QStringList({"SM=00", "CE=02", "NH=01", "WR="}));
    }

    // A hook that returns true keeps the answer for itself. DD type 8 would otherwise mark the
    // module as answered and switch the family to 900 MHz.
    void serviceToolHookTakesAnswers()
    {
        // Static, because the hook is a plain function pointer and its lambda therefore cannot
        // capture a local variable.
        static int calls = 0;
        calls = 0;
        xbee_at_response_hook = [](const xbee_at_response *, int) {
            ++calls;
            return true;
        };
        xbee_port port = testPort();
        g_input = atResponse("DD", 0, hex("0008"));
        pump(port);
        QCOMPARE(calls, 1);
        QVERIFY(!xbee_module_answered);
        QCOMPARE(int(xbee_family), 0);
    }
};

VELMORA_TEST_MAIN(TestXbee)
#include "tst_xbee.moc"
