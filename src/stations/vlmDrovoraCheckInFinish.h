#pragma once

// The finish-side check-in list. Until the screen is built it shows its title and
// returns to the screen that opened it when it closes.

#include "core/ReturningScreen.h"

class TvlmDrovoraCheckInFinishForm : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TvlmDrovoraCheckInFinishForm(QWidget *owner = nullptr);
    ~TvlmDrovoraCheckInFinishForm() override;
};

extern TvlmDrovoraCheckInFinishForm *vlmDrovoraCheckInFinishForm;
