#pragma once

#include "web/WebClientHost.h"
#include "web/vlmWebData.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QLabel;
class QProgressBar;

// The day's events and results of the web client: today's lists and those of
// a chosen day, which other screens read, their downloads from the results
// service, the catalogue marking that follows an event list, and the lists'
// day caches (WebResultsCache). Reaches the service only through the client's
// WebClientHost.
class WebEvents : public QObject
{
    Q_OBJECT
  public:
    WebEvents(WebClientHost &host, QObject *parent);

    // Events of a centre's day into EventListTarget (set by the caller);
    // the day's events.dat is written after a successful request.
    void GetEventsForCentre(const QString &centreGuid, const QString &dateText, TWebCallback done = {});
    // Today's list, the catalogue marking and, when asked and today has no
    // events, the next six days until one has.
    void LoadEventList(const QString &centreGuid, TWebCallback done = {});
    void DownloadEventList(const QString &centreGuid, bool searchFollowingDays, TWebCallback done = {});
    // Fills DayEventList for that day; without force a day already loaded
    // needs no request.
    void DownloadEventsForDay(const QString &centreGuid, const QString &dateText, bool force, TWebCallback done = {});
    void EnsureEventsForDay(const QString &centreGuid, const QString &dateText, TWebCallback done = {});
    void MarkCatalogueFromEventList();
    void MarkCatalogueFromDayEventList(const QString &dateText, TWebCallback done = {});
    // Results of one event, added to ResultListTarget (an earlier result
    // with the same result GUID is replaced); today's results.dat and the
    // chosen day's are written after a successful request.
    void GetEventResultsByEvent(const QString &eventGuid, TWebCallback done = {});
    // Results of every event of EventListTarget into ResultListTarget, which
    // is emptied when the first reply begins.
    void DownloadEventResultsForList(TWebCallback done = {});
    void DownloadTodaysEventResults(TWebCallback done = {});
    void ClearEventList();
    void ClearEventResultList();

    // The lists' day caches. A missing file leaves the list empty.
    void SaveTodayEventCache();
    void SaveDayEventCache(const QString &dateText);
    void LoadEventCache();
    void LoadDayEventCache(const QString &dateText);
    void SaveEventResultCache();
    void SaveDayEventResultCache(const QString &dateText);
    void LoadEventResultCache();
    void LoadDayEventResultCache(const QString &dateText);

    QList<s_event_guids> TodayEventList;
    QList<s_event_result_guids> TodayResultList;
    QList<s_event_guids> DayEventList;
    QList<s_event_result_guids> DayResultList;
    QString DayListDate;
    // The lists the next download fills, and the event whose results it
    // reads; the caller sets them before the request.
    QList<s_event_guids> *EventListTarget = nullptr;
    QList<s_event_result_guids> *ResultListTarget = nullptr;
    QString CurrentEventType;
    QString CurrentEventGuid;
    QString CurrentHeatType;
    // Where a caller shows the downloads' progress, when it does.
    QLabel *ExternalProgressLabel = nullptr;
    QProgressBar *ExternalProgressBar = nullptr;

  private:
    WebClientHost &m_host;
    // One channel per endpoint.
    TvlmWebRequest *eventGUIDJSON = nullptr;
    TvlmWebRequest *eventResultGUIDJSON = nullptr;

    void SearchFollowingDay(const QString &centreGuid, int day, TWebCallback done);
    void MarkCatalogueFrom(const QList<s_event_guids> &list);
    void ReadResultsOfNextEvent(QList<s_event_guids> events, int index, TWebCallback done);

    // Reading state of the event-list and event-results replies: the list
    // and the event each request was sent for, fixed when it was sent.
    QList<s_event_guids> *EventReplyList = nullptr;
    bool EventFirstElement = false;
    bool EventReplyHadElement = false;
    std::optional<s_event_guids> EventRecord;
    QString EventKey;
    QList<s_event_result_guids> *ResultReplyList = nullptr;
    bool ResultFirstElement = false;
    QString ResultEventType;
    QString ResultEventGuid;
    QString ResultHeatType;
    std::optional<s_event_result_guids> ResultRecord;
    QString ResultKey;
    void eventGUIDJSONStartElement(const QString &name);
    void eventGUIDJSONCharacters(const QString &text);
    void eventGUIDJSONEndElement(const QString &name);
    void eventResultGUIDJSONStartElement(const QString &name);
    void eventResultGUIDJSONCharacters(const QString &text);
    void eventResultGUIDJSONEndElement(const QString &name);
};
