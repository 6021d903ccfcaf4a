#pragma once

// The stadium's detail export: the live list's reads paired per tag into
// visits (an In followed by an Out) with the times inside and outside, their
// totals and averages, written with the list itself as a two-sheet workbook.

#include "rfid/StadiumEvent.h"
#include "rfid/StadiumListModel.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// One visit of a tag.
struct s_lap
{
    QDateTime InTime; // invalid: the visit has no In
    QString InText;
    QString InLocation;
    qint64 InsideTime = 0; // seconds, 0: none
    QString InsideText;
    QDateTime OutTime;
    QString OutText;
    QString OutLocation;
    qint64 OutsideTime = 0; // seconds, 0: none
    QString OutsideText;
};

namespace StadiumDetailExport {

enum Column {
    ColID,
    ColTag,
    ColPostCode,
    ColAge,
    ColGender,
    ColLaps,
    ColTotalIn,
    ColTotalOut,
    ColAverageIn,
    ColAverageOut,
    ColLap,
    ColIn,
    ColInLocation,
    ColInside,
    ColOut,
    ColOutLocation,
    ColOutside,
    ColumnCount
};

QStringList Headers();
QList<int> ColumnWidths();

// A time of whole seconds as "hh:mm:ss"; false for 24 hours or more.
bool SecondsToTime(qint64 seconds, QString &text);
// Completes a visit (its inside time, the previous visit's outside time) and appends it.
void AddVisit(QList<s_lap> &visits, s_lap visit);
// The visits of one tag's reads, in list order.
QList<s_lap> BuildVisits(const QList<TStadiumListRow> &reads);
// The sheet "Detail": the header row and one row per visit of every tag with a visit.
QList<QStringList> BuildDetailRows(const QList<TStadiumListRow> &list,
                                   const std::function<bool(const QString &, s_stadium_tag_member &)> &findMember);
// Writes both sheets; false, with a reason, when the file was not written.
bool WriteWorkbook(const QString &path, const QList<TStadiumListRow> &list,
                   const std::function<bool(const QString &, s_stadium_tag_member &)> &findMember, QString &error);

} // namespace StadiumDetailExport
