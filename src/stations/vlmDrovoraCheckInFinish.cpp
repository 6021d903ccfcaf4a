/*
 * Runs the finish computer's check-in window: a grid of the members with their check-in state, and
 * four boxes in which the operator picks the stations whose messages count. A timer polls for
 * stations, and their answers fill the boxes. Check-ins and corrections from a picked station
 * change the shared member records and the day's list, then go back as echoes so the station stops
 * repeating them. The grid is rebuilt from the member store after such a change, while edits typed
 * into it are written straight to the store. The radio handler is taken over on showing and must
 * be given back on closing, and the member file is saved at that point.
 */
#include "stations/vlmDrovoraCheckInFinish.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/ShownTimer.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformSaveFile.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee_message.h"
#include "settings/vlmSettings.h"
#include "stations/MemberCheckInList.h"
#include "stations/StationHubButton.h"
#include "stations/vlmMemberCheckInStatus.h"
#include "stations/vlmStationMessages.h"

#include <QPointer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

TvlmDrovoraCheckInFinishForm *vlmDrovoraCheckInFinishForm = nullptr;

namespace {

// Each member cell keeps its index in MemberList under this role. Sorting moves the item with its
// row, so the row still finds its member when the grid order differs from the list order.
constexpr int MemberRole = Qt::UserRole + 1;
// Titles and Widths have one entry per column and ColumnFields one for each of the first 14, all
// in the same order. A column put in or moved must change in every one of them, and in the two
// column numbers below.
constexpr int ColumnCount = 16;
constexpr int StatusColumn = 14;
constexpr int SourceColumn = 15;
const std::array<const char *, ColumnCount> Titles{"Race#", "Tag#",      "RFID",   "First Name", "Last Name", "Suburb",
                                                   "State", "Club",      "Gender", "Category",   "Age",       "Course",
                                                   "Wave",  "Wave Time", "Status", "Source"};
const std::array<int, ColumnCount> Widths{75, 75, 150, 150, 150, 100, 100, 100, 75, 100, 75, 100, 75, 120, 100, 100};
// The member field of each editable column.
const std::array<TMemberField, 14> ColumnFields{
    &s_member_data::membershipnumber, &s_member_data::tagnumber, &s_member_data::rfid,     &s_member_data::firstname,
    &s_member_data::surname,          &s_member_data::Suburb,    &s_member_data::State,    &s_member_data::club,
    &s_member_data::gender,           &s_member_data::Category,  &s_member_data::agegroup, &s_member_data::Course,
    &s_member_data::WaveNo,           &s_member_data::WaveTime};

// RadioMessageHandler is a plain function pointer, so this free function passes the frame on to
// the one form through its global pointer.
bool CheckInFinishPacketCallback(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16,
                                 const uint8_t *address64)
{
    // The handler can still be called when the form is gone, for example if another handler saved
    // it and put it back later. The normal dispatch then takes the message.
    if (!vlmDrovoraCheckInFinishForm)
        return DispatchRadioMessage(link, rf, rfLength, address16, address64);
    return vlmDrovoraCheckInFinishForm->HandleStationMessage(link, rf, rfLength, address16, address64);
}

void logCheckIn(const QString &text)
{
    qCInfo(lcStations).noquote() << text;
    if (vlmLog)
        vlmLog->LogText(text);
}

// Does nothing without the member form, which holds the list. Elsewhere a save is only asked for;
// here the file is written in the same call.
void saveMembers()
{
    if (!vlmMemberDataForm)
        return;
    vlmMemberDataForm->AskMemberListSave();
    vlmMemberDataForm->SaveMemberFile();
}

} // namespace

