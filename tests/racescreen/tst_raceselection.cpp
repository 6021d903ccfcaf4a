#include "TestSupport.h"

#include "../radio/RadioTestBench.h"
#include "WebStandIn.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "external/MeetManagerFiles.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "platform/RegistryStore.h"
#include "race/RaceGridModel.h"
#include "racescreen/vlmDrovora.h"
#include "racefiles/GatedRaceData.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "racescreen/RaceGridRegion.h"
#include "racescreen/RaceRecordKeeping.h"
#include "racescreen/RaceSelectionPanel.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "racescreen/vlmDrovoraRaceGridProxy.h"
#include "racescreen/vlmDrovoraRaceInfoScreen.h"
#include "racescreen/vlmMeetManagerMembers.h"
#include "racescreen/vlmRecords.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "setup/vlmDrovoraEventSetup.h"
#include "web/vlmRaceList.h"
#include "web/vlmStatistics.h"
#include "web/vlmWeb.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

using namespace RadioTestBench;

namespace {

// Returns the entry texts in box order, fixed entries included, so a caller can check positions as
// well as content.
QStringList items(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Types each character as a key press carrying its text (the key codes of
// the test library know only a few punctuation characters).
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        // sendEvent delivers at once, so the widget has accepted or refused this character before
        // the next one is sent. The key code is unknown, which leaves the event's text as the sole
        // carrier of the character.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // The file object closes and flushes when the helper returns, so code that runs next reads the
    // complete content. A failed QVERIFY here records the failure but leaves just this helper; the
    // calling test carries on.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Pads the number to twelve decimal digits in the last group, so 1 gives
// cccccccc-0000-4000-8000-000000000001. Distinct numbers of up to twelve digits give distinct
// values.
QString guid(int n)
{
    return QStringLiteral("cccccccc-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// A start list of two races and the athletes list beside it. The second
// race's lines hold the faults a hand-edited or truncated file brings.
const QByteArray StartList = "Event Code,Date,Time,Lane/order,Bib,Family Name,Firstname,Nation,Length,Title 1,Extra\r\n"
                             ",,,1,99,Before,First,XX,,,\r\n" // before any race: ignored
                             "12-301,14/03/2026,10:00,,,,,,100,100m Boys,\r\n"
                             ",,,1,101,Lee,Ann,Leeds,,,\r\n"
                             ",,,2,102,Stone,Ben,Bath,,,\r\n"
                             ",,,5,105,Park,Cat,York,,,\r\n"
                             "12-302,14/03/2026,10:10,,,,,,200,200m Girls,\r\n"
                             ",,,0,200,Zero,Lane,XX,,,\r\n"
                             ",,,500,201,High,Lane,XX,,,\r\n"
                             ",,,300,205,Wrap,Lane,XX,,,\r\n" // beyond the 8-bit lane
                             ",,,x,202,Text,Lane,XX,,,\r\n"
                             ",,,3,203\r\n"
                             ",,,4,204,Dee,Dot,Derby,,,\r\n";
// The name columns stand the other way round than in the start list: first name, then family name.
// Bib 300 occurs here and in no race, which lets tests tell a lookup by bib in the whole list from
// a lookup by lane in one race.
const QByteArray Athletes = "Bib,Firstname,Family name,Nation\r\n"
                            "101,Ann,Lee,Leeds\r\n"
                            "102,Ben,Stone,Bath\r\n"
                            ",Nobody,Here,XX\r\n"
                            "300,Dan,Leeming,Hull\r\n";

} // namespace

// The race screen's race selection panel offscreen: the event box per race
// type with "Edit Events...", the event name rules, the three modes, the Meet
// Manager start list with its members dialog and result export, the web race
// list against the stand-in of the results service, record hints, the day
// event setup's notifications and what a save takes from the boxes.
class TestRaceSelection : public QObject
{
    Q_OBJECT

    TvlmDrovoraForm *form = nullptr;
    // Started once for the whole run, so its port stays the same, while its canned answers are
    // cleared before each test.
    WebStandIn Service;
    // Shared by the tests of this object and removed with it. Files written by one test are still
    // there for the next, which is why writeStartList puts its files back into a known state.
    QTemporaryDir Folder;

    // Looked up through the form on each call, because the panel belongs to a form that is
    // replaced between tests. It must not be called while form is null.
    RaceSelectionPanel *panel() { return form->SelectionPanel; }
    // Gives a reference into the engine's slots, so a test sees what the panel writes there and
    // can set flags such as racing directly.
    s_race_data &current() { return form->Engine.RaceSlots[RACE_CURRENT]; }

    // cleanup leaves form null, so the delete normally does nothing; it matters when a form is
    // still alive. The global must follow form, as both have to name the same race screen.
    void newForm()
    {
        delete form;
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
    }

    // Writes both input files into the shared folder and returns the path of the start list. The
    // result file of race 12-301 is removed so that a later check cannot succeed on the export of
    // an earlier test.
    QString writeStartList()
    {
        const QString path = Folder.filePath(QStringLiteral("startlist.csv"));
        writeFile(path, StartList);
        writeFile(Folder.filePath(QStringLiteral("concat.txt")), Athletes);
        QFile::remove(Folder.filePath(QStringLiteral("12-301.hw7")));
        return path;
    }

    // The two settings come first because the layout call acts on them. The race type is left as
    // it is, so a test that wants a Pack race has to set RFIDLayout before calling this.
    void meetManagerMode()
    {
        TRegForm->SetUseMeetManagerFile(true);
        TRegForm->SetMeetManagerFile(writeStartList());
        form->Selection->LayoutRaceSelection();
    }

  private slots:
    // Qt Test calls this once, ahead of the first init. The forms created here last for the whole
    // run and are in place before any race screen is built.
    void initTestCase()
    {
        QVERIFY(Folder.isValid());
        // Pins the clock to the date and time that the start list gives for race 12-301, so
        // results that depend on the day do not vary with the machine's clock.
        PlatformClock::setNow(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
        il = new Til;
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmStats = new TvlmStats();
        vlmSettingsForm = new TvlmSettingsForm();
        vlmSharedRaceForm = new TvlmSharedRaceForm();
        TSerial = new TTSerial();
        vlmCentreRecordsForm = new TvlmCentreRecordsForm();
        vlmRecordsForm = new TvlmRecordsForm();
        vlmMeetManagerMembersForm = new TvlmMeetManagerMembersForm();
        vlmWebForm = new TvlmWebForm();
        vlmRaceListForm = new TvlmRaceListForm();
        vlmDrovoraEventSetupForm = new TvlmDrovoraEventSetupForm();
        // The port must be known before init runs, since init writes it into the web settings.
        QVERIFY(Service.start() != 0);
    }

    void init()
    {
        // Settings set by one test must not reach the next.
        RegistryStore::instance().clear();
        reset();
        // Queued answers and recorded texts are kept outside the form. Leftovers would answer the
        // wrong dialog or spoil a test that counts the dialogs shown.
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        TRegForm->RFIDLayout = 0;
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(Service.port());
        TRegForm->SetCentreName(QStringLiteral("Harbour"));
        TRegForm->SetCentreSeason(QStringLiteral("2026"));
        TRegForm->SetCentreGUID(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
        // The start list members, today's events and results, and the centre records live outside
        // the race screen, so building a new form does not empty them.
        MeetManagerFiles().MeetManagerMembers.clear();
        vlmMeetManagerMembersForm->hide();
        vlmWebForm->Events->TodayEventList.clear();
        vlmWebForm->Events->TodayResultList.clear();
        vlmCentreRecordsForm->ClearRecords(false);
        Service.clearAnswers();
        // Built last, so that the constructor already meets the cleared stores and the default
        // settings of this test.
        newForm();
    }

    // Runs after each test, also after a failed one. Nulling both pointers keeps the next newForm
    // from deleting the same form twice; a test that has already deleted its form sets them to
    // null itself, and deleting null does nothing.
    void cleanup()
    {
        delete form;
        form = nullptr;
        vlmDrovoraForm = nullptr;
    }

    // ---- Event list ----------------------------------------------------------

    void eventBoxListsTheRaceTypesEvents_data()
    {
        // The gated column tells which half of the event catalogue a race type offers: Sprints,
        // Lanes and Split Sprints take gated events, Pack and RFID take the non-gated ones.
        QTest::addColumn<int>("raceType");
        QTest::addColumn<bool>("gated");
        QTest::newRow("Sprints") << 0 << true;
        QTest::newRow("Pack") << 1 << false;
        QTest::newRow("Lanes") << 2 << true;
        QTest::newRow("RFID") << 3 << false;
        QTest::newRow("Split Sprints") << 4 << true;
    }
    // Gives one event to both lists and one to each list alone, then checks which appear. For
    // Pack, event 81 must be listed and event 129 must not; for Lanes it is the other way round,
    // and event 27 appears in both cases.
    void eventBoxListsTheRaceTypesEvents()
    {
        QFETCH(int, raceType);
        QFETCH(bool, gated);
        TRegForm->SetEventType(27, EventTypeGated | EventTypeNonGated); // both lists
        TRegForm->SetEventType(129, EventTypeGated);                    // gated only
        TRegForm->SetEventType(81, EventTypeNonGated);                  // non-gated only
        TRegForm->RFIDLayout = raceType;
        form->Selection->LayoutRaceSelection();
        const QStringList shown = items(panel()->ComboBoxEvent);
        QCOMPARE(shown.first(), QStringLiteral("Select Event"));
        QCOMPARE(shown.last(), QStringLiteral("Edit Events..."));
        QVERIFY(shown.contains(GetEventNameByIndex(27)));
        QCOMPARE(shown.contains(GetEventNameByIndex(129)), gated);
        QCOMPARE(shown.contains(GetEventNameByIndex(81)), !gated);
        // Cuts off the two fixed entries at the ends, which are not part of the sorted range. With
        // ten entries in the box this leaves those at index 1 to 8.
        QStringList names = shown.mid(1, shown.size() - 2);
        QStringList sorted = names;
        // Names that differ only in case compare as equal here. The stable sort keeps such names
        // in the order the box has them, so a tie cannot fail the comparison.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        QCOMPARE(names, sorted);
    }

    void eventBoxKeepsItsEventOrFallsBackToTheFirst()
    {
        // init leaves race type 0, a gated type, so marking event 129 as gated is enough for the
        // box to offer it.
        TRegForm->SetEventType(129, EventTypeGated);
        const QString multi = GetEventNameByIndex(129);
        form->Selection->LayoutRaceSelection();
        panel()->ComboBoxEvent->setCurrentText(multi);
        QCOMPARE(form->EventBoxName, multi);
        // Refilling the box must not lose the choice; the text is compared rather than the index,
        // since an entry's position may change with the catalogue.
        form->Selection->LoadEventCombo();
        QCOMPARE(panel()->ComboBoxEvent->currentText(), multi);
        // The catalogue no longer offers it: the box falls back to "Select Event".
        TRegForm->SetEventType(129, EventTypeNonGated);
        form->Selection->LoadEventCombo();
        QCOMPARE(panel()->ComboBoxEvent->currentIndex(), 0);
        // The first entry stands for no event, so the stored name becomes empty instead of taking
        // the text "Select Event".
        QCOMPARE(form->EventBoxName, QString());
    }

    void editEventsRestoresThePreviousEvent()
    {
        form->Selection->LayoutRaceSelection();
        QComboBox *box = panel()->ComboBoxEvent;
        box->setCurrentText(QStringLiteral("200m"));
        QCOMPARE(form->Selection->LastEventName, QStringLiteral("200m"));
        QString shownWhileOpen;
        int tabWhileOpen = -1;
        // Queued before the choice is made because choosing the last entry opens the settings and
        // does not return until they close. The timer fires inside that wait, notes what is shown
        // and hides the form; without it the test would stay stuck in the next step.
        QTimer::singleShot(0, vlmSettingsForm, [&] {
            shownWhileOpen = box->currentText();
            tabWhileOpen = vlmSettingsForm->OpenTabIndex;
            vlmSettingsForm->hide();
        });
        // "Edit Events..." is the last entry, so it is reached by position whatever the catalogue
        // holds.
        box->setCurrentIndex(box->count() - 1);
        // The box is already back on 200m while the settings are open, so the command entry never
        // counts as the chosen event.
        QCOMPARE(shownWhileOpen, QStringLiteral("200m"));
        QCOMPARE(tabWhileOpen, 3);
        // The tab index has a value only while the settings are open; after closing it returns to
        // -1.
        QCOMPARE(vlmSettingsForm->OpenTabIndex, -1);
        QCOMPARE(box->currentText(), QStringLiteral("200m"));
        QCOMPARE(form->EventBoxName, QStringLiteral("200m"));
    }

    void eventNameTyping_data()
    {
        // start is the text already in the box, typed is what the keys add, and an empty balloon
        // column means that no balloon may appear.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("balloon");
        const QString refused = QStringLiteral("Only alphanumeric characters are allowed");
        QTest::newRow("letters and digits") << ""
                                            << "Race7"
                                            << "Race7"
                                            << "";
        QTest::newRow("space") << "Ab"
                               << " "
                               << "Ab" << refused;
        QTest::newRow("minus") << "Ab"
                               << "-"
                               << "Ab" << refused;
        QTest::newRow("underscore") << "Ab"
                                    << "_"
                                    << "Ab_"
                                    << "";
        QTest::newRow("tilde and accents") << "" << QString::fromUtf8("~é") << QString::fromUtf8("~é") << "";
        // The limit is 20 characters: the name is already full, so the next letter is dropped
        // although it is allowed, and the balloon gives the length as the reason.
        QTest::newRow("full") << QString(20, QLatin1Char('a')) << "b" << QString(20, QLatin1Char('a'))
                              << "Maximum length reached";
    }
    void eventNameTyping()
    {
        QFETCH(QString, start);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QFETCH(QString, balloon);
        QLineEdit *edit = panel()->EditEventName;
        edit->setText(start);
        // Puts the cursor behind the start text without selecting it, so typing appends instead of
        // replacing.
        edit->end(false);
        // Filling the box could itself have raised a balloon, so it is hidden first; what shows
        // afterwards comes from the typed text.
        form->Chrome->HideBalloons();
        typeText(edit, typed);
        QCOMPARE(edit->text(), result);
        // A hidden balloon is compared as empty text, so a message left in BalloonText from
        // earlier does not count as shown.
        QCOMPARE(form->Chrome->BalloonShown ? form->Chrome->BalloonText : QString(), balloon);
    }

    // Pasted text is filtered character by character rather than refused as a whole: "a b-c/d_e"
    // loses the space, the minus and the slash and keeps the underscore, giving "abcd_e".
    void pastedEventNameKeepsOnlyAllowedCharacters()
    {
        QLineEdit *edit = panel()->EditEventName;
        edit->clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("a b-c/d_e"));
        edit->paste();
        QCOMPARE(edit->text(), QStringLiteral("abcd_e"));
    }

    // ---- Modes -----------------------------------------------------------------

    void modeFollowsTheSettings_data()
    {
        // The rows fix the order of precedence. A Meet Manager file beats the race list, the race
        // list gives way to the event list for a Pack race, and an RFID race shows the event list
        // even with the Meet Manager setting on.
        QTest::addColumn<int>("raceType");
        QTest::addColumn<bool>("meetManager");
        QTest::addColumn<bool>("raceList");
        QTest::addColumn<QString>("mode");
        QTest::newRow("event list") << 0 << false << false << "events";
        QTest::newRow("meet manager wins") << 0 << true << true << "meet";
        QTest::newRow("meet manager pack") << 1 << true << false << "meet";
        QTest::newRow("race list gated") << 4 << false << true << "list";
        QTest::newRow("race list needs gated") << 1 << false << true << "events";
        QTest::newRow("meet manager not in rfid") << 3 << true << false << "events";
    }
    void modeFollowsTheSettings()
    {
        QFETCH(int, raceType);
        QFETCH(bool, meetManager);
        QFETCH(bool, raceList);
        QFETCH(QString, mode);
        TRegForm->RFIDLayout = raceType;
        TRegForm->SetUseMeetManagerFile(meetManager);
        TRegForm->SetUseRaceList(raceList);
        form->Selection->LayoutRaceSelection();
        // isHidden reports a widget's own hidden state, so it works although the form is never
        // shown; isVisible would be false for each of these. Comparing both ways also catches a
        // panel of another mode that was left visible.
        QCOMPARE(!panel()->ComboBoxMeetManager->isHidden(), mode == QLatin1String("meet"));
        QCOMPARE(!panel()->ButtonMembers->isHidden(), mode == QLatin1String("meet"));
        QCOMPARE(!panel()->PanelRaceList->isHidden(), mode == QLatin1String("list"));
        QCOMPARE(!panel()->PanelEventList->isHidden(), mode == QLatin1String("events"));
        QCOMPARE(form->Selection->EventListShown, mode == QLatin1String("events"));
    }

    void eventListPanels_data()
    {
        QTest::addColumn<bool>("showRaceType");
        QTest::addColumn<bool>("showAgeGender");
        QTest::addColumn<bool>("showDivision");
        QTest::newRow("event list alone") << false << false << false;
        QTest::newRow("race type") << true << false << false;
        QTest::newRow("everything") << true << true << true;
    }
    void eventListPanels()
    {
        // The three settings are independent switches of the event list mode. The list itself has
        // to stay visible in each row.
        QFETCH(bool, showRaceType);
        QFETCH(bool, showAgeGender);
        QFETCH(bool, showDivision);
        TRegForm->SetShowRaceType(showRaceType);
        TRegForm->SetShowAgeGender(showAgeGender);
        TRegForm->SetShowDivision(showDivision);
        form->Selection->LayoutRaceSelection();
        QVERIFY(!panel()->PanelEventList->isHidden());
        QCOMPARE(!panel()->PanelRaceType->isHidden(), showRaceType);
        QCOMPARE(!panel()->PanelAgeGender->isHidden(), showAgeGender);
        QCOMPARE(!panel()->ComboBoxDivision->isHidden(), showDivision);
        if (showAgeGender) {
            // With the age and gender boxes on show, "Mix" has to be their first entry.
            QCOMPARE(panel()->ComboBoxAge->itemText(0), QStringLiteral("Mix"));
            QCOMPARE(panel()->ComboBoxGender->itemText(0), QStringLiteral("Mix"));
        }
        // Single pack event: the day's event setup stands in for the event list.
        TRegForm->RFIDLayout = 1;
        // The same form is laid out a second time, so this also checks the switch from one
        // arrangement to the other. The race type panel must go even in the rows that have just
        // turned it on.
        TRegForm->SetSinglePackEvent(true);
        form->Selection->LayoutRaceSelection();
        QVERIFY(panel()->PanelEventList->isHidden());
        QVERIFY(!panel()->PanelEventSetup->isHidden());
        QVERIFY(panel()->PanelRaceType->isHidden());
        // Its button and its label open the day's event setup, modeless.
        QVERIFY(!vlmDrovoraEventSetupForm->isVisible());
        panel()->ButtonEventSetup->click();
        QVERIFY(vlmDrovoraEventSetupForm->isVisible());
        // Because the window is modeless, the click returns at once and the test can go on while
        // it is open.
        QVERIFY(!vlmDrovoraEventSetupForm->isModal());
        vlmDrovoraEventSetupForm->hide();
        // Emits the label's signal directly in place of a mouse click on the link, whose position
        // depends on the font.
        emit panel()->LabelEventSetup->linkActivated(QStringLiteral("setup"));
        QVERIFY(vlmDrovoraEventSetupForm->isVisible());
        // The setup form is shared with later tests, so it is hidden again before leaving.
        vlmDrovoraEventSetupForm->hide();
    }

    // ---- What a save takes from the boxes --------------------------------------

    void saveCarriesTheChosenHeatDivisionAndComments()
    {
        TRegForm->RFIDLayout = 1;
        TRegForm->NGNumberOfLanes = 8;
        TRegForm->SetShowRaceType(true);
        TRegForm->SetShowDivision(true);
        TvlmDrovoraFileConsolidatorForm store;
        // The save reaches its store through this global, which merely borrows the local object
        // and does not own it.
        vlmDrovoraFileConsolidatorForm = &store;
        form->InitRaces();
        form->ShowRaceGrid();
        form->Selection->LayoutRaceSelection();
        FillDivisionComboBox(panel()->ComboBoxDivision);
        panel()->RaceTypeList->setCurrentText(QStringLiteral("Semi"));
        panel()->ComboBoxDivision->setCurrentIndex(2);
        // The division text is read from the box instead of being written out, so the test depends
        // on there being at least three entries and not on their wording.
        const QString division = panel()->ComboBoxDivision->currentText();
        QTest::keyClicks(panel()->EditComments, QStringLiteral("windy, wet"));
        auto r = NewTimeRecord();
        r->id = QStringLiteral("7");
        // Times are in thousandths of a second, so this is one minute.
        r->time = 60000;
        r->status = QStringLiteral("OK");
        form->Engine.TimeLists[0].append(r);
        QVERIFY(form->Saving->SaveRace());
        s_race_info saved;
        // The path is worked out from the same race information that the save uses, and the block
        // is then read from the file, so values that stayed in memory alone would not pass.
        QVERIFY(store.ReadFirstRaceBlock(store.GetRaceFilePath(*form->Saving->BuildRaceInfo(RACE_CURRENT), false), saved));
        QCOMPARE(saved.heat, QStringLiteral("Semi"));
        QCOMPARE(saved.division, division);
        QCOMPARE(saved.comments, QStringLiteral("windy, wet"));
        // The global has to let go of the store before the local object ends with this function.
        vlmDrovoraFileConsolidatorForm = nullptr;
    }

    // ---- Day event setup notifications ------------------------------------------

    void eventSetupChangesReachTheTimeRecords()
    {
        TRegForm->RFIDLayout = 3;
        form->show();
        auto r = NewTimeRecord();
        r->age = QStringLiteral("12");
        r->gender = QStringLiteral("F");
        r->time = 5000;
        r->status = QStringLiteral("OK");
        form->Engine.TimeLists[0].append(r);
        form->EventBoxName = QStringLiteral("800m");
        // Confirms that a handler is installed before it is called.
        QVERIFY(vlmDrovoraEventSetupForm->OnEventsChanged);
        vlmDrovoraEventSetupForm->OnEventsChanged();
        QCOMPARE(r->event, QStringLiteral("800m"));
        vlmDrovoraEventSetupForm->OnCategoriesChanged();
        QCOMPARE(r->category, QStringLiteral("12"));
        // A change of categories renames the category but does not rank the record, so its place
        // is still 0.
        QCOMPARE(r->placeOverall, quint16(0));
        vlmDrovoraEventSetupForm->OnEventsDownloaded();
        // A download of events does rank: the single record with status OK goes from place 0 to
        // place 1.
        QCOMPARE(r->placeOverall, quint16(1));
        form->hide();
        // A race screen that went away is not called.
        delete form;
        // Set to null because the test deleted the form itself; cleanup would otherwise delete it
        // a second time. The last call below then has to return without reaching the deleted
        // screen.
        form = nullptr;
        vlmDrovoraForm = nullptr;
        vlmDrovoraEventSetupForm->OnEventsChanged();
    }

    // In a single pack event the day's event setup names each record's event
    // (the event marked active for its age group and gender) and category
    // (the member's heat in that event), for the records already in and for
    // the ones that come after.
    void singlePackEventTakesTheMarkedEventAndHeat()
    {
        TRegForm->RFIDLayout = 1;
        TRegForm->SetSinglePackEvent(true);
        auto member = std::make_shared<s_member_data>();
        member->guid = QStringLiteral("m-sp-12");
        member->agegroup = QStringLiteral("12");
        member->gender = QStringLiteral("F");
        member->membershipnumber = QStringLiteral("912");
        vlmMemberDataForm->AddMember(member);
        // Both events share age 12 and gender F and differ in type and heat, so it is the active
        // mark that decides which of them names a record.
        auto event = [](const QString &guid, const QString &type, const QString &heat) {
            s_event_guids e;
            e.eventGuid = guid;
            e.eventType = type;
            e.heatType = heat;
            e.age = QStringLiteral("12");
            e.gender = QStringLiteral("F");
            return e;
        };
        const QList<s_event_guids> events{event("e-800", "800m", "Heat_A"), event("e-1500", "1500m", "Semi_B")};
        vlmWebForm->Events->TodayEventList = events;
        for (const s_event_guids &e : events) {
            // Each entry links the member to one event. Its heat type is what ends up as the
            // record's category, Heat_A for the 800m and Semi_B for the 1500m.
            s_event_result_guids entry;
            entry.eventType = e.eventType;
            entry.eventGUID = e.eventGuid;
            entry.heattype = e.heatType;
            entry.memberGUID = member->guid;
            entry.eventResultGUID = e.eventGuid + member->guid;
            vlmWebForm->Events->TodayResultList.append(entry);
        }
        TvlmDrovoraEventSetupForm &setup = *vlmDrovoraEventSetupForm;
        setup.BuildSelectionLists();
        // The loop goes over pointers to the form's own lists, so the ticks land in the form. The
        // chosen texts are the age, the gender and the two halves of each heat type; other entries
        // are cleared.
        for (TChoiceList *list : {&setup.AgeList, &setup.GenderList, &setup.HeatList, &setup.DivisionList})
            for (s_choice &c : *list)
                c.selected = QStringList{"12", "F", "Heat", "Semi", "A", "B"}.contains(c.text);
        // Has to follow the ticks, and comes before the searches below, whose results are
        // dereferenced without a check for null.
        setup.UpdateEventInformation();
        form->show();

        auto r = NewTimeRecord();
        r->guid = member->guid;
        r->id = member->membershipnumber;
        r->age = QStringLiteral("12");
        r->gender = QStringLiteral("F");
        r->time = 5000;
        r->status = QStringLiteral("OK");
        form->Engine.TimeLists[0].append(r);
        // ToggleActive flips the mark, so the first call for an event marks it and the second call
        // for the same event takes the mark away.
        setup.ToggleActive(*setup.FindEventInformation(QStringLiteral("e-1500")));
        QCOMPARE(r->event, QStringLiteral("1500m"));
        QCOMPARE(r->category, QStringLiteral("Semi_B"));
        // Now both events are marked, and the record takes the 800m with its heat. The 1500m mark
        // is not lost, as the later steps show.
        setup.ToggleActive(*setup.FindEventInformation(QStringLiteral("e-800")));
        QCOMPARE(r->event, QStringLiteral("800m"));
        QCOMPARE(r->category, QStringLiteral("Heat_A"));

        // A record that arrives later is named as it joins the race.
        auto later = NewTimeRecord();
        *later = *r;
        // The copy brings the names of the first record with it. They are emptied so that the
        // names checked below can come only from PrepareTimeRecord.
        later->event.clear();
        later->category.clear();
        later->time = 6000;
        form->Records->PrepareTimeRecord(later, form->Engine.TimeLists[0]);
        QCOMPARE(later->event, QStringLiteral("800m"));
        QCOMPARE(later->category, QStringLiteral("Heat_A"));

        // The other heat's event stays marked; with none marked for the age
        // and gender the record has no event and no heat.
        setup.ToggleActive(*setup.FindEventInformation(QStringLiteral("e-800")));
        QCOMPARE(r->event, QStringLiteral("1500m"));
        QCOMPARE(r->category, QStringLiteral("Semi_B"));
        setup.ToggleActive(*setup.FindEventInformation(QStringLiteral("e-1500")));
        QCOMPARE(r->event, QString());
        QCOMPARE(r->category, QString());
        form->hide();
        // The member list outlives the race screen, so the member added above is taken out for the
        // tests that follow.
        vlmMemberDataForm->ClearMembers(false);
    }

    // ---- Meet Manager ------------------------------------------------------------

    void startListFillsTheBoxAndSkipsMalformedLines()
    {
        meetManagerMode();
        // Entry 0 is the placeholder, so the first race of the file sits at box index 1 and the
        // second at index 2.
        QCOMPARE(items(panel()->ComboBoxMeetManager),
                 (QStringList{"-- Select event --", "12-301 100m Boys", "12-302 200m Girls"}));
        QCOMPARE(panel()->ComboBoxMeetManager->currentIndex(), 0);
        QCOMPARE(panel()->LabelMeetManagerFile->text(), TRegForm->MeetManagerFile);
        // Lane 0, 500, 300, a text lane and a line of too few fields.
        QCOMPARE(MeetManagerFiles().MeetManagerSkippedLines, 5);
        // Four athlete lines give three members, because the line without a bib is dropped. Bib
        // 300 is therefore at index 2.
        QCOMPARE(MeetManagerFiles().MeetManagerMembers.size(), 3);
        QCOMPARE(MeetManagerFiles().MeetManagerMembers.at(2).lastName, QStringLiteral("Leeming"));

        TvlmDrovoraRaceInfoScreenForm board;
        vlmDrovoraRaceInfoScreenForm = &board;
        panel()->ComboBoxMeetManager->setCurrentIndex(2);
        const s_race_data &race = current();
        // The race's identifier is the event code with an R in front; the same text is used as the
        // event name further down.
        QCOMPARE(RaceIdText(race), QByteArray("R12-302"));
        // The race information board follows the chosen race.
        QVERIFY2(board.Title.startsWith(QStringLiteral("R12-302")), qPrintable(board.Title));
        QCOMPARE(race.title, QStringLiteral("200m Girls"));
        QCOMPARE(race.members[4].athlete, QStringLiteral("Dot Dee"));
        QCOMPARE(race.members[4].club, QStringLiteral("Derby"));
        // The line for lane 3 breaks off after the bib, so it is skipped as a whole and leaves no
        // partial entry.
        QCOMPARE(race.members[3].athlete, QString());
        // Every lane read keeps its own number: lane 300 must not be kept as
        // lane 44 in the 8-bit lane field.
        const auto chosen = form->Selection->ChosenMeetManagerRace();
        QVERIFY(chosen);
        // Checks each lane that has a name against its index in the race. Lanes without a name are
        // passed over.
        for (int i = 0; i < int(chosen->lanes.size()); ++i)
            if (!chosen->lanes[size_t(i)].text[LANE_TEXT_NAME].text.isEmpty())
                QCOMPARE(int(chosen->lanes[size_t(i)].lane), i);
        QCOMPARE(form->EventNameText, QStringLiteral("R12-302"));
        QVERIFY(panel()->EditEventName->isHidden());
    }

    void startListLoadsIntoCurrentAndItsLanesNameTimes()
    {
        meetManagerMode();
        form->InitRaces();
        form->ShowRaceGrid();
        // The record exists before a race is chosen and carries just a lane and a time, so the
        // name it has afterwards must come from the selection.
        auto r = NewTimeRecord();
        r->lane = 2;
        r->time = 12340;
        form->Engine.TimeLists[0].append(r);
        panel()->ComboBoxMeetManager->setCurrentIndex(1);
        QCOMPARE(current().members[1].athlete, QStringLiteral("Ann Lee"));
        // The bib of the start list fills the membership number of the lane, and from there the id
        // of a time in that lane.
        QCOMPARE(current().members[2].membershipnumber, QStringLiteral("102"));
        QCOMPARE(r->athlete, QStringLiteral("Ben Stone"));
        QCOMPARE(r->id, QStringLiteral("102"));
        // No race chosen: the lanes and their times lose the start list's names.
        panel()->ComboBoxMeetManager->setCurrentIndex(0);
        QCOMPARE(current().members[1].athlete, QString());
        QCOMPARE(r->athlete, QString());
        // The selection's own index falls back to 0 together with the box.
        QCOMPARE(form->Selection->MeetManagerRaceIndex, 0);
    }

    void badOrMissingStartList_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong header") << QByteArray("Event,Date\r\n") << "Bad Meet Manager start list file format.";
    }
    void badOrMissingStartList()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        // A good file is loaded first, so the test shows that a refused file also clears a setting
        // that was working.
        meetManagerMode();
        const QString bad = Folder.filePath(QStringLiteral("bad.csv"));
        writeFile(bad, content);
        // Answers are queued before the click because the dialogs run to their end inside it. The
        // first picks the file, the second closes the error message.
        DialogGateway::addAnswer(QStringLiteral("Open"), bad);
        DialogGateway::addAnswer(message, QStringLiteral("OK"));
        form->Selection->ButtonOpenMeetManagerFileClick();
        QVERIFY(DialogGateway::shownTexts().join('\n').contains(message));
        QCOMPARE(TRegForm->MeetManagerFile, QString());
        QCOMPARE(panel()->LabelMeetManagerFile->text(), QStringLiteral("No Meet Manager start list file loaded."));

        // A cancelled choice empties the setting without a message.
        DialogGateway::clearAnswers();
        // Empties the record of the first part, so the count at the end covers the cancelled
        // choice alone.
        DialogGateway::clearShownTexts();
        TRegForm->SetMeetManagerFile(writeStartList());
        DialogGateway::addAnswer(QStringLiteral("Open"), QStringLiteral("Cancel"));
        form->Selection->ButtonOpenMeetManagerFileClick();
        QCOMPARE(TRegForm->MeetManagerFile, QString());
        QCOMPARE(DialogGateway::shownTexts().size(), 1); // the file dialog only
    }

    void membersDialogViews()
    {
        meetManagerMode();
        TvlmMeetManagerMembersForm *members = vlmMeetManagerMembersForm;
        // It starts on "Current Race", also before it was ever shown.
        QVERIFY(!members->IsAllMembersShown());
        panel()->ComboBoxMeetManager->setCurrentIndex(1);
        form->Selection->ButtonMembersClick();
        QVERIFY(members->isVisible());
        QCOMPARE(members->LabelInfo->text(), QStringLiteral("12-301 100m Boys"));
        THVStringGrid *grid = members->MemberGrid;
        // Lanes 1, 2 and 5 used: rows up to lane 5, lanes 3 and 4 empty.
        QCOMPARE(grid->RowCount(), 6);
        // Cells takes the column first and the row second: this is column 3 of the row for lane 5.
        QCOMPARE(grid->Cells(3, 5), QStringLiteral("Park"));
        QCOMPARE(grid->Cells(1, 3), QString());
        QVERIFY(!members->IsAllMembersShown());

        // Tab 0 is the view of all members and tab 1 the current race.
        members->MemberTabs->setCurrentIndex(0);
        QVERIFY(members->IsAllMembersShown());
        QCOMPARE(members->LabelInfo->text(), QStringLiteral("All Members"));
        QCOMPARE(grid->Cells(2, 0), QStringLiteral("Last Name"));
        QCOMPARE(grid->RowCount(), 4); // the entry without a bib is not a member

        // The search keeps rows with "lee" in any cell, ignoring case.
        members->EditFilter->setText(QStringLiteral("lee"));
        QStringList shown;
        for (int row = 1; row < grid->RowCount(); ++row)
            if (!grid->isRowHidden(row))
                shown << grid->Cells(0, row);
        QCOMPARE(shown, (QStringList{"101", "300"}));
        QVERIFY(!members->ButtonClearFilter->isHidden());
        // The matching cell is marked by its background: row 1, column 2 holds the last name Lee.
        QCOMPARE(grid->Cell(2, 1)->background().color(), QColor(75, 172, 198));
        members->ButtonClearFilter->click();
        QCOMPARE(members->EditFilter->text(), QString());
        QVERIFY(members->ButtonClearFilter->isHidden());
        for (int row = 1; row < grid->RowCount(); ++row)
            QVERIFY(!grid->isRowHidden(row));

        // Back on "Current Race" the same race shows again.
        members->MemberTabs->setCurrentIndex(1);
        QCOMPARE(members->LabelInfo->text(), QStringLiteral("12-301 100m Boys"));
        members->ButtonCloseClick();
        QVERIFY(!members->isVisible());
    }

    // What a typed number means depends on the view of the members dialog: a bib in the "All"
    // view, a lane of the chosen race in the "Current Race" view. The test enters one number in
    // each view.
    void typedIdsOfAPackRaceComeFromTheStartList()
    {
        TRegForm->RFIDLayout = 1;
        TRegForm->NGNumberOfLanes = 8;
        meetManagerMode();
        form->InitRaces();
        form->ShowRaceGrid();
        panel()->ComboBoxMeetManager->setCurrentIndex(1);
        // The running state is set by hand on both the race slot and the engine instead of
        // starting a race.
        current().racing = true;
        form->Engine.RaceRunning = true;

        // "All" view: the whole start list by bib.
        vlmMeetManagerMembersForm->ShowAllMembers();
        // Bib 300 is not in race 12-301, so the name can be found only in the whole list. The lane
        // stays at the 255 that was passed in.
        form->AddManualTime("300", 10000, TRIGGER_MANUAL, 255, true);
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        QCOMPARE(form->Engine.TimeLists[0].last()->athlete, QStringLiteral("Dan Leeming"));
        QCOMPARE(form->Engine.TimeLists[0].last()->lane, 255);

        // "Current Race" view: the chosen race's lane by position.
        form->Selection->ButtonMembersClick();
        // Opening the dialog with the button leads back to the "Current Race" view, even after the
        // "All" view was chosen.
        QVERIFY(!vlmMeetManagerMembersForm->IsAllMembersShown());
        form->AddManualTime("5", 11000, TRIGGER_MANUAL, 255, true);
        QCOMPARE(form->Engine.TimeLists[0].size(), 2);
        QCOMPARE(form->Engine.TimeLists[0].last()->athlete, QStringLiteral("Cat Park"));
        // The typed position replaces the 255 passed in, because here the number does name a lane.
        QCOMPARE(form->Engine.TimeLists[0].last()->lane, 5);
        vlmMeetManagerMembersForm->hide();
    }

    void gridEntriesOfAPackRaceComeFromTheStartList()
    {
        TRegForm->RFIDLayout = 1;
        TRegForm->NGNumberOfLanes = 8;
        meetManagerMode();
        form->InitRaces();
        form->show();
        form->ShowRaceGrid();
        panel()->ComboBoxMeetManager->setCurrentIndex(1);
        current().racing = true;
        form->Engine.RaceRunning = true;
        // Three times without an id give rows 0 to 2, which are named one after the other through
        // the grid's editor.
        form->AddManualTime(QByteArray(), 10000, TRIGGER_MANUAL, 255, true);
        form->AddManualTime(QByteArray(), 11000, TRIGGER_MANUAL, 255, true);
        form->AddManualTime(QByteArray(), 12000, TRIGGER_MANUAL, 255, true);
        TvlmRaceGridView *view = form->Grids->RaceGridView();
        // Opens the athlete cell of a row, types the text and ends with Return, which commits it.
        // A failed check inside the lambda leaves just the lambda.
        auto name = [&](int row, const QString &text) {
            view->OpenEditor(RaceGridCol::Athlete, row);
            QVERIFY(view->IsEditorOpen());
            QTest::keyClicks(view->AthleteEditor(), text);
            QTest::keyClick(view->AthleteEditor(), Qt::Key_Return);
        };
        // Fetches the record object behind a grid row from the model, so the checks look at the
        // data and not at the displayed text.
        auto recordOf = [&](int row) { return form->RaceGrid()->object(row, RaceGridModel::ColRecord); };

        // "Current Race" view: a position of the chosen start-list race.
        form->Selection->ButtonMembersClick();
        QVERIFY(!vlmMeetManagerMembersForm->IsAllMembersShown());
        name(0, QStringLiteral("5"));
        QCOMPARE(recordOf(0)->athlete, QStringLiteral("Cat Park"));
        QCOMPARE(recordOf(0)->lane, 5);
        QCOMPARE(recordOf(0)->startListFlag, 1u);
        // A position without an athlete keeps the text and still takes the position.
        name(1, QStringLiteral("7"));
        QCOMPARE(recordOf(1)->athlete, QStringLiteral("7"));
        QCOMPARE(recordOf(1)->lane, 7);

        // "All" view: the start list's member by number.
        vlmMeetManagerMembersForm->ShowAllMembers();
        name(2, QStringLiteral("300"));
        QCOMPARE(recordOf(2)->athlete, QStringLiteral("Dan Leeming"));
        QCOMPARE(recordOf(2)->id, QStringLiteral("300"));
        // A member found by number has no position in the race, so the lane is 0.
        QCOMPARE(recordOf(2)->lane, 0);
        vlmMeetManagerMembersForm->hide();
        form->hide();
    }

    void resultIsExportedAfterASave()
    {
        TRegForm->NumberOfLanes = 6;
        TRegForm->StartLane = 1;
        TvlmDrovoraFileConsolidatorForm store;
        vlmDrovoraFileConsolidatorForm = &store;
        meetManagerMode();
        form->InitRaces();
        form->ShowRaceGrid();
        panel()->ComboBoxMeetManager->setCurrentIndex(1);
        // Builds a finished time for a lane, with the athlete copied from the current race slot.
        // The race must be chosen before this is called, or there would be no names to copy. The
        // record goes into both the engine's list and the grid.
        auto lane = [&](int n, quint32 time) {
            auto r = NewTimeRecord();
            r->lane = n;
            r->time = time;
            r->status = QStringLiteral("OK");
            CopyRaceMemberToTrigger(current(), n, *r);
            form->Engine.TimeLists[0].append(r);
            form->Grids->AddTimeRecordToGrid(r);
        };
        lane(1, 65430);
        // Lanes 2 and 5 get the same time on purpose, to test how a tie is placed.
        lane(2, 9870);
        lane(5, 9870);
        // Places are worked out here, before the save that writes them to the result file.
        form->Records->RecalculateTimes();
        QVERIFY(form->Saving->SaveRace());
        const QString path = Folder.filePath(QStringLiteral("12-301.hw7"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // One header line, then one line per lane in order of place. The tied lanes 2 and 5 both
        // get place 1, place 2 is left out and lane 1 comes third. 9870 is written as 9.87 and
        // 65430 as 1:05.43.
        QCOMPARE(file.readAll(), QByteArray("12-,3,1,100m Boys,-,m/s,OFFICIAL\r\n"
                                            "1,0,2,Stone,Ben,Bath,9.87\r\n"
                                            "1,0,5,Park,Cat,York,9.87\r\n"
                                            "3,0,1,Lee,Ann,Leeds,1:05.43\r\n"));
        // The save leaves a second copy in the day's Meet Manager folder, besides the one next to
        // the start list.
        QVERIFY(QFile::exists(GetTodayMeetManagerFolder() + QStringLiteral("12-301.hw7")));
        // The exported event carries the tick, the other the cross.
        QCOMPARE(panel()->ComboBoxMeetManager->itemData(1, Qt::UserRole + 1).toInt(), 0);
        QCOMPARE(panel()->ComboBoxMeetManager->itemData(2, Qt::UserRole + 1).toInt(), 1);
        vlmDrovoraFileConsolidatorForm = nullptr;
    }

    // A Pack race of a start-list race: positions typed in the ID box, one
    // lane timed twice. The result file names each lane's athlete from its
    // time record; a lane's further time keeps its first row's place.
    void packRaceResultNamesTheAthletesOfItsRecords()
    {
        TRegForm->RFIDLayout = 1;
        TRegForm->NGNumberOfLanes = 8;
        TvlmDrovoraFileConsolidatorForm store;
        vlmDrovoraFileConsolidatorForm = &store;
        meetManagerMode();
        form->InitRaces();
        form->ShowRaceGrid();
        panel()->ComboBoxMeetManager->setCurrentIndex(1);
        current().racing = true;
        form->Engine.RaceRunning = true;
        // Switches to the "Current Race" view, so the numbers entered below are taken as lanes and
        // not as bibs.
        form->Selection->ButtonMembersClick();
        QVERIFY(!vlmMeetManagerMembersForm->IsAllMembersShown());
        // Position 1 comes in twice, at 11000 and at 13000, with position 2 between them.
        for (const auto &[position, time] :
             {std::pair{"5", 10000u}, std::pair{"1", 11000u}, std::pair{"2", 12000u}, std::pair{"1", 13000u}})
            form->AddManualTime(QByteArray(position), time, TRIGGER_MANUAL, 255, true);
        vlmMeetManagerMembersForm->hide();
        // The race is ended by hand on both flags before the places are worked out and the race is
        // saved.
        form->Engine.RaceRunning = false;
        current().racing = false;
        form->Records->RecalculateTimes();
        QVERIFY(form->Saving->SaveRace());

        QFile file(Folder.filePath(QStringLiteral("12-301.hw7")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Four times give three lines. Lane 1 appears once with its first time of 11.00 and place
        // 2, and its later time does not push lane 2 down from place 3.
        QCOMPARE(file.readAll(), QByteArray("12-,3,1,100m Boys,-,m/s,OFFICIAL\r\n"
                                            "1,0,5,Park,Cat,York,10.00\r\n"
                                            "2,0,1,Lee,Ann,Leeds,11.00\r\n"
                                            "3,0,2,Stone,Ben,Bath,12.00\r\n"));
        const GatedRaceRef result = form->Saving->BuildMeetManagerResultRace();
        // A lane keeps its times in order of arrival, with 0 in the unused places: lane 1 has two,
        // lane 5 has one.
        QCOMPARE(result->lanes[1].time, (std::array<qint32, LANE_TIME_COUNT>{11000, 13000, 0}));
        QCOMPARE(result->lanes[5].time, (std::array<qint32, LANE_TIME_COUNT>{10000, 0, 0}));
        vlmDrovoraFileConsolidatorForm = nullptr;
    }

    // ---- Web race list -------------------------------------------------------------

    void raceListSyncFillsTheBoxesAndARaceFillsTheLanes()
    {
        TRegForm->SetUseRaceList(true);
        TRegForm->NumberOfLanes = 6;
        TRegForm->StartLane = 1;
        form->InitRaces();
        form->ShowRaceGrid();
        form->Selection->LayoutRaceSelection();
        QVERIFY(!panel()->PanelRaceList->isHidden());
        Service.setAnswer(QStringLiteral("events/geteventsforcentre/"),
                          WebStandIn::Answer::json(QStringLiteral(R"([{"eventGuid": "%1", "eventType": "100m", )"
                                                                  R"("heatType": "Heat", "age": "12", )"
                                                                  R"("gender": "F", "uom": "ss.ss"}])")
                                                       .arg(guid(1))
                                                       .toUtf8()));
        // Lane 9 is outside the race's six lanes and lane "x" no number.
        Service.setAnswer(
            QStringLiteral("events/geteventresultsbyevent/") + guid(1),
            WebStandIn::Answer::json(
                R"([)"
                R"({"eventResult": "13.1", "eventResultGuid": "r-1", "firstname": "Ann", "memberGuid": "m-1", "membershipNumber": "101",)"
                R"( "surname": "Archer", "raceNumber": "1", "laneNumber": "2"},)"
                R"({"eventResult": "13.2", "eventResultGuid": "r-2", "firstname": "Bea", "memberGuid": "m-2", "membershipNumber": "102",)"
                R"( "surname": "Bow", "raceNumber": "1", "laneNumber": "9"},)"
                R"({"eventResult": "13.3", "eventResultGuid": "r-3", "firstname": "Cy", "memberGuid": "m-3", "membershipNumber": "103",)"
                R"( "surname": "Cole", "raceNumber": "1", "laneNumber": "x"}])"));
        // Put into lane 2 before the sync, so that choosing the race has to name a time that is
        // already there.
        auto r = NewTimeRecord();
        r->lane = 2;
        r->time = 13000;
        form->Engine.TimeLists[0].append(r);

        panel()->ButtonRaceList->click();
        // The sync goes on after the click returns, and the screen is disabled for that time. The
        // next line keeps the event loop running until the screen is enabled again, for at most 30
        // seconds.
        QVERIFY(!form->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(form->isEnabled(), 30000);
        QVERIFY(form->GridRegion->PanelProgress->isHidden());
        QComboBox *races = panel()->ComboBoxRaceList;
        // The placeholder and one race: the three results share race number 1 and so form a single
        // race.
        QCOMPARE(races->count(), 2);
        QVERIFY(races->itemText(1).startsWith(QStringLiteral("100m Heat")));

        races->setCurrentIndex(1);
        QCOMPARE(current().members[2].athlete, QStringLiteral("Ann Archer"));
        QCOMPARE(current().members[2].agegroup, QStringLiteral("12"));
        QCOMPARE(current().race_list_number, 1);
        QCOMPARE(current().event_name, QStringLiteral("100m"));
        QCOMPARE(r->athlete, QStringLiteral("Ann Archer"));
        // Going over the remaining slots makes sure that the athletes of lane 9 and lane "x" were
        // not put into some other lane.
        for (int n = 0; n < RACE_MEMBER_COUNT; ++n)
            if (n != 2)
                QCOMPARE(current().members[size_t(n)].athlete, QString());
        QCOMPARE(form->Selection->RaceListIndex, 1);

        // Back to no race: the lanes are blank again.
        races->setCurrentIndex(0);
        QCOMPARE(current().members[2].athlete, QString());
    }

    // ---- Record hints ---------------------------------------------------------------

    void recordHintTexts_data()
    {
        // An empty list means that nothing is chosen for that part, and the text has to name
        // exactly the parts that are missing.
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("genders");
        QTest::addColumn<QStringList>("ages");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing chosen") << QStringList() << QStringList() << QStringList()
                                        << "Select event, gender and age";
        QTest::newRow("age only") << QStringList() << QStringList() << QStringList{"12"} << "Select event and gender";
        QTest::newRow("gender only") << QStringList() << QStringList{"F"} << QStringList() << "Select event and age";
        QTest::newRow("no event") << QStringList() << QStringList{"F"} << QStringList{"12"} << "Select event";
        QTest::newRow("event only") << QStringList{"100m"} << QStringList() << QStringList() << "Select gender and age";
        QTest::newRow("no gender") << QStringList{"100m"} << QStringList() << QStringList{"12"} << "Select gender";
        QTest::newRow("no age") << QStringList{"100m"} << QStringList{"F"} << QStringList() << "Select age";
        QTest::newRow("one record") << QStringList{"100m"} << QStringList{"F"} << QStringList{"12"}
                                    << "Current record: 13.20";
        // The 200m entry exists but its result is empty, which must read the same as having no
        // record.
        QTest::newRow("record without result")
            << QStringList{"200m"} << QStringList{"F"} << QStringList{"12"} << "No current record";
        // Two genders match two records, 13.20 and 12.90, so the label offers a list instead of a
        // single value.
        QTest::newRow("several") << QStringList{"100m"} << QStringList{"F", "M"} << QStringList{"12"}
                                 << "Click for current records";
    }
    void recordHintTexts()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, genders);
        QFETCH(QStringList, ages);
        QFETCH(QString, text);
        // The arguments are parallel lists: position i in each describes record i. Position 0 is
        // age 12, F, 100m with 13.20; position 2 is the 200m without a result.
        vlmCentreRecordsForm->SetRecordsFromWeb({"12", "12", "12"}, {"F", "M", "F"}, {"100m", "100m", "200m"},
                                                {"13.20", "12.90", ""}, {"13.20", "12.90", ""},
                                                {"ss.ss", "ss.ss", "ss.ss"}, {"", "", ""}, {"", "", ""});
        QLabel label;
        vlmRecordsForm->UpdateRecordLabel(&label, TvlmRecordsForm::Chosen(events), TvlmRecordsForm::Chosen(genders),
                                          TvlmRecordsForm::Chosen(ages));
        QCOMPARE(label.text(), QString()); // not registered: untouched
        // The same update has an effect once the label is registered, which shows that
        // registration made the difference.
        vlmRecordsForm->RegisterLabel(&label);
        vlmRecordsForm->UpdateRecordLabel(&label, TvlmRecordsForm::Chosen(events), TvlmRecordsForm::Chosen(genders),
                                          TvlmRecordsForm::Chosen(ages));
        QCOMPARE(label.text(), text);
        // The underline marks the label as clickable and belongs to the text for several records
        // alone.
        QCOMPARE(label.font().underline(), text == QLatin1String("Click for current records"));
    }

    void severalRecordsOpenAListThatStaysOnScreen()
    {
        // The second record carries a name in the last list and the first has none there, so just
        // the second line of the list shows a name in brackets.
        vlmCentreRecordsForm->SetRecordsFromWeb({"12", "12"}, {"F", "M"}, {"100m", "100m"}, {"13.20", "12.90"},
                                                {"13.20", "12.90"}, {"ss.ss", "ss.ss"}, {"", "g-1"},
                                                {"", "Harbour Park"});
        form->resize(1100, 585);
        form->show();
        QLabel *label = panel()->LabelCRInfo;
        // No RegisterLabel call is needed here: the panel's own label takes the update, which an
        // unregistered label would ignore.
        vlmRecordsForm->UpdateRecordLabel(label, TvlmRecordsForm::Chosen({"100m"}), TvlmRecordsForm::Chosen({"F", "M"}),
                                          TvlmRecordsForm::Chosen({"12"}));
        QCOMPARE(label->text(), QStringLiteral("Click for current records"));
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(vlmRecordsForm->isVisible());
        QCOMPARE(vlmRecordsForm->LineTexts(),
                 (QStringList{"12Female 100m: 13.20", "12Male 100m[Harbour Park]: 12.90"}));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The list opens from a label on the race screen, so its lower edge is checked against the
        // screen's.
        QVERIFY(vlmRecordsForm->geometry().bottom() <= screen.bottom());
        vlmRecordsForm->close();
        form->hide();
    }

    void raceScreenHintFollowsTheBoxes()
    {
        vlmCentreRecordsForm->SetRecordsFromWeb({"12"}, {"F"}, {"100m"}, {"13.20"}, {"13.20"}, {"ss.ss"}, {""}, {""});
        TRegForm->SetShowAgeGender(true);
        form->show();
        QLabel *label = panel()->LabelCRInfo;
        QCOMPARE(label->text(), QStringLiteral("Select event, gender and age"));
        panel()->ComboBoxEvent->setCurrentText(QStringLiteral("100m"));
        QCOMPARE(label->text(), QStringLiteral("Select gender and age"));
        // A time record of the race names its age and gender.
        auto r = NewTimeRecord();
        r->age = QStringLiteral("12");
        r->gender = QStringLiteral("F");
        form->Engine.TimeLists[0].append(r);
        // The record was put straight into the engine's list, so the hint is refreshed by hand.
        // The event then comes from the box and the age and gender from the record, which leads to
        // the single matching record of 13.20.
        form->Selection->UpdateRecordHint();
        QCOMPARE(label->text(), QStringLiteral("Current record: 13.20"));
        form->hide();
    }
};

// The test class is declared in a .cpp file and uses Q_OBJECT, so the generated moc file has to be
// included after it; without that the class's meta-object is not defined and the program does not
// link.
VELMORA_TEST_MAIN(TestRaceSelection)
#include "tst_raceselection.moc"
