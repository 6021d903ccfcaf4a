#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// A pseudo-terminal pair for serial tests and simulators: the program opens
// slavePath() as its serial device; the test or simulator reads and writes
// the master side.
class PtyPair : public QObject
{
    Q_OBJECT
public:
    explicit PtyPair(QObject *parent = nullptr);
    ~PtyPair() override;

    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    QString errorString() const { return m_error; }

    // Writes all bytes to the master side; false on error.
    bool write(const QByteArray &bytes);
    // Bytes received from the program so far (and clears them).
    QByteArray takeReceived();
    // Waits (processing events) until at least `count` bytes arrived or the deadline passes.
    bool waitForBytes(int count, int timeoutMs);

signals:
    void received(const QByteArray &bytes);

private:
    void readMaster();

    int m_master = -1;
    int m_slaveKeep = -1;
    QString m_slavePath;
    QString m_error;
    QByteArray m_buffer;
    QSocketNotifier *m_notifier = nullptr;
};
