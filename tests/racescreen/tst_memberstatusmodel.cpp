#include "TestSupport.h"

#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "core/TimeSlicer.h"
#include "members/vlmMemberData.h"
#include "racescreen/MemberStatusFilter.h"
#include "racescreen/MemberStatusModel.h"
#include "racescreen/vlmMemberStatus.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableView>

// The member status window's model and tab filter against the cell grid the
// window used to fill: the same rows in the same order with the same texts,
// the same rows under each tab, the same counts; and a status chosen in the
// drop-down written to the member.
class TestMemberStatusModel : public QObject
{
    Q_OBJECT

    const QStringList statusTexts{QStringLiteral("Racing"), QStringLiteral("OK"), QStringLiteral("Did Not Start"),
                                  QStringLiteral("Did Not Finish"), QStringLiteral("Not Checked In")};

    // Numbers (one with leading zeros, one too long to read exactly), texts
    // differing in case only, an empty and a padded number, a repeated
    // number, an unknown status and two empty store entries.
    static QList<s_member_data_ptr> fixture()
    {
        struct Entry
        {
            const char *id, *first, *last;
            int status;
        };
        const QList<Entry> entries{{"10", "Ann", "Bee", 1},  {"9", "carl", "Dee", 0},   {"abc", "Zed", "Ay", 2},
                                   {"ABC", "eve", "Bo", 2},  {nullptr, "", "", 0},      {"", "No", "Number", 3},
                                   {"2.5", "Fay", "Cy", 4},  {"10", "Gus", "Du", 9},    {" 7 ", "Hal", "Ed", 1},
                                   {nullptr, "", "", 0},     {"x1", "ann", "bee", 0},   {"8", "Ivy", "Fu", 3},
                                   {"007", "Jo", "Ka", 0},   {"12345678901234567", "Kim", "Lu", 1}};
        QList<s_member_data_ptr> list;
        for (const Entry &e : entries) {
            if (!e.id) {
                list << nullptr;
                continue;
            }
            auto m = std::make_shared<s_member_data>();
            m->membershipnumber = QString::fromLatin1(e.id);
            m->firstname = QString::fromLatin1(e.first);
            m->surname = QString::fromLatin1(e.last);
            m->racestatus = e.status;
            list << m;
        }
        return list;
    }

    // The cell grid as the window filled, sorted and filtered it: sorted on
    // the ID as it was filled, then on `col` by a title click.
    struct Reference
    {
        THVStringGrid grid;
        std::array<int, 5> counts{};

        Reference(const QList<s_member_data_ptr> &list, const QStringList &texts, int col, bool ascending)
        {
            grid.FixedRows = 1; // the title row
            grid.SetRowCount(int(list.size()) + 1);
            grid.SetColCount(3);
            for (int i = 0; i < list.size(); ++i) {
                const s_member_data_ptr &m = list[i];
                if (!m)
                    continue;
                const int row = i + 1;
                grid.SetCells(0, row, m->membershipnumber);
                grid.SetCells(1, row, m->firstname + QLatin1Char(' ') + m->surname);
                const bool known = m->racestatus >= 0 && m->racestatus < 5;
                grid.SetCells(2, row, known ? texts[m->racestatus] : QString());
                grid.SetObject(0, row, m.get());
                if (known)
                    ++counts[size_t(m->racestatus)];
            }
            // Filled sorted on the ID, then sorted by a title click.
            grid.SortByColumn(0, true);
            grid.SortByColumn(col, ascending);
        }
        bool shown(int row, int tab, const QStringList &texts) const
        {
            if (!grid.Objects(0, row))
                return false;
            return tab == 0 || grid.Cells(2, row) == texts.value(tab - 1);
        }
    };

    // One entry read a turn of the event loop: the reading takes many turns.
    static void sliceEachEntry(MemberStatusModel &model, bool sliced = true)
    {
        if (!sliced)
            return;
        model.Reader->Step = 1;
        model.Reader->BudgetNs = 0;
    }

