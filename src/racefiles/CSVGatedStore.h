#pragma once

// The gated race file (.kdc) and its store. A race is a record of 30 lines of
// 15 comma-separated fields ("HVGR" records); a race file holds any number of
// them tagged "Cv2", a single-race backup file one tagged "Sv2". TGatedRaceStore
// holds the races of the one gated file open at a time: it loads them (with
// the local shadow copy of a file on a network share), appends races from the
// timing boxes and photo-finish readers, saves edits with backups and tells
// the window that shows it, through IGatedRaceView, what it must show.

#include "core/Pc_file.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>

struct s_KTBX01D_data;

constexpr int GATED_LINE_COUNT = 30;
constexpr int GATED_FIELD_COUNT = 15;
// Lanes 1 to 21 on lines 9 to 29: every lane the timing boxes and the
// photo-finish readers can write is read, kept, shown and written back.
constexpr int GATED_LANE_LAST = 21;
constexpr int GATED_HEAD_LINE = 8;  // the column heads; lane n is line 8 + n

// Fields of a lane line.
enum : int {
    GATED_LANE = 0,
    GATED_TIME = 1, // hh:mm:ss.cc
    GATED_PLACE = 2,
    GATED_ATHLETE = 3, // membership number
    GATED_STATUS = 4,
    GATED_NAME = 5,
    GATED_AGE = 6,
    GATED_GENDER = 7,
    GATED_EXTRAS = 8, // result-mark letters C N P E U
    GATED_AG_PLACE = 9,
    GATED_CLUB = 10,
    GATED_TIME2 = 11,
    GATED_TIME3 = 12,
    GATED_GUID = 13,
};

struct s_csv_gated_row : std::array<QString, GATED_FIELD_COUNT>
{
};

// One race record; line[l][f] is field f of line l.
struct s_csv_gated
{
    std::array<s_csv_gated_row, GATED_LINE_COUNT> line;
};

// A field as the writers put it in the file: the format has no quoting, so a
// comma is dropped and a line end becomes a blank.
QString CleanGatedFieldText(const QString &text);
// The 30 lines of a record as they are written (ANSI, CR LF).
QByteArray GatedRecordBytes(const s_csv_gated &record);
// "HV_Gated_" + the first 8 characters of the race id (made safe) + ".kdc".
QString GatedBackupFileName(const s_csv_gated &record);

// Lanes whose member is not known.
bool IsPlaceholderName(const QString &text);
// "Heat", "Semi" or "Final" exactly.
bool IsRoundName(const QString &text);
// heat_2 -> Heat, FINAL -> Final; other texts unchanged.
QString NormaliseRoundName(const QString &text);
// A lane time as milliseconds: the fraction after the point counts in
// hundredths, so the timing box's "12.100" is 13 s. 0 = no time.
quint32 GatedTimeValue(const QString &text);

// What the store asks of the window that shows the open file.
class IGatedRaceView
{
  public:
    virtual ~IGatedRaceView() = default;
    // The open file was set (again): its name and its day folder's list.
    virtual void ShowCurrentFile(const QString &path) = 0;
    // After a load the day list shows the file's day again.
    virtual void SelectFileDay() = 0;
    // The timer of the change watch.
    virtual void StartFileWatch() = 0;
    virtual void StopFileWatch() = 0;
    virtual bool FileWatchRunning() const = 0;
    // Another program or computer changed the file since it was last read.
    virtual void HandleFileChanged() = 0;
    // The races' texts changed (renumbered) or the races were read again.
    virtual void UpdateRaceListItems() = 0;
    virtual void FillRaceLists() = 0;
    virtual void ShowSavedNotice() = 0;
    // The races could not be written; they stay in memory for the next save.
    virtual void ShowSaveFailed(const QString &path) = 0;
};

class TGatedRaceStore
{
  public:
    // `view` may be null: the store then works on its files alone.
    explicit TGatedRaceStore(IGatedRaceView *view);
    TGatedRaceStore(const TGatedRaceStore &) = delete;
    TGatedRaceStore &operator=(const TGatedRaceStore &) = delete;

