#pragma once

#include <QObject>
#include <QString>

class QWidget;
class RaceControlBar;
class RaceLifecycle;
class RaceTitleBar;
class TRaceEngine;

// What the race screen's hints need of the screen.
class RaceScreenHintsHost
{
  public:
    virtual ~RaceScreenHintsHost() = default;
    // The window whose pointer shape a system button's hint resets.
    virtual QWidget *Screen() = 0;
    // The hinted controls; the title band is none while the screen is being made.
    virtual RaceTitleBar *SystemBar() = 0;
    virtual RaceControlBar *TrainingBar() = 0;
    virtual RaceLifecycle &SoftButtonRow() = 0;
    // The unit pictures show hints of their own; true when the widget was one.
    virtual bool UnitPanelHoverEvent(QWidget *widget, bool entered) = 0;
    // One balloon at a time.
    virtual void ShowHint(QWidget *at, const QString &title, const QString &text) = 0;
    virtual void HideHints() = 0;
};

// The hints of the race screen's hovered controls: the title band's
// buttons always, the soft buttons by the race states, and with the
// training box ticked more of them.
class RaceScreenHints : public QObject
{
  public:
    RaceScreenHints(RaceScreenHintsHost &host, TRaceEngine &engine, QObject *parent);

    // Hints of the hovered control.
    void ScreenHoverEvent(QWidget *widget, bool entered);
    void ButtonSystemMouseEnter(QWidget *sender);
    void DefaultMouseEnter(QWidget *sender);
    void DefaultMouseLeave();
    void CheckBoxTrainingClick();
    bool TrainingOn() const;

  private:
    RaceScreenHintsHost &m_host;
    TRaceEngine &m_engine;
};
