/*
 * Drives the race screen's start-line code against a small HTTP service on the local machine and
 * checks both sides of the talk: the requests that arrived and the race slots, lamps and log they
 * left behind. A case first sets the answers by request path, then runs one pass through
 * exchange(), which turns the event loop until the form calls back, and then compares. One case
 * instead shows the form and lets its own timer send the reports. Settings, member table, web form
 * and unit arrays are globals, so init() puts them into a known state before a new form is built
 * on them.
 */
#include "TestSupport.h"

#include "../radio/RadioTestBench.h"

#include "WebStandIn.h"
#include "core/Hv_event_list.h"
#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceSelectionPanel.h"
#include "stations/vlmStartLineRFIDList.h"
#include "web/vlmWeb.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTableWidget>

using namespace RadioTestBench;

// The race screen's start-line exchange with the local stand-in of the
// results service: open lanes posted per slot and members read back (source
// 0), the centre's CURRENT and NEXT sets applied and this computer's races
// posted (source 1), and the service told of each advance.
namespace {

const QString Guid = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

// Builds a member whose derived fields the cases compare against: "Ann" and "Archer" give the
// athlete "Ann Archer", and number "123" gives the tag "E2123". Age group, gender and club are the
// same for each member, so no check can tell members apart by them.
s_member_data_ptr member(const QString &guid, const QString &number, const QString &first, const QString &last)
{
    auto m = std::make_shared<s_member_data>();
    m->guid = guid;
    m->membershipnumber = number;
    m->firstname = first;
    m->surname = last;
    m->athlete = first + QLatin1Char(' ') + last;
    m->agegroup = QStringLiteral("12");
    m->gender = QStringLiteral("F");
    m->club = QStringLiteral("Harriers");
    m->rfid = QStringLiteral("E2") + number;
    return m;
}

// The name "earlier" is a marker: a case sees from it whether the exchange wrote a member's name
// into the record or left it alone. The flag says whether the record came from a start list, which
// decides just that in membersReadBack().
TriggerRef record(int lane, bool fromStartList)
{
    TriggerRef r = NewTimeRecord();
    r->lane = lane;
    r->startListFlag = fromStartList ? 1 : 0;
    r->athlete = QStringLiteral("earlier");
    return r;
}

// Flushes before reading, since entries still held by the logger would be missing from the file.
// The result is the whole file, not just the running case's lines. If it can't be opened the text
// is empty, so a contains() check fails there.
QString activityLog()
{
    if (vlmLog)
        vlmLog->Flush();
    QFile f(TvlmLog::LogFileName());
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

} // namespace

// Qt Test runs initTestCase() once, and init() and cleanup() around each case, once more for each
// data row. What a case changes in the form therefore ends with that case.
class TestWebStartLine : public QObject
{
    Q_OBJECT

    WebStandIn Service;
    TvlmDrovoraForm *form = nullptr;

    // Writes the id text into a slot: 0 is CURRENT, 1 is NEXT and 2 the race after it. The number
    // in the id later shows up in the posted bodies and request paths.
    void raceId(int slot, const QByteArray &id) { SetRaceIdText(form->Engine.RaceSlots[size_t(slot)], id); }

    // Runs one pass and returns whether its callback came. Source 0 takes the open-lanes path, any
    // other value the centre's sets; the argument picks the path directly, without touching the
    // StartLineSource setting.
    bool exchange(int source)
    {
        bool finished = false;
        if (source == 0)
            form->StartLines->ExchangeWebStartLine([&] { finished = true; });
        else
            form->StartLines->ExchangeAppStartLineSets([&] { finished = true; });
        // On a timeout the QTRY macro does a bare return, which a function returning bool can't
        // hold, so it sits in a void lambda. The return leaves just the lambda; the caller learns
        // of the failure from the false result and its own QVERIFY.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(finished, 20000); }();
        return finished;
    }

    // A body that isn't JSON, or lacks one of the keys, yields an empty array from Qt's JSON
    // classes instead of an error, so the comparison in the caller is what fails.
    static QJsonArray postedLanes(const WebStandIn::Request &post)
    {
        return QJsonDocument::fromJson(post.body)
            .object()
            .value(QStringLiteral("openLanes"))
            .toObject()
            .value(QStringLiteral("openLanesData"))
            .toArray();
    }

