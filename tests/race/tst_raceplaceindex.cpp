// The place index keeps per group what placing a new record needs. Whatever
// happens to the race (records joining, leaving, retimed, renamed, moved to
// another wave, source, lap or status), what it answers must equal a walk
// over the whole list, and a recount of it must equal the index kept.

#include "RaceScreenStandIn.h"
#include "TestSupport.h"

#include "race/RaceEngine.h"
#include "race/RacePlaceIndex.h"

#include <QRandomGenerator>

namespace {

// What placing gives a record, in one comparable row.
std::array<qint64, 8> placingOf(const s_RFID_trigger_data &r)
{
    return {r.latestTime,   r.lap,         r.lapTime,     r.placeCategory,
            r.placeActual,  r.placeGender, r.placeOverall, r.placeOutright};
}

QString describe(const std::array<qint64, 8> &p)
{
    QStringList parts;
    for (qint64 v : p)
        parts << QString::number(v);
    return parts.join(QLatin1Char(' '));
}

TriggerList deepCopy(const TriggerList &list)
{
    TriggerList copy;
    for (const TriggerRef &r : list)
        copy << std::make_shared<s_RFID_trigger_data>(*r);
    return copy;
}

// A random race of 60 members over three sources, with waves, ties, late
// times, statuses that keep a record out of the places, and texts that
// differ only in case.
class RandomRace
{
  public:
    explicit RandomRace(quint32 seed) : gen(seed) {}

    QRandomGenerator gen;
    quint32 clock = 60000;

    void giveMember(s_RFID_trigger_data &r)
    {
        static const QStringList genders{"M", "m", "F", "Mixed", ""};
        static const QStringList ages{"U10", "u10", "U12", "10"};
        const QString n = QString::number(gen.bounded(60));
        r.id = gen.bounded(8) ? n : QString();
        r.athlete = gen.bounded(8) ? QStringLiteral("Runner ") + n : QString();
        r.rfid = gen.bounded(3) ? QStringLiteral("E2801160600002%1").arg(n) : QString();
        r.guid = gen.bounded(10) ? QStringLiteral("guid-") + n : QString();
        r.gender = genders[gen.bounded(genders.size())];
        r.age = ages[gen.bounded(ages.size())];
        r.category = gen.bounded(3) ? r.age : QStringLiteral("Open");
        r.course = gen.bounded(4) ? QString() : QStringLiteral("Long");
        r.event = gen.bounded(5) ? QStringLiteral("5km") : QStringLiteral("10km");
    }
    void giveStatus(s_RFID_trigger_data &r)
    {
        static const QStringList statuses{"OK", "OK", "OK", "OK", "DNF", "DQ", "ok"};
        r.status = statuses[gen.bounded(statuses.size())];
    }
    void giveWave(s_RFID_trigger_data &r)
    {
        static const QList<quint32> waveStarts{0, 0, 0, 30000, 200000};
        const quint32 wave = waveStarts[gen.bounded(waveStarts.size())];
        r.waveTime = wave < r.time ? r.time - wave : 0;
    }
    quint32 nextTime()
    {
        // Whole seconds that mostly rise, often tie, and now and then come late.
        clock += quint32(gen.bounded(3)) * 1000;
        return gen.bounded(10) == 0 ? clock - quint32(gen.bounded(40)) * 1000 : clock;
    }
    TriggerRef newRecord()
    {
        TriggerRef r = NewTimeRecord();
        giveMember(*r);
        giveStatus(*r);
        r->source = quint32(gen.bounded(3));
        r->time = nextTime();
        giveWave(*r);
        return r;
    }
};

} // namespace

class TestRacePlaceIndex : public QObject
{
    Q_OBJECT

  private slots:
    // A race built and edited at random, through the engine as the race
    // screen does it. Each record joining is placed from the index and, on a
    // copy of the race, by walking the list: both give the same latest
    // times (its own and its member's other records'), lap, lap time and
    // places. After every step the index equals one filed afresh.
    void incrementalPlacingMatchesWholeRecount_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("ignoreLaps");
        for (quint32 seed : {21u, 22u, 23u, 24u, 25u, 26u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed << bool(seed % 2);
    }
    void incrementalPlacingMatchesWholeRecount()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, ignoreLaps);
        RandomRace race(seed);
        QRandomGenerator &gen = race.gen;
        CountingRaceScreen screen;
        TRaceEngine engine(&screen);
        TriggerList &list = engine.TimeLists[0];
        RacePlaceIndex &index = engine.Places;
        const PlaceRules rules{ignoreLaps};
        index.rebuild(rules);
        QStringList kinds;
        int placedBeyondFirst = 0;

