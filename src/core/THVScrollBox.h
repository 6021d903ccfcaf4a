#pragma once

#include <QScrollArea>

// A scroll box that does not scroll a child into view when the child gets
// the focus, unless told to. Otherwise it scrolls as any scroll area does.
class THVScrollBox : public QScrollArea
{
    Q_OBJECT
  public:
    explicit THVScrollBox(QWidget *owner = nullptr);
    ~THVScrollBox() override;

    bool AutoScrollInViewEnabled = false;
    void SetAutoScrollInView(bool enabled) { AutoScrollInViewEnabled = enabled; }
    // Scrolls the control into view, only when enabled.
    void AutoScrollInView(QWidget *control);

  signals:
    // Kept for the screens that may listen; nothing raises them.
    void OnScrollVert(QObject *sender);
    void OnScrollHorz(QObject *sender);

  protected:
    bool focusNextPrevChild(bool next) override;

  private:
    void FocusChanged(QWidget *old, QWidget *now);
};
