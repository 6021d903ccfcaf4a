/*
 * Three timers and one radio callback drive this window. While it is shown it owns
 * RadioMessageHandler, takes the status and member-list messages and passes other types on to the
 * race screen. TimerGetData asks one checkpoint per turn for its status, ReadStatusReply writes
 * the answer into the grid, and TimerUpdate lets the shown times run on in between. A member
 * transfer sends one message per turn of TimerSyncMemberData, and only echoes arriving in
 * HandleStationMessage move a slot forward. Polling and transfer share Position and FirstPosition,
 * so TransferOn keeps them from running together.
 */
#include "stations/vlmCheckpointSync.h"

#include "core/HandlerConnect.h"
#include "core/TClickImage.h"
#include "core/TimeText.h"
#include "core/WindowShell.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "race/RaceEngine.h"
#include "radio/RadioMessageCodes.h"
#include "radio/UnitMessages.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"
#include "stations/RaceStationLink.h"
#include "stations/RaceStationScreen.h"
#include "stations/vlmStationMessages.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

TvlmCheckpointSyncForm *vlmCheckpointSyncForm = nullptr;

namespace {

// The five states fill columns 6 to 10 without a gap, which ReadStatusReply relies on when it adds
// 0 to 4 to ColFirstState. ColLast is itself a column, number 11, so the grid has ColLast + 1 = 12
// columns and loops run to <= ColLast.
enum {
    ColName,
    ColDescription,
    ColReception,
    ColCurrent,
    ColNext,
    ColMembers,
    ColFirstState = 6,
    ColClock = 10,
    ColLast
};

// A broadcast, so the payload has to say which checkpoint is meant: status and clear messages
// carry its name, chunks its position. A lost message needs no handling here, because the timers
// send again until an answer moves things on.
bool sendToCheckpoints(quint8 code, const QByteArray &payload)
{
    // Status and member-list messages are for computers only.
    return xbee_send_message(&xbee_send_port, LocalRadioId, 0xFFFF, xbee_broadcast64.data(), code, 0,
                             int(payload.size()), reinterpret_cast<const uint8_t *>(payload.constData()));
}

// Bit 0 says whether there is a state to show at all, bit 1 which one: 0 and 2 give "--", 1 gives
// "DC" and 3 gives "C". CPGridGetCellColor compares these very texts, so both must change
// together.
QString stateText(quint8 state)
{
    if (!(state & 1))
        return QStringLiteral("--");
    return (state & 2) ? QStringLiteral("C") : QStringLiteral("DC");
}

// Every message the synchronisation screen does not take goes on to the race screen.
bool raceScreenReceive(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16,
                       const uint8_t *address64)
{
    // Without a race screen the message is dropped and true is returned, as for a message this
    // window takes itself.
    RaceStationScreen *screen = RaceStationScreen::Current();
    return screen ? screen->StationLink().HandleStationMessage(link, rf, rfLength, address16, address64) : true;
}

// The radio handler is a plain function pointer and cannot carry an object, so the form is found
// through the global pointer.
bool CheckpointSyncPacketCallback(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16,
                                  const uint8_t *address64)
{
    if (vlmCheckpointSyncForm)
        return vlmCheckpointSyncForm->HandleStationMessage(link, rf, rfLength, address16, address64);
    return raceScreenReceive(link, rf, rfLength, address16, address64);
}

// The index is the checkpoint's place in the engine's list and also its place in Slots. Callers
// count to 10 whatever the length of the list, so an index beyond its end gives null and must be
// checked for.
s_checkpoint *checkpointRecord(int index)
{
    RaceStationScreen *screen = RaceStationScreen::Current();
    return screen && index >= 0 && index < int(screen->Engine().Checkpoints.size())
               ? &screen->Engine().Checkpoints[size_t(index)]
               : nullptr;
}

int memberCount()
{
    return vlmMemberDataForm ? int(vlmMemberDataForm->MemberList.size()) : 0;
}

} // namespace

