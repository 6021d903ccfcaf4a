// Places of a gated race and the summaries of its lanes' ages and genders.

#include "racefiles/CSVGatedStore.h"

#include "core/SharedHelpers.h"

namespace {

// The time is converted once per lane, before any ranking. The separate flag is needed because a
// placed lane can also have a time value of 0.
struct LaneForPlaces
{
    bool placed = false;
    quint32 time = 0;
};

} // namespace

// A lane's place is one more than the number of placed lanes with a smaller time, so equal nonzero
// times share a place and the next one is skipped: values 10, 12, 12, 15 give 1, 2, 2, 4. Places
// already in the record are overwritten.
void TGatedRaceStore::CalculatePlaces(s_csv_gated *record)
{
    if (!record)
        return;
    // Slot 0 stays unused so that the index equals the lane number.
    std::array<LaneForPlaces, GATED_LANE_LAST + 1> lanes{};
    for (int i = 1; i <= GATED_LANE_LAST; ++i) {
        const s_csv_gated_row &row = record->line[GATED_HEAD_LINE + i];
        lanes[i].placed = row[GATED_STATUS] == QLatin1String("OK") && !row[GATED_TIME].isEmpty();
        if (lanes[i].placed)
            lanes[i].time = GatedTimeValue(row[GATED_TIME]);
    }
    for (int i = 1; i <= GATED_LANE_LAST; ++i) {
        s_csv_gated_row &row = record->line[GATED_HEAD_LINE + i];
        if (!lanes[i].placed) {
            // A lane with a time but a status other than OK gets "0"; a lane without a time gets
            // empty places, which also clears older ones.
            const QString none = row[GATED_TIME].isEmpty() ? QString() : QStringLiteral("0");
            row[GATED_PLACE] = none;
            row[GATED_AG_PLACE] = none;
            continue;
        }
        const quint32 t = lanes[i].time;
        const bool byAgeGender = !row[GATED_AGE].isEmpty() && !row[GATED_GENDER].isEmpty();
        int place = 1;
        // Without both age and gender this stays 0, since only lanes with both are counted up
        // below.
        int agPlace = byAgeGender ? 1 : 0;
        for (int j = 1; j <= GATED_LANE_LAST; ++j) {
            if (j == i || !lanes[j].placed)
                continue;
            const quint32 u = lanes[j].time;
            // A placed lane that reads as no time comes after every other.
            if (!(t == 0 || (u != 0 && u < t)))
                continue;
            ++place;
            const s_csv_gated_row &other = record->line[GATED_HEAD_LINE + j];
            // Only lanes already counted as ahead get here, so the age and gender place never
            // exceeds the overall place.
            if (byAgeGender && other[GATED_AGE] == row[GATED_AGE] && other[GATED_GENDER] == row[GATED_GENDER])
                ++agPlace;
        }
        row[GATED_PLACE] = QString::number(place);
        row[GATED_AG_PLACE] = QString::number(agPlace);
    }
}

// Ages are passed on in lane order, repeats included; empty ones are left out.
QString TGatedRaceStore::RaceAgeText(const s_csv_gated &record)
{
    QStringList ages;
    for (int i = 1; i <= GATED_LANE_LAST; ++i) {
        const QString &age = record.line[GATED_HEAD_LINE + i][GATED_AGE];
        if (!age.isEmpty())
            ages.append(age);
    }
    return FormatAgeRange(&ages);
}

QString TGatedRaceStore::RaceGenderText(const s_csv_gated &record)
{
    QStringList genders;
    for (int i = 1; i <= GATED_LANE_LAST; ++i) {
        const QString &gender = record.line[GATED_HEAD_LINE + i][GATED_GENDER];
        if (!gender.isEmpty())
            genders.append(gender);
    }
    return FormatGenderSummary(&genders);
}

// A null record, or one where no lane has both age and gender, counts as single.
bool TGatedRaceStore::IsSingleAgeGenderRace(const s_csv_gated *record)
{
    if (!record)
        return true;
    int first = 0;
    for (int lane = 1; lane <= GATED_LANE_LAST && first == 0; ++lane) {
        const s_csv_gated_row &l = record->line[GATED_HEAD_LINE + lane];
        if (!l[GATED_AGE].isEmpty() && !l[GATED_GENDER].isEmpty())
            first = lane;
    }
    if (first == 0)
        return true;
    const s_csv_gated_row &reference = record->line[GATED_HEAD_LINE + first];
    for (int lane = first + 1; lane <= GATED_LANE_LAST; ++lane) {
        const s_csv_gated_row &l = record->line[GATED_HEAD_LINE + lane];
        if (l[GATED_AGE] != reference[GATED_AGE] || l[GATED_GENDER] != reference[GATED_GENDER])
            return false;
    }
    return true;
}
