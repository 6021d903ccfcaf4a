// The race screen's side of the station network: discovery of checkpoint and
// start-line computers, their clocks, race enter and exit, time records from
// checkpoints (finish role), and the checkpoint role's answers, time records,
// race clock sync, status and member-list reception.

#include "stations/RaceStationLink.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "race/RaceEngine.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioScreenLinks.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"
#include "rfid/RFIDLongRangeReaders.h"
#include "settings/SettingsPeripherals.h"
#include "settings/vlmSettings.h"
#include "setup/PeripheralPanel.h"
#include "stations/vlmDrovoraStartLine.h"
#include "stations/vlmStationMessages.h"
#include "web/vlmStatistics.h"
#include "web/vlmWeb.h"
#include "race/RecordChangeMarks.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>

#include <utility>

namespace {

// Reads as false while the settings form does not exist yet, so until then this computer behaves
// as the finish computer in all the role checks below.
bool isCheckpointRole()
{
    return TRegForm && TRegForm->UseRFIDRaceScreenAsCheckpoint;
}

// A missing settings form counts as layout 0, which is neither of the two accepted values. The
// checkpoint records and polls that depend on this are therefore refused until the settings exist.
bool isPackOrRFID()
{
    const int type = TRegForm ? TRegForm->RFIDLayout : 0;
    return type == 1 || type == 3;
}

// Names cross the radio as Latin-1 bytes and are compared with the received bytes, so the own name
// has to go through the same conversion before any comparison.
QByteArray ownName()
{
    return GetLocalComputerName().toLatin1();
}

// Every station message goes to the broadcast address; the destination id
// is 0, or this computer's own id for the status and member-list messages.
bool sendStation(quint8 code, const QByteArray &payload, qint32 destination = 0)
{
    // The payload is refused whole rather than cut, because a shortened one would be read as a
    // different message. The false result matters to the clock requests, which count a request as
    // waiting for an answer only when it was really handed to the radio.
    if (payload.size() > xbee_max_payload()) {
        qCWarning(lcStations) << "station message" << code << "too long for the radio:" << payload.size();
        return false;
    }
    return xbee_send_message(&xbee_send_port, destination, 0xFFFF, xbee_broadcast64.data(), code, 0,
                             int(payload.size()), reinterpret_cast<const uint8_t *>(payload.constData()));
}

// The signal byte of the frame being handled; -1 where the module family
// reports none.
QString sourceAddress(quint16 address16, const quint8 *address64)
{
    // The short address is padded to four hex digits, so 0xAB is written 0x00ab. The eight bytes
    // of the long address follow after a slash when the caller has them.
    QString text = QStringLiteral("0x%1").arg(address16, 4, 16, QLatin1Char('0'));
    if (address64)
        text +=
            QLatin1Char('/') + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(address64), 8).toHex());
    return text;
}

void logStation(const QString &text)
{
    qCInfo(lcStations).noquote() << text;
    if (vlmLog)
        vlmLog->LogText(text);
}

void statistic(const QString &text)
{
    if (vlmStats)
        vlmStats->AddStatistic(text);
}

// The inverse of listedIndex: the separator written here has to stay the same as the one looked
// for there, or a chosen computer is no longer recognised when the boxes are refilled.
QString itemText(const QString &name, const QString &description)
{
    return description.isEmpty() ? name : name + QStringLiteral(" - ") + description;
}

// The listed computer an item text names: the text itself, or the part before
// " - " when that is a listed name.
int listedIndex(const QString &item, const QStringList &names)
{
    // The separator must follow the name directly, so that a name which merely begins another is
    // not taken for it. With "CP1" and "CP10" listed, the item "CP10 - Hill" starts with "CP1",
    // but what remains is "0 - Hill", so the search goes on to "CP10".
    for (int n = 0; n < names.size(); ++n) {
        const QString &name = names.at(n);
        if (item == name || (item.startsWith(name) && item.mid(name.size()).startsWith(QStringLiteral(" - "))))
            return n;
    }
    return -1;
}

// The panel whose boxes hold the user's choice: the settings screen's, into
// which the setup screen copies its own before asking for a refill.
TPeripheralPanel *masterPanel()
{
    // Without a settings panel the first existing panel stands in. The result is null when there
    // is no panel at all, and each caller checks for that.
    if (vlmSettingsForm && vlmSettingsForm->PeripheralPanel)
        return vlmSettingsForm->PeripheralPanel;
    const auto &all = TPeripheralPanel::All();
    return all.isEmpty() ? nullptr : all.first();
}

// True when the list changed.
bool appendOrUpdate(QStringList &names, QStringList &descriptions, const QByteArray &name,
                    const QByteArray &description)
{
    // The two lists run in parallel: the description of names[n] is descriptions[n]. A new name
    // therefore extends both at once. The result tells the caller whether the boxes need
    // refilling.
    const QString n = QString::fromLatin1(name);
    const QString d = QString::fromLatin1(description);
    const int at = names.indexOf(n);
    if (at < 0) {
        names << n;
        descriptions << d;
        return true;
    }
    if (descriptions.value(at) == d)
        return false;
    descriptions[at] = d;
    return true;
}

// Assigning a fresh record clears every field together, so a newly chosen computer cannot inherit
// the clock offset, race flag or reception of the one chosen before it.
void resetRecord(s_checkpoint &record)
{
    record = s_checkpoint();
}

} // namespace

// ---- The link and its timers ------------------------------------------------------

RaceStationLink::RaceStationLink(RaceStationHost &host, QObject *parent) : QObject(parent), m_host(host)
{
    // The timers are only created here, owned by the link, and stay idle. Install connects them
    // and FollowRaceStates decides when they run.
    auto timer = [this](int ms) {
        auto *t = new QTimer(this);
        t->setInterval(ms);
        return t;
    };
    TimeSyncRequestTimer = timer(2500);
    RaceEnterRequestTimer = timer(600);
    RaceExitRequestTimer = timer(100);
    AreYouThereTimer = timer(5000);
    SendTriggerTimer = timer(400);
}

void RaceStationLink::Install()
{
    // These connections are made without a check for earlier ones, so Install is meant to run
    // once: a second call would make each tick run its slot twice.
    connect(AreYouThereTimer, &QTimer::timeout, this, &RaceStationLink::AreYouThereTimerTimer);
    connect(TimeSyncRequestTimer, &QTimer::timeout, this, &RaceStationLink::TimeSyncRequestTimerTimer);
    connect(RaceEnterRequestTimer, &QTimer::timeout, this, &RaceStationLink::RaceEnterRequestTimerTimer);
    connect(RaceExitRequestTimer, &QTimer::timeout, this, &RaceStationLink::RaceExitRequestTimerTimer);
    connect(SendTriggerTimer, &QTimer::timeout, this, &RaceStationLink::SendTriggerTimerTimer);
    // This timer exists only after Install, and RestartFromFinishClock takes its absence as the
    // sign that there is no station network. It is single-shot because TimerRaceSyncTimer arms it
    // again itself after each request.
    if (!TimerRaceSync) {
        TimerRaceSync = new QTimer(this);
        TimerRaceSync->setInterval(1000);
        TimerRaceSync->setSingleShot(true);
        connect(TimerRaceSync, &QTimer::timeout, this, &RaceStationLink::TimerRaceSyncTimer);
    }
}

