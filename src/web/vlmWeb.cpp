/*
 * Sends requests to the results web service and brings the replies into the client's lists. The
 * constructor makes the channels on one network manager, describes the column-list replies by key
 * tables and creates the helper objects to which the methods at the end pass their calls. A
 * request's address comes from WebUrl; SendRequest starts it, and its completion settles the
 * result and error text, resets the channel and then runs the caller's callback. Column-list
 * replies are parsed on a worker thread and swapped into ColumnLists on the user-interface thread.
 */
#include "web/vlmWeb.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "members/MembersWebLink.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "web/vlmColumnListReader.h"
#include "web/vlmWebRequest.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <mutex>

// The constructor does not set this pointer. The functions here that read it test it for null
// first.
TvlmWebForm *vlmWebForm = nullptr;

namespace {

// The bound of a column-list reply: room for about half a million members.
constexpr qint64 ColumnListMaxReplyBytes = qint64(256) << 20;

// A column-list channel of the client reads its replies away from the
// user-interface thread (ColumnListRows::Read on a copy of the key table)
// and the result replaces the table's column lists and count in one step.
void ReadColumnListsInBackground(TvlmWebRequest *channel, TvlmWebForm::TColumnListReader *reader)
{
    // This relies on the channel being a child of the form, which MakeComponent arranges by
    // passing the form as parent.
    TvlmWebForm *form = qobject_cast<TvlmWebForm *>(channel->parent());
    channel->MaxReplyBytes = ColumnListMaxReplyBytes;
    // The lists of the last download the reader compares with: an
    // unchanging copy, replaced whole on this thread when a download is
    // taken, so that a reader (an abandoned one too) never sees the lists
    // change under it.
    struct TPrevious
    {
        // The lock guards the pointer, not the lists. The lists are const, so a reader that holds
        // its own shared pointer can go through them without the lock.
        std::mutex Lock;
        std::shared_ptr<const QList<QStringList>> Lists;
    };
    auto previous = std::make_shared<TPrevious>();
    // The key table is copied when this lambda is made, so the reader's Keys, RequiredKeys and
    // FirstList must be complete before this function is called. A later change to them would not
    // reach the worker.
    channel->BackgroundRead = [form, reader, table = *reader, previous](TReplyReading &reading) {
        std::shared_ptr<const QList<QStringList>> last;
        {
            // Copying the shared pointer keeps this set of lists alive for the whole read, even if
            // another download replaces previous->Lists meanwhile. The lock is held for the copy
            // alone, so parsing does not block the user-interface thread.
            const std::lock_guard<std::mutex> lock(previous->Lock);
            last = previous->Lists;
        }
        auto result = std::make_shared<ColumnListRows::TResult>();
        const auto source = [&reading](QByteArray &piece) { return reading.NextPiece(piece); };
        // When the read gives false, Apply is not set here, so the column lists and the count keep
        // their former contents.
        if (!ColumnListRows::Read(table, source, *result, &reading.Stop, &reading.Rows, &reading.Detail, last.get()))
            return false;
        // The worker lets go of the old lists before Apply is handed over, so it does not hold
        // them while they are being replaced.
        last.reset();
        reading.Apply = [form, reader, result, previous] {
            // A reply without elements leaves the previous download as it was.
            if (!result->SawElement)
                return;
            // The lists of the previous download go in exchange, and are
            // freed on a thread of their own: a large list takes a while.
            for (int i = 0; i < result->Columns.size(); ++i)
                std::swap(form->ColumnLists[size_t(reader->FirstList + i)], result->Columns[i]);
            {
                // Qt's lists share their data until one is changed, so this snapshot costs a few
                // references and not a copy of the texts. A later change to ColumnLists detaches
                // there and leaves the snapshot as it is.
                auto lists = std::make_shared<QList<QStringList>>();
                for (int i = 0; i < result->Columns.size(); ++i)
                    lists->append(form->ColumnLists[size_t(reader->FirstList + i)]);
                const std::lock_guard<std::mutex> lock(previous->Lock);
                // Where the replaced snapshot shares its data with the lists just swapped into
                // result->Columns, dropping it here releases references only; the texts themselves
                // go with the thread below.
                previous->Lists = std::move(lists);
            }
            *reader->Count = result->Count;
            form->SetStatusText(reader->ProgressText + QString::number(result->Count));
            // The lists are emptied inside the thread's function. Left in the capture, they would
            // be destroyed together with the thread object, which deleteLater does on the
            // user-interface thread.
            QThread *drop = QThread::create([old = std::exchange(result->Columns, {})]() mutable { old = {}; });
            QObject::connect(drop, &QThread::finished, drop, &QObject::deleteLater);
            drop->start(QThread::LowPriority);
        };
        return true;
    };
    // The running count uses the same text as the final one set in Apply, so the status line
    // counts up without changing its wording.
    QObject::connect(channel, &TvlmWebRequest::Progress, form, [form, reader](qint32 rows) {
        form->SetStatusText(reader->ProgressText + QString::number(rows));
    });
}

} // namespace

