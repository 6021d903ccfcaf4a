#pragma once

// Stand-ins for the screens the radio services talk to. A test fills the
// hooks it needs with lambdas. An empty hook hands the call on to the link
// that was registered before the stand-in (a real screen's link installed by
// the test), or, without one, answers as an absent screen would: not
// visible, not taken, nothing done, a report acknowledged at once. Each
// accessor registers a fresh stand-in whenever its slot in RadioLinks holds
// anything else (null after a reset, or a real link installed since), so
// resetting RadioLinks clears every hook and installing a link undoes them.

#include "radio/RadioScreenLinks.h"
#include "radio/Unitdata.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace radiolinkstandins {
// Returns the stand-in registered in `slot`, registering a fresh one over
// whatever the slot holds now.
template <class StandIn, class Interface> StandIn &registered(Interface *&slot)
{
    static std::unique_ptr<StandIn> standIn;
    if (!standIn || slot != standIn.get()) {
        auto fresh = std::make_unique<StandIn>();
        fresh->base = slot;
        standIn = std::move(fresh);
        slot = standIn.get();
    }
    return *standIn;
}
} // namespace radiolinkstandins

struct s_race_screen_hooks
{
    std::function<bool()> raceScreenVisible;
    std::function<bool(s_unit_data *unit, quint32 unitTime, quint32 raceClock, quint8 beam, quint16 trip)>
        ProcessUnitTrigger;
    std::function<void(s_unit_data *unit, quint8 value, quint32 unitTime, const QByteArray &tag12)> AddRadioRFIDRead;
    // The hook receives the callback itself and may keep it to run later, which is how a test
    // delays an acknowledgement. Setting this hook also makes holdsAcknowledgements() answer true.
    std::function<void(std::function<void()> acknowledge)> AcknowledgeWhenStored;
    std::function<void(s_unit_data *unit, const QByteArray &startText30, quint32 startTime, quint32 further,
                       quint8 startKind, quint32 raceClock)>
        RaceStartCheck;
    // The returned pointer is handed straight to the caller, so the flag it points to must outlive
    // the caller's use of it; a local variable of the lambda would not do.
    std::function<bool *(int slot)> GetRaceActiveFlag;
    std::function<bool *(int slot)> GetRaceFinishFlag;
    std::function<void(int slot, qint32 unitRaceTime, quint32 arrivalClock)> SetRaceClockOffset;
    std::function<void(s_unit_data *unit)> ClearUnitRaceFlags;
    std::function<int(int type)> GetUnitLaneBase;
    std::function<bool(s_unit_data *unit)> HandleIAmHere;
    std::function<void()> UpdateRaceStatus;
    std::function<void(qint32 serial, quint16 beams)> SetGateAlignment;
    std::function<void()> RepaintRaceGrid;
    std::function<void(const quint8 *payload, int length)> HandleStartLineAppData;
    std::function<void(const quint8 *payload, int length)> HandleStartLineAppDone;
    // The hook fills the view through the reference and returns whether it did.
    std::function<bool(int slot, s_race_slot_view &view)> GetRaceSlotView;
    std::function<bool()> raceGatePanelVisible;
    std::function<void(const QByteArray &id, quint32 time, quint8 type, quint8 lane)> AddTimeForID;
    std::function<void(QObject *sender, const QByteArray &tag, quint32 time, quint8 antenna)> RFIDTagReceived;
};

// Methods with a result return from the first link of the chain that exists; those without one do
// nothing when neither hook nor base is there, except AcknowledgeWhenStored().
class TRaceScreenStandIn final : public IRadioRaceScreen
{
  public:
    s_race_screen_hooks hooks;
    IRadioRaceScreen *base = nullptr;

