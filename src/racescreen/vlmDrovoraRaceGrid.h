#pragma once

// The race grid of the race screen: a view over the engine's rows with the
// column choice and widths, the source filter, sorting, the athlete and
// status editors with the member list, the record mark toggle, dragging
// times and rows (with the trash and the lane time list) and hover hints.

#include <QElapsedTimer>
#include <QPoint>
#include <QString>
#include <QTableView>

#include <array>

#include "race/RaceData.h"

class GridRowFollow;
class QComboBox;
class QLineEdit;
class QTimer;
class TvlmDrovoraForm;
class TvlmMemberGrid;
class TvlmRaceGridDrag;
class TvlmRaceGridProxy;
class RaceGridModel;

class TvlmRaceGridView : public QTableView
{
    Q_OBJECT
  public:
    static constexpr int DefaultColumnWidth = 75;
    static constexpr int DefaultRowHeight = 36;
    // Width of each column before the user changes it.
    static int DefaultWidth(int col);

    explicit TvlmRaceGridView(TvlmDrovoraForm *form, QWidget *parent = nullptr);
    ~TvlmRaceGridView() override;

    TvlmRaceGridProxy *Proxy() const { return FProxy; }
    RaceGridModel *Rows() const;
    TvlmMemberGrid *MemberGrid() const { return FMemberGrid; }
    TvlmRaceGridDrag *Drag() const { return FDrag; }
    TvlmDrovoraForm *Form() const { return FForm; }

    // ---- Layout, widths, filter, sort ----------------------------------------
    void LayoutRaceGrid();
    void ApplyRaceGridColumnWidths();
    // The width a column has or will get back when shown again.
    int ColumnWidth(int col) const { return FWidths[size_t(col)]; }
    void FilterRaceGridRows();
    // Source filter boxes 0 ("All") to 11; unticked boxes hide their source.
    std::array<Qt::CheckState, 12> SourceFilterStates{};
    // Header click: ascending, descending, then arrival order again.
    void RaceGridClickSort(int col);
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortOrder() const { return FSortOrder; }
    void ScrollRaceGridToTop();
    // A row was added for a new time: unless a cell is being edited, a grid
    // sorted downwards goes back to its first row when its fourth row is on
    // screen, any other to its last row when the fifth row from the end is.
    void FollowNewRow();
    // New rows wait to be laid out, scrolled to and repainted.
    bool FollowDue() const { return FFollowDue; }
    // Times coming quicker than this follow together: the screen's thread is
    // then free for the next time coming in rather than repainting each row.
    static constexpr int FollowFrameMs = 16;

    // Source row of a shown row and back (-1 when none).
    int SourceRow(int viewRow) const;
    int ViewRow(int sourceRow) const;
    QString CellText(int col, int viewRow) const;

    // ---- Editing ---------------------------------------------------------------
    bool EditingCell = false;
    bool EditCommitted = false;
    bool AdvanceAfterEdit = false;
    bool AdvanceBackwards = false;
    int EditRow = -1; // source row
    int EditCol = -1;
    QString EditText;
    bool EditFromTag = false;
    bool MemberListHighlighted = false;
    int MemberListRow = 0;
    bool MemberListClosed = false;
    QStringList StatusList;
    // The time menu's subject (right click on a time or place).
    TriggerRef MenuRecord;
    quint32 MenuSource = 0;
    quint32 MenuLap = 0;
    QString MenuTitle;

    bool RaceGridCanEditCell(int col, int sourceRow) const;
    // Opens the editor of column 3 or 21 on a source row.
    void OpenEditor(int col, int sourceRow);
    bool IsEditorOpen() const;
    QLineEdit *AthleteEditor() const { return FAthleteEditor; }
    QComboBox *StatusEditor() const { return FStatusEditor; }
    // Key handling of the open editor; true when the key was swallowed.
    bool RaceGridKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void RaceGridEditChange(const QString &text);
    // Closes the open editor and applies the edit.
    void FinishEdit();
    void RaceGridEditCellDone(int col, int sourceRow);
    void EditFirstUnnamedRow();
    void PickMember(int row);
    // A tag of the desktop reader names the member of the open athlete edit.
    void TakeTagEntry(const QString &membershipNumber);
    // Mouse down on a cell (shown row, -1 for the header).
    void RaceGridMouseDown(Qt::MouseButton button, int col, int viewRow);
    void RaceGridClickCell(int col, int viewRow);
    void FillMemberGrid();

    // ---- Hover hints ------------------------------------------------------------
    struct HoverHint
    {
        QString title;
        QString text;
        bool handCursor = false;
        bool shown() const { return !title.isEmpty() || !text.isEmpty(); }
    };
    // The hint of a cell (shown row, -1 for the header).
    HoverHint HintForCell(int col, int viewRow) const;
    void RaceGridMouseMove(const QPoint &pos);
    // The cell the hint balloon shows, as (column, shown row); (-2, -2) for none.
    QPoint BalloonCell() const { return FBalloonCell; }
    QString BalloonText() const { return FBalloonText; }
    bool IsBalloonShown() const { return FBalloonShown; }
    void HideBalloon();

  signals:
    // The column dialog was closed; the screen re-applies its column choice.
    void ColumnSelectionChanged();
    // A right click asked for the time menu at a screen position.
    void TimeMenuRequested(const QPoint &globalPos);
    // The grid was sorted by a header click (the unit grid follows).
    void RaceGridSorted();

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;

  private:
    // New rows repaint from the first of them down (nothing when that is
    // below the shown rows) and the scroll bars follow once per turn of the
    // event loop, instead of a layout and repaint of the whole grid per row;
    // in a burst of rows at most once a frame (FollowFrameMs).
    void RowCountChanged(int oldCount, int newCount);
    void FollowInsertedRows();
    // Sets the vertical scroll bar for rows added under it; false when a
    // full geometry update is needed.
    bool FollowRowCount();
    void StoreColumnWidth(int col, int oldWidth, int newWidth);
    void SortNow();
    void PlaceEditor(QWidget *editor, int sourceRow, int col);
    void CloseEditors();
    void ApplyMemberEntry(const TriggerRef &record);
    void NameFromMemberStore(const TriggerRef &record);
    void NameFromStartList(const TriggerRef &record);
    void RegroupNamedTimes(const TriggerRef &record);
    bool AskMemberQuestions();
    int FindNextRow(int fromSourceRow, bool backwards) const;
    QRect CellRectInView(int col, int sourceRow) const;

    TvlmDrovoraForm *FForm;
    TvlmRaceGridProxy *FProxy;
    TvlmMemberGrid *FMemberGrid;
    TvlmRaceGridDrag *FDrag;
    QLineEdit *FAthleteEditor = nullptr;
    QComboBox *FStatusEditor = nullptr;
    std::array<int, 31> FWidths{};
    bool FApplyingWidths = false;
    // The last pass of the filter hid no row, and how many rows the grid had then.
    bool FAllRowsShown = false;
    int FFilteredRows = -1;
    // The first row inserted since the scroll bars last followed, -1 when none.
    int FFirstInsertedRow = -1;
    bool FFollowDue = false;
    QTimer *FFollowTimer = nullptr;
    QElapsedTimer FLastFollow;
    // Where the grid goes once its new rows are laid out.
    GridRowFollow *FFollowRows = nullptr;
    int FSortColumn = 2;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    bool FFinishing = false;
    bool FMemberFilled = false;
    QPoint FPressPos;
    bool FDragArmed = false;
    int FPressCol = -1;
    int FPressRow = -1;
    QPoint FBalloonCell{-2, -2};
    QString FBalloonText;
    bool FBalloonShown = false;
};
