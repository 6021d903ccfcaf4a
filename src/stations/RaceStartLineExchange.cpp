/*
 * Keeps the members on the race slots' start lanes in step with an outside start line, reached
 * through the web service or by radio. A repeating timer runs one web exchange at a time, chosen
 * by the source setting, and a second timer reports completed sets. Radio messages enter through
 * TakeStartLineAppMessage, which checks them and hands events and lane lists on to the slot their
 * set number stands for. Both ways write into the engine's RaceSlots, copy the member to time
 * records of the same lane and turn the slot's lamp green. Web answers come later, so their
 * callbacks must cope with the exchange having been destroyed.
 */
#include "stations/RaceStartLineExchange.h"

#include "core/Hv_event_list.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "race/RaceEngine.h"
#include "race/RaceGridModel.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceSelectionPanel.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"
#include "settings/SettingsWebBox.h"
#include "settings/vlmSettings.h"
#include "stations/vlmStartLineRFIDList.h"
#include "stations/vlmStationMessages.h"
#include "web/vlmWeb.h"

#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>

// The threshold is warning, so the qCInfo lines of this category stay silent until a logging rule
// enables them.
Q_LOGGING_CATEGORY(lcWebStartLine, "velmora.racescreen.startline", QtWarningMsg)

namespace {

// SetStartLineMember treats this GUID like an empty one and stores an empty text in its place.
const QString NoMemberGuid = QStringLiteral("00000000-0000-0000-0000-000000000000");

// False while there is no settings form, so code that runs only after this returned true may use
// TRegForm without a check of its own.
bool StartLineOn()
{
    return TRegForm && TRegForm->StartLineProcess;
}

// As used below, 0 posts and reads back lanes per race, 1 fetches whole sets from the service, and
// 2 leaves the data to the radio app. Without a settings form it is 0.
int StartLineSourceSetting()
{
    return TRegForm ? int(TRegForm->StartLineSource) : 0;
}

// Lane labels, first lane in use and the end of the lanes in use of the race
// type; false for a race type without start-line lanes.
bool StartLineLanes(int raceType, QStringList &labels, int &first, int &end)
{
    labels.clear();
    if (raceType == 0) {
        // Indexes count from 0 and `end` is exclusive: StartLane 3 with NumberOfLanes 8 gives
        // first 2 and end 8, so indexes 2 to 7 are in use, labelled "3" to "8".
        for (int i = 0; i < 20; ++i)
            labels << QString::number(i + 1);
        first = TRegForm->StartLane - 1;
        end = TRegForm->NumberOfLanes;
        return true;
    }
    if (raceType == 2) {
        // Here the label equals the index, so index 0 is labelled "0", unlike race type 0 where it
        // is "1".
        for (int i = 0; i < 20; ++i)
            labels << QString::number(i);
        first = TRegForm->TriggerStartLane - 1;
        end = TRegForm->TriggerNumberOfLanes;
        return true;
    }
    return false;
}

// A lane with no unit assigned (null) does not count as switched off, so it stays open.
bool SwitchedOff(const s_unit_data *unit)
{
    return unit && unit->state == 3;
}

// Reads a whole number; -1 when the text is none.
int NumberOrMinusOne(const QString &text)
{
    // Blanks around the number are accepted, so " 7 " gives 7. A text such as "-5" parses and
    // comes back as -5, which is why callers test for a negative value and not for -1 alone.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : -1;
}

// Fills a member entry from the member store's record (GUID, RFID, number,
// name, age group, gender, club, course, category and wave); false when the
// store has no such member (the entry is left as it is).
bool FillFromMember(s_member_data &entry, const s_member_data_ptr &member)
{
    if (!member)
        return false;
    entry.guid = member->guid;
    entry.rfid = member->rfid;
    entry.membershipnumber = member->membershipnumber;
    // The display name falls back to the two name parts: an empty athlete with "Ann" and "Lee"
    // becomes "Ann Lee". The parts themselves are not copied to the entry.
    entry.athlete =
        member->athlete.isEmpty() ? member->firstname + QLatin1Char(' ') + member->surname : member->athlete;
    entry.agegroup = member->agegroup;
    entry.gender = member->gender;
    entry.club = member->club;
    entry.Course = member->Course;
    entry.Category = member->Category;
    entry.WaveNo = member->WaveNo;
    return true;
}

// Empties what FillFromMember writes, and the first name and surname too, so that a former member
// does not show through when the lane's new one is not in the store.
void ClearMemberEntry(s_member_data &entry)
{
    for (QString *field : {&entry.guid, &entry.rfid, &entry.membershipnumber, &entry.athlete, &entry.firstname,
                           &entry.surname, &entry.agegroup, &entry.gender, &entry.club, &entry.Category})
        field->clear();
    entry.Course.clear();
    entry.WaveNo.clear();
}

// The member entry of lane n goes into the slot's time records of that lane
// (the queued race has none of its own); those taken from a start list keep
// their member when asked.
void CopyLaneToTimeRecords(RaceStartLineExchange *form, int slot, int n, bool skipStartListed)
{
    if (slot != RACE_CURRENT && slot != RACE_NEXT)
        return;
    bool changed = false;
    // A slot may hold several records of one lane, so the loop goes through the whole list and
    // does not stop at the first match.
    for (const TriggerRef &record : std::as_const(form->Host().Engine().TimeLists[size_t(slot)])) {
        if (!record || record->lane != n || (skipStartListed && record->startListFlag))
            continue;
        TRaceEngine &engine = form->Host().Engine();
        // The record is changed inside the engine's edit call; the callback copies the lane's
        // member entry, which must therefore be filled before this function is called.
        engine.EditTimeRecord(
            record, [&](s_RFID_trigger_data &e) { CopyRaceMemberToTrigger(engine.RaceSlots[size_t(slot)], n, e); });
        changed = true;
    }
    // Only the current race's records notify the engine and repaint the grid, and they do so once
    // after the loop, not once per record.
    if (changed && slot == RACE_CURRENT) {
        form->Host().Engine().TimeRecordMemberChanged();
        if (RaceGridModel *grid = form->Host().ShownGrid())
            grid->refreshAll();
    }
}

bool GridBeingEdited(RaceStartLineExchange *form)
{
    return form->Host().GridBeingEdited();
}

// The lanes the service read back for a slot: each lane's member from its
// membership number, logged line by line.
void ApplyReadBack(RaceStartLineExchange *form, int slot, const s_race_start_get_data &get)
{
    // The lamp reports that an answer came, so it turns green even when the answer holds no usable
    // lane.
    form->SetStartLineLamp(slot, true);
    s_race_data &race = form->Host().Engine().RaceSlots[size_t(slot)];
    QStringList log{get.eventId};
    for (const s_race_start_get_data::Lane &lane : get.lanes) {
        const int n = NumberOrMinusOne(lane.laneNumber);
        // The size is cast to int to keep the comparison signed: a lane number of -1 passes this
        // test and is caught by the next one. Both must come before the number is used as an
        // index.
        if (n >= int(race.members.size())) {
            // No member entry of that lane: nothing is written.
            qCWarning(lcWebStartLine) << "read-back lane" << n << "out of range, ignored";
            continue;
        }
        if (n < 0) {
            log << QStringLiteral("%1: already populated").arg(n);
            continue;
        }
        s_member_data &entry = race.members[size_t(n)];
        // Cleared before the membership number is looked at, so a lane that came back without a
        // usable number ends up with these fields empty.
        for (QString *field : {&entry.guid, &entry.rfid, &entry.membershipnumber, &entry.firstname, &entry.surname,
                               &entry.agegroup, &entry.gender, &entry.club})
            field->clear();
        const int number = NumberOrMinusOne(lane.membershipNumber);
        if (number < 0)
            continue;
        // Writing the parsed number back normalises it, so "007" is stored and looked up as "7".
        // When the store does not know it, the entry keeps the bare number.
        entry.membershipnumber = QString::number(number);
        if (vlmMemberDataForm)
            FillFromMember(entry, vlmMemberDataForm->FindMemberByNumber(entry.membershipnumber));
        // Passing true leaves records taken from a start list with the member they already have.
        CopyLaneToTimeRecords(form, slot, n, true);
        qCInfo(lcWebStartLine).noquote() << "start line: slot" << slot << "lane" << n << "is member"
                                         << entry.membershipnumber << entry.athlete;
        log << QStringLiteral("%1: populated with id #%2").arg(n).arg(lane.membershipNumber);
    }
    if (vlmLog)
        vlmLog->WriteEntry(QStringLiteral("Downloaded race data"), log);
    // Filtering changes the rows shown, so it is left out while someone is editing in the grid.
    if (!GridBeingEdited(form))
        form->Host().FilterRaceGridRows();
}

} // namespace

