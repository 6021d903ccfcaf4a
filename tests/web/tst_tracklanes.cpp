#include "TestSupport.h"

#include "WebStandIn.h"
#include "core/Registry.h"
#include "web/vlmWeb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The track-lane family of requests against the local stand-in of the results
// service: what is sent (paths and bodies field by field) and how replies
// fill the caller's records.
namespace {

// Serves as the centre's GUID throughout, and also as the reply body that turns a failed post into
// a success.
const QString Guid = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

// One reply set of the centre: its texts and its lanes (number, GUID,
// membership number, RFID each).
QJsonObject replySet(const QString &kind, const QList<QStringList> &lanes)
{
    // value() gives an empty string for a missing index, so a lane list shorter than four texts
    // still yields all four members.
    QJsonArray laneData;
    for (const QStringList &l : lanes)
        laneData.append(QJsonObject{{QStringLiteral("LaneNumber"), l.value(0)},
                                    {QStringLiteral("MemberGuid"), l.value(1)},
                                    {QStringLiteral("MembershipNumber"), l.value(2)},
                                    {QStringLiteral("RFID"), l.value(3)}});
    // The kind goes into both ObjectId and EventType, so a set can be recognised after reading:
    // "CURRENT" gives "obj-CURRENT". The other texts are the same in each set.
    return QJsonObject{{QStringLiteral("ObjectId"), QStringLiteral("obj-") + kind},
                       {QStringLiteral("CentreGuid"), Guid},
                       {QStringLiteral("Location"), QStringLiteral("Front Straight")},
                       {QStringLiteral("EventType"), kind},
                       {QStringLiteral("EventTypeGuid"), QStringLiteral("e-100")},
                       {QStringLiteral("HeatType"), QStringLiteral("Heat_A")},
                       {QStringLiteral("Comment"), QStringLiteral("note")},
                       {QStringLiteral("LaneData"), laneData}};
}

} // namespace

class TestTrackLanes : public QObject
{
    Q_OBJECT

    WebStandIn Service;