    // Every row with a member shows the member's own status, and the
    // counts are those of a recount of the members.
    static void checkStatusesAgainstMembers(const TvlmMemberStatusForm &form)
    {
        std::array<int, 5> recount{};
        for (int row = 1; row <= form.MemberRowCount(); ++row) {
            const s_member_data_ptr m = form.RowMember(row);
            if (!m)
                continue;
            const bool known = m->racestatus >= 0 && m->racestatus < 5;
            if (known)
                ++recount[size_t(m->racestatus)];
            QCOMPARE(form.CellText(2, row), known ? form.StatusList.at(m->racestatus) : QString());
        }
        QCOMPARE(form.Counts, recount);
    }

    static QStringList rowText(const QAbstractItemModel &model, int row)
    {
        QStringList cells;
        for (int c = 0; c < 3; ++c)
            cells << model.index(row, c).data().toString();
        return cells;
    }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm();
        vlmMemberDataForm = new TvlmMemberDataForm();
    }

    // The rows are read in slices (one entry a turn of the event loop when
    // sliced) and ordered on a worker; the fill, the sort and the refresh
    // are asked one after the other, before any is in.
    void rowsTabsAndCountsAsTheCellGrid_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<bool>("sliced");
        for (int col = 0; col < 3; ++col)
            for (bool ascending : {true, false})
                for (bool sliced : {false, true})
                    QTest::addRow("column %d %s%s", col, ascending ? "ascending" : "descending",
                                  sliced ? " sliced" : "")
                        << col << ascending << sliced;
    }

    void rowsTabsAndCountsAsTheCellGrid()
    {
        QFETCH(int, col);
        QFETCH(bool, ascending);
        QFETCH(bool, sliced);
        const QList<s_member_data_ptr> list = fixture();
        const Reference ref(list, statusTexts, col, ascending);

        MemberStatusModel model(statusTexts);
        MemberStatusFilter filter(&model);
        sliceEachEntry(model, sliced);
        model.Fill(list);
        model.Sort(col, ascending);
        model.RefreshStatuses();
        QVERIFY(model.Pending());
        QCOMPARE(model.rowCount(), 0);
        QTRY_VERIFY(!model.Pending());
        QCOMPARE(model.StatusCounts(), ref.counts);
        QCOMPARE(model.rowCount(), ref.grid.RowCount() - 1);
        for (int row = 1; row < ref.grid.RowCount(); ++row) {
            QCOMPARE(model.Member(row - 1).get(), ref.grid.Objects(0, row));
            QCOMPARE(rowText(model, row - 1),
                     (QStringList{ref.grid.Cells(0, row), ref.grid.Cells(1, row), ref.grid.Cells(2, row)}));
        }
        for (int tab = 0; tab <= 5; ++tab) {
            filter.ShowStatus(tab - 1);
            QList<QStringList> expected;
            for (int row = 1; row < ref.grid.RowCount(); ++row)
                if (ref.shown(row, tab, statusTexts))
                    expected << QStringList{ref.grid.Cells(0, row), ref.grid.Cells(1, row), ref.grid.Cells(2, row)};
            QList<QStringList> shown;
            for (int row = 0; row < filter.rowCount(); ++row)
                shown << rowText(filter, row);
            QCOMPARE(shown, expected);
        }
    }

    // The window shown: a click on a Status cell opens the drop-down, the
    // chosen status goes to the member, the counts move and the row leaves
    // a tab it no longer belongs to; a title click sorts as the grid did.
    void dropDownWritesTheMemberAndTitlesSort()
    {
        const QList<s_member_data_ptr> list = fixture();
        vlmMemberDataForm->MemberList = list;
        TvlmMemberStatusForm form;
        form.MemberStatusTabs->setCurrentIndex(2); // OK
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(!form.Members->Pending());
        QTableView *view = form.MemberStatusGrid;
        QCOMPARE(form.LabelOK->text(), QStringLiteral("3"));
        QCOMPARE(view->model()->rowCount(), 3);
        // " 7 " sorts as 7, before 10.
        QCOMPARE(rowText(*view->model(), 0).first(), QStringLiteral(" 7 "));
        const s_member_data_ptr hal = list[8];

        const QModelIndex cell = view->model()->index(0, MemberStatusModel::ColStatus);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
        auto *box = qobject_cast<QComboBox *>(view->indexWidget(cell));
        QVERIFY(box);
        QCOMPARE(box->currentText(), QStringLiteral("OK"));
        QCOMPARE(box->count(), 5);
        box->setCurrentIndex(3);
        emit box->activated(3);
        QCOMPARE(hal->racestatus, 3);
        QCOMPARE(form.LabelOK->text(), QStringLiteral("2"));
        QCOMPARE(form.LabelDNF->text(), QStringLiteral("3"));
        QCOMPARE(view->model()->rowCount(), 2);
        QCOMPARE(rowText(*view->model(), 0).first(), QStringLiteral("10"));
        form.MemberStatusTabs->setCurrentIndex(0);
        QCOMPARE(view->model()->rowCount(), 12);

        // Two clicks on the Name title: ascending, then descending.
        for (bool ascending : {true, false}) {
            const int x = view->horizontalHeader()->sectionViewportPosition(MemberStatusModel::ColName) + 10;
            QTest::mouseClick(view->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
            QTRY_VERIFY(!form.Members->Pending());
            const Reference ref(list, statusTexts, MemberStatusModel::ColName, ascending);
            QStringList expected;
            for (int row = 1; row < ref.grid.RowCount(); ++row)
                if (ref.shown(row, 0, statusTexts))
                    expected << ref.grid.Cells(1, row);
            QStringList shown;
            for (int row = 0; row < view->model()->rowCount(); ++row)
                shown << rowText(*view->model(), row).at(1);
            QCOMPARE(shown, expected);
        }
        form.close();
        vlmMemberDataForm->MemberList.clear();
    }

    // A newer fill asked while an older one is still being read, or is
    // being ordered on its worker: only the newer one's rows are ever shown.
    void aNewerRequestSupersedesAnOlder_data()
    {
        QTest::addColumn<bool>("whileReading");
        QTest::addRow("while reading") << true;
        QTest::addRow("while ordering") << false;
    }

    void aNewerRequestSupersedesAnOlder()
    {
        QFETCH(bool, whileReading);
        const QList<s_member_data_ptr> older = fixture();
        QList<s_member_data_ptr> newer = fixture();
        newer.removeAt(0);
        newer.removeAt(3);
        MemberStatusModel model(statusTexts);
        QSignalSpy applied(&model, &MemberStatusModel::Applied);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        sliceEachEntry(model, whileReading);
        model.Sort(MemberStatusModel::ColName, true);
        model.Fill(older);
        // Read to its end, the older fill is on its worker; its result
        // arrives only through the event loop.
        while (!whileReading && model.Reader->Pending())
            QCoreApplication::processEvents();
        QVERIFY(model.Pending());
        QCOMPARE(model.Reader->Pending(), whileReading);
        model.Fill(newer);
        QTRY_VERIFY(!model.Pending());
        // The older worker's end, had it been taken, comes by now as well.
        QTest::qWait(0);
        QCOMPARE(applied.count(), 1);
        QCOMPARE(reset.count(), 1);
        const Reference ref(newer, statusTexts, MemberStatusModel::ColName, true);
        QCOMPARE(model.rowCount(), ref.grid.RowCount() - 1);
        for (int row = 1; row < ref.grid.RowCount(); ++row)
            QCOMPARE(model.Member(row - 1).get(), ref.grid.Objects(0, row));
    }

    // The race screen refreshes at each time record: refreshes asked faster
    // than one read of the members takes still show, each after the read
    // under way, and the last shows the members' last statuses.
    void refreshesAskedAtEveryTurnStillShow()
    {
        const QList<s_member_data_ptr> list = fixture();
        MemberStatusModel model(statusTexts);
        model.Fill(list);
        QTRY_VERIFY(!model.Pending());
        sliceEachEntry(model);
        QSignalSpy applied(&model, &MemberStatusModel::Applied);
        // More turns than a read of every entry takes, one entry a turn.
        for (int turn = 0; turn < 3 * int(list.size()); ++turn) {
            const s_member_data_ptr &m = list.at(turn % list.size());
            if (m)
                m->racestatus = (m->racestatus + 1) % 5;
            model.RefreshStatuses();
            QCoreApplication::processEvents();
        }
        QVERIFY(applied.count() >= 1);
        QTRY_VERIFY(!model.Pending());
        for (int row = 0; row < model.rowCount(); ++row)
            if (const s_member_data_ptr m = model.Member(row))
                QCOMPARE(model.Status(row), m->racestatus);
    }

    // A status chosen in the drop-down while a title's sort, a refresh or a
    // fill is under way (the members still being read, or the rows being
    // ordered on the worker) stays with its member once the rows are in.
    void anEditWhileRowsArePendingLandsOnItsMember_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("whileReading");
        for (const char *request : {"sort", "refresh", "fill"})
            for (bool whileReading : {true, false})
                QTest::addRow("%s %s", request, whileReading ? "reading" : "ordering")
                    << QString::fromLatin1(request) << whileReading;
    }

    void anEditWhileRowsArePendingLandsOnItsMember()
    {
        QFETCH(QString, request);
        QFETCH(bool, whileReading);
        const QList<s_member_data_ptr> list = fixture();
        vlmMemberDataForm->MemberList = list;
        TvlmMemberStatusForm form;
        form.show();
        QTRY_VERIFY(!form.Members->Pending());
        // Sorted on the status, a refresh orders the rows again.
        emit form.MemberStatusGrid->horizontalHeader()->sectionClicked(MemberStatusModel::ColStatus);
        QTRY_VERIFY(!form.Members->Pending());
        sliceEachEntry(*form.Members);

        // The first entry the request reads: its first slice has read it.
        s_member_data_ptr edited = request == QLatin1String("fill") ? list.first() : form.RowMember(1);
        if (request == QLatin1String("sort")) {
            emit form.MemberStatusGrid->horizontalHeader()->sectionClicked(MemberStatusModel::ColName);
        } else if (request == QLatin1String("refresh")) {
            // The race screen set some statuses.
            list[2]->racestatus = 0;
            list[11]->racestatus = 1;
            form.RefreshStatuses();
        } else {
            form.FillMemberGrid();
        }
        while (!whileReading && form.Members->Reader->Pending())
            QCoreApplication::processEvents();
        QVERIFY(form.Members->Pending());
        QCOMPARE(form.Members->Reader->Pending(), whileReading);

        int row = 1;
        while (form.RowMember(row) != edited)
            ++row;
        QVERIFY(edited);
        const int code = (edited->racestatus + 2) % 5;
        form.MemberStatusGridEditCellDone(MemberStatusModel::ColStatus, row, form.StatusList.at(code));
        QCOMPARE(edited->racestatus, code);
        QTRY_VERIFY(!form.Members->Pending());
        checkStatusesAgainstMembers(form);
        int now = 1;
        while (now <= form.MemberRowCount() && form.RowMember(now) != edited)
            ++now;
        QCOMPARE(form.CellText(MemberStatusModel::ColStatus, now), form.StatusList.at(code));
        form.close();
        vlmMemberDataForm->MemberList.clear();
    }
};

VELMORA_TEST_MAIN(TestMemberStatusModel)
#include "tst_memberstatusmodel.moc"
