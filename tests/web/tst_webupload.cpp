// The result upload of the web client against the service stand-in: batches
// of at most 100 rows, the body's shape, the rows the service sends back.

#include "TestSupport.h"
#include "WebStandIn.h"

#include "core/Registry.h"
#include "web/vlmWeb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

class TestWebUpload : public QObject
{
    Q_OBJECT

    WebStandIn m_service;

    // Runs an upload to its end; false when it did not end in time.
    bool upload(const QList<s_event_data> &rows, bool &ok, QList<s_event_data> &replies)
    {
        bool finished = false;
        vlmWebForm->UploadResults(rows, [&](bool result, const QList<s_event_data> &back) {
            finished = true;
            ok = result;
            replies = back;
        });
        return QTest::qWaitFor([&] { return finished; }, 20000);
    }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm;
        TRegForm->SetCentreGUID(QStringLiteral("5f0c3a1e-0000-4000-8000-00000000c001"));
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
        delete TRegForm;
        TRegForm = nullptr;
    }

    void rowsGoInBatchesOfHundred()
    {
        QList<s_event_data> rows;
        for (int i = 0; i < 250; ++i) {
            s_event_data row;
            row[0] = QString::number(1000 + i);
            row[1] = QStringLiteral("ev-1");
            row[5] = QStringLiteral("12.340");
            rows << row;
        }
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
            const QJsonObject body = QJsonDocument::fromJson(posts.at(i).body).object();
            const QJsonArray batch =
                body.value(QStringLiteral("resultList")).toObject().value(QStringLiteral("resultObjectData")).toArray();
            QCOMPARE(batch.size(), sizes[i]);
            const QJsonObject first = batch.at(0).toObject().value(QStringLiteral("memberResult")).toObject();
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
        m_service.clearRequests();
        bool ok = false;
        QList<s_event_data> replies;
        QVERIFY(upload({}, ok, replies));
        QVERIFY(ok);
        QVERIFY(replies.isEmpty());
        QVERIFY(m_service.requests().isEmpty());
    }
};

VELMORA_TEST_MAIN(TestWebUpload)
#include "tst_webupload.moc"
