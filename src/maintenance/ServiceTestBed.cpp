/*
 * Works from timers on one side and incoming answers on the other. Gates enter the three slots by
 * announcing, renumbering or being dropped, and TimerTestTimer decides from the slots' ids and
 * started flags what to send next. Answers come back through MarkGateStarted, ShowBeamFlags and
 * ShowMicLevel, matched by the unit's id, and change the flags, lamps or chart. The microphone
 * poll has its own timer and state and does not depend on the slots. Nothing is sent until Send
 * and IsActive are set, and the microphone poll needs IsPortOpen as well.
 */
#include "maintenance/ServiceTestBed.h"

#include "core/IndicatorLeft.h"
#include "core/IndicatorRight.h"
#include "core/TDragObjectHV.h"
#include "core/TShape.h"
#include "radio/RadioMessageCodes.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTimer>
#include <QValueAxis>

namespace {

const QColor Silver(0xC0, 0xC0, 0xC0);
const QColor Lime(0x00, 0xFF, 0x00);
const QColor Red(0xFF, 0x00, 0x00);
// Bits of the flags' low byte for lamps 1 to 4.
constexpr quint32 LampBits[4] = {0x80, 0x40, 0x20, 0x10};
// Beam lamps stay lit this many seconds after the last flags.
constexpr int LampSeconds = 3;
// Race Start payloads: the back gate, then the middle and front gates.
constexpr quint32 StartBack = 0x03000001;
constexpr quint32 StartOther = 0x02000001;

// Least significant byte first, whatever the host's byte order: 0x02000001 becomes 01 00 00 02.
QByteArray le32(quint32 v)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

// The large lamps of one side, or four null pointers while that window does not exist, so callers
// must test each pointer before painting.
std::array<TShape *, 4> indicatorLamps(bool left)
{
    if (left && FormIndicatorLeft)
        return {FormIndicatorLeft->LED1, FormIndicatorLeft->LED2, FormIndicatorLeft->LED3, FormIndicatorLeft->LED4};
    if (!left && FormIndicatorRight)
        return {FormIndicatorRight->LED1, FormIndicatorRight->LED2, FormIndicatorRight->LED3, FormIndicatorRight->LED4};
    return {};
}

} // namespace

TServiceTestBed::TServiceTestBed(QWidget *parent, QWidget *chartParent) : QGroupBox(QStringLiteral("Testing"), parent)
{
    setObjectName(QStringLiteral("GroupTesting"));
    const char *titles[SlotCount] = {"Back Unit", "Middle Unit", "Front Unit"};
    for (int s = 0; s < SlotCount; ++s) {
        auto *box = new QGroupBox(QLatin1String(titles[s]), this);
        box->setGeometry(10, 20 + s * 80, 200, 74);
        m_boxes[s] = box;
        LabelSlot[s] = new QLabel(box);
        LabelSlot[s]->setObjectName(QStringLiteral("LabelSlot%1").arg(s));
        LabelSlot[s]->setGeometry(10, 20, 100, 20);
        LabelWaiting[s] = new QLabel(QStringLiteral("Waiting to Connect"), box);
        LabelWaiting[s]->setGeometry(10, 44, 130, 20);
        ButtonClear[s] = new QPushButton(QStringLiteral("Clear"), box);
        ButtonClear[s]->setGeometry(140, 20, 50, 24);
        connect(ButtonClear[s], &QPushButton::clicked, this, [this, s] { clearSlot(Slot(s)); });
        // The box and both labels share one filter, so a gate dropped on a label counts as dropped
        // on the box around it.
        for (QWidget *target : {static_cast<QWidget *>(box), static_cast<QWidget *>(LabelSlot[s]),
                                static_cast<QWidget *>(LabelWaiting[s])}) {
            target->setAcceptDrops(true);
            target->installEventFilter(this);
        }
    }
    for (int i = 0; i < 4; ++i) {
        LEDRX[i] = new TShape(this);
        LEDRX[i]->setObjectName(QStringLiteral("LEDRX%1").arg(i + 1));
        LEDRX[i]->setGeometry(230, 110 + i * 26, 20, 20);
        LEDTX[i] = new TShape(this);
        LEDTX[i]->setObjectName(QStringLiteral("LEDTX%1").arg(i + 1));
        LEDTX[i]->setGeometry(260, 110 + i * 26, 20, 20);
        m_rx[i] = m_tx[i] = Silver;
        LEDRX[i]->SetBrushColor(Silver);
        LEDTX[i]->SetBrushColor(Silver);
    }
    CheckBoxAddGates = new QCheckBox(QStringLiteral("Add gates to test bed"), this);
    CheckBoxAddGates->setGeometry(10, 262, 200, 20);
    CheckBoxAddGates->setChecked(true);
    CheckBoxShowLargeIndicators = new QCheckBox(QStringLiteral("Show large indicators"), this);
    CheckBoxShowLargeIndicators->setGeometry(10, 284, 200, 20);
    connect(CheckBoxShowLargeIndicators, &QCheckBox::clicked, this, &TServiceTestBed::ApplyLargeIndicators);
    setFixedSize(300, 312);

    m_series = new QLineSeries();
    m_series->setName(QStringLiteral("Local"));
    QPen pen = m_series->pen();
    pen.setWidth(5);
    m_series->setPen(pen);
    auto *chart = new QChart();
    chart->addSeries(m_series);
    chart->legend()->hide();
    // The default axes are built from the series already in the chart, so this has to follow
    // addSeries.
    chart->createDefaultAxes();
    for (QAbstractAxis *axis : chart->axes(Qt::Horizontal))
        axis->hide();
    Chart = new QChartView(chart, chartParent);
    Chart->setObjectName(QStringLiteral("Chart"));
    Chart->hide();
    ButtonStop = new QPushButton(QStringLiteral("Stop"), chartParent);
    ButtonStop->setObjectName(QStringLiteral("ButtonStop"));
    ButtonStop->hide();
    connect(ButtonStop, &QPushButton::clicked, this, &TServiceTestBed::ButtonStopClick);

    TimerTest = new QTimer(this);
    TimerTest->setInterval(200);
    connect(TimerTest, &QTimer::timeout, this, &TServiceTestBed::TimerTestTimer);
    TimerTest->start();
    TimerTimout = new QTimer(this);
    TimerTimout->setInterval(1000);
    connect(TimerTimout, &QTimer::timeout, this, &TServiceTestBed::TimerTimoutTimer);
    TimerTimout->start();
    // Unlike the two periodic timers above, this one is not started here: StartMicPoll starts it,
    // and each timeout arms it again while polling lasts.
    TimerProcess = new QTimer(this);
    TimerProcess->setSingleShot(true);
    TimerProcess->setInterval(700);
    connect(TimerProcess, &QTimer::timeout, this, &TServiceTestBed::TimerProcessTimer);
    UpdateWaitingLabels();
}

