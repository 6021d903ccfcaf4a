// The race screen's start-line exchange with the results service: with
// source 0 each race's open lanes are posted and the members the service put
// into them read back; with source 1 the centre's CURRENT and NEXT sets are
// applied, this computer's upcoming races posted and every advance reported.
// Every request is asynchronous; the next tick is armed when a tick's
// requests have all ended, so ticks never overlap.

#include "racescreen/vlmDrovora.h"

#include "core/Hv_event_list.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "race/RaceGridModel.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceSelectionPanel.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "radio/Unitdata.h"
#include "stations/vlmStartLineRFIDList.h"
#include "web/vlmWeb.h"

#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcWebStartLine, "velmora.racescreen.startline", QtWarningMsg)

namespace {

const QString NoMemberGuid = QStringLiteral("00000000-0000-0000-0000-000000000000");

bool StartLineOn()
{
    return TRegForm && TRegForm->StartLineProcess;
}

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
        for (int i = 0; i < 20; ++i)
            labels << QString::number(i + 1);
        first = TRegForm->StartLane - 1;
        end = TRegForm->NumberOfLanes;
        return true;
    }
    if (raceType == 2) {
        for (int i = 0; i < 20; ++i)
            labels << QString::number(i);
        first = TRegForm->TriggerStartLane - 1;
        end = TRegForm->TriggerNumberOfLanes;
        return true;
    }
    return false;
}

bool SwitchedOff(const s_unit_data *unit)
{
    return unit && unit->state == 3;
}

// Reads a whole number; -1 when the text is none.
int NumberOrMinusOne(const QString &text)
{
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

void ClearMemberEntry(s_member_data &entry)
{
    for (QString *field :
         {&entry.guid, &entry.rfid, &entry.membershipnumber, &entry.athlete, &entry.firstname, &entry.surname,
          &entry.agegroup, &entry.gender, &entry.club, &entry.Course, &entry.Category, &entry.WaveNo})
        field->clear();
}

// The member entry of lane n goes into the slot's time records of that lane
// (the queued race has none of its own); those taken from a start list keep
// their member when asked.
void CopyLaneToTimeRecords(TvlmDrovoraForm *form, int slot, int n, bool skipStartListed)
{
    if (slot != RACE_CURRENT && slot != RACE_NEXT)
        return;
    bool changed = false;
    for (const TriggerRef &record : std::as_const(form->TimeLists[size_t(slot)])) {
        if (!record || record->lane != n || (skipStartListed && record->startListFlag))
            continue;
        form->Engine.EditTimeRecord(
            record, [&](s_RFID_trigger_data &e) { CopyRaceMemberToTrigger(form->RaceSlots[size_t(slot)], n, e); });
        changed = true;
    }
    if (changed && slot == RACE_CURRENT) {
        form->TimeRecordMemberChanged();
        if (form->RaceGrid())
            form->RaceGrid()->refreshAll();
    }
}

bool GridBeingEdited(TvlmDrovoraForm *form)
{
    TvlmRaceGridView *grid = form->GetVisibleRaceGrid();
    return grid && grid->EditingCell;
}

// The lanes the service read back for a slot: each lane's member from its
// membership number, logged line by line.
void ApplyReadBack(TvlmDrovoraForm *form, int slot, const s_race_start_get_data &get)
{
    form->SetStartLineLamp(slot, true);
    s_race_data &race = form->RaceSlots[size_t(slot)];
    QStringList log{get.eventId};
    for (const s_race_start_get_data::Lane &lane : get.lanes) {
        const int n = NumberOrMinusOne(lane.laneNumber);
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
        for (QString *field : {&entry.guid, &entry.rfid, &entry.membershipnumber, &entry.firstname, &entry.surname,
                               &entry.agegroup, &entry.gender, &entry.club})
            field->clear();
        const int number = NumberOrMinusOne(lane.membershipNumber);
        if (number < 0)
            continue;
        entry.membershipnumber = QString::number(number);
        if (vlmMemberDataForm)
            FillFromMember(entry, vlmMemberDataForm->FindMemberByNumber(entry.membershipnumber));
        CopyLaneToTimeRecords(form, slot, n, true);
        qCInfo(lcWebStartLine).noquote() << "start line: slot" << slot << "lane" << n << "is member"
                                         << entry.membershipnumber << entry.athlete;
        log << QStringLiteral("%1: populated with id #%2").arg(n).arg(lane.membershipNumber);
    }
    if (vlmLog)
        vlmLog->WriteEntry(QStringLiteral("Downloaded race data"), log);
    if (!GridBeingEdited(form))
        form->FilterRaceGridRows();
}

} // namespace

