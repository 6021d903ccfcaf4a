/*
 * Shows a small frameless start-up window with a title and a busy bar, and runs the closing steps
 * when it is closed. The constructor builds, shows and paints the window before it returns, then
 * timers take over once events are processed. Closing passes from closeEvent to FormCloseQuery and
 * ends with MainWindowClosed, with Closing guarding against a nested second pass.
 */
#include "core/vlmDrovoraSplash.h"

#include "core/Appversion.h"
#include "maintenance/vlmLogging.h"
#include "platform/PlatformKeepAwake.h"
#include "settings/vlmSettings.h"
#include "web/vlmFeedBack.h"
#include "web/vlmStatistics.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

TvlmDrovoraSplashForm *vlmDrovoraSplashForm = nullptr;

namespace {
const char *const kLabelColour = "color: rgb(21, 99, 156); background: transparent;";
} // namespace

TvlmDrovoraSplashForm::TvlmDrovoraSplashForm(QWidget *owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint)
{
    setFixedSize(400, 226);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    Panel = new QFrame(this);
    Panel->setFrameShape(QFrame::NoFrame);
    Panel->setGeometry(rect());

    LabelTitle = new QLabel(Panel);
    QFont title(QStringLiteral("Tahoma"));
    title.setPixelSize(20);
    title.setBold(true);
    LabelTitle->setFont(title);
    LabelTitle->setStyleSheet(QString::fromLatin1(kLabelColour));
    LabelTitle->setAlignment(Qt::AlignCenter);
    LabelTitle->setGeometry(0, 62, 400, 30);

    LabelProgress = new QLabel(Panel);
    QFont progress(QStringLiteral("Tahoma"));
    progress.setPixelSize(11);
    LabelProgress->setFont(progress);
    LabelProgress->setStyleSheet(QString::fromLatin1(kLabelColour));
    LabelProgress->setAlignment(Qt::AlignCenter);
    // 310 pixels centred in 400 leaves (400 - 310) / 2 = 45 on each side.
    LabelProgress->setGeometry((400 - 310) / 2, 124, 310, 18);

    Progress = new QProgressBar(Panel);
    Progress->setRange(0, 0); // marquee
    Progress->setTextVisible(false);
    Progress->setGeometry((400 - 310) / 2, 150, 310, 16);

    TimerStart = new QTimer(this);
    TimerStart->setInterval(100);
    connect(TimerStart, &QTimer::timeout, this, &TvlmDrovoraSplashForm::TimerStartTimer);
    TimerEnd = new QTimer(this);
    TimerEnd->setInterval(1000);
    connect(TimerEnd, &QTimer::timeout, this, &TvlmDrovoraSplashForm::TimerEndTimer);
    TimerKeepAlive = new QTimer(this);
    TimerKeepAlive->setInterval(10000);
    connect(TimerKeepAlive, &QTimer::timeout, this, &TvlmDrovoraSplashForm::TimerKeepAliveTimer);
    TimerKeepAlive->start();

    const QString title3 = QStringLiteral("Velmora ") + GetVersionThreePart();
    LabelTitle->setText(title3);
    // The window has no frame; its title is what the taskbar shows.
    setWindowTitle(title3);
    LabelProgress->setText(QStringLiteral("Starting Timers"));
    FirstTick = true;

    // On an available area of 1920 by 1040 at the origin the centres are (959, 519) and (199,
    // 112), so the window goes to (760, 407).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Paint now, while the remaining windows are still being created.
    show();
    // Handles the pending show and paint events at once; TimerStart starts afterwards, so its tick
    // cannot arrive in this call.
    QCoreApplication::processEvents();
    TimerStart->start();
}

TvlmDrovoraSplashForm::~TvlmDrovoraSplashForm() = default;

void TvlmDrovoraSplashForm::TimerStartTimer()
{
    // Stopping itself makes the repeating timer fire once; FirstTick is true from the constructor
    // until this tick.
    TimerStart->stop();
    FirstTick = false;
}

void TvlmDrovoraSplashForm::TimerEndTimer()
{
    TimerEnd->stop();
}

void TvlmDrovoraSplashForm::TimerKeepAliveTimer()
{
    KeepSystemAwake();
}

void TvlmDrovoraSplashForm::FormShow() {}

void TvlmDrovoraSplashForm::showEvent(QShowEvent *event)
{
    FormShow();
    QWidget::showEvent(event);
}

void TvlmDrovoraSplashForm::FormCloseQuery(bool &CanClose)
{
    if (vlmStats)
        vlmStats->AddStatistic(QStringLiteral("App Close"));
    if (vlmLog)
        vlmLog->LogText(QStringLiteral("Closed Velmora"));
    if (!SavedStickyKeys.IsEmpty()) {
        // Changes a copy, so SavedStickyKeys stays as it was stored.
        s_sticky_keys keys = SavedStickyKeys;
        keys.cbSize = 8;
        SetStickyKeys(keys);
    }
    // The null checks come before the members they guard. exec runs its own event loop, so other
    // events, a second close included, can arrive before it returns.
    if (vlmSettingsForm && vlmSettingsForm->RaceSavedThisRun && vlmFeedBackForm && vlmFeedBackForm->IsFeedbackDue())
        vlmFeedBackForm->exec();
    CanClose = true;
}

void TvlmDrovoraSplashForm::closeEvent(QCloseEvent *event)
{
    // A second close request while the first one still runs (the feedback
    // window is open) is not a second shutdown.
    if (Closing) {
        event->ignore();
        return;
    }
    // Set before FormCloseQuery, whose dialog can let another close event in. It stays true after
    // an accepted close, so later close events are ignored too.
    Closing = true;
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) {
        Closing = false;
        event->ignore();
        return;
    }
    event->accept();
    emit MainWindowClosed();
}
