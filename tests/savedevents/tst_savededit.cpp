// Editing a saved race on the saved-events screen, offscreen: members typed
// into the Athlete cell (Enter, Escape, Shift+Tab, the four questions, lane
// races), the status cell, the time menu of both grids with its actions, the
// event of every entry, the race name and comments filter, record marks,
// renaming consolidated columns and dragging entries and lane times.

#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/vlmImageLists.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "race/RaceGridModel.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "racescreen/vlmAddTime.h"
#include "racescreen/vlmMoveTime.h"
#include "savedevents/SavedConsolidatedModel.h"
#include "savedevents/SavedRaceGridMouse.h"
#include "savedevents/SavedRaceGridView.h"
#include "savedevents/SavedRaceGrids.h"
#include "savedevents/SavedRaceHeader.h"
#include "savedevents/vlmDrovoraSavedEvents.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>

namespace {

// The centre and season do double duty: they name the registry's current season and the folder
// that init() empties, so both have to come from these same two constants.
const QString Centre = QStringLiteral("Harbour");
const QString Season = QStringLiteral("2026");

// Derives everything else from the number and first name: "9" and "Cleo" give the tag "TAG9" and
// the athlete text "Cleo Day". The tests below spell out these derived texts, so a change of
// pattern here changes their expected values too.
void addMember(const QString &number, const QString &name, const QString &age, const QString &gender)
{
    auto m = std::make_shared<s_member_data>();
    m->guid = QStringLiteral("guid-") + number;
    m->membershipnumber = number;
    m->firstname = name;
    m->surname = QStringLiteral("Day");
    m->athlete = name + QStringLiteral(" Day");
    m->agegroup = age;
    m->gender = gender;
    m->rfid = QStringLiteral("TAG") + number;
    vlmMemberDataForm->AddMember(m);
}

// Builds one entry as it would be read in a race. An empty id makes an entry of nobody, with blank
// age and gender. The races store bare first names such as "Bob", while the member list says "Bob
// Day", so a test can tell a name taken from the member list from one that was already in the
// race.
TriggerRef timeRecord(const QString &id, const QString &name, quint32 time, qint32 lane = 0, quint32 source = 0)
{
    auto r = NewTimeRecord();
    r->id = id;
    r->athlete = name;
    r->age = id.isEmpty() ? QString() : QStringLiteral("U12");
    r->gender = id.isEmpty() ? QString() : QStringLiteral("M");
    // Time and wave time start out equal, in milliseconds: 12340 is 12.34 s.
    r->time = r->waveTime = time;
    r->lane = lane;
    r->source = source;
    r->type = TRIGGER_GATE;
    r->status = QStringLiteral("OK");
    r->event = QStringLiteral("800m");
    r->course = QStringLiteral("Road");
    return r;
}

// Gives the records index and row numbers from 1 in list order, not in time order. laneDrops()
// later uses the index as the key by which it recognises a moved record.
void number(s_race_info &race)
{
    quint32 index = 0;
    for (const TriggerRef &r : race.timeRecords) {
        r->index = ++index;
        r->row = index;
    }
}

// The lane race: race type 0 with four lanes and four records. laneDrops() counts from these four,
// so adding a record here shifts its expected totals.
s_race_info sprintRace()
{
    s_race_info race;
    race.raceId = QStringLiteral("Race-001");
    race.date = QStringLiteral("16/05/2019");
    race.time = QStringLiteral("10:00:00");
    race.raceType = 0;
    race.laneCount = 4;
    // Lane 1 one time, lane 2 two, lane 3 none, lane 4 one of nobody.
    race.timeRecords = {timeRecord("1", "Ann", 12340, 1), timeRecord("2", "Bob", 13000, 2),
                        timeRecord("2", "Bob", 14000, 2), timeRecord("", "", 15000, 4)};
    number(race);
    return race;
}

// The race without lanes. Source 1 marks the checkpoint times, and the default source 0 the finish
// times. Ann finishes at 10000 and 20000, so she has two laps, while Bob finishes once at 11000
// and his lap 2 cell stays empty for the tests that add or move a time into it. The 12000 entry of
// nobody stands before Bob's 11000 in the list, so list order and time order differ.
s_race_info packRace()
{
    s_race_info race;
    race.raceId = QStringLiteral("Race-002");
    race.date = QStringLiteral("16/05/2019");
    race.time = QStringLiteral("11:00:00");
    race.raceType = 1;
    // Members 1 and 2 over a checkpoint and the finish, member 1 twice at
    // the finish; one finish time of nobody.
    race.timeRecords = {timeRecord("1", "Ann", 5000, 0, 1), timeRecord("2", "Bob", 5500, 0, 1),
                        timeRecord("1", "Ann", 10000),      timeRecord("", "", 12000),
                        timeRecord("2", "Bob", 11000),      timeRecord("1", "Ann", 20000)};
    number(race);
    return race;
}

} // namespace

// Drives the real form through its public members, with simulated keys and mouse events where the
// input path matters and direct handler calls elsewhere. Each test gets its own form and freshly
// written race files from init(), so tests may change races freely and don't depend on their
// order.
class TestSavedEdit : public QObject
{
    Q_OBJECT

    TvlmDrovoraSavedEventsForm *form = nullptr;

