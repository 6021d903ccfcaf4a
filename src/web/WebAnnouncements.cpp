// The web client's side of the announcements: the request for the messages
// published for an area and the reading of its reply.

#include "web/WebAnnouncements.h"

#include "web/vlmWebRequest.h"

WebAnnouncements::WebAnnouncements(WebClientHost &host, QObject *parent) : QObject(parent), m_host(host)
{
    // One channel serves all requests of this object, and its three signals build the list piece
    // by piece while a reply is parsed.
    announcementsJSON = m_host.MakeComponent(QStringLiteral("announcementsJSON"), 10);
    connect(announcementsJSON, &TvlmWebRequest::StartElement, this, &WebAnnouncements::announcementsJSONStartElement);
    connect(announcementsJSON, &TvlmWebRequest::Characters, this, &WebAnnouncements::announcementsJSONCharacters);
    connect(announcementsJSON, &TvlmWebRequest::EndElement, this, &WebAnnouncements::announcementsJSONEndElement);
}

void WebAnnouncements::GetAnnouncements(const QString &area, TWebCallback done)
{
    // A request still running is reset first, and the list and parse state are cleared after that,
    // so the new reply starts from nothing.
    if (!announcementsJSON->Idle())
        m_host.ResetRequest(announcementsJSON);
    DownloadedAnnouncements.clear();
    CurrentAnnouncement.reset();
    AnnouncementKey.clear();
    m_host.SendRequest(announcementsJSON, false, m_host.WebUrl(QStringLiteral("application/getapplicationmessages/"), {area}), {},
                [this, done = std::move(done)](bool ok) {
                    // Drops an announcement whose end did not arrive. Those completed before a
                    // failure stay in the list, so done has to look at ok.
                    CurrentAnnouncement.reset();
                    if (!ok)
                        qCInfo(lcWeb).noquote() << "announcements not downloaded:" << m_host.ErrorText();
                    if (done)
                        done(ok);
                });
}

void WebAnnouncements::announcementsJSONStartElement(const QString &name)
{
    // An empty name marks an object, any other name a key inside it. An announcement with ID 7
    // arrives as start of the object, start of fobject_id, the text, end of fobject_id, end of the
    // object.
    if (name.isEmpty()) {
        CurrentAnnouncement = s_announcement();
        AnnouncementKey.clear();
        return;
    }
    AnnouncementKey = name;
}

void WebAnnouncements::announcementsJSONCharacters(const QString &text)
{
    if (!CurrentAnnouncement)
        return;
    QString value = text;
    WebClientHost::CleanJsonValue(value);
    s_announcement &a = *CurrentAnnouncement;
    // Built anew on each call because the pointers lead into the current announcement. Text under
    // a key not listed here is ignored.
    const std::pair<const char *, QString *> fields[] = {
        {"fobject_id", &a.objectID}, {"Area", &a.Area}, {"Controller", &a.Controller}, {"Page", &a.Page},
        {"Content", &a.Content},     {"Link", &a.Link}, {"ShowBanner", &a.ShowBanner}};
    for (const auto &[key, field] : fields) {
        if (AnnouncementKey == QLatin1String(key)) {
            *field = value;
            return;
        }
    }
}

void WebAnnouncements::announcementsJSONEndElement(const QString &name)
{
    if (!name.isEmpty()) {
        // Without this, text arriving between two keys would overwrite the field just read.
        AnnouncementKey.clear();
        return;
    }
    // An announcement without an objectID is dropped, as repeats could not be told apart; of
    // several with the same one, the first stays.
    if (CurrentAnnouncement && !CurrentAnnouncement->objectID.isEmpty()) {
        bool known = false;
        for (const s_announcement &a : std::as_const(DownloadedAnnouncements))
            known = known || a.objectID == CurrentAnnouncement->objectID;
        // Keyed by objectID: a repeat in one reply is the same announcement.
        if (!known)
            DownloadedAnnouncements.append(*CurrentAnnouncement);
    }
    CurrentAnnouncement.reset();
}
