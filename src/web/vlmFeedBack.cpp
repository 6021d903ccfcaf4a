/*
 * Asks the user for a rating and a comment and hands them to the web form as the report of one
 * day. The clicks set one number, Rating; ShowRating() paints stars and label from it, and
 * UpdateThumbs() combines it with the cursor position to decide which thumb looks lit. Mouse
 * movement arrives through an event filter on the window and its children. The day's feedback file
 * marks the question as dealt with, and both sending and postponing work through its name. The
 * answer to a post can come after the window is gone, so the callback holds a guarded pointer.
 */
#include "web/vlmFeedBack.h"

#include "core/Appversion.h"
#include "core/Artwork.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/TimeText.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "web/vlmWeb.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TvlmFeedBackForm *vlmFeedBackForm = nullptr;

namespace {

const QSize ThumbSize(48, 48);
const QSize StarSize(24, 24);

// A thumb with its grey cover on top; clicks go through the cover.
QWidget *thumbHolder(QWidget *owner, TClickImage *thumb, QLabel *cover)
{
    // The layout places the holder, while thumb and cover sit at fixed coordinates inside it. Put
    // into the layout directly, they would lie side by side instead of on top of each other.
    auto *holder = new QWidget(owner);
    holder->setFixedSize(ThumbSize);
    thumb->setParent(holder);
    cover->setParent(holder);
    thumb->setGeometry(QRect(QPoint(0, 0), ThumbSize));
    cover->setGeometry(QRect(QPoint(0, 0), ThumbSize));
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->raise();
    return holder;
}

} // namespace

// Indexed by the rating itself: entry 0 is an empty name for no rating, so 1 to 5 need no offset.
// Stars has no such filler, hence the n - 1 where a star is looked up.
const QStringList TvlmFeedBackForm::RatingNames = {QString(),
                                                   QStringLiteral("Horrible"),
                                                   QStringLiteral("Poor"),
                                                   QStringLiteral("Average"),
                                                   QStringLiteral("Good"),
                                                   QStringLiteral("Excellent")};

