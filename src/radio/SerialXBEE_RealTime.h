#pragma once

#include "radio/Commthread_unit.h"
#include "radio/RadioSendQueue.h"
#include "radio/xbee.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QList>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class TShape;
class TSystemTimer;

// One serial channel. The global TSerial is the link to the timing hub and
// runs in radio mode: it detects and sets up the hub's radio module, hands
// received bytes to the radio library as they arrive and writes the send
// queue one frame per tick. Further channels (RFID readers, display clocks, timing boxes) run in
// plain serial mode and read and write bytes themselves. Shown, it is the
// small "Serial Port" window in which the user picks a port.
class TTSerial : public QDialog
{
    Q_OBJECT
  public:
    explicit TTSerial(QWidget *parent = nullptr);
    ~TTSerial() override;

    // Opening and closing.
    bool OpenPort(bool radioMode, int baud, int portNumber, bool receive);
    bool OpenPortReceiving(bool radioMode, int baud, int portNumber);
    bool OpenPortNumber(int portNumber);
    bool Connect(int portNumber, bool receive);
    void Close();
    void SelectPort(bool baudChoice, bool radioMode, int baud);
    void SelectRadioPort();
    void SetStopBits(uint8_t stopBits);
    void StartReceive();
    void StopReceive();

    // State. The Is forms report false while the device is gone.
    bool IsPortOpen();
    bool IsRadioDetected();
    bool IsHubConnected();
    bool GetPortOpen(bool withoutCheck);
    bool GetHubConnected(bool withoutCheck);
    bool IsPortConnected() const;
    // The port object itself, for the radio test screen's lamps.
    const TCommThread &CommPort() const { return m_comm; }
    int GetPortNumber() const { return m_portNumber; }

    // Bytes.
    bool WriteByte(uint8_t byte);
    bool DataAvailable();
    int GetBytesWaiting();
    bool ReadByte(uint8_t &byte);
    int ReadBytes(uint8_t *buffer, int n);
    // One write of all n bytes; false on a closed channel or when not all
    // of them went out.
    bool WriteBytes(const uint8_t *bytes, int n);
    // The same, handed to the port's reader thread without waiting for it
    // (TCommThread::WriteBytesQueued).
    bool WriteBytesQueued(const uint8_t *bytes, int n);
    // Plain serial readers that time what they read: the port is read on a
    // thread of its own as bytes arrive, each read stamped with its time.
    void SetReadThread() { m_comm.SetReadThread(); }
    bool HasReadThread() const { return m_comm.HasReadThread(); }
    QList<TStampedRead> TakeReads(int maxBytes) { return m_comm.TakeReads(maxBytes); }
    // The race-clock part (0 .. 86,399,999, SystemTimer) at the read that
    // brought the last byte taken: for the frame being handled, when its
    // last byte arrived.
    quint32 LastReadMSecTimer() const;
    qint64 LastReadTick() const { return m_comm.LastReadTick(); }
    bool GetCTS();

    // Radio.
    bool DetectRadio();
    bool ConfigureRadio();
    bool ConfigureModule();
    bool PingHub();
    int FindHub();
    int GetPortNumbers(QList<int> &numbers);
    bool QueueFrame(xbee_port *link, int byteCount);
    void ClearQueue();

    // Notifications (sender = this channel); empty unless the owner sets them.
    std::function<void(QObject *sender)> OnPortConnect;
    std::function<void(QObject *sender)> OnPortDisconnect;
    // Bytes arrived (plain serial mode readers read them at once).
    std::function<void(QObject *sender)> OnBytesArrived;

    // The channel's radio library port and send queue.
    xbee_port *Link() { return &m_link; }
    RadioSendQueue &SendQueue() { return m_queue; }
    TSystemTimer *SystemTimer = nullptr;

    bool IsReceiving() const { return m_receive; }
    // True while the receive tick hands a received frame on: the receive
    // timer is stopped meanwhile, so nothing further is read until it ends.
    bool IsInReceiveTick() const { return m_inReceiveTick; }
    bool IsTransmitting() const { return m_transmit; }
    bool IsRadioMode() const { return m_radioMode; }
    bool TimedOut() const { return m_timedOut; }

  public slots:
    void TimerRXTimer();
    void TimerTXTimer();
    void TimerMessageTimeoutTimer();
    void TimerXBEETimeoutTimer();
    void TimerXBEETimeout2Timer();
    void TimerPortCheckTimer();
    void TimerReconnectTimer();
    void PortBoxChange();
    void ComboBoxBaudChange();
    void ButtonCloseClick();
    void ButtonFinishClick();

  public:
    // Timers, as the handlers above drive them.
    QTimer *TimerRX = nullptr;
    QTimer *TimerTX = nullptr;
    QTimer *TimerMessageTimeout = nullptr;
    QTimer *TimerXBEETimeout = nullptr;
    QTimer *TimerXBEETimeout2 = nullptr;
    QTimer *TimerPortCheck = nullptr;
    QTimer *TimerReconnect = nullptr;

    // Window.
    TShape *LED = nullptr;
    QLabel *LabelPort = nullptr;
    QLabel *LabelBaud = nullptr;
    QComboBox *PortBox = nullptr;
    QComboBox *ComboBoxBaud = nullptr;
    QPushButton *ButtonClose = nullptr;
    QPushButton *ButtonFinish = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    void startModuleTimeout();
    void deviceTypeQuery();
    void setLed(const char *colour);
    void fillPortBox();
    bool openSelectedAndDetect();
    int selectedBaud() const;
    void selectBaud(int baud);

    TCommThread m_comm;
    xbee_port m_link;
    RadioSendQueue m_queue;
    static constexpr int SendTickMs = 49;
    QElapsedTimer m_lastSendTick;
    int m_portNumber = 0;
    QList<int> m_portList;
    int m_lastPortCount = -1;
    bool m_open = false;
    bool m_ready = false;
    bool m_hubConnected = false;
    bool m_timedOut = false;
    bool m_receive = false;
    bool m_inReceiveTick = false;
    bool m_transmit = true;
    bool m_radioMode = true;
    bool m_baudChoice = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
    uint8_t m_byteSize = 8;
    uint8_t m_parity = 0;
    uint8_t m_stopBits = 0;
};

// The hub channel.
extern TTSerial *TSerial;
// Makes a channel the hub channel: the global, the send queue the unit
// services' transmit reports refer to, and the unit intake as the receiver of
// the radio library's messages. Called once by whoever creates it.
void InstallHubChannel(TTSerial *channel);

// Runs `work` at once, or, when called from inside the hub channel's receive
// tick, from the event loop as soon as the tick is over (unless `context` is
// gone by then). An exchange that waits for the hub's answer must not run
// inside the tick: the answer could only be read once the tick has ended.
void RunOutsideReceivePath(QObject *context, std::function<void()> work);

// Waits n milliseconds of the hub channel's clock while window messages are
// processed, so that timers and received frames keep running. Returns at
// once when there is no hub channel. Survives the daily wrap of the clock.
void WaitMSec(int n);

// Byte hooks of the radio library that forward to the hub channel.
bool HubDataAvailable();
uint8_t HubReadByte();
bool HubWriteByte(uint8_t byte);
