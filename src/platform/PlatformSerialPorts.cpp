/*
 * Gives serial devices fixed port numbers and turns those numbers back into device paths. The
 * family table drives both directions: numberForDevice() adds a device's index to its family's
 * first number, and devicePath() subtracts it again. ports() lists what the system reports now
 * plus the extra paths, while devicePath() computes a machine path without looking whether the
 * device is present.
 */
#include "platform/PlatformSerialPorts.h"

#include <QRegularExpression>
#include <QSerialPortInfo>
#include <algorithm>

namespace {
struct Family
{
    const char *prefix;
    int first;
};
// The ranges must not overlap: each takes FamilySize numbers, so ttyS ends at 40, just before
// ttyUSB0 at 41.
const Family families[] = {{"ttyS", 1}, {"ttyUSB", 41}, {"ttyACM", 81}};
constexpr int FamilySize = 40;
} // namespace

int PlatformSerialPorts::numberForDevice(const QString &deviceName)
{
    static const QRegularExpression re(QStringLiteral("^(ttyS|ttyUSB|ttyACM)(\\d{1,3})$"));
    const QRegularExpressionMatch m = re.match(deviceName);
    if (!m.hasMatch())
        return 0;
    const int n = m.captured(2).toInt();
    // The pattern lets three digits through, but ttyS40 would give 41, the number of ttyUSB0.
    if (n >= FamilySize)
        return 0;
    for (const Family &f : families)
        if (m.captured(1) == QLatin1String(f.prefix))
            return f.first + n;
    return 0;
}

QStringList PlatformSerialPorts::extraPaths()
{
    const QString value = qEnvironmentVariable("VELMORA_SERIAL_PORTS");
    QStringList out;
    for (const QString &p : value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // With 55 paths at most, the last number given is 201 + 54 = 255.
        if (out.size() >= MaxExtras)
            break;
        out << p.trimmed();
    }
    return out;
}

QList<PlatformSerialPort> PlatformSerialPorts::ports()
{
    QList<PlatformSerialPort> machine;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const int n = numberForDevice(info.portName());
        if (n == 0)
            continue;
        // Names such as ttyS1 and ttyS01 both parse to index 1; the first one reported keeps the
        // number.
        if (std::any_of(machine.cbegin(), machine.cend(), [n](const PlatformSerialPort &p) { return p.number == n; }))
            continue;
        machine.append({n, QStringLiteral("COM%1").arg(n), info.systemLocation()});
    }
    std::sort(machine.begin(), machine.end(), [](const PlatformSerialPort &a, const PlatformSerialPort &b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    const QStringList extras = extraPaths();
    for (int i = 0; i < extras.size(); ++i) {
        const int n = FirstExtraNumber + i;
        machine.append({n, QStringLiteral("COM%1").arg(n), extras.at(i)});
    }
    return machine;
}

QString PlatformSerialPorts::devicePath(int number)
{
    if (number >= FirstExtraNumber) {
        const QStringList extras = extraPaths();
        const int i = number - FirstExtraNumber;
        return i < extras.size() ? extras.at(i) : QString();
    }
    for (const Family &f : families) {
        if (number >= f.first && number < f.first + FamilySize)
            return QStringLiteral("/dev/%1%2").arg(QLatin1String(f.prefix)).arg(number - f.first);
    }
    return QString();
}
