#pragma once

#include "web/WebClientHost.h"
#include "web/vlmWebData.h"

#include <QList>
#include <QObject>

// Start-line lanes on the results service: the open lanes of a race posted
// and the members it put into them read back, and the centre's start-line
// sets for this position. Reaches the service only through the client's
// WebClientHost.
class WebTrackLanes : public QObject
{
    Q_OBJECT
  public:
    WebTrackLanes(WebClientHost &host, QObject *parent);

    // Posts the lanes whose status is not "255"; true when posted (also when
    // a failed post's reply body is a GUID).
    void PostTrackLanes(const s_race_start_put_data &lanes, TWebCallback done = {});
    // Reads the members the service put into the lanes of the race named by
    // the record's event id, into the record (which must outlive the
    // request); true when the reply carried at least one complete lane.
    void GetTrackLanes(s_race_start_get_data *record, TWebCallback done = {});
    // The centre's start-line sets for this position; on success the list
    // (which must outlive the request) is replaced by the reply's sets. True
    // without a request, the list untouched, when "Centre GUID" is empty.
    void GetTrackLanesForCentre(QList<s_start_line_data> *list, TWebCallback done = {});
    // Tells the service that the current set has been raced.
    void UpdateCurrentStartLine(TWebCallback done = {});
    // Posts the upcoming sets; true also when there are no lanes to post
    // (nothing is sent then).
    void PostTrackLanesList(const s_start_line &record, const QList<s_start_line_lane> &lanes, TWebCallback done = {});

  private:
    WebClientHost &m_host;
    // One channel per endpoint.
    TvlmWebRequest *racePutJSON = nullptr;
    TvlmWebRequest *raceGetJSON = nullptr;
    TvlmWebRequest *appStartLineJSON = nullptr;
    TvlmWebRequest *appStartLineCompleteJSON = nullptr;
    TvlmWebRequest *appStartLineUploadJSON = nullptr;
};
