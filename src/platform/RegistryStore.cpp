#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLoggingCategory>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcRegistryStore, "velmora.platform.registry", QtWarningMsg)

namespace {

// Value names may hold characters that QSettings takes for key separators;
// they are kept apart by a percent escape inside QSettings only.
QString escapeName(const QString &name)
{
    if (!name.contains(QLatin1Char('%')) && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')))
        return name;
    QString out;
    out.reserve(name.size() + 8);
    for (const QChar c : name) {
        if (c == QLatin1Char('%'))
            out += QLatin1String("%25");
        else if (c == QLatin1Char('/'))
            out += QLatin1String("%2F");
        else if (c == QLatin1Char('\\'))
            out += QLatin1String("%5C");
        else
            out += c;
    }
    return out;
}

QString unescapeName(const QString &name)
{
    if (!name.contains(QLatin1Char('%')))
        return name;
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name.at(i) == QLatin1Char('%') && i + 2 < name.size()) {
            const QStringView code = QStringView(name).mid(i + 1, 2);
            if (code == QLatin1String("25")) {
                out += QLatin1Char('%');
                i += 2;
                continue;
            }
            if (code.compare(QLatin1String("2F"), Qt::CaseInsensitive) == 0) {
                out += QLatin1Char('/');
                i += 2;
                continue;
            }
            if (code.compare(QLatin1String("5C"), Qt::CaseInsensitive) == 0) {
                out += QLatin1Char('\\');
                i += 2;
                continue;
            }
        }
        out += name.at(i);
    }
    return out;
}

#ifndef Q_OS_WIN

// The store file reads like a registry export: one [section] per key and
// "name"=dword:0000000a or "name"="text" lines, so that the kind of every
// value survives a round trip.
const char kHeader[] = "Velmora registry store 1";

QString quoteText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Parses a quoted text starting at `pos`; leaves `pos` after the closing quote.
bool unquoteText(const QString &line, qsizetype &pos, QString &out)
{
    if (pos >= line.size() || line.at(pos) != QLatin1Char('"'))
        return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        const QChar c = line.at(pos++);
        if (c == QLatin1Char('"'))
            return true;
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (pos >= line.size())
            return false;
        const QChar e = line.at(pos++);
        switch (e.unicode()) {
        case '"':
            out += QLatin1Char('"');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case 'u': {
            if (pos + 4 > line.size())
                return false;
            bool ok = false;
            const ushort code = line.mid(pos, 4).toUShort(&ok, 16);
            if (!ok)
                return false;
            out += QChar(code);
            pos += 4;
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

bool readStoreFile(QIODevice &device, QSettings::SettingsMap &map)
{
    const QString content = QString::fromUtf8(device.readAll());
    const QStringList lines = content.split(QLatin1Char('\n'));
    QString section;
    bool sawHeader = false;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (!sawHeader) {
            if (line != QLatin1String(kHeader))
                return false;
            sawHeader = true;
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return false;
            section = line.mid(1, line.size() - 2);
            section.replace(QLatin1Char('\\'), QLatin1Char('/'));
            continue;
        }
        if (section.isEmpty())
            return false;
        qsizetype pos = 0;
        QString name;
        if (!unquoteText(line, pos, name))
            return false;
        if (pos >= line.size() || line.at(pos) != QLatin1Char('='))
            return false;
        ++pos;
        const QString key = section + QLatin1Char('/') + escapeName(name);
        if (line.mid(pos, 6) == QLatin1String("dword:")) {
            bool ok = false;
            const QString digits = line.mid(pos + 6);
            const quint32 value = digits.toUInt(&ok, 16);
            if (!ok || digits.size() != 8)
                return false;
            map.insert(key, QVariant::fromValue<quint32>(value));
        } else {
            QString text;
            if (!unquoteText(line, pos, text) || pos != line.size())
                return false;
            map.insert(key, text);
        }
    }
    return true;
}

bool writeStoreFile(QIODevice &device, const QSettings::SettingsMap &map)
{
    QMap<QString, QList<QPair<QString, QVariant>>> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            continue; // every value of the store lives below a key
        sections[it.key().left(slash)].append({unescapeName(it.key().mid(slash + 1)), it.value()});
    }
    QString out = QLatin1String(kHeader) + QLatin1Char('\n');
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        QString header = it.key();
        header.replace(QLatin1Char('/'), QLatin1Char('\\'));
        out += QLatin1String("\n[") + header + QLatin1String("]\n");
        for (const auto &entry : it.value()) {
            out += quoteText(entry.first) + QLatin1Char('=');
            const int type = entry.second.typeId();
            if (type == QMetaType::UInt || type == QMetaType::Int)
                out += QStringLiteral("dword:%1").arg(entry.second.toUInt(), 8, 16, QLatin1Char('0'));
            else
                out += quoteText(entry.second.toString());
            out += QLatin1Char('\n');
        }
    }
    return device.write(out.toUtf8()) >= 0;
}

QSettings::Format storeFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("reg"), readStoreFile, writeStoreFile, Qt::CaseSensitive);
    return format;
}

QString defaultStorePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1String("/HalvernSystems/registry.reg");
}

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

