#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Appversion.h"
#include "core/Regedit.h"
#include "core/Registry.h"
#include "core/SpreadsheetIO.h"
#include "members/vlmMemberData.h"
#include "platform/RegistryStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

const QSize RaceScreenSize(1100, 585);
// The race screen's settings picture: fourth from the right of its title band.
const QPoint SettingsButton(RaceScreenSize.width() - 175, 25);
// The first tab of the settings screen's tab set ("General"), below the title band.
const QPoint FirstTab(30, 60);
constexpr int Members = 20000;
// The member data group's Save As... on the General tab (member file in use).
const QPoint SaveAsButton(245, 777);
// The race screen's member status system button.
const QPoint MemberStatusButton(665, 25);

// The export line of member n (numbered 1 to Members).
QByteArray exportLine(int n)
{
    const QByteArray i = QByteArray::number(n);
    return i + ",First" + i + ",Surname" + i + ",Club" + QByteArray::number(n % 7) + "," + (n % 2 ? "M" : "F") + "," +
           QByteArray::number(8 + n % 10) + ",E2000017" + i + ",";
}

// Waits for an export of every member: a header, a line a member, the
// last line ended.
bool waitForExport(const QString &path, QList<QByteArray> &lines)
{
    return TestSupport::waitFor(
        [&] {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            lines = f.readAll().split('\n');
            return lines.size() == Members + 2;
        },
        60000);
}

// Waits for a member sheet exported whole, CSV or workbook (by its name): a
// header row and a row a member.
bool waitForSheet(const QString &path, QList<QStringList> &rows)
{
    const bool workbook = path.endsWith(QLatin1String(".xlsx"));
    return TestSupport::waitFor(
        [&] {
            rows.clear();
            if (workbook) {
                QString error;
                return SpreadsheetIO::readXlsx(path, rows, error) && rows.size() == Members + 1;
            }
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            QList<QByteArray> lines = f.readAll().split('\n');
            // The last line ended.
            if (lines.size() != Members + 2 || !lines.last().isEmpty())
                return false;
            lines.removeLast();
            for (const QByteArray &line : std::as_const(lines))
                rows.append(QString::fromLatin1(line.trimmed()).split(QLatin1Char(',')));
            return true;
        },
        60000);
}

} // namespace