    // The grid shows a proxy over the row model. Tests speak in shown rows, and these helpers turn
    // them into model rows with SourceRow() before asking the model for an object, because sorting
    // can make the two differ.
    SavedRaceGridProxy *grid() const { return form->Grids->RaceModel; }
    TSavedRaceGridView *view() const { return form->Grids->RaceGrid; }
    RaceGridModel *rows() const { return grid()->Rows(); }
    QString cell(int viewRow, int col) const { return grid()->index(viewRow, col).data().toString(); }
    // Object slot 1 of a row is its entry. The times of a lane begin at slot 2, so the first time
    // is slot 2 and the second slot 3, which is how laneDrops() reaches it with 2 + second.
    TriggerRef recordOf(int viewRow) const { return rows()->object(view()->SourceRow(viewRow), 1); }
    TriggerRef firstTimeOf(int viewRow) const { return rows()->object(view()->SourceRow(viewRow), 2); }

    int rowWithTime(quint32 time) const
    {
        // A row may show no record, as an empty lane does, so the pointer is tested before its
        // time is read. The first match wins, and -1 means that no row has this time.
        for (int row = 0; row < grid()->rowCount(); ++row)
            if (grid()->ShownRecord(view()->SourceRow(row)) &&
                grid()->ShownRecord(view()->SourceRow(row))->time == time)
                return row;
        return -1;
    }
    int laneRow(int lane) const
    {
        // Finds a lane by the text of column 2. Callers look the lane up again after each change
        // rather than keep the row, since a recalculation may rebuild the rows.
        for (int row = 0; row < grid()->rowCount(); ++row)
            if (cell(row, 2) == QString::number(lane))
                return row;
        return -1;
    }
    TriggerList recordsOf(const QString &id) const
    {
        // Collects in the order of the shown list. A record appended by an action therefore comes
        // out last, and Bob's checkpoint time comes out first; several tests rely on last() and
        // first() for this.
        TriggerList out;
        for (const TriggerRef &r : form->ShownTimeRecords)
            if (r->id == id)
                out << r;
        return out;
    }

    void show(const QString &raceId)
    {
        // The entries before FixedEntries are no races and have no race to compare, so the search
        // starts behind them.
        for (int i = TvlmDrovoraSavedEventsForm::FixedEntries; i < form->ComboBoxRace->count(); ++i)
            if (form->RaceOfEntry(i)->raceId == raceId) {
                form->ComboBoxRace->setCurrentIndex(i);
                // Setting the index from code sends no activated() signal, and no change signal
                // either when the entry is already the current one. Calling the handler directly
                // loads the race in each case.
                form->ComboBoxRaceChange();
                QVERIFY(form->RaceEditable);
                return;
            }
        QFAIL("race not listed");
    }

    // A left press on a cell, as the user gives it.
    void press(int viewRow, int col, Qt::MouseButton button = Qt::LeftButton)
    {
        // visualRect() is in viewport coordinates, and an item view receives its mouse events on
        // the viewport, so both the point and the events go there and not to the view itself.
        const QPoint at = view()->visualRect(grid()->index(viewRow, col)).center();
        QTest::mousePress(view()->viewport(), button, {}, at);
        QTest::mouseRelease(view()->viewport(), button, {}, at);
    }
    // The open editor (a closed one may linger until deleted).
    QLineEdit *textEditor() const
    {
        for (auto *edit : view()->findChildren<QLineEdit *>(QStringLiteral("RaceGridTextEditor")))
            if (edit->isVisible())
                return edit;
        return nullptr;
    }
    // Tells which cell holds an editor, whereas textEditor() tells only that one is open. Tests
    // that follow the editor from row to row ask both.
    bool editing(int viewRow, int col) const { return view()->indexWidget(grid()->index(viewRow, col)) != nullptr; }

    // Types into the Athlete cell of a row and ends with a key.
    void type(int viewRow, const QString &text, Qt::Key key, Qt::KeyboardModifiers mods = {})
    {
        // Column 3 is the Athlete cell. The editor may appear only after the event loop has run,
        // hence the wait before it is fetched.
        press(viewRow, 3);
        QTRY_VERIFY(editing(viewRow, 3));
        auto *editor = qobject_cast<QLineEdit *>(view()->indexWidget(grid()->index(viewRow, 3)));
        QVERIFY(editor);
        // Without the selection the keys would be added to the ID the editor opened with, instead
        // of replacing it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, key, mods);
    }

