// The saved-events screen's editing: entries typed into the race grid, the
// event and status cells, the time menu of both grids, the header's event
// for every entry, and dragging entries and lane times.

#include "savedevents/vlmDrovoraSavedEvents.h"

#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "race/RaceGridModel.h"
#include "race/RaceTimes.h"
#include "racescreen/vlmAddTime.h"
#include "racescreen/vlmMemberStatus.h"
#include "racescreen/vlmMoveTime.h"
#include "savedevents/SavedConsolidatedModel.h"
#include "savedevents/SavedMemberEntry.h"
#include "savedevents/SavedRaceEditDelegate.h"
#include "savedevents/SavedRaceGridMouse.h"
#include "savedevents/SavedRaceGridView.h"
#include "savedevents/SavedRaceGrids.h"
#include "savedevents/SavedRaceHeader.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QTimer>
#include <QToolTip>
#include <QValidator>

// Turns edits made in the saved race's two grids and its header into changes of the shown race's
// time records. The grid delegate's callbacks and the mouse code lead into the handlers here,
// which change the records, recalculate the race and refresh the list entry and grids. The Edit
// fields carry one cell edit from the click that opens the editor, through its keys, to the moment
// it is stored; the Menu fields carry the clicked passing from the popup to the chosen action.
// SetUpEditing has to run before the others, since it connects the delegate, the menu and the drag
// handling they rely on.
Q_DECLARE_LOGGING_CATEGORY(lcSavedEvents)

namespace {

// Decides whether a typed member is put to the user before it is stored: one of the four settings
// is enough. Without the settings form the answer is no, and entries are stored unasked.
bool warningsOn()
{
    return TRegForm &&
           (TRegForm->WarnMultiple || TRegForm->WarnUnknown || TRegForm->WarnAgeGender || TRegForm->ShowAgeGender);
}

// Index 0 of the header boxes stands for no choice and index -1 for no item at all; both come back
// as an empty text, so the caption of the first item never ends up in a record.
QString chosenText(const QComboBox *box)
{
    return box->currentIndex() > 0 ? box->currentText() : QString();
}

// The race name and comments keep to letters, digits and characters from
// "_" up, so no separator or line break reaches a stored header, typed or
// pasted.
class HeaderTextFilter : public QObject
{
  public:
    using QObject::QObject;

  protected:
    // Returning true swallows the key before the line edit sees it; returning false hands it on.
    // The filter judges keys alone, while the validator below covers text that arrives in other
    // ways.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *edit = qobject_cast<QLineEdit *>(watched);
        if (!edit || event->type() != QEvent::KeyPress)
            return false;
        QToolTip::hideText();
        const auto *press = static_cast<QKeyEvent *>(event);
        const QPoint at = edit->mapToGlobal(QPoint(0, edit->height()));
        // A full field gets its hint here, but the key still goes on: the line edit itself
        // enforces its maximum length, and Backspace or the arrow keys must keep working. With
        // text selected the hint is left out, because typing would replace the selection.
        if (edit->text().size() >= edit->maxLength() && !edit->hasSelectedText()) {
            QToolTip::showText(at, QStringLiteral("Maximum length reached"), edit);
            return false;
        }
        const int key = press->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Backspace ||
            key == Qt::Key_Delete || key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home ||
            key == Qt::Key_End)
            return false;
        // Keys that type nothing (Shift, arrows, function keys) pass.
        const QString text = press->text();
        if (text.isEmpty() || Allowed(text))
            return false;
        // With Ctrl held, a key can carry a control character as its text, for example 0x03 for
        // Ctrl+C. That lies below 95 and would be refused as typed text, so the editing shortcuts
        // have to be let through by name.
        if (press->matches(QKeySequence::Copy) || press->matches(QKeySequence::SelectAll) ||
            press->matches(QKeySequence::Undo) || press->matches(QKeySequence::Cut))
            return false;
        if (press->matches(QKeySequence::Paste)) // the validator judges pasted text
            return false;
        QToolTip::showText(at, QStringLiteral("Only alphanumeric characters are allowed"), edit);
        return true;
    }

  public:
    static bool Allowed(const QString &text)
    {
        // A character is refused when it is no ASCII letter or digit and its code is below 95. So
        // "7" and "b" pass, "_" (95) and "é" (233) pass, but a space (32), a comma (44) and a line
        // feed (10) do not.
        for (const QChar c : text)
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c.unicode() < 95)
                return false;
        return true;
    }
};

// Pasted or dropped text brings no character the keys may not type; a text
// stored before with such characters can still be edited.
class HeaderTextValidator : public QValidator
{
  public:
    // Starts from the text the field holds now and then follows each change, so m_last is the text
    // before the edit being judged. Since textChanged also fires when code sets the text, a header
    // loaded later becomes the new measure.
    explicit HeaderTextValidator(QLineEdit *edit) : QValidator(edit), m_last(edit->text())
    {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) { m_last = text; });
    }

    State validate(QString &input, int &) const override
    {
        // Compares counts instead of demanding none. With "A-B" stored (one refused character),
        // "A-BC" still has one and is accepted, while pasting "/" into it makes two and is
        // rejected. Removing refused characters is accepted as well.
        return refused(input) <= refused(m_last) ? Acceptable : Invalid;
    }

  private:
    static int refused(const QString &text)
    {
        int n = 0;
        for (const QChar c : text)
            n += HeaderTextFilter::Allowed(QString(c)) ? 0 : 1;
        return n;
    }
    QString m_last;
};

} // namespace

