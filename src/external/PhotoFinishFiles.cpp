// Photo-finish result files of the shared race services: a "Photo Finish"
// (.hw7), "FinishLynx" (.lif) or "Quantum" (.qaq) result file becomes one
// race record of the gated race file. The import screen watches a folder and
// hands each new file to the reader of its type.

#include "external/PhotoFinishFiles.h"

#include "core/TimeText.h"
#include "external/ExternalSourceTexts.h"
#include "platform/DialogGateway.h"
#include "core/SpreadsheetIO.h"
#include "racescreen/CSVGated.h"

#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPhotoFinish, "velmora.external.photofinish", QtWarningMsg)

namespace {

// A result file is outside input: a longer text is no name, club or time.
constexpr int kMaxFieldLength = 255;
// A race of 21 lanes takes a few kilobytes; a file far larger is no result
// file and is not read into memory.
constexpr qint64 kMaxResultFileBytes = 1024 * 1024;

// Lines a reader passes over, told in one log line when the file is read.
class SkippedLines
{
  public:
    explicit SkippedLines(const QString &path) : m_path(path) {}
    // Reporting from the destructor gives one log line on whichever path the reader returns, and
    // none when nothing was skipped.
    ~SkippedLines()
    {
        if (m_count > 0)
            qCWarning(lcPhotoFinish).noquote()
                << QStringLiteral("%1: %2 %3 skipped, the first is line %4")
                       .arg(m_path)
                       .arg(m_count)
                       .arg(m_count == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
                       .arg(m_first);
    }
    void Add(qsizetype line)
    {
        if (m_count++ == 0)
            m_first = line;
    }

  private:
    QString m_path;
    qsizetype m_count = 0;
    qsizetype m_first = 0;
};

enum class Format { Hw7, Lif, Quantum };

bool IsImported(Format format, const QString &path)
{
    // Without an open gated race file nothing counts as imported and the file is read.
    if (!hvGatedFile)
        return false;
    switch (format) {
    case Format::Hw7:
        return hvGatedFile->IsHw7FileImported(path);
    case Format::Lif:
        return hvGatedFile->IsLifFileImported(path);
    case Format::Quantum:
        return hvGatedFile->IsQuantumFileImported(path);
    }
    return false;
}

// Field n of a row, empty when the row is shorter.
QString Field(const SpreadsheetIO::Rows &rows, qsizetype line, int n)
{
    return line < rows.size() ? rows.at(line).value(n) : QString();
}

// 0 also stands for a text that is no number; the lane checks refuse it because lanes start at 1.
int IntegerOf(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

bool HasOverlongField(const QStringList &row)
{
    for (const QString &field : row)
        if (field.size() > kMaxFieldLength)
            return true;
    return false;
}

// The common start of every reader: refuses a file already imported, loads
// it, resets the record and notes the source. False when nothing more is to
// be read; `rows` then may still hold the header only.
bool LoadResultFile(Format format, s_csv_gated &record, const QString &path, SpreadsheetIO::Rows &rows)
{
    // Comes before anything touches the record, so a repeated file leaves the caller's record as
    // it was.
    if (IsImported(format, path)) {
        qCInfo(lcPhotoFinish).noquote() << "already imported:" << path;
        return false;
    }
    QString error;
    const QFileInfo info(path);
    if (info.size() > kMaxResultFileBytes)
        error = QStringLiteral("The file is larger than %1 KB, too large for a result file.")
                    .arg(kMaxResultFileBytes / 1024);
    // An error set by the size check skips readCsv altogether, so the large file is never loaded,
    // and both failures share one message.
    if (!error.isEmpty() || !SpreadsheetIO::readCsv(path, rows, error)) {
        DialogGateway::message(QStringLiteral("Could not load file\n\n") + path + QStringLiteral("\n\n") + error,
                               QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Critical);
        return false;
    }
    // Reset only after a successful load; a file that could not be read leaves the record alone. A
    // file with just a header does reset it, although the result is false.
    ThvGatedFile::InitRaceRecord(record);
    record.line[5][1] = path;
    if (rows.size() <= 1)
        return false;
    if (HasOverlongField(rows.first())) {
        qCWarning(lcPhotoFinish).noquote() << path << ": header line too long; file not read";
        return false;
    }
    return true;
}

void SetFileDate(s_csv_gated &record, const QString &path)
{
    const QFileInfo info(path);
    const QDateTime written = info.lastModified();
    // Without a usable file time, the date and time fields keep what they held after the reset.
    if (!info.exists() || !written.isValid())
        return;
    record.line[2][1] = GatedRecordDate(written.date());
    record.line[3][1] = LongTimeText(written.time());
}

// Lane, times, places and status are not touched, so the readers can call this after filling in
// the time.
void ClearMembers(s_csv_gated_row &l)
{
    for (int f : {GATED_ATHLETE, GATED_EXTRAS, GATED_NAME, GATED_AGE, GATED_GENDER, GATED_CLUB, GATED_GUID})
        l[f].clear();
}

} // namespace

// Reads the column order that BuildMeetManagerResultGrid writes: place 0, lane 2, surname 3, first
// name 4, club 5, time 6. With `keepMembers` neither the athlete columns nor the status are
// written here.
bool ReadHw7File(s_csv_gated &record, const QString &path, bool keepMembers)
{
    SpreadsheetIO::Rows rows;
    if (!LoadResultFile(Format::Hw7, record, path, rows))
        return false;

    QString id = Field(rows, 0, 0) + Field(rows, 0, 1);
    const QString heat = Field(rows, 0, 2);
    // A one-digit heat gets a leading zero: "3-", "1" and "2" become "3-102", padded with spaces
    // to eight characters before the title is added. Longer ids are not cut.
    if (heat.size() == 1)
        id += QLatin1Char('0');
    id += heat;
    if (id.size() < 8)
        id += QString(8 - id.size(), QLatin1Char(' '));
    if (!Field(rows, 0, 3).isEmpty())
        id += QStringLiteral(" - ") + Field(rows, 0, 3);
    record.line[1][1] = id;
    SetFileDate(record, path);

    SkippedLines skipped(path);
    bool stored = false;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList &row = rows.at(i);
        // A line without a time is passed over and not reported as malformed.
        if (row.value(6).isEmpty())
            continue;
        const int lane = IntegerOf(row.value(2));
        quint32 ms = 0;
        // Tested before anything is written, so a malformed line leaves its lane unchanged. The
        // range also keeps the index into record.line below within the lane rows.
        if (lane < 1 || lane > GATED_LANE_LAST || HasOverlongField(row) ||
            !DecimalSecondsToCentisMs(row.value(6), ms)) {
            skipped.Add(i + 1);
            continue;
        }
        s_csv_gated_row &l = record.line[GATED_HEAD_LINE + lane];
        l[GATED_LANE] = QString::number(lane);
        l[GATED_TIME] = FormatTimeHMSCentis(ms);
        l[GATED_TIME2].clear();
        l[GATED_TIME3].clear();
        // The place is taken from the file, 0 if it is no number; the other two readers calculate
        // places themselves.
        l[GATED_PLACE] = QString::number(IntegerOf(row.value(0)));
        l[GATED_AG_PLACE].clear();
        if (!keepMembers) {
            ClearMembers(l);
            l[GATED_NAME] = row.value(4) + QLatin1Char(' ') + row.value(3);
            l[GATED_CLUB] = row.value(5);
            l[GATED_STATUS] = QStringLiteral("OK");
        }
        stored = true;
    }
    // False means that no line gave a usable lane, even though the record's head is filled by now.
    return stored;
}

bool ReadLifFile(s_csv_gated &record, const QString &path, bool keepMembers)
{
    SpreadsheetIO::Rows rows;
    if (!LoadResultFile(Format::Lif, record, path, rows))
        return false;
    record.line[1][1] = Field(rows, 0, 3);
    SetFileDate(record, path);

    SkippedLines skipped(path);
    bool stored = false;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList &row = rows.at(i);
        if (row.value(0).isEmpty() && row.value(2).isEmpty())
            continue;
        int lane = IntegerOf(row.value(2));
        // When column 2 holds no lane number, column 0 is used: a line starting "3,," goes to lane
        // 3.
        if (lane == 0)
            lane = IntegerOf(row.value(0));
        if (lane < 1 || lane > GATED_LANE_LAST || HasOverlongField(row)) {
            skipped.Add(i + 1);
            continue;
        }
        s_csv_gated_row &l = record.line[GATED_HEAD_LINE + lane];
        l[GATED_LANE] = QString::number(lane);
        l[GATED_TIME] = FormatTimeHMSCentis(ParseTimeTextMs(row.value(6)));
        l[GATED_STATUS] = QStringLiteral("OK");
        // Old places must go, since CalculatePlaces works them out anew below.
        for (int f : {GATED_TIME2, GATED_TIME3, GATED_PLACE, GATED_AG_PLACE})
            l[f].clear();
        if (!keepMembers)
            ClearMembers(l);
        stored = true;
    }
    // Runs after the loop because a place depends on the times of all lanes.
    ThvGatedFile::CalculatePlaces(&record);
    return stored;
}

