/*
 * Fills today's event and result lists by hand, lets the race list form build its boxes and grid
 * from them, and compares texts, icons, labels and cells. The lists belong to the shared web form
 * and the race list form is made once, so init has to reset lists, filter, lane count and settings
 * before each test. makeEvent and result are tied together by guid(), which turns an event's
 * number into the key both lists use. The download test instead fills the lists from the web
 * service and waits for the form's callback.
 */
#include "TestSupport.h"

#include "WebStandIn.h"
#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "web/vlmRaceList.h"
#include "web/vlmWeb.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

// The race list built from today's events and results: races by number in
// view order, counts, filters, the separate boxes, the members by lane and
// the downloads against the stand-in of the results service.
namespace {

const QString Centre = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

// Pads the number to twelve digits, so guid(3) ends in 000000000003 and keeps the shape of a GUID.
// A result finds its event through this text.
QString guid(int n)
{
    return QStringLiteral("bbbbbbbb-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// With the defaults an item reads "Heat - 12M". An empty viewOrder leaves out the leading order
// number in the item and puts the event after those that have one.
s_event_guids makeEvent(int n, const QString &type, const QString &viewOrder, const QString &heat = "Heat",
                        const QString &age = "12", const QString &gender = "M")
{
    s_event_guids e;
    e.eventGuid = guid(n);
    e.eventType = type;
    e.heatType = heat;
    e.age = age;
    e.gender = gender;
    e.uom = QStringLiteral("ss.ss");
    e.EventViewOrder = viewOrder;
    return e;
}

// Race and lane are texts, which lets a test pass "Race-9" or "x" and see how the form reads them.
// An empty value is a member without a result: counted as a member, not as a result.
s_event_result_guids result(int event, const QString &number, const QString &race, const QString &lane,
                            const QString &value = QString())
{
    s_event_result_guids r;
    r.eventGUID = guid(event);
    r.membershipNumber = number;
    r.firstName = QStringLiteral("Ann");
    r.surname = QStringLiteral("Member ") + number;
    r.raceNumber = race;
    r.laneNumber = lane;
    r.eventResult = value;
    r.eventResultGUID = QStringLiteral("r-") + number;
    return r;
}

// Takes in the prompt at item 0 as well, so one comparison settles the order and shows up extra
// items.
QStringList items(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

class TestRaceList : public QObject
{
    Q_OBJECT

    WebStandIn Service;
    // Shared by all tests; what a test changes on it has to be undone in init or by the test
    // itself.
    TvlmRaceListForm *form = nullptr;

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm;
        TRegForm->SetCentreGUID(Centre);
        il = new Til;
        vlmWebForm = new TvlmWebForm;
        form = new TvlmRaceListForm;
        const quint16 port = Service.start();
        QVERIFY(port != 0);
        // Set after both forms exist, so the address has to be read when a request is made and not
        // when a form is built.
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(port);
    }

    void init()
    {
        Service.clearAnswers();
        Service.clearRequests();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        // These live on shared objects. Without the reset, a filter or a lane count from one test
        // would change what the next one sees.
        TRegForm->SetSeparateSelectionBoxes(false);
        form->RadioButtonAll->setChecked(true);
        form->LaneCount = 0;
        vlmWebForm->Events->TodayEventList.clear();
        vlmWebForm->Events->TodayResultList.clear();
    }

    void racesInViewOrderWithCounts()
    {
        // The order of entry is not the order of view: the 100m has view order 1 and comes before
        // the 200m with 2, and the 800m without one comes last.
        vlmWebForm->Events->TodayEventList = {makeEvent(1, "800m", ""), makeEvent(2, "200m", "2", "Final", "10", "F"),
                                              makeEvent(3, "100m", "1")};
        // Each pair of event and race number makes one item. Event 3 gives race 1 with one member
        // and race 3 with two; nobody is in race 2, so it has no item. Race 0 counts as not set up
        // but keeps its member, and event 1 gets an item without having any results.
        vlmWebForm->Events->TodayResultList = {
            result(3, "101", "1", "1", "12.50"), result(3, "102", "3", "2"),
            result(3, "103", "3", "4"),          result(3, "104", "Race-9", "x"), // no lane: no race
            result(2, "201", "0", "1"),                                           // not set up
        };
        form->RefreshRaceList();
        // An item reads view order, race number, event, group, members, results: "1 - 3 - 100m
        // Heat" is race 3 of the event with view order 1. The word is singular for exactly one, so
        // 0 takes the plural.
        QCOMPARE(items(form->ComboBoxRaceList),
                 (QStringList{"Select event", "1 - 1 - 100m Heat - 12M - 1 member - 1 result",
                              "1 - 3 - 100m Heat - 12M - 2 members - 0 results",
                              "2 - 1 - 200m Final - 10F (Not Setup) - 1 member - 0 results",
                              "800m Heat - 12M (Not Setup) - 0 members - 0 results"}));
        // The form is not shown in these tests, so isVisible would be false whatever the state of
        // the label. isHidden tells whether the label itself was hidden.
        QVERIFY(form->LabelNoEvents->isHidden());
        QVERIFY(form->LabelNoRacesSetup->isHidden());
        // Tick for a race with a result, cross without.
        QCOMPARE(form->ComboBoxRaceList->itemIcon(1).pixmap(25, 12).toImage(),
                 QIcon(il->TickCrossLock->GetBitmap(0)).pixmap(25, 12).toImage());
        QCOMPARE(form->ComboBoxRaceList->itemIcon(2).pixmap(25, 12).toImage(),
                 QIcon(il->TickCrossLock->GetBitmap(1)).pixmap(25, 12).toImage());

        // Item 0 is the prompt and carries no race, so the selected entry is null.
        form->ComboBoxRaceList->setCurrentIndex(0);
        QVERIFY(!TvlmRaceListForm::GetSelectedEntry(form->ComboBoxRaceList));
        form->ComboBoxRaceList->setCurrentIndex(2);
        const TRaceEntryPtr race3 = TvlmRaceListForm::GetSelectedEntry(form->ComboBoxRaceList);
        QVERIFY(race3);
        QCOMPARE(race3->Event.eventGuid, guid(3));
        QCOMPARE(race3->Results.size(), 2);
        // A refresh keeps the chosen race.
        form->RefreshRaceList();
        QCOMPARE(form->ComboBoxRaceList->currentIndex(), 2);

        // A registered box gets only set-up races.
        QComboBox registered;
        form->RegisteredRaceListBox = &registered;
        form->RefreshRaceList();
        // The main box has five items; without the two races that are not set up, three remain.
        QCOMPARE(registered.count(), 3);
        // The box is a local variable. Left registered, it would be filled by the next refresh
        // after its destruction.
        form->RegisteredRaceListBox = nullptr;
    }

    // The number is the index into the buttons array in filters(). Index 0, all races, has no row.
    void filters_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("setup races") << 1 << QStringList{"Select event", "100m Heat - 12M - 1 member - 1 result"};
        QTest::newRow("non-setup races") << 2
                                         << QStringList{"Select event",
                                                        "200m Heat - 12M (Not Setup) - 1 member - 0 results"};
        QTest::newRow("races with results") << 3
                                            << QStringList{"Select event", "100m Heat - 12M - 1 member - 1 result",
                                                           "200m Heat - 12M - 0 members - 0 results"};
    }

    void filters()
    {
        QFETCH(int, filter);
        QFETCH(QStringList, expected);
        vlmWebForm->Events->TodayEventList = {makeEvent(1, "100m", ""), makeEvent(2, "200m", "")};
        vlmWebForm->Events->TodayResultList = {result(1, "101", "1", "1", "12.5"), result(1, "102", "1", "2"),
                                               result(2, "201", "", "1")};
        // Under this filter the members without a value are left out but their race stays. The
        // 100m has two members and shows one, the 200m has three without a value and shows "0
        // members - 0 results".
        if (filter == 3) // races whose results have no value keep their item
            vlmWebForm->Events->TodayResultList = {result(1, "101", "1", "1", "12.5"), result(1, "102", "1", "2"),
                                                   result(2, "201", "1", "1"), result(2, "202", "1", "2"),
                                                   result(2, "203", "1", "3")};
        else
            vlmWebForm->Events->TodayResultList.removeAt(1);
        // For the other rows member 102 has been taken out, which leaves one member in the set-up
        // race and one in the race that is not set up.
        QRadioButton *buttons[] = {form->RadioButtonAll, form->RadioButtonSetupRaces, form->RadioButtonNonSetupRaces,
                                   form->RadioButtonRacesWithResults};
        // click() sends the signals of a user's click, and the form has to rebuild the list from
        // them; the test does not call RefreshRaceList here.
        buttons[filter]->click();
        QCOMPARE(items(form->ComboBoxRaceList), expected);
    }

    void noEvents()
    {
        form->RefreshRaceList();
        QCOMPARE(items(form->ComboBoxRaceList),
                 QStringList{"No events loaded, Check Race Setup in Tallora Season Calendar"});
        QVERIFY(!form->LabelNoEvents->isHidden());
        // Events without any set-up race.
        vlmWebForm->Events->TodayEventList = {makeEvent(1, "100m", "")};
        form->RefreshRaceList();
        QVERIFY(!form->LabelNoRacesSetup->isHidden());
    }

    // Text without digits gives 0, the same number as a race that is not set up.
    void parseRaceNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("plain") << "7" << 7;
        QTest::newRow("prefixed") << "Race-12" << 12;
        QTest::newRow("prefix alone") << "Race-" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void parseRaceNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(TvlmRaceListForm::ParseRaceNumber(text), number);
    }

    // The highest lane in the test is 6, so 4 lanes and 1 lane bring a warning and 6 do not. One
    // lane has its own wording, and an empty text stands for a hidden label.
    void membersByLane_data()
    {
        QTest::addColumn<int>("laneCount");
        QTest::addColumn<QString>("warning");
        QTest::newRow("four lanes") << 4 << "There are only 4 lanes setup\nSome members will not be populated";
        QTest::newRow("one lane") << 1 << "There is only 1 lane setup\nSome members will not be populated";
        QTest::newRow("enough lanes") << 6 << QString();
    }

    void membersByLane()
    {
        QFETCH(int, laneCount);
        QFETCH(QString, warning);
        auto entry = std::make_shared<TRaceEntry>();
        entry->HasEvent = true;
        entry->Event = makeEvent(1, "100m", "");
        entry->Results = {result(1, "101", "1", "1", "12.5"), result(1, "106", "1", "6"),
                          result(1, "199", "1", "none")};
        form->LaneCount = laneCount;
        form->ShowRaceMembers(entry);
        THVStringGrid *grid = form->MemberGrid;
        // Rows go by lane and not by member. Lane n is in row n + 1, so lane 1 is row 2 and lane 6
        // is row 7. Cells takes the column first.
        QCOMPARE(grid->RowCount(), 8); // title row and lanes 0 to 6
        QCOMPARE(grid->Cells(0, 0), QStringLiteral("Lane"));
        QCOMPARE(grid->Cells(2, 2), QStringLiteral("Ann Member 101"));
        // The value 12.5 is shown with two decimals, and a member without a value gets two dashes.
        QCOMPARE(grid->Cells(3, 2), QStringLiteral("12.50"));
        QCOMPARE(grid->Cells(1, 7), QStringLiteral("106"));
        QCOMPARE(grid->Cells(3, 7), QStringLiteral("--"));
        QCOMPARE(grid->RowHeights(1), 0); // lane 0 is empty
        QCOMPARE(!form->LabelLaneWarning->isHidden(), !warning.isEmpty());
        if (!warning.isEmpty()) {
            QCOMPARE(form->LabelLaneWarning->text(), warning);
            // Lane 6 lies beyond the lane count, so its row is greyed even though the member is
            // still listed.
            QCOMPARE(grid->Cell(0, 7)->background().color(), QColor(192, 192, 192));
        }
    }

    void separateBoxes()
    {
        TRegForm->SetSeparateSelectionBoxes(true);
        vlmWebForm->Events->TodayEventList = {makeEvent(1, "100m", "", "Heat", "12", "M"),
                                              makeEvent(2, "100m", "", "Heat", "13", "F"),
                                              makeEvent(3, "200m", "", "Final")};
        vlmWebForm->Events->TodayResultList = {result(1, "101", "1", "1", "12.5"), result(1, "102", "3", "1"),
                                               result(2, "201", "1", "1"), result(3, "301", "1", "1")};
        // A refresh follows each choice below. It has to keep the choices made so far, since the
        // next box is filled from them.
        form->RefreshRaceList();
        QVERIFY(form->ComboBoxRaceList->isHidden());
        // The 100m is offered once although two events have it; age and gender tell them apart
        // later.
        QCOMPARE(items(form->ComboBoxEvent), (QStringList{"Select event", "100m", "200m"}));
        QVERIFY(form->ComboBoxType->isHidden());
        form->ComboBoxEvent->setCurrentIndex(1);
        form->RefreshRaceList();
        QCOMPARE(items(form->ComboBoxType), (QStringList{"Select type", "Heat"}));
        form->ComboBoxType->setCurrentIndex(1);
        form->RefreshRaceList();
        QCOMPARE(items(form->ComboBoxAges), (QStringList{"--", "12", "13"}));
        QCOMPARE(items(form->ComboBoxGenders), (QStringList{"--", "M", "F"}));
        // The race box stays hidden as long as no age and gender are chosen.
        QVERIFY(form->ComboBoxRace->isHidden());
        form->ComboBoxAges->setCurrentIndex(1);
        form->ComboBoxGenders->setCurrentIndex(1);
        form->RefreshRaceList();
        // Age 12 and gender M leave event 1, which has members in races 1 and 3. The box counts
        // through to the highest race, so 2 is offered as well.
        QCOMPARE(items(form->ComboBoxRace), (QStringList{"--", "1", "2", "3"}));
        form->ComboBoxRace->setCurrentIndex(3);
        const TRaceEntryPtr race = TvlmRaceListForm::GetSelectedEntry(form->ComboBoxRace);
        QVERIFY(race);
        QCOMPARE(race->Results.at(0).membershipNumber, QStringLiteral("102"));
        QVERIFY(!TvlmRaceListForm::GetSelectedEntry(form->ComboBoxRaceList)); // item 0
    }

    // Ten events are fetched without a question and eleven bring one. The last column is the
    // number of result requests, one for each event, or none after No.
    void downloadAll_data()
    {
        QTest::addColumn<int>("events");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("resultRequests");
        QTest::newRow("ten, no question") << 10 << QString() << 10;
        QTest::newRow("eleven, declined") << 11 << "No" << 0;
        QTest::newRow("eleven, accepted") << 11 << "Yes" << 11;
    }

    void downloadAll()
    {
        QFETCH(int, events);
        QFETCH(QString, answer);
        QFETCH(int, resultRequests);
        QList<QByteArray> list;
        // The events differ by guid and age, so each is an event of its own.
        for (int i = 1; i <= events; ++i)
            list << QStringLiteral(R"({"eventGuid": "%1", "eventType": "100m", "heatType": "Heat", "age": "%2", )"
                                   R"("gender": "M", "uom": "ss.ss"})")
                        .arg(guid(i))
                        .arg(i)
                        .toUtf8();
        Service.setAnswer(QStringLiteral("events/geteventsforcentre/"),
                          WebStandIn::Answer::json("[" + list.join(",") + "]"));
        // Event 1 alone gets a result list here; the requests for the other events are still
        // counted.
        Service.setAnswer(QStringLiteral("events/geteventresultsbyevent/") + guid(1),
                          WebStandIn::Answer::json(R"([{"eventResult": "12.5", "eventResultGuid": "r-1", )"
                                                   R"("firstname": "Ann", "memberGuid": "m-1", )"
                                                   R"("membershipNumber": "101", "surname": "Archer", )"
                                                   R"("raceNumber": "1", "laneNumber": "2"}])"));
        if (!answer.isEmpty())
            DialogGateway::addAnswer(QStringLiteral("About to download 11 events"), answer);
        bool finished = false;
        form->DownloadAllEvents(form->LabelProgress, form->ProgressBar, [&](bool) { finished = true; });
        QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
        QCOMPARE(DialogGateway::shownTexts().size(), answer.isEmpty() ? 0 : 1);
        QCOMPARE(Service.requestsTo(QStringLiteral("events/geteventresultsbyevent/")).size(), resultRequests);
        // The label and the bar are lent to the download and must be given back at its end, also
        // when the user declined.
        QVERIFY(!vlmWebForm->Events->ExternalProgressLabel && !vlmWebForm->Events->ExternalProgressBar);
        QVERIFY(form->ButtonPopulateAll->isEnabled());
        // Event 1 has age 1, hence "1M". Its one member with a value shows that the reply went
        // through to the race list.
        if (resultRequests > 0)
            QVERIFY(items(form->ComboBoxRaceList).contains("100m Heat - 1M - 1 member - 1 result"));
    }
};

VELMORA_TEST_MAIN(TestRaceList)
#include "tst_racelist.moc"
