// One record a line: the byte count, a comma, and the record text passed
// byte by byte through a fixed reversible transform. Free texts are escaped
// so that a comma or line end cannot shift the fields, and the start time is
// written in the C locale at full precision.

#include "racescreen/RaceRecovery.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "race/RaceEngine.h"
#include "race/RecordChangeMarks.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "radio/Unitdata.h"
#include "radio/vlmPackTest.h"
#include "radio/vlmSharedRace.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cmath>

// Saves the running races, radio units, checkpoints and start line as text records, and puts them
// back after a restart. Writing goes from BuildRecoveryRecords through EncodeRecoveryLine into one
// file; loading decodes every line first, hands the records in file order to
// RestoreRecoveryRecord, and ends with FinishRecoveryLoad, which starts the races and recounts the
// units. The state itself lives in the engine and in the global unit tables, so a load overwrites
// them in place. The order of records, and of the keys inside a race record, matters. Lap times
// are not in the file: a race record only names its backup race file.
Q_LOGGING_CATEGORY(lcRecovery, "velmora.racefiles.recovery", QtWarningMsg)

namespace {

// The transform's addend and mask. Chosen equal, and so that a zero byte and
// a line feed map to themselves: neither occurs in a record text (texts are
// escaped, NULs dropped), so no encoded byte can cut or split a line.
constexpr quint8 RecoveryAddend = 0x77;
constexpr quint8 RecoveryMask = 0x77;

// Day 0 of the day counts, the same zero day that OLE automation dates use. Whole days are the
// integer part and the time of day is the fraction: noon on 1 January 1900 is 2.5.
const QDate DayZero(1899, 12, 30);

double ToDayCount(const QDateTime &t)
{
    return double(DayZero.daysTo(t.date())) + double(t.time().msecsSinceStartOfDay()) / 86400000.0;
}

QDateTime FromDayCount(double days)
{
    const double whole = std::floor(days);
    // Rounding can reach a full 86400000 ms when the fraction lies just under one day. QTime has
    // no such time and would be invalid, so the step below carries it into the next date at 00:00.
    qint64 ms = qint64(std::llround((days - whole) * 86400000.0));
    QDate date = DayZero.addDays(qint64(whole));
    if (ms >= 86400000) {
        date = date.addDays(1);
        ms -= 86400000;
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

// Whole milliseconds of a day count, kept to 32 bits.
quint32 DayCountMs(double days)
{
    // Adding 0.05 lifts a product that floating point left a hair under a whole millisecond,
    // before the cast cuts the fraction off. The cast to 32 bits wraps about every 49.7 days (50
    // days give 4320000000, kept as 25032704), so a result is of use only in differences taken
    // modulo 2^32, as the race start does.
    return quint32(quint64(qint64(days * 86400000.0 + 0.05)));
}

// The closing comma belongs to the field, so a record is built by simply joining fields. This is
// why the reader drops one empty field at the end of each record.
QByteArray TextField(const QString &text)
{
    QString clean = TvlmMemberDataForm::EscapeFieldText(text);
    clean.remove(QChar(0));
    return ToAnsi(clean) + ',';
}

QString ReadText(const QByteArray &field)
{
    return TvlmMemberDataForm::UnescapeFieldText(FromAnsi(field));
}

QByteArray Num(qint64 value)
{
    return QByteArray::number(value) + ',';
}

// Returns the fallback for an empty field, for one that is no whole number and for one beyond 64
// bits. Callers pick a fallback their own range check rejects, or one that is a harmless default.
qint64 ReadInt(const QByteArray &field, qint64 fallback)
{
    bool ok = false;
    const qint64 v = field.trimmed().toLongLong(&ok);
    return ok ? v : fallback;
}

// Accepts ASCII digits only, and not an empty field. The race reader relies on this to tell the
// split-off fraction of a start time from the key that follows it.
bool IsDigits(const QByteArray &field)
{
    if (field.isEmpty())
        return false;
    for (char c : field)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Most entries are a key and one value; array entries are a key, a position and a value. The keys
// that are read back come before battery_history: the reader steps over an unknown key together
// with one field, so a three-field entry leaves it out of step for what follows. Put a new key
// that must be restored ahead of the histories.
QByteArray UnitRecord(int slot, const s_unit_data &u)
{
    QByteArray t = "Unit," + Num(slot);
    t += "status," + Num(u.state);
    t += "type," + Num(u.type);
    t += "MY_address," + Num(u.MY_address);
    for (int i = 0; i < 8; ++i)
        t += "Address_64," + Num(i) + Num(u.address64[size_t(i)]);
    // Written unsigned, so a serial stored as -1 appears as 4294967295. The RFID unit records and
    // UnitWithSerialText use the same form, which is what lets their texts match.
    t += "serial," + Num(quint32(u.serial));
    t += "version," + Num(u.version);
    for (int i = 0; i < 30; ++i)
        t += "id," + Num(i) + Num(quint8(u.id[size_t(i)]));
    t += "flags," + Num(u.flags);
    t += "lane_order," + Num(u.lane_order);
    t += "time_offset," + Num(u.clock_offset);
    t += "time_offset_accumulated," + Num(u.offset_sum);
    t += "battery," + Num(u.battery);
    for (int i = 0; i < 5; ++i)
        t += "battery_history," + Num(i) + Num(u.battery_samples[size_t(i)]);
    t += "battery_history_counter," + Num(u.battery_index);
    t += "reception," + Num(u.reception);
    for (int i = 0; i < 5; ++i)
        t += "reception_history," + Num(i) + Num(u.reception_samples[size_t(i)]);
    t += "reception_history_counter," + Num(u.reception_index);
    t += "connection_timeouts," + Num(u.unanswered);
    t += "send_to_sleep," + Num(u.sleep_state);
    t += "timer.connect," + Num(u.claim_countdown);
    t += "timer.setup," + Num(u.ready_countdown);
    t += "timer.battery," + Num(u.battery_countdown);
    t += "timer.time_sync," + Num(u.time_countdown);
    t += "timer.racing," + Num(u.race_countdown);
    t += "timer.sleep," + Num(u.sleep_countdown);
    t += "timer.sleep_timeout," + Num(u.sleeping_countdown);
    return t;
}

// The in_use flag is not written: only stations in use get a record, and the reader sets the flag
// for each record it restores.
QByteArray CheckpointPairs(const s_checkpoint &c)
{
    return QByteArray(c.racing ? "racing,true," : "racing,false,") + "name," + TextField(c.name) + "description," +
           TextField(c.description) + "race_id," + TextField(c.race_id);
}

// Reads the keys of a checkpoint or start-line record into `c`.
void ReadCheckpointPairs(QList<QByteArray> &f, qsizetype at, s_checkpoint &c)
{
    // Needs a key and its value, so a lone key at the end of a shortened record is ignored.
    // Unknown keys are passed over with their value, and a key that is absent leaves what the
    // caller had put in the station.
    while (at + 1 < f.size()) {
        const QByteArray key = f[at];
        const QByteArray value = f[at + 1];
        at += 2;
        if (key == "racing")
            c.racing = value == "true";
        else if (key == "name")
            c.name = ReadText(value);
        else if (key == "description")
            c.description = ReadText(value);
        else if (key == "race_id")
            c.race_id = ReadText(value);
    }
}

// Compares decimal texts, so the field must be written as Num writes it, without leading zeros.
// Returns the first match in the table, or null, and finds restored units only once their Unit
// records have been applied.
s_unit_data *UnitWithSerialText(const QByteArray &text)
{
    for (s_unit_data &u : UnitTable)
        if (QByteArray::number(quint32(u.serial)) == text)
            return &u;
    return nullptr;
}

} // namespace

RaceRecovery::RaceRecovery(RaceRecoveryHost &host, QObject *parent) : QObject(parent), m_host(host) {}

// The name is worked out at each call from the checkpoint setting, so a finish and a checkpoint
// keep separate files. After that setting changes, a load looks for the other file.
QString RaceRecovery::GetRecoveryFileName()
{
    const bool checkpoint = TRegForm && TRegForm->UseRFIDRaceScreenAsCheckpoint;
    return GetSharedUserDataFolder() +
           (checkpoint ? QStringLiteral("checkpoint_recovery.dat") : QStringLiteral("finish_recovery.dat"));
}

bool RaceRecovery::RecoveryFileExists() const
{
    return QFile::exists(GetRecoveryFileName());
}

void RaceRecovery::DeleteRecoveryFile()
{
    clFile::Delete(GetRecoveryFileName());
}

// Adds, masks, then negates, all modulo 256. For 'U', 0x55 becomes 0xCC, then 0xBB, then 0x45.
quint8 RaceRecovery::EncodeRecoveryByte(quint8 b)
{
    return quint8(-quint8(quint8(b + RecoveryAddend) ^ RecoveryMask));
}

// Undoes the three steps in reverse order: 0x45 becomes 0xBB, then 0xCC, then 0x55 again. Any
// change to the encoding needs its mirror here, or existing files become unreadable.
quint8 RaceRecovery::DecodeRecoveryByte(quint8 b)
{
    return quint8(quint8(quint8(-b) ^ RecoveryMask) - RecoveryAddend);
}

QByteArray RaceRecovery::EncodeRecoveryLine(const QByteArray &record)
{
    QByteArray line = QByteArray::number(record.size()) + ',';
    line.reserve(line.size() + record.size());
    for (char c : record)
        line += char(EncodeRecoveryByte(quint8(c)));
    return line;
}

// A missing, zero or negative count gives an empty record, which RestoreRecoveryRecord ignores.
// Bytes beyond the count are left out.
QByteArray RaceRecovery::DecodeRecoveryLine(const QByteArray &line)
{
    QByteArray rest = line;
    QByteArray count;
    clFile::NextCsvField(rest, count);
    const qint64 n = ReadInt(count, 0);
    if (n <= 0)
        return {};
    // Only the bytes present are decoded; a line cut short is shorter.
    const qsizetype present = std::min<qsizetype>(qsizetype(n), rest.size());
    QByteArray text(present, '\0');
    for (qsizetype i = 0; i < present; ++i)
        text[i] = char(DecodeRecoveryByte(quint8(rest[i])));
    return text;
}

// Unit records go first because the RFID records at the end name their units by serial, and the
// load looks those serials up in the table the Unit records have filled.
QList<QByteArray> RaceRecovery::BuildRecoveryRecords()
{
    const TRaceEngine &engine = m_host.Engine();
    const auto &checkpoints = engine.Checkpoints;
    const s_checkpoint &startLine = engine.StartLineLink;
    const auto &races = engine.RaceSlots;
    const quint16 counter = engine.RaceCounter;
    QList<QByteArray> records;
    for (int slot = 0; slot < UnitTableSize; ++slot)
        if (UnitTable[size_t(slot)].flags & UNIT_FLAG_IN_USE)
            records << UnitRecord(slot, UnitTable[size_t(slot)]);
    for (int i = 0; i < CHECKPOINT_COUNT; ++i)
        if (checkpoints[size_t(i)].in_use)
            records << "Checkpoint," + Num(i) + CheckpointPairs(checkpoints[size_t(i)]);
    if (startLine.in_use)
        records << "Startline," + CheckpointPairs(startLine);
    for (int slot = 0; slot < RACE_SLOT_COUNT; ++slot) {
        const s_race_data &race = races[size_t(slot)];
        // A slot without a running race gets no record, so a load leaves that slot as it finds it.
        if (!race.racing)
            continue;
        // A start of 0 stands for no valid start. The load then restores the race's times but does
        // not set it racing.
        const double start = race.start_date_time.isValid() ? ToDayCount(race.start_date_time) : 0.0;
        QByteArray t = "Race," + Num(slot);
        t += "time," + QByteArray::number(start, 'g', 17) + ',';
        // Stores the race's own number, from which the load works back to the counter. With a
        // counter of 12, slot 0 stores 10 and slot 1 stores 11; the load adds 2 and 1, and both
        // arrive at 12.
        t += "race_id_num," + Num(int(counter) - 2 + slot);
        t += "race_id," + TextField(QString::fromLatin1(RaceIdText(race)));
        t += "start_type," + TextField(race.start_type);
        t += "finish_type," + TextField(race.finish_type);
        const QString backup = vlmDrovoraFileConsolidatorForm
                                   ? vlmDrovoraFileConsolidatorForm->GetBackupRaceFilePath(*m_host.BuildRaceInfo(slot))
                                   : QString();
        // Must come after the time field: the reader starts the race when it meets file_name,
        // using the start it has read by then.
        t += "file_name," + TextField(backup);
        t += "event_type," + TextField(m_host.EventBoxName());
        records << t;
    }
    // Empty positions are skipped but the others keep their number, so each unit returns to its
    // own position.
    for (int i = 0; i < int(FinishRFIDUnits.size()); ++i)
        if (const s_unit_data *u = FinishRFIDUnits[size_t(i)])
            records << "RFID Unit," + Num(i) + "serial," + Num(quint32(u->serial));
    for (int i = 0; i < int(CheckpointRFIDUnits.size()); ++i)
        if (const s_unit_data *u = CheckpointRFIDUnits[size_t(i)])
            records << "RFID CP Unit," + Num(i) + "serial," + Num(quint32(u->serial));
    return records;
}

bool RaceRecovery::WriteRecoveryFile()
{
    QByteArray bytes;
    for (const QByteArray &record : BuildRecoveryRecords())
        bytes += EncodeRecoveryLine(record) + "\r\n";
    // Written whole to a temporary file that replaces the old one, so a
    // crash during the write leaves the previous file.
    clFile file;
    if (!file.OpenCreate(GetRecoveryFileName())) {
        qCWarning(lcRecovery) << "recovery file not written:" << GetRecoveryFileName();
        return false;
    }
    const bool written = file.WriteBytes(bytes.constData(), bytes.size());
    // Closed even when the write failed, and its result counts too: success is reported only if
    // both steps worked.
    const bool closed = file.Close();
    if (!written || !closed)
        qCWarning(lcRecovery) << "recovery file write failed, old file kept";
    return written && closed;
}

// Applies one record to the live state. The first field is the kind and, except for Startline, the
// second is a slot or position. An index that is out of range or unreadable (-1) leaves everything
// untouched, and an unknown kind does nothing.
void RaceRecovery::RestoreRecoveryRecord(const QByteArray &record)
{
    TRaceEngine &engine = m_host.Engine();
    auto &races = engine.RaceSlots;
    quint16 &counter = engine.RaceCounter;
    QList<QByteArray> f = record.split(',');
    if (!f.isEmpty() && f.last().isEmpty())
        f.removeLast(); // every field ends with a comma
    if (f.isEmpty())
        return;
    const QByteArray kind = f[0];
    if (kind == "Startline") {
        // Starts from OwnCheckpoint, so keys missing from the record keep that station's values.
        s_checkpoint c = OwnCheckpoint;
        ReadCheckpointPairs(f, 1, c);
        c.in_use = true;
        engine.StartLineLink = c;
        m_host.AddKnownStation(true, c.name, c.description);
        return;
    }
    if (f.size() < 2)
        return;
    const qint64 index = ReadInt(f[1], -1);
    qsizetype at = 2;

    if (kind == "Unit") {
        if (index < 0 || index >= UnitTableSize) {
            if (index >= UnitTableSize)
                qCWarning(lcRecovery) << "unit slot out of range skipped:" << index;
            return;
        }
        // The unit is put together in a local copy and stored in the table in one assignment at
        // the end, so nothing of the slot's former content remains.
        s_unit_data u = BlankUnitRecord;
        while (at < f.size()) {
            const QByteArray key = f[at++];
            // Takes the next field and moves past it. At the end of a shortened record it returns
            // the fallback and stays put, so reading never runs past the list.
            auto next = [&](qint64 fallback) { return at < f.size() ? ReadInt(f[at++], fallback) : fallback; };
            if (key == "type") {
                u.type = quint8(next(255));
            } else if (key == "MY_address") {
                u.MY_address = quint16(next(0));
            } else if (key == "Address_64") {
                const qint64 pos = next(0);
                const qint64 byte = next(0);
                if (pos >= 0 && pos < 8)
                    u.address64[size_t(pos)] = quint8(byte);
            } else if (key == "serial") {
                bool ok = false;
                const double v = at < f.size() ? f[at++].trimmed().toDouble(&ok) : 0.0;
                // Goes through 64 bits and then unsigned 32 bits, so that serials above the signed
                // range keep their bits: 4294967295 becomes -1 again, the reverse of how
                // UnitRecord writes it.
                u.serial = ok ? qint32(quint32(quint64(qint64(v + 0.5)))) : 0;
            } else if (key == "version") {
                u.version = quint16(next(0));
            } else if (key == "id") {
                const qint64 pos = next(-1);
                if (pos >= 0) {
                    const qint64 byte = next(0);
                    if (pos < 30)
                        u.id[size_t(pos)] = char(quint8(byte));
                }
            } else if (key == "flags") {
                // Read unsigned, so that bit 31 survives.
                const qint64 v = next(0);
                // A value outside 32 bits becomes 0 instead of being cut down to some arbitrary
                // set of flags.
                u.flags = v >= 0 && v <= 0xFFFFFFFFLL ? quint32(v) : 0;
            } else if (key == "lane_order") {
                u.lane_order = quint8(next(20));
            } else {
                // Written for the record's sake, not read back.
                ++at;
            }
        }
        // The written status is not taken over: every restored unit begins as waiting, whatever it
        // was doing when the file was written.
        u.state = UNIT_STATE_WAITING;
        if (IsGateType(u.type))
            u.flags &= ~(UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_SYNC_RECEIVED);
        if (IsStartDeviceType(u.type)) {
            if (PackTestForm)
                PackTestForm->AddLog(QStringLiteral("Gun not armed [LoadRecoveryFile]"));
            u.flags &= ~(UNIT_FLAG_ARMED | UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED);
        }
        // These flags describe an exchange with the unit that belongs to the former run. Kept,
        // they would make the unit look synchronised or answered before it has been contacted
        // again.
        u.flags &=
            ~(UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_TIME_ANSWERED | UNIT_FLAG_BATTERY_ANSWERED | UNIT_FLAG_SLEEPING);
        // With the role flag set, FinishRecoveryLoad counts every restored gate under
        // gates_connected and setup_lanes.
        u.flags |= UNIT_FLAG_ROLE | UNIT_FLAG_IN_USE;
        ClearUnitCountdowns(u);
        UnitTable[size_t(index)] = u;
        return;
    }

    if (kind == "Checkpoint") {
        if (index < 0 || index >= CHECKPOINT_COUNT)
            return;
        s_checkpoint c = OwnCheckpoint;
        ReadCheckpointPairs(f, at, c);
        c.in_use = true;
        m_host.AddKnownStation(false, c.name, c.description);
        engine.Checkpoints[size_t(index)] = c;
        return;
    }

    if (kind == "Race") {
        if (index < 0 || index >= RACE_SLOT_COUNT)
            return;
        const int slot = int(index);
        s_race_data &race = races[size_t(slot)];
        // The start as a day count, held until file_name arrives; it stays 0 when no usable time
        // was read.
        double held = 0;
        race.start_type.clear();
        race.finish_type.clear();
        while (at + 1 < f.size()) {
            const QByteArray key = f[at];
            QByteArray value = f[at + 1];
            at += 2;
            if (key == "time") {
                // A start written with a comma as decimal separator falls
                // into two fields: the second is its fraction.
                if (at < f.size() && IsDigits(f[at]))
                    value += '.' + f[at++];
                bool ok = false;
                // A start written as "45000,5" has been rejoined to "45000.5" by now. In a normal
                // record the next field is a key, not digits, and is left alone.
                held = value.trimmed().toDouble(&ok);
                if (!ok || !std::isfinite(held)) {
                    held = 0;
                    race.start_time = 0;
                }
            } else if (key == "race_id_num") {
                // The counter briefly holds the race's own number so that the title is made from
                // it, and is then moved on to the number it had when saved. The fallback of slot +
                // 1 ends at 3 for each of the three slots, so they agree even when the number is
                // unreadable.
                counter = quint16(ReadInt(value, slot + 1));
                RefreshRaceTitle(race.race_id.data(), counter);
                counter = quint16(counter + (slot == 0 ? 2 : slot == 1 ? 1 : 0));
                TRegForm->SetRFIDRaceID(counter);
            } else if (key == "race_id") {
                // Follows race_id_num in the record, so the saved text replaces the title just
                // made from the number.
                SetRaceIdText(race, ToAnsi(ReadText(value)));
            } else if (key == "start_type") {
                race.start_type = ReadText(value);
            } else if (key == "finish_type") {
                race.finish_type = ReadText(value);
            } else if (key == "file_name") {
                RestoreSlotTimes(slot, ReadText(value));
                // Tells a real start from the 0 that means none; the times of the slot are
                // restored either way.
                if (held > 0.01) {
                    const quint32 now = DayCountMs(ToDayCount(PlatformClock::now()));
                    // Moves the start from the time of day to the millisecond clock: clock minus
                    // the time elapsed since the start. With the clock at 500000 and a start 60000
                    // ms ago, the result is 440000. If the clock is below the elapsed time the
                    // result wraps, and differences in 32 bits still come out right.
                    const quint32 start = TvlmSharedRaceForm::GetMSecClock() - now + DayCountMs(held);
                    race.state = RACE_STATE_START;
                    race.racing = true;
                    race.start_date_time = FromDayCount(held);
                    race.start_time = qint32(start);
                    race.start_registered = qint32(start);
                    race.start_offset = 0;
                    race.start_list_state = 0;
                    RecoveredRace = true;
                }
            } else if (key == "event_type") {
                const QString name = ReadText(value);
                // Stays empty when the saved event is not in the list, and the event box is then
                // set to the empty name. The search begins at entry 1, so entry 0 is never chosen.
                QString chosen;
                if (TRegForm)
                    for (qsizetype i = 1; i < TRegForm->EventList.size(); ++i)
                        if (TRegForm->EventList[i].name == name) {
                            chosen = name;
                            break;
                        }
                m_host.SetEventBoxName(chosen);
            }
        }
        return;
    }

    if (kind == "RFID Unit" || kind == "RFID CP Unit") {
        const bool finish = kind == "RFID Unit";
        const qint64 positions = finish ? qint64(FinishRFIDUnits.size()) : qint64(CheckpointRFIDUnits.size());
        if (index < 0 || index >= positions)
            return;
        while (at + 1 < f.size()) {
            const QByteArray key = f[at];
            const QByteArray value = f[at + 1];
            at += 2;
            // A serial of 0 is skipped because it would match the first table entry whose serial
            // is 0, and so tie the position to a unit that is not there.
            if (key != "serial" || value == "0")
                continue;
            // The pointer leads into UnitTable itself. A serial that is not found leaves the
            // position as it was.
            if (s_unit_data *u = UnitWithSerialText(value)) {
                if (finish)
                    FinishRFIDUnits[size_t(index)] = u;
                else
                    CheckpointRFIDUnits[size_t(index)] = u;
            }
        }
    }
}

void RaceRecovery::RestoreSlotTimes(int slot, const QString &path)
{
    // The queued slot has no list of its own: its records are never put
    // over NEXT's.
    if (slot != RACE_CURRENT && slot != RACE_NEXT)
        return;
    // Stays empty when the file is refused, and the slot's list is still replaced: a recovered
    // race never keeps times that were in the slot before.
    TriggerList records;
    // The path comes from a file: it is followed only inside the data folder
    // and never created by reading it.
    if (!vlmDrovoraFileConsolidatorForm || !TvlmDrovoraFileConsolidatorForm::IsInsideDataFolder(path) ||
        !QFileInfo(path).isFile()) {
        qCWarning(lcRecovery) << "backup race file not read:" << path;
    } else {
        s_race_info race;
        vlmDrovoraFileConsolidatorForm->ReadFirstRaceBlock(path, race);
        records = race.timeRecords;
    }
    // The next index must exceed every index in use, or a new record would share one. Three
    // records with indexes 0, 4 and 7 give 8; an empty list gives 0.
    qint32 next = qint32(records.size());
    for (const TriggerRef &r : std::as_const(records))
        next = std::max(next, qint32(r->index) + 1);
    m_host.Engine().TimeLists[size_t(slot)] = records;
    RecordChangeMarks::markOrder();
    m_host.Engine().RecordCounters[size_t(slot)] = next;
    if (slot == RACE_CURRENT)
        m_host.RebuildRaceGrid();
}

bool RaceRecovery::KeepRaceForUnattendedEnd()
{
    // Done first because the recovery file only names the backup race file, and the times are read
    // from there at the next start.
    m_host.FlushBackups();
    const auto &races = m_host.Engine().RaceSlots;
    const bool racing = races[RACE_CURRENT].racing || races[RACE_NEXT].racing;
    // With no race running the recovery file is left as it is: nobody
    // answered whether it may go, and it may be a former run's.
    if (!racing)
        return false;
    // As a close answered Retry leaves it: the next start offers the race.
    if (!WriteRecoveryFile())
        qCWarning(lcRecovery) << "recovery file not written at an unattended end";
    qCInfo(lcRecovery) << "running race kept for the next start";
    // True means that a race was running; a failed write is only logged and does not change the
    // result.
    return true;
}

// False means that there was no file or it could not be opened, and nothing was changed. Once the
// file is open the result is true, even if some records were skipped.
bool RaceRecovery::LoadRecoveryFile()
{
    const QString path = GetRecoveryFileName();
    if (!QFileInfo(path).isFile())
        return false;
    clFile file;
    if (!file.OpenRead(path))
        return false;
    QList<QByteArray> records;
    QByteArray line;
    while (file.ReadLineString(line))
        records << DecodeRecoveryLine(line);
    // The whole file is read and closed before the first record is applied, so restoring never
    // works with the file still open.
    file.Close();
    for (const QByteArray &record : std::as_const(records))
        RestoreRecoveryRecord(record);
    FinishRecoveryLoad();
    return true;
}

void RaceRecovery::FinishRecoveryLoad()
{
    TRaceEngine &engine = m_host.Engine();
    const s_race_data &current = engine.RaceSlots[RACE_CURRENT];
    const s_race_data &next = engine.RaceSlots[RACE_NEXT];
    // Races are announced only after all records are in, since the RFID unit records come after
    // the race records in the file.
    if (current.racing)
        engine.RaceStarted(RACE_CURRENT);
    if (next.racing)
        engine.RaceStarted(RACE_NEXT);
    engine.RaceRunning = current.racing || next.racing;
    m_host.KeepStatesOnNextShow();

    // Counted afresh from the whole table, because the Unit records wrote into it directly without
    // touching these counters. Entries with serial 0 are not counted.
    gates_connected = setup_lanes = ng_gates_connected = ng_setup_lanes = 0;
    for (const s_unit_data &u : UnitTable) {
        if (u.serial == 0 || !IsGateType(u.type))
            continue;
        if (u.flags & UNIT_FLAG_ROLE) {
            ++gates_connected;
            ++setup_lanes;
        } else {
            ++ng_gates_connected;
            ++ng_setup_lanes;
        }
    }
    RebuildUnitLists();
    engine.RecountInOut();
    // Set last, when units, lists and counts are in place; the restored units have come back
    // without their clock-synced flag.
    RecoverySyncPending = true;
}