    bool raceScreenVisible() override
    {
        if (hooks.raceScreenVisible)
            return hooks.raceScreenVisible();
        return base ? base->raceScreenVisible() : false;
    }
    bool ProcessUnitTrigger(s_unit_data *unit, quint32 unitTime, quint32 raceClock, quint8 beam, quint16 trip) override
    {
        if (hooks.ProcessUnitTrigger)
            return hooks.ProcessUnitTrigger(unit, unitTime, raceClock, beam, trip);
        return base ? base->ProcessUnitTrigger(unit, unitTime, raceClock, beam, trip) : false;
    }
    void AddRadioRFIDRead(s_unit_data *unit, quint8 value, quint32 unitTime, const QByteArray &tag12) override
    {
        if (hooks.AddRadioRFIDRead)
            hooks.AddRadioRFIDRead(unit, value, unitTime, tag12);
        else if (base)
            base->AddRadioRFIDRead(unit, value, unitTime, tag12);
    }
    void AcknowledgeWhenStored(std::function<void()> acknowledge) override
    {
        // Exactly one branch runs, so the callback is moved at most once. The last branch must
        // call it: with nobody to hold it, the acknowledgement would otherwise never be given.
        if (hooks.AcknowledgeWhenStored)
            hooks.AcknowledgeWhenStored(std::move(acknowledge));
        else if (base)
            base->AcknowledgeWhenStored(std::move(acknowledge));
        else
            acknowledge();
    }
    // Answers wait only where a hook or the link below holds them.
    bool holdsAcknowledgements() override
    {
        // Worked out afresh on each call, so setting or clearing the hook takes effect at once. It
        // agrees with AcknowledgeWhenStored(): with no hook and no base that method acknowledges
        // immediately, and this one says false.
        return bool(hooks.AcknowledgeWhenStored) || (base && base->holdsAcknowledgements());
    }
    void RaceStartCheck(s_unit_data *unit, const QByteArray &startText30, quint32 startTime, quint32 further,
                        quint8 startKind, quint32 raceClock) override
    {
        if (hooks.RaceStartCheck)
            hooks.RaceStartCheck(unit, startText30, startTime, further, startKind, raceClock);
        else if (base)
            base->RaceStartCheck(unit, startText30, startTime, further, startKind, raceClock);
    }
    bool *GetRaceActiveFlag(int slot) override
    {
        if (hooks.GetRaceActiveFlag)
            return hooks.GetRaceActiveFlag(slot);
        // Without hook or base there is no flag to point to, and the caller gets null.
        return base ? base->GetRaceActiveFlag(slot) : nullptr;
    }
    bool *GetRaceFinishFlag(int slot) override
    {
        if (hooks.GetRaceFinishFlag)
            return hooks.GetRaceFinishFlag(slot);
        return base ? base->GetRaceFinishFlag(slot) : nullptr;
    }
    void SetRaceClockOffset(int slot, qint32 unitRaceTime, quint32 arrivalClock) override
    {
        if (hooks.SetRaceClockOffset)
            hooks.SetRaceClockOffset(slot, unitRaceTime, arrivalClock);
        else if (base)
            base->SetRaceClockOffset(slot, unitRaceTime, arrivalClock);
    }
    void ClearUnitRaceFlags(s_unit_data *unit) override
    {
        if (hooks.ClearUnitRaceFlags)
            hooks.ClearUnitRaceFlags(unit);
        else if (base)
            base->ClearUnitRaceFlags(unit);
    }
    int GetUnitLaneBase(int type) override
    {
        if (hooks.GetUnitLaneBase)
            return hooks.GetUnitLaneBase(type);
        // With neither hook nor base the answer is 20 whatever the type; a test that needs
        // distinct values for each type has to set the hook.
        return base ? base->GetUnitLaneBase(type) : 20;
    }
    bool HandleIAmHere(s_unit_data *unit) override
    {
        if (hooks.HandleIAmHere)
            return hooks.HandleIAmHere(unit);
        return base ? base->HandleIAmHere(unit) : false;
    }
    void UpdateRaceStatus() override
    {
        if (hooks.UpdateRaceStatus)
            hooks.UpdateRaceStatus();
        else if (base)
            base->UpdateRaceStatus();
    }
    void SetGateAlignment(qint32 serial, quint16 beams) override
    {
        if (hooks.SetGateAlignment)
            hooks.SetGateAlignment(serial, beams);
        else if (base)
            base->SetGateAlignment(serial, beams);
    }
    void RepaintRaceGrid() override
    {
        if (hooks.RepaintRaceGrid)
            hooks.RepaintRaceGrid();
        else if (base)
            base->RepaintRaceGrid();
    }
    void HandleStartLineAppData(const quint8 *payload, int length) override
    {
        if (hooks.HandleStartLineAppData)
            hooks.HandleStartLineAppData(payload, length);
        else if (base)
            base->HandleStartLineAppData(payload, length);
    }
    void HandleStartLineAppDone(const quint8 *payload, int length) override
    {
        if (hooks.HandleStartLineAppDone)
            hooks.HandleStartLineAppDone(payload, length);
        else if (base)
            base->HandleStartLineAppDone(payload, length);
    }
    bool GetRaceSlotView(int slot, s_race_slot_view &view) override
    {
        if (hooks.GetRaceSlotView)
            return hooks.GetRaceSlotView(slot, view);
        // On the final false the view is left as the caller passed it.
        return base ? base->GetRaceSlotView(slot, view) : false;
    }
    bool raceGatePanelVisible() override
    {
        if (hooks.raceGatePanelVisible)
            return hooks.raceGatePanelVisible();
        return base ? base->raceGatePanelVisible() : false;
    }
    void AddTimeForID(const QByteArray &id, quint32 time, quint8 type, quint8 lane) override
    {
        if (hooks.AddTimeForID)
            hooks.AddTimeForID(id, time, type, lane);
        else if (base)
            base->AddTimeForID(id, time, type, lane);
    }
    void RFIDTagReceived(QObject *sender, const QByteArray &tag, quint32 time, quint8 antenna) override
    {
        if (hooks.RFIDTagReceived)
            hooks.RFIDTagReceived(sender, tag, time, antenna);
        else if (base)
            base->RFIDTagReceived(sender, tag, time, antenna);
    }
};

