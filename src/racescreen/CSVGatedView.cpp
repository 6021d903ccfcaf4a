// The window's side of the open gated race file: its construction, opening
// a file to show, the change watch's timer, the notices, and what the store
// asks of the window.

#include "racescreen/CSVGated.h"

#include "core/SharedHelpers.h"
#include "platform/DialogGateway.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

// Builds the window, shows a chosen file in it and checks that file about once a second for
// changes from outside. OpenFileAndEdit makes the file current before LoadAndShow reads it and
// fills the lists. When the timer finds a change, HandleFileChanged reloads at once or, while a
// cell is being edited, only asks for a refresh; refreshPending then holds further checks back.
// The refreshed and saved notices share one timer, while the locked notice stays until
// HideLockedNotice and keeps those two from showing.
ThvGatedFile *hvGatedFile = nullptr;

namespace {

QLabel *noticeLabel(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->hide();
    return label;
}

} // namespace

ThvGatedFile::ThvGatedFile(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Historical Gated Race Data"));

    LabelTitle = new QLabel(QStringLiteral("Historical Gated Race Data"), this);
    EditFileName = new QLineEdit(this);
    EditFileName->setReadOnly(true);
    LabelDate = new QLabel(QStringLiteral("Date"), this);
    ComboBoxGatedRaceDates = new QComboBox(this);
    // Hidden until ShowCurrentFile finds day folders to offer.
    LabelDate->hide();
    ComboBoxGatedRaceDates->hide();
    Refresh = noticeLabel(this, QString());
    LabelRefresh = noticeLabel(this, QStringLiteral("File has changed and has been refreshed"));
    Save = noticeLabel(this, QString());
    LabelSave = noticeLabel(this, QStringLiteral("File has been saved"));
    Locked = noticeLabel(this, QString());
    LabelLocked = noticeLabel(this, QStringLiteral("This race is being edited by an external program"));
    LabelRefreshRequired = noticeLabel(this, QStringLiteral("The file has been modified Click here to refresh"));

    auto *layout = new QVBoxLayout(this);
    for (QWidget *w : {static_cast<QWidget *>(LabelTitle), static_cast<QWidget *>(EditFileName),
                       static_cast<QWidget *>(LabelDate), static_cast<QWidget *>(ComboBoxGatedRaceDates),
                       static_cast<QWidget *>(Refresh), static_cast<QWidget *>(LabelRefresh),
                       static_cast<QWidget *>(Save), static_cast<QWidget *>(LabelSave), static_cast<QWidget *>(Locked),
                       static_cast<QWidget *>(LabelLocked), static_cast<QWidget *>(LabelRefreshRequired)})
        layout->addWidget(w);
    layout->addStretch();

    TimerCheckFile = new QTimer(this);
    TimerCheckFile->setInterval(1000);
    connect(TimerCheckFile, &QTimer::timeout, this, &ThvGatedFile::TimerCheckFileTimer);
    TimerShowMessage = new QTimer(this);
    // The timer repeats by itself; its handler stops it, so each notice is timed once.
    TimerShowMessage->setInterval(3000);
    connect(TimerShowMessage, &QTimer::timeout, this, &ThvGatedFile::TimerShowMessageTimer);

    createScreenControls();
}

ThvGatedFile::~ThvGatedFile()
{
    releaseSummaryObjects();
    // The global may already point to another window, which must keep it.
    if (hvGatedFile == this)
        hvGatedFile = nullptr;
}

void ThvGatedFile::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimising, and
    // must not run the opening steps again.
    if (!event->spontaneous())
        FormShow();
}

void ThvGatedFile::closeEvent(QCloseEvent *event)
{
    FormCloseQuery();
    FormClose();
    QWidget::closeEvent(event);
}

void ThvGatedFile::LoadAndShow(const QString &path)
{
    LoadRaceFile(path);
    FillRaceLists();
    // Shown last, so the window appears with its lists already filled.
    if (!isVisible())
        show();
}

bool ThvGatedFile::OpenFileAndEdit(const QString &path, bool edit)
{
    // Refused before anything changes, so the file open so far stays as it is.
    if (!IsGatedRaceFile(path))
        return false;
    SetCurrentFile(path);
    // A refresh still owed to the previous file would keep the change check from running for this
    // one.
    refreshPending = false;
    LoadAndShow(path);
    if (edit && raceCount > 0) {
        // The newest race, at its first timed lane without an athlete.
        ComboBoxRaceIDReverse->setCurrentIndex(4);
        for (int row = 1; row < int(laneRows.size()); ++row) {
            const int lane = laneRows[row];
            // A negative editRace means no race is open for editing, so no cell is opened.
            if (lane <= 0 || editRace < 0)
                continue;
            const s_csv_gated_row &l = races.at(editRace).line[GATED_HEAD_LINE + lane];
            // A lane that has a name but no athlete number counts as filled in and is passed over.
            if (!l[GATED_TIME].isEmpty() && l[GATED_ATHLETE].isEmpty() && l[GATED_NAME].isEmpty()) {
                OpenCellEditor(row, 4);
                break;
            }
        }
    }
    // Tells that the file was opened, even if no lane was left to edit.
    return true;
}

