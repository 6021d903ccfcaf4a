// The historical gated race screen around its race grid: the race header
// (event, round, division, comments), taking over a race that another copy
// of the program left locked, the order of the result rows, and the moves
// between races and between days.

#include "racescreen/CSVGated.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/THVStringGrid.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "race/ResultCellMarks.h"
#include "race/vlmRecordArrows.h"
#include "race/vlmResultMarks.h"
#include "radio/vlmSharedRace.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidgetItem>

namespace {

constexpr int COL_LANE = 0;
constexpr int COL_PLACE = 2;
constexpr int COL_EXTRAS = 6;

} // namespace

// ---- race header ----

void ThvGatedFile::RaceTypeListChange()
{
    const int k = SelectedRace();
    if (k >= 0) {
        // "Select" means the default round.
        races[k].line[4][1] = QStringLiteral("Heat");
        if (RaceTypeList->currentIndex() > 0)
            races[k].line[4][1] = RaceTypeList->currentText();
    }
    RenumberRaceTypes();
}

void ThvGatedFile::ComboBoxDivisionChange()
{
    const int k = SelectedRace();
    if (k >= 0) {
        races[k].line[4][7].clear();
        if (ComboBoxDivision->currentIndex() > 0)
            races[k].line[4][7] = CleanGatedFieldText(ComboBoxDivision->currentText());
    }
    RenumberRaceTypes();
}

void ThvGatedFile::EventListChange()
{
    const int k = SelectedRace();
    if (k < 0) {
        FillRaceLists();
        return;
    }
    s_csv_gated &race = races[k];
    // Only an item holding a catalogue event names one: the list's first
    // item is the "no event" entry, the first catalogue event is stored
    // like every other.
    const int index = EventList->currentIndex();
    const QString chosen = EventOfComboItem(EventList, index) ? EventList->currentText() : QString();
    const bool changed = chosen != race.line[6][5];
    race.line[6][5] = CleanGatedFieldText(chosen);

    QAbstractItemModel *model = RaceGrid->model();
    for (int row = 1; row < int(laneRows.size()); ++row) {
        const int lane = laneRows[row];
        if (lane <= 0)
            continue;
        s_csv_gated_row &l = race.line[GATED_HEAD_LINE + lane];
        QList<int> marks = ResultMarksOfCell(model, COL_EXTRAS, row);
        const bool record =
            vlmCentreRecordsForm && vlmCentreRecordsForm->CheckRecord(chosen, l[GATED_ATHLETE], l[GATED_AGE],
                                                                      l[GATED_GENDER], l[GATED_TIME], race.line[2][1]);
        if (record) {
            if (!changed && HasRecordLetter(l[GATED_EXTRAS])) {
                marks.removeAll(rmInvalidRecord);
                marks << rmRecord;
            } else {
                // A record under another event starts unconfirmed.
                if ((changed || !marks.contains(rmRecord)) && vlmSharedRaceForm)
                    ShowRecordArrow(RaceGrid, RaceGrid->visualRect(model->index(row, COL_EXTRAS)));
                marks.removeAll(rmRecord);
                marks << rmInvalidRecord;
            }
        } else {
            marks.removeAll(rmRecord);
            marks.removeAll(rmInvalidRecord);
        }
        if (vlmPersonalBestForm) {
            bool equalled = false;
            const bool best = vlmPersonalBestForm->CheckPB(chosen, l[14], l[GATED_GUID], l[GATED_TIME], equalled);
            marks = ResultMarksWithPB(marks, best ? pbNew : (equalled ? pbEqualled : pbNone),
                                      vlmPersonalBestForm->IsEqualPBCounted());
        }
        SetResultMarksOfCell(model, COL_EXTRAS, row, marks);
        l[GATED_EXTRAS] = ResultMarksToLetters(ResultMarksOfCell(model, COL_EXTRAS, row));
        SetResultMarksOfCell(model, COL_EXTRAS, row,
                             ResultMarksFromLetters(l[GATED_EXTRAS], l[GATED_TIME], l[GATED_ATHLETE]));
    }
    FillRaceLists();
}

void ThvGatedFile::EditCommentsChange()
{
    QString text = EditComments->text();
    if (text.endsWith(QLatin1Char(','))) {
        // The file has no room for a comma: the typed one is taken back.
        text.chop(1);
        EditComments->setText(text);
        EditComments->setCursorPosition(int(text.size()));
        return;
    }
    const int k = SelectedRace();
    if (k >= 0)
        races[k].line[6][7] = CleanGatedFieldText(text); // pasted commas go too
    UpdateRaceListItems();
    EditComments->setToolTip(text);
}

void ThvGatedFile::EditCommentsExit()
{
    FillRaceLists();
}

// ---- lock ----

