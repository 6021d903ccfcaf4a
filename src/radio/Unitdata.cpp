/*
 * Keeps the records of the radio units, sorts them into lists by role, and turns their readings
 * into states, percentages and screen text. AddUnit stores or refreshes a record in UnitTable;
 * BuildUnitLists then derives the counts and most role lists from the table. AddUnit checks
 * capacity against those counts, so the lists need rebuilding between additions. List entries
 * point into the table and own nothing. Battery and reception readings pass through five-place
 * sample rings, and UpdateUnitStateAgainst weighs their averages together with the unanswered
 * count. The status and hint functions put the resulting state into words.
 */
#include "radio/Unitdata.h"

#include "radio/RadioScreenLinks.h"
#include "radio/UnitSettings.h"

#include <algorithm>

#include <QByteArray>

namespace {

// 33 spaces: the indent of every status line after the first.
const QString kIndent = QString(33, QLatin1Char(' '));

template <typename List> void clearList(List &list)
{
    list.fill(nullptr);
}

// Compares serials rather than addresses, so it also finds a unit whose record has just been
// overwritten. Empty places are skipped.
template <typename List> bool listHasSerial(const List &list, qint32 serial)
{
    for (const s_unit_data *u : list) {
        if (u && u->serial == serial)
            return true;
    }
    return false;
}

// A lane_order from a unit or from the settings may lie anywhere; a list is
// only ever indexed inside its bounds.
template <typename List> s_unit_data *entryAt(const List &list, int index)
{
    if (index < 0 || index >= int(list.size()))
        return nullptr;
    return list[index];
}

// Clamps the reading first, so the result stays within 0 to 100; the division drops the fraction.
// The range must not be empty, as hi - lo is the divisor. For 410 to 450, a reading of 425 gives
// 15 * 100 / 40 = 37.
int percentOverRange(int reading, int lo, int hi)
{
    const int r = qBound(lo, reading, hi);
    return (r - lo) * 100 / (hi - lo);
}

// Overwrites the oldest of five samples and averages those that are known, so one odd reading
// moves the shown value only partly. With 80 and 70 stored and three places still unknown, the
// battery becomes 150 / 2 = 75.
void storeBatterySample(s_unit_data *unit, int percent)
{
    if (!unit)
        return;
    unit->battery_samples[unit->battery_index % 5] = quint16(percent);
    unit->battery_index = quint8((unit->battery_index + 1) % 5);
    int sum = 0;
    int count = 0;
    for (quint16 s : unit->battery_samples) {
        if (s != UNIT_VALUE_UNKNOWN) {
            sum += s;
            ++count;
        }
    }
    unit->battery = count ? quint16(sum / count) : UNIT_VALUE_UNKNOWN;
}

// The version is held as one number with two decimal places: 118 prints as V1.18 and 102 as V1.02.
// Zero counts as not yet known.
QString versionText(const s_unit_data *unit)
{
    if (!unit || unit->version == 0)
        return QStringLiteral("N/A");
    return QString::asprintf("V%d.%02d", unit->version / 100, unit->version % 100);
}

QString idOrNA(const s_unit_data *unit)
{
    return unit ? GetUnitIdText(unit) : QStringLiteral("N/A");
}

// The "[Check ... beam]" line of a gate's alignment warning.
QString beamLine(quint8 beams)
{
    // A clear bit means the beam is named in the warning. The middle has two bits, so it is named
    // when either is clear and always takes the plural. With 0x91 only the middle bits are clear,
    // which gives "[Check middle beams]"; with 0x01 the line reads "[Check bottom, middle and top
    // beams]".
    const bool bottom = !(beams & 0x10);
    const bool middle = !(beams & 0x20) || !(beams & 0x40);
    const bool top = !(beams & 0x80);
    QString parts;
    int count = 0;
    if (bottom) {
        parts += QStringLiteral("bottom");
        ++count;
    }
    if (middle) {
        if (count)
            parts += top ? QStringLiteral(", ") : QStringLiteral(" and ");
        parts += QStringLiteral("middle");
        ++count;
    }
    if (top) {
        if (count)
            parts += QStringLiteral(" and ");
        parts += QStringLiteral("top");
        ++count;
    }
    if (!count)
        return QString();
    const bool plural = middle || count > 1;
    return kIndent + QStringLiteral("[Check ") + parts + QStringLiteral(" beam") +
           (plural ? QStringLiteral("s") : QString()) + QStringLiteral("]\n");
}

} // namespace

s_unit_data HubUnit = HubUnitRecord;

