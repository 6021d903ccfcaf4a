#pragma once

// The timing units' firmware image files: text records (".H" header, ".R"
// data records, ".D"/".T"/".V" information records), every stored byte
// passed through a reversible byte transform of our own, each record closed
// by a check byte over its characters.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A firmware file read as text: a carriage return directly before a line
// feed is dropped; the end-of-file indicator is set by a read that found no
// more characters, as a C stream's is.
class TFirmwareTextStream
{
  public:
    // Files larger than this are no firmware image and are not read.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    bool open(const QString &fileName);
    void setData(const QByteArray &data);
    void close();
    bool isOpen() const { return m_open; }
    // The next character, or -1 at the end (which sets the indicator).
    int get();
    // The next character without taking it; -1 at the end (the indicator stays).
    int peek() const;
    bool eof() const { return m_eof; }

  private:
    QByteArray m_data;
    qsizetype m_pos = 0;
    bool m_eof = false;
    bool m_open = false;
};

class clEncrypt
{
  public:
    static constexpr int Ok = 0;
    static constexpr int Failed = 10;
    // Program memory image: addresses 0x0000 to 0xFFFE.
    static constexpr int ImageSize = 65535;
    // Callers hold one data record in a buffer of this size; a header with a
    // longer record length is refused.
    static constexpr int MaxRecordLength = 5000;
    // An erased byte (0xFF) as it stands in a file.
    static constexpr quint8 ErasedStored = 0x8B;

    static quint8 Encode(quint8 b);
    static quint8 Decode(quint8 c);
    static quint16 Encode16(quint16 v);
    static quint16 Decode16(quint16 v);

    int ReadHeader(TFirmwareTextStream &stream, quint16 &first, quint16 &recordLength, quint16 &recordCount);
    // Fills exactly `length` bytes of `buffer` (first set to 0xFF). With
    // `decode` false the address and bytes come back as stored.
    int ReadDataRecord(TFirmwareTextStream &stream, quint16 &address, quint16 length, quint8 *buffer, bool decode);
    // One information record into the fields below; a field is taken only
    // from a record whose check is right.
    int ReadInfoRecord(TFirmwareTextStream &stream);
    // Reads a whole file into `image` (ImageSize bytes, owned by the caller).
    int LoadImage(const QString &fileName, quint8 *image, quint16 &lowestAddress, quint16 &endAddress,
                  quint16 &recordLength);

    quint16 version = 0;
    quint8 type = 0xFF;
    quint16 descriptionLength = 0;
    QString description;
    bool versionRead = false;
    bool typeRead = false;
    bool descriptionRead = false;
    bool infoComplete = false;
    quint8 checkSum = 0;
    // The letter of the last information record read.
    char lastInfoLetter = 0;

  private:
    int ReadChar(TFirmwareTextStream &stream);
    quint8 ReadHexByte(TFirmwareTextStream &stream, bool decode);
    quint16 ReadHexWord(TFirmwareTextStream &stream, bool decode);
    bool IsEof(const TFirmwareTextStream &stream) const { return stream.eof(); }
    // The check pair and the line feed that end every record.
    bool ReadCheckAndLineEnd(TFirmwareTextStream &stream);
};
