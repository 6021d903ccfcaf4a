/*
 * Holds the program's settings in the fields of one form object and keeps them in step with the
 * registry store. The table RegistrySettings.def is included with a different VLM_SETTING macro
 * each time, which turns its rows into default assignments, staged reads or plain setters. The
 * constructor fixes the start-up order: migration, defaults, the staged reads, then the column,
 * checkpoint, event and unit lists. After that, a setter updates its field first and then writes
 * it out. Changes to the event catalogue go through StoreEvent, which updates the list, the stored
 * record and the event count together.
 */
#include "core/Registry.h"

#include "core/Appversion.h"
#include "core/Regedit.h"
#include "core/ServiceAddresses.h"
#include "platform/PlatformClock.h"
#include "platform/RegistryStore.h"

#include <algorithm>

TTRegForm *TRegForm = nullptr;

namespace {

// Key of each table row.
#define VLM_KEY_Main QString()
#define VLM_KEY_RFID RegSubKeyRFID
#define VLM_KEY_Events RegSubKeyEvents

// The type column of a table row is pasted onto VLM_READ_ and VLM_WRITE_, so a new type needs a
// macro in both groups, plus the VLM_ARG_ macro that gives the parameter type of its setter.
#define VLM_READ_Bool RegistryReadBool
#define VLM_READ_Int RegistryReadInteger
#define VLM_READ_Word RegistryReadWord
#define VLM_READ_Text RegistryReadString
#define VLM_WRITE_Bool RegistryWriteBool
#define VLM_WRITE_Int RegistryWriteInteger
#define VLM_WRITE_Word RegistryWriteWord
#define VLM_WRITE_Text RegistryWriteString

// The two constants of the password scramble. Stored passwords depend on
// them: never change them.
constexpr quint8 kPasswordAdd = 0x5C;
// Encoding adds kPasswordAdd first and applies this mask second; decoding has to undo them in the
// opposite order.
constexpr quint8 kPasswordMask = 0xA3;

// Load steps of the table (see RegistrySettings.def).
constexpr int kStepMainFirst = 5;
constexpr int kStepMainSecond = 7;
// Step numbers are only compared for equality and imply no order. The sequence of LoadStep calls
// in the constructor decides, so 91 and 92 run before 10.
constexpr int kStepRFIDFirst = 91;
constexpr int kStepRFIDSecond = 92;
constexpr int kStepTeamPoints = 10;
constexpr int kStepEvents = 11;
constexpr int kStepLate = 12;

// Used both to build record names and to recognise them in LoadEventList. The trailing space is
// part of the stored name, as in "Event 12.name".
const QString kEventPrefix = QStringLiteral("Event ");

// Remembered and locked units share these prefixes; their separate sub-keys keep slot 3 of one
// list apart from slot 3 of the other.
QString unitPrefix(int n)
{
    return QStringLiteral("Unit[%1]").arg(n);
}

QString eventPrefix(int n)
{
    return kEventPrefix + QString::number(n);
}

bool validUnitSlot(int n)
{
    return n >= 0 && n < TTRegForm::UnitSlotCount;
}

bool validColumn(int c)
{
    return c >= 0 && c < TTRegForm::ColumnCount;
}

bool isGatedLayout(int layout)
{
    return layout == 0 || layout == 2 || layout == 4;
}

} // namespace

// Runs the whole start-up load, and the order matters. Defaults must be in the fields before any
// read, because a read of a missing value stores whatever the field holds at that moment. The
// lists come after the table steps since they depend on loaded settings such as RememberUnits and
// NewEventCount.
TTRegForm::TTRegForm(QObject *owner) : QObject(owner)
{
    // The whole load is one change of the store: missing values are written
    // back together at the end instead of one store rewrite per value.
    RegistryBatch batch;

    // Must come before the first read: a value still in an older layout would look missing, and
    // its default would be stored in its place.
    MigrateRegistrySettings();

    SetDefaults(false);
    ColumnsLayout = 1;

    // The catalogue starts as a copy of the built-in events, so LoadEventList can use these
    // entries as defaults and replace them in place instead of appending.
    EventList.clear();
    for (const s_event_entry &e : BuiltInEvents)
        EventList.append(e);

    LoadStep(kStepMainFirst);
    // An old name of the same template.
    if (LaneSummaryTemplate == QLatin1String("SMR Card"))
        LaneSummaryTemplate = QStringLiteral("A5 XC");
    LoadStep(kStepMainSecond);

    LoadColumnFlags();

    LoadStep(kStepRFIDFirst);
    LoadCheckpointNames();
    LoadStep(kStepRFIDSecond);

    LoadStep(kStepTeamPoints);

    LoadStep(kStepEvents);
    LoadEventList();
    LoadUnitLists();

    // The late rows get their defaults only now, after the other settings are loaded, so a default
    // expression may use loaded values. Their own read has to follow directly, or the stored
    // values would be lost under the defaults.
    SetDefaults(true);
    LoadStep(kStepLate);
}

