/*
 * Takes a line of typed text, reduces it to the 32 characters the clock can show, and repeats it
 * over the radio until the clock unit's synced flag comes back. Typing goes through EditChange to
 * PaintPreview, while TimerFlash blinks the cursor cell. Sending locks the controls, clears the
 * flag and leaves the work to TimerSend, whose ticks either broadcast or close the dialog. Preview
 * and payload both go through CleanClockText, so what is seen is what is sent. Showing the dialog
 * again undoes the locked state.
 */
#include "racescreen/ClockText.h"

#include "core/THVStringGrid.h"
#include "radio/RadioMessageCodes.h"
#include "radio/Unitdata.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

TClockTextForm *ClockTextForm = nullptr;

namespace {

constexpr int Columns = 16;
const QColor CursorColour(208, 222, 240);

bool IsClockCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == ':' ||
           u == '*';
}

} // namespace

// The cut comes first, so characters past 32 are never looked at, and the padding last, so callers
// may index 0 to 31 even for empty text. "Lap-1" becomes "Lap 1" followed by 27 blanks.
QString CleanClockText(const QString &text)
{
    QString out = text.left(ClockTextLength);
    for (QChar &c : out)
        if (!IsClockCharacter(c))
            c = QLatin1Char(' ');
    return out.leftJustified(ClockTextLength, QLatin1Char(' '));
}

QByteArray ClockTextPayload(const QString &text)
{
    const QString clean = CleanClockText(text);
    QByteArray payload(ClockTextLength, ' ');
    // The cleaned text holds only ASCII, so keeping the low byte of each character loses nothing.
    for (int i = 0; i < ClockTextLength; ++i)
        payload[i] = char(clean.at(i).unicode() & 0xFF);
    return payload;
}

TClockTextForm::TClockTextForm(QWidget *owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Show text on external clock"));
    setFixedSize(360, 170);
    Edit = new QLineEdit(this);
    Edit->setGeometry(10, 10, 340, 24);
    Preview = new THVStringGrid(this);
    Preview->SetColCount(Columns);
    Preview->SetRowCount(2);
    Preview->horizontalHeader()->hide();
    Preview->verticalHeader()->hide();
    Preview->setSelectionMode(QAbstractItemView::NoSelection);
    Preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Preview->setFocusPolicy(Qt::NoFocus);
    Preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Preview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int c = 0; c < Columns; ++c)
        Preview->SetColWidths(c, 20);
    Preview->SetRowHeights(0, 25);
    Preview->SetRowHeights(1, 25);
    Preview->setGeometry(18, 44, 20 * Columns + 4, 54);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setGeometry(90, 120, 80, 32);
    ButtonSend = new QPushButton(QStringLiteral("Send"), this);
    ButtonSend->setGeometry(190, 120, 80, 32);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 0); // marquee
    ProgressBar->setGeometry(40, 125, 280, 20);
    ProgressBar->hide();

    // The flash timer runs for the dialog's whole life, but the send timer starts only when Send
    // is clicked.
    TimerFlash = new QTimer(this);
    TimerFlash->setInterval(500);
    TimerSend = new QTimer(this);
    TimerSend->setInterval(250);
    connect(TimerFlash, &QTimer::timeout, this, &TClockTextForm::TimerFlashTimer);
    connect(TimerSend, &QTimer::timeout, this, &TClockTextForm::TimerSendTimer);
    connect(Edit, &QLineEdit::textChanged, this, &TClockTextForm::EditChange);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonSend, &QPushButton::clicked, this, &TClockTextForm::ButtonSendClick);
    TimerFlash->start();
    EditChange();
}

TClockTextForm::~TClockTextForm()
{
    // Clears the global pointer only if it still points here, so destroying one dialog cannot wipe
    // the pointer to another.
    if (ClockTextForm == this)
        ClockTextForm = nullptr;
}

// The same dialog object can be shown again after a send, which left the controls disabled or
// hidden, so the editing state is restored here and a running send timer stopped.
void TClockTextForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    for (QWidget *w : {static_cast<QWidget *>(Edit), static_cast<QWidget *>(Preview),
                       static_cast<QWidget *>(ButtonCancel), static_cast<QWidget *>(ButtonSend)}) {
        w->setEnabled(true);
        w->show();
    }
    ProgressBar->hide();
    TimerSend->stop();
    EditChange();
}

void TClockTextForm::EditChange()
{
    CursorPosition = int(Edit->text().size());
    // Restarting with the cursor lit keeps it visible while the user types, whatever phase the
    // blink was in.
    FlashOn = true;
    PaintPreview();
}

void TClockTextForm::PaintPreview()
{
    const QString clean = CleanClockText(Edit->text());
    for (int i = 0; i < ClockTextLength; ++i) {
        // Position 17, for example, falls in column 1 of the second row.
        const int col = i % Columns;
        const int row = i / Columns;
        Preview->SetCells(col, row, QString(clean.at(i)));
        Preview->SetCellAlignment(col, row, Qt::AlignCenter);
        QTableWidgetItem *item = Preview->Cell(col, row);
        if (item)
            item->setBackground(FlashOn && i == CursorPosition ? QBrush(CursorColour) : QBrush());
    }
}

void TClockTextForm::TimerFlashTimer()
{
    if (!isVisible())
        return;
    FlashOn = !FlashOn;
    PaintPreview();
}

void TClockTextForm::ButtonSendClick()
{
    Edit->setEnabled(false);
    Preview->setEnabled(false);
    ButtonCancel->setEnabled(false);
    ButtonSend->setEnabled(false);
    ButtonCancel->hide();
    ButtonSend->hide();
    ProgressBar->show();
    // A flag still set from earlier would make the first tick accept the dialog before anything
    // was sent, so it is cleared before the timer starts.
    if (s_unit_data *clock = ClockUnits[0])
        clock->flags &= ~UNIT_FLAG_RACE_SYNCED;
    TimerSend->start();
}

// The flag is tested before sending, so the first message leaves one interval after the click and
// a new one follows at every tick until the flag is set. The result is accepted for an answer and
// rejected when there is no clock.
void TClockTextForm::TimerSendTimer()
{
    s_unit_data *clock = ClockUnits[0];
    // Without a clock unit nobody can answer; the dialog gives up.
    if (!clock || (clock->flags & UNIT_FLAG_RACE_SYNCED)) {
        TimerSend->stop();
        if (!clock)
            reject();
        else
            accept();
        return;
    }
    const QByteArray payload = ClockTextPayload(Edit->text());
    xbee_send_message(&xbee_send_port, 0, 0xFFFF, xbee_broadcast64.data(), MSG_CLOCK_TEXT, 0, int(payload.size()),
                      reinterpret_cast<const uint8_t *>(payload.constData()));
}
