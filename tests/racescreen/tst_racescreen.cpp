#include "TestSupport.h"

#include "../radio/RadioTestBench.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/TimeSlicer.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "rfid/vlmRFIDR2000Interface.h"
#include "race/RaceTimes.h"
#include "race/vlmRecordArrows.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceGridViews.h"
#include "racescreen/RaceRecordKeeping.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "racescreen/vlmMemberStatus.h"
#include "racescreen/RaceLowerPanel.h"
#include "racescreen/RaceSourceStrip.h"
#include "racescreen/RaceTitleBar.h"
#include "racescreen/MemberStatusModel.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "stations/vlmDrovoraCheckInFinish.h"
#include "stations/vlmMemberCheckInStatus.h"
#include "web/vlmStatistics.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTabBar>
#include <QSaveFile>
#include <QTimer>

#include <memory>
#include <optional>

using namespace RadioTestBench;

Q_DECLARE_METATYPE(TImageList *Til::*)

// The race screen as a window, offscreen: its layout per race type and role,
// the soft-button pictures per race state, titles and captions, the clock
// shade, hints, the source filter strip, dragging, and the close questions.
class TestRaceScreen : public QObject
{
    Q_OBJECT

    TvlmDrovoraForm *form = nullptr;

    s_race_data &current() { return form->Engine.RaceSlots[RACE_CURRENT]; }
    s_race_data &next() { return form->Engine.RaceSlots[RACE_NEXT]; }

    void newForm()
    {
        delete form;
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
    }

    // The picture list a soft button shows, by the name of its Til member.
    static QString listName(const TImageList *list) { return list ? list->Name : QString(); }

    // Three members in the store, each found by another key: tag E1,
    // GUID g3, number 2 (the second has no tag or GUID).
    QList<s_member_data_ptr> statusMembers()
    {
        vlmMemberDataForm->ClearMembers(false);
        QList<s_member_data_ptr> members;
        for (const auto &[number, rfid, guid] :
             {std::tuple{"1", "E1", "g1"}, std::tuple{"2", "", ""}, std::tuple{"3", "", "g3"}}) {
            auto m = NewMember();
            m->membershipnumber = QString::fromLatin1(number);
            m->rfid = QString::fromLatin1(rfid);
            m->guid = QString::fromLatin1(guid);
            m->firstname = QStringLiteral("Runner") + m->membershipnumber;
            vlmMemberDataForm->AddMember(m);
            members << m;
        }
        return members;
    }
    // The check-in list, empty, with its file in the test's home.
    TMemberCheckInList &checkInList()
    {
        if (!vlmMemberCheckInStatusForm)
            vlmMemberCheckInStatusForm = new TvlmMemberCheckInStatusForm();
        TMemberCheckInList &list = vlmMemberCheckInStatusForm->CheckInList;
        list.FilePath = [] { return TestSupport::homePath() + QStringLiteral("/day/member_checkin_list.dat"); };
        list.Clear();
        return list;
    }
    static QList<int> raceStatuses(const QList<s_member_data_ptr> &members)
    {
        QList<int> statuses;
        for (const s_member_data_ptr &m : members)
            statuses << int(m->racestatus);
        return statuses;
    }

