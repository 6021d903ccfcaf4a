#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"
#include "WebStandIn.h"

#include "core/Appversion.h"
#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "web/vlmAnnouncements.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

// The real program under Xvfb against the stand-in of the results service,
// which publishes a newer release and one announcement. First start: the
// announcements window shows it. Second start: no window (it was shown on
// this computer), and the setup screen's version label flashes red; a click
// on it opens the update window.
class TestWebNoticesE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    WebStandIn Service;
    std::unique_ptr<RealProgram> program;

    static QString picturePath(const QString &name)
    {
        return qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/webnotices_") + name +
               QStringLiteral(".png");
    }

    // The notice red (anti-aliased text keeps a strong core).
    static bool isRed(const QColor &c) { return c.red() >= 200 && c.green() <= 60 && c.blue() <= 60; }
    // Counts over the whole image and starts from zero, so the caller's old value does not matter.
    // Slow but exact, as each pixel is looked at.
    static void redCount(const QImage &image, int *count)
    {
        *count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                *count += isRed(image.pixelColor(x, y)) ? 1 : 0;
    }

    // The answers file is written again for each start. The two log categories carry the lines
    // that the tests wait for, so a wait would run out without them.
    bool startProgram()
    {
        program = std::make_unique<RealProgram>();
        return program->start(*desktop, sim->devicePath(),
                              RealProgram::writeAnswers(QStringLiteral("answers.txt"), "Centre ID and Password=Cancel\n"
                                                                                       "Recovery data found=No\n"),
                              QStringLiteral("velmora.startup.info=true\nvelmora.web.info=true"));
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
        const quint16 port = Service.start();
        QVERIFY(port != 0);
        const QJsonObject announcement{{"fobject_id", "e2e-1"},
                                       {"Area", "desktop"},
                                       {"Controller", ""},
                                       {"Page", "Season opener"},
                                       {"Content", "Results are live again."},
                                       {"Link", ""},
                                       {"ShowBanner", "false"}};
        Service.setAnswer(QStringLiteral("application/getapplicationmessages/"),
                          WebStandIn::Answer::json(QJsonDocument(QJsonArray{announcement}).toJson()));
        // The beta name gets a JSON null, which leaves the plain name below as the only one with a
        // release behind it.
        Service.setAnswer(QStringLiteral("application/getlatestversionbyname/Velmora Beta"),
                          WebStandIn::Answer::json("null"));
        // The release comes a few seconds after the setup screen asked, so
        // that its flashing is seen on a screen already painted.
        const QJsonObject release{{"fobject_id", "rel-99"},
                                  {"Name", "Velmora"},
                                  {"Version", "99.0.0.0"},
                                  {"Description", "A newer release"},
                                  {"Url", "http://127.0.0.1:1/none"},
                                  {"FileSize", "1000"}};
        // The delay is in milliseconds, so the answer comes after four seconds.
        Service.setAnswer(QStringLiteral("application/getlatestversionbyname/Velmora"),
                          WebStandIn::Answer::json(QJsonDocument(release).toJson()).after(4000));
        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteString(QStringLiteral("Web Scheme"), QStringLiteral("http")));
        QVERIFY(RegistryWriteString(QStringLiteral("Web Host"), QStringLiteral("127.0.0.1")));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Web Port"), port));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Show Hints"), 0));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Serial Port"), 201));
        // The settings have to be on disk before the first program starts.
        QVERIFY(RegistryStore::instance().flush());
    }

    // Runs after each test and each data row. A program still running here means that the test
    // stopped before its own end() call, so it is brought down to leave nothing behind for the
    // next one. The log is printed before the reset, which destroys the object that holds it.
    void cleanup()
    {
        if (program && program->isRunning())
            program->crash();
        if (QTest::currentTestFailed() && program)
            qWarning().noquote() << program->log().right(4000);
        program.reset();
    }

    void announcementShownOnce()
    {
        QVERIFY(startProgram());
        QVERIFY(program->waitForLog("velmora.web: announcements shown: 1 listed, 1 new", 90000));
        QString window;
        // The condition also stores what it found, so the window can be used right after the wait.
        QVERIFY(TestSupport::waitFor(
            [&] { return !(window = desktop->windowNamed(QStringLiteral("Announcements"))).isEmpty(); }, 30000));
        const QImage shown = desktop->grab(window);
        shown.save(picturePath(QStringLiteral("announcements")));
        // A window that was opened but never painted would hold hardly more than one colour.
        QVERIFY2(VirtualDesktop::colourCount(shown) > 5, "the announcements window is blank");
        // Kept on this computer, so that the next start shows nothing.
        QFile file(GetAnnouncementsFileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The lines end in CR LF, so splitting at the LF leaves a CR on each. The heading is
        // compared with it, and the announcement's line has it cut off before parsing.
        const QList<QByteArray> lines = file.readAll().split('\n');
        QVERIFY(lines.size() >= 2);
        QCOMPARE(lines.at(0), QByteArray("Announcements,\r"));
        const s_announcement stored = TvlmAnnouncementsForm::ParseAnnouncementLine(lines.at(1).chopped(1));
        QCOMPARE(stored.objectID, QStringLiteral("e2e-1"));
        QCOMPARE(stored.Content, QStringLiteral("Results are live again."));
        QVERIFY(program->end());
    }

    // Depends on the test before it, which left the announcement stored as shown; without that
    // file the announcements window would open here too.
    void versionLabelFlashesAndOpensTheUpdateWindow()
    {
        QVERIFY(startProgram());
        QVERIFY(program->waitForLog("velmora.startup: shown: setup screen", 90000));
        QString setup;
        QVERIFY(TestSupport::waitFor([&] { return !(setup = desktop->windowNamed(QStringLiteral("Setup"))).isEmpty(); },
                                     30000));
        // Red pixels while the label flashes, against the black of the
        // label between its flashes and after them (the screen otherwise
        // still by then).
        int mostRed = 0;
        // Starts at the largest value so that the first frame counted replaces it, just as the
        // zero above gives way to the first frame with red in it.
        int leastRed = std::numeric_limits<int>::max();
        QImage flashing;
        QImage plain;
        auto look = [&] {
            // The log is read before the picture is taken, so a frame counts only if the notice
            // was already there. Earlier frames show the screen without its notice and would spoil
            // the comparison.
            const bool notice = program->log().contains("version label notice:");
            const QImage now = desktop->grab(setup);
            if (!notice || now.isNull())
                return;
            int red = 0;
            redCount(now, &red);
            // Keeps the frame with the least red and the one with the most. With counts of 40, 900
            // and 0, the second frame becomes the flashing one and the third the plain one.
            if (red < leastRed) {
                leastRed = red;
                plain = now;
            }
            if (red > mostRed) {
                mostRed = red;
                flashing = now;
            }
        };
        TestSupport::waitFor(
            [&] {
                look();
                return program->log().contains("version label flash ended");
            },
            60000);
        // One more look after the flashing has ended, so that a frame with the label at rest is
        // among those compared. The wait's own result is not used; the check below decides.
        look();
        QVERIFY(program->log().contains("version label flash ended"));
        QVERIFY2(program->log().contains("version label notice: Update Available (V99.0.0.0)"),
                 program->log().right(2000).constData());
        QVERIFY(program->log().contains("velmora.web: announcements: 1 downloaded, 0 new"));
        QVERIFY(desktop->windowNamed(QStringLiteral("Announcements")).isEmpty());
        flashing.save(picturePath(QStringLiteral("flashing")));
        // The margin is relative, as other parts of the screen may be red as well: with 40 red
        // pixels at least, the flash needs 51 or more.
        QVERIFY2(mostRed > leastRed + 10, qPrintable(QStringLiteral("red %1, least %2").arg(mostRed).arg(leastRed)));

        // The label keeps its click: the update window opens. The label is
        // where the red came and went.
        QRect label;
        // Joins all pixels that are red in one frame but not in the other; red that stays is left
        // out. Pixels (10,5) and (14,8) alone would give a label 5 wide and 4 high with its centre
        // at (12,6).
        for (int y = 0; y < flashing.height() && y < plain.height(); ++y)
            for (int x = 0; x < flashing.width() && x < plain.width(); ++x)
                if (isRed(flashing.pixelColor(x, y)) && !isRed(plain.pixelColor(x, y)))
                    label |= QRect(x, y, 1, 1);
        QVERIFY(!label.isEmpty());
        // The point was found in a picture of this window, so it is clicked relative to the window
        // and not to the desktop.
        QVERIFY(desktop->clickIn(setup, label.center()));
        QString update;
        QVERIFY(TestSupport::waitFor(
            [&] { return !(update = desktop->windowNamed(QStringLiteral("Update"))).isEmpty(); }, 30000));
        QVERIFY(program->waitForLog("version label clicked: update window", 10000));
        QVERIFY(program->end());
    }

    // A new announcement opens its window while the splash still shows and
    // before any working screen; start-up goes on once the user closes it.
    // A terminate signal meanwhile ends the program without waiting for
    // anyone and without opening a screen.
    void announcementsComeBeforeTheFirstScreen_data()
    {
        QTest::addColumn<bool>("terminate");
        QTest::newRow("closed by the user") << false;
        QTest::newRow("terminate signal") << true;
    }
    void announcementsComeBeforeTheFirstScreen()
    {
        QFETCH(bool, terminate);
        // Earlier tests and the row before have stored the announcement as shown. Without this it
        // would not be new and no window would open.
        QFile::remove(GetAnnouncementsFileName());
        QVERIFY(startProgram());
        QVERIFY(program->waitForLog("velmora.web: announcements shown: 1 listed, 1 new", 90000));
        const QString window = desktop->waitForWindow(QStringLiteral("Announcements"));
        QVERIFY(!window.isEmpty());
        const QString splashTitle = QStringLiteral("Velmora ") + GetVersionThreePart();
        // These checks hold only while the announcements window is open, so they come before
        // anything closes it.
        QVERIFY2(!desktop->windowNamed(splashTitle).isEmpty(), "the splash went before the announcements");
        QVERIFY2(!program->log().contains("shown: setup screen"), "a working screen opened under the announcements");
        QVERIFY(desktop->windowNamed(QStringLiteral("Setup")).isEmpty());

        if (terminate) {
            QVERIFY2(program->end(20000), "the program waited on someone after the terminate signal");
            QVERIFY(!program->log().contains("shown: setup screen"));
            // The program has already ended on this row, so the steps for closing the window by
            // hand do not apply.
            return;
        }
        // The user closes it: the first working screen follows, the splash goes.
        QVERIFY(desktop->focus(window));
        QVERIFY(desktop->key(QStringLiteral("Escape")));
        QVERIFY(program->waitForLog("velmora.startup: shown: setup screen", 30000));
        QVERIFY(!desktop->waitForWindow(QStringLiteral("Setup")).isEmpty());
        QVERIFY(TestSupport::waitFor([&] { return desktop->windowNamed(QStringLiteral("Announcements")).isEmpty(); },
                                     10000));
        QVERIFY(TestSupport::waitFor([&] { return desktop->windowNamed(splashTitle).isEmpty(); }, 10000));
        QVERIFY(program->end());
    }
};

VELMORA_TEST_MAIN(TestWebNoticesE2E)
#include "tst_webnotices_e2e.moc"
