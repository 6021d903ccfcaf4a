/*
 * Exercises the shared helpers that fill combo boxes, look up catalogue events, turn lists into
 * text, compare GUIDs and wire handlers. Each test starts with a cleared settings store and a new
 * TTRegForm, reached through TRegForm, so event types set by one test do not leak into the next.
 * The event tests change types on that form, then read the effect back from a combo box or from
 * the store. A function ending in _data supplies rows to the function of the same name, which runs
 * once per row. The day folder tests use real folders below the test home path.
 */
#include "TestSupport.h"

#include "core/HandlerConnect.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "platform/RegistryStore.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>

#include <memory>

namespace {
QStringList items(const QComboBox &box)
{
    QStringList out;
    for (int i = 0; i < box.count(); ++i)
        out.append(box.itemText(i));
    return out;
}
// The return type has to be void, because QVERIFY leaves the function with a plain return. A
// failed open therefore ends touch() but not the test that called it, although the test is still
// marked as failed.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}
} // namespace

class TestSharedHelpers : public QObject
{
    Q_OBJECT

    std::unique_ptr<TTRegForm> form;

  private slots:
    // Runs before each test and each data row. The old form goes first, then the store is emptied,
    // and the new form is built last, so it cannot pick up a value such as "Event 75.type" saved
    // by an earlier test.
    void init()
    {
        form.reset();
        RegistryStore::instance().setLocation(QString());
        RegistryStore::instance().clear();
        form = std::make_unique<TTRegForm>();
        TRegForm = form.get();
    }
    void cleanup() { form.reset(); }

    void gatedComboListsSelectEventThenGatedEventsByName()
    {
        // An event with both type bits must still be listed for a gated fill, so the filter has to
        // test the bit and not compare the whole value.
        form->SetEventType(27, EventTypeGated | EventTypeNonGated); // "60m"
        form->SetEventType(129, EventTypeGated);                    // "Multi"
        form->SetEventType(81, EventTypeGated);                     // "eggNspoon"
        QComboBox box;
        FillEventComboBox(&box, EventTypeGated);
        // The placeholder stays on top and the rest is sorted by text, not by number, which puts
        // "100m" before "60m". Case is ignored: a case-sensitive sort would put "Multi" before
        // "eggNspoon".
        QCOMPARE(items(box), (QStringList{"Select Event", "100m", "200m", "60m", "eggNspoon", "Multi"}));
        QCOMPARE(box.currentIndex(), 0);
        QVERIFY(!EventOfComboItem(&box, 0).has_value());
        // Row 3 of the box is "60m", which is entry 27 of the catalogue. Rows and catalogue
        // indexes differ, so callers get from one to the other through EventOfComboItem.
        QCOMPARE(EventOfComboItem(&box, 3)->guid, BuiltInEvents[27].guid);

        // The shown event stays selected across a refill when still listed.
        box.setCurrentIndex(4);
        // Taking the gated bit from entry 2 removes a row above the selection. "eggNspoon" moves
        // from row 4 to row 3, so restoring the old row number would select "Multi" instead.
        form->SetEventType(2, EventTypeNonGated);
        FillEventComboBox(&box, EventTypeGated);
        QCOMPARE(box.currentText(), QStringLiteral("eggNspoon"));
        QCOMPARE(box.count(), 5);
    }

    void selectingAnUnlistedEventOffersIt()
    {
        QComboBox box;
        // The box starts empty and "800m" is not gated yet. Selecting it has to fill the box, add
        // the event and select it.
        SelectEventInComboBox(&box, QStringLiteral("800m"), EventTypeGated);
        QCOMPARE(box.currentText(), QStringLiteral("800m"));
        // The gated bit is added to the type and the non-gated bit is kept, so the event does not
        // drop out of non-gated lists.
        QCOMPARE(int(form->GetEvent(75).type), EventTypeGated | EventTypeNonGated);
        // The change is also saved: the stored number 6 is the two type bits combined.
        QCOMPARE(RegistryStore::instance().readDWord(QStringLiteral("Software/HalvernSystems/Events"),
                                                     QStringLiteral("Event 75.type")),
                 6u);
        // Found ignoring case in the box.
        SelectEventInComboBox(&box, QStringLiteral("100M"), EventTypeGated);
        QCOMPARE(box.currentText(), QStringLiteral("100m"));
        // Unknown: nothing changes, "Select Event" is selected.
        SelectEventInComboBox(&box, QStringLiteral("Caber Toss"), EventTypeGated);
        QCOMPARE(box.currentText(), QStringLiteral("Select Event"));
        // The four rows are the placeholder, "100m", "200m" and the "800m" added above. The
        // unknown name has added none.
        QCOMPARE(box.count(), 4);
    }

