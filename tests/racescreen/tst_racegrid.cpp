/*
 * Runs the race grid's view, proxy, member pick list, drag handling and column dialog and checks
 * both what they show and what they change in the engine. Tests that need a race build one with
 * makeForm or makeSprints, feed times in through addRecord, act on the view, then read cell texts
 * through the proxy and records from Engine.TimeLists[0]. Settings, member store and dialogs are
 * globals made once in initTestCase; init resets the switches before a test and cleanup deletes
 * view and form. A question's answer must be queued in DialogGateway before the action that asks
 * it. View rows and source rows part ways once the grid is sorted or filtered, so SourceRow and
 * ViewRow translate between them.
 */
#include "TestSupport.h"

#include "core/Registry.h"
#include "core/TDragObjectHV.h"
#include "core/THVStringGrid.h"
#include "core/TimeSlicer.h"
#include "core/TimeText.h"
#include "core/vlmLogging.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "race/RaceGridModel.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/RaceLowerPanel.h"
#include "racescreen/RaceSourceStrip.h"
#include "racescreen/vlmDrovoraMemberGrid.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "racescreen/vlmDrovoraRaceGridDrag.h"
#include "racescreen/vlmDrovoraRaceGridProxy.h"
#include "racescreen/vlmSelectColumns.h"
#include "radio/Unitdata.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollBar>

#include <tuple>

// The race grid over the engine's rows, offscreen: a Pack race and a Sprints
// race of eight lanes, with a member store of a dozen members.
class TestRaceGrid : public QObject
{
    Q_OBJECT

    TvlmDrovoraForm *form = nullptr;
    // Borrowed from the form's grids, but the set-up gives it a null parent, which ends Qt's
    // parent ownership. From then on cleanup has to delete it separately from the form.
    TvlmRaceGridView *view = nullptr;

    // With `withGuid` false the GUID stays empty, so such a member can be told apart only by its
    // number; memberGridIgnoredCharactersAndNumbers relies on that for member 17.
    static void addMember(const QString &number, const QString &first, const QString &last,
                          const QString &age = QStringLiteral("U12"), const QString &gender = QStringLiteral("M"),
                          bool withGuid = true)
    {
        auto m = std::make_shared<s_member_data>();
        m->guid = withGuid ? QStringLiteral("guid-") + number : QString();
        m->membershipnumber = number;
        m->firstname = first;
        m->surname = last;
        // The pick list searches this joined text, so a typed part may lie in either name: "an"
        // finds both "Dan Vance" and "Stan Bell".
        m->athlete = first + QLatin1Char(' ') + last;
        m->agegroup = age;
        m->gender = gender;
        vlmMemberDataForm->AddMember(m);
    }

    // Sends one time through the form's own insertion and returns the shared record, not a copy.
    // Tests change its fields afterwards and the grid shows the new values, but laps and places
    // follow only after RecalculateTimes. The defaults give an unnamed manual time at source 0
    // without a lane.
    TriggerRef addRecord(quint32 time, const QString &id = QString(), const QString &athlete = QString(),
                         quint32 source = 0, qint32 lane = 0, quint32 type = TRIGGER_MANUAL)
    {
        TriggerRef r = NewTimeRecord();
        r->time = time;
        r->id = id;
        r->athlete = athlete;
        r->source = source;
        r->sourceText = form->Engine.SourceNames.value(int(source));
        r->lane = lane;
        r->type = type;
        r->status = QStringLiteral("OK");
        form->InsertTimeRecord(r, true, true);
        return r;
    }

    // Builds a race of the given type with its grid in a window of its own. The type has to be in
    // the settings before the form is constructed. QVERIFY returns from this helper alone: if the
    // window is not exposed, the failure is recorded and the steps after it are skipped, but the
    // calling test still goes on.
    void makeForm(int raceType)
    {
        TRegForm->RFIDLayout = raceType;
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
        form->InitRaces();
        view = form->Grids->RaceGridView();
        // The grid is tested on its own, without the window around it.
        view->setParent(nullptr);
        // The width leaves room for far-right columns such as PB, whose cell rectangles the tests
        // use as mouse positions. The height is too small for 60 rows, which newRowsStayInSight
        // needs in order to scroll.
        view->resize(2600, 900);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        // A widget has the keyboard focus only while its window is active, and
        // clickInMemberListPicksAsEnterDoes waits for the athlete editor to get it.
        view->activateWindow();
        form->ShowRaceGrid();
    }

    // Sprints, lanes 1 to 8; lanes 3 and 5 have members in the race slot.
    void makeSprints()
    {
        // Lane count, first lane and race type are read from the settings, so they are set before
        // the form exists. The grid then has eight rows, one for each lane, even before a time
        // arrives.
        TRegForm->NumberOfLanes = 8;
        TRegForm->StartLane = 1;
        TRegForm->RFIDLayout = 0;
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
        form->InitRaces();
        s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
        // The slot's member array is indexed by lane number: members[3] is the runner of lane 3,
        // shown as "7 - Ann Lee". Lanes 3 and 5 are filled before ShowRaceGrid; the other lanes
        // stay unnamed, which the tests on naming and moving times depend on.
        race.members[3].membershipnumber = QStringLiteral("7");
        race.members[3].athlete = QStringLiteral("Ann Lee");
        race.members[5].membershipnumber = QStringLiteral("10");
        race.members[5].athlete = QStringLiteral("Dee Fenn");
        view = form->Grids->RaceGridView();
        view->setParent(nullptr);
        view->resize(2600, 900);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        form->ShowRaceGrid();
    }

    // The shown row of a lane in a lane race.
    int laneRow(int lane) const
    {
        // Searches the shown rows by the lane cell's text, so the result is a view row that stays
        // right under a sort or filter. Calls that take a source row, such as OpenEditor, need it
        // passed through SourceRow first. The whole text is compared, so lane 1 cannot match a
        // "10".
        for (int v = 0; v < view->Proxy()->rowCount(); ++v)
            if (view->CellText(RaceGridCol::Lane, v) == QString::number(lane))
                return v;
        // Reached when no shown row has that lane, for example in a race without a lane column
        // text.
        return -1;
    }

    // A lane's times stand side by side in the model, starting at ColFirstTime: `which` 0 is the
    // first time, 1 the second. The result is null when the lane has fewer times, which the tests
    // use to check that a time has gone.
    TriggerRef laneTime(int lane, int which = 0) const
    {
        return form->RaceGrid()->object(view->SourceRow(laneRow(lane)), RaceGridModel::ColFirstTime + which);
    }

  private slots:
    // These globals outlive the single tests. A test that swaps the member list or changes a
    // stored setting must put it back, because init resets only the switches it names.
    void initTestCase()
    {
        // A fixed clock keeps results that depend on the date or time of day the same on each run.
        PlatformClock::setNow(QDateTime(QDate(2026, 5, 9), QTime(10, 0)));
        TRegForm = new TTRegForm();
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmPersonalBestForm = new TvlmPersonalBestForm();
        vlmCentreRecordsForm = new TvlmCentreRecordsForm();
        vlmSelectColumnsForm = new TvlmSelectColumnsForm();
        // The pick-list tests count on these exact names. Seven hold "an" (7 and 11 to 16), four
        // of them hold "ann" (7, 11, 12, 13), and 991234 ends in the digits typed when two leading
        // characters are ignored. A new or renamed member can change the expected counts and their
        // order.
        addMember(QStringLiteral("7"), QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("U12"),
                  QStringLiteral("F"));
        addMember(QStringLiteral("8"), QStringLiteral("Bob"), QStringLiteral("Ray"));
        addMember(QStringLiteral("9"), QStringLiteral("Cal"), QStringLiteral("Moss"));
        addMember(QStringLiteral("10"), QStringLiteral("Dee"), QStringLiteral("Fenn"), QStringLiteral("U14"),
                  QStringLiteral("F"));
        addMember(QStringLiteral("991234"), QStringLiteral("Zed"), QStringLiteral("Ko"));
        addMember(QStringLiteral("11"), QStringLiteral("Joanne"), QStringLiteral("Low"));
        addMember(QStringLiteral("12"), QStringLiteral("Hannah"), QStringLiteral("Quill"));
        addMember(QStringLiteral("13"), QStringLiteral("Annie"), QStringLiteral("Park"));
        addMember(QStringLiteral("14"), QStringLiteral("Dan"), QStringLiteral("Vance"));
        addMember(QStringLiteral("15"), QStringLiteral("Fran"), QStringLiteral("Oak"));
        addMember(QStringLiteral("16"), QStringLiteral("Stan"), QStringLiteral("Bell"));
        addMember(QStringLiteral("17"), QStringLiteral("Gus"), QStringLiteral("Nog"), QStringLiteral("U12"),
                  QStringLiteral("M"), false);
    }

    // QtTest calls this before each test function and again before each data row, so a row starts
    // with the same switches whatever the row before it did.
    void init()
    {
        // An answer left over from a test that ended early would otherwise be given to the next
        // test's question.
        DialogGateway::clearAnswers();
        TRegForm->WarnUnknown = false;
        TRegForm->WarnMultiple = false;
        TRegForm->WarnAgeGender = false;
        TRegForm->ShowAgeGender = false;
        TRegForm->IDLookupIgnore = 0;
        TRegForm->RFIDInOutCount = false;
        TRegForm->RFIDUseLapAndWaveTime = false;
        TRegForm->UseRFIDRaceScreenAsCheckpoint = false;
        TRegForm->DrawPlaceIcon = true;
        TRegForm->NGNumberOfLanes = 10;
    }

    // Deleting a null pointer does nothing, so tests that make no form, such as typeNames, pass
    // through here unharmed. The pointers are cleared so that the next run does not delete the
    // same objects again.
    void cleanup()
    {
        delete view;
        view = nullptr;
        delete form;
        form = nullptr;
    }

    // ---- Texts, captions, columns ---------------------------------------------

    void typeNames_data()
    {
        // A `_data` slot fills the table for the slot of the same name, which QtTest then runs
        // once for each row. The rows show that the lane field changes its meaning with the type:
        // a radio unit, a trigger, a lane or a starter.
        QTest::addColumn<quint32>("type");
        QTest::addColumn<int>("lane");
        QTest::addColumn<QString>("text");
        // Antenna types count from 0 and their names from 1, so type 2 reads "Antenna3". With a
        // lane set, as in the next row, the lane is the unit: type 0 and lane 4 read "Unit4 Ant1".
        QTest::newRow("antenna") << 2u << 0 << "Antenna3";
        QTest::newRow("radio unit antenna") << 0u << 4 << "Unit4 Ant1";
        QTest::newRow("manual") << 4u << 0 << "Manual";
        QTest::newRow("trigger") << 5u << 3 << "Trigger3";
        QTest::newRow("gate") << 6u << 0 << "Gate";
        QTest::newRow("lane gate") << 6u << 2 << "Lane2";
        // Starters count from 0 in the lane field, so lane 1 is "Starter 2". Lane 5 is no known
        // starter and falls back to plain "Trigger".
        QTest::newRow("starter 2") << 7u << 1 << "Starter 2";
        QTest::newRow("starter other") << 7u << 5 << "Trigger";
        QTest::newRow("gps trigger") << 8u << 4 << "Trigger4 GPS";
        QTest::newRow("gps gate") << 9u << 0 << "Gate GPS";
        QTest::newRow("gps starter 1") << 10u << 0 << "Starter 1 GPS";
        // Type 255 marks a record without a type and gives an empty cell, while an unlisted number
        // such as 12 gives "Unknown".
        QTest::newRow("blank record") << 255u << 0 << "";
        QTest::newRow("unknown") << 12u << 0 << "Unknown";
    }

    void typeNames()
    {
        QFETCH(quint32, type);
        QFETCH(int, lane);
        QFETCH(QString, text);
        QCOMPARE(TriggerTypeName(type, lane), text);
    }

