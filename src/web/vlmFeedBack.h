#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TClickImage;

// The feedback window: at most once a day the user is asked how the day went
// (thumbs up or down and a comment). A day is done once its "feedback.dat"
// exists.
class TvlmFeedBackForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TvlmFeedBackForm(QWidget *owner = nullptr);
    ~TvlmFeedBackForm() override;

    // True when today's feedback file does not exist yet.
    bool IsFeedbackDue();
    // Creates today's feedback file empty, so the day counts as done.
    void PostponeFeedback();

    void ThumbsUpClick();
    void ThumbsDownClick();
    void Button2Click();
    void FormShow();

    // 0 none, 1 thumbs down, 5 thumbs up; kept between showings.
    int Rating = 0;
    TClickImage *ThumbsUp;
    TClickImage *ThumbsDown;
    QPlainTextEdit *MemoComments;
    QLabel *LabelInfo;
    QLabel *LabelVersion;
    QPushButton *Button2;

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void ShowThumbs();
};

extern TvlmFeedBackForm *vlmFeedBackForm;
