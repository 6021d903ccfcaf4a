#include "core/EventCatalogueParse.h"

#include "core/Registry.h"

#include <QStringList>

#include <limits>

namespace {

bool isTimeFormat(const QString &format)
{
    static const QStringList formats = {"ss.ss",    "ss.ms",    "m.ss.ss",     "m.ss.ms",
                                        "mm.ss.ss", "mm.ss.ms", "hh.mm.ss.ss", "hh.mm.ss.ms"};
    return formats.contains(format);
}

bool isDistanceFormat(const QString &format)
{
    static const QStringList formats = {"m.mm", "m.cm", "mm.mm", "mm.cm"};
    return formats.contains(format);
}

// Reads a run of decimal digits from position i on (possibly none). Values
// are capped so that a long run of digits from a download cannot overflow.
qint64 readGroup(const QString &text, qsizetype &i)
{
    qint64 value = 0;
    while (i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128) {
        if (value < 1000000000LL)
            value = value * 10 + (text.at(i).unicode() - '0');
        ++i;
    }
    return value;
}

// Reads the digits of a decimal fraction as a whole number of 1/10^places
// units: one digit counts tenths, and digits beyond `places` are dropped.
qint64 readFraction(const QString &text, qsizetype &i, int places)
{
    qint64 value = 0;
    int taken = 0;
    while (i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128) {
        if (taken < places) {
            value = value * 10 + (text.at(i).unicode() - '0');
            ++taken;
        }
        ++i;
    }
    if (taken == 0)
        return 0;
    for (; taken < places; ++taken)
        value *= 10;
    return value;
}

bool charIs(const QString &text, qsizetype i, QChar c)
{
    return i < text.size() && text.at(i) == c;
}

int clampToInt(qint64 value)
{
    return int(qMin<qint64>(value, std::numeric_limits<int>::max()));
}

} // namespace

int FindEventCatalogueIndex(const QString &eventName)
{
    if (!TRegForm)
        return 0;
    const int size = int(TRegForm->NewEventCount);
    // Names are compared in place: a copy of every entry per look-up (a
    // dozen texts each) held the screen for seconds when a saved race's
    // records were looked up one by one.
    const QList<s_event_entry> &events = TRegForm->EventList;
    for (int i = 1; i < size; ++i) {
        const bool listed = i < events.size();
        if (listed ? events.at(i).name == eventName : eventName.isEmpty())
            return i;
    }
    return qMax(size, 0);
}

int ParseAge(const QString &age)
{
    bool ok = false;
    const int value = age.toInt(&ok, 10);
    return ok ? value : 105;
}

int ParseGender(const QString &gender)
{
    if (gender == QLatin1String("M") || gender == QLatin1String("Male") || gender == QLatin1String("Boys"))
        return 0;
    if (gender == QLatin1String("F") || gender == QLatin1String("Female") || gender == QLatin1String("Girls"))
        return 1;
    if (gender == QLatin1String("Mixed"))
        return 2;
    return 3;
}

QString TimeTextToSecondsText(const QString &text)
{
    // Each part runs up to its separator; a missing separator gives the rest
    // of the text to that part and leaves the later ones empty.
    QString rest = text;
    const auto cut = [&rest](QChar separator) {
        const qsizetype p = rest.indexOf(separator);
        QString part = p < 0 ? rest : rest.left(p);
        rest = p < 0 ? QString() : rest.mid(p + 1);
        return part;
    };
    const QString hoursText = cut(QLatin1Char(':'));
    const QString minutesText = cut(QLatin1Char(':'));
    const QString secondsText = cut(QLatin1Char('.'));
    const QString fractionText = rest;

    // Digits only, so a sign or blank is no number; at most nine digits keeps
    // the total well inside 64 bits.
    const auto number = [](const QString &part) -> qint64 {
        if (part.isEmpty() || part.size() > 9)
            return -1;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return -1;
        return part.toLongLong();
    };
    const qint64 hours = number(hoursText);
    const qint64 minutes = number(minutesText);
    const qint64 seconds = number(secondsText);
    qint64 fraction = number(fractionText);
    if (fractionText.size() == 1)
        fraction *= 100;
    else if (fractionText.size() == 2)
        fraction *= 10;
    if (hours < 0 || minutes < 0 || seconds < 0 || fraction < 0)
        return QString();
    const qint64 t = hours * 3600000 + minutes * 60000 + seconds * 1000 + fraction;
    return QString::number(t / 1000) + QLatin1Char('.') + QString::number(t % 1000).rightJustified(3, QLatin1Char('0'));
}

int ParseResultFormat(const QString &result, const QString &format)
{
    if (result.isEmpty())
        return 0;
    qsizetype i = 0;
    if (isTimeFormat(format)) {
        qint64 hours = 0, minutes = 0, seconds = 0;
        const qint64 first = readGroup(result, i);
        if (charIs(result, i, QLatin1Char('.'))) {
            seconds = first;
        } else {
            ++i;
            const qint64 second = readGroup(result, i);
            if (charIs(result, i, QLatin1Char('.'))) {
                minutes = first;
                seconds = second;
            } else {
                ++i;
                hours = first;
                minutes = second;
                seconds = readGroup(result, i);
            }
        }
        ++i; // the character after the seconds
        // The fraction is decimal: 1 digit tenths, 2 hundredths, 3 thousandths.
        const qint64 ms = readFraction(result, i, 3);
        return clampToInt(ms + seconds * 1000 + minutes * 60000 + hours * 3600000);
    }
    if (isDistanceFormat(format)) {
        const qint64 metres = readGroup(result, i);
        ++i;
        const qint64 centimetres = readFraction(result, i, 2);
        return clampToInt(metres * 100 + centimetres);
    }
    return 0;
}