RaceStartLineExchange::RaceStartLineExchange(RaceStartLineHost &host, QObject *parent) : QObject(parent), m_host(host)
{
    // This timer stays idle until StartWebData, whereas the set-complete timer below runs from
    // construction on. Both are children of this object and are deleted with it.
    TimerGetWebData = new QTimer(this);
    TimerGetWebData->setInterval(5000);
    connect(TimerGetWebData, &QTimer::timeout, this, &RaceStartLineExchange::TimerGetWebDataTimer);
    TimerAppStartLineComplete = new QTimer(this);
    TimerAppStartLineComplete->setInterval(250);
    connect(TimerAppStartLineComplete, &QTimer::timeout, this, &RaceStartLineExchange::TimerAppStartLineCompleteTimer);
    TimerAppStartLineComplete->start();
}

void RaceStartLineExchange::StartWebData()
{
    // The flag matters besides the timer: an exchange under way has stopped the timer, and its end
    // starts it again only while the flag is set.
    WebDataOn = true;
    TimerGetWebData->start();
}

// A request already sent is not cancelled. Its answer is still applied, but no further round
// follows.
void RaceStartLineExchange::StopWebData()
{
    WebDataOn = false;
    TimerGetWebData->stop();
}

// What the exchange keeps between ticks: the records of the requests under way.
struct TWebStartLineRecords
{
    // One instance is shared by all steps of an exchange round and lives until the last callback
    // holding it is gone, because the web calls are given references and pointers into it.
    s_race_start_put_data put;
    s_race_start_get_data get;
};

