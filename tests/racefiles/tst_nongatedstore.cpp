// The historical non-gated race data store: the "HVNGR" reader, the race
// limit, the merge with the network-backup copy and the window's frame.

#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/TClickImage.h"
#include "platform/DialogGateway.h"
#include "racefiles/vlmAccelerationEditor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

namespace {

using TestSupport::writeFile;

using Entry = std::array<QByteArray, 3>; // field 1 (time), field 3, field 8

// One record: the header line, seven information lines, the heads and the
// entries, each line ten fields followed by commas, filled to 519 lines.
QByteArray record(const QByteArray &header, const QByteArray &id, const QList<Entry> &entries, bool oldLayout = false,
                  bool withLastLine = true)
{
    // Pads a short field list with empty fields up to NONGATED_FIELD_COUNT, so callers give only
    // the leading ones. The list is taken by value because it is grown here.
    auto line = [](QList<QByteArray> fields) {
        while (fields.size() < NONGATED_FIELD_COUNT)
            fields.append(QByteArray());
        return fields.join(',') + ",\r\n";
    };
    // The header is laid out by hand and not through line(), since it arrives with its own commas
    // in it, as in "HVNGR,Cv2", and its last field is a space.
    QByteArray out = header + ",,,,,,,, ,\r\n";
    out += line({"Race ID:", id});
    for (int i = 2; i < 8; ++i)
        out += line({"Info " + QByteArray::number(i)});
    // The two layouts differ in where Status and Extras stand: the old one has Extras in field 3
    // and no Status head at all, the current one has Status in field 3 and Extras in field 8.
    out += oldLayout ? line({"Lane", "Time", "Place", "Extras", "", "", "", "", ""})
                     : line({"Lane", "Time", "Place", "Status", "", "", "", "", "Extras"});
    // Nine lines are written by now: header, race ID, six information lines and the heads. The
    // first entry is therefore row 9, and rows - 8 gives it lane number 1.
    int rows = 9;
    for (const Entry &e : entries) {
        out += line({QByteArray::number(rows - 8), e[0], "", e[1], "", "", "", "", e[2]});
        ++rows;
    }
    // Stops one line short of a full record, so that the last line can be left out on request. The
    // count starts from the entries already written, which keeps the record length the same
    // however many there are.
    for (; rows < NONGATED_ROW_COUNT - 1; ++rows)
        out += line({});
    if (withLastLine)
        out += line({});
    return out;
}

// Takes the race ID from row 1, field 1 of each loaded record, in load order. Comparing these
// lists checks which records were loaded and their order at once.
QStringList idsOf(const TvlmAccelerationEditorForm &form)
{
    QStringList ids;
    for (const s_csv_acceleration &r : form.races)
        ids << r.row[1][1];
    return ids;
}

} // namespace

