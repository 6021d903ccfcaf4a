#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class RealProgram;
class VirtualDesktop;
namespace hubsim {
class UnitSimulator;
}
namespace rfidsim {
class ReaderSimulator;
}

// A big pack race timed on the real program by the three long-range readers,
// as a club gets one: runners with tags, age groups, genders and two waves
// in the member file, the race started from the keyboard, and lap after lap
// of tags, runner n on reader n % 3. The readers are "R2000" (the default
// model) or "FDY-8100U" (chosen in the settings), as the simulators given. Shared by the end-to-end test, which
// holds the program to its placing, and by the bench, which times it.
//
// A runner's next pass comes no sooner than a lap later; the readers (and the
// race) drop a tag read again within "RFID Serial Timeout", which is set
// short so that laps come quickly.
class PackRaceLoad
{
  public:
    static constexpr int Readers = 3;

    PackRaceLoad(VirtualDesktop &desktop, hubsim::UnitSimulator &hub, QList<rfidsim::ReaderSimulator *> readers,
                 int runners, int repeatTimeoutMs);

    // Settings and member file, before the program starts.
    bool prepare(QString &error);
    // Starts the program, shows the race screen and starts the race; the
    // readers are reading once it returns true. `logRules` turn on more of
    // the program's log.
    bool startRace(RealProgram &program, QString &window, QString &error, const QString &logRules = {});

    int runners() const { return m_runners; }
    // The tag of runner n (0-based), and one of nobody (a stray tag).
    static QByteArray runnerTag(int runner);
    static QByteArray strayTag(int n);

    // Every runner once, each reader its share in one write (a reader's
    // buffer handed over at once).
    void sendLapAtOnce();
    // Stray tags, `count` of them, each reader its share in one write.
    void sendStraysAtOnce(int count);
    // `laps` laps at `tagsPerSecond` in all, evenly spread; `between` runs
    // every `everyMs` while they go out (the bench's own steps).
    bool sendLapsPaced(int laps, int tagsPerSecond, const std::function<void()> &between = {}, int everyMs = 0);
    int tagsSent() const { return m_sent; }
    int lapsSent() const { return m_laps; }

    // Waits until the race holds `count` records (its backup, as the screen
    // wrote it last), then until a pass read now can no longer be taken for
    // a repeat of the last one.
    bool waitForRecords(int count, int timeoutMs, QString &error);
    int recordsInBackup();

    // Stops the race (End, answered Yes) and saves it with the left soft
    // button; true once its race file is written (within `timeoutMs`).
    bool stopAndSave(const QString &window, QString &error, int timeoutMs = 120000);
    // The two halves: the race stops (its soft button turns into Save); the
    // race file is written.
    bool stop(const QString &window, QString &error, int timeoutMs = 120000);
    bool save(const QString &window, QString &error, int timeoutMs = 120000);

    // Every tag sent is one record, and each record is placed, lapped and
    // wave-timed as the race engine's own rules place it: the records as the
    // program took them (its activity log, times in milliseconds) against a
    // replay of the race in the order it took them, and against a recount of
    // the whole race; the race's backup holds the same records, its race file
    // once saved the same records with the places of the whole race. Empty when
    // all holds, else what failed. `summary` says what was compared.
    QString check(QString &summary);
    // Records the last check found taken.
    int recordsTaken() const { return m_taken; }

    QString backupPath() const;
    QString savedRacePath() const;
    QString activityLogPath() const;

  private:
    void sendRunners(const QList<int> &runners);

    VirtualDesktop &m_desktop;
    hubsim::UnitSimulator &m_hub;
    QList<rfidsim::ReaderSimulator *> m_readers;
    const int m_runners;
    const int m_repeatTimeoutMs;
    int m_sent = 0;
    int m_laps = 0;
    int m_strays = 0;
    QString m_savedFile;
    int m_taken = 0;
    QElapsedTimer m_sinceLastRecord;
    qint64 m_backupStamp = -1;
    int m_backupCount = 0;
};