TvlmWebForm::TvlmWebForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Tallora"));
    // The status window of the start-up load: small, borderless, centred,
    // a status text over a running bar.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(208, 90);
    LabelStatus = new QLabel(this);
    LabelStatus->setAlignment(Qt::AlignCenter);
    ProgressBar1 = new QProgressBar(this);
    // A range from 0 to 0 makes Qt show a running bar without a percentage, as the amount of work
    // is not known beforehand.
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setTextVisible(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LabelStatus);
    layout->addWidget(ProgressBar1);
    TimerLoadWebData = new QTimer(this);
    // The timer is prepared here but not started; the load begins when something starts it.
    TimerLoadWebData->setInterval(10);
    connect(TimerLoadWebData, &QTimer::timeout, this, &TvlmWebForm::TimerLoadWebDataTimer);

    // MakeComponent hands this manager to the channels, so it must exist before the first of them
    // is made.
    Network = new QNetworkAccessManager(this);
    // The centre sign-in.
    SignIn = new WebSignIn(*this, this);
    // The number is the channel's timeout in seconds; the member channel gets 15 where the others
    // here get 10.
    centreJSON = MakeComponent(QStringLiteral("centreJSON"), 10);
    centreOptionsJSON = MakeComponent(QStringLiteral("centreOptionsJSON"), 10);
    // The last argument turns the JSON content type off for this channel, while the others here
    // keep the default of true.
    eventJSON = MakeComponent(QStringLiteral("eventJSON"), 10, false);
    eventRulesJSON = MakeComponent(QStringLiteral("eventRulesJSON"), 10);
    memberJSON = MakeComponent(QStringLiteral("memberJSON"), 15);
    clubUserJSON = MakeComponent(QStringLiteral("clubUserJSON"), 10);
    userJSON = MakeComponent(QStringLiteral("userJSON"), 10);
    pbJSON = MakeComponent(QStringLiteral("pbJSON"), 10);
    crJSON = MakeComponent(QStringLiteral("crJSON"), 10);

    // Key tables, in the order of their column lists.
    CentreReader.Keys = {QStringLiteral("name"), QStringLiteral("id"), QStringLiteral("fob"), QStringLiteral("season")};
    // The count covers the front of Keys, so the optional key has to stay behind the required
    // three.
    CentreReader.RequiredKeys = 3; // a centre without a season is kept
    // FirstList values follow from the key counts: 4 centre keys put members at 4, 9 member keys
    // put personal bests at 13, 7 more put records at 20, and their 8 keys end at 28, which is
    // ColumnListCount. A key added to one table therefore moves the tables after it and the size
    // of the array.
    CentreReader.FirstList = 0;
    CentreReader.ProgressText = QStringLiteral("Received centre GUID ");
    CentreReader.Count = &CentreCount;
    MemberReader.Keys = {QStringLiteral("memberGuid"), QStringLiteral("memberID"),  QStringLiteral("ageGroup"),
                         QStringLiteral("gender"),     QStringLiteral("firstname"), QStringLiteral("surname"),
                         QStringLiteral("club"),       QStringLiteral("rfid"),      QStringLiteral("status")};
    // RequiredKeys stays at -1 for members, personal bests and records, so a row there must have
    // all its keys to count.
    MemberReader.FirstList = 4;
    MemberReader.ProgressText = QStringLiteral("Received member data ");
    MemberReader.Count = &MemberCount;
    PBReader.Keys = {QStringLiteral("memberID"),    QStringLiteral("memberGuid"),    QStringLiteral("eventName"),
                     QStringLiteral("resultValue"), QStringLiteral("unitofmeasure"), QStringLiteral("locationGuid"),
                     QStringLiteral("locationName")};
    PBReader.FirstList = 13;
    PBReader.ProgressText = QStringLiteral("Received PB data ");
    PBReader.Count = &PBCount;
    RecordReader.Keys = {QStringLiteral("age"),          QStringLiteral("gender"),      QStringLiteral("eventName"),
                         QStringLiteral("record"),       QStringLiteral("recordStr"),   QStringLiteral("unitofmeasure"),
                         QStringLiteral("locationGuid"), QStringLiteral("locationName")};
    RecordReader.FirstList = 20;
    RecordReader.ProgressText = QStringLiteral("Received Record data ");
    RecordReader.Count = &RecordCount;
    // Values and Seen get one entry per key, so this runs after the tables are filled. It also
    // comes before the next loop, which copies each reader for its worker.
    for (TColumnListReader *reader : {&CentreReader, &MemberReader, &PBReader, &RecordReader}) {
        reader->Values = QStringList(reader->Keys.size(), QString());
        reader->Seen = QList<bool>(reader->Keys.size(), false);
    }
    // The column lists are the largest replies (a centre's members run to
    // hundreds of thousands): they are read on a worker thread and put into
    // the column lists in one step, so the event loop never waits on them.
    for (const auto &[channel, reader] : {std::pair{centreJSON, &CentreReader}, std::pair{memberJSON, &MemberReader},
                                          std::pair{pbJSON, &PBReader}, std::pair{crJSON, &RecordReader}})
        ReadColumnListsInBackground(channel, reader);

    // The member stores publish their counts to the web client and keep the
    // centre's options in it, whichever web client is current.
    MembersWebLink.PublishMemberCount = [](qint32 n) {
        // The lambda captures nothing and looks the client up at each call, so it stays usable
        // after this form is gone or another has taken its place.
        if (vlmWebForm)
            vlmWebForm->MemberCount = n;
    };
    MembersWebLink.PublishPBCount = [](qint32 n) {
        if (vlmWebForm)
            vlmWebForm->PBCount = n;
    };
    MembersWebLink.PublishRecordCount = [](qint32 n) {
        if (vlmWebForm)
            vlmWebForm->RecordCount = n;
    };
    MembersWebLink.CentreOptions = []() -> s_centre_options * {
        // Callers get null while there is no web client and must test for it.
        return vlmWebForm ? &vlmWebForm->CentreOptions : nullptr;
    };
    MembersWebLink.TodayEventLocation = [](const QString &event, const QString &age, const QString &gender) {
        QString location;
        if (vlmWebForm) {
            // The loop does not stop at a match, so the last of several equal entries gives the
            // location. Without a match the text stays empty.
            for (const s_event_guids &e : std::as_const(vlmWebForm->Events->TodayEventList)) {
                if (e.eventType == event && e.age == age && e.gender == gender)
                    location = e.locationGuid;
            }
        }
        return location;
    };

    // Element signals are connected for the five channels that are read piece by piece. The four
    // column-list channels are left out because BackgroundRead handles their replies.
    connect(centreOptionsJSON, &TvlmWebRequest::StartElement, this, &TvlmWebForm::centreOptionsJSONStartElement);
    connect(centreOptionsJSON, &TvlmWebRequest::Characters, this, &TvlmWebForm::centreOptionsJSONCharacters);
    connect(centreOptionsJSON, &TvlmWebRequest::EndElement, this, &TvlmWebForm::centreOptionsJSONEndElement);
    connect(clubUserJSON, &TvlmWebRequest::StartElement, this, &TvlmWebForm::clubUserJSONStartElement);
    connect(clubUserJSON, &TvlmWebRequest::Characters, this, &TvlmWebForm::clubUserJSONCharacters);
    connect(clubUserJSON, &TvlmWebRequest::EndElement, this, &TvlmWebForm::clubUserJSONEndElement);
    connect(userJSON, &TvlmWebRequest::StartElement, this, &TvlmWebForm::userJSONStartElement);
    connect(userJSON, &TvlmWebRequest::Characters, this, &TvlmWebForm::userJSONCharacters);
    connect(userJSON, &TvlmWebRequest::EndElement, this, &TvlmWebForm::userJSONEndElement);
    connect(eventJSON, &TvlmWebRequest::StartElement, this, &TvlmWebForm::eventJSONStartElement);
    connect(eventJSON, &TvlmWebRequest::Characters, this, &TvlmWebForm::eventJSONCharacters);
    connect(eventJSON, &TvlmWebRequest::EndElement, this, &TvlmWebForm::eventJSONEndElement);
    connect(eventRulesJSON, &TvlmWebRequest::StartElement, this, &TvlmWebForm::eventRulesJSONStartElement);
    connect(eventRulesJSON, &TvlmWebRequest::Characters, this, &TvlmWebForm::eventRulesJSONCharacters);
    connect(eventRulesJSON, &TvlmWebRequest::EndElement, this, &TvlmWebForm::eventRulesJSONEndElement);
    // The day's events and results and their day caches.
    Events = new WebEvents(*this, this);
    // The identifier lookup over those lists.
    Lookup = new WebResultLookup(*Events, this);
    // The announcements published for desktop installations.
    Announcements = new WebAnnouncements(*this, this);
    // The start-line lanes and sets.
    TrackLanes = new WebTrackLanes(*this, this);
    // The hardware, feedback and usage reports.
    Reports = new WebReports(*this, this);
    // The result upload and the live race data.
    Uploads = new WebResultUpload(*this, *Reports, this);
    // The published versions and the version labels' notice.
    Versions = new WebVersions(*this, this);
    // The signal is passed on so that listeners can connect to the form and need not know the
    // Versions object.
    connect(Versions, &WebVersions::VersionRecordLoaded, this, &TvlmWebForm::VersionRecordLoaded);

    // Set last, so that AreComponentsReady cannot give true while a channel or helper is still
    // missing.
    ComponentsReady = true;
}