#endif

} // namespace

RegistryStore &RegistryStore::instance()
{
    static RegistryStore store;
    return store;
}

RegistryStore::RegistryStore()
{
    open(QString());
}

RegistryStore::~RegistryStore()
{
    if (m_settings && m_readable)
        m_settings->sync();
}

void RegistryStore::open(const QString &filePath)
{
    if (m_settings && m_readable)
        m_settings->sync();
    m_settings.reset();
    m_dirty = false;
#ifdef Q_OS_WIN
    Q_UNUSED(filePath);
    m_path = QStringLiteral("HKEY_CURRENT_USER");
    m_settings = std::make_unique<QSettings>(m_path, QSettings::NativeFormat);
#else
    m_path = filePath.isEmpty() ? defaultStorePath() : filePath;
    const QFileInfo info(m_path);
    QDir().mkpath(info.absolutePath());
    if (!info.exists()) {
        // The store holds passwords: only its owner may read it.
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly)) {
            file.setPermissions(kOwnerOnly);
            file.write(QByteArray(kHeader) + '\n');
            file.close();
        }
    }
    m_settings = std::make_unique<QSettings>(m_path, storeFormat());
#endif
    m_readable = m_settings->status() == QSettings::NoError;
    if (!m_readable)
        qCWarning(lcRegistryStore) << "settings store cannot be read, changes will not be saved:" << m_path;
}

QString RegistryStore::location() const
{
    return m_path;
}

void RegistryStore::setLocation(const QString &filePath)
{
    open(filePath);
}

bool RegistryStore::isReadable() const
{
    return m_readable;
}

bool RegistryStore::isWritable() const
{
    return m_readable && m_settings->isWritable();
}

QString RegistryStore::fullKey(const QString &key, const QString &name) const
{
    return key + QLatin1Char('/') + escapeName(name);
}

RegistryStore::Kind RegistryStore::kind(const QString &key, const QString &name) const
{
    const QVariant v = m_settings->value(fullKey(key, name));
    if (!v.isValid())
        return Kind::Missing;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
        return Kind::DWord;
    case QMetaType::QString:
        return Kind::String;
    default:
        return Kind::Other;
    }
}

quint32 RegistryStore::readDWord(const QString &key, const QString &name, bool *ok) const
{
    const QVariant v = m_settings->value(fullKey(key, name));
    const bool isDWord = v.typeId() == QMetaType::Int || v.typeId() == QMetaType::UInt;
    if (ok)
        *ok = isDWord;
    return isDWord ? v.toUInt() : 0;
}

QString RegistryStore::readString(const QString &key, const QString &name, bool *ok) const
{
    const QVariant v = m_settings->value(fullKey(key, name));
    const bool isString = v.typeId() == QMetaType::QString;
    if (ok)
        *ok = isString;
    return isString ? v.toString() : QString();
}

bool RegistryStore::writeDWord(const QString &key, const QString &name, quint32 value)
{
    if (!isWritable())
        return false;
    m_settings->setValue(fullKey(key, name), QVariant::fromValue<quint32>(value));
    return afterWrite();
}

bool RegistryStore::writeString(const QString &key, const QString &name, const QString &value)
{
    if (!isWritable())
        return false;
    m_settings->setValue(fullKey(key, name), value);
    return afterWrite();
}

bool RegistryStore::deleteValue(const QString &key, const QString &name)
{
    if (!isWritable())
        return false;
    const QString full = fullKey(key, name);
    if (!m_settings->contains(full))
        return true;
    m_settings->remove(full);
    return afterWrite();
}

bool RegistryStore::keyExists(const QString &key) const
{
    m_settings->beginGroup(key);
    const bool exists = !m_settings->childKeys().isEmpty() || !m_settings->childGroups().isEmpty();
    m_settings->endGroup();
    return exists;
}

QStringList RegistryStore::valueNames(const QString &key) const
{
    m_settings->beginGroup(key);
    QStringList names = m_settings->childKeys();
    m_settings->endGroup();
    for (QString &n : names)
        n = unescapeName(n);
    return names;
}

void RegistryStore::clear()
{
    if (!isWritable())
        return;
    m_settings->clear();
    afterWrite();
}

bool RegistryStore::afterWrite()
{
    m_dirty = true;
    if (m_batchDepth > 0)
        return true;
    return flush();
}

bool RegistryStore::flush()
{
    if (!m_readable)
        return false;
    m_settings->sync();
    m_dirty = false;
    const bool ok = m_settings->status() == QSettings::NoError;
    if (!ok)
        qCWarning(lcRegistryStore) << "settings store could not be written:" << m_path;
#ifndef Q_OS_WIN
    QFile file(m_path);
    if (file.exists() && file.permissions() != kOwnerOnly)
        file.setPermissions(kOwnerOnly);
#endif
    return ok;
}

void RegistryStore::beginBatch()
{
    ++m_batchDepth;
}

bool RegistryStore::endBatch()
{
    if (m_batchDepth > 0)
        --m_batchDepth;
    if (m_batchDepth == 0 && m_dirty)
        return flush();
    return true;
}
