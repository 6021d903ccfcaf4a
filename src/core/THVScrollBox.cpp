#include "core/THVScrollBox.h"

#include <QApplication>

THVScrollBox::THVScrollBox(QWidget *owner) : QScrollArea(owner)
{
    AutoScrollInViewEnabled = false;
    // Any way a child gets the focus (click, tab, code) goes through one place.
    connect(qApp, &QApplication::focusChanged, this, &THVScrollBox::FocusChanged);
}

THVScrollBox::~THVScrollBox()
{
    // Focus moves while the box is being torn down.
    disconnect(qApp, nullptr, this, nullptr);
}

void THVScrollBox::AutoScrollInView(QWidget *control)
{
    if (AutoScrollInViewEnabled && control)
        ensureWidgetVisible(control);
}

bool THVScrollBox::focusNextPrevChild(bool next)
{
    // The scroll area's own version scrolls the new focus widget into view;
    // the plain widget version only moves the focus, and FocusChanged decides.
    return QWidget::focusNextPrevChild(next);
}

void THVScrollBox::FocusChanged(QWidget *, QWidget *now)
{
    if (now && widget() && widget()->isAncestorOf(now))
        AutoScrollInView(now);
}
