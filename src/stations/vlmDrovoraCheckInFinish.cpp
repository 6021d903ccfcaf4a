#include "stations/vlmDrovoraCheckInFinish.h"

TvlmDrovoraCheckInFinishForm *vlmDrovoraCheckInFinishForm = nullptr;

TvlmDrovoraCheckInFinishForm::TvlmDrovoraCheckInFinishForm(QWidget *owner)
    : TReturningScreen(QStringLiteral("Check In Finish"), owner)
{
    setObjectName(QStringLiteral("vlmDrovoraCheckInFinishForm"));
    if (!vlmDrovoraCheckInFinishForm)
        vlmDrovoraCheckInFinishForm = this;
}

TvlmDrovoraCheckInFinishForm::~TvlmDrovoraCheckInFinishForm()
{
    if (vlmDrovoraCheckInFinishForm == this)
        vlmDrovoraCheckInFinishForm = nullptr;
}
