#include "racescreen/vlmDrovora.h"

#include "racefiles/BackupSnapshotWriter.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include "core/vlmLogging.h"
#include "race/RaceGridModel.h"
#include "racescreen/UnitTriggerHold.h"
#include "racescreen/RaceGridRegion.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "radio/RadioMessageCodes.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee.h"
#include "radio/xbee_at.h"
#include "radio/xbee_message.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

TvlmDrovoraForm *vlmDrovoraForm = nullptr;

namespace {
bool SendEmptyToUnit(const s_unit_data *unit, quint8 code)
{
    return xbee_send_empty_message(&xbee_send_port, unit->serial, unit->MY_address, unit->address64.data(), code, 0);
}
} // namespace

TvlmDrovoraForm::TvlmDrovoraForm(QWidget *parent) : QWidget(parent), m_raceGrid(new RaceGridModel(this))
{
    CreateParts();
    Engine.SourceNames << QStringLiteral("Finish");
    for (int i = 1; i < SOURCE_COUNT; ++i)
        Engine.SourceNames << QStringLiteral("CP%1").arg(i);

    m_statusPass = new TMemberStatusPass(this);
    m_statusPass->Done = [this] { passEnded(); };
    m_ignoreCheckTimer = new QTimer(this);
    m_ignoreCheckTimer->setInterval(50);
    // These two run for the whole process once started and do nothing while
    // the screen is hidden.
    connect(m_ignoreCheckTimer, &QTimer::timeout, this, [this] {
        if (isVisible())
            TimerRFIDIgnoreCheckTimer();
        // Nothing left to expire: the next seen tag starts it again.
        if (std::all_of(Engine.SeenTags.cbegin(), Engine.SeenTags.cend(), [](const SeenTagList &s) { return s.size() == 0; }))
            m_ignoreCheckTimer->stop();
    });
    m_enterRaceTimer = new QTimer(this);
    m_enterRaceTimer->setInterval(500);
    connect(m_enterRaceTimer, &QTimer::timeout, this, [this] {
        if (isVisible())
            TimerRFIDEnterRaceTimer();
    });

    CreateLifecycleControls();
    CreateScreen();
    // The member file carries the statuses.
    if (vlmMemberDataForm) {
        vlmMemberDataForm->BeforeStatusesWritten = [form = QPointer<TvlmDrovoraForm>(this)] {
            if (form)
                form->SettleMemberRaceStatuses();
        };
        vlmMemberDataForm->WhenStatusesSettled = [form = QPointer<TvlmDrovoraForm>(this)](std::function<void()> then) {
            if (form)
                form->WhenMemberStatusesSettled(std::move(then));
            else
                then();
        };
    }
}

TvlmDrovoraForm::~TvlmDrovoraForm()
{
    // A save or export of the members waiting for a pass is not lost with
    // the screen: the statuses stand as they are.
    for (const std::function<void()> &then : std::exchange(m_whenSettled, {}))
        then();
    Saving->FinishQueuedBackups();
    if (vlmDrovoraFileConsolidatorForm)
        vlmDrovoraFileConsolidatorForm->BackupWriter()->forgetCopies(Saving);
    // The grids ask this form for their captions when the closing window hides
    // them; they go now, while the form is still whole.
    // Only the ones still alive: a grid may already have gone with its panel.
    for (TvlmRaceGridView *view : findChildren<TvlmRaceGridView *>())
        delete view;
    for (RaceGridRegion *region : findChildren<RaceGridRegion *>())
        delete region;
    Grids->ForgetRaceGridView();
    GridRegion = nullptr;
    ForgetHeldUnitTriggers(this);
    if (vlmDrovoraForm == this)
        vlmDrovoraForm = nullptr;
}

void TvlmDrovoraForm::StartEngineTimers()
{
    m_ignoreCheckTimer->start();
    m_enterRaceTimer->start();
    DisplayClocks->StartExternalDisplay();
}

void TvlmDrovoraForm::StopEngineTimers()
{
    m_ignoreCheckTimer->stop();
    m_enterRaceTimer->stop();
    DisplayClocks->StopExternalDisplay();
}

quint32 TvlmDrovoraForm::RaceClock() const
{
    return Engine.RaceClock();
}

bool TvlmDrovoraForm::IsHubConnected() const
{
    // One meaning everywhere: the hub answered and its port is still there.
    return IsHubAnswering();
}

void TvlmDrovoraForm::SendUnitTimeRequest(s_unit_data *unit)
{
    SendEmptyToUnit(unit, MSG_TIME_REQUEST);
}

bool TvlmDrovoraForm::HandleIAmHere(s_unit_data *)
{
    // The race screen admits no unit; the setup screen does.
    return false;
}

// The unit's race time held when its frame arrived, not when the screen got
// round to it: a save or a print in between must not move the start.
void TvlmDrovoraForm::SetRaceClockOffset(int slot, qint32 unitRaceTime, quint32 arrivalClock)
{
    if (slot < 0 || slot >= RACE_SLOT_COUNT)
        return;
    s_race_data &race = Engine.RaceSlots[size_t(slot)];
    if (!race.racing)
        return;
    const qint64 correction = qint64(race.start_time) + unitRaceTime - qint64(arrivalClock);
    race.clock_correction = qint32(std::clamp<qint64>(correction, INT32_MIN, INT32_MAX));
}

void TvlmDrovoraForm::ClearUnitRaceFlags(s_unit_data *unit)
{
    if (!unit)
        return;
    const qint32 serial = unit->serial;
    for (s_unit_data &u : UnitTable)
        if (u.serial == serial)
            u.flags &= ~(UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED);
}

void TvlmDrovoraForm::SendYouAreMineToAll()
{
    for (s_unit_data &u : UnitTable)
        if (u.serial != 0)
            SendYouAreMine(&xbee24_wanted, &u);
}

void TvlmDrovoraForm::TimerRFIDEnterRaceTimer()
{
    const bool active = m_enterRaceTimer->isActive();
    m_enterRaceTimer->stop();
    auto visit = [this](s_unit_data *u) {
        if (!u || u->state == 0 || !(u->flags & UNIT_FLAG_IN_USE))
            return;
        if (Engine.RaceRunning && !(u->flags & UNIT_FLAG_IN_RACE))
            SendEmptyToUnit(u, MSG_RFID_RACE_START);
        else if (!Engine.RaceRunning && (u->flags & UNIT_FLAG_IN_RACE))
            SendEmptyToUnit(u, MSG_RFID_RACE_STOP);
    };
    for (s_unit_data *u : FinishRFIDUnits)
        visit(u);
    for (s_unit_data *u : CheckpointRFIDUnits)
        visit(u);
    if (active)
        m_enterRaceTimer->start();
}
