#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "race/RaceData.h"

class QTimer;
class QWidget;
class RaceGridModel;
class RaceGridRegion;
class RaceSelectionPanel;
struct s_race_info;
struct TRaceResultUpload;
using RaceInfoRef = std::shared_ptr<s_race_info>;

// What the race screen's uploads read of the screen and the race.
class RaceUploadsHost
{
  public:
    virtual ~RaceUploadsHost() = default;
    // The screen: the parent of the uploads' questions.
    virtual QWidget *Screen() = 0;
    // The region whose progress panel shows while an upload or download runs.
    virtual RaceGridRegion *ProgressRegion() = 0;
    virtual const RaceSelectionPanel *Selection() const = 0;
    virtual RaceGridModel *ShownGrid() = 0;
    virtual TriggerList &CurrentTimeList() = 0;
    virtual const s_race_data &CurrentRace() const = 0;
    virtual quint32 RaceClock() const = 0;
    // The CURRENT race's backup is to be written again.
    virtual void SetSaveNeeded() = 0;
    virtual void RecalculateTimes() = 0;
    virtual QString CurrentEventName() const = 0;
    virtual bool IsSinglePackEvent() const = 0;
    // The race screen's boxes: empty (or item 0) for none chosen.
    virtual QString EventNameText() const = 0;
    virtual QString EventBoxName() const = 0;
    virtual QString HeatText() const = 0;
    virtual QString DivisionText() const = 0;
    virtual int RaceTypeIndex() const = 0;
};

// The race screen's traffic with the results service: the upload of a saved
// race, the live upload of each time record while a race runs, and "Download
// HC".
class RaceUploads : public QObject
{
    Q_OBJECT
  public:
    RaceUploads(RaceUploadsHost &host, QObject *parent);

    // The race save's upload: unless the race is a single pack event or uses
    // the race list, nothing without a chosen event (and heat type when
    // shown); nothing in Meet Manager mode. `saved` is the race as the save
    // wrote it: its files are written again once the service's reply has set
    // the records' uploaded marks.
    void UploadRaceOnSave(const RaceInfoRef &saved = {});
    // The saved race's times into the web client's cache of today's results.
    void StoreRaceResultsInCache(const s_race_info &race);
    // One row per uploadable record of the CURRENT race (through the
    // identifier lookup), posted with the web client's UploadResults; the
    // CURRENT records are then marked from the reply. Asynchronous: what it
    // needs of the race is taken when it starts; RaceUploadFinished follows.
    void UploadRaceResults(const RaceInfoRef &saved = {});
    // Appends at most one record's row to the upload; `next` hears false
    // when the user was told that the service is unreachable.
    void BuildResultRow(const TriggerRef &record, const std::shared_ptr<TRaceResultUpload> &upload,
                        std::function<void(bool goOn)> next);

    // Live upload: each tick posts the next due record of the CURRENT race,
    // one post at a time, never waiting for the service. The ticks run
    // while the race screen shows.
    void SetLiveUploadOn(bool on);
    void TimerUploadTimer();
    QTimer *TimerUpload = nullptr; // 200 ms
    bool UploadOn = false;
    bool LiveUploadBusy = false;
    // Consecutive failed live posts; no post before the pause has passed
    // (platform clock, ms since the epoch) while the service is down.
    int LiveUploadFailures = 0;
    qint64 LiveUploadPauseUntil = 0;

    // "Download HC": today's event list and the results of the race's
    // events, then the race recalculated; HCDownloadFinished follows.
    void ButtonUpdateHCClick();
    bool HCDownloadRunning = false;

    RaceUploadsHost &Host() { return m_host; }

  signals:
    void RaceUploadFinished();
    void HCDownloadFinished();

  private:
    RaceUploadsHost &m_host;
};
