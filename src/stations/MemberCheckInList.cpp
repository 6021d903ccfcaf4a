#include "stations/MemberCheckInList.h"

#include "core/Appversion.h"
#include "core/DropElsewhere.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/WorkerRun.h"
#include "core/vlmLogging.h"
#include "members/MemberLinePairs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <memory>

const std::array<s_check_in_field, 12> CheckInFields{{
    {"Race#", &s_member_data::membershipnumber, &TTRegForm::CheckInShowRaceNo, 0},
    {"Tag#", &s_member_data::tagnumber, &TTRegForm::CheckInShowTagNo, 1},
    {"RFID", &s_member_data::rfid, &TTRegForm::CheckInShowRFID, 2},
    {"Suburb", &s_member_data::Suburb, &TTRegForm::CheckInShowSuburb, 5},
    {"State", &s_member_data::State, &TTRegForm::CheckInShowState, 6},
    {"Club", &s_member_data::club, &TTRegForm::CheckInShowClub, 7},
    {"Gender", &s_member_data::gender, &TTRegForm::CheckInShowGender, 8},
    {"Category", &s_member_data::Category, &TTRegForm::CheckInShowCategory, 9},
    {"Age", &s_member_data::agegroup, &TTRegForm::CheckInShowAge, 10},
    {"Course", &s_member_data::Course, &TTRegForm::CheckInShowCourse, 11},
    {"Wave#", &s_member_data::WaveNo, &TTRegForm::CheckInShowWaveNo, 12},
    {"Wave Time", &s_member_data::WaveTime, &TTRegForm::CheckInShowWaveTime, 13},
}};

void CopyCheckInFields(const s_member_data &from, s_member_data &to)
{
    for (const s_check_in_field &f : CheckInFields)
        f.field.set(to, f.field.of(from));
}

int FirstDifferentCheckInField(const s_member_data &a, const s_member_data &b)
{
    for (int i = 0; i < int(CheckInFields.size()); ++i)
        if (CheckInFields[size_t(i)].field.of(a) != CheckInFields[size_t(i)].field.of(b))
            return i;
    return -1;
}

bool SameCheckInFields(const s_member_data &a, const s_member_data &b)
{
    return FirstDifferentCheckInField(a, b) < 0;
}

void SetCheckInShowSetting(int index, bool on)
{
    if (!TRegForm)
        return;
    using Setter = void (TTRegForm::*)(bool);
    static const std::array<Setter, 12> setters{
        &TTRegForm::SetCheckInShowRaceNo, &TTRegForm::SetCheckInShowTagNo,    &TTRegForm::SetCheckInShowRFID,
        &TTRegForm::SetCheckInShowSuburb, &TTRegForm::SetCheckInShowState,    &TTRegForm::SetCheckInShowClub,
        &TTRegForm::SetCheckInShowGender, &TTRegForm::SetCheckInShowCategory, &TTRegForm::SetCheckInShowAge,
        &TTRegForm::SetCheckInShowCourse, &TTRegForm::SetCheckInShowWaveNo,   &TTRegForm::SetCheckInShowWaveTime};
    if (index >= 0 && index < int(setters.size()))
        (TRegForm->*setters[size_t(index)])(on);
}

QString CheckInClearQuestion(int count)
{
    return QString::number(count) + QStringLiteral(" member") + (count != 1 ? QStringLiteral("s") : QString()) +
           QStringLiteral(" loaded, do you want to clear ") +
           (count == 1 ? QStringLiteral("this member") : QStringLiteral("these members")) +
           QStringLiteral(" before checking in new members?");
}

QByteArray CheckInStatusExport(const QList<s_member_data_ptr> &members,
                               const std::function<bool(const s_member_data &)> &checkedIn)
{
    QByteArray out("Race#,Name,Status,\r\n");
    for (const s_member_data_ptr &m : members) {
        if (!m)
            continue;
        out += (m->membershipnumber + QLatin1Char(',') + m->firstname + QLatin1Char(' ') + m->surname +
                QLatin1Char(',') + (checkedIn(*m) ? QStringLiteral("Checked In") : QStringLiteral("Not Checked In")))
                   .toLatin1();
        out += "\r\n";
    }
    return out;
}

