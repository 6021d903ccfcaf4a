#pragma once

// Acceleration runs on disk: one race is a record of 20 lines of 40
// comma-terminated fields ("HVACCR"), appended to the day's race file and
// written alone into a backup named after the race; the day file exports as
// a CSV table of time, split, distance and speed per checkpoint.

#include "core/Pc_file.h"
#include "race/RaceData.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>

struct s_unit_data;

constexpr int ACC_CHECKPOINTS = 20;
constexpr int ACC_LANES = 10;
constexpr int ACC_POSITIONS = 21; // gate positions of a checkpoint (0 is the end-lane unit)
constexpr int ACC_FILE_LINES = 20;
constexpr int ACC_FILE_FIELDS = 40;

// One pass of a lane at a checkpoint: race-scale milliseconds (0 none, 1 the
// lane crossed the running-start line) and the value byte of its trigger.
struct s_lane_pass
{
    quint32 time = 0;
    quint8 value = 0;
};

// One lane at one checkpoint.
struct s_a_lane_data
{
    QString id;     // the lane's id text (never filled by this system)
    QString member; // the member's name or typed id
    s_lane_pass first;
    s_lane_pass second;
    s_lane_pass third;
};

// One checkpoint: its lanes, the units at its gate positions and its distance
// in metres from the checkpoint before it (or from the start).
struct s_a_race_data
{
    std::array<s_a_lane_data, ACC_LANES> lanes{};
    std::array<s_unit_data *, ACC_POSITIONS> units{};
    float distance = 10.0f;
};

// One acceleration race in memory. The header's race id is the race title;
// its second text (the comment) stays empty here.
struct s_acceleration_data
{
    std::array<s_a_race_data, ACC_CHECKPOINTS> checkpoints{};
    s_race_data race;
    quint32 localStart = 0; // race clock at the start
};

// One file record: lines 0-19, fields 0-39.
struct s_acceleration_file
{
    std::array<std::array<QString, ACC_FILE_FIELDS>, ACC_FILE_LINES> line;
};

class TAccelerationFile
{
  public:
    // Each gives false (after telling the user "Failed to save file") when the
    // record could not be written whole; a race without an id writes nothing
    // and counts as done.
    bool AppendRaceToDayFile(const s_acceleration_data &race);
    bool SaveRaceBackup(const s_acceleration_data &race);
    // Exports today's day file and tells the user the outcome.
    void ExportCsv(const QString &destination);

    static s_acceleration_file BuildRecord(const s_acceleration_data &race);
    static void MakeTemplate(s_acceleration_file &record);
    // The bytes of one record on disk with the given tag.
    static QByteArray RecordBytes(s_acceleration_file record, const QString &tag);
    bool WriteBackupRecord(const QString &path, const s_acceleration_file &record);
    bool AppendDayRecord(const QString &path, const s_acceleration_file &record);
    // Reads the next record from the open file. Records are found by their
    // header line: one that lacks lines ends where the next header begins and
    // is skipped (counted in DamagedRecords), so it costs only itself.
    bool ReadRecord(s_acceleration_file &record);
    int DamagedRecords = 0;
    // The race id of each record skipped, a record cut short at the file's
    // end included.
    QStringList SkippedRaces;
    // Every complete record of a file, in order; `skipped` gets the race ids
    // of the records left out.
    static QList<s_acceleration_file> ReadRecords(const QString &path, QStringList *skipped = nullptr);
    // The export's lines (with CR LF) of these records; empty for none.
    static QByteArray BuildExport(const QList<s_acceleration_file> &records);

    static QString GetDayFolder();
    static QString GetDayFileName();
    static QString GetBackupFileName(const QString &raceId);

    // "mm:ss.xx" of a pass as the record keeps it (minutes modulo 60, truncated).
    static QString FormatPassTime(quint32 ms);

  private:
    bool writeRecord(const QString &path, const s_acceleration_file &record, bool append);
    clFile File;
    // A header line met inside a short record: the next record starts there.
    QByteArray m_nextHeader;
};