  private slots:
    void initTestCase()
    {
        PlatformClock::setNow(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
        il = new Til;
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmStats = new TvlmStats();
        vlmSettingsForm = new TvlmSettingsForm();
        vlmSharedRaceForm = new TvlmSharedRaceForm();
        TSerial = new TTSerial();
    }

    void init()
    {
        reset();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        StartDeviceUnits.fill(nullptr);
        LaneGateUnits.fill(nullptr);
        TriggerUnits.fill(nullptr);
        ClockUnits.fill(nullptr);
        TRegForm->RFIDLayout = 0;
        newForm();
    }

    void cleanup()
    {
        delete form;
        form = nullptr;
        vlmDrovoraForm = nullptr;
    }

    void windowIsBorderlessWithItsMinimumSize()
    {
        QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(form->size(), QSize(1100, 585));
        QCOMPARE(form->minimumSize(), QSize(1100, 550));
        QVERIFY(!form->Initialised);
    }

    void showStartsTheTimersAndHideStopsThem()
    {
        form->show();
        QVERIFY(form->Initialised);
        for (QTimer *t :
             {form->Lifecycle->TimerStateMachine, form->Lifecycle->TimerRaceFinished,
              form->UnitRequests->UnitTimeSyncRequestTimer, form->UnitRequests->UnitBatteryRequestTimer,
              form->UnitRequests->TimerAlignmentCheck, form->StartLines->TimerGetWebData, form->Uploads->TimerUpload,
              form->Stations->AreYouThereTimer, form->DisplayClocks->TimerExternalDisplay})
            QVERIFY2(t->isActive(), qPrintable(t->objectName()));
        QVERIFY(!form->Stations->SendTriggerTimer->isActive());
        QVERIFY(!form->Lifecycle->TimerDisplay->isActive());
        QVERIFY(form->Engine.TimeSyncRequestOn && form->UnitRequests->AlignmentCheckOn && form->StartLines->WebDataOn &&
                form->Uploads->UploadOn);

        form->hide();
        for (QTimer *t : {form->Lifecycle->TimerStateMachine, form->Lifecycle->TimerRaceFinished,
                          form->UnitRequests->UnitTimeSyncRequestTimer, form->UnitRequests->UnitBatteryRequestTimer,
                          form->UnitRequests->TimerAlignmentCheck, form->Uploads->TimerUpload})
            QVERIFY(!t->isActive());
        QVERIFY(!form->Engine.TimeSyncRequestOn && !form->UnitRequests->AlignmentCheckOn && !form->Uploads->UploadOn);
        // The web exchange and the whole-process timers keep running.
        QVERIFY(form->StartLines->TimerGetWebData->isActive());
        QVERIFY(form->Readers->TimerAntenna->isActive());
    }

    void showPutsTheRacesBackToSetupUnlessRecovered()
    {
        form->show();
        form->hide();
        current().state = RACE_STATE_FINISHED;
        next().state = RACE_STATE_ARMED;
        form->KeepStatesOnShow = true;
        form->show();
        QCOMPARE(int(current().state), int(RACE_STATE_FINISHED));
        QVERIFY(!form->KeepStatesOnShow);
        form->hide();
        form->show();
        QCOMPARE(int(current().state), int(RACE_STATE_SETUP));
        QCOMPARE(int(next().state), int(RACE_STATE_SETUP));
    }

    void initialiseOnceMakesItsListsOnce()
    {
        form->InitialiseOnce();
        const QByteArray id = RaceIdText(current());
        TriggerRef record = NewTimeRecord();
        form->Engine.TimeLists[0].append(record);
        form->InitialiseOnce();
        form->show();
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        QCOMPARE(RaceIdText(current()), id);
    }

    // Each member's race status: 2, or 4 when a checked-in list exists and
    // the member is not on it; a record of a member not marked 4 makes it 1
    // from a reader (source 0), else 0 unless already 1. Members are given
    // as number:key, records as key:source, statuses in member order.
    void memberRaceStatuses_data()
    {
        QTest::addColumn<QStringList>("checkedIn");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QList<int>>("statuses");
        // Keys edited in the store's records (number:field:value) after a
        // first pass, and the statuses set again.
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<QString>("ahead"); // "", "before", "while" or "after"
        // A pass asked before the read-ahead ended is made when it ends, so
        // edits made meanwhile come before the lines are bound: the statuses
        // then, when they differ, are those of a pass asked only after them.
        QTest::addColumn<QList<int>>("boundAfterEdits");
        // Each case also with the member list taken in just before (the
        // check-in file then read ahead on a worker and its lines bound in
        // slices), the pass made before the read-ahead ends, with only its
        // first line bound, and after.
        const auto row = [](const char *name, const QStringList &checkedIn, const QStringList &records,
                            const QList<int> &statuses, const QStringList &edits,
                            const QList<int> &boundAfterEdits = {}) {
            for (const char *ahead :
                 {"", "before the read-ahead ended", "while its lines were bound", "after the read-ahead ended"})
                QTest::addRow("%s%s%s", name, *ahead ? ", " : "", ahead)
                    << checkedIn << records << statuses << edits
                    << QString::fromLatin1(ahead).section(QLatin1Char(' '), 0, 0)
                    << (boundAfterEdits.isEmpty() ? statuses : boundAfterEdits);
        };
        row("no list", QStringList(), QStringList(), QList<int>{2, 2, 2}, QStringList());
        row("checked in or not", QStringList{"1", "3"}, QStringList(), QList<int>{2, 4, 2}, QStringList());
        row("record from a reader", QStringList(), QStringList{"2:0"}, QList<int>{2, 1, 2}, QStringList());
        row("record from another source", QStringList(), QStringList{"g3:2"}, QList<int>{2, 2, 0}, QStringList());
        row("record from source 1", QStringList(), QStringList{"1:1"}, QList<int>{0, 2, 2}, QStringList());
        row("reader's record after another's", QStringList(), QStringList{"1:1", "E1:0"}, QList<int>{1, 2, 2},
            QStringList());
        row("another's record after the reader's", QStringList(), QStringList{"E1:0", "1:1"}, QList<int>{1, 2, 2},
            QStringList());
        row("record of a member not checked in", QStringList{"1"}, QStringList{"2:0", "g3:1"}, QList<int>{2, 4, 4},
            QStringList());
        row("record of nobody", QStringList{"1", "2", "3"}, QStringList{"E9:0", "99:1"}, QList<int>{2, 2, 2},
            QStringList());
        row("checked-in member's tag edited", QStringList{"1"}, QStringList(), QList<int>{2, 4, 4},
            QStringList{"1:rfid:E5"}, QList<int>{4, 4, 4});
        row("checked-in member's tag moved to another", QStringList{"1"}, QStringList(), QList<int>{2, 4, 4},
            QStringList{"1:rfid:E5", "2:rfid:E1"}, QList<int>{4, 2, 4});
        row("GUID of another given to a checked-in member", QStringList{"2"}, QStringList(), QList<int>{4, 2, 2},
            QStringList{"2:guid:g3"});
    }

    void memberRaceStatuses()
    {
        QFETCH(QStringList, checkedIn);
        QFETCH(QStringList, records);
        QFETCH(QList<int>, statuses);
        QFETCH(QStringList, edits);
        QFETCH(QString, ahead);
        QFETCH(QList<int>, boundAfterEdits);
        const QList<s_member_data_ptr> members = statusMembers();
        TMemberCheckInList &list = checkInList();
        for (const s_member_data_ptr &m : members)
            if (checkedIn.contains(m->membershipnumber))
                QVERIFY(list.Add(m));
        // "While": one line a slice, the slices after the first dropped, as
        // when the pass comes before they ran (it stops them either way).
        TimeSlicer &binder = list.Binder();
        const qsizetype step = binder.Step;
        const qint64 budget = binder.BudgetNs;
        const auto bindAll = list.Bind;
        const auto restore = qScopeGuard([&] {
            binder.Step = step;
            binder.BudgetNs = budget;
            list.Bind = bindAll;
        });
        bool cut = false;
        if (ahead == QLatin1String("while")) {
            binder.Step = 1;
            binder.BudgetNs = 0;
            list.Bind = [&](const s_member_data &keys) {
                if (binder.Pending() && !cut) {
                    cut = true;
                    binder.Stop();
                }
                return bindAll(keys);
            };
        }
        if (!ahead.isEmpty()) {
            // The member list taken in anew, as a read at start-up does.
            vlmMemberDataForm->MemberList = QList<s_member_data_ptr>(members.cbegin(), members.cend());
            vlmMemberDataForm->RebuildIndexes();
            emit vlmMemberDataForm->MemberListLoaded();
            QCOMPARE(list.ReadAheadPending(), !checkedIn.isEmpty());
            if (ahead != QLatin1String("before"))
                QTRY_VERIFY(!list.ReadAheadPending());
            QCOMPARE(cut, ahead == QLatin1String("while") && !checkedIn.isEmpty());
        }
        for (const QString &r : records) {
            TriggerRef record = NewTimeRecord();
            const QString key = r.section(QLatin1Char(':'), 0, 0);
            (key.startsWith(QLatin1Char('E')) ? record->rfid : key.startsWith(QLatin1Char('g')) ? record->guid
                                                                                                  : record->id) = key;
            record->source = r.section(QLatin1Char(':'), 1).toUInt();
            form->Engine.TimeLists[0].append(record);
        }
        form->UpdateMemberRaceStatuses();
        // Asked before the read-ahead ended, the pass is made when it ends;
        // a second one asked meanwhile (the edits') is served by that one.
        // Cut while its lines were bound (one line a slice), the lines left
        // are bound first: the pass waits when they outlast a slice.
        const bool deferred = (ahead == QLatin1String("before") && !checkedIn.isEmpty()) ||
                              (ahead == QLatin1String("while") && checkedIn.size() > 2);
        QCOMPARE(form->MemberStatusesDue(), deferred);
        if (!edits.isEmpty()) {
            for (const QString &e : edits) {
                const QStringList part = e.split(QLatin1Char(':'));
                s_member_data &m = *members[part[0].toInt() - 1];
                (part[1] == QLatin1String("rfid")   ? m.rfid
                 : part[1] == QLatin1String("guid") ? m.guid
                                                    : m.membershipnumber) = part[2];
            }
            vlmMemberDataForm->RebuildIndexes();
            form->UpdateMemberRaceStatuses();
            QCOMPARE(form->MemberStatusesDue(), deferred);
        }
        QTRY_VERIFY(!form->MemberStatusesDue());
        if (deferred)
            statuses = boundAfterEdits;
        QCOMPARE(raceStatuses(members), statuses);
        // What was read ahead and landed late changes none of the answers.
        QTRY_VERIFY(!list.ReadAheadPending());
        form->UpdateMemberRaceStatuses();
        QCOMPARE(raceStatuses(members), statuses);
    }

    // What reads the statuses whole while a pass waits for the check-in
    // file's read-ahead takes them whole at once. Before: members 1 and 3
    // checked in, a pass made. Then the list becomes 1 and 2, a new member
    // list comes in and a pass is asked before the read-ahead ends.
    void memberRaceStatusesSettled_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QList<int>>("statuses"); // at once, and in the end
        QTest::addColumn<int>("recordOf");        // the member a reader's record names
        // Neither the click (the screen shows no status) nor the screen's
        // export of the members makes the pass: the export waits for it and
        // writes the statuses it sets.
        QTest::newRow("settings screen's member export") << "settings" << QList<int>{2, 2, 4} << 0;
        // The window's rows wait for the pass (the show does not make it)
        // and never show the statuses from before it.
        QTest::newRow("member status window shown") << "status window" << QList<int>{2, 2, 4} << 0;
        // Taken stale, the finish would check member 3 in again; the show
        // does not make the pass, the finish waits for it.
        QTest::newRow("race screen shown with the check-in finish") << "check-in finish" << QList<int>{2, 2, 4} << 0;
        // The record does not make the pass (the timing road would wait for
        // the file): its mark waits for the pass, which what reads the
        // statuses makes first, or which lands by itself. Member 3 did not
        // check in: the pass leaves it so, the record's mark goes over it.
        QTest::newRow("reader's record of member 1 shown, then read") << "record" << QList<int>{1, 2, 4} << 0;
        QTest::newRow("reader's record of member 3 shown, then read") << "record" << QList<int>{2, 2, 1} << 2;
        QTest::newRow("reader's record of member 3 shown, the pass left to land")
            << "record, pass lands" << QList<int>{2, 2, 1} << 2;
        QTest::newRow("member file written") << "member file" << QList<int>{2, 2, 4} << 0;
        // The member sheet's automatic save, asked after an edit, the same.
        QTest::newRow("member sheet saved") << "member sheet" << QList<int>{2, 2, 4} << 0;
        // A status chosen by hand waits for the pass too and goes over the
        // status it sets (member 3 chosen "did not finish").
        QTest::newRow("status chosen by hand") << "status by hand" << QList<int>{2, 2, 3} << 0;
    }
    void memberRaceStatusesSettled()
    {
        QFETCH(QString, reader);
        QFETCH(QList<int>, statuses);
        QFETCH(int, recordOf);
        // A row that failed may have left a read-ahead or a pass under way.
        QTRY_VERIFY(!(vlmMemberCheckInStatusForm && vlmMemberCheckInStatusForm->CheckInList.ReadAheadPending()) &&
                    !form->MemberStatusesDue());
        const QList<s_member_data_ptr> members = statusMembers();
        TMemberCheckInList &list = checkInList();
        QVERIFY(list.Add(members[0]));
        QVERIFY(list.Add(members[2]));
        form->UpdateMemberRaceStatuses();
        QCOMPARE(raceStatuses(members), (QList<int>{2, 4, 2}));
        list.Clear();
        QVERIFY(list.Add(members[0]));
        QVERIFY(list.Add(members[1]));
        if (!vlmDrovoraCheckInFinishForm)
            new TvlmDrovoraCheckInFinishForm;
        if (!vlmMemberStatusForm)
            vlmMemberStatusForm = new TvlmMemberStatusForm();
        const auto closeWindows = qScopeGuard([] {
            vlmMemberStatusForm->hide();
            vlmSettingsForm->hide();
        });
        TriggerRef record = NewTimeRecord();
        record->rfid = members[recordOf]->rfid;
        record->guid = members[recordOf]->guid;
        record->source = 0;
        if (reader.startsWith(QLatin1String("record")))
            form->Engine.TimeLists[0].append(record);
        if (reader == QLatin1String("status by hand")) {
            // The window shows the rows of the list before.
            vlmMemberStatusForm->show();
            vlmMemberStatusForm->RefreshStatuses();
            QTRY_VERIFY(!vlmMemberStatusForm->Members->Pending() && vlmMemberStatusForm->MemberRowCount() == 3);
        }
        vlmMemberDataForm->MemberList = QList<s_member_data_ptr>(members.cbegin(), members.cend());
        vlmMemberDataForm->RebuildIndexes();
        emit vlmMemberDataForm->MemberListLoaded();
        QVERIFY(list.ReadAheadPending());
        form->UpdateMemberRaceStatuses();
        QVERIFY(form->MemberStatusesDue());
        QCOMPARE(raceStatuses(members), (QList<int>{2, 4, 2}));

        QList<int> seen;
        const QString file = TestSupport::homePath() + QStringLiteral("/members.csv");
        QFile::remove(file);
        if (reader == QLatin1String("settings")) {
            // The pass still due as the screen shows (nothing ran between the
            // click and the show that could have made it).
            struct ShowWatch : QObject
            {
                std::function<void()> shown;
                bool eventFilter(QObject *, QEvent *e) override
                {
                    if (e->type() == QEvent::Show)
                        shown();
                    return false;
                }
            } watch;
            bool dueAtShow = false;
            bool dueAfterExport = false;
            bool exported = false;
            // Exported from the screen as it shows, before the screen's own
            // turns could let the read-ahead end and the pass be made.
            watch.shown = [&] {
                if (exported)
                    return;
                exported = true;
                dueAtShow = form->MemberStatusesDue();
                DialogGateway::addAnswer(QStringLiteral("Save As"), file, 1);
                vlmSettingsForm->ButtonExportClick();
                dueAfterExport = form->MemberStatusesDue();
                seen = raceStatuses(members);
            };
            vlmSettingsForm->installEventFilter(&watch);
            // Closing the screen ends the wait. Looked for until the click
            // returns: whatever the screen's show lets run first, the closing
            // comes once it is shown.
            QTimer closer;
            closer.setInterval(10);
            bool shown = false;
            connect(&closer, &QTimer::timeout, form, [&] {
                if (!vlmSettingsForm->isVisible())
                    return;
                shown = true;
                vlmSettingsForm->hide();
            });
            closer.start();
            form->SystemButtons->ButtonSettingsClick();
            closer.stop();
            vlmSettingsForm->removeEventFilter(&watch);
            QVERIFY(shown);
            QVERIFY(dueAtShow);
            // The export did not make the pass, nor change a status.
            QVERIFY(dueAfterExport);
            QCOMPARE(seen, (QList<int>{2, 4, 2}));
            QTRY_VERIFY(!vlmMemberDataForm->MemberExportPending());
            seen = raceStatuses(members);
        } else if (reader == QLatin1String("status window")) {
            TvlmMemberStatusForm *window = vlmMemberStatusForm;
            // Each time rows with their statuses are shown: each member's
            // status as its row shows it.
            QList<QList<int>> shownRows;
            const QMetaObject::Connection watch =
                connect(window->Members, &MemberStatusModel::Applied, form, [&](bool counted) {
                    if (!counted)
                        return;
                    QList<int> codes(members.size(), -1);
                    for (int row = 1; row <= window->MemberRowCount(); ++row) {
                        const qsizetype at = members.indexOf(window->RowMember(row));
                        if (at >= 0)
                            codes[at] = int(window->StatusList.indexOf(window->CellText(MemberStatusModel::ColStatus, row)));
                    }
                    shownRows << codes;
                });
            window->show();
            QVERIFY(form->MemberStatusesDue());
            QTRY_VERIFY(!form->MemberStatusesDue() && !window->Members->Pending() && !shownRows.isEmpty());
            disconnect(watch);
            for (const QList<int> &codes : std::as_const(shownRows))
                QCOMPARE(codes, statuses);
            seen = raceStatuses(members);
        } else if (reader == QLatin1String("check-in finish")) {
            // The finish takes the statuses once the pass due is made.
            form->show();
            QVERIFY(form->MemberStatusesDue());
            QCOMPARE(list.Count, 2);
            QTRY_VERIFY(!list.ReadAheadPending() && !form->MemberStatusesDue());
            seen = raceStatuses(members);
        } else if (reader.startsWith(QLatin1String("record"))) {
            form->Grids->ShowTimeRecord(record);
            QVERIFY(form->MemberStatusesDue());
            if (reader == QLatin1String("record"))
                form->SettleMemberRaceStatuses();
            else
                QTRY_VERIFY(!list.ReadAheadPending() && !form->MemberStatusesDue());
            seen = raceStatuses(members);
        } else if (reader == QLatin1String("status by hand")) {
            TvlmMemberStatusForm *window = vlmMemberStatusForm;
            const auto rowOf = [window](const s_member_data_ptr &m) {
                for (int row = 1; row <= window->MemberRowCount(); ++row)
                    if (window->RowMember(row) == m)
                        return row;
                return -1;
            };
            const QString chosen = window->StatusList.value(3);
            window->MemberStatusGridEditCellDone(MemberStatusModel::ColStatus, rowOf(members[2]), chosen);
            // Not made on the spot: the pass is still due, the status as it was.
            QVERIFY(form->MemberStatusesDue());
            QCOMPARE(raceStatuses(members), (QList<int>{2, 4, 2}));
            QTRY_VERIFY(!form->MemberStatusesDue());
            seen = raceStatuses(members);
            QTRY_VERIFY(!window->Members->Pending() &&
                        window->CellText(MemberStatusModel::ColStatus, rowOf(members[2])) == chosen);
        } else if (reader == QLatin1String("member sheet")) {
            const QString sheet = TRegForm->MemberFile;
            const auto back = qScopeGuard([sheet] { TRegForm->SetMemberFile(sheet); });
            TRegForm->SetMemberFile(file);
            QVERIFY(TestSupport::writeFile(file, QByteArray()));
            vlmMemberDataForm->SaveMemberFile();
            QVERIFY(form->MemberStatusesDue());
            QVERIFY(vlmMemberDataForm->MemberFileSavePending());
            QCOMPARE(QFileInfo(file).size(), 0);
            QTRY_VERIFY(!vlmMemberDataForm->MemberFileSavePending());
            seen = raceStatuses(members);
        } else {
            const auto written = std::make_shared<std::optional<bool>>();
            vlmMemberDataForm->ExportMemberFile(file, [written](bool ok) { *written = ok; });
            // The export waits for the pass due; it does not make it.
            QVERIFY(form->MemberStatusesDue());
            QVERIFY(!QFile::exists(file));
            QTRY_VERIFY(written->has_value());
            QVERIFY(**written);
            seen = raceStatuses(members);
        }
        QCOMPARE(seen, statuses);
        if (reader == QLatin1String("member file") || reader == QLatin1String("settings") ||
            reader == QLatin1String("member sheet")) {
            QFile written(file);
            QVERIFY(written.open(QIODevice::ReadOnly));
            const QList<QByteArray> rows = written.readAll().split('\n');
            QVERIFY(rows.size() > 3);
            QVERIFY2(rows[3].trimmed().endsWith("Not Checked In"), rows[3].constData());
        }
        QTRY_VERIFY(!list.ReadAheadPending() && !form->MemberStatusesDue());
        QCOMPARE(raceStatuses(members), statuses);
        QCOMPARE(list.Count, 2);
    }

