#pragma once

#include "core/Hv_event_list.h"
#include "members/vlmMemberDataCentre.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QNetworkAccessManager;
class TvlmWebRequest;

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

// The centre's options as the results service sends them, kept in
// centre_options.dat. The personal-best test reads excludePb and equalPB.
struct s_centre_options
{
    QString id;
    QString autoNumber;
    QString excludePb;
    QString mobilePin;
    QString centreAdminEmail;
    QString fiveCentSMSPassword;
    QString familyAthleteCap;
    QString payPalFee;
    QString hVFee;
    QString phoneNumber;
    QString physicalAddress;
    QString postalAddress;
    QString contactPerson;
    QString ageGroupUpdateDate;
    QString historyTableMoveDate;
    QString paypalPayments;
    QString paypalEmail;
    QString startingMemberNumber;
    QString currentSequence;
    QString imgNumberType;
    QString imgClubUpdate;
    QString showPositions;
    QString equalPB;
    QString allowMemberImport;
    QString AllowCalendarAPI;
};

// The hardware report: the program's configuration and up to 46 units, as
// the results service takes it.
struct s_unit_upload_unit
{
    QString description;
    QString id;
    QString serial;
    QString version;
    QString battery;
    QString reception;
};
struct s_unit_upload
{
    QString uploaded;
    QString date;
    QString time;
    QString position;
    QString version;
    QString rating;
    QString description;
    QString gated_direction;
    std::array<s_unit_upload_unit, 46> units;
};

struct s_unit_data;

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

// The outcome of a request: true when it went through. Runs from the event
// loop, never inside the call that started the request.
using TWebCallback = std::function<void(bool ok)>;