    void accuracy_data()
    {
        QTest::addColumn<int>("trip");
        QTest::addColumn<bool>("gps");
        QTest::addColumn<QString>("text");
        // A trip time of 0 means nothing was measured, so there is no accuracy to give.
        QTest::newRow("no trip") << 0 << false << "N/A";
        // The GPS flag wins over the trip time: the 80 is not turned into a figure.
        QTest::newRow("gps") << 80 << true << "GPS";
        // This row and the next fit half of what is left after taking 36 ms off the trip: (56 -
        // 36) / 2 = 10 ms and (336 - 36) / 2 = 150 ms. A trip of 20 is below 36, and the last row
        // expects "N/A" for it instead of a negative figure.
        QTest::newRow("56 ms") << 56 << false << QStringLiteral("\u00B10.010");
        QTest::newRow("three digits") << 336 << false << QStringLiteral("\u00B10.150");
        QTest::newRow("shorter than the delay") << 20 << false << "N/A";
    }

    void accuracy()
    {
        QFETCH(int, trip);
        QFETCH(bool, gps);
        QFETCH(QString, text);
        QCOMPARE(AccuracyText(quint16(trip), gps), text);
    }

    void columnsPerRaceType_data()
    {
        QTest::addColumn<int>("raceType");
        // Columns are given as plain numbers, so these rows also pin the column order: moving a
        // column in the enum makes them fail, even though code that uses the names would still
        // compile.
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("width"); // 0: hidden
        QTest::newRow("pack #") << 1 << 1 << "#" << 35;
        QTest::newRow("pack lane never shown") << 1 << 2 << "Lane" << 0;
        QTest::newRow("pack athlete") << 1 << 3 << "Athlete/Team" << 200;
        QTest::newRow("pack club off") << 1 << 6 << "Club" << 0;
        QTest::newRow("pack event") << 1 << 7 << "Event" << 90;
        QTest::newRow("pack place") << 1 << 19 << "Overall Place" << 100;
        QTest::newRow("pack type") << 1 << 25 << "Type" << 75;
        QTest::newRow("pack edit columns") << 1 << 30 << "Edit Columns" << 120;
        // In Sprints the "#" column has neither caption nor width, since the lane column takes its
        // place; in a Pack race it is the other way round.
        QTest::newRow("sprints #") << 0 << 1 << "" << 0;
        QTest::newRow("sprints lane") << 0 << 2 << "Lane" << 60;
        QTest::newRow("sprints athlete") << 0 << 3 << "Athlete" << 200;
        QTest::newRow("sprints hc") << 0 << 11 << "HC#" << 0;
        QTest::newRow("sprints place") << 0 << 19 << "Place" << 100;
        QTest::newRow("sprints status") << 0 << 21 << "Status" << 95;
    }

    void columnsPerRaceType()
    {
        QFETCH(int, raceType);
        QFETCH(int, col);
        QFETCH(QString, caption);
        QFETCH(int, width);
        makeForm(raceType);
        QCOMPARE(view->model()->headerData(col, Qt::Horizontal).toString(), caption);
        QCOMPARE(view->isColumnHidden(col), width == 0);
        // A width is compared for shown columns only; for a hidden one the table's 0 is a marker
        // and not a width to read back.
        if (width > 0)
            QCOMPARE(view->columnWidth(col), width);
        // Column 0 is hidden in both race types of the table, which is why its rows start at
        // column 1.
        QVERIFY(view->isColumnHidden(0));
    }

    void packTextsAndColours()
    {
        makeForm(1);
        // The four records cover the choices for the athlete cell: ID with name, tag alone, name
        // alone, and nothing at all. Gender, type and trip time are set after insertion, and the
        // grid shows them without a rebuild.
        TriggerRef named = addRecord(61230, QStringLiteral("7"), QStringLiteral("Ann Lee"));
        named->gender = QStringLiteral("Girls");
        named->tripTime = 56;
        TriggerRef tag = addRecord(62000);
        tag->rfid = QStringLiteral("E2801160");
        // Three near-equal genders take different paths below: "Mixed" and "mix" get the male
        // colour, while exactly "Mix" gets no background at all, so upper and lower case matter
        // here.
        tag->gender = QStringLiteral("Mixed");
        TriggerRef name = addRecord(63000, QString(), QStringLiteral("Free Name"));
        name->gender = QStringLiteral("Mix");
        name->type = 7;
        name->lane = 1;
        TriggerRef boys = addRecord(64000);
        boys->gender = QStringLiteral("mix");
        // Places are worked out here, not when the fields above are set. The medal checks below
        // need the first two rows to have places 1 and 2.
        form->Records->RecalculateTimes();
        QCOMPARE(view->Proxy()->rowCount(), 4);
        QCOMPARE(view->CellText(RaceGridCol::Athlete, 0), QStringLiteral("7 - Ann Lee"));
        QCOMPARE(view->CellText(RaceGridCol::Athlete, 1), QStringLiteral("E2801160"));
        QCOMPARE(view->CellText(RaceGridCol::Athlete, 2), QStringLiteral("Free Name"));
        QCOMPARE(view->CellText(RaceGridCol::Type, 2), QStringLiteral("Starter 2"));
        QCOMPARE(view->CellText(RaceGridCol::RaceTime, 0), FormatRaceTime(61230, false));
        QCOMPARE(view->CellText(RaceGridCol::Accuracy, 0), QStringLiteral("\u00B10.010"));
        QCOMPARE(view->CellText(RaceGridCol::PlaceOverall, 0), QStringLiteral("1"));
        QCOMPARE(view->CellText(RaceGridCol::Uploaded, 0), QStringLiteral("5"));
        // The row column counts from 1, so view row 3 reads "4".
        QCOMPARE(view->CellText(RaceGridCol::Row, 3), QStringLiteral("4"));

        // A missing background gives an invalid variant and so the default brush, whose colour is
        // black. That differs from the expected colours, so a lost background fails the
        // comparison. The cell meant to have none is checked with isValid() instead.
        auto background = [this](int col, int row) {
            return view->model()->index(row, col).data(Qt::BackgroundRole).value<QBrush>().color();
        };
        QCOMPARE(background(RaceGridCol::Gender, 0), TvlmRaceGridProxy::FemaleColour);
        QCOMPARE(background(RaceGridCol::Gender, 1), TvlmRaceGridProxy::MaleColour);
        QVERIFY(!view->model()->index(2, RaceGridCol::Gender).data(Qt::BackgroundRole).isValid());
        QCOMPARE(background(RaceGridCol::Gender, 3), TvlmRaceGridProxy::MaleColour);

        // The winner's overall place carries the gold medal, unless medals are off.
        QCOMPARE(view->model()->index(0, RaceGridCol::PlaceOverall).data(RaceGridPicturesRole).value<QList<int>>(),
                 QList<int>{12});
        // The second-fastest time, 62000 against 61230, carries the next picture, number 11.
        QCOMPARE(view->model()->index(1, RaceGridCol::PlaceOverall).data(RaceGridPicturesRole).value<QList<int>>(),
                 QList<int>{11});
        TRegForm->DrawPlaceIcon = false;
        QVERIFY(!view->model()->index(0, RaceGridCol::PlaceOverall).data(RaceGridPicturesRole).isValid());

        // In/out laps: the lap column names and colours the direction.
        TRegForm->RFIDInOutCount = true;
        // The lap is written straight into the record and not recalculated afterwards, so the
        // value stands. An odd lap leads out and an even one back in: 1 is "1-OUT" in red, 2 is
        // "2-IN" in green.
        named->lap = 1;
        QCOMPARE(view->CellText(RaceGridCol::Lap, 0), QStringLiteral("1-OUT"));
        QCOMPARE(background(RaceGridCol::Lap, 0), QColor(Qt::red));
        named->lap = 2;
        QCOMPARE(view->CellText(RaceGridCol::Lap, 0), QStringLiteral("2-IN"));
        QCOMPARE(background(RaceGridCol::Lap, 0), QColor(Qt::green));
    }

    // What the grid draws of its cells: the background role over the row,
    // the text inside the cell's margins (a long one cut short, never into
    // the next cell), and the text again after the grid's font changed.
    void cellsDrawTheirLook()
    {
        // The checks here work on painted pixels, not on model roles, so they also catch a
        // delegate that ignores the colours or lets text run over. One row has a gender and a
        // name, the other has neither.
        makeForm(1);
        TriggerRef named = NewTimeRecord();
        named->time = 61230;
        named->id = QStringLiteral("7");
        named->athlete = QStringLiteral("Ann Lee");
        named->gender = QStringLiteral("Girls");
        form->InsertTimeRecord(named, true, true);
        addRecord(62000); // no gender: the row's band
        form->Records->RecalculateTimes();
        // Makes the athlete column too narrow for its text, which forces the shortened drawing
        // that is checked below.
        view->setColumnWidth(RaceGridCol::Athlete, 60);
        // A hidden column has an empty rectangle and could hold no stray ink, so the spill check
        // on the Age cell would pass without testing anything.
        QVERIFY(!view->isColumnHidden(RaceGridCol::Age));

        // The image shows the viewport, and visualRect gives viewport coordinates, so a cell's
        // rectangle can be used on the image directly as long as one logical pixel is one image
        // pixel.
        const auto picture = [this] { return view->viewport()->grab().toImage(); };
        const auto cell = [this](int col, int row) { return view->visualRect(view->model()->index(row, col)); };
        // Dark pixels (text) in a rectangle.
        const auto ink = [](const QImage &image, const QRect &area) {
            // The comparison adds 1 for a pixel darker than grey level 100 and 0 otherwise. Both
            // bounds are inclusive because QRect's right() and bottom() are the last pixels inside
            // the rectangle.
            int count = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    count += qGray(image.pixel(x, y)) < 100;
            return count;
        };
        const auto inkHeight = [](const QImage &image, const QRect &area) {
            int top = -1, bottom = -1;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (qGray(image.pixel(x, y)) < 100) {
                        // Lines are visited from top to bottom, so the first hit fixes the top and
                        // each later hit moves the bottom down.
                        top = top < 0 ? y : top;
                        bottom = y;
                    }
            return top < 0 ? 0 : bottom - top + 1;
        };

        QImage shot = picture();
        const QRect gender = cell(RaceGridCol::Gender, 0);
        // Sampled two pixels in from opposite corners, clear of grid lines and centred text, to
        // show that the colour fills the whole cell and not just the area around the text.
        QCOMPARE(shot.pixelColor(gender.left() + 2, gender.top() + 2), TvlmRaceGridProxy::FemaleColour);
        QCOMPARE(shot.pixelColor(gender.right() - 2, gender.bottom() - 2), TvlmRaceGridProxy::FemaleColour);
        const QRect unnamedGender = cell(RaceGridCol::Gender, 1);
        QCOMPARE(shot.pixelColor(unnamedGender.left() + 2, unnamedGender.top() + 2), TvlmRaceGridProxy::BandColour);

        // "7 - Ann Lee" does not fit 60 pixels: cut short within the cell.
        const QRect athlete = cell(RaceGridCol::Athlete, 0);
        QVERIFY(ink(shot, athlete.adjusted(0, 1, 0, -1)) > 20);
        // The last two pixel columns of the cell must be free of ink, so the shortened text ends
        // before the margin and does not merely get clipped at the border.
        QCOMPARE(ink(shot, QRect(athlete.right() - 1, athlete.top() + 1, 2, athlete.height() - 2)), 0);
        // No age was given, so dark pixels inside this cell could only have come from the long
        // name beside it.
        QCOMPARE(ink(shot, cell(RaceGridCol::Age, 0).adjusted(1, 1, -1, -1)), 0);
        const QRect time = cell(RaceGridCol::RaceTime, 0);
        QVERIFY(ink(shot, time) > 20);

        // A bigger font draws bigger text, in the cells already drawn before,
        // still centred in its cell.
        const int before = inkHeight(shot, time);
        QFont font = view->font();
        font.setPointSizeF(font.pointSizeF() * 2);
        view->setFont(font);
        shot = picture();
        // The rectangle is asked for again because the larger font may have changed the layout.
        const QRect bigTime = cell(RaceGridCol::RaceTime, 0);
        const int after = inkHeight(shot, bigTime);
        // Doubling the font size need not double the pixel height exactly, so growth by more than
        // half is enough: a height of 10 must become at least 16.
        QVERIFY2(after > before * 3 / 2, qPrintable(QStringLiteral("%1 then %2").arg(before).arg(after)));
        // Both limits start at the opposite edge, so the first dark pixel sets them both. Without
        // any ink the two gaps would come out equal, but the height check above has already
        // excluded that.
        int left = bigTime.right(), right = bigTime.left();
        for (int y = bigTime.top(); y <= bigTime.bottom(); ++y)
            for (int x = bigTime.left(); x <= bigTime.right(); ++x)
                if (qGray(shot.pixel(x, y)) < 100) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        const int gapLeft = left - bigTime.left();
        const int gapRight = bigTime.right() - right;
        // Three pixels of difference are allowed, because glyphs have uneven side bearings and an
        // odd remainder cannot be split evenly.
        QVERIFY2(qAbs(gapLeft - gapRight) <= 3, qPrintable(QStringLiteral("%1 | %2").arg(gapLeft).arg(gapRight)));
    }

