/*
 * Builds the tour overlay and reports clicks on it. The constructor makes the child widgets once,
 * with the step controls, popup and arrows hidden, and whoever runs the tour then fills, places
 * and shows them for each step. SizePopup() lays out the popup's inside, and StepControls() gives
 * the widgets that change from step to step so that they can be handled together. Clicks leave as
 * three signals: one for a marker with its step number, one for Skip, and one for a press
 * elsewhere.
 */
#include "setup/SetupTourPanel.h"

#include "core/TClickImage.h"

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace {

const QColor HintBlue(21, 99, 156);
// The style sheet of the popup borders repeats these numbers, so both have to change together or
// corners and borders will differ.
const QColor FrameBlue(79, 129, 189);
constexpr int FrameInset = 15;
constexpr int FrameWidth = 7;
constexpr int MarkerSize = 24;

// Draws a filled triangle on a transparent 30 by 30 picture, its tip in the middle of the side it
// points to. Any direction other than left or up gives the downward one.
QPixmap arrowPicture(Qt::ArrowType direction)
{
    QPixmap pixmap(30, 30);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(FrameBlue);
    QPolygonF shape;
    switch (direction) {
    case Qt::LeftArrow:
        shape << QPointF(0, 15) << QPointF(30, 0) << QPointF(30, 30);
        break;
    case Qt::UpArrow:
        shape << QPointF(15, 0) << QPointF(30, 30) << QPointF(0, 30);
        break;
    default:
        shape << QPointF(15, 30) << QPointF(0, 0) << QPointF(30, 0);
        break;
    }
    p.drawPolygon(shape);
    return pixmap;
}

QPixmap markerPicture(bool current)
{
    QPixmap pixmap(MarkerSize, MarkerSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(FrameBlue, 2));
    p.setBrush(current ? FrameBlue : QColor(Qt::white));
    // The inset leaves room for the outline: the circle runs from 3 to 21, and half of the 2 pixel
    // pen reaches out to 2 and 22, inside the 24 pixel picture.
    p.drawEllipse(QRectF(3, 3, MarkerSize - 6, MarkerSize - 6));
    return pixmap;
}

// Labels start hidden, so one that should be visible from the beginning needs its own show(). The
// owner deletes them as its children.
QLabel *picture(QWidget *owner, const char *name)
{
    auto *label = new QLabel(owner);
    label->setObjectName(QString::fromLatin1(name));
    label->hide();
    return label;
}

} // namespace

TSetupTourPanel::TSetupTourPanel(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("Panel"));
    setAutoFillBackground(true);
    Image1 = picture(this, "Image1");
    Image1->setScaledContents(true);
    Image1->show();
    Image2 = picture(this, "Image2");
    Image2->setScaledContents(true);
    Image2->show();

    LabelHint = picture(this, "LabelHint");
    LabelHint->setAlignment(Qt::AlignCenter);
    LabelHint->setWordWrap(true);
    QFont big = LabelHint->font();
    big.setPixelSize(32);
    LabelHint->setFont(big);
    LabelHint->setStyleSheet(QStringLiteral("color: rgb(21, 99, 156);"));

    ImageComboBox = picture(this, "ImageComboBox");
    Image3 = picture(this, "Image3");
    Image3->setScaledContents(true);
    LabelNumberOfLanes2 = picture(this, "LabelNumberOfLanes2");
    ComboBoxNumberOfLanes2 = new QComboBox(this);
    ComboBoxNumberOfLanes2->setObjectName(QStringLiteral("ComboBoxNumberOfLanes2"));
    ComboBoxNumberOfLanes2->hide();
    LabelStartLane2 = picture(this, "LabelStartLane2");
    ComboBoxStartLane2 = new QComboBox(this);
    ComboBoxStartLane2->setObjectName(QStringLiteral("ComboBoxStartLane2"));
    ComboBoxStartLane2->hide();
    ButtonRace2 = new QPushButton(this);
    ButtonRace2->setObjectName(QStringLiteral("ButtonRace2"));
    ButtonRace2->hide();
    // The button takes its own mouse presses, so they don't reach mousePressEvent(); this
    // connection reports them the same way, on press and not on release.
    connect(ButtonRace2, &QPushButton::pressed, this, &TSetupTourPanel::Clicked);

    PanelPopup = new QWidget(this);
    PanelPopup->setObjectName(QStringLiteral("PanelPopup"));
    PanelPopup->hide();
    ImagePopupBG = picture(PanelPopup, "ImagePopupBG");
    ImagePopupBG->show();
    for (size_t i = 0; i < PopupBorders.size(); ++i) {
        PopupBorders[i] = new QWidget(PanelPopup);
        PopupBorders[i]->setStyleSheet(QStringLiteral("background: rgb(79, 129, 189);"));
    }
    for (size_t i = 0; i < PopupCorners.size(); ++i) {
        QPixmap corner(FrameWidth * 2, FrameWidth * 2);
        corner.fill(FrameBlue);
        PopupCorners[i] = new QLabel(PanelPopup);
        PopupCorners[i]->setPixmap(corner);
    }
    LabelPopup = new QLabel(PanelPopup);
    LabelPopup->setObjectName(QStringLiteral("LabelPopup"));
    LabelPopup->setAlignment(Qt::AlignCenter);
    LabelPopup->setWordWrap(true);
    QFont popupFont = LabelPopup->font();
    popupFont.setPixelSize(24);
    LabelPopup->setFont(popupFont);
    LabelPopup->setStyleSheet(QStringLiteral("color: rgb(21, 99, 156);"));
    HintArrowLeft = picture(this, "HintArrowLeft");
    HintArrowLeft->setPixmap(arrowPicture(Qt::LeftArrow));
    HintArrowTop = picture(this, "HintArrowTop");
    HintArrowTop->setPixmap(arrowPicture(Qt::UpArrow));
    HintArrowBottom = picture(this, "HintArrowBottom");
    HintArrowBottom->setPixmap(arrowPicture(Qt::DownArrow));
    // No layout manages the overlay, so each arrow needs its size set to that of its picture.
    for (QLabel *arrow : {HintArrowLeft, HintArrowTop, HintArrowBottom})
        arrow->resize(arrow->pixmap().size());

    for (size_t i = 0; i < Tabs.size(); ++i) {
        Tabs[i] = picture(this, "Tab");
        Tabs[i]->setObjectName(QStringLiteral("Tab%1").arg(i + 1));
        Tabs[i]->setPixmap(markerPicture(true));
        Tabs[i]->resize(MarkerSize, MarkerSize);
        Tabs[i]->show();
        // The cover is made after the marker and so lies above it. While both stand in the same
        // place the hollow picture hides the filled one, and hiding the cover reveals the current
        // step.
        ShowTabs[i] = new TClickImage(this);
        ShowTabs[i]->setObjectName(QStringLiteral("ShowTab%1").arg(i + 1));
        ShowTabs[i]->setPixmap(markerPicture(false));
        ShowTabs[i]->resize(MarkerSize, MarkerSize);
        ShowTabs[i]->setCursor(Qt::PointingHandCursor);
        // A copy for the lambda, counted from 1 as TabClicked() promises, while i goes on from 0
        // to 5.
        const int step = int(i) + 1;
        connect(ShowTabs[i], &TClickImage::OnClick, this, [this, step] { emit TabClicked(step); });
    }
    LabelSkip = new TClickImage(this);
    LabelSkip->setObjectName(QStringLiteral("LabelSkip"));
    LabelSkip->setText(QStringLiteral("Skip"));
    LabelSkip->setFont(big);
    LabelSkip->setStyleSheet(QStringLiteral("color: rgb(21, 99, 156);"));
    LabelSkip->setCursor(Qt::PointingHandCursor);
    LabelSkip->adjustSize();
    connect(LabelSkip, &TClickImage::OnClick, this, &TSetupTourPanel::SkipClicked);
    hide();
}