TvlmCheckpointSyncForm::TvlmCheckpointSyncForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("vlmCheckpointSyncForm"));
    setWindowTitle(QStringLiteral("Checkpoints"));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::FramelessWindowHint, true);
    // Created before the caption, because the title and the picture buttons below are attached to
    // it.
    Shell = new TWindowShell(this, true, true);
    auto *layout = new QVBoxLayout(this);
    // The caption band: the title, then the caption buttons at the right.
    auto *caption = new QHBoxLayout();
    auto *title = new QLabel(QStringLiteral("Checkpoints"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(16);
    title->setFont(titleFont);
    Shell->AttachBackground(title);
    caption->addWidget(title);
    caption->addStretch(1);
    // The picture list is named by a pointer to a member of Til, so the shell is told which list
    // to use rather than being handed one.
    const auto captionButton = [this, caption](const char *name, TImageList *Til::*list, const QString &text) {
        auto *b = new TClickImage(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAlignment(Qt::AlignCenter);
        b->setFixedSize(40, 40);
        Shell->BindPictureButton(b, list, text);
        caption->addWidget(b);
        return b;
    };
    ButtonMinimize = captionButton("ButtonMinimize", &Til::ButtonSystemMinimize, QStringLiteral("Minimise"));
    ButtonMaximize = captionButton("ButtonMaximize", &Til::ButtonSystemMaximize, QStringLiteral("Maximise"));
    ButtonClose = captionButton("ButtonClose", &Til::ButtonSystemClose, QStringLiteral("Close"));
    connect(ButtonMinimize, &TClickImage::OnClick, this, [this] { showMinimized(); });
    connect(ButtonMaximize, &TClickImage::OnClick, this, [this] { Shell->ToggleMaximised(); });
    connect(ButtonClose, &TClickImage::OnClick, this, &QWidget::close);
    layout->addLayout(caption);
    PanelForm = new QWidget(this);
    PanelForm->setObjectName(QStringLiteral("PanelForm"));
    auto *form = new QVBoxLayout(PanelForm);
    CPGrid = new QTableWidget(0, ColLast + 1, PanelForm);
    CPGrid->setObjectName(QStringLiteral("CPGrid"));
    // Both arrays are indexed by the column enum and need exactly ColLast + 1 entries in its
    // order; a new column needs an entry in each.
    static const char *const headings[] = {"Name",        "Description",  "Reception",    "Time Current",
                                           "Time Next",   "Member Count", "RFID Scanner", "LR Scanner1",
                                           "LR Scanner2", "LR Scanner3",  "Clock",        "Last Update"};
    static const int widths[] = {100, 120, 70, 80, 80, 100, 80, 80, 80, 80, 75, 80};
    for (int c = 0; c <= ColLast; ++c) {
        CPGrid->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromLatin1(headings[c])));
        CPGrid->setColumnWidth(c, widths[c]);
    }
    CPGrid->verticalHeader()->hide();
    CPGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    form->addWidget(CPGrid);
    LabelMembers = new QLabel(PanelForm);
    LabelMembers->setObjectName(QStringLiteral("LabelMembers"));
    form->addWidget(LabelMembers);
    CPMemberListSyncButton = new QPushButton(QStringLiteral("Update Member Lists"), PanelForm);
    CPMemberListSyncButton->setObjectName(QStringLiteral("CPMemberListSyncButton"));
    form->addWidget(CPMemberListSyncButton);
    layout->addWidget(PanelForm);

    PanelProgress = new QWidget(this);
    PanelProgress->setObjectName(QStringLiteral("PanelProgress"));
    auto *progress = new QVBoxLayout(PanelProgress);
    LabelProgress = new QLabel(PanelProgress);
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    ProgressBar = new QProgressBar(PanelProgress);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), PanelProgress);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    progress->addWidget(LabelProgress);
    progress->addWidget(ProgressBar);
    progress->addWidget(ButtonCancel);
    PanelProgress->hide();
    layout->addWidget(PanelProgress);
    resize(1000, 400);

    auto timer = [this](int ms, void (TvlmCheckpointSyncForm::*handler)()) {
        auto *t = new QTimer(this);
        t->setInterval(ms);
        ConnectHandler(t, &QTimer::timeout, this, handler);
        return t;
    };
    TimerGetData = timer(500, &TvlmCheckpointSyncForm::TimerGetDataTimer);
    // This timer and the transfer timer fire once per start. Their handlers start them again only
    // while there is more to send, and can change the pause each time.
    TimerGetData->setSingleShot(true);
    TimerSyncMemberData = timer(100, &TvlmCheckpointSyncForm::TimerSyncMemberDataTimer);
    TimerSyncMemberData->setSingleShot(true);
    TimerUpdate = timer(150, &TvlmCheckpointSyncForm::TimerUpdateTimer);
    connect(CPMemberListSyncButton, &QPushButton::clicked, this, &TvlmCheckpointSyncForm::CPMemberListSyncButtonClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &TvlmCheckpointSyncForm::ButtonCancelClick);
    // The first form built becomes the one the radio callback talks to; a later one leaves it in
    // place.
    if (!vlmCheckpointSyncForm)
        vlmCheckpointSyncForm = this;
}

