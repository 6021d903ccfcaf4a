/*
 * Shows waves in a two-column grid with a separate title grid and reports clicks by row. It holds
 * no wave data: a caller clears the grids, sets rows by wave number and then chooses whether the
 * grids are visible. The Reset button starts hidden, and showing it and acting on it are left to
 * the code that uses the box.
 */
#include "settings/SettingsWaveTimesBox.h"

#include "core/THVStringGrid.h"
#include "core/TimeText.h"
#include "settings/SettingsGridPanel.h"

#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

SettingsWaveTimesBox::SettingsWaveTimesBox(QWidget *owner) : QGroupBox(owner)
{
    setObjectName(QStringLiteral("BoxWaveTimes"));
    const s_grid_panel p = MakeGridPanel(this, "BoxWaveTimesGrid", "WaveTimesTitleGrid", "WaveTimesGrid", 2);
    BoxWaveTimesGrid = p.panel;
    WaveTimesTitleGrid = p.titles;
    WaveTimesGrid = p.grid;
    for (THVStringGrid *g : {WaveTimesTitleGrid, WaveTimesGrid})
        g->horizontalHeader()->setDefaultSectionSize(130);
    // The cast holds only because MakeGridPanel has already given this box a vertical layout, so
    // the button has to be added after that call.
    auto *column = static_cast<QVBoxLayout *>(layout());
    ButtonReset = new QPushButton(QStringLiteral("Reset"), this);
    ButtonReset->setObjectName(QStringLiteral("ButtonReset"));
    ButtonReset->hide();
    column->addWidget(ButtonReset, 0, Qt::AlignLeft);
    connect(WaveTimesGrid, &THVStringGrid::OnClickCell, this, [this](int row, int col) {
        if (col == 0 || col == 1)
            emit WaveClicked(row);
    });
}

void SettingsWaveTimesBox::ClearGrids()
{
    WaveTimesGrid->ClearCells();
    WaveTimesGrid->setColumnCount(2);
    WaveTimesGrid->setRowCount(0);
    WaveTimesTitleGrid->setColumnCount(2);
    WaveTimesTitleGrid->setRowCount(1);
    WaveTimesTitleGrid->SetCells(0, 0, QStringLiteral("Wave"));
    WaveTimesTitleGrid->SetCells(1, 0, QStringLiteral("Time"));
}

void SettingsWaveTimesBox::SetWaveRow(int wave, quint32 startMs)
{
    if (wave < 1)
        return;
    // Rows are only added here: wave 3 on an empty grid makes three rows, the first two blank
    // until their waves are set.
    if (WaveTimesGrid->rowCount() < wave)
        WaveTimesGrid->setRowCount(wave);
    WaveTimesGrid->SetCells(0, wave - 1, QString::number(wave));
    WaveTimesGrid->SetCells(1, wave - 1, FormatTimeHMSWhole(startMs));
}

void SettingsWaveTimesBox::ShowGrids(bool any)
{
    WaveTimesGrid->setVisible(any);
    WaveTimesTitleGrid->setVisible(any);
    BoxWaveTimesGrid->setTitle(any ? QString() : QStringLiteral("No Waves Loaded"));
}