TTRegForm::~TTRegForm()
{
    // Destroying another instance must not clear a pointer that refers to a form still in use.
    if (TRegForm == this)
        TRegForm = nullptr;
}

QString TTRegForm::TodayText() const
{
    return PlatformClock::now().date().toString(QStringLiteral("dd/MM/yyyy"));
}

// The file name is appended without a separator, so the folder text has to end with one. The
// result depends on CentreName and CentreSeason, so it is worth calling only once both hold their
// final values.
QString TTRegForm::MemberFileDefault() const
{
    return GetUserDataFolder(CentreName, CentreSeason) + QStringLiteral("MemberData.xlsx");
}

void TTRegForm::SetDefaults(bool lateDefaults)
{
// Each table row becomes one if statement. With lateDefaults false, every row except those of
// kStepLate is assigned; with true, only those rows are, so the second call leaves loaded settings
// alone.
#define VLM_SETTING(step, key, type, field, name, def, setter)                                                         \
    if ((step == kStepLate) == lateDefaults)                                                                           \
        field = def;
#include "core/RegistrySettings.def"
#undef VLM_SETTING

    // The column flags are filled in the first pass only. A second fill would wipe out what
    // LoadColumnFlags has read by then.
    if (lateDefaults)
        return;
    for (auto &group : FieldColumns)
        group.fill(true);
    RegColumns.fill(true);
    for (int g = 0; g < RaceLayoutCount; ++g)
        for (int c = 0; c < ColumnCount; ++c)
            RFIDColumns[g][c] = DefaultRFIDColumn(g, c);
    // RFIDColumns has two rows beyond the race layouts: index RaceLayoutCount holds the
    // consolidated columns and the next one the race consolidated columns. Both start with every
    // column on.
    RFIDColumns[RaceLayoutCount].fill(true);
    RFIDColumns[RaceLayoutCount + 1].fill(true);
}

void TTRegForm::LoadStep(int wanted)
{
// The field is passed by reference and serves as both default and result, so it must hold its
// default before its step is loaded. Rows of the wanted step are read in table order.
#define VLM_SETTING(step, key, type, field, name, def, setter)                                                         \
    if (step == wanted)                                                                                                \
        VLM_READ_##type(VLM_KEY_##key, QStringLiteral(name), field);
#include "core/RegistrySettings.def"
#undef VLM_SETTING
}

// ---- setters ----

#define VLM_SETTER_DEF_Plain(key, type, field, name)                                                                   \
    void TTRegForm::Set##field(VLM_ARG_##type value)                                                                   \
    {                                                                                                                  \
        field = value;                                                                                                 \
        VLM_WRITE_##type(VLM_KEY_##key, QStringLiteral(name), field);                                                  \
    }
// Custom and None rows generate no code here. The setter of a Custom row is written by hand below,
// for settings that need a check, a scramble or a notification.
#define VLM_SETTER_DEF_Custom(key, type, field, name)
#define VLM_SETTER_DEF_None(key, type, field, name)
#define VLM_SETTING(step, key, type, field, name, def, setter) VLM_SETTER_DEF_##setter(key, type, field, name)
#include "core/RegistrySettings.def"
#undef VLM_SETTING

void TTRegForm::SetTrainingModeActive(bool value)
{
    TrainingModeActive = value;
    RegistryWriteBool(QStringLiteral("Training Mode Active"), TrainingModeActive);
    // The hook is optional and runs last, so that it finds both the field and the store already
    // updated. It is called even when the value has not changed.
    if (ChangeHook1)
        ChangeHook1(this);
}