    // Of the 300 times, those with an index divisible by 3 belong to source 1: 100 at the
    // checkpoint and 200 at the finish. The counts below follow from that split.
    void sourceFilterOnPackRace()
    {
        makeForm(1);
        for (int i = 0; i < 300; ++i)
            addRecord(60000 + quint32(i) * 100, QString(), QString(), i % 3 == 0 ? 1 : 0);
        form->RebuildRaceGrid();
        QCOMPARE(view->Proxy()->rowCount(), 300);
        // Unticking "Finish" on the source strip leaves the 100 checkpoint records, in order.
        RaceSourceStrip *strip = form->LowerPanel->PanelSource;
        // Filter entries stand one place after the source they belong to: entry 1 is the finish,
        // source 0, and entry 2 is the first checkpoint, source 1.
        strip->SourceTabMouseUp(strip->SourceFilters[1].label);
        QCOMPARE(view->Proxy()->rowCount(), 100);
        QCOMPARE(view->CellText(RaceGridCol::Source, 0), QStringLiteral("CP1"));
        // The row number is the record's place in the race, not in the filtered view. The second
        // checkpoint time is index 3, so its cell reads "4".
        QCOMPARE(view->CellText(RaceGridCol::Row, 1), QStringLiteral("4"));
        QCOMPARE(view->SourceFilterStates[1], Qt::Unchecked);
        // A greyed box does not count as ticked.
        strip->SourceFilters[1].box->setCheckState(Qt::PartiallyChecked);
        // Setting the box in code does not go through the strip's mouse handler, so the filter has
        // to be run by hand before the count can be trusted.
        form->Grids->FilterRaceGridRows();
        QCOMPARE(view->Proxy()->rowCount(), 100);
        // The handler takes the box as well as the label, and from the greyed state a click ticks
        // the source again.
        strip->SourceTabMouseUp(strip->SourceFilters[1].box);
        QCOMPARE(view->Proxy()->rowCount(), 300);
        QCOMPARE(view->CellText(RaceGridCol::Row, 299), QStringLiteral("300"));
        // The engine sees the filter too (its repeated-entry test skips hidden rows).
        strip->SourceTabMouseUp(strip->SourceFilters[2].label);
        // Here the row is a source row: row 0 is a checkpoint time and now hidden, row 1 a finish
        // time and still shown.
        QVERIFY(form->RaceGrid()->isRowHidden(0));
        QVERIFY(!form->RaceGrid()->isRowHidden(1));
    }

    // Member 8 has two times, so the one at 90000 is lap 2; member 9's single time is lap 1. With
    // lap and wave times in use the two first laps are hidden and one row is left. Used as a
    // checkpoint, the same screen shows all three.
    void firstLapsHiddenInRFIDRaces()
    {
        TRegForm->RFIDUseLapAndWaveTime = true;
        makeForm(3);
        addRecord(60000, QStringLiteral("8"));
        addRecord(90000, QStringLiteral("8"));
        addRecord(95000, QStringLiteral("9"));
        // The filter goes by lap number, and the laps are set here.
        form->Records->RecalculateTimes();
        QCOMPARE(view->Proxy()->rowCount(), 1);
        QCOMPARE(view->CellText(RaceGridCol::Lap, 0), QStringLiteral("2"));
        TRegForm->UseRFIDRaceScreenAsCheckpoint = true;
        // The changed switch takes effect when the filter runs again, not by itself.
        form->Grids->FilterRaceGridRows();
        QCOMPARE(view->Proxy()->rowCount(), 3);
    }

    // Clicks on one header go through ascending, descending and back to arrival order.
    void sortingCycle()
    {
        makeForm(1);
        TriggerRef a = addRecord(61000);
        a->age = QStringLiteral("u14");
        TriggerRef b = addRecord(62000);
        TriggerRef c = addRecord(63000);
        c->age = QStringLiteral("U12");
        // Reads the ages in shown order, so the lists below describe the sorted view and not the
        // engine's list.
        auto ages = [this] {
            QStringList list;
            for (int v = 0; v < view->Proxy()->rowCount(); ++v)
                list << view->CellText(RaceGridCol::Age, v);
            return list;
        };
        // The record without an age stays last in both directions; descending is therefore not
        // simply the ascending list reversed. The third click brings back the order 61000, 62000,
        // 63000.
        view->RaceGridClickSort(RaceGridCol::Age);
        QCOMPARE(ages(), (QStringList{"U12", "u14", ""}));
        view->RaceGridClickSort(RaceGridCol::Age);
        QCOMPARE(ages(), (QStringList{"u14", "U12", ""}));
        view->RaceGridClickSort(RaceGridCol::Age);
        QCOMPARE(ages(), (QStringList{"u14", "", "U12"}));
        // Times sort by their value, not their text.
        a->time = 9 * 60000;
        b->time = 10 * 60000;
        c->time = 59000;
        // A click on a different column begins its own cycle at ascending, whatever state the age
        // column was in.
        view->RaceGridClickSort(RaceGridCol::RaceTime);
        QCOMPARE(view->SourceRow(0), 2);
        QCOMPARE(view->SourceRow(2), 1);
    }

    // A new time stands where the grid's sort puts it, and a source the strip
    // leaves out stays out; in a Pack race new times come last until the
    // grid is sorted again.
    void newTimesTakeTheirSortedPlace()
    {
        // A race type whose grid sorts again on each time (Pack keeps its arrival order).
        makeForm(5);
        // Sixty times from 60000 to 119000, alternating between finish and first checkpoint, so 30
        // of them belong to source 1.
        for (int i = 0; i < 60; ++i)
            addRecord(60000 + 1000 * quint32(i), QString(), QString(), quint32(i % 2));
        auto shownTimes = [this] {
            QList<quint32> times;
            for (int v = 0; v < view->Proxy()->rowCount(); ++v)
                times << form->RaceGrid()->shownRecord(view->SourceRow(v))->time;
            return times;
        };
        // Takes the list by value and sorts the copy, so comparing it with the shown times asks
        // whether those are already in order. It cannot tell that a time is missing; the row
        // counts further down do that.
        auto sorted = [](QList<quint32> times, bool ascending) {
            std::stable_sort(times.begin(), times.end(),
                             [ascending](quint32 a, quint32 b) { return ascending ? a < b : b < a; });
            return times;
        };
        view->RaceGridClickSort(RaceGridCol::RaceTime);
        // The four values hit different spots: after all rows, between the first two, just behind
        // the old last row at 119000, and before all rows.
        for (quint32 time : {900000u, 60500u, 119500u, 30000u}) {
            addRecord(time);
            QCOMPARE(shownTimes(), sorted(shownTimes(), true));
        }
        // The second click on the column turns the order round, so 95500 belongs between 96000 and
        // 95000, 1000000 first and 1000 last.
        view->RaceGridClickSort(RaceGridCol::RaceTime);
        for (quint32 time : {95500u, 1000000u, 1000u}) {
            addRecord(time);
            QCOMPARE(shownTimes(), sorted(shownTimes(), false));
        }
        // Back to arrival order: the newest row is last.
        view->RaceGridClickSort(RaceGridCol::RaceTime);
        const TriggerRef last = addRecord(2000);
        // In arrival order the shown row of a new time is the last one although its value, 2000,
        // is among the smallest.
        QCOMPARE(view->SourceRow(view->Proxy()->rowCount() - 1), form->RaceGrid()->findRow(last.get()));
        QCOMPARE(view->Proxy()->rowCount(), form->Engine.TimeLists[0].size());

        // Unticking the first checkpoint on the source strip leaves its new times out.
        RaceSourceStrip *strip = form->LowerPanel->PanelSource;
        strip->SourceTabMouseUp(strip->SourceFilters[2].label);
        const int shown = view->Proxy()->rowCount();
        // The list holds 68 times by now: the first 60, then four, three and one more. The later
        // eight are finish times, so leaving out source 1 removes 30 and leaves 38.
        QCOMPARE(shown, form->Engine.TimeLists[0].size() - 30);
        const TriggerRef hidden = addRecord(3000, QString(), QString(), 1);
        QCOMPARE(view->Proxy()->rowCount(), shown);
        // ViewRow gives -1 for a record that is in the race but filtered out, so the time was
        // accepted and only its row is missing.
        QCOMPARE(view->ViewRow(form->RaceGrid()->findRow(hidden.get())), -1);
        addRecord(3500);
        QCOMPARE(view->Proxy()->rowCount(), shown + 1);
        // Ticked in code and not by a click, hence the explicit filter run that follows.
        strip->SourceFilters[2].box->setCheckState(Qt::Checked);
        form->Grids->FilterRaceGridRows();
        addRecord(4000);
        QCOMPARE(view->Proxy()->rowCount(), form->Engine.TimeLists[0].size());
    }

    void packTimesComeLastUntilSortedAgain()
    {
        makeForm(1);
        for (int i = 0; i < 40; ++i)
            addRecord(60000 + 1000 * quint32(i), QString(), QString(), quint32(i % 2));
        // Two clicks leave the grid sorted latest first. A new time of 900000 would then belong at
        // the top, yet it must come last, which shows that a Pack race does not sort on arrival.
        view->RaceGridClickSort(RaceGridCol::RaceTime);
        view->RaceGridClickSort(RaceGridCol::RaceTime); // latest first
        for (quint32 time : {30000u, 900000u, 70500u}) {
            const TriggerRef r = addRecord(time);
            QCOMPARE(view->SourceRow(view->Proxy()->rowCount() - 1), form->RaceGrid()->findRow(r.get()));
            QCOMPARE(view->Proxy()->rowCount(), form->Engine.TimeLists[0].size());
        }
        // Unticking the first checkpoint leaves its new times out.
        RaceSourceStrip *strip = form->LowerPanel->PanelSource;
        strip->SourceTabMouseUp(strip->SourceFilters[2].label);
        // At this point there are 43 times, 20 of them at the checkpoint, so 23 rows are shown.
        const int shown = view->Proxy()->rowCount();
        const TriggerRef hidden = addRecord(3000, QString(), QString(), 1);
        QCOMPARE(view->Proxy()->rowCount(), shown);
        QCOMPARE(view->ViewRow(form->RaceGrid()->findRow(hidden.get())), -1);
        const TriggerRef kept = addRecord(3500);
        // `shown` was the row count before this time, so it is also the index of the row added
        // after it.
        QCOMPARE(view->SourceRow(shown), form->RaceGrid()->findRow(kept.get()));
        // Sorting again puts every time in its place.
        view->RaceGridClickSort(RaceGridCol::RaceTime); // arrival order
        view->RaceGridClickSort(RaceGridCol::RaceTime); // earliest first
        // Each row is compared with its neighbour above, starting at 1; equal times may stand in
        // either order.
        for (int v = 1; v < view->Proxy()->rowCount(); ++v)
            QVERIFY(form->RaceGrid()->shownRecord(view->SourceRow(v - 1))->time <=
                    form->RaceGrid()->shownRecord(view->SourceRow(v))->time);
    }

