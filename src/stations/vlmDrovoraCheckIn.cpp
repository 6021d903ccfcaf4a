/*
 * Runs a full-screen check-in station: a scanned tag or a searched member leads to a card, and the
 * member joins the check-in list, which timers report by radio until it is acknowledged. Tags
 * arrive through ProcessRFIDTag, searches through ApplyFilter and MemberGridClickCell, and both
 * end in ShowMember. An edit works on a copy of the member until Confirm writes it back and queues
 * the correction. Two timers keep resending check-ins and corrections, and TakeStationMessage
 * settles them when the echo returns. Showing the window takes over the radio handler, the tag
 * routes and the reader timeout, and closing it hands them back.
 */
#include "stations/vlmDrovoraCheckIn.h"

#include "core/Appversion.h"
#include "core/HandlerConnect.h"
#include "core/Registry.h"
#include "core/ShownTimer.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "race/RaceEngine.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioScreenLinks.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee_message.h"
#include "settings/vlmSettings.h"
#include "stations/MemberCheckInList.h"
#include "stations/RaceStationScreen.h"
#include "stations/StationHubButton.h"
#include "stations/vlmMemberCheckInStatus.h"
#include "stations/vlmStationMessages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

TvlmDrovoraCheckInForm *vlmDrovoraCheckInForm = nullptr;

namespace {

const QColor LabelColour(21, 99, 156);
const QColor MarkColour(168, 218, 245);
// In the unit of RFIDSerialTimeout. closeEvent also compares against this value to tell whether
// the setting is still the one this window put there.
constexpr int SerialTimeoutWhileOpen = 500;

// A plain function because the radio handler is a bare function pointer; it finds the window
// through the global. Without a window the message goes on to the general dispatcher, so radio
// traffic is not lost.
bool CheckInStationPacketCallback(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16,
                                  const uint8_t *address64)
{
    if (!vlmDrovoraCheckInForm)
        return DispatchRadioMessage(link, rf, rfLength, address16, address64);
    return vlmDrovoraCheckInForm->HandleStationMessage(link, rf, rfLength, address16, address64);
}

// The member grid's cell texts of a member, in column order.
QStringList GridTexts(const s_member_data &m)
{
    return {m.membershipnumber, m.tagnumber, m.rfid,     m.firstname, m.surname, m.Suburb,  m.State, m.club,
            m.gender,           m.Category,  m.agegroup, m.Course,    m.WaveNo,  m.WaveTime};
}

} // namespace

