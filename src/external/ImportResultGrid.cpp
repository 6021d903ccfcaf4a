/*
 * Shows the race record of the import form as an editable grid and writes the user's edits back to
 * it. Refreshing copies the record into cells, works out which cells the current page lets the
 * user edit, and recomputes the result marks. An edit runs from the delegate's editor through the
 * cell to RaceGridEditCellDone, which updates the lane record. Typing an athlete filters a
 * floating member list; a pick there is held in flags that the end of the edit consumes. While an
 * editor is open, refreshing does nothing.
 */
#include "external/ImportResultGrid.h"

#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "core/vlmImageLists.h"
#include "external/ImportRaceRules.h"
#include "external/vlmImport.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/PlatformClock.h"
#include "race/ResultCellMarks.h"
#include "race/vlmResultMarks.h"
#include "race/vlmResultMarksDelegate.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "web/vlmRaceList.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QColor OutlineColour(75, 172, 198);    // 13020235
const QColor HighlightColour(168, 218, 245); // 16112296
const QColor SilverColour(192, 192, 192);    // 12632256
// Limits the height of the suggestion list, not the number of matches kept in it.
constexpr int MaxSuggestionRows = 5;

// Callers that compare two parsed texts pass different fallbacks, such as -1 and -2, so that two
// unreadable lanes never count as equal.
int IntOr(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

// Editors of the result grid: the masked time, the athlete text that feeds
// the suggestion list, the status list. Draws the marks and the outline of
// the cells the page lets the user fill.
class TImportGridDelegate : public TvlmResultMarksDelegate
{
  public:
    explicit TImportGridDelegate(TImportResultGrid *grid) : TvlmResultMarksDelegate(grid), Grid(grid) {}

    // Opens a status list or a line edit, or nothing when the page forbids editing the cell. The
    // editor is remembered in Editor, which is what Editing and EndEdit go by.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const int row = index.row();
        const int col = index.column();
        if (!Grid->RaceGridCanEditCell(row, col))
            return nullptr;
        QWidget *editor = nullptr;
        if (col == TImportResultGrid::ColStatus) {
            auto *box = new QComboBox(parent);
            box->addItems(vlmImportForm ? vlmImportForm->StatusList : QStringList());
            editor = box;
        } else {
            auto *edit = new QLineEdit(parent);
            const QString mask = Grid->RaceGridGetEditMask(row, col);
            if (!mask.isEmpty())
                edit->setInputMask(mask);
            // textEdited reports only the user's typing, not setText, so loading the cell's text
            // into the editor does not open the suggestion list.
            if (col == TImportResultGrid::ColAthlete)
                QObject::connect(edit, &QLineEdit::textEdited, Grid,
                                 [grid = Grid](const QString &text) { grid->FilterMemberList(text); });
            editor = edit;
        }
        // The editor carries its own cell, since the handler of closeEditor receives only the
        // widget.
        editor->setProperty("gridRow", row);
        editor->setProperty("gridCol", col);
        Grid->EditRow = row;
        // createEditor is const in Qt's interface, so the cast is needed to record the open
        // editor.
        const_cast<TImportGridDelegate *>(this)->Editor = editor;
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The text comes from the grid's rule rather than the model, because an athlete cell shows
        // more than the number that is edited.
        const QString text = Grid->RaceGridGetEditText(index.row(), index.column());
        if (auto *box = qobject_cast<QComboBox *>(editor))
            box->setCurrentText(text);
        else if (auto *edit = qobject_cast<QLineEdit *>(editor))
            edit->setText(text);
    }

    // With a mask, displayText is taken because text() drops the blanks and the digits would lose
    // their places. "  :12.3 " must arrive whole for its blanks to become zeros later.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        QString text;
        if (auto *box = qobject_cast<QComboBox *>(editor))
            text = box->currentText();
        else if (auto *edit = qobject_cast<QLineEdit *>(editor))
            text = edit->inputMask().isEmpty() ? edit->text() : edit->displayText();
        model->setData(index, text, Qt::EditRole);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        TvlmResultMarksDelegate::paint(painter, option, index);
        const int row = index.row();
        const int col = index.column();
        // Row 0 holds the titles and is never outlined.
        if (row < 1 || !vlmImportForm)
            return;
        const int page = vlmImportForm->Page();
        // The Manual page outlines the athlete cells, the other pages the time cells, and in both
        // cases only where editing is allowed.
        const int outlined =
            page == TvlmImportForm::PageManual ? TImportResultGrid::ColAthlete : TImportResultGrid::ColTime;
        if (col != outlined || !Grid->RaceGridCanEditCell(row, col))
            return;
        painter->save();
        painter->setPen(OutlineColour);
        // drawRect with a thin pen reaches one pixel past the rectangle's right and bottom, so
        // both are pulled in to stay inside the cell.
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }

    // Ends the open edit as a focus change would: the text is kept.
    void Finish()
    {
        if (!Editor)
            return;
        // A copy is used because the handler of closeEditor sets Editor to null. The commit has to
        // come first: closing leads to RaceGridEditCellDone, which reads the text from the cell.
        QWidget *editor = Editor;
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }

    // The open editor, or null. As a QPointer it also becomes null when Qt destroys the widget.
    QPointer<QWidget> Editor;

  protected:
    // The suggestion list sees the keys before the editor does. Without this, Enter or Tab would
    // simply commit the typed text, and Up and Down would not move the highlight.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && Grid->FormKeyDown(static_cast<QKeyEvent *>(event)->key()))
            return true;
        return TvlmResultMarksDelegate::eventFilter(object, event);
    }

  private:
    TImportResultGrid *Grid;
};

