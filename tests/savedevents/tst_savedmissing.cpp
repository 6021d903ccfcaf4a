// The missing-entries view of the saved-events screen, offscreen: which
// times are listed, entering a member (stored as number or name, the race
// file written at once), a refused entry, moving on with Enter, and a race
// id click opening its race.

#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "savedevents/SavedRaceGrids.h"
#include "savedevents/vlmDrovoraSavedEvents.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTableView>

namespace {

const QString Centre = QStringLiteral("Harbour");
const QString Season = QStringLiteral("2026");

TriggerRef timeRecord(const QString &id, const QString &athlete, quint32 time)
{
    auto r = NewTimeRecord();
    r->id = id;
    r->athlete = athlete;
    r->rfid = QStringLiteral("E200A1");
    r->time = r->waveTime = time;
    r->status = QStringLiteral("OK");
    r->course = QStringLiteral("5k");
    r->lap = 1;
    return r;
}

QString raceFile()
{
    return GetPackFolder(Centre, Season) + QStringLiteral("16-05-2019/HV_Race-009.kdv");
}

} // namespace

class TestSavedMissing : public QObject
{
    Q_OBJECT

    TvlmDrovoraSavedEventsForm *form = nullptr;

    SavedMissingModel *model() const { return form->Grids->MissingModel; }
    QTableView *grid() const { return form->Grids->RaceGridMissing; }
    QModelIndex athlete(int row) const { return model()->index(row, SavedMissingModel::AthleteColumn); }

    // Types into the Athlete cell of a row and ends the edit with Enter.
    void enter(int row, const QString &text)
    {
        grid()->setCurrentIndex(athlete(row));
        grid()->edit(athlete(row));
        QLineEdit *editor = grid()->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // An editor is open on the Athlete cell of the row.
    bool editing(int row) const { return grid()->indexWidget(athlete(row)) != nullptr; }

  private slots:
    void initTestCase()
    {
        il = new Til;
        TRegForm = new TTRegForm();
        TRegForm->SetCentreName(Centre);
        TRegForm->SetCentreSeason(Season);
    }

    void init()
    {
        QDir(GetPackFolder(Centre, Season)).removeRecursively();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        vlmDrovoraFileConsolidatorForm = new TvlmDrovoraFileConsolidatorForm;
        {
            TvlmDrovoraFileConsolidatorForm writer;
            s_race_info race;
            race.raceId = QStringLiteral("Race-009");
            race.date = QStringLiteral("16/05/2019");
            race.time = QStringLiteral("09:30:00");
            race.eventName = QStringLiteral("Park run");
            race.raceType = 1;
            // Named without a number, a number without a name, both, and an
            // unnamed record without a time.
            race.timeRecords = {timeRecord("", "Ann", 1000), timeRecord("55", "", 2000),
                                timeRecord("7", "Bob", 3000), timeRecord("", "", 0)};
            QVERIFY(writer.SaveRaceToDayFile(race));
        }
        form = new TvlmDrovoraSavedEventsForm();
        form->show();
        QCOMPARE(form->ComboBoxRace->currentIndex(), 0);
    }

    void cleanup()
    {
        TRegForm->SetWarnUnknown(false);
        delete form;
        form = nullptr;
        delete vlmDrovoraFileConsolidatorForm;
        vlmDrovoraFileConsolidatorForm = nullptr;
    }

    void listsTimesWithoutMembers()
    {
        QCOMPARE(model()->rowCount(), 2);
        QCOMPARE(model()->index(0, 0).data().toString(), QStringLiteral("Race-009"));
        QCOMPARE(model()->index(0, 3).data().toString(), QStringLiteral("--")); // a Pack race has no lanes
        QCOMPARE(model()->index(0, 6).data().toString(), QStringLiteral("E200A1"));
        QCOMPARE(model()->index(1, 6).data().toString(), QStringLiteral("55"));
        QCOMPARE(model()->index(1, 5).data().toString(), FormatRaceTime(2000, false));
        QVERIFY(model()->flags(athlete(0)) & Qt::ItemIsEditable);
        QVERIFY(!(model()->flags(model()->index(0, 5)) & Qt::ItemIsEditable));
    }

    void enteredAsNumberOrName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("a whole number is the ID") << "123" << "123" << "";
        QTest::newRow("a negative number is a name") << "-5" << "" << "-5";
        QTest::newRow("a name") << "Cleo Day" << "" << "Cleo Day";
    }

    void enteredAsNumberOrName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, id);
        QFETCH(QString, name);
        enter(0, typed);
        const TriggerRef r = model()->Row(0)->record;
        QCOMPARE(r->id, id);
        QCOMPARE(r->athlete, name);
        QCOMPARE(r->rfid, QString()); // the tag is cleared
        QCOMPARE(r->course, QStringLiteral("5k"));
        // The race's own file is written at once.
        TvlmDrovoraFileConsolidatorForm reader;
        s_race_info own;
        QVERIFY(reader.ReadFirstRaceBlock(raceFile(), own));
        QCOMPARE(own.timeRecords.first()->id, id);
        QCOMPARE(own.timeRecords.first()->athlete, name);
        // Enter moved on to the next row's Athlete cell.
        QTRY_VERIFY(editing(1));
    }

    void refusedEntryChangesNothing()
    {
        TRegForm->SetWarnUnknown(true);
        DialogGateway::addAnswer(QStringLiteral("not a known member"), QStringLiteral("No"));
        enter(1, QStringLiteral("Nobody"));
        QVERIFY(DialogGateway::shownTexts().join(QLatin1Char('|')).contains(QStringLiteral("not a known member")));
        const TriggerRef r = model()->Row(1)->record;
        QCOMPARE(r->id, QStringLiteral("55"));
        QCOMPARE(r->rfid, QStringLiteral("E200A1"));
        QVERIFY(!QFile::exists(raceFile()));
        // The editor opens again on the same cell.
        QTRY_VERIFY(editing(1));
    }

    void enterOnLastRowCloses()
    {
        enter(1, QStringLiteral("66"));
        QCoreApplication::processEvents();
        QVERIFY(!editing(1));
        QVERIFY(!editing(0));
        QCOMPARE(model()->Row(1)->record->id, QStringLiteral("66"));
    }

    void raceIdOpensTheRace()
    {
        form->RaceGridMissingClickCell(0);
        QCOMPARE(form->ComboBoxRace->currentIndex(), TvlmDrovoraSavedEventsForm::FixedEntries);
        QVERIFY(form->ShownRace);
        QCOMPARE(form->ShownRace->raceId, QStringLiteral("Race-009"));
    }
};

VELMORA_TEST_MAIN(TestSavedMissing)
#include "tst_savedmissing.moc"
