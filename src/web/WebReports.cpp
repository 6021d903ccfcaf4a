// Hardware, feedback and usage reports to the results service, and the
// report files that keep hardware and feedback reports until they are posted.

#include "web/WebReports.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "radio/Unitdata.h"
#include "web/vlmWebJson.h"
#include "web/vlmWebRequest.h"

#include <QFileInfo>
#include <QTimer>

namespace {

// Posts waiting for the report channel beyond this are not kept: they fail
// at once and stay pending in their files, so an off-line day cannot grow
// the queue without end.
constexpr int ReportQueueLimit = 200;

// The order has to match unitFieldAt, because BuildReportText pairs entry k here with field k
// there. A new key needs an entry here, a case in both lookup functions and a higher count in the
// loop of BuildReportText.
const char *const UnitKeys[] = {"description", "id", "serial", "version", "battery", "reception"};

QString *unitField(s_unit_upload_unit &unit, const QByteArray &key)
{
    if (key == "description")
        return &unit.description;
    if (key == "id")
        return &unit.id;
    if (key == "serial")
        return &unit.serial;
    if (key == "version")
        return &unit.version;
    if (key == "battery")
        return &unit.battery;
    if (key == "reception")
        return &unit.reception;
    return nullptr;
}

const QString *unitFieldAt(const s_unit_upload_unit &unit, int i)
{
    switch (i) {
    case 0:
        return &unit.description;
    case 1:
        return &unit.id;
    case 2:
        return &unit.serial;
    case 3:
        return &unit.version;
    case 4:
        return &unit.battery;
    default:
        return &unit.reception;
    }
}

// These are the keys that stand directly in the record. Units also have a description and a
// version, but LoadReport reads those after a unit number and looks them up in unitField.
QString *reportField(s_unit_upload &report, const QByteArray &key)
{
    if (key == "uploaded")
        return &report.uploaded;
    if (key == "date")
        return &report.date;
    if (key == "time")
        return &report.time;
    if (key == "position")
        return &report.position;
    if (key == "version")
        return &report.version;
    if (key == "rating")
        return &report.rating;
    if (key == "description")
        return &report.description;
    if (key == "gated_direction")
        return &report.gated_direction;
    return nullptr;
}

// A value as the report file keeps it: a comma would shift every later
// field, so it is stored as the comma token.
QByteArray fileValue(const QString &value)
{
    QString text = value;
    text.replace(QLatin1Char(','), WebReports::CommaToken);
    // A line break would end the record's line.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return ToAnsi(text);
}

// The description as the file keeps it: escaped, and its line breaks (a
// comment of several lines) written as \r and \n so the record stays one line.
QByteArray fileDescription(const QString &description)
{
    QString text = description;
    // Escaping has to come first. It doubles a single backslash, so a line break already written
    // as \n would come back as a backslash and the letter n.
    WebReports::EscapeReportText(text);
    text.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return ToAnsi(text);
}

// The reverse of the description's file form: commas and line breaks back,
// and the quote and backslash escapes taken off again.
QString restoreDescription(const QString &stored)
{
    QString text = stored;
    WebReports::RestoreReportCommas(text);
    QString out;
    out.reserve(text.size());
    // Reads the escapes pair by pair from the left, skipping the second character of each. Two
    // backslashes and an n therefore give a backslash and an n, not a line break. A backslash
    // before another character, or at the end, is kept.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (c == QLatin1Char('\\') && (next == QLatin1Char('"') || next == QLatin1Char('\\'))) {
            out += next;
            ++i;
        } else if (c == QLatin1Char('\\') && (next == QLatin1Char('r') || next == QLatin1Char('n'))) {
            out += next == QLatin1Char('r') ? QLatin1Char('\r') : QLatin1Char('\n');
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Cuts the text up to the first comma off the line (CR LF dropped).
QByteArray cutField(QByteArray &line)
{
    QByteArray field;
    clFile::NextCsvField(line, field);
    return field;
}

} // namespace

// Stored files contain this token, so with another text the commas of reports already saved would
// no longer be restored.
const QString WebReports::CommaToken = QStringLiteral("[!comma1]");

WebReports::WebReports(WebClientHost &host, QObject *parent) : QObject(parent), m_host(host)
{
    // The reports share this one channel, so PostReport queues them and StartNextReportPost sends
    // them one at a time.
    hardwareJSON = m_host.MakeComponent(QStringLiteral("hardwareJSON"), 10);
}

bool WebReports::IsReportPostingOn()
{
    // ReservedDoNotChange serves as the posting switch here, whatever its name says. Without
    // TRegForm posting counts as on.
    return !TRegForm || TRegForm->ReservedDoNotChange;
}

void WebReports::EscapeReportText(QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    // The neighbours are looked up in the input and not in the output. A quote that already has a
    // backslash before it gets no second one, so \" passes unchanged, while the single backslash
    // in C:\logs is doubled.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar before = i > 0 ? text.at(i - 1) : QChar();
        const QChar after = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (c == QLatin1Char(',')) {
            out += CommaToken;
        } else if (c == QLatin1Char('"')) {
            if (before != QLatin1Char('\\'))
                out += QLatin1Char('\\');
            out += c;
        } else if (c == QLatin1Char('\\')) {
            if (after == QLatin1Char('\\') || after == QLatin1Char('"'))
                out += c;
            else
                out += QLatin1String("\\\\");
        } else {
            out += c;
        }
    }
    text = out;
}

