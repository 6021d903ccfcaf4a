/*
 * Runs the built program on a virtual X display, with a simulated hub behind it, and works its
 * settings screen with mouse and keyboard. The start of the test prepares the display, the
 * simulator, the registry store and two members, because the program is a separate process that
 * finds its settings there. One long scenario follows, in which each step relies on the focus,
 * window size and choices left by the step before. Progress is judged from window pictures, log
 * lines, the preset file and printed PDFs. After the program has exited, the stored event type
 * shows whether the loaded preset took effect.
 */
#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Appversion.h"
#include "core/Regedit.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformPrinters.h"
#include "platform/RegistryStore.h"
#include "settings/SettingsEventListBox.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QFile>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

const QSize RaceScreenSize(1100, 585);
// Works out to (925, 25), since it is counted from the right edge of the 1100 pixel wide race
// screen.
const QPoint SettingsButton(RaceScreenSize.width() - 175, 25);
const QPoint FirstTab(30, 60);
// On the advanced panel, which starts 525 pixels from the window's left.
const QPoint PresetCombo(700, 154);
// Save and Load lie beyond x = 525 as well, so neither can be clicked until the window has been
// widened.
const QPoint SaveButton(588, 181);
const QPoint LoadButton(674, 181);
// The Pack cell of the first event of the opened category.
const QPoint FirstEventPack(395, 139);

} // namespace

