#pragma once

#include "core/Pc_file.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtGlobal>

struct s_race_data;
struct s_RFID_trigger_data;
struct s_unit_data;

// The activity log: one line for each thing worth tracing afterwards, in
// activity_log.dat of the current centre and season's user-data folder. The
// file stays open while the centre and season stay the same. Entries are
// kept in memory and written together, in order, under the file's lock in
// one append: within FlushDelayMs of the first one waiting, once FlushBytes
// are waiting, on Flush(), when
// the application is about to quit and when the log is destroyed. Taking the
// lock per entry cost more than the timing work the entry records. Lines
// that cannot be written are dropped silently; logging never stops the
// caller.
//
// Line form (ANSI, CR LF): Velmora,V<version>,dd/MM/yyyy hh:mm:ss,<type>,<item>,...,
class TvlmLog : public QObject
{
    Q_OBJECT
  public:
    explicit TvlmLog(QObject *owner = nullptr);
    ~TvlmLog() override;

    // The longest an entry waits in memory before it is written.
    static constexpr int FlushDelayMs = 500;
    // Waiting entries are written at once when they reach this size, so a
    // busy stretch without the event loop does not pile them up. Small
    // enough that the write does not hold up the time whose entry filled it
    // (a burst of gate times fills it every sixty or so).
    static constexpr qsizetype FlushBytes = 32 * 1024;

    void LogText(const QString &type);
    void WriteEntry(const QString &type, const QStringList &items = QStringList());

    // Times entered or edited: source, date, race, lane, id, name, age,
    // gender, time and status, each written with its label.
    void LogNewTime(const QString &source, const QString &date, const QString &race, const QString &lane,
                    const QString &id, const QString &name, const QString &age, const QString &gender,
                    const QString &time, const QString &status);
    void LogEditTime(const QString &source, const QString &date, const QString &race, const QString &lane,
                     const QString &id, const QString &name, const QString &age, const QString &gender,
                     const QString &time, const QString &status);

    // `slot` is 0 for the current race, 1 for the next.
    void LogRaceStarted(s_race_data race, int slot, bool hubConnected);
    void LogRaceStopped(s_race_data race, int slot, bool hubConnected);
    void LogRaceRerun(s_race_data race, int slot, bool hubConnected);

    // Nothing is written when no record is given.
    void LogNewRFIDTrigger(const s_RFID_trigger_data *record);
    void LogEditRFIDTrigger(const s_RFID_trigger_data *record);
    void LogNewUnitTrigger(const s_unit_data *unit, qint32 time, quint8 unused, quint16 tripTime);
    void LogAlignmentWarning(const s_unit_data *unit, int lane);

    // The log file of the current centre and season.
    static QString LogFileName();

    // Writes every waiting entry now; call it before reading the file back.
    void Flush();

  private:
    static QStringList timeItems(const QString &source, const QString &date, const QString &race, const QString &lane,
                                 const QString &id, const QString &name, const QString &age, const QString &gender,
                                 const QString &time, const QString &status);
    static QStringList raceItems(const s_race_data &race, int slot, bool hubConnected);
    static QStringList triggerItems(const s_RFID_trigger_data &record);

    QString stampText();
    void appendLines(const QString &centre, const QString &season, const QByteArray &bytes);

    // Entries not yet written, with the centre and season they belong to.
    struct PendingLines
    {
        QString centre;
        QString season;
        QByteArray bytes;
    };
    QList<PendingLines> m_pending;
    qsizetype m_pendingBytes = 0;
    // A written block's memory, kept for the next entries.
    QByteArray m_spareBlock;
    // Single-shot, started by the first waiting entry: no wake-ups while idle.
    QTimer m_flushTimer;
    bool m_flushing = false;

    clFile File;
    // The centre and season whose log File holds open.
    QString m_centre;
    QString m_season;
    qint64 m_stampSecond = 0;
    QString m_stamp;
};

extern TvlmLog *vlmLog;
