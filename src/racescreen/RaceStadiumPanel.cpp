#include "racescreen/RaceStadiumPanel.h"

#include "racescreen/vlmDrovora.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int Widths[3] = {150, 250, 100};

QTableWidget *makeGrid(QWidget *parent, const QString &name)
{
    auto *g = new QTableWidget(parent);
    g->setObjectName(name);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(36);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionMode(QAbstractItemView::NoSelection);
    g->setFocusPolicy(Qt::NoFocus);
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    return g;
}

} // namespace

RaceStadiumPanel::RaceStadiumPanel(TvlmDrovoraForm *form, QWidget *parent) : QWidget(parent), FForm(form)
{
    setObjectName(QStringLiteral("PanelStadium"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    StadiumGrid = makeGrid(this, QStringLiteral("StadiumGrid"));
    StadiumTotalGrid = makeGrid(this, QStringLiteral("StadiumTotalGrid"));
    // The total grid has no heading row.
    StadiumTotalGrid->horizontalHeader()->hide();
    StadiumTotalGrid->setFixedHeight(40);
    column->addWidget(StadiumGrid, 1);
    column->addWidget(StadiumTotalGrid);
    auto follow = [this](QTableWidget *from, QTableWidget *to) {
        connect(from->horizontalHeader(), &QHeaderView::sectionResized, this, [this, to](int col, int, int width) {
            if (FSyncingWidths || col >= to->columnCount())
                return;
            FSyncingWidths = true;
            to->setColumnWidth(col, width);
            FSyncingWidths = false;
        });
    };
    follow(StadiumGrid, StadiumTotalGrid);
    follow(StadiumTotalGrid, StadiumGrid);
    ResetGrids();
    hide();
}

void RaceStadiumPanel::ResetGrids()
{
    StadiumGrid->clearSpans();
    StadiumGrid->clear();
    StadiumGrid->setColumnCount(3);
    StadiumGrid->setRowCount(0);
    StadiumGrid->setHorizontalHeaderLabels(
        {QStringLiteral("Source"), QStringLiteral("Section"), QStringLiteral("Count")});
    StadiumTotalGrid->clear();
    StadiumTotalGrid->setColumnCount(3);
    StadiumTotalGrid->setRowCount(1);
    StadiumTotalGrid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Total")));
    StadiumTotalGrid->setItem(0, 1, new QTableWidgetItem);
    StadiumTotalGrid->setItem(0, 2, new QTableWidgetItem(QStringLiteral("0")));
    FSyncingWidths = true;
    for (int c = 0; c < 3; ++c) {
        StadiumGrid->setColumnWidth(c, Widths[c]);
        StadiumTotalGrid->setColumnWidth(c, Widths[c]);
    }
    FSyncingWidths = false;
}

void RaceStadiumPanel::Recolour()
{
    // Grid row r of the form's numbering is widget row r - 1 (row 0 is the heading).
    for (int row = 0; row < StadiumGrid->rowCount(); ++row)
        for (int col = 0; col < StadiumGrid->columnCount(); ++col)
            if (QTableWidgetItem *item = StadiumGrid->item(row, col))
                item->setBackground(FForm->StadiumGridGetCellColor(row + 1, col));
}
