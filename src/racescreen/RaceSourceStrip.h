#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QToolButton;

// One source filter tab: a check box, the source's caption and the
// background shape spanning both.
struct s_source_filter
{
    QCheckBox *box = nullptr;
    QLabel *label = nullptr;
    QFrame *shape = nullptr;
};

// PanelSource: the strip of source filter tabs "All", "Finish", "CP1" to
// "CP10" above the race grid, with its two scroll arrows. Tab 0 ("All") is
// ticked, unticked or greyed from the others.
class RaceSourceStrip : public QWidget
{
    Q_OBJECT
  public:
    explicit RaceSourceStrip(const QStringList &captions, QWidget *parent = nullptr);

    QList<s_source_filter> SourceFilters;
    QToolButton *ButtonShiftLeft = nullptr;
    QToolButton *ButtonShiftRight = nullptr;

    // The tab owning a control; -1 when none does.
    int TabOf(const QObject *control) const;
    // A mouse-up on a tab's control: toggles and recomputes "All".
    void SourceTabMouseUp(QObject *sender);
    void ButtonShiftLeftClick();
    void ButtonShiftRightClick();
    void PanelSourceResize();
    // Tabs 0 to `last` are shown, the others hidden.
    void ShowTabs(int last);
    // Ticked sources (1 = "Finish" ... 11 = "CP10") for the grid filter.
    bool IsSourceTicked(int tab) const;
    // The tabs laid out again from their captions.
    void LayoutTabs();

  signals:
    // A tab changed: the grid is filtered again.
    void FilterChanged();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void ShadeTab(int tab);
    void MoveTabs(int dx);
    int LastVisibleTab() const;
};