bool ReadQuantumFile(s_csv_gated &record, const QString &path, bool keepMembers)
{
    SpreadsheetIO::Rows rows;
    if (!LoadResultFile(Format::Quantum, record, path, rows))
        return false;
    // Header fields "5", "A", "3", "2" give "Race5-2A"; the third one is not part of the name but
    // selects the time column.
    record.line[1][1] =
        QStringLiteral("Race") + Field(rows, 0, 0) + QLatin1Char('-') + Field(rows, 0, 3) + Field(rows, 0, 1);
    bool ok = false;
    int n = Field(rows, 0, 2).trimmed().toInt(&ok);
    // Without a number the times are read from index 2. A header value of 3 selects index 4, as
    // the loop reads n + 1.
    if (!ok)
        n = 1;
    // The time column must lie within a line of sane length.
    if (n < 1 || n >= kMaxFieldLength) {
        if (n >= kMaxFieldLength)
            qCWarning(lcPhotoFinish).noquote() << path << ": time column" << n + 1 << "out of range";
        return false;
    }
    SetFileDate(record, path);

    SkippedLines skipped(path);
    bool stored = false;
    // The lane is the line's position after the header, not a field: the first line is lane 1. A
    // line without a time still uses up its lane number.
    for (qsizetype k = 1; k < rows.size(); ++k) {
        const QStringList &row = rows.at(k);
        const QString time = row.value(n + 1);
        if (time.isEmpty())
            continue;
        quint32 ms = 0;
        if (k > GATED_LANE_LAST || !DecimalSecondsToCentisMs(time, ms)) {
            skipped.Add(k + 1);
            continue;
        }
        // A zero time is valid text but no result: the lane stays as it was and the line is not
        // counted as skipped.
        if (ms == 0)
            continue;
        s_csv_gated_row &l = record.line[GATED_HEAD_LINE + int(k)];
        l[GATED_LANE] = QString::number(k);
        l[GATED_TIME] = FormatTimeHMSCentis(ms);
        for (int f : {GATED_TIME2, GATED_TIME3, GATED_PLACE, GATED_AG_PLACE})
            l[f].clear();
        if (!keepMembers) {
            ClearMembers(l);
            l[GATED_STATUS] = QStringLiteral("OK");
        }
        stored = true;
    }
    ThvGatedFile::CalculatePlaces(&record);
    return stored;
}
