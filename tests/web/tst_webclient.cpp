#include "TestSupport.h"

#include "LoopGapMeter.h"
#include "MemberListReply.h"
#include "WaitFor.h"
#include "WebStandIn.h"
#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "web/vlmWeb.h"
#include "web/vlmWebRequest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QThread>

// The web client's downloads and failures against the local stand-in of the
// results service.
namespace {

const QString Guid = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

// A self-signed certificate for 127.0.0.1 (test only): no client trusts it.
const QByteArray UntrustedCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBfzCCASWgAwIBAgIUPnQY1wHfqSpYqRbDVpncJxZw1K4wCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxMzExNTQ0MloYDzIxMjYxMTE5
MTE1NDQyWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAQ0jNkifwMoe8/riBWuDeziZHFmAt0Uwd+5Go1nCm7vf4LziyOpC3CG
ING2Go5GxM+52KXhHx4WyC0WGGBktkmWo1MwUTAdBgNVHQ4EFgQU7pWon63R3APK
LIbcWyDctphIPdgwHwYDVR0jBBgwFoAU7pWon63R3APKLIbcWyDctphIPdgwDwYD
VR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNIADBFAiEAu0noCErunNxE32I1rr6P
XgIKfqYPyXP0t0v6ari2y60CIDQwYenxNaG+1FluiREY94AD6W1HU6R9IwuFqzZk
Dm8W
-----END CERTIFICATE-----
)";
const QByteArray UntrustedKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgjOtACSmFnPWEG3VW
uaa9Q8aDdhJCWyqH2Lv5QqAzE0ahRANCAAQ0jNkifwMoe8/riBWuDeziZHFmAt0U
wd+5Go1nCm7vf4LziyOpC3CGING2Go5GxM+52KXhHx4WyC0WGGBktkmW
-----END PRIVATE KEY-----
)";

QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

void captureMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_log << text;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// A web stand-in serving one answer from a thread of its own, so that its
// work is not counted as the client's.
struct FarService
{
    QThread thread;
    QObject anchor;
    WebStandIn *service = nullptr;
    quint16 port = 0;

