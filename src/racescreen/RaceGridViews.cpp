// The race screen's race grid: its view and the rows it shows.

#include "racescreen/RaceGridViews.h"

#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "race/RaceEngine.h"
#include "race/RaceEngineRecords.h"
#include "race/RaceGridModel.h"
#include "race/RaceTimes.h"
#include "race/vlmRecordArrows.h"
#include "radio/vlmSharedRace.h"
#include "racescreen/RaceSourceStrip.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "racescreen/vlmDrovoraRaceGridProxy.h"
#include "racescreen/vlmSelectColumns.h"

RaceGridViews::RaceGridViews(TRaceEngine &engine, RaceGridViewsHost &host, QObject *parent)
    : QObject(parent), m_engine(engine), m_host(host)
{
}

TvlmRaceGridView *RaceGridViews::RaceGridView()
{
    // ForgetRaceGridView makes the pointer null again, so the next call asks the host for a new
    // view instead of using one that went with its screen.
    if (!m_raceGridView)
        m_raceGridView = m_host.MakeRaceGridView();
    return m_raceGridView;
}

void RaceGridViews::LayoutRaceGrid()
{
    RaceGridView()->LayoutRaceGrid();
}

void RaceGridViews::FilterRaceGridRows()
{
    // The grid filters by the boxes of the source strip as they are now.
    TvlmRaceGridView *grid = RaceGridView();
    // With no strip yet, the grid keeps the states it already holds and is still filtered by them.
    if (RaceSourceStrip *strip = m_host.SourceFilterStrip())
        for (size_t box = 0; box < grid->SourceFilterStates.size(); ++box)
            grid->SourceFilterStates[box] = strip->IsSourceTicked(int(box)) ? Qt::Checked : Qt::Unchecked;
    grid->FilterRaceGridRows();
}

void RaceGridViews::ApplyColumnSelection()
{
    RaceGridView()->ApplyRaceGridColumnWidths();
}

void RaceGridViews::ButtonSelectColumnsClick()
{
    if (vlmSelectColumnsForm)
        vlmSelectColumnsForm->ShowCurrentRaceColumns();
    ApplyColumnSelection();
}

TvlmRaceGridView *RaceGridViews::GetVisibleRaceGrid() const
{
    // Unlike RaceGridView this does not make the view, so asking has no side effect. A grid that
    // exists but is hidden counts as none too.
    return m_raceGridView && m_raceGridView->isVisible() ? m_raceGridView : nullptr;
}

void RaceGridViews::EditFirstUnnamedRow()
{
    RaceGridView()->EditFirstUnnamedRow();
}

bool RaceGridViews::TakeSerialTagForEdit(const QByteArray &tag)
{
    TvlmRaceGridView *grid = GetVisibleRaceGrid();
    if (!grid || !grid->EditingCell || grid->EditCol != 3 || !grid->IsEditorOpen() || !vlmMemberDataForm)
        return false;
    const s_member_data_ptr member = vlmMemberDataForm->FindMemberByRFID(QString::fromLatin1(tag));
    // A tag that matches no member also gives false, and the open edit is left as it was.
    if (!member)
        return false;
    grid->TakeTagEntry(member->membershipnumber);
    return true;
}

void RaceGridViews::ShowTimeRecord(const TriggerRef &record)
{
    m_engine.AddToMemberGroup(record);
    AddTimeRecordToGrid(record);
    m_host.MarkRecordsMember(record);
    m_host.RefreshMemberStatusWindow();
}

void RaceGridViews::ShowRaceGrid()
{
    RaceGridModel *rows = m_host.ShownGrid();
    TriggerList lanes;
    if (m_engine.IsGated()) {
        const int count = m_engine.GetLaneCount();
        const bool lanesType = m_engine.RaceType() == 2;
        for (int row = 1; row <= count; ++row) {
            TriggerRef lane = NewTimeRecord();
            // Race type 2 counts its lanes from 0, the other gated types from 1. With 4 lanes,
            // type 2 gives lanes 0 to 3 and the others 1 to 4, while the index runs from 1 to 4 in
            // both.
            lane->lane = lanesType ? row - 1 : row;
            lane->index = quint32(row);
            if (lane->lane >= 0 && lane->lane < RACE_MEMBER_COUNT) {
                bool ok = false;
                // An empty or non-numeric membership number fails the conversion and a negative
                // one is refused below, so such a row keeps its lane without a member.
                const int id = m_engine.RaceSlots[RACE_CURRENT].members[size_t(lane->lane)].membershipnumber.toInt(&ok);
                if (ok && id >= 0)
                    CopyRaceMemberToTrigger(m_engine.RaceSlots[RACE_CURRENT], lane->lane, *lane);
            }
            lanes << lane;
        }
    }
    rows->reset(m_engine.IsGated(), lanes);
    LayoutRaceGrid();
}

void RaceGridViews::RebuildRaceGrid()
{
    RaceGridModel *rows = m_host.ShownGrid();
    // The lane rows must stand before the records go in, since a gated record is placed by looking
    // for the row of its lane.
    ShowRaceGrid();
    // The records go in as one reset of the grid: a signal per row kept the
    // views re-mapping every row they held, so long races rebuilt slowly.
    rows->beginFill();
    for (const TriggerRef &r : m_engine.TimeLists[0])
        ShowTimeRecord(r);
    rows->endFill();
    // Filtering and the consolidated grid wait until the fill has ended, so both work from the
    // complete rows.
    FilterRaceGridRows();
    if (m_host.ConsolidatedShown())
        m_host.BuildConsolidatedGrid();
}

