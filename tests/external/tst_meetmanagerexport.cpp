/*
 * Exports races through ExportMeetManagerResult and compares the resulting .hw7 file byte for
 * byte. The two forms are created once and published through the globals TRegForm and
 * vlmSharedRaceForm. Before each test the start list path is set inside a temporary folder, and
 * the export takes its target folder from that path. The tests build a race in memory with race()
 * and lane(), export it under its event code and fetch the bytes again with read().
 */
#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "external/MeetManagerFiles.h"
#include "racefiles/GatedRaceData.h"
#include "radio/vlmSharedRace.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// The Meet Manager result file: its first line from the event name, the
// rows by place and lane, the trimmed times, and where it may be written.
class TestMeetManagerExport : public QObject
{
    Q_OBJECT

    QTemporaryDir Folder;
    TvlmSharedRaceForm *shared = nullptr;

    // Leaves all lanes unfilled, so a race exported straight from here gives the first line alone.
    static s_gated_race_data race(const QString &event)
    {
        s_gated_race_data r;
        r.race.event_code = event;
        r.race.title = QStringLiteral("100m Boys");
        return r;
    }

    // The index n is also the lane number in the exported row, and ms is in milliseconds: 9870
    // comes out as 9.87. Place 0 means no place. The index is not range-checked here.
    static void lane(s_gated_race_data &r, int n, int place, qint32 ms, const QString &surname)
    {
        s_lane_data &l = r.lanes[size_t(n)];
        l.place = quint8(place);
        l.time[0] = ms;
        l.text[LANE_TEXT_SURNAME].text = surname;
        l.text[LANE_TEXT_FIRST].text = QStringLiteral("A");
        l.text[LANE_TEXT_CLUB].text = QStringLiteral("C");
    }

    // A file that cannot be opened reads as empty, which differs from any expected content and so
    // fails the comparison.
    QByteArray read(const QString &name)
    {
        QFile f(Folder.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

  private slots:
    void initTestCase()
    {
        QVERIFY(Folder.isValid());
        TRegForm = new TTRegForm;
        shared = new TvlmSharedRaceForm;
        vlmSharedRaceForm = shared;
    }

    // Runs again before each data row, so a path changed by one test does not reach the next. The
    // start list itself need not exist, just its folder.
    void init() { TRegForm->SetMeetManagerFile(Folder.filePath(QStringLiteral("startlist.csv"))); }

    void firstLineFromTheEventName_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QByteArray>("line");
        // "12-301" splits into "12-" up to the dash, round 3 from the digit after it, and heat 1
        // from "01".
        QTest::newRow("event, round, heat") << "12-301" << QByteArray("12-,3,1,100m Boys,-,m/s,OFFICIAL\r\n");
        QTest::newRow("trailing R") << "12-301R" << QByteArray("12-,3,1,100m Boys,-,m/s,OFFICIAL\r\n");
        // With no dash the first field stays empty, the whole code moves to the second and the
        // heat is 0.
        QTest::newRow("no dash") << "5" << QByteArray(",5,0,100m Boys,-,m/s,OFFICIAL\r\n");
        QTest::newRow("round not a digit") << "7-A2" << QByteArray("7-,0,2,100m Boys,-,m/s,OFFICIAL\r\n");
    }
    void firstLineFromTheEventName()
    {
        QFETCH(QString, event);
        QFETCH(QByteArray, line);
        shared->Part<TMeetManagerFiles>().ExportMeetManagerResult(race(event), nullptr);
        QCOMPARE(read(event + QStringLiteral(".hw7")), line);
    }

    void rowsByPlaceThenLaneWithTrimmedTimes()
    {
        s_gated_race_data r = race(QStringLiteral("3-101"));
        // Lanes 2 and 4 share place 2, and the lane number breaks the tie, not the time: 1:05.43
        // stands before 9.87. The lane without a place and the one at index 46 give no row.
        lane(r, 4, 2, 9870, QStringLiteral("Four"));
        lane(r, 1, 1, 500, QStringLiteral("One"));
        lane(r, 2, 2, 65430, QStringLiteral("Two"));
        lane(r, 3, 0, 12000, QStringLiteral("NoPlace"));
        lane(r, 46, 1, 1000, QStringLiteral("Beyond"));
        shared->Part<TMeetManagerFiles>().ExportMeetManagerResult(r, nullptr);
        QCOMPARE(read(QStringLiteral("3-101.hw7")), QByteArray("3-,1,1,100m Boys,-,m/s,OFFICIAL\r\n"
                                                               "1,0,1,One,A,C,0.50\r\n"
                                                               "2,0,2,Two,A,C,1:05.43\r\n"
                                                               "2,0,4,Four,A,C,9.87\r\n"));
    }

    void nothingIsWrittenOutsideTheStartListFolder()
    {
        // A start list that names no folder that exists: no file, no message.
        TRegForm->SetMeetManagerFile(Folder.filePath(QStringLiteral("gone/startlist.csv")));
        shared->Part<TMeetManagerFiles>().ExportMeetManagerResult(race(QStringLiteral("1-101")), nullptr);
        QVERIFY(!QFile::exists(Folder.filePath(QStringLiteral("gone"))));
        QVERIFY(!QFile::exists(Folder.filePath(QStringLiteral("1-101.hw7"))));

        // An event code with a path in it stays a file name in the folder.
        TRegForm->SetMeetManagerFile(Folder.filePath(QStringLiteral("sub/startlist.csv")));
        QVERIFY(QDir(Folder.path()).mkpath(QStringLiteral("sub")));
        // The slash becomes an underscore, so "../escape" is written as ".._escape.hw7" in sub and
        // not one folder up.
        shared->Part<TMeetManagerFiles>().ExportMeetManagerResult(race(QStringLiteral("../escape")), nullptr);
        QVERIFY(!QFile::exists(Folder.filePath(QStringLiteral("escape.hw7"))));
        QVERIFY(QFile::exists(Folder.filePath(QStringLiteral("sub/.._escape.hw7"))));
    }
};

VELMORA_TEST_MAIN(TestMeetManagerExport)
#include "tst_meetmanagerexport.moc"