void TTRegForm::SetGatedOrderedByPlace(bool value)
{
    GatedOrderedByPlace = value;
    RegistryWriteBool(QStringLiteral("Gated Ordered By Place"), GatedOrderedByPlace);
    if (ChangeHook2)
        ChangeHook2(this);
}

void TTRegForm::SetGatedOrderReversed(bool value)
{
    GatedOrderReversed = value;
    RegistryWriteBool(QStringLiteral("Gated Order Reversed"), GatedOrderReversed);
    if (ChangeHook2)
        ChangeHook2(this);
}

// The argument is plain text, while the field and the store hold the scrambled form. Assigning
// plain text to the field directly would make GetPassword return garbage. The three password
// setters below follow the same rule.
void TTRegForm::SetPassword(const QString &value)
{
    Password = EncodePassword(value);
    RegistryWriteString(QStringLiteral("Password"), Password);
}

void TTRegForm::SetCorrectPassword(const QString &value)
{
    CorrectPassword = EncodePassword(value);
    RegistryWriteString(QStringLiteral("Correct Password"), CorrectPassword);
}

void TTRegForm::SetCentrePassword(const QString &value)
{
    CentrePassword = EncodePassword(value);
    RegistryWriteString(QStringLiteral("Centre Password"), CentrePassword);
}

void TTRegForm::SetClubPassword(const QString &value)
{
    ClubPassword = EncodePassword(value);
    RegistryWriteString(QStringLiteral("Club Password"), ClubPassword);
}

namespace {
bool isKnownReaderModel(const QString &name)
{
    static const char *const models[] = {"R2000", "ZK105", "FDY-8100U", "Integrated", "Integrated Fixed"};
    for (const char *m : models)
        if (name == QLatin1String(m))
            return true;
    return false;
}
} // namespace

// Accepts only the listed model names, compared exactly and with case. Any other text, including
// an empty one, is ignored without notice and leaves both field and store as they were.
// SetRFIDReaderModule applies the same test.
void TTRegForm::SetRFIDModule(const QString &value)
{
    if (!isKnownReaderModel(value))
        return;
    RFIDModule = value;
    RegistryWriteString(QStringLiteral("RFID Module"), RFIDModule);
}

void TTRegForm::SetRFIDReaderModule(const QString &value)
{
    if (!isKnownReaderModel(value))
        return;
    RFIDReaderModule = value;
    RegistryWriteString(QStringLiteral("RFID Reader Module"), RFIDReaderModule);
}

// ---- passwords ----

QString TTRegForm::GetPassword() const
{
    return DecodePassword(Password);
}

QString TTRegForm::GetCentrePassword() const
{
    return DecodePassword(CentrePassword);
}

// Scrambles each UTF-16 unit separately, so the length is unchanged and empty stays empty. Both
// bytes get the add and then the mask, and the position is added to the combined 16 bits. For "A"
// (0x0041) at position 0 the high byte becomes 0x5C ^ 0xA3 = 0xFF and the low byte 0x9D ^ 0xA3 =
// 0x3E, giving 0xFF3E; at position 1 the same letter gives 0xFF3F.
QString TTRegForm::EncodePassword(const QString &plain)
{
    QString out(plain.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const ushort u = plain.at(i).unicode();
        const quint8 h = quint8((quint8(u >> 8) + kPasswordAdd) & 0xFF) ^ kPasswordMask;
        const quint8 l = quint8((quint8(u & 0xFF) + kPasswordAdd) & 0xFF) ^ kPasswordMask;
        out[i] = QChar(ushort((ushort(h) << 8 | l) + ushort(i)));
    }
    return out;
}

QString TTRegForm::DecodePassword(const QString &scrambled)
{
    QString out(scrambled.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < scrambled.size(); ++i) {
        // The position comes off the whole 16-bit unit before it is split, because adding it may
        // have carried from the low byte into the high one. The subtraction wraps modulo 65536,
        // just as the addition did. For 0xFF3F at position 1 this gives 0xFF3E, which decodes to
        // 0x0041.
        const ushort s = ushort(scrambled.at(i).unicode() - ushort(i));
        const quint8 h = quint8(((quint8(s >> 8) ^ kPasswordMask) - kPasswordAdd) & 0xFF);
        const quint8 l = quint8(((quint8(s & 0xFF) ^ kPasswordMask) - kPasswordAdd) & 0xFF);
        out[i] = QChar(ushort(ushort(h) << 8 | l));
    }
    return out;
}

