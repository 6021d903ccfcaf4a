#pragma once

// The member entry of a gated race lane, shared by the race grid and the
// missing-entries list: the member lookup of a typed text and the warnings
// asked before the entry is stored.

#include "racefiles/CSVGatedStore.h"

#include <QList>
#include <QString>

class QColor;
class QPainter;
class QRect;
class QWidget;

struct GatedMemberFound
{
    bool found = false;
    QString guid, number, name, age, gender, club;
};

// The member a typed text names; for an unknown text the text itself as the
// number (when it is a whole number) or the name.
GatedMemberFound GatedLookupMember(const QString &text);

// The duplicate, age/gender and unknown-member warnings for entering the
// text `typed` (found as `m`) into a lane of `race`, compared with the lanes
// `otherLanes`. The age/gender question is a confirmation box when
// `lanesAsQuestion`, else an information box. False when the user answered
// No to any of them; `lanesAsked` tells whether the age/gender one was asked.
bool GatedConfirmMemberEntry(const s_csv_gated &race, const QList<int> &otherLanes, const GatedMemberFound &m,
                             bool lanesAsQuestion, bool &lanesAsked, QWidget *parent);
// One of "Warn Multiple", "Warn Unknown", "Warn Age Gender", "Show Age Gender" is on.
bool GatedEntryChecksOn();

// An athlete cell that awaits an entry: its text, and a one-pixel outline
// along its four edges in the colour red 75, green 172, blue 198.
void PaintAwaitingEntryCell(QPainter &painter, const QRect &rect, const QString &text, const QColor &textColour);
