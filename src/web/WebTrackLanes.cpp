// Start-line lanes: the open lanes of a race posted to the results service
// and the members it put into them read back.

#include "web/WebTrackLanes.h"

#include "core/Registry.h"
#include "web/vlmWebJson.h"
#include "web/vlmWebRequest.h"

#include <memory>

namespace {

// A lane label or status goes into the body without quotes, as the service
// reads it; only a plain number may, anything else is sent as a text.
bool IsPlainNumber(const QString &text)
{
    // Nine digits at most, so the largest number sent raw is 999999999, which fits a 32-bit int. A
    // longer run of digits goes as a quoted text, and so does an empty value.
    if (text.isEmpty() || text.size() > 9)
        return false;
    // Compared with the ASCII digits, so a sign, a blank, a point or a digit of another script
    // makes the value a text: "-1" is sent quoted, "12" is not.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Writes one member of the current JSON object. The raw branch puts the characters into the body
// as they are, so it depends on IsPlainNumber letting through nothing but ASCII digits; for those
// toLatin1 loses nothing.
void AddNumberOrText(TvlmJsonWriter &json, const QString &key, const QString &value)
{
    if (IsPlainNumber(value))
        json.AddRaw(key, value.toLatin1());
    else
        json.Add(key, value);
}

} // namespace

// Each endpoint has its own channel, so a new call resets only the one it is about to use. No
// reply signals are connected here: the two reading methods connect theirs for the length of one
// request.
WebTrackLanes::WebTrackLanes(WebClientHost &host, QObject *parent) : QObject(parent), m_host(host)
{
    racePutJSON = m_host.MakeComponent(QStringLiteral("racePutJSON"), 10);
    raceGetJSON = m_host.MakeComponent(QStringLiteral("raceGetJSON"), 10);
    appStartLineJSON = m_host.MakeComponent(QStringLiteral("appStartLineJSON"), 10);
    appStartLineCompleteJSON = m_host.MakeComponent(QStringLiteral("appStartLineCompleteJSON"), 10);
    appStartLineUploadJSON = m_host.MakeComponent(QStringLiteral("appStartLineUploadJSON"), 10);
}

// The record is read in full while the body is built, before the request is sent; the later steps
// do not use it. The lanes sit two levels down, in the array openLanesData of the object
// openLanes.
void WebTrackLanes::PostTrackLanes(const s_race_start_put_data &lanes, TWebCallback done)
{
    TvlmJsonWriter json;
    json.BeginObject();
    json.Add(QStringLiteral("centreguid"), lanes.centreGuid);
    json.Add(QStringLiteral("eventid"), lanes.eventId);
    json.Add(QStringLiteral("eventtype"), lanes.eventType);
    json.Add(QStringLiteral("compid"), lanes.compId);
    json.BeginObject(QStringLiteral("openLanes"));
    json.BeginArray(QStringLiteral("openLanesData"));
    for (const s_race_start_put_data::Lane &lane : lanes.lanes) {
        // A lane skipped here is missing from the body altogether. If every lane has this status,
        // an empty array is still posted.
        if (lane.status == QLatin1String("255"))
            continue;
        json.BeginObject();
        AddNumberOrText(json, QStringLiteral("lane"), lane.lane);
        AddNumberOrText(json, QStringLiteral("lanestatus"), lane.status);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    json.EndObject();
    // An earlier post still running on this channel is given up before PostData is replaced,
    // because the body and the reply are kept in the one request object.
    if (!racePutJSON->Idle())
        m_host.ResetRequest(racePutJSON);
    racePutJSON->PostData = json.Data();
    m_host.SendRequest(
        racePutJSON, true, m_host.WebUrl(QStringLiteral("trackrace/posttracklanes/")),
        [this](bool ok, const QString &failure) {
            if (ok)
                return true;
            // The service answers some posts with the set's GUID and an error status.
            QString body = QString::fromUtf8(racePutJSON->TransferredData).trimmed();
            WebClientHost::CleanJsonValue(body);
            // Kept so that a post accepted by its reply body leaves the client's failure text as
            // it was, whatever the GUID check writes there.
            const QString saved = m_host.ErrorText();
            if (m_host.CheckCentreGuid(body)) {
                m_host.ErrorText() = saved;
                return true;
            }
            // Replaces anything the GUID check may have left, so the text shown is the request's
            // own failure.
            m_host.ErrorText() = failure;
            qCInfo(lcWeb) << "track lanes not posted:" << failure;
            return false;
        },
        std::move(done));
}

// Fills the record while the reply is parsed: StartElement chooses a field, Characters writes it
// and EndElement closes it. After a failure the record may therefore hold part of a reply, unlike
// the list of GetTrackLanesForCentre, which changes only on success.
void WebTrackLanes::GetTrackLanes(s_race_start_get_data *record, TWebCallback done)
{
    if (!record) {
        m_host.FinishLater(std::move(done), false);
        return;
    }
    if (!raceGetJSON->Idle())
        m_host.ResetRequest(raceGetJSON);
    // Reading state of this reply: the key met last and the lanes filled.
    struct State
    {
        // 0 means that the next text is ignored; 1 to 4 stand for event id, event type, lane
        // number and membership number.
        int key = 0;
        // Both the number of lanes completed so far and the index of the lane to fill next.
        int count = 0;
        // The connections of this one request, cut when it ends so that a later reply on the same
        // channel is not written into this record.
        QList<QMetaObject::Connection> links;
    };
    auto state = std::make_shared<State>();
    state->links << connect(raceGetJSON, &TvlmWebRequest::StartElement, this, [state](const QString &name) {
        if (name == QLatin1String("eventid"))
            state->key = 1;
        else if (name == QLatin1String("eventtype"))
            state->key = 2;
        else if (name == QLatin1String("laneNumber"))
            state->key = 3;
        else if (name == QLatin1String("membershipNumber"))
            state->key = 4;
        else
            state->key = 0;
    });
    state->links << connect(raceGetJSON, &TvlmWebRequest::Characters, this, [state, record](const QString &text) {
        QString value = text;
        WebClientHost::CleanJsonValue(value);
        switch (state->key) {
        case 1:
            record->eventId = value;
            break;
        case 2:
            record->eventType = value;
            break;
        case 3:
            // Lanes beyond the record's 20 are dropped, never written past it.
            if (state->count < int(record->lanes.size()))
                record->lanes[size_t(state->count)].laneNumber = value;
            break;
        case 4:
            if (state->count < int(record->lanes.size()))
                record->lanes[size_t(state->count)].membershipNumber = value;
            // The membership number closes a lane, so the lane number has to come before it in the
            // reply. Two such pairs fill lanes[0] and lanes[1] and leave the count at 2. The count
            // also rises past the record's size, where nothing is stored.
            ++state->count;
            break;
        default:
            break;
        }
    });
    // With the key cleared, a text that comes before the next known element starts goes nowhere.
    state->links << connect(raceGetJSON, &TvlmWebRequest::EndElement, this,
                            [state](const QString &) { state->key = 0; });
    const QString centre = TRegForm ? TRegForm->CentreGUID : QString();
    const QString position = TRegForm ? TRegForm->Position : QString();
    // The event id goes into the address here, before the reply can replace it in the record.
    m_host.SendRequest(
        raceGetJSON, false,
        m_host.WebUrl(QStringLiteral("trackrace/gettracklanes/"), {record->eventId, centre, position}, true),
        [this, state](bool ok, const QString &failure) {
            for (const QMetaObject::Connection &c : std::as_const(state->links))
                disconnect(c);
            if (!ok) {
                m_host.ErrorText() = failure;
                return false;
            }
            // A good reply without any membership number gives false, and this step sets no
            // failure text for it.
            return state->count > 0;
        },
        [state, done = std::move(done), this](bool result) {
            // An abandoned request never reached the finish step.
            for (const QMetaObject::Connection &c : std::as_const(state->links))
                disconnect(c);
            if (done)
                done(result);
        });
}

// Reads the reply into sets of its own and hands them to the list only in the finish step, so a
// failed or abandoned request leaves the caller's list as it was.
void WebTrackLanes::GetTrackLanesForCentre(QList<s_start_line_data> *list, TWebCallback done)
{
    const QString centre = TRegForm ? TRegForm->CentreGUID : QString();
    // The two early ends differ: a null list reports false, an empty centre GUID reports true.
    if (!list || centre.isEmpty()) {
        m_host.FinishLater(std::move(done), list != nullptr);
        return;
    }
    if (!appStartLineJSON->Idle())
        m_host.ResetRequest(appStartLineJSON);
    // Reading state: the sets read so far, the set being filled, the element
    // met last, how deep it lies and the lane being filled. Every set is an
    // object of the top-level array (depth 1), its texts members of it
    // (depth 2), its lanes objects of its LaneData array (depth 3).
    struct State
    {
        QList<s_start_line_data> sets;
        // Holds a set only between the start and the end of its object. It is null outside, which
        // makes the text slot ignore anything met there.
        std::unique_ptr<s_start_line_data> set;
        QString name;
        // Counted up at each start and down at each end: a set is entered at 1, its Location is
        // read at 2, a lane object lies at 3 and its RFID is read at 4.
        int depth = 0;
        int lane = 0;
        qint64 lanesDropped = 0;
        QList<QMetaObject::Connection> links;
    };
    auto state = std::make_shared<State>();
    state->links << connect(appStartLineJSON, &TvlmWebRequest::StartElement, this, [state](const QString &name) {
        state->name = name;
        if (++state->depth == 1) {
            state->set = std::make_unique<s_start_line_data>();
            // The index starts again with each set, so its first lane lands in Lanes[0].
            state->lane = 0;
        }
    });
    state->links << connect(appStartLineJSON, &TvlmWebRequest::Characters, this, [state](const QString &text) {
        if (!state->set)
            return;
        QString value = text;
        WebClientHost::CleanJsonValue(value);
        s_start_line_data &set = *state->set;
        const QString &name = state->name;
        QString *field = nullptr;
        if (state->depth == 2) {
            // Built anew for each text because the pointers aim into the set being filled now. A
            // key that is not in the table leaves field null, and the text is skipped.
            const std::array<std::pair<const char *, QString *>, 9> keys{{{"ObjectId", &set.ObjectId},
                                                                          {"CentreGuid", &set.CentreGuid},
                                                                          {"Location", &set.Location},
                                                                          {"EventType", &set.EventType},
                                                                          {"EventTypeGuid", &set.EventTypeGuid},
                                                                          {"HeatType", &set.HeatType},
                                                                          {"Comment", &set.Comment},
                                                                          {"TrackLanes", &set.TrackLanes},
                                                                          {"LaneData", &set.LaneData}}};
            for (const auto &[key, target] : keys)
                if (name == QLatin1String(key))
                    field = target;
        } else if (state->depth == 4) {
            // Lanes beyond the set's 200 are dropped, never written past it.
            if (state->lane >= int(set.Lanes.size())) {
                ++state->lanesDropped;
                return;
            }
            s_start_line_data::s_lane &lane = set.Lanes[size_t(state->lane)];
            const std::array<std::pair<const char *, QString *>, 4> keys{{{"LaneNumber", &lane.LaneNumber},
                                                                          {"MemberGuid", &lane.MemberGuid},
                                                                          {"MembershipNumber", &lane.MembershipNumber},
                                                                          {"RFID", &lane.RFID}}};
            for (const auto &[key, target] : keys)
                if (name == QLatin1String(key))
                    field = target;
        }
        if (field)
            *field = value;
    });
    state->links << connect(appStartLineJSON, &TvlmWebRequest::EndElement, this, [state](const QString &) {
        // The depth after closing: 2 means that a lane object has ended, so the next one gets the
        // next index; 0 means that the set is complete. The ends of single texts give 1 or 3 and
        // change neither.
        const int depth = --state->depth;
        if (depth == 2)
            ++state->lane;
        else if (depth == 0 && state->set) {
            // Copied into the list before the reset, which frees the set and makes the text slot
            // idle until the next object starts.
            state->sets << *state->set;
            state->set.reset();
        }
    });
    const QString position = TRegForm ? TRegForm->Position : QString();
    m_host.SendRequest(
        appStartLineJSON, false, m_host.WebUrl(QStringLiteral("trackrace/gettracklanesforcentre/"), {centre, position}, true),
        [this, state, list](bool ok, const QString &failure) {
            // The completion step below cuts the same connections again. That does no harm:
            // disconnecting one that is already cut only returns false.
            for (const QMetaObject::Connection &c : std::as_const(state->links))
                disconnect(c);
            if (!ok) {
                m_host.ErrorText() = failure;
                return false;
            }
            if (state->lanesDropped > 0)
                qCWarning(lcWeb) << "start-line sets: lanes beyond" << s_start_line_data().Lanes.size()
                                 << "dropped:" << state->lanesDropped;
            *list = state->sets;
            // A reply without sets is a success too and leaves the list empty.
            return true;
        },
        [state, done = std::move(done), this](bool result) {
            for (const QMetaObject::Connection &c : std::as_const(state->links))
                disconnect(c);
            if (done)
                done(result);
        });
}

// No finish step is given, so nothing here looks at the reply; the centre and position in the
// address say whose current set is meant.
void WebTrackLanes::UpdateCurrentStartLine(TWebCallback done)
{
    if (!appStartLineCompleteJSON->Idle())
        m_host.ResetRequest(appStartLineCompleteJSON);
    const QString centre = TRegForm ? TRegForm->CentreGUID : QString();
    const QString position = TRegForm ? TRegForm->Position : QString();
    m_host.SendRequest(appStartLineCompleteJSON, false,
                m_host.WebUrl(QStringLiteral("trackrace/updatecurrent/"), {centre, position}, true), {}, std::move(done));
}

// Posts one object with the set's fields and its lanes in LaneData. Lane numbers go as texts here,
// where PostTrackLanes sends plain numbers without quotes, and the centre GUID is the record's,
// not the one in TRegForm.
void WebTrackLanes::PostTrackLanesList(const s_start_line &record, const QList<s_start_line_lane> &lanes,
                                     TWebCallback done)
{
    // Comes first, so an empty list does not give up an upload that is still running.
    if (lanes.isEmpty()) {
        m_host.FinishLater(std::move(done), true);
        return;
    }
    TvlmJsonWriter json;
    json.BeginObject();
    json.Add(QStringLiteral("CentreGuid"), record.CentreGuid);
    json.Add(QStringLiteral("Location"), record.Location);
    json.Add(QStringLiteral("EventType"), record.EventType);
    json.Add(QStringLiteral("EventTypeGuid"), record.EventTypeGuid);
    json.Add(QStringLiteral("HeatType"), record.HeatType);
    json.Add(QStringLiteral("Comment"), record.Comment);
    json.BeginArray(QStringLiteral("LaneData"));
    for (const s_start_line_lane &lane : lanes) {
        json.BeginObject();
        json.Add(QStringLiteral("LaneNumber"), lane.LaneNumber);
        json.Add(QStringLiteral("MemberGuid"), lane.MemberGuid);
        json.Add(QStringLiteral("RFID"), lane.RFID);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    if (!appStartLineUploadJSON->Idle())
        m_host.ResetRequest(appStartLineUploadJSON);
    appStartLineUploadJSON->PostData = json.Data();
    m_host.SendRequest(appStartLineUploadJSON, true, m_host.WebUrl(QStringLiteral("trackrace/posttracklaneslist/")), {},
                std::move(done));
}
