/*
 * Pairs the stadium list's reads into visits per tag and lays them out with the list as a
 * workbook. WriteWorkbook passes the list to BuildDetailRows, which groups the rows by tag, has
 * BuildVisits pair them and fills one row per visit; AddVisit works out the times as visits
 * arrive. Pairing follows list order without sorting, so the list is expected oldest first. The
 * functions share no state: each result depends on the arguments and the member lookup alone.
 */
#include "rfid/StadiumDetailExport.h"

#include "core/SpreadsheetIO.h"

#include <QHash>
#include <QLocale>

namespace StadiumDetailExport {

namespace {

// The list's own forms; a row whose date or time does not read is skipped.
QDateTime readTime(const TStadiumListRow &row)
{
    // The C locale keeps parsing independent of the user's regional settings.
    const QLocale c = QLocale::c();
    const QDate date = c.toDate(row[TStadiumListModel::Date], QStringLiteral("dd/MM/yyyy"));
    // Milliseconds are tried first because ProcessRead writes them; a time without them, such as
    // "10:05:09", is read by the second pattern.
    QTime time = c.toTime(row[TStadiumListModel::Time], QStringLiteral("hh:mm:ss.zzz"));
    if (!time.isValid())
        time = c.toTime(row[TStadiumListModel::Time], QStringLiteral("hh:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

QString clockText(const QDateTime &t)
{
    // AP makes hh a 12-hour field: 14:05:09 becomes "02:05:09 PM".
    return QLocale::c().toString(t, QStringLiteral("hh:mm:ss AP"));
}

// A total or average shown as a time of day: whole days drop off.
QString timeOfDayText(qint64 seconds)
{
    // The remainder is taken before the cast, so a long total still fits: 90000 seconds leave 3600
    // and give "01:00:00".
    return QLocale::c().toString(QTime(0, 0).addSecs(int(seconds % 86400)), QStringLiteral("hh:mm:ss"));
}

} // namespace

QStringList Headers()
{
    // The order must match enum Column, which indexes the cells; the two "Location" headings
    // belong to In and Out in turn.
    return {QStringLiteral("ID"),          QStringLiteral("Tag"),       QStringLiteral("Post Code"),
            QStringLiteral("Age"),         QStringLiteral("Gender"),    QStringLiteral("Laps"),
            QStringLiteral("Total In"),    QStringLiteral("Total Out"), QStringLiteral("Average In"),
            QStringLiteral("Average Out"), QStringLiteral("Lap"),       QStringLiteral("In"),
            QStringLiteral("Location"),    QStringLiteral("Inside"),    QStringLiteral("Out"),
            QStringLiteral("Location"),    QStringLiteral("Outside")};
}

QList<int> ColumnWidths()
{
    // One width per Column value, in the same order as Headers.
    return {100, 250, 100, 100, 100, 100, 100, 100, 110, 110, 100, 120, 100, 100, 120, 100, 100};
}

bool SecondsToTime(qint64 seconds, QString &text)
{
    // 86399 gives "23:59:59"; 86400 and negative values return false and leave text untouched.
    if (seconds < 0 || seconds >= 24 * 3600)
        return false;
    text = timeOfDayText(seconds);
    return true;
}

// Visits must be added in order, because each one also supplies the end of the previous visit's
// outside time. A time is filled in only when both of its ends are valid.
void AddVisit(QList<s_lap> &visits, s_lap visit)
{
    if (visit.InTime.isValid() && visit.OutTime.isValid()) {
        // Whole seconds, rounded down: 59.9 seconds count as 59. The absolute value keeps the span
        // positive even if the Out is stamped before the In. A span below one second, or of a day
        // or more, stays "none".
        const qint64 seconds = qAbs(visit.InTime.msecsTo(visit.OutTime)) / 1000;
        QString text;
        if (seconds > 0 && SecondsToTime(seconds, text)) {
            visit.InsideTime = seconds;
            visit.InsideText = text;
        }
    }
    if (!visits.isEmpty()) {
        // The reference is used up before the append below, which may move the list's elements.
        s_lap &last = visits.last();
        if (last.OutTime.isValid() && visit.InTime.isValid()) {
            const qint64 seconds = qAbs(last.OutTime.msecsTo(visit.InTime)) / 1000;
            QString text;
            if (seconds > 0 && SecondsToTime(seconds, text)) {
                last.OutsideTime = seconds;
                last.OutsideText = text;
            }
        }
    }
    visits.append(visit);
}

// The pending visit holds an In that waits for its Out. In 10:00, In 10:05, Out 10:30 gives two
// visits: the first without an Out, the second with 00:25:00 inside. An Out with no In waiting
// becomes a visit of its own.
QList<s_lap> BuildVisits(const QList<TStadiumListRow> &reads)
{
    QList<s_lap> visits;
    s_lap pending;
    for (const TStadiumListRow &row : reads) {
        const int section =
            TStadiumEvent::GetSectionIndex(row[TStadiumListModel::Source], row[TStadiumListModel::Direction]);
        if (section < 0)
            continue; // radio units' reads
        const QDateTime at = readTime(row);
        if (!at.isValid())
            continue;
        // Sections 0 and 2 are the North and South In, 1 and 3 the Outs. The side is not compared,
        // so an In at North pairs with an Out at South.
        if (section == 0 || section == 2) {
            // A second In in a row closes the waiting visit without an Out, so neither In is lost.
            if (!pending.InText.isEmpty()) {
                AddVisit(visits, pending);
                pending = s_lap();
            }
            pending.InTime = at;
            pending.InText = clockText(at);
            pending.InLocation = row[TStadiumListModel::Source];
        } else {
            pending.OutTime = at;
            pending.OutText = clockText(at);
            pending.OutLocation = row[TStadiumListModel::Source];
            AddVisit(visits, pending);
            pending = s_lap();
        }
    }
    // The last In may have no Out yet: the tag is still inside.
    if (!pending.InText.isEmpty() || !pending.OutText.isEmpty())
        AddVisit(visits, pending);
    return visits;
}

QList<QStringList> BuildDetailRows(const QList<TStadiumListRow> &list,
                                   const std::function<bool(const QString &, s_stadium_tag_member &)> &findMember)
{
    // Each tag's reads, tags in the order of their first appearance.
    QStringList order;
    // QHash has no stable order, so the tag order is kept in a separate list.
    QHash<QString, QList<TStadiumListRow>> reads;
    for (const TStadiumListRow &row : list) {
        const QString &tag = row[TStadiumListModel::Tag];
        auto it = reads.find(tag);
        if (it == reads.end()) {
            order << tag;
            it = reads.insert(tag, {});
        }
        it->append(row);
    }

    QList<QStringList> rows{Headers()};
    for (const QString &tag : order) {
        const QList<s_lap> visits = BuildVisits(reads.value(tag));
        // A tag read only by radio units, or only in rows with unreadable times, gets no row.
        if (visits.isEmpty())
            continue;
        // An index rather than a reference, since rows grows while the visits are added.
        const int first = int(rows.size());
        qint64 totalIn = 0, totalOut = 0;
        int countIn = 0, countOut = 0;
        for (int v = 0; v < visits.size(); ++v) {
            const s_lap &lap = visits.at(v);
            QStringList cells(ColumnCount);
            cells[ColLap] = QString::number(v + 1);
            cells[ColIn] = lap.InText;
            cells[ColInLocation] = lap.InLocation;
            cells[ColInside] = lap.InsideText;
            cells[ColOut] = lap.OutText;
            cells[ColOutLocation] = lap.OutLocation;
            cells[ColOutside] = lap.OutsideText;
            // Only visits with a time are counted, so the others do not lower the average: 600 and
            // 900 seconds plus one visit without a time average 750, "00:12:30".
            if (lap.InsideTime > 0) {
                totalIn += lap.InsideTime;
                ++countIn;
            }
            if (lap.OutsideTime > 0) {
                totalOut += lap.OutsideTime;
                ++countOut;
            }
            rows << cells;
        }
        // Only the tag's first row carries the member, the totals and the averages.
        QStringList &head = rows[first];
        s_stadium_tag_member member;
        if (findMember && findMember(tag, member)) {
            head[ColID] = member.ID;
            head[ColPostCode] = member.PostCode;
            head[ColAge] = member.Age;
            head[ColGender] = member.Gender;
        }
        head[ColTag] = tag;
        head[ColLaps] = QString::number(visits.size());
        const QString none = QStringLiteral("--");
        // A total above zero implies a count above zero, so the averages below cannot divide by
        // zero.
        head[ColTotalIn] = totalIn > 0 ? timeOfDayText(totalIn) : none;
        head[ColTotalOut] = totalOut > 0 ? timeOfDayText(totalOut) : none;
        // Averages keep whole seconds, as the time texts do.
        head[ColAverageIn] = totalIn > 0 ? timeOfDayText(totalIn / countIn) : none;
        head[ColAverageOut] = totalOut > 0 ? timeOfDayText(totalOut / countOut) : none;
    }
    return rows;
}

bool WriteWorkbook(const QString &path, const QList<TStadiumListRow> &list,
                   const std::function<bool(const QString &, s_stadium_tag_member &)> &findMember, QString &error)
{
    SpreadsheetIO::Sheet detail;
    detail.name = QStringLiteral("Detail");
    detail.rows = BuildDetailRows(list, findMember);
    detail.columnWidths = ColumnWidths();
    // The format function holds a reference to this local sheet's rows, so the sheet must live,
    // with its rows unchanged, until the writer has finished.
    const SpreadsheetIO::Rows &detailRows = detail.rows;
    detail.format = [&detailRows](int row, int) {
        SpreadsheetIO::CellFormat f;
        if (row == 0) {
            f.fill = 2;
            return f;
        }
        const QString lap = detailRows.at(row).value(ColLap);
        // Lap 1 marks the first row of a tag, so the dashed line separates one tag's block from
        // the previous one.
        if (lap == QLatin1String("1")) {
            f.topDashed = true;
            f.fill = 24;
            return f;
        }
        bool ok = false;
        const int n = lap.toInt(&ok);
        // Later laps alternate: 2, 4 and so on take one fill, 3, 5 and so on the other.
        f.fill = ok && n % 2 == 0 ? 2 : 15;
        return f;
    };

    SpreadsheetIO::Sheet sheet;
    sheet.name = QStringLiteral("List");
    QStringList header;
    // Headings and widths come from the list model, so this sheet follows its columns.
    for (int c = 0; c < TStadiumListModel::ColumnCount; ++c) {
        header << TStadiumListModel::HeaderText(c);
        sheet.columnWidths << TStadiumListModel::ColumnWidth(c);
    }
    sheet.rows << header;
    for (const TStadiumListRow &row : list)
        sheet.rows << QStringList(row.begin(), row.end());
    const SpreadsheetIO::Rows &listRows = sheet.rows;
    sheet.format = [&listRows](int row, int column) {
        SpreadsheetIO::CellFormat f;
        if (row == 0)
            return f;
        // value() gives an empty text for a column beyond the row, which then matches no fill.
        const QString text = listRows.at(row).value(column);
        if (column == TStadiumListModel::Source) {
            if (text == QLatin1String("North")) {
                f.fill = 5;
                f.font = 2;
            } else if (text == QLatin1String("South")) {
                f.fill = 6;
            }
        } else if (column == TStadiumListModel::Direction) {
            if (text == QLatin1String("In"))
                f.fill = 4;
            else if (text == QLatin1String("Out"))
                f.fill = 3;
        } else if (column == TStadiumListModel::Gender) {
            if (text == QLatin1String("M"))
                f.fill = 17;
            else if (text == QLatin1String("F"))
                f.fill = 22;
        }
        return f;
    };
    return SpreadsheetIO::writeXlsxSheets(path, {detail, sheet}, error);
}

} // namespace StadiumDetailExport