void RaceStationLink::FollowRaceStates()
{
    // With the screen hidden nothing is started or stopped here; the timers keep the state they
    // had until the next call with the screen visible.
    if (!m_host.Screen()->isVisible())
        return;
    // Starting a QTimer that already runs begins its interval again. If this is called more often
    // than a timer's interval, an unconditional start would keep pushing the tick back and it
    // would never come.
    auto follow = [](QTimer *t, bool on) {
        if (on && !t->isActive())
            t->start();
        else if (!on && t->isActive())
            t->stop();
    };
    const TRaceEngine &engine = Engine();
    follow(RaceEnterRequestTimer, engine.RaceEnterRequestOn);
    follow(RaceExitRequestTimer, engine.RaceExitRequestOn);
    follow(TimeSyncRequestTimer, engine.TimeSyncRequestOn);
    follow(AreYouThereTimer, engine.AreYouThereOn);
    // Sending time records belongs to the checkpoint role, so this timer follows the role and not
    // one of the engine's flags.
    follow(SendTriggerTimer, isCheckpointRole());
}

bool RaceStationLink::IsCheckpointRole()
{
    return isCheckpointRole();
}

bool RaceStationLink::IsPackOrRFID()
{
    return isPackOrRFID();
}

// ---- Discovery ----------------------------------------------------------------

namespace {

bool stationScreenShown()
{
    return RadioLinks.isRaceScreenVisible() || RadioLinks.isSetupScreenVisible();
}

} // namespace

void RaceStationLink::SendAreYouThere()
{
    // Only the finish role asks. A checkpoint answers the same message instead, in
    // HandleStationMessage, and the answers fill the checkpoint and start-line name lists.
    if (!isPackOrRFID() || !stationScreenShown() || isCheckpointRole() || !IsHubAnswering())
        return;
    sendStation(MSG_RFID_ARE_YOU_THERE, BuildStationName(ownName()));
}

void RaceStationLink::SendStartLineAppPoll()
{
    // The apps answer into the settings screen's app box.
    const bool settingsShown = vlmSettingsForm && vlmSettingsForm->isVisible();
    if ((!RadioLinks.isSetupScreenVisible() && !settingsShown) || !IsHubAnswering())
        return;
    sendStation(MSG_KICKORA_ARE_YOU_THERE, BuildStationName(ownName()));
}

void RaceStationLink::AreYouThereTimerTimer()
{
    // The poll is held back only when both conditions meet: the flag is off and a race is running.
    // With the flag off and no race running, a tick still polls.
    if (!Engine().AreYouThereOn && Engine().RaceRunning)
        return;
    SendAreYouThere();
    SendStartLineAppPoll();
}

void RaceStationLink::FillCheckpointCombos()
{
    // Works in three passes whose order matters: the choices are read from the master panel, then
    // the boxes of all panels are rebuilt around them, and last the engine's checkpoint records
    // are brought in line. A checkpoint computer has no checkpoints of its own to choose, so it
    // leaves here.
    if (isCheckpointRole())
        return;
    TPeripheralPanel *master = masterPanel();
    if (!master)
        return;
    const QStringList &names = CheckpointComputerNames;

    // What each box names now.
    std::array<int, 7> chosen{};
    // The choices are read as list indexes before any box is cleared, since the master panel is
    // one of those rebuilt below and its text would be lost. Item 0 is the "None" heading, so only
    // a current index above 0 is a choice; -1 stands for none.
    for (int k = 0; k < 7; ++k) {
        QComboBox *box = master->CheckpointRows[size_t(k)].combo;
        chosen[size_t(k)] = box && box->currentIndex() > 0 ? listedIndex(box->currentText(), names) : -1;
    }
    // A computer is chosen in one box only: the first box keeps it.
    for (int k = 0; k < 7; ++k)
        for (int j = 0; j < k; ++j)
            if (chosen[size_t(k)] >= 0 && chosen[size_t(k)] == chosen[size_t(j)])
                chosen[size_t(k)] = -1;

    for (TPeripheralPanel *p : TPeripheralPanel::All()) {
        for (int k = 0; k < 7; ++k) {
            QComboBox *box = p->CheckpointRows[size_t(k)].combo;
            if (!box)
                continue;
            // Clearing and refilling changes the current index several times. Without the blocker
            // each change would be signalled as if the user had made a choice.
            const QSignalBlocker block(box);
            box->clear();
            int select = 0;
            for (int n = 0; n < names.size(); ++n) {
                // A computer chosen in another box is left out of this one, so the user cannot
                // pick it twice. Its own box still lists it, because j == k is not tested.
                bool takenElsewhere = false;
                for (int j = 0; j < 7; ++j)
                    takenElsewhere = takenElsewhere || (j != k && chosen[size_t(j)] == n);
                if (takenElsewhere)
                    continue;
                box->addItem(itemText(names.at(n), CheckpointComputerDescriptions.value(n)));
                // The count right after adding equals the item's final index, because the heading
                // is put in front later. The third item added gives count 3, and after the
                // insertion at 0 it stands at index 3.
                if (n == chosen[size_t(k)])
                    select = box->count();
            }
            // The heading goes in last, as its wording depends on whether any computer was left
            // over for this box. A box whose computers are all taken elsewhere says "None
            // Available".
            box->insertItem(0, box->count() > 0 ? QStringLiteral("None Selected") : QStringLiteral("None Available"));
            box->setCurrentIndex(select);
        }
    }

    // The records follow the choices; the source tabs carry their captions.
    for (int k = 0; k < 7; ++k) {
        s_checkpoint &record = Engine().Checkpoints[size_t(k)];
        const int n = chosen[size_t(k)];
        QString caption = QStringLiteral("CP") + QString::number(k + 1);
        if (n >= 0) {
            // A record is started afresh only when the box names a different computer. With the
            // same name it is kept, so that a refill caused by some other station does not lose
            // this one's clock offset or race state.
            if (!record.in_use || record.name != names.at(n)) {
                resetRecord(record);
                record.in_use = true;
                record.name = names.at(n);
                record.description = CheckpointComputerDescriptions.value(n);
                logStation(QStringLiteral("Checkpoint %1 chosen: %2").arg(k + 1).arg(record.name));
            }
            if (!record.description.isEmpty())
                caption = record.description;
        } else if (record.in_use) {
            // The box no longer names a listed computer, so its record is emptied and the timers
            // stop addressing it.
            resetRecord(record);
        }
        m_host.SetCheckpointTabCaption(k, caption);
        // The source names are shifted by one: entry 0 is not a checkpoint and is left alone, and
        // the first box writes entry 1. The size check covers a list with fewer entries than
        // boxes.
        if (k + 1 < Engine().SourceNames.size())
            Engine().SourceNames[k + 1] = caption;
    }
    m_host.LayoutSourceTabs();
    // The start-line box is refilled from here too, so callers that learn of a new station of
    // either kind need only this one method.
    FillStartLineCombo();
    m_host.RefreshCheckpointPanel();
}

void RaceStationLink::FillStartLineCombo()
{
    // Same approach as for the checkpoint boxes, but with one box on each panel there is no choice
    // to keep apart from others, so every name is listed in list order.
    TPeripheralPanel *master = masterPanel();
    if (!master || !master->ComboBoxStartLine)
        return;
    const QStringList &names = StartLineComputerNames;
    const int chosen = master->ComboBoxStartLine->currentIndex() > 0
                           ? listedIndex(master->ComboBoxStartLine->currentText(), names)
                           : -1;
    for (TPeripheralPanel *p : TPeripheralPanel::All()) {
        QComboBox *box = p->ComboBoxStartLine;
        if (!box)
            continue;
        const QSignalBlocker block(box);
        box->clear();
        box->addItem(names.isEmpty() ? QStringLiteral("None Available") : QStringLiteral("None Selected"));
        for (int n = 0; n < names.size(); ++n)
            box->addItem(itemText(names.at(n), StartLineComputerDescriptions.value(n)));
        // The heading at index 0 shifts the names by one: chosen 2, the third name, is item 3, and
        // no choice gives item 0.
        box->setCurrentIndex(chosen < 0 ? 0 : chosen + 1);
    }
    if (chosen >= 0) {
        // As with the checkpoints, the link's record survives a refill that leaves the same
        // station chosen, including its connected flag and the last race id taken from it.
        if (!Engine().StartLineLink.in_use || Engine().StartLineLink.name != names.at(chosen)) {
            resetRecord(Engine().StartLineLink);
            Engine().StartLineLink.in_use = true;
            Engine().StartLineLink.name = names.at(chosen);
            Engine().StartLineLink.description = StartLineComputerDescriptions.value(chosen);
        }
    } else if (Engine().StartLineLink.in_use) {
        resetRecord(Engine().StartLineLink);
    }
}

