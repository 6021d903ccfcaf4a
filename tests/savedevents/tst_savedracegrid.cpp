// The saved race's grid on the saved-events screen, offscreen: fixture races
// of a day file shown in the lane layout (Sprints) and the list layout
// (Pack, RFID with lap and wave times): cell texts, headers, widths, places,
// the source filter with its row bands, the lane time popup, the hints, and
// adding, inserting and removing time records.

#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/vlmImageLists.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "race/RaceGridModel.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "racescreen/RaceSourceStrip.h"
#include "racescreen/vlmDrovoraRaceGridProxy.h"
#include "savedevents/SavedConsolidatedModel.h"
#include "savedevents/SavedRaceGridView.h"
#include "savedevents/SavedRaceGrids.h"
#include "savedevents/SavedRaceHeader.h"
#include "savedevents/vlmDrovoraSavedEvents.h"

#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QTabBar>
#include <QTableWidget>

namespace {

const QString Centre = QStringLiteral("Harbour");
const QString Season = QStringLiteral("2026");

TriggerRef timeRecord(const QString &id, quint32 time, qint32 lane = 0, quint32 source = 0)
{
    auto r = NewTimeRecord();
    r->id = id;
    r->athlete = id.isEmpty() ? QString() : QStringLiteral("Runner ") + id;
    r->time = r->waveTime = time;
    r->lane = lane;
    r->source = source;
    r->type = TRIGGER_GATE;
    r->status = QStringLiteral("OK");
    r->age = QStringLiteral("U12");
    r->event = QStringLiteral("100m");
    return r;
}

s_race_info sprintRace()
{
    s_race_info race;
    race.raceId = QStringLiteral("Race-001");
    race.date = QStringLiteral("16/05/2019");
    race.time = QStringLiteral("10:00:00");
    race.raceType = 0;
    race.laneCount = 4;
    // Lane 1: one gate time of accuracy code 40; lane 2: two unit times;
    // lane 3: none; lane 4: four times, the last only in the race.
    auto lane1 = timeRecord(QStringLiteral("7"), 12340, 1);
    lane1->tripTime = 40;
    auto lane2a = timeRecord(QStringLiteral("8"), 13000, 2);
    lane2a->type = 0;
    auto lane2b = timeRecord(QStringLiteral("8"), 14000, 2);
    lane2b->type = 0;
    auto gps = timeRecord(QStringLiteral("9"), 11123, 4);
    gps->msDigits = 1;
    gps->tripTime = 50;
    race.timeRecords = {lane1, lane2a, lane2b, gps, timeRecord("10", 16000, 4), timeRecord("11", 17000, 4),
                        timeRecord("12", 18000, 4)};
    quint32 index = 0;
    for (const TriggerRef &r : race.timeRecords) {
        r->index = ++index;
        r->row = index;
    }
    return race;
}

s_race_info packRace()
{
    s_race_info race;
    race.raceId = QStringLiteral("Race-002");
    race.date = QStringLiteral("16/05/2019");
    race.time = QStringLiteral("11:00:00");
    race.raceType = 1;
    // Two members over a checkpoint and the finish, two laps of the finish
    // for member 1; places as saved are stale (0).
    race.timeRecords = {timeRecord("1", 5000, 0, 1), timeRecord("2", 5500, 0, 1), timeRecord("1", 10000),
                        timeRecord("2", 11000), timeRecord("1", 20000)};
    quint32 index = 0;
    for (const TriggerRef &r : race.timeRecords) {
        r->index = (index += 3);
        r->row = index / 3;
    }
    return race;
}

s_race_info rfidRace()
{
    s_race_info race;
    race.raceId = QStringLiteral("Race-003");
    race.date = QStringLiteral("15/05/2019");
    race.time = QStringLiteral("12:00:00");
    race.raceType = 3;
    race.lapAndWave = true;
    race.timeRecords = {timeRecord("1", 1000), timeRecord("2", 1500), timeRecord("1", 61000), timeRecord("2", 71500)};
    return race;
}

} // namespace

