// The Member List and Records tabs of the settings screen: the member grid
// with its editing and tag assignment, the CSV export and the centre
// records.

#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "rfid/RFIDLongRangeReaders.h"
#include "rfid/RFIDReader.h"
#include "settings/SettingsMemberDataGroup.h"
#include "settings/SettingsMemberListBox.h"
#include "settings/SettingsPeripherals.h"
#include "settings/SettingsRecordsBox.h"
#include "settings/SettingsTexts.h"
#include "settings/SettingsWaveTimes.h"
#include "settings/vlmSettings.h"

#include <QPointer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

Q_LOGGING_CATEGORY(lcSettingsMembers, "velmora.settings.members", QtWarningMsg)

namespace {

// The time a tag stays suppressed while tags are assigned: a tag held to
// the reader again is reported after three seconds.
constexpr int AssignmentSerialTimeout = 3000;
const char *const DesktopReaderModels[] = {"R2000", "FDY-8100U", "Integrated Fixed", "ZK105"};

void addTabWhenMissing(QTabBar *tabs, const QString &name)
{
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == name)
            return;
    const QSignalBlocker quiet(tabs);
    tabs->addTab(name);
}

QString memberText(const s_member_data &m)
{
    return QStringLiteral("#") + m.membershipnumber + QStringLiteral(", ") + m.firstname + QLatin1Char(' ') + m.surname;
}

// The saves an edit in the member list asks. An edited name or tag is
// filed again in the lookups first (a club, gender or age is read from the
// record itself).
void saveMembers()
{
    if (!vlmMemberDataForm)
        return;
    vlmMemberDataForm->AskMemberListSave();
    if (TRegForm && TRegForm->UseMemberDataFile)
        vlmMemberDataForm->SaveMemberFile();
}

} // namespace

TvlmRFIDReader *TvlmSettingsForm::DesktopReaderForm(const QString &model) const
{
    // The desktop reader of that model in the reader sets the peripherals start-up makes.
    const int slot = TRFIDLongRangeReaders::SlotOfModel(model);
    return Peripherals->LongRangeReaders && slot >= 0
               ? Peripherals->LongRangeReaders->Reader(TRFIDLongRangeReaders::DesktopPosition, slot)
               : nullptr;
}

QString TvlmSettingsForm::ShortRFIDText(const QString &text)
{
    return SettingsTexts::ShortRFIDText(text);
}

QString TvlmSettingsForm::JoinSurnameFirstName(const QString &firstName, const QString &surname)
{
    return SettingsTexts::JoinSurnameFirstName(firstName, surname);
}

// ---- Member List ----

void TvlmSettingsForm::RefreshMemberGrid()
{
    BoxMemberReport->Refresh();
    addTabWhenMissing(SettingsTabs, TabNames.at(TabMemberList));
    BoxMemberReport->ShowArmedRow(PendingTagRow);
    // The sheets' genders and age groups are the members': a download or a
    // clear shows there at once, not at the screen's next showing.
    RefreshSheetLabels();
}

void TvlmSettingsForm::RefreshUnusedGrid() {}

void TvlmSettingsForm::MemberReportGridEditCellDone(int row, int col, const QString &text)
{
    s_member_data *m = BoxMemberReport->MemberAt(row);
    if (!m)
        return;
    // The row's other cells are the record's own values: only the edited
    // one can differ.
    QString firstName = m->firstname, surname = m->surname, club = m->club, gender = m->gender, agegroup = m->agegroup;
    switch (col) {
    case SettingsMemberListBox::ColName:
        SettingsTexts::SplitNameCell(text, firstName, surname);
        break;
    case SettingsMemberListBox::ColClub:
        club = text;
        break;
    case SettingsMemberListBox::ColGender:
        gender = text;
        break;
    case SettingsMemberListBox::ColAge:
        agegroup = text;
        break;
    default:
        return;
    }
    const s_member_data before = *m;
    bool changed = false;
    const auto take = [&changed](QString &field, const QString &value) {
        if (field != value) {
            field = value;
            changed = true;
        }
    };
    take(m->firstname, firstName);
    take(m->surname, surname);
    take(m->club, club);
    take(m->gender, gender);
    take(m->agegroup, agegroup);
    if (!changed)
        return;
    if (vlmMemberDataForm)
        vlmMemberDataForm->MemberChanged(m, before);
    saveMembers();
}

