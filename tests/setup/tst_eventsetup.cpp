/*
 * Checks the event setup form without any network. The day's events and entries go by hand into
 * the lists of vlmWebForm, members go into vlmMemberDataForm, and UpdateEventInformation turns
 * them into the form's own table. The tests then change selections or active marks and check the
 * table, the written file and the texts the form returns. init gives each test a new form, empty
 * lists and no file, but the clock, the global forms and the members added so far are shared, so a
 * check has to hold with more members than its own test adds.
 */
#include "TestSupport.h"
#include "platform/DialogGateway.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "setup/vlmDrovoraEventSetup.h"
#include "web/vlmWeb.h"

#include <QDir>
#include <QFile>

// The day event setup's data: selections, the day's events with their
// active marks, event_setup.dat and the race screen's two lookups.
namespace {

s_event_guids webEvent(const QString &guid, const QString &type, const QString &heat, const QString &age,
                       const QString &gender)
{
    s_event_guids e;
    e.eventGuid = guid;
    e.eventType = type;
    e.heatType = heat;
    e.age = age;
    e.gender = gender;
    return e;
}

// An entry ties one member to one event; age and gender are not filled in here. The result guid
// joins both guids, so e-4 with m-2 gives e-4m-2 and two members in the same event stay apart.
s_event_result_guids entry(const s_event_guids &e, const QString &member)
{
    s_event_result_guids r;
    r.eventType = e.eventType;
    r.eventGUID = e.eventGuid;
    r.heattype = e.heatType;
    r.memberGUID = member;
    r.eventResultGUID = e.eventGuid + member;
    return r;
}

void addMember(const QString &guid, const QString &age, const QString &gender)
{
    auto m = std::make_shared<s_member_data>();
    m->guid = guid;
    m->agegroup = age;
    m->gender = gender;
    m->membershipnumber = QString::number(qHash(guid) % 100000);
    vlmMemberDataForm->AddMember(m);
}

// Sets every flag, so entries missing from texts are switched off, and texts missing from the list
// are ignored. It writes the flags directly and skips ToggleChoice, so picking "All" here does not
// pick the other entries.
void select(TChoiceList &list, const QStringList &texts)
{
    for (s_choice &c : list)
        c.selected = texts.contains(c.text);
}

QStringList selectedTexts(const TChoiceList &list)
{
    QStringList out;
    for (const s_choice &c : list)
        if (c.selected)
            out.append(c.text);
    return out;
}

} // namespace

class TestEventSetup : public QObject
{
    Q_OBJECT

    TvlmDrovoraEventSetupForm *Form = nullptr;
    int EventsChanged = 0;
    int CategoriesChanged = 0;

    // The folder name is the day, month and year of the clock set in initTestCase; change one and
    // the other has to follow.
    QString filePath() const { return GetCurrentPackFolder() + QStringLiteral("13-12-2026/event_setup.dat"); }

    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Three members; today's events for 100m Heat 8 M (two of them, rivals),
    // 100m Final 8 M and 200m Heat 9 F.
    void loadDay()
    {
        addMember("m-1", "8", "M");
        addMember("m-2", "9", "F");
        const auto a = webEvent("e-1", "100m", "Heat", "8", "M");
        const auto b = webEvent("e-2", "Long Run", "Heat", "8", "M");
        const auto c = webEvent("e-3", "100m", "Final", "8", "M");
        const auto d = webEvent("e-4", "200m", "Heat", "9", "F");
        vlmWebForm->Events->TodayEventList = {a, b, c, d};
        // Five entries for four events: e-4 is entered twice, once by a guid that no test adds as
        // a member.
        vlmWebForm->Events->TodayResultList = {entry(a, "m-1"), entry(b, "m-1"), entry(c, "m-1"), entry(d, "m-2"),
                                               entry(d, "unknown-member")};
        Form->UpdateEventInformation();
    }

  private slots:
    void initTestCase()
    {
        PlatformClock::setNow(QDateTime(QDate(2026, 12, 13), QTime(9, 0)));
        TRegForm = new TTRegForm;
        TRegForm->SetCentreName(QStringLiteral("North"));
        TRegForm->SetCentreSeason(QStringLiteral("2026"));
        vlmWebForm = new TvlmWebForm;
        vlmMemberDataForm = new TvlmMemberDataForm;
    }