    // A big centre's pass is made a slice a turn (here a few members or
    // records a slice): what comes meanwhile waits for it or starts it
    // again, and the statuses in the end are the rule's over the list as it
    // then stands, with the marks of the records shown meanwhile.
    void memberRaceStatusesInSlices_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("left to end") << "";
        QTest::newRow("a reader's record shown") << "record";
        QTest::newRow("made at once by what needs it whole") << "settle";
        QTest::newRow("a member added to the store") << "member added";
        QTest::newRow("a member's tag edited through the store") << "tag edited";
        QTest::newRow("asked again") << "asked again";
        QTest::newRow("the check-in finish adds the members not missing") << "check-in finish";
    }
    void memberRaceStatusesInSlices()
    {
        QFETCH(QString, meanwhile);
        vlmMemberDataForm->ClearMembers(false);
        TMemberCheckInList &list = checkInList();
        QList<s_member_data_ptr> members;
        for (int i = 0; i < 300; ++i) {
            auto m = NewMember();
            m->membershipnumber = QString::number(100 + i);
            if (i % 5 != 1)
                m->rfid = QStringLiteral("E2%1").arg(i);
            if (i % 2 == 0)
                m->guid = QStringLiteral("g-%1").arg(i);
            m->racestatus = 0; // as a pass over another list left it
            members << m;
        }
        vlmMemberDataForm->MemberList = QList<s_member_data_ptr>(members.cbegin(), members.cend());
        vlmMemberDataForm->RebuildIndexes();
        for (int i = 0; i < 300; i += 3)
            QVERIFY(list.Add(members[i]));
        for (int i = 0; i < 60; ++i) {
            TriggerRef record = NewTimeRecord();
            const s_member_data &m = *members[(i * 37) % 300];
            (i % 3 == 0 && !m.rfid.isEmpty()   ? record->rfid
             : i % 3 == 1 && !m.guid.isEmpty() ? record->guid
                                               : record->id) = i % 3 == 0 && !m.rfid.isEmpty()   ? m.rfid
                                                               : i % 3 == 1 && !m.guid.isEmpty() ? m.guid
                                                                                                 : m.membershipnumber;
            record->source = quint8(i % 4);
            form->Engine.TimeLists[0].append(record);
        }
        TimeSlicer &slicer = form->StatusPass().Slicer();
        slicer.Step = 7;
        slicer.BudgetNs = 0;
        QList<int> whenSettled;
        form->UpdateMemberRaceStatuses();
        QVERIFY(form->MemberStatusesDue());
        form->WhenMemberStatusesSettled([&] { whenSettled = raceStatuses(vlmMemberDataForm->MemberList); });
        // Turns of the event loop one by one until the pass is past member
        // `at`, the pass still under way.
        const auto passedTo = [&](int at) {
            QDeadlineTimer deadline(10000);
            while (members[at]->racestatus == 0 && form->MemberStatusesDue() && !deadline.hasExpired())
                QCoreApplication::processEvents();
            return members[at]->racestatus != 0 && form->MemberStatusesDue();
        };
        TriggerRef shown;
        s_member_data_ptr added;
        if (meanwhile == QLatin1String("record")) {
            // Of a member not checked in whose slice is still to come.
            shown = NewTimeRecord();
            shown->rfid = members[298]->rfid;
            shown->source = 0;
            form->Engine.TimeLists[0].append(shown);
            form->Grids->ShowTimeRecord(shown);
        } else if (meanwhile == QLatin1String("settle")) {
            form->SettleMemberRaceStatuses();
            QVERIFY(!form->MemberStatusesDue());
        } else if (meanwhile == QLatin1String("member added")) {
            QVERIFY(passedTo(150));
            added = NewMember();
            added->membershipnumber = QStringLiteral("999");
            added->rfid = QStringLiteral("E2999");
            vlmMemberDataForm->AddMember(added);
        } else if (meanwhile == QLatin1String("tag edited")) {
            QVERIFY(passedTo(150));
            // Member 3 (checked in) takes member 4's tag: it is checked in by that key no more.
            s_member_data &m = *members[3];
            const s_member_data before = m;
            m.rfid = members[4]->rfid;
            vlmMemberDataForm->MemberChanged(&m, before);
        } else if (meanwhile == QLatin1String("asked again")) {
            QVERIFY(passedTo(150));
            form->UpdateMemberRaceStatuses();
            QVERIFY(form->MemberStatusesDue());
        } else if (meanwhile == QLatin1String("check-in finish")) {
            if (!vlmDrovoraCheckInFinishForm)
                new TvlmDrovoraCheckInFinishForm;
            vlmDrovoraCheckInFinishForm->AddCheckedInMembers();
            // Read whole: only members the pass does not mark missing, which are checked in already.
            QVERIFY(!form->MemberStatusesDue());
            QCOMPARE(list.Count, 100);
        }
        QTRY_VERIFY(!form->MemberStatusesDue());

        // The rule, recounted over the list as it now stands.
        const QList<s_member_data_ptr> now = vlmMemberDataForm->MemberList;
        QHash<const s_member_data *, int> expected;
        const auto checkedIn = [&](const s_member_data &m) {
            for (QString s_member_data::*field :
                 {&s_member_data::rfid, &s_member_data::guid, &s_member_data::membershipnumber})
                if (!(m.*field).isEmpty())
                    return std::any_of(list.Entries.cbegin(), list.Entries.cend(),
                                       [&](const s_member_data_ptr &e) { return e && (*e).*field == m.*field; });
            return false;
        };
        for (const s_member_data_ptr &m : now)
            expected[m.get()] = checkedIn(*m) ? 2 : 4;
        const auto memberOf = [&](const s_RFID_trigger_data &r) -> const s_member_data * {
            for (const auto &[key, field] :
                 {std::pair{r.rfid, &s_member_data::rfid}, std::pair{r.guid, &s_member_data::guid},
                  std::pair{r.id, &s_member_data::membershipnumber}})
                if (!key.isEmpty())
                    for (const s_member_data_ptr &m : now)
                        if ((*m).*field == key)
                            return m.get();
            return nullptr;
        };
        for (const TriggerRef &r : std::as_const(form->Engine.TimeLists[0])) {
            const s_member_data *m = memberOf(*r);
            if (!m || expected[m] == 4 || r == shown)
                continue;
            expected[m] = r->source == 0 ? 1 : expected[m] == 1 ? 1 : 0;
        }
        if (shown)
            expected[memberOf(*shown)] = 1; // the mark goes over the status the pass set
        QList<int> want;
        for (const s_member_data_ptr &m : now)
            want << expected[m.get()];
        QCOMPARE(raceStatuses(now), want);
        QCOMPARE(whenSettled, want);
        if (added)
            QCOMPARE(added->racestatus, 4);
        if (shown)
            QCOMPARE(members[298]->racestatus, 1);
    }

    // A new member list coming in while a pass waits: the pass is made once
    // the last read-ahead ended, over the list as it then is.
    void memberRaceStatusesDueWhenANewListComesIn()
    {
        const QList<s_member_data_ptr> first = statusMembers();
        TMemberCheckInList &list = checkInList();
        QVERIFY(list.Add(first[0]));
        QVERIFY(list.Add(first[2]));
        emit vlmMemberDataForm->MemberListLoaded();
        form->UpdateMemberRaceStatuses();
        QVERIFY(form->MemberStatusesDue());
        // The new list's own records.
        QList<s_member_data_ptr> second;
        for (const s_member_data_ptr &m : first) {
            second << std::make_shared<s_member_data>(*m);
            second.last()->racestatus = 0;
        }
        vlmMemberDataForm->MemberList = second;
        vlmMemberDataForm->RebuildIndexes();
        emit vlmMemberDataForm->MemberListLoaded();
        int passes = 0;
        list.WhenReady([&] { ++passes; });
        QVERIFY(form->MemberStatusesDue());
        QTRY_VERIFY(!form->MemberStatusesDue());
        QVERIFY(!list.ReadAheadPending());
        QCOMPARE(raceStatuses(second), (QList<int>{2, 4, 2}));
        QTRY_COMPARE(passes, 1);
        QCOMPARE(list.Count, 2);
        QVERIFY(list.Entries.contains(second[0]) && list.Entries.contains(second[2]));
    }

    // The checked-in list is read again when another station wrote to its
    // file or cleared it, and kept as it is when nothing did.
    void memberRaceStatusesFollowTheCheckInFile()
    {
        const QList<s_member_data_ptr> members = statusMembers();
        TMemberCheckInList &list = checkInList();
        QVERIFY(list.Add(members[0]));
        // A check-in of someone the store does not hold: read back, it would
        // be a record of its own.
        s_member_data_ptr visitor = NewMember();
        visitor->membershipnumber = QStringLiteral("7");
        visitor->rfid = QStringLiteral("E7");
        QVERIFY(list.Add(visitor));
        form->UpdateMemberRaceStatuses();
        QCOMPARE(raceStatuses(members), (QList<int>{2, 4, 4}));
        QVERIFY(list.Entries.contains(visitor));
        // Another station's check-in, appended to the file.
        QFile file(list.Path());
        QVERIFY(file.open(QIODevice::Append));
        file.write(TvlmMemberDataForm::MemberToText(members[2].get()));
        file.close();
        form->UpdateMemberRaceStatuses();
        QCOMPARE(raceStatuses(members), (QList<int>{2, 4, 2}));
        // Only the new line was read; and nothing again when nothing changed.
        QVERIFY(list.Entries.contains(visitor));
        const QList<s_member_data_ptr> entries = list.Entries;
        form->UpdateMemberRaceStatuses();
        QCOMPARE(list.Entries, entries);
        QCOMPARE(raceStatuses(members), (QList<int>{2, 4, 2}));
        // Written anew elsewhere: read whole on a worker and bound in slices,
        // the pass made when they end.
        {
            QSaveFile anew(list.Path());
            QVERIFY(anew.open(QIODevice::WriteOnly));
            anew.write(TvlmMemberDataForm::MemberToText(members[1].get()) +
                       TvlmMemberDataForm::MemberToText(members[2].get()));
            QVERIFY(anew.commit());
        }
        form->UpdateMemberRaceStatuses();
        QVERIFY(form->MemberStatusesDue());
        QVERIFY(list.ReadAheadPending());
        QCOMPARE(raceStatuses(members), (QList<int>{2, 4, 2}));
        QTRY_VERIFY(!form->MemberStatusesDue());
        QCOMPARE(raceStatuses(members), (QList<int>{4, 2, 2}));
        QCOMPARE(list.Entries, (QList<s_member_data_ptr>{members[1], members[2]}));
        // The same file under a new member list: only bound again, here one
        // line a slice.
        TimeSlicer &binder = list.Binder();
        const qsizetype step = binder.Step;
        const qint64 budget = binder.BudgetNs;
        const auto restore = qScopeGuard([&] {
            binder.Step = step;
            binder.BudgetNs = budget;
        });
        binder.Step = 1;
        binder.BudgetNs = 0;
        members[1]->racestatus = 0;
        vlmMemberDataForm->MemberList = QList<s_member_data_ptr>(members.cbegin(), members.cend());
        vlmMemberDataForm->RebuildIndexes();
        form->UpdateMemberRaceStatuses();
        QVERIFY(form->MemberStatusesDue());
        QVERIFY(list.ReadAheadPending());
        QTRY_VERIFY(!form->MemberStatusesDue());
        QCOMPARE(raceStatuses(members), (QList<int>{4, 2, 2}));
        QCOMPARE(list.Entries, (QList<s_member_data_ptr>{members[1], members[2]}));
        // Cleared elsewhere: nobody is missing from an empty list.
        QVERIFY(QFile::remove(list.Path()));
        form->UpdateMemberRaceStatuses();
        QCOMPARE(raceStatuses(members), (QList<int>{2, 2, 2}));
    }

    void roleOfTheComputer_data()
    {
        QTest::addColumn<bool>("checkpoint");
        QTest::newRow("finish") << false;
        QTest::newRow("checkpoint") << true;
    }
    void roleOfTheComputer()
    {
        QFETCH(bool, checkpoint);
        TRegForm->UseRFIDRaceScreenAsCheckpoint = checkpoint;
        form->show();
        QCOMPARE(form->LowerPanel->LabelCPFinish->text(),
                 checkpoint ? QStringLiteral("Local") : QStringLiteral("Finish"));
        QCOMPARE(form->Engine.SourceNames[0], form->LowerPanel->LabelCPFinish->text());
        QCOMPARE(form->Stations->SendTriggerTimer->isActive(), checkpoint);
        QCOMPARE(form->Stations->AreYouThereTimer->isActive(), !checkpoint);
        QCOMPARE(form->LowerPanel->PanelSource->isVisible(), !checkpoint);
        QCOMPARE(form->ControlBar->EditComputerDescription->isVisible(), checkpoint);
        // The list view brings the source filter back only on the finish computer.
        form->LayoutTabsClick(1);
        QVERIFY(form->Consolidated->ConsolidatedShown);
        QVERIFY(!form->LowerPanel->PanelSource->isVisible());
        form->LayoutTabsClick(0);
        QVERIFY(!form->Consolidated->ConsolidatedShown);
        QCOMPARE(form->LowerPanel->PanelSource->isVisible(), !checkpoint);
        form->Consolidated->GridLayoutBusy = true;
        form->LayoutTabsClick(1);
        QVERIFY(!form->Consolidated->ConsolidatedShown);
    }

    void systemButtonsByRaceType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("checkinFinish");
        QTest::addColumn<bool>("stadium");
        for (int type = 0; type <= 6; ++type)
            QTest::newRow(qPrintable(QString::number(type))) << type << (type == 3) << (type >= 5);
    }
    void systemButtonsByRaceType()
    {
        QFETCH(int, type);
        QFETCH(bool, checkinFinish);
        QFETCH(bool, stadium);
        TRegForm->RFIDLayout = type;
        form->show();
        RaceTitleBar *t = form->TitleBar;
        QCOMPARE(t->ButtonSystemCheckinFinish->isVisible(), checkinFinish);
        if (checkinFinish) {
            QCOMPARE(t->ButtonSystemCheckinFinish->geometry().right() + 1, t->ButtonSystemVideo->x());
            QCOMPARE(t->ButtonSystemSetup->geometry().right() + 1, t->ButtonSystemCheckinFinish->x());
        } else {
            QCOMPARE(t->ButtonSystemSetup->geometry().right() + 1, t->ButtonSystemVideo->x());
        }
        for (QWidget *w :
             {static_cast<QWidget *>(t->ButtonSystemConsolidated), static_cast<QWidget *>(t->ButtonSystemMemberStatus),
              static_cast<QWidget *>(t->ButtonSystemStartLine), static_cast<QWidget *>(t->ButtonSavedEventsNew)})
            QCOMPARE(w->isVisible(), !stadium);
        // Switching back to another type closes the gap again.
        form->hide();
        TRegForm->RFIDLayout = type == 3 ? 1 : 3;
        form->show();
        QCOMPARE(t->ButtonSystemCheckinFinish->isVisible(), type != 3);
    }

    void titles_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("raceId");
        QTest::addColumn<QString>("startType");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("caption");
        const QByteArray id = "Race-007 - 14-03-26 - 10-00";
        QTest::newRow("sprints") << 0 << id << QString() << "Sprints - Race-007"
                                 << "Sprints - Race-007";
        QTest::newRow("pack manual") << 1 << id << "m"
                                     << "Pack - Race-007"
                                     << "Pack - Race-007: (m)";
        QTest::newRow("lanes") << 2 << id << "e"
                               << "Lanes - Race-007"
                               << "Lanes - Race-007: (e)";
        QTest::newRow("rfid") << 3 << id << QString() << "RFID - Race-007"
                              << "RFID - Race-007";
        QTest::newRow("split") << 4 << id << QString() << "Split Sprints - Race-007"
                               << "Split Sprints - Race-007";
        QTest::newRow("stadium") << 5 << id << "m"
                                 << "Stadium"
                                 << "Stadium: (m)";
        QTest::newRow("stadium cp") << 6 << id << QString() << "Stadium Checkpoint"
                                    << "Stadium Checkpoint";
        QTest::newRow("short id") << 0 << QByteArray("R-7") << QString() << "Sprints - R-7"
                                  << "Sprints - R-7";
        QTest::newRow("no id") << 1 << QByteArray() << "m"
                               << "Pack"
                               << "Pack: (m)";
    }
    void titles()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, raceId);
        QFETCH(QString, startType);
        QFETCH(QString, title);
        QFETCH(QString, caption);
        TRegForm->RFIDLayout = type;
        SetRaceIdText(current(), raceId);
        current().start_type = startType;
        form->UpdateTitle();
        QCOMPARE(form->TitleText(), title);
        form->UpdateRaceCaption();
        QCOMPARE(form->TitleText(), caption);
        // Another race type number leaves the title alone.
        TRegForm->RFIDLayout = 9;
        form->UpdateTitle();
        QCOMPARE(form->TitleText(), caption);
    }

    // A save moves the races on: the title names the race armed now, with its
    // start type when it has one, not the race just saved.
    void titleNamesTheArmedRaceAfterTheSlotsAdvance_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("nextStartType");
        QTest::newRow("sprints") << 0 << QString();
        QTest::newRow("pack, next started by hand") << 1 << "m";
    }
    void titleNamesTheArmedRaceAfterTheSlotsAdvance()
    {
        QFETCH(int, type);
        QFETCH(QString, nextStartType);
        TRegForm->RFIDLayout = type;
        form->AssignRaceNumbers(false);
        current().start_type = QStringLiteral("e");
        form->UpdateRaceCaption();
        const QString saved = QString::fromLatin1(RaceIdText(current()).left(8));
        QVERIFY2(form->TitleText().contains(saved + QStringLiteral(": (e)")), qPrintable(form->TitleText()));
        form->Engine.RaceSlots[RACE_NEXT].start_type = nextStartType;
        form->AdvanceRaces();
        const QString armed = QString::fromLatin1(RaceIdText(current()).left(8));
        QVERIFY(armed != saved);
        const QString suffix = nextStartType.isEmpty() ? QString() : QStringLiteral(": (") + nextStartType + ')';
        QCOMPARE(form->TitleText(), form->TitleText().section(QStringLiteral(" - "), 0, 0) + QStringLiteral(" - ") +
                                        armed + suffix);
    }

    // Restarting the running race clears its start type: the title drops it.
    void restartDropsTheStartTypeFromTheTitle()
    {
        TRegForm->RFIDLayout = 1;
        form->AssignRaceNumbers(false);
        form->show();
        form->Lifecycle->TimerStateMachine->stop();
        current().state = RACE_STATE_IN_PROGRESS;
        current().racing = true;
        current().start_type = QStringLiteral("m");
        form->UpdateRaceStatus();
        QVERIFY(form->Engine.RaceRunning);
        form->UpdateRaceCaption();
        QVERIFY2(form->TitleText().endsWith(QStringLiteral(": (m)")), qPrintable(form->TitleText()));
        DialogGateway::addAnswer(QStringLiteral("restart the current race"), QStringLiteral("Yes"), 1);
        form->Lifecycle->SoftButton1Click();
        QVERIFY(current().start_type.isEmpty());
        QVERIFY2(!form->TitleText().contains(QStringLiteral(": (")), qPrintable(form->TitleText()));
        QVERIFY(form->TitleText().startsWith(QStringLiteral("Pack - Race-")));
    }

    void meetManagerTitleWithoutAChosenRace()
    {
        TRegForm->RFIDLayout = 0;
        TRegForm->UseMeetManagerFile = true;
        SetRaceIdText(current(), "Race-007 - 14-03-26 - 10-00");
        form->Selection->MeetManagerRaceIndex = 0;
        form->UpdateTitle();
        QCOMPARE(form->TitleText(), QStringLiteral("Sprints"));
        form->Selection->MeetManagerRaceIndex = 2;
        form->UpdateTitle();
        QCOMPARE(form->TitleText(), QStringLiteral("Sprints - Race-007"));
    }

    void softButtonPictures_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("nextRacing");
        QTest::addColumn<QStringList>("lists"); // SoftButton1, 2, 3
        QTest::addColumn<bool>("reading");
        QTest::addColumn<bool>("idEntry");
        const QString none;
        QTest::newRow("setup") << 0 << 0 << false << QStringList{none, none, none} << true << false;
        QTest::newRow("idle") << 0 << 1 << false << QStringList{none, none, none} << true << false;
        QTest::newRow("armed") << 0 << 2 << false << QStringList{none, "ButtonStart", none} << false << false;
        QTest::newRow("start") << 0 << 3 << false << QStringList{none, none, none} << false << false;
        QTest::newRow("sprints running") << 0 << 4 << false << QStringList{"ButtonRerun", "ButtonStop", none} << false
                                         << false;
        QTest::newRow("pack running") << 1 << 4 << false << QStringList{"ButtonRerun", "ButtonStop", "ButtonTrigger"}
                                      << false << true;
        QTest::newRow("next racing") << 1 << 4 << true << QStringList{none, "ButtonStop", "ButtonTrigger"} << false
                                     << true;
        QTest::newRow("sprints finished")
            << 0 << 5 << false << QStringList{"ButtonDelete", none, "ButtonSave"} << false << false;
        QTest::newRow("rfid finished") << 3 << 5 << false << QStringList{"ButtonDelete", "ButtonAdd", "ButtonSave"}
                                       << false << false;
        QTest::newRow("save") << 0 << 6 << false << QStringList{none, none, none} << false << false;
    }
    void softButtonPictures()
    {
        QFETCH(int, type);
        QFETCH(int, state);
        QFETCH(bool, nextRacing);
        QFETCH(QStringList, lists);
        QFETCH(bool, reading);
        QFETCH(bool, idEntry);
        TRegForm->RFIDLayout = type;
        form->show();
        form->Lifecycle->TimerStateMachine->stop();
        current().state = quint8(state);
        next().racing = nextRacing;
        form->UpdateRaceButtons();
        QCOMPARE((QStringList{listName(form->SoftButtons->SoftButtonLists[0]),
                              listName(form->SoftButtons->SoftButtonLists[1]),
                              listName(form->SoftButtons->SoftButtonLists[2])}),
                 lists);
        QCOMPARE(form->ControlBar->LabelReadingTimes->isVisible(), reading);
        QCOMPARE(form->ControlBar->EditID->isVisible(), idEntry);
        QCOMPARE(form->ControlBar->LabelID->isVisible(), idEntry);
        // The picture is the released look of the list, the pressed look while held.
        for (int i = 0; i < 3; ++i) {
            TClickImage *button = std::array{form->Lifecycle->SoftButton1, form->Lifecycle->SoftButton2,
                                             form->Lifecycle->SoftButton3}[size_t(i)];
            const TImageList *list = form->SoftButtons->SoftButtonLists[size_t(i)];
            QCOMPARE(button->pixmap().isNull(), list == nullptr);
            if (!list)
                continue;
            QCOMPARE(button->pixmap().toImage(), list->GetBitmap(0).toImage());
            emit button->OnMouseDown(Qt::LeftButton, 1, 1);
            QCOMPARE(button->pixmap().toImage(), list->GetBitmap(1).toImage());
            emit button->OnMouseUp(Qt::LeftButton, 1, 1);
            QCOMPARE(button->pixmap().toImage(), list->GetBitmap(0).toImage());
        }
    }

    // Typed IDs while a pack race runs: each is taken by the key or click
    // that submits it and the next one starts in an empty box; Escape and
    // Tab leave the box; a double click on Trigger is one Trigger.
    void typedIDsEachStartInAnEmptyBox()
    {
        TRegForm->RFIDLayout = 1;
        TRegForm->WarnUnknown = false;
        form->show();
        form->Lifecycle->TimerStateMachine->stop();
        QApplication::setActiveWindow(form);
        current().state = RACE_STATE_IN_PROGRESS;
        current().racing = true;
        current().start_time = qint32(qint64(form->RaceClock()) - 60000);
        form->UpdateRaceStatus();
        form->UpdateRaceButtons();
        QLineEdit *box = form->ControlBar->EditID;
        QVERIFY(box->isVisible());
        auto ids = [this] {
            QStringList out;
            for (const TriggerRef &r : std::as_const(form->Engine.TimeLists[0]))
                out << r->id;
            return out;
        };

        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        for (const auto &[id, key] : {std::pair{"105", Qt::Key_Shift}, std::pair{"106", Qt::Key_Return},
                                      std::pair{"107", Qt::Key_F1}}) {
            QTest::keyClicks(box, QString::fromLatin1(id));
            QTest::keyClick(box, key);
            QVERIFY2(box->text().isEmpty(), qPrintable(box->text()));
        }
        QCOMPARE(ids(), (QStringList{"105", "106", "107"}));
        QCOMPARE(int(form->Engine.TimeLists[0][1]->lane), 255);
        QCOMPARE(int(form->Engine.TimeLists[0][2]->lane), 1);

        // Escape and Tab leave the box, so the screen's own keys work again.
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Tab}) {
            box->setFocus();
            QTRY_VERIFY(box->hasFocus());
            QTest::keyClick(box, key);
            QVERIFY(!box->hasFocus());
            QVERIFY(!box->window()->focusWidget() || box->window()->focusWidget() == box->window());
        }

        // A double click on Trigger (press, release, second press with its
        // double click, release, as the window system delivers it) takes the
        // number in the box once and empties the box; its second press adds
        // no finish without a runner.
        box->setText(QStringLiteral("108"));
        TClickImage *trigger = form->Lifecycle->SoftButton3;
        const QPoint at = trigger->rect().center();
        auto doubleClick = [&] {
            QTest::mousePress(trigger, Qt::LeftButton, {}, at);
            QTest::mouseRelease(trigger, Qt::LeftButton, {}, at);
            QTest::mousePress(trigger, Qt::LeftButton, {}, at);
            QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), trigger->mapToGlobal(QPointF(at)),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(trigger, &dbl);
            QTest::mouseRelease(trigger, Qt::LeftButton, {}, at);
        };
        doubleClick();
        QVERIFY2(box->text().isEmpty(), qPrintable(box->text()));
        QCOMPARE(ids(), (QStringList{"105", "106", "107", "108"}));
        // The press after it is a trigger again: an empty box gives a finish
        // to be named later.
        QTest::mousePress(trigger, Qt::LeftButton, {}, at);
        QTest::mouseRelease(trigger, Qt::LeftButton, {}, at);
        QCOMPARE(ids(), (QStringList{"105", "106", "107", "108", ""}));
        // Two finishers a moment apart, tapped with no number typed, are two
        // finishes even when the taps come as a double click.
        doubleClick();
        QCOMPARE(ids(), (QStringList{"105", "106", "107", "108", "", "", ""}));

        // Enter while no race runs keeps the text for when one does.
        current().racing = false;
        current().state = RACE_STATE_ARMED;
        form->UpdateRaceStatus();
        box->setText(QStringLiteral("109"));
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(box->text(), QStringLiteral("109"));
        QCOMPARE(form->Engine.TimeLists[0].size(), 7);
    }

    // A result that beats the centre record flashes the green arrow beside
    // its row of the race grid, once: as it arrives, or when a recount finds
    // it a record for the first time.
    void newCentreRecordFlashesItsArrowOnce()
    {
        vlmCentreRecordsForm = new TvlmCentreRecordsForm();
        const auto records = qScopeGuard([] {
            delete vlmCentreRecordsForm;
            vlmCentreRecordsForm = nullptr;
            vlmMemberDataForm->ClearMembers(false);
        });
        vlmCentreRecordsForm->SetRecordsFromWeb({"12"}, {"M"}, {"300m"}, {"70000"}, {"1:10.00"}, {"m.ss.ss"}, {""},
                                                {""});
        auto member = std::make_shared<s_member_data>();
        member->guid = QStringLiteral("guid-305");
        member->membershipnumber = QStringLiteral("305");
        member->athlete = QStringLiteral("Eve Wren");
        member->agegroup = QStringLiteral("12");
        member->gender = QStringLiteral("M");
        vlmMemberDataForm->AddMember(member);
        TRegForm->RFIDLayout = 1;
        TRegForm->WarnUnknown = false;
        form->show();
        form->Lifecycle->TimerStateMachine->stop();
        form->EventBoxName = QStringLiteral("300m");
        form->ShowRaceGrid();
        current().state = RACE_STATE_IN_PROGRESS;
        current().racing = true;
        current().start_time = qint32(qint64(form->RaceClock()) - 200000);
        form->UpdateRaceStatus();
        TRecordArrows &arrows = vlmSharedRaceForm->Part<TRecordArrows>();
        const qsizetype before = arrows.Arrows().size();

        form->AddManualTime("305", 60000, TRIGGER_MANUAL, 0, false);
        QCOMPARE(form->Engine.TimeLists[0][0]->recordMark, 2u);
        QCOMPARE(arrows.Arrows().size(), before + 1);
        QCOMPARE(arrows.Arrows().last()->parentWidget(), form->Grids->RaceGridView()->viewport());
        // Slower: no record, no arrow; a recount finds the record again and draws nothing.
        form->AddManualTime("305", 80000, TRIGGER_MANUAL, 0, false);
        form->Records->RecalculateTimes();
        QCOMPARE(arrows.Arrows().size(), before + 1);
        // A recount that finds a record anew flashes its arrow.
        form->Engine.TimeLists[0][0]->recordMark = 0;
        form->Records->RecalculateTimes();
        QCOMPARE(form->Engine.TimeLists[0][0]->recordMark, 2u);
        QCOMPARE(arrows.Arrows().size(), before + 2);
    }

    // A click on the title opens the race number for editing over the title;
    // Enter applies it, and the title names the race by its new number.
    void raceNumberEditedOnTheTitle()
    {
        TRegForm->RFIDLayout = 1;
        form->AssignRaceNumbers(false);
        form->show();
        form->Lifecycle->TimerStateMachine->stop();
        QApplication::setActiveWindow(form);
        form->UpdateRaceCaption();
        QLabel *title = form->TitleBar->LabelTitle;
        QLineEdit *box = form->TitleBar->EditRaceID;
        QVERIFY(box->isHidden());
        QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(5, title->height() / 2));
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(), QString::fromLatin1(RaceIdText(current()).mid(5, 3)));
        QVERIFY(box->geometry().intersects(title->geometry()));
        QTRY_VERIFY(box->hasFocus());
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("042"));
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(box->isHidden());
        QCOMPARE(form->Engine.CurrentRaceNumber(), 42);
        QVERIFY2(form->TitleText().contains(QStringLiteral("Race-042")), qPrintable(form->TitleText()));

        // Lower: asked first; No keeps the number.
        DialogGateway::addAnswer(QStringLiteral("New ID is less than current ID"), QStringLiteral("No"), 1);
        QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(5, title->height() / 2));
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("007"));
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(form->Engine.CurrentRaceNumber(), 42);
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
    }

    void startButtonWaitsForCheckpointsAndTheStartList()
    {
        form->show();
        form->Lifecycle->TimerStateMachine->stop();
        current().state = RACE_STATE_ARMED;
        form->Engine.Checkpoints[2].in_use = true;
        form->Engine.Checkpoints[2].racing = true;
        form->UpdateRaceButtons();
        QVERIFY(!form->SoftButtons->SoftButtonLists[1]);
        QVERIFY(form->ControlBar->LabelReadingTimes->isVisible());
        form->Engine.Checkpoints[2].racing = false;
        form->UpdateRaceButtons();
        QCOMPARE(listName(form->SoftButtons->SoftButtonLists[1]), QStringLiteral("ButtonStart"));

        TRegForm->UseMeetManagerFile = true;
        form->Selection->MeetManagerRaceIndex = 0;
        form->UpdateRaceButtons();
        QVERIFY(!form->SoftButtons->SoftButtonLists[1]);
    }

    void startNextButton_data()
    {
        QTest::addColumn<int>("nextState");
        QTest::addColumn<bool>("simultaneous");
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("shown");
        QTest::newRow("idle") << 1 << true << QString() << false;
        QTest::newRow("armed") << 2 << true << "ButtonStartSmall" << true;
        QTest::newRow("armed, not simultaneous") << 2 << false << "ButtonStartSmall" << false;
        QTest::newRow("running") << 4 << true << "ButtonRerunSmall" << true;
        QTest::newRow("save") << 6 << true << QString() << false;
    }
    void startNextButton()
    {
        QFETCH(int, nextState);
        QFETCH(bool, simultaneous);
        QFETCH(QString, list);
        QFETCH(bool, shown);
        TRegForm->SimultaneousRaces = simultaneous;
        form->show();
        form->Lifecycle->TimerStateMachine->stop();
        next().state = quint8(nextState);
        form->UpdateRaceButtons();
        QCOMPARE(listName(form->SoftButtons->SoftButtonLists[3]), list);
        QCOMPARE(form->Lifecycle->ButtonStartNextRace->isVisible(), shown);
    }

    void clockShade_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("0") << 0 << QColor(127, 191, 127);
        QTest::newRow("128") << 128 << QColor(191, 223, 191);
        QTest::newRow("255") << 255 << QColor(254, 254, 254);
        QTest::newRow("above") << 400 << QColor(254, 254, 254);
    }
    void clockShade()
    {
        QFETCH(int, level);
        QFETCH(QColor, colour);
        QCOMPARE(RaceClockShadeColour(level), colour);
        form->Lifecycle->SetRaceClockShade(RACE_NEXT, level);
        QCOMPARE(form->ControlBar->Race2TimerBG->palette().color(QPalette::Window), colour);
        QCOMPARE(form->ControlBar->LabelRace2Timer->palette().color(QPalette::Window), colour);
        form->Lifecycle->ResetRaceClockShade(RACE_NEXT);
        QCOMPARE(form->ControlBar->LabelRace2Timer->palette().color(QPalette::Window), QColor(254, 254, 254));
    }

    void antennaWarnings_data()
    {
        QTest::addColumn<int>("reader");
        QTest::addColumn<QString>("faults"); // antenna n faulty and enabled: digit; "d" after it: disabled
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 1 << QString() << QString();
        QTest::newRow("one") << 1 << "3"
                             << "Check Unit 1's Antenna No. 3";
        QTest::newRow("two") << 2 << "2 4 3d"
                             << "Check Unit 2's Antenna No. 2 and 4";
        QTest::newRow("three") << 3 << "1 2 4"
                               << "Check Unit 3's Antenna No. 1, 2 and 4";
        QTest::newRow("four") << 1 << "1 2 3 4"
                              << "Check Unit 1's Antenna No. 1, 2, 3 and 4";
    }
    void antennaWarnings()
    {
        QFETCH(int, reader);
        QFETCH(QString, faults);
        QFETCH(QString, text);
        std::array<bool, 4> enabled{true, true, true, true};
        std::array<bool, 4> fault{};
        for (const QString &f : faults.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const int a = f.left(1).toInt() - 1;
            fault[size_t(a)] = true;
            if (f.endsWith(QLatin1Char('d')))
                enabled[size_t(a)] = false;
        }
        form->show();
        form->Readers->ReaderAntennaEnabled[size_t(reader - 1)] = enabled;
        form->Readers->ReaderAntennaFault[size_t(reader - 1)] = fault;
        form->Readers->UpdateAntennaWarnings();
        QLabel *label = std::array{form->ControlBar->LabelCheckAntenna, form->ControlBar->LabelCheckAntenna2,
                                   form->ControlBar->LabelCheckAntenna3}[size_t(reader - 1)];
        QCOMPARE(label->isVisible(), !text.isEmpty());
        QCOMPARE(label->text(), text);
    }

    // The fault reply of the first long-range R2000 reader shows on the
    // screen within a tick of the screen's antenna timer.
    void antennaFaultOfTheReaderShows()
    {
        TvlmRFIDR2000InterfaceForm reader;
        reader.OnTagRead = [](QObject *, const QByteArray &, qint32, quint8) {};
        form->Readers->LongRangeReaders[0] = {&reader};
        const auto unlink = qScopeGuard([this] { form->Readers->LongRangeReaders[0].clear(); });
        form->Readers->ReaderAntennaEnabled[0] = {true, true, true, true};
        form->show();
        reader.Receive(QByteArray::fromHex("a005018a0222ac"), 0);
        QVERIFY(reader.AntennaFault[2]);
        form->Readers->TimerAntennaTimer();
        QCOMPARE(form->ControlBar->LabelCheckAntenna->text(), QStringLiteral("Check Unit 1's Antenna No. 3"));
        QVERIFY(form->ControlBar->LabelCheckAntenna->isVisible());
    }

    void setupButtonHidesDuringARace()
    {
        form->show();
        form->Lifecycle->TimerStateMachine->stop();
        for (int state = 0; state <= 7; ++state) {
            current().state = quint8(state);
            form->SystemButtons->UpdateSetupButton();
            QCOMPARE(form->TitleBar->ButtonSystemSetup->isVisible(), state <= 2);
        }
    }

    void hints_data()
    {
        QTest::addColumn<bool>("training");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("title");
        QTest::newRow("off armed") << false << 2 << "Start";
        QTest::newRow("off running") << false << 4 << QString();
        QTest::newRow("on running") << true << 4 << "Stop";
        QTest::newRow("on armed") << true << 2 << "Start";
    }
    void hints()
    {
        QFETCH(bool, training);
        QFETCH(int, state);
        QFETCH(QString, title);
        TRegForm->TrainingModeActive = training;
        form->show();
        form->Lifecycle->TimerStateMachine->stop();
        current().state = quint8(state);
        form->Hints->DefaultMouseEnter(form->Lifecycle->SoftButton2);
        QCOMPARE(form->Chrome->BalloonTitle, title);
        // The delete button of a running race shows nothing, training or not.
        form->Hints->DefaultMouseLeave();
        form->Hints->DefaultMouseEnter(form->Lifecycle->SoftButton1);
        QVERIFY(form->Chrome->BalloonTitle.isEmpty());
        form->Hints->ButtonSystemMouseEnter(form->TitleBar->ButtonSystemSetup);
        QCOMPARE(form->Chrome->BalloonTitle, QStringLiteral("Setup"));
        QCOMPARE(form->Chrome->BalloonText, QStringLiteral("Go back to the setup window"));
    }

    void sourceStripFollowsItsTabs()
    {
        form->show();
        RaceSourceStrip *strip = form->LowerPanel->PanelSource;
        const QList<s_source_filter> &tabs = strip->SourceFilters;
        QCOMPARE(tabs.size(), 12);
        // Each shape overlaps its neighbour by one pixel.
        for (int k = 1; k < tabs.size(); ++k)
            QCOMPARE(tabs[k].shape->x(), tabs[k - 1].shape->x() + tabs[k - 1].shape->width() - 1);

        const int cp3 = 4;
        form->LowerPanel->PanelSource->SourceTabMouseUp(tabs[cp3].label);
        QCOMPARE(tabs[cp3].box->checkState(), Qt::Unchecked);
        QCOMPARE(tabs[0].box->checkState(), Qt::PartiallyChecked);
        QCOMPARE(tabs[cp3].shape->height(), 18);
        form->LowerPanel->PanelSource->SourceTabMouseUp(tabs[cp3].box);
        QCOMPARE(tabs[0].box->checkState(), Qt::Checked);
        QCOMPARE(tabs[cp3].shape->height(), 20);

        // "All" greyed: a click on its label unticks every tab.
        form->LowerPanel->PanelSource->SourceTabMouseUp(tabs[cp3].shape);
        form->LowerPanel->PanelSource->SourceTabMouseUp(tabs[0].label);
        for (const s_source_filter &f : tabs)
            QCOMPARE(f.box->checkState(), Qt::Unchecked);
        form->LowerPanel->PanelSource->SourceTabMouseUp(tabs[0].box);
        for (const s_source_filter &f : tabs)
            QCOMPARE(f.box->checkState(), Qt::Checked);
    }

    void sourceStripScrollsByAtMostThirtyPixels()
    {
        form->show();
        RaceSourceStrip *strip = form->LowerPanel->PanelSource;
        const int start = strip->SourceFilters[0].shape->x();
        for (s_source_filter &f : strip->SourceFilters)
            for (QWidget *w :
                 {static_cast<QWidget *>(f.box), static_cast<QWidget *>(f.label), static_cast<QWidget *>(f.shape)})
                w->move(w->x() - 12, w->y());
        strip->ButtonShiftLeftClick();
        QCOMPARE(strip->SourceFilters[0].shape->x(), start);
        strip->ButtonShiftLeftClick();
        QCOMPARE(strip->SourceFilters[0].shape->x(), start);
    }

    void windowMovesFromItsTopBandOnly_data()
    {
        QTest::addColumn<int>("offsetY");
        QTest::addColumn<bool>("moving");
        QTest::newRow("49") << 49 << true;
        QTest::newRow("50") << 50 << false;
    }
    void windowMovesFromItsTopBandOnly()
    {
        QFETCH(int, offsetY);
        QFETCH(bool, moving);
        form->show();
        const QPoint origin = form->pos();
        form->Chrome->BGMouseDown(origin + QPoint(300, offsetY));
        QCOMPARE(form->Chrome->Moving, moving);
        QVERIFY(!form->Chrome->Sizing);
        form->Chrome->BGMouseMove(origin + QPoint(320, offsetY + 15));
        QCOMPARE(form->pos(), moving ? origin + QPoint(20, 15) : origin);
        form->Chrome->BGMouseUp();
        QVERIFY(!form->Chrome->Moving);
    }

    void windowSizesFromItsEdgesAndKeepsItsMinimum()
    {
        form->show();
        const QPoint origin = form->pos();
        const QPoint corner = origin + QPoint(form->width() - 3, form->height() - 3);
        form->Chrome->BGMouseMove(corner); // hover decides the edges
        QVERIFY(form->Chrome->NearBottomEdge && form->Chrome->NearRightEdge);
        form->Chrome->BGMouseDown(corner);
        QVERIFY(form->Chrome->Sizing);
        form->Chrome->BGMouseMove(corner + QPoint(100, 40));
        QCOMPARE(form->size(), QSize(1200, 625));
        form->Chrome->BGMouseMove(corner - QPoint(300, 300));
        QCOMPARE(form->size(), QSize(1100, 550));
        form->Chrome->BGMouseUp();
    }

    void maximiseAndRestore()
    {
        form->show();
        const QRect before = form->geometry();
        form->Chrome->ButtonMaximizeClick();
        QVERIFY(form->Chrome->Maximised);
        // The work area, but never below the window's minimum size.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(form->geometry(), QRect(area.topLeft(), area.size().expandedTo(form->minimumSize())));
        // A maximised window is not dragged.
        form->Chrome->BGMouseDown(form->pos() + QPoint(100, 10));
        QVERIFY(!form->Chrome->Moving);
        form->Chrome->ButtonMaximizeClick();
        QVERIFY(!form->Chrome->Maximised);
        QCOMPARE(form->geometry(), before);
    }

    void closingIsRefusedWhileARaceRuns()
    {
        form->show();
        form->Engine.RaceRunning = true;
        DialogGateway::addAnswer(QStringLiteral("Please stop the current race"), QStringLiteral("OK"));
        bool canClose = true;
        form->FormCloseQuery(canClose);
        QVERIFY(!canClose);
        QVERIFY(!form->Closing);
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
    }

    void closingAsksOnce_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("yes") << "Yes" << true;
        QTest::newRow("cancel") << "Cancel" << false;
    }
    void closingAsksOnce()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        form->show();
        QFile recovery(RaceRecovery::GetRecoveryFileName());
        QVERIFY(recovery.open(QIODevice::WriteOnly));
        recovery.close();
        // No unit is on: the simple question.
        DialogGateway::addAnswer(QStringLiteral("Are you sure you want to exit?"), answer);
        bool canClose = false;
        form->FormCloseQuery(canClose);
        QCOMPARE(canClose, closes);
        QCOMPARE(form->Closing, closes);
        QCOMPARE(QFile::exists(RaceRecovery::GetRecoveryFileName()), !closes);
        QCOMPARE(form->Lifecycle->TimerStateMachine->isActive(), !closes);
        QFile::remove(RaceRecovery::GetRecoveryFileName());
    }
};

VELMORA_TEST_MAIN(TestRaceScreen)
#include "tst_racescreen.moc"