// ---- units, columns, checkpoint names ----

void TTRegForm::SetUnit(int n, s_unit_data unit)
{
    // A slot outside the table is dropped silently; neither memory nor store changes.
    if (!validUnitSlot(n))
        return;
    RememberedUnits[n] = unit;
    RegistryWriteUnit(RegSubKeyUnits, unitPrefix(n), RememberedUnits[n]);
}

s_unit_data TTRegForm::GetLockedUnit(int n) const
{
    // Callers get a blank record for a bad slot, so the result alone does not tell them that the
    // index was wrong.
    if (!validUnitSlot(n))
        return BlankUnitRecord;
    return LockedUnits[n];
}

void TTRegForm::SetLockedUnit(int n, s_unit_data unit)
{
    if (!validUnitSlot(n))
        return;
    LockedUnits[n] = unit;
    RegistryWriteUnit(RegSubKeyLockedUnits, unitPrefix(n), LockedUnits[n]);
}

bool TTRegForm::GetRFIDColumn(int layout, int column) const
{
    // The limit is RaceLayoutCount, not the number of rows, so the two consolidated rows behind it
    // cannot be reached by a layout index. They have their own accessors below.
    if (layout < 0 || layout >= RaceLayoutCount || !validColumn(column))
        return false;
    return RFIDColumns[layout][column];
}

void TTRegForm::SetRFIDColumn(int layout, int column, bool value)
{
    if (layout < 0 || layout >= RaceLayoutCount || !validColumn(column))
        return;
    RFIDColumns[layout][column] = value;
    // The value name, with layout before column, must match the one LoadColumnFlags builds;
    // otherwise the choice is lost at the next start. The same holds for the consolidated and
    // checkpoint names below.
    RegistryWriteBool(RegSubKeyFieldColumns, QStringLiteral("RFID Column %1-%2").arg(layout).arg(column), value);
}

bool TTRegForm::GetRFIDConsolidatedColumn(int column) const
{
    return validColumn(column) && RFIDColumns[RaceLayoutCount][column];
}

void TTRegForm::SetRFIDConsolidatedColumn(int column, bool value)
{
    if (!validColumn(column))
        return;
    RFIDColumns[RaceLayoutCount][column] = value;
    RegistryWriteBool(RegSubKeyFieldColumns, QStringLiteral("RFID Consolidated Column %1").arg(column), value);
}

bool TTRegForm::GetRFIDRaceConsolidatedColumn(int column) const
{
    return validColumn(column) && RFIDColumns[RaceLayoutCount + 1][column];
}

void TTRegForm::SetRFIDRaceConsolidatedColumn(int column, bool value)
{
    if (!validColumn(column))
        return;
    RFIDColumns[RaceLayoutCount + 1][column] = value;
    RegistryWriteBool(RegSubKeyFieldColumns, QStringLiteral("RFID Race Consolidated Column %1").arg(column), value);
}

QString TTRegForm::GetRFIDCheckpointName(int n) const
{
    if (n < 0 || n >= CheckpointNameCount)
        return QString();
    return RFIDCheckpointNames[n];
}

void TTRegForm::SetRFIDCheckpointName(int n, const QString &name)
{
    if (n < 0 || n >= CheckpointNameCount)
        return;
    RFIDCheckpointNames[n] = name;
    RegistryWriteString(RegSubKeyRFID, QStringLiteral("RFID Checkpoint Name%1").arg(n), name);
}

void TTRegForm::SetColumnsLayout(qint32 value)
{
    // The screens read ColumnsLayout as 1 (custom columns); the radio buttons
    // that call this have never changed it, and nothing stores it.
    Q_UNUSED(value);
}

