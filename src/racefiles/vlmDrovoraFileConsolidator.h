#pragma once

// Pack race block files (.kdv, also read as .kdrf): the block format, the
// store of day files, race files and backups with its cache, and the file
// consolidator window that merges the files of the finish and of the
// checkpoint computers into one list of time records.

#include "core/Pc_file.h"
#include "race/RaceData.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QTreeWidget;
class TClickImage;
class THVImageButton;

// One file the store has read or written.
struct s_file_info
{
    QString key;      // date text the day-file entry was made from
    QString filePath; // full path
    QString folder;   // race and backup files of its races go here
    bool secondFile = false;
    QString secondFilePath;
    quint32 secondFileSize = 0;
    qint32 secondFileTime = 0;
    quint32 fileSize = 0;
    qint32 fileTime = 0;
};
using FileInfoRef = std::shared_ptr<s_file_info>;

// One race as a block holds it.
struct s_race_info
{
    FileInfoRef fileEntry; // none for a race just built from the race screen
    TriggerList timeRecords;
    QString date;
    QString time;
    QString raceId;
    QString eventName;
    QString event;
    QString age;
    QString gender;
    QString heat;
    QString division;
    qint32 heatNumber = 0;
    QString comments;
    QString racing; // "Racing" while the race ran when the block was built
    QString startType;
    QString finishType;
    qint32 raceType = 0;
    qint32 laneCount = 0;
    bool lapAndWave = false;
    // Record lines of its block that could not be read (a damaged byte),
    // as they stand with their line ends: not shown, and written back with
    // the race so that no rewrite drops them.
    QList<QByteArray> damagedRecords;
};
using RaceInfoRef = std::shared_ptr<s_race_info>;

// The races read from one file (and its second file), in the order of their
// first blocks; every race points back to the entry.
struct s_race_list
{
    FileInfoRef entry;
    QList<RaceInfoRef> races;
    // Bytes of the file that hold no readable block (a damaged block, one of
    // another version, text between blocks), kept as they stand so that a
    // rewrite of the file does not drop them; each follows the race at
    // `after` in `races` (-1: before the first).
    struct Unread
    {
        qsizetype after = -1;
        QByteArray bytes;
    };
    QList<Unread> unread;
};
using RaceListRef = std::shared_ptr<s_race_list>;

class TWindowShell;
class BackupSnapshotWriter;

class TvlmDrovoraFileConsolidatorForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TvlmDrovoraFileConsolidatorForm(QWidget *owner = nullptr);
    ~TvlmDrovoraFileConsolidatorForm() override;

    // --- Block format -----------------------------------------------------
    // Lines 1 to 10 of a block (header, labels, fillers, column header).
    static QString BuildBlockHeader(const s_race_info &race);
    static QString BuildColumnHeaderLine();
    static QString BuildTimeRecordLine(const s_RFID_trigger_data &record);
    // True when both records give the same time-record line (every field
    // the line holds is the same), without building either line.
    static bool SameTimeRecordLine(const s_RFID_trigger_data &a, const s_RFID_trigger_data &b);
    static QString BuildBlockEndLine();
    // Writes the race's block into the open file; false when a write failed.
    bool WriteRaceBlock(const s_race_info *race);
    // Reads the next block of the open file into `race`; true when its end
    // line was read (records read before a missing end line stay).
    bool ReadRaceBlock(s_race_info &race);
    static TriggerRef ParseTimeRecordLine(const QByteArray &line);
    // A text as it goes into a block field: a comma or line end cannot shift
    // the fields, and no NUL cuts the line.
    static QByteArray BlockFieldText(const QString &text);
    // True when the path lies below the data root; a second-file path read
    // from a block is followed only then.
    static bool IsInsideDataFolder(const QString &path);

    // --- Store --------------------------------------------------------------
    // Empty when the date cannot be read.
    QString GetDayFilePath(const QString &dateText);
    QString GetRaceFilePath(const s_race_info &race, bool backup);
    QString GetBackupRaceFilePath(const s_race_info &race);
    // Each replaces its file whole; false when nothing was written.
    bool SaveRaceFile(const s_race_info &race);
    // Waits for the periodic backups queued before it, so that it is the
    // newest content of its file.
    bool SaveBackupRaceFile(const s_race_info &race);
    // Writes the race screen's periodic backups off the user-interface thread.
    BackupSnapshotWriter *BackupWriter() const { return m_backupWriter; }
    // Puts the race's block into its day file in place of the block of the
    // same race id, or at the end. False when the day file was not rewritten;
    // the cache then stays as it was.
    bool SaveRaceToDayFile(s_race_info &race);
    // The same in three steps, so that the write can run off the
    // user-interface thread: Prepare reads the day again when it changed on
    // disk and places the race's header; Write puts the block into the file
    // (any thread; it only reads `placed`'s records); Commit gives the cache
    // the change once the file holds it.
    struct DayFileSave
    {
        RaceListRef list;
        s_race_info placed;
        bool copyRecords = false; // the cache keeps copies of the records
        quint32 foundSize = 0;
        qint32 foundTime = 0;
        quint32 writtenSize = 0;
        qint32 writtenTime = 0;
    };
    bool PrepareDayFileSave(s_race_info &race, DayFileSave &save);
    static bool WriteDayFileSave(DayFileSave &save);
    void CommitDayFileSave(DayFileSave &save, s_race_info &race);
    // Writes a whole file of one block (a race file or a backup) in place
    // of the old one, which stays when the write fails; any thread.
    static bool WriteBlockFile(const QString &path, const QByteArray &block);
    RaceListRef LoadRaceFile(const FileInfoRef &entry);
    RaceListRef GetCachedRaceList(const FileInfoRef &entry);
    // The cached list of the day file at `filePath` read without a second
    // file, or none; nothing is read. Screens that show a day share it, so
    // that one process never holds two copies of a day.
    RaceListRef FindCachedDayList(const QString &filePath) const;
    // Told of each race that the race screen's save has written; the
    // program host points it at the saved-events screen.
    std::function<void(const s_race_info &race)> OnRaceScreenSave;
    bool ReloadRaceFromItsFile(s_race_info &race);
    // Sets the uploaded marks (by member id, as the service's reply gives
    // them) on the race as its backup, its race file and its day file hold
    // it now, so that an edit made since the marks' race was taken stays;
    // records of other members keep theirs. False when a file was not written.
    bool MarkUploadedRecords(const s_race_info &race, const QHash<QString, quint8> &marks);
    bool ReadFirstRaceBlock(const QString &path, s_race_info &race);
    void StampFileInfo(s_file_info &entry);

    // --- Consolidator window -----------------------------------------------
    void BuildCheckpointTree();
    void UpdateConsolidatorButtons();
    void AddRecordToSelectedSource(const TriggerRef &record);
    void SoftButton1Click();
    void SoftButton2Click();
    void CheckPointTreeViewClick();
    void ButtonFinishClick();
    void ButtonCancelClick();
    void ButtonCloseClick();
    void ButtonMaximizeClick();
    void ButtonMinimizeClick();
    void FormShow();
    void FormActivate();
    void FormResize();
    // Writes the merged list of the last Finish as one race, under the
    // header of the first source with records (the local data's when
    // loaded); false when nothing was merged or the write failed.
    bool SaveMergedRace(const QString &path);

    // Every new time record starts as a copy of this one.
    s_RFID_trigger_data BlankTimeRecord;
    // 0 the local data, 1 to 10 the checkpoints.
    std::array<TriggerList, SOURCE_COUNT> SourceLists;
    TriggerList MergedList;
    // The race header each source's file gave (its records are in SourceLists).
    std::array<s_race_info, SOURCE_COUNT> SourceRaces;
    int SelectedSource = 0; // 255 when no source node is selected
    bool Finished = false;

    QLabel *BG = nullptr;
    QWidget *PanelForm = nullptr;
    QTreeWidget *CheckPointTreeView = nullptr;
    THVImageButton *SoftButton1 = nullptr;
    THVImageButton *SoftButton2 = nullptr;
    TClickImage *ButtonFinish = nullptr;
    TClickImage *ButtonCancel = nullptr;
    TClickImage *ButtonClose = nullptr;
    TClickImage *ButtonMaximize = nullptr;
    TClickImage *ButtonMinimize = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    // One reader of a file into a race list (merging by race id and Index).
    void readFileIntoList(const QString &path, s_race_list &list, bool isSecondFile);
    void readEntryFiles(s_race_list &list);
    bool fileChanged(const QString &path, quint32 size, qint32 time, bool mustExist);
    QString dayFolder(const QString &dateText);
    bool writeSingleBlockFile(const QString &path, const s_race_info &race);
    RaceListRef findCachedList(const s_file_info *entry) const;
    bool readWholeLine(QByteArray &line);
    // Splits a file's bytes into blocks and reads each one on its own, so
    // that a damaged block costs no other race.
    // Returns the count of blocks that could not be read.
    int readBlocksIntoList(const QByteArray &bytes, s_race_list &list, bool keepUnread);

    clFile File;
    BackupSnapshotWriter *m_backupWriter = nullptr;
    QList<RaceListRef> Cache;
    // The store's operations share one file object and its open waits let
    // timers run: an operation started meanwhile is refused, not interleaved.
    bool m_busy = false;
    // While set, blocks are read from these bytes instead of the open file.
    const QByteArray *m_lineSource = nullptr;
    qsizetype m_linePos = 0;

    // Moves, sizes and maximises the window.
    TWindowShell *m_shell = nullptr;
};

extern TvlmDrovoraFileConsolidatorForm *vlmDrovoraFileConsolidatorForm;
