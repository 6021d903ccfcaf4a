#pragma once

#include "web/WebClientHost.h"
#include "web/vlmWebData.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class WebReports;

// The result upload of the web client: rows posted to the results service in
// batches, the rows it sends back for the results it took, and a running
// race's time records posted one by one as live race data. Reaches the
// service only through the client's WebClientHost, and the day's pending
// reports through the client's reports.
class WebResultUpload : public QObject
{
    Q_OBJECT
  public:
    WebResultUpload(WebClientHost &host, WebReports &reports, QObject *parent);

    // ok: no batch failed; replies: the rows the service sent back, which
    // are the results it took.
    using TUploadCallback = std::function<void(bool ok, const QList<s_event_data> &replies)>;
    // The day's pending reports (the day of the first row's race time),
    // then the rows grouped by their members' age group and gender and
    // posted to "events/posteventresult/" in batches of at most 100. A failed
    // or timed-out batch shows the web error once and ends its group; the
    // other groups are still posted and no batch is repeated. An upload
    // started while another runs waits for it, so none abandons another.
    void UploadResults(const QList<s_event_data> &rows, TUploadCallback done);
    // Rows of one age group and gender (the key: age group then gender).
    struct TResultGroup
    {
        QString key;
        QList<s_event_data> rows;
    };
    // Groups of rows that carry a result identifier first, then the others,
    // each in the order of the rows; keys compare without regard to case.
    // Rows whose member is in the member store neither by GUID (field 23)
    // nor by number, or whose member number or result is not a number, are
    // left out and logged: they get no reply and stay not uploaded.
    static QList<TResultGroup> GroupResultRows(const QList<s_event_data> &rows);
    // The pending reports and the grouping, then PostResultGroups.
    void GroupAndUploadResults(const QList<s_event_data> &rows, TUploadCallback done);
    void PostResultGroups(const QList<TResultGroup> &groups, TUploadCallback done);
    // The body of one batch. Member number, result and the places are
    // numbers when their text is a valid number, texts otherwise.
    QByteArray ResultBatchBody(const QList<s_event_data> &rows, qsizetype first, qsizetype count) const;
    // The time-out of a batch: 5 s once a row without an event identifier
    // has been posted in this upload (the service then makes the event),
    // else 10 s and one more for every 10 rows of the whole group.
    static int ResultBatchTimeout(qsizetype groupRows, bool shortTimeout);

    // Posts one time record's 22 texts (keys AdventureDataKeys) to
    // "adventure/postadventureracedata/"; true when the post went through.
    // Shows nothing and leaves the failure text alone; the reply is not read.
    void PostAdventureRaceData(const QStringList &texts, TWebCallback done);
    static const QStringList AdventureDataKeys;

    // The result upload's channel.
    TvlmWebRequest *raceResultJSON = nullptr;

  private:
    WebClientHost &m_host;
    WebReports &m_reports;
    TvlmWebRequest *RFIDResultsJSON = nullptr;
    struct TResultUpload;
    void postResultBatch(std::shared_ptr<TResultUpload> upload);
    void finishResultUpload(const std::shared_ptr<TResultUpload> &upload);
    // Uploads waiting for the one under way.
    QList<std::function<void()>> ResultUploadQueue;
    bool ResultUploadRunning = false;
    void startNextResultUpload();
    // Reading state of a result upload's reply.
    QList<s_event_data> *ReplyTarget = nullptr;
    std::optional<s_event_data> ReplyRow;
    QString ReplyKey;
    void raceResultJSONStartElement(const QString &name);
    void raceResultJSONCharacters(const QString &text);
    void raceResultJSONEndElement(const QString &name);
};
