#pragma once

// A 201D or 301D timing box on a pseudo-terminal. The byte builders give
// what the boxes send; the simulator writes bytes to the program at the
// box's pace, with pauses where a test asks for them.

#include "RawPty.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

namespace timingbox {

struct Result
{
    int place = 0;
    int minutes = 0;
    int seconds = 0;
    int hundredths = 0;
    int lane = 0;
};

// One race printout of the 201D: SOH, the header lines, one line per
// result, EOT. Texts are cut or padded with spaces to their printed widths.
struct Printout
{
    QByteArray ageGender = "U12aB"; // 5
    QByteArray event = " 100M  ";   // 7
    QByteArray date = "13/12/26";   // 8
    QByteArray raceNumber = "007";  // 3
    QList<Result> results;
};
QByteArray PrintoutBytes(const Printout &printout);
// One result line as printed, without its line feed.
QByteArray ResultLine(const Result &result);

// One 301D record: the fields, each followed by a comma, then CR LF.
// `lanes` holds up to 20 (place mark, time, lane code) entries.
struct Record
{
    QByteArray raceNumber = "12";
    QByteArray mode = "LANE";
    QByteArray ageGender = "U12aB";
    QByteArray event = "100M";
    QList<std::array<QByteArray, 3>> lanes;
};
QByteArray RecordBytes(const Record &record);

class TimingBoxSimulator : public QObject
{
    Q_OBJECT
  public:
    explicit TimingBoxSimulator(QObject *parent = nullptr);
    ~TimingBoxSimulator() override;

    bool isOpen() const { return m_pty.master >= 0; }
    QString devicePath() const { return m_pty.slavePath; }
    QString errorString() const { return m_pty.error; }

    // Queues bytes to go out at `bytesPerSecond` (0: at once).
    void send(const QByteArray &bytes, int bytesPerSecond = 0);
    // Queues a pause before what is queued next.
    void pause(int ms);
    bool idle() const { return m_queue.isEmpty(); }
    // Bytes the program wrote to the box (none expected).
    QByteArray received() const { return m_received; }

  signals:
    void drained();

  private:
    struct Chunk
    {
        QByteArray bytes;
        int bytesPerSecond = 0;
        int pauseMs = 0;
    };
    void pump();
    void readMaster();

    RawPty m_pty;
    QList<Chunk> m_queue;
    QTimer *m_timer = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_received;
};

} // namespace timingbox
