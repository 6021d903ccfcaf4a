/*
 * Checks the consolidated grid from the race data to the cells on screen. Most tests put members
 * and their passings into Engine.MemberGroups and let BuildConsolidatedGrid() turn them into rows,
 * where each pass at a checkpoint or the finish has its own column and the time between two
 * neighbours stands in a split column. Building also works out the places and writes a race status
 * back to each member. The later tests go the other way: dialogs and menu actions change records
 * through the race engine, and the cells, lists and groups are read afterwards. Rows move when
 * sorted, so they are looked up by membership number.
 */
#include "TestSupport.h"
#include "WhenShown.h"

#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/vlmLogging.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/ConsolidatedGridModel.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/vlmAddTime.h"
#include "racescreen/vlmDrovoraConsolidatedGrid.h"
#include "racescreen/vlmMoveTime.h"
#include "racescreen/vlmSelectColumns.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <functional>

// The consolidated lap grid of the race screen, offscreen: lap and split
// columns with their captions, collapsing, final places, the race status
// words, and the time menu's actions through the race engine.
class TestConsolidatedGrid : public QObject
{
    Q_OBJECT

    TvlmDrovoraForm *form = nullptr;

    // The GUID is made from the number, so members with different numbers fall into different
    // groups. The athlete text, such as "Ann Test", comes back in menu and dialog titles.
    static s_member_data_ptr member(const QString &number, const QString &first, const QString &gender = "F",
                                    const QString &category = "Open")
    {
        auto m = std::make_shared<s_member_data>();
        m->guid = QStringLiteral("guid-") + number;
        m->membershipnumber = number;
        m->firstname = first;
        m->surname = QStringLiteral("Test");
        m->athlete = first + QStringLiteral(" Test");
        m->gender = gender;
        m->Category = category;
        m->Course = QStringLiteral("5K");
        return m;
    }

    // Source 0 is the finish, 1 and up are the checkpoints, and laps count from 1. Places are
    // ranked by lapTime, not by time, so it matters only to tests that check places.
    static TriggerRef passing(const s_member_data &m, quint32 source, quint32 lap, quint32 time, qint32 lapTime = 0,
                              const QString &status = QStringLiteral("OK"))
    {
        TriggerRef r = NewTimeRecord();
        MemberDataToTrigger(m, *r);
        // Set after the member's data is copied in, so the values asked for by the caller are the
        // ones that stay.
        r->source = source;
        r->lap = lap;
        r->time = time;
        r->lapTime = lapTime;
        r->status = status;
        r->event = QStringLiteral("5K Run");
        return r;
    }

    ConsolidatedGridModel *rows() const { return form->Consolidated->GetConsolidatedGrid()->Rows(); }

    // Column 3 holds the membership number. Ask again after each build or sort, since the row may
    // have moved; -1 means the member has no row.
    int rowOf(const QString &id) const
    {
        for (int row = 0; row < rows()->rowCount(); ++row)
            if (rows()->DisplayText(3, row) == id)
                return row;
        return -1;
    }

    // Reads the menu that is open, so a click on a cell has to come first. The menu's own heading
    // counts as an item and is the first entry in the result.
    QStringList visibleMenuItems() const
    {
        QStringList items;
        for (QAction *a : form->TimeMenu->PopupMenu->actions())
            if (a->isVisible() && !a->isSeparator())
                items << a->text();
        // Closed only after reading. An open popup would stay in the way of the dialogs the tests
        // open next.
        form->TimeMenu->PopupMenu->hide();
        return items;
    }

  private slots:
    void initTestCase()
    {
        PlatformClock::setNow(QDateTime(QDate(2026, 5, 9), QTime(10, 0)));
        TRegForm = new TTRegForm();
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmPersonalBestForm = new TvlmPersonalBestForm();
        vlmCentreRecordsForm = new TvlmCentreRecordsForm();
        vlmSelectColumnsForm = new TvlmSelectColumnsForm();
        vlmAddTimeForm = new TvlmAddTimeForm();
        vlmMoveTimeForm = new TvlmMoveTimeForm();
    }

    void init()
    {
        DialogGateway::clearAnswers();
        // The question whether to set a time gets its answer here, so no test waits for a user.
        DialogGateway::addAnswer(QStringLiteral("Set time to"), QStringLiteral("Yes"));
        TRegForm->RFIDLayout = 3;
        // Put back to none before each test, because one test sets two checkpoints.
        TRegForm->RFIDCheckpoints = 0;
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
        form->InitRaces();
        form->resize(1400, 800);
    }

