// The time intake of the race screen: every source of times, the one intake
// AddTime, the insertion into a race, member groups and the race grid rows.

#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRaceInfoScreen.h"

#include "core/InputEventAge.h"
#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "race/RaceGridModel.h"
#include "racescreen/RFIDTagIntake.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceGridViews.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "racescreen/UnitTriggerHold.h"
#include "radio/Unitdata.h"
#include "race/RecordChangeMarks.h"

#include <QHash>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopedValueRollback>

Q_DECLARE_LOGGING_CATEGORY(lcRaceUnits)

namespace {

struct HeldTrigger
{
    qint32 serial = 0;
    quint32 unitTime = 0;
    quint32 gpsTime = 0;
    quint8 beams = 0;
    quint16 tripTime = 0;
};

// The triggers each race screen holds, oldest first.
QHash<const TvlmDrovoraForm *, QList<HeldTrigger>> &HeldTriggers()
{
    static QHash<const TvlmDrovoraForm *, QList<HeldTrigger>> held;
    return held;
}

// Set while held triggers are taken: they were logged when they came.
bool TakingHeldTriggers = false;

void HoldTrigger(const TvlmDrovoraForm *form, const s_unit_data *unit, quint32 unitTime, quint32 gpsTime, quint8 beams,
                 quint16 tripTime)
{
    HeldTriggers()[form].append({unit->serial, unitTime, gpsTime, beams, tripTime});
}

s_unit_data *UnitWithSerial(qint32 serial)
{
    for (s_unit_data &u : UnitTable)
        if (u.serial == serial && u.serial != UNIT_SERIAL_NONE)
            return &u;
    return nullptr;
}

bool IsWholeNumber(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(text).hasMatch();
}

bool AnswerYes(const QString &text, DialogGateway::Icon icon)
{
    return DialogGateway::message(text, QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No, icon) ==
           QMessageBox::Yes;
}

// The member fields a "No" to a member question takes away.
void EmptyMemberOfRecord(s_RFID_trigger_data &r)
{
    RecordChangeMarks::mark(r);
    r.rfid.clear();
    r.id.clear();
    r.guid.clear();
    r.athlete.clear();
    r.age.clear();
    r.gender.clear();
    r.club.clear();
    r.agecheck.clear();
    r.spareText.clear();
    r.event.clear();
    r.course.clear();
    r.category.clear();
    r.waveNo = 0;
}

} // namespace

// ---- Slot helpers ------------------------------------------------------------

int TvlmDrovoraForm::RacingSlot() const
{
    if (Engine.RaceSlots[RACE_CURRENT].racing)
        return RACE_CURRENT;
    if (Engine.RaceSlots[RACE_NEXT].racing)
        return RACE_NEXT;
    return -1;
}

// ---- The intake --------------------------------------------------------------

void TvlmDrovoraForm::AddTimeForID(const QByteArray &text, quint32 time, quint8 type, quint8 lane, quint8 beams,
                                   bool isTag, bool force, bool msDigits, quint16 tripTime)
{
    AddTime(text, time, type, lane, beams, isTag, force, msDigits, tripTime, 0, Engine.SourceNames.value(0));
}

