#include "RealProgram.h"
#include "SprintClub.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/UnitRecord.h"
#include "platform/RegistryStore.h"
#include "radio/RadioMessageCodes.h"

#include <QTimer>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

constexpr qint32 StarterSerial = 6100;
constexpr qint32 FirstGateSerial = 6201;
constexpr int Lanes = 8;

} // namespace

// Eight lanes behind a 2.4 GHz hub: the start device and nine gates (the end
// gate and one a lane), remembered from an earlier run, are switched on as the
// program starts and call until a computer takes them. Every one is taken in,
// the hub is asked for its time again and again, and without a step on the
// setup screen the race screen gets ready, the gun starts a race and the race
// stops by itself, no earlier than 5 s after its last finish.
class TestGatesAtStartUpE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    std::unique_ptr<SprintClub> club;
    std::unique_ptr<RealProgram> program;
    QString window;

    // Taken in by the program: claimed, or told to stay with it.
    bool taken(qint32 serial) const
    {
        return sim->unit(serial)->claimed || sim->messagesOfType(MSG_STAY_HERE, serial) > 0;
    }

    QList<qint64> hubTimeRequests() const
    {
        QList<qint64> at;
        for (const HubSimulator::Transmit &t : sim->transmits())
            if (t.message.valid && t.message.destination == UNIT_SERIAL_HUB && t.message.type == MSG_TIME_REQUEST)
                at << t.atMs;
        return at;
    }

  private slots:
    void initTestCase()
    {
        const QString missing = VirtualDesktop::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        QVERIFY2(QFile::exists(RealProgram::path()), qPrintable(RealProgram::path()));
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(), "Xvfb gave no display");
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        club = std::make_unique<SprintClub>(*desktop, *sim, StarterSerial, FirstGateSerial, Lanes);
        QString error;
        QVERIFY2(club->prepare(error), qPrintable(error));
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            if (program)
                program->keepLog(QStringLiteral("gatesatstartup_failed"));
            if (!window.isEmpty())
                desktop->grab(window).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                           QStringLiteral("/gatesatstartup_failed.png"));
        }
        program.reset();
    }

    void unitsSwitchedOnAtStartUpTimeARace()
    {
        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to exit?=Yes\n")));

        // Switched on as start-up ends: once the race screen shows, every
        // unit calls each second until it is taken, as a unit just switched
        // on does.
        QVERIFY(club->findRaceScreen(window));
        QTimer calling;
        connect(&calling, &QTimer::timeout, this, [&] {
            for (qint32 serial : sim->serials())
                if (!taken(serial))
                    sim->announce(serial);
        });
        calling.start(1000);
        QStringList notTaken;
        const bool all = TestSupport::waitFor(
            [&] {
                notTaken.clear();
                for (qint32 serial : sim->serials())
                    if (!taken(serial))
                        notTaken << QString::number(serial);
                return notTaken.isEmpty();
            },
            60000);
        QVERIFY2(all, qPrintable(QStringLiteral("not taken in: ") + notTaken.join(QLatin1Char(' '))));
        calling.stop();

        // The hub is asked for its time every 5 s: three times running, none
        // of the gaps near the 70 s the cleared requests once left.
        QList<qint64> asked;
        QVERIFY2(TestSupport::waitFor([&] { return (asked = hubTimeRequests()).size() >= 3; }, 30000),
                 qPrintable(QStringLiteral("hub time requests: %1").arg(hubTimeRequests().size())));
        for (int i = 1; i < asked.size(); ++i)
            QVERIFY2(asked[i] - asked[i - 1] <= TestSupport::scaledMs(10000),
                     qPrintable(QStringLiteral("%1 ms between hub time requests").arg(asked[i] - asked[i - 1])));

        // The race screen gets ready by itself: its start button shows, and
        // the start device is armed.
        QVERIFY2(club->waitForSoftButton(window, SprintClub::StartButton, SprintClub::StartPicture, 90000),
                 program->log().right(4000).constData());
        QVERIFY2(TestSupport::waitFor([&] { return !club->toStarter(MSG_RACE_ARM).isEmpty(); }, 30000),
                 program->log().right(4000).constData());
        const QByteArray id = club->toStarter(MSG_RACE_ARM).last().message.payload.mid(1, 19);
        QVERIFY(id.startsWith("Race-"));

        // The gun and eight lanes; the race stops by itself, not before 5 s
        // of race time after the last finish.
        QString error;
        const QList<quint32> finishes{1530, 1210, 1870, 1400, 1650, 1330, 1790, 1480};
        QVERIFY2(club->startAndTime(id, finishes, error), qPrintable(error));
        QVERIFY2(club->waitForStop(window, error),
                 qPrintable(error + QString::fromLocal8Bit(program->log().right(4000))));
    }
};

VELMORA_TEST_MAIN(TestGatesAtStartUpE2E)
#include "tst_gatesatstartup_e2e.moc"
