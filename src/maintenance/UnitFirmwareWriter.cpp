/*
 * Reads a firmware file into an image of records and writes that image into one unit, a single
 * request at a time. ReadFirmwareFile checks the file and builds the image; Start copies it and
 * begins the phases: enter the bootloader, erase, then download and program record by record, and
 * leave the bootloader. sendCurrent sends the request of the current phase and arms the resend
 * timer, and HandleAnswer moves on when a fitting answer arrives. Every run ends in finish, which
 * reports done, cancelled, unanswered or failed.
 */
#include "maintenance/UnitFirmwareWriter.h"

#include "maintenance/Encrypt.h"
#include "radio/RadioMessageCodes.h"
#include "radio/xbee_message.h"
#include "web/vlmWeb.h"

#include <QFileInfo>
#include <QTimer>

TUnitFirmwareWriter::TUnitFirmwareWriter(QObject *parent) : QObject(parent), m_resend(new QTimer(this))
{
    m_resend->setSingleShot(true);
    connect(m_resend, &QTimer::timeout, this, &TUnitFirmwareWriter::resendTimeout);
}

// Both types are looked up with the unit's version, since the product can depend on it. If either
// lookup fails, only an identical type is accepted.
bool TUnitFirmwareWriter::IsTypeAccepted(int fileType, int unitType, int unitVersion)
{
    if (fileType == unitType)
        return true;
    // Types that share one published firmware (the start devices from
    // version 2 on) take each other's files.
    QString fileProduct;
    QString unitProduct;
    return TvlmWebForm::FirmwareProductForUnit(fileType, unitVersion, &fileProduct, nullptr) &&
           TvlmWebForm::FirmwareProductForUnit(unitType, unitVersion, &unitProduct, nullptr) &&
           fileProduct == unitProduct;
}

// On false, error holds the text for the user and the image may be partly filled, so it must not
// be used. A negative unitType reads the file without comparing types.
bool TUnitFirmwareWriter::ReadFirmwareFile(const QString &fileName, int unitType, int unitVersion,
                                           TFirmwareImage &image, QString &error)
{
    image = TFirmwareImage();
    const QString name = QFileInfo(fileName).fileName();
    TFirmwareTextStream stream;
    if (!stream.open(fileName)) {
        error = QStringLiteral("Unable to open ") + fileName;
        return false;
    }
    const QString formatError =
        QStringLiteral("File format error.\n\n") + fileName +
        QStringLiteral(" does not seem to be a properly formatted Halvern Systems firmware file");
    clEncrypt reader;
    quint16 first = 0;
    quint16 length = 0;
    quint16 count = 0;
    // The length is checked before it sizes the buffer that every data record is read into.
    if (reader.ReadHeader(stream, first, length, count) != clEncrypt::Ok || length == 0 ||
        length > clEncrypt::MaxRecordLength) {
        error = formatError;
        return false;
    }
    image.recordLength = length;
    QByteArray buffer(length, char(0xFF));
    for (int i = 0; i < count; ++i) {
        quint16 stored = 0;
        if (reader.ReadDataRecord(stream, stored, length, reinterpret_cast<quint8 *>(buffer.data()), false) !=
            clEncrypt::Ok) {
            error = formatError + QStringLiteral("\n\nRecord %1 of %2 is damaged or missing.").arg(i + 1).arg(count);
            return false;
        }
        // The address is decoded just for this range check; the record keeps the stored form,
        // which is what the unit is sent later. With a record length of 64, the highest accepted
        // address is 65471.
        const int address = clEncrypt::Decode16(stored);
        if (address > 0xFFFF - int(length)) {
            error = formatError + QStringLiteral("\n\nRecord %1 lies outside the unit's memory.").arg(i + 1);
            return false;
        }
        // The buffer is reused for the next record. QByteArray shares its data until written, and
        // the next call to data() detaches it, so records already appended keep their bytes.
        image.records.append({stored, buffer});
        // Counts records with at least one byte that is not erased. This count is the base of the
        // progress percentage and of the check for an empty file below.
        if (buffer.count(char(clEncrypt::ErasedStored)) != buffer.size())
            ++image.countedRecords;
    }
    // Every information record must be whole: a damaged one, or a data
    // record beyond the header's count, refuses the file.
    clEncrypt info;
    while (!stream.eof()) {
        // Blank lines after the records are no damage.
        while (stream.peek() == '\n' || stream.peek() == '\r' || stream.peek() == ' ' || stream.peek() == '\t')
            stream.get();
        if (stream.peek() < 0)
            break;
        const int result = info.ReadInfoRecord(stream);
        if (result != clEncrypt::Ok) {
            // The end of the file after the last line end is no record.
            if (stream.eof() && info.lastInfoLetter == 0)
                break;
            error = formatError + QStringLiteral("\n\nAn information record after the data is damaged.");
            return false;
        }
    }
    // A file with nothing to write would erase the unit and leave it empty
    // while the update reports success.
    if (image.countedRecords == 0) {
        error = formatError + QStringLiteral("\n\nThe file holds no firmware to write.");
        return false;
    }
    // Runs after all information records are read, because type, version and description may come
    // from different ones.
    if (info.typeRead) {
        image.type = info.type;
        if (unitType >= 0 && !IsTypeAccepted(info.type, unitType, unitVersion)) {
            error = name + QStringLiteral(" is firmware for a ") + GetUnitTypeName(info.type) +
                    QStringLiteral(" unit and cannot be written into a ") + GetUnitTypeName(unitType) +
                    QStringLiteral(" unit.");
            return false;
        }
    }
    if (info.versionRead)
        image.version = info.version;
    if (info.descriptionRead)
        image.description = info.description;
    return true;
}

