#pragma once

// The 201D timing box reader. Until the screen is built it shows its title and
// returns to the screen that opened it when it closes.

#include "core/ReturningScreen.h"

class TvlmKTB201DForm : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TvlmKTB201DForm(QWidget *owner = nullptr);
    ~TvlmKTB201DForm() override;
};

extern TvlmKTB201DForm *vlmKTB201DForm;
