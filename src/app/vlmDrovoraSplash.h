#pragma once

#include "core/ProgramMainWindow.h"
#include "platform/PlatformStickyKeys.h"

class QFrame;
class QLabel;
class QProgressBar;
class QTimer;

// The splash window. Created first, it is the program's main window: closing
// it ends the program, after the final shutdown in FormCloseQuery. It shows
// the start-up progress, hosts the start-up sequence in its start and end
// timers, and keeps the computer awake for as long as the program runs.
// It lives with the program host because it calls into every subsystem;
// the global vlmDrovoraSplashForm (core/ProgramMainWindow.h) points to it.
class TvlmDrovoraSplashForm : public TProgramMainWindow
{
    Q_OBJECT
  public:
    explicit TvlmDrovoraSplashForm(QWidget *owner = nullptr);
    ~TvlmDrovoraSplashForm() override;

    void TimerStartTimer();
    void TimerEndTimer();
    void TimerKeepAliveTimer();
    void FormCloseQuery(bool &CanClose);
    void FormShow();

    // The single-instance test; the lock stays held for the process's life.
    bool IsAnotherInstanceRunning();
    // True while start-up must wait for the core windows (the start timer is
    // then left running).
    bool WaitForCoreWindows();
    // The step text on the splash.
    void ShowProgressText(const QString &text);

    // Set when the program ends with nobody to answer (a terminate signal):
    // the close asks nothing and shows no window that waits on a person.
    bool EndUnattended = false;
    // True from construction until the first tick of the start timer.
    bool FirstTick = false;
    // The system's StickyKeys settings as start-up found them; all zero until
    // start-up saved them, and then nothing is restored at exit.
    s_sticky_keys SavedStickyKeys;

    QFrame *Panel;
    QLabel *LabelTitle;
    QLabel *LabelProgress;
    QProgressBar *Progress;
    QTimer *TimerStart;
    QTimer *TimerEnd;
    QTimer *TimerKeepAlive;

  protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // Closes this main window, and so ends the program, when the window just
    // closed was the last one shown: a hidden program with no window would
    // keep the hub port and the single-instance lock.
    void closeWhenNoWindowShown();
    // The end of start-up after the announcements: the setup or the race
    // screen, and the splash goes.
    void ShowFirstScreen();

    bool Closing = false;
};
