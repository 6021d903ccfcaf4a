// The race screen's status display: soft-button pictures from the race
// states, the members' race statuses and the
// start-line link poll.

#include "racescreen/vlmDrovora.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/vlmImageLists.h"
#include "members/vlmMemberData.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceLowerPanel.h"
#include "racescreen/RaceSelectionPanel.h"
#include "radio/RadioMessageCodes.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "stations/vlmMemberCheckInStatus.h"
#include "stations/vlmStationMessages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

void TvlmDrovoraForm::UpdateRaceButtons()
{
    if (!ControlBar)
        return;
    std::array<TImageList *, 4> &SoftButtonLists = SoftButtons->SoftButtonLists;
    SoftButtonLists.fill(nullptr);

    const s_race_data &current = Engine.RaceSlots[RACE_CURRENT];
    ControlBar->PanelBlanketTime->setVisible(Engine.BlanketPanelShown);
    const int type = Engine.RaceType();
    const bool packLike = type == 1 || type == 3 || type == 5;
    QLabel *reading = ControlBar->LabelReadingTimes;
    auto list = [](TImageList *Til::*member) { return il ? il->*member : nullptr; };
    bool idEntry = false;
    switch (current.state) {
    case RACE_STATE_SETUP:
    case RACE_STATE_IDLE:
        reading->show();
        break;
    case RACE_STATE_ARMED: {
        bool ready = true;
        for (const s_checkpoint &cp : Engine.Checkpoints)
            if (cp.in_use && cp.racing)
                ready = false; // a checkpoint has not left the previous race
        if (UseMeetManagerFile() && Selection->MeetManagerRaceIndex <= 0)
            ready = false;
        if (ready) {
            SoftButtonLists[1] = list(&Til::ButtonStart);
            reading->hide();
        } else {
            reading->show();
        }
        break;
    }
    case RACE_STATE_IN_PROGRESS:
        if (!Engine.RaceSlots[RACE_NEXT].racing)
            SoftButtonLists[0] = list(&Til::ButtonRerun);
        SoftButtonLists[1] = list(&Til::ButtonStop);
        if (packLike) {
            SoftButtonLists[2] = list(&Til::ButtonTrigger);
            idEntry = true;
        }
        reading->hide();
        break;
    case RACE_STATE_FINISHED:
        SoftButtonLists[0] = list(&Til::ButtonDelete);
        SoftButtonLists[2] = list(&Til::ButtonSave);
        if (packLike)
            SoftButtonLists[1] = list(&Til::ButtonAdd);
        reading->hide();
        break;
    default: // Start, Save, Delete
        reading->hide();
        break;
    }

    const quint8 next = Engine.RaceSlots[RACE_NEXT].state;
    const bool simultaneous = TRegForm && TRegForm->SimultaneousRaces;
    if (next < RACE_STATE_ARMED) {
        Lifecycle->ButtonStartNextRace->hide();
    } else if (next == RACE_STATE_ARMED) {
        SoftButtonLists[3] = list(&Til::ButtonStartSmall);
        if (simultaneous)
            Lifecycle->ButtonStartNextRace->show();
    } else if (next <= RACE_STATE_FINISHED) {
        SoftButtonLists[3] = list(&Til::ButtonRerunSmall);
        if (simultaneous)
            Lifecycle->ButtonStartNextRace->show();
    } else {
        Lifecycle->ButtonStartNextRace->hide();
    }

    ControlBar->LabelID->setVisible(idEntry);
    ControlBar->EditID->setVisible(idEntry);
    // A button keeps its picture when the state leaves it the same: clearing
    // and redrawing it on every time repainted the whole bar.
    SoftButtons->ShowPictures();
    Readers->UpdateAntennaWarnings();
}

void TvlmDrovoraForm::UpdateMemberRaceStatuses()
{
    if (!vlmMemberDataForm)
        return;
    TMemberCheckInList *checkedIn = vlmMemberCheckInStatusForm ? &vlmMemberCheckInStatusForm->CheckInList : nullptr;
    // A file to be read and bound whole is read on a worker and bound in
    // slices first; one pass at the end serves every pass asked meanwhile.
    if (checkedIn && checkedIn->ReadAheadIfWhole(vlmMemberCheckInStatusForm)) {
        if (!m_passWaitsForRead) {
            // A pass under way would end on the file as it was.
            m_statusPass->Cancel();
            m_memberStatusesDue = m_passWaitsForRead = true;
            checkedIn->WhenReady([form = QPointer<TvlmDrovoraForm>(this)] {
                if (form && form->m_passWaitsForRead)
                    form->passMemberRaceStatuses();
            });
        }
        return;
    }
    passMemberRaceStatuses();
}