void WebReports::RestoreReportCommas(QString &text)
{
    text.replace(CommaToken, QStringLiteral(","));
}

void WebReports::FillReportUnit(const s_unit_data *unit, s_unit_upload *report, int index, const QString &description)
{
    // A missing unit or report, or an index outside the report's units, leaves everything as it
    // was.
    if (!unit || !report || index < 0 || index >= s_unit_upload::UnitCount)
        return;
    s_unit_upload_unit &entry = report->units[size_t(index)];
    entry.description = description;
    entry.id = GetUnitIdText(unit);
    // The serial also marks the slot as used: BuildReportText and BuildReportBody pass over a unit
    // whose serial is empty.
    entry.serial = QString::number(quint32(unit->serial));
    // The last two digits are the minor version, padded with a zero: 305 gives V3.05 and 312 gives
    // V3.12.
    entry.version = QStringLiteral("V%1.%2").arg(unit->version / 100).arg(unit->version % 100, 2, 10, QLatin1Char('0'));
    entry.battery = QString::number(unit->battery);
    entry.reception = QString::number(unit->reception);
}

void WebReports::SetHardwareReportUnit(const s_unit_data *unit, s_unit_upload *report, int index,
                                        const QString &description)
{
    FillReportUnit(unit, report, index, description);
}

void WebReports::SubmitHardwareReport(const s_unit_upload &report)
{
    SaveReport(report);
}

QByteArray WebReports::BuildReportText(const s_unit_upload &report)
{
    // Key and value alternate, each followed by a comma, which is the form LoadReport cuts apart
    // again. The description alone keeps its line breaks, in escaped form; in the other values
    // they become spaces.
    const std::pair<const char *, QByteArray> fields[] = {{"uploaded", fileValue(report.uploaded)},
                                                          {"date", fileValue(report.date)},
                                                          {"time", fileValue(report.time)},
                                                          {"position", fileValue(report.position)},
                                                          {"version", fileValue(report.version)},
                                                          {"rating", fileValue(report.rating)},
                                                          {"description", fileDescription(report.description)},
                                                          {"gated_direction", fileValue(report.gated_direction)}};
    QByteArray text;
    for (const auto &[key, value] : fields) {
        text += key;
        text += ',';
        text += value;
        text += ',';
    }
    for (int n = 0; n < s_unit_upload::UnitCount; ++n) {
        const s_unit_upload_unit &unit = report.units[size_t(n)];
        if (unit.serial.isEmpty())
            continue;
        for (int k = 0; k < 6; ++k) {
            // Each unit field takes four columns, such as unit,2,serial,1234, for slot 2. The slot
            // number is written because empty slots are passed over, and the reader has to put the
            // unit back in its place.
            text += "unit," + QByteArray::number(n) + ',' + UnitKeys[k] + ',';
            text += fileValue(*unitFieldAt(unit, k));
            text += ',';
        }
    }
    return text;
}

QByteArray WebReports::BuildReportBody(const s_unit_upload &report)
{
    // The description with the set-up appended: gated direction, then the
    // units, each as description,id,serial,version,battery,reception.
    QString composed = report.description;
    const bool wroteDescription = !composed.isEmpty();
    const bool gated = !report.gated_direction.isEmpty();
    if (gated) {
        if (wroteDescription)
            composed += QLatin1Char(',');
        composed += QStringLiteral("reverse gated-") + report.gated_direction + QLatin1Char(',');
    }
    bool first = true;
    for (const s_unit_upload_unit &unit : report.units) {
        if (unit.serial.isEmpty())
            continue;
        if (first) {
            // A comma is needed here only when the text stands directly before the first unit; the
            // gated part already ends with one. The text Loose cable and two units give Loose
            // cable,unit-unit, and with direction 1 Loose cable,reverse gated-1,unit-unit.
            if (wroteDescription && !gated)
                composed += QLatin1Char(',');
        } else {
            composed += QLatin1Char('-');
        }
        first = false;
        composed += unit.description + QLatin1Char(',') + unit.id + QLatin1Char(',') + unit.serial + QLatin1Char(',') +
                    unit.version + QLatin1Char(',') + unit.battery + QLatin1Char(',') + unit.reception;
    }

    TvlmJsonWriter body;
    // Rating goes in through AddRaw as it stands, so report.rating has to be a valid JSON value
    // itself, such as 4. The description is passed with real commas, not in its file form.
    body.BeginObject()
        .Add(QStringLiteral("CentreGuid"), TRegForm ? TRegForm->CentreGUID : QString())
        .Add(QStringLiteral("Date"), report.date)
        .Add(QStringLiteral("Time"), report.time)
        .Add(QStringLiteral("Location"), report.position)
        .Add(QStringLiteral("Version"), report.version)
        .AddRaw(QStringLiteral("Rating"), report.rating.toLatin1())
        .Add(QStringLiteral("Description"), composed)
        .EndObject();
    return body.Data();
}