// The real program under Xvfb: on the settings screen's Event List a tick
// brings the advanced panel to the window's right edge; the window is
// widened by its edge, the selection is saved as a preset, changed, and the
// preset loaded back; the store keeps the saved selection. Ctrl+Shift+N
// opens the network scan window.
class TestSettingsPresetsE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    // Owned here and replaced by each test; desktop and sim belong to the test object through
    // their parent instead.
    std::unique_ptr<RealProgram> program;
    // Window ids, empty until the window shows. The waits assign them inside their conditions, and
    // cleanup takes a non-empty settings id as the sign that there is a window to picture.
    QString raceScreen;
    QString settings;
    // Index and type of the event whose Pack box is ticked, read before the program starts so that
    // the final check has the untouched value to compare with.
    int firstEvent = -1;
    quint8 firstEventType = 0;

    static QString picturePath(const QString &name)
    {
        return qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/presets_") + name + QStringLiteral(".png");
    }
    // Waits in two stages: up to 15 seconds for a picture that differs from before, then up to 10
    // seconds for two grabs in a row to be equal, so a half-drawn window is not taken as the
    // result. A null before accepts the first picture that can be grabbed. The wait results are
    // not checked here; a timeout just returns the latest grab, and later checks decide.
    QImage pictureAfterChange(const QImage &before, const QString &name)
    {
        QImage now;
        TestSupport::waitFor(
            [&] {
                now = desktop->grab(settings);
                return !now.isNull() && now != before;
            },
            15000);
        QImage next;
        TestSupport::waitFor(
            [&] {
                next = desktop->grab(settings);
                // The first pass compares with the picture that ended the first wait, later passes
                // with the grab before, so now must be replaced on every pass.
                const bool still = next == now;
                now = next;
                return still;
            },
            10000);
        now.save(picturePath(name));
        return now;
    }
    quint8 storedFirstEventType() const
    {
        // The values are written by another process, so the location is set again before reading
        // to pick up what that process stored.
        RegistryStore::instance().setLocation(QString());
        s_event_entry e;
        RegistryReadEvent(RegSubKeyEvents, QStringLiteral("Event %1").arg(firstEvent), e);
        return e.type;
    }
    // The base name must stay the same as the text typed into the preset box, "Meet A".
    static QString presetFile() { return GetUserDataFolder(QString(), QString()) + QStringLiteral("Meet A.kdsp"); }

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
        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QStringLiteral("Show Hints"), 0));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Serial Port"), 201));
        // With 0 start-up ends on the race screen, which the test waits for; the setup racing test
        // writes 1 and gets the setup screen.
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 0));
        {
            TTRegForm store;
            // The event is taken from the list's own grouping, so it is the row the key presses
            // reach first, whatever its index is.
            const QList<s_event_list_group> groups = SettingsEventListBox::EventListGroups(store);
            QVERIFY(!groups.isEmpty() && !groups.first().rows.isEmpty());
            firstEvent = groups.first().rows.first().index;
            firstEventType = store.GetEvent(firstEvent).type;
        }
        // Sheets go to the file printer; the members give the sheet grid a
        // row per gender.
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Default Printer"), PdfFilePrinterName));
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Use Member Data File"), 0));
        QVERIFY(RegistryStore::instance().flush());
        {
            TTRegForm store;
            TRegForm = &store;
            TvlmMemberDataForm members;
            // Both members are in age group 10 and differ in gender, so the sheet headed "10 - F -
            // " must name Cole and must not name Abel.
            for (const auto &[number, surname, gender] :
                 {std::tuple{"31", "Cole", "F"}, std::tuple{"32", "Abel", "M"}}) {
                auto m = std::make_shared<s_member_data>();
                m->guid = QStringLiteral("g-") + QLatin1String(number);
                m->membershipnumber = QLatin1String(number);
                m->firstname = QStringLiteral("Pat");
                m->surname = QLatin1String(surname);
                m->gender = QLatin1String(gender);
                m->agegroup = QStringLiteral("10");
                members.AddMember(m);
            }
            // The result is kept until TRegForm is cleared, because a failing QVERIFY returns at
            // once and would leave the global pointing at the destroyed local store.
            const bool saved = members.SaveMemberList();
            TRegForm = nullptr;
            QVERIFY(saved);
        }
    }

    void cleanup()
    {
        // The picture has to be taken before the program is ended, as its window goes with it.
        if (QTest::currentTestFailed() && !settings.isEmpty())
            desktop->grab(settings).save(picturePath(QStringLiteral("failed")));
        if (program && program->isRunning())
            program->crash();
        program.reset();
    }

    void presetSavedAndLoadedFromTheSettingsScreen()
    {
        program = std::make_unique<RealProgram>();
        // Each answer line pairs text from a dialog with the reply to give, so that no dialog
        // holds up the run. The logging rules switch on the info lines that the waits below look
        // for.
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to exit?=Yes\n"
                                                         "NetServerEnum failed=OK\n"
                                                         "No servers were found=OK\n"
                                                         "Platform:=OK\n"
                                                         "recording sheets, are you sure=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.platform.networkscan.info=true\n"
                                             "velmora.settings.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(TestSupport::waitFor(
            [this] { return !(raceScreen = desktop->windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000));
        QVERIFY(desktop->clickIn(raceScreen, SettingsButton));
        QVERIFY2(
            TestSupport::waitFor(
                [this] { return !(settings = desktop->windowNamed(QStringLiteral("Settings"))).isEmpty(); }, 30000),
            program->log().constData());
        QImage shown = pictureAfterChange(QImage(), QStringLiteral("web"));

        // Event List; the first event's Pack box ticked from the keyboard.
        QVERIFY(desktop->clickIn(settings, FirstTab));
        shown = pictureAfterChange(shown, QStringLiteral("general"));
        // Three steps to the right of the first tab is the Event List.
        for (int i = 0; i < 3; ++i)
            QVERIFY(desktop->key(QStringLiteral("Right")));
        shown = pictureAfterChange(shown, QStringLiteral("eventlist"));
        QVERIFY(desktop->key(QStringLiteral("Tab")));
        // These keys start from the focus that Tab has just set, so their order and number follow
        // the layout of the list; space then flips the box.
        for (const char *k : {"Right", "Down", "Right", "Right", "Right", "space"})
            QVERIFY(desktop->key(QString::fromLatin1(k)));
        shown = pictureAfterChange(shown, QStringLiteral("ticked"));

        // The right edge widens the window to the advanced panel.
        const QRect frame = desktop->geometryOf(settings);
        // Four pixels inside the right edge and 300 down, added to the window's corner because
        // xdotool moves the pointer in screen coordinates.
        const QPoint edge = frame.topLeft() + QPoint(frame.width() - 4, 300);
        desktop->xdotool({QStringLiteral("mousemove"), QString::number(edge.x()), QString::number(edge.y())});
        desktop->xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        // Six moves of 100 pixels with the button held, ending 600 pixels to the right of where
        // the drag began.
        for (int step = 1; step <= 6; ++step)
            desktop->xdotool(
                {QStringLiteral("mousemove"), QString::number(edge.x() + step * 100), QString::number(edge.y())});
        desktop->xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        QVERIFY(TestSupport::waitFor([&] { return desktop->geometryOf(settings).width() >= 1000; }, 15000));
        shown = pictureAfterChange(shown, QStringLiteral("widened"));

        // The preset name, then Save.
        QVERIFY(desktop->clickIn(settings, PresetCombo));
        // Selects the text already in the box, so that typing replaces it.
        QVERIFY(desktop->key(QStringLiteral("ctrl+a")));
        QVERIFY(desktop->type(QStringLiteral("Meet A")));
        QVERIFY(desktop->clickIn(settings, SaveButton));
        // Written whole: the tag line once the file is complete.
        QVERIFY2(TestSupport::waitFor(
                     [] {
                         // readLine takes the tag line, so readAll starts at the second line. A
                         // file that is absent or still incomplete gives false and is tried again.
                         QFile f(presetFile());
                         return f.open(QIODevice::ReadOnly) && f.readLine().startsWith("HVEventPreset,1,") &&
                                f.readAll().startsWith("ES,0,");
                     },
                     15000),
                 qPrintable(presetFile()));
        shown = pictureAfterChange(shown, QStringLiteral("saved"));

        // The same box unticked again; Load brings the saved choice back.
        QVERIFY(desktop->clickIn(settings, FirstEventPack));
        shown = pictureAfterChange(shown, QStringLiteral("unticked"));
        QVERIFY(desktop->clickIn(settings, LoadButton));
        shown = pictureAfterChange(shown, QStringLiteral("loaded"));

        // Print on the recording sheets, where the panel last showed it:
        // the chosen sheets come out of the file printer, the girls' sheet
        // with her on it.
        QPoint print;
        // The button's place is read from the log, and the loop keeps the last match because an
        // earlier line may give a place from before the panel changed. A line ending in "shown at
        // 700 400" would give the point (700, 400).
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         const QRegularExpression at(QStringLiteral("ButtonRecordingSheetsPrint shown at (\\d+) (\\d+)"));
                         QRegularExpressionMatch last;
                         for (auto it = at.globalMatch(QString::fromUtf8(program->log())); it.hasNext();)
                             last = it.next();
                         if (!last.hasMatch())
                             return false;
                         print = QPoint(last.captured(1).toInt(), last.captured(2).toInt());
                         return true;
                     },
                     15000),
                 program->log().constData());
        QVERIFY(desktop->clickIn(settings, print));
        const QString sheets = TestSupport::homePath() + QStringLiteral("/Documents/Velmora Printouts");
        // Turns each PDF into text on standard output and wants all three conditions met by the
        // same file. A sheet that is not readable yet simply does not match and is read again on
        // the next try.
        const auto girlsSheet = [&] {
            QDirIterator it(sheets, {QStringLiteral("*.pdf")}, QDir::Files);
            while (it.hasNext()) {
                QProcess p;
                p.start(QStringLiteral("pdftotext"), {it.next(), QStringLiteral("-")});
                if (p.waitForFinished(10000)) {
                    const QString text = QString::fromUtf8(p.readAllStandardOutput());
                    if (text.contains(QStringLiteral("10 - F - ")) && text.contains(QStringLiteral("Cole")) &&
                        !text.contains(QStringLiteral("Abel")))
                        return true;
                }
            }
            return false;
        };
        QVERIFY2(TestSupport::waitFor(girlsSheet, 60000), qPrintable(sheets));
        shown = pictureAfterChange(shown, QStringLiteral("sheets"));

        // Ctrl+Shift+N opens the network scan.
        QVERIFY(desktop->focus(settings));
        QVERIFY(desktop->key(QStringLiteral("ctrl+shift+n")));
        QString scan;
        QVERIFY2(TestSupport::waitFor(
                     [&] { return !(scan = desktop->windowNamed(QStringLiteral("Network Scan"))).isEmpty(); }, 30000),
                 program->log().constData());
        // It scans at once (without a system bus the failure is told, and answered).
        QVERIFY2(program->waitForLog("velmora.platform.networkscan", 30000), program->log().constData());
        // Its close picture ends it.
        QVERIFY(desktop->clickIn(scan, QPoint(500 - 25, 25)));
        QVERIFY(TestSupport::waitFor([&] { return desktop->windowNamed(QStringLiteral("Network Scan")).isEmpty(); },
                                     30000));

        // The window was widened by the drag, so its close picture is found from the present
        // width, 25 pixels in from the right.
        const QRect wide = desktop->geometryOf(settings);
        QVERIFY(desktop->clickIn(settings, QPoint(wide.width() - 25, 25)));
        QVERIFY(
            TestSupport::waitFor([this] { return desktop->windowNamed(QStringLiteral("Settings")).isEmpty(); }, 30000));
        QVERIFY(desktop->clickIn(raceScreen, QPoint(RaceScreenSize.width() - 25, 25)));
        // Closing the race screen brings up the exit question, which the answers file meets with
        // Yes.
        QVERIFY2(TestSupport::waitFor([this] { return !program->isRunning(); }, 60000), program->log().constData());
        QCOMPARE(program->process().exitCode(), 0);
        // The loaded preset's choice is what the races offer.
        QCOMPARE(storedFirstEventType(), quint8(firstEventType ^ EventTypeNonGated));
    }
};

VELMORA_TEST_MAIN(TestSettingsPresetsE2E)
#include "tst_settingspresets_e2e.moc"
