/*
 * Drives the race screen's dialogs through their own widgets and click methods and checks the
 * times, records, counts and texts they leave behind. For the time and move dialogs a lambda is
 * handed to whenShown before the Show call; it fills in the fields and presses the button that
 * ends the dialog, and the results are compared after the call returns. The status and in/out
 * lists are checked while they stay open. The dialogs and the member store are globals made once
 * in initTestCase, so a tab, a radio button or a hidden field group left by one test is still
 * there in the next. Tests that fill the store therefore empty it at their end, and questions to
 * the user are answered from DialogGateway's prepared answers.
 */
#include "TestSupport.h"
#include "WhenShown.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/THVImageButton.h"
#include "core/THVStringGrid.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmAddTime.h"
#include "race/RaceTimes.h"
#include "racescreen/vlmDrovoraMemberInOut.h"
#include "racescreen/MemberStatusModel.h"
#include "racescreen/vlmMemberStatus.h"
#include "racescreen/vlmMoveTime.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>

#include <functional>

// The race screen's dialogs on their own, offscreen: the time dialog's entry
// operations and Save, the move dialog's choices and its three actions, the
// member status list and the members in/out list.
class TestRaceDialogs : public QObject
{
    Q_OBJECT

    static void setFields(const QString &h, const QString &m, const QString &s, const QString &cc)
    {
        // The last field is named for milliseconds but takes hundredths: "45" adds 450 ms to the
        // total. The texts are set directly, without key strokes or a change of focus.
        vlmAddTimeForm->EditHours->setText(h);
        vlmAddTimeForm->EditMinutes->setText(m);
        vlmAddTimeForm->EditSeconds->setText(s);
        vlmAddTimeForm->EditMilliseconds->setText(cc);
    }

    // Guid and tag are derived from the number, so member 8 has "guid-8" and "TAG8". The move test
    // expects these, the fixed course and the wave back in a record the dialog makes. The caller
    // gets the pointer AddMember returns, not the local one.
    static s_member_data_ptr addMember(const QString &number, const QString &first, const QString &last)
    {
        auto m = std::make_shared<s_member_data>();
        m->guid = QStringLiteral("guid-") + number;
        m->membershipnumber = number;
        m->firstname = first;
        m->surname = last;
        m->athlete = first + QLatin1Char(' ') + last;
        m->rfid = QStringLiteral("TAG") + number;
        m->gender = QStringLiteral("F");
        m->Course = QStringLiteral("5K");
        m->Category = QStringLiteral("Open");
        m->WaveNo = QStringLiteral("2");
        return vlmMemberDataForm->AddMember(m);
    }

