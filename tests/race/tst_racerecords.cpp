// The records of a race and their rules, as the race screen keeps them (an
// index per group, wave times from the settings' wave starts) and as the
// saved-events screen keeps them (a walk over the list, the saved race's wave
// starts): a table of edits run on both gives the same laps and places, and
// those of a whole recount. What changed since a caller last asked is told
// record by record.

#include "TestSupport.h"

#include "race/RaceRecords.h"
#include "savedevents/SavedRaceTimes.h"

namespace {

const QHash<quint32, quint32> WaveStarts{{1, 0}, {2, 20000}, {3, 40000}};

// The race screen's side: wave times from the wave starts, set before the
// lap; places by lap.
class RaceScreenHooks : public RaceRecordHooks
{
  public:
    PlaceRules placeRules() const override { return PlaceRules{false}; }
    void setWaveTime(s_RFID_trigger_data &r) override
    {
        const quint32 start = WaveStarts.value(r.waveNo, 0);
        r.waveTime = start < r.time ? r.time - start : 0;
    }
};

std::array<qint64, 8> placingOf(const s_RFID_trigger_data &r)
{
    return {r.latestTime,  r.lap,         r.lapTime,      r.placeCategory,
            r.placeActual, r.placeGender, r.placeOverall, r.placeOutright};
}

QString describe(const s_RFID_trigger_data &r)
{
    const auto p = placingOf(r);
    QStringList parts{r.id, QString::number(r.time)};
    for (qint64 v : p)
        parts << QString::number(v);
    return parts.join(QLatin1Char(' '));
}

struct Passing
{
    const char *id;
    quint32 time;
    quint32 wave;
};

// Four runners in three waves, up to three laps; the wave-3 runner is the
// fastest though he passes last.
const Passing Race[] = {{"1", 60000, 1},  {"2", 62000, 1},  {"3", 75000, 2},  {"4", 80000, 3},
                        {"2", 125000, 1}, {"1", 130000, 1}, {"3", 140000, 2}, {"4", 110000, 3},
                        {"1", 200000, 1}, {"2", 210000, 1}};

TriggerRef passing(const Passing &p)
{
    TriggerRef r = NewTimeRecord();
    r->id = QString::fromLatin1(p.id);
    r->athlete = QStringLiteral("Runner ") + r->id;
    r->rfid = QStringLiteral("E2801160600002") + r->id;
    r->gender = r->id.toInt() % 2 ? QStringLiteral("F") : QStringLiteral("M");
    r->age = QStringLiteral("30");
    r->category = r->age;
    r->course = QStringLiteral("5K");
    r->event = QStringLiteral("5K");
    r->status = QStringLiteral("OK");
    r->time = p.time;
    r->waveNo = p.wave;
    return r;
}

TriggerRef find(const TriggerList &list, const QString &id, quint32 time)
{
    for (const TriggerRef &r : list)
        if (r->id == id && r->time == time)
            return r;
    return {};
}

// One race kept one way: the race screen's (indexed) or the saved-events
// screen's (walked, the saved race's hooks).
struct Kept
{
    explicit Kept(bool raceScreen) : raceScreen(raceScreen), records(list, raceScreen), saved(list, calc)
    {
        calc.waveStarts = WaveStarts;
    }
    RaceRecordHooks &hooks() { return raceScreen ? static_cast<RaceRecordHooks &>(screen) : saved; }
    PlaceRules rules() { return hooks().placeRules(); }

    // A passing joins as each screen takes one: the race screen moves the
    // member's latest time, places it and lists it; the saved-events screen
    // places it, lists it and recounts.
    void join(const TriggerRef &r)
    {
        r->row = quint32(list.size() + 1);
        if (raceScreen) {
            records.updateMemberLastTime(*r, rules());
            records.prepare(*r, hooks());
            records.append(r);
            return;
        }
        RecalculateSavedRecord(*r, records, calc, HighestSourceOf(list));
        records.append(r);
        records.recount(saved);
    }

