/*
 * Keeps a picture list and a pressed flag for each of four buttons and draws picture 1 while
 * pressed, picture 0 otherwise. SetButtons has to come before ConnectPresses and any drawing,
 * which use the stored pointers.
 */
#include "racescreen/RaceSoftButtons.h"

#include "core/TClickImage.h"
#include "core/vlmImageLists.h"

RaceSoftButtons::RaceSoftButtons(RaceSoftButtonsHost &host, QObject *parent) : QObject(parent), m_host(host) {}

void RaceSoftButtons::SetButtons(const std::array<TClickImage *, 4> &buttons)
{
    m_buttons = buttons;
}

// Call once: a second call would connect each press twice.
void RaceSoftButtons::ConnectPresses()
{
    for (int i = 0; i < 4; ++i) {
        connect(m_buttons[size_t(i)], &TClickImage::OnMouseDown, this, [this, i](Qt::MouseButton button, int, int) {
            if (i == 2 && button != Qt::LeftButton)
                return; // the right button on the trigger button shows no pressed look
            // Buttons 0 to 2 close the cell editor before the pressed look appears; button 3
            // leaves it open.
            if (i < 3)
                m_host.EndGridEditing();
            SetSoftButtonPressed(i, true);
        });
        connect(m_buttons[size_t(i)], &TClickImage::OnMouseUp, this,
                [this, i](Qt::MouseButton, int, int) { SetSoftButtonPressed(i, false); });
    }
}

void RaceSoftButtons::SetSoftButtonPressed(int index, bool pressed)
{
    if (index < 0 || index > 3)
        return;
    // Stored even without a list, so a later ShowPictures knows the state.
    SoftButtonPressed[size_t(index)] = pressed;
    if (TImageList *l = SoftButtonLists[size_t(index)])
        l->Draw(m_buttons[size_t(index)], pressed ? 1 : 0);
}

void RaceSoftButtons::ShowPictures()
{
    for (int i = 0; i < 4; ++i) {
        const TImageList *l = SoftButtonLists[size_t(i)];
        ShowPicture(m_buttons[size_t(i)], l ? l->GetBitmap(SoftButtonPressed[size_t(i)] ? 1 : 0) : QPixmap());
    }
}

bool RaceSoftButtons::StartPictureShown() const
{
    // Compares the list's identity, not its pictures.
    return il && SoftButtonLists[1] && SoftButtonLists[1] == il->ButtonStart;
}