TvlmCheckpointSyncForm::~TvlmCheckpointSyncForm()
{
    // When a visible form is destroyed, this class's hideEvent is no longer called, so the handler
    // is also put back here. A handler that someone else has installed since then is left alone.
    if (RadioMessageHandler == &CheckpointSyncPacketCallback)
        RadioMessageHandler = m_previousHandler;
    if (vlmCheckpointSyncForm == this)
        vlmCheckpointSyncForm = nullptr;
}

void TvlmCheckpointSyncForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TvlmCheckpointSyncForm::hideEvent(QHideEvent *event)
{
    FormHide();
    QDialog::hideEvent(event);
}

void TvlmCheckpointSyncForm::mousePressEvent(QMouseEvent *event)
{
    // The system frame is switched off, so the shell gets the mouse events instead, in screen
    // coordinates.
    if (event->button() == Qt::LeftButton)
        Shell->MouseDown(event->globalPosition().toPoint());
    QDialog::mousePressEvent(event);
}

void TvlmCheckpointSyncForm::mouseMoveEvent(QMouseEvent *event)
{
    Shell->MouseMove(event->globalPosition().toPoint());
    QDialog::mouseMoveEvent(event);
}

void TvlmCheckpointSyncForm::mouseReleaseEvent(QMouseEvent *event)
{
    Shell->MouseUp();
    QDialog::mouseReleaseEvent(event);
}

void TvlmCheckpointSyncForm::FormShow()
{
    // Taken only once: a second FormShow without a FormHide would otherwise save the callback as
    // its own predecessor, and the real one could not be restored.
    if (RadioMessageHandler != &CheckpointSyncPacketCallback) {
        m_previousHandler = RadioMessageHandler;
        RadioMessageHandler = &CheckpointSyncPacketCallback;
    }
    // -1 means that no round has begun; the next checkpoint asked becomes the start of the round.
    FirstPosition = -1;
    PollingOn = true;
    TransferOn = false;
    // Remembered because a transfer stops this timer, and FormHide must restart it only if it was
    // running before.
    m_reloadTimerWasActive = vlmMemberDataForm && vlmMemberDataForm->TimerReloadMembers->isActive();
    LabelMembers->setText(QStringLiteral("Members loaded: ") + QString::number(memberCount()));
    PanelProgress->hide();
    PanelForm->setEnabled(true);
    FillGrid();
    // This also sets the interval to 0, so the first query goes out at once; the handler then sets
    // the pause for the following ones.
    TimerGetData->start(0);
    TimerUpdate->start();
}

