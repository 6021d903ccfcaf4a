/*
 * Fills a grid with the latest firmware version offered for each family of units and saves a
 * chosen family's file to disk. Showing the window starts a timer; a tick asks the web client
 * about the first row still reading "--", the answer goes through versionKnown into that row, and
 * the timer starts again. Grid row r belongs to entry r - 1 of Families(), so table order and rows
 * must match. A finished download stores its path and accepts the dialog, after which the caller
 * reads Result().
 */
#include "maintenance/ServiceLiteDownload.h"

#include "core/THVStringGrid.h"
#include "maintenance/UnitFirmwareWriter.h"
#include "maintenance/vlmUpdateUnit.h"
#include "platform/DialogGateway.h"
#include "radio/Unitdata.h"
#include "web/vlmFileDownload.h"
#include "web/vlmWeb.h"

#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcServiceDownload, "velmora.maintenance.servicedownload", QtWarningMsg)

TServiceLiteDownload *ServiceLiteDownload = nullptr;

namespace {

// Doubles as state: TimerDownloadTimer looks for this very text to find the next family to ask
// about.
const QString NotAsked = QStringLiteral("--");
const QString NotOffered = QStringLiteral("N/A");
const QString DriversArticle =
    QStringLiteral("https://support.halvernsystems.com/hc/en-us/articles/1002-Hardware-Drivers");

// The start devices of the first generation report versions below 200.
int lookupVersion(int type)
{
    // This type code covers two generations, split at version 200, so 100 makes the lookup one for
    // the first generation. The other families pass 0.
    return type == UNIT_TYPE_START_DEVICE ? 100 : 0;
}

} // namespace

const QList<TServiceLiteDownload::Family> &TServiceLiteDownload::Families()
{
    static const QList<Family> families = {
        {QStringLiteral("USB"), UNIT_TYPE_USB},
        {QStringLiteral("Gate"), UNIT_TYPE_GATE},
        {QStringLiteral("Start"), UNIT_TYPE_START_DEVICE},
        {QStringLiteral("Start V2"), UNIT_TYPE_START_DEVICE_V2},
        {QStringLiteral("Start V3"), UNIT_TYPE_REMOTE_AUDIO},
        {QStringLiteral("Trigger"), UNIT_TYPE_TRIGGER},
        {QStringLiteral("Clock"), UNIT_TYPE_CLOCK},
        {QStringLiteral("RFID"), UNIT_TYPE_RFID},
        {QStringLiteral("Ladder"), UNIT_TYPE_LADDER},
        {QStringLiteral("Water"), UNIT_TYPE_WATER},
    };
    return families;
}

TServiceLiteDownload::TServiceLiteDownload(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ServiceLiteDownload"));
    setWindowTitle(QStringLiteral("ServiceLiteDownload"));
    // The first instance becomes the one the global points to, and the destructor clears the
    // pointer only for that instance.
    if (!ServiceLiteDownload)
        ServiceLiteDownload = this;
    setFixedSize(330, 420);
    LabelDrivers = new QLabel(QStringLiteral("<a href=\"drivers\">Download latest peripheral drivers</a>"), this);
    LabelDrivers->setGeometry(10, 8, 300, 20);
    connect(LabelDrivers, &QLabel::linkActivated, this, &TServiceLiteDownload::LabelDriversClick);
    LabelFirmware = new QLabel(QStringLiteral("Firmware:"), this);
    LabelFirmware->setGeometry(10, 34, 100, 20);
    FirmwareGrid = new THVStringGrid(this);
    FirmwareGrid->setObjectName(QStringLiteral("FirmwareGrid"));
    FirmwareGrid->setGeometry(10, 58, 310, 352);
    FirmwareGrid->horizontalHeader()->hide();
    FirmwareGrid->verticalHeader()->hide();
    FirmwareGrid->verticalHeader()->setDefaultSectionSize(30);
    FirmwareGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FirmwareGrid->SetColCount(3);
    FirmwareGrid->SetRowCount(int(Families().size()) + 1);
    for (int c = 0; c < 3; ++c)
        FirmwareGrid->SetColWidths(c, 100);
    FirmwareGrid->SetCells(0, 0, QStringLiteral("Type"));
    FirmwareGrid->SetCells(1, 0, QStringLiteral("Version"));
    for (int i = 0; i < Families().size(); ++i) {
        FirmwareGrid->SetCells(0, i + 1, Families().at(i).name);
        FirmwareGrid->SetCells(1, i + 1, NotAsked);
    }
    TimerDownload = new QTimer(this);
    TimerDownload->setSingleShot(true);
    TimerDownload->setInterval(250);
    connect(TimerDownload, &QTimer::timeout, this, &TServiceLiteDownload::TimerDownloadTimer);
    Http = new TvlmFileDownload(this);
    // Caps a download at the file size limit the firmware writer sets.
    Http->MaxBytes = TUnitFirmwareWriter::MaxFileBytes;
}

