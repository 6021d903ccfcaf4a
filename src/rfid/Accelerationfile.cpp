/*
 * Turns acceleration races into a fixed grid of text cells, stores them and reads them back for
 * the CSV export. A race passes through BuildRecord and RecordBytes into writeRecord, which
 * appends it to the day file or writes it alone to a backup. The export goes the other way:
 * ReadRecords collects the whole records of the day file, and BuildExport works out splits and
 * speeds from the stored time texts, not from the race in memory. Both directions depend on the
 * same cells: row 1 field 1 holds the race id, row 9 the distances, rows 10 to 19 the lanes, with
 * checkpoints from field 8 on.
 */
#include "rfid/Accelerationfile.h"

#include "core/Appversion.h"
#include "core/TimeText.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "rfid/RFIDReader.h"

#include <QDir>
#include <QFile>
#include <QLocale>

namespace {

// ReadRecord recognises a header by this mark together with either tag below, so changing one of
// them makes records already on disk unreadable.
const QString RecordMark = QStringLiteral("HVACCR");
const QString DayTag = QStringLiteral("Cv1");
const QString BackupTag = QStringLiteral("Sv1");

QString raceIdText(const s_race_data &race)
{
    return QString::fromLatin1(RaceIdText(race));
}

// Free text may hold commas or line breaks: escaped so the fields stay put.
QString escaped(const QString &text)
{
    return TvlmMemberDataForm::EscapeFieldText(text);
}

QString unescaped(const QByteArray &field)
{
    return TvlmMemberDataForm::UnescapeFieldText(FromAnsi(field));
}

// The two-digit form of the export: whole seconds (not wrapped) and hundredths.
QString secondsText(quint32 ms)
{
    // Hundredths are cut, not rounded, and both parts get at least two digits: 83456 ms gives
    // "83.45" and 5070 ms gives "05.07".
    return QString::asprintf("%.2d.%.2d", int(ms / 1000), int(ms % 1000 / 10));
}

// A field of the spreadsheet export: quoted when it holds a comma or a quote.
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')))
        return text;
    QString q = text;
    // Inner quotes are doubled before the outer pair goes on, otherwise the outer pair would be
    // doubled too: a,"b" becomes "a,""b""".
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// A stored line ends in a comma, so its 40 fields split into 41 pieces, the last one empty.
// Callers stop at ACC_FILE_FIELDS and so never store that extra piece.
QList<QByteArray> cutFields(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    QList<QByteArray> fields = line.split(',');
    return fields;
}

} // namespace

QString TAccelerationFile::FormatPassTime(quint32 ms)
{
    // 3661239 ms is 61 minutes, 1 second and 239 ms, and gives "01:01.23".
    return QString::asprintf("%.2d:%.2d.%.2d", int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms % 1000 / 10));
}

// Lays down the captions and the numbers of lanes and checkpoints. The row and field numbers are
// the file format: BuildRecord, ReadRecord and BuildExport address the same cells by number.
void TAccelerationFile::MakeTemplate(s_acceleration_file &record)
{
    for (auto &line : record.line) {
        line.fill(QString());
        line[39] = QStringLiteral(" ");
    }
    record.line[0][0] = RecordMark;
    record.line[0][1] = DayTag;
    record.line[1][0] = QStringLiteral("Race ID:");
    record.line[2][0] = QStringLiteral("Date:");
    record.line[3][0] = QStringLiteral("Time:");
    record.line[4][0] = QStringLiteral("Comments");
    record.line[8][7] = QStringLiteral("Checkpoint");
    record.line[9][0] = QStringLiteral("Lane");
    record.line[9][1] = QStringLiteral("ID");
    record.line[9][2] = QStringLiteral("Athlete");
    record.line[9][7] = QStringLiteral("Distance");
    for (int k = 0; k < ACC_CHECKPOINTS; ++k)
        record.line[8][8 + k] = QString::number(k + 1);
    for (int j = 0; j < ACC_LANES; ++j)
        record.line[10 + j][0] = QString::number(j + 1);
}