void TvlmCheckpointSyncForm::FormHide()
{
    // A transfer still under way is abandoned here without a question. It is not resumed later:
    // FormShow clears TransferOn, and the next transfer begins with fresh slots.
    TimerGetData->stop();
    TimerSyncMemberData->stop();
    TimerUpdate->stop();
    PollingOn = false;
    TransferOn = false;
    if (vlmMemberDataForm && m_reloadTimerWasActive)
        vlmMemberDataForm->TimerReloadMembers->start();
    if (RadioMessageHandler == &CheckpointSyncPacketCallback)
        RadioMessageHandler = m_previousHandler;
}

void TvlmCheckpointSyncForm::FillGrid()
{
    CPGrid->setRowCount(0);
    // Unused checkpoints get no row, so a row number is not a checkpoint index: with 0 and 3 in
    // use, checkpoint 3 is in row 1. Answers are therefore matched to rows by name.
    for (int i = 0; i < 10; ++i) {
        const s_checkpoint *c = checkpointRecord(i);
        if (!c || !c->in_use)
            continue;
        const int row = CPGrid->rowCount();
        CPGrid->insertRow(row);
        // Every cell gets an item, since the later updates use item(row, col) without checking for
        // null.
        for (int col = 0; col <= ColLast; ++col)
            CPGrid->setItem(row, col, new QTableWidgetItem(col >= ColReception ? QStringLiteral("--") : QString()));
        CPGrid->item(row, ColName)->setText(c->name);
        CPGrid->item(row, ColDescription)->setText(c->description);
        // 101 lies outside the percentages and stands for no reception value, so it is shown as
        // "--".
        CPGrid->item(row, ColReception)
            ->setText(c->reception == 101 ? QStringLiteral("--") : QString::number(c->reception) + '%');
        // The colour is derived from the cell's text, so this has to follow the filling of the
        // row; "--" gives grey.
        for (int col = ColFirstState; col <= ColClock; ++col)
            CPGrid->item(row, col)->setBackground(CPGridGetCellColor(row, col));
    }
}

// Searches all ten places in a circle, beginning with `from` itself: from 8 the order is 8, 9, 0
// and so on to 7. A sole checkpoint is thus found again every time. A nameless one is passed over,
// as messages address checkpoints by name. Returns -1 when none qualifies.
int TvlmCheckpointSyncForm::nextInUse(int from, bool transferring) const
{
    const int members = memberCount();
    for (int n = 0; n < 10; ++n) {
        const int p = (from + n) % 10;
        const s_checkpoint *c = checkpointRecord(p);
        if (!c || !c->in_use || c->name.isEmpty())
            continue;
        // A checkpoint that has every member waits while the others finish.
        if (transferring && Slots[size_t(p)].dataPhase == 1 && int(Slots[size_t(p)].memberIndex) >= members)
            continue;
        return p;
    }
    return -1;
}

void TvlmCheckpointSyncForm::TimerGetDataTimer()
{
    TimerGetData->stop();
    if (TransferOn)
        return;
    const int p = nextInUse(Position, false);
    // The timer is not started again here, so with no checkpoint in use polling rests until the
    // window is shown again.
    if (p < 0)
        return;
    bool first = false;
    if (FirstPosition < 0) {
        FirstPosition = p;
        first = true;
    }
    sendToCheckpoints(MSG_RFID_CHECKPOINT_STATUS, BuildStationName(checkpointRecord(p)->name.toLatin1()));
    Position = quint8((p + 1) % 10);
    // The long pause follows each return to the checkpoint the round began with. With 1 and 4 in
    // use, the queries to 1 and 4 are each followed by 500 ms, the second query to 1 by 5000 ms,
    // then 4 by 500 ms again.
    TimerGetData->setInterval(first || p != FirstPosition ? 500 : 5000);
    if (PollingOn)
        TimerGetData->start();
}