// Each list has a fixed number of places, and most are indexed by lane_order, so they can have
// gaps: check an entry for null before use. The pointers stay valid when AddUnit refreshes a
// record, because it writes into the same table slot.
std::array<s_unit_data *, 1> HubUnits{};
std::array<s_unit_data *, 3> StartDeviceUnits{};
std::array<s_unit_data *, 20> LaneGateUnits{};
std::array<s_unit_data *, 4> ExtraGateUnits{};
std::array<s_unit_data *, 14> TriggerUnits{};
std::array<s_unit_data *, 1> ClockUnits{};
std::array<s_unit_data *, 4> FinishRFIDUnits{};
std::array<s_unit_data *, 10> CheckpointRFIDUnits{};

// Counted afresh by each BuildUnitLists. The "actual" counts leave out placeholders without a
// serial and units that are not connected, while the plain counts include them.
int hubs_connected = 0;
int gates_connected = 0;
int actual_gates_connected = 0;
int ng_gates_connected = 0;
int triggers_connected = 0;
int actual_triggers_connected = 0;
int setup_lanes = 0;
int ng_setup_lanes = 0;
int gated_guns_connected = 0;
int non_gated_guns_connected = 0;
int non_gated_triggers_connected = 0;
int trigger_guns_connected = 0;
int clocks_connected = 0;

// The type number is the index into the names, so the order here must match the numbering of the
// unit types. Type 2 gives "Gate"; 16 lies past the end and gives "Unknown (16)".
QString GetUnitTypeName(int type)
{
    static const char *const names[] = {"Hub",
                                        "Start Device",
                                        "Gate",
                                        "USB",
                                        "Ladder",
                                        "Water",
                                        "Trigger",
                                        "Clock",
                                        "Start Device V2",
                                        "Remote Audio",
                                        "Gate 900MHz",
                                        "Start Device V2 900MHz",
                                        "USB 900MHz",
                                        "Start Device 900MHz",
                                        "RFID",
                                        "RFID 900MHz"};
    if (type >= 0 && type < int(std::size(names)))
        return QString::fromLatin1(names[type]);
    return QStringLiteral("Unknown (%1)").arg(type);
}

// Stops at the first zero or at the end of the array, so an id without a terminator is not read
// past its end.
QString GetUnitIdText(const s_unit_data *unit)
{
    if (!unit)
        return QString();
    const auto &id = unit->id;
    const int len = int(std::find(id.begin(), id.end(), '\0') - id.begin());
    return QString::fromLatin1(id.data(), len);
}

void SetUnitIdText(s_unit_data &unit, const QByteArray &text)
{
    // Clearing the whole array first keeps the tail of a longer old name from showing behind a
    // shorter new one.
    unit.id.fill('\0');
    const int n = qMin(int(text.size()), int(unit.id.size()));
    std::copy_n(text.constData(), n, unit.id.begin());
    // The name stays terminated even when the unit sent 30 bytes without a zero.
    unit.id.back() = '\0';
}

// ---------------------------------------------------------------------------
// Adding units and the role lists

namespace {

// Puts an RFID unit into the first free place: finish lists first, then
// checkpoints, as far as the settings use them.
void placeRFIDUnit(s_unit_data *unit, const UnitSettings &settings)
{
    // The settings can ask for more places than the lists have, or for a negative number, so both
    // counts are clamped to the list sizes. When every place in use is taken, the unit stays in
    // the table but in neither list.
    const int finishCount = qBound(0, settings.rfidUnitCount, int(FinishRFIDUnits.size()));
    const int checkpointCount = qBound(0, settings.rfidCheckpoints, int(CheckpointRFIDUnits.size()));
    for (int i = 0; i < finishCount; ++i) {
        if (!FinishRFIDUnits[i]) {
            FinishRFIDUnits[i] = unit;
            return;
        }
    }
    for (int i = 0; i < checkpointCount; ++i) {
        if (!CheckpointRFIDUnits[i]) {
            CheckpointRFIDUnits[i] = unit;
            return;
        }
    }
}

} // namespace