bool WebReports::WriteReportFile(const s_unit_upload &report, const QString &path)
{
    QList<QByteArray> records;
    records << BuildReportText(report);
    // The v1 line goes first because LoadReport decodes only the lines that follow it.
    if (!TvlmMemberDataForm::SaveDataFile(path, QByteArrayLiteral("v1,,"), records, false)) {
        qCWarning(lcWeb) << "report file not written:" << path;
        return false;
    }
    return true;
}

std::unique_ptr<s_unit_upload> WebReports::LoadReport(const QString &day, const QString &fileName)
{
    const QString path = fileName.isEmpty() ? GetUnitConfigurationFileName(day) : fileName;
    if (!QFileInfo::exists(path))
        return nullptr;
    clFile file;
    if (!file.OpenRead(path)) {
        qCWarning(lcWeb) << "report file not readable:" << path;
        return nullptr;
    }
    auto report = std::make_unique<s_unit_upload>();
    bool tagSeen = false;
    QByteArray line;
    while (TvlmMemberDataForm::ReadDataLine(file, line)) {
        // Lines before the v1 tag are taken as plain text, so a file without the tag can be read
        // too.
        QByteArray text = tagSeen ? TvlmMemberDataForm::DecodeDataLine(line) : line;
        while (!text.isEmpty()) {
            const QByteArray key = cutField(text);
            const QByteArray value = cutField(text);
            if (key == "v1" && value.isEmpty()) {
                tagSeen = true;
                break;
            }
            // Values stay in their file form until the whole file is read; the commas come back
            // afterwards, and the description goes through restoreDescription.
            if (QString *field = reportField(*report, key)) {
                *field = FromAnsi(value);
                continue;
            }
            if (key != "unit")
                continue;
            bool number = false;
            const int n = value.toInt(&number, 10);
            if (!number || n < 0 || n >= s_unit_upload::UnitCount)
                continue;
            // For a unit the value was the slot, and the field's key and value follow it:
            // unit,2,serial,1234 sets the serial of units[2].
            const QByteArray unitKey = cutField(text);
            const QByteArray unitValue = cutField(text);
            if (QString *field = unitField(report->units[size_t(n)], unitKey)) {
                QString restored = FromAnsi(unitValue);
                RestoreReportCommas(restored);
                *field = restored;
            }
        }
    }
    file.Close();
    // A record without these three is treated like a missing file, and the caller gets null.
    if (report->uploaded.isEmpty() || report->date.isEmpty() || report->version.isEmpty())
        return nullptr;
    for (QString *field : {&report->uploaded, &report->date, &report->time, &report->position, &report->version,
                           &report->rating, &report->gated_direction})
        RestoreReportCommas(*field);
    report->description = restoreDescription(report->description);
    return report;
}

void WebReports::PostReport(const s_unit_upload &report, TWebCallback done)
{
    if (!IsReportPostingOn()) {
        m_host.FinishLater(std::move(done), true);
        return;
    }
    if (ReportQueue.size() >= ReportQueueLimit) {
        qCWarning(lcWeb) << "report posts waiting:" << ReportQueue.size() << "- this one stays pending";
        m_host.FinishLater(std::move(done), false);
        return;
    }
    // The body is built now, so the centre and the values are those of this moment, however long
    // the post waits.
    ReportQueue.append({BuildReportBody(report), std::move(done)});
    // While a post is running, its callback starts the next one, so the new entry is only queued.
    if (!ReportPostRunning)
        StartNextReportPost();
}