QString RaceStartLineExchange::StartLineRaceId(int slot) const
{
    // An invalid slot yields an empty id.
    if (slot < 0 || slot >= RACE_SLOT_COUNT)
        return {};
    const QString id = QString::fromLatin1(RaceIdText(m_host.Engine().RaceSlots[size_t(slot)]));
    // The engine's ids: "Race-", the number and the date are what the service keys on.
    return id.startsWith(QLatin1String("Race-")) ? id.left(19) : id;
}

void RaceStartLineExchange::SetStartLineLamp(int slot, bool delivered)
{
    // There are two lamps: slot 0 has the first and every other slot shares the second, so the
    // latest of those to report decides its colour.
    StartLineDelivered[slot == 0 ? 0 : 1] = delivered;
    UpdateStartLineLamps();
}

void RaceStartLineExchange::UpdateStartLineLamps()
{
    RaceControlBar *bar = m_host.StartLineBar();
    if (!bar || !bar->LEDCurrentStartLine)
        return;
    const bool on = StartLineOn();
    // The second lamp shows only when simultaneous races are set. Testing `on` first also guards
    // the settings form against being null.
    const bool both = on && TRegForm->SimultaneousRaces;
    const std::array<QLabel *, 2> lamps{{bar->LEDCurrentStartLine, bar->LEDNextStartLine}};
    for (size_t i = 0; i < lamps.size(); ++i) {
        const QColor colour = StartLineDelivered[i] ? QColor(0, 255, 0) : QColor(255, 165, 0);
        // A style sheet set again repolishes and repaints the lamp.
        const QString sheet =
            QStringLiteral("background-color: %1; border-radius: 7px; border: 1px solid gray;").arg(colour.name());
        if (lamps[i]->styleSheet() != sheet)
            lamps[i]->setStyleSheet(sheet);
        lamps[i]->setToolTip(StartLineDelivered[i] ? QStringLiteral("Start line lanes received")
                                                   : QStringLiteral("Waiting for the start line"));
        lamps[i]->setVisible(i == 0 ? on : both);
    }
}

void RaceStartLineExchange::StartLineRacesAdvanced()
{
    // The next race has become the current one, so its lamp state moves along and the new next
    // race starts as waiting: {false, true} becomes {true, false}.
    StartLineDelivered = {{StartLineDelivered[1], false}};
    UpdateStartLineLamps();
    CurrentSetUpdateFlag = true;
    // Advances are counted, not just flagged: two races advanced before the service answers need
    // two updates, and TimerAppStartLineCompleteTimer works the count off one by one.
    ++PendingCurrentSetUpdates;
    // An app's set number is known once its first message came.
    if (CurrentSetNumber != 0)
        CurrentSetNumber = StartLineSetAfter(CurrentSetNumber);
    // The slots have moved by now, so this is the event name of the race that has just become
    // current. An empty name leaves the selection as it is.
    const QString &event = m_host.Engine().RaceSlots[RACE_CURRENT].event_name;
    if (StartLineOn() && StartLineSourceSetting() == 0 && !event.isEmpty())
        SelectEventByName(event);
}

void RaceStartLineExchange::SelectEventByName(const QString &name)
{
    const RaceSelectionPanel *panel = m_host.Selection();
    QComboBox *box = panel ? panel->ComboBoxEvent : nullptr;
    if (!box)
        return;
    int at = box->findText(name);
    if (at < 0 && TRegForm) {
        // A catalogue event the box does not list becomes one for both kinds of race.
        bool marked = false;
        // The smaller of the stored count and the real list size bounds the loop, so a count that
        // is too large cannot read past the list. Entry 0 is not searched.
        const int count = qMin(int(TRegForm->NewEventCount), int(TRegForm->EventList.size()));
        for (int i = 1; i < count; ++i) {
            s_event_entry entry = TRegForm->GetEvent(i);
            if (entry.name != name)
                continue;
            // The bits are added with OR, so flags the event already has are kept: 0x01 becomes
            // 0x07.
            entry.type |= 0x02 | 0x04;
            TRegForm->SetEvent(i, entry);
            marked = true;
        }
        if (marked) {
            // The box is rebuilt from the changed catalogue, so the position has to be looked up
            // again.
            m_host.LoadEventCombo();
            at = box->findText(name);
        }
    }
    // A name still not found selects the first entry instead of keeping the previous event.
    box->setCurrentIndex(at >= 0 ? at : 0);
}

void RaceStartLineExchange::SelectRaceTypeAndDivision(const QString &raceType, const QString &division)
{
    const RaceSelectionPanel *panel = m_host.Selection();
    if (!panel)
        return;
    // Both boxes follow the same rule: a hidden one is left alone, and a text it does not list
    // keeps the present choice, unlike SelectEventByName, which falls back to the first entry.
    for (const auto &[box, text] :
         {std::pair{panel->RaceTypeList, raceType}, std::pair{panel->ComboBoxDivision, division}}) {
        if (box->isHidden())
            continue;
        const int at = box->findText(text);
        if (at >= 0)
            box->setCurrentIndex(at);
    }
}