QString TMemberCheckInList::Path() const
{
    if (FilePath)
        return FilePath();
    const QString folder = GetTodayCrossCountryFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("member_checkin_list.dat");
}

void TMemberCheckInList::Clear()
{
    Entries.clear();
    m_keys.Clear();
    Count = 0;
    const QString path = Path();
    if (!path.isEmpty() && QFile::exists(path))
        clFile::Delete(path);
    m_read = ReadState();
    m_read.valid = true;
    m_read.path = path;
    noteStore();
    m_parsed = Parsed();
    ++m_parsedGeneration;
    ++m_aheadGeneration;
    dropBound();
    tellReady();
}

void TMemberCheckInList::Load()
{
    // After the member list was replaced the entries hold the last of the
    // old list's records: a big day's are freed away from here.
    if (Entries.size() >= BigDropEntries)
        DropElsewhere(true, std::exchange(Entries, {}), std::exchange(m_keys, {}));
    Entries.clear();
    m_keys.Clear();
    Count = 0;
    m_read = ReadState();
    const QString path = Path();
    m_read.path = path;
    noteStore();
    // A read ahead still under way is no newer than this one.
    ++m_aheadGeneration;
    if (path.isEmpty() || !QFile::exists(path)) {
        m_parsed = Parsed();
        ++m_parsedGeneration;
        m_read.valid = true;
        dropBound();
        tellReady();
        return;
    }
    m_read.exists = true;
    const TCheckInFileRead read = readWhole(path);
    m_read.valid = read.ok;
    // What was bound ahead is taken, the rest bound here: a caller that
    // needs the list now gets all of it.
    if (read.ok && !takeBound(path, read))
        take(path, read);
    dropBound();
    tellReady();
}

TCheckInFileRead TMemberCheckInList::readWhole(const QString &path)
{
    // The file as parsed before, or only grown since, is not read again
    // from the top.
    if (m_parsed.read.ok && m_parsed.path == path) {
        clFile file;
        if (file.OpenRead(path)) {
            const clFile::Identity now = file.GetIdentity();
            file.Close();
            const TCheckInFileRead &was = m_parsed.read;
            if (now == was.identity)
                return was;
            const bool grown =
                now.device == was.identity.device && now.inode == was.identity.inode && now.size >= was.end;
            if (grown) {
                const TCheckInFileRead more = TCheckInFileRead::Read(path, was.end, was.lastLine);
                if (more.ok) {
                    TCheckInFileRead whole = was;
                    whole.lines += more.lines;
                    whole.skipped += more.skipped;
                    whole.identity = more.identity;
                    whole.end = more.end;
                    whole.lastLine = more.lastLine;
                    m_parsed.read = whole;
                    return whole;
                }
            }
        }
    }
    if (m_parsed.read.lines.size() >= BigDropEntries)
        DropElsewhere(true, std::exchange(m_parsed, Parsed()));
    const TCheckInFileRead read = TCheckInFileRead::Read(path, 0, QByteArray());
    m_parsed = read.ok ? Parsed{path, read} : Parsed();
    ++m_parsedGeneration;
    return read;
}

void TMemberCheckInList::ReadAhead(QObject *owner)
{
    const QString path = Path();
    if (path.isEmpty() || !QFile::exists(path))
        return;
    const quint64 generation = ++m_aheadGeneration;
    ++m_aheadPending;
    auto read = std::make_shared<TCheckInFileRead>();
    RunOnWorker(
        owner, [path, read] { *read = TCheckInFileRead::Read(path, 0, QByteArray()); },
        [this, path, read, generation] {
            --m_aheadPending;
            // A Load since has read the file itself; a read of a file no
            // longer the list's is of no use.
            if (generation != m_aheadGeneration || !read->ok || Path() != path) {
                tellReady();
                return;
            }
            // A big read of before is freed away from here.
            if (m_parsed.read.lines.size() >= BigDropEntries)
                DropElsewhere(true, std::exchange(m_parsed, Parsed()));
            m_parsed = {path, std::move(*read)};
            ++m_parsedGeneration;
            bindAhead();
        });
}

