// The reference-data downloads of the web client: event types and rules,
// members, clubs and club users, user access, personal bests and records.

#include "core/Registry.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "web/vlmColumnListReader.h"
#include "web/vlmWeb.h"
#include "web/vlmWebJson.h"
#include "web/vlmWebRequest.h"

#include <QRegularExpression>

namespace {

bool isDistanceUnit(const QString &uom)
{
    // The comparison is exact and case-sensitive. A unit outside these four is treated as a time
    // by MergeEventType.
    return uom == QLatin1String("m.mm") || uom == QLatin1String("m.cm") || uom == QLatin1String("mm.mm") ||
           uom == QLatin1String("mm.cm");
}

// The list a new running event goes in: above 400 (metres) it is run in a
// pack, otherwise in lanes through the gates.
quint8 defaultTypeForName(const QString &name)
{
    // Only the first run of digits counts: "1500m" gives 1500 and list 4, "400m" is not above 400
    // and gives 2, and "4x100m" gives 4 and so also 2.
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    const QRegularExpressionMatch m = digits.match(name);
    if (!m.hasMatch())
        return 2;
    // A long run of digits counts as far above 400.
    const QString run = m.captured(0);
    bool ok = false;
    // Twelve digits always fit a qlonglong, so the conversion cannot overflow and ok needs no
    // check. Longer runs are not converted at all and take 1000, which leads to list 4.
    const qlonglong value = run.size() > 12 ? 1000 : run.toLongLong(&ok);
    return value > 400 ? 4 : 2;
}

} // namespace

// ---- column lists ---------------------------------------------------------

void TvlmWebForm::ColumnListStartElement(TColumnListReader &reader, const QString &name)
{
    // The reader says where the rows go: Count is the row counter and FirstList the first of its
    // neighbouring lists. The users of the lists take 0 to 3 as centres, 4 to 12 as members, 13 to
    // 19 as personal bests and 20 to 27 as records, so a change to one range must not run into the
    // next.
    ColumnListRows::Start(reader, *reader.Count, &ColumnLists[size_t(reader.FirstList)], name);
}

void TvlmWebForm::ColumnListCharacters(TColumnListReader &reader, const QString &text)
{
    ColumnListRows::Characters(reader, text);
}

void TvlmWebForm::ColumnListEndElement(TColumnListReader &reader, const QString &name)
{
    // The progress text is renewed only when End returns true; other closing elements leave it
    // alone.
    if (ColumnListRows::End(reader, *reader.Count, &ColumnLists[size_t(reader.FirstList)], name))
        SetStatusText(reader.ProgressText + QString::number(*reader.Count));
}

void TvlmWebForm::memberJSONStartElement(const QString &name)
{
    // MemberReader is all that sets these three handlers apart from the pb and cr handlers below.
    // A change to how rows are read belongs in the shared ColumnList methods.
    ColumnListStartElement(MemberReader, name);
}

void TvlmWebForm::memberJSONCharacters(const QString &text)
{
    ColumnListCharacters(MemberReader, text);
}

void TvlmWebForm::memberJSONEndElement(const QString &name)
{
    ColumnListEndElement(MemberReader, name);
}

void TvlmWebForm::pbJSONStartElement(const QString &name)
{
    ColumnListStartElement(PBReader, name);
}

void TvlmWebForm::pbJSONCharacters(const QString &text)
{
    ColumnListCharacters(PBReader, text);
}

void TvlmWebForm::pbJSONEndElement(const QString &name)
{
    ColumnListEndElement(PBReader, name);
}

void TvlmWebForm::crJSONStartElement(const QString &name)
{
    ColumnListStartElement(RecordReader, name);
}

void TvlmWebForm::crJSONCharacters(const QString &text)
{
    ColumnListCharacters(RecordReader, text);
}

void TvlmWebForm::crJSONEndElement(const QString &name)
{
    ColumnListEndElement(RecordReader, name);
}

// ---- members ------------------------------------------------------------