inline s_race_screen_hooks &RaceScreenHooks()
{
    return radiolinkstandins::registered<TRaceScreenStandIn>(RadioLinks.raceScreen).hooks;
}

// Hooks for the two lookups of IRadioMemberLookup: one fills a view and reports success, the other
// returns its text directly.
struct s_member_lookup_hooks
{
    std::function<bool(int event, s_event_pb_view &pbs)> GetEventPBs;
    std::function<QString(const QString &id)> LookupMemberName;
};

class TMemberLookupStandIn final : public IRadioMemberLookup
{
  public:
    s_member_lookup_hooks hooks;
    IRadioMemberLookup *base = nullptr;

    bool GetEventPBs(int event, s_event_pb_view &pbs) override
    {
        if (hooks.GetEventPBs)
            return hooks.GetEventPBs(event, pbs);
        return base ? base->GetEventPBs(event, pbs) : false;
    }
    QString LookupMemberName(const QString &id) override
    {
        if (hooks.LookupMemberName)
            return hooks.LookupMemberName(id);
        // An unknown member and an absent lookup look alike to a caller that tests only for an
        // empty name.
        return base ? base->LookupMemberName(id) : QString();
    }
};

inline s_member_lookup_hooks &MemberLookupHooks()
{
    return radiolinkstandins::registered<TMemberLookupStandIn>(RadioLinks.memberLookup).hooks;
}

// AdmitUnit gets a pointer and can change the caller's unit, while QueueUnitUpdateCheck and
// ClearAlignmentWarning get a copy of the structure.
struct s_setup_screen_hooks
{
    std::function<bool()> setupScreenVisible;
    std::function<bool(s_unit_data *unit)> AdmitUnit;
    std::function<int(int type)> FindFreeUnitSlot;
    std::function<void()> RememberUnits;
    std::function<void()> RefreshUnits;
    std::function<void(s_unit_data unit)> QueueUnitUpdateCheck;
    std::function<void(s_unit_data unit)> ClearAlignmentWarning;
    std::function<void(quint16 beams)> ShowGateBeams;
};

// A test that sets only some hooks on top of a real setup screen still gets the real behaviour for
// the rest, through base.
class TSetupScreenStandIn final : public IRadioSetupScreen
{
  public:
    s_setup_screen_hooks hooks;
    IRadioSetupScreen *base = nullptr;

