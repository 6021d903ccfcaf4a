/*
 * Lists the members as checked in or not, and exports the listed rows. A fill hands the member
 * list and a lookup from the checked-in list to the model, which takes the rows in later; its
 * Applied signal then sets the two counts and gives the filter the current tab's status. The
 * member form is a global that may be absent, in which case the screen shows an empty list. The
 * boxes take their state from the settings at each show and write back on a click.
 */
#include "stations/vlmMemberCheckInStatus.h"

#include "core/Registry.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformSaveFile.h"
#include "racescreen/MemberStatusFilter.h"
#include "racescreen/MemberStatusModel.h"
#include "stations/vlmStationMessages.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTabBar>
#include <QTableView>

TvlmMemberCheckInStatusForm *vlmMemberCheckInStatusForm = nullptr;

TvlmMemberCheckInStatusForm::TvlmMemberCheckInStatusForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("vlmMemberCheckInStatusForm"));
    setWindowTitle(QStringLiteral("Member Status"));
    setWindowFlag(Qt::FramelessWindowHint);
    setModal(true);
    resize(620, 560);

    // The first key that is filled decides alone: a line with an RFID is looked up by it only, and
    // its guid or membership number is not tried when that finds nobody. A line with none of the
    // three stays unbound.
    CheckInList.Bind = [](const s_member_data &m) -> s_member_data_ptr {
        if (!vlmMemberDataForm)
            return nullptr;
        if (!m.rfid.isEmpty())
            return vlmMemberDataForm->FindMemberByRFID(m.rfid);
        if (!m.guid.isEmpty())
            return vlmMemberDataForm->FindMemberByGuid(m.guid);
        if (!m.membershipnumber.isEmpty())
            return vlmMemberDataForm->FindMemberByNumber(m.membershipnumber);
        return nullptr;
    };
    CheckInList.ReportError = [](const QString &text) {
        qCWarning(lcStations).noquote() << text;
        if (vlmLog)
            vlmLog->LogText(text);
    };
    if (vlmMemberDataForm) {
        // A new member list makes the list's next use bind its lines again:
        // the day's file is read and parsed meanwhile on a worker and its
        // lines bound in slices, so that the race screen's first pass over a
        // big day finds them bound.
        const auto readAhead = [this] { CheckInList.ReadAhead(this); };
        // Connected only when the member form already exists, so that form has to be built before
        // this one for the read-ahead to happen. With this as context the connections end with the
        // screen.
        connect(vlmMemberDataForm, &TvlmMemberDataForm::MemberListLoaded, this, readAhead);
        connect(vlmMemberDataForm, &TvlmMemberDataForm::MemberFileReloaded, this, readAhead);
    }

    MemberStatusTabs = new QTabBar(this);
    MemberStatusTabs->setObjectName(QStringLiteral("MemberStatusTabs"));
    for (const char *t : {"All", "Checked", "Not Checked"})
        MemberStatusTabs->addTab(QLatin1String(t));
    MemberStatusTabs->setGeometry(10, 10, 360, 30);
    // The signal also comes for a click on the tab already current, which therefore refills the
    // grid. The index is set before the fill because the Applied handler reads the tab from the
    // bar.
    connect(MemberStatusTabs, &QTabBar::tabBarClicked, this, [this](int index) {
        MemberStatusTabs->setCurrentIndex(index);
        FillStatusGrid();
    });

    // The status cell shows 1 (checked in) or 2 with its picture.
    Members = new MemberStatusModel({QStringLiteral("1"), QStringLiteral("2")}, this);
    Members->Sort(-1, true);
    // Code 0 takes bitmap 1 and code 1 takes bitmap 2. Other codes, or missing image lists, give
    // an empty icon.
    Members->StatusIcon = [](int code) {
        return il && il->hj_icons && (code == 0 || code == 1) ? QIcon(il->hj_icons->GetBitmap(code + 1)) : QIcon();
    };
    ShownMembers = new MemberStatusFilter(Members, this);
    // A pass that was not counted leaves the labels and the filter as they are.
    connect(Members, &MemberStatusModel::Applied, this, [this](bool counted) {
        if (!counted)
            return;
        LabelChecked->setText(QString::number(Members->StatusCounts()[0]));
        LabelNotChecked->setText(QString::number(Members->StatusCounts()[1]));
        // The tab's rows are chosen once, over the new rows.
        const int tab = MemberStatusTabs->currentIndex();
        // Tab to status code: All (0) gives -1, Checked (1) gives 0, Not Checked (2) gives 1.
        ShownMembers->ShowStatus(tab == 1 ? 0 : (tab == 2 ? 1 : -1));
    });
    MemberStatusGrid = new QTableView(this);
    MemberStatusGrid->setObjectName(QStringLiteral("MemberStatusGrid"));
    MemberStatusGrid->setModel(ShownMembers);
    MemberStatusGrid->setGeometry(10, 45, 400, 500);
    MemberStatusGrid->verticalHeader()->hide();
    // Every row as high as the next: the view never measures a row's cells.
    MemberStatusGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    MemberStatusGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    MemberStatusGrid->horizontalHeader()->setStretchLastSection(false);
    MemberStatusGrid->horizontalHeader()->setSectionsClickable(false);
    MemberStatusGrid->setSelectionMode(QAbstractItemView::NoSelection);
    MemberStatusGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MemberStatusGrid->setFocusPolicy(Qt::NoFocus);
    MemberStatusGrid->setColumnWidth(MemberStatusModel::ColID, 70);
    // Uses the width set by setGeometry above, so it must come after it: 400 - 210 = 190, and 70 +
    // 190 + 120 leaves 20 pixels of the grid free.
    MemberStatusGrid->setColumnWidth(MemberStatusModel::ColName, std::max(50, MemberStatusGrid->width() - 210));
    MemberStatusGrid->setColumnWidth(MemberStatusModel::ColStatus, 120);

    // Places a caption and its value side by side and returns only the value, as the caption never
    // changes.
    auto label = [this](const QString &text, int y) {
        auto *title = new QLabel(text, this);
        title->setGeometry(420, y, 100, 22);
        auto *value = new QLabel(this);
        value->setGeometry(530, y, 80, 22);
        return value;
    };
    LabelChecked = label(QStringLiteral("Checked"), 45);
    LabelChecked->setObjectName(QStringLiteral("LabelChecked"));
    LabelNotChecked = label(QStringLiteral("Not Checked"), 70);
    LabelNotChecked->setObjectName(QStringLiteral("LabelNotChecked"));
    LabelTotal = label(QStringLiteral("Total"), 95);
    LabelTotal->setObjectName(QStringLiteral("LabelTotal"));

    auto *group = new QGroupBox(QStringLiteral("Member Display"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    group->setGeometry(420, 125, 190, 330);
    // Box i belongs to CheckInFields[i], here and in showEvent, so the two arrays must keep the
    // same order and length. The last box sits at 22 + 25 * 11 = 297 and ends at 319, inside the
    // group's 330.
    for (int i = 0; i < int(CheckBoxes.size()); ++i) {
        auto *box = new QCheckBox(QLatin1String(CheckInFields[size_t(i)].label), group);
        box->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        box->setGeometry(10, 22 + 25 * i, 170, 22);
        // The clicked signal comes from the user only; setChecked in showEvent does not raise it,
        // so showing the screen writes no setting.
        connect(box, &QCheckBox::clicked, this, [i](bool on) {
            // Stored at once; the station card takes it from its next member on.
            SetCheckInShowSetting(i, on);
        });
        CheckBoxes[size_t(i)] = box;
    }

    auto button = [this](const char *name, const QString &text, int x) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, 510, 60, 34);
        return b;
    };
    ButtonExport = button("ButtonExport", QStringLiteral("Export"), 420);
    ButtonFinish = button("ButtonFinish", QStringLiteral("Finish"), 485);
    ButtonClose = button("ButtonClose", QStringLiteral("Close"), 550);
    connect(ButtonExport, &QPushButton::clicked, this, &TvlmMemberCheckInStatusForm::ButtonExportClick);
    // Finish ends the dialog as accepted and Close as rejected, which is the only difference
    // between them here.
    connect(ButtonFinish, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::reject);

    // The first instance becomes the global one; a later one leaves it in place, and the
    // destructor clears the pointer only for the instance it names.
    if (!vlmMemberCheckInStatusForm)
        vlmMemberCheckInStatusForm = this;
}

