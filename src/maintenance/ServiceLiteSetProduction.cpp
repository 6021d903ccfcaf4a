/*
 * Gives one timing unit a new number over the hub's radio link while a modal dialog shows the
 * current step. A short timer starts the work: the unit's configuration is read and sent back with
 * a new radio name, then the number and today's date go out as production values, and the
 * configuration is read and written again under the new number. Each request waits in a nested
 * event loop until a Confirm method reports the answer, a one-second timer runs out or the user
 * cancels. Answers count only during a run and only from the unit held in m_target.
 */
#include "maintenance/ServiceLiteSetProduction.h"

#include "platform/PlatformClock.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/Unitdata.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstring>

Q_LOGGING_CATEGORY(lcProduction, "velmora.maintenance.production", QtWarningMsg)

TServiceLiteSetProduction *ServiceLiteSetProduction = nullptr;

namespace {

constexpr int NameSize = 30;
constexpr int ConfigurationTries = 3;

// Field walkers: each layout lists its fields once, for packing and unpacking.
struct PutField
{
    uint8_t *b;
    int p = 0;
    void operator()(const uint8_t &v) { p += xbee_put_u8(b + p, v); }
    void operator()(const uint16_t &v) { p += xbee_put_u16(b + p, v); }
    void operator()(const uint32_t &v) { p += xbee_put_u32(b + p, v); }
    template <typename E, size_t N> void operator()(const std::array<E, N> &a)
    {
        // N is the number of elements but is used as a byte count, so arrays in a layout must have
        // one-byte elements.
        std::memcpy(b + p, a.data(), N);
        p += int(N);
    }
};
// Mirror of PutField. It binds to non-const references, so a record field of any other type than
// these fails to compile instead of being read at the wrong width.
struct GetField
{
    const uint8_t *b;
    int p = 0;
    void operator()(uint8_t &v) { p += xbee_get_u8(b + p, v); }
    void operator()(uint16_t &v) { p += xbee_get_u16(b + p, v); }
    void operator()(uint32_t &v) { p += xbee_get_u32(b + p, v); }
    template <typename E, size_t N> void operator()(std::array<E, N> &a)
    {
        std::memcpy(a.data(), b + p, N);
        p += int(N);
    }
};

// The order of the calls is the byte order on the air; the comma operator guarantees left to
// right. The name fills bytes 0 to 29, so value30 starts at 30. The walker is passed by value, and
// its final position is the record length. Changing a layout also means changing
// ConfigurationSizeForType.
template <typename R, typename F> int clockFields(R &r, F f)
{
    f(r.name), f(r.value30), f(r.b34), f(r.b35), f(r.b36), f(r.w37), f(r.b39), f(r.tail);
    return f.p;
}
template <typename R, typename F> int rfidFields(R &r, F f)
{
    f(r.name), f(r.value30), f(r.w34), f(r.b36), f(r.b37), f(r.tail);
    return f.p;
}
template <typename R, typename F> int startDeviceFields(R &r, F f)
{
    f(r.name), f(r.value30), f(r.b34), f(r.b35), f(r.b36), f(r.w37), f(r.b39), f(r.w40), f(r.w42), f(r.tail);
    return f.p;
}

// These three types share xbee_configuration, which the radio library packs and unpacks; the other
// types use the field lists above.
bool isGateLayout(int type)
{
    return type == UNIT_TYPE_GATE || type == UNIT_TYPE_GATE_900 || type == UNIT_TYPE_TRIGGER;
}

// Zero-fills first so that nothing of a longer old name remains behind a shorter new one. A name
// of 30 characters or more fills the field and leaves no terminating zero.
void writeName(std::array<char, 30> &field, const QString &name)
{
    field.fill(0);
    const QByteArray text = name.toLatin1().left(NameSize);
    std::memcpy(field.data(), text.constData(), size_t(text.size()));
}

} // namespace

int PackClockConfiguration(const s_clock_configuration &record, uint8_t *bytes)
{
    return clockFields(record, PutField{bytes});
}

int UnpackClockConfiguration(s_clock_configuration &record, const uint8_t *bytes)
{
    return clockFields(record, GetField{bytes});
}

int PackRfidConfiguration(const s_rfid_configuration &record, uint8_t *bytes)
{
    return rfidFields(record, PutField{bytes});
}

int UnpackRfidConfiguration(s_rfid_configuration &record, const uint8_t *bytes)
{
    return rfidFields(record, GetField{bytes});
}

int PackStartDeviceConfiguration(const s_start_device_configuration &record, uint8_t *bytes)
{
    return startDeviceFields(record, PutField{bytes});
}

