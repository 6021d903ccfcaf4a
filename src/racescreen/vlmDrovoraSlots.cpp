// The race screen's side of the race slots: advancing the selection boxes
// with the races, the race-number edit and the lane data of a start-list race.

#include "racescreen/vlmDrovora.h"
#include "race/RaceHubExchanges.h"
#include "racefiles/GatedRaceData.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "racescreen/RaceSelectionPanel.h"
#include "racescreen/vlmDrovoraRaceInfoScreen.h"
#include "racescreen/vlmMeetManagerMembers.h"
#include "web/vlmRaceList.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/vlmLogging.h"
#include "race/RaceGridModel.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"

namespace {

QString TodayText()
{
    return PlatformClock::now().date().toString(QStringLiteral("dd/MM/yyyy"));
}

// True when today's folder holds the race file of the race numbered `number`.
bool RaceFileSaved(quint16 number)
{
    if (!vlmDrovoraFileConsolidatorForm)
        return false;
    s_race_data numbered;
    TRaceEngine::NumberSlot(numbered, number);
    s_race_info race;
    race.date = TodayText();
    race.raceId = QString::fromLatin1(RaceIdText(numbered).left(8));
    const QString path = vlmDrovoraFileConsolidatorForm->GetRaceFilePath(race, false);
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Start devices forget that they were armed, so that the next arm is sent.
void ClearStartDeviceArmed()
{
    DisarmStartDevices();
}

} // namespace

void TvlmDrovoraForm::InitRaces()
{
    AssignRaceNumbers(false);
    Engine.ClearRaceSlot(RACE_CURRENT);
    for (int s : {RACE_CURRENT, RACE_NEXT}) {
        Engine.RaceSlots[size_t(s)].start_list_state = 0;
        Engine.RaceSlots[size_t(s)].state = RACE_STATE_SETUP;
    }
}

void TvlmDrovoraForm::AssignRaceNumbers(bool reload)
{
    const QString today = TodayText();
    if (!reload && today == TRegForm->RFIDLastUsedDate) {
        Engine.RaceCounter = TRegForm->RFIDRaceID;
        WriteLastRaceId(Engine.RaceCounter);
    } else {
        Engine.RaceCounter = quint16(ReadLastRaceId());
        TRegForm->SetRFIDLastUsedDate(today);
        TRegForm->SetRFIDRaceID(Engine.RaceCounter);
    }
    if (UseMeetManagerFile()) {
        // The race ids come from the start list.
        Selection->ComboBoxMeetManagerChange();
        if (Selection->MeetManagerRaceIndex > 0)
            EventNameText = QString::fromLatin1(RaceIdText(Engine.RaceSlots[RACE_CURRENT]).left(8));
    } else {
        if (!reload && !Recovery->RecoveryFileExists()) {
            // At start-up without a recovery (which restores the numbers): a
            // save cut off between its race file and storing the next number
            // left that number behind; the next race never takes a number
            // whose race file exists, or its save would replace that race.
            const quint16 stored = Engine.RaceCounter;
            while (RaceFileSaved(Engine.RaceCounter) && quint16(Engine.RaceCounter + 1) != stored)
                ++Engine.RaceCounter;
            if (Engine.RaceCounter != stored) {
                TRegForm->SetRFIDRaceID(Engine.RaceCounter);
                WriteLastRaceId(Engine.RaceCounter);
            }
        }
        Engine.NumberRaceSlots();
        if (!(Engine.RaceType() == 3 && reload && !EventNameText.isEmpty()))
            EventNameText = QString::fromLatin1(RaceIdText(Engine.RaceSlots[RACE_CURRENT]).left(8));
    }
    ClearStartDeviceArmed();
    Engine.ArmGun(RACE_CURRENT, true, true);
}

void TvlmDrovoraForm::ClearRaceGridMembers()
{
    for (int row = 0; row < m_raceGrid->rowCount(); ++row)
        for (int c = RaceGridModel::ColRecord; c <= RaceGridModel::ColLastTime; ++c)
            if (TriggerRef r = m_raceGrid->object(row, c))
                Engine.EditTimeRecord(r, ClearTriggerMember);
}

void TvlmDrovoraForm::AdvanceRaces()
{
    TriggerLabel.clear();
    // The finish video takes the race's finishers before the lists move.
    for (auto call : {&s_finish_video_links::FinishCapture, &s_finish_video_links::LoadFinishTimes,
                      &s_finish_video_links::CompleteRace})
        if (FinishVideoLinks.*call)
            (FinishVideoLinks.*call)();
    // The hub leaves the race that is over.
    if (vlmSharedRaceForm) {
        RaceHubExchanges().SendRaceStop(0, RACE_CURRENT);
        RaceHubExchanges().SendRaceFinish(0, RACE_CURRENT);
    }

    if (TRegForm->EventReset) {
        RaceSelectionPanel *p = SelectionPanel;
        for (QComboBox *box : {p->ComboBoxEvent, p->RaceTypeList, p->ComboBoxDivision}) {
            const QSignalBlocker quiet(box);
            box->setCurrentIndex(box->count() > 0 ? 0 : -1);
        }
        Selection->ComboBoxEventChange();
        p->EditComments->clear();
    }

    Engine.AdvanceRaceSlots();
    if (AdvanceStartLists)
        AdvanceStartLists();
    s_race_data &queued = Engine.RaceSlots[RACE_QUEUED];

    RebuildRaceGrid();
    if (vlmDrovoraRaceInfoScreenForm)
        vlmDrovoraRaceInfoScreenForm->LoadRaceTimes();

    // Written only now: the write may wait for the file while events run, and
    // a time that arrives then must find the slots and lists already moved.
    Engine.StoreLastRaceNumber();

    if (UseMeetManagerFile()) {
        // The next start-list race; past the last one no race is chosen.
        QComboBox *box = SelectionPanel->ComboBoxMeetManager;
        {
            const QSignalBlocker quiet(box);
            const int next = box->currentIndex() + 1;
            box->setCurrentIndex(next < box->count() ? next : -1);
        }
        Selection->ComboBoxMeetManagerChange();
        if (Selection->MeetManagerRaceIndex > 0)
            EventNameText = QString::fromLatin1(RaceIdText(Engine.RaceSlots[RACE_CURRENT]).left(8));
    } else {
        TRaceEngine::NumberSlot(queued, Engine.RaceCounter++);
        EventNameText = QString::fromLatin1(RaceIdText(Engine.RaceSlots[RACE_CURRENT]).left(8));
    }
    // The title names the race that moved up, not the one just saved.
    UpdateRaceCaption();
    ClearStartDeviceArmed();
    Engine.ArmGun(RACE_CURRENT, true, true);

    Engine.RefreshRaceSummaries();
    if (UseRaceList()) {
        // The visible race box moves to its next race, wrapping to the first.
        RaceSelectionPanel *p = SelectionPanel;
        const bool separate = TRegForm->SeparateSelectionBoxes;
        QComboBox *box = separate ? p->ComboBoxRace : p->ComboBoxRaceList;
        if (!separate && vlmRaceListForm)
            vlmRaceListForm->RefreshRaceList();
        if (box->count() > 0) {
            {
                const QSignalBlocker quiet(box);
                box->setCurrentIndex((box->currentIndex() + 1) % box->count());
            }
            if (separate)
                Selection->ComboBoxRaceLaneChange();
            else
                Selection->ComboBoxRaceListChange();
        }
    }
    Grids->EditFirstUnnamedRow();
    ++Engine.AdvanceCount;
    StartLines->StartLineRacesAdvanced();

    // Both clocks start again from zero, and the display clock is sent afresh.
    for (int slot : {RACE_CURRENT, RACE_NEXT})
        ResetRaceClock(slot);
    Engine.RecountInOut();
    Records->RecalculateTimes();
    ClearClockFlags();

    // NEXT's list moved up with its race: its backup follows at once, and
    // the recovery file names the slots as they are now. Backups queued for
    // the slots as they were go to disk first.
    Saving->RacesAdvanced();
    WriteRecoveryFile();
    // The race that moved up is already under way: its video starts now.
    if (Engine.RaceSlots[RACE_CURRENT].racing) {
        PublishVideoRaceTime();
        if (FinishVideoLinks.SetPendingVideoName)
            FinishVideoLinks.SetPendingVideoName(GetShortRaceId());
        if (FinishVideoLinks.ResetStreaming)
            FinishVideoLinks.ResetStreaming();
    }
}

bool TvlmDrovoraForm::ApplyRaceNumberEdit(const QString &text)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    const int current = Engine.CurrentRaceNumber();
    if (!ok || number < 0 || number > 0xFFFF || number == current)
        return false;
    if (number < current &&
        DialogGateway::message(
            QStringLiteral("New ID is less than current ID\n\nIf any races are run with identical ID numbers the "
                           "results will be overwritten.\n\nAre you sure you want to continue?"),
            QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
            DialogGateway::Icon::Question) != QMessageBox::Yes)
        return false;
    Engine.RaceCounter = quint16(number);
    WriteLastRaceId(number);
    // Kept in the settings too, so that a restart on the same day keeps the edit.
    TRegForm->SetRFIDRaceID(quint16(number));
    Engine.NumberRaceSlots();
    EventNameText = QString::fromLatin1(RaceIdText(Engine.RaceSlots[RACE_CURRENT]).left(8));
    ClearStartDeviceArmed();
    // The start devices learn the new id, and the title shows it.
    Engine.ArmGun(RACE_CURRENT, true, true);
    UpdateRaceCaption();
    if (FinishVideoLinks.SetPendingVideoName)
        FinishVideoLinks.SetPendingVideoName(GetShortRaceId());
    return true;
}

// ---- Meet Manager races ------------------------------------------------------

void TvlmDrovoraForm::InitLaneData(s_gated_race_data &race)
{
    for (int n = 0; n < 20; ++n) {
        s_lane_data &lane = race.lanes[size_t(n)];
        lane = s_lane_data{};
        lane.lane = quint8(n);
        lane.text[LANE_TEXT_STATUS].text = QStringLiteral("OK");
        if (s_unit_data *gate = LaneGateUnits[size_t(n)])
            gate->time_countdown = 0;
    }
    race.race.start_date_time = QDateTime();
    race.race.start_time = 0;
}
