// The saved-events screen's race grid, the time records of the shown race
// and their recalculation.

#include "savedevents/vlmDrovoraSavedEvents.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "race/RaceGridModel.h"
#include "race/RaceTimes.h"
#include "savedevents/SavedConsolidatedModel.h"
#include "savedevents/SavedRaceGridView.h"
#include "savedevents/SavedRaceGrids.h"
#include "savedevents/SavedRaceHeader.h"
#include "settings/SettingsWaveTimes.h"
#include "settings/vlmSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLoggingCategory>
#include <QScopedValueRollback>
#include <QTabBar>
#include <QTableView>
#include <QTimer>

#include <limits>
#include <tuple>

Q_DECLARE_LOGGING_CATEGORY(lcSavedEvents)

namespace {

// The fields a recalculation may change that the race file keeps.
auto storedResults(const s_RFID_trigger_data &r)
{
    return std::make_tuple(r.lap, r.lapTime, r.waveTime, r.placeCategory, r.placeActual, r.placeGender,
                           r.placeOverall, r.placeOutright);
}

// For operators' logs and tests that drive the grid as a user does: where
// the first lap cell without a time of each member row on screen is.
void logOpenLapCells(QWidget *form, TSavedRaceGrids *grids)
{
    if (!lcSavedEvents().isInfoEnabled())
        return;
    QTimer::singleShot(0, form, [form, grids] {
        const SavedConsolidatedModel *model = grids->ConsolidatedModel;
        QTableView *grid = grids->RaceGridConsolidated;
        if (!grid->isVisible())
            return;
        const QRect screen = grid->viewport()->rect();
        for (int row = 0; row < model->rowCount(); ++row)
            for (int col = SavedConsolidatedModel::FixedColumns; col < model->columnCount(); ++col) {
                if (SavedConsolidatedModel::IsSplitColumn(col) || model->Record(row, col))
                    continue;
                const QRect cell = grid->visualRect(model->index(row, col));
                const s_member_data_ptr member = model->Member(row);
                const QPoint at = grid->viewport()->mapTo(form, cell.center());
                if (member && screen.contains(cell.center()))
                    qCInfo(lcSavedEvents).noquote()
                        << "member" << member->membershipnumber << "open lap cell at" << at.x() << at.y();
                break;
            }
    });
}

} // namespace

// ---------------------------------------------------------------------------
// Grid

bool TvlmDrovoraSavedEventsForm::IsSinglePackEventRace() const
{
    return TRegForm && TRegForm->SinglePackEvent && (ShownRaceType == 1 || ShownRaceType == 3);
}

void TvlmDrovoraSavedEventsForm::ShowRaceGrid()
{
    Grids->RaceModel->Reset(ShownRaceType, ShownLaneCount, ShownLapAndWaveTimes);
    Grids->ShowRaceGrid();
    Grids->RaceGrid->SetRaceGridColumnWidths(IsSinglePackEventRace());
}

void TvlmDrovoraSavedEventsForm::ResetRaceView()
{
    ShownTimeRecords.clear();
    ResetMemberGroups();
    PopulateRaceGrid();
}

void TvlmDrovoraSavedEventsForm::PopulateRaceGrid()
{
    MemberGroups.clear();
    m_groupIndex.Clear();
    ShowRaceGrid();
    {
        // A grid filled anew follows none of its rows.
        const QScopedValueRollback filling(Grids->RaceGrid->FillingRows, true);
        for (const TriggerRef &r : ShownTimeRecords)
            if (r)
                ShowNewRecord(r);
    }
    FilterRaceGridRows();
}

void TvlmDrovoraSavedEventsForm::ApplyColumnSelection()
{
    Grids->RaceGrid->SetRaceGridColumnWidths(IsSinglePackEventRace());
    Grids->ApplyConsolidatedWidths(ConsolidatedColumnWidths);
}

// ---------------------------------------------------------------------------
// Consolidated view

void TvlmDrovoraSavedEventsForm::LayoutTabsClick(int tab)
{
    if (!ShownRace)
        return;
    Grids->LayoutTabs->setCurrentIndex(tab);
    ConsolidatedShown = tab == 1;
    if (ConsolidatedShown) {
        BuildConsolidatedGrid();
    } else {
        Grids->ShowRaceGrid();
        Grids->RefreshSourceFilterCaptions(HighestSource);
        FilterRaceGridRows();
        logEditCells();
    }
}

void TvlmDrovoraSavedEventsForm::BuildConsolidatedGrid()
{
    // The groups are rebuilt from the records, so a build starts afresh.
    PopulateRaceGrid();
    HighestSource = HighestSourceOf(ShownTimeRecords);
    Grids->ConsolidatedModel->Build(MemberGroups, HighestSource,
                                    Grids->CheckBoxUseFirstFinishForPlaces->isChecked());
    Grids->ApplyConsolidatedWidths(ConsolidatedColumnWidths);
    Grids->ShowConsolidatedGrid();
    qCInfo(lcSavedEvents).noquote() << "consolidated view:" << Grids->ConsolidatedModel->rowCount() << "members,"
                                    << Grids->ConsolidatedModel->columnCount() << "columns";
    logOpenLapCells(this, Grids);
    // Final places are kept in the race's file.
    MarkRaceChanged(ShownRace.get());
}

