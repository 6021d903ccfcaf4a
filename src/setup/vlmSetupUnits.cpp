/*
 * Runs the window that edits the preconfigured unit list held by TRegForm and, while shown, takes
 * over radio reception. Showing it saves the current RadioMessageHandler and installs
 * SetupUnitsPacketCallback, which passes packets to HandleRadioMessage; hiding it puts the saved
 * handler back, so the two steps must stay paired. Announced units go through AddPreconfiguredUnit
 * into the list's slots, and clicks in the window blank or overwrite slots. The table is only a
 * view: FillUnitGrid rebuilds it from the slots after a change. A slot whose serial is 0 counts as
 * free throughout.
 */
#include "setup/vlmSetupUnits.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/TClickImage.h"
#include "core/WindowShell.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioPayloads.h"
#include "radio/Unitdata.h"
#include "radio/xbee_message.h"
#include "web/vlmWeb.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QTableWidget>

// The radio callback is a plain function and reaches the window through this pointer, so it has to
// be null once the window is gone.
TvlmSetupUnitsForm *vlmSetupUnitsForm = nullptr;

namespace {

void drawButton(TClickImage *button, const TImageList *list, int index)
{
    if (button && list)
        list->Draw(button, index);
}

// The size comes from the image list, or from w and h when there is none. The handlers keep the
// list by pointer, so it must outlive the button. Image 1 is drawn on press and image 0 on
// release.
TClickImage *makeButton(QWidget *parent, const TImageList *list, int w, int h)
{
    auto *b = new TClickImage(parent);
    b->resize(list ? QSize(list->Width, list->Height) : QSize(w, h));
    b->setCursor(Qt::PointingHandCursor);
    // The button is also the context object of both connections, so they end with it and never
    // draw on a deleted button.
    QObject::connect(b, &TClickImage::OnMouseDown, b, [b, list](Qt::MouseButton, int, int) { drawButton(b, list, 1); });
    QObject::connect(b, &TClickImage::OnMouseUp, b, [b, list](Qt::MouseButton, int, int) { drawButton(b, list, 0); });
    return b;
}

} // namespace

// Code 7 has no name here and falls to Unknown like any other unlisted value.
QString GetSetupUnitTypeName(int type)
{
    switch (type) {
    case 0:
        return QStringLiteral("Hub");
    case 1:
        return QStringLiteral("Gun");
    case 2:
        return QStringLiteral("Gate");
    case 3:
        return QStringLiteral("USB");
    case 4:
        return QStringLiteral("Ladder");
    case 5:
        return QStringLiteral("Water");
    case 6:
        return QStringLiteral("Trigger");
    case 8:
        return QStringLiteral("GunV2");
    case 9:
        return QStringLiteral("Remote Audio");
    case 10:
        return QStringLiteral("Gate 900MHz");
    default:
        return QStringLiteral("Unknown");
    }
}

bool SetupUnitsPacketCallback(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16,
                              const uint8_t *address64)
{
    // Without a window the packet gets the same result that HandleRadioMessage gives on every
    // path, true.
    return vlmSetupUnitsForm ? vlmSetupUnitsForm->HandleRadioMessage(link, rf, rfLength, address16, address64) : true;
}