void TMemberCheckInList::WhenReady(std::function<void()> ready)
{
    if (!ready)
        return;
    if (!ReadAheadPending()) {
        ready();
        return;
    }
    m_whenReady.append(std::move(ready));
}

void TMemberCheckInList::tellReady()
{
    if (m_whenReady.isEmpty() || ReadAheadPending())
        return;
    QTimer::singleShot(0, &Binder(), [this] {
        // A read-ahead started since this turn was asked for is waited for.
        if (ReadAheadPending())
            return;
        const QList<std::function<void()>> waiting = std::exchange(m_whenReady, {});
        for (const std::function<void()> &ready : waiting)
            ready();
    });
}

TimeSlicer &TMemberCheckInList::Binder()
{
    if (!m_binder)
        m_binder = std::make_unique<TimeSlicer>();
    return *m_binder;
}

TMemberCheckInList::StoreMark TMemberCheckInList::storeMark()
{
    if (!vlmMemberDataForm)
        return {};
    const QList<s_member_data_ptr> &list = vlmMemberDataForm->MemberList;
    return {list.constData(), list.size(), vlmMemberDataForm->ListChanges()};
}

void TMemberCheckInList::bindAhead()
{
    dropBound();
    m_bound.valid = true;
    m_bound.path = m_parsed.path;
    m_bound.parsedGeneration = m_parsedGeneration;
    m_bound.store = storeMark();
    bindRest();
}

void TMemberCheckInList::bindRest()
{
    // A slice binds lines as a Load would and leaves it what only the Load
    // does (the entries read back unacknowledged, damaged lines logged). The
    // store may change between slices: the Load that takes them checks that
    // the store is still the one they were bound to.
    Binder().Start(
        [this](qsizetype count) {
            const QList<TCheckInFileRead::Line> &lines = m_parsed.read.lines;
            const qsizetype end = std::min(lines.size(), m_bound.next + count);
            for (; m_bound.next < end; ++m_bound.next) {
                s_member_data_ptr m = bind(lines.at(m_bound.next));
                if (m_bound.keys.Set()(*m))
                    continue;
                m_bound.entries.append(m);
                m_bound.keys.Append(m);
            }
            return m_bound.next >= lines.size();
        },
        [this] { tellReady(); });
}

bool TMemberCheckInList::boundForNow() const
{
    return m_bound.valid && m_bound.path == m_parsed.path && m_bound.parsedGeneration == m_parsedGeneration &&
           m_bound.store == storeMark() && m_bound.next <= m_parsed.read.lines.size();
}

bool TMemberCheckInList::takeBound(const QString &path, const TCheckInFileRead &read)
{
    if (m_binder)
        m_binder->Stop();
    if (!m_bound.valid || m_bound.path != path || m_bound.parsedGeneration != m_parsedGeneration ||
        !(m_bound.store == storeMark()) || m_bound.next > read.lines.size())
        return false;
    BoundAhead bound = std::exchange(m_bound, BoundAhead());
    Entries = std::move(bound.entries);
    m_keys = std::move(bound.keys);
    Count = int(Entries.size());
    // Read back unacknowledged, as take() leaves each line it adds.
    for (const s_member_data_ptr &m : std::as_const(Entries))
        m->checkedin = 0;
    TCheckInFileRead rest = read;
    rest.lines = read.lines.mid(bound.next);
    take(path, rest);
    return true;
}

void TMemberCheckInList::dropBound()
{
    if (m_binder)
        m_binder->Stop();
    if (m_bound.entries.size() >= BigDropEntries)
        DropElsewhere(true, std::move(m_bound.entries), std::move(m_bound.keys));
    m_bound = BoundAhead();
}

