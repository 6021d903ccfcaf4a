// The saved-events screen on fixture days: the day list, the race list's
// texts, icons and heat numbers, locks, the day-file watch and what is
// written back when the screen leaves a race.

#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "racefiles/RaceHeatNumbers.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "savedevents/SavedRaceActions.h"
#include "savedevents/SavedRaceEntries.h"
#include "savedevents/SavedRaceHeader.h"
#include "savedevents/SavedRaceNotices.h"
#include "savedevents/SavedRaceSelector.h"
#include "savedevents/SavedRaceTimes.h"
#include "savedevents/vlmDrovoraSavedEvents.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

const QString Centre = QStringLiteral("Harbour");
const QString Season = QStringLiteral("2026");
const QString Fixed0 = QStringLiteral("  -- Missing Entries --");

// Records in a compact form: "id/athlete/time/uploaded/age/gender/lap" each,
// separated by ";" (empty parts stay empty, a missing lap is 1).
TriggerList records(const QString &spec)
{
    TriggerList out;
    quint32 index = 0;
    for (const QString &one : spec.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList f = one.split(QLatin1Char('/'));
        auto r = NewTimeRecord();
        r->index = ++index;
        r->id = f.value(0);
        r->athlete = f.value(1);
        r->time = f.value(2).toUInt();
        r->uploaded = quint8(f.value(3).toUInt());
        r->age = f.value(4);
        r->gender = f.value(5);
        r->lap = f.value(6, QStringLiteral("1")).toUInt();
        r->waveTime = r->time;
        r->status = QStringLiteral("OK");
        out << r;
    }
    return out;
}

s_race_info race(const QString &id, const QString &date = QStringLiteral("16/05/2019"),
                 const QString &spec = QStringLiteral("1/Ann/1000/0;2/Bob/2000/0"), int heatNumber = 0)
{
    s_race_info r;
    r.heatNumber = heatNumber;
    r.raceId = id;
    r.date = date;
    r.time = QStringLiteral("10:00:00");
    r.raceType = 1;
    r.timeRecords = records(spec);
    // Saved with the laps and places the screen works out, as the race save
    // saves them: showing the race changes nothing.
    CalculateSavedLapsAndPlaces(r.timeRecords, s_saved_race_calc());
    return r;
}

QString dayFolder(const QString &day)
{
    return GetPackFolder(Centre, Season) + day + QLatin1Char('/');
}

