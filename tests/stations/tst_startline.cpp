/*
 * Tests that drive three layers of the start screen without radio hardware or real waiting. The
 * selection and wave grouping are called directly with small made-up members. The link gets a
 * replaceable clock, radio flag and send function, so a test feeds in a message and then reads
 * what was recorded in the sent list. The form tests click real widgets, and the countdown test
 * calls the form's timer handler by hand after moving the clock. The clock, the radio flag and the
 * sent list belong to the test object and are reset before each test, while the global forms are
 * set up by the tests that need them.
 */
#include "TestSupport.h"

#include "core/Registry.h"
#include "core/TShape.h"
#include "core/vlmImageLists.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "radio/RadioMessageCodes.h"
#include "settings/vlmSettings.h"
#include "stations/StartLineLink.h"
#include "stations/StartLineSelection.h"
#include "stations/vlmDrovoraStartLine.h"
#include "stations/vlmStationMessages.h"

#include <QCheckBox>
#include <algorithm>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTableWidget>
#include <QToolButton>

namespace {

// The guid and first name are derived from the number, so members with different numbers differ in
// all three. Wave, time and course stay empty unless a test is about them.
s_member_data_ptr member(const QString &number, const QString &age, const QString &gender, const QString &waveNo = {},
                         const QString &waveTime = {}, const QString &course = {})
{
    auto m = std::make_shared<s_member_data>();
    m->guid = QStringLiteral("guid-") + number;
    m->membershipnumber = number;
    m->firstname = QStringLiteral("First") + number;
    m->surname = QStringLiteral("Last");
    m->agegroup = age;
    m->gender = gender;
    m->WaveNo = waveNo;
    m->WaveTime = waveTime;
    m->Course = course;
    return m;
}

// A result row as the wave grouping reads it: number, wave id and start time as text. The time is
// either "0" or hh:mm:ss.
s_event_result_guids row(const QString &number, const QString &wave, const QString &time)
{
    s_event_result_guids r;
    r.membershipNumber = number;
    r.WaveId = wave;
    r.TimeHC = time;
    return r;
}

// Click toggles an entry, so an entry that is already selected is skipped here; clicking it would
// take the selection away. A text that is not in the list clicks nothing, and the test then fails
// at its next check.
void select(TStartLineSelection &s, TStartLineSelection::List list, const QString &text)
{
    for (int i = 0; i < s.Lists[list].size(); ++i)
        if (s.Lists[list].at(i).text == text && !s.Lists[list].at(i).selected)
            s.Click(list, i);
}

// The addressed station's name comes first and the finish computer's name second. The link
// compares the first with its own ComputerName and keeps the second as FinishName.
QByteArray connect197(const QByteArray &station, const QByteArray &finish)
{
    return StationPayloadWriter().text(station).text(finish).bytes();
}

// One message as the link handed it to Send, with both addresses, so a test can check where an
// answer went as well as what it said.
struct SentStation
{
    quint8 code;
    QByteArray payload;
    quint16 address16;
    QByteArray address64;
};

} // namespace

// The start-line station's selection rules, its link with the finish
// computer and its countdown.
class TestStartLine : public QObject
{
    Q_OBJECT

    QList<SentStation> sent;
    // Milliseconds, read by the link and by the countdown form through lambdas. Tests move it
    // forward themselves, so no test depends on how fast the machine runs.
    quint32 clock = 90000000;
    bool radio = true;

    // The lambdas capture the test object and not the values, so changing clock or radio later
    // takes effect in a link that is already wired. Send reports success for every message. The
    // name START must match the one the tests put into their messages, or the link takes them as
    // meant for another computer.
    void wire(TStartLineLink &link)
    {
        link.Clock = [this] { return clock; };
        link.RadioDetected = [this] { return radio; };
        link.Send = [this](quint8 code, const QByteArray &payload, quint16 a16, const QByteArray &a64) {
            sent.append({code, payload, a16, a64});
            return true;
        };
        link.ComputerName = "START";
        link.Description = "Gate";
    }

    // Delivers a message as if it came from one fixed sender, 0x4102, which the address checks
    // below rely on. The length 8 is given explicitly because the long address contains zero
    // bytes, and a plain C string would end at the first of them.
    TStartLineLink::Outcome feed(TStartLineLink &link, quint8 code, const QByteArray &payload)
    {
        return link.Handle(code, reinterpret_cast<const quint8 *>(payload.constData()), int(payload.size()), 0x4102,
                           QByteArray("\x00\x13\xA2\x00\x41\x00\x00\x02", 8));
    }

  private slots:
    // Qt Test calls this before every test function and every data row. One test object serves
    // them all, so without it a clock moved by one row would carry over into the next.
    void init()
    {
        sent.clear();
        radio = true;
        clock = 90000000;
    }

    // ---- selection ----