// Skips the erased chunks at the start of a record, but keeps every chunk from the first one with
// data onwards, erased or not. With four chunks and data only in the second, chunks two to four
// are sent. A fully erased record gives an empty list, and the last chunk may be shorter.
QList<TUnitFirmwareWriter::Chunk> TUnitFirmwareWriter::ChunksToSend(const QByteArray &stored)
{
    QList<Chunk> out;
    bool hasData = false;
    for (int offset = 0; offset < stored.size(); offset += ChunkSize) {
        const int n = qMin<int>(ChunkSize, int(stored.size()) - offset);
        if (!hasData) {
            for (int i = 0; i < n && !hasData; ++i)
                hasData = quint8(stored.at(offset + i)) != clEncrypt::ErasedStored;
        }
        if (hasData)
            out.append({offset, n});
    }
    return out;
}

// Record index 50 of 200 counted gives 49 * 100 / 200 = 24. The index also runs over erased
// records, which are not counted, so it can pass the count; the upper bound holds the result at
// 100, and the lower one catches index 0.
int TUnitFirmwareWriter::ProgressPercent(int index, int counted)
{
    if (counted <= 0)
        return 100;
    return qBound(0, (index - 1) * 100 / counted, 100);
}

// Takes copies of the image and the unit, so the caller's objects may change during the run. The
// first request goes out before this returns.
void TUnitFirmwareWriter::Start(const TFirmwareImage &image, const s_unit_data &unit)
{
    m_image = image;
    m_unit = unit;
    m_unitState = UnitState::Untouched;
    m_record = 0;
    m_recordFailures = 0;
    m_phase = Phase::EnterBoot;
    m_expectedCode = MSG_BOOT_VERSION;
    m_alternate = false;
    m_repeats = 0;
    m_silent = false;
    emit Progress(0, QStringLiteral("Rebooting unit..."), true);
    sendCurrent();
}

// Sends nothing to the unit, which stays in the state reached so far. Without a run there is no
// Finished signal.
void TUnitFirmwareWriter::Cancel()
{
    if (m_phase != Phase::Idle)
        finish(Result::Cancelled);
}

// A Send callback, when set, replaces the radio completely.
void TUnitFirmwareWriter::sendRequest(quint8 code, const QByteArray &payload)
{
    if (Send) {
        Send(code, payload);
        return;
    }
    xbee_send_message(&xbee_send_port, m_unit.serial, 0xFFFF, m_unit.address64.data(), code, 0, int(payload.size()),
                      reinterpret_cast<const uint8_t *>(payload.constData()));
}