void TvlmCheckpointSyncForm::ReadStatusReply(const quint8 *payload, int length, int signal)
{
    // The answer is checked as a whole before any cell is touched, so a malformed one leaves the
    // row as it was.
    s_checkpoint_status s;
    if (!ReadCheckpointStatus(payload, length, s)) {
        qCWarning(lcStations) << "malformed checkpoint status ignored";
        return;
    }
    const QString name = QString::fromLatin1(s.name);
    int row = -1;
    for (int r = 0; r < CPGrid->rowCount(); ++r)
        if (CPGrid->item(r, ColName)->text() == name)
            row = r;
    // An answer from a name that is not in the grid changes nothing, not even a reception value.
    if (row < 0)
        return;
    // The reception is kept in the engine's record, not just in the cell, so FillGrid can show it
    // again. A negative signal means the frame brought no value, and the old one stays.
    for (int i = 0; i < 10; ++i) {
        s_checkpoint *c = checkpointRecord(i);
        if (c && c->in_use && c->name == name) {
            if (signal >= 0)
                c->reception = StationReception(quint8(signal));
            CPGrid->item(row, ColReception)
                ->setText(c->reception == 101 ? QStringLiteral("--") : QString::number(c->reception) + '%');
            break;
        }
    }
    // Whole seconds, kept to run on between answers.
    auto setTime = [&](int col, quint32 ms) {
        // 83456 ms is stored as 83000. The stored number is the base to which TimerUpdateTimer
        // adds the time since the answer; anything below one second becomes 0 and so stands still.
        const qint64 whole = qint64(ms / 1000) * 1000;
        CPGrid->item(row, col)->setData(Qt::UserRole, whole);
        CPGrid->item(row, col)->setText(FormatTimeHMSWhole(quint32(whole)));
    };
    setTime(ColCurrent, s.currentElapsed);
    setTime(ColNext, s.nextElapsed);
    CPGrid->item(row, ColMembers)->setText(QString::number(s.memberCount));
    // The order must match the columns from ColFirstState to ColClock: the desktop reader, three
    // race readers, then the clock.
    const quint8 states[5] = {s.desktopReader, s.raceReaders[0], s.raceReaders[1], s.raceReaders[2], s.clock};
    for (int k = 0; k < 5; ++k) {
        QTableWidgetItem *item = CPGrid->item(row, ColFirstState + k);
        item->setText(stateText(states[k]));
        item->setBackground(CPGridGetCellColor(row, ColFirstState + k));
    }
    // The moment of arrival, from which TimerUpdateTimer works out both the age of the answer and
    // how far the times have run on.
    CPGrid->item(row, ColLast)->setData(Qt::UserRole, PlatformClock::now());
    CPGrid->item(row, ColLast)->setText(QStringLiteral("00:00:00"));
}

QColor TvlmCheckpointSyncForm::CPGridGetCellColor(int row, int col) const
{
    // Outside the state columns an invalid colour is returned, which stands for no colour of its
    // own.
    if (col < ColFirstState || col > ColClock || !CPGrid->item(row, col))
        return {};
    const QString text = CPGrid->item(row, col)->text();
    if (text == QLatin1String("C"))
        return QColor(0x00, 0xFF, 0x00);
    if (text == QLatin1String("DC"))
        return QColor(0xFF, 0x00, 0x00);
    return QColor(0x80, 0x80, 0x80);
}

void TvlmCheckpointSyncForm::TimerUpdateTimer()
{
    const QDateTime now = PlatformClock::now();
    for (int r = 0; r < CPGrid->rowCount(); ++r) {
        const QVariant last = CPGrid->item(r, ColLast)->data(Qt::UserRole);
        if (!last.isValid())
            break;
        // Held at 0 in case the clock was set back; a negative value would turn into a huge time
        // in the cast to quint32.
        const qint64 elapsed = std::max<qint64>(0, last.toDateTime().msecsTo(now));
        CPGrid->item(r, ColLast)->setText(FormatTimeHMSWhole(quint32(elapsed)));
        // The sum is formed afresh from the stored base each time, so nothing adds up over the
        // turns: 83000 stored and 4000 elapsed show 87 seconds. Only the text is changed, not the
        // base.
        for (int col : {ColCurrent, ColNext}) {
            const qint64 stored = CPGrid->item(r, col)->data(Qt::UserRole).toLongLong();
            // A time of 0 means no race there: it does not run on.
            CPGrid->item(r, col)->setText(FormatTimeHMSWhole(quint32(stored + (stored ? elapsed : 0))));
        }
    }
}

