// The race-engine members of the shared race services: result marks of the
// result grids, the record arrow and the unit warning icons.

#include "radio/vlmSharedRace.h"

#include "core/vlmImageLists.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmPersonalBest.h"
#include "race/vlmRecordArrows.h"
#include "race/vlmResultMarks.h"
#include "race/vlmUnitWarningIcons.h"
#include "radio/RadioScreenLinks.h"
#include "radio/Unitdata.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>

void TvlmSharedRaceForm::AddCellMark(QAbstractItemModel *grid, int column, int row, int mark, Qt::Alignment alignment)
{
    AddResultMarkToCell(grid, column, row, mark, alignment);
}

void TvlmSharedRaceForm::RemoveCellMark(QAbstractItemModel *grid, int column, int row, int mark,
                                        Qt::Alignment alignment)
{
    RemoveResultMarkFromCell(grid, column, row, mark, alignment);
}

bool TvlmSharedRaceForm::HasCellMark(const QAbstractItemModel *grid, int column, int row, int mark) const
{
    return CellHasResultMark(grid, column, row, mark);
}

// Goes by rmRecord alone; a cell with other marks but not this one gives false.
bool TvlmSharedRaceForm::HasRecordMark(const QAbstractItemModel *grid, int column, int row) const
{
    return CellHasResultMark(grid, column, row, rmRecord);
}

void TvlmSharedRaceForm::ClearCellMarks(QAbstractItemModel *grid, int column, int row)
{
    // A model always tells its views of a change, so this repaints as well.
    ClearResultMarksOfCell(grid, column, row);
}

void TvlmSharedRaceForm::ClearCellMarksAndRepaint(QAbstractItemModel *grid, int column, int row)
{
    ClearResultMarksOfCell(grid, column, row);
}

void TvlmSharedRaceForm::GetCellMarksText(const QAbstractItemModel *grid, int column, int row, QString &text) const
{
    text = ResultMarksToLetters(ResultMarksOfCell(grid, column, row));
}

// Replaces the marks the cell had with those read from the letters and centres them; nothing is
// merged with the old list.
void TvlmSharedRaceForm::SetCellMarksFromText(QAbstractItemModel *grid, int column, int row, const QString &letters,
                                              const QString &timeText, const QString &athleteText)
{
    SetResultMarksOfCell(grid, column, row, ResultMarksFromLetters(letters, timeText, athleteText), Qt::AlignHCenter);
}

// Reads the cell's marks, lets ResultMarksWithPB work the result code into that list and stores
// the outcome centred. Without the personal best form, equalCounted is passed as false.
void TvlmSharedRaceForm::SetPBMark(QAbstractItemModel *grid, int column, int row, int pbResultCode)
{
    const bool equalCounted = vlmPersonalBestForm && vlmPersonalBestForm->IsEqualPBCounted();
    SetResultMarksOfCell(grid, column, row,
                         ResultMarksWithPB(ResultMarksOfCell(grid, column, row), pbResultCode, equalCounted),
                         Qt::AlignHCenter);
}

QString TvlmSharedRaceForm::GetResultCellHint(const QAbstractItemModel *grid, int column, int row,
                                              const QString &eventName, const QString &memberGuid,
                                              const QString &gender, const QString &age) const
{
    // Either form may be absent. Its part then reaches BuildResultCellHint as an empty text, as
    // does a record that was not found.
    const QString pbText =
        vlmPersonalBestForm ? vlmPersonalBestForm->GetMemberPBText(eventName, QString(), memberGuid) : QString();
    QString recordText;
    if (vlmCentreRecordsForm) {
        if (const s_centre_data_ptr record = vlmCentreRecordsForm->FindRecord(eventName, gender, age, QString()))
            recordText = record->result;
    }
    return BuildResultCellHint(ResultMarksOfCell(grid, column, row), pbText, recordText);
}

bool TvlmSharedRaceForm::ToggleRecordValidity(QAbstractItemModel *grid, int column, int row)
{
    return ToggleRecordValidityOfCell(grid, column, row);
}

// This and the letter tests below look at the text form of the marks and need no grid. They are
// case-sensitive: "CP" passes the tests for C and P, "cp" passes neither.
bool TvlmSharedRaceForm::HasRecordLetter(const QString &letters)
{
    return letters.contains(QLatin1Char('C'));
}

bool TvlmSharedRaceForm::HasInvalidRecordLetter(const QString &letters)
{
    return letters.contains(QLatin1Char('N'));
}

bool TvlmSharedRaceForm::HasPBLetter(const QString &letters)
{
    return letters.contains(QLatin1Char('P'));
}

bool TvlmSharedRaceForm::HasEqualPBLetter(const QString &letters)
{
    return letters.contains(QLatin1Char('E'));
}

bool TvlmSharedRaceForm::HasUploadedLetter(const QString &letters)
{
    return letters.contains(QLatin1Char('U'));
}

