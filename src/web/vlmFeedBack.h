#pragma once

#include <QDialog>
#include <QStringList>

#include <array>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TClickImage;

// The feedback window: at most once a day the user is asked how the day went
// (thumbs up or down and a comment). The answer becomes a feedback report in
// the day's "feedback.dat" and is posted to the results service. A day is
// done once its "feedback.dat" exists.
class TvlmFeedBackForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TvlmFeedBackForm(QWidget *owner = nullptr);
    ~TvlmFeedBackForm() override;

    // True when today's feedback file does not exist yet.
    bool IsFeedbackDue();
    // Files the feedback report of that day (DD-MM-YYYY) and posts it;
    // `done` hears whether it was posted. The file is written before the
    // post ends.
    void SendFeedback(const QString &day, std::function<void(bool posted)> done = {});
    // Creates today's feedback file empty, so the day counts as done.
    void PostponeFeedback();

    void StarClick(int star);
    void Star1MouseEnter(int star);
    void Star1MouseLeave();
    void ThumbsUpClick();
    void ThumbsDownClick();
    // Every mouse movement over the window: the thumbs light up under the
    // cursor (`pos` relative to the window's top-left corner).
    void DefaultMouseMove(const QPoint &pos);
    void Button1Click();
    void Button2Click();
    void FormShow();
    void ShowRating();
    void UpdateThumbs(const QPoint &pos);

    static const QStringList RatingNames;

    // 0 none, 1 thumbs down, 5 thumbs up; kept between showings.
    int Rating = 0;
    int HoverRating = -1;
    TClickImage *ThumbsUp;
    TClickImage *ThumbsDown;
    // Grey covers over the thumbs: hidden, the thumb below shows lit.
    QLabel *ThumbsUpHide;
    QLabel *ThumbsDownHide;
    QPlainTextEdit *MemoComments;
    QLabel *LabelInfo;
    QLabel *LabelVersion;
    QLabel *LabelRating;
    QPushButton *Button1;
    QPushButton *Button2;
    // Star1 .. Star5; hidden in this layout.
    std::array<TClickImage *, 5> Stars{};

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void ShowStar(int star, int picture);
    void WatchMouse(QWidget *widget);
};

extern TvlmFeedBackForm *vlmFeedBackForm;