// Clears the started flag even when the id stays the same, so the gate gets its start again. An id
// of 0 empties the slot and its label. The waiting labels are left alone; callers refresh them
// once their changes are complete.
void TServiceTestBed::SetSlot(Slot slot, int32_t id)
{
    m_slots[slot].id = id;
    m_slots[slot].started = false;
    LabelSlot[slot]->setText(id ? QString::number(id) : QString());
}

// Fills back, then front, then middle: gates announcing as 101, 102 and 103 become back, front and
// middle, and a later 104 replaces 103 in the middle. A back or front gate that announces again
// changes nothing, while the middle gate is set anew and so loses its started flag.
void TServiceTestBed::AssignGate(int32_t id)
{
    if (CheckBoxAddGates->isChecked() && id != 0) {
        // A gate already on the bed (the middle one announcing, or one
        // renumbered into the middle) is not placed a second time.
        const bool placed = id == m_slots[Back].id || id == m_slots[Middle].id || id == m_slots[Front].id;
        if (m_slots[Back].id == 0 && !placed)
            SetSlot(Back, id);
        else if (m_slots[Front].id == 0 && !placed)
            SetSlot(Front, id);
        else if (id != m_slots[Back].id && id != m_slots[Front].id)
            SetSlot(Middle, id);
    }
    UpdateWaitingLabels();
}

// The old number is cleared before the new one is placed, so a gate that stood at the back or
// front moves to the middle under its new number.
void TServiceTestBed::RenumberedGate(int32_t oldId, int32_t newId)
{
    for (int s = 0; s < SlotCount; ++s)
        if (oldId != 0 && m_slots[s].id == oldId)
            SetSlot(Slot(s), 0);
    if (newId != m_slots[Back].id && newId != m_slots[Front].id)
        SetSlot(Middle, newId);
    UpdateWaitingLabels();
}

void TServiceTestBed::RemoveGate(int32_t id)
{
    if (id == 0)
        return;
    for (int s = 0; s < SlotCount; ++s)
        if (m_slots[s].id == id)
            SetSlot(Slot(s), 0);
    UpdateWaitingLabels();
}

// Drops the started flag of all three slots, not just this one, so once the row is full again the
// start sequence runs from the back gate.
void TServiceTestBed::clearSlot(Slot slot)
{
    SetSlot(slot, 0);
    for (GateSlot &g : m_slots)
        g.started = false;
    UpdateWaitingLabels();
}

void TServiceTestBed::DropGate(Slot slot, int32_t id)
{
    SetSlot(slot, id);
    for (GateSlot &g : m_slots)
        g.started = false;
    UpdateWaitingLabels();
}