// Fills the template from the race. An empty race id leaves row 1 field 1 empty, which writeRecord
// takes as nothing to save.
s_acceleration_file TAccelerationFile::BuildRecord(const s_acceleration_data &race)
{
    s_acceleration_file record;
    MakeTemplate(record);
    const QDateTime start = race.race.start_date_time;
    record.line[1][1] = escaped(raceIdText(race.race));
    // Without a valid start the date and time cells stay blank, and the rest of the record is
    // still built.
    if (start.isValid()) {
        record.line[2][1] = start.toString(QStringLiteral("dd/MM/yyyy"));
        // The time is kept twice: in the system's long form, whose text varies with the locale and
        // is therefore escaped, and in a fixed form with milliseconds.
        QString longTime = QLocale::system().toString(start.time(), QLocale::LongFormat);
        record.line[3][1] = escaped(longTime);
        record.line[3][2] = start.toString(QStringLiteral("hh:mm:ss.zzz"));
    }
    // The id array may be filled to its last byte with no closing zero, so the length search is
    // bounded by RACE_ID_LENGTH.
    record.line[4][1] = escaped(QString::fromLatin1(
        QByteArray(race.race.second_id.data(), qstrnlen(race.race.second_id.data(), RACE_ID_LENGTH))));
    for (int k = 0; k < ACC_CHECKPOINTS; ++k) {
        const s_a_race_data &cp = race.checkpoints[size_t(k)];
        for (int j = 0; j < ACC_LANES; ++j) {
            const s_a_lane_data &lane = cp.lanes[size_t(j)];
            // The id and name are written only along with a pass, so a lane that never passed
            // keeps just its number. A time of 1, the running-start mark, counts as a pass here
            // and is stored as "00:00.00".
            if (lane.first.time != 0) {
                record.line[10 + j][1] = escaped(lane.id);
                record.line[10 + j][2] = escaped(lane.member);
                record.line[10 + j][8 + k] = FormatPassTime(lane.first.time);
            } else {
                record.line[10 + j][8 + k].clear();
            }
        }
        // A distance of 0.01 or less is stored as blank, and BuildExport then leaves that
        // checkpoint's columns empty.
        record.line[9][8 + k] = cp.distance > 0.01f ? QString::asprintf("%2.2f", double(cp.distance)) : QString();
    }
    return record;
}

// The record is taken by value, so stamping the tag changes only this copy, and one built record
// can serve both the day file and the backup.
QByteArray TAccelerationFile::RecordBytes(s_acceleration_file record, const QString &tag)
{
    record.line[0][1] = tag;
    QByteArray bytes;
    for (const auto &line : record.line) {
        for (const QString &field : line) {
            bytes += ToAnsi(field);
            bytes += ',';
        }
        bytes += "\r\n";
    }
    return bytes;
}

bool TAccelerationFile::writeRecord(const QString &path, const s_acceleration_file &record, bool append)
{
    if (record.line[1][1].isEmpty())
        return true;
    // The whole record goes out in one write, so a failure never leaves part of it.
    const QByteArray bytes = RecordBytes(record, append ? DayTag : BackupTag);
    // The File member is shared with ExportCsv, so whatever it still holds is closed before
    // another path is opened.
    File.Close();
    bool ok = append ? File.OpenAppend(path) : File.OpenCreate(path);
    if (ok) {
        ok = File.WriteBytes(bytes.constData(), bytes.size());
        // Closing belongs to the write: if it fails, the record counts as not saved. After a
        // failed write the file is abandoned instead of closed.
        if (ok)
            ok = File.Close();
        else
            File.Abandon();
    }
    if (!ok) {
        qCWarning(lcRfid) << "acceleration record not written to" << path;
        DialogGateway::message(QStringLiteral("Failed to save file"), QString(), QMessageBox::Ok, QMessageBox::NoButton,
                               DialogGateway::Icon::Warning);
    }
    return ok;
}

bool TAccelerationFile::WriteBackupRecord(const QString &path, const s_acceleration_file &record)
{
    return writeRecord(path, record, false);
}

bool TAccelerationFile::AppendDayRecord(const QString &path, const s_acceleration_file &record)
{
    return writeRecord(path, record, true);
}

bool TAccelerationFile::AppendRaceToDayFile(const s_acceleration_data &race)
{
    return AppendDayRecord(GetDayFileName(), BuildRecord(race));
}

bool TAccelerationFile::SaveRaceBackup(const s_acceleration_data &race)
{
    return WriteBackupRecord(GetBackupFileName(raceIdText(race.race)), BuildRecord(race));
}