// Builds both grids and wires the end of an edit to the race record. The titles are an ordinary
// row 0, as Qt's own headers are hidden, so data rows start at 1.
TImportResultGrid::TImportResultGrid(TvlmImportForm *form, QWidget *parent) : QWidget(parent), Form(form)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    RaceGrid = new THVStringGrid(this);
    RaceGrid->setObjectName(QStringLiteral("RaceGrid"));
    RaceGrid->horizontalHeader()->hide();
    RaceGrid->verticalHeader()->hide();
    RaceGrid->verticalHeader()->setMinimumSectionSize(25);
    RaceGrid->verticalHeader()->setDefaultSectionSize(25);
    RaceGrid->FixedRows = 1;
    RaceGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RaceGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    RaceGrid->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                              QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    RaceGrid->setTabKeyNavigation(true);
    RaceGrid->setMouseTracking(true);
    RaceGrid->setStyleSheet(QStringLiteral("QTableView { selection-background-color: rgb(135, 206, 235); "
                                           "selection-color: black; }"));
    Delegate = new TImportGridDelegate(this);
    if (il)
        Delegate->SetPictures(il->Extras);
    // The delegate is set before closeEditor is connected below: Qt calls slots in the order of
    // connection, so the view handles the signal first.
    RaceGrid->setItemDelegate(Delegate);
    // After the view has closed the editor: the edit's effect on the race.
    connect(Delegate, &QAbstractItemDelegate::closeEditor, this, [this](QWidget *editor) {
        // The cell is read from the editor because the grid's current cell may have moved on by
        // now.
        const int row = editor->property("gridRow").toInt();
        const int col = editor->property("gridCol").toInt();
        // Another editor may already have taken this one's place, and its pointer must survive.
        if (Delegate->Editor == editor)
            Delegate->Editor = nullptr;
        RaceGridEditCellDone(row, col);
    });
    connect(RaceGrid, &QTableWidget::cellClicked, this, [this](int row, int col) { RaceGridClickCell(row, col); });
    layout->addWidget(RaceGrid);

    // The list is a child of this widget, not of the race grid, so that it can lie over the rows
    // and is placed in this widget's coordinates.
    MemberGrid = new THVStringGrid(this);
    MemberGrid->setObjectName(QStringLiteral("MemberGrid"));
    MemberGrid->horizontalHeader()->hide();
    MemberGrid->verticalHeader()->hide();
    MemberGrid->verticalHeader()->setMinimumSectionSize(25);
    MemberGrid->verticalHeader()->setDefaultSectionSize(25);
    MemberGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MemberGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MemberGrid->setSelectionMode(QAbstractItemView::NoSelection);
    MemberGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Taking the focus would end the athlete edit before a click on the list could pick a member.
    MemberGrid->setFocusPolicy(Qt::NoFocus);
    // Without mouse tracking cellEntered comes only while a button is held, and the highlight
    // would not follow the pointer.
    MemberGrid->setMouseTracking(true);
    MemberGrid->hide();
    connect(MemberGrid, &QTableWidget::cellEntered, this, [this](int row, int) { HighlightMemberRow(row); });
    // The mouse events of a table view go to its viewport, so the filter that notices the pointer
    // leaving sits there.
    MemberGrid->viewport()->installEventFilter(this);
    connect(MemberGrid, &QTableWidget::cellClicked, this, [this](int row, int col) { MemberGridClickCell(row, col); });

    RaceGrid->SetColCount(5);
    RaceGrid->SetRowCount(1);
}

bool TImportResultGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the suggestion list takes its highlight away.
    if (watched == MemberGrid->viewport() && event->type() == QEvent::Leave)
        ClearMemberHighlight();
    return QWidget::eventFilter(watched, event);
}

