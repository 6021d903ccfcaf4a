/*
 * Turns gate triggers into lane passes and split times for an acceleration run, and keeps the
 * table of radio units behind them. The checkpoint slots and StartDevice are pointers into the
 * fixed Units array, so a row must stay where it is while they refer to it. Admitting a unit
 * rebuilds the slots through PlaceUnits, and clock readings then set its offset. StoreTrigger
 * needs both the slots and the offset, and writes the times that Split and IsComplete read.
 */
#include "rfid/AccelerationRace.h"

#include "core/Pc_file.h"
#include "race/RaceTimes.h"

#include <cstring>

TAccelerationRace::TAccelerationRace()
{
    ClearUnits();
}

// Serial 0 marks a free row. The slots and StartDevice are cleared along with the table because
// they point into it; stored passes are left alone.
void TAccelerationRace::ClearUnits()
{
    for (s_unit_data &u : Units) {
        u = BlankUnitRecord;
        u.serial = 0;
    }
    StartDevice = nullptr;
    GateCount = 0;
    for (s_a_race_data &cp : Data.checkpoints)
        cp.units.fill(nullptr);
}

s_unit_data *TAccelerationRace::FindUnit(qint32 serial, bool anyState)
{
    for (s_unit_data &u : Units)
        if (u.serial == serial && serial != 0 && (anyState || u.state != UNIT_STATE_NOT_CONNECTED))
            return &u;
    return nullptr;
}

// A record is reused only when serial, type and the in-use flag all match. Otherwise a new row is
// built on the blank record, which supplies the 64-bit address when address64 is null.
s_unit_data *TAccelerationRace::AdmitUnit(qint32 serial, quint8 type, const QByteArray &id, quint16 version,
                                          quint16 address16, const quint8 *address64, bool &known)
{
    known = false;
    for (s_unit_data &u : Units) {
        if (u.serial != serial || serial == 0 || !(u.flags & UNIT_FLAG_IN_USE) || u.type != type)
            continue;
        // A unit that announces itself again starts over: entered and synchronised anew.
        known = true;
        ClearUnitCountdowns(u);
        u.state = UNIT_STATE_CONNECTED;
        // Without these flags CheckReadiness waits again for a fresh clock reading.
        u.flags &= ~(UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_ATTACHED);
        if (IsGateType(u.type))
            u.flags &= ~(UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED);
        else if (IsStartDeviceType(u.type))
            u.flags &= ~(UNIT_FLAG_ARMED | UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED);
        u.flags |= UNIT_FLAG_ROLE;
        PlaceUnits();
        return &u;
    }
    s_unit_data record = BlankUnitRecord;
    record.MY_address = address16;
    if (address64)
        std::memcpy(record.address64.data(), address64, record.address64.size());
    record.serial = serial;
    record.type = type;
    SetUnitIdText(record, id);
    record.version = version;
    return AddUnitRecord(record);
}

s_unit_data *TAccelerationRace::AddUnitRecord(const s_unit_data &record)
{
    for (s_unit_data &u : Units) {
        if (u.serial != 0)
            continue;
        u = record;
        u.state = UNIT_STATE_CONNECTED;
        u.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED;
        u.lane_order = 0;
        if (u.serial != 0) {
            if (IsGateType(u.type)) {
                // GateCount does not include this unit yet, as PlaceUnits runs only afterwards:
                // with two gates present the new one gets 2.
                u.lane_order = quint8(GateCount & 0xFF);
                u.flags &= ~(UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED);
                u.flags |= UNIT_FLAG_SHORT_RANGE | UNIT_FLAG_ARMED;
            } else if (IsStartDeviceType(u.type)) {
                // Older firmware has no microphone or start-sound settings to wait for.
                if (u.version < 107)
                    u.flags |= UNIT_FLAG_IN_RACE;
                if (u.version < 112)
                    u.flags |= UNIT_FLAG_RACE_SYNCED;
                StartDevice = &u;
            }
            u.flags |= UNIT_FLAG_ROLE;
            ClearUnitCountdowns(u);
        }
        PlaceUnits();
        return &u;
    }
    return nullptr;
}

// Deals the gates out in table order, Lanes + 1 to a checkpoint, because N lanes stand between N +
// 1 gates. With two lanes the fifth gate (n = 4) goes to checkpoint index 1, position 1. Gates
// beyond the last checkpoint are counted but get no slot. It has to run again when Lanes changes.
void TAccelerationRace::PlaceUnits()
{
    for (s_a_race_data &cp : Data.checkpoints)
        cp.units.fill(nullptr);
    const int positions = Lanes + 1;
    int n = 0;
    for (s_unit_data &u : Units) {
        if (u.serial == 0)
            continue;
        if (IsGateType(u.type)) {
            const int k = n / positions;
            if (k < ACC_CHECKPOINTS)
                Data.checkpoints[size_t(k)].units[size_t(n % positions)] = &u;
            ++n;
        } else if (IsStartDeviceType(u.type) && !StartDevice) {
            StartDevice = &u;
        }
    }
    GateCount = n;
}