// Looks for a header, then takes the 19 lines that follow it. Each turn of the outer loop handles
// one record, and only a damaged one leads to another turn.
bool TAccelerationFile::ReadRecord(s_acceleration_file &record)
{
    if (!File.IsOpen())
        return false;
    auto isHeader = [](const QList<QByteArray> &fields) {
        return fields.size() >= 2 && fields[0].startsWith(RecordMark.toLatin1()) &&
               (fields[1].startsWith(BackupTag.toLatin1()) || fields[1].startsWith(DayTag.toLatin1()));
    };
    for (;;) {
        QByteArray line;
        QList<QByteArray> head;
        for (;;) {
            // A header that cut the previous record short has already been read from the file, so
            // it must be used first or its own record would be lost as well.
            if (!m_nextHeader.isEmpty())
                line = std::exchange(m_nextHeader, QByteArray());
            else if (!File.ReadLineString(line))
                return false;
            head = cutFields(line);
            // Lines met before a header belong to no record and are passed over without being
            // counted as damage.
            if (isHeader(head))
                break;
        }
        // The caller reuses the same record for each read, so without this a short line would
        // leave fields of the previous race in place.
        for (auto &l : record.line)
            l.fill(QString());
        record.line[0][0] = RecordMark;
        record.line[0][1] = QString::fromLatin1(head[1].left(3));
        for (int f = 2; f < ACC_FILE_FIELDS && f < head.size(); ++f)
            record.line[0][size_t(f)] = unescaped(head[f]);
        bool whole = true;
        const auto skipped = [this, &record] {
            ++DamagedRecords;
            // The id stands on the line after the header, so a record cut off right there has none
            // to report.
            SkippedRaces << (record.line[1][1].isEmpty() ? QStringLiteral("a race without an id") : record.line[1][1]);
        };
        for (int n = 1; n < ACC_FILE_LINES; ++n) {
            // The file ended inside the record. It is counted as skipped, and since nothing can
            // follow, reading stops.
            if (!File.ReadLineString(line)) {
                skipped();
                qCWarning(lcRfid).noquote() << "skipped an acceleration record cut short:" << record.line[1][1];
                return false;
            }
            const QList<QByteArray> fields = cutFields(line);
            // A header among the 19 lines means this record lost some. If one breaks off after
            // five lines, the next header is held for the next turn and only the broken race is
            // skipped.
            if (isHeader(fields)) {
                m_nextHeader = line;
                whole = false;
                break;
            }
            for (int f = 0; f < ACC_FILE_FIELDS && f < fields.size(); ++f)
                record.line[size_t(n)][size_t(f)] = unescaped(fields[f]);
        }
        if (whole)
            return true;
        skipped();
        qCWarning(lcRfid).noquote() << "skipped an acceleration record that lacks lines:" << record.line[1][1];
    }
}

QList<s_acceleration_file> TAccelerationFile::ReadRecords(const QString &path, QStringList *skipped)
{
    QList<s_acceleration_file> records;
    // Reading never creates the file.
    if (!QFile::exists(path))
        return records;
    // A reader of its own starts with no held header and a zero damage count, so nothing is left
    // over from an earlier read.
    TAccelerationFile reader;
    if (!reader.File.OpenRead(path))
        return records;
    s_acceleration_file record;
    while (reader.ReadRecord(record))
        records.append(record);
    reader.File.Close();
    // Reached only when the file was opened; before that the caller's list is left untouched.
    if (skipped)
        *skipped = reader.SkippedRaces;
    if (reader.DamagedRecords > 0 && vlmLog)
        vlmLog->WriteEntry(QStringLiteral("Damaged Records Skipped"), {path, QString::number(reader.DamagedRecords)});
    return records;
}