// Takes the height first, then the width. At 400 wide and 200 high the frame runs from 15 to 385
// and 15 to 185, with the right border at x 378.
void TSetupTourPanel::SizePopup(int height, int width)
{
    PanelPopup->resize(width, height);
    ImagePopupBG->setGeometry(0, 0, width, height);
    const int inner = width - 2 * FrameInset;
    const int innerHeight = height - 2 * FrameInset;
    PopupBorders[0]->setGeometry(FrameInset, FrameInset, inner, FrameWidth);
    PopupBorders[1]->setGeometry(FrameInset, height - FrameInset - FrameWidth, inner, FrameWidth);
    PopupBorders[2]->setGeometry(FrameInset, FrameInset, FrameWidth, innerHeight);
    PopupBorders[3]->setGeometry(width - FrameInset - FrameWidth, FrameInset, FrameWidth, innerHeight);
    // Corner squares are 14 pixels and stick out 3 beyond the frame, since 7 / 2 is 3 in whole
    // numbers. At width 400 the left one starts at 12 and the right one at 374, ending at 388.
    const int c = FrameWidth * 2;
    PopupCorners[0]->setGeometry(FrameInset - FrameWidth / 2, FrameInset - FrameWidth / 2, c, c);
    PopupCorners[1]->setGeometry(width - FrameInset - c + FrameWidth / 2, FrameInset - FrameWidth / 2, c, c);
    PopupCorners[2]->setGeometry(FrameInset - FrameWidth / 2, height - FrameInset - c + FrameWidth / 2, c, c);
    PopupCorners[3]->setGeometry(width - FrameInset - c + FrameWidth / 2, height - FrameInset - c + FrameWidth / 2, c,
                                 c);
    // The text keeps 4 pixels off the frame, 26 from each side: 400 by 200 leaves 348 by 148. A
    // popup narrower or lower than 52 gets a size of 0 there, not a negative one.
    const int pad = FrameInset + FrameWidth + 4;
    LabelPopup->setGeometry(pad, pad, qMax(0, width - 2 * pad), qMax(0, height - 2 * pad));
}

// Leaves out the two screen pictures, the markers and Skip, which stay through the steps. The
// popup's frame and text follow PanelPopup as its children.
QList<QWidget *> TSetupTourPanel::StepControls() const
{
    return {ImageComboBox, Image3,    LabelNumberOfLanes2, ComboBoxNumberOfLanes2, LabelStartLane2, ComboBoxStartLane2,
            ButtonRace2,   LabelHint, HintArrowLeft,       HintArrowTop,           HintArrowBottom, PanelPopup};
}

void TSetupTourPanel::mousePressEvent(QMouseEvent *event)
{
    // The pictures, the popup and the texts pass their clicks on to here.
    if (event->button() == Qt::LeftButton)
        emit Clicked();
    // Accepting the press, whichever button it was, keeps it from passing on to the parent widget
    // under the overlay.
    event->accept();
}
