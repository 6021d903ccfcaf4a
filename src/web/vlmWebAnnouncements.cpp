// The web client's side of the announcements: the request for the messages
// published for an area and the reading of its reply.

#include "web/vlmWeb.h"
#include "web/vlmWebRequest.h"

// Requests the messages published for one area and collects them from the reply as it is read. An
// unnamed start element opens a record, a named one sets the key, the text fills the field of that
// key, and the unnamed end element moves the record to DownloadedAnnouncements. That list is
// emptied before each request, so it never mixes two areas.
void TvlmWebForm::GetAnnouncements(const QString &area, TWebCallback done)
{
    if (!announcementsJSON->Idle())
        ResetRequest(announcementsJSON);
    DownloadedAnnouncements.clear();
    CurrentAnnouncement.reset();
    AnnouncementKey.clear();
    SendRequest(announcementsJSON, false, WebUrl(QStringLiteral("application/getapplicationmessages/"), {area}), {},
                [this, done = std::move(done)](bool ok) {
                    // A reply that breaks off inside an object can leave a half-read record open;
                    // it is dropped here and does not reach the list.
                    CurrentAnnouncement.reset();
                    if (!ok)
                        qCInfo(lcWeb).noquote() << "announcements not downloaded:" << LastErrorText;
                    if (done)
                        done(ok);
                });
}

void TvlmWebForm::announcementsJSONStartElement(const QString &name)
{
    if (name.isEmpty()) {
        CurrentAnnouncement = s_announcement();
        AnnouncementKey.clear();
        return;
    }
    AnnouncementKey = name;
}

void TvlmWebForm::announcementsJSONCharacters(const QString &text)
{
    if (!CurrentAnnouncement)
        return;
    QString value = text;
    CleanJsonValue(value);
    s_announcement &a = *CurrentAnnouncement;
    const std::pair<const char *, QString *> fields[] = {
        {"fobject_id", &a.objectID}, {"Area", &a.Area}, {"Controller", &a.Controller}, {"Page", &a.Page},
        {"Content", &a.Content},     {"Link", &a.Link}, {"ShowBanner", &a.ShowBanner}};
    // A key that is not in this table matches nothing, and its value is ignored.
    for (const auto &[key, field] : fields) {
        if (AnnouncementKey == QLatin1String(key)) {
            *field = value;
            return;
        }
    }
}

void TvlmWebForm::announcementsJSONEndElement(const QString &name)
{
    if (!name.isEmpty()) {
        AnnouncementKey.clear();
        return;
    }
    // objectID is the identity of a message, so a record without one is discarded.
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