TvlmWebForm::~TvlmWebForm() = default;

// The result is a reference to the shared text, so helpers that hold the form as their host can
// set the error as well as read it.
QString &TvlmWebForm::ErrorText()
{
    return LastErrorText;
}

QString &TvlmWebForm::ServerMessage()
{
    return ServerMessageText;
}

TvlmWebRequest *TvlmWebForm::MakeComponent(const QString &name, int timeoutSeconds, bool jsonContentType)
{
    return new TvlmWebRequest(Network, name, timeoutSeconds, jsonContentType, this);
}

// ---- request core -----------------------------------------------------

QUrl TvlmWebForm::WebBaseAddress() const
{
    QUrl url;
    // Without the settings form the address falls back to https, the service's public host and
    // port 443.
    url.setScheme(TRegForm ? TRegForm->WebScheme : QStringLiteral("https"));
    url.setHost(TRegForm ? TRegForm->WebHost : QStringLiteral("api.tallora.com"));
    const int port = TRegForm ? int(TRegForm->WebPort) : 443;
    // A port outside 1 to 65535 is left out of the address, and the scheme's default then applies:
    // 0 with https means 443.
    if (port > 0 && port < 65536)
        url.setPort(port);
    url.setPath(QStringLiteral("/api/"));
    return url;
}

