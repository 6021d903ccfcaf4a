#pragma once

// A race as the timing-box readers receive it, and what the reader window
// adds to it. All texts, as the box and the window give them.

#include <QString>

#include <array>

constexpr int KTB_LANE_ENTRIES = 20;

struct s_KTBX01D_data
{
    QString time;        // time of day when the race arrived
    QString date;        // dd/MM/yyyy
    QString race_number; // the race id
    QString mode;
    QString race_type;
    QString division;
    QString age;
    QString gender;
    QString age_lookup;
    QString gender_lookup;
    QString event;
    QString comments;
    // One entry a finish: the place ("*" marks a further split time of the
    // lane), the time ("0" for none) and the lane code ("L" or "B" and the
    // lane number).
    struct lane_entry
    {
        QString place;
        QString time;
        QString lane;
    };
    std::array<lane_entry, KTB_LANE_ENTRIES> lanes{};
};

// What the reader window's boxes hold when a race arrives. An empty text
// stands for a box left at its first entry ("Select").
struct s_ktb_choices
{
    QString event;     // the chosen event, overriding the box's
    QString race_type; // "Heat", "Semi" or "Final"
    QString division;
    QString age;    // the Age box's text, whatever is chosen
    QString gender; // the Gender box's text, whatever is chosen
    bool age_chosen = false;
    bool gender_chosen = false;
    QString comments;
};