// Client of the results web service. Holds the day's lists that other
// screens read and the small conversions that every result test shares.
//
// Every request is asynchronous: the operation returns at once and its
// callback runs when the reply has been read into the client's lists and the
// stores, or when it failed (LastErrorText then holds the failure). Nothing
// waits in a nested event loop, so the radio and reader timers keep running.
// A request started on a channel that is still busy abandons the earlier
// one, whose callback gets false without an error text.
class TvlmWebForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TvlmWebForm(QWidget *parent = nullptr);
    ~TvlmWebForm() override;

    // ---- request core ----
    // "scheme://host:port/api/" from the settings "Web Scheme", "Web Host"
    // and "Web Port".
    QUrl WebBaseAddress() const;
    // Base address + relative path + each parameter as one percent-encoded
    // path segment (a "/" inside a parameter stays inside it), the segments
    // joined by "/", with a "/" after the last when asked.
    QUrl WebUrl(const QString &relativePath, const QStringList &parameters = QStringList(),
                bool trailingSlash = false) const;
    // Sends one request on a channel. `finish` runs with the outcome once
    // the reply's element events have been delivered (not for an abandoned
    // request), may set LastErrorText itself and gives the result; without
    // one a failure's text becomes LastErrorText. ResetRequest follows, then
    // `done`.
    using TWebFinish = std::function<bool(bool ok, const QString &failure)>;
    void SendRequest(TvlmWebRequest *component, bool post, const QUrl &url, TWebFinish finish, TWebCallback done);
    // Runs `done` with `result` from the event loop.
    void FinishLater(TWebCallback done, bool result);

    // Failure texts and what the user is shown for them.
    void ShowWebError();
    QString GetLastErrorText() const;
    static QString GetWebErrorText(const QString &failure);
    // Cleans a reply value in place: enclosing quotes (or escaped quotes)
    // removed, null made empty.
    static void CleanJsonValue(QString &value);
    // The format test of a centre GUID; a malformed one sets LastErrorText.
    bool CheckCentreGuid(const QString &guid);
    void ResetRequest(TvlmWebRequest *component);
    // Blanks as %20, everything else unchanged.
    static QString EncodePathText(const QString &text);
    // First character upper-cased in place; the text is returned.
    static QString CapitaliseFirstLetter(QString &text);
    // The status text of the client's status window.
    void SetStatusText(const QString &text);

    // ---- event types and rules ----
    void GetEventTypes(TWebCallback done = {});
    void GetEventRules(const QString &centreGuid, TWebCallback done = {});

    // ---- member, club and user data ----
    void GetMemberList(const QString &centreGuid, TWebCallback done = {});
    // True also when the service says the centre has no clubs. The settings
    // screen runs its create-event update from its callback.
    void GetClubList(const QString &centreGuid, TWebCallback done = {});
    void GetUserEventAccess(const QString &userName, const QString &password, TWebCallback done = {});

    // ---- personal bests and records ----
    void GetPBList(const QString &centreGuid, TWebCallback done = {});
    void GetCentreRecordList(const QString &centreGuid, TWebCallback done = {});

    // Position of the catalogue event with exactly this name, searched from
    // entry 1; the catalogue size when no entry has it.
    static int FindEventCatalogueIndex(const QString &eventName);
    // The age text as a whole number; 105 (no age slot) when it is not one.
    static int ParseAge(const QString &age);
    // 0 male, 1 female, 2 mixed, 3 not recognised (exact comparison).
    static int ParseGender(const QString &gender);
    // A result text as a comparable number: milliseconds for time formats,
    // centimetres for distance formats, 0 for an empty text or unknown format.
    static int ParseResultFormat(const QString &result, const QString &format);
    // "h:m:s.f" as seconds with three decimals ("1:02:03.4" gives "3723.400");
    // a fraction of one or two digits counts tenths or hundredths. Empty when
    // a part is missing or no number.
    static QString TimeTextToSecondsText(const QString &text);
    // "Version " and the program's three-part version, in plain black. The
    // update notices on it come with the update checks.
    static void ShowVersionLabel(QLabel *label);

    // True once the constructor has made every list the client keeps.
    bool AreComponentsReady() const { return ComponentsReady; }
    // Start-up's data step: the first-run question about the centre's
    // login, then the centre's local data files. Fetching from the service
    // comes with the service client; until then the local files are loaded
    // in every case.
    void StartWebSync();
    // Member list, centre options, personal bests and centre records.
    void LoadLocalDataFiles();

    // Empties every centre option and saves the emptied options.
    void ResetCentreOptions();

    // Counts shown in the client's status texts; the stores keep them current.
    qint32 MemberCount = 0;
    qint32 RecordCount = 0;
    qint32 PBCount = 0;

    // Fills unit entry `index` (0 to 45) of the report from the unit record;
    // a missing unit or report, or an index out of range, changes nothing.
    void SetHardwareReportUnit(const s_unit_data *unit, s_unit_upload *report, int index, const QString &description);
    // Takes a hardware report for the service. Until reports are posted and
    // kept in the day's report file, the reports handed over wait here.
    void SubmitHardwareReport(const s_unit_upload &report);
    QList<s_unit_upload> PendingHardwareReports;

    s_centre_options CentreOptions;

    QList<s_event_guids> TodayEventList;
    bool ComponentsReady = false;

    // Request state shared by every request.
    QString LastErrorText;
    QString ServerMessageText;
    // Stands for a comma inside report texts.
    static const QString CommaToken;

    // Column lists: 0-3 centre list, 4-12 members, 13-19 personal bests,
    // 20-27 centre records. Row i of a download is entry i of its lists.
    static constexpr int ColumnListCount = 28;
    std::array<QStringList, ColumnListCount> ColumnLists;
    std::optional<s_user_data> CurrentUser;
    qint32 ClubCount = 0;
    qint32 ClubUserCount = 0;

    QLabel *LabelStatus = nullptr;

    // One channel per endpoint of the service.
    QNetworkAccessManager *Network = nullptr;
    TvlmWebRequest *passwordCheck = nullptr;
    TvlmWebRequest *centreJSON = nullptr;
    TvlmWebRequest *centreOptionsJSON = nullptr;
    TvlmWebRequest *eventJSON = nullptr;
    TvlmWebRequest *eventRulesJSON = nullptr;
    TvlmWebRequest *applicationUpdateJSON = nullptr;
    TvlmWebRequest *applicationDownloadedJSON = nullptr;
    TvlmWebRequest *memberJSON = nullptr;
    TvlmWebRequest *clubUserJSON = nullptr;
    TvlmWebRequest *userJSON = nullptr;
    TvlmWebRequest *pbJSON = nullptr;
    TvlmWebRequest *crJSON = nullptr;
    TvlmWebRequest *eventGUIDJSON = nullptr;
    TvlmWebRequest *eventResultGUIDJSON = nullptr;
    TvlmWebRequest *raceResultJSON = nullptr;
    TvlmWebRequest *RFIDResultsJSON = nullptr;
    TvlmWebRequest *racePutJSON = nullptr;
    TvlmWebRequest *raceGetJSON = nullptr;
    TvlmWebRequest *appStartLineJSON = nullptr;
    TvlmWebRequest *appStartLineCompleteJSON = nullptr;
    TvlmWebRequest *appStartLineUploadJSON = nullptr;
    TvlmWebRequest *hardwareJSON = nullptr;
    TvlmWebRequest *announcementsJSON = nullptr;

    // A column-list download's reading state: its key table, the first of
    // its column lists, the row being read and its count.
    struct TColumnListReader
    {
        QStringList Keys;
        int FirstList = 0;
        QString ProgressText;
        qint32 *Count = nullptr;
        bool FirstElement = false;
        int CurrentKey = -1;
        QStringList Values;
        QList<bool> Seen;
    };
    TColumnListReader MemberReader;
    TColumnListReader PBReader;
    TColumnListReader RecordReader;
    void ColumnListStartElement(TColumnListReader &reader, const QString &name);
    void ColumnListCharacters(TColumnListReader &reader, const QString &text);
    void ColumnListEndElement(TColumnListReader &reader, const QString &name);

  public slots:
    void memberJSONStartElement(const QString &name);
    void memberJSONCharacters(const QString &text);
    void memberJSONEndElement(const QString &name);
    void clubUserJSONStartElement(const QString &name);
    void clubUserJSONCharacters(const QString &text);
    void clubUserJSONEndElement(const QString &name);
    void userJSONStartElement(const QString &name);
    void userJSONCharacters(const QString &text);
    void userJSONEndElement(const QString &name);
    void pbJSONStartElement(const QString &name);
    void pbJSONCharacters(const QString &text);
    void pbJSONEndElement(const QString &name);
    void crJSONStartElement(const QString &name);
    void crJSONCharacters(const QString &text);
    void crJSONEndElement(const QString &name);
    void eventJSONStartElement(const QString &name);
    void eventJSONCharacters(const QString &text);
    void eventJSONEndElement(const QString &name);
    void eventRulesJSONStartElement(const QString &name);
    void eventRulesJSONCharacters(const QString &text);
    void eventRulesJSONEndElement(const QString &name);

  private:
    TvlmWebRequest *MakeComponent(const QString &name, int timeoutSeconds, bool jsonContentType = true);
    void MergeEventType();

    // Reading state of the club list and the user access replies.
    QString ClubKey;
    bool ClubSection = true;
    s_club_data_ptr CurrentClub;
    s_club_user_data_ptr CurrentClubUser;
    QString UserKey;

    // Reading state of the event types and rules.
    std::optional<s_event_entry> EventScratch;
    QString *EventField = nullptr;
    int EventTypeCount = 0;
    s_event_entry RulesScratch;
    int RulesMatchedIndex = 0;
    QString RulesCentreGuid;
    bool RulesInEventType = false;
    bool RulesInContent = false;
};

extern TvlmWebForm *vlmWebForm;
