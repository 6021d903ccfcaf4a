/*
 * Turns lane records, typed texts and lane counts into the values the import screen shows, stores
 * or posts. The functions keep no state: some return a new text or list, the others change the
 * record or post data they are given in place. Typed times depend on the edit mask, because the
 * blanks it leaves are what the two time functions turn into zeros.
 */
#include "external/ImportRaceRules.h"

#include "core/TimeText.h"
#include "race/vlmResultMarks.h"
#include "web/vlmWebData.h"

#include <QSet>

QStringList NewResultFiles(const QStringList &listed, const QStringList &handled)
{
    // The set only serves the lookup; walking the list itself keeps its order and any path listed
    // twice.
    const QSet<QString> done(handled.cbegin(), handled.cend());
    QStringList fresh;
    for (const QString &path : listed)
        if (!done.contains(path))
            fresh << path;
    return fresh;
}

QString ImportAthleteText(const s_csv_gated_row &lane)
{
    const QString &athlete = lane[GATED_ATHLETE];
    if (athlete.isEmpty())
        return lane[GATED_NAME];
    QString text = athlete;
    // The gender is shown only with an age. Number 123, age 34, gender F and name Ann give "123 -
    // 34F - Ann"; without the age it is "123 - Ann".
    if (!lane[GATED_AGE].isEmpty())
        text += QStringLiteral(" - ") + lane[GATED_AGE] + lane[GATED_GENDER];
    if (!lane[GATED_NAME].isEmpty())
        text += QStringLiteral(" - ") + lane[GATED_NAME];
    return text;
}

QString ImportExtrasLetters(const QList<int> &marks)
{
    QString letters;
    if (marks.contains(rmNewPB))
        letters += QLatin1Char('P');
    // A confirmed record hides an unconfirmed one, so a new best gives "P", "PC" or "PN". An
    // equalled best has no letter.
    if (marks.contains(rmRecord))
        letters += QLatin1Char('C');
    else if (marks.contains(rmInvalidRecord))
        letters += QLatin1Char('N');
    return letters;
}

QString ImportRaceLaneTime(const QString &typed)
{
    QString text = typed;
    // Zeros keep each digit in its place: "  :12.3 " becomes "00:12.30".
    text.replace(QLatin1Char(' '), QLatin1Char('0'));
    return ParseTimeTextMs(text) == 0 ? QString() : text;
}

QString ImportStartLineTime(const QString &typed)
{
    // Unlike a Race Lane time, a typed "00:00.00" is kept here.
    if (typed == QLatin1String("  :  .  ") || typed.trimmed().isEmpty())
        return QString();
    QString text = typed;
    text.replace(QLatin1Char(' '), QLatin1Char('0'));
    return text;
}

QString ImportTimeMask(const QString &resultFormat)
{
    // Digits may be left blank (they become zeros when the edit ends).
    const QString f = resultFormat.trimmed().toLower();
    // In a Qt input mask "0" is an optional digit, and the space after ";" is the character shown
    // for a blank.
    if (f == QLatin1String("ss.ss") || f == QLatin1String("ss.ms") || f == QLatin1String("mm.mm") ||
        f == QLatin1String("mm.cm"))
        return QStringLiteral("00.00; ");
    if (f == QLatin1String("m.ss.ss") || f == QLatin1String("m.ss.ms"))
        return QStringLiteral("0:00.00; ");
    if (f == QLatin1String("hh.mm.ss.ss") || f == QLatin1String("hh.mm.ss.ms"))
        return QStringLiteral("00:00:00.00; ");
    if (f == QLatin1String("m.mm") || f == QLatin1String("m.cm"))
        return QStringLiteral("0.00; ");
    return QStringLiteral("00:00.00; ");
}

bool MemberMatchesTyped(const QString &number, const QString &name, const QString &typed, int ignore)
{
    if (typed.isEmpty())
        return false;
    QString key = number;
    // With ignore 2, "AB123" is found by "123". A number no longer than the ignored part leaves an
    // empty key, so only the name can match.
    if (ignore > 0)
        key = key.size() <= ignore ? QString() : key.mid(ignore);
    if (key == typed)
        return true;
    return name.contains(typed, Qt::CaseInsensitive);
}

void SetStartLineLaneStatuses(s_race_start_put_data &post, int lanes, int startLane)
{
    for (int i = 0; i < IMPORT_START_LINE_LANES; ++i) {
        post.lanes[size_t(i)].lane = QString::number(i);
        post.lanes[size_t(i)].status = QStringLiteral("255");
    }
    // With 8 lanes and start lane 1, lane 0 gets "0", lanes 1 to 7 get "1" and lanes 8 to 19 keep
    // "255".
    for (int i = 0; i < qMin(lanes, IMPORT_START_LINE_LANES); ++i)
        post.lanes[size_t(i)].status = i < startLane ? QStringLiteral("0") : QStringLiteral("1");
}

void TrimStartLineLanes(s_csv_gated &race, int startLane, int lanes)
{
    for (int k = 1; k <= IMPORT_LANE_RECORDS; ++k) {
        s_csv_gated_row &l = race.line[GATED_HEAD_LINE + k];
        bool ok = false;
        const int lane = l[GATED_LANE].toInt(&ok);
        // Both ends are kept. A Lane that is not a number fails the test, so its record is
        // emptied.
        if (ok && lane >= startLane && lane <= lanes)
            continue;
        for (int f = GATED_LANE; f <= GATED_GUID; ++f)
            l[f].clear();
    }
}

void NormaliseLaneTimes(s_csv_gated &race)
{
    for (int k = 1; k <= IMPORT_LANE_RECORDS; ++k) {
        QString &time = race.line[GATED_HEAD_LINE + k][GATED_TIME];
        if (!time.isEmpty())
            time = NormaliseTimeText(time);
    }
}

void ClearLaneMember(s_csv_gated_row &lane)
{
    // Lane, Time and Status stay, so a lane can change its member without losing its result.
    for (int f : {GATED_ATHLETE, GATED_EXTRAS, GATED_NAME, GATED_AGE, GATED_GENDER, GATED_GUID, GATED_CLUB})
        lane[f].clear();
}