// The real program under Xvfb with a big centre: 20,000 members in
// member_list.dat, stored out of number order (and one without a number).
// At start-up the member list is read; the settings screen's Member List
// tab shows every member with a number, sorted on it, as its CSV export
// (the grid's rows in the grid's order) shows. Nothing changed the list,
// so member_list.dat is not written again, until a club is typed in the
// list: then the file holds it. From a member spreadsheet of the same
// members, the settings screen's Save As... exports each of them. With a
// day's check-in file, the member status window counts each member's race
// status as the rule gives it over the whole list.
class TestBigCentreE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    std::unique_ptr<RealProgram> program;
    QString raceScreen;
    QString settings;
    QString memberFile;
    QByteArray memberBytes;
    // The member file's time of writing, set long ago: a file written again
    // has a new one.
    const QDateTime longAgo{QDate(2001, 2, 3), QTime(4, 5, 6)};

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
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 0));
        QVERIFY(RegistryStore::instance().flush());

        // The centre's members as the member store writes them.
        TTRegForm store;
        TTRegForm *previous = TRegForm;
        TRegForm = &store;
        {
            TvlmMemberDataForm members;
            // Every third member first, then the rest backwards: the list
            // is not in number order.
            QList<int> order;
            for (int n = 3; n <= Members; n += 3)
                order << n;
            for (int n = Members; n >= 1; --n)
                if (n % 3)
                    order << n;
            QList<s_member_data_ptr> list;
            for (int n : order) {
                const QString i = QString::number(n);
                auto m = std::make_shared<s_member_data>();
                m->guid = QStringLiteral("guid-") + i;
                m->membershipnumber = i;
                m->firstname = QStringLiteral("First") + i;
                m->surname = QStringLiteral("Surname") + i;
                m->club = QStringLiteral("Club") + QString::number(n % 7);
                m->gender = n % 2 ? QStringLiteral("M") : QStringLiteral("F");
                m->agegroup = QString::number(8 + n % 10);
                m->rfid = QStringLiteral("E2000017") + i;
                list << m;
            }
            auto unnumbered = std::make_shared<s_member_data>();
            unnumbered->guid = QStringLiteral("guid-none");
            unnumbered->firstname = QStringLiteral("No");
            unnumbered->surname = QStringLiteral("Number");
            list.insert(list.size() / 2, unnumbered);
            members.MemberList = list;
            members.MemberCount = int(list.size());
            members.RebuildIndexes();
            QVERIFY(members.SaveMemberList());
            memberFile = members.MemberListPath();
        }
        QFile file(memberFile);
        QVERIFY(file.open(QIODevice::ReadWrite));
        memberBytes = file.readAll();
        QVERIFY(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
        TRegForm = previous;
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && !settings.isEmpty())
            desktop->grab(settings).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                         QStringLiteral("/bigcentre_failed.png"));
        if (program && program->isRunning())
            program->crash();
        program.reset();
    }

    void memberListShowsEveryMemberInNumberOrder()
    {
        const QString exported = QDir::current().absoluteFilePath(QStringLiteral("members.csv"));
        QFile::remove(exported);
        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(
            *desktop, sim->devicePath(),
            RealProgram::writeAnswers(QStringLiteral("answers.txt"), "Centre ID and Password=Cancel\n"
                                                                     "Export to CSV=" +
                                                                         exported.toLocal8Bit() +
                                                                         "\n"
                                                                         "Are you sure you want to exit?=Yes\n"),
            QStringLiteral("velmora.startup.info=true\nvelmora.settings.members.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 120000), program->log().constData());
        QVERIFY(TestSupport::waitFor(
            [this] { return !(raceScreen = desktop->windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000));
        const QByteArray shown = "member list shows " + QByteArray::number(Members) + " rows";
        const qsizetype shownBefore = program->log().count(shown);
        QVERIFY(desktop->clickIn(raceScreen, SettingsButton));
        QVERIFY(TestSupport::waitFor(
            [this] { return !(settings = desktop->windowNamed(QStringLiteral("Settings"))).isEmpty(); }, 30000));

        // Member List (the fifth tab); the grid takes the focus, then the
        // export button below it.
        QVERIFY(desktop->clickIn(settings, FirstTab));
        for (int i = 0; i < 4; ++i)
            QVERIFY(desktop->key(QStringLiteral("Right")));
        // The grid shows once the screen's opening has put its rows in; until
        // then Tab passes it by (a loaded machine reads 20,000 rows for a while).
        QVERIFY2(TestSupport::waitFor(
                     [&] { return program->log().count(shown) > shownBefore; }, 60000),
                 program->log().right(3000).constData());
        QVERIFY(desktop->key(QStringLiteral("Tab")));
        QVERIFY(desktop->key(QStringLiteral("Tab")));
        QVERIFY(desktop->key(QStringLiteral("space")));

        QList<QByteArray> lines;
        QVERIFY2(waitForExport(exported, lines), qPrintable(QStringLiteral("%1 lines exported").arg(lines.size())));
        QCOMPARE(lines.first(), QByteArray("Race No,First Name,Last Name,Club,Gender,Age,RFID"));
        QCOMPARE(lines.last(), QByteArray());
        for (int n = 1; n <= Members; ++n)
            QCOMPARE(lines.at(n), exportLine(n));
        QCOMPARE(QFileInfo(memberFile).lastModified(), longAgo);
        {
            QFile file(memberFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), memberBytes);
        }

        // A club typed in the list (back from the button to the grid, whose
        // first cell is member 1's number; two cells right is the club) is
        // in member_list.dat soon after, the other members as they were.
        QVERIFY(desktop->key(QStringLiteral("shift+Tab")));
        QVERIFY(desktop->key(QStringLiteral("Right")));
        QVERIFY(desktop->key(QStringLiteral("Right")));
        QVERIFY(desktop->type(QStringLiteral("Typed")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY2(TestSupport::waitFor([&] { return QFileInfo(memberFile).lastModified() != longAgo; }, 60000),
                 program->log().right(3000).constData());
        TTRegForm store;
        TTRegForm *previous = TRegForm;
        TRegForm = &store;
        TvlmMemberDataForm saved;
        saved.LoadMemberList();
        TRegForm = previous;
        QCOMPARE(saved.MemberList.size(), Members + 1);
        int checked = 0;
        for (const s_member_data_ptr &m : std::as_const(saved.MemberList)) {
            if (m->membershipnumber.isEmpty())
                continue;
            const int n = m->membershipnumber.toInt();
            QCOMPARE(m->club, n == 1 ? QStringLiteral("Typed") : QStringLiteral("Club") + QString::number(n % 7));
            QCOMPARE(m->surname, QStringLiteral("Surname") + m->membershipnumber);
            ++checked;
        }
        QCOMPARE(checked, Members);
    }

    // The same centre's members from a member spreadsheet: the settings
    // screen's Save As... (General tab, member data) exports every member,
    // written beside the screen that stays in use, as CSV or as a workbook.
    void memberFileSaveAsExportsEveryMember_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("csv") << QStringLiteral("bigcentre_saved_as.csv");
        QTest::newRow("workbook") << QStringLiteral("bigcentre_saved_as.xlsx");
    }
    void memberFileSaveAsExportsEveryMember()
    {
        QFETCH(QString, name);
        const QString sheet = QDir::current().absoluteFilePath(QStringLiteral("bigcentre_members.csv"));
        const QString exported = QDir::current().absoluteFilePath(name);
        QFile::remove(exported);
        QByteArray rows = "RFID,Race No,First Name,Last Name,Club,Gender,Age\r\n";
        for (int n = Members; n >= 1; --n) {
            const QByteArray i = QByteArray::number(n);
            rows += "E2000017" + i + "," + i + ",First" + i + ",Surname" + i + ",Club" + QByteArray::number(n % 7) +
                    "," + (n % 2 ? "M" : "F") + "," + QByteArray::number(8 + n % 10) + "\r\n";
        }
        QVERIFY(TestSupport::writeFile(sheet, rows));
        const QString rfid = QStringLiteral("RFID");
        QVERIFY(RegistryWriteInteger(rfid, QStringLiteral("Use Member Data File"), 1));
        QVERIFY(RegistryWriteString(rfid, QStringLiteral("Member File"), sheet));
        QVERIFY(RegistryStore::instance().flush());
        const auto back = qScopeGuard([rfid] {
            RegistryWriteInteger(rfid, QStringLiteral("Use Member Data File"), 0);
            RegistryStore::instance().flush();
        });
        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers_saveas.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Save As=" +
                                                             exported.toLocal8Bit() +
                                                             "\n"
                                                             "Are you sure you want to exit?=Yes\n"),
                               QStringLiteral("velmora.startup.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 120000), program->log().constData());
        QVERIFY(TestSupport::waitFor(
            [this] { return !(raceScreen = desktop->windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000));
        QVERIFY(desktop->clickIn(raceScreen, SettingsButton));
        QVERIFY(TestSupport::waitFor(
            [this] { return !(settings = desktop->windowNamed(QStringLiteral("Settings"))).isEmpty(); }, 30000));
        QVERIFY(desktop->clickIn(settings, FirstTab));
        QVERIFY(desktop->waitStill(settings));
        desktop->grab(settings).save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/bigcentre_general.png"));
        QVERIFY(desktop->clickIn(settings, SaveAsButton));

        QList<QStringList> exportedRows;
        QVERIFY2(waitForSheet(exported, exportedRows),
                 qPrintable(QStringLiteral("%1 rows exported").arg(exportedRows.size())));
        QVERIFY(exportedRows.first()
                    .join(QLatin1Char(','))
                    .startsWith(QLatin1String("RFID,Race No,Tag No,Course,First Name,Last Name,Suburb,State,Club,")));
        // Each member once, as the sheet gave it.
        QSet<int> seen;
        for (qsizetype at = 1; at <= Members; ++at) {
            const QStringList &cells = exportedRows.at(at);
            const QByteArray row = cells.join(QLatin1Char(',')).toLatin1();
            QVERIFY2(cells.size() >= 12, row.constData());
            const int n = cells.at(1).toInt();
            QVERIFY2(n >= 1 && n <= Members && !seen.contains(n), row.constData());
            seen.insert(n);
            const QString i = QString::number(n);
            QCOMPARE(cells.at(0), QStringLiteral("E2000017") + i);
            QCOMPARE(cells.at(4), QStringLiteral("First") + i);
            QCOMPARE(cells.at(5), QStringLiteral("Surname") + i);
            QCOMPARE(cells.at(8), QStringLiteral("Club") + QString::number(n % 7));
            QCOMPARE(cells.at(10), QString::number(8 + n % 10));
            QCOMPARE(cells.at(11), QString::fromLatin1(n % 2 ? "M" : "F"));
        }
        // The sheet the centre uses was read, not written.
        QCOMPARE(TestSupport::readFile(sheet), rows);
    }

    // The day's check-in file names every third member: the race statuses'
    // pass (made a slice a turn at this size) gives each of them "Did Not
    // Start" and every other member, the one without a number among them,
    // "Not Checked In"; the member status window counts them so.
    void memberStatusWindowCountsEveryMember()
    {
        // The centre's list as written at first (a test before may have
        // taken another list in).
        QVERIFY(TestSupport::writeFile(memberFile, memberBytes));
        TTRegForm store;
        TTRegForm *previous = TRegForm;
        TRegForm = &store;
        const QString folder = GetCrossCountryFolder(QDateTime::currentDateTime());
        TRegForm = previous;
        QVERIFY(QDir().mkpath(folder));
        const QString checkIn = folder + QStringLiteral("member_checkin_list.dat");
        QByteArray lines;
        int checkedIn = 0;
        for (int n = 3; n <= Members; n += 3, ++checkedIn) {
            s_member_data m;
            const QString i = QString::number(n);
            m.guid = QStringLiteral("guid-") + i;
            m.membershipnumber = i;
            m.firstname = QStringLiteral("First") + i;
            m.surname = QStringLiteral("Surname") + i;
            m.rfid = QStringLiteral("E2000017") + i;
            lines += TvlmMemberDataForm::MemberToText(&m);
        }
        QVERIFY(TestSupport::writeFile(checkIn, lines));
        const auto removeFile = qScopeGuard([checkIn] { QFile::remove(checkIn); });

        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers_status.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to exit?=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.racescreen.views.info=true\n"
                                              "velmora.stations.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 120000), program->log().constData());
        QVERIFY(TestSupport::waitFor(
            [this] { return !(raceScreen = desktop->windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000));
        QVERIFY(desktop->clickIn(raceScreen, MemberStatusButton));
        QVERIFY(!desktop->waitForWindow(QStringLiteral("Member Status")).isEmpty());

        // The recount: every member of the list, the one without a number
        // among them, is checked in or not by its first key.
        const QStringList expected{
            QStringLiteral("Racing 0"), QStringLiteral("OK 0"), QStringLiteral("Did Not Start %1").arg(checkedIn),
            QStringLiteral("Did Not Finish 0"), QStringLiteral("Not Checked In %1").arg(Members + 1 - checkedIn)};
        const QByteArray prefix = "velmora.racescreen.views: member status counts: ";
        QString counts;
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         const QByteArray log = program->log();
                         const qsizetype at = log.lastIndexOf(prefix);
                         if (at < 0)
                             return false;
                         const qsizetype end = log.indexOf('\n', at);
                         counts =
                             QString::fromUtf8(log.mid(at + prefix.size(), end < 0 ? -1 : end - at - prefix.size()));
                         return counts.split(QStringLiteral(", ")) == expected;
                     },
                     60000),
                 qPrintable(counts + QLatin1Char('\n') + QString::fromUtf8(program->log().right(3000))));
        // The race screen's own count of its pass says the same.
        QVERIFY2(program->log().contains("race screen: " + QByteArray::number(Members + 1 - checkedIn) +
                                         " members not checked in of " + QByteArray::number(Members + 1)),
                 program->log().right(3000).constData());
    }
};

VELMORA_TEST_MAIN(TestBigCentreE2E)
#include "tst_bigcentre_e2e.moc"
