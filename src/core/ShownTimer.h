#pragma once

class QTimer;
class QWidget;

// For a timer whose tick does nothing while its window is hidden: runs it
// while the window is shown and stops it when the window hides, so a hidden
// screen does not wake the program. A window that is only minimised counts
// as shown, as isVisible() says.
void RunTimerWhileShown(QTimer *timer, QWidget *window);