    // A new time keeps the newest rows in sight: in arrival or rising order
    // the grid goes to its last row when the fifth row from the end is on
    // screen; sorted latest first, to its first row when its fourth row is;
    // never while a cell is being edited, and never when scrolled elsewhere.
    void newRowsStayInSight_data()
    {
        // `rows` is how far the scroll bar stands from the chosen end before the new time arrives,
        // one unit being one row.
        QTest::addColumn<bool>("latestFirst");
        QTest::addColumn<bool>("fromTop"); // `rows` counts from the grid's top, else from its end
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("goesTo");
        QTest::newRow("at the last row") << false << false << 0 << false << "last";
        // Three steps above the end, the last whole row on screen is index 56 of 60. Once the new
        // time makes it 61 rows, that is the fifth from the end, the furthest position from which
        // the grid still follows. Eight steps up leaves it alone.
        QTest::newRow("the fifth row from the end on screen") << false << false << 3 << false << "last";
        QTest::newRow("scrolled further up") << false << false << 8 << false << "stays";
        QTest::newRow("at the top") << false << true << 0 << false << "stays";
        QTest::newRow("a cell being edited") << false << false << 0 << true << "stays";
        // Scrolled down by 2, the top row on screen is index 2, so the fourth row, index 3, is
        // still in view. Scrolled down by 10 it is not.
        QTest::newRow("latest first, the fourth row on screen") << true << true << 2 << false << "first";
        QTest::newRow("latest first, scrolled below the fourth row") << true << true << 10 << false << "stays";
        QTest::newRow("latest first, at the last row") << true << false << 0 << false << "stays";
    }

    void newRowsStayInSight()
    {
        QFETCH(bool, latestFirst);
        QFETCH(bool, fromTop);
        QFETCH(int, rows);
        QFETCH(bool, editing);
        QFETCH(QString, goesTo);
        makeForm(1);
        // The IDs run from 7 to 17 and then start again, so the rows are named.
        for (int i = 0; i < 60; ++i)
            addRecord(60000 + 1000 * quint32(i), QString::number(7 + i % 11));
        if (latestFirst) {
            view->RaceGridClickSort(RaceGridCol::RaceTime);
            view->RaceGridClickSort(RaceGridCol::RaceTime);
        }
        QScrollBar *bar = view->verticalScrollBar();
        // The scroll bar has caught up with the rows.
        auto laidOut = [&] { return bar->maximum() > 0 && bar->maximum() + bar->pageStep() == view->Proxy()->rowCount(); };
        QTRY_VERIFY(laidOut());
        // This has to follow the wait above: a scroll bar clamps its value to the current maximum,
        // so setting it too early would leave it at the wrong row.
        bar->setValue(fromTop ? rows : bar->maximum() - rows);
        if (editing) {
            view->OpenEditor(RaceGridCol::Athlete, view->SourceRow(view->Proxy()->rowCount() - 1));
            QVERIFY(view->EditingCell);
        }
        // Read after the editor is open, because opening it on the last row may itself scroll the
        // grid.
        const int before = bar->value();

        // Later than the 60 times before it, whose last is 119000, so in rising order the new row
        // belongs at the end as well.
        addRecord(200000, QStringLiteral("8"));
        QTRY_VERIFY(laidOut());
        QCOMPARE(view->Proxy()->rowCount(), 61);
        const QRect lastRow = view->visualRect(view->Proxy()->index(60, RaceGridCol::Athlete));
        if (goesTo == QLatin1String("last")) {
            QCOMPARE(bar->value(), bar->maximum());
            QVERIFY2(view->viewport()->rect().contains(lastRow), "the new row is not on screen");
        } else if (goesTo == QLatin1String("first")) {
            QCOMPARE(bar->value(), 0);
        } else {
            QCOMPARE(bar->value(), before);
        }
        // The grid keeps every row and its order: the new one last.
        QCOMPARE(view->SourceRow(60), form->RaceGrid()->findRow(form->Engine.TimeLists[0].last().get()));
    }

    // ---- Editing ---------------------------------------------------------------

