#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

struct s_unit_data;
struct s_event_entry;

// Every access to the per-user registry passes through these functions.
// Values live below Software/HalvernSystems (the main key, an empty sub-key
// name) and its sub-keys. Reads are read-or-default: a missing value, or
// one of the other kind, is written back from the caller's variable.

#ifndef KEY_READ
constexpr quint32 KEY_READ = 0x20019;
#endif
#ifndef KEY_WRITE
constexpr quint32 KEY_WRITE = 0x20006;
#endif

// Sub-keys used by the system.
inline const QString RegSubKeyRFID = QStringLiteral("RFID");
inline const QString RegSubKeyEvents = QStringLiteral("Events");
inline const QString RegSubKeyUnits = QStringLiteral("Units");
inline const QString RegSubKeyLockedUnits = QStringLiteral("Locked Units");
inline const QString RegSubKeyFieldColumns = QStringLiteral("Field Columns");
inline const QString RegSubKeyProduction = QStringLiteral("Production");

// The key path of the main key, and of one of its sub-keys.
QString RegistryKeyPath(const QString &subKey);

void RegistryReset();
bool RegistryOpenKey(const QString &subKey, quint32 access);
bool RegistryOpenMainKey(quint32 access);

bool RegistryReadBool(const QString &subKey, const QString &valueName, bool &value);
bool RegistryReadBool(const QString &valueName, bool &value);
bool RegistryReadInteger(const QString &subKey, const QString &valueName, qint32 &value);
bool RegistryReadInteger(const QString &valueName, qint32 &value);
bool RegistryReadByte(const QString &subKey, const QString &valueName, quint8 &value);
bool RegistryReadWord(const QString &subKey, const QString &valueName, quint16 &value);
bool RegistryReadWord(const QString &valueName, quint16 &value);
bool RegistryReadString(const QString &subKey, const QString &valueName, QString &value);
bool RegistryReadString(const QString &valueName, QString &value);
bool RegistryReadAnsiString(const QString &subKey, const QString &valueName, QByteArray &value);

bool RegistryWriteBool(const QString &subKey, const QString &valueName, const bool &value);
bool RegistryWriteBool(const QString &valueName, const bool &value);
bool RegistryWriteInteger(const QString &subKey, const QString &valueName, const qint32 &value);
bool RegistryWriteInteger(const QString &valueName, const qint32 &value);
bool RegistryWriteByte(const QString &subKey, const QString &valueName, const quint8 &value);
bool RegistryWriteWord(const QString &subKey, const QString &valueName, const quint16 &value);
bool RegistryWriteWord(const QString &valueName, const quint16 &value);
bool RegistryWriteString(const QString &subKey, const QString &valueName, const QString &value);
bool RegistryWriteString(const QString &valueName, const QString &value);
bool RegistryWriteAnsiString(const QString &subKey, const QString &valueName, const QByteArray &value);

void RegistryDeleteValue(const QString &subKey, const QString &valueName);
// The names of the values of a key; empty when it cannot be opened.
QStringList RegistryValueNames(const QString &subKey);

// Unit records: seven values "<prefix>.type" ... "<prefix>.lane_order".
bool RegistryReadUnit(const QString &subKey, const QString &prefix, s_unit_data &unitRecord);
bool RegistryReadUnit(const QString &prefix, s_unit_data &unitRecord);
bool RegistryWriteUnit(const QString &subKey, const QString &prefix, const s_unit_data &unitRecord);

// Event records: fourteen values "<prefix>.name" ... "<prefix>.subCategory".
bool RegistryReadEvent(const QString &subKey, const QString &prefix, s_event_entry &eventEntry);
bool RegistryWriteEvent(const QString &subKey, const QString &prefix, const s_event_entry &eventEntry);
void RegistryDeleteEvent(const QString &subKey, const QString &prefix);

// Converts older layouts of the stored settings; run at every start before
// any setting is read.
void MigrateRegistrySettings();