    // Arranges the handling of a dialog before it opens. The action that opens it returns only
    // after the dialog has closed, so nothing written after trigger() could fill it in. The timer
    // keeps ticking in the meantime and runs act once the dialog is visible.
    static void whenShown(QDialog *dialog, std::function<void()> act)
    {
        auto *poll = new QTimer(dialog);
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, dialog, [dialog, act, poll] {
            if (!dialog->isVisible())
                return;
            // One timer serves one showing. The same dialog object is opened again later in a
            // test, and a timer left behind would run the old action on it. It is deleted later
            // because this code runs in its own timeout.
            poll->deleteLater();
            act();
            // If act has left the dialog open, for example because a check in it failed and
            // returned early, closing it here lets the waiting action return instead of hanging
            // the test.
            if (dialog->isVisible())
                dialog->reject();
        });
        poll->start();
    }

    // The time menu's shown items, by caption.
    QStringList shownItems() const
    {
        // An action's isVisible() is its own flag, which the form sets for the cell clicked. The
        // captions come in menu order, so comparing lists checks the order as well.
        QStringList out;
        for (QAction *a : form->PopupMenu->actions())
            if (a->isVisible() && !a->isSeparator())
                out << a->text();
        // The mouse handler leaves the menu open, so it is closed here before the test goes on.
        form->PopupMenu->hide();
        return out;
    }

  private slots:
    void initTestCase()
    {
        // These global forms are made once and shared by the whole run. What a test changes in
        // them has to be put back by init(), which is why the warning settings are reset there.
        il = new Til;
        TRegForm = new TTRegForm();
        TRegForm->SetCentreName(Centre);
        TRegForm->SetCentreSeason(Season);
        vlmMemberDataForm = new TvlmMemberDataForm();
        addMember("1", "Ann", "U12", "M");
        addMember("2", "Bob", "U12", "M");
        // Member 9 is in neither race, so any record with this id was put there by the test. Her
        // U14 and F also differ from the U12 and M of the races' entries, which makes a copied
        // gender visible.
        addMember("9", "Cleo", "U14", "F");
        vlmAddTimeForm = new TvlmAddTimeForm();
        vlmMoveTimeForm = new TvlmMoveTimeForm();
    }

    // The order matters: the season folder is emptied first, then the races are written, and only
    // then is the form created, so that its race list is built from exactly these two races.
    void init()
    {
        QDir(GetPackFolder(Centre, Season)).removeRecursively();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        // Switches the four settings off through pointers to their setters. A test that wants a
        // question turns its own warning on, and the others ask nothing.
        for (auto set : {&TTRegForm::SetWarnMultiple, &TTRegForm::SetWarnUnknown, &TTRegForm::SetWarnAgeGender,
                         &TTRegForm::SetShowAgeGender})
            (TRegForm->*set)(false);
        vlmDrovoraFileConsolidatorForm = new TvlmDrovoraFileConsolidatorForm;
        {
            TvlmDrovoraFileConsolidatorForm writer;
            // The list's elements are constant, so the loop takes a copy of each race to hand to
            // the writer. The writer lives only in this block and is gone before the form opens.
            for (s_race_info race : {sprintRace(), packRace()})
                QVERIFY(writer.SaveRaceToDayFile(race));
        }
        form = new TvlmDrovoraSavedEventsForm();
        // The presses aim at cell centres, so the far columns, up to the status in column 21, have
        // to lie inside the viewport.
        form->resize(1600, 700);
        form->show();
    }

    void cleanup()
    {
        // Taken down in the reverse order of init(): the form goes before the consolidator that
        // existed when it was made.
        delete form;
        form = nullptr;
        delete vlmDrovoraFileConsolidatorForm;
        vlmDrovoraFileConsolidatorForm = nullptr;
    }

    void enterStoresAndOpensNextRow()
    {
        show(QStringLiteral("Race-002"));
        const int row = rowWithTime(12000);
        QVERIFY(row >= 0 && row + 1 < grid()->rowCount());
        // Holds the record itself and not its row, so the checks below still look at the right
        // entry if the grid is rebuilt by the edit.
        const TriggerRef nobody = recordOf(row);
        type(row, QStringLiteral("9"), Qt::Key_Return);
        QCOMPARE(nobody->id, QStringLiteral("9"));
        QCOMPARE(nobody->athlete, QStringLiteral("Cleo Day"));
        QCOMPARE(nobody->course, QStringLiteral("Road")); // the course is the entry's own
        QVERIFY(form->IsRaceChanged(form->ShownRace.get()));
        QCOMPARE(nobody->gender, QStringLiteral("F"));
        // The same cell of the next shown row opens, and Escape leaves it.
        const int next = row + 1;
        // Three conditions together: the form knows an editor is open, it is visible, and it
        // stands in the next row rather than still in the old one.
        QTRY_VERIFY(form->EditorOpen && textEditor() && editing(next, 3));
        const TriggerRef below = recordOf(next);
        // ID and name are joined into one text, so a change of either shows up in the comparison
        // after Escape.
        const QString before = below->id + below->athlete;
        QTest::keyClicks(textEditor(), QStringLiteral("77"));
        QTest::keyClick(textEditor(), Qt::Key_Escape);
        QTRY_VERIFY(!form->EditorOpen);
        QCOMPARE(below->id + below->athlete, before);
        QTRY_VERIFY(!textEditor());
    }

    void tagReadWhileEditingEntersItsMember()
    {
        show(QStringLiteral("Race-002"));
        const int row = rowWithTime(12000);
        press(row, 3);
        QTRY_VERIFY(editing(row, 3));
        form->HandleRFIDTag(QStringLiteral("TAG9"));
        // Checked without waiting, because the tag is stored within the call itself. Only the move
        // of the editor to the next row needs the event loop.
        QCOMPARE(recordOf(row)->id, QStringLiteral("9"));
        QTRY_VERIFY(textEditor() && editing(row + 1, 3));
        // Without an editor a tag changes no entry.
        QTest::keyClick(textEditor(), Qt::Key_Escape);
        QTRY_VERIFY(!form->EditorOpen);
        const QString next = recordOf(row + 1)->id;
        form->HandleRFIDTag(QStringLiteral("TAG1"));
        QCOMPARE(recordOf(row + 1)->id, next);
    }

    void shiftTabOnFirstRowEnds()
    {
        show(QStringLiteral("Race-002"));
        // Backtab is the key Qt reports for Shift+Tab, which steps to the row above. Row 0 has
        // none, so the editing has to end. The entry's own ID is typed so that nothing about the
        // member changes on the way.
        type(0, recordOf(0)->id, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(!textEditor());
        QVERIFY(!form->EditorOpen);
    }

    void questions_data()
    {
        // Each row turns on at most one warning and gives the text typed, the answer, a part of
        // the question expected, and the id and name the entry has afterwards. An empty question
        // text means that none may appear.
        QTest::addColumn<int>("setting"); // 0 none, 1 multiple, 2 unknown, 3 age/gender
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        // Text that matches no member is sorted by its form: "123" becomes the id with a blank
        // name, while "Zed Q" in the next row becomes the name with a blank id.
        QTest::newRow("no question: unknown number") << 0 << "123"
                                                     << ""
                                                     << ""
                                                     << "123"
                                                     << "";
        QTest::newRow("no question: unknown text") << 0 << "Zed Q"
                                                   << ""
                                                   << ""
                                                   << ""
                                                   << "Zed Q";
        QTest::newRow("no question: known member") << 0 << "9"
                                                   << ""
                                                   << ""
                                                   << "9"
                                                   << "Cleo Day";
        QTest::newRow("multiple, Yes") << 1 << "2"
                                       << "Yes"
                                       << "Multiple entries for user #2"
                                       << "2"
                                       << "Bob Day";
        // After No the entry is still nobody's, so both expected texts are blank, unlike the Yes
        // row above where the same "2" ends as Bob Day.
        QTest::newRow("multiple, No") << 1 << "2"
                                      << "No"
                                      << "Multiple entries for user #2"
                                      << ""
                                      << "";
        QTest::newRow("unknown, No") << 2 << "555"
                                     << "No"
                                     << "is not a known member"
                                     << ""
                                     << "";
        QTest::newRow("age and gender, Yes") << 3 << "9"
                                             << "Yes"
                                             << "does not match currently entered age/gender"
                                             << "9"
                                             << "Cleo Day";
    }

    void questions()
    {
        QFETCH(int, setting);
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        QFETCH(QString, asked);
        QFETCH(QString, id);
        QFETCH(QString, name);
        // The number picks one warning and switches the other two off, so a question that appears
        // can come only from the one under test.
        TRegForm->SetWarnMultiple(setting == 1);
        TRegForm->SetWarnUnknown(setting == 2);
        TRegForm->SetWarnAgeGender(setting == 3);
        // The answer has to be waiting before the key is pressed, since the question is asked and
        // answered while Return is being handled.
        if (!asked.isEmpty())
            DialogGateway::addAnswer(asked, answer);
        show(QStringLiteral("Race-002"));
        const int row = rowWithTime(12000);
        const TriggerRef nobody = recordOf(row);
        type(row, typed, Qt::Key_Return);
        const QStringList texts = DialogGateway::shownTexts();
        if (asked.isEmpty()) {
            QVERIFY(texts.isEmpty());
        } else {
            QCOMPARE(texts.size(), 1); // once, however many entries the member has
            QVERIFY(texts.first().contains(asked));
        }
        QCOMPARE(nobody->id, id);
        QCOMPARE(nobody->athlete, name);
        if (answer == QStringLiteral("No")) {
            // Nothing changed, and the same cell takes the entry again.
            QCOMPARE(nobody->course, QStringLiteral("Road"));
            // After No the editor comes back in the same row instead of moving on to the next, as
            // it would after a stored entry.
            QTRY_VERIFY(textEditor() && editing(row, 3));
        }
    }

    void laneMemberReachesEveryTimeOfTheLane()
    {
        show(QStringLiteral("Race-001"));
        const int row = laneRow(2);
        // The same number is typed twice, first ended with Escape and then with Return, so the key
        // alone makes the difference.
        type(row, QStringLiteral("9"), Qt::Key_Escape);
        QCOMPARE(recordsOf(QStringLiteral("9")).size(), 0); // Escape stored nothing
        type(row, QStringLiteral("9"), Qt::Key_Return);
        const TriggerList cleo = recordsOf(QStringLiteral("9"));
        // Lane 2 has two times, 13000 and 14000. One entry in the lane's cell has to change both,
        // and the check for member 2 below shows that neither was left with Bob.
        QCOMPARE(cleo.size(), 2);
        for (const TriggerRef &r : cleo) {
            QCOMPARE(r->lane, 2);
            QCOMPARE(r->athlete, QStringLiteral("Cleo Day"));
            QCOMPARE(r->gender, QStringLiteral("F"));
        }
        QCOMPARE(recordsOf(QStringLiteral("2")).size(), 0);
        // The slot's member list is indexed by lane number, so lane 2 is element 2. It has to
        // follow the edit along with the time records.
        QCOMPARE(form->RaceSlots[0].members[2].membershipnumber, QStringLiteral("9"));
    }

    // While a cell of a row is edited its athlete cell shows the ID alone
    // only when that cell is the one edited.
    void athleteTextWhileARowIsEdited_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<bool>("idAlone");
        // Columns 3, 7 and 21 each open a different editor in the same row.
        QTest::newRow("athlete cell") << 3 << true;
        QTest::newRow("event list") << 7 << false;
        QTest::newRow("status list") << 21 << false;
    }
    void athleteTextWhileARowIsEdited()
    {
        QFETCH(int, col);
        QFETCH(bool, idAlone);
        show(QStringLiteral("Race-002"));
        const int row = rowWithTime(10000);
        const TriggerRef r = recordOf(row);
        QVERIFY(!r->id.isEmpty() && !r->athlete.isEmpty());
        press(row, col);
        QTRY_VERIFY(form->EditorOpen);
        // For Ann's finish at 10000 the cell reads "1" while it is edited itself, and "1 - Ann"
        // while the event or status of the row is edited.
        QCOMPARE(grid()->data(grid()->index(row, 3)).toString(),
                 idAlone ? r->id : r->id + QStringLiteral(" - ") + r->athlete);
    }

    void statusCell()
    {
        show(QStringLiteral("Race-002"));
        const int row = rowWithTime(10000);
        const TriggerRef r = recordOf(row);
        // Makes sure there is a place to lose, or the zero expected at the end would prove
        // nothing.
        QVERIFY(r->placeOverall > 0);
        press(row, 21);
        auto *list = view()->findChild<QComboBox *>(QStringLiteral("RaceGridListEditor"));
        QVERIFY(list);
        QCOMPARE(list->currentText(), QStringLiteral("OK"));
        const int dnf = list->findText(QStringLiteral("DNF"));
        QVERIFY(dnf > 0);
        list->setCurrentIndex(dnf);
        // Setting the index from code does not send activated(), which Qt keeps for a choice by
        // the user, so it is sent by hand.
        emit list->activated(dnf);
        QCOMPARE(r->status, QStringLiteral("DNF"));
        QCOMPARE(r->placeOverall, quint16(0)); // recalculated: no place without a finish
        QVERIFY(form->IsRaceChanged(form->ShownRace.get()));
    }

    void raceGridMenuOffersEditOnlyEvenWhenLocked()
    {
        show(QStringLiteral("Race-002"));
        // Locked only after show(), which itself insists on an editable race.
        form->RaceEditable = false;
        const int row = rowWithTime(10000);
        press(row, 15, Qt::RightButton);
        QCOMPARE(form->MenuRecord, recordOf(row));
        QCOMPARE(shownItems(), QStringList{QStringLiteral("Edit Time")});
        // The owner text is built from the record's own name, "Ann" here, and a finish counts as a
        // local lap.
        QCOMPARE(form->MenuOwnerText, QStringLiteral("Ann's local lap 1"));
        // No editor on a locked race.
        press(row, 3);
        QVERIFY(!textEditor());
    }

    void consolidatedMenuItems_data()
    {
        // The lap columns run checkpoint, finish, checkpoint, finish: 0 and 1 are lap 1, 2 and 3
        // are lap 2. The menu leaves out the status the record already has, and an entry without a
        // time is offered Add Time in place of Edit Time and Move Time.
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("lapColumn"); // 0: CP 1 lap 1, 1: finish lap 1, 3: finish lap 2
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("untimed");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("title");
        QTest::newRow("timed") << "1" << 1 << "OK" << false
                               << QStringList{"Options for Ann's local lap 1 time:",
                                              "Delete time",
                                              "Edit Time",
                                              "Move Time",
                                              "Set to DNF",
                                              "Set to DSQ",
                                              "Set to Participate"}
                               << "";
        QTest::newRow("timed DNF") << "1" << 0 << "DNF" << false
                                   << QStringList{"Options for Ann's checkpoint 1 lap 1 time:",
                                                  "Delete time",
                                                  "Edit Time",
                                                  "Move Time",
                                                  "Set to OK",
                                                  "Set to DSQ",
                                                  "Set to Participate"}
                                   << "";
        QTest::newRow("without a time") << "1" << 1 << "DSQ" << true
                                        << QStringList{"Options for Ann's local lap 1 time:", "Delete time", "Add Time",
                                                       "Set to DNF", "Set to Participate"}
                                        << "";
        // Bob has no second finish, so there is no record behind this cell: nothing to delete and
        // no status to set, only a time to add.
        QTest::newRow("empty cell") << "2" << 3 << "" << false
                                    << QStringList{"Options for Bob's local lap 2 time:", "Add Time"} << "";
    }

    void consolidatedMenuItems()
    {
        QFETCH(QString, member);
        QFETCH(int, lapColumn);
        QFETCH(QString, status);
        QFETCH(bool, untimed);
        QFETCH(QStringList, items);
        show(QStringLiteral("Race-002"));
        form->LayoutTabsClick(1);
        SavedConsolidatedModel *model = form->Grids->ConsolidatedModel;
        int row = -1;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->Member(r)->membershipnumber == member)
                row = r;
        QVERIFY(row >= 0);
        // Every lap column takes two grid columns behind the fixed ones, so finish lap 1 is
        // FixedColumns + 2 and finish lap 2 is FixedColumns + 6.
        const int col = SavedConsolidatedModel::FixedColumns + 2 * lapColumn;
        // The empty cell has no record, so its row of the table skips this block. For the others
        // the state is set directly on the record, and the menu has to read it from there when it
        // opens.
        if (const TriggerRef r = model->Record(row, col)) {
            r->status = status;
            if (untimed)
                r->time = 0;
        }
        form->RaceGridConsolidatedMouseDown(Qt::RightButton, col, row, QPoint(10, 10));
        QCOMPARE(shownItems(), items);
    }

    void menuActionsRecalculate()
    {
        show(QStringLiteral("Race-002"));
        form->LayoutTabsClick(1);
        SavedConsolidatedModel *model = form->Grids->ConsolidatedModel;
        // Looks the member up anew at each use, because every action recalculates the race and may
        // put the members in another order.
        auto rowOf = [&](const QString &number) {
            for (int r = 0; r < model->rowCount(); ++r)
                if (model->Member(r)->membershipnumber == number)
                    return r;
            return -1;
        };
        const int finish1 = SavedConsolidatedModel::FixedColumns + 2, finish2 = finish1 + 4;
        // Delete Ann's first finish: her second becomes lap 1 at once.
        const TriggerRef second = model->Record(rowOf("1"), finish2);
        QCOMPARE(second->lap, 2u);
        form->RaceGridConsolidatedMouseDown(Qt::RightButton, finish1, rowOf("1"), QPoint());
        form->DeleteTimeMenu->trigger();
        QCOMPARE(second->lap, 1u);
        // The menu still holds the deleted record, which makes it possible to ask whether the race
        // has let go of it.
        QVERIFY(!form->ShownRace->timeRecords.contains(form->MenuRecord));
        QCOMPARE(model->Record(rowOf("1"), finish1), second);

        // Add Bob a second finish lap, with his member fields.
        form->RaceGridConsolidatedMouseDown(Qt::RightButton, finish2, rowOf("2"), QPoint());
        // An empty cell leaves no menu record; the action then has to take member, lap and finish
        // from the cell.
        QVERIFY(!form->MenuRecord);
        whenShown(vlmAddTimeForm, [] {
            vlmAddTimeForm->EditMinutes->setText(QStringLiteral("1"));
            vlmAddTimeForm->EditSeconds->setText(QStringLiteral("5"));
            vlmAddTimeForm->ButtonSaveClick();
        });
        // Saving in the dialog asks for confirmation, so its answer is queued before the action
        // starts.
        DialogGateway::addAnswer(QStringLiteral("Set time to"), QStringLiteral("Yes"));
        form->AddTimeMenu->trigger();
        const TriggerList bob = recordsOf(QStringLiteral("2"));
        // Bob had 5500 at the checkpoint and 11000 at the finish, so the added time is his third
        // record and stands last.
        QCOMPARE(bob.size(), 3);
        const TriggerRef added = bob.last();
        // 1 minute and 5 seconds make 65000 ms.
        QCOMPARE(added->time, 65000u);
        QCOMPARE(added->lap, 2u);
        QCOMPARE(added->athlete, QStringLiteral("Bob Day"));
        QCOMPARE(added->event, QStringLiteral("800m"));
        QCOMPARE(added->waveTime, 65000u);
        // Ann's former lap 2 finish was moved up to lap 1 by the deletion above, which leaves Bob
        // alone in lap 2. Without that step his place would depend on her time.
        QCOMPARE(added->placeOverall, quint16(1)); // placed: the only finish of lap 2
        QCOMPARE(model->Record(rowOf("2"), finish2), added);

        // Edit it 5 s earlier: lap time shrinks with it.
        const qint32 lapTime = added->lapTime;
        form->RaceGridConsolidatedMouseDown(Qt::RightButton, finish2, rowOf("2"), QPoint());
        whenShown(vlmAddTimeForm, [] {
            // This check runs inside the open dialog. If it fails it leaves only this function,
            // and whenShown() then closes the dialog.
            QCOMPARE(vlmAddTimeForm->LabelTitle->text(), QStringLiteral("Edit Bob Day's local lap 2 time"));
            vlmAddTimeForm->EditSeconds->setText(QStringLiteral("0"));
            vlmAddTimeForm->ButtonSaveClick();
        });
        form->EditTimeMenu->trigger();
        QCOMPARE(added->time, 60000u);
        // Only the seconds are changed, from 5 to 0, and the minute stays as the dialog filled it
        // in. The time drops from 65000 to 60000, and the lap time has to drop by the same 5000.
        QCOMPARE(added->lapTime, lapTime - 5000);

        // A status from the menu.
        form->RaceGridConsolidatedMouseDown(Qt::RightButton, finish2, rowOf("2"), QPoint());
        // The status items of the menu and the list of statuses share their indexes, so item 1 has
        // to set status 1.
        form->StatusMenuItems[1]->trigger();
        QCOMPARE(added->status, form->StatusList[1]);
        QVERIFY(form->IsRaceChanged(form->ShownRace.get()));
    }

    void movedTimeJoinsTheRace()
    {
        show(QStringLiteral("Race-002"));
        form->LayoutTabsClick(1);
        SavedConsolidatedModel *model = form->Grids->ConsolidatedModel;
        int ann = -1;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->Member(r)->membershipnumber == QStringLiteral("1"))
                ann = r;
        const int finish2 = SavedConsolidatedModel::FixedColumns + 6;
        const TriggerRef moved = model->Record(ann, finish2);
        QCOMPARE(moved->time, 20000u);
        form->RaceGridConsolidatedMouseDown(Qt::RightButton, finish2, ann, QPoint());
        TvlmMoveTimeForm *d = vlmMoveTimeForm;
        // Into Bob's empty finish of lap 2: a new record of Bob's.
        whenShown(d, [d] {
            // The member entries are found by a part of their text, so the test does not depend on
            // how the list writes or orders them.
            for (int i = 0; i < d->ComboBoxMember->count(); ++i)
                if (d->ComboBoxMember->itemText(i).contains(QStringLiteral("Bob")))
                    d->ComboBoxMember->setCurrentIndex(i);
            d->ComboBoxCheckpoint->setCurrentText(QStringLiteral("Finish"));
            d->ComboBoxLap->setCurrentText(QStringLiteral("2"));
            // Overwrite carries the move out, and Cancel afterwards does not take it back, as the
            // checks below show.
            d->ButtonOverwriteClick();
            d->ButtonCancelClick();
        });
        form->MoveTimeMenu->trigger();
        const TriggerList bob = recordsOf(QStringLiteral("2"));
        QCOMPARE(bob.size(), 3);
        QCOMPARE(bob.last()->time, 20000u);
        QCOMPARE(bob.last()->lap, 2u);
        QVERIFY(form->ShownRace->timeRecords.contains(bob.last()));
        // Unlike a deletion, a move leaves the old record in place with time 0. Its place has to
        // go as well, and that in turn makes Bob's 20000 the only finish of lap 2.
        QCOMPARE(moved->time, 0u);
        QCOMPARE(moved->placeOverall, quint16(0)); // recalculated: no time, no place
        QCOMPARE(bob.last()->waveTime, 20000u);
        QCOMPARE(bob.last()->placeOverall, quint16(1)); // the only finish of lap 2
    }

    void eventOfEveryEntry_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Yes changes every entry") << "Yes"
                                                 << "1500m";
        QTest::newRow("No leaves them") << "No"
                                        << "";
    }

    void eventOfEveryEntry()
    {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        show(QStringLiteral("Race-002"));
        // One entry is given another event first, so that the entries differ and the refusal case
        // has a value of its own to keep.
        recordOf(0)->event = QStringLiteral("400m");
        QVERIFY(!form->AllRowsHaveSameEvent());
        QComboBox *box = form->Header->ComboBoxEvent;
        box->addItem(QStringLiteral("1500m"));
        box->setCurrentIndex(box->count() - 1);
        DialogGateway::addAnswer(QStringLiteral("change all members events to 1500m?"), answer);
        // The index set above does not count as a user's choice, so the handler that asks the
        // question is called directly.
        form->ComboBoxEventChange();
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        if (expected.isEmpty()) {
            // After No the box falls back to its first entry, and the odd 400m is still there.
            QCOMPARE(box->currentIndex(), 0);
            QCOMPARE(recordOf(0)->event, QStringLiteral("400m"));
            return;
        }
        for (const TriggerRef &r : form->ShownTimeRecords)
            QCOMPARE(r->event, expected);
        QCOMPARE(form->ShownRace->event, expected);
        QVERIFY(form->AllRowsHaveSameEvent());
    }

    void headerTextsKeepToAllowedCharacters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("hyphen and blank dropped") << "a-b c_9"
                                                  << "abc_9";
        QTest::newRow("comma and semicolon dropped") << "x,y;z"
                                                     << "xyz";
    }

    void headerTextsKeepToAllowedCharacters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        show(QStringLiteral("Race-002"));
        QLineEdit *comments = form->Header->EditComments;
        comments->clear();
        // Keys are judged one at a time: from "a-b c_9" the hyphen and the blank are dropped and
        // "abc_9" remains.
        QTest::keyClicks(comments, typed);
        QCOMPARE(comments->text(), kept);
        // Pasted text goes through the same judgement.
        comments->clear();
        comments->insert(typed);
        // Inserted text is judged as a whole, so one character that is not allowed keeps all of it
        // out, where typing lost just that character.
        QVERIFY(comments->text().isEmpty());
        comments->insert(kept);
        QCOMPARE(comments->text(), kept);
        // A text stored with a blank before can still be added to.
        comments->setText(QStringLiteral("Windy day"));
        comments->end(false);
        // The blank already in the text does not block new input. What is added still has to pass,
        // so "x" gets in, and the insert that follows changes nothing.
        QTest::keyClicks(comments, QStringLiteral("x"));
        QCOMPARE(comments->text(), QStringLiteral("Windy dayx"));
        comments->insert(typed);
        QCOMPARE(comments->text(), QStringLiteral("Windy dayx"));
    }

    void recordMarkValidatedByClick()
    {
        show(QStringLiteral("Race-002"));
        const TriggerRef r = recordOf(0);
        // A click swaps the marks 1 and 2 and leaves 0 alone: 3 - 2 gives 1, and 3 - 1 gives 2. An
        // entry without a mark must not gain one by a click.
        for (quint32 before : {2u, 1u, 0u}) {
            r->recordMark = before;
            // The form's grid handlers take the column first and then the row, the other way round
            // from press() and cell() in this class.
            form->RaceGridClickCell(23, 0);
            QCOMPARE(r->recordMark, before == 0 ? 0u : 3u - before);
        }
    }

    void consolidatedColumnRenamed()
    {
        show(QStringLiteral("Race-002"));
        form->LayoutTabsClick(1);
        const int col = SavedConsolidatedModel::FixedColumns + 2;
        form->GridMouse->EditCaption(col);
        QLineEdit *editor = form->GridMouse->CaptionEditor();
        QVERIFY(editor);
        editor->setText(QStringLiteral("Bridge"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(form->Grids->ConsolidatedModel->Caption(col), QStringLiteral("Bridge"));
        // Building the grid again gives the columns their captions anew, so this is where a typed
        // one could be lost.
        form->BuildConsolidatedGrid(); // a typed caption stays
        QCOMPARE(form->Grids->ConsolidatedModel->Caption(col), QStringLiteral("Bridge"));
    }

    void entryDraggedToTrash()
    {
        show(QStringLiteral("Race-002"));
        const int row = rowWithTime(11000);
        const TriggerRef bob = recordOf(row);
        const int before = int(form->ShownTimeRecords.size());
        // A real drag: press on "#", move past the threshold, release on the trash.
        const QPoint from = view()->visualRect(grid()->index(row, 1)).center();
        // No release follows here, as it would with press(), because the button has to stay down
        // for the drag.
        QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, from);
        // The event is built by hand to say that the left button is held during the move. 30
        // pixels each way lie beyond Qt's usual drag distance of 10.
        QMouseEvent move(QEvent::MouseMove, from + QPoint(30, 30),
                         view()->viewport()->mapToGlobal(from + QPoint(30, 30)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(view()->viewport(), &move);
        QVERIFY(form->PanelTrash->isVisible());
        const QPoint trash = form->PanelTrash->mapToGlobal(form->PanelTrash->rect().center());
        // The release goes to the grid's viewport, which took the press, although the trash lies
        // elsewhere. The global position says where the entry was dropped, and the local one is
        // the same point mapped back.
        QMouseEvent release(QEvent::MouseButtonRelease, view()->viewport()->mapFromGlobal(trash), trash, Qt::LeftButton,
                            Qt::NoButton, {});
        QApplication::sendEvent(view()->viewport(), &release);
        QVERIFY(!form->PanelTrash->isVisible());
        // The entry has to vanish from every place that holds it: the shown list, the race, the
        // grid rows and the member groups. One left behind would bring the time back or count it
        // in a later calculation.
        QCOMPARE(form->ShownTimeRecords.size(), before - 1);
        QVERIFY(!form->ShownTimeRecords.contains(bob));
        QVERIFY(!form->ShownRace->timeRecords.contains(bob));
        QCOMPARE(rows()->findRow(bob.get()), -1);
        for (const s_member_group &g : form->MemberGroups)
            QVERIFY(!g.times.contains(bob));
        // Bob's checkpoint time is his latest now.
        QCOMPARE(recordsOf(QStringLiteral("2")).first()->latestTime, 5500u);
    }

    void secondTimeDraggedFromThePopup()
    {
        show(QStringLiteral("Race-001"));
        // The question names the time that gives way first and the dragged one second, written in
        // seconds: 13000 is 13.00 and 14000 is 14.00.
        DialogGateway::addAnswer(QStringLiteral("Overwrite Bob's time (13.00) with Bob's time (14.00)?"),
                                 QStringLiteral("Yes"));
        const int lane2 = laneRow(2);
        view()->ShowSubGrid(15, lane2);
        QTableWidget *popup = view()->RaceSubGrid;
        QVERIFY(!popup->isHidden());
        // Row 1 of the popup is the lane's second time, 14000. Pressing it starts the drag and
        // hides the popup, which would otherwise cover the cell to drop on.
        QTest::mousePress(popup->viewport(), Qt::LeftButton, {}, popup->visualItemRect(popup->item(1, 0)).center());
        QVERIFY(popup->isHidden());
        // The moves and the release come to the grid, which holds the mouse.
        const QPoint to = view()->visualRect(grid()->index(lane2, 15)).center();
        QMouseEvent move(QEvent::MouseMove, to, view()->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(view()->viewport(), &move);
        // The drag counts as active from the first move on, not from the press, and the release
        // has to end it.
        QVERIFY(view()->TimeDragActive);
        QMouseEvent release(QEvent::MouseButtonRelease, to, view()->viewport()->mapToGlobal(to), Qt::LeftButton,
                            Qt::NoButton, {});
        QApplication::sendEvent(view()->viewport(), &release);
        QVERIFY(!view()->TimeDragActive);
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        QCOMPARE(firstTimeOf(laneRow(2))->time, 14000u);
        // The lane had two times. Overwriting drops 13.00 and keeps 14.00, so Bob is left with one
        // record.
        QCOMPARE(recordsOf(QStringLiteral("2")).size(), 1);
    }

    void listLayoutTimeCellDoesNotDrag()
    {
        show(QStringLiteral("Race-002"));
        // In a race without lanes a row is a single entry, dragged as a whole by column 1. The
        // time in column 15 can be dragged in a lane race only.
        QVERIFY(!form->DragRecordAt(15, 0));
        QVERIFY(form->DragRecordAt(1, 0));
    }

    void laneDrops_data()
    {
        QTest::addColumn<int>("fromLane");
        QTest::addColumn<int>("second"); // the popup's second time of the lane instead of its first
        QTest::addColumn<int>("toLane");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<quint32>("targetTime"); // the target lane's first time after
        QTest::addColumn<int>("records");
        // The race starts with four records. A move or a refused overwrite keeps four, and an
        // accepted overwrite leaves three because the time that gave way is removed.
        QTest::newRow("onto an empty lane: moved") << 1 << 0 << 3 << "" << 12340u << 4;
        QTest::newRow("overwrite, Yes") << 4 << 0 << 1 << "Yes" << 15000u << 3;
        QTest::newRow("overwrite, No") << 4 << 0 << 1 << "No" << 12340u << 4;
        QTest::newRow("second time onto its own lane") << 2 << 1 << 2 << "Yes" << 14000u << 3;
        // Dropped on the cell it came from, a time asks no question and changes nothing.
        QTest::newRow("onto its own cell: nothing") << 1 << 0 << 1 << "" << 12340u << 4;
    }

    void laneDrops()
    {
        QFETCH(int, fromLane);
        QFETCH(int, second);
        QFETCH(int, toLane);
        QFETCH(QString, answer);
        QFETCH(quint32, targetTime);
        QFETCH(int, records);
        show(QStringLiteral("Race-001"));
        const TriggerRef dragged = rows()->object(view()->SourceRow(laneRow(fromLane)), 2 + second);
        QVERIFY(dragged);
        const quint32 key = dragged->index;
        if (!answer.isEmpty())
            DialogGateway::addAnswer(QStringLiteral("'s time ("), answer);
        // Stands in for the mouse press. The calls then follow the order of a real drag: start,
        // over a cell, drop, end.
        view()->DragRecord = dragged;
        form->RaceGridStartDrag(true);
        QVERIFY(form->RaceGridDragOver(15, laneRow(toLane)));
        // In the same row the time column takes the drop and the Athlete column refuses it.
        QVERIFY(!form->RaceGridDragOver(3, laneRow(toLane)));
        form->RaceGridEndDrag(15, laneRow(toLane));
        form->RaceGridEndOfDrag();
        QCOMPARE(DialogGateway::shownTexts().size(), answer.isEmpty() ? 0 : 1);
        QCOMPARE(int(form->ShownTimeRecords.size()), records);
        const TriggerRef target = firstTimeOf(laneRow(toLane));
        QVERIFY(target);
        QCOMPARE(target->time, targetTime);
        // Lane 3 is the only lane without a time, so this is the one case where the record itself
        // changes lanes. Its index has to stay the same, which shows that it was moved and not
        // copied to a new record.
        if (toLane == 3) {
            // Moved with its key; the old lane has no time left.
            QCOMPARE(target->index, key);
            QCOMPARE(target->lane, 3);
            QVERIFY(!firstTimeOf(laneRow(fromLane)));
        }
    }
};

// The moc file is included after this line because the class with Q_OBJECT is defined in a source
// file and not in a header; without it the signal and slot code would be missing at link time.
VELMORA_TEST_MAIN(TestSavedEdit)
#include "tst_savededit.moc"
