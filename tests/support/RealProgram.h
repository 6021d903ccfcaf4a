#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>

#include <functional>

class VirtualDesktop;

// The real program binary, started as a user starts it: with the test's own
// HOME, on a virtual desktop, its serial ports at a simulator
// (VELMORA_SERIAL_PORTS) and its dialogs answered from a file
// (VELMORA_DIALOG_ANSWERS). What it logs is kept for the test to wait on.
class RealProgram : public QObject
{
    Q_OBJECT
  public:
    explicit RealProgram(QObject *parent = nullptr);
    ~RealProgram() override;

    static QString path();
    // Writes the dialog answers ("text fragment=button" lines) to a file in
    // the test's home; its path.
    static QString writeAnswers(const QString &name, const QByteArray &lines);
    // A timing unit the program remembers from an earlier run (setting
    // "Remember Units"), in its slot of the unit table and on its lane.
    static bool rememberUnit(int slot, qint32 serial, quint8 type, quint16 address16, const QByteArray &address64,
                             quint16 version, quint8 laneOrder);
    template <typename SimulatedUnit> static bool rememberUnit(int slot, const SimulatedUnit &unit, quint8 laneOrder)
    {
        return rememberUnit(slot, unit.serial, unit.type, unit.address16, unit.address64, unit.version, laneOrder);
    }

    // A second program of one test runs with a home of its own, and under a
    // computer name of its own where the system lets a process have one
    // (a private host name through unshare); both before start().
    void setHome(const QString &home) { m_home = home; }
    static bool canSetComputerName();
    void setComputerName(const QString &name) { m_computerName = name; }
    // Further environment of the program (a test's probe); before start().
    void addEnvironment(const QString &name, const QString &value) { m_extraEnv.insert(name, value); }

    // Runs `write` (registry writes) against the settings of the program
    // that will run with `home`, then flushes them; the test's own settings
    // are used again afterwards.
    static bool writeSettingsOf(const QString &home, const std::function<bool()> &write);

    bool start(const VirtualDesktop &desktop, const QString &serialPort, const QString &answersFile,
               const QString &logRules = QStringLiteral("velmora.startup.info=true\nvelmora.race.units.info=true"));
    QByteArray log() const { return m_log; }
    // Keeps the log in the build folder as <name>.log (for a failed test).
    void keepLog(const QString &name) const;
    // Why an end-to-end test cannot run here (missing tools, no private host
    // name for a second program), or empty.
    static QString cannotRun(bool secondProgram);
    bool waitForLog(const QByteArray &text, int timeoutMs);
    // How many unit clock synchronisations the race screen has begun; while
    // one runs its gates' triggers are not taken.
    int unitSyncStarts() const;
    // Waits until a synchronisation begun after the first `startsBefore`
    // has ended (the race screen's "Gates not yet ready" gone).
    bool waitForUnitsReady(int startsBefore, int timeoutMs);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QProcess &process() { return m_process; }
    // Ends it without warning, as a crash or a power cut would (SIGKILL).
    void crash();
    // Asks it to end, as the system does at shut-down, and waits.
    bool end(int timeoutMs = 60000);
    // As end(); `shown` tells whether a window titled `title` (one that
    // would wait on a person) showed on `desktop` meanwhile.
    bool endWatching(const VirtualDesktop &desktop, const QString &title, bool &shown, int timeoutMs = 60000);

  private:
    QProcess m_process;
    QByteArray m_log;
    QString m_home;
    QString m_computerName;
    QProcessEnvironment m_extraEnv;
};
