/*
 * Builds one text key from the five fields that make races heats of each other, and compares,
 * searches and counts by it. The searches only read the races; RenumberHeats writes heatNumber
 * into the shared race objects and hands back the changed ones.
 */
#include "racefiles/RaceHeatNumbers.h"

#include <QHash>

namespace {

QString heatKey(const QString &event, const QString &heat, const QString &division, const QString &age,
                const QString &gender)
{
    // Unit separators cannot be typed into the boxes, so no two keys join alike.
    const QChar sep(0x1f);
    // Only the gender is case-folded: "m" and "M" share a key, while "Final" and "final" do not.
    return event + sep + heat + sep + division + sep + age + sep + gender.toCaseFolded();
}

QString heatKey(const s_race_info &race)
{
    return heatKey(race.event, race.heat, race.division, race.age, race.gender);
}

} // namespace

bool SameHeatKey(const s_race_info &a, const s_race_info &b)
{
    return heatKey(a) == heatKey(b);
}

int HighestHeatNumber(const QList<RaceInfoRef> &races, const s_race_info &key)
{
    const QString wanted = heatKey(key);
    int highest = 0;
    for (const RaceInfoRef &race : races)
        if (race && race->raceId != key.raceId && race->heatNumber > highest && heatKey(*race) == wanted)
            highest = race->heatNumber;
    return highest;
}

int HighestHeatNumber(const QList<RaceInfoRef> &races, const QString &event, const QString &heat,
                      const QString &division, const QString &age, const QString &gender)
{
    const QString wanted = heatKey(event, heat, division, age, gender);
    int highest = 0;
    for (const RaceInfoRef &race : races)
        if (race && race->heatNumber > highest && heatKey(*race) == wanted)
            highest = race->heatNumber;
    return highest;
}

QList<s_race_info *> RenumberHeats(const QList<RaceInfoRef> &races)
{
    QHash<QString, int> counts;
    QList<s_race_info *> changed;
    for (const RaceInfoRef &race : races) {
        if (!race)
            continue;
        // A new key starts at 0, so its first race gets 1. Keys A, B, A in list order give 1, 1,
        // 2; the list must therefore be in day-file order.
        const int number = ++counts[heatKey(*race)];
        if (race->heatNumber != number) {
            race->heatNumber = number;
            changed.append(race.get());
        }
    }
    return changed;
}