TvlmDrovoraCheckInForm::TvlmDrovoraCheckInForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("vlmDrovoraCheckInForm"));
    setWindowTitle(QStringLiteral("Check In"));
    setWindowFlag(Qt::FramelessWindowHint);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // Qt holds back the resize event of a hidden window until it is shown, so resizeEvent first
    // runs when the child widgets it moves exist.
    resize(1024, 700);

    // The x given here is provisional for the buttons at the top right, since resizeEvent places
    // them from the window's width. Without focus they leave the keyboard with the search box or
    // the card.
    auto caption = [this](const char *name, const QString &text, int x, void (TvlmDrovoraCheckInForm::*handler)()) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(x, 5, 50, 50);
        ConnectHandler(b, &QToolButton::clicked, this, handler);
        return b;
    };
    ButtonAntenna = caption("ButtonAntenna", QString(), 0, &TvlmDrovoraCheckInForm::ButtonAntennaClick);
    ButtonAntenna->setIconSize(QSize(40, 40));
    ButtonSettings =
        caption("ButtonSettings", QStringLiteral("Settings"), 0, &TvlmDrovoraCheckInForm::ButtonSettingsClick);
    ButtonClose = new QToolButton(this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setText(QStringLiteral("X"));
    ButtonClose->setFocusPolicy(Qt::NoFocus);
    // Clearing the search first hides the member grid through ApplyFilter; the rest of the
    // teardown is in closeEvent.
    connect(ButtonClose, &QToolButton::clicked, this, [this] {
        EditFilter->clear();
        close();
    });

    auto *info = new QLabel(QStringLiteral("For finish line consolidation:"), this);
    info->setGeometry(20, 8, 220, 22);
    LabelComputerName = new QLabel(this);
    LabelComputerName->setObjectName(QStringLiteral("LabelComputerName"));
    LabelComputerName->setGeometry(240, 8, 160, 22);
    auto *descriptionTitle = new QLabel(QStringLiteral("Computer Description"), this);
    descriptionTitle->setGeometry(20, 34, 160, 22);
    EditComputerDescription = new QLineEdit(this);
    EditComputerDescription->setObjectName(QStringLiteral("EditComputerDescription"));
    EditComputerDescription->setGeometry(180, 32, 220, 26);
    // Connected to both signals, so the handler may run twice for one text; it stores only a text
    // that differs from the setting.
    connect(EditComputerDescription, &QLineEdit::textChanged, this,
            &TvlmDrovoraCheckInForm::EditComputerDescriptionChange);
    connect(EditComputerDescription, &QLineEdit::editingFinished, this,
            &TvlmDrovoraCheckInForm::EditComputerDescriptionChange);
    LabelDescriptionHint =
        new QLabel(QStringLiteral("Enter a description: the finish selects this station by it"), this);
    LabelDescriptionHint->setObjectName(QStringLiteral("LabelDescriptionHint"));
    LabelDescriptionHint->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
    LabelDescriptionHint->setGeometry(410, 34, 420, 22);

    auto *checkedTitle = new QLabel(QStringLiteral("Checked"), this);
    checkedTitle->setGeometry(560, 8, 70, 22);
    LabelChecked = new QLabel(QStringLiteral("0"), this);
    LabelChecked->setObjectName(QStringLiteral("LabelChecked"));
    LabelChecked->setGeometry(630, 8, 60, 22);

    EditFilter = new QLineEdit(this);
    EditFilter->setObjectName(QStringLiteral("EditFilter"));
    QFont big = EditFilter->font();
    big.setPixelSize(20);
    EditFilter->setFont(big);
    EditFilter->setGeometry(20, 70, 400, 40);
    // The filter lets eventFilter take Enter, Escape and the arrow keys for the member grid while
    // the text cursor stays in the search box.
    EditFilter->installEventFilter(this);
    connect(EditFilter, &QLineEdit::textChanged, this, &TvlmDrovoraCheckInForm::ApplyFilter);

    auto button = [this](const char *name, const QString &text, int x, void (TvlmDrovoraCheckInForm::*handler)()) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, 70, 120, 40);
        // Taking no focus matters for Confirm: a click leaves the focus in an open cell editor,
        // and ButtonConfirmClick relies on that to see that a value is still uncommitted.
        b->setFocusPolicy(Qt::NoFocus);
        ConnectHandler(b, &QPushButton::clicked, this, handler);
        return b;
    };
    ButtonConfirm =
        button("ButtonConfirm", QStringLiteral("Confirm"), 440, &TvlmDrovoraCheckInForm::ButtonConfirmClick);
    ButtonCancel = button("ButtonCancel", QStringLiteral("Cancel"), 570, &TvlmDrovoraCheckInForm::ButtonCancelClick);
    ButtonSetTag = button("ButtonSetTag", QStringLiteral("Set Tag"), 700, &TvlmDrovoraCheckInForm::ButtonSetTagClick);
    ButtonMemberList =
        button("ButtonMemberList", QStringLiteral("Member List"), 830, &TvlmDrovoraCheckInForm::ButtonMemberListClick);
    ButtonConfirm->hide();
    ButtonCancel->hide();
    ButtonSetTag->hide();

    DisplayGrid = new QTableWidget(this);
    DisplayGrid->setObjectName(QStringLiteral("DisplayGrid"));
    DisplayGrid->horizontalHeader()->hide();
    DisplayGrid->verticalHeader()->hide();
    DisplayGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    DisplayGrid->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                                 QAbstractItemView::EditKeyPressed);
    DisplayGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DisplayGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DisplayGrid->setFrameShape(QFrame::NoFrame);
    DisplayGrid->hide();
    // Fires for changes made by code as well as by the operator, which is why the card is filled
    // with signals blocked. Row 0 is the title and column 0 holds the labels, so only column 1
    // from row 1 on carries field values.
    connect(DisplayGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // The edited value lands in the edit copy; the editor moves on.
        if (!EditCopy || item->column() != 1 || item->row() < 1)
            return;
        const QTableWidgetItem *label = DisplayGrid->item(item->row(), 0);
        // The field is found by its label and not by row number, because fields switched off in
        // the settings have no row and the rows therefore do not line up with CheckInFields.
        for (const s_check_in_field &f : CheckInFields) {
            if (label && label->text() == QLatin1String(f.label)) {
                f.field.set(*EditCopy, item->text());
                qCInfo(lcStations).noquote() << "check-in station: card field" << f.label << "edited";
                break;
            }
        }
        const int next = item->row() + 1;
        // Deferred to the event loop so that the editor that is just committing can finish before
        // the current cell moves on.
        if (next < DisplayGrid->rowCount())
            QTimer::singleShot(0, DisplayGrid, [this, next] { DisplayGrid->setCurrentCell(next, 1); });
    });

    MemberGrid = new QTableWidget(this);
    MemberGrid->setObjectName(QStringLiteral("MemberGrid"));
    MemberGrid->horizontalHeader()->hide();
    MemberGrid->verticalHeader()->hide();
    MemberGrid->verticalHeader()->setDefaultSectionSize(30);
    MemberGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    MemberGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    MemberGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MemberGrid->setFocusPolicy(Qt::NoFocus);
    // Without mouse tracking cellEntered comes only while a button is held, and the mark would not
    // follow the pointer.
    MemberGrid->setMouseTracking(true);
    MemberGrid->setGeometry(20, 112, 980, 150);
    MemberGrid->hide();
    connect(MemberGrid, &QTableWidget::cellClicked, this, [this](int row, int) { MemberGridClickCell(row); });
    connect(MemberGrid, &QTableWidget::cellEntered, this, [this](int row, int) { MarkRow(row); });
    // Leave events go to the viewport and not to the table itself; eventFilter uses them to remove
    // the mark.
    MemberGrid->viewport()->installEventFilter(this);

    ImageDisable = new QWidget(this);
    ImageDisable->setObjectName(QStringLiteral("ImageDisable"));
    ImageDisable->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 110);"));
    ImageDisable->hide();
    PanelScan = new QWidget(this);
    PanelScan->setObjectName(QStringLiteral("PanelScan"));
    PanelScan->setAutoFillBackground(true);
    PanelScan->resize(420, 100);
    auto *scanText = new QLabel(QStringLiteral("Waiting for RFID tag to be scanned..."), PanelScan);
    scanText->setGeometry(10, 10, 400, 30);
    auto *marquee = new QProgressBar(PanelScan);
    // An empty range from 0 to 0 makes Qt show a busy indicator without a percentage.
    marquee->setRange(0, 0);
    marquee->setGeometry(10, 55, 400, 24);
    PanelScan->hide();

    auto timer = [this](int ms, void (TvlmDrovoraCheckInForm::*handler)()) {
        auto *t = new QTimer(this);
        t->setInterval(ms);
        ConnectHandler(t, &QTimer::timeout, this, handler);
        return t;
    };
    // Single use in effect: its handler stops it, and ShowMember starts it anew for each card that
    // is not an edit.
    TimerHide = timer(7000, &TvlmDrovoraCheckInForm::TimerHideTimer);
    TimerAntenna = timer(240, &TvlmDrovoraCheckInForm::TimerAntennaTimer);
    TimerSendCheckin = timer(200, &TvlmDrovoraCheckInForm::TimerSendCheckinTimer);
    TimerSendCheckinEdit = timer(200, &TvlmDrovoraCheckInForm::TimerSendCheckinEditTimer);
    // Their ticks act only while the window shows.
    for (QTimer *t : {TimerAntenna, TimerSendCheckin, TimerSendCheckinEdit})
        RunTimerWhileShown(t, this);

    // The sending code below goes through these three callables instead of naming the radio
    // functions, so a different sender, detector or name source can be set without changing that
    // code.
    Send = [](quint8 code, const QByteArray &payload) { return SendStationPayload(code, payload); };
    RadioDetected = StationHubDetected;
    ComputerName = [] { return GetLocalComputerName().toLatin1(); };

    // The first window created becomes the one the radio callback talks to; a further window does
    // not displace it.
    if (!vlmDrovoraCheckInForm)
        vlmDrovoraCheckInForm = this;
}

