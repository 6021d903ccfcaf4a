/*
 * Loads five WAVE resources into ten buffers each and plays a sound by starting its first idle
 * copy. InitSound must run before PlaySound: it gets a device from the factory, or the Qt
 * Multimedia one, and fills Buffers through LoadWaveResource, which reads and parses the resource
 * before asking the device for a buffer. SoundReady is the shared gate; while it is false,
 * PlaySound does nothing. A factory set later takes effect at the next InitSound.
 */
#include "core/vlmSoundPlayer.h"

#include "platform/PlatformAudio.h"

#include <QAudioDevice>
#include <QFile>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <QtEndian>

// Kept outside the namespace below because Q_INIT_RESOURCE does not work inside one.
static void initSoundResources()
{
    // The sounds live in the static library; make sure they are registered.
    Q_INIT_RESOURCE(sounds);
}

Q_LOGGING_CATEGORY(lcSound, "velmora.sound", QtWarningMsg)

TvlmSoundPlayerForm *vlmSoundPlayerForm = nullptr;

namespace {

// A static inside a function is built at its first use, so a factory can be set however early,
// whatever the initialisation order between source files.
std::function<std::unique_ptr<TSoundDevice>()> &deviceFactory()
{
    static std::function<std::unique_ptr<TSoundDevice>()> factory;
    return factory;
}

quint32 le32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

quint16 le16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

class QtSoundBuffer : public TSoundBuffer
{
  public:
    QtSoundBuffer(const QAudioDevice &device, const QUrl &source) : effect(device) { effect.setSource(source); }
    bool IsPlaying() const override { return effect.isPlaying(); }
    void Play() override { effect.play(); }

  private:
    QSoundEffect effect;
};

// Plays through the default audio output of Qt Multimedia.
class QtSoundDevice : public TSoundDevice
{
  public:
    bool Create() override
    {
        // Asking the audio layer for devices without a sound server only
        // produces warnings; there is nothing to play on anyway.
        if (!AudioOutputReachable())
            return false;
        device = QMediaDevices::defaultAudioOutput();
        return !device.isNull();
    }
    // Format and data go unused: QSoundEffect loads the resource itself by its URL, so the parsing
    // in LoadWaveResource serves only as a check for this device.
    std::unique_ptr<TSoundBuffer> CreateSoundBuffer(int resourceNumber, const s_wave_format &,
                                                    const QByteArray &) override
    {
        if (device.isNull())
            return nullptr;
        return std::make_unique<QtSoundBuffer>(device, QUrl(QStringLiteral("qrc:/sounds/%1.wav").arg(resourceNumber)));
    }

  private:
    QAudioDevice device;
};

} // namespace

// Walks the chunks from byte 12, after the RIFF header, and stops once both wanted ones are found,
// in either order; others are skipped. On false, format or data may already be filled, so use them
// only on true.
bool ParseWaveData(const QByteArray &bytes, s_wave_format &format, QByteArray &data)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return false;
    const char *p = bytes.constData();
    // The RIFF size counts from byte 8; never read past the image we hold.
    const qint64 end = qMin<qint64>(qint64(le32(p + 4)) + 8, bytes.size());
    qint64 pos = 12;
    bool haveFormat = false;
    bool haveData = false;
    while (pos + 8 <= end && !(haveFormat && haveData)) {
        const QByteArray id = bytes.mid(pos, 4);
        // Held in 64 bits, so a size near 4 GiB cannot wrap the sum checked against end.
        const qint64 size = le32(p + pos + 4);
        const qint64 body = pos + 8;
        if (body + size > end)
            return false;
        if (id == "fmt " && !haveFormat) {
            if (size < 14)
                return false;
            format.formatTag = le16(p + body);
            format.channels = le16(p + body + 2);
            format.samplesPerSec = le32(p + body + 4);
            format.avgBytesPerSec = le32(p + body + 8);
            format.blockAlign = le16(p + body + 12);
            // This field sits at bytes 14 and 15, so a 14-byte block lacks it and gets 0.
            format.bitsPerSample = size >= 16 ? le16(p + body + 14) : 0;
            haveFormat = true;
        } else if (id == "data" && !haveData) {
            data = bytes.mid(body, size);
            haveData = true;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        pos = body + size + (size & 1);
    }
    return haveFormat && haveData;
}

TvlmSoundPlayerForm::TvlmSoundPlayerForm(QObject *owner) : QObject(owner) {}

TvlmSoundPlayerForm::~TvlmSoundPlayerForm()
{
    for (auto &row : Buffers)
        for (auto &buffer : row)
            buffer.reset();
}

void TvlmSoundPlayerForm::SetDeviceFactory(std::function<std::unique_ptr<TSoundDevice>()> factory)
{
    deviceFactory() = std::move(factory);
}

QByteArray TvlmSoundPlayerForm::WaveResource(int resourceNumber)
{
    if (resourceNumber < FirstResource || resourceNumber >= FirstResource + SoundCount)
        return QByteArray();
    initSoundResources();
    QFile f(QStringLiteral(":/sounds/%1.wav").arg(resourceNumber));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void TvlmSoundPlayerForm::InitSound()
{
    SoundReady = true;
    // A new device and a new set of buffers replace the old ones.
    for (auto &row : Buffers)
        for (auto &buffer : row)
            buffer.reset();
    // The old buffers are gone by now, so none of them outlives the device that made it.
    SoundDevice = deviceFactory() ? deviceFactory()() : std::make_unique<QtSoundDevice>();
    if (!SoundDevice || !SoundDevice->Create()) {
        // No audio output: every request stays silent, and that is all.
        qCDebug(lcSound) << "no audio output; sounds are off";
        SoundReady = false;
        return;
    }
    // 5 sounds times 10 copies make 50 buffers. One failed load clears SoundReady and silences
    // every sound, though the rest are still loaded.
    for (int copy = 0; copy < BuffersPerSound; ++copy)
        for (int sound = 0; sound < SoundCount; ++sound)
            if (!LoadWaveResource(FirstResource + sound, Buffers[size_t(sound)][size_t(copy)]))
                SoundReady = false;
}

// The early return leaves buffer as it was; a device that cannot make one leaves it null.
bool TvlmSoundPlayerForm::LoadWaveResource(int resourceNumber, std::unique_ptr<TSoundBuffer> &buffer)
{
    const QByteArray bytes = WaveResource(resourceNumber);
    s_wave_format format;
    QByteArray data;
    if (bytes.isEmpty() || !ParseWaveData(bytes, format, data) || !SoundDevice)
        return false;
    buffer = SoundDevice->CreateSoundBuffer(resourceNumber, format, data);
    return buffer != nullptr;
}

void TvlmSoundPlayerForm::PlaySound(int sound)
{
    if (!SoundReady || sound < 0 || sound >= SoundCount)
        return;
    for (auto &buffer : Buffers[size_t(sound)]) {
        if (buffer && !buffer->IsPlaying()) {
            buffer->Play();
            return;
        }
    }
    // All ten copies are playing: the request is dropped.
}