    // The member list is global and outlives the form. It is emptied here, and its indexes are
    // rebuilt afterwards so that they match the empty list.
    void cleanup()
    {
        delete form;
        form = nullptr;
        vlmMemberDataForm->MemberList.clear();
        vlmMemberDataForm->RebuildIndexes();
    }

    // Lap columns start at 12 and take every second column. Within a lap the checkpoints come
    // first and the finish last, so the column is 12 + 2 * ((lap - 1) * sources + position). With
    // two checkpoints there are three sources, and the finish of lap 3 is 12 + 2 * (2 * 3 + 2) =
    // 28.
    void lapColumns_data()
    {
        QTest::addColumn<int>("checkpoints");
        QTest::addColumn<quint32>("source");
        QTest::addColumn<quint32>("lap");
        QTest::addColumn<int>("column");
        QTest::newRow("no checkpoints, lap 1") << 0 << 0u << 1u << 12;
        QTest::newRow("no checkpoints, lap 2") << 0 << 0u << 2u << 14;
        QTest::newRow("two checkpoints, CP1 lap 1") << 2 << 1u << 1u << 12;
        QTest::newRow("two checkpoints, CP2 lap 1") << 2 << 2u << 1u << 14;
        QTest::newRow("two checkpoints, finish lap 1") << 2 << 0u << 1u << 16;
        QTest::newRow("two checkpoints, CP1 lap 2") << 2 << 1u << 2u << 18;
        QTest::newRow("two checkpoints, finish lap 3") << 2 << 0u << 3u << 28;
    }

    void lapColumns()
    {
        QFETCH(int, checkpoints);
        QFETCH(quint32, source);
        QFETCH(quint32, lap);
        QFETCH(int, column);
        // The finish counts as a source too. It is set by hand because this test never builds the
        // grid.
        form->Consolidated->SourceCount = checkpoints + 1;
        QCOMPARE(form->Consolidated->GetLapColumn(source, lap), column);
        // Neither value is expected in any row, so the call must write both. Starting from 0 would
        // hide a missing write for the finish, whose source is 0.
        quint32 s = 99, l = 99;
        form->Consolidated->GetLapColumnSource(column, s, l);
        QCOMPARE(s, source);
        QCOMPARE(l, lap);
        QVERIFY(!RaceConsolidatedView::IsSplitColumn(column));
        // The column after a passing belongs to the split that leads to the next passing.
        QVERIFY(RaceConsolidatedView::IsSplitColumn(column + 1));
        // A checkpoint beyond those in use, or lap 0, has no column.
        QCOMPARE(form->Consolidated->GetLapColumn(quint32(checkpoints + 1), 1), -1);
        QCOMPARE(form->Consolidated->GetLapColumn(0, 0), -1);
    }

