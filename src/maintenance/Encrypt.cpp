/*
 * Reads firmware image files: text records become bytes in a memory image, and the type, version
 * and description land in fields of the reader. LoadImage drives it, taking the header first, then
 * the number of data records it announces, then information records. Characters reach the parser
 * through ReadChar, which adds them to checkSum; each record reader zeroes that sum, reads its
 * fields as hex pairs and compares the sum with the closing pair. The stream's end indicator ends
 * the loops over description characters and information records.
 */
#include "maintenance/Encrypt.h"

#include <QFile>

#include <cctype>
#include <cstring>

bool TFirmwareTextStream::open(const QString &fileName)
{
    close();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileSize)
        return false;
    // One byte past the limit is requested, so a file that turns out longer than its reported size
    // is caught by the check below.
    setData(file.read(MaxFileSize + 1));
    if (m_data.size() > MaxFileSize) {
        close();
        return false;
    }
    return true;
}

void TFirmwareTextStream::setData(const QByteArray &data)
{
    m_data = data;
    m_pos = 0;
    m_eof = false;
    m_open = true;
}

void TFirmwareTextStream::close()
{
    m_data.clear();
    m_pos = 0;
    m_eof = false;
    m_open = false;
}

int TFirmwareTextStream::get()
{
    if (m_pos >= m_data.size()) {
        m_eof = true;
        return -1;
    }
    char c = m_data.at(m_pos++);
    // Only the pair CR LF collapses into one LF; a lone CR is returned, and the check sum never
    // counts the dropped one.
    if (c == '\r' && m_pos < m_data.size() && m_data.at(m_pos) == '\n')
        c = m_data.at(m_pos++);
    return uchar(c);
}

int TFirmwareTextStream::peek() const
{
    return m_pos < m_data.size() ? uchar(m_data.at(m_pos)) : -1;
}

// Adds 0x19, flips with 0x96, then keeps the odd bits and rotates the even ones: bits 6, 4 and 2
// move down two places and bit 0 goes to 6. For 0xFF the sum wraps to 0x18, the flip gives 0x8E
// and the result is 0x8B, the value of ErasedStored.
quint8 clEncrypt::Encode(quint8 b)
{
    const quint8 t = quint8(quint8(b + 0x19) ^ 0x96);
    return quint8((t & 0xAA) | ((t & 0x55) >> 2) | ((t & 0x01) << 6));
}

// Undoes Encode in reverse order: even bits back up, flip, then subtract. 0x8B becomes 0x8E, then
// 0x18, and the subtraction wraps to 0xFF.
quint8 clEncrypt::Decode(quint8 c)
{
    const quint8 t = quint8(((c & 0xAA) | ((c & 0x15) << 2) | ((c & 0x40) >> 6)) ^ 0x96);
    return quint8(t - 0x19);
}

quint16 clEncrypt::Encode16(quint16 v)
{
    return quint16(Encode(quint8(v >> 8)) << 8 | Encode(quint8(v & 0xFF)));
}

quint16 clEncrypt::Decode16(quint16 v)
{
    return quint16(Decode(quint8(v >> 8)) << 8 | Decode(quint8(v & 0xFF)));
}

int clEncrypt::ReadChar(TFirmwareTextStream &stream)
{
    const int c = stream.get();
    if (c >= 0)
        checkSum = quint8(checkSum + c);
    return c;
}

namespace {

int hexValue(int c)
{
    if (c < 0 || c > 127 || !std::isxdigit(c))
        return -1;
    return QByteArray(1, char(c)).toInt(nullptr, 16);
}

} // namespace

quint8 clEncrypt::ReadHexByte(TFirmwareTextStream &stream, bool decode)
{
    // Both characters are taken even when the first is no digit, so the stream stays aligned on
    // pairs.
    const int high = hexValue(ReadChar(stream));
    const int low = hexValue(ReadChar(stream));
    // A pair is a number of at most two digits; one that does not begin with
    // a digit reads as 0.
    quint8 value = 0;
    if (high >= 0)
        value = quint8(low >= 0 ? high * 16 + low : high);
    return decode ? Decode(value) : value;
}

quint16 clEncrypt::ReadHexWord(TFirmwareTextStream &stream, bool decode)
{
    const quint8 high = ReadHexByte(stream, decode);
    const quint8 low = ReadHexByte(stream, decode);
    return quint16(high << 8 | low);
}

bool clEncrypt::ReadCheckAndLineEnd(TFirmwareTextStream &stream)
{
    // The sum is copied first because reading the check pair adds its own two characters to
    // checkSum.
    const quint8 kept = checkSum;
    if (ReadHexByte(stream, true) != kept)
        return false;
    return ReadChar(stream) == '\n';
}

