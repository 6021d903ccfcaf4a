// The result upload of the web client against the service stand-in: rows
// grouped by their members' age group and gender, batches of at most 100,
// the body's shape and time-outs, the rows the service sends back, and what
// a failed or timed-out batch leaves.

#include "SilentHost.h"
#include "TestSupport.h"
#include "WebStandIn.h"

#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "web/vlmWeb.h"
#include "web/vlmWebRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

s_event_data row(int member, const QString &eventGuid = QStringLiteral("ev-1"), const QString &resultGuid = QString())
{
    s_event_data r;
    r[0] = QString::number(member);
    r[1] = eventGuid;
    r[2] = resultGuid;
    r[5] = QStringLiteral("12.340");
    r[17] = QStringLiteral("2019-05-16 10:30:00");
    return r;
}

// The memberResult objects of a post, in order.
QList<QJsonObject> postedRows(const WebStandIn::Request &post)
{
    const QJsonObject body = QJsonDocument::fromJson(post.body).object();
    QList<QJsonObject> out;
    const QJsonArray batch =
        body.value(QStringLiteral("resultList")).toObject().value(QStringLiteral("resultObjectData")).toArray();
    for (const QJsonValue &v : batch)
        out << v.toObject().value(QStringLiteral("memberResult")).toObject();
    return out;
}

QList<int> postedMembers(const WebStandIn::Request &post)
{
    QList<int> out;
    for (const QJsonObject &r : postedRows(post))
        out << r.value(QStringLiteral("memberNumber")).toInt();
    return out;
}

} // namespace

class TestWebUpload : public QObject
{
    Q_OBJECT

    WebStandIn m_service;

    void addMember(int number, const QString &age, const QString &gender)
    {
        auto m = std::make_shared<s_member_data>();
        m->guid = QStringLiteral("guid-%1").arg(number);
        m->membershipnumber = QString::number(number);
        m->agegroup = age;
        m->gender = gender;
        vlmMemberDataForm->AddMember(m);
    }

