#pragma once

#include "web/vlmWebData.h"

#include <QDate>
#include <QList>
#include <QString>

// The day caches of the web client's events and results (events.dat and
// results.dat in Results/<date text>/ of the centre's folder), the record
// fields they and the service's replies name, and the date and result texts
// the caches and the uploads share. Plain functions: no state, no requests.
class WebResultsCache
{
  public:
    // A day's folder name, "dd-MMM-yy" with English months.
    static QString CacheDateOf(const QDate &date);
    static QString TodayCacheDate();
    static QString DayCacheFolder(const QString &dateText);
    // A missing file leaves the list empty.
    static bool WriteEventCacheFile(const QList<s_event_guids> &list, const QString &dateText);
    static void ReadEventCacheFile(QList<s_event_guids> &list, const QString &dateText);
    static bool WriteResultCacheFile(const QList<s_event_result_guids> &list, const QString &dateText);
    static void ReadResultCacheFile(QList<s_event_result_guids> &list, const QString &dateText);

    // A reply value into the record's field of that reply key; false for a
    // key no field has (the result's event fields are never read from it).
    static bool SetEventReplyField(s_event_guids &record, const QString &key, const QString &value);
    static bool SetResultReplyField(s_event_result_guids &record, const QString &key, const QString &value);
    // Whether a unit of measure is a distance's (a field event).
    static bool IsDistanceUom(const QString &uom);

    // The first run of decimal digits as a number; 0 when there is none.
    static int FirstNumberInText(const QString &text);
    // "d/m/y" or "d-m-y" as "dd-MMM-yy" with the month in capitals; a text
    // that is no such date comes back unchanged, a month above 12 as empty.
    static QString FormatCacheDate(const QString &text, const QString &separator = QStringLiteral("-"));
    // A comparable result value as text in its result format.
    static QString FormatResultValue(int value, const QString &format);
    // A wave time as the cached results keep it: seconds, a point and the
    // hundredths as three digits ending in 0.
    static QString RaceTimeText(qint64 waveTimeMs);
};