    // ---- Records and the file format ----------------------------------------
    static void InitRaceRecord(s_csv_gated &record);
    // Reads the next record from `file` (open for reading); false at the end,
    // for a record cut short and for a record without the "Place" head, which
    // ends the reading of the file.
    bool ReadRaceRecord(s_csv_gated &destination);
    // Sets the version to "Cv2" and writes the record to `file`.
    bool WriteRaceRecord(s_csv_gated &record);
    // Sets the version to "Sv2" and writes the record alone to `path`;
    // nothing when the race id is empty.
    void WriteSingleRaceFile(s_csv_gated &record, const QString &path);
    static bool IsGatedRaceFile(const QString &path);
    // The timing box writes "ss.100" for the next whole second.
    void RepairBoxTimes(s_csv_gated &record);

    // ---- Places and race summaries ------------------------------------------
    static void CalculatePlaces(s_csv_gated *record);
    static QString RaceAgeText(const s_csv_gated &record);
    static QString RaceGenderText(const s_csv_gated &record);
    // True when every lane from the first one with both an age and a gender
    // on has that age and gender (and for a missing record).
    static bool IsSingleAgeGenderRace(const s_csv_gated *record);

    // ---- The open file --------------------------------------------------------
    void SetCurrentFile(const QString &path);
    bool LoadRaceFile(const QString &path);
    bool AppendRaceToFile(s_csv_gated &record, const QString &path);
    void BuildRaceFromBox(const s_KTBX01D_data &box, s_csv_gated &record);
    void SaveRaceData(const QString &path, const s_KTBX01D_data &box);
    void Reload();
    // True when the races reached the file (or, for a share file, its shadow copy).
    bool SaveFile();
    void StoreFileStamp(const QString &path);
    void ClearAllRaces();
    void RenumberRaceTypes();
    bool IsFileImported(const QString &sourcePath) const;
    bool IsHw7FileImported(const QString &sourcePath) const;
    bool IsLifFileImported(const QString &sourcePath) const;
    bool IsQuantumFileImported(const QString &sourcePath) const;
    // The local copy of a share file: the network backup folder of the
    // server and day, and the file's name.
    QString ShadowFilePath() const;
    // The file as it stands against the stamp.
    bool fileChangedOnDisk() const;
    void setStamp(qint32 seconds, quint32 size, qint64 writeMs);

    // ---- State --------------------------------------------------------------------------
    QList<s_csv_gated> races; // the races of the open file, in file order
    int raceCount = 0;        // races.size()
    int shadowCount = 0;
    bool shadowLoaded = false;
    clFile file;
    QString filePath;
    QString fileName;
    QString fileFolder;
    QString parentFolder;
    QString dayFolderName;
    bool onShare = false;
    QString serverName;
    qint32 stampSeconds = 0;
    quint32 stampSize = 0;
    int editRace = -1;
    bool saving = false;
    bool watchOn = false;
    bool watchAllowed = true;
    bool refreshPending = false;
    bool cellEditing = false;
    bool screenShown = false;
    QStringList statusList;

  private:
    IGatedRaceView *m_view = nullptr;

    // How the last ReadRaceRecord ended when it delivered nothing.
    enum class ReadEnd { Record, End, Incomplete, Rejected };
    bool nextLine(QByteArray &line);
    // Gives a line back to the next read (the header of the next record,
    // met where a record's last line was expected).
    void holdLine(const QByteArray &line);
    bool fileChangedSinceStamp(quint32 size, qint64 writeMs) const;
    bool writeAllRaces(bool withUnreadTail);
    void readStampOfOpenFile(qint32 &seconds, quint32 &size, qint64 &writeMs);

    ReadEnd m_readEnd = ReadEnd::End;
    qint64 m_readOffset = 0;   // bytes of the open file read so far
    qint64 m_recordOffset = 0; // where the last header line began
    QByteArray m_heldLine;
    bool m_lineHeld = false;
    qint64 m_stampMs = 0;      // the stamp's write time to the millisecond
    // The races of the file were all read, or what could not be read is kept
    // in m_unreadTail; only then may a save rewrite the file.
    bool m_loadComplete = false;
    bool m_loading = false;
    QByteArray m_unreadTail;
};
