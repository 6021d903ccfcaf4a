#include "members/vlmMemberData.h"

#include "core/Appversion.h"
#include "core/DropElsewhere.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/SharedTexts.h"
#include "core/vlmLogging.h"
#include "members/MemberField.h"
#include "members/MemberLinePairs.h"
#include "members/MemberListMerge.h"
#include "members/MemberFileWriter.h"
#include "members/MemberSheetExports.h"
#include "members/MemberListWriter.h"
#include "members/MemberNameListModel.h"
#include "members/MembersWebLink.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "core/SpreadsheetIO.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>
#include <QTimer>

Q_LOGGING_CATEGORY(lcMembers, "velmora.members", QtWarningMsg)

TvlmMemberDataForm *vlmMemberDataForm = nullptr;

namespace {

// The byte transform of the data files. Both constants are chosen so that
// NUL, LF and CR encode to themselves: no other byte can ever turn into a
// line end or a string terminator on disk.
constexpr quint8 kAddend = 0x77;
constexpr quint8 kMask = 0x88;

const QByteArray kTrue("true");

QByteArray cutField(QByteArray &text)
{
    QByteArray field;
    clFile::NextCsvField(text, field);
    return field;
}

QByteArray memberListRecord(const s_member_data &m);
QStringList memberFileRow(const s_member_data &m);
QStringList memberFileHeader();
TMemberFileWriter::Result writeMemberSheet(const QString &path, const SpreadsheetIO::Rows &rows);

} // namespace

TvlmMemberDataForm::TvlmMemberDataForm(QObject *parent) : QObject(parent)
{
    MemberFileColumnMap.fill(25);
    TimerReloadMembers = new QTimer(this);
    TimerReloadMembers->setInterval(1000);
    connect(TimerReloadMembers, &QTimer::timeout, this, &TvlmMemberDataForm::TimerReloadMembersTimer);
    m_listWriter = new TMemberListWriter(QByteArrayLiteral("m3"), memberListRecord, this);
    m_fileWriter = new TMemberFileWriter(memberFileHeader(), memberFileRow, writeMemberSheet, this);
    connect(m_fileWriter, &TMemberFileWriter::Written, this, &TvlmMemberDataForm::memberFileWritten);
    m_exports = new TMemberSheetExports(
        m_fileWriter,
        [](QObject *parent) { return new TMemberFileWriter(memberFileHeader(), memberFileRow, writeMemberSheet, parent); },
        this);
    m_exports->WhenStatusesSettled = [this](std::function<void()> then) {
        if (WhenStatusesSettled)
            WhenStatusesSettled(std::move(then));
        else
            then();
    };
    m_exports->SettleStatuses = [this] {
        if (BeforeStatusesWritten)
            BeforeStatusesWritten();
    };
    m_exports->Members = [this] { return MemberList; };
    connect(m_exports, &TMemberSheetExports::Written, this, &TvlmMemberDataForm::memberFileWritten);
    if (TRegForm)
        UserDataFolder();
}

TvlmMemberDataForm::~TvlmMemberDataForm()
{
    // What an edit asked to save reaches the files before the program ends.
    finishSheetSaves();
    m_listWriter->Finish();
    // A merge being built is dropped with the store; its worker is waited for.
    if (m_mergeWorker) {
        m_mergeWorker->wait();
        delete m_mergeWorker;
    }
    if (vlmMemberDataForm == this)
        vlmMemberDataForm = nullptr;
}

// ---------------------------------------------------------------------------
// Line form

quint8 TvlmMemberDataForm::EncodeDataByte(quint8 b)
{
    return quint8((quint8(b + kAddend) ^ kMask) + 1);
}

quint8 TvlmMemberDataForm::DecodeDataByte(quint8 b)
{
    return quint8(quint8(quint8(b - 1) ^ kMask) - kAddend);
}

QByteArray TvlmMemberDataForm::EncodeDataLine(const QByteArray &text)
{
    QByteArray line = QByteArray::number(text.size());
    line.append(',');
    const qsizetype start = line.size();
    line.resize(start + text.size());
    char *out = line.data() + start;
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = char(EncodeDataByte(quint8(text.at(i))));
    return line;
}

QByteArray TvlmMemberDataForm::DecodeDataLine(const QByteArray &line)
{
    const qsizetype comma = line.indexOf(',');
    QByteArray countText = comma < 0 ? line : line.left(comma);
    if (countText.endsWith("\r\n") && countText.size() >= 2)
        countText.chop(2);
    bool ok = false;
    const qint64 count = countText.toLongLong(&ok, 10);
    if (!ok || count <= 0 || comma < 0)
        return QByteArray();
    // The line end is not part of the record.
    qsizetype end = line.size();
    if (line.endsWith('\n')) {
        --end;
        if (end > comma + 1 && line.at(end - 1) == '\r')
            --end;
    }
    const qsizetype available = end - comma - 1;
    // A count beyond the bytes present marks a damaged line: no record text.
    if (count > available)
        return QByteArray();
    QByteArray text(qsizetype(count), Qt::Uninitialized);
    const char *in = line.constData() + comma + 1;
    char *out = text.data();
    for (qsizetype i = 0; i < count; ++i)
        out[i] = char(DecodeDataByte(quint8(in[i])));
    return text;
}

bool TvlmMemberDataForm::ReadDataLine(clFile &file, QByteArray &line)
{
    line.clear();
    QByteArray piece;
    while (file.ReadLineString(piece)) {
        line.append(piece);
        if (line.endsWith('\n'))
            return true;
    }
    // The end came in the middle of a line: that line is incomplete.
    return false;
}

int TvlmMemberDataForm::TagLineVersion(const QByteArray &tagLine)
{
    QByteArray version = tagLine.mid(1);
    while (!version.isEmpty() && quint8(version.back()) <= 0x20)
        version.chop(1);
    bool ok = false;
    const int value = version.toInt(&ok, 10);
    return ok ? value : 0;
}

QString TvlmMemberDataForm::EscapeFieldText(const QString &text)
{
    if (text.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char(','))
            out += QLatin1String("$%@");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("$%#");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("$%^");
        else
            out += c;
    }
    return out;
}

QString TvlmMemberDataForm::UnescapeFieldText(const QString &text)
{
    if (text.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (i + 2 < text.size() && text.at(i) == QLatin1Char('$') && text.at(i + 1) == QLatin1Char('%')) {
            const QChar c = text.at(i + 2);
            if (c == QLatin1Char('@') || c == QLatin1Char('#') || c == QLatin1Char('^')) {
                out += c == QLatin1Char('@')   ? QLatin1Char(',')
                       : c == QLatin1Char('#') ? QLatin1Char('\n')
                                               : QLatin1Char('\r');
                i += 3;
                continue;
            }
        }
        out += text.at(i);
        ++i;
    }
    return out;
}

void TvlmMemberDataForm::AppendPair(QByteArray &record, const char *key, const QString &value)
{
    record.append(key);
    record.append(',');
    QString clean = EscapeFieldText(value);
    clean.remove(QChar(0));
    record.append(ToAnsi(clean));
    record.append(',');
}

QString TvlmMemberDataForm::FieldText(const QByteArray &value)
{
    return UnescapeFieldText(FromAnsi(value));
}

// ---------------------------------------------------------------------------
// Member list file

QString TvlmMemberDataForm::UserDataFolder()
{
    return TRegForm ? GetUserDataFolder(TRegForm->CentreName, TRegForm->CentreSeason)
                    : GetUserDataFolder(QString(), QString());
}

QString TvlmMemberDataForm::MemberListPath() const
{
    return UserDataFolder() + QStringLiteral("member_list.dat");
}

