/*
 * Checks the SetupLanes functions on plain numbers and small slot lists, with no form or radio.
 * For the list tests, slotsFrom() turns a pattern such as "A..B" into pointers to the records in
 * units, and patternOf() turns a list back into text, so a move can be compared as a string. Lane
 * order is part of that text, which makes a unit whose record disagrees with its slot fail the
 * comparison. Race types appear as the bare numbers 0 to 4.
 */
#include "TestSupport.h"

#include "setup/SetupLaneModel.h"

#include <array>

using namespace SetupLanes;

// The lane display's rules without a screen: stored lane settings, the shift
// of units to the start lane, the connect hint and the pictures.
class TestSetupLaneModel : public QObject
{
    Q_OBJECT

    // Slots from a pattern: a letter is a unit (its record in `units`), '.' is empty.
    std::array<s_unit_data, 20> units{};
    // The letters index units, so a pattern may use A to T and each letter once; a second use
    // would give two slots the same record. The pointers lead into the shared array, and a later
    // call resets the records of the letters it names, so finish with one list before making the
    // next.
    std::vector<s_unit_data *> slotsFrom(const QByteArray &pattern)
    {
        std::vector<s_unit_data *> list(size_t(pattern.size()), nullptr);
        for (int i = 0; i < pattern.size(); ++i) {
            if (pattern[i] == '.')
                continue;
            s_unit_data &u = units[size_t(pattern[i] - 'A')];
            u = BlankUnitRecord;
            u.serial = pattern[i];
            u.lane_order = quint8(i);
            list[size_t(i)] = &u;
        }
        return list;
    }
    static QByteArray patternOf(const std::vector<s_unit_data *> &list)
    {
        QByteArray out;
        for (size_t i = 0; i < list.size(); ++i) {
            out += list[i] ? char(list[i]->serial) : '.';
            if (list[i] && list[i]->lane_order != i)
                out += '!'; // lane order disagrees with the slot
        }
        return out;
    }

  private slots:
    void laneSettings_data()
    {
        QTest::addColumn<int>("raceType");
        QTest::addColumn<int>("startItem");
        QTest::addColumn<int>("countItem");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::newRow("Sprints") << 0 << 2 << 7 << 3 << 8;
        QTest::newRow("Lanes") << 2 << 2 << 5 << 3 << 6;
        QTest::newRow("Split Sprints, 2 lanes") << 4 << 0 << 1 << 1 << 3;
        // Split Sprints keeps odd numbers, twice the item plus 1: start item 1 gives 3 and count
        // item 3 gives 7. Sprints and Lanes add 1 to both items.
        QTest::newRow("Split Sprints, from lane 2") << 4 << 1 << 3 << 3 << 7;
        QTest::newRow("Pack") << 1 << 4 << 2 << 1 << 2;
        QTest::newRow("RFID, no gates") << 3 << 0 << 0 << 1 << 0;
    }
    void laneSettings()
    {
        QFETCH(int, raceType);
        QFETCH(int, startItem);
        QFETCH(int, countItem);
        QFETCH(int, start);
        QFETCH(int, count);
        const s_lane_setting s = LaneSettingFromItems(raceType, startItem, countItem);
        QCOMPARE(s.start, start);
        QCOMPARE(s.count, count);
        QCOMPARE(CountItemFromSetting(raceType, s.count), countItem);
        // In the other race types the start is 1 whatever the item, as in the Pack row with item
        // 4, so it cannot be turned back into an item.
        if (raceType == 0 || raceType == 2 || raceType == 4)
            QCOMPARE(StartItemFromSetting(raceType, s.start), startItem);
    }

