#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// The program's own pictures. Nothing is loaded from disk: every bitmap is
// painted once on first use and kept for the life of the process.
namespace Artwork {

// The 32 pieces of the skinned push button, numbered 500 to 531:
// 500 + 8 * look + 2 * part + pressed (part 0 left end 16x44, 1 right end
// 19x44, 2 top band 50x11, 3 bottom band 50x10). A null pixmap for any other
// number.
QPixmap ButtonPiece(int resourceId);

// Image `index` of the shared image list `listName` at `size`. Button lists
// hold the released look at index 0 and the pressed look at index 1.
QPixmap ListImage(const QString &listName, QSize size, int index);

// A picture of one desktop RFID reader model for the reader help sheet.
QPixmap ReaderPicture(const QString &model, QSize size);

// The background of the small borderless message windows.
QPixmap PanelBackground(QSize size);

} // namespace Artwork
