/*
 * Builds a fixed 300 by 50 pixel row of six picture buttons, with two smaller ones laid over the
 * first. The six go through addButton(), which records each button with a function that finds its
 * picture list, and passes its click on as one of the widget's signals. The lists are reached
 * through il at the moment of drawing, so a button made while il is null gets its picture later,
 * from DrawReleased() or a press. The two small buttons are not recorded in m_buttons, so they
 * have no press pictures or signals here.
 */
#include "setup/SetupSystemButtons.h"

#include "core/HandlerConnect.h"
#include "core/TClickImage.h"
#include "core/vlmImageLists.h"

TSetupSystemButtons::TSetupSystemButtons(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("PanelSystemButtons"));
    // Right to left, as they stand at the window's top-right corner.
    ButtonAntenna = addButton(
        QStringLiteral("ButtonAntenna"), 0, [] { return il ? il->ButtonSystemHubDisconnected : nullptr; },
        &TSetupSystemButtons::AntennaClicked);
    ButtonHelp = addButton(
        QStringLiteral("ButtonHelp"), 50, [] { return il ? il->ButtonSystemHelp : nullptr; },
        &TSetupSystemButtons::HelpClicked);
    ButtonSettings = addButton(
        QStringLiteral("ButtonSettings"), 100, [] { return il ? il->ButtonSystemSettings : nullptr; },
        &TSetupSystemButtons::SettingsClicked);
    ButtonMinimize = addButton(
        QStringLiteral("ButtonMinimize"), 150, [] { return il ? il->ButtonSystemMinimize : nullptr; },
        &TSetupSystemButtons::MinimizeClicked);
    ButtonMaximize = addButton(
        QStringLiteral("ButtonMaximize"), 200, [] { return il ? il->ButtonSystemMaximize : nullptr; },
        &TSetupSystemButtons::MaximizeClicked);
    ButtonClose = addButton(
        QStringLiteral("ButtonClose"), 250, [] { return il ? il->ButtonSystemClose : nullptr; },
        &TSetupSystemButtons::CloseClicked);
    ButtonAntennaGPS = new TClickImage(this);
    ButtonAntennaGPS->setObjectName(QStringLiteral("ButtonAntennaGPS"));
    // Covers pixels 35 to 49 both ways, the lower right corner of the hub button.
    ButtonAntennaGPS->setGeometry(35, 35, 15, 15);
    // The hub's update button sits on top of the hub button, right-aligned with it.
    HubUpdateButton = new TClickImage(this);
    HubUpdateButton->setObjectName(QStringLiteral("UpdateHubButton"));
    // 50 - 16 = 34 makes the right edge meet the hub button's at 50.
    HubUpdateButton->setGeometry(50 - 16, 0, 16, 16);
    HubUpdateButton->setCursor(Qt::PointingHandCursor);
    HubUpdateButton->hide();
    setFixedSize(300, 50);
    // addButton() draws nothing itself. If il is still null this has no effect, and DrawReleased()
    // has to be called again later.
    DrawReleased();
}

TClickImage *TSetupSystemButtons::addButton(const QString &name, int left, std::function<TImageList *()> list,
                                            void (TSetupSystemButtons::*clicked)())
{
    auto *button = new TClickImage(this);
    button->setObjectName(name);
    button->setGeometry(left, 0, 50, 50);
    button->setCursor(Qt::PointingHandCursor);
    m_buttons.append({button, list});
    connect(button, &TClickImage::OnMouseDown, this, [this, button, list](Qt::MouseButton, int, int) {
        if (TImageList *l = list())
            l->Draw(button, 1);
        emit ButtonPressed();
    });
    connect(button, &TClickImage::OnMouseUp, this, [button, list](Qt::MouseButton, int, int) {
        if (TImageList *l = list())
            l->Draw(button, 0);
    });
    ConnectHandler(button, &TClickImage::OnClick, this, clicked);
    return button;
}

void TSetupSystemButtons::DrawReleased()
{
    for (const s_system_button &b : m_buttons) {
        if (TImageList *l = b.list())
            l->Draw(b.button, 0);
    }
}
