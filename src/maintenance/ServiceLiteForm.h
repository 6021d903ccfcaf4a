#pragma once

// The service tool for the units' production values. Until the screen is built it shows its title and
// returns to the screen that opened it when it closes.

#include "core/ReturningScreen.h"

class TServiceLiteMain : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TServiceLiteMain(QWidget *owner = nullptr);
    ~TServiceLiteMain() override;
    // Set by the hub before it shows the tool.
    bool OpenedFromHub = false;
};

extern TServiceLiteMain *ServiceLiteMain;
