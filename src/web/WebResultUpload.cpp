// The result upload of the web client: rows posted to the results service
// in batches, and the rows it sends back for the results it took; and a
// running race's time records posted one by one as live race data.

#include "web/WebResultUpload.h"

#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "web/WebReports.h"
#include "web/vlmWebJson.h"
#include "web/vlmWebRequest.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Most rows one post carries; postResultBatch cuts each group by it, so a group of 257 rows goes
// out as batches of 100, 100 and 57.
constexpr int UploadBatchLimit = 100;

// Reply keys and the row fields they fill; exact comparison.
const std::pair<const char *, int> ReplyKeys[] = {
    {"memberNumber", 0},   {"eventGuid", 1},   {"eventResultGuid", 2}, {"position", 4},    {"result", 5},
    {"isPb", 7},           {"isCr", 8},        {"eventStatus", 9},     {"eventType", 10},  {"eventdate", 11},
    {"eventTypeGuid", 12}, {"raceNumber", 13}, {"racePlace", 14},      {"laneNumber", 15}, {"timingType", 16},
    {"raceTime", 17},      {"heatNumber", 18}, {"comments", 19},       {"location", 20},   {"ObjectId", 21},
    {"EventGuid", 22},     {"memberGuid", 23}, {"WaveId", 24},         {"TimeHC", 25},     {"DistHC", 26},
    {"HCResult", 27},
};

bool isJsonNumber(const QString &text)
{
    // The grammar JSON allows for numbers, since a match is written unquoted: "12.5" and "-0.5"
    // pass, while "007", ".5", "1." and an empty text do not and would break the body if written
    // raw.
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    return number.match(text).hasMatch();
}

// A number member when the text is a valid number, a text member otherwise,
// so that a lane holding a name never makes the body invalid.
void addNumberOrText(TvlmJsonWriter &json, const QString &key, const QString &text)
{
    if (isJsonNumber(text))
        json.AddRaw(key, text.toLatin1());
    else
        json.Add(key, text);
}

// A member number: digits only (written as the number they make).
bool isMemberNumber(const QString &text)
{
    // At most 18 digits, so that toLongLong in ResultBatchBody cannot overflow: a qint64 holds
    // every 18-digit number. Signs, blanks and an empty text fail.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    return digits.match(text).hasMatch();
}

// An empty place and "0" both go out as 99, and "3" stays "3". ResultBatchBody uses it for the
// position and the race place, so neither is posted empty.
QString placeValue(const QString &place)
{
    return place.isEmpty() || place == QLatin1String("0") ? QStringLiteral("99") : place;
}

// The request layer's time-out, or a failure that says it timed out.
bool isTimeOut(const QString &failure)
{
    return failure.startsWith(QLatin1String("10060")) ||
           failure.contains(QLatin1String("timeout"), Qt::CaseInsensitive) ||
           failure.contains(QLatin1String("time out"), Qt::CaseInsensitive);
}

} // namespace

// ---- result upload ----

WebResultUpload::WebResultUpload(WebClientHost &host, WebReports &reports, QObject *parent)
    : QObject(parent), m_host(host), m_reports(reports)
{
    raceResultJSON = m_host.MakeComponent(QStringLiteral("raceResultJSON"), 10);
    // A channel of its own: PostAdventureRaceData resets it when it is busy, which must not touch
    // a result batch under way on raceResultJSON.
    RFIDResultsJSON = m_host.MakeComponent(QStringLiteral("RFIDResultsJSON"), 10);
}

