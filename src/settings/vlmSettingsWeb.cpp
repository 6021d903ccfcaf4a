// The Web tab of the settings screen: the login to the results service (a
// centre login or a user login), the download of the centre's data, the
// centre list and its file, the seasons and the clearing of local data.
//
// The web client's requests are asynchronous: the login is a chain of
// steps, each started from the callback of the one before it. While it runs
// the controls that could start it again are disabled.

#include "core/Appversion.h"
#include "core/Registry.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "settings/SettingsMemberDataGroup.h"
#include "settings/SettingsPeripherals.h"
#include "settings/SettingsTexts.h"
#include "settings/SettingsWebBox.h"
#include "settings/vlmSettings.h"
#include "web/vlmWeb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

#include "core/TClickImage.h"
#include "platform/PlatformSaveFile.h"

// The threshold leaves info messages off unless a logging rule turns them on, so the qCInfo line
// in loginFinish is silent by default while the warning about the centre list file is written.
Q_LOGGING_CATEGORY(lcSettingsWeb, "velmora.settings.web", QtWarningMsg)

namespace {

const QString CapsLockHint =
    QStringLiteral("\n\nYour capslock seems to be on, try turning it off and re-entering your password.");
// loginAfterCentreList compares the start of the sign-in error with this text to tell a refused
// password from a network failure. If the wording differs from what CheckCentrePassword gives, a
// refusal is handled as a failed connection and the password is kept.
const QString IncorrectCentrePassword = QStringLiteral("Incorrect centre password.");

// CapsLockState is a callable that may be unset, so it is tested before it is called. Without a
// web form or without that callable the text comes back unchanged.
QString withCapsLockHint(const QString &text)
{
    const bool caps = vlmWebForm && vlmWebForm->SignIn->CapsLockState && vlmWebForm->SignIn->CapsLockState();
    return caps ? text + CapsLockHint : text;
}

// The owner gives both the title and the parent window, so it must not be null.
void errorBox(QWidget *owner, const QString &text)
{
    DialogGateway::message(text, owner->windowTitle(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Critical,
                           owner);
}

void warningBox(QWidget *owner, const QString &text)
{
    DialogGateway::message(text, owner->windowTitle(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning,
                           owner);
}

} // namespace

// The state of one login, held by shared_ptr in the callbacks of the chain. A step records its
// outcome here, and loginFinish reads it to decide on messages and on what is kept.
struct TvlmSettingsForm::TLoginRun
{
    // Starts true and is lowered by the step that fails; loginDownloads fetches nothing once it is
    // false.
    bool ok = true;
    // Lowered by a step that has already shown its own box or that should end without one.
    // loginFinish shows message only when ok is false and this is still true.
    bool report = true;
    // Set when the service's user record has supplied the centre. The Work fields are then already
    // filled, and loginFinish must not replace the centre name with the one selected in the list.
    bool takenFromUser = false;
    // The service refused the name or password (not a network failure).
    bool refused = false;
    QString message;
    // The count before FillCentreList may fetch the list; loginFinish compares it with the count
    // at the end.
    qint32 centreCountAtStart = 0;
    // Copied at the click because FillCentreList calls ShowUserNameLogin, which overwrites the
    // edit field with the stored name. loginAfterCentreList puts the typed name back from here.
    QString userName;
    QString password;
};

QString TvlmSettingsForm::GetCentreGUID() const
{
    return TRegForm ? TRegForm->CentreGUID : QString();
}

// Stores the field's text as it stands, an empty one included. ButtonRefreshClick calls this too,
// since loginAfterCentreList tests the stored password and not the field.
void TvlmSettingsForm::EditPasswordExit()
{
    if (TRegForm)
        TRegForm->SetPassword(BoxWeb->EditPassword->text());
}

// ---- local data ----

void TvlmSettingsForm::ClearLocalData(bool save)
{
    // The login passes false, as it empties the lists around reading them again, while
    // ButtonClearClick and a change of data source pass true. Each form is tested separately, so
    // the call also works while some of them do not exist.
    if (vlmMemberDataForm) {
        vlmMemberDataForm->ClearMembers(save);
        vlmMemberDataForm->ClearExtendedMembers(save);
        vlmMemberDataForm->ClearFamilies(save);
        vlmMemberDataForm->ClearClubs(save);
        vlmMemberDataForm->ClearDuties(false);
    }
    if (vlmCentreRecordsForm)
        vlmCentreRecordsForm->ClearRecords(save);
    if (vlmPersonalBestForm)
        vlmPersonalBestForm->ClearPBs(save);
    if (vlmWebForm) {
        vlmWebForm->Events->ClearEventList();
        vlmWebForm->Events->ClearEventResultList();
    }
}

// With ask false there is no question, which is how loginDownloads clears in the middle of its
// chain. The method also blanks the club user and its event right, so a caller that needs them
// afterwards must save and restore them.
void TvlmSettingsForm::ButtonClearClick(bool ask)
{
    if (ask) {
        const QString centre = TRegForm ? TRegForm->CentreName : QString();
        // No is the default button, and anything but Yes leaves all data untouched.
        if (DialogGateway::message(QStringLiteral("Are you sure you want to clear all local data for ") + centre +
                                       QStringLiteral("?"),
                                   windowTitle(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                                   DialogGateway::Icon::Question, this) != QMessageBox::Yes)
            return;
    }
    ClearLocalData(true);
    if (vlmWebForm)
        vlmWebForm->ResetCentreOptions();
    // The views are refilled after the lists and the centre options have been emptied; refilled
    // earlier they would still show the old data.
    RefreshMemberGrid();
    RefreshRecordGrid();
    RefreshWaveTimes();
    FillEventListGrid();
    FillSeasonList();
    if (TRegForm) {
        TRegForm->SetClubUser(QString());
        TRegForm->SetClubCreateEvent(false);
    }
}

// ---- centre list ----

void TvlmSettingsForm::FillCentreList(std::function<void()> done)
{
    // The centre list request can answer after the form has been destroyed. The refill then
    // returns at once, and done is not called.
    const QPointer<TvlmSettingsForm> self(this);
    const auto refill = [self, done] {
        if (!self)
            return;
        SettingsWebBox *w = self->BoxWeb;
        QComboBox *list = w->ComboBoxCentre;
        list->clear();
        const TvlmWebForm *web = vlmWebForm;
        const qint32 count = web ? web->CentreCount : 0;
        if (count > 0) {
            list->addItem(QStringLiteral("Select centre"));
            const auto &c = web->ColumnLists;
            // Bounded by the reported count and by the length of the name column. The other
            // columns are read with value(), which gives an empty string where a column is
            // shorter.
            for (qint32 i = 0; i < count && i < c[0].size(); ++i) {
                // The order is name, ID, GUID, season. ComboBoxCentreExit reads positions 1 to 3
                // and ComboBoxSeasonChange writes position 3, so the order must stay the same in
                // all three places.
                const QStringList record{c[0].value(i), c[1].value(i), c[2].value(i), c[3].value(i)};
                list->addItem(record.at(0), record);
                // The stored centre takes its ID, GUID and season from the fetched list, so a
                // season stored earlier for it is replaced here.
                if (TRegForm && record.at(0) == TRegForm->CentreName) {
                    TRegForm->SetCentreID(record.at(1));
                    TRegForm->SetCentreGUID(record.at(2));
                    TRegForm->SetCentreSeason(record.at(3));
                }
            }
        } else {
            // This entry and the "Select centre" heading carry no record. SaveCentreListFile
            // recognises them by that and leaves them out of the file.
            list->addItem(QStringLiteral("No data available"));
        }
        const int at = TRegForm ? SettingsWebBox::FindItem(list, TRegForm->CentreName) : -1;
        // FindItem gives a negative index when the stored centre is not listed; qMax turns it into
        // 0, the heading.
        list->setCurrentIndex(qMax(at, 0));
        if (w->ComboBoxPosition->currentIndex() < 0)
            w->ComboBoxPosition->setCurrentIndex(0);
        for (QWidget *c :
             std::initializer_list<QWidget *>{w->LabelPassword, w->EditPassword, w->LabelUserName, w->EditUserName})
            c->setVisible(count > 0);
        // Runs after the fields have been made visible or hidden, because ShowUserNameLogin shows
        // the user field by itself. Without centres it is left out, so that the field stays
        // hidden.
        if (count > 0)
            self->ShowUserNameLogin();
        w->CheckBoxShowUserName->hide();
        self->FillSeasonList();
        self->SaveCentreListFile();
        if (done)
            done();
    };
    // The list is requested only while no centres are known. The callback ignores its result
    // because the refill goes by CentreCount. In the other case the refill runs at once, so done
    // may be called before this method returns.
    if (vlmWebForm && vlmWebForm->CentreCount == 0)
        vlmWebForm->GetCentreList([refill](bool) { refill(); });
    else
        refill();
}

void TvlmSettingsForm::SaveCentreListFile()
{
    // Writes the centre names alone, one to a line in the local 8-bit encoding. IDs, GUIDs and
    // seasons are not stored, and a failed write is logged without stopping the caller.
    const QComboBox *list = BoxWeb->ComboBoxCentre;
    QByteArray text;
    for (int i = 0; i < list->count(); ++i)
        if (list->itemData(i, Qt::UserRole).isValid())
            text += list->itemText(i).toLocal8Bit() + "\r\n";
    QString error;
    if (!SaveFileWhole(GetCentreListFileName(), text, &error))
        qCWarning(lcSettingsWeb) << "centre list file not written:" << error;
}

// Entries read from the file have a name but no record, so ID, GUID and season are unknown for
// them until FillCentreList replaces the list. If the file cannot be opened the list stays as it
// was.
void TvlmSettingsForm::LoadCentreListFile()
{
    QFile file(GetCentreListFileName());
    if (!file.open(QIODevice::ReadOnly))
        return;
    QComboBox *list = BoxWeb->ComboBoxCentre;
    list->clear();
    // Whole lines: a centre name with a comma in it is kept as it is.
    while (!file.atEnd()) {
        // readLine keeps the line ending, so both of its characters are stripped; a blank line
        // then becomes empty and is skipped.
        const QString name =
            QString::fromLocal8Bit(file.readLine()).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        if (!name.isEmpty())
            list->addItem(name);
    }
    // The heading goes in front once the names are known, because index 0 means "no centre chosen"
    // wherever the list is read.
    if (list->count() > 0)
        list->insertItem(0, QStringLiteral("Select centre"));
    else
        list->addItem(QStringLiteral("No data available"));
}

// Turns typed text into a selection and stores the selected centre. Text that matches no entry
// leaves the previous selection in force, and with the heading selected the stored centre is not
// changed.
void TvlmSettingsForm::ComboBoxCentreExit()
{
    QComboBox *list = BoxWeb->ComboBoxCentre;
    const int typed = SettingsWebBox::FindItem(list, list->currentText());
    if (typed >= 0)
        list->setCurrentIndex(typed);
    if (list->currentIndex() <= 0) {
        list->setCurrentIndex(0);
    } else if (TRegForm) {
        // The entry's own text replaces what was typed before the name is stored, so the stored
        // name is spelled as in the list. FillCentreList depends on that, since it compares the
        // names exactly.
        list->setEditText(list->itemText(list->currentIndex()));
        TRegForm->SetCentreName(list->currentText());
        const QStringList record = list->itemData(list->currentIndex(), Qt::UserRole).toStringList();
        // value() gives an empty string for an entry without a record, so such an entry blanks the
        // stored ID, GUID and season.
        TRegForm->SetCentreID(record.value(1));
        TRegForm->SetCentreGUID(record.value(2));
        TRegForm->SetCentreSeason(record.value(3));
    }
    FillSeasonList();
}

// Offers the club user as the login name, or the centre name when there is no club user. A centre
// name left in the field is what makes loginAfterCentreList take the centre login.
void TvlmSettingsForm::ShowUserNameLogin()
{
    SettingsWebBox *w = BoxWeb;
    w->CheckBoxShowUserName->setChecked(true);
    if (TRegForm) {
        const QSignalBlocker quiet(w->EditUserName);
        w->EditUserName->setText(TRegForm->ClubUser.isEmpty() ? TRegForm->CentreName : TRegForm->ClubUser);
    }
    w->EditUserName->show();
    w->LabelUserName->setText(QStringLiteral("User"));
}

// ---- seasons ----

void TvlmSettingsForm::FillSeasonList()
{
    // Filling the list can change the setting: the season that ends up selected is written back to
    // TRegForm. The signals are blocked meanwhile, so the refill is not taken for a choice by the
    // user.
    QComboBox *seasons = BoxWeb->ComboBoxSeason;
    const QString stored = TRegForm ? TRegForm->CentreSeason : QString();
    const QString centre = TRegForm ? TRegForm->CentreName : QString();
    // The season folders lie in the centre's folder.
    QStringList folders;
    // Without a centre name no folder is read, and the list is built from the stored season and
    // today's date alone.
    if (!centre.isEmpty())
        folders =
            QDir(GetCentreSeasonFolder(centre, QString())).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    const QDate today = QDate::currentDate();
    const QStringList list = SettingsTexts::SeasonList(folders, stored, today);
    const QSignalBlocker quiet(seasons);
    seasons->clear();
    seasons->addItems(list);
    // indexOf gives -1 for a season that is not in the list, which leaves the box with nothing
    // selected and an empty text.
    seasons->setCurrentIndex(int(list.indexOf(SettingsTexts::SelectedSeason(list, stored, today))));
    if (TRegForm)
        TRegForm->SetCentreSeason(seasons->currentText());
}

void TvlmSettingsForm::ComboBoxSeasonChange()
{
    if (!TRegForm)
        return;
    QComboBox *seasons = BoxWeb->ComboBoxSeason;
    TRegForm->SetCentreSeason(seasons->currentText());
    QComboBox *list = BoxWeb->ComboBoxCentre;
    if (list->currentIndex() > 0) {
        // The choice is also written into the selected centre's record. Otherwise the next
        // ComboBoxCentreExit would take the old season from the record and undo it. The heading
        // and the entries read from the file have no record of four parts and are passed over.
        QStringList record = list->itemData(list->currentIndex(), Qt::UserRole).toStringList();
        if (record.size() == 4) {
            record[3] = TRegForm->CentreSeason;
            list->setItemData(list->currentIndex(), record, Qt::UserRole);
        }
    }
    WorkCentreSeason = TRegForm->CentreSeason;
    BoxWeb->LabelLineTitle->setText(WorkCentreName + QStringLiteral(" - ") + WorkCentreSeason);
}

// ---- status lines and options ----

void TvlmSettingsForm::TimerWebUpdateTimer()
{
    BoxWeb->UpdateStatusLines(WorkCentreName, WorkCentreSeason);
    if (WebStatusObserver)
        WebStatusObserver();
}

void TvlmSettingsForm::UpdateCreateEventOption()
{
    if (!TRegForm)
        return;
    // Either source is enough: the centre's own option, or the right of a signed-in club user.
    // ClubCreateEvent without a club user does not count.
    const bool offered = (vlmWebForm && vlmWebForm->CentreOptions.AllowCalendarAPI == QLatin1String("true")) ||
                         (!TRegForm->ClubUser.isEmpty() && TRegForm->ClubCreateEvent);
    QCheckBox *box = BoxWeb->CheckBoxCreateEvent;
    // The earlier value is put back at the end instead of false, so a caller that has raised
    // Loading itself keeps it raised.
    const bool wasLoading = BoxWeb->Loading;
    BoxWeb->Loading = true;
    box->setVisible(offered);
    box->setChecked(offered && TRegForm->CreateEvent);
    BoxWeb->Loading = wasLoading;
    // When the option is withdrawn the stored setting goes off with it, so event creation does not
    // stay on behind a hidden box.
    if (!offered)
        TRegForm->SetCreateEvent(false);
}

// ---- member-data source ----

void TvlmSettingsForm::UpdateMemberDataControls()
{
    // Shows the controls of the source in use, member file or web service, and hides or disables
    // those of the other. It reads the stored setting, so the setting must be changed before the
    // call.
    if (!TRegForm)
        return;
    const bool file = TRegForm->UseMemberDataFile;
    SettingsMemberDataGroup *g = GroupBoxMemberData;
    SettingsWebBox *w = BoxWeb;
    for (QWidget *c : std::initializer_list<QWidget *>{g->EditMemberFile, g->ButtonMemberFile,
                                                       g->ButtonExportSimpleTemplate, g->ButtonExportFullTemplate})
        c->setEnabled(file);
    g->LabelUseWebData->setVisible(!file);
    for (QWidget *c :
         std::initializer_list<QWidget *>{w->ButtonRefresh, w->ButtonClearHCData, w->CheckBoxClearBeforeRefresh})
        c->setVisible(!file);
    // These stay hidden for both sources: the login goes through the user field, which takes a
    // centre name as well as a user name.
    for (QWidget *c : std::initializer_list<QWidget *>{w->LabelCentre, w->ComboBoxCentre, w->CheckBoxShowUserName})
        c->hide();
    w->LabelUserName->setVisible(!file);
    w->EditUserName->setVisible(!file);
    // Called for the web source alone, since ShowUserNameLogin shows the user field and would
    // bring it back while the member file is in use.
    if (!file)
        ShowUserNameLogin();
    for (QWidget *c : std::initializer_list<QWidget *>{w->LabelPassword, w->EditPassword, w->LabelPosition,
                                                       w->ComboBoxPosition, w->LabelLineTitle, w->LabelLine2,
                                                       w->LabelLine3, w->LabelLine4, w->LabelLine5})
        c->setVisible(!file);
    g->ShowSource(file);
    g->EditMemberFile->setText(TRegForm->MemberFile);
    g->EditMemberFile->setToolTip(TRegForm->MemberFile);
}

void TvlmSettingsForm::RadioButtonUseMemberDataFileClick()
{
    if (!TRegForm)
        return;
    SettingsMemberDataGroup *g = GroupBoxMemberData;
    // The question is asked only when members are loaded; with an empty list nothing would be lost
    // and the source changes at once.
    if (vlmMemberDataForm && vlmMemberDataForm->MemberCount > 0 &&
        DialogGateway::message(
            QStringLiteral(
                "Changing this setting will clear current member data\n\nAre you sure you want to continue?"),
            windowTitle(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No, DialogGateway::Icon::Warning,
            this) != QMessageBox::Yes) {
        // The click has already moved the radio buttons, so refusing sets them back to the stored
        // source.
        g->ShowSource(TRegForm->UseMemberDataFile);
        return;
    }
    ClearLocalData(true);
    if (vlmWebForm)
        vlmWebForm->ResetCentreOptions();
    TRegForm->SetUseMemberDataFile(g->RadioButtonUseMemberDataFile->isChecked());
    UpdateMemberDataControls();
    if (TRegForm->UseMemberDataFile) {
        g->GroupBoxMemberLoadProgress->show();
        // The settings stay locked from before the file is loaded until the end of the method,
        // after the grids have been refreshed.
        LockSettings();
        if (vlmMemberDataForm)
            vlmMemberDataForm->LoadMemberFile();
        RefreshMemberGrid();
        RefreshWaveTimes();
    }
    g->GroupBoxMemberLoadProgress->hide();
    UnlockSettings();
}

void TvlmSettingsForm::ShowMemberDataGroup()
{
    const bool allowed = vlmWebForm && vlmWebForm->CentreOptions.allowMemberImport == QLatin1String("YES");
    // The group also stays visible while the member file is in use, even if the centre no longer
    // allows the import; the user could not switch back to the web otherwise.
    GroupBoxMemberData->setVisible(allowed || (TRegForm && TRegForm->UseMemberDataFile));
}

// ---- login and download ----

void TvlmSettingsForm::setLoginControlsEnabled(bool enabled)
{
    // The tabs and the close and finish buttons are included, so the user cannot leave the screen
    // during a login. Whoever disables the controls must see to it that the chain ends in
    // loginFinish, which enables them again.
    SettingsWebBox *w = BoxWeb;
    for (QWidget *c : std::initializer_list<QWidget *>{w->ButtonRefresh,
                                                       w->ButtonClear,
                                                       SettingsTabs,
                                                       ButtonHelp,
                                                       ButtonClose,
                                                       ButtonFinish,
                                                       w->CheckBoxAutoSync,
                                                       w->CheckBoxStartLine,
                                                       w->CheckBoxCreateEvent,
                                                       w->CheckBoxUploadHC,
                                                       w->CheckBoxRFIDUpload,
                                                       w->CheckBoxAllowRFIDUpload,
                                                       w->ComboBoxCentre,
                                                       w->ComboBoxPosition,
                                                       w->ComboBoxSeason,
                                                       w->EditPassword,
                                                       w->EditUserName,
                                                       w->CheckBoxShowUserName,
                                                       w->ComboBoxUploadDelay,
                                                       w->LabelUploadDelay})
        c->setEnabled(enabled);
}

void TvlmSettingsForm::ButtonRefreshClick()
{
    // The settings and the web form are tested here once; later steps of the chain use them
    // without a further test.
    if (LoginRunning || !TRegForm || !vlmWebForm)
        return;
    LoginRunning = true;
    // Leaving the login fields stores the password typed.
    EditPasswordExit();
    auto run = std::make_shared<TLoginRun>();
    run->userName = BoxWeb->EditUserName->text();
    run->password = BoxWeb->EditPassword->text();
    run->centreCountAtStart = vlmWebForm->CentreCount;
    // The panel may still be open from an earlier refused user login.
    BoxWeb->PanelUserTypeHelp->hide();
    setLoginControlsEnabled(false);
    const QPointer<TvlmSettingsForm> self(this);
    // The continuation may run before this call returns, when the centres are already known, so
    // everything it needs has been put into run beforehand.
    FillCentreList([self, run] {
        if (self)
            self->loginAfterCentreList(run);
    });
}

// Settles which local data belong to the login and then chooses its kind: a name found in the
// centre list is a centre login, any other name a user login. Both lead through afterLogin to
// loginDownloads, whether they succeed or not.
void TvlmSettingsForm::loginAfterCentreList(std::shared_ptr<TLoginRun> run)
{
    SettingsWebBox *w = BoxWeb;
    QComboBox *list = w->ComboBoxCentre;
    if (list->currentIndex() > 0)
        list->setCurrentIndex(qMax(SettingsWebBox::FindItem(list, TRegForm->CentreName), 0));
    {
        const QSignalBlocker quiet(w->EditUserName);
        w->EditUserName->setText(run->userName);
    }
    // The previous club user is forgotten before anything is checked, so a failed login or a
    // centre login does not keep that user's rights.
    TRegForm->SetClubUser(QString());
    TRegForm->SetClubPassword(QString());
    TRegForm->SetClubCreateEvent(false);
    if (vlmWebForm->CentreCount == 0) {
        run->ok = false;
        return loginFinish(run);
    }
    if (TRegForm->GetPassword().isEmpty()) {
        // An empty password ends the login without a request and without an error text from the
        // run.
        run->ok = false;
        run->report = false;
        return loginFinish(run);
    }
    // Another centre or season than the local lists hold: they are read
    // again from that centre's files.
    const QString loaded = vlmMemberDataForm ? vlmMemberDataForm->LoadedCentreName : QString();
    // An empty loaded name means no centre has been noted yet and does not count as a different
    // one. For example, with "A" loaded and "B" stored the lists are read again even if the season
    // is the same.
    if (WorkCentreSeason != TRegForm->CentreSeason || (!loaded.isEmpty() && loaded != TRegForm->CentreName)) {
        ClearLocalData(false);
        vlmWebForm->ResetCentreOptions();
        vlmWebForm->LoadLocalDataFiles();
        if (vlmMemberDataForm) {
            vlmMemberDataForm->LoadExtendedMemberList();
            vlmMemberDataForm->LoadFamilyList();
            vlmMemberDataForm->LoadClubList();
            vlmMemberDataForm->LoadClubUserList();
            vlmMemberDataForm->LoadDutyList();
        }
        vlmWebForm->Events->LoadEventCache();
        vlmWebForm->Events->LoadEventResultCache();
    }

    const QPointer<TvlmSettingsForm> self(this);
    const auto afterLogin = [self, run] {
        if (!self)
            return;
        // The centre login runs ComboBoxCentreExit, which can change the season after the
        // comparison above, so the lists are dropped if it differs now. A login through the
        // service's user has already copied its season to WorkCentreSeason and does not come in
        // here.
        if (self->WorkCentreSeason != TRegForm->CentreSeason)
            ClearLocalData(false);
        self->loginDownloads(run);
    };

    const int found = SettingsWebBox::FindItem(list, run->userName);
    if (found >= 0) {
        // A centre login.
        list->setCurrentIndex(found);
        // Stores the chosen centre's name, ID, GUID and season. The downloads later take their
        // GUID from these settings, so this has to come before them.
        ComboBoxCentreExit();
        // Emptied before the check and filled only on success, so neither a refusal nor a network
        // failure leaves an older centre password behind.
        TRegForm->SetCentrePassword(QString());
        vlmWebForm->SignIn->CheckCentrePassword(run->password, [self, run, afterLogin](bool ok, const QString &error) {
            if (!self)
                return;
            run->ok = ok;
            if (ok) {
                TRegForm->SetCentrePassword(run->password);
            } else if (error.startsWith(IncorrectCentrePassword)) {
                // The box is shown here, so report is lowered to avoid a second one, and refused
                // makes loginFinish drop the password.
                run->refused = true;
                run->report = false;
                errorBox(self, error);
            } else {
                // The service was not reached: its own error text.
                run->message = error;
            }
            // Failures go on as well: loginDownloads passes them straight to loginFinish, which
            // gives the controls back.
            afterLogin();
        });
        return;
    }

    // A user login: the service's user first, then the centre's club users.
    vlmWebForm->CurrentUser.reset();
    vlmWebForm->GetUserEventAccess(run->userName, run->password, [self, run, afterLogin](bool ok) {
        if (!self)
            return;
        const std::optional<s_user_data> &user = vlmWebForm->CurrentUser;
        // A positive answer is not enough; the user record must also hold a centre GUID of the
        // right form. If it does not, the name is tried among the centre's club users.
        if (ok && user && SettingsTexts::HasGuidForm(user->centreGuid)) {
            const bool create = user->AllowCalendarAPI == QLatin1String("YES");
            TRegForm->SetClubUser(run->userName);
            TRegForm->SetClubPassword(run->password);
            TRegForm->SetClubCreateEvent(create);
            TRegForm->SetPassword(run->password);
            TRegForm->SetCentreName(user->centreName);
            TRegForm->SetCentreID(user->CentreId);
            TRegForm->SetCentreSeason(user->Season);
            TRegForm->SetCentreGUID(user->centreGuid);
            TRegForm->SetCreateEvent(create);
            // The Work fields are filled from the settings just stored, so the season comparison
            // in afterLogin finds no difference and keeps the lists.
            self->WorkCentreName = TRegForm->CentreName;
            self->WorkCentreID = TRegForm->CentreID;
            self->WorkCentreGUID = TRegForm->CentreGUID;
            self->WorkCentreSeason = TRegForm->CentreSeason;
            self->WorkPassword = TRegForm->GetPassword();
            run->takenFromUser = true;
            run->ok = true;
            return afterLogin();
        }
        // The club users are asked for by the GUID in the settings, so this second attempt applies
        // to the centre stored there and not to one named by the user.
        vlmWebForm->GetClubList(self->GetCentreGUID(), [self, run, afterLogin](bool ok) {
            if (!self)
                return;
            if (!ok) {
                run->ok = false;
                run->message = vlmWebForm->GetLastErrorText();
                return afterLogin();
            }
            s_club_user_data_ptr match;
            if (vlmMemberDataForm)
                for (const s_club_user_data_ptr &u : std::as_const(vlmMemberDataForm->ClubUserList))
                    if (u && u->userId == run->userName && u->password == run->password) {
                        match = u;
                        break;
                    }
            if (match) {
                TRegForm->SetClubUser(match->userId);
                TRegForm->SetClubCreateEvent(match->seasonCreateAPI == QLatin1String("true"));
                run->ok = true;
            } else {
                run->ok = false;
                run->report = false;
                // As with a refused centre password, the message is shown here and loginFinish is
                // told to drop the password.
                run->refused = true;
                errorBox(self, withCapsLockHint(QStringLiteral("Incorrect user name or password.\n\nMake sure you "
                                                               "are using a Tallora Mobile or Super user account.")));
                self->BoxWeb->PanelUserTypeHelp->show();
            }
            afterLogin();
        });
    });
}

void TvlmSettingsForm::loginDownloads(std::shared_ptr<TLoginRun> run)
{
    // A failed login fetches nothing and leaves InitialWebSetup and LoadedCentreName unchanged.
    if (!run->ok)
        return loginFinish(run);
    const QPointer<TvlmSettingsForm> self(this);
    // Taken once for the whole chain, so the requests are all for the same centre even if the
    // settings change while one is pending.
    const QString guid = GetCentreGUID();
    // One download after another; the first that fails ends the chain with
    // its prefix and the web client's error text.
    using Step = std::function<void(TWebCallback)>;
    // A step starts its work and reports through the callback; the prefix names the download in
    // the error box. A step that cannot fail, such as the clearing, has an empty one.
    struct Download
    {
        Step start;
        QString prefix;
    };
    auto steps = std::make_shared<QList<Download>>(QList<Download>{
        {[](TWebCallback cb) { vlmWebForm->GetEventTypes(std::move(cb)); },
         QStringLiteral("Error during event list download:\n\n")},
        {[self, run](TWebCallback cb) {
             // The clearing keeps the signed-in club user.
             if (self && TRegForm->ClearBeforeRefresh) {
                 // The clearing is second in the chain, so a failed event type download comes
                 // before it and leaves the local data alone. User and right are copied first
                 // because ButtonClearClick blanks both.
                 const QString user = TRegForm->ClubUser;
                 const bool create = TRegForm->ClubCreateEvent;
                 self->ButtonClearClick(false);
                 TRegForm->SetClubUser(user);
                 TRegForm->SetClubCreateEvent(create);
             }
             cb(true);
         },
         QString()},
        {[guid](TWebCallback cb) { vlmWebForm->GetCentreOptions(guid, std::move(cb)); },
         QStringLiteral("Error during centre options download:\n\n")},
        {[guid](TWebCallback cb) { vlmWebForm->GetMemberList(guid, std::move(cb)); },
         QStringLiteral("Error during member list download:\n\n")},
        {[guid](TWebCallback cb) { vlmWebForm->GetPBList(guid, std::move(cb)); },
         QStringLiteral("Error during PB list download:\n\n")},
        {[guid](TWebCallback cb) { vlmWebForm->GetCentreRecordList(guid, std::move(cb)); },
         QStringLiteral("Error during record list download:\n\n")},
    });
    // Each pending callback holds the chain; the chain holds itself only
    // weakly, so it goes when the last step has answered.
    auto next = std::make_shared<std::function<void(int)>>();
    const std::weak_ptr<std::function<void(int)>> weakNext = next;
    *next = [self, run, steps, weakNext, guid](int i) {
        if (!self)
            return;
        // The steps have the numbers 0 to 5; number 6 means all have succeeded, and the event list
        // follows as the last request.
        if (i >= steps->size()) {
            vlmWebForm->Events->LoadEventList(guid, [self, run](bool ok) {
                if (!self)
                    return;
                // A failed event list does not fail the login: the result cache is left unread and
                // the login still ends as successful.
                if (ok)
                    vlmWebForm->Events->LoadEventResultCache();
                TRegForm->SetInitialWebSetup(true);
                // Noted only when the whole chain has run; the next login compares it with the
                // stored centre to decide whether the lists must be read again.
                if (vlmMemberDataForm)
                    vlmMemberDataForm->LoadedCentreName = TRegForm->CentreName;
                self->Peripherals->UpdatePeripheralControls();
                self->loginFinish(run);
            });
            return;
        }
        steps->at(i).start([self, run, steps, chain = weakNext.lock(), i](bool ok) {
            if (!self || !chain)
                return;
            if (!ok) {
                run->ok = false;
                // If the member list, step 3, fails, the box shows its prefix followed by the
                // client's text, and steps 4 and 5 are not started.
                run->message = steps->at(i).prefix + vlmWebForm->GetLastErrorText();
                return self->loginFinish(run);
            }
            (*chain)(i + 1);
        });
    };
    (*next)(0);
}

// The common end of the login, reached after success, refusal and failure alike. It shows the
// outcome, takes the settings over into the Work fields, refreshes the views and gives the
// controls back.
void TvlmSettingsForm::loginFinish(std::shared_ptr<TLoginRun> run)
{
    QComboBox *list = BoxWeb->ComboBoxCentre;
    const bool selected = list->currentIndex() > 0;
    const qint32 count = vlmWebForm ? vlmWebForm->CentreCount : 0;
    // With no centre selected and none known the service gave no list, so this warning replaces
    // any message the run carries.
    if (!selected && count == 0) {
        run->ok = false;
        run->report = false;
        warningBox(this, QStringLiteral("Could not connect to server, please check your internet connection"));
    }
    if (run->ok && count == run->centreCountAtStart && !selected)
        warningBox(this, QStringLiteral("Please enter you centre name and password"));
    else if (!run->ok && run->report)
        errorBox(this, run->message);
    // Taken from the list selection, and empty when the heading is selected. After a login through
    // the service's user the name is already set and is left alone.
    if (!run->takenFromUser)
        WorkCentreName = selected ? list->currentText() : QString();
    WorkCentreID = TRegForm->CentreID;
    WorkCentreGUID = TRegForm->CentreGUID;
    WorkCentreSeason = TRegForm->CentreSeason;
    // A refused password is not kept; a network or download failure keeps
    // the password typed.
    WorkPassword = run->refused ? QString() : TRegForm->GetPassword();
    // Refreshed after a failure too, because the lists may have been cleared or read again before
    // the login failed.
    RefreshMemberGrid();
    RefreshRecordGrid();
    RefreshWaveTimes();
    FillEventListGrid();
    FillSeasonList();
    setLoginControlsEnabled(true);
    UpdateCreateEventOption();
    ShowMemberDataGroup();
    BoxWeb->UpdateStatusLines(WorkCentreName, WorkCentreSeason);
    // Names and counts only: never the password.
    qCInfo(lcSettingsWeb).noquote() << "login" << (run->ok ? "succeeded" : "failed") << "for" << WorkCentreName
                                    << "with" << (vlmMemberDataForm ? vlmMemberDataForm->MemberCount : 0) << "members";
    // Lowered last. The message boxes above process events while they are open, and a login
    // started from there would still be turned away by ButtonRefreshClick.
    LoginRunning = false;
}
