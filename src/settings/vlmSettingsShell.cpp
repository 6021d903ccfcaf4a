// Shell links, the support upload, the screen lock and the mouse-over help
// of the settings screen.

#include "settings/vlmSettings.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/TClickImage.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "settings/SettingsEventListBox.h"
#include "settings/SettingsGeneralBox.h"
#include "settings/SettingsHelpBox.h"
#include "settings/SettingsMemberListBox.h"
#include "settings/SettingsPrintingBox.h"
#include "settings/SettingsRecordsBox.h"
#include "settings/SettingsWaveTimesBox.h"
#include "settings/SupportArchive.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QUrl>

// Opens files and links, runs installers, locks the screen during long work, sends data to support
// and shows help balloons. LockSettings and UnlockSettings work on one shared list of boxes and
// frame the support upload, which goes from a worker thread back to the form and ends in
// SendFilesDone. The balloons are driven by eventFilter, which turns enter and leave events into
// DefaultMouseEnter and DefaultMouseLeave. The logging category defined here starts at warning
// level, so info messages need a logging rule to appear.
Q_LOGGING_CATEGORY(lcSettings, "velmora.settings", QtWarningMsg)

bool TvlmSettingsForm::OpenWithShell(const QString &target)
{
    return ShellExecuteFile(target, false);
}

bool TvlmSettingsForm::ShellExecuteFile(const QString &path, bool wait)
{
    // fromUserInput accepts local paths as well as web addresses. This branch returns at once, and
    // true means the target was handed to the desktop, not that it has been closed again.
    if (!wait)
        return !path.isEmpty() && QDesktopServices::openUrl(QUrl::fromUserInput(path));
    // A downloaded installer: run it, wait for it to end, then delete it.
    bool started = false;
    if (!path.isEmpty()) {
        QProcess process;
        process.setProgram(path);
        process.start();
        // The -1 means no time limit. The calling thread stands still here and in waitForFinished
        // until the installer has ended.
        started = process.waitForStarted(-1);
        if (started)
            process.waitForFinished(-1);
    }
    // Comes after the wait because Windows does not delete a program file that is still running.
    // It is also reached when the program did not start, so the path must not name a file that is
    // to be kept.
    QFile::remove(path);
    return started;
}

// ---- lock ----

void TvlmSettingsForm::SetChildrenEnabled(QWidget *container, bool enabled)
{
    if (!container)
        return;
    for (QObject *o : container->children()) {
        auto *child = qobject_cast<QWidget *>(o);
        // Skips children that are windows of their own, such as dialogs, so a message shown during
        // the lock stays usable.
        if (!child || child->isWindow())
            continue;
        child->setEnabled(enabled);
        // One level further for panels, group boxes and scroll boxes.
        if (qobject_cast<QGroupBox *>(child) || qobject_cast<QAbstractScrollArea *>(child) ||
            qobject_cast<QFrame *>(child))
            for (QObject *g : child->children())
                if (auto *grandChild = qobject_cast<QWidget *>(g); grandChild && !grandChild->isWindow())
                    grandChild->setEnabled(enabled);
    }
}

namespace {

// Used for both locking and unlocking, so a box added here is covered by both and cannot stay grey
// after the work ends.
QList<QWidget *> lockedBoxes(const TvlmSettingsForm *f)
{
    return {f->BoxPrinting,     f->BoxEventList, f->BoxCentreRecords, f->BoxMemberReport,
            f->BoxPersonalBest, f->BoxWaveTimes, f->BoxPeripherals,   f->BoxHelp};
}

} // namespace

void TvlmSettingsForm::LockSettings()
{
    for (QWidget *box : lockedBoxes(this))
        SetChildrenEnabled(box, false);
    // The grey button is laid over Finish. The position is read at each lock, so it follows Finish
    // if the layout has moved it.
    ButtonGreyUp->move(ButtonFinish->pos());
    ButtonGreyUp->show();
    ButtonGreyUp->raise();
    ButtonFinish->setEnabled(false);
    ButtonClose->setEnabled(false);
}

void TvlmSettingsForm::UnlockSettings()
{
    for (QWidget *box : lockedBoxes(this))
        SetChildrenEnabled(box, true);
    ButtonGreyUp->hide();
    ButtonFinish->setEnabled(true);
    ButtonClose->setEnabled(true);
}

// ---- support upload ----

