#include "savedevents/vlmDrovoraSavedEvents.h"

TvlmDrovoraSavedEventsForm *vlmDrovoraSavedEventsForm = nullptr;

TvlmDrovoraSavedEventsForm::TvlmDrovoraSavedEventsForm(QWidget *owner)
    : TReturningScreen(QStringLiteral("Saved Events"), owner)
{
    setObjectName(QStringLiteral("vlmDrovoraSavedEventsForm"));
    if (!vlmDrovoraSavedEventsForm)
        vlmDrovoraSavedEventsForm = this;
}

TvlmDrovoraSavedEventsForm::~TvlmDrovoraSavedEventsForm()
{
    if (vlmDrovoraSavedEventsForm == this)
        vlmDrovoraSavedEventsForm = nullptr;
}