void TvlmDrovoraForm::AddTime(const QByteArray &text, quint32 time, quint8 type, quint8 lane, quint8 beams, bool isTag,
                              bool force, bool msDigits, quint16 tripTime, int source, const QString &sourceText)
{
    TriggerRef rec = NewTimeRecord();
    const int raceType = Engine.RaceType();
    if (raceType == 5 || raceType == 6) {
        // The stadium types count people instead of timing them.
        if (isTag)
            Engine.CountStadiumTag(text, lane);
        return;
    }

    rec->uploadDue = quint32(qint64(RaceClock()) + qint64(TRegForm->UploadDelay) * 1000);
    rec->beams = beams;
    if (source < 0 || source > 10) {
        rec->source = 0;
        rec->sourceText = Engine.SourceNames.value(0);
    } else {
        rec->source = quint32(source);
        rec->sourceText = sourceText.isNull() ? Engine.SourceNames.value(0) : sourceText;
    }
    rec->status = QStringLiteral("OK");
    rec->msDigits = msDigits;
    rec->tripTime = tripTime;

    if (!force && !Engine.RaceSlots[RACE_CURRENT].racing && !Engine.RaceSlots[RACE_NEXT].racing) {
        // No race runs. A tag read before the stop was pressed and delivered
        // after it is a passing of the stopped race; any other time is none.
        if (!isTag || !Engine.ReadBeforeCurrentStop(time))
            return;
        const qint64 shifted = qint64(time) - Engine.RaceSlots[RACE_CURRENT].start_offset;
        if (shifted < 0)
            return;
        time = quint32(shifted);
        force = true;
    }

    const int slot = Engine.RaceSlots[RACE_CURRENT].racing ? RACE_CURRENT
                     : Engine.RaceSlots[RACE_NEXT].racing  ? RACE_NEXT
                                                    : RACE_CURRENT;
    s_race_data &race = Engine.RaceSlots[size_t(slot)];
    if (!force) {
        const qint64 shifted = qint64(time) - race.start_offset;
        if (shifted < 0)
            return; // before the shown start: no time
        time = quint32(shifted);
    }
    rec->lane = lane;
    rec->time = time;
    rec->type = type;

    const bool gated = Engine.IsGated();
    const bool meetManager = UseMeetManagerFile();
    const QString tagText = QString::fromLatin1(text);
    // Tags time only the Pack and RFID race types (Meet Manager races aside).
    // While the start-line lists show, a tag is looked up in them whatever the race type.
    const bool startListShown = StartListShown && ApplyStartListEntry && StartListShown();
    if (isTag && !meetManager && raceType != 1 && raceType != 3 && !startListShown)
        return;
    if (startListShown && isTag) {
        if (Engine.IgnoreLaneUnits)
            return;
        rec->rfid = tagText;
    } else if (gated) {
        if (lane < RACE_MEMBER_COUNT && (!race.members[lane].membershipnumber.isEmpty() || meetManager))
            CopyRaceMemberToTrigger(race, lane, *rec);
    } else if (meetManager) {
        // A Meet Manager pack race names its member through member 0.
        if (const int named = Selection->NameStartListMember(race, tagText); named >= 0)
            rec->lane = named;
        CopyRaceMemberToTrigger(race, 0, *rec);
    } else if (isTag) {
        if (Engine.IgnoreLaneUnits)
            return;
        if (raceType != 1 && raceType != 3)
            return;
        if (TRegForm->RFIDTagRead == 1 && !(vlmMemberDataForm && vlmMemberDataForm->FindMemberByRFID(tagText)))
            return;
        if (TRegForm->RFIDTagRead == 2 && !Engine.TagMatchesPrefix(text))
            return;
        rec->rfid = tagText;
    } else {
        rec->id = tagText;
    }

    if (startListShown) {
        rec->startListFlag = ApplyStartListEntry(*rec, isTag, slot == RACE_CURRENT);
    } else if (!meetManager) {
        const bool found = FillTriggerFromMemberList(rec->rfid, *rec);
        bool named = true;
        if (!found) {
            if (isTag) {
                rec->id = tagText;
            } else if (!tagText.isEmpty() && !IsWholeNumber(tagText)) {
                rec->athlete = tagText;
                rec->id.clear();
            }
            if (!rec->id.isEmpty() && TRegForm->WarnUnknown &&
                !AnswerYes(QStringLiteral("New member entry is not a known member\n\nDo you want to enter this "
                                          "member into the race?"),
                           DialogGateway::Icon::Warning)) {
                EmptyMemberOfRecord(*rec);
                named = false;
            }
        } else {
            if (isTag && TRegForm->RFIDOneLapOnly && Engine.IsDuplicateRead(*rec))
                return;
            bool sameCombination = false, otherCombination = false, askedMultiple = false;
            if (TRegForm->WarnMultiple) {
                TriggerList others = Engine.TimeLists[0];
                for (int row = 0; row < m_raceGrid->rowCount(); ++row)
                    if (!m_raceGrid->isRowHidden(row))
                        if (TriggerRef r = m_raceGrid->object(row, RaceGridModel::ColRecord))
                            others << r;
                for (const TriggerRef &r : others) {
                    if (!named)
                        break;
                    if (!askedMultiple && !gated && !rec->id.isEmpty() && r->id == rec->id) {
                        askedMultiple = true;
                        if (!AnswerYes(QStringLiteral("Multiple entries for user #") + rec->id +
                                           QStringLiteral("\n\nDo you want to enter this member into the race "
                                                          "multiple times?"),
                                       DialogGateway::Icon::Question)) {
                            EmptyMemberOfRecord(*rec);
                            named = false;
                            break;
                        }
                    }
                    const bool sameGender = r->gender.compare(rec->gender, Qt::CaseInsensitive) == 0;
                    if (!r->age.isEmpty() && r->age == rec->age && !r->gender.isEmpty() && sameGender)
                        sameCombination = true;
                    if ((!r->age.isEmpty() && r->age != rec->age) || (!r->gender.isEmpty() && !sameGender))
                        otherCombination = true;
                }
            }
            bool askedAgeGender = false;
            if (named && TRegForm->WarnAgeGender && otherCombination && !sameCombination) {
                askedAgeGender = true;
                if (!AnswerYes(QStringLiteral("New member entry does not match currently entered age/gender "
                                              "combinations\n\nDo you want to enter this member into the race?"),
                               DialogGateway::Icon::Information)) {
                    EmptyMemberOfRecord(*rec);
                    named = false;
                }
            }
            if (named && !askedAgeGender && TRegForm->ShowAgeGender && !rec->age.isEmpty() && !rec->gender.isEmpty() &&
                ((!AgeBoxText.isEmpty() && AgeBoxText != rec->age) ||
                 (!GenderBoxText.isEmpty() && GenderBoxText != rec->gender)) &&
                !AnswerYes(QStringLiteral("New member entry does not match currently selected age/gender "
                                          "combination\n\nDo you want to enter this member into the race?"),
                           DialogGateway::Icon::Question))
                EmptyMemberOfRecord(*rec);
        }
    }

    if (isTag) {
        Records->CalculateLapTimes(*rec);
        if (rec->waveTime == 0) {
            if (vlmLog)
                vlmLog->WriteEntry(
                    QStringLiteral("Zero wave time ignored"),
                    {QStringLiteral("RFID: ") + rec->rfid, QStringLiteral("ID: ") + rec->id,
                     QStringLiteral("Athlete: ") +
                         (rec->athlete.isEmpty() ? rec->firstName + QLatin1Char(' ') + rec->surname : rec->athlete),
                     QStringLiteral("Race Time: ") + QString::number(rec->time)});
            return;
        }
        // Read times tell a repeat from the next pass when tags come late.
        SeenTagList &seen = Engine.SeenTags[rec->source];
        if (seen.isRepeat(text, rec->time, TRegForm->RFIDSerialTimeout))
            return;
        seen.add(text, PlatformClock::tickMs(), rec->time);
        if (isVisible() && !m_ignoreCheckTimer->isActive())
            m_ignoreCheckTimer->start(); // stops itself once every seen list is empty
    }

    InsertTimeRecord(rec, true, force);
    // A named runner's ticket comes out as the time comes in.
    if ((!rec->id.isEmpty() || !rec->athlete.isEmpty()) && TRegForm->PrintLaneSummary && Grids->GetVisibleRaceGrid())
        Printing->PrintRibbon(RaceGrid()->findRow(rec.get(), RaceGridModel::ColRecord, RaceGridModel::ColFirstTime));
}

