/*
 * Plays the start-line apps' side of the radio link: payloads built by hand go straight into the
 * station message handler, and the checks read the race slots, start lists, settings box and sent
 * messages that result. The member, settings and list forms live for the whole run, while the race
 * form is made afresh for each test. A test that feeds sets picks its app first, since data from
 * another app is ignored and the pick puts the set number back to 0. Slot 0 is CURRENT and slot 1
 * is NEXT.
 */
#include "TestSupport.h"

#include "../radio/RadioTestBench.h"

#include "core/Hv_event_list.h"
#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceSelectionPanel.h"
#include "radio/RadioMessageCodes.h"
#include "settings/SettingsWebBox.h"
#include "settings/vlmSettings.h"
#include "stations/vlmDrovoraStations.h"
#include "stations/vlmStartLineRFIDList.h"
#include "stations/vlmStationMessages.h"
#include "web/vlmStatistics.h"

#include <QComboBox>
#include <QLabel>
#include <QTableWidget>

using namespace RadioTestBench;

// The finish computer's side of the start-line app: the app box, the sets the
// chosen app sends into CURRENT and NEXT, and the reports of raced sets.
class TestStartLineApp : public QObject
{
    Q_OBJECT

    TvlmDrovoraForm *form = nullptr;

    // Returns whether the message was taken, not whether it changed anything: the ignored messages
    // in othersIgnored() give true as well.
    bool receive(quint8 code, const QByteArray &payload)
    {
        const QByteArray data = rf(-1, code, payload, 0);
        // The sender address is the same for all messages, so the apps are told apart by the name
        // in the payload.
        static const std::array<uint8_t, 8> addr64{0, 0x13, 0xA2, 0, 0x41, 0, 0, 2};
        return form->Stations->HandleStationMessage(nullptr, bytes(data), int(data.size()), 0x4102, addr64.data());
    }

    // 222 of kind "l": the app's name, the set and its entries (lane, GUID,
    // start-list text).
    static QByteArray list(const QByteArray &app, int set, const QList<QByteArrayList> &entries)
    {
        StationPayloadWriter w;
        w.text(app).text(QByteArray::number(set)).text(QByteArray("l"));
        for (const QByteArrayList &e : entries)
            w.text(e[0]).text(e[1]).text(e[2]);
        // What one radio frame carries.
        [&] { QVERIFY(w.bytes().size() <= XBEE_MESSAGE_PAYLOAD_SIZE); }();
        // QVERIFY returns without a value, which a function returning QByteArray cannot do, so the
        // check above sits in a lambda. When it fails, only the lambda ends, and the payload is
        // cut to the limit here.
        return w.bytes().left(XBEE_MESSAGE_PAYLOAD_SIZE);
    }

    // Announces an app and picks it as a user would. A failed check ends only this helper; the
    // calling test runs on without a chosen app.
    void chooseApp(const QByteArray &name)
    {
        QVERIFY(receive(MSG_KICKORA_I_AM_HERE, BuildStationAnnounce(name, "Tablet")));
        QComboBox *box = vlmSettingsForm->BoxWeb->ComboBoxKickora;
        const int at = box->findText(QString::fromLatin1(name) + QStringLiteral(" - Tablet"));
        // Row 0 is the "None" row and -1 means not found, so an app's row is above 0.
        QVERIFY(at > 0);
        box->setCurrentIndex(at);
        form->StartLines->StartLineAppBoxChange();
        QCOMPARE(form->StartLines->StartLineAppName, QString::fromLatin1(name));
    }

  private slots:
    void initTestCase()
    {
        PlatformClock::setNow(QDateTime(QDate(2026, 12, 13), QTime(10, 0)));
        // These forms outlive the single tests, so what a test leaves in them has to be undone in
        // init().
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmStats = new TvlmStats();
        vlmSettingsForm = new TvlmSettingsForm();
        vlmStartLineRFIDListForm = new TvlmStartLineRFIDListForm();
    }

    void init()
    {
        reset();
        HubAnswered = true;
        TRegForm->RFIDLayout = 0;
        auto ann = std::make_shared<s_member_data>();
        ann->guid = QStringLiteral("m-1");
        ann->membershipnumber = QStringLiteral("101");
        ann->athlete = QStringLiteral("Ann Archer");
        // The one member has number 101 and no tag. A name found by tag E2A1 or by number 4 can
        // therefore only come from a start list.
        vlmMemberDataForm->ClearMembers(false);
        vlmMemberDataForm->AddMember(ann);
        vlmMemberDataForm->RebuildIndexes();
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
        InstallStationNetwork(form->StationScreen());
        form->InitRaces();
        // Without this, entries from the test before would still be found, as the list form is not
        // made anew.
        vlmStartLineRFIDListForm->ResetListGrid(0);
        vlmStartLineRFIDListForm->ResetListGrid(1);
    }