// Tells whether a column is on by default in a race layout. Column 2 is on in the gated layouts 0,
// 2 and 4 and off in the others, while columns 1, 7 and 25 are the reverse. A column in neither
// list is off.
bool TTRegForm::DefaultRFIDColumn(int layout, int column)
{
    static constexpr int gated[] = {2, 3, 4, 5, 15, 16, 19, 21, 22, 23};
    static constexpr int other[] = {1, 3, 4, 5, 7, 15, 16, 19, 21, 22, 23, 25};
    if (isGatedLayout(layout))
        return std::find(std::begin(gated), std::end(gated), column) != std::end(gated);
    return std::find(std::begin(other), std::end(other), column) != std::end(other);
}

// ---- start-up load of the lists ----

void TTRegForm::LoadColumnFlags()
{
    // The arrays already hold the defaults from SetDefaults, so a flag missing from the store is
    // written there with its default.
    const QString &key = RegSubKeyFieldColumns;
    for (int g = 0; g < FieldColumnGroups; ++g)
        for (int c = 0; c < ColumnCount; ++c)
            RegistryReadBool(key, QStringLiteral("Field Column %1 of %2").arg(c).arg(g), FieldColumns[g][c]);
    for (int c = 0; c < ColumnCount; ++c)
        RegistryReadBool(key, QStringLiteral("Reg Column %1").arg(c), RegColumns[c]);
    for (int g = 0; g < RaceLayoutCount; ++g)
        for (int c = 0; c < ColumnCount; ++c)
            RegistryReadBool(key, QStringLiteral("RFID Column %1-%2").arg(g).arg(c), RFIDColumns[g][c]);

    // A row with every column on, or every column off, is a damaged row:
    // the columns the screens know get their defaults back.
    for (int g = 0; g < RaceLayoutCount; ++g) {
        auto &row = RFIDColumns[g];
        // The test has to look at the row as read. Once the hidden columns below are forced off, a
        // row stored with everything on would no longer be recognised.
        const bool allOn = std::all_of(row.begin(), row.end(), [](bool b) { return b; });
        const bool allOff = std::none_of(row.begin(), row.end(), [](bool b) { return b; });
        if (!allOn && !allOff)
            continue;
        // Column 8 and the columns above 28 keep the state just read. The whole row is then
        // written back, so the repair lasts beyond this run.
        for (int c = 0; c <= 28; ++c)
            if (c != 8)
                row[c] = DefaultRFIDColumn(g, c);
        for (int c = 0; c < ColumnCount; ++c)
            RegistryWriteBool(key, QStringLiteral("RFID Column %1-%2").arg(g).arg(c), row[c]);
    }

    // Columns that a layout never shows, whatever is stored.
    static constexpr int gatedHidden[] = {0, 1, 9, 10, 12, 13, 20, 26, 28};
    // Applied to the fields only; the stored flags stay as they are, so this has to be repeated at
    // every load. None of the columns switched off here is on in DefaultRFIDColumn for the same
    // layout.
    for (int g = 0; g < RaceLayoutCount; ++g) {
        if (isGatedLayout(g)) {
            for (int c : gatedHidden)
                RFIDColumns[g][c] = false;
        } else {
            RFIDColumns[g][0] = false;
        }
    }

    for (int c = 0; c < ColumnCount; ++c)
        RegistryReadBool(key, QStringLiteral("RFID Consolidated Column %1").arg(c), RFIDColumns[RaceLayoutCount][c]);
    for (int c = 0; c < ColumnCount; ++c)
        RegistryReadBool(key, QStringLiteral("RFID Race Consolidated Column %1").arg(c),
                         RFIDColumns[RaceLayoutCount + 1][c]);
}

void TTRegForm::LoadCheckpointNames()
{
    for (int i = 0; i < CheckpointNameCount; ++i)
        RegistryReadString(RegSubKeyRFID, QStringLiteral("RFID Checkpoint Name%1").arg(i), RFIDCheckpointNames[i]);
}