// Covers a window destroyed without having been closed. The tag routes hold lambdas that capture
// this window, so they must go before it does, and after a normal close there is nothing left to
// undo.
TvlmDrovoraCheckInForm::~TvlmDrovoraCheckInForm()
{
    // Put back only while this window's callback is still installed. If something else took the
    // handler over later, restoring the older one would cut that off.
    if (ReceiveInstalled && RadioMessageHandler == &CheckInStationPacketCallback)
        RadioMessageHandler = PreviousReceive;
    if (Shown)
        RadioLinks.CheckInTag = nullptr;
    if (RaceStationScreen *screen = RaceStationScreen::Current(); screen && Shown)
        screen->RouteReaderTags(nullptr);
    if (vlmDrovoraCheckInForm == this)
        vlmDrovoraCheckInForm = nullptr;
}

// Null until the check-in status form exists. The list belongs to that form, so callers ask for it
// each time and test the result.
TMemberCheckInList *TvlmDrovoraCheckInForm::List() const
{
    return vlmMemberCheckInStatusForm ? &vlmMemberCheckInStatusForm->CheckInList : nullptr;
}

QByteArray TvlmDrovoraCheckInForm::Description() const
{
    return EditComputerDescription->text().toLatin1();
}

// ---- Showing and closing ----------------------------------------------------------------

void TvlmDrovoraCheckInForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is restored
    // after being minimised. They must not set the station up again, which would reload the list
    // and drop an open edit.
    if (event->spontaneous() || Shown)
        return;
    Shown = true;
    if (QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    // Draws the antenna button at once instead of leaving it blank until the first tick after 240
    // ms.
    TimerAntennaTimer();
    if (!ReceiveInstalled) {
        // The earlier handler is remembered for closeEvent. The flag keeps the callback from being
        // stored as its own predecessor.
        PreviousReceive = RadioMessageHandler;
        RadioMessageHandler = &CheckInStationPacketCallback;
        ReceiveInstalled = true;
    }
    // The readers report a tag presented again after half a second while
    // the window is open; kept in memory only, so a crash leaves the stored
    // setting as the user chose it.
    if (TRegForm) {
        // closeEvent needs the earlier value, so it is read before it is overwritten.
        KeptSerialTimeout = TRegForm->RFIDSerialTimeout;
        TRegForm->RFIDSerialTimeout = SerialTimeoutWhileOpen;
    }
    if (RaceStationScreen *screen = RaceStationScreen::Current()) {
        screen->RouteReaderTags([this](QObject *reader, const QByteArray &tag) {
            if (!isVisible())
                return false;
            ProcessRFIDTag(reader, QString::fromLatin1(tag));
            return true;
        });
        screen->Engine().StartRFIDReaders(0);
    }
    // The desktop reader's tags too, ahead of the settings screen's use of them.
    RadioLinks.CheckInTag = [this](QObject *reader, const QByteArray &tag) {
        if (!isVisible())
            return false;
        ProcessRFIDTag(reader, QString::fromLatin1(tag));
        return true;
    };
    {
        // Blocked so that ApplyFilter does not run on the grid of an earlier showing;
        // BuildMemberGrid hides and refills it below.
        const QSignalBlocker quiet(EditFilter);
        EditFilter->clear();
    }
    if (TMemberCheckInList *list = List()) {
        list->Load();
        // Entries left from an earlier session are kept unless the operator agrees to clear them.
        // The count is read again afterwards because Clear changes it.
        const int n = list->Count;
        if (n > 0) {
            const QString text = CheckInClearQuestion(n);
            if (DialogGateway::askYesNo(text, QStringLiteral("Check In"), this))
                list->Clear();
        }
        LabelChecked->setText(QString::number(list->Count));
        qCInfo(lcStations).noquote() << "check-in station: shown with" << list->Count << "checked in";
    }
    // With -1 the first search in TimerSendCheckinTimer begins at index (-1 + 1) % n = 0, the top
    // of the list.
    LastSentCheckIn = -1;
    LabelComputerName->setText(QString::fromLatin1(ComputerName()));
    BuildMemberGrid();
    EditMember.reset();
    EditCopy.reset();
    ClearCard();
    {
        // Loading the stored description must not count as typing, which would run the change
        // handler. The hint is therefore set by hand below.
        const QSignalBlocker quiet(EditComputerDescription);
        EditComputerDescription->setText(TRegForm ? TRegForm->CheckinComputerDescription : QString());
    }
    LabelDescriptionHint->setVisible(EditComputerDescription->text().isEmpty());
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    // The window itself holds the focus so that the first letter or digit reaches keyPressEvent
    // and opens the search.
    setFocus();
}

void TvlmDrovoraCheckInForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Lets the next showEvent run its full setup again.
    Shown = false;
    if (ReceiveInstalled) {
        if (RadioMessageHandler == &CheckInStationPacketCallback)
            RadioMessageHandler = PreviousReceive;
        ReceiveInstalled = false;
    }
    RadioLinks.CheckInTag = nullptr;
    if (RaceStationScreen *screen = RaceStationScreen::Current()) {
        screen->RouteReaderTags(nullptr);
        screen->Engine().ResetRFIDReaders();
    }
    if (vlmMemberDataForm) {
        vlmMemberDataForm->AskMemberListSave();
        vlmMemberDataForm->SaveMemberFile();
    }
    // A kept value of -1 means none was stored. The old timeout returns only if the setting still
    // equals the value set on opening, so one changed in the meantime, say to 800, stays at 800.
    if (TRegForm && KeptSerialTimeout >= 0 && TRegForm->RFIDSerialTimeout == SerialTimeoutWhileOpen)
        TRegForm->RFIDSerialTimeout = KeptSerialTimeout;
    KeptSerialTimeout = -1;
    if (ReturnCallback) {
        // Moved out and cleared before the call, so each callback runs once, and one that
        // registers a new callback or opens this window again does not have its work wiped
        // afterwards.
        auto callback = std::move(ReturnCallback);
        ReturnCallback = nullptr;
        callback(ReturnData);
    }
}

void TvlmDrovoraCheckInForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    ButtonClose->setGeometry(w - 55, 5, 50, 50);
    ButtonSettings->move(w - 110, 5);
    ButtonAntenna->move(w - 165, 5);
    ImageDisable->setGeometry(rect());
    // Centres the scan panel: at a width of 1024 the 420 wide panel starts at (1024 - 420) / 2 =
    // 302.
    PanelScan->move((w - PanelScan->width()) / 2, (height() - PanelScan->height()) / 2);
    MemberGrid->resize(std::max(200, w - 40), MemberGrid->height());
    LayoutCard();
}

// ---- The member list and search -----------------------------------------------------------

void TvlmDrovoraCheckInForm::BuildMemberGrid()
{
    // Grid row r stands for MemberList[r], and MemberGridClickCell depends on it. The grid
    // therefore has to be rebuilt whenever the member list may have changed. The last width
    // belongs to the hidden search column.
    static const int widths[15] = {75, 75, 100, 150, 150, 100, 100, 100, 75, 80, 75, 100, 75, 100, 0};
    MemberGrid->hide();
    MemberGrid->clear();
    MemberGrid->setColumnCount(15);
    const QList<s_member_data_ptr> members =
        vlmMemberDataForm ? vlmMemberDataForm->MemberList : QList<s_member_data_ptr>();
    MemberGrid->setRowCount(int(members.size()));
    for (int c = 0; c < 15; ++c)
        MemberGrid->setColumnWidth(c, widths[c]);
    for (int r = 0; r < int(members.size()); ++r) {
        const s_member_data_ptr &m = members[r];
        if (!m) {
            // An empty entry keeps its row, hidden, so that the rows after it still match their
            // list index. It has no search text either, so ApplyFilter never brings it back.
            MemberGrid->setRowHidden(r, true);
            continue;
        }
        const QStringList texts = GridTexts(*m);
        QString search;
        for (int c = 0; c < int(texts.size()); ++c) {
            auto *item = new QTableWidgetItem(texts[c]);
            if (c == 0)
                item->setData(Qt::UserRole, r);
            MemberGrid->setItem(r, c, item);
            // The separator keeps a search from matching across two neighbouring fields: "12" and
            // "34" become "12<>34<>", which a search for "1234" does not find.
            search += texts[c] + QStringLiteral("<>");
        }
        MemberGrid->setItem(r, 14, new QTableWidgetItem(search));
    }
    MemberGrid->setColumnHidden(14, true);
    // The refilled items carry no colour, so the remembered row no longer means anything.
    MarkedRow = -1;
}

void TvlmDrovoraCheckInForm::ApplyFilter()
{
    const QString text = EditFilter->text();
    // An empty text would match all rows, so it closes the grid instead of listing everyone.
    if (text.isEmpty()) {
        MemberGrid->hide();
        return;
    }
    int shown = 0;
    int first = -1;
    for (int r = 0; r < MemberGrid->rowCount(); ++r) {
        const QTableWidgetItem *search = MemberGrid->item(r, 14);
        const bool match = search && search->text().contains(text, Qt::CaseInsensitive);
        MemberGrid->setRowHidden(r, !match);
        if (match) {
            ++shown;
            if (first < 0)
                first = r;
        }
    }
    if (shown == 0) {
        MemberGrid->hide();
        return;
    }
    // Tall enough for five rows at most, plus 2 pixels. With rows of 30, three matches give 92 and
    // eight give 152, and the remaining matches are reached by scrolling.
    MemberGrid->resize(MemberGrid->width(),
                       MemberGrid->verticalHeader()->defaultSectionSize() * std::min(shown, 5) + 2);
    MemberGrid->show();
    MemberGrid->raise();
    // The first match is selected so that Enter opens it straight away; the mark is moved with it
    // because selection and colour are kept separately.
    MemberGrid->selectRow(first);
    MarkRow(first);
}

// Moves the highlight to the given row, or removes it when the row is -1. The previous row is
// whitened first, and MarkedRow is what lets that happen without a search.
void TvlmDrovoraCheckInForm::MarkRow(int row)
{
    // Only the rows that change colour are touched: the list may hold
    // thousands of members.
    auto paint = [this](int r, const QColor &colour) {
        for (int c = 0; c < 14; ++c)
            if (QTableWidgetItem *item = MemberGrid->item(r, c))
                item->setBackground(colour);
    };
    if (MarkedRow >= 0 && MarkedRow != row)
        paint(MarkedRow, Qt::white);
    if (row >= 0)
        paint(row, MarkColour);
    MarkedRow = row;
}

