/*
 * Formats dates and times for race records, turns decimal seconds into milliseconds rounded to
 * hundredths, and fills the hardware report from the registry form, the clock and the program's
 * version.
 */
#include "external/ExternalSourceTexts.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "platform/PlatformClock.h"
#include "web/vlmWebReports.h"

#include <QApplication>
#include <QLocale>
#include <QRegularExpression>

namespace {
// In hundredths this is 36,000,000, so a result in milliseconds stays below 360,000,000 and fits
// quint32.
constexpr quint64 kLimitCentis = 100ull * 3600 * 100; // 100 hours
} // namespace

QString GatedRecordDate(const QDate &date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QString LongTimeText(const QTime &time)
{
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // A zone name would not fit a race record's time and says nothing here.
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    // Turns a format such as "h:mm:ss AP t" into "h:mm:ss AP"; the trim below covers a zone at the
    // front.
    format.remove(zone);
    return time.toString(format.trimmed());
}

bool DecimalSecondsToCentisMs(const QString &text, quint32 &ms)
{
    static const QRegularExpression shape(QStringLiteral("^\\s*\\+?(\\d*)(?:\\.(\\d*))?\\s*$"));
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch())
        return false;
    const QString whole = match.captured(1);
    const QString fraction = match.captured(2);
    // The pattern lets both parts be empty, so a blank text or a lone point is refused here.
    if (whole.isEmpty() && fraction.isEmpty())
        return false;
    // Whole seconds beyond the limit need no exact value: they are refused.
    if (whole.size() > 9)
        return false;
    quint64 centis = whole.isEmpty() ? 0 : whole.toULongLong() * 100;
    // Padding guarantees three digits: "7.5" gives "500". "12.3456" keeps "345", so 1200 + 34 =
    // 1234, and the third digit, 5, rounds it up to 1235, or 12350 ms.
    const QString digits = (fraction + QStringLiteral("000")).left(3);
    centis += quint64(digits.left(2).toInt());
    if (digits.at(2) >= QLatin1Char('5'))
        ++centis;
    if (centis >= kLimitCentis)
        return false;
    ms = quint32(centis * 10);
    return true;
}

s_unit_upload ReaderHardwareReport()
{
    s_unit_upload report;
    report.uploaded = QStringLiteral("false");
    report.date = GetTodayFolderDate();
    report.time = PlatformClock::now().toString(QStringLiteral("hh:mm:ss"));
    report.position = TRegForm ? TRegForm->Position : QString();
    report.version = GetVersionMajorMinor();
    report.rating = QStringLiteral("0");
    report.description = QApplication::applicationDisplayName();
    report.gated_direction = QStringLiteral("0");
    return report;
}
