/*
 * Opens and closes a pseudo-terminal pair with its ends set raw, so that bytes pass without echo,
 * line editing or newline translation.
 */
#include "RawPty.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {
void makeRaw(int fd)
{
    termios t{};
    if (fd >= 0 && ::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
}
} // namespace

bool OpenRawPty(RawPty &pty)
{
    // Handles left from an earlier opening are closed first, so reopening does not leak them.
    CloseRawPty(pty);
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (pty.master < 0 || ::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0) {
        // errno is read before CloseRawPty, whose close calls could overwrite it.
        pty.error = QString::fromLocal8Bit(std::strerror(errno));
        CloseRawPty(pty);
        return false;
    }
    pty.slavePath = QString::fromLocal8Bit(::ptsname(pty.master));
    makeRaw(pty.master);
    pty.slaveKeep = ::open(pty.slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    makeRaw(pty.slaveKeep);
    ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    return true;
}

void CloseRawPty(RawPty &pty)
{
    if (pty.slaveKeep >= 0)
        ::close(pty.slaveKeep);
    if (pty.master >= 0)
        ::close(pty.master);
    // With -1 in place, a second call closes nothing.
    pty.slaveKeep = -1;
    pty.master = -1;
}