    void catalogueLookups()
    {
        QVERIFY(!FindEventByName(QStringLiteral("Select Event")).has_value());
        // The two lookups treat the placeholder differently: the index search finds it at 0, while
        // FindEventByName reports no event. An index of 0 therefore does not mean a real event was
        // found.
        QCOMPARE(FindEventIndexByName(QStringLiteral("Select Event")), 0);
        // Catalogue names are matched with case, unlike the combo box search, which accepts "100M"
        // for "100m".
        QCOMPARE(FindEventIndexByName(QStringLiteral("long jump")), -1);
        QCOMPARE(FindEventIndexByName(QStringLiteral("Long Jump")), 86);
        QCOMPARE(FindEventByName(QStringLiteral("TJ"))->guid, BuiltInEvents[124].guid);
        QCOMPARE(FindEventByGuid(BuiltInEvents[7].guid)->name, QStringLiteral("145m"));
        QVERIFY(!FindEventByGuid(QString()).has_value()); // entry 0 has no GUID but is never returned
        QCOMPARE(GetEventGuidByName(QStringLiteral("Select Event")), QString());
        QCOMPARE(GetEventGuidByName(QStringLiteral("HJ")), BuiltInEvents[108].guid);
        QCOMPARE(GetEventNameByIndex(0), QString());
        // 131 is the last valid index. Values past either end give an empty name and must not
        // reach the array.
        QCOMPARE(GetEventNameByIndex(131), QStringLiteral("Medley"));
        QCOMPARE(GetEventNameByIndex(132), QString());
        QCOMPARE(GetEventNameByIndex(-4), QString());
    }