void TTRegForm::LoadEventList()
{
    // Indexes past the last stored record hold nothing: each would be read as
    // an empty entry and dropped, leaving no trace. A damaged count far above
    // the stored records is therefore walked only as far as records exist.
    int lastStored = -1;
    for (const QString &name : RegistryValueNames(RegSubKeyEvents)) {
        if (!name.startsWith(kEventPrefix))
            continue;
        // Takes the number between prefix and dot: "Event 12.name" gives 12. A name without a dot,
        // or with anything but a number before it, does not count as a record.
        const qsizetype dot = name.indexOf(QLatin1Char('.'), kEventPrefix.size());
        bool ok = false;
        const int n = name.mid(kEventPrefix.size(), dot - kEventPrefix.size()).toInt(&ok);
        if (ok && dot > 0)
            lastStored = std::max(lastStored, n);
    }
    // With a stored count of 100000 and a last record 140 beyond the built-in ones, 141 records
    // are walked. A count below the number of built-in events shortens the walk, and the remaining
    // built-in entries keep the program's values.
    const int count = std::min(NewEventCount, std::max(lastStored + 1, BuiltInEventCount));
    // Number of records kept so far. It equals i until an entry is refused as incomplete or merged
    // into an earlier one with the same name and guid.
    int k = 0;
    for (int i = 0; i < count; ++i) {
        // The entry already in the catalogue supplies the value for any part missing from the
        // store. Past the end of the list it is a default-constructed entry.
        s_event_entry e = GetEvent(i);
        RegistryReadEvent(RegSubKeyEvents, eventPrefix(i), e);
        if (k != i) {
            RegistryDeleteEvent(RegSubKeyEvents, eventPrefix(i));
            RegistryWriteEvent(RegSubKeyEvents, eventPrefix(k), e);
        }
        if (i < BuiltInEventCount) {
            // The fixed description of a built-in event always comes from the
            // program; only the user's choices are taken from the store.
            const s_event_entry &b = BuiltInEvents[i];
            e.name = b.name;
            e.guid = b.guid;
            e.uom = b.uom;
            e.category = b.category;
            e.default_type = b.default_type;
            e.record_type = b.record_type;
            e.rulesID = b.rulesID;
            e.rules = b.rules;
            RegistryWriteEvent(RegSubKeyEvents, eventPrefix(i), e);
        }
        // StoreEvent sets the count to the current list size, so the loaded figure is put back
        // after each record. The final count is set once the walk is over.
        const qint32 saved = NewEventCount;
        int r = -1;
        StoreEvent(i, &r, e);
        SetNewEventCount(saved);
        // StoreEvent reports i for an entry that was kept, -1 for an incomplete one and an earlier
        // index for a duplicate.
        if (r == i)
            ++k;
        else
            RegistryDeleteEvent(RegSubKeyEvents, eventPrefix(k));
    }
    SetNewEventCount(qint32(EventList.size()));
}

void TTRegForm::LoadUnitLists()
{
    // With RememberUnits off, neither RememberedUnits nor UnitTable is touched here. The locked
    // units below are loaded in either case.
    if (RememberUnits) {
        for (int n = 0; n < UnitSlotCount; ++n) {
            RememberedUnits[n] = BlankUnitRecord;
            RegistryReadUnit(RegSubKeyUnits, unitPrefix(n), RememberedUnits[n]);
            s_unit_data &slot = UnitTable[n];
            // UnitTable gets its own copy, and the resets that follow apply to that copy alone.
            // RememberedUnits and the stored record keep the state and flags as they were saved.
            slot = RememberedUnits[n];
            // A remembered unit starts disconnected and out of any race.
            slot.state = 0;
            if (IsGateType(slot.type))
                slot.flags &= ~(0x200000u | 0x400000u | 0x8000000u);
            if (IsStartDeviceType(slot.type))
                slot.flags &= ~(0x100000u | 0x200000u | 0x400000u);
            slot.flags &= ~(0x400u | 0x800u | 0x1000u | 0x2000u);
            ClearUnitCountdowns(slot);
        }
    }
    for (int n = 0; n < UnitSlotCount; ++n) {
        // Blanked first because missing values are taken from, and stored from, this record.
        LockedUnits[n] = BlankUnitRecord;
        RegistryReadUnit(RegSubKeyLockedUnits, unitPrefix(n), LockedUnits[n]);
    }
}

// ---- event catalogue ----

s_event_entry TTRegForm::GetEvent(int index) const
{
    // A default-constructed entry stands for a bad index; callers that change it and pass it on
    // rely on StoreEvent to judge the index.
    if (index < 0 || index >= EventList.size())
        return s_event_entry();
    return EventList.at(index);
}

