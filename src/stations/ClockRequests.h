#pragma once

// The clock request sent to one peer and not yet answered. A request and
// its answer carry no number, and on a busy radio or a loaded computer an
// answer can come after the next request went out: measured against that
// later request, the round trip looks short and the offset is wrong by up
// to the time between requests. So one request waits at a time: the next
// goes out once it is answered, or once it is taken as lost.

#include <QtGlobal>

class TClockRequests
{
  public:
    // A request unanswered this long is taken as lost.
    static constexpr quint32 AnswerWaitMs = 5000;

    // Whether a request may go out now.
    bool CanSend(quint32 now) const { return !m_waiting || quint32(now - m_sent) > AnswerWaitMs; }
    void Sent(quint32 now);
    // The send time of the request an answer arriving at `now` answers;
    // false when none waits (the answer is not measured).
    bool Answered(quint32 now, quint32 &sent);
    void Clear() { m_waiting = false; }

  private:
    bool m_waiting = false;
    quint32 m_sent = 0; // race clock
};