TvlmDrovoraCheckInFinishForm::TvlmDrovoraCheckInFinishForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("vlmDrovoraCheckInFinishForm"));
    setWindowTitle(QStringLiteral("Check In"));
    setWindowFlag(Qt::FramelessWindowHint);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // The window is still hidden, so Qt holds the resize event back until the first show. By then
    // the child widgets that resizeEvent moves have been made.
    resize(750, 550);
    // Room for the four station boxes beside the caption buttons.
    setMinimumSize(600, 400);

    auto caption = [this](const char *name, const QString &text) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        // The caption buttons never take the focus, so after a click on one a typed letter still
        // reaches the form's keyPressEvent and starts a filter.
        b->setFocusPolicy(Qt::NoFocus);
        b->resize(40, 40);
        return b;
    };
    ButtonAntenna = caption("ButtonAntenna", QString());
    ButtonAntenna->setIconSize(QSize(34, 34));
    connect(ButtonAntenna, &QToolButton::clicked, this, &TvlmDrovoraCheckInFinishForm::ButtonAntennaClick);
    ButtonSettings = caption("ButtonSettings", QStringLiteral("Settings"));
    connect(ButtonSettings, &QToolButton::clicked, this, &TvlmDrovoraCheckInFinishForm::ButtonSettingsClick);
    ButtonMinimize = caption("ButtonMinimize", QStringLiteral("_"));
    connect(ButtonMinimize, &QToolButton::clicked, this, [this] { showMinimized(); });
    ButtonMaximize = caption("ButtonMaximize", QStringLiteral("[]"));
    connect(ButtonMaximize, &QToolButton::clicked, this, [this] { isMaximized() ? showNormal() : showMaximized(); });
    ButtonClose = caption("ButtonClose", QStringLiteral("X"));
    // Clearing the text first runs the filter through textChanged, so all rows allowed by the two
    // flags are back before the window closes.
    connect(ButtonClose, &QToolButton::clicked, this, [this] {
        EditFilter->clear();
        close();
    });
    LabelComputerName = new QLabel(this);
    LabelComputerName->setObjectName(QStringLiteral("LabelComputerName"));
    LabelComputerName->hide();

    // The station boxes.
    for (int i = 0; i < 4; ++i) {
        auto *title = new QLabel(QStringLiteral("Checkin #%1").arg(i + 1), this);
        StationTitles[size_t(i)] = title;
        auto *box = new QComboBox(this);
        box->setObjectName(QStringLiteral("ComboBoxCheckinComputer%1").arg(i + 1));
        box->addItem(QStringLiteral("None Available"));
        // activated comes only from a choice by the user, not from setCurrentIndex, so refilling
        // the boxes in this handler does not call it again. Index 0 is the line for no station and
        // is not logged.
        connect(box, &QComboBox::activated, this, [this, i] {
            const QString text = StationBoxes[size_t(i)]->currentText();
            if (StationBoxes[size_t(i)]->currentIndex() > 0)
                logCheckIn(QStringLiteral("Checkin #%1 chosen: %2").arg(i + 1).arg(text));
            FillStationBoxes();
        });
        StationBoxes[size_t(i)] = box;
    }

    EditFilter = new QLineEdit(this);
    EditFilter->setObjectName(QStringLiteral("EditFilter"));
    EditFilter->setGeometry(10, 60, 300, 30);
    EditFilter->installEventFilter(this);
    connect(EditFilter, &QLineEdit::textChanged, this, &TvlmDrovoraCheckInFinishForm::ApplyGridFilter);

    // Builds a filter button and the label for its count. The flag pointer must outlive the
    // button, which holds for the two calls below because they pass members of this form.
    auto flagButton = [this](const char *name, const QString &title, int x, QLabel *&number, bool *flag) {
        auto *b = new QPushButton(title, this);
        b->setObjectName(QLatin1String(name));
        b->setCheckable(true);
        b->setChecked(*flag);
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(x, 60, 110, 30);
        number = new QLabel(this);
        number->setGeometry(x + 115, 64, 50, 22);
        connect(b, &QPushButton::clicked, this, [this, flag, b] {
            *flag = !*flag;
            // The flag is the master and the button is set to match it, since Qt has already
            // toggled the checkable button by the time clicked arrives.
            b->setChecked(*flag);
            ApplyGridFilter();
        });
        return b;
    };
    ButtonChecked = flagButton("ButtonChecked", QStringLiteral("Checked"), 320, LabelChecked, &CheckedFlag);
    LabelChecked->setObjectName(QStringLiteral("LabelChecked"));
    ButtonNotChecked =
        flagButton("ButtonNotChecked", QStringLiteral("Not Checked"), 490, LabelNotChecked, &NotCheckedFlag);
    LabelNotChecked->setObjectName(QStringLiteral("LabelNotChecked"));
    auto *totalTitle = new QLabel(QStringLiteral("Total"), this);
    totalTitle->setGeometry(660, 64, 40, 22);
    LabelTotal = new QLabel(this);
    LabelTotal->setObjectName(QStringLiteral("LabelTotal"));
    LabelTotal->setGeometry(700, 64, 50, 22);

    ButtonExport = new QPushButton(QStringLiteral("Export"), this);
    ButtonExport->setObjectName(QStringLiteral("ButtonExport"));
    ButtonExport->setFocusPolicy(Qt::NoFocus);
    ButtonExport->resize(90, 30);
    connect(ButtonExport, &QPushButton::clicked, this, &TvlmDrovoraCheckInFinishForm::ButtonExportClick);

    MemberGrid = new QTableWidget(this);
    MemberGrid->setObjectName(QStringLiteral("MemberGrid"));
    MemberGrid->verticalHeader()->hide();
    MemberGrid->verticalHeader()->setDefaultSectionSize(30);
    MemberGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    MemberGrid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // cellChanged fires for every setItem as well as for typed edits. FillMemberGrid raises
    // Filling so that its own writes are not taken for corrections.
    connect(MemberGrid, &QTableWidget::cellChanged, this, &TvlmDrovoraCheckInFinishForm::GridItemChanged);
    MemberGrid->horizontalHeader()->setSortIndicatorShown(true);
    connect(MemberGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        const Qt::SortOrder order = MemberGrid->horizontalHeader()->sortIndicatorSection() == column &&
                                            MemberGrid->horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        MemberGrid->horizontalHeader()->setSortIndicator(column, order);
        MemberGrid->sortItems(column, order);
    });
    // Sets the order that the first fill uses: FillMemberGrid reads column and direction from this
    // indicator, so a chosen sort also outlasts each refill.
    MemberGrid->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);

    // The column chooser: its title strip opens and closes it.
    GroupBoxColumns = new QGroupBox(QStringLiteral("+ Edit Columns"), this);
    GroupBoxColumns->setObjectName(QStringLiteral("GroupBoxColumns"));
    // A height of 15 is the closed state, in which only the title strip shows. The two timers
    // below move the height between this and the full height.
    GroupBoxColumns->resize(160, 15);
    GroupBoxColumns->installEventFilter(this);
    // Without tracking, Qt sends move events only while a button is held, and the pointer shape
    // over the title strip would not follow the mouse.
    GroupBoxColumns->setMouseTracking(true);
    for (int i = 0; i < 12; ++i) {
        auto *box = new QCheckBox(QLatin1String(CheckInFields[size_t(i)].label), GroupBoxColumns);
        box->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        box->setGeometry(8, 20 + 22 * i, 140, 20);
        // With no TRegForm there are no stored settings to read, so each box starts checked, in
        // line with ApplyColumnSettings, which then hides nothing.
        box->setChecked(TRegForm ? TRegForm->*CheckInFields[size_t(i)].shown : true);
        // The setting is stored before the columns are applied, because ApplyColumnSettings reads
        // the stored flags and not the check boxes.
        connect(box, &QCheckBox::clicked, this, [this, i](bool on) {
            SetCheckInShowSetting(i, on);
            ApplyColumnSettings();
        });
        CheckBoxes[size_t(i)] = box;
    }
    TimerShowColumnEdit = new QTimer(this);
    TimerShowColumnEdit->setInterval(10);
    // Opens the chooser 10 pixels a tick until the last check box fits. That box starts at 20 + 22
    // * 11 = 262 and its bottom is 281, so the full height is 291; from 15 the height goes 25, 35
    // and on to 285, and the last step is cut to 291.
    connect(TimerShowColumnEdit, &QTimer::timeout, this, [this] {
        const int full = CheckBoxes[11]->geometry().bottom() + 10;
        GroupBoxColumns->resize(GroupBoxColumns->width(), std::min(full, GroupBoxColumns->height() + 10));
        if (GroupBoxColumns->height() >= full)
            TimerShowColumnEdit->stop();
    });
    TimerHideColumnEdit = new QTimer(this);
    TimerHideColumnEdit->setInterval(10);
    // Closes it the same way down. From 291 the height falls by tens to 21 and then 11; the next
    // tick finds 20 or less, sets exactly 15 and stops.
    connect(TimerHideColumnEdit, &QTimer::timeout, this, [this] {
        const int h = GroupBoxColumns->height();
        GroupBoxColumns->resize(GroupBoxColumns->width(), h <= 20 ? 15 : h - 10);
        if (h <= 20)
            TimerHideColumnEdit->stop();
    });

    AreYouThereTimer = new QTimer(this);
    AreYouThereTimer->setInterval(2500);
    connect(AreYouThereTimer, &QTimer::timeout, this, &TvlmDrovoraCheckInFinishForm::SendAreYouThere);
    // Both ticks act only while the window shows.
    RunTimerWhileShown(AreYouThereTimer, this);
    TimerAntenna = new QTimer(this);
    TimerAntenna->setInterval(240);
    connect(TimerAntenna, &QTimer::timeout, this, &TvlmDrovoraCheckInFinishForm::TimerAntennaTimer);
    RunTimerWhileShown(TimerAntenna, this);

    // All sending goes through this member, and the hub test through the next, so both can be
    // replaced without touching the code that uses them.
    Send = [](quint8 code, const QByteArray &payload, qint32 destination) {
        return SendStationPayload(code, payload, destination);
    };
    RadioDetected = StationHubDetected;

    // Only the first form claims the global pointer. The destructor clears it only if it is this
    // form's, so destroying a second one does not cut off the first.
    if (!vlmDrovoraCheckInFinishForm)
        vlmDrovoraCheckInFinishForm = this;
}

