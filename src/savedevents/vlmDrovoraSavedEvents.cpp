#include "savedevents/vlmDrovoraSavedEvents.h"

#include "core/Appversion.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QVBoxLayout>

TvlmDrovoraSavedEventsForm *vlmDrovoraSavedEventsForm = nullptr;

TvlmDrovoraSavedEventsForm::TvlmDrovoraSavedEventsForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle(QStringLiteral("Saved Events"));
    resize(500, 400);
    auto *layout = new QVBoxLayout(this);
    RaceList = new QListWidget(this);
    RaceList->setObjectName(QStringLiteral("RaceList"));
    layout->addWidget(RaceList);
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
    QWidget::showEvent(event);
    RefreshView(true);
}