        for (int step = 0; step < 700; ++step) {
            const int what = list.size() < 20 ? 0 : int(gen.bounded(14));
            QString told;
            if (what <= 5) {
                told = QStringLiteral("add");
                const TriggerRef r = race.newRecord();
                // The walk, on a copy of the race as it stands.
                TriggerList walked = deepCopy(list);
                s_RFID_trigger_data expected = *r;
                UpdateMemberLastTimeIn(walked, expected);
                NumberLapIn(expected, walked);
                CountPlacesIn(expected, walked, rules);
                // The index, as InsertTimeRecord places a record.
                index.updateMemberLastTime(*r);
                index.numberLap(*r);
                index.countPlaces(*r);
                QVERIFY2(placingOf(*r) == placingOf(expected),
                         qPrintable(QStringLiteral("step %1: index %2, walk %3")
                                        .arg(step)
                                        .arg(describe(placingOf(*r)), describe(placingOf(expected)))));
                // The member's other records take theirs when settled.
                index.settleLatestTimes();
                for (qsizetype i = 0; i < list.size(); ++i)
                    QVERIFY2(list[i]->latestTime == walked[i]->latestTime,
                             qPrintable(QStringLiteral("step %1: latest time of record %2").arg(step).arg(i)));
                placedBeyondFirst += r->placeOverall > 1;
                list << r;
                index.added(r);
                QCOMPARE(index.isNewTriggerMember(*r), IsNewTriggerMember(&list, r.get()));
            } else if (what == 6) {
                told = QStringLiteral("delete");
                const TriggerRef r = list.takeAt(gen.bounded(list.size()));
                index.removed(r.get());
            } else {
                const TriggerRef r = list[gen.bounded(list.size())];
                std::function<void(s_RFID_trigger_data &)> change;
                switch (what) {
                case 7:
                    told = QStringLiteral("retime");
                    change = [&](s_RFID_trigger_data &e) {
                        e.time = race.nextTime();
                        race.giveWave(e);
                    };
                    break;
                case 8:
                    told = QStringLiteral("rename member");
                    change = [&](s_RFID_trigger_data &e) { race.giveMember(e); };
                    break;
                case 9:
                    told = QStringLiteral("change wave");
                    change = [&](s_RFID_trigger_data &e) { race.giveWave(e); };
                    break;
                case 10:
                    told = QStringLiteral("in/out source");
                    change = [&](s_RFID_trigger_data &e) { e.source = quint32(gen.bounded(3)); };
                    break;
                case 11:
                    told = QStringLiteral("status");
                    change = [&](s_RFID_trigger_data &e) { race.giveStatus(e); };
                    break;
                case 12:
                    told = QStringLiteral("lap");
                    change = [&](s_RFID_trigger_data &e) { e.lap = quint32(1 + gen.bounded(4)); };
                    break;
                default:
                    told = QStringLiteral("latest time");
                    change = [&](s_RFID_trigger_data &e) { e.latestTime = race.clock; };
                    break;
                }
                const QString oldId = r->id, oldAthlete = r->athlete;
                engine.EditTimeRecord(r, change);
                if (what == 7 || what == 8) {
                    // As the edits that move a time or a member do; a time
                    // given to another member leaves its old member's latest.
                    TriggerList walked = deepCopy(list);
                    const qsizetype at = list.indexOf(r);
                    TriggerRef oldLatest;
                    for (const TriggerRef &o : walked)
                        if (o != walked[at] && o->id == oldId && o->athlete == oldAthlete &&
                            (!oldLatest || o->time > oldLatest->time))
                            oldLatest = o;
                    if (oldLatest && (r->id != oldId || r->athlete != oldAthlete))
                        UpdateMemberLastTimeIn(walked, *oldLatest);
                    UpdateMemberLastTimeIn(walked, *walked[at]);
                    index.updateMemberLastTime(*r);
                    index.settleLatestTimes();
                    for (qsizetype i = 0; i < list.size(); ++i)
                        QVERIFY2(list[i]->latestTime == walked[i]->latestTime,
                                 qPrintable(QStringLiteral("step %1 (%2): latest time of record %3")
                                                .arg(step)
                                                .arg(told)
                                                .arg(i)));
                }
            }
            if (!kinds.contains(told))
                kinds << told;
            const QStringList differences = index.differencesFromRecount();
            QVERIFY2(differences.isEmpty(),
                     qPrintable(QStringLiteral("step %1 (%2): %3").arg(step).arg(told, differences.join("; "))));
            // A record that is not listed, and a copy of a listed one, placed both ways.
            for (const TriggerRef &probe : {race.newRecord(), std::make_shared<s_RFID_trigger_data>(
                                                                  *list[gen.bounded(list.size())])}) {
                s_RFID_trigger_data expected = *probe;
                NumberLapIn(expected, list);
                CountPlacesIn(expected, list, rules);
                index.numberLap(*probe);
                index.countPlaces(*probe);
                QVERIFY2(placingOf(*probe) == placingOf(expected),
                         qPrintable(QStringLiteral("step %1 (%2) probe: index %3, walk %4")
                                        .arg(step)
                                        .arg(told, describe(placingOf(*probe)), describe(placingOf(expected)))));
                QCOMPARE(index.isNewTriggerMember(*probe), IsNewTriggerMember(&list, probe.get()));
            }
        }
        QVERIFY2(kinds.size() == 9, qPrintable(kinds.join(", ")));
        QVERIFY(list.size() > 200);
        QVERIFY2(placedBeyondFirst > 100, qPrintable(QString::number(placedBeyondFirst)));
        QCOMPARE(index.mismatches(), 0);
    }

    // A listed record changed without the engine's edit function leaves the
    // index behind the list: the recount the debug builds run finds it.
    void recountFindsAnEditThatBypassedTheIndex_data()
    {
        QTest::addColumn<int>("field");
        QTest::newRow("time") << 0;
        QTest::newRow("member") << 1;
        QTest::newRow("status") << 2;
        QTest::newRow("wave time") << 3;
    }
    void recountFindsAnEditThatBypassedTheIndex()
    {
        QFETCH(int, field);
        RandomRace race(5);
        CountingRaceScreen screen;
        TRaceEngine engine(&screen);
        TriggerList &list = engine.TimeLists[0];
        for (int i = 0; i < 50; ++i) {
            const TriggerRef r = race.newRecord();
            r->status = QStringLiteral("OK");
            r->time = r->waveTime = quint32(60000 + 1000 * i);
            r->latestTime = r->time;
            list << r;
        }
        RacePlaceIndex &index = engine.CurrentPlaces();
        QVERIFY(index.differencesFromRecount().isEmpty());
        s_RFID_trigger_data &r = *list[20];
        switch (field) {
        case 0:
            r.time += 500;
            break;
        case 1:
            r.id = QStringLiteral("someone else");
            break;
        case 2:
            r.status = QStringLiteral("DNF");
            break;
        default:
            r.waveTime -= 500;
            break;
        }
        QVERIFY(!index.differencesFromRecount().isEmpty());
    }

    // A list that changed as a whole (loaded, cleared, another race's
    // records) is filed again before the index answers.
    void listChangedAsAWholeIsFiledAgain()
    {
        RandomRace race(9);
        CountingRaceScreen screen;
        TRaceEngine engine(&screen);
        TriggerList &list = engine.TimeLists[0];
        for (int i = 0; i < 30; ++i)
            list << race.newRecord();
        QVERIFY(!engine.Places.isInSync(engine.CurrentPlaceRules()));
        QVERIFY(engine.CurrentPlaces().differencesFromRecount().isEmpty());
        TriggerList other;
        for (int i = 0; i < 30; ++i)
            other << race.newRecord();
        list = other;
        QVERIFY(!engine.Places.isInSync(engine.CurrentPlaceRules()));
        QVERIFY(!engine.CurrentPlaces().contains(nullptr));
        for (const TriggerRef &r : list)
            QVERIFY(engine.Places.contains(r.get()));
        list.clear();
        QVERIFY(!engine.CurrentPlaces().contains(other.first().get()));
    }
};

VELMORA_TEST_MAIN(TestRacePlaceIndex)
#include "tst_raceplaceindex.moc"
