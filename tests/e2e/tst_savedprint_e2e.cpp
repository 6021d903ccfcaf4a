#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "../racefiles/PdfWords.h"

#include "core/Regedit.h"
#include "platform/PlatformPrinters.h"
#include "platform/RegistryStore.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QDir>
#include <QRegularExpression>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

// On the race screen (1100 pixels wide): the middle of the saved-events
// button and the settings picture.
const QPoint SavedEventsButton(765, 25);
const QPoint SettingsButton(1100 - 175, 25);
// The first tab of the settings screen ("General"), below its title band.
const QPoint FirstTab(30, 60);

QStringList lines(const QString &pdf)
{
    QStringList out;
    for (QString line : pdfText(pdf).split(QLatin1Char('\n'))) {
        line = line.simplified();
        if (!line.isEmpty())
            out << line;
    }
    return out;
}

// The printouts written so far, in the order of the jobs; only files a
// reader can open, so a file still being written is not counted yet.
QStringList printouts()
{
    QStringList out;
    const QDir dir(PrintFileFolder());
    for (const QString &name : dir.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        if (pdfInfo(dir.filePath(name)).contains(QLatin1String("Pages:")))
            out << dir.filePath(name);
    return out;
}

} // namespace

// The real program on a virtual X display: the file printer is chosen on
// the settings screen's Printing tab; a saved race of today is printed from the saved-events screen with its
// ribbons and two copies of its results sheet, then the day's event summary
// is chosen and printed; the PDF files are read back.
class TestSavedPrintE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    std::unique_ptr<RealProgram> program;
    QString saved;

    // Where the program last logged its Print button, in the window.
    QPoint printButton(int shownBefore)
    {
        static const QRegularExpression at(QStringLiteral("ButtonPrint shown at (\\d+) (\\d+)"));
        QPoint where;
        TestSupport::waitFor(
            [&] {
                int n = 0;
                for (auto it = at.globalMatch(QString::fromUtf8(program->log())); it.hasNext(); ++n) {
                    const auto m = it.next();
                    where = QPoint(m.captured(1).toInt(), m.captured(2).toInt());
                }
                return n > shownBefore;
            },
            30000);
        return where;
    }

    int printButtonShown() const { return int(program->log().count("ButtonPrint shown at")); }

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

        // Ribbons on save and two copies; the printer is chosen on the screen.
        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 0));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Show Hints"), 0));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Serial Port"), 201));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Print Lane Summary On Save"), 1));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Print Copies"), 2));
        QVERIFY(RegistryStore::instance().flush());

        // Today's race: three runners of two age groups, complete results.
        s_race_info race;
        race.raceId = QStringLiteral("E2E00001");
        race.date = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
        race.time = QStringLiteral("09:15:00");
        race.raceType = 1;
        const struct
        {
            const char *id, *name, *age, *gender;
            quint32 time;
        } runners[] = {{"301", "Ada Quill", "12", "F", 61230},
                       {"302", "Ben Rook", "12", "M", 59870},
                       {"303", "Cy Wren", "14", "M", 58010}};
        quint32 index = 0;
        for (const auto &runner : runners) {
            auto r = NewTimeRecord();
            r->index = ++index;
            r->id = QString::fromLatin1(runner.id);
            r->athlete = QString::fromLatin1(runner.name);
            r->age = QString::fromLatin1(runner.age);
            r->gender = QString::fromLatin1(runner.gender);
            r->event = QStringLiteral("1 km");
            r->time = r->waveTime = runner.time;
            r->lap = 1;
            r->status = QStringLiteral("OK");
            race.timeRecords << r;
        }
        TvlmDrovoraFileConsolidatorForm store;
        QVERIFY(store.SaveRaceToDayFile(race));
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && !saved.isEmpty())
            desktop->grab(saved).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                      QStringLiteral("/savedprint_failed.png"));
        program.reset();
    }

    void raceAndSummaryPrintedToFiles()
    {
        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to exit?=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.savedevents.info=true\n"
                                              "velmora.savedevents.actions.info=true\n"
                                              "velmora.savedevents.print.info=true\n"
                                              "velmora.settings.printers.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        const QString window = desktop->waitForWindow(QStringLiteral("Velmora"));
        QVERIFY(!window.isEmpty());

        // The settings screen: General, Web, then Printing by the arrow key;
        // the printer list is the sixth control of the tab, "P" picks the
        // file printer (the machine may have no other).
        QVERIFY(desktop->clickIn(window, SettingsButton));
        const QString settings = desktop->waitForWindow(QStringLiteral("Settings"));
        QVERIFY2(!settings.isEmpty(), program->log().constData());
        QVERIFY(TestSupport::waitFor([&] { return VirtualDesktop::colourCount(desktop->grab(settings)) > 20; }, 20000));
        QVERIFY(desktop->clickIn(settings, FirstTab));
        for (int i = 0; i < 2; ++i)
            QVERIFY(desktop->key(QStringLiteral("Right")));
        for (int i = 0; i < 6; ++i)
            QVERIFY(desktop->key(QStringLiteral("Tab")));
        QVERIFY(desktop->type(QStringLiteral("P")));
        QVERIFY2(
            program->waitForLog("velmora.settings.printers: printer chosen: " + PdfFilePrinterName.toUtf8(), 20000),
            program->log().constData());
        desktop->grab(settings).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                     QStringLiteral("/savedprint_printing_tab.png"));
        const QRect frame = desktop->geometryOf(settings);
        QVERIFY(desktop->clickIn(settings, QPoint(frame.width() - 25, 25)));
        QVERIFY(
            TestSupport::waitFor([&] { return desktop->windowNamed(QStringLiteral("Settings")).isEmpty(); }, 30000));
        QVERIFY(desktop->clickIn(window, SavedEventsButton));
        saved = desktop->waitForWindow(QStringLiteral("Velmora Saved Events"));
        QVERIFY(!saved.isEmpty());
        QVERIFY(TestSupport::waitFor([&] { return desktop->geometryOf(saved).width() >= 1000; }, 20000));

        // Four steps down the race list: past the day-wide entries to the race.
        QVERIFY(desktop->focus(saved));
        int shown = printButtonShown();
        for (int i = 0; i < 4; ++i)
            QVERIFY(desktop->key(QStringLiteral("Down")));
        QVERIFY2(program->waitForLog("velmora.savedevents: race shown: E2E00001 3 time records", 20000),
                 program->log().constData());
        QPoint print = printButton(shown);
        QVERIFY2(!print.isNull(), program->log().constData());
        QVERIFY(desktop->clickIn(saved, print));

        // A ribbon per runner, then the sheet twice.
        QStringList files;
        QVERIFY2(TestSupport::waitFor([&] { return (files = printouts()).size() >= 5; }, 60000),
                 qPrintable(QStringLiteral("%1 printouts").arg(printouts().size())));
        QCOMPARE(files.size(), 5);
        QStringList firstLines;
        for (const QString &pdf : files)
            firstLines << lines(pdf).value(0);
        QCOMPARE(QSet<QString>(firstLines.begin(), firstLines.begin() + 3), (QSet<QString>{"301", "302", "303"}));
        QCOMPARE(firstLines.mid(3), (QStringList{"Race ID E2E00001", "Race ID E2E00001"}));
        const QStringList ribbon = lines(files.first());
        QVERIFY2(ribbon.contains(QStringLiteral("Race ID E2E00001")), qPrintable(ribbon.join('|')));
        const QStringList sheet = lines(files.last());
        QVERIFY2(sheet.contains(QStringLiteral("P-AG# Time Athlete")), qPrintable(sheet.join('|')));
        QVERIFY(sheet.join('|').contains(QStringLiteral("Ada Quill")));
        QVERIFY(pdfInfo(files.last()).contains(QLatin1String("(A4)")));

        // Three steps up: the event summary (the race list kept the keys),
        // printed on its own.
        const QByteArray eventSummary("velmora.savedevents.print: summary shown: grouping 1, 9 rows");
        const qsizetype summariesBefore = program->log().count(eventSummary);
        shown = printButtonShown();
        for (int i = 0; i < 3; ++i)
            QVERIFY(desktop->key(QStringLiteral("Up")));
        QVERIFY2(TestSupport::waitFor([&] { return program->log().count(eventSummary) > summariesBefore; }, 20000),
                 program->log().constData());
        desktop->grab(saved).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                  QStringLiteral("/savedprint_summary.png"));
        print = printButton(shown);
        QVERIFY(desktop->clickIn(saved, print));
        QVERIFY(TestSupport::waitFor([&] { return (files = printouts()).size() >= 6; }, 60000));
        const QStringList summary = lines(files.last());
        QCOMPARE(summary.value(0),
                 QStringLiteral("Event summary for ") + QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
        QCOMPARE(summary.mid(1).filter(QStringLiteral("1 km - ")),
                 (QStringList{"1 km - 12 - F", "1 km - 12 - M", "1 km - 14 - M"}));
        QVERIFY(summary.join('|').contains(QStringLiteral("Cy Wren")));
    }
};

VELMORA_TEST_MAIN(TestSavedPrintE2E)
#include "tst_savedprint_e2e.moc"
