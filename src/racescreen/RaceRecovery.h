#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

#include "race/RaceData.h"

class TRaceEngine;
struct s_race_info;
using RaceInfoRef = std::shared_ptr<s_race_info>;

// What the recovery file reads and restores beside the engine's state.
class RaceRecoveryHost
{
  public:
    virtual ~RaceRecoveryHost() = default;
    virtual TRaceEngine &Engine() = 0;
    // A checkpoint (or the start-line station) the file names becomes a
    // known computer again.
    virtual void AddKnownStation(bool startLine, const QString &name, const QString &description) = 0;
    // The event box's chosen event; empty for none.
    virtual QString EventBoxName() const = 0;
    virtual void SetEventBoxName(const QString &name) = 0;
    virtual RaceInfoRef BuildRaceInfo(int slot) = 0;
    virtual void RebuildRaceGrid() = 0;
    // Every racing slot's backup on disk now.
    virtual void FlushBackups() = 0;
    // The race screen shown next keeps the restored race states.
    virtual void KeepStatesOnNextShow() = 0;
};

// The race screen's recovery file: the unit table, the checkpoint and
// start-line computers, each racing slot (with the path of its backup race
// file, which holds its time records) and the RFID unit positions, so that a
// crashed or killed program comes back straight into its running races.
class RaceRecovery : public QObject
{
  public:
    RaceRecovery(RaceRecoveryHost &host, QObject *parent);

    // "checkpoint_recovery.dat" on a checkpoint computer, else
    // "finish_recovery.dat", in the shared user-data folder.
    static QString GetRecoveryFileName();
    bool RecoveryFileExists() const;
    void DeleteRecoveryFile();
    bool LoadRecoveryFile();
    // The program ends with nobody to answer (a terminate signal, a lost
    // display): the backups are written out, and a running race keeps its
    // recovery file and its units. True when a race was kept.
    bool KeepRaceForUnattendedEnd();

    static quint8 EncodeRecoveryByte(quint8 b);
    static quint8 DecodeRecoveryByte(quint8 b);
    static QByteArray EncodeRecoveryLine(const QByteArray &record);
    static QByteArray DecodeRecoveryLine(const QByteArray &line);
    // The record texts of the whole file, in the order they are written.
    QList<QByteArray> BuildRecoveryRecords();
    // Rewrites the whole file; false when it could not be written (the old
    // file then stays as it was).
    bool WriteRecoveryFile();
    // Restores one record text; the work after the last line is separate.
    void RestoreRecoveryRecord(const QByteArray &record);
    void FinishRecoveryLoad();
    // Puts the records of a slot's backup race file into its list.
    void RestoreSlotTimes(int slot, const QString &path);
    // Set by the recovery load: the post-recovery synchronisation.
    bool RecoverySyncPending = false;
    // Set by the recovery load when a race was restored running; the unit
    // synchronisation takes it.
    bool RecoveredRace = false;
    // This computer's own checkpoint record.
    s_checkpoint OwnCheckpoint;

  private:
    RaceRecoveryHost &m_host;
};
