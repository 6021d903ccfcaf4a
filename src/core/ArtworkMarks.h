#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// The result-mark and unit-warning pictures of the shared image lists:
// "Extras" (coloured), "ExtrasBlack" and "ExtrasBlackSmall" (black, for
// printing) with the marks in their numbered order, and "LowIndicators".
namespace Artwork {

// How many images the shared list `listName` holds (2 for the two-look lists).
int ListImageCount(const QString &listName);
// Image `index` of one of the lists above; a null pixmap for any other list.
QPixmap MarkListImage(const QString &listName, QSize size, int index);

} // namespace Artwork