int clEncrypt::ReadHeader(TFirmwareTextStream &stream, quint16 &first, quint16 &recordLength, quint16 &recordCount)
{
    checkSum = 0;
    if (ReadChar(stream) != '.' || ReadChar(stream) != 'H')
        return Failed;
    first = ReadHexWord(stream, true);
    recordLength = ReadHexWord(stream, true);
    recordCount = ReadHexWord(stream, true);
    if (!ReadCheckAndLineEnd(stream) || IsEof(stream))
        return Failed;
    return Ok;
}

int clEncrypt::ReadDataRecord(TFirmwareTextStream &stream, quint16 &address, quint16 length, quint8 *buffer,
                              bool decode)
{
    if (!buffer || length > MaxRecordLength)
        return Failed;
    std::memset(buffer, 0xFF, length);
    checkSum = 0;
    if (ReadChar(stream) != '.' || ReadChar(stream) != 'R')
        return Failed;
    address = ReadHexWord(stream, decode);
    if (IsEof(stream))
        return Failed;
    for (int i = 0; i < length; ++i)
        buffer[i] = ReadHexByte(stream, decode);
    if (!ReadCheckAndLineEnd(stream) || IsEof(stream))
        return Failed;
    return Ok;
}

int clEncrypt::ReadInfoRecord(TFirmwareTextStream &stream)
{
    checkSum = 0;
    lastInfoLetter = 0;
    if (ReadChar(stream) != '.')
        return Failed;
    const int letter = ReadChar(stream);
    if (letter < 0)
        return Failed;
    // Set before the check, so it also names a record that fails.
    lastInfoLetter = char(letter);
    quint16 count = 0;
    QString text;
    quint8 typeValue = 0;
    quint16 versionValue = 0;
    switch (letter) {
    case 'D':
        count = ReadHexWord(stream, true);
        for (int i = 0; i < count && !IsEof(stream); ++i)
            text.append(QChar(ReadHexWord(stream, true)));
        break;
    case 'T':
        typeValue = ReadHexByte(stream, true);
        break;
    case 'V':
        versionValue = ReadHexWord(stream, true);
        break;
    default:
        break;
    }
    if (!ReadCheckAndLineEnd(stream))
        return Failed;
    // Only a record whose check holds gives its value: a damaged type or
    // version must not decide which unit a file is written into.
    switch (letter) {
    case 'D':
        descriptionLength = count;
        description = text;
        descriptionRead = true;
        break;
    case 'T':
        type = typeValue;
        typeRead = true;
        break;
    case 'V':
        version = versionValue;
        versionRead = true;
        break;
    default:
        break;
    }
    return Ok;
}

int clEncrypt::LoadImage(const QString &fileName, quint8 *image, quint16 &lowestAddress, quint16 &endAddress,
                         quint16 &recordLength)
{
    if (!image)
        return Failed;
    TFirmwareTextStream stream;
    if (!stream.open(fileName))
        return Failed;
    std::memset(image, 0xFF, ImageSize);
    endAddress = 0;
    lowestAddress = 0xFFFE;
    quint16 first = 0;
    quint16 count = 0;
    if (ReadHeader(stream, first, recordLength, count) != Ok || recordLength > MaxRecordLength) {
        stream.close();
        return Failed;
    }
    QByteArray record(MaxRecordLength, char(0xFF));
    auto *buffer = reinterpret_cast<quint8 *>(record.data());
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        quint16 address = 0;
        // The image ends at 0xFFFE, so with a record length of 16 the highest accepted address is
        // 0xFFEF; the limit also keeps endAddress, one past the last byte, within 16 bits.
        if (ReadDataRecord(stream, address, recordLength, buffer, true) != Ok ||
            int(address) > 0xFFFF - int(recordLength)) {
            failed = true;
            break;
        }
        std::memcpy(image + address, buffer, recordLength);
        if (address + recordLength > endAddress)
            endAddress = quint16(address + recordLength);
        if (address < lowestAddress)
            lowestAddress = address;
    }
    version = 0;
    type = 0xFF;
    description.clear();
    descriptionLength = 0;
    versionRead = typeRead = descriptionRead = infoComplete = false;
    if (!failed) {
        while (!IsEof(stream)) {
            // A bad record does not fail the load; the next call carries on from where this one
            // stopped. Each call takes a character or sets the end indicator, so the loop ends.
            ReadInfoRecord(stream);
            if (versionRead && typeRead && descriptionRead) {
                infoComplete = true;
                break;
            }
        }
    }
    stream.close();
    return failed ? Failed : Ok;
}
