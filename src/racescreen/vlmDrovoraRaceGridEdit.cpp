// Editing on the race grid: the athlete editor with the member list and its
// questions, the status list, the keys, and moving on to the next row that
// waits for a name.

#include "racescreen/vlmDrovoraRaceGrid.h"

#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "race/RaceGridModel.h"
#include "race/RaceTimes.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraStartList.h"
#include "racescreen/vlmDrovoraMemberGrid.h"
#include "racescreen/vlmDrovoraRaceGridProxy.h"
#include "radio/Unitdata.h"
#include "stations/vlmStartLineRFIDList.h"
#include "race/RecordChangeMarks.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

// Takes digits alone, so a sign, a blank or an empty text fails. "007" gives 7, while a number too
// long for qint64 fails in toLongLong. The value is written on success and otherwise left
// untouched.
bool IsNonNegativeInteger(const QString &text, qint64 *value = nullptr)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (!c.isDigit())
            return false;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (ok && value)
        *value = v;
    return ok;
}

bool AskYesNo(const QString &text, DialogGateway::Icon icon)
{
    return DialogGateway::message(text, QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No, icon) ==
           QMessageBox::Yes;
}

} // namespace

// Outside lane races the athlete and status of any existing row can be edited. A lane race refuses
// both while a Meet Manager file is in use, and otherwise asks for an active lane.
bool TvlmRaceGridView::RaceGridCanEditCell(int col, int sourceRow) const
{
    if (sourceRow < 0 || sourceRow >= Rows()->rowCount())
        return false;
    if (col != RaceGridCol::Athlete && col != RaceGridCol::Status)
        return false;
    if (!Rows()->isGated())
        return true;
    if (TRegForm->UseMeetManagerFile)
        return false;
    const int lane = FProxy->RowLane(sourceRow);
    return lane >= 0 && FProxy->IsLaneActive(lane);
}

bool TvlmRaceGridView::IsEditorOpen() const
{
    return FAthleteEditor->isVisible() || FStatusEditor->isVisible();
}

void TvlmRaceGridView::PlaceEditor(QWidget *editor, int sourceRow, int col)
{
    // The index is invalid when the proxy does not show the row. The editor then stays hidden, and
    // IsEditorOpen reports no edit.
    const QModelIndex cell = FProxy->mapFromSource(Rows()->index(sourceRow, col));
    if (!cell.isValid())
        return;
    // Scrolling comes first because visualRect depends on the scroll position.
    scrollTo(cell);
    editor->setGeometry(visualRect(cell));
    editor->show();
    editor->raise();
    editor->setFocus(Qt::OtherFocusReason);
}

void TvlmRaceGridView::OpenEditor(int col, int sourceRow)
{
    // Must come before the fields are set: it also resets the proxy's edit row, which the athlete
    // branch sets again.
    CloseEditors();
    if (sourceRow < 0 || sourceRow >= Rows()->rowCount())
        return;
    const TriggerRef record = Rows()->object(sourceRow, RaceGridModel::ColRecord);
    EditingCell = true;
    EditCol = col;
    EditRow = sourceRow;
    if (col == RaceGridCol::Athlete) {
        // An edit counts as abandoned until a key, a picked member or a tag commits it. If the
        // focus just leaves, RaceGridEditCellDone changes no record.
        EditCommitted = false;
        QString start;
        // The editor starts with the member number, else the tag, else the name, so that an edit
        // committed unchanged looks up the same member where it can.
        if (record)
            start = !record->id.isEmpty() ? record->id : !record->rfid.isEmpty() ? record->rfid : record->athlete;
        if (record)
            EditText = start;
        FProxy->SetEditRow(sourceRow);
        FAthleteEditor->setText(start);
        FAthleteEditor->selectAll();
        PlaceEditor(FAthleteEditor, sourceRow, col);
    } else if (col == RaceGridCol::Status) {
        const TriggerRef shown = FProxy->ShownRecord(sourceRow);
        if (shown)
            EditText = shown->status;
        // Filling the combo box would otherwise signal changes of selection as if the user had
        // chosen a status.
        const QSignalBlocker quiet(FStatusEditor);
        FStatusEditor->clear();
        FStatusEditor->addItems(StatusList);
        // A status that is not in the list gives -1, which leaves the box with nothing selected.
        FStatusEditor->setCurrentIndex(int(StatusList.indexOf(EditText)));
        PlaceEditor(FStatusEditor, sourceRow, col);
    }
}

