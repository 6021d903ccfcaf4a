#pragma once

// Keeps the newest row of a table in sight as rows are added. Unless a cell
// is being edited, a table sorted downwards (newest first) goes back to its
// first row when its fourth row is on screen; any other goes to its last row
// when the fifth row from the end is on screen. A table the user has scrolled
// further away stays where it is.
//
// The decision is taken from what is on screen as the row comes; the scroll
// itself waits until the view has laid the new rows out, since before that
// its scroll bar does not reach them.

#include <QObject>

class QTableView;

class GridRowFollow : public QObject
{
    Q_OBJECT
  public:
    explicit GridRowFollow(QTableView *view);

    // A row was added: decides where the view goes. True when it goes
    // somewhere (a decision already waiting is kept when this one is none).
    bool NewRow(bool sortedDownwards, bool editorOpen);
    // The rows are about to be filled anew: the view's scroll position is
    // put back before any follow.
    void KeepPlace();
    // Scrolls now; the view has laid its rows out.
    void Apply();
    // Lays the view out and scrolls on the event loop's next turn, once for
    // all the rows added in this one.
    void ApplyAfterLayout();
    // A follow or a kept place waits to be applied.
    bool IsDue() const { return m_to != To::None || m_keptPlace >= 0; }

    bool IsRowOnScreen(int viewRow) const;

  private:
    void LayOutAndApply();

    enum class To { None, FirstRow, LastRow };
    QTableView *m_view;
    To m_to = To::None;
    int m_keptPlace = -1;
    bool m_queued = false;
};
