/*
 * Fills a pair of grids, one for titles and one for rows, from the global centre-record form.
 * Refresh clears the old merges and rows, then walks events, genders and ages in that order, so
 * records that share an event or a gender land on neighbouring rows and their cells can be merged.
 * The box keeps no copy of the records, so a change in the record store appears only after the
 * next Refresh.
 */
#include "settings/SettingsRecordsBox.h"

#include "core/THVStringGrid.h"
#include "members/vlmCentreRecords.h"
#include "settings/SettingsGridPanel.h"

namespace {
constexpr int RecordColumns = 5;
constexpr int RecordWidths[RecordColumns] = {130, 50, 50, 120, 70};
} // namespace

SettingsRecordsBox::SettingsRecordsBox(QWidget *owner) : QGroupBox(owner)
{
    setObjectName(QStringLiteral("BoxCentreRecords"));
    const s_grid_panel p =
        MakeGridPanel(this, "BoxCentreRecordsGrid", "CentreRecordsTitleGrid", "CentreRecordsGrid", RecordColumns);
    BoxCentreRecordsGrid = p.panel;
    CentreRecordsTitleGrid = p.titles;
    CentreRecordsGrid = p.grid;
}

// Column 2 is centred and the rest, column 3 included, go left; Refresh asks again for each new
// cell because alignment is set cell by cell.
Qt::Alignment SettingsRecordsBox::CentreRecordsGridGetAlignment(int col)
{
    if (col == 0 || col == 1 || col == 4)
        return Qt::AlignLeft | Qt::AlignVCenter;
    if (col == 2)
        return Qt::AlignHCenter | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

bool SettingsRecordsBox::Refresh(int eventCount)
{
    THVStringGrid *g = CentreRecordsGrid;
    g->UnmergeAll();
    g->ClearCells();
    g->setColumnCount(RecordColumns);
    g->setRowCount(0);
    CentreRecordsTitleGrid->setColumnCount(RecordColumns);
    const char *titles[RecordColumns] = {"Event Name", "Gender", "Age", "Record", "Location"};
    for (int c = 0; c < RecordColumns; ++c) {
        CentreRecordsTitleGrid->SetCells(c, 0, QString::fromLatin1(titles[c]));
        g->SetColWidths(c, RecordWidths[c]);
        CentreRecordsTitleGrid->SetColWidths(c, RecordWidths[c]);
    }
    int rows = 0;
    // Spans one column over rows first to last. A group without rows arrives with last = first - 1
    // and a group of one with last = first, and neither gets a span; rows 3 to 5 give a height of
    // 3.
    const auto merge = [g](int col, int first, int last) {
        if (last > first)
            g->MergeCells(col, first, 1, last - first + 1);
    };
    // Without a record form the loop does not run, and the result is the same as for an empty
    // store: hidden grids and a message as the panel's title.
    for (int e = 0; vlmCentreRecordsForm && e < eventCount; ++e) {
        const int eventFirst = rows;
        for (int gender = 0; gender < TvlmCentreRecordsForm::kGenderGroups; ++gender) {
            const int genderFirst = rows;
            for (int age = -5; age <= 99; ++age) {
                const s_centre_data_list *list = vlmCentreRecordsForm->GetRecordList(e, gender, age);
                if (!list)
                    continue;
                for (const s_centre_data_ptr &r : *list) {
                    if (!r || r->event.isEmpty())
                        continue;
                    g->setRowCount(rows + 1);
                    g->SetCells(0, rows, r->event);
                    g->SetCells(1, rows, r->gender);
                    g->SetCells(2, rows, r->age);
                    g->SetCells(3, rows, r->result);
                    g->SetCells(4, rows, r->locationName);
                    for (int c = 0; c < RecordColumns; ++c)
                        g->SetCellAlignment(c, rows, CentreRecordsGridGetAlignment(c));
                    ++rows;
                }
            }
            merge(1, genderFirst, rows - 1);
        }
        merge(0, eventFirst, rows - 1);
    }
    const bool any = rows > 0;
    g->setVisible(any);
    CentreRecordsTitleGrid->setVisible(any);
    BoxCentreRecordsGrid->setTitle(any ? QString() : QStringLiteral("No Records Loaded"));
    return any;
}
