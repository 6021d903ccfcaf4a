// The race screen's concerns that are classes of their own see the form
// only through their hosts; the hosts below answer for the form.

#include "racescreen/vlmDrovora.h"

#include "core/TClickImage.h"
#include "race/RaceGridModel.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceGridRegion.h"
#include "racescreen/RaceLowerPanel.h"
#include "racescreen/RaceSelectionPanel.h"
#include "racescreen/RaceSourceStrip.h"
#include "racescreen/UnitTriggerHold.h"
#include "racescreen/vlmDrovoraConsolidatedGrid.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "rfid/RaceReaderScreen.h"
#include "stations/RaceStationScreen.h"
#include "stations/vlmDrovoraStartLine.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace {

// Answers the questions and orders of the race screen's parts by passing them to the form or to
// the part that does the work, so a part needs to know its own host interface and not the form.
// One object stands for all the interfaces: where two of them declare the same function, the
// single override here serves both. It keeps no state but the reference to the form. A method that
// follows a part's pointer works from the moment CreateParts has set that pointer; panels that may
// not be there are tested for null where the code allows for it.
class FormHosts : public QObject,
                  public RacePrintingHost,
                  public RaceUploadsHost,
                  public RaceTimeMenuHost,
                  public RaceRecoveryHost,
                  public RaceSavingHost,
                  public RaceConsolidatedViewHost,
                  public RaceGridRegionHost,
                  public RaceStartLineHost,
                  public RaceStationHost,
                  public RaceStationScreen,
                  public RaceReadersHost,
                  public RaceReaderScreen,
                  public RaceUnitRequestsHost,
                  public RaceWindowChromeHost,
                  public RaceSoftButtonsHost,
                  public RaceUnitsHost,
                  public RaceLifecycleHost,
                  public RaceSystemButtonsHost,
                  public RaceScreenHintsHost,
                  public RaceRecordKeepingHost,
                  public RaceSelectionHost,
                  public RaceGridViewsHost,
                  public RaceScreenDialogsHost
{
  public:
    explicit FormHosts(TvlmDrovoraForm &form) : QObject(&form), f(form) {}

    // Printing.
    const RaceGridModel *PrintedGrid() const override { return f.RaceGrid(); }
    // The engine's own current slot by reference, the same one CurrentRace() gives, so a change to
    // the race is seen without asking again.
    const s_race_data &PrintedRace() const override { return f.Engine.RaceSlots[RACE_CURRENT]; }
    QString CurrentEventName() const override { return f.GetCurrentEventName(); }
    QString EventNameOf(const s_RFID_trigger_data &record) const override { return f.Records->GetEventName(record); }
    bool IsSinglePackEvent() const override { return f.Records->IsSinglePackEvent(); }
    QString RaceLabelText() const override { return f.GetRaceLabelText(); }
    // This and the four texts that follow are strings held by the form, written through
    // SetHeatAndDivision, SetAgeAndGender and SetComments below, so they need no look at the
    // selection panel.
    QString HeatText() const override { return f.HeatBoxText; }
    QString DivisionText() const override { return f.DivisionBoxText; }
    QString AgeText() const override { return f.AgeBoxText; }
    QString GenderText() const override { return f.GenderBoxText; }
    QString CommentsText() const override { return f.CommentsText; }

    // Uploads.
    QWidget *Screen() override { return &f; }
    RaceGridRegion *ProgressRegion() override { return f.GridRegion; }
    const RaceSelectionPanel *Selection() const override { return f.SelectionPanel; }
    RaceGridModel *ShownGrid() override { return f.RaceGrid(); }
    // Not const: a caller that adds to or removes from this list changes the engine's first time
    // list itself, the one IsCurrentRecord looks in.
    TriggerList &CurrentTimeList() override { return f.Engine.TimeLists[0]; }
    const s_race_data &CurrentRace() const override { return f.Engine.RaceSlots[RACE_CURRENT]; }
    quint32 RaceClock() const override { return f.RaceClock(); }
    void SetSaveNeeded() override { f.SetSaveNeeded(); }
    void RecalculateTimes() override { f.Records->RecalculateTimes(); }
    QString EventNameText() const override { return f.EventNameText; }
    QString EventBoxName() const override { return f.EventBoxName; }
    int RaceTypeIndex() const override { return f.Selection->RaceTypeIndex; }

    // Time menu.
    bool IsCurrentRecord(const TriggerRef &record) const override { return f.Engine.TimeLists[0].contains(record); }
    bool DeleteTimeRecord(const TriggerRef &record) override { return f.Records->DeleteTimeRecord(record); }
    TriggerRef SetTimeStatus(const TriggerRef &record, const s_member_data &member, quint32 source, quint32 lap,
                             const QString &status) override
    {
        return f.Records->SetTimeStatus(record, member, source, lap, status);
    }
    TriggerRef AddTimeForMember(const TriggerRef &record, const s_member_data &member, quint32 source, quint32 lap,
                                quint32 time) override
    {
        return f.Records->AddTimeForMember(record, member, source, lap, time);
    }
    bool EditTime(const TriggerRef &record, quint32 time) override { return f.Records->EditTime(record, time); }
    // Passes both flags as true, exactly as ForceIntoCurrentRace does; TakeCheckpointRecord passes
    // both as false and hands back the result.
    void InsertMovedRecord(const TriggerRef &record) override { f.InsertTimeRecord(record, true, true); }
    QList<s_member_group> &MemberGroups() override { return f.Engine.MemberGroups; }
    void EditTimeRecord(const TriggerRef &record, const std::function<void(s_RFID_trigger_data &)> &change) override
    {
        f.Engine.EditTimeRecord(record, change);
    }
    // The order matters: the race is marked as needing a save, the times are worked out again, and
    // the grid is redrawn last so that it shows the new figures.
    void TimesMoved() override
    {
        f.SetSaveNeeded(RACE_CURRENT);
        f.Records->RecalculateTimes();
        f.RaceGrid()->refreshAll();
    }
    TvlmConsolidatedGrid *ConsolidatedGrid() override { return f.Consolidated->GetConsolidatedGrid(); }
    bool ConsolidatedShown() const override { return f.Consolidated->ConsolidatedShown; }
    void BuildConsolidatedGrid() override { f.Consolidated->BuildConsolidatedGrid(); }

    // Recovery.
    TRaceEngine &Engine() override { return f.Engine; }
    // Name and description stand in two parallel lists, so both are appended in the same call: a
    // third name at index 2 finds its description at index 2. `startLine` picks the pair; nothing
    // here looks for a name already listed.
    void AddKnownStation(bool startLine, const QString &name, const QString &description) override
    {
        RaceStationLink &s = *f.Stations;
        (startLine ? s.StartLineComputerNames : s.CheckpointComputerNames) << name;
        (startLine ? s.StartLineComputerDescriptions : s.CheckpointComputerDescriptions) << description;
    }
    void SetEventBoxName(const QString &name) override { f.EventBoxName = name; }
    RaceInfoRef BuildRaceInfo(int slot) override { return f.Saving->BuildRaceInfo(slot); }
    void RebuildRaceGrid() override { f.RebuildRaceGrid(); }
    void MarkNewRecord(const s_RFID_trigger_data &record) override { f.Grids->MarkNewRecord(record); }
    void UpdateRaceCaption() override { f.UpdateRaceCaption(); }
    void FlushBackups() override { f.Saving->FlushBackups(); }
    void KeepStatesOnNextShow() override { f.KeepStatesOnShow = true; }

    // Saving.
    bool EventListShown() const override { return f.Selection->EventListShown; }
    void PrintAfterSave() override { f.Printing->PrintAfterSave(); }
    std::unique_ptr<RaceRecountSteps> RecountPlacesInSteps() override { return f.Records->RecountPlacesInSteps(); }
    void SetPlaceMarks(s_RFID_trigger_data &record) override { f.Records->setMarks(record); }
    void PlacesRecounted() override { f.Records->PlacesRecounted(); }
    void CacheSavedResults(const s_race_info &race) override { f.Uploads->StoreRaceResultsInCache(race); }
    void UploadSavedRace(const RaceInfoRef &race) override { f.Uploads->UploadRaceOnSave(race); }
    // True when a progress callback is set. ShowProgress makes the same test, so calling it
    // without one does nothing.
    bool ShowsProgress() const override { return bool(f.ShowProgressLabel); }
    void RestartFromFinishClock() override { f.Stations->RestartFromFinishClock(); }

    // Consolidated view.
    RaceGridRegion *GridRegion() override { return f.GridRegion; }
    void StopAdvanceAfterEdit() override { f.Grids->RaceGridView()->AdvanceAfterEdit = false; }
    RaceTimeMenu &LapTimeMenu() override { return *f.TimeMenu; }

    // Grid region.
    TvlmRaceGridView *RaceGridView() override { return f.Grids->RaceGridView(); }
    TvlmConsolidatedGrid *MakeConsolidatedGrid(QWidget *parent) override
    {
        return new TvlmConsolidatedGrid(&f, parent);
    }

    // Start lines.
    RaceControlBar *StartLineBar() override { return f.ControlBar; }
    void FilterRaceGridRows() override { f.Grids->FilterRaceGridRows(); }
    bool GridBeingEdited() const override
    {
        const TvlmRaceGridView *grid = f.Grids->GetVisibleRaceGrid();
        return grid && grid->EditingCell;
    }
    void LoadEventCombo() override { f.Selection->LoadEventCombo(); }

    // Station role.
    void RefreshCheckpointPanel() override { f.Units->RefreshCheckpointPanel(); }
    // Checkpoint captions start at the third source filter: k = 0 sets SourceFilters[2]. With
    // seven filters k = 5 gives 7, which is past the end and ignored. `k` must not be negative, as
    // only the upper end is tested; a strip or label not made yet is passed over.
    void SetCheckpointTabCaption(int k, const QString &caption) override
    {
        RaceSourceStrip *strip = f.LowerPanel ? f.LowerPanel->PanelSource : nullptr;
        if (strip && k + 2 < strip->SourceFilters.size() && strip->SourceFilters[k + 2].label)
            strip->SourceFilters[k + 2].label->setText(caption);
    }
    void LayoutSourceTabs() override
    {
        if (f.LowerPanel && f.LowerPanel->PanelSource)
            f.LowerPanel->PanelSource->LayoutTabs();
    }
    QLabel *ComputerInfoLabel() override { return f.ControlBar ? f.ControlBar->LabelComputerInfo : nullptr; }
    QLabel *ComputerNameLabel() override { return f.ControlBar ? f.ControlBar->LabelComputerName : nullptr; }
    QLineEdit *ComputerDescriptionEdit() override
    {
        return f.ControlBar ? f.ControlBar->EditComputerDescription : nullptr;
    }
    int TakeCheckpointRecord(const TriggerRef &record) override { return f.InsertTimeRecord(record, false, false); }
    void ShowProgress(const QString &text) override
    {
        if (f.ShowProgressLabel)
            f.ShowProgressLabel(text);
    }
    bool TakeStartLineAppMessage(quint8 code, const quint8 *payload, int length) override
    {
        return f.StartLines->TakeStartLineAppMessage(code, payload, length);
    }
    // The leading :: reaches the free function, since inside the class the plain name means this
    // method. The lambda lets that function have the event list loaded again through the selection
    // part; without a selection panel the request is dropped.
    void SelectStartLineEvent(const QString &event, const QString &heat, const QString &division,
                              quint8 raceTypeBit) override
    {
        if (RaceSelectionPanel *panel = f.SelectionPanel)
            ::SelectStartLineEvent(panel->ComboBoxEvent, panel->RaceTypeList, panel->ComboBoxDivision, event, heat,
                                   division, raceTypeBit, [form = &f] { form->Selection->LoadEventCombo(); });
    }
    // Starts a timer and returns, so the race does not start within this call. A repeated call
    // while the timer runs begins the wait anew.
    void StartFromStartLineSoon() override { f.Lifecycle->TimerStartLineStart->start(); }
    void StartFromCheckpointSoon() override { f.Lifecycle->TimerCheckpointStart->start(); }
    void StopRace() override { f.Lifecycle->StopRace(); }
    // The outcome comes through `done`, not as a return value, so callers must not take the race
    // as saved when this returns; SaveRunning tells whether a save is under way.
    void SaveRace(std::function<void(bool)> done) override { f.Saving->StartSave(std::move(done)); }
    bool SaveRunning() const override { return f.Saving->SaveRunning(); }
    void AdvanceRaces() override { f.AdvanceRaces(); }
    void UpdateRaceStatus() override { f.UpdateRaceStatus(); }
    // Without the leading :: this would call itself without end.
    void ClearClockFlags() override { ::ClearClockFlags(); }

    // Station network.
    RaceStationLink &StationLink() override { return *f.Stations; }
    RaceStartLineExchange &StartLineExchange() override { return *f.StartLines; }
    QTimer *StartLineConnectTimer() override { return f.TimerRFIDConnect; }
    QTimer *StartLineStartTimer() override { return f.Lifecycle->TimerStartLineStart; }
    QTimer *CheckpointStartTimer() override { return f.Lifecycle->TimerCheckpointStart; }
    QTimer *StateMachineTimer() override { return f.Lifecycle->TimerStateMachine; }
    // At most the first seven lamps; mid() gives fewer when the row is shorter, and without the
    // lower panel the list is empty.
    QList<QWidget *> CheckpointIndicators() override
    {
        return f.LowerPanel ? f.LowerPanel->CheckpointLamps.mid(0, 7) : QList<QWidget *>();
    }
    QLabel *CurrentRaceClockLabel() override { return f.ControlBar ? f.ControlBar->LabelRace1Timer : nullptr; }
    // Keeps the callback on the form for tags that arrive later. There is one place for it, so a
    // later call replaces the earlier route.
    void RouteReaderTags(std::function<bool(QObject *reader, const QByteArray &tag)> route) override
    {
        f.CheckInTagRoute = std::move(route);
    }
    // Both callbacks are set in one call and belong together: `shown` is a question without
    // arguments, while `apply` takes the record by reference and so can change it.
    void NameRecordsFromStartLists(
        std::function<bool()> shown,
        std::function<bool(s_RFID_trigger_data &record, bool byTag, bool current)> apply) override
    {
        f.StartListShown = std::move(shown);
        f.ApplyStartListEntry = std::move(apply);
    }

    // Readers.
    RaceControlBar *ReaderBar() override { return f.ControlBar; }
    // The hub button is drawn just while the form is visible, the antenna button at each call.
    void RedrawLinkButtons() override
    {
        if (f.isVisible())
            f.SystemButtons->DrawHubButton();
        f.Units->DrawAntennaGPSButton();
    }

    // Long-range readers.
    void SetLongRangeReaders(int position, const QList<QObject *> &readers) override
    {
        f.Readers->LongRangeReaders[size_t(position)] = readers;
    }
    void TakeReaderTag(QObject *reader, const QByteArray &tag, quint32 time, quint8 antenna) override
    {
        f.RFIDTagReceived(reader, tag, time, antenna);
    }

    // Unit requests.
    bool UnitSyncBusy() const override { return f.Engine.UnitSyncActive || f.Units->SyncTimer->isActive(); }
    void TakeHeldUnitTriggers() override { ::TakeHeldUnitTriggers(f); }
    int RaceType() const override { return f.Engine.RaceType(); }
    bool LaneEnabled(int lane) const override { return f.Units->LaneEnabled[size_t(lane)]; }

    // Chrome.
    QWidget *Window() override { return &f; }
    void EndGridEditing() override { f.EndGridEditing(); }

    // Units, lanes and checkpoints.
    RaceUnitPanel *UnitStrip() override { return f.UnitPanel; }
    RaceGatesPanel *GatesColumn() override { return f.GatesPanel; }
    RaceLowerPanel *CheckpointRow() override { return f.LowerPanel; }
    RaceStadiumPanel *StadiumCounts() override { return f.StadiumPanel; }
    RaceTitleBar *AntennaBar() override { return f.TitleBar; }
    // Reads the pointer in the grid region, which is null as long as there is no grid, while
    // RaceGridView() and VisibleRaceGrid() ask the grid views part.
    TvlmRaceGridView *MadeRaceGrid() const override { return f.GridRegion ? f.GridRegion->RaceGrid : nullptr; }
    TvlmRaceGridView *VisibleRaceGrid() const override { return f.Grids->GetVisibleRaceGrid(); }
    // ShowUnitHint, ShowHint and ShowBalloon end in the same call on Chrome, and so do the three
    // that hide. Balloons are thus shared between the parts: a hide asked for by one is not
    // limited to its own.
    void ShowUnitHint(QWidget *at, const QString &title, const QString &text) override
    {
        f.Chrome->ShowBalloon(at, title, text);
    }
    void HideUnitHints() override { f.Chrome->HideBalloons(); }
    bool RecoveredRace() const override { return f.Recovery->RecoveredRace; }
    void EndRecoveredRace() override { f.Recovery->RecoveredRace = false; }
    void WatchStartupSync() override { f.Lifecycle->TimerStartupSyncRunning->start(); }

    // Lifecycle.
    bool ScreenShown() const override { return f.isVisible(); }
    // ClockBar, like StartLineBar, ReaderBar, DescriptionBar and TrainingBar, is the one control
    // bar under the name its host uses, and null until there is one.
    RaceControlBar *ClockBar() override { return f.ControlBar; }
    TVideoRaceClock &VideoRaceClock() override { return f.VideoRaceClock; }
    void TakeWaitingTags() override { f.TakeWaitingTags(); }
    void AddTypedID(int lane) override { f.AddTypedID(lane); }
    void EditFirstUnnamedRow() override { f.Grids->EditFirstUnnamedRow(); }
    void AddTriggerTimeClick() override { f.Dialogs->AddTriggerTimeClick(); }
    void ClearEntryCount() override { f.TriggerLabel.clear(); }
    QString SaveSelectionMessage() const override { return f.Selection->SaveSelectionMessage(); }
    bool WriteRecoveryFile() override { return f.WriteRecoveryFile(); }

    // System buttons.
    RaceTitleBar *SystemBar() override { return f.TitleBar; }
    RaceControlBar *DescriptionBar() override { return f.ControlBar; }
    bool StartPictureShown() const override { return f.SoftButtons->StartPictureShown(); }
    QWidget *StartNextRaceButton() override { return f.Lifecycle->ButtonStartNextRace; }
    void UpdateStartLineLamps() override { f.StartLines->UpdateStartLineLamps(); }
    void DrawAntennaGPSButton() override { f.Units->DrawAntennaGPSButton(); }
    void AssignRaceNumbers(bool reload) override { f.AssignRaceNumbers(reload); }
    void UpdateMemberRaceStatuses() override { f.UpdateMemberRaceStatuses(); }
    void MarkRecordsMember(const TriggerRef &record) override { f.MarkRecordsMember(record); }
    void RefreshRaceScreen(bool reload) override { f.RefreshRaceScreen(reload); }

    // Hints.
    RaceControlBar *TrainingBar() override { return f.ControlBar; }
    RaceLifecycle &SoftButtonRow() override { return *f.Lifecycle; }
    bool UnitPanelHoverEvent(QWidget *widget, bool entered) override
    {
        return f.Units->UnitPanelHoverEvent(widget, entered);
    }
    void ShowHint(QWidget *at, const QString &title, const QString &text) override
    {
        f.Chrome->ShowBalloon(at, title, text);
    }
    void HideHints() override { f.Chrome->HideBalloons(); }
    // Record keeping.
    void ForceIntoCurrentRace(const TriggerRef &record) override { f.InsertTimeRecord(record, true, true); }
    void UpdateMemberLastTime(const TriggerRef &record) override { f.UpdateMemberLastTime(record); }
    void RemoveTimeRecordFromGrid(const TriggerRef &record) override { f.Grids->RemoveTimeRecordFromGrid(record); }
    // Race selection.
    RaceSelectionPanel *SelectionBoxes() override { return f.SelectionPanel; }
    // Changes only the form's stored texts, which HeatText and DivisionText give back; the boxes
    // on the panel and the title are not touched here.
    void SetHeatAndDivision(const QString &heat, const QString &division) override
    {
        f.HeatBoxText = heat;
        f.DivisionBoxText = division;
    }
    void SetAgeAndGender(const QString &age, const QString &gender) override
    {
        f.AgeBoxText = age;
        f.GenderBoxText = gender;
    }
    void SetComments(const QString &text) override { f.CommentsText = text; }
    void SetEventNameText(const QString &text) override { f.EventNameText = text; }
    void UpdateTitle() override { f.UpdateTitle(); }
    void FillMemberGrid() override { f.Grids->RaceGridView()->FillMemberGrid(); }
    void ShowBalloon(QWidget *at, const QString &title, const QString &text) override
    {
        f.Chrome->ShowBalloon(at, title, text);
    }
    void HideBalloons() override { f.Chrome->HideBalloons(); }
    // Race grid.
    TvlmRaceGridView *MakeRaceGridView() override { return new TvlmRaceGridView(&f, &f); }
    RaceSourceStrip *SourceFilterStrip() override { return f.LowerPanel ? f.LowerPanel->PanelSource : nullptr; }
    void RefreshMemberStatusWindow() override { f.Dialogs->RefreshMemberStatusWindow(); }

    // Dialogs.
    RaceDisplayClocks &DisplayClocks() override { return *f.DisplayClocks; }
    RaceSaving &RaceSave() override { return *f.Saving; }
    void AddManualTime(const QByteArray &text, quint32 time, quint8 type, quint8 lane, bool force) override
    {
        f.AddManualTime(text, time, type, lane, force);
    }
    void ApplyBlanketTime(quint32 amount, bool add) override { f.ApplyBlanketTime(amount, add); }
    void RefreshRaceClocks() override { f.Lifecycle->RefreshRaceClocks(); }

  private:
    // A reference is enough, as the hosts are a child of the form and go with it. They go in a Qt
    // base class's destructor, when the form's own members are already gone, so nothing may ask
    // through `f` from there.
    TvlmDrovoraForm &f;
};

} // namespace

