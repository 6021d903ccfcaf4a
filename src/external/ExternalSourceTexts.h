#pragma once

// Small texts the timing-box readers and the photo-finish readers share, and
// the hardware report their screens hand to the web client.

#include <QDateTime>
#include <QString>
#include <QtGlobal>

struct s_unit_upload;

// "dd/MM/yyyy", the date of a gated race record.
QString GatedRecordDate(const QDate &date);
// The time of day in the system locale's long time format, without the time
// zone that some locales append.
QString LongTimeText(const QTime &time);
// A time in seconds as a decimal text ("9.995", C locale) to milliseconds,
// rounded half up to hundredths: 9.995 gives 10000. False for a text that
// is not a plain non-negative decimal number or that is 100 hours or more.
bool DecimalSecondsToCentisMs(const QString &text, quint32 &ms);
// The hardware report of a reader screen: not uploaded, today's day folder,
// the time, "Position", the program's version, rating and gated direction
// "0", the application title; no units.
s_unit_upload ReaderHardwareReport();