    // Starts one asynchronous request and waits for its callback, so that tests can read as
    // straight sequences. The result is true only if the callback came and reported success; a
    // timeout and a reported failure both give false, but the timeout also marks the test as
    // failed.
    static bool run(const std::function<void(TWebCallback)> &start)
    {
        bool finished = false;
        bool result = false;
        start([&](bool ok) {
            finished = true;
            result = ok;
        });
        // The QTRY macro keeps the event loop running while it waits, which the reply needs in
        // order to arrive. On failure it executes a bare return, which a function returning bool
        // can't contain, hence the void lambda around it. That return leaves only the lambda, so
        // the line below still runs.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(finished, 20000); }();
        return finished && result;
    }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm;
        TRegForm->SetCentreGUID(Guid);
        vlmWebForm = new TvlmWebForm;
        const quint16 port = Service.start();
        QVERIFY(port != 0);
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(port);
    }

    // Qt Test calls this before each test function and again before each data row. Requests must
    // be cleared because the tests count them from zero, and the centre and position because some
    // tests change them. LastErrorText is emptied because tests judge a call by whether it left a
    // text there.
    void init()
    {
        Service.clearAnswers();
        Service.clearRequests();
        TRegForm->SetCentreGUID(Guid);
        TRegForm->SetPosition(QStringLiteral("Front Straight"));
        vlmWebForm->LastErrorText.clear();
    }

    void openLanesPostedFieldByField()
    {
        s_race_start_put_data put;
        put.centreGuid = Guid;
        // The blanks here and the quotes in the event type below must survive JSON escaping; both
        // texts are compared again after parsing.
        put.eventId = QStringLiteral("Race-007 - 13-12-26");
        put.eventType = QStringLiteral("100m \"A\"");
        put.compId = QStringLiteral("Back Straight");
        // All 20 entries get a lane number, but those with status "255" are expected to be left
        // out of the body. Lanes 1 and 2 have status 0 and lane 3 gets status 1 below, so three of
        // the twenty are posted.
        for (int i = 0; i < 20; ++i)
            put.lanes[size_t(i)] = {QString::number(i + 1), i < 2 ? QStringLiteral("0") : QStringLiteral("255")};
        put.lanes[2].status = QStringLiteral("1");
        QVERIFY(run([&](TWebCallback done) { vlmWebForm->PostTrackLanes(put, done); }));
        const QList<WebStandIn::Request> posts = Service.requestsTo(QStringLiteral("trackrace/posttracklanes/"));
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].method, QStringLiteral("POST"));
        // One line; lane label and status are numbers; members in their order.
        QVERIFY(!posts[0].body.contains('\n'));
        // The exact spacing and the unquoted numbers can only be seen in the raw bytes, not in the
        // parsed object.
        QVERIFY2(posts[0].body.contains(R"({"lane": 1,"lanestatus": 0})"), posts[0].body.constData());
        const QJsonObject body = QJsonDocument::fromJson(posts[0].body).object();
        QCOMPARE(body.keys().size(), 5);
        // QJsonObject sorts its keys, so the order of the members has to be checked by their
        // positions in the raw text.
        QVERIFY(posts[0].body.indexOf("centreguid") < posts[0].body.indexOf("eventid"));
        QVERIFY(posts[0].body.indexOf("eventtype") < posts[0].body.indexOf("compid"));
        QVERIFY(posts[0].body.indexOf("compid") < posts[0].body.indexOf("openLanes"));
        QCOMPARE(body.value(QStringLiteral("centreguid")).toString(), Guid);
        QCOMPARE(body.value(QStringLiteral("eventid")).toString(), put.eventId);
        QCOMPARE(body.value(QStringLiteral("eventtype")).toString(), put.eventType);
        QCOMPARE(body.value(QStringLiteral("compid")).toString(), put.compId);
        const QJsonArray lanes =
            body.value(QStringLiteral("openLanes")).toObject().value(QStringLiteral("openLanesData")).toArray();
        QCOMPARE(lanes.size(), 3);
        const int expected[3][2] = {{1, 0}, {2, 0}, {3, 1}};
        for (int i = 0; i < 3; ++i) {
            // toInt() gives 0 for a JSON string, so the lane numbers 1 to 3 also show that the
            // values were sent as numbers.
            QCOMPARE(lanes[i].toObject().value(QStringLiteral("lane")).toInt(), expected[i][0]);
            QCOMPARE(lanes[i].toObject().value(QStringLiteral("lanestatus")).toInt(), expected[i][1]);
        }
    }

    void failedPostCountsWhenTheBodyIsAGuid_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("posted");
        // The GUID is wrapped in quotes, which makes the body a JSON string. The third row has the
        // same form but holds no GUID, so the content decides and not the quoting.
        QTest::newRow("guid") << QByteArray("\"" + Guid.toLatin1() + "\"") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("other text") << QByteArray("\"lane error\"") << false;
    }
    void failedPostCountsWhenTheBodyIsAGuid()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, posted);
        // Each row answers with status 500; only the body differs. With the GUID as body the post
        // still counts as done.
        Service.setAnswer(QStringLiteral("trackrace/posttracklanes/"), WebStandIn::Answer::status(500, body));
        s_race_start_put_data put;
        put.lanes.fill({QStringLiteral("1"), QStringLiteral("1")});
        QCOMPARE(run([&](TWebCallback done) { vlmWebForm->PostTrackLanes(put, done); }), posted);
        // The error text must agree with the result: empty when the post counted, filled when it
        // didn't.
        QCOMPARE(vlmWebForm->LastErrorText.isEmpty(), posted);
    }

    // The read-back: the path's parameters one segment each (blanks and a
    // "/" percent-encoded), and the reply's lanes in reply order.
    void lanesReadBack_data()
    {
        // The lanes column tells how many lanes are checked in detail, not how many the call
        // wrote. The last row has 0 there although its lane number does reach the record.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("lanes");
        QTest::newRow("two lanes") << QByteArray(R"({"eventid": "Race-007 - 13-12-26", "eventtype": "100m", "lanes": [)"
                                                 R"({"laneNumber": "4", "membershipNumber": "123"},)"
                                                 R"({"laneNumber": "5", "membershipNumber": null}]})")
                                   << true << 2;
        // A reply with a valid event but no "lanes" member counts as a failure.
        QTest::newRow("no lane") << QByteArray(R"({"eventid": "Race-007 - 13-12-26", "eventtype": "100m"})") << false
                                 << 0;
        // A missing membershipNumber fails the whole read, whereas the explicit null in the first
        // row is accepted and gives an empty text.
        QTest::newRow("lane without member")
            << QByteArray(R"({"eventid": "x", "lanes": [{"laneNumber": "4"}]})") << false << 0;
    }
    void lanesReadBack()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, result);
        QFETCH(int, lanes);
        // The position contains blanks and a slash to test the encoding: an unencoded "/" would
        // split it into two path segments.
        TRegForm->SetPosition(QStringLiteral("Side Straight A/B"));
        Service.setAnswer(QStringLiteral("trackrace/gettracklanes/"), WebStandIn::Answer::json(reply));
        s_race_start_get_data get;
        get.eventId = QStringLiteral("Race-007 - 13-12-26");
        QCOMPARE(run([&](TWebCallback done) { vlmWebForm->GetTrackLanes(&get, done); }), result);
        const QList<WebStandIn::Request> gets = Service.requestsTo(QStringLiteral("trackrace/gettracklanes/"));
        QCOMPARE(gets.size(), 1);
        QCOMPARE(gets[0].encodedPath, QByteArray("trackrace/gettracklanes/Race-007%20-%2013-12-26/" + Guid.toLatin1() +
                                                 "/Side%20Straight%20A%2FB/"));
        if (lanes > 0) {
            QCOMPARE(get.eventType, QStringLiteral("100m"));
            QCOMPARE(get.lanes[0].laneNumber, QStringLiteral("4"));
            QCOMPARE(get.lanes[0].membershipNumber, QStringLiteral("123"));
            QCOMPARE(get.lanes[1].laneNumber, QStringLiteral("5"));
            QCOMPARE(get.lanes[1].membershipNumber, QString());
        }
        // Lanes are written into the record while the reply is being read, so a failed call can
        // leave it partly filled. Callers can't take an untouched record as the sign of failure;
        // the result has to be checked.
        if (QByteArray(QTest::currentDataTag()) == "lane without member")
            QCOMPARE(get.lanes[0].laneNumber, QStringLiteral("4"));
    }

    // The reply has 25 lanes, numbered 0 to 24 with members 100 to 124. The record keeps the first
    // twenty, so its last entry, index 19, holds member 119. The surplus lanes don't make the call
    // fail.
    void readBackBeyondTwentyLanesIsDropped()
    {
        QByteArray reply = R"({"eventid": "r", "lanes": [)";
        for (int i = 0; i < 25; ++i)
            reply += (i ? "," : "") + QByteArray(R"({"laneNumber": ")") + QByteArray::number(i) +
                     R"(", "membershipNumber": ")" + QByteArray::number(100 + i) + "\"}";
        reply += "]}";
        Service.setAnswer(QStringLiteral("trackrace/gettracklanes/"), WebStandIn::Answer::json(reply));
        s_race_start_get_data get;
        get.eventId = QStringLiteral("r");
        QVERIFY(run([&](TWebCallback done) { vlmWebForm->GetTrackLanes(&get, done); }));
        QCOMPARE(get.lanes[19].membershipNumber, QStringLiteral("119"));
    }

    void centreSetsRead()
    {
        // 205 lanes are five more than one set can hold; the last check of this test relies on
        // that.
        QList<QStringList> many;
        for (int i = 0; i < 205; ++i)
            many << QStringList{QString::number(i), QString(), QString::number(i), QString()};
        const QJsonArray sets{
            replySet(QStringLiteral("CURRENT"),
                     {{QStringLiteral("1"), QStringLiteral("m-0001"), QStringLiteral("101"), QStringLiteral("3:E2001")},
                      {QStringLiteral("2"), QString(), QStringLiteral("102"), QString()},
                      {QStringLiteral("3"), QStringLiteral("m-0003"), QString(), QStringLiteral("9:E2003")}}),
            replySet(QStringLiteral("NEXT"), {{QStringLiteral("5"), QStringLiteral("m-0005"), QString(), QString()}}),
            replySet(QStringLiteral("LATER"), many)};
        Service.setAnswer(QStringLiteral("trackrace/gettracklanesforcentre/"),
                          WebStandIn::Answer::json(QJsonDocument(sets).toJson()));
        // This differs from the Location in the reply on purpose: the request path must carry the
        // position, while the records must carry the reply's "Front Straight".
        TRegForm->SetPosition(QStringLiteral("Side Straight B"));
        // The list starts with one entry and must end with three, the number of sets in the reply.
        // The old entry therefore doesn't remain in addition to the new ones.
        QList<s_start_line_data> list(1);
        QVERIFY(run([&](TWebCallback done) { vlmWebForm->GetTrackLanesForCentre(&list, done); }));
        const QList<WebStandIn::Request> gets = Service.requestsTo(QStringLiteral("trackrace/gettracklanesforcentre/"));
        QCOMPARE(gets.size(), 1);
        QCOMPARE(gets[0].encodedPath,
                 QByteArray("trackrace/gettracklanesforcentre/" + Guid.toLatin1() + "/Side%20Straight%20B/"));
        QCOMPARE(list.size(), 3);
        const s_start_line_data &current = list[0];
        QCOMPARE(current.ObjectId, QStringLiteral("obj-CURRENT"));
        QCOMPARE(current.CentreGuid, Guid);
        QCOMPARE(current.Location, QStringLiteral("Front Straight"));
        QCOMPARE(current.EventType, QStringLiteral("CURRENT"));
        QCOMPARE(current.EventTypeGuid, QStringLiteral("e-100"));
        QCOMPARE(current.HeatType, QStringLiteral("Heat_A"));
        QCOMPARE(current.Comment, QStringLiteral("note"));
        QCOMPARE(current.Lanes[0].MemberGuid, QStringLiteral("m-0001"));
        QCOMPARE(current.Lanes[0].RFID, QStringLiteral("3:E2001"));
        QCOMPARE(current.Lanes[1].MembershipNumber, QStringLiteral("102"));
        QCOMPARE(current.Lanes[2].LaneNumber, QStringLiteral("3"));
        // The set has three lanes, so the fourth entry must have stayed empty.
        QCOMPARE(current.Lanes[3].LaneNumber, QString());
        // The next set starts again at lane 0.
        QCOMPARE(list[1].EventType, QStringLiteral("NEXT"));
        QCOMPARE(list[1].Lanes[0].LaneNumber, QStringLiteral("5"));
        QCOMPARE(list[1].Lanes[1].LaneNumber, QString());
        // Lanes past the set's 200 are dropped.
        QCOMPARE(list[2].Lanes[199].LaneNumber, QStringLiteral("199"));
    }

    void centreSetsNotRead_data()
    {
        QTest::addColumn<QString>("centre");
        QTest::addColumn<bool>("result");
        // Without a centre GUID the call reports success but sends nothing, so the error answer
        // prepared in the test is never used.
        QTest::newRow("no centre: nothing asked") << QString() << true;
        QTest::newRow("service error") << Guid << false;
    }
    void centreSetsNotRead()
    {
        QFETCH(QString, centre);
        QFETCH(bool, result);
        TRegForm->SetCentreGUID(centre);
        Service.setAnswer(QStringLiteral("trackrace/gettracklanesforcentre/"), WebStandIn::Answer::status(500));
        // Two entries, one of them marked, show that the caller's list is left as it was, both
        // when nothing is asked and when the service fails.
        QList<s_start_line_data> list(2);
        list[1].EventType = QStringLiteral("kept");
        QCOMPARE(run([&](TWebCallback done) { vlmWebForm->GetTrackLanesForCentre(&list, done); }), result);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[1].EventType, QStringLiteral("kept"));
        // The shorter prefix "trackrace/" catches a request to any path of the family, so 0 means
        // that none of them was called.
        QCOMPARE(Service.requestsTo(QStringLiteral("trackrace/")).size(), centre.isEmpty() ? 0 : 1);
    }

    void currentSetUpdated()
    {
        TRegForm->SetPosition(QStringLiteral("Side Straight A"));
        QVERIFY(run([&](TWebCallback done) { vlmWebForm->UpdateCurrentStartLine(done); }));
        const QList<WebStandIn::Request> gets = Service.requestsTo(QStringLiteral("trackrace/updatecurrent/"));
        QCOMPARE(gets.size(), 1);
        QCOMPARE(gets[0].encodedPath,
                 QByteArray("trackrace/updatecurrent/" + Guid.toLatin1() + "/Side%20Straight%20A/"));
        Service.setAnswer(QStringLiteral("trackrace/updatecurrent/"), WebStandIn::Answer::status(404));
        QVERIFY(!run([&](TWebCallback done) { vlmWebForm->UpdateCurrentStartLine(done); }));
        QVERIFY(!vlmWebForm->LastErrorText.isEmpty());
    }

    void upcomingSetsPosted()
    {
        s_start_line record;
        // ObjectId and TrackLanes are filled so that they would show up if they were sent. The
        // count of seven members below, all of them named in the order list, proves that they are
        // not.
        record.ObjectId = QStringLiteral("not sent");
        record.CentreGuid = Guid;
        record.Location = QStringLiteral("Front Straight");
        record.EventType = QStringLiteral("Velmora");
        record.HeatType = QStringLiteral("13-12-26");
        // The quotes inside the comment have to be escaped in the body; the text must come back
        // unchanged after parsing.
        record.Comment = QStringLiteral("FINISH-PC|\"tag\"");
        record.TrackLanes = QStringLiteral("not sent");
        // Nothing to post: nothing sent, and that counts as done.
        QVERIFY(run([&](TWebCallback done) { vlmWebForm->PostTrackLanesList(record, {}, done); }));
        QCOMPARE(Service.requestsTo(QStringLiteral("trackrace/")).size(), 0);

        // The second lane has neither member nor RFID and must still be posted: empty fields don't
        // drop a lane from the list.
        const QList<s_start_line_lane> lanes{{QStringLiteral("3"), QString(), QStringLiteral("007")},
                                             {QStringLiteral("4"), QString(), QString()}};
        QVERIFY(run([&](TWebCallback done) { vlmWebForm->PostTrackLanesList(record, lanes, done); }));
        const QList<WebStandIn::Request> posts = Service.requestsTo(QStringLiteral("trackrace/posttracklaneslist/"));
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].method, QStringLiteral("POST"));
        const QByteArray &raw = posts[0].body;
        const QList<QByteArray> order{"CentreGuid", "Location", "EventType", "EventTypeGuid",
                                      "HeatType",   "Comment",  "LaneData"};
        // Each name is searched with its quotes, so "EventType" can't match the start of
        // "EventTypeGuid". If a later name is missing, indexOf gives -1 and the comparison fails.
        for (qsizetype i = 1; i < order.size(); ++i)
            QVERIFY2(raw.indexOf("\"" + order[i - 1] + "\"") < raw.indexOf("\"" + order[i] + "\""), raw.constData());
        const QJsonObject body = QJsonDocument::fromJson(raw).object();
        QCOMPARE(body.keys().size(), 7);
        QCOMPARE(body.value(QStringLiteral("CentreGuid")).toString(), Guid);
        QCOMPARE(body.value(QStringLiteral("Location")).toString(), record.Location);
        QCOMPARE(body.value(QStringLiteral("EventType")).toString(), record.EventType);
        // The record's EventTypeGuid was never set. The member is still sent, with an empty text,
        // as the count of seven shows.
        QCOMPARE(body.value(QStringLiteral("EventTypeGuid")).toString(), QString());
        QCOMPARE(body.value(QStringLiteral("HeatType")).toString(), record.HeatType);
        QCOMPARE(body.value(QStringLiteral("Comment")).toString(), record.Comment);
        const QJsonArray sent = body.value(QStringLiteral("LaneData")).toArray();
        QCOMPARE(sent.size(), 2);
        // toString() gives an empty text for a JSON number, so this also shows that lane numbers
        // travel as strings here, unlike in the openLanes body. As a string, the RFID "007" keeps
        // its leading zeros.
        QCOMPARE(sent[0].toObject().value(QStringLiteral("LaneNumber")).toString(), QStringLiteral("3"));
        QCOMPARE(sent[0].toObject().value(QStringLiteral("MemberGuid")).toString(), QString());
        QCOMPARE(sent[0].toObject().value(QStringLiteral("RFID")).toString(), QStringLiteral("007"));
        QCOMPARE(sent[1].toObject().value(QStringLiteral("LaneNumber")).toString(), QStringLiteral("4"));
    }
};

// The class with Q_OBJECT is declared in this .cpp and not in a header, so the moc output has to
// be included here, after the class.
VELMORA_TEST_MAIN(TestTrackLanes)
#include "tst_tracklanes.moc"
