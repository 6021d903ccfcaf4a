#pragma once

// The start-line station. Until the screen is built it shows its title and,
// opened from the race screen, keeps that screen's start and stop routines,
// its ready test and its selection boxes and shows whether the race can be
// started; it returns to the screen that opened it when it closes. The
// start-line messages of the station network come with that subsystem.

#include "core/ReturningScreen.h"

#include <functional>

class QComboBox;
class QLabel;

class TvlmDrovoraStartLineForm : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TvlmDrovoraStartLineForm(QWidget *owner = nullptr);
    ~TvlmDrovoraStartLineForm() override;
    // Shows the screen as a stand-alone start-line station.
    void ShowAsStation();

    void ShowForRaceScreen(std::function<void(qint32)> start, std::function<void()> stop,
                           std::function<bool()> readyTest, QComboBox *eventBox, QComboBox *raceTypeBox,
                           QComboBox *divisionBox);
    // The status text, after each step of the race engine while shown.
    void RefreshStatus();

    std::function<void(qint32)> StartRoutine;
    std::function<void()> StopRoutine;
    std::function<bool()> ReadyTest;
    QComboBox *EventBox = nullptr;
    QComboBox *RaceTypeBox = nullptr;
    QComboBox *DivisionBox = nullptr;
    QLabel *LabelStatus = nullptr;
};

extern TvlmDrovoraStartLineForm *vlmDrovoraStartLineForm;
