/*
 * Lays out a row of filter tabs, each made of a check box, a caption and a background shape, and
 * scrolls them under two arrows when they do not fit. The event filter catches the mouse on all
 * three parts of a tab and passes a left release to SourceTabMouseUp, which changes the tick,
 * brings tab 0 into line with the others, reshades and emits FilterChanged. The scroll position is
 * stored nowhere but in the x of the first shape, which LayoutTabs, the arrows and
 * PanelSourceResize read.
 */
#include "racescreen/RaceSourceStrip.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>

namespace {
const QColor Ticked(168, 218, 245);
const QColor Border(128, 128, 128);
// The most pixels one click on an arrow moves the tabs.
constexpr int ShiftStep = 30;
} // namespace

RaceSourceStrip::RaceSourceStrip(const QStringList &captions, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PanelSource"));
    setFixedHeight(20);
    for (int k = 0; k < captions.size(); ++k) {
        s_source_filter f;
        f.shape = new QFrame(this);
        f.shape->setFrameShape(QFrame::Box);
        f.shape->setAutoFillBackground(true);
        f.box = new QCheckBox(this);
        f.box->setObjectName(QStringLiteral("SourceFilterBox%1").arg(k));
        f.box->setFixedSize(14, 14);
        // Every source starts ticked, so tab 0 agrees with the others without a first recompute.
        f.box->setCheckState(Qt::Checked);
        f.label = new QLabel(captions[k], this);
        f.label->setObjectName(QStringLiteral("SourceFilterLabel%1").arg(k));
        for (QWidget *w :
             {static_cast<QWidget *>(f.box), static_cast<QWidget *>(f.label), static_cast<QWidget *>(f.shape)})
            w->installEventFilter(this);
        // The shape spans the whole tab and would otherwise cover nothing but by luck of creation
        // order; at the bottom of the stack it leaves the box and caption visible and clickable.
        f.shape->lower();
        SourceFilters << f;
    }
    ButtonShiftLeft = new QToolButton(this);
    ButtonShiftLeft->setObjectName(QStringLiteral("ButtonShiftLeft"));
    ButtonShiftLeft->setArrowType(Qt::LeftArrow);
    ButtonShiftLeft->setFixedSize(18, 20);
    ButtonShiftRight = new QToolButton(this);
    ButtonShiftRight->setObjectName(QStringLiteral("ButtonShiftRight"));
    ButtonShiftRight->setArrowType(Qt::RightArrow);
    ButtonShiftRight->setFixedSize(18, 20);
    connect(ButtonShiftLeft, &QToolButton::clicked, this, &RaceSourceStrip::ButtonShiftLeftClick);
    connect(ButtonShiftRight, &QToolButton::clicked, this, &RaceSourceStrip::ButtonShiftRightClick);
    for (int k = 0; k < SourceFilters.size(); ++k)
        ShadeTab(k);
    LayoutTabs();
}

// Places each tab from its caption's width. With x = 0 the box stands at 5 and, being 14 wide,
// puts the caption at 24; a caption 30 wide gives a shape of 24 + 30 + 5 = 59, and the next tab
// starts at 58.
void RaceSourceStrip::LayoutTabs()
{
    // Starting from the first shape's present x keeps the strip scrolled where it was.
    int x = SourceFilters.isEmpty() ? 0 : SourceFilters.first().shape->x();
    for (s_source_filter &f : SourceFilters) {
        f.box->move(x + 5, 10 - f.box->height() / 2);
        f.label->adjustSize();
        f.label->move(f.box->x() + f.box->width() + 5, 10 - f.label->height() / 2);
        const int width = f.label->x() + f.label->width() + 5 - x;
        f.shape->move(x, 0);
        f.shape->setFixedWidth(width);
        // Neighbouring shapes overlap by one pixel.
        x += width - 1;
    }
}

int RaceSourceStrip::TabOf(const QObject *control) const
{
    for (int k = 0; k < SourceFilters.size(); ++k) {
        const s_source_filter &f = SourceFilters[k];
        if (control == f.box || control == f.label || control == f.shape)
            return k;
    }
    return -1;
}

