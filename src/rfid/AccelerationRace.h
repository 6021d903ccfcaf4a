#pragma once

// The rules of an acceleration run without its window: the screen's own unit
// table with the gate positions of each checkpoint, clock offsets, turning gate
// triggers into passes (debounce, rounding, running start), splits, the end
// of a race and the readiness of the set-up. The acceleration screen owns one
// and does the radio and the showing.

#include "radio/Unitdata.h"
#include "rfid/Accelerationfile.h"

#include <QByteArray>

#include <array>

constexpr int ACC_UNIT_TABLE = 211;
constexpr int ACC_MAX_LANES = 3;
constexpr int ACC_MAX_CHECKPOINTS = 5;
// Two passes of one gate closer than this are one crossing.
constexpr quint32 ACC_DEBOUNCE_MS = 300;

class TAccelerationRace
{
  public:
    TAccelerationRace();

    s_acceleration_data Data;
    std::array<s_unit_data, ACC_UNIT_TABLE> Units{};
    s_unit_data *StartDevice = nullptr;
    int GateCount = 0;
    int Lanes = 1;
    int Checkpoints = 1;
    bool RunningStart = false;

    // Running start: the crossing that starts the race.
    bool RunningStartTriggered = false;
    quint32 RunningStartTime = 0;
    // The last pass stored (shown on the race timer while not racing).
    quint32 LastPassTime = 0;

    // Units.
    void ClearUnits();
    // A unit announcing itself. `known` tells whether it had a record; null
    // when the table is full. The caller sends the radio part.
    s_unit_data *AdmitUnit(qint32 serial, quint8 type, const QByteArray &id, quint16 version, quint16 address16,
                           const quint8 *address64, bool &known);
    // A copy of a given record (simulated units).
    s_unit_data *AddUnitRecord(const s_unit_data &record);
    void PlaceUnits();
    s_unit_data *FindUnit(qint32 serial, bool anyState = false);
    bool IsSlotShown(int checkpoint, int position) const;
    // Checkpoint and position of a unit's slot; false when it has none.
    bool FindSlot(const s_unit_data *unit, int &checkpoint, int &position) const;
    // Every unit of a shown slot, checkpoint by checkpoint.
    QList<s_unit_data *> ShownUnits() const;

    // Clock offset of a unit from its clock reading u at race clock c.
    static void UpdateClockOffset(s_unit_data &unit, quint32 c, quint32 u);

    // Readiness of the set-up for the Setup state.
    enum class Readiness { WaitingForUnits, Synchronising, Ready };
    Readiness CheckReadiness(bool hubConnected, bool hubSynced) const;

    // A gate's trigger at time a of its clock. `racing`: the race runs;
    // `startTime`: its start on the race clock; `armed`: the state is Armed.
    struct TriggerOutcome
    {
        bool belongs = false;      // the trigger is of this set-up
        bool stored = false;       // a pass was stored (play the pass sound)
        bool startRunning = false; // a running-start crossing: start the race shortly
    };
    TriggerOutcome StoreTrigger(s_unit_data *unit, quint32 a, quint8 value, bool racing, bool armed, bool hubConnected,
                                quint32 startTime);

    // Split of lane j at checkpoint k as the screen shows it (0: none).
    quint32 Split(int checkpoint, int lane) const;
    // Every visible result box has a first pass.
    bool IsComplete() const;
    bool AnyPass() const;
    // Whether checkpoint 1 only marks the running start.
    bool StartLineOnly(int checkpoint) const { return checkpoint == 0 && RunningStart && Checkpoints > 1; }

    void ClearPasses();
    void ForgetTriggerTimes();
    // Stores the same member text into the lane at every checkpoint.
    void SetLaneMember(int lane, const QString &member);

    // Distance in metres from a box text ("10.00m"), or the fallback.
    static float ReadDistance(const QString &text, float fallback);
    // The pixel column of a lane or gate position.
    static int GetColumnLeft(int index, bool mirrored, int lanes, bool reverse);
    // The member list file's names ("Member #n,name" lines numbered from 1).
    static QStringList ParseMemberList(const QByteArray &bytes);
};
