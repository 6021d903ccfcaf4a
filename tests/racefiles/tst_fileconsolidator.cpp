/*
 * Drives the consolidator window through its own handlers and checks the tree text, the record
 * lists and the merged race file. Two race files are written once, before the first test, and
 * shared by the tests through one temporary directory, while a new window is made for each test. A
 * test selects a source node, queues the answer for the coming dialog and then calls the button
 * handler, so the answer must be queued before the click. Finish then joins the source lists into
 * MergedList, which SaveMergedRace writes to disk and a second form reads back.
 */
#include "TestSupport.h"

#include "core/Registry.h"
#include "core/THVImageButton.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

// Index 500 and lap 9 are deliberately wrong values: the tests later expect indexes from 1 and
// laps 1, 3 and 2, so a loader that kept the stored numbers would fail.
TriggerRef passing(const QString &id, quint32 time, const QString &sourceText)
{
    auto r = NewTimeRecord();
    r->id = id;
    r->athlete = QStringLiteral("Runner ") + id;
    r->age = QStringLiteral("U14");
    r->gender = QStringLiteral("F");
    r->time = time;
    r->sourceText = sourceText;
    r->index = 500; // replaced on loading
    r->lap = 9;
    return r;
}

} // namespace

// The consolidator window: one file per source into its tree, laps per
// source, emptying and replacing a source, and Finish.
class TestFileConsolidator : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    TvlmDrovoraFileConsolidatorForm *form = nullptr;
    QString m_local;
    QString m_checkpoint;

    // Writes the records as a .kdrf file, as a checkpoint computer leaves it.
    QString writeFile(const QString &name, const TriggerList &records)
    {
        // A throwaway form does the writing, so the files have the format of the program's own
        // SaveRaceFile and not one rebuilt by the test.
        TvlmDrovoraFileConsolidatorForm writer;
        s_race_info race;
        // The race ID has two uses: it forms the saved name that is renamed below (local gives
        // HV_local.kdv), and it is the header value by which the merge test tells which source
        // supplied the header.
        race.raceId = name;
        race.date = QStringLiteral("12/12/2026");
        race.fileEntry = std::make_shared<s_file_info>();
        race.fileEntry->folder = m_dir.path() + QLatin1Char('/');
        race.timeRecords = records;
        if (!writer.SaveRaceFile(race))
            return QString();
        const QString path = m_dir.filePath(name + QStringLiteral(".kdrf"));
        // QFile::rename refuses to overwrite, so a file left under the target name has to go
        // first. An empty return value reports a failed save or rename to initTestCase.
        QFile::remove(path);
        return QFile::rename(m_dir.filePath(QStringLiteral("HV_") + name + QStringLiteral(".kdv")), path) ? path
                                                                                                          : QString();
    }

    QStringList topNodes() const
    {
        QStringList out;
        for (int i = 0; i < form->CheckPointTreeView->topLevelItemCount(); ++i)
            out << form->CheckPointTreeView->topLevelItem(i)->text(0);
        return out;
    }

    void selectNode(int source)
    {
        // Making an item current in code does not run the click handler, so it is called by hand;
        // SelectedSource and the buttons are checked only after it.
        form->CheckPointTreeView->setCurrentItem(form->CheckPointTreeView->topLevelItem(source));
        form->CheckPointTreeViewClick();
    }

    void load(int source, const QString &path)
    {
        selectNode(source);
        // The file dialog is answered from this queue during the click below, with the path
        // standing in for the user's choice.
        DialogGateway::addAnswer(QStringLiteral("Open"), path, 1);
        form->SoftButton1Click();
    }

  private slots:
    void initTestCase()
    {
        // These two globals are made before writeFile constructs the first form and are deleted
        // only after the last test.
        TRegForm = new TTRegForm();
        il = new Til;
        TriggerList local;
        for (int i = 1; i <= 5; ++i)
            local << passing(QString::number(i), quint32(i * 1000), QStringLiteral("Finish"));
        // Twelve passings at checkpoint 3; member 7 passes three times.
        TriggerList cp;
        // Member 7's times are out of order on purpose: 60000 comes first, 185000 eleventh and
        // 120000 twelfth. Laps counted in file order would give 1, 2, 3 and not the 1, 3, 2
        // expected later.
        cp << passing(QStringLiteral("7"), 60000, QStringLiteral("CP3"));
        for (int i = 20; i < 29; ++i)
            cp << passing(QString::number(i), quint32(i * 1000), QStringLiteral("CP3"));
        cp << passing(QStringLiteral("7"), 185000, QStringLiteral("CP3"));
        cp << passing(QStringLiteral("7"), 120000, QStringLiteral("CP3"));
        m_local = writeFile(QStringLiteral("local"), local);
        m_checkpoint = writeFile(QStringLiteral("cp3"), cp);
        QVERIFY(!m_local.isEmpty() && !m_checkpoint.isEmpty());
    }

    void init()
    {
        vlmDrovoraFileConsolidatorForm = form = new TvlmDrovoraFileConsolidatorForm;
        form->show();
        // isVisible() is true for a button only while its window is shown too, so the button
        // checks in the tests depend on this window being up.
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }

    void cleanup()
    {
        delete form;
        form = nullptr;
    }

    void windowAtItsStart()
    {
        QVERIFY(form->width() >= 515 && form->height() >= 500);
        QCOMPARE(form->SelectedSource, 0);
        QVERIFY(!form->Finished);
        // Ten empty sources, Local chosen for the first file.
        QCOMPARE(form->CheckPointTreeView->topLevelItemCount(), 10);
        QCOMPARE(form->CheckPointTreeView->currentItem(), form->CheckPointTreeView->topLevelItem(0));
        QVERIFY(form->SoftButton1->isVisible());
        QCOMPARE(form->SoftButton1->Caption(), QStringLiteral("Add"));
        QVERIFY(!form->SoftButton2->isVisible());
        // The blank record marks type and beams with 255, while time and index are 0 and the texts
        // are empty.
        const s_RFID_trigger_data &blank = form->BlankTimeRecord;
        QCOMPARE(blank.type, 255u);
        QCOMPARE(blank.beams, 255u);
        QVERIFY(blank.id.isEmpty() && blank.status.isEmpty());
        QCOMPARE(blank.time, 0u);
        QCOMPARE(blank.index, 0u);
    }

    void loadsTwoFilesAndFinishes()
    {
        load(0, m_local);
        // Loading moves the selection on to the next empty source, so load() selects its own node
        // each time and does not rely on the previous selection.
        QCOMPARE(form->SelectedSource, 1); // the first source without records
        load(3, m_checkpoint);

        const QStringList nodes = topNodes();
        QCOMPARE(nodes.size(), 10);
        QCOMPARE(nodes.at(0), QStringLiteral("Local - Finish - 5 entries"));
        QCOMPARE(nodes.at(1), QStringLiteral("Checkpoint 1 - 0 entries"));
        QCOMPARE(nodes.at(3), QStringLiteral("Checkpoint 3 - CP3 - 12 entries"));
        QCOMPARE(nodes.at(9), QStringLiteral("Checkpoint 9 - 0 entries"));
        QCOMPARE(form->CheckPointTreeView->topLevelItem(3)->childCount(), 12);
        // The node text joins age and gender (U14 and F give U14F), and the time of 60000
        // milliseconds is shown as 00:01:00.00.
        QCOMPARE(form->CheckPointTreeView->topLevelItem(3)->child(0)->text(0),
                 QStringLiteral("7 - Runner 7 - U14F - Lap 1 - 00:01:00.00"));

        // Every record of the file carries the source's number, and the
        // passings of member 7 count laps 1, 2 and 3 in time order.
        const TriggerList &cp = form->SourceLists[3];
        QList<quint32> laps;
        QList<qint32> lapTimes;
        for (const TriggerRef &r : cp) {
            QCOMPARE(r->source, 3u);
            if (r->id == QLatin1String("7")) {
                laps << r->lap;
                lapTimes << r->lapTime;
            }
        }
        // The list keeps the file's order, so the laps read 1, 3, 2. The third entry is lap 2, and
        // its lap time is 120000 - 60000 = 60000, measured from the passing before it in time and
        // not from its neighbour in the list.
        QCOMPARE(laps, (QList<quint32>{1, 3, 2}));
        QCOMPARE(lapTimes.at(2), 60000);
        for (int i = 0; i < cp.size(); ++i)
            QCOMPARE(cp.at(i)->index, quint32(i + 1));

        form->ButtonFinishClick();
        QVERIFY(form->Finished);
        QVERIFY(!form->isVisible());
        // 5 local and 12 checkpoint records make 17. They are joined in source order and not
        // sorted by time: positions 0 to 4 are local, and position 5 is the first record of
        // checkpoint 3.
        QCOMPARE(form->MergedList.size(), 17);
        for (int i = 0; i < 17; ++i)
            QCOMPARE(form->MergedList.at(i)->index, quint32(i + 1));
        QCOMPARE(form->MergedList.at(0)->sourceText, QStringLiteral("Finish"));
        QCOMPARE(form->MergedList.at(5)->sourceText, QStringLiteral("CP3"));
        // Copies: the sources keep their own Indexes.
        QCOMPARE(form->SourceLists[3].at(0)->index, 1u);
    }

    void emptyingAndReplacingASource()
    {
        load(0, m_local);
        load(0, m_checkpoint); // replaces: the local records are gone
        QCOMPARE(form->SourceLists[0].size(), 12);
        QCOMPARE(form->SourceLists[0].at(0)->source, 0u);

        selectNode(0);
        QCOMPARE(form->SoftButton1->Caption(), QStringLiteral("Replace"));
        QCOMPARE(form->SoftButton2->Caption(), QStringLiteral("Delete"));
        QVERIFY(form->SoftButton2->isVisible());

        // The question carries the current count and the source's name, so this text also checks
        // both. A No must leave the 12 records in place.
        DialogGateway::addAnswer(QStringLiteral("Remove 12 entries from Local data?"), QStringLiteral("No"), 1);
        form->SoftButton2Click();
        QCOMPARE(form->SourceLists[0].size(), 12);

        DialogGateway::addAnswer(QStringLiteral("Remove 12 entries from Local data?"), QStringLiteral("Yes"), 1);
        form->SoftButton2Click();
        QVERIFY(form->SourceLists[0].isEmpty());
        QStringList expected{QStringLiteral("Local - 0 entries")};
        for (int k = 1; k <= 9; ++k)
            expected << QStringLiteral("Checkpoint %1 - 0 entries").arg(k);
        QCOMPARE(topNodes(), expected);
        // After the deletion the emptied source stays selected and offers Add again, as in a new
        // window.
        QCOMPARE(form->SelectedSource, 0);
        QCOMPARE(form->CheckPointTreeView->currentItem(), form->CheckPointTreeView->topLevelItem(0));
        QVERIFY(form->SoftButton1->isVisible());
        QCOMPARE(form->SoftButton1->Caption(), QStringLiteral("Add"));
        QVERIFY(!form->SoftButton2->isVisible());
    }

    void recordNodeSelectsNoSource()
    {
        load(2, m_local);
        // The child is a record's node and not a source's. Clicking it sets SelectedSource to 255,
        // the value for no source, and hides both buttons.
        form->CheckPointTreeView->setCurrentItem(form->CheckPointTreeView->topLevelItem(2)->child(0));
        form->CheckPointTreeViewClick();
        QCOMPARE(form->SelectedSource, 255);
        QVERIFY(!form->SoftButton1->isVisible());
        QVERIFY(!form->SoftButton2->isVisible());
        // Without a selected source, Add does nothing and asks nothing.
        form->SoftButton1Click();
        form->SoftButton2Click();
        QCOMPARE(form->SourceLists[2].size(), 5);
    }

    // The merged list goes to a race file of its own under the local data's
    // header; nothing is written before a Finish, or after a Delete took
    // the local data (the first source with records gives the header).
    void mergedRaceIsWrittenUnderTheFirstSourcesHeader()
    {
        const QString path = m_dir.filePath(QStringLiteral("merged.kdrf"));
        // The directory outlives the single tests, so an old merged file is removed before its
        // absence is checked.
        QFile::remove(path);
        load(0, m_local);
        load(3, m_checkpoint);
        QVERIFY(!form->SaveMergedRace(path));
        QVERIFY(!QFile::exists(path));

        form->ButtonFinishClick();
        QVERIFY(form->SaveMergedRace(path));
        TvlmDrovoraFileConsolidatorForm reader;
        s_race_info race;
        QVERIFY(reader.ReadFirstRaceBlock(path, race));
        QCOMPARE(race.raceId, QStringLiteral("local"));
        QCOMPARE(race.date, QStringLiteral("12/12/2026"));
        QCOMPARE(race.timeRecords.size(), 17);
        QStringList indexSourceLap;
        for (const TriggerRef &r : race.timeRecords)
            indexSourceLap << QStringLiteral("%1/%2/%3/%4").arg(r->index).arg(r->source).arg(r->id).arg(r->lap);
        // The parts are index/source/id/lap. 6/3/7/1 is the first checkpoint record, following the
        // five local ones; the last two are member 7's passings at 185000 (lap 3) and 120000 (lap
        // 2), still in file order.
        QCOMPARE(indexSourceLap.mid(0, 2), (QStringList{"1/0/1/1", "2/0/2/1"}));
        QCOMPARE(indexSourceLap.mid(5, 1), (QStringList{"6/3/7/1"}));
        QCOMPARE(indexSourceLap.mid(15), (QStringList{"16/3/7/3", "17/3/7/2"}));

        selectNode(0);
        DialogGateway::addAnswer(QStringLiteral("Remove 5 entries from Local data?"), QStringLiteral("Yes"), 1);
        form->SoftButton2Click();
        // Finish is pressed again after the deletion to rebuild the merged list, which now holds
        // only the 12 checkpoint records.
        form->ButtonFinishClick();
        QVERIFY(form->SaveMergedRace(path));
        // The struct is cleared so that values from the first reading cannot satisfy the checks on
        // the second.
        race = s_race_info();
        QVERIFY(reader.ReadFirstRaceBlock(path, race));
        QCOMPARE(race.raceId, QStringLiteral("cp3"));
        QCOMPARE(race.timeRecords.size(), 12);
    }

    void cancelledOpenKeepsTheSource()
    {
        load(0, m_local);
        selectNode(0);
        // The source already holds records, so this is the Replace case: a cancelled dialog must
        // not empty it first.
        DialogGateway::addAnswer(QStringLiteral("Open"), QStringLiteral("Cancel"), 1);
        form->SoftButton1Click();
        QCOMPARE(form->SourceLists[0].size(), 5);
    }

    void cleanupTestCase()
    {
        delete il;
        il = nullptr;
        delete TRegForm;
        TRegForm = nullptr;
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it.
VELMORA_TEST_MAIN(TestFileConsolidator)
#include "tst_fileconsolidator.moc"