// The arrow object and its timer are made on the first call and reused by later ones, so a race
// that shows no arrow runs no timer.
void TvlmSharedRaceForm::ShowRecordArrow(QWidget *grid, const QRect &cellRect)
{
    if (!RecordArrows) {
        RecordArrows = new TRecordArrows(this);
        // A picture already in CRArrow is kept; the built-in one only fills the gap.
        if (CRArrow.isNull())
            CRArrow = TRecordArrows::MakeArrowPicture();
    }
    // Handed over on each call, so a CRArrow changed since the last arrow is picked up.
    RecordArrows->SetPicture(CRArrow);
    // Started once and left running, so Tick is called about ten times a second from the first
    // arrow on.
    if (!TimerCRFlash) {
        TimerCRFlash = new QTimer(this);
        TimerCRFlash->setInterval(100);
        connect(TimerCRFlash, &QTimer::timeout, this, &TvlmSharedRaceForm::TimerCRFlashTimer);
        TimerCRFlash->start();
    }
    RecordArrows->Show(grid, cellRect);
}

void TvlmSharedRaceForm::TimerCRFlashTimer()
{
    if (RecordArrows)
        RecordArrows->Tick();
}

// Leaves the picture in UnitWarningIcon and returns whether a warning is due. It also moves the
// unit's icon cycle on, so a call is not a mere query.
bool TvlmSharedRaceForm::GetUnitWarningIcon(s_unit_data *unit, s_unit_data *partner)
{
    if (!unit || !partner)
        return false;
    TUnitWarningFacts facts;
    facts.UnitState = unit->state;
    // Capped before narrowing: 256 would otherwise wrap to 0 and look like an empty battery, while
    // 255 stays above the low limit.
    facts.Battery = quint8(qMin<quint16>(unit->battery, 255));
    facts.Reception = unit->reception;
    facts.PartnerIsGate = IsGateType(partner->type);
    facts.PartnerRaceSynced = (partner->flags & UNIT_FLAG_RACE_SYNCED) != 0;
    facts.SetupScreenVisible = RadioLinks.isSetupScreenVisible();
    // The unit's place in the rotation lives in its own record. It is copied out, stepped and
    // written back below; without the write-back the unit would stay on the same warning.
    // IconTick, in contrast, is shared by the units.
    TUnitWarningCycle cycle{unit->warning_index, unit->warning_time};
    const int icon = NextUnitWarningIcon(GetMSecClock(), IconTick, facts, cycle);
    unit->warning_index = cycle.Index;
    unit->warning_time = cycle.LastChange;
    if (icon == uwiNone)
        return false;
    // Without the image list the picture is null but the result is still true, so callers that
    // draw must test the picture too.
    UnitWarningIcon = il && il->LowIndicators ? il->LowIndicators->GetBitmap(icon) : QPixmap();
    return true;
}

void TvlmSharedRaceForm::DrawUnitWarningIconForAt(QPixmap *bitmap, s_unit_data *unit, s_unit_data *partner, int x,
                                                  int y)
{
    // Checked before GetUnitWarningIcon, so that a bitmap that cannot be drawn on does not step
    // the unit's cycle.
    if (!bitmap || bitmap->isNull() || !unit || !partner)
        return;
    if (!GetUnitWarningIcon(unit, partner) || UnitWarningIcon.isNull())
        return;
    QPainter painter(bitmap);
    painter.drawPixmap(x, y, UnitWarningIcon);
}

void TvlmSharedRaceForm::DrawUnitWarningIconFor(QPixmap *bitmap, s_unit_data *unit, s_unit_data *partner)
{
    // Needed here because the height is read before DrawUnitWarningIconForAt makes its own checks.
    if (!bitmap)
        return;
    const QPoint place = UnitWarningIconPlace(bitmap->height());
    DrawUnitWarningIconForAt(bitmap, unit, partner, place.x(), place.y());
}

// The unit stands in as its own partner, so the gate and sync rule is judged on its own type and
// flags.
void TvlmSharedRaceForm::DrawUnitWarningIcon(QPixmap *bitmap, s_unit_data *unit)
{
    DrawUnitWarningIconFor(bitmap, unit, unit);
}

void TvlmSharedRaceForm::DrawUnitWarningIconAt(QPixmap *bitmap, s_unit_data *unit, int x, int y)
{
    DrawUnitWarningIconForAt(bitmap, unit, unit, x, y);
}

void SetImageFromList(QLabel *image, const TImageList *list, int index)
{
    if (!image)
        return;
    // Cleared first, so a missing list or picture leaves the label empty instead of showing the
    // previous icon.
    image->clear();
    if (!list)
        return;
    const QPixmap picture = list->GetBitmap(index);
    if (!picture.isNull())
        image->setPixmap(picture);
}