TvlmSetupUnitsForm::TvlmSetupUnitsForm(QWidget *owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setModal(true);
    m_shell = new TWindowShell(this, true, false);
    // Qt holds back the resize event of a hidden window until it is shown, so FormResize first
    // runs when the child widgets below exist.
    resize(600, 420);
    setAutoFillBackground(true);
    BG = new QLabel(this);
    BG->setScaledContents(true);
    BG->lower();
    BG->installEventFilter(this);

    PanelForm = new QWidget(this);
    PanelForm->resize(560, 400);
    PanelForm->installEventFilter(this);

    ButtonClose = makeButton(this, il ? il->ButtonSystemClose : nullptr, 50, 50);
    ButtonMaximize = makeButton(this, il ? il->ButtonSystemMaximize : nullptr, 50, 50);
    ButtonMinimize = makeButton(this, il ? il->ButtonSystemMinimize : nullptr, 50, 50);
    ButtonReset = makeButton(PanelForm, il ? il->ButtonReset : nullptr, 110, 50);
    ButtonFinish = makeButton(PanelForm, il ? il->ButtonContinue : nullptr, 110, 50);
    ButtonReset->setText(QStringLiteral("Reset"));
    ButtonFinish->setText(QStringLiteral("Finish"));
    connect(ButtonClose, &TClickImage::OnClick, this, &TvlmSetupUnitsForm::ButtonCloseClick);
    connect(ButtonMaximize, &TClickImage::OnClick, this, &TvlmSetupUnitsForm::ButtonMaximizeClick);
    connect(ButtonMinimize, &TClickImage::OnClick, this, &TvlmSetupUnitsForm::ButtonMinimizeClick);
    connect(ButtonReset, &TClickImage::OnClick, this, &TvlmSetupUnitsForm::ButtonResetClick);
    connect(ButtonFinish, &TClickImage::OnClick, this, &TvlmSetupUnitsForm::ButtonFinishClick);

    LabelVersion = new QLabel(PanelForm);
    LabelVersion->setGeometry(10, 10, 300, 20);
    LabelInformation = new QLabel(PanelForm);
    LabelInformation->setGeometry(10, 35, 540, 40);
    LabelInformation->setWordWrap(true);
    LabelUseCurrent = new QLabel(QStringLiteral("Use Current Unit List"), PanelForm);
    LabelUseCurrent->setGeometry(10, 80, 200, 20);
    LabelUseCurrent->setCursor(Qt::PointingHandCursor);
    LabelUseCurrent->installEventFilter(this);
    LabelNoUnits = new QLabel(QStringLiteral("No Units Connected"), PanelForm);
    // The same rectangle as the grid's: FillUnitGrid shows one of the two and hides the other.
    LabelNoUnits->setGeometry(10, 110, 540, 220);
    LabelNoUnits->setAlignment(Qt::AlignCenter);

    UnitGrid = new QTableWidget(PanelForm);
    UnitGrid->setGeometry(10, 110, 540, 220);
    UnitGrid->verticalHeader()->hide();
    UnitGrid->setSelectionMode(QAbstractItemView::NoSelection);
    UnitGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, cellEntered would come only while a mouse button is held, and the hand
    // cursor over column 0 would not follow the pointer.
    UnitGrid->setMouseTracking(true);
    connect(UnitGrid, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // Row 0 of the list's grid is its header: data rows count from 1.
        UnitGridClickCell(row + 1, column);
    });
    connect(UnitGrid, &QTableWidget::cellEntered, this, [this](int, int column) {
        UnitGrid->viewport()->setCursor(column == 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    });
    ButtonReset->move(10, 340);
    ButtonFinish->move(440, 340);
}

TvlmSetupUnitsForm::~TvlmSetupUnitsForm()
{
    // Covers a window destroyed while still shown. The base class destructor can no longer reach
    // this class's hideEvent, so the handler would stay pointed at a window that is gone.
    if (m_installed)
        RadioMessageHandler = m_savedHandler;
    // The global may hold another window by now, which must keep its pointer.
    if (vlmSetupUnitsForm == this)
        vlmSetupUnitsForm = nullptr;
}

void TvlmSetupUnitsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TvlmSetupUnitsForm::hideEvent(QHideEvent *event)
{
    FormClose();
    QDialog::hideEvent(event);
}

void TvlmSetupUnitsForm::FormShow()
{
    m_fullNoticeShown = false;
    drawButton(ButtonClose, il ? il->ButtonSystemClose : nullptr, 0);
    drawButton(ButtonMaximize, il ? il->ButtonSystemMaximize : nullptr, 0);
    drawButton(ButtonMinimize, il ? il->ButtonSystemMinimize : nullptr, 0);
    // A second show without a hide in between must not save again: the saved handler would then be
    // SetupUnitsPacketCallback itself, and closing could not restore the earlier one.
    if (!m_installed) {
        m_savedHandler = RadioMessageHandler;
        RadioMessageHandler = &SetupUnitsPacketCallback;
        m_installed = true;
    }
    LabelInformation->setText(QStringLiteral("Some units will not show up on this list until they are reset.") +
                              QLatin1Char('\n') + QStringLiteral("Please power units off and on again to connect."));
    TvlmWebForm::ShowVersionLabel(LabelVersion);
    FillUnitGrid();
}

// Does nothing when the handler is not installed, so a repeated hide cannot put back an outdated
// handler.
void TvlmSetupUnitsForm::FormClose()
{
    if (m_installed) {
        RadioMessageHandler = m_savedHandler;
        m_installed = false;
    }
}

