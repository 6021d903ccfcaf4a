/*
 * Reads and writes program settings in a keyed store, one value at a time, and builds unit and
 * event records out of such values. A typed read or write first calls RegistryOpenKey, which
 * leaves the resolved path in one shared record, and then addresses the store with that path. The
 * path therefore holds only until the next operation opens its own key. The typed readers can also
 * write: a missing value is stored with what the caller's variable holds. The migration builds on
 * the same calls to move old main-key values into subkeys and clear leftovers.
 */
#include "core/Regedit.h"

#include "core/Hv_event_list.h"
#include "core/Pc_file.h"
#include "platform/RegistryStore.h"
#include "core/UnitRecord.h"


#include <algorithm>
#include <cstring>

namespace {

const QString kMainKeyPath = QStringLiteral("Software/HalvernSystems");

// The one key that the last operation opened. Every operation opens its key
// afresh, as the layer has always done, so a store that became unreadable or
// read-only is noticed at the next access.
struct OpenKey
{
    QString path;
    quint32 access = 0;
    bool isOpen = false;
};
// Shared by all the functions below. Code that uses g_key.path directly must open its key just
// before, because any other read, write or delete in between points it elsewhere.
OpenKey g_key;

// Failed means the store refused reading, Missing that it gave no such value. Keeping them apart
// matters: only Missing leads to a default being written, so an unreadable store is never answered
// with a write.
enum class Lookup { Failed, Found, Missing };

// `out` is assigned even when the result is Missing, so callers pass a local variable and copy it
// to the caller's value only on Found. That keeps the default intact for the write-back.
Lookup lookupDWord(const QString &subKey, const QString &valueName, quint32 &out)
{
    if (!RegistryOpenKey(subKey, KEY_READ))
        return Lookup::Failed;
    bool ok = false;
    out = RegistryStore::instance().readDWord(g_key.path, valueName, &ok);
    return ok ? Lookup::Found : Lookup::Missing;
}

Lookup lookupString(const QString &subKey, const QString &valueName, QString &out)
{
    if (!RegistryOpenKey(subKey, KEY_READ))
        return Lookup::Failed;
    bool ok = false;
    out = RegistryStore::instance().readString(g_key.path, valueName, &ok);
    return ok ? Lookup::Found : Lookup::Missing;
}

bool writeDWord(const QString &subKey, const QString &valueName, quint32 value)
{
    if (!RegistryOpenKey(subKey, KEY_WRITE))
        return false;
    // The path is read after the open above has set it; the result is the store's own report of
    // the write.
    return RegistryStore::instance().writeDWord(g_key.path, valueName, value);
}

// These must match the suffixes that RegistryReadUnit and RegistryWriteUnit use. The migration
// deletes the old values by this list, so a suffix missing here would leave its value behind in
// the main key.
const char *const kUnitSuffixes[] = {".type", ".MY_address", ".serial", ".version", ".id", ".flags", ".lane_order"};

} // namespace

// An empty subKey means the main key itself, without a trailing slash; "A" gives the main path
// followed by "/A".
QString RegistryKeyPath(const QString &subKey)
{
    return subKey.isEmpty() ? kMainKeyPath : kMainKeyPath + QLatin1Char('/') + subKey;
}

void RegistryReset()
{
    g_key = OpenKey();
}

bool RegistryOpenKey(const QString &subKey, quint32 access)
{
    // Resetting first means a refused open leaves an empty path, not the key of the operation
    // before it.
    RegistryReset();
    g_key.access = access;
    RegistryStore &store = RegistryStore::instance();
    // Keys of the file store come into being with their first value, so
    // opening (and creating) a key only needs a store that allows the access.
    const bool allowed = (access == KEY_WRITE) ? store.isWritable() : store.isReadable();
    // A refusal comes before the path is built, so callers must check the result before they use
    // g_key.path.
    if (!allowed)
        return false;
    g_key.path = RegistryKeyPath(subKey);
    g_key.isOpen = true;
    return true;
}