int TvlmDrovoraForm::InsertTimeRecord(const TriggerRef &record, bool takeKey, bool force)
{
    if (!record)
        return -1;
    int joined = -1;
    TriggerRef appended; // to the end of the CURRENT list
    TriggerList &current = Engine.TimeLists[0];
    TriggerList &next = Engine.TimeLists[1];
    if (force || Engine.RaceSlots[RACE_CURRENT].racing) {
        // Only a record the race takes moves its member's latest time.
        UpdateMemberLastTime(record);
        if (takeKey) {
            RecordChangeMarks::mark(*record);
            record->index = quint32(Engine.RecordCounters[0]++);
        }
        // A record is listed once; the index knows the listed records.
        const bool listed = Engine.Current.contains(record, Engine.CurrentPlaceRules());
        if (!listed)
            record->row = quint32(current.size() + 1);
        ShowEntryCount(int(record->row));
        if (listed)
            Engine.EditTimeRecord(record, [&](s_RFID_trigger_data &) { Records->PrepareTimeRecord(record, current); });
        else
            Records->PrepareTimeRecord(record, current);
        const bool first = current.isEmpty();
        if (!listed) {
            Engine.Current.append(record);
            appended = record;
        }
        if (first && !listed && FinishVideoLinks.StartCapture)
            FinishVideoLinks.StartCapture();
        Engine.CountInOut(*record, true);
        Grids->ShowTimeRecord(record);
        // The consolidated view follows every new record (the race grid,
        // where cells are edited, is hidden while it shows).
        if (Consolidated->ConsolidatedShown)
            Consolidated->BuildConsolidatedGrid();
        else
            Grids->FilterRaceGridRows();
        // A new centre record flashes its arrow once its row shows (a gated
        // race's places, and so its marks, are counted just below).
        if (!Engine.IsGated() && !(Records->IsLapAndWaveMode() && record->lap == 1))
            Grids->MarkNewRecord(*record);
        if (Engine.IsGated())
            Records->CountPlaces(*record, current);
        const int raceType = Engine.RaceType();
        if (raceType != 1 && raceType != 3)
            Records->RecalculateTimes();
        if (vlmLog)
            vlmLog->LogNewRFIDTrigger(record.get());
        SetSaveNeeded(RACE_CURRENT);
        if (vlmDrovoraRaceInfoScreenForm)
            vlmDrovoraRaceInfoScreenForm->AddRaceTime(*record);
        if (!record->athlete.isEmpty() && record->placeOverall > 0) {
            Engine.LatestPlacedFinisher = record;
            if (s_unit_data *clock = ClockUnits[0])
                clock->flags &= ~UNIT_FLAG_IN_RACE; // the clock shows the new line
        }
        joined = 0;
    } else if (TRegForm->SimultaneousRaces && Engine.RaceSlots[RACE_NEXT].racing) {
        const s_race_data &race = Engine.RaceSlots[RACE_NEXT];
        if (Engine.IsGated() && record->lane >= 0 && record->lane < RACE_MEMBER_COUNT &&
            !race.members[size_t(record->lane)].membershipnumber.isEmpty())
            CopyRaceMemberToTrigger(race, record->lane, *record);
        if (takeKey) {
            RecordChangeMarks::mark(*record);
            record->index = quint32(Engine.RecordCounters[1]++);
        }
        const bool listed = Engine.Next.contains(record, Engine.CurrentPlaceRules());
        if (!listed)
            record->row = quint32(next.size() + 1);
        // Its member's latest time in the race it joins.
        Engine.Next.updateMemberLastTime(*record, Engine.CurrentPlaceRules());
        Records->PrepareTimeRecord(record, next);
        if (!listed)
            Engine.Next.append(record);
        if (vlmLog)
            vlmLog->LogNewRFIDTrigger(record.get());
        SetSaveNeeded(RACE_NEXT);
        joined = 1;
    }
    // A record listed before may come back with other details.
    if (joined == 0 && !appended)
        Engine.RefreshRaceSummaries();
    else
        Engine.AddToRaceSummaries(appended);
    return joined;
}