TvlmDrovoraCheckInFinishForm::~TvlmDrovoraCheckInFinishForm()
{
    // Put back only while our callback is still the installed one. If something else has installed
    // its own since, overwriting it would stop that one from receiving.
    if (ReceiveInstalled && RadioMessageHandler == &CheckInFinishPacketCallback)
        RadioMessageHandler = PreviousReceive;
    if (vlmDrovoraCheckInFinishForm == this)
        vlmDrovoraCheckInFinishForm = nullptr;
}

// The list belongs to the status form and is only borrowed here. The result is null while that
// form does not exist, so callers test it each time.
TMemberCheckInList *TvlmDrovoraCheckInFinishForm::List() const
{
    return vlmMemberCheckInStatusForm ? &vlmMemberCheckInStatusForm->CheckInList : nullptr;
}

// ---- Showing and closing ----------------------------------------------------------------

void TvlmDrovoraCheckInFinishForm::ShowFromRaceScreen()
{
    // Both flags are set before show() because showEvent reads them. KeepReceive makes this
    // showing leave the radio handler as it is, so the handler already in place stays in charge.
    FullScreen = false;
    KeepReceive = true;
    show();
    raise();
    activateWindow();
}

void TvlmDrovoraCheckInFinishForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a restore after minimizing. Loading
    // again there would repeat the question about clearing the list and drop the stations already
    // chosen.
    if (event->spontaneous() || Shown)
        return;
    Shown = true;
    if (!KeepReceive && !ReceiveInstalled) {
        PreviousReceive = RadioMessageHandler;
        RadioMessageHandler = &CheckInFinishPacketCallback;
        ReceiveInstalled = true;
    }
    // Holds for one showing only; the next plain show takes over the radio handler again.
    KeepReceive = false;
    {
        // The old grid is still in place, so filtering it now would be wasted work. FillMemberGrid
        // applies the emptied filter further down.
        const QSignalBlocker quiet(EditFilter);
        EditFilter->clear();
    }
    if (TMemberCheckInList *list = List()) {
        // The order matters here: the stored list is loaded, an empty one is filled from the race
        // statuses, and only then is the operator asked whether to clear it. A list filled from
        // the statuses can therefore be refused as well.
        list->Load();
        if (list->Count == 0)
            AddCheckedInMembers();
        const int n = list->Count;
        if (n > 0) {
            const QString text = CheckInClearQuestion(n);
            if (DialogGateway::askYesNo(text, QStringLiteral("Check In"), this))
                list->Clear();
        }
    }
    LabelComputerName->setText(GetLocalComputerName());
    FillMemberGrid();
    // Each showing starts with no stations known. The boxes are emptied too, since
    // FillStationBoxes takes the present choices from their texts and would otherwise look for
    // stations of the last showing.
    StationNames.clear();
    StationDescriptions.clear();
    UnknownLogged.clear();
    for (QComboBox *box : StationBoxes) {
        const QSignalBlocker quiet(box);
        box->clear();
    }
    FillStationBoxes();
    GroupBoxColumns->resize(GroupBoxColumns->width(), 15);
    // Draws the hub button at once instead of leaving it blank until the first tick, 240 ms later.
    TimerAntennaTimer();
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
    for (QWidget *w : {static_cast<QWidget *>(ButtonMaximize), static_cast<QWidget *>(ButtonMinimize)})
        w->setVisible(!FullScreen);
    // Called here as well as from resizeEvent: hiding or showing two buttons changes the room for
    // the station boxes even when the window's size stays the same.
    ArrangeTitleBand();
    if (FullScreen) {
        setGeometry(screen);
    } else {
        // Only a window without remembered bounds is centred. On a 1920 by 1080 screen its corner
        // goes to 960 - 375 = 585 and 540 - 275 = 265.
        if (WindowedBounds.isNull())
            WindowedBounds = QRect(screen.width() / 2 - 375, screen.height() / 2 - 275, 750, 550);
        setGeometry(WindowedBounds);
        if (WindowedMaximized)
            showMaximized();
    }
    qCInfo(lcStations).noquote() << "check-in list: shown" << (FullScreen ? "full screen" : "windowed");
    // The form itself takes the focus, so the first letter or digit typed goes to keyPressEvent
    // and not into a grid cell.
    setFocus();
}

void TvlmDrovoraCheckInFinishForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // A refused close leaves the window open, so nothing below may run: the handler must stay
    // installed and the callback unused.
    if (!event->isAccepted())
        return;
    Shown = false;
    saveMembers();
    if (!FullScreen) {
        // The bounds are kept only from the normal state. Taking them while maximized would lose
        // the size to which the window should return.
        WindowedMaximized = isMaximized();
        if (!WindowedMaximized)
            WindowedBounds = geometry();
    }
    // Full screen is the default for the next showing; ShowFromRaceScreen has to ask for a window
    // each time.
    FullScreen = true;
    if (ReceiveInstalled) {
        if (RadioMessageHandler == &CheckInFinishPacketCallback)
            RadioMessageHandler = PreviousReceive;
        ReceiveInstalled = false;
    }
    if (ReturnCallback) {
        // The callback is moved out and the member cleared before the call, so it runs once, and a
        // new one set during the call is not wiped afterwards.
        auto callback = std::move(ReturnCallback);
        ReturnCallback = nullptr;
        callback(ReturnData);
    }
}

void TvlmDrovoraCheckInFinishForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ArrangeTitleBand();
    const int w = width();
    ButtonExport->move(w - 100, 60);
    EditFilter->resize(std::max(100, std::min(300, ButtonExport->x() - 10 - EditFilter->x())), EditFilter->height());
    GroupBoxColumns->move(w - 170, 95);
    // The chooser opens downwards over the grid, which starts 20 pixels below the chooser's top,
    // so it has to lie above the grid.
    GroupBoxColumns->raise();
    MemberGrid->setGeometry(10, 115, w - 20, std::max(100, height() - 125));
}

// Places the buttons from the right edge in steps of 45, close button first, and gives the rest of
// the band to the station boxes. The minimize and maximize buttons take no place while hidden.
void TvlmDrovoraCheckInFinishForm::ArrangeTitleBand()
{
    int x = width() - 45;
    for (QToolButton *b : {ButtonClose, ButtonMaximize, ButtonMinimize, ButtonSettings, ButtonAntenna}) {
        if (b->isHidden() && (b == ButtonMaximize || b == ButtonMinimize))
            continue;
        b->move(x, 5);
        x -= 45;
    }
    // The station boxes share the band left of the caption buttons, so that
    // none covers one at any width.
    const int band = std::max(0, x + 45 - 10 - 10);
    // At a width of 750 with five buttons x ends at 480, so the band is 505 and each box (505 -
    // 30) / 4 = 118 wide. The last box ends at 512 and the leftmost button starts at 525. On wide
    // windows the boxes stop growing at 170.
    const int boxWidth = std::min(170, std::max(0, (band - 3 * 10) / 4));
    for (int i = 0; i < 4; ++i) {
        const int left = 10 + (boxWidth + 10) * i;
        StationTitles[size_t(i)]->setGeometry(left, 5, boxWidth, 18);
        StationBoxes[size_t(i)]->setGeometry(left, 24, boxWidth, 26);
    }
}