// Returning true for press and release keeps the check box from toggling on its own, which would
// undo or double the change made in SourceTabMouseUp. A release of another button is swallowed
// without effect.
bool RaceSourceStrip::eventFilter(QObject *watched, QEvent *event)
{
    const int tab = TabOf(watched);
    if (tab >= 0) {
        // The box does not toggle itself the way the strip wants, so every
        // click on a tab is handled here.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                SourceTabMouseUp(watched);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A ticked tab is 20 high and coloured, an unticked or greyed one 18 high and white. The Window
// colour shows because the shape fills its own background; WindowText draws its frame.
void RaceSourceStrip::ShadeTab(int tab)
{
    s_source_filter &f = SourceFilters[tab];
    const bool ticked = f.box->checkState() == Qt::Checked;
    f.shape->setFixedHeight(ticked ? 20 : 18);
    QPalette pal = f.shape->palette();
    pal.setColor(QPalette::Window, ticked ? Ticked : QColor(Qt::white));
    pal.setColor(QPalette::WindowText, Border);
    f.shape->setPalette(pal);
}

void RaceSourceStrip::SourceTabMouseUp(QObject *sender)
{
    const int tab = TabOf(sender);
    if (tab < 0)
        return;
    QCheckBox *box = SourceFilters[tab].box;
    if (sender == box) {
        // A click on the box itself: greyed and unticked become ticked.
        box->setCheckState(box->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    } else {
        // On the caption or shape a greyed tab becomes unticked, the opposite of a click on the
        // box itself. Greyed occurs on tab 0 alone, so the difference matters just there.
        box->setCheckState(box->checkState() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
    }
    // Tab 0 is never greyed at this point, as the toggle above leaves it ticked or unticked; the
    // others simply copy it.
    if (tab == 0) {
        for (int k = 1; k < SourceFilters.size(); ++k) {
            SourceFilters[k].box->setCheckState(box->checkState());
            ShadeTab(k);
        }
    }
    ShadeTab(tab);
    // "All" follows the others.
    bool all = true, none = true;
    // Covers the tabs from 1 on, hidden ones included. With "Finish" ticked and "CP1" not, both
    // flags end false and tab 0 turns grey; without other tabs both stay true and tab 0 is ticked.
    for (int k = 1; k < SourceFilters.size(); ++k) {
        const bool ticked = SourceFilters[k].box->checkState() == Qt::Checked;
        all = all && ticked;
        none = none && !ticked;
    }
    if (!SourceFilters.isEmpty()) {
        SourceFilters[0].box->setCheckState(all ? Qt::Checked : none ? Qt::Unchecked : Qt::PartiallyChecked);
        ShadeTab(0);
    }
    emit FilterChanged();
}

// An index outside the list counts as not ticked, and so does a greyed tab 0.
bool RaceSourceStrip::IsSourceTicked(int tab) const
{
    return tab >= 0 && tab < SourceFilters.size() && SourceFilters[tab].box->checkState() == Qt::Checked;
}

void RaceSourceStrip::MoveTabs(int dx)
{
    for (s_source_filter &f : SourceFilters)
        for (QWidget *w :
             {static_cast<QWidget *>(f.box), static_cast<QWidget *>(f.label), static_cast<QWidget *>(f.shape)})
            w->move(w->x() + dx, w->y());
}

// Asks for isHidden rather than isVisible, so the answer is right even while the strip itself is
// not on screen yet.
int RaceSourceStrip::LastVisibleTab() const
{
    for (int k = SourceFilters.size() - 1; k >= 0; --k)
        if (!SourceFilters[k].shape->isHidden())
            return k;
    return -1;
}

void RaceSourceStrip::ButtonShiftLeftClick()
{
    if (SourceFilters.isEmpty())
        return;
    const int left = SourceFilters[0].shape->x();
    // Stops at the left edge: with the first tab at -12 the tabs move by 12, at -100 by 30.
    if (left < 0)
        MoveTabs(std::min(-left, ShiftStep));
}

void RaceSourceStrip::ButtonShiftRightClick()
{
    const int last = LastVisibleTab();
    if (last < 0)
        return;
    const QFrame *shape = SourceFilters[last].shape;
    // How far the last shown tab reaches under the arrows. A shape at 400 with width 60 and the
    // left arrow at 440 overlaps by 20, so the tabs move 20 to the left, not 30.
    const int overlap = shape->x() + shape->width() - ButtonShiftLeft->x();
    if (overlap > 0)
        MoveTabs(-std::min(overlap, ShiftStep));
}

// Puts the arrows at the right end, then shows them if a tab is cut off on either side. In a strip
// 500 wide they stand at 482 and 464, and a last tab ending beyond 464 brings them up.
void RaceSourceStrip::PanelSourceResize()
{
    ButtonShiftRight->move(width() - ButtonShiftRight->width(), 0);
    ButtonShiftLeft->move(ButtonShiftRight->x() - ButtonShiftLeft->width(), 0);
    const int last = LastVisibleTab();
    bool shown = !SourceFilters.isEmpty() && SourceFilters[0].shape->x() < 0;
    if (last >= 0) {
        const QFrame *shape = SourceFilters[last].shape;
        shown = shown || shape->x() + shape->width() > ButtonShiftLeft->x();
    }
    ButtonShiftLeft->setVisible(shown);
    ButtonShiftRight->setVisible(shown);
    // The tabs scroll beneath the arrows, so the arrows have to lie on top to stay clickable.
    ButtonShiftLeft->raise();
    ButtonShiftRight->raise();
}

void RaceSourceStrip::ShowTabs(int last)
{
    for (int k = 0; k < SourceFilters.size(); ++k) {
        const bool shown = k <= last;
        for (QWidget *w : {static_cast<QWidget *>(SourceFilters[k].box), static_cast<QWidget *>(SourceFilters[k].label),
                           static_cast<QWidget *>(SourceFilters[k].shape)})
            w->setVisible(shown);
    }
    // The last shown tab has changed, and with it whether the arrows are needed.
    PanelSourceResize();
}

void RaceSourceStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PanelSourceResize();
}