QString RaceStationLink::GetCheckpointSourceText(int box) const
{
    // The box number counts from 1 to 7. The result is the description, not the name, and is empty
    // for a number out of range, no choice or a station without a description;
    // AddCheckpointTimeRecord then falls back to "CP" and the number.
    TPeripheralPanel *master = masterPanel();
    if (!master || box < 1 || box > 7)
        return {};
    QComboBox *combo = master->CheckpointRows[size_t(box - 1)].combo;
    if (!combo || combo->currentIndex() <= 0)
        return {};
    const int n = listedIndex(combo->currentText(), CheckpointComputerNames);
    return n < 0 ? QString() : CheckpointComputerDescriptions.value(n);
}

// ---- Clocks ---------------------------------------------------------------------

void RaceStationLink::TimeSyncRequestTimerTimer()
{
    if (Engine().RaceRunning)
        return;
    const quint32 now = m_host.RaceClock();
    for (s_checkpoint &c : Engine().Checkpoints) {
        // Requests are kept by station name because the answer carries nothing else to match it
        // by. The tests run left to right, so an entry in m_clockRequests is created only for a
        // record that is in use, named and not yet synchronised.
        if (c.in_use && !c.time_synced && !c.name.isEmpty() && m_clockRequests[c.name].CanSend(now)) {
            c.time_request_sent = now;
            // The request is noted as sent only when the radio took it. Otherwise
            // SetStationClockOffset would wait for an answer to a message that never left.
            if (sendStation(MSG_RFID_TIME_REQUEST, BuildStationName(c.name.toLatin1())))
                m_clockRequests[c.name].Sent(now);
        }
    }
    s_checkpoint &startLine = Engine().StartLineLink;
    // Unlike the checkpoints, the start-line station is asked again even after it is synchronised,
    // so its offset is renewed between races. The message code differs: a resync request until the
    // first answer, a plain time request after that.
    if (startLine.in_use && !startLine.name.isEmpty() && m_clockRequests[startLine.name].CanSend(now)) {
        startLine.time_request_sent = now;
        if (sendStation(startLine.time_synced ? MSG_RFID_TIME_REQUEST : MSG_RFID_RESYNC_REQUEST,
                        BuildStationName(startLine.name.toLatin1())))
            m_clockRequests[startLine.name].Sent(now);
    }
}

void RaceStationLink::SetStationClockOffset(const QByteArray &name, quint32 remote)
{
    if (name.isEmpty())
        return;
    const QString text = QString::fromLatin1(name);
    const quint32 now = m_host.RaceClock();
    // Measured against the request it answers; an answer nobody waits for
    // (already answered, or from before this computer asked) is not.
    quint32 sent = 0;
    // Looked up with find, not with the index operator, so that an answer from a station never
    // asked does not create an entry for it.
    const auto waiting = m_clockRequests.find(text);
    if (waiting == m_clockRequests.end() || !waiting->Answered(now, sent))
        return;
    for (s_checkpoint &c : Engine().Checkpoints) {
        if (c.in_use && c.name == text) {
            // The offset is what has to be added to this computer's clock to get the station's;
            // the race enter request uses it in that direction. Request time, remote value and
            // arrival time all go in, since the answer spent time on the way.
            c.clock_offset = StationClockOffset(remote, sent, now);
            if (!c.time_synced)
                qCInfo(lcStations).noquote() << "clock of" << c.name << "synchronised, offset" << c.clock_offset;
            // This flag takes the checkpoint out of the clock requests until a race sync request
            // or a new choice clears it.
            c.time_synced = true;
            break;
        }
    }
    if (Engine().StartLineLink.in_use && Engine().StartLineLink.name == text) {
        Engine().StartLineLink.clock_offset = StationClockOffset(remote, sent, now);
        Engine().StartLineLink.time_synced = true;
    }
    m_host.RefreshCheckpointPanel();
}

void RaceStationLink::SetCheckpointReception(int index, quint8 signal)
{
    // An index outside the records is ignored.
    if (index >= 0 && index < int(Engine().Checkpoints.size()))
        Engine().Checkpoints[size_t(index)].reception = StationReception(signal);
}

// ---- Race enter and exit ----------------------------------------------------------

void RaceStationLink::RaceEnterRequestTimerTimer()
{
    if (!Engine().RaceEnterRequestOn || isCheckpointRole())
        return;
    // Only the CURRENT race is announced, and only once it is really running, because its start
    // time is what the checkpoints are given.
    const s_race_data &current = Engine().RaceSlots[RACE_CURRENT];
    if (!current.racing)
        return;
    // The sum is the effective start: elapsed time is taken elsewhere as clock minus start_time
    // minus start_offset. The arithmetic is unsigned 32-bit, so it wraps in the same way as the
    // clock.
    const quint32 start = quint32(current.start_time + current.start_offset);
    // The start is converted to each checkpoint's own clock: a start at 10,000 and an offset of
    // 500 are sent as 10,500. The message goes out again on every tick until the checkpoint echoes
    // its name, which sets its racing flag in HandleStationMessage.
    for (const s_checkpoint &c : Engine().Checkpoints)
        if (c.in_use && !c.racing && !c.name.isEmpty())
            sendStation(MSG_RFID_RACE_START, BuildStationNameValue(c.name.toLatin1(), start + quint32(c.clock_offset)));
}

void RaceStationLink::RaceExitRequestTimerTimer()
{
    if (!Engine().RaceExitRequestOn || isCheckpointRole())
        return;
    // The mirror of the enter request: checkpoints still marked as racing are asked to stop, and
    // their echo clears the flag and so ends the repeats.
    for (const s_checkpoint &c : Engine().Checkpoints)
        if (c.in_use && c.racing && !c.name.isEmpty())
            sendStation(MSG_RFID_RACE_STOP, BuildStationName(c.name.toLatin1()));
}

// ---- Time records from checkpoints -------------------------------------------------