// Handles drags over the slot widgets and returns true for them, so the widgets never see these
// events themselves. Everything else goes on to the base class.
bool TServiceTestBed::eventFilter(QObject *watched, QEvent *event)
{
    int slot = -1;
    for (int s = 0; s < SlotCount; ++s)
        if (watched == m_boxes[s] || watched == LabelSlot[s] || watched == LabelWaiting[s])
            slot = s;
    if (slot >= 0 && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
        auto *e = static_cast<QDragMoveEvent *>(event);
        if (m_dragging && TDragObjectHV::FromMimeData(e->mimeData()))
            e->acceptProposedAction();
        else
            e->ignore();
        return true;
    }
    if (slot >= 0 && event->type() == QEvent::Drop) {
        auto *e = static_cast<QDropEvent *>(event);
        const TDragObjectHV *drag = TDragObjectHV::FromMimeData(e->mimeData());
        if (m_dragging && drag) {
            // The drag carries the gate's number as text. Text that is no number converts to 0,
            // which empties the slot.
            DropGate(Slot(slot), drag->DragText.toInt());
            e->acceptProposedAction();
        }
        return true;
    }
    return QGroupBox::eventFilter(watched, event);
}

// Shows at most one label, on the slot AssignGate would fill next: back, then front, then middle.
// With back 101 and front empty the front label shows, even if the middle is empty too; with all
// three filled none does.
void TServiceTestBed::UpdateWaitingLabels()
{
    int waiting = -1;
    if (m_slots[Back].id == 0)
        waiting = Back;
    else if (m_slots[Front].id != 0)
        waiting = m_slots[Middle].id == 0 ? Middle : -1;
    else
        waiting = Front;
    for (int s = 0; s < SlotCount; ++s)
        LabelWaiting[s]->setVisible(s == waiting);
}

// Sends at most one start per tick, back first, and repeats it every tick until MarkGateStarted
// reports that gate. Only when all three are started does it ask the middle and front gates for
// flags; the back gate is never asked. An empty slot holds back all sending.
void TServiceTestBed::TimerTestTimer()
{
    // Stopped during the sends and started again at the end, so a full interval lies between the
    // last send and the next tick, and no tick can fall inside a slow send.
    TimerTest->stop();
    const bool active = IsActive && IsActive();
    if (active && Send && m_slots[Back].id && m_slots[Middle].id && m_slots[Front].id) {
        if (!m_slots[Back].started)
            Send(m_slots[Back].id, MSG_RACE_START, le32(StartBack));
        else if (!m_slots[Middle].started)
            Send(m_slots[Middle].id, MSG_RACE_START, le32(StartOther));
        else if (!m_slots[Front].started)
            Send(m_slots[Front].id, MSG_RACE_START, le32(StartOther));
        else {
            Send(m_slots[Middle].id, MSG_DETECTION_FLAGS, QByteArray());
            Send(m_slots[Front].id, MSG_DETECTION_FLAGS, QByteArray());
        }
    }
    TimerTest->start();
}

void TServiceTestBed::MarkGateStarted(int32_t id)
{
    for (GateSlot &g : m_slots)
        if (g.id != 0 && g.id == id)
            g.started = true;
}

// The middle gate owns the LEDRX lamps and the left window, the front gate the LEDTX lamps and the
// right window. A set bit paints green and a clear one red: flags of 0xA0 light lamps 1 and 3
// green, 2 and 4 red. Colours are also stored, since LampColour answers from that copy.
void TServiceTestBed::paintGroup(Slot slot, quint32 flags)
{
    const bool middle = slot == Middle;
    std::array<TShape *, 4> &lamps = middle ? LEDRX : LEDTX;
    std::array<QColor, 4> &colours = middle ? m_rx : m_tx;
    const std::array<TShape *, 4> big = indicatorLamps(middle);
    for (int i = 0; i < 4; ++i) {
        const QColor c = (flags & LampBits[i]) ? Lime : Red;
        colours[i] = c;
        lamps[i]->SetBrushColor(c);
        if (big[i])
            big[i]->SetBrushColor(c);
    }
}

void TServiceTestBed::silverGroup(Slot slot)
{
    const bool middle = slot == Middle;
    std::array<TShape *, 4> &lamps = middle ? LEDRX : LEDTX;
    std::array<QColor, 4> &colours = middle ? m_rx : m_tx;
    const std::array<TShape *, 4> big = indicatorLamps(middle);
    for (int i = 0; i < 4; ++i) {
        colours[i] = Silver;
        lamps[i]->SetBrushColor(Silver);
        if (big[i])
            big[i]->SetBrushColor(Silver);
    }
}