QUrl TvlmWebForm::WebUrl(const QString &relativePath, const QStringList &parameters, bool trailingSlash) const
{
    QByteArray path = WebBaseAddress().toEncoded();
    // Slashes in the relative path are kept as separators. None is added between it and the first
    // parameter, so a path that takes parameters has to end with "/".
    path += QUrl::toPercentEncoding(relativePath, "/");
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        if (i > 0)
            path += '/';
        // Here a slash is encoded too, so a parameter stays one segment: path "results/" with "A
        // B" and "x/y" gives "results/A%20B/x%2Fy".
        path += QUrl::toPercentEncoding(parameters.at(i));
    }
    // The test avoids a double slash when the relative path already ends with one and there are no
    // parameters.
    if (trailingSlash && !path.endsWith('/'))
        path += '/';
    // The text is already percent-encoded, so it is parsed as such; treating it as plain text
    // could encode the percent signs again.
    return QUrl::fromEncoded(path, QUrl::StrictMode);
}

void TvlmWebForm::SendRequest(TvlmWebRequest *component, bool post, const QUrl &url, TWebFinish finish,
                              TWebCallback done)
{
    // Both callbacks are moved into the completion, which keeps them alive after SendRequest has
    // returned and until the reply arrives.
    auto completion = [this, component, finish = std::move(finish), done = std::move(done)](bool ok,
                                                                                            const QString &failure) {
        // A failure without a text marks an abandoned request. It returns before ResetRequest,
        // because the channel now belongs to the newer request and a reset would disturb that one.
        // The shared error text is not touched either.
        if (!ok && failure.isEmpty()) {
            // Abandoned for a newer request on the same channel.
            if (done)
                done(false);
            return;
        }
        bool result = ok;
        // `finish` has the last word: it can turn a delivered reply into a failure, or accept a
        // failed one. When it is given, the failure text is not stored here, so it must set
        // LastErrorText itself if the user is to see it.
        if (finish) {
            result = finish(ok, failure);
        } else if (!ok) {
            LastErrorText = failure;
        }
        // The reset comes before `done`, so that the callback can start the next request on the
        // same channel without having it reset afterwards.
        ResetRequest(component);
        if (done)
            done(result);
    };
    if (post)
        component->Post(url, std::move(completion));
    else
        component->Get(url, std::move(completion));
}

