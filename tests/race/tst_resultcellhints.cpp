/*
 * Checks two functions that join a grid cell's marks with stored data: one turns a personal-best
 * code into marks, the other builds the hint text of a cell. The global forms are filled once in
 * initTestCase with two events, two personal bests and two records, and the later tests look
 * things up in them. Qt Test runs each test slot once for every row of its _data partner. Rows
 * share the forms but get a new grid, so no marks pass from one row to the next.
 */
#include "TestSupport.h"

#include "core/Registry.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/PlatformClock.h"
#include "race/ResultCellMarks.h"
#include "race/vlmResultMarks.h"
#include "radio/vlmSharedRace.h"
#include "web/vlmWeb.h"

#include <QStandardItemModel>

namespace {
const QString Sprint = QStringLiteral("Test Hint Sprint");
const QString Other = QStringLiteral("Test Hint Hurdles");

// Turns "2,6" into {2, 6}. SkipEmptyParts makes a blank text an empty list; without it toInt would
// turn the blank part into a false mark 0.
QList<int> Marks(const QString &text)
{
    QList<int> marks;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        marks.append(part.toInt());
    return marks;
}
} // namespace

// The mark members that draw on the personal-best and record stores.
class TestResultCellHints : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        // The clock is fixed before the forms are built, so nothing they read from it depends on
        // the day of the run.
        PlatformClock::setNow(QDateTime(QDate(2019, 3, 5), QTime(10, 0)));
        TRegForm = new TTRegForm;
        TRegForm->SetCentreName(QStringLiteral("Hints"));
        TRegForm->SetCentreSeason(QStringLiteral("2019"));
        for (int index : {1, 2}) {
            // The entry is a copy, so the edits reach the form only through SetEvent.
            s_event_entry entry = TRegForm->GetEvent(index);
            entry.name = index == 1 ? Sprint : Other;
            entry.uom = QStringLiteral("ss.ss");
            entry.record_type = 1;
            TRegForm->SetEvent(index, entry);
        }
        vlmWebForm = new TvlmWebForm;
        vlmMemberDataForm = new TvlmMemberDataForm;
        vlmCentreRecordsForm = new TvlmCentreRecordsForm;
        vlmPersonalBestForm = new TvlmPersonalBestForm;
        vlmSharedRaceForm = new TvlmSharedRaceForm;

        // One member has two bests in the same event, 12.50 without a location and a faster 12.10
        // at one. The hint rows expect 12.50, so taking simply the fastest time would fail them.
        vlmPersonalBestForm->SetPBsFromWeb({"101", "101"}, {"G-ANN", "G-ANN"}, {Sprint, Sprint}, {"12.50", "12.10"},
                                           {"ss.ss", "ss.ss"}, {"", "{away}"}, {"", "Away"});
        // The lists are parallel: position n in each list belongs to the same record, here F aged
        // 12 with 11.90 and M aged 14 with 13.20.
        vlmCentreRecordsForm->SetRecordsFromWeb({"12", "14"}, {"F", "M"}, {Sprint, Sprint}, {"Record", "Record"},
                                                {"11.90", "13.20"}, {"ss.ss", "ss.ss"}, {"", "L7"}, {"", "Track"});
    }

    void setPBMark_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("equalPB");
        QTest::addColumn<QString>("after");
        QTest::newRow("new") << "2,6" << int(pbNew) << ""
                             << "1,6";
        // Even when no new mark is given, the old mark 2 has to go: 2,6 becomes 6.
        QTest::newRow("equalled not counted") << "2,6" << int(pbEqualled) << ""
                                              << "6";
        QTest::newRow("equalled counted") << "1" << int(pbEqualled) << "true"
                                          << "2";
        QTest::newRow("none") << "1,3" << int(pbNone) << "true"
                              << "3";
    }
    void setPBMark()
    {
        QFETCH(QString, before);
        QFETCH(int, code);
        QFETCH(QString, equalPB);
        QFETCH(QString, after);
        // SetPBMarkOfCell gets no such argument and has to find the option in the form, so it must
        // be set before the call.
        vlmWebForm->CentreOptions.equalPB = equalPB;
        // The mark functions take column before row, the reverse of the model's index(). Column
        // 22, row 0 fits 1 row by 24 columns; swapped, it would lie outside the grid.
        QStandardItemModel grid(1, 24);
        SetResultMarksOfCell(&grid, 22, 0, Marks(before));
        SetPBMarkOfCell(&grid, 22, 0, code);
        QCOMPARE(ResultMarksOfCell(&grid, 22, 0), Marks(after));
    }

    void hint_data()
    {
        QTest::addColumn<QString>("marks");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("gender");
        QTest::addColumn<QString>("age");
        QTest::addColumn<QString>("hint");
        // The hint looks at the PB without a location and the record of any location.
        QTest::newRow("pb and record")
            << "1,5" << Sprint << "G-ANN"
            << "F"
            << "12"
            << "New personal best!\nCurrent PB: 12.50\n\nCurrent record: 11.90\n\nResult not yet uploaded to Tallora";
        // Mark 3 makes the stored 11.90 the previous record, while the row above calls the same
        // time the current one.
        QTest::newRow("new record replaces") << "3,6" << Sprint << "G-ANN"
                                             << "F"
                                             << "12"
                                             << "Current PB: 12.50\n\nNew record!\nClick to invalidate\n"
                                                "Previous record: 11.90\n\nResult uploaded to Tallora";
        QTest::newRow("nothing known") << "" << Other << "G-ANN"
                                       << "F"
                                       << "12"
                                       << "No current PB\n\nNo current record";
        QTest::newRow("record of a location") << "" << Sprint << "G-CAL"
                                              << "M"
                                              << "14"
                                              << "No current PB\n\nCurrent record: 13.20";
        // Age is part of the record lookup: 11.90 belongs to age 12, so 13 finds none. Mark 4
        // still brings the validate lines.
        QTest::newRow("record of another age") << "4" << Sprint << "G-BEN"
                                               << "F"
                                               << "13"
                                               << "No current PB\n\nInvalid record\nClick to validate\n"
                                                  "No current record";
    }
    void hint()
    {
        QFETCH(QString, marks);
        QFETCH(QString, event);
        QFETCH(QString, member);
        QFETCH(QString, gender);
        QFETCH(QString, age);
        QFETCH(QString, hint);
        QStandardItemModel grid(1, 24);
        SetResultMarksOfCell(&grid, 23, 0, Marks(marks));
        QCOMPARE(ResultCellHint(&grid, 23, 0, event, member, gender, age), hint);
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in a .cpp; without it
// the test slots could not be found.
VELMORA_TEST_MAIN(TestResultCellHints)
#include "tst_resultcellhints.moc"
