// The missing-entries view of the historical gated race screen: every timed
// lane of the open file that has no number or no name, in one list where
// the member can be typed in straight away.

#include "racescreen/CSVGated.h"
#include "racescreen/CSVGatedEntry.h"

#include "core/THVStringGrid.h"
#include "core/vlmLogging.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace {

// The last column is hidden and carries the index of the row's race in races. Together with the
// lane cell it leads from a list row back to the line it was made from, so both cells must stay
// readable as whole numbers.
enum : int {
    MCOL_RACE_ID = 0,
    MCOL_EVENT = 1,
    MCOL_START = 2,
    MCOL_LANE = 3,
    MCOL_PLACE = 4,
    MCOL_TIME = 5,
    MCOL_ATHLETE = 6,
    MCOL_RACE_INDEX = 7,
    MCOL_COUNT = 8,
};

// A lane without a time is not listed, however empty it is. One missing field is enough: a timed
// lane with a number but no name counts as missing.
bool isMissingEntry(const s_csv_gated_row &l)
{
    return !l[GATED_TIME].isEmpty() && (l[GATED_ATHLETE].isEmpty() || l[GATED_NAME].isEmpty());
}

// Empty or non-numeric text gives -1, which the callers' range tests on race index and lane then
// reject.
int wholeNumber(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : -1;
}

// Column 6 of every row anew, from the races as they now stand.
void rewriteAthletes(ThvGatedFile &screen)
{
    THVStringGrid *grid = screen.RaceGridMissing;
    // Row 0 holds the titles, so entries start at row 1.
    for (int r = 1; r < grid->RowCount(); ++r) {
        const int k = wholeNumber(grid->Cells(MCOL_RACE_INDEX, r));
        const int lane = wholeNumber(grid->Cells(MCOL_LANE, r));
        // Both values are checked before they are used as indexes; a row that fails keeps the text
        // it has. Lane n of a race is at line GATED_HEAD_LINE + n.
        if (k >= 0 && k < screen.raceCount && lane >= 1 && lane <= GATED_LANE_LAST)
            grid->SetCells(MCOL_ATHLETE, r, screen.AthleteDisplayText(k, GATED_HEAD_LINE + lane));
    }
}

} // namespace

