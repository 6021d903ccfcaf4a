/*
 * Scores club teams from one race's timed entries and adds the scores up over races. RaceTeams
 * cuts each club, age and gender group into teams by time and writes them as rows of text cells;
 * SortForGrouping orders such rows, and TeamTotals reads the names and points back out of the same
 * cells. Points are sums of places, so fewer is better. The fixed columns in Headers and Widths
 * have to match the Col positions the rows are filled by.
 */
#include "savedevents/PointsTeams.h"

#include "race/RaceTimes.h"

#include "core/TimeText.h"

#include <QHash>

#include <algorithm>

namespace PointsTeams {

namespace {

const QString NoTeam = QStringLiteral("-No Team-");

int numberOr(const QString &text, int fallback)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : fallback;
}

// Entries of a list found by text without regard to case, in creation order.
template <typename T> struct Keyed
{
    QList<QString> keys;
    QList<T> items;
    // A missing key is added with a default item, so a lookup alone changes the list. The returned
    // reference lasts only until a later call on the same list appends.
    T &at(const QString &key)
    {
        const QString k = key.toLower();
        const int i = int(keys.indexOf(k));
        if (i >= 0)
            return items[i];
        keys << k;
        items << T();
        return items.last();
    }
};

struct Category
{
    QString age, gender;
    int points = 0;
};
struct Team
{
    QString name;
    Keyed<Category> categories;
};
struct Race
{
    QString id;
    Keyed<Team> teams;
};
struct DayTeam
{
    QString name;
    int points = 0;
    int rank = 0;
};

} // namespace

int Clamped(int stored)
{
    // The lower bound matters to RaceTeams, whose loop steps by the team size and would never
    // advance on 0.
    return std::clamp(stored, 1, MaxTeamSize);
}

int ColumnCount(int teamSize)
{
    return ColFirstMember + 2 * teamSize;
}

QStringList Headers(int teamSize, View view)
{
    QStringList h{QString(),
                  QString(),
                  QString(),
                  QString(),
                  view == View::Team ? QStringLiteral("Age") : QStringLiteral("Team"),
                  QStringLiteral("Gender"),
                  QStringLiteral("#"),
                  QStringLiteral("Points")};
    for (int k = 1; k <= teamSize; ++k)
        h << QStringLiteral("Name #%1").arg(k) << QStringLiteral("Time #%1").arg(k);
    return h;
}

QList<int> Widths(int teamSize, View view)
{
    QList<int> w{40, 5, 5, 5, view == View::Team ? 60 : 150, 80, 60, 75};
    for (int k = 0; k < teamSize; ++k)
        w << 150 << 100;
    return w;
}

QList<TeamRow> RaceTeams(const s_race_info &race, int teamSize, int totalTeams, View view)
{
    teamSize = Clamped(teamSize);
    // Team groups by exact key, in the order of their first entry.
    QList<TriggerList> groups;
    // Holds positions in groups, not pointers, because appending a group may move the others.
    QHash<QString, int> groupOf;
    // A runner of many laps scores once, with the places of their final passing.
    const QSet<const s_RFID_trigger_data *> finals = FinalPassingsIn(race.timeRecords);
    for (const TriggerRef &r : race.timeRecords) {
        // An entry without age or gender is left out, but one without a club stays and is shown
        // under NoTeam.
        if (!r || r->age.isEmpty() || r->gender.isEmpty() || !finals.contains(r.get()))
            continue;
        const QString key = r->club + QStringLiteral(" - ") + r->age + QStringLiteral(" - ") + r->gender;
        auto it = groupOf.find(key);
        if (it == groupOf.end()) {
            it = groupOf.insert(key, int(groups.size()));
            groups.append(TriggerList());
        }
        groups[*it].append(r);
    }
    QList<TeamRow> rows;
    for (TriggerList &group : groups) {
        // The exchange order keeps equal times as they came unless a faster
        // third entry moves one of them.
        for (qsizetype i = 0; i < group.size(); ++i)
            for (qsizetype j = i + 1; j < group.size(); ++j)
                if (group[j]->time < group[i]->time)
                    std::swap(group[i], group[j]);
        int number = 0;
        for (qsizetype first = 0; first < group.size(); first += teamSize) {
            ++number;
            // The last team may be short: seven entries at a team size of 3 give teams of 3, 3 and
            // 1.
            const TriggerList team = group.mid(first, teamSize);
            TeamRow row;
            row.cells = QVector<QString>(ColumnCount(teamSize)).toList();
            int points = 0;
            for (qsizetype k = 0; k < team.size(); ++k) {
                points += team[k]->placeActual;
                row.cells[ColFirstMember + 2 * k] = team[k]->athlete;
                row.cells[ColFirstMember + 2 * k + 1] =
                    QString::number(team[k]->placeActual) + QStringLiteral(" - ") + FormatRaceTimeShort(team[k]->time);
            }
            // Club, age and gender are shared by the whole group, but category is not part of the
            // key, so the slowest member's is used.
            const s_RFID_trigger_data &last = *team.last();
            const QString club = last.club.isEmpty() ? NoTeam : last.club;
            row.cells[ColRace] = race.raceId;
            if (view == View::Team) {
                row.cells[ColGroup] = club;
                row.cells[ColFourth] = last.age;
                row.cells[ColFifth] = last.gender;
            } else {
                row.cells[ColFourth] = club;
                row.cells[ColGroup] = last.age + last.gender + (last.category != last.age ? last.category : QString());
            }
            for (int k = 0; k < teamSize; ++k) {
                QString &name = row.cells[ColFirstMember + 2 * k];
                QString &time = row.cells[ColFirstMember + 2 * k + 1];
                // A present member's time cell is never empty, so an entry without a name is not
                // taken for a gap. Places 4 and 9 in a team of 3 score 13 plus one
                // MissingMemberPoints.
                if (name.isEmpty() && time.isEmpty()) {
                    name = time = QStringLiteral("--");
                    points += MissingMemberPoints;
                }
            }
            row.cells[ColNumber] = QString::number(number);
            row.cells[ColPoints] = QString::number(points);
            // Teams past the limit keep their row and are only marked; the limit applies to each
            // group separately.
            row.beyondTotal = number > totalTeams;
            rows << row;
        }
    }
    return rows;
}