    bool raceScreen;
    TriggerList list;
    s_saved_race_calc calc;
    RaceRecords records;
    RaceScreenHooks screen;
    SavedRecordHooks saved;
};

// A time of a gate race: a member's ("A", "B") or one with no member ("U":
// the gates' unnamed times, which count as one member).
TriggerRef gateTime(const QString &member, quint32 time)
{
    if (member == QLatin1String("U")) {
        TriggerRef r = NewTimeRecord();
        r->status = QStringLiteral("OK");
        r->time = time;
        r->waveNo = 1;
        return r;
    }
    return passing({member == QLatin1String("A") ? "1" : "2", time, 1});
}

void giveMember(s_RFID_trigger_data &r, const QString &member)
{
    const TriggerRef from = gateTime(member, r.time);
    r.id = from->id;
    r.athlete = from->athlete;
    r.rfid = from->rfid;
}

QString memberOf(const s_RFID_trigger_data &r)
{
    return r.id.isEmpty() ? QStringLiteral("U") : r.id == QLatin1String("1") ? QStringLiteral("A") : QStringLiteral("B");
}

} // namespace

class TestRaceRecords : public QObject
{
    Q_OBJECT

    // Every record's latest time, lap, lap time and places as a whole
    // recount of a copy of the list gives them.
    static void compareWithWholeRecount(const TriggerList &list, const QString &when)
    {
        TriggerList copy;
        for (const TriggerRef &r : list)
            copy << std::make_shared<s_RFID_trigger_data>(*r);
        RaceRecords whole(copy, false);
        RaceScreenHooks hooks;
        whole.recount(hooks);
        for (int i = 0; i < list.size(); ++i)
            QVERIFY2(placingOf(*list[i]) == placingOf(*copy[i]),
                     qPrintable(when + QStringLiteral(": kept ") + describe(*list[i]) + QStringLiteral(", recount ") +
                                describe(*copy[i])));
    }

  private slots:
    // The passing that joins is placed alike by the index and by the walk.
    void joiningPassingsArePlacedAlike()
    {
        Kept screen(true), saved(false);
        for (const Passing &p : Race) {
            const TriggerRef a = passing(p), b = passing(p);
            screen.join(a);
            saved.join(b);
            // Places of the one that joined: the index and the walk agree.
            QVERIFY2(placingOf(*a) == placingOf(*b),
                     qPrintable(QStringLiteral("race screen ") + describe(*a) + QStringLiteral(", saved ") +
                                describe(*b)));
        }
        QCOMPARE(screen.records.index().mismatches(), 0);
    }