TMemberCheckInList::Due TMemberCheckInList::refreshDue() const
{
    const QString path = Path();
    if (!m_read.valid || m_read.path != path || !storeUnchanged())
        return Due::Whole;
    const bool exists = !path.isEmpty() && QFile::exists(path);
    if (!exists || !m_read.exists)
        return exists != m_read.exists ? Due::Whole : Due::Nothing;
    clFile file;
    if (!file.OpenRead(path))
        return Due::Whole;
    const clFile::Identity now = file.GetIdentity();
    file.Close();
    if (now == m_read.identity)
        return Due::Nothing;
    // The same file grown: another station appended its check-ins.
    const bool grown =
        now.device == m_read.identity.device && now.inode == m_read.identity.inode && now.size >= m_read.end;
    return grown ? Due::Grown : Due::Whole;
}

void TMemberCheckInList::Refresh()
{
    switch (refreshDue()) {
    case Due::Nothing:
        return;
    case Due::Grown:
        if (readLines(Path(), m_read.end))
            return;
        break;
    case Due::Whole:
        break;
    }
    Load();
}

bool TMemberCheckInList::ReadAheadIfWhole(QObject *owner)
{
    if (ReadAheadPending())
        return true;
    if (refreshDue() != Due::Whole)
        return false;
    const QString path = Path();
    if (path.isEmpty() || !QFile::exists(path))
        return false; // a Load of no file reads nothing
    // The file as parsed last is only bound again.
    clFile file;
    if (m_parsed.read.ok && m_parsed.path == path && file.OpenRead(path)) {
        const clFile::Identity now = file.GetIdentity();
        file.Close();
        if (now == m_parsed.read.identity) {
            // What was bound ahead for this store the Load takes; the rest
            // is bound first.
            if (!boundForNow())
                bindAhead();
            else if (m_bound.next < m_parsed.read.lines.size())
                bindRest();
            return ReadAheadPending();
        }
    }
    ReadAhead(owner);
    return ReadAheadPending();
}

void TMemberCheckInList::noteStore()
{
    m_read.storeData = vlmMemberDataForm ? static_cast<const void *>(vlmMemberDataForm->MemberList.constData()) : nullptr;
    m_read.storeSize = vlmMemberDataForm ? vlmMemberDataForm->MemberList.size() : -1;
}

bool TMemberCheckInList::storeUnchanged() const
{
    // As the store's own tag index does: a list replaced or resized is
    // noticed by its data and size.
    const void *data = vlmMemberDataForm ? static_cast<const void *>(vlmMemberDataForm->MemberList.constData()) : nullptr;
    const qsizetype size = vlmMemberDataForm ? vlmMemberDataForm->MemberList.size() : -1;
    return data == m_read.storeData && size == m_read.storeSize;
}

TCheckInFileRead TCheckInFileRead::Read(const QString &path, qint64 from, const QByteArray &lastLine)
{
    TCheckInFileRead read;
    clFile file;
    if (!file.OpenRead(path))
        return read;
    // Taken before the lines are read: a line appended meanwhile makes the
    // next refresh read on from the last whole line.
    read.identity = file.GetIdentity();
    QByteArray line;
    qint64 at = 0;
    QByteArray last;
    while (at < from && TvlmMemberDataForm::ReadDataLine(file, line)) {
        at += line.size();
        last.swap(line);
    }
    if (at != from || last != lastLine) {
        file.Close();
        return read;
    }
    read.lastLine = lastLine;
    while (TvlmMemberDataForm::ReadDataLine(file, line)) {
        at += line.size();
        read.lastLine = line;
        if (line.trimmed().isEmpty())
            continue;
        s_member_data keys = MemberKeysFromText(line);
        // A line that names nobody (junk, a damaged line) is not a check-in.
        if (keys.rfid.isEmpty() && keys.guid.isEmpty() && keys.membershipnumber.isEmpty()) {
            ++read.skipped;
            continue;
        }
        read.lines.append({std::move(keys.rfid), std::move(keys.guid), std::move(keys.membershipnumber), line});
    }
    file.Close();
    read.end = at;
    read.ok = true;
    return read;
}