void TvlmMemberDataForm::normaliseNumber(QString &number)
{
    bool ok = false;
    const qint64 value = number.toLongLong(&ok, 10);
    if (!ok || value == -1 || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        number.clear();
}

namespace {

// The member_list.dat record text of one member, in the file's key order.
// About the encoded size of one member's line in member_list.dat.
constexpr qsizetype MemberRecordSizeHint = 280;

QByteArray memberListRecord(const s_member_data &m)
{
    QByteArray r;
    r.reserve(256);
    TvlmMemberDataForm::AppendPair(r, "firstname", m.firstname);
    TvlmMemberDataForm::AppendPair(r, "surname", m.surname);
    TvlmMemberDataForm::AppendPair(r, "agegroup", m.agegroup);
    TvlmMemberDataForm::AppendPair(r, "gender", m.gender);
    TvlmMemberDataForm::AppendPair(r, "membershipnumber", m.membershipnumber);
    TvlmMemberDataForm::AppendPair(r, "club", m.club);
    TvlmMemberDataForm::AppendPair(r, "rfid", m.rfid);
    TvlmMemberDataForm::AppendPair(r, "status", m.status);
    TvlmMemberDataForm::AppendPair(r, "guid", m.guid);
    TvlmMemberDataForm::AppendPair(r, "printed", m.printed ? QStringLiteral("true") : QStringLiteral("false"));
    TvlmMemberDataForm::AppendPair(r, "Course", m.Course);
    TvlmMemberDataForm::AppendPair(r, "Suburb", m.Suburb);
    TvlmMemberDataForm::AppendPair(r, "State", m.State);
    TvlmMemberDataForm::AppendPair(r, "DoB", m.DoB);
    TvlmMemberDataForm::AppendPair(r, "Category", m.Category);
    TvlmMemberDataForm::AppendPair(r, "WaveNo", m.WaveNo);
    TvlmMemberDataForm::AppendPair(r, "WaveTime", m.WaveTime);
    TvlmMemberDataForm::AppendPair(r, "AgeCheck", m.AgeCheck);
    TvlmMemberDataForm::AppendPair(r, "TALicenseNumber", m.TALicenseNumber);
    TvlmMemberDataForm::AppendPair(r, "tagnumber", m.tagnumber);
    return r;
}

// The record of the next member of `list` from `next` on, missing ones
// skipped; false after the last.
bool nextMemberRecord(const QList<s_member_data_ptr> &list, qsizetype &next, QByteArray &record)
{
    while (next < list.size() && !list.at(next))
        ++next;
    if (next >= list.size())
        return false;
    record = memberListRecord(*list.at(next++));
    return true;
}

// The text fields of member_list.dat by key; their place in this table is
// the column their repeated values are shared in.
struct TMemberTextField
{
    const char *key;
    TMemberField field;
};
constexpr std::array<TMemberTextField, 20> MemberTextFields = {{
    {"guid", &s_member_data::guid},
    {"club", &s_member_data::club},
    {"athlete", &s_member_data::athlete},
    {"firstname", &s_member_data::firstname},
    {"surname", &s_member_data::surname},
    {"agegroup", &s_member_data::agegroup},
    {"gender", &s_member_data::gender},
    {"membershipnumber", &s_member_data::membershipnumber},
    {"rfid", &s_member_data::rfid},
    {"status", &s_member_data::status},
    {"tagnumber", &s_member_data::tagnumber},
    {"Course", &s_member_data::Course},
    {"Suburb", &s_member_data::Suburb},
    {"State", &s_member_data::State},
    {"DoB", &s_member_data::DoB},
    {"Category", &s_member_data::Category},
    {"WaveNo", &s_member_data::WaveNo},
    {"WaveTime", &s_member_data::WaveTime},
    {"AgeCheck", &s_member_data::AgeCheck},
    {"TALicenseNumber", &s_member_data::TALicenseNumber},
}};

// Stores one known pair into a member; unknown keys are skipped. Values
// that repeat down the list share one text when `shared` is given (a
// table with a column per entry of MemberTextFields).
void setMemberField(s_member_data &m, QByteArrayView key, QByteArrayView value, bool rfidInCapitals,
                    TSharedTexts *shared = nullptr)
{
    if (key == "printed") {
        m.printed = value == kTrue;
        return;
    }
    for (qsizetype column = 0; column < qsizetype(MemberTextFields.size()); ++column) {
        const TMemberTextField &entry = MemberTextFields[size_t(column)];
        if (key != entry.key)
            continue;
        QString text = TvlmMemberDataForm::FieldText(QByteArray::fromRawData(value.data(), value.size()));
        if (rfidInCapitals && entry.field == TMemberField(&s_member_data::rfid))
            text = text.toUpper();
        if (shared)
            shared->share(column, text);
        entry.field.set(m, text);
        return;
    }
}

} // namespace

TvlmMemberDataForm::MemberListRead TvlmMemberDataForm::readMemberList(const QString &path, const s_member_data &blank)
{
    MemberListRead read;
    const QFileInfo info(path);
    if (!info.exists() || info.size() <= 0)
        return read;
    // An existing file with content that cannot be taken is kept as it is.
    read.outcome = MemberListRead::Outcome::Unreadable;
    clFile file;
    if (!file.OpenRead(path)) {
        read.reason = QStringLiteral("could not be opened");
    } else if (!file.VerifyChecksum()) {
        read.reason = QStringLiteral("failed its checksum");
    } else {
        QByteArray line;
        file.ReadLineString(line);
        // Another version empties the list, as a file of this version would.
        read.replaceList = true;
        if (TagLineVersion(line) != 3) {
            read.reason = QStringLiteral("has another version");
        } else {
            read.outcome = MemberListRead::Outcome::Read;
            TSharedTexts shared(qsizetype(MemberTextFields.size()));
            while (ReadDataLine(file, line)) {
                // The trailer byte can form a one-byte line: no record.
                if (line == "\n")
                    continue;
                const QByteArray record = DecodeDataLine(line);
                QByteArray text = record;
                auto m = NewMember(blank);
                while (!text.isEmpty()) {
                    const QByteArray key = cutField(text);
                    const QByteArray value = cutField(text);
                    setMemberField(*m, key, value, true, &shared);
                }
                normaliseNumber(m->membershipnumber);
                // A record the store would write otherwise (a tag in small
                // letters, a number it does not keep, a field it does not
                // know) makes the file worth writing again.
                if (!read.rewrite && memberListRecord(*m) != record)
                    read.rewrite = true;
                read.list.append(m);
            }
        }
    }
    file.Close();
    return read;
}

void TvlmMemberDataForm::takeMemberList(const QString &path, MemberListRead &read, Indexes *built)
{
    using Outcome = MemberListRead::Outcome;
    if (read.outcome == Outcome::Unreadable) {
        m_keepMemberListFile = true;
        ReportUnloadedFile(path, read.reason);
    }
    if (read.outcome != Outcome::Read && !read.replaceList) {
        // No file (or none that could be opened): the list stays, as do the
        // rules of its automatic save.
        RebuildIndexes();
        return;
    }
    // The list of before goes with `read`, for its owner to free.
    MemberList.swap(read.list);
    if (built)
        std::swap(m_index, *built);
    else
        buildIndexes(MemberList, m_index);
    forgetTagIndex();
    noteIndexesBuilt();
    MemberCount = int(MemberList.size());
    if (MembersWebLink.PublishMemberCount)
        MembersWebLink.PublishMemberCount(MemberCount);
    // The file holds what was read: it is written again only when the store
    // keeps something in another form, never over one that was not read.
    if (read.outcome == Outcome::Read && read.rewrite && !m_keepMemberListFile)
        AskMemberListSave();
}

void TvlmMemberDataForm::LoadMemberList()
{
    finishPendingMerge();
    // The file read is the list as last edited.
    m_listWriter->Finish();
    const QString path = MemberListPath();
    MemberListRead read = readMemberList(path, BlankMember);
    takeMemberList(path, read, nullptr);
}

void TvlmMemberDataForm::LoadMemberListInBackground()
{
    finishPendingMerge();
    const QString path = MemberListPath();
    const QFileInfo info(path);
    if (!info.exists() || info.size() <= 0) {
        // Nothing to read: what a load does then costs nothing to wait for.
        LoadMemberList();
        emit MemberListLoaded();
        return;
    }
    auto merge = std::make_shared<TMemberListMerge>();
    merge->Load = true;
    merge->Live = MemberList;
    merge->Blank = BlankMember;
    merge->Path = path;
    merge->Applied = [this] { emit MemberListLoaded(); };
    startMerge(merge);
}

namespace {

// Store files the user has been told could not be loaded.
QSet<QString> &toldUnloadedFiles()
{
    static QSet<QString> told;
    return told;
}

} // namespace

void TvlmMemberDataForm::ReportUnloadedFile(const QString &path, const QString &reason)
{
    const QString native = QDir::toNativeSeparators(path);
    qCWarning(lcMembers).noquote() << "not loaded:" << native << reason;
    if (vlmLog)
        vlmLog->WriteEntry(QStringLiteral("File not loaded"), {EscapeFieldText(native), reason});
    // A file that stays damaged is read again (reloads, new days); the user
    // hears of it once.
    if (toldUnloadedFiles().contains(path))
        return;
    toldUnloadedFiles().insert(path);
    DialogGateway::message(QStringLiteral("The file\n\n") + native + QStringLiteral("\n\n") + reason +
                               QStringLiteral(" and was not loaded. It has been kept unchanged. Should the file be "
                                              "written again, it is first moved aside to \"") +
                               QFileInfo(path).fileName() + QStringLiteral(".unread-<date and time>\"."),
                           QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning);
}

void TvlmMemberDataForm::ForgetUnloadedFile(const QString &path)
{
    toldUnloadedFiles().remove(path);
}

bool TvlmMemberDataForm::KeepUnloadedFileAside(const QString &path)
{
    if (!toldUnloadedFiles().contains(path) || !QFileInfo::exists(path))
        return true;
    const QString aside =
        path + QStringLiteral(".unread-") + PlatformClock::now().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    if (!QFile::copy(path, aside)) {
        qCWarning(lcMembers) << "not written: the unread" << path << "could not be kept as" << aside;
        return false;
    }
    qCWarning(lcMembers) << "unread" << path << "kept as" << aside << "before it is written again";
    if (vlmLog)
        vlmLog->WriteEntry(QStringLiteral("File kept"), {EscapeFieldText(QDir::toNativeSeparators(aside))});
    // The user was told the file was kept unchanged: now it changes.
    DialogGateway::message(QStringLiteral("The file\n\n") + QDir::toNativeSeparators(path) +
                               QStringLiteral("\n\nthat could not be read has been moved aside to\n\n") +
                               QDir::toNativeSeparators(aside) + QStringLiteral("\n\nand a new file written in its place."),
                           QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Information);
    return true;
}

bool TvlmMemberDataForm::SaveDataFile(const QString &path, const QByteArray &tag, const QList<QByteArray> &records,
                                      bool trailer)
{
    // A file that could not be loaded still holds what nobody has read: it is
    // kept beside under a name of its own before anything is written over it.
    if (!KeepUnloadedFileAside(path))
        return false;
    const bool ok = writeDataFile(path, tag, records, trailer);
    if (ok)
        ForgetUnloadedFile(path);
    return ok;
}

bool TvlmMemberDataForm::writeDataFile(const QString &path, const QByteArray &tag, const QList<QByteArray> &records,
                                       bool trailer)
{
    qsizetype total = tag.size() + 2;
    for (const QByteArray &r : records)
        total += r.size() + 12;
    qsizetype next = 0;
    return writeDataFile(
        path, tag, total,
        [&records, &next](QByteArray &record) {
            if (next >= records.size())
                return false;
            record = records.at(next++);
            return true;
        },
        trailer);
}

bool TvlmMemberDataForm::writeDataFile(const QString &path, const QByteArray &tag, qsizetype sizeHint,
                                       const std::function<bool(QByteArray &record)> &nextRecord, bool trailer)
{
    // clFile writes a created file beside the old one and swaps it in on
    // Close, so a failed or interrupted save keeps the old file.
    clFile file;
    if (!file.OpenCreate(path)) {
        qCWarning(lcMembers) << "cannot create" << path;
        return false;
    }
    // The content goes out in blocks as the records are made, never whole:
    // a large member list would otherwise be held a second time in its file
    // form. The trailer is the CRC-8 of every byte before it.
    constexpr qsizetype BlockBytes = qsizetype(1) << 20;
    QByteArray block;
    block.reserve(qMin(sizeHint, BlockBytes) + 1024);
    quint8 crc = FileCrcStart;
    bool ok = true;
    const auto writeBlock = [&] {
        crc = Crc8Block(crc, block.constData(), block.size());
        ok = file.WriteBytes(block.constData(), block.size()) && ok;
        block.resize(0);
    };
    block.append(tag);
    block.append("\r\n");
    QByteArray record;
    while (ok && nextRecord(record)) {
        block.append(EncodeDataLine(record));
        block.append("\r\n");
        if (block.size() >= BlockBytes)
            writeBlock();
    }
    if (ok && trailer)
        block.append(char(Crc8Block(crc, block.constData(), block.size())));
    if (ok)
        ok = file.WriteBytes(block.constData(), block.size());
    ok = file.Close() && ok;
    if (!ok)
        qCWarning(lcMembers) << "cannot write" << path;
    return ok;
}

bool TvlmMemberDataForm::SaveMemberList()
{
    finishPendingMerge();
    // An explicit save writes what the program holds, even over a file that
    // could not be loaded: the user asked for it.
    const QString path = MemberListPath();
    // A file that could not be loaded is kept beside first, as by every save.
    if (!KeepUnloadedFileAside(path))
        return false;
    // This write holds all a save asked before it would have written.
    m_listWriter->Drop();
    // Each record is made as it is written: a big centre's list is never
    // held a second time in its file form.
    qsizetype next = 0;
    const auto nextRecord = [this, &next](QByteArray &record) { return nextMemberRecord(MemberList, next, record); };
    const bool ok =
        writeDataFile(path, QByteArrayLiteral("m3"), MemberList.size() * MemberRecordSizeHint, nextRecord, true);
    if (ok) {
        ForgetUnloadedFile(path);
        m_keepMemberListFile = false;
    }
    return ok;
}

void TvlmMemberDataForm::AskMemberListSave()
{
    finishPendingMerge();
    const QString path = MemberListPath();
    if (!KeepUnloadedFileAside(path))
        return;
    // Its bytes are beside it now: the asks that follow need not keep it
    // again, and the automatic saves may write over it.
    ForgetUnloadedFile(path);
    m_keepMemberListFile = false;
    m_listWriter->Ask(path, MemberList);
}

void TvlmMemberDataForm::FinishMemberListSave()
{
    m_listWriter->Finish();
}

bool TvlmMemberDataForm::MemberListSavePending() const
{
    return m_listWriter->Pending();
}

// ---------------------------------------------------------------------------
// Indexes and lookups

void TvlmMemberDataForm::buildIndexes(const QList<s_member_data_ptr> &list, Indexes &indexes)
{
    indexes.build(list);
}

void TvlmMemberDataForm::RebuildIndexes()
{
    finishPendingMerge();
    buildIndexes(MemberList, m_index);
    forgetTagIndex();
    noteIndexesBuilt();
    const int n = int(MemberList.size());
    MemberCount = n;
    if (MembersWebLink.PublishMemberCount)
        MembersWebLink.PublishMemberCount(MemberCount);
    // The automatic save leaves a file that could not be loaded as it is;
    // only a real change or an explicit save writes over it.
    if (m_keepMemberListFile)
        qCWarning(lcMembers) << "member list unchanged since it could not be loaded; keeping" << MemberListPath();
    else
        AskMemberListSave();
}

qsizetype TvlmMemberDataForm::filedAt(const s_member_data *member)
{
    finishPendingMerge();
    // Filing one member again needs the lookups built for this very list.
    if (!member || !indexesCurrent())
        return -1;
    for (qsizetype i = 0; i < MemberList.size(); ++i)
        if (MemberList.at(i).get() == member)
            return i;
    return -1;
}

void TvlmMemberDataForm::refile(qsizetype at, TMemberIndex::Field field, const QString &oldText)
{
    m_index.of(field).refile(MemberList, at, oldText);
    // The tag lookup is built from the tags alone; work bound to the list
    // hears of any key's change.
    if (field == TMemberIndex::Field::Rfid)
        forgetTagIndex();
    else
        ++m_listChanges;
    noteIndexesBuilt();
}

void TvlmMemberDataForm::MemberChanged(const s_member_data *member, const s_member_data &before)
{
    if (!member)
        return;
    qsizetype at = -1;
    for (const TMemberIndex::Field field : {TMemberIndex::Field::Rfid, TMemberIndex::Field::Guid,
                                            TMemberIndex::Field::Number, TMemberIndex::Field::Name}) {
        const QString old = TMemberIndex::textOf(before, field);
        if (old == TMemberIndex::textOf(*member, field))
            continue;
        if (at < 0 && (at = filedAt(member)) < 0) {
            RebuildIndexes(); // files every key anew
            return;
        }
        refile(at, field, old);
    }
}

bool TvlmMemberDataForm::FindMember(const QString &id, QString &guid, QString &rfid, QString &number, QString &name,
                                    QString &agegroup, QString &gender, QString &club, QString &course,
                                    QString &category, int &waveNo)
{
    waitForRead();
    auto clearDetails = [&] {
        guid.clear();
        agegroup.clear();
        gender.clear();
        club.clear();
        course.clear();
        category.clear();
        waveNo = 0;
    };
    if (id.isEmpty() && guid.isEmpty() && number.isEmpty() && name.isEmpty() && rfid.isEmpty()) {
        clearDetails();
        number.clear();
        name.clear();
        rfid.clear();
        return false;
    }

    QString key;
    const MemberIndex *first = nullptr;
    if (!guid.isEmpty()) {
        key = guid;
        first = &m_index.guid;
    } else if (id.isEmpty() && !number.isEmpty()) {
        key = number;
        first = &m_index.number;
    } else if (id.isEmpty() && !name.isEmpty()) {
        key = name;
        first = &m_index.name;
    } else {
        key = id;
        first = &m_index.rfid;
    }

    // "42 - Jane Citizen" means member 42.
    const qsizetype dash = key.indexOf(QLatin1String(" - "));
    if (dash >= 0 && key.size() > dash + 3)
        key.truncate(dash);

    int hit = first->find(key, MemberList);
    if (hit < 0) {
        // The index ignores letter case, so the capital and small forms of the
        // key are covered by the search above. Leading zeros: the stripped key
        // is used from here on ("0042" is member 42).
        qsizetype zeros = 0;
        while (zeros < key.size() && key.at(zeros) == QLatin1Char('0'))
            ++zeros;
        if (zeros > 0 && zeros < key.size()) {
            key.remove(0, zeros);
            hit = first->find(key, MemberList);
        }
    }
    if (hit < 0)
        hit = m_index.number.find(key, MemberList);
    if (hit < 0 && key.size() > 15)
        hit = m_index.rfid.find(key, MemberList);
    if (hit < 0)
        hit = m_index.name.find(key, MemberList);
    if (hit < 0)
        hit = m_index.guid.find(key, MemberList);

    if (hit >= 0 && hit < MemberList.size() && MemberList.at(hit)) {
        const s_member_data &m = *MemberList.at(hit);
        rfid = m.rfid;
        number = m.membershipnumber;
        guid = m.guid;
        name = m.firstname + QLatin1Char(' ') + m.surname;
        agegroup = m.agegroup;
        gender = m.gender;
        club = m.club;
        course = m.Course;
        category = m.Category;
        bool ok = false;
        waveNo = m.WaveNo.text().toInt(&ok, 10);
        if (!ok)
            waveNo = 0;
        return true;
    }

    bool ok = false;
    const qint64 value = key.toLongLong(&ok, 10);
    if (ok && value >= 0) {
        number = key;
        name.clear();
    } else {
        name = key;
        number.clear();
    }
    clearDetails();
    return false;
}

bool TvlmMemberDataForm::LookupMember(const QString &id, QString &guid, QString &rfid, QString &number, QString &name,
                                      QString &agegroup, QString &gender, QString &club, QString &course,
                                      QString &category, QString &waveNo)
{
    int wave = 0;
    const bool found = FindMember(id, guid, rfid, number, name, agegroup, gender, club, course, category, wave);
    waveNo = QString::number(wave);
    return found;
}

bool TvlmMemberDataForm::GetMemberNumberByGuid(const QString &guid, QString &number) const
{
    const int hit = m_index.guid.find(guid, MemberList);
    if (hit < 0 || hit >= MemberList.size() || !MemberList.at(hit))
        return false;
    number = MemberList.at(hit)->membershipnumber;
    return true;
}

QStringList TvlmMemberDataForm::MemberNameList() const
{
    QStringList names;
    names.reserve(MemberList.size());
    for (const s_member_data_ptr &m : MemberList) {
        if (!m)
            continue;
        names << MemberNameListModel::NameOf(*m);
    }
    return names;
}

const TvlmMemberDataForm::TagIndex &TvlmMemberDataForm::currentTagIndex() const
{
    TagIndex &t = m_tagIndex;
    if (t.valid && t.listData == MemberList.constData() && t.listSize == MemberList.size())
        return t;
    t.positions.clear();
    t.positions.reserve(MemberList.size());
    for (int i = 0; i < int(MemberList.size()); ++i) {
        const s_member_data_ptr &m = MemberList.at(i);
        // The first member with a tag wins, as a search from the top finds.
        if (m && !m->rfid.isEmpty() && !t.positions.contains(m->rfid))
            t.positions.insert(m->rfid, i);
    }
    t.listData = MemberList.constData();
    t.listSize = MemberList.size();
    t.valid = true;
    return t;
}

s_member_data_ptr TvlmMemberDataForm::FindMemberByRFID(const QString &tag) const
{
    waitForRead();
    if (tag.isEmpty())
        return nullptr;
    const QString upper = tag.toUpper();
    // The store's own tag index, built with the list (on a worker when the
    // list is read or merged), answers while it is the list's: a centre's
    // first lookups after a new list then build nothing. It files the first
    // member of each tag in capitals; a hit that is not the tag exactly, or
    // a member changed in place on the way, is left to the exact index.
    if (indexesCurrent()) {
        bool doubt = false;
        const int at = m_index.rfid.find(upper, MemberList, &doubt);
        if (at >= 0 && MemberList.at(at)->rfid == upper)
            return MemberList.at(at);
        if (at < 0 && !doubt)
            return nullptr;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const TagIndex &t = currentTagIndex();
        const auto it = t.positions.constFind(upper);
        if (it == t.positions.constEnd())
            return nullptr;
        const int at = it.value();
        if (at < MemberList.size() && MemberList.at(at) && MemberList.at(at)->rfid == upper)
            return MemberList.at(at);
        // A member changed in place since the index was built.
        m_tagIndex.valid = false;
    }
    return nullptr;
}

s_member_data_ptr TvlmMemberDataForm::FindMemberByNumber(const QString &number) const
{
    return findExactly(TMemberIndex::Field::Number, number);
}

s_member_data_ptr TvlmMemberDataForm::FindMemberByGuid(const QString &guid) const
{
    return findExactly(TMemberIndex::Field::Guid, guid);
}

bool TvlmMemberDataForm::indexesCurrent() const
{
    return m_indexesFor.valid && m_indexesFor.data == MemberList.constData() && m_indexesFor.size == MemberList.size();
}

s_member_data_ptr TvlmMemberDataForm::findExactly(TMemberIndex::Field field, const QString &key) const
{
    waitForRead();
    if (key.isEmpty())
        return nullptr;
    // Every record of a race finds its member by its GUID or number: a search
    // from the top took milliseconds a record in a big centre. The lookup
    // files the first member of each key in its folded form; a hit in
    // another letter case, or a miss where another key shared the hash, is
    // left to that search.
    if (indexesCurrent()) {
        bool doubt = false;
        const int at = m_index.of(field).find(key, MemberList, &doubt);
        if (at >= 0 && MemberList.at(at) && TMemberIndex::textOf(*MemberList.at(at), field) == key)
            return MemberList.at(at);
        if (at < 0 && !doubt)
            return nullptr;
    }
    const QString s_member_data::*text =
        field == TMemberIndex::Field::Guid ? &s_member_data::guid : &s_member_data::membershipnumber;
    for (const s_member_data_ptr &m : MemberList)
        if (m && m.get()->*text == key)
            return m;
    return nullptr;
}

s_member_data_ptr TvlmMemberDataForm::GetMember(int index) const
{
    if (index < 0 || index >= MemberList.size())
        return nullptr;
    return MemberList.at(index);
}

// ---------------------------------------------------------------------------
// Adding members

namespace {

// Exact GUID and RFID positions for a batch of adds, so that a download of
// many thousand members does not walk the whole list for every row. A
// position is only a hint: it is checked against the member before use.
struct MatchHints
{
    QHash<QString, int> guid;
    QHash<QString, int> rfid;
};

void copyValuesKeepingPrinted(s_member_data &target, const s_member_data &source)
{
    const bool printed = target.printed;
    target = source;
    target.printed = printed;
}

int findMatch(const QList<s_member_data_ptr> &list, const s_member_data &m, const MatchHints *hints)
{
    auto matches = [&](const s_member_data_ptr &e) {
        return e && ((!m.guid.isEmpty() && e->guid == m.guid) || (!m.rfid.isEmpty() && e->rfid == m.rfid));
    };
    if (hints) {
        int best = -1;
        bool stale = false;
        auto check = [&](const QHash<QString, int> &h, const QString &key, QString s_member_data::*field) {
            if (key.isEmpty())
                return;
            const auto it = h.constFind(key);
            if (it == h.constEnd())
                return;
            const int pos = it.value();
            if (pos < list.size() && list.at(pos) && (*list.at(pos)).*field == key)
                best = best < 0 ? pos : qMin(best, pos);
            else
                stale = true;
        };
        check(hints->guid, m.guid, &s_member_data::guid);
        check(hints->rfid, m.rfid, &s_member_data::rfid);
        if (!stale)
            return best;
    }
    for (int i = 0; i < list.size(); ++i) {
        if (matches(list.at(i)))
            return i;
    }
    return -1;
}

void noteHints(MatchHints *hints, const s_member_data &m, int pos)
{
    if (!hints)
        return;
    if (!m.guid.isEmpty()) {
        auto it = hints->guid.find(m.guid);
        if (it == hints->guid.end())
            hints->guid.insert(m.guid, pos);
        else if (it.value() > pos)
            it.value() = pos;
    }
    if (!m.rfid.isEmpty()) {
        auto it = hints->rfid.find(m.rfid);
        if (it == hints->rfid.end())
            hints->rfid.insert(m.rfid, pos);
        else if (it.value() > pos)
            it.value() = pos;
    }
}

MatchHints buildHints(const QList<s_member_data_ptr> &list)
{
    MatchHints hints;
    hints.guid.reserve(list.size());
    hints.rfid.reserve(list.size());
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i))
            noteHints(&hints, *list.at(i), i);
    }
    return hints;
}

