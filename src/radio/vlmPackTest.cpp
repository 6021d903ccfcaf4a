/*
 * Runs a test window that displays the live state of the radio link and feeds made-up units, flags
 * and events into the running program. Timers copy the send queue, the unit table, the two race
 * slots and the connection counters into grids, while the buttons change UnitTable records in
 * place or call the screens registered in RadioLinks. Showing the window starts a polling timer,
 * which waits for TSerial and the race screen, then lays out the grids and starts the refresh
 * timers; hiding the window stops those refreshes. Messages from the radio services come back
 * through a small adapter registered in RadioLinks.radioTestScreen, which the destructor
 * withdraws.
 */
#include "radio/vlmPackTest.h"

#include "core/HandlerConnect.h"
#include "core/Registry.h"
#include "core/TShape.h"
#include "core/TimeText.h"
#include "platform/PlatformClock.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioScreenLinks.h"
#include "radio/RadioSendQueue.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitDataSyncTest.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee.h"
#include "radio/xbee_at.h"
#include "radio/xbee_message.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>

// Stays null while no form exists, in which case ShowRadioTestScreen returns false. The destructor
// clears it, but only if it still points at the form being destroyed.
TPackTestForm *PackTestForm = nullptr;

namespace {

const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);

// Pads to two hex digits, so 5 gives "(0x05)".
QString byteText(uint8_t b)
{
    return QString::asprintf("(0x%02X)", b);
}

// Takes the high byte first, the order in which AT values stand in the frame: 0x33 and 0x32 give
// "(0x3332)".
QString wordText(uint8_t hi, uint8_t lo)
{
    return QString::asprintf("(0x%02X%02X)", hi, lo);
}

// Writes beyond the grid's size are dropped without notice, so a caller has to set the row count
// before filling new rows.
void setCell(QTableWidget *grid, int row, int column, const QString &text)
{
    if (row >= grid->rowCount() || column >= grid->columnCount())
        return;
    // A QTableWidget cell has no item until one is set, so the first write creates it and the grid
    // takes ownership.
    QTableWidgetItem *item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    // The refresh timers rewrite the same cells many times a second; leaving equal text alone
    // avoids needless change signals and repaints.
    if (item->text() != text)
        item->setText(text);
}