// Points into the form's race record, so writing through it changes the race. Null when k is
// outside 1 to 19 or no race is loaded.
s_csv_gated_row *TImportResultGrid::laneRecord(int k)
{
    if (k < 1 || k > IMPORT_LANE_RECORDS || !Form->RaceRecord)
        return nullptr;
    return &Form->RaceRecord->line[size_t(GATED_HEAD_LINE + k)];
}

// True from createEditor until closeEditor has been handled or the editor is destroyed.
bool TImportResultGrid::Editing() const
{
    return !Delegate->Editor.isNull();
}

QWidget *TImportResultGrid::OpenEditor() const
{
    return Delegate->Editor.data();
}

// Commits and closes synchronously: RaceGridEditCellDone has run when this returns. Does nothing
// without an open editor.
void TImportResultGrid::EndEdit()
{
    Delegate->Finish();
}

// Leaves out the title row.
int TImportResultGrid::DataRows() const
{
    return qMax(0, RaceGrid->RowCount() - 1);
}

// Finds the record by lane number, not by position, since unused lanes may be missing from the
// grid. The first match wins and 0 means none. A row without a readable lane gives -2 and a record
// without one gives -1, so blanks do not match each other.
int TImportResultGrid::LaneRecordOfRow(int row) const
{
    if (row < 1 || row >= RaceGrid->RowCount() || !Form->RaceRecord)
        return 0;
    const int lane = IntOr(RaceGrid->Cells(ColLane, row), -2);
    for (int k = 1; k <= IMPORT_LANE_RECORDS; ++k)
        if (IntOr(Form->RaceRecord->line[size_t(GATED_HEAD_LINE + k)][GATED_LANE], -1) == lane)
            return k;
    return 0;
}

// An invalid colour removes the cell's own background, which brings the view's default back.
void TImportResultGrid::setRowColour(int row, const QColor &colour)
{
    for (int col = 0; col < RaceGrid->ColCount(); ++col) {
        QTableWidgetItem *item = RaceGrid->Cell(col, row);
        if (!item)
            continue;
        if (colour.isValid())
            item->setBackground(colour);
        else
            item->setData(Qt::BackgroundRole, QVariant());
    }
}

// Lays out one row for each lane, with lane r - 1 in row r: 8 lanes make rows 1 to 8 for lanes 0
// to 7. On the Start Line page this has to come before RefreshRaceGrid, which fills existing rows
// there and adds none.
void TImportResultGrid::SetLaneRows(int lanes, int startLane, bool startLinePage)
{
    RaceGrid->ClearCells();
    RaceGrid->SetRowCount(qMax(0, lanes) + 1);
    for (int r = 1; r <= lanes; ++r) {
        RaceGrid->SetCells(ColLane, r, QString::number(r - 1));
        // Lanes below the start lane are greyed; RaceGridCanEditCell locks the same rows.
        setRowColour(r, startLinePage && r - 1 < startLane ? SilverColour : QColor());
    }
}

void TImportResultGrid::SetAthleteColumnWidth()
{
    // The last four numbers are the widths RefreshRaceGrid gives the other columns, so they must
    // change together. A grid 700 wide leaves 405 for the athlete, and a narrow one no less than
    // 60.
    const int rest = RaceGrid->width() - 20 - 50 - 100 - 75 - 50;
    RaceGrid->SetColWidths(ColAthlete, qMax(60, rest));
}

// Not just a read: when the record has a guid the member store knows, the store's number replaces
// the one in the record before the text is made.
QString TImportResultGrid::GetAthleteText(int k)
{
    s_csv_gated_row *l = laneRecord(k);
    if (!l)
        return QString();
    QString number;
    if (vlmMemberDataForm && !(*l)[GATED_GUID].isEmpty() &&
        vlmMemberDataForm->GetMemberNumberByGuid((*l)[GATED_GUID], number))
        (*l)[GATED_ATHLETE] = number;
    return ImportAthleteText(*l);
}

// Fills the member fields only when the member is found. On false the lane is untouched, so a
// caller that wants no old member left must clear the lane first.
bool TImportResultGrid::LookupMember(s_csv_gated_row &lane, const QString &text)
{
    if (!vlmMemberDataForm || text.trimmed().isEmpty())
        return false;
    // The lookup hands back more than a lane stores; rfid, course, category and wave are dropped.
    QString guid, rfid, number, name, age, gender, club, course, category, wave;
    if (!vlmMemberDataForm->LookupMember(text.trimmed(), guid, rfid, number, name, age, gender, club, course, category,
                                         wave))
        return false;
    lane[GATED_GUID] = CleanGatedFieldText(guid);
    lane[GATED_ATHLETE] = CleanGatedFieldText(number);
    lane[GATED_NAME] = CleanGatedFieldText(name);
    lane[GATED_AGE] = CleanGatedFieldText(age);
    lane[GATED_GENDER] = CleanGatedFieldText(gender);
    lane[GATED_CLUB] = CleanGatedFieldText(club);
    return true;
}

