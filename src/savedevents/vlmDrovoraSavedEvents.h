#pragma once

// The saved races of a day. Until its grids, editing and exports exist it
// lists the races saved today, newest first, and returns to the screen that
// opened it when it closes.

#include "core/ReturningScreen.h"
#include "race/RaceData.h"

#include <QList>

class QListWidget;
struct s_event_data;

class TvlmDrovoraSavedEventsForm : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TvlmDrovoraSavedEventsForm(QWidget *owner = nullptr);
    ~TvlmDrovoraSavedEventsForm() override;

    // Rebuilds the view; `reload` reads the day's files again.
    void RefreshView(bool reload);

    // After a result upload: a record is uploaded when a reply row carries
    // its ID as member number; every other record of the list is not. No
    // reply list leaves every record not uploaded.
    static void MarkUploadedEntries(const TriggerList *list, const QList<s_event_data> *replies);

    QListWidget *RaceList = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
};

extern TvlmDrovoraSavedEventsForm *vlmDrovoraSavedEventsForm;