// Returns true when the record was stored or an existing one refreshed, and false when there is no
// room. A known unit is looked for first, so it can come back even when its role is full.
bool AddUnit(const s_unit_data &record)
{
    const UnitSettings settings = CurrentUnitSettings();
    const bool startDevice = record.type == UNIT_TYPE_START_DEVICE || record.type == UNIT_TYPE_START_DEVICE_V2;
    const bool asTrigger = record.flags & UNIT_FLAG_AS_TRIGGER;

    // The counts date from the last BuildUnitLists, so units added since then are not in them.
    // Types not named here are limited only by the size of the table.
    bool capacity = true;
    if (record.type == UNIT_TYPE_HUB)
        capacity = hubs_connected < int(HubUnits.size());
    else if (startDevice && asTrigger)
        capacity = triggers_connected < 14;
    else if (startDevice)
        capacity = gated_guns_connected < 3;
    else if (IsGateType(record.type))
        capacity = !(gates_connected >= 20 && ng_gates_connected >= 4);
    else if (record.type == UNIT_TYPE_TRIGGER)
        capacity = triggers_connected < 14;

    for (s_unit_data &slot : UnitTable) {
        if (slot.serial != record.serial)
            continue;
        // Placeholders all share the serial UNIT_SERIAL_NONE, so only the lane tells them apart.
        // Without this test, a placeholder for one lane would overwrite that of another.
        if (record.serial == UNIT_SERIAL_NONE && slot.lane_order != record.lane_order)
            continue;
        // A unit that is still in contact keeps its flags, such as its race state, when it
        // announces itself again. One that was lost or not connected starts with only the flags of
        // the new record.
        const quint32 keptFlags =
            (slot.state != UNIT_STATE_NOT_CONNECTED && slot.state != UNIT_STATE_LOST) ? slot.flags : 0;
        // The new record replaces the slot, but the sample rings, the lane and the clock offset
        // were gathered here over time and are put back from this copy.
        const s_unit_data kept = slot;
        slot = record;
        slot.battery = kept.battery;
        slot.battery_samples = kept.battery_samples;
        slot.battery_index = kept.battery_index;
        slot.reception = kept.reception;
        slot.reception_samples = kept.reception_samples;
        slot.reception_index = kept.reception_index;
        slot.lane_order = kept.lane_order;
        slot.clock_offset = kept.clock_offset;
        slot.offset_sum = kept.offset_sum;
        slot.flags |= keptFlags;
        // BuildUnitLists lists a start device only if it has the role flag. Setting it again keeps
        // a listed device in its place at the next rebuild, even if its kept flags were dropped.
        if (IsStartDeviceType(slot.type) && listHasSerial(StartDeviceUnits, slot.serial))
            slot.flags |= UNIT_FLAG_ROLE;
        // A remembered reader admitted by its serial reads into a list like
        // a new one; without a place its reads would be dropped.
        if (slot.type == UNIT_TYPE_RFID && !std::count(FinishRFIDUnits.begin(), FinishRFIDUnits.end(), &slot) &&
            !std::count(CheckpointRFIDUnits.begin(), CheckpointRFIDUnits.end(), &slot))
            placeRFIDUnit(&slot, settings);
        return true;
    }
    if (!capacity)
        return false;

    s_unit_data *free = nullptr;
    for (s_unit_data &slot : UnitTable) {
        if (!(slot.flags & UNIT_FLAG_IN_USE)) {
            free = &slot;
            break;
        }
    }
    // A full table stores nothing; the caller then does not claim the unit.
    if (!free)
        return false;

    s_unit_data copy = record;
    // A start device used as a trigger keeps the lane_order of its record; any other is given the
    // next place in the start device list here.
    if (IsStartDeviceType(record.type) && !asTrigger) {
        if (gated_guns_connected >= 3)
            return false;
        copy.flags |= UNIT_FLAG_ROLE;
        int order = gated_guns_connected;
        bool triggerListed = false;
        for (const s_unit_data *u : StartDeviceUnits) {
            if (u && u->type == UNIT_TYPE_TRIGGER)
                triggerListed = true;
        }
        // A trigger listed among the start devices sits in place 2 but is included in the count.
        // With one device in place 0 and the trigger in place 2 the count is 2, so the next device
        // belongs in place 1.
        if (triggerListed && order > 0)
            --order;
        // The count points at a taken place when the list has gaps, for example after a device in
        // place 0 has gone while place 1 is still used. The first free place is taken instead.
        if (entryAt(StartDeviceUnits, order)) {
            for (int i = 0; i < 3; ++i) {
                if (!StartDeviceUnits[i]) {
                    order = i;
                    break;
                }
            }
        }
        copy.lane_order = quint8(order);
    }
    *free = copy;

    if (record.type == UNIT_TYPE_RFID)
        placeRFIDUnit(free, settings);
    return true;
}