// Connects the race grid's delegate, the time menu and the header boxes to this form. Grids and
// Header must exist and StatusList must be filled beforehand, because the status actions are made
// from that list here. It is meant to run once: another call would append a second set of status
// actions.
void TvlmDrovoraSavedEventsForm::SetUpEditing()
{
    TSavedRaceGridView *grid = Grids->RaceGrid;
    Grids->RaceModel->EditableColumns = {SavedRaceEditDelegate::AthleteColumn, SavedRaceEditDelegate::EventColumn,
                                         SavedRaceEditDelegate::StatusColumn};
    auto *editing = new SavedRaceEditDelegate(grid);
    // The same delegate serves all editable columns, so its callbacks receive the column and the
    // handlers tell the cells apart by it.
    for (int col : Grids->RaceModel->EditableColumns)
        grid->setItemDelegateForColumn(col, editing);
    // Read when the delegate asks, not copied now, so the event list offered in a cell follows the
    // header's event box. It includes that box's item 0, which RaceGridEditChange turns into an
    // empty event.
    editing->Items = [this](int col) {
        if (col == SavedRaceEditDelegate::StatusColumn)
            return StatusList;
        QStringList items;
        for (int i = 0; i < Header->ComboBoxEvent->count(); ++i)
            items << Header->ComboBoxEvent->itemText(i);
        return items;
    };
    editing->StartText = [this](int col, int row) { return RaceGridGetEditText(col, row); };
    editing->TextChanged = [this](int col, const QString &text, int item) { RaceGridEditChange(col, text, item); };
    editing->KeyDown = [this](int key, Qt::KeyboardModifiers mods) { RaceGridKeyDown(key, mods); };
    editing->EditDone = [this](int col, int row) { RaceGridEditCellDone(col, row); };

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    TitleMenu = PopupMenu->addAction(QStringLiteral("Title"));
    TitleMenu->setEnabled(false);
    PopupMenu->addSeparator()->setObjectName(QStringLiteral("N1"));
    DeleteTimeMenu = PopupMenu->addAction(QStringLiteral("Delete time"), this, [this] { DeleteTimeMenuClick(); });
    AddTimeMenu = PopupMenu->addAction(QStringLiteral("Add Time"), this, [this] { AddTimeMenuClick(); });
    EditTimeMenu = PopupMenu->addAction(QStringLiteral("Edit Time"), this, [this] { EditTimeMenuClick(); });
    MoveTimeMenu = PopupMenu->addAction(QStringLiteral("Move Time"), this, [this] { MoveTimeMenuClick(); });
    // One action per status, in StatusList order. RaceGridConsolidatedMouseDown pairs the two
    // lists by index, so the order and length of StatusList must not change afterwards.
    for (const QString &status : StatusList)
        StatusMenuItems << PopupMenu->addAction(QStringLiteral("Set to ") + status, this,
                                                [this, status] { StatusMenuClick(status); });

    // The activated signal comes from a choice by the user and not from setCurrentIndex, so
    // filling the header for another race does not rewrite the events of its entries.
    for (QComboBox *box : {Header->ComboBoxEvent, Header->RaceTypeList, Header->ComboBoxDivision, Header->ComboBoxAge,
                           Header->ComboBoxGender})
        connect(box, &QComboBox::activated, this, &TvlmDrovoraSavedEventsForm::ComboBoxEventChange);

    auto *filter = new HeaderTextFilter(this);
    // Each field needs a validator of its own, since the validator remembers that field's last
    // text; the key filter holds no state and is shared.
    for (QLineEdit *edit : {Header->EditEventName, Header->EditComments}) {
        edit->installEventFilter(filter);
        edit->setValidator(new HeaderTextValidator(edit));
    }

    GridMouse = new TSavedRaceGridMouse(this);
    PanelTrash = GridMouse->Trash();
}

// Cuts the delegate's reporting callbacks before the screen goes, because they capture this form
// and would otherwise store the entry of an editor that closes during the shutdown. The mouse
// helper is deleted here and its pointer cleared, so editing would have to be set up again before
// further use.
void TvlmDrovoraSavedEventsForm::StopEditing()
{
    if (auto *editing = Grids->RaceGrid->findChild<SavedRaceEditDelegate *>()) {
        editing->EditDone = nullptr;
        editing->KeyDown = nullptr;
        editing->TextChanged = nullptr;
        editing->StartText = nullptr;
    }
    delete GridMouse;
    GridMouse = nullptr;
}

void TvlmDrovoraSavedEventsForm::logEditCells()
{
    // For operators' logs and tests that drive the grid as a user does.
    QTimer::singleShot(0, this, [this] {
        // Runs one turn of the event loop later, when the grid has had the chance to lay out its
        // rows; by then the race may be gone or the grid hidden, hence the checks here and not at
        // the call.
        TSavedRaceGridView *grid = Grids->RaceGrid;
        if (!ShownRace || !grid->isVisible() || !lcSavedEvents().isInfoEnabled())
            return;
        // The rows on screen, from the first shown.
        const int first = std::max(grid->rowAt(0), 0);
        // At most 12 rows are logged, fewer when the rows or the viewport end first. With row 20
        // at the top and 25 rows in all, rows 20 to 24 are written. An empty grid gives -1 from
        // rowAt, raised to 0, and the loop does not start.
        for (int row = first; row < std::min(Grids->RaceModel->rowCount(), first + 12); ++row) {
            if (grid->rowViewportPosition(row) >= grid->viewport()->height())
                break;
            // Positions are turned into this form's coordinates, so a click can be aimed at them
            // without knowing where the grid sits or how far it is scrolled.
            const QPoint athlete =
                grid->viewport()->mapTo(this, grid->visualRect(Grids->RaceModel->index(row, 3)).center());
            const QPoint time =
                grid->viewport()->mapTo(this, grid->visualRect(Grids->RaceModel->index(row, 15)).center());
            qCInfo(lcSavedEvents).noquote()
                << "row" << row << "lane" << Grids->RaceModel->DisplayText(2, grid->SourceRow(row)) << "athlete at"
                << athlete.x() << athlete.y() << "race time at" << time.x() << time.y();
        }
    });
}

// ---------------------------------------------------------------------------
// Cells of the race grid

namespace {

// Lap and wave times move with a changed race time, never below 0; a record
// left without a time has no wave time either, so it is never placed.
void followRaceTime(s_RFID_trigger_data &r, quint32 oldTime)
{
    // Worked out in 64 bits, since an earlier time would wrap in unsigned arithmetic. A time
    // changed from 65000 to 60000 gives -5000: a wave time of 50000 becomes 45000, and a lap time
    // of 3000 stops at 0. The caller must set the new race time first and pass the old one.
    const qint64 d = qint64(r.time) - qint64(oldTime);
    r.lapTime = d < 0 && r.lapTime < -d ? 0 : qint32(r.lapTime + d);
    r.waveTime = d < 0 && qint64(r.waveTime) < -d ? 0 : quint32(qint64(r.waveTime) + d);
    if (r.time == 0)
        r.waveTime = 0;
}

// The record the row's editors work on: a lane's first time, else column 1.
TriggerRef editedRecord(const RaceGridModel *rows, int sourceRow, bool laneLayout)
{
    if (sourceRow < 0)
        return {};
    // In the lane layout the time and the row's entry can be separate records. A lane without a
    // time falls through to the entry record, which need not be one of the race's time records;
    // callers that remove it check for that.
    if (laneLayout)
        if (TriggerRef first = rows->object(sourceRow, RaceGridModel::ColFirstTime))
            return first;
    return rows->object(sourceRow, RaceGridModel::ColRecord);
}

} // namespace