    // The member's data is copied in first and place, lap, time and status are set after it, so
    // the arguments win over anything the copy brought. Source 0 reads "Finish" and any other "CP"
    // with its number; the move dialog's place list shows these texts.
    static TriggerRef record(const s_member_data &m, quint32 source, quint32 lap, quint32 time)
    {
        TriggerRef r = NewTimeRecord();
        MemberDataToTrigger(m, *r);
        r->source = source;
        r->sourceText = source == 0 ? QStringLiteral("Finish") : QStringLiteral("CP%1").arg(source);
        r->lap = lap;
        r->time = time;
        r->status = QStringLiteral("OK");
        return r;
    }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm();
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmAddTimeForm = new TvlmAddTimeForm();
        vlmMoveTimeForm = new TvlmMoveTimeForm();
        vlmMemberStatusForm = new TvlmMemberStatusForm();
        vlmMemberInOutForm = new TvlmMemberInOutForm();
    }

    // Qt Test runs this before each test function and each data row, so the texts compared in a
    // test are those of its own questions. The prepared Yes applies to a question containing "Set
    // time to"; a test that wants another answer has to clear it first.
    void init()
    {
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        DialogGateway::addAnswer(QStringLiteral("Set time to"), QStringLiteral("Yes"));
    }

    // ---- Time dialog ------------------------------------------------------------

    void addTimeTotals_data()
    {
        QTest::addColumn<QString>("h");
        QTest::addColumn<QString>("m");
        QTest::addColumn<QString>("s");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<quint32>("total");
        QTest::addColumn<QString>("question");
        // 1 x 3600000 + 2 x 60000 + 3 x 1000 + 45 x 10 = 3723450 ms. The question pads each part
        // to two digits.
        QTest::newRow("1:02:03.45") << "1"
                                    << "2"
                                    << "3"
                                    << "45" << 3723450u << "Set time to 01:02:03.45?";
        // 356400000 + 3540000 + 59000 + 990 = 359999990 ms, the largest total these two-digit
        // fields give within their bounds; it fits well within a quint32.
        QTest::newRow("all at maximum") << "99"
                                        << "59"
                                        << "59"
                                        << "99" << 359999990u << "Set time to 99:59:59.99?";
        // The empty hours and the "x" both count as 0, which leaves 60000 + 23000 = 83000 ms. The
        // question shows them as 00.
        QTest::newRow("not a number reads 0") << ""
                                              << "1"
                                              << "23"
                                              << "x" << 83000u << "Set time to 00:01:23.00?";
    }

    void addTimeTotals()
    {
        QFETCH(QString, h);
        QFETCH(QString, m);
        QFETCH(QString, s);
        QFETCH(QString, cc);
        QFETCH(quint32, total);
        QFETCH(QString, question);
        quint32 result = 0;
        TestSupport::whenShown(vlmAddTimeForm, [&] {
            // The choice between adding and subtracting belongs to the blanket time alone, so it
            // has to be hidden here.
            QVERIFY(vlmAddTimeForm->RadioButtonAdd->isHidden());
            QCOMPARE(vlmAddTimeForm->LabelTitle->text(), QStringLiteral("Add new time for Ann Lee"));
            setFields(h, m, s, cc);
            vlmAddTimeForm->ButtonSaveClick();
        });
        vlmAddTimeForm->ShowAddTime(result, QStringLiteral("Add new time for Ann Lee"));
        QCOMPARE(result, total);
        // Comparing the whole list also proves that Save asked exactly one question.
        QCOMPARE(DialogGateway::shownTexts(), QStringList{question});
    }

    void declinedQuestionWritesNothing()
    {
        // init has already prepared a Yes for the same question; it has to go before the Cancel is
        // added.
        DialogGateway::clearAnswers();
        DialogGateway::addAnswer(QStringLiteral("Set time to"), QStringLiteral("Cancel"));
        // 4242 ms is the 4 s and 242 ms the dialog starts from. The minute typed below would give
        // 60000, so an unchanged 4242 shows that nothing was written.
        quint32 result = 4242;
        bool stillOpen = false;
        TestSupport::whenShown(vlmAddTimeForm, [&] {
            setFields(QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"));
            vlmAddTimeForm->ButtonSaveClick();
            // Read inside the lambda, because after ShowEditTime returns the dialog is closed
            // whatever the declined question did.
            stillOpen = vlmAddTimeForm->isVisible();
            vlmAddTimeForm->ButtonCancelClick();
        });
        vlmAddTimeForm->ShowEditTime(result, QStringLiteral("Edit"), 0, 0, 4, 242);
        QVERIFY(stillOpen);
        QCOMPARE(result, 4242u);
    }

    void blanketTimeAsksNothingAndKeepsTheChoice()
    {
        quint32 result = 0;
        // Comes back holding the radio button's state: true for Add, false for Subtract.
        bool add = true;
        TestSupport::whenShown(vlmAddTimeForm, [&] {
            QVERIFY(!vlmAddTimeForm->RadioButtonAdd->isHidden());
            QVERIFY(vlmAddTimeForm->RadioButtonAdd->isChecked());
            vlmAddTimeForm->RadioButtonSubtract->setChecked(true);
            setFields(QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("0"));
            vlmAddTimeForm->ButtonSaveClick();
        });
        vlmAddTimeForm->ShowBlanketTime(result, QStringLiteral("Enter blanket race time"), add);
        QCOMPARE(result, 5000u);
        QVERIFY(!add);
        // A Yes was prepared, so only the list of shown texts can tell that no question was put.
        QVERIFY(DialogGateway::shownTexts().isEmpty());

        // Cancelled: nothing written, the choice still reported and remembered.
        result = 0;
        // Set to true again so that the false checked below can come only from the dialog, where
        // Subtract is still chosen from the run before. The value passed in does not set the
        // choice.
        add = true;
        TestSupport::whenShown(vlmAddTimeForm, [&] { vlmAddTimeForm->ButtonCancelClick(); });
        vlmAddTimeForm->ShowBlanketTime(result, QStringLiteral("Enter blanket race time"), add);
        QCOMPARE(result, 0u);
        QVERIFY(!add);
        // The dialog is shared; without this the next blanket time would open on Subtract.
        vlmAddTimeForm->RadioButtonAdd->setChecked(true);
    }

    // 83456 ms is 1 min 23 s 456 ms. The last field has room for hundredths only, so it shows 45
    // and the final 6 ms are dropped, not rounded: saving the untouched dialog turns 83456 into
    // 83450.
    void editTimeStartsFromTheRecord()
    {
        quint32 result = 83456;
        QString shown;
        TestSupport::whenShown(vlmAddTimeForm, [&] {
            shown = vlmAddTimeForm->EditHours->text() + QLatin1Char(':') + vlmAddTimeForm->EditMinutes->text() +
                    QLatin1Char(':') + vlmAddTimeForm->EditSeconds->text() + QLatin1Char('.') +
                    vlmAddTimeForm->EditMilliseconds->text();
            vlmAddTimeForm->ButtonSaveClick();
        });
        vlmAddTimeForm->ShowEditTime(result, QStringLiteral("Edit Ann Lee time"), 0, 1, 23, 456);
        QCOMPARE(shown, QStringLiteral("00:01:23.45"));
        QCOMPARE(result, 83450u);
    }

    // Each entry operation leaves the hours or hundredths as the last use
    // left them; a hidden field keeps its start value.
    void fieldGroupsFollowTheLastUse()
    {
        // The order of the calls is the test. The clock time hides the hundredths, the added time
        // finds them still hidden, the lane time hides the hours and shows the hundredths, and the
        // second clock time finds the hours still hidden.
        quint32 clock = 0;
        TestSupport::whenShown(vlmAddTimeForm, [&] { vlmAddTimeForm->ButtonSaveClick(); });
        vlmAddTimeForm->ShowEditClockTime(clock, QStringLiteral("Select new race time"), 1, 0, 5, 0);
        // 1 h and 5 s: 3600000 + 5000.
        QCOMPARE(clock, 3605000u);
        QVERIFY(!vlmAddTimeForm->HundredthsShown());

        quint32 added = 0;
        // Starts as true so that the false expected later must have been read from the open
        // dialog. The field's visibility has to be read inside the lambda, since no field is
        // visible once the dialog has closed.
        bool hundredthsVisible = true;
        TestSupport::whenShown(vlmAddTimeForm, [&] {
            hundredthsVisible = vlmAddTimeForm->EditMilliseconds->isVisible();
            setFields(QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("7"), QStringLiteral("0"));
            vlmAddTimeForm->ButtonSaveClick();
        });
        vlmAddTimeForm->ShowAddTime(added, QStringLiteral("Add trigger time"));
        QVERIFY(!hundredthsVisible);
        QCOMPARE(added, 7000u);

        quint32 lane = 12340;
        bool hoursVisible = true;
        TestSupport::whenShown(vlmAddTimeForm, [&] {
            hoursVisible = vlmAddTimeForm->EditHours->isVisible();
            vlmAddTimeForm->ButtonSaveClick();
        });
        vlmAddTimeForm->ShowEditLaneTime(lane, QStringLiteral("Edit lane 3 time"), 0, 12, 340);
        QVERIFY(!hoursVisible);
        // 12 s and 34 hundredths give 12340 again, so no digit is lost; an untouched save returns
        // the time it was given.
        QCOMPARE(lane, 12340u);

        // Hours stay hidden and keep the caller's value.
        clock = 0;
        TestSupport::whenShown(vlmAddTimeForm, [&] {
            hoursVisible = vlmAddTimeForm->EditHours->isVisible();
            vlmAddTimeForm->ButtonSaveClick();
        });
        vlmAddTimeForm->ShowEditClockTime(clock, QStringLiteral("Select new race time"), 2, 0, 0, 0);
        QVERIFY(!hoursVisible);
        // The 2 hours passed in are counted although their field is hidden: 2 x 3600000.
        QCOMPARE(clock, 7200000u);
        // Back to both for the tests that follow.
        quint32 reset = 0;
        // Opening is enough to bring both groups back, so the dialog is cancelled and the time
        // passed in does not matter.
        TestSupport::whenShown(vlmAddTimeForm, [&] { vlmAddTimeForm->ButtonCancelClick(); });
        vlmAddTimeForm->ShowEditTime(reset, QString(), 0, 0, 0, 0);
    }

    // Enter saves the focused field as typed; the Save picture first takes
    // the focus, which settles the field at its bound.
    void enterSavesTheFieldAsTyped_data()
    {
        QTest::addColumn<bool>("enter");
        QTest::addColumn<quint32>("total");
        // 75 minutes go in unbounded, 75 x 60000 = 4500000. With the Save picture the field is
        // first cut to 59, giving 59 x 60000 = 3540000.
        QTest::newRow("Enter") << true << 4500000u;
        QTest::newRow("Save picture") << false << 3540000u;
    }

    void enterSavesTheFieldAsTyped()
    {
        QFETCH(bool, enter);
        QFETCH(quint32, total);
        quint32 result = 0;
        TestSupport::whenShown(vlmAddTimeForm, [&] {
            // A field takes the keyboard focus only in the active window, and the case of the Save
            // picture depends on the minutes field having a focus to lose.
            vlmAddTimeForm->activateWindow();
            vlmAddTimeForm->EditMinutes->setFocus();
            // Clears the start value, otherwise the typed digits would be added to the text
            // already there.
            vlmAddTimeForm->EditMinutes->clear();
            QTest::keyClicks(vlmAddTimeForm->EditMinutes, QStringLiteral("75"));
            if (enter) {
                QTest::keyClick(vlmAddTimeForm->EditMinutes, Qt::Key_Return);
            } else {
                QTest::mousePress(vlmAddTimeForm->ButtonSave, Qt::LeftButton);
                QTest::mouseRelease(vlmAddTimeForm->ButtonSave, Qt::LeftButton);
            }
        });
        vlmAddTimeForm->ShowAddTime(result, QStringLiteral("Add new time"));
        QCOMPARE(result, total);
    }

    void escapeCancels()
    {
        quint32 result = 0;
        TestSupport::whenShown(vlmAddTimeForm, [&] {
            setFields(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"));
            // The key goes to a field, as it would while typing, and still has to reach the dialog
            // as Cancel. The hour entered just before must not be written, and no question may
            // appear.
            QTest::keyClick(vlmAddTimeForm->EditSeconds, Qt::Key_Escape);
        });
        vlmAddTimeForm->ShowAddTime(result, QStringLiteral("Add new time"));
        QCOMPARE(result, 0u);
        QVERIFY(DialogGateway::shownTexts().isEmpty());
    }

    // ---- Move time ----------------------------------------------------------------

    void moveTitles_data()
    {
        QTest::addColumn<QString>("athlete");
        QTest::addColumn<QString>("id");
        QTest::addColumn<quint32>("source");
        QTest::addColumn<quint32>("lap");
        QTest::addColumn<QString>("title");
        // The three rows follow the fallback for the name: the athlete, else "Member #" with the
        // ID, else "Unknown Member". Source 0 is called "local", any other "checkpoint" with its
        // number.
        QTest::newRow("named") << "Ann Lee"
                               << "7" << 2u << 3u << "Move Ann Lee's checkpoint 2 lap 3 time";
        QTest::newRow("number only") << ""
                                     << "57" << 0u << 1u << "Move Member #57's local lap 1 time";
        QTest::newRow("nothing") << ""
                                 << "" << 0u << 1u << "Move Unknown Member's local lap 1 time";
    }

    void moveTitles()
    {
        QFETCH(QString, athlete);
        QFETCH(QString, id);
        QFETCH(quint32, source);
        QFETCH(quint32, lap);
        QFETCH(QString, title);
        s_RFID_trigger_data r;
        r.athlete = athlete;
        r.id = id;
        r.source = source;
        r.lap = lap;
        QCOMPARE(TvlmMoveTimeForm::MoveTitle(r), title);
    }

    // Two members: Ann with a finish time in laps 1 and 2, Bob with a
    // checkpoint 1 time in lap 1.
    void moveOverwriteAndSwap()
    {
        const s_member_data_ptr ann = addMember(QStringLiteral("7"), QStringLiteral("Ann"), QStringLiteral("Lee"));
        const s_member_data_ptr bob = addMember(QStringLiteral("8"), QStringLiteral("bob"), QStringLiteral("Ray"));
        const TriggerRef annLap1 = record(*ann, 0, 1, 60000);
        const TriggerRef annLap2 = record(*ann, 0, 2, 125000);
        const TriggerRef bobCp1 = record(*bob, 1, 1, 30000);
        // The third group has no member and no records; it must add nothing to the lists compared
        // below.
        QList<s_member_group> groups{{ann, {annLap1, annLap2}}, {bob, {bobCp1}}, {nullptr, {}}};
        TvlmMoveTimeForm *d = vlmMoveTimeForm;

        // Lists: members sorted ignoring case, places and laps as first met.
        QStringList lists;
        TestSupport::whenShown(d, [&] {
            // The three boxes are read one after the other into one list: two members, two places,
            // two laps.
            for (QComboBox *box : {d->ComboBoxMember, d->ComboBoxCheckpoint, d->ComboBoxLap})
                for (int i = 0; i < box->count(); ++i)
                    lists << box->itemText(i);
            d->ButtonCancelClick();
        });
        // The result tells whether a time was changed; a plain Cancel gives false.
        QVERIFY(!d->ShowMoveTime(annLap2, groups));
        QCOMPARE(lists, (QStringList{"7 - Ann Lee", "8 - bob Ray", "Finish", "CP1", "1", "2"}));

        // Swap with Bob's checkpoint 1 lap 1 time; Cancel keeps the swap.
        TestSupport::whenShown(d, [&] {
            // Each choice looks up the destination record anew. Member, place and lap together
            // have to match before Destination points to a record.
            d->ComboBoxMember->setCurrentIndex(1);
            d->ComboBoxCheckpoint->setCurrentText(QStringLiteral("CP1"));
            d->ComboBoxLap->setCurrentText(QStringLiteral("1"));
            QCOMPARE(d->Destination, bobCp1);
            QCOMPARE(d->LabelDestination->text(), QStringLiteral("00:00:30.00"));
            QCOMPARE(d->ButtonOverwrite->Caption(), QStringLiteral("Overwrite"));
            QVERIFY(!d->ButtonSwap->isHidden());
            // The swap is written to both records at once: 125000 and 30000 change places. Cancel
            // then merely closes the dialog, and ShowMoveTime still returns true.
            d->ButtonSwapClick();
            d->ButtonCancelClick();
        });
        QVERIFY(d->ShowMoveTime(annLap2, groups));
        QCOMPARE(annLap2->time, 30000u);
        QCOMPARE(bobCp1->time, 125000u);

        // The last choices are offered again; Overwrite moves the time and
        // leaves the moved record with no time.
        TestSupport::whenShown(d, [&] {
            QCOMPARE(d->ComboBoxMember->currentText(), QStringLiteral("8 - bob Ray"));
            QCOMPARE(d->Destination, bobCp1);
            d->ButtonOverwriteClick();
            d->ButtonCancelClick();
        });
        QVERIFY(d->ShowMoveTime(annLap1, groups));
        // The 60000 of Ann's lap 1 replaces the 125000 Bob had from the swap. A time of 0 stands
        // for no time.
        QCOMPARE(bobCp1->time, 60000u);
        QCOMPARE(annLap1->time, 0u);
        // Writing to an existing record makes no new one.
        QVERIFY(d->NewRecords.isEmpty());

        // No record at Bob's finish lap 2: Move makes one for Bob.
        TestSupport::whenShown(d, [&] {
            // Bob has no finish record, so Destination is null. The same button now reads "Move"
            // and its click makes a record, while Swap is hidden because there is nothing to swap
            // with.
            d->ComboBoxCheckpoint->setCurrentText(QStringLiteral("Finish"));
            d->ComboBoxLap->setCurrentText(QStringLiteral("2"));
            QVERIFY(!d->Destination);
            QCOMPARE(d->LabelDestination->text(), QStringLiteral("No trigger at destination"));
            QCOMPARE(d->ButtonOverwrite->Caption(), QStringLiteral("Move"));
            QVERIFY(d->ButtonSwap->isHidden());
            d->ButtonOverwriteClick();
            d->ButtonCancelClick();
        });
        QVERIFY(d->ShowMoveTime(annLap2, groups));
        QCOMPARE(d->NewRecords.size(), 1);
        // The caller finds the made record in NewRecords. It takes its member data from Bob, the
        // chosen member, not from Ann's record, and its time is the 30000 Ann's lap 2 got in the
        // swap.
        const TriggerRef made = d->NewRecords.first();
        QCOMPARE(made->id, QStringLiteral("8"));
        QCOMPARE(made->athlete, QStringLiteral("bob Ray"));
        QCOMPARE(made->rfid, QStringLiteral("TAG8"));
        QCOMPARE(made->course, QStringLiteral("5K"));
        // The member holds the wave as the text "2", the record as a number.
        QCOMPARE(made->waveNo, 2u);
        QCOMPARE(made->source, 0u);
        QCOMPARE(made->lap, 2u);
        QCOMPARE(made->time, 30000u);
        QCOMPARE(annLap2->time, 0u);

        // Its own place: Overwrite leaves it with no time, Swap changes nothing.
        annLap2->time = 99000;
        TestSupport::whenShown(d, [&] {
            d->ComboBoxMember->setCurrentIndex(0);
            d->ComboBoxCheckpoint->setCurrentText(QStringLiteral("Finish"));
            d->ComboBoxLap->setCurrentText(QStringLiteral("2"));
            QCOMPARE(d->Destination, annLap2);
            // Source and destination are the same record here, so exchanging the times has to
            // leave 99000 in place.
            d->ButtonSwapClick();
            QCOMPARE(annLap2->time, 99000u);
            d->ButtonOverwriteClick();
            d->ButtonCancelClick();
        });
        QVERIFY(d->ShowMoveTime(annLap2, groups));
        QCOMPARE(annLap2->time, 0u);
        // Ann and Bob were added through the store's AddMember, so the indexes are rebuilt from
        // the emptied list as well.
        vlmMemberDataForm->MemberList.clear();
        vlmMemberDataForm->RebuildIndexes();
    }

    void moveWithNoGroupsOffersNothing()
    {
        QList<s_member_group> none;
        const TriggerRef r = NewTimeRecord();
        r->time = 5000;
        TestSupport::whenShown(vlmMoveTimeForm, [&] {
            QCOMPARE(vlmMoveTimeForm->LabelDestination->text(), QStringLiteral("No trigger at destination"));
            vlmMoveTimeForm->ButtonOverwriteClick(); // no member chosen: nothing happens
            vlmMoveTimeForm->ButtonCancelClick();
        });
        // With no member to choose, the move is refused: the result is false and the record keeps
        // its 5000.
        QVERIFY(!vlmMoveTimeForm->ShowMoveTime(r, none));
        QCOMPARE(r->time, 5000u);
    }

    // ---- Member status ---------------------------------------------------------------

    void memberStatusTabsAndCounts()
    {
        QList<s_member_data_ptr> members;
        // Codes 0 to 4 are the known statuses and 9 is unknown. The members are numbered from 101
        // in this order, so 103 and 104 did not start and 107 has the unknown status.
        const QList<qint32> statuses{0, 1, 2, 2, 3, 4, 9};
        for (int i = 0; i < statuses.size(); ++i) {
            auto m = std::make_shared<s_member_data>();
            m->membershipnumber = QString::number(101 + i);
            m->firstname = QStringLiteral("M%1").arg(i);
            m->racestatus = statuses[i];
            members << m;
        }
        // The insertion moves the later members up by one, so member 104 is at index 4 of the
        // store, where its status is read further down.
        members.insert(3, nullptr); // an empty entry of the store
        vlmMemberDataForm->MemberList = members;
        TvlmMemberStatusForm *d = vlmMemberStatusForm;
        // Chosen before showing, because the dialog keeps its tab from one use to the next.
        d->MemberStatusTabs->setCurrentIndex(0);
        d->show();
        // The rows are read and ordered through the event loop, so the labels and cells are ready
        // only when nothing is pending.
        QTRY_VERIFY(!d->Members->Pending());
        // The total counts store entries, including the empty one and the unknown status. The five
        // status labels therefore add up to 6, not 8.
        QCOMPARE(d->LabelTotal->text(), QStringLiteral("8"));
        QCOMPARE(d->LabelWTF->text(), QStringLiteral("1"));
        QCOMPARE(d->LabelOK->text(), QStringLiteral("1"));
        QCOMPARE(d->LabelDNS->text(), QStringLiteral("2"));
        QCOMPARE(d->LabelDNF->text(), QStringLiteral("1"));
        QCOMPARE(d->LabelNotChecked->text(), QStringLiteral("1"));
        // Rows count from 1 as in a grid with a title row. MemberRowCount includes rows the tab
        // hides, hence the test of IsRowShown.
        auto shownIds = [&] {
            QStringList ids;
            for (int row = 1; row <= d->MemberRowCount(); ++row)
                if (d->IsRowShown(row))
                    ids << d->CellText(0, row);
            return ids;
        };
        // Finds the row whether or not the tab shows it, and gives -1 for an unknown ID.
        auto rowOf = [&](const QString &id) {
            for (int row = 1; row <= d->MemberRowCount(); ++row)
                if (d->CellText(0, row) == id)
                    return row;
            return -1;
        };
        // The empty entry never shows; the unknown status shows an empty cell.
        QCOMPARE(shownIds(), (QStringList{"101", "102", "103", "104", "105", "106", "107"}));
        QCOMPARE(d->CellText(2, rowOf("107")), QString());
        QCOMPARE(d->CellText(2, rowOf("103")), QStringLiteral("Did Not Start"));

        d->MemberStatusTabs->setCurrentIndex(3); // DNS
        QCOMPARE(shownIds(), (QStringList{"103", "104"}));
        d->MemberStatusTabs->setCurrentIndex(5); // Not Checked In
        QCOMPARE(shownIds(), QStringList{"106"});

        // On the DNS tab a member set to Racing goes at once; counts move by one.
        d->MemberStatusTabs->setCurrentIndex(3);
        // The edit is given as column, row and status text. It takes effect without waiting: the
        // row leaves the tab, DNS goes from 2 to 1, Racing from 1 to 2, and the member itself gets
        // code 0.
        d->MemberStatusGridEditCellDone(2, rowOf("104"), QStringLiteral("Racing"));
        QCOMPARE(shownIds(), QStringList{"103"});
        QCOMPARE(d->LabelDNS->text(), QStringLiteral("1"));
        QCOMPARE(d->LabelWTF->text(), QStringLiteral("2"));
        QCOMPARE(vlmMemberDataForm->MemberList[4]->racestatus, 0);
        // The same status again changes nothing.
        d->MemberStatusGridEditCellDone(2, rowOf("103"), QStringLiteral("Did Not Start"));
        QCOMPARE(d->LabelDNS->text(), QStringLiteral("1"));
        d->MemberStatusTabs->setCurrentIndex(0);
        QVERIFY(shownIds().contains(QStringLiteral("104")));

        // The race screen sets statuses; a refresh follows them.
        vlmMemberDataForm->MemberList[0]->racestatus = 3;
        // The status was written straight to the member, so the list learns of it only through
        // this call, and its rows again arrive through the event loop. DNF goes from 1 to 2.
        d->RefreshStatuses();
        QTRY_VERIFY(!d->Members->Pending());
        QCOMPARE(d->LabelDNF->text(), QStringLiteral("2"));
        QCOMPARE(d->CellText(2, rowOf("101")), QStringLiteral("Did Not Finish"));
        d->close();
        vlmMemberDataForm->MemberList.clear();
    }

    void fixedDialogMovesOnlyByItsTop()
    {
        TvlmMemberStatusForm *d = vlmMemberStatusForm;
        d->move(100, 100);
        const QPoint start = d->pos();
        // The points are screen positions, built from the dialog's corner. 120 pixels down is
        // outside the band that starts a drag, so the move after it must have no effect.
        d->BGMouseDown(d->geometry().topLeft() + QPoint(200, 120)); // below the top band
        d->BGMouseMove(d->geometry().topLeft() + QPoint(260, 180));
        d->BGMouseUp();
        QCOMPARE(d->pos(), start);
        d->BGMouseDown(d->geometry().topLeft() + QPoint(200, 20));
        d->BGMouseMove(d->geometry().topLeft() + QPoint(230, 60));
        d->BGMouseUp();
        // The second drag starts 20 pixels down, inside the band. The dialog follows the pointer's
        // way: 230 - 200 = 30 across and 60 - 20 = 40 down.
        QCOMPARE(d->pos(), start + QPoint(30, 40));
    }

    // ---- Members in/out -------------------------------------------------------------

    void inOutByPlaceViewAndSearch()
    {
        auto r = [](const QString &id, const QString &name, quint32 source, quint32 lap, quint32 time) {
            TriggerRef t = NewTimeRecord();
            t->id = id;
            t->guid = QStringLiteral("g") + id;
            t->athlete = name;
            t->source = source;
            t->lap = lap;
            t->time = time;
            return t;
        };
        // Joe passed checkpoint 1 three times: listed once, "In" (lap 3, as
        // the race screen's own counter reads an odd lap).
        const TriggerList records{r("1", "Joe Smith", 1, 1, 1000),  r("1", "Joe Smith", 1, 2, 2000),
                                  r("1", "Joe Smith", 1, 3, 3000),  r("2", "Amy SMITH", 0, 2, 4000),
                                  r("3", "Ben Cole", 0, 1, 5000),   r("4", "Cy Dunn", 9, 1, 6000),
                                  r("5", "Di Smithers", 0, 4, 7000)};
        TvlmMemberInOutForm *d = vlmMemberInOutForm;
        // A record's source is the index into these names: 0 is the finish, 7 the last checkpoint.
        // Source 9 falls outside them.
        d->PlaceNames = {"Finish", "CP1", "CP2", "CP3", "CP4", "CP5", "CP6", "CP7"};
        // Opens on place 0 with the In view on. The call returns with the dialog open, so the
        // checks follow it directly.
        d->ShowCheckpoint(&records, 0, true);
        QCOMPARE(d->LabelTitle->text(), QStringLiteral("Finish"));
        QVERIFY(d->PlaceSelected[0] && !d->PlaceSelected[1]);
        QVERIFY(d->InView && !d->OutView);
        THVStringGrid *g = d->MemberGrid;
        // Gives each visible row as ID, In or Out, and Location, leaving out the name in column 1.
        // Row 0 is the header.
        auto shown = [&] {
            QStringList rows;
            for (int row = 1; row < g->RowCount(); ++row)
                if (!g->isRowHidden(row))
                    rows << g->Cells(0, row) + QLatin1Char(' ') + g->Cells(2, row) + QLatin1Char(' ') +
                                g->Cells(3, row);
            return rows;
        };
        // Seven records, but Joe's three at checkpoint 1 make one row.
        QCOMPARE(g->RowCount(), 6); // header and five latest records
        // The finish: one In row shown, two Out counted but not shown.
        QCOMPARE(shown(), (QStringList{"3 In Finish"}));
        // The counts follow the chosen places and the search, not the view: member 3 is in on lap
        // 1, members 2 and 5 are out on laps 2 and 4.
        QCOMPARE(d->LabelInCount->text(), QStringLiteral("1"));
        QCOMPARE(d->LabelOutCount->text(), QStringLiteral("2"));
        // The same answer as the race screen's own counter.
        InOutCounts screen;
        screen.recount(records);
        QCOMPARE(d->LabelInCount->text(), QString::number(screen.in[0]));
        QCOMPARE(d->LabelOutCount->text(), QString::number(screen.out[0]));

        // A click switches the In view off while Out is already off. With neither on, the view
        // does not filter at all.
        d->InClick(); // both views off: both kinds show
        QCOMPARE(shown(), (QStringList{"2 Out Finish", "3 In Finish", "5 Out Finish"}));
        // Adds checkpoint 1 to the choice and keeps the finish, so the counts become the sums of
        // both places: 1 + 1 in, 2 + 0 out.
        d->CPGridClick(1);
        QVERIFY(shown().contains(QStringLiteral("1 In CP1")));
        QCOMPARE(d->LabelInCount->text(), QString::number(screen.in[0] + screen.in[1]));
        QCOMPARE(d->LabelOutCount->text(), QString::number(screen.out[0] + screen.out[1]));
        // Source 9 has no place: an empty Location, never listed.
        int cy = -1;
        for (int row = 1; row < g->RowCount(); ++row)
            if (g->Cells(0, row) == QStringLiteral("4"))
                cy = row;
        // The search started from -1 and row 0 is the header, so this proves the record has a row
        // of its own, though a hidden one.
        QVERIFY(cy > 0);
        QCOMPARE(g->Cells(3, cy), QString());
        QVERIFY(g->isRowHidden(cy));

        // Search in ID and Name, ignoring case.
        QTest::keyClicks(d->EditFilter, QStringLiteral("smi"));
        // "smi" is found in Smith, SMITH and Smithers. Ben Cole drops out, which takes the In
        // count from 2 to 1 and leaves the two Out.
        QCOMPARE(shown(), (QStringList{"1 In CP1", "2 Out Finish", "5 Out Finish"}));
        QCOMPARE(d->Highlight(1, 2), QStringLiteral("smi"));
        QCOMPARE(d->LabelInCount->text(), QStringLiteral("1"));
        QCOMPARE(d->LabelOutCount->text(), QStringLiteral("2"));
        // In the search field Escape empties the text, and the four rows of the chosen places come
        // back.
        QTest::keyClick(d->EditFilter, Qt::Key_Escape);
        QCOMPARE(d->EditFilter->text(), QString());
        QCOMPARE(shown().size(), 4);
        d->close();
    }
};

VELMORA_TEST_MAIN(TestRaceDialogs)
#include "tst_racedialogs.moc"
