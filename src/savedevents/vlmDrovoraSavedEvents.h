#pragma once

// The saved races of a day. Until the screen is built it shows its title and
// returns to the screen that opened it when it closes.

#include "core/ReturningScreen.h"

class TvlmDrovoraSavedEventsForm : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TvlmDrovoraSavedEventsForm(QWidget *owner = nullptr);
    ~TvlmDrovoraSavedEventsForm() override;
};

extern TvlmDrovoraSavedEventsForm *vlmDrovoraSavedEventsForm;