void RaceStationLink::AddCheckpointTimeRecord(int index, const QByteArray &rfid, quint32 key, quint32 rawTime,
                                              quint8 type, const QByteArray &id)
{
    // Indexes 0 to 10 are accepted and become sources 1 to 11. The caller acknowledges the record
    // whatever happens here, so a record turned away by one of the returns below is not sent
    // again.
    if (index < 0 || index >= 11 || !isPackOrRFID())
        return;
    // A key identifies a record only together with its source: the same key from two checkpoints
    // makes two records, while the same key from one checkpoint is a repeat.
    const quint32 source = quint32(index + 1);
    // A repeat of a record already taken (its acknowledgement was lost).
    for (const TriggerRef &r : Engine().TimeLists[0])
        if (r && r->source == source && r->index == key)
            return;

    TriggerRef rec = NewTimeRecord();
    rec->rfid = QString::fromLatin1(rfid);
    rec->id = QString::fromLatin1(id);
    rec->index = key;
    // The time is stored just as the checkpoint sent it; no clock offset is applied in this
    // method.
    rec->time = rawTime;
    rec->type = type;
    rec->status = QStringLiteral("OK");
    // The delay is multiplied by 1000 and added in 64 bits, then cut to the clock's 32 bits. With
    // a clock of 5,000 and a delay of 10 the record is due at 15,000. Without settings it is due
    // at once.
    rec->uploadDue = quint32(qint64(m_host.RaceClock()) + qint64(TRegForm ? TRegForm->UploadDelay : 0) * 1000);
    rec->source = source;
    // Only sources 1 to 7 have a box to take a description from. The others, and stations without
    // a description, are labelled by number, such as "CP9".
    QString sourceText = source <= 7 ? GetCheckpointSourceText(int(source)) : QString();
    if (sourceText.isEmpty())
        sourceText = QStringLiteral("CP") + QString::number(source);
    rec->sourceText = sourceText;

    // The tag is preferred for finding the member, and the ID text serves when the record came
    // without a tag. With neither, the record stays without a member.
    const QString lookup = rec->rfid.isEmpty() ? rec->id : rec->rfid;
    if (vlmMemberDataForm && !lookup.isEmpty()) {
        QString guid, foundRfid, number, name, age, gender, club, course, category;
        int waveNo = 0;
        if (vlmMemberDataForm->FindMember(lookup, guid, foundRfid, number, name, age, gender, club, course, category,
                                          waveNo)) {
            rec->guid = guid;
            // The member's stored tag replaces the received one, but a member stored without a tag
            // must not blank out the one that was read.
            rec->rfid = foundRfid.isEmpty() ? rec->rfid : foundRfid;
            rec->id = number;
            rec->athlete = name;
            rec->age = age;
            rec->gender = gender;
            rec->club = club;
            rec->course = course;
            rec->category = category;
            // The record's wave number is unsigned, so a negative one is raised to 0 first;
            // converted directly it would become a huge number.
            rec->waveNo = quint32(std::max(waveNo, 0));
        }
    }
    // This test has to come after the member lookup, because the lookup may have replaced the tag
    // and the records in the list carry the replaced one. Records without a tag are never held
    // back by it.
    if (TRegForm && TRegForm->RFIDOneLapOnly && !rec->rfid.isEmpty()) {
        for (const TriggerRef &r : Engine().TimeLists[0])
            if (r && r->source == source && r->rfid == rec->rfid)
                return; // one passing a tag at each point
    }
    // A result of 0 from the host is logged as the record having been taken; any other result
    // passes without a log entry here.
    if (m_host.TakeCheckpointRecord(rec) == 0)
        qCInfo(lcStations).noquote() << "time record" << key << "of checkpoint" << source << "taken:" << lookup;
}

// ---- Checkpoint role ------------------------------------------------------------------

void RaceStationLink::ShowComputerInfo()
{
    QLabel *info = m_host.ComputerInfoLabel();
    QLabel *name = m_host.ComputerNameLabel();
    QLineEdit *description = m_host.ComputerDescriptionEdit();
    if (!isCheckpointRole() || !info || !name || !description)
        return;
    info->show();
    name->setText(GetLocalComputerName());
    name->show();
    {
        // Filling in the stored description is not an edit by the user, so the change signals are
        // blocked. The maximum length is set first, which makes the edit cut a longer stored text
        // to 30 characters.
        const QSignalBlocker block(description);
        description->setMaxLength(30);
        description->setText(TRegForm->ComputerDescription);
    }
    description->show();
    // This has to follow the showing of the name label, because AnnounceCheckpoint stays silent
    // while that label is not visible.
    AnnounceCheckpoint();
}

void RaceStationLink::AnnounceCheckpoint()
{
    // Sent when the panel is first shown and as the answer to each poll. The description is read
    // from the edit itself, so the text as it stands on the screen is what the finish computer
    // learns.
    const QLabel *name = m_host.ComputerNameLabel();
    const QLineEdit *description = m_host.ComputerDescriptionEdit();
    if (!isCheckpointRole() || !IsHubAnswering() || !name || !description || !name->isVisible())
        return;
    sendStation(MSG_RFID_I_AM_HERE, BuildStationAnnounce(ownName(), description->text().toLatin1()));
}

void RaceStationLink::SendTriggerTimerTimer()
{
    if (!isCheckpointRole())
        return;
    // Sends the first record in list order that is not marked as sent, and does not mark it here.
    // Only the finish computer's acknowledgement does that, so a lost message or a lost answer
    // leads to the same record being sent again on the next tick. Later records wait until this
    // one is through.
    for (const TriggerRef &r : Engine().TimeLists[0]) {
        if (!r || r->sent)
            continue;
        s_station_time_record record;
        record.checkpoint = ownName();
        record.rfid = r->rfid.toLatin1();
        record.key = r->index;
        record.rawTime = r->time;
        record.type = quint8(r->type);
        record.id = r->id.toLatin1();
        bool idDropped = false;
        // An empty payload means the record could not be made to fit. The builder may leave out
        // the ID text to save room and reports it through idDropped; the tag, key and time still
        // go.
        const QByteArray payload = BuildStationTimeRecord(record, xbee_max_payload(), &idDropped);
        if (payload.isEmpty()) {
            // It can never cross the radio; it must not hold back the records after it.
            logStation(QStringLiteral("Time record %1 (%2) is too long to send to the finish computer; skipped")
                           .arg(r->index)
                           .arg(r->rfid));
            RecordChangeMarks::mark(*r);
            r->sent = 1;
            continue;
        }
        if (idDropped)
            qCWarning(lcStations) << "time record" << r->index << "sent without its ID text" << r->id;
        sendStation(MSG_RFID_TRIGGER, payload);
        return; // one record a tick
    }
}

void RaceStationLink::AcknowledgeTimeRecord(quint32 key)
{
    // The key sent back is the record's index. A repeated acknowledgement sets the flag again
    // without further effect, and an unknown key changes nothing.
    for (const TriggerRef &r : Engine().TimeLists[0]) {
        if (r && r->index == key) {
            RecordChangeMarks::mark(*r);
            r->sent = 1;
            break;
        }
    }
    m_host.Screen()->update();
}

void RaceStationLink::MenuSyncToFinishClick()
{
    // RaceSyncRestart stays false here, so the user who asked for the sync is shown the old and
    // new time when it is done. Calling the timer's function directly sends the first request at
    // once instead of a second later.
    RaceSyncing = true;
    RaceSyncRestart = false;
    RaceSyncRequests = 0;
    TimerRaceSyncTimer();
}

void RaceStationLink::RestartFromFinishClock()
{
    if (!TimerRaceSync) // the station network is not installed
        return;
    RaceSyncing = true;
    // With this set, a successful sync writes the log but shows no closing message. Failures are
    // still reported in a message box.
    RaceSyncRestart = true;
    RaceSyncRequests = 0;
    TimerRaceSyncTimer();
}

void RaceStationLink::TimerRaceSyncTimer()
{
    // Covers a tick that arrives after the sync has already ended.
    if (!RaceSyncing) {
        TimerRaceSync->stop();
        return;
    }
    // One request a second, eight in all. The calls at 0 to 7 seconds send; the one at 8 seconds
    // finds the count at 8, gives up and tells the user.
    if (RaceSyncRequests < 8) {
        ++RaceSyncRequests;
        m_host.ShowProgress(QStringLiteral("Syncing to Finish race clock..."));
        // Read before sending, because ApplyFinishRaceClock judges the age of an answer from this
        // moment. Each repeat replaces it with its own time.
        RaceSyncRequestTime = m_host.RaceClock();
        sendStation(MSG_RFID_RACE_SYNC, QByteArray());
        TimerRaceSync->start();
        return;
    }
    RaceSyncing = false;
    TimerRaceSync->stop();
    m_host.ShowProgress(QString());
    RunOutsideReceivePath(this, [] {
        DialogGateway::message(QStringLiteral("Could not find finish line application."), QString(), QMessageBox::Ok,
                               QMessageBox::Ok, DialogGateway::Icon::Warning);
    });
}