TServiceLiteDownload::~TServiceLiteDownload()
{
    if (ServiceLiteDownload == this)
        ServiceLiteDownload = nullptr;
}

void TServiceLiteDownload::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Starts each showing afresh. The old result is dropped, so closing the window without a download
// hands nothing back, and the rows return to "--" without buttons, which makes the timer ask about
// them again.
void TServiceLiteDownload::FormShow()
{
    m_result.clear();
    for (int row = 1; row < FirmwareGrid->RowCount(); ++row) {
        FirmwareGrid->SetCells(1, row, NotAsked);
        FirmwareGrid->removeCellWidget(row, 2);
    }
    TimerDownload->start();
}

// Asks about one family per tick. While a request is out the tick ends without a restart, because
// the answer starts the timer again. With no row left to ask, or no web client yet, it looks again
// 250 ms later.
void TServiceLiteDownload::TimerDownloadTimer()
{
    TimerDownload->stop();
    if (!isVisible() || m_asking)
        return;
    int row = -1;
    for (int r = 1; r < FirmwareGrid->RowCount() && row < 0; ++r)
        if (FirmwareGrid->Cells(1, r) == NotAsked)
            row = r;
    if (row < 0 || !vlmWebForm) {
        TimerDownload->start();
        return;
    }
    // The web client answers from the event loop; the next family is asked once this one is known.
    m_asking = true;
    const int type = Families().at(row - 1).type;
    // The answer may arrive after the window is gone, so the callback holds a guarded pointer and
    // tests it before touching a member.
    QPointer<TServiceLiteDownload> self(this);
    vlmWebForm->GetLatestFirmwareForUnit(type, lookupVersion(type), [self, row](bool) {
        if (!self)
            return;
        self->m_asking = false;
        self->versionKnown(row);
        if (self->isVisible())
            self->TimerDownload->start();
    });
}

// Either outcome replaces "--", so the row is not asked about again until the next showing, and a
// family without an answer does not hold up those after it. The version text comes from a blank
// record that carries just the type and the lookup version.
void TServiceLiteDownload::versionKnown(int row)
{
    s_unit_data unit = MakeBlankUnitRecord();
    unit.type = quint8(Families().at(row - 1).type);
    unit.version = quint16(lookupVersion(unit.type));
    const QString version = TvlmUpdateUnitForm::GetLatestFirmwareVersionText(&unit);
    if (version.isEmpty()) {
        FirmwareGrid->SetCells(1, row, NotOffered);
        return;
    }
    FirmwareGrid->SetCells(1, row, version);
    if (!FirmwareGrid->cellWidget(row, 2)) {
        auto *button = new QPushButton(QStringLiteral("Download"));
        button->setObjectName(QStringLiteral("ButtonDownload%1").arg(row));
        connect(button, &QPushButton::clicked, this, [this, row] { FirmwareGridButtonClick(2, row); });
        FirmwareGrid->setCellWidget(row, 2, button);
    }
}

// One download runs at a time: a click during a transfer is ignored, as is one on a row without a
// version. The column argument is not used.
void TServiceLiteDownload::FirmwareGridButtonClick(int, int row)
{
    if (row < 1 || row >= FirmwareGrid->RowCount() || Http->IsRunning())
        return;
    const QString version = FirmwareGrid->Cells(1, row);
    if (version == NotAsked || version == NotOffered)
        return;
    const int type = Families().at(row - 1).type;
    const int lookup = lookupVersion(type);
    const QString proposed = TvlmUpdateUnitForm::GetFirmwareFileNameForType(type, true, lookup);
    const QString path = DialogGateway::getSaveFileName(
        QStringLiteral("Save Firmware"), QDir(TvlmUpdateUnitForm::GetFirmwareFolderForType(type)).filePath(proposed),
        QStringLiteral("Tallora Encoded Firmware (*.kdv);;All Files (*)"), this);
    if (path.isEmpty())
        return;
    const QUrl url(TvlmUpdateUnitForm::GetFirmwareUrlForType(type, lookup));
    QPointer<TServiceLiteDownload> self(this);
    // The file appears only when the whole download arrived.
    Http->Start(url, path, -1, [self, path](bool ok, const QString &error) {
        if (!self)
            return;
        if (!ok) {
            qCWarning(lcServiceDownload).noquote() << "download failed:" << error;
            DialogGateway::message(QStringLiteral("Download failed [") + error + QStringLiteral("]"), QString(),
                                   QMessageBox::Ok, QMessageBox::NoButton, DialogGateway::Icon::Critical, self);
            return;
        }
        qCInfo(lcServiceDownload).noquote() << "downloaded" << path;
        // Set before accept(), since accepting ends the caller's exec() and the result is read
        // right after it.
        self->m_result = path;
        self->accept();
    });
}

void TServiceLiteDownload::LabelDriversClick()
{
    // The label's own link text merely triggers this slot; the page opened is the constant above.
    QDesktopServices::openUrl(QUrl(DriversArticle));
}
