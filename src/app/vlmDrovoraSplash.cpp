#include "app/vlmDrovoraSplash.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "maintenance/vlmUpdate.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformKeepAwake.h"
#include "platform/PlatformSingleInstance.h"
#include "race/RaceHubExchanges.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmAddTime.h"
#include "racescreen/vlmMoveTime.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmPackTest.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "setup/vlmDrovoraSetup.h"
#include "web/vlmAnnouncements.h"
#include "web/vlmFeedBack.h"
#include "web/vlmStatistics.h"
#include "web/vlmWeb.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

// The start-up steps as they are shown, for dry runs and end-to-end tests.
Q_LOGGING_CATEGORY(lcStartup, "velmora.startup", QtWarningMsg)

namespace {
const char *const kLabelColour = "color: rgb(21, 99, 156); background: transparent;";
} // namespace

TvlmDrovoraSplashForm::TvlmDrovoraSplashForm(QWidget *owner) : TProgramMainWindow(owner, Qt::Window | Qt::FramelessWindowHint)
{
    setFixedSize(400, 226);
    setAutoFillBackground(true);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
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

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Paint now, while the remaining windows are still being created.
    show();
    QCoreApplication::processEvents();
    TimerStart->start();
}

TvlmDrovoraSplashForm::~TvlmDrovoraSplashForm() = default;

void TvlmDrovoraSplashForm::ShowProgressText(const QString &text)
{
    LabelProgress->setText(text);
    LabelProgress->repaint();
    qCInfo(lcStartup).noquote() << "step:" << text;
}

bool TvlmDrovoraSplashForm::IsAnotherInstanceRunning()
{
    return !AcquireSingleInstanceLock(QStringLiteral("Velmora_HalvernSystems"));
}

bool TvlmDrovoraSplashForm::WaitForCoreWindows()
{
    QCoreApplication::processEvents();
    const bool ready = vlmDrovoraForm && vlmDrovoraSetupForm && vlmMemberDataForm && vlmCentreRecordsForm &&
                       vlmPersonalBestForm && vlmWebForm && TSerial && TRegForm && vlmSettingsForm &&
                       vlmSharedRaceForm && PackTestForm && vlmAddTimeForm && vlmMoveTimeForm &&
                       vlmWebForm->AreComponentsReady();
    if (!ready)
        TimerStart->start();
    return !ready;
}

void TvlmDrovoraSplashForm::TimerStartTimer()
{
    TimerStart->stop();
    if (FirstTick && TRegForm && TRegForm->ReservedDoNotChange && IsAnotherInstanceRunning()) {
        DialogGateway::message(QStringLiteral("Velmora is already running"), QStringLiteral("Velmora"));
        close();
        return;
    }
    FirstTick = false;
    // Steps that wait let window messages run; a close request that arrives
    // meanwhile (the system ending the program) ends the sequence there.
    if (WaitForCoreWindows() || Closing)
        return;

    // The radio test screen is no longer opened here: it opens only where the
    // setting allows it, from the setup screen.
    if (vlmLog)
        vlmLog->LogText(QStringLiteral("Opened Velmora"));
    if (vlmUpdateForm) {
        vlmUpdateForm->CheckHubDriver();
        vlmUpdateForm->ExtractSslLibraries();
    }
    if (quint32(TRegForm->RFIDLayout) > 6)
        TRegForm->SetRFIDLayout(0);

    // Only the hot key is switched off while the program runs; the saved
    // settings are put back at exit.
    s_sticky_keys keys;
    if (GetStickyKeys(keys)) {
        SavedStickyKeys = keys;
        s_sticky_keys changed = keys;
        changed.dwFlags &= ~SKF_HOTKEYACTIVE;
        SetStickyKeys(changed);
    }

    ShowProgressText(QStringLiteral("Syncing web data"));
    vlmWebForm->StartWebSync();
    if (Closing)
        return;
    vlmSettingsForm->StartPeripherals();
    if (TRegForm->UseMemberDataFile)
        vlmMemberDataForm->LoadMemberFile();
    vlmSettingsForm->RefreshMemberGrid();
    vlmSettingsForm->RefreshWaveTimes();
    vlmSettingsForm->RefreshUnusedGrid();
    vlmSettingsForm->RefreshRecordGrid();

    ShowProgressText(QStringLiteral("Searching for VI VeDa Reziza Ved"));
    TSerial->OpenPortReceiving(true, 38400, TRegForm->SerialPort & 0xFFFF);
    if (TSerial->IsRadioDetected()) {
        TSerial->PingHub();
    } else {
        const int port = TSerial->FindHub();
        if (port > 0 && TSerial->IsRadioDetected())
            TSerial->PingHub();
        else
            TSerial->Close();
        ShowProgressText(TSerial->IsRadioDetected()
                             ? QStringLiteral("VI VeDa Reziza Ved found on port ") + QString::number(port)
                             : QStringLiteral("No VI VeDa Reziza Ved found..."));
    }
    if (Closing)
        return;
    TRegForm->SetSerialPort(TSerial->GetPortNumber());
    vlmSharedRaceForm->RegisterRFIDTagHandler();
    if (vlmStats)
        vlmStats->AddStatistic(QStringLiteral("App Start"));

    ShowProgressText(QStringLiteral("Checking recovery data..."));
    if (vlmDrovoraForm->Recovery->RecoveryFileExists() &&
        DialogGateway::message(
            QStringLiteral("Recovery data found\n\nDo you want to attempt to recover your last opened race?"),
            QStringLiteral("Velmora"), QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
            DialogGateway::Icon::Question) == QMessageBox::Yes) {
        if (Closing)
            return;
        if (!PackTestForm->isVisible())
            PackTestForm->close();
        vlmSettingsForm->StartPeripherals();
        vlmSharedRaceForm->RegisterRFIDTagHandler();
        hide();
        ShowProgressText(QStringLiteral("Loading recovery data..."));
        vlmDrovoraForm->InitialiseOnce();
        vlmDrovoraForm->Recovery->LoadRecoveryFile();
        vlmDrovoraForm->show();
        qCInfo(lcStartup) << "shown: race screen";
        hide();
        return;
    }

    if (Closing)
        return;
    ShowProgressText(QStringLiteral("Startup Complete"));
    // Each of the twelve goes out once, whatever the race screen's flags say,
    // so that a hub still holding a race from an earlier run stops it.
    for (int n = 0; n <= 5; ++n) {
        RaceHubExchanges().SendRaceStopOnce(n, 1);
        RaceHubExchanges().SendRaceStopOnce(n, 0);
    }
    vlmDrovoraForm->Recovery->DeleteRecoveryFile();
    if (!Closing)
        TimerEnd->start();
}

