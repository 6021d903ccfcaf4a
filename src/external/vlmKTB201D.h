#pragma once

// A race as the timing-box readers receive it. All texts, as the box and the
// reader window give them.

#include "core/ReturningScreen.h"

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

// The 201D timing box reader. Until the screen is built it shows its title
// and returns to the screen that opened it when it closes.
class TvlmKTB201DForm : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TvlmKTB201DForm(QWidget *owner = nullptr);
    ~TvlmKTB201DForm() override;
};

extern TvlmKTB201DForm *vlmKTB201DForm;
