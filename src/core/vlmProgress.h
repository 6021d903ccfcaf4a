#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The shared progress window: a small borderless, always-on-top box with a
// line or two of text, shown while a long operation runs. Showing it does not
// wait; the caller keeps working (processing window messages so it paints)
// and hides it at the end.
class TvlmProgressForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TvlmProgressForm(QWidget *owner = nullptr);
    ~TvlmProgressForm() override;

    void ShowProgressWindow(const QString &message, const QString &detail, bool showCancel);
    void ShowProgress(const QString &message);
    void ShowProgressDetail(const QString &message, const QString &detail);
    void HideProgress();
    void ButtonCancelClick();

    QLabel *BG;
    QLabel *BG2;
    QLabel *LabelTitle;
    QPushButton *ButtonCancel;
    QProgressBar *Progress;
    // Set by Cancel; callers that loop poll it.
    bool Cancelled = false;

  protected:
    void changeEvent(QEvent *event) override;

  private:
    void FormDeactivate();
};

extern TvlmProgressForm *vlmProgressForm;
