// The Start Line page of the import screen: the lane set-up (how many lanes,
// from which lane on) and the timed exchange with the results service that
// posts the open lanes of the current and the next two races and reads back
// the members the start line has put into them.

#include "external/vlmImport.h"

#include "core/Registry.h"
#include "external/ImportRaceRules.h"
#include "external/ImportResultGrid.h"
#include "settings/vlmSettings.h"
#include "web/vlmWeb.h"

#include <QComboBox>
#include <QLabel>
#include <QTimer>

// The box index itself is taken as the number of lanes, so item 4 has to stand for 4 lanes; with
// nothing selected (-1) the result is 0.
int TvlmImportForm::StartLineLanes() const
{
    return qMax(0, ComboBoxLanes->currentIndex());
}

int TvlmImportForm::StartLineStartLane() const
{
    return qMax(0, ComboBoxStartLaneStartLine->currentIndex());
}

// A start lane at or above the lane count is pulled back to the count: going down to 6 lanes with
// start lane 8 selects item 6, or the last item if the box is shorter.
void TvlmImportForm::ComboBoxLanesChange()
{
    if (StartLineStartLane() >= StartLineLanes())
        ComboBoxStartLaneStartLine->setCurrentIndex(qMin(StartLineLanes(), ComboBoxStartLaneStartLine->count() - 1));
    RefreshLaneSetup();
}

// Keeps the rows in order and numbers them upwards from the start lane: with start 3 the first
// lane record gets 3, the second 4. Both start-lane boxes are set without a change signal, so this
// does not call itself again.
void TvlmImportForm::renumberStartLineLanes()
{
    const int start = StartLineStartLane();
    if (TRegForm)
        TRegForm->SetRFIDStartLane(start);
    selectSameText(ComboBoxStartLane, QString::number(start));
    selectSameText(ComboBoxStartLaneStartLine, QString::number(start));
    for (int k = 1; k <= IMPORT_LANE_RECORDS; ++k)
        RaceRecord->line[size_t(GATED_HEAD_LINE + k)][GATED_LANE] = QString::number(start + k - 1);
}

// The record gets its new lane numbers first, because RefreshLaneSetup ends by refreshing the
// grid.
void TvlmImportForm::ComboBoxStartLaneStartLineChange()
{
    renumberStartLineLanes();
    RefreshLaneSetup();
    update();
}

void TvlmImportForm::RefreshLaneSetup()
{
    const int lanes = StartLineLanes();
    const int start = StartLineStartLane();
    if (TRegForm) {
        TRegForm->SetNGNumberOfLanes(lanes);
        TRegForm->SetNGStartLane(start);
    }
    LabelCurrent->setText(RaceTitles[0].left(8));
    LabelNext->setText(RaceTitles[1].left(8));
    // While a grid edit is open the row layout stays as it is.
    if (!ResultGrid->Editing())
        ResultGrid->SetLaneRows(lanes, start, Page() == PageStartLine);
    // State 0 makes the next tick post a title's lanes again with the new set-up before members
    // are read. The starting value 3 keeps a title out of the exchange.
    LanePostState = {0, 0, 0};
    RefreshRaceGrid();
}

void TvlmImportForm::TimerGetWebDataTimer()
{
    if (!TRegForm || !TRegForm->StartLineProcess || Page() != PageStartLine || !vlmWebForm || WebTickBusy)
        return;
    for (int i = 0; i < IMPORT_START_LINE_LANES; ++i)
        LanePost.lanes[size_t(i)].lane = QString::number(i);
    // The timer rests until the whole chain of requests is done, so ticks cannot overlap;
    // finishWebTick starts it again.
    TimerGetWebData->stop();
    WebTickBusy = true;
    pollTitle(0);
}

// One race title of the exchange; the next one follows when its request is done.
void TvlmImportForm::pollTitle(int i)
{
    if (i > 2) {
        finishWebTick();
        return;
    }
    // A reply can arrive after the form is gone, so the callbacks test this guard before they
    // touch a member.
    QPointer<TvlmImportForm> self(this);
    const QString title = RaceTitles[size_t(i)];
    switch (LanePostState[size_t(i)]) {
    case 0: {
        if (vlmSettingsForm)
            LanePost.centreGuid = vlmSettingsForm->GetCentreGUID();
        else if (TRegForm)
            LanePost.centreGuid = TRegForm->CentreGUID;
        LanePost.eventId = title;
        LanePost.eventType = EventList2->currentIndex() >= 1 ? EventList2->currentText() : QStringLiteral("NA");
        LanePost.compId = TRegForm ? TRegForm->Position : QString();
        SetStartLineLaneStatuses(LanePost, StartLineLanes(), StartLineStartLane());
        vlmWebForm->PostTrackLanes(LanePost, [self, i](bool ok) {
            if (!self)
                return;
            // A failed post stays at 0 and is tried again on the next tick; the chain goes on
            // either way.
            if (ok)
                self->LanePostState[size_t(i)] = 1;
            self->pollTitle(i + 1);
        });
        return;
    }
    case 1: {
        LaneReplies[size_t(i)].eventId = title;
        vlmWebForm->GetTrackLanes(&LaneReplies[size_t(i)], [self, i, title](bool ok) {
            if (!self)
                return;
            s_race_start_get_data &reply = self->LaneReplies[size_t(i)];
            // The current title may have changed while the request ran, so the grid is refreshed
            // only for a matching reply. For the next two races a reply that names another event
            // loses its members.
            if (i == 0) {
                if (ok && reply.eventId == self->RaceTitles[0])
                    self->RefreshRaceGrid();
            } else if (ok && reply.eventId != title) {
                for (s_race_start_get_data::Lane &lane : reply.lanes)
                    lane.membershipNumber.clear();
            }
            self->pollTitle(i + 1);
        });
        return;
    }
    default:
        pollTitle(i + 1);
        return;
    }
}

void TvlmImportForm::finishWebTick()
{
    WebTickBusy = false;
    // A chain that ends after the screen was closed must not start the polling again.
    if (ScreenOpen)
        TimerGetWebData->start();
}
