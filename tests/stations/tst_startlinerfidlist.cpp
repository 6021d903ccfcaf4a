/*
 * Checks the CURRENT and NEXT lists both by the text in their grids and by what the lookups
 * return. Entries arrive as a whole set of lanes from the web or one at a time from the app, and
 * either way names the list it is for. The member store is filled once and shared, while each test
 * makes its own form, so the rule for a form's first show applies anew. Row 0 of a grid holds the
 * headings, so an empty list has one row.
 */
#include "TestSupport.h"

#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "stations/vlmStartLineRFIDList.h"

#include <QTableWidget>

// The CURRENT and NEXT start lists of the finish computer.
class TestStartLineRFIDList : public QObject
{
    Q_OBJECT

    static s_member_data_ptr member(const QString &guid, const QString &number, const QString &first)
    {
        // Age group 12 and gender F show up joined as 12F, and the wave text 3 comes back as a
        // number.
        auto m = std::make_shared<s_member_data>();
        m->guid = guid;
        m->membershipnumber = number;
        m->firstname = first;
        m->surname = QStringLiteral("Runner");
        m->agegroup = QStringLiteral("12");
        m->gender = QStringLiteral("F");
        m->WaveNo = QStringLiteral("3");
        return m;
    }

    static QStringList column(const QTableWidget *grid, int c)
    {
        QStringList out;
        // A cell without an item gives an empty text, so positions in the result stay equal to row
        // numbers.
        for (int r = 0; r < grid->rowCount(); ++r)
            out << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
        return out;
    }

    // Lanes 0, 2 and 3 make rows, sorted by index and not by lane. Lane 1 is left out for its
    // all-zero GUID, and lanes 4 and 5 for the reasons beside them.
    static s_start_line_data set(const QString &list)
    {
        s_start_line_data s;
        s.EventType = list;
        auto lane = [&s](int i, const QString &guid, const QString &number, const QString &rfid) {
            s.Lanes[size_t(i)].MemberGuid = guid;
            s.Lanes[size_t(i)].MembershipNumber = number;
            s.Lanes[size_t(i)].RFID = rfid;
        };
        lane(0, QStringLiteral("g-2"), QStringLiteral("202"), QStringLiteral("9:E2000009"));
        lane(1, QStringLiteral("00000000-0000-0000-0000-000000000000"), QStringLiteral("201"), QStringLiteral("1:X"));
        lane(2, QStringLiteral("g-1"), QStringLiteral("201"), QStringLiteral("7:E2000007"));
        // A text without a colon is an index alone, so the RFID stays empty. The GUID is not in
        // the store, but the number 555 is enough for a row.
        lane(3, QStringLiteral("g-unknown"), QStringLiteral("555"), QStringLiteral("2"));
        lane(4, QStringLiteral("g-3"), QStringLiteral("203"), QStringLiteral("x:E2000003")); // no index
        lane(5, QStringLiteral("g-none"), QString(), QStringLiteral("4:E2000004"));          // no member
        return s;
    }

  private slots:
    void initTestCase()
    {
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmMemberDataForm->AddMember(member("g-1", "201", "Ann"));
        vlmMemberDataForm->AddMember(member("g-2", "202", "Bea"));
        vlmMemberDataForm->AddMember(member("g-3", "203", "Cat"));
    }