bool RegistryOpenMainKey(quint32 access)
{
    return RegistryOpenKey(QString(), access);
}

// ---- read-or-default ----

bool RegistryReadBool(const QString &subKey, const QString &valueName, bool &value)
{
    // On entry `value` must already hold the default. Found replaces it, Failed leaves it alone,
    // and Missing falls out of the switch to store it. False after a missing value therefore means
    // the default could not be saved, while `value` is still usable.
    quint32 v = 0;
    switch (lookupDWord(subKey, valueName, v)) {
    case Lookup::Failed:
        return false;
    case Lookup::Found:
        // Any stored number other than 0 counts as true, though the writer stores only 0 or 1.
        value = v != 0;
        return true;
    case Lookup::Missing:
        break;
    }
    return RegistryWriteBool(subKey, valueName, value);
}

// The overloads without a subKey work on the main key, which an empty subKey selects.
bool RegistryReadBool(const QString &valueName, bool &value)
{
    return RegistryReadBool(QString(), valueName, value);
}

bool RegistryReadInteger(const QString &subKey, const QString &valueName, qint32 &value)
{
    quint32 v = 0;
    switch (lookupDWord(subKey, valueName, v)) {
    case Lookup::Failed:
        return false;
    case Lookup::Found:
        // Negative numbers travel as their unsigned bit pattern: -1 is stored as 4294967295 and
        // comes back here as -1.
        value = static_cast<qint32>(v);
        return true;
    case Lookup::Missing:
        break;
    }
    return RegistryWriteInteger(subKey, valueName, value);
}

bool RegistryReadInteger(const QString &valueName, qint32 &value)
{
    return RegistryReadInteger(QString(), valueName, value);
}

bool RegistryReadByte(const QString &subKey, const QString &valueName, quint8 &value)
{
    quint32 v = 0;
    switch (lookupDWord(subKey, valueName, v)) {
    case Lookup::Failed:
        return false;
    case Lookup::Found:
        // Only the low 8 bits are kept, so a stored 300 reads as 44. The stored value itself is
        // not corrected.
        value = static_cast<quint8>(v & 0xFF);
        return true;
    case Lookup::Missing:
        break;
    }
    return RegistryWriteByte(subKey, valueName, value);
}

bool RegistryReadWord(const QString &subKey, const QString &valueName, quint16 &value)
{
    quint32 v = 0;
    switch (lookupDWord(subKey, valueName, v)) {
    case Lookup::Failed:
        return false;
    case Lookup::Found:
        // Only the low 16 bits are kept: a stored 70000 reads as 4464.
        value = static_cast<quint16>(v & 0xFFFF);
        return true;
    case Lookup::Missing:
        break;
    }
    return RegistryWriteWord(subKey, valueName, value);
}

bool RegistryReadWord(const QString &valueName, quint16 &value)
{
    return RegistryReadWord(QString(), valueName, value);
}

// Follows the same rule as the numeric readers: a missing string is created with the caller's
// current text.
bool RegistryReadString(const QString &subKey, const QString &valueName, QString &value)
{
    QString v;
    switch (lookupString(subKey, valueName, v)) {
    case Lookup::Failed:
        return false;
    case Lookup::Found:
        value = v;
        return true;
    case Lookup::Missing:
        break;
    }
    return RegistryWriteString(subKey, valueName, value);
}

bool RegistryReadString(const QString &valueName, QString &value)
{
    return RegistryReadString(QString(), valueName, value);
}

// The store holds QString text, so the default is widened before the read and the result narrowed
// after it. `value` is assigned even when the read fails; it then holds the default after a round
// trip through both conversions.
bool RegistryReadAnsiString(const QString &subKey, const QString &valueName, QByteArray &value)
{
    QString wide = FromAnsi(value);
    const bool result = RegistryReadString(subKey, valueName, wide);
    value = ToAnsi(wide);
    return result;
}

// ---- writers ----

bool RegistryWriteBool(const QString &subKey, const QString &valueName, const bool &value)
{
    // Bytes, words, integers and flags all share the one 32-bit value kind; the reader called
    // later decides how the number is interpreted.
    return writeDWord(subKey, valueName, value ? 1u : 0u);
}

