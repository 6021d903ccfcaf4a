#include "stations/vlmDrovoraCheckIn.h"

TvlmDrovoraCheckInForm *vlmDrovoraCheckInForm = nullptr;

TvlmDrovoraCheckInForm::TvlmDrovoraCheckInForm(QWidget *owner) : TReturningScreen(QStringLiteral("Check In"), owner)
{
    setObjectName(QStringLiteral("vlmDrovoraCheckInForm"));
    if (!vlmDrovoraCheckInForm)
        vlmDrovoraCheckInForm = this;
}

TvlmDrovoraCheckInForm::~TvlmDrovoraCheckInForm()
{
    if (vlmDrovoraCheckInForm == this)
        vlmDrovoraCheckInForm = nullptr;
}
