#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QtGlobal>

class QScrollBar;
class QWidget;

// Scrolls the child controls of a panel with a separate scroll bar placed by
// the screen: measures how far the visible children reach, shows or hides the
// bar and sizes its range, and on every scroll puts each child at its home
// (unscrolled) position less the bar position.
//
// The bar is a Qt scroll bar: its value runs from 0 to the maximum with the
// thumb at the end, and its page step (thumb size and large change) is the
// visible length, so the thumb shows the visible share of the content.
class TScrollBarSetup
{
  public:
    TScrollBarSetup(QScrollBar *scrollBar, QWidget *panel);
    ~TScrollBarSetup();
    TScrollBarSetup(const TScrollBarSetup &) = delete;
    TScrollBarSetup &operator=(const TScrollBarSetup &) = delete;

    void AddExcluded(QWidget *control);
    void UpdateScrollBar();

    QScrollBar *ScrollBar;
    QWidget *Panel;
    // Unscrolled Left or Top of each child, rebuilt by UpdateScrollBar.
    QList<int> HomePositions;
    // Top and Left of the children present at construction.
    QHash<const QWidget *, int> InitialTops;
    QHash<const QWidget *, int> InitialLefts;
    QList<QWidget *> Excluded;
    int Margin = 0;
    bool Horizontal = false;

    // Whether a child moves with the bar: not excluded, not a scroll bar and
    // not placed by the panel's layout.
    bool TakesPart(QWidget *child) const;

  private:
    void OnScroll(int position);
    QList<QWidget *> Children() const;
    int Pos(const QWidget *w) const;
    int Extent(const QWidget *w) const;
    void SetPos(QWidget *w, int value) const;

    bool Updating = false;
    QMetaObject::Connection ScrollConnection;
};