void TvlmSettingsForm::MemberReportGridClickCell(int row, int col)
{
    if (col != SettingsMemberListBox::ColRFID || !BoxMemberReport->MemberAt(row) || !TRegForm)
        return;
    TvlmRFIDReader *reader = DesktopReaderOfModel ? DesktopReaderOfModel(TRegForm->RFIDReaderModule) : nullptr;
    if (!TRegForm->UsingRFIDScanner || !reader || !reader->Reading) {
        DialogGateway::message(TRegForm->UsingRFIDScanner ? QStringLiteral("Check RFID reader")
                                                          : QStringLiteral("No RFID reader connected"),
                               windowTitle(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning, this);
        return;
    }
    if (PendingTagRow < 0) {
        SavedRFIDSerialTimeout = TRegForm->RFIDSerialTimeout;
        // Only in memory: the stored setting keeps the user's choice even
        // when the program ends during the assignment.
        TRegForm->RFIDSerialTimeout = AssignmentSerialTimeout;
    }
    PendingTagRow = row;
    BoxMemberReport->ShowArmedRow(row);
}

void TvlmSettingsForm::EndTagAssignment()
{
    if (SavedRFIDSerialTimeout > 0 && TRegForm)
        TRegForm->RFIDSerialTimeout = SavedRFIDSerialTimeout;
    SavedRFIDSerialTimeout = -1;
    PendingTagRow = -1;
    BoxMemberReport->ShowArmedRow(-1);
}

void TvlmSettingsForm::setDesktopReadersReading(bool reading)
{
    if (!DesktopReaderOfModel)
        return;
    if (!reading) {
        for (const char *model : DesktopReaderModels)
            if (TvlmRFIDReader *r = DesktopReaderOfModel(QString::fromLatin1(model)))
                r->StopReading();
        return;
    }
    // Only the chosen model reads again, and only on an open port; the
    // other forms stay stopped.
    if (TRegForm)
        if (TvlmRFIDReader *r = DesktopReaderOfModel(TRegForm->RFIDReaderModule); r && r->IsChannelOpen())
            r->StartReading();
}

void TvlmSettingsForm::AssignRFIDTag(const QByteArray &tagBytes)
{
    const QString tag = QString::fromLatin1(tagBytes).toUpper();
    s_member_data *m = PendingTagRow >= 0 ? BoxMemberReport->MemberAt(PendingTagRow) : nullptr;
    if (!m || !vlmMemberDataForm)
        return;
    const QString current = m->rfid;
    setDesktopReadersReading(false);
    bool take = true;
    if (!current.isEmpty() && current != tag) {
        take = DialogGateway::message(QStringLiteral("Replace member ") + memberText(*m) +
                                          QStringLiteral(" RFID tag?\n\nCurrent tag:   ") + current +
                                          QStringLiteral("\nNew tag:        ") + tag,
                                      windowTitle(), QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
                                      DialogGateway::Icon::Question, this) == QMessageBox::Yes;
    }
    if (take && !tag.isEmpty()) {
        const s_member_data_ptr other = vlmMemberDataForm->FindMemberByRFID(tag);
        if (other && other.get() != m) {
            take = DialogGateway::message(QStringLiteral("RFID tag belongs to member ") + memberText(*other) +
                                              QStringLiteral("\nDo you want to reassign it to member ") +
                                              memberText(*m) + QStringLiteral("?"),
                                          windowTitle(), QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
                                          DialogGateway::Icon::Question, this) == QMessageBox::Yes;
            if (take) {
                const s_member_data otherBefore = *other;
                other->rfid.clear();
                vlmMemberDataForm->MemberChanged(other.get(), otherBefore);
                const int otherRow = BoxMemberReport->RowOf(other.get());
                if (otherRow >= 0)
                    BoxMemberReport->ShowMemberChanged(otherRow);
            }
        }
    }
    if (take) {
        const s_member_data before = *m;
        m->rfid = tag;
        vlmMemberDataForm->MemberChanged(m, before);
        saveMembers();
        qCInfo(lcSettingsMembers).noquote() << "tag" << tag << "assigned to member" << m->membershipnumber;
        BoxMemberReport->ShowMemberChanged(PendingTagRow);
        // The next row is armed; past the last row nothing is.
        ++PendingTagRow;
        BoxMemberReport->ShowArmedRow(PendingTagRow);
    }
    setDesktopReadersReading(true);
}

void TvlmSettingsForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && PendingTagRow >= 0) {
        EndTagAssignment();
        return;
    }
    if (event->key() == Qt::Key_Delete && PendingTagRow >= 0) {
        AssignRFIDTag(QByteArray());
        return;
    }
    QWidget::keyPressEvent(event);
}

