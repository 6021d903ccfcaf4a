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

void InstallDrovoraRadioLinks()
{
    s_radio_screen_links &l = RadioLinks;
    l.raceScreenVisible = [] { return vlmDrovoraForm && vlmDrovoraForm->isVisible(); };
    l.ProcessUnitTrigger = [](s_unit_data *u, quint32 unitTime, quint32 raceClock, quint8 beam, quint16 trip) {
        return vlmDrovoraForm && vlmDrovoraForm->ProcessUnitTrigger(u, unitTime, raceClock, beam, trip);
    };
    l.AddRadioRFIDRead = [](s_unit_data *u, quint8 value, quint32 unitTime, const QByteArray &tag) {
        if (vlmDrovoraForm)
            vlmDrovoraForm->AddRadioRFIDRead(u, value, unitTime, tag);
    };
    l.AcknowledgeWhenStored = [](std::function<void()> acknowledge) {
        if (vlmDrovoraForm)
            vlmDrovoraForm->AcknowledgeWhenStored(std::move(acknowledge));
        else
            acknowledge();
    };
    l.RaceStartCheck = [](s_unit_data *u, const QByteArray &text, quint32 startTime, quint32 further, quint8 kind,
                          quint32 raceClock) {
        if (vlmDrovoraForm)
            vlmDrovoraForm->RaceStartCheck(u, text, startTime, further, kind, raceClock);
    };
    l.GetRaceActiveFlag = [](int slot) { return vlmDrovoraForm ? vlmDrovoraForm->GetRaceActiveFlag(slot) : nullptr; };
    l.GetRaceFinishFlag = [](int slot) { return vlmDrovoraForm ? vlmDrovoraForm->GetRaceFinishFlag(slot) : nullptr; };
    l.SetRaceClockOffset = [](int slot, qint32 time) {
        if (vlmDrovoraForm)
            vlmDrovoraForm->SetRaceClockOffset(slot, time);
    };
    l.ClearUnitRaceFlags = [](s_unit_data *u) {
        if (vlmDrovoraForm)
            vlmDrovoraForm->ClearUnitRaceFlags(u);
    };
    l.GetUnitLaneBase = [](int type) { return vlmDrovoraForm ? vlmDrovoraForm->GetUnitLaneBase(quint8(type)) : 0; };
    l.HandleIAmHere = [](s_unit_data *u) { return vlmDrovoraForm && vlmDrovoraForm->HandleIAmHere(u); };
    l.UpdateRaceStatus = [] {
        if (vlmDrovoraForm)
            vlmDrovoraForm->UpdateRaceStatus();
    };
    l.SetGateAlignment = [](qint32 serial, quint16 beams) {
        if (vlmDrovoraForm)
            vlmDrovoraForm->SetGateAlignment(serial, beams);
    };
    l.RepaintRaceGrid = [] {
        if (vlmDrovoraForm)
            vlmDrovoraForm->RaceGrid()->refreshAll(); // the cells, not the whole screen
    };
    l.HandleStartLineAppData = [](const quint8 *payload, int length) {
        if (vlmDrovoraForm)
            vlmDrovoraForm->HandleStartLineAppData(payload, length);
    };
    l.HandleStartLineAppDone = [](const quint8 *payload, int length) {
        if (vlmDrovoraForm)
            vlmDrovoraForm->HandleStartLineAppDone(payload, length);
    };
    l.RaceScreenTag = [](QObject *, const QByteArray &tag) {
        if (!vlmDrovoraForm || QApplication::activeWindow() != vlmDrovoraForm)
            return false;
        vlmDrovoraForm->SerialTagReceived(tag);
        return true;
    };
    // What the radio test screen reads and drives.
    l.GetRaceSlotView = [](int slot, s_race_slot_view &v) {
        if (!vlmDrovoraForm || slot < 0 || slot >= RACE_SLOT_COUNT)
            return false;
        const s_race_data &r = vlmDrovoraForm->RaceSlots[size_t(slot)];
        v.state = r.state;
        v.racing = r.racing;
        v.event = r.event_name;
        v.raceId = RaceIdText(r);
        v.comment =
            QString::fromLatin1(QByteArray(r.second_id.data(), int(qstrnlen(r.second_id.data(), r.second_id.size()))));
        v.dateTime = r.start_date_time;
        v.startTime = quint32(r.start_time);
        v.offset = r.start_offset;
        return true;
    };
    // The gate panel belongs to the race screen; it is shown with it.
    l.raceGatePanelVisible = [] { return vlmDrovoraForm && vlmDrovoraForm->isVisible(); };
    l.AddTimeForID = [](const QByteArray &id, quint32 time, quint8 type, quint8 lane) {
        if (vlmDrovoraForm)
            vlmDrovoraForm->AddTimeForID(id, time, type, lane, 0);
    };
    l.RFIDTagReceived = [](QObject *sender, const QByteArray &tag, quint32 time, quint8 antenna) {
        if (vlmDrovoraForm)
            vlmDrovoraForm->RFIDTagReceived(sender, tag, time, antenna);
    };
    l.GetEventPBs = [](int event, s_event_pb_view &pbs) {
        const s_pb_event_record *record = vlmPersonalBestForm ? vlmPersonalBestForm->GetEventPBs(event) : nullptr;
        if (!record)
            return false;
        pbs.ids = record->ids;
        pbs.locations = record->locationNames;
        pbs.results = record->results;
        return true;
    };
    l.LookupMemberName = [](const QString &id) {
        QString guid, rfid, number, name, agegroup, gender, club, course, category, wave;
        if (vlmMemberDataForm && vlmMemberDataForm->LookupMember(id, guid, rfid, number, name, agegroup, gender, club,
                                                                 course, category, wave))
            return name;
        return QString();
    };
    // The race screen's receive function: unit traffic goes to the shared
    // race dispatcher. It stays installed for the life of the program.
    if (!RadioMessageHandler)
        RadioMessageHandler = &DispatchRadioMessage;
}
