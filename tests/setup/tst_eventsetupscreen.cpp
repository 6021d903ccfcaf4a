/*
 * Runs the event setup window against WebStandIn, a local web service whose answers are set before
 * the form asks for them. serveDay registers the day's event list and one entry list per event,
 * clicks on the strips choose heat types and divisions, and download waits for the form to finish.
 * What the form asked for is then read from the service's recorded requests, and what it shows
 * from its widgets. init clears answers, requests, dialogs, event lists and the saved file, while
 * the two members and the running service stay for the whole run.
 */
#include "TestSupport.h"

#include "WebStandIn.h"
#include "core/Appversion.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "setup/vlmDrovoraEventSetup.h"
#include "web/WebResultsCache.h"
#include "web/vlmWeb.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

// The day event setup window against the local stand-in of the results
// service: the Download, the member grid and the strips.
namespace {

const QString Centre = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

// Pads the number with zeros to twelve digits, so 5 ends in 000000000005 and 10 in 000000000010.
// The result has the shape of a guid, and the tests can name an event by its number.
QString guidOf(int n)
{
    return QStringLiteral("bbbbbbbb-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

QByteArray eventJson(int n, const QString &type, const QString &heat, const QString &age, const QString &gender)
{
    return QStringLiteral(R"({"eventGuid": "%1", "eventType": "%2", "heatType": "%3", "age": "%4", "gender": "%5", )"
                          R"("uom": "ss.ss", "EventViewOrder": "1"})")
        .arg(guidOf(n), type, heat, age, gender)
        .toUtf8();
}

// The first arg call fills %1 with the number and the second puts the member into both places of
// %2, so event 5 with m-9 gets the result guid r-5-m-9. The answer is an array of one entry.
QByteArray entryJson(int n, const QString &member)
{
    return QStringLiteral(R"([{"eventResult": "0", "eventResultGuid": "r-%1-%2", "firstname": "Ann", )"
                          R"("memberGuid": "%2", "membershipNumber": "7", "surname": "Archer"}])")
        .arg(n)
        .arg(member)
        .toUtf8();
}

int indexOf(const TChoiceList &list, const QString &text)
{
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).text == text)
            return i;
    return -1;
}

} // namespace

class TestEventSetupScreen : public QObject
{
    Q_OBJECT

    WebStandIn Service;
    TvlmDrovoraEventSetupForm *Form = nullptr;

    // Today's list: 100m 8 M in Heat_A, Heat_B, Heat_C, Final_A; 200m 9 F
    // Heat_A; each event with its own entry list of one member.
    void serveDay(int extraEvents = 0)
    {
        QList<QByteArray> events = {eventJson(1, "100m", "Heat_A", "8", "M"), eventJson(2, "100m", "Heat_B", "8", "M"),
                                    eventJson(3, "100m", "Heat_C", "8", "M"), eventJson(4, "100m", "Final_A", "8", "M"),
                                    eventJson(5, "200m", "Heat_A", "9", "F")};
        // Numbers for extra events start at 10 to keep clear of the five fixed ones. They are in
        // Heat_A for 8 M, so selecting Heat and A admits each of them.
        for (int i = 0; i < extraEvents; ++i)
            events.append(eventJson(10 + i, QStringLiteral("Run %1").arg(i), "Heat_A", "8", "M"));
        Service.setAnswer(QStringLiteral("events/geteventsforcentre/"),
                          WebStandIn::Answer::json("[" + events.join(", ") + "]"));
        for (int n : {1, 2, 3, 4})
            Service.setAnswer(QStringLiteral("events/geteventresultsbyevent/") + guidOf(n),
                              WebStandIn::Answer::json(entryJson(n, "m-8")));
        Service.setAnswer(QStringLiteral("events/geteventresultsbyevent/") + guidOf(5),
                          WebStandIn::Answer::json(entryJson(5, "m-9")));
        for (int i = 0; i < extraEvents; ++i)
            Service.setAnswer(QStringLiteral("events/geteventresultsbyevent/") + guidOf(10 + i),
                              WebStandIn::Answer::json(entryJson(10 + i, "m-8")));
    }

    // The download may go on after the call returns, so the event loop is kept running for up to
    // 20 seconds until the finish callback comes. OnEventsDownloaded has to come exactly once,
    // even when the question is declined or no event is admitted.
    void download()
    {
        bool finished = false;
        int downloaded = 0;
        Form->OnEventsDownloaded = [&downloaded] { ++downloaded; };
        Form->DownloadSelectedEvents([&finished] { finished = true; });
        QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
        QCOMPARE(downloaded, 1);
        QVERIFY(!Form->IsDownloading());
        QVERIFY(Form->ButtonPopulate->isEnabled());
    }

    QStringList fetchedEvents() const
    {
        // The recorded path starts without a slash, so part 0 is events, part 1 the call and part
        // 2 the event's guid. The list keeps the order of the recorded requests.
        QStringList out;
        for (const auto &r : Service.requestsTo(QStringLiteral("events/geteventresultsbyevent/")))
            out.append(r.path.section(QLatin1Char('/'), 2, 2));
        return out;
    }

