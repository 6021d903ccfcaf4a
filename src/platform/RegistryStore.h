#pragma once

#include <QDateTime>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>

#include <memory>

class QSettings;

// The per-user registry of the program: named values below key paths such as
// "Software/HalvernSystems/RFID", each value either a 32-bit integer (DWORD)
// or a text. On Windows it is the real registry below HKEY_CURRENT_USER;
// elsewhere a file in the user's configuration folder that keeps the same
// key paths, value names and the two kinds of value apart.
//
// Writes made in one turn of the event loop are written together at the end
// of that turn (at once when no event loop runs) and at exit; a RegistryBatch
// holds them back until it closes. Outside Windows the file is written by a
// thread of the store's own, so that its write and sync never hold up the
// user-interface thread; flush() waits for it. A line of the store file that cannot be
// read is skipped and logged; the other values are kept. A store file that
// cannot be read as a whole is never overwritten: the store then refuses
// every write, and the user is told once.
class RegistryStore
{
  public:
    enum class Kind { Missing, DWord, String, Other };

    static RegistryStore &instance();

    // The file (or registry path) behind the store.
    QString location() const;
    // Points the store at another file; for tests and benchmarks. An empty
    // path goes back to the user's own store.
    void setLocation(const QString &filePath);

    // False when the store cannot be read (unreadable or damaged file).
    bool isReadable() const;
    // False when writes are refused.
    bool isWritable() const;

    Kind kind(const QString &key, const QString &name) const;
    // The value of a DWORD, or of a text; `ok` is false for a missing value
    // or one of the other kind.
    quint32 readDWord(const QString &key, const QString &name, bool *ok = nullptr) const;
    QString readString(const QString &key, const QString &name, bool *ok = nullptr) const;

    bool writeDWord(const QString &key, const QString &name, quint32 value);
    bool writeString(const QString &key, const QString &name, const QString &value);
    // Deleting a value that does not exist is no error.
    bool deleteValue(const QString &key, const QString &name);

    // A key exists once it holds a value or a sub-key.
    bool keyExists(const QString &key) const;
    QStringList valueNames(const QString &key) const;

    // Removes every value of the store (tests and benchmarks).
    void clear();

    // Writes pending changes and waits until they are on disk; false when
    // they could not be written.
    bool flush();

    // Used by RegistryBatch.
    void beginBatch();
    bool endBatch();

  private:
    RegistryStore();
    ~RegistryStore();
    void open(const QString &filePath);
    bool afterWrite();
    void scheduleFlush();
    // Hands the pending changes to the writer without waiting.
    void flushInBackground();
    void reportUnreadable();

#ifdef Q_OS_WIN
    QString fullKey(const QString &key, const QString &name) const;
    std::unique_ptr<QSettings> m_settings;
#else
    using Values = QMap<QString, QMap<QString, QVariant>>;
    const QVariant *find(const QString &key, const QString &name) const;
    void setValue(const QString &key, const QString &name, const QVariant &value);
    void submitChanges();
    // Takes what the writer found: a file edited by hand since it was read
    // comes into memory, a file that became unreadable stops the writes.
    void takeWriterFindings(bool writerIdle);

    class Writer;
    Values m_values;                         // key path -> value name -> quint32 or QString
    QSet<QPair<QString, QString>> m_changed; // values set or deleted, not yet handed to the writer
    std::unique_ptr<Writer> m_writer;
#endif
    QString m_path;
    bool m_readable = true;
    bool m_told = false;
    bool m_flushQueued = false;
    int m_batchDepth = 0;
    bool m_dirty = false;
};

// Defers the flush of every write made while it lives to one flush at its end.
class RegistryBatch
{
  public:
    RegistryBatch() { RegistryStore::instance().beginBatch(); }
    ~RegistryBatch() { RegistryStore::instance().endBatch(); }
    RegistryBatch(const RegistryBatch &) = delete;
    RegistryBatch &operator=(const RegistryBatch &) = delete;
};
