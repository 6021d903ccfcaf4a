#pragma once

// The stadium counting screen. Until the screen is built it shows its title and
// returns to the screen that opened it when it closes.

#include "core/ReturningScreen.h"

class TvlmStadium : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TvlmStadium(QWidget *owner = nullptr);
    ~TvlmStadium() override;
    // Set from construction: the screen's show starts the serial peripherals
    // and the web data load itself; the hub clears it, having done both.
    bool StartPeripheralsOnShow = true;
};

extern TvlmStadium *vlmStadium;