void TvlmSettingsForm::SendFilesToSupport()
{
    // Starts the work and returns while it is still going on. The screen stays locked until
    // SendFilesDone, so each path through the callbacks below has to reach it while the form
    // exists.
    const QString folder = GetDataRootFolder();
    const QString name = SupportArchiveName(TRegForm ? TRegForm->CentreID : QString(),
                                            TRegForm ? TRegForm->ClubUser : QString(), PlatformClock::now());
    LockSettings();
    BoxHelp->ProgressBarZip->setRange(0, 0); // busy: no steps known
    BoxHelp->LabelZipProgress->setText(QStringLiteral("Compressing files..."));
    BoxHelp->PanelZipProgress->show();
    BoxHelp->PanelZipProgress->repaint();
    BoxHelp->PanelHelpSendFiles->repaint();

    const QString archive = QDir(GetDocumentsFolder()).filePath(name);
    // Shared pointers, because this method returns before the worker writes to them. The values
    // are read after the thread has finished, so the two threads do not use them at the same time.
    auto result = std::make_shared<QString>();
    auto ok = std::make_shared<bool>(false);
    // Zipping a season's data takes a while: off the user-interface thread.
    QThread *worker =
        QThread::create([folder, archive, result, ok] { *ok = BuildSupportArchive(folder, archive, result.get()); });
    const QPointer<TvlmSettingsForm> guard(this);
    // With the form as context object the handler runs on the form's thread, where widgets may be
    // touched.
    connect(worker, &QThread::finished, this, [guard, worker, archive, result, ok] {
        worker->deleteLater();
        if (!guard)
            return;
        // The form is unlocked before the message appears, so it is already usable behind the
        // dialog.
        if (!*ok) {
            qCWarning(lcSettings) << "support archive not built:" << *result;
            guard->LastSupportArchive.clear();
            guard->SendFilesDone(false);
            DialogGateway::message(QStringLiteral("Could not compress files"), QString(), QMessageBox::Ok,
                                   QMessageBox::Ok, DialogGateway::Icon::Warning, guard);
            return;
        }
        guard->LastSupportArchive = archive;
        // Without an upload function the archive is kept, and LastSupportArchive tells where it
        // is.
        if (!guard->SupportUpload) {
            qCWarning(lcSettings) << "no cloud upload: the support archive stays at" << archive;
            guard->SendFilesDone(false);
            return;
        }
        guard->BoxHelp->LabelZipProgress->setText(QStringLiteral("Uploading files..."));
        // The answer can arrive after the form is gone. The archive is removed in any case,
        // whether or not it was sent, and just the unlocking depends on the guard.
        guard->SupportUpload(archive, [guard, archive](bool sent) {
            // The archive was only made for the upload.
            QFile::remove(archive);
            if (guard)
                guard->SendFilesDone(sent);
        });
    });
    worker->start();
}

// The outcome is ignored: success and failure both hide the progress panel and unlock the screen.
void TvlmSettingsForm::SendFilesDone(bool)
{
    BoxHelp->PanelZipProgress->hide();
    UnlockSettings();
}

// ---- mouse-over help ----

void TvlmSettingsForm::DefaultMouseEnter(QWidget *sender)
{
    unsetCursor();
    // A caption label stands for its box.
    const std::pair<QWidget *, QWidget *> captions[] = {
        {BoxPrinting->LabelPrintRaceSummary, BoxPrinting->CheckBoxPrintRaceSummary},
        {BoxPrinting->LabelPrintLaneSummary, BoxPrinting->CheckBoxPrintLaneSummary},
        {BoxPrinting->LabelPrintLaneSummaryOnSave, BoxPrinting->CheckBoxPrintLaneSummaryOnSave}};
    // Pointing at a caption is treated as pointing at its check box, so the table below needs one
    // entry for both and the balloon opens under the box.
    QWidget *control = sender;
    for (const auto &[label, box] : captions)
        if (sender == label)
            control = box;
    if (!control || !TrainingModeAtShow)
        return;
    struct s_help
    {
        QWidget *control;
        const char *title;
        const char *text;
    };
    const s_help table[] = {
        {BoxPrinting->CheckBoxPrintRaceSummary, "Print Race Summary",
         "Check this box to print a summary of a race when\nthe race is over.\n"},
        {BoxPrinting->CheckBoxPrintLaneSummary, "Print Lane Summary",
         "Check this box to print a summary of a lane when\nan athlete has been entered.\n"},
        {BoxPrinting->CheckBoxPrintLaneSummaryOnSave, "Print Lane Summaries On Save",
         "Check this box to print a summary of each lane when\na race is saved.\n"},
        {BoxPrinting->ComboBoxPrinters, "Printer",
         "Choose the printer the will be used to print race and lane summary tickets.\n"},
        {BoxPrinting->ComboBoxPrintCopies, "Print Copies",
         "Select the number of race summary tickets to be printed.\n"},
        {BoxLayout->CheckBoxSinglePackEvent, "Single Pack Event Selection",
         "Use single event selection for pack races."},
    };
    for (const s_help &h : table) {
        if (h.control != control)
            continue;
        // The texts are escaped before the line breaks are turned into tags; the other way round
        // the tags themselves would be escaped and shown as text.
        TrainingBalloon->setText(
            QStringLiteral("<b>%1</b><br>%2")
                .arg(QString::fromLatin1(h.title).toHtmlEscaped(),
                     QString::fromLatin1(h.text).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
        TrainingBalloon->adjustSize();
        TrainingBalloon->move(control->mapToGlobal(QPoint(0, control->height())));
        TrainingBalloon->show();
        // Hidden after 50 s; a later balloon starts the time again.
        auto *expiry = TrainingBalloon->findChild<QTimer *>();
        // The timer is a child of the balloon, made at first use and found again later, so the
        // timeout is connected once.
        if (!expiry) {
            expiry = new QTimer(TrainingBalloon);
            expiry->setSingleShot(true);
            expiry->setInterval(50000);
            connect(expiry, &QTimer::timeout, TrainingBalloon, &QWidget::hide);
        }
        // Starting a running timer begins it anew: a balloon shown at 0 s and another at 30 s give
        // one hide at 80 s.
        expiry->start();
        return;
    }
}

void TvlmSettingsForm::DefaultMouseLeave()
{
    if (TrainingBalloon)
        TrainingBalloon->hide();
}

// Receives events of the widgets this form is installed on as a filter. The base class result is
// returned, so enter and leave still reach the widget itself.
bool TvlmSettingsForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Enter)
        DefaultMouseEnter(qobject_cast<QWidget *>(watched));
    else if (event->type() == QEvent::Leave)
        DefaultMouseLeave();
    return QWidget::eventFilter(watched, event);
}