bool ThvGatedFile::OpenFile(const QString &path)
{
    return OpenFileAndEdit(path, false);
}

void ThvGatedFile::HandleFileChanged()
{
    // A reload now would replace the race lines under the open cell editor.
    if (cellEditing) {
        refreshPending = true;
        // A timeout still pending from an earlier notice would hide the request to refresh.
        TimerShowMessage->stop();
        HideNotices();
        LabelRefreshRequired->show();
        return;
    }
    Reload();
    ShowRefreshedNotice();
}

// ---- the change watch ----

void ThvGatedFile::TimerCheckFileTimer()
{
    // Returns with the timer running, so checking resumes by itself once the flag is cleared.
    if (refreshPending || saving)
        return;
    // Stopped during the check, so a reload that takes long or opens a dialog is not entered a
    // second time.
    TimerCheckFile->stop();
    // The timer stays stopped for a hidden window until StartFileWatch is called.
    if (!isVisible())
        return;
    // Looked at without opening it, so the watch never holds the file while
    // a timing box or another computer wants to write it.
    if (!filePath.isEmpty() && QFileInfo::exists(filePath) && Store.fileChangedOnDisk())
        HandleFileChanged();
    // The watch may have been switched off during the reload.
    if (watchOn)
        TimerCheckFile->start();
}

void ThvGatedFile::TimerShowMessageTimer()
{
    TimerShowMessage->stop();
    HideNotices();
}

// ---- notices ----

void ThvGatedFile::HideNotices()
{
    // The locked notice is left out here, since it must outlast the timed ones.
    Refresh->hide();
    LabelRefresh->hide();
    Save->hide();
    LabelSave->hide();
    LabelRefreshRequired->hide();
}

void ThvGatedFile::ShowRefreshedNotice()
{
    HideNotices();
    // isHidden asks about the label itself; isVisible would also be false whenever the window is
    // not shown.
    if (!LabelLocked->isHidden())
        return;
    Refresh->show();
    LabelRefresh->show();
    // Starting again restarts the three seconds, so a new notice gets its full time.
    TimerShowMessage->start(3000);
}

void ThvGatedFile::ShowSavedNotice()
{
    HideNotices();
    if (!LabelLocked->isHidden())
        return;
    Save->show();
    LabelSave->show();
    TimerShowMessage->start(3000);
}

void ThvGatedFile::ShowLockedNotice()
{
    HideNotices();
    Locked->show();
    LabelLocked->show();
}

void ThvGatedFile::HideLockedNotice()
{
    HideNotices();
    Locked->hide();
    LabelLocked->hide();
}

// ---- what the store asks of the window ----

void ThvGatedFile::ShowCurrentFile(const QString &path)
{
    EditFileName->setText(QDir::toNativeSeparators(path));
    // While closing only the name is updated; the date list is not filled again.
    if (closing)
        return;
    dateListShown = !parentFolder.isEmpty() && FillDayFolderCombo(parentFolder, fileName, ComboBoxGatedRaceDates);
    if (dateListShown) {
        const int day = ComboBoxGatedRaceDates->findText(dayFolderName);
        // A day that is not in the list gives -1, which would clear the selection.
        if (day >= 0)
            ComboBoxGatedRaceDates->setCurrentIndex(day);
    }
    LabelDate->setVisible(dateListShown);
    ComboBoxGatedRaceDates->setVisible(dateListShown);
}

void ThvGatedFile::SelectFileDay()
{
    if (!dateListShown)
        return;
    const int day = ComboBoxGatedRaceDates->findText(dayFolderName);
    if (day >= 0)
        ComboBoxGatedRaceDates->setCurrentIndex(day);
}

void ThvGatedFile::StartFileWatch()
{
    TimerCheckFile->start();
}

void ThvGatedFile::StopFileWatch()
{
    TimerCheckFile->stop();
}

bool ThvGatedFile::FileWatchRunning() const
{
    return TimerCheckFile->isActive();
}

void ThvGatedFile::ShowSaveFailed(const QString &path)
{
    DialogGateway::message(QStringLiteral("The race file could not be saved:\n\n") + QDir::toNativeSeparators(path) +
                               QStringLiteral("\n\nYour changes are kept and will be written with the next save."),
                           QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning, this);
}
