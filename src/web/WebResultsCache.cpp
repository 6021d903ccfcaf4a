// The day caches of the web client: events.dat and results.dat of a day,
// the record fields by reply and cache key, and the date and result texts.

#include "web/WebResultsCache.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "web/vlmWebRequest.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <array>

namespace {

// Reply key, cache key and field of every event record field, in record order.
struct TEventKey
{
    // Set in every entry, so SetEventReplyField compares it without a null check, unlike the
    // result table below.
    const char *reply;
    // Spelled apart from the reply key in places (eventGuid in the reply, eventGUID in the file),
    // so the two must not be swapped.
    const char *cache;
    // A pointer to member lets one table serve the file writer, the file reader and the reply
    // reader; a field added here reaches all three, provided eventCacheOrder lists it too.
    QString s_event_guids::*field;
};

// The position of an entry matters: eventCacheOrder refers to entries by index, so inserting one
// in the middle shifts the order of the file.
const std::array<TEventKey, 15> &eventKeys()
{
    static const std::array<TEventKey, 15> keys{{
        {"eventGuid", "eventGUID", &s_event_guids::eventGuid},
        {"eventType", "eventType", &s_event_guids::eventType},
        {"heatType", "heatType", &s_event_guids::heatType},
        {"age", "age", &s_event_guids::age},
        {"gender", "gender", &s_event_guids::gender},
        {"uom", "uom", &s_event_guids::uom},
        {"UseRounding", "UseRounding", &s_event_guids::UseRounding},
        {"EventViewOrder", "EventViewOrder", &s_event_guids::EventViewOrder},
        {"hasRaceSetup", "hasRaceSetup", &s_event_guids::hasRaceSetup},
        {"setupLaneCount", "setupLaneCount", &s_event_guids::setupLaneCount},
        {"memberCount", "memberCount", &s_event_guids::memberCount},
        {"eventTime", "eventTime", &s_event_guids::eventTime},
        {"eventInfo", "eventInfo", &s_event_guids::eventInfo},
        {"locationGuid", "locationGuid", &s_event_guids::locationGuid},
        {"locationName", "locationName", &s_event_guids::locationName},
    }};
    return keys;
}

// events.dat puts the age first.
const std::array<int, 15> &eventCacheOrder()
{
    // Indexes into eventKeys, where 3 is the age. Each index from 0 to 14 must stand here exactly
    // once: one left out would never be written, one repeated would be written twice.
    static const std::array<int, 15> order{3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    return order;
}

struct TResultKey
{
    const char *reply; // null: not read from the reply
    const char *cache;
    QString s_event_result_guids::*field;
};

// The order of the entries is the order of the pairs in results.dat. The first two have no reply
// key, so SetResultReplyField never fills them; their values must come from elsewhere in the
// caller.
const std::array<TResultKey, 28> &resultKeys()
{
    using R = s_event_result_guids;
    static const std::array<TResultKey, 28> keys{{
        {nullptr, "eventType", &R::eventType},
        {nullptr, "eventGUID", &R::eventGUID},
        {"eventResult", "eventResult", &R::eventResult},
        {"eventResultGuid", "eventResultGUID", &R::eventResultGUID},
        {"firstname", "firstName", &R::firstName},
        {"memberGuid", "memberGUID", &R::memberGUID},
        {"membershipNumber", "membershipNumber", &R::membershipNumber},
        {"surname", "surname", &R::surname},
        {"heattype", "heattype", &R::heattype},
        {"ispb", "ispb", &R::ispb},
        {"seasonBest", "seasonBest", &R::seasonBest},
        {"raceInfo", "raceInfo", &R::raceInfo},
        {"raceNumber", "raceNumber", &R::raceNumber},
        {"racePlace", "racePlace", &R::racePlace},
        {"laneNumber", "laneNumber", &R::laneNumber},
        {"timingType", "timingType", &R::timingType},
        {"raceTime", "raceTime", &R::raceTime},
        {"heatNumber", "heatNumber", &R::heatNumber},
        {"comments", "comments", &R::comments},
        {"location", "location", &R::location},
        {"handicapSetup", "handicapSetup", &R::handicapSetup},
        {"ObjectId", "ObjectId", &R::ObjectId},
        {"EventGuid", "EventGuid", &R::EventGuid},
        {"MemberGuid", "MemberGuid", &R::MemberGuid},
        {"WaveId", "WaveId", &R::WaveId},
        {"TimeHC", "TimeHC", &R::TimeHC},
        {"DistHC", "DistHC", &R::DistHC},
        {"HCResult", "HCResult", &R::HCResult},
    }};
    return keys;
}

// Used only to list the day folders that already exist; without the registry form, centre and
// season are empty texts.
QString centreResultsFolder()
{
    return GetCentreSeasonFolder(TRegForm ? TRegForm->CentreName : QString(),
                                 TRegForm ? TRegForm->CentreSeason : QString()) +
           QStringLiteral("Results") + QDir::separator();
}

QString eventsFile(const QString &dateText)
{
    return WebResultsCache::DayCacheFolder(dateText) + QStringLiteral("events.dat");
}

QString resultsFile(const QString &dateText)
{
    return WebResultsCache::DayCacheFolder(dateText) + QStringLiteral("results.dat");
}

// Reads a cache file: every line after the tag line gives one record of
// key/value pairs (values unescaped; a file written before values were
// protected reads the same, as it holds no escape sequences).
template <typename Record, typename Apply> void readCacheFile(const QString &path, QList<Record> &list, Apply apply)
{
    // Emptied first, so a file that is missing or cannot be opened leaves an empty list and not
    // the records of another day. A missing file is not logged, as a day may simply have no cache
    // yet.
    list.clear();
    if (!QFileInfo::exists(path))
        return;
    clFile file;
    if (!file.OpenRead(path)) {
        qCWarning(lcWeb) << "cannot read" << path;
        return;
    }
    QByteArray line;
    // This read only steps over the tag; without it the tag would turn into a first record.
    TvlmMemberDataForm::ReadDataLine(file, line); // the tag is not compared
    while (TvlmMemberDataForm::ReadDataLine(file, line)) {
        QByteArray text = TvlmMemberDataForm::DecodeDataLine(line);
        Record record;
        // Each NextCsvField takes one field off the front of the text, which is what ends the
        // loop. Key and value must be taken in this order.
        while (!text.isEmpty()) {
            QByteArray key;
            QByteArray value;
            clFile::NextCsvField(text, key);
            clFile::NextCsvField(text, value);
            apply(record, key, TvlmMemberDataForm::FieldText(value));
        }
        // Every line read adds a record; fields whose key the line lacks keep their initial value.
        list.append(record);
    }
    file.Close();
}

} // namespace

// ---- dates and folders ------------------------------------------------------

QString WebResultsCache::CacheDateOf(const QDate &date)
{
    // English month abbreviations whatever the user's locale, so that a day
    // has one folder name that the upload lookups' dates also reach.
    return QLocale::c().toString(date, QStringLiteral("dd-MMM-yy"));
}

QString WebResultsCache::TodayCacheDate()
{
    // 5 March 2024 gives "05-Mar-24".
    return CacheDateOf(PlatformClock::now().date());
}

// "05-Mar-24" from TodayCacheDate and "05-MAR-24" from FormatCacheDate both lead to the folder
// made first.
QString WebResultsCache::DayCacheFolder(const QString &dateText)
{
    // Today's folder and the lookups' normalised dates differ only in the
    // case of the month; on a file system that tells case apart they must
    // still name one folder, so an existing folder of any case is reused.
    const QString results = centreResultsFolder();
    // Made file-name safe before the comparison, since the folders on disk carry names in that
    // form.
    QString name = MakeSafeFileName(dateText);
    const QStringList existing = QDir(results).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : existing) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0) {
            // Takes the spelling found on disk; if no folder matches, the name stays as the
            // caller's date gave it.
            name = entry;
            break;
        }
    }
    return GetResultsFolder(TRegForm ? TRegForm->CentreName : QString(), TRegForm ? TRegForm->CentreSeason : QString(),
                            name);
}

