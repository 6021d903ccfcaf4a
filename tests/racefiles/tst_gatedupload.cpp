// Upload of gated races against the local stand-in of the results service:
// the bodies of the rows, the "U" marks of the lanes the service took, the
// status window of those it did not, failures and the day upload's Cancel.

#include "TestSupport.h"
#include "WebStandIn.h"

#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "racescreen/CSVGated.h"
#include "web/WebResultsCache.h"
#include "web/vlmUploadStatus.h"
#include "web/vlmWeb.h"
#include "web/vlmWebRequest.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <tuple>

namespace {

// Fills one lane's line of the record; lane n sits at GATED_HEAD_LINE + n. The status is set to
// "OK" on each call, so a different status has to be written after it. The identifier is built
// from the number: "200" gives "guid-200", the same form initTestCase gives its members, and an
// empty number gives an empty identifier.
void setLane(s_csv_gated &r, int lane, const QString &time, const QString &number, const QString &name,
             const QString &age, const QString &gender, const QString &place, const QString &extras = QString())
{
    s_csv_gated_row &l = r.line[GATED_HEAD_LINE + lane];
    l[GATED_LANE] = QString::number(lane);
    l[GATED_TIME] = time;
    l[GATED_ATHLETE] = number;
    l[GATED_NAME] = name;
    l[GATED_AGE] = age;
    l[GATED_GENDER] = gender;
    l[GATED_PLACE] = place;
    l[GATED_EXTRAS] = extras;
    l[GATED_STATUS] = QStringLiteral("OK");
    l[GATED_GUID] = number.isEmpty() ? QString() : QStringLiteral("guid-") + number;
}

// Race n: lanes 1, 2 and 4 timed (lane 2 did not finish, so its place is
// "0"; lane 4 an unknown athlete), lane 3 without a time.
s_csv_gated race(int n)
{
    // Only the race identifier depends on n, padded to three digits: 1 gives "Race-001 - 16-05-19
    // - 10-00G". Races of one file therefore differ in that text alone and have the same lanes, so
    // savedRace(0) and savedRace(1) can be checked at the same lane.
    s_csv_gated r;
    ThvGatedFile::InitRaceRecord(r);
    r.line[1][1] = QStringLiteral("Race-%1 - 16-05-19 - 10-00G").arg(n, 3, 10, QLatin1Char('0'));
    r.line[2][1] = QStringLiteral("16/05/2019");
    r.line[3][1] = QStringLiteral("10:00:00");
    r.line[4][1] = QStringLiteral("Heat");
    r.line[4][7] = QStringLiteral("A");
    r.line[6][5] = QStringLiteral("100m");
    // The quotation marks are there on purpose: the comment travels inside a JSON body, which
    // parses only if they are escaped.
    r.line[6][7] = QStringLiteral("Wet \"track\"");
    setLane(r, 1, QStringLiteral("00:00:12.34"), QStringLiteral("200"), QStringLiteral("Al Smith"),
            QStringLiteral("U12"), QStringLiteral("M"), QStringLiteral("1"), QStringLiteral("EP"));
    setLane(r, 2, QStringLiteral("00:00:13.00"), QStringLiteral("300"), QStringLiteral("Kim Lee"),
            QStringLiteral("U14"), QStringLiteral("F"), QStringLiteral("0"));
    // Has to follow setLane, which has just written "OK" into this field.
    r.line[GATED_HEAD_LINE + 2][GATED_STATUS] = QStringLiteral("DNF");
    setLane(r, 3, QString(), QStringLiteral("400"), QStringLiteral("Lou Park"), QStringLiteral("U12"),
            QStringLiteral("M"), QString());
    setLane(r, 4, QStringLiteral("00:00:14.10"), QStringLiteral("Unknown"), QString(), QString(), QString(),
            QStringLiteral("2"));
    return r;
}

// What the service sends back for the rows it took.
QByteArray acceptedRows(const QList<QPair<QString, int>> &memberLanes)
{
    // Each pair of member number and lane becomes one row, with the number as a JSON integer and a
    // result identifier made from it, such as "r-200". A lane whose pair is left out looks to the
    // upload like one the service did not take.
    QJsonArray rows;
    for (const auto &[member, lane] : memberLanes) {
        QJsonObject raceInfo{{QStringLiteral("laneNumber"), lane}};
        rows.append(QJsonObject{{QStringLiteral("memberNumber"), member.toInt()},
                                {QStringLiteral("eventResultGuid"), QStringLiteral("r-") + member},
                                {QStringLiteral("raceInfo"), raceInfo}});
    }
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

} // namespace

class TestGatedUpload : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    WebStandIn m_service;
    // Made in init() and deleted in cleanup(). A test that replaces it must leave a valid screen
    // here, because cleanup() closes and deletes whatever it points to.
    ThvGatedFile *m_screen = nullptr;
    // Texts of the status window's tree, top-level lines with their children
    // indented; "all uploaded" when it showed its panel.
    QStringList m_status;
    // Counts how often the window was closed by the watcher, while m_status holds the texts of the
    // last showing only. A test needs both to tell one window from several.
    int m_statusShown = 0;