QString dayFile(const QString &day)
{
    return dayFolder(day) + QStringLiteral("HV_Race_Data.kdv");
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The races of a file as a fresh reader (another program) sees them.
QList<RaceInfoRef> readDay(const QString &path)
{
    TvlmDrovoraFileConsolidatorForm reader;
    auto entry = std::make_shared<s_file_info>();
    entry->filePath = path;
    const RaceListRef list = reader.LoadRaceFile(entry);
    return list ? list->races : QList<RaceInfoRef>();
}

QStringList raceTexts(QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

class TestSavedEvents : public QObject
{
    Q_OBJECT

    TvlmDrovoraSavedEventsForm *form = nullptr;
    // Another program writing the same day files, with a store of its own.
    TvlmDrovoraFileConsolidatorForm *other = nullptr;

    void saveByOther(const s_race_info &r)
    {
        s_race_info copy = r;
        QVERIFY(other->SaveRaceToDayFile(copy));
    }

    void openScreen()
    {
        form = new TvlmDrovoraSavedEventsForm();
        form->show();
    }

    // Chooses a race-list entry as the selection watch would.
    void choose(int index)
    {
        form->ComboBoxRace->setCurrentIndex(index);
        form->ComboBoxRaceChange();
    }

    int entryOf(const QString &raceId)
    {
        for (int i = TvlmDrovoraSavedEventsForm::FixedEntries; i < form->ComboBoxRace->count(); ++i)
            if (form->RaceOfEntry(i) && form->RaceOfEntry(i)->raceId == raceId)
                return i;
        return -1;
    }

  private slots:
    void initTestCase()
    {
        il = new Til;
        TRegForm = new TTRegForm();
        TRegForm->SetCentreName(Centre);
        TRegForm->SetCentreSeason(Season);
    }

    void init()
    {
        QDir(GetPackFolder(Centre, Season)).removeRecursively();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        vlmDrovoraFileConsolidatorForm = new TvlmDrovoraFileConsolidatorForm;
        other = new TvlmDrovoraFileConsolidatorForm;
    }

    void cleanup()
    {
        delete form;
        form = nullptr;
        delete other;
        delete vlmDrovoraFileConsolidatorForm;
        vlmDrovoraFileConsolidatorForm = nullptr;
    }

    void entryText_data()
    {
        QTest::addColumn<QString>("raceId");
        QTest::addColumn<int>("raceType");
        QTest::addColumn<QStringList>("header"); // event, heat, division, heat number, age, gender, comments
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QString>("records");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("icon");

        const QString seven = "1/A/10/1;2/B/20/1;3/C/30/1;4/D/40;5/E/50;6/F/60;7/G/70";
        QTest::newRow("long race id cut, 3 of 7 uploaded")
            << "Race-00042-x" << 1 << QStringList{"800m", "Heat", "A", "2", "U12", "M", ""} << "" << seven
            << "Race-000 -   3/7 Uploaded - 800m - Heat_A2 - U12 - M - 10:01:02" << int(IconCross);
        QTest::newRow("id without Race- kept whole, nothing counted")
            << "ABCDEFGHIJK" << 1 << QStringList{} << ""
            << ""
            << "ABCDEFGHIJK -   0/0 Uploaded - 10:01:02" << int(IconTick);
        QTest::newRow("lock beats the counts") << "Race-001" << 1 << QStringList{} << "Racing"
                                               << "1/A/10/1"
                                               << "Race-001 -   1/1 Uploaded - 10:01:02" << int(IconLock);
        QTest::newRow("no heat kind: neither division nor number")
            << "Race-002" << 1 << QStringList{"800m", "", "A", "3", "", "", "windy"} << ""
            << "1/A/10/1"
            << "Race-002 -   1/1 Uploaded - 800m - 10:01:02 - windy" << int(IconTick);
        QTest::newRow("ages and genders of the records")
            << "Race-003" << 1 << QStringList{} << ""
            << "1/A/10/1/U12/F;2/B/20/1/U12/F"
            << "Race-003 -   2/2 Uploaded - U12 - F - 10:01:02" << int(IconTick);
        QTest::newRow("mixed ages") << "Race-004" << 1 << QStringList{} << ""
                                    << "1/A/10/1/U12/F;2/B/20/1/U14/F;3/C/30/1/U12/F"
                                    << "Race-004 -   3/3 Uploaded - Mix - F - 10:01:02" << int(IconTick);
        QTest::newRow("unnamed counted record gives the cross")
            << "Race-005" << 1 << QStringList{} << ""
            << "1//10/1"
            << "Race-005 -   1/1 Uploaded - 10:01:02" << int(IconCross);
        QTest::newRow("a member counts once, with the latest time")
            << "Race-006" << 1 << QStringList{} << ""
            << "1/A/10/0;1/A/90/1;2/B/20/1"
            << "Race-006 -   2/2 Uploaded - 10:01:02" << int(IconTick);
        QTest::newRow("lane races count first laps only")
            << "Race-007" << 2 << QStringList{} << ""
            << "1/A/10/1//M/1;1/A/90/0//M/2;2/B/20/1//M/0"
            << "Race-007 -   2/2 Uploaded - M - 10:01:02" << int(IconTick);
    }
    void entryText()
    {
        QFETCH(QString, raceId);
        QFETCH(int, raceType);
        QFETCH(QStringList, header);
        QFETCH(QString, lock);
        QFETCH(QString, records);
        QFETCH(QString, expected);
        QFETCH(int, icon);
        s_race_info r;
        r.raceId = raceId;
        r.raceType = raceType;
        r.time = QStringLiteral("10:01:02");
        r.racing = lock;
        r.event = header.value(0);
        r.heat = header.value(1);
        r.division = header.value(2);
        r.heatNumber = header.value(3).toInt();
        r.age = header.value(4);
        r.gender = header.value(5);
        r.comments = header.value(6);
        r.timeRecords = ::records(records);
        const s_race_entry_text t = BuildRaceEntryText(r);
        QCOMPARE(t.text, expected);
        QCOMPARE(t.icon, icon);
    }

    // Tick, cross and lock are three pictures a user can tell apart.
    void raceListIconsDiffer()
    {
        QList<QImage> icons;
        for (int icon : {IconTick, IconCross, IconLock}) {
            icons << il->TickCrossLock->GetBitmap(icon).toImage();
            QVERIFY(!icons.last().isNull());
        }
        QVERIFY(icons.at(0) != icons.at(1));
        QVERIFY(icons.at(1) != icons.at(2));
        QVERIFY(icons.at(0) != icons.at(2));
    }

    // Local days, another computer's copy and a folder without a day file.
    void dayListAndRaceList()
    {
        for (const QString &id : {"A", "B", "C"})
            saveByOther(race(id));
        saveByOther(race(QStringLiteral("D"), QStringLiteral("17/05/2019")));
        const QString copy = GetPackFolder(Centre, Season) + QStringLiteral("Network Backup/PC2/16-05-2019/");
        QVERIFY(QDir().mkpath(copy));
        QVERIFY(QFile::copy(dayFile(QStringLiteral("16-05-2019")), copy + QStringLiteral("HV_Race_Data.kdv")));
        QVERIFY(QDir().mkpath(dayFolder(QStringLiteral("15-05-2019"))));

        openScreen();
        QCOMPARE(raceTexts(form->ComboBoxDate), (QStringList{"17/05/2019", "16/05/2019 - PC2", "16/05/2019"}));
        // The latest day opens on its missing entries.
        QCOMPARE(form->ComboBoxRace->currentIndex(), 0);
        QCOMPARE(form->ComboBoxRace->count(), 5);

        form->ComboBoxDate->setCurrentIndex(2);
        form->ComboBoxDateChange();
        const QStringList texts = raceTexts(form->ComboBoxRace);
        QCOMPARE(texts.mid(0, 4),
                 (QStringList{Fixed0, "  -- Summary - Event Grouping --", "  -- Summary - Age/Gender Grouping --",
                              "  -- Summary - Race ID Grouping --"}));
        QStringList order;
        for (int i = 4; i < texts.size(); ++i)
            order << texts.at(i).section(QLatin1Char(' '), 0, 0);
        QCOMPARE(order, (QStringList{"C", "B", "A"}));
        // The copy is read from its own folder.
        form->ComboBoxDate->setCurrentIndex(1);
        form->ComboBoxDateChange();
        QVERIFY(form->DayFileInfo->filePath.startsWith(copy));
        QCOMPARE(form->ComboBoxRace->count(), 7);
    }

    void noDayAvailable()
    {
        openScreen();
        QCOMPARE(raceTexts(form->ComboBoxDate), QStringList{"None Available"});
        QCOMPARE(raceTexts(form->ComboBoxRace), QStringList{"No races to load"});
        QVERIFY(!form->ShownRace);

        // With no cell being edited a tag of the desktop reader is shown.
        form->HandleRFIDTag(QStringLiteral("e2000017000000a1"));
        QVERIFY(form->Notices->LabelRFIDIn->text().startsWith(QStringLiteral("RFID Serial Received ")));
        QCOMPARE(form->Notices->EditRFIDIn->text(), QStringLiteral("e2000017000000a1"));
        QVERIFY(form->Notices->EditRFIDIn->isVisible());
        QVERIFY(form->Notices->TimerHideRFIDTag->isActive());
    }

    // "..." picks any day file: one of a listed day chooses that day, one in
    // a folder that is no date is filed under its first race's date.
    void pickedDayFile()
    {
        saveByOther(race(QStringLiteral("A")));
        const QString import = TestSupport::homePath() + QStringLiteral("/import/");
        QVERIFY(QDir().mkpath(import));
        QVERIFY(QFile::copy(dayFile(QStringLiteral("16-05-2019")), import + QStringLiteral("HV_Race_Data.kdv")));
        saveByOther(race(QStringLiteral("B"), QStringLiteral("14/05/2019")));
        QVERIFY(QFile::remove(import + QStringLiteral("HV_Race_Data.kdv")));
        QVERIFY(QFile::rename(dayFile(QStringLiteral("14-05-2019")), import + QStringLiteral("HV_Race_Data.kdv")));
        openScreen();
        QCOMPARE(raceTexts(form->ComboBoxDate), QStringList{"16/05/2019"});

        form->SelectDayFile(dayFile(QStringLiteral("16-05-2019")));
        QCOMPARE(raceTexts(form->ComboBoxDate), QStringList{"16/05/2019"});

        form->SelectDayFile(import + QStringLiteral("HV_Race_Data.kdv"));
        QCOMPARE(raceTexts(form->ComboBoxDate), (QStringList{"16/05/2019", "14/05/2019"}));
        QCOMPARE(form->ComboBoxDate->currentIndex(), 1);
        QCOMPARE(entryOf(QStringLiteral("B")), 4);
    }

    void heatNumbersPerKeyInSaveOrder()
    {
        // Saved by another program without heat numbers.
        for (const auto &[id, gender, division] : {std::tuple{"R1", "M", "A"}, std::tuple{"R2", "m", "A"},
                                                   std::tuple{"R3", "M", "A"}, std::tuple{"R4", "M", "B"}}) {
            s_race_info r = race(QString::fromLatin1(id));
            r.event = QStringLiteral("800m");
            r.heat = QStringLiteral("Heat");
            r.division = QString::fromLatin1(division);
            r.age = QStringLiteral("U12");
            r.gender = QString::fromLatin1(gender);
            saveByOther(r);
        }
        openScreen();
        QStringList heats;
        for (const char *id : {"R1", "R2", "R3", "R4"})
            heats
                << form->ComboBoxRace->itemText(entryOf(QString::fromLatin1(id))).section(QStringLiteral(" - "), 3, 3);
        QCOMPARE(heats, (QStringList{"Heat_A1", "Heat_A2", "Heat_A3", "Heat_B1"}));
        QCOMPARE(form->GetHighestEntryNumber("800m", "Heat", "A", "U12", "m"), 3);
        QCOMPARE(form->GetHighestEntryNumber("800m", "Heat", "C", "U12", "M"), 0);

        // The renumbering is a change: leaving a race writes its number, and
        // only its block; the others are written when they are left.
        choose(entryOf(QStringLiteral("R2")));
        choose(0);
        QList<int> numbers;
        for (const RaceInfoRef &r : readDay(dayFile(QStringLiteral("16-05-2019"))))
            numbers << r->heatNumber;
        QCOMPARE(numbers, (QList<int>{0, 2, 0, 0}));
        choose(entryOf(QStringLiteral("R4")));
        choose(0);
        numbers.clear();
        for (const RaceInfoRef &r : readDay(dayFile(QStringLiteral("16-05-2019"))))
            numbers << r->heatNumber;
        QCOMPARE(numbers, (QList<int>{0, 2, 0, 1}));

        // The race save numbers from the store's list of its own day.
        const RaceListRef day =
            vlmDrovoraFileConsolidatorForm->FindCachedDayList(dayFile(QStringLiteral("16-05-2019")));
        QVERIFY(day);
        QCOMPARE(day.get(), form->DayRaces.get()); // one copy of the day in the process
        s_race_info next = race(QStringLiteral("R5"));
        next.event = QStringLiteral("800m");
        next.heat = QStringLiteral("Heat");
        next.division = QStringLiteral("A");
        next.age = QStringLiteral("U12");
        next.gender = QStringLiteral("M");
        QCOMPARE(1 + HighestHeatNumber(day->races, next), 4);
    }

    void leavingWritesOnlyChangedRaces()
    {
        // Numbered as the race save numbers them: nothing to renumber.
        const QString day = QStringLiteral("16/05/2019");
        const QString two = QStringLiteral("1/Ann/1000/0;2/Bob/2000/0");
        saveByOther(race(QStringLiteral("A"), day, two, 1));
        saveByOther(race(QStringLiteral("B"), day, two, 2));
        const QString path = dayFile(QStringLiteral("16-05-2019"));
        const QString raceFileA = dayFolder(QStringLiteral("16-05-2019")) + QStringLiteral("HV_A.kdv");
        openScreen();
        const QByteArray before = readAll(path);

        // Shown and left unchanged: nothing is written.
        choose(entryOf(QStringLiteral("A")));
        choose(entryOf(QStringLiteral("B")));
        QCOMPARE(readAll(path), before);
        QVERIFY(!QFile::exists(raceFileA));

        // Meanwhile another program adds a race; a comment typed here goes
        // into the race file and the day file, which keeps the new race.
        saveByOther(race(QStringLiteral("X"), day, two, 3));
        choose(entryOf(QStringLiteral("A")));
        form->Header->EditComments->setFocus();
        QTest::keyClicks(form->Header->EditComments, QStringLiteral("windy"));
        QVERIFY(form->ComboBoxRace->currentText().endsWith(QStringLiteral(" - windy")));
        choose(0);
        QStringList ids;
        for (const RaceInfoRef &r : readDay(path))
            ids << r->raceId + QLatin1Char(':') + r->comments;
        QCOMPARE(ids, (QStringList{"A:windy", "B:", "X:"}));
        TvlmDrovoraFileConsolidatorForm reader;
        s_race_info own;
        QVERIFY(reader.ReadFirstRaceBlock(raceFileA, own));
        QCOMPARE(own.comments, QStringLiteral("windy"));
        QVERIFY(!form->IsRaceChanged(form->RaceOfEntry(entryOf(QStringLiteral("A"))).get()));
    }

    void lockedRaceIsReadOnlyUntilUnlocked_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("answer");
        QTest::newRow("racing, unlocked") << "Racing"
                                          << "This race is still in progress"
                                          << "Yes";
        QTest::newRow("editing elsewhere, kept") << "Editing"
                                                 << "This race is being edited by an external program"
                                                 << "No";
    }
    void lockedRaceIsReadOnlyUntilUnlocked()
    {
        QFETCH(QString, lock);
        QFETCH(QString, message);
        QFETCH(QString, answer);
        s_race_info locked = race(QStringLiteral("L"));
        locked.racing = lock;
        locked.heatNumber = 1;
        saveByOther(locked);
        const QString path = dayFile(QStringLiteral("16-05-2019"));
        openScreen();
        const int at = entryOf(QStringLiteral("L"));
        QCOMPARE(form->ComboBoxRace->itemData(at, TSavedRaceSelector::RaceIconRole).toInt(), int(IconLock));
        choose(at);
        QVERIFY(!form->RaceEditable);
        QVERIFY(form->Notices->LabelLocked->isVisible());
        QCOMPARE(form->Notices->LabelLocked->text(), message);

        // A comment on a locked race waits; the caption stays the lock's own.
        const QByteArray before = readAll(path);
        QTest::keyClicks(form->Header->EditComments, QStringLiteral("late"));
        QCOMPARE(form->Notices->LabelLocked->text(), message);
        // ... and the user is told so, once, not at every key.
        QCOMPARE(DialogGateway::shownTexts().filter(QStringLiteral("not saved")),
                 QStringList{QStringLiteral("Velmora Saved Events\n") + message +
                             QStringLiteral(": changes made to it here are not saved.\n\nClick the lock to unlock the "
                                            "race and keep them.")});
        choose(0);
        QCOMPARE(readAll(path), before);

        choose(at);
        DialogGateway::addAnswer(QStringLiteral("Are you sure you want to unlock this race?"), answer);
        form->LockedClick();
        const bool unlocked = answer == QLatin1String("Yes");
        QCOMPARE(form->RaceEditable, unlocked);
        QCOMPARE(form->Notices->LabelLocked->isVisible(), !unlocked);
        const RaceInfoRef onDisk = readDay(path).value(0);
        QVERIFY(onDisk);
        QCOMPARE(onDisk->racing, unlocked ? QString() : lock);
        QCOMPARE(onDisk->comments, unlocked ? QStringLiteral("late") : QString());
        QCOMPARE(form->ComboBoxRace->itemData(at, TSavedRaceSelector::RaceIconRole).toInt(),
                 unlocked ? int(IconCross) : int(IconLock));
    }

    // The upload and handicap buttons: the day's upload on the missing
    // entries, the race's on a race that has times, none on the summaries.
    void actionButtonsFollowTheEntry_data()
    {
        QTest::addColumn<QString>("entry"); // a fixed entry's index or a race id
        QTest::addColumn<QString>("upload"); // the caption shown, empty when hidden
        QTest::addColumn<bool>("update");
        QTest::newRow("missing entries") << "0" << "Upload All" << false;
        QTest::newRow("event summary") << "1" << "" << false;
        QTest::newRow("race id summary") << "3" << "" << false;
        QTest::newRow("race with times") << "A" << "Upload" << true;
        QTest::newRow("race without times") << "E" << "" << false;
    }
    void actionButtonsFollowTheEntry()
    {
        QFETCH(QString, entry);
        QFETCH(QString, upload);
        QFETCH(bool, update);
        saveByOther(race(QStringLiteral("A")));
        s_race_info empty = race(QStringLiteral("E"));
        empty.timeRecords.clear();
        saveByOther(empty);
        openScreen();
        bool fixed = false;
        const int index = entry.toInt(&fixed);
        // From a race first, so that nothing is left as the screen opened.
        choose(entryOf(QStringLiteral("A")));
        choose(fixed ? index : entryOf(entry));
        const QPushButton *up = form->Actions->ButtonUpload;
        QCOMPARE(up->isVisible() ? up->text() : QString(), upload);
        QCOMPARE(form->Actions->ButtonUpdate->isVisible(), update);
    }

    // A race still racing belongs to the race screen that saves it: writing
    // the day's other races leaves its block as it is, though the day's
    // numbering gave it another heat number here.
    void lockedRaceBlockIsNeverRewritten()
    {
        const QString day = QStringLiteral("16/05/2019");
        s_race_info locked = race(QStringLiteral("L"));
        locked.racing = QStringLiteral("Racing");
        locked.heatNumber = 7;
        saveByOther(locked);
        saveByOther(race(QStringLiteral("A"), day, QStringLiteral("1/Ann/1000/0;2/Bob/2000/0"), 2));
        const QString path = dayFile(QStringLiteral("16-05-2019"));
        const QByteArray before = readAll(path);
        const QByteArray lockedBlock = before.left(before.indexOf("HV File Data End,\r\n") + 19);
        openScreen();
        QCOMPARE(form->RaceOfEntry(entryOf(QStringLiteral("L")))->heatNumber, 1);

        choose(entryOf(QStringLiteral("A")));
        QTest::keyClicks(form->Header->EditComments, QStringLiteral("windy"));
        choose(0);
        const QByteArray after = readAll(path);
        QVERIFY(after.startsWith(lockedBlock));
        QCOMPARE(readDay(path).value(1)->comments, QStringLiteral("windy"));
    }

    // A race of the day file that cannot be read is named once, not
    // dropped without a word; the races around it are listed.
    void unreadableRaceIsNamedOnce()
    {
        saveByOther(race(QStringLiteral("A")));
        saveByOther(race(QStringLiteral("B")));
        saveByOther(race(QStringLiteral("C")));
        const QString path = dayFile(QStringLiteral("16-05-2019"));
        QByteArray bytes = readAll(path);
        const qsizetype bEnd = bytes.indexOf("HV File Data End,\r\n", bytes.indexOf("Race ID:,B,"));
        bytes.remove(bEnd, 19);
        QVERIFY(TestSupport::writeFile(path, bytes));

        openScreen();
        QCOMPARE(entryOf(QStringLiteral("B")), -1);
        QVERIFY(entryOf(QStringLiteral("A")) > 0 && entryOf(QStringLiteral("C")) > 0);
        const auto told = [] {
            int n = 0;
            for (const QString &text : DialogGateway::shownTexts())
                n += text.contains(QStringLiteral("cannot be read")) && text.endsWith(QStringLiteral("\nB"));
            return n;
        };
        QCOMPARE(told(), 1);
        // Seen again by the change watch and by a new load: not told again.
        saveByOther(race(QStringLiteral("N")));
        form->TimerCheckFileTimer();
        QVERIFY(entryOf(QStringLiteral("N")) > 0);
        form->ChangeDay();
        QCOMPARE(told(), 1);
    }

    // One bad byte in one record costs only that record: the race is listed
    // with its good records, the record is named, and a rewrite of the race
    // keeps the damaged line as it stands.
    void damagedRecordCostsOnlyItself()
    {
        saveByOther(race(QStringLiteral("A")));
        saveByOther(race(QStringLiteral("B"), QStringLiteral("16/05/2019"),
                         QStringLiteral("1/Ann/1000/0;2/Bob/2000/0;3/Cy/3000/0")));
        const QString path = dayFile(QStringLiteral("16-05-2019"));
        QByteArray bytes = readAll(path);
        const qsizetype bob = bytes.indexOf("2,Bob,", bytes.indexOf("Race ID:,B,"));
        QVERIFY(bob > 0);
        bytes[bob + 3] = '\0';
        const QByteArray damaged = bytes.mid(bob, bytes.indexOf('\n', bob) + 1 - bob);
        QVERIFY(TestSupport::writeFile(path, bytes));

        openScreen();
        QVERIFY(entryOf(QStringLiteral("A")) > 0);
        QVERIFY(entryOf(QStringLiteral("B")) > 0);
        choose(entryOf(QStringLiteral("B")));
        QStringList shown;
        for (const TriggerRef &r : std::as_const(form->ShownTimeRecords))
            shown << r->id + QLatin1Char('/') + QString::number(r->placeOverall);
        QCOMPARE(shown, (QStringList{"1/1", "3/2"}));
        const QStringList told = DialogGateway::shownTexts().filter(QStringLiteral("cannot be read"));
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(QStringLiteral("\nB: 2,B?b,")), qPrintable(told.first()));

        // An edit writes the race again: its good records, and the damaged
        // line as it stood.
        QTest::keyClicks(form->Header->EditComments, QStringLiteral("windy"));
        choose(entryOf(QStringLiteral("A")));
        QVERIFY(readAll(path).contains(damaged));
        QStringList ids;
        for (const RaceInfoRef &r : readDay(path)) {
            ids << r->raceId + QLatin1Char(':') + r->comments;
            for (const TriggerRef &t : std::as_const(r->timeRecords))
                ids << t->id;
        }
        QCOMPARE(ids, (QStringList{"A:", "1", "2", "B:windy", "1", "3"}));
    }

    void appendedRaceAppearsAndShownRaceStays()
    {
        saveByOther(race(QStringLiteral("A")));
        saveByOther(race(QStringLiteral("B")));
        openScreen();
        QVERIFY(form->TimerCheckFile->isActive());
        choose(entryOf(QStringLiteral("A")));
        const QString shown = form->ComboBoxRace->currentText();

        // Nothing new: nothing changes.
        form->TimerCheckFileTimer();
        QCOMPARE(form->ComboBoxRace->count(), 6);
        QVERIFY(!form->Notices->LabelRefresh->isVisible());

        saveByOther(race(QStringLiteral("N")));
        form->TimerCheckFileTimer();
        QCOMPARE(form->ComboBoxRace->count(), 7);
        QCOMPARE(entryOf(QStringLiteral("N")), 4);
        QCOMPARE(form->ComboBoxRace->currentText(), shown);
        QVERIFY(form->Notices->LabelRefresh->isVisible());
        QCOMPARE(form->Notices->LabelRefresh->text(), QStringLiteral("File has changed and has been refreshed"));
        QVERIFY(form->Notices->TimerHideInfo->isActive());
        QVERIFY(form->TimerCheckFile->isActive());
        // The selection watch shows the race again at its new place.
        form->TimerComboBoxCheckTimer();
        QCOMPARE(form->ShownRaceIndex, form->ComboBoxRace->currentIndex());
        QCOMPARE(form->ShownRace->raceId, QStringLiteral("A"));

        // A reload after a race save keeps the race chosen and the watch running.
        saveByOther(race(QStringLiteral("S")));
        form->ReloadIfRaceShown(race(QStringLiteral("S")));
        QCOMPARE(entryOf(QStringLiteral("S")), 4);
        QCOMPARE(form->RaceOfEntry(form->ComboBoxRace->currentIndex())->raceId, QStringLiteral("A"));
        QVERIFY(form->TimerCheckFile->isActive());
    }

    void missingEntriesOfTheDay()
    {
        saveByOther(
            race(QStringLiteral("A"), QStringLiteral("16/05/2019"), QStringLiteral("1/Ann/1000/0;//2000/0;3//0/0")));
        saveByOther(race(QStringLiteral("B"), QStringLiteral("16/05/2019"), QStringLiteral("4//3000/0;5/Eve/4000/0")));
        QList<RaceInfoRef> day = readDay(dayFile(QStringLiteral("16-05-2019")));
        const QList<s_missing_entry> rows = FindMissingEntries(day);
        QStringList found;
        for (const s_missing_entry &row : rows)
            found << row.race->raceId + QLatin1Char('/') + QString::number(row.record->time);
        QCOMPARE(found, (QStringList{"A/2000", "B/3000"}));
    }

    void dayItemsAndDates_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("computer");
        QTest::addColumn<QDate>("date");
        QTest::newRow("local day") << "16-05-2019"
                                   << "16/05/2019"
                                   << "" << QDate(2019, 5, 16);
        QTest::newRow("copy of PC2") << "16-05-2019 - PC2"
                                     << "16/05/2019 - PC2"
                                     << "PC2" << QDate(2019, 5, 16);
    }
    void dayItemsAndDates()
    {
        QFETCH(QString, item);
        QFETCH(QString, text);
        QFETCH(QString, computer);
        QFETCH(QDate, date);
        const s_day_item d = ParseDayFolderItem(item);
        QCOMPARE(d.text, text);
        QCOMPARE(d.computer, computer);
        // A copy's personal bests are those of its date.
        QCOMPARE(DayListDate(d.text), date);
    }
};

VELMORA_TEST_MAIN(TestSavedEvents)
#include "tst_savedevents.moc"
