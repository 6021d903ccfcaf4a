// What the engine keeps up to date one record at a time must equal what a
// count of the whole race gives: the running age range and gender summary,
// and the places of each record as it arrives.

#include "RaceScreenStandIn.h"
#include "TestSupport.h"

#include "core/SharedHelpers.h"
#include "race/RaceEngine.h"

#include <QRandomGenerator>

namespace {

QString wholeAgeRange(const TriggerList &list)
{
    QStringList ages;
    for (const TriggerRef &r : list)
        ages << r->age;
    return FormatAgeRange(&ages);
}

QString wholeGenderSummary(const TriggerList &list)
{
    QStringList genders;
    for (const TriggerRef &r : list)
        genders << r->gender;
    return FormatGenderSummary(&genders);
}

// The five places, in the order the record holds them.
std::array<quint16, 5> placesOf(const s_RFID_trigger_data &r)
{
    return {r.placeCategory, r.placeActual, r.placeGender, r.placeOverall, r.placeOutright};
}

} // namespace

class TestRaceSummaryPlaces : public QObject
{
    Q_OBJECT

  private slots:
    // Records appended, deleted, replaced, cleared and re-aged in a random
    // order: after each step the slot's texts and the readers equal a count
    // of the whole list, whichever way the step told the engine.
    void runningSummaryMatchesWholeCount_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {7u, 8u, 9u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    void runningSummaryMatchesWholeCount()
    {
        QFETCH(quint32, seed);
        QRandomGenerator gen(seed);
        CountingRaceScreen screen;
        screen.shown = false;
        TRaceEngine engine(&screen);
        TriggerList &list = engine.TimeLists[0];
        const QStringList ages{"12", "U14", "15", " 9", "", "100", "abc"};
        const QStringList genders{"M", "F", "Boys", "Girls", "Mixed", "", "X"};
        auto newRecord = [&] {
            TriggerRef r = NewTimeRecord();
            r->age = ages[gen.bounded(ages.size())];
            r->gender = genders[gen.bounded(genders.size())];
            return r;
        };
        for (int step = 0; step < 300; ++step) {
            const int what = gen.bounded(20);
            QString told;
            if (what < 12 || list.isEmpty()) {
                const TriggerRef r = newRecord();
                list << r;
                engine.AddToRaceSummaries(r);
                told = QStringLiteral("appended");
            } else if (what < 15) {
                list.removeAt(gen.bounded(list.size()));
                engine.RefreshRaceSummaries();
                told = QStringLiteral("deleted");
            } else if (what < 17) {
                // A listed record changes age and gender; the screen says so.
                const TriggerRef &r = list[gen.bounded(list.size())];
                const TriggerRef other = newRecord();
                r->age = other->age;
                r->gender = other->gender;
                engine.TimeRecordMemberChanged();
                engine.AddToRaceSummaries(TriggerRef());
                told = QStringLiteral("re-aged");
            } else if (what < 19) {
                // As many records again, none of them the ones counted.
                TriggerList fresh;
                for (qsizetype i = 0; i < list.size(); ++i)
                    fresh << newRecord();
                list = fresh;
                engine.AddToRaceSummaries(TriggerRef());
                told = QStringLiteral("replaced");
            } else {
                list.clear();
                engine.AddToRaceSummaries(TriggerRef());
                told = QStringLiteral("cleared");
            }
            const QString ctx = QStringLiteral("step %1 (%2)").arg(step).arg(told);
            QVERIFY2(engine.RaceSlots[RACE_CURRENT].age_range == wholeAgeRange(list), qPrintable(ctx));
            QVERIFY2(engine.RaceSlots[RACE_CURRENT].gender_summary == wholeGenderSummary(list), qPrintable(ctx));
            QVERIFY2(engine.GetRaceAgeRange() == wholeAgeRange(list), qPrintable(ctx));
            QVERIFY2(engine.GetRaceGenderSummary() == wholeGenderSummary(list), qPrintable(ctx));
        }
    }

    // The readers count again when the list changed under the summary
    // without a word (a record deleted straight from the list).
    void readersFollowAListChangedUnannounced()
    {
        CountingRaceScreen screen;
        screen.shown = false;
        TRaceEngine engine(&screen);
        TriggerList &list = engine.TimeLists[0];
        for (const char *age : {"11", "15"}) {
            TriggerRef r = NewTimeRecord();
            r->age = QString::fromLatin1(age);
            r->gender = QStringLiteral("F");
            list << r;
            engine.AddToRaceSummaries(r);
        }
        QCOMPARE(engine.GetRaceAgeRange(), QStringLiteral("11-15"));
        list.removeLast();
        QCOMPARE(engine.GetRaceAgeRange(), QStringLiteral("11"));
        QCOMPARE(engine.GetRaceGenderSummary(), QStringLiteral("Female"));
    }

    // A race built one record at a time, as the intake builds it (latest
    // time, lap, places against the list as it stands): each new record's
    // places equal those a full recount of the race gives it at that moment.
    // Mixed sources, laps, waves, ties, statuses, courses and genders in case.
    void newRecordPlacesMatchFullRecount_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("ignoreLaps");
        for (quint32 seed : {11u, 12u, 13u, 14u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed << bool(seed % 2);
    }
    void newRecordPlacesMatchFullRecount()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, ignoreLaps);
        QRandomGenerator gen(seed);
        const QStringList genders{"M", "m", "F", "Mixed", ""};
        const QStringList ages{"U10", "u10", "U12", "10"};
        const QStringList statuses{"OK", "OK", "OK", "OK", "DNF", "DSQ", "ok"};
        const QList<quint32> waveStarts{0, 0, 0, 30000};
        const PlaceRules rules{ignoreLaps};
        TriggerList list;
        quint32 clock = 60000;
        for (int i = 0; i < 300; ++i) {
            // Whole seconds that mostly rise, often tie, and now and then
            // come in late.
            clock += quint32(gen.bounded(3)) * 1000;
            const quint32 time = gen.bounded(10) == 0 ? clock - quint32(gen.bounded(20)) * 1000 : clock;
            const QString n = QString::number(gen.bounded(50));
            TriggerRef r = NewTimeRecord();
            r->id = gen.bounded(6) ? n : QString();
            r->athlete = gen.bounded(8) ? QStringLiteral("Runner ") + n : QString();
            r->source = quint32(gen.bounded(3));
            r->status = statuses[gen.bounded(statuses.size())];
            r->gender = genders[gen.bounded(genders.size())];
            r->age = ages[gen.bounded(ages.size())];
            r->category = gen.bounded(3) ? r->age : QStringLiteral("Open");
            r->course = gen.bounded(4) ? QString() : QStringLiteral("Long");
            r->event = gen.bounded(5) ? QStringLiteral("5km") : QStringLiteral("10km");
            r->time = time;
            const quint32 wave = waveStarts[gen.bounded(waveStarts.size())];
            r->waveTime = wave < time ? time - wave : 0;
            UpdateMemberLastTimeIn(list, *r);
            NumberLapIn(*r, list);
            CountPlacesIn(*r, list, rules);
            list << r;

            TriggerList recount;
            for (const TriggerRef &x : list)
                recount << std::make_shared<s_RFID_trigger_data>(*x);
            CountAllPlacesIn(recount, rules);
            QVERIFY2(placesOf(*r) == placesOf(*recount.last()),
                     qPrintable(QStringLiteral("record %1: overall %2, recount %3")
                                    .arg(i)
                                    .arg(r->placeOverall)
                                    .arg(recount.last()->placeOverall)));
        }
        // The race was not trivially placed: several records were left
        // unplaced, and groups ran past their first few places.
        quint16 highest = 0;
        int unplaced = 0;
        for (const TriggerRef &r : list) {
            highest = std::max(highest, r->placeOverall);
            unplaced += r->placeOverall == 0;
        }
        QVERIFY(unplaced > 10);
        QVERIFY2(highest >= 5, qPrintable(QString::number(highest)));
    }
};

VELMORA_TEST_MAIN(TestRaceSummaryPlaces)
#include "tst_racesummaryplaces.moc"
