#pragma once

// Makes firmware image files as the units' makers deliver them, for tests,
// benchmarks and dry runs: a ".H" header, ".R" data records of one length,
// then information records, every stored byte transformed and every record
// closed by its check byte. Written apart from the program's reader so that
// one mistake cannot hide on both sides.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace hubsim {

class FirmwareImageFile
{
  public:
    static uint8_t transform(uint8_t b);
    static uint8_t untransform(uint8_t c);

    explicit FirmwareImageFile(uint16_t recordLength = 64, uint16_t first = 1);

    // A data record; `data` shorter than the record length is padded with
    // erased bytes (0xFF).
    void addRecord(uint16_t address, const QByteArray &data);
    // Records covering `image` from `base`, one per record length.
    void addImage(uint16_t base, const QByteArray &image);
    void addDescription(const QString &text);
    void addType(uint8_t type);
    void addVersion(uint16_t version);
    // An information record of another letter (no fields).
    void addOther(char letter);
    // A line placed as it is, for damaged files.
    void addRawLine(const QByteArray &line);

    uint16_t recordLength() const { return m_length; }
    // The header's record count: the data records added, unless set.
    void setDeclaredCount(int count) { m_declaredCount = count; }

    QByteArray text(bool crlf = false) const;
    bool save(const QString &path, bool crlf = false) const;

    // The 64 KB memory the records describe (erased where none writes).
    QByteArray memory() const;

    // One record's line, without its line end.
    static QByteArray line(char letter, const QByteArray &fieldDigits);
    static QByteArray byteDigits(uint8_t b);
    static QByteArray wordDigits(uint16_t v);

  private:
    uint16_t m_first;
    uint16_t m_length;
    int m_declaredCount = -1;
    QList<QByteArray> m_data; // lines of data records
    QList<QByteArray> m_info; // lines after them
    QList<QPair<uint16_t, QByteArray>> m_records;
};

} // namespace hubsim