void TvlmDrovoraForm::ShowEntryCount(int count)
{
    TriggerLabel = Engine.IsGated() ? QString() : QString::number(count);
}

void TvlmDrovoraForm::UpdateMemberLastTime(const TriggerRef &record)
{
    if (record)
        Engine.Current.updateMemberLastTime(*record, Engine.CurrentPlaceRules());
}

void TvlmDrovoraForm::RefreshTimeMembers()
{
    if (!vlmMemberDataForm)
        return;
    for (const TriggerRef &r : Engine.TimeLists[0])
        Engine.EditTimeRecord(r, [](s_RFID_trigger_data &e) { FillTriggerFromMemberList(e.rfid, e); });
    Engine.TimeRecordMemberChanged();
}

// ---- Time sources --------------------------------------------------------------

void TvlmDrovoraForm::RFIDTagReceived(QObject *sender, const QByteArray &tag, quint32 time, quint8 antenna)
{
    const quint8 reader = Readers->ReaderNumberOf(sender);
    if (!m_tagIntake)
        m_tagIntake = new TRFIDTagIntake(
            [this](QObject *from, const QByteArray &text, quint32 at, quint8 antennaNo, quint8 readerNo) {
                if (CheckInTagRoute && CheckInTagRoute(from, text))
                    return;
                AddTime(text, at, antennaNo, readerNo, 0, true, false);
            },
            this);
    m_tagIntake->Receive(sender, tag, time, antenna, reader);
}