// Rebuilds the whole table from the locked slots. clear() drops the header texts too, which is why
// they are set again each time. Without TRegForm the loop does not run and the "no units" label
// shows.
void TvlmSetupUnitsForm::FillUnitGrid()
{
    UnitGrid->clear();
    UnitGrid->setColumnCount(5);
    UnitGrid->setRowCount(0);
    UnitGrid->setHorizontalHeaderLabels({QStringLiteral("Remove"), QStringLiteral("Type"), QStringLiteral("Version"),
                                         QStringLiteral("Serial"), QStringLiteral("Description")});
    const int widths[] = {50, 100, 100, 100, 150};
    for (int c = 0; c < 5; ++c)
        UnitGrid->setColumnWidth(c, widths[c]);
    const QPixmap removeIcon = il && il->old_hj_icons ? il->old_hj_icons->GetBitmap(2) : QPixmap();
    for (int i = 0; i < UnitTableSize && TRegForm; ++i) {
        s_unit_data u = TRegForm->GetLockedUnit(i);
        // Free slots get no row, so a row number is not a slot number.
        if (u.serial == 0)
            continue;
        const int row = UnitGrid->rowCount();
        UnitGrid->insertRow(row);
        auto *remove = new QTableWidgetItem;
        remove->setData(Qt::DecorationRole, removeIcon);
        UnitGrid->setItem(row, 0, remove);
        UnitGrid->setItem(row, 1, new QTableWidgetItem(GetSetupUnitTypeName(u.type)));
        // The version is stored as hundredths: 107 shows as V1.07 and 212 as V2.12.
        UnitGrid->setItem(row, 2,
                          new QTableWidgetItem(QString::asprintf("V%d.%02d", u.version / 100, u.version % 100)));
        UnitGrid->setItem(row, 3, new QTableWidgetItem(QString::number(u.serial)));
        UnitGrid->setItem(row, 4, new QTableWidgetItem(GetUnitIdText(&u)));
    }
    const bool none = UnitGrid->rowCount() == 0;
    LabelNoUnits->setVisible(none);
    UnitGrid->setVisible(!none);
    if (!none)
        UnitGridResize();
}

// Gives the last column what the first four leave, less 10 pixels. With a 540 wide grid and
// columns of 50, 100, 100 and 100, that is 540 - 350 - 10 = 180. It never goes below 0.
void TvlmSetupUnitsForm::UnitGridResize()
{
    int rest = UnitGrid->width();
    for (int c = 0; c < 4; ++c)
        rest -= UnitGrid->columnWidth(c);
    UnitGrid->setColumnWidth(4, qMax(0, rest - 10));
}

// Takes rows counted from 1 and acts only on the Remove column.
void TvlmSetupUnitsForm::UnitGridClickCell(int row, int column)
{
    if (row < 1 || column != 0 || !TRegForm)
        return;
    // The slot is found by the serial shown in the row, since free slots are skipped: with only
    // slots 0 and 3 filled, the second row is slot 3. A missing cell or a text that is no number
    // ends the click without a change.
    const QTableWidgetItem *cell = UnitGrid->item(row - 1, 3);
    bool ok = false;
    const qint32 serial = cell ? cell->text().toInt(&ok) : 0;
    if (!ok || serial == 0)
        return;
    for (int i = 0; i < UnitTableSize; ++i) {
        if (TRegForm->GetLockedUnit(i).serial == serial) {
            TRegForm->SetLockedUnit(i, BlankUnitRecord);
            // The refill deletes the items of the table, so the clicked cell must not be used
            // after it.
            FillUnitGrid();
            return;
        }
    }
}

// Blanks every slot at once, without asking first.
void TvlmSetupUnitsForm::ButtonResetClick()
{
    if (!TRegForm)
        return;
    for (int i = 0; i < UnitTableSize; ++i)
        TRegForm->SetLockedUnit(i, BlankUnitRecord);
    FillUnitGrid();
}