// Rebuilds the shown rows from the race record, then cell flags, date, marks and widths. It
// returns at once during an edit, because moving rows would separate the editor from its lane.
void TImportResultGrid::RefreshRaceGrid()
{
    if (Editing() || !Form->RaceRecord)
        return;
    s_csv_gated &race = *Form->RaceRecord;
    RaceGrid->SetColCount(5);
    if (RaceGrid->RowCount() < 1)
        RaceGrid->SetRowCount(1);
    const QStringList titles{QStringLiteral("Lane"), QStringLiteral("Time"), QStringLiteral("Athlete"),
                             QStringLiteral("Status"), QStringLiteral("Extra")};
    for (int col = 0; col < titles.size(); ++col)
        RaceGrid->SetCells(col, 0, titles.at(col));
    RaceGrid->SetColWidths(ColLane, 50);
    RaceGrid->SetColWidths(ColTime, 100);
    RaceGrid->SetColWidths(ColStatus, 75);
    RaceGrid->SetColWidths(ColExtra, 50);

    const int page = Form->Page();
    // The Start Line page keeps its laid-out rows and takes members from the reply for the first
    // race; the other pages build their rows from the records.
    if (page == TvlmImportForm::PageStartLine) {
        const int startLane = Form->StartLineStartLane();
        const s_race_start_get_data &reply = Form->LaneReplies[0];
        // A reply for another race, or one without an event id, must not put its members into
        // these lanes.
        const bool replyCurrent = !reply.eventId.isEmpty() && reply.eventId == Form->RaceTitles[0];
        for (int k = 1; k <= IMPORT_LANE_RECORDS; ++k) {
            s_csv_gated_row &l = *laneRecord(k);
            // The lane's status stays: it is the user's (DNF, DSQ), not the start line's.
            ClearLaneMember(l);
            const int lane = IntOr(l[GATED_LANE], -1);
            // A record whose lane is unreadable counts as -1 and is passed over here. Its member
            // fields have been cleared by now all the same.
            if (lane < startLane)
                continue;
            int row = 0;
            for (int r = 1; r < RaceGrid->RowCount() && row == 0; ++r)
                if (IntOr(RaceGrid->Cells(ColLane, r), -2) == lane)
                    row = r;
            // The lane has a record but no row in the grid.
            if (row == 0)
                continue;
            RaceGrid->SetCells(ColTime, row, l[GATED_TIME]);
            RaceGrid->SetCells(ColStatus, row, l[GATED_STATUS]);
            RaceGrid->SetCells(ColAthlete, row, QString());
            if (!replyCurrent)
                continue;
            QString number;
            // The reply's entry of this lane number.
            for (const s_race_start_get_data::Lane &entry : reply.lanes)
                if (number.isEmpty() && entry.laneNumber.trimmed() == QString::number(lane))
                    number = entry.membershipNumber.trimmed();
            // Without a number in the reply the lane stays without a member, as cleared above.
            if (number.isEmpty())
                continue;
            // A number the member store does not know is still kept and shown by itself.
            if (!LookupMember(l, number))
                l[GATED_ATHLETE] = CleanGatedFieldText(number);
            RaceGrid->SetCells(ColAthlete, row, GetAthleteText(k));
        }
    } else {
        // Drops all data rows; the loop below appends those to be shown.
        RaceGrid->SetRowCount(1);
        // Starts from the form's highest entry lane and rises with each lane that has a time or an
        // athlete.
        int highest = Form->HighestEntryLane;
        for (int k = 1; k <= IMPORT_LANE_RECORDS; ++k) {
            const s_csv_gated_row &l = *laneRecord(k);
            if (!l[GATED_TIME].isEmpty() || !l[GATED_ATHLETE].isEmpty())
                highest = qMax(highest, IntOr(l[GATED_LANE], -1));
        }
        // With no lane in use, -2 makes highest + 1 equal to -1, so no empty lane is listed.
        // Leaving -1 would list lane 0.
        if (highest < 0)
            highest = -2;
        for (int k = 1; k <= IMPORT_LANE_RECORDS; ++k) {
            const s_csv_gated_row &l = *laneRecord(k);
            const int lane = IntOr(l[GATED_LANE], -1);
            const bool used = !l[GATED_TIME].isEmpty() || !l[GATED_ATHLETE].isEmpty();
            // Race Lane also lists the empty lanes up to one past the highest: with lane 5
            // highest, lanes 0 to 6 appear, so the next one can be typed in. Other pages show used
            // lanes only.
            const bool listed = page == TvlmImportForm::PageRaceLane && lane >= 0 && lane <= highest + 1;
            if (!used && !listed)
                continue;
            const int row = RaceGrid->RowCount();
            RaceGrid->SetRowCount(row + 1);
            RaceGrid->SetCells(ColLane, row, l[GATED_LANE]);
            RaceGrid->SetCells(ColTime, row, l[GATED_TIME]);
            RaceGrid->SetCells(ColAthlete, row, GetAthleteText(k));
            RaceGrid->SetCells(ColStatus, row, l[GATED_STATUS]);
        }
    }
    for (int row = 1; row < RaceGrid->RowCount(); ++row) {
        RaceGrid->SetCellAlignment(ColAthlete, row, Qt::AlignLeft | Qt::AlignVCenter);
        for (int col : {ColLane, ColTime, ColStatus, ColExtra})
            RaceGrid->SetCellAlignment(col, row, Qt::AlignCenter);
        // The flags depend on the page and the start lane, so they are set anew on each refresh.
        for (int col = ColLane; col <= ColExtra; ++col)
            RaceGrid->Cell(col, row)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                                               (RaceGridCanEditCell(row, col) ? Qt::ItemIsEditable : Qt::NoItemFlags));
    }
    // Has to be set before refreshMarks, which passes this date to the record test.
    race.line[2][1] = PlatformClock::now().date().toString(QStringLiteral("dd/MM/yyyy"));
    refreshMarks();
    SetAthleteColumnWidth();
}

