#pragma once

// The unit warning icons drawn on unit pictures. One of the shared race
// services' parts: the icon tick is shared by every picture drawn.

#include <QObject>
#include <QPixmap>
#include <QtGlobal>

struct s_unit_data;

class TUnitWarningIconPainter : public QObject
{
    Q_OBJECT

  public:
    explicit TUnitWarningIconPainter(QObject *parent = nullptr);

    // Steps the unit's icon; true with the icon in UnitWarningIcon when it shows one.
    bool GetUnitWarningIcon(s_unit_data *unit, s_unit_data *partner);
    void DrawUnitWarningIconForAt(QPixmap *bitmap, s_unit_data *unit, s_unit_data *partner, int x, int y);
    void DrawUnitWarningIconFor(QPixmap *bitmap, s_unit_data *unit, s_unit_data *partner);
    void DrawUnitWarningIcon(QPixmap *bitmap, s_unit_data *unit);
    void DrawUnitWarningIconAt(QPixmap *bitmap, s_unit_data *unit, int x, int y);
    quint32 IconTick = 0;    // race clock of the last one-second icon step
    QPixmap UnitWarningIcon; // the icon chosen last
};

// The painter of the shared race services (vlmSharedRaceForm).
TUnitWarningIconPainter &UnitWarningIcons();