void TvlmSetupUnitsForm::LabelUseCurrentClick()
{
    if (!TRegForm)
        return;
    // No is the default answer, because a Yes replaces the whole list.
    const int answer = DialogGateway::message(
        QStringLiteral("Update preconfigured list from units currently connected on main setup screen?"),
        QStringLiteral("Velmora"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No, DialogGateway::Icon::Question);
    if (answer != QMessageBox::Yes)
        return;
    for (int i = 0; i < UnitTableSize; ++i) {
        // Whole records are copied slot for slot, so nothing of the old list remains, and a live
        // slot with serial 0 leaves its list slot free.
        TRegForm->SetLockedUnit(i, UnitTable[size_t(i)]);
        FillUnitGrid();
    }
}

void TvlmSetupUnitsForm::ButtonFinishClick()
{
    // Closing hides the window, and hideEvent then gives the radio back through FormClose.
    close();
}

void TvlmSetupUnitsForm::ButtonCloseClick()
{
    close();
}

void TvlmSetupUnitsForm::ButtonMaximizeClick()
{
    m_shell->ToggleMaximised();
}

void TvlmSetupUnitsForm::ButtonMinimizeClick()
{
    showMinimized();
}

void TvlmSetupUnitsForm::FormActivate()
{
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        setWindowState(Qt::WindowNoState);
}

void TvlmSetupUnitsForm::changeEvent(QEvent *event)
{
    // Qt sends this event both on gaining and on losing activation; only the gain counts here.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    QDialog::changeEvent(event);
}

void TvlmSetupUnitsForm::FormResize()
{
    // Centred across the window, so a 560 wide panel in a 600 wide window starts at 20; a narrower
    // window pins it to 0. A top edge of at least 50 keeps it below the row of window buttons.
    PanelForm->move(qMax(0, (width() - PanelForm->width()) / 2), PanelForm->y() < 50 ? 50 : PanelForm->y());
    BG->setGeometry(rect());
    ButtonClose->move(width() - ButtonClose->width(), 0);
    // Both steps use the width of the close button, so the three line up without gaps only while
    // their images are equally wide.
    ButtonMaximize->move(width() - 2 * ButtonClose->width(), 0);
    ButtonMinimize->move(width() - 3 * ButtonClose->width(), 0);
}

void TvlmSetupUnitsForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TvlmSetupUnitsForm::mousePressEvent(QMouseEvent *event)
{
    setFocus(); // takes the focus from any control
    // Screen coordinates are passed because window coordinates would shift as the window itself
    // moves under the pointer.
    m_shell->MouseDown(event->globalPosition().toPoint());
    QDialog::mousePressEvent(event);
}

void TvlmSetupUnitsForm::mouseMoveEvent(QMouseEvent *event)
{
    m_shell->MouseMove(event->globalPosition().toPoint());
    QDialog::mouseMoveEvent(event);
}

void TvlmSetupUnitsForm::mouseReleaseEvent(QMouseEvent *event)
{
    m_shell->MouseUp();
    QDialog::mouseReleaseEvent(event);
}

bool TvlmSetupUnitsForm::eventFilter(QObject *watched, QEvent *event)
{
    // A QLabel has no click signal, so the release of a mouse button on it serves as one.
    // Returning true ends the event here; those of the other watched widgets pass on to the base
    // class.
    if (watched == LabelUseCurrent && event->type() == QEvent::MouseButtonRelease) {
        LabelUseCurrentClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The caller must not pass serial 0, which would match the first free slot as if it were the same
// unit.
bool TvlmSetupUnitsForm::AddPreconfiguredUnit(const s_unit_data &unit)
{
    if (!TRegForm)
        return false;
    // Only these four fields are taken over; the others keep their blank values.
    s_unit_data entry = BlankUnitRecord;
    entry.type = unit.type;
    entry.version = unit.version;
    entry.serial = unit.serial;
    entry.id = unit.id;
    int target = -1;
    // The whole list is searched for the serial before a free slot is considered. With slot 1 free
    // and the unit already in slot 5, slot 5 is replaced and no duplicate appears in slot 1.
    for (int i = 0; i < UnitTableSize && target < 0; ++i)
        if (TRegForm->GetLockedUnit(i).serial == unit.serial)
            target = i;
    for (int i = 0; i < UnitTableSize && target < 0; ++i)
        if (TRegForm->GetLockedUnit(i).serial == 0)
            target = i;
    if (target < 0) {
        // Called from the radio receive tick: a modal box would stop all
        // reception until dismissed, and every further announcement would
        // raise another.
        if (!m_fullNoticeShown) {
            // Set before the notice goes up, so that an announcement handled meanwhile finds it
            // already raised.
            m_fullNoticeShown = true;
            DialogGateway::notice(QStringLiteral("There was no room on the preconfigured unit list to add this unit, "
                                                 "please remove some units and try again."),
                                  QStringLiteral("Velmora"), DialogGateway::Icon::Critical, this);
        }
        return false;
    }
    TRegForm->SetLockedUnit(target, entry);
    FillUnitGrid();
    return true;
}

// The saved handler is not called from here, so while the window is open the messages that expect
// a reply are answered below. A packet that cannot be unpacked is dropped.
bool TvlmSetupUnitsForm::HandleRadioMessage(xbee_port *, const uint8_t *rf, int rfLength, uint16_t, const uint8_t *)
{
    xbee_message msg;
    if (!xbee_unpack_message(&msg, rf, rfLength))
        return true;
    // Destination 0 is accepted as well as this station's own id; packets for others are ignored.
    if (msg.destination != 0 && msg.destination != LocalRadioId)
        return true;
    const qint32 sender = msg.sender;
    // Runs fn on the connected entries of the live table that carry the sender's serial. A sender
    // that is not there changes nothing and gets no reply.
    auto forLive = [sender](auto fn) {
        for (s_unit_data &u : UnitTable)
            if (u.state != UNIT_STATE_NOT_CONNECTED && u.serial == sender)
                fn(u);
    };
    auto answer = [](const s_unit_data &u, quint8 code) {
        // The reply goes to the addresses kept in the unit's record, not to those that came with
        // the packet.
        xbee_send_empty_message(&xbee_send_port, u.serial, u.MY_address, u.address64.data(), code, 0);
    };

    switch (msg.type) {
    case MSG_I_AM_HERE: {
        const s_i_am_here here = ReadIAmHere(msg.payload.data(), msg.length);
        s_unit_data u = BlankUnitRecord;
        u.serial = sender;
        u.type = here.type;
        SetUnitIdText(u, here.id);
        u.version = here.version;
        u.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED;
        u.lane_order = 0;
        if (here.hasClock)
            u.unit_clock = here.clock;
        // Serial 0 marks a free slot, so an entry filed under it would be neither shown nor
        // removable.
        if (u.serial == 0)
            return true;
        const bool reverse = TRegForm && TRegForm->ReverseGateOrder;
        if (IsGateType(u.type)) {
            u.lane_order = quint8(gates_connected);
            u.flags &= ~(UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED);
            // The end gate is the first lane, or the last one in reverse order: with setup_lanes
            // at 4 that is lane_order 0 normally and 3 when reversed.
            const bool end = (u.lane_order == 0 && !reverse) || (int(u.lane_order) == setup_lanes - 1 && reverse);
            if (end)
                u.flags |= UNIT_FLAG_END_GATE;
            else
                u.flags &= ~UNIT_FLAG_END_GATE;
            if (TRegForm && TRegForm->LongRange)
                u.flags &= ~UNIT_FLAG_SHORT_RANGE;
            else
                u.flags |= UNIT_FLAG_SHORT_RANGE;
            u.flags |= UNIT_FLAG_ARMED | UNIT_FLAG_ROLE;
        } else if (IsStartDeviceType(u.type)) {
            // The two version limits are separate: a start device at version 110 has the in-race
            // flag cleared but the race-synced flag set.
            if (u.version < 107)
                u.flags |= UNIT_FLAG_IN_RACE;
            else
                u.flags &= ~UNIT_FLAG_IN_RACE;
            if (u.version < 112)
                u.flags |= UNIT_FLAG_RACE_SYNCED;
            else
                u.flags &= ~UNIT_FLAG_RACE_SYNCED;
        }
        AddPreconfiguredUnit(u);
        break;
    }
    // This and the next two cases update the live table, not the preconfigured list, and send the
    // matching receipt.
    case MSG_RACE_SYNCED:
        forLive([&](s_unit_data &u) {
            u.flags |= UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED | UNIT_FLAG_RACE_SYNCED;
            answer(u, MSG_RACE_SYNC_RECEIVED);
        });
        break;
    case MSG_RACE_NOT_SYNCED:
        forLive([&](s_unit_data &u) {
            u.flags |= UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED;
            u.flags &= ~UNIT_FLAG_RACE_SYNCED;
            answer(u, MSG_RACE_NOT_SYNCED_RECEIVED);
        });
        break;
    case MSG_TRIGGER:
        forLive([&](s_unit_data &u) {
            u.flags |= UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED;
            answer(u, MSG_TRIGGER_RECEIVED);
        });
        break;
    default:
        break;
    }
    return true;
}