// Recomputes the best and record marks of each row that has a lane record, and from them the
// record's Extras letters. The race record must be loaded; the caller has checked that.
void TImportResultGrid::refreshMarks()
{
    s_csv_gated &race = *Form->RaceRecord;
    const QString event = race.line[6][5];
    QAbstractItemModel *model = RaceGrid->model();
    for (int row = 1; row < RaceGrid->RowCount(); ++row) {
        const int k = LaneRecordOfRow(row);
        if (k == 0)
            continue;
        s_csv_gated_row &l = *laneRecord(k);
        QList<int> marks = ResultMarksOfCell(model, ColExtra, row);
        // Only these four marks are worked out here, and others in the cell stay. A confirmed
        // record goes too, so it is unconfirmed again after a refresh if the test still finds a
        // record.
        for (int m : {rmNewPB, rmEqualPB, rmRecord, rmInvalidRecord})
            marks.removeAll(m);
        // A personal best needs a known member, hence the guid, as well as a time.
        if (vlmPersonalBestForm && !l[GATED_TIME].isEmpty() && !l[GATED_GUID].isEmpty()) {
            bool equalled = false;
            // CheckPB returns true for a new best and reports a tie through equalled, so a row
            // gets at most one of the two marks.
            if (vlmPersonalBestForm->CheckPB(event, l[14], l[GATED_GUID], l[GATED_TIME], equalled))
                marks << rmNewPB;
            else if (equalled)
                marks << rmEqualPB;
        }
        // A record stands unconfirmed until the user clicks its mark.
        if (vlmCentreRecordsForm && !l[GATED_TIME].isEmpty() &&
            vlmCentreRecordsForm->TestRecord(event, l[GATED_ATHLETE], l[GATED_AGE], l[GATED_GENDER], l[GATED_TIME],
                                             race.line[2][1], l[14]))
            marks << rmInvalidRecord;
        SetResultMarksOfCell(model, ColExtra, row, marks);
        // The letters must follow the marks in the same step, so that the race record says what
        // the grid shows.
        l[GATED_EXTRAS] = ImportExtrasLetters(marks);
        if (vlmSharedRaceForm)
            model->setData(model->index(row, ColExtra),
                           ResultCellHint(model, ColExtra, row, event, l[GATED_GUID],
                                                                l[GATED_GENDER], l[GATED_AGE]),
                           Qt::ToolTipRole);
    }
}

