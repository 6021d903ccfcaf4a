#pragma once

// The check-in station. Until the screen is built it shows its title and
// returns to the screen that opened it when it closes.

#include "core/ReturningScreen.h"

class TvlmDrovoraCheckInForm : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TvlmDrovoraCheckInForm(QWidget *owner = nullptr);
    ~TvlmDrovoraCheckInForm() override;
};

extern TvlmDrovoraCheckInForm *vlmDrovoraCheckInForm;
