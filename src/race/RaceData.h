#pragma once

// Plain records of the race engine: a race slot, one checkpoint computer and
// one time record. Value types only; the race screen owns them.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <memory>

#include "members/vlmMemberData.h"

// Race states of a slot.
enum : quint8 {
    RACE_STATE_SETUP = 0,
    RACE_STATE_IDLE = 1,
    RACE_STATE_ARMED = 2,
    RACE_STATE_START = 3,
    RACE_STATE_IN_PROGRESS = 4,
    RACE_STATE_FINISHED = 5,
    RACE_STATE_SAVE = 6,
    RACE_STATE_DELETE = 7,
};

// Slot indices; 0 and 1 are also the race byte of the radio protocol.
enum : int { RACE_CURRENT = 0, RACE_NEXT = 1, RACE_QUEUED = 2 };

constexpr int RACE_SLOT_COUNT = 3;
constexpr int RACE_MEMBER_COUNT = 100;
constexpr int RACE_ID_LENGTH = 30;
constexpr int CHECKPOINT_COUNT = 10;
constexpr int SOURCE_COUNT = 11; // finish (0) and checkpoints 1 to 10

// One race slot: header, then the member of each lane.
struct s_race_data
{
    quint8 state = RACE_STATE_SETUP;
    quint8 start_list_state = 0;
    bool racing = false;
    bool finished = false;
    QString event_code;
    QString title;
    QString date_text;
    QString time_text;
    QString event_name;
    QString spare_text1; // carried with the slot, not interpreted
    QString spare_text2;
    QString age_range;
    QString gender_summary;
    QString spare_text3;
    QString spare_text4;
    std::array<char, RACE_ID_LENGTH> race_id{}; // zero-filled narrow text
    std::array<char, RACE_ID_LENGTH> second_id{};
    QDateTime start_date_time; // null while not started
    qint32 start_time = 0;
    qint32 start_offset = 0;
    qint32 start_registered = 0;
    QString race_list_text;
    qint32 race_list_number = 0;
    QString spare_text5;
    quint8 start_source = 0;
    QString start_type;
    QString finish_type;
    qint32 clock_correction = 0;
    qint32 spare_int1 = 0;
    qint32 spare_int2 = 0;
    bool race_header_flag = false; // kept by the radio race senders
    std::array<s_member_data, RACE_MEMBER_COUNT> members{};
};

// The race id field as text (up to the first zero byte).
QByteArray RaceIdText(const s_race_data &race);
// Writes text into the race id field, zero-filled, cut to 30 bytes.
void SetRaceIdText(s_race_data &race, const QByteArray &text);

bool IsRaceOver(quint8 state);
// Forgets the race's start and finish: its start time, offset, source and
// type, and its finish type.
void ClearRaceStartAndFinish(s_race_data &race);

// One checkpoint computer of the race; also the start-line link record.
struct s_checkpoint
{
    bool in_use = false;
    bool racing = false;
    QString name;
    QString description;
    QString race_id;
    bool time_synced = false;
    quint32 time_request_sent = 0;
    qint32 clock_offset = 0;
    qint32 reception = 101;
    bool connected = false; // start-line link only
    qint32 link_sent = 0;   // start-line link only: race clock of the last link message
};

// Trigger type codes of a time record.
enum : quint32 {
    TRIGGER_ANTENNA1 = 0,
    TRIGGER_ANTENNA4 = 3,
    TRIGGER_MANUAL = 4,
    TRIGGER_UNIT = 5,
    TRIGGER_GATE = 6,
    TRIGGER_START_DEVICE = 7,
    TRIGGER_UNIT_GPS = 8,
    TRIGGER_GATE_GPS = 9,
    TRIGGER_START_DEVICE_GPS = 10,
    TRIGGER_NONE = 255,
};

// One time of a race. A default-constructed record is the blank record.
struct s_RFID_trigger_data
{
    // Read for every record of a race when one more arrives (laps, places,
    // the member's latest time): kept together so that a walk over a race
    // of thousands of records touches few memory lines per record.
    quint32 source = 0;
    quint32 lap = 0;
    quint32 time = 0;
    quint32 latestTime = 0;
    quint32 waveTime = 0;
    QString status;
    QString id;
    QString athlete;
    QString course;
    QString event;
    QString gender;
    QString category;
    QString age;
    QString guid;
    QString rfid;
    QString firstName;
    QString surname;
    QString club;
    QString agecheck;
    QString spareText;
    QString locationGuid;
    QString locationName;
    QString sourceText;
    qint32 lane = 0;
    quint32 type = TRIGGER_NONE;
    quint32 beams = 255;
    quint32 index = 0;
    quint32 row = 0;
    quint16 placeCategory = 0;
    quint16 placeActual = 0;
    quint16 placeGender = 0;
    quint16 placeOverall = 0;
    quint16 placeOutright = 0;
    quint16 placeFinalCourse = 0;
    quint16 placeFinalCategory = 0;
    qint32 lapTime = 0;
    quint32 waveNo = 0;
    quint16 tripTime = 0;
    qint32 lapColumn = 0;
    qint32 pbMark = 0;
    quint32 recordMark = 0;
    quint32 uploadDue = 0;
    quint8 rfidUploaded = 0;
    quint8 uploadTries = 0;
    quint8 msDigits = 0;
    quint8 uploaded = 0;
    quint8 sent = 0;
    quint8 startListFlag = 0;
    // Where the record's last change mark stands (race/RecordChangeMarks):
    // it belongs to this record, so a copy starts unmarked and an assignment
    // keeps the target's.
    struct ChangeMarkEntry
    {
        quint64 entry = 0;
        ChangeMarkEntry() = default;
        ChangeMarkEntry(const ChangeMarkEntry &) noexcept {}
        ChangeMarkEntry &operator=(const ChangeMarkEntry &) noexcept { return *this; }
    };
    mutable ChangeMarkEntry changeMark;
};

// Time records are shared by the time lists, the grids, the member groups and
// open menus; a record lives while any of them still holds it.
using TriggerRef = std::shared_ptr<s_RFID_trigger_data>;
using TriggerList = QList<TriggerRef>;

inline TriggerRef NewTimeRecord()
{
    return std::make_shared<s_RFID_trigger_data>();
}

// Whether a passing counts as a finish for the final places: "OK" and holding
// a time. One whose time was moved away (or that a start crossing zeroed)
// stays in the race's list and file, but takes no place and pushes no one
// down, on the race screen and in a saved race alike.
inline bool CountsAsFinish(const TriggerRef &r)
{
    return r && r->status == QLatin1String("OK") && r->time != 0;
}