// What the exchange keeps between ticks: the records of the requests under way.
struct TWebStartLineRecords
{
    s_race_start_put_data put;
    s_race_start_get_data get;
};

QString TvlmDrovoraForm::StartLineRaceId(int slot) const
{
    if (slot < 0 || slot >= RACE_SLOT_COUNT)
        return {};
    const QString id = QString::fromLatin1(RaceIdText(RaceSlots[size_t(slot)]));
    // The engine's ids: "Race-", the number and the date are what the service keys on.
    return id.startsWith(QLatin1String("Race-")) ? id.left(19) : id;
}

void TvlmDrovoraForm::SetStartLineLamp(int slot, bool delivered)
{
    StartLineDelivered[slot == 0 ? 0 : 1] = delivered;
    UpdateStartLineLamps();
}

void TvlmDrovoraForm::UpdateStartLineLamps()
{
    if (!ControlBar || !ControlBar->LEDCurrentStartLine)
        return;
    const bool on = StartLineOn();
    const bool both = on && TRegForm->SimultaneousRaces;
    const std::array<QLabel *, 2> lamps{{ControlBar->LEDCurrentStartLine, ControlBar->LEDNextStartLine}};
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

void TvlmDrovoraForm::StartLineRacesAdvanced()
{
    StartLineDelivered = {{StartLineDelivered[1], false}};
    UpdateStartLineLamps();
    CurrentSetUpdateFlag = true;
    ++PendingCurrentSetUpdates;
    // An app's set number is known once its first message came.
    if (CurrentSetNumber != 0)
        CurrentSetNumber = StartLineSetAfter(CurrentSetNumber);
    if (StartLineOn() && StartLineSourceSetting() == 0 && !RaceSlots[RACE_CURRENT].event_name.isEmpty())
        SelectEventByName(RaceSlots[RACE_CURRENT].event_name);
}

void TvlmDrovoraForm::SelectEventByName(const QString &name)
{
    QComboBox *box = SelectionPanel ? SelectionPanel->ComboBoxEvent : nullptr;
    if (!box)
        return;
    int at = box->findText(name);
    if (at < 0 && TRegForm) {
        // A catalogue event the box does not list becomes one for both kinds of race.
        bool marked = false;
        const int count = qMin(int(TRegForm->NewEventCount), int(TRegForm->EventList.size()));
        for (int i = 1; i < count; ++i) {
            s_event_entry entry = TRegForm->GetEvent(i);
            if (entry.name != name)
                continue;
            entry.type |= 0x02 | 0x04;
            TRegForm->SetEvent(i, entry);
            marked = true;
        }
        if (marked) {
            LoadEventCombo();
            at = box->findText(name);
        }
    }
    box->setCurrentIndex(at >= 0 ? at : 0);
}

void TvlmDrovoraForm::SelectRaceTypeAndDivision(const QString &raceType, const QString &division)
{
    if (!SelectionPanel)
        return;
    for (const auto &[box, text] :
         {std::pair{SelectionPanel->RaceTypeList, raceType}, std::pair{SelectionPanel->ComboBoxDivision, division}}) {
        if (box->isHidden())
            continue;
        const int at = box->findText(text);
        if (at >= 0)
            box->setCurrentIndex(at);
    }
}

void TvlmDrovoraForm::TimerGetWebDataTimer()
{
    TimerGetWebData->stop();
    if (WebStartLineBusy)
        return;
    QPointer<TvlmDrovoraForm> self(this);
    auto rearm = [self] {
        if (!self)
            return;
        self->WebStartLineBusy = false;
        if (self->WebDataOn)
            self->TimerGetWebData->start();
    };
    if (!StartLineOn() || !vlmWebForm) {
        rearm();
        return;
    }
    WebStartLineBusy = true;
    switch (StartLineSourceSetting()) {
    case 0:
        ExchangeWebStartLine(rearm);
        break;
    case 1:
        ExchangeAppStartLineSets(rearm);
        break;
    default:
        rearm();
        break;
    }
}

void TvlmDrovoraForm::ExchangeWebStartLine(std::function<void()> done)
{
    QStringList labels;
    int first = 0;
    int end = 0;
    if (UseMeetManagerFile() || UseRaceList() || !StartLineOn() || !vlmWebForm ||
        !StartLineLanes(RaceType(), labels, first, end)) {
        if (done)
            done();
        return;
    }
    auto records = std::make_shared<TWebStartLineRecords>();
    QPointer<TvlmDrovoraForm> self(this);
    // One slot after the other: the records and the channels are shared.
    auto step = std::make_shared<std::function<void(int)>>();
    *step = [self, records, labels, first, end, step, done](int slot) {
        if (!self || slot >= RACE_SLOT_COUNT) {
            // The chain holds itself; it is let go once this call has returned.
            QTimer::singleShot(0, [step] { *step = nullptr; });
            if (done)
                done();
            return;
        }
        TvlmDrovoraForm *form = self;
        auto next = [step, slot] {
            if (*step)
                (*step)(slot + 1);
        };
        s_race_data &race = form->RaceSlots[size_t(slot)];
        const QString raceId = form->StartLineRaceId(slot);
        if (race.start_list_state == 0) {
            form->SetStartLineLamp(slot, false);
            s_race_start_put_data &put = records->put;
            put = s_race_start_put_data();
            put.centreGuid = TRegForm->CentreGUID;
            put.eventId = raceId;
            const RaceSelectionPanel *p = form->SelectionPanel;
            put.eventType = p && !p->PanelEventList->isHidden() && p->ComboBoxEvent->currentIndex() > 0
                                ? p->ComboBoxEvent->currentText()
                                : QStringLiteral("NA");
            put.compId = TRegForm->Position;
            for (int j = 0; j < 20; ++j)
                put.lanes[size_t(j)] = {labels.at(j), j < first ? QStringLiteral("0") : QStringLiteral("255")};
            const bool sprints = form->RaceType() == 0;
            for (int j = qMax(first, 0); j < qMin(end, 20); ++j) {
                put.lanes[size_t(j)].status = QStringLiteral("1");
                // A switched-off unit closes its lane (for gates, the lane
                // before it unless the gates are reversed).
                if (sprints && SwitchedOff(LaneGateUnits[size_t(j)])) {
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
                        self->RaceSlots[size_t(slot)].start_list_state = 1;
                }
                next();
            });
            return;
        }
        // Lanes a reply leaves out must not keep another slot's members.
        records->get = s_race_start_get_data();
        records->get.eventId = raceId;
        vlmWebForm->GetTrackLanes(&records->get, [self, records, slot, next](bool ok) {
            if (self && ok && records->get.eventId == self->StartLineRaceId(slot))
                ApplyReadBack(self, slot, records->get);
            next();
        });
    };
    (*step)(0);
}