s_member_data_ptr addOrReplace(QList<s_member_data_ptr> &list, const s_member_data_ptr &member, MatchHints *hints)
{
    const int pos = findMatch(list, *member, hints);
    if (pos >= 0) {
        copyValuesKeepingPrinted(*list[pos], *member);
        noteHints(hints, *list[pos], pos);
        return list[pos];
    }
    list.append(member);
    noteHints(hints, *member, int(list.size() - 1));
    return member;
}

} // namespace

s_member_data_ptr TvlmMemberDataForm::AddMember(const s_member_data_ptr &member)
{
    if (!member)
        return nullptr;
    finishPendingMerge();
    normaliseNumber(member->membershipnumber);
    const s_member_data_ptr stored = addOrReplace(MemberList, member, nullptr);
    m_keepMemberListFile = false;
    forgetTagIndex();
    RebuildIndexes();
    return stored;
}

void TvlmMemberDataForm::AddOrReplaceMembers(const QList<s_member_data_ptr> &members)
{
    finishPendingMerge();
    // The batch's matches found by position: each record matched against the
    // whole list one by one was quadratic in a big centre's size.
    MatchHints hints = buildHints(MemberList);
    for (const s_member_data_ptr &member : members) {
        if (!member)
            continue;
        normaliseNumber(member->membershipnumber);
        addOrReplace(MemberList, member, &hints);
    }
    m_keepMemberListFile = false;
    forgetTagIndex();
    RebuildIndexes();
}

