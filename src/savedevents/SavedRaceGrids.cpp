#include "savedevents/SavedRaceGrids.h"

#include "racescreen/RaceSourceStrip.h"
#include "savedevents/SavedRaceGridView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

const QStringList TSavedRaceGrids::SourceFilterNames{
    QStringLiteral("All"), QStringLiteral("Finish"), QStringLiteral("CP1"), QStringLiteral("CP2"),
    QStringLiteral("CP3"), QStringLiteral("CP4"),    QStringLiteral("CP5"), QStringLiteral("CP6"),
    QStringLiteral("CP7"), QStringLiteral("CP8"),    QStringLiteral("CP9"), QStringLiteral("CP10")};

TSavedRaceGrids::TSavedRaceGrids(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("PanelRaceGrid"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 0, 10, 0);

    auto *strip = new QHBoxLayout;
    LabelSourceTabs = new QLabel(QStringLiteral("Filter by Source:"), this);
    LabelSourceTabs->setObjectName(QStringLiteral("LabelSourceTabs"));
    PanelSource = new RaceSourceStrip(SourceFilterNames, this);
    strip->addWidget(LabelSourceTabs);
    strip->addWidget(PanelSource, 1);
    column->addLayout(strip);
    connect(PanelSource, &RaceSourceStrip::FilterChanged, this, &TSavedRaceGrids::SourceFilterChanged);

    RaceModel = new SavedRaceGridProxy(this);
    RaceGrid = new TSavedRaceGridView(RaceModel, this);
    MissingModel = new SavedMissingModel(this);
    RaceGridMissing = new QTableView(this);
    RaceGridMissing->setObjectName(QStringLiteral("RaceGridMissing"));
    RaceGridMissing->setModel(MissingModel);
    RaceGridMissing->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RaceGridMissing->setSelectionBehavior(QAbstractItemView::SelectRows);
    RaceGridMissing->verticalHeader()->hide();
    RaceGridMissing->verticalHeader()->setDefaultSectionSize(22);
    RaceGridMissing->setAlternatingRowColors(true);
    RaceGridMissing->setFrameShape(QFrame::NoFrame);
    const int widths[] = {80, 90, 80, 70, 70, 100, 150};
    for (int c = 0; c < 7; ++c)
        RaceGridMissing->setColumnWidth(c, widths[c]);
    column->addWidget(RaceGrid);
    column->addWidget(RaceGridMissing);
    HideGrids();
}

void TSavedRaceGrids::ShowRaceGrid()
{
    RaceGridMissing->hide();
    MissingModel->SetRows({});
    RaceGrid->show();
}

void TSavedRaceGrids::ShowMissingEntries(const QList<s_missing_entry> &rows)
{
    RaceGrid->hide();
    LabelSourceTabs->hide();
    PanelSource->hide();
    RaceModel->Reset(0, 0, false);
    MissingModel->SetRows(rows);
    RaceGridMissing->show();
}

void TSavedRaceGrids::HideGrids()
{
    RaceGrid->hide();
    RaceGridMissing->hide();
    LabelSourceTabs->hide();
    PanelSource->hide();
    RaceModel->Reset(0, 0, false);
    MissingModel->SetRows({});
}

void TSavedRaceGrids::RefreshSourceFilterCaptions(int highestSource)
{
    PanelSource->ShowTabs(highestSource + 1);
    PanelSource->LayoutTabs();
    LabelSourceTabs->show();
    PanelSource->show();
}

void TSavedRaceGrids::ReadSourceFilter()
{
    for (int i = 0; i < int(RaceModel->Ticked.size()); ++i)
        RaceModel->Ticked[size_t(i)] = PanelSource->IsSourceTicked(i);
}