    // Checkpoints 0 and 2 in use ("RFID Checkpoints" 2), three laps.
    void capturesSplitsAndCollapse()
    {
        TRegForm->RFIDCheckpoints = 2;
        const s_member_data_ptr ann = member("7", "Ann");
        const s_member_data_ptr bob = member("8", "Bob");
        const quint32 t[9] = {100000, 220000, 300000, 410000, 530000, 600000, 700000, 820000, 905000};
        TriggerList annTimes;
        // Ann passes checkpoint 1, checkpoint 2 and the finish three times over. For i = 5 the
        // remainder is 2, so the source is 0, and the lap is 5 / 3 + 1 = 2: the 600000 belongs in
        // column 22.
        for (int i = 0; i < 9; ++i)
            annTimes << passing(*ann, quint32(i % 3 == 2 ? 0 : i % 3 + 1), quint32(i / 3 + 1), t[i]);
        // Set directly, without grouping by the engine. The last group has neither member nor
        // times.
        form->Engine.MemberGroups = {{ann, annTimes}, {bob, {passing(*bob, 1, 1, 150000)}}, {nullptr, {}}};
        form->Consolidated->BuildConsolidatedGrid();

        QCOMPARE(rows()->rowCount(), 2); // the group without a member gets no row
        // Twelve columns before the laps, nine passings and eight splits between them make 29. The
        // last passing has no split after it.
        QCOMPARE(rows()->columnCount(), 29);
        const QMap<int, QString> captions{{12, "CP 1 Lap 1"},  {13, "Split"},  {14, "CP 2 Lap 1"},
                                          {16, "Local Lap 1"}, {17, "Split"},  {18, "CP 1 Lap 2"},
                                          {28, "Local Lap 3"}, {0, "Overall"}, {4, "Athlete/Team"}};
        for (auto it = captions.cbegin(); it != captions.cend(); ++it)
            QCOMPARE(rows()->Caption(it.key()), it.value());

        // Collects a row from the first lap column to the last, so passings and splits are
        // compared together and in order.
        auto texts = [&](int row) {
            QStringList cells;
            for (int c = 12; c < rows()->columnCount(); ++c)
                cells << rows()->DisplayText(c, row);
            return cells;
        };
        const int a = rowOf("7");
        const int b = rowOf("8");
        // Splits: the later passing less the earlier one, never in a passing column.
        QStringList expected;
        // Column 12 shows 100000, column 13 the split 220000 - 100000 = 120000, column 14 shows
        // 220000, and so on. The test on i leaves out a split after the ninth passing.
        for (int i = 0; i < 9; ++i) {
            expected << FormatRaceTime(t[i], false);
            if (i < 8)
                expected << FormatRaceTime(t[i + 1] - t[i], false);
        }
        QCOMPARE(texts(a), expected);
        QCOMPARE(rows()->DisplayText(17, a), FormatRaceTime(110000, false)); // finish lap 1 to CP1 lap 2
        QCOMPARE(rows()->DisplayText(13, b), QString());                     // one neighbour only
        QCOMPARE(rows()->DisplayText(12, b), FormatRaceTime(150000, false));

        // Building again shows the same values.
        form->Consolidated->BuildConsolidatedGrid();
        QCOMPARE(texts(rowOf("7")), expected);

        // Collapse and expand a lap column; a typed caption stays.
        TvlmConsolidatedGrid *grid = form->Consolidated->GetConsolidatedGrid();
        QCOMPARE(grid->columnWidth(16), TvlmConsolidatedGrid::OpenWidth);
        // The same call closes an open column and opens a closed one.
        grid->RaceGridConsolidatedButtonClick(16);
        QCOMPARE(grid->columnWidth(16), TvlmConsolidatedGrid::CollapsedWidth);
        // A collapsed column shows no times. Its caption stays readable as a tool tip, and it
        // cannot be sorted by.
        QCOMPARE(rows()->DisplayText(16, rowOf("7")), QString());
        QCOMPARE(rows()->headerData(16, Qt::Horizontal, Qt::ToolTipRole).toString(), QStringLiteral("Local Lap 1"));
        QVERIFY(!grid->RaceGridConsolidatedCanSort(16));
        grid->EditCaption(12);
        grid->CaptionEditor()->setText(QStringLiteral("Bridge"));
        // Return takes over the typed caption.
        QTest::keyClick(grid->CaptionEditor(), Qt::Key_Return);
        // The build makes the columns anew, so the collapsed state and the typed caption have to
        // survive it.
        form->Consolidated->BuildConsolidatedGrid();
        QCOMPARE(grid->columnWidth(16), TvlmConsolidatedGrid::CollapsedWidth);
        QCOMPARE(rows()->Caption(12), QStringLiteral("Bridge"));
        grid->RaceGridConsolidatedButtonClick(16);
        QCOMPARE(grid->columnWidth(16), TvlmConsolidatedGrid::OpenWidth);
        // Opening the column brings the time back: collapsing hid it and did not remove it.
        QCOMPARE(rows()->DisplayText(16, rowOf("7")), FormatRaceTime(300000, false));
    }