bool RegistryWriteBool(const QString &valueName, const bool &value)
{
    return RegistryWriteBool(QString(), valueName, value);
}

bool RegistryWriteInteger(const QString &subKey, const QString &valueName, const qint32 &value)
{
    return writeDWord(subKey, valueName, static_cast<quint32>(value));
}

bool RegistryWriteInteger(const QString &valueName, const qint32 &value)
{
    return RegistryWriteInteger(QString(), valueName, value);
}

bool RegistryWriteByte(const QString &subKey, const QString &valueName, const quint8 &value)
{
    return writeDWord(subKey, valueName, value);
}

bool RegistryWriteWord(const QString &subKey, const QString &valueName, const quint16 &value)
{
    return writeDWord(subKey, valueName, value);
}

bool RegistryWriteWord(const QString &valueName, const quint16 &value)
{
    return RegistryWriteWord(QString(), valueName, value);
}

bool RegistryWriteString(const QString &subKey, const QString &valueName, const QString &value)
{
    if (!RegistryOpenKey(subKey, KEY_WRITE))
        return false;
    return RegistryStore::instance().writeString(g_key.path, valueName, value);
}

bool RegistryWriteString(const QString &valueName, const QString &value)
{
    return RegistryWriteString(QString(), valueName, value);
}

// The bytes are taken as Windows-1252, the counterpart of the narrowing in RegistryReadAnsiString.
bool RegistryWriteAnsiString(const QString &subKey, const QString &valueName, const QByteArray &value)
{
    return RegistryWriteString(subKey, valueName, FromAnsi(value));
}

// Does nothing when the store is not writable, and reports nothing to the caller.
void RegistryDeleteValue(const QString &subKey, const QString &valueName)
{
    if (RegistryOpenKey(subKey, KEY_WRITE))
        RegistryStore::instance().deleteValue(g_key.path, valueName);
}

// An unreadable store gives an empty list, so an empty result alone does not prove that the key
// has no values.
QStringList RegistryValueNames(const QString &subKey)
{
    if (!RegistryOpenKey(subKey, KEY_READ))
        return {};
    return RegistryStore::instance().valueNames(g_key.path);
}

// ---- unit records ----

bool RegistryReadUnit(const QString &subKey, const QString &prefix, s_unit_data &unitRecord)
{
    // The results are joined with &=, which does not short-circuit: after a failed field the
    // remaining ones are still read. False means at least one field failed, and the others may
    // already have been replaced. Apart from the id, the record's current fields serve as
    // defaults, so it must be initialised before the call.
    bool result = true;
    result &= RegistryReadByte(subKey, prefix + QLatin1String(".type"), unitRecord.type);
    result &= RegistryReadWord(subKey, prefix + QLatin1String(".MY_address"), unitRecord.MY_address);
    result &= RegistryReadInteger(subKey, prefix + QLatin1String(".serial"), unitRecord.serial);
    result &= RegistryReadWord(subKey, prefix + QLatin1String(".version"), unitRecord.version);
    // A missing id is written back empty, whatever the record holds.
    QByteArray id;
    result &= RegistryReadAnsiString(subKey, prefix + QLatin1String(".id"), id);
    // Clearing the whole array and copying at most its size less one keeps the id zero-terminated.
    // With 16 bytes, for example, a 20-byte text would be cut to 15.
    unitRecord.id.fill(0);
    const qsizetype n = std::min<qsizetype>(id.size(), qsizetype(unitRecord.id.size()) - 1);
    std::memcpy(unitRecord.id.data(), id.constData(), size_t(n));
    // The flags are unsigned but stored through the integer functions. The casts there and back
    // keep the bits, so 0x80000000 survives as a negative number in between.
    qint32 flags = static_cast<qint32>(unitRecord.flags);
    result &= RegistryReadInteger(subKey, prefix + QLatin1String(".flags"), flags);
    unitRecord.flags = static_cast<quint32>(flags);
    result &= RegistryReadByte(subKey, prefix + QLatin1String(".lane_order"), unitRecord.lane_order);
    return result;
}