namespace {

// The member of one row of a downloaded list (columns in
// AddMembersFromWeb's order); a short column reads as empty.
s_member_data_ptr memberOfRow(const s_member_data &blank, const std::array<const QStringList *, 9> &columns,
                              qsizetype row)
{
    auto cell = [&](int column) {
        const QStringList &c = *columns[size_t(column)];
        return row < c.size() ? c.at(row) : QString();
    };
    auto m = NewMember(blank);
    m->printed = false;
    m->firstname = cell(4);
    m->surname = cell(5);
    m->agegroup = cell(2);
    m->Category = m->agegroup;
    m->gender = cell(3);
    m->membershipnumber = cell(1);
    m->club = cell(6);
    m->rfid = cell(7).toUpper();
    m->status = cell(8);
    m->guid = cell(0);
    return m;
}

// Every field member_list.dat keeps, and the others a check-in or a race
// sets, apart from those three (racestatus, checkedin, checkinsource).
bool sameSavedFields(const s_member_data &a, const s_member_data &b)
{
    return a.printed == b.printed && a.guid == b.guid && a.club == b.club && a.athlete == b.athlete &&
           a.firstname == b.firstname && a.surname == b.surname && a.agegroup == b.agegroup && a.gender == b.gender &&
           a.membershipnumber == b.membershipnumber && a.rfid == b.rfid && a.status == b.status &&
           a.tagnumber == b.tagnumber && a.Course == b.Course && a.Suburb == b.Suburb && a.State == b.State &&
           a.DoB == b.DoB && a.Category == b.Category && a.WaveNo == b.WaveNo && a.WaveTime == b.WaveTime &&
           a.AgeCheck == b.AgeCheck && a.TALicenseNumber == b.TALicenseNumber && a.spare == b.spare;
}

} // namespace