    bool setupScreenVisible() override
    {
        if (hooks.setupScreenVisible)
            return hooks.setupScreenVisible();
        return base ? base->setupScreenVisible() : false;
    }
    bool AdmitUnit(s_unit_data *unit) override
    {
        if (hooks.AdmitUnit)
            return hooks.AdmitUnit(unit);
        // With neither hook nor base no unit is admitted, so a test that needs units accepted must
        // set the hook to return true.
        return base ? base->AdmitUnit(unit) : false;
    }
    int FindFreeUnitSlot(int type) override
    {
        if (hooks.FindFreeUnitSlot)
            return hooks.FindFreeUnitSlot(type);
        return base ? base->FindFreeUnitSlot(type) : 20;
    }
    void RememberUnits() override
    {
        if (hooks.RememberUnits)
            hooks.RememberUnits();
        else if (base)
            base->RememberUnits();
    }
    void RefreshUnits() override
    {
        if (hooks.RefreshUnits)
            hooks.RefreshUnits();
        else if (base)
            base->RefreshUnits();
    }
    void QueueUnitUpdateCheck(s_unit_data unit) override
    {
        // The unit came by value and is copied again on the way on, so what a hook changes in it
        // does not reach the caller.
        if (hooks.QueueUnitUpdateCheck)
            hooks.QueueUnitUpdateCheck(unit);
        else if (base)
            base->QueueUnitUpdateCheck(unit);
    }
    void ClearAlignmentWarning(s_unit_data unit) override
    {
        if (hooks.ClearAlignmentWarning)
            hooks.ClearAlignmentWarning(unit);
        else if (base)
            base->ClearAlignmentWarning(unit);
    }
    void ShowGateBeams(quint16 beams) override
    {
        if (hooks.ShowGateBeams)
            hooks.ShowGateBeams(beams);
        else if (base)
            base->ShowGateBeams(beams);
    }
};

inline s_setup_screen_hooks &SetupScreenHooks()
{
    return radiolinkstandins::registered<TSetupScreenStandIn>(RadioLinks.setupScreen).hooks;
}

// The payload hooks get a bare pointer with its length and must not read beyond length bytes.
struct s_radio_test_screen_hooks
{
    std::function<bool()> radioTestScreenVisible;
    std::function<void(const QString &text)> AddLog;
    std::function<void(const quint8 *payload, int length)> DongleUnitInfo;
    std::function<void(const quint8 *payload, int length)> DongleRaceInfo;
};

// Has no state of its own besides hooks and base; a test that wants to count or collect calls does
// so in variables its lambdas capture.
class TRadioTestScreenStandIn final : public IRadioTestScreen
{
  public:
    s_radio_test_screen_hooks hooks;
    IRadioTestScreen *base = nullptr;

    bool radioTestScreenVisible() override
    {
        if (hooks.radioTestScreenVisible)
            return hooks.radioTestScreenVisible();
        return base ? base->radioTestScreenVisible() : false;
    }
    void AddLog(const QString &text) override
    {
        // Without hook or base the text is dropped, so a test that checks log lines has to set
        // this hook before the code under test runs.
        if (hooks.AddLog)
            hooks.AddLog(text);
        else if (base)
            base->AddLog(text);
    }
    void DongleUnitInfo(const quint8 *payload, int length) override
    {
        if (hooks.DongleUnitInfo)
            hooks.DongleUnitInfo(payload, length);
        else if (base)
            base->DongleUnitInfo(payload, length);
    }
    void DongleRaceInfo(const quint8 *payload, int length) override
    {
        if (hooks.DongleRaceInfo)
            hooks.DongleRaceInfo(payload, length);
        else if (base)
            base->DongleRaceInfo(payload, length);
    }
};

inline s_radio_test_screen_hooks &RadioTestScreenHooks()
{
    return radiolinkstandins::registered<TRadioTestScreenStandIn>(RadioLinks.radioTestScreen).hooks;
}

// AccelerationUnits returns a list of pointers, so the units themselves stay with whoever made
// them and must outlive the caller's use of the list.
struct s_acceleration_hooks
{
    std::function<bool()> accelerationActive;
    std::function<QList<s_unit_data *>()> AccelerationUnits;
    std::function<void(const s_unit_data &unit)> AccelerationAddUnitRecord;
    std::function<bool(s_unit_data *unit, quint32 time, quint8 value)> AccelerationStoreTrigger;
    std::function<bool(xbee_port *link, const quint8 *rfData, int rfLength, quint16 address16, const quint8 *address64)>
        AccelerationHandleUnitMessage;
};