void TvlmRaceGridView::CloseEditors()
{
    // The old value is put back instead of false, because FinishEdit calls this with the flag
    // already up and needs it to stay up.
    const bool was = FFinishing;
    FFinishing = true; // hiding moves the focus; that is no end of an edit
    FAthleteEditor->hide();
    FStatusEditor->hide();
    FFinishing = was;
    FProxy->SetEditRow(-1);
}

// Ends the open edit once. Hiding an editor or opening a question moves the focus, which can bring
// control back here, so FFinishing stays up until RaceGridEditCellDone has returned.
void TvlmRaceGridView::FinishEdit()
{
    if (FFinishing || !IsEditorOpen())
        return;
    FFinishing = true;
    // Copied first, since RaceGridEditCellDone changes EditCol and EditRow for the next edit or
    // sets them to -1.
    const int col = EditCol, row = EditRow;
    CloseEditors();
    RaceGridEditCellDone(col, row);
    FFinishing = false;
}

// Returns true when the key has been dealt with and the editor should not see it. Most of the work
// is in setting the flags that FinishEdit's follow-up reads: EditCommitted decides whether the
// text is written, AdvanceAfterEdit and AdvanceBackwards where the editor goes next.
bool TvlmRaceGridView::RaceGridKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // Control pressed by itself must not commit the edit or disturb the flags.
    if (key == Qt::Key_Control)
        return false;
    // Nearly every key commits; Escape takes it back below when it abandons the edit.
    EditCommitted = true;
    AdvanceAfterEdit = false;
    AdvanceBackwards = false;
    const bool listShown = FMemberGrid->isVisible();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        MemberListClosed = true;
        if (MemberListHighlighted) {
            MemberListHighlighted = false;
            PickMember(MemberListRow);
            return true;
        }
        // With the list open but no row highlighted, Enter takes the first match and not the typed
        // text.
        if (listShown) {
            PickMember(0);
            return true;
        }
        AdvanceAfterEdit = true;
        FMemberGrid->HideMemberGrid();
        FinishEdit();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        MemberListClosed = true;
        AdvanceAfterEdit = true;
        // Shift with Tab arrives as Backtab or as Tab with the modifier; both go backwards.
        AdvanceBackwards = key == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
        FMemberGrid->HideMemberGrid();
        FinishEdit();
        return true;
    case Qt::Key_Escape:
        MemberListClosed = true;
        // With a row highlighted, Escape closes the list and leaves the editor open. Another
        // Escape then abandons the edit.
        if (MemberListHighlighted) {
            MemberListHighlighted = false;
            FMemberGrid->ClearMemberRowColours();
            FMemberGrid->HideMemberGrid();
            return true;
        }
        EditCommitted = false; // the edit is abandoned
        FMemberGrid->HideMemberGrid();
        FinishEdit();
        return true;
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (listShown) {
            // The arrows reach the first five rows at most: with three rows shown last is 2, with
            // ten it is 4. The first arrow, up or down, highlights row 0.
            const int last = std::min(4, FMemberGrid->ShownRowCount() - 1);
            if (!MemberListHighlighted)
                MemberListRow = 0;
            else if (key == Qt::Key_Down)
                MemberListRow = std::min(MemberListRow + 1, last);
            else
                MemberListRow = std::max(MemberListRow - 1, 0);
            MemberListHighlighted = true;
            FMemberGrid->HighlightMemberRow(MemberListRow);
            return true;
        }
        // The typed text is still written, as EditCommitted is true by now. In the status box the
        // arrows are left to the box itself.
        if (EditCol == RaceGridCol::Athlete) {
            // Moving off the row ends the edit without moving on.
            FinishEdit();
            return true;
        }
        return false;
    default:
        // Typing on allows the list again, so the next RaceGridEditChange searches and shows it.
        MemberListClosed = false;
        return false;
    }
}

