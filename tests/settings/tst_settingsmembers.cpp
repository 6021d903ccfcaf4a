/*
 * Drives one real settings form against a simulated R2000 reader and checks what the user sees,
 * what the member store holds and what is saved. The form, the reader and its serial channel are
 * made once and shared by all tests, so each test inherits whatever the one before left, except
 * for what init resets. A typical test fills the global member store, asks the form to refresh,
 * waits for the rows and then reads cells through the grid's model. Dialogs are answered through
 * DialogGateway, so an answer has to be queued before the click, key or tag that raises the
 * question.
 */
#include "ReaderSimulator.h"
#include "TestSupport.h"

#include "core/Regedit.h"
#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "core/TimeSlicer.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "platform/RegistryStore.h"
#include "radio/SerialXBEE_RealTime.h"
#include "rfid/vlmRFIDR2000Interface.h"
#include "settings/SettingsMemberDataGroup.h"
#include "settings/SettingsMemberLabelScan.h"
#include "settings/SettingsMemberListBox.h"
#include "settings/SettingsRecordsBox.h"
#include "settings/SettingsTexts.h"
#include "settings/SettingsWaveTimes.h"
#include "settings/SettingsWaveTimesBox.h"
#include "settings/SettingsWebBox.h"
#include "settings/vlmSettings.h"
#include "web/vlmWeb.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTableView>

// The Member List, Records and Wave Times tabs offscreen: the texts they
// show, the member grid's sorting and editing, the tag assignment with a
// desktop reader stand-in, the wave list the race engine reads and the
// merged record cells.
class TestSettingsMembers : public QObject
{
    Q_OBJECT

    TvlmSettingsForm *form = nullptr;
    // The desktop reader: an R2000 reader object on a simulated reader.
    TvlmRFIDR2000InterfaceForm *reader = nullptr;
    rfidsim::ReaderSimulator *sim = nullptr;
    TTSerial *channel = nullptr;
    // The DesktopReaderOfModel callback looks at this on each call and hands out no reader while
    // it is false. init sets it back to true before each test.
    bool ReaderThere = true;

    // Goes through the form on each call, so it can be used only between initTestCase and
    // cleanupTestCase.
    SettingsMemberListBox *list() const { return form->BoxMemberReport; }
    // The rows of the latest refresh or sort are shown; they are ordered
    // off the screen's thread.
    bool rowsReady() const
    {
        // Returns false if the rows are still pending after 10000 ms, which fails the caller's
        // QVERIFY. Cells read before this has returned true may still show the previous order.
        return TestSupport::tryFor([this] { return !list()->Members->Pending(); }, 10000);
    }
    // The membership numbers of the rows, top to bottom.
    QStringList shownNumbers() const
    {
        // Reads column 0 through the model, so the result follows the order on the screen, not the
        // order in the store.
        QStringList numbers;
        for (int r = 0; r < list()->MemberRowCount(); ++r)
            numbers << cell(0, r);
        return numbers;
    }
    // Column comes first here, as in Cells(col, row), while the model's index() takes the row
    // first. at(5, 0) is the tag cell of the top row.
    QModelIndex at(int col, int row) const { return list()->MemberReportGrid->model()->index(row, col); }
    QString cell(int col, int row) const { return at(col, row).data().toString(); }
    // The guid is built from number and first name, so member("7", "John", ...) gets "g-7John",
    // and members with an empty number still differ as long as their first names do. Gender, age
    // group and club are left at their defaults; a test that needs them sets them on the returned
    // record.
    static s_member_data_ptr member(const QString &number, const QString &first, const QString &surname,
                                    const QString &rfid = QString(), const QString &wave = QString(),
                                    const QString &waveTime = QString())
    {
        auto m = std::make_shared<s_member_data>();
        m->membershipnumber = number;
        m->guid = QStringLiteral("g-") + number + first;
        m->firstname = first;
        m->surname = surname;
        m->rfid = rfid;
        m->WaveNo = wave;
        m->WaveTime = waveTime;
        return m;
    }
    static void setMembers(const QList<s_member_data_ptr> &members)
    {
        // Clearing first removes the members of the test before. The given order is the order of
        // adding, which matters where a later member overrides an earlier one, as in
        // waveListFromMembers.
        vlmMemberDataForm->ClearMembers(false);
        for (const s_member_data_ptr &m : members)
            vlmMemberDataForm->AddMember(m);
    }
    static qint32 storedTimeout()
    {
        // Reads the stored value, not TRegForm->RFIDSerialTimeout, so a test can tell a time-out
        // that is merely in force from one that has been saved. The -1 matches neither of the
        // values used here, 3000 and 30000.
        qint32 v = -1;
        RegistryReadInteger(QStringLiteral("RFID"), QStringLiteral("RFID Serial Timeout"), v);
        return v;
    }
    static QStringList shown()
    {
        QStringList texts = DialogGateway::shownTexts();
        // Removes the caption line so that tests compare the message alone. The prefix is nine
        // characters, eight letters and the line break: "Settings\nCheck RFID reader" becomes
        // "Check RFID reader".
        for (QString &t : texts)
            if (t.startsWith(QStringLiteral("Settings\n")))
                t = t.mid(9);
        return texts;
    }

