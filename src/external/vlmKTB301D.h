#pragma once

// The 301D timing box reader. Until the screen is built it shows its title and
// returns to the screen that opened it when it closes.

#include "core/ReturningScreen.h"

class TvlmKTB301DForm : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TvlmKTB301DForm(QWidget *owner = nullptr);
    ~TvlmKTB301DForm() override;
};

extern TvlmKTB301DForm *vlmKTB301DForm;