void ThvGatedFile::ShowMissingEntries()
{
    THVStringGrid *grid = RaceGridMissing;
    // The athlete cells of rows with a start time are outlined: they take an entry.
    grid->OnDrawCell = [grid](QPainter &painter, const QRect &rect, int col, int row) {
        if (row < 1 || col != MCOL_ATHLETE || grid->Cells(MCOL_START, row).isEmpty())
            return false;
        PaintAwaitingEntryCell(painter, rect, grid->Cells(MCOL_ATHLETE, row), grid->palette().color(QPalette::Text));
        return true;
    };
    // The count includes the title row, so it is also the index of the next free row: with two
    // entries listed it stands at 3.
    missingRowCount = 1;
    grid->setFrameShape(QFrame::NoFrame);
    RaceTitleGrid->setFrameShape(QFrame::NoFrame);
    grid->ClearCells();
    grid->SetColCount(MCOL_COUNT);
    // The 365 is the sum of the six fixed widths before the athlete column, and 20 is kept spare.
    // A grid 800 wide gives the athletes 415; one 400 wide would leave 15, so the minimum of 100
    // applies.
    const int widths[MCOL_COUNT] = {60, 65, 60, 50, 50, 80, qMax(100, grid->width() - 20 - 365), 0};
    const char *const titles[MCOL_ATHLETE + 1] = {"Race ID", "Event", "Start Time", "Lane", "Place", "Time", "Athlete"};
    for (int c = 0; c < MCOL_COUNT; ++c)
        grid->SetColWidths(c, widths[c]);
    grid->setColumnHidden(MCOL_RACE_INDEX, true);
    EditDate->clear();
    // Cutting the grid to its title row drops the entries of an earlier call; the loop below then
    // adds one row per entry.
    grid->SetRowCount(1);
    for (int c = 0; c <= MCOL_ATHLETE; ++c)
        grid->SetCells(c, 0, QString::fromLatin1(titles[c]));

    // Races run from the last index to the first, while the lanes within a race run upward.
    for (int k = raceCount - 1; k >= 0; --k) {
        const s_csv_gated &race = races.at(k);
        for (int lane = 1; lane <= GATED_LANE_LAST; ++lane) {
            const int line = GATED_HEAD_LINE + lane;
            const s_csv_gated_row &l = race.line[line];
            if (!isMissingEntry(l))
                continue;
            const int row = missingRowCount;
            grid->SetRowCount(row + 1);
            grid->SetCells(MCOL_RACE_ID, row, race.line[1][1]);
            grid->SetCells(MCOL_EVENT, row, race.line[6][5]);
            grid->SetCells(MCOL_START, row, race.line[3][1]);
            grid->SetCells(MCOL_LANE, row, l[GATED_LANE]);
            // A lane without a place shows its status instead.
            grid->SetCells(MCOL_PLACE, row, l[GATED_PLACE].isEmpty() ? l[GATED_STATUS] : l[GATED_PLACE]);
            grid->SetCells(MCOL_TIME, row, l[GATED_TIME]);
            grid->SetCells(MCOL_ATHLETE, row, AthleteDisplayText(k, line));
            // The index is valid only while races keeps its order; after a change of order the
            // list has to be built again.
            grid->SetCells(MCOL_RACE_INDEX, row, QString::number(k));
            QFont link = grid->font();
            link.setBold(true);
            link.setUnderline(true);
            grid->SetCellFont(MCOL_RACE_ID, row, link);
            grid->Cell(MCOL_RACE_ID, row)->setForeground(QColor(21, 99, 156));
            ++missingRowCount;
        }
    }

    grid->show();
    // The casts give the list one element type, which the loop needs to deduce it from pointers to
    // different widget classes.
    for (QWidget *w : {static_cast<QWidget *>(RaceTitleGrid), static_cast<QWidget *>(EventList),
                       static_cast<QWidget *>(RaceTypeList), static_cast<QWidget *>(ComboBoxDivision),
                       static_cast<QWidget *>(EditComments), static_cast<QWidget *>(RaceGrid)})
        w->hide();
    LabelDate->setVisible(dateListShown);
    ComboBoxGatedRaceDates->setVisible(dateListShown);
    EditDate->setVisible(false);
}

bool ThvGatedFile::RaceGridMissingCanEditCell(int row, int col) const
{
    // A row without a race ID takes no entry, and neither does any row while the grid is disabled.
    return col == MCOL_ATHLETE && row >= 1 && row < RaceGridMissing->RowCount() && RaceGridMissing->isEnabled() &&
           !RaceGridMissing->Cells(MCOL_RACE_ID, row).isEmpty();
}

QString ThvGatedFile::RaceGridMissingGetEditText(int row, int col)
{
    // The edited cell is recorded before the indexes are checked, so this state is set even when
    // the text returned is empty.
    cellEditing = true;
    editRow = row;
    editCol = col;
    editInMissingGrid = true;
    const int k = wholeNumber(RaceGridMissing->Cells(MCOL_RACE_INDEX, row));
    const int lane = wholeNumber(RaceGridMissing->Cells(MCOL_LANE, row));
    if (k < 0 || k >= raceCount || lane < 1 || lane > GATED_LANE_LAST)
        return QString();
    const s_csv_gated_row &l = races.at(k).line[GATED_HEAD_LINE + lane];
    // The number goes first into the editor; a lane that has a name but no number starts with the
    // name.
    return l[GATED_ATHLETE].isEmpty() ? l[GATED_NAME] : l[GATED_ATHLETE];
}