void TvlmCheckpointSyncForm::clearProgressRows()
{
    // Deleting the widgets also takes them out of the panel's layout. The fresh slot has phase 0,
    // member 0 and no chunk count, so its transfer begins with the clear message.
    for (s_transfer_slot &s : Slots) {
        delete s.label;
        delete s.bar;
        s = s_transfer_slot();
    }
}

void TvlmCheckpointSyncForm::CPMemberListSyncButtonClick()
{
    const int members = memberCount();
    if (members == 0) {
        DialogGateway::message(QStringLiteral("No member data to transfer..."), QString(), QMessageBox::Ok,
                               QMessageBox::Ok, DialogGateway::Icon::Information, this);
        return;
    }
    Completed = 0;
    Total = 0;
    // The number announced to each checkpoint is fixed here for the whole transfer.
    TransferMembers = members;
    m_shortenedLogged.clear();
    // Must come before the loop, which overwrites the label and bar pointers; the old widgets
    // would otherwise stay in the panel.
    clearProgressRows();
    auto *layout = static_cast<QVBoxLayout *>(PanelProgress->layout());
    for (int i = 0; i < 10; ++i) {
        const s_checkpoint *c = checkpointRecord(i);
        if (!c || !c->in_use)
            continue;
        s_transfer_slot &s = Slots[size_t(i)];
        s.label = new QLabel(c->name + QLatin1Char(':'), PanelProgress);
        s.bar = new QProgressBar(PanelProgress);
        s.bar->setRange(0, members);
        s.bar->setValue(0);
        // Inserting before the Cancel button keeps that button last and the rows in checkpoint
        // order.
        layout->insertWidget(layout->indexOf(ButtonCancel), s.label);
        layout->insertWidget(layout->indexOf(ButtonCancel), s.bar);
        // Progress counts one step per member and checkpoint: 3 checkpoints and 200 members make
        // 600.
        Total += members;
    }
    // With no checkpoint in use nothing has been switched over yet, so polling simply goes on.
    if (Total == 0)
        return;
    ProgressBar->setRange(0, Total);
    ProgressBar->setValue(0);
    LabelProgress->setText(QStringLiteral("Transferring data 0/") + QString::number(Total));
    PanelProgress->show();
    PanelForm->setEnabled(false);
    PollingOn = false;
    TransferOn = true;
    TimerGetData->stop();
    // The state is read before the timer is stopped. The reload has to rest because slots address
    // members by their index in the list, and a changed list would shift them under a running
    // transfer.
    m_reloadTimerWasActive = vlmMemberDataForm && vlmMemberDataForm->TimerReloadMembers->isActive();
    if (vlmMemberDataForm)
        vlmMemberDataForm->TimerReloadMembers->stop();
    FirstPosition = -1;
    TimerSyncMemberData->start();
}

