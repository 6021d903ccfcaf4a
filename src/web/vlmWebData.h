#pragma once

// The plain records of the web client: the day's events and results as the
// results service sends them, start-line sets and lanes, user access, result
// rows, published versions and announcements. No behaviour lives here, so a
// unit that only passes these records along needs no more than this header.

#include <QString>

#include <array>
#include <functional>
#include <memory>

// One event of a day's event list as the results service sends it.
struct s_event_guids
{
    QString eventGuid;
    QString eventType;
    QString heatType;
    QString age;
    QString gender;
    QString uom;
    QString UseRounding;
    QString EventViewOrder;
    QString hasRaceSetup;
    QString setupLaneCount;
    QString memberCount;
    QString eventTime;
    QString eventInfo;
    QString locationGuid;
    QString locationName;
};

// One start-line set of the centre as the service keeps it: "CURRENT" or
// "NEXT" in EventType, then its 200 lanes.
struct s_start_line_data
{
    QString ObjectId, CentreGuid, Location, EventType, EventTypeGuid, HeatType, Comment, TrackLanes, LaneData;
    struct s_lane
    {
        QString LaneNumber, MemberGuid, MembershipNumber, RFID;
    };
    std::array<s_lane, 200> Lanes;
};

// This computer's upcoming sets as it posts them: the first nine texts of a
// start-line set (CentreGuid to Comment are sent), and one lane of them.
struct s_start_line
{
    QString ObjectId, CentreGuid, Location, EventType, EventTypeGuid, HeatType, Comment, TrackLanes, LaneData;
};
struct s_start_line_lane
{
    QString LaneNumber, MemberGuid, RFID;
};

// One result already stored on the service, as the day's results list and
// results.dat keep it. The first two fields come from the event the results
// were downloaded for, not from the reply.
struct s_event_result_guids
{
    QString eventType;
    QString eventGUID;
    QString eventResult;
    QString eventResultGUID;
    QString firstName;
    QString memberGUID;
    QString membershipNumber;
    QString surname;
    QString heattype;
    QString ispb;
    QString seasonBest;
    QString raceInfo;
    QString raceNumber;
    QString racePlace;
    QString laneNumber;
    QString timingType;
    QString raceTime;
    QString heatNumber;
    QString comments;
    QString location;
    QString handicapSetup;
    QString ObjectId;
    QString EventGuid;
    QString MemberGuid;
    QString WaveId;
    QString TimeHC;
    QString DistHC;
    QString HCResult;
};

// An age group and gender whose results one upload has already fetched.
struct s_uploaded_age_gender
{
    QString age;
    QString gender;
};

// The flags one batch of result lookups (one upload, one race) shares. The
// caller keeps it for the length of the batch.
struct TLookupBatch
{
    // Set by the first miss that tried a download; later misses of the batch
    // then answer from the lists as they are.
    bool Fetched = false;
    // Set when the event list could not be downloaded during that try.
    bool Offline = false;
};
using TLookupBatchPtr = std::shared_ptr<TLookupBatch>;

// What a result lookup hands back: the identifiers (written when IdsSet) and
// a copy of the result record (written when RecordSet).
struct TResultGuids
{
    bool IdsSet = false;
    QString EventGuid;
    QString ResultGuid;
    bool RecordSet = false;
    s_event_result_guids Record;
};
using TLookupCallback = std::function<void(bool result, const TResultGuids &found)>;

// What the service says a user name and password give access to.
struct s_user_data
{
    QString username;
    QString centreGuid;
    QString centreName;
    QString CentreId;
    QString Season;
    QString clubAccessGuid;
    QString userEventAccess;
    QString AllowCalendarAPI;
    QString AccessLevel;
};

// One result row as the results service takes it (and sends it back): the
// member number (0), event and result identifiers (1, 2), heat type (3),
// position (4), result in seconds (5), PB and record flags (7, 8), status
// (9), event type (10), date and event-type identifier of an event to be
// made (11, 12), race number, place, lane, timing type, time, heat number,
// comments and location (13 to 20), and the handicap set-up (21 to 27, the
// member GUID in 23).
struct s_event_data : std::array<QString, 28>
{
};

// The latest published version of one product: the program itself or the
// firmware of one kind of unit. Filled from the service's reply by key.
struct s_application_update_data
{
    QString fobject_id;
    QString Name;
    QString Version;
    QString Description;
    QString ChangeLog;
    QString ForumLink;
    QString Url;
    QString LatestVersion;
    QString CreatedDate;
    QString UpdateDate;
    QString FileSize;
    // Set when the reply carried a non-empty Version.
    quint8 available = 0;
};

// The open lanes of one race as a start line posts them: centre GUID, race
// id, event type and position, then 20 lanes of label and status ("0"
// closed, "1" open, "255" not sent).
struct s_race_start_put_data
{
    QString centreGuid;
    QString eventId;
    QString eventType;
    QString compId;
    struct Lane
    {
        QString lane;
        QString status;
    };
    std::array<Lane, 20> lanes{};
};

// The lanes the service read back for one race: its id and event type, then
// up to 20 lanes of lane number and membership number, in reply order.
struct s_race_start_get_data
{
    QString eventId;
    QString eventType;
    struct Lane
    {
        QString laneNumber;
        QString membershipNumber;
    };
    std::array<Lane, 20> lanes{};
};

// One message the results service publishes for desktop installations.
// Only objectID (identity), Page (heading) and Content (text) are shown; the
// others are kept and stored.
struct s_announcement
{
    QString objectID;
    QString Area;
    QString Controller;
    QString Page;
    QString Content;
    QString Link;
    QString ShowBanner;
};
