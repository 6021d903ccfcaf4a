/*
 * Builds the header of a shown race as a two-row grid: names, comments and choice boxes above,
 * file name and start type below. The choice boxes sit in three panels, so that ApplyLayout can
 * show or hide a group at once. ChooseText puts a stored text into any of the boxes and falls back
 * to the first item. The widgets are public and nothing is connected here, so filling them and
 * reacting to them is up to the owner.
 */
#include "savedevents/SavedRaceHeader.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

QComboBox *box(QWidget *owner, const char *name, int width)
{
    auto *b = new QComboBox(owner);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumWidth(width);
    return b;
}

// Moves boxes that already exist into a new panel and lays them out in the order given. The panel
// becomes their parent, so it hides them with itself and also deletes them.
QWidget *panel(QWidget *owner, const char *name, std::initializer_list<QWidget *> parts)
{
    auto *p = new QWidget(owner);
    p->setObjectName(QString::fromLatin1(name));
    auto *row = new QHBoxLayout(p);
    row->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w : parts) {
        w->setParent(p);
        row->addWidget(w);
    }
    return p;
}

} // namespace

TSavedRaceHeader::TSavedRaceHeader(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("PanelHeader"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(10, 0, 10, 0);

    LabelEventName = new QLabel(QStringLiteral("Event Name:"), this);
    LabelEventName->setObjectName(QStringLiteral("LabelEventName"));
    EditEventName = new QLineEdit(this);
    EditEventName->setObjectName(QStringLiteral("EditEventName"));
    // The limit holds for text set by code too: setText cuts a longer name to its first 20
    // characters.
    EditEventName->setMaxLength(20);
    LabelComments = new QLabel(QStringLiteral("Comments:"), this);
    LabelComments->setObjectName(QStringLiteral("LabelComments"));
    EditComments = new QLineEdit(this);
    EditComments->setObjectName(QStringLiteral("EditComments"));
    EditComments->setMaxLength(20);

    ComboBoxEvent = box(this, "ComboBoxEvent", 150);
    PanelEventList = panel(this, "PanelEventList", {ComboBoxEvent});
    RaceTypeList = box(this, "RaceTypeList", 80);
    // The only box filled here. "Select" stands first because item 0 is what ChooseText takes when
    // a text is not found.
    RaceTypeList->addItems(
        {QStringLiteral("Select"), QStringLiteral("Heat"), QStringLiteral("Semi"), QStringLiteral("Final")});
    ComboBoxDivision = box(this, "ComboBoxDivision", 50);
    PanelRaceType = panel(this, "PanelRaceType", {RaceTypeList, ComboBoxDivision});
    ComboBoxAge = box(this, "ComboBoxAge", 70);
    ComboBoxGender = box(this, "ComboBoxGender", 50);
    PanelAgeGender = panel(this, "PanelAgeGender", {ComboBoxAge, ComboBoxGender});

    LabelFileNameTitle = new QLabel(QStringLiteral("File Name"), this);
    LabelFileNameTitle->setObjectName(QStringLiteral("LabelFileNameTitle"));
    LabelFileName = new QLabel(this);
    LabelFileName->setObjectName(QStringLiteral("LabelFileName"));
    LabelFileName->setCursor(Qt::PointingHandCursor);
    LabelStartFinishType = new QLabel(this);
    LabelStartFinishType->setObjectName(QStringLiteral("LabelStartFinishType"));

    grid->addWidget(LabelEventName, 0, 0);
    grid->addWidget(EditEventName, 0, 1);
    grid->addWidget(LabelComments, 0, 2);
    grid->addWidget(EditComments, 0, 3);
    // The leading stretch pushes the three panels to the right edge, and column 4, which alone has
    // a stretch factor, takes the spare width.
    auto *boxes = new QHBoxLayout;
    boxes->addStretch(1);
    boxes->addWidget(PanelEventList);
    boxes->addSpacing(10);
    boxes->addWidget(PanelRaceType);
    boxes->addSpacing(10);
    boxes->addWidget(PanelAgeGender);
    grid->addLayout(boxes, 0, 4);
    grid->addWidget(LabelFileNameTitle, 1, 0);
    grid->addWidget(LabelFileName, 1, 1, 1, 3);
    grid->addWidget(LabelStartFinishType, 1, 4, Qt::AlignRight);
    grid->setColumnStretch(4, 1);
}

// ComboBoxDivision lies inside PanelRaceType, so showDivision has a visible effect only together
// with showRaceType. With false and true the box stays out of sight until the panel is shown.
void TSavedRaceHeader::ApplyLayout(bool showAgeGender, bool showRaceType, bool showDivision)
{
    PanelEventList->show();
    PanelAgeGender->setVisible(showAgeGender);
    PanelRaceType->setVisible(showRaceType);
    ComboBoxDivision->setVisible(showDivision);
}

void TSavedRaceHeader::ChooseText(QComboBox *box, const QString &text)
{
    // findText compares the whole text and its case, and gives the first match or -1. In
    // RaceTypeList "Final" chooses item 3, while "final" falls back to item 0. An empty box gets
    // -1, no choice. A changed index emits currentIndexChanged, as a user's choice does.
    const int at = box->findText(text);
    box->setCurrentIndex(at >= 0 ? at : (box->count() > 0 ? 0 : -1));
}