    void clickStrip(QTableWidget *grid, TChoiceList &list, const QString &text)
    {
        const int at = indexOf(list, text);
        QVERIFY(at >= 0);
        Form->SelectionGridClick(grid, at);
    }

  private slots:
    void initTestCase()
    {
        PlatformClock::setNow(QDateTime(QDate(2026, 12, 13), QTime(9, 0)));
        TRegForm = new TTRegForm;
        TRegForm->SetCentreName(QStringLiteral("North"));
        TRegForm->SetCentreSeason(QStringLiteral("2026"));
        TRegForm->SetCentreGUID(Centre);
        // The port is known only once the service has started, so this comes before the web
        // settings; 0 means it did not start.
        const quint16 port = Service.start();
        QVERIFY(port != 0);
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(port);
        vlmWebForm = new TvlmWebForm;
        vlmMemberDataForm = new TvlmMemberDataForm;
        for (const auto &[guid, age, gender] : {std::tuple{"m-8", "8", "M"}, std::tuple{"m-9", "9", "F"}}) {
            auto m = std::make_shared<s_member_data>();
            m->guid = guid;
            m->agegroup = age;
            m->gender = gender;
            // Takes the character after the dash as a digit, so m-8 gets 8. A guid with a longer
            // number would lose its other digits.
            m->membershipnumber = QString::number(guid[2] - '0');
            vlmMemberDataForm->AddMember(m);
        }
    }

    void init()
    {
        delete Form;
        Form = new TvlmDrovoraEventSetupForm;
        Service.clearAnswers();
        Service.clearRequests();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        vlmWebForm->Events->TodayEventList.clear();
        vlmWebForm->Events->TodayResultList.clear();
        QFile::remove(GetCurrentPackFolder() + QStringLiteral("13-12-2026/event_setup.dat"));
    }

    void emptyDayShowsTheNoDataLabels()
    {
        // A widget counts as visible only when its window is shown, so without this the isVisible
        // checks that expect true would fail.
        Form->show();
        QVERIFY(Form->GenderPanel->isVisible());
        QVERIFY(!Form->LabelGenderFail->isVisible());
        QVERIFY(Form->LabelNoEvents->isVisible());
        QVERIFY(!Form->MemberGrid->isVisible());
        QCOMPARE(Form->LabelSelection->text(),
                 QStringLiteral("No event selected - Heat - No age selected - No gender selected"));
        // Clicking past the end of a strip changes nothing.
        const TChoiceList before = Form->HeatList;
        Form->SelectionGridClick(Form->HeatGrid, int(before.size()));
        QCOMPARE(Form->HeatList.size(), before.size());
        for (int i = 0; i < before.size(); ++i)
            QCOMPARE(Form->HeatList.at(i).selected, before.at(i).selected);
    }

