#include "savedevents/SavedRaceGrids.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QTableView *makeGrid(QWidget *owner, const char *name, QAbstractItemModel *model)
{
    auto *grid = new QTableView(owner);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->setAlternatingRowColors(true);
    return grid;
}

} // namespace

TSavedRaceGrids::TSavedRaceGrids(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("PanelRaceGrid"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 0, 10, 0);
    RaceModel = new SavedRaceGridModel(this);
    MissingModel = new SavedMissingModel(this);
    RaceGrid = makeGrid(this, "RaceGrid", RaceModel);
    RaceGrid->horizontalHeader()->setStretchLastSection(true);
    RaceGrid->setColumnWidth(SavedRaceGridModel::ColAthlete, 200);
    RaceGridMissing = makeGrid(this, "RaceGridMissing", MissingModel);
    RaceGridMissing->setFrameShape(QFrame::NoFrame);
    const int widths[] = {80, 90, 80, 70, 70, 100, 150};
    for (int c = 0; c < 7; ++c)
        RaceGridMissing->setColumnWidth(c, widths[c]);
    column->addWidget(RaceGrid);
    column->addWidget(RaceGridMissing);
    HideGrids();
}

void TSavedRaceGrids::ShowRaceGrid(const TriggerList &records)
{
    RaceGridMissing->hide();
    MissingModel->SetRows({});
    RaceModel->SetRecords(records);
    RaceGrid->show();
}

void TSavedRaceGrids::ShowMissingEntries(const QList<s_missing_entry> &rows)
{
    RaceGrid->hide();
    RaceModel->SetRecords({});
    MissingModel->SetRows(rows);
    RaceGridMissing->show();
}

void TSavedRaceGrids::HideGrids()
{
    RaceGrid->hide();
    RaceGridMissing->hide();
    RaceModel->SetRecords({});
    MissingModel->SetRows({});
}