bool TAccelerationRace::IsSlotShown(int checkpoint, int position) const
{
    return checkpoint >= 0 && checkpoint < Checkpoints && checkpoint < ACC_CHECKPOINTS && position >= 0 &&
           position <= Lanes && position < ACC_POSITIONS &&
           Data.checkpoints[size_t(checkpoint)].units[size_t(position)] != nullptr;
}

// Matches by serial, so a copy of a record finds the slot too. Both outputs stay untouched when it
// returns false.
bool TAccelerationRace::FindSlot(const s_unit_data *unit, int &checkpoint, int &position) const
{
    if (!unit)
        return false;
    for (int k = 0; k < ACC_CHECKPOINTS; ++k)
        for (int s = 0; s < ACC_POSITIONS; ++s)
            if (Data.checkpoints[size_t(k)].units[size_t(s)] &&
                Data.checkpoints[size_t(k)].units[size_t(s)]->serial == unit->serial) {
                checkpoint = k;
                position = s;
                return true;
            }
    return false;
}

QList<s_unit_data *> TAccelerationRace::ShownUnits() const
{
    QList<s_unit_data *> out;
    for (int k = 0; k < Checkpoints; ++k)
        for (int s = 0; s <= Lanes; ++s)
            if (IsSlotShown(k, s))
                out.append(Data.checkpoints[size_t(k)].units[size_t(s)]);
    return out;
}

// The offset is what must be added to a unit's time to get race time. A first reading with c =
// 10000 and u = 4000 gives d = 6000, an offset of 6050 and a sum of 18150.
void TAccelerationRace::UpdateClockOffset(s_unit_data &unit, quint32 c, quint32 u)
{
    const qint64 d = qint64(c) - qint64(u);
    unit.unit_clock = u;
    // An offset of 0 counts as not yet set. A jump of 1000 or more restarts the mean instead of
    // being smoothed in.
    if (unit.clock_offset == 0 || qAbs(qint64(unit.clock_offset) - d) >= 1000) {
        unit.clock_offset = qint32(d + 50);
        unit.offset_sum = 3 * d + 150;
    } else {
        // A running mean of the last three samples.
        unit.offset_sum = unit.offset_sum - unit.clock_offset + d + 50;
        unit.clock_offset = qint32(unit.offset_sum / 3);
    }
    unit.flags |= UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_TIME_ANSWERED;
    unit.time_countdown = 20;
}

// An empty slot outranks missing synchronisation. PlaceUnits puts only gates into slots, so the
// start device is not waited for here.
TAccelerationRace::Readiness TAccelerationRace::CheckReadiness(bool hubConnected, bool hubSynced) const
{
    for (int k = 0; k < Checkpoints; ++k)
        for (int s = 0; s <= Lanes; ++s)
            if (!IsSlotShown(k, s))
                return Readiness::WaitingForUnits;
    for (const s_unit_data *u : ShownUnits()) {
        const bool gate = (u->flags & UNIT_FLAG_IN_USE) && IsGateType(u->type);
        if (gate && !(u->flags & UNIT_FLAG_IN_RACE))
            return Readiness::Synchronising;
        if (!(u->flags & UNIT_FLAG_CLOCK_SYNCED))
            return Readiness::Synchronising;
    }
    if (hubConnected && !hubSynced)
        return Readiness::Synchronising;
    return Readiness::Ready;
}

TAccelerationRace::TriggerOutcome TAccelerationRace::StoreTrigger(s_unit_data *unit, quint32 a, quint8 value,
                                                                  bool racing, bool armed, bool hubConnected,
                                                                  quint32 startTime)
{
    TriggerOutcome out;
    if (!unit || (!racing && !RunningStart))
        return out;
    if (unit == StartDevice) {
        out.belongs = true;
        return out;
    }
    int k = 0, s = 0;
    // Gate s closes lane s - 1 together with the gate before it. Position 0 has no gate before it,
    // so its triggers store nothing.
    if (!FindSlot(unit, k, s) || s == 0 || s > ACC_LANES)
        return out;
    s_a_race_data &cp = Data.checkpoints[size_t(k)];
    const s_unit_data *partner = cp.units[size_t(s - 1)];
    if (!partner)
        return out;
    out.belongs = true;
    unit->flags |= UNIT_FLAG_RACE_SYNCED;

    if (partner->state == UNIT_STATE_DISABLED)
        return out;
    // Both times are on the gate's own clock, so no offset is needed. Only accepted triggers move
    // last_mark: of 1000, 1200 and 1350 the second is dropped and the third kept.
    if (qAbs(qint64(a) - qint64(unit->last_mark)) <= qint64(ACC_DEBOUNCE_MS))
        return out;
    unit->last_mark = a;

    quint32 d = 0;
    if (!racing) {
        if (k != 0 || !armed)
            return out;
        // Only the first crossing sets the start time; later ones can only mark their own lane.
        if (!RunningStartTriggered) {
            RunningStartTime = quint32(qint64(a) + unit->clock_offset);
            RunningStartTriggered = true;
            out.startRunning = true;
        }
        // With a single checkpoint its box holds the result, so no start mark may occupy it.
        if (Checkpoints == 1)
            return out;
        d = 1; // the lane has crossed the start line
    } else {
        // With the hub connected, a is used as race time unchanged. Otherwise a = 7000 with an
        // offset of 6050 and a start at 10000 gives 3050.
        if (hubConnected) {
            d = a;
        } else {
            // A time before the start is no time, never a wrapped one.
            const qint64 t = qint64(a) + unit->clock_offset - qint64(startTime);
            d = t > 0 ? quint32(t) : 0;
        }
        d = RoundTo10(d);
    }
    // A stored 0 means no pass, so it cannot be kept as a time.
    if (d == 0)
        return out;

    s_a_lane_data &lane = cp.lanes[size_t(s - 1)];
    if (lane.first.time == 0) {
        lane.first = {d, value};
        LastPassTime = d;
        out.stored = true;
        return out;
    }
    // Later passes are kept only when clear of every pass before them.
    const auto clear = [d](quint32 earlier) { return qint64(earlier) < qint64(d) - qint64(ACC_DEBOUNCE_MS); };
    // After a first pass at 5000, 5300 is still the same crossing and 5310 counts as a new one.
    if (!clear(lane.first.time))
        return out;
    for (s_lane_pass *later : {&lane.second, &lane.third}) {
        if (later->time != 0 && !clear(later->time))
            return out;
        if (later->time == 0) {
            *later = {d, value};
            out.stored = true;
            return out;
        }
    }
    return out;
}

