/*
 * Drives the sound player and its WAVE parser without needing a sound card. A fake device and fake
 * buffers stand in for the output and report to one FakeLog, which the tests read to see what was
 * created and played. Parser tests feed in RIFF files assembled byte by byte by the small helpers,
 * while the built-in sounds are taken from the player itself. A fake buffer never finishes on its
 * own, so a test decides when a copy becomes free again.
 */
#include "TestSupport.h"

#include "core/vlmSoundPlayer.h"

#include <QtEndian>

namespace {

// What the fake output saw.
struct FakeLog
{
    int devicesCreated = 0;
    // What FakeDevice::Create returns; clear it before InitSound to act as a machine without
    // audio.
    bool deviceAvailable = true;
    QList<int> played; // resource numbers, in order
    // Holds just the buffers alive now: each adds itself when constructed and removes itself when
    // destroyed, so the size shows whether old buffers were released.
    QList<class FakeBuffer *> buffers;
};

// A buffer that makes no sound. Play marks it busy and records its resource number, and it stays
// busy until a test clears the playing flag. It keeps a reference to the log and uses it in its
// destructor, so the log must outlive it.
class FakeBuffer : public TSoundBuffer
{
  public:
    FakeBuffer(FakeLog &log, int resource) : log(log), resource(resource) { log.buffers.append(this); }
    ~FakeBuffer() override { log.buffers.removeOne(this); }
    bool IsPlaying() const override { return playing; }
    void Play() override
    {
        playing = true;
        log.played.append(resource);
    }
    FakeLog &log;
    int resource;
    bool playing = false;
};

// Hands out FakeBuffers tied to the shared log. Create counts the attempt before reporting
// availability, so a failed attempt is counted too.
class FakeDevice : public TSoundDevice
{
  public:
    explicit FakeDevice(FakeLog &log) : log(log) {}
    bool Create() override
    {
        ++log.devicesCreated;
        return log.deviceAvailable;
    }
    std::unique_ptr<TSoundBuffer> CreateSoundBuffer(int resource, const s_wave_format &format,
                                                    const QByteArray &data) override
    {
        // A sound whose WAVE data was not parsed gets no buffer, so a count of 50 buffers also
        // shows that format and data arrived for each of them.
        if (format.channels == 0 || data.isEmpty())
            return nullptr;
        return std::make_unique<FakeBuffer>(log, resource);
    }
    FakeLog &log;
};

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Builds one RIFF chunk: id, little-endian size, body. The size leaves out the pad byte that
// brings an odd body to an even length: "abc" stores size 3 but takes 4 + 4 + 3 + 1 = 12 bytes.
QByteArray chunk(const QByteArray &id, const QByteArray &body)
{
    QByteArray c = id + le32(quint32(body.size())) + body;
    if (body.size() % 2)
        c += '\0';
    return c;
}

// Makes a 16-bit PCM format body at 44100 Hz, cut to the given size to test short headers. Two
// channels give 44100 * 2 * 2 = 176400 bytes per second and 4 bytes per frame.
QByteArray fmtBody(int channels, int size = 16)
{
    QByteArray b;
    QByteArray f(16, '\0');
    qToLittleEndian<quint16>(1, f.data());
    qToLittleEndian<quint16>(quint16(channels), f.data() + 2);
    qToLittleEndian<quint32>(44100, f.data() + 4);
    qToLittleEndian<quint32>(44100 * 2 * channels, f.data() + 8);
    qToLittleEndian<quint16>(quint16(2 * channels), f.data() + 12);
    qToLittleEndian<quint16>(16, f.data() + 14);
    return f.left(size);
}

QByteArray riff(const QByteArray &chunks)
{
    // The RIFF size counts the "WAVE" tag and the chunks but not the 8 bytes of id and size before
    // them, hence the 4.
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

} // namespace

class TestSoundPlayer : public QObject
{
    Q_OBJECT
    FakeLog log;
    // Declared after the log so that it is destroyed first: the buffers it holds write to the log
    // as they go.
    std::unique_ptr<TvlmSoundPlayerForm> player;

  private slots:
    void init()
    {
        // The previous player is already gone here. Resetting the log while buffers were alive
        // would lose track of them.
        log = FakeLog();
        TvlmSoundPlayerForm::SetDeviceFactory([this] { return std::make_unique<FakeDevice>(log); });
        player = std::make_unique<TvlmSoundPlayerForm>();
    }
    void cleanup()
    {
        player.reset();
        TvlmSoundPlayerForm::SetDeviceFactory(nullptr);
    }