    void shiftToStartLane_data()
    {
        QTest::addColumn<QByteArray>("before");
        // The slot the first unit moves to, counted from 0: start lane 3 is k = 2.
        QTest::addColumn<int>("k");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("start lane 3 pushes up from slot 2")
            << QByteArray("ABC.......") << 2 << QByteArray("..ABC.....");
        QTest::newRow("gaps closed from the start lane") << QByteArray("A..B.C....") << 1 << QByteArray(".ABC......");
        QTest::newRow("start lane 1 compacts only") << QByteArray(".A.B") << 0 << QByteArray("AB..");
        QTest::newRow("lowering the start lane keeps order")
            << QByteArray("....AB....") << 1 << QByteArray(".AB.......");
        QTest::newRow("full list: the top unit leaves") << QByteArray("ABCD") << 1 << QByteArray(".ABC");
        QTest::newRow("empty list") << QByteArray("......") << 3 << QByteArray("......");
        QTest::newRow("trigger in slot 0 moves to slot 2")
            << QByteArray("A.............") << 2 << QByteArray("..A...........");
    }
    void shiftToStartLane()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, k);
        QFETCH(QByteArray, after);
        std::vector<s_unit_data *> list = slotsFrom(before);
        ShiftToStartLane(list, k);
        QCOMPARE(patternOf(list), after);
        // D leaves the list, but its record is still renumbered: pushed from slot 3 to 4, one past
        // the last slot of a list of four.
        if (QTest::currentDataTag() == QByteArray("full list: the top unit leaves"))
            QCOMPARE(units['D' - 'A'].lane_order, quint8(4)); // names no slot of the list
    }

    void connectHint_data()
    {
        QTest::addColumn<int>("raceType");
        QTest::addColumn<int>("freeSlot");
        QTest::addColumn<int>("last");
        QTest::addColumn<QString>("hint");
        QTest::newRow("Sprints, start lane 1") << 0 << 0 << 8 << "Connect unit on inside of lane 1";
        // In Sprints, free slot 0 is the inside of lane 1 and a higher slot n the outside of lane
        // n. Split Sprints has two slots to a lane, 2 and 3 for lane 2. No hint is given when the
        // free slot lies past last, as with 9 and 8.
        QTest::newRow("Sprints, start lane 3") << 0 << 2 << 8 << "Connect unit on outside of lane 2";
        QTest::newRow("Sprints, all connected") << 0 << 9 << 8 << "";
        QTest::newRow("Pack, no gates") << 1 << 0 << -1 << "";
        QTest::newRow("Lanes from 0") << 2 << 2 << 7 << "Connect unit for lane 2";
        QTest::newRow("Split inside") << 4 << 2 << 3 << "Connect unit on inside of lane 2";
        QTest::newRow("Split outside") << 4 << 3 << 3 << "Connect unit on outside of lane 2";
    }
    void connectHint()
    {
        QFETCH(int, raceType);
        QFETCH(int, freeSlot);
        QFETCH(int, last);
        QFETCH(QString, hint);
        QCOMPARE(ConnectHint(raceType, freeSlot, last), hint);
    }

    void pictures()
    {
        // A row holds the state, the second argument and the expected picture. The 42 passed as
        // third argument comes back for state 9 alone in these rows; in state 1 the second
        // argument moves the picture from 4 to 5.
        const std::array<std::array<int, 3>, 10> states{{{0, 0, 0},
                                                         {3, 1, 0},
                                                         {1, 0, 4},
                                                         {1, 1, 5},
                                                         {8, 1, 5},
                                                         {4, 0, 2},
                                                         {2, 0, 3},
                                                         {5, 0, 3},
                                                         {7, 1, 3},
                                                         {9, 0, 42}}};
        for (const auto &s : states)
            QCOMPARE(StatePicture(s[0], s[1], 42), s[2]);
        // Empty slots: nothing before the next slot, it blinks, 0 after it.
        QCOMPARE(EmptySlotPicture(1, 2, true), -1);
        QCOMPARE(EmptySlotPicture(2, 2, true), 1);
        QCOMPARE(EmptySlotPicture(2, 2, false), 0);
        QCOMPARE(EmptySlotPicture(3, 2, true), 0);
    }

    void schemesAndCaptions()
    {
        QCOMPARE(LaneCaption(2, 0), QString("0"));
        QCOMPARE(LaneCaption(0, 0), QString("1"));
        QCOMPARE(LaneCaption(4, 3), QString("2"));
        // The numbers 8, 6 and 3 differ so that the result tells them apart: Lanes ends at 5, one
        // below 6, and Split Sprints further down ends at 3.
        const s_lane_scheme lanes = LaneScheme(2, 8, 6, 3, 0);
        QVERIFY(lanes.triggers);
        QCOMPARE(lanes.positions, 19);
        QCOMPARE(lanes.lastShown, 5);
        const s_lane_scheme pack = LaneScheme(1, 8, 6, 3, 0);
        QVERIFY(pack.noGates);
        QCOMPARE(pack.positions, 4);
        QVERIFY(!LaneScheme(1, 8, 6, 3, 2).noGates);
        QCOMPARE(LaneScheme(4, 8, 6, 3, 0).lastShown, 3);
    }

    void indicatorLane()
    {
        std::vector<s_unit_data *> gates = slotsFrom("ABC.");
        QCOMPARE(IndicatorLaneForGates(0, gates, 0, 3), 3);
        // Split Sprints: an outside gate (odd) names its own lane index.
        QCOMPARE(IndicatorLaneForGates(4, gates, 0, 3), 3);
        // Slots 0 and 1 form a pair that goes by its odd number, 1; above, C in slot 2 belonged to
        // the pair 2 and 3, hence 3.
        gates = slotsFrom("AB..");
        QCOMPARE(IndicatorLaneForGates(4, gates, 0, 3), 1);
        // With no gate at all the answer is 1, not 0.
        QCOMPARE(IndicatorLaneForGates(0, slotsFrom("...."), 0, 3), 1);
    }
};

VELMORA_TEST_MAIN(TestSetupLaneModel)
#include "tst_setuplanemodel.moc"
