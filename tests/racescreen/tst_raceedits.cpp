#include "RunningPackRace.h"
#include "TestSupport.h"
#include "WhenShown.h"

#include "race/RaceGridModel.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "racescreen/RaceSaving.h"
#include "racescreen/RaceTimeMenu.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "racescreen/vlmDrovoraRaceGridProxy.h"
#include "racescreen/vlmMoveTime.h"
#include "savedevents/SavedRaceTimes.h"

#include <QComboBox>
#include <QTimer>

#include <functional>

// Edits of a pack race on the race screen, each followed by every record's
// latest time, lap and places compared with a whole recount written here
// from the ordering rules; and the saved-events screen's recount of the same
// records gives the same laps and places.
class TestRaceEdits : public QObject
{
    Q_OBJECT
    TvlmDrovoraForm *form = nullptr;

    struct Expected
    {
        quint32 latest = 0, lap = 0;
        qint32 lapTime = 0;
        quint16 overall = 0, category = 0, actual = 0, gender = 0, outright = 0;
    };

    // The rules, record by record against the whole list: a member's latest
    // time is their greatest time (same number and name); a lap is one more
    // than the member's earlier passings at the same place; places count the
    // strictly faster placed results of the same place, lap, course and event,
    // and outright the members whose latest placed passing came earlier.
    static QList<Expected> recount(const TriggerList &list)
    {
        auto sameMember = [](const s_RFID_trigger_data &a, const s_RFID_trigger_data &b) {
            return a.id == b.id && a.athlete == b.athlete;
        };
        auto lapKey = [](const s_RFID_trigger_data &r) {
            return !r.id.isEmpty() ? r.id : !r.rfid.isEmpty() ? r.rfid : r.athlete;
        };
        QList<Expected> out;
        for (const TriggerRef &r : list) {
            Expected e;
            for (const TriggerRef &o : list)
                if (sameMember(*o, *r))
                    e.latest = std::max(e.latest, o->time);
            e.lap = 1;
            e.lapTime = qint32(r->waveTime);
            quint32 previous = 0;
            for (const TriggerRef &o : list)
                if (o != r && o->source == r->source && !lapKey(*r).isEmpty() && lapKey(*o) == lapKey(*r) &&
                    o->time < r->time) {
                    ++e.lap;
                    previous = std::max(previous, o->time);
                }
            if (e.lap > 1)
                e.lapTime = qint32(r->time - previous);
            out << e;
        }
        auto placed = [](const s_RFID_trigger_data &r) { return r.status == "OK" && r.waveTime != 0; };
        for (int i = 0; i < list.size(); ++i) {
            const s_RFID_trigger_data &r = *list[i];
            Expected &e = out[i];
            if (!placed(r))
                continue;
            e.overall = e.category = e.actual = e.gender = e.outright = 1;
            for (int j = 0; j < list.size(); ++j) {
                const s_RFID_trigger_data &o = *list[j];
                if (j == i || !placed(o) || o.source != r.source)
                    continue;
                if (!sameMember(o, r) && out[j].latest == o.time && out[j].latest < e.latest)
                    ++e.outright;
                if (out[j].lap != e.lap || o.course != r.course || o.event != r.event || o.waveTime >= r.waveTime)
                    continue;
                ++e.overall;
                const bool sameGender = o.gender.compare(r.gender, Qt::CaseInsensitive) == 0;
                if (o.category == r.category) {
                    ++e.category;
                    if (sameGender && o.age == r.age)
                        ++e.actual;
                }
                if (sameGender)
                    ++e.gender;
            }
        }
        return out;
    }

    static QString describe(const s_RFID_trigger_data &r)
    {
        return QStringLiteral("%1 at %2 (lap %3, latest %4, overall %5, outright %6)")
            .arg(r.athlete)
            .arg(r.time)
            .arg(r.lap)
            .arg(r.latestTime)
            .arg(r.placeOverall)
            .arg(r.placeOutright);
    }

