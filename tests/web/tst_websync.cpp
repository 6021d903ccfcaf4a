/*
 * Runs the application's web client objects against a local server that plays the service, then
 * compares the requests that arrived, the settings and records that changed, and the dialog texts
 * shown. The forms are built once and hang on global pointers; before each test the settings,
 * canned answers, counters and log are put back to one starting state. What that reset leaves out,
 * such as loaded members and centre options, carries over into later tests. Dialog answers are
 * queued before the call that raises the dialog, and callbacks arrive through the event loop, so
 * the tests wait for a flag.
 */
#include "TestSupport.h"

#include "WebStandIn.h"
#include "core/Appversion.h"
#include "core/Registry.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "web/WebResultsCache.h"
#include "web/vlmWeb.h"
#include "web/vlmWebRequest.h"

#include <QDir>
#include <QTcpServer>

// passwordCheck keeps its answers in a test data column, which Qt stores as QVariant, so the type
// has to be known to the meta-type system. The macro must stand outside the namespaces.
Q_DECLARE_METATYPE(WebStandIn::Answer)

// Sign-in, the centre's data and the start-up load against the local
// stand-in of the results service.
namespace {

const QString Centre = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
// passwordCheck searches the log for the typed text, so this must be a text that no ordinary log
// line would contain.
const QString Password = QStringLiteral("standin-pass");

// Messages since the last init(). It lives at file scope because a Qt message handler is a plain
// function and cannot carry a pointer to the test object.
QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

// Keeps a copy and passes the message on to the handler installed before it, so the normal test
// output still appears.
void captureMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_log << text;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

} // namespace

// A slot whose name ends in _data fills the rows for the slot of the same name, and Qt Test calls
// init() again before each row.
class TestWebSync : public QObject
{
    Q_OBJECT

    WebStandIn Service;
    quint16 Port = 0;
    int LoginTabShown = 0;
    // Stands for the keyboard state: the sign-in object asks the hook set in initTestCase, so the
    // result does not depend on the real key.
    bool CapsLock = false;

