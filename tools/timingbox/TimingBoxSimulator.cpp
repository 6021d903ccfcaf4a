/*
 * Builds the printouts and comma-separated records of a race timing box and plays them out on a
 * pseudo-terminal. send and pause add chunks to one queue, and pump, driven by a single-shot
 * timer, works it off in order at the pace asked for. When the queue runs empty, drained is
 * emitted. Bytes that the program writes back are collected by readMaster.
 */
#include "TimingBoxSimulator.h"

#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

namespace timingbox {

namespace {

QByteArray fit(const QByteArray &text, int width)
{
    return text.left(width).leftJustified(width, ' ');
}

QByteArray two(int n)
{
    // Keeps the last two digits: 7 becomes "07", 123 becomes "23".
    return QByteArray::number(n).rightJustified(2, '0').right(2);
}

} // namespace

QByteArray ResultLine(const Result &r)
{
    // Place 1, 1 minute 2.34 seconds, lane 4 gives " 1)  01 02.34  LANE 4".
    return QByteArray::number(r.place).rightJustified(2, ' ').right(2) + ")  " + two(r.minutes) + ' ' + two(r.seconds) +
           '.' + two(r.hundredths) + "  LANE" + QByteArray::number(r.lane).rightJustified(2, ' ');
}

QByteArray PrintoutBytes(const Printout &p)
{
    QByteArray out("\x01");
    out += ' ' + fit(p.ageGender, 5) + "  " + fit(p.event, 7) + "   RESULTS\n";
    out += "\n " + fit(p.date, 8) + "  RACE NO " + fit(p.raceNumber, 3) + "\n";
    out += "\nPL    TIME       LANE\n";
    for (const Result &r : p.results)
        out += ResultLine(r) + '\n';
    out += '\x04';
    return out;
}

QByteArray RecordBytes(const Record &r)
{
    QList<QByteArray> fields{"10:30:00", "13/12/26", r.raceNumber, r.mode, r.ageGender, r.event, "", "", "", "", ""};
    // There are 20 lane groups of three fields whatever the number of lanes: missing ones are
    // filled, further ones dropped. With 11 fields before and one after, a record has 72 fields,
    // each followed by a comma.
    for (int i = 0; i < 20; ++i) {
        if (i < r.lanes.size())
            fields << r.lanes.at(i)[0] << r.lanes.at(i)[1] << r.lanes.at(i)[2];
        else
            fields << ""
                   << "0"
                   << "";
    }
    fields << "";
    QByteArray out;
    for (const QByteArray &f : fields)
        out += f + ',';
    return out + "\r\n";
}

TimingBoxSimulator::TimingBoxSimulator(QObject *parent) : QObject(parent)
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TimingBoxSimulator::pump);
    if (OpenRawPty(m_pty)) {
        m_notifier = new QSocketNotifier(m_pty.master, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &TimingBoxSimulator::readMaster);
    }
}

TimingBoxSimulator::~TimingBoxSimulator()
{
    delete m_notifier;
    CloseRawPty(m_pty);
}

void TimingBoxSimulator::send(const QByteArray &bytes, int bytesPerSecond)
{
    m_queue.append({bytes, bytesPerSecond, 0});
    // A running timer is left alone, since restarting it would cut short a pause or the gap
    // between two pieces.
    if (!m_timer->isActive())
        m_timer->start(0);
}

void TimingBoxSimulator::pause(int ms)
{
    m_queue.append({QByteArray(), 0, ms});
    if (!m_timer->isActive())
        m_timer->start(0);
}

void TimingBoxSimulator::pump()
{
    while (!m_queue.isEmpty()) {
        Chunk &c = m_queue.first();
        if (c.pauseMs > 0) {
            const int ms = c.pauseMs;
            // Cleared before waiting, so the next call finds an empty chunk and removes it.
            c.pauseMs = 0;
            m_timer->start(ms);
            return;
        }
        if (c.bytes.isEmpty()) {
            m_queue.removeFirst();
            continue;
        }
        // At the box's pace: what 20 ms of line time carries, at least a byte.
        const int n = c.bytesPerSecond <= 0 ? int(c.bytes.size()) : qMax(1, c.bytesPerSecond / 50);
        // At 960 bytes a second a piece is 960 / 50 = 19 bytes.
        const QByteArray piece = c.bytes.left(n);
        const ssize_t written = ::write(m_pty.master, piece.constData(), size_t(piece.size()));
        if (written > 0)
            c.bytes.remove(0, written);
        // A failed write keeps its bytes and is tried again after 5 ms. An unpaced chunk goes
        // round the loop at once.
        if (c.bytesPerSecond > 0 || written <= 0) {
            m_timer->start(written <= 0 ? 5 : 20);
            return;
        }
    }
    emit drained();
}

void TimingBoxSimulator::readMaster()
{
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(m_pty.master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_received.append(buffer, n);
    }
}

} // namespace timingbox
