/*
 * Turns an exception report into text on disk, shows it to the user, and ends the program unless
 * the message is on the harmless list. ReportException builds the text, writes it to the collected
 * log and to a single report file, then opens the window or closes the report at once.
 * ButtonCloseClick adds the user's description and starts the sending, and ReportDone cleans up
 * and decides whether the program ends. The steps share the report fields and m_busy, which stays
 * set from the close click until ReportDone, so SendReport has to call its callback for the window
 * to be released.
 */
#include "maintenance/vlmErrorLog.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/ProgramMainWindow.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformCrashReports.h"
#include "web/vlmStatistics.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcErrorLog, "velmora.maintenance.errorlog", QtWarningMsg)

TvlmErrorLogForm *vlmErrorLogForm = nullptr;

QString TechnicalSupportAddress()
{
    return QStringLiteral("support@halvernsystems.com");
}

namespace {

// Compared as whole texts with exact case, so a message that turns up both with and without a
// closing full stop needs both spellings here.
const QStringList BenignMessages = {
    QStringLiteral("Printer is not currently printing"),
    QStringLiteral("Printing in progress"),
    QStringLiteral("There is no default printer currently selected"),
    QStringLiteral("Cannot make a visible window modal"),
    QStringLiteral("Cannot focus a disabled or invisible window"),
    QStringLiteral("Cannot focus a disabled or invisible window."),
    QStringLiteral("Printer is not currently printing."),
    QStringLiteral("Printing in progress."),
    QStringLiteral("Printer selected is not valid."),
    QStringLiteral("There is no default printer currently selected."),
    QStringLiteral("Cannot make a visible window modal."),
};

// Pads the name to 19 columns before the colon, so the values line up: "Time" gets 15 spaces and
// "Active Form" gets 8. A name longer than 19 characters is not cut, it only pushes its colon to
// the right.
QString label(const char *name)
{
    return QString::fromLatin1(name).leftJustified(19) + QLatin1Char(':');
}

// Index 0 is the resting picture and 1 the pressed one. When the image lists are not there or are
// too short the button keeps what it has, so the window can still open for an error raised early
// on.
void setButtonPicture(TClickImage *button, int index)
{
    if (il && il->ButtonBigClose && index < il->ButtonBigClose->Count())
        button->setPixmap(il->ButtonBigClose->GetBitmap(index));
}

} // namespace

