/*
 * Paints the lane display's pictures in code and builds its controls at their starting places. The
 * constructor sets out gate positions 0 to 14 and lanes 1 to 14 by formula, then continueArray()
 * carries the lane and gate arrays on to their full length by repeating the step between the last
 * two controls. The dividers read the places of the finished gate pictures, and the update buttons
 * those of the finished status pictures, so both come after that. Slot 0 of a lane array is lane
 * 1, while slot 0 of a gate array is the end gate.
 */
#include "setup/SetupLanePanel.h"

#include "core/TClickImage.h"
#include "core/TShape.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <type_traits>

namespace {

// The space above a gate holds its status picture, 20 pixels higher, and the update button, 8
// higher still at y 2. A GateTop below 28 would cut that button off.
constexpr int GateTop = 30;
constexpr int GateWidth = 40;
constexpr int GateHeight = 90;

// The gate picture: a post with its four beam windows.
QPixmap gatePicture()
{
    QPixmap pixmap(GateWidth, GateHeight);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x40, 0x40, 0x40));
    p.drawRoundedRect(QRectF(12, 0, 16, GateHeight), 4, 4);
    p.setBrush(QColor(0xA8, 0xDA, 0xF5));
    // The windows are 8 pixels wide on a 16 pixel post, both centred on x 20, with tops at y 10,
    // 30, 50 and 70.
    for (int n = 0; n < 4; ++n)
        p.drawRect(QRectF(16, 10 + n * 20, 8, 8));
    return pixmap;
}

// The disc lies one pixel in from each edge, which leaves room for its smoothed rim: 14 across for
// a size of 16.
QPixmap roundPicture(const QColor &colour, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(1, 1, size - 2, size - 2);
    return pixmap;
}

// A sun, bright or dim.
QPixmap sunPicture(bool bright)
{
    QPixmap pixmap(50, 50);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = bright ? QColor(0xFF, 0xC8, 0x00) : QColor(0xC8, 0xC8, 0xC8);
    p.setPen(QPen(colour, 3));
    for (int n = 0; n < 8; ++n) {
        // Without save and restore the shifts and turns would add up from ray to ray. Each ray
        // runs from 15 to 22 pixels from the centre, outside the disc of radius 12.
        p.save();
        p.translate(25, 25);
        p.rotate(n * 45);
        p.drawLine(0, 15, 0, 22);
        p.restore();
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(25, 25), 12, 12);
    return pixmap;
}

// A broad arrow pointing right or left.
QPixmap arrowPicture(bool right)
{
    QPixmap pixmap(50, 50);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x15, 0x63, 0x9C));
    QPolygonF arrow{{5, 20}, {28, 20}, {28, 10}, {45, 25}, {28, 40}, {28, 30}, {5, 30}};
    // Mirrored about x 25, the tip at 45 goes to 5. The shape is the same above and below its
    // middle, so y stays.
    if (!right) {
        for (QPointF &pt : arrow)
            pt.setX(50 - pt.x());
    }
    p.drawPolygon(arrow);
    return pixmap;
}

// The small arrow on a gate's base.
QPixmap basePicture(bool right)
{
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x60, 0x60, 0x60));
    QPolygonF arrow{{1, 4}, {7, 4}, {7, 0}, {13, 7}, {7, 14}, {7, 10}, {1, 10}};
    if (!right) {
        for (QPointF &pt : arrow)
            pt.setX(14 - pt.x());
    }
    p.drawPolygon(arrow);
    return pixmap;
}

} // namespace

// Makes each control from the two before it, so `designed` must be at least 2 and the slots below
// it already filled. Whether a control is hidden is not carried over; the caller has to see to
// that.
template <class W, size_t N> void TSetupLanePanel::continueArray(std::array<W *, N> &array, int designed)
{
    for (int n = designed; n < int(N); ++n) {
        W *before = array[size_t(n - 1)];
        W *beforeThat = array[size_t(n - 2)];
        auto *w = new W(before->parentWidget());
        w->setObjectName(before->objectName().section(QLatin1Char('_'), 0, 0) + QLatin1Char('_') + QString::number(n));
        w->resize(before->size());
        // With gate 13 at x 852 and gate 14 at 916, gate 15 lands at 2 * 916 - 852 = 980, the same
        // step of 64.
        w->move(2 * before->x() - beforeThat->x(), before->y());
        if constexpr (std::is_base_of_v<QLabel, W>) {
            w->setFont(before->font());
            w->setCursor(before->cursor());
            w->setAlignment(before->alignment());
            // A label without a picture is a lane number, so "14" is followed by "15". A picture
            // control repeats the picture before it.
            if (before->pixmap().isNull())
                w->setText(QString::number(before->text().toInt() + 1));
            else
                w->setPixmap(before->pixmap());
        }
        array[size_t(n)] = w;
    }
}