    QString path() const { return m_dir.filePath(QStringLiteral("Gated/16-05-2019/HV_Gated.kdc")); }

    // Truncating drops the records and "U" marks an earlier test left under the same path. The
    // check inside returns from this helper only, not from the test that called it.
    void writeRaces(int count)
    {
        QDir().mkpath(QFileInfo(path()).path());
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (int n = 1; n <= count; ++n)
            f.write(GatedRecordBytes(race(n)));
    }

    // Reads the file with a separate reader, so the tests see what was really saved and not what
    // the screen holds in memory. k counts from 0; past the last race the result is a default
    // record with empty fields.
    s_csv_gated savedRace(int k)
    {
        ThvGatedFile reader;
        reader.LoadRaceFile(path());
        return k < reader.raceCount ? reader.races.at(k) : s_csv_gated();
    }

    // Closes the status window when it opens and keeps what it listed.
    void watchStatusWindow()
    {
        // The timer belongs to the screen and is deleted with it. A test that makes a new screen
        // must therefore call this again, before it starts an upload.
        auto *timer = new QTimer(m_screen);
        timer->setInterval(5);
        connect(timer, &QTimer::timeout, this, [this] {
            // The window is modal, so the code that opened it does not go on until it closes. The
            // timer still fires in the window's own event loop and can read it and accept it from
            // there. On ticks with no such window it does nothing.
            auto *form = qobject_cast<TvlmUploadStatusForm *>(QApplication::activeModalWidget());
            if (!form)
                return;
            m_status.clear();
            // isVisibleTo asks whether the panel would show once the form does, so the reading
            // does not depend on the form itself being on screen yet.
            if (form->PanelAllUploaded->isVisibleTo(form))
                m_status << QStringLiteral("all uploaded");
            for (int i = 0; i < form->TreeView->topLevelItemCount(); ++i) {
                QTreeWidgetItem *node = form->TreeView->topLevelItem(i);
                m_status << node->text(0);
                for (int c = 0; c < node->childCount(); ++c)
                    m_status << QStringLiteral("  ") + node->child(c)->text(0);
            }
            ++m_statusShown;
            form->accept();
        });
        timer->start();
    }

    // Starts an upload and waits up to 20 seconds for its end; false means the signal never came.
    // The spy must exist before the click because the upload can end within it, as when there is
    // nothing to send. The count is looked at first, since wait() would only see a further signal.
    bool upload()
    {
        QSignalSpy finished(m_screen, &ThvGatedFile::UploadFinished);
        m_screen->ButtonUploadClick();
        return finished.count() > 0 || finished.wait(20000);
    }