void ThvGatedFile::OpenMissingCellEditor(int row, const QString &startText, bool useStartText)
{
    if (!RaceGridMissingCanEditCell(row, MCOL_ATHLETE))
        return;
    closeCellEditor();
    // Called even when startText is used, because it also records which cell is being edited.
    const QString text = RaceGridMissingGetEditText(row, MCOL_ATHLETE);
    auto *edit = new QLineEdit(useStartText ? startText : text);
    attachNameLookup(edit);
    m_editor = edit;
    // The grid takes ownership of the line edit here; m_editor is a second pointer to it, not a
    // second owner.
    RaceGridMissing->setCellWidget(row, MCOL_ATHLETE, edit);
    RaceGridMissing->setCurrentCell(row, MCOL_ATHLETE);
    edit->installEventFilter(this);
    edit->setFocus();
}

void ThvGatedFile::RaceGridMissingMouseDown(int row, int col)
{
    missingGridPressed = true;
    if (col == MCOL_ATHLETE && row >= 1) {
        // Cleared before the focus moves, so that an entry committed from here on does not step on
        // to a neighbouring row.
        advanceAfterEdit = false;
        DropFocus();
        OpenMissingCellEditor(row);
    }
}

void ThvGatedFile::RaceGridMissingClick(int row, int col)
{
    // The press is used up by this click whatever cell it hit, so a later click without a press of
    // its own does nothing.
    const bool pressed = missingGridPressed;
    missingGridPressed = false;
    if (!pressed || col != MCOL_RACE_ID || row < 1)
        return;
    const int k = wholeNumber(RaceGridMissing->Cells(MCOL_RACE_INDEX, row));
    if (k < 0 || k >= raceCount || RaceGridMissing->Cells(MCOL_RACE_ID, row).isEmpty())
        return;
    ComboBoxRaceIDReverse->setEnabled(false);
    changingRace = true;
    // The box lists the races in reverse. With 10 entries, race 0 is at index 9 and race 9 at
    // index 0. changingRace is set around the call because setCurrentIndex may signal a change.
    ComboBoxRaceIDReverse->setCurrentIndex(ComboBoxRaceIDReverse->count() - k - 1);
    changingRace = false;
    ComboBoxRaceIDReverse->setEnabled(true);
    // Called directly, as Qt sends no signal when the index was already the wanted one.
    ComboBoxRaceIDReverseChange();
}

