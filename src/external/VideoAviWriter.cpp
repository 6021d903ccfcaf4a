/*
 * Wraps finished JPEG images in an AVI container without encoding anything itself. Open builds the
 * context, its one video stream and the header, WriteJpeg adds one packet per image, and Close
 * writes the trailer and frees the context. HeaderWritten links them: packets and trailer both
 * depend on it. A failed step in Open or WriteJpeg is recorded through Fail, and cleanup is left
 * to the next Open, Close or the destructor.
 */
#include "external/VideoAviWriter.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

TVideoAviWriter::~TVideoAviWriter()
{
    Close();
}

bool TVideoAviWriter::Fail(const QString &text, int code)
{
    Error = text;
    Code = code;
    return false;
}

bool TVideoAviWriter::Open(const QString &path, int width, int height, double frameRate)
{
    Close();
    Frames = 0;
    Error.clear();
    Code = 0;
    // Written as a negation so that NaN, which fails the comparison, is refused too.
    if (!(frameRate >= 1.0))
        return Fail(QStringLiteral("Frame rate below 1 frame a second"), AVERROR(EINVAL));
    if (width <= 0 || height <= 0)
        return Fail(QStringLiteral("Could not create AVI file stream"), AVERROR(EINVAL));
    Rate = frameRate;
    const QByteArray file = QFile::encodeName(path);
    int rc = avformat_alloc_output_context2(&Context, nullptr, "avi", file.constData());
    if (rc < 0 || !Context)
        return Fail(QStringLiteral("Could not create AVI file"), rc);
    Stream = avformat_new_stream(Context, nullptr);
    if (!Stream)
        return Fail(QStringLiteral("Could not create AVI file stream"), AVERROR(ENOMEM));
    AVCodecParameters *par = Stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_MJPEG;
    par->codec_tag = MKTAG('M', 'J', 'P', 'G');
    par->format = AV_PIX_FMT_YUVJ420P;
    par->width = width;
    par->height = height;
    // The rate becomes a fraction with terms up to 1000000, and the time base is its inverse: 25
    // gives 25/1 and 1/25.
    const AVRational rate = av_d2q(frameRate, 1000000);
    Stream->time_base = av_inv_q(rate);
    Stream->avg_frame_rate = rate;
    Stream->r_frame_rate = rate;
    rc = avio_open(&Context->pb, file.constData(), AVIO_FLAG_WRITE);
    if (rc < 0)
        return Fail(QStringLiteral("Could not create AVI file"), rc);
    rc = avformat_write_header(Context, nullptr);
    if (rc < 0)
        return Fail(QStringLiteral("Could not set AVI format"), rc);
    HeaderWritten = true;
    return true;
}

bool TVideoAviWriter::WriteJpeg(const QByteArray &jpeg)
{
    if (!HeaderWritten)
        return Fail(QStringLiteral("Could not write AVI stream"), AVERROR(EINVAL));
    AVPacket *packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, int(jpeg.size())) < 0) {
        // Accepts a null packet, so one branch serves both failed allocations.
        av_packet_free(&packet);
        return Fail(QStringLiteral("Could not write AVI stream"), AVERROR(ENOMEM));
    }
    memcpy(packet->data, jpeg.constData(), size_t(jpeg.size()));
    packet->stream_index = Stream->index;
    packet->flags |= AV_PKT_FLAG_KEY;
    // Frame n stands at n / rate seconds, in the stream's own time base.
    packet->pts = packet->dts = av_rescale_q(Frames, av_inv_q(av_d2q(Rate, 1000000)), Stream->time_base);
    packet->duration = av_rescale_q(1, av_inv_q(av_d2q(Rate, 1000000)), Stream->time_base);
    // av_write_frame leaves the packet with the caller, so it is freed whether or not the write
    // worked.
    const int rc = av_write_frame(Context, packet);
    av_packet_free(&packet);
    if (rc < 0)
        return Fail(QStringLiteral("Could not write AVI stream"), rc);
    ++Frames;
    return true;
}

bool TVideoAviWriter::Close()
{
    bool ok = true;
    if (Context) {
        // A context left by a failed Open has no header, so it gets no trailer and is just closed
        // and freed.
        if (HeaderWritten && av_write_trailer(Context) < 0)
            ok = false;
        if (Context->pb)
            avio_closep(&Context->pb);
        avformat_free_context(Context);
    }
    Context = nullptr;
    Stream = nullptr;
    HeaderWritten = false;
    return ok;
}
