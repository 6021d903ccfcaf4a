/*
 * Converts between stored values and the texts shown for member names, tags, wave times and
 * seasons, and checks typed text. The functions keep no state and take today's date as an
 * argument, so the same input gives the same result. The season functions build on each other:
 * SeasonText fixes one spelling, SeasonList collects folder and calendar seasons in it, and
 * SelectedSeason picks from such a list.
 */
#include "settings/SettingsTexts.h"

#include "web/vlmWeb.h"

#include <QLocale>

#include <limits>

#include <cmath>

namespace SettingsTexts {

QString JoinSurnameFirstName(const QString &firstName, const QString &surname)
{
    QString text = surname;
    if (!firstName.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += firstName;
    }
    return text;
}

void SplitNameCell(const QString &cell, QString &firstName, QString &surname)
{
    // Searching from the end keeps a comma inside the surname: "Smith, Jr, Anna" gives "Smith, Jr"
    // and "Anna".
    const qsizetype comma = cell.lastIndexOf(QLatin1Char(','));
    if (comma < 0) {
        firstName = cell;
        surname.clear();
        return;
    }
    surname = cell.left(comma);
    // The blank the grid puts after the comma is not part of the name.
    firstName = cell.mid(comma + 2);
}

QString ShortRFIDText(const QString &text)
{
    return text.size() > 12 ? QStringLiteral("...") + text.right(10) : text;
}

qint32 ParseWaveTime(const QString &text, bool *readable)
{
    if (readable)
        *readable = true;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    if (t.contains(QLatin1Char(':')))
        // The result parser reads hours, minutes and seconds; two groups
        // without a point are hours and minutes.
        return qint32(TvlmWebForm::ParseResultFormat(t, QStringLiteral("hh.mm.ss.ss")));
    bool ok = false;
    // The C locale makes the decimal sign a point whatever the system's language. "0.375" becomes
    // 32,400,001 ms, one past 9:00:00, while "25" would be 2,160,000,001 ms, too large for 32 bits
    // and so unreadable. A negative number within range stays readable and negative, so callers
    // must test the sign.
    const double days = QLocale::c().toDouble(t, &ok);
    // Computed wide: a large fraction of a day must not wrap into a time.
    const double ms = std::floor(days * 86400000.0) + 1.0;
    if (!ok || !std::isfinite(days) || ms < double(std::numeric_limits<qint32>::min()) ||
        ms > double(std::numeric_limits<qint32>::max())) {
        if (readable)
            *readable = false;
        return 0;
    }
    return qint32(qint64(ms));
}

// 2023 gives "2023/24", as 2023 - 1999 = 24.
QString SeasonText(int firstYear)
{
    return QStringLiteral("%1/%2")
        .arg(firstYear, 4, 10, QLatin1Char('0'))
        .arg(firstYear - 1999, 2, 10, QLatin1Char('0'));
}

int CurrentSeasonFirstYear(const QDate &today)
{
    // June 2024 still belongs to season 2023; July 2024 begins season 2024.
    return today.month() <= 6 ? today.year() - 1 : today.year();
}

QStringList SeasonList(const QStringList &folderNames, const QString &storedSeason, const QDate &today)
{
    QStringList list;
    for (const QString &name : folderNames) {
        if (name.size() != 7 || name.startsWith(QLatin1Char('.')))
            continue;
        bool ok = false;
        int y = name.left(4).toInt(&ok);
        if (!ok)
            y = 0;
        int s = name.right(2).toInt(&ok);
        if (!ok)
            s = 0;
        // The fifth character is not checked, so a folder "2023-24" is listed as "2023/24".
        // Comparing the rebuilt text also folds two spellings of one season into a single entry.
        if (y > 2000 && s == y - 1999 && !list.contains(SeasonText(y)))
            list << SeasonText(y);
    }
    if (!storedSeason.isEmpty() && !list.contains(storedSeason))
        list << storedSeason;
    const int first = CurrentSeasonFirstYear(today);
    for (int y = first; y <= first + 2; ++y)
        if (y > 2000 && !list.contains(SeasonText(y)))
            list << SeasonText(y);
    return list;
}

QString SelectedSeason(const QStringList &seasons, const QString &storedSeason, const QDate &today)
{
    // The match ignores case but returns the list's own spelling; an empty stored season never
    // matches.
    for (const QString &s : seasons)
        if (s.compare(storedSeason, Qt::CaseInsensitive) == 0 && !storedSeason.isEmpty())
            return s;
    const int first = CurrentSeasonFirstYear(today);
    return first > 2000 && seasons.contains(SeasonText(first)) ? SeasonText(first) : QString();
}

int CompletionIndex(const QStringList &items, const QString &typed)
{
    if (typed.isEmpty())
        return -1;
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).left(typed.size()).compare(typed, Qt::CaseInsensitive) == 0 &&
            items.at(i).size() >= typed.size())
            return i;
    return -1;
}

bool HasGuidForm(const QString &text)
{
    // 32 digits and 4 hyphens make 36, so a GUID written in braces, at 38, fails here.
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (u != '-')
                return false;
        } else if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace SettingsTexts
