#include "RealProgram.h"
#include "SprintClub.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"

#include <QDirIterator>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

constexpr qint32 StarterSerial = 5300;
constexpr qint32 FirstGateSerial = 5401;
// The race screen's video button, in its title bar.
const QPoint VideoButton(565, 25);

QStringList filesUnder(const QString &folder, const QString &pattern)
{
    QStringList out;
    QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

} // namespace

// The real program films a race with the synthetic camera: the video button
// of the race screen opens the finish video window, the race started and
// timed by the gates streams, captures and processes, and saving the race
// (with "Video Auto Save" on Save) writes a playable AVI and one JPEG still
// for each of the four placed finishers.
class TestFinishVideoE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    std::unique_ptr<SprintClub> club;

  private slots:
    void initTestCase()
    {
        const QString missing = VirtualDesktop::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(),
                 "ffprobe missing (scripts/setup installs it)");
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(), "Xvfb gave no display");
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        club = std::make_unique<SprintClub>(*desktop, *sim, StarterSerial, FirstGateSerial);
        QString error;
        QVERIFY2(club->prepare(error), qPrintable(error));
        // The synthetic camera, chosen by hand as a user chooses a camera,
        // and the video saved when the race is.
        QVERIFY(RegistryWriteInteger(QStringLiteral("Video Default Camera"), 0));
        QVERIFY(RegistryWriteString(QStringLiteral("Video Camera Name"), QStringLiteral("Synthetic Camera")));
        QVERIFY(RegistryWriteString(QStringLiteral("Video Camera Size"), QStringLiteral("160x120 at 30FPS")));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Video Auto Save"), 2));
        QVERIFY(RegistryStore::instance().flush());
    }

    void timedRaceGivesStillsAndPlayableVideo()
    {
        RealProgram program;
        QVERIFY(program.start(*desktop, sim->devicePath(),
                              RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                        "Centre ID and Password=Cancel\n"
                                                        "Are you sure you want to exit?=Yes\n"),
                              QStringLiteral("velmora.startup.info=true\nvelmora.race.units.info=true\n"
                                             "velmora.external.video.info=true")));
        QVERIFY2(program.waitForLog("velmora.startup: shown: race screen", 60000), program.log().constData());
        QString window;
        QVERIFY(club->findRaceScreen(window));
        QString error;
        const QByteArray id = club->goRace(program, window, error);
        QVERIFY2(!id.isEmpty(), qPrintable(error));

        // The video button opens the window; the camera is measured and ready.
        QVERIFY(desktop->clickIn(window, VideoButton));
        const QString video = desktop->waitForWindow(QStringLiteral("Finish Video"), 30000);
        QVERIFY2(!video.isEmpty(), program.log().constData());
        // Moved below the race screen, as a user would, to see both.
        bool moved = false;
        desktop->xdotool({QStringLiteral("windowmove"), video, QStringLiteral("560"), QStringLiteral("720")}, &moved);
        QVERIFY(moved);
        QVERIFY(TestSupport::waitFor([&] { return desktop->geometryOf(video).top() >= 700; }, 20000));
        QVERIFY2(program.waitForLog("velmora.external.video: status: \"Ready to race\"", 60000),
                 program.log().constData());

        // The gates time the four lanes; the race stops by itself after the last.
        const QList<quint32> finishes{1530, 1210, 1870, 2400};
        QVERIFY2(club->startAndTime(id, finishes, error), qPrintable(error));
        QVERIFY2(program.waitForLog("status: \"Capturing...\"", 30000), program.log().constData());
        QVERIFY2(club->waitForStop(window, error), qPrintable(error + QString::fromLocal8Bit(program.log())));
        QVERIFY2(program.waitForLog("status: \"Review\"", 120000), program.log().constData());

        // Saving the race advances it, and the video is saved with it.
        QVERIFY(desktop->clickIn(window, SprintClub::SaveButton));
        const QString videos = TestSupport::homePath() + QStringLiteral("/Documents/Tallora Video");
        QStringList stills;
        QVERIFY2(TestSupport::waitFor(
                     [&] { return (stills = filesUnder(videos, QStringLiteral("*.jpg"))).size() >= 4; }, 120000),
                 qPrintable(stills.join(QLatin1Char(',')) + QString::fromLocal8Bit(program.log())));
        const QString shortId = QString::fromLatin1(id).section(QStringLiteral(" - "), 0, 0).left(8);
        QStringList names;
        for (const QString &still : stills) {
            names << QFileInfo(still).fileName();
            QImageReader reader(still);
            QCOMPARE(reader.format(), QByteArray("jpeg"));
            QCOMPARE(reader.read().size(), QSize(160, 120));
        }
        QCOMPARE(names, (QStringList{shortId + QStringLiteral(" - 1st.jpg"), shortId + QStringLiteral(" - 2nd.jpg"),
                                     shortId + QStringLiteral(" - 3rd.jpg"), shortId + QStringLiteral(" - 4th.jpg")}));

        // The AVI plays: ffprobe decodes every frame at the camera's rate.
        const QStringList avis = filesUnder(videos, QStringLiteral("*.avi"));
        QCOMPARE(avis.size(), 1);
        QCOMPARE(QFileInfo(avis.first()).fileName(), shortId + QStringLiteral(".avi"));
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                     QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                     QStringLiteral("stream=codec_name,r_frame_rate,nb_read_frames,width,height"),
                     QStringLiteral("-of"), QStringLiteral("default=nw=1"), avis.first()});
        QVERIFY(probe.waitForFinished(120000));
        const QString facts = QString::fromLocal8Bit(probe.readAllStandardOutput());
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY2(facts.contains(QStringLiteral("codec_name=mjpeg")), qPrintable(facts));
        QVERIFY2(facts.contains(QStringLiteral("r_frame_rate=30/1")), qPrintable(facts));
        QVERIFY2(facts.contains(QStringLiteral("width=160")), qPrintable(facts));
        const int frames = facts.section(QStringLiteral("nb_read_frames="), 1).section(QLatin1Char('\n'), 0, 0).toInt();
        // The file runs from half a second before the first record arrived to
        // a second after the last finisher's frame. On a loaded machine the
        // race shows running late, so the gates' fixed times can lie seconds
        // in the past when they are sent: the first record then arrives after
        // the last finish, and the file holds that second only.
        QVERIFY2(frames >= 30, qPrintable(facts));
        // Ending the program after a race was saved may ask for feedback; Esc leaves it.
        program.process().terminate();
        QString feedback;
        QVERIFY(TestSupport::waitFor(
            [&] {
                return !program.isRunning() || !(feedback = desktop->windowNamed(QStringLiteral("Feedback"))).isEmpty();
            },
            60000));
        if (!feedback.isEmpty()) {
            QVERIFY(desktop->focus(feedback));
            QVERIFY(desktop->key(QStringLiteral("Escape")));
        }
        QVERIFY2(TestSupport::waitFor([&] { return !program.isRunning(); }, 60000), program.log().constData());
        QCOMPARE(program.process().exitCode(), 0);
    }
};

VELMORA_TEST_MAIN(TestFinishVideoE2E)
#include "tst_finishvideo_e2e.moc"