    // No checkpoints; the last column is the finish of lap 2.
    void finalPlacesAndStatusWords()
    {
        const s_member_data_ptr a = member("1", "Amy", "F");
        const s_member_data_ptr b = member("2", "Bea", "M");
        const s_member_data_ptr c = member("3", "Cat", "f");
        const s_member_data_ptr d = member("4", "Dot", "F");
        const s_member_data_ptr e = member("5", "Eve", "F");
        const s_member_data_ptr f = member("6", "Fay", "F");
        // Each runner stands for one case. Amy and Bea tie on the last lap, Cat is slower, Dot has
        // the shortest last lap but is disqualified, Eve has no time at all, and Fay has only lap
        // 1 so far. The highest lap present, 2, makes column 14 the one that decides.
        form->Engine.MemberGroups = {
            {a, {passing(*a, 0, 1, 40000, 40000), passing(*a, 0, 2, 90000, 50000)}},
            {b, {passing(*b, 0, 1, 41000, 41000), passing(*b, 0, 2, 91000, 50000)}},
            {c, {passing(*c, 0, 1, 42000, 42000), passing(*c, 0, 2, 102000, 60000)}},
            {d, {passing(*d, 0, 1, 43000, 43000), passing(*d, 0, 2, 80000, 37000, QStringLiteral("DSQ"))}},
            {e, {}},
            {f, {passing(*f, 0, 1, 45000, 45000)}},
        };
        form->Consolidated->BuildConsolidatedGrid();
        // What one runner should get: the number to find the row by, the texts of columns 0 and 1,
        // and the status written to the member.
        struct Expect
        {
            const char *id;
            const char *overall;
            const char *category;
            qint32 status;
        };
        // A tie on lap time gives equal places; category places compare gender
        // in upper case.
        const QList<Expect> expected{{"1", "1", "1", 1},     {"2", "1", "1", 1},     {"3", "3", "2", 1},
                                     {"4", "DNF", "DNF", 3}, {"5", "DNS", "DNS", 2}, {"6", "Racing", "Racing", 0}};
        // In the same order as `expected`, so one index serves both lists.
        const QList<s_member_data_ptr> members{a, b, c, d, e, f};
        for (int i = 0; i < expected.size(); ++i) {
            const int row = rowOf(QString::fromLatin1(expected[i].id));
            QVERIFY(row >= 0);
            // Amy and Bea both take 1 with 50000, so Cat is 3 and not 2 overall. Bea is "M", which
            // leaves only Amy ahead of Cat among the women: 2 in the category.
            QCOMPARE(rows()->DisplayText(0, row), QString::fromLatin1(expected[i].overall));
            QCOMPARE(rows()->DisplayText(1, row), QString::fromLatin1(expected[i].category));
            // The build stores the outcome in the member as well: 0 racing, 1 finished, 2 did not
            // start, 3 did not finish.
            QCOMPARE(members[i]->racestatus, expected[i].status);
        }
        // The time cell keeps the record's own word, while the place columns call the same runner
        // DNF.
        QCOMPARE(rows()->DisplayText(14, rowOf("4")), QStringLiteral("DSQ"));
        // Sorted by the category place column first: places, then the words.
        QCOMPARE(rows()->SortColumn(), 1);
        QStringList order;
        for (int row = 0; row < rows()->rowCount(); ++row)
            order << rows()->DisplayText(1, row);
        QCOMPARE(order, (QStringList{"1", "1", "2", "DNF", "DNS", "Racing"}));
        // A header click sorts, a second turns it, a third undoes it.
        TvlmConsolidatedGrid *grid = form->Consolidated->GetConsolidatedGrid();
        // The three clicks give ascending, descending and then no sort column, which brings back
        // the order of the groups.
        grid->RaceGridConsolidatedClickSort(3);
        QCOMPARE(rows()->DisplayText(3, 0), QStringLiteral("1"));
        grid->RaceGridConsolidatedClickSort(3);
        QCOMPARE(rows()->DisplayText(3, 0), QStringLiteral("6"));
        grid->RaceGridConsolidatedClickSort(3);
        QCOMPARE(rows()->SortColumn(), -1);
        QCOMPARE(rows()->DisplayText(3, 0), QStringLiteral("1"));

        // A member who did not finish stays so while a time arrives.
        form->Engine.MemberGroups[5].times << passing(*f, 0, 2, 95000, 50000);
        d->racestatus = 3;
        form->Consolidated->BuildConsolidatedGrid();
        QCOMPARE(rows()->DisplayText(0, rowOf("6")), QStringLiteral("1"));
        QCOMPARE(f->racestatus, 1);
        QCOMPARE(d->racestatus, 3);
    }