void RaceStartLineExchange::TimerGetWebDataTimer()
{
    // Stopping first makes each tick single-shot. The 5 seconds then count from the end of an
    // exchange, and a slow service does not pile up requests.
    TimerGetWebData->stop();
    if (WebStartLineBusy)
        return;
    // Web answers may arrive after this object is destroyed; the guarded pointer is null then,
    // where a captured `this` would dangle.
    QPointer<RaceStartLineExchange> self(this);
    auto rearm = [self] {
        if (!self)
            return;
        self->WebStartLineBusy = false;
        if (self->WebDataOn)
            self->TimerGetWebData->start();
    };
    // With the start line off or no web form the timer still goes on, so that switching it on
    // later is noticed at the next tick.
    if (!StartLineOn() || !vlmWebForm) {
        rearm();
        return;
    }
    // Stays set until `rearm` runs. Every way out of the two exchange functions must therefore
    // call its `done`, or polling would stop for good.
    WebStartLineBusy = true;
    switch (StartLineSourceSetting()) {
    case 0:
        ExchangeWebStartLine(rearm);
        break;
    case 1:
        ExchangeAppStartLineSets(rearm);
        break;
    // Any other source, such as the radio app, needs no web request; the timer just keeps ticking.
    default:
        rearm();
        break;
    }
}

void RaceStartLineExchange::ExchangeWebStartLine(std::function<void()> done)
{
    QStringList labels;
    int first = 0;
    int end = 0;
    // The order of the tests matters: StartLineLanes reads TRegForm unchecked, and StartLineOn
    // before it has ruled out a null form.
    if (UseMeetManagerFile() || UseRaceList() || !StartLineOn() || !vlmWebForm ||
        !StartLineLanes(m_host.Engine().RaceType(), labels, first, end)) {
        if (done)
            done();
        return;
    }
    auto records = std::make_shared<TWebStartLineRecords>();
    QPointer<RaceStartLineExchange> self(this);
    // One slot after the other: the records and the channels are shared.
    auto step = std::make_shared<std::function<void(int)>>();
    *step = [self, records, labels, first, end, step, done](int slot) {
        // Reached when the last slot is done or the exchange object is gone; either way `done` is
        // called once and the chain ends.
        if (!self || slot >= RACE_SLOT_COUNT) {
            // The chain holds itself; it is let go once this call has returned.
            QTimer::singleShot(0, [step] { *step = nullptr; });
            if (done)
                done();
            return;
        }
        RaceStartLineExchange *form = self;
        // The step may have been released already, hence the test before calling it. This closure
        // also keeps the step, and through it the shared records, alive while a request is under
        // way.
        auto next = [step, slot] {
            if (*step)
                (*step)(slot + 1);
        };
        s_race_data &race = form->Host().Engine().RaceSlots[size_t(slot)];
        const QString raceId = form->StartLineRaceId(slot);
        // State 0 means the lanes of this race have not been posted yet. A round either posts a
        // slot or reads it back, so members arrive one round after a successful post at the
        // earliest; a failed post leaves 0 and is tried again.
        if (race.start_list_state == 0) {
            form->SetStartLineLamp(slot, false);
            s_race_start_put_data &put = records->put;
            put = s_race_start_put_data();
            put.centreGuid = TRegForm->CentreGUID;
            put.eventId = raceId;
            const RaceSelectionPanel *p = form->Host().Selection();
            // Index 0 of the event box does not count as a chosen event, so it is sent as "NA", as
            // is a hidden event list.
            put.eventType = p && !p->PanelEventList->isHidden() && p->ComboBoxEvent->currentIndex() > 0
                                ? p->ComboBoxEvent->currentText()
                                : QStringLiteral("NA");
            put.compId = TRegForm->Position;
            // All 20 lanes get a default before the ones in use are opened. With first 2 and end
            // 8, indexes 0 and 1 stay "0", 2 to 7 become "1" below, and 8 to 19 stay "255".
            for (int j = 0; j < 20; ++j)
                put.lanes[size_t(j)] = {labels.at(j), j < first ? QStringLiteral("0") : QStringLiteral("255")};
            const bool sprints = form->Host().Engine().RaceType() == 0;
            // The clamps keep the index inside the 20 lanes: a start lane setting of 0 gives first
            // -1 and begins at 0, and an end above 20 is cut.
            for (int j = qMax(first, 0); j < qMin(end, 20); ++j) {
                put.lanes[size_t(j)].status = QStringLiteral("1");
                // A switched-off unit closes its lane (for gates, the lane
                // before it unless the gates are reversed).
                if (sprints && SwitchedOff(LaneGateUnits[size_t(j)])) {
                    // With gates in normal order, a switched-off unit at index 4 closes lane index
                    // 3. The loop runs upwards, so that lane has already been opened and is not
                    // opened again afterwards. With reversed gates index 4 itself is closed.
                    if (TRegForm->ReverseGateOrder)
                        put.lanes[size_t(j)].status = QStringLiteral("0");
                    else if (j > 0 && put.lanes[size_t(j - 1)].status == QLatin1String("1"))
                        put.lanes[size_t(j - 1)].status = QStringLiteral("0");
                } else if (!sprints && j < int(TriggerUnits.size()) && SwitchedOff(TriggerUnits[size_t(j)])) {
                    put.lanes[size_t(j)].status = QStringLiteral("0");
                }
            }
            const QStringList log{put.compId, put.eventId, put.eventType};
            vlmWebForm->PostTrackLanes(put, [self, slot, raceId, log, next](bool ok) {
                if (self) {
                    if (vlmLog)
                        vlmLog->WriteEntry(ok ? QStringLiteral("Uploaded race data")
                                              : QStringLiteral("Error uploading race data"),
                                           log);
                    // The slot may have moved on meanwhile: only its own race is marked posted.
                    if (ok && self->StartLineRaceId(slot) == raceId)
                        self->Host().Engine().RaceSlots[size_t(slot)].start_list_state = 1;
                }
                // Called whatever the outcome, even with the exchange destroyed: the step then
                // sees the null pointer, ends the chain and still calls `done`.
                next();
            });
            return;
        }
        // Lanes a reply leaves out must not keep another slot's members.
        records->get = s_race_start_get_data();
        // The id serves twice: it names the race to ask for, and when the answer comes it is
        // compared with the slot's id at that time, so members of a race that has moved on are not
        // put on the wrong one.
        records->get.eventId = raceId;
        vlmWebForm->GetTrackLanes(&records->get, [self, records, slot, next](bool ok) {
            if (self && ok && records->get.eventId == self->StartLineRaceId(slot))
                ApplyReadBack(self, slot, records->get);
            next();
        });
    };
    (*step)(0);
}

