/*
 * Holds one request's send time and releases it once, to an answer in time.
 */
#include "stations/ClockRequests.h"

void TClockRequests::Sent(quint32 now)
{
    m_waiting = true;
    m_sent = now;
}

bool TClockRequests::Answered(quint32 now, quint32 &sent)
{
    // Unsigned subtraction keeps the age right when the clock wraps.
    if (!m_waiting || quint32(now - m_sent) > AnswerWaitMs)
        return false;
    m_waiting = false;
    sent = m_sent;
    return true;
}