    // After "Move Time" the record the time left holds no time: the runner who
    // holds the time now is placed, the emptied record takes no place.
    void recordWithoutATimeTakesNoPlace()
    {
        const s_member_data_ptr a = member("1", "Amy", "F");
        const s_member_data_ptr b = member("2", "Bea", "F");
        // Amy's lap time of 0 is the smallest number here. Ranked like a real time it would put
        // her ahead of Bea.
        form->Engine.MemberGroups = {
            {a, {passing(*a, 0, 1, 0, 0)}},
            {b, {passing(*b, 0, 1, 41000, 41000)}},
        };
        form->Consolidated->BuildConsolidatedGrid();
        QCOMPARE(rows()->DisplayText(0, rowOf("2")), QStringLiteral("1"));
        QCOMPARE(rows()->DisplayText(1, rowOf("2")), QStringLiteral("1"));
        // toInt() gives 0 for a word and for an empty text alike, so only a real place number
        // fails here.
        QVERIFY2(rows()->DisplayText(0, rowOf("1")).toInt() == 0, qPrintable(rows()->DisplayText(0, rowOf("1"))));
    }

    // The race screen's other ways into the time dialog: soft button 2 once
    // the race is over, the blanket time panel and the race clock.
    void timeDialogFromTheRaceScreen()
    {
        s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
        // Soft button 2 opens the dialog for a new time only once the race is over.
        race.state = RACE_STATE_FINISHED;
        TriggerRef first = passing(*member("7", "Ann"), 0, 1, 60000);
        form->InsertTimeRecord(first, true, true);

        // The entry must be arranged before the click, because the click does not return until the
        // dialog is closed. `seconds` is captured by value since the inner function runs after
        // this one has returned.
        auto enter = [](const char *seconds) {
            TestSupport::whenShown(vlmAddTimeForm, [seconds] {
                vlmAddTimeForm->EditSeconds->setText(QString::fromLatin1(seconds));
                vlmAddTimeForm->ButtonSaveClick();
            });
        };
        QString title;
        TestSupport::whenShown(vlmAddTimeForm, [&] {
            title = vlmAddTimeForm->LabelTitle->text();
            vlmAddTimeForm->EditMinutes->setText(QStringLiteral("2"));
            vlmAddTimeForm->ButtonSaveClick();
        });
        form->Lifecycle->SoftButton2Click();
        QCOMPARE(title, QStringLiteral("Add trigger time"));
        QCOMPARE(form->Engine.TimeLists[0].size(), 2);
        // Two minutes entered and the other fields left as they were: 120000 ms.
        QCOMPARE(form->Engine.TimeLists[0].last()->time, 120000u);
        QCOMPARE(form->Engine.TimeLists[0].last()->type, quint32(TRIGGER_MANUAL));

        form->UpdateRaceButtons();
        // isHidden() asks about the panel itself. isVisible() would be false as well while the
        // race screen around it is not shown.
        QVERIFY(!form->ControlBar->PanelBlanketTime->isHidden());
        enter("5");
        form->Dialogs->BlanketTimeClick();
        // The blanket time is added to every record in the list: 60000 and 120000 each grow by the
        // 5000 entered.
        QCOMPARE(first->time, 65000u);
        QCOMPARE(form->Engine.TimeLists[0].last()->time, 125000u);

        // Not racing: the clock's start time takes the entered value.
        TestSupport::whenShown(vlmAddTimeForm, [&] {
            title = vlmAddTimeForm->LabelTitle->text();
            // A start time is entered without milliseconds, so that field is out of sight here.
            QVERIFY(!vlmAddTimeForm->EditMilliseconds->isVisible());
            vlmAddTimeForm->EditSeconds->setText(QStringLiteral("30"));
            vlmAddTimeForm->ButtonSaveClick();
        });
        form->Dialogs->LabelRace1TimerClick();
        QCOMPARE(title, QStringLiteral("Select new race time"));
        // The 30 seconds are stored as 30000, as entered and not added to anything.
        QCOMPARE(race.start_time, 30000);
    }

