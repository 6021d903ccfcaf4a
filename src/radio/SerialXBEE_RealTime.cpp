#include "radio/SerialXBEE_RealTime.h"

#include "core/HandlerConnect.h"
#include "core/SystemTimer.h"
#include "core/TShape.h"
#include "platform/PlatformSerialPorts.h"
#include "radio/RadioMessageCodes.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/xbee_at.h"
#include "radio/xbee_message.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>
#include <QTimer>

TTSerial *TSerial = nullptr;

namespace {

constexpr qint64 MSecsPerDay = 86400000;
constexpr int BaudRates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr int DefaultBaudIndex = 7;
constexpr int MaxPorts = 256;
constexpr int PingMessages = 21;
constexpr int ConfigureRadioPasses = 41;

bool queueOnHub(xbee_port *link, int byteCount)
{
    return TSerial ? TSerial->QueueFrame(link, byteCount) : false;
}

} // namespace

bool HubDataAvailable()
{
    return TSerial && TSerial->DataAvailable();
}

uint8_t HubReadByte()
{
    uint8_t b = 0;
    if (TSerial)
        TSerial->ReadByte(b);
    return b;
}

bool HubWriteByte(uint8_t byte)
{
    return TSerial && TSerial->WriteByte(byte);
}

void InstallHubChannel(TTSerial *channel)
{
    TSerial = channel;
    UnitServicesSendQueue = channel ? &channel->SendQueue() : nullptr;
    InstallUnitMessageIntake();
}

void RunOutsideReceivePath(QObject *context, std::function<void()> work)
{
    if (TSerial && TSerial->IsInReceiveTick())
        QTimer::singleShot(0, context, std::move(work));
    else
        work();
}

void WaitMSec(int n)
{
    if (!TSerial || !TSerial->SystemTimer)
        return;
    const TSystemTimer *clock = TSerial->SystemTimer;
    const quint32 start = clock->GetMSecTimer();
    // A 1 ms ticker keeps the loop waking while nothing else happens.
    QTimer ticker;
    ticker.setInterval(1);
    ticker.start();
    for (;;) {
        // Measured modulo one day, so the daily wrap of the clock does not
        // stretch the wait.
        const qint64 elapsed = (qint64(clock->GetMSecTimer()) - start + MSecsPerDay) % MSecsPerDay;
        if (elapsed >= n)
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!TSerial)
            break; // the hub channel went away while we waited
    }
}

