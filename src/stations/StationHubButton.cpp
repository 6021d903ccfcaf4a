/*
 * Ties a tool button to the shared TSerial port: detection, picture and port choice all go by
 * IsRadioDetected, and each function copes with TSerial being null.
 */
#include "stations/StationHubButton.h"

#include "core/Registry.h"
#include "core/vlmImageLists.h"
#include "radio/SerialXBEE_RealTime.h"

#include <QIcon>
#include <QToolButton>

bool StationHubDetected()
{
    if (!TSerial)
        return false;
    // The byte count is thrown away; the call is made for its effect on the port, so the second
    // query may answer differently.
    if (!TSerial->IsRadioDetected())
        TSerial->GetBytesWaiting();
    return TSerial->IsRadioDetected();
}

void DrawStationHubButton(QToolButton *button)
{
    if (!button || !il)
        return;
    TImageList *list =
        TSerial && TSerial->IsRadioDetected() ? il->ButtonSystemHubConnected : il->ButtonSystemHubDisconnected;
    if (list)
        button->setIcon(QIcon(list->GetBitmap(button->isDown() ? 1 : 0)));
}

void ChooseStationHubPort(QToolButton *button)
{
    if (!TSerial)
        return;
    button->setEnabled(false);
    TSerial->SelectPort(false, true, 38400);
    if (TSerial->IsRadioDetected())
        TSerial->PingHub();
    else
        TSerial->Close();
    if (TRegForm && TSerial->GetPortNumber() > 0)
        TRegForm->SetSerialPort(TSerial->GetPortNumber());
    button->setEnabled(true);
    DrawStationHubButton(button);
}