    void builtInSounds_data()
    {
        QTest::addColumn<int>("resource");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("frames");
        QTest::newRow("0") << 500 << 1 << 13230; // 0.30 s
        QTest::newRow("1") << 501 << 1 << 17640; // 0.40 s
        QTest::newRow("2") << 502 << 2 << 22050; // 0.50 s
        QTest::newRow("3") << 503 << 2 << 8820;  // 0.20 s
        QTest::newRow("4") << 504 << 1 << 25578; // 0.58 s
    }
    void builtInSounds()
    {
        QFETCH(int, resource);
        QFETCH(int, channels);
        QFETCH(int, frames);
        s_wave_format format;
        QByteArray data;
        QVERIFY(ParseWaveData(TvlmSoundPlayerForm::WaveResource(resource), format, data));
        QCOMPARE(int(format.formatTag), 1);
        QCOMPARE(int(format.channels), channels);
        QCOMPARE(int(format.samplesPerSec), 44100);
        QCOMPARE(int(format.bitsPerSample), 16);
        // Each frame holds one 2-byte sample per channel: sound 2 has 22050 * 2 * 2 = 88200 bytes.
        QCOMPARE(data.size(), frames * channels * 2);
        // Not silence.
        QVERIFY(data.count('\0') < data.size() / 2);
    }

    void unknownResourceIsEmpty()
    {
        // 499 and 505 lie just outside the range 500 to 504, so both ends are checked.
        QVERIFY(TvlmSoundPlayerForm::WaveResource(499).isEmpty());
        QVERIFY(TvlmSoundPlayerForm::WaveResource(505).isEmpty());
    }

