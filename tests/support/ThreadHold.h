#pragma once

#include <QtGlobal>

// Holds one thread of a child process still while its other threads run on:
// to the program's other threads it looks exactly like that thread being
// busy (a long save, a print, a grid rebuild), for as long as a test wants.
// The thread is taken only while it waits for events (in its event loop's
// poll), so it holds no lock that the other threads could need.
// Linux only (ptrace); a test that cannot hold a thread says why.
class ThreadHold
{
  public:
    ThreadHold() = default;
    ~ThreadHold() { release(); }
    ThreadHold(const ThreadHold &) = delete;
    ThreadHold &operator=(const ThreadHold &) = delete;

    // Holds thread `tid` (a process's main thread has the process's id),
    // trying until it is found waiting for events or `timeoutMs` has passed.
    bool hold(qint64 tid, int timeoutMs);
    // Lets it run again.
    void release();
    bool isHeld() const { return m_tid > 0; }
    // Why the last hold failed.
    const char *error() const { return m_error; }

  private:
    qint64 m_tid = 0;
    const char *m_error = "";
};