void ThvGatedFile::RaceGridMissingEditCellDone(int row, int col, const QString &typedRaw)
{
    // m_committing stops a nested call, such as one set off when closing the editor or asking a
    // question takes the focus.
    if (m_committing || row < 1 || row >= RaceGridMissing->RowCount())
        return;
    const int k = wholeNumber(RaceGridMissing->Cells(MCOL_RACE_INDEX, row));
    const int lane = wholeNumber(RaceGridMissing->Cells(MCOL_LANE, row));
    if (k < 0 || lane < 0)
        return;
    m_committing = true;
    closeCellEditor();
    const int rowCountBefore = missingRowCount;
    bool endsEditing = true;
    int next = row;

    if (col == MCOL_ATHLETE && k < raceCount && lane >= 1 && lane <= GATED_LANE_LAST) {
        s_csv_gated &race = races[k];
        // Typed or pasted alike: the file format takes no commas or line ends.
        const QString typed = CleanGatedFieldText(typedRaw).trimmed();
        // An empty entry skips the checks, since it clears the lane rather than naming a member.
        if (!typed.isEmpty() && GatedEntryChecksOn()) {
            QList<int> others;
            for (int other = 1; other <= GATED_LANE_LAST; ++other)
                if (other != lane)
                    others << other;
            bool lanesAsked = false;
            if (!GatedConfirmMemberEntry(race, others, GatedLookupMember(typed), true, lanesAsked, this)) {
                // Nothing has been written yet. The flag must be released before the editor
                // reopens with the refused text, or the corrected entry would be ignored at the
                // top of this method.
                m_committing = false;
                OpenMissingCellEditor(row, typed, true);
                return;
            }
        }

        s_csv_gated_row &l = races[k].line[GATED_HEAD_LINE + lane];
        // The old entry's upload, personal-best and record marks do not
        // belong to the member entered now.
        for (int f : {GATED_ATHLETE, GATED_EXTRAS, GATED_NAME, GATED_AGE, GATED_GENDER, GATED_CLUB, GATED_GUID})
            l[f].clear();
        // Clearing the member leaves the time in place, so the lane still counts as a missing
        // entry.
        if (typed.isEmpty()) {
            l[GATED_STATUS] = QStringLiteral("OK");
        } else {
            const GatedMemberFound m = GatedLookupMember(typed);
            l[GATED_GUID] = m.guid;
            l[GATED_ATHLETE] = m.number;
            l[GATED_NAME] = m.name;
            l[GATED_AGE] = m.age;
            l[GATED_GENDER] = m.gender;
            l[GATED_CLUB] = m.club;
        }
        // A new age or gender changes the age-group places.
        CalculatePlaces(&race);
        // These two head texts are worked out from the race's lanes, so they must follow the
        // change of the lane and come before the list items are updated and the file is saved.
        race.line[6][1] = RaceAgeText(race);
        race.line[6][3] = RaceGenderText(race);
        UpdateRaceListItems();

        // The race counts as under edit for the save, which so also keeps
        // its edits through a reload and writes its single-race backup.
        const int formerEditRace = editRace;
        editRace = k;
        rewriteAthletes(*this);
        const s_csv_gated_row &saved = races.at(editRace).line[GATED_HEAD_LINE + lane];
        if (vlmLog)
            vlmLog->LogEditTime(QStringLiteral("Gated Editor"), races.at(editRace).line[2][1],
                                races.at(editRace).line[1][1], saved[GATED_LANE], saved[GATED_ATHLETE],
                                saved[GATED_NAME], saved[GATED_AGE], saved[GATED_GENDER], saved[GATED_TIME],
                                saved[GATED_STATUS]);
        SaveFile();
        // Restored right after the save, so that typing in this list does not change which race
        // was under edit before.
        editRace = formerEditRace;
        if (refreshPending) {
            FillRaceLists();
            ShowRefreshedNotice();
        }

        if (advanceAfterEdit) {
            endsEditing = false;
            const int last = RaceGridMissing->RowCount() - 1;
            // If the list changed its length meanwhile, row numbers no longer match, so no step is
            // made and editing ends.
            if (missingRowCount == rowCountBefore) {
                for (;;) {
                    // From row 3 downward with last row 6, next becomes 4 and stops there if that
                    // row has a race ID. At either end of the list next goes back to row and
                    // editing ends.
                    if ((advanceUpward && next <= 1) || (!advanceUpward && next >= last)) {
                        next = row;
                        endsEditing = true;
                        break;
                    }
                    next += advanceUpward ? -1 : 1;
                    if (!RaceGridMissing->Cells(MCOL_RACE_ID, next).isEmpty())
                        break;
                }
            }
            if (!endsEditing && next != row && missingRowCount == rowCountBefore &&
                RaceGridMissingCanEditCell(next, MCOL_ATHLETE)) {
                // Released before the next editor opens, so that its own commit is accepted.
                m_committing = false;
                RenumberRaceTypes();
                advanceAfterEdit = false;
                OpenMissingCellEditor(next);
                return;
            }
            endsEditing = true;
        }
    }

    m_committing = false;
    RenumberRaceTypes();
    if (endsEditing) {
        cellEditing = false;
        advanceAfterEdit = false;
        advanceUpward = false;
        // No step was made, so the current cell moves to the title row and no entry stays
        // selected.
        if (next == row)
            RaceGridMissing->setCurrentCell(0, 0);
        if (isVisible())
            DropFocus();
        // Also reached when nothing was written, where it puts the athlete texts back in the
        // cells.
        rewriteAthletes(*this);
        // The reload waits until the editor is closed and m_committing is off.
        if (refreshPending) {
            Reload();
            ShowRefreshedNotice();
        }
    }
}
