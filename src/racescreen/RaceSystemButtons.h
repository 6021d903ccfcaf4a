#pragma once

#include <QObject>

class QWidget;
class RaceControlBar;
class RaceGatesPanel;
class RaceGridRegion;
class RaceLowerPanel;
class RaceTitleBar;
class TRaceEngine;
class TVideoRaceClock;

// What the race screen's buttons need of the screen.
class RaceSystemButtonsHost
{
  public:
    virtual ~RaceSystemButtonsHost() = default;
    // The window the close, minimise and setup buttons act on.
    virtual QWidget *Screen() = 0;
    // The regions holding the buttons; none while the screen is being made.
    virtual RaceTitleBar *SystemBar() = 0;
    virtual RaceLowerPanel *CheckpointRow() = 0;
    virtual RaceGatesPanel *GatesColumn() = 0;
    virtual RaceGridRegion *GridRegion() = 0;
    virtual RaceControlBar *DescriptionBar() = 0;
    // The soft buttons show the start picture, or the start-next button shows.
    virtual bool StartPictureShown() const = 0;
    virtual QWidget *StartNextRaceButton() = 0;
    virtual void UpdateStartLineLamps() = 0;
    // The hub's GPS mark on the antenna button.
    virtual void DrawAntennaGPSButton() = 0;
    virtual quint32 RaceClock() const = 0;
    virtual TVideoRaceClock &VideoRaceClock() = 0;
    // What the settings screen may have changed is shown afresh.
    virtual void AssignRaceNumbers(bool reload) = 0;
    virtual void UpdateMemberRaceStatuses() = 0;
    virtual void RefreshRaceScreen(bool reload) = 0;
};

// The race screen's buttons: the title band's window buttons (close,
// minimise, settings, hub, help) and system buttons opening the race-day
// windows or going back to setup, the progress panel's cancel, the gates'
// show/hide, the start-line RFID list button and the checkpoint computer's
// description. The race-day windows opened from here close with the screen.
class RaceSystemButtons : public QObject
{
  public:
    RaceSystemButtons(RaceSystemButtonsHost &host, TRaceEngine &engine, QObject *parent);

    bool HubButtonPressed = false;
    void DrawWindowButtons();
    void DrawHubButton();

    void ButtonCloseClick();
    void ButtonMinimizeClick();
    void ButtonHelpClick();
    void ButtonAntennaClick();
    void ButtonSettingsClick();
    void ShowSettingsModal();
    void ButtonShowHideGatesClick();
    void ButtonCancelClick();
    void EditComputerDescriptionChange();

    void ButtonSavedEventsNewClick();
    void ButtonSystemStartLineClick();
    void ButtonSystemMemberStatusClick();
    void ButtonSystemSetupClick();
    void ButtonSystemConsolidatedClick();
    void ButtonSystemVideoClick();
    void ButtonSystemCheckinFinishClick();
    void ButtonShowRFIDListClick();
    void UpdateSetupButton();
    // The start picture or the start-next button shows: the start-line screen may start.
    bool IsStartButtonShown() const;
    // The start-line screen's status, when it shows.
    void RefreshStartLineStatus();
    // The race-day windows opened from here close with the race screen.
    void CloseRaceDayWindows();
    void UpdateRFIDListButton();
    // Tells the video race clock where the CURRENT race stands now.
    void PublishVideoRaceTime();

  private:
    RaceSystemButtonsHost &m_host;
    TRaceEngine &m_engine;
};