    // Starts an upload; `finished` is set when it ends.
    void start(const QList<s_event_data> &rows, bool &finished, bool &ok, QList<s_event_data> &replies)
    {
        finished = false;
        vlmWebForm->UploadResults(rows, [&](bool result, const QList<s_event_data> &back) {
            finished = true;
            ok = result;
            replies = back;
        });
    }
    // Runs an upload to its end; false when it did not end in time.
    bool upload(const QList<s_event_data> &rows, bool &ok, QList<s_event_data> &replies)
    {
        bool finished = false;
        start(rows, finished, ok, replies);
        return QTest::qWaitFor([&] { return finished; }, 20000);
    }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm;
        TRegForm->SetCentreGUID(QStringLiteral("5f0c3a1e-0000-4000-8000-00000000c001"));
        vlmMemberDataForm = new TvlmMemberDataForm;
        for (int i = 0; i < 250; ++i)
            addMember(1000 + i, QStringLiteral("U12"), QStringLiteral("Male"));
        addMember(1, QStringLiteral("35-39"), QStringLiteral("Female"));
        addMember(2, QStringLiteral("35-39"), QStringLiteral("female"));
        addMember(3, QStringLiteral("U14"), QStringLiteral("Male"));
        vlmWebForm = new TvlmWebForm;
        const quint16 port = m_service.start();
        QVERIFY(port != 0);
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(port);
    }
    void cleanupTestCase()
    {
        delete vlmWebForm;
        vlmWebForm = nullptr;
        delete vlmMemberDataForm;
        vlmMemberDataForm = nullptr;
        delete TRegForm;
        TRegForm = nullptr;
    }
    void init()
    {
        TRegForm->SetWebPort(m_service.port());
        PlatformClock::useSystem();
        m_service.clearAnswers();
        m_service.clearRequests();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
    }

    void rowsGoInBatchesOfHundred()
    {
        QList<s_event_data> rows;
        for (int i = 0; i < 250; ++i)
            rows << row(1000 + i);
        m_service.setAnswer(QStringLiteral("events/posteventresult/"),
                            WebStandIn::Answer::json(R"([{"memberNumber": 1000, "raceInfo": {"laneNumber": 3}},)"
                                                     R"( {"membernumber": 7, "result": "9.990"}])"));
        bool ok = false;
        QList<s_event_data> replies;
        QVERIFY(upload(rows, ok, replies));
        QVERIFY(ok);
        const auto posts = m_service.requestsTo(QStringLiteral("events/posteventresult/"));
        QCOMPARE(posts.size(), 3);
        const int sizes[] = {100, 100, 50};
        for (int i = 0; i < 3; ++i) {
            const QList<QJsonObject> batch = postedRows(posts.at(i));
            QCOMPARE(batch.size(), sizes[i]);
            const QJsonObject &first = batch.at(0);
            QCOMPARE(first.value(QStringLiteral("memberNumber")).toInt(), 1000 + 100 * i);
            QCOMPARE(first.value(QStringLiteral("position")).toInt(), 99);
            QCOMPARE(first.value(QStringLiteral("raceInfo")).toObject().value(QStringLiteral("laneNumber")).toInt(), 0);
        }
        // Each batch's reply adds its rows; a key in the wrong case fills nothing.
        QCOMPARE(replies.size(), 6);
        QCOMPARE(replies.at(0)[0], QStringLiteral("1000"));
        QCOMPARE(replies.at(0)[15], QStringLiteral("3"));
        QCOMPARE(replies.at(1)[0], QString());
        QCOMPARE(replies.at(1)[5], QStringLiteral("9.990"));
    }

    void noRowsPostNothing()
    {
        bool ok = false;
        QList<s_event_data> replies;
        QVERIFY(upload({}, ok, replies));
        QVERIFY(ok);
        QVERIFY(replies.isEmpty());
        QVERIFY(m_service.requests().isEmpty());
    }

    // Groups by age group + gender (case ignored), known results first; rows
    // the service could not take are left out; the day's pending report goes
    // out before the results.
    void rowsGroupedByAgeAndGender()
    {
        s_unit_upload report;
        report.uploaded = QStringLiteral("false");
        report.date = QStringLiteral("16-05-2019");
        report.time = QStringLiteral("09:00:00");
        report.version = QStringLiteral("1.0.0.0");
        vlmWebForm->SaveReport(report, QString(), false);

        s_event_data notNumber = row(3);
        notNumber[0] = QStringLiteral("Unknown");
        s_event_data noResult = row(3);
        noResult[5] = QStringLiteral("DNF");
        s_event_data byGuid = row(999); // number unknown, GUID known
        byGuid[23] = QStringLiteral("guid-3");
        const QList<s_event_data> rows = {row(1),      row(3),    row(2),   row(1000, QStringLiteral("ev-1"), "r-9"),
                                          row(424242), notNumber, noResult, byGuid};
        m_service.setAnswer(QStringLiteral("events/posteventresult/"),
                            WebStandIn::Answer::json(R"([{"memberNumber": 1}])"));
        bool ok = false;
        QList<s_event_data> replies;
        QVERIFY(upload(rows, ok, replies));
        QVERIFY(ok);

        const auto sent = m_service.requests();
        QVERIFY(!sent.isEmpty());
        QVERIFY2(sent.at(0).path.startsWith(QStringLiteral("hardwareinfo/posthardwareinfo")),
                 qPrintable(sent.at(0).path));
        QCOMPARE(vlmWebForm->LoadReport(QStringLiteral("16-05-2019"))->uploaded, QStringLiteral("true"));

        const auto posts = m_service.requestsTo(QStringLiteral("events/posteventresult/"));
        QCOMPARE(posts.size(), 3);
        QCOMPARE(postedMembers(posts.at(0)), QList<int>({1000}));   // a known result first
        QCOMPARE(postedMembers(posts.at(1)), QList<int>({1, 2}));   // 35-39 Female and female
        QCOMPARE(postedMembers(posts.at(2)), QList<int>({3, 999})); // U14 Male, by number and by GUID
        QCOMPARE(replies.size(), 3);
        for (const auto &post : posts)
            QVERIFY(!post.body.contains("Unknown"));
    }

    void batchTimeout_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("withEvent");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("taken");
        QTest::newRow("250 rows of one group") << 250 << true << 35 << 0;
        QTest::newRow("9 rows") << 9 << true << 10 << 0;
        // A batch that creates events: the service goes on to take it after
        // the short time-out, so its rows count as returned, no message.
        QTest::newRow("row without event") << 250 << false << 5 << 100;
    }
    // The time-out a batch is posted with, and what the time-out leaves: the
    // group's rows not returned and the web error once (under the short
    // time-out, the batch's rows returned and no message), the group's later
    // batches not posted, the next group posted.
    void batchTimeout()
    {
        QFETCH(int, rows);
        QFETCH(bool, withEvent);
        QFETCH(int, seconds);
        QFETCH(int, taken);
        DialogGateway::addAnswer(QStringLiteral("Could not connect to server"), QStringLiteral("OK"));
        PlatformClock::setNow(QDateTime::currentDateTime());
        QList<s_event_data> list;
        for (int i = 0; i < rows; ++i)
            list << row(1000 + i, withEvent ? QStringLiteral("ev-1") : QString());
        list << row(3);
        m_service.setAnswerOnce(QStringLiteral("events/posteventresult/"), WebStandIn::Answer::never());
        m_service.setAnswer(QStringLiteral("events/posteventresult/"),
                            WebStandIn::Answer::json(R"([{"memberNumber": 3}])"));
        bool finished = false, ok = true;
        QList<s_event_data> replies;
        start(list, finished, ok, replies);
        QTRY_COMPARE_WITH_TIMEOUT(m_service.heldConnections(), 1, 10000);
        QCOMPARE(vlmWebForm->Uploads->raceResultJSON->Timeout, seconds);
        PlatformClock::advance(qint64(seconds) * 1000 + 1000);
        QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
        QCOMPARE(ok, taken > 0);
        // The group's later batches wait; the U14 group is still posted.
        const auto posts = m_service.requestsTo(QStringLiteral("events/posteventresult/"));
        QCOMPARE(posts.size(), 2);
        QCOMPARE(postedMembers(posts.at(1)), QList<int>({3}));
        QCOMPARE(replies.size(), taken + 1);
        const QList<int> sent = postedMembers(posts.at(0));
        for (int i = 0; i < taken; ++i)
            QCOMPARE(replies.at(i)[0], QString::number(sent.at(i)));
        QCOMPARE(replies.last()[0], QStringLiteral("3"));
        QCOMPARE(DialogGateway::shownTexts().size(), taken > 0 ? 0 : 1);
    }

    // A batch under the short time-out whose connection was never made did
    // not reach the service: it is a failure, its rows are not returned.
    void shortTimeOutBeforeTheServiceTookTheBatch()
    {
        SilentHost silent;
        const quint16 port = silent.start();
        if (port == 0)
            QSKIP("this system takes every connection at once; no silent port can be made");
        TRegForm->SetWebPort(port);
        DialogGateway::addAnswer(QStringLiteral("Could not connect to server"), QStringLiteral("OK"));
        PlatformClock::setNow(QDateTime::currentDateTime());
        bool finished = false, ok = true;
        QList<s_event_data> replies;
        start({row(1000, QString()), row(1001, QString())}, finished, ok, replies);
        QTRY_VERIFY_WITH_TIMEOUT(!vlmWebForm->Uploads->raceResultJSON->Idle(), 10000);
        QCOMPARE(vlmWebForm->Uploads->raceResultJSON->Timeout, 5);
        PlatformClock::advance(6000);
        QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
        QVERIFY(!ok);
        QVERIFY(replies.isEmpty());
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
    }

    // A 500 shows the server's message once for the failed batch; that
    // group's remaining batches are not posted, the other groups are.
    void serverErrorEndsItsGroup()
    {
        DialogGateway::addAnswer(QStringLiteral("Server error 500"), QStringLiteral("OK"));
        QList<s_event_data> list;
        for (int i = 0; i < 150; ++i)
            list << row(1000 + i);
        list << row(3);
        m_service.setAnswerOnce(QStringLiteral("events/posteventresult/"),
                                WebStandIn::Answer::status(500, "{\"Message\":\"Result store down\"}"));
        m_service.setAnswer(QStringLiteral("events/posteventresult/"),
                            WebStandIn::Answer::json(R"([{"memberNumber": 3}])"));
        bool ok = true;
        QList<s_event_data> replies;
        QVERIFY(upload(list, ok, replies));
        QVERIFY(!ok);
        const auto posts = m_service.requestsTo(QStringLiteral("events/posteventresult/"));
        QCOMPARE(posts.size(), 2);
        QCOMPARE(postedRows(posts.at(0)).size(), 100);
        QCOMPARE(postedMembers(posts.at(1)), QList<int>({3}));
        QCOMPARE(replies.size(), 1);
        const QStringList shown = DialogGateway::shownTexts();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.at(0).contains(QStringLiteral("Result store down")), qPrintable(shown.at(0)));
    }

    // An upload started while another runs waits for it instead of
    // abandoning it.
    void secondUploadWaits()
    {
        m_service.setAnswer(QStringLiteral("events/posteventresult/"),
                            WebStandIn::Answer::json(R"([{"memberNumber": 1}])").after(200));
        bool firstDone = false, secondDone = false, firstOk = false, secondOk = false;
        QList<s_event_data> firstReplies, secondReplies;
        start({row(1)}, firstDone, firstOk, firstReplies);
        start({row(3)}, secondDone, secondOk, secondReplies);
        QTRY_VERIFY_WITH_TIMEOUT(firstDone && secondDone, 20000);
        QVERIFY(firstOk);
        QVERIFY(secondOk);
        QCOMPARE(firstReplies.size(), 1);
        QCOMPARE(secondReplies.size(), 1);
        QCOMPARE(m_service.requestsTo(QStringLiteral("events/posteventresult/")).size(), 2);
    }
};

VELMORA_TEST_MAIN(TestWebUpload)
#include "tst_webupload.moc"