void TvlmDrovoraForm::TakeWaitingTags()
{
    if (m_tagIntake && m_tagIntake->TakingAll())
        return;
    // A reader that paces its events may still hold tags read before now.
    Readers->DeliverQueuedTags();
    if (m_tagIntake)
        m_tagIntake->TakeAllInTurns();
}

void TvlmDrovoraForm::AddRadioRFIDRead(s_unit_data *unit, quint8 antenna, quint32 unitTime, const QByteArray &tagBytes)
{
    if (!unit || tagBytes.size() != 12)
        return;
    const QByteArray tag = TagBytesToText(tagBytes);
    if (!(unit->flags & UNIT_FLAG_CLOCK_SYNCED)) {
        SendUnitTimeRequest(unit);
        return;
    }
    const bool hub = IsHubConnected();
    const int slot = RacingSlot();
    if (!hub && slot < 0)
        return;
    const s_race_data *race = slot >= 0 ? &Engine.RaceSlots[size_t(slot)] : nullptr;
    const std::optional<quint32> time = UnitRaceTime(hub, unitTime, unit->clock_offset, race ? race->start_time : 0);
    if (!time)
        return;
    // A read the race clock has not reached yet is not believed.
    if (race && IsAheadOfRaceClock(*time, RaceClockElapsed(RaceClock(), race->start_time)))
        return;

    int source = 0;
    QString sourceText = Engine.SourceNames.value(0);
    bool placed = false;
    for (size_t i = 0; i < FinishRFIDUnits.size(); ++i)
        if (FinishRFIDUnits[i] && FinishRFIDUnits[i]->serial == unit->serial) {
            sourceText += QLatin1Char(' ') + QString::number(i + 1);
            placed = true;
        }
    for (size_t i = 0; i < 7 && i < CheckpointRFIDUnits.size(); ++i)
        if (CheckpointRFIDUnits[i] && CheckpointRFIDUnits[i]->serial == unit->serial) {
            source = int(i + 1);
            sourceText = TRegForm->GetRFIDCheckpointName(int(i));
            if (sourceText.isEmpty())
                sourceText = Engine.SourceNames.value(source); // an unnamed checkpoint keeps its place name
            placed = true;
        }
    if (!placed || Engine.SeenTags[size_t(source)].isRepeat(tag, *time, TRegForm->RFIDSerialTimeout))
        return;
    AddTime(tag, *time, antenna, 0, 0, true, false, false, 0, source, sourceText);
}

void TakeHeldUnitTriggers(TvlmDrovoraForm &form)
{
    auto it = HeldTriggers().find(&form);
    if (it == HeldTriggers().end() || (form.Engine.UnitSyncActive && !form.IsHubConnected()))
        return;
    if (!form.Engine.IsSlotRacing(RACE_CURRENT) && !form.Engine.IsSlotRacing(RACE_NEXT)) {
        if (!it->isEmpty())
            qCWarning(lcRaceUnits) << it->size() << "held unit time(s) dropped: no race runs and no unit clock is known";
        HeldTriggers().erase(it);
        return;
    }
    const QList<HeldTrigger> held = std::exchange(*it, {});
    QList<HeldTrigger> waiting;
    {
        const QScopedValueRollback<bool> again(TakingHeldTriggers, true);
        for (const HeldTrigger &t : held) {
            s_unit_data *unit = UnitWithSerial(t.serial);
            if (!unit)
                continue; // gone from the unit table
            // A unit's later triggers wait behind its earlier ones.
            const bool behind = std::any_of(waiting.cbegin(), waiting.cend(),
                                            [&](const HeldTrigger &w) { return w.serial == t.serial; });
            // A hub-stamped time needs no unit clock; another waits for it.
            const bool timed = (unit->flags & UNIT_FLAG_CLOCK_SYNCED) || form.IsHubConnected();
            if (behind || !timed) {
                waiting << t;
                continue;
            }
            form.ProcessUnitTrigger(unit, t.unitTime, t.gpsTime, t.beams, t.tripTime);
        }
    }
    QList<HeldTrigger> &now = HeldTriggers()[&form];
    now = waiting + now;
    if (now.isEmpty())
        HeldTriggers().remove(&form);
}

void ForgetHeldUnitTriggers(const TvlmDrovoraForm *form)
{
    HeldTriggers().remove(form);
}

