/*
 * Delivers video frames as bitmap bodies from two kinds of source behind one interface: a drawn
 * test camera and the machine's cameras through Qt Multimedia. Start stores the mode and callback
 * before frames can flow, and both kinds convert their images with VideoImageToFrame, so the
 * receiver sees one layout. Stop ends delivery by joining the worker thread in the one and by
 * clearing the callback under a lock in the other.
 */
#include "external/VideoFrameSource.h"

#include "external/VideoFrameFile.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCoreApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMetaObject>
#include <QPainter>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <chrono>
#include <cmath>
#include <mutex>

QString FormatVideoCameraMode(const TVideoCameraMode &mode)
{
    // The rate is rounded, so 29.97 reads 30FPS, and modes that differ only in the fraction give
    // the same text.
    return QString::asprintf("%dx%d at %dFPS", mode.width, mode.height, int(std::lround(mode.frameRate)));
}

// --- synthetic camera -------------------------------------------------------

namespace {
// 16 blocks stay readable through the JPEG stages down to 160 pixels wide.
constexpr int NumberBits = 16;
} // namespace

QString TSyntheticFrameSource::DefaultName()
{
    return QStringLiteral("Synthetic Camera");
}

TSyntheticFrameSource::TSyntheticFrameSource(bool paced, QString name) : SourceName(std::move(name)), Paced(paced) {}

TSyntheticFrameSource::~TSyntheticFrameSource()
{
    Stop();
}

QList<TVideoCameraMode> TSyntheticFrameSource::Modes() const
{
    return {{640, 480, 120}, {320, 240, 120}, {160, 120, 120}, {160, 120, 30}};
}

QImage TSyntheticFrameSource::MakeFrame(int width, int height, quint32 number)
{
    QImage image(width, height, QImage::Format_RGB888);
    // Red runs from 40 to 103 and repeats after 64 frames, so successive frames also differ
    // outside the strip.
    image.fill(QColor(40 + number % 64, 120, 60));
    const int strip = qMax(4, height / 8);
    QPainter p(&image);
    for (int bit = 0; bit < NumberBits; ++bit) {
        // Both edges come from one formula, so the blocks meet without gaps at odd widths: at 100
        // pixels, block 0 spans 0 to 6 and block 1 spans 6 to 12. The lowest bit is leftmost.
        const int x0 = bit * width / NumberBits, x1 = (bit + 1) * width / NumberBits;
        p.fillRect(x0, height - strip, x1 - x0, strip, (number >> bit) & 1 ? Qt::white : Qt::black);
    }
    return image;
}

qint64 TSyntheticFrameSource::FrameNumber(const QImage &image)
{
    if (image.isNull() || image.width() < NumberBits)
        return -1;
    const int strip = qMax(4, image.height() / 8);
    const int y = image.height() - strip / 2 - 1;
    quint32 number = 0;
    for (int bit = 0; bit < NumberBits; ++bit) {
        // Samples the middle of a block, away from edges that JPEG blurs: at width 640 the blocks
        // are 40 wide and are read at 20, 60, 100 and so on.
        const int x = (2 * bit + 1) * image.width() / (2 * NumberBits);
        const int grey = qGray(image.pixel(x, y));
        // A middling grey is neither black nor white; the whole frame counts as unreadable rather
        // than giving a wrong number.
        if (grey > 96 && grey < 160)
            return -1;
        if (grey >= 160)
            number |= 1u << bit;
    }
    return number;
}

bool TSyntheticFrameSource::Start(const TVideoCameraMode &mode, SampleCallback callback, int &code)
{
    // Joins a worker of an earlier start before the mode and callback it reads are replaced.
    Stop();
    if (mode.width < NumberBits || mode.height < 8 || mode.frameRate <= 0) {
        code = 0x80070057; // invalid argument
        return false;
    }
    Mode = mode;
    Callback = std::move(callback);
    Next = 0;
    Late = 0;
    // Set before the thread starts, because its loop ends as soon as this reads false.
    Running = true;
    if (Paced) {
        Worker = std::thread([this] {
            using clock = std::chrono::steady_clock;
            const auto period = std::chrono::duration<double>(1.0 / Mode.frameRate);
            const auto start = clock::now();
            quint64 n = 0;
            while (Running) {
                // Due times count from the start, not from the previous frame, so delays do not
                // add up: at 120 a second, frame 120 is due after exactly one second.
                const auto due = start + std::chrono::duration_cast<clock::duration>(period * double(n));
                const auto now = clock::now();
                // A frame behind schedule goes out at once and is not skipped. It counts as late
                // only past a full period, about 8.3 ms at 120 a second.
                if (now < due)
                    std::this_thread::sleep_until(due);
                else if (now - due > period)
                    ++Late;
                if (!Running)
                    break;
                Deliver();
                ++n;
            }
        });
    }
    code = 0;
    return true;
}