int UnpackStartDeviceConfiguration(s_start_device_configuration &record, const uint8_t *bytes)
{
    return startDeviceFields(record, GetField{bytes});
}

// The least number of payload bytes StoreConfiguration accepts for a type. Types without a layout
// of their own, such as water and ladder, use the start device record of 52 bytes.
int ConfigurationSizeForType(int type)
{
    if (isGateLayout(type))
        return 51;
    if (type == UNIT_TYPE_CLOCK)
        return 50;
    if (type == UNIT_TYPE_RFID)
        return 48;
    return 52;
}

QString ProductionRadioName(int type, int32_t number)
{
    QString prefix;
    switch (type) {
    case UNIT_TYPE_TRIGGER:
        prefix = QStringLiteral("TRIG");
        break;
    case UNIT_TYPE_GATE:
    case UNIT_TYPE_GATE_900:
        prefix = QStringLiteral("GATE");
        break;
    case UNIT_TYPE_CLOCK:
        prefix = QStringLiteral("CLOCK");
        break;
    case UNIT_TYPE_RFID:
        prefix = QStringLiteral("RFID Reader");
        break;
    case UNIT_TYPE_WATER:
        prefix = QStringLiteral("WTR");
        break;
    case UNIT_TYPE_LADDER:
        prefix = QStringLiteral("LDR");
        break;
    default:
        prefix = QStringLiteral("GUN");
        break;
    }
    QString digits = QString::number(number);
    // Pads short numbers to four digits and leaves longer ones whole: clock 42 becomes CLOCK0042,
    // clock 12345 becomes CLOCK12345.
    if (digits.size() < 5)
        digits = digits.rightJustified(4, QLatin1Char('0'));
    return prefix + digits;
}

QByteArray ProductionPayload(int32_t number, const QDate &date)
{
    xbee_production record;
    record.serial = number;
    record.year = uint16_t(date.year());
    record.month = uint8_t(date.month());
    record.day = uint8_t(date.day());
    uint8_t bytes[8] = {};
    const int n = xbee_pack_production(&record, bytes);
    return QByteArray(reinterpret_cast<const char *>(bytes), n);
}

TServiceLiteSetProduction::TServiceLiteSetProduction(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ServiceLiteSetProduction"));
    setWindowTitle(QStringLiteral("Set Production"));
    setModal(true);
    setFixedSize(320, 130);
    // The first dialog alive holds the global pointer; a second one leaves it alone, and the
    // destructor clears it only for its holder.
    if (!ServiceLiteSetProduction)
        ServiceLiteSetProduction = this;
    LabelTitle = new QLabel(this);
    LabelTitle->setGeometry(10, 10, 300, 24);
    LabelTitle->setAlignment(Qt::AlignCenter);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setGeometry(10, 44, 300, 20);
    ProgressBar->setRange(0, 0); // marquee
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setGeometry(120, 82, 80, 30);
    connect(ButtonCancel, &QPushButton::clicked, this, &TServiceLiteSetProduction::ButtonCancelClick);
    TimerProcess = new QTimer(this);
    TimerProcess->setSingleShot(true);
    TimerProcess->setInterval(250);
    connect(TimerProcess, &QTimer::timeout, this, &TServiceLiteSetProduction::TimerProcessTimer);
    TimerProdTimeout = new QTimer(this);
    TimerProdTimeout->setInterval(1000);
    connect(TimerProdTimeout, &QTimer::timeout, this, &TServiceLiteSetProduction::TimerProdTimeoutTimer);
    TimerConfigTimeout = new QTimer(this);
    TimerConfigTimeout->setInterval(1000);
    connect(TimerConfigTimeout, &QTimer::timeout, this, &TServiceLiteSetProduction::TimerConfigTimeoutTimer);
}

TServiceLiteSetProduction::~TServiceLiteSetProduction()
{
    if (ServiceLiteSetProduction == this)
        ServiceLiteSetProduction = nullptr;
}

void TServiceLiteSetProduction::setTitle(const QString &text)
{
    LabelTitle->setText(text);
    qCInfo(lcProduction).noquote() << text;
}

// Open the dialog through here rather than exec(): while m_running is false the Confirm and Store
// methods ignore every answer, so with the port open the exchange could end only by a cancel. A
// nested call returns Rejected at once.
int TServiceLiteSetProduction::Run()
{
    if (m_running)
        return QDialog::Rejected;
    m_running = true;
    const int result = exec();
    m_running = false;
    return result;
}

void TServiceLiteSetProduction::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TServiceLiteSetProduction::FormShow()
{
    setTitle(QStringLiteral("Getting current configuration"));
    // Starting from a timer lets the exchange run inside the dialog's event loop instead of inside
    // its show event.
    TimerProcess->start();
}