    void typedIdNamesAndMovesOn()
    {
        makeForm(1);
        addRecord(61000);
        addRecord(62000, QString(), QStringLiteral("Named Already"));
        addRecord(63000);
        // Finds the first row that has neither an ID nor a name. The second record, with just a
        // name, counts as named, so the editor later jumps from row 0 to row 2.
        form->Grids->EditFirstUnnamedRow();
        QVERIFY(view->IsEditorOpen());
        QCOMPARE(view->EditRow, 0);
        // The pick list compares the text as typed, so "007" finds nobody and stays closed. Enter
        // then takes the text as an entry, where leading zeros are dropped, and "7" is Ann Lee.
        QTest::keyClicks(view->AthleteEditor(), QStringLiteral("007"));
        QVERIFY(!view->MemberGrid()->isVisible()); // no member has ID 007 or a name with it
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Return);
        const TriggerRef first = form->Engine.TimeLists[0][0];
        QCOMPARE(first->id, QStringLiteral("7"));
        QCOMPARE(first->athlete, QStringLiteral("Ann Lee"));
        QCOMPARE(first->guid, QStringLiteral("guid-7"));
        QCOMPARE(view->CellText(RaceGridCol::Athlete, 0), QStringLiteral("7 - Ann Lee"));
        // The named row is skipped: the editor waits on the third.
        QVERIFY(view->IsEditorOpen());
        QVERIFY(view->EditingCell);
        QCOMPARE(view->EditRow, 2);
        // An unknown number is kept as the ID, a text as the name.
        QTest::keyClicks(view->AthleteEditor(), QStringLiteral("0042"));
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Tab);
        // Tab takes the entry just as Enter does. No member has number 42, so the record keeps the
        // bare number and no name.
        QCOMPARE(form->Engine.TimeLists[0][2]->id, QStringLiteral("42"));
        QVERIFY(form->Engine.TimeLists[0][2]->athlete.isEmpty());
        // Both namings kept the places index equal to a recount.
        QCOMPARE(form->Engine.Places.mismatches(), 0);
        // Nothing waits any more: the editor closes.
        QVERIFY(!view->IsEditorOpen());
        QVERIFY(!view->EditingCell);
    }

    void shiftTabAndEscape()
    {
        makeForm(1);
        addRecord(61000);
        addRecord(62000);
        addRecord(63000);
        view->OpenEditor(RaceGridCol::Athlete, 2);
        QTest::keyClicks(view->AthleteEditor(), QStringLiteral("8"));
        // Qt reports Shift+Tab as Key_Backtab, so a plain Tab with the modifier would not reach
        // the same branch. It stores the entry first and then moves to the unnamed row above.
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(form->Engine.TimeLists[0][2]->athlete, QStringLiteral("Bob Ray"));
        QCOMPARE(view->EditRow, 1);
        // Esc abandons the typed text.
        QTest::keyClicks(view->AthleteEditor(), QStringLiteral("9"));
        // Only the text typed into row 1 is dropped; the entry stored in row 2 before that stays.
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Escape);
        QVERIFY(form->Engine.TimeLists[0][1]->athlete.isEmpty());
        QVERIFY(form->Engine.TimeLists[0][1]->id.isEmpty());
        QVERIFY(!view->IsEditorOpen());
        QVERIFY(!view->EditingCell);
        // Shift+Tab on the first row closes the editor after naming it.
        view->OpenEditor(RaceGridCol::Athlete, 0);
        QTest::keyClicks(view->AthleteEditor(), QStringLiteral("9"));
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(form->Engine.TimeLists[0][0]->athlete, QStringLiteral("Cal Moss"));
        QVERIFY(!view->IsEditorOpen());
        // Members found in the list kept the places index equal to a recount.
        QCOMPARE(form->Engine.Places.mismatches(), 0);
    }

    void memberGridFiltersAndPicks()
    {
        makeForm(1);
        addRecord(61000);
        addRecord(62000);
        view->OpenEditor(RaceGridCol::Athlete, 0);
        TvlmMemberGrid *list = view->MemberGrid();
        QTest::keyClicks(view->AthleteEditor(), QStringLiteral("an"));
        QVERIFY(list->isVisible());
        QCOMPARE(list->ShownRowCount(), 7);
        // Seven members match but the list is five rows high, so it scrolls when there are more.
        QCOMPARE(list->height(), 5 * TvlmRaceGridView::DefaultRowHeight);
        // The extra letter makes the text "ann" and narrows the list from seven rows to four,
        // still in the store's order.
        QTest::keyClick(view->AthleteEditor(), Qt::Key_N);
        QCOMPARE(list->ShownRowCount(), 4); // Ann, Joanne, Hannah, Annie
        QStringList names;
        for (int i = 0; i < list->ShownRowCount(); ++i)
            names << list->MemberAt(i)->firstname;
        QCOMPARE(names, (QStringList{"Ann", "Joanne", "Hannah", "Annie"}));
        // Down, Down, Up, Down: the second row is highlighted; Enter picks it.
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Down);
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Down);
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Down);
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Up);
        QCOMPARE(view->MemberListRow, 1);
        QCOMPARE(list->HighlightedRow(), 1);
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Return);
        QCOMPARE(form->Engine.TimeLists[0][0]->athlete, QStringLiteral("Joanne Low"));
        QVERIFY(!list->isVisible());
        // The editor moved on to the next unnamed row.
        QCOMPARE(view->EditRow, 1);
        // A typed text that matches nobody hides the list.
        QTest::keyClicks(view->AthleteEditor(), QStringLiteral("qq"));
        QVERIFY(!list->isVisible());
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Escape);
    }

    // The pick list shows the members of the chosen age and gender (with
    // "Show Age Gender" on) whose ID is the typed text or whose name holds
    // it, in the store's order, each row its ID and its name.
    void memberPickListFollowsTheChoiceAndText_data()
    {
        // The choices for age and gender count only when `showAgeGender` is on. An empty choice
        // leaves that field open, as "gender chosen" shows with no age given.
        QTest::addColumn<bool>("showAgeGender");
        QTest::addColumn<QString>("age");
        QTest::addColumn<QString>("gender");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");
        // The members of the store whose name holds "an", in the order they were added; rows
        // without a working choice expect this whole list.
        const QStringList an{"7", "11", "12", "13", "14", "15", "16"};
        QTest::newRow("name part") << false << QString() << QString() << QStringLiteral("an") << an;
        QTest::newRow("name part, other case") << false << QString() << QString() << QStringLiteral("AN") << an;
        QTest::newRow("choice ignored without the boxes")
            << false << QStringLiteral("U14") << QStringLiteral("F") << QStringLiteral("an") << an;
        QTest::newRow("gender chosen") << true << QString() << QStringLiteral("F") << QStringLiteral("an")
                                       << QStringList{"7"};
        // Ann Lee, number 7, is the one girl among the seven, so choosing boys leaves the other
        // six.
        QTest::newRow("age and gender chosen")
            << true << QStringLiteral("U12") << QStringLiteral("M") << QStringLiteral("an")
            << QStringList{"11", "12", "13", "14", "15", "16"};
        QTest::newRow("ID") << false << QString() << QString() << QStringLiteral("10") << QStringList{"10"};
        // An ID must match as a whole. "1" begins several IDs but is none of them, and no name
        // holds it, so the list is empty.
        QTest::newRow("part of an ID") << false << QString() << QString() << QStringLiteral("1") << QStringList();
        // The one U14 member is Dee Fenn, whose name does not hold "an".
        QTest::newRow("nobody") << true << QStringLiteral("U14") << QString() << QStringLiteral("an") << QStringList();
    }
    void memberPickListFollowsTheChoiceAndText()
    {
        QFETCH(bool, showAgeGender);
        QFETCH(QString, age);
        QFETCH(QString, gender);
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        // Set before the list is filled, because the age and gender choice is applied while
        // filling.
        TRegForm->ShowAgeGender = showAgeGender;
        makeForm(1);
        TvlmMemberGrid *list = view->MemberGrid();
        list->FillMemberGrid(age, gender);
        QCOMPARE(list->SearchMemberGrid(text), !ids.isEmpty());
        QStringList shown;
        for (int i = 0; i < list->ShownRowCount(); ++i)
            shown << list->MemberAt(i)->membershipnumber;
        QCOMPARE(shown, ids);
        // Asking for a row just past the last one gives a null member and no crash, so callers can
        // test the result.
        QVERIFY(!list->MemberAt(int(ids.size())));
        QCOMPARE(list->model()->rowCount(), int(ids.size()));
        for (int i = 0; i < ids.size(); ++i) {
            QCOMPARE(list->model()->index(i, 0).data().toString(), ids.at(i));
            QCOMPARE(list->model()->index(i, 1).data().toString(), list->MemberAt(i)->athlete);
        }
    }

    // A member without an athlete text is found by first name and surname
    // as shown: "first surname", or the one of them there is.
    void memberPickListMatchesShownNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");
        // "Ann Lee" and "Lee Ann" both match: upper and lower case do not matter, and it makes no
        // difference which of the two names holds the text.
        QTest::newRow("surname") << QStringLiteral("EE") << QStringList{"1", "4"};
        QTest::newRow("first names and surnames") << QStringLiteral("ann") << QStringList{"1", "2", "4"};
        QTest::newRow("across the blank") << QStringLiteral("n l") << QStringList{"1"};
        QTest::newRow("across the other blank") << QStringLiteral("e a") << QStringList{"4"};
        QTest::newRow("only a first name") << QStringLiteral("joe") << QStringList{"3"};
        // The blank between the names exists only when both are there. "Joe" without a surname is
        // not "Joe " and "Annson" without a first name is not " Annson".
        QTest::newRow("no blank after a lone name") << QStringLiteral("joe ") << QStringList();
        QTest::newRow("no blank before a lone name") << QStringLiteral(" annson") << QStringList();
        // A name letter outside ASCII that folds to the typed one.
        QTest::newRow("Kelvin sign as k") << QStringLiteral("kat") << QStringList{"5"};
        QTest::newRow("text outside ASCII, other case") << QStringLiteral("ÖS") << QStringList{"5"};
        QTest::newRow("across the blank, outside ASCII") << QStringLiteral("e ö") << QStringList{"5"};
    }
    void memberPickListMatchesShownNames()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        const QList<s_member_data_ptr> saved = vlmMemberDataForm->MemberList;
        // The guard puts the shared member list back on any return, also when a failed QCOMPARE
        // leaves the test early. Without it the next tests would search these five members.
        const auto restore = qScopeGuard([&] { vlmMemberDataForm->MemberList = saved; });
        QList<s_member_data_ptr> members;
        for (const auto &[id, first, last] :
             {std::tuple{"1", "Ann", "Lee"}, std::tuple{"2", "", "Annson"}, std::tuple{"3", "Joe", ""},
              std::tuple{"4", "Lee", "Ann"}, std::tuple{"5", "\u212Aate", "Öst"}}) {
            auto m = NewMember();
            m->membershipnumber = QString::fromLatin1(id);
            m->firstname = QString::fromUtf8(first);
            m->surname = QString::fromUtf8(last);
            members << m;
        }
        vlmMemberDataForm->MemberList = members;
        makeForm(1);
        TvlmMemberGrid *list = view->MemberGrid();
        // Empty age and gender put no limit on the members.
        list->FillMemberGrid(QString(), QString());
        QCOMPARE(list->SearchMemberGrid(text), !ids.isEmpty());
        QStringList shown;
        for (int i = 0; i < list->ShownRowCount(); ++i)
            shown << list->MemberAt(i)->membershipnumber;
        QCOMPARE(shown, ids);
    }

    // Letters typed one at a time, taken back, and texts pasted over them:
    // after each text the rows are those a fresh search of it gives.
    void memberPickListTypedEqualsAFreshSearch()
    {
        const QList<s_member_data_ptr> saved = vlmMemberDataForm->MemberList;
        const auto restore = qScopeGuard([&] { vlmMemberDataForm->MemberList = saved; });
        QList<s_member_data_ptr> members;
        // The fourth member has only an athlete text and no separate names, so both ways of
        // forming the shown name take part.
        for (const auto &[id, first, last, athlete] :
             {std::tuple{"1", "Ann", "Lee", ""}, std::tuple{"12", "Bob", "Kant", ""},
              std::tuple{"123", "Kim", "Dunn", ""}, std::tuple{"2", "", "", "Annika Kross"},
              std::tuple{"21", "\u212Aate", "Öst", ""}, std::tuple{"3", "Jo", "Anne", ""}}) {
            auto m = NewMember();
            m->membershipnumber = QString::fromLatin1(id);
            m->firstname = QString::fromUtf8(first);
            m->surname = QString::fromUtf8(last);
            m->athlete = QString::fromUtf8(athlete);
            members << m;
        }
        vlmMemberDataForm->MemberList = members;
        makeForm(1);
        TvlmMemberGrid *list = view->MemberGrid();
        list->FillMemberGrid(QString(), QString());
        const auto rows = [](const TvlmMemberGrid *grid) {
            QStringList ids;
            for (int i = 0; i < grid->ShownRowCount(); ++i)
                ids << grid->MemberAt(i)->membershipnumber;
            return ids;
        };
        QStringList seen;
        // The order matters here. Adding a letter can narrow the rows already found, but taking
        // one back or pasting another text must bring dropped rows back, as from "ann" to "an" or
        // from "123" to "12".
        for (const char *typed : {"a", "an", "ann", "an", "a", "", "k", "ka", "kat", "ö", "öst", "1", "12", "123",
                                  "12", "ann lee", "n l", "nl", "nn", "n k"}) {
            const QString text = QString::fromUtf8(typed);
            const bool any = list->SearchMemberGrid(text);
            // A new list for each text has no earlier search to build on, so its rows are the
            // reference for the one that has been used all along.
            TvlmMemberGrid fresh;
            fresh.FillMemberGrid(QString(), QString());
            QCOMPARE(any, fresh.SearchMemberGrid(text));
            QCOMPARE(rows(list), rows(&fresh));
            seen << rows(list);
        }
        // The texts above find every member somewhere.
        seen.removeDuplicates();
        // Guards against a test that compares nothing but empty lists: together the texts must
        // have turned up all six members.
        QCOMPARE(seen.size(), members.size());
    }

    // Texts typed, taken back and pasted while the pick list's search keys
    // are all made or only the first few (a slice of one, two, three or
    // four), the members filled in again meanwhile, the ignored leading
    // characters changed: after each text the rows are the members, in
    // order, whose ID after the ignored characters is the text or whose
    // shown name holds it in any case.
    // Steps: "@made" turns the event loop until the keys are all made,
    // "@refill" fills in the other list, "@ignore=N" sets the ignored count.
    void memberPickListEqualsTheFullFilter_data()
    {
        // The number of search keys made at once while the list is filled. The rest are made in
        // later turns of the event loop, so searches in between meet a list whose keys are only
        // partly there.
        QTest::addColumn<int>("keysAtFill");
        QTest::addColumn<QStringList>("steps");
        const QStringList typed{"a",   "an",  "ann", "an",      "a",   "",   "AN",  "k",  "ka", "kat", "ö",
                                "öst", "ÖS",  "1",   "12",      "123", "12", "x12", "ann lee", "n l", "nl",
                                "e a", "n k", "joe", "joe ",    " j",  "ka ", "ee", "9912"};
        QTest::newRow("keys made") << 0 << (QStringList{"@made"} + typed);
        QTest::newRow("one key made") << 1 << typed;
        QTest::newRow("keys part made") << 4 << typed;
        // Here the keys become complete between two letters, and a refill throws them away again
        // while a text is being typed, so results kept from the earlier list must not survive.
        QTest::newRow("keys made between letters")
            << 2 << QStringList{"a", "an", "@made", "ann", "an", "1", "@refill", "12", "@made", "123", "an"};
        QTest::newRow("filled again while typing")
            << 0 << QStringList{"@made", "an", "ann", "@refill", "ann", "an", "a", "@made", "an", "@refill", "an"};
        // With two characters ignored, "12" matches "9912" and "ab12" but no longer "12" itself,
        // which has nothing left after its first two. With the count back at 0, "12" matches "12"
        // again.
        QTest::newRow("ignored characters")
            << 3 << QStringList{"12", "@ignore=2", "12", "@made", "12", "1234", "@ignore=0", "12", "9912"};
    }
    void memberPickListEqualsTheFullFilter()
    {
        QFETCH(int, keysAtFill); // 0: as many as a slice of this machine makes
        QFETCH(QStringList, steps);
        const QList<s_member_data_ptr> saved = vlmMemberDataForm->MemberList;
        const auto restore = qScopeGuard([&] { vlmMemberDataForm->MemberList = saved; });
        const auto listOf = [](std::initializer_list<std::tuple<const char *, const char *, const char *, const char *>>
                                   rows) {
            QList<s_member_data_ptr> members;
            for (const auto &[id, first, last, athlete] : rows) {
                auto m = NewMember();
                m->membershipnumber = QString::fromUtf8(id);
                m->firstname = QString::fromUtf8(first);
                m->surname = QString::fromUtf8(last);
                m->athlete = QString::fromUtf8(athlete);
                members << m;
            }
            return members;
        };
        // The members cover names in the athlete text, a first name or surname alone, a letter
        // outside ASCII, and IDs that end in the same digits as others.
        const QList<s_member_data_ptr> one =
            listOf({{"1", "Ann", "Lee", ""},       {"12", "Bob", "Kant", ""},  {"123", "Kim", "Dunn", ""},
                    {"2", "", "", "Annika Kross"}, {"21", "\u212Aate", "Öst", ""}, {"3", "Jo", "ANNE", ""},
                    {"9912", "Joe", "", ""},       {"4", "", "Annson", ""},    {"5", "Lee", "Ann", ""},
                    {"ab12", "Al", "Bee", ""}});
        const QList<s_member_data_ptr> other =
            listOf({{"12", "Anna", "Joe", ""}, {"7", "Kat", "Ek", ""}, {"99123", "Dan", "Nl", ""},
                    {"1", "", "", "Zoë Ann"}, {"8", "Ed", "Aman", ""}});
        // What the list shows for a text, from the definition.
        const auto expected = [](const QList<s_member_data_ptr> &members, const QString &text, int ignore) {
            QStringList ids;
            for (const s_member_data_ptr &m : members) {
                QStringList parts{m->firstname, m->surname};
                // A null QString equals an empty one, so this drops whichever name is missing and
                // the join adds no stray blank.
                parts.removeAll(QString());
                const QString name = m->athlete.isEmpty() ? parts.join(QLatin1Char(' ')) : m->athlete;
                const QString &id = m->membershipnumber;
                // An ID shorter than the ignored part leaves an empty rest, which cannot equal a
                // text that has at least one character. An empty text finds nobody.
                if (!text.isEmpty() && ((id.size() == ignore + text.size() && id.mid(ignore) == text) ||
                                        name.contains(text, Qt::CaseInsensitive)))
                    ids << id;
            }
            return ids;
        };
        vlmMemberDataForm->MemberList = one;
        TvlmMemberGrid list;
        // A slice of keysAtFill keys, the rest a turn of the event loop each.
        if (keysAtFill > 0) {
            // With no time budget a slice ends after `Step` keys, which makes the amount the same
            // on a fast and a slow machine. Both must be set before the list is filled, since
            // filling makes the first slice.
            list.KeyMaker->BudgetNs = 0;
            list.KeyMaker->Step = keysAtFill;
        }
        const auto fill = [&] { list.FillMemberGrid(QString(), QString()); };
        fill();
        int ignore = 0;
        for (const QString &step : std::as_const(steps)) {
            if (step == QLatin1String("@made")) {
                // Waiting here turns the event loop, which is what lets the remaining keys be
                // made. The text steps do not wait, so without this step the keys stay incomplete.
                QTRY_VERIFY(!list.KeyMaker->Pending());
                continue;
            }
            if (step == QLatin1String("@refill")) {
                // The two lists hold different shared pointers, and those compare by address, so
                // the test for `one` tells reliably which list is in use and swaps to the other.
                vlmMemberDataForm->MemberList = vlmMemberDataForm->MemberList == one ? other : one;
                fill();
                continue;
            }
            if (step.startsWith(QLatin1String("@ignore="))) {
                // "@ignore=" has eight characters, so the number starts at index 8: "@ignore=2"
                // gives 2.
                ignore = step.mid(8).toInt();
                // The list is not filled again after this, so the next search must use the new
                // count with the keys it already has.
                TRegForm->IDLookupIgnore = ignore;
                continue;
            }
            const QStringList want = expected(vlmMemberDataForm->MemberList, step, ignore);
            QCOMPARE(list.SearchMemberGrid(step), !want.isEmpty());
            QStringList shown;
            for (int i = 0; i < list.ShownRowCount(); ++i)
                shown << list.MemberAt(i)->membershipnumber;
            QCOMPARE(shown, want);
            // An empty text hides the list and leaves its rows be.
            if (!step.isEmpty())
                QCOMPARE(list.model()->rowCount(), int(want.size()));
        }
    }

    // The highlighted row of the pick list is painted in the highlight
    // colour, the others white; clearing the colours keeps the highlight.
    void memberPickListPaintsTheHighlightedRow()
    {
        makeForm(1);
        TvlmMemberGrid *list = view->MemberGrid();
        list->FillMemberGrid(QString(), QString());
        QVERIFY(list->SearchMemberGrid(QStringLiteral("an")));
        list->ShowMemberGrid(QRect(10, 10, 300, TvlmRaceGridView::DefaultRowHeight));
        QVERIFY(list->isVisible());
        // Takes a fresh picture on each call and samples the name cell near its upper right
        // corner, away from the text at the left.
        auto rowColour = [&](int row) {
            const QImage picture = list->viewport()->grab().toImage();
            const QRect cell = list->visualRect(list->model()->index(row, 1));
            return picture.pixelColor(cell.right() - 3, cell.top() + 3);
        };
        list->HighlightMemberRow(1);
        QCOMPARE(list->HighlightedRow(), 1);
        QCOMPARE(rowColour(1), TvlmMemberGrid::HighlightColour);
        QCOMPARE(rowColour(0), QColor(Qt::white));
        QCOMPARE(rowColour(2), QColor(Qt::white));
        // Moving the highlight must also repaint the row it leaves, so row 1 is checked for white
        // again.
        list->HighlightMemberRow(2);
        QCOMPARE(rowColour(1), QColor(Qt::white));
        QCOMPARE(rowColour(2), TvlmMemberGrid::HighlightColour);
        list->ClearMemberRowColours();
        QCOMPARE(rowColour(2), QColor(Qt::white));
        // Colour and choice are separate: the row is white now, but it is still the one
        // highlighted.
        QCOMPARE(list->HighlightedRow(), 2);
        list->HideMemberGrid();
    }

    // A click on a member of the list picks that member exactly as Enter
    // does: the runner is the member with age and gender, not the text
    // typed so far, and the editor moves on.
    void clickInMemberListPicksAsEnterDoes()
    {
        makeForm(1);
        addRecord(61000);
        addRecord(62000);
        view->OpenEditor(RaceGridCol::Athlete, 0);
        // The click further down moves through a real focus change only if the editor had the
        // focus before it.
        QVERIFY(QTest::qWaitFor([&] { return view->AthleteEditor()->hasFocus(); }));
        QTest::keyClicks(view->AthleteEditor(), QStringLiteral("Ca"));
        TvlmMemberGrid *list = view->MemberGrid();
        QVERIFY(list->isVisible());
        // Looks the row up by its text instead of assuming a position; the loop stops at the first
        // hit, and -1 means the list did not offer the member.
        int cal = -1;
        for (int r = 0; r < list->model()->rowCount() && cal < 0; ++r)
            if (list->model()->index(r, 1).data().toString().contains(QStringLiteral("Cal")))
                cal = r;
        QVERIFY(cal >= 0);
        // Mouse events go to the viewport, whose coordinates visualRect uses; sent to the list
        // itself they would be off by the frame.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(cal, 1)).center());
        const TriggerRef first = form->Engine.TimeLists[0][0];
        // "Ca" was typed, so a full name, ID, age and gender can only come from the picked member.
        QCOMPARE(first->athlete, QStringLiteral("Cal Moss"));
        QCOMPARE(first->id, QStringLiteral("9"));
        QCOMPARE(first->age, QStringLiteral("U12"));
        QCOMPARE(first->gender, QStringLiteral("M"));
        QVERIFY(!list->isVisible());
        QCOMPARE(view->EditRow, 1);
        QVERIFY(view->IsEditorOpen());
    }

    void memberGridIgnoredCharactersAndNumbers()
    {
        TRegForm->IDLookupIgnore = 2;
        makeForm(1);
        addRecord(61000);
        view->FillMemberGrid();
        TvlmMemberGrid *list = view->MemberGrid();
        // After the two ignored characters "991234" reads "1234". No name holds these digits, so
        // it is the only row.
        QVERIFY(list->SearchMemberGrid(QStringLiteral("1234")));
        QCOMPARE(list->ShownRowCount(), 1);
        QCOMPARE(list->MemberAt(0)->membershipnumber, QStringLiteral("991234"));
        // A member without a GUID is picked by its number.
        TRegForm->IDLookupIgnore = 0;
        // The same text with nothing ignored no longer matches, although the list was not filled
        // again in between.
        QVERIFY(!list->SearchMemberGrid(QStringLiteral("1234")));
        view->OpenEditor(RaceGridCol::Athlete, 0);
        QTest::keyClicks(view->AthleteEditor(), QStringLiteral("Gus"));
        QCOMPARE(list->ShownRowCount(), 1);
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Return); // the list is open: its first row
        QCOMPARE(form->Engine.TimeLists[0][0]->id, QStringLiteral("17"));
        QCOMPARE(form->Engine.TimeLists[0][0]->athlete, QStringLiteral("Gus Nog"));
    }

    // Giving Ann's time to Bob would be his second, so the grid asks first. No must leave the
    // record as it was and the editor open; Yes carries the entry out.
    void questionNoKeepsTheNamedRunner()
    {
        TRegForm->WarnMultiple = true;
        makeForm(1);
        addRecord(61000, QStringLiteral("8"), QStringLiteral("Bob Ray"));
        addRecord(62000, QStringLiteral("7"), QStringLiteral("Ann Lee"));
        // The question is asked while the Enter key is being handled, so the answer has to be
        // waiting before the key is sent. The text given here is the beginning of the question.
        DialogGateway::addAnswer(QStringLiteral("Multiple entries for user #8"), QStringLiteral("No"), 1);
        view->OpenEditor(RaceGridCol::Athlete, 1);
        // The editor opens with the runner already named in the cell; selecting it makes the typed
        // "8" replace that text and not extend it.
        view->AthleteEditor()->selectAll();
        QTest::keyClicks(view->AthleteEditor(), QStringLiteral("8"));
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Return);
        QVERIFY(DialogGateway::shownTexts().last().startsWith(QStringLiteral("Multiple entries for user #8")));
        QCOMPARE(form->Engine.TimeLists[0][1]->athlete, QStringLiteral("Ann Lee"));
        QCOMPARE(form->Engine.TimeLists[0][1]->id, QStringLiteral("7"));
        // The editor stays on the same cell for another try.
        QVERIFY(view->IsEditorOpen());
        QCOMPARE(view->EditRow, 1);
        DialogGateway::addAnswer(QStringLiteral("Multiple entries for user #8"), QStringLiteral("Yes"), 1);
        view->AthleteEditor()->selectAll();
        QTest::keyClicks(view->AthleteEditor(), QStringLiteral("8"));
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Return);
        QCOMPARE(form->Engine.TimeLists[0][1]->athlete, QStringLiteral("Bob Ray"));
    }

    void lanePropagationAndStatus()
    {
        makeSprints();
        QCOMPARE(view->Proxy()->rowCount(), 8);
        QCOMPARE(view->CellText(RaceGridCol::Athlete, laneRow(3)), QStringLiteral("7 - Ann Lee"));
        QVERIFY(view->CellText(RaceGridCol::Athlete, laneRow(4)).isEmpty());
        const TriggerRef first = addRecord(12340, QString(), QString(), 0, 4, TRIGGER_GATE);
        const TriggerRef second = addRecord(12990, QString(), QString(), 0, 4, TRIGGER_GATE);
        // The lane's first time is shown, with a star because a second one is there as well.
        QCOMPARE(view->CellText(RaceGridCol::RaceTime, laneRow(4)), FormatRaceTime(12340, false) + QLatin1Char('*'));
        view->OpenEditor(RaceGridCol::Athlete, view->SourceRow(laneRow(4)));
        QTest::keyClicks(view->AthleteEditor(), QStringLiteral("9"));
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Return);
        // In a lane race the lane is named, not the single time: both times and the race slot's
        // member for lane 4 take the new runner.
        QCOMPARE(first->athlete, QStringLiteral("Cal Moss"));
        QCOMPARE(second->athlete, QStringLiteral("Cal Moss"));
        QCOMPARE(form->Engine.RaceSlots[RACE_CURRENT].members[4].membershipnumber, QStringLiteral("9"));
        // No other lane has an unnamed time: the editor waits on the next unnamed lane.
        QVERIFY(view->IsEditorOpen());
        // Lane 5 already has Dee Fenn from makeSprints, so the next lane without a runner is lane
        // 6. EditRow is a source row, hence the translation.
        QCOMPARE(view->EditRow, view->SourceRow(laneRow(6)));
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Escape);
        QVERIFY(!view->IsEditorOpen());

        // "DNF" for lane 6, which has no time, gives it a record with that status.
        view->RaceGridMouseDown(Qt::LeftButton, RaceGridCol::Status, laneRow(6));
        QVERIFY(view->StatusEditor()->isVisible());
        // Qt signals are public, so the test can send the choice directly, without opening the
        // drop-down. The index is looked up in StatusList, so the order of the entries does not
        // matter.
        emit view->StatusEditor()->activated(int(view->StatusList.indexOf(QStringLiteral("DNF"))));
        QVERIFY(laneTime(6));
        QCOMPARE(laneTime(6)->status, QStringLiteral("DNF"));
        // The new record must be in the race's own list too; a record known only to the grid's row
        // would be lost to the engine.
        QVERIFY(form->Engine.TimeLists[0].contains(laneTime(6)));
        QCOMPARE(view->CellText(RaceGridCol::Status, laneRow(6)), QStringLiteral("DNF"));
    }

    // A runner named by typing after the time arrived: the member's group
    // holds that time, and no group keeps it anonymously or holds a record
    // that is no time of the race (a lane race's row record).
    void namedTimeJoinsItsMembersGroup_data()
    {
        QTest::addColumn<int>("raceType");
        QTest::newRow("sprints") << 0;
        QTest::newRow("pack") << 1;
        QTest::newRow("rfid") << 3;
    }
    void namedTimeJoinsItsMembersGroup()
    {
        QFETCH(int, raceType);
        if (raceType == 0)
            makeSprints();
        else
            makeForm(raceType);
        // Sets up the members' groups before a time arrives, so the test sees how naming a time
        // changes groups that already exist.
        form->Engine.GroupMembersByGuid();
        // Only Sprints has lanes: there the time comes from a gate in lane 4, elsewhere it is a
        // manual time without a lane in row 0.
        const bool gated = raceType == 0;
        const TriggerRef time = addRecord(12340, QString(), QString(), 0, gated ? 4 : 0,
                                          gated ? TRIGGER_GATE : TRIGGER_MANUAL);
        const TriggerRef other = addRecord(13990, QString(), QString(), 0, gated ? 6 : 0,
                                           gated ? TRIGGER_GATE : TRIGGER_MANUAL);
        view->OpenEditor(RaceGridCol::Athlete, gated ? view->SourceRow(laneRow(4)) : 0);
        QTest::keyClicks(view->AthleteEditor(), QStringLiteral("9"));
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Return);
        QCOMPARE(time->id, QStringLiteral("9"));

        int groupsOfNine = 0;
        for (const s_member_group &g : form->Engine.MemberGroups) {
            for (const TriggerRef &r : g.times)
                QVERIFY2(form->Engine.TimeLists[0].contains(r), "a group holds a record that is no time of the race");
            // A group without a member holds a time nobody has been named for; its number is the
            // empty text.
            const QString number = g.member ? g.member->membershipnumber : QString();
            if (number == QStringLiteral("9")) {
                ++groupsOfNine;
                // The whole list is compared, so the group holds this one time, without a second
                // copy or a row record beside it.
                QCOMPARE(g.times, TriggerList{time});
            } else {
                QVERIFY2(!g.times.contains(time), qPrintable(QStringLiteral("also in the group of ") + number));
                // Nobody else has been named, so the group of another member must be empty. Groups
                // without a member may hold times.
                QVERIFY(number.isEmpty() || g.times.isEmpty());
            }
        }
        QCOMPARE(groupsOfNine, 1);
        // The time not named yet keeps a group of its own.
        QCOMPARE(std::count_if(form->Engine.MemberGroups.cbegin(), form->Engine.MemberGroups.cend(),
                               [&](const s_member_group &g) { return g.times.contains(other); }),
                 1);
    }

    // A runner typed into a placed finisher's row goes to the display clock:
    // the named time becomes the clock's line and the clock is told to show
    // it again. An unplaced time does not.
    void namedPlacedFinisherGoesToTheClock_data()
    {
        QTest::addColumn<int>("raceType");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("shown");
        QTest::newRow("sprints lane, placed") << 0 << "OK" << true;
        QTest::newRow("sprints lane, DNF") << 0 << "DNF" << false;
        QTest::newRow("pack, placed") << 1 << "OK" << true;
    }
    void namedPlacedFinisherGoesToTheClock()
    {
        QFETCH(int, raceType);
        QFETCH(QString, status);
        QFETCH(bool, shown);
        if (raceType == 0)
            makeSprints();
        else
            makeForm(raceType);
        // The unit lives on this function's stack while ClockUnits keeps its address. The guard is
        // declared after it and so runs first on leaving, before the unit is gone.
        s_unit_data clock;
        clock.serial = 7001;
        clock.type = UNIT_TYPE_CLOCK;
        clock.flags = UNIT_FLAG_IN_RACE; // the last line was answered
        ClockUnits[0] = &clock;
        const auto restore = qScopeGuard([] { ClockUnits[0] = nullptr; });
        const bool gated = raceType == 0;
        const TriggerRef time = addRecord(12340, QString(), QString(), 0, gated ? 4 : 0,
                                          gated ? TRIGGER_GATE : TRIGGER_MANUAL);
        // The status is set before the recalculation, because only then does DNF leave the time
        // without a place.
        time->status = status;
        form->Records->RecalculateTimes();
        QCOMPARE(time->placeOverall > 0, shown);
        // Inserting and placing the time may already have set this; clearing it makes sure that
        // what is found below comes from naming the runner.
        form->Engine.LatestPlacedFinisher.reset();

        view->OpenEditor(RaceGridCol::Athlete, gated ? view->SourceRow(laneRow(4)) : 0);
        QTest::keyClicks(view->AthleteEditor(), QStringLiteral("9"));
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Return);
        QCOMPARE(time->athlete, QStringLiteral("Cal Moss"));
        QCOMPARE(form->Engine.LatestPlacedFinisher == time, shown);
        // A cleared flag is how the clock is told to show its line again. For the DNF row it must
        // still be set, so nothing is sent for a time without a place.
        QCOMPARE((clock.flags & UNIT_FLAG_IN_RACE) == 0, shown);
    }

    void inactiveLanesAreGreyAndLocked()
    {
        makeSprints();
        // The array is indexed by lane number. Colour and lock follow the flag without a rebuild
        // of the grid.
        form->Units->LaneEnabled[2] = false;
        const int row = view->SourceRow(laneRow(2));
        QCOMPARE(view->model()->index(laneRow(2), RaceGridCol::Age).data(Qt::BackgroundRole).value<QBrush>().color(),
                 TvlmRaceGridProxy::InactiveColour);
        // Editing is asked with a source row, while the colour above is read from the proxy with a
        // shown row.
        QVERIFY(!view->RaceGridCanEditCell(RaceGridCol::Athlete, row));
        QVERIFY(view->RaceGridCanEditCell(RaceGridCol::Athlete, view->SourceRow(laneRow(3))));
        // An active lane does not open its cells in general: the athlete can be typed, the age
        // cannot.
        QVERIFY(!view->RaceGridCanEditCell(RaceGridCol::Age, view->SourceRow(laneRow(3))));
    }

    void recordMarkToggleAndHints()
    {
        makeForm(1);
        const TriggerRef r = addRecord(61000);
        // Mark 2 is a record waiting to be validated and 1 a validated one; a click switches
        // between them. The cell's text is the mark plus 2, so it reads "4" and then "3".
        r->recordMark = 2;
        const TvlmRaceGridView::HoverHint pb = view->HintForCell(RaceGridCol::PB, 0);
        QCOMPARE(pb.title, QStringLiteral("Personal Best"));
        QCOMPARE(pb.text, QStringLiteral("No Current Personal Best"));
        QVERIFY(pb.handCursor);
        QVERIFY(view->HintForCell(RaceGridCol::Record, 0).text.endsWith(QStringLiteral("Click to validate\n")));
        QCOMPARE(view->CellText(RaceGridCol::Record, 0), QStringLiteral("4"));
        view->RaceGridClickCell(RaceGridCol::Record, 0);
        QCOMPARE(r->recordMark, 1u);
        QCOMPARE(view->CellText(RaceGridCol::Record, 0), QStringLiteral("3"));
        QVERIFY(view->HintForCell(RaceGridCol::Record, 0).text.endsWith(QStringLiteral("Click to invalidate\n")));
        view->RaceGridClickCell(RaceGridCol::Record, 0);
        QCOMPARE(r->recordMark, 2u);
        r->athlete = QStringLiteral("Ann Lee");
        QCOMPARE(view->HintForCell(RaceGridCol::PB, 0).title, QStringLiteral("Ann Lee's Personal Best"));
        // Row -1 stands for the header, which has hints of its own. "Edit Columns" can be clicked
        // in the header but not in the rows, as the hand cursor shows.
        const TvlmRaceGridView::HoverHint header = view->HintForCell(RaceGridCol::PlaceGender, -1);
        QCOMPARE(header.title, QStringLiteral("Lap/Course/Gender Placing"));
        QVERIFY(view->HintForCell(RaceGridCol::EditColumns, -1).handCursor);
        QVERIFY(!view->HintForCell(RaceGridCol::EditColumns, 0).handCursor);
    }

    void balloonStaysWithinItsCell()
    {
        makeForm(1);
        addRecord(61000);
        addRecord(62000);
        const QPoint pb0 = view->visualRect(view->model()->index(0, RaceGridCol::PB)).center();
        const QPoint pb1 = view->visualRect(view->model()->index(1, RaceGridCol::PB)).center();
        view->RaceGridMouseMove(pb0);
        QVERIFY(view->IsBalloonShown());
        QCOMPARE(view->BalloonCell(), QPoint(RaceGridCol::PB, 0));
        // A small move inside the same cell must keep the balloon, or it would flicker under the
        // mouse.
        view->RaceGridMouseMove(pb0 + QPoint(2, 1));
        QVERIFY(view->IsBalloonShown());
        // Leaving the cell only closes the balloon. It takes one more move in the new cell to open
        // the next one, so tests that hop between cells call HideBalloon first.
        view->RaceGridMouseMove(pb1);
        QVERIFY(!view->IsBalloonShown());
        view->RaceGridMouseMove(pb1);
        QVERIFY(view->IsBalloonShown());
        QCOMPARE(view->BalloonCell(), QPoint(RaceGridCol::PB, 1));
    }

    // ---- Drag and drop ------------------------------------------------------------

    void dragTimeToAnotherLane()
    {
        makeSprints();
        const TriggerRef lane2 = addRecord(11110, QString(), QString(), 0, 2, TRIGGER_GATE);
        addRecord(11880, QStringLiteral("7"), QStringLiteral("Ann Lee"), 0, 3, TRIGGER_GATE);
        TvlmRaceGridDrag *drag = view->Drag();

        // Lane 2's time onto the empty lane 5: lane 5 takes it with its member.
        view->RaceGridMouseDown(Qt::LeftButton, RaceGridCol::RaceTime, laneRow(2));
        QCOMPARE(drag->DragRecord, lane2);
        const QRect cell = view->visualRect(view->model()->index(laneRow(2), RaceGridCol::RaceTime));
        TDragObjectHV *object =
            drag->RaceGridStartDrag(view->viewport(), RaceGridCol::RaceTime, laneRow(2), cell.topLeft() + QPoint(5, 6));
        QVERIFY(object);
        // The picture is the cell without a one-pixel border on each side, and the hot spot is
        // where inside the cell the mouse was, here (5, 6).
        QCOMPARE(object->GetDragImages().image.size(), QSize(cell.width() - 2, cell.height() - 2));
        QCOMPARE(object->GetDragImages().hotSpot, QPoint(5, 6));
        QVERIFY(drag->TimeDragActive);
        // isVisibleTo looks at the panel's own state below its parent, so it holds even though the
        // form's window was not shown.
        QVERIFY(drag->PanelTrash()->isVisibleTo(drag->PanelTrash()->parentWidget()));
        QVERIFY(drag->RaceGridDragOver(object, RaceGridCol::RaceTime, laneRow(5)));
        QVERIFY(!drag->RaceGridDragOver(object, RaceGridCol::Age, laneRow(5)));
        // The drop itself happens here, from the noted record and the target cell. The drag object
        // only carries the picture and belongs to the test, which deletes it.
        drag->RaceGridEndDrag(RaceGridCol::RaceTime, laneRow(5));
        delete object;
        QVERIFY(!drag->TimeDragActive);
        QVERIFY(!laneTime(2));
        QVERIFY(laneTime(5));
        QCOMPARE(laneTime(5)->time, 11110u);
        QCOMPARE(laneTime(5)->athlete, QStringLiteral("Dee Fenn"));
        // A move to an empty lane keeps the number of times; the overwrite further down reduces it
        // from 2 to 1.
        QCOMPARE(form->Engine.TimeLists[0].size(), 2);

        // Lane 5's time onto lane 3's: No leaves both, Yes overwrites lane 3.
        DialogGateway::addAnswer(QStringLiteral("Overwrite Ann Lee's time"), QStringLiteral("No"), 1);
        // The earlier drag is finished, so each new one starts with its own button press to note
        // the record again.
        view->RaceGridMouseDown(Qt::LeftButton, RaceGridCol::RaceTime, laneRow(5));
        object = drag->RaceGridStartDrag(view->viewport(), RaceGridCol::RaceTime, laneRow(5), QPoint(1, 1));
        drag->RaceGridEndDrag(RaceGridCol::RaceTime, laneRow(3));
        delete object;
        QCOMPARE(DialogGateway::shownTexts().last(),
                 QStringLiteral("Overwrite Ann Lee's time (") + FormatRaceTime(11880, false) +
                     QStringLiteral(") with Dee Fenn's time (") + FormatRaceTime(11110, false) + QStringLiteral(")?"));
        QCOMPARE(laneTime(3)->time, 11880u);
        QVERIFY(laneTime(5));
        DialogGateway::addAnswer(QStringLiteral("Overwrite Ann Lee's time"), QStringLiteral("Yes"), 1);
        view->RaceGridMouseDown(Qt::LeftButton, RaceGridCol::RaceTime, laneRow(5));
        object = drag->RaceGridStartDrag(view->viewport(), RaceGridCol::RaceTime, laneRow(5), QPoint(1, 1));
        // Dropped on the wave time column this time, which takes a time just as the race time
        // column does.
        drag->RaceGridEndDrag(RaceGridCol::WaveTime, laneRow(3));
        delete object;
        QCOMPARE(laneTime(3)->time, 11110u);
        QVERIFY(!laneTime(5));
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);

        // A lane's time onto its own cell changes nothing.
        view->RaceGridMouseDown(Qt::LeftButton, RaceGridCol::RaceTime, laneRow(3));
        object = drag->RaceGridStartDrag(view->viewport(), RaceGridCol::RaceTime, laneRow(3), QPoint(1, 1));
        drag->RaceGridEndDrag(RaceGridCol::RaceTime, laneRow(3));
        delete object;
        QCOMPARE(laneTime(3)->time, 11110u);
    }

    // Lane 2 has three times, of which the cell shows the first. Hovering opens a list of them so
    // that a later one can be dragged.
    void subGridPicksTheSecondTime()
    {
        makeSprints();
        addRecord(11110, QString(), QString(), 0, 2, TRIGGER_GATE);
        const TriggerRef second = addRecord(11990, QString(), QString(), 0, 2, TRIGGER_GATE);
        addRecord(12500, QString(), QString(), 0, 2, TRIGGER_GATE);
        addRecord(13000, QString(), QString(), 0, 6, TRIGGER_GATE);
        TvlmRaceGridDrag *drag = view->Drag();
        // A lane with one time shows no list; lane 2 lists its three times.
        view->RaceGridMouseMove(view->visualRect(view->model()->index(laneRow(6), RaceGridCol::RaceTime)).center());
        QVERIFY(!drag->RaceSubGrid()->isVisible());
        // Resets the hover state; otherwise the first move onto the new cell would only close what
        // the last one opened.
        view->HideBalloon();
        view->RaceGridMouseMove(view->visualRect(view->model()->index(laneRow(2), RaceGridCol::RaceTime)).center());
        QVERIFY(drag->RaceSubGrid()->isVisible());
        QCOMPARE(drag->RaceSubGrid()->rowCount(), 3);
        QCOMPARE(drag->RaceSubGrid()->item(1, 0)->text(), FormatRaceTime(11990, false));
        // List rows count from 0, so row 1 is the time of 11990. Picking it closes the list and
        // notes the record for the drag.
        drag->RaceSubGridMouseDown(1, QPoint(3, 3));
        QVERIFY(!drag->RaceSubGrid()->isVisible());
        QCOMPARE(drag->DragRecord, second);
        // The 1 here is a row of the small list, not of the race grid. A start from the list's
        // viewport must therefore leave the noted record alone and not look up a lane.
        TDragObjectHV *object =
            drag->RaceGridStartDrag(drag->RaceSubGrid()->viewport(), RaceGridCol::RaceTime, 1, QPoint(3, 3));
        QCOMPARE(drag->DragRecord, second); // the list's pick stays the dragged time
        DialogGateway::addAnswer(QStringLiteral("Overwrite lane 2's time (") + FormatRaceTime(11110, false) +
                                     QStringLiteral(") with lane 2's time (") + FormatRaceTime(11990, false),
                                 QStringLiteral("Yes"), 1);
        drag->RaceGridEndDrag(RaceGridCol::RaceTime, laneRow(2));
        delete object;
        // The lane's first time now carries the second time; the second is gone.
        QCOMPARE(laneTime(2)->time, 11990u);
        QCOMPARE(laneTime(2, 1)->time, 12500u);
        QVERIFY(!laneTime(2, 2));
        // No list opens while a time is being dragged.
        drag->TimeDragActive = true;
        addRecord(14000, QString(), QString(), 0, 2, TRIGGER_GATE);
        view->HideBalloon();
        view->RaceGridMouseMove(view->visualRect(view->model()->index(laneRow(2), RaceGridCol::RaceTime)).center());
        QVERIFY(!drag->RaceSubGrid()->isVisible());
    }

    void rowsAndTimesToTheTrash()
    {
        makeSprints();
        addRecord(11110, QString(), QString(), 0, 4, TRIGGER_GATE);
        TvlmRaceGridDrag *drag = view->Drag();
        // Stands for a label left by the trigger; deleting the time must clear it.
        form->TriggerLabel = QStringLiteral("1");
        DialogGateway::addAnswer(QStringLiteral("Delete lane #4's time ("), QStringLiteral("No"), 1);
        view->RaceGridMouseDown(Qt::LeftButton, RaceGridCol::RaceTime, laneRow(4));
        drag->ImageTrashEndDrag();
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        DialogGateway::addAnswer(QStringLiteral("Delete lane #4's time (") + FormatRaceTime(11110, false),
                                 QStringLiteral("Yes"), 1);
        // There is no new button press before this second try, so the answer No must have kept the
        // noted record.
        drag->ImageTrashEndDrag();
        QVERIFY(form->Engine.TimeLists[0].isEmpty());
        QVERIFY(!laneTime(4));
        QVERIFY(form->TriggerLabel.isEmpty());
    }

    // In a Pack race the row number is the handle for dragging a whole row, and the trash is its
    // one target.
    void packRowToTheTrashOnly()
    {
        makeForm(1);
        addRecord(61000, QStringLiteral("7"), QStringLiteral("Ann Lee"));
        addRecord(62000, QStringLiteral("42"));
        TvlmRaceGridDrag *drag = view->Drag();
        view->RaceGridMouseDown(Qt::LeftButton, RaceGridCol::Row, 1);
        const QRect cell = view->visualRect(view->model()->index(1, RaceGridCol::Row));
        TDragObjectHV *object = drag->RaceGridStartDrag(view->viewport(), RaceGridCol::Row, 1, cell.center());
        QVERIFY(object);
        QVERIFY(!drag->TimeDragActive); // a row can only go to the trash
        // The picture spans the row and athlete columns together, so the user sees whom the row
        // belongs to.
        QCOMPARE(object->GetDragImages().image.width(),
                 view->columnWidth(RaceGridCol::Row) + view->columnWidth(RaceGridCol::Athlete) - 2);
        QVERIFY(!drag->RaceGridDragOver(object, RaceGridCol::RaceTime, 0));
        // This record has an ID but no name, so the question speaks of the member number and not
        // of a runner or a lane.
        DialogGateway::addAnswer(QStringLiteral("Delete member #42's time"), QStringLiteral("Yes"), 1);
        drag->ImageTrashEndDrag();
        delete object;
        QVERIFY(!drag->PanelTrash()->isVisible());
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        QCOMPARE(view->Proxy()->rowCount(), 1);
        // A time of a Pack race is never taken by the grid.
        view->RaceGridMouseDown(Qt::LeftButton, RaceGridCol::RaceTime, 0);
        object = drag->RaceGridStartDrag(view->viewport(), RaceGridCol::RaceTime, 0, QPoint(1, 1));
        QVERIFY(drag->TimeDragActive);
        QVERIFY(!drag->RaceGridDragOver(object, RaceGridCol::RaceTime, 0));
        delete object;
    }

    // ---- Column choice --------------------------------------------------------------

    void columnDialogLists()
    {
        TvlmSelectColumnsForm *dialog = vlmSelectColumnsForm;
        // Prepare fills the list for one tab and race type; the second number is the type, here 2
        // for Lanes and then 1 for Pack.
        dialog->Prepare(TvlmSelectColumnsForm::TabRace, 2);
        THVStringGrid *list = dialog->ColumnList();
        // Row 0 of the list is its header, so the number of columns offered is one less than the
        // row count, and the loops start at 1.
        QCOMPARE(list->RowCount() - 1, 20);
        for (int row = 1; row < list->RowCount(); ++row)
            QVERIFY(list->Cells(1, row) != QLatin1String("Lane"));
        dialog->Prepare(TvlmSelectColumnsForm::TabRace, 1);
        QCOMPARE(list->RowCount() - 1, 28);
        QCOMPARE(list->Cells(1, 1), QStringLiteral("#"));
        dialog->Prepare(TvlmSelectColumnsForm::TabConsolidated, 1);
        QStringList names;
        for (int row = 1; row < list->RowCount(); ++row)
            names << list->Cells(1, row);
        // Two different columns share the caption "Category" on this tab, so a caption alone does
        // not identify a column there.
        QCOMPARE(names.count(QStringLiteral("Category")), 2);
        QVERIFY(!names.contains(QStringLiteral("Overall")));
        dialog->Prepare(TvlmSelectColumnsForm::TabConsolidated, 0);
        QCOMPARE(list->RowCount() - 1, 7);
        // The "Lane" setting of Lanes is asked although it is never listed.
        QCOMPARE(TvlmSelectColumnsForm::IsColumnVisible(2, 2), TRegForm->GetRFIDColumn(2, 2));
    }

    void columnDialogStoresAtOnce()
    {
        TvlmSelectColumnsForm *dialog = vlmSelectColumnsForm;
        // Kept to show below that a choice for Pack races leaves the same column of race type 3 as
        // it was.
        const bool otherType = TRegForm->GetRFIDColumn(3, 22);
        dialog->Prepare(TvlmSelectColumnsForm::TabRace, 1);
        THVStringGrid *list = dialog->ColumnList();
        int pbRow = -1;
        for (int row = 1; row < list->RowCount(); ++row)
            if (list->Cells(1, row) == QLatin1String("PB"))
                pbRow = row;
        QVERIFY(pbRow > 0);
        QCOMPARE(list->CheckBoxState(2, pbRow), Qt::Checked);
        // Column 1 holds the name and column 2 the tick box, and only a click on the box changes
        // the setting.
        dialog->ColumnListClickCell(pbRow, 1); // the name column does nothing
        QVERIFY(TRegForm->GetRFIDColumn(1, 22));
        dialog->ColumnListClickCell(pbRow, 2);
        QVERIFY(!TRegForm->GetRFIDColumn(1, 22));
        QCOMPARE(TRegForm->GetRFIDColumn(3, 22), otherType);
        // Stored in the registry at once: a fresh store reads it back.
        {
            // The global is kept and put back while `fresh` still exists, so it cannot be left
            // pointing at an object that is gone after this block.
            TTRegForm *saved = TRegForm;
            TTRegForm fresh;
            QVERIFY(!fresh.GetRFIDColumn(1, 22));
            TRegForm = saved;
        }
        // The choice is stored in the registry and init does not reset it, so the test ticks the
        // column again for those that follow.
        dialog->ColumnListClickCell(pbRow, 2);
        QVERIFY(TRegForm->GetRFIDColumn(1, 22));
    }

    void userWidthsSurviveRebuildAndChoice()
    {
        makeForm(1);
        addRecord(61000);
        // Resizes through the header, as a user dragging the border would. Applying the columns
        // and rebuilding the grid must both keep the 140.
        view->horizontalHeader()->resizeSection(RaceGridCol::Age, 140);
        form->Grids->ApplyColumnSelection();
        form->RebuildRaceGrid();
        QCOMPARE(view->columnWidth(RaceGridCol::Age), 140);
        // Hidden and shown again: back at its default width.
        TRegForm->SetRFIDColumn(1, RaceGridCol::Age, false);
        form->Grids->ApplyColumnSelection();
        QVERIFY(view->isColumnHidden(RaceGridCol::Age));
        TRegForm->SetRFIDColumn(1, RaceGridCol::Age, true);
        form->Grids->ApplyColumnSelection();
        QVERIFY(!view->isColumnHidden(RaceGridCol::Age));
        QCOMPARE(view->columnWidth(RaceGridCol::Age), 80);
        // The lane column stays hidden in Pack races even when chosen.
        TRegForm->SetRFIDColumn(1, RaceGridCol::Lane, true);
        form->Grids->ApplyColumnSelection();
        QVERIFY(view->isColumnHidden(RaceGridCol::Lane));
        // Put back because the column settings outlive this test.
        TRegForm->SetRFIDColumn(1, RaceGridCol::Lane, false);
    }
};

// The class with Q_OBJECT stands in a .cpp file, so its moc output has to be included at the end
// of this same file; without it the slots and the meta object would not link.
VELMORA_TEST_MAIN(TestRaceGrid)
#include "tst_racegrid.moc"
