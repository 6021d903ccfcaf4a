// A big pack race on the real program, timed by its three long-range readers
// simulated on pseudo-terminals: runners with tags, age groups, genders and
// two waves come from the member file; the race fills lap by lap from the
// readers' buffers handed over at once, then the readers read at a steady
// rate. Every tag sent becomes exactly one record, named after its member,
// and every record carries the lap, lap time, wave time and places the race
// engine's own rules give it, checked against a replay of the race in the
// order the program took the tags and against a recount of the whole race;
// the race, stopped and saved, holds its records in its race file with the
// places of the whole race.
// The sizes and the rate suit a debug build on a loaded machine; the
// release bench bench_realrace runs the full-size race and times it.

#include "PackRaceLoad.h"
#include "ReaderSimulator.h"
#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

using hubsim::HubSimulator;
using hubsim::UnitSimulator;
using rfidsim::Model;
using rfidsim::ReaderSimulator;

namespace {

constexpr int Runners = 300;
constexpr int LapsAtOnce = 6;   // the race filled before the steady reads
constexpr int LapsPaced = 3;
constexpr int TagsPerSecond = 150; // a lap every two seconds
constexpr int RepeatTimeoutMs = 200;

} // namespace

class TestBigPackRaceE2E : public QObject
{
    Q_OBJECT

  private slots:
    void everyTagKeptLappedAndPlaced()
    {
        const QString missing = VirtualDesktop::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        QVERIFY2(QFile::exists(RealProgram::path()), qPrintable(RealProgram::path()));
        VirtualDesktop desktop;
        QVERIFY2(desktop.start(), "Xvfb gave no display");
        UnitSimulator hub(HubSimulator::Family24);
        QVERIFY2(hub.isOpen(), qPrintable(hub.errorString()));
        QList<ReaderSimulator *> readers;
        for (int r = 0; r < PackRaceLoad::Readers; ++r) {
            readers << new ReaderSimulator(Model::R2000, this);
            QVERIFY2(readers.last()->isOpen(), qPrintable(readers.last()->errorString()));
        }
        PackRaceLoad race(desktop, hub, readers, Runners, RepeatTimeoutMs);
        QString error;
        QVERIFY2(race.prepare(error), qPrintable(error));
        RealProgram program;
        QString window;
        QVERIFY2(race.startRace(program, window, error), qPrintable(error + QLatin1Char('\n') + program.log()));

        for (int lap = 0; lap < LapsAtOnce; ++lap) {
            race.sendLapAtOnce();
            QVERIFY2(race.waitForRecords(race.tagsSent(), 120000, error), qPrintable(error));
        }
        // A handful of tags of nobody among them.
        race.sendStraysAtOnce(30);
        QVERIFY2(race.waitForRecords(race.tagsSent(), 120000, error), qPrintable(error));
        QVERIFY(race.sendLapsPaced(LapsPaced, TagsPerSecond));
        QVERIFY2(race.waitForRecords(race.tagsSent(), 120000, error), qPrintable(error));
        QVERIFY2(race.stopAndSave(window, error), qPrintable(error));

        // Ending the program writes out the activity log.
        QVERIFY(program.end());
        QString summary;
        const QString failures = race.check(summary);
        qInfo("%s", qPrintable(summary));
        if (!failures.isEmpty())
            program.keepLog(QStringLiteral("bigpackrace_failed"));
        QVERIFY2(failures.isEmpty(), qPrintable(failures));
    }
};

VELMORA_TEST_MAIN(TestBigPackRaceE2E)
#include "tst_bigpackrace_e2e.moc"