void TvlmMemberDataForm::AddMembersFromWeb(const QStringList &memberGuid, const QStringList &memberID,
                                           const QStringList &ageGroup, const QStringList &gender,
                                           const QStringList &firstname, const QStringList &surname,
                                           const QStringList &club, const QStringList &rfid, const QStringList &status)
{
    finishPendingMerge();
    const std::array<const QStringList *, 9> columns = {&memberGuid, &memberID, &ageGroup, &gender, &firstname,
                                                        &surname,    &club,     &rfid,     &status};
    MatchHints hints = buildHints(MemberList);
    for (qsizetype row = 0; row < memberID.size(); ++row) {
        s_member_data_ptr m = memberOfRow(BlankMember, columns, row);
        normaliseNumber(m->membershipnumber);
        addOrReplace(MemberList, m, &hints);
    }
    m_keepMemberListFile = false;
    RebuildIndexes();
}

void TvlmMemberDataForm::MergeMembersFromWeb(const std::array<QStringList, 9> &columns, std::function<void()> applied)
{
    if (m_merge && m_merge->Load) {
        // The download merges into the list being read from member_list.dat:
        // it starts when that list is in, without waiting for it here.
        m_merge->Applied = [this, columns, applied = std::move(applied), loaded = std::move(m_merge->Applied)] {
            if (loaded)
                loaded();
            MergeMembersFromWeb(columns, applied);
        };
        return;
    }
    finishPendingMerge();
    auto merge = std::make_shared<TMemberListMerge>();
    merge->Live = MemberList;
    merge->Columns = columns;
    merge->Blank = BlankMember;
    merge->Path = MemberListPath();
    // The list really changes: a file that could not be read is kept aside
    // first, as any save does; if that fails the file is left alone.
    merge->Write = KeepUnloadedFileAside(merge->Path);
    merge->Applied = std::move(applied);
    startMerge(merge);
}

