/*
 * Drives the race engine through a form built anew for each test: a race slot is set running by
 * hand, then typed ids, tags, manual times or unit triggers are fed in, and the time lists,
 * counters, places and grid are read back. Settings, member store, unit table, unit roles and test
 * clock are globals that outlive a test. init() resets many of them before it builds the form; a
 * test that changes others has to put them back itself. Questions are answered by scripted dialog
 * answers, which must be queued before the call that asks.
 */
#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/SystemTimer.h"
#include "core/TimeText.h"
#include "core/vlmLogging.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "race/RaceGridModel.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/vlmDrovora.h"
#include "radio/Unitdata.h"
#include "settings/SettingsWaveTimes.h"
#include "settings/vlmSettings.h"

#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTimer>

// The race engine of the race screen, driven on the test clock with scripted
// dialogs and a member store of three members.
class TestRaceEngine : public QObject
{
    Q_OBJECT

    TvlmDrovoraForm *form = nullptr;

    // The store keeps the shared pointer, so a test that looks a member up and edits it changes
    // that member for the tests that follow and has to undo the edit. The guid is derived from the
    // number: member 101 gets "guid-101".
    static void addMember(const QString &number, const QString &first, const QString &last, const QString &rfid,
                          const QString &age = QStringLiteral("U12"), const QString &gender = QStringLiteral("M"))
    {
        auto m = std::make_shared<s_member_data>();
        m->guid = QStringLiteral("guid-") + number;
        m->membershipnumber = number;
        m->firstname = first;
        m->surname = last;
        m->athlete = first + QLatin1Char(' ') + last;
        m->rfid = rfid;
        m->agegroup = age;
        m->gender = gender;
        vlmMemberDataForm->AddMember(m);
    }

    // CURRENT runs, started `elapsed` ms ago on the race clock.
    void startCurrent(qint64 elapsed = 60000)
    {
        // The slot is filled directly instead of through the engine's own start, so no start
        // question or unit traffic is needed to get a running race.
        s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
        race.state = RACE_STATE_IN_PROGRESS;
        race.racing = true;
        // With the race clock at C and the default 60000, the start is C - 60000, so an id typed
        // now gets a race time of 60000. The subtraction is done in 64 bits because a start before
        // the clock's zero has to come out negative.
        race.start_time = qint32(qint64(form->RaceClock()) - elapsed);
        // Called after the fields are set, so that the form works from the new state and start
        // time.
        form->UpdateRaceStatus();
    }

    // Fills a table slot and returns a pointer into the table. The unit has no role yet: the
    // caller must put the pointer into LaneGateUnits, FinishRFIDUnits or another role array before
    // its triggers can count for a lane or source.
    s_unit_data *placeUnit(int tableSlot, quint8 type, qint32 serial)
    {
        s_unit_data &u = UnitTable[size_t(tableSlot)];
        u = MakeBlankUnitRecord();
        u.type = type;
        u.serial = serial;
        u.state = 1;
        // Bit 10 is what lets the unit's times be used: unsyncedUnitGetsNoRecord clears just this
        // bit and then expects no record.
        u.flags = UNIT_FLAG_IN_USE | (1u << 10);
        // A gate in the race: the units-ready test asks for no clock synchronisation,
        // during which lane triggers would not be taken.
        if (type == UNIT_TYPE_GATE)
            u.flags |= UNIT_FLAG_IN_RACE;
        return &u;
    }

    // The role arrays hold plain pointers into UnitTable, so both are emptied together; a role
    // left from an earlier test would point at a blank unit. ClockUnits is not among them, which
    // is why advanceResetsTheClocks clears its own entry.
    void clearRoles()
    {
        for (auto *list : {&LaneGateUnits})
            list->fill(nullptr);
        TriggerUnits.fill(nullptr);
        StartDeviceUnits.fill(nullptr);
        FinishRFIDUnits.fill(nullptr);
        CheckpointRFIDUnits.fill(nullptr);
        for (s_unit_data &u : UnitTable)
            u = MakeBlankUnitRecord();
    }

    // A tag as a reader hands it on. A slow run (a sanitizer build, a loaded
    // machine) can spend the intake's slice of this turn, so the tag is taken
    // before the test looks.
    void receiveTag(QObject *sender, const QByteArray &tag, quint32 time, quint8 antenna)
    {
        form->RFIDTagReceived(sender, tag, time, antenna);
        form->TakeWaitingTags();
    }

  private slots:
    void initTestCase()
    {
        // Fixed before the forms and members are made. The date decides which day's race file is
        // used, and date and time go into the race ids, where numbering() expects "14-03-26 -
        // 09-30".
        PlatformClock::setNow(QDateTime(QDate(2026, 3, 14), QTime(9, 30)));
        TRegForm = new TTRegForm();
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmPersonalBestForm = new TvlmPersonalBestForm();
        // The order of adding matters: member 102 comes second, and memberGroups() finds that
        // member's group at index 1.
        addMember(QStringLiteral("101"), QStringLiteral("Ada"), QStringLiteral("Quill"), QStringLiteral("E2801160"));
        addMember(QStringLiteral("102"), QStringLiteral("Ben"), QStringLiteral("Rook"), QStringLiteral("E2801161"));
        addMember(QStringLiteral("103"), QStringLiteral("Cy"), QStringLiteral("Moss"), QStringLiteral("E2801162"),
                  QStringLiteral("U14"), QStringLiteral("F"));
        // Eve's age group is the plain number "12", unlike the "U" groups of the others.
        // recordMarks() needs it to match a centre record for age 12, and the summary tests need
        // it because the "U" groups add nothing to the age range they expect.
        addMember(QStringLiteral("105"), QStringLiteral("Eve"), QStringLiteral("Wren"), QStringLiteral("E2801164"),
                  QStringLiteral("12"), QStringLiteral("M"));
        addMember(QStringLiteral("104"), QStringLiteral("Di"), QStringLiteral("Fenn"), QStringLiteral("E2801163"),
                  QStringLiteral("U16"), QStringLiteral("F"));
    }

    // The settings come first because the race grid is built from the layout and lane count. A
    // test that changes either afterwards has to call ShowRaceGrid() again. Lap and wave timing,
    // the typed tag prefix and the sprint lane settings are not reset here, so a test must not
    // count on their values unless it sets them.
    void init()
    {
        // Drops answers an earlier test queued but did not use, so that they cannot answer a
        // question in this one.
        DialogGateway::clearAnswers();
        TRegForm->RFIDLayout = 1;
        TRegForm->NGNumberOfLanes = 10;
        TRegForm->WarnUnknown = false;
        TRegForm->WarnMultiple = false;
        TRegForm->WarnAgeGender = false;
        // Zero takes a tag whether or not it belongs to a member; tagsAndTypedIds_data() shows
        // what 1 and 2 refuse.
        TRegForm->RFIDTagRead = 0;
        TRegForm->RFIDOneLapOnly = false;
        // In milliseconds of clock time. sourcesAndSeenTags() builds on this 10000: the tag is
        // still refused after 11400 and taken again after 11600.
        TRegForm->RFIDSerialTimeout = 10000;
        TRegForm->SimultaneousRaces = false;
        TRegForm->IgnoreOneBeam = false;
        TRegForm->ReverseGateOrder = false;
        clearRoles();
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
        form->InitRaces();
        form->ShowRaceGrid();
    }

    void cleanup()
    {
        delete form;
        form = nullptr;
    }

    // ---- Numbering -----------------------------------------------------------

    void numbering_data()
    {
        // The saved date decides where the number comes from. If it is another day, the day's file
        // is read, and a missing file, a non-number or another key gives 0. If it is today, the
        // setting wins over the file, so the last row expects 5 and not 12.
        QTest::addColumn<QString>("lastUsed"); // empty: today
        QTest::addColumn<int>("savedId");
        QTest::addColumn<QByteArray>("fileLine"); // empty: no file
        QTest::addColumn<int>("first");
        QTest::newRow("new day, no file") << QStringLiteral("13/03/2026") << 5 << QByteArray() << 0;
        QTest::newRow("new day, file of today")
            << QStringLiteral("13/03/2026") << 5 << QByteArray("race_id,12\r\n") << 12;
        QTest::newRow("file not a number") << QStringLiteral("13/03/2026") << 5 << QByteArray("race_id,abc\r\n") << 0;
        QTest::newRow("file of another kind") << QStringLiteral("13/03/2026") << 5 << QByteArray("race,12\r\n") << 0;
        QTest::newRow("same day keeps the setting") << QString() << 5 << QByteArray("race_id,12\r\n") << 5;
    }
    // The three slots get consecutive numbers and the counter is left on the next free one. With
    // 12 in the file the slots become Race-012, Race-013 and Race-014 and the counter 15. The
    // expected 09-30 relies on this test running before those that move the clock on.
    void numbering()
    {
        QFETCH(QString, lastUsed);
        QFETCH(int, savedId);
        QFETCH(QByteArray, fileLine);
        QFETCH(int, first);
        const QString path = GetRaceInfoFileName();
        // Removed first, so that a row without a file line really has no file, whatever an earlier
        // row or test wrote.
        QFile::remove(path);
        // The block closes the file, and so writes its buffer out, before AssignRaceNumbers()
        // reads it.
        if (!fileLine.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(fileLine);
        }
        TRegForm->RFIDLastUsedDate = lastUsed.isEmpty() ? QStringLiteral("14/03/2026") : lastUsed;
        TRegForm->RFIDRaceID = quint16(savedId);
        form->AssignRaceNumbers(false);
        for (int s = 0; s < 3; ++s)
            QCOMPARE(RaceIdText(form->Engine.RaceSlots[size_t(s)]).left(8),
                     QStringLiteral("Race-%1").arg(first + s, 3, 10, QLatin1Char('0')).toLatin1());
        QCOMPARE(RaceIdText(form->Engine.RaceSlots[0]).mid(8), QByteArray(" - 14-03-26 - 09-30"));
        QCOMPARE(int(form->Engine.RaceCounter), first + 3);
        // The setting holds the number of the current race, not of the next free one, so that a
        // restart on the same day goes on with the race that was current.
        QCOMPARE(int(TRegForm->RFIDRaceID), first);
        QCOMPARE(TRegForm->RFIDLastUsedDate, QStringLiteral("14/03/2026"));
        if (lastUsed.isEmpty())
            QCOMPARE(ReadLastRaceId(), first); // the same day writes the setting's number back
        QCOMPARE(form->EventNameText, QStringLiteral("Race-%1").arg(first, 3, 10, QLatin1Char('0')));
    }