// Clicking an Extra cell switches its record mark between unconfirmed and confirmed. Cells without
// a record mark, and other columns, are ignored.
void TImportResultGrid::RaceGridClickCell(int row, int col)
{
    if (row < 1 || col != ColExtra)
        return;
    const int k = LaneRecordOfRow(row);
    if (k == 0)
        return;
    QAbstractItemModel *model = RaceGrid->model();
    QList<int> marks = ResultMarksOfCell(model, ColExtra, row);
    if (marks.contains(rmRecord)) {
        marks.removeAll(rmRecord);
        marks << rmInvalidRecord;
    } else if (marks.contains(rmInvalidRecord)) {
        marks.removeAll(rmInvalidRecord);
        marks << rmRecord;
    } else {
        return;
    }
    SetResultMarksOfCell(model, ColExtra, row, marks);
    s_csv_gated_row &l = *laneRecord(k);
    // Only the record letter changes: "PN" becomes "PC", and a second click turns it back.
    l[GATED_EXTRAS] = ImportExtrasLetters(ResultMarksOfCell(model, ColExtra, row));
    if (vlmSharedRaceForm)
        model->setData(model->index(row, ColExtra),
                       ResultCellHint(model, ColExtra, row, Form->RaceRecord->line[6][5],
                                                            l[GATED_GUID], l[GATED_GENDER], l[GATED_AGE]),
                       Qt::ToolTipRole);
}

// The one rule for what may be edited: it decides the cell flags, whether an editor opens and
// where the outline is drawn.
bool TImportResultGrid::RaceGridCanEditCell(int row, int col) const
{
    if (row < 1 || row >= RaceGrid->RowCount())
        return false;
    switch (Form->Page()) {
    case TvlmImportForm::PageManual:
        return col == ColAthlete || col == ColStatus;
    case TvlmImportForm::PageRaceLane:
        return col == ColTime || col == ColAthlete || col == ColStatus;
    // Athletes are not editable here because a refresh takes them from the start-line reply. Lanes
    // below the start lane are locked, as is a row whose lane is unreadable.
    case TvlmImportForm::PageStartLine:
        return (col == ColTime || col == ColStatus) &&
               IntOr(RaceGrid->Cells(ColLane, row), -2) >= Form->StartLineStartLane();
    default:
        return false;
    }
}

// Only time cells are masked. Race Lane follows the unit of the selected entry's event and falls
// back to "00:00.00" without one.
QString TImportResultGrid::RaceGridGetEditMask(int row, int col) const
{
    if (col != ColTime || row < 1)
        return QString();
    if (Form->Page() == TvlmImportForm::PageRaceLane) {
        const std::shared_ptr<TRaceEntry> entry = Form->SelectedEntry();
        return ImportTimeMask(entry && entry->HasEvent ? entry->Event.uom : QString());
    }
    // The Start Line mask is fixed, and its untouched form is the very text ImportStartLineTime
    // takes as no time.
    if (Form->Page() == TvlmImportForm::PageStartLine)
        return ImportTimeMask(QString());
    return QString();
}

QString TImportResultGrid::RaceGridGetEditText(int row, int col) const
{
    const QString shown = RaceGrid->Cells(col, row);
    // The cell may show "123 - 34F - Ann", but the edit starts with the stored number alone, which
    // is what the member lookup is given afterwards.
    if (col == ColAthlete && row >= 1 && !shown.isEmpty() && Form->Page() != TvlmImportForm::PageStartLine) {
        const int k = LaneRecordOfRow(row);
        if (k > 0)
            return Form->RaceRecord->line[size_t(GATED_HEAD_LINE + k)][GATED_ATHLETE];
    }
    return shown;
}

