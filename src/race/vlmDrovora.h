#pragma once

// The race screen. One class holds the race engine (members defined in
// src/race) and the screen (members defined in src/racescreen).

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>

#include "race/RaceData.h"
#include "race/RaceTimes.h"

struct s_unit_data;

class TvlmDrovoraForm : public QWidget
{
    Q_OBJECT

  public:
    explicit TvlmDrovoraForm(QWidget *parent = nullptr);
    ~TvlmDrovoraForm() override;

    // ---- Race slots -------------------------------------------------------
    std::array<s_race_data, RACE_SLOT_COUNT> RaceSlots{};
    quint16 RaceCounter = 0;                      // next race number to give out
    std::array<TriggerList, 2> TimeLists;         // CURRENT and NEXT time records
    std::array<qint32, 2> RecordCounters{{0, 0}}; // next record key per racing slot
    std::array<s_checkpoint, CHECKPOINT_COUNT> Checkpoints{};
    s_checkpoint StartLineLink;
    bool RaceRunning = false;
    bool IgnoreLaneUnits = false;
    bool IgnorePressed = false;
    QString LastArmedRaceId;
    bool UnitSyncActive = false;
    QDateTime LastSyncSeen;
    qint32 LastRaceClockTime = 0;
    qint32 LastStartLineStart = 0;
    qint32 LastCheckpointStart = 0;
    qint32 StartLineStartValue = 0;
    qint32 CheckpointStartValue = 0;
    int AdvanceCount = 0;

    // ---- Time records -----------------------------------------------------
    QStringList SourceNames; // place names by source 0..10
    std::array<SeenTagList, SOURCE_COUNT> SeenTags;
    InOutCounts InOut;
    TriggerRef LatestPlacedFinisher;

    // ---- Called by the radio dispatcher ------------------------------------
    bool RaceStartCheck(s_unit_data *unit, const QByteArray &raceId, quint32 unitStart, quint32 startKind,
                        quint8 selector, quint32 raceClock);
    void AddRadioRFIDRead(s_unit_data *unit, quint8 antenna, quint32 unitTime, const QByteArray &tagBytes);
    bool ProcessUnitTrigger(s_unit_data *unit, quint32 unitTime, quint32 gpsTime, quint8 beams, quint16 tripTime);
    void AddTimeForID(const QByteArray &text, quint32 time, quint8 type, quint8 lane, quint8 beams, bool isTag = false,
                      bool force = false, bool msDigits = false, quint16 tripTime = 0);
    void ClearUnitRaceFlags(s_unit_data *unit);
    // Address of a slot's racing / finished flag; none for a slot out of range.
    bool *GetRaceActiveFlag(int slot);
    bool *GetRaceFinishFlag(int slot);
    void SetRaceClockOffset(int slot, qint32 unitRaceTime);
    bool HandleIAmHere(s_unit_data *unit);
    int GetUnitLaneBase(quint8 unitType);
    void SetGateAlignment(qint32 serial, quint16 value);
    void UpdateRaceStatus();
    void RFIDTagReceived(QObject *sender, const QByteArray &tag, quint32 time, quint8 antenna);
    void SerialTagReceived(const QByteArray &tag);
    void SendYouAreMineToAll();

    // ---- Start-line app traffic (station network) ----------------------------
    void HandleStartLineAppData(const quint8 *payload, int length);
    void HandleStartLineAppDone(const quint8 *payload, int length);

    // ---- Lane ranges of the race type --------------------------------------
    int GetStartLane() const;
    int GetLaneCount() const;
    int GetStartGate() const;
    int GetGateCount() const;
};

extern TvlmDrovoraForm *vlmDrovoraForm;