    // Qt Test calls this before each test and also before each data row, so rows do not see each
    // other's form or lists. On the first call Form is null and delete does nothing.
    void init()
    {
        delete Form;
        Form = new TvlmDrovoraEventSetupForm;
        EventsChanged = CategoriesChanged = 0;
        Form->OnEventsChanged = [this] { ++EventsChanged; };
        Form->OnCategoriesChanged = [this] { ++CategoriesChanged; };
        vlmWebForm->Events->TodayEventList.clear();
        vlmWebForm->Events->TodayResultList.clear();
        // A missing file is no error, so the result is ignored. A folder of that name would stay,
        // which is why the tests that create one remove it themselves.
        QFile::remove(filePath());
    }

    void selectionListsAndAllEntry()
    {
        addMember("s-1", "10", "M");
        addMember("s-2", "9", "F");
        addMember("s-3", "Open", "F");
        addMember("s-4", "9", "");
        Form->BuildSelectionLists();
        // Four members give two genders: s-2 and s-3 share F, and the blank gender of s-4 adds no
        // entry. F comes first although M was added first.
        QCOMPARE(Form->GenderList.size(), 2);
        QCOMPARE(Form->GenderList.at(0).text, QStringLiteral("F"));
        QCOMPARE(Form->AgeList.at(0).text, QStringLiteral("All"));
        // "All" plus 9, 10 and Open makes four. This is a lower bound because the shared members
        // may bring more ages.
        QVERIFY(Form->AgeList.size() >= 4);
        QCOMPARE(Form->TrackEventList.at(0).text, QStringLiteral("All"));
        QCOMPARE(selectedTexts(Form->HeatList), QStringList{"Heat"});
        QVERIFY(selectedTexts(Form->AgeList).isEmpty());

        // "All" selects everything; one off clears "All"; back on restores it.
        Form->ToggleChoice(Form->AgeList, 0);
        QCOMPARE(selectedTexts(Form->AgeList).size(), Form->AgeList.size());
        const int nine = int(std::find_if(Form->AgeList.cbegin(), Form->AgeList.cend(),
                                          [](const s_choice &c) { return c.text == "9"; }) -
                             Form->AgeList.cbegin());
        Form->ToggleChoice(Form->AgeList, nine);
        QVERIFY(!Form->AgeList.at(0).selected);
        QVERIFY(!TvlmDrovoraEventSetupForm::IsChoiceSelected(Form->AgeList, "9"));
        Form->ToggleChoice(Form->AgeList, nine);
        QVERIFY(Form->AgeList.at(0).selected);
        // A list without "All" changes only the entry.
        Form->ToggleChoice(Form->GenderList, 0);
        QCOMPARE(selectedTexts(Form->GenderList), QStringList{"F"});

        // A rebuild keeps the flags of the entries that are still there.
        Form->ToggleChoice(Form->HeatList, 2);
        Form->BuildSelectionLists();
        QCOMPARE(selectedTexts(Form->GenderList), QStringList{"F"});
        QCOMPARE(selectedTexts(Form->HeatList), (QStringList{"Heat", "Final"}));
        QVERIFY(Form->AgeList.at(0).selected);
    }

