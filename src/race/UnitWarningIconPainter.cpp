// The unit warning icons drawn on unit pictures (lost race sync, low signal,
// low battery), stepped once a second of race clock for every unit shown.

#include "race/UnitWarningIconPainter.h"

#include "core/vlmImageLists.h"
#include "race/vlmUnitWarningIcons.h"
#include "radio/RadioScreenLinks.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"

#include <QPainter>

// Chooses the warning icon a unit should show at the moment and paints it onto the unit's picture.
// The drawing calls all lead to DrawUnitWarningIconForAt, which steps the unit's icon cycle
// through GetUnitWarningIcon and paints the pixmap left in UnitWarningIcon. The position in the
// cycle is kept in the unit itself, while IconTick and the last pixmap are shared by all units, so
// the pixmap has to be used before the next unit is stepped.
TUnitWarningIconPainter::TUnitWarningIconPainter(QObject *parent) : QObject(parent) {}

TUnitWarningIconPainter &UnitWarningIcons()
{
    return vlmSharedRaceForm->Part<TUnitWarningIconPainter>();
}

bool TUnitWarningIconPainter::GetUnitWarningIcon(s_unit_data *unit, s_unit_data *partner)
{
    if (!unit || !partner)
        return false;
    TUnitWarningFacts facts;
    facts.UnitState = unit->state;
    // Clamped before narrowing to a byte: 300 becomes 255, where a plain cast would wrap to 44.
    facts.Battery = quint8(qMin<quint16>(unit->battery, 255));
    facts.Reception = unit->reception;
    facts.PartnerIsGate = IsGateType(partner->type);
    facts.PartnerRaceSynced = (partner->flags & UNIT_FLAG_RACE_SYNCED) != 0;
    facts.SetupScreenVisible = RadioLinks.isSetupScreenVisible();
    // The step works on a copy of the unit's cycle, so index and time are written back below even
    // when no icon is to be shown.
    TUnitWarningCycle cycle{unit->warning_index, unit->warning_time};
    const int icon = NextUnitWarningIcon(TvlmSharedRaceForm::GetMSecClock(), IconTick, facts, cycle);
    unit->warning_index = cycle.Index;
    unit->warning_time = cycle.LastChange;
    if (icon == uwiNone)
        return false;
    // Without the image list the pixmap is null but the result is still true, which is why the
    // drawing code tests the pixmap as well.
    UnitWarningIcon = il && il->LowIndicators ? il->LowIndicators->GetBitmap(icon) : QPixmap();
    return true;
}

void TUnitWarningIconPainter::DrawUnitWarningIconForAt(QPixmap *bitmap, s_unit_data *unit, s_unit_data *partner, int x,
                                                  int y)
{
    // Tested first, so that a picture that cannot be painted does not step the unit's cycle.
    if (!bitmap || bitmap->isNull() || !unit || !partner)
        return;
    if (!GetUnitWarningIcon(unit, partner) || UnitWarningIcon.isNull())
        return;
    QPainter painter(bitmap);
    painter.drawPixmap(x, y, UnitWarningIcon);
}

void TUnitWarningIconPainter::DrawUnitWarningIconFor(QPixmap *bitmap, s_unit_data *unit, s_unit_data *partner)
{
    if (!bitmap)
        return;
    const QPoint place = UnitWarningIconPlace(bitmap->height());
    DrawUnitWarningIconForAt(bitmap, unit, partner, place.x(), place.y());
}

void TUnitWarningIconPainter::DrawUnitWarningIcon(QPixmap *bitmap, s_unit_data *unit)
{
    // The unit stands in as its own partner, so the gate and race-sync facts are taken from the
    // unit itself.
    DrawUnitWarningIconFor(bitmap, unit, unit);
}

void TUnitWarningIconPainter::DrawUnitWarningIconAt(QPixmap *bitmap, s_unit_data *unit, int x, int y)
{
    DrawUnitWarningIconForAt(bitmap, unit, unit, x, y);
}
