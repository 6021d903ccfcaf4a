/*
 * Polls the reader for tags with a repeated inventory command, using the A0 framing functions
 * shared with the R2000 reader. While Capturing is set, a timer paces the commands, and
 * HandleFrame sends the next one sooner when a reply without a tag arrives. Longer inventory
 * replies go straight to TagDecoded with no queue between.
 */
#include "rfid/vlmRFIDFDY8100UInterface.h"

#include "rfid/vlmRFIDR2000Interface.h"

#include <QTimer>

TvlmRFIDFDY8100UInterfaceForm *vlmRFIDFDY8100UInterfaceForm = nullptr;

namespace {
constexpr quint8 CmdRealTimeInventory = 0x89;
constexpr quint8 CmdFastSwitchInventory = 0x8A;
constexpr int TagReportMinLen = 11;
// Address, command and check: the least a frame can hold.
constexpr int MinLen = 3;
} // namespace

TvlmRFIDFDY8100UInterfaceForm::TvlmRFIDFDY8100UInterfaceForm(QObject *parent)
    : TvlmRFIDReader("FDY-8100U", 115200, parent)
{
    TimerStartCapture = new QTimer(this);
    TimerStartCapture->setInterval(100);
    connect(TimerStartCapture, &QTimer::timeout, this, &TvlmRFIDFDY8100UInterfaceForm::TimerStartCaptureTimer);
}

QByteArray TvlmRFIDFDY8100UInterfaceForm::InventoryCommand()
{
    return BuildA0Frame(CmdRealTimeInventory, QByteArray(1, char(0x0A)));
}

void TvlmRFIDFDY8100UInterfaceForm::StartInventory()
{
    Capturing = true;
    TimerStartCapture->start();
}

void TvlmRFIDFDY8100UInterfaceForm::StopInventory()
{
    Capturing = false;
    TimerStartCapture->stop();
}

void TvlmRFIDFDY8100UInterfaceForm::ParseFrames()
{
    for (const s_a0_frame &f : TakeA0Frames(m_rx, MinLen, MaxLen, m_counters, m_hunting))
        HandleFrame(f);
}

void TvlmRFIDFDY8100UInterfaceForm::HandleFrame(const s_a0_frame &f)
{
    if (f.command != CmdRealTimeInventory && f.command != CmdFastSwitchInventory)
        return;
    // Len counts three bytes besides the data, so 11 means 8 data bytes. A shorter reply holds no
    // tag and triggers the next inventory without waiting for the timer.
    if (f.len() < TagReportMinLen) {
        if (Reading)
            WriteFrame(InventoryCommand());
        return;
    }
    TagDecoded(A0TagEpc(f), 0, f.arrival);
}

void TvlmRFIDFDY8100UInterfaceForm::TimerStartCaptureTimer()
{
    // Stopping first and restarting last makes the 100 ms run from the end of the write. Once
    // StopInventory has cleared Capturing, the timer stays stopped.
    TimerStartCapture->stop();
    if (Reading)
        WriteFrame(InventoryCommand());
    if (Capturing)
        TimerStartCapture->start();
}