void TvlmMemberDataForm::startMerge(const std::shared_ptr<TMemberListMerge> &merge)
{
    // A read takes the list as last edited, and a merge's write comes after
    // the edits' saves, never beside them.
    m_listWriter->Finish();
    m_merge = merge;
    // The worker lets go of the merge itself, so that the store's hold is
    // the last one and the merge is freed where the store chooses.
    m_mergeWorker = QThread::create([merge]() mutable {
        std::shared_ptr<TMemberListMerge> held = std::move(merge);
        buildMerge(*held);
    });
    connect(m_mergeWorker, &QThread::finished, this, &TvlmMemberDataForm::mergeFinished);
    // A read at start-up is what the lookups wait for; a download's merge
    // gives way to the screens.
    m_mergeWorker->start(merge->Load ? QThread::NormalPriority : QThread::LowPriority);
}

void TvlmMemberDataForm::buildMerge(TMemberListMerge &merge)
{
    if (merge.Load) {
        merge.Read = readMemberList(merge.Path, merge.Blank);
        if (merge.Read.outcome == MemberListRead::Outcome::Read || merge.Read.replaceList)
            buildIndexes(merge.Read.list, merge.Index);
        return;
    }
    // The rows go through the same matching as AddMembersFromWeb, on a list
    // of their own: a matched member of the store whose values change is
    // replaced in it by a copy, and the store's member gets the copy's
    // values when applied.
    const std::array<const QStringList *, 9> columns = {
        &merge.Columns[0], &merge.Columns[1], &merge.Columns[2], &merge.Columns[3], &merge.Columns[4],
        &merge.Columns[5], &merge.Columns[6], &merge.Columns[7], &merge.Columns[8]};
    const int liveCount = int(merge.Live.size());
    QList<s_member_data_ptr> list = merge.Live;
    // What a row did to a member of the store: nothing yet; matched it with
    // the values it holds (the store's own record stands in the list); or
    // changed it (a copy with the new values stands in the list). A list
    // downloaded again mostly repeats the store's members, and a copy of
    // each would hold the whole list twice until the merge is taken.
    enum : quint8 { Untouched, Matched, Changed };
    QList<quint8> state(liveCount, Untouched);
    MatchHints hints = buildHints(list);
    for (qsizetype row = 0; row < merge.Columns[1].size(); ++row) {
        s_member_data_ptr m = memberOfRow(merge.Blank, columns, row);
        normaliseNumber(m->membershipnumber);
        const int pos = findMatch(list, *m, &hints);
        if (pos < 0) {
            list.append(m);
            noteHints(&hints, *m, int(list.size() - 1));
            continue;
        }
        if (pos < liveCount && state[pos] != Changed) {
            m->printed = list[pos]->printed;
            if (sameSavedFields(*m, *merge.Live.at(pos))) {
                state[pos] = Matched;
            } else {
                list[pos] = m;
                state[pos] = Changed;
            }
        } else {
            copyValuesKeepingPrinted(*list[pos], *m);
        }
        noteHints(&hints, *list[pos], pos);
    }
    hints = MatchHints();
    for (int pos = 0; pos < liveCount; ++pos) {
        if (state[pos] == Untouched)
            continue;
        const s_member_data_ptr &values = list.at(pos);
        merge.Updates.append({pos, state[pos] == Matched || sameSavedFields(*values, *merge.Live.at(pos))
                                       ? s_member_data_ptr()
                                       : values});
    }
    merge.Merged.reserve(list.size());
    merge.Merged.append(merge.Live);
    merge.Merged.append(list.mid(liveCount));
    buildIndexes(list, merge.Index);
    if (merge.Write) {
        // Each record is made as it is written, not all of them first: a
        // large list would otherwise be held twice over.
        qsizetype next = 0;
        const auto nextRecord = [&list, &next](QByteArray &record) { return nextMemberRecord(list, next, record); };
        merge.Saved = writeDataFile(merge.Path, QByteArrayLiteral("m3"), list.size() * MemberRecordSizeHint, nextRecord,
                                    true);
    }
}

void TvlmMemberDataForm::applyMerge(TMemberListMerge &merge)
{
    if (merge.Load) {
        if (MemberList.size() != merge.Live.size() || MemberList.constData() != merge.Live.constData()) {
            // Changed behind the read's back (it never should): the file is
            // read again, here, so that the list is what it holds.
            qCWarning(lcMembers) << "member list changed during its read; reading" << merge.Path << "again";
            merge.Live = {};
            LoadMemberList();
            return;
        }
        merge.Live = {};
        takeMemberList(merge.Path, merge.Read, &merge.Index);
        return;
    }
    if (MemberList.size() != merge.Live.size() || MemberList.constData() != merge.Live.constData()) {
        // The list changed behind the merge's back (it never should): the
        // rows are merged the plain way instead, so that none is lost.
        qCWarning(lcMembers) << "member list changed during a merge; merging the download again";
        const auto &c = merge.Columns;
        AddMembersFromWeb(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]);
        return;
    }
    merge.Live = {};
    for (const TMemberListMerge::Update &u : std::as_const(merge.Updates)) {
        s_member_data &m = *merge.Merged.at(u.Position);
        if (u.Values) {
            m = *u.Values;
            continue;
        }
        m.racestatus = merge.Blank.racestatus;
        m.checkedin = merge.Blank.checkedin;
        if (m.checkinsource != merge.Blank.checkinsource)
            m.checkinsource = merge.Blank.checkinsource;
    }
    // The list of before goes with the merge, to be freed away from here.
    MemberList.swap(merge.Merged);
    std::swap(m_index, merge.Index);
    forgetTagIndex();
    noteIndexesBuilt();
    MemberCount = int(MemberList.size());
    if (MembersWebLink.PublishMemberCount)
        MembersWebLink.PublishMemberCount(MemberCount);
    m_keepMemberListFile = false;
    if (merge.Saved)
        ForgetUnloadedFile(merge.Path);
    else if (merge.Write)
        qCWarning(lcMembers) << "downloaded member list not saved to" << merge.Path;
}

std::function<void()> TvlmMemberDataForm::takeMerge()
{
    m_mergeWorker->wait();
    std::shared_ptr<TMemberListMerge> merge = std::exchange(m_merge, nullptr);
    m_mergeWorker->deleteLater();
    m_mergeWorker = nullptr;
    applyMerge(*merge);
    std::function<void()> applied = std::move(merge->Applied);
    // The list of before is in the merge: freed away from here.
    const bool big = qMax(merge->Read.list.size(), merge->Merged.size()) >= BigDropEntries;
    DropElsewhere(big, std::move(merge));
    return applied;
}

void TvlmMemberDataForm::waitForRead() const
{
    // Only a read: during a download's merge the list as it was is whole.
    if (m_merge && m_merge->Load)
        const_cast<TvlmMemberDataForm *>(this)->finishPendingMerge();
}