    void downloadFetchesOnlyAdmittedEventsAndFillsTheGrid()
    {
        serveDay();
        Form->show();
        // Heat is on by default, so after these clicks Heat and Final pair with A and B to four
        // keys. Heat_C is not among them, and no event of the day uses Final_B.
        clickStrip(Form->HeatGrid, Form->HeatList, "Final");
        clickStrip(Form->DivisionGrid, Form->DivisionList, "A");
        clickStrip(Form->DivisionGrid, Form->DivisionList, "B");
        download();
        // Heat_A, Heat_B, Final_A of 100m and Heat_A of 200m; never Heat_C.
        QCOMPARE(fetchedEvents(), (QStringList{guidOf(1), guidOf(2), guidOf(4), guidOf(5)}));
        QVERIFY(DialogGateway::shownTexts().isEmpty());
        QVERIFY(QFile::exists(WebResultsCache::DayCacheFolder(WebResultsCache::TodayCacheDate()) + "results.dat"));
        QCOMPARE(Form->EventInformationList.size(), 4);

        // Nothing shows until an age, gender and event type are chosen.
        QCOMPARE(Form->MemberGrid->rowCount(), 0);
        clickStrip(Form->AgeGrid, Form->AgeList, "All");
        clickStrip(Form->GenderGrid, Form->GenderList, "M");
        clickStrip(Form->GenderGrid, Form->GenderList, "F");
        clickStrip(Form->TrackEventGrid, Form->TrackEventList, "All");
        // Cuts off the event part in front of the first separator. The dash in 8-9 has no spaces
        // around it and does not split.
        QCOMPARE(Form->LabelSelection->text().section(" - ", 1), QStringLiteral("Heat,Final_A,B - 8-9 - Mix"));

        QTableWidget *grid = Form->MemberGrid;
        QVERIFY(grid->isVisible());
        // One row for 8 M and one for 9 F; the three fetched 100m events share a single column.
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(grid->columnCount(), 5); // Age, Gender, spacer, 100m, 200m
        QCOMPARE(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Age"));
        QCOMPARE(grid->horizontalHeaderItem(2)->text(), QString());
        QCOMPARE(grid->horizontalHeaderItem(3)->text(), QStringLiteral("100m"));
        QCOMPARE(grid->horizontalHeaderItem(4)->text(), QStringLiteral("200m"));
        QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("8"));
        QCOMPARE(grid->item(0, 1)->text(), QStringLiteral("M"));
        QCOMPARE(grid->item(1, 0)->text(), QStringLiteral("9"));
        QCOMPARE(grid->item(0, 3)->checkState(), Qt::Unchecked);
        // 9 F has no 100m, so the cell is missing or has no check state at all, which differs from
        // an unticked box like the one in row 0.
        QVERIFY(!grid->item(1, 3) || grid->item(1, 3)->data(Qt::CheckStateRole).isNull());

        // Ticking writes the file; the age, gender and spacer cells do nothing.
        int changed = 0;
        Form->OnEventsChanged = [&changed] { ++changed; };
        Form->MemberGridClickCell(0, 0);
        Form->MemberGridClickCell(0, 2);
        QCOMPARE(changed, 0);
        Form->MemberGridClickCell(1, 4);
        QCOMPARE(changed, 1);
        QCOMPARE(grid->item(1, 4)->checkState(), Qt::Checked);
        QFile f(GetCurrentPackFolder() + QStringLiteral("13-12-2026/event_setup.dat"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("event,200m,heat,Heat_A,age,9,gender,F,active,true,\r\n"));
        QCOMPARE(Form->GetActiveEventName("9", "F"), QStringLiteral("200m"));

        // A restart shows the tick again.
        delete Form;
        // The web lists still hold the day, so the new form needs no download. grid pointed into
        // the deleted form, so the checks from here on go through Form->MemberGrid.
        Form = new TvlmDrovoraEventSetupForm;
        Form->UpdateEventInformation();
        Form->show();
        QVERIFY(Form->FindEventInformation(guidOf(5))->active);

        // Sorting is offered on Age and Gender only.
        for (auto &c : Form->DivisionList)
            c.selected = c.text == "A";
        for (auto &c : Form->AgeList)
            c.selected = true;
        for (auto &c : Form->GenderList)
            c.selected = true;
        for (auto &c : Form->TrackEventList)
            c.selected = true;
        // The flags were set directly and not by clicks, so the grid has to be refreshed by hand.
        Form->RefreshEventInformation();
        QCOMPARE(Form->MemberGrid->rowCount(), 2);
        QCOMPARE(Form->MemberGrid->item(1, 0)->text(), QStringLiteral("9"));
        Form->MemberGridHeaderClick(1); // gender: F before M
        QCOMPARE(Form->MemberGrid->item(0, 1)->text(), QStringLiteral("F"));
        // The tick has moved along with its row, from row 1 to row 0.
        QCOMPARE(Form->MemberGrid->item(0, 4)->checkState(), Qt::Checked);
        Form->MemberGridHeaderClick(3);
        QCOMPARE(Form->MemberGrid->item(0, 1)->text(), QStringLiteral("F"));
    }

    void moreThanTenEventsAskFirst_data()
    {
        QTest::addColumn<int>("extra");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("fetched");
        QTest::addColumn<bool>("asked");
        // Heat_A of 100m and 200m are admitted, plus the extra events.
        QTest::newRow("ten") << 8 << "" << 10 << false;
        // Two of the fixed events plus 9 extra make 11, one above the count that passes without a
        // question. Declining requests no entry list at all.
        QTest::newRow("eleven declined") << 9 << "No" << 0 << true;
        QTest::newRow("eleven accepted") << 9 << "Yes" << 11 << true;
    }

    void moreThanTenEventsAskFirst()
    {
        QFETCH(int, extra);
        QFETCH(QString, answer);
        serveDay(extra);
        if (!answer.isEmpty())
            DialogGateway::addAnswer(QStringLiteral("About to download 11 events"), answer);
        Form->show();
        clickStrip(Form->DivisionGrid, Form->DivisionList, "A");
        download();
        QTEST(int(fetchedEvents().size()), "fetched");
        QTEST(!DialogGateway::shownTexts().isEmpty(), "asked");
        // The day's list is requested once in each row, declined or not, because the count in the
        // question comes from it.
        QCOMPARE(Service.requestsTo(QStringLiteral("events/geteventsforcentre/")).size(), 1);
    }

    void noHeatTypeDownloadsNothing()
    {
        serveDay();
        Form->show();
        // Heat is the one heat type selected at the start, so this click leaves none, and no heat
        // key is left to admit an event. The day's list is still requested.
        clickStrip(Form->HeatGrid, Form->HeatList, "Heat");
        download();
        QCOMPARE(Service.requestsTo(QStringLiteral("events/geteventsforcentre/")).size(), 1);
        QVERIFY(fetchedEvents().isEmpty());
    }
};

VELMORA_TEST_MAIN(TestEventSetupScreen)
#include "tst_eventsetupscreen.moc"
