#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"
#include "WebStandIn.h"

#include "core/Regedit.h"
#include "core/Registry.h"
#include "platform/PlatformPrinters.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

// The click points below are fixed offsets, so they hold only while the screens keep this size and
// layout. The settings button is measured from the right edge: 1100 - 175 gives x = 925.
const QSize RaceScreenSize(1100, 585);
const QPoint SettingsButton(RaceScreenSize.width() - 175, 25);
const QPoint FirstTab(30, 60);

QString printouts()
{
    return TestSupport::homePath() + QStringLiteral("/Documents/Velmora Printouts");
}

QString pdfText(const QString &path)
{
    // The "-" sends the text to standard output, and -layout keeps words of one printed line
    // together, which the searches for whole phrases rely on. A timeout or a non-zero exit gives a
    // null string, so a search for a phrase then finds nothing.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    return p.waitForFinished(20000) && p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

// Gives bare file names, so callers put the folder in front again. A folder that does not exist
// gives an empty set.
QSet<QString> pdfsIn(const QString &folder)
{
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    return QSet<QString>(names.cbegin(), names.cend());
}

} // namespace

// A new user's first recording sheets, through the real program under Xvfb:
// a fresh home, the centre's members downloaded from the stand-in of the
// results service on the Web tab, the sheets printed from the Event List's
// advanced panel with the printer the program chose itself, read back from
// the PDF files. Then a print whose file cannot be written tells the user
// which printer failed and why, and the next print works again.
class TestSheetPrintingE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    // Owned by this test object as its parent, like the desktop, while the program is held by the
    // unique_ptr and ended in cleanup.
    UnitSimulator *sim = nullptr;
    WebStandIn service;
    std::unique_ptr<RealProgram> program;
    QString raceScreen;
    // Empty until the Settings window has been found; cleanup takes that as "nothing to grab".
    QString settings;

    // Counts from the first tab, not from the current one: the click sets a known start, then each
    // Right moves one tab on. One step reaches the Web tab and three reach the Event List.
    bool selectTab(int rights)
    {
        if (!desktop->clickIn(settings, FirstTab))
            return false;
        for (int i = 0; i < rights; ++i)
            if (!desktop->key(QStringLiteral("Right")))
                return false;
        return true;
    }
    // The log's count of finished sheet runs.
    int runsEnded() const { return int(program->log().count("recording sheets run ended:")); }
    // Cuts the log from the last end marker up to its line break, so the text ends with the run's
    // "printed of chosen" figures. It is null when no run has ended yet.
    QString lastRunEnd() const
    {
        const QByteArray log = program->log();
        const qsizetype at = log.lastIndexOf("recording sheets run ended:");
        return at < 0 ? QString() : QString::fromUtf8(log.mid(at, log.indexOf('\n', at) - at));
    }
    // The count is taken before the click, so the end of an earlier run cannot be mistaken for
    // this one. True means only that a run ended; how many sheets came out is for the caller to
    // check.
    bool printAndWait(const QPoint &print)
    {
        const int before = runsEnded();
        return desktop->clickIn(settings, print) && TestSupport::waitFor([&] { return runsEnded() > before; }, 180000);
    }

  private slots:
    void initTestCase()
    {
        // Missing tools skip the whole test before anything is started, while a missing program
        // further down is a failure.
        const QString missing = VirtualDesktop::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext missing (scripts/setup installs poppler-utils)");
        QVERIFY2(QFile::exists(RealProgram::path()), qPrintable(RealProgram::path()));
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(), "Xvfb gave no display");
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        const quint16 port = service.start();
        QVERIFY(port != 0);
        // Nothing about printers: the program finds its own.
        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QStringLiteral("Show Hints"), 0));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Serial Port"), 201));
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 0));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Web Scheme"), QStringLiteral("http")));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Web Host"), QStringLiteral("127.0.0.1")));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Web Port"), port));
        // The program is another process, so the values have to leave this one before it starts.
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        // The picture has to come first: the window is gone once the program is ended below.
        if (QTest::currentTestFailed() && !settings.isEmpty())
            desktop->grab(settings).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                         QStringLiteral("/sheetprinting_failed.png"));
        // A program still running here means the test stopped early, since a full run waits for it
        // to exit.
        if (program && program->isRunning())
            program->crash();
        if (program)
            program->keepLog(QStringLiteral("sheetprinting"));
        program.reset();
    }

    void downloadedMembersPrintOnTheChosenPrinterAndAFailedPrintIsTold()
    {
        program = std::make_unique<RealProgram>();
        // The file pairs a piece of dialog text with the button to press. The failed print's
        // message has no entry, and the later check for "unanswered dialog:" depends on that. The
        // last argument turns on the log lines that the waits below look for.
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to exit?=Yes\n"
                                                         "recording sheets, are you sure=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.settings.info=true\n"
                                              "velmora.settings.web.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        // The window may appear after its log line, so the id is looked up until it is not empty
        // and stored by the same lambda.
        QVERIFY(TestSupport::waitFor(
            [this] { return !(raceScreen = desktop->windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000));
        QVERIFY(desktop->clickIn(raceScreen, SettingsButton));
        QVERIFY2(
            TestSupport::waitFor(
                [this] { return !(settings = desktop->windowNamed(QStringLiteral("Settings"))).isEmpty(); }, 30000),
            program->log().constData());

        // Web tab: the centre's name and password, Enter.
        QVERIFY(selectTab(1));
        QVERIFY(desktop->key(QStringLiteral("Tab")));
        QVERIFY(desktop->type(QStringLiteral("Standin Athletics")));
        QVERIFY(desktop->key(QStringLiteral("Tab")));
        QVERIFY(desktop->type(QStringLiteral("standin-pass")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY2(program->waitForLog("login succeeded for Standin Athletics with 2 members", 90000),
                 program->log().constData());

        // Event List; a tick there, then the window widened by its right
        // edge to the advanced panel with the sheets.
        QVERIFY(selectTab(3));
        QVERIFY(desktop->key(QStringLiteral("Tab")));
        for (const char *k : {"Right", "Down", "Right", "Right", "Right", "space"})
            QVERIFY(desktop->key(QString::fromLatin1(k)));
        const QRect frame = desktop->geometryOf(settings);
        const QPoint edge = frame.topLeft() + QPoint(frame.width() - 4, 300);
        // Drags the edge by hand: the button goes down 4 pixels inside the frame, and the pointer
        // then moves in six steps of 100 pixels, 600 in all, before release. Each step is reckoned
        // from the edge as it was before the drag, not from the moving window.
        desktop->xdotool({QStringLiteral("mousemove"), QString::number(edge.x()), QString::number(edge.y())});
        desktop->xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 6; ++step)
            desktop->xdotool(
                {QStringLiteral("mousemove"), QString::number(edge.x() + step * 100), QString::number(edge.y())});
        desktop->xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        QVERIFY(TestSupport::waitFor([&] { return desktop->geometryOf(settings).width() >= 1000; }, 15000));
        QPoint print;
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         const QRegularExpression at(
                             QStringLiteral("ButtonRecordingSheetsPrint shown at (\\d+) (\\d+)"));
                         // The button's place can be logged more than once, and only the newest
                         // entry fits the widened window. Without a match the captures are empty
                         // and the point becomes (0, 0), but the lambda returns false and the wait
                         // goes on.
                         QRegularExpressionMatch last;
                         for (auto it = at.globalMatch(QString::fromUtf8(program->log())); it.hasNext();)
                             last = it.next();
                         print = QPoint(last.captured(1).toInt(), last.captured(2).toInt());
                         return last.hasMatch();
                     },
                     15000),
                 program->log().constData());

        // Print, with the Printing tab never opened: every chosen sheet comes
        // out, the boy's 100m sheet with him and the centre record.
        QVERIFY2(printAndWait(print), program->log().constData());
        const QSet<QString> first = pdfsIn(printouts());
        QVERIFY2(!first.isEmpty(), qPrintable(lastRunEnd() + QLatin1Char('\n') + program->log()));
        // arg() fills both %1 marks, so with 4 files the line has to end in " 4 of 4": as many
        // printed as chosen, and as many files as printed.
        QVERIFY2(lastRunEnd().endsWith(QStringLiteral(" %1 of %1").arg(first.size())), qPrintable(lastRunEnd()));
        bool boysSprint = false;
        bool girl = false;
        for (const QString &name : first) {
            const QString text = pdfText(printouts() + QLatin1Char('/') + name);
            if (text.contains(QStringLiteral("12 - M - 100m")))
                boysSprint = text.contains(QStringLiteral("Archer")) &&
                             text.contains(QStringLiteral("Record - 12.10 - 100m")) &&
                             !text.contains(QStringLiteral("Baker"));
            if (text.contains(QStringLiteral("13 - F - ")) && text.contains(QStringLiteral("Baker")))
                girl = true;
        }
        QVERIFY(boysSprint);
        QVERIFY(girl);
        RegistryStore::instance().setLocation(QString());
        QString stored;
        // No printer was written during setup, so a value here comes from the program's own
        // choice.
        QVERIFY(RegistryReadString(QStringLiteral("Default Printer"), stored));
        QCOMPARE(stored, PdfFilePrinterName);

        // The printouts folder now leads where nothing can be written.
        const QString kept = printouts() + QStringLiteral(" (first)");
        QVERIFY(QDir().rename(printouts(), kept));
        // A link into /proc refuses new files even to root, which taking away write permission
        // would not do.
        QVERIFY(QFile::link(QStringLiteral("/proc"), printouts()));
        // Only text after this point is searched, so messages from the first print do not count.
        const qsizetype logBefore = program->log().size();
        QVERIFY2(printAndWait(print), program->log().constData());
        const QByteArray told = program->log().mid(logBefore);
        QVERIFY2(told.contains("unanswered dialog:") && told.contains(PdfFilePrinterName.toUtf8()) &&
                     told.contains("cannot be written"),
                 told.constData());
        // The total must still match the first run: the same sheets were tried and none came out.
        QVERIFY2(lastRunEnd().endsWith(QStringLiteral(" 0 of %1").arg(first.size())), qPrintable(lastRunEnd()));

        // Back to a folder of its own: the next print works.
        QVERIFY(QFile::remove(printouts()));
        QVERIFY2(printAndWait(print), program->log().constData());
        const QSet<QString> again = pdfsIn(printouts());
        QCOMPARE(again.size(), first.size());
        bool sprintAgain = false;
        for (const QString &name : again)
            sprintAgain =
                sprintAgain || pdfText(printouts() + QLatin1Char('/') + name).contains(QStringLiteral("Archer"));
        QVERIFY(sprintAgain);

        // The width is read afresh because the drag changed it; the close button sits 25 pixels in
        // from the top right corner.
        const QRect wide = desktop->geometryOf(settings);
        QVERIFY(desktop->clickIn(settings, QPoint(wide.width() - 25, 25)));
        QVERIFY(
            TestSupport::waitFor([this] { return desktop->windowNamed(QStringLiteral("Settings")).isEmpty(); }, 30000));
        // Closing the race screen ends the program, with the exit question answered from the
        // answers file.
        QVERIFY(desktop->clickIn(raceScreen, QPoint(RaceScreenSize.width() - 25, 25)));
        QVERIFY2(TestSupport::waitFor([this] { return !program->isRunning(); }, 60000), program->log().constData());
        QCOMPARE(program->process().exitCode(), 0);
    }
};

VELMORA_TEST_MAIN(TestSheetPrintingE2E)
#include "tst_sheetprinting_e2e.moc"