void TvlmMemberDataForm::finishPendingMerge()
{
    if (!m_merge)
        return;
    // Whoever is waiting for the merge hears of it from the event loop, not
    // in the middle of the change that made the store wait.
    if (std::function<void()> applied = takeMerge())
        QTimer::singleShot(0, this, std::move(applied));
}

void TvlmMemberDataForm::mergeFinished()
{
    // A merge taken early by finishPendingMerge has nothing left to do here.
    if (!m_mergeWorker || !m_mergeWorker->isFinished())
        return;
    if (std::function<void()> applied = takeMerge())
        applied();
}

// ---------------------------------------------------------------------------
// Check-in member line

QByteArray TvlmMemberDataForm::MemberToText(const s_member_data *member)
{
    if (!member)
        return QByteArray();
    const s_member_data &m = *member;
    QByteArray r;
    AppendPair(r, "printed", m.printed ? QStringLiteral("true") : QStringLiteral("false"));
    AppendPair(r, "guid", m.guid);
    AppendPair(r, "club", m.club);
    AppendPair(r, "athlete", m.athlete);
    AppendPair(r, "firstname", m.firstname);
    AppendPair(r, "surname", m.surname);
    AppendPair(r, "agegroup", m.agegroup);
    AppendPair(r, "gender", m.gender);
    AppendPair(r, "membershipnumber", m.membershipnumber);
    AppendPair(r, "rfid", m.rfid);
    AppendPair(r, "status", m.status);
    AppendPair(r, "tagnumber", m.tagnumber);
    AppendPair(r, "Course", m.Course);
    AppendPair(r, "Suburb", m.Suburb);
    AppendPair(r, "State", m.State);
    AppendPair(r, "DoB", m.DoB);
    AppendPair(r, "Category", m.Category);
    AppendPair(r, "WaveNo", m.WaveNo);
    AppendPair(r, "WaveTime", m.WaveTime);
    AppendPair(r, "AgeCheck", m.AgeCheck);
    AppendPair(r, "TALicenseNumber", m.TALicenseNumber);
    r.append("endOfMember,endOfMember,");
    return EncodeDataLine(r) + QByteArrayLiteral("\r\n");
}

s_member_data_ptr TvlmMemberDataForm::MemberFromText(const QByteArray &line)
{
    auto m = NewMember();
    ForEachMemberPair(DecodeDataLine(line),
                      [&m](QByteArrayView key, QByteArrayView value) { setMemberField(*m, key, value, false); });
    return m;
}

// ---------------------------------------------------------------------------
// Member spreadsheet

const std::array<QString, 18> &TvlmMemberDataForm::MemberFileColumns()
{
    static const std::array<QString, 18> names = {
        QString(),
        QStringLiteral("RFID"),
        QStringLiteral("Race No"),
        QStringLiteral("Tag No"),
        QStringLiteral("Course"),
        QStringLiteral("First Name"),
        QStringLiteral("Last Name"),
        QStringLiteral("Suburb"),
        QStringLiteral("State"),
        QStringLiteral("Club"),
        QStringLiteral("DoB"),
        QStringLiteral("Age"),
        QStringLiteral("Gender"),
        QStringLiteral("Category"),
        QStringLiteral("Wave"),
        QStringLiteral("Wave Time"),
        QStringLiteral("TA License Number"),
        QStringLiteral("Status"),
    };
    return names;
}

QString TvlmMemberDataForm::RaceStatusText(int racestatus)
{
    switch (racestatus) {
    case 0:
        return QStringLiteral("Racing");
    case 1:
        return QStringLiteral("OK");
    case 2:
        return QStringLiteral("DNS");
    case 3:
        return QStringLiteral("DNF");
    case 4:
        return QStringLiteral("Not Checked In");
    default:
        break;
    }
    return QString();
}

QString TvlmMemberDataForm::GetMemberFilePath()
{
    QString path = TRegForm ? TRegForm->MemberFile : QString();
    if (path.isEmpty()) {
        path = UserDataFolder() + QStringLiteral("MemberData.xlsx");
        if (TRegForm)
            TRegForm->SetMemberFile(path);
    }
    return path;
}

namespace {

enum class SheetKind { Workbook, Csv };

QString loadErrorText(const QString &workbookError, const QString &csvError)
{
    return QStringLiteral("Error loading file:\n\nExcel:\n") + workbookError + QStringLiteral("\nCSV:\n") + csvError;
}

// Reads the file as a workbook, else as CSV; false when neither works.
bool readSheet(const QString &path, SpreadsheetIO::Rows &rows, SheetKind &kind, SpreadsheetIO::TextEncoding &encoding,
               QString &error)
{
    QString workbookError, csvError;
    if (SpreadsheetIO::readXlsx(path, rows, workbookError)) {
        kind = SheetKind::Workbook;
        return true;
    }
    if (SpreadsheetIO::readCsv(path, rows, csvError, &encoding)) {
        kind = SheetKind::Csv;
        return true;
    }
    error = loadErrorText(workbookError, csvError);
    return false;
}

QString cellAt(const SpreadsheetIO::Rows &rows, qsizetype row, int column)
{
    if (row < 0 || row >= rows.size() || column < 0 || column >= rows.at(row).size())
        return QString();
    return rows.at(row).at(column);
}

} // namespace

void TvlmMemberDataForm::LoadMemberFile()
{
    // Window messages are processed during the import; a second import
    // started from one of them would work on the same list.
    if (m_importing)
        return;
    finishPendingMerge();
    TimerReloadMembers->stop();
    // The sheet read is the one last saved.
    finishSheetSaves();
    const QString path = GetMemberFilePath();
    if (!QFileInfo::exists(path))
        return;
    m_importing = true;
    LoadMemberList();

    SpreadsheetIO::Rows rows;
    SheetKind kind = SheetKind::Workbook;
    SpreadsheetIO::TextEncoding encoding = SpreadsheetIO::TextEncoding::Ansi;
    QString error;
    if (!readSheet(path, rows, kind, encoding, error)) {
        m_importing = false;
        DialogGateway::message(error, QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Critical);
        return;
    }

    // Column map from the header row: exact names, at most 24 columns.
    const auto &names = MemberFileColumns();
    MemberFileColumnMap.fill(25);
    bool anyColumn = false;
    for (int column = 0; column < 24 && !rows.isEmpty() && column < rows.first().size(); ++column) {
        const QString header = rows.first().at(column);
        if (header.isEmpty())
            continue;
        for (int n = 1; n <= 17; ++n) {
            if (header == names[n]) {
                MemberFileColumnMap[n] = column;
                anyColumn = true;
            }
        }
    }
    if (!anyColumn) {
        // Replacing the members by an empty list would lose them all.
        m_importing = false;
        DialogGateway::message(QStringLiteral("Error loading file:\n\n") + QDir::toNativeSeparators(path) +
                                   QStringLiteral("\n\nThe first row names none of the member columns."),
                               QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Critical);
        return;
    }
    auto column = [&](int n) { return MemberFileColumnMap[n]; };
    auto cell = [&](qsizetype row, int n) { return column(n) == 25 ? QString() : cellAt(rows, row, column(n)); };

    QList<s_member_data_ptr> list;
    for (qsizetype row = 1;; ++row) {
        if (column(1) != 25 && cell(row, 1) == QLatin1String("RFID"))
            continue; // a repeated header row
        bool empty = true;
        for (int n = 1; n <= 16 && empty; ++n)
            empty = cell(row, n).isEmpty();
        if (empty)
            break;
        auto m = NewMember();
        m->status = QStringLiteral("DNS");
        m->racestatus = 2;
        m->rfid = cell(row, 1).toUpper();
        m->membershipnumber = cell(row, 2);
        m->tagnumber = cell(row, 3);
        m->Course = cell(row, 4);
        m->firstname = cell(row, 5);
        m->surname = cell(row, 6);
        m->Suburb = cell(row, 7);
        m->State = cell(row, 8);
        m->club = cell(row, 9);
        m->DoB = cell(row, 10);
        m->agegroup = cell(row, 11);
        m->AgeCheck = m->agegroup;
        m->gender = cell(row, 12);
        m->Category = cell(row, 13);
        m->WaveNo = cell(row, 14);
        m->WaveTime = cell(row, 15);
        m->TALicenseNumber = cell(row, 16);
        const QString status = cell(row, 17);
        for (int s = 0; s <= 4; ++s) {
            if (status == RaceStatusText(s))
                m->racestatus = s;
        }
        if (m->Category.isEmpty())
            m->Category = m->agegroup;
        list.append(m);
        QCoreApplication::processEvents();
    }

    // A tag assigned in the program to a member whose row has no RFID stays
    // with that member (same number), unless a row now carries that tag.
    QSet<QString> tagsInSheet;
    for (const s_member_data_ptr &m : std::as_const(list)) {
        if (!m->rfid.isEmpty())
            tagsInSheet.insert(m->rfid);
    }
    QHash<QString, QString> previousTags;
    for (const s_member_data_ptr &m : std::as_const(MemberList)) {
        if (m && !m->membershipnumber.isEmpty() && !m->rfid.isEmpty() && !previousTags.contains(m->membershipnumber))
            previousTags.insert(m->membershipnumber, m->rfid);
    }
    for (const s_member_data_ptr &m : std::as_const(list)) {
        if (!m->rfid.isEmpty() || m->membershipnumber.isEmpty())
            continue;
        const QString tag = previousTags.value(m->membershipnumber);
        if (!tag.isEmpty() && !tagsInSheet.contains(tag)) {
            m->rfid = tag;
            tagsInSheet.insert(tag);
        }
    }

    MemberList = list;
    if (!MemberList.isEmpty()) {
        RememberMemberFileDate();
        TimerReloadMembers->start();
    }
    m_keepMemberListFile = false;
    m_importing = false;
    RebuildIndexes();
}

