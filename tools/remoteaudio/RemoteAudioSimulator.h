#pragma once

// A remote-audio radio module on a pseudo-terminal. It takes the
// programmer's commands, each ended by a carriage return: "@PRG_" with two
// and six hexadecimal digits sets the synthesiser word, "@PRG_BURN_ROM"
// stores the last word set. The module answers nothing. Each received
// command is kept with the milliseconds since the simulator started, taken
// on a reader thread of its own, so that a test busy elsewhere (waiting for
// a helper process) does not shift the times.

#include "RawPty.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

namespace remoteaudio {

struct Command
{
    QByteArray text; // without its carriage return
    qint64 atMs = 0;
};

// The channel frequency in MHz that a synthesiser word stands for
// (the inverse of the programmer's arithmetic); 0 for a malformed word.
double FrequencyOfWord(const QByteArray &command);

class RemoteAudioSimulator : public QObject
{
    Q_OBJECT
  public:
    explicit RemoteAudioSimulator(QObject *parent = nullptr);
    ~RemoteAudioSimulator() override;

    bool isOpen() const { return m_pty.master >= 0; }
    QString devicePath() const { return m_pty.slavePath; }
    QString errorString() const { return m_pty.error; }

    QList<Command> commands() const;
    // Lines that were neither command (kept for the test to see).
    QList<QByteArray> rejected() const;
    // The stored frequency (MHz), 0 until a word is stored.
    double storedFrequency() const;
    void clear();

  signals:
    // Emitted on the reader thread (queued to receivers elsewhere).
    void commandReceived(const remoteaudio::Command &command);

  private:
    void readLoop();
    // Takes one line; true when it was a command.
    bool takeLine(const QByteArray &line, qint64 atMs);

    RawPty m_pty;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    QElapsedTimer m_clock;  // started before the reader, only read after
    mutable QMutex m_mutex; // guards everything below
    QByteArray m_pending;
    QList<Command> m_commands;
    QList<QByteArray> m_rejected;
    QByteArray m_word;
    double m_stored = 0;
};

} // namespace remoteaudio