class TestSavedRaceGrid : public QObject
{
    Q_OBJECT

    TvlmDrovoraSavedEventsForm *form = nullptr;

    SavedRaceGridProxy *grid() const { return form->Grids->RaceModel; }
    QString cell(int viewRow, int col) const { return grid()->index(viewRow, col).data().toString(); }
    QStringList columnTexts(int col) const
    {
        QStringList out;
        for (int row = 0; row < grid()->rowCount(); ++row)
            out << cell(row, col);
        return out;
    }
    int rowOfLane(int lane) const
    {
        for (int row = 0; row < grid()->rowCount(); ++row)
            if (cell(row, 2) == QString::number(lane))
                return row;
        return -1;
    }

    void show(const QString &raceId)
    {
        for (int i = TvlmDrovoraSavedEventsForm::FixedEntries; i < form->ComboBoxRace->count(); ++i)
            if (form->RaceOfEntry(i)->raceId == raceId) {
                form->ComboBoxRace->setCurrentIndex(i);
                form->ComboBoxRaceChange();
                return;
            }
        QFAIL("race not listed");
    }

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
        vlmDrovoraFileConsolidatorForm = new TvlmDrovoraFileConsolidatorForm;
        {
            // The RFID race with lap and wave times on a day of its own: the
            // store writes that flag from the settings of the time of writing.
            TvlmDrovoraFileConsolidatorForm writer;
            for (s_race_info race : {sprintRace(), packRace()})
                QVERIFY(writer.SaveRaceToDayFile(race));
            TRegForm->SetRFIDUseLapAndWaveTime(true);
            TRegForm->SetRFIDLayout(3);
            s_race_info rfid = rfidRace();
            QVERIFY(writer.SaveRaceToDayFile(rfid));
            TRegForm->SetRFIDUseLapAndWaveTime(false);
            TRegForm->SetRFIDLayout(0);
        }
        form = new TvlmDrovoraSavedEventsForm();
        form->show();
        QCOMPARE(form->ComboBoxRace->count(), TvlmDrovoraSavedEventsForm::FixedEntries + 2);
    }

    void cleanup()
    {
        delete form;
        form = nullptr;
        delete vlmDrovoraFileConsolidatorForm;
        vlmDrovoraFileConsolidatorForm = nullptr;
    }

    void laneLayoutTexts()
    {
        show(QStringLiteral("Race-001"));
        QVERIFY(form->IsLaneLayoutShown());
        QCOMPARE(grid()->rowCount(), 4);
        QCOMPARE(grid()->headerData(19, Qt::Horizontal).toString(), QStringLiteral("Place"));
        QCOMPARE(grid()->headerData(14, Qt::Horizontal).toString(), QStringLiteral("HC Time"));

        // A lane without a time shows its lane entry: index, row and lane only.
        const int empty = rowOfLane(3);
        QVERIFY(empty >= 0);
        QCOMPARE(cell(empty, 0), QStringLiteral("3"));
        QCOMPARE(cell(empty, 1), QStringLiteral("0"));
        QCOMPARE(cell(empty, 25), QString());
        QCOMPARE(cell(empty, 14), QString());
        QCOMPARE(cell(empty, 15), QString());

        const int one = rowOfLane(1);
        QCOMPARE(cell(one, 3), QStringLiteral("7 - Runner 7"));
        QCOMPARE(cell(one, 29), QStringLiteral("\u00B10.002"));
        QCOMPARE(cell(one, 25), QStringLiteral("Lane1"));
        QCOMPARE(cell(one, 15), FormatRaceTime(12340, false));
        QVERIFY(!cell(one, 15).endsWith(QLatin1Char('*')));

        // Two times in a lane: the first shown with "*", named by unit and antenna.
        const int two = rowOfLane(2);
        QCOMPARE(cell(two, 14), FormatRaceTime(13000, false) + QLatin1Char('*'));
        QCOMPARE(cell(two, 15), FormatRaceTime(13000, false) + QLatin1Char('*'));
        QCOMPARE(cell(two, 25), QStringLiteral("Unit2 Ant1"));

        // A GPS-timed first time: three decimals and "GPS"; the fourth time
        // of the lane stays in the race but not in the grid.
        const int four = rowOfLane(4);
        QCOMPARE(cell(four, 29), QStringLiteral("GPS"));
        QVERIFY2(cell(four, 15).endsWith(QStringLiteral(".123*")), qPrintable(cell(four, 15)));
        const RaceGridModel *rows = grid()->Rows();
        const int source4 = form->Grids->RaceGrid->SourceRow(four);
        QCOMPARE(rows->object(source4, 4)->time, 17000u);
        QCOMPARE(form->ShownTimeRecords.size(), 7);

        // Only each lane's first time is placed: 11.123 (lane 4) first, with
        // its place icon; the second time of lane 2 has no place.
        QCOMPARE(cell(four, 19), QStringLiteral("1"));
        QCOMPARE(cell(one, 19), QStringLiteral("2"));
        QCOMPARE(cell(two, 19), QStringLiteral("3"));
        QCOMPARE(rows->object(form->Grids->RaceGrid->SourceRow(two), 3)->placeOverall, quint16(0));
        TRegForm->SetDrawPlaceIcon(true);
        QCOMPARE(grid()->index(four, 19).data(RaceGridPicturesRole).value<QList<int>>(), QList<int>{12});
        QCOMPARE(grid()->index(two, 19).data(RaceGridPicturesRole).value<QList<int>>(), QList<int>{10});
        TRegForm->SetDrawPlaceIcon(false);
        QVERIFY(grid()->index(four, 19).data(RaceGridPicturesRole).isNull());
        // Uploaded (column 27) draws picture 5 for a time not uploaded.
        QCOMPARE(grid()->index(one, 27).data(RaceGridPicturesRole).value<QList<int>>(), QList<int>{5});
    }

    // Lane rows stand in lane order, whatever the ages of their athletes
    // and with a lane that has no time among them.
    void laneRowsStandInLaneOrder()
    {
        show(QStringLiteral("Race-001"));
        QCOMPARE(columnTexts(2), (QStringList{"1", "2", "3", "4"}));
        const QHash<int, QString> ages{{1, QStringLiteral("U14")}, {2, QStringLiteral("U10")}, {4, QStringLiteral("U12")}};
        for (const TriggerRef &r : std::as_const(form->ShownTimeRecords))
            r->age = ages.value(r->lane);
        form->FilterRaceGridRows();
        QCOMPARE(columnTexts(2), (QStringList{"1", "2", "3", "4"}));
        QCOMPARE(columnTexts(4), (QStringList{"U14", "U10", "", "U12"}));
    }

    void laneTimePopup()
    {
        show(QStringLiteral("Race-001"));
        TSavedRaceGridView *view = form->Grids->RaceGrid;
        view->resize(1000, 400);
        view->ShowSubGrid(15, rowOfLane(1));
        QVERIFY(view->RaceSubGrid->isHidden());
        view->ShowSubGrid(15, rowOfLane(2));
        QVERIFY(!view->RaceSubGrid->isHidden());
        QCOMPARE(view->RaceSubGrid->rowCount(), 2);
        QCOMPARE(view->RaceSubGrid->item(1, 0)->text(), FormatRaceTime(14000, false));
        view->ShowSubGrid(14, rowOfLane(4));
        QCOMPARE(view->RaceSubGrid->rowCount(), 3);
        view->HideSubGrid();
        QVERIFY(view->RaceSubGrid->isHidden());
    }

    void hints()
    {
        show(QStringLiteral("Race-001"));
        TSavedRaceGridView *view = form->Grids->RaceGrid;
        const TSavedRaceGridView::HoverHint header = view->HintForCell(20, -1);
        QCOMPARE(header.title, QStringLiteral("Outright Placing"));
        QCOMPARE(header.text, QStringLiteral("Place for member independant of Lap,\nCourse, Gender and Category\n"));
        QVERIFY(!view->HintForCell(19, 0).shown()); // data rows of the place columns have none

        // Personal-best and record hints only once an event is chosen.
        const int one = rowOfLane(1);
        QComboBox *events = form->Header->ComboBoxEvent;
        events->setCurrentIndex(0);
        QVERIFY(!view->HintForCell(22, one).shown());
        QVERIFY(events->count() > 1);
        events->setCurrentIndex(1);
        const TSavedRaceGridView::HoverHint pb = view->HintForCell(22, one);
        QCOMPARE(pb.title, QStringLiteral("Runner 7's Personal Best"));
        QCOMPARE(pb.text, QStringLiteral("No Current Personal Best\n  Using latest PB\n"));
        QVERIFY(pb.handCursor);
        QCOMPARE(view->HintForCell(23, one).title, QStringLiteral("Record"));
    }

    void columnWidths()
    {
        show(QStringLiteral("Race-002"));
        TSavedRaceGridView *view = form->Grids->RaceGrid;
        QCOMPARE(grid()->headerData(19, Qt::Horizontal).toString(), QStringLiteral("Overall Place"));
        // A Pack race never shows the lane; "RFID Up" only with result upload on.
        QVERIFY(view->isColumnHidden(2));
        QVERIFY(view->isColumnHidden(0));
        TRegForm->SetRFIDUploadResults(false);
        form->ApplyColumnSelection();
        QVERIFY(view->isColumnHidden(26));
        TRegForm->SetRFIDUploadResults(true);
        form->ApplyColumnSelection();
        QCOMPARE(view->isColumnHidden(26), !TvlmSelectColumnsFormVisible(1, 26));
        QCOMPARE(view->columnWidth(3), 200);
        TRegForm->SetRFIDUploadResults(false);
    }

    static bool TvlmSelectColumnsFormVisible(int type, int col) { return TRegForm->GetRFIDColumn(type, col); }

    void recalculatedOnShow()
    {
        show(QStringLiteral("Race-002"));
        // Laps per source, places against the same lap and source.
        QCOMPARE(columnTexts(12), (QStringList{"1", "1", "1", "1", "2"}));
        QCOMPARE(columnTexts(19), (QStringList{"1", "2", "1", "2", "1"}));
        QCOMPARE(columnTexts(13).last(), FormatRaceTime(10000, false));
        // The stale places of the file are replaced: the race is written when left.
        QVERIFY(form->IsRaceChanged(form->ShownRace.get()));
        show(QStringLiteral("Race-001"));
        TvlmDrovoraFileConsolidatorForm reader;
        auto entry = std::make_shared<s_file_info>();
        entry->filePath = GetPackFolder(Centre, Season) + QStringLiteral("16-05-2019/HV_Race_Data.kdv");
        const RaceListRef day = reader.LoadRaceFile(entry);
        QVERIFY(day && day->races.size() == 2);
        QCOMPARE(day->races[1]->timeRecords[3]->placeOverall, quint16(2));
    }

    void sourceFilterKeepsBands()
    {
        show(QStringLiteral("Race-002"));
        QCOMPARE(form->HighestSource, 1);
        RaceSourceStrip *strip = form->Grids->PanelSource;
        QVERIFY(!strip->SourceFilters[2].label->isHidden()); // CP1
        QVERIFY(strip->SourceFilters[3].label->isHidden());  // CP2: no such checkpoint
        QCOMPARE(grid()->rowCount(), 5);

        // The caption "Finish" unticks it: only the checkpoint rows stay, in
        // bands that still alternate; "All" is greyed.
        strip->SourceTabMouseUp(strip->SourceFilters[1].label);
        QCOMPARE(strip->SourceFilters[0].box->checkState(), Qt::PartiallyChecked);
        QCOMPARE(columnTexts(24).size(), 2);
        for (int row = 0; row < grid()->rowCount(); ++row)
            QCOMPARE(form->ShownTimeRecords.at(form->Grids->RaceGrid->SourceRow(row))->source, 1u);
        QCOMPARE(grid()->index(0, 5).data(Qt::BackgroundRole).value<QBrush>().color(),
                 SavedRaceGridProxy::PrimaryBand);
        QCOMPARE(grid()->index(1, 5).data(Qt::BackgroundRole).value<QBrush>().color(),
                 SavedRaceGridProxy::SecondaryBand);

        // Clicking the greyed "All" caption clears every entry; its box ticks all.
        strip->SourceTabMouseUp(strip->SourceFilters[0].label);
        QCOMPARE(grid()->rowCount(), 0);
        strip->SourceTabMouseUp(strip->SourceFilters[0].box);
        QCOMPARE(grid()->rowCount(), 5);
    }

    void lapAndWaveHidesFirstLaps()
    {
        form->ComboBoxDate->setCurrentIndex(1);
        form->ComboBoxDateChange();
        show(QStringLiteral("Race-003"));
        QVERIFY(form->ShownLapAndWaveTimes);
        QCOMPARE(grid()->rowCount(), 2);
        QCOMPARE(columnTexts(12), (QStringList{"2", "2"}));
        QCOMPARE(columnTexts(14), (QStringList{FormatRaceTime(60000, false), FormatRaceTime(70000, false)}));
    }

    void insertAndRemove()
    {
        show(QStringLiteral("Race-002"));
        const TriggerList before = form->ShownTimeRecords;
        // A finish time of member 1 between its laps 1 (10.00) and 2 (20.00).
        auto inserted = timeRecord(QStringLiteral("1"), 15000);
        form->InsertTimeRecord(inserted);
        QCOMPARE(inserted->lap, 2u);
        QCOMPARE(before[4]->lap, 3u);
        QCOMPARE(before[4]->lapTime, 5000);
        // Its key follows the highest key of the race (15), its row the last.
        QCOMPARE(inserted->index, 16u);
        QCOMPARE(inserted->row, 6u);
        QCOMPARE(grid()->rowCount(), 6);
        QCOMPARE(form->ShownRace->timeRecords.size(), 6);

        // Removing row 3 of six keeps the rows dense.
        form->RemoveTimeRecord(before[2]);
        QStringList rows;
        for (const TriggerRef &r : form->ShownTimeRecords)
            rows << QString::number(r->row);
        QCOMPARE(rows, (QStringList{"1", "2", "3", "4", "5"}));
        QCOMPARE(grid()->rowCount(), 5);
        form->RecalculateTimes();
        QCOMPARE(inserted->lap, 1u); // its earlier lap was removed
        QCOMPARE(inserted->lapTime, qint32(inserted->waveTime));
        QVERIFY(form->IsRaceChanged(form->ShownRace.get()));
    }

    void consolidatedLayout()
    {
        show(QStringLiteral("Race-002"));
        QVERIFY(!form->Grids->LayoutTabs->isHidden());
        form->LayoutTabsClick(1);
        QVERIFY(form->ConsolidatedShown);
        QVERIFY(form->Grids->RaceGrid->isHidden());
        QVERIFY(!form->Grids->RaceGridConsolidated->isHidden());
        QVERIFY(!form->Grids->CheckBoxUseFirstFinishForPlaces->isHidden());
        QVERIFY(form->Grids->PanelSource->isHidden());
        // Two members; CP 1 and the finish of lap 1, then lap 2.
        const SavedConsolidatedModel *model = form->Grids->ConsolidatedModel;
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->Caption(14), QStringLiteral("Local Lap 1"));
        QCOMPARE(model->Caption(18), QStringLiteral("Local Lap 2"));
        // Another race shows in the list layout again.
        show(QStringLiteral("Race-001"));
        QVERIFY(!form->ConsolidatedShown);
        QCOMPARE(form->Grids->LayoutTabs->currentIndex(), 0);
        QVERIFY(form->Grids->RaceGridConsolidated->isHidden());
    }

    void memberGroups()
    {
        show(QStringLiteral("Race-002"));
        // Members 1 and 2, in the order of their first records.
        QCOMPARE(form->MemberGroups.size(), 2);
        QCOMPARE(form->MemberGroups[0].member->membershipnumber, QStringLiteral("1"));
        QCOMPARE(form->MemberGroups[0].times.size(), 3);
        // An unknown number makes a group carrying only that number; a second
        // record joins it; a record at the same source and time is not added
        // to the group again but is in the race.
        form->AddTimeRecord(timeRecord(QStringLiteral("99"), 30000));
        form->AddTimeRecord(timeRecord(QStringLiteral("99"), 31000));
        auto same = timeRecord(QStringLiteral("99"), 31000);
        form->AddTimeRecord(same);
        QCOMPARE(form->MemberGroups.size(), 3);
        QCOMPARE(form->MemberGroups[2].member->athlete, QString());
        QCOMPARE(form->MemberGroups[2].times.size(), 2);
        QVERIFY(form->ShownTimeRecords.contains(same));

        // Unnamed times are each a group of their own, not one runner's laps,
        // and one taken away leaves its group.
        auto first = timeRecord(QString(), 32000);
        auto second = timeRecord(QString(), 33000);
        form->AddTimeRecord(first);
        form->AddTimeRecord(second);
        QCOMPARE(form->MemberGroups.size(), 5);
        QCOMPARE(form->MemberGroups[3].times, TriggerList{first});
        QCOMPARE(form->MemberGroups[4].times, TriggerList{second});
        form->RemoveTimeRecord(second);
        QVERIFY(form->MemberGroups[4].times.isEmpty());
        QCOMPARE(form->MemberGroups[3].times, TriggerList{first});
    }

    // A time whose member is found by its tag (no number, or another one)
    // joins the group of that member's number: one runner, one row.
    void memberFoundByTagJoinsItsGroup()
    {
        vlmMemberDataForm = new TvlmMemberDataForm();
        const auto dropStore = qScopeGuard([] {
            delete vlmMemberDataForm;
            vlmMemberDataForm = nullptr;
        });
        auto runner = std::make_shared<s_member_data>();
        runner->membershipnumber = QStringLiteral("1");
        runner->rfid = QStringLiteral("E2801160");
        runner->guid = QStringLiteral("guid-runner-1");
        vlmMemberDataForm->AddMember(runner);
        show(QStringLiteral("Race-002"));
        QCOMPARE(form->MemberGroups.size(), 2);
        QCOMPARE(form->MemberGroups[0].member, runner);
        const qsizetype before = form->MemberGroups[0].times.size();

        auto byTag = timeRecord(QString(), 40000);
        byTag->rfid = runner->rfid;
        auto otherNumber = timeRecord(QStringLiteral("A1"), 41000);
        otherNumber->rfid = runner->rfid;
        auto sameOtherNumber = timeRecord(QStringLiteral("A1"), 42000);
        form->AddTimeRecord(byTag);
        form->AddTimeRecord(otherNumber);
        form->AddTimeRecord(sameOtherNumber); // found by the number its group now carries
        QCOMPARE(form->MemberGroups.size(), 2);
        QCOMPARE(form->MemberGroups[0].times.size(), before + 3);
        form->RemoveTimeRecord(byTag);
        QCOMPARE(form->MemberGroups[0].times.size(), before + 2);
        QVERIFY(!form->MemberGroups[0].times.contains(byTag));

        // The same for a member whose first time makes the group: its own
        // number names the group too.
        auto late = std::make_shared<s_member_data>();
        late->membershipnumber = QStringLiteral("3");
        late->rfid = QStringLiteral("E2801163");
        late->guid = QStringLiteral("guid-runner-3");
        vlmMemberDataForm->AddMember(late);
        auto firstOfLate = timeRecord(QStringLiteral("B3"), 43000);
        firstOfLate->rfid = late->rfid;
        form->AddTimeRecord(firstOfLate);
        form->AddTimeRecord(timeRecord(QStringLiteral("B3"), 44000));
        QCOMPARE(form->MemberGroups.size(), 3);
        QCOMPARE(form->MemberGroups[2].member, late);
        QCOMPARE(form->MemberGroups[2].times.size(), 2);
    }
};

VELMORA_TEST_MAIN(TestSavedRaceGrid)
#include "tst_savedracegrid.moc"
