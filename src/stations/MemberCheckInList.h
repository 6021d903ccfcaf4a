#pragma once

// The day's checked-in members: the list in memory and its file
// member_checkin_list.dat (one member line per check-in, appended), and the
// twelve member fields that check-in stations show and correct.

#include "core/Pc_file.h"
#include "core/TimeSlicer.h"
#include "members/MemberField.h"
#include "members/vlmMemberData.h"
#include "stations/CheckedInKeys.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class TTRegForm;

// One correctable field, in the order its index goes over the radio.
struct s_check_in_field
{
    const char *label; // the member card's row label
    TMemberField field;
    bool TTRegForm::*shown; // the setting that shows the field
    int grid_column;        // the finish-side list's column
};
extern const std::array<s_check_in_field, 12> CheckInFields;

void CopyCheckInFields(const s_member_data &from, s_member_data &to);
bool SameCheckInFields(const s_member_data &a, const s_member_data &b);
// The first field in table order whose values differ; -1 when none.
int FirstDifferentCheckInField(const s_member_data &a, const s_member_data &b);

// Stores the "Check In Show" setting of field `index` through its setter.
void SetCheckInShowSetting(int index, bool on);
// The question asked when a list of `count` members is loaded at show.
QString CheckInClearQuestion(int count);

// The "Race#,Name,Status," export of the given members (CR LF lines).
QByteArray CheckInStatusExport(const QList<s_member_data_ptr> &members,
                               const std::function<bool(const s_member_data &)> &checkedIn);

// The check-in file's whole lines after some offset, read and parsed but
// bound to no member: the reading touches nothing shared, so that a worker
// may do it ahead of the screen that needs the list.
struct TCheckInFileRead
{
    // A line naming someone: its keys, and the line for a member the store
    // lacks.
    struct Line
    {
        QString rfid, guid, number;
        QByteArray text;
    };
    bool ok = false; // false: not opened, or not the file read before
    clFile::Identity identity;
    qint64 end = 0;      // the bytes of the whole lines read
    QByteArray lastLine; // the last of them
    QList<Line> lines;
    int skipped = 0; // lines that name nobody

    // Reads from `from` bytes on; the line ending there must be `lastLine`.
    static TCheckInFileRead Read(const QString &path, qint64 from, const QByteArray &lastLine);
};

class TMemberCheckInList
{
  public:
    // The file; today's cross-country folder unless a test sets another.
    std::function<QString()> FilePath;
    // The member store's own record for a member read back from the file
    // (given the line's tag, GUID and number), or none; so that an
    // acknowledgement found through the store marks it.
    std::function<s_member_data_ptr(const s_member_data &)> Bind;
    // Told when a line could not be written.
    std::function<void(const QString &)> ReportError;

    QList<s_member_data_ptr> Entries;
    int Count = 0;

    QString Path() const;
    void Clear();
    void Load();
    // Load, unless the file is as this list last read or wrote it and the
    // member store still holds the list it was bound to; when another
    // station only appended to it, just the new lines are read.
    void Refresh();
    // False when nothing was added (no member, or already in the list).
    bool Add(const s_member_data_ptr &member);
    bool IsCheckedIn(const s_member_data &member) const;
    // Reads and parses the file on a worker, then binds its lines to the
    // store's members on this thread in slices, so that the next Load finds
    // them bound (and binds what is left itself). `owner` hears the worker's
    // end; the list must live as long as it.
    void ReadAhead(QObject *owner);
    // When the next Refresh would read and bind the file whole (not read
    // yet, the store's list replaced, the file replaced), starts doing it
    // ahead instead; true while a read-ahead or its binding is under way.
    bool ReadAheadIfWhole(QObject *owner);
    // The read or the binding after it under way.
    bool ReadAheadPending() const { return m_aheadPending > 0 || (m_binder && m_binder->Pending()); }
    // Runs `ready` in a later turn of the event loop once no read-ahead or
    // binding is under way (a read-ahead started meanwhile is waited for
    // too); at once when none is.
    void WhenReady(std::function<void()> ready);
    // The binding's slicer; a test makes its slices small to see them.
    TimeSlicer &Binder();
    // IsCheckedIn for many members at once: each member costs a look-up,
    // not a pass over the list. It answers for the list as it stands now.
    TCheckedInSet CheckedInLookup() const;

  private:
    // Reads the file's lines after `from` bytes into the list; false when
    // the line that ended there is not `m_read.lastLine` (the file is not the
    // one read before).
    bool readLines(const QString &path, qint64 from);
    // What a Refresh would do now.
    enum class Due { Nothing, Grown, Whole };
    Due refreshDue() const;
    // Binds the lines read to the store's members and adds them.
    void take(const QString &path, const TCheckInFileRead &read);
    // The store's record for a line, or a record of the line's own.
    s_member_data_ptr bind(const TCheckInFileRead::Line &line) const;
    // The whole file as last read (by a Load or ahead of one), its lines
    // unbound: a Load for a changed store binds them again while the file
    // is as it was then, and reads only what was appended since.
    struct Parsed
    {
        QString path;
        TCheckInFileRead read;
    } m_parsed;
    // Told apart when the file is parsed anew rather than read on.
    quint64 m_parsedGeneration = 0;
    // Tells a read-ahead from one that a Load made stale.
    quint64 m_aheadGeneration = 0;
    int m_aheadPending = 0;
    // The store's list as some work was bound to it: its data, its size and
    // the changes the store made to it.
    struct StoreMark
    {
        const void *data = nullptr;
        qsizetype size = -1;
        quint64 changes = 0;
        bool operator==(const StoreMark &) const = default;
    };
    static StoreMark storeMark();
    // The parse's first lines bound ahead, in the order a Load binds them;
    // a Load takes them while the parse and the store are as they were
    // when the binding began.
    struct BoundAhead
    {
        bool valid = false;
        QString path;
        quint64 parsedGeneration = 0;
        StoreMark store;
        QList<s_member_data_ptr> entries;
        TCheckedInKeys keys;
        qsizetype next = 0; // the first line not bound yet
    } m_bound;
    std::unique_ptr<TimeSlicer> m_binder;
    void bindAhead();
    // Binds the parse's lines from the first not bound yet, in slices.
    void bindRest();
    // The lines bound ahead are of the parse and the store as they are now.
    bool boundForNow() const;
    // Those waiting for the read-ahead's end, told in a turn of their own so
    // that the binding's last slice and their work are two holds.
    QList<std::function<void()>> m_whenReady;
    void tellReady();
    // Takes the lines bound ahead and binds the rest of `read`; false when
    // they do not fit it (nothing is taken then).
    bool takeBound(const QString &path, const TCheckInFileRead &read);
    void dropBound();
    TCheckInFileRead readWhole(const QString &path);
    // The file as the list last read or wrote it, and the member store's
    // list the entries were bound to then.
    struct ReadState
    {
        bool valid = false;
        QString path;
        bool exists = false;
        clFile::Identity identity;
        qint64 end = 0;      // the bytes of the whole lines read
        QByteArray lastLine; // the last of them
        const void *storeData = nullptr;
        qsizetype storeSize = -1;
    } m_read;
    void noteStore();
    bool storeUnchanged() const;
    // The entries' keys, kept from one look-up to the next: a big day's
    // list is not gathered again for each one.
    mutable TCheckedInKeys m_keys;
};