void RaceStationLink::ApplyFinishRaceClock(quint32 elapsed)
{
    const quint32 now = m_host.RaceClock();
    // An answer counts only while a sync is under way and no more than 1000 ms after the latest
    // request. The unsigned subtraction stays right when the clock wraps between the two readings.
    if (!RaceSyncing || quint32(now - RaceSyncRequestTime) > 1000)
        return;
    // Cleared at once, so a second answer to the same request is ignored and the timer does not
    // ask again.
    RaceSyncing = false;
    TimerRaceSync->stop();
    m_host.ShowProgress(QString());
    // The finish computer answers 0 when it has no race running, so 0 can never be taken as a time
    // to set the clock to.
    if (elapsed == 0) {
        RunOutsideReceivePath(this, [] {
            DialogGateway::message(QStringLiteral("No race running on Finish computer."), QString(), QMessageBox::Ok,
                                   QMessageBox::Ok, DialogGateway::Icon::Warning);
        });
        return;
    }
    // Copied because the work below is deferred, and a new sync started in the meantime would
    // overwrite the member.
    const quint32 requestTime = RaceSyncRequestTime;
    const QPointer<RaceStationLink> self(this);
    // Starting a race talks to the hub and waits: not inside the receive path.
    RunOutsideReceivePath(this, [self, elapsed, requestTime] {
        if (!self)
            return;
        TRaceEngine &engine = self->Engine();
        s_race_data &current = engine.RaceSlots[RACE_CURRENT];
        // The correction needs a running race to apply to. A checkpoint that has not started is
        // therefore started first and then moved to the finish computer's time by the offset.
        if (!current.racing) {
            logStation(QStringLiteral("Race started from finish computer"));
            statistic(QStringLiteral("Race Start Manual|Current|- Sync To Finish Line Computer"));
            engine.StartRace(RACE_CURRENT, 0, true);
            engine.SetRaceStartType(RACE_CURRENT, QStringLiteral("m"));
        }
        // The clock is read again, since starting the race may have taken a while and the value
        // from the outer function would be out of date.
        const quint32 now = self->m_host.RaceClock();
        const quint32 a = elapsed - (quint32(now - requestTime) >> 1);
        // The old time has to be worked out before start_offset is replaced on the next line. It
        // can be negative when the start still lies ahead; the message then shows it as 0.
        const qint32 old = qint32(now - quint32(current.start_time)) - current.start_offset;
        // Elapsed time is clock minus start_time minus start_offset, so the offset is chosen to
        // make that equal a. With now at 100,000, start_time 40,000 and a 50,000, the offset
        // becomes 10,000 and the race reads 50,000. The start time itself is left untouched.
        current.start_offset = qint32(now - quint32(current.start_time) - a);
        const QString text = QStringLiteral("Update complete:\n\nOld time - ") +
                             FormatTimeHMSTenths(quint32(std::max(old, 0))) + QStringLiteral("\n\nNew time - ") +
                             FormatTimeHMSTenths(a);
        logStation(QStringLiteral("Race clock synchronised to the finish computer: ") + FormatTimeHMSTenths(a));
        if (!self->RaceSyncRestart)
            DialogGateway::message(text, QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Information);
    });
}

QByteArray RaceStationLink::PutCheckpointStatus() const
{
    s_checkpoint_status s;
    s.name = ownName();
    const quint32 now = m_host.RaceClock();
    // The clock difference is read as signed, so a start that still lies ahead gives a negative
    // time, reported as 0. With now at 6,000, start_time 5,000 and an offset of 2,000, the result
    // is -1,000 and so 0.
    auto elapsed = [now](const s_race_data &race) -> quint32 {
        if (!race.racing)
            return 0;
        const qint64 e = qint64(qint32(now - quint32(race.start_time))) - race.start_offset;
        return e > 0 ? quint32(e) : 0;
    };
    s.currentElapsed = elapsed(Engine().RaceSlots[RACE_CURRENT]);
    s.nextElapsed = elapsed(Engine().RaceSlots[RACE_NEXT]);
    s.memberCount = vlmMemberDataForm ? quint32(vlmMemberDataForm->MemberList.size()) : 0;
    // Without settings nothing is known about the devices, so the status goes out with their
    // fields at their defaults.
    if (!TRegForm)
        return BuildCheckpointStatus(s);
    // 0: not used; 1: used; 3: used and its serial channel open.
    auto state = [](bool used, bool open) -> quint8 { return used ? (open ? 3 : 1) : 0; };
    const TRFIDLongRangeReaders *readers = vlmSettingsForm ? vlmSettingsForm->Peripherals->LongRangeReaders : nullptr;
    // A negative slot means that no channel belongs to the chosen model. The desktop reader then
    // counts as not open, and is reported as 1 if it is in use.
    const int desktopSlot = TRFIDLongRangeReaders::SlotOfModel(TRegForm->RFIDReaderModule);
    const TvlmRFIDReader *desktop =
        readers && desktopSlot >= 0 ? readers->Reader(TRFIDLongRangeReaders::DesktopPosition, desktopSlot) : nullptr;
    s.desktopReader = state(TRegForm->UsingRFIDScanner, desktop && desktop->IsChannelOpen());
    // Each race reader is asked on the channel of the model it was opened
    // with: asking the desktop reader's model would call a working reader down.
    for (int position = 0; position < 3; ++position)
        s.raceReaders[position] = state(TRegForm->UseRFID, readers && readers->IsOpen(position));
    // Without the settings form there is no channel to ask, and a clock in use is reported as 1,
    // not 3.
    TTSerial *clock = vlmSettingsForm ? vlmSettingsForm->Peripherals->ClockChannel : nullptr;
    s.clock = state(TRegForm->UsingDigitalClock, clock && clock->IsPortOpen());
    return BuildCheckpointStatus(s);
}

void RaceStationLink::AddMemberListChunk(quint8 chunk, quint8 count, const QByteArray &data)
{
    // Chunk 1 begins a record from any state, which also discards a half-received one. Every other
    // chunk must be the direct successor of the last: after chunk 2 of 4 only chunk 3 is taken,
    // and a repeated 2 is ignored.
    if (chunk == 1) {
        MemberListRecord.clear();
        MemberListOverflow = false;
    } else if (MemberListLastChunk == 0 || int(chunk) != MemberListLastChunk + 1) {
        return; // out of order: the sender repeats it
    }
    MemberListLastChunk = chunk;
    if (!MemberListOverflow) {
        // Once a record exceeds the maximum its bytes are dropped, but its chunks are still
        // counted. The record can then reach its last chunk and be skipped as a whole, instead of
        // holding up the ones after it.
        if (MemberListRecord.size() + data.size() > STATION_MEMBER_RECORD_MAX) {
            MemberListOverflow = true;
            MemberListRecord.clear();
        } else {
            MemberListRecord.append(data);
        }
    }
    if (chunk != count)
        return;

    // The record is complete.
    MemberListLastChunk = 0;
    // The index moves on for unreadable records as well. The receive function takes chunks only
    // for the expected index, so without this the records after a bad one would all be refused.
    const quint32 index = MemberListExpected++;
    s_station_member m;
    if (MemberListOverflow || !ReadStationMemberRecord(MemberListRecord, m)) {
        logStation(
            QStringLiteral("Member record %1 from the finish computer is malformed or too long; skipped").arg(index));
        MemberListRecord.clear();
        MemberListOverflow = false;
        // The last record of the list may be the bad one. The transfer still has to be closed
        // here, or the members already received would never be taken over.
        if (MemberListReceiving && MemberListTotal > 0 && MemberListExpected >= MemberListTotal)
            CommitMemberList();
        return;
    }
    MemberListRecord.clear();
    auto member = std::make_shared<s_member_data>();
    member->rfid = QString::fromLatin1(m.rfid);
    member->membershipnumber = QString::fromLatin1(m.number);
    member->firstname = QString::fromLatin1(m.firstName);
    member->surname = QString::fromLatin1(m.surname);
    member->club = QString::fromLatin1(m.club);
    member->agegroup = QString::fromLatin1(m.ageGroup);
    member->gender = QString::fromLatin1(m.gender);
    member->Course = QString::fromLatin1(m.course);
    member->Category = QString::fromLatin1(m.category);
    // A record that completes while no transfer is open is read and then dropped.
    if (!MemberListReceiving)
        return;
    MemberListIncoming << member;
    // With an announced total the list is taken over once that many records have been counted,
    // skipped ones included. A total of 0 means that none was announced; the next status poll then
    // closes the transfer.
    if (MemberListTotal > 0 && MemberListExpected >= MemberListTotal)
        CommitMemberList();
}

