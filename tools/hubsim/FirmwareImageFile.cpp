/*
 * Builds a firmware image file as text. Each add call turns its values into hex digits of
 * transformed bytes and lets line() close them with a check byte; the finished lines wait in two
 * lists. text() puts the header in front, then the data lines, then the information lines,
 * whatever order they were added in. addRecord() also keeps the plain bytes, from which memory()
 * lays out the result a reader should arrive at.
 */
#include "FirmwareImageFile.h"

#include <QFile>

namespace hubsim {

// Adds with wrap-around, flips bits and moves the even ones, so no two inputs share an output.
// Example: 0x00 becomes 0x19, then 0x8F; the odd bits leave 0x8A, and bits 2 and 0 add 0x01 and
// 0x40, giving 0xCB.
uint8_t FirmwareImageFile::transform(uint8_t b)
{
    uint8_t t = uint8_t(b + 25);
    t ^= 0x96;
    // Odd bits stay; the even bits turn: 2 -> 0, 4 -> 2, 6 -> 4, 0 -> 6.
    uint8_t out = t & 0xAA;
    if (t & 0x04)
        out |= 0x01;
    if (t & 0x10)
        out |= 0x04;
    if (t & 0x40)
        out |= 0x10;
    if (t & 0x01)
        out |= 0x40;
    return out;
}

// Tries all 256 inputs; since transform() is one-to-one, the loop finds a match for every value.
uint8_t FirmwareImageFile::untransform(uint8_t c)
{
    for (int b = 0; b < 256; ++b) {
        if (transform(uint8_t(b)) == c)
            return uint8_t(b);
    }
    return 0;
}

FirmwareImageFile::FirmwareImageFile(uint16_t recordLength, uint16_t first) : m_first(first), m_length(recordLength) {}

QByteArray FirmwareImageFile::byteDigits(uint8_t b)
{
    return QByteArray::number(transform(b), 16).rightJustified(2, '0').toUpper();
}

QByteArray FirmwareImageFile::wordDigits(uint16_t v)
{
    return byteDigits(uint8_t(v >> 8)) + byteDigits(uint8_t(v & 0xFF));
}

QByteArray FirmwareImageFile::line(char letter, const QByteArray &fieldDigits)
{
    QByteArray out = QByteArray(".") + letter + fieldDigits;
    // The sum runs over the characters as written, with the dot, the letter and the already
    // transformed digits, not over the plain values. For 'E' without fields it is 46 + 69 = 0x73,
    // which transforms to 0x0E, so the line is ".E0E".
    unsigned sum = 0;
    for (char c : out)
        sum += uchar(c);
    return out + byteDigits(uint8_t(sum & 0xFF));
}

void FirmwareImageFile::addRecord(uint16_t address, const QByteArray &data)
{
    // Longer data is cut, so the padding size below cannot go negative.
    QByteArray bytes = data.left(m_length);
    bytes.append(QByteArray(m_length - bytes.size(), char(0xFF)));
    QByteArray digits = wordDigits(address);
    for (char c : bytes)
        digits += byteDigits(uint8_t(c));
    m_data.append(line('R', digits));
    m_records.append({address, bytes});
}

void FirmwareImageFile::addImage(uint16_t base, const QByteArray &image)
{
    // An image of 100 bytes with length 64 gives records at base and base + 64, the second holding
    // 36 bytes and 28 of padding.
    for (int at = 0; at < image.size(); at += m_length)
        addRecord(uint16_t(base + at), image.mid(at, m_length));
}

void FirmwareImageFile::addDescription(const QString &text)
{
    // Length and text both count UTF-16 units, four digits each.
    QByteArray digits = wordDigits(uint16_t(text.size()));
    for (QChar c : text)
        digits += wordDigits(c.unicode());
    m_info.append(line('D', digits));
}

void FirmwareImageFile::addType(uint8_t type)
{
    m_info.append(line('T', byteDigits(type)));
}

void FirmwareImageFile::addVersion(uint16_t version)
{
    m_info.append(line('V', wordDigits(version)));
}

void FirmwareImageFile::addOther(char letter)
{
    m_info.append(line(letter, QByteArray()));
}

void FirmwareImageFile::addRawLine(const QByteArray &rawLine)
{
    m_info.append(rawLine);
}

QByteArray FirmwareImageFile::text(bool crlf) const
{
    const QByteArray end = crlf ? "\r\n" : "\n";
    // A negative declared count means none was set.
    const int count = m_declaredCount >= 0 ? m_declaredCount : int(m_data.size());
    QByteArray out = line('H', wordDigits(m_first) + wordDigits(m_length) + wordDigits(uint16_t(count))) + end;
    for (const QByteArray &l : m_data)
        out += l + end;
    for (const QByteArray &l : m_info)
        out += l + end;
    return out;
}

bool FirmwareImageFile::save(const QString &path, bool crlf) const
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray t = text(crlf);
    return f.write(t) == t.size();
}

QByteArray FirmwareImageFile::memory() const
{
    QByteArray m(65536, char(0xFF));
    // Where records overlap the later one wins; bytes beyond 64 KB are dropped, not wrapped to the
    // start.
    for (const auto &[address, bytes] : m_records) {
        for (int i = 0; i < bytes.size() && address + i < m.size(); ++i)
            m[address + i] = bytes.at(i);
    }
    return m;
}

} // namespace hubsim