void RaceGridViews::AddTimeRecordToGrid(const TriggerRef &record)
{
    RaceGridModel *rows = m_host.ShownGrid();
    if (rows->isGated()) {
        // A gated record goes into the first free time column of its lane's row. When no row has
        // its lane, or all of that row's time columns are taken, the record is left out of the
        // grid.
        for (int row = 0; row < rows->rowCount(); ++row) {
            TriggerRef lane = rows->object(row, RaceGridModel::ColRecord);
            if (!lane || lane->lane != record->lane)
                continue;
            for (int c = RaceGridModel::ColFirstTime; c <= RaceGridModel::ColLastTime; ++c) {
                if (rows->object(row, c))
                    continue;
                rows->setObject(row, c, record);
                // Only the first time passes its status on to the lane record; later times in the
                // row leave that status alone.
                if (c == RaceGridModel::ColFirstTime)
                    m_engine.EditTimeRecord(lane, [&](s_RFID_trigger_data &e) { e.status = record->status; });
                break;
            }
            break;
        }
        return;
    }
    int row = rows->rowCount() - 1;
    // A last row that is still empty is used before a new one is appended, so no gap is left above
    // the record.
    if (!rows->isRowEmpty(row))
        row = rows->appendRow();
    rows->setObject(row, RaceGridModel::ColRecord, record);
    if (m_engine.RaceType() == 3 && TRegForm->RFIDUseLapAndWaveTime && !TRegForm->UseRFIDRaceScreenAsCheckpoint &&
        record->lap == 1) {
        // A lap 1 record at 5000 or less is set to zero, while one at 5001 keeps its times. Either
        // way the method returns here, so the grid does not scroll to follow a first lap.
        if (record->time <= 5000) {
            m_engine.EditTimeRecord(record, [](s_RFID_trigger_data &r) {
                r.time = 0;
                r.lapTime = 0;
                r.waveTime = 0;
            });
        }
        return;
    }
    // A rebuild fills the grid whole and starts at its top.
    if (TvlmRaceGridView *grid = GetVisibleRaceGrid(); grid && !rows->isFilling() && rows == grid->Rows())
        grid->FollowNewRow();
}

void RaceGridViews::MarkNewRecord(const s_RFID_trigger_data &record)
{
    TvlmRaceGridView *grid = GetVisibleRaceGrid();
    if (!grid || grid->columnWidth(RaceGridCol::Record) <= 0 || grid->isColumnHidden(RaceGridCol::Record) ||
        record.recordMark == 0 || record.time == 0 || !vlmSharedRaceForm)
        return;
    const RaceGridModel *rows = m_host.ShownGrid();
    // A gated record can stand in the record column or in one of the time columns, so the whole
    // range is searched.
    const int row = rows->isGated() ? rows->findRow(&record, RaceGridModel::ColRecord, RaceGridModel::ColLastTime)
                                    : rows->findRow(&record);
    // The rows found are the model's, while the view numbers its rows after filtering. A record
    // the view does not show gives a negative row and gets no arrow.
    const int viewRow = row < 0 ? -1 : grid->ViewRow(row);
    if (viewRow < 0)
        return;
    ShowRecordArrow(grid->viewport(), grid->visualRect(grid->model()->index(viewRow, RaceGridCol::Record)));
}

void RaceGridViews::RemoveTimeRecordFromGrid(const TriggerRef &record)
{
    RaceGridModel *rows = m_host.ShownGrid();
    if (rows->isGated()) {
        const int row = rows->findRow(record.get(), RaceGridModel::ColFirstTime, RaceGridModel::ColLastTime);
        if (row < 0)
            return;
        int col = RaceGridModel::ColFirstTime;
        // The loop has no bound of its own: it relies on findRow having found the record in one of
        // this row's time columns.
        while (rows->object(row, col) != record)
            ++col;
        TriggerRef lane = rows->object(row, RaceGridModel::ColRecord);
        if (lane && lane->time == record->time) {
            // The lane record keeps its member and lane only.
            s_RFID_trigger_data blank;
            // Member and lane are saved into the blank before it replaces the whole lane record;
            // the other fields fall back to their defaults.
            CopyTriggerMember(*lane, blank);
            blank.lane = lane->lane;
            m_engine.EditTimeRecord(lane, [&blank](s_RFID_trigger_data &e) { e = blank; });
        }
        // Later times move one column to the left: A, B, C without B become A, C. With the gap
        // closed, the first free column stays behind the last time, where AddTimeRecordToGrid puts
        // the next one.
        for (int c = col; c < RaceGridModel::ColLastTime; ++c)
            rows->setObject(row, c, rows->object(row, c + 1));
        rows->setObject(row, RaceGridModel::ColLastTime, TriggerRef());
        return;
    }
    const int row = rows->findRow(record.get());
    if (row >= 0)
        rows->removeDataRow(row);
}
