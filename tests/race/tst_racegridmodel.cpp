// The race grid's rows: finding the row of a record must give what a search
// of every row from the first gives, whatever was placed, moved, held twice
// or taken out before.

#include "TestSupport.h"

#include "race/RaceGridModel.h"

#include <functional>

namespace {

using Build = std::function<void(RaceGridModel &rows, TriggerList &records)>;

// Each call makes a new record, so two records with equal time, id and athlete still differ by
// pointer, which is what the rows are searched by.
TriggerRef record(quint32 time, const QString &id = QStringLiteral("7"))
{
    TriggerRef r = NewTimeRecord();
    r->time = time;
    r->id = id;
    r->athlete = QStringLiteral("Ann Lee");
    return r;
}

// Rows of a Pack grid, one record per row in column 1.
void packRows(RaceGridModel &rows, TriggerList &records, int count, bool sameTexts = false)
{
    // From a blank grid, record i lands in row i; the cases below rely on this when they name rows
    // and records by the same number.
    for (int i = 0; i < count; ++i) {
        // With sameTexts each record gets 60000; otherwise they step by 1000: 60000, 61000, 62000.
        const TriggerRef r = record(sameTexts ? 60000 : 60000 + 1000 * quint32(i));
        // A lone blank row takes the first record, as appending would leave an empty row above it
        // and shift the others by one.
        const int row = rows.rowCount() == 1 && rows.isRowEmpty(0) ? 0 : rows.appendRow();
        rows.setObject(row, RaceGridModel::ColRecord, r);
        records << r;
    }
}

// The first row holding the record in a column of [first, last], row by row.
int searchEveryRow(const RaceGridModel &rows, const s_RFID_trigger_data *r, int first, int last)
{
    // Rows are the outer loop, so the lowest row wins whichever column holds the record. A null
    // pointer would match the first empty cell, so null is not looked up through here.
    for (int row = 0; row < rows.rowCount(); ++row)
        for (int c = first; c <= last; ++c)
            if (rows.object(row, c).get() == r)
                return row;
    // The same answer findRow must give for a record that no row holds in these columns.
    return -1;
}

} // namespace

// Lets QTest carry the std::function as a data column. It specialises a Qt template, so it stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Build)

class TestRaceGridModel : public QObject
{
    Q_OBJECT