// Takes the row as shown, which sorting and filtering can move away from the model's own row;
// SourceRow translates it. A locked race, an out-of-range row, a column outside the three editable
// ones or a row with nothing in column 1 is refused.
bool TvlmDrovoraSavedEventsForm::RaceGridCanEditCell(int viewRow, int col) const
{
    if (!RaceEditable || viewRow < 0 || viewRow >= Grids->RaceModel->rowCount())
        return false;
    if (col != SavedRaceEditDelegate::AthleteColumn && col != SavedRaceEditDelegate::EventColumn &&
        col != SavedRaceEditDelegate::StatusColumn)
        return false;
    return !Grids->RaceModel->DisplayText(1, Grids->RaceGrid->SourceRow(viewRow)).isEmpty();
}

// The cell is made current before it is edited because RaceGridMouseDown and TakeTagIntoEditor
// find the open editor through the grid's current index.
void TvlmDrovoraSavedEventsForm::openCellEditor(int col, int viewRow)
{
    if (!RaceGridCanEditCell(viewRow, col))
        return;
    const QModelIndex cell = Grids->RaceModel->index(viewRow, col);
    Grids->RaceGrid->setCurrentIndex(cell);
    Grids->RaceGrid->edit(cell);
}

// More than a getter: the delegate calls it as an editor starts, and it marks the editor as open
// for this form and for the model. Each path that ends an editor has to clear EditorOpen again, or
// RaceGridMouseDown waits for an editor that is no longer there.
QString TvlmDrovoraSavedEventsForm::RaceGridGetEditText(int col, int viewRow)
{
    EditorOpen = true;
    const int source = Grids->RaceGrid->SourceRow(viewRow);
    Grids->RaceModel->EditorOpen = true;
    // The ID alone only while the athlete cell itself is edited: a row's
    // status or event list leaves the name beside it.
    Grids->RaceModel->EditRow = col == SavedRaceEditDelegate::AthleteColumn ? source : -1;
    QString text = Grids->RaceModel->DisplayText(col, source);
    if (const TriggerRef r = editedRecord(Grids->RaceModel->Rows(), source, IsLaneLayoutShown())) {
        // The member number comes first, then the tag, then the name, and last the text shown in
        // the cell. An entry with no number but a tag therefore opens with the tag, which the
        // lookup can be given again when the edit is stored.
        if (col == SavedRaceEditDelegate::AthleteColumn)
            text = !r->id.isEmpty() ? r->id : !r->rfid.isEmpty() ? r->rfid : !r->athlete.isEmpty() ? r->athlete : text;
        else if (col == SavedRaceEditDelegate::StatusColumn)
            text = r->status;
        else if (col == SavedRaceEditDelegate::EventColumn)
            text = r->event;
    }
    // Kept as the pending value from the start, so an edit committed without a text change stores
    // what the editor showed and not a leftover of the previous cell.
    EditText = text;
    return text;
}

// The first item of the event list means no event, so its caption is replaced by an empty text. In
// the other columns the text is taken as it stands.
void TvlmDrovoraSavedEventsForm::RaceGridEditChange(int col, const QString &text, int listIndex)
{
    EditText = col == SavedRaceEditDelegate::EventColumn && listIndex == 0 ? QString() : text;
}

// The last key pressed decides how the edit ends. An ordinary key means the entry is to be stored
// where it is, Enter and Tab also move on a row, Shift+Tab moves back, and Escape withdraws an
// earlier commit. Typing 12 and then Escape thus leaves the entry unchanged.
void TvlmDrovoraSavedEventsForm::RaceGridKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    EditCommit = true;
    EditAdvance = EditBackwards = false;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        EditAdvance = true;
    } else if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        EditAdvance = true;
        EditBackwards = key == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
    } else if (key == Qt::Key_Escape) {
        EditCommit = false;
    }
}

