/*
 * Runs the program binary as a child process and lets a test steer it from outside. Settings and
 * answer files are written first, start() then builds the child's environment and launches it, and
 * its standard error is gathered in m_log. The waiting methods poll that log and the process
 * state, so they return soon after the program has ended instead of sitting out the timeout. end()
 * and endWatching() ask the program to stop, while crash() kills it.
 */
#include "RealProgram.h"

#include "TestSupport.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "radio/Unitdata.h"

#include <QFile>

RealProgram::RealProgram(QObject *parent) : QObject(parent)
{
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] { m_log += m_process.readAllStandardError(); });
}

RealProgram::~RealProgram()
{
    // m_log is destroyed before m_process, so the process is ended here, while the handler that
    // appends its last output still has a log to write to.
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(TestSupport::scaledMs(10000));
    }
}

QString RealProgram::path()
{
    return qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/src/velmora");
}

QString RealProgram::writeAnswers(const QString &name, const QByteArray &lines)
{
    const QString file = TestSupport::homePath() + QLatin1Char('/') + name;
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(lines) != lines.size())
        return QString();
    return file;
}

bool RealProgram::rememberUnit(int slot, qint32 serial, quint8 type, quint16 address16, const QByteArray &address64,
                               quint16 version, quint8 laneOrder)
{
    s_unit_data u = BlankUnitRecord;
    u.type = type;
    u.serial = serial;
    u.MY_address = address16;
    u.version = version;
    u.lane_order = laneOrder;
    u.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE | UNIT_FLAG_REMEMBERED;
    // Takes at most eight bytes: a longer address is cut, a shorter one leaves the rest as
    // BlankUnitRecord has it.
    std::copy_n(address64.constData(), std::min<qsizetype>(8, address64.size()), u.address64.begin());
    return RegistryWriteUnit(RegSubKeyUnits, QStringLiteral("Unit[%1]").arg(slot), u);
}

bool RealProgram::start(const VirtualDesktop &desktop, const QString &serialPort, const QString &answersFile,
                        const QString &logRules)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    desktop.addTo(env);
    env.insert(QStringLiteral("VELMORA_SERIAL_PORTS"), serialPort);
    env.insert(QStringLiteral("VELMORA_DIALOG_ANSWERS"), answersFile);
    env.insert(QStringLiteral("QT_LOGGING_RULES"), logRules);
    if (!m_home.isEmpty()) {
        env.insert(QStringLiteral("HOME"), m_home);
        // The XDG folders are set as well, because inherited values would take precedence over
        // HOME.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), m_home + QStringLiteral("/Documents"));
    }
    // Goes in last, so that a test's own variables win over those set above.
    env.insert(m_extraEnv);
    m_process.setProcessEnvironment(env);
    // A restart begins with an empty log, so unitSyncStarts() counts from zero again.
    m_log.clear();
    // unshare gives the process a private host name, and mapping the user to root lets it set that
    // name. sh receives the name as $0 and the path as $1; exec then replaces the shell, so kill()
    // and terminate() reach the program itself.
    if (!m_computerName.isEmpty())
        m_process.start(QStringLiteral("unshare"), {QStringLiteral("--map-root-user"), QStringLiteral("--uts"),
                                                    QStringLiteral("sh"), QStringLiteral("-c"),
                                                    QStringLiteral("hostname \"$0\" && exec \"$1\""),
                                                    m_computerName, path()});
    else
        m_process.start(path(), {});
    return m_process.waitForStarted(TestSupport::scaledMs(20000));
}

bool RealProgram::canSetComputerName()
{
    QProcess p;
    p.start(QStringLiteral("unshare"), {QStringLiteral("--map-root-user"), QStringLiteral("--uts"),
                                        QStringLiteral("sh"), QStringLiteral("-c"),
                                        QStringLiteral("hostname velmora-probe && hostname")});
    return p.waitForFinished(TestSupport::scaledMs(10000)) && p.exitCode() == 0 && p.readAllStandardOutput().trimmed() == "velmora-probe";
}

bool RealProgram::waitForLog(const QByteArray &text, int timeoutMs)
{
    // The second look at the log tells a match from a program that ended without one. Text logged
    // earlier in this run matches at once.
    return TestSupport::waitFor([&] { return m_log.contains(text) || !isRunning(); }, timeoutMs) &&
           m_log.contains(text);
}

namespace {
const QByteArray SyncStarted("velmora.race.units: unit synchronisation started");
const QByteArray SyncEnded("velmora.race.units: unit synchronisation ended");
} // namespace

int RealProgram::unitSyncStarts() const
{
    return int(m_log.count(SyncStarted));
}

bool RealProgram::waitForUnitsReady(int startsBefore, int timeoutMs)
{
    // After start, end, start with startsBefore 1, the count of 2 is enough, but the last end is
    // older than the last start, so the wait goes on.
    const auto ready = [&] {
        return unitSyncStarts() > startsBefore && m_log.lastIndexOf(SyncEnded) > m_log.lastIndexOf(SyncStarted);
    };
    return TestSupport::waitFor([&] { return ready() || !isRunning(); }, timeoutMs) && ready();
}

void RealProgram::crash()
{
    m_process.kill();
    m_process.waitForFinished(TestSupport::scaledMs(20000));
    // Fetches output the signal handler has not taken yet; what it has read already does not come
    // twice.
    m_log += m_process.readAllStandardError();
}

bool RealProgram::end(int timeoutMs)
{
    if (!isRunning())
        return true;
    m_process.terminate();
    return TestSupport::waitFor([this] { return !isRunning(); }, timeoutMs);
}

bool RealProgram::endWatching(const VirtualDesktop &desktop, const QString &title, bool &shown, int timeoutMs)
{
    shown = false;
    if (!isRunning())
        return true;
    m_process.terminate();
    return TestSupport::waitFor(
        [&] {
            // Once true it stays true, even if the window closes again before the program ends.
            shown = shown || !desktop.windowNamed(title).isEmpty();
            return !isRunning();
        },
        timeoutMs);
}

bool RealProgram::writeSettingsOf(const QString &home, const std::function<bool()> &write)
{
    RegistryStore &store = RegistryStore::instance();
    const QString own = store.location();
    // Swaps the home prefix and keeps the rest of the path, so the store's location must begin
    // with the test's home.
    store.setLocation(home + own.mid(TestSupport::homePath().size()));
    bool ok = write();
    // flush() stands before the && so that it runs even when write() failed.
    ok = store.flush() && ok;
    store.setLocation(QString());
    return ok;
}

void RealProgram::keepLog(const QString &name) const
{
    QFile f(qEnvironmentVariable("VELMORA_BUILD_DIR") + QLatin1Char('/') + name + QStringLiteral(".log"));
    if (f.open(QIODevice::WriteOnly))
        f.write(m_log);
}

QString RealProgram::cannotRun(bool secondProgram)
{
    const QString missing = VirtualDesktop::missingTools();
    if (!missing.isEmpty())
        return missing + QStringLiteral(" missing (scripts/setup installs them)");
    if (secondProgram && !canSetComputerName())
        return QStringLiteral("no private host name for a second program (unshare)");
    return QString();
}