// Makes the parts, each with the form as parent, and gives those that need a host the one
// FormHosts object as the interface they ask for. A part's pointer is set only when its
// constructor has returned, so a constructor must not ask for itself or for a part made further
// down: while Uploads is built, Records is still unset.
void TvlmDrovoraForm::CreateParts()
{
    // The parts ask their hosts only while they work, never as they go.
    auto *hosts = new FormHosts(*this);
    // Kept before the first part is made, so GridRegionHost and StationScreen can already answer
    // while the parts are being built.
    m_hosts = hosts;
    Printing = new RacePrinting(*hosts, this);
    Uploads = new RaceUploads(*hosts, this);
    TimeMenu = new RaceTimeMenu(*hosts, this);
    Recovery = new RaceRecovery(*hosts, this);
    Saving = new RaceSaving(*hosts, this);
    Consolidated = new RaceConsolidatedView(*hosts, this);
    StartLines = new RaceStartLineExchange(*hosts, this);
    Stations = new RaceStationLink(*hosts, this);
    DisplayClocks = new RaceDisplayClocks(Engine, this);
    Readers = new RaceReaders(*hosts, this);
    UnitRequests = new RaceUnitRequests(*hosts, this);
    Chrome = new RaceWindowChrome(*hosts, this);
    SoftButtons = new RaceSoftButtons(*hosts, this);
    Units = new RaceUnitsAndLanes(*hosts, this);
    Lifecycle = new RaceLifecycle(*hosts, this);
    SystemButtons = new RaceSystemButtons(*hosts, Engine, this);
    Hints = new RaceScreenHints(*hosts, Engine, this);
    // This part takes the grid model by reference, so m_raceGrid has to exist before CreateParts
    // runs.
    Records = new RaceRecordKeeping(*hosts, Engine, *m_raceGrid, this);
    Selection = new RaceSelection(*hosts, Engine, this);
    Grids = new RaceGridViews(Engine, *hosts, this);
    Dialogs = new RaceScreenDialogs(Engine, *hosts, this);
}

// Valid only after CreateParts. The cast goes to FormHosts first because each base has its own
// place within the object; the return then converts to the wanted interface with the right offset.
RaceGridRegionHost &TvlmDrovoraForm::GridRegionHost()
{
    return *static_cast<FormHosts *>(m_hosts);
}

RaceStationScreen &TvlmDrovoraForm::StationScreen()
{
    return *static_cast<FormHosts *>(m_hosts);
}

// StationScreen() returns a FormHosts seen as one of its bases, so it can be cast back down to the
// full class and then up to RaceReaderScreen. Should StationScreen ever return another object,
// this cast would break. Null while there is no race form.
RaceReaderScreen *RaceReaderScreen::Current()
{
    // The same hosts as the station network's.
    return vlmDrovoraForm ? static_cast<FormHosts *>(&vlmDrovoraForm->StationScreen()) : nullptr;
}

// Null while no race form exists, so callers have to test the result before using it.
RaceStationScreen *RaceStationScreen::Current()
{
    return vlmDrovoraForm ? &vlmDrovoraForm->StationScreen() : nullptr;
}
