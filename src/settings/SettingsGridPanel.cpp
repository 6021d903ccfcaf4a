#include "settings/SettingsGridPanel.h"

#include "core/THVStringGrid.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QVBoxLayout>

s_grid_panel MakeGridPanel(QGroupBox *owner, const char *panelName, const char *titleGridName, const char *gridName,
                           int columns)
{
    auto *column = qobject_cast<QVBoxLayout *>(owner->layout());
    if (!column)
        column = new QVBoxLayout(owner);
    s_grid_panel p;
    p.panel = new QGroupBox(owner);
    p.panel->setObjectName(QString::fromLatin1(panelName));
    auto *inner = new QVBoxLayout(p.panel);
    inner->setSpacing(0);
    p.titles = new THVStringGrid(p.panel);
    p.titles->setObjectName(QString::fromLatin1(titleGridName));
    p.grid = new THVStringGrid(p.panel);
    p.grid->setObjectName(QString::fromLatin1(gridName));
    for (THVStringGrid *g : {p.titles, p.grid}) {
        g->horizontalHeader()->hide();
        g->verticalHeader()->hide();
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->setColumnCount(columns);
    }
    p.titles->setRowCount(1);
    p.titles->setFixedHeight(p.titles->rowHeight(0) + 2);
    p.titles->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    p.titles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inner->addWidget(p.titles);
    inner->addWidget(p.grid, 1);
    column->addWidget(p.panel, 1);
    return p;
}