// Fills the list for the age and gender now chosen on the form. RaceGridEditChange calls it once,
// on the first text that needs the list, and later searches work on what was filled then.
void TvlmRaceGridView::FillMemberGrid()
{
    FMemberGrid->FillMemberGrid(FForm->AgeBoxText, FForm->GenderBoxText);
    FMemberFilled = true;
}

void TvlmRaceGridView::RaceGridEditChange(const QString &text)
{
    // EditText and not the editor is what gets committed, so it has to follow each change, in the
    // status column too.
    EditText = text;
    if (EditCol != RaceGridCol::Athlete)
        return;
    if (MemberListClosed) {
        FMemberGrid->HideMemberGrid();
        return;
    }
    if (!FMemberFilled)
        FillMemberGrid();
    // New text changes what the rows show, so a highlighted row might no longer be the member the
    // user meant.
    MemberListHighlighted = false;
    if (FMemberGrid->SearchMemberGrid(text) && EditRow >= 0)
        FMemberGrid->ShowMemberGrid(CellRectInView(RaceGridCol::Athlete, EditRow));
}

void TvlmRaceGridView::PickMember(int row)
{
    // Fetched before the list is hidden. A row without a member closes the list and leaves the
    // edit open.
    const s_member_data_ptr member = FMemberGrid->MemberAt(row);
    FMemberGrid->HideMemberGrid();
    if (!member)
        return;
    // The guid is preferred as the key for the later lookup, and the membership number stands in
    // when there is none.
    EditText = member->guid.isEmpty() ? member->membershipnumber : member->guid;
    // The flags are set here as well, so a pick commits and moves forward whatever state they were
    // in before.
    EditCommitted = true;
    AdvanceAfterEdit = true;
    AdvanceBackwards = false;
    MemberListClosed = true;
    MemberListHighlighted = false;
    FinishEdit();
}

// Enters a membership number as if it had been typed and confirmed. It is ignored unless the
// athlete editor is open, so it cannot overwrite a status edit or start an edit of its own.
void TvlmRaceGridView::TakeTagEntry(const QString &membershipNumber)
{
    if (!EditingCell || EditCol != RaceGridCol::Athlete || !IsEditorOpen())
        return;
    EditText = membershipNumber;
    EditCommitted = true;
    AdvanceAfterEdit = true;
    EditFromTag = true;
    AdvanceBackwards = false;
    FinishEdit();
}