    void ageRange_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("text");
        // The lowest and highest ages form the text whatever the order of the list, and 13
        // disappears inside the range.
        QTest::newRow("range") << QStringList{"12", "14", "13"} << "12-14";
        QTest::newRow("one") << QStringList{"15"} << "15";
        // Blanks around a number are accepted. "1 3" must not be read as 1, which would turn the
        // result into "1-14".
        QTest::newRow("padded") << QStringList{" 12", "14\t", "1 3"} << "12-14";
        QTest::newRow("wide") << QStringList{"12", "120"} << "12-120";
        // 120 can close a range, as in the row above, but on its own it yields no text.
        QTest::newRow("too old") << QStringList{"120"} << "";
        QTest::newRow("no numbers") << QStringList{"0", "x", "-3"} << "";
        QTest::newRow("empty") << QStringList{} << "";
    }
    void ageRange()
    {
        QFETCH(QStringList, list);
        QFETCH(QString, text);
        QCOMPARE(FormatAgeRange(&list), text);
    }

    void genderSummary_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("text");
        QTest::newRow("mixed") << QStringList{"M", "Girls"} << "Mixed";
        // Entries are matched with case: "Male" counts, "male" does not, and a list with no known
        // entry gives an empty text.
        QTest::newRow("lower case") << QStringList{"male"} << "";
        QTest::newRow("boys") << QStringList{"Boys", "Male"} << "Male";
        QTest::newRow("female") << QStringList{"F"} << "Female";
        QTest::newRow("mixed entry") << QStringList{"Mixed"} << "Mixed";
    }
    void genderSummary()
    {
        QFETCH(QStringList, list);
        QFETCH(QString, text);
        QCOMPARE(FormatGenderSummary(&list), text);
    }

    void nullListsAreLeftAlone()
    {
        QCOMPARE(FormatAgeRange(nullptr), QString());
        QCOMPARE(FormatGenderSummary(nullptr), QString());
        FillResultStatusList(nullptr);
        QStringList statuses{"x"};
        FillResultStatusList(&statuses);
        // The old "x" is gone, so the list is replaced and not appended to.
        QCOMPARE(statuses, (QStringList{"OK", "DNF", "DSQ", "Participate"}));
    }

    void stringLists_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QStringList>("result");
        // Text that is not a number keeps its position and the numbers are sorted into the places
        // around it. Here "x" stays second while 10, 2 and 1 become 1, 2 and 10.
        QTest::newRow("numeric") << "numeric" << QStringList{"10", "x", "2", "1"} << QStringList{"1", "x", "2", "10"};
        // A negative entry is treated like text: "-1" stays in the middle and 5 and 3 change
        // places.
        QTest::newRow("numeric negative stays")
            << "numeric" << QStringList{"5", "-1", "3"} << QStringList{"3", "-1", "5"};
        // Duplicates are found ignoring case and the spelling that came first survives: "b"
        // precedes "B" and "A" precedes "a". The result is also sorted.
        QTest::newRow("duplicates") << "dedupe" << QStringList{"b", "A", "a", "B"} << QStringList{"A", "b"};
        QTest::newRow("no duplicates") << "dedupe" << QStringList{"c", "a", "b"} << QStringList{"a", "b", "c"};
    }
    void stringLists()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, list);
        QFETCH(QStringList, result);
        if (operation == "numeric")
            SortNumericStrings(list);
        else
            RemoveDuplicateStrings(list);
        QCOMPARE(list, result);
    }

    void divisionCombo()
    {
        QComboBox box;
        FillDivisionComboBox(&box);
        QCOMPARE(items(box), (QStringList{"--", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "R", "N"}));
        QCOMPARE(box.currentText(), QStringLiteral("--"));
        box.setCurrentIndex(3);
        FillDivisionComboBox(&box);
        QCOMPARE(box.currentText(), QStringLiteral("C"));
        QCOMPARE(box.count(), 13);
    }

    void dayFolders()
    {
        const QString root = TestSupport::homePath() + QStringLiteral("/days/");
        QComboBox box;
        QDir().mkpath(root);
        // With no day to offer, the helper returns false but still leaves one explanatory row in
        // the box, so callers must check the result and not the row count.
        QVERIFY(!FillDayFolderCombo(root, QString(), &box));
        QCOMPARE(items(box), QStringList{"None Available"});

        touch(root + "16-05-2019/race.kdc");
        touch(root + "02-01-2020/race.kdc");
        QDir().mkpath(root + "10-05-2019"); // empty
        touch(root + ".hidden/race.kdc");   // never listed
        touch(root + "Network Backup/FINISHPC/16-05-2019/race.kdc");
        touch(root + "Network Backup/FINISHPC/01-05-2019/other.kdc");
        QVERIFY(FillDayFolderCombo(root, QString(), &box));
        // Days run from newest to oldest by date. Sorting the text in descending order would put
        // "16-05-2019" before "02-01-2020". For the same day, the backup copy comes before the
        // local folder.
        QCOMPARE(items(box), (QStringList{"02-01-2020", "16-05-2019 - FINISHPC", "16-05-2019", "10-05-2019",
                                          "01-05-2019 - FINISHPC"}));
        QCOMPARE(box.currentIndex(), 0);

        // Naming a file keeps just the days that contain it, which drops the empty folder and the
        // backup day holding other.kdc.
        QVERIFY(FillDayFolderCombo(root, QStringLiteral("race.kdc"), &box));
        QCOMPARE(items(box), (QStringList{"02-01-2020", "16-05-2019 - FINISHPC", "16-05-2019"}));

        // Only folders that hold something; "Network Backup" itself is not a day.
        QVERIFY(FillDayFolderCombo(root, QString(), &box, true));
        QVERIFY(!items(box).contains("10-05-2019"));
        QVERIFY(items(box).contains("01-05-2019 - FINISHPC"));
        QVERIFY(!items(box).contains("Network Backup"));
    }

    // A refill announces no passing item: one signal for a changed
    // selection, none when the selection stays.
    void refillsSignalOnceAtTheEnd()
    {
        const QString root = TestSupport::homePath() + QStringLiteral("/quiet/");
        touch(root + "16-05-2019/race.kdc");
        touch(root + "02-01-2020/race.kdc");
        QComboBox events, divisions, days;
        QStringList seen;
        // All three boxes write to the same list, so it is cleared after each step to keep their
        // signals apart.
        for (QComboBox *box : {&events, &divisions, &days})
            connect(box, &QComboBox::currentTextChanged, this, [&seen](const QString &t) { seen << t; });

        FillEventComboBox(&events, EventTypeGated);
        QCOMPARE(seen, QStringList{"Select Event"});
        seen.clear();
        events.setCurrentIndex(2);
        seen.clear();
        FillEventComboBox(&events, EventTypeGated);
        SelectEventInComboBox(&events, events.currentText(), EventTypeGated);
        QCOMPARE(seen, QStringList());

        FillDivisionComboBox(&divisions);
        QCOMPARE(seen, QStringList{"--"});
        seen.clear();
        divisions.setCurrentIndex(3);
        seen.clear();
        FillDivisionComboBox(&divisions);
        QCOMPARE(seen, QStringList());

        QVERIFY(FillDayFolderCombo(root, QString(), &days));
        QCOMPARE(seen, QStringList{"02-01-2020"});
        seen.clear();
        QSignalSpy indexes(&days, &QComboBox::currentIndexChanged);
        days.setCurrentIndex(1);
        QVERIFY(FillDayFolderCombo(root, QString(), &days));
        // The first text comes from the manual selection and the second from the refill. Unlike
        // the event and division boxes, this one returns to the newest day.
        QCOMPARE(seen, (QStringList{"16-05-2019", "02-01-2020"}));
        QCOMPARE(indexes.size(), 2);
    }

    void monitorRectIsTheWorkAreaOfOneScreen()
    {
        // With several screens the expected area would depend on how they are arranged. With one,
        // even a rectangle far outside it must map to that screen.
        if (QGuiApplication::screens().size() != 1)
            QSKIP("needs exactly one screen");
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(GetMonitorRectAtPoint(QRect(5000, 5000, 10, 10)), area);
        QVERIFY(!area.isEmpty());
    }

    // A helper that wires a control to the handler it was given refuses an
    // empty one: the click then does nothing instead of ending the program.
    void emptyHandlerIsRefused()
    {
        QPushButton button;
        button.show();
        button.setObjectName(QStringLiteral("ButtonMinimize"));
        QSignalSpy pressed(&button, &QPushButton::clicked);
        // A typed variable is needed because a bare nullptr would not tell the template which
        // member function type to deduce.
        void (QWidget::*none)() = nullptr;
        // This must precede the call that logs. The test also fails if the message does not
        // appear, so the refusal has to name the button.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("ButtonMinimize.*no handler")));
        QVERIFY(!ConnectHandler(&button, &QPushButton::clicked, &button, none));
        button.click();
        // The spy proves that the click was really delivered, so the button staying visible is due
        // to the refused handler.
        QCOMPARE(pressed.count(), 1);
        QVERIFY(button.isVisible());

        QVERIFY(ConnectHandler(&button, &QPushButton::clicked, &button, &QWidget::hide));
        button.click();
        QVERIFY(button.isHidden());
    }

    void guids_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("match");
        const QString g = "6d8a7db5-1954-5b7c-8692-9e6c568d5843";
        QTest::newRow("empty and zero") << ""
                                        << "00000000-0000-0000-0000-000000000000" << true;
        QTest::newRow("blank and empty") << "   "
                                         << "" << true;
        QTest::newRow("same") << g << g << true;
        QTest::newRow("different") << g << "ab33f041-e2a2-583b-83a7-c0e26395a123" << false;
        // The comparison is by exact text, so callers must keep the letter case of stored GUIDs
        // unchanged.
        QTest::newRow("letter case") << g << g.toUpper() << false;
        QTest::newRow("one empty") << g << "" << false;
    }
    void guids()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, match);
        QCOMPARE(GuidsMatch(a, b), match);
        // Swapping the arguments checks that the blank and zero rules apply to both sides.
        QCOMPARE(GuidsMatch(b, a), match);
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included after it for the
// Q_OBJECT code to be built.
VELMORA_TEST_MAIN(TestSharedHelpers)
#include "tst_sharedhelpers.moc"