void TvlmDrovoraForm::SettleMemberRaceStatuses()
{
    if (!m_memberStatusesDue)
        return;
    if (!m_statusPass->Running())
        passMemberRaceStatuses();
    m_statusPass->Finish();
}

void TvlmDrovoraForm::WhenMemberStatusesSettled(std::function<void()> then)
{
    if (m_memberStatusesDue)
        m_whenSettled.append(std::move(then));
    else
        then();
}

void TvlmDrovoraForm::runAfterPass()
{
    for (const std::function<void()> &then : std::exchange(m_afterPass, {}))
        then();
    // What ran may have asked another pass that waits: the rest waits with it.
    if (!m_memberStatusesDue)
        for (const std::function<void()> &then : std::exchange(m_whenSettled, {}))
            then();
}

namespace {
void markMemberOfRecord(const s_RFID_trigger_data &record)
{
    const s_member_data_ptr member = FindMemberOfTrigger(record);
    if (!member)
        return;
    if (record.source == 0)
        member->racestatus = 1;
    else if (member->racestatus != 1)
        member->racestatus = 0;
}
} // namespace

void TvlmDrovoraForm::MarkRecordsMember(const TriggerRef &record)
{
    if (!record)
        return;
    // The mark goes over the member's whole status, not one a later pass
    // would set again. With a pass due (waiting for the check-in file's
    // read, or under way a slice a turn) the mark waits too: the pass makes
    // it after the statuses it sets, and whatever reads the statuses makes
    // that pass first. Making
    // the pass here held the timing road while a big centre's file was
    // parsed and bound.
    if (m_memberStatusesDue) {
        m_marksDue.append(record);
        return;
    }
    markMemberOfRecord(*record);
}

void TvlmDrovoraForm::passMemberRaceStatuses()
{
    // The read below can end the read-ahead a pass waits for: this pass is that one.
    m_passWaitsForRead = false;
    if (!vlmMemberDataForm) {
        m_memberStatusesDue = false;
        runAfterPass();
        return;
    }
    if (vlmMemberCheckInStatusForm)
        vlmMemberCheckInStatusForm->CheckInList.Refresh();
    m_memberStatusesDue = true;
    // Members missing from a non-empty checked-in list did not check in.
    // One look-up a member: a pass over the checked-in list for each member
    // of a big centre held the screen for minutes.
    m_statusPass->Start(
        vlmMemberDataForm,
        []() -> std::optional<TCheckedInSet> {
            TMemberCheckInList *checkedIn =
                vlmMemberCheckInStatusForm ? &vlmMemberCheckInStatusForm->CheckInList : nullptr;
            if (checkedIn && checkedIn->Count > 0)
                return checkedIn->CheckedInLookup();
            return std::nullopt;
        },
        Engine.TimeLists[0]);
}

void TvlmDrovoraForm::passEnded()
{
    TMemberCheckInList *checkedIn = vlmMemberCheckInStatusForm ? &vlmMemberCheckInStatusForm->CheckInList : nullptr;
    if (vlmMemberDataForm && checkedIn && checkedIn->Count > 0)
        qCInfo(lcStations).noquote() << "race screen:" << m_statusPass->NotCheckedIn() << "members not checked in of"
                                     << vlmMemberDataForm->MemberList.size();
    m_memberStatusesDue = false;
    for (const TriggerRef &r : std::exchange(m_marksDue, {}))
        markMemberOfRecord(*r);
    Dialogs->RefreshMemberStatusWindow();
    runAfterPass();
}

void TvlmDrovoraForm::TimerRFIDConnectTimer()
{
    // The link message to the start-line station goes out through the
    // station network; without it no start-line link is ever in use, so the
    // poll only keeps its cycle.
    TimerRFIDConnect->stop();
    TimerRFIDConnect->start();
}

void TvlmDrovoraForm::LabelEventNameClick()
{
    if (!vlmSettingsForm || !TRegForm)
        return;
    // The name is one path segment of the address, whatever it holds.
    vlmSettingsForm->OpenWithShell(TRegForm->LiveResultsAddress + QStringLiteral("adventure/live/") +
                                   QString::fromLatin1(QUrl::toPercentEncoding(SelectionPanel->EditEventName->text())));
}