void TvlmWebForm::FinishLater(TWebCallback done, bool result)
{
    if (!done)
        return;
    // A zero timer runs the callback from the event loop, after the caller has returned, so an
    // operation that is finished at once behaves like one that waited for a reply. With the form
    // as context, the call is dropped if the form is destroyed first.
    QTimer::singleShot(0, this, [done = std::move(done), result]() { done(result); });
}

void TvlmWebForm::ResetRequest(TvlmWebRequest *component)
{
    if (component)
        component->Reset();
}

QString TvlmWebForm::GetLastErrorText() const
{
    return GetWebErrorText(LastErrorText);
}

void TvlmWebForm::ShowWebError()
{
    QString text = GetWebErrorText(LastErrorText);
    if (!ServerMessageText.isEmpty()) {
        // The box shows the beginning of what the service said (an error
        // page can be megabytes); the log keeps all of it.
        qCWarning(lcWeb).noquote() << "message from the server:" << ServerMessageText;
        QString shown = ServerMessageText;
        if (shown.size() > ServerMessageShownChars) {
            qsizetype cut = ServerMessageShownChars;
            // With a limit of 500 the last character kept has index 499. If that is the first half
            // of a surrogate pair, the cut moves back to 499 characters so that no half character
            // is shown.
            if (shown.at(cut - 1).isHighSurrogate())
                --cut;
            shown = shown.left(cut) + QStringLiteral("...");
        }
        text += QStringLiteral("\n\nMessage from server:\n\n") + shown;
    }
    DialogGateway::message(text, QStringLiteral("Velmora"), QMessageBox::Ok, QMessageBox::Ok,
                           DialogGateway::Icon::Warning);
    // Both texts are cleared once shown, so that the next error box does not repeat an old server
    // message.
    LastErrorText.clear();
    ServerMessageText.clear();
}

