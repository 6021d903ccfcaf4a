#pragma once

#include <QWidget>

// The program's main window as every subsystem sees it: the start-up host
// (src/app) creates it first, and closing it ends the program. Screens close
// it, or learn that it has closed, through this base alone, so that they need
// not know the host above them.
class TProgramMainWindow : public QWidget
{
    Q_OBJECT
  public:
    using QWidget::QWidget;

  signals:
    // The main window has closed after the final shutdown: the program ends.
    void MainWindowClosed();
};

// The splash, the program's main window; null until the host creates it.
extern TProgramMainWindow *vlmDrovoraSplashForm;