// Clears and refills the lists from the table, so it can be run at any time after a change. The
// two RFID lists are left alone: their places are given out by placeRFIDUnit in order of arrival
// and could not be recovered from lane_order.
void BuildUnitLists()
{
    const UnitSettings settings = CurrentUnitSettings();
    clearList(HubUnits);
    clearList(StartDeviceUnits);
    clearList(LaneGateUnits);
    clearList(ExtraGateUnits);
    clearList(TriggerUnits);
    clearList(ClockUnits);
    hubs_connected = gates_connected = actual_gates_connected = ng_gates_connected = 0;
    triggers_connected = actual_triggers_connected = setup_lanes = ng_setup_lanes = 0;
    gated_guns_connected = non_gated_guns_connected = non_gated_triggers_connected = 0;
    trigger_guns_connected = clocks_connected = 0;

    auto connected = [](const s_unit_data &u) {
        return u.serial != UNIT_SERIAL_NONE && u.state != UNIT_STATE_NOT_CONNECTED;
    };
    // A trigger whose lane_order lies outside the list is left out of both the list and the
    // counts.
    auto placeTrigger = [&](s_unit_data &u) {
        if (u.lane_order >= TriggerUnits.size())
            return;
        TriggerUnits[u.lane_order] = &u;
        ++triggers_connected;
        if (connected(u))
            ++actual_triggers_connected;
    };

    for (s_unit_data &u : UnitTable) {
        if (!(u.flags & UNIT_FLAG_IN_USE) || u.serial == 0)
            continue;
        if (u.type == UNIT_TYPE_HUB) {
            if (hubs_connected < int(HubUnits.size()))
                HubUnits[hubs_connected++] = &u;
        } else if (u.type == UNIT_TYPE_CLOCK) {
            if (clocks_connected < int(ClockUnits.size()))
                ClockUnits[clocks_connected++] = &u;
        } else if (IsStartDeviceType(u.type)) {
            if (u.flags & UNIT_FLAG_AS_TRIGGER) {
                placeTrigger(u);
            } else if (u.lane_order < StartDeviceUnits.size() && StartDeviceUnits[u.lane_order] != &u &&
                       (u.flags & UNIT_FLAG_ROLE) && gated_guns_connected < 3) {
                StartDeviceUnits[u.lane_order] = &u;
                ++gated_guns_connected;
            }
        } else if (IsGateType(u.type)) {
            if (gates_connected >= 20)
                continue;
            // The role flag separates lane gates from extra gates. Each group numbers its lanes
            // from 0 and has its own count, so the same lane_order can occur once in each.
            if (u.flags & UNIT_FLAG_ROLE) {
                if (u.lane_order < LaneGateUnits.size()) {
                    LaneGateUnits[u.lane_order] = &u;
                    ++gates_connected;
                    ++setup_lanes;
                    if (connected(u))
                        ++actual_gates_connected;
                }
            } else if (ng_gates_connected < 4 && u.lane_order < ExtraGateUnits.size()) {
                ExtraGateUnits[u.lane_order] = &u;
                ++ng_gates_connected;
                ++ng_setup_lanes;
            }
        } else if (u.type == UNIT_TYPE_TRIGGER) {
            // Triggers get their own list only in layout 2. In the other layouts an armed trigger
            // takes the third start device place if that is empty, and counts as a start device;
            // an unarmed one is not listed.
            if (settings.rfidLayout == 2 && triggers_connected < 14) {
                placeTrigger(u);
            } else if ((u.flags & UNIT_FLAG_ARMED) && !StartDeviceUnits[2]) {
                StartDeviceUnits[2] = &u;
                ++gated_guns_connected;
            }
        }
    }

    // This needs a second pass, because in reverse order the end gate is the last lane and
    // setup_lanes is final only once the whole table has been sorted. With 8 lanes the end gate is
    // then lane_order 7; in normal order with start lane 1 it is lane_order 0. Other gates lose
    // the flag, so an old end gate does not keep it.
    for (s_unit_data &u : UnitTable) {
        if (!(u.flags & UNIT_FLAG_IN_USE) || u.serial == 0 || u.serial == UNIT_SERIAL_NONE || !IsGateType(u.type))
            continue;
        bool end;
        if (u.flags & UNIT_FLAG_ROLE)
            end = settings.reverseGateOrder ? u.lane_order == setup_lanes - 1 : u.lane_order == settings.startLane - 1;
        else
            end = settings.reverseGateOrder ? u.lane_order == ng_setup_lanes - 1 : u.lane_order == 0;
        if (end)
            u.flags |= UNIT_FLAG_END_GATE;
        else
            u.flags &= ~UNIT_FLAG_END_GATE;
    }
}

