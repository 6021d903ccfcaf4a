// The race screen's entry points of its race grid; the grid view does the work.

#include "racescreen/vlmDrovora.h"

#include "racescreen/RaceLowerPanel.h"
#include "racescreen/RaceSourceStrip.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "racescreen/vlmSelectColumns.h"

// Builds the view on the first call and returns that same view afterwards, so the callers here
// need no null check.
TvlmRaceGridView *TvlmDrovoraForm::RaceGridView()
{
    if (!m_raceGridView)
        m_raceGridView = new TvlmRaceGridView(this, this);
    return m_raceGridView;
}

void TvlmDrovoraForm::LayoutRaceGrid()
{
    RaceGridView()->LayoutRaceGrid();
}

void TvlmDrovoraForm::FilterRaceGridRows()
{
    // The grid filters by the boxes of the source strip as they are now.
    TvlmRaceGridView *grid = RaceGridView();
    // Without a source strip the states from the last call stay in force. Each box sets the state
    // at its own index, so strip and grid must keep one order.
    if (LowerPanel && LowerPanel->PanelSource)
        for (size_t box = 0; box < grid->SourceFilterStates.size(); ++box)
            grid->SourceFilterStates[box] =
                LowerPanel->PanelSource->IsSourceTicked(int(box)) ? Qt::Checked : Qt::Unchecked;
    grid->FilterRaceGridRows();
}

void TvlmDrovoraForm::ApplyColumnSelection()
{
    RaceGridView()->ApplyRaceGridColumnWidths();
}

void TvlmDrovoraForm::ButtonSelectColumnsClick()
{
    if (vlmSelectColumnsForm)
        vlmSelectColumnsForm->ShowCurrentRaceColumns();
    ApplyColumnSelection();
}

// Unlike RaceGridView this does not create the view: it returns null when no grid exists yet or it
// is hidden.
TvlmRaceGridView *TvlmDrovoraForm::GetVisibleRaceGrid() const
{
    return m_raceGridView && m_raceGridView->isVisible() ? m_raceGridView : nullptr;
}

void TvlmDrovoraForm::EditFirstUnnamedRow()
{
    RaceGridView()->EditFirstUnnamedRow();
}

bool TvlmDrovoraForm::TakeSerialTagForEdit(const QByteArray &tag)
{
    TvlmRaceGridView *grid = GetVisibleRaceGrid();
    // A tag counts only while the editor is open in column 3, the athlete column; false tells the
    // caller the tag was not used.
    if (!grid || !grid->EditingCell || grid->EditCol != 3 || !grid->IsEditorOpen() || !vlmMemberDataForm)
        return false;
    const s_member_data_ptr member = vlmMemberDataForm->FindMemberByRFID(QString::fromLatin1(tag));
    if (!member)
        return false;
    grid->TakeTagEntry(member->membershipnumber);
    return true;
}