TvlmFeedBackForm::TvlmFeedBackForm(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Feedback"));
    LabelInfo = new QLabel(QStringLiteral("Let us know how you rate today's experience."), this);
    ThumbsUp = new TClickImage(this);
    ThumbsDown = new TClickImage(this);
    ThumbsUpHide = new QLabel(this);
    ThumbsDownHide = new QLabel(this);
    ThumbsUp->setObjectName(QStringLiteral("ThumbsUp"));
    ThumbsDown->setObjectName(QStringLiteral("ThumbsDown"));
    // The thumbs show their lit picture; the covers the grey one.
    ThumbsUp->setPixmap(Artwork::ListImage(QStringLiteral("ButtonThumbsUp"), ThumbSize, 1));
    ThumbsDown->setPixmap(Artwork::ListImage(QStringLiteral("ButtonThumbsDown"), ThumbSize, 1));
    ThumbsUpHide->setPixmap(Artwork::ListImage(QStringLiteral("ButtonThumbsUp"), ThumbSize, 0));
    ThumbsDownHide->setPixmap(Artwork::ListImage(QStringLiteral("ButtonThumbsDown"), ThumbSize, 0));
    // Each thumb's hint names the rating it gives.
    ThumbsUp->setToolTip(RatingNames.at(5));
    ThumbsDown->setToolTip(RatingNames.at(1));
    QWidget *downHolder = thumbHolder(this, ThumbsDown, ThumbsDownHide);
    QWidget *upHolder = thumbHolder(this, ThumbsUp, ThumbsUpHide);

    LabelRating = new QLabel(this);
    for (int n = 1; n <= 5; ++n) {
        auto *star = new TClickImage(this);
        star->setObjectName(QStringLiteral("Star%1").arg(n));
        star->setFixedSize(StarSize);
        star->setToolTip(RatingNames.at(n));
        star->installEventFilter(this);
        // n is captured by value, as the loop variable is gone when the star is clicked. The star
        // made with n = 3 reports 3 and sits in Stars[2].
        connect(star, &TClickImage::OnClick, this, [this, n] { StarClick(n); });
        Stars[size_t(n - 1)] = star;
    }

    MemoComments = new QPlainTextEdit(this);
    LabelVersion = new QLabel(QStringLiteral("Version ") + GetVersionMajorMinor(), this);
    Button1 = new QPushButton(QStringLiteral("Send"), this);
    Button2 = new QPushButton(QStringLiteral("Remind Me Later"), this);

    auto *thumbs = new QHBoxLayout;
    thumbs->addStretch();
    thumbs->addWidget(downHolder);
    thumbs->addWidget(upHolder);
    thumbs->addStretch();
    auto *stars = new QHBoxLayout;
    // A Qt layout gives hidden widgets no room, so this row needs no special case although its
    // stars and label are hidden further down.
    for (TClickImage *star : Stars)
        stars->addWidget(star);
    stars->addWidget(LabelRating);
    stars->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(LabelVersion);
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Button1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LabelInfo);
    layout->addLayout(thumbs);
    layout->addLayout(stars);
    layout->addWidget(new QLabel(QStringLiteral("Comments:"), this));
    layout->addWidget(MemoComments);
    layout->addLayout(buttons);

    // The thumbs only; the stars stay out of this layout.
    for (TClickImage *star : Stars)
        star->hide();
    LabelRating->hide();

    connect(ThumbsUp, &TClickImage::OnClick, this, [this] { ThumbsUpClick(); });
    connect(ThumbsDown, &TClickImage::OnClick, this, [this] { ThumbsDownClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    // Every control reports mouse movement, so the thumbs follow the cursor
    // wherever it is over the window.
    WatchMouse(this);
    // Both need the stars, label and covers made above. The point (-1, -1) lies outside the
    // window, so neither thumb counts as hovered and both start grey while Rating is 0.
    ShowRating();
    UpdateThumbs(QPoint(-1, -1));
}

TvlmFeedBackForm::~TvlmFeedBackForm() = default;

// findChildren() searches the whole tree, so inner widgets such as the text field's viewport are
// reached too. It finds the children that exist at the time of the call, so this has to run after
// the controls are made. The stars already have the filter; installing it again does not make it
// run twice, as Qt keeps one entry per filter object.
void TvlmFeedBackForm::WatchMouse(QWidget *widget)
{
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
    for (QWidget *child : widget->findChildren<QWidget *>()) {
        child->setMouseTracking(true);
        child->installEventFilter(this);
    }
}

// Movement is translated from the widget that received it to window coordinates, so one test
// serves wherever the cursor is. Enter and leave matter for the stars alone. The event goes on to
// the base class in both cases, so watching takes nothing away from the controls.
bool TvlmFeedBackForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        if (auto *widget = qobject_cast<QWidget *>(watched)) {
            const auto *move = static_cast<QMouseEvent *>(event);
            DefaultMouseMove(widget->mapTo(this, move->position().toPoint()));
        }
    } else if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        for (int n = 1; n <= 5; ++n) {
            if (watched != Stars[size_t(n - 1)])
                continue;
            if (event->type() == QEvent::Enter)
                Star1MouseEnter(n);
            else
                Star1MouseLeave();
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Tests that the file exists, not what it holds: the empty file left by PostponeFeedback() ends
// the question for the day just as a filed report does.
bool TvlmFeedBackForm::IsFeedbackDue()
{
    return !QFileInfo::exists(GetFeedbackFileName(GetTodayFolderDate()));
}

void TvlmFeedBackForm::PostponeFeedback()
{
    const QString name = GetFeedbackFileName(GetTodayFolderDate());
    // Leaving early keeps a report already filed for today out of reach of OpenCreate().
    if (QFileInfo::exists(name))
        return;
    clFile file;
    // A failure is logged and nothing more. Without the file IsFeedbackDue() stays true, so the
    // user can be asked again today.
    if (!file.OpenCreate(name) || !file.Close())
        qWarning("feedback file not created: %s", qPrintable(name));
}

// Builds the report from the present state of the form, so Rating and the comment must still be in
// place when it is called. The uploaded field starts as "false" because nothing has been posted at
// this point.
void TvlmFeedBackForm::SendFeedback(const QString &day, std::function<void(bool posted)> done)
{
    s_unit_upload report;
    report.uploaded = QStringLiteral("false");
    report.date = day;
    report.time = PlatformClock::now().toString(QStringLiteral("hh:mm:ss"));
    report.position = TRegForm ? TRegForm->Position : QString();
    report.version = GetVersionFull();
    report.rating = QString::number(Rating);
    // The comment's lines as the system writes line breaks.
    QString comment = MemoComments->toPlainText();
    comment.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    report.description = QStringLiteral("Velmora Feedback - ") + comment;
    if (!vlmWebForm) {
        // The answer goes through the event loop here too, so done does not run before
        // SendFeedback() has returned. The timer is tied to this window and is dropped with it.
        if (done)
            QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
        return;
    }
    vlmWebForm->SaveReport(report, GetFeedbackFileName(day), true, std::move(done));
}

// The callers use picture 0 for a star outside the rating, 1 for one inside it and 2 for one
// inside a hovered rating. A number outside 1 to 5 would index past Stars and is ignored.
void TvlmFeedBackForm::ShowStar(int star, int picture)
{
    if (star < 1 || star > 5)
        return;
    Stars[size_t(star - 1)]->setPixmap(Artwork::ListImage(QStringLiteral("StarImages"), StarSize, picture));
}

// Paints from Rating alone, which also undoes a hover. Rating 3 gives stars 1 to 3 picture 1,
// stars 4 and 5 picture 0, and the label "Average".
void TvlmFeedBackForm::ShowRating()
{
    LabelRating->setText(Rating >= 1 && Rating <= 5 ? RatingNames.at(Rating)
                                                    : QStringLiteral("Click a thumb to give us a rating"));
    for (int n = 1; n <= 5; ++n)
        ShowStar(n, n <= Rating ? 1 : 0);
}

// A number outside 1 to 5 clears the rating; it does not keep the old one.
void TvlmFeedBackForm::StarClick(int star)
{
    Rating = star >= 1 && star <= 5 ? star : 0;
    ShowRating();
}

// Previews what a click would give without touching Rating, so that Star1MouseLeave() can restore
// the chosen one.
void TvlmFeedBackForm::Star1MouseEnter(int star)
{
    if (star < 1 || star > 5)
        return;
    HoverRating = star;
    LabelRating->setText(RatingNames.at(star));
    for (int n = 1; n <= 5; ++n)
        ShowStar(n, n <= star ? 2 : 0);
}

void TvlmFeedBackForm::Star1MouseLeave()
{
    HoverRating = -1;
    ShowRating();
}

// The covers are not updated here: with the cursor on the thumb it is already lit, and the next
// mouse movement takes the new Rating into account.
void TvlmFeedBackForm::ThumbsUpClick()
{
    Rating = 5;
    ShowRating();
}

void TvlmFeedBackForm::ThumbsDownClick()
{
    Rating = 1;
    ShowRating();
}

void TvlmFeedBackForm::DefaultMouseMove(const QPoint &pos)
{
    UpdateThumbs(pos);
}

void TvlmFeedBackForm::UpdateThumbs(const QPoint &pos)
{
    // Bounds in window coordinates, edges included.
    const auto over = [this, pos](QWidget *thumb) {
        // The thumbs sit inside holders, so their own position is 0, 0 and has to be mapped to the
        // window. Adding the full width includes one pixel more than QRect::right() would: a thumb
        // at x = 100, 48 wide, counts from 100 to 148.
        const QRect r(thumb->mapTo(this, QPoint(0, 0)), thumb->size());
        return pos.x() >= r.left() && pos.x() <= r.left() + r.width() && pos.y() >= r.top() &&
               pos.y() <= r.top() + r.height();
    };
    const bool overUp = over(ThumbsUp);
    const bool overDown = over(ThumbsDown);
    // A thumb is lit while hovered, or while it is the rating and the other one is not hovered.
    // With Rating 1 and the cursor over thumbs up, up lights and down turns grey; when the cursor
    // moves off, down lights again.
    ThumbsDownHide->setVisible(!(overDown || (Rating == 1 && !overUp)));
    ThumbsUpHide->setVisible(!(overUp || (Rating == 5 && !overDown)));
}

void TvlmFeedBackForm::Button1Click()
{
    if (Rating == 0) {
        DialogGateway::message(QStringLiteral("Please click a thumb to give us a rating"), QString(), QMessageBox::Ok,
                               QMessageBox::Ok, DialogGateway::Icon::Information, this);
        return;
    }
    // The window waits for the post, without blocking the event loop; a
    // second press cannot send the report twice.
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    QPointer<TvlmFeedBackForm> self(this);
    SendFeedback(GetTodayFolderDate(), [self](bool posted) {
        if (!self)
            return;
        QString text;
        if (!posted)
            text = QStringLiteral("You seem to be offline, but don't worry, your feedback will be sent the next time "
                                  "you upload results to Tallora.\n\n");
        text += QStringLiteral("Thank you for taking the time to send your feedback.  Have a great day!");
        DialogGateway::message(text, QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Information,
                               self);
        // The message box runs an event loop of its own in which the window can be destroyed, so
        // the guard is tested a second time.
        if (!self)
            return;
        // Enabled before closing, because the same window object can be shown again and would
        // otherwise open with dead buttons.
        self->Button1->setEnabled(true);
        self->Button2->setEnabled(true);
        self->close();
    });
}

void TvlmFeedBackForm::Button2Click()
{
    PostponeFeedback();
    close();
}

// Empties the comment but leaves Rating as it was, so the display has to be brought in line with
// it. The cursor counts as outside the window until it moves.
void TvlmFeedBackForm::FormShow()
{
    MemoComments->clear();
    TvlmWebForm::ShowVersionLabel(LabelVersion);
    ShowRating();
    UpdateThumbs(QPoint(-1, -1));
}

void TvlmFeedBackForm::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}