TTSerial::TTSerial(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Serial Port"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(200, 120);

    SystemTimer = new TSystemTimer(this);

    auto makeTimer = [this](int interval, void (TTSerial::*handler)()) {
        auto *t = new QTimer(this);
        t->setInterval(interval);
        ConnectHandler(t, &QTimer::timeout, this, handler);
        return t;
    };
    TimerRX = makeTimer(1, &TTSerial::TimerRXTimer);
    TimerTX = makeTimer(SendTickMs, &TTSerial::TimerTXTimer);
    TimerMessageTimeout = makeTimer(100, &TTSerial::TimerMessageTimeoutTimer);
    TimerXBEETimeout = makeTimer(200, &TTSerial::TimerXBEETimeoutTimer);
    TimerXBEETimeout2 = makeTimer(5000, &TTSerial::TimerXBEETimeout2Timer);
    TimerPortCheck = makeTimer(500, &TTSerial::TimerPortCheckTimer);
    TimerReconnect = makeTimer(100, &TTSerial::TimerReconnectTimer);
    // The send and countdown ticks run only while the queue holds work: the
    // first queued frame starts them (QueueFrame).

    LED = new TShape(this);
    LED->setGeometry(170, 8, 16, 16);
    LabelPort = new QLabel(QStringLiteral("Port"), this);
    LabelPort->setGeometry(10, 35, 40, 20);
    PortBox = new QComboBox(this);
    PortBox->setGeometry(55, 33, 130, 24);
    LabelBaud = new QLabel(QStringLiteral("BAUD"), this);
    LabelBaud->setGeometry(10, 72, 40, 20);
    ComboBoxBaud = new QComboBox(this);
    ComboBoxBaud->setGeometry(55, 70, 130, 24);
    for (int b : BaudRates)
        ComboBoxBaud->addItem(QString::number(b));
    ComboBoxBaud->setCurrentIndex(DefaultBaudIndex);
    ButtonClose = new QPushButton(QStringLiteral("X"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setGeometry(8, 6, 24, 24);
    ButtonFinish = new QPushButton(QStringLiteral("Done"), this);
    ButtonFinish->setGeometry(45, 70, 110, 40);
    connect(PortBox, &QComboBox::activated, this, &TTSerial::PortBoxChange);
    connect(ComboBoxBaud, &QComboBox::activated, this, &TTSerial::ComboBoxBaudChange);
    connect(ButtonClose, &QPushButton::clicked, this, &TTSerial::ButtonCloseClick);
    connect(ButtonFinish, &QPushButton::clicked, this, &TTSerial::ButtonFinishClick);

    m_comm.OnConnect = [this] {
        // Bytes of a frame begun before the port went away never get their
        // rest: the next frame starts afresh.
        xbee_rx_reset(&m_link);
        if (OnPortConnect)
            OnPortConnect(this);
    };
    m_comm.OnDisconnect = [this] {
        if (OnPortDisconnect)
            OnPortDisconnect(this);
    };
    m_comm.OnReadyRead = [this] {
        // Received bytes are handled as they arrive instead of on a polling
        // tick; a tick that is running takes them in its own loop.
        if (m_receive && !m_inReceiveTick)
            TimerRXTimer();
        if (OnBytesArrived)
            OnBytesArrived(this);
    };
    m_link.write_byte = HubWriteByte;
    m_link.bytes_available = HubDataAvailable;
    m_link.read_byte = HubReadByte;
    xbee_frame_sink = queueOnHub;
    LocalRadioId = -1;
    m_queue.DropAll();
    // A clear makes room for an urgent frame; a request it drops is asked again.
    m_queue.OnFrameDropped = AskAgainForDroppedRequest;
    hide();
}

TTSerial::~TTSerial()
{
    m_receive = false;
    m_transmit = false;
    for (QTimer *t : {TimerXBEETimeout, TimerXBEETimeout2, TimerRX, TimerTX, TimerMessageTimeout})
        t->stop();
    m_comm.OnConnect = nullptr;
    m_comm.OnDisconnect = nullptr;
    m_comm.OnReadyRead = nullptr;
    m_comm.Close();
    if (TSerial == this) {
        TSerial = nullptr;
        UnitServicesSendQueue = nullptr;
    }
}

// ---- opening and closing ----

bool TTSerial::OpenPort(bool radioMode, int baud, int portNumber, bool receive)
{
    m_radioMode = radioMode;
    selectBaud(baud);
    Connect(portNumber, receive);
    if (!m_open)
        return false;
    return DetectRadio();
}

bool TTSerial::OpenPortReceiving(bool radioMode, int baud, int portNumber)
{
    return OpenPort(radioMode, baud, portNumber, true);
}

bool TTSerial::OpenPortNumber(int portNumber)
{
    return Connect(portNumber, true);
}

bool TTSerial::Connect(int portNumber, bool receive)
{
    m_receive = receive;
    receive ? TimerRX->start() : TimerRX->stop();
    if (!(portNumber == m_portNumber && m_open)) {
        Close();
        const int baud = selectedBaud();
        const bool valid = portNumber >= 1 && portNumber <= 255 && baud >= 300 && baud <= 115200 && m_parity <= 4 &&
                           m_byteSize >= 4 && m_byteSize <= 8 && m_stopBits <= 2;
        bool opened = false;
        if (valid) {
            const QString path = PlatformSerialPorts::devicePath(portNumber);
            if (!path.isEmpty()) {
                m_comm.SetPortName(path);
                m_comm.SetBaudRate(baud);
                m_comm.SetParity(m_parity);
                m_comm.SetByteSize(m_byteSize);
                m_comm.SetStopBits(m_stopBits);
                opened = m_comm.Open();
            }
        }
        if (opened) {
            m_open = true;
            m_receive = receive;
            receive ? TimerRX->start() : TimerRX->stop();
            m_transmit = true;
            TimerTX->start();
            m_portNumber = portNumber;
        } else {
            m_open = false;
            m_portNumber = 0;
        }
    }
    QCoreApplication::processEvents();
    return m_open;
}

void TTSerial::Close()
{
    m_comm.Close();
    xbee_rx_reset(&m_link); // a partial frame would swallow the next port's first frame
    // The channel is closed before window messages are processed: a handler
    // they run may open it again (a port chosen in the port window), and
    // that must stand once this returns.
    m_open = false;
    m_ready = false;
    m_hubConnected = false;
    setLed("red");
    m_receive = false;
    m_transmit = false;
    TimerRX->stop();
    TimerTX->stop();
    HubAnswered = false;
    m_queue.DropAll();
    QThread::msleep(1);
    QCoreApplication::processEvents();
}

void TTSerial::SetStopBits(uint8_t stopBits)
{
    m_stopBits = stopBits;
    m_comm.SetStopBits(stopBits);
}

void TTSerial::StartReceive()
{
    m_receive = true;
    TimerRX->start();
}

void TTSerial::StopReceive()
{
    m_receive = false;
    TimerRX->stop();
}

// ---- state ----

bool TTSerial::GetPortOpen(bool withoutCheck)
{
    return withoutCheck ? m_open : (m_open && m_comm.IsConnected());
}

bool TTSerial::GetHubConnected(bool withoutCheck)
{
    return withoutCheck ? m_hubConnected : (m_hubConnected && m_comm.IsConnected());
}

bool TTSerial::IsPortOpen()
{
    return GetPortOpen(false);
}

bool TTSerial::IsRadioDetected()
{
    return m_ready && m_comm.IsConnected();
}

bool TTSerial::IsHubConnected()
{
    return GetHubConnected(false);
}

bool TTSerial::IsPortConnected() const
{
    return m_comm.IsConnected();
}

// ---- bytes ----

bool TTSerial::WriteByte(uint8_t byte)
{
    return m_comm.WriteByte(byte);
}

bool TTSerial::DataAvailable()
{
    return m_comm.BytesWaiting() != 0;
}

int TTSerial::GetBytesWaiting()
{
    return m_comm.BytesWaiting();
}

bool TTSerial::ReadByte(uint8_t &byte)
{
    return m_comm.ReadByte(byte);
}

int TTSerial::ReadBytes(uint8_t *buffer, int n)
{
    return m_comm.ReadBytes(buffer, n);
}

bool TTSerial::WriteBytes(const uint8_t *bytes, int n)
{
    if (!m_open)
        return false; // nothing was written: not a success
    return m_comm.WriteBytes(bytes, n);
}

bool TTSerial::WriteBytesQueued(const uint8_t *bytes, int n)
{
    if (!m_open)
        return false;
    return m_comm.WriteBytesQueued(bytes, n);
}

quint32 TTSerial::LastReadMSecTimer() const
{
    return SystemTimer ? SystemTimer->GetMSecTimerAt(m_comm.LastReadTick()) : 0;
}

bool TTSerial::GetCTS()
{
    return m_comm.GetCTS();
}

// ---- receive polling ----

// Runs when bytes arrive (the port's readyRead), once when receiving is
// switched on, and again on TimerRX only while a tick left work behind (a
// held frame its handler declined, or an exception). Nothing polls an idle
// port.
void TTSerial::TimerRXTimer()
{
    if (!IsPortOpen())
        return;
    TimerRX->stop();
    const bool outer = !m_inReceiveTick;
    m_inReceiveTick = true;
    bool workLeft = false;
    try {
        // Polls while bytes wait or a declined frame is held; a step that
        // moves nothing ends the tick, so a frame its handler keeps declining
        // cannot hold the program here.
        while (m_receive &&
               (m_link.rx_state == XBEE_RX_COMPLETE || (m_link.bytes_available && m_link.bytes_available()))) {
            if (!xbee_poll(&m_link)) {
                workLeft = true;
                break;
            }
        }
    } catch (...) {
        qCWarning(lcRadio) << "receive polling stopped by an exception";
        workLeft = true;
    }
    if (outer)
        m_inReceiveTick = false;
    // Bytes that stay unread raise no further readyRead: come back for them.
    if (m_receive && workLeft)
        TimerRX->start();
}

// ---- send queue ----

bool TTSerial::QueueFrame(xbee_port *link, int byteCount)
{
    if (!link || byteCount <= 0 || byteCount > int(link->serialized.size()))
        return false;
    if (!m_queue.QueueFrame(link->serialized.data(), byteCount))
        return false;
    if (!TimerMessageTimeout->isActive())
        TimerMessageTimeout->start();
    if (m_transmit && !TimerTX->isActive()) {
        // Idle since the last tick: the frame goes out as soon as a whole
        // tick has passed since that one, never sooner, so frames stay at
        // least one tick apart.
        const qint64 sinceTick = m_lastSendTick.isValid() ? m_lastSendTick.elapsed() : SendTickMs;
        TimerTX->start(int(qBound(qint64(0), qint64(SendTickMs) - sinceTick, qint64(SendTickMs))));
    }
    return true;
}

void TTSerial::ClearQueue()
{
    m_queue.ClearQueue();
}

void TTSerial::TimerTXTimer()
{
    TimerTX->stop();
    TimerTX->setInterval(SendTickMs);
    m_lastSendTick.start();
    const auto waitClearToSend = [this] {
        for (int i = 0; i < TX_CTS_TRIES; ++i) {
            // A port that is gone never clears: its frame is dropped at once.
            if (!m_comm.IsConnected() || GetCTS())
                return;
            WaitMSec(1);
        }
    };
    if (m_link.write_byte == HubWriteByte) {
        // A frame for the hub goes out in one write: a write and a wait per
        // byte cost two system calls a byte.
        QByteArray frame;
        m_queue.SendTick(m_open, waitClearToSend, [&frame](uint8_t b) {
            frame.append(char(b));
            return true;
        });
        // Handed to the port's reader thread without waiting for it to leave:
        // a frame that arrives meanwhile is placed at once instead of after
        // this thread has waited for the reader thread to get a core.
        if (!frame.isEmpty() && TSerial)
            TSerial->WriteBytesQueued(reinterpret_cast<const uint8_t *>(frame.constData()), int(frame.size()));
    } else {
        m_queue.SendTick(m_open, waitClearToSend,
                         [this](uint8_t b) { return m_link.write_byte ? m_link.write_byte(b) : WriteByte(b); });
    }
    if (m_transmit && m_queue.HasWork())
        TimerTX->start(SendTickMs);
}

void TTSerial::TimerMessageTimeoutTimer()
{
    TimerMessageTimeout->stop();
    m_queue.CountdownTick();
    if (m_queue.CountingDown())
        TimerMessageTimeout->start();
}

// ---- module detection and set-up ----

void TTSerial::startModuleTimeout()
{
    m_timedOut = false;
    TimerXBEETimeout2->stop();
    TimerXBEETimeout->start(200);
}

void TTSerial::TimerXBEETimeoutTimer()
{
    TimerXBEETimeout->stop();
    if (xbee_first_setting_answered())
        TimerXBEETimeout2->start(5000);
    else
        m_timedOut = true;
}

void TTSerial::TimerXBEETimeout2Timer()
{
    m_timedOut = true;
    TimerXBEETimeout->stop();
    TimerXBEETimeout2->stop();
}

void TTSerial::deviceTypeQuery()
{
    xbee_module_answered = false;
    startModuleTimeout();
    while (!xbee_module_answered) {
        xbee_send_at_query(&xbee_send_port, XBEE_API_AT_COMMAND, XBEE_AT_DD);
        if (m_timedOut)
            break;
        WaitMSec(50);
        if (m_timedOut)
            break;
    }
}

bool TTSerial::ConfigureModule()
{
    xbee_wanted_channel = 23;
    xbee_wanted_pan_id = 0x3332;
    xbee_setup_init();
    xbee_settings w = xbee24_wanted;
    w.SM = 0;
    if (xbee_family == XBEE_FAMILY_900) {
        w.CE = 2;
        w.NH = 1;
    } else {
        w.A2 = 0;
    }
    startModuleTimeout();
    for (;;) {
        if (xbee_apply_settings(&w))
            break;
        if (m_timedOut)
            break;
        WaitMSec(50);
        if (m_timedOut)
            break;
    }
    if (!m_timedOut)
        m_ready = true;
    TimerXBEETimeout->stop();
    TimerXBEETimeout2->stop();
    return m_ready;
}

bool TTSerial::DetectRadio()
{
    if (!m_radioMode) {
        m_ready = true;
        return true;
    }
    m_ready = false;
    if (!IsPortOpen())
        return false;
    // Answers from an earlier detection, perhaps on another port, must not
    // stretch this one's time-outs.
    xbee24_answered.answered = 0;
    xbee900_answered.answered = 0;
    // Frames still waiting would hold the queries back past their time-outs;
    // they were meant for a link that is being set up afresh.
    m_queue.DropAll();
    xbee_family = XBEE_FAMILY_24;
    deviceTypeQuery();
    if (!xbee_module_answered) {
        xbee_family = XBEE_FAMILY_900;
        deviceTypeQuery();
    }
    if (xbee_module_answered) {
        ConfigureModule();
    } else {
        xbee_family = XBEE_FAMILY_24;
        ConfigureModule();
        if (!m_ready) {
            xbee_family = XBEE_FAMILY_900;
            ConfigureModule();
        }
    }
    if (!m_ready)
        xbee_family = XBEE_FAMILY_24;
    return m_ready;
}

bool TTSerial::ConfigureRadio()
{
    if (!m_ready)
        return false;
    xbee_settings w = xbee24_wanted;
    w.CH = 23;
    w.ID = 0x3332;
    w.MY = 0;
    w.SM = 0;
    w.A1 = 0;
    w.A2 = 0;
    // The 900 MHz family gets what detection gives it.
    w.CE = 2;
    w.NH = 1;
    xbee_reset_answers();
    m_queue.DropAll();
    for (int pass = 0; pass < ConfigureRadioPasses; ++pass) {
        if (xbee_apply_settings(&w))
            return true;
        WaitMSec(50);
        QCoreApplication::processEvents();
    }
    return false;
}

// ---- hub ----

bool TTSerial::PingHub()
{
    HubUnit = HubUnitRecord;
    HubAnswered = false;
    int sent = 0;
    while (!HubAnswered && sent < PingMessages) {
        xbee_send_empty_message(&xbee_send_port, UNIT_SERIAL_HUB, HubUnit.MY_address, HubUnit.address64.data(),
                                MSG_ARE_YOU_THERE, 0);
        ++sent;
        for (int i = 0; i < 50; ++i)
            WaitMSec(1);
    }
    m_hubConnected = HubAnswered;
    return m_hubConnected;
}

int TTSerial::GetPortNumbers(QList<int> &numbers)
{
    numbers.clear();
    for (const PlatformSerialPort &p : PlatformSerialPorts::ports()) {
        if (numbers.size() >= MaxPorts)
            break;
        numbers.append(p.number);
    }
    return int(numbers.size());
}

int TTSerial::FindHub()
{
    if (m_open)
        Close();
    QList<int> ports;
    GetPortNumbers(ports);
    for (int i = int(ports.size()) - 1; i >= 0; --i) {
        if (OpenPortNumber(ports.at(i)) && DetectRadio())
            break;
        Close();
    }
    return m_open ? m_portNumber : 0;
}

// ---- window ----

int TTSerial::selectedBaud() const
{
    const int i = ComboBoxBaud->currentIndex();
    return (i >= 0 && i < int(std::size(BaudRates))) ? BaudRates[i] : 38400;
}

void TTSerial::selectBaud(int baud)
{
    for (int i = 0; i < int(std::size(BaudRates)); ++i) {
        if (BaudRates[i] == baud) {
            ComboBoxBaud->setCurrentIndex(i);
            ComboBoxBaudChange();
            return;
        }
    }
    // A rate not in the list keeps the one selected.
}

void TTSerial::ComboBoxBaudChange()
{
    const bool wasOpen = m_comm.IsOpen();
    m_comm.Close();
    m_comm.SetBaudRate(selectedBaud());
    if (wasOpen || m_open)
        m_comm.Open();
}

void TTSerial::setLed(const char *colour)
{
    if (LED)
        LED->SetBrushColor(QColor(QLatin1String(colour)));
}

void TTSerial::fillPortBox()
{
    GetPortNumbers(m_portList);
    m_lastPortCount = int(m_portList.size());
    PortBox->clear();
    for (int n : m_portList)
        if (n != 0)
            PortBox->addItem(QStringLiteral("Comm %1").arg(n), n);
    if (PortBox->count() == 0)
        PortBox->addItem(QStringLiteral("No Comm ports found"), 0);
}

bool TTSerial::openSelectedAndDetect()
{
    const int n = PortBox->currentData().toInt();
    if (n <= 0)
        return false;
    Connect(n, true);
    if (m_open && DetectRadio()) {
        setLed("lime");
        return true;
    }
    return false;
}

void TTSerial::SelectPort(bool baudChoice, bool radioMode, int baud)
{
    m_baudChoice = baudChoice;
    m_radioMode = radioMode;
    fillPortBox();
    const int current = PortBox->findData(m_portNumber);
    if (m_portNumber != 0 && current >= 0) {
        PortBox->setCurrentIndex(current);
        openSelectedAndDetect();
    }
    if (PortBox->currentIndex() < 0)
        PortBox->setCurrentIndex(0);
    if (baud > 0) {
        selectBaud(baud);
    } else if (PortBox->currentIndex() > 0) {
        const int i = ComboBoxBaud->findText(QString::number(m_comm.GetBaudRate()));
        if (i >= 0)
            ComboBoxBaud->setCurrentIndex(i);
    }
    ComboBoxBaud->setVisible(baudChoice);
    LabelBaud->setVisible(baudChoice);
    ButtonFinish->move(ButtonFinish->x(), baudChoice ? 110 : 70);
    setFixedSize(width(), baudChoice ? 160 : 120);
    if (!m_open)
        openSelectedAndDetect();
    exec();
}

void TTSerial::SelectRadioPort()
{
    SelectPort(false, true, 0);
}

void TTSerial::PortBoxChange()
{
    Close();
    if (!openSelectedAndDetect())
        Close();
}

void TTSerial::ButtonCloseClick()
{
    accept();
}

void TTSerial::ButtonFinishClick()
{
    accept();
}

void TTSerial::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    TimerPortCheck->start();
    TimerReconnect->start();
}

void TTSerial::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        Close();
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TTSerial::mousePressEvent(QMouseEvent *event)
{
    const QPoint offset = event->position().toPoint();
    m_dragging = offset.y() < 25;
    m_dragOffset = offset;
    QDialog::mousePressEvent(event);
}

void TTSerial::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
    QDialog::mouseMoveEvent(event);
}

void TTSerial::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void TTSerial::TimerPortCheckTimer()
{
    TimerPortCheck->stop();
    QList<int> ports;
    GetPortNumbers(ports);
    if (int(ports.size()) != m_lastPortCount) {
        const int keep = m_portNumber;
        fillPortBox();
        const int i = PortBox->findData(keep);
        if (i >= 0)
            PortBox->setCurrentIndex(i);
    }
    if (isVisible())
        TimerPortCheck->start();
}

void TTSerial::TimerReconnectTimer()
{
    TimerReconnect->stop();
    if (m_comm.IsOpen() && !m_comm.IsConnected())
        m_comm.Reconnect();
    TimerReconnect->start();
}
