/*
 * Lays out the top row's widgets and edits single race-list entries. Each entry carries its icon
 * as a picture and as a plain number under RaceIconRole, because the number cannot be read back
 * from a QIcon. No signals are connected here, so whoever changes the race list or its selection
 * has to call UpdateStepButtons afterwards.
 */
#include "savedevents/SavedRaceSelector.h"

#include "core/vlmImageLists.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

namespace {

QIcon raceIcon(int icon)
{
    // Without the image lists an entry gets no picture, but its number is still stored by the
    // callers.
    if (!il || !il->TickCrossLock)
        return QIcon();
    const QPixmap picture = il->TickCrossLock->GetBitmap(icon);
    return picture.isNull() ? QIcon() : QIcon(picture);
}

} // namespace

TSavedRaceSelector::TSavedRaceSelector(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("PanelSelector"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);

    ComboBoxDate = new QComboBox(this);
    ComboBoxDate->setObjectName(QStringLiteral("ComboBoxDate"));
    ComboBoxDate->setMinimumWidth(190);
    row->addWidget(ComboBoxDate);
    ButtonSelectFile = new QPushButton(QStringLiteral("..."), this);
    ButtonSelectFile->setObjectName(QStringLiteral("ButtonSelectFile"));
    ButtonSelectFile->setFixedWidth(30);
    row->addWidget(ButtonSelectFile);

    ButtonPrevRace = new QToolButton(this);
    ButtonPrevRace->setObjectName(QStringLiteral("ButtonPrevRace"));
    ButtonPrevRace->setArrowType(Qt::LeftArrow);
    row->addWidget(ButtonPrevRace);
    ComboBoxRace = new QComboBox(this);
    ComboBoxRace->setObjectName(QStringLiteral("ComboBoxRace"));
    ComboBoxRace->setIconSize(QSize(25, 12));
    // The width hint follows the fixed length below instead of the longest entry, so long captions
    // do not widen the row.
    ComboBoxRace->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBoxRace->setMinimumContentsLength(60);
    row->addWidget(ComboBoxRace, 1);
    ButtonNextRace = new QToolButton(this);
    ButtonNextRace->setObjectName(QStringLiteral("ButtonNextRace"));
    ButtonNextRace->setArrowType(Qt::RightArrow);
    row->addWidget(ButtonNextRace);
}

void TSavedRaceSelector::SetRaceEntry(int index, const QString &text, int icon)
{
    if (index < 0 || index >= ComboBoxRace->count())
        return;
    ComboBoxRace->setItemText(index, text);
    ComboBoxRace->setItemIcon(index, raceIcon(icon));
    ComboBoxRace->setItemData(index, icon, RaceIconRole);
}

void TSavedRaceSelector::InsertRaceEntry(int index, const QString &text, int icon, const QVariant &data)
{
    // The role is written at the same index after the insert, so index has to lie between 0 and
    // the old count.
    ComboBoxRace->insertItem(index, raceIcon(icon), text, data);
    ComboBoxRace->setItemData(index, icon, RaceIconRole);
}

void TSavedRaceSelector::UpdateStepButtons()
{
    // With nothing selected this is -1 and both buttons hide. With three entries, 0 shows only
    // next, 1 both and 2 only previous.
    const int at = ComboBoxRace->currentIndex();
    ButtonPrevRace->setVisible(at > 0);
    ButtonNextRace->setVisible(at >= 0 && at < ComboBoxRace->count() - 1);
}
