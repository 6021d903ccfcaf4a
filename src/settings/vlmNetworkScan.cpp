/*
 * Shows a frameless window that fills with icons, first for the documents folder and then for each
 * host a network browser reports. Showing the window starts a short timer; its tick adds the first
 * icon and starts the browser, whose Finished signal brings the hosts to scanFinished. Hiding the
 * window empties it again, so each opening starts with a new scan. ComputerItems and ComputerIcons
 * grow and are cleared together, and the last icon's position decides where the next one goes.
 */
#include "settings/vlmNetworkScan.h"

#include "core/Appversion.h"
#include "core/TClickImage.h"
#include "core/WindowShell.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

TvlmNetworkScanForm *vlmNetworkScanForm = nullptr;

namespace {

constexpr int IconSize = 50;
constexpr int FirstLeft = 40;
constexpr int FirstTop = 70;

} // namespace

TvlmNetworkScanForm::TvlmNetworkScanForm(QWidget *owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("vlmNetworkScanForm"));
    setWindowTitle(QStringLiteral("Network Scan"));
    setMinimumSize(500, 500);
    resize(500, 500);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    Shell = new TWindowShell(this, false, false);
    PanelForm = new QWidget(this);
    PanelForm->setObjectName(QStringLiteral("PanelForm"));
    PanelForm->setGeometry(0, 0, 500, 500);
    // Mouse events pass through the panel to the window, so a press on it can still drag the
    // window.
    PanelForm->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *title = new QLabel(QStringLiteral("Network Scan"), this);
    QFont big = title->font();
    big.setPixelSize(20);
    big.setBold(true);
    title->setFont(big);
    title->move(15, 12);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    ButtonClose = new TClickImage(this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setFixedSize(50, 50);
    ButtonClose->setAlignment(Qt::AlignCenter);
    Shell->BindPictureButton(ButtonClose, &Til::ButtonSystemClose, QStringLiteral("X"), [this] { setFocus(); });
    connect(ButtonClose, &TClickImage::OnClick, this, &QWidget::close);
    TimerInit = new QTimer(this);
    TimerInit->setObjectName(QStringLiteral("TimerInit"));
    TimerInit->setInterval(10);
    connect(TimerInit, &QTimer::timeout, this, &TvlmNetworkScanForm::TimerInitTimer);
    SetBrowser(new TAvahiNetworkBrowser(this));
}

void TvlmNetworkScanForm::SetBrowser(TNetworkBrowser *browser)
{
    // Setting the same browser again must stop here, since the delete below would destroy the
    // object about to be kept.
    if (FBrowser == browser)
        return;
    // Deleting the old browser also drops its connection, so it can deliver no late result to this
    // window.
    delete FBrowser;
    FBrowser = browser;
    if (FBrowser) {
        FBrowser->setParent(this);
        connect(FBrowser, &TNetworkBrowser::Finished, this, &TvlmNetworkScanForm::scanFinished);
    }
}

void TvlmNetworkScanForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance on restoring a minimised
    // window, and do not count as opening. The flag pairs each FormShow with one FormClose.
    if (!event->spontaneous() && !FShownNow) {
        FShownNow = true;
        FormShow();
    }
}

void TvlmNetworkScanForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && FShownNow) {
        FShownNow = false;
        FormClose();
    }
}

void TvlmNetworkScanForm::FormShow()
{
    Shell->ResetPictureButtons();
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // On an available area of 1920 by 1040 the centre is (959, 519), so a 500 by 500 window
        // goes to (709, 269).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // Starting the scan from the timer lets the show event finish first.
    TimerInit->start();
}

void TvlmNetworkScanForm::TimerInitTimer()
{
    // The timer repeats by default; stopping it here makes it fire once per opening.
    TimerInit->stop();
    AddComputerItem(GetDocumentsFolder());
    if (FBrowser)
        FBrowser->Browse();
}

QString TvlmNetworkScanForm::ComputerDetails(const s_network_host &host)
{
    QString text = QStringLiteral("\tPlatform: %1\n").arg(host.platformId);
    text += QStringLiteral("\tName:     %1\n").arg(host.name);
    text += QStringLiteral("\tVersion:  %1.%2\n").arg(host.versionMajor).arg(host.versionMinor);
    text += QStringLiteral("\tType:     %1\n").arg(host.type);
    // The type is a set of bits, so each is tested by mask. Type 9 contains 0x08 and is marked
    // PDC; when both bits are set, PDC wins.
    if (host.type & 0x08)
        text += QStringLiteral(" (PDC)");
    else if (host.type & 0x10)
        text += QStringLiteral(" (BDC)");
    text += QStringLiteral("\tComment:  %1\n").arg(host.comment);
    return text;
}