// Each test writes its own day file under the temporary folder, loads it into a fresh form and
// inspects the form's races. The folder lasts as long as the test object, so init() has to clear
// what the previous test left in it.
class TestNonGatedStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The folder above the file is named after the race day; networkBackupMerge() relies on the
    // same 16-05-2019 when it asks for the backup folder.
    QString localFile() const { return m_dir.filePath(QStringLiteral("NonGated/16-05-2019/HV_NonGated.kdc")); }

  private slots:
    // Qt Test runs this before every test function and every data row, so neither files nor dialog
    // answers and texts carry over from one row to the next.
    void init()
    {
        QDir(m_dir.filePath(QStringLiteral("NonGated"))).removeRecursively();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
    }

    void reader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("ids");
        const QByteArray a = record("HVNGR,Cv2", "A", {});
        const QByteArray b = record("HVNGR,Sv2", "B", {});
        // The text line, the empty line and the header with version Xv2 must all be passed over
        // without disturbing the records around them. Both Cv2 and Sv2 start a record.
        QTest::newRow("lines before and between records")
            << ("x,y\r\n" + a + "\r\nHVNGR,Xv2,\r\n" + b) << QStringList{"A", "B"};
        // Tag and version are matched by how they begin: HVNGRX and Cv2x still count as a header,
        // while HVGR in the next row does not.
        QTest::newRow("longer tag and version") << record("HVNGRX,Cv2x", "L", {}) << QStringList{"L"};
        QTest::newRow("gated header is not one") << record("HVGR,Cv2", "G", {}) << QStringList{};
        // A record that lacks just its final line is still kept, whereas the next row, cut after
        // 2000 bytes and so hundreds of lines short, is dropped. The whole record before it stays
        // loaded in both cases.
        QTest::newRow("last record without its 520th line")
            << (a + record("HVNGR,Cv2", "C", {}, false, false)) << QStringList{"A", "C"};
        QTest::newRow("record cut short") << (a + record("HVNGR,Cv2", "C", {}).left(2000)) << QStringList{"A"};
    }
    void reader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, ids);
        writeFile(localFile(), bytes);
        TvlmAccelerationEditorForm form;
        QVERIFY(form.LoadRaceFile(localFile()));
        QCOMPARE(idsOf(form), ids);
        QCOMPARE(form.raceCount, int(ids.size()));
    }

    void statusRuleAndOldLayout_data()
    {
        QTest::addColumn<bool>("oldLayout");
        QTest::newRow("current layout") << false;
        QTest::newRow("old layout") << true;
    }
    void statusRuleAndOldLayout()
    {
        QFETCH(bool, oldLayout);
        // In the old layout the file holds the extras in field 3 and the
        // status in field 8.
        auto entry = [&](const QByteArray &time, const QByteArray &status, const QByteArray &extras) {
            // Swaps the two values for the old layout, so both data rows describe the same race
            // and share the expectations below.
            return oldLayout ? Entry{time, extras, status} : Entry{time, status, extras};
        };
        // The four entries cover the status rule: a time with no status reads as OK, DNF is kept,
        // the unknown word Late becomes OK, and an entry without a time keeps an empty status.
        writeFile(localFile(), record("HVNGR,Cv2", "S",
                                      {entry("00:01:02.30", "", "P"), entry("00:01:03.00", "DNF", ""),
                                       entry("00:01:04.00", "Late", "U"), entry("", "", "")},
                                      oldLayout));
        TvlmAccelerationEditorForm form;
        QVERIFY(form.LoadRaceFile(localFile()));
        QCOMPARE(form.raceCount, 1);
        const s_csv_acceleration &r = form.races.at(0);
        // Row 8 holds the heads and the entries follow from row 9. Even the heads of an old file
        // must come out in the current order, so code using the rows needs to know one layout
        // only.
        QCOMPARE(r.row[8][3], QStringLiteral("Status"));
        QCOMPARE(r.row[8][8], QStringLiteral("Extras"));
        QCOMPARE(r.row[9][3], QStringLiteral("OK"));
        QCOMPARE(r.row[9][8], QStringLiteral("P"));
        QCOMPARE(r.row[10][3], QStringLiteral("DNF"));
        QCOMPARE(r.row[11][3], QStringLiteral("OK"));
        QCOMPARE(r.row[11][8], QStringLiteral("U"));
        QCOMPARE(r.row[12][1], QString());
        QCOMPARE(r.row[12][3], QString());
        // Row 519 is the last line of a 520-line record, so this reaches the end of the filled
        // part.
        QCOMPARE(r.row[519][0], QString());
    }

    void raceLimit_data()
    {
        QTest::addColumn<int>("inFile");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<bool>("message");
        QTest::newRow("99") << 99 << 99 << false;
        // The message comes on reaching the limit, not on passing it: 100 races all load and still
        // raise it. With 101 the last race is left out and the message is shown once.
        QTest::newRow("exactly 100") << 100 << 100 << true;
        QTest::newRow("101") << 101 << 100 << true;
    }
    void raceLimit()
    {
        QFETCH(int, inFile);
        QFETCH(int, loaded);
        QFETCH(bool, message);
        QByteArray bytes;
        const QByteArray one = record("HVNGR,Cv2", "R", {});
        for (int i = 0; i < inFile; ++i)
            bytes += one;
        writeFile(localFile(), bytes);
        // The answer has to be queued before loading, because the message is raised inside
        // LoadRaceFile().
        DialogGateway::addAnswer(QStringLiteral("Race limit (100) reached"), QStringLiteral("OK"));
        TvlmAccelerationEditorForm form;
        QVERIFY(form.LoadRaceFile(localFile()));
        QCOMPARE(form.raceCount, loaded);
        QCOMPARE(DialogGateway::shownTexts().size(), message ? 1 : 0);
    }

    // The shown form reloads the file when its write time changes.
    void watchReloads()
    {
        writeFile(localFile(), record("HVNGR,Cv2", "A", {}));
        TvlmAccelerationEditorForm form;
        form.show();
        QVERIFY(form.LoadRaceFile(localFile()));
        QVERIFY(form.TimerCheckFile->isActive());
        // A check with the file untouched must leave the loaded race as it is, neither adding it
        // again nor dropping it.
        form.TimerCheckFileTimer();
        QCOMPARE(form.raceCount, 1);

        writeFile(localFile(), record("HVNGR,Cv2", "A", {}) + record("HVNGR,Cv2", "B", {}));
        QFile f(localFile());
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The write time is moved five seconds ahead, because two writes in quick succession could
        // carry the same time and the change would go unseen.
        QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(5), QFileDevice::FileModificationTime));
        f.close();
        form.TimerCheckFileTimer();
        QCOMPARE(idsOf(form), (QStringList{"A", "B"}));
        QVERIFY(form.TimerCheckFile->isActive());

        // Hiding the form does not have to stop the timer at once; the next check finds the form
        // hidden and stops it.
        form.hide();
        form.TimerCheckFileTimer();
        QVERIFY(!form.TimerCheckFile->isActive());
    }

    // The window is an empty frame: the five pictures along the top right,
    // help and settings handed to the program host's links, close hides,
    // maximise and back, and a resize keeps the panel centred.
    void windowFrame()
    {
        TvlmAccelerationEditorForm form;
        int helps = 0;
        int settings = 0;
        form.OnHelp = [&] { ++helps; };
        form.OnSettings = [&] { ++settings; };
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(form.size(), QSize(350, 250));
        QList<int> xs;
        for (QWidget *b : {form.ButtonHelp, form.ButtonSettings, form.ButtonMinimize, form.ButtonMaximize,
                           form.ButtonClose}) {
            QVERIFY(b->isVisible());
            QCOMPARE(b->y(), 0);
            xs << b->x();
        }
        // The buttons stand 50 apart and end at the right edge: in a window 350 wide, Close is at
        // 300 and Help at 100.
        QCOMPARE(xs, (QList<int>{100, 150, 200, 250, 300}));

        QTest::mouseClick(form.ButtonHelp, Qt::LeftButton);
        QTest::mouseClick(form.ButtonSettings, Qt::LeftButton);
        QCOMPARE(helps, 1);
        QCOMPARE(settings, 1);

        const QRect before = form.geometry();
        QTest::mouseClick(form.ButtonMaximize, Qt::LeftButton);
        // The window system may apply the new geometry later, so the test polls for it instead of
        // comparing at once.
        QTRY_VERIFY(form.geometry() != before);
        QCOMPARE(form.ButtonClose->x(), form.width() - 50);
        QTest::mouseClick(form.ButtonMaximize, Qt::LeftButton);
        QTRY_COMPARE(form.geometry(), before);

        form.resize(600, 400);
        QTRY_COMPARE(form.width(), 600);
        QCOMPARE(form.PanelForm->x(), (600 - form.PanelForm->width()) / 2);
        QCOMPARE(form.BG->geometry(), form.rect());
        // The row of buttons follows the right edge: 600 - 250 = 350 for Help, the leftmost of the
        // five.
        QCOMPARE(form.ButtonHelp->x(), 350);

        QTest::mouseClick(form.ButtonClose, Qt::LeftButton);
        QVERIFY(!form.isVisible());
    }

    // A share file of three records whose backup copy holds two: the first
    // two come from the backup, the third from the file.
    void networkBackupMerge()
    {
        writeFile(localFile(),
                  record("HVNGR,Cv2", "F1", {}) + record("HVNGR,Cv2", "F2", {}) + record("HVNGR,Cv2", "F3", {}));
        // A second leading slash turns the local path into the form of a network path: /tmp/x
        // becomes //tmp/x, with tmp in the place of the server name. Section 1 below picks that
        // name, as section 0 is the empty text before the first slash.
        const QString share = QLatin1Char('/') + localFile();
        const QString server = localFile().section(QLatin1Char('/'), 1, 1);
        const QString backup = GetNonGatedNetworkBackupFolder(server, QStringLiteral("16-05-2019"));
        writeFile(backup + QStringLiteral("HV_NonGated.kdc"),
                  record("HVNGR,Cv2", "B1", {}) + record("HVNGR,Cv2", "B2", {}));

        TvlmAccelerationEditorForm form;
        QVERIFY(form.LoadRaceFile(share));
        QVERIFY(form.onNetwork);
        QCOMPARE(form.GetNetworkBackupFolder(), backup);
        QCOMPARE(idsOf(form), (QStringList{"B1", "B2", "F3"}));
        QCOMPARE(form.raceCount, 3);

        // The same file opened by its plain local path must ignore the backup, although the backup
        // is still there.
        TvlmAccelerationEditorForm local;
        QVERIFY(local.LoadRaceFile(localFile()));
        QCOMPARE(idsOf(local), (QStringList{"F1", "F2", "F3"}));
    }
};

// The Q_OBJECT class is defined in a source file, so its moc output has to be included after it.
VELMORA_TEST_MAIN(TestNonGatedStore)
#include "tst_nongatedstore.moc"