void TvlmSettingsForm::ButtonMemberExportClick()
{
    const QString path = DialogGateway::getSaveFileName(QStringLiteral("Export to CSV"), QString(),
                                                        QStringLiteral("Member Template (*.csv)"), this);
    if (path.isEmpty())
        return;
    clFile file;
    if (!file.OpenCreate(path)) {
        DialogGateway::message(QStringLiteral("Could not open ") + path, windowTitle(), QMessageBox::Ok,
                               QMessageBox::Ok, DialogGateway::Icon::Critical, this);
        return;
    }
    // Written in pieces: a big centre's export is not held whole in memory
    // beside its members.
    constexpr qsizetype PieceSize = 1 << 20;
    QByteArray out = "Race No,First Name,Last Name,Club,Gender,Age,RFID\n";
    out.reserve(PieceSize + 4096);
    bool written = true;
    for (int r = 0; written && r < BoxMemberReport->MemberRowCount(); ++r) {
        const s_member_data *m = BoxMemberReport->MemberAt(r);
        if (!m)
            continue;
        // Each field goes through the record escape, so that a comma in a
        // name cannot shift the columns.
        for (const QString &field :
             {m->membershipnumber, m->firstname, m->surname, m->club, m->gender, m->agegroup, m->rfid})
            out += TvlmMemberDataForm::EscapeFieldText(field).toLocal8Bit() + ',';
        out += '\n';
        if (out.size() >= PieceSize) {
            written = file.WriteBytes(out.constData(), out.size());
            out.resize(0);
        }
    }
    written = written && file.WriteBytes(out.constData(), out.size()) && file.Close();
    if (!written)
        DialogGateway::message(QStringLiteral("Could not open ") + path, windowTitle(), QMessageBox::Ok,
                               QMessageBox::Ok, DialogGateway::Icon::Critical, this);
}

// ---- member file and templates ----

namespace {

// A template or export file: created (emptied) and written whole; false
// after the error box when it could not be.
bool writeMemberTemplate(QWidget *owner, const QString &path, const QByteArray &content)
{
    clFile file;
    if (!file.OpenCreate(path) || !file.WriteBytes(content.constData(), content.size()) || !file.Close()) {
        DialogGateway::message(QStringLiteral("Could not open ") + path, owner->windowTitle(), QMessageBox::Ok,
                               QMessageBox::Ok, DialogGateway::Icon::Critical, owner);
        return false;
    }
    return true;
}

QString askTemplatePath(QWidget *owner)
{
    return DialogGateway::getSaveFileName(QStringLiteral("Save As"), QString(),
                                          QStringLiteral("Member Template (*.csv)"), owner);
}

} // namespace

void TvlmSettingsForm::ButtonExportSimpleTemplateClick()
{
    const QString path = askTemplatePath(this);
    if (!path.isEmpty())
        writeMemberTemplate(this, path, "Race No,RFID,First Name,Last Name,Age,Gender,Club,\r\n");
}

void TvlmSettingsForm::ButtonExportFullTemplateClick()
{
    const QString path = askTemplatePath(this);
    if (!path.isEmpty())
        writeMemberTemplate(this, path, TvlmMemberDataForm::GetMemberFileHeader().toLocal8Bit());
}

void TvlmSettingsForm::ButtonExportClick()
{
    const QString path = askTemplatePath(this);
    if (path.isEmpty() || !vlmMemberDataForm)
        return;
    // The file is tried first, so that a folder that cannot be written is
    // told before the export starts.
    if (!writeMemberTemplate(this, path, QByteArray()))
        return;
    // Written without holding the screen; a failure is told when it ends.
    vlmMemberDataForm->ExportMemberFile(path, [form = QPointer<TvlmSettingsForm>(this), path](bool written) {
        if (!written)
            DialogGateway::message(QStringLiteral("Could not open ") + path, form ? form->windowTitle() : QString(),
                                   QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Critical, form);
    });
}

void TvlmSettingsForm::ButtonMemberFileClick()
{
    const QString path = DialogGateway::getOpenFileName(QStringLiteral("Member File"), QString(), QString(), this);
    if (path.isEmpty() || !TRegForm)
        return;
    GroupBoxMemberData->GroupBoxMemberLoadProgress->show();
    LockSettings();
    GroupBoxMemberData->EditMemberFile->setText(path);
    GroupBoxMemberData->EditMemberFile->setToolTip(path);
    TRegForm->SetMemberFile(path);
    if (vlmMemberDataForm)
        vlmMemberDataForm->LoadMemberFile();
    RefreshMemberGrid();
    RefreshWaveTimes();
    GroupBoxMemberData->GroupBoxMemberLoadProgress->hide();
    UnlockSettings();
}

// ---- Records ----

void TvlmSettingsForm::RefreshRecordGrid()
{
    BoxCentreRecords->Refresh(TRegForm ? int(TRegForm->NewEventCount) : 0);
    addTabWhenMissing(SettingsTabs, TabNames.at(TabRecords));
}

// ---- Wave Times ----

bool TvlmSettingsForm::HasWaveTimes() const
{
    return WaveTimes->HasWaveTimes();
}

quint32 TvlmSettingsForm::GetWaveTime(int wave) const
{
    return WaveTimes->GetWaveTime(wave);
}

void TvlmSettingsForm::RefreshWaveTimes()
{
    WaveTimes->RefreshWaveTimes();
}