    // Uploads the race shown while the service takes every post and never
    // answers: each age group's batch waits out its time-out on its own.
    void uploadPastHeldPosts(int timeoutSeconds)
    {
        // Time is taken over by the test, so the time-outs pass by advancing the clock and not by
        // really waiting 5 or 10 seconds. If a check below fails, the helper returns before
        // useSystem(), and the next init() puts the clock back.
        PlatformClock::setNow(QDateTime::currentDateTime());
        m_service.setAnswer(QStringLiteral("events/posteventresult/"), WebStandIn::Answer::never());
        QSignalSpy finished(m_screen, &ThvGatedFile::UploadFinished);
        m_screen->ButtonUploadClick();
        // Two rounds for the race's two groups, U12 M and U14 F. The clock moves only after the
        // post of the round has arrived, so that its own time-out is the one that runs out. The
        // step is one second longer than the limit: 5 gives 6000 ms, 10 gives 11000 ms.
        for (int held = 1; held <= 2; ++held) {
            QTRY_COMPARE_WITH_TIMEOUT(m_service.requestsTo(QStringLiteral("events/posteventresult/")).size(), held,
                                      10000);
            QCOMPARE(vlmWebForm->Uploads->raceResultJSON->Timeout, timeoutSeconds);
            PlatformClock::advance(qint64(timeoutSeconds + 1) * 1000);
        }
        QVERIFY(finished.count() > 0 || finished.wait(20000));
        PlatformClock::useSystem();
    }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm;
        TRegForm->SetCentreGUID(QStringLiteral("5f0c3a1e-0000-4000-8000-00000000c001"));
        TRegForm->SetPosition(QStringLiteral("Finish"));
        // The upload groups rows by their members' age group and gender.
        vlmMemberDataForm = new TvlmMemberDataForm;
        // These numbers match lanes 1 to 3 of race(). Lane 4's "Unknown" has no member here, which
        // is why it ends up in a group without age or gender.
        for (const auto &[number, age, gender] : {std::tuple{200, "U12", "M"}, {300, "U14", "F"}, {400, "U12", "M"}}) {
            auto m = std::make_shared<s_member_data>();
            m->guid = QStringLiteral("guid-%1").arg(number);
            m->membershipnumber = QString::number(number);
            m->agegroup = QString::fromLatin1(age);
            m->gender = QString::fromLatin1(gender);
            vlmMemberDataForm->AddMember(m);
        }
        vlmWebForm = new TvlmWebForm;
        // The port is known only once the service has started, so the web settings are filled in
        // after it. Zero means it could not start.
        const quint16 port = m_service.start();
        QVERIFY(port != 0);
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(port);
    }
    void cleanupTestCase()
    {
        // Taken down in the reverse order of initTestCase, so the registry object outlives the two
        // forms created after it.
        delete vlmWebForm;
        vlmWebForm = nullptr;
        delete vlmMemberDataForm;
        vlmMemberDataForm = nullptr;
        delete TRegForm;
        TRegForm = nullptr;
    }
    void init()
    {
        // Undoes what lookupMissWithoutCreateEventPostsNothing switches off; the registry object
        // is shared by all tests.
        TRegForm->SetCreateEvent(true);
        PlatformClock::useSystem();
        m_service.clearAnswers();
        m_service.clearRequests();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        m_status.clear();
        m_statusShown = 0;
        // The file must be in place before OpenFile reads it, and the watcher needs the screen as
        // its parent, so these steps keep this order.
        writeRaces(1);
        m_screen = new ThvGatedFile;
        m_screen->OpenFile(path());
        watchStatusWindow();
    }
    void cleanup()
    {
        m_screen->close();
        delete m_screen;
        m_screen = nullptr;
    }

    void raceUploadSendsItsTimedLanes()
    {
        m_service.setAnswer(
            QStringLiteral("events/posteventresult/"),
            WebStandIn::Answer::json(acceptedRows({{QStringLiteral("200"), 1}, {QStringLiteral("300"), 2}})));
        // Entry 4 of this list is the single race in the file; without this choice the screen
        // stays on the entry that uploads the whole day.
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(4);
        QVERIFY(upload());

        // One post per age group and gender: lane 1 (U12 M), lane 2 (U14 F).
        // Lane 3 has no time; lane 4's "Unknown" is no member number and is
        // left out.
        const auto posts = m_service.requestsTo(QStringLiteral("events/posteventresult/"));
        QCOMPARE(posts.size(), 2);
        QJsonArray rows;
        QByteArray body;
        for (const auto &post : posts) {
            QCOMPARE(post.method, QStringLiteral("POST"));
            // The raw bytes are kept beside the parsed rows because parsing turns 12.340 into
            // 12.34 and would hide how the number was written.
            body += post.body;
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(post.body, &error);
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
            const QJsonObject top = doc.object();
            QCOMPARE(top.value(QStringLiteral("centreGuid")).toString(), TRegForm->CentreGUID);
            QCOMPARE(top.value(QStringLiteral("recalcPositions")).toString(), QStringLiteral("YES"));
            for (const QJsonValue &r :
                 top.value(QStringLiteral("resultList")).toObject().value(QStringLiteral("resultObjectData")).toArray())
                rows.append(r);
        }
        QCOMPARE(rows.size(), 2);
        struct Expect
        {
            QJsonValue member;
            int position;
            double result;
            int lane;
            const char *pb;
            const char *status;
        };
        // The values follow from race(): "00:00:12.34" becomes 12.34 seconds, the "P" in "EP"
        // makes isPb "YES", and place "0" of the lane that did not finish is sent as 99. The rows
        // are matched by index, so the U12 M batch has to be posted before the U14 F one.
        const Expect expect[] = {{200, 1, 12.34, 1, "YES", "OK"}, {300, 99, 13.0, 2, "NO", "DNF"}};
        for (int i = 0; i < 2; ++i) {
            const QJsonObject r = rows.at(i).toObject().value(QStringLiteral("memberResult")).toObject();
            const QJsonObject info = r.value(QStringLiteral("raceInfo")).toObject();
            QCOMPARE(r.value(QStringLiteral("memberNumber")), expect[i].member);
            QCOMPARE(r.value(QStringLiteral("heatType")).toString(), QStringLiteral("Heat_A"));
            QCOMPARE(r.value(QStringLiteral("position")).toInt(), expect[i].position);
            QCOMPARE(r.value(QStringLiteral("result")).toDouble(), expect[i].result);
            QCOMPARE(r.value(QStringLiteral("isPb")).toString(), QString::fromLatin1(expect[i].pb));
            QCOMPARE(r.value(QStringLiteral("isCr")).toString(), QStringLiteral("NO"));
            QCOMPARE(r.value(QStringLiteral("eventStatus")).toString(), QString::fromLatin1(expect[i].status));
            // Empty because no result of that day is cached, so the event is not known yet. The
            // rows can still be posted because init() allows events to be created.
            QCOMPARE(r.value(QStringLiteral("eventGuid")).toString(), QString());
            QCOMPARE(r.value(QStringLiteral("eventdate")).toString(), QStringLiteral("16 MAY 19"));
            QCOMPARE(info.value(QStringLiteral("laneNumber")).toInt(), expect[i].lane);
            QCOMPARE(info.value(QStringLiteral("racePlace")).toInt(), expect[i].position);
            QCOMPARE(info.value(QStringLiteral("raceNumber")).toString(), QStringLiteral("Race-001"));
            QCOMPARE(info.value(QStringLiteral("timingType")).toString(), QStringLiteral("Gated"));
            QCOMPARE(info.value(QStringLiteral("raceTime")).toString(), QStringLiteral("16/05/2019 10:00:00"));
            QCOMPARE(info.value(QStringLiteral("comments")).toString(), QStringLiteral("Wet \"track\""));
            QCOMPARE(info.value(QStringLiteral("location")).toString(), QStringLiteral("Finish"));
        }
        // The time as seconds with three decimals, written as a number.
        QVERIFY(body.contains("\"result\":12.340") || body.contains("\"result\": 12.340"));
        QVERIFY(!body.contains("Unknown"));

        // Lanes 1 and 2 came back: "U", the letters in their standard order;
        // lane 4 did not and is listed.
        const s_csv_gated saved = savedRace(0);
        // The file held "EP" for this lane. Adding the mark also sorts the letters, which gives
        // "PEU" and not "EPU".
        QCOMPARE(saved.line[GATED_HEAD_LINE + 1][GATED_EXTRAS], QStringLiteral("PEU"));
        QCOMPARE(saved.line[GATED_HEAD_LINE + 2][GATED_EXTRAS], QStringLiteral("U"));
        QCOMPARE(saved.line[GATED_HEAD_LINE + 4][GATED_EXTRAS], QString());
        QCOMPARE(saved.line[GATED_HEAD_LINE + 3][GATED_EXTRAS], QString());
        QCOMPARE(m_statusShown, 1);
        // Lane 4 has neither age group nor gender, so its heading stops after the distance and its
        // line shows only "Unknown", without a name.
        QCOMPARE(m_status,
                 QStringList({QStringLiteral("Race-001 - 16-05-19 - 10-00G - 100m"), QStringLiteral("  Unknown")}));
        // The 2 stands for lanes 1 and 2, which now carry the mark. Four lanes of the race are
        // filled in, so one of them is not part of the total of 3.
        QVERIFY(m_screen->ComboBoxRaceIDReverse->itemText(4).contains(QStringLiteral("2/3 Uploaded")));
        QVERIFY(m_screen->ButtonUpload->isEnabled());
        QVERIFY(!m_screen->GroupBoxProgress->isVisibleTo(m_screen));

        // A second upload keeps a single "U".
        QVERIFY(upload());
        // Lane 1 already had its "U" when it was sent again, so the saved letters must be the same
        // as after the first upload.
        QCOMPARE(savedRace(0).line[GATED_HEAD_LINE + 1][GATED_EXTRAS], QStringLiteral("PEU"));
    }

    void pendingReportGoesOutFirst()
    {
        s_unit_upload report;
        report.uploaded = QStringLiteral("false");
        report.date = QStringLiteral("16-05-2019");
        report.time = QStringLiteral("09:00:00");
        report.version = QStringLiteral("1.0.0.0");
        // Stored as not yet uploaded, so the next upload has to send it. The order matters below:
        // the report must be the first request and a race result the last, and the stored copy
        // must then read "true".
        vlmWebForm->SaveReport(report, QString(), false);
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(4);
        QVERIFY(upload());
        const auto sent = m_service.requests();
        QVERIFY(sent.size() >= 2);
        QVERIFY2(sent.at(0).path.startsWith(QStringLiteral("hardwareinfo/posthardwareinfo")),
                 qPrintable(sent.at(0).path));
        QVERIFY(sent.constLast().path.startsWith(QStringLiteral("events/posteventresult")));
        QCOMPARE(vlmWebForm->LoadReport(QStringLiteral("16-05-2019"))->uploaded, QStringLiteral("true"));
    }

    void failedPostMarksNothing_data()
    {
        QTest::addColumn<bool>("timeout");
        QTest::newRow("server error") << false;
        // The service knows the event, so the batch has the long time-out;
        // running out of it is a failure. (The short time-out of a batch
        // that creates events counts as taken: shortTimeOutCountsAsTaken.)
        QTest::newRow("time-out") << true;
    }
    void failedPostMarksNothing()
    {
        QFETCH(bool, timeout);
        // Both messages are given an answer before the upload, as an error dialog would otherwise
        // come up with nobody to close it. Each data row meets only one of the two.
        DialogGateway::addAnswer(QStringLiteral("Server error 500"), QStringLiteral("OK"));
        DialogGateway::addAnswer(QStringLiteral("Could not connect to server"), QStringLiteral("OK"));
        // Runs on every way out, failed checks included. Without it the event cached below would
        // still be known in shortTimeOutCountsAsTaken, which needs an unknown event to get the
        // short time-out.
        const auto forgetDay = qScopeGuard([] {
            WebResultsCache::WriteResultCacheFile({}, QStringLiteral("16-MAY-19"));
            vlmWebForm->Events->DayListDate.clear();
        });
        if (timeout) {
            // The day's results as an earlier visit cached them: both
            // athletes have a result in the service's 100m Heat_A.
            QList<s_event_result_guids> known;
            for (const char *member : {"200", "300"}) {
                s_event_result_guids r;
                // Event type and heat type must match what race() uploads, "100m" and "Heat" with
                // "A" joined to "Heat_A", for the rows to be recognised as belonging to a known
                // event.
                r.eventType = QStringLiteral("100m");
                r.eventGUID = QStringLiteral("ev-100");
                r.eventResultGUID = QStringLiteral("res-") + QLatin1String(member);
                r.memberGUID = QStringLiteral("guid-") + QLatin1String(member);
                r.membershipNumber = QLatin1String(member);
                r.heattype = QStringLiteral("Heat_A");
                known << r;
            }
            QVERIFY(WebResultsCache::WriteResultCacheFile(known, QStringLiteral("16-MAY-19")));
            // The list held in memory is emptied after the file is written, so that the upload
            // works from the new cache and not from what an earlier test loaded.
            vlmWebForm->Events->DayListDate.clear();
            m_screen->ComboBoxRaceIDReverse->setCurrentIndex(4);
            // Ten seconds is the time-out of a batch whose event is known; the helper checks that
            // value before it lets the time run out.
            uploadPastHeldPosts(10);
            // A failed check in the helper returns only from the helper, so the test has to stop
            // itself here.
            if (QTest::currentTestFailed())
                return;
        } else {
            m_service.setAnswer(QStringLiteral("events/posteventresult/"),
                                WebStandIn::Answer::status(500, "{\"Message\":\"Result store down\"}"));
            m_screen->ComboBoxRaceIDReverse->setCurrentIndex(4);
            QVERIFY(upload());
        }

        const s_csv_gated saved = savedRace(0);
        for (int lane : {1, 2, 4})
            QVERIFY(!saved.line[GATED_HEAD_LINE + lane][GATED_EXTRAS].contains(QLatin1Char('U')));
        // A failed batch is listed under its own heading with age group and gender, and its lanes
        // with number and name. Lane 4 was never posted and comes last, under the heading without
        // a group.
        QCOMPARE(m_status,
                 QStringList({QStringLiteral("Race-001 - 16-05-19 - 10-00G - 100m - U12 - M"),
                              QStringLiteral("  200 - Al Smith"),
                              QStringLiteral("Race-001 - 16-05-19 - 10-00G - 100m - U14 - F"),
                              QStringLiteral("  300 - Kim Lee"), QStringLiteral("Race-001 - 16-05-19 - 10-00G - 100m"),
                              QStringLiteral("  Unknown")}));
        QCOMPARE(DialogGateway::shownTexts().size(), 2); // the web error, once per failed batch
        QVERIFY(m_screen->ComboBoxRaceIDReverse->isEnabled());
    }

    // Rows without an event identifier are posted with the short time-out;
    // a batch the service got but did not answer within it counts as taken
    // (the service goes on creating the event): its lanes get "U", no
    // message, so that they are not listed or sent as still to upload.
    void shortTimeOutCountsAsTaken()
    {
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(4);
        // No event is cached here, so the rows carry no event identifier and the time-out is 5
        // seconds, against the 10 of failedPostMarksNothing.
        uploadPastHeldPosts(5);
        if (QTest::currentTestFailed())
            return;

        // The service holds both rows.
        QList<int> got;
        for (const auto &post : m_service.requestsTo(QStringLiteral("events/posteventresult/")))
            for (const QJsonValue &r : QJsonDocument::fromJson(post.body)
                                           .object()
                                           .value(QStringLiteral("resultList"))
                                           .toObject()
                                           .value(QStringLiteral("resultObjectData"))
                                           .toArray())
                got << r.toObject()
                           .value(QStringLiteral("memberResult"))
                           .toObject()
                           .value(QStringLiteral("memberNumber"))
                           .toInt();
        QCOMPARE(got, QList<int>({200, 300}));
        const s_csv_gated saved = savedRace(0);
        // The marks and the status window are the same as after an answered upload in
        // raceUploadSendsItsTimedLanes, although no answer came.
        QCOMPARE(saved.line[GATED_HEAD_LINE + 1][GATED_EXTRAS], QStringLiteral("PEU"));
        QCOMPARE(saved.line[GATED_HEAD_LINE + 2][GATED_EXTRAS], QStringLiteral("U"));
        QCOMPARE(saved.line[GATED_HEAD_LINE + 4][GATED_EXTRAS], QString());
        QCOMPARE(m_status,
                 QStringList({QStringLiteral("Race-001 - 16-05-19 - 10-00G - 100m"), QStringLiteral("  Unknown")}));
        QCOMPARE(DialogGateway::shownTexts(), QStringList());
        QVERIFY(m_screen->ComboBoxRaceIDReverse->isEnabled());
    }

    void screenClosedDuringTheUpload()
    {
        // The answer is held back for 300 ms, so that the screen can be closed while the post is
        // still open. Waiting for the post to arrive before close() makes sure the upload has
        // really reached that point.
        m_service.setAnswer(QStringLiteral("events/posteventresult/"),
                            WebStandIn::Answer::json(acceptedRows({{QStringLiteral("200"), 1}})).after(300));
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(4);
        QSignalSpy finished(m_screen, &ThvGatedFile::UploadFinished);
        m_screen->ButtonUploadClick();
        QTRY_VERIFY_WITH_TIMEOUT(!m_service.requestsTo(QStringLiteral("events/posteventresult/")).isEmpty(), 10000);
        m_screen->close();
        // The screen is closed but not yet deleted, so it can still report the end of the upload.
        // Only after that signal is it certain that the late answer has been dealt with.
        QVERIFY(finished.count() > 0 || finished.wait(20000));
        // The answer came for a file no longer open: nothing is marked or
        // saved, and no save failure is reported.
        QVERIFY(!savedRace(0).line[GATED_HEAD_LINE + 1][GATED_EXTRAS].contains(QLatin1Char('U')));
        // race() puts nothing into this field, and it has to be empty still once the upload has
        // ended.
        QCOMPARE(savedRace(0).line[0][2], QString());
        for (const QString &text : DialogGateway::shownTexts())
            QVERIFY2(!text.contains(QStringLiteral("could not be saved")), qPrintable(text));
    }

    void lookupMissWithoutCreateEventPostsNothing()
    {
        // With no cached event and no leave to create one, the lanes have no event to go to. The
        // upload must still finish and list them all: three headings and three lanes make the six
        // lines checked below.
        TRegForm->SetCreateEvent(false);
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(4);
        QVERIFY(upload());
        QCOMPARE(m_service.requestsTo(QStringLiteral("events/posteventresult/")).size(), 0);
        QCOMPARE(m_status.size(), 6); // three groups, each with its lane
        QVERIFY(!savedRace(0).line[GATED_HEAD_LINE + 1][GATED_EXTRAS].contains(QLatin1Char('U')));
    }

    void dayUploadStopsAfterCancel()
    {
        // The screen from init() has the file with one race open, so it is replaced after three
        // races are written. Its watcher timer went with it, hence the second call to
        // watchStatusWindow().
        m_screen->close();
        delete m_screen;
        writeRaces(3);
        m_screen = new ThvGatedFile;
        m_screen->OpenFile(path());
        watchStatusWindow();
        QCOMPARE(m_screen->ComboBoxRaceID->currentIndex(), 0); // missing entries: the day upload
        m_service.setAnswer(
            QStringLiteral("events/posteventresult/"),
            WebStandIn::Answer::json(acceptedRows({{QStringLiteral("200"), 1}, {QStringLiteral("300"), 2}}))
                .after(300));
        // The question is asked during the click itself, so its answer must be waiting beforehand,
        // and its text can be checked as soon as ButtonUploadClick() returns.
        DialogGateway::addAnswer(QStringLiteral("All race data will be uploaded for "), QStringLiteral("Yes"));
        QSignalSpy finished(m_screen, &ThvGatedFile::UploadFinished);
        m_screen->ButtonUploadClick();
        QVERIFY(DialogGateway::shownTexts().constFirst().startsWith(
            QStringLiteral("All race data will be uploaded for 16-05-2019.\n\nThis process may take some time.")));
        QVERIFY(m_screen->ButtonCancel->isVisibleTo(m_screen));
        // Cancel is pressed only once the first post has arrived, with its answer 300 ms away, so
        // the first race is certain to be in hand at that moment.
        QTRY_VERIFY_WITH_TIMEOUT(!m_service.requestsTo(QStringLiteral("events/posteventresult/")).isEmpty(), 10000);
        m_screen->ButtonCancel->click();
        QCOMPARE(m_screen->LabelProgress->text(), QStringLiteral("Cancelling..."));
        QVERIFY(finished.count() > 0 || finished.wait(20000));

        // The race in hand was finished (a post per age group); the two
        // after it were not sent.
        QCOMPARE(m_service.requestsTo(QStringLiteral("events/posteventresult/")).size(), 2);
        // The day upload puts the mark behind the letters already there: "EP" becomes "EPU", where
        // the upload of a single race gives "PEU".
        QCOMPARE(savedRace(0).line[GATED_HEAD_LINE + 1][GATED_EXTRAS], QStringLiteral("EPU"));
        QVERIFY(!savedRace(1).line[GATED_HEAD_LINE + 1][GATED_EXTRAS].contains(QLatin1Char('U')));
        QCOMPARE(m_statusShown, 1);
        // Only the race that was sent is listed; the races left out by Cancel do not appear as
        // failed.
        QCOMPARE(m_status,
                 QStringList({QStringLiteral("Race-001 - 16-05-19 - 10-00G - 100m"), QStringLiteral("  Unknown")}));
    }

    void dayUploadAnsweredNo()
    {
        DialogGateway::addAnswer(QStringLiteral("All race data will be uploaded"), QStringLiteral("No"));
        // UploadFinished must come even when the question is answered with "No", as upload() waits
        // for it. Nothing may have been sent by then, and no status window opened.
        QVERIFY(upload());
        QCOMPARE(m_service.requests().size(), 0);
        QCOMPARE(m_statusShown, 0);
        QVERIFY(m_screen->ComboBoxRaceIDReverse->isEnabled());
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included at the
// end for the test slots to be found and run.
VELMORA_TEST_MAIN(TestGatedUpload)
#include "tst_gatedupload.moc"
