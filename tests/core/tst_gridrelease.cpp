#include "TestSupport.h"

#include "core/GridRelease.h"

#include <QPointer>
#include <QTableWidget>
#include <QWidget>

#include <memory>

class TestGridRelease : public QObject
{
    Q_OBJECT

    // Rows in pairs, the first cell of each pair merged over both, every
    // other cell with an item.
    static QTableWidget *pairedGrid(QWidget *parent, int pairs)
    {
        auto *grid = new QTableWidget(2 * pairs, 3, parent);
        for (int p = 0; p < pairs; ++p) {
            grid->setSpan(2 * p, 0, 2, 1);
            for (int c = 0; c < 3; ++c)
                grid->setItem(2 * p, c, new QTableWidgetItem(QStringLiteral("%1/%2").arg(p).arg(c)));
        }
        return grid;
    }

  private slots:
    // Each step takes the rows from the end, with their merges and items;
    // the rows left are untouched; the grid goes with the step that takes
    // its last row.
    void stepsFromTheEnd_data()
    {
        QTest::addColumn<int>("pairs");
        QTest::addColumn<int>("rows");
        QTest::newRow("two rows a step") << 5 << 2;
        QTest::newRow("three rows a step, cutting a merge") << 5 << 3;
        QTest::newRow("all in one step") << 5 << 100;
        QTest::newRow("an empty grid") << 0 << 4;
    }
    void stepsFromTheEnd()
    {
        QFETCH(int, pairs);
        QFETCH(int, rows);
        QWidget parent;
        QPointer<QTableWidget> grid = pairedGrid(&parent, pairs);
        TGridRelease release(grid);
        int left = 2 * pairs;
        QCOMPARE(release.Rows(), left);
        while (left > 0) {
            QVERIFY(!release.Step(rows) || left <= rows);
            left = std::max(0, left - rows);
            QCOMPARE(release.Rows(), left);
            if (left == 0)
                break;
            QVERIFY(grid);
            QCOMPARE(grid->rowCount(), left);
            for (int r = 0; r < left; r += 2) {
                QCOMPARE(grid->item(r, 2)->text(), QStringLiteral("%1/2").arg(r / 2));
                QCOMPARE(grid->rowSpan(r, 0), std::min(2, left - r));
            }
        }
        QVERIFY(release.Step(rows));
        QVERIFY(!grid);
        QVERIFY(release.Step(rows));
    }

    // A release dropped unfinished deletes the rest of the grid; a grid
    // its parent deleted meanwhile is gone for the release too.
    void droppedOrTakenByItsParent()
    {
        QPointer<QTableWidget> grid;
        {
            QWidget parent;
            grid = pairedGrid(&parent, 4);
            auto release = std::make_unique<TGridRelease>(grid);
            QVERIFY(!release->Step(2));
            release.reset();
            QVERIFY(!grid);

            grid = pairedGrid(&parent, 4);
            release = std::make_unique<TGridRelease>(grid);
            delete grid.data();
            QCOMPARE(release->Rows(), 0);
            QVERIFY(release->Step(2));
        }
        auto *parent = new QWidget;
        grid = pairedGrid(parent, 4);
        TGridRelease release(grid);
        QVERIFY(!release.Step(2));
        delete parent;
        QVERIFY(release.Step(2));
    }
};

VELMORA_TEST_MAIN(TestGridRelease)
#include "tst_gridrelease.moc"
