// The gated race store on its own, without a window: it reads and rewrites
// the file, and tells the view it is given what to show.

#include "TestSupport.h"

#include "racefiles/CSVGatedStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using TestSupport::writeFile;
using TestSupport::readFile;

s_csv_gated race(const QString &id, const QString &event)
{
    s_csv_gated r;
    TGatedRaceStore::InitRaceRecord(r);
    r.line[1][1] = id;
    r.line[2][1] = QStringLiteral("16/05/2019");
    r.line[6][5] = event;
    s_csv_gated_row &lane = r.line[GATED_HEAD_LINE + 1];
    lane[GATED_LANE] = QStringLiteral("1");
    lane[GATED_TIME] = QStringLiteral("00:00:12.34");
    lane[GATED_STATUS] = QStringLiteral("OK");
    return r;
}

// Records what the store asks of its window.
class RecordingView : public IGatedRaceView
{
  public:
    QStringList calls;
    bool watchRunning = false;

    void ShowCurrentFile(const QString &path) override { calls << QStringLiteral("file ") + path; }
    void SelectFileDay() override { calls << QStringLiteral("day"); }
    void StartFileWatch() override
    {
        watchRunning = true;
        calls << QStringLiteral("watch on");
    }
    void StopFileWatch() override
    {
        watchRunning = false;
        calls << QStringLiteral("watch off");
    }
    bool FileWatchRunning() const override { return watchRunning; }
    void HandleFileChanged() override { calls << QStringLiteral("changed"); }
    void UpdateRaceListItems() override { calls << QStringLiteral("items"); }
    void FillRaceLists() override { calls << QStringLiteral("lists"); }
    void ShowSavedNotice() override { calls << QStringLiteral("saved"); }
    void ShowSaveFailed(const QString &path) override { calls << QStringLiteral("not saved ") + path; }
};

} // namespace

class TestGatedRaceStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path() const { return m_dir.filePath(QStringLiteral("Gated/16-05-2019/race.kdc")); }

  private slots:
    void init() { QDir(m_dir.filePath(QStringLiteral("Gated"))).removeRecursively(); }

    // Without a window the store still loads, numbers, edits and rewrites
    // the file, and keeps its stamp so the rewrite is not taken for an
    // outside change.
    void storeWithoutViewRoundTrips()
    {
        const QByteArray original = GatedRecordBytes(race(QStringLiteral("R1"), QStringLiteral("100m"))) +
                                    GatedRecordBytes(race(QStringLiteral("R2"), QStringLiteral("100m"))) +
                                    GatedRecordBytes(race(QStringLiteral("R3"), QStringLiteral("200m")));
        QVERIFY(writeFile(path(), original));

        TGatedRaceStore store(nullptr);
        QVERIFY(store.LoadRaceFile(path()));
        QCOMPARE(store.raceCount, 3);
        QCOMPARE(store.races.at(1).line[1][1], QStringLiteral("R2"));
        // Races of the same event, age, gender, round and division count up.
        QCOMPARE(store.races.at(0).line[4][3], QStringLiteral("1"));
        QCOMPARE(store.races.at(1).line[4][3], QStringLiteral("2"));
        QCOMPARE(store.races.at(2).line[4][3], QStringLiteral("1"));
        QVERIFY(!store.fileChangedOnDisk());

        store.editRace = 1;
        store.races[1].line[GATED_HEAD_LINE + 1][GATED_STATUS] = QStringLiteral("DNF");
        QVERIFY(store.SaveFile());
        QVERIFY(!store.fileChangedOnDisk());

        const QByteArray written = readFile(path());
        QCOMPARE(written.count("HVGR,Cv2,"), 3);
        QCOMPARE(written.count(",DNF,"), 1);
        // The edited race's own backup in the day folder's Backup folder.
        QVERIFY(QFileInfo::exists(m_dir.filePath(QStringLiteral("Gated/16-05-2019/Backup/HV_Gated_R2.kdc"))));

        TGatedRaceStore again(nullptr);
        QVERIFY(again.LoadRaceFile(path()));
        QCOMPARE(again.raceCount, 3);
        QCOMPARE(again.races.at(1).line[GATED_HEAD_LINE + 1][GATED_STATUS], QStringLiteral("DNF"));
    }

    // What the window is told: the file and its watch when a file is set, the
    // lists after a load, an outside change when the same file is set again,
    // and the outcome of a save.
    void viewHearsWhatChanged()
    {
        QVERIFY(writeFile(path(), GatedRecordBytes(race(QStringLiteral("R1"), QStringLiteral("100m")))));
        RecordingView view;
        TGatedRaceStore store(&view);

        QVERIFY(store.LoadRaceFile(path()));
        QCOMPARE(view.calls, (QStringList{QStringLiteral("file ") + path(), QStringLiteral("watch on"),
                                          QStringLiteral("day"), QStringLiteral("items")}));

        view.calls.clear();
        store.Reload();
        QVERIFY(view.calls.contains(QStringLiteral("lists")));

        // Another program appends a race: setting the same file again
        // notices it.
        QFile appended(path());
        QVERIFY(appended.open(QIODevice::Append));
        QVERIFY(appended.write(GatedRecordBytes(race(QStringLiteral("R2"), QStringLiteral("100m")))) > 0);
        appended.close();
        view.calls.clear();
        store.SetCurrentFile(path());
        QVERIFY(view.calls.contains(QStringLiteral("changed")));

        // A save that reaches the file says so once; the watch runs again.
        QVERIFY(store.LoadRaceFile(path()));
        view.calls.clear();
        QVERIFY(store.SaveFile());
        QCOMPARE(view.calls.count(QStringLiteral("saved")), 1);
        QVERIFY(!view.calls.contains(QStringLiteral("not saved ") + path()));
        QVERIFY(view.watchRunning);

        // The day folder is replaced by a plain file: nothing can be written,
        // the view is told, and the races stay in memory.
        QVERIFY(QDir(QFileInfo(path()).path()).removeRecursively());
        QVERIFY(writeFile(QFileInfo(path()).path(), "not a folder"));
        view.calls.clear();
        QVERIFY(!store.SaveFile());
        QVERIFY(view.calls.contains(QStringLiteral("not saved ") + path()));
        QVERIFY(!view.calls.contains(QStringLiteral("saved")));
        QCOMPARE(store.raceCount, 2);
    }
};

VELMORA_TEST_MAIN(TestGatedRaceStore)
#include "tst_gatedracestore.moc"