void TvlmWebForm::GetMemberList(const QString &centreGuid, TWebCallback done)
{
    // This comes before the GUID check, so even a call that is then refused ends a download in
    // progress. GetEventRules does it the other way round.
    if (!memberJSON->Idle())
        ResetRequest(memberJSON);
    if (!CheckCentreGuid(centreGuid)) {
        // The refusal is reported through done like any other failure, so a chain such as the one
        // in TimerLoadWebDataTimer still comes to its end.
        FinishLater(std::move(done), false);
        return;
    }
    MemberReader.FirstElement = true;
    auto finish = [this](bool ok, const QString &failure) {
        if (!ok)
            LastErrorText = failure;
        return ok;
    };
    // The member store merges the rows on a worker thread: the download is
    // done when the store has taken them.
    auto merge = [this, done = std::move(done)](bool ok) {
        // A failed download must not reach the store, as the lists may then hold only part of the
        // members. Without a member form there is nothing to merge, and the download's own result
        // is passed on.
        if (!ok || !vlmMemberDataForm) {
            if (done)
                done(ok);
            return;
        }
        const auto &c = ColumnLists;
        // The store takes the nine lists by position, so their order here has to match the order
        // of the columns. done is held by the callback until the merge has finished, which keeps
        // the next download of the chain waiting.
        vlmMemberDataForm->MergeMembersFromWeb({c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12]}, [done] {
            if (done)
                done(true);
        });
    };
    SendRequest(memberJSON, false, WebUrl(QStringLiteral("memberlist/getmemberlist/"), {centreGuid}), std::move(finish),
                std::move(merge));
}

// ---- clubs and club users -------------------------------------------------

void TvlmWebForm::GetClubList(const QString &centreGuid, TWebCallback done)
{
    if (!clubUserJSON->Idle())
        ResetRequest(clubUserJSON);
    // Both counts are cleared before the GUID is checked, so after a refused call they read 0 and
    // not the numbers of an earlier centre.
    ClubCount = 0;
    ClubUserCount = 0;
    if (!CheckCentreGuid(centreGuid)) {
        FinishLater(std::move(done), false);
        return;
    }
    // Clubs are the starting section: an object that comes before a "clubs" or "users" key is read
    // as a club.
    ClubSection = true;
    ClubKey.clear();
    CurrentClub.reset();
    CurrentClubUser.reset();
    auto finish = [this](bool ok, const QString &failure) {
        CurrentClub.reset();
        CurrentClubUser.reset();
        if (ok) {
            // The records were handed to the member form one by one while the reply was read; what
            // remains is to save them.
            if (vlmMemberDataForm) {
                vlmMemberDataForm->SaveClubList();
                vlmMemberDataForm->SaveClubUserList();
            }
            return true;
        }
        QString body = QString::fromUtf8(clubUserJSON->TransferredData).trimmed();
        CleanJsonValue(body);
        // A centre without clubs gets this sentence in place of a list, so the reading fails
        // although nothing went wrong. It counts as success, with both counts at 0 and nothing
        // saved.
        if (body == QLatin1String("This centre has no clubs"))
            return true;
        LastErrorText = failure;
        return false;
    };
    SendRequest(clubUserJSON, false, WebUrl(QStringLiteral("centrelist/getclublist/"), {centreGuid}), std::move(finish),
                std::move(done));
}

void TvlmWebForm::clubUserJSONStartElement(const QString &name)
{
    // The section holds until the other key appears. After "users", each unnamed object opens a
    // club user, up to a later "clubs".
    if (name == QLatin1String("clubs"))
        ClubSection = true;
    else if (name == QLatin1String("users"))
        ClubSection = false;
    if (!name.isEmpty()) {
        ClubKey = name;
        return;
    }
    // Each object gets a new record because the member form is handed the shared pointer itself.
    // Filling one record again and again could change entries that were added before.
    if (ClubSection)
        CurrentClub = std::make_shared<s_club_data>();
    else
        CurrentClubUser = std::make_shared<s_club_user_data>();
}