    // Lets the system pick a free port and gives it up again, so that a connection is refused at
    // once and no time-out has to run. The number is read before close(), as a closed server
    // reports port 0.
    quint16 deadPort()
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        return port;
    }

    // Cuts each path to its first two parts, which drops GUIDs and other arguments:
    // "centrelist/getcheckcentrepassword/3f25..." becomes "centrelist/getcheckcentrepassword". The
    // order of arrival is kept.
    QStringList requestPaths() const
    {
        QStringList out;
        for (const WebStandIn::Request &r : Service.requests())
            out << r.path.section(QLatin1Char('/'), 0, 1);
        return out;
    }

    // finished is separate from ok so that a callback that never came can be told from a refusal.
    struct Check
    {
        bool finished = false;
        bool ok = false;
        QString error;
    };
    // Turns a callback-style check into a plain call: it starts the check, keeps the event loop
    // running until the callback has filled the result, and returns that.
    static Check password(const std::function<void(WebSignIn::TPasswordCallback)> &start)
    {
        Check out;
        start([&out](bool ok, const QString &error) {
            out.finished = true;
            out.ok = ok;
            out.error = error;
        });
        // The QTRY macros leave with a bare return, which does not compile in a function that
        // returns a Check. The lambda gives them a void function to leave; a time-out is still
        // recorded as a test failure.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(out.finished, 20000); }();
        return out;
    }

  private slots:
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(captureMessages);
        // Switches on every level of the program's own log categories. A disabled category would
        // not reach captureMessages, and the search for the password in the log would prove less.
        QLoggingCategory::setFilterRules(QStringLiteral("velmora.*=true"));
        TRegForm = new TTRegForm;
        vlmWebForm = new TvlmWebForm;
        vlmMemberDataForm = new TvlmMemberDataForm;
        vlmPersonalBestForm = new TvlmPersonalBestForm;
        vlmCentreRecordsForm = new TvlmCentreRecordsForm;
        vlmWebForm->ShowLoginTab = [this] { ++LoginTabShown; };
        vlmWebForm->SignIn->CapsLockState = [this] { return CapsLock; };
        Port = Service.start();
        QVERIFY(Port != 0);
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
    }

    // The starting state is a program past its first setup, with automatic sync on and a password
    // entered but not yet confirmed.
    void init()
    {
        Service.clearAnswers();
        Service.clearRequests();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        TRegForm->SetWebPort(Port);
        TRegForm->SetInitialWebSetup(true);
        TRegForm->SetAutoWebSync(true);
        TRegForm->SetCentreGUID(Centre);
        TRegForm->SetCentreName(QStringLiteral("Old Name"));
        TRegForm->SetCentreID(QStringLiteral("9"));
        TRegForm->SetCentreSeason(QStringLiteral("2025"));
        TRegForm->SetPassword(Password);
        // Emptied so that a value found here after a load was put there by that load; the failure
        // tests expect it to stay empty.
        TRegForm->SetCorrectPassword(QString());
        TRegForm->SetCentrePassword(QString());
        vlmWebForm->Events->TodayEventList.clear();
        vlmWebForm->LastErrorText.clear();
        LoginTabShown = 0;
        CapsLock = false;
        g_log.clear();
    }

    void firstStartAsksForTheLogin_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("autoSync");
        QTest::newRow("OK opens the login") << "OK" << true;
        QTest::newRow("Cancel, no auto sync") << "Cancel" << false;
    }

    // The two answers leave InitialWebSetup differently. After OK it stays false, so the next
    // start would ask again; Cancel sets it to true and the start goes on with the local data.
    void firstStartAsksForTheLogin()
    {
        QFETCH(QString, answer);
        QFETCH(bool, autoSync);
        TRegForm->SetInitialWebSetup(false);
        TRegForm->SetAutoWebSync(autoSync);
        // A cached event list of today for the local load to find.
        QVERIFY(WebResultsCache::WriteEventCacheFile({s_event_guids{"ev", "100m"}}, WebResultsCache::TodayCacheDate()));
        DialogGateway::addAnswer(QStringLiteral("Centre ID and Password"), answer);

        vlmWebForm->StartWebSync();

        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        // Holds for both rows: OK stops before any load, and with automatic sync off the Cancel
        // row reads the cached event list.
        QVERIFY(Service.requests().isEmpty());
        if (answer == QLatin1String("OK")) {
            QCOMPARE(LoginTabShown, 1);
            QVERIFY(!TRegForm->InitialWebSetup);
            QVERIFY(vlmWebForm->Events->TodayEventList.isEmpty()); // nothing loaded either
        } else {
            QCOMPARE(LoginTabShown, 0);
            QVERIFY(TRegForm->InitialWebSetup);
            QCOMPARE(vlmWebForm->Events->TodayEventList.size(), 1);
        }
    }

    void startupLoadFillsTheCentresData()
    {
        vlmWebForm->StartWebSync();

        // The centre is matched by its GUID and takes the service's name.
        QCOMPARE(TRegForm->CentreName, QStringLiteral("Standin Athletics"));
        QCOMPARE(TRegForm->CentreID, QStringLiteral("1234"));
        QCOMPARE(TRegForm->CentreSeason, QStringLiteral("2026"));
        QCOMPARE(vlmWebForm->CentreCount, 2);
        const auto list = Service.requestsTo(QStringLiteral("centrelist/getcentrelist"));
        // requestsTo() selects by the beginning of the path, so a count of one also shows that the
        // list was not fetched again later in the load.
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0).header("Authorization"), QByteArray("582"));
        // Then the chain, in order.
        QCOMPARE(requestPaths(),
                 (QStringList{"centrelist/getcentrelist", "eventtype/getalleventtypes",
                              "eventrules/GetCentreEventRules", "memberlist/getmemberlist", "pblist/getpblist",
                              "centrerecordlist/GetCentreRecordList", "events/geteventsforcentre"}));
        QVERIFY(vlmMemberDataForm->FindMemberByGuid(QStringLiteral("m-0001")));
        QVERIFY(vlmMemberDataForm->FindMemberByGuid(QStringLiteral("m-0002")));
        QCOMPARE(vlmPersonalBestForm->PBCount, 1);
        QCOMPARE(vlmCentreRecordsForm->RecordCount, 1);
        QCOMPARE(vlmWebForm->Events->TodayEventList.size(), 1);
        // The setting holds the password in encoded form, hence the decoding before the
        // comparison. aFailedStepEndsTheLoad shows that it stays empty when the chain breaks off.
        QCOMPARE(TTRegForm::DecodePassword(TRegForm->CorrectPassword), Password);
        QVERIFY(!vlmWebForm->isVisible());
        QVERIFY(DialogGateway::shownTexts().isEmpty());
        // The members were saved in the matched centre's folder.
        QVERIFY(QFile::exists(GetUserDataFolder(QStringLiteral("Standin Athletics"), QStringLiteral("2026")) +
                              QStringLiteral("member_list.dat")));
    }

    void centreListRecords()
    {
        // No centre of the list has our GUID: the centre settings stay, the
        // load still runs. A centre without a season counts; one without a
        // GUID does not.
        Service.setAnswer(QStringLiteral("centrelist/getcentrelist"),
                          WebStandIn::Answer::json(R"([{"name": "A", "id": "1", "fob": "f-1"}, )"
                                                   R"({"name": "B", "id": "2", "season": "2026"}])"));
        vlmWebForm->StartWebSync();
        // The reply has two objects, but B has no "fob" and is dropped, which leaves one.
        QCOMPARE(vlmWebForm->CentreCount, 1);
        // A's missing season is stored as an empty string, so the column still has one entry for
        // each counted centre.
        QCOMPARE(vlmWebForm->ColumnLists[3], QStringList{QString()});
        QCOMPARE(TRegForm->CentreName, QStringLiteral("Old Name"));
        QCOMPARE(TRegForm->CentreSeason, QStringLiteral("2025"));
        QCOMPARE(Service.requestsTo(QStringLiteral("memberlist/")).size(), 1);
    }

    // An unreachable service costs one message, after which today's events come from the cache
    // file.
    void withoutTheServiceTheLocalCopiesAreUsed()
    {
        // The other test that writes today's cache file uses "100m"; "800m" proves that the file
        // read back is the one written here.
        QVERIFY(WebResultsCache::WriteEventCacheFile({s_event_guids{"ev", "800m"}}, WebResultsCache::TodayCacheDate()));
        TRegForm->SetWebPort(deadPort());
        DialogGateway::addAnswer(QStringLiteral("error"), QStringLiteral("OK"));
        vlmWebForm->StartWebSync();
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        QVERIFY(DialogGateway::shownTexts().at(0).contains(QStringLiteral("Connection refused")));
        QCOMPARE(vlmWebForm->Events->TodayEventList.size(), 1);
        QCOMPARE(vlmWebForm->Events->TodayEventList.at(0).eventType, QStringLiteral("800m"));
        QVERIFY(TTRegForm::DecodePassword(TRegForm->CorrectPassword).isEmpty());
    }

    // The member list is the fourth of seven requests, so a failure here has steps before and
    // after it. The later ones must not be sent.
    void aFailedStepEndsTheLoad()
    {
        Service.setAnswer(QStringLiteral("memberlist/"), WebStandIn::Answer::status(500));
        DialogGateway::addAnswer(QStringLiteral("Server error 500"), QStringLiteral("OK"));
        vlmWebForm->StartWebSync();
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        QVERIFY(Service.requestsTo(QStringLiteral("pblist/")).isEmpty());
        QVERIFY(Service.requestsTo(QStringLiteral("events/")).isEmpty());
        QVERIFY(TTRegForm::DecodePassword(TRegForm->CorrectPassword).isEmpty());
        QVERIFY(!vlmWebForm->isVisible());
    }

    // Only the JSON value true confirms a password. Any other reply with code 200 counts as a
    // wrong password, while a failed request gets its own text, since it says nothing about the
    // password.
    void passwordCheck_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<WebStandIn::Answer>("answer");
        QTest::addColumn<bool>("capsLock");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        const WebStandIn::Answer canned; // code 200, empty body: the stand-in's own check is used
        QTest::newRow("true") << Password << WebStandIn::Answer::json("true") << false << true << QString();
        QTest::newRow("false") << "wrong" << WebStandIn::Answer::json("false") << false << false
                               << "Incorrect centre password.";
        // The caps lock hint is added to the refusal text; the same reply with the key off gives
        // the first sentence alone.
        QTest::newRow("false, caps lock") << "wrong" << WebStandIn::Answer::json("false") << true << false
                                          << "Incorrect centre password.\n\nYour capslock seems to be on, try "
                                             "turning it off and re-entering your password.";
        QTest::newRow("other JSON is no confirmation") << "wrong" << WebStandIn::Answer::json(R"({"status": "ok"})")
                                                       << false << false << "Incorrect centre password.";
        QTest::newRow("null is no confirmation")
            << "wrong" << WebStandIn::Answer::json("null") << false << false << "Incorrect centre password.";
        QTest::newRow("not JSON") << "wrong" << WebStandIn::Answer::text("Denied") << false << false
                                  << "Incorrect centre password.";
        QTest::newRow("server error") << "wrong" << WebStandIn::Answer::status(500) << false << false
                                      << "Server error 500\n\nCheck that your password is entered correctly in the "
                                         "web tab of the settings window.";
    }

    void passwordCheck()
    {
        QFETCH(QString, typed);
        QFETCH(WebStandIn::Answer, answer);
        QFETCH(bool, capsLock);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        CapsLock = capsLock;
        Service.setAnswer(QStringLiteral("centrelist/getcheckcentrepassword/"), answer);
        // A marker: the outcome of a password check goes to its callback alone and must leave the
        // error text of earlier web calls as it was.
        vlmWebForm->LastErrorText = QStringLiteral("earlier failure");

        const Check check = password([&](auto done) { vlmWebForm->SignIn->CheckCentrePassword(typed, done); });
        QCOMPARE(check.ok, ok);
        QCOMPARE(check.error, error);
        QCOMPARE(vlmWebForm->LastErrorText, QStringLiteral("earlier failure"));
        const auto sent = Service.requestsTo(QStringLiteral("centrelist/getcheckcentrepassword/"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).path, QStringLiteral("centrelist/getcheckcentrepassword/") + Centre);
        // The typed text itself is sent as the header value, while the path carries only the
        // centre's GUID.
        QCOMPARE(sent.at(0).header("Authorization"), typed.toUtf8());
        // init() emptied this setting, so a refused password must leave it empty.
        QCOMPARE(TRegForm->GetCentrePassword(), ok ? typed : QString());
        // The password reaches no log line.
        for (const QString &line : std::as_const(g_log))
            QVERIFY2(!line.contains(typed), qPrintable(line));

        // A confirmed password is stored, and VerifyCentrePassword then answers from the stored
        // one. The request list is cleared first so that a second request would show.
        if (ok) {
            QCOMPARE(TRegForm->GetPassword(), typed);
            // The confirmed password is known locally from now on.
            Service.clearRequests();
            const Check again = password([&](auto done) { vlmWebForm->SignIn->VerifyCentrePassword(typed, done); });
            QVERIFY(again.ok);
            QVERIFY(Service.requests().isEmpty());
        }
    }

    // An empty password is refused through the callback like any other, but without a request.
    void verifyWithoutAPasswordAsksNothing()
    {
        const Check check = password([](auto done) { vlmWebForm->SignIn->VerifyCentrePassword(QString(), done); });
        QVERIFY(!check.ok);
        QVERIFY(Service.requests().isEmpty());
    }

    // Takes the options through four steps: a full reply, a local reload, a "null" reply and a
    // failed request. Each must leave the values of the first reply in place.
    void centreOptions()
    {
        vlmWebForm->CentreOptions = s_centre_options();
        // The reply has no such field, so this value survives only if a reply is merged into the
        // options and does not replace them as a whole.
        vlmWebForm->CentreOptions.hVFee = QStringLiteral("kept");
        int changed = 0;
        // The hook refers to a local counter, so it has to be removed before this function
        // returns.
        vlmWebForm->CentreOptionsChanged = [&changed] { ++changed; };
        bool finished = false, ok = false;
        vlmWebForm->GetCentreOptions(Centre, [&](bool r) { finished = true, ok = r; });
        QTRY_VERIFY(finished);
        QVERIFY(ok);
        QCOMPARE(vlmWebForm->CentreOptions.AllowCalendarAPI, QStringLiteral("true"));
        QCOMPARE(vlmWebForm->CentreOptions.autoNumber, QStringLiteral("true"));
        QCOMPARE(vlmWebForm->CentreOptions.hVFee, QStringLiteral("kept")); // not in the reply
        // Saved with the member store and read back the same.
        vlmWebForm->CentreOptions = s_centre_options();
        vlmMemberDataForm->LoadCentreOptions();
        QCOMPARE(vlmWebForm->CentreOptions.AllowCalendarAPI, QStringLiteral("true"));

        // "null" is no failure and changes nothing; a failure keeps the options.
        Service.setAnswer(QStringLiteral("centrelist/getcentreoptions/"), WebStandIn::Answer::json("null"));
        // Reset before every fetch; left at true, the wait below would end at once and ok would
        // still hold the previous result.
        finished = false;
        vlmWebForm->GetCentreOptions(Centre, [&](bool r) { finished = true, ok = r; });
        QTRY_VERIFY(finished);
        QVERIFY(ok);
        QCOMPARE(vlmWebForm->CentreOptions.AllowCalendarAPI, QStringLiteral("true"));
        Service.setAnswer(QStringLiteral("centrelist/getcentreoptions/"), WebStandIn::Answer::status(404));
        finished = false;
        vlmWebForm->GetCentreOptions(Centre, [&](bool r) { finished = true, ok = r; });
        QTRY_VERIFY(finished);
        QVERIFY(!ok);
        QCOMPARE(vlmWebForm->CentreOptions.AllowCalendarAPI, QStringLiteral("true"));
        // Counts over the whole test: three fetches and one local load give three notifications.
        QCOMPARE(changed, 3);
        vlmWebForm->CentreOptionsChanged = nullptr;
    }
};

VELMORA_TEST_MAIN(TestWebSync)
#include "tst_websync.moc"
