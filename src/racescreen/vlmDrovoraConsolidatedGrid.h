#pragma once

#include <QTableView>

class ConsolidatedGridModel;
class QLineEdit;
class TvlmDrovoraForm;

// RaceGridConsolidated: the consolidated lap grid's view. Its header carries
// a collapse button on every lap column and lets the user retype a lap
// caption; header clicks on the fixed columns sort (a third click undoes the
// sort); a right click on a passing opens the race screen's time menu.
class TvlmConsolidatedGrid : public QTableView
{
    Q_OBJECT
  public:
    static constexpr int OpenWidth = 110;
    static constexpr int CollapsedWidth = 17;
    static constexpr int ButtonSize = 15;

    explicit TvlmConsolidatedGrid(TvlmDrovoraForm *form, QWidget *parent = nullptr);

    ConsolidatedGridModel *Rows() const { return FModel; }
    // Default widths of the twelve fixed columns.
    static int DefaultWidth(int col);
    // Widths of the fixed columns by the column choice (a width the user
    // set stays); lap columns by their collapse state.
    void ApplyFixedColumns();
    void ApplyLapColumns();

    bool RaceGridConsolidatedCanSort(int col) const;
    // A header click: ascending, descending, then group order again.
    void RaceGridConsolidatedClickSort(int col);
    void RaceGridConsolidatedButtonClick(int col);
    // Opens the caption editor over a lap column's header.
    void EditCaption(int col);
    QLineEdit *CaptionEditor() const { return FCaptionEditor; }
    // The header button's rectangle of a column in header coordinates.
    QRect HeaderButtonRect(int col) const;

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void FinishCaptionEdit();
    TvlmDrovoraForm *FForm;
    ConsolidatedGridModel *FModel;
    QLineEdit *FCaptionEditor = nullptr;
    int FCaptionColumn = -1;
};