void TvlmDrovoraForm::SetStartLineMember(int slot, int n, const QString &guid, bool keepNumber)
{
    if (slot < 0 || slot >= RACE_SLOT_COUNT || n < 0 || n >= RACE_MEMBER_COUNT)
        return;
    s_member_data &entry = RaceSlots[size_t(slot)].members[size_t(n)];
    const QString number = entry.membershipnumber;
    entry.guid = guid;
    if (guid.isEmpty() || guid == NoMemberGuid || !vlmMemberDataForm ||
        !FillFromMember(entry, vlmMemberDataForm->FindMemberByGuid(guid))) {
        ClearMemberEntry(entry);
        entry.guid = guid == NoMemberGuid ? QString() : guid;
        if (keepNumber)
            entry.membershipnumber = number;
    }
}

void TvlmDrovoraForm::ExchangeAppStartLineSets(std::function<void()> done)
{
    if (!vlmWebForm) {
        if (done)
            done();
        return;
    }
    auto sets = std::make_shared<QList<s_start_line_data>>();
    QPointer<TvlmDrovoraForm> self(this);
    vlmWebForm->GetTrackLanesForCentre(sets.get(), [self, sets, done](bool) {
        if (!self) {
            if (done)
                done();
            return;
        }
        TvlmDrovoraForm *form = self;
        form->RaceSlots[RACE_NEXT].event_name.clear();
        const RaceSelectionPanel *p = form->SelectionPanel;
        for (const s_start_line_data &set : std::as_const(*sets)) {
            int slot = -1;
            if (set.EventType == QLatin1String("CURRENT"))
                slot = RACE_CURRENT;
            else if (set.EventType == QLatin1String("NEXT"))
                slot = RACE_NEXT;
            else
                continue;
            const std::optional<s_event_entry> event = FindEventByGuid(set.EventTypeGuid);
            if (slot == RACE_CURRENT) {
                if (p && !p->PanelEventList->isHidden() && event)
                    form->SelectEventByName(event->name);
                if (p && !p->PanelRaceType->isHidden()) {
                    QString raceType, division;
                    TvlmWebForm::SplitEventKey(set.HeatType, raceType, division);
                    form->SelectRaceTypeAndDivision(raceType, division);
                }
            } else if (event) {
                form->RaceSlots[RACE_NEXT].event_name = event->name;
            }
            form->SetStartLineLamp(slot, true);
            for (const s_start_line_data::s_lane &lane : set.Lanes) {
                const int n = NumberOrMinusOne(lane.LaneNumber);
                if (n <= 0 || n >= 20)
                    continue;
                s_member_data &entry = form->RaceSlots[size_t(slot)].members[size_t(n)];
                entry.membershipnumber = lane.MembershipNumber;
                form->SetStartLineMember(slot, n, lane.MemberGuid, true);
                if (IsGatedRaceType())
                    CopyLaneToTimeRecords(form, slot, n, false);
            }
            if (vlmStartLineRFIDListForm)
                vlmStartLineRFIDListForm->LoadWebStartList(set);
            const int type = form->RaceType();
            if ((type == 0 || type == 2) && !GridBeingEdited(form))
                form->FilterRaceGridRows();
        }

        // This computer's upcoming races, for the start line to offer.
        s_start_line upcoming;
        upcoming.CentreGuid = TRegForm->CentreGUID;
        upcoming.Location = TRegForm->Position;
        upcoming.EventType = QStringLiteral("Velmora");
        upcoming.HeatType = QDate::currentDate().toString(QStringLiteral("dd-MM-yy"));
        const QString computer = form->ControlBar && form->ControlBar->LabelComputerName
                                     ? form->ControlBar->LabelComputerName->text()
                                     : QString();
        upcoming.Comment = computer + QLatin1Char('|') + TRegForm->StartAppRFID;
        QList<s_start_line_lane> lanes;
        for (int p = 0; p < 10; ++p) {
            s_start_line_lane lane;
            lane.LaneNumber = QString::number(form->AdvanceCount + p);
            if (p < RACE_SLOT_COUNT) {
                const QString id = QString::fromLatin1(RaceIdText(form->RaceSlots[size_t(p)]));
                if (id.startsWith(QLatin1String("Race-")))
                    lane.RFID = id.mid(5, 3);
            }
            lanes << lane;
        }
        vlmWebForm->PostTrackLanesList(upcoming, lanes, [done](bool) {
            if (done)
                done();
        });
    });
}

void TvlmDrovoraForm::TimerAppStartLineCompleteTimer()
{
    TimerAppStartLineComplete->stop();
    const bool shown = isVisible();
    if (shown && StartLineOn() && StartLineSourceSetting() == 2)
        SendStartLineSetComplete();
    if (!shown || !StartLineOn() || StartLineSourceSetting() != 1 || !CurrentSetUpdateFlag || !vlmWebForm) {
        TimerAppStartLineComplete->start();
        return;
    }
    // The timer stays off while the service is asked; its answer re-arms it.
    QPointer<TvlmDrovoraForm> self(this);
    vlmWebForm->UpdateCurrentStartLine([self](bool ok) {
        if (!self)
            return;
        if (ok) {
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
