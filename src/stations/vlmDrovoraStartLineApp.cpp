// The start-line app's lists at the finish: the apps that answer the poll
// (221) fill the settings screen's app box; the chosen app's sets (222) go
// into the CURRENT or NEXT race slot and the start lists; each raced set is
// reported (223) until the app echoes it.

#include "racescreen/vlmDrovora.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "members/vlmMemberData.h"
#include "race/RaceGridModel.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceSelectionPanel.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"
#include "settings/SettingsWebBox.h"
#include "settings/vlmSettings.h"
#include "stations/vlmStartLineRFIDList.h"
#include "stations/vlmStationMessages.h"
#include "web/vlmWeb.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QSignalBlocker>

namespace {

const QString NoMemberGuid = QStringLiteral("00000000-0000-0000-0000-000000000000");

// A set number text as the app writes it: its low 8 bits, 0 when no number.
quint8 SetNumberOf(const QByteArray &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? quint8(n & 0xFF) : 0;
}

QComboBox *AppBox()
{
    return vlmSettingsForm && vlmSettingsForm->BoxWeb ? vlmSettingsForm->BoxWeb->ComboBoxKickora : nullptr;
}

} // namespace

quint8 StartLineSetAfter(quint8 set)
{
    return set == 255 ? 1 : quint8(set + 1);
}

// The radio dispatcher's cases: the race screen's receive function takes the
// app's messages itself, so these have nothing left to do.
void TvlmDrovoraForm::HandleStartLineAppData(const quint8 *, int) {}

void TvlmDrovoraForm::HandleStartLineAppDone(const quint8 *, int) {}

void TvlmDrovoraForm::FillStartLineAppCombo()
{
    QComboBox *box = AppBox();
    if (!box)
        return;
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItem(StartLineAppNames.isEmpty() ? QStringLiteral("None Available") : QStringLiteral("None Selected"));
    int chosen = 0;
    for (int i = 0; i < StartLineAppNames.size(); ++i) {
        const QString &name = StartLineAppNames.at(i);
        const QString description = StartLineAppDescriptions.value(i);
        box->addItem(description.isEmpty() ? name : name + QStringLiteral(" - ") + description,
                     QStringList{name, description});
        if (name == StartLineAppName)
            chosen = i + 1;
    }
    box->setCurrentIndex(chosen);
}

void TvlmDrovoraForm::StartLineAppBoxChange()
{
    QComboBox *box = AppBox();
    if (!box)
        return;
    const QString name = box->currentIndex() > 0 ? box->currentData().toStringList().value(0) : QString();
    if (name == StartLineAppName)
        return;
    StartLineAppName = name;
    if (!name.isEmpty()) {
        CurrentSetNumber = 0;
        ReportedSetNumber = 0;
    }
    qCInfo(lcStations).noquote() << "start-line app chosen:" << (name.isEmpty() ? QStringLiteral("none") : name);
}

