#pragma once

// The timing units' bootloader: a unit told to reboot starts its bootloader,
// which answers the firmware writer's requests over the radio and keeps a
// 64 KB flash memory. Erasing sets every byte to 0xFF; a download puts the
// chunk (offset and bytes still transformed, as the file stores them) into
// a record buffer; programming writes that buffer at the record's address,
// clearing bits only, as flash does, so a record programmed without an erase
// shows. Leaving the bootloader starts the application again.

#include "FirmwareImageFile.h"
#include "UnitSimulator.h"

#include <QHash>
#include <QRandomGenerator>

namespace hubsim {

class UnitBootloader
{
  public:
    static constexpr int FlashSize = 65536;
    static constexpr int RecordBufferSize = 8192;

    struct Answer
    {
        uint8_t type = 0;
        uint8_t second = 0;
        QByteArray payload;
    };

    explicit UnitBootloader(uint16_t bootVersion = 0x0102);

    // A message for the unit: true when the bootloader (or the request to
    // enter it) took it, with what the unit sends back in `answers`.
    bool take(uint8_t type, const QByteArray &payload, QList<Answer> &answers);

    bool inBootloader() const { return m_boot; }
    const QByteArray &flash() const { return m_flash; }
    void setFlash(const QByteArray &content);
    // The next `n` Program requests fail (second byte 10, another value).
    void failPrograms(int n) { m_failPrograms = n; }

    int erases = 0;
    int downloads = 0;
    int programs = 0;
    int programFailures = 0;
    int boots = 0;

  private:
    uint16_t m_bootVersion;
    bool m_boot = false;
    QByteArray m_flash;
    QByteArray m_buffer;
    int m_bufferEnd = 0;
    int m_failPrograms = 0;
};

// The unit simulator whose units may carry a bootloader, which announces
// itself to a Boot ID scan. Messages to such a unit can be lost on the way
// there and back, and its answers can take a round trip of simulated radio
// time.
class BootloaderUnitSimulator : public UnitSimulator
{
    Q_OBJECT
  public:
    explicit BootloaderUnitSimulator(Family family = Family24, QObject *parent = nullptr);

    // Gives the unit a bootloader; the application it starts afterwards
    // reports `versionAfter` (0: unchanged).
    UnitBootloader &addBootloader(int32_t serial, uint16_t versionAfter = 0, uint16_t bootVersion = 0x0102);
    UnitBootloader *bootloader(int32_t serial);

    // Each message to a bootloader unit, and each of its answers, is lost
    // with this chance; the draw is seeded so a run can be repeated.
    void setLoss(double chance, quint32 seed = 1);
    int lostFrames() const { return m_lost; }
    // Answers of bootloader units come this many milliseconds later.
    void setRoundTrip(int ms) { m_roundTripMs = ms; }

  protected:
    bool handleMessage(const Transmit &transmit) override;
    // A message from the unit as received over the air.
    void sendFrom(int32_t serial, const UnitBootloader::Answer &answer);

  private:
    bool lose();

    QHash<int32_t, UnitBootloader> m_boots;
    QHash<int32_t, uint16_t> m_versionAfter;
    double m_loss = 0;
    QRandomGenerator m_random;
    int m_lost = 0;
    int m_roundTripMs = 0;
};

} // namespace hubsim
