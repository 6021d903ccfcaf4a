/*
 * Lets a separate scroll bar move a panel's children by keeping the position each has at bar value
 * 0. UpdateScrollBar measures these homes, sets the bar's range and shifts the children if the
 * value had to change; OnScroll places them from the same list. Homes are matched to children by
 * index, so adding, removing or reordering children calls for UpdateScrollBar before the next
 * scroll.
 */
#include "core/Tscrollbarsetup.h"

#include <QLayout>
#include <QScrollBar>
#include <QWidget>

TScrollBarSetup::TScrollBarSetup(QScrollBar *scrollBar, QWidget *panel) : ScrollBar(scrollBar), Panel(panel)
{
    Margin = 0;
    Horizontal = false;
    // Replaces whatever scrolled the bar's children before.
    QObject::disconnect(ScrollBar, &QScrollBar::valueChanged, nullptr, nullptr);
    // The lambda holds this object while the bar is its context, so the destructor must cut the
    // connection in case the bar lives longer.
    ScrollConnection =
        QObject::connect(ScrollBar, &QScrollBar::valueChanged, ScrollBar, [this](int position) { OnScroll(position); });
    // Recorded before UpdateScrollBar can move anything.
    for (QWidget *child : Children()) {
        InitialTops.insert(child, child->y());
        InitialLefts.insert(child, child->x());
    }
    UpdateScrollBar();
}

TScrollBarSetup::~TScrollBarSetup()
{
    QObject::disconnect(ScrollConnection);
}

void TScrollBarSetup::AddExcluded(QWidget *control)
{
    Excluded.append(control);
}

QList<QWidget *> TScrollBarSetup::Children() const
{
    return Panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
}

int TScrollBarSetup::Pos(const QWidget *w) const
{
    return Horizontal ? w->x() : w->y();
}

int TScrollBarSetup::Extent(const QWidget *w) const
{
    return Horizontal ? w->width() : w->height();
}

void TScrollBarSetup::SetPos(QWidget *w, int value) const
{
    if (Horizontal)
        w->move(value, w->y());
    else
        w->move(w->x(), value);
}

bool TScrollBarSetup::TakesPart(QWidget *child) const
{
    // The bar may itself be a child of the panel and must stay put; children in the layout get
    // their places from it.
    if (Excluded.contains(child) || qobject_cast<QScrollBar *>(child))
        return false;
    const QLayout *layout = Panel->layout();
    return !(layout && layout->indexOf(child) >= 0);
}

void TScrollBarSetup::UpdateScrollBar()
{
    // Changing the bar's range or value emits valueChanged; without this flag OnScroll would move
    // the children as well as the loop below.
    Updating = true;
    const int old = ScrollBar->value();
    const QList<QWidget *> children = Children();
    HomePositions.clear();
    int extent = 0;
    for (QWidget *child : children) {
        if (Excluded.contains(child)) {
            // Excluded children still get an entry, which keeps the indexes in step.
            HomePositions.append(Pos(child));
            continue;
        }
        // A child at -40 with the bar at 100 has its home at 60.
        const int home = Pos(child) + ScrollBar->value();
        HomePositions.append(home);
        if (!qobject_cast<QScrollBar *>(child) && !child->isHidden())
            extent = qMax(extent, home + Extent(child));
    }
    const int visible = Horizontal ? Panel->width() : Panel->height();
    if (extent + Margin > visible) {
        ScrollBar->show();
        // Content reaching 500 in a panel of 300 with no margin gives a range of 200.
        const int range = extent + Margin - visible;
        ScrollBar->setMaximum(range);
        ScrollBar->setPageStep(qMin(visible, 0xFFFF));
        ScrollBar->setSingleStep(visible / 10);
    } else {
        // Everything fits: back to the start first, so the children return
        // home below and no content is left off-screen behind a hidden bar.
        ScrollBar->setValue(0);
        ScrollBar->setMaximum(0);
        ScrollBar->hide();
    }
    if (ScrollBar->value() > ScrollBar->maximum())
        ScrollBar->setValue(ScrollBar->maximum());
    // If the value fell from 200 to 150, the children move 50 forward.
    const int delta = old - ScrollBar->value();
    if (delta != 0) {
        for (QWidget *child : children) {
            if (Excluded.contains(child))
                continue;
            int moved = Pos(child) + delta;
            // Children present at construction never go beyond where they started.
            const auto &initial = Horizontal ? InitialLefts : InitialTops;
            auto it = initial.constFind(child);
            if (it != initial.constEnd() && moved > *it)
                moved = *it;
            SetPos(child, moved);
        }
    }
    Updating = false;
}

void TScrollBarSetup::OnScroll(int position)
{
    if (Updating)
        return;
    const QList<QWidget *> children = Children();
    // Children added since the last update may have no home yet.
    for (int i = 0; i < children.size() && i < HomePositions.size(); ++i) {
        if (TakesPart(children[i]))
            SetPos(children[i], HomePositions[i] - position);
    }
}