namespace {

// Low byte first: 0x1234 becomes 34 12.
QByteArray le16(quint16 v)
{
    QByteArray b;
    b.append(char(v & 0xFF)).append(char(v >> 8));
    return b;
}

} // namespace

// Also serves for repeats: it builds the request anew from the phase, record and chunk, so those
// must be set before the call.
void TUnitFirmwareWriter::sendCurrent()
{
    // Armed before sending, so that an answer handled during the send can stop or restart the
    // timer without being overruled afterwards.
    m_resend->start(ResendIntervalMs);
    switch (m_phase) {
    case Phase::EnterBoot:
        // Reboot first; then Boot Version and Reboot in turn until the
        // bootloader answers.
        sendRequest(m_repeats % 2 == 1 ? MSG_BOOT_VERSION : MSG_REBOOT, QByteArray());
        break;
    case Phase::Erase:
        sendRequest(MSG_BOOT_ERASE_FLASH, QByteArray());
        break;
    case Phase::Download: {
        const Chunk c = m_chunks.at(m_chunk);
        // The answer repeats this value, and HandleAnswer compares it in encoded form. It is set
        // before the send so that even an immediate answer finds it.
        m_expectedValue = clEncrypt::Encode16(quint16(c.offset));
        sendRequest(MSG_BOOT_DOWNLOAD_FLASH,
                    le16(m_expectedValue) + m_image.records.at(m_record).stored.mid(c.offset, c.length));
        break;
    }
    case Phase::Program:
        m_expectedValue = m_image.records.at(m_record).storedAddress;
        sendRequest(MSG_BOOT_PROGRAM_FLASH, le16(m_expectedValue));
        break;
    case Phase::LeaveBoot:
        // Reboot first, then the question whether the unit is there and the reboot in turn. The
        // run ends on the unit's I Am Here.
        sendRequest(m_repeats % 2 == 1 ? MSG_ARE_YOU_THERE : MSG_BOOT_REBOOT, QByteArray());
        break;
    case Phase::Idle:
        m_resend->stop();
        break;
    }
}

// Counts repeats since the last progress, as each accepted step sets the count back to 0. The
// first send and MaxRepeats repeats may go unanswered; the timeout after that ends the run.
void TUnitFirmwareWriter::resendTimeout()
{
    if (m_phase == Phase::Idle)
        return;
    if (++m_repeats > MaxRepeats) {
        finish(Result::NoAnswer);
        return;
    }
    // Raised once per silence; the next answer of any kind withdraws it in HandleAnswer.
    if (m_repeats == NoticeAfterRepeats && !m_silent) {
        m_silent = true;
        emit Unanswered(true);
    }
    sendCurrent();
}

// Entered after the erase and after each programmed record. It moves m_record to the next record
// that has something to send and starts its download; when none is left, it goes on to leaving the
// bootloader.
void TUnitFirmwareWriter::beginRecord()
{
    m_repeats = 0;
    while (m_record < m_image.records.size()) {
        const int percent = ProgressPercent(m_record, m_image.countedRecords);
        emit Progress(percent, QStringLiteral("Writing to unit - %1%").arg(percent), false);
        m_chunks = ChunksToSend(m_image.records.at(m_record).stored);
        if (!m_chunks.isEmpty()) {
            m_chunk = 0;
            m_phase = Phase::Download;
            m_expectedCode = MSG_BOOT_DOWNLOAD_FLASH;
            sendCurrent();
            return;
        }
        // A record of erased bytes sends nothing.
        ++m_record;
    }
    m_phase = Phase::LeaveBoot;
    m_expectedCode = MSG_I_AM_HERE;
    emit Progress(100, QStringLiteral("Rebooting unit..."), true);
    sendCurrent();
}