void TSyntheticFrameSource::Stop()
{
    Running = false;
    // The join guarantees that no callback runs afterwards, so Stop must be called from a thread
    // other than the worker.
    if (Worker.joinable())
        Worker.join();
}

void TSyntheticFrameSource::Emit(int count)
{
    for (int i = 0; i < count && Running; ++i)
        Deliver();
}

void TSyntheticFrameSource::Deliver()
{
    const QByteArray frame = VideoImageToFrame(MakeFrame(Mode.width, Mode.height, Next));
    // Advanced before the callback, so FramesDelivered() already includes the frame being handed
    // over.
    ++Next;
    if (Callback)
        Callback(frame.constData(), quint32(frame.size()));
}

// --- Qt Multimedia cameras --------------------------------------------------

namespace {
// One camera of the machine. The camera objects live on the user-interface
// thread; the sink hands frames over on whichever thread the back end uses.
class TQtCameraSource : public TVideoFrameSource
{
  public:
    explicit TQtCameraSource(const QCameraDevice &device) : Device(device) {}
    ~TQtCameraSource() override { Stop(); }

    QString Name() const override { return Device.description(); }
    QList<TVideoCameraMode> Modes() const override
    {
        QList<TVideoCameraMode> modes;
        for (const QCameraFormat &f : Device.videoFormats())
            modes.append({f.resolution().width(), f.resolution().height(), double(f.maxFrameRate())});
        return modes;
    }

    bool Start(const TVideoCameraMode &mode, SampleCallback callback, int &code) override
    {
        Stop();
        Mode = mode;
        {
            std::lock_guard<std::mutex> lock(CallbackLock);
            Callback = std::move(callback);
        }
        Camera = std::make_unique<QCamera>(Device);
        // Formats are matched by size and rounded rate, and the last match wins. Without a match
        // the camera keeps its own format and OnFrame scales the images.
        for (const QCameraFormat &f : Device.videoFormats())
            if (f.resolution() == QSize(mode.width, mode.height) &&
                std::lround(f.maxFrameRate()) == std::lround(mode.frameRate))
                Camera->setCameraFormat(f);
        Sink = std::make_unique<QVideoSink>();
        Session = std::make_unique<QMediaCaptureSession>();
        Session->setCamera(Camera.get());
        Session->setVideoSink(Sink.get());
        // The direct connection runs OnFrame on the thread that emits the frame instead of
        // queueing it to the sink's thread.
        QObject::connect(
            Sink.get(), &QVideoSink::videoFrameChanged, Sink.get(),
            [this](const QVideoFrame &frame) { OnFrame(frame); }, Qt::DirectConnection);
        Camera->start();
        if (Camera->error() != QCamera::NoError) {
            code = int(Camera->error());
            Stop();
            return false;
        }
        code = 0;
        return true;
    }

    void Stop() override
    {
        {
            // Taking the lock waits for a callback in progress. It is released before the camera
            // stops, so a frame handler waiting for it can finish.
            std::lock_guard<std::mutex> lock(CallbackLock);
            Callback = nullptr;
        }
        if (Camera)
            Camera->stop();
        // The session refers to the sink and the camera, so it goes first.
        Session.reset();
        Sink.reset();
        Camera.reset();
    }

  private:
    void OnFrame(const QVideoFrame &frame)
    {
        QImage image = frame.toImage();
        if (image.isNull())
            return;
        // The receiver knows just the mode's size, so a frame of another size is stretched to fit
        // it.
        if (image.size() != QSize(Mode.width, Mode.height))
            image = image.scaled(Mode.width, Mode.height);
        // Converted before locking, so the lock is held only for the callback itself.
        const QByteArray pixels = VideoImageToFrame(image);
        std::lock_guard<std::mutex> lock(CallbackLock);
        if (Callback)
            Callback(pixels.constData(), quint32(pixels.size()));
    }

    QCameraDevice Device;
    TVideoCameraMode Mode;
    std::mutex CallbackLock;
    SampleCallback Callback;
    std::unique_ptr<QCamera> Camera;
    std::unique_ptr<QVideoSink> Sink;
    std::unique_ptr<QMediaCaptureSession> Session;
};
} // namespace

TVideoFrameSourceList ListVideoFrameSources()
{
    TVideoFrameSourceList sources;
    for (const QCameraDevice &device : QMediaDevices::videoInputs())
        sources.append(std::make_shared<TQtCameraSource>(device));
    sources.append(std::make_shared<TSyntheticFrameSource>());
    return sources;
}