    void selectionTexts_data()
    {
        QTest::addColumn<QStringList>("heats");
        QTest::addColumn<QStringList>("divisions");
        QTest::addColumn<QStringList>("ages");
        QTest::addColumn<QStringList>("genders");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("heatsText");
        QTest::addColumn<QString>("agesText");
        QTest::addColumn<QString>("gendersText");
        // Without divisions the heat keys are the bare heat types. The age text joins the lowest
        // and the highest number with a dash, so 8, 9 and Open give 8-9, and Open does not count.
        QTest::newRow("no divisions") << QStringList{"Heat", "Final"} << QStringList{} << QStringList{"8", "9", "Open"}
                                      << QStringList{"M"} << QStringList{"Heat", "Final"} << "Heat,Final"
                                      << "8-9"
                                      << "M";
        // Each heat type is paired with each division, so two times two gives four keys, grouped
        // by heat type. A single age stands without a dash, and both genders together read Mix.
        QTest::newRow("divisions") << QStringList{"Heat", "Final"} << QStringList{"A", "B"} << QStringList{"10"}
                                   << QStringList{"M", "F"} << QStringList{"Heat_A", "Heat_B", "Final_A", "Final_B"}
                                   << "Heat,Final_A,B"
                                   << "10"
                                   << "Mix";
        // A division alone gives no key, yet the heats text still shows it behind the underscore.
        // Open as the only age leaves the age text empty.
        QTest::newRow("no heat type") << QStringList{} << QStringList{"A"} << QStringList{"Open"} << QStringList{}
                                      << QStringList{} << "_A"
                                      << ""
                                      << "";
        // 100 is left out of the age text, as is "All", so nothing remains. select sets "All" here
        // without the other ages that a click would bring along.
        QTest::newRow("ages 100 and above") << QStringList{"Semi"} << QStringList{} << QStringList{"100", "All"}
                                            << QStringList{} << QStringList{"Semi"} << "Semi"
                                            << ""
                                            << "";
    }

    void selectionTexts()
    {
        QFETCH(QStringList, heats);
        QFETCH(QStringList, divisions);
        QFETCH(QStringList, ages);
        QFETCH(QStringList, genders);
        Form->HeatList = {{"Heat", false}, {"Semi", false}, {"Final", false}};
        Form->DivisionList = {{"A", false}, {"B", false}, {"C", false}};
        Form->AgeList = {{"All", false}, {"8", false}, {"9", false}, {"10", false}, {"100", false}, {"Open", false}};
        Form->GenderList = {{"F", false}, {"M", false}};
        select(Form->HeatList, heats);
        select(Form->DivisionList, divisions);
        select(Form->AgeList, ages);
        select(Form->GenderList, genders);
        QTEST(Form->GetSelectedHeatKeys(), "keys");
        QTEST(Form->GetSelectedHeatsText(), "heatsText");
        QTEST(Form->GetSelectedAgesText(), "agesText");
        QTEST(Form->GetSelectedGendersText(), "gendersText");
    }

    void dayEventsComeFromKnownMembersOnly()
    {
        loadDay();
        QCOMPARE(Form->EventInformationList.size(), 4);
        const s_event_information *d = Form->FindEventInformation("e-4");
        QVERIFY(d);
        QCOMPARE(d->event, QStringLiteral("200m"));
        QCOMPARE(d->heat, QStringLiteral("Heat"));
        QCOMPARE(d->age, QStringLiteral("9"));
        QCOMPARE(d->gender, QStringLiteral("F"));
        // A second pass adds nothing; texts of known events are never updated.
        vlmWebForm->Events->TodayResultList.first().eventType = QStringLiteral("Renamed");
        Form->UpdateEventInformation();
        QCOMPARE(Form->EventInformationList.size(), 4);
        QCOMPARE(Form->FindEventInformation("e-1")->event, QStringLiteral("100m"));
    }

    void tickingDeactivatesTheRivalWritesTheFileAndReadsBack()
    {
        loadDay();
        // These are references into the form's own table, so the marks read below are the ones
        // ToggleActive sets. Nothing may add events to the table while they are in use.
        auto &first = *Form->FindEventInformation("e-1");
        auto &rival = *Form->FindEventInformation("e-2");
        auto &final = *Form->FindEventInformation("e-3");
        Form->ToggleActive(final);
        Form->ToggleActive(first);
        Form->ToggleActive(rival);
        // e-1 and e-2 share heat key, age and gender, so ticking e-2 has cleared e-1. That third
        // click changes two marks but is announced only once, hence the counts of 3.
        QVERIFY(!first.active);
        QVERIFY(rival.active);
        QVERIFY(final.active); // another heat key is no rival
        QCOMPARE(EventsChanged, 3);
        QCOMPARE(CategoriesChanged, 3);
        // The file holds the whole table in table order, inactive events included, as name and
        // value pairs with a comma after the last one and CRLF line ends. It has no guid, so
        // reading back has to find an event by its name, heat key, age and gender.
        QCOMPARE(readFile(filePath()), QByteArray("event,100m,heat,Heat,age,8,gender,M,active,false,\r\n"
                                                  "event,Long Run,heat,Heat,age,8,gender,M,active,true,\r\n"
                                                  "event,100m,heat,Final,age,8,gender,M,active,true,\r\n"
                                                  "event,200m,heat,Heat,age,9,gender,F,active,false,\r\n"));
        // Clicking the active one again leaves both rivals inactive.
        Form->ToggleActive(rival);
        QVERIFY(!rival.active && !first.active);
        Form->ToggleActive(rival);

        // A restart: a new form with the same day's events reads the marks.
        auto *again = new TvlmDrovoraEventSetupForm;
        again->UpdateEventInformation();
        again->LoadEventSetup();
        QVERIFY(!again->FindEventInformation("e-1")->active);
        QVERIFY(again->FindEventInformation("e-2")->active);
        QVERIFY(again->FindEventInformation("e-3")->active);
        QVERIFY(!again->FindEventInformation("e-4")->active);
        delete again;
    }

