// Recalculation of a saved race on small fixture races: wave times, laps,
// places with ties, the checkpoint rule, lane-layout places, record marks
// and the final places of the consolidated view.

#include "TestSupport.h"

#include "core/Registry.h"
#include "members/vlmCentreRecords.h"
#include "savedevents/SavedRaceTimes.h"
#include "web/vlmWeb.h"

namespace {

// "id/time/source/course/gender/status" each, separated by ";"; wave times
// start equal to the race times, status "OK" when left out.
TriggerList records(const QString &spec)
{
    TriggerList out;
    quint32 index = 0;
    for (const QString &one : spec.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList f = one.split(QLatin1Char('/'));
        auto r = NewTimeRecord();
        r->index = ++index;
        r->id = f.value(0);
        r->athlete = r->id.isEmpty() ? QString() : QStringLiteral("Athlete ") + r->id;
        r->time = f.value(1).toUInt();
        r->waveTime = r->time;
        r->source = f.value(2).toUInt();
        r->course = f.value(3);
        r->gender = f.value(4);
        r->status = f.value(5).isEmpty() ? QStringLiteral("OK") : f.value(5);
        r->event = QStringLiteral("5000m");
        out << r;
    }
    return out;
}

QString column(const TriggerList &list, quint32 s_RFID_trigger_data::*field)
{
    QStringList out;
    for (const TriggerRef &r : list)
        out << QString::number(*r.*field);
    return out.join(QLatin1Char(','));
}

QString placesOf(const TriggerList &list, quint16 s_RFID_trigger_data::*field)
{
    QStringList out;
    for (const TriggerRef &r : list)
        out << QString::number(*r.*field);
    return out.join(QLatin1Char(','));
}

} // namespace

