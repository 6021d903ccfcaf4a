#pragma once

#include <QByteArray>
#include <QObject>
#include <array>
#include <functional>
#include <memory>

// The format block of a WAVE file.
struct s_wave_format
{
    quint16 formatTag = 0;
    quint16 channels = 0;
    quint32 samplesPerSec = 0;
    quint32 avgBytesPerSec = 0;
    quint16 blockAlign = 0;
    quint16 bitsPerSample = 0;
};

// Reads a RIFF WAVE image: the first "fmt " chunk (at least 14 bytes) and
// the "data" chunk. False when either is missing or a size does not fit.
bool ParseWaveData(const QByteArray &bytes, s_wave_format &format, QByteArray &data);

// One playable copy of a sound.
class TSoundBuffer
{
  public:
    virtual ~TSoundBuffer() = default;
    virtual bool IsPlaying() const = 0;
    // Starts the sound once and returns at once.
    virtual void Play() = 0;
};

// The audio output the player uses; the real one plays through Qt
// Multimedia, tests put a fake in its place.
class TSoundDevice
{
  public:
    virtual ~TSoundDevice() = default;
    // False when there is no audio output.
    virtual bool Create() = 0;
    // A buffer holding one sound, or null when it cannot be made.
    virtual std::unique_ptr<TSoundBuffer> CreateSoundBuffer(int resourceNumber, const s_wave_format &format,
                                                            const QByteArray &data) = 0;
};

// Plays the five built-in sounds (numbers 0 to 4) with up to ten overlapping
// plays per sound; a request while all ten copies of a sound play is dropped.
// Created once at start-up; it is only an object, never shown.
class TvlmSoundPlayerForm : public QObject
{
    Q_OBJECT
  public:
    static constexpr int SoundCount = 5;
    static constexpr int BuffersPerSound = 10;
    static constexpr int FirstResource = 500;

    explicit TvlmSoundPlayerForm(QObject *owner = nullptr);
    ~TvlmSoundPlayerForm() override;

    // Opens the audio output and loads every buffer; the outcome is SoundReady.
    void InitSound();
    void PlaySound(int sound);
    bool LoadWaveResource(int resourceNumber, std::unique_ptr<TSoundBuffer> &buffer);

    bool SoundReady = false;
    std::unique_ptr<TSoundDevice> SoundDevice;
    std::array<std::array<std::unique_ptr<TSoundBuffer>, BuffersPerSound>, SoundCount> Buffers;

    // The WAVE image of a built-in sound, empty for an unknown number.
    static QByteArray WaveResource(int resourceNumber);

    // Replaces the audio output for every later InitSound (tests); null
    // restores the real one.
    static void SetDeviceFactory(std::function<std::unique_ptr<TSoundDevice>()> factory);
};

extern TvlmSoundPlayerForm *vlmSoundPlayerForm;