  private slots:
    // The clock is set before any form exists, and the service must be listening before init()
    // asks for its port. The member table, log and start-list form made here are shared by the
    // cases; init() empties and refills just the member table.
    void initTestCase()
    {
        PlatformClock::setNow(QDateTime(QDate(2026, 12, 13), QTime(10, 0)));
        QVERIFY(Service.start() != 0);
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmStartLineRFIDListForm = new TvlmStartLineRFIDListForm();
    }

    void init()
    {
        reset();
        Service.clearAnswers();
        Service.clearRequests();
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(Service.port());
        TRegForm->SetCentreGUID(Guid);
        TRegForm->SetStartLineProcess(true);
        TRegForm->SetStartLineSource(0);
        TRegForm->SetPosition(QStringLiteral("Front Straight"));
        TRegForm->SetStartAppRFID(QString());
        TRegForm->RFIDLayout = 0;
        // Entry 0 is the "Select Event" line, so 100m has index 1 and Hurdles index 2, the index
        // eventSelectedByName() passes to GetEvent().
        QList<s_event_entry> events;
        events << s_event_entry();
        events[0].name = QStringLiteral("Select Event");
        // Type 2 has one of the 0x06 bits set and type 0 has neither, which keeps Hurdles out of
        // the event box at first. Both tuples must deduce to the same type, or the braced list
        // would not compile.
        for (const auto &[name, guid, type] : {std::tuple{"100m", "e-100", 2}, std::tuple{"Hurdles", "e-hur", 0}}) {
            s_event_entry e;
            e.name = QString::fromLatin1(name);
            e.guid = QString::fromLatin1(guid);
            e.type = quint8(type);
            events << e;
        }
        TRegForm->EventList = events;
        // The count is kept apart from the list and includes the "Select Event" line: 3 here.
        TRegForm->SetNewEventCount(qint32(events.size()));
        delete vlmWebForm;
        vlmWebForm = new TvlmWebForm();
        vlmMemberDataForm->ClearMembers(false);
        vlmMemberDataForm->AddMember(member(QStringLiteral("m-0123"), QStringLiteral("123"), "Ann", "Archer"));
        vlmMemberDataForm->AddMember(member(QStringLiteral("m-0124"), QStringLiteral("124"), "Bea", "Baker"));
        vlmMemberDataForm->RebuildIndexes();
        // The form comes after settings, events and members, because LoadEventCombo() fills its
        // box from the catalogue. InitRaces() runs before the ids are written, so it can't undo
        // them.
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
        form->InitRaces();
        form->Selection->LoadEventCombo();
        raceId(0, "Race-007 - 13-12-26 - 10-00N");
        raceId(1, "Race-008 - 13-12-26 - 10-00N");
        // The first two ids have the engine's form, with a number and a closing time part that is
        // dropped when posted. This one has neither and is there to show how such an id travels.
        raceId(2, "Meet race 9");
        LaneGateUnits.fill(nullptr);
        TriggerUnits.fill(nullptr);
    }

    void cleanup()
    {
        delete form;
        form = nullptr;
        vlmDrovoraForm = nullptr;
        // openLanesPosted() stores the address of a local unit in these arrays. The unit is gone
        // once the case returns, so the pointers must not stay for the next form.
        LaneGateUnits.fill(nullptr);
        TriggerUnits.fill(nullptr);
    }

