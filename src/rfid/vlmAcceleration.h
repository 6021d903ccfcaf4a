#pragma once

// The acceleration runs screen. Until the screen is built it shows its title and
// returns to the screen that opened it when it closes.

#include "core/ReturningScreen.h"

struct xbee_port;

// While set, the radio layer hands every unit message to the acceleration
// screen and to nothing else.
extern bool AccelerationRouting;

class TvlmAccelerationForm : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TvlmAccelerationForm(QWidget *owner = nullptr);
    ~TvlmAccelerationForm() override;
    // Lays out the lanes-by-checkpoints controls before the screen shows.
    void BuildRaceLayout();
    // Every unit message while the hub routes unit traffic here.
    bool HandleUnitMessage(xbee_port *link, const quint8 *rfData, quint16 address16, const quint8 *address64);
    int LayoutBuilds = 0;
    int MessagesHandled = 0;
};

extern TvlmAccelerationForm *vlmAccelerationForm;