    // The old date and the missing file give 0, 1 and 2. Two advances make 2 current and write it
    // to the file. The forms built afterwards share the global settings, as a restarted program
    // would load them: on the same day the numbers go on at 2, and on the next day they start
    // again at 0.
    void numberingAcrossMidnightAndRestart()
    {
        TRegForm->RFIDLastUsedDate = QStringLiteral("01/01/2020");
        QFile::remove(GetRaceInfoFileName());
        form->AssignRaceNumbers(false);
        form->AdvanceRaces();
        form->AdvanceRaces();
        QCOMPARE(form->Engine.CurrentRaceNumber(), 2);
        QCOMPARE(ReadLastRaceId(), 2);

        // The program starts again later the same day.
        PlatformClock::advance(3600 * 1000);
        TvlmDrovoraForm again;
        again.AssignRaceNumbers(false);
        QCOMPARE(RaceIdText(again.Engine.RaceSlots[0]).left(8), QByteArray("Race-002"));
        QCOMPARE(RaceIdText(again.Engine.RaceSlots[2]).left(8), QByteArray("Race-004"));

        // After midnight the numbers start again from today's (missing) file.
        PlatformClock::setNow(QDateTime(QDate(2026, 3, 15), QTime(0, 0, 30)));
        TvlmDrovoraForm nextDay;
        nextDay.AssignRaceNumbers(false);
        QCOMPARE(RaceIdText(nextDay.Engine.RaceSlots[0]).left(8), QByteArray("Race-000"));
        QCOMPARE(TRegForm->RFIDLastUsedDate, QStringLiteral("15/03/2026"));
        // Back to the day and time set in initTestCase(), because the other tests expect 14 March.
        PlatformClock::setNow(QDateTime(QDate(2026, 3, 14), QTime(9, 30)));
    }

    void refreshKeepsTimeOfDay()
    {
        const QByteArray before = RaceIdText(form->Engine.RaceSlots[0]);
        // An id built again now would carry a time 20 minutes later, so comparing the whole id
        // shows that it was kept and not just numbered the same.
        PlatformClock::advance(20 * 60 * 1000);
        form->AssignRaceNumbers(true);
        // Reload on the same day with the same file number keeps the ids.
        QCOMPARE(RaceIdText(form->Engine.RaceSlots[0]), before);
    }

    // Marks NEXT and QUEUED with values of their own and checks that each moves up one slot with
    // its members, records and counter. With first = 3, the current race becomes 4 and the emptied
    // QUEUED slot gets 6, the number the counter had ready.
    void advancing()
    {
        form->AssignRaceNumbers(false);
        const int first = form->Engine.CurrentRaceNumber();
        form->Engine.RaceSlots[RACE_NEXT].event_name = QStringLiteral("5km");
        form->Engine.RaceSlots[RACE_NEXT].members[3].membershipnumber = QStringLiteral("102");
        form->Engine.RaceSlots[RACE_QUEUED].state = RACE_STATE_IDLE;
        form->Engine.RaceSlots[RACE_QUEUED].start_time = 1234;
        form->Engine.RaceSlots[RACE_QUEUED].start_type = QStringLiteral("m");
        TriggerRef nextRecord = NewTimeRecord();
        nextRecord->id = QStringLiteral("102");
        form->Engine.TimeLists[1] << nextRecord;
        // The counter hands out record keys, so it has to move with its list. If it stayed behind,
        // the moved race would start again at 0 and could give a new record a key already in use.
        form->Engine.RecordCounters[1] = 7;

        form->AdvanceRaces();
        QCOMPARE(form->Engine.RaceSlots[RACE_CURRENT].event_name, QStringLiteral("5km"));
        QCOMPARE(form->Engine.RaceSlots[RACE_CURRENT].members[3].membershipnumber, QStringLiteral("102"));
        QCOMPARE(form->Engine.TimeLists[0], TriggerList{nextRecord});
        QVERIFY(form->Engine.TimeLists[1].isEmpty());
        QCOMPARE(form->Engine.RecordCounters[0], 7);
        QCOMPARE(form->Engine.RecordCounters[1], 0);
        QCOMPARE(form->Engine.RaceSlots[RACE_NEXT].state, quint8(RACE_STATE_IDLE));
        QCOMPARE(form->Engine.RaceSlots[RACE_NEXT].start_time, 1234);
        const s_race_data &queued = form->Engine.RaceSlots[RACE_QUEUED];
        // The last slot must be blank apart from its new id; a start time or start type left here
        // would come up two advances later in another race.
        QCOMPARE(queued.state, quint8(0));
        QCOMPARE(queued.start_time, 0);
        QVERIFY(queued.start_type.isEmpty() && queued.event_name.isEmpty());
        QCOMPARE(RaceIdText(queued).left(8),
                 QStringLiteral("Race-%1").arg(first + 3, 3, 10, QLatin1Char('0')).toLatin1());
        QCOMPARE(form->Engine.CurrentRaceNumber(), first + 1);
        QCOMPARE(int(TRegForm->RFIDRaceID), first + 1);
    }

    // A number above the current one is taken without a question, while a lower one takes effect
    // only after "Yes". An edit to 7 renumbers all three slots to 7, 8 and 9. The number already
    // in use and text that is not a number are refused with false.
    void raceNumberEdit()
    {
        form->ApplyRaceNumberEdit(QStringLiteral("9"));
        QCOMPARE(form->Engine.CurrentRaceNumber(), 9);
        DialogGateway::addAnswer(QStringLiteral("New ID is less than current ID"), QStringLiteral("No"), 1);
        QVERIFY(!form->ApplyRaceNumberEdit(QStringLiteral("7")));
        QCOMPARE(form->Engine.CurrentRaceNumber(), 9);
        DialogGateway::addAnswer(QStringLiteral("New ID is less than current ID"), QStringLiteral("Yes"), 1);
        QVERIFY(form->ApplyRaceNumberEdit(QStringLiteral("7")));
        QCOMPARE(RaceIdText(form->Engine.RaceSlots[0]).left(8), QByteArray("Race-007"));
        QCOMPARE(RaceIdText(form->Engine.RaceSlots[1]).left(8), QByteArray("Race-008"));
        QCOMPARE(RaceIdText(form->Engine.RaceSlots[2]).left(8), QByteArray("Race-009"));
        // Both the day's file and the setting must hold the edited number: a restart on the same
        // day reads the setting, and a day with another saved date reads the file.
        QCOMPARE(ReadLastRaceId(), 7);
        QCOMPARE(int(TRegForm->RFIDRaceID), 7); // a restart the same day keeps the edit
        QVERIFY(!form->ApplyRaceNumberEdit(QStringLiteral("7")));
        QVERIFY(!form->ApplyRaceNumberEdit(QStringLiteral("x1")));
    }

    // ---- Intake --------------------------------------------------------------

    void tagsAndTypedIds_data()
    {
        // An id of "-" means that no record may be made. For tagRead, 0 takes unknown tags, 1
        // takes members only, and 2 takes only tags that begin with the prefix the test sets,
        // "e280". In layout 0 even a member's tag makes no record.
        QTest::addColumn<int>("raceType");
        QTest::addColumn<bool>("isTag");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("tagRead");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("athlete");
        QTest::newRow("known tag") << 1 << true << QByteArray("e2801160") << 0 << "101"
                                   << "Ada Quill";
        QTest::newRow("unknown tag") << 1 << true << QByteArray("abcdef") << 0 << "abcdef"
                                     << "";
        QTest::newRow("unknown tag, members only") << 1 << true << QByteArray("abcdef") << 1 << "-"
                                                   << "";
        QTest::newRow("tag outside the prefixes") << 3 << true << QByteArray("abcdef") << 2 << "-"
                                                  << "";
        QTest::newRow("tag in a sprint race") << 0 << true << QByteArray("e2801160") << 0 << "-"
                                              << "";
        QTest::newRow("typed number") << 1 << false << QByteArray("102") << 0 << "102"
                                      << "Ben Rook";
        QTest::newRow("typed name") << 1 << false << QByteArray("Dee Vale") << 0 << ""
                                    << "Dee Vale";
        QTest::newRow("typed leading zeros") << 1 << false << QByteArray("00077") << 0 << "00077"
                                             << "";
    }
    // A member's tag turns into the membership number, while an unknown tag stands as the id
    // itself. Typed text is a number or a name: "Dee Vale" fills the athlete and leaves the id
    // empty, and "00077" stays text so its zeros survive.
    void tagsAndTypedIds()
    {
        QFETCH(int, raceType);
        QFETCH(bool, isTag);
        QFETCH(QByteArray, text);
        QFETCH(int, tagRead);
        QFETCH(QString, id);
        QFETCH(QString, athlete);
        TRegForm->RFIDLayout = raceType;
        TRegForm->RFIDTagRead = tagRead;
        TRegForm->RFIDTagReadManualString = QStringLiteral("e280");
        // The grid that init() built is for layout 1, so it is built again for the row's layout
        // before the race runs.
        form->ShowRaceGrid();
        startCurrent();
        if (isTag) {
            receiveTag(nullptr, text, 61000, 2);
        } else {
            form->ControlBar->EditID->setText(QString::fromLatin1(text));
            form->SubmitTypedID();
        }
        if (id == QLatin1String("-")) {
            QVERIFY(form->Engine.TimeLists[0].isEmpty());
            return;
        }
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        const s_RFID_trigger_data &r = *form->Engine.TimeLists[0].first();
        QCOMPARE(r.id, id);
        QCOMPARE(r.athlete, athlete);
        QCOMPARE(r.status, QStringLiteral("OK"));
        QCOMPARE(r.row, 1u);
        QCOMPARE(r.index, 0u);
        QCOMPARE(r.sourceText, QStringLiteral("Finish"));
        if (isTag) {
            QCOMPARE(r.type, 2u);
            QCOMPARE(r.lane, 1);
            QCOMPARE(r.time, 61000u);
        } else {
            // A typed id belongs to no lane, so it carries type 4 and lane 255 where a tag has
            // type 2 and lane 1. The box is emptied once the id is taken, which is why other tests
            // fill it before each submit.
            QCOMPARE(r.type, 4u);
            QCOMPARE(r.lane, 255);
            QVERIFY(form->ControlBar->EditID->text().isEmpty());
        }
    }

