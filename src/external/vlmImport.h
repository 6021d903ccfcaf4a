#pragma once

// The photo-finish result file reader. Until the screen is built it shows its title and
// returns to the screen that opened it when it closes.

#include "core/ReturningScreen.h"

class TvlmImportForm : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TvlmImportForm(QWidget *owner = nullptr);
    ~TvlmImportForm() override;
};

extern TvlmImportForm *vlmImportForm;