void RaceStartLineExchange::SetStartLineMember(int slot, int n, const QString &guid, bool keepNumber)
{
    if (slot < 0 || slot >= RACE_SLOT_COUNT || n < 0 || n >= RACE_MEMBER_COUNT)
        return;
    s_member_data &entry = m_host.Engine().RaceSlots[size_t(slot)].members[size_t(n)];
    // Saved before anything is written, because both filling and clearing the entry overwrite the
    // number.
    const QString number = entry.membershipnumber;
    entry.guid = guid;
    // The tests run left to right, so the store is searched only for a real GUID and with the
    // member form present. A failure of any of them leads to the same clearing.
    if (guid.isEmpty() || guid == NoMemberGuid || !vlmMemberDataForm ||
        !FillFromMember(entry, vlmMemberDataForm->FindMemberByGuid(guid))) {
        ClearMemberEntry(entry);
        // A GUID the store does not know is kept, so the lane still shows which member was meant.
        // With `keepNumber` the number sent along survives as well.
        entry.guid = guid == NoMemberGuid ? QString() : guid;
        if (keepNumber)
            entry.membershipnumber = number;
    }
}

void RaceStartLineExchange::ExchangeAppStartLineSets(std::function<void()> done)
{
    if (!vlmWebForm) {
        if (done)
            done();
        return;
    }
    // The web call fills this list through a plain pointer; the copy of the shared pointer in the
    // callback keeps it alive until then.
    auto sets = std::make_shared<QList<s_start_line_data>>();
    QPointer<RaceStartLineExchange> self(this);
    // The success flag is not used: the sets that did arrive are applied, possibly none, and the
    // upcoming races are posted in either case.
    vlmWebForm->GetTrackLanesForCentre(sets.get(), [self, sets, done](bool) {
        if (!self) {
            if (done)
                done();
            return;
        }
        RaceStartLineExchange *form = self;
        // Emptied before the sets are read, so a NEXT set that is missing or has an unknown event
        // leaves no name from an earlier round.
        form->Host().Engine().RaceSlots[RACE_NEXT].event_name.clear();
        const RaceSelectionPanel *p = form->Host().Selection();
        for (const s_start_line_data &set : std::as_const(*sets)) {
            int slot = -1;
            if (set.EventType == QLatin1String("CURRENT"))
                slot = RACE_CURRENT;
            else if (set.EventType == QLatin1String("NEXT"))
                slot = RACE_NEXT;
            else
                continue;
            const std::optional<s_event_entry> event = FindEventByGuid(set.EventTypeGuid);
            // The current race's event, type and division are chosen in the selection panel. The
            // next race has no panel of its own, so only its event name is kept in its slot.
            if (slot == RACE_CURRENT) {
                if (p && !p->PanelEventList->isHidden() && event)
                    form->SelectEventByName(event->name);
                if (p && !p->PanelRaceType->isHidden()) {
                    QString raceType, division;
                    WebResultLookup::SplitEventKey(set.HeatType, raceType, division);
                    form->SelectRaceTypeAndDivision(raceType, division);
                }
            } else if (event) {
                form->Host().Engine().RaceSlots[RACE_NEXT].event_name = event->name;
            }
            form->SetStartLineLamp(slot, true);
            for (const s_start_line_data::s_lane &lane : set.Lanes) {
                const int n = NumberOrMinusOne(lane.LaneNumber);
                // Only lanes 1 to 19 are taken; 0 and a text that is no number, read as -1, are
                // skipped.
                if (n <= 0 || n >= 20)
                    continue;
                s_member_data &entry = form->Host().Engine().RaceSlots[size_t(slot)].members[size_t(n)];
                // The number must be in the entry before the next call, which is told to keep it
                // when the GUID leads to no member.
                entry.membershipnumber = lane.MembershipNumber;
                form->SetStartLineMember(slot, n, lane.MemberGuid, true);
                // False lets the app's member replace the one on records from a start list too,
                // unlike the read-back in ApplyReadBack.
                if (IsGatedRaceType())
                    CopyLaneToTimeRecords(form, slot, n, false);
            }
            if (vlmStartLineRFIDListForm)
                vlmStartLineRFIDListForm->LoadWebStartList(set);
            const int type = form->Host().Engine().RaceType();
            if ((type == 0 || type == 2) && !GridBeingEdited(form))
                form->Host().FilterRaceGridRows();
        }

        // This computer's upcoming races, for the start line to offer.
        s_start_line upcoming;
        upcoming.CentreGuid = TRegForm->CentreGUID;
        upcoming.Location = TRegForm->Position;
        upcoming.EventType = QStringLiteral("Velmora");
        upcoming.HeatType = QDate::currentDate().toString(QStringLiteral("dd-MM-yy"));
        const QString computer = form->Host().StartLineBar() && form->Host().StartLineBar()->LabelComputerName
                                     ? form->Host().StartLineBar()->LabelComputerName->text()
                                     : QString();
        // Two values share the comment field, separated by a bar: computer "PC1" and setting "42"
        // give "PC1|42".
        upcoming.Comment = computer + QLatin1Char('|') + TRegForm->StartAppRFID;
        QList<s_start_line_lane> lanes;
        // Ten consecutive numbers are offered, starting at the advance count: 4 gives 4 to 13.
        // Only the first RACE_SLOT_COUNT of them can carry a race number, the rest go out with an
        // empty one.
        for (int p = 0; p < 10; ++p) {
            s_start_line_lane lane;
            lane.LaneNumber = QString::number(form->Host().Engine().AdvanceCount + p);
            if (p < RACE_SLOT_COUNT) {
                const QString id = QString::fromLatin1(RaceIdText(form->Host().Engine().RaceSlots[size_t(p)]));
                // Takes the three characters after the five of "Race-", so an id starting
                // "Race-012" gives "012".
                if (id.startsWith(QLatin1String("Race-")))
                    lane.RFID = id.mid(5, 3);
            }
            lanes << lane;
        }
        // `done` waits for this second request, so the busy flag covers fetching and posting
        // together.
        vlmWebForm->PostTrackLanesList(upcoming, lanes, [done](bool) {
            if (done)
                done();
        });
    });
}

