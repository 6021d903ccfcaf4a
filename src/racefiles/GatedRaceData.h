#pragma once

// A gated race as the race screen, the Meet Manager start lists and the
// acceleration runs pass it around: 500 lane records, indexed by lane number,
// followed by the race header. Plain value types.

#include "race/RaceData.h"

#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <array>
#include <memory>

// A text with a number beside it (a flag or a count that belongs to the text).
struct s_UnicodeString_plus
{
    QString text;
    quint32 value = 0;
};

// Which of the nine lane texts holds what.
enum : int {
    LANE_TEXT_GUID = 0,
    LANE_TEXT_ID = 1,      // membership number or bib
    LANE_TEXT_NAME = 2,    // athlete, the full name
    LANE_TEXT_FIRST = 3,   // first name
    LANE_TEXT_SURNAME = 4, // family name
    LANE_TEXT_AGE = 5,     // age group
    LANE_TEXT_GENDER = 6,
    LANE_TEXT_STATUS = 7, // "OK" for a lane that is not marked otherwise
    LANE_TEXT_CLUB = 8,   // club, or the nation of a start list
    LANE_TEXT_COUNT = 9,
};

constexpr int GATED_LANE_COUNT = 500;
constexpr int LANE_TIME_COUNT = 3;

// One lane of a gated race.
struct s_lane_data
{
    quint8 lane = 0;
    std::array<s_UnicodeString_plus, LANE_TEXT_COUNT> text{};
    quint32 counter = 0;
    quint8 place = 0;          // overall place, 0 = none
    quint8 category_place = 0; // place among the same age group and gender
    // Up to three times of the lane in milliseconds (0 = none), each with the
    // byte that came with it.
    std::array<qint32, LANE_TIME_COUNT> time{};
    std::array<quint8, LANE_TIME_COUNT> time_value{};
    std::array<bool, LANE_TIME_COUNT> flag{};
};

struct s_gated_race_data
{
    std::array<s_lane_data, GATED_LANE_COUNT> lanes{};
    s_race_data race;
};

// A start-list race held by a combo box item.
using GatedRaceRef = std::shared_ptr<s_gated_race_data>;
Q_DECLARE_METATYPE(GatedRaceRef)
