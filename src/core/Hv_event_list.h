#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <array>

// One event of the catalogue. The field names are also the suffixes of the
// entry's stored values.
struct s_event_entry
{
    QString name;
    QString guid;
    QString uom;             // result format: "ss.ss", "m.ss.ss", "mm.ss.ss", "m.mm", "mm.mm", ...
    QString category;        // "running", "throwing", "jumping" or empty
    quint8 type = 0;         // 0x02 gated list, 0x04 non-gated list, 0x08 field event; 1 in no list
    quint8 default_type = 0; // the type restored by the default selection
    quint8 record_type = 0;  // 1 lower result is better, 2 higher is better, other neither
    QString centre_guid;
    QString rulesID;
    QString rules;
    QString improvement;
    QString viewOrder;
    QString useStatus;
    QString subCategory;

    bool operator==(const s_event_entry &) const = default;
};

Q_DECLARE_METATYPE(s_event_entry)

constexpr int BuiltInEventCount = 132;

// Event type bits.
constexpr quint8 EventTypeNone = 0x01;
constexpr quint8 EventTypeGated = 0x02;
constexpr quint8 EventTypeNonGated = 0x04;
constexpr quint8 EventTypeField = 0x08;

// The catalogue the program ships with; entry 0 is "Select Event".
extern const std::array<s_event_entry, BuiltInEventCount> BuiltInEvents;