void RaceStartLineExchange::TimerAppStartLineCompleteTimer()
{
    TimerAppStartLineComplete->stop();
    const bool shown = m_host.Screen()->isVisible();
    // While a set is unconfirmed this sends again at each tick, so a lost radio message is made
    // good by the next one.
    if (shown && StartLineOn() && StartLineSourceSetting() == 2)
        SendStartLineSetComplete();
    if (!shown || !StartLineOn() || StartLineSourceSetting() != 1 || !CurrentSetUpdateFlag || !vlmWebForm) {
        TimerAppStartLineComplete->start();
        return;
    }
    // The timer stays off while the service is asked; its answer re-arms it.
    QPointer<RaceStartLineExchange> self(this);
    vlmWebForm->UpdateCurrentStartLine([self](bool ok) {
        if (!self)
            return;
        if (ok) {
            // Each successful answer settles one advance. With 3 pending, the first two answers
            // leave 2 and then 1 and set a 3 second pause; the third clears the count and flag and
            // returns to 250 ms. A failed answer changes nothing, so the same update is tried
            // again.
            if (self->PendingCurrentSetUpdates <= 1) {
                self->PendingCurrentSetUpdates = 0;
                self->CurrentSetUpdateFlag = false;
                self->TimerAppStartLineComplete->setInterval(250);
            } else {
                --self->PendingCurrentSetUpdates;
                self->TimerAppStartLineComplete->setInterval(3000);
            }
        }
        self->TimerAppStartLineComplete->start();
    });
}

namespace {

// A set number text as the app writes it: its low 8 bits, 0 when no number.
quint8 SetNumberOf(const QByteArray &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // Only the low byte counts: "300" gives 44, and "256" gives 0 just as an unreadable text does.
    return ok ? quint8(n & 0xFF) : 0;
}

// Null while the settings form or its web box does not exist; callers then do nothing.
QComboBox *AppBox()
{
    return vlmSettingsForm && vlmSettingsForm->BoxWeb ? vlmSettingsForm->BoxWeb->ComboBoxKickora : nullptr;
}

} // namespace

// Numbers run from 1 to 255 and then start at 1 again. 0 is left out because the set counters use
// it for "not known yet".
quint8 StartLineSetAfter(quint8 set)
{
    return set == 255 ? 1 : quint8(set + 1);
}

void RaceStartLineExchange::HandleStartLineAppData(const quint8 *, int) {}

void RaceStartLineExchange::HandleStartLineAppDone(const quint8 *, int) {}

void RaceStartLineExchange::FillStartLineAppCombo()
{
    QComboBox *box = AppBox();
    if (!box)
        return;
    // Clearing and refilling move the current index, which is no choice by the user; with signals
    // blocked it is not announced as one.
    const QSignalBlocker quiet(box);
    box->clear();
    // The first entry is a placeholder, so the app at list position i sits at box index i + 1.
    box->addItem(StartLineAppNames.isEmpty() ? QStringLiteral("None Available") : QStringLiteral("None Selected"));
    int chosen = 0;
    for (int i = 0; i < StartLineAppNames.size(); ++i) {
        const QString &name = StartLineAppNames.at(i);
        const QString description = StartLineAppDescriptions.value(i);
        // The bare name goes into the item data, since the visible text may have the description
        // appended and could not be compared with the names in messages.
        box->addItem(description.isEmpty() ? name : name + QStringLiteral(" - ") + description,
                     QStringList{name, description});
        if (name == StartLineAppName)
            chosen = i + 1;
    }
    box->setCurrentIndex(chosen);
}

