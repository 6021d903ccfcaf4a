#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "race/RaceData.h"

class QTimer;
class RaceGridModel;
class RaceRecountSteps;
class RaceSelectionPanel;
class TRaceEngine;
struct s_gated_race_data;
struct s_RFID_trigger_data;
struct s_race_info;
using RaceInfoRef = std::shared_ptr<s_race_info>;

// What saving and backing up the race read of the race screen.
class RaceSavingHost
{
  public:
    virtual ~RaceSavingHost() = default;
    virtual TRaceEngine &Engine() = 0;
    // The race screen's boxes: empty for none chosen.
    virtual QString EventNameText() const = 0;
    virtual QString EventBoxName() const = 0;
    virtual bool EventListShown() const = 0;
    virtual QString HeatText() const = 0;
    virtual QString DivisionText() const = 0;
    virtual QString AgeText() const = 0;
    virtual QString GenderText() const = 0;
    virtual QString CommentsText() const = 0;
    virtual const RaceSelectionPanel *Selection() const = 0;
    // The race grid: its lane rows name the members of a gated race's lanes.
    virtual RaceGridModel *ShownGrid() = 0;
    virtual void PrintAfterSave() = 0;
    // Laps, latest times and places of the CURRENT race recounted as a
    // whole from the wave times its records hold, in steps; each record's
    // marks are set again as its places are put in, and the screen shows
    // the recounted race once all are.
    virtual std::unique_ptr<RaceRecountSteps> RecountPlacesInSteps() = 0;
    virtual void SetPlaceMarks(s_RFID_trigger_data &record) = 0;
    virtual void PlacesRecounted() = 0;
    // The saved race's results go to the web client's cache, and to the
    // results service when uploads are on.
    virtual void CacheSavedResults(const s_race_info &race) = 0;
    virtual void UploadSavedRace(const RaceInfoRef &race) = 0;
    // The reload's progress text; empty to hide it. Shown only where the
    // screen has a place for it.
    virtual bool ShowsProgress() const = 0;
    virtual void ShowProgress(const QString &text) = 0;
    virtual void RebuildRaceGrid() = 0;
    // A checkpoint restarts from the finish computer's race clock.
    virtual void RestartFromFinishClock() = 0;
};

// Saving the CURRENT race to its backup file, its own race file and the day
// file; the backups of the racing slots written in the background while
// races run; and the units' answers that wait until what they reported is
// on disk. Also reloads the CURRENT race from its backup.
class RaceSaving : public QObject
{
  public:
    RaceSaving(RaceSavingHost &host, QObject *parent);

    // The race of a slot as a pack race block holds it; the time records are
    // those of the slot's own list (none for the queued slot).
    RaceInfoRef BuildRaceInfo(int slot);
    // Saves the CURRENT race: the race is recounted and copied for its files
    // a part at a time (the screen's events go on between the parts; what
    // the user does waits until the copy is made, and changes to the race
    // wait through AfterRaceCopied), the files are written on the store's
    // writer thread, and what follows a save (the results cache, the
    // saved-events screen, the upload) runs here once they are, then `done`
    // with true; `done` gets false when a file could not be written (the
    // race stays unsaved). A save still being written is finished first.
    void StartSave(std::function<void(bool saved)> done);
    bool SaveRunning() const { return m_save != nullptr; }
    // Waits for the save being written, if any, and finishes it.
    void FinishSave();
    // The same save in one go: writes the CURRENT race to its files; false
    // when that failed.
    bool SaveRace();
    // True from a save's start until its copy of the race is made.
    bool HoldsCurrentRace() const;
    // Runs `change` to the CURRENT race once no save holds it: at once, or
    // (in the order they came) when the save's copy is made.
    void AfterRaceCopied(std::function<void()> change);
    // About the longest a part of the save's preparation takes in one turn;
    // 0 takes the least part each turn.
    int SaveSliceMs = 10;
    // The saved CURRENT race as a start-list race: places, names and times of
    // lanes 1 to 19.
    std::shared_ptr<s_gated_race_data> BuildMeetManagerResultRace();

    // Marks a racing slot's list as changed; the next backup tick writes it.
    void SetSaveNeeded(int slot);
    // Hands a copy of each racing slot whose list changed to the store's
    // backup writer, which writes it on its own thread (one round per tick);
    // a slot whose write failed is marked again and tried on the next tick.
    void TimerSaveTimer();
    // Writes a slot's backup at once, after the queued ones.
    bool WriteSlotBackup(int slot);
    // Waits until every queued backup is on disk and takes the results.
    void WaitForBackups();
    // The same when the screen goes, without acting on the results.
    void FinishQueuedBackups();
    // Whatever changed since the last tick goes to disk now.
    void FlushBackups();
    // NEXT's list moved up to CURRENT: its backup follows at once. Backups
    // queued for the slots as they were go to disk first.
    void RacesAdvanced();
    std::array<bool, 2> SaveNeededSlots{{false, false}};
    std::array<bool, 2> BackupFailing{{false, false}};
    QTimer *TimerSave = nullptr; // 200 ms, from the start

    // Units' answers waiting for the backup that holds what they reported;
    // a short timer gathers the reports of a burst into one write.
    void AcknowledgeWhenStored(std::function<void()> acknowledge);

    // Replaces the CURRENT time records with those of the first block of the
    // file; false (and nothing changed) when the file is missing or holds no
    // complete block.
    bool LoadRaceFromFile(const QString &path);
    // "Restart last race": re-arms CURRENT and reloads its backup.
    void MenuRestartRaceClick();

  private:
    struct SaveInProgress;
    void BeginSave(std::function<void(bool saved)> done);
    // Prepares the save in parts, the screen's events between them.
    void PrepareInTurns();
    // Prepares the save until `deadline`; true when it needs no more (its
    // files queued, or failed). A deadline that never expires prepares it
    // whole.
    bool PrepareSave(const QDeadlineTimer &deadline);
    bool BuildSavedRace(SaveInProgress &save);
    void ReleaseHeldChanges();
    void TakeSaveResults();
    void SaveWritten(std::shared_ptr<SaveInProgress> save, bool ok);
    // What follows a save whose files are written (the screen not going).
    void SavedRaceDone(SaveInProgress &save);
    const void *SaveOwner() const { return &m_save; }

    struct WaitingAnswer
    {
        quint64 round = 0; // the backup round whose write holds the report
        std::function<void()> acknowledge;
    };
    void TakeBackupResults();
    void ReleaseStoredAnswers();

    RaceSavingHost &m_host;
    std::vector<WaitingAnswer> m_acknowledgementsWaiting;
    QTimer *m_timerStoreForAnswers = nullptr;                // 20 ms, single shot
    quint64 m_backupRound = 0;                               // rounds handed to the writer
    std::vector<std::pair<quint64, int>> m_backupRoundsOpen; // round, snapshots not yet written
    std::shared_ptr<SaveInProgress> m_save;                  // the save being written
    std::vector<std::function<void()>> m_heldChanges;        // while the save copies the race
    quint64 m_saveRound = 0;
};
