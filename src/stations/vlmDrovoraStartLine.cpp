#include "stations/vlmDrovoraStartLine.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>

TvlmDrovoraStartLineForm *vlmDrovoraStartLineForm = nullptr;

TvlmDrovoraStartLineForm::TvlmDrovoraStartLineForm(QWidget *owner)
    : TReturningScreen(QStringLiteral("Start Line"), owner)
{
    setObjectName(QStringLiteral("vlmDrovoraStartLineForm"));
    LabelStatus = new QLabel(this);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    layout()->addWidget(LabelStatus);
    if (!vlmDrovoraStartLineForm)
        vlmDrovoraStartLineForm = this;
}

TvlmDrovoraStartLineForm::~TvlmDrovoraStartLineForm()
{
    if (vlmDrovoraStartLineForm == this)
        vlmDrovoraStartLineForm = nullptr;
}

void TvlmDrovoraStartLineForm::ShowAsStation()
{
    show();
}

void TvlmDrovoraStartLineForm::ShowForRaceScreen(std::function<void(qint32)> start, std::function<void()> stop,
                                                 std::function<bool()> readyTest, QComboBox *eventBox,
                                                 QComboBox *raceTypeBox, QComboBox *divisionBox)
{
    StartRoutine = std::move(start);
    StopRoutine = std::move(stop);
    ReadyTest = std::move(readyTest);
    EventBox = eventBox;
    RaceTypeBox = raceTypeBox;
    DivisionBox = divisionBox;
    RefreshStatus();
    show();
    raise();
}

void TvlmDrovoraStartLineForm::RefreshStatus()
{
    const bool ready = ReadyTest && ReadyTest();
    QString text = ready ? QStringLiteral("Ready to start") : QStringLiteral("Not ready");
    if (EventBox && !EventBox->currentText().isEmpty())
        text += QStringLiteral(" - ") + EventBox->currentText();
    LabelStatus->setText(text);
}