// A cell that was never written has no item and reads as empty text, which ShowHubUnitInfo treats
// as a free place.
QString cellText(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

// Takes columns before rows, the reverse of the QTableWidget constructor. Without header texts the
// horizontal header is hidden, and such grids carry their labels in ordinary cells instead.
QTableWidget *makeGrid(QWidget *parent, int columns, int rows, const QStringList &header = {})
{
    auto *grid = new QTableWidget(rows, columns, parent);
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (header.isEmpty())
        grid->horizontalHeader()->hide();
    else
        grid->setHorizontalHeaderLabels(header);
    grid->verticalHeader()->setDefaultSectionSize(18);
    return grid;
}

// A record counts only with both a non-zero serial and the in-use bit. All the button actions that
// walk UnitTable rely on this test to pass over vacant places.
bool inUse(const s_unit_data &u)
{
    return u.serial != 0 && (u.flags & UNIT_FLAG_IN_USE);
}

// Least significant byte first, as in the hub's replies: 0A 00 00 00 gives 10. The bytes are
// widened before the shift so that a top byte of 0x80 or more does not shift into the sign bit of
// an int.
quint32 readU32(const uint8_t *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Most significant byte first, as the ids stand in a queued radio message: 00 00 00 0A gives 10.
// Mixing this up with readU32 would turn 10 into 167772160.
quint32 readBe32(const uint8_t *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

} // namespace

// Describes a serialized API frame for the queue grid: AT commands as "Modem -> ...", transmit
// requests as "destination -> message". Other frame types, frames too short to hold the needed
// bytes, and a transmit type that does not belong to the given family give an empty text.
QString GetQueueFrameInfo(const uint8_t *frame, int length, int family)
{
    // The API id is the fourth byte, after the start byte and the two length bytes.
    if (!frame || length < 4)
        return QString();
    const uint8_t api = frame[3];
    // Positions past the end read as 0, so the value bytes of a short AT frame can be printed
    // without a length check at each use.
    auto at = [&](int i) -> uint8_t { return i < length ? frame[i] : 0; };
    // In an AT command frame byte 4 is the frame id, bytes 5 and 6 are the two command letters,
    // and the value starts at byte 7.
    if (api == 0x08) {
        if (length < 7)
            return QString();
        const char a = char(frame[5]);
        const char b = char(frame[6]);
        int n = xbee_at_command_index(a, b);
        // The 900 MHz family numbers CE among its own commands as its
        // coordinator setting (2); the 2.4 GHz family's CE is Coordinator Enable.
        if (family == 1 && n == XBEE_AT_CE)
            n = 2;
        struct Name
        {
            int number;
            const char *text;
            int valueBytes; // 0 none, 1 one byte, 2 two bytes
        };
        // Keyed by the command number rather than by position, because the numbers have a gap
        // between 22 and 26. Number 7 with a value byte of 0x0C gives "Modem -> Channel (0x0C)"; a
        // number not listed falls through to "Unknown" with the two letters.
        static const Name names[] = {{1, "End Device Setting", 1},
                                     {2, "Coordinator Setting", 1},
                                     {3, "Apply Changes", 0},
                                     {4, "Association Indication", 0},
                                     {5, "Active Scan", 0},
                                     {6, "Coordinator Enable", 1},
                                     {7, "Channel", 1},
                                     {8, "Force Disassociation", 0},
                                     {9, "Destination Address High", 2},
                                     {10, "Destination Address Low", 2},
                                     {11, "Destination Node", 0},
                                     {12, "Disassociation Sleep Period", 2},
                                     {13, "Energy Scan", 0},
                                     {14, "PAN ID", 2},
                                     {15, "MY Address", 2},
                                     {16, "Node Discover", 0},
                                     {17, "Node Identifier", 0},
                                     {18, "Scan Channels", 0},
                                     {19, "Sleep Mode", 1},
                                     {20, "Cyclic Sleep Period", 2},
                                     {21, "Time Before Sleep", 2},
                                     {22, "Write", 0},
                                     {26, "Nework Hops Setting", 1}};
        for (const Name &name : names) {
            if (name.number != n)
                continue;
            QString text = QStringLiteral("Modem -> ") + QLatin1String(name.text);
            if (name.valueBytes == 1)
                text += QLatin1Char(' ') + byteText(at(7));
            else if (name.valueBytes == 2)
                text += QLatin1Char(' ') + wordText(at(7), at(8));
            return text;
        }
        return QStringLiteral("Modem -> ") + QStringLiteral("Unknown (") + QLatin1Char(a) + QLatin1Char(b) +
               QLatin1Char(')');
    }
    // The payload starts at byte 8 of a 0x01 frame and at byte 17 of a 0x10 frame, and the
    // destination id lies four bytes into it, hence 12 and 21.
    int at_destination = -1;
    if (api == 0x01 && family == XBEE_FAMILY_24)
        at_destination = 12;
    else if (api == 0x10 && family == XBEE_FAMILY_900)
        at_destination = 21;
    // Four id bytes and the message type after them must be present, so a 0x01 frame needs at
    // least 17 bytes.
    if (at_destination < 0 || length < at_destination + 5)
        return QString();
    // The id is read unsigned, so a destination of -1, as SendFakeAnnouncement uses, appears as
    // 4294967295.
    const quint32 destination = readBe32(frame + at_destination);
    return QString::number(destination) + QStringLiteral(" -> ") + GetRadioMessageText(frame[at_destination + 4]);
}

// Keeps the number in the text even when it has no name: 4 gives "4 - In Progress" and 9 gives "9
// - Unknown".
QString GetRaceStateText(int state)
{
    static const char *const names[] = {"Setup", "Idle", "Armed", "Start", "In Progress", "Finished", "Save", "Delete"};
    const QString name = state >= 0 && state < 8 ? QLatin1String(names[state]) : QStringLiteral("Unknown");
    return QString::number(state) + QStringLiteral(" - ") + name;
}

// Builds the 16 cells of one unit row in the column order of the labels that InitViews writes.
// Cell 0 stays empty because the row number there belongs to InitViews. For the hub row, cells
// that have no meaning for a hub are left blank.
QStringList GetPackTestUnitRow(const s_unit_data &u, bool hubRow)
{
    QStringList c(16);
    // The hub's own type value is ignored here, so it can never fill the cells meant for gates or
    // start devices.
    const bool gate = IsGateType(u.type) && !hubRow;
    const bool startDevice = IsStartDeviceType(u.type) && !hubRow;
    const auto mark = [](bool b) { return b ? QStringLiteral("v") : QStringLiteral("x"); };
    c[1] = QString::number(u.state);
    c[2] = QString::number(u.type);
    c[3] = gate ? mark(u.flags & UNIT_FLAG_END_GATE) : QString();
    // Shown unsigned, so a negative serial appears as a large positive number.
    c[4] = QString::number(quint32(u.serial));
    QString address;
    for (quint8 b : u.address64)
        address += QString::asprintf("%02X", b);
    c[5] = address;
    // The version is held in hundredths: 120 is shown as 1.20 and 105 as 1.05.
    c[6] = QString::asprintf("%d.%02d", u.version / 100, u.version % 100);
    c[7] = GetUnitIdText(&u);
    c[8] = QString::number(u.lane_order);
    c[9] = QString::number(u.clock_offset);
    c[10] = hubRow ? QString() : mark(u.flags & UNIT_FLAG_CLOCK_SYNCED);
    c[11] = QString::asprintf("%08X", u.flags);
    c[12] = QString::number(u.unanswered);
    // This column has two meanings: for gates it is the in-use mark, for start devices a letter
    // code. Other types leave it blank.
    if (gate) {
        c[13] = mark(u.flags & UNIT_FLAG_IN_USE);
    } else if (startDevice) {
        const quint32 f = u.flags;
        // Several of these bits may be set at once and the first match wins, so the order matters.
        // A simulated gun has 7 in its low flag bits, which includes 0x04, and therefore shows
        // "G".
        c[13] = (f & 0x04)   ? QStringLiteral("G")
                : (f & 0x08) ? QStringLiteral("TG")
                : (f & 0x10) ? QStringLiteral("W")
                : (f & 0x20) ? QStringLiteral("L")
                : (f & 0x40) ? QStringLiteral("T")
                             : QStringLiteral("NG");
    }
    c[14] = gate ? mark(u.flags & UNIT_FLAG_RACE_SYNCED) : QString();
    c[15] = hubRow ? QString() : mark(u.flags & UNIT_FLAG_SLEEPING);
    return c;
}

// Builds all widgets and timers but starts no timer. The grids get provisional sizes here;
// InitViews sets the row counts and labels that the refresh handlers depend on, each time the
// window is shown.
TPackTestForm::TPackTestForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle(QStringLiteral("Testing"));
    resize(1280, 900);
    auto *outer = new QVBoxLayout(this);
    ScrollBox = new QScrollArea(this);
    ScrollBox->setWidgetResizable(true);
    outer->addWidget(ScrollBox, 1);
    auto *content = new QWidget;
    ScrollBox->setWidget(content);
    auto *grid = new QGridLayout(content);

    // Race clock and link lamps.
    auto *clockBox = new QGroupBox(QStringLiteral("Clock and link"), content);
    auto *clockLayout = new QGridLayout(clockBox);
    Label1 = new QLabel(clockBox);
    Label6 = new QLabel(clockBox);
    Label8 = new QLabel(clockBox);
    clockLayout->addWidget(Label1, 0, 0, 1, 2);
    clockLayout->addWidget(Label6, 1, 0, 1, 2);
    clockLayout->addWidget(Label8, 2, 0, 1, 2);
    // The position in this list is the index Timer1Timer passes to its lamp function, so a lamp
    // can only be added or moved by changing both places.
    const char *lampNames[] = {"2.4GHz", "900MHz", "CommsOpen", "CommsDongle", "CommsUSB", "Connected", "Disconnected"};
    for (int i = 0; i < 7; ++i) {
        Lamps[size_t(i)] = new TShape(clockBox);
        Lamps[size_t(i)]->setFixedSize(16, 16);
        clockLayout->addWidget(Lamps[size_t(i)], 3 + i, 0);
        clockLayout->addWidget(new QLabel(QLatin1String(lampNames[i]), clockBox), 3 + i, 1);
    }
    grid->addWidget(clockBox, 0, 0);

    // Race data.
    auto *raceBox = new QGroupBox(QStringLiteral("Race Data"), content);
    auto *raceLayout = new QHBoxLayout(raceBox);
    // The two race grids have the same nine rows; StringGrid2 shows slot 0 and StringGrid3 slot 1
    // in RefreshUnitViews.
    StringGrid2 = makeGrid(raceBox, 2, 9);
    StringGrid3 = makeGrid(raceBox, 2, 9);
    for (QTableWidget *g : {StringGrid2, StringGrid3}) {
        auto *v = new QVBoxLayout;
        v->addWidget(new QLabel(g == StringGrid2 ? QStringLiteral("Current") : QStringLiteral("Next"), raceBox));
        v->addWidget(g);
        raceLayout->addLayout(v);
    }
    grid->addWidget(raceBox, 0, 1);

    // Counters.
    StringGrid4 = makeGrid(content, 2, 13);
    grid->addWidget(StringGrid4, 0, 2);

    // Units.
    StringGrid6 = makeGrid(content, 16, 47);
    StringGrid6->setMinimumHeight(300);
    grid->addWidget(StringGrid6, 1, 0, 1, 3);

    // Hub info.
    auto *hubBox = new QGroupBox(QStringLiteral("Dongle Info"), content);
    auto *hubLayout = new QGridLayout(hubBox);
    // Starts without rows, because ShowHubUnitInfo adds one for each new unit the hub reports.
    StringGrid8 = makeGrid(hubBox, 3, 0, {QStringLiteral("Index"), QStringLiteral("Unit"), QStringLiteral("Offset")});
    StringGrid9 = makeGrid(hubBox, 5, 6,
                           {QStringLiteral("Race"), QStringLiteral("In Progress"), QStringLiteral("Update Queued"),
                            QStringLiteral("Start Time"), QStringLiteral("ID")});
    hubLayout->addWidget(StringGrid8, 0, 0, 1, 3);
    hubLayout->addWidget(StringGrid9, 1, 0, 1, 3);
    hubLayout->addWidget(addButton(hubBox, QStringLiteral("Update Units"), &TPackTestForm::Button21Click), 2, 0);
    hubLayout->addWidget(addButton(hubBox, QStringLiteral("Update Races"), &TPackTestForm::Button22Click), 2, 1);
    hubLayout->addWidget(addButton(hubBox, QStringLiteral("Clear"), &TPackTestForm::Button27Click), 2, 2);
    grid->addWidget(hubBox, 2, 0);

    // Transmit queue.
    StringGrid1 = makeGrid(content, 7, 50,
                           {QStringLiteral("Queue"), QStringLiteral("Sent"), QStringLiteral("Confirmed"),
                            QStringLiteral("Timeout"), QStringLiteral("Info"), QString(), QString()});
    StringGrid1->setMinimumHeight(300);
    grid->addWidget(StringGrid1, 2, 1);

    // Actions.
    auto *actions = new QGroupBox(QStringLiteral("Tests"), content);
    auto *a = new QGridLayout(actions);
    int r = 0;
    // Puts the title in column 0 and the buttons from column 1 on, then moves r to the next line.
    // The widgets added by hand further down share r, so each of those lines must advance it as
    // well.
    auto row = [&](const QString &title,
                   std::initializer_list<std::pair<const char *, void (TPackTestForm::*)()>> buttons) {
        a->addWidget(new QLabel(title, actions), r, 0);
        int c = 1;
        for (const auto &b : buttons)
            a->addWidget(addButton(actions, QLatin1String(b.first), b.second), r, c++);
        ++r;
    };
    row(QStringLiteral("Guns:"), {{"Add Gun", &TPackTestForm::Button1Click},
                                  {"Set Synced", &TPackTestForm::Button2Click},
                                  {"Start Race", &TPackTestForm::Button23Click}});
    row(QStringLiteral("Triggers:"), {{"Add Trigger", &TPackTestForm::Button3Click},
                                      {"Set Synced", &TPackTestForm::Button4Click},
                                      {"New Time", &TPackTestForm::Button29Click}});
    row(QStringLiteral("Gates:"), {{"Add Gate", &TPackTestForm::Button12Click},
                                   {"Set Synced", &TPackTestForm::Button13Click},
                                   {"Set Race/Sync", &TPackTestForm::Button15Click},
                                   {"Clear Race/Sync", &TPackTestForm::Button16Click},
                                   {"Set Race Sync", &TPackTestForm::Button8Click},
                                   {"Clear Race Sync", &TPackTestForm::Button7Click}});
    row(QString(), {{"Set Racing", &TPackTestForm::Button10Click},
                    {"Clear Racing", &TPackTestForm::Button9Click},
                    {"Setup", &TPackTestForm::Button17Click},
                    {"Racing", &TPackTestForm::Button18Click},
                    {"Set Timout", &TPackTestForm::Button19Click},
                    {"Clear Timout", &TPackTestForm::Button20Click}});
    row(QString(), {{"Set Warnings", &TPackTestForm::Button5Click},
                    {"Clear Warnings", &TPackTestForm::Button6Click},
                    {"Trigger", &TPackTestForm::Button14Click},
                    {"1", &TPackTestForm::Button24Click},
                    {"Rest", &TPackTestForm::Button25Click}});
    Label9 = new QLabel(QStringLiteral("Trigger Lanes:"), actions);
    Label9->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so its mouse release is caught in eventFilter and passed to
    // Label9Click.
    Label9->installEventFilter(this);
    a->addWidget(Label9, r, 0);
    auto *lanes = new QHBoxLayout;
    // The box index is the zero-based lane_order that Button14Click looks up; the caption is one
    // higher, so box "1" stands for lane_order 0.
    for (int i = 0; i < 12; ++i) {
        LaneBoxes[size_t(i)] = new QCheckBox(QString::number(i + 1), actions);
        LaneBoxes[size_t(i)]->setChecked(true);
        lanes->addWidget(LaneBoxes[size_t(i)]);
    }
    a->addLayout(lanes, r++, 1, 1, 6);
    CheckBoxIgnoreTimeout = new QCheckBox(QStringLiteral("Ignore Timeout"), actions);
    a->addWidget(CheckBoxIgnoreTimeout, r++, 1, 1, 2);

    a->addWidget(new QLabel(QStringLiteral("RFID:"), actions), r, 0);
    Edit1 = new QLineEdit(QStringLiteral("3000300833b2ddd90140"), actions);
    Edit2 = new QLineEdit(actions);
    a->addWidget(Edit1, r, 1, 1, 2);
    a->addWidget(Edit2, r, 3);
    a->addWidget(addButton(actions, QStringLiteral("Trigger"), &TPackTestForm::Button30Click), r, 4);
    a->addWidget(addButton(actions, QStringLiteral("Spam"), &TPackTestForm::Button31Click), r++, 5);
    ComboBoxRFID = new QComboBox(actions);
    a->addWidget(ComboBoxRFID, r, 1, 1, 2);
    a->addWidget(addButton(actions, QStringLiteral("Add RFID"), &TPackTestForm::Button33Click), r, 3);
    a->addWidget(addButton(actions, QStringLiteral("RFID Trigger"), &TPackTestForm::Button32Click), r, 4);
    a->addWidget(addButton(actions, QStringLiteral("Set Synced"), &TPackTestForm::Button36Click), r++, 5);

    a->addWidget(new QLabel(QStringLiteral("Spam Units to Dongle:"), actions), r, 0);
    ComboBoxSpamFirst = new QComboBox(actions);
    ComboBoxSpamCount = new QComboBox(actions);
    a->addWidget(ComboBoxSpamFirst, r, 1);
    a->addWidget(ComboBoxSpamCount, r, 2);
    a->addWidget(addButton(actions, QStringLiteral("Spam Units to Dongle"), &TPackTestForm::Button26Click), r++, 3);
    row(QString(), {{"Show Sync Test Form", &TPackTestForm::Button28Click},
                    {"Load PBs", &TPackTestForm::Button11Click},
                    {"Upload Stats", &TPackTestForm::Button37Click}});
    grid->addWidget(actions, 2, 2);

    Memo = new QPlainTextEdit(content);
    Memo->setReadOnly(true);
    // Once the limit is reached the oldest lines are dropped, which keeps a long radio session
    // from growing the log without bound.
    Memo->setMaximumBlockCount(LogLineLimit);
    Memo->setMinimumHeight(200);
    grid->addWidget(Memo, 3, 0, 1, 3);

    // Hidden except while Button11Click is filling the grid below it.
    PBProgress = new QProgressBar(content);
    PBProgress->hide();
    PBGrid = makeGrid(content, 5, 0,
                      {QStringLiteral("Event"), QStringLiteral("Location"), QStringLiteral("ID"),
                       QStringLiteral("Name"), QStringLiteral("Result")});
    PBGrid->setMinimumHeight(200);
    grid->addWidget(PBProgress, 4, 0, 1, 3);
    grid->addWidget(PBGrid, 5, 0, 1, 3);

    // The three RFID-unit buttons that live outside the scroll box.
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(addButton(this, QStringLiteral("Set Racing"), &TPackTestForm::Button34Click));
    bottom->addWidget(addButton(this, QStringLiteral("Clear Racing"), &TPackTestForm::Button35Click));
    bottom->addWidget(addButton(this, QStringLiteral("Set Synced"), &TPackTestForm::Button36Click));
    outer->addLayout(bottom);

    // Makes a stopped timer owned by the form, so starting it is left to FormShow, InitViews or
    // the timeout checkbox.
    auto timer = [this](int ms, void (TPackTestForm::*handler)()) {
        auto *t = new QTimer(this);
        t->setInterval(ms);
        ConnectHandler(t, &QTimer::timeout, this, handler);
        return t;
    };
    // Timer1, Timer2 and Timer3 refresh the display and are started by InitViews; TimerInit is
    // started by FormShow and polls until InitViews can run.
    Timer1 = timer(50, &TPackTestForm::Timer1Timer);
    Timer2 = timer(50, &TPackTestForm::Timer2Timer);
    Timer3 = timer(100, &TPackTestForm::RefreshUnitViews);
    TimerInit = timer(100, &TPackTestForm::TimerInitTimer);
    Timer4 = timer(100, &TPackTestForm::Timer4Timer);
    // Its tick acts only with the switch on, shown or not: it runs while on.
    connect(CheckBoxIgnoreTimeout, &QCheckBox::toggled, Timer4, [this](bool on) {
        on ? Timer4->start() : Timer4->stop();
    });
    // Comes last because calls arriving through the link write to Memo, StringGrid8 and
    // StringGrid9, which must exist by then.
    InstallRadioLinks();
}

// What the radio services see of this screen.
class TPackTestRadioLink final : public IRadioTestScreen
{
  public:
    // Holds a plain pointer without owning the form. The form owns this link through m_radioLink,
    // so the pointer stays valid for as long as the link lives.
    explicit TPackTestRadioLink(TPackTestForm *form) : m_form(form) {}
    // Asked afresh on each call: the link stays registered while the window is hidden, and this
    // answer is what tells the services so.
    bool radioTestScreenVisible() override { return m_form->isVisible(); }
    void AddLog(const QString &text) override { m_form->AddLog(text); }
    void DongleUnitInfo(const quint8 *payload, int length) override { m_form->ShowHubUnitInfo(payload, length); }
    void DongleRaceInfo(const quint8 *payload, int length) override { m_form->ShowHubRaceInfo(payload, length); }

  private:
    TPackTestForm *m_form;
};

// May be called again: the link object is created once, and a repeated call simply puts it back as
// the registered screen.
void TPackTestForm::InstallRadioLinks()
{
    if (!m_radioLink)
        m_radioLink = std::make_unique<TPackTestRadioLink>(this);
    RadioLinks.radioTestScreen = m_radioLink.get();
}

// The services hold a raw pointer to the link, so it has to be withdrawn before m_radioLink
// destroys it. The comparison leaves the registration alone if another link has taken the place
// meanwhile.
TPackTestForm::~TPackTestForm()
{
    if (RadioLinks.radioTestScreen == m_radioLink.get())
        RadioLinks.radioTestScreen = nullptr;
    if (PackTestForm == this)
        PackTestForm = nullptr;
}

// The button belongs to its Qt parent; the caller still has to place the returned pointer in a
// layout.
QPushButton *TPackTestForm::addButton(QWidget *parent, const QString &caption, void (TPackTestForm::*handler)())
{
    auto *b = new QPushButton(caption, parent);
    ConnectHandler(b, &QPushButton::clicked, this, handler);
    return b;
}

void TPackTestForm::AddLog(const QString &text)
{
    Memo->appendPlainText(text);
}

// Qt also sends show events when a minimised window is restored, so FormShow and the set-up it
// triggers have to tolerate being run again.
void TPackTestForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TPackTestForm::hideEvent(QHideEvent *event)
{
    FormHide();
    QWidget::hideEvent(event);
}

// Returning true ends the handling of the release on the label; everything else goes to the base
// class unchanged.
bool TPackTestForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Label9 && event->type() == QEvent::MouseButtonRelease) {
        Label9Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The RFID list needs nothing but the role lists and is filled at once, while the grids wait for
// TimerInit.
void TPackTestForm::FormShow()
{
    FillRFIDUnitList();
    TimerInit->start();
}

// Stops the display refreshes only. Timer4 follows its checkbox, so the unanswered counts stay
// held at zero while the window is hidden.
void TPackTestForm::FormHide()
{
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
}

// Tries again every 100 ms until both the serial object and the race screen exist, then stops
// itself so that the views are set up once per showing. The serial numbers for simulated units
// start from 10 again at that point.
void TPackTestForm::TimerInitTimer()
{
    if (TSerial && RadioLinks.raceScreen) {
        SimulatedSerial = 10;
        TimerInit->stop();
        InitViews();
    }
}

// Brings the views to their starting state: it writes the fixed labels, sets the row counts and
// starts the refresh timers. The refresh handlers write values only, so a label missed here is
// never filled in later.
void TPackTestForm::InitViews()
{
    // Makes the next Timer2Timer tick take a new start time for the elapsed display.
    ViewsStarted = false;
    Button27Click();
    ComboBoxSpamFirst->clear();
    ComboBoxSpamCount->clear();
    for (int i = 1; i <= 50; ++i) {
        ComboBoxSpamFirst->addItem(QString::number(i));
        ComboBoxSpamCount->addItem(QString::number(i));
    }
    ComboBoxSpamFirst->setCurrentIndex(0);
    // Index 4 is the entry "5", so five announcements are preset.
    ComboBoxSpamCount->setCurrentIndex(4);

    StringGrid1->setRowCount(50);
    for (int r = 0; r < 50; ++r)
        setCell(StringGrid1, r, 0, QString::number(r));

    // The order gives the row numbers that RefreshUnitViews uses for each slot, from 0 for the
    // state to 8 for the offset.
    static const char *const slotRows[] = {"State",     "Running",         "Event",      "ID",    "Comment",
                                           "Date/Time", "Start Date/Time", "Start Time", "Offset"};
    for (QTableWidget *g : {StringGrid2, StringGrid3}) {
        g->setRowCount(9);
        for (int r = 0; r < 9; ++r)
            setCell(g, r, 0, QLatin1String(slotRows[r]));
        // The value column takes what the label column leaves, but at least 50: a grid 300 wide
        // with a 100 wide label column gives 190.
        g->setColumnWidth(1, qMax(50, g->width() - g->columnWidth(0) - 10));
    }

    // Row 0 holds the column labels, since this grid's own header is hidden. Row 1 is the hub,
    // numbered 0, and UnitTable record i goes to row i + 2, numbered i + 1. That leaves room for
    // 46 records; setCell drops rows beyond them.
    StringGrid6->setRowCount(48);
    static const char *const unitHeader[] = {"",        "Status", "Type", "End",         "Serial", "Address64",
                                             "Version", "ID",     "Lane", "Time Offset", "Sync",   "Flags",
                                             "Conn",    "Race",   "Sync", "Sleep"};
    for (int c = 0; c < 16; ++c)
        setCell(StringGrid6, 0, c, QLatin1String(unitHeader[c]));
    for (int r = 1; r < 48; ++r)
        setCell(StringGrid6, r, 0, QString::number(r - 1));

    static const char *const counters[] = {"hubs_connected",
                                           "gates_connected",
                                           "actual_gates_connected",
                                           "ng_gates_connected",
                                           "triggers_connected",
                                           "actual_triggers_connected",
                                           "setup_lanes",
                                           "ng_setup_lanes",
                                           "gated_guns_connected",
                                           "non_gated_guns_connected",
                                           "non_gated_triggers_connected",
                                           "trigger_guns_connected",
                                           "clocks_connected"};
    for (int r = 0; r < 13; ++r)
        setCell(StringGrid4, r, 0, QLatin1String(counters[r]));
    StringGrid4->setColumnWidth(0, qMax(120, StringGrid4->width() / 2 - 10));

    Timer1->start();
    Timer2->start();
    Timer3->start();
}

// Copies the transmit queue and the link state to the screen every 50 ms. Without TSerial the
// queue cells keep their last text, and the lamps that depend on it turn red.
void TPackTestForm::Timer1Timer()
{
    if (TSerial) {
        const RadioSendQueue &q = TSerial->SendQueue();
        for (int s = 0; s < TX_QUEUE_SLOTS; ++s) {
            const s_tx_queue_slot &slot = q.tx_slots[size_t(s)];
            setCell(StringGrid1, s, 1, slot.sent ? QStringLiteral("true") : QStringLiteral("false"));
            setCell(StringGrid1, s, 2, slot.done ? QStringLiteral("true") : QStringLiteral("false"));
            setCell(StringGrid1, s, 3, QString::number(slot.countdown));
            // The length is capped at the slot's size so that the parser cannot read past the
            // frame array, whatever length the slot holds.
            setCell(StringGrid1, s, 4,
                    GetQueueFrameInfo(slot.frame.data(), qMin<int>(slot.length, TX_SLOT_BYTES), xbee_family));
            // The two arrows mark the read and write positions; when the indexes are equal both
            // stand in the same row.
            setCell(StringGrid1, s, 5, s == q.read_index ? QStringLiteral("<--") : QString());
            setCell(StringGrid1, s, 6, s == q.write_index ? QStringLiteral("<--") : QString());
        }
    }
    auto lamp = [this](int i, bool on) { Lamps[size_t(i)]->SetBrushColor(on ? kGreen : kRed); };
    lamp(0, xbee_family == XBEE_FAMILY_24);
    lamp(1, xbee_family == XBEE_FAMILY_900);
    // TSerial is tested first in each of these, so a missing serial object gives red instead of a
    // null access.
    lamp(2, TSerial && TSerial->IsPortOpen());
    lamp(3, TSerial && TSerial->IsRadioDetected());
    lamp(4, TSerial && TSerial->IsHubConnected());
    lamp(5, TSerial && TSerial->CommPort().IsOpen());
    lamp(6, TSerial && TSerial->CommPort().IsConnected());
}

// Stops its own timer while it works and restarts it at the end, so the 50 ms count from the end
// of one update to the start of the next.
void TPackTestForm::Timer2Timer()
{
    Timer2->stop();
    const quint32 clock = TvlmSharedRaceForm::GetMSecClock();
    Label1->setText(QStringLiteral("Timer: ") + FormatTimeHMSCentis(clock) + QLatin1Char('\n') +
                    QString::number(clock));
    const QDateTime now = PlatformClock::now();
    // The first tick after InitViews records the start time only; the elapsed time appears from
    // the second tick on.
    if (!ViewsStarted) {
        ViewsStarted = true;
        ViewStartTime = now;
        Label6->setText(QStringLiteral("Start time: ") + ViewStartTime.toString(QStringLiteral("hh:mm:ss")));
    } else {
        // If the system clock is set back the difference is held at zero. The modulo keeps the
        // value within one day, because QTime cannot hold more: 25 hours, 90000000 ms, show as
        // 01:00:00.
        const qint64 ms = qMax<qint64>(0, ViewStartTime.msecsTo(now));
        Label8->setText(QStringLiteral("Difference: ") +
                        QTime(0, 0).addMSecs(int(ms % 86400000)).toString(QStringLiteral("hh:mm:ss")));
    }
    Timer2->start();
}

// Fills the race slots, the unit rows and the counters from one reading of the clocks, so both
// slots are worked out against the same moment. A slot that gives no view keeps its previous
// cells.
void TPackTestForm::RefreshUnitViews()
{
    const quint32 clock = TvlmSharedRaceForm::GetMSecClock();
    const QDateTime now = PlatformClock::now();
    for (int slot = 0; slot < 2; ++slot) {
        QTableWidget *g = slot == 0 ? StringGrid2 : StringGrid3;
        s_race_slot_view v;
        if (!RadioLinks.raceScreen || !RadioLinks.raceScreen->GetRaceSlotView(slot, v))
            continue;
        setCell(g, 0, 1, GetRaceStateText(v.state));
        setCell(g, 1, 1, v.racing ? QStringLiteral("True") : QStringLiteral("False"));
        setCell(g, 2, 1, v.event);
        setCell(g, 3, 1, QString::fromLatin1(v.raceId));
        setCell(g, 4, 1, v.comment);
        setCell(g, 5, 1, v.dateTime.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
        // Turns a start on the millisecond clock into a calendar time by going back from now. With
        // a clock of 100000, a start of 60000 and an offset of 5000, the start was 35000 ms ago.
        // The 64-bit arithmetic lets a start in the future come out negative instead of wrapping.
        const qint64 back = qint64(clock) - (qint64(v.startTime) + v.offset);
        setCell(g, 6, 1, now.addMSecs(-back).toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
        setCell(g, 7, 1, FormatTimeHMSCentis(v.startTime));
        setCell(g, 8, 1, FormatTimeHMSCentis(quint32(v.offset)));
    }
    // Begins at column 1 so that the row number written by InitViews is kept.
    auto showRow = [this](int row, const s_unit_data &u, bool hub) {
        const QStringList cells = GetPackTestUnitRow(u, hub);
        for (int c = 1; c < 16; ++c)
            setCell(StringGrid6, row, c, cells[c]);
    };
    showRow(1, HubUnit, true);
    for (int i = 0; i < UnitTableSize; ++i)
        showRow(i + 2, UnitTable[size_t(i)], false);
    // Matched by position alone with the counter names in InitViews; a counter added or moved here
    // needs the same change there, and in the row count of 13.
    const int values[] = {hubs_connected,
                          gates_connected,
                          actual_gates_connected,
                          ng_gates_connected,
                          triggers_connected,
                          actual_triggers_connected,
                          setup_lanes,
                          ng_setup_lanes,
                          gated_guns_connected,
                          non_gated_guns_connected,
                          non_gated_triggers_connected,
                          trigger_guns_connected,
                          clocks_connected};
    for (int r = 0; r < 13; ++r)
        setCell(StringGrid4, r, 1, QString::number(values[r]));
}

void TPackTestForm::Timer4Timer()
{
    // Holds gates and RFID units at no unanswered requests while switched on,
    // so that they never become lost; off at start.
    if (CheckBoxIgnoreTimeout->isChecked())
        Button20Click();
}

// Merges a hub reply into the grid. The payload is a count byte followed by 8-byte entries, a
// serial and a clock offset, both least significant byte first. Units already listed get their new
// offset and others are added, so the list grows over several replies until Button27Click empties
// it.
void TPackTestForm::ShowHubUnitInfo(const uint8_t *payload, int length)
{
    StringGrid8->setHorizontalHeaderLabels({QStringLiteral("Index"), QStringLiteral("Unit"), QStringLiteral("Offset")});
    if (!payload || length < 1)
        return;
    // Entries beyond what was received are not read.
    const int n = qMin<int>(payload[0], (length - 1) / 8);
    for (int k = 0; k < n; ++k) {
        const quint32 serial = readU32(payload + 1 + 8 * k);
        // Read as signed, so FF FF FF FF is an offset of -1.
        const qint32 offset = qint32(readU32(payload + 5 + 8 * k));
        bool matched = false;
        for (int r = 0; r < StringGrid8->rowCount(); ++r) {
            bool ok = false;
            const qint64 unit = cellText(StringGrid8, r, 1).toLongLong(&ok);
            // A cell that holds no number counts as -1, which no serial can equal because serials
            // are widened from unsigned values.
            if ((ok ? unit : -1) == qint64(serial)) {
                setCell(StringGrid8, r, 2, QString::number(offset));
                matched = true;
            }
        }
        if (matched)
            continue;
        bool placed = false;
        for (int r = 0; r < StringGrid8->rowCount() && !placed; ++r) {
            if (cellText(StringGrid8, r, 1).isEmpty()) {
                setCell(StringGrid8, r, 1, QString::number(serial));
                setCell(StringGrid8, r, 2, QString::number(offset));
                placed = true;
            }
        }
        if (placed)
            continue;
        const int r = StringGrid8->rowCount();
        // The row has to exist before the cells are written, since setCell ignores rows past the
        // end. The old row count is the index of the new row, and its label is one higher.
        StringGrid8->setRowCount(r + 1);
        setCell(StringGrid8, r, 0, QString::number(r + 1));
        setCell(StringGrid8, r, 1, QString::number(serial));
        setCell(StringGrid8, r, 2, QString::number(offset));
    }
}

// Shows one race of the hub's six. In the payload byte 0 selects the group of three, byte 1 the
// race within it, byte 2 the in-progress mark, byte 3 the queued mark, bytes 4 to 7 the start
// time, and the id text follows from byte 8. The labels are written before the payload is checked,
// so they appear even for an empty reply.
void TPackTestForm::ShowHubRaceInfo(const uint8_t *payload, int length)
{
    StringGrid9->setColumnCount(5);
    StringGrid9->setRowCount(6);
    const int widths[] = {30, 20, 20, 65, 175};
    for (int c = 0; c < 5; ++c)
        StringGrid9->setColumnWidth(c, widths[c]);
    StringGrid9->setHorizontalHeaderLabels({QStringLiteral("Race"), QStringLiteral("In Progress"),
                                            QStringLiteral("Update Queued"), QStringLiteral("Start Time"),
                                            QStringLiteral("ID")});
    static const char *const races[] = {"GC", "GN", "GNN", "NGC", "NGN", "NGNN"};
    for (int r = 0; r < 6; ++r)
        setCell(StringGrid9, r, 0, QLatin1String(races[r]));
    // A shorter answer than its fixed part is not read.
    if (!payload || length < 8)
        return;
    // Bytes 0 and 1 select row 1, "GN"; 1 and 2 select row 5, "NGNN". A first byte of 2 gives row
    // 6 or more and is ignored.
    const int row = 3 * payload[0] + payload[1]; // 0-based data row
    if (row < 0 || row >= 6)
        return;
    QByteArray id;
    // The id ends at a zero byte, after 30 characters or at the end of the payload, whichever
    // comes first. A payload of exactly 8 bytes gives an empty id.
    for (int i = 8; i < qMin(length, 8 + 30) && payload[i] != 0; ++i)
        id += char(payload[i]);
    const auto mark = [](bool b) { return b ? QStringLiteral("v") : QStringLiteral("x"); };
    setCell(StringGrid9, row, 1, mark(payload[2] != 0));
    setCell(StringGrid9, row, 2, mark(payload[3] != 0));
    setCell(StringGrid9, row, 3, QString::number(readU32(payload + 4)));
    setCell(StringGrid9, row, 4, QString::fromLatin1(id));
}

// Sends the request only; the grid changes when the reply comes through the radio link to
// ShowHubUnitInfo.
void TPackTestForm::Button21Click()
{
    xbee_send_empty_message(&xbee_send_port, HubUnit.serial, HubUnit.MY_address, HubUnit.address64.data(),
                            MSG_DONGLE_UNIT_INFO, 0);
}

// Like Button21Click, but the reply is shown by ShowHubRaceInfo.
void TPackTestForm::Button22Click()
{
    xbee_send_empty_message(&xbee_send_port, HubUnit.serial, HubUnit.MY_address, HubUnit.address64.data(),
                            MSG_DONGLE_RACE_INFO, 0);
}

// Also called by InitViews, so the hub's unit list starts empty each time the views are set up.
void TPackTestForm::Button27Click()
{
    StringGrid8->setRowCount(0);
    StringGrid8->setHorizontalHeaderLabels({QStringLiteral("Index"), QStringLiteral("Unit"), QStringLiteral("Offset")});
}

// ---------------------------------------------------------------------------
// Simulated units

s_unit_data TPackTestForm::makeSimulatedUnit(quint8 type, const QString &idPrefix)
{
    // Starting from the blank record gives every field not set below its blank value. The result
    // is only returned; adding it to UnitTable and telling the screens is up to the caller.
    s_unit_data u = BlankUnitRecord;
    u.type = type;
    u.state = UNIT_STATE_CONNECTED;
    // The same serial goes into the record and the name: serial 10 with the prefix "GUN000" gives
    // "GUN00010". The counter then moves on, so units made one after another differ.
    u.serial = qint32(SimulatedSerial);
    ++SimulatedSerial;
    SetUnitIdText(u, (idPrefix + QString::number(quint32(u.serial))).toLatin1().left(30));
    u.version = 120;
    u.flags = 7 | UNIT_FLAG_ARMED;
    // Without a setup screen to ask, the unit gets place 0.
    u.lane_order = quint8(RadioLinks.setupScreen ? RadioLinks.setupScreen->FindFreeUnitSlot(type) : 0);
    u.MY_address = 0;
    return u;
}

// The unit is put into the table and the role lists are rebuilt before the race screen hears of
// it, so the screen handles the announcement with the lists already up to date.
void TPackTestForm::addToRaceScreen(const s_unit_data &record)
{
    AddUnit(record);
    RebuildUnitLists();
    // HandleIAmHere takes a pointer it may write through, so it gets a local copy. That copy ends
    // with this call, and changes made to it do not reach UnitTable.
    s_unit_data copy = record;
    if (RadioLinks.raceScreen)
        RadioLinks.raceScreen->HandleIAmHere(&copy);
}

// Acts only while the race gate panel is visible. The check comes before the unit is made, so a
// refused click uses up no serial; Button3Click does the same for triggers.
void TPackTestForm::Button1Click()
{
    if (!RadioLinks.isRaceGatePanelVisible())
        return;
    addToRaceScreen(makeSimulatedUnit(UNIT_TYPE_START_DEVICE, QStringLiteral("GUN000")));
}

void TPackTestForm::Button3Click()
{
    if (!RadioLinks.isRaceGatePanelVisible())
        return;
    addToRaceScreen(makeSimulatedUnit(UNIT_TYPE_TRIGGER, QStringLiteral("TRIGGER00")));
}

// Adds a gate to whichever screen is in use. Acceleration goes before setup and setup before the
// race panel, so the gate is handed to one of them even if several are active.
void TPackTestForm::Button12Click()
{
    const bool acceleration = RadioLinks.isAccelerationActive();
    const bool setup = RadioLinks.isSetupScreenVisible();
    const bool race = RadioLinks.isRaceGatePanelVisible();
    if (!acceleration && !setup && !race)
        return;
    const s_unit_data record = makeSimulatedUnit(UNIT_TYPE_GATE, QStringLiteral("GATE00"));
    if (acceleration) {
        // The acceleration screen keeps a list of its own, which is why the record goes there as
        // well as into UnitTable; forUnits can walk both.
        RadioLinks.acceleration->AccelerationAddUnitRecord(record);
        AddUnit(record);
    } else if (setup) {
        AddUnit(record);
        RebuildUnitLists();
        s_unit_data copy = record;
        if (IRadioSetupScreen *screen = RadioLinks.setupScreen) {
            screen->AdmitUnit(&copy);
            screen->RememberUnits();
            screen->RefreshUnits();
            screen->QueueUnitUpdateCheck(record);
        }
    } else {
        addToRaceScreen(record);
    }
}

// Adds a simulated RFID reader in the first vacant place, trying the finish places and then the
// checkpoints. The serial decides which place it stands for, so it is chosen from the role lists
// and not from SimulatedSerial.
void TPackTestForm::Button33Click()
{
    s_unit_data u = BlankUnitRecord;
    u.type = UNIT_TYPE_RFID;
    u.state = UNIT_STATE_CONNECTED;
    SetUnitIdText(u, "RFID Reader");
    u.version = 999;
    u.flags = 7;
    u.lane_order = 20;
    // Limited by the number of finish readers configured, at most 4; without TRegForm the finish
    // places are passed over.
    const int finishCount = qMin(TRegForm ? TRegForm->RFIDUnitCount : 0, 4);
    bool found = false;
    for (int n = 0; n < finishCount && !found; ++n) {
        if (!FinishRFIDUnits[size_t(n)]) {
            u.serial = n + 1;
            found = true;
        }
    }
    // Checkpoint serials follow the four finish ones: the first checkpoint is 5, the third 7 and
    // the seventh 11.
    for (int n = 0; n < 7 && !found; ++n) {
        if (!CheckpointRFIDUnits[size_t(n)]) {
            u.serial = n + 5;
            found = true;
        }
    }
    s_unit_data copy = u;
    // The setup screen decides whether the unit is let in, and only then does it enter UnitTable.
    // What is added is the copy, so anything AdmitUnit changed in it is kept.
    if (RadioLinks.setupScreen && RadioLinks.setupScreen->AdmitUnit(&copy)) {
        AddUnit(copy);
        if (RadioLinks.raceScreen)
            RadioLinks.raceScreen->UpdateRaceStatus();
        RadioLinks.setupScreen->RememberUnits();
        RadioLinks.setupScreen->RefreshUnits();
        RadioLinks.setupScreen->QueueUnitUpdateCheck(copy);
    }
    FillRFIDUnitList();
}

// Lists the finish and checkpoint readers that exist now. Each entry carries a raw pointer to its
// unit for Button32Click, so the list has to be filled again after the role lists change.
void TPackTestForm::FillRFIDUnitList()
{
    const QString selected = ComboBoxRFID->currentText();
    ComboBoxRFID->clear();
    for (int n = 0; n < 4; ++n)
        if (s_unit_data *u = FinishRFIDUnits[size_t(n)])
            ComboBoxRFID->addItem(QStringLiteral("Local #%1").arg(n + 1), QVariant::fromValue<void *>(u));
    for (int n = 0; n < 7; ++n)
        if (s_unit_data *u = CheckpointRFIDUnits[size_t(n)])
            ComboBoxRFID->addItem(QStringLiteral("CP #%1").arg(n + 1), QVariant::fromValue<void *>(u));
    // The earlier choice is found again by its text. If it has gone the first entry is taken, and
    // an empty list gets -1, which Button32Click checks for.
    const int i = ComboBoxRFID->findText(selected);
    ComboBoxRFID->setCurrentIndex(i >= 0 ? i : (ComboBoxRFID->count() ? 0 : -1));
}

// ---------------------------------------------------------------------------
// Flags

template <typename Filter, typename Fn> void TPackTestForm::forUnits(Filter filter, Fn fn, bool acceleration)
{
    // The filter sees records in use only. The function also receives the record's index in the
    // list being walked, vacant places included, and Button5Click bases its pattern on that.
    for (int i = 0; i < UnitTableSize; ++i) {
        s_unit_data &u = UnitTable[size_t(i)];
        if (inUse(u) && filter(u))
            fn(u, i);
    }
    if (acceleration && RadioLinks.acceleration) {
        // Here the filter is not applied: units of the acceleration list are chosen by being
        // gates, whatever the caller asked for. Their indexes start again from 0.
        const QList<s_unit_data *> units = RadioLinks.acceleration->AccelerationUnits();
        for (int i = 0; i < units.size(); ++i) {
            s_unit_data *u = units.at(i);
            if (u && inUse(*u) && IsGateType(u->type))
                fn(*u, i);
        }
    }
}

// Takes a plain function pointer, so the lambdas passed in must not capture anything; an action
// that needs the index or other types has to use forUnits.
void TPackTestForm::forGates(void (*change)(s_unit_data &), bool acceleration)
{
    forUnits([](const s_unit_data &u) { return IsGateType(u.type); }, [change](s_unit_data &u, int) { change(u); },
             acceleration);
}

namespace {
// The bits the "Set Synced" buttons turn on together, so that a simulated unit looks as if it had
// answered the time and battery requests.
constexpr quint32 kSyncedBits = UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_TIME_ANSWERED | UNIT_FLAG_BATTERY_ANSWERED;
// Set and cleared as one group by the race buttons for gates and for RFID units.
constexpr quint32 kRaceBits = UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_SYNC_RECEIVED;
} // namespace

// Chooses units by either of two flag bits and not by type.
void TPackTestForm::Button4Click()
{
    forUnits([](const s_unit_data &u) { return (u.flags & (UNIT_FLAG_ATTACHED | UNIT_FLAG_ROLE)) != 0; },
             [](s_unit_data &u, int) { u.flags |= kSyncedBits; }, false);
}

// Applies to all units in use, whatever their type, and besides the sync bits reports GPS as
// present and locked.
void TPackTestForm::Button2Click()
{
    forUnits([](const s_unit_data &) { return true; },
             [](s_unit_data &u, int) {
                 u.flags |= kSyncedBits;
                 u.gps_present = 1;
                 u.gps_locked = 1;
             },
             false);
}

void TPackTestForm::Button13Click()
{
    forGates([](s_unit_data &u) { u.flags |= kSyncedBits; });
}
// Also sets the battery-answered bit, which Button16Click leaves on when it clears the race bits.
void TPackTestForm::Button15Click()
{
    forGates([](s_unit_data &u) { u.flags |= UNIT_FLAG_BATTERY_ANSWERED | kRaceBits; });
}
void TPackTestForm::Button16Click()
{
    forGates([](s_unit_data &u) { u.flags &= ~kRaceBits; });
}
// Touches the race-synced bit alone, leaving the in-race bit as it is, so a gate that is in a race
// but not yet synced can be tried out with Button7Click and Button10Click.
void TPackTestForm::Button8Click()
{
    forGates([](s_unit_data &u) { u.flags |= UNIT_FLAG_RACE_SYNCED; });
}
void TPackTestForm::Button7Click()
{
    forGates([](s_unit_data &u) { u.flags &= ~UNIT_FLAG_RACE_SYNCED; });
}
void TPackTestForm::Button10Click()
{
    forGates([](s_unit_data &u) { u.flags |= UNIT_FLAG_IN_RACE; });
}
void TPackTestForm::Button9Click()
{
    forGates([](s_unit_data &u) { u.flags &= ~UNIT_FLAG_IN_RACE; });
}
// Sets the attached bit on the gates; Button18Click clears it again.
void TPackTestForm::Button17Click()
{
    forGates([](s_unit_data &u) { u.flags |= UNIT_FLAG_ATTACHED; });
}
void TPackTestForm::Button18Click()
{
    forGates([](s_unit_data &u) { u.flags &= ~UNIT_FLAG_ATTACHED; });
}
// Puts the count straight at the value that marks a unit as lost, without waiting for requests to
// go unanswered. Button20Click undoes it.
void TPackTestForm::Button19Click()
{
    forGates([](s_unit_data &u) { u.unanswered = UNIT_UNANSWERED_LOST; });
}

// Serves both its button and Timer4Timer, which calls it every 100 ms while timeouts are ignored.
// It covers gates and RFID units in UnitTable, and the gates of the acceleration list.
void TPackTestForm::Button20Click()
{
    forUnits([](const s_unit_data &u) { return IsGateType(u.type) || u.type == UNIT_TYPE_RFID; },
             [](s_unit_data &u, int) { u.unanswered = 0; }, true);
}

// Spreads low values by index so that the different warnings show side by side. Index 0 gets none,
// 1 both, 2 reception only, 3 battery only, 4 reception only and 5 both; the pattern then repeats
// every six.
void TPackTestForm::Button5Click()
{
    forUnits([](const s_unit_data &u) { return IsGateType(u.type); },
             [](s_unit_data &u, int i) {
                 if (i % 2 == 1)
                     u.battery = 10;
                 if (i % 3 != 0)
                     u.reception = 10;
             },
             true);
}

// Sets both readings to unknown instead of to a good value, and turns on the sync bits too, so
// missing answers do not show up in place of the warnings.
void TPackTestForm::Button6Click()
{
    forGates([](s_unit_data &u) {
        u.flags |= kSyncedBits;
        u.battery = UNIT_VALUE_UNKNOWN;
        u.reception = quint8(UNIT_VALUE_UNKNOWN);
    });
}

// Shared by two buttons, one in the scroll area and one in the bottom row.
void TPackTestForm::Button36Click()
{
    forUnits([](const s_unit_data &u) { return u.type == UNIT_TYPE_RFID; },
             [](s_unit_data &u, int) { u.flags |= kSyncedBits; }, false);
}

// The RFID counterpart of Button15Click; Button35Click likewise matches Button16Click.
void TPackTestForm::Button34Click()
{
    forUnits([](const s_unit_data &u) { return u.type == UNIT_TYPE_RFID; },
             [](s_unit_data &u, int) { u.flags |= UNIT_FLAG_BATTERY_ANSWERED | kRaceBits; }, false);
}

void TPackTestForm::Button35Click()
{
    forUnits([](const s_unit_data &u) { return u.type == UNIT_TYPE_RFID; },
             [](s_unit_data &u, int) { u.flags &= ~kRaceBits; }, false);
}

// Clears all lanes if at least one is ticked, otherwise ticks them all. The state is gathered in a
// first pass because the second one changes the boxes.
void TPackTestForm::Label9Click()
{
    bool any = false;
    for (QCheckBox *b : LaneBoxes)
        any = any || b->isChecked();
    for (QCheckBox *b : LaneBoxes)
        b->setChecked(!any);
}

// ---------------------------------------------------------------------------
// Simulated events

quint32 TPackTestForm::runningSlotStartTime() const
{
    // Gives the start of the current race if it is running, otherwise the start held in the next
    // slot, without asking whether that one is running. With no race screen the result is 0.
    s_race_slot_view current;
    s_race_slot_view next;
    if (!RadioLinks.raceScreen)
        return 0;
    RadioLinks.raceScreen->GetRaceSlotView(0, current);
    if (current.racing)
        return current.startTime;
    RadioLinks.raceScreen->GetRaceSlotView(1, next);
    return next.startTime;
}

// Gives "now" in the time base of a simulated event. With a hub it is the time since the race
// start: a clock of 90000 and a start of 60000 give 30000. Without a hub it is the time on the
// unit's own clock: the same clock and an offset of 5000 give 85000.
quint32 TPackTestForm::eventRaceTime(const s_unit_data &unit) const
{
    const quint32 clock = TvlmSharedRaceForm::GetMSecClock();
    if (TSerial && TSerial->IsHubConnected())
        return clock - runningSlotStartTime();
    return quint32(qint64(clock) - unit.clock_offset);
}

// Fires one trigger for each gate in use whose lane is ticked.
void TPackTestForm::Button14Click()
{
    if (!RadioLinks.raceScreen)
        return;
    for (s_unit_data &u : UnitTable) {
        // The range test on lane_order must stay ahead of the LaneBoxes lookup, as there are only
        // 12 boxes.
        if (!inUse(u) || !IsGateType(u.type) || u.lane_order >= 12 || !LaneBoxes[u.lane_order]->isChecked())
            continue;
        RadioLinks.raceScreen->ProcessUnitTrigger(&u, eventRaceTime(u), 0, 0, 2);
    }
}

namespace {
// Stores one made-up trigger for each gate between the two UnitTable indexes, both included, that
// stands in one of the first four lanes.
void accelerationTriggers(int from, int to, quint32 runningStart)
{
    if (!RadioLinks.acceleration)
        return;
    const bool hub = TSerial && TSerial->IsHubConnected();
    for (int i = from; i <= to; ++i) {
        s_unit_data &u = UnitTable[size_t(i)];
        if (!inUse(u) || !IsGateType(u.type) || u.lane_order >= 4)
            continue;
        // Each index gets a second of its own: index 0 falls 1000 to 1999 ms ahead and index 1
        // falls 2000 to 2999 ms ahead, so the order of the gates is kept despite the random part.
        qint64 time = qint64(TvlmSharedRaceForm::GetMSecClock()) + 1000 * (i + 1) + (std::rand() % 1000);
        // Without a hub the time is shifted by the race start less the unit's clock offset: 51200
        // with a start of 10000 and an offset of 3000 becomes 58200. The sum is signed and 64 bits
        // wide, and is cut to 32 bits only when stored.
        if (!hub)
            time += qint64(runningStart) - u.clock_offset;
        RadioLinks.acceleration->AccelerationStoreTrigger(&u, quint32(time), 0);
    }
}
} // namespace

// Covers the first two table places; Button25Click takes the rest, so the two together go through
// the whole table once.
void TPackTestForm::Button24Click()
{
    accelerationTriggers(0, 1, runningSlotStartTime());
}

void TPackTestForm::Button25Click()
{
    accelerationTriggers(2, UnitTableSize - 1, runningSlotStartTime());
}

// Plays a start signal from the first start device for the race in the current slot, and does
// nothing if there is no such device.
void TPackTestForm::Button23Click()
{
    s_unit_data *gun = StartDeviceUnits[0];
    if (!gun || !RadioLinks.raceScreen)
        return;
    s_race_slot_view current;
    RadioLinks.raceScreen->GetRaceSlotView(0, current);
    // The id is brought to exactly 30 bytes: "ABC" gets 27 zero bytes after it. Cutting to 30
    // first keeps the fill count from going negative.
    QByteArray id = current.raceId.left(30);
    id.append(QByteArray(30 - id.size(), '\0'));
    RadioLinks.raceScreen->RaceStartCheck(gun, id, TvlmSharedRaceForm::GetMSecClock(), 0, 0, 0);
}

// Adds a time with an empty id. The time counts from the race start with or without a hub, unlike
// eventRaceTime.
void TPackTestForm::Button29Click()
{
    if (RadioLinks.raceScreen)
        RadioLinks.raceScreen->AddTimeForID(QByteArray(), TvlmSharedRaceForm::GetMSecClock() - runningSlotStartTime(),
                                            38, 1);
}

void TPackTestForm::Button30Click()
{
    if (!RadioLinks.raceScreen)
        return;
    // The second field is filled with zeros on the left to four characters, so "7" becomes "0007";
    // longer text is kept whole.
    const QString tag = Edit1->text() + Edit2->text().rightJustified(4, QLatin1Char('0'));
    // No unit is passed with the tag, and the time is a random value from 1000 to 10999.
    RadioLinks.raceScreen->RFIDTagReceived(nullptr, tag.toLatin1(),
                                           1000 + quint32(QRandomGenerator::global()->bounded(10000)), 1);
}

// Sends 50 different tags in one go, ending in 0050 to 0099, to load the race screen with a burst
// of reads.
void TPackTestForm::Button31Click()
{
    if (!RadioLinks.raceScreen)
        return;
    for (int n = 50; n <= 99; ++n) {
        const QString tag = Edit1->text() + QString::number(n).rightJustified(4, QLatin1Char('0'));
        RadioLinks.raceScreen->RFIDTagReceived(nullptr, tag.toLatin1(),
                                               1000 + quint32(QRandomGenerator::global()->bounded(10000)), 1);
    }
}

// Plays a read of a random 12-digit tag by the chosen reader. The pointer was stored by
// FillRFIDUnitList and leads to the live unit record.
void TPackTestForm::Button32Click()
{
    if (ComboBoxRFID->currentIndex() < 0 || !RadioLinks.raceScreen)
        return;
    auto *u = static_cast<s_unit_data *>(ComboBoxRFID->currentData().value<void *>());
    if (!u)
        return;
    static const char digits[] = "0123456789ABCDEF";
    QByteArray tag;
    for (int i = 0; i < 12; ++i)
        tag += digits[QRandomGenerator::global()->bounded(16)];
    RadioLinks.raceScreen->AddRadioRFIDRead(u, 0, eventRaceTime(*u), tag);
}

// ---------------------------------------------------------------------------
// Hub and data tests

void TPackTestForm::Button26Click()
{
    // Works with list indexes, not the numbers shown. A first unit of "3" is index 2 and a count
    // of "5" is index 4, so the loop sends ids 3 to 7. A box with no selection counts as index 0.
    const int first = qMax(0, ComboBoxSpamFirst->currentIndex());
    const int count = qMax(0, ComboBoxSpamCount->currentIndex());
    for (int i = 0; i <= count; ++i)
        SendFakeAnnouncement(first + i + 1);
}

void TPackTestForm::SendFakeAnnouncement(int32_t senderId)
{
    // Only while nothing is being sent: a frame in the middle of being
    // written goes out through the same port.
    if (UnitServicesSendQueue && UnitServicesSendQueue->busy)
        return;
    xbee_port *link = &xbee_send_port;
    xbee_frame &f = link->build;
    // The build buffer belongs to the shared send port, so whatever an earlier frame left there is
    // cleared first.
    f = xbee_frame();
    f.start = 0x7E;
    f.api_id = 0x01;
    f.data[0] = 1; // frame id
    f.data[1] = 0; // 16-bit destination 0
    f.data[2] = 0;
    f.data[3] = 0; // options
    xbee_message m;
    m.sender = senderId;
    m.destination = -1;
    m.type = MSG_I_AM_HERE;
    m.second = 0;
    m.length = 0;
    // The message follows four header bytes, which puts it at byte 8 of the serialized frame,
    // where GetQueueFrameInfo expects it.
    xbee_pack_message(&m, f.data.data() + 4);
    // The length counts from the API id and leaves out the start byte, the length itself and the
    // checksum: 1 for the API id, 4 header bytes and 11 for a message without payload.
    f.length = 16;
    // Has to come after the last change to the frame's data, which it sums up.
    f.checksum = xbee_frame_checksum(&f);
    const int n = xbee_serialize_frame(&f, link->serialized.data());
    QueueRadioFrame(link, n);
}

void TPackTestForm::Button28Click()
{
    if (UnitDataSyncTestForm) {
        UnitDataSyncTestForm->show();
        UnitDataSyncTestForm->raise();
    }
}

// Lists the personal bests of all events. A first pass gathers them to learn the total for the
// progress bar, and a second fills the grid.
void TPackTestForm::Button11Click()
{
    const int events = TRegForm ? TRegForm->NewEventCount : 0;
    QList<s_event_pb_view> all;
    int total = 0;
    for (int i = 0; i < events; ++i) {
        s_event_pb_view pbs;
        if (RadioLinks.memberLookup)
            RadioLinks.memberLookup->GetEventPBs(i, pbs);
        total += int(pbs.ids.size());
        // Appended even when nothing was looked up, so that the position in the list stays equal
        // to the event number used with GetEvent below.
        all.append(pbs);
    }
    // Kept hidden while rows are inserted one by one, so it is not laid out and painted again for
    // each of them.
    PBGrid->hide();
    // A range of 0 to 0 would turn the bar into a busy indicator, so an empty result uses 1.
    PBProgress->setRange(0, qMax(1, total));
    PBProgress->setValue(0);
    PBProgress->show();
    PBGrid->setRowCount(0);
    PBGrid->setColumnCount(5);
    PBGrid->setHorizontalHeaderLabels({QStringLiteral("Event"), QStringLiteral("Location"), QStringLiteral("ID"),
                                       QStringLiteral("Name"), QStringLiteral("Result")});
    for (int i = 0; i < all.size(); ++i) {
        const s_event_pb_view &pbs = all.at(i);
        // Needs no null check: the list has entries only if TRegForm supplied an event count above
        // 0.
        const QString event = TRegForm->GetEvent(i).name;
        for (int k = 0; k < pbs.ids.size(); ++k) {
            PBProgress->setValue(PBProgress->value() + 1);
            const int r = PBGrid->rowCount();
            PBGrid->insertRow(r);
            const QString id = pbs.ids.at(k);
            setCell(PBGrid, r, 0, event);
            // The ids decide the number of rows; where the locations or results are shorter,
            // value() gives an empty text instead of reading past the end.
            setCell(PBGrid, r, 1, pbs.locations.value(k));
            setCell(PBGrid, r, 2, id);
            setCell(PBGrid, r, 3, RadioLinks.memberLookup ? RadioLinks.memberLookup->LookupMemberName(id) : QString());
            setCell(PBGrid, r, 4, pbs.results.value(k));
        }
    }
    PBProgress->hide();
    PBGrid->show();
}

void TPackTestForm::Button37Click()
{
    if (RadioLinks.UploadPendingStatistics)
        RadioLinks.UploadPendingStatistics(GetTodayFolderDate());
}

// Does not create the form: it returns false if none exists. Raising it brings a window that is
// already open but covered to the front.
bool ShowRadioTestScreen()
{
    if (!PackTestForm)
        return false;
    PackTestForm->show();
    PackTestForm->raise();
    return true;
}