    // Each slot's open lanes are posted once; the lanes are the race type's,
    // and a switched-off unit closes a lane.
    void openLanesPosted_data()
    {
        QTest::addColumn<int>("raceType");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("switchedOff"); // lane position of a unit switched off, -1 none
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<QString>("expected"); // label:status of each lane posted
        // With first lane 3 and count 8, eight labels from 1 are posted, and status 1 begins at
        // label 3; labels 1 and 2 go out closed.
        QTest::newRow("sprints") << 0 << 3 << 8 << -1 << false << "1:0 2:0 3:1 4:1 5:1 6:1 7:1 8:1";
        QTest::newRow("gate off") << 0 << 3 << 8 << 5 << false << "1:0 2:0 3:1 4:1 5:0 6:1 7:1 8:1";
        // The same gate 5 now closes lane 6 instead of 5, which fits lanes 3 to 8 being mirrored:
        // 3 + 8 - 5 = 6.
        QTest::newRow("gate off, reversed") << 0 << 3 << 8 << 5 << true << "1:0 2:0 3:1 4:1 5:1 6:0 7:1 8:1";
        // Race type 2 is labelled from 0: first lane 2 and count 6 give labels 0 to 5, with label
        // 0 closed. In the next row, trigger 3 closes label 3.
        QTest::newRow("lanes") << 2 << 2 << 6 << -1 << false << "0:0 1:1 2:1 3:1 4:1 5:1";
        QTest::newRow("trigger off") << 2 << 2 << 6 << 3 << false << "0:0 1:1 2:1 3:0 4:1 5:1";
    }
    void openLanesPosted()
    {
        QFETCH(int, raceType);
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(int, switchedOff);
        QFETCH(bool, reverse);
        QFETCH(QString, expected);
        // The race type becomes the RFID layout. Gate and trigger ranges get the same numbers, so
        // a row needs no separate columns for the two kinds of unit.
        TRegForm->RFIDLayout = raceType;
        TRegForm->SetStartLane(first);
        TRegForm->SetNumberOfLanes(count);
        TRegForm->SetTriggerStartLane(first);
        TRegForm->SetTriggerNumberOfLanes(count);
        TRegForm->SetReverseGateOrder(reverse);
        TRegForm->SetPosition(QStringLiteral("Back Straight"));
        s_unit_data off;
        off.state = 3;
        // The race type picks the array: gates for 0, triggers otherwise. With -1 both stay null,
        // and the expected rows show that a lane without a unit can still be open.
        if (switchedOff >= 0)
            (raceType == 0 ? LaneGateUnits[size_t(switchedOff)] : TriggerUnits[size_t(switchedOff)]) = &off;
        QVERIFY(exchange(0));
        const QList<WebStandIn::Request> posts = Service.requestsTo(QStringLiteral("trackrace/posttracklanes/"));
        // One post for each of the three slots; posts[0] is CURRENT's and posts[2] belongs to the
        // id that isn't the engine's.
        QCOMPARE(posts.size(), 3);
        QStringList got;
        for (const QJsonValue &lane : postedLanes(posts[0]))
            got << QStringLiteral("%1:%2")
                       .arg(lane.toObject().value(QStringLiteral("lane")).toInt())
                       .arg(lane.toObject().value(QStringLiteral("lanestatus")).toInt());
        QCOMPARE(got.join(QLatin1Char(' ')), expected);
        const QJsonObject body = QJsonDocument::fromJson(posts[0].body).object();
        QCOMPARE(body.value(QStringLiteral("eventid")).toString(), QStringLiteral("Race-007 - 13-12-26"));
        QCOMPARE(body.value(QStringLiteral("eventtype")).toString(), QStringLiteral("NA"));
        QCOMPARE(body.value(QStringLiteral("compid")).toString(), QStringLiteral("Back Straight"));
        // Ids that are not the engine's go whole.
        QCOMPARE(QJsonDocument::fromJson(posts[2].body).object().value(QStringLiteral("eventid")).toString(),
                 QStringLiteral("Meet race 9"));
        // An accepted post moves the slot's state from 0 to 1. That state makes the next pass ask
        // for the lanes instead of posting them, as the second exchange below shows.
        for (int s = 0; s < 3; ++s)
            QCOMPARE(form->Engine.RaceSlots[size_t(s)].start_list_state, quint8(1));
        QVERIFY(activityLog().contains(QStringLiteral("Uploaded race data,Back Straight,Race-007 - 13-12-26,NA")));

        // Posted once: the next tick reads the lanes back.
        Service.clearRequests();
        QVERIFY(exchange(0));
        QCOMPARE(Service.requestsTo(QStringLiteral("trackrace/posttracklanes/")).size(), 0);
        QCOMPARE(Service.requestsTo(QStringLiteral("trackrace/gettracklanes/")).size(), 3);
    }

    void failedPostIsTriedAgain()
    {
        Service.setAnswer(QStringLiteral("trackrace/posttracklanes/"), WebStandIn::Answer::status(500));
        QVERIFY(exchange(0));
        // The state stays 0 after a refused post, and this alone brings the retry: nothing else is
        // changed before the second pass.
        QCOMPARE(form->Engine.RaceSlots[0].start_list_state, quint8(0));
        QVERIFY(activityLog().contains(QStringLiteral("Error uploading race data")));
        Service.clearAnswers();
        // The first pass's posts are forgotten, so the 3 counted below belong to the retry.
        Service.clearRequests();
        QVERIFY(exchange(0));
        QCOMPARE(Service.requestsTo(QStringLiteral("trackrace/posttracklanes/")).size(), 3);
    }

