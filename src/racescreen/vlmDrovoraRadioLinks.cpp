/*
 * Answers the radio code's calls on behalf of the race screen and the member data. Two objects
 * without state of their own implement the radio side's interfaces, and InstallDrovoraRadioLinks
 * stores their addresses in RadioLinks. A call looks up the global form pointer at that moment,
 * then forwards to the form, its engine or one of its parts. No form pointer is kept between
 * calls, so a caller must be ready for the fallback result each time: false, null, zero, an empty
 * name or nothing done.
 */
#include "racescreen/vlmDrovoraRadioLinks.h"

#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "race/RaceGridModel.h"
#include "racescreen/vlmDrovora.h"
#include "radio/RadioScreenLinks.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"

#include <QApplication>

namespace {

// The race screen as the radio services reach it: whichever race form exists
// at the time answers; without one nothing is visible, taken or flagged, and
// a unit's report is acknowledged at once.
class TDrovoraRaceRadioLink final : public IRadioRaceScreen
{
  public:
    bool raceScreenVisible() override { return vlmDrovoraForm && vlmDrovoraForm->isVisible(); }
    bool ProcessUnitTrigger(s_unit_data *u, quint32 unitTime, quint32 raceClock, quint8 beam, quint16 trip) override
    {
        return vlmDrovoraForm && vlmDrovoraForm->ProcessUnitTrigger(u, unitTime, raceClock, beam, trip);
    }
    void AddRadioRFIDRead(s_unit_data *u, quint8 value, quint32 unitTime, const QByteArray &tag) override
    {
        if (vlmDrovoraForm)
            vlmDrovoraForm->AddRadioRFIDRead(u, value, unitTime, tag);
    }
    // The acknowledgement travels as a callback, so Saving decides when it runs. Without a form
    // there is no save to wait for and it runs inside this call, so the caller must have finished
    // its own preparations before calling.
    void AcknowledgeWhenStored(std::function<void()> acknowledge) override
    {
        if (vlmDrovoraForm)
            vlmDrovoraForm->Saving->AcknowledgeWhenStored(std::move(acknowledge));
        else
            acknowledge();
    }
    void RaceStartCheck(s_unit_data *u, const QByteArray &text, quint32 startTime, quint32 further, quint8 kind,
                        quint32 raceClock) override
    {
        if (vlmDrovoraForm)
            vlmDrovoraForm->Engine.RaceStartCheck(u, text, startTime, further, kind, raceClock);
    }
    // Null means that no race form exists, so the caller has to test the pointer before it reads
    // or writes the flag. The same holds for GetRaceFinishFlag.
    bool *GetRaceActiveFlag(int slot) override
    {
        return vlmDrovoraForm ? vlmDrovoraForm->Engine.GetRaceActiveFlag(slot) : nullptr;
    }
    bool *GetRaceFinishFlag(int slot) override
    {
        return vlmDrovoraForm ? vlmDrovoraForm->Engine.GetRaceFinishFlag(slot) : nullptr;
    }
    void SetRaceClockOffset(int slot, qint32 time, quint32 arrivalClock) override
    {
        if (vlmDrovoraForm)
            vlmDrovoraForm->SetRaceClockOffset(slot, time, arrivalClock);
    }
    void ClearUnitRaceFlags(s_unit_data *u) override
    {
        if (vlmDrovoraForm)
            vlmDrovoraForm->ClearUnitRaceFlags(u);
    }
    // The cast keeps only the low eight bits of the type: 256 would reach the engine as 0.
    int GetUnitLaneBase(int type) override
    {
        return vlmDrovoraForm ? vlmDrovoraForm->Engine.GetUnitLaneBase(quint8(type)) : 0;
    }
    bool HandleIAmHere(s_unit_data *u) override { return vlmDrovoraForm && vlmDrovoraForm->HandleIAmHere(u); }
    void UpdateRaceStatus() override
    {
        if (vlmDrovoraForm)
            vlmDrovoraForm->UpdateRaceStatus();
    }
    void SetGateAlignment(qint32 serial, quint16 beams) override
    {
        if (vlmDrovoraForm)
            vlmDrovoraForm->Units->SetGateAlignment(serial, beams);
    }
    void RepaintRaceGrid() override
    {
        if (vlmDrovoraForm)
            vlmDrovoraForm->RaceGrid()->refreshAll(); // the cells, not the whole screen
    }
    void HandleStartLineAppData(const quint8 *payload, int length) override
    {
        if (vlmDrovoraForm)
            vlmDrovoraForm->StartLines->HandleStartLineAppData(payload, length);
    }
    void HandleStartLineAppDone(const quint8 *payload, int length) override
    {
        if (vlmDrovoraForm)
            vlmDrovoraForm->StartLines->HandleStartLineAppDone(payload, length);
    }

