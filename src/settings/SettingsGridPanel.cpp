/*
 * Builds a panel with a one-row title grid above a list grid, which is either made here or passed
 * in as the caller's own view. The returned pointers are borrowed, since the Qt parents own the
 * widgets.
 */
#include "settings/SettingsGridPanel.h"

#include "core/THVStringGrid.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QVBoxLayout>

s_grid_panel MakeGridPanel(QGroupBox *owner, const char *panelName, const char *titleGridName, const char *gridName,
                           int columns, QTableView *view)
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
    QTableView *list = view;
    if (!list) {
        p.grid = new THVStringGrid(p.panel);
        p.grid->setColumnCount(columns);
        list = p.grid;
    } else {
        // The passed view goes under the panel as a made grid would, so Qt deletes it with the
        // panel; `columns` then sizes the titles only.
        list->setParent(p.panel);
    }
    list->setObjectName(QString::fromLatin1(gridName));
    p.titles->setColumnCount(columns);
    for (QTableView *g : {static_cast<QTableView *>(p.titles), list}) {
        g->horizontalHeader()->hide();
        g->verticalHeader()->hide();
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    p.titles->setRowCount(1);
    // Needs the row set above, as rowHeight(0) is 0 without it. A row of 24 pixels gives a height
    // of 26.
    p.titles->setFixedHeight(p.titles->rowHeight(0) + 2);
    p.titles->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    p.titles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inner->addWidget(p.titles);
    inner->addWidget(list, 1);
    column->addWidget(p.panel, 1);
    return p;
}