// Carries a finished edit into the lane record. It runs from closeEditor, after the view has
// handled the signal, and reads the text from the cell unless a member was picked.
void TImportResultGrid::RaceGridEditCellDone(int row, int col)
{
    // A pick has to win over the cell: ending the edit commits the half-typed text over what
    // PickMember wrote there.
    const QString text = MemberPicked ? PickedMemberText : RaceGrid->Cells(col, row);
    // Cleared at once, so that the next edit does not reuse this pick.
    MemberPicked = false;
    HideMemberList();
    EditRow = -1;
    const int page = Form->Page();
    s_csv_gated_row *l = nullptr;
    if (page != TvlmImportForm::PageStartLine) {
        const int k = LaneRecordOfRow(row);
        l = laneRecord(k);
        if (l) {
            if (col == ColTime && page == TvlmImportForm::PageRaceLane) {
                const QString time = ImportRaceLaneTime(text);
                // The cell gets the converted text as well, so a zero time vanishes from the grid
                // too.
                RaceGrid->SetCells(ColTime, row, time);
                (*l)[GATED_TIME] = time;
            } else if (col == ColAthlete) {
                // Clearing comes first because a failed lookup changes nothing. Text that matches
                // no member thus leaves the lane without one, instead of with the previous
                // athlete.
                ClearLaneMember(*l);
                (*l)[GATED_STATUS].clear();
                LookupMember(*l, text);
                RaceGrid->SetCells(ColAthlete, row, GetAthleteText(k));
            } else if (col == ColStatus) {
                (*l)[GATED_STATUS] = CleanGatedFieldText(text);
            }
        }
    } else {
        const int lane = IntOr(RaceGrid->Cells(ColLane, row), -2);
        const int startLane = Form->StartLineStartLane();
        if (lane >= startLane) {
            // Row r shows lane r - 1, so this is record lane - startLane + 1: with start lane 1,
            // lane 3 stands in row 4 and uses record 3. It relies on record 1 being the start
            // lane's.
            l = laneRecord(row - startLane);
            if (l && col == ColTime) {
                const QString time = ImportStartLineTime(text);
                RaceGrid->SetCells(ColTime, row, time);
                (*l)[GATED_TIME] = time;
            } else if (l && col == ColStatus) {
                (*l)[GATED_STATUS] = CleanGatedFieldText(text);
            }
        }
    }
    // A lane that just received a value is "OK" until told otherwise. An emptied cell, or a time
    // that came to nothing, sets no status, and a status already there is kept.
    if (l && !RaceGrid->Cells(col, row).isEmpty() && (*l)[GATED_STATUS].isEmpty()) {
        (*l)[GATED_STATUS] = QStringLiteral("OK");
        RaceGrid->SetCells(ColStatus, row, QStringLiteral("OK"));
    }
    if (AdvanceAfterPick && col == ColAthlete && row < RaceGrid->RowCount() - 1) {
        // The next editor is opened from the event loop, once the closing of this one has run its
        // course. The last row has no next one.
        QTimer::singleShot(0, this, [this, row] {
            RaceGrid->setCurrentCell(row + 1, ColAthlete);
            if (QTableWidgetItem *item = RaceGrid->Cell(ColAthlete, row + 1))
                RaceGrid->editItem(item);
        });
    }
    // Reset even when no row followed, or a later edit would jump ahead by itself.
    AdvanceAfterPick = false;
}

// ---- Member suggestions ---------------------------------------------------------

void TImportResultGrid::FillMemberList()
{
    // Loads the members who may be suggested for the selected race. Typing later only hides and
    // shows these rows, so the list has to be filled again when another race is selected.
    MemberGrid->ClearCells();
    MemberGrid->SetColCount(2);
    MemberGrid->SetRowCount(0);
    if (!vlmMemberDataForm)
        return;
    const std::shared_ptr<TRaceEntry> entry = Form->SelectedEntry();
    const QString age = entry && entry->HasEvent ? entry->Event.age : QString();
    const QString gender = entry && entry->HasEvent ? entry->Event.gender : QString();
    for (int i = 0; i < vlmMemberDataForm->MemberCount; ++i) {
        const s_member_data_ptr m = vlmMemberDataForm->GetMember(i);
        if (!m)
            continue;
        // An event without an age or gender does not filter on it; where one is given, the
        // member's value must equal it exactly.
        if ((!age.isEmpty() && m->agegroup != age) || (!gender.isEmpty() && m->gender != gender))
            continue;
        QString name = m->athlete;
        // Blank name parts are dropped before joining, so a member with only a surname gets no
        // leading space.
        if (name.isEmpty())
            name = QStringList{m->firstname, m->surname}
                       .filter(QRegularExpression(QStringLiteral("\\S")))
                       .join(QLatin1Char(' '));
        const int row = MemberGrid->RowCount();
        MemberGrid->SetRowCount(row + 1);
        MemberGrid->SetCells(0, row, m->membershipnumber);
        MemberGrid->SetCells(1, row, name);
        // The guid travels unseen with the number cell, for PickMember to use.
        MemberGrid->Cell(0, row)->setData(Qt::UserRole, m->guid);
    }
    // ShowMemberList gives the name column what this width leaves over.
    MemberGrid->resizeColumnToContents(0);
}

// Runs on each change the user types. Rows hidden by the previous text are shown first, so
// deleting a letter widens the choice again.
void TImportResultGrid::FilterMemberList(const QString &typed)
{
    MemberFilterBusy = false;
    for (int row = 0; row < MemberGrid->RowCount(); ++row)
        MemberGrid->setRowHidden(row, false);
    ClearMemberHighlight();
    if (typed.isEmpty()) {
        HideMemberList();
        return;
    }
    const int ignore = TRegForm ? TRegForm->IDLookupIgnore : 0;
    int kept = 0;
    for (int row = 0; row < MemberGrid->RowCount() && !MemberFilterBusy; ++row) {
        const bool keep = MemberMatchesTyped(MemberGrid->Cells(0, row), MemberGrid->Cells(1, row), typed, ignore);
        MemberGrid->setRowHidden(row, !keep);
        kept += keep ? 1 : 0;
    }
    if (kept == 0) {
        HideMemberList();
        return;
    }
    // With rows of 25 pixels, 3 matches give a height of 77, and 5 or more give 127.
    MemberGrid->setFixedHeight(qMin(kept, MaxSuggestionRows) * RaceGrid->verticalHeader()->defaultSectionSize() + 2);
    ShowMemberList(RaceGrid->currentRow());
}