TvlmErrorLogForm::TvlmErrorLogForm(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Application Error:"));
    setModal(true);
    resize(560, 420);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QHBoxLayout;
    auto *caption = new QLabel(QStringLiteral("Application Error:"), this);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    LabelMessage = new QLabel(this);
    // Messages can hold angle brackets, and plain text keeps the label from reading them as
    // markup.
    LabelMessage->setTextFormat(Qt::PlainText);
    title->addWidget(caption);
    title->addWidget(LabelMessage, 1);
    layout->addLayout(title);

    PanelSaved = new QWidget(this);
    auto *saved = new QVBoxLayout(PanelSaved);
    saved->setContentsMargins(0, 0, 0, 0);
    auto *savedRow = new QHBoxLayout;
    savedRow->addWidget(new QLabel(QStringLiteral("Error log saved to:"), PanelSaved));
    LabelSavedTo = new QLabel(PanelSaved);
    LabelSavedTo->setTextFormat(Qt::PlainText);
    savedRow->addWidget(LabelSavedTo, 1);
    saved->addLayout(savedRow);
    saved->addWidget(new QLabel(
        QStringLiteral("Please add a brief description of what you were doing at the time of the error:"), PanelSaved));
    MemoDescription = new QPlainTextEdit(PanelSaved);
    saved->addWidget(MemoDescription);
    auto *apology = new QLabel(QStringLiteral("This error report can be used to improve future stability of the "
                                              "Cindora application.  We apologize for any inconvenience."),
                               PanelSaved);
    apology->setWordWrap(true);
    saved->addWidget(apology);
    layout->addWidget(PanelSaved, 1);
    LabelNotSaved = new QLabel(QStringLiteral("Error log could not be created.  The appliction will now close."), this);
    layout->addWidget(LabelNotSaved);

    CheckBoxSend = new QCheckBox(QStringLiteral("Send error report to technical support"), this);
    CheckBoxSend->setChecked(true);
    ButtonClose = new TClickImage(this);
    ButtonClose->setText(QStringLiteral("Close"));
    ButtonClose->setToolTip(QStringLiteral("Close"));
    setButtonPicture(ButtonClose, 0);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(CheckBoxSend);
    bottom->addStretch();
    bottom->addWidget(ButtonClose);
    layout->addLayout(bottom);
    PanelProgress = new QWidget(this);
    auto *progress = new QHBoxLayout(PanelProgress);
    LabelProgress = new QLabel(PanelProgress);
    ProgressBar = new QProgressBar(PanelProgress);
    // A range of 0 to 0 makes Qt show a moving busy bar, as no percentage is reported while
    // sending.
    ProgressBar->setRange(0, 0);
    progress->addWidget(LabelProgress);
    progress->addWidget(ProgressBar, 1);
    PanelProgress->hide();
    layout->addWidget(PanelProgress);
    connect(ButtonClose, &TClickImage::OnMouseDown, this, [this] { setButtonPicture(ButtonClose, 1); });
    connect(ButtonClose, &TClickImage::OnMouseUp, this, [this] { setButtonPicture(ButtonClose, 0); });
    connect(ButtonClose, &TClickImage::OnClick, this, &TvlmErrorLogForm::ButtonCloseClick);

    // Kept in a replaceable function so that the owner can end the program in another way. The
    // exit code 1 tells whoever started the program that it did not end normally.
    EndProgram = [] {
        // The main window's close runs the program's own shutdown.
        if (vlmDrovoraSplashForm)
            vlmDrovoraSplashForm->close();
        QCoreApplication::exit(1);
    };
    // Registered once, when the window is made.
    SetCrashReportHandler([this](const TCrashReport &report) { ReportException(report); });
    if (!vlmErrorLogForm)
        vlmErrorLogForm = this;
}

TvlmErrorLogForm::~TvlmErrorLogForm()
{
    // The handler holds a pointer to this window, so it has to be cleared before the window is
    // gone, or the next report would call into a destroyed object.
    if (vlmErrorLogForm == this) {
        vlmErrorLogForm = nullptr;
        SetCrashReportHandler({});
    }
}

// Hours and minutes are joined by a hyphen because Windows allows no colon in a file name, so
// 14:07 becomes 14-07. The time goes no finer than the minute: two reports for the same centre and
// user within one minute get the same name. An empty club user leaves the bracketed part out.
QString TvlmErrorLogForm::MakeReportName(const QString &centreId, const QString &clubUser, const QDateTime &when)
{
    QString name = centreId + QStringLiteral(" error log");
    if (!clubUser.isEmpty())
        name += QStringLiteral(" [") + clubUser + QLatin1Char(']');
    name += QStringLiteral(" - ") + when.toString(QStringLiteral("yyyy-MM-dd HH-mm"));
    // The settings' texts become a file name: nothing in them may leave the
    // folder, and however long they are the name keeps its extension.
    return MakeSafeFileName(name, QStringLiteral(".kde"));
}

// The listed texts must match in full, while the RPC text may stand anywhere in the message and in
// any case, since it usually arrives wrapped in other words. A true result lets the program go on
// after the error, so a new entry must be a message after which that is acceptable.
bool TvlmErrorLogForm::IsBenignMessage(const QString &message)
{
    return BenignMessages.contains(message) ||
           message.contains(QStringLiteral("The RPC server is unavailable"), Qt::CaseInsensitive);
}

QString TvlmErrorLogForm::MakeReportText(const QDateTime &when, const QString &origin, const QString &version,
                                         const QString &centre, const QString &activeForm, const QString &message,
                                         const QString &crashReport)
{
    const QString crlf = QStringLiteral("\r\n");
    // The part of the crash report before this marker is placed above the message as a header, and
    // the full report follows under the stack trace label. Without the marker indexOf gives -1 and
    // the whole report serves as the header too, so nothing is lost.
    const qsizetype cut = crashReport.indexOf(QStringLiteral("exception message"));
    const QString header = cut < 0 ? crashReport : crashReport.left(cut);
    QString t;
    t += label("Time") + QLatin1Char(' ') + QLocale::system().toString(when, QLocale::ShortFormat) + crlf;
    t += label("Origin") + QLatin1Char(' ') + origin + crlf;
    t += label("Version") + QLatin1Char(' ') + version + crlf;
    t += label("Centre") + QLatin1Char(' ') + centre + crlf;
    t += label("Active Form") + QLatin1Char(' ') + activeForm + crlf + crlf;
    t += header + crlf;
    t += label("Message") + QLatin1Char(' ') + message + crlf;
    t += label("Stack Trace") + crlf + crlf + crashReport + crlf;
    t += crlf + crlf;
    return t;
}