    void waveParsing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QByteArray>("data");
        const QByteArray pcm("\x01\x02\x03\x04", 4);
        QTest::newRow("plain") << riff(chunk("fmt ", fmtBody(1)) + chunk("data", pcm)) << true << 1 << pcm;
        QTest::newRow("data first") << riff(chunk("data", pcm) + chunk("fmt ", fmtBody(2))) << true << 2 << pcm;
        // The next chunk starts at offset 24 because "abc" is padded. A parser that skipped 3
        // bytes instead of 4 would look for the id at 23 and lose its place.
        QTest::newRow("odd chunk padded")
            << riff(chunk("junk", "abc") + chunk("fmt ", fmtBody(1)) + chunk("data", pcm)) << true << 1 << pcm;
        // Fourteen bytes end just before the bits-per-sample field, and that is still accepted.
        // The 12-byte row below also lacks the frame size and is refused.
        QTest::newRow("14-byte format") << riff(chunk("fmt ", fmtBody(2, 14)) + chunk("data", pcm)) << true << 2 << pcm;
        QTest::newRow("only the first format counts")
            << riff(chunk("fmt ", fmtBody(1)) + chunk("fmt ", fmtBody(2)) + chunk("data", pcm)) << true << 1 << pcm;
        QTest::newRow("short format") << riff(chunk("fmt ", fmtBody(1, 12)) + chunk("data", pcm)) << false << 0
                                      << QByteArray();
        QTest::newRow("no data") << riff(chunk("fmt ", fmtBody(1))) << false << 0 << QByteArray();
        QTest::newRow("no format") << riff(chunk("data", pcm)) << false << 0 << QByteArray();
        QTest::newRow("not RIFF") << QByteArray("RIFX") + riff(chunk("fmt ", fmtBody(1))).mid(4) << false << 0
                                  << QByteArray();
        QTest::newRow("not WAVE") << riff(chunk("fmt ", fmtBody(1)) + chunk("data", pcm)).replace("WAVE", "AVI ")
                                  << false << 0 << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << 0 << QByteArray();
        QByteArray overlong = riff(chunk("fmt ", fmtBody(1)) + chunk("data", pcm));
        // The data chunk comes last with a 4-byte body, so its size field starts 8 bytes before
        // the end. The value is near the top of a signed 32-bit integer: adding the body's offset
        // of 44 would overflow one, so a bounds check must not rely on that sum.
        qToLittleEndian<quint32>(0x7FFFFFF0, overlong.data() + overlong.size() - 8);
        QTest::newRow("data size beyond the end") << overlong << false << 0 << QByteArray();
        QByteArray cut = riff(chunk("fmt ", fmtBody(1)) + chunk("data", pcm));
        // The data chunk still claims 4 bytes but only 2 are left. The file is refused rather than
        // yielding a shortened sound.
        cut.chop(2);
        QTest::newRow("truncated file") << cut << false << 0 << QByteArray();
        QByteArray riffTooBig = riff(chunk("fmt ", fmtBody(1)) + chunk("data", pcm));
        // The outer size claims 65536 bytes in a file of 48. This is tolerated, because the chunks
        // themselves still fit.
        qToLittleEndian<quint32>(0x10000, riffTooBig.data() + 4);
        QTest::newRow("RIFF size beyond the file") << riffTooBig << true << 1 << pcm;
    }
    void waveParsing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        QFETCH(int, channels);
        QFETCH(QByteArray, data);
        s_wave_format format;
        QByteArray got;
        QCOMPARE(ParseWaveData(bytes, format, got), ok);
        // After a refusal, the contents of format and got are left unchecked, so callers should
        // not count on them.
        if (ok) {
            QCOMPARE(int(format.channels), channels);
            QCOMPARE(got, data);
        }
    }

    void tenOfElevenRapidRequestsPlay()
    {
        player->InitSound();
        QVERIFY(player->SoundReady);
        // Five sounds with ten copies each.
        QCOMPARE(log.buffers.size(), 50);
        for (int i = 0; i < 11; ++i)
            player->PlaySound(3);
        // The eleventh request finds all ten copies busy and is dropped, neither queued nor used
        // to restart a copy.
        QCOMPARE(log.played.size(), 10);
        QCOMPARE(log.played.count(503), 10);
        // Once one copy has finished, the next request plays again.
        for (FakeBuffer *b : log.buffers)
            if (b->resource == 503 && b->playing) {
                b->playing = false;
                break;
            }
        player->PlaySound(3);
        QCOMPARE(log.played.size(), 11);
        // The other sounds still have all their copies.
        player->PlaySound(0);
        // Sound number n plays resource 500 + n, so sound 0 appears as 500.
        QCOMPARE(log.played.last(), 500);
    }

    // One past the last sound, one before the first, and a resource number passed where a sound
    // number belongs.
    void unknownSoundNumbersAreIgnored_data()
    {
        QTest::addColumn<int>("sound");
        QTest::newRow("5") << 5;
        QTest::newRow("-1") << -1;
        QTest::newRow("500") << 500;
    }
    void unknownSoundNumbersAreIgnored()
    {
        QFETCH(int, sound);
        player->InitSound();
        player->PlaySound(sound);
        QVERIFY(log.played.isEmpty());
    }

    void nothingPlaysBeforeInit()
    {
        player->PlaySound(0);
        QVERIFY(!player->SoundReady);
        QVERIFY(log.played.isEmpty());
        // PlaySound does not open the device on demand; that waits for InitSound.
        QCOMPARE(log.devicesCreated, 0);
    }

    void noAudioDeviceMeansSilence()
    {
        log.deviceAvailable = false;
        player->InitSound();
        QVERIFY(!player->SoundReady);
        QVERIFY(log.buffers.isEmpty());
        player->PlaySound(2);
        QVERIFY(log.played.isEmpty());
    }

    void initAgainReplacesTheBuffers()
    {
        player->InitSound();
        for (int i = 0; i < 10; ++i)
            player->PlaySound(4);
        player->PlaySound(4);
        QCOMPARE(log.played.size(), 10);
        // All ten copies of sound 4 are busy at this point. The second InitSound makes a new
        // device and new buffers, and the count of 50 shows that the old ones were freed. The next
        // request then plays because its copies are fresh, taking the log from 10 to 11.
        player->InitSound();
        QCOMPARE(log.devicesCreated, 2);
        QCOMPARE(log.buffers.size(), 50);
        player->PlaySound(4);
        QCOMPARE(log.played.size(), 11);
    }

    // The real output: on a machine without audio nothing plays and nothing
    // is reported; with audio the request returns at once.
    void realOutputStaysQuiet()
    {
        // Undoes the fake factory set in init, and must come before the player is constructed and
        // initialised to reach the real output.
        TvlmSoundPlayerForm::SetDeviceFactory(nullptr);
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        TvlmSoundPlayerForm real;
        real.InitSound();
        real.PlaySound(3);
        // Gives queued events a chance to run, so that a warning raised late still fails the test.
        QCoreApplication::processEvents();
    }
};

VELMORA_TEST_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
