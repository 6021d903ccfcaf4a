/*
 * Builds and takes apart radio frames and the application messages inside them. FrameReader::push
 * keeps unfinished input between calls, so a frame may arrive in pieces. The data it returns is
 * everything after the API identifier, while parseMessage expects the message to start at byte 0.
 */
#include "SimFrames.h"

namespace hubsim {

uint8_t checksumOf(uint8_t api, const QByteArray &data)
{
    unsigned sum = api;
    for (char c : data)
        sum += uint8_t(c);
    return uint8_t(0xFF - (sum & 0xFF));
}

QByteArray buildFrame(uint8_t api, const QByteArray &data)
{
    // The length counts the API identifier and the data only: 5 data bytes give length 6 and a
    // 10-byte frame.
    const int length = int(data.size()) + 1;
    QByteArray f;
    f.append(char(0x7E));
    f.append(char((length >> 8) & 0xFF));
    f.append(char(length & 0xFF));
    f.append(char(api));
    f.append(data);
    f.append(char(checksumOf(api, data)));
    return f;
}

QList<ApiFrame> FrameReader::push(const QByteArray &bytes)
{
    m_buffer.append(bytes);
    QList<ApiFrame> out;
    for (;;) {
        const qsizetype start = m_buffer.indexOf(char(0x7E));
        if (start < 0) {
            m_skipped += int(m_buffer.size());
            m_buffer.clear();
            break;
        }
        if (start > 0) {
            m_skipped += int(start);
            m_buffer.remove(0, start);
        }
        if (m_buffer.size() < 3)
            break;
        const int length = (uint8_t(m_buffer[1]) << 8) | uint8_t(m_buffer[2]);
        // A stray 0x7E can be followed by a nonsense length; without the limit the reader could
        // wait for up to 65535 bytes.
        if (length < 1 || length > 100) {
            ++m_skipped;
            m_buffer.remove(0, 1);
            continue;
        }
        if (m_buffer.size() < length + 4)
            break;
        ApiFrame f;
        f.api = uint8_t(m_buffer[3]);
        f.data = m_buffer.mid(4, length - 1);
        // Only the start byte is dropped, so a good frame that begins inside the damaged one is
        // still found.
        if (uint8_t(m_buffer[3 + length]) != checksumOf(f.api, f.data)) {
            ++m_bad;
            m_buffer.remove(0, 1);
            continue;
        }
        m_buffer.remove(0, length + 4);
        out.append(f);
    }
    return out;
}

QByteArray be16(uint16_t v)
{
    QByteArray b;
    b.append(char(v >> 8)).append(char(v & 0xFF));
    return b;
}

QByteArray be32(uint32_t v)
{
    QByteArray b;
    for (int s = 24; s >= 0; s -= 8)
        b.append(char((v >> s) & 0xFF));
    return b;
}

uint16_t readBe16(const QByteArray &b, int at)
{
    // The caller makes sure that at + 1 lies inside b. The casts stop bytes from 0x80 up from
    // sign-extending where char is signed.
    return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1]));
}

uint32_t readBe32(const QByteArray &b, int at)
{
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

AppMessage parseMessage(const QByteArray &rf)
{
    AppMessage m;
    if (rf.size() < 11)
        return m;
    m.sender = int32_t(readBe32(rf, 0));
    m.destination = int32_t(readBe32(rf, 4));
    m.type = uint8_t(rf[8]);
    m.second = uint8_t(rf[9]);
    const int n = uint8_t(rf[10]);
    // A cut-off payload leaves the ids and type filled in but valid false, so callers test valid
    // first.
    if (rf.size() < 11 + n)
        return m;
    m.payload = rf.mid(11, n);
    m.valid = true;
    return m;
}

QByteArray buildMessage(int32_t sender, int32_t destination, uint8_t type, const QByteArray &payload)
{
    QByteArray m = be32(uint32_t(sender)) + be32(uint32_t(destination));
    m.append(char(type)).append(char(0)).append(char(payload.size())).append(payload);
    return m;
}

} // namespace hubsim
