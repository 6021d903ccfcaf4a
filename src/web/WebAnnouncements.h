#pragma once

#include "web/WebClientHost.h"
#include "web/vlmWebData.h"

#include <QList>
#include <QObject>

#include <optional>

// The web client's side of the announcements: the request for the messages
// published for an area and the reading of its reply. Reaches the service
// only through the client's WebClientHost.
class WebAnnouncements : public QObject
{
    Q_OBJECT
  public:
    WebAnnouncements(WebClientHost &host, QObject *parent);

    // Fills DownloadedAnnouncements (reply order, objectID not empty) from
    // "application/getapplicationmessages/" + area.
    void GetAnnouncements(const QString &area, TWebCallback done = {});
    QList<s_announcement> DownloadedAnnouncements;

    // The announcements' channel.
    TvlmWebRequest *announcementsJSON = nullptr;

  private:
    WebClientHost &m_host;
    std::optional<s_announcement> CurrentAnnouncement;
    QString AnnouncementKey;
    void announcementsJSONStartElement(const QString &name);
    void announcementsJSONCharacters(const QString &text);
    void announcementsJSONEndElement(const QString &name);
};
