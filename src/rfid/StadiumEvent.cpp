/*
 * Keeps the state of one stadium event and its CSV files in step. ProcessRead counts a read, lists
 * it, updates the tags inside and appends it to List.csv; MinuteTick rolls the reads gathered
 * since into Overview.csv and the chart. ResetCounts closes one event and moves the paths to the
 * next, and LoadEventFiles then rebuilds counts, list and charts from that event's files. The
 * paths must be set by SetEventPaths before anything is written or loaded.
 */
#include "rfid/StadiumEvent.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

// Only warnings and above show by default; the info lines for reads and minutes need the category
// enabled.
Q_LOGGING_CATEGORY(lcStadium, "velmora.rfid.stadium", QtWarningMsg)

const QByteArray TStadiumEvent::ListHeader =
    QByteArrayLiteral("Date,Time,Source,Direction,Tag,ID,Post Code,Age,Gender,");
// Both headers also serve as a format check: LoadEventFiles refuses a file whose first line
// differs, so changing one shuts out the files already written.
const QByteArray TStadiumEvent::OverviewHeader = QByteArrayLiteral("Time,In,Out,Total,Accumulative,");

namespace {

// fieldsOf reverses this with UnescapeFieldText; the two must stay a pair.
QString field(const QString &text)
{
    return TvlmMemberDataForm::EscapeFieldText(text);
}

QByteArray withoutLineEnd(QByteArray line)
{
    // Takes off any run of CR and LF, so lines ended by either or both compare equal to the
    // header.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The comma-separated fields of a line, unescaped.
QStringList fieldsOf(const QByteArray &lineWithEnd)
{
    QByteArray line = withoutLineEnd(lineWithEnd);
    QStringList out;
    // The loop ends when the line is used up, so it relies on NextCsvField shortening the line
    // with each call. A blank line gives an empty list, which the loaders pass over without
    // counting it as damaged.
    while (!line.isEmpty()) {
        QByteArray f;
        clFile::NextCsvField(line, f);
        out << TvlmMemberDataForm::UnescapeFieldText(FromAnsi(f));
    }
    return out;
}

// Lines that are not records of their file (junk, a fragment) are skipped
// and told once per file.
void reportSkipped(const QString &path, int count)
{
    if (count == 0)
        return;
    qCWarning(lcStadium).noquote() << "skipped" << count << "line(s) that are not records of" << path;
    if (vlmLog)
        vlmLog->WriteEntry(QStringLiteral("Damaged Lines Skipped"), {path, QString::number(count)});
}

// Spaces around the number are allowed; an empty text or "1.5" is refused.
bool isWholeNumber(const QString &text)
{
    bool ok = false;
    text.trimmed().toInt(&ok);
    return ok;
}

int intOrZero(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

} // namespace

// Slots 0 to 3 are North In, North Out, South In, South Out, and 4 to 7 repeat them: slot 6 gives
// section 2, South In. Any other slot leaves both texts empty.
void TStadiumEvent::GetSlotSourceAndDirection(int slot, QString &source, QString &direction)
{
    source.clear();
    direction.clear();
    if (slot < 0 || slot > 7)
        return;
    const int section = slot % 4;
    source = section < 2 ? QStringLiteral("North") : QStringLiteral("South");
    direction = section % 2 == 0 ? QStringLiteral("In") : QStringLiteral("Out");
}

// The reverse mapping, from the texts to section 0 to 3. The match is exact, case included; any
// other source or direction gives -1, which callers treat as a read outside the four sections.
int TStadiumEvent::GetSectionIndex(const QString &source, const QString &direction)
{
    int base = -1;
    if (source == QLatin1String("North"))
        base = 0;
    else if (source == QLatin1String("South"))
        base = 2;
    if (base < 0)
        return -1;
    if (direction == QLatin1String("In"))
        return base;
    if (direction == QLatin1String("Out"))
        return base + 1;
    return -1;
}

QString TStadiumEvent::StadiumFolder()
{
    const QString folder = GetDataRootFolder() + QStringLiteral("Stadium");
    QDir().mkpath(folder);
    return folder;
}

// An empty name, "." and ".." would lead to the Stadium folder itself or its parent instead of a
// folder of the event, so they return an empty text, which SetEventPaths refuses.
QString TStadiumEvent::EventFolderName(const QString &eventName)
{
    const QString safe = MakeSafeFileName(eventName);
    if (safe.trimmed().isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        return QString();
    return safe;
}

bool TStadiumEvent::lookUp(const QString &tag, s_stadium_tag_member &member) const
{
    // Cleared first, so an unknown tag gets blank columns and not the values of an earlier lookup.
    member = s_stadium_tag_member();
    return FindMember && FindMember(tag, member);
}

// Opens and closes the file for each line, so no handle stays open between reads. A file that is
// missing, for instance after DeleteEventFiles, is created again with its header first.
bool TStadiumEvent::appendLine(const QString &path, const QByteArray &header, const QByteArray &line) const
{
    if (path.isEmpty())
        return false;
    clFile file;
    if (!QFileInfo::exists(path)) {
        if (!file.OpenCreate(path) || !file.WriteBytes(header.constData(), header.size()) ||
            !file.WriteBytes("\r\n", 2) || !file.Close()) {
            qCWarning(lcStadium) << "cannot create" << path;
            return false;
        }
    }
    if (!file.OpenAppend(path)) {
        qCWarning(lcStadium) << "cannot open" << path;
        return false;
    }
    // The line and its end go out in one write.
    const QByteArray bytes = line + "\r\n";
    const bool ok = file.WriteBytes(bytes.constData(), bytes.size());
    file.Close();
    if (!ok)
        qCWarning(lcStadium) << "cannot write" << path;
    return ok;
}

void TStadiumEvent::ProcessRead(s_tag read, const QString &source, const QString &direction, const QDateTime &at)
{
    const QLocale c = QLocale::c();
    const QString date = c.toString(at, QStringLiteral("dd/MM/yyyy"));
    // read is this function's own copy; the time is set before it is queued, so the pending read
    // and the list show the same one.
    read.Time = c.toString(at, QStringLiteral("hh:mm:ss.zzz"));
    PendingReads.append(read);

    int section = -1;
    // A negative slot has no section: it is counted by its direction in the wireless counters, and
    // section stays -1, so the tags inside are not changed.
    if (read.Slot < 0) {
        if (direction == QLatin1String("In"))
            ++Counts[WirelessIn];
        else if (direction == QLatin1String("Out"))
            ++Counts[WirelessOut];
    } else {
        // Slots four apart share a counter: 1 and 5 both count as North Out.
        section = read.Slot % 4;
        ++Counts[size_t(section)];
    }

    s_stadium_tag_member member;
    lookUp(read.Tag, member);
    List.Append({date, read.Time, source, direction, read.Tag, member.ID, member.PostCode, member.Age, member.Gender});
    UpdateInsideTags(read.Tag, section);

    // The order must match ListHeader. LoadEventFiles takes back the first five fields and looks
    // the member up again.
    const QStringList fields{date,
                             read.Time,
                             field(source),
                             field(direction),
                             field(read.Tag),
                             field(member.ID),
                             field(member.PostCode),
                             field(member.Age),
                             field(member.Gender)};
    appendLine(ListFileName, ListHeader, ToAnsi(fields.join(QLatin1Char(','))));
    qCInfo(lcStadium).noquote() << "read" << read.Tag << source << direction << "in" << InTotal() << "out" << OutTotal()
                                << "inside" << CurrentAccumulative();
}

void TStadiumEvent::UpdateInsideTags(const QString &tag, int section)
{
    // A set, so a repeated In does not count a tag twice and an Out for a tag not inside changes
    // nothing. Section -1 falls through both tests.
    if (section == 0 || section == 2)
        InsideTags.insert(tag);
    else if (section == 1 || section == 3)
        InsideTags.remove(tag);
}

void TStadiumEvent::MinuteTick(const QDateTime &now)
{
    const int minute = now.time().minute();
    if (Running && minute != LastMinute) {
        // RollUp compares the time with LastMinute to choose its label, so LastMinute may move on
        // only afterwards; set earlier, a tick at 10:05:00 would be labelled 10:06.
        RollUpMinute(now);
        LastMinute = qint16(minute);
    }
}

void TStadiumEvent::RollUpMinute(const QDateTime &now)
{
    // Skipped while Busy, though MinuteTick still moves LastMinute on; the reads stay pending and
    // join the next roll-up.
    if (Busy)
        return;
    RollUp(now);
}

void TStadiumEvent::RollUp(const QDateTime &now)
{
    QDateTime labelTime = now;
    // A roll-up in the middle of a minute is labelled with the minute's end.
    if (now.time().minute() == LastMinute)
        labelTime = now.addSecs(60);
    const QString label = QLocale::c().toString(labelTime, QStringLiteral("hh:mm AP"));
    int ins = 0;
    int outs = 0;
    if (!PendingReads.isEmpty()) {
        // The queue is emptied as it is taken, so no read is counted in two roll-ups. When the
        // event is not running, the taken reads are dropped without an overview row.
        const QList<s_tag> taken = std::exchange(PendingReads, QList<s_tag>());
        if (Running) {
            for (const s_tag &t : taken) {
                // Even slots are In and odd ones Out, in line with the sections. Wireless reads
                // have a negative slot and enter neither figure, yet a minute holding only such
                // reads still gets a row.
                if (t.Slot >= 0 && t.Slot % 2 == 0)
                    ++ins;
                else if (t.Slot >= 0)
                    ++outs;
            }
            const QByteArray row =
                ToAnsi(label) +
                QStringLiteral(",%1,%2,%3,%4").arg(ins).arg(outs).arg(ins - outs).arg(CurrentAccumulative()).toLatin1();
            appendLine(OverviewFileName, OverviewHeader, row);
            qCInfo(lcStadium).noquote() << "minute" << label << "in" << ins << "out" << outs;
        }
    }
    // Sent also for a minute without reads, with zeros for in and out, whereas Overview.csv gets a
    // row only when reads were pending.
    if (OnChartPoint)
        OnChartPoint(label, CurrentAccumulative(), ins, outs);
}

// EventName may already hold the next event's name here: the roll-up writes to the stored path,
// and SetEventPaths applies the new name last.
void TStadiumEvent::ResetCounts(const QDateTime &now)
{
    // The reads made under the event that ends roll up into its own
    // Overview.csv before the paths move on, also while the screen shows
    // itself busy with the switch.
    RollUp(now);
    InsideTags.clear();
    Counts.fill(0);
    // The roll-up above adds a chart point, so the charts are cleared after it; otherwise that
    // point would open the next event's chart.
    if (OnChartsCleared)
        OnChartsCleared();
    List.Clear();
    SetEventPaths();
}

// A refused name returns false before any path is touched, so the earlier paths remain in force.
bool TStadiumEvent::SetEventPaths()
{
    const QString folderName = EventFolderName(EventName);
    if (folderName.isEmpty()) {
        qCWarning(lcStadium) << "event name refused as a folder name:" << EventName;
        return false;
    }
    EventFolder = StadiumFolder() + QLatin1Char('/') + folderName;
    QDir().mkpath(EventFolder);
    OverviewFileName = EventFolder + QStringLiteral("/Overview.csv");
    ListFileName = EventFolder + QStringLiteral("/List.csv");
    UnitsFileName = EventFolder + QStringLiteral("/Units.csv");
    return true;
}

// Replays the files on top of the present state without clearing it, so the counts, the list and
// the tags inside must be empty first, as ResetCounts leaves them. Loaded reads are not queued in
// PendingReads, so they are not rolled up a second time.
void TStadiumEvent::LoadEventFiles()
{
    // Creates a missing file with its header, then leaves the file open just past the header line.
    // False means there is nothing to read.
    auto open = [](clFile &file, const QString &path, const QByteArray &header) {
        if (path.isEmpty())
            return false;
        if (!QFileInfo::exists(path)) {
            if (!file.OpenCreate(path) || !file.WriteBytes(header.constData(), header.size()) ||
                !file.WriteBytes("\r\n", 2) || !file.Close())
                return false;
        }
        if (!file.OpenRead(path))
            return false;
        QByteArray first;
        if (!file.ReadLineString(first) || withoutLineEnd(first) != header) {
            qCWarning(lcStadium) << "not loaded, its first line is not the header:" << path;
            file.Close();
            return false;
        }
        return true;
    };

    clFile overview;
    if (open(overview, OverviewFileName, OverviewHeader)) {
        QByteArray line;
        int skipped = 0;
        while (overview.ReadLineString(line)) {
            const QStringList f = fieldsOf(line);
            if (f.isEmpty())
                continue;
            // Field 3, the total, is not checked because it is not used.
            if (f.size() < 5 || f.at(0).trimmed().isEmpty() || !isWholeNumber(f.at(1)) || !isWholeNumber(f.at(2)) ||
                !isWholeNumber(f.at(4))) {
                ++skipped;
                continue;
            }
            // "10:06 AM,5,2,3,40" becomes a point with accumulative 40, in 5 and out 2, the
            // argument order RollUp uses.
            if (OnChartPoint)
                OnChartPoint(f.at(0), intOrZero(f.at(4)), intOrZero(f.at(1)), intOrZero(f.at(2)));
        }
        reportSkipped(OverviewFileName, skipped);
        overview.Close();
    }

    clFile list;
    if (open(list, ListFileName, ListHeader)) {
        QByteArray line;
        int skipped = 0;
        const QLocale c = QLocale::c();
        while (list.ReadLineString(line)) {
            const QStringList f = fieldsOf(line);
            if (f.isEmpty())
                continue;
            // Fields are picked before the length check below, so an index past the end must give
            // an empty text.
            auto at = [&f](int i) { return i < f.size() ? f.at(i) : QString(); };
            const QString source = at(2);
            const QString direction = at(3);
            const QString tag = at(4);
            if (f.size() < 5 || !c.toDate(at(0), QStringLiteral("dd/MM/yyyy")).isValid() || tag.trimmed().isEmpty()) {
                ++skipped;
                continue;
            }
            // The file does not hold the slot, so the section comes from the two texts; a pair
            // without a section is counted as wireless by its direction.
            const int section = GetSectionIndex(source, direction);
            if (section >= 0)
                ++Counts[size_t(section)];
            else if (direction == QLatin1String("In"))
                ++Counts[WirelessIn];
            else if (direction == QLatin1String("Out"))
                ++Counts[WirelessOut];
            // The member data of today is shown, not the columns saved with the read.
            s_stadium_tag_member member;
            lookUp(tag, member);
            List.Append({at(0), at(1), source, direction, tag, member.ID, member.PostCode, member.Age, member.Gender});
            // Lines are replayed in file order, so each tag ends inside or outside according to
            // its last In or Out with a section.
            UpdateInsideTags(tag, section);
        }
        reportSkipped(ListFileName, skipped);
        list.Close();
    }
    qCInfo(lcStadium).noquote() << "event loaded" << EventName << "reads" << List.rowCount() << "in" << InTotal()
                                << "out" << OutTotal() << "inside" << CurrentAccumulative();
}

// Units.csv stays, and so do the counts and the list in memory.
void TStadiumEvent::DeleteEventFiles()
{
    if (!OverviewFileName.isEmpty())
        clFile::Delete(OverviewFileName);
    if (!ListFileName.isEmpty())
        clFile::Delete(ListFileName);
}

void TStadiumEvent::RefreshMemberColumns()
{
    for (int r = 0; r < List.rowCount(); ++r) {
        s_stadium_tag_member member;
        // A tag with no member found keeps the columns it has.
        if (lookUp(List.Row(r)[TStadiumListModel::Tag], member))
            List.SetMember(r, member.ID, member.PostCode, member.Age, member.Gender);
    }
}