void TvlmCheckpointSyncForm::TimerSyncMemberDataTimer()
{
    TimerSyncMemberData->stop();
    if (!TransferOn)
        return;
    const int p = nextInUse(Position, true);
    // No checkpoint has anything left to take, so the timer is not started again.
    if (p < 0)
        return;
    if (FirstPosition < 0)
        FirstPosition = p;
    s_transfer_slot &s = Slots[size_t(p)];
    const int size = StationChunkSize();
    // The clear message is repeated on each of the slot's turns until its echo sets the phase to
    // 1; no member data goes out before that.
    if (s.dataPhase == 0) {
        sendToCheckpoints(MSG_RFID_MEMBER_LIST_CLEAR,
                          BuildMemberListClear(checkpointRecord(p)->name.toLatin1(), quint8(p), quint32(TransferMembers)));
    } else if (s.chunkCount < 0 || s.sendCount >= 20) {
        // This turn only prepares the record and sends nothing. It is reached for a new member,
        // when chunkCount is -1, and after 20 sends of one chunk without an echo, when the same
        // member is built again and starts over from chunk 1.
        const s_member_data_ptr m = vlmMemberDataForm ? vlmMemberDataForm->GetMember(int(s.memberIndex)) : nullptr;
        // If the member cannot be found the record stays empty but is still sent, so the index
        // moves on and Completed can reach Total.
        s_station_member record;
        if (m)
            record = {
                m->rfid.toLatin1(),    m->membershipnumber.toLatin1(), m->firstname.toLatin1(), m->surname.toLatin1(),
                m->club.toLatin1(),    m->agegroup.toLatin1(),         m->gender.toLatin1(),    m->Course.text().toLatin1(),
                m->Category.toLatin1()};
        bool shortened = false;
        s.record = BuildStationMemberRecord(record, &shortened);
        if (shortened && !m_shortenedLogged.contains(s.memberIndex)) {
            // Told once per member and transfer, not for each checkpoint or rebuild.
            m_shortenedLogged.insert(s.memberIndex);
            const QString text = QStringLiteral("Member %1 is too long for the checkpoints: its longest fields "
                                                "were shortened to fit")
                                     .arg(m ? m->membershipnumber : QString::number(s.memberIndex));
            qCWarning(lcStations).noquote() << text;
            if (vlmLog)
                vlmLog->LogText(text);
        }
        // Chunks are numbered from 1, so that the last one has chunk equal to count.
        s.chunk = 1;
        s.chunkCount = StationChunkCount(int(s.record.size()), size);
        s.sendCount = 0;
    } else {
        s_member_list_chunk c;
        c.position = quint8(p);
        c.memberIndex = quint16(s.memberIndex);
        c.chunk = quint8(s.chunk);
        c.count = quint8(s.chunkCount);
        // With a size of 60, chunk 3 would start at byte 120; mid() cuts the last chunk to what is
        // left.
        c.data = s.record.mid((s.chunk - 1) * size, size);
        sendToCheckpoints(MSG_RFID_MEMBER_LIST_DATA, BuildMemberListChunk(c));
        ++s.sendCount;
    }
    // Each turn serves one checkpoint and then moves to the next, so one that does not answer does
    // not hold up the others.
    Position = quint8((p + 1) % 10);
    // The 100 ms set in the constructor hold only until the first message; this shorter interval
    // also remains for later transfers.
    TimerGetData->setInterval(5);
    if (Completed >= Total) {
        endTransfer();
        return;
    }
    // Checked again so that a transfer that has ended is not set going once more.
    if (TransferOn)
        TimerSyncMemberData->start();
}

// The common end of a finished and a cancelled transfer. With TransferOn false, chunk echoes that
// come late are ignored.
void TvlmCheckpointSyncForm::endTransfer()
{
    PanelProgress->hide();
    PanelForm->setEnabled(true);
    TransferOn = false;
    PollingOn = true;
    TimerSyncMemberData->stop();
    if (vlmMemberDataForm && m_reloadTimerWasActive)
        vlmMemberDataForm->TimerReloadMembers->start();
    // Polling goes on from wherever the transfer left Position, and that checkpoint opens the new
    // round.
    FirstPosition = -1;
    TimerGetData->start();
}

void TvlmCheckpointSyncForm::ButtonCancelClick()
{
    // Only OK ends the transfer; any other way of closing the question lets it continue.
    if (DialogGateway::message(
            QStringLiteral("Are you sure you want to cancel member data transfer?\n\nThe checkpoints will be left with "
                           "an incomplete list if you cancel now\n\nPress OK to confirm or Cancel to keep "
                           "transferring member data."),
            QString(), QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, DialogGateway::Icon::Question,
            this) == QMessageBox::Ok)
        endTransfer();
}