    void unknownMemberQuestion_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("id");
        QTest::newRow("yes keeps the tag") << "Yes"
                                           << "abcdef";
        QTest::newRow("no enters the time without member") << "No"
                                                           << "";
    }
    // Whatever the answer, the passing is recorded at 61000; "No" only leaves the id empty, so
    // that the time is not lost and can be given a member later.
    void unknownMemberQuestion()
    {
        QFETCH(QString, answer);
        QFETCH(QString, id);
        TRegForm->WarnUnknown = true;
        startCurrent();
        DialogGateway::addAnswer(QStringLiteral("is not a known member"), answer, 1);
        receiveTag(nullptr, "abcdef", 61000, 0);
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        QCOMPARE(form->Engine.TimeLists[0].first()->id, id);
        QCOMPARE(form->Engine.TimeLists[0].first()->time, 61000u);
    }

    // The first 101 raises no question, and each repeat raises one. After "Yes" the second record
    // keeps its id, and after "No" the third is still entered but without one. That makes three
    // records and two dialogs.
    void multipleEntriesAskedOnce()
    {
        TRegForm->WarnMultiple = true;
        startCurrent();
        form->ControlBar->EditID->setText(QStringLiteral("101"));
        form->SubmitTypedID();
        form->ControlBar->EditID->setText(QStringLiteral("101"));
        DialogGateway::clearShownTexts();
        DialogGateway::addAnswer(QStringLiteral("Multiple entries for user #101"), QStringLiteral("Yes"), 1);
        form->SubmitTypedID();
        form->ControlBar->EditID->setText(QStringLiteral("101"));
        DialogGateway::addAnswer(QStringLiteral("Multiple entries for user #101"), QStringLiteral("No"), 1);
        form->SubmitTypedID();
        QCOMPARE(DialogGateway::shownTexts().size(), 2);
        QCOMPARE(form->Engine.TimeLists[0].size(), 3);
        QCOMPARE(form->Engine.TimeLists[0][1]->id, QStringLiteral("101"));
        QVERIFY(form->Engine.TimeLists[0][2]->id.isEmpty());
    }

    // The age and gender warning does nothing until the multiple entry warning is on too. Age
    // group and gender are compared as a pair: Cy is U14 F, and Di's U16 F shares only the gender,
    // so the question comes.
    void ageGenderQuestionOnlyWithWarnMultiple()
    {
        TRegForm->WarnAgeGender = true;
        startCurrent();
        for (const char *id : {"101", "104"}) { // U12 M, then U16 F: no question without "Warn Multiple"
            form->ControlBar->EditID->setText(QString::fromLatin1(id));
            form->SubmitTypedID();
        }
        QCOMPARE(form->Engine.TimeLists[0].size(), 2);
        QCOMPARE(form->Engine.TimeLists[0][1]->id, QStringLiteral("104"));
        TRegForm->WarnMultiple = true;
        DialogGateway::addAnswer(QStringLiteral("does not match currently entered age/gender"), QStringLiteral("No"),
                                 1);
        form->ControlBar->EditID->setText(QStringLiteral("103")); // U14 F matches neither
        form->SubmitTypedID();
        QCOMPARE(form->Engine.TimeLists[0].size(), 3);
        QVERIFY(form->Engine.TimeLists[0][2]->id.isEmpty());
        // A member of an entered combination is not asked about.
        form->ControlBar->EditID->setText(QStringLiteral("102"));
        form->SubmitTypedID();
        QCOMPARE(form->Engine.TimeLists[0][3]->id, QStringLiteral("102"));
    }

    // Without a running race a typed id and a tag are refused, and the typed text stays so the
    // operator can submit it again. The manual times go in all the same, and take keys 0 and 1
    // like other records.
    void noRaceNoRecord()
    {
        form->ControlBar->EditID->setText(QStringLiteral("101"));
        form->SubmitTypedID();
        QCOMPARE(form->ControlBar->EditID->text(), QStringLiteral("101")); // stays in the box
        receiveTag(nullptr, "e2801160", 5000, 0);
        QVERIFY(form->Engine.TimeLists[0].isEmpty());

        // A manual time is taken as given, also with no race running.
        form->AddManualTime(QByteArray(), 95000, TRIGGER_MANUAL, 0, true);
        form->AddManualTime(QByteArray(), 96000, TRIGGER_MANUAL, 0, true);
        QCOMPARE(form->Engine.TimeLists[0].size(), 2);
        QCOMPARE(form->Engine.TimeLists[0][1]->index, 1u);
        QCOMPARE(form->Engine.TimeLists[0][1]->time, 96000u);
    }

    // A tag is remembered separately for each source. Ada's second finish read at 61500 is
    // refused, yet her CP1 read is taken. Ben's read from source 42 makes no record and does not
    // count as seen, so his finish read 500 ms later is taken. That leaves three records.
    void sourcesAndSeenTags()
    {
        startCurrent();
        form->AddTime("e2801160", 61000, 0, 0, 0, true, false, false, 0, 0, QStringLiteral("Finish"));
        form->AddTime("e2801160", 61500, 0, 0, 0, true, false, false, 0, 0, QStringLiteral("Finish"));
        form->AddTime("e2801160", 30000, 0, 0, 0, true, false, false, 0, 1, QStringLiteral("CP1"));
        form->AddTime("e2801161", 62000, 0, 0, 0, true, false, false, 0, 42, QStringLiteral("Far"));
        form->AddTime("e2801161", 62500, 0, 0, 0, true, false, false, 0, 0, QStringLiteral("Finish"));
        QCOMPARE(form->Engine.TimeLists[0].size(), 3);
        QCOMPARE(form->Engine.TimeLists[0][1]->source, 1u);
        QCOMPARE(form->Engine.TimeLists[0][2]->source, 0u);
        QCOMPARE(form->Engine.TimeLists[0][2]->sourceText, QStringLiteral("Finish"));

        // Setting the wall clock back a minute does not free a seen tag.
        PlatformClock::jumpWall(-60000);
        // The tests call this timer handler by hand to let go of seen tags whose time is up;
        // moving the test clock is not enough by itself.
        form->TimerRFIDIgnoreCheckTimer();
        form->AddTime("e2801160", 61800, 0, 0, 0, true, false, false, 0, 0, QStringLiteral("Finish"));
        QCOMPARE(form->Engine.TimeLists[0].size(), 3);

        // The seen tag is refused for about 1.15 x the serial timeout (the
        // reads' times follow the clock, as tags taken when read do).
        PlatformClock::advance(11400);
        form->TimerRFIDIgnoreCheckTimer();
        form->AddTime("e2801160", 72400, 0, 0, 0, true, false, false, 0, 0, QStringLiteral("Finish"));
        QCOMPARE(form->Engine.TimeLists[0].size(), 3);
        // The clock has now moved 11600 ms since the tag was seen, just past 1.15 x 10000 = 11500,
        // where 11400 was still short of it.
        PlatformClock::advance(200);
        form->TimerRFIDIgnoreCheckTimer();
        form->AddTime("e2801160", 72600, 0, 0, 0, true, false, false, 0, 0, QStringLiteral("Finish"));
        QCOMPARE(form->Engine.TimeLists[0].size(), 4);
        // Laps are counted within a source: the finish at 61000 was lap 1, so this is lap 2 with a
        // lap time of 11600. The CP1 record at 30000 takes no part.
        QCOMPARE(form->Engine.TimeLists[0][3]->lap, 2u);
        QCOMPARE(form->Engine.TimeLists[0][3]->lapTime, 72600 - 61000);
    }

    // A checkpoint record brings its own key, here 17, and must not use up one of the finish
    // counter's. Row numbers run through the whole list, but laps, places and the in-count go by
    // source, so both the finish at 60000 and the checkpoint at 30000 are first.
    void checkpointRecordsKeepTheirKey()
    {
        startCurrent();
        form->ControlBar->EditID->setText(QStringLiteral("101"));
        form->SubmitTypedID();
        TriggerRef cp = NewTimeRecord();
        cp->id = QStringLiteral("101");
        cp->athlete = QStringLiteral("Ada Quill");
        cp->source = 2;
        cp->sourceText = QStringLiteral("CP2");
        cp->index = 17;
        cp->time = 30000;
        cp->status = QStringLiteral("OK");
        QCOMPARE(form->AddTimeRecord(cp, false), 0);
        QCOMPARE(form->Engine.TimeLists[0].size(), 2);
        QCOMPARE(cp->index, 17u);
        QCOMPARE(cp->row, 2u);
        QCOMPARE(cp->lap, 1u);
        QCOMPARE(form->Engine.RecordCounters[0], 1); // only the finish record took a key
        QCOMPARE(form->Engine.InOut.in[2], 1);
        // The checkpoint passing never moves the finish places.
        QCOMPARE(int(form->Engine.TimeLists[0][0]->placeOverall), 1);
        QCOMPARE(int(cp->placeOverall), 1);

        // Without a running race the record joins no list.
        form->Engine.RaceSlots[0].racing = false;
        TriggerRef late = NewTimeRecord();
        late->source = 2;
        late->index = 18;
        // -1 tells the caller that no race took the record, where the running CURRENT race gave 0.
        QCOMPARE(form->AddTimeRecord(late, false), -1);
        QCOMPARE(form->Engine.TimeLists[0].size(), 2);
    }

    // The serial timeout is 0 and ten minutes pass before the second read, so the refusal can only
    // come from the one-lap rule and not from the tag having been seen recently. The read time
    // moves on by the same 600000 ms, which keeps it as close to the race clock as the first.
    void oneLapOnly()
    {
        TRegForm->RFIDOneLapOnly = true;
        TRegForm->RFIDSerialTimeout = 0;
        startCurrent();
        receiveTag(nullptr, "e2801160", 61000, 0);
        PlatformClock::advance(600000);
        form->TimerRFIDIgnoreCheckTimer();
        receiveTag(nullptr, "e2801160", 661000, 0);
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
    }

    // The switch is checked with a member's tag in a running race, where receiveTag() would
    // otherwise make a record.
    void ignoreSwitchDropsTags()
    {
        startCurrent();
        form->Engine.IgnoreLaneUnits = true;
        receiveTag(nullptr, "e2801160", 61000, 0);
        QVERIFY(form->Engine.TimeLists[0].isEmpty());
    }

    // A tag's first read is its wave start and the later one its finish. Member 101 goes from
    // 60000 to 360000, a wave time of 300000. Member 102 starts at 4000, which counts as 0, and
    // finishes at 300000, so the wave time is the same and both are placed first.
    void lapAndWaveTimes()
    {
        TRegForm->RFIDLayout = 3;
        TRegForm->RFIDUseLapAndWaveTime = true;
        TRegForm->RFIDSerialTimeout = 0;
        form->ShowRaceGrid();
        // Started 400 s ago, so that the latest read, at 360000, still lies behind the race clock
        // and is not refused as being ahead of it.
        startCurrent(400000);
        // With a timeout of 0 a seen tag is free as soon as the clock has moved and the timer
        // handler has run. Without these two steps a tag's second read could be dropped as a
        // repeat.
        auto read = [&](const QByteArray &tag, quint32 time) {
            PlatformClock::advance(10);
            form->TimerRFIDIgnoreCheckTimer();
            receiveTag(nullptr, tag, time, 0);
        };
        read("e2801160", 60000);  // wave start of member 101
        read("e2801161", 4000);   // a wave start in the first 5 s counts as 0
        read("e2801160", 360000); // 101's finish
        read("e2801161", 300000);
        QCOMPARE(form->Engine.TimeLists[0].size(), 4);
        const TriggerList &l = form->Engine.TimeLists[0];
        QCOMPARE(l[0]->waveTime, 60000u);
        QCOMPARE(l[1]->time, 0u);
        QCOMPARE(l[2]->waveTime, 300000u);
        QCOMPARE(l[3]->waveTime, 300000u);
        // A full recalculation keeps the same rule.
        form->Records->RecalculateTimes();
        QCOMPARE(l[0]->waveTime, 60000u);
        QCOMPARE(l[2]->waveTime, 300000u);
        QCOMPARE(l[2]->lap, 2u);
        QCOMPARE(l[3]->waveTime, 300000u);
        QCOMPARE(int(l[2]->placeOverall), 1);
        QCOMPARE(int(l[3]->placeOverall), 1);
        // init() does not reset this setting, so later tests would otherwise measure their times
        // from a wave start.
        TRegForm->RFIDUseLapAndWaveTime = false;
    }

    // Tags of no member share an empty GUID: each still has its own wave start.
    void lapAndWaveUnknownTags_data()
    {
        QTest::addColumn<quint32>("firstB");
        QTest::addColumn<quint32>("finishB");
        QTest::newRow("B starts later") << 70000u << 370000u;
        QTest::newRow("B's start read after A's, timed before it") << 55000u << 355000u;
    }
    // In the first row B runs from 70000 to 370000, which is 300000. If starts were looked up by
    // the empty GUID, B could be measured from A's 60000 and get 310000. The second row has B's
    // earlier start read last, so the order of arrival must not decide either.
    void lapAndWaveUnknownTags()
    {
        QFETCH(quint32, firstB);
        QFETCH(quint32, finishB);
        TRegForm->RFIDLayout = 3;
        TRegForm->RFIDUseLapAndWaveTime = true;
        TRegForm->RFIDSerialTimeout = 0;
        form->ShowRaceGrid();
        startCurrent(400000);
        auto read = [&](const QByteArray &tag, quint32 time) {
            PlatformClock::advance(10);
            form->TimerRFIDIgnoreCheckTimer();
            receiveTag(nullptr, tag, time, 0);
        };
        read("e2809990", 60000);
        read("e2809991", firstB);
        read("e2809990", 360000);
        read("e2809991", finishB);
        const TriggerList &l = form->Engine.TimeLists[0];
        QCOMPARE(l.size(), 4);
        for (const TriggerRef &r : l)
            QVERIFY(r->guid.isEmpty());
        QCOMPARE(l[0]->waveTime, 60000u);
        QCOMPARE(l[1]->waveTime, firstB);
        QCOMPARE(l[2]->waveTime, 300000u);
        QCOMPARE(l[3]->waveTime, 300000u);
        // The times set as records arrive and those of a full recalculation must agree, so the
        // same values are checked again.
        form->Records->RecalculateTimes();
        QCOMPARE(l[1]->waveTime, firstB);
        QCOMPARE(l[3]->waveTime, 300000u);
        TRegForm->RFIDUseLapAndWaveTime = false;
    }

    // Wave 2 starts 600000 ms into the race, so Ben's 900000 becomes a wave time of 300000. His
    // 540000 lies before that start: the record stays in the list, but its wave time is held at 0
    // instead of wrapping below it, and it gets no place.
    void waveStarts()
    {
        vlmSettingsForm = new TvlmSettingsForm();
        // The list is indexed by wave number, so two empty entries come before the one for wave
        // "2".
        vlmSettingsForm->WaveTimes->WaveList = {{}, {}, {600000, 600000}};
        s_member_data_ptr ben = vlmMemberDataForm->FindMemberByNumber(QStringLiteral("102"));
        ben->WaveNo = QStringLiteral("2");
        startCurrent(1000000);
        form->AddManualTime("102", 900000, TRIGGER_MANUAL, 0, false);
        form->AddManualTime("102", 540000, TRIGGER_MANUAL, 0, false); // before the wave started
        QCOMPARE(form->Engine.TimeLists[0][0]->waveNo, 2u);
        QCOMPARE(form->Engine.TimeLists[0][0]->waveTime, 300000u);
        QCOMPARE(form->Engine.TimeLists[0][1]->waveTime, 0u);
        QCOMPARE(int(form->Engine.TimeLists[0][1]->placeOverall), 0);
        // The member and the settings form are shared with the tests that follow. A wave number
        // left on Ben would shift his times there.
        ben->WaveNo.clear();
        delete vlmSettingsForm;
        vlmSettingsForm = nullptr;
    }

    // After an advance both clocks read zero and the display clock unit is
    // sent the clock afresh.
    void advanceResetsTheClocks()
    {
        s_unit_data *clock = placeUnit(6, UNIT_TYPE_CLOCK, 77);
        // Set beforehand so that the advance has something to clear. The last check shows that
        // only these four go and the unit stays in use.
        const quint32 sent = UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_AS_TRIGGER | UNIT_FLAG_END_GATE;
        clock->flags |= sent;
        ClockUnits[0] = clock;
        // A guard rather than a last statement, because a failed QCOMPARE returns from the test at
        // once and would leave the role pointing into the unit table.
        const auto restore = qScopeGuard([] { ClockUnits[0] = nullptr; });
        // The stale texts and shades differ from each other and from the reset values, so a slot
        // that was merely moved up or left alone would show.
        form->Lifecycle->RaceClockTexts = {QStringLiteral("00:04:12.3"), QStringLiteral("00:01:07.9")};
        form->Lifecycle->SetRaceClockShade(RACE_CURRENT, 40);
        form->Lifecycle->SetRaceClockShade(RACE_NEXT, 90);
        form->Engine.RaceSlots[RACE_CURRENT].state = RACE_STATE_FINISHED;
        form->AdvanceRaces();
        QCOMPARE(form->Lifecycle->RaceClockTexts[0], QStringLiteral("00:00:00.0"));
        QCOMPARE(form->Lifecycle->RaceClockTexts[1], QStringLiteral("00:00:00.0"));
        QCOMPARE(form->Lifecycle->RaceClockShades[0], 255);
        QCOMPARE(form->Lifecycle->RaceClockShades[1], 255);
        QCOMPARE(clock->flags & sent, 0u);
        QVERIFY(clock->flags & UNIT_FLAG_IN_USE);
    }

    // The advance writes the day's race number, waiting while another program
    // holds the file; a NEXT time that arrives meanwhile stays with its race.
    void advanceKeepsANextTimeThatArrivesDuringTheWrite()
    {
        TRegForm->SimultaneousRaces = true;
        s_race_data &current = form->Engine.RaceSlots[RACE_CURRENT];
        current.state = RACE_STATE_FINISHED;
        current.racing = false;
        s_race_data &next = form->Engine.RaceSlots[RACE_NEXT];
        next.racing = true;
        next.state = RACE_STATE_IN_PROGRESS;
        next.start_time = qint32(form->RaceClock()) - 30000;
        form->UpdateRaceStatus();
        form->AddManualTime("102", 20000, TRIGGER_MANUAL, 0, false);
        QCOMPARE(form->Engine.TimeLists[1].size(), 1);

        // The file has to exist before the holder can open it, and its old number 0 lets the last
        // check see that the advance's write did get through.
        WriteLastRaceId(0); // makes the day's folder and file
        clFile holder;
        QVERIFY(holder.OpenReadWrite(GetRaceInfoFileName()));
        bool delivered = false;
        // Fires while AdvanceRaces() is waiting for the file. The time for 103 goes in first and
        // only then is the file let go, so the write is surely still pending when the record
        // arrives. The lambda uses the test's locals by reference, so it must run before the test
        // returns.
        QTimer::singleShot(30, form, [&] {
            form->AddManualTime("103", 25000, TRIGGER_MANUAL, 0, false);
            delivered = true;
            holder.Close();
        });
        form->AdvanceRaces();
        QVERIFY(delivered);
        // Both NEXT times, 20000 and the late 25000, must now be in the CURRENT list. Had the list
        // been moved before the wait, the late one would be left in the emptied NEXT slot.
        QCOMPARE(form->Engine.TimeLists[0].size(), 2);
        QCOMPARE(form->Engine.TimeLists[0][1]->id, QStringLiteral("103"));
        QVERIFY(form->Engine.TimeLists[1].isEmpty());
        QCOMPARE(ReadLastRaceId(), int(TRegForm->RFIDRaceID));
        TRegForm->SimultaneousRaces = false;
    }

    void nextRaceTakesTimesWithSimultaneousRaces_data()
    {
        QTest::addColumn<bool>("simultaneous");
        QTest::newRow("simultaneous races") << true;
        QTest::newRow("one race at a time") << false;
    }
    // Only NEXT is running here. With simultaneous races it takes typed ids, timed from its own
    // start (30000), and numbers rows, keys and places on its own. With one race at a time the ids
    // are recorded in neither list.
    void nextRaceTakesTimesWithSimultaneousRaces()
    {
        QFETCH(bool, simultaneous);
        TRegForm->SimultaneousRaces = simultaneous;
        s_race_data &next = form->Engine.RaceSlots[RACE_NEXT];
        next.racing = true;
        next.state = RACE_STATE_IN_PROGRESS;
        next.start_time = qint32(form->RaceClock()) - 30000;
        form->UpdateRaceStatus();
        form->ControlBar->EditID->setText(QStringLiteral("102"));
        form->SubmitTypedID();
        form->ControlBar->EditID->setText(QStringLiteral("103"));
        form->SubmitTypedID();
        QVERIFY(form->Engine.TimeLists[0].isEmpty());
        QCOMPARE(form->Engine.TimeLists[1].size(), simultaneous ? 2 : 0);
        if (simultaneous) {
            QCOMPARE(form->Engine.TimeLists[1][1]->index, 1u);
            QCOMPARE(form->Engine.TimeLists[1][1]->row, 2u);
            QCOMPARE(form->Engine.TimeLists[1][0]->time, 30000u);
            QCOMPARE(int(form->Engine.TimeLists[1][0]->placeOverall), 1);
            QCOMPARE(form->Engine.RecordCounters[1], 2);
        }
    }

    // Grouping gives one group to each member of the store. A typed 102 adds its time to an
    // existing group, while "Dee Vale" has no number to match and adds a group at the end.
    // Deleting a record must take it out of its group as well, or the group would keep a time the
    // race no longer has.
    void memberGroups()
    {
        form->Engine.GroupMembersByGuid();
        const int members = int(form->Engine.MemberGroups.size());
        QCOMPARE(members, int(vlmMemberDataForm->MemberList.size()));
        startCurrent();
        form->ControlBar->EditID->setText(QStringLiteral("102"));
        form->SubmitTypedID();
        form->ControlBar->EditID->setText(QStringLiteral("Dee Vale"));
        form->SubmitTypedID();
        // A known member's times join the member's group; a name without a
        // number makes a group of its own.
        QCOMPARE(form->Engine.MemberGroups[1].member->membershipnumber, QStringLiteral("102"));
        QCOMPARE(form->Engine.MemberGroups[1].times.size(), 1);
        QCOMPARE(int(form->Engine.MemberGroups.size()), members + 1);
        QCOMPARE(form->Engine.MemberGroups.last().times.size(), 1);
        form->Records->DeleteTimeRecord(form->Engine.TimeLists[0][0]);
        QVERIFY(form->Engine.MemberGroups[1].times.isEmpty());
        // The race over, the name's group goes: the next race lists no row
        // for it; the members' rows stay, without times.
        form->Engine.ClearMemberGroupTimes();
        QCOMPARE(int(form->Engine.MemberGroups.size()), members);
        for (const s_member_group &g : std::as_const(form->Engine.MemberGroups))
            QVERIFY(g.times.isEmpty());
    }

    // Two members sharing a number (a centre's list can hold that): a time
    // typed with it joins the group of the member the list's lookup names,
    // the first, as it does once the groups are indexed again.
    void sharedNumberJoinsTheFirstMembersGroup()
    {
        auto twin = std::make_shared<s_member_data>();
        twin->guid = QStringLiteral("guid-102-twin");
        twin->membershipnumber = QStringLiteral("102");
        twin->athlete = QStringLiteral("Bo Twin");
        vlmMemberDataForm->AddMember(twin);
        // The store outlives the test, so the twin is taken out again even if a check fails. The
        // guard holds its own pointer to it, and the indexes are rebuilt because they were made
        // with the twin in the list.
        const auto dropTwin = qScopeGuard([twin] {
            vlmMemberDataForm->MemberList.removeOne(twin);
            vlmMemberDataForm->RebuildIndexes();
        });
        const s_member_data_ptr first = vlmMemberDataForm->FindMemberByNumber(QStringLiteral("102"));
        QVERIFY(first && first != twin);
        form->Engine.GroupMembersByGuid();
        startCurrent();
        // Looks for the record itself in the groups and returns the group's member, since both
        // members carry the number 102 and comparing numbers could not tell them apart.
        const auto groupWith = [&](const TriggerRef &record) -> s_member_data_ptr {
            for (const s_member_group &g : std::as_const(form->Engine.MemberGroups))
                if (g.times.contains(record))
                    return g.member;
            return nullptr;
        };
        form->ControlBar->EditID->setText(QStringLiteral("102"));
        form->SubmitTypedID();
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        QCOMPARE(groupWith(form->Engine.TimeLists[0][0]), first);
        // The same after the groups are indexed again (a group gone).
        form->ControlBar->EditID->setText(QStringLiteral("Dee Vale"));
        form->SubmitTypedID();
        // Deleting the only time of "Dee Vale" takes that name's group away, and this is what
        // makes the engine index the groups again.
        form->Records->DeleteTimeRecord(form->Engine.TimeLists[0].last());
        // A second later on the race clock: a time equal to one in the group
        // is not filed twice.
        startCurrent(61000);
        form->ControlBar->EditID->setText(QStringLiteral("102"));
        form->SubmitTypedID();
        QCOMPARE(form->Engine.TimeLists[0].size(), 2);
        QCOMPARE(groupWith(form->Engine.TimeLists[0].last()), first);
    }

    // A rerun drops the race's times from the member groups and the latest
    // finisher too, so the rerun's own times are kept and shown.
    void rerunDropsGroupTimesAndLatestFinisher()
    {
        form->Engine.GroupMembersByGuid();
        // Looked up afresh for each check instead of being kept, because the pointer leads into
        // the group list and a change to that list may leave it dangling.
        auto groupOf = [&](const QString &number) -> const s_member_group * {
            for (const s_member_group &g : std::as_const(form->Engine.MemberGroups))
                if (g.member && g.member->membershipnumber == number)
                    return &g;
            return nullptr;
        };
        startCurrent();
        form->ControlBar->EditID->setText(QStringLiteral("102"));
        form->SubmitTypedID();
        QCOMPARE(groupOf(QStringLiteral("102"))->times.size(), 1);
        QVERIFY(form->Engine.LatestPlacedFinisher);
        const quint32 firstTime = form->Engine.TimeLists[0][0]->time;
        DialogGateway::addAnswer(QStringLiteral("restart the current race"), QStringLiteral("Yes"));
        // Asks whether to restart the current race, so the "Yes" has to be queued before this
        // call.
        form->Lifecycle->SoftButton1Click();
        QVERIFY(form->Engine.TimeLists[0].isEmpty());
        QVERIFY(groupOf(QStringLiteral("102"))->times.isEmpty());
        QVERIFY(!form->Engine.LatestPlacedFinisher);
        // A passing of the rerun at the very same race time joins the group.
        startCurrent(firstTime);
        // The race is started firstTime ago, so this passing has the same race time as the one
        // before the rerun. If the old time had stayed in the group, the new one would be taken
        // for a duplicate and not filed.
        form->AddManualTime("102", firstTime, TRIGGER_MANUAL, 0, false);
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        QCOMPARE(groupOf(QStringLiteral("102"))->times.size(), 1);
        QCOMPARE(groupOf(QStringLiteral("102"))->times[0], form->Engine.TimeLists[0][0]);
        QCOMPARE(form->Engine.LatestPlacedFinisher, form->Engine.TimeLists[0][0]);
    }

    // Only the surname is changed, not the member's ready-made athlete text, so the new name on
    // the record has to be put together from the name parts. The surname is put back at the end
    // because the store is shared.
    void refreshTimeMembersAfterAMemberChange()
    {
        startCurrent();
        receiveTag(nullptr, "e2801161", 61000, 0);
        QCOMPARE(form->Engine.TimeLists[0][0]->athlete, QStringLiteral("Ben Rook"));
        s_member_data_ptr ben = vlmMemberDataForm->FindMemberByNumber(QStringLiteral("102"));
        const QString surname = ben->surname;
        ben->surname = QStringLiteral("Rooke");
        form->RefreshTimeMembers();
        QCOMPARE(form->Engine.TimeLists[0][0]->athlete, QStringLiteral("Ben Rooke"));
        ben->surname = surname;
    }

    // Clearing the members empties the slot's list and the id on the records, but the records
    // stay: the 60000 was really measured and only its owner is gone.
    void clearingASlotDetachesItsMembers()
    {
        startCurrent();
        form->Engine.RaceSlots[0].members[2].membershipnumber = QStringLiteral("101");
        form->ControlBar->EditID->setText(QStringLiteral("101"));
        form->SubmitTypedID();
        form->Engine.ClearRaceMembers(RACE_CURRENT);
        QVERIFY(form->Engine.RaceSlots[0].members[2].membershipnumber.isEmpty());
        QVERIFY(form->Engine.TimeLists[0][0]->id.isEmpty());
        QCOMPARE(form->Engine.TimeLists[0][0]->time, 60000u);
    }

    // ---- Unit triggers ---------------------------------------------------------

    void gateTriggers_data()
    {
        // Race times, with the race 60000 ms old. Times are rounded to 10 ms, so 62235 becomes
        // 62240. A time 140 ms from the last one, on either side, is the same passing, and one 150
        // ms later is a new one. Up to 5000 ms ahead of the race clock is taken, so 65000 counts
        // and 65010 does not.
        QTest::addColumn<QList<quint32>>("unitTimes"); // unit clock; offset 0, start at 0
        QTest::addColumn<quint8>("beams");
        QTest::addColumn<bool>("ignoreOneBeam");
        QTest::addColumn<QList<quint32>>("recorded");
        QTest::newRow("rounded to 10 ms")
            << QList<quint32>{61234, 62235} << quint8(3) << false << QList<quint32>{61230, 62240};
        QTest::newRow("140 ms apart is one")
            << QList<quint32>{61000, 61140} << quint8(3) << false << QList<quint32>{61000};
        QTest::newRow("150 ms before is one")
            << QList<quint32>{61150, 61010} << quint8(3) << false << QList<quint32>{61150};
        QTest::newRow("150 ms apart is two")
            << QList<quint32>{61000, 61150} << quint8(3) << false << QList<quint32>{61000, 61150};
        QTest::newRow("one beam ignored") << QList<quint32>{61000} << quint8(1) << true << QList<quint32>{};
        QTest::newRow("two beams taken") << QList<quint32>{61000} << quint8(2) << true << QList<quint32>{61000};
        QTest::newRow("5000 ahead taken") << QList<quint32>{65000} << quint8(2) << false << QList<quint32>{65000};
        QTest::newRow("5010 ahead dropped") << QList<quint32>{65010} << quint8(2) << false << QList<quint32>{};
        QTest::newRow("before the start dropped") << QList<quint32>{100} << quint8(2) << false << QList<quint32>{};
    }
    // Feeds the times through one gate on lane 3. ProcessUnitTrigger() has to return true even in
    // rows that expect no record: true means that the trigger was dealt with, not that a time was
    // entered.
    void gateTriggers()
    {
        QFETCH(QList<quint32>, unitTimes);
        QFETCH(quint8, beams);
        QFETCH(bool, ignoreOneBeam);
        QFETCH(QList<quint32>, recorded);
        TRegForm->RFIDLayout = 0;
        TRegForm->StartLane = 1;
        TRegForm->NumberOfLanes = 8;
        TRegForm->IgnoreOneBeam = ignoreOneBeam;
        form->ShowRaceGrid();
        s_unit_data *gate = placeUnit(0, 2, 5001);
        LaneGateUnits[3] = gate;
        startCurrent(60000);
        // Unit times on the race clock: offset = race start.
        gate->clock_offset = form->Engine.RaceSlots[0].start_time + 1000;
        // The unit's time is t - 1000 and its offset is the start plus 1000, so the sum is start +
        // t and the race time t. A wrong or missing offset would move each recorded time by at
        // least a second.
        for (quint32 t : unitTimes)
            QVERIFY(form->ProcessUnitTrigger(gate, t - 1000, 0, beams, 0));
        QCOMPARE(form->Engine.TimeLists[0].size(), recorded.size());
        for (int i = 0; i < recorded.size(); ++i) {
            QCOMPARE(form->Engine.TimeLists[0][i]->time, recorded[i]);
            QCOMPARE(form->Engine.TimeLists[0][i]->lane, 3);
            QCOMPARE(form->Engine.TimeLists[0][i]->type, quint32(TRIGGER_GATE));
        }
        if (!recorded.isEmpty()) {
            // The lane's row of the race grid holds the first time.
            RaceGridModel *grid = form->RaceGrid();
            // Each lane has a fixed row, counted from the start lane: lane 3 with start lane 1 is
            // row 2.
            const int row =
                grid->findRow(form->Engine.TimeLists[0][0].get(), RaceGridModel::ColFirstTime, RaceGridModel::ColLastTime);
            QCOMPARE(row, 2);
            QCOMPARE(grid->object(row, RaceGridModel::ColRecord)->lane, 3);
            QCOMPARE(grid->data(grid->index(row, RaceGridModel::ColRaceTime)).toString(),
                     FormatRaceTime(recorded[0], false));
        }
    }

    void splitSprintLanes_data()
    {
        // Only every other gate slot carries a lane. In normal order slots 1 and 3 give lanes 1
        // and 2, as (slot + 1) / 2, and slot 0 is ignored. Reversed, slot 0 gives lane 1 and slot
        // 1 is ignored.
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("lane"); // -1: ignored
        QTest::newRow("slot 0 ignored") << false << 0 << -1;
        QTest::newRow("slot 1 lane 1") << false << 1 << 1;
        QTest::newRow("slot 3 lane 2") << false << 3 << 2;
        QTest::newRow("reversed slot 0 lane 1") << true << 0 << 1;
        QTest::newRow("reversed slot 1 ignored") << true << 1 << -1;
    }
    // Here the return value tells the two cases apart: a gate in a slot without a lane gives false
    // and no record, unlike a repeated or early time from a valid lane, which gives true.
    void splitSprintLanes()
    {
        QFETCH(bool, reverse);
        QFETCH(int, slot);
        QFETCH(int, lane);
        TRegForm->RFIDLayout = 4;
        TRegForm->SplitStartLane = 1;
        TRegForm->SplitNumberOfLanes = 8;
        TRegForm->ReverseGateOrder = reverse;
        form->ShowRaceGrid();
        s_unit_data *gate = placeUnit(0, 2, 5001);
        LaneGateUnits[size_t(slot)] = gate;
        startCurrent(60000);
        gate->clock_offset = form->Engine.RaceSlots[0].start_time;
        QCOMPARE(form->ProcessUnitTrigger(gate, 50000, 0, 2, 0), lane >= 0);
        QCOMPARE(form->Engine.TimeLists[0].size(), lane >= 0 ? 1 : 0);
        if (lane >= 0)
            QCOMPARE(form->Engine.TimeLists[0][0]->lane, lane);
    }

    // Without a synchronised clock the unit's 50000 cannot be turned into a race time, so no
    // record is made. The trigger still counts as dealt with, and the sleep countdown is set to 5.
    void unsyncedUnitGetsNoRecord()
    {
        TRegForm->RFIDLayout = 0;
        form->ShowRaceGrid();
        s_unit_data *gate = placeUnit(0, 2, 5001);
        gate->flags &= ~(1u << 10);
        LaneGateUnits[1] = gate;
        startCurrent();
        QVERIFY(form->ProcessUnitTrigger(gate, 50000, 0, 2, 0));
        QVERIFY(form->Engine.TimeLists[0].isEmpty());
        QCOMPARE(gate->sleep_countdown, qint16(5));
    }

    // In layout 5 even a synchronised gate in a running race is turned away with false, because
    // that layout counts people and times nobody.
    void stadiumIgnoresTriggers()
    {
        TRegForm->RFIDLayout = 5;
        s_unit_data *gate = placeUnit(0, 2, 5001);
        LaneGateUnits[1] = gate;
        startCurrent();
        QVERIFY(!form->ProcessUnitTrigger(gate, 50000, 0, 2, 0));
        QVERIFY(form->Engine.TimeLists[0].isEmpty());
    }

    // Reader 1 counts in and reader 2 out, both for the section "Gate A". Ada and Ben come in,
    // Ada's second read changes nothing and the unknown tag is not counted, which gives 2. Ada
    // leaving makes it 1. No race has to be running for this.
    void stadiumCounts()
    {
        TRegForm->RFIDLayout = 5;
        TRegForm->StadiumScannerDescription1 = QStringLiteral("Gate A");
        TRegForm->StadiumScannerIO1 = true;
        TRegForm->StadiumScannerDescription2 = QStringLiteral("Gate A");
        TRegForm->StadiumScannerIO2 = false;
        form->Engine.StadiumSections = {s_stadium_section{QStringLiteral("Gate A"), {}}};
        receiveTag(nullptr, "e2801160", 1000, 0); // no sender: reader 1, in
        receiveTag(nullptr, "e2801160", 2000, 0); // in again: no change
        receiveTag(nullptr, "e2801161", 3000, 0);
        receiveTag(nullptr, "ffff", 3000, 0); // no member: not counted
        QCOMPARE(form->Engine.StadiumTotal(), 2);
        QVERIFY(form->Engine.TimeLists[0].isEmpty());
        // Any QObject will do as a reader: the engine finds the direction by matching the sender
        // with its reader list, and a null sender stands for reader 1.
        QObject reader2;
        form->Readers->LongRangeReaders[1] = {&reader2};
        receiveTag(&reader2, "e2801160", 4000, 0); // out
        QCOMPARE(form->Engine.StadiumTotal(), 1);
        // A club of members that left without coming in shows its count unsigned.
        form->Engine.StadiumClubMembers.clear();
        // Both the member list and the section are emptied, so Ada now leaves without having come
        // in. The total goes to -1, while the texts shown drop the sign.
        form->Engine.StadiumSections = {s_stadium_section{QStringLiteral("Gate A"), {}}};
        receiveTag(&reader2, "e2801160", 5000, 0);
        QCOMPARE(form->Engine.StadiumTotal(), -1);
        QCOMPARE(form->Engine.StadiumCountTexts(), QStringList({"1", "1"}));
    }

    // ---- Radio RFID units -------------------------------------------------------

    void radioRfidReads_data()
    {
        // A finish unit gives source 0 and is named by slot + 1, so index 1 is "Finish 2".
        // Checkpoint slot n gives source n + 1 and shows its name, or "CP1" and so on without one.
        // A unit in both roles counts as a checkpoint. With the race at 60000, a read at -3000 or
        // at 66000 is dropped.
        QTest::addColumn<bool>("finishSlot");
        QTest::addColumn<int>("checkpointSlot"); // -1 none
        QTest::addColumn<qint64>("raceTime");    // of the read
        QTest::addColumn<int>("source");         // -1: no record
        QTest::addColumn<QString>("sourceText");
        QTest::newRow("finish unit 2") << true << -1 << qint64(50000) << 0 << "Finish 2";
        QTest::newRow("checkpoint wins") << true << 2 << qint64(50000) << 3 << "Hill";
        QTest::newRow("unnamed checkpoint") << false << 0 << qint64(50000) << 1 << "CP1";
        QTest::newRow("unit in no slot") << false << -1 << qint64(50000) << -1 << "";
        QTest::newRow("read before the start") << true << -1 << qint64(-3000) << -1 << "";
        QTest::newRow("read far ahead") << true << -1 << qint64(66000) << -1 << "";
    }
    void radioRfidReads()
    {
        QFETCH(bool, finishSlot);
        QFETCH(int, checkpointSlot);
        QFETCH(qint64, raceTime);
        QFETCH(int, source);
        QFETCH(QString, sourceText);
        TRegForm->SetRFIDCheckpointName(2, QStringLiteral("Hill"));
        s_unit_data *unit = placeUnit(4, UNIT_TYPE_RFID, 7001);
        if (finishSlot)
            FinishRFIDUnits[1] = unit;
        if (checkpointSlot >= 0)
            CheckpointRFIDUnits[size_t(checkpointSlot)] = unit;
        startCurrent(60000);
        unit->clock_offset = 0;
        // The unit's offset is 0, so its clock equals the race clock and start + raceTime is the
        // moment of the read. For -3000 that moment lies before the start.
        const quint32 unitTime = quint32(qint64(form->Engine.RaceSlots[0].start_time) + raceTime);
        form->AddRadioRFIDRead(unit, 1, unitTime, QByteArray::fromHex("E2801160AABBCCDDEEFF0011"));
        if (source < 0) {
            QVERIFY(form->Engine.TimeLists[0].isEmpty());
            return;
        }
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        const s_RFID_trigger_data &r = *form->Engine.TimeLists[0][0];
        // The reader hands on raw bytes; the record keeps them as lower-case hex text, the form in
        // which tags are looked up and compared.
        QCOMPARE(r.rfid, QStringLiteral("e2801160aabbccddeeff0011"));
        QCOMPARE(int(r.source), source);
        QCOMPARE(r.sourceText, sourceText);
        QCOMPARE(r.time, quint32(raceTime));
        QCOMPARE(r.type, 1u);
    }

    // ---- Places ------------------------------------------------------------------

    void tiesShareAPlace()
    {
        TRegForm->RFIDLayout = 3;
        startCurrent(120000);
        for (const char *id : {"101", "102", "103"}) {
            form->ControlBar->EditID->setText(QString::fromLatin1(id));
            form->SubmitTypedID();
        }
        // All three ids were typed at the same clock time, so the times are set by hand. This goes
        // past the engine, so each member's last time and then the places have to be worked out
        // again before they are checked.
        form->Engine.TimeLists[0][0]->time = 60000;
        form->Engine.TimeLists[0][1]->time = 60000;
        form->Engine.TimeLists[0][2]->time = 61000;
        for (const TriggerRef &r : form->Engine.TimeLists[0])
            form->UpdateMemberLastTime(r);
        form->Records->RecalculateTimes();
        QCOMPARE(int(form->Engine.TimeLists[0][0]->placeOverall), 1);
        QCOMPARE(int(form->Engine.TimeLists[0][1]->placeOverall), 1);
        // Two runners share first place, so the next is third and not second, since two are ahead.
        // In her own gender Cy is still first.
        QCOMPARE(int(form->Engine.TimeLists[0][2]->placeOverall), 3);
        QCOMPARE(int(form->Engine.TimeLists[0][2]->placeGender), 1); // the only F
    }

    // "Dee Vale" is a typed name without a member, so there are no earlier results to compare with
    // and the mark stays 0. The mark depends on the place: once the status is DNF, the
    // recalculation takes both away.
    void personalBestMarks()
    {
        form->EventBoxName = QStringLiteral("300m");
        startCurrent();
        form->AddManualTime("101", 61000, TRIGGER_MANUAL, 0, false);
        form->AddManualTime("Dee Vale", 62000, TRIGGER_MANUAL, 0, false);
        QCOMPARE(form->Engine.TimeLists[0].size(), 2);
        // A known member's first result in the event is a personal best.
        QCOMPARE(form->Engine.TimeLists[0][0]->pbMark, 1);
        QCOMPARE(form->Engine.TimeLists[0][0]->event, QStringLiteral("300m"));
        QCOMPARE(form->Engine.TimeLists[0][1]->pbMark, 0);
        // A result that stops being placed is no personal best any more.
        form->Engine.TimeLists[0][0]->status = QStringLiteral("DNF");
        form->Records->RecalculateTimes();
        QCOMPARE(form->Engine.TimeLists[0][0]->pbMark, 0);
        QCOMPARE(int(form->Engine.TimeLists[0][0]->placeOverall), 0);
    }

    void recordMarks()
    {
        vlmCentreRecordsForm = new TvlmCentreRecordsForm();
        // The record for age 12, M, 300m is 70000 ms. Eve's 60000 beats it and gets mark 2, while
        // her 80000 does not.
        vlmCentreRecordsForm->SetRecordsFromWeb({"12"}, {"M"}, {"300m"}, {"70000"}, {"1:10.00"}, {"m.ss.ss"}, {""},
                                                {""});
        form->EventBoxName = QStringLiteral("300m");
        startCurrent(200000);
        form->AddManualTime("105", 60000, TRIGGER_MANUAL, 0, false);
        form->AddManualTime("105", 80000, TRIGGER_MANUAL, 0, false);
        QCOMPARE(form->Engine.TimeLists[0][0]->recordMark, 2u); // found, not yet confirmed
        QCOMPARE(form->Engine.TimeLists[0][1]->recordMark, 0u);
        // A record the operator confirmed keeps its mark.
        form->Engine.TimeLists[0][0]->recordMark = 1;
        form->Records->RecalculateTimes();
        QCOMPARE(form->Engine.TimeLists[0][0]->recordMark, 1u);
        // Unplaced: a found record goes, a confirmed one stays.
        form->AddManualTime("105", 65000, TRIGGER_MANUAL, 0, false);
        const TriggerRef found = form->Engine.TimeLists[0][2];
        // Marked as well although her 60000 is already in the list: 65000 is still under the
        // stored 70000.
        QCOMPARE(found->recordMark, 2u);
        for (const TriggerRef &r : {form->Engine.TimeLists[0][0], found})
            r->status = QStringLiteral("DNF");
        form->Records->RecalculateTimes();
        QCOMPARE(found->recordMark, 0u);
        QCOMPARE(form->Engine.TimeLists[0][0]->recordMark, 1u);
        delete vlmCentreRecordsForm;
        vlmCentreRecordsForm = nullptr;
    }

    // ---- Editing -----------------------------------------------------------------

    void deleteRenumbersRows()
    {
        startCurrent();
        for (const char *id : {"101", "102", "103"}) {
            form->ControlBar->EditID->setText(QString::fromLatin1(id));
            form->SubmitTypedID();
        }
        // These references keep the records alive after they leave the list, so a second delete
        // can be tried and the row number read.
        const TriggerRef middle = form->Engine.TimeLists[0][1];
        const TriggerRef last = form->Engine.TimeLists[0][2];
        QCOMPARE(form->RaceGrid()->rowCount(), 3);
        QVERIFY(form->Records->DeleteTimeRecord(middle));
        QVERIFY(!form->Records->DeleteTimeRecord(middle));
        QCOMPARE(last->row, 2u);
        QCOMPARE(form->RaceGrid()->rowCount(), 2);
        QCOMPARE(form->RaceGrid()->findRow(middle.get()), -1);
        form->Records->DeleteTimeRecord(form->Engine.TimeLists[0][0]);
        form->Records->DeleteTimeRecord(last);
        QVERIFY(form->Engine.TimeLists[0].isEmpty());
        // One empty data row remains.
        QCOMPARE(form->RaceGrid()->rowCount(), 1);
        QVERIFY(form->RaceGrid()->isRowEmpty(0));
    }

    // A lane's row shows its times side by side. With four passings the last of these cells holds
    // the third, 42000, and 43000 is only in the list. Deleting 40000 moves 41000 into the first
    // cell and leaves the last one empty.
    void gatedDeleteShiftsTheLaneTimes()
    {
        TRegForm->RFIDLayout = 0;
        TRegForm->StartLane = 1;
        TRegForm->NumberOfLanes = 4;
        form->ShowRaceGrid();
        s_unit_data *gate = placeUnit(0, 2, 5001);
        LaneGateUnits[2] = gate;
        startCurrent(60000);
        gate->clock_offset = form->Engine.RaceSlots[0].start_time;
        for (quint32 t : {40000u, 41000u, 42000u, 43000u})
            form->ProcessUnitTrigger(gate, t, 0, 3, 0);
        RaceGridModel *grid = form->RaceGrid();
        // Still four rows, one for each lane: further times of a lane go into its own row and add
        // none.
        QCOMPARE(grid->rowCount(), 4);
        const int row = 1; // lane 2
        QCOMPARE(grid->object(row, RaceGridModel::ColLastTime), form->Engine.TimeLists[0][2]);
        // Only the lane's first time is placed.
        QCOMPARE(int(form->Engine.TimeLists[0][0]->placeOverall), 1);
        QCOMPARE(int(form->Engine.TimeLists[0][1]->placeOverall), 0);
        const TriggerRef second = form->Engine.TimeLists[0][1];
        QVERIFY(form->Records->DeleteTimeRecord(form->Engine.TimeLists[0][0]));
        QCOMPARE(grid->object(row, RaceGridModel::ColFirstTime), second);
        QCOMPARE(grid->object(row, RaceGridModel::ColLastTime), TriggerRef());
        QCOMPARE(second->row, 1u);
    }

    // There is no record to change yet, so SetTimeStatus() makes one with time 0 and takes the
    // name from the store by the number alone. Because it is not OK it has no place.
    void statusForMemberWithoutTime()
    {
        startCurrent();
        s_member_data member;
        member.membershipnumber = QStringLiteral("102");
        const TriggerRef r = form->Records->SetTimeStatus(TriggerRef(), member, 0, 1, QStringLiteral("DNF"));
        QVERIFY(r);
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        QCOMPARE(r->time, 0u);
        QCOMPARE(r->status, QStringLiteral("DNF"));
        QCOMPARE(r->athlete, QStringLiteral("Ben Rook"));
        QCOMPARE(int(r->placeOverall), 0);

        // Editing its time makes it a manual finish record, listed once.
        QVERIFY(form->Records->EditTime(r, 754560));
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        QCOMPARE(r->type, quint32(TRIGGER_MANUAL));
        QCOMPARE(r->source, 0u);
        QCOMPARE(r->status, QStringLiteral("OK"));
        QCOMPARE(r->waveTime, 754560u);
        QCOMPARE(r->lapTime, 754560);
    }

    // A finished race still takes times the operator adds, until the races are advanced; it only
    // has to be in the CURRENT slot. addTimeWithoutCurrentRace() is the other case, where no race
    // was started and a message is shown.
    void addTimeAfterStop()
    {
        startCurrent();
        form->Engine.RaceSlots[0].racing = false;
        form->Engine.RaceSlots[0].state = RACE_STATE_FINISHED;
        form->UpdateRaceStatus();
        s_member_data member;
        member.membershipnumber = QStringLiteral("101");
        const TriggerRef r = form->Records->AddTimeForMember(TriggerRef(), member, 0, 1, 83000);
        QVERIFY(r);
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        QCOMPARE(r->time, 83000u);
        QCOMPARE(r->latestTime, 83000u);
    }

    void addTimeWithoutCurrentRace()
    {
        s_member_data member;
        member.membershipnumber = QStringLiteral("101");
        DialogGateway::addAnswer(QStringLiteral("There is no current race"), QStringLiteral("OK"), 1);
        QVERIFY(!form->Records->AddTimeForMember(TriggerRef(), member, 0, 1, 83000));
        QVERIFY(form->Engine.TimeLists[0].isEmpty());
    }

    // False subtracts and true adds. Taking 90000 from 60000 would go below zero, so the time
    // stops at 1000; adding 5000 then gives 6000.
    void blanketTime()
    {
        startCurrent();
        form->AddManualTime(QByteArray(), 60000, TRIGGER_MANUAL, 0, true);
        form->ApplyBlanketTime(90000, false);
        QCOMPARE(form->Engine.TimeLists[0][0]->time, 1000u);
        form->ApplyBlanketTime(5000, true);
        QCOMPARE(form->Engine.TimeLists[0][0]->time, 6000u);
    }

    // The in-count is kept as records arrive and can also be counted from the list. Both ways must
    // give 2, or a recount after an edit would make the number on the screen jump.
    void summariesAndInOut()
    {
        startCurrent();
        for (const char *id : {"101", "103"}) {
            form->ControlBar->EditID->setText(QString::fromLatin1(id));
            form->SubmitTypedID();
        }
        QCOMPARE(form->Engine.RaceSlots[0].gender_summary, QStringLiteral("Mixed"));
        QCOMPARE(form->Engine.InOut.in[0], 2);
        form->Engine.RecountInOut();
        QCOMPARE(form->Engine.InOut.in[0], 2);
        QCOMPARE(form->Engine.InOut.out[0], 0);
    }

    // The age range and gender summary are kept as records arrive; after
    // each way a listed record's age or gender changes, or the list itself
    // changes under them, the next record shows the same texts as a count of
    // the whole list, and the change itself shows.
    void summariesFollowEditedRecords_data()
    {
        // Expected after Ben (U12, M) arrives, who adds no number to the age range. Eve refreshed
        // to 15 gives "15"; a lane record of 16 beside her listed 12 gives "12-16"; without Di
        // only males are left; two copies at 13 and F plus Ben give "13" and "Mixed"; a cleared
        // list leaves Ben alone, so no range and "Male".
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("ageRange");
        QTest::addColumn<QString>("genderSummary");
        QTest::newRow("member store refresh") << "member" << "15" << "Mixed";
        QTest::newRow("start-line app names a lane") << "startline" << "12-16" << "Mixed";
        QTest::newRow("record deleted") << "delete" << "12" << "Male";
        QTest::newRow("list replaced") << "replace" << "13" << "Mixed";
        QTest::newRow("list cleared") << "clear" << "" << "Male";
    }

    void summariesFollowEditedRecords()
    {
        QFETCH(QString, edit);
        QFETCH(QString, ageRange);
        QFETCH(QString, genderSummary);
        s_member_data_ptr eve = vlmMemberDataForm->FindMemberByNumber(QStringLiteral("105"));
        // Copied by value and written back by the guard, since two of the edits change Eve's age
        // group in the shared store.
        const s_member_data kept = *eve;
        const auto restore = qScopeGuard([&] { *eve = kept; });
        startCurrent();
        // Eve (12, M), then Di (U16, F): "12" and "Mixed".
        for (const char *id : {"105", "104"}) {
            form->ControlBar->EditID->setText(QString::fromLatin1(id));
            form->SubmitTypedID();
        }
        QCOMPARE(form->Engine.RaceSlots[0].age_range, QStringLiteral("12"));
        QCOMPARE(form->Engine.RaceSlots[0].gender_summary, QStringLiteral("Mixed"));

        if (edit == QLatin1String("member")) {
            eve->agegroup = QStringLiteral("15");
            form->RefreshTimeMembers();
        } else if (edit == QLatin1String("startline")) {
            // A lane without a time yet takes the app's member for it.
            TriggerRef lane = NewTimeRecord();
            lane->lane = 4;
            lane->status = QStringLiteral("DNF");
            form->InsertTimeRecord(lane, true, true);
            eve->agegroup = QStringLiteral("16");
            // The app names the member by guid for lane 4, and the lane's record takes over the
            // age the store holds now, 16. Eve's own earlier record is not refreshed and keeps its
            // 12.
            form->StartLines->ApplyStartLineAppList(1, {s_startline_data{4, eve->guid, QString()}});
            QCOMPARE(lane->age, QStringLiteral("16"));
        } else if (edit == QLatin1String("delete")) {
            QVERIFY(form->Records->DeleteTimeRecord(form->Engine.TimeLists[0].last()));
        } else if (edit == QLatin1String("replace")) {
            // A reloaded list of as many records, none of them counted yet.
            TriggerList reloaded;
            for (int i = 0; i < form->Engine.TimeLists[0].size(); ++i) {
                // Copies, not the same pointers, so none of the new records is one that was
                // counted before.
                TriggerRef r = std::make_shared<s_RFID_trigger_data>(*form->Engine.TimeLists[0][i]);
                r->age = QStringLiteral("13");
                r->gender = QStringLiteral("F");
                reloaded << r;
            }
            // The new list has the same length as the old one, so a check on the number of records
            // alone would not notice the change and would keep the old totals.
            form->Engine.TimeLists[0] = reloaded;
        } else {
            form->Engine.TimeLists[0].clear();
        }

        // Ben (U12, M) arrives; on his own he changes neither text here.
        form->ControlBar->EditID->setText(QStringLiteral("102"));
        form->SubmitTypedID();
        // The kept texts are first compared with a count of the whole list, which finds totals
        // that have drifted, and then with fixed values, which finds an error both ways of
        // counting might share.
        QCOMPARE(form->Engine.RaceSlots[0].age_range, form->Engine.GetRaceAgeRange());
        QCOMPARE(form->Engine.RaceSlots[0].gender_summary, form->Engine.GetRaceGenderSummary());
        QCOMPARE(form->Engine.RaceSlots[0].age_range, ageRange);
        QCOMPARE(form->Engine.RaceSlots[0].gender_summary, genderSummary);
    }
};

// The moc file has to be included after the class because the class and its Q_OBJECT macro are in
// this .cpp and not in a header; without it the test slots could not be found or linked.
VELMORA_TEST_MAIN(TestRaceEngine)
#include "tst_raceengine.moc"
