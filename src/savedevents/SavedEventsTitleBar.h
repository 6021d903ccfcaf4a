#pragma once

// The title row of the saved-events screen: its title, the version label
// and the window's own buttons (help, settings, minimise, maximise, close).

#include <QWidget>

#include <functional>

class QLabel;
class TClickImage;
class TWindowShell;

class TSavedEventsTitleBar : public QWidget
{
    Q_OBJECT
  public:
    // `onPress` runs when a button that takes the focus from the fields is pressed.
    TSavedEventsTitleBar(TWindowShell *shell, const std::function<void()> &onPress, QWidget *owner);

    QLabel *LabelTitle = nullptr;
    QLabel *LabelVersion = nullptr;
    TClickImage *ButtonHelp = nullptr;
    TClickImage *ButtonSettings = nullptr;
    TClickImage *ButtonMinimize = nullptr;
    TClickImage *ButtonMaximize = nullptr;
    TClickImage *ButtonClose = nullptr;
};