// The closing rule is 2 slashes, 143 hyphens and 2 slashes, 147 characters in all, and separates
// one report from the next in the collected log. The block is written even when the description is
// empty, so a closed report still ends with its rule.
QString TvlmErrorLogForm::MakeDescriptionBlock(const QString &description)
{
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("Description:") + crlf + crlf + description + crlf + crlf + QStringLiteral("//") +
           QString(143, QLatin1Char('-')) + QStringLiteral("//") + crlf + crlf;
}

void TvlmErrorLogForm::ReportException(const TCrashReport &report)
{
    const QString message = report.message;
    const QDateTime now = PlatformClock::now();
    QString active;
    if (QWidget *w = QApplication::activeWindow())
        active = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    const QString text = MakeReportText(now, QCoreApplication::applicationName(), GetVersionFull(),
                                        TRegForm ? TRegForm->CentreName : QString(), active, message, report.text);
    qCWarning(lcErrorLog) << "error report:" << message;
    // exec() below runs its own event loop, so another exception can arrive here while the window
    // is open or a report is being sent. Carrying on would overwrite the names and text that
    // ButtonCloseClick and ReportDone still need.
    if (isVisible() || m_busy) {
        // A report while one is in hand only joins the collected log: the
        // one on screen keeps its files and its window.
        const QByteArray bytes = ToAnsi(text);
        clFile log;
        if (log.OpenAppend(GetSharedUserDataFolder() + QStringLiteral("error_log.kde"))) {
            log.WriteBytes(bytes.constData(), bytes.size());
            log.Close();
        }
        if (vlmStats)
            vlmStats->AddStatistic(QStringLiteral("Error Continue"));
        return;
    }
    Recoverable = false;
    const bool benign = IsBenignMessage(message);
    ReportName =
        MakeReportName(TRegForm ? TRegForm->CentreID : QString(), TRegForm ? TRegForm->ClubUser : QString(), now);
    ReportFolder = GetSharedUserDataFolder();
    LogFileName = ReportFolder + QStringLiteral("error_log.kde");
    ReportFileName = ReportFolder + ReportName;
    ReportText = text;

    Saved = false;
    // Both files are written before any window opens, so the report is already on disk if the
    // program dies while the user is typing. ButtonCloseClick adds the description later.
    const QByteArray bytes = ToAnsi(ReportText);
    clFile log;
    if (log.OpenAppend(LogFileName)) {
        Saved = log.WriteBytes(bytes.constData(), bytes.size());
        // Close() stands first so that it runs even after a failed write. Saved ends up true only
        // when both the write and the close succeeded.
        Saved = log.Close() && Saved;
        LabelSavedTo->setText(LogFileName);
        LabelSavedTo->setToolTip(LogFileName);
    }
    clFile single;
    if (single.OpenCreate(ReportFileName)) {
        single.WriteBytes(bytes.constData(), bytes.size());
        single.Close();
    }
    // Exactly one of the two is shown: the description box makes sense only when there is a log to
    // add the description to.
    PanelSaved->setVisible(Saved);
    LabelNotSaved->setVisible(!Saved);
    // Cut to 360 pixels so that a long message cannot stretch the window; the tooltip carries the
    // full text.
    LabelMessage->setText(LabelMessage->fontMetrics().elidedText(message, Qt::ElideRight, 360));
    LabelMessage->setToolTip(message);
    QApplication::beep();

    if (benign) {
        // Harmless: recorded, nothing shown, and the program goes on.
        if (vlmStats)
            vlmStats->AddStatistic(QStringLiteral("Error Continue"));
        // Has to be set before ButtonCloseClick, because with sending unticked that call runs
        // straight through ReportDone, which reads Recoverable to decide whether to end the
        // program. A harmless message therefore counts as both "Error Continue" and "Error
        // Recovery".
        Recoverable = true;
        CheckBoxSend->setChecked(false);
        ButtonCloseClick();
        QFile::remove(ReportFileName);
        return;
    }
    MemoDescription->clear();
    CheckBoxSend->setChecked(true);
    // Blocks here until ReportDone closes the window; the buttons and the sending are served by
    // the event loop inside this call.
    exec();
}