    void ageText_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("text");
        // Numbers win over words: with 9, 10 and Open selected the text is the span of the
        // numbers, and Open is not mentioned. Only a selection without numbers shows a word, or
        // "Mix" for several.
        QTest::newRow("range") << QStringList{"9", "10", "Open"} << "9-10";
        QTest::newRow("one number") << QStringList{"12"} << "12";
        QTest::newRow("two words") << QStringList{"Open", "Vets"} << "Mix";
        QTest::newRow("one word") << QStringList{"Open"} << "Open";
        QTest::newRow("above 99 only counts as largest") << QStringList{"150", "9"} << "9-150";
        QTest::newRow("none") << QStringList{} << "";
    }
    void ageText()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, text);
        TStartLineSelection s;
        // One member for each age used in the rows, since the Ages list is filled from the
        // members. An age missing here could not be selected, and its row would fail.
        s.Fill({member("1", "9", "M"), member("2", "10", "M"), member("3", "Open", "F"), member("4", "Vets", "F"),
                member("5", "12", "F"), member("6", "150", "F")},
               {}, false);
        // Ages are clicked in the row's order. The row with 150 before 9 still expects "9-150", so
        // the text must not depend on the order of the clicks.
        for (const QString &age : selected)
            select(s, TStartLineSelection::Ages, age);
        QCOMPARE(s.GetAgeText(), text);
    }

    void clickRulesOfTheLists()
    {
        // One selection object is carried through the whole test, so each block starts from what
        // the one before left behind. Moving or removing a block changes what the later checks
        // see.
        TStartLineSelection s;
        s.Fill({member("1", "9", "M"), member("2", "10", "F")}, {"800m", "1500m"}, false);
        QCOMPARE(s.Lists[TStartLineSelection::Ages].first().text, QStringLiteral("All"));
        // "All" selects and deselects every age.
        s.Click(TStartLineSelection::Ages, 0);
        QVERIFY(s.IsItemSelected(TStartLineSelection::Ages, "9") && s.IsItemSelected(TStartLineSelection::Ages, "10"));
        s.Click(TStartLineSelection::Ages, 0);
        QVERIFY(!s.IsItemSelected(TStartLineSelection::Ages, "9"));
        // Every age one by one selects "All" too.
        select(s, TStartLineSelection::Ages, "9");
        QVERIFY(!s.IsItemSelected(TStartLineSelection::Ages, "All"));
        select(s, TStartLineSelection::Ages, "10");
        QVERIFY(s.IsItemSelected(TStartLineSelection::Ages, "All"));
        // Events: one at most.
        select(s, TStartLineSelection::Events, "800m");
        select(s, TStartLineSelection::Events, "1500m");
        // The second click replaced the first choice; 800m did not have to be clicked off.
        QCOMPARE(s.GetSelectedEvent(), QStringLiteral("1500m"));
        QVERIFY(!s.IsItemSelected(TStartLineSelection::Events, "800m"));
        // "Heat" comes selected; a division joins the key; clicking the heat again empties it.
        QCOMPARE(s.GetHeatKey(), QStringLiteral("Heat"));
        select(s, TStartLineSelection::Divisions, "B");
        // The key is the heat, an underscore and the division: "Heat" and "B" give "Heat_B".
        // Without a heat the key is empty, even after a division was chosen.
        QCOMPARE(s.GetHeatKey(), QStringLiteral("Heat_B"));
        s.Click(TStartLineSelection::Heats, 0);
        QCOMPARE(s.GetHeatKey(), QString());
        QVERIFY(s.SelectionLabel().contains(QStringLiteral("No division selected")));
        // A refill keeps choices by their text; the reset keeps the heats.
        s.Fill({member("1", "9", "M"), member("2", "10", "F"), member("3", "11", "M")}, {"800m", "1500m"}, false);
        // Age 11 is new in this fill and stays unselected, although both ages, and with them
        // "All", were selected before it. The heat that was clicked off also stays off; a refill
        // does not bring back the initial "Heat".
        QCOMPARE(s.GetSelectedEvent(), QStringLiteral("1500m"));
        QVERIFY(s.IsItemSelected(TStartLineSelection::Ages, "10") &&
                !s.IsItemSelected(TStartLineSelection::Ages, "11"));
        QVERIFY(!s.IsItemSelected(TStartLineSelection::Heats, "Heat"));
        select(s, TStartLineSelection::Heats, "Final");
        s.ClearSelections();
        // The key is "Final" and not "Final_B", so the division chosen earlier is gone by now. The
        // label has a part for each list and says "No ... selected" where nothing is chosen.
        QCOMPARE(s.GetHeatKey(), QStringLiteral("Final"));
        QCOMPARE(s.SelectionLabel(),
                 QStringLiteral("No event selected - Final - No age selected - No gender selected"));
        // With no event, age or gender selected the member is left out, but the list still holds
        // an empty wave 0. Callers therefore have to ask HasMembers and not whether the list is
        // empty.
        const QList<s_wave_group> waves = s.BuildWaveList({member("1", "9", "M")}, false, {});
        QCOMPARE(waves.size(), 1);
        QCOMPARE(waves.first().info->wave_no, QStringLiteral("0"));
        QVERIFY(!TStartLineSelection::HasMembers(waves));
    }

    void wavesByStartTime_data()
    {
        QTest::addColumn<QList<s_event_result_guids>>("rows");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QList<int>>("offsets");
        // Waves are formed by start time and not by wave id: ids 2 and 3 both start at 5 minutes,
        // so they become one wave of two rows. The labels count up from 0 in order of time, and 5
        // minutes is 5 x 60 x 1000 = 300000 ms.
        QTest::newRow("shared start time")
            << QList<s_event_result_guids>{row("1", "1", "0"), row("2", "2", "00:05:00"), row("3", "3", "00:05:00")}
            << QStringList{"0", "1"} << QList<int>{1, 2} << QList<int>{0, 300000};
        // The rows come latest first and still end up sorted: 300000 ms is wave 1 and 600000 ms is
        // wave 2, whatever their ids 4 and "" say. Wave 0 at offset 0 is there even when nobody
        // starts in it.
        QTest::newRow("nobody at zero") << QList<s_event_result_guids>{row("1", "4", "00:10:00"),
                                                                       row("2", "", "00:05:00")}
                                        << QStringList{"0", "1", "2"} << QList<int>{0, 1, 1}
                                        << QList<int>{0, 300000, 600000};
    }
    void wavesByStartTime()
    {
        QFETCH(QList<s_event_result_guids>, rows);
        QFETCH(QStringList, labels);
        QFETCH(QList<int>, sizes);
        QFETCH(QList<int>, offsets);
        const QList<s_wave_group> waves = GroupWaveRows(rows);
        QStringList gotLabels;
        QList<int> gotSizes, gotOffsets;
        for (const s_wave_group &g : waves) {
            gotLabels << g.info->wave_no;
            gotSizes << int(g.rows.size());
            gotOffsets << g.info->start_ms;
        }
        // The labels are compared first, so a missing or extra wave shows up here before sizes and
        // offsets are looked at.
        QCOMPARE(gotLabels, labels);
        QCOMPARE(gotSizes, sizes);
        QCOMPARE(gotOffsets, offsets);
    }

    void membersTakenBySource()
    {
        // Each member tests one rule: 1 fits everything, 2 has a wave that is no number, 3 has
        // another course, and 4 has an age that is not selected below.
        const QList<s_member_data_ptr> members{
            member("1", "9", "M", "1", "0", "5k"), member("2", "9", "M", "x", "0", "5k"),
            member("3", "9", "M", "2", "00:02:00", "10k"), member("4", "10", "M", "1", "0", "5k")};
        // File: the course does not filter, a wave that is no number leaves the member out.
        TStartLineSelection file;
        file.Fill(members, {}, true);
        // The File source offers no heats, so its selection is complete with event, age and
        // gender.
        QVERIFY(file.Lists[TStartLineSelection::Heats].isEmpty());
        select(file, TStartLineSelection::Events, "5k");
        select(file, TStartLineSelection::Ages, "9");
        select(file, TStartLineSelection::Genders, "M");
        QList<s_wave_group> waves = file.BuildWaveList(members, true, {});
        QCOMPARE(waves.size(), 2);
        QCOMPARE(waves[0].rows.size(), 1);
        QCOMPARE(waves[0].rows[0].membershipNumber, QStringLiteral("1"));
        // Member 3 runs 10k while 5k is selected and is still taken, at 2 minutes or 120000 ms.
        // Members 2 and 4 appear in neither wave.
        QCOMPARE(waves[1].rows[0].membershipNumber, QStringLiteral("3"));
        QCOMPARE(waves[1].info->start_ms, 120000);

        // Web: the member's result row gives wave and time; the online box
        // decides about members without one.
        TStartLineSelection web;
        web.Fill(members, {"5k"}, false);
        select(web, TStartLineSelection::Events, "5k");
        select(web, TStartLineSelection::Ages, "9");
        select(web, TStartLineSelection::Genders, "M");
        // Stands in for the result data: only member 3 has a row, and it overrides the wave 2 and
        // the 2 minutes of the member data. Returning false means there is no row for this member.
        const TStartLineResultLookup lookup = [](const s_member_data &m, s_event_result_guids &r, bool &known) {
            if (m.membershipnumber != QLatin1String("3"))
                return false;
            r = row("3", "7", "00:01:00");
            known = true;
            return true;
        };
        // With the online box on, members 1 and 2 are dropped because they have no result row.
        // Member 3's wave id 7 comes out as wave 1, since waves are numbered by start time here
        // too.
        waves = web.BuildWaveList(members, true, lookup);
        QCOMPARE(waves.size(), 2); // the empty wave 0, then the one member at 1:00
        QVERIFY(waves[0].rows.isEmpty());
        QCOMPARE(waves[1].info->wave_no, QStringLiteral("1"));
        // With the box off the same members are kept and start in wave 0. Member 2 is among them
        // although its own wave is "x", because the Web source does not use the member's wave
        // field.
        waves = web.BuildWaveList(members, false, lookup);
        QCOMPARE(waves.size(), 2);
        QCOMPARE(waves[0].rows.size(), 2); // members 1 and 2 in wave 0
        QCOMPARE(waves[0].rows[0].WaveId, QStringLiteral("0"));
    }

    // ---- the link ----

    void connectAndSynchronise()
    {
        TStartLineLink link;
        wire(link);
        // A 197 for another computer changes nothing.
        feed(link, MSG_RFID_CONNECTED, connect197("OTHER", "FINISH"));
        QVERIFY(!link.Connected);
        QVERIFY(sent.isEmpty());
        // The matching name connects the link and makes it answer at once with a name check
        // carrying this station's name and description.
        TStartLineLink::Outcome out = feed(link, MSG_RFID_CONNECTED, connect197("START", "FINISH"));
        QVERIFY(out.connectedNow && link.Connected);
        QCOMPARE(link.FinishName, QByteArray("FINISH"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].code, MSG_RFID_NAME_CHECK);
        QCOMPARE(sent[0].payload, BuildStationAnnounce("START", "Gate"));

        // The clock request, answered after 40 ms by a finish clock 1,000,000 ahead.
        link.SendTimeRequest();
        QCOMPARE(sent.last().code, MSG_RFID_TIME_REQUEST);
        QCOMPARE(sent.last().payload, BuildStationName("START"));
        const quint32 asked = clock;
        clock += 40;
        // An answer from a computer other than the connected finish is ignored and does not use up
        // the waiting request. The next answer is still measured against it.
        feed(link, MSG_RFID_TIME_RESPONSE, BuildStationNameValue("ELSEWHERE", asked + 5));
        QVERIFY(!link.Synced);
        // The finish read its clock 20 ms into the 40 ms round trip. The link assumes the middle:
        // asked + 1000000 + 20 less asked + 20 gives an offset of exactly 1000000.
        feed(link, MSG_RFID_TIME_RESPONSE, BuildStationNameValue("FINISH", asked + 1000000 + 20));
        QVERIFY(link.Synced);
        QCOMPARE(link.ClockOffset, 1000000);
        QCOMPARE(link.LastRoundTrip, 40u);

        // The finish asks this station's clock: answered to the request's address.
        feed(link, MSG_RFID_TIME_REQUEST, BuildStationName("START"));
        QCOMPARE(sent.last().code, MSG_RFID_TIME_RESPONSE);
        // The answer carries this station's own clock, without the offset just measured.
        QCOMPARE(sent.last().payload, BuildStationNameValue("START", clock));
        QCOMPARE(sent.last().address16, quint16(0x4102));
        // A resync request clears synced and is answered with 191.
        feed(link, MSG_RFID_RESYNC_REQUEST, BuildStationName("START"));
        QVERIFY(!link.Synced);
        QCOMPARE(sent.last().code, MSG_RFID_RESYNC_RESPONSE);
        QCOMPARE(sent.last().address16, quint16(0x4102));
        // Discovery is answered with 189; other codes are not the link's.
        feed(link, MSG_RFID_ARE_YOU_THERE, BuildStationName("FINISH"));
        QCOMPARE(sent.last().code, MSG_RFID_START_LINE_HERE);
        QVERIFY(!feed(link, MSG_RFID_TRIGGER, QByteArray()).handled);
        // The payload is the name, its closing zero and a single byte where the clock value should
        // be. It is reported as malformed; the length 8 is needed because of the zero inside.
        QVERIFY(feed(link, MSG_RFID_TIME_RESPONSE, QByteArray("FINISH\0\1", 8)).malformed);
    }

    // Clock answers carry no number: one request waits at a time, so each
    // answer is measured against the request it answers and the offset stays
    // within half the round trip it reports, however late answers come.
    // sends: race-clock times (from connection) the timer asks at; answers:
    // (finish handles it, it arrives, round trip expected or -1 when it is
    // not measured); out: the requests that went out. The finish's clock runs
    // 250,000 ms ahead.
    void lateAnswersMeasuredAgainstTheirRequest_data()
    {
        QTest::addColumn<QList<int>>("sends");
        QTest::addColumn<QList<QList<int>>>("answers");
        QTest::addColumn<int>("out");
        QTest::newRow("answered before the next request")
            << QList<int>{0, 1000} << QList<QList<int>>{{20, 40, 40}, {1030, 1060, 60}} << 2;
        // The request due at 1000 is held back because the first is still unanswered. The answer
        // at 1100 then gives a round trip of 1100 and a middle of 550, so the offset is 250900 -
        // 550 = 250350. That is 350 off, within the allowed 550. Only the requests at 0 and 2000
        // go out.
        QTest::newRow("answer after the next request was due")
            << QList<int>{0, 1000, 2000} << QList<QList<int>>{{900, 1100, 1100}, {2020, 2050, 50}} << 2;
        // The requests at 1000 and 2000 are held back, but by 5500 the link has given up on the
        // lost one and asks again. That makes two requests out of four timer calls.
        QTest::newRow("a request lost")
            << QList<int>{0, 1000, 2000, 5500} << QList<QList<int>>{{5520, 5540, 40}} << 2;
        // The answer arriving at 5300 comes after the link stopped waiting for the request sent at
        // 0, so it must change neither offset nor round trip.
        QTest::newRow("a lost request's answer after its wait")
            << QList<int>{0, 5500} << QList<QList<int>>{{4900, 5300, -1}, {5520, 5540, 40}} << 2;
        // The first answer uses up the request, so a second one has nothing to be measured against
        // and is ignored.
        QTest::newRow("an answer nobody waits for")
            << QList<int>{0} << QList<QList<int>>{{10, 30, 30}, {20, 50, -1}} << 1;
    }

    void lateAnswersMeasuredAgainstTheirRequest()
    {
        QFETCH(QList<int>, sends);
        QFETCH(QList<QList<int>>, answers);
        QFETCH(int, out);
        constexpr qint32 ahead = 250000;
        TStartLineLink link;
        wire(link);
        feed(link, MSG_RFID_CONNECTED, connect197("START", "FINISH"));
        // All times in the data rows count from here. Connecting does not move the clock.
        const quint32 base = clock;
        // Requests and arrivals in time order; a request first at a tie.
        int s = 0, a = 0;
        while (s < sends.size() || a < answers.size()) {
            if (s < sends.size() && (a == answers.size() || sends[s] <= answers[a][1])) {
                clock = base + quint32(sends[s++]);
                link.SendTimeRequest();
                continue;
            }
            const QList<int> &answer = answers[a++];
            // Kept so that an answer expected to be ignored can be shown to leave both values as
            // they were.
            const qint32 offsetBefore = link.ClockOffset;
            const quint32 roundTripBefore = link.LastRoundTrip;
            clock = base + quint32(answer[1]);
            // The value is what the finish's clock shows when it handles the request, while the
            // station's clock already stands at the arrival time.
            feed(link, MSG_RFID_TIME_RESPONSE, BuildStationNameValue("FINISH", base + quint32(answer[0]) + ahead));
            if (answer[2] < 0) {
                QCOMPARE(link.ClockOffset, offsetBefore);
                QCOMPARE(link.LastRoundTrip, roundTripBefore);
                continue;
            }
            QVERIFY(link.Synced);
            QCOMPARE(link.LastRoundTrip, quint32(answer[2]));
            // The finish reads its clock somewhere between sending and arrival, and the link
            // assumes the middle, so the error can never exceed half the round trip. A larger
            // error would mean the answer was measured against the wrong request.
            QVERIFY2(qAbs(link.ClockOffset - ahead) <= qint32(link.LastRoundTrip / 2),
                     qPrintable(QStringLiteral("offset %1 off by %2, round trip %3")
                                    .arg(link.ClockOffset)
                                    .arg(link.ClockOffset - ahead)
                                    .arg(link.LastRoundTrip)));
        }
        // Counted by code because the name check sent on connecting is in the list too.
        QCOMPARE(std::count_if(sent.cbegin(), sent.cend(),
                               [](const SentStation &m) { return m.code == MSG_RFID_TIME_REQUEST; }),
                 out);
    }

    // The start repeats until echoed, on ticks whose conditions hold; a
    // radio gone for a while or a lost synchronisation only delay it.
    void raceStartRepeatsUntilEchoed()
    {
        TStartLineLink link;
        wire(link);
        // The race id is the time of day as hhmmss. The finish gets it with every start message,
        // so repeats of one race share one id.
        link.NewRace(QTime(10, 20, 30));
        QCOMPARE(link.RaceId, QByteArray("102030"));
        const quint32 start = clock;
        QVERIFY(!link.RaceStartTick(false, start, "5k", "Heat_A")); // not started: no repeats
        // True means the start is still owed and the caller should keep ticking; false means there
        // is nothing to repeat. A tick that cannot send yet returns true as well.
        QVERIFY(link.RaceStartTick(true, start, "5k", "Heat_A"));   // not connected: waits
        QVERIFY(sent.isEmpty());
        feed(link, MSG_RFID_CONNECTED, connect197("START", "FINISH"));
        sent.clear();
        // Not synchronised: a clock request instead of the start.
        QVERIFY(link.RaceStartTick(true, start, "5k", "Heat_A"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].code, MSG_RFID_TIME_REQUEST);
        clock += 20;
        // The answer arrives 20 ms after the request, so the middle is RequestTime + 10, and 510 -
        // 10 gives the offset of 500 checked next.
        feed(link, MSG_RFID_TIME_RESPONSE, BuildStationNameValue("FINISH", link.RequestTime + 510));
        QCOMPARE(link.ClockOffset, 500);
        sent.clear();
        // The link is connected and synchronised here, so the missing radio alone holds the start
        // back.
        radio = false;
        QVERIFY(link.RaceStartTick(true, start, "5k", "Heat_A"));
        QVERIFY(sent.isEmpty());
        radio = true;
        QVERIFY(link.RaceStartTick(true, start, "5k", "Heat_A"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].code, MSG_RFID_RACE_START);
        s_start_line_race_start got;
        QVERIFY(ReadStartLineRaceStart(reinterpret_cast<const quint8 *>(sent[0].payload.constData()),
                                       int(sent[0].payload.size()), got));
        QCOMPARE(got.name, QByteArray("START"));
        QCOMPARE(got.raceId, QByteArray("102030"));
        QCOMPARE(got.event, QByteArray("5k"));
        QCOMPARE(got.heatKey, QByteArray("Heat_A"));
        // The start time is sent in the finish's clock: this station's start plus the offset of
        // 500.
        QCOMPARE(got.start, start + 500);
        // An echo for another computer is no acknowledgement; the finish's
        // echo (this station's name first) is.
        feed(link, MSG_RFID_RACE_START, BuildStationName("CP1"));
        QVERIFY(link.RaceStartTick(true, start, "5k", "Heat_A"));
        // The echo holds only the text part of the start message, without the start time. Its
        // first text is this station's name, which is what the link recognises it by.
        feed(link, MSG_RFID_RACE_START, sent[0].payload.left(got.textsLength));
        QVERIFY(link.Acknowledged);
        sent.clear();
        QVERIFY(!link.RaceStartTick(true, start, "5k", "Heat_A"));
        QVERIFY(sent.isEmpty());
        // The next race has its own id, even within the same second.
        link.NewRace(QTime(10, 20, 30));
        QVERIFY(!link.Acknowledged);
        // The same time of day would give 102030 again, and the finish could not tell the two
        // races apart. The id moves on by one instead.
        QCOMPARE(link.RaceId, QByteArray("102031"));
    }

    // ---- the screen: start, countdown, waves ----

    // The caption buttons are the screen shell's pictures, drawn pressed
    // while the mouse holds one; none shows a word.
    void captionButtonsArePictures()
    {
        // Declaration order matters: the form is destroyed first, then il is put back, and the
        // pictures go last. The guard also restores il when a failed check leaves the function
        // early.
        Til pictures;
        Til *previous = il;
        il = &pictures;
        const auto restore = qScopeGuard([previous] { il = previous; });
        TvlmDrovoraStartLineForm form;
        for (auto [name, list] : {std::pair{"ButtonSettings", &Til::ButtonSystemSettings},
                                  std::pair{"ButtonMinimize", &Til::ButtonSystemMinimize},
                                  std::pair{"ButtonMaximize", &Til::ButtonSystemMaximize},
                                  std::pair{"ButtonClose", &Til::ButtonSystemClose}}) {
            auto *button = form.findChild<QToolButton *>(QLatin1String(name));
            QVERIFY2(button, name);
            QVERIFY2(button->text().isEmpty(), qPrintable(button->text()));
            const QImage plain = (pictures.*list)->GetBitmap(0).toImage();
            const QImage pressed = (pictures.*list)->GetBitmap(1).toImage();
            // If both pictures were the same, the comparisons below would pass whatever the button
            // showed.
            QVERIFY(plain != pressed);
            // QImage comparison also looks at the pixel format, and the icon's pixmap may come
            // back in another one, so it is converted first.
            const auto shown = [&] {
                return button->icon().pixmap(plain.size()).toImage().convertToFormat(plain.format());
            };
            QCOMPARE(shown(), plain);
            // setDown does not emit pressed() or released(), so the signals are sent by hand, as a
            // mouse press would do.
            button->setDown(true);
            emit button->pressed();
            QCOMPARE(shown(), pressed);
            button->setDown(false);
            emit button->released();
            QCOMPARE(shown(), plain);
        }
    }

    // Each caption button does its one thing and the screen lives on; all
    // three once ended the program at the first press.
    void captionButtonsAct_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("minimise") << "ButtonMinimize";
        QTest::newRow("maximise and restore") << "ButtonMaximize";
        QTest::newRow("close") << "ButtonClose";
    }
    void captionButtonsAct()
    {
        QFETCH(QString, button);
        TvlmDrovoraStartLineForm form;
        form.setGeometry(100, 100, 900, 700);
        form.show();
        // The bounds are read only once the window is really on screen. The checks below use the
        // waiting QTRY forms because the window system applies such changes later.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect before = form.geometry();
        auto *b = form.findChild<QToolButton *>(button);
        QVERIFY(b);
        const auto press = [&] { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); };
        press();
        if (button == QLatin1String("ButtonMinimize")) {
            QTRY_VERIFY(form.isMinimized());
        } else if (button == QLatin1String("ButtonMaximize")) {
            // The button toggles between the screen and the bounds before.
            QTRY_VERIFY(form.geometry() != before);
            press();
            QTRY_COMPARE(form.geometry(), before);
        } else {
            // Closing must only hide the form. It lives on the stack here and would otherwise be
            // destroyed twice.
            QTRY_VERIFY(!form.isVisible());
        }
    }

    // File source: "Load" lets the starter choose the member file (the
    // settings screen's choice), and the lists come from the chosen file.
    void loadAsksForTheMemberFile_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("memberFile");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("file chosen") << "chosen.csv" << "chosen.csv" << QStringList{"10k"};
        // Cancelled: nothing is loaded and the setting keeps its file.
        QTest::newRow("cancelled") << "Cancel" << "set.csv" << QStringList{};
    }
    void loadAsksForTheMemberFile()
    {
        QFETCH(QString, answer);
        QFETCH(QString, memberFile);
        QFETCH(QStringList, events);
        const QString home = TestSupport::homePath() + QStringLiteral("/");
        // The two files differ in their course, 5k and 10k, so the events list shows which file
        // was loaded.
        QVERIFY(TestSupport::writeFile(home + "set.csv", "Race No,First Name,Last Name,Age,Gender,Course,Wave\r\n"
                                                         "1,Ann,Lee,9,F,5k,1\r\n"));
        QVERIFY(TestSupport::writeFile(home + "chosen.csv", "Race No,First Name,Last Name,Age,Gender,Course,Wave\r\n"
                                                            "2,Bob,Ray,10,M,10k,1\r\n"));
        // A fresh settings object, so that the source and file chosen in an earlier test do not
        // leak in.
        delete TRegForm;
        TRegForm = new TTRegForm;
        TRegForm->UseMemberDataFile = true;
        TRegForm->SetMemberFile(home + "set.csv");
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmSettingsForm = new TvlmSettingsForm();
        // Runs on a failed check too, so later tests find neither stale forms nor a leftover
        // dialog answer.
        const auto cleanup = qScopeGuard([] {
            delete vlmSettingsForm;
            vlmSettingsForm = nullptr;
            delete vlmMemberDataForm;
            vlmMemberDataForm = nullptr;
            DialogGateway::clearAnswers();
            DialogGateway::clearShownTexts();
        });
        DialogGateway::clearShownTexts();
        // The answer is queued before the click, since the dialog is asked for while the click is
        // handled. A file is given with its full path, a cancel as the bare word.
        DialogGateway::addAnswer(QStringLiteral("Member File"), answer == "Cancel" ? answer : home + answer);

        TvlmDrovoraStartLineForm form;
        form.StationMode = false;
        form.ApplyEventSource();
        QCOMPARE(form.ButtonPopulate->text(), QStringLiteral("Load"));
        form.ButtonPopulate->click();

        // The dialog must come up in both rows, even though a member file is already set.
        QVERIFY2(DialogGateway::shownTexts().join('|').contains("Member File"),
                 qPrintable(DialogGateway::shownTexts().join('|')));
        QCOMPARE(TRegForm->MemberFile, home + memberFile);
        QStringList got;
        for (const s_start_line_choice &c : form.Selection.Lists[TStartLineSelection::Events])
            got << c.text;
        QCOMPARE(got, events);
        // The button must be usable again after a cancel as well as after a load.
        QVERIFY(form.ButtonPopulate->isEnabled());
    }

    // The selection label follows a change of source at once: the heat
    // part belongs to the Web source only.
    void labelFollowsTheSource()
    {
        delete TRegForm;
        TRegForm = new TTRegForm;
        TRegForm->UseMemberDataFile = false;
        TvlmDrovoraStartLineForm form;
        form.StationMode = false;
        form.ApplyEventSource();
        form.RebuildSelection();
        const QString web = QStringLiteral("No event selected - Heat - No age selected - No gender selected");
        const QString file = QStringLiteral("No event selected - No age selected - No gender selected");
        QCOMPARE(form.LabelSelection->text(), web);
        // Choosing the source writes straight through to the settings object, and the button
        // caption and label change in the same click, without another rebuild.
        form.RadioButtonFile->click();
        QVERIFY(TRegForm->UseMemberDataFile);
        QCOMPARE(form.ButtonPopulate->text(), QStringLiteral("Load"));
        QCOMPARE(form.LabelSelection->text(), file);
        form.RadioButtonWeb->click();
        QVERIFY(!TRegForm->UseMemberDataFile);
        QCOMPARE(form.LabelSelection->text(), web);
    }

    void countdownOfEachWave_data()
    {
        QTest::addColumn<bool>("fiveSeconds");
        QTest::newRow("at once") << false;
        QTest::newRow("5 sec countdown") << true;
    }
    void countdownOfEachWave()
    {
        QFETCH(bool, fiveSeconds);
        delete TRegForm;
        TRegForm = new TTRegForm;
        TRegForm->UseMemberDataFile = true;
        vlmMemberDataForm = new TvlmMemberDataForm();
        // Members 1 and 2 give the two waves, at 0 and at 10 s. Member 3 is female and drops out
        // when M is selected.
        for (const s_member_data_ptr &m :
             {member("1", "9", "M", "1", "0", "5k"), member("2", "9", "M", "2", "00:00:10", "5k"),
              member("3", "9", "F", "1", "0", "5k")})
            vlmMemberDataForm->AddMember(m);

        TvlmDrovoraStartLineForm form;
        form.Clock = [this] { return clock; };
        QList<qint32> starts;
        form.StationMode = false;
        form.StartRoutine = [&starts](qint32 at) { starts << at; };
        form.ReadyTest = [] { return true; };
        form.RebuildSelection();
        // An empty text takes the first entry of the list, for the event. The others are looked up
        // by text because "All" comes before them; a text that is not found gives the list's size
        // and fails the check below.
        for (auto [list, text] : {std::pair{TStartLineSelection::Events, QString()},
                                  std::pair{TStartLineSelection::Ages, QStringLiteral("9")},
                                  std::pair{TStartLineSelection::Genders, QStringLiteral("M")}}) {
            const TStartLineChoices &items = form.Selection.Lists[list];
            const int at =
                text.isEmpty()
                    ? 0
                    : int(std::find_if(items.begin(), items.end(), [&](const auto &c) { return c.text == text; }) -
                          items.begin());
            QVERIFY(at < items.size());
            form.Selection.Click(list, at);
        }
        form.RefreshSelection();
        QCOMPARE(form.WaveList.size(), 2);
        QVERIFY(!form.ButtonStart->isHidden());
        form.CheckBoxStartType->setChecked(fiveSeconds);
        const quint32 pressed = clock;
        form.ButtonStartClick();
        const quint32 start = fiveSeconds ? pressed + 5000 : pressed;
        // Times are relative to the start, negative during the countdown, and are added in 64 bits
        // so that the minus sign survives. The form's timer handler is then called by hand for
        // exactly that moment.
        auto at = [&](qint64 ms) {
            clock = quint32(qint64(start) + ms);
            form.TimerRaceTimer();
        };
        auto lamps = [&] {
            QStringList out;
            for (TShape *s : {form.LED1, form.LED2, form.LED3, form.LED4})
                out << s->BrushColor().name();
            return out.join(' ');
        };
        const QString white = "#ffffff", red = "#ff0000", orange = "#ffa500", green = "#00ff00";
        if (fiveSeconds) {
            // With the full five seconds left the wave time counts down, while the race time stays
            // at zero until the start.
            at(-5000);
            QCOMPARE(form.LabelRaceTime->text(), QStringLiteral("00:00:00.0"));
            QCOMPARE(form.LabelWaveTime->text(), QStringLiteral("00:00:05.0"));
            QCOMPARE(lamps(), QStringList({white, white, white, white}).join(' '));
            // The lamps follow the last three seconds: the first red with 2990 ms left, the second
            // red with 1990 and the orange one with 990. Each tick is just past the full second.
            at(-2990);
            QCOMPARE(lamps(), QStringList({red, white, white, white}).join(' '));
            at(-1990);
            at(-990);
            QCOMPARE(lamps(), QStringList({red, red, orange, white}).join(' '));
        } else {
            at(0);
            QVERIFY(starts.isEmpty()); // the start is on the next tick
        }
        // The green lamp and the start routine come together. The routine gets the planned start
        // and not the time of this tick, so a late tick does not shift the race.
        at(10);
        QCOMPARE(lamps().section(' ', 3), green);
        QCOMPARE(starts, QList<qint32>{qint32(start)});
        QCOMPARE(form.LabelRaceTime->text(), QStringLiteral("00:00:00.0"));
        // A second after its start the wave is done: the lamps go white and its grid row is
        // hidden, while the row of the next wave stays.
        at(1020);
        QCOMPARE(lamps(), QStringList({white, white, white, white}).join(' '));
        QVERIFY(form.RaceGrid->isRowHidden(1));
        QVERIFY(!form.RaceGrid->isRowHidden(2));
        // The second wave at 10 s gets its countdown whatever the box says.
        at(1030);
        // 10000 - 1030 = 8970 ms are left, shown as 8.9; tenths are cut off and not rounded.
        QCOMPARE(form.LabelWaveTime->text(), QStringLiteral("00:00:08.9"));
        at(7010);
        at(8010);
        at(9010);
        QCOMPARE(lamps(), QStringList({red, red, orange, white}).join(' '));
        at(10010);
        QCOMPARE(lamps().section(' ', 3), green);
        at(11020);
        QVERIFY(form.RaceGrid->isRowHidden(2));
        at(11030);
        QVERIFY(form.LabelWaveTitle->isHidden());
        // The start routine ran once for the race and not again for the second wave. The race time
        // has run on from the first start: 11030 ms shows as 11.0.
        QCOMPARE(starts.size(), 1);
        QCOMPARE(form.LabelRaceTime->text(), QStringLiteral("00:00:11.0"));
        delete vlmMemberDataForm;
        vlmMemberDataForm = nullptr;
    }
};

// The generated moc code is included below because the Q_OBJECT class is defined in this .cpp and
// not in a header.
VELMORA_TEST_MAIN(TestStartLine)
#include "tst_startline.moc"