// The methods are independent of each other: setting accelerationActive to answer true does not
// supply any units, which need their own hook or a base.
class TAccelerationStandIn final : public IRadioAcceleration
{
  public:
    s_acceleration_hooks hooks;
    IRadioAcceleration *base = nullptr;

    bool accelerationActive() override
    {
        if (hooks.accelerationActive)
            return hooks.accelerationActive();
        return base ? base->accelerationActive() : false;
    }
    QList<s_unit_data *> AccelerationUnits() override
    {
        if (hooks.AccelerationUnits)
            return hooks.AccelerationUnits();
        // An empty list rather than null, so a caller can loop over it without a test.
        return base ? base->AccelerationUnits() : QList<s_unit_data *>();
    }
    void AccelerationAddUnitRecord(const s_unit_data &unit) override
    {
        if (hooks.AccelerationAddUnitRecord)
            hooks.AccelerationAddUnitRecord(unit);
        else if (base)
            base->AccelerationAddUnitRecord(unit);
    }
    bool AccelerationStoreTrigger(s_unit_data *unit, quint32 time, quint8 value) override
    {
        if (hooks.AccelerationStoreTrigger)
            return hooks.AccelerationStoreTrigger(unit, time, value);
        return base ? base->AccelerationStoreTrigger(unit, time, value) : false;
    }
    bool AccelerationHandleUnitMessage(xbee_port *link, const quint8 *rfData, int rfLength, quint16 address16,
                                       const quint8 *address64) override
    {
        if (hooks.AccelerationHandleUnitMessage)
            return hooks.AccelerationHandleUnitMessage(link, rfData, rfLength, address16, address64);
        // The only yes-or-no method here whose fixed answer is true; the others answer false. A
        // test that needs false from it must set the hook.
        return base ? base->AccelerationHandleUnitMessage(link, rfData, rfLength, address16, address64) : true;
    }
};

inline s_acceleration_hooks &AccelerationHooks()
{
    return radiolinkstandins::registered<TAccelerationStandIn>(RadioLinks.acceleration).hooks;
}

// SetRFIDReaderTagHandler is a hook that itself receives a function. A test can store that handler
// and call it later with a sender and a tag, which plays the part of a reader delivering one.
struct s_settings_screen_hooks
{
    std::function<int()> GetStartMicThreshold;
    std::function<bool()> IsUnitStartSoundOn;
    std::function<bool(QObject *sender, const QByteArray &tag)> SettingsScreenTag;
    std::function<void(std::function<void(QObject *, const QByteArray &)> handler)> SetRFIDReaderTagHandler;
};

// Two of its methods supply setting values and two deal with tags; all four go through the same
// chain of hook, base and fixed answer.
class TSettingsScreenStandIn final : public IRadioSettingsScreen
{
  public:
    s_settings_screen_hooks hooks;
    IRadioSettingsScreen *base = nullptr;

    int GetStartMicThreshold() override
    {
        if (hooks.GetStartMicThreshold)
            return hooks.GetStartMicThreshold();
        // 31 is the answer when no hook or base supplies a threshold, so tests that depend on the
        // value should set it themselves.
        return base ? base->GetStartMicThreshold() : 31;
    }
    bool IsUnitStartSoundOn() override
    {
        if (hooks.IsUnitStartSoundOn)
            return hooks.IsUnitStartSoundOn();
        return base ? base->IsUnitStartSoundOn() : false;
    }
    bool SettingsScreenTag(QObject *sender, const QByteArray &tag) override
    {
        if (hooks.SettingsScreenTag)
            return hooks.SettingsScreenTag(sender, tag);
        // False here reports that the tag was not taken by the settings screen.
        return base ? base->SettingsScreenTag(sender, tag) : false;
    }
    void SetRFIDReaderTagHandler(std::function<void(QObject *, const QByteArray &)> handler) override
    {
        // The handler is moved into the one branch that runs. With neither hook nor base it is
        // dropped when the call returns, and no tag reaches it.
        if (hooks.SetRFIDReaderTagHandler)
            hooks.SetRFIDReaderTagHandler(std::move(handler));
        else if (base)
            base->SetRFIDReaderTagHandler(std::move(handler));
    }
};

inline s_settings_screen_hooks &SettingsScreenHooks()
{
    return radiolinkstandins::registered<TSettingsScreenStandIn>(RadioLinks.settingsScreen).hooks;
}