void WebReports::StartNextReportPost()
{
    // An empty queue ends the run; PostReport starts a new one with the next report.
    if (ReportQueue.isEmpty()) {
        ReportPostRunning = false;
        return;
    }
    ReportPostRunning = true;
    TReportPost next = ReportQueue.takeFirst();
    // PostData belongs to the channel and may be set only when no post is under way, which
    // ReportPostRunning ensures.
    hardwareJSON->PostData = next.body;
    auto finish = [this](bool ok, const QString &failure) {
        // The reply is not read: a reply that is not JSON still means the
        // service took the report.
        if (!ok && failure == QLatin1String("10232: Invalid JSON markup."))
            return true;
        if (!ok)
            m_host.ErrorText() = failure;
        return ok;
    };
    // ReportPostRunning stays true until the timer fires, so a report that done posts joins the
    // queue and does not start a second request on the channel.
    auto after = [this, done = std::move(next.done)](bool ok) {
        // The next report goes out from the event loop, after this one's
        // owner has heard back.
        QTimer::singleShot(0, this, [this] { StartNextReportPost(); });
        if (done)
            done(ok);
    };
    m_host.SendRequest(hardwareJSON, true, m_host.WebUrl(QStringLiteral("hardwareinfo/posthardwareinfo/")), finish, after);
}

void WebReports::MarkReportPosted(const s_unit_upload &report, const QString &path)
{
    // Only the report that was posted is marked: a later report of the same
    // kind and day may have replaced it in the meantime.
    std::unique_ptr<s_unit_upload> stored = LoadReport(QString(), path);
    if (!stored)
        return;
    s_unit_upload posted = report;
    // The upload mark is made equal first, so that the comparison below looks only at the contents
    // of the two reports.
    posted.uploaded = stored->uploaded;
    // Compared in their file form, which is what the file can give back.
    if (stored->uploaded == QLatin1String("true") || BuildReportText(*stored) != BuildReportText(posted))
        return;
    posted.uploaded = QStringLiteral("true");
    WriteReportFile(posted, path);
}

void WebReports::SaveReport(const s_unit_upload &report, const QString &fileName, bool post, TWebCallback done)
{
    s_unit_upload saved = report;
    const QString path = fileName.isEmpty() ? GetUnitConfigurationFileName(saved.date) : fileName;
    const bool toPost = post && saved.uploaded == QLatin1String("false");
    // With posting switched off the report counts as posted straight away.
    if (toPost && !IsReportPostingOn())
        saved.uploaded = QStringLiteral("true");
    // The file is written before the post, so a report whose post fails or is cut off can still be
    // sent later.
    WriteReportFile(saved, path);
    if (!toPost || !IsReportPostingOn()) {
        m_host.FinishLater(std::move(done), saved.uploaded == QLatin1String("true"));
        return;
    }
    // The path is listed while the post waits or runs, which keeps PostPendingReport from sending
    // the same report twice. Two saves to one path give two entries, and each callback removes
    // one.
    ReportsInFlight.append(path);
    PostReport(saved, [this, saved, path, done = std::move(done)](bool ok) {
        ReportsInFlight.removeOne(path);
        // After a failed post the file keeps its mark false, and PostPendingReport can pick it up
        // again.
        if (ok)
            MarkReportPosted(saved, path);
        if (done)
            done(ok);
    });
}

void WebReports::SubmitDeviceReport(const s_unit_upload &report, const QString &fileName)
{
    Q_UNUSED(fileName);
    SaveReport(report);
}

void WebReports::PostPendingReport(const QString &path, TWebCallback done)
{
    std::unique_ptr<s_unit_upload> report = LoadReport(QString(), path);
    // A report whose first post is still under way is left to that post.
    if (!report || report->uploaded != QLatin1String("false") || ReportsInFlight.contains(path)) {
        // False here means that nothing was posted, which covers a missing file, a report already
        // sent and a post still under way.
        m_host.FinishLater(std::move(done), false);
        return;
    }
    s_unit_upload pending = *report;
    ReportsInFlight.append(path);
    PostReport(pending, [this, pending, path, done = std::move(done)](bool ok) {
        ReportsInFlight.removeOne(path);
        if (ok)
            MarkReportPosted(pending, path);
        if (done)
            done(ok);
    });
}

void WebReports::PostPendingReports(const QString &day, const QString &fileName, TWebCallback done)
{
    // With a file name only that file is tried, and done gets its outcome.
    if (!fileName.isEmpty()) {
        PostPendingReport(fileName, std::move(done));
        return;
    }
    // The day's hardware report is tried twice, then its feedback report;
    // the day as a whole counts as done.
    const QString hardware = GetUnitConfigurationFileName(day);
    const QString feedback = GetFeedbackFileName(day);
    // Each step starts from the callback of the one before, whatever its outcome. Once the first
    // try has succeeded and the file is marked true, the second ends without a request.
    PostPendingReport(hardware, [this, hardware, feedback, done = std::move(done)](bool) mutable {
        PostPendingReport(hardware, [this, feedback, done = std::move(done)](bool) mutable {
            PostPendingReport(feedback, [done = std::move(done)](bool) {
                if (done)
                    done(true);
            });
        });
    });
}
