#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

// The local data-file line form and its CRC-8 trailer written from their
// definitions, independently of the program's code, so that tests check the
// program's files against it.
namespace DataFileOracle {

inline quint8 encodeByte(quint8 b)
{
    return quint8((quint8(b + 0x77) ^ 0x88) + 1);
}

inline quint8 decodeByte(quint8 b)
{
    return quint8(quint8(quint8(b - 1) ^ 0x88) - 0x77);
}

// One record line: byte count, comma, the transformed text, CR LF.
inline QByteArray recordLine(const QByteArray &text)
{
    QByteArray line = QByteArray::number(text.size()) + ',';
    for (const char c : text)
        line.append(char(encodeByte(quint8(c))));
    return line + "\r\n";
}

// CRC-8, reflected polynomial 0x8C, start value 0xA8.
inline quint8 crc8(const QByteArray &bytes)
{
    quint8 crc = 0xA8;
    for (const char c : bytes) {
        quint8 b = quint8(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = ((crc ^ b) & 1) ? quint8((crc >> 1) ^ 0x8C) : quint8(crc >> 1);
            b >>= 1;
        }
    }
    return crc;
}

inline QByteArray withTrailer(const QByteArray &content)
{
    return content + char(crc8(content));
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace DataFileOracle