class TestSavedRecalc : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm;
        vlmWebForm = new TvlmWebForm;
    }

    void places_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QString>("overall");
        QTest::addColumn<QString>("gender");
        QTest::addColumn<QString>("outright");

        QTest::newRow("equal times share a place, the next leaves a gap")
            << "1/1000/0/5k/M;2/1000/0/5k/M;3/1200/0/5k/M"
            << "1,1,3"
            << "1,1,3"
            << "1,1,3";
        QTest::newRow("not OK or no wave time: no place, counts for nobody")
            << "1/1000/0/5k/M/DNF;2/1100/0/5k/M;3/0/0/5k/M;4/1300/0/5k/F"
            << "0,1,0,2"
            << "0,1,0,1"
            << "0,1,0,2";
        QTest::newRow("a checkpoint is placed only against its own checkpoint")
            << "1/500/3/5k/M;2/400/0/5k/M;3/600/3/5k/M"
            << "1,1,2"
            << "1,1,2"
            << "1,1,2";
        QTest::newRow("courses are placed apart; outright across them")
            << "1/900/0/10k/M;2/1000/0/5k/F;3/1100/0/5k/M"
            << "1,1,2"
            << "1,1,1"
            << "1,2,3";
    }

    void places()
    {
        QFETCH(QString, spec);
        TriggerList list = records(spec);
        CalculateSavedLapsAndPlaces(list, s_saved_race_calc());
        QFETCH(QString, overall);
        QFETCH(QString, gender);
        QFETCH(QString, outright);
        QCOMPARE(placesOf(list, &s_RFID_trigger_data::placeOverall), overall);
        QCOMPARE(placesOf(list, &s_RFID_trigger_data::placeGender), gender);
        QCOMPARE(placesOf(list, &s_RFID_trigger_data::placeOutright), outright);
    }

    void lapsAndLatestTimes()
    {
        // Member 1 passes the finish three times, out of list order; a
        // checkpoint passing is a lap of its own source.
        TriggerList list = records("1/3000/0;1/1000/0;1/2500/1;1/2200/0;2/1500/0");
        CalculateSavedLapsAndPlaces(list, s_saved_race_calc());
        QCOMPARE(column(list, &s_RFID_trigger_data::lap), QStringLiteral("3,1,1,2,1"));
        QCOMPARE(list[0]->lapTime, 800);
        QCOMPARE(list[3]->lapTime, 1200);
        QCOMPARE(list[1]->lapTime, 1000);
        QCOMPARE(column(list, &s_RFID_trigger_data::latestTime), QStringLiteral("3000,3000,3000,3000,1500"));
        // Laps are placed against the same lap only.
        QCOMPARE(list[1]->placeOverall, quint16(1));
        QCOMPARE(list[4]->placeOverall, quint16(2));
        QCOMPARE(list[0]->placeOverall, quint16(1));

        // The first passing deleted: the old lap 2 becomes lap 1 and its lap
        // time is its wave time.
        list.removeAt(1);
        CalculateSavedLapsAndPlaces(list, s_saved_race_calc());
        QCOMPARE(list[2]->lap, 1u);
        QCOMPARE(list[2]->lapTime, qint32(list[2]->waveTime));
    }

    void waveTimes_data()
    {
        QTest::addColumn<bool>("lapAndWave");
        QTest::addColumn<QString>("waves"); // wave number per record
        QTest::addColumn<QString>("expected");

        // Wave 1 starts at 500 ms, wave 2 at 5000 ms (after the passing).
        QTest::newRow("wave starts; wave 0 keeps the stored time; never negative")
            << false << "1,0,2"
            << "1500,3000,0";
        // Member 1's first lap at 2000: later laps run from it; a first lap
        // starts its member's wave (0). Another runner's first lap is not
        // measured from member 1's.
        QTest::newRow("lap and wave times") << true << "0,0,0"
                                            << "0,3000,0";
    }

    void waveTimes()
    {
        QFETCH(bool, lapAndWave);
        QFETCH(QString, waves);
        TriggerList list = lapAndWave ? records("1/2000/0;1/5000/0;2/2500/0") : records("1/2000/0;2/3000/0;3/4000/0");
        const QStringList w = waves.split(QLatin1Char(','));
        for (int i = 0; i < list.size(); ++i)
            list[i]->waveNo = w.value(i).toUInt();
        s_saved_race_calc calc;
        calc.lapAndWave = lapAndWave;
        if (!lapAndWave)
            calc.waveStarts = {{1, 500}, {2, 5000}};
        else
            list[2]->id.clear(); // a runner known by name only is still their own member
        CalculateSavedLapsAndPlaces(list, calc);
        QFETCH(QString, expected);
        QCOMPARE(column(list, &s_RFID_trigger_data::waveTime), expected);
        for (const TriggerRef &r : list)
            if (r->lap == 1)
                QCOMPARE(r->lapTime, qint32(r->waveTime));
    }

    void laneLayoutPlacesFirstTimesOnly()
    {
        // Lane 1 has two times: only the first is placed; a later time of a
        // lane keeps no place.
        TriggerList list = records("1/1300/0;2/1100/0;1/1500/0;3/1200/0");
        s_saved_race_calc calc;
        calc.laneLayout = true;
        calc.laneFirsts = {list[0], list[1], list[3]};
        list[2]->placeOverall = 9;
        CalculateSavedLapsAndPlaces(list, calc);
        QCOMPARE(placesOf(list, &s_RFID_trigger_data::placeOverall), QStringLiteral("3,1,0,2"));
    }

    void recordMarks()
    {
        // A centre record of 20 s for boys of 12 in the 100m.
        auto *records = new TvlmCentreRecordsForm;
        vlmCentreRecordsForm = records;
        records->SetRecordsFromWeb({"12"}, {"M"}, {"100m"}, {"CR"}, {"20.00"}, {"ss.ss"},
                                   {"00000000-0000-0000-0000-000000000000"}, {"Main"});
        auto r = NewTimeRecord();
        r->event = QStringLiteral("100m");
        r->id = QStringLiteral("7");
        r->age = QStringLiteral("12");
        r->gender = QStringLiteral("M");
        r->locationGuid = QStringLiteral("00000000-0000-0000-0000-000000000000");
        r->status = QStringLiteral("OK");
        r->time = r->waveTime = 15000;
        const QDate day(2026, 12, 12);

        CalculateSavedMarks(*r, day);
        QCOMPARE(r->recordMark, 2u); // found, not yet validated
        r->recordMark = 1;           // the user validated it
        CalculateSavedMarks(*r, day);
        QCOMPARE(r->recordMark, 1u);
        r->time = r->waveTime = 25000; // no longer a record
        CalculateSavedMarks(*r, day);
        QCOMPARE(r->recordMark, 0u);
        vlmCentreRecordsForm = nullptr;
        delete records;
    }

    void consolidatedColumns()
    {
        // Two checkpoints: CP 1, CP 2 and the finish of lap 1, then lap 2.
        QCOMPARE(ConsolidatedLapColumn(1, 1, 2), 12);
        QCOMPARE(ConsolidatedLapColumn(2, 1, 2), 14);
        QCOMPARE(ConsolidatedLapColumn(0, 1, 2), 16);
        QCOMPARE(ConsolidatedLapColumn(1, 2, 2), 18);
        QCOMPARE(ConsolidatedLapColumn(0, 3, 0), 16);
        TriggerList list = records("1/10/4;1/20/0");
        QCOMPARE(HighestSourceOf(list), 4);
    }

    void finalPlaces()
    {
        // Three members' finish passings in slot 1 (after a checkpoint in
        // slot 0); member 3 did not finish, member 4 has status DNF, member
        // 5's finish holds no time (a start crossing the race zeroed): no
        // finish, as the race screen counts it, and no one pushed down.
        TriggerList cp = records("1/500/1/5k/M;2/400/1/5k/M;3/450/1/5k/F;4/300/1/5k/M;5/350/1/5k/M");
        TriggerList fin = records("1/1000/0/5k/M;2/900/0/5k/M;4/800/0/5k/M/DNF;5/0/0/5k/M");
        TriggerList all = cp + fin;
        CalculateSavedLapsAndPlaces(all, s_saved_race_calc());
        for (const TriggerRef &r : all)
            r->lapTime = qint32(r->time);
        const QList<TriggerList> rows{
            {cp[0], fin[0]}, {cp[1], fin[1]}, {cp[2], nullptr}, {cp[3], fin[2]}, {cp[4], fin[3]}};
        const QList<s_final_place_texts> texts = CalculateFinalPlacesOf(rows, 1);
        QCOMPARE(texts[0].course, QStringLiteral("2"));
        QCOMPARE(texts[1].course, QStringLiteral("1"));
        QCOMPARE(texts[1].category, QStringLiteral("1"));
        // No finish: "DNF"; its outright place comes from its last placed passing.
        QCOMPARE(texts[2].course, QStringLiteral("DNF"));
        QCOMPARE(texts[2].outright, QString::number(cp[2]->placeOutright));
        QCOMPARE(texts[3].course, QStringLiteral("DNF"));
        QCOMPARE(texts[4].course, QStringLiteral("DNF"));
        QCOMPARE(texts[4].category, QStringLiteral("DNF"));
        QCOMPARE(fin[1]->placeFinalCourse, quint16(1));
        QCOMPARE(fin[0]->placeFinalCourse, quint16(2));
    }
};

VELMORA_TEST_MAIN(TestSavedRecalc)
#include "tst_savedrecalc.moc"