void TvlmDrovoraSavedEventsForm::CheckBoxUseFirstFinishForPlacesClick()
{
    Grids->ConsolidatedModel->CalculateFinalPlaces(Grids->CheckBoxUseFirstFinishForPlaces->isChecked());
    MarkRaceChanged(ShownRace.get());
}

void TvlmDrovoraSavedEventsForm::RefreshSourceFilterCaptions()
{
    HighestSource = HighestSourceOf(ShownTimeRecords);
    Grids->RefreshSourceFilterCaptions(HighestSource);
}

void TvlmDrovoraSavedEventsForm::FilterRaceGridRows()
{
    Grids->ReadSourceFilter();
    Grids->RaceModel->EditorOpen = EditorOpen;
    Grids->RaceModel->ApplyFilter();
    updateRaceTexts();
}

void TvlmDrovoraSavedEventsForm::ScrollRaceGridToTop()
{
    Grids->RaceGrid->scrollToTop();
}

void TvlmDrovoraSavedEventsForm::updateRaceTexts()
{
    QStringList ages, genders;
    for (const TriggerRef &r : ShownTimeRecords) {
        ages << r->age;
        genders << r->gender;
    }
    RaceSlots[0].age_range = FormatAgeRange(&ages);
    RaceSlots[0].gender_summary = FormatGenderSummary(&genders);
}

// ---------------------------------------------------------------------------
// Recalculation

s_saved_race_calc TvlmDrovoraSavedEventsForm::CalcContext() const
{
    s_saved_race_calc calc;
    calc.laneLayout = IsLaneLayoutShown();
    calc.lapAndWave = ShownLapAndWaveTimes;
    if (calc.laneLayout) {
        const RaceGridModel *rows = Grids->RaceModel->Rows();
        for (int row = 0; row < rows->rowCount(); ++row)
            if (const TriggerRef first = rows->object(row, RaceGridModel::ColFirstTime))
                calc.laneFirsts << first;
    }
    if (vlmSettingsForm)
        for (int wave = 1; wave < vlmSettingsForm->WaveTimes->WaveList.size(); ++wave)
            calc.waveStarts.insert(quint32(wave), vlmSettingsForm->GetWaveTime(wave));
    if (!calc.lapAndWave && calc.waveStarts.isEmpty())
        calc.handicapStart = HandicapStartLookup();
    calc.day = DayListDate(ComboBoxDate->currentText());
    return calc;
}

void TvlmDrovoraSavedEventsForm::RecalculateTimes()
{
    RecalculateRecordList(ShownTimeRecords);
}

void TvlmDrovoraSavedEventsForm::RecalculateRecordList(TriggerList &list)
{
    using Results = decltype(storedResults(s_RFID_trigger_data()));
    QList<Results> before;
    before.reserve(list.size());
    for (const TriggerRef &r : list)
        before << storedResults(*r);
    CalculateSavedLapsAndPlaces(list, CalcContext());
    FilterRaceGridRows();
    Grids->RaceModel->Rows()->refreshAll();
    // Results the file holds differently are written back with the race.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (storedResults(*list[i]) != before[i]) {
            if (&list == &ShownTimeRecords)
                MarkRaceChanged(ShownRace.get());
            break;
        }
}

void TvlmDrovoraSavedEventsForm::CalculateAllWaveTimes(bool refresh)
{
    // After a download the day's results are read again from the cache it
    // has just written.
    if (refresh)
        HandicapResults.reset();
    const s_saved_race_calc calc = CalcContext();
    for (const TriggerRef &r : ShownTimeRecords)
        CalculateSavedWaveTime(*r, ShownTimeRecords, calc);
}

void TvlmDrovoraSavedEventsForm::RefreshMemberFields()
{
    if (!vlmMemberDataForm)
        return;
    for (const TriggerRef &r : ShownTimeRecords) {
        s_RFID_trigger_data found = *r;
        int wave = 0;
        // A record of no known member keeps its own fields: the store's
        // not-found answer would wipe the name or number typed for it.
        if (vlmMemberDataForm->FindMember(r->rfid, found.guid, found.rfid, found.id, found.athlete, found.age,
                                          found.gender, found.club, found.course, found.category, wave)) {
            found.waveNo = quint32(std::max(wave, 0));
            CopyTriggerMember(found, *r);
        }
    }
}

// ---------------------------------------------------------------------------
// Time records

void TvlmDrovoraSavedEventsForm::syncShownRecords()
{
    if (!ShownRace)
        return;
    ShownRace->timeRecords = ShownTimeRecords;
    MarkRaceChanged(ShownRace.get());
}