void RaceStationLink::CommitMemberList()
{
    // The received members are moved out and the transfer is closed before anything else, so the
    // link is ready for a new transfer whichever way this method ends.
    const QList<s_member_data_ptr> incoming = std::exchange(MemberListIncoming, {});
    MemberListReceiving = false;
    if (!vlmMemberDataForm)
        return;
    // A transfer that brought nothing readable must not wipe the list in use.
    if (incoming.isEmpty()) {
        logStation(QStringLiteral("No member of the finish computer's list could be read; the member list is kept"));
        return;
    }
    logStation(QStringLiteral("Member list of %1 members taken from the finish computer").arg(incoming.size()));
    // The list replaced stays recoverable beside the new one.
    const QString path = vlmMemberDataForm->MemberListPath();
    const QString backup = path + QStringLiteral(".bak");
    vlmMemberDataForm->FinishMemberListSave();
    if (!vlmMemberDataForm->MemberList.isEmpty() && QFile::exists(path)) {
        // QFile::copy does not overwrite an existing file, so the previous backup has to go first.
        // If the copy fails, that is logged and the list is replaced all the same.
        QFile::remove(backup);
        if (!QFile::copy(path, backup))
            logStation(QStringLiteral("member_list.dat could not be backed up before it was replaced"));
    }
    vlmMemberDataForm->ClearMembers(false);
    // The lookups are built and the list saved once, after the last member.
    vlmMemberDataForm->AddOrReplaceMembers(incoming);
    vlmMemberDataForm->AskMemberListSave();
    // This second file is written only where the settings ask for it.
    if (TRegForm && TRegForm->UseMemberDataFile)
        vlmMemberDataForm->SaveMemberFile();
    vlmMemberDataForm->RememberMemberFileDate();
}

// ---- The receive function ----------------------------------------------------------------

namespace {

bool isStationCode(quint8 code)
{
    // A plain range test: codes within the range that have no case of their own end in the default
    // branch of the switch, while codes outside it go to the general dispatcher.
    return (code >= MSG_RFID_ARE_YOU_THERE && code <= MSG_RFID_NAME_CHECK);
}

bool isRadioRFIDUnit(qint32 sender)
{
    // Looks the sender up by serial number in both lists of radio units, passing over empty
    // entries. The receive function uses this to tell a unit's race start or stop from a
    // computer's, since both use the same codes.
    for (const s_unit_data *u : FinishRFIDUnits)
        if (u && u->serial == sender)
            return true;
    for (const s_unit_data *u : CheckpointRFIDUnits)
        if (u && u->serial == sender)
            return true;
    return false;
}

} // namespace

// A race start from the chosen start-line station (false when malformed).
// Each race id is taken once; its repeats get the name back only.
bool RaceStationLink::TakeStartLineRaceStart(const quint8 *p, int n)
{
    s_checkpoint &link = Engine().StartLineLink;
    if (!link.time_synced) {
        // Its start would be on an unknown clock: no answer, it repeats.
        qCInfo(lcStations).noquote() << "start-line race start waits for the station's clock";
        return true;
    }
    s_start_line_race_start start;
    if (!ReadStartLineRaceStart(p, n, start))
        return false;
    const QByteArray name = start.name;
    // The station repeats its start until it is answered. For a race id already taken, the answer
    // is given again but the race is not started a second time.
    if (QString::fromLatin1(start.raceId) == link.race_id) {
        sendStation(MSG_RFID_RACE_START, BuildStationName(name));
        return true;
    }
    // Stored before the start is asked for, so a repeat that arrives while the start is still
    // pending is already recognised.
    link.race_id = QString::fromLatin1(start.raceId);
    QString heat, division;
    WebResultLookup::SplitEventKey(QString::fromLatin1(start.heatKey), heat, division);
    logStation(QStringLiteral("Start-line race start taken: race %1, %2 %3, start %4")
                   .arg(link.race_id, QString::fromLatin1(start.event), QString::fromLatin1(start.heatKey))
                   .arg(start.start));
    // While a race is running its selected event is left alone; the start value below is still
    // recorded and handed on.
    if (!Engine().RaceSlots[RACE_CURRENT].racing) {
        const int type = TRegForm ? TRegForm->RFIDLayout : 0;
        const quint8 bit = (type == 1 || type == 3 || type == 5) ? 0x04 : 0x02;
        m_host.SelectStartLineEvent(QString::fromLatin1(start.event), heat, division, bit);
    }
    // The start value has to be in place before the host is asked to start, as that call passes no
    // value of its own.
    Engine().StartLineStartValue = qint32(start.start);
    m_host.StartFromStartLineSoon();
    // The first answer returns the leading textsLength bytes of the message exactly as they
    // arrived, while a repeat gets just the station's name.
    sendStation(MSG_RFID_RACE_START, QByteArray(reinterpret_cast<const char *>(p), start.textsLength));
    return true;
}

void RaceStationLink::SendStartLineConnect()
{
    // Does nothing once the station is connected. That flag is set by the station's name check
    // message, and lost again when another station is chosen. The payload names the station first
    // and then this computer.
    const s_checkpoint &link = Engine().StartLineLink;
    if (!link.in_use || link.connected || link.name.isEmpty() || !IsHubAnswering())
        return;
    sendStation(MSG_RFID_CONNECTED, StationPayloadWriter().text(link.name).text(ownName()).bytes());
}