void TImportResultGrid::ShowMemberList(int row)
{
    // The list is placed only when it opens, so it stays put while the typing goes on.
    if (MemberGrid->isHidden()) {
        const QRect cell = RaceGrid->visualRect(RaceGrid->model()->index(row, ColAthlete));
        // The cell's position is relative to the grid's viewport, but the list is moved within
        // this widget.
        const QPoint below = RaceGrid->viewport()->mapTo(this, cell.bottomLeft());
        MemberGrid->move(below.x(), below.y() + 1);
        MemberGrid->setFixedWidth(cell.width());
        MemberGrid->SetColWidths(1, qMax(20, cell.width() - MemberGrid->ColWidths(0)));
    }
    ClearMemberHighlight();
    MemberGrid->show();
    MemberGrid->raise();
    HighlightedMemberRow = 0;
    // The first match is highlighted, so Enter takes it without any arrow key.
    for (int r = 0; r < MemberGrid->RowCount(); ++r) {
        if (!MemberGrid->isRowHidden(r)) {
            HighlightedMemberRow = r;
            break;
        }
    }
    HighlightMemberRow(HighlightedMemberRow);
}

void TImportResultGrid::HideMemberList()
{
    MemberGrid->hide();
}

// Only the colour goes. HighlightedMemberRow stays, so Enter still picks that row after the
// pointer has left the list.
void TImportResultGrid::ClearMemberHighlight()
{
    for (int r = 0; r < MemberGrid->RowCount(); ++r)
        for (int c = 0; c < MemberGrid->ColCount(); ++c)
            if (QTableWidgetItem *item = MemberGrid->Cell(c, r))
                item->setBackground(Qt::white);
}

// Shared by the mouse and the arrow keys, so both move the same highlight. A row outside the list
// changes nothing.
void TImportResultGrid::HighlightMemberRow(int row)
{
    if (row < 0 || row >= MemberGrid->RowCount())
        return;
    ClearMemberHighlight();
    HighlightedMemberRow = row;
    for (int c = 0; c < MemberGrid->ColCount(); ++c)
        if (QTableWidgetItem *item = MemberGrid->Cell(c, row))
            item->setBackground(HighlightColour);
}

// Returns the member's guid, or the membership number when there is none, and writes it to the
// current cell of the race grid. The result is empty when either grid has no such row.
QString TImportResultGrid::PickMember(int row)
{
    const int gridRow = RaceGrid->currentRow();
    const int gridCol = RaceGrid->currentColumn();
    if (gridRow < 0 || gridCol < 0 || row < 0 || row >= MemberGrid->RowCount())
        return QString();
    QString text = MemberGrid->Cell(0, row)->data(Qt::UserRole).toString();
    if (text.isEmpty())
        text = MemberGrid->Cells(0, row);
    RaceGrid->SetCells(gridCol, gridRow, text);
    return RaceGrid->Cells(gridCol, gridRow);
}

void TImportResultGrid::MemberGridClickCell(int row, int)
{
    // A click picks the member and ends the edit, as Enter does.
    PickedMemberText = PickMember(row);
    // Must be set before EndEdit, which runs RaceGridEditCellDone before it returns.
    // AdvanceAfterPick is left alone, so a click does not move on to the next row.
    MemberPicked = true;
    EndEdit();
}

// Returns true when the suggestion list has used the key, and the editor then never sees it. With
// the list closed, keys keep their usual effect.
bool TImportResultGrid::FormKeyDown(int key)
{
    if (MemberGrid->isHidden())
        return false;
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        PickedMemberText = PickMember(HighlightedMemberRow);
        MemberPicked = true;
        // Picking by key also opens the athlete cell of the next row, so lanes can be filled one
        // after another.
        AdvanceAfterPick = true;
        EndEdit();
        return true;
    case Qt::Key_Up:
        // Rows hidden by the filter are skipped. At the first match the highlight stays, and the
        // key is still used up.
        for (int r = HighlightedMemberRow - 1; r >= 0; --r) {
            if (!MemberGrid->isRowHidden(r)) {
                HighlightMemberRow(r);
                break;
            }
        }
        return true;
    case Qt::Key_Down:
        for (int r = HighlightedMemberRow + 1; r < MemberGrid->RowCount(); ++r) {
            if (!MemberGrid->isRowHidden(r)) {
                HighlightMemberRow(r);
                break;
            }
        }
        return true;
    // Other keys go on to the editor, so typing continues while the list is open.
    default:
        return false;
    }
}