    // Each record holds its member's latest time as a whole recount gives it,
    // after any order of joins, retimes, moves between members and deletes,
    // with no recount in between: kept by the race screen's index and by a
    // walk over the list. A record placed then counts the same records
    // ahead of it as against the recounted race.
    void latestTimesEqualAWholeRecount_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::newRow("in order") << "+A100 +A200 +A300";
        QTest::newRow("out of order") << "+A100 +A300 +A200";
        QTest::newRow("earliest last") << "+A200 +A300 +A100";
        QTest::newRow("equal times") << "+A100 +A200 +A200 +A150";
        QTest::newRow("unnamed gate times out of order") << "+U1000 +U3000 +U2000 +U4000 +U500";
        QTest::newRow("two members interleaved") << "+A100 +B150 +A300 +B120 +A200 +B400";
        QTest::newRow("delete the latest") << "+A100 +A300 +A200 -A300";
        QTest::newRow("delete the earliest, then join") << "+A100 +A300 -A100 +A200";
        QTest::newRow("latest retimed earlier") << "+A100 +A200 +A300 ~A300=150";
        QTest::newRow("earliest retimed later") << "+A100 +A200 ~A100=400 +A300";
        QTest::newRow("latest moved to another member") << "+A100 +A300 +B200 >A300=B";
        QTest::newRow("moved into a member") << "+A100 +B500 >B500=A +A200";
        QTest::newRow("unnamed time named") << "+U100 +U300 +A200 >U300=A +U200";
        QTest::newRow("all of a member deleted") << "+A100 +B200 +A300 -A300 -A100 +B100";
    }
    void latestTimesEqualAWholeRecount()
    {
        QFETCH(QString, steps);
        // Checked as the steps leave the race, and once more after a new time
        // of each kind joined it.
        for (const auto &[indexed, joinMore] : {std::pair{true, false}, std::pair{true, true}, std::pair{false, false},
                                                std::pair{false, true}}) {
            TriggerList list;
            RaceRecords records(list, indexed);
            RaceScreenHooks hooks;
            const PlaceRules rules = hooks.placeRules();
            auto at = [&](const QString &member, quint32 time) {
                for (const TriggerRef &r : list)
                    if (memberOf(*r) == member && r->time == time)
                        return r;
                return TriggerRef();
            };
            for (const QString &step : steps.split(QLatin1Char(' '))) {
                const QString member = step.mid(1, 1);
                const QStringList parts = step.mid(2).split(QLatin1Char('='));
                const quint32 time = parts[0].toUInt();
                const QString when = QStringLiteral("%1, %2").arg(indexed ? "index" : "walk", step);
                if (step[0] == QLatin1Char('+')) {
                    const TriggerRef r = gateTime(member, time);
                    r->row = quint32(list.size() + 1);
                    records.updateMemberLastTime(*r, rules);
                    records.prepare(*r, hooks);
                    records.append(r);
                    continue;
                }
                const TriggerRef r = at(member, time);
                QVERIFY2(r, qPrintable(when));
                if (step[0] == QLatin1Char('-')) {
                    QVERIFY(records.remove(r, rules));
                } else if (step[0] == QLatin1Char('~')) {
                    records.edit(r, [&](s_RFID_trigger_data &e) { e.time = parts[1].toUInt(); });
                    records.updateMemberLastTime(*r, rules);
                } else {
                    records.edit(r, [&](s_RFID_trigger_data &e) { giveMember(e, parts[1]); });
                    records.updateMemberLastTime(*r, rules);
                }
            }
            TriggerList recounted;
            for (const TriggerRef &r : list)
                recounted << std::make_shared<s_RFID_trigger_data>(*r);
            UpdateAllMemberLastTimesIn(recounted);
            // A new time of each kind joins the race as kept and the race as
            // recounted, and is placed alike in both.
            for (const QString &member : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("U")}) {
                if (!joinMore)
                    break;
                const TriggerRef kept = gateTime(member, 250), whole = gateTime(member, 250);
                kept->row = whole->row = quint32(list.size() + 1);
                records.updateMemberLastTime(*kept, rules);
                records.prepare(*kept, hooks);
                records.append(kept);
                UpdateMemberLastTimeIn(recounted, *whole);
                hooks.setWaveTime(*whole);
                NumberLapIn(*whole, recounted);
                CountPlacesIn(*whole, recounted, rules);
                recounted << whole;
                QVERIFY2(placingOf(*kept) == placingOf(*whole),
                         qPrintable(QStringLiteral("%1 %2: kept %3, recount %4")
                                        .arg(indexed ? "index" : "walk", steps, describe(*kept), describe(*whole))));
            }
            records.settleLatestTimes();
            for (int i = 0; i < list.size(); ++i)
                QVERIFY2(list[i]->latestTime == recounted[i]->latestTime,
                         qPrintable(QStringLiteral("%1 %2: %3 %4 holds %5, a recount %6")
                                        .arg(indexed ? "index" : "walk", steps, memberOf(*list[i]))
                                        .arg(list[i]->time)
                                        .arg(list[i]->latestTime)
                                        .arg(recounted[i]->latestTime)));
            if (indexed) {
                QVERIFY(records.index().differencesFromRecount().isEmpty());
                QCOMPARE(records.index().mismatches(), 0);
            }
        }
    }

    void editsGiveTheSameLapsAndPlaces_data()
    {
        QTest::addColumn<QString>("edit");
        for (const char *edit : {"delete last passing", "delete first passing", "move to another member", "swap",
                                 "retime", "re-assign", "DNF", "other wave"})
            QTest::newRow(edit) << QString::fromLatin1(edit);
    }
    void editsGiveTheSameLapsAndPlaces()
    {
        QFETCH(QString, edit);
        Kept screen(true), saved(false);
        for (Kept *k : {&screen, &saved}) {
            for (const Passing &p : Race)
                k->join(passing(p));
            k->records.recount(k->hooks());
            compareWithWholeRecount(k->list, QStringLiteral("before"));

            RaceRecords &records = k->records;
            const TriggerList &list = k->list;
            auto set = [&](const QString &id, quint32 time, const std::function<void(s_RFID_trigger_data &)> &change) {
                const TriggerRef r = find(list, id, time);
                QVERIFY2(r, qPrintable(id + QLatin1Char(' ') + QString::number(time)));
                records.edit(r, change);
                records.updateMemberLastTime(*r, k->rules());
            };
            if (edit == "delete last passing") {
                QVERIFY(records.remove(find(list, "2", 210000), k->rules()));
            } else if (edit == "delete first passing") {
                QVERIFY(records.remove(find(list, "4", 80000), k->rules()));
            } else if (edit == "move to another member") {
                // Runner 1's third passing is runner 4's; the record it left
                // goes (a moved-away time is no passing).
                const TriggerRef from = find(list, "1", 200000);
                const TriggerRef to = passing({"4", 200000, 3});
                QVERIFY(records.remove(from, k->rules()));
                k->join(to);
            } else if (edit == "swap") {
                set("1", 130000, [](s_RFID_trigger_data &r) { r.time = 125000; });
                set("2", 125000, [](s_RFID_trigger_data &r) { r.time = 130000; });
            } else if (edit == "retime") {
                set("3", 140000, [](s_RFID_trigger_data &r) { r.time = 95000; });
            } else if (edit == "re-assign") {
                const TriggerRef r = find(list, "2", 210000);
                QVERIFY(r);
                records.edit(r, [](s_RFID_trigger_data &e) {
                    e.id = QStringLiteral("4");
                    e.athlete = QStringLiteral("Runner 4");
                    e.rfid = QStringLiteral("E28011606000024");
                    e.waveNo = 3;
                });
                records.updateMemberLastTime(*find(list, "2", 125000), k->rules());
                records.updateMemberLastTime(*r, k->rules());
            } else if (edit == "DNF") {
                set("1", 200000, [](s_RFID_trigger_data &r) { r.status = QStringLiteral("DNF"); });
            } else if (edit == "other wave") {
                for (quint32 time : {80000u, 110000u})
                    set("4", time, [](s_RFID_trigger_data &r) { r.waveNo = 2; });
            }
            // Each screen recalculates after an edit.
            records.recount(k->hooks());
            compareWithWholeRecount(list, edit);
        }
        QCOMPARE(screen.list.size(), saved.list.size());
        for (int i = 0; i < screen.list.size(); ++i) {
            // Rows may differ in order after a move; compare by passing.
            const TriggerRef a = screen.list[i];
            const TriggerRef b = find(saved.list, a->id, a->time);
            QVERIFY2(b, qPrintable(describe(*a)));
            QVERIFY2(placingOf(*a) == placingOf(*b),
                     qPrintable(QStringLiteral("race screen ") + describe(*a) + QStringLiteral(", saved ") +
                                describe(*b)));
        }
        QCOMPARE(screen.records.index().mismatches(), 0);
    }
};

VELMORA_TEST_MAIN(TestRaceRecords)
#include "tst_racerecords.moc"
