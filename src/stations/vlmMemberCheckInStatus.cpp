#include "stations/vlmMemberCheckInStatus.h"

#include "core/Registry.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformSaveFile.h"
#include "stations/vlmStationMessages.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTabBar>
#include <QTableWidget>

TvlmMemberCheckInStatusForm *vlmMemberCheckInStatusForm = nullptr;

TvlmMemberCheckInStatusForm::TvlmMemberCheckInStatusForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("vlmMemberCheckInStatusForm"));
    setWindowTitle(QStringLiteral("Member Status"));
    setWindowFlag(Qt::FramelessWindowHint);
    setModal(true);
    resize(620, 560);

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

    MemberStatusTabs = new QTabBar(this);
    MemberStatusTabs->setObjectName(QStringLiteral("MemberStatusTabs"));
    for (const char *t : {"All", "Checked", "Not Checked"})
        MemberStatusTabs->addTab(QLatin1String(t));
    MemberStatusTabs->setGeometry(10, 10, 360, 30);
    connect(MemberStatusTabs, &QTabBar::tabBarClicked, this, [this](int index) {
        MemberStatusTabs->setCurrentIndex(index);
        FillStatusGrid();
    });

    MemberStatusGrid = new QTableWidget(this);
    MemberStatusGrid->setObjectName(QStringLiteral("MemberStatusGrid"));
    MemberStatusGrid->setGeometry(10, 45, 400, 500);
    MemberStatusGrid->verticalHeader()->hide();
    MemberStatusGrid->horizontalHeader()->hide();
    MemberStatusGrid->setSelectionMode(QAbstractItemView::NoSelection);
    MemberStatusGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MemberStatusGrid->setFocusPolicy(Qt::NoFocus);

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
    for (int i = 0; i < int(CheckBoxes.size()); ++i) {
        auto *box = new QCheckBox(QLatin1String(CheckInFields[size_t(i)].label), group);
        box->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        box->setGeometry(10, 22 + 25 * i, 170, 22);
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
    connect(ButtonFinish, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::reject);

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
    if (TRegForm)
        for (int i = 0; i < int(CheckBoxes.size()); ++i)
            CheckBoxes[size_t(i)]->setChecked(TRegForm->*CheckInFields[size_t(i)].shown);
    FillStatusGrid();
}

void TvlmMemberCheckInStatusForm::FillStatusGrid()
{
    const QList<s_member_data_ptr> members =
        vlmMemberDataForm ? vlmMemberDataForm->MemberList : QList<s_member_data_ptr>();
    MemberStatusGrid->clear();
    MemberStatusGrid->setColumnCount(3);
    MemberStatusGrid->setRowCount(int(members.size()) + 1);
    MemberStatusGrid->setColumnWidth(0, 70);
    MemberStatusGrid->setColumnWidth(1, std::max(50, MemberStatusGrid->width() - 210));
    MemberStatusGrid->setColumnWidth(2, 120);
    const QStringList titles{QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Status")};
    for (int c = 0; c < 3; ++c) {
        auto *item = new QTableWidgetItem(titles[c]);
        item->setTextAlignment(c == 1 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        MemberStatusGrid->setItem(0, c, item);
    }
    LabelTotal->setText(QString::number(members.size()));
    const int tab = MemberStatusTabs->currentIndex();
    int checked = 0;
    int notChecked = 0;
    for (int i = 0; i < int(members.size()); ++i) {
        const s_member_data_ptr &m = members[i];
        const int row = i + 1;
        if (!m) {
            MemberStatusGrid->setRowHidden(row, true);
            continue;
        }
        const bool in = IsMemberCheckedIn(*m);
        (in ? checked : notChecked)++;
        auto *id = new QTableWidgetItem(m->membershipnumber);
        id->setTextAlignment(Qt::AlignCenter);
        id->setData(Qt::UserRole, QVariant::fromValue(static_cast<void *>(m.get())));
        MemberStatusGrid->setItem(row, 0, id);
        auto *name = new QTableWidgetItem(m->firstname + QLatin1Char(' ') + m->surname);
        name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        MemberStatusGrid->setItem(row, 1, name);
        auto *status = new QTableWidgetItem(QString::number(in ? 1 : 2));
        status->setTextAlignment(Qt::AlignCenter);
        if (il && il->hj_icons)
            status->setIcon(il->hj_icons->GetBitmap(in ? 1 : 2));
        MemberStatusGrid->setItem(row, 2, status);
        const bool shown = tab == 0 || (tab == 1 && in) || (tab == 2 && !in);
        MemberStatusGrid->setRowHidden(row, !shown);
    }
    LabelChecked->setText(QString::number(checked));
    LabelNotChecked->setText(QString::number(notChecked));
    MemberStatusGrid->viewport()->update();
}

bool TvlmMemberCheckInStatusForm::ExportShownRows(const QString &path)
{
    const QList<s_member_data_ptr> members =
        vlmMemberDataForm ? vlmMemberDataForm->MemberList : QList<s_member_data_ptr>();
    QList<s_member_data_ptr> shown;
    for (int i = 0; i < int(members.size()); ++i)
        if (members[i] && !MemberStatusGrid->isRowHidden(i + 1))
            shown << members[i];
    return SaveFileWhole(path,
                         CheckInStatusExport(shown, [this](const s_member_data &m) { return IsMemberCheckedIn(m); }));
}

void TvlmMemberCheckInStatusForm::ButtonExportClick()
{
    QString path = DialogGateway::getSaveFileName(QStringLiteral("Export"), QString(),
                                                  QStringLiteral("Member Status Export (*.csv)"), this);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    if (!ExportShownRows(path))
        DialogGateway::message(QStringLiteral("The export could not be written to %1").arg(path),
                               QStringLiteral("Export"), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning,
                               this);
}