void TvlmDrovoraSplashForm::TimerEndTimer()
{
    TimerEnd->stop();
    if (PackTestForm && !PackTestForm->isVisible())
        PackTestForm->close();
    if (!vlmAnnouncementsForm) {
        ShowFirstScreen();
        return;
    }
    // New announcements come before the first working screen; start-up goes
    // on once the user has closed their window. A close of the program in
    // the meantime (a terminate signal) ends it there: nothing here waits on
    // a person, the window is not modal in a loop of its own.
    const QPointer<TvlmDrovoraSplashForm> self(this);
    vlmAnnouncementsForm->LoadAnnouncements([self] {
        if (!self || self->Closing)
            return;
        TvlmAnnouncementsForm *window = vlmAnnouncementsForm;
        if (window && window->isVisible())
            connect(window, &QDialog::finished, self, &TvlmDrovoraSplashForm::ShowFirstScreen,
                    Qt::SingleShotConnection);
        else
            self->ShowFirstScreen();
    });
}

void TvlmDrovoraSplashForm::ShowFirstScreen()
{
    if (Closing)
        return;
    if (TRegForm && TRegForm->ShowPackSetup) {
        if (vlmDrovoraSetupForm)
            vlmDrovoraSetupForm->show();
        qCInfo(lcStartup) << "shown: setup screen";
    } else if (vlmDrovoraForm) {
        vlmDrovoraForm->show();
        qCInfo(lcStartup) << "shown: race screen";
    }
    hide();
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
        s_sticky_keys keys = SavedStickyKeys;
        keys.cbSize = 8;
        SetStickyKeys(keys);
    }
    if (!EndUnattended && vlmSettingsForm && vlmSettingsForm->RaceSavedThisRun && vlmFeedBackForm &&
        vlmFeedBackForm->IsFeedbackDue())
        vlmFeedBackForm->exec();
    CanClose = true;
}

bool TvlmDrovoraSplashForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && watched != this && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->isWindow() && !Closing)
        // Looked at once the close is done: it may be refused, or the closing
        // screen may show the next one in the same turn.
        QTimer::singleShot(0, this, &TvlmDrovoraSplashForm::closeWhenNoWindowShown);
    return QWidget::eventFilter(watched, event);
}

void TvlmDrovoraSplashForm::closeWhenNoWindowShown()
{
    if (Closing || isVisible())
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget *w : windows) {
        const Qt::WindowType type = w->windowType();
        if (w->isVisible() && type != Qt::Popup && type != Qt::ToolTip)
            return;
    }
    close();
}

void TvlmDrovoraSplashForm::closeEvent(QCloseEvent *event)
{
    // A second close request while the first one still runs (the feedback
    // window is open) is not a second shutdown.
    if (Closing) {
        event->ignore();
        return;
    }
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