    // The read-back names the members of CURRENT's lanes; lanes out of range
    // and the read-back of another race change nothing.
    void membersReadBack()
    {
        // State 1 makes the slots count as posted, so one pass goes straight to reading the lanes
        // back.
        for (s_race_data &race : form->Engine.RaceSlots)
            race.start_list_state = 1;
        // Lane 6 is in no answer; its number must survive, which shows that a read-back fills the
        // lanes it names and doesn't clear the others.
        form->Engine.RaceSlots[0].members[6].membershipnumber = QStringLiteral("kept");
        // Two records in the same lane, differing just in the start-list flag. The list holds the
        // same shared objects, so the case sees changes to them through these two pointers.
        const TriggerRef open = record(4, false);
        const TriggerRef listed = record(4, true);
        form->Engine.TimeLists[0] << open << listed;
        // Three rows: a usable lane 4, a blank one, and lane 150, which is beyond the lanes of a
        // race. The answer is chosen by the path asked for, while the eventid in its body must
        // match the slot's race for the lanes to be taken.
        Service.setAnswer(QStringLiteral("trackrace/gettracklanes/Race-007"),
                          WebStandIn::Answer::json(R"({"eventid": "Race-007 - 13-12-26", "eventtype": "100m", )"
                                                   R"("lanes": [{"laneNumber": "4", "membershipNumber": "123"}, )"
                                                   R"({"laneNumber": "", "membershipNumber": ""}, )"
                                                   R"({"laneNumber": "150", "membershipNumber": "124"}]})"));
        // Another race's lanes in answer to NEXT's question.
        Service.setAnswer(QStringLiteral("trackrace/gettracklanes/Race-008"),
                          WebStandIn::Answer::json(R"({"eventid": "Race-099 - 13-12-26", )"
                                                   R"("lanes": [{"laneNumber": "5", "membershipNumber": "124"}]})"));
        QVERIFY(exchange(0));
        const s_member_data &four = form->Engine.RaceSlots[0].members[4];
        // The service sent just the number 123; the guid and name come from the local member
        // table. The open record in lane 4 gets them too, while the one from a start list keeps
        // "earlier".
        QCOMPARE(four.membershipnumber, QStringLiteral("123"));
        QCOMPARE(four.guid, QStringLiteral("m-0123"));
        QCOMPARE(four.athlete, QStringLiteral("Ann Archer"));
        QCOMPARE(open->athlete, QStringLiteral("Ann Archer"));
        QCOMPARE(open->id, QStringLiteral("123"));
        QCOMPARE(listed->athlete, QStringLiteral("earlier"));
        QCOMPARE(form->Engine.RaceSlots[0].members[6].membershipnumber, QStringLiteral("kept"));
        QVERIFY(form->StartLines->StartLineDelivered[0]);
        QVERIFY(!form->StartLines->StartLineDelivered[1]);
        QCOMPARE(form->Engine.RaceSlots[1].members[5].membershipnumber, QString());
        const QString log = activityLog();
        // The blank lane number appears in the log as -1.
        QVERIFY2(log.contains(QStringLiteral("Downloaded race data,Race-007 - 13-12-26,4: populated with id #123,"
                                             "-1: already populated")),
                 qPrintable(log));
    }

