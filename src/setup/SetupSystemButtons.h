#pragma once

// The system buttons of the borderless setup screen: minimise, maximise,
// close, settings, help, the hub button with its status picture, and the
// update button of the hub. Each shows picture 1 of its list while the mouse
// is down on it and picture 0 otherwise.

#include <QList>
#include <QWidget>

#include <functional>

class TClickImage;
class TImageList;

class TSetupSystemButtons : public QWidget
{
    Q_OBJECT

  public:
    explicit TSetupSystemButtons(QWidget *owner = nullptr);

    TClickImage *ButtonMinimize = nullptr;
    TClickImage *ButtonMaximize = nullptr;
    TClickImage *ButtonClose = nullptr;
    TClickImage *ButtonSettings = nullptr;
    TClickImage *ButtonHelp = nullptr;
    TClickImage *ButtonAntenna = nullptr;
    TClickImage *ButtonAntennaGPS = nullptr;
    TClickImage *HubUpdateButton = nullptr;

    // Draws the released pictures of the system buttons.
    void DrawReleased();

  signals:
    void CloseClicked();
    void MaximizeClicked();
    void MinimizeClicked();
    void SettingsClicked();
    void HelpClicked();
    void AntennaClicked();
    // Any mouse-down on a button: the screen takes the focus from its controls.
    void ButtonPressed();

  private:
    TClickImage *addButton(const QString &name, int left, std::function<TImageList *()> list,
                           void (TSetupSystemButtons::*clicked)());
    struct s_system_button
    {
        TClickImage *button;
        std::function<TImageList *()> list;
    };
    QList<s_system_button> m_buttons;
};