QByteArray TAccelerationFile::BuildExport(const QList<s_acceleration_file> &records)
{
    if (records.isEmpty())
        return QByteArray();
    // The farthest checkpoint with a time in any record sets how many column groups the heading
    // gets: a farthest time at checkpoint 3 gives 4 + 3 * 4 = 16 titles.
    int highest = 0;
    for (const s_acceleration_file &r : records)
        for (int j = 0; j < ACC_LANES; ++j)
            for (int k = 0; k < ACC_CHECKPOINTS; ++k)
                if (!r.line[size_t(10 + j)][size_t(8 + k)].isEmpty())
                    highest = std::max(highest, k + 1);

    QString out = QStringLiteral("Spurtora Data\r\n\r\n");
    out += QStringLiteral("Date:,") + records.first().line[2][1] + QStringLiteral(",\r\n\r\n");
    out += QStringLiteral("Race ID,Lane,ID,Athlete");
    for (int n = 1; n <= highest; ++n)
        out += QStringLiteral(",Time %1,Split %1,Distance %1,Speed %1").arg(n);
    out += QStringLiteral(",\r\n");

    for (const s_acceleration_file &r : records) {
        for (int j = 0; j < ACC_LANES; ++j) {
            const auto &line = r.line[size_t(10 + j)];
            // Fields 8 and 9 are checkpoints 1 and 2: a lane gets a row only when it has a time at
            // one of them.
            if (line[8].isEmpty() && line[9].isEmpty())
                continue;
            out += r.line[1][1].left(8) + QLatin1Char(',') + line[0] + QLatin1Char(',') + csvField(line[1]) +
                   QLatin1Char(',') + csvField(line[2]) + QLatin1Char(',');
            // Here k counts from 1, so field 7 + k is this checkpoint and 6 + k the one before it.
            for (int k = 1; k <= ACC_CHECKPOINTS; ++k) {
                const QString &text = line[size_t(7 + k)];
                QString fields[4];
                if (!text.isEmpty()) {
                    const quint32 t = ParseTimeTextMs(text);
                    quint32 s = t;
                    // The split is the time since the previous checkpoint. If that one has no
                    // earlier, usable time, the split stays the full time from the start.
                    if (k > 1) {
                        const quint32 p = ParseTimeTextMs(line[size_t(6 + k)]);
                        if (p > 1 && p < t)
                            s = t - p;
                    }
                    // Times of 0 and 1 ms are marks, not results, so they leave the column empty.
                    if (t >= 2)
                        fields[0] = secondsText(t);
                    if (s >= 2) {
                        const QString distanceText = r.line[9][size_t(7 + k)];
                        bool number = false;
                        const float distance = distanceText.toFloat(&number);
                        // Without a readable distance the time is taken back too, so the whole
                        // group stays blank.
                        if (!number) {
                            fields[0].clear();
                        } else {
                            fields[1] = secondsText(s);
                            fields[2] = distanceText;
                            // The split is at least 2 ms here, so the division is never by zero.
                            // Times of 5.00 and 12.50 s with a distance of 50 give a split of 7.50
                            // and a speed of 6.67.
                            fields[3] = QString::asprintf("%2.2f", double(distance / (float(s) / 1000.0f)));
                        }
                    }
                }
                // Empty fields still put out their commas, which keeps later checkpoints under
                // their own titles.
                for (const QString &f : fields)
                    out += f + QLatin1Char(',');
            }
            out += QStringLiteral("\r\n");
        }
    }
    return ToAnsi(out);
}

void TAccelerationFile::ExportCsv(const QString &destination)
{
    File.Close();
    QStringList skipped;
    const QList<s_acceleration_file> records = ReadRecords(GetDayFileName(), &skipped);
    // The races the day file holds only in part are named, not dropped unsaid.
    QString leftOut;
    // Two damaged records read "2 races were left out: their records are incomplete in the day
    // file:", followed by their ids, one to a line.
    if (!skipped.isEmpty())
        leftOut = QStringLiteral("\n\n%1 race%2 left out: %3 incomplete in the day file:\n")
                      .arg(skipped.size())
                      .arg(skipped.size() > 1 ? QStringLiteral("s were") : QStringLiteral(" was"))
                      .arg(skipped.size() > 1 ? QStringLiteral("their records are") : QStringLiteral("its record is")) +
                  skipped.join(QLatin1Char('\n'));
    // A day file with nothing but damaged records ends here as well, and the message still names
    // them.
    if (records.isEmpty()) {
        DialogGateway::showMessage(QStringLiteral("No results to export") + leftOut);
        return;
    }
    const QByteArray bytes = BuildExport(records);
    if (!File.OpenCreate(destination))
        return;
    const bool written = File.WriteBytes(bytes.constData(), bytes.size());
    if (!written) {
        File.Abandon();
        qCWarning(lcRfid) << "acceleration export not written to" << destination;
        return;
    }
    if (!File.Close())
        return;
    DialogGateway::showMessage(QStringLiteral("Saved %1 race%2 to %3")
                                   .arg(records.size())
                                   .arg(records.size() > 1 ? QStringLiteral("s") : QString())
                                   .arg(destination) +
                               leftOut);
}

QString TAccelerationFile::GetDayFolder()
{
    const QString folder = GetAccelerationFolder() + GetTodayFolderDate();
    // Asking for the folder also creates it, with any missing parents, so the file can be opened
    // for writing at once. GetDayFileName and GetBackupFileName have this effect too.
    QDir().mkpath(folder);
    return folder;
}

QString TAccelerationFile::GetDayFileName()
{
    return GetDayFolder() + QStringLiteral("/HV_Acceleration_Race_Data.kdc");
}

QString TAccelerationFile::GetBackupFileName(const QString &raceId)
{
    const QString folder = GetDayFolder() + QStringLiteral("/Backup");
    QDir().mkpath(folder);
    // Only the first eight characters of the id go into the name, so ids that agree in those share
    // one backup file.
    return folder + QStringLiteral("/HV_Acceleration_") + MakeSafeFileName(raceId.left(8)) + QStringLiteral(".kdc");
}
