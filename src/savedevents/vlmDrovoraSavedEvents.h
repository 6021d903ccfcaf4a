#pragma once

#include <QWidget>

class QListWidget;

// The saved-events screen. Until its grids, editing and exports exist it
// lists the races saved today, newest first.
class TvlmDrovoraSavedEventsForm : public QWidget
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