    // Every record's latest time (a race file holds none); with `all`, its
    // lap and places too.
    static void compareWithRecount(const TriggerList &list, bool all, const QString &when, bool latest = true)
    {
        const QList<Expected> expected = recount(list);
        for (int i = 0; i < list.size(); ++i) {
            const s_RFID_trigger_data &r = *list[i];
            const Expected &e = expected[i];
            const QString ctx = when + QStringLiteral(": ") + describe(r);
            QVERIFY2(!latest || r.latestTime == e.latest, qPrintable(ctx + QStringLiteral(", recount latest %1").arg(e.latest)));
            if (!all)
                continue;
            QVERIFY2(r.lap == e.lap && r.lapTime == e.lapTime,
                     qPrintable(ctx + QStringLiteral(", recount lap %1 lap time %2").arg(e.lap).arg(e.lapTime)));
            QVERIFY2(r.placeOverall == e.overall && r.placeCategory == e.category && r.placeActual == e.actual &&
                         r.placeGender == e.gender && r.placeOutright == e.outright,
                     qPrintable(ctx + QStringLiteral(", recount overall %1 category %2 actual %3 gender %4 "
                                                     "outright %5")
                                          .arg(e.overall)
                                          .arg(e.category)
                                          .arg(e.actual)
                                          .arg(e.gender)
                                          .arg(e.outright)));
        }
    }

    // The saved-events screen recounts a copy of the records: the same laps
    // and places as the race screen.
    static void compareWithSavedRecount(const TriggerList &list)
    {
        TriggerList copy;
        for (const TriggerRef &r : list)
            copy << std::make_shared<s_RFID_trigger_data>(*r);
        CalculateSavedLapsAndPlaces(copy, s_saved_race_calc());
        for (int i = 0; i < list.size(); ++i) {
            const s_RFID_trigger_data &a = *list[i], &b = *copy[i];
            QVERIFY2(a.lap == b.lap && a.lapTime == b.lapTime && a.latestTime == b.latestTime &&
                         a.placeOverall == b.placeOverall && a.placeCategory == b.placeCategory &&
                         a.placeActual == b.placeActual && a.placeGender == b.placeGender &&
                         a.placeOutright == b.placeOutright,
                     qPrintable(QStringLiteral("race screen %1, saved events %2").arg(describe(a), describe(b))));
        }
    }

    static s_member_data_ptr member(const QString &number, const QString &first, const QString &gender,
                                    const QString &age)
    {
        auto m = std::make_shared<s_member_data>();
        m->guid = QStringLiteral("guid-") + number;
        m->rfid = QStringLiteral("e28011606000020000000%1").arg(number);
        m->membershipnumber = number;
        m->firstname = first;
        m->surname = QStringLiteral("Test");
        m->athlete = first + QStringLiteral(" Test");
        m->gender = gender;
        m->agegroup = age;
        m->Course = QStringLiteral("5K");
        return m;
    }

    // A passing as the intake hands it to the race.
    TriggerRef pass(const QString &number, quint32 time, bool force = false)
    {
        TriggerRef r = NewTimeRecord();
        MemberDataToTrigger(*vlmMemberDataForm->FindMemberByNumber(number), *r);
        r->time = time;
        r->status = QStringLiteral("OK");
        r->type = 0;
        r->sourceText = form->Engine.SourceNames.value(0);
        form->InsertTimeRecord(r, true, force);
        return r;
    }

    TriggerRef find(const QString &number, quint32 time) const
    {
        for (const TriggerRef &r : form->Engine.TimeLists[0])
            if (r->id == number && r->time == time)
                return r;
        return {};
    }

    // The time menu's Move Time on `record`, to the member, place and lap
    // given, with the button given.
    void moveTime(const TriggerRef &record, const QString &to, const QString &lap, bool swap)
    {
        form->TimeMenu->MenuRecord = record;
        TestSupport::whenShown(vlmMoveTimeForm, [to, lap, swap] {
            vlmMoveTimeForm->ComboBoxMember->setCurrentText(to);
            vlmMoveTimeForm->ComboBoxCheckpoint->setCurrentIndex(0);
            vlmMoveTimeForm->ComboBoxLap->setCurrentText(lap);
            if (swap)
                vlmMoveTimeForm->ButtonSwapClick();
            else
                vlmMoveTimeForm->ButtonOverwriteClick();
            vlmMoveTimeForm->ButtonCancelClick();
        });
        form->TimeMenu->MoveTimeMenuClick();
    }