void RebuildUnitLists()
{
    BuildUnitLists();
}

// ---------------------------------------------------------------------------
// State

bool IsLowBattery(const s_unit_data *unit)
{
    // An unknown value is not low, so a unit that has not reported yet raises no warning. The
    // limit itself is not low either: 14 percent warns, 15 does not.
    return unit && unit->battery != UNIT_VALUE_UNKNOWN && unit->battery < 15;
}

bool IsLowReception(const s_unit_data *unit)
{
    return unit && unit->reception != UNIT_VALUE_UNKNOWN && unit->reception < 20;
}

// True for a gate that is in the race, has not reported sync and has used up its settling time;
// while settle_countdown still runs, no warning is due. The gate must not be null.
static bool awaitsSync(const s_unit_data *gate)
{
    return (gate->flags & UNIT_FLAG_IN_RACE) && !(gate->flags & UNIT_FLAG_RACE_SYNCED) && gate->settle_countdown == 0;
}

// In normal order the unit itself is examined. In reverse order the warning for a unit depends on
// the gate one lane below it: for lane_order 3 the gate in place 2 is examined. The reference
// gate, first or last in the lane list, never causes a warning, and neither does any gate while
// the setup screen is open.
bool NeedsAlignmentCheck(const s_unit_data *unit)
{
    if (!unit || !IsGateType(unit->type))
        return false;
    if (RadioLinks.isSetupScreenVisible())
        return false;
    if (unit->flags & UNIT_FLAG_END_GATE)
        return false;
    const s_unit_data *reference;
    const s_unit_data *examined;
    if (!CurrentUnitSettings().reverseGateOrder) {
        reference = LaneGateUnits[0];
        examined = unit;
    } else {
        reference = entryAt(LaneGateUnits, setup_lanes - 1);
        if (unit->lane_order == 0 || unit->lane_order >= 20)
            return false;
        examined = LaneGateUnits[unit->lane_order - 1];
    }
    return examined && examined != reference && awaitsSync(examined);
}

bool NeedsAlignmentCheckAgainst(const s_unit_data *unit, const s_unit_data *other)
{
    return unit && IsGateType(unit->type) && unit != other && awaitsSync(unit);
}

bool IsUnitAwake(const s_unit_data *unit)
{
    return unit && !(unit->flags & UNIT_FLAG_SLEEPING) && unit->sleep_state != 3;
}

void UpdateUnitState(s_unit_data *unit)
{
    UpdateUnitStateAgainst(unit, nullptr);
}

// Later steps override earlier ones, so their order matters: contact and warnings first, then the
// firmware checks, then GPS lock. Placeholders and disabled units are left untouched. When other
// is given, it replaces the reference gate in the alignment check.
void UpdateUnitStateAgainst(s_unit_data *unit, const s_unit_data *other)
{
    if (!unit || unit->serial == UNIT_SERIAL_NONE || unit->state == UNIT_STATE_DISABLED)
        return;
    if (unit->unanswered < UNIT_UNANSWERED_LOST) {
        switch (unit->state) {
        case UNIT_STATE_CONNECTED:
        case UNIT_STATE_WARNING:
        case UNIT_STATE_LOST:
        case UNIT_STATE_GPS_LOCKED: {
            // Starting again from connected lets a warning or a lost state clear by itself once
            // its cause is gone. States not listed here, such as waiting, are not changed by this
            // step.
            unit->state = UNIT_STATE_CONNECTED;
            const bool alignment = other ? NeedsAlignmentCheckAgainst(unit, other) : NeedsAlignmentCheck(unit);
            if (IsLowBattery(unit) || IsLowReception(unit) || alignment)
                unit->state = UNIT_STATE_WARNING;
            break;
        }
        default:
            break;
        }
    } else {
        // The old samples are wiped along with the averages; otherwise readings from before the
        // loss would be mixed into the first averages after the unit returns.
        unit->state = UNIT_STATE_LOST;
        unit->reception = UNIT_VALUE_UNKNOWN;
        unit->reception_samples.fill(UNIT_VALUE_UNKNOWN);
        unit->battery = UNIT_VALUE_UNKNOWN;
        unit->battery_samples.fill(UNIT_VALUE_UNKNOWN);
    }
    if (unit->type == UNIT_TYPE_USB && unit->version < 102)
        unit->state = UNIT_STATE_FIRMWARE;
    // A gate up to V1.18 is marked only when a newer gate is also in the table. A set made up
    // entirely of old gates stays usable.
    if (unit->type == UNIT_TYPE_GATE && unit->version <= 118) {
        for (const s_unit_data &o : UnitTable) {
            if (&o != unit && IsGateType(o.type) && o.serial != unit->serial && o.version > 118) {
                unit->state = UNIT_STATE_INCOMPATIBLE;
                break;
            }
        }
    }
    // Only a plain connected state is raised to GPS locked, so a warning or firmware state is not
    // hidden by a good GPS fix.
    if (unit->state == UNIT_STATE_CONNECTED && unit->gps_present == 1 && unit->gps_locked == 1)
        unit->state = UNIT_STATE_GPS_LOCKED;
}

