#include "web/vlmStatistics.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "radio/Unitdata.h"
#include "web/vlmWeb.h"
#include "web/vlmWebRequest.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <memory>

TvlmStats *vlmStats = nullptr;

namespace {

// Held without a line end, because it is compared with a stripped line. GetStatisticsFileName
// writes the same text as part of its own literal; change both together, or newly created files
// fail the header check of the upload.
const QByteArray Header = QByteArrayLiteral("Time,Type,");

QByteArray withoutLineEnd(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Every line of the file with its line end. False when the file cannot be
// read whole (a last line without its line end included), so that a rewrite
// never drops what could not be read.
bool readAllLines(const QString &path, QList<QByteArray> &lines)
{
    lines.clear();
    clFile file;
    if (!file.OpenRead(path))
        return false;
    const quint32 size = file.GetSize();
    qint64 read = 0;
    QByteArray line;
    while (TvlmMemberDataForm::ReadDataLine(file, line)) {
        read += line.size();
        lines.append(line);
    }
    file.Close();
    // A shortfall against the file size means that something was left unread. The list then holds
    // only a part, so callers must not use it after a false result.
    return read == qint64(size);
}

bool writeAllLines(const QString &path, const QList<QByteArray> &lines)
{
    QByteArray content;
    for (const QByteArray &line : lines)
        content += line;
    clFile file;
    bool ok = file.OpenCreate(path);
    ok = ok && file.WriteBytes(content.constData(), content.size());
    // Close stands first in the condition so that it also runs after a failed open or write, and
    // its own failure counts as well.
    ok = file.Close() && ok;
    if (!ok)
        qCWarning(lcWeb) << "statistics file not written:" << path;
    return ok;
}

struct TStatisticRow
{
    QByteArray time;
    QByteArray text; // as stored: commas as the comma token
    QByteArray flag;
};

// Splits a stored line into its fields. A row that ends after its text has no flag and counts as
// pending: "10:15:00.000,Sprint" gets the flag "0".
TStatisticRow parseRow(const QByteArray &line)
{
    QByteArray rest = withoutLineEnd(line);
    TStatisticRow row;
    clFile::NextCsvField(rest, row.time);
    clFile::NextCsvField(rest, row.text);
    if (rest.isEmpty())
        row.flag = "0";
    else
        clFile::NextCsvField(rest, row.flag);
    return row;
}

// Must give the same bytes as the row AddStatistic appends, since MarkRowPosted finds a row by
// comparing the whole line, line end included.
QByteArray rowLine(const TStatisticRow &row)
{
    return row.time + ',' + row.text + ',' + row.flag + ",\r\n";
}

// Identifies a row by its time and its text in stored form, with commas as the token. Rows with
// the same time and text share a key.
QString rowKey(const QString &time, const QString &storedText)
{
    return time + QLatin1Char(',') + storedText;
}

} // namespace

TvlmStats::TvlmStats(QObject *owner) : QObject(owner) {}

TvlmStats::~TvlmStats() = default;

// Gives the file name for the day and creates the file with its two header lines when there is
// none, also for a past day asked for by an upload. The name is returned even if creation failed;
// callers notice when they open the file.
QString TvlmStats::GetStatisticsFileName(const QDateTime &date)
{
    const QString folder = GetCrossCountryFolder(date);
    const QString name = folder + QStringLiteral("statistics.dat");
    if (!QFileInfo::exists(name)) {
        // The folder getter creates only the last level; the first statistic
        // of a day must also create the day folder, or the day's usage is lost.
        QDir().mkpath(folder);
        clFile file;
        bool ok = file.OpenCreate(name);
        ok = ok && file.WriteString("0,\r\nTime,Type,\r\n");
        ok = file.Close() && ok;
        if (!ok)
            qCWarning(lcWeb) << "statistics file not created:" << name;
    }
    return name;
}

// Each part brings its own leading bar, so the result can be appended to other text. Layout 0 with
// start line source 1 and the race list in use gives "|Sprint|App start line|Race list". The
// arrays are indexed by the enum values, so their order must match; a value out of range leaves
// just the bar.
QString TvlmStats::BuildUsageText(bool withRaceType)
{
    if (!TRegForm)
        return QString();
    QString text;
    if (withRaceType) {
        static const char *const raceTypes[] = {"Sprint", "Pack", "Lanes", "RFID", "Split", "Stadium", "StadiumCP"};
        text += QLatin1Char('|');
        const int type = int(TRegForm->RFIDLayout);
        if (type >= 0 && type <= 6)
            text += QLatin1String(raceTypes[type]);
    }
    if (TRegForm->StartLineProcess) {
        static const char *const sources[] = {"Web start line", "App start line", "Remote start line"};
        text += QLatin1Char('|');
        const int source = int(TRegForm->StartLineSource);
        if (source >= 0 && source <= 2)
            text += QLatin1String(sources[source]);
    }
    if (TRegForm->UseMemberDataFile)
        text += QStringLiteral("|Member file import");
    if (TRegForm->UseRaceList)
        text += QStringLiteral("|Race list");
    if (TRegForm->UseMeetManagerFile)
        text += QStringLiteral("|MM File");
    return text;
}

QString TvlmStats::GetUsageText()
{
    return BuildUsageText(false);
}

void TvlmStats::AddRaceStartStatistic(const QString &text, int unitType)
{
    AddStatistic(GetUnitTypeName(unitType) + QLatin1Char(' ') + text);
}

// Expects the text with real commas, not the stored form.
void TvlmStats::PostStatistic(const QString &dayText, const QString &timeText, const QString &text,
                              std::function<void(bool)> done)
{
    s_unit_upload report;
    report.uploaded = QStringLiteral("false");
    report.date = dayText;
    report.time = timeText;
    report.position = QStringLiteral("UsageStats");
    report.version =
        (QStringLiteral("Velmora|") + GetVersionMajorMinor() + QLatin1Char('|') + GetLocalComputerName()).left(199);
    report.rating = QStringLiteral("0");
    report.description = text;
    if (vlmWebForm) {
        vlmWebForm->PostReport(report, std::move(done));
        return;
    }
    // Without the web client nothing can be posted, unless posting is off.
    if (done) {
        const bool counted = !TvlmWebForm::IsReportPostingOn();
        // Deferred to the event loop, so the callback doesn't run before the caller has returned,
        // and it is dropped if this object is destroyed first.
        QTimer::singleShot(0, this, [done = std::move(done), counted] { done(counted); });
    }
}

void TvlmStats::AddStatistic(const QString &text)
{
    const QDateTime now = PlatformClock::now();
    const QString time = now.toString(QStringLiteral("hh:mm:ss.zzz"));
    const QString name = GetStatisticsFileName(now);
    QString stored = text;
    stored.replace(QLatin1Char(','), WebReports::CommaToken);
    // With posting switched off a statistic counts as posted at once.
    const bool counted = !TvlmWebForm::IsReportPostingOn();

    clFile file;
    if (!file.OpenAppend(name)) {
        qCWarning(lcWeb) << "statistics file not writable, statistic lost:" << name << text;
        return;
    }
    const QString row =
        time + QLatin1Char(',') + stored + (counted ? QStringLiteral(",1,\r\n") : QStringLiteral(",0,\r\n"));
    bool ok = file.WriteString(ToAnsi(row));
    ok = file.Close() && ok;
    if (!ok)
        qCWarning(lcWeb) << "statistics row not written:" << name << text;
    if (counted)
        return;

    // Registered before the post starts, so that an upload begun in the meantime leaves this row
    // out instead of posting it a second time.
    const QString key = rowKey(time, stored);
    RowsInFlight.append(key);
    // The answer can arrive after this object is gone; the callback then does nothing and the row
    // stays pending in the file.
    QPointer<TvlmStats> self(this);
    PostStatistic(FormatFolderDate(now), time, text, [self, name, time, stored, key](bool posted) {
        if (!self)
            return;
        self->RowsInFlight.removeOne(key);
        if (posted)
            self->MarkRowPosted(name, time, stored);
        else
            self->MarkFileNotPosted(name);
    });
}

void TvlmStats::MarkRowPosted(const QString &fileName, const QString &time, const QString &storedText)
{
    QList<QByteArray> lines;
    if (!readAllLines(fileName, lines)) {
        qCWarning(lcWeb) << "statistics file not readable, row stays pending:" << fileName;
        return;
    }
    const QByteArray pending = ToAnsi(time + QLatin1Char(',') + storedText + QStringLiteral(",0,\r\n"));
    // Searches from the end, where a row just added is found soonest, and stops before the two
    // header lines. With identical rows only the last pending one is marked; without a match the
    // file isn't rewritten.
    for (qsizetype i = lines.size() - 1; i >= 2; --i) {
        if (lines.at(i) == pending) {
            lines[i] = ToAnsi(time + QLatin1Char(',') + storedText + QStringLiteral(",1,\r\n"));
            writeAllLines(fileName, lines);
            return;
        }
    }
}

void TvlmStats::MarkFileNotPosted(const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        return;
    clFile file;
    bool ok = file.OpenReadWrite(fileName);
    // Overwrites only the first byte, the digit of the flag line, so "1," becomes "0," and the
    // rest of the file keeps its place.
    ok = ok && file.WriteBytes("0", 1);
    ok = file.Close() && ok;
    if (!ok)
        qCWarning(lcWeb) << "statistics file not marked as not posted:" << fileName;
}

void TvlmStats::UploadPendingStatistics(const QString &dayText, std::function<void(bool)> done)
{
    const auto finish = [this](std::function<void(bool)> callback, bool result) {
        if (callback)
            QTimer::singleShot(0, this, [callback = std::move(callback), result] { callback(result); });
    };
    if (UploadRunning) {
        qCInfo(lcWeb) << "statistics upload already under way";
        finish(std::move(done), false);
        return;
    }
    const QDateTime date = DateFromText(dayText);
    if (!date.isValid()) {
        qCWarning(lcWeb) << "statistics upload: not a date:" << dayText;
        finish(std::move(done), false);
        return;
    }
    const QString name = GetStatisticsFileName(date);
    QList<QByteArray> lines;
    if (!readAllLines(name, lines)) {
        qCWarning(lcWeb) << "statistics file not readable, left as it is:" << name;
        finish(std::move(done), false);
        return;
    }
    // Accepts either flag value but insists on the column line, so a file of another form is never
    // rewritten.
    const auto headerValid = [](const QList<QByteArray> &l) {
        if (l.size() < 2)
            return false;
        const QByteArray first = withoutLineEnd(l.at(0));
        return (first == "0," || first == "1,") && withoutLineEnd(l.at(1)) == Header;
    };
    if (!headerValid(lines)) {
        qCWarning(lcWeb) << "statistics file of another form, left as it is:" << name;
        finish(std::move(done), false);
        return;
    }

    // The rows posted in this pass; the file is rewritten once every post
    // has ended, from its content at that time, so rows added meanwhile stay.
    struct TPass
    {
        int outstanding = 0;
        QStringList posted;
    };
    auto pass = std::make_shared<TPass>();
    const QString day = FormatFolderDate(date);
    QPointer<TvlmStats> self(this);
    const auto rewrite = [self, name, pass, headerValid, done]() {
        if (!self)
            return;
        // Cleared before the file is read and before done is called, so a failure can't block
        // later uploads and done may start a new one.
        self->UploadRunning = false;
        QList<QByteArray> current;
        bool ok = readAllLines(name, current) && headerValid(current);
        if (ok) {
            QList<QByteArray> out = {QByteArrayLiteral("1,\r\n"), Header + "\r\n"};
            for (qsizetype i = 2; i < current.size(); ++i) {
                // Rows without a time or text are dropped. A row already at "1" keeps it; any
                // other becomes "1" only if its key was posted in this pass. A row AddStatistic is
                // still posting therefore stays at "0", where MarkRowPosted can find it.
                TStatisticRow row = parseRow(current.at(i));
                if (row.time.isEmpty() || row.text.isEmpty())
                    continue;
                if (row.flag != "1")
                    row.flag = pass->posted.contains(rowKey(FromAnsi(row.time), FromAnsi(row.text))) ? "1" : "0";
                out.append(rowLine(row));
            }
            ok = writeAllLines(name, out);
        } else {
            qCWarning(lcWeb) << "statistics file changed form during the upload, left as it is:" << name;
        }
        if (done)
            done(ok);
    };

    // Set only after all the checks, since the early returns above don't reset it.
    UploadRunning = true;
    QList<TStatisticRow> pending;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const TStatisticRow row = parseRow(lines.at(i));
        if (row.time.isEmpty() || row.text.isEmpty() || row.flag == "1")
            continue;
        if (RowsInFlight.contains(rowKey(FromAnsi(row.time), FromAnsi(row.text))))
            continue;
        pending.append(row);
    }
    if (pending.isEmpty()) {
        // With nothing to post the rewrite still runs, as it resets UploadRunning, writes the flag
        // line and calls done.
        QTimer::singleShot(0, this, rewrite);
        return;
    }
    // The full count is set before the first post. Counting up inside the loop would let an early
    // answer reach zero and rewrite the file while rows are still to be posted.
    pass->outstanding = int(pending.size());
    for (const TStatisticRow &row : std::as_const(pending)) {
        const QString time = FromAnsi(row.time);
        const QString stored = FromAnsi(row.text);
        QString text = stored;
        WebReports::RestoreReportCommas(text);
        // The post gets the text with its commas restored, but the key keeps the stored form,
        // because the rewrite builds its keys from the file.
        PostStatistic(day, time, text, [pass, rewrite, key = rowKey(time, stored)](bool ok) {
            if (ok)
                pass->posted.append(key);
            // Failed posts count down too, so the last answer triggers the rewrite whatever its
            // result.
            if (--pass->outstanding == 0)
                rewrite();
        });
    }
}
