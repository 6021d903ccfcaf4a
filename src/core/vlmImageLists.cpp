/*
 * Creates the shared image lists, fills them from Artwork and draws their images into labels. Til
 * expands VLM_IMAGE_LISTS to make each list under its member's name, loads its images by that
 * name, and then points the state arrays at the coloured lists. Draw goes through ShowPicture,
 * which skips a label that already shows the same image.
 */
#include "core/vlmImageLists.h"

#include "core/Artwork.h"
#include "core/ArtworkMarks.h"

#include <QLabel>

Til *il = nullptr;

TImageList::TImageList(const QString &name, int width, int height) : Name(name), Width(width), Height(height) {}

QPixmap TImageList::GetBitmap(int index) const
{
    if (index < 0 || index >= Images.size())
        return QPixmap();
    return Images.at(index);
}

void TImageList::Draw(QLabel *target, int index) const
{
    if (!target || index < 0 || index >= Images.size())
        return;
    ShowPicture(target, Images.at(index));
}

void ShowPicture(QLabel *target, const QPixmap &picture)
{
    if (!target)
        return;
    const QPixmap shown = target->pixmap();
    // Equal keys mean the same pixmap data, so the costlier pixel comparison below is skipped.
    if (shown.cacheKey() == picture.cacheKey())
        return;
    // A picture drawn afresh (a unit's state with its warning mark) is a new
    // pixmap each time; its pixels tell whether it changed.
    if (!shown.isNull() && !picture.isNull() && shown.size() == picture.size() &&
        shown.devicePixelRatio() == picture.devicePixelRatio() && shown.toImage() == picture.toImage())
        return;
    target->setPixmap(picture);
}

void TImageList::Add(const QPixmap &image)
{
    // scaled ignores the aspect ratio by default: a 220 by 50 image in a 110 by 50 list is
    // squeezed to half its width.
    Images.append(image.size() == QSize(Width, Height) ? image : image.scaled(Width, Height));
}

Til::Til(QObject *owner) : QObject(owner)
{
#define VLM_CREATE_LIST(name, w, h)                                                                                    \
    name = new TImageList(QStringLiteral(#name), w, h);                                                                \
    FLists.append(name);
    VLM_IMAGE_LISTS(VLM_CREATE_LIST)
#undef VLM_CREATE_LIST
    for (TImageList *list : FLists)
        for (int i = 0; i < Artwork::ListImageCount(list->Name); ++i)
            list->Add(Artwork::ListImage(list->Name, QSize(list->Width, list->Height), i));

    // Runs after the lists exist, or the arrays would hold null pointers.
    SmallStateButtons = {ButtonGreySmall, ButtonGreenSmall, ButtonAmberSmall, ButtonGreySmall, ButtonRedSmall,
                         ButtonRedSmall,  ButtonRedSmall,   ButtonAmberSmall, ButtonBlueSmall};
    StateButtons = {ButtonGrey, ButtonGreen, ButtonAmber, ButtonGrey, ButtonRed,
                    ButtonRed,  ButtonRed,   ButtonAmber, ButtonBlue};
}

Til::~Til()
{
    qDeleteAll(FLists);
}
