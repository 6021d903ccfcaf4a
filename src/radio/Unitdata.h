#pragma once

#include "core/UnitRecord.h"

#include <QString>
#include <QtGlobal>

#include <array>

// The hub (the unit table is in core/UnitRecord.h).
extern s_unit_data HubUnit;

// Role lists: references into UnitTable, rebuilt by BuildUnitLists.
extern std::array<s_unit_data *, 1> HubUnits;
extern std::array<s_unit_data *, 3> StartDeviceUnits;
extern std::array<s_unit_data *, 20> LaneGateUnits;
extern std::array<s_unit_data *, 4> ExtraGateUnits;
extern std::array<s_unit_data *, 14> TriggerUnits;
extern std::array<s_unit_data *, 1> ClockUnits;
extern std::array<s_unit_data *, 4> FinishRFIDUnits;
extern std::array<s_unit_data *, 10> CheckpointRFIDUnits;

// Counters kept with the role lists, in the order the radio test screen shows them.
extern int hubs_connected;
extern int gates_connected;
extern int actual_gates_connected;
extern int ng_gates_connected;
extern int triggers_connected;
extern int actual_triggers_connected;
extern int setup_lanes;
extern int ng_setup_lanes;
extern int gated_guns_connected;
extern int non_gated_guns_connected;
extern int non_gated_triggers_connected;
extern int trigger_guns_connected;
extern int clocks_connected;

// Types and their names.
QString GetUnitTypeName(int type);
// Start devices forget that they were armed. A trigger unit kept in a start
// place holds the same flag bit for its place and keeps it.
void DisarmStartDevices();

// The unit's announced name (up to its terminating zero).
QString GetUnitIdText(const s_unit_data *unit);
void SetUnitIdText(s_unit_data &unit, const QByteArray &text);

// Adding units and rebuilding the role lists.
bool AddUnit(const s_unit_data &record);
void BuildUnitLists();
void RebuildUnitLists();

// State.
void UpdateUnitState(s_unit_data *unit);
void UpdateUnitStateAgainst(s_unit_data *unit, const s_unit_data *other);
bool IsLowBattery(const s_unit_data *unit);
bool IsLowReception(const s_unit_data *unit);
bool NeedsAlignmentCheck(const s_unit_data *unit);
bool NeedsAlignmentCheckAgainst(const s_unit_data *unit, const s_unit_data *other);
bool IsUnitAwake(const s_unit_data *unit);

// Status texts and images.
QString FormatUnitStatusText(s_unit_data *unit, const s_unit_data *other);
QString GetUnitStatusText(s_unit_data *unit);
int GetUnitStateImageIndex(int state, int gpsLocked);
int GetUnitStateImage(int state);

// Hint texts.
QString FormatUnitHintBody(s_unit_data *unit, const s_unit_data *other);
QString GetUnitHintBody(s_unit_data *unit);
QString GetUSBUnitHint(s_unit_data *unit);
// A hint's balloon title and text. The builders run the title (which ends in
// the unit's id) straight into the body, so the title ends where the body's
// first label begins, or at the first line break, whichever comes first.
void SplitUnitHint(const QString &hint, QString &title, QString &text);
QString GetStartDeviceHint(s_unit_data *unit);
QString GetClockHint(s_unit_data *unit);
QString GetRFIDUnitHint(s_unit_data *unit);
QString GetLaneUnitHint(int n, s_unit_data *unit);
QString GetGateUnitHint(int n);
QString FormatGateUnitHint(int n, s_unit_data *unit, const s_unit_data *other);
QString GetCheckpointUnitHint(int checkpoint, int lane, s_unit_data *unit);

// Battery conversions: raw reading to percentage, and the averaging updaters.
int GetBatteryPercent(int reading);
int GetTriggerBatteryPercent(int reading);
int GetStartDeviceBatteryPercent(int reading);
int GetClockBatteryPercent(int reading);
void UpdateBatteryPercent(s_unit_data *unit, int reading);
void UpdateTriggerBatteryPercent(s_unit_data *unit, int reading);
void UpdateStartDeviceBatteryPercent(s_unit_data *unit, int reading);
void UpdateClockBatteryPercent(s_unit_data *unit, int reading);
// Reception from the receive frame's signal strength.
void UpdateReception(s_unit_data *unit, int strength);

// Once-a-second countdowns.
void CountDownUnitTimers(s_unit_data *unit);
