#pragma once

#include <QString>

#include <array>

// One unit of a hardware report: present when its serial is not empty.
struct s_unit_upload_unit
{
    QString description;
    QString id;
    QString serial;
    QString version;
    QString battery;
    QString reception;

    bool operator==(const s_unit_upload_unit &other) const = default;
};

// A report to the results service: the computer's hardware set-up, the
// user's feedback or one usage statistic. Every text is empty in a new
// record; uploaded reads "false" until the report has been posted.
struct s_unit_upload
{
    static constexpr int UnitCount = 46;

    QString uploaded;
    QString date; // DD-MM-YYYY, also the day folder of the report file
    QString time;
    QString position;
    QString version;
    QString rating;
    QString description;
    QString gated_direction;
    std::array<s_unit_upload_unit, UnitCount> units;

    bool operator==(const s_unit_upload &other) const = default;
};