int RawCompare(const QString &a, bool aBeyond, const QString &b, bool bBeyond, bool ascending)
{
    // The sign turns with the direction, so a caller that reverses the result for a descending
    // sort still gets the marked rows last.
    if (aBeyond != bBeyond)
        return (aBeyond == ascending) ? 1 : -1;
    // Numbers compare by value, putting 9 before 10; if either text is not a number of 0 or more,
    // both compare as text.
    const int x = numberOr(a, -1), y = numberOr(b, -1);
    if (x >= 0 && y >= 0)
        return x < y ? -1 : (x > y ? 1 : 0);
    const int c = a.toLower().compare(b.toLower());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void SortForGrouping(QList<TeamRow> &rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const TeamRow &x, const TeamRow &y) {
        for (const int col : {int(ColRace), int(ColGroup)}) {
            const QString &a = x.cells.at(col), &b = y.cells.at(col);
            if (const int c = a.compare(b, Qt::CaseInsensitive))
                return c < 0;
            // Names that differ only in case are still separated here, so rows with identical text
            // stay together.
            if (const int c = a.compare(b))
                return c < 0;
        }
        return RawCompare(x.cells.at(ColPoints), x.beyondTotal, y.cells.at(ColPoints), y.beyondTotal, true) < 0;
    });
}

QList<TotalRow> TeamTotals(const QList<TeamRow> &rows, int totalTeams)
{
    Keyed<Race> races;
    for (const TeamRow &row : rows) {
        // A row whose number can't be read gets -1 and is counted.
        const int number = numberOr(row.cells.value(ColNumber), -1);
        if (number >= 1 && number > totalTeams)
            continue;
        Race &race = races.at(row.cells.value(ColRace));
        if (race.id.isEmpty())
            race.id = row.cells.value(ColRace);
        Team &team = race.teams.at(row.cells.value(ColGroup));
        if (team.name.isEmpty())
            team.name = row.cells.value(ColGroup);
        // Several teams of one club in the same age and gender add up in a single category.
        Category &category =
            team.categories.at(row.cells.value(ColFourth) + QLatin1Char('\n') + row.cells.value(ColFifth));
        category.age = row.cells.value(ColFourth);
        category.gender = row.cells.value(ColFifth);
        category.points += numberOr(row.cells.value(ColPoints), 0);
    }

    QList<TotalRow> out;
    Keyed<DayTeam> day;
    for (Race &race : races.items) {
        for (Team &team : race.teams.items) {
            int points = 0, rank = 0;
            for (const Category &category : std::as_const(team.categories.items)) {
                // Rank is one more than the number of teams with fewer points in this category, so
                // 10, 15, 15, 20 rank 1, 2, 2, 4.
                int better = 0;
                for (Team &other : race.teams.items) {
                    if (&other == &team)
                        continue;
                    const QString key = category.age + QLatin1Char('\n') + category.gender;
                    // The check must come before at(), which would otherwise add an empty category
                    // whose 0 points beat real scores. Keys are stored in lower case, hence the
                    // conversion.
                    if (other.categories.keys.contains(key.toLower()) &&
                        other.categories.at(key).points < category.points)
                        ++better;
                }
                points += category.points;
                // Ranks add up over categories: first in one and third in another gives 4.
                rank += 1 + better;
            }
            out << TotalRow{race.id + QStringLiteral(" Totals:"), team.name, points, rank};
            DayTeam &d = day.at(team.name);
            if (d.name.isEmpty())
                d.name = team.name;
            d.points += points;
            d.rank += rank;
        }
    }
    // With a single race the daily rows would only repeat its totals.
    if (races.items.size() > 1)
        for (const DayTeam &d : std::as_const(day.items))
            out << TotalRow{QStringLiteral("Daily  Totals:"), d.name, d.points, d.rank};
    return out;
}

} // namespace PointsTeams
