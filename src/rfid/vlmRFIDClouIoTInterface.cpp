#include "rfid/vlmRFIDClouIoTInterface.h"

#include <QTimer>

TvlmRFIDClouIoTInterfaceForm *vlmRFIDClouIoTInterfaceForm = nullptr;

namespace {
constexpr quint8 Header = 0xAA;
constexpr quint16 CommandCategory = 0x0200;
constexpr quint8 IdBand = 0x03;
constexpr quint8 IdStart = 0x10;
constexpr quint8 IdStop = 0xFF;
constexpr quint8 IdTagReport = 0x00;
} // namespace

quint16 ClouIoTCrc(const char *bytes, int n)
{
    quint16 crc = 0;
    for (int i = 0; i < n; ++i) {
        crc ^= quint16(quint8(bytes[i]) << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x8005) : quint16(crc << 1);
    }
    return crc;
}

QByteArray BuildClouIoTFrame(quint16 control, const QByteArray &data, quint8 address)
{
    QByteArray f;
    f.append(char(Header));
    f.append(char(control >> 8));
    f.append(char(control & 0xFF));
    if (control & 0x2000)
        f.append(char(address));
    f.append(char(quint16(data.size()) >> 8));
    f.append(char(data.size() & 0xFF));
    f.append(data);
    const quint16 crc = ClouIoTCrc(f.constData() + 1, int(f.size() - 1));
    f.append(char(crc >> 8));
    f.append(char(crc & 0xFF));
    return f;
}

TvlmRFIDClouIoTInterfaceForm::TvlmRFIDClouIoTInterfaceForm(QObject *parent)
    : TvlmRFIDReader("Integrated Fixed", 9600, parent)
{
    TimerStart = new QTimer(this);
    TimerStart->setInterval(1000);
    connect(TimerStart, &QTimer::timeout, this, &TvlmRFIDClouIoTInterfaceForm::TimerStartTimer);
    TimerStart->start();
    TimerSetFreqRange = new QTimer(this);
    TimerSetFreqRange->setInterval(500);
    connect(TimerSetFreqRange, &QTimer::timeout, this, &TvlmRFIDClouIoTInterfaceForm::TimerSetFreqRangeTimer);
    TimerSetFreqRange->start();
}

QByteArray TvlmRFIDClouIoTInterfaceForm::StartCommand()
{
    return BuildClouIoTFrame(CommandCategory + IdStart, QByteArray("\x01\x01", 2));
}

QByteArray TvlmRFIDClouIoTInterfaceForm::StopCommand()
{
    return BuildClouIoTFrame(CommandCategory + IdStop, QByteArray());
}

QByteArray TvlmRFIDClouIoTInterfaceForm::BandCommand()
{
    return BuildClouIoTFrame(CommandCategory + IdBand, QByteArray(1, char(0x00)));
}

void TvlmRFIDClouIoTInterfaceForm::Send(const QByteArray &frame)
{
    if (WriteFrame(frame) && OnFrameSent)
        OnFrameSent(frame);
}

void TvlmRFIDClouIoTInterfaceForm::StartReadingAt(qint32 startMs)
{
    TvlmRFIDReader::StartReadingAt(startMs);
    Send(StopCommand());
    Send(StartCommand());
}

void TvlmRFIDClouIoTInterfaceForm::StopReading()
{
    Send(StopCommand());
    TvlmRFIDReader::StopReading();
}

void TvlmRFIDClouIoTInterfaceForm::ParseFrames()
{
    while (m_rx.size() > 0) {
        if (m_rx.at(0) != Header) {
            int skip = 1;
            while (skip < m_rx.size() && m_rx.at(skip) != Header)
                ++skip;
            if (OnByteReceived)
                for (int i = 0; i < skip; ++i)
                    OnByteReceived(m_rx.at(i));
            m_counters.skippedBytes += quint64(skip);
            m_rx.drop(skip);
            continue;
        }
        if (m_rx.size() < 3)
            break;
        const quint16 control = quint16((m_rx.at(1) << 8) | m_rx.at(2));
        const int lengthAt = (control & 0x2000) ? 4 : 3;
        if (m_rx.size() < lengthAt + 2)
            break;
        const int n = (m_rx.at(lengthAt) << 8) | m_rx.at(lengthAt + 1);
        if (n > MaxData) {
            ++m_counters.badLengths;
            m_rx.drop(1);
            continue;
        }
        const int dataAt = lengthAt + 2;
        const int total = dataAt + n + 2;
        if (m_rx.size() < total)
            break;
        const quint16 crc = quint16((m_rx.at(total - 2) << 8) | m_rx.at(total - 1));
        const bool good = ClouIoTCrc(m_rx.data() + 1, total - 3) == crc;
        if (OnByteReceived)
            for (int i = 0; i < total; ++i)
                OnByteReceived(m_rx.at(i));
        s_clouiot_frame f;
        f.control = control;
        if (control & 0x2000)
            f.address = m_rx.at(3);
        f.data = QByteArray(m_rx.data() + dataAt, n);
        f.arrival = m_rx.arrivalOf(total - 1);
        if (!good) {
            // Resynchronise inside the dropped frame: a lost byte must not
            // take the next good frame with it.
            ++m_counters.badChecks;
            m_rx.drop(1);
            if (OnFrameReceived)
                OnFrameReceived(f);
            continue;
        }
        ++m_counters.frames;
        m_rx.drop(total);
        HandleFrame(f);
        if (OnFrameReceived)
            OnFrameReceived(f);
    }
}

void TvlmRFIDClouIoTInterfaceForm::HandleFrame(const s_clouiot_frame &f)
{
    if (f.category() != 2)
        return;
    if (!f.isReport()) {
        switch (f.id()) {
        case IdBand:
            if (!f.data.isEmpty() && f.data.at(0) == 0)
                BandSet = true;
            break;
        case IdStart:
            ReaderOn = true;
            break;
        case IdStop:
            ReaderOn = false;
            break;
        default:
            break;
        }
        return;
    }
    if (f.id() != IdTagReport || !OnTagRead)
        return;
    // EPC length, EPC, two bytes not used, antenna.
    if (f.data.size() < 2)
        return;
    const int epcLength = (quint8(f.data.at(0)) << 8) | quint8(f.data.at(1));
    if (f.data.size() < epcLength + 5) {
        qCWarning(lcRfid) << "Integrated Fixed tag report shorter than its EPC length" << epcLength;
        return;
    }
    TagDecoded(f.data.mid(2, epcLength), quint8(f.data.at(epcLength + 4)), f.arrival);
}

void TvlmRFIDClouIoTInterfaceForm::TimerStartTimer()
{
    if (Reading && !ReaderOn)
        Send(StartCommand());
    else if (!Reading && ReaderOn)
        Send(StopCommand());
}

void TvlmRFIDClouIoTInterfaceForm::TimerSetFreqRangeTimer()
{
    if (IsChannelOpen()) {
        if (!BandSet)
            Send(BandCommand());
    } else {
        BandSet = false;
    }
}