int TvlmDrovoraForm::StartLineAppSlot(quint8 set)
{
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

void TvlmDrovoraForm::ApplyStartLineAppEvent(quint8 set, const QString &eventName, const QString &heat)
{
    const int slot = StartLineAppSlot(set);
    if (slot < 0)
        return;
    QString raceType, division;
    TvlmWebForm::SplitEventKey(heat, raceType, division);
    const std::optional<s_event_entry> event = FindEventByName(eventName);
    if (slot == RACE_CURRENT) {
        if (SelectionPanel && !SelectionPanel->PanelEventList->isHidden() && event)
            SelectEventByName(event->name);
        if (SelectionPanel && !SelectionPanel->PanelRaceType->isHidden())
            SelectRaceTypeAndDivision(raceType, division);
    } else if (event) {
        RaceSlots[RACE_NEXT].event_name = event->name;
    }
    SetStartLineLamp(slot, true);
}

void TvlmDrovoraForm::ApplyStartLineAppList(quint8 set, const QList<s_startline_data> &entries)
{
    const int slot = StartLineAppSlot(set);
    if (slot < 0)
        return;
    SetStartLineLamp(slot, true);
    TriggerList &records = TimeLists[size_t(slot)];
    const QString listName = slot == RACE_CURRENT ? QStringLiteral("CURRENT") : QStringLiteral("NEXT");
    bool gridChanged = false;
    for (const s_startline_data &entry : entries) {
        const int n = entry.lane;
        if (n < 1 || n > 19)
            continue;
        // A lane that has finished keeps its member.
        bool finished = false;
        for (const TriggerRef &r : std::as_const(records))
            finished = finished || (r && r->lane == n && r->time != 0);
        if (finished)
            continue;
        SetStartLineMember(slot, n, entry.guid, false);
        qCInfo(lcStations).noquote() << "start-line app: slot" << slot << "lane" << n << "is member"
                                     << RaceSlots[size_t(slot)].members[size_t(n)].membershipnumber
                                     << RaceSlots[size_t(slot)].members[size_t(n)].athlete;
        for (const TriggerRef &r : std::as_const(records)) {
            if (r && r->lane == n) {
                Engine.EditTimeRecord(
                    r, [&](s_RFID_trigger_data &e) { CopyRaceMemberToTrigger(RaceSlots[size_t(slot)], n, e); });
                gridChanged = gridChanged || slot == RACE_CURRENT;
                if (slot == RACE_CURRENT)
                    TimeRecordMemberChanged();
            }
        }
        if (vlmStartLineRFIDListForm)
            vlmStartLineRFIDListForm->AddAppStartListEntry(listName, entry.guid, entry.startListText);
    }
    if (gridChanged && RaceGrid())
        RaceGrid()->refreshAll();
    const int type = RaceType();
    if (type == 0 || type == 2)
        FilterRaceGridRows();
}

void TvlmDrovoraForm::SendStartLineSetComplete()
{
    if (ReportedSetNumber == CurrentSetNumber || !IsHubAnswering())
        return;
    const QString computer =
        ControlBar && ControlBar->LabelComputerName ? ControlBar->LabelComputerName->text() : QString();
    const QByteArray payload =
        StationPayloadWriter().text(computer).text(QByteArray::number(ReportedSetNumber)).bytes();
    if (payload.size() > xbee_max_payload())
        return;
    xbee_send_message(&xbee_send_port, 0, 0xFFFF, xbee_broadcast64.data(), MSG_KICKORA_COMPLETE, 0, int(payload.size()),
                      reinterpret_cast<const uint8_t *>(payload.constData()));
}

bool TvlmDrovoraForm::TakeStartLineAppMessage(quint8 code, const quint8 *payload, int length)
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
    if (code == MSG_KICKORA_I_AM_HERE) {
        QByteArray description;
        if (!reader.text(description) || name.isEmpty())
            return true;
        const QString n = QString::fromLatin1(name);
        const QString d = QString::fromLatin1(description);
        const int at = StartLineAppNames.indexOf(n);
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
    if (StartLineAppName.isEmpty() || QString::fromLatin1(name) != StartLineAppName)
        return true;
    QByteArray setText;
    if (!reader.text(setText)) {
        qCWarning(lcStations) << "malformed start-line app message" << code << "ignored";
        return true;
    }
    const quint8 set = SetNumberOf(setText);
    if (code == MSG_KICKORA_COMPLETE) {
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
    if (kind == "e") {
        QByteArray event, heat;
        if (!reader.text(event) || !reader.text(heat)) {
            qCWarning(lcStations) << "malformed start-line app event ignored";
            return true;
        }
        qCInfo(lcStations).noquote() << "start-line app set" << set << "event" << event << heat;
        ApplyStartLineAppEvent(set, QString::fromLatin1(event), QString::fromLatin1(heat));
    } else if (kind == "l") {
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
            entries << s_startline_data{ok ? n : 0, QString::fromLatin1(guid), QString::fromLatin1(text)};
        }
        qCInfo(lcStations).noquote() << "start-line app set" << set << "list of" << entries.size();
        ApplyStartLineAppList(set, entries);
    }
    return true;
}

void InstallStartLineApps(TvlmDrovoraForm *form)
{
    if (!form)
        return;
    // While the start lists show, the race engine's intake names times from them.
    form->StartListShown = [] { return vlmStartLineRFIDListForm && vlmStartLineRFIDListForm->isVisible(); };
    form->ApplyStartListEntry = [](s_RFID_trigger_data &record, bool byTag, bool current) {
        return byTag ? vlmStartLineRFIDListForm->FindByRFID(record, record.rfid, current)
                     : vlmStartLineRFIDListForm->FindByNumber(record, record.id, current);
    };
    if (!vlmSettingsForm || !vlmSettingsForm->BoxWeb)
        return;
    SettingsWebBox *box = vlmSettingsForm->BoxWeb;
    box->StartLineAppBoxChanged = [form] { form->StartLineAppBoxChange(); };
    box->FillStartLineAppBox = [form] { form->FillStartLineAppCombo(); };
}
