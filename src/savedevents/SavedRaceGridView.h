#pragma once

// The saved race's grid: the view over SavedRaceGridProxy with its column
// widths, pictures, hover hints over the place, personal-best and record
// columns and the popup that lists the times of a lane.

#include "race/RaceData.h"

#include <QDate>
#include <QPoint>
#include <QTableView>

#include <functional>

class GridRowFollow;
class QLabel;
class QTableWidget;
class SavedRaceGridProxy;
class RaceGridModel;

class TSavedRaceGridView : public QTableView
{
    Q_OBJECT
  public:
    static constexpr int RowHeight = 36;
    // The designed width of a column.
    static int DesignedWidth(int col);

    explicit TSavedRaceGridView(SavedRaceGridProxy *proxy, QWidget *owner = nullptr);

    SavedRaceGridProxy *Proxy() const { return m_proxy; }
    RaceGridModel *Rows() const;
    int SourceRow(int viewRow) const;

    // Designed widths of the chosen columns, 0 for the others; Pack and RFID
    // races show no lane; a single-pack-event race always shows its event.
    void SetRaceGridColumnWidths(bool singlePackEvent);

    // A row was added for a record: the grid keeps the newest row in sight,
    // unless a cell editor is open or the rows are being filled anew.
    void FollowNewRow(bool editorOpen);
    // Set while the rows are filled anew.
    bool FillingRows = false;
    // The rows are about to be filled anew: the grid keeps its place.
    void KeepPlace();

    // What the hints read from the screen: the event chosen in the header's
    // event box (empty while its first entry is chosen) and the race's day.
    std::function<QString()> ChosenEvent;
    std::function<QDate()> RaceDay;

    struct HoverHint
    {
        QString title;
        QString text;
        bool handCursor = false;
        bool shown() const { return !title.isEmpty() || !text.isEmpty(); }
    };
    // The hint of a cell (a shown row; -1 for the header row).
    HoverHint HintForCell(int col, int viewRow) const;
    void RaceGridMouseMove(const QPoint &pos);
    void HideBalloon();
    // The hint balloon over the grid.
    QLabel *LaneDataBalloon = nullptr;
    bool IsBalloonShown() const { return m_balloonShown; }
    QString BalloonText() const { return m_balloonText; }

    // The lane's times over a hovered wave or race time cell.
    QTableWidget *RaceSubGrid = nullptr;
    void ShowSubGrid(int col, int viewRow);
    void HideSubGrid();
    // The time picked up from the popup; a drag of times sets the flag.
    TriggerRef DragRecord;
    bool TimeDragActive = false;

  protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void showBalloon(const HoverHint &hint, QWidget *over, const QRect &cellRect, const QPoint &cell);
    SavedRaceGridProxy *m_proxy;
    GridRowFollow *m_follow;
    bool m_balloonShown = false;
    QString m_balloonText;
    QPoint m_balloonCell{-2, -2};
};