TvlmMemberCheckInStatusForm::~TvlmMemberCheckInStatusForm()
{
    if (vlmMemberCheckInStatusForm == this)
        vlmMemberCheckInStatusForm = nullptr;
}

void TvlmMemberCheckInStatusForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Without the settings form the boxes keep their last state.
    if (TRegForm)
        for (int i = 0; i < int(CheckBoxes.size()); ++i)
            CheckBoxes[size_t(i)]->setChecked(TRegForm->*CheckInFields[size_t(i)].shown);
    FillStatusGrid();
}

// The total is set at once, while the two counts keep their old values until the model reports its
// rows. StatusOf must be set before Fill, which reads the rows through it.
void TvlmMemberCheckInStatusForm::FillStatusGrid()
{
    const QList<s_member_data_ptr> members =
        vlmMemberDataForm ? vlmMemberDataForm->MemberList : QList<s_member_data_ptr>();
    LabelTotal->setText(QString::number(members.size()));
    // The lookup is fetched once per fill and kept in the function, not fetched again for each
    // member.
    Members->StatusOf = [checkedIn = CheckInList.CheckedInLookup()](const s_member_data &m) {
        return checkedIn(m) ? 0 : 1;
    };
    // Read and counted in slices; the counts and the tab's rows follow
    // when the rows are in.
    Members->Fill(members);
}

// Walks the model's rows and keeps those the filter accepts, so the file follows the model's order
// and the current tab. The checked-in state comes from a new lookup, not from the codes in the
// grid.
bool TvlmMemberCheckInStatusForm::ExportShownRows(const QString &path)
{
    QList<s_member_data_ptr> shown;
    for (int row = 0; row < Members->rowCount(); ++row)
        if (ShownMembers->Accepts(row))
            shown << Members->Member(row);
    return SaveFileWhole(path, CheckInStatusExport(shown, CheckInList.CheckedInLookup()));
}

void TvlmMemberCheckInStatusForm::ButtonExportClick()
{
    QString path = DialogGateway::getSaveFileName(QStringLiteral("Export"), QString(),
                                                  QStringLiteral("Member Status Export (*.csv)"), this);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // Only a name without a suffix gets one: "list" becomes "list.csv", "list.txt" stays.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    if (!ExportShownRows(path))
        DialogGateway::message(QStringLiteral("The export could not be written to %1").arg(path),
                               QStringLiteral("Export"), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning,
                               this);
}