TSetupLanePanel::TSetupLanePanel(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("PanelUnits"));
    ScrollBoxUnits = new QScrollArea(this);
    ScrollBoxUnits->setObjectName(QStringLiteral("ScrollBoxUnits"));
    ScrollBoxUnits->setFrameShape(QFrame::NoFrame);
    // The strip keeps its own width of 40 + 20 * 64 = 1320 pixels and scrolls in the 960 pixel
    // box, instead of being fitted to it.
    ScrollBoxUnits->setWidgetResizable(false);
    ScrollBoxUnits->setGeometry(0, 40, 960, 250);
    LaneStrip = new QWidget;
    LaneStrip->setObjectName(QStringLiteral("LaneStrip"));
    LaneStrip->resize(40 + GateCount * GateSpacing, 230);
    ScrollBoxUnits->setWidget(LaneStrip);

    const QPixmap gate = gatePicture();
    const QPixmap base = roundPicture(QColor(0x90, 0x90, 0x90), 24);
    const QPixmap status = roundPicture(QColor(0xC0, 0xC0, 0xC0), 16);
    const QPixmap remove = roundPicture(QColor(0xD0, 0x30, 0x30), 14);
    const QPixmap trigger = roundPicture(QColor(0x15, 0x63, 0x9C), 20);

    // The designed controls: the end gate and lanes 1 to 14.
    auto gateLeft = [](int position) { return 20 + position * GateSpacing; };
    // A lane has a gate on either side, so there is one more gate position than lanes: n = 0 makes
    // only gate controls, and lane n goes to slot n - 1. For the same reason the gate arrays are
    // continued from DesignedLanes + 1 and the lane arrays from DesignedLanes.
    for (int n = 0; n <= DesignedLanes; ++n) {
        auto *g = new TClickImage(LaneStrip);
        g->setObjectName(n == 0 ? QStringLiteral("EndGate") : QStringLiteral("Gate_%1").arg(n));
        g->setPixmap(gate);
        g->setGeometry(gateLeft(n), GateTop, GateWidth, GateHeight);
        GateImages[size_t(n)] = g;

        auto *b = new TClickImage(LaneStrip);
        b->setObjectName(n == 0 ? QStringLiteral("EndGateBase") : QStringLiteral("GateBase_%1").arg(n));
        b->setPixmap(base);
        b->setAlignment(Qt::AlignCenter);
        b->setGeometry(gateLeft(n) + 8, GateTop + GateHeight + 2, 24, 24);
        GateBases[size_t(n)] = b;

        auto *s = new TClickImage(LaneStrip);
        s->setObjectName(n == 0 ? QStringLiteral("EndStatus") : QStringLiteral("GateStatus_%1").arg(n));
        s->setPixmap(status);
        s->setGeometry(gateLeft(n) + 12, GateTop - 20, 16, 16);
        GateStatusImages[size_t(n)] = s;

        auto *r = new TClickImage(LaneStrip);
        r->setObjectName(n == 0 ? QStringLiteral("EndRemove") : QStringLiteral("GateRemove_%1").arg(n));
        r->setPixmap(remove);
        r->setCursor(Qt::PointingHandCursor);
        r->setGeometry(gateLeft(n) + 13, GateTop + GateHeight + 30, 14, 14);
        r->hide();
        GateRemoveButtons[size_t(n)] = r;

        if (n >= 1) {
            auto *l = new QLabel(QString::number(n), LaneStrip);
            l->setObjectName(n == 1 ? QStringLiteral("Lane1") : QStringLiteral("Lane_%1").arg(n));
            QFont f = l->font();
            f.setPointSize(12);
            f.setBold(true);
            l->setFont(f);
            l->setAlignment(Qt::AlignCenter);
            // Label and trigger share a centre: for lane 1 the label covers x 52 to 116 and the
            // trigger 74 to 94, both centred on 84.
            l->setGeometry(gateLeft(n) - GateSpacing / 2, GateTop + GateHeight + 50, GateSpacing, 20);
            LaneLabels[size_t(n - 1)] = l;

            auto *t = new TClickImage(LaneStrip);
            t->setObjectName(QStringLiteral("LaneTrigger_%1").arg(n));
            t->setPixmap(trigger);
            t->setGeometry(gateLeft(n) - GateSpacing / 2 + 22, GateTop + 35, 20, 20);
            LaneTriggerImages[size_t(n - 1)] = t;
        }
    }
    // The rest, continuing the spacing.
    continueArray(LaneLabels, DesignedLanes);
    continueArray(GateImages, DesignedLanes + 1);
    // Dividers: all made here, between the centres of neighbouring gates.
    for (int n = 0; n < GateCount; ++n) {
        auto *d = new QFrame(LaneStrip);
        d->setObjectName(QStringLiteral("GateButtonDivider%1").arg(n));
        const QWidget *g = GateImages[size_t(n)];
        // The end gate's divider stands at the strip's left edge, the others to the right of their
        // own gate. For gate 1 at x 84 that is 84 + 20 + 32 - 2 = 134, so the middle pixel of the
        // bar is 136, halfway between the gate centres 104 and 168.
        const int left = n == 0 ? 0 : g->x() + g->width() / 2 + GateSpacing / 2 - 5 / 2;
        d->setGeometry(left, g->y(), 5, g->height());
        d->setStyleSheet(n % 2 ? QStringLiteral("background: rgb(168, 218, 245); border-radius: 2px;")
                               : QStringLiteral("background: white; border-radius: 2px;"));
        d->lower();
        d->hide();
        GateDividers[size_t(n)] = d;
    }
    continueArray(GateBases, DesignedLanes + 1);
    continueArray(GateStatusImages, DesignedLanes + 1);
    continueArray(GateRemoveButtons, DesignedLanes + 1);
    continueArray(LaneTriggerImages, DesignedLanes);
    // The copies did not take over the hidden state and would otherwise appear together with the
    // panel.
    for (int n = DesignedLanes + 1; n < GateCount; ++n)
        GateRemoveButtons[size_t(n)]->hide();
    // Update buttons: centred on the top-right corner of each gate's status picture.
    for (int n = 0; n < GateCount; ++n) {
        auto *u = new TClickImage(LaneStrip);
        u->setObjectName(QStringLiteral("UpdateLaneButton%1").arg(n));
        u->setCursor(Qt::PointingHandCursor);
        const QWidget *s = GateStatusImages[size_t(n)];
        // The end gate's status picture is at 32, 10 and 16 wide, so this button goes to 40, 2 and
        // its middle falls on the corner at 48, 10.
        u->setGeometry(s->x() + s->width() - 8, s->y() - 8, 16, 16);
        u->hide();
        LaneUpdateButtons[size_t(n)] = u;
    }
    // Keep the end gate in view.
    ScrollBoxUnits->horizontalScrollBar()->setValue(0);

    LabelNumberOfLanes = new QLabel(QStringLiteral("Number of Lanes:"), this);
    LabelNumberOfLanes->setObjectName(QStringLiteral("LabelNumberOfLanes"));
    LabelNumberOfLanes->setGeometry(10, 8, 110, 24);
    ComboBoxNumberOfLanes = new QComboBox(this);
    ComboBoxNumberOfLanes->setObjectName(QStringLiteral("ComboBoxNumberOfLanes"));
    ComboBoxNumberOfLanes->setGeometry(120, 8, 60, 24);
    LabelStartLane = new QLabel(QStringLiteral("Start Lane:"), this);
    LabelStartLane->setObjectName(QStringLiteral("LabelStartLane"));
    LabelStartLane->setGeometry(200, 8, 80, 24);
    ComboBoxStartLane = new QComboBox(this);
    ComboBoxStartLane->setObjectName(QStringLiteral("ComboBoxStartLane"));
    ComboBoxStartLane->setGeometry(280, 8, 60, 24);
    // The item index is one less than the number shown, here and in the start lane combo.
    for (int n = 1; n <= 14; ++n)
        ComboBoxNumberOfLanes->addItem(QString::number(n));
    // Seven start lanes in every race type.
    for (int n = 1; n <= 7; ++n)
        ComboBoxStartLane->addItem(QString::number(n));
    ButtonResetGates = new QPushButton(QStringLiteral("Reset Gates"), this);
    ButtonResetGates->setObjectName(QStringLiteral("ButtonResetGates"));
    ButtonResetGates->setGeometry(360, 6, 110, 28);
    ButtonClearUnits = new QPushButton(QStringLiteral("Clear Connected Units"), this);
    ButtonClearUnits->setObjectName(QStringLiteral("ButtonClearUnits"));
    ButtonClearUnits->setGeometry(480, 6, 170, 28);
    CheckBoxShowAlignment = new QCheckBox(QStringLiteral("Show Alignment"), this);
    CheckBoxShowAlignment->setObjectName(QStringLiteral("CheckBoxShowAlignment"));
    CheckBoxShowAlignment->setGeometry(660, 8, 140, 24);

    const QPixmap sun = sunPicture(true);
    const QPixmap dim = sunPicture(false);
    // These pictures belong to the panel and not to the strip, so they do not scroll with the
    // lanes. Both sides start at x 0; the caller chooses only the top.
    auto sideImage = [this](const QString &name, const QPixmap &pixmap, int top) {
        auto *image = new TClickImage(this);
        image->setObjectName(name);
        image->setPixmap(pixmap);
        image->setCursor(Qt::PointingHandCursor);
        image->setGeometry(0, top, 50, 50);
        return image;
    };
    ImageSunLeft = sideImage(QStringLiteral("ImageSunLeft"), sun, 60);
    ImageSunLeftDim = sideImage(QStringLiteral("ImageSunLeftDim"), dim, 60);
    ImageSunRight = sideImage(QStringLiteral("ImageSunRight"), sun, 60);
    ImageSunRightDim = sideImage(QStringLiteral("ImageSunRightDim"), dim, 60);
    ImageArrowLeft = sideImage(QStringLiteral("ImageArrowLeft"), arrowPicture(false), 150);
    ImageArrowRight = sideImage(QStringLiteral("ImageArrowRight"), arrowPicture(true), 150);
    ImageLeftBlank = sideImage(QStringLiteral("ImageLeftBlank"), QPixmap(), 210);
    ImageRightBlank = sideImage(QStringLiteral("ImageRightBlank"), QPixmap(), 210);
    auto arrowLabel = [this](const QString &name) {
        auto *label = new QLabel(QStringLiteral("Base arrows point to sunniest side"), this);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setCursor(Qt::PointingHandCursor);
        QFont f = label->font();
        f.setPointSize(7);
        label->setFont(f);
        label->setGeometry(0, 205, 60, 60);
        return label;
    };
    LabelArrowLeft = arrowLabel(QStringLiteral("LabelArrowLeft"));
    LabelArrowRight = arrowLabel(QStringLiteral("LabelArrowRight"));
    // The dim suns lie over the bright ones of their side.
    ImageSunLeftDim->raise();
    ImageSunRightDim->raise();

    // The tops are y 102, 80, 58 and 36, all within the gate's 30 to 120. The lamps lie on the
    // strip, so they scroll with the lanes.
    for (int n = 0; n < 4; ++n) {
        auto *beam = new TShape(LaneStrip);
        beam->setObjectName(QStringLiteral("Beam%1").arg(n + 1));
        // Bottom to top over the height of a gate.
        beam->setGeometry(0, GateTop + GateHeight - 18 - n * 22, 14, 14);
        beam->hide();
        Beams[size_t(n)] = beam;
    }

    // The index is the status number, so each colour must keep its place: blue at 1 is connect
    // here, green at 4 is connected. A new status needs an entry here and a larger GateIcons.
    const std::array<QColor, 6> iconColours{QColor(0xC0, 0xC0, 0xC0), QColor(0x15, 0x63, 0x9C),
                                            QColor(0xD0, 0x30, 0x30), QColor(0xFF, 0xA5, 0x00),
                                            QColor(0x3C, 0xAA, 0x3C), QColor(0x20, 0xC0, 0xC0)};
    for (size_t n = 0; n < GateIcons.size(); ++n)
        GateIcons[n] = roundPicture(iconColours[n], 16);
    GateBasePictures = {basePicture(false), basePicture(true)};
    DisabledPicture = QPixmap(8, 8);
    // An alpha of 0xD0, 208 of 255, lets what lies under the cover show through faintly.
    DisabledPicture.fill(QColor(0xD8, 0xD8, 0xD8, 0xD0));
    // The base controls shrink to the 14 by 14 of the arrow pictures. This waits until
    // continueArray() has run so that all twenty change; their top-left corners stay in place.
    for (TClickImage *b : GateBases)
        b->resize(14, 14);

    LabelGateSetupInfo = new QLabel(this);
    LabelGateSetupInfo->setObjectName(QStringLiteral("LabelGateSetupInfo"));
    LabelGateSetupInfo->setGeometry(10, 295, 900, 20);
    setMinimumSize(960, 320);
}

// Names both sides together, so one loop can treat the whole group. A control that joins the group
// must be entered here too. The widgets still belong to the panel.
QList<QWidget *> TSetupLanePanel::SunAndArrows() const
{
    return {ImageSunLeft,    ImageSunRight,  ImageSunLeftDim, ImageSunRightDim, ImageArrowLeft,
            ImageArrowRight, LabelArrowLeft, LabelArrowRight, ImageLeftBlank,   ImageRightBlank};
}

void TSetupLanePanel::SetUpdatePicture(const QPixmap &picture)
{
    // Scaled to the button's present size with the proportions kept: a 32 by 16 picture becomes 16
    // by 8. A button resized later needs another call, and a hidden button stays hidden.
    for (TClickImage *u : LaneUpdateButtons)
        u->setPixmap(picture.scaled(u->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
