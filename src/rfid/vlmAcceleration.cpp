#include "rfid/vlmAcceleration.h"

#include "radio/RadioScreenLinks.h"

TvlmAccelerationForm *vlmAccelerationForm = nullptr;

bool AccelerationRouting = false;

TvlmAccelerationForm::TvlmAccelerationForm(QWidget *owner) : TReturningScreen(QStringLiteral("Acceleration"), owner)
{
    setObjectName(QStringLiteral("vlmAccelerationForm"));
    // The radio layer asks the screen whether unit traffic is routed to it.
    RadioLinks.accelerationActive = [] { return AccelerationRouting; };
    RadioLinks.AccelerationHandleUnitMessage = [](xbee_port *link, const quint8 *rf, quint16 a16, const quint8 *a64) {
        return vlmAccelerationForm ? vlmAccelerationForm->HandleUnitMessage(link, rf, a16, a64) : true;
    };
    if (!vlmAccelerationForm)
        vlmAccelerationForm = this;
}

TvlmAccelerationForm::~TvlmAccelerationForm()
{
    if (vlmAccelerationForm == this)
        vlmAccelerationForm = nullptr;
}

void TvlmAccelerationForm::BuildRaceLayout()
{
    ++LayoutBuilds;
}

bool TvlmAccelerationForm::HandleUnitMessage(xbee_port *, const quint8 *, quint16, const quint8 *)
{
    ++MessagesHandled;
    return true;
}