    // What the radio test screen reads and drives.
    bool GetRaceSlotView(int slot, s_race_slot_view &v) override
    {
        // The slot is signed, so the negative test has to come before the cast to size_t below,
        // which would turn -1 into a huge index. On false the view is left as the caller passed
        // it.
        if (!vlmDrovoraForm || slot < 0 || slot >= RACE_SLOT_COUNT)
            return false;
        const s_race_data &r = vlmDrovoraForm->Engine.RaceSlots[size_t(slot)];
        v.state = r.state;
        v.racing = r.racing;
        v.event = r.event_name;
        v.raceId = RaceIdText(r);
        // The second id is a fixed character array that may be filled to its last place with no
        // closing zero. The length is therefore the first zero or the array's size, whichever
        // comes first.
        v.comment =
            QString::fromLatin1(QByteArray(r.second_id.data(), int(qstrnlen(r.second_id.data(), r.second_id.size()))));
        v.dateTime = r.start_date_time;
        v.startTime = quint32(r.start_time);
        v.offset = r.start_offset;
        return true;
    }
    // The gate panel belongs to the race screen; it is shown with it.
    bool raceGatePanelVisible() override { return vlmDrovoraForm && vlmDrovoraForm->isVisible(); }
    void AddTimeForID(const QByteArray &id, quint32 time, quint8 type, quint8 lane) override
    {
        if (vlmDrovoraForm)
            vlmDrovoraForm->AddTimeForID(id, time, type, lane, 0);
    }
    void RFIDTagReceived(QObject *sender, const QByteArray &tag, quint32 time, quint8 antenna) override
    {
        if (vlmDrovoraForm)
            vlmDrovoraForm->RFIDTagReceived(sender, tag, time, antenna);
    }
};

// The member side the radio test screen lists personal bests with.
class TDrovoraMemberRadioLink final : public IRadioMemberLookup
{
  public:
    // The three lists come from one record, so they belong together. When there is no record, pbs
    // keeps whatever the caller had in it.
    bool GetEventPBs(int event, s_event_pb_view &pbs) override
    {
        const s_pb_event_record *record = vlmPersonalBestForm ? vlmPersonalBestForm->GetEventPBs(event) : nullptr;
        if (!record)
            return false;
        pbs.ids = record->ids;
        pbs.locations = record->locationNames;
        pbs.results = record->results;
        return true;
    }
    QString LookupMemberName(const QString &id) override
    {
        // LookupMember fills ten strings by reference. Only the name is wanted here; the other
        // nine just satisfy its signature.
        QString guid, rfid, number, name, agegroup, gender, club, course, category, wave;
        if (vlmMemberDataForm && vlmMemberDataForm->LookupMember(id, guid, rfid, number, name, agegroup, gender, club,
                                                                 course, category, wave))
            return name;
        return QString();
    }
};

// These live as long as the program, which RadioLinks needs because it holds only their addresses.
TDrovoraRaceRadioLink DrovoraRaceRadioLink;
TDrovoraMemberRadioLink DrovoraMemberRadioLink;

} // namespace

// A second call stores the same addresses again and leaves a message handler that is already set
// alone.
void InstallDrovoraRadioLinks()
{
    s_radio_screen_links &l = RadioLinks;
    l.raceScreen = &DrovoraRaceRadioLink;
    l.memberLookup = &DrovoraMemberRadioLink;
    l.RaceScreenTag = [](QObject *, const QByteArray &tag) {
        // A tag is taken only while the race screen is the active window. With a dialog in front,
        // the dialog is the active window, and false tells the caller that the tag was not used
        // here.
        if (!vlmDrovoraForm || QApplication::activeWindow() != vlmDrovoraForm)
            return false;
        vlmDrovoraForm->SerialTagReceived(tag);
        return true;
    };
    // The race screen's receive function: unit traffic goes to the shared
    // race dispatcher. It stays installed for the life of the program.
    if (!RadioMessageHandler)
        RadioMessageHandler = &DispatchRadioMessage;
}