bool TvlmWebForm::CheckCentreGuid(const QString &guid)
{
    // An empty GUID fails without setting LastErrorText, unlike a malformed one, so the caller has
    // no new text to show for it.
    if (guid.isEmpty())
        return false;
    // 32 hex digits and 4 dashes make 36 characters. With another length the loop below does not
    // run at all.
    bool ok = guid.size() == 36;
    for (qsizetype i = 0; ok && i < guid.size(); ++i) {
        const QChar c = guid.at(i);
        // Dashes at these indexes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            ok = c == QLatin1Char('-');
        } else {
            // The ranges are spelled out because QChar's own digit test also accepts digits of
            // other scripts.
            const char16_t u = c.unicode();
            ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        }
    }
    if (!ok)
        LastErrorText = QStringLiteral(
            "Check that your centre name and password is entered correctly in the web tab of the settings window.");
    return ok;
}

QString TvlmWebForm::EncodePathText(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char(' '), QLatin1String("%20"));
    return out;
}

QString TvlmWebForm::CapitaliseFirstLetter(QString &text)
{
    // The caller's string is changed as well as returned, and an empty one is left alone.
    // Upper-casing follows the default locale.
    if (!text.isEmpty())
        text = QLocale().toUpper(text.left(1)) + text.mid(1);
    return text;
}

void TvlmWebForm::SetStatusText(const QString &text)
{
    if (LabelStatus)
        LabelStatus->setText(text);
}

void TvlmWebForm::LoadLocalDataFiles()
{
    // The stores are separate forms that may not exist yet, so each is tested before it is used.
    // The member list may still be loading when this method returns.
    if (vlmMemberDataForm) {
        // A big centre's list is read away from the screens, which show it
        // when the store has it.
        vlmMemberDataForm->LoadMemberListInBackground();
        vlmMemberDataForm->LoadCentreOptions();
    }
    if (vlmPersonalBestForm)
        vlmPersonalBestForm->LoadPBList();
    if (vlmCentreRecordsForm)
        vlmCentreRecordsForm->LoadRecordList();
}

void TvlmWebForm::ResetCentreOptions()
{
    // The options are emptied before the save, so that the emptied set is what gets stored.
    // Without the member data form they are emptied in memory alone.
    CentreOptions = s_centre_options();
    if (vlmMemberDataForm)
        vlmMemberDataForm->SaveCentreOptions();
}

// ---- hardware, feedback and usage reports ----

bool TvlmWebForm::IsReportPostingOn()
{
    return WebReports::IsReportPostingOn();
}

void TvlmWebForm::SaveReport(const s_unit_upload &report, const QString &fileName, bool post, TWebCallback done)
{
    Reports->SaveReport(report, fileName, post, std::move(done));
}

void TvlmWebForm::SubmitDeviceReport(const s_unit_upload &report, const QString &fileName)
{
    Reports->SubmitDeviceReport(report, fileName);
}

std::unique_ptr<s_unit_upload> TvlmWebForm::LoadReport(const QString &day, const QString &fileName)
{
    return Reports->LoadReport(day, fileName);
}

void TvlmWebForm::PostReport(const s_unit_upload &report, TWebCallback done)
{
    Reports->PostReport(report, std::move(done));
}

void TvlmWebForm::PostPendingReports(const QString &day, const QString &fileName, TWebCallback done)
{
    Reports->PostPendingReports(day, fileName, std::move(done));
}

void TvlmWebForm::SetHardwareReportUnit(const s_unit_data *unit, s_unit_upload *report, int index,
                                        const QString &description)
{
    Reports->SetHardwareReportUnit(unit, report, index, description);
}

