#pragma once

// The start-line station. Until the screen is built it shows its title and
// returns to the screen that opened it when it closes.

#include "core/ReturningScreen.h"

class TvlmDrovoraStartLineForm : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TvlmDrovoraStartLineForm(QWidget *owner = nullptr);
    ~TvlmDrovoraStartLineForm() override;
    // Shows the screen as a stand-alone start-line station.
    void ShowAsStation();
};

extern TvlmDrovoraStartLineForm *vlmDrovoraStartLineForm;