// Returns true when the entry may go ahead and false after a No. It reads EditText and changes no
// record, so the caller can simply reopen the editor.
bool TvlmRaceGridView::AskMemberQuestions()
{
    // With all four settings off nothing could be asked, so the lookup is saved.
    if (!TRegForm->WarnMultiple && !TRegForm->WarnUnknown && !TRegForm->WarnAgeGender && !TRegForm->ShowAgeGender)
        return true;
    QString guid, rfid, number, name, age, gender, club, course, category;
    int waveNo = 0;
    const bool found = vlmMemberDataForm && vlmMemberDataForm->FindMember(EditText, guid, rfid, number, name, age,
                                                                          gender, club, course, category, waveNo);
    if (!found) {
        // An empty text clears the name and is not questioned as an unknown member.
        if (!EditText.isEmpty() && TRegForm->WarnUnknown &&
            !AskYesNo(QStringLiteral("New member entry is not a known member\n\nDo you want to enter this member "
                                     "into the race?"),
                      DialogGateway::Icon::Warning))
            return false;
        return true;
    }
    const TriggerRef edited = Rows()->object(EditRow, RaceGridModel::ColRecord);
    const bool gated = Rows()->isGated();
    // The edited record and, in a lane race, the lane's own times are this
    // entry itself, not other entries.
    auto isSelf = [&](const TriggerRef &r) { return r == edited || (gated && edited && r->lane == edited->lane); };
    TriggerList others;
    for (const TriggerRef &r : FForm->Engine.TimeLists[0])
        if (!isSelf(r))
            others << r;
    // The grid's rows are added to the time list, so entries that have no time yet count too. A
    // record found in both places does no harm, since the loop below just raises flags and asks
    // about duplicates once.
    for (int row = 0; row < Rows()->rowCount(); ++row)
        if (TriggerRef r = Rows()->object(row, RaceGridModel::ColRecord))
            if (!isSelf(r))
                others << r;
    bool same = false, different = false, asked = false;
    for (const TriggerRef &r : others) {
        if (TRegForm->WarnMultiple && !asked && !number.isEmpty() && r->id == number) {
            asked = true;
            if (!AskYesNo(QStringLiteral("Multiple entries for user #") + number +
                              QStringLiteral("\n\nDo you want to enter this member into the race multiple times?"),
                          DialogGateway::Icon::Question))
                return false;
        }
        // A match needs both age and gender filled and equal, while one differing field is enough
        // for a mismatch. With 12/F and 13/F in the race, a 12/F entry sets both flags and is not
        // questioned; a 14/F entry sets the second alone and is.
        if (!r->age.isEmpty() && r->age == age && !r->gender.isEmpty() && r->gender == gender)
            same = true;
        if ((!r->age.isEmpty() && r->age != age) || (!r->gender.isEmpty() && r->gender != gender))
            different = true;
    }
    if (TRegForm->WarnAgeGender && different && !same)
        return AskYesNo(QStringLiteral("New member entry does not match currently entered age/gender "
                                       "combinations\n\nDo you want to enter this member into the race?"),
                        DialogGateway::Icon::Information);
    // An empty age or gender box matches anyone, and a member lacking either value is not
    // questioned. This is not reached when the question above was asked, so the user gets one of
    // the two at most.
    if (TRegForm->ShowAgeGender && !age.isEmpty() && !gender.isEmpty() &&
        ((!FForm->AgeBoxText.isEmpty() && FForm->AgeBoxText != age) ||
         (!FForm->GenderBoxText.isEmpty() && FForm->GenderBoxText != gender)))
        return AskYesNo(QStringLiteral("New member entry does not match currently selected age/gender "
                                       "combination\n\nDo you want to enter this member into the race?"),
                        DialogGateway::Icon::Question);
    return true;
}