// Each code moves the run on only in the phase that waits for it. Since requests are repeated,
// answers can come twice or late, and outside their phase they are merely logged.
void TUnitFirmwareWriter::HandleAnswer(quint8 code, quint8 second, quint16 value)
{
    if (m_phase == Phase::Idle)
        return;
    if (m_silent) {
        m_silent = false;
        emit Unanswered(false);
    }
    switch (code) {
    case MSG_VERSION:
        emit Logged(QStringLiteral("VersionMessageReceived - %1").arg(value));
        return;
    case MSG_REBOOT:
        emit Logged(QStringLiteral("RebootMessageReceived"));
        return;
    case MSG_BOOT_REBOOT:
        emit Logged(QStringLiteral("BootRebootMessageReceived"));
        return;
    case MSG_I_AM_HERE:
        emit Logged(QStringLiteral("IAmHereMessageReceived"));
        if (m_phase == Phase::LeaveBoot) {
            m_unitState = UnitState::Running;
            finish(Result::Done);
        }
        return;
    case MSG_BOOT_VERSION:
        emit Logged(QStringLiteral("BootVersionMessageReceived - %1").arg(value));
        // Without this test a second Boot Version answer, arriving while records are being
        // written, would erase the unit again.
        if (m_phase == Phase::EnterBoot) {
            m_unitState = UnitState::InBootloader;
            m_phase = Phase::Erase;
            m_expectedCode = MSG_BOOT_ERASE_FLASH;
            m_repeats = 0;
            emit Progress(0, QStringLiteral("Erasing..."), true);
            sendCurrent();
        }
        return;
    case MSG_BOOT_ERASE_FLASH:
        emit Logged(QStringLiteral("EraseMessageReceived"));
        if (m_phase == Phase::Erase)
            beginRecord();
        return;
    default:
        break;
    }
    // Log text with the expected and received values, first as transmitted and then decoded in
    // brackets.
    auto tail = [&] {
        return QStringLiteral(" - %1 - %2 (%3-%4)")
            .arg(m_expectedValue)
            .arg(value)
            .arg(clEncrypt::Decode16(m_expectedValue))
            .arg(clEncrypt::Decode16(value));
    };
    if (code == MSG_BOOT_DOWNLOAD_FLASH) {
        emit Logged(QStringLiteral("DownloadMessageReceived") + tail());
        // An answer for another chunk is a late one: the request stands.
        if (m_phase != Phase::Download || value != m_expectedValue)
            return;
        m_repeats = 0;
        // The next chunk goes out only after this one is confirmed; the program request follows
        // once the record's last chunk is confirmed.
        if (++m_chunk < m_chunks.size()) {
            sendCurrent();
            return;
        }
        m_phase = Phase::Program;
        m_expectedCode = MSG_BOOT_PROGRAM_FLASH;
        sendCurrent();
        return;
    }
    if (code == MSG_BOOT_PROGRAM_FLASH) {
        emit Logged(QStringLiteral("ProgramMessageReceived") + tail());
        if (m_phase != Phase::Program)
            return;
        // The failure count starts over here, so MaxRecordFailures applies to each record and not
        // to the whole run.
        if (value == m_expectedValue) {
            ++m_record;
            m_recordFailures = 0;
            beginRecord();
            return;
        }
        // Any other mismatch is ignored, and the resend timer repeats the program request.
        if (second != 10)
            return;
        // The unit could not program the record: the whole record again.
        if (++m_recordFailures > MaxRecordFailures) {
            finish(Result::ProgramFailed);
            return;
        }
        // m_record and m_chunks are unchanged, so going back to chunk 0 sends the same record from
        // its first chunk.
        m_chunk = 0;
        m_phase = Phase::Download;
        m_expectedCode = MSG_BOOT_DOWNLOAD_FLASH;
        m_repeats = 0;
        sendCurrent();
    }
}

// The phase is Idle before the signal goes out, so a receiver may call Start at once. Callers
// return right after finish and so do not disturb a run begun that way.
void TUnitFirmwareWriter::finish(Result result)
{
    m_resend->stop();
    m_phase = Phase::Idle;
    emit Finished(result);
}