void TvlmDrovoraCheckInForm::MemberGridClickCell(int row)
{
    const QList<s_member_data_ptr> members =
        vlmMemberDataForm ? vlmMemberDataForm->MemberList : QList<s_member_data_ptr>();
    // The list is read afresh, so a row beyond its present end or an empty entry is refused here.
    if (row < 0 || row >= int(members.size()) || !members[row])
        return;
    ShowMember(members[row], QString(), true);
    {
        // With signals blocked ApplyFilter does not run, so the grid is hidden explicitly a few
        // lines below.
        const QSignalBlocker quiet(EditFilter);
        EditFilter->clear();
    }
    EditFilter->clearFocus();
    MemberGrid->hide();
    // There is no EditCopy if ShowMember refused to open the card, and only the title row exists
    // if all fields are switched off.
    if (EditCopy && DisplayGrid->rowCount() > 1) {
        // The operator corrects the fields from the first row on.
        DisplayGrid->setFocus();
        DisplayGrid->setCurrentCell(1, 1);
    }
    qCInfo(lcStations).noquote() << "check-in station: editing member" << members[row]->membershipnumber;
}

bool TvlmDrovoraCheckInForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EditFilter && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QList<int> visible = [this] {
            QList<int> rows;
            if (MemberGrid->isVisible())
                for (int r = 0; r < MemberGrid->rowCount(); ++r)
                    if (!MemberGrid->isRowHidden(r))
                        rows << r;
            return rows;
        }();
        const QModelIndexList selected = MemberGrid->selectionModel()->selectedRows();
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The selection can survive on a row that a newer filter has hidden, so Enter accepts
            // it only if the row is still in view.
            if (selected.size() == 1 && visible.contains(selected.first().row()))
                MemberGridClickCell(selected.first().row());
            // Returning true keeps the key from the search box and from the window's own key
            // handling.
            return true;
        case Qt::Key_Escape:
            EditFilter->clear();
            EditFilter->clearFocus();
            setFocus();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (selected.size() == 1 && !visible.isEmpty()) {
                const int at = int(visible.indexOf(selected.first().row()));
                // Steps through the visible rows only and stops at both ends. With rows 2, 5 and 9
                // visible and 5 selected, Down goes to 9 and stays there when pressed again. A
                // selected row that is hidden has index -1 and leads to the first visible one.
                const int next = std::clamp(at + (key->key() == Qt::Key_Down ? 1 : -1), 0, int(visible.size()) - 1);
                MemberGrid->selectRow(visible[next]);
                MarkRow(visible[next]);
            }
            return true;
        default:
            break;
        }
    }
    if (watched == MemberGrid->viewport() && event->type() == QEvent::Leave)
        MarkRow(-1);
    return QWidget::eventFilter(watched, event);
}

void TvlmDrovoraCheckInForm::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    // Only a single ASCII letter or digit starts a search, so control keys and shortcuts pass on
    // to the base class.
    const bool alnum = text.size() == 1 && text.at(0).unicode() < 128 && text.at(0).isLetterOrNumber();
    if (alnum && !EditFilter->hasFocus() && !EditComputerDescription->hasFocus() && !EditOpen()) {
        EditFilter->setFocus();
        // The key pressed becomes the whole search text and the cursor goes behind it, so typing
        // simply continues.
        EditFilter->setText(text);
        EditFilter->setCursorPosition(1);
        return;
    }
    QWidget::keyPressEvent(event);
}

// A click on the bare window ends the search and takes the focus back, which makes the next key
// start a new search.
void TvlmDrovoraCheckInForm::mousePressEvent(QMouseEvent *event)
{
    EditFilter->clear();
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    setFocus();
    QWidget::mousePressEvent(event);
}

// ---- The member card ----------------------------------------------------------------------

bool TvlmDrovoraCheckInForm::EditOpen() const
{
    // The Confirm button doubles as the edit state, so it must be shown and hidden together with
    // the edit. isHidden reports the button's own flag and stays correct while the whole window is
    // not on screen.
    return !ButtonConfirm->isHidden();
}

bool TvlmDrovoraCheckInForm::SetTagModeOpen() const
{
    return !PanelScan->isHidden();
}

void TvlmDrovoraCheckInForm::ClearCard()
{
    const QSignalBlocker quiet(DisplayGrid);
    DisplayGrid->clear();
    DisplayGrid->setRowCount(0);
    DisplayGrid->hide();
}

