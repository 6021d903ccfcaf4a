// The saved-events screen's Export and Points buttons.

#include "savedevents/vlmDrovoraSavedEvents.h"

#include "core/Appversion.h"
#include "core/THVStringGrid.h"
#include "racefiles/GroupedGridExport.h"
#include "savedevents/SavedEventsExport.h"
#include "savedevents/SavedFileMerge.h"
#include "savedevents/SavedRaceGridView.h"
#include "savedevents/SavedRaceGrids.h"
#include "savedevents/vlmDrovoraPoints.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTimer>

// Runs the Export and Points buttons of the saved-events screen. The race combo box drives both:
// entries below FixedEntries cover several races, later ones a single race. UpdateExportButtons
// sets which buttons show for the current entry, and the click handlers read the combo box again,
// so nothing is carried over between them. Export writes a visible day summary first, otherwise
// the grid of the selected layout tab. createExportButtons must run before the rest, which use the
// button pointers unchecked.
Q_LOGGING_CATEGORY(lcSavedExport, "velmora.savedevents.export", QtWarningMsg)

namespace {

// The day summary's grid when it is shown.
THVStringGrid *shownSummary(const QWidget *screen)
{
    // The search goes through all descendants by object name, so renaming the grid would make
    // export fall through to the race grids. isVisible() is also false when a parent is hidden.
    auto *grid = screen->findChild<THVStringGrid *>(QStringLiteral("RaceGridSummary"));
    return grid && grid->isVisible() ? grid : nullptr;
}

} // namespace

QWidget *TvlmDrovoraSavedEventsForm::createExportButtons()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PanelExportButtons"));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(10, 4, 10, 0);
    FileMerge = new TSavedFileMerge(panel);
    row->addWidget(FileMerge);
    row->addStretch(1);
    ButtonPoints = new QPushButton(QStringLiteral("Points"), panel);
    ButtonPoints->setObjectName(QStringLiteral("ButtonPoints"));
    ButtonExport = new QPushButton(QStringLiteral("Export"), panel);
    ButtonExport->setObjectName(QStringLiteral("ButtonExport"));
    for (QPushButton *b : {ButtonPoints, ButtonExport}) {
        b->setMinimumWidth(90);
        // An explicit hide keeps the button hidden when the panel itself is shown, until
        // UpdateExportButtons decides.
        b->hide();
        row->addWidget(b);
    }
    connect(ButtonExport, &QPushButton::clicked, this, &TvlmDrovoraSavedEventsForm::ButtonExportClick);
    connect(ButtonPoints, &QPushButton::clicked, this, &TvlmDrovoraSavedEventsForm::ButtonPointsClick);
    return panel;
}

void TvlmDrovoraSavedEventsForm::UpdateExportButtons()
{
    ButtonExport->hide();
    ButtonPoints->hide();
    const int entry = ComboBoxRace->currentIndex();
    // An empty combo box gives -1 and lands here too: All Points is shown and Export stays hidden,
    // as for entry 0.
    if (entry < FixedEntries) {
        ButtonPoints->setText(QStringLiteral("All Points"));
        ButtonPoints->show();
        ButtonExport->setVisible(entry >= 1);
    } else {
        ButtonExport->setVisible(ShownRace != nullptr);
        // A race without time records can still be exported but offers no points.
        if (ShownRace && !ShownRace->timeRecords.isEmpty()) {
            ButtonPoints->setText(QStringLiteral("Points"));
            ButtonPoints->show();
        }
    }
    // Once laid out: where the buttons are, for operators' logs and tests.
    QTimer::singleShot(0, this, [this] {
        const auto at = [this](const QPushButton *b) {
            const QPoint p = b->isVisible() ? b->mapTo(this, b->rect().center()) : QPoint(-1, -1);
            return QStringLiteral("%1 %2").arg(p.x()).arg(p.y());
        };
        qCInfo(lcSavedExport).noquote() << "buttons: export at" << at(ButtonExport) << "points at" << at(ButtonPoints);
    });
}

void TvlmDrovoraSavedEventsForm::ButtonExportClick()
{
    const bool consolidated = Grids->LayoutTabs->currentIndex() == 1;
    const QString proposed = SavedEventsExport::ProposedRaceName(GetDesktopFolder(), ShownRace != nullptr, consolidated,
                                                                 ShownRace ? ShownRace->raceId : QString(),
                                                                 ShownRace ? ShownRace->date : QString());
    // A visible summary wins over whichever layout tab is selected.
    if (shownSummary(this)) {
        ExportSummary();
        return;
    }
    const QString path = GroupedGridExport::AskPath(QStringLiteral("Export"), proposed, this);
    // An empty path ends the export with nothing written.
    if (path.isEmpty())
        return;
    const SpreadsheetIO::Sheet sheet = consolidated ? SavedEventsExport::ViewSheet(Grids->RaceGridConsolidated)
                                                    : SavedEventsExport::RaceSheet(Grids->RaceGrid);
    if (GroupedGridExport::WriteSheet(path, sheet, this))
        qCInfo(lcSavedExport).noquote() << "written:" << QDir::toNativeSeparators(path) << sheet.rows.size() << "rows";
}

void TvlmDrovoraSavedEventsForm::ExportSummary()
{
    // Looked up again because this method does not rely on its caller having checked.
    THVStringGrid *summary = shownSummary(this);
    if (!summary)
        return;
    const int entry = ComboBoxRace->currentIndex();
    const QString path = GroupedGridExport::AskPath(
        QStringLiteral("Export Summary"),
        SavedEventsExport::ProposedSummaryName(GetDesktopFolder(), entry, ComboBoxDate->currentText()), this);
    if (path.isEmpty())
        return;
    const SpreadsheetIO::Sheet sheet = SavedEventsExport::SummarySheet(summary, entry);
    if (GroupedGridExport::WriteSheet(path, sheet, this))
        qCInfo(lcSavedExport).noquote() << "written:" << QDir::toNativeSeparators(path) << sheet.rows.size() << "rows";
}

void TvlmDrovoraSavedEventsForm::ButtonPointsClick()
{
    // The new form is not assigned here, so the calls below depend on its constructor setting
    // vlmDrovoraPointsForm.
    if (!vlmDrovoraPointsForm)
        new TvlmDrovoraPointsForm(this);
    const int entry = ComboBoxRace->currentIndex();
    if (entry >= FixedEntries) {
        if (const RaceInfoRef race = RaceOfEntry(entry))
            vlmDrovoraPointsForm->ShowPointsForRace(race);
        return;
    }
    QList<RaceInfoRef> races;
    // Skips the fixed entries: with FixedEntries at 2 and five entries, indexes 2, 3 and 4 are
    // tried. Entries with no race are left out, so the list may be empty when passed on.
    for (int i = FixedEntries; i < ComboBoxRace->count(); ++i)
        if (const RaceInfoRef race = RaceOfEntry(i))
            races << race;
    vlmDrovoraPointsForm->ShowPointsForRaces(races);
}