  private slots:
    void initTestCase()
    {
        // The global forms and the reader are set up before the settings form is built, so
        // whatever it looks up while being built or shown is already in place.
        TRegForm = new TTRegForm;
        vlmWebForm = new TvlmWebForm;
        vlmMemberDataForm = new TvlmMemberDataForm;
        vlmPersonalBestForm = new TvlmPersonalBestForm;
        vlmCentreRecordsForm = new TvlmCentreRecordsForm;
        sim = new rfidsim::ReaderSimulator(rfidsim::Model::R2000, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        // The device path is known only once the simulator is open, and it has to be in the
        // environment before the channel opens its port below.
        qputenv("VELMORA_SERIAL_PORTS", sim->devicePath().toLocal8Bit());
        reader = new TvlmRFIDR2000InterfaceForm(this);
        channel = new TTSerial;
        QVERIFY(channel->OpenPort(false, reader->BaudRate(), 201, false));
        channel->StopReceive();
        reader->SetSerial(channel);
        form = vlmSettingsForm = new TvlmSettingsForm;
        // Answers only to the model name that init stores as the reader module. With another
        // module name, or with ReaderThere false, the form is told there is no desktop reader.
        form->DesktopReaderOfModel = [this](const QString &model) -> TvlmRFIDReader * {
            return ReaderThere && model == QLatin1String("R2000") ? reader : nullptr;
        };
        // Its tags go to the assignment, as the tag route sends them while
        // the settings screen is in front.
        reader->OnTagRead = [this](QObject *, const QByteArray &tag, qint32, quint8) { form->AssignRFIDTag(tag); };
        form->show();
    }
    void cleanupTestCase()
    {
        // Reading stops before the form goes, because OnTagRead calls into the form and a tag
        // arriving later would reach a deleted object.
        reader->StopReading();
        delete form;
        // The global still points at the deleted form, so it is cleared at once.
        vlmSettingsForm = nullptr;
    }
    void init()
    {
        // Runs before each test and each data row. Answers left unused would otherwise reply to a
        // later test's questions, and old texts would spoil the exact comparisons of shown().
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        ReaderThere = true;
        TRegForm->SetUsingRFIDScanner(true);
        TRegForm->SetRFIDReaderModule(QStringLiteral("R2000"));
        // The baseline for tagsAssignRowAfterRow, which expects this value to be back in force
        // when the assignment ends.
        TRegForm->SetRFIDSerialTimeout(30000);
        // A test may have stopped the reader, as rfidCellNeedsAReadingReader does, so it is
        // started again here.
        reader->StartReading();
        QVERIFY(reader->Reading);
    }

    // ---- texts ----

    void nameCellSplitsAtTheLastComma_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("surname");
        QTest::newRow("surname, first") << "Smith, John"
                                        << "John"
                                        << "Smith";
        // Without a comma the whole text counts as the first name and the surname stays empty.
        QTest::newRow("first alone") << "John"
                                     << "John"
                                     << "";
        // Only the last comma separates: everything before it, here "Smith, Jr", is the surname,
        // so surnames may contain commas but first names may not.
        QTest::newRow("comma in the surname") << "Smith, Jr, John"
                                              << "John"
                                              << "Smith, Jr";
    }
    void nameCellSplitsAtTheLastComma()
    {
        QFETCH(QString, cell);
        QFETCH(QString, first);
        QFETCH(QString, surname);
        QString f, s;
        SettingsTexts::SplitNameCell(cell, f, s);
        QCOMPARE(f, first);
        QCOMPARE(s, surname);
        // Joining has to give back the cell exactly, or an edit that changes nothing would alter
        // the name. With an empty surname this also means that no comma is added.
        QCOMPARE(TvlmSettingsForm::JoinSurnameFirstName(f, s), cell);
    }

    void shortRFIDText()
    {
        // Texts of more than twelve characters are cut to three dots and their last ten
        // characters. The second case, with thirteen characters, is the shortest that gets cut;
        // the third, with twelve, stays whole.
        QCOMPARE(TvlmSettingsForm::ShortRFIDText(QStringLiteral("E2000017221101441890ABCD")),
                 QStringLiteral("...441890ABCD"));
        QCOMPARE(TvlmSettingsForm::ShortRFIDText(QStringLiteral("E200001722110")), QStringLiteral("...0001722110"));
        QCOMPARE(TvlmSettingsForm::ShortRFIDText(QStringLiteral("E20000172211")), QStringLiteral("E20000172211"));
    }