bool RaceStationLink::HandleStationMessage(xbee_port *link, const quint8 *rf, int rfLength, quint16 address16,
                                           const quint8 *address64)
{
    // Frames that cannot be unpacked are reported as handled, so they end here.
    xbee_message msg;
    if (!UnpackStationMessage(rf, rfLength, msg))
        return true;
    const quint8 code = msg.type;
    // The start-line app's codes are passed to the host before the station codes are looked at,
    // and its result is returned as it is.
    if (code >= MSG_KICKORA_I_AM_HERE && code <= MSG_KICKORA_COMPLETE)
        return m_host.TakeStartLineAppMessage(code, msg.payload.data(), msg.length);
    // These go to the general dispatcher instead: codes outside the station range, three station
    // codes that have no case below, and race starts and stops sent by a known radio unit. Without
    // the sender check a unit's start would be read as a checkpoint's echo.
    if (!isStationCode(code) || code == MSG_RFID_RESYNC_REQUEST || code == MSG_RFID_CHECK_IN ||
        code == MSG_RFID_CONNECTED ||
        ((code == MSG_RFID_RACE_START || code == MSG_RFID_RACE_STOP) && isRadioRFIDUnit(msg.sender)))
        return DispatchRadioMessage(link, rf, rfLength, address16, address64);

    const quint8 *p = msg.payload.data();
    const int n = msg.length;
    const bool checkpoint = isCheckpointRole();
    const QByteArray own = ownName();
    // A negative value means there is no reading, so each use below tests for it before converting
    // to an unsigned byte.
    const int signal = StationFrameSignal(link);
    // Logs the sender and returns true, so a damaged message is dropped here and not offered to
    // another handler.
    auto malformed = [&] {
        qCWarning(lcStations).noquote() << "malformed station message" << code << "from"
                                        << sourceAddress(address16, address64) << "ignored";
        return true;
    };
    // Member lists are the computers' business: a radio unit (which sends
    // with its serial number) must not replace them.
    auto fromComputer = [&] {
        if (msg.sender == STATION_COMPUTER_SENDER)
            return true;
        qCWarning(lcStations).noquote() << "station message" << code << "from sender" << msg.sender << "at"
                                        << sourceAddress(address16, address64) << "is not a computer's: ignored";
        return false;
    };
    // An empty name matches nothing, so a message without a name cannot reach a record that has
    // not been given one.
    auto recordsNamed = [this](const QByteArray &name) {
        QList<int> out;
        if (name.isEmpty())
            return out;
        const QString text = QString::fromLatin1(name);
        for (int i = 0; i < int(Engine().Checkpoints.size()); ++i)
            if (Engine().Checkpoints[size_t(i)].in_use && Engine().Checkpoints[size_t(i)].name == text)
                out << i;
        return out;
    };

    switch (code) {
    case MSG_RFID_ARE_YOU_THERE:
        if (checkpoint)
            AnnounceCheckpoint();
        return true;
    case MSG_RFID_I_AM_HERE:
    case MSG_RFID_START_LINE_HERE: {
        // A checkpoint keeps no lists of other stations. Checkpoint announcements also need a pack
        // or RFID layout, while start-line stations are listed in any layout.
        if (checkpoint || (code == MSG_RFID_I_AM_HERE && !isPackOrRFID()))
            return true;
        s_station_announce a;
        if (!ReadStationAnnounce(p, n, a))
            return malformed();
        if (a.name.isEmpty() || a.name.size() > STATION_NAME_MAX)
            return true;
        const bool changed =
            code == MSG_RFID_I_AM_HERE
                ? appendOrUpdate(CheckpointComputerNames, CheckpointComputerDescriptions, a.name, a.description)
                : appendOrUpdate(StartLineComputerNames, StartLineComputerDescriptions, a.name, a.description);
        // Every station answers each round; refilling unchanged boxes would
        // only close a list the user has open.
        if (changed) {
            qCInfo(lcStations).noquote() << (code == MSG_RFID_I_AM_HERE ? "checkpoint computer" : "start-line station")
                                         << a.name << "heard from" << sourceAddress(address16, address64);
            FillCheckpointCombos();
        }
        return true;
    }
    case MSG_RFID_RACE_START: {
        // The same code has three meanings. To a checkpoint it is the finish computer's start,
        // with name and value. To the finish computer it is a race start when the name is that of
        // the chosen start-line station, and otherwise a checkpoint's echo with its name.
        if (checkpoint) {
            s_station_name_value v;
            if (!ReadStationNameValue(p, n, v))
                return malformed();
            // Messages are broadcast, so every checkpoint hears every start and only the one named
            // may act on it.
            if (v.name.isEmpty() || v.name != own)
                return true;
            // Repeats until the echo arrives; the start itself ignores a repeat.
            if (qint32(v.value) != Engine().LastCheckpointStart)
                logStation(QStringLiteral("Race start from the finish computer (%1)")
                               .arg(sourceAddress(address16, address64)));
            // The value is already on this computer's own clock, because the finish computer added
            // the offset before sending. It is stored before the host is asked to start.
            Engine().CheckpointStartValue = qint32(v.value);
            m_host.StartFromCheckpointSoon();
            // Every repeat is answered, not just the first, because the finish computer goes on
            // sending until one of the echoes gets through.
            sendStation(MSG_RFID_RACE_START, BuildStationName(own));
            return true;
        }
        QByteArray name;
        if (!ReadStationName(p, n, name))
            return malformed();
        if (Engine().StartLineLink.in_use && !name.isEmpty() && name == Engine().StartLineLink.name.toLatin1())
            return TakeStartLineRaceStart(p, n) || malformed();
        for (int i : recordsNamed(name)) {
            if (!Engine().Checkpoints[size_t(i)].racing)
                qCInfo(lcStations).noquote() << "checkpoint" << name << "entered the race";
            Engine().Checkpoints[size_t(i)].racing = true;
            if (signal >= 0)
                SetCheckpointReception(i, quint8(signal));
        }
        m_host.RefreshCheckpointPanel();
        return true;
    }
    case MSG_RFID_RACE_STOP: {
        QByteArray name;
        if (!ReadStationName(p, n, name))
            return malformed();
        if (checkpoint) {
            if (name.isEmpty() || name != own)
                return true;
            // Only a running race is stopped, but the echo below is sent in any case; otherwise a
            // checkpoint that has already stopped would be asked without end.
            if (Engine().RaceSlots[RACE_CURRENT].racing) {
                logStation(
                    QStringLiteral("Race stop from the finish computer (%1)").arg(sourceAddress(address16, address64)));
                const QPointer<RaceStationLink> self(this);
                // Stopping and saving talk to the hub and write files: not inside
                // the receive path.
                RunOutsideReceivePath(this, [self] {
                    // A race whose save is being written is stopped already.
                    if (!self || !self->Engine().RaceSlots[RACE_CURRENT].racing || self->m_host.SaveRunning())
                        return;
                    RaceStationHost &host = self->m_host;
                    statistic(QStringLiteral("Race Stop|Current|- Finish Line Computer"));
                    host.StopRace();
                    // Read after StopRace, because that call may leave the race running. In that
                    // case neither the finish type nor the save may follow.
                    const quint8 state = self->Engine().RaceSlots[RACE_CURRENT].state;
                    if (state == RACE_STATE_START || state == RACE_STATE_IN_PROGRESS) {
                        // A stop already under way is still taking the readers' tags:
                        // it ends the race; a running race is never saved.
                        logStation(QStringLiteral("The race is already stopping; the finish computer's stop "
                                                  "leaves it to that stop"));
                        return;
                    }
                    self->Engine().SetRaceFinishType(RACE_CURRENT, QStringLiteral("e"));
                    // Saving reports back later, so the link may be gone by then. The races
                    // advance only after a successful save; otherwise the unsaved race would be
                    // moved out of the CURRENT slot.
                    host.SaveRace([self](bool saved) {
                        if (!self)
                            return;
                        if (saved)
                            self->m_host.AdvanceRaces();
                        else
                            logStation(QStringLiteral("The race stopped by the finish computer could not be saved"));
                        self->m_host.UpdateRaceStatus();
                    });
                });
            }
            // The echo confirms that the stop request arrived. The stopping and saving are
            // deferred and may still be ahead, or may fail.
            sendStation(MSG_RFID_RACE_STOP, BuildStationName(own));
            return true;
        }
        for (int i : recordsNamed(name)) {
            if (Engine().Checkpoints[size_t(i)].racing)
                qCInfo(lcStations).noquote() << "checkpoint" << name << "left the race";
            Engine().Checkpoints[size_t(i)].racing = false;
            if (signal >= 0)
                SetCheckpointReception(i, quint8(signal));
        }
        m_host.RefreshCheckpointPanel();
        return true;
    }
    case MSG_RFID_TIME_REQUEST: {
        QByteArray name;
        if (!ReadStationName(p, n, name))
            return malformed();
        if (name.isEmpty())
            return true;
        // A checkpoint answers a request that names itself; the finish computer answers one that
        // names the chosen start-line station. Either way the answer carries this computer's own
        // name, by which the asker matches it to its request.
        if (checkpoint ? name == own
                       : (Engine().StartLineLink.in_use && name == Engine().StartLineLink.name.toLatin1()))
            sendStation(MSG_RFID_TIME_RESPONSE, BuildStationNameValue(own, m_host.RaceClock()));
        return true;
    }
    case MSG_RFID_TIME_RESPONSE:
    case MSG_RFID_RESYNC_RESPONSE: {
        if (checkpoint)
            return true;
        s_station_name_value v;
        if (!ReadStationNameValue(p, n, v))
            return malformed();
        SetStationClockOffset(v.name, v.value);
        return true;
    }
    case MSG_RFID_TRIGGER: {
        // Without a running race the record is neither taken nor acknowledged, so the checkpoint
        // keeps it and goes on sending it.
        if (checkpoint || !isPackOrRFID() || !Engine().RaceSlots[RACE_CURRENT].racing)
            return true;
        s_station_time_record r;
        if (!ReadStationTimeRecord(p, n, r))
            return malformed();
        const QList<int> named = recordsNamed(r.checkpoint);
        if (named.isEmpty())
            return true;
        const int i = named.first();
        if (signal >= 0)
            SetCheckpointReception(i, quint8(signal));
        AddCheckpointTimeRecord(i, r.rfid, r.key, r.rawTime, r.type, r.id);
        // Acknowledged even when the record was a repeat or was turned away, because the
        // checkpoint sends nothing further until this one is confirmed. The key goes back with the
        // checkpoint's name, since other checkpoints may use the same key.
        sendStation(MSG_RFID_TRIGGER_RESPONSE, BuildStationNameValue(r.checkpoint, r.key));
        return true;
    }
    case MSG_RFID_TRIGGER_RESPONSE: {
        if (!checkpoint)
            return true;
        s_station_name_value v;
        if (!ReadStationNameValue(p, n, v))
            return malformed();
        // The name is checked first because the answer is broadcast, and another checkpoint's key
        // may equal one of this computer's own.
        if (!v.name.isEmpty() && v.name == own)
            AcknowledgeTimeRecord(v.value);
        return true;
    }
    case MSG_RFID_RACE_SYNC: {
        m_host.ClearClockFlags();
        if (checkpoint) {
            // Another checkpoint's request carries no value: only an answer counts.
            quint32 elapsed = 0;
            if (ReadStationRaceSyncAnswer(p, n, elapsed))
                ApplyFinishRaceClock(elapsed);
            return true;
        }
        if (!isPackOrRFID())
            return true;
        const s_race_data &current = Engine().RaceSlots[RACE_CURRENT];
        quint32 elapsed = 0;
        if (Engine().RaceRunning && current.racing) {
            // The same calculation as in the checkpoint status: a start still ahead gives 0, which
            // the asking checkpoint takes as no race running.
            const qint64 e = qint64(qint32(m_host.RaceClock() - quint32(current.start_time))) - current.start_offset;
            elapsed = e > 0 ? quint32(e) : 0;
        }
        // The request carries no name, so the synchronised flag is cleared on every record. The
        // next clock request ticks outside a race then measure all the offsets afresh.
        for (int i = 0; i < int(Engine().Checkpoints.size()); ++i) {
            Engine().Checkpoints[size_t(i)].time_synced = false;
            if (signal >= 0)
                SetCheckpointReception(i, quint8(signal));
        }
        sendStation(MSG_RFID_RACE_SYNC, StationPayloadWriter().u32(elapsed).bytes());
        m_host.RefreshCheckpointPanel();
        return true;
    }
    case MSG_RFID_CHECKPOINT_STATUS: {
        if (!checkpoint)
            return true;
        QByteArray name;
        if (!ReadStationName(p, n, name))
            return malformed();
        if (name != own)
            return true;
        // A finish computer that announces no member count polls again only
        // once its transfer is over: what arrived is the new list.
        if (MemberListReceiving && MemberListTotal == 0 && !MemberListIncoming.isEmpty() && fromComputer())
            CommitMemberList();
        // Sent with this radio's own id as destination, like the member-list echoes, so that the
        // finish computer can tell which radio the answer came from.
        sendStation(MSG_RFID_CHECKPOINT_STATUS, PutCheckpointStatus(), LocalRadioId);
        return true;
    }
    case MSG_RFID_MEMBER_LIST_CLEAR: {
        if (!checkpoint)
            return true;
        if (!fromComputer())
            return true;
        QByteArray name;
        quint8 position = 0;
        quint32 total = 0;
        if (!ReadMemberListClear(p, n, name, position, total))
            return malformed();
        if (name.isEmpty() || name != own)
            return true;
        logStation(QStringLiteral("Member list transfer started by the finish computer (%1)%2")
                       .arg(sourceAddress(address16, address64),
                            total > 0 ? QStringLiteral(": %1 members").arg(total) : QString()));
        // The stored list stays in use until the new one has arrived whole.
        MemberListPosition = position;
        // Everything left from an earlier transfer is cleared, so a repeated start message begins
        // again at member 0 and discards what had arrived.
        MemberListExpected = 0;
        MemberListLastChunk = 0;
        MemberListOverflow = false;
        MemberListRecord.clear();
        MemberListIncoming.clear();
        MemberListTotal = total;
        MemberListReceiving = true;
        // The finish computer's start message is answered with this computer's name once the state
        // above is ready for the first chunk.
        sendStation(MSG_RFID_MEMBER_LIST_CLEAR, BuildStationName(own), LocalRadioId);
        return true;
    }
    case MSG_RFID_MEMBER_LIST_DATA: {
        if (!checkpoint)
            return true;
        if (!fromComputer())
            return true;
        s_member_list_chunk c;
        if (!ReadMemberListChunk(p, n, c))
            return malformed();
        // Chunks of a transfer under another position are neither taken nor echoed.
        if (c.position != MemberListPosition)
            return true;
        // Chunks count from 1, so a 0 or a number beyond the count cannot belong to a valid
        // record.
        if (c.chunk == 0 || c.count == 0 || c.chunk > c.count)
            return malformed();
        // The index travels as 16 bits: a list past 65,535 members wraps on both sides alike.
        if (c.memberIndex == quint16(MemberListExpected))
            AddMemberListChunk(c.chunk, c.count, c.data);
        // The echo goes out even when the chunk was not taken. If the echo of record 4 was lost,
        // record 5 is expected by now, and the repeat for 4 must be confirmed without being stored
        // again.
        sendStation(MSG_RFID_MEMBER_LIST_DATA, BuildMemberListChunkEcho(c), LocalRadioId);
        return true;
    }
    case MSG_RFID_NAME_CHECK: {
        s_station_announce a;
        if (!ReadStationAnnounce(p, n, a))
            return malformed();
        if (Engine().StartLineLink.in_use && !a.name.isEmpty() && a.name == Engine().StartLineLink.name.toLatin1()) {
            if (!Engine().StartLineLink.connected)
                qCInfo(lcStations).noquote() << "start-line station" << a.name << "connected";
            // Ends the connect messages from SendStartLineConnect. A name check from a station
            // other than the chosen one has no effect.
            Engine().StartLineLink.connected = true;
        }
        return true;
    }
    default: // 189 handled above; 196 and anything else of the range: nothing to do
        return true;
    }
}