    // Source 1: the CURRENT and NEXT sets fill their slots, boxes and start
    // lists; the upcoming races are posted.
    void centreSetsApplied()
    {
        TRegForm->SetStartAppRFID(QStringLiteral("E2"));
        TRegForm->SetPosition(QStringLiteral("Side Straight A"));
        // Columns are lane, member guid, membership number, RFID, in that order. The values go out
        // as strings, lane numbers included.
        const auto lanes = [](const QList<QStringList> &rows) {
            QJsonArray a;
            for (const QStringList &r : rows)
                a.append(QJsonObject{{QStringLiteral("LaneNumber"), r[0]},
                                     {QStringLiteral("MemberGuid"), r[1]},
                                     {QStringLiteral("MembershipNumber"), r[2]},
                                     {QStringLiteral("RFID"), r[3]}});
            return a;
        };
        // An all-zero guid stands for no member: lane 3 ends with an empty guid but keeps the
        // number 777.
        const QString zero = QStringLiteral("00000000-0000-0000-0000-000000000000");
        // CURRENT mixes usable lanes 1 and 3 with 0 and 20, which are out of range. The LATER set
        // names lane 5, and since no other set does, an empty lane 5 afterwards shows that the set
        // was not applied to CURRENT.
        const QJsonArray sets{QJsonObject{{QStringLiteral("EventType"), QStringLiteral("CURRENT")},
                                          {QStringLiteral("EventTypeGuid"), QStringLiteral("e-hur")},
                                          {QStringLiteral("HeatType"), QStringLiteral("Final_A")},
                                          {QStringLiteral("LaneData"), lanes({{"1", "m-0123", "", "1:E2AA"},
                                                                              {"3", zero, "777", ""},
                                                                              {"0", "m-0124", "", ""},
                                                                              {"20", "m-0124", "", ""}})}},
                              QJsonObject{{QStringLiteral("EventType"), QStringLiteral("NEXT")},
                                          {QStringLiteral("EventTypeGuid"), QStringLiteral("e-100")},
                                          {QStringLiteral("LaneData"), lanes({{"2", "m-0124", "", "2:E2BB"}})}},
                              QJsonObject{{QStringLiteral("EventType"), QStringLiteral("LATER")},
                                          {QStringLiteral("LaneData"), lanes({{"5", "m-0124", "", ""}})}}};
        Service.setAnswer(QStringLiteral("trackrace/gettracklanesforcentre/"),
                          WebStandIn::Answer::json(QJsonDocument(sets).toJson()));
        // Leaves an old guid in lane 3, so that the empty guid checked below must have been
        // written by the set.
        form->Engine.RaceSlots[0].members[3].guid = QStringLiteral("old");
        QVERIFY(exchange(1));

        const auto &current = form->Engine.RaceSlots[0].members;
        QCOMPARE(current[1].guid, QStringLiteral("m-0123"));
        QCOMPARE(current[1].athlete, QStringLiteral("Ann Archer"));
        QCOMPARE(current[3].guid, QString());
        QCOMPARE(current[3].membershipnumber, QStringLiteral("777"));
        QCOMPARE(current[0].guid, QString());
        QCOMPARE(current[5].guid, QString());
        QCOMPARE(form->Engine.RaceSlots[1].members[2].guid, QStringLiteral("m-0124"));
        // The catalogue event of the CURRENT set is chosen; NEXT's is kept for its race.
        QCOMPARE(form->SelectionPanel->ComboBoxEvent->currentText(), QStringLiteral("Hurdles"));
        QCOMPARE(form->Engine.RaceSlots[1].event_name, QStringLiteral("100m"));
        QVERIFY(form->StartLines->StartLineDelivered[0] && form->StartLines->StartLineDelivered[1]);
        // CURRENT has four lanes and NEXT one, yet both grids end with two rows; in each set just
        // one lane carries an RFID.
        QCOMPARE(vlmStartLineRFIDListForm->RFIDGrid->rowCount(), 2);
        QCOMPARE(vlmStartLineRFIDListForm->RFIDNextGrid->rowCount(), 2);

        const QList<WebStandIn::Request> posts = Service.requestsTo(QStringLiteral("trackrace/posttracklaneslist/"));
        QCOMPARE(posts.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(posts[0].body).object();
        QCOMPARE(body.value(QStringLiteral("CentreGuid")).toString(), Guid);
        QCOMPARE(body.value(QStringLiteral("Location")).toString(), QStringLiteral("Side Straight A"));
        QCOMPARE(body.value(QStringLiteral("EventType")).toString(), QStringLiteral("Velmora"));
        QCOMPARE(body.value(QStringLiteral("HeatType")).toString(), QDate::currentDate().toString("dd-MM-yy"));
        // The comment joins the computer name and the start app's tag prefix with a bar.
        QCOMPARE(body.value(QStringLiteral("Comment")).toString(),
                 form->ControlBar->LabelComputerName->text() + QStringLiteral("|E2"));
        const QJsonArray upcoming = body.value(QStringLiteral("LaneData")).toArray();
        QCOMPARE(upcoming.size(), 10);
        // Ten races are posted whatever the slots hold. The RFID field carries the number out of
        // an engine id, "007" and "008"; "Meet race 9" has none in that form and gives an empty
        // text, as do the places after it. Lane numbers count on from AdvanceCount, so place 3 has
        // AdvanceCount + 3.
        const QStringList rfids{"007", "008", "", "", "", "", "", "", "", ""};
        for (int p = 0; p < 10; ++p) {
            QCOMPARE(upcoming[p].toObject().value(QStringLiteral("LaneNumber")).toString(),
                     QString::number(form->Engine.AdvanceCount + p));
            QCOMPARE(upcoming[p].toObject().value(QStringLiteral("RFID")).toString(), rfids[p]);
        }
        // The request is matched here with a plain space in the position;
        // advancesReportedToTheService() checks the encoded form.
        QCOMPARE(Service
                     .requestsTo(QStringLiteral("trackrace/gettracklanesforcentre/") + Guid +
                                 QStringLiteral("/Side Straight A/"))
                     .size(),
                 1);
    }

    // Each advance is told to the service until it took it, one at a time.
    void advancesReportedToTheService()
    {
        TRegForm->SetStartLineSource(1);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // The screen's own 250 ms timer asks; a failure changes nothing.
        const QString update = QStringLiteral("trackrace/updatecurrent/");
        Service.setAnswer(update, WebStandIn::Answer::status(503));
        // Flag and count are set by hand to the state two unreported advances leave.
        form->StartLines->CurrentSetUpdateFlag = true;
        form->StartLines->PendingCurrentSetUpdates = 2;
        QTRY_VERIFY_WITH_TIMEOUT(Service.requestsTo(update).size() >= 1, 20000);
        QCOMPARE(form->StartLines->PendingCurrentSetUpdates, quint8(2));
        Service.clearAnswers();
        // One accepted report takes one off the count. The value 1 lasts long enough for the
        // polling check to see it, because the timer then waits before the second report.
        QTRY_COMPARE_WITH_TIMEOUT(form->StartLines->PendingCurrentSetUpdates, quint8(1), 20000);
        // The next one waits three seconds.
        QCOMPARE(form->StartLines->TimerAppStartLineComplete->interval(), 3000);
        QVERIFY(form->StartLines->CurrentSetUpdateFlag);
        QTRY_COMPARE_WITH_TIMEOUT(form->StartLines->PendingCurrentSetUpdates, quint8(0), 20000);
        // The flag falls only with the last report, when the count reaches 0, and the timer
        // returns to its short interval.
        QVERIFY(!form->StartLines->CurrentSetUpdateFlag);
        QCOMPARE(form->StartLines->TimerAppStartLineComplete->interval(), 250);
        QCOMPARE(Service.requestsTo(update).last().encodedPath,
                 QByteArray("trackrace/updatecurrent/" + Guid.toLatin1() + "/Front%20Straight/"));
    }

    void advanceShiftsTheLamps()
    {
        // CURRENT has no start line yet, NEXT has one. The advance moves NEXT's state down to
        // CURRENT and leaves the new NEXT without, giving {true, false}.
        form->StartLines->StartLineDelivered = {{false, true}};
        // The set number is an 8-bit value at its top. The next one must be 1: plain overflow
        // would give 0, which is skipped.
        form->StartLines->CurrentSetNumber = 255;
        form->StartLines->StartLineRacesAdvanced();
        QCOMPARE(form->StartLines->StartLineDelivered, (std::array<bool, 2>{{true, false}}));
        QVERIFY(form->StartLines->CurrentSetUpdateFlag);
        QCOMPARE(form->StartLines->PendingCurrentSetUpdates, quint8(1));
        QCOMPARE(form->StartLines->CurrentSetNumber, quint8(1));
        // Green marks a delivered start line, orange one still awaited.
        QCOMPARE(form->ControlBar->LEDCurrentStartLine->styleSheet().contains(QStringLiteral("#00ff00")), true);
        QCOMPARE(form->ControlBar->LEDNextStartLine->styleSheet().contains(QStringLiteral("#ffa500")), true);
    }

    void eventSelectedByName()
    {
        QComboBox *box = form->SelectionPanel->ComboBoxEvent;
        // Hurdles is marked for neither kind of race: the box lacks it.
        QCOMPARE(box->findText(QStringLiteral("Hurdles")), -1);
        // Selecting a catalogue event the box lacks sets both 0x06 bits on its entry, taking its
        // type from 0 to 6, and brings it into the box.
        form->StartLines->SelectEventByName(QStringLiteral("Hurdles"));
        QCOMPARE(box->currentText(), QStringLiteral("Hurdles"));
        QCOMPARE(TRegForm->GetEvent(2).type & 0x06, 0x06);
        // A name the catalogue doesn't have falls back to index 0, the "Select Event" line, rather
        // than keeping Hurdles chosen.
        form->StartLines->SelectEventByName(QStringLiteral("Unknown"));
        QCOMPARE(box->currentIndex(), 0);
    }
};

VELMORA_TEST_MAIN(TestWebStartLine)
#include "tst_webstartline.moc"
