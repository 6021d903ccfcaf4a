/*
 * Plays the receiving end of a serial frequency programmer. A reader thread polls the
 * pseudo-terminal, cuts the bytes into lines at carriage returns and sorts each line into commands
 * or rejects. The last valid word is held until a store line turns it into the stored frequency.
 * One mutex guards these results, which the query methods return as copies.
 */
#include "RemoteAudioSimulator.h"

#include <QMutexLocker>

#include <poll.h>
#include <unistd.h>

namespace remoteaudio {

namespace {
const QByteArray ProgramPrefix("@PRG_");
const QByteArray Store("@PRG_BURN_ROM");
constexpr int MaxLine = 64;     // far beyond any command: a longer line is noise
constexpr int StopCheckMs = 50; // how often the reader looks whether it should end
} // namespace

double FrequencyOfWord(const QByteArray &command)
{
    if (!command.startsWith(ProgramPrefix) || command.size() != ProgramPrefix.size() + 8)
        return 0;
    // The store command also has eight characters after the prefix, so the digit check is what
    // keeps it from passing as a word. Lower-case digits are refused. Example: "@PRG_13080000"
    // gives n = 19 and f = 524288, so (19 + 1) * 6.5 = 130 MHz.
    const QByteArray digits = command.mid(ProgramPrefix.size());
    for (char c : digits)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return 0;
    const int n = digits.left(2).toInt(nullptr, 16);
    const int f = digits.mid(2).toInt(nullptr, 16);
    // n = trunc(q) - 1 and f = (frac(q) + 1) * 2^19, with q = MHz / 6.5.
    return (n + f / 524288.0) * 6.5;
}

RemoteAudioSimulator::RemoteAudioSimulator(QObject *parent) : QObject(parent)
{
    // Queued delivery from the reader thread needs the type registered.
    qRegisterMetaType<remoteaudio::Command>("remoteaudio::Command");
    m_clock.start();
    if (OpenRawPty(m_pty))
        m_reader = std::thread([this] { readLoop(); });
}

RemoteAudioSimulator::~RemoteAudioSimulator()
{
    // The reader sees the flag within about one poll timeout. It must be joined before the
    // descriptor it polls is closed.
    m_stop = true;
    if (m_reader.joinable())
        m_reader.join();
    CloseRawPty(m_pty);
}

QList<Command> RemoteAudioSimulator::commands() const
{
    QMutexLocker lock(&m_mutex);
    return m_commands;
}

QList<QByteArray> RemoteAudioSimulator::rejected() const
{
    QMutexLocker lock(&m_mutex);
    return m_rejected;
}

double RemoteAudioSimulator::storedFrequency() const
{
    QMutexLocker lock(&m_mutex);
    return m_stored;
}

void RemoteAudioSimulator::clear()
{
    QMutexLocker lock(&m_mutex);
    m_commands.clear();
    m_rejected.clear();
    m_pending.clear();
}

void RemoteAudioSimulator::readLoop()
{
    char buffer[256];
    while (!m_stop) {
        pollfd p{m_pty.master, POLLIN, 0};
        if (::poll(&p, 1, StopCheckMs) <= 0 || !(p.revents & POLLIN))
            continue;
        const ssize_t n = ::read(m_pty.master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        // One time is taken per read, so lines completed by the same read share it.
        const qint64 at = m_clock.elapsed();
        QList<Command> taken;
        {
            QMutexLocker lock(&m_mutex);
            m_pending.append(buffer, n);
            for (int cr = m_pending.indexOf('\r'); cr >= 0; cr = m_pending.indexOf('\r')) {
                const QByteArray line = m_pending.left(cr);
                m_pending.remove(0, cr + 1);
                if (takeLine(line, at))
                    taken.append(m_commands.last());
            }
            // Complete lines are gone by now; what is left is an unfinished one.
            if (m_pending.size() > MaxLine) {
                m_rejected.append(m_pending);
                m_pending.clear();
            }
        }
        // Emitted after the lock is released, so a directly connected receiver can call
        // storedFrequency() without a deadlock.
        for (const Command &c : taken)
            emit commandReceived(c);
    }
}

bool RemoteAudioSimulator::takeLine(const QByteArray &line, qint64 atMs)
{
    if (line == Store) {
        if (!m_word.isEmpty())
            m_stored = FrequencyOfWord(m_word);
    } else if (FrequencyOfWord(line) > 0) {
        m_word = line;
    } else {
        m_rejected.append(line);
        return false;
    }
    m_commands.append(Command{line, atMs});
    return true;
}

} // namespace remoteaudio