void TvlmWebForm::clubUserJSONCharacters(const QString &text)
{
    QString value = text;
    CleanJsonValue(value);
    const QString &k = ClubKey;
    if (ClubSection) {
        // Text that arrives while no club is open belongs to no record and is skipped; the same
        // holds for users below.
        if (!CurrentClub)
            return;
        s_club_data &c = *CurrentClub;
        if (k == QLatin1String("schoolGuid"))
            c.schoolGuid = value;
        else if (k == QLatin1String("name"))
            c.name = value;
        else if (k == QLatin1String("desc"))
            c.desc = value;
        else if (k == QLatin1String("password"))
            c.password = value;
        return;
    }
    if (!CurrentClubUser)
        return;
    s_club_user_data &u = *CurrentClubUser;
    // Only the exact text "true" grants a right. Anything else, such as "1", "True" or an empty
    // value, leaves it off.
    const bool flag = value == QLatin1String("true");
    if (k == QLatin1String("accessLevel"))
        u.accessLevel = value;
    else if (k == QLatin1String("canDownload"))
        u.canDownload = flag;
    else if (k == QLatin1String("canEditFamily"))
        u.canEditFamily = flag;
    else if (k == QLatin1String("canEditMember"))
        u.canEditMember = flag;
    else if (k == QLatin1String("club"))
        u.club = value;
    else if (k == QLatin1String("email"))
        u.email = value;
    else if (k == QLatin1String("firstName"))
        u.firstName = value;
    else if (k == QLatin1String("surname"))
        u.surname = value;
    else if (k == QLatin1String("fullAccess"))
        u.fullAccess = flag;
    else if (k == QLatin1String("userGuid"))
        u.userGuid = value;
    else if (k == QLatin1String("userId"))
        u.userId = value;
    else if (k == QLatin1String("password"))
        u.password = value;
    else if (k == QLatin1String("seasonCreateAPI"))
        u.seasonCreateAPI = value;
}

void TvlmWebForm::clubUserJSONEndElement(const QString &name)
{
    if (name.isEmpty()) {
        // The open record decides what is finished here, not ClubSection, and an unnamed end with
        // neither record open changes nothing.
        if (CurrentClubUser) {
            // A user without an email is not stored but is still counted, so ClubUserCount is the
            // number received and may exceed the number added. Clubs without a schoolGuid are
            // treated the same way.
            if (!CurrentClubUser->email.isEmpty() && vlmMemberDataForm)
                vlmMemberDataForm->AddClubUser(CurrentClubUser);
            ++ClubUserCount;
            CurrentClubUser.reset();
            SetStatusText(QStringLiteral("Received club user data ") + QString::number(ClubUserCount));
        } else if (CurrentClub) {
            if (!CurrentClub->schoolGuid.isEmpty() && vlmMemberDataForm)
                vlmMemberDataForm->AddClub(CurrentClub);
            CurrentClub.reset();
            ++ClubCount;
            SetStatusText(QStringLiteral("Received club data ") + QString::number(ClubCount));
        }
    }
    // Cleared at every closing element, so a value is never filed under a key that has already
    // ended.
    ClubKey.clear();
}

// ---- user access ----------------------------------------------------------

void TvlmWebForm::GetUserEventAccess(const QString &userName, const QString &password, TWebCallback done)
{
    if (!userJSON->Idle())
        ResetRequest(userJSON);
    TvlmJsonWriter body;
    body.BeginObject().Add(QStringLiteral("username"), userName).Add(QStringLiteral("password"), password).EndObject();
    userJSON->PostData = body.Data();
    // An empty record has to exist before the reply is read, because userJSONCharacters ignores
    // all text while CurrentUser is unset.
    CurrentUser = s_user_data();
    UserKey.clear();
    auto finish = [this](bool ok, const QString &failure) {
        if (ok)
            return true;
        // A failed request leaves no user behind, so rights read from part of a reply cannot be
        // taken for a full answer.
        CurrentUser.reset();
        QString reply = QString::fromUtf8(userJSON->TransferredData).trimmed();
        CleanJsonValue(reply);
        // A wrong name or password: the caller words that message itself.
        if (reply != QLatin1String("Please check credentials"))
            LastErrorText = failure;
        return false;
    };
    SendRequest(userJSON, true, WebUrl(QStringLiteral("user/getusereventaccess/")), std::move(finish), std::move(done));
}

