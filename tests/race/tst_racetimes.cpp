/*
 * Checks the race-time rules as plain function calls on records held in memory: rounding, repeat
 * filtering, clock arithmetic, laps, places, latest times, blanket shifts, seen tags and in/out
 * counts. A typical list test builds records with rec(), puts them in a TriggerList, applies a
 * rule and reads the result back through the same shared references. Laps have to be numbered
 * before places are counted, because places are normally compared within one lap. Laps, places and
 * latest times exist both as a per-record call and as a whole-list call, and a seeded random test
 * holds the two forms to the same results. No test leaves state behind for the next one.
 */
#include "TestSupport.h"

#include "platform/PlatformClock.h"
#include "race/RaceTimes.h"

#include <QRandomGenerator>

#include <numeric>

namespace {

// The three times start out equal, so a test that cares about only one of them need not set the
// others. An empty id also leaves the athlete empty, which yields a record without a member
// identity; tests add an rfid by hand when they want the tag to identify it.
TriggerRef rec(const QString &id, quint32 time, quint32 source = 0, const QString &status = QStringLiteral("OK"))
{
    TriggerRef r = NewTimeRecord();
    r->id = id;
    r->athlete = id.isEmpty() ? QString() : QStringLiteral("Athlete ") + id;
    r->time = time;
    r->waveTime = time;
    r->latestTime = time;
    r->source = source;
    r->status = status;
    r->lap = 1;
    return r;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data. QFETCH looks a
// column up by name and needs the exact type it was added with, which is why the rows spell out 0u
// or qint64(...): a plain int literal in a quint32 column fails at run time, not at compile time.
class TestRaceTimes : public QObject
{
    Q_OBJECT

  private slots:
    void roundTo10_data()
    {
        QTest::addColumn<quint32>("in");
        QTest::addColumn<quint32>("out");
        QTest::newRow("down") << 1234u << 1230u;
        // A last digit of 5 goes up: 1235 becomes 1240, while 1234 falls to 1230.
        QTest::newRow("half up") << 1235u << 1240u;
        QTest::newRow("zero") << 0u << 0u;
    }
    void roundTo10()
    {
        QFETCH(quint32, in);
        QFETCH(quint32, out);
        QCOMPARE(RoundTo10(in), out);
    }

    // A trigger repeats the last one when the two lie less than 150 apart in either direction. A
    // last time of 0 means there has been no trigger yet, so even 10, which is only 10 away, is
    // accepted.
    void triggerRepeat_data()
    {
        QTest::addColumn<quint32>("last");
        QTest::addColumn<quint32>("time");
        QTest::addColumn<bool>("repeat");
        QTest::newRow("no last trigger") << 0u << 10u << false;
        QTest::newRow("equal") << 5000u << 5000u << true;
        QTest::newRow("149 after") << 5000u << 5149u << true;
        QTest::newRow("150 after") << 5000u << 5150u << false;
        QTest::newRow("149 before") << 5000u << 4851u << true;
        QTest::newRow("150 before") << 5000u << 4850u << false;
        // The distance is 80, so this is a repeat. The row guards the unsigned arithmetic:
        // computing 100 - 150 in quint32 would wrap to a huge lower bound and give the wrong
        // answer.
        QTest::newRow("last below 150, time below it") << 100u << 20u << true;
        QTest::newRow("last below 150, far later") << 100u << 900u << false;
    }
    void triggerRepeat()
    {
        QFETCH(quint32, last);
        QFETCH(quint32, time);
        QFETCH(bool, repeat);
        QCOMPARE(IsTriggerRepeat(last, time), repeat);
    }

    // A time may run ahead of the race clock by up to and including 5000; 5001 is too much. Times
    // behind the clock are not the concern of this check, however far back they lie.
    void aheadOfRaceClock_data()
    {
        QTest::addColumn<quint32>("time");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<bool>("ahead");
        QTest::newRow("5000 ahead") << 15000u << qint64(10000) << false;
        QTest::newRow("5001 ahead") << 15001u << qint64(10000) << true;
        QTest::newRow("behind") << 1000u << qint64(10000) << false;
        // Elapsed can be negative around the start. Here the time is 4000 - (-200) = 4200 ahead,
        // still within the 5000 allowed.
        QTest::newRow("race just started") << 4000u << qint64(-200) << false;
    }
    void aheadOfRaceClock()
    {
        QFETCH(quint32, time);
        QFETCH(qint64, elapsed);
        QFETCH(bool, ahead);
        QCOMPARE(IsAheadOfRaceClock(time, elapsed), ahead);
    }

    void raceClockElapsed_data()
    {
        // Milliseconds in a day. The clock values in these rows lie between Day and 2 * Day - 1
        // and then wrap back to Day, so a start late in that range can be numerically greater than
        // a later clock reading.
        constexpr qint64 Day = 86400000;
        QTest::addColumn<quint32>("clock");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("elapsed");
        QTest::newRow("same day") << quint32(Day + 50000) << Day + 20000 << qint64(30000);
        // A small negative difference has to stay -200; adding a day to every negative result
        // would turn it into nearly 24 hours.
        QTest::newRow("just before the start") << quint32(Day + 19800) << Day + 20000 << qint64(-200);
        // The plain difference is 60000 - 86400000 + 30000 = -86310000; adding one day gives the
        // true 90000, that is 30000 before the wrap and 60000 after it.
        QTest::newRow("across the wrap") << quint32(Day + 60000) << 2 * Day - 30000 << qint64(90000);
        QTest::newRow("start at the last ms") << quint32(Day) << 2 * Day - 1 << qint64(1);
    }
    void raceClockElapsed()
    {
        QFETCH(quint32, clock);
        QFETCH(qint64, start);
        QFETCH(qint64, elapsed);
        QCOMPARE(RaceClockElapsed(clock, start), elapsed);
    }

    // A unit's time becomes a race time as unit time + offset - start, unless the hub already
    // stamped it. The result is optional: a moment before the start yields no value rather than a
    // wrapped unsigned number.
    void unitRaceTime_data()
    {
        QTest::addColumn<bool>("hub");
        QTest::addColumn<quint32>("unitTime");
        QTest::addColumn<qint32>("offset");
        QTest::addColumn<qint32>("start");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<quint32>("result");
        // With the hub, offset and start are ignored, hence the arbitrary 999 and 99999, but the
        // time is still rounded to tens: 12345 becomes 12350.
        QTest::newRow("hub stamps the time") << true << 12345u << 999 << 99999 << true << 12350u;
        // 50000 + 86400000 - 86430000 = 20000.
        QTest::newRow("corrected by offset and start") << false << 50000u << 86400000 << 86430000 << true << 20000u;
        // 1000 + 86400000 - 86430000 = -29000, so no value is returned and the 0 in the result
        // column is not looked at.
        QTest::newRow("before the start") << false << 1000u << 86400000 << 86430000 << false << 0u;
        QTest::newRow("negative offset") << false << 70000u << -10000 << 1000 << true << 59000u;
    }
    void unitRaceTime()
    {
        QFETCH(bool, hub);
        QFETCH(quint32, unitTime);
        QFETCH(qint32, offset);
        QFETCH(qint32, start);
        QFETCH(bool, taken);
        QFETCH(quint32, result);
        const auto t = UnitRaceTime(hub, unitTime, offset, start);
        QCOMPARE(t.has_value(), taken);
        // Reading an empty optional is undefined, so the value is compared only in rows that
        // expect one.
        if (taken)
            QCOMPARE(*t, result);
    }

    // Two lower-case hex digits per byte, without separators. The input is written in upper case
    // to show that the text form does not depend on how the bytes were entered.
    void tagText()
    {
        const QByteArray bytes = QByteArray::fromHex("E2801160600002A1B2C3D4EF");
        QCOMPARE(TagBytesToText(bytes), QByteArray("e2801160600002a1b2c3d4ef"));
    }

    // The filter is a comma-separated list of tag beginnings, and one match is enough. An empty
    // list means no filtering at all.
    void prefixFilter_data()
    {
        QTest::addColumn<QString>("prefixes");
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<bool>("taken");
        QTest::newRow("no list takes all") << QString() << QByteArray("abcd") << true;
        QTest::newRow("matching prefix") << QStringLiteral("e280,3000") << QByteArray("3000aa") << true;
        QTest::newRow("case ignored") << QStringLiteral("E280") << QByteArray("e2801234") << true;
        QTest::newRow("no match") << QStringLiteral("e280,3000") << QByteArray("e2901234") << false;
        // Entries are not trimmed: the second prefix is " 3000" with its leading blank, which the
        // tag 3000aa does not begin with.
        QTest::newRow("blank kept in prefix") << QStringLiteral("e280, 3000") << QByteArray("3000aa") << false;
        // The comma leaves an empty second entry. Every text begins with an empty one, so if it
        // counted as a prefix it would switch the filter off.
        QTest::newRow("stray comma is no prefix") << QStringLiteral("e280,") << QByteArray("ffff") << false;
        QTest::newRow("prefix longer than tag") << QStringLiteral("e28011") << QByteArray("e280") << false;
    }
    void prefixFilter()
    {
        QFETCH(QString, prefixes);
        QFETCH(QByteArray, tag);
        QFETCH(bool, taken);
        QCOMPARE(TagMatchesPrefixList(tag, prefixes), taken);
    }

    // A read is a duplicate when both its tag and its source match a listed record. Its time stays
    // at the default 0 while the listed ones have 1000 and 2000, so time plays no part here.
    void duplicateRead()
    {
        TriggerList list{rec("1", 1000), rec("2", 2000, 1)};
        list[0]->rfid = QStringLiteral("aa");
        list[1]->rfid = QStringLiteral("bb");
        s_RFID_trigger_data r;
        r.rfid = QStringLiteral("aa");
        QVERIFY(IsDuplicateReadIn(list, r));
        r.source = 1;
        QVERIFY(!IsDuplicateReadIn(list, r));
        r.rfid = QStringLiteral("bb");
        QVERIFY(IsDuplicateReadIn(list, r));
        r.rfid.clear();
        QVERIFY(!IsDuplicateReadIn(list, r));
    }

    // Laps: times of one member at one source, inserted in the given order.
    void laps_data()
    {
        QTest::addColumn<QList<quint32>>("times");
        QTest::addColumn<QList<quint32>>("laps");
        QTest::addColumn<QList<qint32>>("lapTimes");
        // The lap is one more than the number of strictly earlier passings, and the lap time runs
        // from the latest of those; the first passing runs from zero. So 125000 is lap 2 with
        // 125000 - 60000 = 65000.
        QTest::newRow("three passings") << QList<quint32>{60000, 125000, 190000} << QList<quint32>{1, 2, 3}
                                        << QList<qint32>{60000, 65000, 65000};
        QTest::newRow("equal times are not earlier")
            << QList<quint32>{60000, 60000} << QList<quint32>{1, 1} << QList<qint32>{60000, 60000};
        // A manual time between the first two passings, added last.
        QTest::newRow("inserted out of order")
            << QList<quint32>{60000, 190000, 125000} << QList<quint32>{1, 2, 2} << QList<qint32>{60000, 130000, 65000};
        // The lap time runs from the latest earlier passing, not the last one listed.
        QTest::newRow("earlier passings listed late")
            << QList<quint32>{125000, 60000, 190000} << QList<quint32>{1, 1, 3} << QList<qint32>{125000, 60000, 65000};
    }
    void laps()
    {
        QFETCH(QList<quint32>, times);
        QFETCH(QList<quint32>, laps);
        QFETCH(QList<qint32>, lapTimes);
        TriggerList list;
        for (quint32 t : times) {
            TriggerRef r = rec("7", t);
            // The record is numbered before it joins the list, so these results depend on what has
            // been listed so far.
            NumberLapIn(*r, list);
            list << r;
        }
        for (int i = 0; i < list.size(); ++i) {
            QCOMPARE(list[i]->lap, laps[i]);
            QCOMPARE(list[i]->lapTime, lapTimes[i]);
        }
        // A full renumbering counts every other passing of the member.
        for (const TriggerRef &r : list)
            NumberLapIn(*r, list);
        QList<quint32> sortedTimes = times;
        std::sort(sortedTimes.begin(), sortedTimes.end());
        // lower_bound gives the number of strictly smaller times, which is the lap rule itself. In
        // the out-of-order row 190000 now finds two smaller times and becomes lap 3, while two
        // equal times both stay at lap 1. Each record is in the list by now but does not count
        // itself.
        for (const TriggerRef &r : list)
            QCOMPARE(r->lap, quint32(std::lower_bound(sortedTimes.begin(), sortedTimes.end(), r->time) -
                                     sortedTimes.begin() + 1));
    }

    // Passings belong together when they share a source and a member, with the tag standing in
    // when there is no id. A record with neither has nothing to be matched by and stays at lap 1,
    // its lap time being its whole time.
    void lapKeysAndSources()
    {
        TriggerList list;
        TriggerRef finish = rec("7", 60000, 0);
        TriggerRef cp1 = rec("7", 30000, 1);
        TriggerRef noKey = rec(QString(), 90000);
        TriggerRef byTag = rec(QString(), 100000);
        byTag->rfid = QStringLiteral("aa");
        TriggerRef byTag2 = rec(QString(), 150000);
        byTag2->rfid = QStringLiteral("aa");
        TriggerRef outside = rec("7", 200000, 11);
        // A value that numbering would not produce here, so any write to this record shows up.
        outside->lap = 9;
        list << finish << cp1 << noKey << byTag << byTag2 << outside;
        for (const TriggerRef &r : list)
            NumberLapIn(*r, list);
        QCOMPARE(finish->lap, 1u); // the checkpoint passing is another source
        QCOMPARE(cp1->lap, 1u);
        QCOMPARE(noKey->lap, 1u);
        QCOMPARE(noKey->lapTime, 90000);
        QCOMPARE(byTag2->lap, 2u);
        // 150000 - 100000; the keyless passing at 90000 is not taken for an earlier lap of this
        // tag.
        QCOMPARE(byTag2->lapTime, 50000);
        QCOMPARE(outside->lap, 9u); // a source above 10 is left alone
    }

    // A place is one more than the number of strictly faster records that compete with this one,
    // and 0 means not placed. Records compete only within the same source and, under the default
    // rules, the same lap.
    void places_data()
    {
        QTest::addColumn<QStringList>("rows"); // id:time:status:source:lap:gender:age
        QTest::addColumn<QList<int>>("overall");
        QTest::newRow("ties share, next one after both")
            << QStringList{"1:60000", "2:60000", "3:61000"} << QList<int>{1, 1, 3};
        QTest::newRow("DNF neither placed nor pushing")
            << QStringList{"1:50000:DNF", "2:60000", "3:61000"} << QList<int>{0, 1, 2};
        QTest::newRow("zero wave time not placed") << QStringList{"1:0", "2:60000"} << QList<int>{0, 1};
        QTest::newRow("checkpoint does not touch finish places")
            << QStringList{"1:30000:OK:1", "2:60000", "3:61000"} << QList<int>{1, 1, 2};
        QTest::newRow("lap 2 placed among lap 2 only")
            << QStringList{"1:60000:OK:0:1", "2:65000:OK:0:2", "3:70000:OK:0:2"} << QList<int>{1, 1, 2};
    }
    void places()
    {
        QFETCH(QStringList, rows);
        QFETCH(QList<int>, overall);
        TriggerList list;
        for (const QString &row : rows) {
            const QStringList f = row.split(QLatin1Char(':'));
            // Rows may stop after the time; the missing fields fall back to status OK, source 0
            // and lap 1.
            TriggerRef r = rec(f[0], f[1].toUInt(), f.value(3, "0").toUInt(), f.value(2, "OK"));
            r->lap = f.value(4, "1").toUInt();
            list << r;
        }
        for (const TriggerRef &r : list)
            CountPlacesIn(*r, list, PlaceRules{});
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE(int(list[i]->placeOverall), overall[i]);
        // The whole-list count has to arrive at the same places as the record-by-record count
        // above.
        CountAllPlacesIn(list, PlaceRules{});
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE(int(list[i]->placeOverall), overall[i]);
    }

    // Four records in time order a, b, c, d show which fields each place compares. placeActual
    // combines gender and age, placeCategory uses the category alone, and the overall and outright
    // places use neither.
    void placeGroups()
    {
        TriggerRef a = rec("1", 60000), b = rec("2", 61000), c = rec("3", 62000), d = rec("4", 63000);
        a->gender = QStringLiteral("M");
        a->age = QStringLiteral("U12");
        b->gender = QStringLiteral("m");
        b->age = QStringLiteral("u12");
        c->gender = QStringLiteral("F");
        c->age = QStringLiteral("U12");
        d->gender = QStringLiteral("M");
        d->age = QStringLiteral("U12");
        for (const TriggerRef &r : {a, b, c, d})
            r->category = r->age;
        TriggerList list{a, b, c, d};
        for (const TriggerRef &r : list)
            CountPlacesIn(*r, list, PlaceRules{});
        // Genders differing in case are one gender; age groups are not.
        QCOMPARE(int(b->placeGender), 2);
        // The gender matches that of a, but "u12" and "U12" are different age groups, so b is
        // alone in its group.
        QCOMPARE(int(b->placeActual), 1);
        QCOMPARE(int(d->placeGender), 3);
        QCOMPARE(int(d->placeActual), 2);
        // Category U12 holds a, c and d whatever their gender, which makes d third; b is in "u12"
        // and does not count.
        QCOMPARE(int(d->placeCategory), 3);
        QCOMPARE(int(c->placeGender), 1);
        QCOMPARE(int(d->placeOverall), 4);
        QCOMPARE(int(d->placeOutright), 4);
    }

    // By default the lap 2 record has no rival and is first. With the flag set it is compared with
    // the faster lap 1 record too and drops to second.
    void ignoreLapsComparesAllLaps()
    {
        TriggerRef a = rec("1", 60000), b = rec("2", 65000);
        b->lap = 2;
        TriggerList list{a, b};
        CountPlacesIn(*b, list, PlaceRules{});
        QCOMPARE(int(b->placeOverall), 1);
        CountPlacesIn(*b, list, PlaceRules{true});
        QCOMPARE(int(b->placeOverall), 2);
    }

    // The grouped count gives exactly what the pairwise count gives.
    void allPlacesMatchPairwise_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("ignoreLaps");
        // Odd seeds ignore laps and even seeds compare within them, so both rules are covered.
        // Fixed seeds let a failing row be run again.
        for (quint32 seed : {1u, 2u, 3u, 4u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed << bool(seed % 2);
    }
    void allPlacesMatchPairwise()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, ignoreLaps);
        QRandomGenerator gen(seed);
        const QStringList genders{"M", "m", "F", "Mixed"};
        const QStringList ages{"U10", "u10", "U12", "10"};
        const QStringList statuses{"OK", "OK", "OK", "DNF"};
        TriggerList list;
        // Few distinct values for 400 records: 60 numbers and 30 times force many ties and shared
        // members. Ids, names and tags go missing independently, so records with only some of
        // their keys occur as well.
        for (int i = 0; i < 400; ++i) {
            const QString n = QString::number(gen.bounded(60));
            TriggerRef r = rec(gen.bounded(4) ? n : QString(), quint32(gen.bounded(30)) * 1000);
            r->athlete = gen.bounded(10) ? QStringLiteral("A") + n : QString();
            r->rfid = gen.bounded(3) ? QStringLiteral("t") + n : QString();
            r->source = gen.bounded(20) ? quint32(gen.bounded(3)) : 11u;
            r->lap = 7;
            r->status = statuses[gen.bounded(statuses.size())];
            r->gender = genders[gen.bounded(genders.size())];
            r->age = ages[gen.bounded(ages.size())];
            r->category = gen.bounded(2) ? r->age : QStringLiteral("Open");
            r->course = gen.bounded(4) ? QString() : QStringLiteral("Long");
            r->event = gen.bounded(5) ? QStringLiteral("5km") : QStringLiteral("2km");
            // At most 4000 is taken off, and only from times of 6000 or more, so the unsigned
            // subtraction cannot wrap. The lower times get a wave time of 0 and so cover the
            // records that take no place.
            r->waveTime = r->time > 5000 ? r->time - quint32(gen.bounded(5)) * 1000 : 0;
            list << r;
        }
        QList<QPair<quint32, qint32>> lapsPairwise;
        for (const TriggerRef &r : list) {
            NumberLapIn(*r, list);
            lapsPairwise << qMakePair(r->lap, r->lapTime);
        }
        // Wiping the laps first makes sure that the whole-list numbering really writes them,
        // instead of passing on values left by the pairwise run.
        for (const TriggerRef &r : list)
            if (r->source <= 10)
                r->lap = 99; // a source above 10 keeps its lap
        NumberAllLapsIn(list);
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE(qMakePair(list[i]->lap, list[i]->lapTime), lapsPairwise[i]);
        for (const TriggerRef &r : list)
            UpdateMemberLastTimeIn(list, *r);
        {
            // The whole race's latest times: each the greatest time of its ID and name.
            TriggerList copies;
            // Fresh records, not further references to the old ones; otherwise the update would
            // change the latest times in the original list too.
            for (const TriggerRef &r : list)
                copies << std::make_shared<s_RFID_trigger_data>(*r);
            UpdateAllMemberLastTimesIn(copies);
            for (const TriggerRef &r : copies) {
                quint32 latest = 0;
                // The expected value comes from a plain search over all records, independent of
                // how the function groups them. Records missing both id and name match one another
                // here and count as one member.
                for (const TriggerRef &o : copies)
                    if (o->id == r->id && o->athlete == r->athlete)
                        latest = std::max(latest, o->time);
                QCOMPARE(r->latestTime, latest);
            }
        }
        const PlaceRules rules{ignoreLaps};
        QList<std::array<quint16, 5>> expected;
        // The pairwise places have to be saved now, because the whole-list count writes to the
        // same fields of the same records.
        for (const TriggerRef &r : list) {
            CountPlacesIn(*r, list, rules);
            expected << std::array<quint16, 5>{r->placeCategory, r->placeActual, r->placeGender, r->placeOverall,
                                               r->placeOutright};
        }
        CountAllPlacesIn(list, rules);
        for (int i = 0; i < list.size(); ++i) {
            const s_RFID_trigger_data &r = *list[i];
            const std::array<quint16, 5> got{r.placeCategory, r.placeActual, r.placeGender, r.placeOverall,
                                             r.placeOutright};
            QCOMPARE(got, expected[i]);
        }
    }

    void latestTime()
    {
        TriggerRef first = rec("5", 60000);
        TriggerList list{first};
        TriggerRef second = rec("5", 120000);
        // Called before the new record is listed: it raises the latest time of the member's listed
        // records and sets that of the record passed in.
        UpdateMemberLastTimeIn(list, *second);
        list << second;
        QCOMPARE(first->latestTime, 120000u);
        QCOMPARE(second->latestTime, 120000u);

        // Inserted out of order: every record keeps the member's latest,
        // the one listed before the later record too.
        TriggerRef middle = rec("5", 90000);
        UpdateMemberLastTimeIn(list, *middle);
        QCOMPARE(middle->latestTime, 120000u);
        QCOMPARE(first->latestTime, 120000u);
        QCOMPARE(second->latestTime, 120000u);

        // Records with neither id nor athlete are one member.
        TriggerRef anonA = rec(QString(), 1000), anonB = rec(QString(), 2000);
        TriggerList anon{anonA};
        UpdateMemberLastTimeIn(anon, *anonB);
        QCOMPARE(anonA->latestTime, 2000u);
    }

    // The latest time is the greatest one, not that of the later record found last: b is listed
    // after a, yet its 200000 must not win over 300000. Although b is not the record passed in, it
    // is raised as well.
    void latestTimeIsGreatestLater()
    {
        TriggerRef a = rec("5", 300000), b = rec("5", 200000);
        TriggerList list{a, b};
        TriggerRef n = rec("5", 100000);
        UpdateMemberLastTimeIn(list, *n);
        QCOMPARE(n->latestTime, 300000u);
        QCOMPARE(a->latestTime, 300000u);
        QCOMPARE(b->latestTime, 300000u);
    }

    void blanketTime_data()
    {
        QTest::addColumn<bool>("add");
        QTest::addColumn<quint32>("amount");
        QTest::addColumn<quint32>("time");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("add") << true << 5000u << 60000u << 65000u;
        // The sum does not fit a signed 32-bit number but does fit quint32, whose limit is
        // 4294967295.
        QTest::newRow("add has no upper bound") << true << 4000000000u << 200000000u << 4200000000u;
        QTest::newRow("subtract") << false << 5000u << 60000u << 55000u;
        // The result is held at no less than 1000. Without that floor, 60000 - 90000 would wrap,
        // and a result of exactly 0 would read as an untimed record.
        QTest::newRow("subtract more than the time") << false << 90000u << 60000u << 1000u;
        QTest::newRow("subtract to below a second") << false << 59500u << 60000u << 1000u;
        QTest::newRow("untimed record untouched") << false << 5000u << 0u << 0u;
    }
    void blanketTime()
    {
        QFETCH(bool, add);
        QFETCH(quint32, amount);
        QFETCH(quint32, time);
        QFETCH(quint32, expected);
        TriggerRef r = rec("1", time);
        r->lapTime = qint32(time);
        TriggerRef lap2 = rec("1", time);
        lap2->lap = 2;
        lap2->lapTime = 7;
        TriggerList list{r, lap2};
        ApplyBlanketTimeTo(list, amount, add);
        QCOMPARE(r->time, expected);
        QCOMPARE(r->waveTime, expected);
        // The lap time is signed, so 4200000000 is stored there as a negative number; casting it
        // back to quint32 restores the value for the comparison.
        QCOMPARE(quint32(r->lapTime), expected);
        // Only the first lap's time is counted from zero and moves with the shift. A later lap
        // time is the difference of two passings that are both shifted, so it stays as it was.
        QCOMPARE(lap2->lapTime, 7);
    }

    // An entry outlives the timeout by a margin: with 10000 it is still there after 11400 and gone
    // after 11600.
    void seenTagExpiry()
    {
        const qint64 start = 5000000;
        SeenTagList seen;
        seen.add("aa", start);
        const qint64 timeout = 10000;
        seen.expire(start + 11400, timeout);
        QVERIFY(seen.contains("aa"));
        seen.expire(start + 11600, timeout);
        QVERIFY(!seen.contains("aa"));

        // An entry stamped ahead of the reference moment expires as well.
        seen.add("bb", start + 20000);
        seen.expire(start, timeout);
        QVERIFY(!seen.contains("bb"));
    }

    // Tags taken late and together: a read within the span of a listed read
    // of its tag repeats it, whichever came first; one a lap later does not.
    void seenTagRepeatsByReadTime_data()
    {
        QTest::addColumn<quint32>("readMs");
        QTest::addColumn<bool>("repeat");
        QTest::newRow("same read") << 60000u << true;
        QTest::newRow("half a second later") << 60500u << true;
        QTest::newRow("read a little earlier (another reader)") << 59990u << true;
        QTest::newRow("a lap later") << 90000u << false;
        QTest::newRow("a lap earlier") << 30000u << false;
    }
    void seenTagRepeatsByReadTime()
    {
        QFETCH(quint32, readMs);
        QFETCH(bool, repeat);
        const qint64 tick = 5000000, timeout = 10000;
        SeenTagList seen;
        // The second argument is the moment of listing, which expiry works from; the third is the
        // time of the read itself, which repeats are judged by. Tags delivered together share the
        // first but may differ by a whole lap in the other.
        seen.add("aa", tick, 60000);
        QCOMPARE(seen.isRepeat("aa", readMs, timeout), repeat);
        QVERIFY(!seen.isRepeat("bb", readMs, timeout));
        // The next pass listed too: a read near either repeats it.
        seen.add("aa", tick, 90000);
        QVERIFY(seen.isRepeat("aa", 60100, timeout));
        QVERIFY(seen.isRepeat("aa", 90100, timeout));
        // A listing without its read time repeats every read of its tag.
        seen.add("cc", tick);
        QVERIFY(seen.isRepeat("cc", readMs, timeout));
        seen.expire(tick + 11600, timeout);
        QCOMPARE(seen.size(), 0);
    }

    void inOutCounts()
    {
        TriggerList list;
        InOutCounts counts;
        // Follows the order the counting expects: the lap is numbered against the earlier
        // passings, the record joins the list, and only then is it counted.
        auto pass = [&](quint32 time) {
            TriggerRef r = rec("9", time, 2);
            NumberLapIn(*r, list);
            list << r;
            counts.count(list, *r, true);
        };
        pass(1000);
        pass(2000);
        pass(3000);
        QCOMPARE(counts.in[2], 1);
        QCOMPARE(counts.out[2], 0);
        pass(4000);
        // A member is held in one of the two counts at a time: the fourth passing takes it out of
        // the in count and adds it to the out count.
        QCOMPARE(counts.in[2], 0);
        QCOMPARE(counts.out[2], 1);
        // Rebuilding the counts from the list alone must give the same figures as the running
        // count.
        counts.recount(list);
        QCOMPARE(counts.in[2], 0);
        QCOMPARE(counts.out[2], 1);
        QCOMPARE(counts.in[0], 0);

        TriggerRef far = rec("10", 5000, 8);
        list << far;
        counts.recount(list);
        // Summing the whole array shows a stray count at whatever index it might land, without
        // reading index 8 itself.
        QCOMPARE(std::accumulate(counts.in.begin(), counts.in.end(), 0), 0); // checkpoint 8 is not counted
    }

    void memberHelpers()
    {
        TriggerRef a = rec("1", 1000);
        a->guid = QStringLiteral("g");
        a->waveNo = 3;
        a->startListFlag = 1;
        s_RFID_trigger_data b;
        CopyTriggerMember(*a, b);
        QCOMPARE(b.id, a->id);
        QCOMPARE(b.waveNo, 3u);
        // Clearing has to undo each of the member fields checked here, so that a reused record
        // does not keep part of its previous member.
        ClearTriggerMember(b);
        QVERIFY(b.id.isEmpty() && b.guid.isEmpty() && b.waveNo == 0 && b.startListFlag == 0);

        s_RFID_trigger_data manual;
        manual.type = TRIGGER_MANUAL;
        s_RFID_trigger_data gate;
        gate.type = TRIGGER_GATE;
        s_RFID_trigger_data gps;
        gps.type = TRIGGER_GATE_GPS;
        QCOMPARE(GetTriggerSourceMark(&manual), QStringLiteral("(m)"));
        QCOMPARE(GetTriggerSourceMark(&gate), QStringLiteral("(e)"));
        QCOMPARE(GetTriggerSourceMark(&gps), QString());
        // A null record yields an empty mark, so callers need not check for one first.
        QCOMPARE(GetTriggerSourceMark(nullptr), QString());

        TriggerRef l1 = rec("1", 1000), l2 = rec("1", 2000);
        l2->lap = 2;
        TriggerList list{l1, l2};
        QVERIFY(!IsLastEntryOfMember(&list, l1.get()));
        QVERIFY(IsLastEntryOfMember(&list, l2.get()));
        QVERIFY(!IsNewTriggerMember(&list, l1.get()));
        QVERIFY(IsNewTriggerMember(&list, l2.get()));
        // Without a list there is nothing to compare with, and the entry counts as new.
        QVERIFY(IsNewTriggerMember(nullptr, l1.get()));
    }

    void raceSlotBasics()
    {
        s_race_data race;
        SetRaceIdText(race, "Race-007 - 09-12-25 - 14-47");
        QCOMPARE(RaceIdText(race), QByteArray("Race-007 - 09-12-25 - 14-47"));
        // The id is 27 characters long, so index 27 is the terminator right behind it.
        QCOMPARE(race.race_id[27], '\0');
        SetRaceIdText(race, QByteArray(40, 'x'));
        // Longer ids are cut to 30 characters rather than written past the field.
        QCOMPARE(RaceIdText(race).size(), 30);
        // Race states are ordered: from 5 upwards the race is over. Inserting or reordering states
        // would break this comparison.
        for (quint8 s = 0; s < 8; ++s)
            QCOMPARE(IsRaceOver(s), s >= 5);

        // A fresh record holds 255, not 0, in type and beams, so testing these for zero does not
        // recognise a blank one.
        s_RFID_trigger_data blank;
        QCOMPARE(blank.type, 255u);
        QCOMPARE(blank.beams, 255u);
        QCOMPARE(blank.time, 0u);
    }
};

// The Q_OBJECT class is defined in a cpp file, so its generated moc code has to be included after
// the class definition, as the last line does.
VELMORA_TEST_MAIN(TestRaceTimes)
#include "tst_racetimes.moc"