// Only raises a flag. During an exchange the click itself wakes the waiting loop, which then sees
// the flag and unwinds to TimerProcessTimer, where the dialog is closed.
void TServiceLiteSetProduction::ButtonCancelClick()
{
    setTitle(QStringLiteral("Cancelling"));
    m_cancel = true;
}

void TServiceLiteSetProduction::reject()
{
    if (TimerProcess->isActive()) {
        // Closed before the exchange began.
        TimerProcess->stop();
        QDialog::reject();
        return;
    }
    // Escape or the close button during the exchange cancel it; its loops end
    // at their next check and close the dialog.
    if (m_running && isVisible()) {
        // Closing right here would hide the dialog and end Run() while TimerProcessTimer is still
        // on the stack, waiting in exchange().
        ButtonCancelClick();
        return;
    }
    QDialog::reject();
}

// The time-out timers repeat by nature, so each slot stops its own timer to fire once per request.
void TServiceLiteSetProduction::TimerProdTimeoutTimer()
{
    TimerProdTimeout->stop();
    m_prodTimedOut = true;
}

void TServiceLiteSetProduction::TimerConfigTimeoutTimer()
{
    TimerConfigTimeout->stop();
    m_configTimedOut = true;
}

// One request and the wait for its answer. Reading and writing a configuration share one set of
// flag and timer, production has the other; m_target is common to both, so only one exchange may
// run at a time. False means time-out or cancel, and repeating is left to the caller.
bool TServiceLiteSetProduction::exchange(int32_t target, quint8 code, const QByteArray &payload, bool production)
{
    bool &confirmed = production ? m_prodConfirmed : m_configConfirmed;
    bool &timedOut = production ? m_prodTimedOut : m_configTimedOut;
    QTimer *timeout = production ? TimerProdTimeout : TimerConfigTimeout;
    // Cleared before sending, so that an answer arriving while Send is still running is not wiped
    // out.
    confirmed = false;
    timedOut = false;
    m_target = target;
    timeout->start();
    if (Send)
        Send(target, code, payload);
    // WaitForMoreEvents sleeps until some event arrives. The timer started above guarantees one
    // within about a second, even if the unit stays silent or no Send function is set.
    while (!confirmed && !timedOut && !m_cancel)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    timeout->stop();
    return confirmed;
}

bool TServiceLiteSetProduction::GetConfiguration(int32_t target)
{
    return exchange(target, MSG_GET_CONFIGURATION, QByteArray(), false);
}

bool TServiceLiteSetProduction::SendConfiguration(int32_t target, const uint8_t *record, int length)
{
    return exchange(target, MSG_SET_CONFIGURATION, QByteArray(reinterpret_cast<const char *>(record), length), false);
}

bool TServiceLiteSetProduction::SendProduction(int32_t target, const uint8_t *record, int length)
{
    return exchange(target, MSG_SET_PRODUCTION, QByteArray(reinterpret_cast<const char *>(record), length), true);
}

// Works on a copy of the received record, so all settings but the name go back as the unit
// reported them. The type must be the UnitType under which the record was stored, or another,
// unfilled member would be packed. The 64-byte buffer exceeds the largest layout, 52 bytes.
QByteArray TServiceLiteSetProduction::renamed(int type, int32_t number) const
{
    const QString name = ProductionRadioName(type, number);
    uint8_t bytes[64] = {};
    int n = 0;
    if (isGateLayout(type)) {
        xbee_configuration r = m_gate;
        writeName(r.name, name);
        n = xbee_pack_configuration(&r, bytes);
    } else if (type == UNIT_TYPE_CLOCK) {
        s_clock_configuration r = m_clock;
        writeName(r.name, name);
        n = PackClockConfiguration(r, bytes);
    } else if (type == UNIT_TYPE_RFID) {
        s_rfid_configuration r = m_rfid;
        writeName(r.name, name);
        n = PackRfidConfiguration(r, bytes);
    } else {
        s_start_device_configuration r = m_start;
        writeName(r.name, name);
        n = PackStartDeviceConfiguration(r, bytes);
    }
    return QByteArray(reinterpret_cast<const char *>(bytes), n);
}

QByteArray TServiceLiteSetProduction::ReceivedConfiguration() const
{
    uint8_t bytes[64] = {};
    int n = 0;
    if (isGateLayout(UnitType))
        n = xbee_pack_configuration(&m_gate, bytes);
    else if (UnitType == UNIT_TYPE_CLOCK)
        n = PackClockConfiguration(m_clock, bytes);
    else if (UnitType == UNIT_TYPE_RFID)
        n = PackRfidConfiguration(m_rfid, bytes);
    else
        n = PackStartDeviceConfiguration(m_start, bytes);
    return QByteArray(reinterpret_cast<const char *>(bytes), n);
}