// Fills the card and then either opens an edit or checks the member in. A null member gives the
// unknown tag card, which adds nothing to the list. While an edit is open the call does nothing,
// so a tag scanned by chance cannot replace the card being corrected.
void TvlmDrovoraCheckInForm::ShowMember(const s_member_data_ptr &member, const QString &tag, bool edit)
{
    if (EditOpen())
        return;
    {
        const QSignalBlocker quiet(DisplayGrid);
        DisplayGrid->clear();
        DisplayGrid->setColumnCount(2);
        DisplayGrid->setRowCount(1);
        DisplayGrid->clearSpans();
        auto cell = [](const QString &text, bool editable) {
            auto *item = new QTableWidgetItem(text);
            if (!editable)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            return item;
        };
        if (member) {
            DisplayGrid->setItem(0, 0, cell(member->surname + QStringLiteral(", ") + member->firstname, false));
            DisplayGrid->setSpan(0, 0, 1, 2);
            for (const s_check_in_field &f : CheckInFields) {
                // Without the settings form all fields are shown.
                if (TRegForm && !(TRegForm->*f.shown))
                    continue;
                const int row = DisplayGrid->rowCount();
                DisplayGrid->insertRow(row);
                DisplayGrid->setItem(row, 0, cell(QLatin1String(f.label), false));
                DisplayGrid->setItem(row, 1, cell(f.field.of(*member), edit));
            }
        } else if (tag.isEmpty()) {
            DisplayGrid->setItem(0, 0, cell(QStringLiteral("Unknown RFID tag"), false));
            DisplayGrid->setSpan(0, 0, 1, 2);
        } else {
            DisplayGrid->setItem(0, 0, cell(QStringLiteral("Unknown RFID tag:"), false));
            DisplayGrid->setSpan(0, 0, 1, 2);
            DisplayGrid->insertRow(1);
            DisplayGrid->setItem(1, 0, cell(QString(), false));
            DisplayGrid->setItem(1, 1, cell(tag, false));
        }
    }
    // The layout changes item fonts and colours outside the signal blocker. EditCopy is not yet
    // set here, so the itemChanged handler ignores those changes.
    LayoutCard();
    DisplayGrid->show();
    // A countdown left from the card before would otherwise wipe this one too early.
    TimerHide->stop();
    if (edit) {
        // The search stays off so that no second member can be chosen before Confirm or Cancel.
        EditFilter->setEnabled(false);
        ButtonConfirm->show();
        ButtonCancel->show();
        ButtonSetTag->show();
        EditMember = member;
        // The operator's changes collect in this copy and the member itself stays as it was until
        // Confirm, so Cancel only has to drop the copy.
        EditCopy = std::make_shared<s_member_data>();
        if (member)
            CopyCheckInFields(*member, *EditCopy);
        return;
    }
    if (member) {
        // Back to unacknowledged, so a member scanned again is reported again even if the earlier
        // check-in was already confirmed.
        member->checkedin = 0;
        if (TMemberCheckInList *list = List()) {
            if (list->Add(member))
                qCInfo(lcStations).noquote() << "check-in station: member" << member->membershipnumber << "checked in";
            LabelChecked->setText(QString::number(list->Count));
        }
    }
    TimerHide->start(7000);
}