bool TvlmDrovoraForm::ProcessUnitTrigger(s_unit_data *unit, quint32 unitTime, quint32 gpsTime, quint8 beams,
                                         quint16 tripTime)
{
    if (!unit)
        return false;
    if (!TakingHeldTriggers) {
        UpdateRaceStatus();
        if (vlmLog)
            vlmLog->LogNewUnitTrigger(unit, qint32(unitTime), beams, tripTime);
        // Triggers held back earlier go first, in the order they came.
        TakeHeldUnitTriggers(*this);
    }

    const int raceType = Engine.RaceType();
    int lane = -1;
    bool startDevice = false;
    if (raceType == 1 || raceType == 3) {
        for (size_t i = 0; i < StartDeviceUnits.size(); ++i)
            if (StartDeviceUnits[i] == unit) {
                lane = int(i);
                startDevice = true;
            }
    }
    if (!startDevice) {
        if (raceType == 0 || raceType == 1 || raceType == 3 || raceType == 4) {
            // A gate of a running race (one restored after a crash) is not
            // lost to the synchronisation that brings the gates back: a
            // hub-stamped time is taken at once (that synchronisation waits
            // for gates that may never answer), another waits for its end.
            const bool hubTimed = IsHubConnected() && RacingSlot() >= 0;
            if (!Engine.IgnoreLaneUnits && Engine.UnitSyncActive && !hubTimed && RacingSlot() >= 0 &&
                std::find(LaneGateUnits.cbegin(), LaneGateUnits.cend(), unit) != LaneGateUnits.cend()) {
                qCInfo(lcRaceUnits) << "time of unit" << unit->serial << "held until the synchronisation ends";
                HoldTrigger(this, unit, unitTime, gpsTime, beams, tripTime);
                return true;
            }
            if (!Engine.IgnoreLaneUnits && (!Engine.UnitSyncActive || hubTimed)) {
                const bool reverse = TRegForm->ReverseGateOrder;
                for (int slot = 0; slot < int(LaneGateUnits.size()); ++slot) {
                    if (LaneGateUnits[size_t(slot)] != unit)
                        continue;
                    if (raceType == 4) {
                        if ((slot % 2 == 1) == reverse)
                            continue; // the other gate of a split lane
                        lane = slot / 2 + 1;
                    } else {
                        lane = reverse ? slot + 1 : slot;
                    }
                    break;
                }
                if (lane >= 0 && (lane < 1 || lane > 19 || !Units->LaneEnabled[size_t(lane)]))
                    lane = -1;
                unit->beam_flags &= quint8(~0x01);
            }
        } else if (raceType == 2) {
            if (!Engine.IgnoreLaneUnits) {
                for (int slot = 0; slot < int(TriggerUnits.size()); ++slot)
                    if (TriggerUnits[size_t(slot)] == unit) {
                        lane = slot;
                        break;
                    }
                if (lane >= 0 && (lane > 18 || !Units->LaneEnabled[size_t(lane)]))
                    lane = -1;
            }
        }
        if (lane < 0 || lane > Engine.GetLaneCount()) {
            qCInfo(lcRaceUnits) << "time of unit" << unit->serial << "taken by no lane";
            return false;
        }
    }

    if (unit->state == 3) {
        qCInfo(lcRaceUnits) << "time of unit" << unit->serial << "ignored: the unit is disabled";
        return true;
    }
    if (!(unit->flags & UNIT_FLAG_CLOCK_SYNCED)) {
        SendUnitTimeRequest(unit);
        unit->sleep_countdown = 5;
        // The hub stamps the race time itself: the unit's clock is not needed,
        // and a unit that does not answer for it (asleep) must not lose a time
        // it was told was taken. Otherwise, while a race runs, the time waits
        // for the clock's answer.
        if (!IsHubConnected()) {
            if (RacingSlot() >= 0)
                HoldTrigger(this, unit, unitTime, gpsTime, beams, tripTime);
            qCInfo(lcRaceUnits) << "time of unit" << unit->serial << (RacingSlot() >= 0 ? "held" : "dropped")
                                << "until its clock is known";
            return true;
        }
    }

    bool msDigits = false;
    quint32 time = 0;
    if (IsHubConnected()) {
        if (gpsTime != 0) {
            time = gpsTime;
            msDigits = true;
        } else {
            time = RoundTo10(unitTime);
        }
    } else {
        const int slot = RacingSlot();
        if (slot < 0)
            return true;
        const std::optional<quint32> t =
            UnitRaceTime(false, unitTime, unit->clock_offset, Engine.RaceSlots[size_t(slot)].start_time);
        if (!t)
            return true;
        time = *t;
    }
    quint8 type = TRIGGER_UNIT;
    if (IsGateType(unit->type))
        type = TRIGGER_GATE;
    else if (IsStartDeviceType(unit->type))
        type = TRIGGER_START_DEVICE;
    if (msDigits)
        type = quint8(type + 3);

    // A unit's last trigger is not kept over a restart; the race's own
    // records tell it again, so a time the unit sends once more (its
    // acknowledgement was lost) is known as the repeat it is.
    if (unit->last_mark == 0)
        unit->last_mark = Engine.LatestUnitTime(lane, type);
    if (IsTriggerRepeat(unit->last_mark, time))
        return true;
    unit->last_mark = time;
    AddUnitTriggerTime(time, type, quint8(lane), IsGateType(unit->type) ? beams : 0, msDigits, tripTime);
    unit->sleep_countdown = 5;
    return true;
}

