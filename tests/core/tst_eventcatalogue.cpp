/*
 * Pins the built-in table of 132 events and the way a TTRegForm hands out, adds, replaces and
 * resets the entries of its event list. Each test starts from an emptied RegistryStore and a new
 * form, so the list begins with the built-in entries. Changes go in through the form and are then
 * checked in memory with GetEvent and, in several tests, as values in the store too. Tests with a
 * _data partner run once per row.
 */
#include "TestSupport.h"

#include "core/Hv_event_list.h"
#include "core/Registry.h"
#include "platform/RegistryStore.h"

#include <QRegularExpression>
#include <QSet>

#include <memory>

namespace {
RegistryStore &store()
{
    return RegistryStore::instance();
}
// Value names under this key are built from the list index and the field, as in "Event 132.uom";
// the count stands beside them as "New Event Count".
const QString kEvents = QStringLiteral("Software/HalvernSystems/Events");
} // namespace

class TestEventCatalogue : public QObject
{
    Q_OBJECT

    std::unique_ptr<TTRegForm> form;

  private slots:
    // Qt Test calls this before every test function and every data row, so an entry changed by one
    // run cannot show up in the next.
    void init()
    {
        form.reset();
        store().setLocation(QString());
        store().clear();
        // Built only after the store is emptied, so that no value left by an earlier test can
        // reach the new list.
        form = std::make_unique<TTRegForm>();
        // The global only borrows the form; ownership stays with the unique_ptr member.
        TRegForm = form.get();
    }
    void cleanup() { form.reset(); }

