/*
 * Stops one thread of another process with ptrace and lets it go again. Each try interrupts the
 * thread and reads its system call from /proc; only a poll-type wait is kept, anything else runs
 * on until the next try. m_tid is set only on success, and release() relies on that. Ptrace ties
 * the held thread to the thread that seized it, so both calls belong on the same thread.
 */
#include "ThreadHold.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#ifdef Q_OS_LINUX
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// The system call a stopped thread was in, or -1.
long syscallOf(qint64 tid)
{
    QFile f(QStringLiteral("/proc/%1/task/%1/syscall").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    // The line begins with the call number, or with "running", which does not parse and gives -1.
    const long n = f.readLine().split(' ').value(0).trimmed().toLong(&ok);
    return ok ? n : -1;
}

bool waitsForEvents(long call)
{
    // Some architectures, such as 64-bit ARM, have no poll or epoll_wait call, hence the
    // conditional cases.
    switch (call) {
#ifdef SYS_poll
    case SYS_poll:
#endif
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
#endif
    case SYS_ppoll:
    case SYS_epoll_pwait:
        return true;
    default:
        return false;
    }
}

bool waitStopped(pid_t tid)
{
    int status = 0;
    // __WALL also waits for threads made by clone, which a plain waitpid would pass over.
    return ::waitpid(tid, &status, __WALL) == tid && WIFSTOPPED(status);
}
#endif

} // namespace

bool ThreadHold::hold(qint64 tid, int timeoutMs)
{
    release();
#ifdef Q_OS_LINUX
    const pid_t t = pid_t(tid);
    if (::ptrace(PTRACE_SEIZE, t, nullptr, nullptr) != 0) {
        m_error = "ptrace not allowed here";
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (::ptrace(PTRACE_INTERRUPT, t, nullptr, nullptr) != 0 || !waitStopped(t)) {
            m_error = "the thread could not be stopped";
            ::ptrace(PTRACE_DETACH, t, nullptr, nullptr);
            return false;
        }
        if (waitsForEvents(syscallOf(tid))) {
            m_tid = tid;
            return true;
        }
        // Caught at work, perhaps holding a lock: let it go on and try again.
        ::ptrace(PTRACE_CONT, t, nullptr, nullptr);
        if (deadline.hasExpired()) {
            m_error = "the thread never waited for events";
            ::ptrace(PTRACE_INTERRUPT, t, nullptr, nullptr);
            // Detaching works only on a stopped thread, so it is stopped once more first.
            waitStopped(t);
            ::ptrace(PTRACE_DETACH, t, nullptr, nullptr);
            return false;
        }
        QThread::usleep(200);
    }
#else
    Q_UNUSED(tid);
    Q_UNUSED(timeoutMs);
    m_error = "holding a thread needs Linux";
    return false;
#endif
}

void ThreadHold::release()
{
#ifdef Q_OS_LINUX
    if (m_tid > 0)
        ::ptrace(PTRACE_DETACH, pid_t(m_tid), nullptr, nullptr);
#endif
    m_tid = 0;
}