void TvlmDrovoraForm::AddUnitTriggerTime(quint32 time, quint8 type, quint8 lane, quint8 beams, bool msDigits,
                                         quint16 tripTime)
{
    if (type == TRIGGER_GATE && beams == 1 && TRegForm->IgnoreOneBeam)
        return;
    const int slot = RacingSlot();
    if (slot < 0)
        return;
    if (IsAheadOfRaceClock(time, RaceClockElapsed(RaceClock(), Engine.RaceSlots[size_t(slot)].start_time)))
        return;
    AddTimeForID(QByteArray(), time, type, lane, beams, false, false, msDigits, tripTime);
}

void TvlmDrovoraForm::AddTypedID(int lane)
{
    if (lane < 0 && Engine.IsGated())
        return;
    const int slot = RacingSlot();
    if (slot < 0)
        return;
    const s_race_data &race = Engine.RaceSlots[size_t(slot)];
    // The time of the key or click, not of the moment a busy loop got to it.
    const qint64 time =
        RaceClockElapsed(RaceClock(), race.start_time) - InputEventAge::handlingAge() + race.clock_correction;
    if (time < 0)
        return;
    QLineEdit *box = ControlBar->EditID;
    const QByteArray text = box->text().toLatin1();
    // The next ID starts in an empty box, not glued to this one.
    box->clear();
    AddTimeForID(text, quint32(time), TRIGGER_MANUAL, lane < 0 ? quint8(255) : quint8(lane), 0);
}

bool TvlmDrovoraForm::EditIDKeyPress(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (!Engine.RaceRunning)
            return false;
        SubmitTypedID();
        return true;
    }
    if ((key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab) && isVisible()) {
        // Leaving the box hands the keys back to the screen's shortcuts.
        ControlBar->EditID->clearFocus();
        return true;
    }
    return false;
}

void TvlmDrovoraForm::EditIDEnter()
{
    // Entering the box ends an Enter-confirmed grid edit, as a click elsewhere does.
    if (TvlmRaceGridView *grid = Grids->RaceGridView())
        grid->EditCommitted = false;
}

void TvlmDrovoraForm::AddManualTime(const QByteArray &text, quint32 time, quint8 type, quint8 lane, bool force)
{
    AddTime(text, time, type, lane, 0, false, force);
}

void TvlmDrovoraForm::SerialTagReceived(const QByteArray &tag)
{
    LastSerialTagLabel = QStringLiteral("RFID Serial Received ") + PlatformClock::now().time().toString() + ':';
    LastSerialTag = QString::fromLatin1(tag);
    Grids->TakeSerialTagForEdit(tag);
}

void TvlmDrovoraForm::ApplyBlanketTime(quint32 amount, bool add)
{
    ApplyBlanketTimeTo(Engine.TimeLists[0], amount, add);
    // Every time moved: the index is filed again as a whole.
    Engine.Current.invalidate();
    SetSaveNeeded(RACE_CURRENT);
    m_raceGrid->refreshAll();
}

void TvlmDrovoraForm::TimerRFIDIgnoreCheckTimer()
{
    const qint64 now = PlatformClock::tickMs();
    for (SeenTagList &seen : Engine.SeenTags)
        seen.expire(now, TRegForm->RFIDSerialTimeout);
}