void ThvGatedFile::LockedClick()
{
    if (DialogGateway::message(QStringLiteral("Are you sure you want to unlock this race?"), QString(),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No, DialogGateway::Icon::Question,
                               this) != QMessageBox::Yes)
        return;
    const int k = SelectedRace();
    if (k < 0)
        return;
    // The mark in the file stays "Locked": it now stands for this screen.
    editRace = k;
    HideLockedNotice();
    for (QWidget *w : {static_cast<QWidget *>(RaceGrid), static_cast<QWidget *>(EventList),
                       static_cast<QWidget *>(RaceTypeList), static_cast<QWidget *>(EditComments)})
        w->setEnabled(true);
    FillRaceLists();
}

// ---- row order ----

void ThvGatedFile::RaceTitleGridClick(int row, int col)
{
    if (row != 0 || !RaceGrid->isVisibleTo(this) || (col != COL_LANE && col != COL_PLACE) || !TRegForm)
        return;
    RaceGrid->setCurrentCell(0, 0);
    DropFocus();
    const QString hint = QStringLiteral("\n\nClick 'Lane' or 'Place' column title to change result order");
    if (TRegForm->GatedOrderedByPlace) {
        if (col == COL_PLACE) {
            TRegForm->SetGatedOrderReversed(!TRegForm->GatedOrderReversed);
        } else {
            TRegForm->SetGatedOrderedByPlace(false);
            DialogGateway::message(QStringLiteral("Results now shown in lane order") + hint, QString(), QMessageBox::Ok,
                                   QMessageBox::Ok, DialogGateway::Icon::Information, this);
        }
    } else if (col == COL_PLACE) {
        TRegForm->SetGatedOrderedByPlace(true);
        DialogGateway::message(QStringLiteral("Results now shown in place order") + hint, QString(), QMessageBox::Ok,
                               QMessageBox::Ok, DialogGateway::Icon::Information, this);
    } else {
        TRegForm->SetGatedOrderReversed(!TRegForm->GatedOrderReversed);
    }
    SetUpRaceGrid();
    ShowRace(SelectedRace());
}

// ---- hints over the result marks ----

void ThvGatedFile::RaceGridMouseMove(int row, int col)
{
    RaceGrid->viewport()->unsetCursor();
    if (col != COL_EXTRAS || row < 1 || row >= int(laneRows.size()) || row >= RaceGrid->RowCount())
        return;
    QTableWidgetItem *item = RaceGrid->Cell(col, row);
    if (!item)
        return;
    const int k = SelectedRace();
    const int lane = laneRows[row];
    if (k < 0 || lane <= 0 || !vlmSharedRaceForm) {
        item->setToolTip(QString());
        return;
    }
    const s_csv_gated_row &l = races.at(k).line[GATED_HEAD_LINE + lane];
    item->setToolTip(ResultCellHint(RaceGrid->model(), col, row, EventList->currentText(),
                                                          l[GATED_GUID], l[GATED_GENDER], l[GATED_AGE]));
}

// ---- moves between races and days ----

void ThvGatedFile::ButtonPrevRaceClick()
{
    const int r = ComboBoxRaceIDReverse->currentIndex();
    if (r >= 1)
        ComboBoxRaceIDReverse->setCurrentIndex(r - 1); // runs the change handler
}

void ThvGatedFile::ButtonNextRaceClick()
{
    const int r = ComboBoxRaceIDReverse->currentIndex();
    if (r >= 0 && r + 1 < ComboBoxRaceIDReverse->count())
        ComboBoxRaceIDReverse->setCurrentIndex(r + 1);
}

void ThvGatedFile::ComboBoxGatedRaceDatesChange()
{
    const QString day = ComboBoxGatedRaceDates->currentText();
    if (parentFolder.isEmpty() || fileName.isEmpty() || day.isEmpty() || !dateListShown)
        return;
    closeCellEditor();
    cellEditing = false;
    // The race under edit is given back before the other day is opened.
    const int k = SelectedRace();
    if (k >= 0 && k == editRace) {
        races[k].line[0][2].clear();
        closing = true;
        SaveFile();
        closing = false;
    }
    editRace = -1;

    // The list names day folders, and a computer's copy of a day as
    // "day - computer" below the network backup folder.
    QString folder = parentFolder + MakeSafeFileName(day);
    const qsizetype cut = day.indexOf(QStringLiteral(" - "));
    if (cut > 0) {
        folder = parentFolder + QStringLiteral("Network Backup") + QDir::separator() +
                 MakeSafeFileName(day.mid(cut + 3)) + QDir::separator() + MakeSafeFileName(day.left(cut));
    }
    // The other day opens on its first entry, so no race of it is locked
    // on the way.
    changingRace = true;
    ComboBoxRaceIDReverse->setCurrentIndex(0);
    ComboBoxRaceID->setCurrentIndex(0);
    changingRace = false;
    LoadAndShow(folder + QDir::separator() + fileName);
    ComboBoxRaceIDReverse->setCurrentIndex(0);
    ComboBoxRaceIDReverseChange();
}

void ThvGatedFile::DropFocus()
{
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
}