void RaceStartLineExchange::StartLineAppBoxChange()
{
    QComboBox *box = AppBox();
    if (!box)
        return;
    const QString name = box->currentIndex() > 0 ? box->currentData().toStringList().value(0) : QString();
    // Choosing the same app again must not reset the set numbers below.
    if (name == StartLineAppName)
        return;
    StartLineAppName = name;
    // A newly chosen app counts its sets on its own, so both numbers return to 0 and are learned
    // from its first message. Choosing none leaves them as they are.
    if (!name.isEmpty()) {
        CurrentSetNumber = 0;
        ReportedSetNumber = 0;
    }
    qCInfo(lcStations).noquote() << "start-line app chosen:" << (name.isEmpty() ? QStringLiteral("none") : name);
}

int RaceStartLineExchange::StartLineAppSlot(quint8 set)
{
    // The first set heard from the app is taken as the current race. With 7 as current, set 7 goes
    // to the current slot, 8 to the next one and 9 gives -1, which callers ignore. After 255 the
    // next set is 1.
    if (CurrentSetNumber == 0)
        CurrentSetNumber = set;
    if (ReportedSetNumber == 0)
        ReportedSetNumber = set;
    if (set == CurrentSetNumber)
        return RACE_CURRENT;
    if (set == StartLineSetAfter(CurrentSetNumber))
        return RACE_NEXT;
    return -1;
}

void RaceStartLineExchange::ApplyStartLineAppEvent(quint8 set, const QString &eventName, const QString &heat)
{
    const int slot = StartLineAppSlot(set);
    if (slot < 0)
        return;
    QString raceType, division;
    WebResultLookup::SplitEventKey(heat, raceType, division);
    const std::optional<s_event_entry> event = FindEventByName(eventName);
    // The current race drives the selection panel, where hidden parts are left alone; for the next
    // race a known event is only noted in its slot.
    if (slot == RACE_CURRENT) {
        const RaceSelectionPanel *panel = m_host.Selection();
        if (panel && !panel->PanelEventList->isHidden() && event)
            SelectEventByName(event->name);
        if (panel && !panel->PanelRaceType->isHidden())
            SelectRaceTypeAndDivision(raceType, division);
    } else if (event) {
        m_host.Engine().RaceSlots[RACE_NEXT].event_name = event->name;
    }
    // The lamp turns green for any event message that fits a slot, even when the event name is
    // unknown here.
    SetStartLineLamp(slot, true);
}

void RaceStartLineExchange::ApplyStartLineAppList(quint8 set, const QList<s_startline_data> &entries)
{
    const int slot = StartLineAppSlot(set);
    if (slot < 0)
        return;
    SetStartLineLamp(slot, true);
    TRaceEngine &engine = m_host.Engine();
    s_race_data &race = engine.RaceSlots[size_t(slot)];
    TriggerList &records = engine.TimeLists[size_t(slot)];
    const QString listName = slot == RACE_CURRENT ? QStringLiteral("CURRENT") : QStringLiteral("NEXT");
    bool gridChanged = false;
    for (const s_startline_data &entry : entries) {
        const int n = entry.lane;
        // A lane text that was no number arrives as 0 and is dropped here together with lane 0.
        if (n < 1 || n > 19)
            continue;
        // A lane that has finished keeps its member.
        bool finished = false;
        // A record with a time other than 0 marks the lane as finished. Such a lane is skipped
        // altogether, so its start list entry is not added either.
        for (const TriggerRef &r : std::as_const(records))
            finished = finished || (r && r->lane == n && r->time != 0);
        if (finished)
            continue;
        // False here: the app's list carries no membership number, so one left from the lane's
        // former member must not survive an unknown GUID.
        SetStartLineMember(slot, n, entry.guid, false);
        qCInfo(lcStations).noquote() << "start-line app: slot" << slot << "lane" << n << "is member"
                                     << race.members[size_t(n)].membershipnumber << race.members[size_t(n)].athlete;
        for (const TriggerRef &r : std::as_const(records)) {
            if (r && r->lane == n) {
                engine.EditTimeRecord(r, [&](s_RFID_trigger_data &e) { CopyRaceMemberToTrigger(race, n, e); });
                gridChanged = gridChanged || slot == RACE_CURRENT;
                if (slot == RACE_CURRENT)
                    engine.TimeRecordMemberChanged();
            }
        }
        if (vlmStartLineRFIDListForm)
            vlmStartLineRFIDListForm->AddAppStartListEntry(listName, entry.guid, entry.startListText);
    }
    // Repainted once after all lanes, and only when a record of the current race was changed.
    if (RaceGridModel *grid = m_host.ShownGrid(); gridChanged && grid)
        grid->refreshAll();
    const int type = engine.RaceType();
    if (type == 0 || type == 2)
        m_host.FilterRaceGridRows();
}