// Gives the record the member that EditText stands for, then carries it to the lane's other times,
// the current race slot and the member groups. The order matters: copies are made after the record
// is complete, and places are read after the times are recalculated.
void TvlmRaceGridView::ApplyMemberEntry(const TriggerRef &record)
{
    s_RFID_trigger_data &r = *record;
    bool named = false;
    // All member fields are emptied first, so nothing of the previous runner survives, such as the
    // club when the new text is a bare name.
    FForm->Engine.EditTimeRecord(record, [&](s_RFID_trigger_data &) {
        r.guid.clear();
        r.rfid.clear();
        r.id.clear();
        r.athlete.clear();
        r.firstName.clear();
        r.surname.clear();
        r.age.clear();
        r.gender.clear();
        r.club.clear();
        r.agecheck.clear();
        r.spareText.clear();
        r.course.clear();
        r.category.clear();
        r.waveNo = 0;
        r.startListFlag = 0;
        FForm->Records->AssignCategory(r);

        // The name comes from one of three sources: the start list when a Meet Manager file is in
        // use, the start line list while its window is shown, else the member store.
        if (UseMeetManagerFile()) {
            NameFromStartList(record);
            named = true;
        } else if (vlmStartLineRFIDListForm && vlmStartLineRFIDListForm->isVisible()) {
            // The number is tried when the tag lookup fails. A hit by either sets the flag to 1, a
            // miss by both to 0.
            r.startListFlag = vlmStartLineRFIDListForm->FindByRFID(r, EditText, true) ||
                              vlmStartLineRFIDListForm->FindByNumber(r, EditText, true);
        } else {
            NameFromMemberStore(record);
            named = true;
        }
    });
    // The member's latest time once the record is whole and filed again: worked
    // out in the middle of the change, it would file the record under fields
    // the rest of the change then alters.
    if (named)
        FForm->UpdateMemberLastTime(record);

    // In a lane race one member swims or runs under several records, so the ones of the same lane
    // in the time list and in the grid's columns get the same member.
    if (Rows()->isGated()) {
        for (const TriggerRef &t : FForm->Engine.TimeLists[0])
            if (t != record && t->lane == r.lane)
                FForm->Engine.EditTimeRecord(t, [&r](s_RFID_trigger_data &e) { CopyTriggerMember(r, e); });
        for (int row = 0; row < Rows()->rowCount(); ++row) {
            const TriggerRef lane = Rows()->object(row, RaceGridModel::ColRecord);
            if (!lane || lane->lane != r.lane)
                continue;
            for (int c = RaceGridModel::ColRecord; c <= RaceGridModel::ColLastTime; ++c)
                if (TriggerRef t = Rows()->object(row, c); t && t != record)
                    FForm->Engine.EditTimeRecord(t, [&r](s_RFID_trigger_data &e) { CopyTriggerMember(r, e); });
        }
        // The lane is the index into the slot, so a lane outside 0 to RACE_MEMBER_COUNT - 1 is not
        // copied.
        if (r.lane >= 0 && r.lane < RACE_MEMBER_COUNT)
            CopyTriggerToRaceMember(FForm->Engine.RaceSlots[RACE_CURRENT], r, r.lane);
    }
    RegroupNamedTimes(record);
    FForm->Records->RecalculateTimes();
    setFocus(Qt::OtherFocusReason);
    // A placed finisher named now goes to the display clock with the name.
    const int row = Rows()->findRow(record.get());
    // In a lane race the place belongs to the lane's first time and not to the record that stands
    // for the lane. Without such a time the record itself is used.
    TriggerRef shown = row >= 0 ? Rows()->object(row, RaceGridModel::ColFirstTime) : TriggerRef();
    if (!shown)
        shown = record;
    if (!shown->athlete.isEmpty() && shown->placeOverall > 0) {
        FForm->Engine.LatestPlacedFinisher = shown;
        // Clears one flag bit and leaves the clock's others as they are; there may be no clock at
        // this index.
        if (s_unit_data *clock = ClockUnits[0])
            clock->flags &= ~UNIT_FLAG_IN_RACE;
    }
}

void TvlmRaceGridView::NameFromMemberStore(const TriggerRef &record)
{
    s_RFID_trigger_data &r = *record;
    RecordChangeMarks::mark(r);
    QString guid, rfid, number, name, age, gender, club, course, category;
    int waveNo = 0;
    // An empty text is never looked up. It falls through to the unknown case, where it leaves the
    // athlete's name empty.
    const bool found =
        vlmMemberDataForm && !EditText.isEmpty() &&
        vlmMemberDataForm->FindMember(EditText, guid, rfid, number, name, age, gender, club, course, category, waveNo);
    if (found) {
        r.guid = guid;
        r.rfid = rfid;
        r.id = number;
        r.athlete = name;
        r.age = age;
        r.gender = gender;
        r.club = club;
        r.course = course;
        r.category = category;
        // waveNo is unsigned in the record, so -1 would turn into 4294967295 without the floor at
        // 0.
        r.waveNo = quint32(std::max(waveNo, 0));
        // Comes after the fields above because the member is looked up from the record itself.
        if (s_member_data_ptr member = FindMemberOfTrigger(r)) {
            r.firstName = member->firstname;
            r.surname = member->surname;
        }
    }
    if (!found) {
        // An unknown entry is kept as typed: "123" becomes the member number, "Anna" the athlete's
        // name.
        if (IsNonNegativeInteger(EditText))
            r.id = EditText;
        else
            r.athlete = EditText;
    }
    r.startListFlag = r.id.isEmpty() ? 0 : 1;
    // Worked out again here, now that the record has its new fields; ApplyMemberEntry first did so
    // on an emptied record.
    FForm->Records->AssignCategory(r);
}