void TvlmDrovoraSavedEventsForm::AddTimeRecord(const TriggerRef &record, bool newKey)
{
    if (!record || ShownTimeRecords.contains(record))
        return;
    if (newKey) {
        quint32 highest = 0;
        for (const TriggerRef &r : ShownTimeRecords)
            highest = std::max(highest, r->index);
        record->index = highest + 1;
    }
    record->row = quint32(ShownTimeRecords.size() + 1);
    RecalculateSavedRecord(*record, ShownRecords, CalcContext(), HighestSource);
    ShownRecords.append(record);
    ShowNewRecord(record);
    // Placed again now that a lane's first time is in the grid.
    if (IsLaneLayoutShown())
        RecalculateSavedRecord(*record, ShownRecords, CalcContext(), HighestSource);
    if (vlmLog)
        vlmLog->LogNewRFIDTrigger(record.get());
    updateRaceTexts();
    syncShownRecords();
}

void TvlmDrovoraSavedEventsForm::InsertTimeRecord(const TriggerRef &record)
{
    if (!record || ShownTimeRecords.contains(record))
        return;
    // Joins with its lap among the member's; the laps behind it follow in
    // the recount.
    AddTimeRecord(record, true);
    RecalculateTimes();
}

void TvlmDrovoraSavedEventsForm::RemoveTimeRecord(const TriggerRef &record)
{
    if (!record || !ShownTimeRecords.contains(record))
        return;
    ShownRecords.remove(record, PlaceRules{false});
    RemoveRecordFromMemberGroup(record);
    RemoveRecordFromGrid(record);
    updateRaceTexts();
    syncShownRecords();
}

void TvlmDrovoraSavedEventsForm::ShowNewRecord(const TriggerRef &record)
{
    AddRecordToMemberGroup(record);
    AddRecordToGrid(record);
}

void TvlmDrovoraSavedEventsForm::AddRecordToGrid(const TriggerRef &record)
{
    RaceGridModel *rows = Grids->RaceModel->Rows();
    if (IsLaneLayoutShown()) {
        for (int row = 0; row < rows->rowCount(); ++row) {
            const TriggerRef lane = rows->object(row, RaceGridModel::ColRecord);
            if (!lane || lane->lane != record->lane)
                continue;
            for (int c = RaceGridModel::ColFirstTime; c <= RaceGridModel::ColLastTime; ++c)
                if (!rows->object(row, c)) {
                    rows->setObject(row, c, record);
                    return;
                }
            // A lane shows three times; a fourth stays in the race only.
            return;
        }
        return;
    }
    // The empty row the grid keeps takes the first record.
    const int row = rows->rowCount() == 1 && rows->isRowEmpty(0) ? 0 : rows->appendRow();
    rows->setObject(row, RaceGridModel::ColRecord, record);
    if (!Grids->RaceModel->EditorOpen)
        Grids->RaceModel->invalidate();
    Grids->RaceGrid->FollowNewRow(EditorOpen);
}

void TvlmDrovoraSavedEventsForm::RemoveRecordFromGrid(const TriggerRef &record)
{
    RaceGridModel *rows = Grids->RaceModel->Rows();
    if (!IsLaneLayoutShown()) {
        const int row = rows->findRow(record.get());
        if (row >= 0)
            rows->removeDataRow(row);
        Grids->RaceModel->invalidate();
        return;
    }
    for (int row = 0; row < rows->rowCount(); ++row) {
        for (int c = RaceGridModel::ColFirstTime; c <= RaceGridModel::ColLastTime; ++c) {
            if (rows->object(row, c) != record)
                continue;
            const TriggerRef lane = rows->object(row, RaceGridModel::ColRecord);
            if (lane && lane->time == record->time) {
                // A lane's untimed entry goes back to a blank lane record.
                s_RFID_trigger_data blank;
                CopyTriggerMember(*record, blank);
                blank.lane = record->lane;
                *record = blank;
            }
            for (int k = c; k < RaceGridModel::ColLastTime; ++k)
                rows->setObject(row, k, rows->object(row, k + 1));
            rows->setObject(row, RaceGridModel::ColLastTime, TriggerRef());
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Member groups

int TvlmDrovoraSavedEventsForm::groupOf(const QString &id) const
{
    // An unnamed time is a group of its own, never one shared by every
    // unnamed time, as in the race screen.
    return m_groupIndex.Find(id, MemberGroups);
}

void TvlmDrovoraSavedEventsForm::ResetMemberGroups()
{
    for (s_member_group &g : MemberGroups)
        g.times.clear();
}

TriggerRef TvlmDrovoraSavedEventsForm::AddRecordToMemberGroup(const TriggerRef &record)
{
    // A member found by tag or GUID whose number has a group already: one
    // runner is one row, as in the race screen.
    return AddTimeToMemberGroup(
        MemberGroups, m_groupIndex, record, [&record] { return FindMemberOfTrigger(*record); }, s_member_data{});
}

void TvlmDrovoraSavedEventsForm::RemoveRecordFromMemberGroup(const TriggerRef &record)
{
    const int at = groupOf(record->id);
    if (at < 0) {
        // An unnamed time's own group, found by the record itself.
        for (s_member_group &g : MemberGroups)
            if (g.times.removeOne(record))
                return;
        return;
    }
    TriggerList &records = MemberGroups[at].times;
    for (qsizetype i = 0; i < records.size(); ++i)
        if (records[i]->source == record->source && records[i]->time == record->time) {
            records.removeAt(i);
            return;
        }
}
