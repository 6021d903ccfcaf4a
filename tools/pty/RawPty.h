#pragma once

#include <QString>

// A pseudo-terminal pair in raw mode: the program opens slavePath as its
// serial device; the simulator or test reads and writes the non-blocking
// master. One slave handle is kept open so the master sees no hang-up while
// the program closes and reopens the port.
struct RawPty
{
    int master = -1;
    int slaveKeep = -1;
    QString slavePath;
    QString error;
};

// Opens a new pair into `pty`; false (with pty.error) when none could be made.
bool OpenRawPty(RawPty &pty);
// Closes both handles; the pair can be opened again.
void CloseRawPty(RawPty &pty);