// The times that now carry the entry's member move into that member's group,
// so the consolidated view and the member statuses follow the name. In a lane
// race the edited row's record only stands for the lane and is no time: the
// lane's times are what the groups hold.
void TvlmRaceGridView::RegroupNamedTimes(const TriggerRef &record)
{
    const int row = Rows()->findRow(record.get());
    TriggerList named{record};
    // Starts after ColRecord because the record is already in the list. When the row is not found,
    // row is -1 and the loop does not run.
    for (int c = RaceGridModel::ColRecord + 1; row >= 0 && c <= RaceGridModel::ColLastTime; ++c)
        if (TriggerRef t = Rows()->object(row, c))
            named << t;
    for (const TriggerRef &t : std::as_const(FForm->Engine.TimeLists[0])) {
        // Walks the time list and not the named list, so a lane record that is no time never
        // enters a group.
        if (!t || !(named.contains(t) || (Rows()->isGated() && t->lane == record->lane)))
            continue;
        // Removed before it is added, so that the time does not stay in a group under its earlier
        // member.
        FForm->Engine.RemoveFromMemberGroup(t);
        FForm->Engine.AddToMemberGroup(t);
    }
}

// A Meet Manager race names the time through the CURRENT slot's scratch entry,
// from the start list the members dialog shows.
void TvlmRaceGridView::NameFromStartList(const TriggerRef &record)
{
    s_race_data &current = FForm->Engine.RaceSlots[RACE_CURRENT];
    // Fills the scratch entry at index 0, which is copied from below. The position returned
    // becomes the lane of the record.
    const int position = FillStartListScratch(*FForm->Selection, current, EditText);
    CopyRaceMemberToTrigger(current, 0, *record);
    record->lane = position;
    record->startListFlag = 1;
    const int row = Rows()->findRow(record.get());
    // The row's other times get the same member and lane, so the row does not fall apart into
    // different lanes.
    for (int c = RaceGridModel::ColRecord + 1; row >= 0 && c <= RaceGridModel::ColLastTime; ++c)
        if (TriggerRef t = Rows()->object(row, c); t && t != record)
            FForm->Engine.EditTimeRecord(t, [&](s_RFID_trigger_data &e) {
                CopyRaceMemberToTrigger(current, 0, e);
                e.lane = position;
            });
}

// Looks in shown order, starting beside the given row and without wrapping round. The first pass
// wants a row with a race time and no name, the second takes any row without a name. Going on from
// row 2, with row 3 unnamed and untimed and row 5 unnamed but timed, it returns row 5; without row
// 5 it returns row 3. The result is a source row, or -1.
int TvlmRaceGridView::FindNextRow(int fromSourceRow, bool backwards) const
{
    const int from = ViewRow(fromSourceRow);
    if (from < 0)
        return -1;
    const int step = backwards ? -1 : 1;
    for (int pass = 0; pass < 2; ++pass)
        for (int v = from + step; v >= 0 && v < FProxy->rowCount(); v += step) {
            const int row = SourceRow(v);
            if (!FProxy->DisplayText(RaceGridCol::Athlete, row).isEmpty())
                continue;
            if (pass == 0 && FProxy->DisplayText(RaceGridCol::RaceTime, row).isEmpty())
                continue;
            return row;
        }
    return -1;
}