    void builtInTable()
    {
        QCOMPARE(int(BuiltInEvents.size()), 132);
        // Position 0 holds a prompt and not an event: it has no guid, unit or category, which is
        // why the loop below starts at 1.
        const s_event_entry &first = BuiltInEvents[0];
        QCOMPARE(first.name, QStringLiteral("Select Event"));
        QVERIFY(first.guid.isEmpty() && first.uom.isEmpty() && first.category.isEmpty());
        QCOMPARE(int(first.type), 1);
        QCOMPARE(int(first.default_type), 1);
        QCOMPARE(int(first.record_type), 0);
        // Lower-case hex only, without braces, and anchored at both ends, so a guid in another
        // spelling fails.
        const QRegularExpression guidForm(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        QSet<QString> guids, names;
        for (int i = 1; i < 132; ++i) {
            const s_event_entry &e = BuiltInEvents[i];
            QVERIFY2(guidForm.match(e.guid).hasMatch(), qPrintable(e.name));
            QVERIFY(!e.uom.isEmpty());
            // These seven fields start out blank in the table. Category is left out of the check
            // because an event may lack one, as "OnTrack" at 125 does.
            QVERIFY(e.centre_guid.isEmpty() && e.rulesID.isEmpty() && e.rules.isEmpty() && e.improvement.isEmpty() &&
                    e.viewOrder.isEmpty() && e.useStatus.isEmpty() && e.subCategory.isEmpty());
            guids.insert(e.guid);
            names.insert(e.name);
        }
        // A set drops duplicates, so 131 members from positions 1 to 131 prove that no two events
        // share a guid; one repeat would leave 130. The names are held to the same rule.
        QCOMPARE(guids.size(), 131);
        QCOMPARE(names.size(), 131);
    }

    void builtInEntries_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("uom");
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("defaultType");
        QTest::addColumn<int>("recordType");
        QTest::newRow("1") << 1 << "100H"
                           << "ss.ss"
                           << "running" << 1 << 2 << 1;
        QTest::newRow("2") << 2 << "100m"
                           << "ss.ss"
                           << "running" << 2 << 2 << 1;
        QTest::newRow("29") << 29 << "60m M/Hurdles"
                            << "ss.ss"
                            << "running" << 1 << 2 << 1;
        QTest::newRow("46") << 46 << "1500cc"
                            << "mm.ss.ss"
                            << "running" << 1 << 4 << 1;
        QTest::newRow("75") << 75 << "800m"
                            << "m.ss.ss"
                            << "running" << 4 << 4 << 1;
        QTest::newRow("81") << 81 << "eggNspoon"
                            << "ss.ss"
                            << "running" << 1 << 8 << 1;
        QTest::newRow("82") << 82 << "Vortex"
                            << "m.mm"
                            << "throwing" << 1 << 8 << 1;
        QTest::newRow("86") << 86 << "Long Jump"
                            << "m.mm"
                            << "jumping" << 1 << 8 << 2;
        QTest::newRow("92") << 92 << "Walk"
                            << "mm.ss.ss"
                            << "running" << 1 << 8 << 1;
        QTest::newRow("94") << 94 << "SP"
                            << "mm.mm"
                            << "throwing" << 8 << 8 << 2;
        QTest::newRow("108") << 108 << "HJ"
                             << "m.mm"
                             << "jumping" << 1 << 8 << 2;
        QTest::newRow("119") << 119 << "LJ"
                             << "m.mm"
                             << "jumping" << 8 << 8 << 2;
        QTest::newRow("124") << 124 << "TJ"
                             << "mm.mm"
                             << "jumping" << 8 << 8 << 2;
        QTest::newRow("125") << 125 << "OnTrack"
                             << "mm.mm"
                             << "" << 1 << 8 << 2;
        QTest::newRow("131") << 131 << "Medley"
                             << "mm.mm"
                             << "running" << 1 << 4 << 1;
    }
    void builtInEntries()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, uom);
        QFETCH(QString, category);
        QFETCH(int, type);
        QFETCH(int, defaultType);
        QFETCH(int, recordType);
        const s_event_entry &e = BuiltInEvents[index];
        QCOMPARE(e.name, name);
        QCOMPARE(e.uom, uom);
        QCOMPARE(e.category, category);
        QCOMPARE(int(e.type), type);
        QCOMPARE(int(e.default_type), defaultType);
        QCOMPARE(int(e.record_type), recordType);
        // With nothing stored, the form must hand out the table's entry unchanged.
        QCOMPARE(form->GetEvent(index), e);
    }

    void getEventOutsideTheListIsEmpty_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("-1") << -1;
        // The last valid index is 131, so 132 is the first one past the end.
        QTest::newRow("length") << 132;
        QTest::newRow("far") << 100000;
    }
    void getEventOutsideTheListIsEmpty()
    {
        QFETCH(int, index);
        // A bad index yields a default-constructed entry, so callers get blank fields and not a
        // failure.
        QCOMPARE(form->GetEvent(index), s_event_entry());
    }

    void appendWithoutResultFormatIsRefused()
    {
        // Name and guid are set but uom is left empty, and that alone makes the append fail; the
        // same entry with a uom is accepted in the next test.
        s_event_entry e;
        e.name = QStringLiteral("Hammer");
        e.guid = QStringLiteral("g1");
        // An index equal to the list's length asks for an append.
        form->SetEvent(132, e);
        QCOMPARE(form->EventList.size(), 132);
        QCOMPARE(form->NewEventCount, 132);
        QCOMPARE(store().kind(kEvents, QStringLiteral("Event 132.name")), RegistryStore::Kind::Missing);
        // Starts at the very index a successful append would report, so the check below passes
        // only if StoreEvent overwrites it on refusal.
        int stored = 132;
        form->StoreEvent(132, &stored, e);
        QVERIFY(stored != 132);
    }

    void appendAddsAndWrites()
    {
        s_event_entry e;
        e.name = QStringLiteral("Hammer");
        e.guid = QStringLiteral("g1");
        e.uom = QStringLiteral("mm.cm");
        e.type = 8;
        // No valid index is negative, so the 132 checked below can only have come from StoreEvent.
        int stored = -5;
        form->StoreEvent(132, &stored, e);
        QCOMPARE(stored, 132);
        QCOMPARE(form->NewEventCount, 133);
        QCOMPARE(form->GetEvent(132), e);
        QCOMPARE(store().readString(kEvents, QStringLiteral("Event 132.uom")), QStringLiteral("mm.cm"));
        QCOMPARE(store().readDWord(kEvents, QStringLiteral("New Event Count")), 133u);
    }

    void appendOfAKnownEventUpdatesIt()
    {
        // A copy of entry 5 with two fields changed is offered as an append. It must be recognised
        // and written back to position 5, with 5 reported and the list still 132 long.
        s_event_entry e = BuiltInEvents[5];
        e.rules = QStringLiteral("three attempts");
        e.category = QStringLiteral("jumping");
        int stored = -1;
        form->StoreEvent(132, &stored, e);
        QCOMPARE(stored, 5);
        QCOMPARE(form->EventList.size(), 132);
        QCOMPARE(form->GetEvent(5), e);
        QCOMPARE(store().readString(kEvents, QStringLiteral("Event 5.rules")), QStringLiteral("three attempts"));
        QCOMPARE(store().kind(kEvents, QStringLiteral("Event 132.name")), RegistryStore::Kind::Missing);
    }

    void setEventReplacesTheWholeEntry()
    {
        // Replacing at an existing position accepts an entry without a uom, unlike an append.
        // Fields left unset overwrite the old ones, so the guid of entry 3 ends up empty in the
        // store too.
        s_event_entry e;
        e.name = QStringLiteral("Renamed");
        e.type = 4;
        form->SetEvent(3, e);
        QCOMPARE(form->GetEvent(3), e);
        QCOMPARE(store().readString(kEvents, QStringLiteral("Event 3.name")), QStringLiteral("Renamed"));
        QCOMPARE(store().readString(kEvents, QStringLiteral("Event 3.guid")), QString());
    }

    void defaultSelection()
    {
        {
            // The inner block ends the batch before the defaults are restored. The seed 0x0E is 8
            // + 4 + 2, which equals none of the expected values 1, 2, 4 and 9, so an entry that
            // was passed over would be noticed.
            RegistryBatch seed;
            for (int i = 0; i < 132; ++i)
                form->SetEventType(i, 0x0E);
        }
        form->RestoreDefaultEventSelection();
        for (int i = 0; i < 132; ++i) {
            int expected = 1;
            // Every entry falls back to 1 apart from these: positions 2 and 10 get 2, position 75
            // gets 4, and the three field events get 9, which is 8 together with 1.
            if (i == 2 || i == 10)
                expected = 2;
            else if (i == 75)
                expected = 4;
            else if (i == 86 || i == 83 || i == 87)
                expected = 9; // "Long Jump", "Shot Put", "Triple Jump"
            QCOMPARE(int(form->GetEvent(i).type), expected);
            QCOMPARE(store().readDWord(kEvents, QStringLiteral("Event %1.type").arg(i)), quint32(expected));
        }
    }

    void fieldEventsFallBackWhenNamesAreMissing()
    {
        // Renaming entry 86 takes "Long Jump" away from its usual place, so the search by name
        // finds it at position 0 only and position 119, "LJ", must be used instead.
        s_event_entry e = form->GetEvent(86);
        e.name = QStringLiteral("Long Jump (old)");
        form->SetEvent(86, e);
        // "Long Jump" only at position 0 does not count.
        s_event_entry zero = form->GetEvent(0);
        zero.name = QStringLiteral("Long Jump");
        form->SetEvent(0, zero);
        // Entry 119 is built in with type 8, so it is lowered to 1 first; otherwise the check for
        // 8 would pass even if the call did nothing.
        form->SetEventType(119, 1);
        form->SetEventType(0, 1);
        form->RestoreDefaultFieldEvents();
        QCOMPARE(int(form->GetEvent(119).type), 8);
        QCOMPARE(int(form->GetEvent(0).type), 1);
        QCOMPARE(int(form->GetEvent(83).type) & 0x08, 0x08); // "Shot Put" found by name
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so the output of moc has to be included
// after it.
VELMORA_TEST_MAIN(TestEventCatalogue)
#include "tst_eventcatalogue.moc"