void TvlmWebForm::SubmitHardwareReport(const s_unit_upload &report)
{
    Reports->SubmitHardwareReport(report);
}

// ---- published versions and the version labels ----

QString TvlmWebForm::ApplicationTitle()
{
    return WebVersions::ApplicationTitle();
}

bool TvlmWebForm::ShowVersionLabel(QLabel *label)
{
    // This works without a web client too: Versions is then passed as null.
    return WebVersions::ShowVersionLabel(label, vlmWebForm ? vlmWebForm->Versions : nullptr);
}

bool TvlmWebForm::FirmwareProductForUnit(int type, int version, QString *name, WebVersions::TFirmwareRecord *record)
{
    return WebVersions::FirmwareProductForUnit(type, version, name, record);
}

s_application_update_data *TvlmWebForm::FirmwareRecordForUnit(int type, int version)
{
    // Unlike the static FirmwareProductForUnit, this goes through the client's own Versions object
    // and so needs an existing client.
    return Versions->FirmwareRecordForUnit(type, version);
}

void TvlmWebForm::GetLatestReleaseVersion(TWebCallback done)
{
    Versions->GetLatestReleaseVersion(std::move(done));
}

void TvlmWebForm::GetLatestBetaVersion(TWebCallback done)
{
    Versions->GetLatestBetaVersion(std::move(done));
}

void TvlmWebForm::GetLatestFirmwareForUnit(int type, int version, TWebCallback done)
{
    Versions->GetLatestFirmwareForUnit(type, version, std::move(done));
}

void TvlmWebForm::GetLatestFirmwareVersions()
{
    Versions->GetLatestFirmwareVersions();
}

bool TvlmWebForm::IsVersionLookupPending(const s_application_update_data *record) const
{
    return Versions->IsVersionLookupPending(record);
}

void TvlmWebForm::PostApplicationActivity(const s_application_update_data *record, TWebCallback done)
{
    Versions->PostApplicationActivity(record, std::move(done));
}

// ---- start-line lanes ----

void TvlmWebForm::PostTrackLanes(const s_race_start_put_data &lanes, TWebCallback done)
{
    TrackLanes->PostTrackLanes(lanes, std::move(done));
}

void TvlmWebForm::GetTrackLanes(s_race_start_get_data *record, TWebCallback done)
{
    // The request is asynchronous, so the record is not yet filled when this returns. Keep it
    // alive until `done` has run.
    TrackLanes->GetTrackLanes(record, std::move(done));
}

void TvlmWebForm::GetTrackLanesForCentre(QList<s_start_line_data> *list, TWebCallback done)
{
    // As with GetTrackLanes, the list has to outlive the request and should be read from `done`.
    TrackLanes->GetTrackLanesForCentre(list, std::move(done));
}

void TvlmWebForm::UpdateCurrentStartLine(TWebCallback done)
{
    TrackLanes->UpdateCurrentStartLine(std::move(done));
}

void TvlmWebForm::PostTrackLanesList(const s_start_line &record, const QList<s_start_line_lane> &lanes,
                                     TWebCallback done)
{
    TrackLanes->PostTrackLanesList(record, lanes, std::move(done));
}

// ---- announcements ----

void TvlmWebForm::GetAnnouncements(const QString &area, TWebCallback done)
{
    Announcements->GetAnnouncements(area, std::move(done));
}

// ---- result upload and live race data ----

void TvlmWebForm::UploadResults(const QList<s_event_data> &rows, TUploadCallback done)
{
    // The upload reports through its own callback type, taken from WebResultUpload, and not
    // through TWebCallback as the other forwarded requests do.
    Uploads->UploadResults(rows, std::move(done));
}

void TvlmWebForm::PostAdventureRaceData(const QStringList &texts, TWebCallback done)
{
    Uploads->PostAdventureRaceData(texts, std::move(done));
}