// ---- Keys and the column chooser -----------------------------------------------------------

void TvlmDrovoraCheckInFinishForm::keyPressEvent(QKeyEvent *event)
{
    // A plain letter or digit typed outside the filter and the grid starts a new filter with that
    // character. The grid is left out because typing there edits a cell.
    const QString text = event->text();
    const bool alnum = text.size() == 1 && text.at(0).unicode() < 128 && text.at(0).isLetterOrNumber();
    if (alnum && !EditFilter->hasFocus() && !MemberGrid->hasFocus()) {
        EditFilter->setFocus();
        EditFilter->setText(text);
        EditFilter->setCursorPosition(1);
        // The event is used up here. The character is already in the filter, and the next ones go
        // there by themselves because it now has the focus.
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TvlmDrovoraCheckInFinishForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EditFilter && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The filter works on every change of text, so Enter is not needed to apply it and clears
        // it just as Escape does, ready for the next search.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            EditFilter->clear();
            EditFilter->clearFocus();
            setFocus();
            return true;
        }
    }
    if (watched == GroupBoxColumns) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && mouse->position().y() < 15) {
                GroupBoxColumns->raise();
                // Both timers stop before one starts, so they never pull against each other. A
                // click halfway through the move, say at a height of 125, closes the chooser,
                // since anything above 20 counts as open.
                TimerShowColumnEdit->stop();
                TimerHideColumnEdit->stop();
                (GroupBoxColumns->height() <= 20 ? TimerShowColumnEdit : TimerHideColumnEdit)->start();
                return true;
            }
        } else if (event->type() == QEvent::MouseMove) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            GroupBoxColumns->setCursor(mouse->position().y() < 15 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Columns without an entry in CheckInFields are never hidden. This has to run after the column
// count is set, as it is in FillMemberGrid.
void TvlmDrovoraCheckInFinishForm::ApplyColumnSettings()
{
    for (const s_check_in_field &f : CheckInFields)
        MemberGrid->setColumnHidden(f.grid_column, TRegForm && !(TRegForm->*f.shown));
}

// ---- The grid -------------------------------------------------------------------------------

void TvlmDrovoraCheckInFinishForm::UpdateCounts()
{
    TMemberCheckInList *list = List();
    const int checked = list ? list->Count : 0;
    const int total = vlmMemberDataForm ? vlmMemberDataForm->MemberCount : 0;
    LabelChecked->setText(QString::number(checked));
    LabelTotal->setText(QString::number(total));
    // Worked out from the other two numbers, not counted: 200 members with 60 on the list give
    // 140.
    LabelNotChecked->setText(QString::number(total - checked));
}

// Goes from a grid row to the store's own record, so a change to the result changes the store. The
// index is valid only while MemberList keeps the order it had at the last fill; a row without
// items or an index out of range gives null.
s_member_data_ptr TvlmDrovoraCheckInFinishForm::RowMember(int row) const
{
    const QTableWidgetItem *item = MemberGrid->item(row, 0);
    if (!item || !vlmMemberDataForm)
        return nullptr;
    const int index = item->data(MemberRole).toInt();
    const QList<s_member_data_ptr> &members = vlmMemberDataForm->MemberList;
    return index >= 0 && index < members.size() ? members[index] : nullptr;
}

void TvlmDrovoraCheckInFinishForm::FillMemberGrid()
{
    Filling = true;
    MemberGrid->hide();
    // With live sorting a row would move as soon as its cell in the sort column was set, and the
    // rest of its cells would land in another row. The rows are sorted once, after the loop.
    MemberGrid->setSortingEnabled(false);
    MemberGrid->clear();
    MemberGrid->setColumnCount(ColumnCount);
    QStringList titles;
    for (const char *t : Titles)
        titles << QLatin1String(t);
    MemberGrid->setHorizontalHeaderLabels(titles);
    for (int c = 0; c < ColumnCount; ++c)
        MemberGrid->setColumnWidth(c, Widths[size_t(c)]);
    const QList<s_member_data_ptr> members =
        vlmMemberDataForm ? vlmMemberDataForm->MemberList : QList<s_member_data_ptr>();
    MemberGrid->setRowCount(int(members.size()));
    TMemberCheckInList *list = List();
    // One look-up a member, not a pass over the checked-in list.
    const TCheckedInSet checkedIn = list ? list->CheckedInLookup() : TCheckedInSet();
    for (int r = 0; r < int(members.size()); ++r) {
        const s_member_data_ptr &m = members[r];
        // A null entry keeps its row but gets no cells. RowMember returns null for it, and any
        // filter text or single status flag hides it.
        if (!m)
            continue;
        for (int c = 0; c < 14; ++c) {
            auto *item = new QTableWidgetItem(ColumnFields[size_t(c)].of(*m));
            item->setData(MemberRole, r);
            MemberGrid->setItem(r, c, item);
        }
        const bool in = checkedIn(*m);
        // The text 1 or 2 is what ApplyGridFilter compares for the two flags and also picks the
        // icon, so these values must agree in all three places. Ascending order puts the
        // checked-in members first.
        auto *status = new QTableWidgetItem(QString::number(in ? 1 : 2));
        status->setFlags(status->flags() & ~Qt::ItemIsEditable);
        status->setTextAlignment(Qt::AlignCenter);
        if (il && il->hj_icons)
            status->setIcon(il->hj_icons->GetBitmap(in ? 1 : 2));
        MemberGrid->setItem(r, StatusColumn, status);
        auto *source = new QTableWidgetItem(m->checkinsource);
        source->setFlags(source->flags() & ~Qt::ItemIsEditable);
        MemberGrid->setItem(r, SourceColumn, source);
    }
    MemberGrid->sortItems(MemberGrid->horizontalHeader()->sortIndicatorSection(),
                          MemberGrid->horizontalHeader()->sortIndicatorOrder());
    Filling = false;
    UpdateCounts();
    ApplyColumnSettings();
    // The rows are new and newly sorted, so the filter has to be run over them again before the
    // grid is shown.
    ApplyGridFilter();
    MemberGrid->show();
}

// A row must pass both tests. The text may stand in any of the sixteen columns, hidden ones
// included, in either case; the status test applies only when exactly one flag is set. Checked
// alone gives 1, Not Checked alone gives 2, and both or neither leave it empty and keep all.
void TvlmDrovoraCheckInFinishForm::ApplyGridFilter()
{
    const QString text = EditFilter->text();
    // One selection flag alone keeps only its kind of member.
    QString status;
    if (CheckedFlag != NotCheckedFlag)
        status = CheckedFlag ? QStringLiteral("1") : QStringLiteral("2");
    for (int r = 0; r < MemberGrid->rowCount(); ++r) {
        bool keep = true;
        if (!text.isEmpty()) {
            keep = false;
            for (int c = 0; c < ColumnCount && !keep; ++c)
                if (const QTableWidgetItem *item = MemberGrid->item(r, c))
                    keep = item->text().contains(text, Qt::CaseInsensitive);
        }
        if (keep && !status.isEmpty()) {
            const QTableWidgetItem *item = MemberGrid->item(r, StatusColumn);
            keep = item && item->text() == status;
        }
        MemberGrid->setRowHidden(r, !keep);
    }
}

void TvlmDrovoraCheckInFinishForm::GridItemChanged(int row, int column)
{
    // Leaves out the fill's own writes and the Status and Source columns, which have no entry in
    // ColumnFields.
    if (Filling || column < 0 || column >= 14)
        return;
    const s_member_data_ptr m = RowMember(row);
    const QTableWidgetItem *item = MemberGrid->item(row, column);
    if (!m || !item)
        return;
    // A copy of the whole record, taken before the field is set, because MemberChanged is given
    // the old values beside the new ones. Copied later, the two would be equal.
    const s_member_data before = *m;
    ColumnFields[size_t(column)].set(*m, item->text());
    // Saved when the window closes; the lookups follow at once, and the
    // list's save is asked as after any edit.
    if (vlmMemberDataForm) {
        vlmMemberDataForm->MemberChanged(m.get(), before);
        vlmMemberDataForm->AskMemberListSave();
    }
}

// ---- Stations -------------------------------------------------------------------------------

void TvlmDrovoraCheckInFinishForm::SendAreYouThere()
{
    if (!isVisible() || !RadioDetected())
        return;
    Send(MSG_RFID_ARE_YOU_THERE, QByteArray(), 0);
}

// Rebuilds the four boxes from the stations heard and keeps each box's choice. The texts of all
// the boxes are read first, since clearing a box loses its own.
void TvlmDrovoraCheckInFinishForm::FillStationBoxes()
{
    QStringList shown;
    for (QComboBox *box : StationBoxes)
        shown << box->currentText();
    auto itemText = [this](int i) {
        return StationDescriptions[i].isEmpty() ? StationNames[i]
                                                : StationNames[i] + QStringLiteral(" - ") + StationDescriptions[i];
    };
    for (int b = 0; b < 4; ++b) {
        const QString &now = shown[b];
        int kept = -1;
        for (int i = 0; i < StationNames.size() && kept < 0; ++i) {
            const QString &name = StationNames[i];
            // Matches by name, so a choice survives a new description. The three characters after
            // the name must be the separator: the text Gate 10 - East starts with Gate 1, but what
            // follows is not the separator, so only Gate 10 matches.
            if (now == name || (now.startsWith(name) && now.mid(name.size(), 3) == QLatin1String(" - ")))
                kept = i;
        }
        QComboBox *box = StationBoxes[size_t(b)];
        const QSignalBlocker quiet(box);
        box->clear();
        int keptItem = 0;
        for (int i = 0; i < StationNames.size(); ++i) {
            bool elsewhere = false;
            for (int o = 0; o < 4; ++o)
                if (o != b && shown[o] == StationNames[i])
                    elsewhere = true;
            if (elsewhere)
                continue;
            box->addItem(itemText(i));
            // The count after adding is one more than the item's index, which is its index once
            // the line for no station is put in front. The second station added gives 2 and ends
            // up at index 2.
            if (i == kept)
                keptItem = box->count();
        }
        box->insertItem(0, box->count() > 0 ? QStringLiteral("None Selected") : QStringLiteral("None Available"));
        box->setCurrentIndex(keptItem);
    }
}

// Tells whether a message's station is one the operator picked. An item shows name and description
// joined, so the description is looked for inside the text. An empty one would be found in every
// text, so callers refuse it first.
int TvlmDrovoraCheckInFinishForm::SelectedStationBox(const QByteArray &description) const
{
    const QString text = QString::fromLatin1(description);
    for (int b = 0; b < 4; ++b) {
        const QComboBox *box = StationBoxes[size_t(b)];
        if (box->currentIndex() > 0 && box->currentText().contains(text, Qt::CaseSensitive))
            return b;
    }
    return -1;
}

bool TvlmDrovoraCheckInFinishForm::HandleStationMessage(xbee_port *, const quint8 *rf, int rfLength, quint16,
                                                        const quint8 *)
{
    xbee_message msg;
    if (UnpackStationMessage(rf, rfLength, msg))
        TakeStationMessage(msg.type, QByteArray(reinterpret_cast<const char *>(msg.payload.data()), msg.length),
                           msg.sender);
    // While this handler is installed a frame ends here, also when it cannot be unpacked or has a
    // code the switch does not know; it is not passed on to the normal dispatch.
    return true;
}

void TvlmDrovoraCheckInFinishForm::TakeStationMessage(quint8 code, const QByteArray &payload, qint32 sender)
{
    const auto *p = reinterpret_cast<const quint8 *>(payload.constData());
    const int n = int(payload.size());
    switch (code) {
    case MSG_RFID_I_AM_HERE: {
        s_station_announce a;
        if (!ReadStationAnnounce(p, n, a)) {
            qCWarning(lcStations) << "check-in list: malformed announcement ignored";
            return;
        }
        if (a.name.isEmpty() || a.name.size() > STATION_NAME_MAX)
            return;
        const QString name = QString::fromLatin1(a.name);
        const QString description = QString::fromLatin1(a.description);
        int at = -1;
        // A station is known by its name without regard to case. The two lists run side by side,
        // so an entry is always added to both.
        for (int i = 0; i < StationNames.size(); ++i)
            if (StationNames[i].compare(name, Qt::CaseInsensitive) == 0)
                at = i;
        // Stations answer every poll; refilling unchanged boxes would only
        // close a list the operator has open.
        if (at >= 0 && StationDescriptions[at] == description)
            return;
        if (at < 0) {
            StationNames << name;
            StationDescriptions << description;
            logCheckIn(QStringLiteral("check-in list: station %1 heard (%2)").arg(name, description));
        } else {
            StationDescriptions[at] = description;
        }
        FillStationBoxes();
        return;
    }
    case MSG_RFID_CHECK_IN: {
        s_station_check_in c;
        if (!ReadStationCheckIn(p, n, c)) {
            qCWarning(lcStations) << "check-in list: malformed check-in ignored";
            return;
        }
        // Check-ins from a station not picked in any box get no echo, so they remain
        // unacknowledged at the station and can be taken once it is picked.
        if (c.description.isEmpty() || SelectedStationBox(c.description) < 0 || !vlmMemberDataForm)
            return;
        // The key is whichever value found the member: the tag if it is known here, otherwise the
        // number. The echo carries it back with the station's description.
        QByteArray key = c.rfid;
        s_member_data_ptr m =
            c.rfid.isEmpty() ? nullptr : vlmMemberDataForm->FindMemberByRFID(QString::fromLatin1(c.rfid));
        if (!m && !c.number.isEmpty()) {
            m = vlmMemberDataForm->FindMemberByNumber(QString::fromLatin1(c.number));
            key = c.number;
        }
        if (!m) {
            const QString who = QString::fromLatin1(c.number) + QLatin1Char(' ') + QString::fromLatin1(c.description);
            // The station repeats an unanswered check-in, so each pair of number and station is
            // logged once a showing and not at every repeat. No echo is sent for an unknown
            // member.
            if (!UnknownLogged.contains(who)) {
                UnknownLogged.insert(who);
                logCheckIn(QStringLiteral("check-in list: member %1 of %2 unknown")
                               .arg(QString::fromLatin1(c.number), QString::fromLatin1(c.description)));
            }
            return;
        }
        m->checkinsource = QString::fromLatin1(c.description);
        TMemberCheckInList *list = List();
        if (list && !list->IsCheckedIn(*m)) {
            list->Add(m);
            logCheckIn(QStringLiteral("check-in list: member %1 checked in at %2")
                           .arg(m->membershipnumber, QString::fromLatin1(c.description)));
            FillMemberGrid();
        }
        // Sent also when the member was already on the list: a repeat means that the first echo
        // may have been lost, and without another the station would go on sending.
        Send(MSG_RFID_CHECK_IN, BuildStationCheckInEcho(c.description, key), 0);
        return;
    }
    case MSG_RFID_CONNECTED: {
        s_station_check_in_edit e;
        if (!ReadStationCheckInEdit(p, n, e)) {
            qCWarning(lcStations) << "check-in list: malformed correction ignored";
            return;
        }
        // As with check-ins, a correction from a station that is not picked is neither applied nor
        // answered.
        if (e.description.isEmpty() || SelectedStationBox(e.description) < 0 || !vlmMemberDataForm)
            return;
        const s_member_data_ptr m = vlmMemberDataForm->FindMemberByNumber(QString::fromLatin1(e.number));
        // The field arrives as an index into CheckInFields, so it is checked against the table's
        // size before use. The order of that table is therefore part of the message format.
        if (m && e.field < CheckInFields.size()) {
            const TMemberField &field = CheckInFields[e.field].field;
            const QString value = QString::fromLatin1(e.value);
            // A repeated correction finds the value already set and skips the save, the log line
            // and the refill; only the echo goes out again.
            if (field.of(*m) != value) {
                const s_member_data before = *m;
                field.set(*m, value);
                vlmMemberDataForm->MemberChanged(m.get(), before);
                saveMembers();
                logCheckIn(QStringLiteral("check-in list: member %1 %2 set to %3")
                               .arg(QString::fromLatin1(e.number), QLatin1String(CheckInFields[e.field].label), value));
                FillMemberGrid();
            }
        }
        // Answered in every case, so the station drops a correction the
        // finish cannot apply.
        Send(MSG_RFID_CONNECTED, payload, sender);
        return;
    }
    default:
        return;
    }
}

// Fills an empty list from the race statuses. Only when at least one member has status 4 are the
// others taken as checked in: with 2 of 50 at status 4, 48 are added. With none at 4 the statuses
// do not tell the members apart, and the list stays empty.
void TvlmDrovoraCheckInFinishForm::AddCheckedInMembers()
{
    TMemberCheckInList *list = List();
    if (!list || !vlmMemberDataForm)
        return;
    // The statuses are read whole: a pass the race screen has under way (a
    // big centre's is made a slice a turn) is made now.
    if (vlmMemberDataForm->BeforeStatusesWritten)
        vlmMemberDataForm->BeforeStatusesWritten();
    bool anyMissing = false;
    for (const s_member_data_ptr &m : std::as_const(vlmMemberDataForm->MemberList))
        if (m && m->racestatus == 4)
            anyMissing = true;
    if (!anyMissing)
        return;
    for (const s_member_data_ptr &m : std::as_const(vlmMemberDataForm->MemberList))
        if (m && m->racestatus != 4)
            list->Add(m);
}

// ---- Export, settings and the hub ---------------------------------------------------------

bool TvlmDrovoraCheckInFinishForm::ExportStatus(const QString &path)
{
    // Exports what the grid shows: filtered rows are left out and the rest keep the sorted order.
    // The result tells whether the file was written.
    QList<s_member_data_ptr> rows;
    for (int r = 0; r < MemberGrid->rowCount(); ++r)
        if (!MemberGrid->isRowHidden(r))
            if (s_member_data_ptr m = RowMember(r))
                rows << m;
    TMemberCheckInList *list = List();
    return SaveFileWhole(path, CheckInStatusExport(rows, list ? list->CheckedInLookup() : TCheckedInSet()));
}

void TvlmDrovoraCheckInFinishForm::ButtonExportClick()
{
    const QString memberExport = QStringLiteral("Member Data Export (*.csv)");
    const QString statusExport = QStringLiteral("Simplified Status Export (*.csv)");
    // Preselects the simplified export. The dialog puts the chosen filter back into this variable,
    // and the comparison below decides on it, so the two texts must be the ones handed to the
    // dialog.
    QString chosen = statusExport;
    QString path = DialogGateway::getSaveFileName(QStringLiteral("Export"), QString(),
                                                  memberExport + QStringLiteral(";;") + statusExport, &chosen, this);
    if (path.isEmpty())
        return;
    // Only a name without any suffix gets one: runners becomes runners.csv, while runners.txt
    // stays as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    // The member export may call this after the window has been destroyed. The guarded pointer is
    // then null, and the message is shown without an owner instead of using a dead one.
    const auto told = [form = QPointer<TvlmDrovoraCheckInFinishForm>(this), path](bool ok) {
        if (!ok)
            DialogGateway::message(QStringLiteral("The export could not be written to %1").arg(path),
                                   QStringLiteral("Export"), QMessageBox::Ok, QMessageBox::Ok,
                                   DialogGateway::Icon::Warning, form);
    };
    // The member file is written without holding the screen; told when it ends.
    if (chosen != memberExport)
        told(ExportStatus(path));
    else if (vlmMemberDataForm)
        vlmMemberDataForm->ExportMemberFile(path, told);
    else
        told(false);
}

void TvlmDrovoraCheckInFinishForm::ButtonSettingsClick()
{
    EditFilter->clear();
    if (vlmSettingsForm)
        vlmSettingsForm->ShowModal();
    // The refill also applies the column settings and counts again, so changes made while the
    // settings were open show up.
    FillMemberGrid();
}

void TvlmDrovoraCheckInFinishForm::ButtonAntennaClick()
{
    ChooseStationHubPort(ButtonAntenna);
}

void TvlmDrovoraCheckInFinishForm::TimerAntennaTimer()
{
    if (isVisible())
        DrawStationHubButton(ButtonAntenna);
}