// Writes the finished edit to its record, then either opens the next editor or ends editing.
// FinishEdit calls it with the editors already hidden, and it works from EditText and the flags
// that the keys, the list or a tag have set.
void TvlmRaceGridView::RaceGridEditCellDone(int col, int row)
{
    FMemberGrid->HideMemberGrid();
    qint64 number = 0;
    // Leading zeros are dropped, so "007" is looked up as "7". Text that is no plain number stays
    // as typed.
    if (IsNonNegativeInteger(EditText, &number))
        EditText = QString::number(number);
    int target = row;
    if (!EditCommitted) {
        EditingCell = false;
    } else {
        const TriggerRef record = Rows()->object(row, RaceGridModel::ColRecord);
        if (record) {
            if (col == RaceGridCol::Athlete) {
                // The questions come before the record changes, so that a No
                // leaves the runner as named before.
                if (!AskMemberQuestions()) {
                    // The record is unchanged, so OpenEditor fills the same cell with the old
                    // entry again. EditingCell stays true, and nothing is recounted.
                    EditText.clear();
                    AdvanceAfterEdit = false;
                    OpenEditor(col, row);
                    return;
                }
                ApplyMemberEntry(record);
                // Printed after ApplyMemberEntry, so the ribbon carries the new name; a cleared
                // entry prints nothing.
                if ((!record->id.isEmpty() || !record->athlete.isEmpty()) && TRegForm->PrintLaneSummary)
                    FForm->Printing->PrintRibbon(row);
            } else if (col == RaceGridCol::Status) {
                const QString status = EditText;
                auto setStatus = [&status](s_RFID_trigger_data &e) { e.status = status; };
                FForm->Engine.EditTimeRecord(record, setStatus);
                // The lane's record and its times each hold a status, so the change is made on all
                // of them.
                if (Rows()->isGated()) {
                    bool hasTime = false;
                    for (int c = RaceGridModel::ColFirstTime; c <= RaceGridModel::ColLastTime; ++c)
                        if (TriggerRef t = Rows()->object(row, c)) {
                            FForm->Engine.EditTimeRecord(t, setStatus);
                            hasTime = true;
                        }
                    if (!hasTime) {
                        // The lane's result joins the race, so it is saved with it.
                        TriggerRef copy = std::make_shared<s_RFID_trigger_data>(*record);
                        FForm->InsertTimeRecord(copy, true, true);
                        // Set by hand only if inserting the copy has not already put a time into
                        // the row.
                        if (!Rows()->object(row, RaceGridModel::ColFirstTime))
                            Rows()->setObject(row, RaceGridModel::ColFirstTime, copy);
                    }
                }
                FForm->Records->RecalculateTimes();
                setFocus(Qt::OtherFocusReason);
            }
            // Logged after the change, so the entry shows the record as it now stands.
            if ((col == RaceGridCol::Athlete || col == RaceGridCol::Status) && vlmLog)
                vlmLog->LogEditRFIDTrigger(record.get());
        }
        FForm->Engine.RecountInOut();
        if (AdvanceAfterEdit) {
            EditFromTag = false;
            const int next = FindNextRow(row, AdvanceBackwards);
            if (next >= 0) {
                target = next;
                // The row number is turned back into a shown row, as FindNextRow returns a source
                // row.
                scrollTo(FProxy->index(ViewRow(next), col), QAbstractItemView::PositionAtCenter);
            } else {
                EditingCell = false;
            }
        } else {
            EditingCell = false;
        }
    }
    FForm->Engine.RefreshRaceSummaries();
    // Emptied before the next editor opens; otherwise a row without a record would start with this
    // row's text.
    EditText.clear();
    AdvanceAfterEdit = false;
    if (EditingCell) {
        // EditingCell is lowered around the call, so UpdateRaceStatus finds no edit under way in
        // this branch either, and is raised again for the editor about to open.
        EditingCell = false;
        FForm->UpdateRaceStatus();
        EditingCell = true;
        EditRow = target;
        viewport()->update();
        OpenEditor(col, target);
    } else {
        EditRow = EditCol = -1;
        FForm->UpdateRaceStatus();
        viewport()->update();
    }
}

// Opens the athlete editor on the first shown row that has a time but no name and may be edited.
// It does nothing while the grid is hidden or an edit is open, so it cannot take the editor away
// from a user who is typing.
void TvlmRaceGridView::EditFirstUnnamedRow()
{
    if (!isVisible() || EditingCell || IsEditorOpen())
        return;
    for (int v = 0; v < FProxy->rowCount(); ++v) {
        const int row = SourceRow(v);
        const TriggerRef record = FProxy->ShownRecord(row);
        // A time of 0 counts as no time yet, so such rows are passed over.
        if (record && record->time != 0 && record->athlete.isEmpty() &&
            RaceGridCanEditCell(RaceGridCol::Athlete, row)) {
            OpenEditor(RaceGridCol::Athlete, row);
            return;
        }
    }
}
