#include "radio/vlmSharedRace.h"

#include "radio/Unitdata.h"

#include <QTimer>

TvlmSharedRaceForm *vlmSharedRaceForm = nullptr;

TvlmSharedRaceForm::TvlmSharedRaceForm(QObject *parent) : QObject(parent)
{
    TimerUnit = new QTimer(this);
    TimerUnit->setInterval(1000);
    connect(TimerUnit, &QTimer::timeout, this, &TvlmSharedRaceForm::TimerUnitTimer);
    GunConfigTimer = new QTimer(this);
    GunConfigTimer->setInterval(1000);
    TimerInit = new QTimer(this);
    TimerInit->setInterval(100);
    if (!vlmSharedRaceForm)
        vlmSharedRaceForm = this;
}

TvlmSharedRaceForm::~TvlmSharedRaceForm()
{
    if (vlmSharedRaceForm == this)
        vlmSharedRaceForm = nullptr;
}

void TvlmSharedRaceForm::StartUnitTimer()
{
    if (!TimerUnit->isActive())
        TimerUnit->start();
}

void TvlmSharedRaceForm::TimerUnitTimer()
{
    CountDownUnitTimers(&HubUnit);
    for (s_unit_data &u : UnitTable)
        CountDownUnitTimers(&u);
}