// Every showing resets the controls, as an earlier report may have left them disabled or the
// progress row visible.
void TvlmErrorLogForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TvlmErrorLogForm::FormShow()
{
    ButtonClose->setEnabled(true);
    CheckBoxSend->setEnabled(true);
    MemoDescription->setEnabled(true);
    PanelProgress->hide();
}

// Escape and the title bar's close button arrive here through QDialog. They take the same path as
// the Close button, and are ignored while a report is being finished.
void TvlmErrorLogForm::reject()
{
    // The window ends only through its close button, so the report is finished.
    if (!m_busy)
        ButtonCloseClick();
}

void TvlmErrorLogForm::ButtonCloseClick()
{
    // Stops a second click from adding the description twice or starting a second send.
    if (m_busy)
        return;
    m_busy = true;
    ButtonClose->setEnabled(false);
    CheckBoxSend->setEnabled(false);
    MemoDescription->setEnabled(false);
    PanelProgress->show();
    LabelProgress->setText(QStringLiteral("Building error report..."));
    const QString block = MakeDescriptionBlock(MemoDescription->toPlainText());
    ReportText += block;
    // The collected log already holds the body, so only the new block is appended, while the
    // single file is written again as a whole. If the first write failed, neither file is touched.
    if (Saved) {
        const QByteArray tail = ToAnsi(block);
        clFile log;
        if (log.OpenAppend(LogFileName)) {
            log.WriteBytes(tail.constData(), tail.size());
            log.Close();
        }
        const QByteArray whole = ToAnsi(ReportText);
        clFile single;
        if (single.OpenCreate(ReportFileName)) {
            single.WriteBytes(whole.constData(), whole.size());
            single.Close();
        }
    }
    if (CheckBoxSend->isChecked()) {
        LabelProgress->setText(QStringLiteral("Sending error report..."));
        if (SendReport) {
            // The callback may come much later. Until then m_busy stays set and the window stays
            // open, and because the callback holds this window, the window must outlive the send.
            SendReport(ReportFileName, ReportName, [this](bool sent) { ReportDone(sent); });
            return;
        }
        ReportDone(false);
        return;
    }
    // Nothing was to be sent, so this passes true merely to skip the failure message.
    ReportDone(true);
}

void TvlmErrorLogForm::ReportDone(bool sent)
{
    LabelProgress->setText(QStringLiteral("Finalizing..."));
    if (!sent) {
        DialogGateway::message(
            QStringLiteral("Could not connect to technical support.  If you cannot currently connect to the internet, "
                           "the error log file can be sent manually to ") +
                TechnicalSupportAddress() + QStringLiteral(" at a later time.  The error log file is located at:\n\n") +
                LogFileName,
            QStringLiteral("Velmora"), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Critical, this);
    }
    // Removed whatever the outcome, which is why the message above names the collected log and not
    // this file.
    QFile::remove(ReportFileName);
    ButtonClose->setEnabled(true);
    CheckBoxSend->setEnabled(true);
    MemoDescription->setEnabled(true);
    PanelProgress->hide();
    m_busy = false;
    // A harmless report was never shown, so there is no window to end in that case.
    if (isVisible())
        QDialog::done(QDialog::Accepted);
    if (Recoverable) {
        if (vlmStats)
            vlmStats->AddStatistic(QStringLiteral("Error Recovery"));
        return;
    }
    if (vlmStats)
        vlmStats->AddStatistic(QStringLiteral("Application Crash"));
    // Comes last because it starts the shutdown: the file, the window and the statistic have been
    // dealt with by then.
    if (EndProgram)
        EndProgram();
}
