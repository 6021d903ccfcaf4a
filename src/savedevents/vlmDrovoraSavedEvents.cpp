#include "savedevents/vlmDrovoraSavedEvents.h"

#include "core/Appversion.h"
#include "web/vlmWeb.h"

#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QListWidget>

TvlmDrovoraSavedEventsForm *vlmDrovoraSavedEventsForm = nullptr;

TvlmDrovoraSavedEventsForm::TvlmDrovoraSavedEventsForm(QWidget *owner)
    : TReturningScreen(QStringLiteral("Saved Events"), owner)
{
    setObjectName(QStringLiteral("vlmDrovoraSavedEventsForm"));
    RaceList = new QListWidget(this);
    RaceList->setObjectName(QStringLiteral("RaceList"));
    layout()->addWidget(RaceList);
    if (!vlmDrovoraSavedEventsForm)
        vlmDrovoraSavedEventsForm = this;
}

TvlmDrovoraSavedEventsForm::~TvlmDrovoraSavedEventsForm()
{
    if (vlmDrovoraSavedEventsForm == this)
        vlmDrovoraSavedEventsForm = nullptr;
}

void TvlmDrovoraSavedEventsForm::RefreshView(bool)
{
    RaceList->clear();
    const QFileInfoList files = QDir(GetTodayCrossCountryFolder()).entryInfoList(QDir::Files, QDir::Time);
    for (const QFileInfo &f : files)
        RaceList->addItem(f.completeBaseName());
}

void TvlmDrovoraSavedEventsForm::showEvent(QShowEvent *event)
{
    TReturningScreen::showEvent(event);
    RefreshView(true);
}

void TvlmDrovoraSavedEventsForm::MarkUploadedEntries(const TriggerList *list, const QList<s_event_data> *replies)
{
    if (!list)
        return;
    for (const TriggerRef &record : *list)
        if (record)
            record->uploaded = 0;
    if (!replies)
        return;
    for (const s_event_data &reply : *replies) {
        if (reply[0].isEmpty())
            continue;
        for (const TriggerRef &record : *list)
            if (record && record->id == reply[0])
                record->uploaded = 1;
    }
}