void TvlmDrovoraSavedEventsForm::RaceGridMouseDown(Qt::MouseButton button, int col, int viewRow,
                                                   const QPoint &globalPos)
{
    // Cleared before an open editor is made to end below: its RaceGridEditCellDone then finds no
    // row to advance from, and does not open a neighbouring cell in competition with the one
    // clicked.
    EditAdvance = false;
    EditKind = -1;
    EditRow = -1;
    EditGrid = nullptr;
    if (button == Qt::LeftButton && viewRow >= 0 && RaceEditable) {
        if (col == SavedRaceEditDelegate::AthleteColumn) {
            // The open editor ends first (it may store its entry).
            dropFocus();
            // An editor that had no focus to lose ends as a click elsewhere ends it.
            if (EditorOpen)
                if (auto *editing = Grids->RaceGrid->findChild<SavedRaceEditDelegate *>())
                    if (QWidget *editor = Grids->RaceGrid->indexWidget(Grids->RaceGrid->currentIndex()))
                        editing->EndEdit(editor);
            // Ending an editor can take further turns of the event loop, and the new edit shares
            // the same Edit fields, so events are handled until the old one has reported its end.
            // The wait is limited to two seconds so the click cannot hang the screen.
            const QDeadlineTimer deadline(2000);
            while (EditorOpen && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            // Set after the old editor is done, as that one still needed its own values. From here
            // a click alone stores nothing; RaceGridKeyDown or a tag has to set EditCommit.
            EditCommit = false;
            EditKind = col;
            EditRow = viewRow;
            EditGrid = Grids->RaceGrid;
            openCellEditor(col, viewRow);
        } else if (col == SavedRaceEditDelegate::EventColumn || col == SavedRaceEditDelegate::StatusColumn) {
            // A choice from the list counts as a change.
            EditCommit = true;
            // EditKind and EditRow stay at -1 for these lists, so TakeTagIntoEditor does not put a
            // tag into them and Enter or Tab does not move on to the next row.
            openCellEditor(col, viewRow);
        }
        return;
    }
    // The right button opens the time menu over columns 13 to 16, whichever of them is hit: they
    // all lead to the row's one record.
    if (button != Qt::RightButton || viewRow < 0 || col < 13 || col > 16)
        return;
    const RaceGridModel *rows = Grids->RaceModel->Rows();
    const int source = Grids->RaceGrid->SourceRow(viewRow);
    TriggerRef record = rows->object(source, RaceGridModel::ColFirstTime);
    if (!record)
        record = rows->object(source, RaceGridModel::ColRecord);
    // A lane without a time has nothing to edit.
    if (!record || !ShownTimeRecords.contains(record))
        return;
    // The popup returns at once and its action runs later, so what was clicked is kept in the Menu
    // fields. Holding the record by reference keeps it alive even if it leaves the race meanwhile;
    // EditTimeMenuClick checks for that.
    MenuRecord = record;
    MenuMember = nullptr;
    MenuSource = record->source;
    MenuLap = record->lap;
    MenuOwnerText = TimeOwnerText(record.get(), nullptr, record->source, record->lap);
    // The menu is shared with the consolidated grid. Here everything but Edit Time is hidden, the
    // title and separator included.
    for (QAction *a : PopupMenu->actions())
        a->setVisible(a == EditTimeMenu);
    PopupMenu->popup(globalPos);
}

// Reached when an editor ends, whether stored or not. A committed athlete is confirmed, entered,
// copied through the lane and regrouped; a committed status or event is written to the row's
// records. Then the shared edit state is reset and either the neighbouring row is opened or the
// grid is sorted again.
void TvlmDrovoraSavedEventsForm::RaceGridEditCellDone(int col, int viewRow)
{
    const int source = Grids->RaceGrid->SourceRow(viewRow);
    RaceGridModel *rows = Grids->RaceModel->Rows();
    const TriggerRef e = source >= 0 ? rows->object(source, RaceGridModel::ColRecord) : TriggerRef();
    const bool lanes = IsLaneLayoutShown();
    if (EditCommit && e && col == SavedRaceEditDelegate::AthleteColumn) {
        // Asked before anything changes: No leaves the entry as it was.
        if (warningsOn()) {
            // The row's own record, and in the lane layout the other records of its lane, are left
            // out: they are about to take this member themselves and must not count as another
            // entry of the same person.
            TriggerList others;
            for (const TriggerRef &r : ShownTimeRecords)
                if (r != e && !(lanes && r->lane == e->lane))
                    others << r;
            if (!ConfirmSavedMemberEntry(EditText, LookupSavedMember(EditText), others, chosenText(Header->ComboBoxAge),
                                         chosenText(Header->ComboBoxGender), this)) {
                // After No nothing has been touched, so the same cell is opened again, one
                // event-loop turn later when the present editor has closed. The refused text is
                // dropped and the cell starts again from the stored entry.
                EditorOpen = false;
                EditText.clear();
                EditAdvance = false;
                QTimer::singleShot(0, this, [this, viewRow, col] {
                    EditCommit = false;
                    EditRow = viewRow;
                    openCellEditor(col, viewRow);
                });
                return;
            }
        }
        const QString athlete = e->athlete;
        // All records that will change member are collected first. In the lane layout that is each
        // time of the same lane, so the lane keeps a single member.
        TriggerList changed{e};
        if (lanes)
            for (const TriggerRef &r : ShownTimeRecords)
                if (r != e && r->lane == e->lane)
                    changed << r;
        // The groups are kept by member, so the records must leave while they still carry the old
        // one. Entering the new member first would leave them behind in a group that no longer
        // matches.
        for (const TriggerRef &r : changed)
            RemoveRecordFromMemberGroup(r);
        EnterSavedMember(*e, EditText);
        if (e->id.isEmpty() || !LookupSavedMember(EditText).found)
            if (vlmMemberStatusForm && vlmMemberStatusForm->isVisible())
                vlmMemberStatusForm->RefreshStatuses();
        // A result uploaded under another name no longer stands for this entry, so its upload mark
        // is cleared; entering the same athlete again keeps the mark.
        if (e->athlete != athlete)
            e->uploaded = 0;
        if (lanes) {
            // The lane's member is every time of the lane.
            for (const TriggerRef &r : changed)
                if (r != e) {
                    CopyTriggerMember(*e, *r);
                    r->uploaded = e->uploaded;
                }
            // Rows can hold entry records apart from the race's times, so those of the same lane
            // are brought into line as well. Otherwise the grid would show the old member beside
            // the new one's time.
            for (int row = 0; row < rows->rowCount(); ++row)
                if (const TriggerRef entry = rows->object(row, RaceGridModel::ColRecord);
                    entry && entry != e && entry->lane == e->lane)
                    CopyTriggerMember(*e, *entry);
            CopyTriggerToRaceMember(RaceSlots[0], *e, e->lane);
        }
        // A lane entry without a time is not among the race's records and must not create a group,
        // so only records of the race go back in. This has to come before the recalculation, which
        // should see the new groups.
        for (const TriggerRef &r : changed)
            if (ShownTimeRecords.contains(r))
                AddRecordToMemberGroup(r);
        RecalculateTimes();
        MarkRaceChanged(ShownRace.get());
        // A completed entry gets its ribbon at once when the settings ask,
        // from the row that shows it now.
        if ((!e->id.isEmpty() || !e->athlete.isEmpty()) && TRegForm && TRegForm->PrintLaneSummary)
            for (int row = 0; row < Grids->RaceModel->rowCount(); ++row)
                if (rows->object(Grids->RaceGrid->SourceRow(row), RaceGridModel::ColRecord) == e) {
                    PrintRibbon(row);
                    break;
                }
        if (vlmLog)
            vlmLog->LogEditRFIDTrigger(e.get());
        qCInfo(lcSavedEvents).noquote() << "entry of row" << viewRow << "now" << e->id << e->athlete;
    } else if (EditCommit && e &&
               (col == SavedRaceEditDelegate::StatusColumn || col == SavedRaceEditDelegate::EventColumn)) {
        // In the lane layout a row can hold several times, and status and event apply to all of
        // them, so each time column's record is changed along with the entry.
        TriggerList changed{e};
        if (lanes)
            for (int c = RaceGridModel::ColFirstTime; c <= RaceGridModel::ColLastTime; ++c)
                if (const TriggerRef r = rows->object(source, c))
                    changed << r;
        for (const TriggerRef &r : changed)
            (col == SavedRaceEditDelegate::StatusColumn ? r->status : r->event) = EditText;
        RecalculateTimes();
        MarkRaceChanged(ShownRace.get());
        if (vlmLog)
            vlmLog->LogEditRFIDTrigger(e.get());
    }

    // Runs for a cancelled edit too: without it the model would go on treating the cell as being
    // edited and show the bare member number in place of the name.
    EditorOpen = false;
    Grids->RaceModel->EditorOpen = false;
    Grids->RaceModel->EditRow = -1;
    int next = -1;
    // From row 4, Enter leads to row 5 and Shift+Tab to row 3. Before the first row or past the
    // last there is no next cell, and the edit simply ends.
    if (EditAdvance && EditRow >= 0) {
        next = EditBackwards ? EditRow - 1 : EditRow + 1;
        if (next < 0 || next >= Grids->RaceModel->rowCount())
            next = -1;
    }
    updateRaceTexts();
    UpdateRaceEntryText(ComboBoxRace->currentIndex());
    EditText.clear();
    EditAdvance = false;
    Grids->RaceModel->Rows()->refreshAll();
    if (next >= 0) {
        EditRow = next;
        QTimer::singleShot(0, this, [this, col, next] {
            // A click in the meantime sets EditRow to another row or to -1, and the race may have
            // been closed; in either case the planned step to the next cell is dropped.
            if (!ShownRace || EditRow != next)
                return;
            ApplySourceFilter();
            EditCommit = false;
            openCellEditor(col, next);
        });
    } else {
        // Once the editor is gone: the grid sorted again.
        QTimer::singleShot(0, this, [this] {
            // A new editor may have been opened by a click before this runs. Taking the focus or
            // sorting now would end it, so the sort is left to that editor's own end.
            if (EditorOpen)
                return;
            dropFocus();
            ApplySourceFilter();
        });
    }
}

// Puts the tag's member number into the open Athlete cell and ends the edit with commit and
// advance set, so the next tag can go to the next row. A tag of no known member returns false with
// the editor untouched, leaving the caller to deal with it.
bool TvlmDrovoraSavedEventsForm::TakeTagIntoEditor(const QString &tag)
{
    if (!EditorOpen || EditKind != SavedRaceEditDelegate::AthleteColumn || ConsolidatedShown || !EditGrid ||
        !vlmMemberDataForm)
        return false;
    const s_member_data_ptr member = vlmMemberDataForm->FindMemberByRFID(tag);
    if (!member)
        return false;
    EditText = member->membershipnumber;
    EditCommit = true;
    EditAdvance = true;
    EditBackwards = false;
    auto *editor = qobject_cast<QLineEdit *>(Grids->RaceGrid->indexWidget(Grids->RaceGrid->currentIndex()));
    auto *editing = Grids->RaceGrid->findChild<SavedRaceEditDelegate *>();
    if (!editor || !editing)
        return false;
    // EditText and the commit flags are set before this point because ending the editor leads to
    // RaceGridEditCellDone, which reads them. The editor gets the same text so that both agree.
    editor->setText(EditText);
    editing->EndEdit(editor);
    return true;
}

void TvlmDrovoraSavedEventsForm::RaceGridClickCell(int col, int viewRow)
{
    if (col != 23 || viewRow < 0 || !RaceEditable)
        return;
    const TriggerRef r =
        editedRecord(Grids->RaceModel->Rows(), Grids->RaceGrid->SourceRow(viewRow), IsLaneLayoutShown());
    // A mark of 0 means there is no record to confirm and the click does nothing. Otherwise the
    // mark goes from 1 to 2 and, on the next click, from 2 back to 1.
    if (!r || r->recordMark == 0)
        return;
    // A new centre record is validated by a click, and un-validated by another.
    r->recordMark = r->recordMark == 2 ? 1 : 2;
    MarkRaceChanged(ShownRace.get());
    Grids->RaceModel->Rows()->refreshAll();
}

// ---------------------------------------------------------------------------
// The time menu

QString TvlmDrovoraSavedEventsForm::TimeOwnerText(const s_RFID_trigger_data *record, const s_member_data *member,
                                                  quint32 source, quint32 lap)
{
    QString who = QStringLiteral("Unknown Member's");
    // The record takes precedence over the member: the latter is consulted just for an empty cell.
    // A record with neither name nor number is reported as unknown even when a member is passed
    // too.
    if (record) {
        if (!record->athlete.isEmpty())
            who = record->athlete + QStringLiteral("'s");
        else if (!record->id.isEmpty())
            who = QStringLiteral("Member #") + record->id + QStringLiteral("'s");
    } else if (member) {
        if (!member->firstname.isEmpty())
            who = member->firstname + QStringLiteral("'s");
        else if (!member->membershipnumber.isEmpty())
            who = QStringLiteral("Member #") + member->membershipnumber + QStringLiteral("'s");
    }
    const QString where =
        source == 0 ? QStringLiteral(" local") : QStringLiteral(" checkpoint ") + QString::number(source);
    return who + where + QStringLiteral(" lap ") + QString::number(lap);
}

void TvlmDrovoraSavedEventsForm::RaceGridConsolidatedMouseDown(Qt::MouseButton button, int col, int row,
                                                               const QPoint &globalPos)
{
    // Forgotten first, so a click that hits no usable cell does not leave the record of an earlier
    // menu behind.
    MenuRecord = nullptr;
    SavedConsolidatedModel *model = Grids->ConsolidatedModel;
    if (button != Qt::RightButton || row < 0 || col < SavedConsolidatedModel::FixedColumns || row >= model->rowCount())
        return;
    MenuRecord = model->Record(row, col);
    MenuMember = model->Member(row);
    if (SavedConsolidatedModel::IsSplitColumn(col))
        return;
    // A split's record is the grid's own; only passings are times.
    SavedConsolidatedModel::GetColumnSourceAndLap(col, model->HighestSource(), MenuSource, MenuLap);
    MenuEvent.clear();
    // An empty cell has no event of its own, so a time added there takes one from the same row:
    // the search runs from the last column backwards, skips the splits and stops at the first
    // passing that has an event.
    if (!MenuRecord)
        for (int c = model->columnCount() - 1; c >= SavedConsolidatedModel::FixedColumns && MenuEvent.isEmpty(); --c)
            if (!SavedConsolidatedModel::IsSplitColumn(c))
                if (const TriggerRef r = model->Record(row, c); r && !r->event.isEmpty())
                    MenuEvent = r->event;
    MenuOwnerText = TimeOwnerText(MenuRecord.get(), MenuMember.get(), MenuSource, MenuLap);
    TitleMenu->setText(QStringLiteral("Options for ") + MenuOwnerText + QStringLiteral(" time:"));
    // Made visible again first, since the race grid's use of this menu hides most of it; the lines
    // below then hide what does not fit the clicked cell.
    for (QAction *a : PopupMenu->actions())
        a->setVisible(true);
    // A record can exist with a time of 0, for instance to carry a status. It is offered Add Time
    // and Delete, but not Edit or Move.
    const bool timed = MenuRecord && MenuRecord->time != 0;
    AddTimeMenu->setVisible(!timed);
    EditTimeMenu->setVisible(timed);
    MoveTimeMenu->setVisible(timed);
    DeleteTimeMenu->setVisible(MenuRecord != nullptr);
    for (int i = 0; i < StatusMenuItems.size(); ++i) {
        const QString &status = StatusList.at(i);
        // The status the record already has is left out, and so is OK for a record without a time.
        // An empty cell offers no status at all.
        StatusMenuItems[i]->setVisible(MenuRecord && status != MenuRecord->status &&
                                       !(!timed && status == QStringLiteral("OK")));
    }
    PopupMenu->popup(globalPos);
}

// The common end of the time menu's changes. The recalculation comes before the grid is rebuilt or
// repainted and before the list entry's text is renewed, so that these show the new laps and
// places.
void TvlmDrovoraSavedEventsForm::afterTimeChange()
{
    MarkRaceChanged(ShownRace.get());
    RecalculateTimes();
    if (ConsolidatedShown)
        BuildConsolidatedGrid();
    else
        Grids->RaceModel->Rows()->refreshAll();
    UpdateRaceEntryText(ComboBoxRace->currentIndex());
}

void TvlmDrovoraSavedEventsForm::EditTimeMenuClick()
{
    const TriggerRef r = MenuRecord;
    if (!r || !vlmAddTimeForm || !ShownTimeRecords.contains(r))
        return;
    const quint32 old = r->time;
    // The dialog receives the time by reference and changes it there; an unchanged value, from
    // cancelling or from confirming the same time, leaves the race unmarked. For 3725250 ms the
    // fields start at 1 h, 2 min, 5 s and 250 ms.
    quint32 t = old;
    vlmAddTimeForm->ShowEditTime(t, QStringLiteral("Edit ") + MenuOwnerText + QStringLiteral(" time"),
                                 int(old / 3600000 % 60), int(old / 60000 % 60), int(old / 1000 % 60), int(old % 1000));
    if (t == old)
        return;
    // A record given a new time counts as OK whatever its status was, and takes the header's event
    // if one is chosen; with none chosen it keeps its own.
    r->status = QStringLiteral("OK");
    if (Header->ComboBoxEvent->currentIndex() > 0)
        r->event = Header->ComboBoxEvent->currentText();
    r->time = t;
    followRaceTime(*r, old);
    qCInfo(lcSavedEvents).noquote() << "time of" << MenuOwnerText << "now" << t;
    afterTimeChange();
}

void TvlmDrovoraSavedEventsForm::AddTimeMenuClick()
{
    if (!vlmAddTimeForm || !ShownRace)
        return;
    quint32 t = 0;
    vlmAddTimeForm->ShowAddTime(t, QStringLiteral("Add new time for ") + MenuOwnerText);
    // A time of 0 stands for no time throughout this code, so it ends the action without creating
    // a record.
    if (t == 0)
        return;
    if (!MenuRecord) {
        // The empty cell supplies source, lap, event and member. The blank record is copied first
        // because the copy replaces every field, and anything set before it would be lost.
        TriggerRef r = NewTimeRecord();
        if (vlmDrovoraFileConsolidatorForm)
            *r = vlmDrovoraFileConsolidatorForm->BlankTimeRecord;
        r->source = MenuSource;
        r->lap = MenuLap;
        r->status = QStringLiteral("OK");
        r->event = MenuEvent;
        r->id = MenuMember ? MenuMember->membershipnumber : QString();
        const s_saved_member_found m = LookupSavedMember(r->id);
        if (m.found) {
            r->guid = m.guid;
            r->rfid = m.rfid;
            r->athlete = m.name;
            r->age = m.age;
            r->gender = m.gender;
            r->club = m.club;
            r->course = m.course;
            r->category = m.category;
            // The wave number is unsigned in the record, so a negative one from the lookup is
            // raised to 0 instead of wrapping to a huge value.
            r->waveNo = quint32(std::max(m.waveNo, 0));
        }
        // Timed before it joins, so its lap falls into place among the member's;
        // its wave time keeps the member's wave start.
        r->time = t;
        // The wave start is taken from the first other timed record with the same member number.
        // If that one has time 600000 and wave time 540000, the start is 60000, and a new time of
        // 900000 gets a wave time of 840000. Without such a record the wave time equals the race
        // time.
        qint64 offset = 0;
        for (const TriggerRef &o : ShownTimeRecords)
            if (o->time != 0 && !r->id.isEmpty() && o->id == r->id) {
                offset = std::max<qint64>(0, qint64(o->time) - qint64(o->waveTime));
                break;
            }
        r->waveTime = quint32(std::max<qint64>(0, qint64(t) - offset));
        MenuRecord = r;
        InsertTimeRecord(r);
    } else if (ShownTimeRecords.contains(MenuRecord)) {
        // The record was there without a time, so it is completed in place and keeps its key and
        // status; its lap and wave times grow by the difference.
        const quint32 old = MenuRecord->time;
        MenuRecord->time = t;
        followRaceTime(*MenuRecord, old);
    } else {
        return;
    }
    qCInfo(lcSavedEvents).noquote() << "time added for" << MenuOwnerText << t;
    // The race grid is filled anew below (under the consolidated view too):
    // it keeps its place, then follows the new row from there.
    Grids->RaceGrid->KeepPlace();
    afterTimeChange();
    if (!ConsolidatedShown)
        PopulateRaceGrid();
}

void TvlmDrovoraSavedEventsForm::MoveTimeMenuClick()
{
    if (!vlmMoveTimeForm || !MenuRecord || !ShownTimeRecords.contains(MenuRecord))
        return;
    // The dialog moves raw times only; their wave times follow here.
    QHash<const s_RFID_trigger_data *, quint32> before;
    // Every record's time is noted, not just the chosen one's, because the dialog is given all
    // member groups and the changed records are found afterwards by comparison.
    for (const TriggerRef &r : ShownTimeRecords)
        before.insert(r.get(), r->time);
    const TriggerRef from = MenuRecord;
    // Has to be read before the dialog runs, since moving the time away sets the record's race
    // time to 0 and the wave start could no longer be derived from it.
    const qint64 waveOffset = qint64(from->time) - qint64(from->waveTime);
    const bool moved = vlmMoveTimeForm->ShowMoveTime(from, MemberGroups);
    // A time moved into an empty place is a new record of the chosen member.
    const TriggerList made = vlmMoveTimeForm->NewRecords;
    // Emptied even when the dialog was cancelled, so that a later move does not insert these
    // records again. The copy above keeps them for this one.
    vlmMoveTimeForm->NewRecords.clear();
    if (!moved)
        return;
    // The second argument makes a record that was not noted compare equal to itself, so it is
    // passed over. For the others the noted time is what followRaceTime needs as the old one.
    for (const TriggerRef &r : ShownTimeRecords)
        if (r->time != before.value(r.get(), r->time))
            followRaceTime(*r, before.value(r.get()));
    for (const TriggerRef &r : made) {
        if (r->status.isEmpty())
            r->status = QStringLiteral("OK");
        // The new record has no wave time yet and takes over the wave start of the record the time
        // came from. Both the start and the result are held at 0 or above, as the field is
        // unsigned.
        r->waveTime = quint32(std::max<qint64>(0, qint64(r->time) - std::max<qint64>(0, waveOffset)));
        InsertTimeRecord(r);
    }
    // A record whose time went elsewhere is no passing of its member: it
    // leaves the race, so that it takes no lap, place, ticket or upload row.
    if (before.value(from.get()) != 0 && from->time == 0) {
        RemoveTimeRecord(from);
        if (MenuRecord == from)
            MenuRecord = nullptr;
    }
    afterTimeChange();
}

void TvlmDrovoraSavedEventsForm::DeleteTimeMenuClick()
{
    if (!MenuRecord || !ShownTimeRecords.contains(MenuRecord))
        return;
    qCInfo(lcSavedEvents).noquote() << "time deleted:" << MenuOwnerText;
    RemoveTimeRecord(MenuRecord);
    // Cleared so that no later menu action works on a record that has left the race.
    MenuRecord = nullptr;
    // Laps and places of the other times follow at once, so nothing stale
    // is written, printed or uploaded.
    afterTimeChange();
}

void TvlmDrovoraSavedEventsForm::StatusMenuClick(const QString &status)
{
    // Choosing the status it already has is no change, so the race is neither marked for writing
    // nor recalculated.
    if (!MenuRecord || MenuRecord->status == status)
        return;
    MenuRecord->status = status;
    afterTimeChange();
}

// ---------------------------------------------------------------------------
// The event of every entry

bool TvlmDrovoraSavedEventsForm::AllRowsHaveSameEvent() const
{
    // Goes through the model's rows, not the shown ones, so entries hidden by the source filter
    // count too. The first event found is the measure for the rows after it; rows without a record
    // are skipped, and a grid with no event at all counts as uniform.
    const RaceGridModel *rows = Grids->RaceModel->Rows();
    bool fixed = false;
    QString event;
    for (int row = 0; row < rows->rowCount(); ++row) {
        const TriggerRef r = rows->object(row, RaceGridModel::ColRecord);
        if (!r)
            continue;
        if (!fixed) {
            if (!r->event.isEmpty()) {
                fixed = true;
                event = r->event;
            }
        } else if (r->event != event) {
            return false;
        }
    }
    return true;
}

void TvlmDrovoraSavedEventsForm::ComboBoxEventChange()
{
    const QString event = chosenText(Header->ComboBoxEvent);
    if (!AllRowsHaveSameEvent()) {
        const QString question =
            QStringLiteral("Members for this race are participating in different events\n\nDo you want to ") +
            (event.isEmpty() ? QStringLiteral("clear all members events?")
                             : QStringLiteral("change all members events to ") + event + QStringLiteral("?"));
        // Asked before the race or an entry is touched, so No can simply return. Setting the box
        // back by code does not emit activated and therefore does not bring this handler up again.
        if (DialogGateway::message(question, QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
                                   DialogGateway::Icon::Question, this) != QMessageBox::Yes) {
            Header->ComboBoxEvent->setCurrentIndex(0);
            return;
        }
    }
    if (ShownRace) {
        tellLockedEdit();
        ShownRace->event = event;
        // Asks whether the panel would be visible within this form, which holds even while the
        // form itself is hidden. Fields of a panel not offered for this race keep their stored
        // values, and the heat is replaced only by a real choice.
        if (Header->PanelRaceType->isVisibleTo(this)) {
            if (Header->RaceTypeList->currentIndex() > 0)
                ShownRace->heat = Header->RaceTypeList->currentText();
            // Emptied first, so a race type whose division box is not shown does not keep the
            // division of an earlier type.
            ShownRace->division.clear();
            if (Header->ComboBoxDivision->isVisibleTo(this))
                ShownRace->division = chosenText(Header->ComboBoxDivision);
        }
        if (Header->PanelAgeGender->isVisibleTo(this)) {
            ShownRace->age = chosenText(Header->ComboBoxAge);
            ShownRace->gender = chosenText(Header->ComboBoxGender);
        }
        MarkRaceChanged(ShownRace.get());
    }
    RaceGridModel *rows = Grids->RaceModel->Rows();
    // The lane layout spreads a lane's times over the columns up to ColLastTime, so these are
    // covered as well; in the list layout the record column is the whole entry.
    const int last = IsLaneLayoutShown() ? RaceGridModel::ColLastTime : RaceGridModel::ColRecord;
    for (int row = 0; row < rows->rowCount(); ++row)
        for (int c = RaceGridModel::ColRecord; c <= last; ++c)
            if (const TriggerRef r = rows->object(row, c))
                r->event = event;
    RecalculateTimes();
    UpdateRaceEntryText(ComboBoxRace->currentIndex());
    qCInfo(lcSavedEvents).noquote() << "event of every entry now" << event;
}

// ---------------------------------------------------------------------------
// Dragging

TriggerRef TvlmDrovoraSavedEventsForm::DragRecordAt(int col, int viewRow) const
{
    // Decides what a drag from this cell would carry. Column 1 drags the entry, in either layout;
    // columns 14 and 15 drag the lane's time and do so in the lane layout alone. An empty result
    // means that no drag starts.
    if (!RaceEditable || viewRow < 0)
        return {};
    const int source = Grids->RaceGrid->SourceRow(viewRow);
    const RaceGridModel *rows = Grids->RaceModel->Rows();
    if (col == 1) {
        if (Grids->RaceModel->DisplayText(1, source).isEmpty())
            return {};
        TriggerRef r = editedRecord(rows, source, IsLaneLayoutShown());
        // A lane without a time has no entry to remove.
        return r && ShownTimeRecords.contains(r) ? r : TriggerRef();
    }
    if ((col == 14 || col == 15) && IsLaneLayoutShown())
        return rows->object(source, RaceGridModel::ColFirstTime);
    return {};
}

void TvlmDrovoraSavedEventsForm::RaceGridStartDrag(bool timeDrag)
{
    TSavedRaceGridView *grid = Grids->RaceGrid;
    grid->HideBalloon();
    // Clearing DragRecord is what calls the drag off: the drop handlers do nothing without it.
    if (!RaceEditable || (timeDrag && !IsLaneLayoutShown())) {
        grid->DragRecord = nullptr;
        return;
    }
    grid->TimeDragActive = timeDrag;
    qCInfo(lcSavedEvents).noquote() << (timeDrag ? "time" : "entry") << "drag started";
}

void TvlmDrovoraSavedEventsForm::RaceGridEndOfDrag()
{
    Grids->RaceGrid->TimeDragActive = false;
    if (PanelTrash)
        PanelTrash->hide();
}

void TvlmDrovoraSavedEventsForm::ImageTrashEndDrag()
{
    // The record may have left the race while the drag was under way, so it is looked up again
    // before it is removed. RemoveTimeRecord leaves the recalculation to its caller, which is why
    // that follows here.
    const TriggerRef r = Grids->RaceGrid->DragRecord;
    if (!r || !ShownTimeRecords.contains(r))
        return;
    qCInfo(lcSavedEvents).noquote() << "dropped on the trash:" << r->id << r->athlete << r->time;
    RemoveTimeRecord(r);
    Grids->RaceGrid->DragRecord = nullptr;
    RecalculateTimes();
    if (!IsLaneLayoutShown())
        Grids->RaceModel->invalidate();
    UpdateRaceEntryText(ComboBoxRace->currentIndex());
}

// A time can be dropped where the row has an entry record, with or without a time of its own;
// RaceGridEndDrag tells the two cases apart. Entry drags are not accepted by any cell, as they
// leave TimeDragActive off.
bool TvlmDrovoraSavedEventsForm::RaceGridDragOver(int col, int viewRow) const
{
    if (!Grids->RaceGrid->TimeDragActive || !Grids->RaceGrid->DragRecord || !IsLaneLayoutShown() || viewRow < 0 ||
        (col != 14 && col != 15))
        return false;
    return Grids->RaceModel->Rows()->object(Grids->RaceGrid->SourceRow(viewRow), RaceGridModel::ColRecord) != nullptr;
}

// Gives the dragged time to the lane it is dropped on. A lane that has a time is overwritten after
// a question, and a lane without one gets a copy of the dragged record; in both cases the original
// leaves the race, so the time exists once.
void TvlmDrovoraSavedEventsForm::RaceGridEndDrag(int col, int viewRow)
{
    TSavedRaceGridView *grid = Grids->RaceGrid;
    const TriggerRef dragged = grid->DragRecord;
    const int source = grid->SourceRow(viewRow);
    if (col < 1 || source < 0 || !dragged || !ShownTimeRecords.contains(dragged)) {
        grid->DragRecord = nullptr;
        return;
    }
    RaceGridModel *rows = Grids->RaceModel->Rows();
    const TriggerRef t = rows->object(source, RaceGridModel::ColFirstTime);
    // Dropped where it came from: nothing to move.
    if (t == dragged) {
        grid->DragRecord = nullptr;
        return;
    }
    if (t) {
        const QString question =
            (t->athlete.isEmpty() ? QStringLiteral("Overwrite lane ") + QString::number(t->lane)
                                  : QStringLiteral("Overwrite ") + t->athlete) +
            QStringLiteral("'s time (") + FormatRaceTime(t->time, t->msDigits != 0) + QStringLiteral(") with ") +
            (dragged->athlete.isEmpty() ? QStringLiteral("lane ") + QString::number(dragged->lane) : dragged->athlete) +
            QStringLiteral("'s time (") + FormatRaceTime(dragged->time, dragged->msDigits != 0) + QStringLiteral(")?");
        // No is the default button, since the time being overwritten is not kept anywhere here.
        if (DialogGateway::message(question, QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                                   DialogGateway::Icon::Warning, this) != QMessageBox::Yes)
            return;
        // Only the time goes over; lane and member of the target stay. With 61230 dragged from
        // lane 3 onto lane 5's 62000, lane 5 then has 61230, and lane 3's record is removed below.
        t->time = dragged->time;
        qCInfo(lcSavedEvents).noquote() << "lane" << t->lane << "time overwritten:" << t->time;
    } else {
        const TriggerRef e = rows->object(source, RaceGridModel::ColRecord);
        if (!e) {
            grid->DragRecord = nullptr;
            return;
        }
        // A full copy, so source, lap and the other fields travel with the time; lane and member
        // are then taken from the target's entry.
        auto moved = std::make_shared<s_RFID_trigger_data>(*dragged);
        moved->lane = e->lane;
        CopyTriggerMember(*e, *moved);
        RemoveTimeRecord(dragged);
        // Passing false keeps the dragged record's key. The original has to be removed first, or
        // two records of the race would share that key for a moment.
        AddTimeRecord(moved, false);
        qCInfo(lcSavedEvents).noquote() << "time moved to lane" << moved->lane << moved->time;
        grid->DragRecord = nullptr;
        RecalculateTimes();
        UpdateRaceEntryText(ComboBoxRace->currentIndex());
        return;
    }
    RemoveTimeRecord(dragged);
    grid->DragRecord = nullptr;
    RecalculateTimes();
    UpdateRaceEntryText(ComboBoxRace->currentIndex());
}
