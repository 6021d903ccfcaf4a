/*
 * Checks event-list presets at two levels. Most slots call the static functions of
 * EventListPresets directly: text is built from event names and a selection, written to a
 * temporary folder, then loaded and compared field by field. The last slot drives the same save
 * and load through the settings form's buttons, where a preset must bring back three things
 * together: the catalogue's type bits, the check boxes and the sheet choices. That slot needs the
 * centre's registry values, the catalogue form and the members in place before the settings form
 * is made.
 */
#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Regedit.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/RegistryStore.h"
#include "settings/EventListPresets.h"
#include "settings/SettingsEventListBox.h"
#include "settings/SettingsPresetBox.h"
#include "settings/vlmSettings.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

using Row = TvlmSettingsForm::s_sheet_row;
using Cell = TvlmSettingsForm::s_sheet_cell;

// Event-list presets: the file's lines, reading back what was written,
// refusing foreign and hostile files, safe preset names, and the settings
// screen's Save, Load, Apply and Delete over a store and a member list.
class TestEventListPresets : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Rows of unequal length, F with two age groups and M with one, so that a cell filed under the
    // wrong row shows up in a comparison. The number beside each event is its choice, 1 for chosen
    // and 0 for cleared.
    static EventListPresets::Selection twoRows()
    {
        return {Row{QStringLiteral("F"),
                    {Cell{QStringLiteral("10"), {{QStringLiteral("100m"), 1}, {QStringLiteral("Long Jump"), 0}}},
                     Cell{QStringLiteral("11"), {{QStringLiteral("100m"), 0}}}}},
                Row{QStringLiteral("M"), {Cell{QStringLiteral("10"), {{QStringLiteral("800m"), 1}}}}}};
    }
    // The number is the event's type bits. Position matters as well: it becomes the index in the
    // ES lines, so 100m is 0, Long Jump 1 and 800m 2.
    static EventListPresets::EventNames names()
    {
        return {{QStringLiteral("100m"), 0x02}, {QStringLiteral("Long Jump"), 0x08}, {QStringLiteral("800m"), 0x04}};
    }
    // Puts raw bytes on disk without going through SavePreset, so a test can load text the writer
    // would not produce. The file is closed when f goes out of scope, before the caller opens the
    // path. An empty path means the file could not be opened.
    QString write(const QString &file, const QByteArray &text)
    {
        const QString path = dir.filePath(file);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(text);
        return path;
    }
    // Reduces a selection to its row labels and cell counts, for example F with 2 and M with 1.
    // The events inside the cells are compared separately where they matter.
    static QList<QPair<QString, int>> rowCells(const EventListPresets::Selection &s)
    {
        QList<QPair<QString, int>> shape;
        for (const Row &r : s)
            shape.append({r.row, int(r.cells.size())});
        return shape;
    }

  private slots:
    void writesTheLinesInOrder()
    {
        const QByteArray text = EventListPresets::PresetText(names(), twoRows());
        // The order of the lines carries the structure: NG opens a row, NA opens a cell in that
        // row, and the RS lines that follow belong to that cell. The second NA,10 is therefore M's
        // and not F's. Types are written in decimal, and each line ends with a comma and CR LF.
        QCOMPARE(text, QByteArray("HVEventPreset,1,\r\n"
                                  "ES,0,100m,2,\r\n"
                                  "ES,1,Long Jump,8,\r\n"
                                  "ES,2,800m,4,\r\n"
                                  "NG,F,\r\n"
                                  "NA,10,\r\n"
                                  "RS,100m,1,\r\n"
                                  "RS,Long Jump,0,\r\n"
                                  "NA,11,\r\n"
                                  "RS,100m,0,\r\n"
                                  "NG,M,\r\n"
                                  "NA,10,\r\n"
                                  "RS,800m,1,\r\n"));
    }

    void readsBackWhatWasSaved()
    {
        const QString path = dir.filePath(QStringLiteral("meet.kdsp"));
        // A comma in a name stays inside its field.
        EventListPresets::EventNames saved = names();
        saved.append({QStringLiteral("Relay 4x100, mixed"), 0x02});
        QVERIFY(EventListPresets::SavePreset(path, saved, twoRows()));
        EventListPresets::EventNames loadedNames;
        EventListPresets::Selection loaded;
        QVERIFY(EventListPresets::LoadPreset(path, loadedNames, loaded));
        QCOMPARE(loadedNames, saved);
        // The shape is checked first because a failed QCOMPARE leaves the slot, so the at() calls
        // below are reached only when those rows and cells exist.
        QCOMPARE(rowCells(loaded), (QList<QPair<QString, int>>{{"F", 2}, {"M", 1}}));
        QCOMPARE(loaded.at(0).cells.at(0).events, twoRows().at(0).cells.at(0).events);
        QCOMPARE(loaded.at(0).cells.at(1).column, QStringLiteral("11"));
        QCOMPARE(loaded.at(1).cells.at(0).events, twoRows().at(1).cells.at(0).events);
    }

    void refusesFilesThatAreNoPreset_data()
    {
        // Each text fails at its first line: a right tag with another version, a different tag,
        // and no line at all. The first two carry a well-formed ES line after it, which must not
        // be enough to have the file accepted.
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("version 2") << QByteArray("HVEventPreset,2,\r\nES,0,100m,2,\r\n");
        QTest::newRow("other tag line") << QByteArray("Member,List,\r\nES,0,100m,2,\r\n");
        QTest::newRow("empty") << QByteArray();
    }
    void refusesFilesThatAreNoPreset()
    {
        QFETCH(QByteArray, text);
        const QString path = write(QStringLiteral("foreign.kdsp"), text);
        // Both outputs start out filled, so the comparisons after the load prove that a refused
        // file leaves the caller's data as it was.
        EventListPresets::EventNames n = names();
        EventListPresets::Selection s = twoRows();
        QVERIFY(!EventListPresets::LoadPreset(path, n, s));
        QCOMPARE(n, names());
        QCOMPARE(rowCells(s), rowCells(twoRows()));
        // Loading a file that is absent fails too, and must not create it as a side effect.
        QVERIFY(!EventListPresets::LoadPreset(dir.filePath(QStringLiteral("missing.kdsp")), n, s));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing.kdsp"))));
    }

    void skipsIndexesAndLinesThatDoNotFit()
    {
        // Three ES lines have an index that is too large, negative or past the limit, and are
        // dropped. The first RS has neither row nor cell, the NA after it has no row, and so the
        // second RS has no cell either. Reading continues past all of these and past the unknown
        // XX tag to the good lines at the end.
        const QString path = write(QStringLiteral("hostile.kdsp"), "HVEventPreset,1,\r\n"
                                                                   "ES,2147483647,Huge,2,\r\n"
                                                                   "ES,-1,Negative,2,\r\n"
                                                                   "ES,250,Beyond,2,\r\n"
                                                                   "ES,1,100m,2,\r\n"
                                                                   "RS,Orphan,1,\r\n"
                                                                   "NA,NoRow,\r\n"
                                                                   "RS,Orphan2,1,\r\n"
                                                                   "XX,anything,\r\n"
                                                                   "NG,F,\r\n"
                                                                   "NA,10,\r\n"
                                                                   "RS,100m,notanumber,\r\n");
        EventListPresets::EventNames n;
        EventListPresets::Selection s;
        // The last argument bounds the ES index: with 200, index 250 is dropped while 1 is kept.
        // Without a bound, an index like 2147483647 would ask for a list of that length.
        QVERIFY(EventListPresets::LoadPreset(path, n, s, 200));
        // Index 1 arrives without an index 0, so the gap is filled with a blank name of type 0 and
        // 100m keeps its place.
        QCOMPARE(n, (EventListPresets::EventNames{{QString(), 0}, {QStringLiteral("100m"), 2}}));
        QCOMPARE(rowCells(s), (QList<QPair<QString, int>>{{"F", 1}}));
        // A choice that is not a number is kept as 0, so the event stays in the cell but is not
        // chosen.
        QCOMPARE(s.at(0).cells.at(0).events, (QList<QPair<QString, int>>{{QStringLiteral("100m"), 0}}));
    }

    void presetNamesStayInTheirFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file"); // empty: refused
        QTest::newRow("plain") << "Spring Meet"
                               << "Spring Meet.kdsp";
        QTest::newRow("colon made safe") << "Meet: 1"
                                         << "Meet_ 1.kdsp";
        QTest::newRow("parent") << "../x" << QString();
        QTest::newRow("dots") << ".." << QString();
        QTest::newRow("backslash") << "a\\b" << QString();
        // A name of blanks only counts as empty.
        QTest::newRow("empty") << "  " << QString();
        QTest::newRow("hidden") << ".secret" << QString();
    }
    void presetNamesStayInTheirFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        const QString path = EventListPresets::PresetPath(dir.path(), name);
        QCOMPARE(path, file.isEmpty() ? QString() : dir.path() + QLatin1Char('/') + file);
        // PresetPath answers a refused name with an empty path, and SavePreset must fail on that
        // path instead of writing somewhere else.
        QVERIFY(!EventListPresets::SavePreset(EventListPresets::PresetPath(dir.path(), QStringLiteral("../x")), names(),
                                              twoRows()));
    }

    // The screen: Save, Load and Delete on the advanced panel.
    void theScreenSavesLoadsAppliesAndDeletes()
    {
        // The centre name and season decide the folder in which the presets are looked for below,
        // so both are stored before the form is made.
        RegistryWriteString(QStringLiteral("Centre Name"), QStringLiteral("Northside"));
        RegistryWriteString(QStringLiteral("Centre Season"), QStringLiteral("2024"));
        QVERIFY(RegistryStore::instance().flush());
        TRegForm = new TTRegForm;
        vlmMemberDataForm = new TvlmMemberDataForm();
        // Three members with repeated values: F and 10 each occur twice but must give one label
        // each, so the sheet has two rows and two columns. No member is M and 11, yet both labels
        // exist.
        for (const auto &[gender, age] : {QPair<QString, QString>{"F", "10"}, {"M", "10"}, {"F", "11"}}) {
            auto m = std::make_shared<s_member_data>();
            m->membershipnumber = gender + age;
            m->gender = gender;
            m->agegroup = age;
            vlmMemberDataForm->AddMember(m);
        }
        auto *form = vlmSettingsForm = new TvlmSettingsForm;
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        const QString folder = GetUserDataFolder(QStringLiteral("Northside"), QStringLiteral("2024"));
        // Presets left by an earlier run would add entries to the list and break the counts below.
        // The file name is appended directly, so the folder is expected to end in a separator.
        for (const QString &f : QDir(folder).entryList({QStringLiteral("*.kdsp")}))
            QFile::remove(folder + f);

        // The labels are the members' genders and age groups, without "Mix".
        QCOMPARE(*form->SheetRowLabels, (QStringList{"F", "M"}));
        QCOMPARE(*form->SheetColumnLabels, (QStringList{"10", "11"}));
        QVERIFY(!form->SheetEventNames.isEmpty());

        QComboBox *combo = form->BoxEventListPresets->ComboBoxEventListPresets;
        form->RefreshPresetList();
        // The C locale keeps the month name in English whatever the language of the system.
        const QString today = QLocale::c().toString(QDate::currentDate(), QStringLiteral("dd-MMM-yyyy"));
        // With no preset on disk, the list still offers one entry, a name made from today's date.
        QCOMPARE(combo->count(), 1);
        QCOMPARE(combo->currentText(), today);

        // Two events as this meet wants them, one choice cleared, saved.
        const QList<s_event_list_group> groups = SettingsEventListBox::EventListGroups(*TRegForm);
        // Both of the first two rows are read next, so the group must hold at least two.
        QVERIFY(groups.first().rows.size() >= 2);
        const int first = groups.first().rows.at(0).index;
        const int second = groups.first().rows.at(1).index;
        s_event_entry e = TRegForm->GetEvent(first);
        // Clears both bits of 0x06 before setting one, leaving the others alone: 0x0E becomes 0x08
        // and then 0x0A. The first event ends with 0x02 and the second with 0x04, so a load that
        // mixed them up would be seen.
        e.type = quint8((e.type & ~0x06) | 0x02);
        TRegForm->SetEvent(first, e);
        e = TRegForm->GetEvent(second);
        e.type = quint8((e.type & ~0x06) | 0x04);
        TRegForm->SetEvent(second, e);
        // The types were changed straight in the catalogue, so the grid and the sheet choices are
        // refilled before one choice is cleared by hand and the preset is saved.
        form->FillEventListGrid();
        form->RebuildRecordingSheetSelection(true);
        form->SheetSelection[0].cells[0].events[0].second = 0;
        const auto savedSelection = form->SheetSelection;
        combo->setEditText(QStringLiteral("Spring Meet"));
        form->BoxEventListPresets->ButtonEventListPresetsSave->click();
        QVERIFY(QFile::exists(folder + QStringLiteral("Spring Meet.kdsp")));
        QCOMPARE(combo->currentText(), QStringLiteral("Spring Meet"));
        QVERIFY(combo->findText(QStringLiteral("Spring Meet")) >= 0);

        // The selection changes; loading brings back boxes, catalogue and choices.
        e = TRegForm->GetEvent(first);
        // The first event loses both bits and the second gains 0x02 beside its 0x04. Loading must
        // therefore set a bit on one event and clear a bit on the other; merely adding the saved
        // bits would leave the second at 0x06.
        e.type = quint8(e.type & ~0x06);
        TRegForm->SetEvent(first, e);
        e = TRegForm->GetEvent(second);
        e.type = quint8(e.type | 0x02);
        TRegForm->SetEvent(second, e);
        form->FillEventListGrid();
        form->RebuildRecordingSheetSelection(true);
        form->BoxEventListPresets->ButtonEventListPresetsLoad->click();
        QTreeWidgetItem *row1 = form->BoxEventList->RowOfEvent(first);
        QTreeWidgetItem *row2 = form->BoxEventList->RowOfEvent(second);
        QCOMPARE(row1->checkState(SettingsEventListBox::SprintColumn), Qt::Checked);
        QCOMPARE(row1->checkState(SettingsEventListBox::PackColumn), Qt::Unchecked);
        QCOMPARE(row2->checkState(SettingsEventListBox::SprintColumn), Qt::Unchecked);
        QCOMPARE(row2->checkState(SettingsEventListBox::PackColumn), Qt::Checked);
        // Only the two bits under test are compared, as the event's other type bits depend on the
        // catalogue.
        QCOMPARE(TRegForm->GetEvent(first).type & 0x06, 0x02);
        QCOMPARE(TRegForm->GetEvent(second).type & 0x06, 0x04);
        QCOMPARE(form->SheetSelection.at(0).cells.at(0).events.at(0), savedSelection.at(0).cells.at(0).events.at(0));

        // A missing preset is told and changes nothing.
        const auto before = form->SheetEventNames;
        combo->setEditText(QStringLiteral("Nope"));
        // The answer is queued before the click because the message appears while the click is
        // being handled. The shown texts are cleared so that the check sees this message alone.
        DialogGateway::addAnswer(QStringLiteral("preset does not exist yet"), QStringLiteral("OK"), 1);
        DialogGateway::clearShownTexts();
        form->BoxEventListPresets->ButtonEventListPresetsLoad->click();
        QVERIFY(DialogGateway::shownTexts().contains(QStringLiteral("The Nope preset does not exist yet.")));
        QCOMPARE(form->SheetEventNames, before);

        // Delete takes the file away and the list falls back to today's date.
        combo->setEditText(QStringLiteral("Spring Meet"));
        form->BoxEventListPresets->ButtonEventListPresetsDelete->click();
        QVERIFY(!QFile::exists(folder + QStringLiteral("Spring Meet.kdsp")));
        QCOMPARE(combo->count(), 1);
        QCOMPARE(combo->itemText(0), today);

        // Torn down in the reverse order of creation, so the settings form goes while the members
        // and the catalogue still exist. The global pointers are reset so that none is left
        // pointing at a deleted form.
        delete form;
        vlmSettingsForm = nullptr;
        delete vlmMemberDataForm;
        vlmMemberDataForm = nullptr;
        delete TRegForm;
        TRegForm = nullptr;
    }
};

VELMORA_TEST_MAIN(TestEventListPresets)
#include "tst_eventlistpresets.moc"