void TvlmWebForm::userJSONStartElement(const QString &name)
{
    UserKey = name;
}

void TvlmWebForm::userJSONCharacters(const QString &text)
{
    // The key is cleared at each end element, so text between two values is dropped here.
    if (!CurrentUser || UserKey.isEmpty())
        return;
    QString value = text;
    CleanJsonValue(value);
    s_user_data &u = *CurrentUser;
    const QString &k = UserKey;
    if (k == QLatin1String("username"))
        u.username = value;
    else if (k == QLatin1String("centreGuid"))
        u.centreGuid = value;
    else if (k == QLatin1String("centreName"))
        u.centreName = value;
    else if (k == QLatin1String("CentreId"))
        u.CentreId = value;
    else if (k == QLatin1String("Season"))
        u.Season = value;
    else if (k == QLatin1String("clubAccessGuid"))
        u.clubAccessGuid = value;
    else if (k == QLatin1String("userEventAccess"))
        u.userEventAccess = value;
    else if (k == QLatin1String("AllowCalendarAPI"))
        u.AllowCalendarAPI = value;
    else if (k == QLatin1String("AccessLevel"))
        u.AccessLevel = value;
}

void TvlmWebForm::userJSONEndElement(const QString &)
{
    UserKey.clear();
}

// ---- personal bests and records --------------------------------------------

void TvlmWebForm::GetPBList(const QString &centreGuid, TWebCallback done)
{
    if (!pbJSON->Idle())
        ResetRequest(pbJSON);
    if (!CheckCentreGuid(centreGuid)) {
        FinishLater(std::move(done), false);
        return;
    }
    PBReader.FirstElement = true;
    auto finish = [this](bool ok, const QString &failure) {
        if (!ok) {
            LastErrorText = failure;
            return false;
        }
        // Without the personal best form the rows simply stay in the lists, and the download still
        // counts as a success.
        if (vlmPersonalBestForm) {
            const auto &c = ColumnLists;
            // The seven lists are passed by position, so their order has to agree with the
            // parameters of SetPBsFromWeb.
            vlmPersonalBestForm->SetPBsFromWeb(c[13], c[14], c[15], c[16], c[17], c[18], c[19]);
        }
        return true;
    };
    SendRequest(pbJSON, false, WebUrl(QStringLiteral("pblist/getpblist/"), {centreGuid}), std::move(finish),
                std::move(done));
}

void TvlmWebForm::GetCentreRecordList(const QString &centreGuid, TWebCallback done)
{
    if (!crJSON->Idle())
        ResetRequest(crJSON);
    if (!CheckCentreGuid(centreGuid)) {
        FinishLater(std::move(done), false);
        return;
    }
    RecordReader.FirstElement = true;
    auto finish = [this](bool ok, const QString &failure) {
        // On failure the form keeps the records it has: the lists may be incomplete and are not
        // passed on.
        if (!ok) {
            LastErrorText = failure;
            return false;
        }
        if (vlmCentreRecordsForm) {
            const auto &c = ColumnLists;
            vlmCentreRecordsForm->SetRecordsFromWeb(c[20], c[21], c[22], c[23], c[24], c[25], c[26], c[27]);
        }
        return true;
    };
    SendRequest(crJSON, false, WebUrl(QStringLiteral("centrerecordlist/GetCentreRecordList/"), {centreGuid}),
                std::move(finish), std::move(done));
}

// ---- event types ------------------------------------------------------------

