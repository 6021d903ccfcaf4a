#include "stations/vlmDrovoraStartLine.h"

TvlmDrovoraStartLineForm *vlmDrovoraStartLineForm = nullptr;

TvlmDrovoraStartLineForm::TvlmDrovoraStartLineForm(QWidget *owner)
    : TReturningScreen(QStringLiteral("Start Line"), owner)
{
    setObjectName(QStringLiteral("vlmDrovoraStartLineForm"));
    if (!vlmDrovoraStartLineForm)
        vlmDrovoraStartLineForm = this;
}

TvlmDrovoraStartLineForm::~TvlmDrovoraStartLineForm()
{
    if (vlmDrovoraStartLineForm == this)
        vlmDrovoraStartLineForm = nullptr;
}

void TvlmDrovoraStartLineForm::ShowAsStation()
{
    show();
}