namespace {

// The member spreadsheet's row of one member, in MemberFileColumns' order.
QStringList memberFileRow(const s_member_data &m)
{
    return {m.rfid,    m.membershipnumber, m.tagnumber, m.Course,   m.firstname, m.surname,
            m.Suburb,  m.State,            m.club,      m.DoB,      m.agegroup,  m.gender,
            m.Category, m.WaveNo,          m.WaveTime,  m.TALicenseNumber,
            TvlmMemberDataForm::RaceStatusText(m.racestatus)};
}

QStringList memberFileHeader()
{
    const auto &names = TvlmMemberDataForm::MemberFileColumns();
    return QStringList(names.begin() + 1, names.end());
}

// The member spreadsheet written whole: of the kind (and text encoding) of
// the file at `path`, or for a new file the kind its name tells; a file
// there that cannot be read is left as it is. Touches nothing but the file:
// the saves and exports run it on a worker.
TMemberFileWriter::Result writeMemberSheet(const QString &path, const SpreadsheetIO::Rows &rows)
{
    TMemberFileWriter::Result result;
    SheetKind kind = SheetKind::Workbook;
    SpreadsheetIO::TextEncoding encoding = SpreadsheetIO::TextEncoding::Ansi;
    const QFileInfo info(path);
    if (info.exists() && info.size() > 0) {
        SpreadsheetIO::Rows previous;
        if (!readSheet(path, previous, kind, encoding, result.error)) {
            result.unread = true;
            return result;
        }
    } else {
        // Nothing to try on a new file: its name decides.
        const QString suffix = info.suffix().toLower();
        kind = suffix == QLatin1String("csv") || suffix == QLatin1String("txt") ? SheetKind::Csv : SheetKind::Workbook;
    }
    result.written = kind == SheetKind::Workbook ? SpreadsheetIO::writeXlsx(path, rows, result.error)
                                                 : SpreadsheetIO::writeCsv(path, rows, result.error, encoding);
    return result;
}

} // namespace

void TvlmMemberDataForm::SaveMemberFile()
{
    if (!QFileInfo::exists(GetMemberFilePath()))
        return;
    AskMemberListSave();
    // The sheet carries the race statuses: its rows are made once they are
    // whole (making a pass due here parsed a big day's check-in file on the
    // spot).
    if (std::exchange(m_sheetSaveWaiting, true))
        return;
    const auto ask = [store = QPointer<TvlmMemberDataForm>(this)] {
        if (store)
            store->askSheetSave();
    };
    if (WhenStatusesSettled)
        WhenStatusesSettled(ask);
    else
        ask();
}

void TvlmMemberDataForm::askSheetSave()
{
    if (!std::exchange(m_sheetSaveWaiting, false))
        return;
    const QString path = GetMemberFilePath();
    if (QFileInfo::exists(path))
        m_fileWriter->Ask(path, MemberList);
}

void TvlmMemberDataForm::finishSheetSaves()
{
    m_exports->Finish();
    if (m_sheetSaveWaiting) {
        if (BeforeStatusesWritten)
            BeforeStatusesWritten();
        askSheetSave();
    }
    m_fileWriter->Finish();
}

bool TvlmMemberDataForm::MemberFileSavePending() const
{
    return m_sheetSaveWaiting || m_fileWriter->Pending();
}

void TvlmMemberDataForm::ExportMemberFile(const QString &path, std::function<void(bool written)> done)
{
    AskMemberListSave();
    m_exports->Export(path, std::move(done));
}

bool TvlmMemberDataForm::MemberExportPending() const
{
    return m_exports->Pending();
}

void TvlmMemberDataForm::memberFileWritten(const QString &path, bool written, const QString &error, bool unread)
{
    if (unread) {
        DialogGateway::message(error, QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Critical);
        return;
    }
    // Also after a failure, so that the watch does not take this for an
    // outside change.
    RememberMemberFileDate();
    if (!written) {
        qCWarning(lcMembers).noquote() << "member file not written:" << path << error;
        DialogGateway::message(QStringLiteral("Error saving file:\n\n") + QDir::toNativeSeparators(path) +
                                   QStringLiteral("\n\n") + error +
                                   QStringLiteral("\n\nThe file has been kept unchanged."),
                               QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Critical);
    }
}

void TvlmMemberDataForm::RememberMemberFileDate()
{
    const QString path = GetMemberFilePath();
    if (!QFileInfo::exists(path))
        return;
    clFile file;
    if (!file.OpenRead(path))
        return;
    MemberFileDate = file.GetLastWriteSeconds();
    m_memberFileDateKnown = true;
    file.Close();
}

void TvlmMemberDataForm::CheckMemberFileChanged()
{
    const QString path = GetMemberFilePath();
    if (!QFileInfo::exists(path))
        return;
    clFile file;
    if (!file.OpenRead(path))
        return;
    const qint32 date = file.GetLastWriteSeconds();
    file.Close();
    // The seconds count of a write time is negative for today's dates, so
    // whether a time was remembered is kept apart from its value.
    const QString question =
        !m_memberFileDateKnown
            ? QStringLiteral("Member list file is available.\n\nWould you like to load the file?")
            : QStringLiteral("Member list file has been modified.\n\nWould you like to reload the file?");
    if (date == MemberFileDate)
        return;
    MemberFileDate = date;
    m_memberFileDateKnown = true;
    const auto answer = DialogGateway::message(question, QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                                               DialogGateway::Icon::Warning);
    if (answer == QMessageBox::Yes) {
        LoadMemberFile();
        emit MemberFileReloaded();
    }
}

void TvlmMemberDataForm::TimerReloadMembersTimer()
{
    // Our own write of the sheet under way is not an outside change (an
    // export may name the sheet too).
    if (MemberFileSavePending() || m_exports->Pending())
        return;
    TimerReloadMembers->stop();
    CheckMemberFileChanged();
    TimerReloadMembers->start();
}