void TvlmWebForm::GetEventTypes(TWebCallback done)
{
    if (!eventJSON->Idle())
        ResetRequest(eventJSON);
    // One scratch entry serves the whole reply. It is made new for each request, so values carry
    // over between the event types of one reply but not from an earlier download.
    EventScratch = s_event_entry();
    EventField = nullptr;
    EventTypeCount = 0;
    auto finish = [this](bool ok, const QString &failure) {
        EventScratch.reset();
        EventField = nullptr;
        if (!ok)
            LastErrorText = failure;
        return ok;
    };
    // The rules are fetched only after the event types, because they are matched by name against
    // the catalogue that MergeEventType fills. The lambda is mutable so that done can be moved on,
    // and the caller hears once, after the rules or at the first failure.
    auto then = [this, done = std::move(done)](bool ok) mutable {
        if (!ok) {
            if (done)
                done(false);
            return;
        }
        GetEventRules(TRegForm ? TRegForm->CentreGUID : QString(), std::move(done));
    };
    SendRequest(eventJSON, false, WebUrl(QStringLiteral("eventtype/getalleventtypes/")), std::move(finish),
                std::move(then));
}

void TvlmWebForm::eventJSONStartElement(const QString &name)
{
    // Cleared before the search, so the value of an unknown key is not written into the field of
    // the key before it.
    EventField = nullptr;
    if (!EventScratch || name.isEmpty())
        return;
    s_event_entry &e = *EventScratch;
    // The short name becomes the entry's name, which is what both the catalogue lookup and the
    // rules go by.
    if (name == QLatin1String("shortName"))
        EventField = &e.name;
    else if (name == QLatin1String("eventTypeGuid"))
        EventField = &e.guid;
    else if (name == QLatin1String("unitOfMeasure"))
        EventField = &e.uom;
    else if (name == QLatin1String("eventTypeCategory"))
        EventField = &e.category;
    else if (name == QLatin1String("improvement"))
        EventField = &e.improvement;
    else if (name == QLatin1String("viewOrder"))
        EventField = &e.viewOrder;
    else if (name == QLatin1String("useStatus"))
        EventField = &e.useStatus;
    else if (name == QLatin1String("subCategory"))
        EventField = &e.subCategory;
}

void TvlmWebForm::eventJSONCharacters(const QString &text)
{
    if (!EventField)
        return;
    QString value = text;
    CleanJsonValue(value);
    *EventField = value;
    // One key takes one value. Further text without a new key, such as later items of an array, is
    // dropped.
    EventField = nullptr;
}

void TvlmWebForm::eventJSONEndElement(const QString &name)
{
    // An unnamed end closes one event type. EventScratch exists only while the request runs, and
    // MergeEventType relies on this check when it dereferences it.
    if (name.isEmpty() && EventScratch)
        MergeEventType();
}

void TvlmWebForm::MergeEventType()
{
    if (!TRegForm)
        return;
    // The scratch entry carries over into the next event type on purpose:
    // an event type without a key keeps the value of the one before.
    s_event_entry &e = *EventScratch;
    // All four texts are needed, whether sent or carried over. If one event type has the unit
    // "m.cm" and the next has no unit, the next is also taken as a distance.
    if (e.name.isEmpty() || e.guid.isEmpty() || e.uom.isEmpty() || e.category.isEmpty() ||
        e.name == QLatin1String("NA") || e.uom == QLatin1String("NA"))
        return;
    const bool distance = isDistanceUnit(e.uom);
    e.record_type = distance ? 2 : 1;
    const int size = int(TRegForm->EventList.size());
    // An index equal to or above the size means that the name is not in the catalogue yet. The
    // same index then goes to SetEvent.
    const int i = FindEventCatalogueIndex(e.name);
    if (i < size) {
        // The reply has no key for type or default_type, so a known event takes both from its
        // catalogue entry. Without this the scratch would pass on those of the event before it.
        const s_event_entry known = TRegForm->GetEvent(i);
        e.type = known.type;
        e.default_type = known.default_type;
    } else {
        e.type = 1;
        // A new distance event goes to list 8. Others are placed by the number in their name, so
        // "800m" goes to 4 and "100m" to 2.
        e.default_type = distance ? 8 : defaultTypeForName(e.name);
    }
    // No key of this reply fills the rules, so the entry carries none from here; GetEventRules
    // supplies them afterwards.
    TRegForm->SetEvent(i, e);
    SetStatusText(QStringLiteral("Received event data ") + QString::number(EventTypeCount));
    ++EventTypeCount;
}

