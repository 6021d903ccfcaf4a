/*
 * Reads and writes the frame records and converts between their bitmap bodies and QImage.
 * AppendVideoFrameRecord and ReadVideoFrameRecord mirror each other field by field, so a change to
 * one needs the same change in the other. VideoFrameToImage and VideoImageToFrame are inverses
 * too, and both take the row length from VideoStride.
 */
#include "external/VideoFrameFile.h"

#include <QtEndian>

#include <cstring>

int VideoStride(int width)
{
    // Rounds up to a multiple of 4 by clearing the two low bits: width 5 gives 15 + 3 = 18, which
    // becomes 16.
    return (width * 3 + 3) & ~3;
}

double VideoDateTimeToDays(const QDateTime &t)
{
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    // Local wall time, as the file format counts it: no time-zone shift.
    const QDateTime local(t.date(), t.time());
    return double(epoch.msecsTo(local)) / 86400000.0;
}

QDateTime VideoDaysToDateTime(double days)
{
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    // The cast truncates, so half a millisecond is added away from zero to round to the nearest
    // one.
    return epoch.addMSecs(qint64(days * 86400000.0 + (days >= 0 ? 0.5 : -0.5)));
}

bool AppendVideoFrameRecord(QFile &file, const char *pixels, quint32 length, quint32 raceTime, double arrival)
{
    char head[4];
    qToLittleEndian<quint32>(length, head);
    char tail[12];
    qToLittleEndian<qint32>(qint32(raceTime), tail);
    quint64 bits;
    std::memcpy(&bits, &arrival, sizeof bits);
    qToLittleEndian<quint64>(bits, tail + 4);
    return file.write(head, 4) == 4 && file.write(pixels, length) == qint64(length) && file.write(tail, 12) == 12;
}

bool ReadVideoFrameRecord(QFile &file, TVideoFrameRecord &record)
{
    char head[4];
    if (file.read(head, 4) != 4)
        return false;
    const quint32 length = qFromLittleEndian<quint32>(head);
    // Checked before the resize, so a damaged length cannot cause a huge allocation. The 12 bytes
    // are the race time and arrival that follow the pixels.
    if (length > MaxVideoFrameBytes || qint64(length) + 12 > file.size() - file.pos())
        return false;
    record.pixels.resize(length);
    if (file.read(record.pixels.data(), length) != qint64(length))
        return false;
    char tail[12];
    if (file.read(tail, 12) != 12)
        return false;
    record.raceTime = quint32(qFromLittleEndian<qint32>(tail));
    const quint64 bits = qFromLittleEndian<quint64>(tail + 4);
    std::memcpy(&record.arrival, &bits, sizeof bits);
    return true;
}

QImage VideoFrameToImage(const QByteArray &pixels, int width, int height)
{
    const int stride = VideoStride(width);
    if (width <= 0 || height <= 0 || pixels.size() < qint64(stride) * height)
        return QImage();
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        // The body runs bottom-up: for height 480, image row 0 is read from stored row 479.
        const uchar *src = reinterpret_cast<const uchar *>(pixels.constData()) + qint64(height - 1 - y) * stride;
        uchar *dst = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return image;
}

QByteArray VideoImageToFrame(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    const int width = image.width(), height = image.height();
    const int stride = VideoStride(width);
    // Zero filling gives the padding bytes a defined value, as the loop writes only the pixels.
    QByteArray pixels(qint64(stride) * height, '\0');
    for (int y = 0; y < height; ++y) {
        const uchar *src = image.constScanLine(y);
        uchar *dst = reinterpret_cast<uchar *>(pixels.data()) + qint64(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return pixels;
}
