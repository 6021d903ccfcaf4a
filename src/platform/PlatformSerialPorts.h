#pragma once

#include <QList>
#include <QString>

// The system's serial port numbers. The program addresses ports by number
// (the "Serial Port" setting is an integer); here the numbers are given to the
// machine's own devices and to extra device paths listed in
// VELMORA_SERIAL_PORTS (':'-separated, e.g. pseudo-terminals of simulators),
// which follow the machine's ports.
//   ttyS<n>   -> 1 + n     (n < 40)
//   ttyUSB<n> -> 41 + n    (n < 40)
//   ttyACM<n> -> 81 + n    (n < 40)
//   extra i   -> 201 + i   (i < 55)
struct PlatformSerialPort
{
    int number = 0;
    QString name;       // "COM" and the number
    QString devicePath; // what the port object opens
};

class PlatformSerialPorts
{
  public:
    // The machine's ports sorted by name as text, case-insensitive (COM10
    // before COM3), then the extra paths in the order listed.
    static QList<PlatformSerialPort> ports();
    // The device path of a port number; empty when no such port is known.
    static QString devicePath(int number);
    // The number a device name such as "ttyUSB0" maps to; 0 when none.
    static int numberForDevice(const QString &deviceName);
    // The extra paths of VELMORA_SERIAL_PORTS.
    static QStringList extraPaths();

    static constexpr int FirstExtraNumber = 201;
    static constexpr int MaxExtras = 55;
};