// ---- event rules ------------------------------------------------------------

void TvlmWebForm::GetEventRules(const QString &centreGuid, TWebCallback done)
{
    // Checked before the reset, so a refused call leaves a rules download in progress untouched,
    // along with its state.
    if (!CheckCentreGuid(centreGuid)) {
        FinishLater(std::move(done), false);
        return;
    }
    if (!eventRulesJSON->Idle())
        ResetRequest(eventRulesJSON);
    RulesCentreGuid = centreGuid;
    // An index equal to the list size stands for "no event matched", and eventRulesJSONEndElement
    // stores nothing for it.
    RulesMatchedIndex = TRegForm ? int(TRegForm->EventList.size()) : 0;
    RulesInEventType = false;
    RulesInContent = false;
    SendRequest(eventRulesJSON, false, WebUrl(QStringLiteral("eventrules/GetCentreEventRules/"), {centreGuid}), nullptr,
                std::move(done));
}

void TvlmWebForm::eventRulesJSONStartElement(const QString &name)
{
    // Both flags are dropped at every new element, so they cover only the value that directly
    // follows their key.
    RulesInEventType = false;
    RulesInContent = false;
    if (name.isEmpty()) {
        // An unnamed element starts the next rule. The texts are emptied so that rules without a
        // matching event do not carry over, unlike the event types, where that is wanted.
        RulesScratch.name.clear();
        RulesScratch.guid.clear();
        RulesScratch.uom.clear();
        RulesScratch.category.clear();
        RulesScratch.centre_guid.clear();
        RulesScratch.rules.clear();
        RulesScratch.type = 1;
        RulesScratch.default_type = 1;
        RulesScratch.record_type = 1;
    } else if (name == QLatin1String("eventType")) {
        RulesInEventType = true;
    } else if (name == QLatin1String("content")) {
        RulesInContent = true;
    }
}

void TvlmWebForm::eventRulesJSONCharacters(const QString &text)
{
    if (!TRegForm)
        return;
    QString value = text;
    CleanJsonValue(value);
    const int size = int(TRegForm->EventList.size());
    if (RulesInEventType) {
        // The event name is what follows the last dash: "Track-100m" gives "100m", and a value
        // without a dash is used whole.
        const qsizetype dash = value.lastIndexOf(QLatin1Char('-'));
        const QString eventName = dash < 0 ? value : value.mid(dash + 1);
        RulesMatchedIndex = size;
        for (int i = 0; i < size; ++i) {
            if (TRegForm->EventList.at(i).name == eventName) {
                // The whole catalogue entry is copied, so storing it later changes only the rules
                // and their centre. It also replaces any rules text already in the scratch, so
                // eventType has to come before content within a rule.
                RulesScratch = TRegForm->EventList.at(i);
                RulesMatchedIndex = i;
                break;
            }
        }
    } else if (RulesInContent) {
        // The centre is stored with the text, so the entry shows whose rules it holds.
        RulesScratch.centre_guid = RulesCentreGuid;
        RulesScratch.rules = value;
    }
}

void TvlmWebForm::eventRulesJSONEndElement(const QString &name)
{
    if (!name.isEmpty() || !TRegForm)
        return;
    const int size = int(TRegForm->EventList.size());
    // Rules for an event that the catalogue does not have are dropped; no entry is made for them.
    if (RulesMatchedIndex >= 0 && RulesMatchedIndex < size)
        TRegForm->SetEvent(RulesMatchedIndex, RulesScratch);
    // Set back to "no match", so a following rule without an eventType cannot overwrite the event
    // just stored.
    RulesMatchedIndex = int(TRegForm->EventList.size());
}
