#pragma once

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;

// The start-line screen as the race screen opens it: it keeps the race
// screen's start and stop routines, its ready test and its selection boxes,
// and shows whether the race can be started. The start-line messages of the
// station network come with that subsystem.
class TvlmDrovoraStartLineForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TvlmDrovoraStartLineForm(QWidget *owner = nullptr);
    ~TvlmDrovoraStartLineForm() override;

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
