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
