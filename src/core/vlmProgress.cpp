/*
 * A small frameless window that stays on top and shows a message, with an optional second line and
 * Cancel button, while the caller works. The Show methods all end in ShowProgressWindow, which
 * sizes and centres the window and resets Cancelled. A click on Cancel only sets that flag, so the
 * caller has to let events run and read it. Losing activation while visible schedules a request to
 * get it back, until HideProgress.
 */
#include "core/vlmProgress.h"

#include "core/Artwork.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

TvlmProgressForm *vlmProgressForm = nullptr;

namespace {
constexpr int kWidth = 210;
constexpr int kHeight = 75;
constexpr int kHeightWithCancel = 115;
constexpr int kDetailExtra = 15;
} // namespace

TvlmProgressForm::TvlmProgressForm(QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    resize(kWidth, kHeight);
    BG = new QLabel(this);
    BG->setGeometry(0, 0, kWidth, kHeight);
    BG->setPixmap(Artwork::PanelBackground(QSize(kWidth, kHeight)));
    BG2 = new QLabel(this);
    // Covers the strip below the picture at the tallest size, 115 + 15 - 75 = 55 pixels, so a
    // resize need not touch it; a shorter window just cuts it off.
    BG2->setGeometry(0, kHeight, kWidth, kHeightWithCancel + kDetailExtra - kHeight);
    BG2->setStyleSheet(QStringLiteral("background: white;"));

    LabelTitle = new QLabel(this);
    LabelTitle->setGeometry(8, 32, 194, 43);
    LabelTitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LabelTitle->setWordWrap(true);
    LabelTitle->setAttribute(Qt::WA_TranslucentBackground);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    f.setBold(true);
    LabelTitle->setFont(f);
    LabelTitle->setStyleSheet(QStringLiteral("color: rgb(21, 99, 156); background: transparent;"));

    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setGeometry(64, 74, 75, 25);
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });

    // The marquee bar stays hidden.
    Progress = new QProgressBar(this);
    Progress->setRange(0, 0);
    Progress->hide();
}

TvlmProgressForm::~TvlmProgressForm() = default;

void TvlmProgressForm::ShowProgressWindow(const QString &message, const QString &detail, bool showCancel)
{
    // Each show forgets an earlier click, so a loop that updates its text must read Cancelled
    // before it shows again.
    Cancelled = false;
    int height = showCancel ? kHeightWithCancel : kHeight;
    ButtonCancel->setVisible(showCancel);
    QString text = message;
    if (!detail.isEmpty()) {
        text = message + QLatin1Char('\n') + detail;
        height += kDetailExtra;
    }
    LabelTitle->setText(text);
    resize(kWidth, height);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(kWidth / 2, height / 2));
    show();
    raise();
}

void TvlmProgressForm::ShowProgress(const QString &message)
{
    ShowProgressWindow(message, QString(), false);
}

void TvlmProgressForm::ShowProgressDetail(const QString &message, const QString &detail)
{
    ShowProgressWindow(message, detail, false);
}

void TvlmProgressForm::HideProgress()
{
    hide();
}

void TvlmProgressForm::ButtonCancelClick()
{
    Cancelled = true;
}

void TvlmProgressForm::changeEvent(QEvent *event)
{
    // Activation changes arrive for gain and loss alike; only the loss matters here.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        FormDeactivate();
    QWidget::changeEvent(event);
}

void TvlmProgressForm::FormDeactivate()
{
    // While it shows, the window takes the focus back from any other window.
    if (isVisible())
        QTimer::singleShot(0, this, [this] {
            // Checked again because HideProgress may have run between the timer's start and this
            // call.
            if (isVisible())
                activateWindow();
        });
}
