/*
 * Runs 400 random steps per seed against a live race screen, checking the engine's incremental
 * placing by two independent routes. For a tag, the race is copied first, the tag goes through the
 * screen's own intake, and the new record is compared with lap and places counted over that copy.
 * Time edits, status changes and deletions go through the form's record editor. After either kind
 * of step the place index is compared with a recount, so later steps build on a checked state.
 */
#include "RunningPackRace.h"
#include "TestSupport.h"

#include "core/SharedHelpers.h"

#include <QRandomGenerator>

// A pack race on the race screen places each tag's record from the engine's
// place index. Tags and the screen's own edits in a random order: every new
// record gets the latest time, lap and places a walk over the race as it
// stood gives it, and the index always equals one filed afresh.
class TestRacePlacing : public QObject
{
    Q_OBJECT
    TvlmDrovoraForm *form = nullptr;

  private slots:
    void initTestCase() { TestSupport::makeRaceScreenStores(); }

    // Runs before each data row, so every seed starts on a newly opened race.
    void init() { form = TestSupport::openRunningPackRace(); }

    void cleanup() { TestSupport::closeRaceScreen(form); }

    void tagsAndEditsPlaceAsAWalkOverTheRace_data()
    {
        QTest::addColumn<quint32>("seed");
        // Fixed seeds make a failing sequence repeatable, and the row name tells which one to
        // rerun.
        for (quint32 seed : {31u, 32u, 33u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    void tagsAndEditsPlaceAsAWalkOverTheRace()
    {
        QFETCH(quint32, seed);
        QRandomGenerator gen(seed);
        TriggerList &list = form->Engine.TimeLists[0];
        const PlaceRules rules{false};
        QStringList statuses;
        FillResultStatusList(&statuses);
        quint32 clock = 100000;
        int edits = 0;
        for (int step = 0; step < 400; ++step) {
            // Below ten records only tags are sent, so an edit always has a record to pick, even
            // after deletions.
            const int what = list.size() < 10 ? 0 : int(gen.bounded(10));
            if (what < 7) {
                // A reader's tag: 40 runners, times mostly rising, some tied,
                // now and then one late.
                clock += quint32(gen.bounded(3)) * 500;
                // A late tag goes back at most 29 * 500 = 14500 from a clock that starts at
                // 100000, so the unsigned subtraction can't wrap.
                const quint32 time = gen.bounded(8) == 0 ? clock - quint32(gen.bounded(30)) * 500 : clock;
                const QByteArray tag = "e2801160600002" + QByteArray::number(gen.bounded(40));
                TriggerList walked;
                // The list holds shared pointers, so the records themselves are copied; otherwise
                // changes made while taking the tag would show in the walk.
                for (const TriggerRef &r : list)
                    walked << std::make_shared<s_RFID_trigger_data>(*r);
                const qsizetype before = list.size();
                form->RFIDTagReceived(nullptr, tag, time, 1);
                form->TakeWaitingTags();
                form->Engine.SeenTags[0].clear();
                QCOMPARE(list.size(), before + 1);
                s_RFID_trigger_data expected = *list.last();
                UpdateMemberLastTimeIn(walked, expected);
                NumberLapIn(expected, walked);
                CountPlacesIn(expected, walked, rules);
                const s_RFID_trigger_data &got = *list.last();
                const QString ctx = QStringLiteral("step %1, tag %2").arg(step).arg(QString::fromLatin1(tag));
                QVERIFY2(got.latestTime == expected.latestTime && got.lap == expected.lap &&
                             got.lapTime == expected.lapTime,
                         qPrintable(ctx + QStringLiteral(": lap %1, walk %2").arg(got.lap).arg(expected.lap)));
                QVERIFY2(got.placeOverall == expected.placeOverall && got.placeGender == expected.placeGender &&
                             got.placeCategory == expected.placeCategory &&
                             got.placeActual == expected.placeActual && got.placeOutright == expected.placeOutright,
                         qPrintable(ctx + QStringLiteral(": overall %1, walk %2, outright %3, walk %4")
                                              .arg(got.placeOverall)
                                              .arg(expected.placeOverall)
                                              .arg(got.placeOutright)
                                              .arg(expected.placeOutright)));
            } else {
                // Held by value, so the record outlives its removal from the list.
                const TriggerRef r = list[gen.bounded(list.size())];
                ++edits;
                // Tag times step by 500, so adding 700 can carry a record past a neighbour: 101000
                // becomes 101700, beyond 101500.
                if (what == 7)
                    QVERIFY(form->Records->EditTime(r, r->time + 700));
                else if (what == 8)
                    form->Records->SetTimeStatus(r, s_member_data{}, r->source, r->lap,
                                                 statuses[gen.bounded(statuses.size())]);
                else
                    QVERIFY(form->Records->DeleteTimeRecord(r));
            }
            const QStringList differences = form->Engine.Places.differencesFromRecount();
            QVERIFY2(differences.isEmpty(), qPrintable(differences.join("; ")));
        }
        // Roughly three steps in ten are edits, about 117 expected; a run with few would prove
        // little about them.
        QVERIFY(edits > 50);
        QCOMPARE(form->Engine.Places.mismatches(), 0);
    }
};

VELMORA_TEST_MAIN(TestRacePlacing)
#include "tst_raceplacing.moc"