    void cleanup()
    {
        delete form;
        form = nullptr;
        // Nothing may reach the deleted form through the global before the next init().
        vlmDrovoraForm = nullptr;
    }

    void appsListedInTheSettingsBox()
    {
        QComboBox *box = vlmSettingsForm->BoxWeb->ComboBoxKickora;
        form->StartLines->FillStartLineAppCombo();
        QCOMPARE(box->itemText(0), QStringLiteral("None Available"));
        QVERIFY(receive(MSG_KICKORA_I_AM_HERE, BuildStationAnnounce("APP-1", "")));
        QVERIFY(receive(MSG_KICKORA_I_AM_HERE, BuildStationAnnounce("APP-2", "Tablet")));
        // Two apps and the "None" row. APP-1 sent no description, so its row is the bare name
        // without a dash.
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->itemText(0), QStringLiteral("None Selected"));
        QCOMPARE(box->itemText(1), QStringLiteral("APP-1"));
        QCOMPARE(box->itemText(2), QStringLiteral("APP-2 - Tablet"));
        // A changed choice starts the set numbers afresh.
        form->StartLines->CurrentSetNumber = 5;
        form->StartLines->ReportedSetNumber = 4;
        box->setCurrentIndex(2);
        form->StartLines->StartLineAppBoxChange();
        QCOMPARE(form->StartLines->StartLineAppName, QStringLiteral("APP-2"));
        QCOMPARE(form->StartLines->CurrentSetNumber, quint8(0));
        // A refill keeps the chosen app selected.
        QVERIFY(receive(MSG_KICKORA_I_AM_HERE, BuildStationAnnounce("APP-3", "")));
        QCOMPARE(box->currentIndex(), 2);
        box->setCurrentIndex(0);
        form->StartLines->StartLineAppBoxChange();
        QCOMPARE(form->StartLines->StartLineAppName, QString());
    }

    // The apps are asked to answer while the settings screen can list them.
    void appsPolledWhileTheSettingsScreenShows()
    {
        form->Stations->SendStartLineAppPoll();
        QCOMPARE(sentWith(MSG_KICKORA_ARE_YOU_THERE).size(), 0);
        vlmSettingsForm->show();
        form->Stations->SendStartLineAppPoll();
        // Hidden before the check, because a failed check returns at once and would leave the form
        // showing for later tests.
        vlmSettingsForm->hide();
        QCOMPARE(sentWith(MSG_KICKORA_ARE_YOU_THERE).size(), 1);
    }

    // Which slot a set fills, from set numbers not yet known.
    void setsFillCurrentThenNext_data()
    {
        QTest::addColumn<int>("startCurrent");
        QTest::addColumn<QList<int>>("sets");
        QTest::addColumn<QList<int>>("filled"); // slot whose lane 2 each set named, -1 none
        // With no number known, set 7 makes itself CURRENT. Set 8 follows it and goes to NEXT, and
        // 9 is neither, so it fills nothing.
        QTest::newRow("seeded by the first") << 0 << QList<int>{7, 8, 9} << QList<int>{0, 1, -1};
        // 0 stands for a number not yet known, so counting skips it: after 255 a quint8 would wrap
        // to 0, and set 1 is taken as the next one.
        QTest::newRow("after 255 comes 1") << 255 << QList<int>{1} << QList<int>{1};
    }
    void setsFillCurrentThenNext()
    {
        QFETCH(int, startCurrent);
        QFETCH(QList<int>, sets);
        QFETCH(QList<int>, filled);
        chooseApp("APP-1");
        // Has to come after chooseApp(), which resets the number.
        form->StartLines->CurrentSetNumber = quint8(startCurrent);
        form->StartLines->ReportedSetNumber = quint8(startCurrent);
        for (qsizetype i = 0; i < sets.size(); ++i) {
            // Lane 2 is emptied before each set, so a name found there was put in by this set.
            for (s_race_data &race : form->Engine.RaceSlots)
                race.members[2] = s_member_data();
            QVERIFY(receive(MSG_KICKORA_DATA, list("APP-1", sets[i], {{"2", "m-1", "4:E2A1"}})));
            for (int s = 0; s < 2; ++s)
                QCOMPARE(form->Engine.RaceSlots[size_t(s)].members[2].athlete,
                         s == filled[i] ? QStringLiteral("Ann Archer") : QString());
        }
        if (startCurrent == 0)
            QCOMPARE(form->StartLines->ReportedSetNumber, quint8(7));
    }

    // Sends two lists for the same set. The first fills lane 2 and empties lane 3; the second must
    // change nothing, as it names a finished lane, lane 20 and a lane that is not a number.
    void listEntriesFillLanesAndStartLists()
    {
        chooseApp("APP-1");
        const TriggerRef waiting = NewTimeRecord();
        waiting->lane = 2;
        const TriggerRef finished = NewTimeRecord();
        finished->lane = 5;
        finished->time = 12345;
        form->Engine.TimeLists[0] << waiting << finished;
        // Lane 3 starts with a member, so that the all-zero GUID is seen to empty the lane and not
        // just to leave it alone.
        form->Engine.RaceSlots[0].members[3].athlete = QStringLiteral("someone");
        form->Engine.RaceSlots[0].members[3].membershipnumber = QStringLiteral("55");
        QVERIFY(
            receive(MSG_KICKORA_DATA,
                    list("APP-1", 3, {{"2", "m-1", "4:E2A1"}, {"3", "00000000-0000-0000-0000-000000000000", "5:A"}})));
        QVERIFY(receive(MSG_KICKORA_DATA,
                        list("APP-1", 3, {{"5", "m-1", "6:B"}, {"20", "m-1", "7:C"}, {"x", "m-1", "8:D"}})));
        QCOMPARE(form->Engine.RaceSlots[0].members[2].guid, QStringLiteral("m-1"));
        QCOMPARE(waiting->athlete, QStringLiteral("Ann Archer"));
        QCOMPARE(waiting->id, QStringLiteral("101"));
        QCOMPARE(form->Engine.RaceSlots[0].members[3].athlete, QString());
        QCOMPARE(form->Engine.RaceSlots[0].members[3].membershipnumber, QString());
        // A lane that finished keeps its member.
        QCOMPARE(form->Engine.RaceSlots[0].members[5].guid, QString());
        QCOMPARE(finished->athlete, QString());
        QVERIFY(form->StartLines->StartLineDelivered[0]);
        // Only lane 2's entry has a member and an index.
        QTableWidget *grid = vlmStartLineRFIDListForm->RFIDGrid;
        // Row 0 holds the headings, so two rows mean one entry. The text 4:E2A1 is split at the
        // colon: index 4 fills the first column, and E2A1 is the tag looked up below.
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(grid->item(1, 0)->text(), QStringLiteral("4"));
        s_RFID_trigger_data tag;
        QVERIFY(vlmStartLineRFIDListForm->FindByRFID(tag, QStringLiteral("E2A1"), true));
        QCOMPARE(tag.guid, QStringLiteral("m-1"));
    }

    // While the start lists show, a tag (any race type) or a typed number is
    // named from CURRENT's entries instead of the member store.
    void intakeNamesFromTheListsWhileTheyShow_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("isTag");
        QTest::addColumn<bool>("named");
        // E2A1 and 4 are the two halves of the entry 4:E2A1, and isTag says which half the text is
        // matched with.
        QTest::newRow("tag in sprints") << 0 << QByteArray("E2A1") << true << true;
        QTest::newRow("number in pack") << 1 << QByteArray("4") << false << true;
        QTest::newRow("unlisted tag") << 1 << QByteArray("E2FF") << true << false;
    }
    void intakeNamesFromTheListsWhileTheyShow()
    {
        QFETCH(int, layout);
        QFETCH(QByteArray, text);
        QFETCH(bool, isTag);
        QFETCH(bool, named);
        TRegForm->RFIDLayout = layout;
        // Its first show empties the lists: the entry comes after.
        vlmStartLineRFIDListForm->show();
        vlmStartLineRFIDListForm->AddAppStartListEntry(QStringLiteral("CURRENT"), QStringLiteral("m-1"),
                                                       QStringLiteral("4:E2A1"));
        form->AddTime(text, 1000, 0, 3, 0, isTag, true);
        // Hidden before the first check: a failure there would otherwise leave the form showing,
        // and showing changes how times are named in the tests that follow.
        vlmStartLineRFIDListForm->hide();
        // An unlisted tag still makes a record, only without a GUID and without the flag.
        QVERIFY(!form->Engine.TimeLists[0].isEmpty());
        const TriggerRef r = form->Engine.TimeLists[0].last();
        QCOMPARE(r->guid, named ? QStringLiteral("m-1") : QString());
        QCOMPARE(bool(r->startListFlag), named);
    }

    void othersIgnored()
    {
        chooseApp("APP-1");
        // Another app's data, a list cut short, and an unknown kind change nothing.
        QVERIFY(receive(MSG_KICKORA_DATA, list("APP-9", 3, {{"2", "m-1", "4:E2A1"}})));
        QByteArray cut = list("APP-1", 3, {{"2", "m-1", "4:E2A1"}});
        // Takes off the 0 byte that ends the last text.
        cut.chop(1);
        QVERIFY(receive(MSG_KICKORA_DATA, cut));
        QVERIFY(receive(MSG_KICKORA_DATA, StationPayloadWriter()
                                              .text(QByteArray("APP-1"))
                                              .text(QByteArray("3"))
                                              .text(QByteArray("z"))
                                              .text(QByteArray("2"))
                                              .bytes()));
        // The set number is still 0 below, so none of the three messages was taken for the first
        // set either.
        QCOMPARE(form->Engine.RaceSlots[0].members[2].guid, QString());
        QCOMPARE(form->StartLines->CurrentSetNumber, quint8(0));
    }

    void eventMessageSelectsEventAndBoxes()
    {
        QList<s_event_entry> events(2);
        events[0].name = QStringLiteral("Select Event");
        events[1].name = QStringLiteral("100m");
        events[1].type = 2;
        TRegForm->EventList = events;
        TRegForm->SetNewEventCount(2);
        form->Selection->LoadEventCombo();
        chooseApp("APP-1");
        const auto event = [](int set, const char *name, const char *heat) {
            return StationPayloadWriter()
                .text(QByteArray("APP-1"))
                .text(QByteArray::number(set))
                .text(QByteArray("e"))
                .text(QByteArray(name))
                .text(QByteArray(heat))
                .bytes();
        };
        QVERIFY(receive(MSG_KICKORA_DATA, event(4, "100m", "Heat_B")));
        QCOMPARE(form->SelectionPanel->ComboBoxEvent->currentText(), QStringLiteral("100m"));
        QVERIFY(form->StartLines->StartLineDelivered[0]);
        // An unknown event leaves the slot's event name empty, yet the set counts as delivered.
        // Sending set 5 again with a known name still fills the slot.
        QVERIFY(receive(MSG_KICKORA_DATA, event(5, "Not listed", "Heat_B")));
        QCOMPARE(form->Engine.RaceSlots[1].event_name, QString());
        QVERIFY(form->StartLines->StartLineDelivered[1]);
        QVERIFY(receive(MSG_KICKORA_DATA, event(5, "100m", "Heat_B")));
        QCOMPARE(form->Engine.RaceSlots[1].event_name, QStringLiteral("100m"));
    }

    // Raced sets are reported four times a second until the app echoes each.
    void racedSetsReportedUntilEchoed()
    {
        chooseApp("APP-1");
        TRegForm->SetStartLineProcess(true);
        TRegForm->SetStartLineSource(2);
        // Equal numbers mean that no raced set is waiting; the distance between them is what the
        // timer works through.
        form->StartLines->CurrentSetNumber = 7;
        form->StartLines->ReportedSetNumber = 7;
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->StartLines->TimerAppStartLineCompleteTimer();
        QCOMPARE(sentWith(MSG_KICKORA_COMPLETE).size(), 0);
        // Each advance raises the current set by one, so 7 and 8 now wait to be reported and 9 is
        // CURRENT.
        form->StartLines->StartLineRacesAdvanced();
        form->StartLines->StartLineRacesAdvanced();
        QCOMPARE(form->StartLines->CurrentSetNumber, quint8(9));
        // Reads the last report. No message gives an empty text and an unreadable one "malformed",
        // so both fail the comparison.
        const auto reported = [] {
            const QList<SentMessage> sent = sentWith(MSG_KICKORA_COMPLETE);
            if (sent.isEmpty())
                return QByteArray();
            s_station_announce a; // computer name, then the set number text
            return ReadStationAnnounce(reinterpret_cast<const quint8 *>(sent.last().payload().constData()),
                                       int(sent.last().payload().size()), a)
                       ? a.description
                       : QByteArray("malformed");
        };
        // Each row: the number reported on a tick, then the app's echo.
        const std::array<std::pair<const char *, const char *>, 3> rounds{{{"7", "6"}, {"7", "7"}, {"8", "8"}}};
        // Echo 6 is not the set being reported, so 7 is sent again. Echo 7 moves on to 8, and echo
        // 8 to 9.
        for (const auto &[expected, echo] : rounds) {
            sent().clear();
            form->StartLines->TimerAppStartLineCompleteTimer();
            QCOMPARE(reported(), QByteArray(expected));
            QVERIFY(receive(MSG_KICKORA_COMPLETE, BuildStationAnnounce("APP-1", echo)));
        }
        sent().clear();
        form->StartLines->TimerAppStartLineCompleteTimer();
        // The reported number has caught up with CURRENT, set 9, which has not been raced, so
        // nothing is sent.
        QCOMPARE(sentWith(MSG_KICKORA_COMPLETE).size(), 0);
        QCOMPARE(form->StartLines->ReportedSetNumber, quint8(9));
    }
};

VELMORA_TEST_MAIN(TestStartLineApp)
#include "tst_startlineapp.moc"