  private slots:
    void findRowGivesTheFirstRowHoldingTheRecord_data()
    {
        QTest::addColumn<Build>("build");
        QTest::newRow("rows in arrival order") << Build([](RaceGridModel &rows, TriggerList &records) {
            packRows(rows, records, 40);
        });
        // Only the pointer tells these twelve apart; a lookup by time or text would give row 0 for
        // each.
        QTest::newRow("records with the same texts and time") << Build([](RaceGridModel &rows, TriggerList &records) {
            packRows(rows, records, 12, true);
        });
        // records[3] sits in rows 3 and 30, and the answer must be 3.
        QTest::newRow("a record held by two rows") << Build([](RaceGridModel &rows, TriggerList &records) {
            packRows(rows, records, 30);
            rows.setObject(rows.appendRow(), RaceGridModel::ColRecord, records[3]);
        });
        // Taking out row 3 moves the second holder from row 30 up to 29, which becomes the answer.
        QTest::newRow("a record held twice, its first row taken out")
            << Build([](RaceGridModel &rows, TriggerList &records) {
                   packRows(rows, records, 30);
                   rows.setObject(rows.appendRow(), RaceGridModel::ColRecord, records[3]);
                   rows.removeDataRow(3);
               });
        // The two records swap rows. Between the two writes, records[25] is held by both rows, and
        // the local reference keeps the other one at hand.
        QTest::newRow("a record moved down to another row") << Build([](RaceGridModel &rows, TriggerList &records) {
            packRows(rows, records, 30);
            const TriggerRef moved = rows.object(5, RaceGridModel::ColRecord);
            rows.setObject(5, RaceGridModel::ColRecord, rows.object(25, RaceGridModel::ColRecord));
            rows.setObject(25, RaceGridModel::ColRecord, moved);
        });
        // The replaced records[19] stays in the list, so it is looked up too and must no longer be
        // found.
        QTest::newRow("a record replaced in its row") << Build([](RaceGridModel &rows, TriggerList &records) {
            packRows(rows, records, 20);
            const TriggerRef other = record(999000);
            rows.setObject(19, RaceGridModel::ColRecord, other);
            records << other;
        });
        // Row numbers shift after each removal: records 0, 10 and 29 go, record 1 ends in row 0
        // and record 11 in row 9.
        QTest::newRow("rows taken out in the middle") << Build([](RaceGridModel &rows, TriggerList &records) {
            packRows(rows, records, 30);
            rows.removeDataRow(10);
            rows.removeDataRow(0);
            rows.removeDataRow(rows.rowCount() - 1);
        });
        QTest::newRow("the last row emptied") << Build([](RaceGridModel &rows, TriggerList &records) {
            packRows(rows, records, 1);
            rows.removeDataRow(0);
        });
        // The first three old records have the same times and texts as the three new ones, so a
        // leftover entry or a match by content would show.
        QTest::newRow("a grid laid out again") << Build([](RaceGridModel &rows, TriggerList &records) {
            packRows(rows, records, 10);
            rows.reset(false, {});
            packRows(rows, records, 3);
        });
        // The removal falls inside the fill, so lookups made after endFill must reflect it as
        // well.
        QTest::newRow("rows filled as one reset") << Build([](RaceGridModel &rows, TriggerList &records) {
            rows.beginFill();
            packRows(rows, records, 25);
            rows.removeDataRow(4);
            rows.endFill();
        });
        QTest::newRow("lanes with their times") << Build([](RaceGridModel &rows, TriggerList &records) {
            TriggerList lanes;
            for (int lane = 1; lane <= 8; ++lane) {
                TriggerRef l = NewTimeRecord();
                l->lane = lane;
                lanes << l;
            }
            rows.reset(true, lanes);
            records << lanes;
            // Steps of 5 modulo 8 visit the lanes out of order: 0, 5, 2, 7, 4, 1, 6, 3, then 0
            // again. Lanes 3 and 6 get one time, the others two.
            for (int i = 0; i < 14; ++i) {
                const int row = (i * 5) % 8;
                for (int c = RaceGridModel::ColFirstTime; c <= RaceGridModel::ColLastTime; ++c)
                    if (!rows.object(row, c)) {
                        const TriggerRef t = record(60000 + 100 * quint32(i));
                        rows.setObject(row, c, t);
                        records << t;
                        // One time per visit; without this the new times would fill each free
                        // column of the row.
                        break;
                    }
            }
            // A lane's first time taken out: the later ones move up a column.
            for (int c = RaceGridModel::ColFirstTime; c < RaceGridModel::ColLastTime; ++c)
                rows.setObject(0, c, rows.object(0, c + 1));
            // The shift only copies leftwards, so a filled last column would otherwise keep its
            // time twice.
            rows.setObject(0, RaceGridModel::ColLastTime, TriggerRef());
            // A time dragged to another lane is held by both until the first lets go.
            rows.setObject(7, RaceGridModel::ColLastTime, rows.object(5, RaceGridModel::ColFirstTime));
        });
    }

    void findRowGivesTheFirstRowHoldingTheRecord()
    {
        QFETCH(Build, build);
        RaceGridModel rows;
        TriggerList records;
        build(rows, records);
        // An empty list would let the loop below pass without testing a recorded row.
        QVERIFY(!records.isEmpty());
        records << record(1); // never in the grid
        // Single column, times only, a range across both kinds, and one from column 0: the same
        // record may be found in one range and be absent from another.
        const QList<std::pair<int, int>> columns = {{RaceGridModel::ColRecord, RaceGridModel::ColRecord},
                                                    {RaceGridModel::ColFirstTime, RaceGridModel::ColLastTime},
                                                    {RaceGridModel::ColRecord, RaceGridModel::ColFirstTime},
                                                    {0, RaceGridModel::ColLastTime}};
        for (const TriggerRef &r : records)
            for (const auto &[first, last] : columns)
                QVERIFY2(rows.findRow(r.get(), first, last) == searchEveryRow(rows, r.get(), first, last),
                         qPrintable(QStringLiteral("record %1 in columns %2 to %3: row %4, every row searched: %5")
                                        .arg(records.indexOf(r))
                                        .arg(first)
                                        .arg(last)
                                        .arg(rows.findRow(r.get(), first, last))
                                        .arg(searchEveryRow(rows, r.get(), first, last))));
        // Null must give no row even though empty cells hold null too.
        QCOMPARE(rows.findRow(nullptr), -1);
    }
};

VELMORA_TEST_MAIN(TestRaceGridModel)
#include "tst_racegridmodel.moc"
