#pragma once

#include <QString>

class QPainter;
class QRectF;

// Code 39 symbols drawn as bars, in place of a Code 39 font. A text is given
// as it would be set in such a font: "*" + data + "*", the stars being the
// start and stop characters. The symbol drawn for a font height h is h high
// and has modules of h / Code39ModulesPerHeight.
constexpr double Code39ModulesPerHeight = 24.0;

// The number of modules of the symbol, or -1 when the data holds a
// character Code 39 cannot encode.
int Code39ModuleCount(const QString &fontText);
// Width of the symbol at font height `height` (0 when it cannot be encoded).
double Code39Width(const QString &fontText, double height);
// Draws the bars into `rect`, stretched to fill it; false (nothing drawn)
// when the data cannot be encoded.
bool DrawCode39(QPainter &painter, const QRectF &rect, const QString &fontText);
