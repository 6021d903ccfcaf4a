#pragma once

// The recording-sheet selection as plain records: rows by gender, cells by
// age group, each cell with the events chosen for it. The settings screen
// edits it; event-list presets keep it in their files.

#include <QList>
#include <QPair>
#include <QString>

struct s_sheet_cell
{
    QString column;
    QList<QPair<QString, int>> events; // event name, selection
};

struct s_sheet_row
{
    QString row;
    QList<s_sheet_cell> cells;
};