// Skips to the first digit and reads up to the next character that is not one: "Lane 12b7" gives
// 12, "-5" gives 5, and a text without digits gives 0. Only the digits 0 to 9 count, not those of
// other scripts.
int WebResultsCache::FirstNumberInText(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && !(text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9'))
        ++i;
    qint64 value = 0;
    while (i < text.size() && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9') {
        // Stops adding digits once the value has nine, so it stays within an int: "1234567890123"
        // gives 123456789. The loop still walks over the remaining digits.
        if (value < 100000000)
            value = value * 10 + (text.at(i).unicode() - '0');
        ++i;
    }
    return int(value);
}

// Time formats take v as milliseconds, distance formats as hundredths of the unit. Digits beyond
// the format are cut, not rounded: 65439 in "m.ss.ss" is 1 minute, 5 seconds and 439 / 10 = 43
// hundredths, so "1:05.43". An unknown format gives an empty text.
QString WebResultsCache::FormatResultValue(int v, const QString &format)
{
    // Each layout goes by two spellings, compared with exact case.
    const auto f = [&format](std::initializer_list<const char *> names) {
        for (const char *n : names)
            if (format == QLatin1String(n))
                return true;
        return false;
    };
    if (f({"ss.ss", "ss.ms"}))
        return QString::asprintf("%.2d.%.2d", v / 1000 % 100, v % 1000 / 10);
    // The % on the leading part keeps it to the width of the format: the minutes here are one
    // digit, so 600000 prints as "0:00.00", where "mm.ss.ss" prints "10:00.00".
    if (f({"m.ss.ss", "m.ss.ms"}))
        return QString::asprintf("%.1d:%.2d.%.2d", v / 60000 % 10, v / 1000 % 60, v % 1000 / 10);
    if (f({"mm.ss.ss", "mm.ss.ms"}))
        return QString::asprintf("%.2d:%.2d.%.2d", v / 60000 % 100, v / 1000 % 60, v % 1000 / 10);
    if (f({"hh.mm.ss.ss", "hh.mm.ss.ms"}))
        return QString::asprintf("%.2d:%.2d:%.2d.%.2d", v / 3600000 % 100, v / 60000 % 60, v / 1000 % 60,
                                 v % 1000 / 10);
    // 1234 gives "2.34" here and "12.34" in the two-digit format below.
    if (f({"m.mm", "m.cm"}))
        return QString::asprintf("%.1d.%.2d", v / 100 % 10, v % 100);
    if (f({"mm.mm", "mm.cm"}))
        return QString::asprintf("%.2d.%.2d", v / 100 % 100, v % 100);
    return QString();
}

// Turns a day-month-year text, split at "/" or "-", into the form of the day folders: "5/3/2024"
// with separator "-" gives "05-MAR-24". A text it cannot read as three numbers comes back
// unchanged, so a date that already has a month name, such as "05-MAR-24", passes through.
QString WebResultsCache::FormatCacheDate(const QString &text, const QString &separator)
{
    static const char *months[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // Returns the part before the next separator and shortens rest to what follows it. Once rest
    // is used up, further calls give empty parts.
    const auto cut = [](QString &rest) {
        qsizetype p = 0;
        while (p < rest.size() && rest.at(p) != QLatin1Char('/') && rest.at(p) != QLatin1Char('-'))
            ++p;
        const QString part = rest.left(p);
        rest = p < rest.size() ? rest.mid(p + 1) : QString();
        return part;
    };
    QString rest = text;
    const QString dayPart = cut(rest);
    const QString monthPart = cut(rest);
    const QString yearPart = cut(rest);
    const auto number = [](const QString &part) {
        bool ok = false;
        const int v = part.toInt(&ok, 10);
        // Anything that is not a whole number counts as 0, which the test on day, month and year
        // below turns away.
        return ok ? v : 0;
    };
    const int day = number(dayPart);
    const int month = number(monthPart);
    int year = number(yearPart);
    // Short years belong to this century: "24" becomes 2024. A missing year becomes 2000 and so
    // fails the test below.
    if (yearPart.size() < 4)
        year += 2000;
    if (day > 0 && month > 0 && year > 2000) {
        // Has to come before the table lookup, which holds 12 names. Unlike unreadable text, a
        // month such as 13 gives an empty answer.
        if (month > 12)
            return QString();
        return QString::asprintf("%02d", day) + separator + QLatin1String(months[month - 1]) + separator +
               QString::asprintf("%02d", year - 2000);
    }
    return text;
}

// ---- day caches ---------------------------------------------------------------

bool WebResultsCache::WriteEventCacheFile(const QList<s_event_guids> &list, const QString &dateText)
{
    QList<QByteArray> records;
    records.reserve(list.size());
    for (const s_event_guids &e : list) {
        QByteArray record;
        // Each event becomes one record of key and value pairs, written under the cache keys in
        // the order of the file, not of the table.
        for (const int k : eventCacheOrder()) {
            const TEventKey &key = eventKeys()[size_t(k)];
            TvlmMemberDataForm::AppendPair(record, key.cache, e.*key.field);
        }
        records.append(record);
    }
    return TvlmMemberDataForm::SaveDataFile(eventsFile(dateText), QByteArrayLiteral("eg1"), records, false);
}

void WebResultsCache::ReadEventCacheFile(QList<s_event_guids> &list, const QString &dateText)
{
    // Fields are found by key, so the order of the pairs does not matter. A key not in the table
    // is ignored, and if a key comes twice the later value stays.
    readCacheFile(eventsFile(dateText), list, [](s_event_guids &e, const QByteArray &key, const QString &value) {
        for (const TEventKey &k : eventKeys()) {
            if (key == k.cache) {
                e.*k.field = value;
                return;
            }
        }
    });
}

bool WebResultsCache::WriteResultCacheFile(const QList<s_event_result_guids> &list, const QString &dateText)
{
    QList<QByteArray> records;
    records.reserve(list.size());
    for (const s_event_result_guids &r : list) {
        QByteArray record;
        // Results need no separate order list: the table itself is in file order. Only the values
        // come from the record, so empty fields are written too.
        for (const TResultKey &key : resultKeys())
            TvlmMemberDataForm::AppendPair(record, key.cache, r.*key.field);
        records.append(record);
    }
    return TvlmMemberDataForm::SaveDataFile(resultsFile(dateText), QByteArrayLiteral("eg1"), records, false);
}

void WebResultsCache::ReadResultCacheFile(QList<s_event_result_guids> &list, const QString &dateText)
{
    readCacheFile(resultsFile(dateText), list,
                  [](s_event_result_guids &r, const QByteArray &key, const QString &value) {
                      // The comparison must keep to exact case, because eventGUID and EventGuid,
                      // like memberGUID and MemberGuid, are different fields of one record.
                      for (const TResultKey &k : resultKeys()) {
                          if (key == k.cache) {
                              r.*k.field = value;
                              return;
                          }
                      }
                  });
}

// Whole seconds, not split into minutes, and cut to hundredths: 83456 gives "83.450". The padding
// keeps small fractions right: 5047 leaves 40, shown as "5.040" and not "5.40".
QString WebResultsCache::RaceTimeText(qint64 waveTimeMs)
{
    // Hundredths shown as three digits ending in 0.
    return QString::number(waveTimeMs / 1000) + QLatin1Char('.') +
           QString::number((waveTimeMs % 1000) / 10 * 10).rightJustified(3, QLatin1Char('0'));
}

// ---- record fields ----------------------------------------------------------------

bool WebResultsCache::SetEventReplyField(s_event_guids &record, const QString &key, const QString &value)
{
    // Looks the key up with exact case. An unknown key leaves the record as it was and returns
    // false, which tells the caller that the value was not stored.
    for (const TEventKey &k : eventKeys()) {
        if (key == QLatin1String(k.reply)) {
            record.*k.field = value;
            return true;
        }
    }
    return false;
}

bool WebResultsCache::SetResultReplyField(s_event_result_guids &record, const QString &key, const QString &value)
{
    for (const TResultKey &k : resultKeys()) {
        // The null test comes first because a null key would compare as an empty text, so an empty
        // reply key would fill eventType.
        if (k.reply && key == QLatin1String(k.reply)) {
            record.*k.field = value;
            return true;
        }
    }
    return false;
}

bool WebResultsCache::IsDistanceUom(const QString &uom)
{
    // The same four distance formats that FormatResultValue prints; a new one has to be added in
    // both places. Every other text, an empty one included, counts as not a distance.
    return uom == QLatin1String("m.mm") || uom == QLatin1String("m.cm") || uom == QLatin1String("mm.mm") ||
           uom == QLatin1String("mm.cm");
}
