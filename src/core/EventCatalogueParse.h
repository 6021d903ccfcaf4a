#pragma once

#include <QString>

// Texts of the event catalogue, member lists and downloads as numbers and
// positions. None keeps state; the catalogue is the settings store's (TRegForm).

// Position of the catalogue event with exactly this name, searched from
// entry 1; the catalogue size when no entry has it.
int FindEventCatalogueIndex(const QString &eventName);
// The age text as a whole number; 105 (no age slot) when it is not one.
int ParseAge(const QString &age);
// 0 male, 1 female, 2 mixed, 3 not recognised (exact comparison).
int ParseGender(const QString &gender);
// A result text as a comparable number: milliseconds for time formats,
// centimetres for distance formats, 0 for an empty text or unknown format.
int ParseResultFormat(const QString &result, const QString &format);
// "h:m:s.f" as seconds with three decimals ("1:02:03.4" gives "3723.400");
// a fraction of one or two digits counts tenths or hundredths. Empty when
// a part is missing or no number.
QString TimeTextToSecondsText(const QString &text);