    // The time menu on the shown consolidated view, through the race engine.
    // A runner named in the grid after the time arrived moves into the
    // member's row: the row no longer says DNS and no anonymous row keeps the
    // time. Unnamed times and members without a GUID never share a row.
    void namingATimeMovesItToTheMembersRow()
    {
        vlmMemberDataForm->AddMember(member(QStringLiteral("7"), QStringLiteral("Ann")));
        for (const char *first : {"Nog", "Nul"}) {
            s_member_data_ptr m = member(QString::fromLatin1(first), QString::fromLatin1(first));
            // Two members now share an empty GUID. Grouped by that value alone they would end up
            // in one row.
            m->guid.clear();
            m->membershipnumber = first == QByteArray("Nog") ? QStringLiteral("41") : QStringLiteral("42");
            vlmMemberDataForm->AddMember(m);
        }
        form->Engine.GroupMembersByGuid();
        // One group for Ann and one each for the two without a GUID.
        QCOMPARE(form->Engine.MemberGroups.size(), 3);

        auto unnamed = [](quint32 time) {
            TriggerRef r = NewTimeRecord();
            r->source = 0;
            r->lap = 1;
            r->time = time;
            return r;
        };
        TriggerRef first = unnamed(60000), second = unnamed(61000);
        form->Engine.AddToMemberGroup(first);
        form->Engine.AddToMemberGroup(second);
        QCOMPARE(form->Engine.MemberGroups.size(), 5); // each unnamed time alone

        // The name is written into the record first, while the record still stands in its
        // anonymous group. Removing it must therefore look for the record itself and not go by the
        // name it now has.
        MemberDataToTrigger(*vlmMemberDataForm->FindMemberByNumber("7"), *first);
        form->Engine.RemoveFromMemberGroup(first);
        form->Engine.AddToMemberGroup(first);
        // Five groups less the one emptied; the other unnamed time keeps its own.
        QCOMPARE(form->Engine.MemberGroups.size(), 4); // the emptied anonymous row is gone
        int annGroups = 0;
        for (const s_member_group &g : form->Engine.MemberGroups) {
            if (g.member && g.member->membershipnumber == QStringLiteral("7")) {
                ++annGroups;
                QCOMPARE(g.times, TriggerList{first});
            } else {
                QVERIFY(!g.times.contains(first));
            }
        }
        // Without this count the loop would also pass if Ann had no group at all.
        QCOMPARE(annGroups, 1);
        // Named again, to another member: the time follows.
        MemberDataToTrigger(*vlmMemberDataForm->FindMemberByNumber("41"), *first);
        // The same pair of calls moves a record between two named members. Nog has no GUID, so the
        // right row must be found without one.
        form->Engine.RemoveFromMemberGroup(first);
        form->Engine.AddToMemberGroup(first);
        // Compares both ways: Nog's group must contain the time and no other group may.
        for (const s_member_group &g : form->Engine.MemberGroups)
            QCOMPARE(g.times.contains(first), g.member && g.member->membershipnumber == QStringLiteral("41"));
    }

