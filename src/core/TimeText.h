#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Shared texts of times, dates, race titles and places, so that every screen,
// printout and file shows them alike. Times are unsigned 32-bit millisecond
// counts; a negative count passed in shows as its unsigned equivalent.

// Duration texts; `thousandths` writes three fraction digits instead of two.
QString FormatRaceTime(quint32 ms, bool thousandths);    // form chosen by magnitude
QString FormatTimeHMS(quint32 ms, bool thousandths);     // hh:mm:ss.xx
QString FormatTimeMMSS(quint32 ms, bool thousandths);    // mm:ss.xx
QString FormatTimeMSS(quint32 ms, bool thousandths);     // m:ss.xx
QString FormatTimeSS(quint32 ms, bool thousandths);      // ss.xx, seconds not wrapped
QString FormatTimeHMSWhole(quint32 ms);                  // hh:mm:ss
QString FormatTimeHMSTenths(quint32 ms);                 // hh:mm:ss.x (running clocks)
QString FormatTimeTrimmed(quint32 ms, bool thousandths); // hh:mm:ss.xx without leading zeros and colons
QString FormatRaceTimeShort(quint32 ms);
QString FormatTimeHMSCentis(quint32 ms);
QString FormatTimeMMSSCentis(quint32 ms);
QString FormatTimeMSSCentis(quint32 ms);
QString FormatTimeSSCentis(quint32 ms);
QString FormatTimeTrimmedCentis(quint32 ms);

// Reads "h:m:s.f" style texts (any leading parts may be missing). The digits
// after "." are a decimal fraction of a second: "12.5" is 12 s 500 ms,
// "12.345" 12 s 345 ms. Parts that are no number count as 0. A negative part
// or a total beyond the 32-bit range is no time: 0 ms, and an empty
// normalised text.
void ParseTimeTextParts(const QString &text, qint32 &hours, qint32 &minutes, qint32 &seconds, qint32 &ms);
quint32 ParseTimeTextMs(const QString &text);
quint32 TimePartsToMs(qint32 hours, qint32 minutes, qint32 seconds, qint32 ms);
// The parts of a time text as hh:mm:ss.xx, without carrying over.
QString NormaliseTimeText(const QString &text);

// DD-MM-YYYY, the name of the day folders. A date before 2000 (or none)
// stands for today.
QString FormatFolderDate(const QDateTime &date);
QString GetTodayFolderDate();
// Reads a day-month-year text in the usual orders ("16-05-2019",
// "16/05/2019", "2019-05-16", "05-16-2019"); an invalid QDateTime when the
// text holds no calendar date.
QDateTime ParseDateText(const QString &text, quint16 &day, quint16 &month, quint16 &year);
QDateTime DateFromText(const QString &text);

// A race title is a fixed 30-byte field: the text, zero-filled; a title of 30
// bytes has no terminating zero.
constexpr int RaceTitleSize = 30;
// "Race-007 - 10-12-26 - 14-05G": number, date and time of now, G for gated.
void MakeRaceTitle(char *field, quint16 number, bool gated);
// Rewrites the title only when its number or date changed, so a title keeps
// the time at which it was made.
void RefreshRaceTitle(char *field, quint16 number);

// English ordinal suffixes: 1st, 2nd, 3rd, 11th, 21st, 112th. The shared
// race services offer these under their own class; from inside a member of
// the same name call them as ::GetOrdinalSuffix.
QString GetOrdinalSuffix(int n);
// Appends the suffix to a text that holds a number of 1 or more.
void AppendOrdinalSuffix(QString &text);
QString GetDayOrdinalSuffix(const QDateTime &date);
