#pragma once

// The grids of the Member List, Records and Wave Times tabs stand alike: a
// panel whose title carries the empty-list text, a one-row title grid and
// the list grid below it.

class QGroupBox;
class QTableView;
class THVStringGrid;

struct s_grid_panel
{
    QGroupBox *panel = nullptr;
    THVStringGrid *titles = nullptr;
    THVStringGrid *grid = nullptr;
};

// Builds the panel into `owner`'s vertical layout (made when missing);
// neither grid is editable yet. With `view`, that view (of a model) is the
// list below the titles and `grid` stays null.
s_grid_panel MakeGridPanel(QGroupBox *owner, const char *panelName, const char *titleGridName, const char *gridName,
                           int columns, QTableView *view = nullptr);