// Times of 3050 and then 7120 give 4070. A lane with no time at the checkpoint before gets no
// split, except after a running start, where the race time itself serves as the split at
// checkpoint index 1.
quint32 TAccelerationRace::Split(int checkpoint, int lane) const
{
    const quint32 t = Data.checkpoints[size_t(checkpoint)].lanes[size_t(lane)].first.time;
    if (t == 0)
        return 0;
    if (checkpoint == 0)
        return t;
    const quint32 p = Data.checkpoints[size_t(checkpoint - 1)].lanes[size_t(lane)].first.time;
    if (p >= t)
        return 0;
    if (p == 0)
        return (RunningStart && checkpoint == 1) ? t : 0;
    // A previous time of 1 is the start-line mark from StoreTrigger, not a time to subtract.
    if (p > 1)
        return t - p;
    return t;
}

bool TAccelerationRace::IsComplete() const
{
    for (int k = 0; k < Checkpoints; ++k) {
        if (StartLineOnly(k))
            continue;
        for (int j = 0; j < Lanes; ++j)
            if (Data.checkpoints[size_t(k)].lanes[size_t(j)].first.time == 0)
                return false;
    }
    return true;
}

bool TAccelerationRace::AnyPass() const
{
    for (const s_a_race_data &cp : Data.checkpoints)
        for (const s_a_lane_data &l : cp.lanes)
            if (l.first.time != 0)
                return true;
    return false;
}

// Replaces the whole lane record, so the member text goes as well and must be set again with
// SetLaneMember.
void TAccelerationRace::ClearPasses()
{
    for (s_a_race_data &cp : Data.checkpoints)
        for (s_a_lane_data &l : cp.lanes)
            l = s_a_lane_data();
}

// Without this, a trigger close to a mark left from an earlier run would be taken for a bounce.
void TAccelerationRace::ForgetTriggerTimes()
{
    for (s_unit_data &u : Units)
        u.last_mark = 0;
}

void TAccelerationRace::SetLaneMember(int lane, const QString &member)
{
    for (s_a_race_data &cp : Data.checkpoints)
        cp.lanes[size_t(lane)].member = member;
}

// Characters other than digits and points become 0, so " 5.00m" reads as 05.00, which is 5. Empty
// text or a second point does not convert and gives the fallback.
float TAccelerationRace::ReadDistance(const QString &text, float fallback)
{
    QString digits = text.left(5);
    for (QChar &c : digits)
        if (!c.isDigit() && c != QLatin1Char('.'))
            c = QLatin1Char('0');
    bool ok = false;
    const float value = digits.toFloat(&ok);
    return ok ? value : fallback;
}

// Mirroring needs both flags: with two lanes, index 0 then moves from pixel 200 to 500.
int TAccelerationRace::GetColumnLeft(int index, bool mirrored, int lanes, bool reverse)
{
    if (mirrored && reverse)
        index = lanes - index;
    return index * 150 + 200;
}

QStringList TAccelerationRace::ParseMemberList(const QByteArray &bytes)
{
    QStringList names;
    int next = 1;
    for (QByteArray line : bytes.split('\n')) {
        while (line.endsWith('\r'))
            line.chop(1);
        QByteArray first;
        QByteArray second;
        clFile::NextField(line, first, ",");
        clFile::NextField(line, second, ",");
        // Only the next expected number is taken, so other lines are skipped and a gap in the
        // numbering ends the list.
        if (FromAnsi(first) == QStringLiteral("Member #%1").arg(next)) {
            names.append(FromAnsi(second));
            ++next;
        }
    }
    return names;
}
