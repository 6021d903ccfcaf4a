#pragma once

// The saved-events screen's mouse on its grids: presses handed to the
// screen's handlers (editors, time menus), the drags of entries and lane
// times with the trash they may be dropped on, and renaming a passing
// column of the consolidated view by a double click on its header.

#include <QObject>
#include <QPoint>

class QLabel;
class QLineEdit;
class QTableView;
class TSavedRaceGridView;
class TvlmDrovoraSavedEventsForm;

class TSavedRaceGridMouse : public QObject
{
    Q_OBJECT
  public:
    explicit TSavedRaceGridMouse(TvlmDrovoraSavedEventsForm *form);

    // The trash at the bottom right of the screen, shown during a drag.
    QLabel *Trash() const { return m_trash; }
    bool Dragging() const { return m_active; }
    // The editor of a consolidated column's caption, while one is open.
    QLineEdit *CaptionEditor() const { return m_caption; }
    void EditCaption(int col);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    bool gridEvent(QEvent *event);
    void beginDrag(const QPoint &globalPos);
    void drop(const QPoint &globalPos);
    void endDrag();
    void placeTrash();

    TvlmDrovoraSavedEventsForm *m_form;
    TSavedRaceGridView *m_grid;
    QLabel *m_trash;
    QLabel *m_image;
    QLineEdit *m_caption = nullptr;
    int m_captionColumn = -1;
    // A left press that may become a drag.
    bool m_pending = false;
    bool m_active = false;
    bool m_timeDrag = false;
    int m_pressCol = -1;
    int m_pressRow = -1;
    QPoint m_pressAt;
    QPoint m_hotspot;
};