bool TMemberCheckInList::readLines(const QString &path, qint64 from)
{
    const TCheckInFileRead read = TCheckInFileRead::Read(path, from, m_read.lastLine);
    if (!read.ok)
        return false;
    take(path, read);
    return true;
}

void TMemberCheckInList::take(const QString &path, const TCheckInFileRead &read)
{
    // The lines read so far, looked up by key: a big day's list is not
    // walked once for each of its lines.
    m_keys.Sync(Entries);
    for (const TCheckInFileRead::Line &l : read.lines) {
        s_member_data_ptr m = bind(l);
        if (m_keys.Set()(*m))
            continue; // a line the file holds twice names one check-in
        // Read back unacknowledged: the finish may not have heard it.
        m->checkedin = 0;
        Entries.append(m);
        m_keys.Append(m);
        ++Count;
    }
    m_read.identity = read.identity;
    m_read.end = read.end;
    m_read.lastLine = read.lastLine;
    if (read.skipped > 0) {
        qWarning().noquote() << "skipped" << read.skipped << "line(s) of" << path << "that name no member";
        if (vlmLog)
            vlmLog->WriteEntry(QStringLiteral("Damaged Lines Skipped"), {path, QString::number(read.skipped)});
    }
}

s_member_data_ptr TMemberCheckInList::bind(const TCheckInFileRead::Line &line) const
{
    s_member_data keys;
    keys.rfid = line.rfid;
    keys.guid = line.guid;
    keys.membershipnumber = line.number;
    // Most lines name a member of the store, whose own record is taken: the
    // rest of such a line is not read.
    s_member_data_ptr m = Bind ? Bind(keys) : nullptr;
    return m ? m : TvlmMemberDataForm::MemberFromText(line.text);
}

bool TMemberCheckInList::Add(const s_member_data_ptr &member)
{
    if (!member || IsCheckedIn(*member))
        return false;
    const QByteArray line = TvlmMemberDataForm::MemberToText(member.get());
    const QString path = Path();
    // The file stays known to the list when it was as the list knew it and
    // only this line went in.
    bool known = false;
    if (!line.isEmpty()) {
        bool written = false;
        if (!path.isEmpty()) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            clFile file;
            if (file.OpenAppend(path)) {
                const clFile::Identity before = file.GetIdentity();
                known = m_read.valid && m_read.path == path && before.size == m_read.end &&
                        (m_read.exists ? before == m_read.identity : before.size == 0);
                written = file.WriteBytes(line.constData(), line.size());
                const clFile::Identity after = file.GetIdentity();
                known = known && written && after.size == before.size + line.size();
                if (known) {
                    m_read.exists = true;
                    m_read.identity = after;
                    m_read.end = after.size;
                    m_read.lastLine = line;
                }
                written = file.Close() && written;
            }
        }
        if (!written && ReportError)
            ReportError(QStringLiteral("Check-in of member %1 could not be written to %2")
                            .arg(member->membershipnumber, path.isEmpty() ? QStringLiteral("the day folder") : path));
    }
    if (!known)
        m_read.valid = false;
    Entries.append(member);
    m_keys.Append(member);
    ++Count;
    return true;
}

bool TMemberCheckInList::IsCheckedIn(const s_member_data &member) const
{
    QString s_member_data::*key = nullptr;
    if (!member.rfid.isEmpty())
        key = &s_member_data::rfid;
    else if (!member.guid.isEmpty())
        key = &s_member_data::guid;
    else if (!member.membershipnumber.isEmpty())
        key = &s_member_data::membershipnumber;
    else
        return false;
    const QString &value = member.*key;
    for (const s_member_data_ptr &e : Entries)
        if (e && e.get()->*key == value)
            return true;
    return false;
}

TCheckedInSet TMemberCheckInList::CheckedInLookup() const
{
    // Entries are the member store's own records, edited in place by its
    // editors: the kept keys are checked against them, not trusted.
    m_keys.Sync(Entries);
    return m_keys.Set();
}