// ---------------------------------------------------------------------------
// Status texts

static QString statusForState(s_unit_data *unit, const s_unit_data *other)
{
    QString text;
    switch (unit->state) {
    case UNIT_STATE_NOT_CONNECTED:
        text = QStringLiteral("Not connected\n");
        break;
    case UNIT_STATE_WARNING:
        text = QStringLiteral("Connected\n");
        if (IsLowBattery(unit))
            text += kIndent + QStringLiteral("Low battery\n");
        if (IsLowReception(unit))
            text += kIndent + QStringLiteral("Low reception\n");
        if (IsGateType(unit->type)) {
            if (other) {
                if (NeedsAlignmentCheckAgainst(unit, other))
                    text += kIndent + QStringLiteral("Check alignment\n");
            } else if (NeedsAlignmentCheck(unit)) {
                text += kIndent + QStringLiteral("Check alignment\n");
                if (unit->beam_flags & 0x01)
                    text += beamLine(unit->beam_flags);
            }
        }
        text += QLatin1Char('\n');
        break;
    case UNIT_STATE_DISABLED:
        text = QStringLiteral("Disabled\n");
        if (CurrentUnitSettings().reverseGateOrder) {
            // Show what the unit would report if it were enabled, without
            // changing the record.
            s_unit_data probe = *unit;
            // The copy has to leave the disabled state first, since UpdateUnitState skips disabled
            // units. This also ends the recursion: the formatting call below no longer sees a
            // disabled unit.
            probe.state = UNIT_STATE_CONNECTED;
            UpdateUnitState(&probe);
            return FormatUnitStatusText(&probe, other);
        }
        break;
    case UNIT_STATE_LOST:
        text = QStringLiteral("Connection lost\n") + kIndent +
               QStringLiteral("Check for beep when button is pushed\n") + kIndent +
               QStringLiteral("If no beep, try changing the batteries\n\n");
        break;
    case UNIT_STATE_FIRMWARE:
        if (unit->type == UNIT_TYPE_USB)
            text = QStringLiteral("Firmware update required\n") + kIndent +
                   QString::asprintf("Required Version:   V%d.%02d", 1, 2) + QLatin1Char('\n');
        break;
    case UNIT_STATE_INCOMPATIBLE:
        if (IsGateType(unit->type) && unit->version <= 118)
            text = QStringLiteral("Firmware update required\n") + kIndent +
                   QStringLiteral("Trigger detection is incompatible with newer versions.\n");
        break;
    case UNIT_STATE_WAITING:
        text = QStringLiteral("Waiting for unit to connect.\n");
        break;
    default:
        text = QStringLiteral("Connected\n");
        break;
    }
    return text;
}

QString FormatUnitStatusText(s_unit_data *unit, const s_unit_data *other)
{
    if (!unit)
        return QStringLiteral("Not connected\n");
    // In reverse order a gate's status follows the lane below it, as in the alignment check, so a
    // disabled gate in place 2 makes the unit with lane_order 3 read "Disabled".
    if (CurrentUnitSettings().reverseGateOrder && unit->lane_order >= 1) {
        const s_unit_data *prev = entryAt(LaneGateUnits, unit->lane_order - 1);
        if (prev && prev->state == UNIT_STATE_DISABLED)
            return QStringLiteral("Disabled\n");
    }
    // This text has already been through this function by way of the probe copy, so adding the GPS
    // line below would show it twice.
    if (unit->state == UNIT_STATE_DISABLED && CurrentUnitSettings().reverseGateOrder)
        return statusForState(unit, other);
    QString text = statusForState(unit, other);
    if (unit->gps_present == 1)
        text += unit->gps_locked == 1 ? QStringLiteral("GPS locked\n") : QStringLiteral("Waiting for GPS lock\n");
    text += QLatin1Char('\n');
    return text;
}

QString GetUnitStatusText(s_unit_data *unit)
{
    return FormatUnitStatusText(unit, nullptr);
}

