#pragma once

// The finish video's frame record files (the ring buffer files and the
// capture file): records one after another, no header or trailer, all
// integers little-endian:
//   u32 N | N bytes of pixels | i32 race time (ms) | f64 arrival
// The pixels are the body of a bottom-up 24-bit bitmap (blue, green, red,
// rows padded to 4 bytes); the arrival is days since 30 December 1899 local
// time. Files stay open while frames are appended; the owner serialises
// appends with switches.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QString>

struct TVideoFrameRecord
{
    QByteArray pixels;
    quint32 raceTime = 0;
    double arrival = 0;
};

// A record larger than this is damaged: no camera mode comes near it.
constexpr quint32 MaxVideoFrameBytes = 64u * 1024 * 1024;

// Row length in bytes of a 24-bit bitmap of `width` pixels.
int VideoStride(int width);

// Days since 30 December 1899 00:00 local time, and back.
double VideoDateTimeToDays(const QDateTime &t);
QDateTime VideoDaysToDateTime(double days);

// Appends one record; false when the write failed.
bool AppendVideoFrameRecord(QFile &file, const char *pixels, quint32 length, quint32 raceTime, double arrival);

// Reads the next record; false at the end or when the record is incomplete
// or its length cannot be right (the rest of the file is then ignored).
bool ReadVideoFrameRecord(QFile &file, TVideoFrameRecord &record);

// The record's pixels as an image of the given size; a null image when the
// length does not fit that size.
QImage VideoFrameToImage(const QByteArray &pixels, int width, int height);
// The bitmap body of an image (bottom-up, BGR, padded rows).
QByteArray VideoImageToFrame(const QImage &image);
