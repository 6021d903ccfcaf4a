/*
 * Builds the gates panel: a row with the show and hide captions, a scroll area with the lane
 * column, and a unit grid that starts hidden. Lanes 1 to 14 and the end gate are placed from fixed
 * design numbers, while lanes 15 to 19 are each placed from the two before them, so the lanes must
 * be made in rising order. The control arrays are indexed by lane number, with 0 for the end gate.
 * A click on a lane's box leaves the panel as the LaneEnabledClicked signal.
 */
#include "racescreen/RaceGatesPanel.h"

#include "core/TClickImage.h"
#include "racescreen/RaceUnitGrid.h"

#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Design places of the lane column (lanes 1 to 14 and the end gate).
constexpr int LaneTop0 = 26; // lane 1
// With pictures 20 pixels high this leaves a gap of 4 between lanes.
constexpr int LaneSpacing = 24;
constexpr int LineLeft = 20;
constexpr int LabelLeft = 22;
constexpr int GateLeft = 60;
constexpr int TriggerLeft = 110;
constexpr int PictureSize = 20;

// Lane 1 stands at 26 and lane 14 at 26 + 13 x 24 = 338.
int designTop(int lane)
{
    return LaneTop0 + (lane - 1) * LaneSpacing;
}

// The window colour fills the shape and the window text colour draws its box outline; without the
// automatic fill the brush colour would not show.
QFrame *shape(QWidget *parent, const QString &name, const QColor &brush)
{
    auto *f = new QFrame(parent);
    f->setObjectName(name);
    f->setFrameShape(QFrame::Box);
    f->setAutoFillBackground(true);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, brush);
    pal.setColor(QPalette::WindowText, QColor(128, 128, 128));
    f->setPalette(pal);
    return f;
}

// A copy of `from` one lane further down: top := 2 x top(lane - 1) - top(lane - 2).
template <class W> void continueColumn(W *made, const W *previous, const W *beforePrevious)
{
    made->resize(previous->size());
    // Keeps the step between the last two lanes: with lane 13 at 314 and lane 14 at 338, lane 15
    // comes to 2 x 338 - 314 = 362.
    made->move(previous->x(), 2 * previous->y() - beforePrevious->y());
}

} // namespace