    void waveTimeTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("ms");
        QTest::addColumn<bool>("readable");
        // Empty text is a valid time of 0, while "soon" below also gives 0 but is refused. Only
        // the ok flag tells the two apart.
        QTest::newRow("empty") << "" << 0 << true;
        // A plain decimal is a fraction of a day. Half of 86400000 ms is 43200000, and the
        // expected result lies one millisecond above it; waveListFromMembers expects the same
        // value.
        QTest::newRow("half a day") << "0.5" << 43200001 << true;
        // Two parts without a decimal point are hours and minutes: 9 * 3600000 + 30 * 60000 =
        // 34200000.
        QTest::newRow("hours and minutes") << "9:30" << 34200000 << true;
        QTest::newRow("hours, minutes, seconds") << "09:30:15" << 34215000 << true;
        // The decimal point in the last part turns the same two-part form into minutes and
        // seconds: 5 * 60000 + 30.5 * 1000 = 330500, not five and a half hours.
        QTest::newRow("minutes and seconds") << "5:30.5" << 330500 << true;
        QTest::newRow("no number") << "soon" << 0 << false;
        // Read as days this would be 8640000000000 ms, which does not fit the 32-bit result, so it
        // is refused with 0 and not wrapped round.
        QTest::newRow("beyond 32 bits") << "100000" << 0 << false;
    }
    void waveTimeTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, ms);
        QFETCH(bool, readable);
        // Starts as false, so the readable rows also prove that the parser sets the flag on
        // success.
        bool ok = false;
        QCOMPARE(SettingsTexts::ParseWaveTime(text, &ok), ms);
        QCOMPARE(ok, readable);
    }

    void seasonList_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("selected");
        // A date in March still belongs to the season that began the year before. The list holds
        // the current season and the next two, and with nothing stored the current one is
        // selected.
        QTest::newRow("March") << QDate(2019, 3, 5) << "" << QStringList()
                               << QStringList{"2018/19", "2019/20", "2020/21"} << "2018/19";
        // The first of July already counts as the new season.
        QTest::newRow("July") << QDate(2019, 7, 1) << "" << QStringList()
                              << QStringList{"2019/20", "2020/21", "2021/22"} << "2019/20";
        // "2016_17" and "2016-17" name the same season and give one entry, written "2016/17",
        // while ".2017-1" and "x" are dropped. The stored "2026" is kept as it is although it
        // lacks the usual form; it follows the folders' seasons, precedes those made from the
        // date, and wins the selection.
        QTest::newRow("stored and folders")
            << QDate(2019, 3, 5) << "2026" << QStringList{"2016_17", "2016-17", ".2017-1", "x"}
            << QStringList{"2016/17", "2026", "2018/19", "2019/20", "2020/21"} << "2026";
    }
    void seasonList()
    {
        QFETCH(QDate, today);
        QFETCH(QString, stored);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, list);
        QFETCH(QString, selected);
        const QStringList made = SettingsTexts::SeasonList(folders, stored, today);
        QCOMPARE(made, list);
        QCOMPARE(SettingsTexts::SelectedSeason(made, stored, today), selected);
    }

    // ---- member grid ----

    // An empty store, refreshed; or a store emptied while its members are
    // shown (another centre's files about to be read): no row of before
    // stays (it would keep the old records' memory in use).
    void emptyStoreShowsNoMembers_data()
    {
        QTest::addColumn<bool>("clearedWhileShown");
        QTest::newRow("refreshed") << false;
        QTest::newRow("cleared while shown") << true;
    }
    void emptyStoreShowsNoMembers()
    {
        QFETCH(bool, clearedWhileShown);
        if (clearedWhileShown) {
            setMembers({member("1", "A", "B"), member("2", "C", "D"), member("3", "E", "F")});
            form->RefreshMemberGrid();
            QVERIFY(rowsReady());
            QCOMPARE(list()->MemberRowCount(), 3);
            // No refresh is asked for after this: clearing the store has to empty the grid by
            // itself.
            vlmMemberDataForm->ClearMembers(false);
        } else {
            setMembers({});
            form->RefreshMemberGrid();
        }
        QVERIFY(rowsReady());
        QCOMPARE(list()->MemberRowCount(), 0);
        QVERIFY(list()->MemberReportGrid->isHidden());
        QCOMPARE(list()->BoxMemberReportGrid->title(), QStringLiteral("No Members Loaded"));
        bool tab = false;
        // The grid is hidden when there are no members, but its tab has to remain.
        for (int i = 0; i < form->SettingsTabs->count(); ++i)
            tab = tab || form->SettingsTabs->tabText(i) == QLatin1String("Member List");
        QVERIFY(tab);
    }

    void gridListsAndSortsMembers()
    {
        // Three members give two rows, because the one without a number is not listed. Number 3
        // comes before 20, so the column sorts by value; as text "20" would come first.
        setMembers({member("20", "Bea", "Baker"), member("", "No", "Number"),
                    member("3", "Ann", "Archer", "E2000017221101441890ABCD")});
        form->RefreshMemberGrid();
        QVERIFY(rowsReady());
        QCOMPARE(list()->MemberRowCount(), 2);
        QCOMPARE(cell(0, 0), QStringLiteral("3"));
        QCOMPARE(cell(1, 0), QStringLiteral("Archer, Ann"));
        QCOMPARE(cell(5, 0), QStringLiteral("...441890ABCD"));
        QCOMPARE(list()->MemberReportTitleGrid->Cells(0, 0), QStringLiteral("ID No. ^"));
        // Name, club, gender and age are typed in; number and tag are not.
        for (int c = 0; c < SettingsMemberListBox::ColumnCount; ++c)
            QCOMPARE(bool(at(c, 0).flags() & Qt::ItemIsEditable), c >= 1 && c <= 4);
        // Sorting again by the column already in use reverses it, and the mark in the title turns
        // from "^" to "v".
        list()->SortByTitle(0);
        QVERIFY(rowsReady());
        QCOMPARE(cell(0, 0), QStringLiteral("20"));
        QCOMPARE(list()->MemberReportTitleGrid->Cells(0, 0), QStringLiteral("ID No. v"));
        QCOMPARE(list()->MemberReportTitleGrid->Cells(3, 0), QStringLiteral("Gender"));
        // A different column starts ascending again, and the previous column loses its mark.
        list()->SortByTitle(1);
        QVERIFY(rowsReady());
        QCOMPARE(cell(1, 0), QStringLiteral("Archer, Ann"));
        QCOMPARE(list()->MemberReportTitleGrid->Cells(1, 0), QStringLiteral("Name ^"));
        QCOMPARE(list()->MemberReportTitleGrid->Cells(0, 0), QStringLiteral("ID No."));
    }

    // Names sort as a user reads them, whatever their case.
    void nameSortIgnoresCase()
    {
        // A comparison that respects case would put "DAVIS" before "archer". The name with the
        // umlaut comes last, not among the names with A: case is ignored, but the accented letter
        // is not treated as its base letter.
        setMembers({member("1", "Cy", "cole"), member("2", "Bea", "Baker"), member("3", "Al", "\u00c4ngel"),
                    member("4", "Dan", "DAVIS"), member("5", "Ann", "archer")});
        form->RefreshMemberGrid();
        QVERIFY(rowsReady());
        list()->SortByTitle(1);
        QVERIFY(rowsReady());
        QStringList names;
        for (int r = 0; r < list()->MemberRowCount(); ++r)
            names << cell(1, r);
        QCOMPARE(names,
                 (QStringList{QStringLiteral("archer, Ann"), QStringLiteral("Baker, Bea"), QStringLiteral("cole, Cy"),
                              QStringLiteral("DAVIS, Dan"), QStringLiteral("\u00c4ngel, Al")}));
    }

    // A big centre's list is ordered off the screen's thread: the rows stand
    // as they were until the order is ready, and only the latest refresh or
    // sort is ever shown, whichever finishes first. Members 1..N with names
    // in another order (the name of member i sorts at (i * 7919) % N).
    void latestRefreshOrSortIsShown_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("title");
        // The first step reverses the number order already shown. The name sort that follows
        // starts ascending and has to win, even if the reversed order is ready later.
        QTest::newRow("number sort superseded by name sort")
            << QStringList{"sort 0", "sort 1"} << "name" << 20000 << "Name ^";
        // Coming back to the number column from another one counts as a new sort, so the title
        // shows "^" and not "v".
        QTest::newRow("name sort superseded by number sort")
            << QStringList{"sort 1", "sort 0"} << "number" << 20000 << "ID No. ^";
        // A refresh drops the chosen name sort and returns to ascending numbers, now without the
        // removed member.
        QTest::newRow("refresh during a sort")
            << QStringList{"sort 1", "drop last", "refresh"} << "number" << 19999 << "ID No. ^";
        // The sort replaces the order of the refresh but not its data: the result has to be by
        // name and also lack the removed member.
        QTest::newRow("sort during a refresh")
            << QStringList{"drop last", "refresh", "sort 1"} << "name" << 19999 << "Name ^";
    }
    void latestRefreshOrSortIsShown()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, order);
        QFETCH(int, rows);
        QFETCH(QString, title);
        constexpr int N = 20000;
        // 7919 shares no factor with 20000, so each member gets a key of its own and the expected
        // order has no ties. Member 1 gets 7919, member 2 gets 15838, and member 3 gets 23757 -
        // 20000 = 3757.
        const auto nameKey = [](int i) { return int((qint64(i) * 7919) % N); };
        QList<s_member_data_ptr> members;
        // Counting down makes the store's order differ from the number order. The key is padded to
        // five digits, as in "S03757", so that sorting the names as text agrees with sorting the
        // keys as numbers.
        for (int i = N; i >= 1; --i)
            members << member(QString::number(i), QStringLiteral("F"),
                              QStringLiteral("S%1").arg(nameKey(i), 5, 10, QLatin1Char('0')));
        vlmMemberDataForm->ClearMembers(false);
        // Writing the list directly bypasses AddMember, so the count and the indexes have to be
        // brought in line by hand. The "drop last" step finds its member by number and has to do
        // the same after removing it.
        vlmMemberDataForm->MemberList = members;
        vlmMemberDataForm->MemberCount = N;
        vlmMemberDataForm->RebuildIndexes();
        form->RefreshMemberGrid();
        QVERIFY(rowsReady());
        const QStringList before = shownNumbers();
        QCOMPARE(before.size(), N);

        // The steps run back to back without returning to the event loop, so each one meets the
        // work of the step before while it is still under way.
        for (const QString &step : steps) {
            if (step.startsWith(QLatin1String("sort "))) {
                list()->SortByTitle(step.mid(5).toInt());
            } else if (step == QLatin1String("drop last")) {
                // Member 20000 has the name key 0, so it would stand last by number and first by
                // name; its absence shows in either order.
                vlmMemberDataForm->MemberList.removeAll(vlmMemberDataForm->FindMemberByNumber(QString::number(N)));
                vlmMemberDataForm->MemberCount = N - 1;
                vlmMemberDataForm->RebuildIndexes();
            } else {
                form->RefreshMemberGrid();
            }
        }
        // Nothing has been ordered on this thread: the rows stand as they were.
        QCOMPARE(shownNumbers(), before);
        // The mark in the title changes at once, while the rows still wait for the new order.
        QCOMPARE(list()->MemberReportTitleGrid->Cells(order == QLatin1String("name") ? 1 : 0, 0), title);
        QVERIFY(rowsReady());

        QList<int> expected;
        for (int i = 1; i <= rows; ++i)
            expected << i;
        // The expected order is worked out from the keys alone, independently of the grid's own
        // sorting.
        if (order == QLatin1String("name"))
            std::sort(expected.begin(), expected.end(), [&](int a, int b) { return nameKey(a) < nameKey(b); });
        QStringList want;
        for (int i : expected)
            want << QString::number(i);
        QCOMPARE(shownNumbers(), want);
    }

    // The recording sheets are labelled by the members' distinct genders
    // (rows) and age groups (columns), without "Mix", after every refresh
    // of the member list. A big list is read in slices: the labels of
    // before stand until it has been read, and a newer refresh wins.
    void sheetLabelsFollowTheMembers_data()
    {
        QTest::addColumn<QStringList>("genders");
        QTest::addColumn<QStringList>("ages");
        QTest::addColumn<bool>("sliced");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("columns");
        // "f" and "F" count as one gender, as do "M" and "m", and the spelling met first is kept.
        // Sorted without regard to case this gives f, M, X.
        const QStringList genders{"M", "f", "F", "Mix", "X", "m"};
        // The repeated "12" and the empty age each add nothing. Ages sort by value, 9 before 10,
        // with "Open" ahead of them.
        const QStringList ages{"12", "Open", "9", "12", "", "10"};
        QTest::newRow("small list") << genders << ages << false << QStringList{"f", "M", "X"}
                                    << QStringList{"Open", "9", "10", "12"};
        QTest::newRow("read in slices") << genders << ages << true << QStringList{"f", "M", "X"}
                                        << QStringList{"Open", "9", "10", "12"};
        // Members without a gender or age bring in the default labels, where "Open" stands last.
        // With no members, in the row below, there are no labels at all.
        QTest::newRow("no genders or ages")
            << QStringList{"", ""} << QStringList{"", ""} << true << QStringList{"F", "M"}
            << QStringList{"5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "Open"};
        QTest::newRow("no members") << QStringList{} << QStringList{} << true << QStringList{} << QStringList{};
    }
    void sheetLabelsFollowTheMembers()
    {
        QFETCH(QStringList, genders);
        QFETCH(QStringList, ages);
        QFETCH(bool, sliced);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, columns);
        // Pairs the two lists by position, so there must be at least as many ages as genders.
        const auto membersOf = [](const QStringList &g, const QStringList &a) {
            QList<s_member_data_ptr> list;
            for (int i = 0; i < g.size(); ++i) {
                list << member(QString::number(i + 1), QStringLiteral("A"), QStringLiteral("B"));
                list.last()->gender = g.at(i);
                list.last()->agegroup = a.at(i);
            }
            return list;
        };
        // Starts from labels that no data row expects, so the later comparisons cannot pass on
        // leftovers.
        setMembers(membersOf({"Q"}, {"99"}));
        form->RefreshMemberGrid();
        QVERIFY(form->SheetLabelScan);
        QTRY_VERIFY_WITH_TIMEOUT(!form->SheetLabelScan->Pending(), 10000);
        QCOMPARE(*form->SheetRowLabels, QStringList{"Q"});
        QCOMPARE(*form->SheetColumnLabels, QStringList{"99"});

        SettingsMemberLabelScan *scan = form->SheetLabelScan;
        const auto budget = scan->Reader->BudgetNs;
        const auto step = scan->Reader->Step;
        // The scan belongs to the shared form, and a failing check returns from the test at once.
        // The guard restores its slice settings in that case too, so later tests read at the
        // normal pace.
        const auto restore = qScopeGuard([&] {
            scan->Reader->BudgetNs = budget;
            scan->Reader->Step = step;
        });
        if (sliced) {
            // One member a slice: no list of two or more is read in one turn.
            scan->Reader->BudgetNs = 0;
            scan->Reader->Step = 1;
            // A refresh superseded before it has been read is never shown.
            setMembers(membersOf({"Z", "Z", "Z"}, {"50", "50", "50"}));
            form->RefreshMemberGrid();
            QVERIFY(scan->Pending());
        }
        setMembers(membersOf(genders, ages));
        // What stands now (the store was emptied on the way: it shows at
        // once), and never the superseded refresh's.
        const QStringList standing = *form->SheetRowLabels;
        QVERIFY(!standing.contains(QStringLiteral("Z")));
        form->RefreshMemberGrid();
        // With one member a slice, a list of none or one may be finished in a single turn, so only
        // longer lists are sure to be still pending here.
        if (sliced && genders.size() > 1) {
            QVERIFY(scan->Pending());
            QCOMPARE(*form->SheetRowLabels, standing);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!scan->Pending(), 10000);
        QCOMPARE(*form->SheetRowLabels, rows);
        QCOMPARE(*form->SheetColumnLabels, columns);
        // The race screens' boxes offer the same entries after "Mix".
        QComboBox box;
        TvlmSettingsForm::FillGenderCombo(&box);
        QStringList offered;
        // Starts at 1 to skip the "Mix" entry at the top.
        for (int i = 1; i < box.count(); ++i)
            offered << box.itemText(i);
        offered.removeAll(QStringLiteral("Mix"));
        // With no members the row labels are empty, and what the box offers in that case is not
        // compared.
        if (!genders.isEmpty())
            QCOMPARE(offered, rows);
    }

    void editedNameIsSavedToTheMemberList()
    {
        setMembers({member("7", "John", "Smith")});
        form->RefreshMemberGrid();
        QVERIFY(rowsReady());
        // As the user's edit ends: the view's editor hands its text to the model.
        QAbstractItemModel *model = list()->MemberReportGrid->model();
        QVERIFY(model->setData(at(1, 0), QStringLiteral("Smith, Jr, John")));
        QVERIFY(model->setData(at(2, 0), QStringLiteral("Harriers")));
        QCOMPARE(cell(1, 0), QStringLiteral("Smith, Jr, John"));
        // The tag is not typed here.
        QVERIFY(!model->setData(at(5, 0), QStringLiteral("E2FF")));
        // The lookups find the member by its new name, not the old one.
        const auto byName = [](const QString &typed) {
            QString guid, rfid, number, name = typed, age, gender, club, course, category;
            int wave = 0;
            vlmMemberDataForm->FindMember(QString(), guid, rfid, number, name, age, gender, club, course, category,
                                          wave);
            return number + QLatin1Char('/') + club;
        };
        QCOMPARE(byName(QStringLiteral("John Smith, Jr")), QStringLiteral("7/Harriers"));
        QCOMPARE(byName(QStringLiteral("John Smith")), QStringLiteral("/"));
        // Empties the store and loads it again, so the values checked below can only come from
        // what the edits saved.
        vlmMemberDataForm->ClearMembers(false);
        vlmMemberDataForm->LoadMemberList();
        const s_member_data_ptr m = vlmMemberDataForm->FindMemberByNumber(QStringLiteral("7"));
        QVERIFY(m);
        QCOMPARE(m->surname, QStringLiteral("Smith, Jr"));
        QCOMPARE(m->firstname, QStringLiteral("John"));
        QCOMPARE(m->club, QStringLiteral("Harriers"));
    }

    // ---- tag assignment ----

    void rfidCellNeedsAReadingReader_data()
    {
        QTest::addColumn<bool>("scanner");
        QTest::addColumn<bool>("reading");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no scanner") << false << true << "No RFID reader connected";
        QTest::newRow("reader not reading") << true << false << "Check RFID reader";
    }
    void rfidCellNeedsAReadingReader()
    {
        QFETCH(bool, scanner);
        QFETCH(bool, reading);
        QFETCH(QString, warning);
        // Each row breaks one of the two conditions and leaves the other intact, so the warning
        // shows which one was checked. init restores both before the next row.
        TRegForm->SetUsingRFIDScanner(scanner);
        if (!reading)
            reader->StopReading();
        setMembers({member("1", "Ann", "Archer")});
        form->RefreshMemberGrid();
        QVERIFY(rowsReady());
        DialogGateway::addAnswer(warning, QStringLiteral("OK"));
        form->MemberReportGridClickCell(0, SettingsMemberListBox::ColRFID);
        QCOMPARE(shown(), QStringList{warning});
        // -1 means that no row is waiting for a tag; the refused click must not arm one.
        QCOMPARE(form->PendingTagRow, -1);
    }

    void tagsAssignRowAfterRow()
    {
        setMembers(
            {member("1", "Ann", "Archer"), member("2", "Bea", "Baker", "E2OLD"), member("3", "Cy", "Cole", "E2CY")});
        form->RefreshMemberGrid();
        QVERIFY(rowsReady());
        form->MemberReportGridClickCell(0, SettingsMemberListBox::ColRFID);
        QCOMPARE(form->PendingTagRow, 0);
        // The short suppression is in force but not stored.
        QCOMPARE(TRegForm->RFIDSerialTimeout, 3000);
        QCOMPARE(storedTimeout(), 30000);
        // Column 2 is read, not the clicked tag column, so the green is shown to reach beyond the
        // clicked cell.
        QCOMPARE(at(2, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 255, 0));
        QVERIFY(!at(2, 1).data(Qt::BackgroundRole).isValid());

        // A tag held to the reader.
        QVERIFY(sim->sendTags({QByteArray::fromHex("e2000017221101441890aa01")}));
        QTRY_COMPARE_WITH_TIMEOUT(form->PendingTagRow, 1, 10000);
        QCOMPARE(vlmMemberDataForm->FindMemberByNumber(QStringLiteral("1"))->rfid,
                 QStringLiteral("E2000017221101441890AA01"));
        QCOMPARE(cell(5, 0), QStringLiteral("...441890AA01"));
        QVERIFY(reader->Reading);
        QVERIFY(shown().isEmpty());

        // Bea has a tag: No keeps everything and the same row.
        DialogGateway::addAnswer(QStringLiteral("Replace member #2"), QStringLiteral("No"), 1);
        form->AssignRFIDTag("e2bb02");
        QCOMPARE(vlmMemberDataForm->FindMemberByNumber(QStringLiteral("2"))->rfid, QStringLiteral("E2OLD"));
        QCOMPARE(form->PendingTagRow, 1);
        QVERIFY(reader->Reading);

        // Cy's tag to Bea: replace, then reassign.
        DialogGateway::clearShownTexts();
        DialogGateway::addAnswer(QStringLiteral("Replace member #2"), QStringLiteral("Yes"), 1);
        DialogGateway::addAnswer(QStringLiteral("RFID tag belongs to member #3"), QStringLiteral("Yes"), 1);
        form->AssignRFIDTag("e2cy");
        QCOMPARE(shown(),
                 (QStringList{"Replace member #2, Bea Baker RFID tag?\n\nCurrent tag:   E2OLD\nNew tag:        E2CY",
                              "RFID tag belongs to member #3, Cy Cole\nDo you want to reassign it to member "
                              "#2, Bea Baker?"}));
        // A tag belongs to one member at a time: giving it to member 2 takes it from member 3, in
        // the store and in the shown cell.
        QCOMPARE(vlmMemberDataForm->FindMemberByNumber(QStringLiteral("2"))->rfid, QStringLiteral("E2CY"));
        QCOMPARE(vlmMemberDataForm->FindMemberByNumber(QStringLiteral("3"))->rfid, QString());
        QCOMPARE(cell(5, 2), QString());
        QCOMPARE(form->PendingTagRow, 2);
        // The race's lookups by tag follow both members.
        const auto numberByTag = [](const QString &tag) {
            QString guid, rfid, number, name, age, gender, club, course, category, wave;
            return vlmMemberDataForm->LookupMember(tag, guid, rfid, number, name, age, gender, club, course, category,
                                                   wave)
                       ? number
                       : QString();
        };
        QCOMPARE(numberByTag(QStringLiteral("E2CY")), QStringLiteral("2"));
        QCOMPARE(numberByTag(QStringLiteral("E2OLD")), QString());
        QCOMPARE(numberByTag(QStringLiteral("E2000017221101441890AA01")), QStringLiteral("1"));

        // The last row: then past the end, where a tag finds nobody.
        form->AssignRFIDTag("e2cc03");
        QCOMPARE(form->PendingTagRow, 3);
        form->AssignRFIDTag("e2dd04");
        QVERIFY(!vlmMemberDataForm->FindMemberByRFID(QStringLiteral("E2DD04")));

        // Saved: a reload finds the tags.
        vlmMemberDataForm->ClearMembers(false);
        vlmMemberDataForm->LoadMemberList();
        QCOMPARE(vlmMemberDataForm->FindMemberByNumber(QStringLiteral("3"))->rfid, QStringLiteral("E2CC03"));

        // Delete removes the armed member's tag (after the question) and moves on.
        form->RefreshMemberGrid();
        QVERIFY(rowsReady());
        DialogGateway::clearShownTexts();
        // Clicking a member that has a tag asks nothing yet. The question comes only when a new
        // tag or the Delete key would change it.
        form->MemberReportGridClickCell(0, SettingsMemberListBox::ColRFID);
        QVERIFY2(shown().isEmpty(), qPrintable(shown().join(QLatin1Char('|'))));
        DialogGateway::addAnswer(QStringLiteral("Replace member #1"), QStringLiteral("Yes"), 1);
        QTest::keyClick(form, Qt::Key_Delete);
        QCOMPARE(vlmMemberDataForm->FindMemberByNumber(QStringLiteral("1"))->rfid, QString());
        QCOMPARE(cell(5, 0), QString());
        QCOMPARE(form->PendingTagRow, 1);

        // Escape ends the assignment and restores the time-out in force before.
        QTest::keyClick(form, Qt::Key_Escape);
        QCOMPARE(form->PendingTagRow, -1);
        QCOMPARE(TRegForm->RFIDSerialTimeout, 30000);
        // The stored value was 30000 throughout; only the one in force had changed.
        QCOMPARE(storedTimeout(), 30000);
    }

    // ---- files ----

    void exportAndTemplates_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("content");
        // The members come out by number, 3 before 20, although the test adds them the other way
        // round. Each member line ends with a comma while the heading line does not, and the
        // content is compared byte for byte.
        QTest::newRow("export") << "ButtonMemberExport"
                                << QByteArray("Race No,First Name,Last Name,Club,Gender,Age,RFID\n"
                                              "3,Ann,Archer,,,,E2AA,\n20,Bea,Baker,,,,,\n");
        // This template ends its line with a carriage return and a line feed, while the export
        // above uses a line feed alone.
        QTest::newRow("simple") << "ButtonExportSimpleTemplate"
                                << QByteArray("Race No,RFID,First Name,Last Name,Age,Gender,Club,\r\n");
        QTest::newRow("full") << "ButtonExportFullTemplate" << TvlmMemberDataForm::GetMemberFileHeader().toLocal8Bit();
    }
    void exportAndTemplates()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, content);
        setMembers({member("20", "Bea", "Baker"), member("3", "Ann", "Archer", "E2AA")});
        form->RefreshMemberGrid();
        QVERIFY(rowsReady());
        // The template buttons work with a member file as the source.
        TRegForm->SetUseMemberDataFile(true);
        form->UpdateMemberDataControls();
        const QString path = TestSupport::homePath() + QStringLiteral("/out.csv");
        // The same steps serve all three buttons, so both dialog titles get an answer, whichever
        // one the button opens.
        DialogGateway::addAnswer(QStringLiteral("Export to CSV"), path, 1);
        DialogGateway::addAnswer(QStringLiteral("Save As"), path, 1);
        QPushButton *b = form->findChild<QPushButton *>(button);
        QVERIFY(b);
        b->click();
        QFile f(path);
        // Opened without text mode, so the line endings are compared exactly as they were written.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        // A file that cannot be made is told, and nothing is written.
        const QString bad = TestSupport::homePath() + QStringLiteral("/a folder");
        // A folder already stands at the chosen path, so opening it as a file for writing has to
        // fail.
        QVERIFY(QDir().mkpath(bad));
        DialogGateway::addAnswer(QStringLiteral("Export to CSV"), bad, 1);
        DialogGateway::addAnswer(QStringLiteral("Save As"), bad, 1);
        DialogGateway::addAnswer(QStringLiteral("Could not open"), QStringLiteral("OK"), 1);
        DialogGateway::clearShownTexts();
        b->click();
        // Only the last text is compared, since others may have been shown before the error.
        QVERIFY(shown().last().startsWith(QStringLiteral("Could not open ") + bad));
        QVERIFY(QFileInfo(bad).isDir());
    }

    void memberDataSourceClearsOnlyWhenConfirmed()
    {
        TRegForm->SetUseMemberDataFile(false);
        form->UpdateMemberDataControls();
        setMembers({member("1", "Ann", "Archer")});
        SettingsMemberDataGroup *g = form->GroupBoxMemberData;
        const QString question = QStringLiteral("Changing this setting will clear current member data");
        DialogGateway::addAnswer(question, QStringLiteral("No"), 1);
        // The click itself moves the selection to the file option. After the answer No the form
        // has to move it back, and leave both the setting and the member untouched.
        g->RadioButtonUseMemberDataFile->click();
        QVERIFY(g->RadioButtonUseWebData->isChecked());
        QVERIFY(!TRegForm->UseMemberDataFile);
        QCOMPARE(vlmMemberDataForm->MemberCount, 1);

        DialogGateway::addAnswer(question, QStringLiteral("Yes"), 1);
        g->RadioButtonUseMemberDataFile->click();
        QVERIFY(TRegForm->UseMemberDataFile);
        QCOMPARE(vlmMemberDataForm->MemberCount, 0);
        QVERIFY(g->ButtonMemberFile->isEnabled());
        // The web controls have no use while the members come from a file. They are hidden along
        // with the change of source, and the refresh button returns when the source is switched
        // back below.
        QVERIFY(form->BoxWeb->ButtonRefresh->isHidden());
        QVERIFY(form->BoxWeb->EditPassword->isHidden());
        QVERIFY(g->GroupBoxMemberLoadProgress->isHidden());

        // Back to the service's data: nothing to clear, no question.
        DialogGateway::clearShownTexts();
        g->RadioButtonUseWebData->click();
        QVERIFY(shown().isEmpty());
        QVERIFY(!TRegForm->UseMemberDataFile);
        QVERIFY(!form->BoxWeb->ButtonRefresh->isHidden());
        QVERIFY(!g->ButtonMemberFile->isEnabled());
    }

    // ---- wave times ----

    void waveListFromMembers()
    {
        // Wave 3 occurs twice with different times, wave 2 has no member, and "x" and "5000" are
        // not accepted as wave numbers.
        setMembers({member("1", "A", "A", "", "1", "0.5"), member("2", "B", "B", "", "3", "9:30"),
                    member("3", "C", "C", "", "x"), member("4", "D", "D", "", "5000", "1:00"),
                    member("5", "E", "E", "", "3", "10:00")});
        form->RefreshWaveTimes();
        QVERIFY(form->HasWaveTimes());
        // The list is indexed by wave number, so with 3 as the highest accepted wave it has the
        // entries 0 to 3. Wave 0 and waves beyond the end read as 0.
        QCOMPARE(form->WaveTimes->WaveList.size(), 4);
        QCOMPARE(form->GetWaveTime(1), 43200001u);
        QCOMPARE(form->GetWaveTime(2), 0u);
        // The later member of a wave wins.
        QCOMPARE(form->GetWaveTime(3), 36000000u);
        QCOMPARE(form->GetWaveTime(4), 0u);
        QCOMPARE(form->GetWaveTime(0), 0u);
        THVStringGrid *grid = form->BoxWaveTimes->WaveTimesGrid;
        // The grid has no row for wave 0, so wave n stands in row n - 1. Wave 2, which has no
        // member, gets a row with empty cells.
        QCOMPARE(grid->rowCount(), 3);
        QCOMPARE(grid->Cells(1, 0), QStringLiteral("12:00:00"));
        QCOMPARE(grid->Cells(0, 1), QString());
        QCOMPARE(grid->Cells(1, 2), QStringLiteral("10:00:00"));
    }

    void editedWaveTimeLastsUntilReset()
    {
        setMembers({member("1", "A", "A", "", "2", "9:00")});
        form->RefreshWaveTimes();
        QString asked;
        // Stands in for the edit dialog: it records the title, writes the new time through the
        // reference and returns true as if the user had accepted.
        form->WaveTimes->EditWaveTime = [&asked](const QString &title, quint32 &ms) {
            asked = title;
            ms = 10 * 3600000;
            return true;
        };
        // An empty row (no member of wave 1) asks nothing.
        form->WaveTimes->WaveTimesGridClick(0);
        QVERIFY(asked.isEmpty());
        form->WaveTimes->WaveTimesGridClick(1);
        QCOMPARE(asked, QStringLiteral("Edit wave 2 time"));
        QCOMPARE(form->GetWaveTime(2), 36000000u);
        QVERIFY(!form->BoxWaveTimes->ButtonReset->isHidden());
        QCOMPARE(form->BoxWaveTimes->WaveTimesGrid->Cells(1, 1), QStringLiteral("10:00:00"));
        // After an edit every wave up to the highest is listed.
        QCOMPARE(form->BoxWaveTimes->WaveTimesGrid->Cells(1, 0), QStringLiteral("00:00:00"));
        form->BoxWaveTimes->ButtonReset->click();
        // Reset discards the edited ten hours and takes the member's own time again: 9 * 3600000 =
        // 32400000.
        QCOMPARE(form->GetWaveTime(2), 32400000u);
        QVERIFY(form->BoxWaveTimes->ButtonReset->isHidden());
        // The hook holds a reference to the local text of this test, so it must not stay installed
        // on the shared form after the test returns.
        form->WaveTimes->EditWaveTime = nullptr;
    }

    // ---- records ----

    void recordsMergeEventAndGenderCells()
    {
        // The name is taken from the registry form, so the records carry an event the program
        // knows without the test fixing its text.
        const QString event = TRegForm->GetEvent(1).name;
        QVERIFY(!event.isEmpty());
        // The lists run in parallel: entry i of each one belongs to record i. The two records
        // share event and gender and differ in age and time.
        vlmCentreRecordsForm->SetRecordsFromWeb({"10", "12"}, {"M", "M"}, {event, event}, {"12.1", "11.9"},
                                                {"12.10", "11.90"}, {"ss.ss", "ss.ss"}, {"l1", "l1"}, {"Home", "Home"});
        form->RefreshRecordGrid();
        THVStringGrid *grid = form->BoxCentreRecords->CentreRecordsGrid;
        QCOMPARE(grid->rowCount(), 2);
        // Equal neighbours in the event and gender columns become one cell two rows high, while
        // age and time keep a cell for each record.
        QCOMPARE(grid->rowSpan(0, 0), 2);
        QCOMPARE(grid->rowSpan(0, 1), 2);
        QCOMPARE(grid->Cells(2, 0), QStringLiteral("10"));
        QCOMPARE(grid->Cells(3, 1), QStringLiteral("11.90"));
        QCOMPARE(form->BoxCentreRecords->BoxCentreRecordsGrid->title(), QString());
        // The title is empty while there are records, so clearing them and refreshing is what
        // brings the message back.
        vlmCentreRecordsForm->ClearRecords(false);
        form->RefreshRecordGrid();
        QCOMPARE(form->BoxCentreRecords->BoxCentreRecordsGrid->title(), QStringLiteral("No Records Loaded"));
    }
};

// The test class with its Q_OBJECT macro is declared in this source file and not in a header,
// which is why the moc file has to be included at the end, after the class.
VELMORA_TEST_MAIN(TestSettingsMembers)
#include "tst_settingsmembers.moc"