bool RegistryReadUnit(const QString &prefix, s_unit_data &unitRecord)
{
    return RegistryReadUnit(QString(), prefix, unitRecord);
}

bool RegistryWriteUnit(const QString &subKey, const QString &prefix, const s_unit_data &unitRecord)
{
    RegistryBatch batch; // one store write for the whole record
    bool result = true;
    result &= RegistryWriteByte(subKey, prefix + QLatin1String(".type"), unitRecord.type);
    result &= RegistryWriteWord(subKey, prefix + QLatin1String(".MY_address"), unitRecord.MY_address);
    result &= RegistryWriteInteger(subKey, prefix + QLatin1String(".serial"), unitRecord.serial);
    result &= RegistryWriteWord(subKey, prefix + QLatin1String(".version"), unitRecord.version);
    // Stops at the first zero byte or at the end of the array, so an id that fills the array
    // without a terminator is not read past its end.
    const QByteArray id(unitRecord.id.data(), qstrnlen(unitRecord.id.data(), uint(unitRecord.id.size())));
    result &= RegistryWriteAnsiString(subKey, prefix + QLatin1String(".id"), id);
    result &= RegistryWriteInteger(subKey, prefix + QLatin1String(".flags"), static_cast<qint32>(unitRecord.flags));
    result &= RegistryWriteByte(subKey, prefix + QLatin1String(".lane_order"), unitRecord.lane_order);
    return result;
}

// ---- event records ----

bool RegistryReadEvent(const QString &subKey, const QString &prefix, s_event_entry &e)
{
    // Each field's present content is its default, so reading an event with missing values fills
    // them in the store. All fields are tried even after one fails.
    bool result = true;
    result &= RegistryReadString(subKey, prefix + QLatin1String(".name"), e.name);
    result &= RegistryReadString(subKey, prefix + QLatin1String(".guid"), e.guid);
    result &= RegistryReadString(subKey, prefix + QLatin1String(".uom"), e.uom);
    result &= RegistryReadString(subKey, prefix + QLatin1String(".category"), e.category);
    result &= RegistryReadByte(subKey, prefix + QLatin1String(".type"), e.type);
    result &= RegistryReadByte(subKey, prefix + QLatin1String(".default_type"), e.default_type);
    result &= RegistryReadByte(subKey, prefix + QLatin1String(".record_type"), e.record_type);
    result &= RegistryReadString(subKey, prefix + QLatin1String(".centre_guid"), e.centre_guid);
    result &= RegistryReadString(subKey, prefix + QLatin1String(".rulesID"), e.rulesID);
    result &= RegistryReadString(subKey, prefix + QLatin1String(".rules"), e.rules);
    result &= RegistryReadString(subKey, prefix + QLatin1String(".improvement"), e.improvement);
    result &= RegistryReadString(subKey, prefix + QLatin1String(".viewOrder"), e.viewOrder);
    result &= RegistryReadString(subKey, prefix + QLatin1String(".useStatus"), e.useStatus);
    result &= RegistryReadString(subKey, prefix + QLatin1String(".subCategory"), e.subCategory);
    return result;
}