void TvlmNetworkScanForm::scanFinished(const s_network_scan_result &result)
{
    if (!isVisible())
        return; // closed while the scan ran
    // StatusMoreData counts as a usable result: the hosts that did arrive are listed, and the last
    // message gives the total.
    if (result.status != TNetworkBrowser::StatusSuccess && result.status != TNetworkBrowser::StatusMoreData) {
        // Where the platform says why in words, those words; a bare status
        // number tells a user nothing.
        DialogGateway::showMessage(result.reason.isEmpty()
                                       ? QStringLiteral("NetServerEnum failed with error: %1\n").arg(result.status)
                                       : QStringLiteral("The network could not be scanned.\n\n") + result.reason,
                                   this);
        return;
    }
    if (!result.hadBuffer) {
        DialogGateway::showMessage(QStringLiteral("No servers were found\nThe buffer (bufptr) returned was NULL\n"
                                                  "  entriesread: %1\n  totalentries: %2\n")
                                       .arg(result.entriesRead)
                                       .arg(result.totalEntries),
                                   this);
        return;
    }
    for (const s_network_host &host : result.hosts) {
        // The literal is two backslashes once unescaped, so host "PC1" is listed as a network
        // path, \\PC1.
        AddComputerItem(QStringLiteral("\\\\") + host.name);
        DialogGateway::showMessage(ComputerDetails(host), this);
        // The window may have been closed while the message was up. FormClose has then emptied the
        // lists, and further icons would turn up in the next opening.
        if (!isVisible())
            return;
    }
    if (result.status == TNetworkBrowser::StatusMoreData)
        DialogGateway::showMessage(
            QStringLiteral("\nMore entries available!!!\nTotal entries: %1").arg(result.totalEntries), this);
}

void TvlmNetworkScanForm::AddComputerItem(const QString &text)
{
    auto *image = new QLabel(PanelForm);
    auto *label = new QLabel(PanelForm);
    QIcon icon = QFileIconProvider().icon(QFileInfo(text));
    if (icon.isNull())
        icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    // QIcon::pixmap may return a smaller picture than asked for, so it is scaled up to fill the
    // fixed square.
    image->setPixmap(icon.pixmap(IconSize, IconSize).scaled(IconSize, IconSize));
    image->setFixedSize(IconSize, IconSize);
    int left = FirstLeft;
    int top = FirstTop;
    if (!ComputerIcons.isEmpty()) {
        const QLabel *last = ComputerIcons.last().first;
        top = last->y();
        left = last->x() + last->width() + 10;
        // In a window 500 wide the icons stand at 40, 100, 160, 220, 280 and 340. The next would
        // start at 400, and 400 + 50 is not below 420, so it wraps to the left edge of a new row.
        if (left + IconSize >= width() - 80) {
            top = top + IconSize + label->sizeHint().height() + 15;
            left = FirstLeft;
        }
    }
    image->move(left, top);
    label->setText(text);
    label->setToolTip(text);
    label->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    label->setGeometry(left, top + IconSize + 5, IconSize, label->sizeHint().height());
    image->show();
    label->show();
    // Both lists are appended together, so one index finds an item's text and its two labels.
    ComputerItems.append(text);
    ComputerIcons.append(qMakePair(image, label));
}

void TvlmNetworkScanForm::FormClose()
{
    // The window may be closed before the timer's first tick; without this the scan would start on
    // a hidden window.
    TimerInit->stop();
    // The icons go with the list: a later scan must not show computers it
    // did not find.
    for (const auto &[image, label] : ComputerIcons) {
        delete image;
        delete label;
    }
    ComputerIcons.clear();
    ComputerItems.clear();
}

void TvlmNetworkScanForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The panel keeps its width of 500 and stays centred: in a window 700 wide it starts at 100.
    PanelForm->move(width() / 2 - PanelForm->width() / 2, 0);
    ButtonClose->move(width() - ButtonClose->width(), 0);
}

void TvlmNetworkScanForm::mousePressEvent(QMouseEvent *event)
{
    setFocus();
    // The shell gets screen coordinates because positions relative to the window would shift as
    // the window itself moves.
    if (event->button() == Qt::LeftButton)
        Shell->MouseDown(event->globalPosition().toPoint());
    QWidget::mousePressEvent(event);
}

void TvlmNetworkScanForm::mouseMoveEvent(QMouseEvent *event)
{
    Shell->MouseMove(event->globalPosition().toPoint());
    QWidget::mouseMoveEvent(event);
}

void TvlmNetworkScanForm::mouseReleaseEvent(QMouseEvent *event)
{
    Shell->MouseUp();
    QWidget::mouseReleaseEvent(event);
}
