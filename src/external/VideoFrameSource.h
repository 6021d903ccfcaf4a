#pragma once

// Where the finish video's frames come from. A source delivers each frame as
// the body of a bottom-up 24-bit bitmap to a callback, on a thread of its own
// (the camera's streaming thread); the recorder only appends it to a file.
// The real program lists the machine's cameras (Qt Multimedia) and, after
// them, the synthetic camera, which draws numbered frames at the chosen rate
// for dry runs and tests.

#include <QImage>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

struct TVideoCameraMode
{
    int width = 0;
    int height = 0;
    double frameRate = 0;
};

// "1280x720 at 60FPS": the text stored as the manually chosen mode.
QString FormatVideoCameraMode(const TVideoCameraMode &mode);

class TVideoFrameSource
{
  public:
    using SampleCallback = std::function<void(const char *data, quint32 length)>;

    virtual ~TVideoFrameSource() = default;
    virtual QString Name() const = 0;
    virtual QList<TVideoCameraMode> Modes() const = 0;
    // Starts delivering frames of `mode`; false with a result code when the
    // camera could not start.
    virtual bool Start(const TVideoCameraMode &mode, SampleCallback callback, int &code) = 0;
    // Stops delivery; no callback runs after it returns.
    virtual void Stop() = 0;
};

using TVideoFrameSourceList = QList<std::shared_ptr<TVideoFrameSource>>;

// The synthetic camera. Each frame carries its number (from 0 at each start,
// modulo 65536) in a strip of 16 black or white blocks along its bottom edge, so a test can
// tell which frames went where. In paced mode a thread of its own delivers
// frames at the mode's rate (catching up after a late wake, so the average
// holds); in manual mode nothing runs and Emit() delivers on the caller's
// thread.
class TSyntheticFrameSource : public TVideoFrameSource
{
  public:
    static QString DefaultName();
    explicit TSyntheticFrameSource(bool paced = true, QString name = DefaultName());
    ~TSyntheticFrameSource() override;

    QString Name() const override { return SourceName; }
    QList<TVideoCameraMode> Modes() const override;
    bool Start(const TVideoCameraMode &mode, SampleCallback callback, int &code) override;
    void Stop() override;

    // Manual mode: delivers `count` frames now.
    void Emit(int count = 1);
    quint32 FramesDelivered() const { return Next; }
    bool IsRunning() const { return Running; }
    // Paced mode: frames delivered more than one frame period after they were due.
    quint32 LateFrames() const { return Late; }

    static QImage MakeFrame(int width, int height, quint32 number);
    // The number a frame carries, or -1 when the strip cannot be read.
    static qint64 FrameNumber(const QImage &image);

  private:
    void Deliver();

    QString SourceName;
    bool Paced;
    TVideoCameraMode Mode;
    SampleCallback Callback;
    std::atomic<quint32> Next{0};
    std::atomic<bool> Running{false};
    std::atomic<quint32> Late{0};
    std::thread Worker;
};

// The machine's cameras through Qt Multimedia, and the synthetic camera last.
TVideoFrameSourceList ListVideoFrameSources();