    void menuActionsChangeTheRace()
    {
        for (const auto &[number, first] : {std::pair{"7", "Ann"}, {"8", "Bob"}, {"9", "Cal"}})
            vlmMemberDataForm->AddMember(member(number, first));
        // Must follow the adding of members. It gives a row to members without a time too, which
        // is why Bob can be clicked below.
        form->Engine.GroupMembersByGuid();
        form->LayoutTabsClick(1);
        // With the view shown, a change through the engine reaches the grid by itself; this test
        // never calls BuildConsolidatedGrid().
        QVERIFY(form->Consolidated->ConsolidatedShown);

        TriggerRef ann = passing(*vlmMemberDataForm->FindMemberByNumber("7"), 0, 1, 60000);
        ann->sourceText = QStringLiteral("Finish");
        form->InsertTimeRecord(ann, true, true);
        QCOMPARE(rows()->DisplayText(12, rowOf("7")), FormatRaceTime(60000, false));
        QCOMPARE(rows()->DisplayText(0, rowOf("8")), QStringLiteral("DNS"));

        // Bob has no time: only Add Time, and the statuses but "OK".
        form->Consolidated->RaceGridConsolidatedMouseDown(12, rowOf("8"), QPoint(10, 10));
        // A cell without a time names the runner by first name. With a time the full athlete name
        // is used, as in the title for Ann further down.
        QCOMPARE(form->TimeMenu->MenuTitle, QStringLiteral("Bob's local lap 1"));
        QCOMPARE(visibleMenuItems(), (QStringList{"Options for Bob's local lap 1 time:", "Add Time", "Set to DNF",
                                                  "Set to DSQ", "Set to Participate"}));
        TestSupport::whenShown(vlmAddTimeForm, [] {
            QCOMPARE(vlmAddTimeForm->LabelTitle->text(), QStringLiteral("Add new time for Bob Test"));
            vlmAddTimeForm->EditMinutes->setText(QStringLiteral("1"));
            vlmAddTimeForm->EditSeconds->setText(QStringLiteral("5"));
            vlmAddTimeForm->ButtonSaveClick();
        });
        form->TimeMenu->AddTimeMenuClick();
        QCOMPARE(form->Engine.TimeLists[0].size(), 2);
        // The new time of 1:05 is 65000 ms, and it lands in the lap and source of the clicked
        // cell.
        QCOMPARE(rows()->DisplayText(12, rowOf("8")), FormatRaceTime(65000, false));

        // Ann's time: edit, then status.
        form->Consolidated->RaceGridConsolidatedMouseDown(12, rowOf("7"), QPoint(10, 10));
        QCOMPARE(visibleMenuItems(),
                 (QStringList{"Options for Ann Test's local lap 1 time:", "Delete time", "Edit Time", "Move Time",
                              "Set to DNF", "Set to DSQ", "Set to Participate"}));
        TestSupport::whenShown(vlmAddTimeForm, [] {
            // The dialog opens with the time the record has now, 60000 ms, split into its fields.
            QCOMPARE(vlmAddTimeForm->EditMinutes->text(), QStringLiteral("01"));
            vlmAddTimeForm->EditMinutes->setText(QStringLiteral("0"));
            vlmAddTimeForm->EditSeconds->setText(QStringLiteral("59"));
            vlmAddTimeForm->ButtonSaveClick();
        });
        form->TimeMenu->EditTimeMenuClick();
        // The record itself is changed and not replaced, so the reference held here sees the new
        // time.
        QCOMPARE(ann->time, 59000u);
        QCOMPARE(rows()->DisplayText(12, rowOf("7")), FormatRaceTime(59000, false));
        // Still acts on the record picked by the last click on a cell; editing it does not end
        // that choice.
        form->TimeMenu->StatusMenuClick(QStringLiteral("DNF"));
        QCOMPARE(ann->status, QStringLiteral("DNF"));
        QCOMPARE(rows()->DisplayText(12, rowOf("7")), QStringLiteral("DNF"));
        // One passing with DNF is enough for the place column to show the word instead of a
        // number.
        QCOMPARE(rows()->DisplayText(0, rowOf("7")), QStringLiteral("DNF"));

        // Move Bob's time to Cal, who has none: a new record of Cal's joins.
        form->Consolidated->RaceGridConsolidatedMouseDown(12, rowOf("8"), QPoint(10, 10));
        form->TimeMenu->PopupMenu->hide();
        // Kept in a reference of its own, so the record can still be examined once the race has
        // let go of it.
        const TriggerRef bob = form->TimeMenu->MenuRecord;
        QVERIFY(bob);
        // The member is picked by number and athlete text. Cancel closes the dialog after the
        // overwrite and does not take the move back.
        TestSupport::whenShown(vlmMoveTimeForm, [] {
            vlmMoveTimeForm->ComboBoxMember->setCurrentText(QStringLiteral("9 - Cal Test"));
            vlmMoveTimeForm->ComboBoxCheckpoint->setCurrentText(QStringLiteral("Finish"));
            vlmMoveTimeForm->ComboBoxLap->setCurrentText(QStringLiteral("1"));
            vlmMoveTimeForm->ButtonOverwriteClick();
            vlmMoveTimeForm->ButtonCancelClick();
        });
        form->TimeMenu->MoveTimeMenuClick();
        QCOMPARE(bob->time, 0u);
        QCOMPARE(rows()->DisplayText(12, rowOf("9")), FormatRaceTime(65000, false));
        // Bob's record, its time gone, is no passing: it left the race.
        QCOMPARE(form->Engine.TimeLists[0].size(), 2);
        QVERIFY(!form->Engine.TimeLists[0].contains(bob));
        QCOMPARE(rows()->DisplayText(12, rowOf("8")), QString());
        // With his only time gone, Bob is back to how he began: an empty cell and DNS.
        QCOMPARE(rows()->DisplayText(0, rowOf("8")), QStringLiteral("DNS"));
    }
};

VELMORA_TEST_MAIN(TestConsolidatedGrid)
#include "tst_consolidatedgrid.moc"