// Reads must succeed before anything is written, because the new record is built from the one just
// received. Both loops repeat without limit, about one second per unanswered try, so false is
// returned only after a cancel.
bool TServiceLiteSetProduction::SetConfiguration(int32_t target, int32_t number, int type)
{
    bool got = false;
    while (!got && !m_cancel)
        got = GetConfiguration(target);
    if (!got)
        return false;
    const QByteArray record = renamed(type, number);
    setTitle(QStringLiteral("Setting new configuration"));
    bool sent = false;
    while (!sent && !m_cancel)
        sent = SendConfiguration(target, reinterpret_cast<const uint8_t *>(record.constData()), int(record.size()));
    return sent;
}

void TServiceLiteSetProduction::TimerProcessTimer()
{
    TimerProcess->stop();
    m_cancel = false;
    // A time-out of an earlier run must not stop this one before it began.
    m_configTimedOut = false;
    m_prodTimedOut = false;
    m_productionDone = false;
    const bool open = TSerial && TSerial->IsPortOpen();
    if (!open)
        qCWarning(lcProduction) << "hub link closed: no production values set";
    if (open && !m_cancel && !m_configTimedOut) {
        // With unit 1000 becoming 1005, this step writes the new name while the unit still answers
        // as 1000. An id of 0 skips it and goes straight to the production values.
        if (CurrentId != 0) {
            for (int i = 0; i < ConfigurationTries && !SetConfiguration(CurrentId, NewNumber, UnitType) && !m_cancel;)
                ++i;
        }
        if (!m_cancel && !m_configTimedOut) {
            setTitle(QStringLiteral("Setting production values"));
            // Built once before the loop, so every repeat carries the same number and date, even
            // across midnight.
            const QByteArray record = ProductionPayload(NewNumber, PlatformClock::now().date());
            while (!m_productionDone && !m_cancel)
                m_productionDone = SendProduction(CurrentId, reinterpret_cast<const uint8_t *>(record.constData()),
                                                  int(record.size()));
        }
        // From here the unit is addressed by its new number. The step needs a confirmed production
        // message, since otherwise the unit may still listen under the old one.
        if (m_productionDone && NewNumber != 0) {
            for (int i = 0; i < ConfigurationTries && !SetConfiguration(NewNumber, NewNumber, UnitType) && !m_cancel;)
                ++i;
        }
    }
    qCInfo(lcProduction) << "unit" << CurrentId << "numbered" << NewNumber
                         << (m_productionDone ? "confirmed" : "not confirmed");
    // Only the production confirmation decides the result: a cancel during the last configuration
    // step still returns Accepted, because the unit already has its new number.
    done(m_productionDone ? QDialog::Accepted : QDialog::Rejected);
}

void TServiceLiteSetProduction::ConfirmProduction(int32_t sender)
{
    if (!m_running || sender != m_target)
        return;
    m_prodConfirmed = true;
    TimerProdTimeout->stop();
}

// Fills the record that renamed() later copies, but does not end the wait. The receiver must
// therefore store first and call ConfirmConfiguration only if this returned true; otherwise an old
// or empty record would be sent back to the unit.
bool TServiceLiteSetProduction::StoreConfiguration(int32_t sender, const uint8_t *payload, int length)
{
    if (!m_running || sender != m_target)
        return false;
    const int need = ConfigurationSizeForType(UnitType);
    // Checked before unpacking, which would read past the end of a short payload: a clock needs 50
    // bytes, so 48 are dropped. Longer payloads pass.
    if (length < need) {
        qCWarning(lcProduction) << "configuration of" << length << "bytes from unit" << sender << "dropped; expected"
                                << need;
        return false;
    }
    if (isGateLayout(UnitType))
        xbee_unpack_configuration(&m_gate, payload);
    else if (UnitType == UNIT_TYPE_CLOCK)
        UnpackClockConfiguration(m_clock, payload);
    else if (UnitType == UNIT_TYPE_RFID)
        UnpackRfidConfiguration(m_rfid, payload);
    else
        UnpackStartDeviceConfiguration(m_start, payload);
    return true;
}

// Ends the wait for a read as well as for a write of the configuration. Answers from a unit other
// than the current target are ignored, so another unit in range cannot complete the step.
void TServiceLiteSetProduction::ConfirmConfiguration(int32_t sender)
{
    if (!m_running || sender != m_target)
        return;
    m_configConfirmed = true;
    TimerConfigTimeout->stop();
}
