#include "external/vlmKTB201D.h"

TvlmKTB201DForm *vlmKTB201DForm = nullptr;

TvlmKTB201DForm::TvlmKTB201DForm(QWidget *owner) : TReturningScreen(QStringLiteral("KTB 201"), owner)
{
    setObjectName(QStringLiteral("vlmKTB201DForm"));
    if (!vlmKTB201DForm)
        vlmKTB201DForm = this;
}

TvlmKTB201DForm::~TvlmKTB201DForm()
{
    if (vlmKTB201DForm == this)
        vlmKTB201DForm = nullptr;
}
