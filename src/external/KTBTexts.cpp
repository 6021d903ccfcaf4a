/*
 * Turns the texts two timing boxes send for events, age groups, genders and lane times into the
 * texts the race records use. Both event lookups run through one template that scans a constant
 * table of code and catalogue index; the other functions work on their arguments alone, so there
 * is no shared state and no order of calls. An unknown event gives an empty text, while an unknown
 * gender or a time of another shape comes back unchanged.
 */
#include "external/KTBTexts.h"

#include "core/SharedHelpers.h"

#include <array>
#include <utility>

namespace {

using EventCode = std::pair<const char *, int>; // as the box sends it, catalogue index

// The spaces are part of each key, so " 800M  " matches and "800M" does not; trimming the text
// before the lookup would break it.
const std::array<EventCode, 25> KTB201DEventCodes{{
    {"800M MR", 76}, {"4*100MR", 20}, {"4*100 R", 20}, {"1500M W", 49}, {"1100M W", 44},
    {"700M W ", 72}, {"1500M  ", 47}, {" 800M  ", 75}, {" 700M  ", 70}, {" 500M  ", 65},
    {" 400M  ", 18}, {"300M H ", 16}, {" 300M  ", 15}, {"250M H ", 13}, {" 200M  ", 10},
    {" 150M  ", 8},  {" 145M  ", 7},  {"100M H ", 3},  {"120M HC", 6},  {" 100M  ", 2},
    {" 90M H ", 40}, {" 80M H ", 35}, {"  70M  ", 32}, {" 60M H ", 28}, {"  60M  ", 27},
}};

// Many codes share index 78, so "750M" and "5000M" get the same catalogue name.
const std::array<EventCode, 55> KTB301DEventCodes{{
    {"800M MR", 76}, {"4*100MR", 20}, {"4*100 R", 20}, {"1500M W", 49}, {"1100M W", 44}, {"700M W", 72}, {"1500M", 47},
    {"800M", 75},    {"700M", 70},    {"500M", 65},    {"400M", 18},    {"300M H", 16},  {"300M", 15},   {"250M H", 13},
    {"200M", 10},    {"150M", 8},     {"145M", 7},     {"100M H", 3},   {"120M HC", 6},  {"100M", 2},    {"90M H", 40},
    {"80M H", 35},   {"70M", 32},     {"60M H", 28},   {"60M", 27},     {"70MH", 32},    {"80MH", 35},   {"90MH", 40},
    {"100MH", 3},    {"120HC", 6},    {"200MH", 11},   {"250MH", 13},   {"300MH", 16},   {"600M", 69},   {"700MW", 72},
    {"750M", 78},    {"1000M", 78},   {"1000MW", 78},  {"1100MW", 44},  {"1200M", 78},   {"1200MW", 78}, {"1500MW", 49},
    {"1800MW", 78},  {"2000M", 78},   {"2000MW", 78},  {"2000MSC", 80}, {"2400MW", 78},  {"3000M", 55},  {"4000M", 78},
    {"5000M", 78},   {"10000M", 78},  {"4*100MR", 20}, {"4*200MR", 21}, {"4*400MR", 22}, {"800MMR", 76},
}};

template <size_t N> QString EventName(const std::array<EventCode, N> &table, const QString &text)
{
    for (const EventCode &code : table)
        if (text == QLatin1String(code.first))
            return GetEventNameByIndex(code.second); // the first match decides
    return QString();
}

// A whole number of the box, 0 for a text that is none (or is negative).
int BoxNumber(const QString &text)
{
    // A number too large for an int also fails the conversion and gives 0.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok && value > 0 ? value : 0;
}

} // namespace

QString KTB201DEventName(const QString &printed)
{
    return EventName(KTB201DEventCodes, printed);
}

QString KTB301DEventName(const QString &field)
{
    return EventName(KTB301DEventCodes, field);
}

bool SplitBoxAgeGroup(const QString &text, QString &age, QString &gender)
{
    // The size test must come first, as it guards both at() calls. On false, age and gender keep
    // what the caller had in them.
    if (text.size() < 2 || text.at(0) != QLatin1Char('U') || !text.at(1).isDigit())
        return false;
    // "U12aB" gives "U12" and "aB"; "U9G" has one digit and gives "U9" and "G".
    const int length = text.size() > 2 && text.at(2).isDigit() ? 3 : 2;
    age = text.left(length);
    gender = text.mid(length);
    return true;
}

QString MapBoxGender(const QString &gender)
{
    if (gender == QLatin1String("B") || gender == QLatin1String("aB") || gender == QLatin1String("bB"))
        return QStringLiteral("M");
    if (gender == QLatin1String("G") || gender == QLatin1String("aG") || gender == QLatin1String("bG"))
        return QStringLiteral("F");
    return gender;
}

QString KTB301DTimeText(const QString &field)
{
    const qsizetype colon = field.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return field;
    const QString rest = field.mid(colon + 1);
    const qsizetype point = rest.indexOf(QLatin1Char('.'));
    if (rest.isEmpty() || point < 0 || point + 1 >= rest.size())
        return field;
    int minutes = BoxNumber(field.left(colon));
    int seconds = BoxNumber(rest.left(point));
    const QString fraction = rest.mid(point + 1);
    int hundredths = 0;
    // The number of digits sets the scale: ".5" is 50 hundredths, ".05" is 5 and ".057" is (57 +
    // 5) / 10 = 6.
    if (fraction.size() == 1)
        hundredths = BoxNumber(fraction) * 10; // tenths
    else if (fraction.size() == 2)
        hundredths = BoxNumber(fraction);
    else
        hundredths = (BoxNumber(fraction.left(3)) + 5) / 10; // thousandths, rounded
    // Rounding can reach 100, so hundredths carry before seconds: "1:59.996" gives 100 hundredths,
    // then 60 seconds, and ends as "00:02:00.00".
    if (hundredths >= 100) {
        hundredths -= 100;
        ++seconds;
    }
    if (seconds >= 60) {
        seconds -= 60;
        ++minutes;
    }
    // Tested after rounding, so "0:00.004" also counts as no time.
    if (minutes == 0 && seconds == 0 && hundredths == 0)
        return QString();
    return QString::asprintf("00:%02d:%02d.%02d", minutes, seconds, hundredths);
}
