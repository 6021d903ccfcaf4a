#pragma once

// The simulator's own framing of the published XBee API frame format (start
// byte 0x7E, big-endian length, API identifier, data, checksum 0xFF minus the
// low byte of the sum), kept apart from the program's frame code so that one
// mistake cannot hide on both sides.

#include <QByteArray>
#include <QList>
#include <cstdint>

namespace hubsim {

struct ApiFrame
{
    uint8_t api = 0;
    QByteArray data; // frame data after the API identifier
};

QByteArray buildFrame(uint8_t api, const QByteArray &data);
uint8_t checksumOf(uint8_t api, const QByteArray &data);

// Collects bytes and returns each whole frame with a good checksum; bytes
// outside frames and frames with a bad checksum are skipped and counted.
class FrameReader
{
  public:
    QList<ApiFrame> push(const QByteArray &bytes);
    int skippedBytes() const { return m_skipped; }
    int badFrames() const { return m_bad; }

  private:
    QByteArray m_buffer;
    int m_skipped = 0;
    int m_bad = 0;
};

// An application message in the RF data: ids big-endian, then type, second
// byte, payload length and payload.
struct AppMessage
{
    int32_t sender = 0;
    int32_t destination = 0;
    uint8_t type = 0;
    uint8_t second = 0;
    QByteArray payload;
    bool valid = false;
};

AppMessage parseMessage(const QByteArray &rf);
QByteArray buildMessage(int32_t sender, int32_t destination, uint8_t type, const QByteArray &payload);

QByteArray be16(uint16_t v);
QByteArray be32(uint32_t v);
uint16_t readBe16(const QByteArray &b, int at);
uint32_t readBe32(const QByteArray &b, int at);

} // namespace hubsim