// Flags from a unit that is neither the middle nor the front gate are dropped. Each accepted
// answer restarts that gate's countdown, so the lamps keep their colours as long as answers keep
// coming.
void TServiceTestBed::ShowBeamFlags(int32_t id, quint32 flags)
{
    if (id == 0)
        return;
    if (id == m_slots[Middle].id) {
        m_countdownMiddle = LampSeconds;
        paintGroup(Middle, flags);
    } else if (id == m_slots[Front].id) {
        m_countdownFront = LampSeconds;
        paintGroup(Front, flags);
    }
}

// The one-second tick is not aligned with the answers, so a countdown of 3 runs out between two
// and three seconds after the last flags. While the bed is inactive the countdowns stand still and
// the lamps keep their colours.
void TServiceTestBed::TimerTimoutTimer()
{
    if (!IsActive || !IsActive())
        return;
    // The test for a positive count lets the lamps turn silver once, on the step from 1 to 0,
    // instead of being repainted every second.
    if (m_countdownMiddle > 0 && --m_countdownMiddle == 0)
        silverGroup(Middle);
    if (m_countdownFront > 0 && --m_countdownFront == 0)
        silverGroup(Front);
}

// A lamp index outside 0 to 3 gives an invalid colour. Any slot other than Middle reads the front
// gate's lamps.
QColor TServiceTestBed::LampColour(Slot slot, int lamp) const
{
    if (lamp < 0 || lamp >= 4)
        return QColor();
    return slot == Middle ? m_rx[lamp] : m_tx[lamp];
}

void TServiceTestBed::ApplyLargeIndicators()
{
    const bool show = CheckBoxShowLargeIndicators->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(FormIndicatorLeft), static_cast<QWidget *>(FormIndicatorRight)}) {
        if (w)
            w->setVisible(show);
    }
}

// Prefills the chart with ten zero points at x 0 to 9, so the window has its full width from the
// start and the first answer lands at x 10. Calling it during a poll switches to the new unit and
// discards the old curve. The first request leaves one timer interval later.
void TServiceTestBed::StartMicPoll(int32_t id)
{
    m_pollId = id;
    m_series->clear();
    for (int x = 0; x < SampleCount; ++x)
        m_series->append(x, 0);
    m_counter = SampleCount;
    m_polling = true;
    TimerProcess->start();
    Chart->show();
    ButtonStop->show();
    if (OnChartShown)
        OnChartShown(true);
}

// While the bed is inactive or the port closed, only the request is skipped; the timer is still
// armed again, so polling resumes by itself.
void TServiceTestBed::TimerProcessTimer()
{
    if ((IsActive && IsActive()) && (IsPortOpen && IsPortOpen()) && Send)
        Send(m_pollId, MSG_DONGLE_UNIT_INFO, QByteArray());
    // Checked after the send, so a stop that arrives during it is respected.
    if (m_polling)
        TimerProcess->start();
}

// Slides the window by one point for each answer. Answers from another unit, or arriving after a
// stop, are ignored.
void TServiceTestBed::ShowMicLevel(int32_t id, int16_t value)
{
    if (!m_polling || id != m_pollId)
        return;
    // Widened to int before the sign is changed, because 32768, the magnitude of the lowest 16-bit
    // value, does not fit in int16_t.
    const int sample = value < 0 ? -int(value) : int(value);
    if (m_series->count() > 0)
        m_series->remove(0);
    m_series->append(m_counter, sample);
    ++m_counter;
    if (QChart *chart = Chart->chart()) {
        const QList<QAbstractAxis *> horizontal = chart->axes(Qt::Horizontal);
        const QList<QAbstractAxis *> vertical = chart->axes(Qt::Vertical);
        // The counter is already one past the newest point: after the first answer it is 11, and
        // the axis runs from 1 to 10.
        if (!horizontal.isEmpty())
            horizontal.first()->setRange(m_counter - SampleCount, m_counter - 1);
        // Starting at 1 keeps the vertical axis from collapsing to zero height when all samples
        // are 0.
        double top = 1;
        for (const QPointF &p : m_series->points())
            top = qMax(top, p.y());
        if (!vertical.isEmpty())
            vertical.first()->setRange(0, top);
    }
}

QList<double> TServiceTestBed::ChartSamples() const
{
    QList<double> out;
    for (const QPointF &p : m_series->points())
        out.append(p.y());
    return out;
}

// Clearing the flag keeps TimerProcessTimer from arming itself again and makes ShowMicLevel drop
// late answers. The points stay in the series until the next StartMicPoll.
void TServiceTestBed::ButtonStopClick()
{
    m_polling = false;
    TimerProcess->stop();
    Chart->hide();
    ButtonStop->hide();
    if (OnChartShown)
        OnChartShown(false);
}
