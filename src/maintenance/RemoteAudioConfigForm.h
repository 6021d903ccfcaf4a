#pragma once

// The remote-audio module programmer. Until the screen is built it shows its title and
// returns to the screen that opened it when it closes.

#include "core/ReturningScreen.h"

class TRemoteAudioServiceMain : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TRemoteAudioServiceMain(QWidget *owner = nullptr);
    ~TRemoteAudioServiceMain() override;
};

extern TRemoteAudioServiceMain *RemoteAudioServiceMain;