    void readingKeepsTheEarlierOfTwoActiveRivals()
    {
        loadDay();
        QFile f(filePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The first line is for e-2. The second is for e-1 and shows that an extra pair in front
        // does not spoil a line. The third leaves out the active pair of e-4, and the last fits no
        // event of the day.
        f.write("event,Long Run,heat,Heat,age,8,gender,M,active,true,\r\n"
                "junk,x,event,100m,heat,Heat,age,8,gender,M,active,true,\r\n"
                "event,200m,heat,Heat,age,9,gender,F,\r\n"
                "event,Unknown,heat,Heat,age,8,gender,M,active,true,\r\n");
        f.close();
        // Set by hand so that the load has something to clear; without it the check on e-4 would
        // hold even if its line were skipped.
        Form->FindEventInformation("e-4")->active = true;
        Form->LoadEventSetup();
        QVERIFY(Form->FindEventInformation("e-1")->active); // earlier in the table
        // The file marks both rivals active and names e-2 first, but the order of the table
        // decides, so e-1 keeps its mark.
        QVERIFY(!Form->FindEventInformation("e-2")->active);
        QVERIFY(!Form->FindEventInformation("e-4")->active); // no "active" pair reads inactive
        QCOMPARE(EventsChanged, 1);
        QCOMPARE(Form->GetActiveEventName("8", "M"), QStringLiteral("100m"));
    }

    void aCommaInANameSurvivesTheFile()
    {
        addMember("m-9", "Open", "F");
        const auto e = webEvent("e-9", "Relay 4,100", "Heat", "Open", "F");
        vlmWebForm->Events->TodayEventList = {e};
        vlmWebForm->Events->TodayResultList = {entry(e, "m-9")};
        Form->UpdateEventInformation();
        Form->ToggleActive(*Form->FindEventInformation("e-9"));
        // The comma separates the fields of the file, so the one inside the name is written as a
        // semicolon. Unchanged, it would split the name and shift every pair behind it.
        QCOMPARE(readFile(filePath()), QByteArray("event,Relay 4;100,heat,Heat,age,Open,gender,F,active,true,\r\n"));
        auto *again = new TvlmDrovoraEventSetupForm;
        again->UpdateEventInformation();
        again->LoadEventSetup();
        QVERIFY(again->FindEventInformation("e-9")->active);
        delete again;
    }

    void aFailedWriteIsReported()
    {
        loadDay();
        // A folder standing where the file belongs cannot be replaced.
        QVERIFY(QDir().mkpath(filePath()));
        QVERIFY(!Form->SaveEventSetup());
        QVERIFY(QFileInfo(filePath()).isDir());
        QVERIFY(QDir(filePath()).removeRecursively());
        // With the folder gone the same save succeeds, so the folder alone was the cause.
        QVERIFY(Form->SaveEventSetup());
    }

    // A tick the file could not take is taken back and the user is told:
    // otherwise the screen shows an event active that the next start forgets.
    void aTickThatCannotBeSavedIsTakenBack()
    {
        loadDay();
        s_event_information &e = *Form->FindEventInformation("e-2");
        QVERIFY(!e.active);
        QVERIFY(QDir().mkpath(filePath()));
        // init does not clear the shown texts, so without this the count below could include texts
        // from an earlier test.
        DialogGateway::clearShownTexts();
        DialogGateway::addAnswer(QStringLiteral("event setup could not be saved"), QStringLiteral("OK"), 1);
        Form->ToggleActive(e);
        QVERIFY(!e.active);
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        QVERIFY(DialogGateway::shownTexts().first().contains(QStringLiteral("event_setup.dat")));
        QVERIFY(QDir(filePath()).removeRecursively());
        // Had the mark stayed on after the failed save, this second click would switch it off;
        // instead it switches it on.
        Form->ToggleActive(e);
        QVERIFY(e.active);
    }

    void activeEventNameIgnoresTheHeatKey()
    {
        loadDay();
        QCOMPARE(Form->GetActiveEventName("8", "M"), QString());
        Form->ToggleActive(*Form->FindEventInformation("e-3"));
        Form->ToggleActive(*Form->FindEventInformation("e-2"));
        // Both are active for 8 M under other heat keys: the earlier entry wins.
        QCOMPARE(Form->GetActiveEventName("8", "M"), QStringLiteral("Long Run"));
        Form->ToggleActive(*Form->FindEventInformation("e-2"));
        QCOMPARE(Form->GetActiveEventName("8", "M"), QStringLiteral("100m"));
        QCOMPARE(Form->GetActiveEventName("9", "F"), QString());
    }

    void memberHeatText_data()
    {
        QTest::addColumn<QStringList>("heats"); // heat keys of the member's events, in list order
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("expected");
        const QStringList all{"Heat", "Semi", "Final", "A", "B", "C"};
        // Within one heat type the division nearest to A wins, whatever the order of the entries:
        // C then A gives Heat_A.
        QTest::newRow("C then A") << QStringList{"Heat_C", "Heat_A"} << all << "Heat_A";
        // Across heat types the entry met first keeps its place, so Semi_A does not replace
        // Heat_B. The next row swaps the two and gets Semi_A.
        QTest::newRow("heat B before semi A") << QStringList{"Heat_B", "Semi_A"} << all << "Heat_B";
        QTest::newRow("semi A before heat B") << QStringList{"Semi_A", "Heat_B"} << all << "Semi_A";
        QTest::newRow("final without division") << QStringList{"Final"} << all << "Final";
        QTest::newRow("heat type not selected") << QStringList{"Semi_A"} << QStringList{"Heat", "A"} << "";
        QTest::newRow("division not selected")
            << QStringList{"Heat_B", "Heat_C"} << QStringList{"Heat", "C"} << "Heat_C";
    }

    void memberHeatText()
    {
        QFETCH(QStringList, heats);
        QFETCH(QStringList, selected);
        addMember("h-1", "12", "F");
        vlmWebForm->Events->TodayEventList.clear();
        vlmWebForm->Events->TodayResultList.clear();
        for (int i = 0; i < heats.size(); ++i) {
            const auto e = webEvent(QStringLiteral("h-e%1").arg(i), "Mile", heats.at(i), "12", "F");
            vlmWebForm->Events->TodayEventList.append(e);
            vlmWebForm->Events->TodayResultList.append(entry(e, "h-1"));
            // Another member and another age never count.
            vlmWebForm->Events->TodayResultList.append(entry(e, "h-2"));
        }
        // An event of the same member in Heat_A, but for age 13. If the age argument were ignored,
        // the row that selects only Heat and A would find this event instead of nothing.
        vlmWebForm->Events->TodayEventList.append(webEvent("h-x", "Mile", "Heat_A", "13", "F"));
        vlmWebForm->Events->TodayResultList.append(entry(vlmWebForm->Events->TodayEventList.last(), "h-1"));
        Form->BuildSelectionLists();
        select(Form->HeatList, selected);
        select(Form->DivisionList, selected);
        select(Form->AgeList, {"12", "13"});
        select(Form->GenderList, {"F"});
        QTEST(Form->GetMemberHeatText("h-1", "12", "F", "Mile"), "expected");
        // An age that is not selected finds nothing.
        select(Form->AgeList, {});
        QCOMPARE(Form->GetMemberHeatText("h-1", "12", "F", "Mile"), QString());
    }
};

// The class with Q_OBJECT is declared in this source file, so the generated moc code has to be
// included after it; without that the program does not link.
VELMORA_TEST_MAIN(TestEventSetup)
#include "tst_eventsetup.moc"
