// The result upload of the web client: rows posted to the results service
// in batches, and the rows it sends back for the results it took.

#include "web/vlmWeb.h"

#include "core/Registry.h"
#include "web/vlmWebJson.h"
#include "web/vlmWebRequest.h"

#include <QRegularExpression>
#include <QTimer>

namespace {

// The largest number of rows in one request. An upload of 250 rows goes out as 100, 100 and 50,
// each batch posted once the one before it has succeeded.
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

// Follows the JSON grammar for numbers: "-0.5" and "1e3" pass, while "007", "+5", ".5" and an
// empty text fail and are then sent as text.
bool isJsonNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    return number.match(text).hasMatch();
}

// A number member when the text is a valid number, a text member otherwise,
// so that a lane holding a name never makes the body invalid.
void addNumberOrText(TvlmJsonWriter &json, const QString &key, const QString &text)
{
    // The digits go out as typed, so "12.50" keeps its last zero instead of passing through a
    // floating-point value.
    if (isJsonNumber(text))
        json.AddRaw(key, text.toLatin1());
    else
        json.Add(key, text);
}

// An empty place and "0" both become "99"; other texts pass through unchanged, including ones that
// are not numbers.
QString placeValue(const QString &place)
{
    return place.isEmpty() || place == QLatin1String("0") ? QStringLiteral("99") : place;
}

} // namespace

// ---- result upload ----

QByteArray TvlmWebForm::ResultBatchBody(const QList<s_event_data> &rows, qsizetype first, qsizetype count) const
{
    // Builds the body for rows first to first + count - 1. The caller must keep that range inside
    // the list, because rows.at does not accept an index beyond it.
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
        // Row fields are addressed by number, and the numbers must agree with ReplyKeys, which
        // puts the service's answer back into the same fields. Fields 6 and 10 are not sent; field
        // 10 is filled only from the reply's eventType.
        addNumberOrText(json, QStringLiteral("memberNumber"), r[0]);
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
        // An empty lane is sent as the number 0, a lane such as "4" as a number and a lane holding
        // a name as text.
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
        // The member's GUID from field 23 goes out a second time here, spelled with a capital M.
        // Case matters in the reply as well: eventGuid fills field 1 and EventGuid field 22.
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

// Posts the rows batch by batch and hands done the overall outcome with the reply rows collected
// so far. The form has one upload channel and one set of reply-parsing fields, so a new upload
// displaces one that is still running.
void TvlmWebForm::UploadResults(const QList<s_event_data> &rows, TUploadCallback done)
{
    // Every upload passes through these connects; UniqueConnection keeps a second upload from
    // handling each element event twice.
    connect(raceResultJSON, &TvlmWebRequest::StartElement, this, &TvlmWebForm::raceResultJSONStartElement,
            Qt::UniqueConnection);
    connect(raceResultJSON, &TvlmWebRequest::Characters, this, &TvlmWebForm::raceResultJSONCharacters,
            Qt::UniqueConnection);
    connect(raceResultJSON, &TvlmWebRequest::EndElement, this, &TvlmWebForm::raceResultJSONEndElement,
            Qt::UniqueConnection);
    // This has to come before postResultBatch sets ReplyTarget, because the finish step of an
    // abandoned upload clears that pointer.
    if (!raceResultJSON->Idle())
        ResetRequest(raceResultJSON);
    auto replies = std::make_shared<QList<s_event_data>>();
    if (rows.isEmpty()) {
        // With nothing to send, done still runs from the event loop, after this method has
        // returned, so callers see the same order as with a real upload.
        QTimer::singleShot(0, this, [done = std::move(done)] {
            if (done)
                done(true, {});
        });
        return;
    }
    // One row without an event GUID in field 1 puts every batch of the upload on the short
    // time-out.
    bool shortTimeout = false;
    for (const s_event_data &r : rows)
        if (r[1].isEmpty())
            shortTimeout = true;
    postResultBatch(rows, 0, shortTimeout, replies, std::move(done));
}

// Sends the batch that starts at first, which must be below rows.size(), and calls itself from the
// completion for the next one. The shared replies list travels along and grows across the batches.
void TvlmWebForm::postResultBatch(const QList<s_event_data> &rows, qsizetype first, bool shortTimeout,
                                  std::shared_ptr<QList<s_event_data>> replies, TUploadCallback done)
{
    const qsizetype count = qMin<qsizetype>(UploadBatchLimit, rows.size() - first);
    raceResultJSON->PostData = ResultBatchBody(rows, first, count);
    // The time-out follows the size of the whole upload, not of the batch: 250 rows give 25 + 10 =
    // 35 seconds for each of the three requests.
    raceResultJSON->Timeout = shortTimeout ? 5 : int(rows.size() / 10) + 10;
    ReplyRow.reset();
    ReplyKey.clear();
    // A plain pointer for the element handlers. The completion below holds the shared list that
    // keeps it valid, and finish clears it so that later events find no target.
    ReplyTarget = replies.get();
    auto finish = [this](bool ok, const QString &failure) {
        ReplyTarget = nullptr;
        ReplyRow.reset();
        if (ok)
            return true;
        // Not confirmed: a time-out or an error leaves the batch's rows
        // without a reply, so their results stay marked not uploaded.
        LastErrorText = failure;
        // The body is kept on the channel until its reset, so what the service said can still be
        // read here after a failure.
        QString server = QString::fromUtf8(raceResultJSON->TransferredData);
        CleanJsonValue(server);
        ServerMessageText = server;
        qCWarning(lcWeb) << "result upload failed:" << failure;
        ShowWebError();
        return false;
    };
    // The completion captures rows by value because the caller's list may be gone when the reply
    // arrives. It is mutable so that done can be moved on to the next batch.
    SendRequest(raceResultJSON, true, WebUrl(QStringLiteral("events/posteventresult/")), std::move(finish),
                [this, rows, first, count, shortTimeout, replies, done = std::move(done)](bool ok) mutable {
                    // A failed batch ends the chain: if the second of three fails, the third is
                    // not sent, and done gets false together with the replies already gathered
                    // from the first.
                    if (ok && first + count < rows.size()) {
                        postResultBatch(rows, first + count, shortTimeout, replies, std::move(done));
                        return;
                    }
                    if (done)
                        done(ok, *replies);
                });
}

// An element without a name opens a new row; a named one only sets the key for the text that
// follows. A nested named object therefore leaves the row open, and its members land in the same
// row.
void TvlmWebForm::raceResultJSONStartElement(const QString &name)
{
    if (!ReplyTarget)
        return;
    if (name.isEmpty()) {
        ReplyRow = s_event_data();
        return;
    }
    ReplyKey = name;
}

void TvlmWebForm::raceResultJSONCharacters(const QString &text)
{
    if (!ReplyTarget || !ReplyRow)
        return;
    QString value = text;
    CleanJsonValue(value);
    // Keys missing from the table match nothing, and their text is dropped.
    for (const auto &[key, field] : ReplyKeys) {
        if (ReplyKey == QLatin1String(key)) {
            (*ReplyRow)[field] = value;
            break;
        }
    }
}

// Only the end of an unnamed element completes a row. Ends of named members and nested objects are
// ignored, so the row is appended once, with all its fields.
void TvlmWebForm::raceResultJSONEndElement(const QString &name)
{
    if (!ReplyTarget || !name.isEmpty() || !ReplyRow)
        return;
    ReplyTarget->append(*ReplyRow);
    ReplyRow.reset();
}
