// The day's events and results of the web client: the event-list and
// event-results downloads, the day caches events.dat and results.dat, the
// identifier lookup that uploads run before they post, and the small event
// key and cached race time services.

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "platform/RegistryStore.h"
#include "web/vlmWeb.h"

#include "racefiles/GatedRaceData.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "web/vlmWebRequest.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QTimer>

#include <cstdio>

namespace {

// Reply key, cache key and field of every event record field, in record order.
struct TEventKey
{
    // Compared with the key of the reply by exact case, so a spelling such as eventGuid must stay
    // as it is.
    const char *reply;
    // Written to events.dat and matched again on reading. It may differ from the reply key, as
    // eventGUID does from eventGuid, and changing it makes values in files already written
    // unreadable under this field.
    const char *cache;
    // A pointer to member, which lets one table drive the reply parser, the cache writer and the
    // cache reader.
    QString s_event_guids::*field;
};

// A new field needs one row here, a larger array size and its index in eventCacheOrder(). Without
// that index the field is read from the reply but not written to events.dat.
const std::array<TEventKey, 15> &eventKeys()
{
    // The position of a row counts: eventCacheOrder() refers to rows by index, so inserting or
    // moving a row shifts what the indexes there mean.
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
    // Indexes into eventKeys(): 3 is the age row, and the other rows follow in table order. Every
    // index from 0 to 14 has to appear once, or a field is left out or written twice.
    static const std::array<int, 15> order{3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    return order;
}

// Plays the same part for results as TEventKey does for events, but a row may have no reply key
// when the value is known from the request instead.
struct TResultKey
{
    const char *reply; // null: not read from the reply
    const char *cache;
    // The record has pairs of fields whose names differ only in case, such as eventGUID and
    // EventGuid, so rows must be matched with the case respected.
    QString s_event_result_guids::*field;
};

const std::array<TResultKey, 28> &resultKeys()
{
    using R = s_event_result_guids;
    // The first two rows have no reply key because eventResultGUIDJSONStartElement fills them from
    // the event that was asked for. They still have a cache key, so both survive a save and a
    // load. Rows are written to results.dat in this order.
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

// Tells distance units from time units by exact text. A unit that is not listed here, including an
// empty one, counts as a time.
bool isDistanceUom(const QString &uom)
{
    return uom == QLatin1String("m.mm") || uom == QLatin1String("m.cm") || uom == QLatin1String("mm.mm") ||
           uom == QLatin1String("mm.cm");
}

QString cacheDateOf(const QDate &date)
{
    // English month abbreviations whatever the user's locale, so that a day
    // has one folder name that the upload lookups' dates also reach.
    return QLocale::c().toString(date, QStringLiteral("dd-MMM-yy"));
}

QString centreResultsFolder()
{
    // Without TRegForm the centre and season are passed as empty strings. The separator at the end
    // lets callers append a name directly.
    return GetCentreSeasonFolder(TRegForm ? TRegForm->CentreName : QString(),
                                 TRegForm ? TRegForm->CentreSeason : QString()) +
           QStringLiteral("Results") + QDir::separator();
}

QString eventsFile(const QString &dateText)
{
    return TvlmWebForm::DayCacheFolder(dateText) + QStringLiteral("events.dat");
}

QString resultsFile(const QString &dateText)
{
    return TvlmWebForm::DayCacheFolder(dateText) + QStringLiteral("results.dat");
}

// Reads a cache file: every line after the tag line gives one record of
// key/value pairs (values unescaped; a file written before values were
// protected reads the same, as it holds no escape sequences).
template <typename Record, typename Apply> void readCacheFile(const QString &path, QList<Record> &list, Apply apply)
{
    // Cleared before the file is looked for, so a missing or unreadable cache leaves an empty list
    // and not the records of an earlier load.
    list.clear();
    if (!QFileInfo::exists(path))
        return;
    clFile file;
    if (!file.OpenRead(path)) {
        qCWarning(lcWeb) << "cannot read" << path;
        return;
    }
    QByteArray line;
    // This read must still take place, because otherwise the tag line would be parsed as the first
    // record.
    TvlmMemberDataForm::ReadDataLine(file, line); // the tag is not compared
    while (TvlmMemberDataForm::ReadDataLine(file, line)) {
        QByteArray text = TvlmMemberDataForm::DecodeDataLine(line);
        // A fresh record for each line, so a key the line lacks leaves its field at the default
        // and takes nothing over from the line before.
        Record record;
        // Key and value are taken from the front of the text in turn until nothing is left. The
        // order of the pairs does not matter, since the callback assigns by key.
        while (!text.isEmpty()) {
            QByteArray key;
            QByteArray value;
            clFile::NextCsvField(text, key);
            clFile::NextCsvField(text, value);
            apply(record, key, TvlmMemberDataForm::FieldText(value));
        }
        // The record is added even when none of its keys was recognised. Checks such as the one
        // for an empty event identifier belong to the reply parser and are not repeated here.
        list.append(record);
    }
    file.Close();
}

} // namespace

// ---- dates and folders ------------------------------------------------------

QString TvlmWebForm::TodayCacheDate()
{
    // Worked out on each call, so a program left running past midnight moves on to the new day's
    // folder by itself.
    return cacheDateOf(PlatformClock::now().date());
}

QString TvlmWebForm::DayCacheFolder(const QString &dateText)
{
    // Today's folder and the lookups' normalised dates differ only in the
    // case of the month; on a file system that tells case apart they must
    // still name one folder, so an existing folder of any case is reused.
    const QString results = centreResultsFolder();
    // The comparison below uses the safe form of the name, since that is what a folder on disk
    // would carry.
    QString name = MakeSafeFileName(dateText);
    const QStringList existing = QDir(results).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : existing) {
        // The first folder that matches wins. With 05-Mar-25 on disk, a request for 05-MAR-25
        // yields 05-Mar-25. If nothing matches, the requested spelling is passed on.
        if (entry.compare(name, Qt::CaseInsensitive) == 0) {
            name = entry;
            break;
        }
    }
    return GetResultsFolder(TRegForm ? TRegForm->CentreName : QString(), TRegForm ? TRegForm->CentreSeason : QString(),
                            name);
}

int TvlmWebForm::FirstNumberInText(const QString &text)
{
    // Skips to the first ASCII digit and reads that one run of digits: 100m gives 100, 4x100m
    // gives 4, and a text without digits gives 0.
    qsizetype i = 0;
    while (i < text.size() && !(text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9'))
        ++i;
    qint64 value = 0;
    while (i < text.size() && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9') {
        // Stops adding digits once the value has nine of them. The largest result is 999999999,
        // which fits the int returned below, while the remaining digits are still stepped over.
        if (value < 100000000)
            value = value * 10 + (text.at(i).unicode() - '0');
        ++i;
    }
    return int(value);
}

// Times are taken in milliseconds and distances in hundredths of the unit shown before the point.
// Digits beyond the format are cut off, not rounded, and each field is reduced by a modulo so that
// the text keeps a fixed width.
QString TvlmWebForm::FormatResultValue(int v, const QString &format)
{
    // Both spellings of a format, such as ss.ss and ss.ms, select the same layout. The match is
    // exact, including case.
    const auto f = [&format](std::initializer_list<const char *> names) {
        for (const char *n : names)
            if (format == QLatin1String(n))
                return true;
        return false;
    };
    if (f({"ss.ss", "ss.ms"}))
        return QString::asprintf("%0.2d.%0.2d", v / 1000 % 100, v % 1000 / 10);
    // For 83456 ms the minutes are 83456 / 60000 = 1, the seconds 83 % 60 = 23 and the hundredths
    // 456 / 10 = 45, giving 1:23.45.
    if (f({"m.ss.ss", "m.ss.ms"}))
        return QString::asprintf("%0.1d:%0.2d.%0.2d", v / 60000 % 10, v / 1000 % 60, v % 1000 / 10);
    if (f({"mm.ss.ss", "mm.ss.ms"}))
        return QString::asprintf("%0.2d:%0.2d.%0.2d", v / 60000 % 100, v / 1000 % 60, v % 1000 / 10);
    if (f({"hh.mm.ss.ss", "hh.mm.ss.ms"}))
        return QString::asprintf("%0.2d:%0.2d:%0.2d.%0.2d", v / 3600000 % 100, v / 60000 % 60, v / 1000 % 60,
                                 v % 1000 / 10);
    // A distance of 745 becomes 7.45 here, and 1234 becomes 12.34 with the two-digit format below.
    if (f({"m.mm", "m.cm"}))
        return QString::asprintf("%0.1d.%0.2d", v / 100 % 10, v % 100);
    if (f({"mm.mm", "mm.cm"}))
        return QString::asprintf("%0.2d.%0.2d", v / 100 % 100, v % 100);
    // A format that is not listed, including an empty one, gives a null string, so the caller gets
    // no text at all and not a raw number.
    return QString();
}

// Turns a numeric date in day, month, year order into the form used for cache folders. With "-" as
// the separator, 5/3/2025 and 5-3-25 both become 05-MAR-25. A text that does not parse this way
// comes back unchanged, so a date already in cache form passes through.
QString TvlmWebForm::FormatCacheDate(const QString &text, const QString &separator)
{
    static const char *months[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // Takes the part before the next slash or hyphen and shortens rest to what follows it. When no
    // separator is left it takes everything, and later calls then yield empty parts.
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
    // A part that is not a whole number counts as 0. That is how a month given by name, as in
    // 05-MAR-25, fails the test below and leaves the text as it was.
    const auto number = [](const QString &part) {
        bool ok = false;
        const int v = part.toInt(&ok, 10);
        return ok ? v : 0;
    };
    const int day = number(dayPart);
    const int month = number(monthPart);
    int year = number(yearPart);
    // A year of fewer than four characters is taken as an offset from 2000, so 25 becomes 2025. A
    // missing year becomes exactly 2000 and is turned away by the test for a year above 2000.
    if (yearPart.size() < 4)
        year += 2000;
    if (day > 0 && month > 0 && year > 2000) {
        // Must come before the table lookup, which has twelve entries. The null result differs
        // from the unchanged text returned for input that is not a numeric date.
        if (month > 12)
            return QString();
        return QString::asprintf("%02d", day) + separator + QLatin1String(months[month - 1]) + separator +
               QString::asprintf("%02d", year - 2000);
    }
    return text;
}

// ---- day caches ---------------------------------------------------------------

bool TvlmWebForm::WriteEventCacheFile(const QList<s_event_guids> &list, const QString &dateText)
{
    // One encoded line is built per event and the whole file is then saved in one call, so the
    // file holds exactly the list passed in.
    QList<QByteArray> records;
    records.reserve(list.size());
    for (const s_event_guids &e : list) {
        QByteArray record;
        for (const int k : eventCacheOrder()) {
            // The order table picks the row, and the row supplies both key and value. The reader
            // goes by key, so this order shapes the file but does not affect reading it back.
            const TEventKey &key = eventKeys()[size_t(k)];
            TvlmMemberDataForm::AppendPair(record, key.cache, e.*key.field);
        }
        records.append(record);
    }
    // The same tag text is used for events and results; it does not tell the two kinds of file
    // apart.
    return TvlmMemberDataForm::SaveDataFile(eventsFile(dateText), QByteArrayLiteral("eg1"), records, false);
}

void TvlmWebForm::ReadEventCacheFile(QList<s_event_guids> &list, const QString &dateText)
{
    readCacheFile(eventsFile(dateText), list, [](s_event_guids &e, const QByteArray &key, const QString &value) {
        // Looks the key up by its cache spelling. A key that is not in the table is passed over,
        // so a file with extra keys still loads.
        for (const TEventKey &k : eventKeys()) {
            if (key == k.cache) {
                e.*k.field = value;
                return;
            }
        }
    });
}

bool TvlmWebForm::WriteResultCacheFile(const QList<s_event_result_guids> &list, const QString &dateText)
{
    QList<QByteArray> records;
    records.reserve(list.size());
    for (const s_event_result_guids &r : list) {
        QByteArray record;
        // Writes a pair for every row, also for empty values and for the rows without a reply key,
        // so that a loaded result still knows which event it belongs to.
        for (const TResultKey &key : resultKeys())
            TvlmMemberDataForm::AppendPair(record, key.cache, r.*key.field);
        records.append(record);
    }
    return TvlmMemberDataForm::SaveDataFile(resultsFile(dateText), QByteArrayLiteral("eg1"), records, false);
}

void TvlmWebForm::ReadResultCacheFile(QList<s_event_result_guids> &list, const QString &dateText)
{
    readCacheFile(resultsFile(dateText), list,
                  [](s_event_result_guids &r, const QByteArray &key, const QString &value) {
                      // Exact case matters here: eventGUID and EventGuid in the file lead to two
                      // different fields.
                      for (const TResultKey &k : resultKeys()) {
                          if (key == k.cache) {
                              r.*k.field = value;
                              return;
                          }
                      }
                  });
}

void TvlmWebForm::SaveTodayEventCache()
{
    // The date is taken at the time of saving, not from when the list was loaded.
    WriteEventCacheFile(TodayEventList, TodayCacheDate());
}

void TvlmWebForm::SaveDayEventCache(const QString &dateText)
{
    WriteEventCacheFile(DayEventList, dateText);
}

void TvlmWebForm::LoadEventCache()
{
    // Replaces the list in memory. If today has no cache file yet, the list ends up empty.
    ReadEventCacheFile(TodayEventList, TodayCacheDate());
}

void TvlmWebForm::LoadDayEventCache(const QString &dateText)
{
    ReadEventCacheFile(DayEventList, dateText);
    // DayEventList, DayResultList and DayListDate describe one day together. When the date
    // changes, the results of the former day have to go, or lookups would match them against the
    // new day's events.
    if (DayListDate != dateText)
        DayResultList.clear();
    // Set even when the file gave no events. From then on DownloadEventsForDay without force
    // treats this day as loaded and sends no request.
    DayListDate = dateText;
}

void TvlmWebForm::SaveEventResultCache()
{
    WriteResultCacheFile(TodayResultList, TodayCacheDate());
}

void TvlmWebForm::SaveDayEventResultCache(const QString &dateText)
{
    WriteResultCacheFile(DayResultList, dateText);
}

void TvlmWebForm::LoadEventResultCache()
{
    ReadResultCacheFile(TodayResultList, TodayCacheDate());
}

void TvlmWebForm::LoadDayEventResultCache(const QString &dateText)
{
    // Replaces the results but leaves DayEventList alone, so the events of the same date should be
    // loaded first, as SelectDay does.
    ReadResultCacheFile(DayResultList, dateText);
    DayListDate = dateText;
}

void TvlmWebForm::ClearEventList()
{
    TodayEventList.clear();
}

void TvlmWebForm::ClearEventResultList()
{
    TodayResultList.clear();
}

// ---- event lists ----------------------------------------------------------------

void TvlmWebForm::GetEventsForCentre(const QString &centreGuid, const QString &dateText, TWebCallback done)
{
    // The element handlers keep their state in members shared by all event list requests, so a
    // request still under way is reset before that state is prepared anew.
    if (!eventGUIDJSON->Idle())
        ResetRequest(eventGUIDJSON);
    // EventListTarget applies to one call. It is dropped on this early exit too, so that a later
    // call cannot pick up a target left behind.
    if (!CheckCentreGuid(centreGuid)) {
        EventListTarget = nullptr;
        FinishLater(std::move(done), false);
        return;
    }
    // The reply fills the list the caller chose now, even when another
    // caller sets the target while this reply is on its way.
    EventReplyList = EventListTarget;
    // The target list is not cleared here but at the first element of the reply. A request that
    // fails before any element arrives thus leaves the earlier list in place.
    EventFirstElement = true;
    EventReplyHadElement = false;
    EventRecord.reset();
    EventKey.clear();
    if (ExternalProgressLabel && ExternalProgressBar) {
        ExternalProgressLabel->setText(QStringLiteral("Downloading event list..."));
        // A range of 0 to 0 makes QProgressBar show a busy indicator, as the number of events is
        // not known in advance.
        ExternalProgressBar->setRange(0, 0);
    }
    // Held by the callback itself, because EventReplyList is overwritten by the next call.
    QList<s_event_guids> *target = EventReplyList;
    // Settles the outcome after the elements have been handled: a failure stores the error text
    // and writes no cache, a success brings the list and its file into line.
    auto finish = [this, target, dateText](bool ok, const QString &failure) {
        EventRecord.reset();
        if (!ok) {
            LastErrorText = failure;
            EventListTarget = nullptr;
            return false;
        }
        // A reply with no events at all says the day has none: a list
        // kept from before would show events the service no longer has.
        if (target && !EventReplyHadElement)
            target->clear();
        // The address of the list decides which day's file is written. A caller that supplies some
        // other list gets it filled without a cache file being touched.
        if (target == &TodayEventList)
            WriteEventCacheFile(TodayEventList, TodayCacheDate());
        else if (target == &DayEventList)
            WriteEventCacheFile(DayEventList, dateText);
        // Cleared after success as well, so a caller that chains requests, as SearchFollowingDay
        // does, must set the target before each one.
        EventListTarget = nullptr;
        return true;
    };
    SendRequest(eventGUIDJSON, false,
                WebUrl(QStringLiteral("events/geteventsforcentre/"), {centreGuid, dateText}, true), std::move(finish),
                std::move(done));
}

void TvlmWebForm::eventGUIDJSONStartElement(const QString &name)
{
    // Runs once per reply, at the first element of whatever name, and makes the new events replace
    // the old list instead of adding to it.
    if (EventFirstElement) {
        EventFirstElement = false;
        EventReplyHadElement = true;
        if (EventReplyList)
            EventReplyList->clear();
    }
    // An element without a name opens a new record, while a named one is a key whose text comes
    // next. Opening a record also drops any unfinished one.
    if (name.isEmpty()) {
        EventRecord = s_event_guids();
        EventKey.clear();
    } else {
        EventKey = name;
    }
}

void TvlmWebForm::eventGUIDJSONCharacters(const QString &text)
{
    // Text outside a record, or text that follows no key, has no field to go to.
    if (!EventRecord || EventKey.isEmpty())
        return;
    // CleanJsonValue works on its argument in place, hence the copy of the const text.
    QString value = text;
    CleanJsonValue(value);
    // Keys that are not in the table are skipped without an error. The field is assigned, not
    // appended to, so a second text for the same key replaces the first.
    for (const TEventKey &k : eventKeys()) {
        if (EventKey == QLatin1String(k.reply)) {
            (*EventRecord).*k.field = value;
            return;
        }
    }
}

void TvlmWebForm::eventGUIDJSONEndElement(const QString &name)
{
    // Done for every closing element, so that text arriving between two keys is not credited to
    // the earlier one.
    EventKey.clear();
    if (!name.isEmpty() || !EventReplyList || !EventRecord)
        return;
    // Copied and then reset before anything else happens, so a further closing element without a
    // name, such as that of an enclosing array, finds no record and adds nothing.
    const s_event_guids e = *EventRecord;
    EventRecord.reset();
    // Results are requested by this identifier, so an event without one is not kept.
    if (e.eventGuid.isEmpty())
        return;
    EventReplyList->append(e);
    SetStatusText(QStringLiteral("Received daily event data ") + QString::number(EventReplyList->size()));
    if (!TRegForm || e.eventType.isEmpty())
        return;
    const int index = FindEventCatalogueIndex(e.eventType);
    // An index below NewEventCount means that the catalogue already has the event type. Otherwise
    // the returned index is the slot the new entry is stored in.
    if (index < int(TRegForm->NewEventCount))
        return;
    // An event type the catalogue does not know yet joins it, so that the
    // race screens offer the day's events.
    s_event_entry entry;
    entry.name = e.eventType;
    entry.guid = e.eventGuid;
    entry.uom = e.uom;
    // The unit alone decides between jumping and running. The entry's type and default_type are
    // set alike, since MarkCatalogueFrom later rebuilds type from default_type.
    if (isDistanceUom(e.uom)) {
        entry.category = QStringLiteral("jumping");
        entry.type = EventTypeField;
        entry.default_type = EventTypeField;
        entry.record_type = 2;
    } else {
        entry.category = QStringLiteral("running");
        // Goes by the first number in the name: 100m and 400m are gated and 800m is not. A relay
        // such as 4x800m yields 4 and is gated, as is a name without any number.
        const quint8 type = FirstNumberInText(e.eventType) > 400 ? EventTypeNonGated : EventTypeGated;
        entry.type = type;
        entry.default_type = type;
        entry.record_type = 1;
    }
    TRegForm->SetEvent(index, entry);
}

void TvlmWebForm::LoadEventList(const QString &centreGuid, TWebCallback done)
{
    // Differs from a plain download in that a day without events leads on to the next days.
    DownloadEventList(centreGuid, true, std::move(done));
}

void TvlmWebForm::DownloadEventList(const QString &centreGuid, bool searchFollowingDays, TWebCallback done)
{
    // Must be set before the call, since GetEventsForCentre copies the target when it starts.
    EventListTarget = &TodayEventList;
    GetEventsForCentre(centreGuid, TodayCacheDate(),
                       [this, centreGuid, searchFollowingDays, done = std::move(done)](bool ok) mutable {
                           if (!ok) {
                               EventListTarget = nullptr;
                               if (done)
                                   done(false);
                               return;
                           }
                           // An empty list leaves the catalogue marks as they are, so it does no
                           // harm to call this before the check for an empty day.
                           MarkCatalogueFromEventList();
                           // Only a successful but empty reply starts the search. A failed request
                           // has already ended above, as it says nothing about whether today has
                           // events.
                           if (searchFollowingDays && TodayEventList.isEmpty()) {
                               SearchFollowingDay(centreGuid, 1, std::move(done));
                               return;
                           }
                           EventListTarget = nullptr;
                           if (done)
                               done(true);
                       });
}

void TvlmWebForm::SearchFollowingDay(const QString &centreGuid, int day, TWebCallback done)
{
    // Days 1 to 6 after today are tried. Running out of days is reported as success, because
    // finding no events is a valid answer; the caller has to look at the lists to tell the
    // difference.
    if (day > 6) {
        EventListTarget = nullptr;
        if (done)
            done(true);
        return;
    }
    const QString dateText = cacheDateOf(PlatformClock::now().date().addDays(day));
    // Set again for each day, as GetEventsForCentre clears the target when it finishes.
    EventListTarget = &DayEventList;
    GetEventsForCentre(centreGuid, dateText,
                       [this, centreGuid, day, dateText, done = std::move(done)](bool ok) mutable {
                           if (ok) {
                               // The reply has replaced DayEventList even when the day turned out
                               // empty, so the results and the date must follow before the search
                               // moves on.
                               if (DayListDate != dateText)
                                   DayResultList.clear();
                               DayListDate = dateText;
                               if (!DayEventList.isEmpty()) {
                                   // The day's list was just loaded, so the marking needs no request.
                                   MarkCatalogueFrom(DayEventList);
                                   EventListTarget = nullptr;
                                   DialogGateway::message(QStringLiteral("Event list updated from ") + dateText,
                                                          QStringLiteral("Velmora"), QMessageBox::Ok, QMessageBox::Ok,
                                                          DialogGateway::Icon::Information);
                                   if (done)
                                       done(true);
                                   return;
                               }
                           }
                           // Reached for an empty day and for a failed request alike, so one day
                           // that cannot be fetched does not end the search.
                           SearchFollowingDay(centreGuid, day + 1, std::move(done));
                       });
}

void TvlmWebForm::DownloadEventsForDay(const QString &centreGuid, const QString &dateText, bool force,
                                       TWebCallback done)
{
    // A date of 0 is turned away like an empty one, before it can become part of a request or a
    // folder name.
    if (dateText.isEmpty() || dateText == QLatin1String("0")) {
        LastErrorText = QStringLiteral("Bad date format");
        FinishLater(std::move(done), false);
        return;
    }
    // Served from memory when the day is already selected. Callers that need fresh data pass
    // force, as the identifier lookup does.
    if (!force && DayListDate == dateText) {
        FinishLater(std::move(done), true);
        return;
    }
    if (!CheckCentreGuid(centreGuid)) {
        LastErrorText = QStringLiteral("No web data loaded, please check the Web tab in the Settings window");
        FinishLater(std::move(done), false);
        return;
    }
    EventListTarget = &DayEventList;
    GetEventsForCentre(TRegForm ? TRegForm->CentreGUID : centreGuid, dateText,
                       [this, dateText, done = std::move(done)](bool ok) {
                           if (ok) {
                               // A forced reload of the same day keeps its results; only a change
                               // of day drops them.
                               if (DayListDate != dateText)
                                   DayResultList.clear();
                               DayListDate = dateText;
                           } else {
                               // With the date emptied, no day counts as loaded, so the next
                               // unforced call for this date sends a request again.
                               DayResultList.clear();
                               DayListDate.clear();
                           }
                           if (done)
                               done(ok);
                       });
}

void TvlmWebForm::EnsureEventsForDay(const QString &centreGuid, const QString &dateText, TWebCallback done)
{
    DownloadEventsForDay(centreGuid, dateText, false, std::move(done));
}

void TvlmWebForm::MarkCatalogueFromEventList()
{
    MarkCatalogueFrom(TodayEventList);
}

void TvlmWebForm::MarkCatalogueFromDayEventList(const QString &dateText, TWebCallback done)
{
    // The marking waits for the callback because the list may have to be downloaded first. On
    // failure the marks are left alone.
    EnsureEventsForDay(TRegForm ? TRegForm->CentreGUID : QString(), dateText, [this, done = std::move(done)](bool ok) {
        if (ok)
            MarkCatalogueFrom(DayEventList);
        if (done)
            done(ok);
    });
}

void TvlmWebForm::MarkCatalogueFrom(const QList<s_event_guids> &list)
{
    // Without events there is nothing to select by, and clearing the marks would leave the user
    // with no event to choose.
    if (list.isEmpty() || !TRegForm)
        return;
    RegistryBatch batch;
    // The smaller of the two counts is used, so the loops stay within EventList even if
    // NewEventCount is larger.
    const int count = int(qMin<qsizetype>(TRegForm->NewEventCount, TRegForm->EventList.size()));
    // Everything is unmarked first, so events from an earlier list do not stay selected.
    for (int i = 0; i < count; ++i)
        TRegForm->SetEventType(i, EventTypeNone);
    bool matched = false;
    for (const s_event_guids &e : list) {
        // Starts at 1: entry 0 is unmarked above but not matched against the list. There is no
        // break, so several entries with the same name are all marked.
        for (int i = 1; i < count; ++i) {
            s_event_entry entry = TRegForm->GetEvent(i);
            if (entry.name != e.eventType)
                continue;
            // Taken from default_type, since the loop above has just reset type to none.
            quint8 type = entry.default_type;
            // An event that can be run gated or non-gated is offered for both: with either flag in
            // default_type, both flags are set after these two steps. Other types pass through
            // unchanged.
            if (type & EventTypeGated)
                type |= EventTypeNonGated | EventTypeGated;
            if (type & EventTypeNonGated)
                type |= EventTypeGated;
            // Only gated and non-gated events count as a match. A list that matches nothing else
            // in the catalogue than other types therefore still ends in the default selection
            // below.
            if (type & (EventTypeGated | EventTypeNonGated))
                matched = true;
            entry.type = type;
            TRegForm->SetEvent(i, entry);
        }
    }
    // Keeps the race screens from being left without a running event to choose.
    if (!matched)
        TRegForm->RestoreDefaultEventSelection();
}

// ---- event results ------------------------------------------------------------

void TvlmWebForm::GetEventResultsByEvent(const QString &eventGuid, TWebCallback done)
{
    // Result replies also share one set of parser members, so a request in progress is reset
    // before they are filled for this event.
    if (!eventResultGUIDJSON->Idle())
        ResetRequest(eventResultGUIDJSON);
    if (!CheckCentreGuid(eventGuid)) {
        FinishLater(std::move(done), false);
        return;
    }
    // The context is copied because the reply does not supply the event type and event identifier,
    // and because a later caller may change the Current fields while this reply is awaited.
    // ResultFirstElement is left alone, which lets a single lookup add to the list while a full
    // download replaces it.
    ResultReplyList = ResultListTarget;
    ResultEventType = CurrentEventType;
    ResultEventGuid = CurrentEventGuid;
    ResultHeatType = CurrentHeatType;
    ResultRecord.reset();
    ResultKey.clear();
    auto finish = [this](bool ok, const QString &failure) {
        ResultRecord.reset();
        if (!ok) {
            LastErrorText = failure;
            return false;
        }
        // Both files are saved after each event, so a download over many events that breaks off
        // keeps what it had received. The day file is written only when a day is selected.
        SaveEventResultCache();
        if (!DayListDate.isEmpty())
            SaveDayEventResultCache(DayListDate);
        return true;
    };
    SendRequest(eventResultGUIDJSON, false, WebUrl(QStringLiteral("events/geteventresultsbyevent/"), {eventGuid}, true),
                std::move(finish), std::move(done));
}

void TvlmWebForm::eventResultGUIDJSONStartElement(const QString &name)
{
    // True only from the start of a full download until its first element. The list is thus
    // cleared once for the whole series, and the results of later events add up.
    if (ResultFirstElement) {
        ResultFirstElement = false;
        if (ResultReplyList)
            ResultReplyList->clear();
    }
    if (name.isEmpty()) {
        s_event_result_guids r;
        // Every record starts with the event it was requested for. The heat type is replaced if
        // the reply carries its own; the other two have no reply key and stay as set.
        r.eventType = ResultEventType;
        r.eventGUID = ResultEventGuid;
        r.heattype = ResultHeatType;
        ResultRecord = r;
        ResultKey.clear();
    } else {
        ResultKey = name;
    }
}

void TvlmWebForm::eventResultGUIDJSONCharacters(const QString &text)
{
    if (!ResultRecord || ResultKey.isEmpty())
        return;
    QString value = text;
    CleanJsonValue(value);
    for (const TResultKey &k : resultKeys()) {
        // The test for null comes first, as rows without a reply key have no text to compare with.
        if (k.reply && ResultKey == QLatin1String(k.reply)) {
            (*ResultRecord).*k.field = value;
            return;
        }
    }
}

void TvlmWebForm::eventResultGUIDJSONEndElement(const QString &name)
{
    ResultKey.clear();
    if (!name.isEmpty() || !ResultReplyList || !ResultRecord)
        return;
    const s_event_result_guids r = *ResultRecord;
    ResultRecord.reset();
    // A result is kept only if it has a value, both identifiers, the membership number and both
    // names. An event entry without a result yet is therefore not stored.
    if (r.eventResult.isEmpty() || r.eventResultGUID.isEmpty() || r.firstName.isEmpty() || r.memberGUID.isEmpty() ||
        r.membershipNumber.isEmpty() || r.surname.isEmpty())
        return;
    // A result received again replaces its older copy instead of standing beside it, and moves to
    // the end of the list. Single lookups rely on this, as they add to a list that is already
    // filled.
    ResultReplyList->removeIf(
        [&r](const s_event_result_guids &old) { return old.eventResultGUID == r.eventResultGUID; });
    ResultReplyList->append(r);
    SetStatusText(QStringLiteral("Received event result data ") + QString::number(ResultReplyList->size()));
}

void TvlmWebForm::DownloadEventResultsForList(TWebCallback done)
{
    // Both targets have to be set by the caller beforehand, as DownloadTodaysEventResults does.
    if (!EventListTarget || !ResultListTarget) {
        FinishLater(std::move(done), false);
        return;
    }
    // The events are taken as they are now; the list may change while the
    // results are on their way.
    const QList<s_event_guids> events = *EventListTarget;
    ResultFirstElement = true;
    if (ExternalProgressLabel && ExternalProgressBar) {
        ExternalProgressLabel->setText(QStringLiteral("Downloading event 1 of ") + QString::number(events.size()));
        ExternalProgressBar->setRange(0, int(events.size()));
        ExternalProgressBar->setValue(0);
    }
    if (events.isEmpty()) {
        // Taken back because no reply will use it up. Left true, it would make the next single
        // lookup clear the whole result list. The results already held stay untouched here.
        ResultFirstElement = false;
        EventListTarget = nullptr;
        ResultListTarget = nullptr;
        FinishLater(std::move(done), true);
        return;
    }
    ReadResultsOfNextEvent(events, 0, std::move(done));
}

void TvlmWebForm::ReadResultsOfNextEvent(QList<s_event_guids> events, int index, TWebCallback done)
{
    // A copy, since events is moved into the callback below while e is still in use. The index
    // must be valid, which the check for an empty list in the caller ensures for 0.
    const s_event_guids e = events.at(index);
    if (ExternalProgressLabel && ExternalProgressBar) {
        ExternalProgressLabel->setText(QStringLiteral("Downloading event ") + QString::number(index + 1) +
                                       QStringLiteral(" of ") + QString::number(events.size()));
        ExternalProgressBar->setValue(index + 1);
    }
    // Set before the request, which copies these three as the context of its reply.
    CurrentEventType = e.eventType;
    CurrentEventGuid = e.eventGuid;
    CurrentHeatType = e.heatType;
    // Kept in the callback because another lookup may clear ResultListTarget in the meantime; it
    // is restored from here before the next event.
    QList<s_event_result_guids> *results = ResultListTarget;
    GetEventResultsByEvent(e.eventGuid,
                           [this, events = std::move(events), index, results, done = std::move(done)](bool ok) mutable {
                               // Events are fetched one after another, each started by the
                               // callback of the one before. A failed event does not stop the
                               // series, and done receives the outcome of the last one.
                               if (index + 1 >= events.size()) {
                                   ResultFirstElement = false;
                                   EventListTarget = nullptr;
                                   ResultListTarget = nullptr;
                                   if (done)
                                       done(ok);
                                   return;
                               }
                               ResultListTarget = results;
                               ReadResultsOfNextEvent(std::move(events), index + 1, std::move(done));
                           });
}

void TvlmWebForm::DownloadTodaysEventResults(TWebCallback done)
{
    EventListTarget = &TodayEventList;
    ResultListTarget = &TodayResultList;
    DownloadEventResultsForList([this, done = std::move(done)](bool ok) {
        // Saved once more at the end whatever the outcome, which also covers a day without events,
        // where no request has saved the file.
        SaveEventResultCache();
        if (done)
            done(ok);
    });
}

// ---- identifier lookup ----------------------------------------------------------

QString TvlmWebForm::JoinHeatAndDivision(const QString &heat, const QString &division)
{
    // Builds the heat type as the service names it: Final with division A gives Final_A, and
    // Final_A with A stays as it is. An empty heat becomes Heat, so an empty heat with division B
    // gives Heat_B.
    QString joined = heat.isEmpty() ? QStringLiteral("Heat") : heat;
    if (!division.isEmpty() && !joined.endsWith(QLatin1Char('_') + division))
        joined += QLatin1Char('_') + division;
    return joined;
}

std::optional<s_event_guids> TvlmWebForm::FindEvent(const QList<s_event_guids> &list, const QString &eventType,
                                                    const QString &heat, const QString &division, const QString &age,
                                                    const QString &gender)
{
    // All four values must match exactly, and the first event that fits is returned as a copy, so
    // it stays valid when the list is later reloaded.
    const QString joined = JoinHeatAndDivision(heat, division);
    for (const s_event_guids &e : list) {
        if (e.eventType == eventType && e.heatType == joined && e.age == age && e.gender == gender)
            return e;
    }
    return std::nullopt;
}

std::optional<s_event_guids> TvlmWebForm::FindEventForToday(const QString &eventType, const QString &heat,
                                                            const QString &division, const QString &age,
                                                            const QString &gender) const
{
    return FindEvent(TodayEventList, eventType, heat, division, age, gender);
}

std::optional<s_event_guids> TvlmWebForm::FindEventForDay(const QString &eventType, const QString &heat,
                                                          const QString &division, const QString &age,
                                                          const QString &gender) const
{
    return FindEvent(DayEventList, eventType, heat, division, age, gender);
}

bool TvlmWebForm::FindResultGuids(const QList<s_event_result_guids> &list, const QString &eventType,
                                  const QString &heat, const QString &division, const QString &memberGuid,
                                  const QString &membershipNumber, TResultGuids &found)
{
    const QString joined = JoinHeatAndDivision(heat, division);
    for (const s_event_result_guids &r : list) {
        if (r.eventType != eventType || r.heattype != joined)
            continue;
        // The member identifier decides whenever there is one. The membership number is compared
        // only when it is empty, so a matching number does not make up for a different identifier.
        if (memberGuid.isEmpty() ? r.membershipNumber != membershipNumber : r.memberGUID != memberGuid)
            continue;
        // Written only on a match; on a miss the caller's structure is left untouched.
        found.IdsSet = true;
        found.EventGuid = r.eventGUID;
        found.ResultGuid = r.eventResultGUID;
        found.RecordSet = true;
        found.Record = r;
        return true;
    }
    return false;
}

void TvlmWebForm::FinishLookup(bool result, const TResultGuids &found, TLookupCallback done)
{
    // Every lookup ends here, so no list target outlives it.
    EventListTarget = nullptr;
    ResultListTarget = nullptr;
    if (!done)
        return;
    // The callback runs from the event loop, even for a hit in memory, so callers can count on it
    // not running inside their own call. With this object as context, it is dropped if the form is
    // destroyed first.
    QTimer::singleShot(0, this, [done = std::move(done), result, found]() { done(result, found); });
}

void TvlmWebForm::FindOrFetchResultGuids(TListPair pair, const QString &eventType, const QString &heat,
                                         const QString &division, const QString &memberGuid,
                                         const QString &membershipNumber, const QString &age, const QString &gender,
                                         TLookupBatchPtr batch, TLookupCallback done)
{
    // A lookup without a batch gets one of its own and may therefore download once. Lookups that
    // share a batch share that single attempt.
    if (!batch)
        batch = std::make_shared<TLookupBatch>();
    const bool today = pair == TListPair::Today;
    // These point to member lists, so the callbacks below see the contents as they are after a
    // download.
    QList<s_event_guids> *events = today ? &TodayEventList : &DayEventList;
    QList<s_event_result_guids> *results = today ? &TodayResultList : &DayResultList;
    ResultListTarget = results;

    TResultGuids found;
    // The lists in memory are searched first, and a hit costs no request and does not use up the
    // batch's download.
    if (FindResultGuids(*results, eventType, heat, division, memberGuid, membershipNumber, found)) {
        FinishLookup(true, found, std::move(done));
        return;
    }
    // A miss the batch may not download for: accepted only as an event the
    // service is still to create.
    auto acceptMiss = [this](TLookupCallback done) {
        TResultGuids missed;
        // Success with IdsSet true and empty identifiers stands for an event to be created.
        // Without CreateEvent the same miss is a failure.
        if (TRegForm && TRegForm->CreateEvent) {
            missed.IdsSet = true;
            FinishLookup(true, missed, std::move(done));
            return;
        }
        FinishLookup(false, missed, std::move(done));
    };
    if (batch->Fetched) {
        acceptMiss(std::move(done));
        return;
    }
    // Set before the request goes out, so another lookup of the batch that starts while this one
    // waits does not begin a second download.
    batch->Fetched = true;

    // The capture by value copies the strings behind the reference parameters, which is needed
    // because the callback runs after this function has returned.
    auto fetchResults = [=, this](const s_event_guids &event, TLookupCallback done) {
        CurrentEventType = event.eventType;
        CurrentEventGuid = event.eventGuid;
        CurrentHeatType = event.heatType;
        // Set again because this may run after an event list download, during which another lookup
        // may have finished and cleared the target.
        ResultListTarget = results;
        // The outcome of the request is ignored: the list is searched again in either case, and
        // finding nothing is treated as a miss.
        GetEventResultsByEvent(event.eventGuid, [=, this, done = std::move(done)](bool) mutable {
            TResultGuids again;
            if (FindResultGuids(*results, eventType, heat, division, memberGuid, membershipNumber, again)) {
                FinishLookup(true, again, std::move(done));
                return;
            }
            acceptMiss(std::move(done));
        });
    };

    // When the event is known already, only its results are fetched and the event list request is
    // saved.
    if (const auto event = FindEvent(*events, eventType, heat, division, age, gender)) {
        fetchResults(*event, std::move(done));
        return;
    }
    auto afterList = [=, this, done = std::move(done)](bool ok) mutable {
        // A failed list download is not passed to acceptMiss, since it does not show that the
        // event is absent; treating it as a miss could have an existing event created again. The
        // batch is marked so that its holder can tell this from a miss.
        if (!ok) {
            batch->Offline = true;
            FinishLookup(false, TResultGuids(), std::move(done));
            return;
        }
        if (const auto event = FindEvent(*events, eventType, heat, division, age, gender)) {
            fetchResults(*event, std::move(done));
            return;
        }
        acceptMiss(std::move(done));
    };
    const QString centreGuid = TRegForm ? TRegForm->CentreGUID : QString();
    // Today's list is fetched without the search of following days, as only today's events can
    // match. A chosen day is forced, because SelectDay has already set DayListDate and an unforced
    // call would return without asking the service.
    if (today)
        DownloadEventList(centreGuid, false, std::move(afterList));
    else
        DownloadEventsForDay(centreGuid, DayListDate, true, std::move(afterList));
}

namespace {

// Wrappers whose caller takes only the record: the identifiers stay unwritten.
TLookupCallback recordOnly(TLookupCallback done)
{
    // The result flag is passed on unchanged. For an event still to be created, the caller thus
    // gets true with neither IdsSet nor RecordSet.
    return [done = std::move(done)](bool result, const TResultGuids &found) {
        TResultGuids out = found;
        out.IdsSet = false;
        out.EventGuid.clear();
        out.ResultGuid.clear();
        if (done)
            done(result, out);
    };
}

// The counterpart for callers that take only the identifiers. IdsSet is kept, so an event still to
// be created can be recognised by IdsSet with empty identifiers.
TLookupCallback idsOnly(TLookupCallback done)
{
    return [done = std::move(done)](bool result, const TResultGuids &found) {
        TResultGuids out = found;
        out.RecordSet = false;
        out.Record = s_event_result_guids();
        if (done)
            done(result, out);
    };
}

} // namespace

void TvlmWebForm::GetResultGuids(const QString &eventType, const QString &heat, const QString &division,
                                 const QString &memberGuid, const QString &membershipNumber, const QString &age,
                                 const QString &gender, TLookupBatchPtr batch, TLookupCallback done)
{
    // Searches today's lists, and passes on the record without the identifiers.
    FindOrFetchResultGuids(TListPair::Today, eventType, heat, division, memberGuid, membershipNumber, age, gender,
                           std::move(batch), recordOnly(std::move(done)));
}

void TvlmWebForm::GetResultGuidsForRaceUpload(const QString &eventType, const QString &heat, const QString &division,
                                              const QString &memberGuid, const QString &membershipNumber,
                                              const QString &age, const QString &gender, TLookupBatchPtr batch,
                                              TLookupCallback done)
{
    // The same search in today's lists, but the caller receives both the identifiers and the
    // record.
    FindOrFetchResultGuids(TListPair::Today, eventType, heat, division, memberGuid, membershipNumber, age, gender,
                           std::move(batch), std::move(done));
}

void TvlmWebForm::SelectDay(const QString &dateText)
{
    // Brought into cache form first, so the comparison with DayListDate does not reload a day
    // merely because its date was written differently.
    const QString date = dateText.isEmpty() ? dateText : FormatCacheDate(dateText);
    if (date == DayListDate)
        return;
    // The lists are filled from the cache files only; no request is sent here. Events are loaded
    // before results, because loading events for a new date clears the results.
    DayResultList.clear();
    LoadDayEventCache(date);
    LoadDayEventResultCache(date);
    DayListDate = date;
}

void TvlmWebForm::GetResultGuidsForGatedUpload(const QString &eventType, const QString &dateText, const QString &heat,
                                               const QString &division, const QString &memberGuid,
                                               const QString &membershipNumber, const QString &age,
                                               const QString &gender, TLookupBatchPtr batch, TLookupCallback done)
{
    // Has to come before the lookup, which searches the day lists as they stand and uses
    // DayListDate for its download.
    SelectDay(dateText);
    FindOrFetchResultGuids(TListPair::Day, eventType, heat, division, memberGuid, membershipNumber, age, gender,
                           std::move(batch), idsOnly(std::move(done)));
}

void TvlmWebForm::GetResultGuidsForSavedRace(const QString &eventType, const QString &dateText, const QString &heat,
                                             const QString &division, const QString &memberGuid,
                                             const QString &membershipNumber, const QString &age, const QString &gender,
                                             TLookupBatchPtr batch, TLookupCallback done)
{
    // Works on the chosen day like the gated upload lookup, but hands on the record instead of the
    // identifiers.
    SelectDay(dateText);
    FindOrFetchResultGuids(TListPair::Day, eventType, heat, division, memberGuid, membershipNumber, age, gender,
                           std::move(batch), recordOnly(std::move(done)));
}

void TvlmWebForm::GetResultGuidsForSavedUpload(const QString &eventType, const QString &dateText, const QString &heat,
                                               const QString &division, const QString &memberGuid,
                                               const QString &membershipNumber, const QString &age,
                                               const QString &gender, TLookupBatchPtr batch, TLookupCallback done)
{
    // Works on the chosen day and hands on both the identifiers and the record.
    SelectDay(dateText);
    FindOrFetchResultGuids(TListPair::Day, eventType, heat, division, memberGuid, membershipNumber, age, gender,
                           std::move(batch), std::move(done));
}

// ---- event keys, uploaded groups, cached race times -----------------------------

void TvlmWebForm::SplitEventKey(const QString &key, QString &first, QString &second)
{
    // Splits at the last underscore, so 100m_Final_A gives 100m_Final and A. Without an underscore
    // the whole key goes to first and second is not written, so callers pass it in empty.
    first = key;
    const qsizetype p = key.lastIndexOf(QLatin1Char('_'));
    if (key.isEmpty() || p < 0)
        return;
    first = key.left(p);
    second = key.mid(p + 1);
}

QString TvlmWebForm::GetEventPartOfKey(const QString &key)
{
    QString first;
    QString second;
    SplitEventKey(key, first, second);
    return first;
}

QString TvlmWebForm::GetHeatPartOfKey(const QString &key)
{
    QString first;
    QString second;
    SplitEventKey(key, first, second);
    // Empty when the key has no underscore or ends with one.
    return second;
}

bool TvlmWebForm::IsNewAgeGender(const QList<s_uploaded_age_gender> *list, const QString &age, const QString &gender)
{
    // Without a list nothing is on record, so every group counts as new, even one with an empty
    // age or gender. With a list, an incomplete group is never new.
    if (!list)
        return true;
    if (age.isEmpty() || gender.isEmpty())
        return false;
    for (const s_uploaded_age_gender &g : *list) {
        if (g.age == age && g.gender == gender)
            return false;
    }
    return true;
}

void TvlmWebForm::AddAgeGender(QList<s_uploaded_age_gender> *list, const QString &age, const QString &gender)
{
    if (!list)
        return;
    // Keeps each pair of age and gender in the list once, so adding the same group again has no
    // effect.
    for (const s_uploaded_age_gender &g : *list) {
        if (g.age == age && g.gender == gender)
            return;
    }
    list->append({age, gender});
}

// Gives seconds without splitting off minutes, and cuts to hundredths: 61078 ms becomes 61, then
// 78 / 10 * 10 = 70, padded to 61.070. The padding keeps 70 thousandths from reading as 7 tenths.
QString TvlmWebForm::RaceTimeText(qint64 waveTimeMs)
{
    // Hundredths shown as three digits ending in 0.
    return QString::number(waveTimeMs / 1000) + QLatin1Char('.') +
           QString::number((waveTimeMs % 1000) / 10 * 10).rightJustified(3, QLatin1Char('0'));
}

void TvlmWebForm::UpdateTodayResultsFromRace(const QString &eventType, const QString &heat, const QString &division,
                                             const QList<s_RFID_trigger_data> &records)
{
    for (const s_RFID_trigger_data &record : records) {
        // A wave time of 0 means there is no time to store.
        if (record.waveTime == 0)
            continue;
        // The batch counts as fetched, so this lookup only searches the
        // loaded lists: nothing is downloaded while a race is being saved.
        TResultGuids found;
        if (!FindResultGuids(TodayResultList, eventType, heat, division, record.guid, record.id, found))
            continue;
        // The event is checked as well because the result search does not compare age and gender.
        // An empty result identifier is turned away, since the loop below could otherwise match a
        // record that has none either.
        if (!FindEventForToday(eventType, heat, division, record.age, record.gender) || found.ResultGuid.isEmpty())
            continue;
        // The lookup returned a copy, so the entry in the list has to be found again by its
        // identifier before it can be changed.
        for (s_event_result_guids &r : TodayResultList) {
            if (r.eventResultGUID == found.ResultGuid) {
                r.eventResult = RaceTimeText(record.waveTime);
                break;
            }
        }
    }
    // One save after the loop covers all records and avoids rewriting the file for each runner.
    SaveEventResultCache();
}

void TvlmWebForm::UpdateTodayResultsFromRace(const s_race_info &race)
{
    QList<s_RFID_trigger_data> records;
    records.reserve(race.timeRecords.size());
    // Empty references are skipped, and the records behind the others are copied into the plain
    // list the other overload takes.
    for (const TriggerRef &r : race.timeRecords)
        if (r)
            records << *r;
    UpdateTodayResultsFromRace(race.event, race.heat, race.division, records);
}

void TvlmWebForm::UpdateTodayResultsFromGatedRace(const QString &eventType, const QString &heat,
                                                  const QString &division, const s_gated_race_data &race)
{
    // Lanes count from 1, so element 0 of the array is not read here.
    for (int lane = 1; lane <= 20; ++lane) {
        const s_lane_data &l = race.lanes[size_t(lane)];
        const qint32 ms = l.time[0];
        // Lanes without a positive time are passed over, so their cached results stay as they
        // were.
        if (ms <= 0)
            continue;
        TResultGuids found;
        if (!FindResultGuids(TodayResultList, eventType, heat, division, l.text[LANE_TEXT_GUID].text,
                             l.text[LANE_TEXT_ID].text, found))
            continue;
        // The event is needed for its unit as well as for the check of age and gender.
        const std::optional<s_event_guids> event =
            FindEventForToday(eventType, heat, division, l.text[LANE_TEXT_AGE].text, l.text[LANE_TEXT_GENDER].text);
        if (!event || found.ResultGuid.isEmpty())
            continue;
        for (s_event_result_guids &r : TodayResultList) {
            if (r.eventResultGUID == found.ResultGuid) {
                // Formatted by the event's unit, unlike the wave times above: 83456 ms is stored
                // as 1:23.45 when the unit is m.ss.ss.
                r.eventResult = FormatResultValue(ms, event->uom);
                break;
            }
        }
    }
    SaveEventResultCache();
}
