/*
 * Turns millisecond counts into duration texts and back, and builds and reads dates, race titles
 * and ordinal suffixes. The duration formatters split a count with fields() and differ in the
 * units they print; FormatRaceTime picks among them by size. In the other direction
 * ParseTimeTextParts cuts a text into parts, and partsInRange decides whether they make a time.
 * Texts for the present moment take it from PlatformClock.
 */
#include "core/TimeText.h"

#include "core/Pc_file.h"
#include "platform/PlatformClock.h"

#include <cstring>

namespace {

struct TimeFields
{
    quint32 hours, minutes, seconds, hundredths, tenths, thousandths;
};

// The three fraction fields are the same fraction at different precision, not parts to add up:
// 3723456 ms gives 1 h, 2 min, 3 s with tenths 4, hundredths 45 and thousandths 456. Division cuts
// and never rounds, so 59999 ms shows as 59.99, not 60.00.
TimeFields fields(quint32 t)
{
    return {t / 3600000u, (t / 60000u) % 60u, (t / 1000u) % 60u, (t % 1000u) / 10u, (t % 1000u) / 100u, t % 1000u};
}

// A text as a decimal integer, 0 when it is not one.
qint32 numberOf(const QString &text)
{
    bool ok = false;
    const qint32 v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

// The digits after the full stop as a fraction of a second, in milliseconds.
qint32 fractionMs(const QString &digits)
{
    if (digits.isEmpty())
        return 0;
    // toInt alone would accept a sign, so the digits are checked one by one and "-5" counts as 0.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    // Padding on the right gives each digit its place value: "5" becomes 500 ms, "05" 50 ms, and
    // "3456" is cut to 345 ms.
    return digits.left(3).leftJustified(3, QLatin1Char('0')).toInt();
}

// The stamp has 27 characters for a number up to 999 and 29 for one of five digits, so with the
// gate letter it still fits the 30 bytes.
QByteArray titleStamp(quint16 number)
{
    // The clock is read once, so date and time cannot fall on different sides of midnight.
    const QDateTime now = PlatformClock::now();
    const QDate d = now.date();
    const QTime t = now.time();
    return QString::asprintf("Race-%03u - %02d-%02d-%02d - %02d-%02d", unsigned(number), d.day(), d.month(),
                             d.year() % 100, t.hour(), t.minute())
        .toLatin1();
}

// The field must have room for RaceTitleSize bytes. All of them are written, so nothing of a
// longer earlier title remains.
void storeTitle(char *field, const QByteArray &text)
{
    const qsizetype n = qMin<qsizetype>(text.size(), RaceTitleSize);
    std::memcpy(field, text.constData(), size_t(n));
    std::memset(field + n, 0, size_t(RaceTitleSize - n));
}

} // namespace

QString FormatTimeHMS(quint32 ms, bool thousandths)
{
    // Written digit by digit: every new record's time is formatted (marks,
    // log, grid), and a formatted print is several times dearer.
    const TimeFields f = fields(ms);
    // The longest text, with four hour digits and thousandths, takes 14 characters; no terminating
    // zero is written, hence the length passed at the end.
    char text[24];
    char *p = text;
    auto digits = [&p](quint32 v, int width) {
        // Fills from the right, since v % 10 yields the last digit first. Digits beyond the width
        // would be lost, which is why the hours get a width that fits their value.
        for (int i = width - 1; i >= 0; --i, v /= 10)
            p[i] = char('0' + v % 10);
        p += width;
    };
    digits(f.hours, f.hours >= 1000 ? 4 : f.hours >= 100 ? 3 : 2); // at most 1193 hours
    *p++ = ':';
    digits(f.minutes, 2);
    *p++ = ':';
    digits(f.seconds, 2);
    *p++ = '.';
    if (thousandths)
        digits(f.thousandths, 3);
    else
        digits(f.hundredths, 2);
    return QString::fromLatin1(text, p - text);
}

// Whole hours are dropped: 3661230 ms reads 01:01.23. FormatRaceTime therefore sends counts from
// one hour up to FormatTimeHMS.
QString FormatTimeMMSS(quint32 ms, bool thousandths)
{
    const TimeFields f = fields(ms);
    return thousandths ? QString::asprintf("%02u:%02u.%03u", f.minutes, f.seconds, f.thousandths)
                       : QString::asprintf("%02u:%02u.%02u", f.minutes, f.seconds, f.hundredths);
}

QString FormatTimeMSS(quint32 ms, bool thousandths)
{
    const TimeFields f = fields(ms);
    return thousandths ? QString::asprintf("%01u:%02u.%03u", f.minutes, f.seconds, f.thousandths)
                       : QString::asprintf("%01u:%02u.%02u", f.minutes, f.seconds, f.hundredths);
}

QString FormatTimeSS(quint32 ms, bool thousandths)
{
    const TimeFields f = fields(ms);
    // The full count of seconds, not the one within the minute: 75250 ms reads 75.25.
    const quint32 seconds = ms / 1000u;
    return thousandths ? QString::asprintf("%02u.%03u", seconds, f.thousandths)
                       : QString::asprintf("%02u.%02u", seconds, f.hundredths);
}

QString FormatRaceTime(quint32 ms, bool thousandths)
{
    if (ms >= 3600000u)
        return FormatTimeHMS(ms, thousandths);
    // The strict comparisons leave the exact limit to the shorter form: 60000 ms reads 60.00,
    // while 60001 ms reads 1:00.00.
    if (ms > 600000u)
        return FormatTimeMMSS(ms, thousandths);
    if (ms > 60000u)
        return FormatTimeMSS(ms, thousandths);
    return FormatTimeSS(ms, thousandths);
}

QString FormatTimeHMSWhole(quint32 ms)
{
    const TimeFields f = fields(ms);
    return QString::asprintf("%02u:%02u:%02u", f.hours, f.minutes, f.seconds);
}

QString FormatTimeHMSTenths(quint32 ms)
{
    const TimeFields f = fields(ms);
    return QString::asprintf("%02u:%02u:%02u.%01u", f.hours, f.minutes, f.seconds, f.tenths);
}

QString FormatTimeTrimmed(quint32 ms, bool thousandths)
{
    QString text = FormatTimeHMS(ms, thousandths);
    qsizetype lead = 0;
    // Stops at the full stop at the latest, so 65200 ms becomes 1:05.20, and 0 ms is left as .00
    // and gets its zero back below.
    while (lead < text.size() && (text.at(lead) == QLatin1Char('0') || text.at(lead) == QLatin1Char(':')))
        ++lead;
    text.remove(0, lead);
    if (text.startsWith(QLatin1Char('.')))
        text.prepend(QLatin1Char('0'));
    return text;
}

QString FormatRaceTimeShort(quint32 ms)
{
    return FormatRaceTime(ms, false);
}

QString FormatTimeHMSCentis(quint32 ms)
{
    return FormatTimeHMS(ms, false);
}

QString FormatTimeMMSSCentis(quint32 ms)
{
    return FormatTimeMMSS(ms, false);
}

QString FormatTimeMSSCentis(quint32 ms)
{
    return FormatTimeMSS(ms, false);
}

QString FormatTimeSSCentis(quint32 ms)
{
    return FormatTimeSS(ms, false);
}

QString FormatTimeTrimmedCentis(quint32 ms)
{
    return FormatTimeTrimmed(ms, false);
}

// Cuts from left to right but assigns from right to left, so that missing leading parts end up as
// 0: "1:05.20" gives 200 ms, 5 s, 1 min and 0 h. Without a full stop the last part is the seconds.
void ParseTimeTextParts(const QString &text, qint32 &hours, qint32 &minutes, qint32 &seconds, qint32 &ms)
{
    QString parts[4];
    int filled = 0;
    bool hasFraction = false;
    QString current;
    const auto store = [&] {
        // Parts after the fourth are dropped.
        if (filled < 4)
            parts[filled++] = current;
        current.clear();
    };
    for (const QChar c : text) {
        if (c == QLatin1Char(':') || c == QLatin1Char('.')) {
            store();
            if (c == QLatin1Char('.'))
                hasFraction = true;
        } else {
            current.append(c);
        }
    }
    store();

    hours = minutes = seconds = ms = 0;
    // The fraction must be taken off first, or it would be read as seconds. It is trimmed because
    // fractionMs accepts digits only.
    if (hasFraction && filled > 0)
        ms = fractionMs(parts[--filled].trimmed());
    if (filled > 0)
        seconds = numberOf(parts[--filled]);
    if (filled > 0)
        minutes = numberOf(parts[--filled]);
    if (filled > 0)
        hours = numberOf(parts[--filled]);
}

namespace {

// False for a negative part or a total beyond the 32-bit millisecond range:
// such a text is no time, never a wrapped one.
bool partsInRange(qint32 hours, qint32 minutes, qint32 seconds, qint32 ms, quint32 &total)
{
    if (hours < 0 || minutes < 0 || seconds < 0 || ms < 0)
        return false;
    // Summed in 64 bits, where even the largest parts cannot wrap; 1193:02:47.295 is the longest
    // time that passes.
    const quint64 sum = quint64(hours) * 3600000u + quint64(minutes) * 60000u + quint64(seconds) * 1000u + quint64(ms);
    if (sum > 0xFFFFFFFFu)
        return false;
    total = quint32(sum);
    return true;
}

} // namespace

// A result of 0 means either a zero time or refused parts; NormaliseTimeText tells the two apart
// by its empty text.
quint32 TimePartsToMs(qint32 hours, qint32 minutes, qint32 seconds, qint32 ms)
{
    quint32 total = 0;
    return partsInRange(hours, minutes, seconds, ms, total) ? total : 0;
}

quint32 ParseTimeTextMs(const QString &text)
{
    qint32 h, m, s, ms;
    ParseTimeTextParts(text, h, m, s, ms);
    return TimePartsToMs(h, m, s, ms);
}

QString NormaliseTimeText(const QString &text)
{
    qint32 h, m, s, ms;
    ParseTimeTextParts(text, h, m, s, ms);
    quint32 total = 0;
    if (!partsInRange(h, m, s, ms, total))
        return QString();
    // Only the total was checked, so "90:00" stays 00:90:00.00. Dividing by 10 cuts the
    // milliseconds: "12.345" gives 00:00:12.34.
    return QString::asprintf("%02d:%02d:%02d.%02d", h, m, s, ms / 10);
}

QString FormatFolderDate(const QDateTime &date)
{
    QDate d = date.isValid() ? date.date() : QDate();
    if (!d.isValid() || d.year() < 2000)
        d = PlatformClock::now().date();
    return QString::asprintf("%02d-%02d-%04d", d.day(), d.month(), d.year());
}

QString GetTodayFolderDate()
{
    return FormatFolderDate(PlatformClock::now());
}

// Reads three numbers and swaps them until they stand as day, month, year. The outs are set even
// when the result is invalid (31-02-2019 leaves 31, 2 and 2019), so they alone do not prove a
// date.
QDateTime ParseDateText(const QString &text, quint16 &day, quint16 &month, quint16 &year)
{
    QByteArray line = text.toLatin1();
    QByteArray part;
    clFile::NextField(line, part, "-/");
    qint64 first = numberOf(QString::fromLatin1(part));
    clFile::NextField(line, part, "-/");
    qint64 second = numberOf(QString::fromLatin1(part));
    qint64 third = numberOf(QString::fromLatin1(line));

    const auto isYear = [](qint64 v) { return v >= 1911 && v <= 2999; };
    // "2019-05-16" becomes 16, 5, 2019 here.
    if (isYear(first))
        std::swap(first, third);
    if (isYear(second))
        std::swap(second, third);
    // A month above 12 must be the day: "05-16-2019" becomes 16, 5. When both could be months the
    // day comes first, so "05-06-2019" is 5 June.
    if (second > 12)
        std::swap(first, second);
    if (first > 31)
        first = 0;
    if (second > 12)
        second = 0;
    if (third < 1910 || third > 3000)
        third = 0;

    // Negative numbers cannot pass the checks below; keep the outs in range.
    day = quint16(qMax<qint64>(first, 0));
    month = quint16(qMax<qint64>(second, 0));
    year = quint16(third);
    if (first <= 0 || second <= 0 || third <= 0)
        return QDateTime();
    // A day that the month does not have (31-02-2019) is no date either.
    const QDate date{int(third), int(second), int(first)};
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
}

QDateTime DateFromText(const QString &text)
{
    quint16 d, m, y;
    return ParseDateText(text, d, m, y);
}

void MakeRaceTitle(char *field, quint16 number, bool gated)
{
    storeTitle(field, titleStamp(number) + (gated ? "G" : "N"));
}

void RefreshRaceTitle(char *field, quint16 number)
{
    const QByteArray fresh = titleStamp(number);
    // The length is bounded because a full title has no terminating zero to stop at.
    const QByteArray stored(field, qstrnlen(field, RaceTitleSize));
    // The first 19 characters hold the race number and the date.
    if (fresh.left(19) != stored.left(19))
        storeTitle(field, fresh);
}

QString GetOrdinalSuffix(int n)
{
    if (n < 0)
        return QStringLiteral("th");
    // 11 to 13 break the last-digit rule in every hundred: 112 takes "th", but 121 takes "st".
    const int tens = n % 100;
    if (tens >= 11 && tens <= 13)
        return QStringLiteral("th");
    switch (n % 10) {
    case 1:
        return QStringLiteral("st");
    case 2:
        return QStringLiteral("nd");
    case 3:
        return QStringLiteral("rd");
    default:
        return QStringLiteral("th");
    }
}

void AppendOrdinalSuffix(QString &text)
{
    // numberOf gives 0 for a text that is no number, which then stays as it is.
    const qint32 n = numberOf(text);
    if (n >= 1)
        text += GetOrdinalSuffix(n);
}

QString GetDayOrdinalSuffix(const QDateTime &date)
{
    // An invalid date has day 0 and so gives "th".
    return GetOrdinalSuffix(date.date().day());
}