  private slots:
    void initTestCase()
    {
        TestSupport::makeRaceScreenStores();
        vlmMoveTimeForm = new TvlmMoveTimeForm();
        vlmDrovoraFileConsolidatorForm = new TvlmDrovoraFileConsolidatorForm();
        vlmMemberDataForm->AddMember(member("1", "Ann", "F", "30"));
        vlmMemberDataForm->AddMember(member("2", "Bob", "M", "30"));
        vlmMemberDataForm->AddMember(member("3", "Cal", "M", "40"));
        vlmMemberDataForm->AddMember(member("4", "Dee", "F", "40"));
    }

    void init()
    {
        form = TestSupport::openRunningPackRace();
        TRegForm->WarnMultiple = false;
        TRegForm->WarnAgeGender = false;
        TRegForm->ShowAgeGender = false;
        form->Engine.GroupMembersByGuid();
    }

    void cleanup() { TestSupport::closeRaceScreen(form); }

    void everyEditLeavesTheRecountsResults_data()
    {
        QTest::addColumn<QString>("edit");
        for (const char *edit : {"delete last passing", "move to another member", "swap", "overwrite", "re-assign",
                                 "DNF", "refused after the stop"})
            QTest::newRow(edit) << QString::fromLatin1(edit);
    }
    void everyEditLeavesTheRecountsResults()
    {
        QFETCH(QString, edit);
        if (edit == "re-assign") {
            // The grid's editor opens on a shown screen; showing it sets up a
            // race of its own.
            form->resize(1400, 800);
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form));
            s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
            race.state = RACE_STATE_IN_PROGRESS;
            race.racing = true;
        }
        // Ann and Bob three laps, Cal two, Dee one; then a first recount.
        for (const auto &[number, time] : std::initializer_list<std::pair<const char *, quint32>>{
                 {"1", 60000}, {"2", 62000}, {"3", 65000}, {"4", 70000}, {"2", 125000}, {"1", 130000},
                 {"3", 140000}, {"1", 200000}, {"2", 210000}})
            QVERIFY(pass(QString::fromLatin1(number), time));
        form->Records->RecalculateTimes();
        const TriggerList &list = form->Engine.TimeLists[0];
        QCOMPARE(list.size(), 9);
        compareWithRecount(list, true, QStringLiteral("before"));

        if (edit == "delete last passing") {
            QVERIFY(form->Records->DeleteTimeRecord(find("2", 210000)));
        } else if (edit == "move to another member") {
            // Ann's third passing is Dee's second.
            moveTime(find("1", 200000), QStringLiteral("4 - Dee Test"), QStringLiteral("2"), false);
            QVERIFY(find("4", 200000));
            QVERIFY(!find("1", 0)); // no record of Ann's is left without its time
        } else if (edit == "swap") {
            moveTime(find("1", 130000), QStringLiteral("2 - Bob Test"), QStringLiteral("2"), true);
            QVERIFY(find("1", 125000) && find("2", 130000));
        } else if (edit == "overwrite") {
            // Cal's second passing over Dee's first.
            moveTime(find("3", 140000), QStringLiteral("4 - Dee Test"), QStringLiteral("1"), false);
            QVERIFY(find("4", 140000) && !find("4", 70000));
            QVERIFY(!find("3", 0));
        } else if (edit == "re-assign") {
            // Bob's last passing typed over with Dee's number.
            TvlmRaceGridView *view = form->Grids->RaceGridView();
            const int row = form->RaceGrid()->findRow(find("2", 210000).get());
            QVERIFY(row >= 0);
            view->OpenEditor(RaceGridCol::Athlete, row);
            QVERIFY(view->IsEditorOpen());
            view->TakeTagEntry(QStringLiteral("4"));
            QVERIFY(find("4", 210000));
        } else if (edit == "DNF") {
            const TriggerRef r = find("1", 200000);
            form->Records->SetTimeStatus(r, s_member_data{}, r->source, r->lap, QStringLiteral("DNF"));
        } else if (edit == "refused after the stop") {
            s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
            race.racing = false;
            race.state = RACE_STATE_FINISHED;
            TriggerList before;
            for (const TriggerRef &r : list)
                before << std::make_shared<s_RFID_trigger_data>(*r);
            const TriggerRef late = NewTimeRecord();
            MemberDataToTrigger(*vlmMemberDataForm->FindMemberByNumber("3"), *late);
            late->time = 300000;
            late->status = QStringLiteral("OK");
            QCOMPARE(form->InsertTimeRecord(late, true, false), -1);
            QCOMPARE(list.size(), before.size());
            for (int i = 0; i < list.size(); ++i)
                QVERIFY2(list[i]->latestTime == before[i]->latestTime && list[i]->lap == before[i]->lap &&
                             list[i]->placeOutright == before[i]->placeOutright,
                         qPrintable(describe(*list[i])));
        }
        // The member's latest time follows at once; laps and places with the
        // recalculation that the edit ran or "Recalculate Places" runs.
        compareWithRecount(list, false, edit);
        if (edit == "delete last passing")
            form->Records->RecalculateTimes();
        compareWithRecount(list, true, edit);
        compareWithSavedRecount(list);
        // What the save writes and uploads is what the recount gives.
        form->Records->RecalculateTimes();
        compareWithRecount(list, true, edit + QStringLiteral(", recalculated"));
    }

    // Bob's faster pass reaches the race after Ann's (a reader's backlog, a
    // later wave): as it arrives Ann keeps her first place. Saved right
    // away, the race file holds the places of the whole race.
    void savedRaceHoldsThePlacesOfTheWholeRace()
    {
        QVERIFY(pass("1", 70000));
        QVERIFY(pass("2", 65000));
        QCOMPARE(find("1", 70000)->placeOverall, quint16(1));
        QVERIFY(form->Saving->SaveRace());
        const QString path =
            vlmDrovoraFileConsolidatorForm->GetRaceFilePath(*form->Saving->BuildRaceInfo(RACE_CURRENT), false);
        TvlmDrovoraFileConsolidatorForm reader;
        s_race_info saved;
        QVERIFY2(reader.ReadFirstRaceBlock(path, saved), qPrintable(path));
        QCOMPARE(saved.timeRecords.size(), 2);
        compareWithRecount(saved.timeRecords, true, QStringLiteral("saved"), false);
        for (const TriggerRef &r : std::as_const(saved.timeRecords))
            QCOMPARE(r->placeOverall, quint16(r->id == QLatin1String("2") ? 1 : 2));
    }

    // Three runners, two laps. Ann's second passing moved to Dee (who has
    // none) leaves Ann her first passing only: her lap, places and the rows
    // the save writes and uploads are those of that passing.
    void movedAwayPassingIsNoPassing()
    {
        for (const auto &[number, time] : std::initializer_list<std::pair<const char *, quint32>>{
                 {"1", 60000}, {"2", 62000}, {"3", 65000}, {"1", 120000}, {"2", 125000}, {"3", 130000}})
            QVERIFY(pass(QString::fromLatin1(number), time));
        form->Records->RecalculateTimes();
        moveTime(find("1", 120000), QStringLiteral("4 - Dee Test"), QStringLiteral("1"), false);

        const TriggerList &list = form->Engine.TimeLists[0];
        compareWithRecount(list, true, QStringLiteral("moved"));
        const RaceInfoRef race = form->Saving->BuildRaceInfo(RACE_CURRENT);
        TriggerList anns;
        for (const TriggerRef &r : race->timeRecords)
            if (r->id == QLatin1String("1"))
                anns << r;
        QCOMPARE(anns.size(), 1);
        const s_RFID_trigger_data &ann = *anns.first();
        QCOMPARE(ann.time, 60000u);
        QCOMPARE(ann.lap, 1u);
        QCOMPARE(ann.lapTime, 60000);
        QCOMPARE(ann.placeOverall, quint16(1)); // first of lap 1
        QCOMPARE(ann.latestTime, 60000u);
        // Ann's race ended after her first passing: first of all outright.
        QCOMPARE(ann.placeOutright, quint16(1));
        const TriggerRef dee = find("4", 120000);
        QVERIFY(dee);
        QCOMPARE(dee->lap, 1u);
        QCOMPARE(dee->placeOverall, quint16(4));
    }
};

VELMORA_TEST_MAIN(TestRaceEdits)
#include "tst_raceedits.moc"