// Several states share one image. The GPS image 4 needs both a connected state and gpsLocked of 1;
// a unit with a warning keeps image 2 even when locked.
int GetUnitStateImageIndex(int state, int gpsLocked)
{
    switch (state) {
    case UNIT_STATE_CONNECTED:
    case UNIT_STATE_GPS_LOCKED:
        return gpsLocked == 1 ? 4 : 1;
    case UNIT_STATE_WARNING:
    case UNIT_STATE_WAITING:
        return 2;
    case UNIT_STATE_LOST:
    case UNIT_STATE_FIRMWARE:
    case UNIT_STATE_INCOMPATIBLE:
        return 3;
    default:
        return 0;
    }
}

int GetUnitStateImage(int state)
{
    return GetUnitStateImageIndex(state, 0);
}

// ---------------------------------------------------------------------------
// Hint texts

QString FormatUnitHintBody(s_unit_data *unit, const s_unit_data *other)
{
    QString text = QStringLiteral("Firmware Version:  ") + versionText(unit);
    text += QStringLiteral("\nReception:               ");
    text += (unit && unit->reception != UNIT_VALUE_UNKNOWN) ? QString::number(unit->reception) + QLatin1Char('%')
                                                            : QStringLiteral("N/A");
    text += QStringLiteral("\nBattery:                    ");
    text += (unit && unit->battery != UNIT_VALUE_UNKNOWN) ? QString::number(unit->battery) + QLatin1Char('%')
                                                          : QStringLiteral("N/A");
    text += QStringLiteral("\nStatus:                      ");
    text += other ? FormatUnitStatusText(unit, other) : GetUnitStatusText(unit);
    text += QLatin1Char('\n');
    return text;
}

QString GetUnitHintBody(s_unit_data *unit)
{
    return FormatUnitHintBody(unit, nullptr);
}

void DisarmStartDevices()
{
    // The list can also hold a trigger, which must keep its armed flag: BuildUnitLists lists it
    // here only while it is armed.
    for (s_unit_data *device : StartDeviceUnits)
        if (device && IsStartDeviceType(device->type))
            device->flags &= ~UNIT_FLAG_ARMED;
}

// Most hints have no line break between the id and the body, so the title ends where "Firmware
// Version:" begins, and that label stays in the text. If a line break comes first, as in the USB
// hint, the cut is made there and the break is dropped. A hint with neither becomes all title.
void SplitUnitHint(const QString &hint, QString &title, QString &text)
{
    qsizetype cut = hint.indexOf(QLatin1Char('\n'));
    const qsizetype body = hint.indexOf(QLatin1String("Firmware Version:"));
    qsizetype skip = 1;
    if (body > 0 && (cut < 0 || body < cut)) {
        cut = body;
        skip = 0;
    }
    title = cut < 0 ? hint : hint.left(cut);
    text = cut < 0 ? QString() : hint.mid(cut + skip);
}

QString GetUSBUnitHint(s_unit_data *unit)
{
    return QStringLiteral("USB unit              \n") + QStringLiteral("Firmware Version:  ") + versionText(unit) +
           QLatin1Char('\n') + GetUnitStatusText(unit);
}

QString GetStartDeviceHint(s_unit_data *unit)
{
    return QStringLiteral("Start Device unit ID:") + idOrNA(unit) + GetUnitHintBody(unit);
}

QString GetClockHint(s_unit_data *unit)
{
    return QStringLiteral("Clock unit ID:       ") + idOrNA(unit) + GetUnitHintBody(unit);
}

QString GetRFIDUnitHint(s_unit_data *unit)
{
    return QStringLiteral("RFID unit ID:       ") + idOrNA(unit) + GetUnitHintBody(unit);
}

QString GetLaneUnitHint(int n, s_unit_data *unit)
{
    return QStringLiteral("Lane %1 unit ID:       ").arg(n) + idOrNA(unit) + GetUnitHintBody(unit);
}

QString GetGateUnitHint(int n)
{
    return FormatGateUnitHint(n, entryAt(LaneGateUnits, n), nullptr);
}

