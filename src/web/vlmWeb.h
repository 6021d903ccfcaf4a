#pragma once

#include "core/EventCatalogueParse.h"
#include "core/Hv_event_list.h"
#include "members/vlmMemberDataCentre.h"
#include "race/RaceData.h"
#include "web/WebAnnouncements.h"
#include "web/WebClientHost.h"
#include "web/WebEvents.h"
#include "web/WebReports.h"
#include "web/WebResultLookup.h"
#include "web/WebResultUpload.h"
#include "web/WebSignIn.h"
#include "web/WebTrackLanes.h"
#include "web/WebVersions.h"
#include "web/vlmWebData.h"
#include "web/vlmWebReports.h"

#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QTimer;
class QNetworkAccessManager;
class TvlmWebRequest;
struct s_unit_data;
struct s_race_info;
struct s_gated_race_data;

// Client of the results web service. Holds the day's lists that other
// screens read and the small conversions that every result test shares.
//
// Every request is asynchronous: the operation returns at once and its
// callback runs when the reply has been read into the client's lists and the
// stores, or when it failed (LastErrorText then holds the failure). Nothing
// waits in a nested event loop, so the radio and reader timers keep running.
// A request started on a channel that is still busy abandons the earlier
// one, whose callback gets false without an error text.
class TvlmWebForm : public QDialog, public WebClientHost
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
                bool trailingSlash = false) const override;
    // Sends one request on a channel. `finish` runs with the outcome once
    // the reply's element events have been delivered (not for an abandoned
    // request), may set LastErrorText itself and gives the result; without
    // one a failure's text becomes LastErrorText. ResetRequest follows, then
    // `done`.
    void SendRequest(TvlmWebRequest *component, bool post, const QUrl &url, TWebFinish finish,
                     TWebCallback done) override;
    void FinishLater(TWebCallback done, bool result) override;
    QString &ErrorText() override;

    // Failure texts and what the user is shown for them. The error box
    // shows at most this many characters of the server's message.
    static constexpr qsizetype ServerMessageShownChars = 500;
    void ShowWebError() override;
    QString &ServerMessage() override;
    QString GetLastErrorText() const;
    // The format test of a centre GUID; a malformed one sets LastErrorText.
    bool CheckCentreGuid(const QString &guid) override;
    void ResetRequest(TvlmWebRequest *component) override;
    // Blanks as %20, everything else unchanged.
    static QString EncodePathText(const QString &text);
    // First character upper-cased in place; the text is returned.
    static QString CapitaliseFirstLetter(QString &text);
    // The status text of the client's status window.
    void SetStatusText(const QString &text) override;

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

    // ---- hardware, feedback and usage reports: forwarded to Reports ----
    WebReports *Reports = nullptr;
    static bool IsReportPostingOn();
    void SaveReport(const s_unit_upload &report, const QString &fileName = QString(), bool post = true,
                    TWebCallback done = {});
    void SubmitDeviceReport(const s_unit_upload &report, const QString &fileName);
    std::unique_ptr<s_unit_upload> LoadReport(const QString &day, const QString &fileName = QString());
    void PostReport(const s_unit_upload &report, TWebCallback done = {});
    void PostPendingReports(const QString &day, const QString &fileName = QString(), TWebCallback done = {});
    void SetHardwareReportUnit(const s_unit_data *unit, s_unit_upload *report, int index, const QString &description);
    void SubmitHardwareReport(const s_unit_upload &report);

    // The catalogue and result parsers (core/EventCatalogueParse.h), kept
    // here under the names the web client's callers use.
    static int FindEventCatalogueIndex(const QString &eventName) { return ::FindEventCatalogueIndex(eventName); }
    static int ParseAge(const QString &age) { return ::ParseAge(age); }
    static int ParseGender(const QString &gender) { return ::ParseGender(gender); }
    static int ParseResultFormat(const QString &result, const QString &format)
    {
        return ::ParseResultFormat(result, format);
    }
    static QString TimeTextToSecondsText(const QString &text) { return ::TimeTextToSecondsText(text); }

    // ---- published versions and the version labels: forwarded to Versions ----
    WebVersions *Versions = nullptr;
    static QString ApplicationTitle();
    static bool ShowVersionLabel(QLabel *label);
    static bool FirmwareProductForUnit(int type, int version, QString *name, WebVersions::TFirmwareRecord *record);
    s_application_update_data *FirmwareRecordForUnit(int type, int version);
    void GetLatestReleaseVersion(TWebCallback done = {});
    void GetLatestBetaVersion(TWebCallback done = {});
    void GetLatestFirmwareForUnit(int type, int version, TWebCallback done = {});
    void GetLatestFirmwareVersions();
    bool IsVersionLookupPending(const s_application_update_data *record) const;
    void PostApplicationActivity(const s_application_update_data *record = nullptr, TWebCallback done = {});

    // ---- announcements: forwarded to Announcements ----
    WebAnnouncements *Announcements = nullptr;
    void GetAnnouncements(const QString &area, TWebCallback done = {});

  signals:
    // A lookup filled a record with a published version: whoever answered
    // "no update" while it was missing may ask again.
    void VersionRecordLoaded();

  public:
    // ---- result upload and live race data: forwarded to Uploads ----
    WebResultUpload *Uploads = nullptr;
    using TUploadCallback = WebResultUpload::TUploadCallback;
    void UploadResults(const QList<s_event_data> &rows, TUploadCallback done);
    void PostAdventureRaceData(const QStringList &texts, TWebCallback done);

    // True once the constructor has made every list the client keeps.
    bool AreComponentsReady() const { return ComponentsReady; }

    // ---- the centre sign-in (password check): SignIn ----
    WebSignIn *SignIn = nullptr;

    // ---- centre data and the start-up load (vlmWebCentre.cpp) ----
    // Start-up's data step: the first-run login question, the centre's
    // match in the centre list, the local copies (members, centre options,
    // personal bests, records, today's caches) and, when the centre list
    // held a centre, the start-up load behind the status window. Returns
    // when all that is done.
    void StartWebSync();
    // Shows the client as the modal status window and runs the start-up
    // load from its timer; returns when the load has closed the window.
    void StartLoadWebData();
    void TimerLoadWebDataTimer();
    void FormShow();
    void GetCentreList(TWebCallback done = {});
    void GetCentreOptions(const QString &centreGuid, TWebCallback done = {});
    // The settings screen's web login, shown modally (installed by the
    // settings screen, which sits above the client).
    std::function<void()> ShowLoginTab;
    // Run after every centre options download (the settings screen's
    // "Create Event" option follows the options).
    std::function<void()> CentreOptionsChanged;
    qint32 CentreCount = 0;
    QTimer *TimerLoadWebData = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    // Member list, centre options, personal bests and centre records.
    void LoadLocalDataFiles();

    // Empties every centre option and saves the emptied options.
    void ResetCentreOptions();

    // ---- the day's events and results, and their day caches: Events ----
    WebEvents *Events = nullptr;

    // ---- identifier lookup, event keys and race times into the results: Lookup ----
    WebResultLookup *Lookup = nullptr;

    // ---- start-line lanes and sets: forwarded to TrackLanes ----
    WebTrackLanes *TrackLanes = nullptr;
    void PostTrackLanes(const s_race_start_put_data &lanes, TWebCallback done = {});
    void GetTrackLanes(s_race_start_get_data *record, TWebCallback done = {});
    void GetTrackLanesForCentre(QList<s_start_line_data> *list, TWebCallback done = {});
    void UpdateCurrentStartLine(TWebCallback done = {});
    void PostTrackLanesList(const s_start_line &record, const QList<s_start_line_lane> &lanes, TWebCallback done = {});

    // Counts shown in the client's status texts; the stores keep them current.
    qint32 MemberCount = 0;
    qint32 RecordCount = 0;
    qint32 PBCount = 0;

    s_centre_options CentreOptions;

    bool ComponentsReady = false;

    // Request state shared by every request.
    QString LastErrorText;
    QString ServerMessageText;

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
    TvlmWebRequest *centreJSON = nullptr;
    TvlmWebRequest *centreOptionsJSON = nullptr;
    TvlmWebRequest *eventJSON = nullptr;
    TvlmWebRequest *eventRulesJSON = nullptr;
    TvlmWebRequest *memberJSON = nullptr;
    TvlmWebRequest *clubUserJSON = nullptr;
    TvlmWebRequest *userJSON = nullptr;
    TvlmWebRequest *pbJSON = nullptr;
    TvlmWebRequest *crJSON = nullptr;

    // A column-list download's reading state: its key table, the first of
    // its column lists, the row being read and its count.
    struct TColumnListReader
    {
        QStringList Keys;
        // Keys a row must have to count, the first ones of Keys; -1 all.
        int RequiredKeys = -1;
        int FirstList = 0;
        QString ProgressText;
        qint32 *Count = nullptr;
        bool FirstElement = false;
        int CurrentKey = -1;
        QStringList Values;
        QList<bool> Seen;
    };
    TColumnListReader CentreReader;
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
    void centreJSONStartElement(const QString &name);
    void centreJSONCharacters(const QString &text);
    void centreJSONEndElement(const QString &name);
    void centreOptionsJSONStartElement(const QString &name);
    void centreOptionsJSONCharacters(const QString &text);
    void centreOptionsJSONEndElement(const QString &name);

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    TvlmWebRequest *MakeComponent(const QString &name, int timeoutSeconds, bool jsonContentType = true) override;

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

    void FinishLoadWebData(bool ok);
    bool WebSyncRunning = false;
    QString *OptionField = nullptr;
};

extern TvlmWebForm *vlmWebForm;