void RaceStartLineExchange::SendStartLineSetComplete()
{
    // The numbers differ once races have advanced past the last confirmed set. While they are
    // equal, or the hub does not answer, nothing is sent.
    if (ReportedSetNumber == CurrentSetNumber || !IsHubAnswering())
        return;
    const RaceControlBar *bar = m_host.StartLineBar();
    const QString computer = bar && bar->LabelComputerName ? bar->LabelComputerName->text() : QString();
    // The oldest unconfirmed set is sent, not the current one. With reported 7 and current 9, set
    // 7 goes out until it is confirmed, then 8, and then the numbers match.
    const QByteArray payload =
        StationPayloadWriter().text(computer).text(QByteArray::number(ReportedSetNumber)).bytes();
    // A payload above the radio's limit is dropped whole, not cut.
    if (payload.size() > xbee_max_payload())
        return;
    xbee_send_message(&xbee_send_port, 0, 0xFFFF, xbee_broadcast64.data(), MSG_KICKORA_COMPLETE, 0, int(payload.size()),
                      reinterpret_cast<const uint8_t *>(payload.constData()));
}

// Returns true on every path, malformed and foreign messages included. The payload is a row of
// texts that must be read in order: app name, then a description or a set number, then for data
// the kind and its fields.
bool RaceStartLineExchange::TakeStartLineAppMessage(quint8 code, const quint8 *payload, int length)
{
    // Only the finish computer keeps start lists.
    if (TRegForm && TRegForm->UseRFIDRaceScreenAsCheckpoint)
        return true;
    StationPayloadReader reader(payload, length);
    QByteArray name;
    if (!reader.text(name)) {
        qCWarning(lcStations) << "malformed start-line app message" << code << "ignored";
        return true;
    }
    // Handled before the check for the chosen app, because these announcements are what fills the
    // box an app is chosen from.
    if (code == MSG_KICKORA_I_AM_HERE) {
        QByteArray description;
        if (!reader.text(description) || name.isEmpty())
            return true;
        const QString n = QString::fromLatin1(name);
        const QString d = QString::fromLatin1(description);
        // Names and descriptions are parallel lists, so the position found here serves both and
        // they must grow together.
        const int at = StartLineAppNames.indexOf(n);
        // Repeated announcements with nothing new end here, so the box is not rebuilt under the
        // user's hand.
        if (at >= 0 && StartLineAppDescriptions.value(at) == d)
            return true;
        if (at < 0) {
            StartLineAppNames << n;
            StartLineAppDescriptions << d;
            qCInfo(lcStations).noquote() << "start-line app" << n << "heard";
        } else {
            StartLineAppDescriptions[at] = d;
        }
        FillStartLineAppCombo();
        return true;
    }
    // From here on only the chosen app is listened to; with none chosen its messages are dropped.
    if (StartLineAppName.isEmpty() || QString::fromLatin1(name) != StartLineAppName)
        return true;
    QByteArray setText;
    if (!reader.text(setText)) {
        qCWarning(lcStations) << "malformed start-line app message" << code << "ignored";
        return true;
    }
    const quint8 set = SetNumberOf(setText);
    if (code == MSG_KICKORA_COMPLETE) {
        // Only a confirmation of the set being reported counts, and only while one is outstanding.
        // After 7 is confirmed the reported number is 8, so a repeated confirmation of 7 has no
        // effect.
        if (set == ReportedSetNumber && ReportedSetNumber != CurrentSetNumber) {
            ReportedSetNumber = StartLineSetAfter(ReportedSetNumber);
            qCInfo(lcStations) << "start-line app confirmed set" << set;
        }
        return true;
    }
    QByteArray kind;
    if (!reader.text(kind)) {
        qCWarning(lcStations) << "malformed start-line app data ignored";
        return true;
    }
    // "e" brings a set's event and heat, "l" its lane list; any other kind is passed over without
    // a warning.
    if (kind == "e") {
        QByteArray event, heat;
        if (!reader.text(event) || !reader.text(heat)) {
            qCWarning(lcStations) << "malformed start-line app event ignored";
            return true;
        }
        qCInfo(lcStations).noquote() << "start-line app set" << set << "event" << event << heat;
        ApplyStartLineAppEvent(set, QString::fromLatin1(event), QString::fromLatin1(heat));
    } else if (kind == "l") {
        // Gathered completely before anything is applied. Each entry is three texts (lane, GUID,
        // start list text), and an empty list is valid.
        QList<s_startline_data> entries;
        while (!reader.atEnd()) {
            QByteArray lane, guid, text;
            if (!reader.text(lane) || !reader.text(guid) || !reader.text(text)) {
                // A list cut short is not applied in part.
                qCWarning(lcStations) << "malformed start-line app list ignored";
                return true;
            }
            bool ok = false;
            const int n = lane.trimmed().toInt(&ok);
            // An unreadable lane becomes 0, which ApplyStartLineAppList skips, so one bad lane
            // number does not lose the rest of the list.
            entries << s_startline_data{ok ? n : 0, QString::fromLatin1(guid), QString::fromLatin1(text)};
        }
        qCInfo(lcStations).noquote() << "start-line app set" << set << "list of" << entries.size();
        ApplyStartLineAppList(set, entries);
    }
    return true;
}