QString FormatGateUnitHint(int n, s_unit_data *unit, const s_unit_data *other)
{
    QString title;
    // In layout 4 each lane has two gates, numbered in pairs: n 0 and 1 are the inside and outside
    // of lane 1, and n 5 is the outside of lane 3. In other layouts n is the lane number itself,
    // with 0 as the end lane.
    if (CurrentUnitSettings().rfidLayout == 4) {
        title = (n % 2) ? QStringLiteral("Outside lane %1 unit ID:    ").arg(n / 2 + 1)
                        : QStringLiteral("Inside lane %1 unit ID:     ").arg(n / 2 + 1);
    } else {
        title = n == 0 ? QStringLiteral("End lane unit ID:    ") : QStringLiteral("Lane %1 unit ID:       ").arg(n);
    }
    return title + idOrNA(unit) + FormatUnitHintBody(unit, other);
}

QString GetCheckpointUnitHint(int checkpoint, int lane, s_unit_data *unit)
{
    const QString title = lane != 0 ? QStringLiteral("Checkpoint %1, Lane %2 unit ID:       ").arg(checkpoint).arg(lane)
                                    : QStringLiteral("Checkpoint %1, End lane unit ID:    ").arg(checkpoint);
    return title + idOrNA(unit) + GetUnitHintBody(unit);
}

// ---------------------------------------------------------------------------
// Battery and reception

int GetBatteryPercent(int reading)
{
    return reading > 434 ? percentOverRange(reading, 440, 630) : percentOverRange(reading, 320, 410);
}

int GetTriggerBatteryPercent(int reading)
{
    return percentOverRange(reading, 410, 450);
}

int GetStartDeviceBatteryPercent(int reading)
{
    return percentOverRange(reading, 220, 315);
}

int GetClockBatteryPercent(int reading)
{
    return percentOverRange(reading, 345, 380);
}

void UpdateBatteryPercent(s_unit_data *unit, int reading)
{
    storeBatterySample(unit, GetBatteryPercent(reading));
}

void UpdateTriggerBatteryPercent(s_unit_data *unit, int reading)
{
    storeBatterySample(unit, GetTriggerBatteryPercent(reading));
}

void UpdateStartDeviceBatteryPercent(s_unit_data *unit, int reading)
{
    storeBatterySample(unit, GetStartDeviceBatteryPercent(reading));
}

void UpdateClockBatteryPercent(s_unit_data *unit, int reading)
{
    storeBatterySample(unit, GetClockBatteryPercent(reading));
}

void UpdateReception(s_unit_data *unit, int strength)
{
    if (!unit)
        return;
    // No percentage is worked out for the 900 MHz family. The samples are cleared as well, so
    // nothing measured earlier stays on show, and IsLowReception stays false.
    if (CurrentUnitSettings().family900) {
        unit->reception = UNIT_VALUE_UNKNOWN;
        unit->reception_samples.fill(UNIT_VALUE_UNKNOWN);
        return;
    }
    // A smaller strength number means better reception: 50 or less gives 100 percent, 75 gives 50,
    // and 100 or more gives 0.
    const int s = qMin(strength, 100);
    const int sample = (100 - qMax(s, 50)) * 100 / 50;
    unit->reception_samples[unit->reception_index % 5] = quint8(sample);
    unit->reception_index = quint8((unit->reception_index + 1) % 5);
    int sum = 0;
    int count = 0;
    for (quint8 r : unit->reception_samples) {
        if (r != UNIT_VALUE_UNKNOWN) {
            sum += r;
            ++count;
        }
    }
    unit->reception = count ? quint8(sum / count) : quint8(UNIT_VALUE_UNKNOWN);
}

// ---------------------------------------------------------------------------
// Countdowns

void CountDownUnitTimers(s_unit_data *unit)
{
    if (!unit)
        return;
    for (qint16 *c : {&unit->ready_countdown, &unit->claim_countdown, &unit->race_countdown, &unit->settle_countdown,
                      &unit->sleep_countdown, &unit->beam_countdown}) {
        if (*c > 0)
            --*c;
    }
    if (unit->battery_countdown > 0)
        --unit->battery_countdown;
    // The answered mark lasts only as long as its countdown, so each new polling round begins with
    // the answer still open.
    if (unit->battery_countdown <= 0)
        unit->flags &= ~UNIT_FLAG_BATTERY_ANSWERED;
    if (unit->time_countdown > 0)
        --unit->time_countdown;
    if (unit->time_countdown <= 0)
        unit->flags &= ~UNIT_FLAG_TIME_ANSWERED;
    if (unit->sleeping_countdown > 0)
        --unit->sleeping_countdown;
    // This countdown restarts itself, so the sleeping mark is dropped at every fifth step and has
    // to be set again for a unit that is still asleep.
    if (unit->sleeping_countdown <= 0) {
        unit->sleeping_countdown = 5;
        unit->flags &= ~UNIT_FLAG_SLEEPING;
    }
}