void TTRegForm::SetEvent(int index, s_event_entry entry)
{
    StoreEvent(index, nullptr, std::move(entry));
}

// Replaces the entry at an existing index, or adds one when the index lies past the end. An
// addition needs a name, guid and unit, and if an entry with the same name and guid exists, that
// one is overwritten instead. storedIndex may be null; otherwise it receives the index used, or a
// negative number when nothing was stored.
void TTRegForm::StoreEvent(int index, int *storedIndex, s_event_entry entry)
{
    RegistryBatch batch; // the record and the count in one store write
    int stored = index;
    bool write = true;
    // The reported number always differs from the index passed in: -1 yields -2 and any other
    // negative index yields -1. A caller that compares the two therefore sees the refusal.
    if (index < 0) {
        // Not a position of the catalogue: refused like an incomplete append.
        stored = index == -1 ? -2 : -1;
        write = false;
    } else if (index < EventList.size()) {
        // Replacement does not check for completeness, so an entry with an empty name overwrites
        // the old one.
        EventList[index] = entry;
    } else if (!entry.name.isEmpty() && !entry.guid.isEmpty() && !entry.uom.isEmpty()) {
        int found = -1;
        for (int j = 0; j < EventList.size(); ++j) {
            if (EventList.at(j).name == entry.name && EventList.at(j).guid == entry.guid) {
                found = j;
                break;
            }
        }
        if (found >= 0) {
            EventList[found] = entry;
            stored = found;
        } else {
            EventList.append(entry);
        }
    } else {
        stored = -1;
        write = false;
    }
    if (write)
        RegistryWriteEvent(RegSubKeyEvents, eventPrefix(stored), entry);
    SetNewEventCount(qint32(EventList.size()));
    if (storedIndex)
        *storedIndex = stored;
}

void TTRegForm::SetEventType(int index, quint8 type)
{
    // The whole entry is fetched, changed and stored again, since the store is written by complete
    // record. A negative index ends in StoreEvent's refusal.
    s_event_entry e = GetEvent(index);
    e.type = type;
    SetEvent(index, e);
}

void TTRegForm::RestoreEventDefaultType(int index)
{
    s_event_entry e = GetEvent(index);
    e.type = e.default_type;
    SetEvent(index, e);
}

void TTRegForm::RestoreDefaultGatedEvents()
{
    // These fixed indexes rely on the order of the built-in events, which come first in the
    // catalogue and are never moved by the load.
    RestoreEventDefaultType(2);  // "100m"
    RestoreEventDefaultType(10); // "200m"
}

void TTRegForm::RestoreDefaultNonGatedEvents()
{
    RestoreEventDefaultType(75); // "800m"
}

void TTRegForm::RestoreDefaultFieldEvents()
{
    const struct
    {
        const char *name;
        int fallback;
    } pairs[] = {{"Long Jump", 119}, {"Shot Put", 94}, {"Triple Jump", 124}};
    // Looks up each event by name and uses the fixed index if that fails. The two paths differ: a
    // match gets the field bit added to its present type, whereas the fallback resets the type to
    // the event's default.
    for (const auto &pair : pairs) {
        int p = -1;
        for (int j = 0; j < EventList.size(); ++j) {
            if (EventList.at(j).name == QLatin1String(pair.name)) {
                p = j;
                break;
            }
        }
        // A match at position 0 also takes the fallback.
        if (p >= 1) {
            s_event_entry e = GetEvent(p);
            e.type |= EventTypeField;
            SetEvent(p, e);
        } else {
            RestoreEventDefaultType(pair.fallback);
        }
    }
}

void TTRegForm::RestoreDefaultEventSelection()
{
    // Every record of the catalogue is rewritten; one store flush for all.
    RegistryBatch batch;
    // All types are cleared before the defaults are restored. In the other order the restored
    // events would be cleared again, and the field events, which only gain a bit, would keep their
    // earlier type bits.
    const int count = NewEventCount;
    for (int i = 0; i < count; ++i)
        SetEventType(i, EventTypeNone);
    RestoreDefaultGatedEvents();
    RestoreDefaultNonGatedEvents();
    RestoreDefaultFieldEvents();
}