RaceGatesPanel::RaceGatesPanel(RaceUnitGridHost &unitGridHost, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PanelGates"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto *devices = new QHBoxLayout;
    devices->addStretch(1);
    LabelShowGates = new QLabel(QStringLiteral("Show Gates"), this);
    LabelShowGates->setObjectName(QStringLiteral("LabelShowGates"));
    LabelHideGates = new QLabel(QStringLiteral("Hide Gates"), this);
    LabelHideGates->setObjectName(QStringLiteral("LabelHideGates"));
    // Only one of the two captions shows at a time, and the gates start visible, so the one for
    // hiding them is left.
    LabelShowGates->hide();
    devices->addWidget(LabelShowGates);
    devices->addWidget(LabelHideGates);
    column->addLayout(devices);

    ScrollBoxGates = new QScrollArea(this);
    ScrollBoxGates->setObjectName(QStringLiteral("ScrollBoxGates"));
    ScrollBoxGates->setFrameShape(QFrame::NoFrame);
    GateArea = new QWidget;
    // The scroll area takes ownership of the widget made without a parent. It does not resize it,
    // so the size set near the end decides how far the panel scrolls.
    ScrollBoxGates->setWidget(GateArea);
    column->addWidget(ScrollBoxGates, 1);

    const QColor lineColour(200, 200, 200);
    const QColor pictureBg(235, 235, 235);
    // The published controls of lanes 1 to 14 and the end gate.
    for (int lane = 1; lane <= 13; lane += 2) {
        LaneLines[lane] = shape(GateArea, QStringLiteral("LaneLine%1").arg(lane), lineColour);
        // Stands 2 pixels above each odd lane, at 24 for lane 1 and 72 for lane 3, so the lines
        // part the lanes into pairs.
        LaneLines[lane]->setGeometry(LineLeft, designTop(lane) - 2, 140, 1);
    }
    for (int lane = 1; lane <= 14; ++lane) {
        LaneLabels[lane] = new QLabel(QString::number(lane), GateArea);
        LaneLabels[lane]->setObjectName(QStringLiteral("Lane%1").arg(lane));
        LaneLabels[lane]->setGeometry(LabelLeft, designTop(lane), 30, PictureSize);
    }
    for (int lane = 0; lane <= 14; ++lane) {
        const QString name = lane == 0 ? QStringLiteral("EndGate") : QStringLiteral("Lane%1Gate").arg(lane);
        // The end gate takes the place one step above lane 1, at 26 - 24 = 2.
        const int top = lane == 0 ? LaneTop0 - LaneSpacing : designTop(lane);
        GateBackgrounds[lane] = shape(GateArea, name + QStringLiteral("BG"), pictureBg);
        GateBackgrounds[lane]->setGeometry(GateLeft, top, PictureSize, PictureSize);
        // Made after its background at the same place: of two siblings the later one lies on top,
        // so the picture is not covered.
        GateImages[lane] = new TClickImage(GateArea);
        GateImages[lane]->setObjectName(name);
        GateImages[lane]->setGeometry(GateLeft, top, PictureSize, PictureSize);
        // The end gate has no trigger, so entry 0 of the trigger arrays is not filled here; loops
        // over triggers start at 1.
        if (lane == 0)
            continue;
        TriggerBackgrounds[lane] = shape(GateArea, QStringLiteral("Lane%1TriggerBG").arg(lane), pictureBg);
        TriggerBackgrounds[lane]->setGeometry(TriggerLeft, top, PictureSize, PictureSize);
        TriggerImages[lane] = new TClickImage(GateArea);
        TriggerImages[lane]->setObjectName(QStringLiteral("Lane%1Trigger").arg(lane));
        TriggerImages[lane]->setGeometry(TriggerLeft, top, PictureSize, PictureSize);
    }

    // Lanes 15 to 19 continue the columns.
    for (int lane = 15; lane <= 19; lane += 2) {
        LaneLines[lane] = shape(GateArea, QStringLiteral("LaneLine%1").arg(lane), lineColour);
        LaneLines[lane]->resize(LaneLines[lane - 2]->size());
        LaneLines[lane]->move(LaneLines[lane - 2]->x(), 2 * LaneLines[lane - 2]->y() - LaneLines[lane - 4]->y());
        // Moves the line below the siblings made so far, so that it cannot cover a picture or
        // label.
        LaneLines[lane]->lower();
    }
    for (int lane = 15; lane <= 19; ++lane) {
        bool ok = false;
        // Counts on from the text of the label above, not from the index, so the numbering follows
        // what is shown there; 14 gives 15. A text that is no number falls back to the lane
        // itself.
        const int number = LaneLabels[lane - 1]->text().toInt(&ok);
        LaneLabels[lane] = new QLabel(QString::number(ok ? number + 1 : lane), GateArea);
        LaneLabels[lane]->setFont(LaneLabels[lane - 1]->font());
        continueColumn(LaneLabels[lane], LaneLabels[lane - 1], LaneLabels[lane - 2]);
        GateBackgrounds[lane] = shape(GateArea, QString(), pictureBg);
        continueColumn(GateBackgrounds[lane], GateBackgrounds[lane - 1], GateBackgrounds[lane - 2]);
        GateBackgrounds[lane]->lower();
        GateImages[lane] = new TClickImage(GateArea);
        continueColumn(GateImages[lane], GateImages[lane - 1], GateImages[lane - 2]);
        TriggerBackgrounds[lane] = shape(GateArea, QString(), pictureBg);
        continueColumn(TriggerBackgrounds[lane], TriggerBackgrounds[lane - 1], TriggerBackgrounds[lane - 2]);
        TriggerBackgrounds[lane]->lower();
        TriggerImages[lane] = new TClickImage(GateArea);
        continueColumn(TriggerImages[lane], TriggerImages[lane - 1], TriggerImages[lane - 2]);
    }

    // The lane enable boxes, each centred on its lane's trigger picture.
    for (int lane = 1; lane <= 19; ++lane) {
        auto *box = new QCheckBox(GateArea);
        box->setObjectName(QStringLiteral("LaneEnabledCheckBox%1").arg(lane));
        box->setFixedSize(13, 13);
        const TClickImage *trigger = TriggerImages[lane];
        // Centres the 13 pixel box on the trigger by whole numbers: for lane 1 that is 26 + 10 - 6
        // = 30.
        box->move(0, trigger->y() + trigger->height() / 2 - box->height() / 2);
        box->setChecked(true);
        box->setFocusPolicy(Qt::NoFocus);
        // The clicked signal comes from the user's click and not from setChecked, so code can set
        // a box without raising LaneEnabledClicked.
        connect(box, &QCheckBox::clicked, this, [this, box] { emit LaneEnabledClicked(box); });
        LaneEnabledBoxes[lane] = box;
        // The same box is kept in two arrays with different counting: lane 1 is entry 1 of the
        // first and entry 0 of this one.
        LaneTriggerBoxes[lane - 1] = box;
    }
    // Worked out from lane 19, the lowest: its top of 458 plus 20 and a margin of 5 gives 483, and
    // the area below becomes 508 high. A further lane would have to be used here instead.
    const int bottom = TriggerImages[19]->y() + TriggerImages[19]->height() + 5;
    LabelGateSetupInfo = new QLabel(GateArea);
    LabelGateSetupInfo->setObjectName(QStringLiteral("LabelGateSetupInfo"));
    LabelGateSetupInfo->setGeometry(0, bottom, 200, 20);
    GateArea->resize(200, bottom + 25);

    UnitGrid = new RaceUnitGrid(unitGridHost, this);
    // The grid is a child of the panel but is not added to its column here, so it takes no room
    // from the gates.
    UnitGrid->hide();
}
