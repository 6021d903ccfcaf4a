#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "members/vlmMemberData.h"
#include "stations/ClockRequests.h"
#include "race/RaceData.h"

class QLabel;
class QLineEdit;
class QTimer;
class QWidget;
class TRaceEngine;
struct xbee_port;

// What the race screen's station role reads and changes of the screen.
class RaceStationHost
{
  public:
    virtual ~RaceStationHost() = default;
    virtual TRaceEngine &Engine() = 0;
    // The screen: whether it shows; repainted when a record was acknowledged.
    virtual QWidget *Screen() = 0;
    virtual quint32 RaceClock() const = 0;
    virtual void RefreshCheckpointPanel() = 0;
    // The source filter's tab of checkpoint k (0 to 6) shows this caption.
    virtual void SetCheckpointTabCaption(int k, const QString &caption) = 0;
    virtual void LayoutSourceTabs() = 0;
    // This computer's name and description in the checkpoint role; none
    // while the screen has no control bar.
    virtual QLabel *ComputerInfoLabel() = 0;
    virtual QLabel *ComputerNameLabel() = 0;
    virtual QLineEdit *ComputerDescriptionEdit() = 0;
    // A checkpoint's record joins the time records; the list it joined: 0
    // CURRENT, 1 NEXT, -1 none.
    virtual int TakeCheckpointRecord(const TriggerRef &record) = 0;
    virtual void ShowProgress(const QString &text) = 0;
    // The start-line app's messages (221 to 223).
    virtual bool TakeStartLineAppMessage(quint8 code, const quint8 *payload, int length) = 0;
    // The race selection boxes take the event a start-line station started.
    virtual void SelectStartLineEvent(const QString &event, const QString &heat, const QString &division,
                                      quint8 raceTypeBit) = 0;
    // The start taken from the start line or the finish computer runs on the
    // screen's one-shot start timers.
    virtual void StartFromStartLineSoon() = 0;
    virtual void StartFromCheckpointSoon() = 0;
    virtual void StopRace() = 0;
    // Saves the CURRENT race; `done` runs once its files are written (true)
    // or could not be (false).
    virtual void SaveRace(std::function<void(bool saved)> done) = 0;
    virtual bool SaveRunning() const = 0;
    virtual void AdvanceRaces() = 0;
    virtual void UpdateRaceStatus() = 0;
    virtual void ClearClockFlags() = 0;
};

// The race screen's station role. As the finish computer it finds the
// checkpoint and start-line computers (MSG_RFID_ARE_YOU_THERE), keeps their
// clocks, takes them into and out of the race, and takes their time records;
// as a checkpoint it announces itself, sends its time records until the
// finish computer acknowledges them, syncs its race clock to the finish
// computer's, answers for its status and receives the member list.
class RaceStationLink : public QObject
{
  public:
    RaceStationLink(RaceStationHost &host, QObject *parent);

    // The station timers, switched by the screen; their ticks run once the
    // station network is installed.
    QTimer *TimeSyncRequestTimer = nullptr;  // 2500 ms
    QTimer *RaceEnterRequestTimer = nullptr; // 600 ms
    QTimer *RaceExitRequestTimer = nullptr;  // 100 ms
    QTimer *AreYouThereTimer = nullptr;      // 5000 ms
    QTimer *SendTriggerTimer = nullptr;      // 400 ms
    // Connects the timers' ticks and makes the race clock sync's timer.
    void Install();
    // The station timers follow the race state machine's keep flags.
    void FollowRaceStates();

    // ---- Discovery and clocks ----------------------------------------------
    // Known checkpoint and start-line computers: names and descriptions.
    QStringList CheckpointComputerNames;
    QStringList CheckpointComputerDescriptions;
    QStringList StartLineComputerNames;
    QStringList StartLineComputerDescriptions;
    void SendAreYouThere();
    void SendStartLineAppPoll();
    void AreYouThereTimerTimer();
    void TimeSyncRequestTimerTimer();
    void FillCheckpointCombos();
    void FillStartLineCombo();
    void SetStationClockOffset(const QByteArray &name, quint32 remote);
    void SetCheckpointReception(int index, quint8 signal);
    QString GetCheckpointSourceText(int box) const;
    // Connects the chosen start-line station until it answers with its name.
    void SendStartLineConnect();

    // ---- Finish role -------------------------------------------------------
    // The race screen's receive function; true when the message was handled.
    bool HandleStationMessage(xbee_port *link, const quint8 *rf, int rfLength, quint16 address16,
                              const quint8 *address64);
    void RaceEnterRequestTimerTimer();
    void RaceExitRequestTimerTimer();
    void AddCheckpointTimeRecord(int index, const QByteArray &rfid, quint32 key, quint32 rawTime, quint8 type,
                                 const QByteArray &id);

    // ---- Checkpoint role ---------------------------------------------------
    void ShowComputerInfo();
    void AnnounceCheckpoint();
    void SendTriggerTimerTimer();
    void AcknowledgeTimeRecord(quint32 key);
    void MenuSyncToFinishClick();
    // "Restart last race" on a checkpoint: the race time is asked of the
    // finish computer again; nothing while the network is not installed.
    void RestartFromFinishClock();
    void TimerRaceSyncTimer();
    void ApplyFinishRaceClock(quint32 elapsed);
    QByteArray PutCheckpointStatus() const;
    void AddMemberListChunk(quint8 chunk, quint8 count, const QByteArray &data);
    // The members received since the last 193 replace the member store.
    void CommitMemberList();
    QTimer *TimerRaceSync = nullptr; // 1000 ms while syncing to the finish clock
    bool RaceSyncing = false;
    bool RaceSyncRestart = false;
    quint32 RaceSyncRequests = 0;
    quint32 RaceSyncRequestTime = 0;
    quint8 MemberListPosition = 0xFF; // none kept until the first 193
    quint32 MemberListExpected = 0;
    int MemberListLastChunk = 0;     // 0: the next record starts at chunk 1
    bool MemberListOverflow = false; // the record being received is too long
    QByteArray MemberListRecord;
    // The new list is gathered here and replaces the store only when it has
    // arrived whole: the count the 193 announced, or, from a finish computer
    // that announces none, when its status polling resumes after the transfer.
    QList<s_member_data_ptr> MemberListIncoming;
    quint32 MemberListTotal = 0; // 0: not announced
    bool MemberListReceiving = false;

    // The settings that give this computer its role.
    static bool IsCheckpointRole();
    static bool IsPackOrRFID();

  private:
    // A race start from the chosen start-line station (false when malformed).
    bool TakeStartLineRaceStart(const quint8 *p, int n);
    TRaceEngine &Engine() { return m_host.Engine(); }
    const TRaceEngine &Engine() const { return m_host.Engine(); }

    RaceStationHost &m_host;
    QHash<QString, TClockRequests> m_clockRequests; // by station name
};
