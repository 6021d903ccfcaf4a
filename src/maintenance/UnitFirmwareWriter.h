#pragma once

// Writing a firmware image into one timing unit through its bootloader over
// the radio: reboot into the bootloader, erase, download each record in
// chunks and program it, reboot into the application. Every request is
// repeated until its answer comes; the waits are bounded and can be
// cancelled, and the caller is told in which state the unit was left.

#include "radio/Unitdata.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;
struct xbee_message;

// A firmware file read whole and checked before any unit is touched. The
// records keep their stored (still transformed) address and bytes: the
// unit's bootloader undoes the transform itself.
struct TFirmwareImage
{
    struct Record
    {
        quint16 storedAddress = 0;
        QByteArray stored;
    };
    quint16 recordLength = 0;
    QList<Record> records;
    int type = -1;    // -1: the file names no unit type
    int version = -1; // -1: the file names no version
    QString description;
    // Records holding at least one byte that is not erased.
    int countedRecords = 0;
};

class TUnitFirmwareWriter : public QObject
{
    Q_OBJECT
  public:
    // Chunks of a Download request carry at most this many bytes.
    static constexpr int ChunkSize = 61;
    // Largest firmware file taken from the web: a whole 64 KB memory in
    // records of one byte, with the longest description, stays below it.
    static constexpr qint64 MaxFileBytes = 4 * 1024 * 1024;

    enum class Result {
        Done,          // written and the application answered again
        Cancelled,     // stopped by the user
        NoAnswer,      // a request went unanswered too long
        ProgramFailed, // a record kept failing to program
    };
    // Where the unit stands when the walk ended.
    enum class UnitState { Untouched, InBootloader, Running };

    struct Chunk
    {
        int offset = 0;
        int length = 0;
    };

    explicit TUnitFirmwareWriter(QObject *parent = nullptr);

    // Reads and checks the whole file: the header, every data record and its
    // check, the record count, the information records, each address within
    // memory, and at least one record that holds data. A unit type named by the file must fit `unitType`/`unitVersion`
    // (pass -1 to skip that test). False with the reason in `error`.
    static bool ReadFirmwareFile(const QString &fileName, int unitType, int unitVersion, TFirmwareImage &image,
                                 QString &error);
    // Whether a file made for `fileType` may go into a unit of this type.
    static bool IsTypeAccepted(int fileType, int unitType, int unitVersion);
    // The chunks of one record that are sent: from the first chunk holding
    // data on, every chunk; none when the whole record is erased.
    static QList<Chunk> ChunksToSend(const QByteArray &stored);
    // The progress shown before record `index` with `counted` records that
    // hold data: (index - 1) * 100 / counted within 0 and 100; 100 when no
    // record holds data.
    static int ProgressPercent(int index, int counted);

    // How requests reach the unit: code and payload. Set by the owner; by
    // default they go through the hub channel to the unit's addresses.
    std::function<void(quint8 code, const QByteArray &payload)> Send;
    int ResendIntervalMs = 1000;
    // Repeats of one request before the walk gives up (a minute by default).
    int MaxRepeats = 60;
    // Repeats of one request after which the owner is told that the unit
    // has stopped answering (the walk goes on trying).
    int NoticeAfterRepeats = 3;
    // Program failures of one record before the walk gives up.
    int MaxRecordFailures = 10;

    void Start(const TFirmwareImage &image, const s_unit_data &unit);
    void Cancel();
    bool IsRunning() const { return m_phase != Phase::Idle; }
    // An answer from the unit (sender already matched to the unit's serial).
    void HandleAnswer(quint8 code, quint8 second, quint16 value);

    UnitState StateOfUnit() const { return m_unitState; }
    int RecordIndex() const { return m_record; }

  signals:
    void Progress(int percent, const QString &text, bool marquee);
    void Finished(TUnitFirmwareWriter::Result result);
    // One line per answer, for the window's log.
    void Logged(const QString &line);
    // True once a request went unanswered NoticeAfterRepeats times; false
    // when the unit answers again.
    void Unanswered(bool silent);

  private:
    enum class Phase { Idle, EnterBoot, Erase, Download, Program, LeaveBoot };
    void sendCurrent();
    void resendTimeout();
    void beginRecord();
    void nextChunkOrProgram();
    void finish(Result result);
    void sendRequest(quint8 code, const QByteArray &payload);

    TFirmwareImage m_image;
    s_unit_data m_unit;
    Phase m_phase = Phase::Idle;
    UnitState m_unitState = UnitState::Untouched;
    QTimer *m_resend = nullptr;
    int m_repeats = 0;
    int m_record = 0;
    int m_chunk = 0;
    QList<Chunk> m_chunks;
    int m_recordFailures = 0;
    bool m_alternate = false;
    bool m_silent = false;
    quint8 m_expectedCode = 0;
    quint16 m_expectedValue = 0;
};
