#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

#include "race/RaceEngineRecords.h"

class QTimer;
class QWidget;
class RaceControlBar;
class RaceGridModel;
class RaceSelectionPanel;
class TRaceEngine;

// What the start-line exchange reads and changes of the race screen.
class RaceStartLineHost
{
  public:
    virtual ~RaceStartLineHost() = default;
    virtual TRaceEngine &Engine() = 0;
    // The screen: whether it shows.
    virtual QWidget *Screen() = 0;
    virtual const RaceSelectionPanel *Selection() const = 0;
    // The bar with the start-line lamps and this computer's name.
    virtual RaceControlBar *StartLineBar() = 0;
    virtual RaceGridModel *ShownGrid() = 0;
    virtual void FilterRaceGridRows() = 0;
    // A race grid cell is being edited: its rows are not filtered under it.
    virtual bool GridBeingEdited() const = 0;
    virtual void LoadEventCombo() = 0;
};

// The start lines of the race screen's races: with source 0 each race's open
// lanes are posted to the results service and the members it put into them
// read back; with source 1 the centre's CURRENT and NEXT sets are applied,
// this computer's upcoming races posted and every advance reported; with the
// start-line app (source 2) the apps that answer the poll (221) fill the
// settings screen's app box, the chosen app's sets (222) go into the CURRENT
// or NEXT race slot and the start lists, and each raced set is reported (223)
// until the app echoes it. Every request to the service is asynchronous; the
// next tick is armed when a tick's requests have all ended.
class RaceStartLineExchange : public QObject
{
  public:
    RaceStartLineExchange(RaceStartLineHost &host, QObject *parent);

    // Known start-line apps (221): names and descriptions; the chosen one.
    QStringList StartLineAppNames;
    QStringList StartLineAppDescriptions;
    QString StartLineAppName;
    // The app's set that CURRENT holds, and the set being reported raced
    // (223); 0 while not yet known.
    quint8 CurrentSetNumber = 0;
    quint8 ReportedSetNumber = 0;
    // Advances not yet told to the service (source 1).
    quint8 PendingCurrentSetUpdates = 0;
    bool CurrentSetUpdateFlag = false;
    // The lamps' colours: CURRENT and NEXT delivered (green) or not (orange).
    std::array<bool, 2> StartLineDelivered{{false, false}};
    // An exchange with the service is under way; its end re-arms the timer.
    bool WebStartLineBusy = false;
    QTimer *TimerGetWebData = nullptr; // 5000 ms while the screen shows
    bool WebDataOn = false;
    QTimer *TimerAppStartLineComplete = nullptr; // 250 ms, from creation
    // The service's exchange runs from the screen's show until it closes.
    void StartWebData();
    void StopWebData();
    void TimerGetWebDataTimer();
    void TimerAppStartLineCompleteTimer();
    void ExchangeWebStartLine(std::function<void()> done = {});
    void ExchangeAppStartLineSets(std::function<void()> done = {});
    void SelectEventByName(const QString &name);
    void SetStartLineLamp(int slot, bool delivered);
    void UpdateStartLineLamps();
    // The slots moved on: lamps, set numbers and the service's current set.
    void StartLineRacesAdvanced();
    // The race id as the service knows it.
    QString StartLineRaceId(int slot) const;
    void FillStartLineAppCombo();
    void StartLineAppBoxChange();
    void ApplyStartLineAppEvent(quint8 set, const QString &eventName, const QString &heat);
    void ApplyStartLineAppList(quint8 set, const QList<s_startline_data> &entries);
    void SendStartLineSetComplete();
    // 221, 222 and 223 as the race screen's receive function hands them on.
    bool TakeStartLineAppMessage(quint8 code, const quint8 *payload, int length);
    // Whether `set` is the CURRENT (0) or NEXT (1) set; -1 neither. Seeds
    // unknown set numbers first.
    int StartLineAppSlot(quint8 set);
    // Lane n of a slot's member entries takes the member with this GUID, or
    // is emptied when the GUID names none.
    // Without a member, the entry keeps its membership number when asked.
    void SetStartLineMember(int slot, int n, const QString &guid, bool keepNumber);
    // The race-type and division boxes select these texts where they are
    // shown and list them; otherwise they keep their choice.
    void SelectRaceTypeAndDivision(const QString &raceType, const QString &division);

    // The radio dispatcher's cases: the race screen's receive function takes
    // the app's messages itself, so these have nothing left to do.
    void HandleStartLineAppData(const quint8 *payload, int length);
    void HandleStartLineAppDone(const quint8 *payload, int length);

    RaceStartLineHost &Host() { return m_host; }

  private:
    RaceStartLineHost &m_host;
};

// The start-line app's set after `set`: it counts 1 to 255, then 1 again.
quint8 StartLineSetAfter(quint8 set);