// The suffixes here, in RegistryReadEvent and in RegistryDeleteEvent must stay the same set; a new
// field has to be added in all three.
bool RegistryWriteEvent(const QString &subKey, const QString &prefix, const s_event_entry &e)
{
    RegistryBatch batch; // one store write for the whole record
    bool result = true;
    result &= RegistryWriteString(subKey, prefix + QLatin1String(".name"), e.name);
    result &= RegistryWriteString(subKey, prefix + QLatin1String(".guid"), e.guid);
    result &= RegistryWriteString(subKey, prefix + QLatin1String(".uom"), e.uom);
    result &= RegistryWriteString(subKey, prefix + QLatin1String(".category"), e.category);
    result &= RegistryWriteByte(subKey, prefix + QLatin1String(".type"), e.type);
    result &= RegistryWriteByte(subKey, prefix + QLatin1String(".default_type"), e.default_type);
    result &= RegistryWriteByte(subKey, prefix + QLatin1String(".record_type"), e.record_type);
    result &= RegistryWriteString(subKey, prefix + QLatin1String(".centre_guid"), e.centre_guid);
    result &= RegistryWriteString(subKey, prefix + QLatin1String(".rulesID"), e.rulesID);
    result &= RegistryWriteString(subKey, prefix + QLatin1String(".rules"), e.rules);
    result &= RegistryWriteString(subKey, prefix + QLatin1String(".improvement"), e.improvement);
    result &= RegistryWriteString(subKey, prefix + QLatin1String(".viewOrder"), e.viewOrder);
    result &= RegistryWriteString(subKey, prefix + QLatin1String(".useStatus"), e.useStatus);
    result &= RegistryWriteString(subKey, prefix + QLatin1String(".subCategory"), e.subCategory);
    return result;
}

void RegistryDeleteEvent(const QString &subKey, const QString &prefix)
{
    RegistryBatch batch; // one store write for the whole record
    static const char *const suffixes[] = {".name",         ".guid",        ".uom",         ".category",   ".type",
                                           ".default_type", ".record_type", ".centre_guid", ".rulesID",    ".rules",
                                           ".improvement",  ".viewOrder",   ".useStatus",   ".subCategory"};
    // Each deletion opens the key again; the batch above spans the whole loop.
    for (const char *suffix : suffixes)
        RegistryDeleteValue(subKey, prefix + QLatin1String(suffix));
}

// ---- migration ----

void MigrateRegistrySettings()
{
    // The whole conversion is one change of the store.
    RegistryBatch batch;

    // Written on every run, whatever was stored before, so the count follows the built-in list. It
    // also leaves g_key on the events key, which is why the main key is opened next.
    RegistryWriteInteger(RegSubKeyEvents, QStringLiteral("Event Count"), BuiltInEventCount);

    if (!RegistryOpenMainKey(KEY_READ))
        return;

    // An earlier layout kept the timing units in the main key.
    if (RegistryStore::instance().kind(g_key.path, QStringLiteral("Unit[0].type")) != RegistryStore::Kind::Missing) {
        // Unit[0].type stands as the marker for the whole old table. It is deleted in the first
        // pass, so once that has succeeded a later run skips this block.
        for (int n = 0; n < UnitTableSize; ++n) {
            const QString prefix = QStringLiteral("Unit[%1]").arg(n);
            // Starts each unit from the blank record, so fields the old layout lacks get blank
            // defaults and nothing carries over from the unit before.
            s_unit_data unit = BlankUnitRecord;
            RegistryReadUnit(prefix, unit);
            RegistryWriteUnit(RegSubKeyUnits, prefix, unit);
            // RegistryWriteUnit has left g_key on the units key. Without this reopening, the
            // deletions below would remove the copies just written instead of the old values.
            if (RegistryOpenMainKey(KEY_WRITE)) {
                for (const char *suffix : kUnitSuffixes)
                    RegistryStore::instance().deleteValue(g_key.path, prefix + QLatin1String(suffix));
            }
        }
    }

    if (RegistryOpenMainKey(KEY_WRITE)) {
        RegistryStore &store = RegistryStore::instance();
        // The "Event Count" removed here is the one in the main key; the current count lies under
        // RegSubKeyEvents and stays.
        for (const char *name : {"Member List File", "Centre Record File", "Event Count", "Show Password"})
            store.deleteValue(g_key.path, QLatin1String(name));
        // An older layout stored each event as a value named after it.
        const QString eventsPath = RegistryKeyPath(RegSubKeyEvents);
        // The events key is addressed by its own path, since g_key still points at the main key.
        // Only values named exactly like a built-in event go; those named with a prefix and suffix
        // are other names.
        if (store.keyExists(eventsPath)) {
            for (const s_event_entry &e : BuiltInEvents)
                store.deleteValue(eventsPath, e.name);
        }
    }
}
