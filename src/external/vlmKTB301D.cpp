#include "external/vlmKTB301D.h"

TvlmKTB301DForm *vlmKTB301DForm = nullptr;

TvlmKTB301DForm::TvlmKTB301DForm(QWidget *owner) : TReturningScreen(QStringLiteral("KTB 301"), owner)
{
    setObjectName(QStringLiteral("vlmKTB301DForm"));
    if (!vlmKTB301DForm)
        vlmKTB301DForm = this;
}

TvlmKTB301DForm::~TvlmKTB301DForm()
{
    if (vlmKTB301DForm == this)
        vlmKTB301DForm = nullptr;
}