// Builds one object with the centre's GUID and, under resultList, the array resultObjectData. Each
// array entry wraps one row as memberResult, with raceInfo and handicapSetup nested in it. Rows
// first to first + count - 1 are read by fixed field index, so the caller must keep that range
// inside the list.
QByteArray WebResultUpload::ResultBatchBody(const QList<s_event_data> &rows, qsizetype first, qsizetype count) const
{
    TvlmJsonWriter json;
    json.BeginObject();
    json.Add(QStringLiteral("centreGuid"), TRegForm ? TRegForm->CentreGUID : QString());
    json.Add(QStringLiteral("recalcPositions"), QStringLiteral("YES"));
    json.BeginObject(QStringLiteral("resultList"));
    json.BeginArray(QStringLiteral("resultObjectData"));
    for (qsizetype i = first; i < first + count; ++i) {
        const s_event_data &r = rows.at(i);
        json.BeginObject();
        json.BeginObject(QStringLiteral("memberResult"));
        // Grouping has already dropped rows without a valid member number, but this method and
        // PostResultGroups can be called directly, so other texts are still written quoted.
        if (isMemberNumber(r[0]))
            json.AddRaw(QStringLiteral("memberNumber"), QByteArray::number(r[0].toLongLong()));
        else
            json.Add(QStringLiteral("memberNumber"), r[0]);
        json.Add(QStringLiteral("memberGuid"), r[23]);
        json.Add(QStringLiteral("eventGuid"), r[1]);
        json.Add(QStringLiteral("eventResultGuid"), r[2]);
        json.Add(QStringLiteral("heatType"), r[3]);
        addNumberOrText(json, QStringLiteral("position"), placeValue(r[4]));
        addNumberOrText(json, QStringLiteral("result"), r[5]);
        json.Add(QStringLiteral("isPb"), r[7]);
        json.Add(QStringLiteral("isCr"), r[8]);
        json.Add(QStringLiteral("eventStatus"), r[9]);
        json.Add(QStringLiteral("eventdate"), r[11]);
        json.Add(QStringLiteral("eventTypeGuid"), r[12]);
        json.BeginObject(QStringLiteral("raceInfo"));
        json.Add(QStringLiteral("raceNumber"), r[13]);
        addNumberOrText(json, QStringLiteral("racePlace"), placeValue(r[14]));
        // An empty lane becomes "0" first, as addNumberOrText would otherwise write an empty text
        // instead of a number.
        addNumberOrText(json, QStringLiteral("laneNumber"), r[15].isEmpty() ? QStringLiteral("0") : r[15]);
        json.Add(QStringLiteral("timingType"), r[16]);
        json.Add(QStringLiteral("raceTime"), r[17]);
        json.Add(QStringLiteral("heatNumber"), r[18]);
        json.Add(QStringLiteral("comments"), r[19]);
        json.Add(QStringLiteral("location"), r[20]);
        json.EndObject();
        json.BeginObject(QStringLiteral("handicapSetup"));
        json.Add(QStringLiteral("ObjectId"), r[21]);
        json.Add(QStringLiteral("EventGuid"), r[22]);
        // Field 23 goes out twice, here and as memberGuid above; the two keys differ in the case
        // of their first letter.
        json.Add(QStringLiteral("MemberGuid"), r[23]);
        json.Add(QStringLiteral("WaveId"), r[24]);
        json.Add(QStringLiteral("TimeHC"), r[25]);
        json.Add(QStringLiteral("DistHC"), r[26]);
        json.Add(QStringLiteral("HCResult"), r[27]);
        json.EndObject();
        json.EndObject();
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    json.EndObject();
    return json.Data();
}

// Takes the size of the whole group, not of the batch: for 257 rows each of the three batches gets
// 25 + 10 = 35 seconds, and a group of 9 rows gets 10.
int WebResultUpload::ResultBatchTimeout(qsizetype groupRows, bool shortTimeout)
{
    return shortTimeout ? 5 : int(groupRows / 10) + 10;
}

// Sorts rows into two lists of groups, by whether they carry a result identifier (field 2), and
// joins the lists at the end. One age group and gender can therefore show up twice in the answer,
// once in each part.
QList<WebResultUpload::TResultGroup> WebResultUpload::GroupResultRows(const QList<s_event_data> &rows)
{
    QList<TResultGroup> known;
    QList<TResultGroup> fresh;
    auto add = [](QList<TResultGroup> &groups, const QString &key, const s_event_data &row) {
        // A linear search that keeps groups in the order their first row came; a key seen for the
        // first time opens a new group at the end.
        for (TResultGroup &g : groups) {
            if (g.key.compare(key, Qt::CaseInsensitive) == 0) {
                g.rows.append(row);
                return;
            }
        }
        groups.append({key, {row}});
    };
    for (const s_event_data &row : rows) {
        // The service reads these two as numbers; anything else would make
        // the body invalid or fail the whole batch.
        if (!isMemberNumber(row[0]) || !isJsonNumber(row[5])) {
            qCWarning(lcWeb) << "result row left out of the upload: member number" << row[0] << "result" << row[5]
                             << "not a number";
            continue;
        }
        s_member_data_ptr member;
        if (vlmMemberDataForm) {
            // The number is tried when the row has no GUID and also when its GUID finds nobody.
            // Without the member form no member is found, so every row is left out.
            if (!row[23].isEmpty())
                member = vlmMemberDataForm->FindMemberByGuid(row[23]);
            if (!member)
                member = vlmMemberDataForm->FindMemberByNumber(row[0]);
        }
        if (!member) {
            qCInfo(lcWeb) << "result row left out of the upload: member" << row[0] << "not in the member store";
            continue;
        }
        add(row[2].isEmpty() ? fresh : known, member->agegroup + member->gender, row);
    }
    return known + fresh;
}

// Everything of one upload: its groups, where posting stands, the replies.
struct WebResultUpload::TResultUpload
{
    // Shared by the callbacks of all batches of the upload. PostResultGroups fills the groups
    // once; after that only the position in them moves.
    QList<TResultGroup> groups;
    qsizetype group = 0;
    // Rows of the current group already sent or given up; it restarts at 0 whenever the group
    // index moves on.
    qsizetype consumed = 0;
    // Once set it stays set for the rest of the upload, later groups included.
    bool shortTimeout = false;
    bool ok = true;
    // Collected over all batches; the reply handlers append here through ReplyTarget.
    QList<s_event_data> replies;
    TUploadCallback done;
};

void WebResultUpload::UploadResults(const QList<s_event_data> &rows, TUploadCallback done)
{
    // The upload is stored as a closure holding its own copy of the rows, so the caller's list may
    // change or go away while it waits. Uploads share one request channel and one set of
    // reply-reading members, hence strictly one at a time, in the order of the calls.
    ResultUploadQueue.append([this, rows, done = std::move(done)]() mutable {
        GroupAndUploadResults(rows, [this, done = std::move(done)](bool ok, const QList<s_event_data> &replies) {
            // Cleared before done runs, so that an upload started from within done can begin at
            // once. The startNextResultUpload after it then finds the flag set again and returns.
            ResultUploadRunning = false;
            if (done)
                done(ok, replies);
            startNextResultUpload();
        });
    });
    if (!ResultUploadRunning)
        startNextResultUpload();
}

void WebResultUpload::startNextResultUpload()
{
    if (ResultUploadRunning || ResultUploadQueue.isEmpty())
        return;
    ResultUploadRunning = true;
    // Taken off the queue before it runs, so that a nested call cannot start the same upload
    // twice.
    std::function<void()> next = ResultUploadQueue.takeFirst();
    next();
}

void WebResultUpload::GroupAndUploadResults(const QList<s_event_data> &rows, TUploadCallback done)
{
    if (rows.isEmpty()) {
        // Even with nothing to post, done comes from the event loop and not from inside this call,
        // as it does after a real upload. With this object as context, it is dropped if the object
        // is destroyed first.
        QTimer::singleShot(0, this, [done = std::move(done)] {
            if (done)
                done(true, {});
        });
        return;
    }
    // The day's reports still not posted go out first; their outcome does
    // not matter to the results.
    const QString raceTime = rows.first()[17].trimmed();
    QDateTime when;
    // The first format that fits wins; those with a time come before the bare dates. Slashed dates
    // are read day first: "05/03/2024 09:15:00" is 5 March, and PostPendingReports gets
    // "05-03-2024".
    for (const QString &format : {QStringLiteral("yyyy-MM-dd hh:mm:ss"), QStringLiteral("dd/MM/yyyy hh:mm:ss"),
                                  QStringLiteral("d/M/yyyy h:mm:ss"), QStringLiteral("yyyy-MM-dd"),
                                  QStringLiteral("dd/MM/yyyy"), QStringLiteral("d/M/yyyy")}) {
        when = QDateTime::fromString(raceTime, format);
        if (when.isValid())
            break;
    }
    // Grouping waits until the reports are done, so it looks members up in the store as it is
    // then. The bool, the outcome of the reports, is ignored.
    auto post = [this, rows, done = std::move(done)](bool) mutable {
        PostResultGroups(GroupResultRows(rows), std::move(done));
    };
    // Without a readable day there are no reports to ask for, so the results are posted straight
    // away.
    if (!when.isValid()) {
        post(false);
        return;
    }
    m_reports.PostPendingReports(when.toString(QStringLiteral("dd-MM-yyyy")), QString(), std::move(post));
}

void WebResultUpload::PostResultGroups(const QList<TResultGroup> &groups, TUploadCallback done)
{
    // This runs for every upload on the same channel; without UniqueConnection each signal would
    // call its handler once more for every earlier upload.
    connect(raceResultJSON, &TvlmWebRequest::StartElement, this, &WebResultUpload::raceResultJSONStartElement,
            Qt::UniqueConnection);
    connect(raceResultJSON, &TvlmWebRequest::Characters, this, &WebResultUpload::raceResultJSONCharacters,
            Qt::UniqueConnection);
    connect(raceResultJSON, &TvlmWebRequest::EndElement, this, &WebResultUpload::raceResultJSONEndElement,
            Qt::UniqueConnection);
    // Held by shared pointer because the state must outlive this call: the callbacks of each
    // request keep it alive until the last batch is finished.
    auto upload = std::make_shared<TResultUpload>();
    upload->groups = groups;
    upload->done = std::move(done);
    postResultBatch(upload);
}

void WebResultUpload::finishResultUpload(const std::shared_ptr<TResultUpload> &upload)
{
    // The channel is reset before done is scheduled, so the next queued upload, which starts only
    // after done, finds it free.
    m_host.ResetRequest(raceResultJSON);
    TUploadCallback done = std::move(upload->done);
    const bool ok = upload->ok;
    const QList<s_event_data> replies = upload->replies;
    QTimer::singleShot(0, this, [done = std::move(done), ok, replies] {
        if (done)
            done(ok, replies);
    });
}

// Sends the next batch and returns; the request's callback calls this method again, so batches go
// out one after another until no group is left and finishResultUpload ends the chain.
void WebResultUpload::postResultBatch(std::shared_ptr<TResultUpload> upload)
{
    // Moves past groups that are used up or empty. It is a loop because several such groups can
    // follow each other.
    while (upload->group < upload->groups.size() && upload->consumed >= upload->groups.at(upload->group).rows.size()) {
        ++upload->group;
        upload->consumed = 0;
    }
    if (upload->group >= upload->groups.size()) {
        finishResultUpload(upload);
        return;
    }
    const QList<s_event_data> &rows = upload->groups.at(upload->group).rows;
    const qsizetype first = upload->consumed;
    const qsizetype count = qMin<qsizetype>(UploadBatchLimit, rows.size() - first);
    // One row without an event identifier (field 1) in this batch is enough to switch this and all
    // later batches to the short time-out.
    for (qsizetype i = first; i < first + count; ++i)
        if (rows.at(i)[1].isEmpty())
            upload->shortTimeout = true;
    raceResultJSON->PostData = ResultBatchBody(rows, first, count);
    raceResultJSON->Timeout = ResultBatchTimeout(rows.size(), upload->shortTimeout);
    // Counted as sent before the answer is known; the callbacks below therefore use the captured
    // first and count to find the batch's rows.
    upload->consumed += count;
    // Clears what an earlier reply may have left half read, so that its key or row cannot leak
    // into this one.
    ReplyRow.reset();
    ReplyKey.clear();
    // Points into the upload's state, which the captured shared pointer keeps alive. While it is
    // null the reply handlers ignore whatever arrives.
    ReplyTarget = &upload->replies;
    auto finish = [this, upload, first, count](bool ok, const QString &failure) {
        ReplyTarget = nullptr;
        ReplyRow.reset();
        if (ok)
            return true;
        // All three conditions are needed: the short time-out in force, a failure that reads as a
        // time-out, and a body that was sent.
        if (upload->shortTimeout && isTimeOut(failure) && raceResultJSON->BodySent()) {
            // A batch that creates events can outlast the short time-out
            // while the service goes on to take it: the batch counts as
            // taken, without a message, so that a later upload does not send
            // its rows twice. Its group ends here all the same. A batch that
            // never got to the service (the connection was not made) is a
            // failure like any other.
            const QList<s_event_data> &groupRows = upload->groups.at(upload->group).rows;
            // The posted rows stand in for the reply, so the caller sees them among the results
            // taken.
            for (qsizetype i = first; i < first + count; ++i)
                upload->replies << groupRows.at(i);
            // Marking the whole group as consumed makes the next call go on to the following
            // group, while ok stays as it was.
            upload->consumed = groupRows.size();
            qCInfo(lcWeb) << "result upload of" << count << "rows outlasted the short time-out; taken as accepted";
            return true;
        }
        // Not confirmed: a time-out or an error leaves the batch's rows
        // without a reply, so their results stay marked not uploaded.
        m_host.ErrorText() = failure;
        QString server = QString::fromUtf8(raceResultJSON->TransferredData);
        WebClientHost::CleanJsonValue(server);
        m_host.ServerMessage() = server;
        if (failure.startsWith(QLatin1String("10060")))
            qCWarning(lcWeb) << "result upload of" << count << "rows timed out; they stay not uploaded";
        else
            qCWarning(lcWeb) << "result upload of" << count << "rows failed:" << failure;
        m_host.ShowWebError();
        return false;
    };
    m_host.SendRequest(raceResultJSON, true, m_host.WebUrl(QStringLiteral("events/posteventresult/")), std::move(finish),
                [this, upload](bool ok) {
                    // Cleared here as well, before the next batch sets it again.
                    ReplyTarget = nullptr;
                    if (!ok) {
                        // The rest of this group waits for a later upload.
                        upload->ok = false;
                        // Steps over the rest of the failed group; consumed counts within a group,
                        // so it has to restart with the new one.
                        ++upload->group;
                        upload->consumed = 0;
                    }
                    postResultBatch(upload);
                });
}

void WebResultUpload::raceResultJSONStartElement(const QString &name)
{
    if (!ReplyTarget)
        return;
    // An element without a name opens a row; named ones, such as raceInfo or a plain member, only
    // set the key for the text that follows.
    if (name.isEmpty()) {
        ReplyRow = s_event_data();
        return;
    }
    ReplyKey = name;
}

void WebResultUpload::raceResultJSONCharacters(const QString &text)
{
    if (!ReplyTarget || !ReplyRow)
        return;
    QString value = text;
    WebClientHost::CleanJsonValue(value);
    // Matched by exact case, as keys differ by it alone: eventGuid fills field 1, EventGuid field
    // 22. Nesting plays no part, so members of raceInfo and handicapSetup land in the same row.
    // Keys not in the table are dropped.
    for (const auto &[key, field] : ReplyKeys) {
        if (ReplyKey == QLatin1String(key)) {
            (*ReplyRow)[field] = value;
            break;
        }
    }
}

void WebResultUpload::raceResultJSONEndElement(const QString &name)
{
    // Only the end of an unnamed element completes a row; the end of a nested named object leaves
    // it open for further members.
    if (!ReplyTarget || !name.isEmpty() || !ReplyRow)
        return;
    ReplyTarget->append(*ReplyRow);
    ReplyRow.reset();
}

// ---- live race data ----

const QStringList WebResultUpload::AdventureDataKeys = {
    QStringLiteral("Eventname"),   QStringLiteral("EventDate"),     QStringLiteral("ID"),
    QStringLiteral("Firstname"),   QStringLiteral("Surname"),       QStringLiteral("Age"),
    QStringLiteral("Gender"),      QStringLiteral("Club"),          QStringLiteral("Course"),
    QStringLiteral("Category"),    QStringLiteral("Place"),         QStringLiteral("CategoryPlace"),
    QStringLiteral("GenderPlace"), QStringLiteral("OutrightPlace"), QStringLiteral("Wave"),
    QStringLiteral("Lap"),         QStringLiteral("LapTime"),       QStringLiteral("WaveTime"),
    QStringLiteral("RaceTime"),    QStringLiteral("Source"),        QStringLiteral("SourceNo"),
    QStringLiteral("RFID")};

void WebResultUpload::PostAdventureRaceData(const QStringList &texts, TWebCallback done)
{
    TvlmJsonWriter json;
    json.BeginObject();
    // The text at each position belongs to the key at that position. value(i) gives an empty text
    // past the end, so a short list still posts all keys, and surplus texts are ignored.
    for (qsizetype i = 0; i < AdventureDataKeys.size(); ++i)
        json.Add(AdventureDataKeys.at(i), texts.value(i));
    json.EndObject();
    // A post still busy on this channel gives way to the newer record; records are not queued as
    // result uploads are.
    if (!RFIDResultsJSON->Idle())
        m_host.ResetRequest(RFIDResultsJSON);
    RFIDResultsJSON->PostData = json.Data();
    // Read before the request starts and put back when it ends, whether it worked or not.
    const QString saved = m_host.ErrorText();
    m_host.SendRequest(
        RFIDResultsJSON, true, m_host.WebUrl(QStringLiteral("adventure/postadventureracedata/")),
        [this, saved](bool ok, const QString &failure) {
            if (!ok)
                qCInfo(lcWeb) << "live race data not posted:" << failure;
            m_host.ErrorText() = saved;
            return ok;
        },
        std::move(done));
}
