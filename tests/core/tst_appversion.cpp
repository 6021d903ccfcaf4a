/*
 * Tests the functions that build the program's data paths by calling them and then looking at the
 * disk. Data rows supply names for centre, season, day or computer; the slots compare the returned
 * path with root() plus a relative path and check which folders were made. root() is spelled out
 * here instead of being asked from the tested code, so a wrong root is noticed. The tests share
 * one folder tree, which init() empties, and a few globals: the settings form, the clock and the
 * list of shown messages.
 */
#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"

#include <QDir>
#include <QFile>
#include <functional>

// Qt Test runs the private slots one by one; a slot whose name ends in _data fills the table for
// its namesake, which then runs once per row.
class TestAppversion : public QObject
{
    Q_OBJECT

    static QString root() { return TestSupport::homePath() + QStringLiteral("/Documents/Tallora/"); }

    // A folder that does not exist gives an empty list too, so an empty result shows that nothing
    // was made inside it only where exists() is checked as well.
    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    }

  private slots:
    // Qt Test calls this before each test function and again before each data row. Without it,
    // folders left by an earlier row would satisfy the exists() checks and upset the tests that
    // count entries.
    void init() { QDir(root()).removeRecursively(); }

    void safeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("slash and colon") << "A/B:C"
                                         << "A_B_C";
        QTest::newRow("all nine") << "\\/:*?\"<>|"
                                  << "_________";
        QTest::newRow("plain") << "Riverside AC 2019"
                               << "Riverside AC 2019";
        QTest::newRow("non-ascii kept") << QStringLiteral("Zürich–Nord") << QStringLiteral("Zürich–Nord");
        // Dots pass through here. A name such as .. is dealt with when it becomes a folder level,
        // see the last row of centreSeason_data().
        QTest::newRow("dots kept") << ".."
                                   << "..";
        // The NUL is appended as a QChar because a plain char literal converted to QString would
        // end at it.
        QTest::newRow("NUL") << QStringLiteral("Cen").append(QChar(0)).append(QStringLiteral("tre"))
                             << "Cen_tre";
        QTest::newRow("line break, tab, escape, DEL, C1")
            << QStringLiteral("a\nb\tc\x1b" "d\x7f" "e\u0085f") << "a_b_c_d_e_f";
    }
    void safeNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(MakeSafeFileName(name), safe);
    }

    void rootAndDocuments()
    {
        QCOMPARE(GetDocumentsFolder(), TestSupport::homePath() + QStringLiteral("/Documents"));
        QCOMPARE(GetDataRootFolder(), root());
        // init() has removed the root, so its existence now shows that GetDataRootFolder() made
        // it.
        QVERIFY(QDir(root()).exists());
        QVERIFY(GetApplicationFolder().endsWith(QLatin1Char('/')));
        // The file name is appended without a separator, which relies on the trailing slash
        // checked just above.
        QVERIFY(QFile::exists(GetApplicationFolder() + QStringLiteral("tst_appversion")));
    }

    void missingDocumentsFolderIsMade()
    {
        // An account whose documents folder does not exist yet.
        const QString docs = TestSupport::homePath() + QStringLiteral("/NewDocs");
        // QStandardPaths reads the documents folder from this file on Linux. Opening it creates
        // the file but no folders, so .config must already exist.
        QFile dirs(TestSupport::homePath() + QStringLiteral("/.config/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/NewDocs\"\n");
        dirs.close();
        // NewDocs lies outside root(), so init() does not clear it; the test needs a home where no
        // earlier run has made it.
        QVERIFY(!QDir(docs).exists());
        const QString made = GetDataRootFolder();
        // The redirect goes before the checks, since a failing QCOMPARE returns at once and would
        // leave later tests looking in NewDocs.
        dirs.remove();
        QCOMPARE(made, docs + QStringLiteral("/Tallora/"));
        QVERIFY(QDir(made).exists());
    }

    void centreSeason_data()
    {
        QTest::addColumn<QString>("centre");
        QTest::addColumn<QString>("season");
        QTest::addColumn<QString>("relative");
        // Without a centre the season is ignored: 2019 adds no level and the result is the data
        // root itself.
        QTest::newRow("empty centre gives the root") << ""
                                                     << "2019"
                                                     << "";
        QTest::newRow("empty season") << "Club"
                                      << ""
                                      << "Club/";
        QTest::newRow("both") << "Club"
                              << "2019"
                              << "Club/2019/";
        QTest::newRow("unsafe centre") << "North/South"
                                       << "2019"
                                       << "North_South/2019/";
        QTest::newRow("unsafe season") << "Club"
                                       << "2019/20"
                                       << "Club/2019_20/";
        // As folder levels, .. and . would mean the parent and the same folder, so their dots
        // become underscores: .. gives __ and . gives _.
        QTest::newRow("dot names stay inside") << ".."
                                               << "."
                                               << "__/_/";
    }
    void centreSeason()
    {
        QFETCH(QString, centre);
        QFETCH(QString, season);
        QFETCH(QString, relative);
        QCOMPARE(GetCentreSeasonFolder(centre, season), root() + relative);
        QVERIFY(QDir(root() + relative).exists());
        // A missing season must not leave a substitute level behind, so the centre folder is
        // expected to be empty.
        if (!centre.isEmpty() && season.isEmpty())
            QCOMPARE(entries(root() + relative), QStringList());
    }

    void getters_data()
    {
        using Getter = std::function<QString()>;
        // QFETCH in getters() must name the same type as this column, which is why the alias is
        // repeated there.
        QTest::addColumn<Getter>("getter");
        QTest::addColumn<QString>("relative");
        // Copied into the lambdas with [=], because they run in getters() after this function has
        // returned and its locals are gone.
        const QString c = QStringLiteral("North/South"), s = QStringLiteral("2019");
        QTest::newRow("user data") << Getter([=] { return GetUserDataFolder(c, s); }) << "North_South/2019/UserData/";
        QTest::newRow("non-gated") << Getter([=] { return GetNonGatedFolder(c, s); }) << "North_South/2019/NonGated/";
        QTest::newRow("gated") << Getter([=] { return GetGatedFolder(c, s); }) << "North_South/2019/Gated/";
        QTest::newRow("trigger") << Getter([=] { return GetTriggerFolder(c, s); }) << "North_South/2019/Trigger/";
        QTest::newRow("meet manager") << Getter([=] { return GetMeetManagerFolder(c, s); })
                                      << "North_South/2019/MeetManager/";
        QTest::newRow("pack") << Getter([=] { return GetPackFolder(c, s); }) << "North_South/2019/Pack/";
        QTest::newRow("results") << Getter([=] { return GetResultsFolder(c, s, "16-05-2019"); })
                                 << "North_South/2019/Results/16-05-2019/";
        // Replacing the slash is enough here: ../x becomes .._x, an ordinary name that no longer
        // climbs out of Results.
        QTest::newRow("results name kept inside")
            << Getter([=] { return GetResultsFolder(c, s, "../x"); }) << "North_South/2019/Results/.._x/";
        // With an empty centre the season is dropped, so this is the same folder as the shared
        // user data in the next row.
        QTest::newRow("no centre user data") << Getter([] { return GetUserDataFolder("", "2019"); }) << "UserData/";
        QTest::newRow("shared user data") << Getter([] { return GetSharedUserDataFolder(); }) << "UserData/";
        // The backup folders hang directly from the data root, by computer and day, and take no
        // centre or season.
        QTest::newRow("gated network backup")
            << Getter([] { return GetGatedNetworkBackupFolder("PC-1", "16-05-2019"); })
            << "Gated/Network Backup/PC-1/16-05-2019/";
        QTest::newRow("trigger network backup")
            << Getter([] { return GetTriggerNetworkBackupFolder("PC-1", "16-05-2019"); })
            << "Trigger/Network Backup/PC-1/16-05-2019/";
        QTest::newRow("backup computer kept inside")
            << Getter([] { return GetGatedNetworkBackupFolder("..", ".."); }) << "Gated/Network Backup/__/__/";
        QTest::newRow("KTB201D") << Getter([] { return GetKTB201DFolder(); }) << "KTB201D/";
        QTest::newRow("KTB301D") << Getter([] { return GetKTB301DFolder(); }) << "KTB301D/";
        QTest::newRow("photo finish") << Getter([] { return GetPhotoFinishFolder(); }) << "PhotoFinish/";
        QTest::newRow("FinishLynx") << Getter([] { return GetFinishLynxFolder(); }) << "FinishLynx/";
        QTest::newRow("Quantum") << Getter([] { return GetQuantumFolder(); }) << "Quantum/";
        QTest::newRow("acceleration") << Getter([] { return GetAccelerationFolder(); }) << "Acceleration/";
    }
    void getters()
    {
        using Getter = std::function<QString()>;
        QFETCH(Getter, getter);
        QFETCH(QString, relative);
        // The getter has to run before the checks on disk, because calling it is what creates the
        // folder.
        QCOMPARE(getter(), root() + relative);
        QVERIFY(QDir(root() + relative).exists());
        // Nothing below the folder it names.
        QCOMPARE(entries(root() + relative), QStringList());
    }

    void sharedFileNames()
    {
        QCOMPARE(GetCentreListFileName(), root() + QStringLiteral("UserData/centre_list.dat"));
        QCOMPARE(GetAnnouncementsFileName(), root() + QStringLiteral("UserData/announcements.dat"));
        QVERIFY(QDir(root() + QStringLiteral("UserData")).exists());
        // Asking for the name makes the UserData folder but not the file, so a caller must expect
        // the file to be absent.
        QVERIFY(!QFile::exists(GetCentreListFileName()));
    }

    void longNamesAreShortenedToOneLevel_data()
    {
        // The limit counts UTF-8 bytes, not characters: 300 letters are 300 bytes, 90 CJK
        // characters at 3 bytes are 270, and 64 emoji at 4 bytes are 256, a single byte over 255.
        QTest::addColumn<QString>("centre");
        QTest::addColumn<QString>("season");
        QTest::newRow("300 ASCII letters") << QString(300, QLatin1Char('A')) << "2019";
        QTest::newRow("90 CJK characters") << QString(90, QChar(0x4E2D)) << "2019";
        // 86 characters of 2 bytes and 200 of 1 byte make 372 bytes. Here the season, not the
        // centre, is the level that has to be cut.
        QTest::newRow("long season too") << "Club" << QString(86, QChar(0x00E9)) + QString(200, QLatin1Char('s'));
        // Characters outside the basic plane: a cut may never split a pair.
        QTest::newRow("64 emoji") << QString::fromUcs4(std::u32string(64, U'\U0001F3C3').data(), 64) << "2019";
    }
    void longNamesAreShortenedToOneLevel()
    {
        QFETCH(QString, centre);
        QFETCH(QString, season);
        const QString folder = GetUserDataFolder(centre, season);
        QVERIFY(QDir(folder).exists());
        QFile file(folder + QStringLiteral("member_list.dat"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The trailing slash would give an empty last part, which is skipped; centre, season and
        // UserData remain.
        QStringList levels = folder.mid(root().size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QCOMPARE(levels.size(), 3);
        for (const QString &level : levels) {
            QVERIFY(level.toUtf8().size() <= 255);
            // Half a surrogate pair has no valid UTF-8 form, so a cut through a pair cannot
            // survive the round trip below.
            QVERIFY(!level.contains(QChar(QChar::ReplacementCharacter)));
            QCOMPARE(QString::fromUtf8(level.toUtf8()), level); // whole characters only
        }
        // The same name finds the same folder again.
        QCOMPARE(GetUserDataFolder(centre, season), folder);
    }

    // Both names are 281 bytes long and differ only in their last character, which lies beyond the
    // cut.
    void shortenedNamesStayApart()
    {
        const QString common(280, QLatin1Char('x'));
        const QString a = ShortenFileNameLevel(common + QLatin1Char('a'));
        const QString b = ShortenFileNameLevel(common + QLatin1Char('b'));
        QVERIFY(a != b);
        QCOMPARE(a.toUtf8().size(), 255);
        // 246 kept characters and the ~ make 247 of the 255 bytes, so the difference between a and
        // b must lie in the last 8.
        QVERIFY(a.startsWith(QString(246, QLatin1Char('x')) + QLatin1Char('~')));
        // The limit itself is allowed: a name of exactly 255 bytes comes back unchanged.
        QCOMPARE(ShortenFileNameLevel(QString(255, QLatin1Char('y'))), QString(255, QLatin1Char('y')));
        QVERIFY(GetCentreSeasonFolder(common + QLatin1Char('a'), QString()) !=
                GetCentreSeasonFolder(common + QLatin1Char('b'), QString()));
        QCOMPARE(entries(root()).size(), 2);
    }

    // A name with an extension: cut before the extension, which stays whole.
    void longNamesKeepTheirExtension_data()
    {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("expected"); // empty: cut
        QTest::newRow("short") << "a/b"
                               << "a_b.kde";
        // With the four bytes of .kde the two long names come to 304 and 274 bytes, both over the
        // limit.
        QTest::newRow("300 letters") << QString(300, QLatin1Char('x')) << QString();
        QTest::newRow("90 CJK characters") << QString(90, QChar(0x4E2D)) << QString();
    }
    void longNamesKeepTheirExtension()
    {
        QFETCH(QString, stem);
        QFETCH(QString, expected);
        const QString name = MakeSafeFileName(stem, QStringLiteral(".kde"));
        if (!expected.isEmpty()) {
            QCOMPARE(name, expected);
            return;
        }
        QVERIFY2(name.endsWith(QStringLiteral(".kde")), qPrintable(name));
        QVERIFY(name.toUtf8().size() <= 255);
        QCOMPARE(QString::fromUtf8(name.toUtf8()), name);
        // The added 2 falls in the part that is cut away, yet the name must change, or two long
        // stems would end up in one file.
        QVERIFY(name != MakeSafeFileName(stem + QLatin1Char('2'), QStringLiteral(".kde")));
    }

    void folderThatCannotBeMadeIsTold()
    {
        // A file where the centre's folder should be.
        QDir().mkpath(root());
        // A plain file that holds the name Club keeps the folder of that name from being made, and
        // with it 2019 and UserData below.
        QFile blocker(root() + QStringLiteral("Club"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Texts gathered by earlier tests would otherwise be counted below.
        DialogGateway::clearShownTexts();
        GetUserDataFolder(QStringLiteral("Club"), QStringLiteral("2019"));
        GetUserDataFolder(QStringLiteral("Club"), QStringLiteral("2019"));
        const QStringList shown = DialogGateway::shownTexts();
        QCOMPARE(shown.size(), 1); // once, and not again for the levels below it
        QVERIFY2(shown.first().contains(QDir::toNativeSeparators(root() + QStringLiteral("Club"))) &&
                     shown.first().contains(QStringLiteral("could not be created")),
                 qPrintable(shown.first()));
    }

    void onlyTheNamedLevelsAreCreated()
    {
        GetUserDataFolder(QStringLiteral("Club"), QStringLiteral("2019"));
        QCOMPARE(entries(root()), QStringList{"Club"});
        QCOMPARE(entries(root() + QStringLiteral("Club")), QStringList{"2019"});
        QCOMPARE(entries(root() + QStringLiteral("Club/2019")), QStringList{"UserData"});
    }

    // Only an existing file is cut back to its folder, with the slash kept. A folder, or a path to
    // a missing file, comes back unchanged, so the result may still end in a file name.
    void trimToFolder()
    {
        const QString folder = GetSharedUserDataFolder();
        const QString file = folder + QStringLiteral("x.dat");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(TrimToFolderIfFileExists(file), folder);
        QCOMPARE(TrimToFolderIfFileExists(folder), folder);
        QCOMPARE(TrimToFolderIfFileExists(folder + QStringLiteral("missing.dat")),
                 folder + QStringLiteral("missing.dat"));
    }

    void versionTexts()
    {
        // One version number at two, four and three parts. The texts are fixed, so raising the
        // version means changing them here too.
        QCOMPARE(GetVersionMajorMinor(), QStringLiteral("3.21"));
        QCOMPARE(GetVersionFull(), QStringLiteral("3.21.92.0"));
        QCOMPARE(GetVersionThreePart(), QStringLiteral("3.21.92"));
    }

    void currentCentreAndSeason()
    {
        TTRegForm settings;
        // The getters without arguments take centre and season from the form behind this global
        // pointer.
        TRegForm = &settings;
        settings.SetCentreName(QStringLiteral("North/South"));
        settings.SetCentreSeason(QStringLiteral("2019"));
        // A fixed day makes the expected folder 16-05-2019 whenever the test runs.
        PlatformClock::setNow(QDateTime(QDate(2019, 5, 16), QTime(9, 30)));
        const QString cs = root() + QStringLiteral("North_South/2019/");

        QCOMPARE(GetUserDataFolder(), cs + QStringLiteral("UserData/"));
        QCOMPARE(GetCurrentMeetManagerFolder(), cs + QStringLiteral("MeetManager/"));
        // Unlike the Pack getters below, this one makes its day folder at once.
        QCOMPARE(GetTodayMeetManagerFolder(), cs + QStringLiteral("MeetManager/16-05-2019/"));
        QVERIFY(QDir(cs + QStringLiteral("MeetManager/16-05-2019")).exists());
        QCOMPARE(GetWebEventsFileName(QStringLiteral("Season")), cs + QStringLiteral("Results/Season/events.dat"));
        QCOMPARE(GetWebResultsFileName(QStringLiteral("Season")), cs + QStringLiteral("Results/Season/results.dat"));

        // Day folders below Pack are made by whoever first writes a file there.
        QCOMPARE(GetCurrentPackFolder(), cs + QStringLiteral("Pack/"));
        QCOMPARE(GetFeedbackFileName(QStringLiteral("16-05-2019")),
                 cs + QStringLiteral("Pack/16-05-2019/feedback.dat"));
        QCOMPARE(GetUnitConfigurationFileName(QStringLiteral("16-05-2019")),
                 cs + QStringLiteral("Pack/16-05-2019/unit_configuration.dat"));
        QCOMPARE(entries(cs + QStringLiteral("Pack")), QStringList());
        const QString crossCountry = cs + QStringLiteral("Pack/16-05-2019/CrossCountry/");
        QCOMPARE(GetTodayCrossCountryFolder(), crossCountry);
        QVERIFY(!QDir(cs + QStringLiteral("Pack/16-05-2019")).exists());
        // CrossCountry is made only when its day folder exists, so the same path now appears on
        // disk. Midnight gives the same folder as 9:30, since only the date counts.
        QVERIFY(QDir().mkdir(cs + QStringLiteral("Pack/16-05-2019")));
        QCOMPARE(GetCrossCountryFolder(QDateTime(QDate(2019, 5, 16), QTime(0, 0))), crossCountry);
        QVERIFY(QDir(crossCountry).exists());

        settings.SetCentreSeason(QString());
        // An empty season drops just its own level; the centre stays in the path.
        QCOMPARE(GetUserDataFolder(), root() + QStringLiteral("North_South/UserData/"));
        TRegForm = nullptr;
        PlatformClock::useSystem();
        // With no form set, the result is the same as for an empty centre.
        QCOMPARE(GetUserDataFolder(), root() + QStringLiteral("UserData/"));
    }

    void computerName()
    {
        const QString name = GetLocalComputerName();
        // An empty name would pass startsWith() below, so it is ruled out first. A long host name
        // may be cut at its end but not altered otherwise.
        QVERIFY(!name.isEmpty());
        QVERIFY(name.size() <= 15);
        QVERIFY(QSysInfo::machineHostName().startsWith(name));
    }
};

// The Q_OBJECT class stands in a .cpp file, so its moc output has to be included here, after the
// class.
VELMORA_TEST_MAIN(TestAppversion)
#include "tst_appversion.moc"