// Divides the card's height between a large title and equal field rows, then fits the fonts. In a
// 1024 by 700 window the area is 984 by 560: the title gets 560 / 3 = 186, and seven field rows
// get (560 - 186) / 7 = 53 each.
void TvlmDrovoraCheckInForm::LayoutCard()
{
    const QRect area(20, 120, std::max(200, width() - 40), std::max(150, height() - 140));
    DisplayGrid->setGeometry(area);
    const int rows = DisplayGrid->rowCount();
    if (rows == 0)
        return;
    const int first = area.height() / 3;
    // The cap at half the title's height keeps a card with few rows from stretching: a single
    // field row gets 93, not 374. With a title alone the division is skipped.
    const int other = rows > 1 ? std::min((area.height() - first) / (rows - 1), first / 2) : 0;
    DisplayGrid->setColumnWidth(0, 200);
    DisplayGrid->setColumnWidth(1, std::max(10, area.width() - 200));
    DisplayGrid->setRowHeight(0, first);
    for (int r = 1; r < rows; ++r)
        DisplayGrid->setRowHeight(r, other);
    // Each text as large as its cell lets it be.
    auto fit = [](QFont font, const QString &text, int width, bool points) {
        // Shrinks one step at a time until the text fits, with 2 as the last size tried. A Qt font
        // set in points reports no pixel size and the reverse, hence the flag; the callers start
        // at 2 or more so that the loop runs at least once.
        for (int size = points ? font.pointSize() : font.pixelSize(); size > 1; --size) {
            points ? font.setPointSize(size) : font.setPixelSize(size);
            if (QFontMetrics(font).horizontalAdvance(text) <= width)
                break;
        }
        return font;
    };
    if (QTableWidgetItem *title = DisplayGrid->item(0, 0)) {
        QFont f = DisplayGrid->font();
        f.setPointSize(std::max(2, first));
        title->setFont(fit(f, title->text(), area.width(), true));
        title->setTextAlignment(Qt::AlignCenter);
    }
    for (int r = 1; r < rows; ++r) {
        if (QTableWidgetItem *label = DisplayGrid->item(r, 0)) {
            QFont f = DisplayGrid->font();
            f.setPixelSize(std::max(2, other / 2));
            label->setFont(fit(f, label->text(), 200, false));
            label->setForeground(LabelColour);
            label->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
        if (QTableWidgetItem *value = DisplayGrid->item(r, 1)) {
            QFont f = DisplayGrid->font();
            f.setPixelSize(std::max(2, other));
            value->setFont(fit(f, value->text(), area.width() - 200, false));
            value->setForeground(Qt::black);
            value->setTextAlignment(Qt::AlignCenter);
        }
    }
}

void TvlmDrovoraCheckInForm::TimerHideTimer()
{
    TimerHide->stop();
    ClearCard();
}

// ---- Tags ---------------------------------------------------------------------------------

void TvlmDrovoraCheckInForm::ProcessRFIDTag(QObject *, const QString &tag)
{
    // Outside tag assignment a scan is a check-in. During assignment the tag goes to the edit copy
    // only, so the member keeps the old tag until Confirm.
    if (!SetTagModeOpen()) {
        ShowMember(vlmMemberDataForm ? vlmMemberDataForm->FindMemberByRFID(tag) : nullptr, tag, false);
        return;
    }
    if (EditCopy)
        EditCopy->rfid = tag.toUpper();
    CloseSetTagMode();
    // The card shows the tag now held for the member.
    for (int r = 1; r < DisplayGrid->rowCount(); ++r)
        if (DisplayGrid->item(r, 0) && DisplayGrid->item(r, 0)->text() == QLatin1String("RFID") && EditCopy) {
            // Blocked so that writing the tag does not look like an operator's edit and move the
            // current cell on.
            const QSignalBlocker quiet(DisplayGrid);
            DisplayGrid->item(r, 1)->setText(EditCopy->rfid);
        }
}

void TvlmDrovoraCheckInForm::ShowMemberForTag(const QString &tag)
{
    ShowMember(vlmMemberDataForm ? vlmMemberDataForm->FindMemberByRFID(tag) : nullptr, tag, false);
}

// ---- Editing ------------------------------------------------------------------------------

void TvlmDrovoraCheckInForm::ButtonSetTagClick()
{
    // The shade covers the window, then the panel and the Cancel button are raised above it.
    // Cancel is thus the one button left in reach, while Confirm and Set Tag lie under the shade.
    ImageDisable->setGeometry(rect());
    ImageDisable->show();
    ImageDisable->raise();
    PanelScan->show();
    PanelScan->raise();
    ButtonCancel->raise();
    // The shade stops the mouse only, so these are disabled as well to keep the keyboard out.
    for (QWidget *w : {static_cast<QWidget *>(ButtonMemberList), static_cast<QWidget *>(DisplayGrid),
                       static_cast<QWidget *>(EditFilter), static_cast<QWidget *>(ButtonSettings),
                       static_cast<QWidget *>(ButtonClose)})
        w->setEnabled(false);
}

void TvlmDrovoraCheckInForm::CloseSetTagMode()
{
    PanelScan->hide();
    ImageDisable->hide();
    for (QWidget *w : {static_cast<QWidget *>(ButtonMemberList), static_cast<QWidget *>(DisplayGrid),
                       static_cast<QWidget *>(ButtonSettings), static_cast<QWidget *>(ButtonClose)})
        w->setEnabled(true);
    // The search box stays off while the edit is open.
    EditFilter->setEnabled(!EditOpen());
}

// Common end of Confirm and Cancel. Hiding the Confirm button is what makes EditOpen false, which
// lets scanned tags show cards again.
void TvlmDrovoraCheckInForm::EndEdit()
{
    EditMember.reset();
    EditCopy.reset();
    ClearCard();
    ButtonConfirm->hide();
    ButtonCancel->hide();
    ButtonSetTag->hide();
    EditFilter->setEnabled(true);
    setFocus();
}

void TvlmDrovoraCheckInForm::ButtonCancelClick()
{
    // Cancel works in two steps: the first press only leaves tag assignment, with the edit still
    // open, and the next one drops the edit.
    if (SetTagModeOpen()) {
        CloseSetTagMode();
        return;
    }
    EndEdit();
}

void TvlmDrovoraCheckInForm::ButtonConfirmClick()
{
    if (DisplayGrid->hasFocus() || DisplayGrid->isAncestorOf(QApplication::focusWidget())) {
        // Moving the current cell commits an editor still open.
        DisplayGrid->setCurrentCell(0, 0);
        setFocus();
        // Lets the editor's commit reach EditCopy through the itemChanged handler before the copy
        // is compared below.
        QApplication::processEvents();
    }
    // A separate shared pointer, because EndEdit resets EditMember.
    const s_member_data_ptr member = EditMember;
    if (!member || !EditCopy) {
        EndEdit();
        return;
    }
    member->checkedin = 0;
    if (!SameCheckInFields(*EditCopy, *member)) {
        // The old values are saved before the member is overwritten. They record what the other
        // side is known to hold, and the edit timer works out from them what is still to be sent.
        auto known = std::make_shared<s_member_data>();
        CopyCheckInFields(*member, *known);
        const s_member_data before = *member;
        CopyCheckInFields(*EditCopy, *member);
        if (vlmMemberDataForm) {
            vlmMemberDataForm->MemberChanged(member.get(), before);
            vlmMemberDataForm->AskMemberListSave();
            vlmMemberDataForm->SaveMemberFile();
        }
        // Queued with the live member and not a second copy, so a later change to the member is
        // also seen as a difference while the entry waits.
        EditQueue.append({known, member});
        qCInfo(lcStations).noquote() << "check-in station: member" << known->membershipnumber << "corrected";
    }
    // Confirm checks the member in even when nothing was corrected.
    if (TMemberCheckInList *list = List()) {
        if (list->Add(member))
            qCInfo(lcStations).noquote() << "check-in station: member" << member->membershipnumber << "checked in";
        LabelChecked->setText(QString::number(list->Count));
    }
    EndEdit();
}

void TvlmDrovoraCheckInForm::ButtonMemberListClick()
{
    if (vlmMemberCheckInStatusForm)
        vlmMemberCheckInStatusForm->exec();
}

// ---- Sending ------------------------------------------------------------------------------

void TvlmDrovoraCheckInForm::TimerSendCheckinTimer()
{
    TMemberCheckInList *list = List();
    // Without a description the echo could not be matched to this station, so nothing is sent
    // until one is entered.
    if (!isVisible() || !list || Description().isEmpty() || !RadioDetected())
        return;
    const int n = int(list->Entries.size());
    // Sends at most one unacknowledged check-in per tick and takes turns, so one without an answer
    // does not hold up the others. With three entries and index 1 sent last, the order tried is 2,
    // 0, 1. An empty list skips the loop and so the division by n.
    for (int k = 1; k <= n; ++k) {
        const int i = (LastSentCheckIn + k) % n;
        const s_member_data_ptr &m = list->Entries[i];
        if (!m || m->checkedin)
            continue;
        LastSentCheckIn = i;
        Send(MSG_RFID_CHECK_IN,
             BuildStationCheckIn({Description(), m->rfid.toLatin1(), m->membershipnumber.toLatin1()}));
        return;
    }
}

void TvlmDrovoraCheckInForm::TimerSendCheckinEditTimer()
{
    if (!isVisible() || EditQueue.isEmpty() || Description().isEmpty() || !RadioDetected())
        return;
    const s_checkin_edit &e = EditQueue.first();
    // One field is sent per tick, and the same one again until its echo updates the known copy. If
    // surname and club were changed, the club follows only after the surname is acknowledged, and
    // the entry leaves the queue once nothing differs.
    const int field = e.known && e.member ? FirstDifferentCheckInField(*e.known, *e.member) : -1;
    if (field < 0) {
        EditQueue.removeFirst();
        return;
    }
    s_station_check_in_edit edit;
    edit.description = Description();
    // Taken from the known copy, so a corrected membership number is still announced under the old
    // one until the echo for that field has arrived.
    edit.number = e.known->membershipnumber.toLatin1();
    edit.field = quint8(field);
    edit.value = CheckInFields[size_t(field)].field.of(*e.member).toLatin1();
    Send(MSG_RFID_CONNECTED, BuildStationCheckInEdit(edit));
}

// Answers a roll call under the same conditions as the timers: a station without a description
// stays silent.
void TvlmDrovoraCheckInForm::SendIAmHere()
{
    if (!isVisible() || Description().isEmpty() || !RadioDetected())
        return;
    Send(MSG_RFID_I_AM_HERE, BuildStationAnnounce(ComputerName(), Description()));
}

// ---- Receiving ----------------------------------------------------------------------------

bool TvlmDrovoraCheckInForm::HandleStationMessage(xbee_port *, const quint8 *rf, int rfLength, quint16, const quint8 *)
{
    xbee_message msg;
    // A packet that does not unpack is dropped. The payload is copied into a byte array of its
    // own, so it does not depend on the local message.
    if (UnpackStationMessage(rf, rfLength, msg))
        TakeStationMessage(msg.type, QByteArray(reinterpret_cast<const char *>(msg.payload.data()), msg.length));
    // Unit traffic has no place on this screen.
    return true;
}

void TvlmDrovoraCheckInForm::TakeStationMessage(quint8 code, const QByteArray &payload)
{
    const auto *p = reinterpret_cast<const quint8 *>(payload.constData());
    const int n = int(payload.size());
    const QByteArray own = Description();
    switch (code) {
    case MSG_RFID_ARE_YOU_THERE:
        SendIAmHere();
        break;
    case MSG_RFID_CHECK_IN: {
        QByteArray description, key;
        if (!ReadStationCheckInEcho(p, n, description, key)) {
            qCWarning(lcStations) << "check-in station: malformed check-in echo ignored";
            break;
        }
        // Echoes meant for other stations arrive here too, and the description tells them apart.
        // With an empty description no echo is accepted.
        if (own.isEmpty() || description != own || key.isEmpty() || !vlmMemberDataForm)
            break;
        // The check-in carries both tag and number but the echo brings back a single key, so it is
        // tried as a tag first and then as a membership number.
        s_member_data_ptr m = vlmMemberDataForm->FindMemberByRFID(QString::fromLatin1(key));
        if (!m)
            m = vlmMemberDataForm->FindMemberByNumber(QString::fromLatin1(key));
        if (m && !m->checkedin) {
            // This flag is what makes TimerSendCheckinTimer pass over the member from now on.
            m->checkedin = 1;
            qCInfo(lcStations).noquote() << "check-in station: check-in of" << m->membershipnumber << "acknowledged";
        }
        break;
    }
    case MSG_RFID_CONNECTED: {
        s_station_check_in_edit edit;
        if (!ReadStationCheckInEdit(p, n, edit)) {
            qCWarning(lcStations) << "check-in station: malformed correction echo ignored";
            break;
        }
        if (own.isEmpty() || edit.description != own || EditQueue.isEmpty())
            break;
        // Only the first entry is ever sent, so only it can be acknowledged. The number must match
        // the known copy, and the field index is checked before it is used below.
        s_checkin_edit &first = EditQueue.first();
        if (!first.known || first.known->membershipnumber.toLatin1() != edit.number ||
            edit.field >= CheckInFields.size())
            break;
        // The echoed value goes into the known copy, not into the member. If it equals the
        // member's value the field no longer differs and the timer moves on; if the member has
        // changed since, the field is sent again.
        CheckInFields[edit.field].field.set(*first.known, QString::fromLatin1(edit.value));
        qCInfo(lcStations).noquote() << "check-in station: correction of" << QString::fromLatin1(edit.number) << "field"
                                     << edit.field << "acknowledged";
        break;
    }
    default:
        break;
    }
}

// ---- Settings and the hub -----------------------------------------------------------------

void TvlmDrovoraCheckInForm::EditComputerDescriptionChange()
{
    const QString text = EditComputerDescription->text();
    LabelDescriptionHint->setVisible(text.isEmpty());
    // The comparison avoids storing an unchanged text, since this runs after each keystroke and
    // again when editing ends.
    if (TRegForm && TRegForm->CheckinComputerDescription != text)
        TRegForm->SetCheckinComputerDescription(text);
}

void TvlmDrovoraCheckInForm::ButtonSettingsClick()
{
    EditFilter->clear();
    if (vlmSettingsForm)
        vlmSettingsForm->ShowModal();
    // The member list may be a different one after the settings were open, and the grid's rows
    // must match it before the next click.
    BuildMemberGrid();
    if (RaceStationScreen *screen = RaceStationScreen::Current())
        screen->Engine().StartRFIDReaders(0);
}

void TvlmDrovoraCheckInForm::ButtonAntennaClick()
{
    ChooseStationHubPort(ButtonAntenna);
}

void TvlmDrovoraCheckInForm::TimerAntennaTimer()
{
    // Also called directly by showEvent, so the visibility test belongs here and not only with the
    // timer.
    if (isVisible())
        DrawStationHubButton(ButtonAntenna);
}
