#pragma once

// The saved races of a day. Until its grids, editing and exports exist it
// lists the races saved today, newest first, and returns to the screen that
// opened it when it closes.

#include "core/ReturningScreen.h"

class QListWidget;

class TvlmDrovoraSavedEventsForm : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TvlmDrovoraSavedEventsForm(QWidget *owner = nullptr);
    ~TvlmDrovoraSavedEventsForm() override;

    // Rebuilds the view; `reload` reads the day's files again.
    void RefreshView(bool reload);

    QListWidget *RaceList = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
};

extern TvlmDrovoraSavedEventsForm *vlmDrovoraSavedEventsForm;
