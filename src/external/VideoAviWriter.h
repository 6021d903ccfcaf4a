#pragma once

// Writes an AVI file of Motion JPEG frames through FFmpeg's container
// library: each frame goes in as one JPEG image, a key frame. The rate is the
// frame rate as given (29.97 stays 29.97); a rate below 1 is refused.

#include <QByteArray>
#include <QString>

struct AVFormatContext;
struct AVStream;

class TVideoAviWriter
{
  public:
    TVideoAviWriter() = default;
    ~TVideoAviWriter();
    TVideoAviWriter(const TVideoAviWriter &) = delete;
    TVideoAviWriter &operator=(const TVideoAviWriter &) = delete;

    // Creates or replaces `path`. On failure ErrorText() names the step and
    // ErrorCode() holds the library's result code.
    bool Open(const QString &path, int width, int height, double frameRate);
    bool WriteJpeg(const QByteArray &jpeg);
    // Finishes the index and closes the file; also run by the destructor.
    bool Close();

    QString ErrorText() const { return Error; }
    int ErrorCode() const { return Code; }
    qint64 FramesWritten() const { return Frames; }

  private:
    bool Fail(const QString &text, int code);

    AVFormatContext *Context = nullptr;
    AVStream *Stream = nullptr;
    bool HeaderWritten = false;
    qint64 Frames = 0;
    double Rate = 0;
    QString Error;
    int Code = 0;
};