    FarService(const QString &path, const QByteArray &json)
    {
        anchor.moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            &anchor,
            [&] {
                service = new WebStandIn;
                service->setAnswer(path, WebStandIn::Answer::json(json));
                port = service->start();
            },
            Qt::BlockingQueuedConnection);
    }
    ~FarService()
    {
        QMetaObject::invokeMethod(
            &anchor, [this] { delete service; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

} // namespace

class TestWebClient : public QObject
{
    Q_OBJECT

    WebStandIn Service;
    // Another host as far as the client can tell (another port).
    WebStandIn Elsewhere;

    // A request on a channel, as the client sends it; its outcome.
    bool send(TvlmWebRequest *component, bool post, const QString &path)
    {
        component->PostData = post ? QByteArrayLiteral("{\"centreGuid\": \"x\"}") : QByteArray();
        if (component == vlmWebForm->SignIn->passwordCheck)
            component->OtherHeaders = {{"Authorization", "Zq7-centre-secret"}};
        return run([&](TWebCallback done) {
            vlmWebForm->SendRequest(component, post, vlmWebForm->WebUrl(path), nullptr, done);
        });
    }

    // Runs a request and waits (with a deadline) for its callback.
    static bool run(const std::function<void(TWebCallback)> &start, int deadlineMs = 20000)
    {
        bool finished = false;
        bool result = false;
        int calls = 0;
        start([&](bool ok) {
            finished = true;
            result = ok;
            ++calls;
        });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(finished, deadlineMs); }();
        if (!finished)
            return false;
        QCoreApplication::processEvents();
        if (calls != 1)
            qWarning("callback ran %d times", calls);
        return result && calls == 1;
    }

    void pointAt(quint16 port)
    {
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(port);
    }

    // A small catalogue: entry 0, 100m (gated), Relay (gated).
    static void smallCatalogue()
    {
        QList<s_event_entry> list;
        s_event_entry select;
        select.name = QStringLiteral("Select Event");
        list << select;
        s_event_entry sprint;
        sprint.name = QStringLiteral("100m");
        sprint.guid = QStringLiteral("e-100");
        sprint.uom = QStringLiteral("ss.ss");
        sprint.category = QStringLiteral("running");
        sprint.type = 2;
        sprint.default_type = 2;
        sprint.record_type = 1;
        sprint.rules = QStringLiteral("old rules");
        sprint.centre_guid = Guid;
        list << sprint;
        s_event_entry relay = sprint;
        relay.name = QStringLiteral("Relay");
        relay.guid = QStringLiteral("e-relay");
        relay.rules = QStringLiteral("relay rules");
        relay.type = 1;
        list << relay;
        TRegForm->EventList = list;
        TRegForm->SetNewEventCount(qint32(list.size()));
    }

  private slots:
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(captureMessages);
        QLoggingCategory::setFilterRules(QStringLiteral("velmora.*=true"));
        TRegForm = new TTRegForm;
        TRegForm->SetCentreName(QStringLiteral("North"));
        TRegForm->SetCentreSeason(QStringLiteral("2026"));
        TRegForm->SetCentreGUID(Guid);
        vlmLog = new TvlmLog;
        vlmWebForm = new TvlmWebForm;
        vlmMemberDataForm = new TvlmMemberDataForm;
        vlmPersonalBestForm = new TvlmPersonalBestForm;
        vlmCentreRecordsForm = new TvlmCentreRecordsForm;
        // Out of the box the service is reached over HTTPS.
        QCOMPARE(vlmWebForm->WebBaseAddress().toString(), QStringLiteral("https://api.tallora.com:443/api/"));
        QCOMPARE(TRegForm->WebAuthorization, QStringLiteral("582"));
        const quint16 port = Service.start();
        QVERIFY(port != 0);
        pointAt(port);
        QVERIFY(Elsewhere.start() != 0);
    }

    void init()
    {
        PlatformClock::useSystem();
        Service.clearAnswers();
        Service.clearRequests();
        Elsewhere.clearRequests();
        vlmWebForm->LastErrorText.clear();
        smallCatalogue();
    }

    void memberListFillsTheStore()
    {
        QVERIFY(run([](TWebCallback done) { vlmWebForm->GetMemberList(Guid, done); }));
        QCOMPARE(vlmWebForm->MemberCount, 2);
        QVERIFY(vlmMemberDataForm->FindMemberByGuid(QStringLiteral("m-0001")));
        QVERIFY(vlmMemberDataForm->FindMemberByRFID(QStringLiteral("E200002")));
        const auto sent = Service.requestsTo(QStringLiteral("memberlist/getmemberlist/"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).method, QStringLiteral("GET"));
        QCOMPARE(sent.at(0).path, QStringLiteral("memberlist/getmemberlist/") + Guid);
        QCOMPARE(sent.at(0).header("Content-Type"), QByteArray("application/json"));
        QVERIFY(vlmWebForm->memberJSON->Idle());
    }

    void memberRowsWithoutEveryKeyAreDropped()
    {
        Service.setAnswer(QStringLiteral("memberlist/"),
                          WebStandIn::Answer::json(
                              R"([{"memberGuid": "m-10", "memberID": "10", "ageGroup": "9", "gender": "F",)"
                              R"( "firstname": "Cat", "surname": "Cole", "club": null, "rfid": "T10", "status": "A"},)"
                              R"( {"memberGuid": "m-11", "memberID": "11", "ageGroup": "9", "gender": "F",)"
                              R"( "firstname": "Dee", "surname": "Dunn", "club": "X", "rfid": "T11"},)"
                              R"( {"memberGuid": "m-12", "memberID": "12", "ageGroup": "9", "gender": "M", "extra": 1,)"
                              R"( "firstname": "Eli", "surname": "Eng", "club": "X", "rfid": "T12", "status": "A",)"
                              R"( "surname": "Ely"}])"));
        QVERIFY(run([](TWebCallback done) { vlmWebForm->GetMemberList(Guid, done); }));
        QCOMPARE(vlmWebForm->ColumnLists[4], QStringList({"m-10", "m-12"}));
        QCOMPARE(vlmWebForm->ColumnLists[10], QStringList({"", "X"}));      // null is seen, empty
        QCOMPARE(vlmWebForm->ColumnLists[9], QStringList({"Cole", "Ely"})); // the later value counts
        QVERIFY(vlmMemberDataForm->FindMemberByGuid(QStringLiteral("m-12")));
        QVERIFY(!vlmMemberDataForm->FindMemberByGuid(QStringLiteral("m-11")));
    }

    // A centre with 20,000 members: the reply is read on a worker thread
    // and lands in the column lists whole. The longest turn of the event loop
    // is logged, not judged: bench_webparse gives the figures, and the next
    // test shows the loop turning while the rows are merged.
    void largeMemberListLandsWhole()
    {
        constexpr int Members = 20000;
        const FarService far(QStringLiteral("memberlist/"), memberListReply(Members));
        auto pointBack = qScopeGuard([&] { pointAt(Service.port()); });
        QVERIFY(far.port != 0);
        pointAt(far.port);
        TvlmMemberDataForm *store = std::exchange(vlmMemberDataForm, nullptr);
        auto restore = qScopeGuard([store] { vlmMemberDataForm = store; });
        LoopGapMeter meter;
        QVERIFY(run([](TWebCallback done) { vlmWebForm->GetMemberList(Guid, done); }, 120000));
        qInfo("longest turn of the event loop: %.1f ms of work, %.1f ms late", meter.longestWorkMs(),
              meter.longestLateMs());
        QCOMPARE(vlmWebForm->MemberCount, Members);
        QCOMPARE(vlmWebForm->ColumnLists[4].size(), Members);
        QCOMPARE(vlmWebForm->ColumnLists[4].last(),
                 QStringLiteral("6d8a7db5-1954-5b7c-8692-%1").arg(Members - 1, 12, 10, QLatin1Char('0')));
        QCOMPARE(vlmWebForm->ColumnLists[12].size(), Members);
    }

    // A list downloaded again takes the texts of the last download where a
    // value is unchanged in its row; what changed, moved or is new reads as
    // the new reply has it, in the lists and in the member store.
    void memberListDownloadedAgainReadsAsSent()
    {
        const QStringList keys = {"memberGuid", "memberID", "ageGroup", "gender", "firstname",
                                  "surname",    "club",     "rfid",     "status"};
        auto reply = [&keys](const QList<QStringList> &rows) {
            QJsonArray array;
            for (const QStringList &row : rows) {
                QJsonObject member;
                for (int k = 0; k < keys.size(); ++k)
                    member.insert(keys.at(k), row.at(k));
                array.append(member);
            }
            return QJsonDocument(array).toJson(QJsonDocument::Compact);
        };
        const QStringList ann = {"g-a", "1", "U12", "F", "Ann", "Ay", "C1", "E2A", "active"};
        const QStringList ben = {"g-b", "2", "U14", "M", "Ben", "Bee", "C2", "E2B", "active"};
        const QStringList cat = {"g-c", "3", "U16", "F", "Cat", "Cee", "C1", "", "active"};
        QStringList annMarried = ann;
        annMarried[5] = QStringLiteral("Ayres");
        const QStringList dan = {"g-d", "4", "U12", "M", "Dan", "Dee", "C2", "E2D", "inactive"};
        const QList<QList<QStringList>> downloads = {{ann, ben, cat}, {ben, annMarried, dan, cat}};
        for (const QList<QStringList> &rows : downloads) {
            Service.setAnswer(QStringLiteral("memberlist/"), WebStandIn::Answer::json(reply(rows)));
            QVERIFY(run([](TWebCallback done) { vlmWebForm->GetMemberList(Guid, done); }));
            for (int k = 0; k < keys.size(); ++k) {
                QStringList column;
                for (const QStringList &row : rows)
                    column << row.at(k);
                QCOMPARE(vlmWebForm->ColumnLists[size_t(4 + k)], column);
            }
        }
        const s_member_data_ptr a = vlmMemberDataForm->FindMemberByGuid(QStringLiteral("g-a"));
        QVERIFY(a);
        QCOMPARE(a->surname, QStringLiteral("Ayres"));
        QVERIFY(vlmMemberDataForm->FindMemberByGuid(QStringLiteral("g-d")));
    }

    // A reply that arrives faster than its reader takes it: the pieces
    // waiting for the reader stay within the channel's bound (the network is
    // read no further meanwhile) and every member arrives; a reply over the
    // size limit still fails with its own error.
    void backgroundReplyWaitsWithinItsBound_data()
    {
        QTest::addColumn<int>("maxReplyMb");
        QTest::addColumn<QString>("error");
        QTest::newRow("the whole list") << 256 << QString();
        QTest::newRow("over the size limit") << 3 << QStringLiteral("Web error:\n\nReply too large: more than 3 MB");
    }

    void backgroundReplyWaitsWithinItsBound()
    {
        QFETCH(int, maxReplyMb);
        QFETCH(QString, error);
        constexpr int Members = 20000; // about 5 MB
        constexpr qint64 Bound = qint64(1) << 20;
        const FarService far(QStringLiteral("memberlist/"), memberListReply(Members));
        auto pointBack = qScopeGuard([&] { pointAt(Service.port()); });
        QVERIFY(far.port != 0);
        pointAt(far.port);
        TvlmMemberDataForm *store = std::exchange(vlmMemberDataForm, nullptr);
        auto restore = qScopeGuard([store] { vlmMemberDataForm = store; });
        TvlmWebRequest *channel = vlmWebForm->memberJSON;
        const TvlmWebRequest::TBackgroundRead read = channel->BackgroundRead;
        const qint64 maxReply = channel->MaxReplyBytes;
        auto undo = qScopeGuard([=] {
            channel->BackgroundRead = read;
            channel->MaxReplyBytes = maxReply;
            channel->MaxQueuedBytes = TvlmWebRequest::DefaultMaxQueuedBytes;
        });
        channel->MaxQueuedBytes = Bound;
        channel->MaxReplyBytes = qint64(maxReplyMb) << 20;
        // A reader slower than the network: it starts once the queue is
        // full or the whole body has arrived.
        auto peak = std::make_shared<std::atomic<qint64>>(-1);
        channel->BackgroundRead = [read, peak](TReplyReading &reading) {
            QDeadlineTimer deadline(TestSupport::scaledMs(60000));
            while (reading.QueuedBytes() < Bound && !reading.BodyEnded() && !reading.Stop && !deadline.hasExpired())
                QThread::msleep(1);
            const bool ok = read(reading);
            *peak = reading.PeakQueuedBytes();
            return ok;
        };
        const bool ok = run([](TWebCallback done) { vlmWebForm->GetMemberList(Guid, done); }, 120000);
        if (!error.isEmpty()) {
            QVERIFY(!ok);
            QCOMPARE(vlmWebForm->GetLastErrorText(), error);
            QVERIFY(channel->Idle());
            return;
        }
        QVERIFY(ok);
        QVERIFY2(*peak >= 0 && *peak <= Bound + TvlmWebRequest::ReadPieceBytes,
                 qPrintable(QStringLiteral("the reader's queue held %1 bytes").arg(peak->load())));
        QCOMPARE(vlmWebForm->MemberCount, Members);
        QCOMPARE(vlmWebForm->ColumnLists[4].size(), Members);
        QCOMPARE(vlmWebForm->ColumnLists[4].last(),
                 QStringLiteral("6d8a7db5-1954-5b7c-8692-%1").arg(Members - 1, 12, 10, QLatin1Char('0')));
        QCOMPARE(vlmWebForm->ColumnLists[12].size(), Members);
    }

    // The same 20,000 members into the member store: the store merges them
    // while the event loop keeps turning (ticks come between the reply being
    // read and the store taking the rows), takes them in one step (no tick
    // sees part of them), and member_list.dat reads back whole.
    void largeMemberListIsMergedWhileTheEventLoopTurns()
    {
        constexpr int Members = 20000;
        const FarService far(QStringLiteral("memberlist/"), memberListReply(Members));
        auto pointBack = qScopeGuard([&] { pointAt(Service.port()); });
        QVERIFY(far.port != 0);
        pointAt(far.port);
        vlmMemberDataForm->ClearMembers(true);
        vlmWebForm->ColumnLists[4].clear();
        const QString lastGuid = QStringLiteral("6d8a7db5-1954-5b7c-8692-%1").arg(Members - 1, 12, 10, QLatin1Char('0'));

        int ticksWhileMerging = 0;
        bool partial = false;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        connect(&probe, &QTimer::timeout, this, [&] {
            const int held = vlmMemberDataForm->MemberCount;
            if (held != 0 && held != Members)
                partial = true;
            if (held == 0 && vlmWebForm->ColumnLists[4].size() == Members)
                ++ticksWhileMerging;
        });
        probe.start();
        LoopGapMeter meter;
        QVERIFY(run([](TWebCallback done) { vlmWebForm->GetMemberList(Guid, done); }, 120000));
        probe.stop();
        qInfo("with the member store: longest turn %.1f ms of work, %.1f ms late; %d ticks while merging",
              meter.longestWorkMs(), meter.longestLateMs(), ticksWhileMerging);
        QVERIFY(!partial);
        QVERIFY2(ticksWhileMerging > 0, "the rows were merged in the turn that read the reply");
        QCOMPARE(vlmMemberDataForm->MemberCount, Members);
        QVERIFY(vlmMemberDataForm->FindMemberByGuid(lastGuid));
        QString number;
        QVERIFY(vlmMemberDataForm->GetMemberNumberByGuid(lastGuid, number));
        QCOMPARE(number, QString::number(1000 + Members - 1));

        TvlmMemberDataForm reread;
        reread.LoadMemberList();
        QCOMPARE(reread.MemberList.size(), Members);
        QCOMPARE(reread.MemberList.last()->guid, lastGuid);
        QCOMPARE(reread.MemberList.last()->rfid, vlmMemberDataForm->MemberList.last()->rfid);
        vlmMemberDataForm->ClearMembers(true);
    }

    // A member list whose second half is slow to come: the reader works
    // through the first half while the rest is still on its way (the reply
    // is read as it arrives, never held whole first), and the list lands
    // whole once the rest is there.
    void memberListIsReadAsItArrives()
    {
        constexpr int Members = 2000;
        const QByteArray body = memberListReply(Members);
        Service.setAnswer(QStringLiteral("memberlist/"), WebStandIn::Answer::json(body).heldAfter(body.size() / 2));
        auto restore = qScopeGuard([this] {
            Service.releaseHeld();
            Service.clearAnswers();
        });
        qint32 rowsRead = 0;
        const QMetaObject::Connection progress = connect(vlmWebForm->memberJSON, &TvlmWebRequest::Progress, this,
                                                         [&rowsRead](qint32 rows) { rowsRead = rows; });
        auto disconnectProgress = qScopeGuard([progress] { disconnect(progress); });
        bool finished = false;
        bool result = false;
        vlmWebForm->GetMemberList(Guid, [&](bool ok) {
            finished = true;
            result = ok;
        });
        QVERIFY2(TestSupport::waitFor([&] { return rowsRead > 0 || finished; }, 10000),
                 "nothing of the reply was read while its rest was on the way");
        QVERIFY(!finished);
        QVERIFY(rowsRead < Members);
        Service.releaseHeld();
        QVERIFY(TestSupport::waitFor([&] { return finished; }, 20000));
        QVERIFY(result);
        QCOMPARE(vlmWebForm->MemberCount, Members);
        QCOMPARE(vlmWebForm->ColumnLists[4].size(), Members);
        QCOMPARE(vlmWebForm->ColumnLists[4].last(),
                 QStringLiteral("6d8a7db5-1954-5b7c-8692-%1").arg(Members - 1, 12, 10, QLatin1Char('0')));
    }

    // A large reply that stops being JSON near its start: the reader gives
    // up there, the rest is not waited for or read, the caller hears once
    // ("Invalid JSON markup"), and the lists of the last download stay.
    void largeReplyThatIsNotJsonFailsOnce()
    {
        QVERIFY(run([](TWebCallback done) { vlmWebForm->GetPBList(Guid, done); }));
        const QStringList before = vlmWebForm->ColumnLists[15];
        QVERIFY(!before.isEmpty());
        Service.setAnswer(QStringLiteral("pblist/"),
                          WebStandIn::Answer::json("[{\"memberID\": oops" + QByteArray(8 << 20, ' ') + "]"));
        auto restore = qScopeGuard([this] { Service.clearAnswers(); });
        g_log.clear();
        int calls = 0;
        bool result = true;
        vlmWebForm->GetPBList(Guid, [&](bool ok) {
            ++calls;
            result = ok;
        });
        QVERIFY(TestSupport::waitFor([&] { return calls > 0; }, 20000));
        QVERIFY(TestSupport::waitFor([] { return vlmWebForm->pbJSON->Idle(); }, 20000));
        // Anything still queued for the channel has run by now.
        QTest::qWait(100);
        QCOMPARE(calls, 1);
        QVERIFY(!result);
        QCOMPARE(g_log.filter(QStringLiteral("reply is not JSON")).size(), 1);
        QCOMPARE(vlmWebForm->GetLastErrorText(), QStringLiteral("Web error:\n\n10232: Invalid JSON markup."));
        QCOMPARE(vlmWebForm->ColumnLists[15], before);
    }

    // A reply beyond the channel's bound is dropped as it arrives, with a
    // clear error, and the lists of the last download stay.
    void tooLargeReplyFailsAndKeepsTheLists()
    {
        QVERIFY(run([](TWebCallback done) { vlmWebForm->GetPBList(Guid, done); }));
        const QStringList before = vlmWebForm->ColumnLists[15];
        QVERIFY(!before.isEmpty());
        const qint64 bound = vlmWebForm->pbJSON->MaxReplyBytes;
        vlmWebForm->pbJSON->MaxReplyBytes = qint64(1) << 20;
        Service.setAnswer(QStringLiteral("pblist/"), WebStandIn::Answer::json(QByteArray(2 << 20, ' ') + "[]"));
        const bool ok = run([](TWebCallback done) { vlmWebForm->GetPBList(Guid, done); });
        vlmWebForm->pbJSON->MaxReplyBytes = bound;
        QVERIFY(!ok);
        QCOMPARE(vlmWebForm->GetLastErrorText(), QStringLiteral("Web error:\n\nReply too large: more than 1 MB"));
        QCOMPARE(vlmWebForm->ColumnLists[15], before);
        QVERIFY(vlmWebForm->pbJSON->Idle());
    }

    void malformedGuidSendsNothing()
    {
        QVERIFY(!run([](TWebCallback done) { vlmWebForm->GetPBList(QStringLiteral("not-a-guid"), done); }));
        QVERIFY(vlmWebForm->LastErrorText.startsWith(QStringLiteral("Check that your centre name")));
        QVERIFY(Service.requests().isEmpty());
    }

    void personalBestsFillTheStore()
    {
        Service.setAnswer(
            QStringLiteral("pblist/"),
            WebStandIn::Answer::json(
                R"([{"memberID": "101", "memberGuid": "m-0001", "eventName": "100m", "resultValue":)"
                R"( "12.34", "unitofmeasure": "ss.ss", "locationGuid": "l-1", "locationName": "Home"},)"
                R"( {"memberID": "102", "memberGuid": "m-0002", "eventName": "100m", "resultValue":)"
                R"( "13.00", "unitofmeasure": "ss.ss", "locationGuid": "l-1"},)"
                R"( {"memberID": "102", "memberGuid": "m-0002", "eventName": "Relay", "resultValue":)"
                R"( "50.00", "unitofmeasure": "ss.ss", "locationGuid": "l-1", "locationName": "Home"}])"));
        QVERIFY(run([](TWebCallback done) { vlmWebForm->GetPBList(Guid, done); }));
        QCOMPARE(vlmWebForm->ColumnLists[15], QStringList({"100m", "Relay"})); // no locationName: dropped
        QCOMPARE(vlmPersonalBestForm->PBCount, 2);
        QCOMPARE(vlmWebForm->PBCount, 2);

        // A reply that breaks off leaves the store as it was.
        Service.setAnswer(QStringLiteral("pblist/"),
                          WebStandIn::Answer::json(R"([{"memberID": "103", "memberGuid": "m-3", "eventName":)"
                                                   R"( "100m", "resultValue": "11.00", "unitofmeasure":)"
                                                   R"( "ss.ss", "locationGuid": "l-1", "locationName": "H"},)"
                                                   R"( {"memberID": )"));
        QVERIFY(!run([](TWebCallback done) { vlmWebForm->GetPBList(Guid, done); }));
        QCOMPARE(vlmWebForm->LastErrorText, QStringLiteral("10232: Invalid JSON markup."));
        QCOMPARE(vlmPersonalBestForm->PBCount, 2);
    }

    void recordsFillTheStore()
    {
        QVERIFY(run([](TWebCallback done) { vlmWebForm->GetCentreRecordList(Guid, done); }));
        QCOMPARE(vlmCentreRecordsForm->RecordCount, 1);
        QVERIFY(vlmCentreRecordsForm->FindRecord(QStringLiteral("100m"), QStringLiteral("M"), QStringLiteral("12"),
                                                 QStringLiteral("l-1")));
        const auto sent = Service.requestsTo(QStringLiteral("centrerecordlist/"));
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent.at(0).encodedPath.startsWith("centrerecordlist/GetCentreRecordList/"));
    }

    void clubsAndClubUsers()
    {
        vlmMemberDataForm->ClearClubs(false);
        QVERIFY(run([](TWebCallback done) { vlmWebForm->GetClubList(Guid, done); }));
        QCOMPARE(vlmMemberDataForm->ClubList.size(), 1);
        QCOMPARE(vlmMemberDataForm->ClubUserList.size(), 1);
        const s_club_user_data &u = *vlmMemberDataForm->ClubUserList.at(0);
        QVERIFY(u.canDownload);
        QVERIFY(!u.canEditFamily);
        QCOMPARE(u.userId, QStringLiteral("coach1"));
        QCOMPARE(vlmWebForm->ClubCount, 1);

        // "True" is not "true"; a club without a GUID and a user without an
        // e-mail are counted but not kept.
        Service.setAnswer(QStringLiteral("centrelist/getclublist/"),
                          WebStandIn::Answer::json(R"({"clubs": [{"name": "NoGuid"}, {"schoolGuid": "c2", "name":)"
                                                   R"( "B"}], "users": [{"email": "a@b", "canDownload": "True"},)"
                                                   R"( {"userId": "x"}]})"));
        QVERIFY(run([](TWebCallback done) { vlmWebForm->GetClubList(Guid, done); }));
        QCOMPARE(vlmWebForm->ClubCount, 2);
        QCOMPARE(vlmWebForm->ClubUserCount, 2);
        QCOMPARE(vlmMemberDataForm->ClubList.size(), 2);
        QCOMPARE(vlmMemberDataForm->ClubUserList.size(), 2);
        QVERIFY(!vlmMemberDataForm->ClubUserList.last()->canDownload);

        // No clubs at all is not a failure and changes nothing.
        Service.setAnswer(QStringLiteral("centrelist/getclublist/"),
                          WebStandIn::Answer::text("\"This centre has no clubs\"", 404));
        QVERIFY(run([](TWebCallback done) { vlmWebForm->GetClubList(Guid, done); }));
        QVERIFY(vlmWebForm->LastErrorText.isEmpty());
        QCOMPARE(vlmMemberDataForm->ClubList.size(), 2);
    }

    void userEventAccess()
    {
        QVERIFY(run([](TWebCallback done) {
            vlmWebForm->GetUserEventAccess(QStringLiteral("coach"), QStringLiteral("standin-user-pass"), done);
        }));
        QVERIFY(vlmWebForm->CurrentUser.has_value());
        QCOMPARE(vlmWebForm->CurrentUser->centreGuid, Guid);
        QCOMPARE(vlmWebForm->CurrentUser->CentreId, QStringLiteral("1234"));

        vlmWebForm->LastErrorText = QStringLiteral("earlier");
        QVERIFY(!run([](TWebCallback done) {
            vlmWebForm->GetUserEventAccess(QStringLiteral("coach"), QStringLiteral("wrong"), done);
        }));
        QVERIFY(!vlmWebForm->CurrentUser.has_value());
        QCOMPARE(vlmWebForm->LastErrorText, QStringLiteral("earlier"));
    }

    void bodiesAreValidJsonForAnyName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("quotes") << QStringLiteral("O\"Neil");
        QTest::newRow("backslash") << QStringLiteral("dom\\user");
        QTest::newRow("line break") << QStringLiteral("two\r\nlines");
        QTest::newRow("accent") << QString::fromUtf8("Ren\u00e9e");
    }
    void bodiesAreValidJsonForAnyName()
    {
        QFETCH(QString, name);
        run([&name](TWebCallback done) { vlmWebForm->GetUserEventAccess(name, QStringLiteral("pw\"1"), done); });
        const auto sent = Service.requestsTo(QStringLiteral("user/getusereventaccess"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).method, QStringLiteral("POST"));
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(sent.at(0).body, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value("username").toString(), name);
        QCOMPARE(o.value("password").toString(), QStringLiteral("pw\"1"));
        QCOMPARE(o.size(), 2);
    }

    void pathParameterStaysOneSegment()
    {
        const QUrl url =
            vlmWebForm->WebUrl(QStringLiteral("application/getapplicationmessages/"), {QStringLiteral("a/b c")});
        QVERIFY(run([&url](TWebCallback done) {
            vlmWebForm->SendRequest(vlmWebForm->Announcements->announcementsJSON, false, url, nullptr, done);
        }));
        const auto sent = Service.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).encodedPath, QByteArray("application/getapplicationmessages/a%2Fb%20c"));
    }

    void failuresGiveTheirUserText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        const QString offline = QStringLiteral(
            "Could not connect to server. Velmora will be running off line for now. You can connect later and "
            "then refresh the web connection from the settings window.");
        QTest::newRow("404") << 0
                             << "Server error 404\n\nCheck that your password is entered correctly in the web tab "
                                "of the settings window.";
        QTest::newRow("500") << 1
                             << "Server error 500\n\nCheck that your password is entered correctly in the web tab "
                                "of the settings window.";
        QTest::newRow("not json") << 2 << "Web error:\n\n10232: Invalid JSON markup.";
        QTest::newRow("time-out") << 3 << offline;
        QTest::newRow("refused") << 4 << "Web error:\n\n10061: [10061] Connection refused";
        QTest::newRow("unknown host") << 5 << offline;
    }
    void failuresGiveTheirUserText()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        switch (kind) {
        case 0:
            Service.setAnswer(QStringLiteral("memberlist/"), WebStandIn::Answer::status(404));
            break;
        case 1:
            Service.setAnswer(QStringLiteral("memberlist/"), WebStandIn::Answer::status(500, "boom"));
            break;
        case 2:
            Service.setAnswer(QStringLiteral("memberlist/"), WebStandIn::Answer::text("<html>oops</html>"));
            break;
        case 3:
            Service.setAnswer(QStringLiteral("memberlist/"), WebStandIn::Answer::never());
            break;
        case 4: {
            QTcpServer closed; // a port that was free a moment ago refuses
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            pointAt(port);
            break;
        }
        case 5:
            TRegForm->SetWebHost(QStringLiteral("no-such-host.invalid"));
            break;
        }
        const int before = vlmWebForm->MemberCount;
        bool finished = false;
        bool result = true;
        if (kind == 3)
            PlatformClock::setNow(QDateTime::currentDateTime());
        vlmWebForm->GetMemberList(Guid, [&](bool ok) {
            finished = true;
            result = ok;
        });
        if (kind == 3) {
            QTRY_COMPARE_WITH_TIMEOUT(Service.heldConnections(), 1, 10000);
            QVERIFY(!finished);
            PlatformClock::advance(14000);
            QTest::qWait(200);
            QVERIFY(!finished); // 15 s for the member list
            PlatformClock::advance(1500);
        }
        QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
        pointAt(Service.port());
        PlatformClock::useSystem();
        QVERIFY(!result);
        QCOMPARE(vlmWebForm->GetLastErrorText(), shown);
        QCOMPARE(vlmWebForm->MemberCount, before);
        QVERIFY(vlmWebForm->memberJSON->Idle());
    }

    void redirectsStayWithTheService_data()
    {
        QTest::addColumn<bool>("post");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("otherHost");
        QTest::addColumn<bool>("followed");
        QTest::newRow("GET 302 to another host") << false << 302 << true << false;
        QTest::newRow("GET 301 to another host") << false << 301 << true << false;
        QTest::newRow("POST 307 to another host") << true << 307 << true << false;
        QTest::newRow("POST 302 to another host") << true << 302 << true << false;
        QTest::newRow("POST 307 on the same host") << true << 307 << false << false;
        QTest::newRow("GET 302 on the same host") << false << 302 << false << true;
    }
    // A redirect never takes the password or a result batch to another
    // host, and a POST is never sent again; within the service a GET
    // follows.
    void redirectsStayWithTheService()
    {
        QFETCH(bool, post);
        QFETCH(int, status);
        QFETCH(bool, otherHost);
        QFETCH(bool, followed);
        const QByteArray target =
            "http://127.0.0.1:" + QByteArray::number(otherHost ? Elsewhere.port() : Service.port()) +
            "/api/centrelist/getcentrelist/";
        const QString from =
            post ? QStringLiteral("events/posteventresult/") : QStringLiteral("centrelist/getcheckcentrepassword/");
        Service.setAnswer(from, WebStandIn::Answer::redirect(status, target));
        TvlmWebRequest *channel = post ? vlmWebForm->Uploads->raceResultJSON : vlmWebForm->SignIn->passwordCheck;
        QCOMPARE(send(channel, post, from), followed);
        QCOMPARE(Elsewhere.requests().size(), 0);
        QCOMPARE(Service.requestsTo(QStringLiteral("centrelist/getcentrelist/")).size(), followed ? 1 : 0);
        QCOMPARE(Service.requestsTo(from).size(), 1);
        if (!followed)
            QCOMPARE(
                vlmWebForm->GetLastErrorText(),
                QStringLiteral("Web error:\n\n151: HTTP protocol error. %1 redirect to http://127.0.0.1:%2 refused.")
                    .arg(status)
                    .arg(otherHost ? Elsewhere.port() : Service.port()));
    }

    // The service closes the connection without answering: the request
    // reaches it once only and fails, whatever its method. (The stand-in
    // answers a second attempt normally, so a request sent again would
    // come back as a success.)
    void requestIsNotSentAgainWhenTheConnectionCloses_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("post");
        QTest::addColumn<QString>("path");
        QTest::newRow("result post") << "raceResultJSON" << true << "events/posteventresult/";
        QTest::newRow("centre list") << "centreJSON" << false << "centrelist/getcentrelist/";
        QTest::newRow("member list") << "memberJSON" << false << "memberlist/getmemberlist/" + Guid;
        QTest::newRow("track lanes") << "raceGetJSON" << false << "trackrace/gettracklanes/x/y";
    }
    void requestIsNotSentAgainWhenTheConnectionCloses()
    {
        QFETCH(QString, channel);
        QFETCH(bool, post);
        QFETCH(QString, path);
        auto *component = vlmWebForm->findChild<TvlmWebRequest *>(channel);
        QVERIFY(component);
        Service.clearRequests();
        Service.setAnswerOnce(path, WebStandIn::Answer::hangUp());
        QVERIFY(!send(component, post, path));
        QTest::qWait(300); // a second send would come at once
        QCOMPARE(Service.requestsTo(path).size(), 1);
        QCOMPARE(vlmWebForm->LastErrorText,
                 QStringLiteral("10054: [10054] Connection closed by the service without an answer"));
        vlmWebForm->LastErrorText.clear();
        // The channel works again for the next request.
        QVERIFY(send(component, post, path));
        QCOMPARE(Service.requestsTo(path).size(), 2);
    }

    // A certificate the client does not trust: the TLS layer's reason is
    // what the user is shown and what the log keeps.
    void certificateFailureIsShownAndLogged()
    {
        QSslServer tls;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(UntrustedCertificate));
        config.setPrivateKey(QSslKey(UntrustedKey, QSsl::Ec));
        tls.setSslConfiguration(config);
        QVERIFY(tls.listen(QHostAddress::LocalHost));
        TRegForm->SetWebScheme(QStringLiteral("https"));
        // By name: the address the service does not listen on (::1) refuses
        // while the other fails its certificate check.
        TRegForm->SetWebHost(QStringLiteral("localhost"));
        TRegForm->SetWebPort(tls.serverPort());
        g_log.clear();
        const bool ok = send(vlmWebForm->centreJSON, false, QStringLiteral("centrelist/getcentrelist/"));
        pointAt(Service.port());
        QVERIFY(!ok);
        const QString shown = vlmWebForm->GetLastErrorText();
        // Every reason the check found, not only the first.
        QVERIFY2(shown.startsWith(QStringLiteral("Web error:\n\nTLS error: ")) &&
                     shown.contains(QStringLiteral("self-signed")) && shown.contains(QStringLiteral("host name")),
                 qPrintable(shown));
        QVERIFY2(!g_log.filter(QStringLiteral("self-signed")).isEmpty(), qPrintable(g_log.join('\n')));
    }

    // The error box shows the start of a long server message; the log
    // keeps the whole of it.
    void longServerMessageIsCutInTheBox()
    {
        const QString message =
            QStringLiteral("<html>") + QString(20000, QLatin1Char('x')) + QStringLiteral("end</html>");
        DialogGateway::clearShownTexts();
        DialogGateway::addAnswer(QStringLiteral("Server error 500"), QStringLiteral("OK"));
        g_log.clear();
        vlmWebForm->LastErrorText = QStringLiteral("151: HTTP protocol error. 500 Internal Server Error.");
        vlmWebForm->ServerMessageText = message;
        vlmWebForm->ShowWebError();
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        const QString prefix = QStringLiteral("Velmora\n") +
                               TvlmWebForm::GetWebErrorText(QStringLiteral("151: HTTP protocol error. 500 Internal "
                                                                           "Server Error.")) +
                               QStringLiteral("\n\nMessage from server:\n\n");
        QCOMPARE(DialogGateway::shownTexts().at(0),
                 prefix + message.left(TvlmWebForm::ServerMessageShownChars) + QStringLiteral("..."));
        QVERIFY(!g_log.filter(QStringLiteral("xxxend</html>")).isEmpty());
        QVERIFY(vlmWebForm->ServerMessageText.isEmpty());
    }

    void eventLoopKeepsTurningWhileTheServiceIsSlow()
    {
        Service.setAnswer(QStringLiteral("pblist/"), WebStandIn::Answer::json("[]").after(5000));
        int ticks = 0;
        QTimer timer;
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start();
        bool finished = false;
        int ticksWhenDone = -1;
        vlmWebForm->GetPBList(Guid, [&](bool ok) {
            finished = ok;
            ticksWhenDone = ticks;
        });
        QCOMPARE(ticks, 0); // the call itself returned at once
        QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
        // Thousands of ticks are due in 5 s; a blocking request would allow none.
        QVERIFY2(ticksWhenDone > 200, qPrintable(QString::number(ticksWhenDone)));
    }

    void newerRequestAbandonsTheEarlier()
    {
        Service.setAnswerOnce(QStringLiteral("pblist/"), WebStandIn::Answer::never());
        int firstCalls = 0;
        bool first = true;
        vlmWebForm->GetPBList(Guid, [&](bool ok) {
            ++firstCalls;
            first = ok;
        });
        QTRY_COMPARE_WITH_TIMEOUT(Service.heldConnections(), 1, 10000);
        QVERIFY(run([](TWebCallback done) { vlmWebForm->GetPBList(Guid, done); }));
        QCOMPARE(firstCalls, 1);
        QVERIFY(!first);
    }

    void eventTypesMergeIntoTheCatalogue()
    {
        Service.setAnswer(
            QStringLiteral("eventtype/"),
            WebStandIn::Answer::json(
                R"([{"shortName": "800m", "eventTypeGuid": "g-800", "unitOfMeasure": "mm.ss.ss",)"
                R"( "eventTypeCategory": "running", "improvement": "lower", "viewOrder": "5"},)"
                R"( {"shortName": "Long Jump", "eventTypeGuid": "g-lj", "unitOfMeasure": "m.cm",)"
                R"( "eventTypeCategory": "jumping"},)"
                R"( {"shortName": "100m", "eventTypeGuid": "e-100", "unitOfMeasure": "ss.ss",)"
                R"( "eventTypeCategory": "running"},)"
                R"( {"shortName": "NA", "eventTypeGuid": "g-na", "unitOfMeasure": "ss.ss", "eventTypeCategory": "x"},)"
                R"( {"shortName": "Mile 5000", "eventTypeGuid": "g-m", "unitOfMeasure": "NA"},)"
                R"( {"shortName": "200m", "eventTypeGuid": "g-200", "unitOfMeasure": "ss.ss"},)"
                R"( {"shortName": "Hurdles", "eventTypeGuid": "g-h", "unitOfMeasure": "ss.ss", "eventTypeCategory":)"
                R"( "running", "useStatus": "1"}])"));
        Service.setAnswer(QStringLiteral("eventrules/"),
                          WebStandIn::Answer::json(R"([{"eventType": "Sprint-100m", "content": "Lane rules"},)"
                                                   R"( {"content": "too early", "eventType": "Relay"},)"
                                                   R"( {"eventType": "Nowhere", "content": "x"}])"));
        QVERIFY(run([](TWebCallback done) { vlmWebForm->GetEventTypes(done); }));

        auto entry = [](const char *name) {
            const int i = TvlmWebForm::FindEventCatalogueIndex(QString::fromLatin1(name));
            return i < TRegForm->EventList.size() ? TRegForm->GetEvent(i) : s_event_entry();
        };
        const s_event_entry m800 = entry("800m");
        QCOMPARE(m800.guid, QStringLiteral("g-800"));
        QCOMPARE(int(m800.type), 1);
        QCOMPARE(int(m800.default_type), 4);
        QCOMPARE(int(m800.record_type), 1);
        const s_event_entry lj = entry("Long Jump");
        QCOMPARE(int(lj.default_type), 8);
        QCOMPARE(int(lj.record_type), 2);
        // The scratch entry carries over: Long Jump's viewOrder came from 800m.
        QCOMPARE(lj.viewOrder, QStringLiteral("5"));
        const s_event_entry sprint = entry("100m");
        QCOMPARE(int(sprint.type), 2);
        QCOMPARE(int(sprint.default_type), 2);
        QCOMPARE(sprint.rules, QStringLiteral("Lane rules"));
        QCOMPARE(sprint.centre_guid, Guid);
        // Known, not in this reply: rules kept; its content came before its
        // eventType, so it changes nothing.
        QCOMPARE(entry("Relay").rules, QStringLiteral("relay rules"));
        // "NA" and unit "NA" skipped; 200m carries "running" over from 100m.
        QCOMPARE(TvlmWebForm::FindEventCatalogueIndex(QStringLiteral("NA")), TRegForm->EventList.size());
        QCOMPARE(TvlmWebForm::FindEventCatalogueIndex(QStringLiteral("Mile 5000")), TRegForm->EventList.size());
        QCOMPARE(int(entry("200m").default_type), 2);
        QCOMPARE(int(entry("Hurdles").default_type), 2); // no digits: gated
        QCOMPARE(TRegForm->NewEventCount, 3 + 4);
        QCOMPARE(Service.requestsTo(QStringLiteral("eventrules/GetCentreEventRules/") + Guid).size(), 1);
    }

    void knownEventLosesRulesUntilTheRulesArrive()
    {
        Service.setAnswer(QStringLiteral("eventrules/"), WebStandIn::Answer::status(500));
        QVERIFY(!run([](TWebCallback done) { vlmWebForm->GetEventTypes(done); }));
        // The canned types hold 100m: overwritten whole, its rules gone.
        const s_event_entry sprint = TRegForm->GetEvent(1);
        QCOMPARE(sprint.name, QStringLiteral("100m"));
        QVERIFY(sprint.rules.isEmpty());
        QCOMPARE(int(sprint.type), 2);
        QCOMPARE(vlmWebForm->LastErrorText, QStringLiteral("151: HTTP protocol error. 500 Internal Server Error."));
    }

    void failedEventTypesSkipTheRules()
    {
        Service.setAnswer(QStringLiteral("eventtype/"),
                          WebStandIn::Answer::json(R"([{"shortName": "900m", "eventTypeGuid": "g-900",)"
                                                   R"( "unitOfMeasure": "mm.ss.ss", "eventTypeCategory": "r"}, {)"));
        QVERIFY(!run([](TWebCallback done) { vlmWebForm->GetEventTypes(done); }));
        QVERIFY(TvlmWebForm::FindEventCatalogueIndex(QStringLiteral("900m")) < TRegForm->EventList.size());
        QVERIFY(Service.requestsTo(QStringLiteral("eventrules/")).isEmpty());

        TRegForm->SetCentreGUID(QStringLiteral("bad"));
        Service.clearAnswers();
        QVERIFY(!run([](TWebCallback done) { vlmWebForm->GetEventTypes(done); }));
        TRegForm->SetCentreGUID(Guid);
        QVERIFY(vlmWebForm->LastErrorText.startsWith(QStringLiteral("Check that your centre name")));
        QVERIFY(Service.requestsTo(QStringLiteral("eventrules/")).isEmpty());
    }

    void noPasswordReachesALog()
    {
        const QString centrePassword = QStringLiteral("Zq7-centre-secret");
        const QString userPassword = QStringLiteral("Zq7-user-secret");
        g_log.clear();
        // A header-carried password on a failing request, and a body-carried
        // one that fails and one that succeeds.
        vlmWebForm->SignIn->passwordCheck->OtherHeaders = {{"Authorization", centrePassword.toUtf8()}};
        Service.setAnswerOnce(QStringLiteral("centrelist/getcheckcentrepassword/"), WebStandIn::Answer::status(500));
        run([](TWebCallback done) {
            vlmWebForm->SendRequest(vlmWebForm->SignIn->passwordCheck, false,
                                    vlmWebForm->WebUrl(QStringLiteral("centrelist/getcheckcentrepassword/"), {Guid}),
                                    nullptr, done);
        });
        QCOMPARE(Service.requests().last().header("Authorization"), centrePassword.toUtf8());
        run([&](TWebCallback done) { vlmWebForm->GetUserEventAccess(QStringLiteral("coach"), userPassword, done); });
        Service.setUser(QStringLiteral("coach"), userPassword);
        QVERIFY(run(
            [&](TWebCallback done) { vlmWebForm->GetUserEventAccess(QStringLiteral("coach"), userPassword, done); }));
        Service.setUser(QStringLiteral("coach"), QStringLiteral("standin-user-pass"));
        QVERIFY(!g_log.isEmpty()); // the web log category was on
        for (const QString &line : std::as_const(g_log)) {
            QVERIFY2(!line.contains(centrePassword) && !line.contains(userPassword), qPrintable(line));
        }
        QVERIFY(!vlmWebForm->LastErrorText.contains(userPassword));
        vlmLog->Flush();
        QFile activity(TvlmLog::LogFileName());
        if (activity.open(QIODevice::ReadOnly)) {
            const QByteArray all = activity.readAll();
            QVERIFY(!all.contains(centrePassword.toUtf8()) && !all.contains(userPassword.toUtf8()));
        }
    }
};

VELMORA_TEST_MAIN(TestWebClient)
#include "tst_webclient.moc"