    void webSetsFillTheirList()
    {
        TvlmStartLineRFIDListForm form;
        // LATER names neither list, so both keep just their headings.
        form.LoadWebStartList(set(QStringLiteral("LATER")));
        QCOMPARE(form.RFIDGrid->rowCount(), 1);
        QCOMPARE(form.RFIDNextGrid->rowCount(), 1);

        form.LoadWebStartList(set(QStringLiteral("CURRENT")));
        QCOMPARE(column(form.RFIDGrid, 0), QStringList({"Index", "2", "7", "9"}));
        QCOMPARE(column(form.RFIDGrid, 1), QStringList({"ID", "555", "201", "202"}));
        QCOMPARE(column(form.RFIDGrid, 2), QStringList({"Name", " ", "Ann Runner", "Bea Runner"}));
        QCOMPARE(column(form.RFIDGrid, 3), QStringList({"AG", "", "12F", "12F"}));
        QCOMPARE(column(form.RFIDGrid, 4), QStringList({"RFID", "", "E2000007", "E2000009"}));
        QCOMPARE(form.RFIDNextGrid->rowCount(), 1);
        // The lane known only by its number is not added to the member store.
        QVERIFY(!vlmMemberDataForm->FindMemberByNumber(QStringLiteral("555")));

        s_RFID_trigger_data r;
        // The last argument picks the list: true searches CURRENT and false NEXT.
        QVERIFY(form.FindByRFID(r, QStringLiteral("E2000007"), true));
        QCOMPARE(r.guid, QStringLiteral("g-1"));
        QCOMPARE(r.id, QStringLiteral("201"));
        QCOMPARE(r.athlete, QStringLiteral("Ann Runner"));
        QCOMPARE(r.waveNo, 3u);
        s_RFID_trigger_data byNumber;
        QVERIFY(form.FindByNumber(byNumber, QStringLiteral("9"), true));
        QCOMPARE(byNumber.id, QStringLiteral("202"));
        s_RFID_trigger_data untouched;
        untouched.id = QStringLiteral("keep");
        // A text that is not a number finds nothing, and a failed search leaves the record passed
        // in as it was.
        QVERIFY(!form.FindByNumber(untouched, QStringLiteral("seven"), true));
        QVERIFY(!form.FindByRFID(untouched, QStringLiteral("E2000007"), false)); // not in NEXT
        QCOMPARE(untouched.id, QStringLiteral("keep"));
        // An edited cell does not change what is found.
        form.RFIDGrid->item(2, 4)->setText(QStringLiteral("EDITED"));
        QVERIFY(!form.FindByRFID(untouched, QStringLiteral("EDITED"), true));
        QVERIFY(form.FindByRFID(untouched, QStringLiteral("E2000007"), true));
    }

    void appEntriesAndAdvance()
    {
        TvlmStartLineRFIDListForm form;
        form.AddAppStartListEntry(QStringLiteral("NEXT"), QStringLiteral("g-2"), QStringLiteral("5:E2000005"));
        form.AddAppStartListEntry(QStringLiteral("NEXT"), QStringLiteral("g-1"), QStringLiteral("3:E2000003"));
        form.AddAppStartListEntry(QStringLiteral("NEXT"), QStringLiteral("g-3"),
                                  QStringLiteral("5:OTHER")); // index taken
        // An app entry carries no membership number, so an unknown GUID gives no row, unlike
        // number 555 in a web set.
        form.AddAppStartListEntry(QStringLiteral("NEXT"), QStringLiteral("g-unknown"), QStringLiteral("6:T"));
        form.AddAppStartListEntry(QStringLiteral("LATER"), QStringLiteral("g-3"), QStringLiteral("8:T"));
        QCOMPARE(column(form.RFIDNextGrid, 0), QStringList({"Index", "3", "5"}));
        QCOMPARE(column(form.RFIDNextGrid, 4), QStringList({"RFID", "E2000003", "E2000005"}));
        QCOMPARE(form.RFIDGrid->rowCount(), 1);

        // NEXT moves to CURRENT and is left empty, and the lookups move with it. Index 5 still
        // leads to 202, the member who came first, not to the later g-3.
        form.AdvanceStartLists();
        QCOMPARE(column(form.RFIDGrid, 0), QStringList({"Index", "3", "5"}));
        QCOMPARE(form.RFIDNextGrid->rowCount(), 1);
        s_RFID_trigger_data r;
        QVERIFY(form.FindByRFID(r, QStringLiteral("E2000005"), true));
        QCOMPARE(r.id, QStringLiteral("202"));
        QVERIFY(!form.FindByNumber(r, QStringLiteral("3"), false));

        // The first show starts both lists afresh.
        form.show();
        QCOMPARE(form.RFIDGrid->rowCount(), 1);
        QVERIFY(!form.FindByNumber(r, QStringLiteral("3"), true));
        // Added after the first show, so it has to outlast the second one: headings and one entry
        // make two rows.
        form.AddAppStartListEntry(QStringLiteral("CURRENT"), QStringLiteral("g-1"), QStringLiteral("1:E1"));
        form.hide();
        form.show();
        QCOMPARE(form.RFIDGrid->rowCount(), 2);
    }
};

VELMORA_TEST_MAIN(TestStartLineRFIDList)
#include "tst_startlinerfidlist.moc"