bool TvlmCheckpointSyncForm::HandleStationMessage(xbee_port *link, const quint8 *rf, int rfLength, quint16 address16,
                                                  const quint8 *address64)
{
    xbee_message msg;
    // A frame that cannot be unpacked ends here and is not offered to the race screen.
    if (!UnpackStationMessage(rf, rfLength, msg))
        return true;
    const quint8 *p = msg.payload.data();
    const int n = msg.length;
    const int signal = StationFrameSignal(link);
    switch (msg.type) {
    case MSG_RFID_CHECKPOINT_STATUS:
        ReadStatusReply(p, n, signal);
        return true;
    case MSG_RFID_MEMBER_LIST_CLEAR: {
        // Only a checkpoint computer's echo moves a transfer on, never a radio unit's.
        if (msg.sender != STATION_COMPUTER_SENDER)
            return true;
        QByteArray name;
        if (!ReadStationName(p, n, name) || name.isEmpty())
            return true;
        // Compared as Latin-1 bytes, the form in which the name was sent. A repeated echo does no
        // harm, as it only sets the phase to 1 again and leaves the member and chunk alone.
        for (int i = 0; i < 10; ++i) {
            s_checkpoint *c = checkpointRecord(i);
            if (c && c->name.toLatin1() == name) {
                if (signal >= 0)
                    c->reception = StationReception(quint8(signal));
                Slots[size_t(i)].dataPhase = 1;
                break;
            }
        }
        return true;
    }
    case MSG_RFID_MEMBER_LIST_DATA: {
        s_member_list_chunk c;
        if (msg.sender != STATION_COMPUTER_SENDER)
            return true;
        if (!ReadMemberListChunk(p, n, c) || c.position >= 10 || !TransferOn)
            return true; // a position out of range names no checkpoint
        // Any chunk echo with a valid position tells something about the link, so the reception is
        // updated even if the echo turns out to be an old one below.
        s_checkpoint *record = checkpointRecord(c.position);
        if (record && signal >= 0)
            record->reception = StationReception(quint8(signal));
        // If chunk 2 of 3 is being sent, its echo moves the slot to 3, and a second copy of that
        // echo no longer matches. The member index is compared in 16 bits because the chunk
        // carries only that many.
        s_transfer_slot &s = Slots[size_t(c.position)];
        // Only the echo of the chunk being sent moves the slot on: a repeated
        // echo must not skip a chunk the checkpoint never took.
        if (s.dataPhase != 1 || quint16(s.memberIndex) != c.memberIndex || int(c.chunk) != s.chunk ||
            int(c.count) != s.chunkCount)
            return true;
        // The whole record has arrived. Setting chunkCount to -1 makes the slot's next turn build
        // the following member, and chunk -1 matches no further copy of this echo.
        if (c.chunk == c.count) {
            s.memberIndex++;
            s.chunk = s.chunkCount = -1;
            s.record.clear();
            s.sendCount = 0;
            ++Completed;
            ProgressBar->setValue(Completed);
            if (s.bar)
                s.bar->setValue(s.bar->value() + 1);
            LabelProgress->setText(QStringLiteral("Transferring data ") + QString::number(Completed) + '/' +
                                   QString::number(Total));
            if (Completed >= Total)
                endTransfer();
        } else {
            // A chunk's repeats count from its own first send. Counted over the
            // whole record, a long record on a slow or lossy link starts over
            // before it can finish and the transfer never ends.
            s.chunk++;
            s.sendCount = 0;
        }
        return true;
    }
    default:
        // The raw frame is handed on, not the unpacked message, because the race screen's handler
        // takes the same arguments as this one.
        return raceScreenReceive(link, rf, rfLength, address16, address64);
    }
}
