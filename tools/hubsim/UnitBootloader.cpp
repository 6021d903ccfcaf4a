/*
 * Simulates units whose flash can be erased and rewritten over the air. UnitBootloader is the
 * state machine: Reboot enters it, downloads fill a record buffer, a program command writes that
 * buffer to flash, and BootReboot returns to the application. BootloaderUnitSimulator holds one
 * per serial number, feeds it messages through take and sends the collected answers, with optional
 * loss and delay. Messages the bootloader does not take go to UnitSimulator.
 */
#include "UnitBootloader.h"

#include <QTimer>

namespace hubsim {

namespace {

constexpr uint8_t Reboot = 2;
constexpr uint8_t BootVersion = 200;
constexpr uint8_t BootEraseFlash = 204;
constexpr uint8_t BootDownloadFlash = 206;
constexpr uint8_t BootProgramFlash = 207;
constexpr uint8_t BootReboot = 209;
constexpr uint8_t BootId = 201;
constexpr uint8_t ProgramFailed = 10;

uint16_t le16At(const QByteArray &b, int at)
{
    return uint16_t(uint8_t(b.at(at)) | uint8_t(b.at(at + 1)) << 8);
}

QByteArray le16(uint16_t v)
{
    QByteArray b;
    b.append(char(v & 0xFF)).append(char(v >> 8));
    return b;
}

// Each half is restored on its own, because the transform works on single bytes.
uint16_t untransform16(uint16_t v)
{
    return uint16_t(FirmwareImageFile::untransform(uint8_t(v >> 8)) << 8 |
                    FirmwareImageFile::untransform(uint8_t(v & 0xFF)));
}

} // namespace

UnitBootloader::UnitBootloader(uint16_t bootVersion)
    : m_bootVersion(bootVersion), m_flash(FlashSize, char(0xFF)), m_buffer(RecordBufferSize, char(0xFF))
{
}

// Shorter content is padded with 0xFF, the erased state, and longer content is cut, so the flash
// stays FlashSize bytes long.
void UnitBootloader::setFlash(const QByteArray &content)
{
    m_flash = content.left(FlashSize);
    m_flash.append(QByteArray(FlashSize - m_flash.size(), char(0xFF)));
}

// Returns true when the message was consumed, which can happen without an answer; false means the
// application is running and should handle it. Answers are only appended, so entries the caller
// put in the list stay.
bool UnitBootloader::take(uint8_t type, const QByteArray &payload, QList<Answer> &answers)
{
    if (!m_boot) {
        if (type != Reboot)
            return false;
        // The application restarts into the bootloader without a word.
        m_boot = true;
        ++boots;
        return true;
    }
    switch (type) {
    case BootVersion:
        answers.append({BootVersion, 0, le16(m_bootVersion)});
        break;
    case BootEraseFlash:
        ++erases;
        m_flash.fill(char(0xFF));
        m_buffer.fill(char(0xFF));
        m_bufferEnd = 0;
        answers.append({BootEraseFlash, 0, QByteArray()});
        break;
    case BootDownloadFlash: {
        if (payload.size() < 3)
            break;
        const uint16_t stored = le16At(payload, 0);
        const int offset = untransform16(stored);
        const int n = int(payload.size()) - 2;
        // A record that would overrun the buffer is dropped without an answer, and the buffer
        // stays as it was.
        if (offset + n > RecordBufferSize)
            break;
        for (int i = 0; i < n; ++i)
            m_buffer[offset + i] = char(FirmwareImageFile::untransform(uint8_t(payload.at(2 + i))));
        // The end only grows: 16 bytes at offset 0 and 16 at offset 16 give 32, and repeating the
        // first leaves it at 32.
        m_bufferEnd = qMax(m_bufferEnd, offset + n);
        ++downloads;
        answers.append({BootDownloadFlash, 0, le16(stored)});
        break;
    }
    case BootProgramFlash: {
        if (payload.size() < 2)
            break;
        const uint16_t stored = le16At(payload, 0);
        // An injected failure also empties the buffer, so the record has to be downloaded again
        // before the next try. The answer carries the inverted address: 0x1234 comes back as
        // 0xEDCB.
        if (m_failPrograms > 0) {
            --m_failPrograms;
            ++programFailures;
            m_buffer.fill(char(0xFF));
            m_bufferEnd = 0;
            answers.append({BootProgramFlash, ProgramFailed, le16(uint16_t(stored ^ 0xFFFF))});
            break;
        }
        const int address = untransform16(stored);
        // Programming can only clear bits, as in real flash: 0x0F written over 0xF0 gives 0x00, so
        // an erase has to come first. Buffer gaps hold 0xFF and change nothing. A repeated command
        // finds the buffer empty, writes nothing and still gets a good answer.
        for (int i = 0; i < m_bufferEnd && address + i < FlashSize; ++i)
            m_flash[address + i] = char(uint8_t(m_flash.at(address + i)) & uint8_t(m_buffer.at(i)));
        m_buffer.fill(char(0xFF));
        m_bufferEnd = 0;
        ++programs;
        answers.append({BootProgramFlash, 0, le16(stored)});
        break;
    }
    case BootReboot:
        m_boot = false;
        break;
    default:
        // The bootloader knows nothing else; the application is not running.
        break;
    }
    return true;
}

BootloaderUnitSimulator::BootloaderUnitSimulator(Family family, QObject *parent)
    : UnitSimulator(family, parent), m_random(1)
{
}

// Adding a serial again replaces its bootloader with a fresh one. The reference points into the
// hash, so do not keep it across another addBootloader call.
UnitBootloader &BootloaderUnitSimulator::addBootloader(int32_t serial, uint16_t versionAfter, uint16_t bootVersion)
{
    m_boots.insert(serial, UnitBootloader(bootVersion));
    m_versionAfter.insert(serial, versionAfter);
    return m_boots[serial];
}

UnitBootloader *BootloaderUnitSimulator::bootloader(int32_t serial)
{
    auto it = m_boots.find(serial);
    return it == m_boots.end() ? nullptr : &it.value();
}

void BootloaderUnitSimulator::setLoss(double chance, quint32 seed)
{
    m_loss = chance;
    m_random.seed(seed);
}

bool BootloaderUnitSimulator::lose()
{
    // With loss off the generator is not advanced.
    if (m_loss <= 0 || m_random.generateDouble() >= m_loss)
        return false;
    ++m_lost;
    return true;
}

void BootloaderUnitSimulator::sendFrom(int32_t serial, const UnitBootloader::Answer &answer)
{
    const Unit *u = unit(serial);
    if (!u)
        return;
    QByteArray rf = buildMessage(u->serial, -1, answer.type, answer.payload);
    // buildMessage leaves byte 9 zero; the answer's second byte, such as a failure code, goes
    // there.
    rf[9] = char(answer.second);
    // The 900 family's receive frame carries the 64-bit address, then 0xFFFE for an unknown 16-bit
    // one; the other family's carries the 16-bit address and signal strength.
    if (family() == Family900) {
        inject(buildFrame(0x90, u->address64 + be16(0xFFFE) + QByteArray(1, char(0x01)) + rf));
        return;
    }
    QByteArray d = be16(u->address16);
    d.append(char(u->signal));
    d.append(char(0));
    inject(buildFrame(0x81, d + rf));
}

bool BootloaderUnitSimulator::handleMessage(const Transmit &t)
{
    const AppMessage &m = t.message;
    UnitBootloader *boot = m.valid ? bootloader(m.destination) : nullptr;
    Unit *u = boot ? unit(m.destination) : nullptr;
    if (!boot || !u || u->off)
        return UnitSimulator::handleMessage(t);
    // A lost request is dropped before take, so the bootloader's state does not change. An answer
    // lost further down leaves the change in place, and the sender's repeat meets the new state.
    if (lose())
        return true;
    const bool wasBoot = boot->inBootloader();
    QList<UnitBootloader::Answer> answers;
    // Handled here because UnitBootloader does not know the unit's name; take then consumes the
    // message without adding to it.
    if (wasBoot && m.type == BootId) {
        // The bootloader announces itself with the unit's id text.
        QByteArray text(29, char(0));
        text.replace(0, qMin<int>(int(u->name.size()), 28), u->name.left(28));
        answers.append({BootId, 0, text});
    }
    if (!boot->take(m.type, m.payload, answers))
        return UnitSimulator::handleMessage(t);
    // The new version shows only on the step from bootloader to application; a stored 0 keeps the
    // old one.
    if (wasBoot && !boot->inBootloader() && m_versionAfter.value(m.destination) != 0)
        u->version = m_versionAfter.value(m.destination);
    const int32_t serial = m.destination;
    for (const UnitBootloader::Answer &a : answers) {
        if (lose())
            continue;
        // The serial is captured rather than the unit pointer, so sendFrom looks the unit up again
        // when the timer fires.
        if (m_roundTripMs > 0)
            QTimer::singleShot(m_roundTripMs, this, [this, serial, a] { sendFrom(serial, a); });
        else
            sendFrom(serial, a);
    }
    return true;
}

} // namespace hubsim
