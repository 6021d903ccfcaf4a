/*
 * Drives one settings form through clicks, key presses and sent events, then checks what reached
 * the settings store, the shared TRegForm object and the unit table. initTestCase seeds the store
 * first and builds TRegForm and the form on top of it, and both live until cleanupTestCase. The
 * tests find controls by object name and read values back through stored and storedText, past the
 * form's own state. Qt Test runs the slots in the order they are declared, and changes made by one
 * test stay for the next. The two tests that check the seeded values therefore have to come before
 * those that overwrite them.
 */
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/Appversion.h"
#include "core/Regedit.h"
#include "core/Registry.h"
#include "core/TClickImage.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "platform/RegistryStore.h"
#include "radio/Unitdata.h"
#include "settings/SettingsEventListBox.h"
#include "settings/SettingsGeneralBox.h"
#include "settings/SettingsHelpBox.h"
#include "settings/SettingsPrintingBox.h"
#include "settings/SettingsWebBox.h"
#include "settings/vlmSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

// The settings screen offscreen, over a settings store prepared in its file:
// loading, each kind of control writing its setting, the tabs, the working
// copies written at close, the Event List tab, the lock, the links and the
// support archive, and the mouse-over help.
class TestSettingsScreen : public QObject
{
    Q_OBJECT

    TvlmSettingsForm *form = nullptr;
    // Addresses caught by recordUrl in click order; the links test empties it before it starts
    // clicking.
    QStringList opened;

    // Searches the whole form by object name and type, so controls on tabs not in front are found
    // too. The warning names the missing control in the log before a null goes back to the caller.
    template <typename T> T *control(const QString &name) const
    {
        T *c = form->findChild<T *>(name);
        if (!c)
            qWarning("no control %s", qPrintable(name));
        return c;
    }
    static qint32 stored(const QString &subKey, const QString &name)
    {
        // Preset to a number that no test expects, so a read that leaves it untouched shows up as
        // a failed comparison and not as a plausible 0.
        qint32 v = -12345;
        RegistryReadInteger(subKey, name, v);
        return v;
    }
    static QString storedText(const QString &name)
    {
        QString v;
        RegistryReadString(name, v);
        return v;
    }
    // Closes and shows the same form object, so a test sees both what closing writes and what
    // showing sets up again.
    void reopen()
    {
        form->close();
        form->show();
    }

  public slots:
    // Called by name through the meta-object system, so it must stay a slot and keep the name
    // given to setUrlHandler. It is kept apart from the private slots because Qt Test looks for
    // test functions there.
    void recordUrl(const QUrl &url) { opened << url.toString(); }

  private slots:
    // The order matters: the values go into the store, the store is flushed, and then TRegForm and
    // the form are built. Values written after that point would not test loading.
    void initTestCase()
    {
        // The store as a centre left it, with two values the screen cannot show.
        RegistryWriteInteger(QStringLiteral("Warn Multiple"), 1);
        // Race type off with division on is the pair that gives a ticked but disabled division box
        // in the load test.
        RegistryWriteInteger(QStringLiteral("Show Race Type"), 0);
        RegistryWriteInteger(QStringLiteral("Show Division"), 1);
        RegistryWriteInteger(QStringLiteral("Start Ignore Period"), 15);
        RegistryWriteInteger(QStringLiteral("Start Mic Sensitivity"), 3);
        RegistryWriteInteger(QStringLiteral("Unit Start Sound"), 1);
        RegistryWriteInteger(QStringLiteral("Print Lane Summary"), 1);
        // This text, paper size 5 below and 9 copies are not among the choices the lists offer.
        // The first two get rewritten on loading, while the copy count stays 9 in the store and is
        // shown as 5.
        RegistryWriteString(QStringLiteral("SMR Age Text"), QStringLiteral("Bogus"));
        RegistryWriteInteger(QStringLiteral("SMR Print Paper Size"), 5);
        RegistryWriteInteger(QStringLiteral("Print Copies"), 9);
        // Name and season are joined for the Web tab's title, giving "Northside - 2024".
        RegistryWriteString(QStringLiteral("Centre Name"), QStringLiteral("Northside"));
        RegistryWriteString(QStringLiteral("Centre Season"), QStringLiteral("2024"));
        QVERIFY(RegistryStore::instance().flush());
        TRegForm = new TTRegForm;
        form = vlmSettingsForm = new TvlmSettingsForm;
        form->show();
        // Later tests click and type into the form, which needs a window that is really on screen,
        // even with an offscreen platform.
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }
    // Takes things down in reverse: the URL handler that points at this object, then the form,
    // then the TRegForm it was built over.
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        delete form;
        vlmSettingsForm = nullptr;
        delete TRegForm;
        TRegForm = nullptr;
    }

    // The shown column holds "on" or "off" for a box, with " disabled" added when it is greyed,
    // and the plain text for a list or label. The rows for unknown warnings and the place
    // background have no seeded value, so they check the defaults.
    void loadsEveryControlFromTheStore_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("box on") << "CheckBoxWarnMultiple2"
                                << "on";
        QTest::newRow("box off") << "CheckBoxWarnUnknown2"
                                 << "off";
        QTest::newRow("default on") << "CheckBoxDrawPlaceBackground"
                                    << "on";
        QTest::newRow("division kept but disabled") << "CheckBoxShowDivision2"
                                                    << "on disabled";
        QTest::newRow("printing box") << "CheckBoxPrintLaneSummary"
                                      << "on";
        QTest::newRow("ignore period") << "ComboBoxStartIgnore2"
                                       << "15";
        QTest::newRow("mic") << "ComboBoxGunMicThreshold2"
                             << "High";
        // A stored 1 shows as Beep, yet the beep row of the start device test picks item 0, so the
        // stored number is not the list position here.
        QTest::newRow("unit start sound 1") << "ComboBoxUnitStartSound2"
                                            << "Beep";
        QTest::newRow("unknown age text") << "ComboBoxAgeText"
                                          << "Under #";
        QTest::newRow("unknown paper") << "ComboBoxPaperSize"
                                       << "A5";
        QTest::newRow("copies clamped") << "ComboBoxPrintCopies"
                                        << "5";
        QTest::newRow("web title") << "LabelLineTitle"
                                   << "Northside - 2024";
    }
    // Tries the name as a check box, then a list, then a label. If none matches, actual stays
    // empty and the comparison fails, as no row expects an empty text.
    void loadsEveryControlFromTheStore()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QString actual;
        if (auto *box = form->findChild<QCheckBox *>(name))
            actual = QString::fromLatin1(box->isChecked() ? "on" : "off") +
                     QString::fromLatin1(box->isEnabled() ? "" : " disabled");
        else if (auto *combo = form->findChild<QComboBox *>(name))
            actual = combo->currentText();
        else if (auto *label = form->findChild<QLabel *>(name))
            actual = label->text();
        QCOMPARE(actual, shown);
    }

    // Looks at the store after loading, where the previous test looked at the screen. It has to
    // run before the list test, which stores a copy count of 3 over the seeded 9.
    void valuesOutsideTheChoicesAreMendedOrLeft()
    {
        // Rewritten through the setters: the age text and the paper size.
        QCOMPARE(storedText(QStringLiteral("SMR Age Text")), QStringLiteral("Under"));
        // The seeded 5 has become 1, the number of A5, which agrees with the A5 shown in the load
        // test. A4 is 0.
        QCOMPARE(stored(QString(), QStringLiteral("SMR Print Paper Size")), 1);
        // Only shown clamped.
        QCOMPARE(stored(QString(), QStringLiteral("Print Copies")), 9);
    }

    // An empty subKey means the setting lies at the top level of the store; the others are read
    // from the RFID subkey.
    void eachBoxWritesItsSettingAtOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("subKey");
        QTest::addColumn<QString>("setting");
        QTest::newRow("warn unknown") << "CheckBoxWarnUnknown2"
                                      << ""
                                      << "Warn Unknown";
        QTest::newRow("remember units") << "CheckBoxRememberUnits2"
                                        << ""
                                        << "Remember Units";
        QTest::newRow("trigger tone") << "CheckBoxTriggerTone"
                                      << ""
                                      << "Trigger Tone";
        QTest::newRow("secondary race") << "CheckBoxNextRace2"
                                        << ""
                                        << "Simultaneous Races";
        QTest::newRow("in/out counts") << "CheckBoxMemberInOut"
                                       << "RFID"
                                       << "RFID InOut Count";
        QTest::newRow("lap as wave") << "CheckBoxLapsAsWave"
                                     << "RFID"
                                     << "RFID Use Lap and Wave Time";
        QTest::newRow("race summary") << "CheckBoxPrintRaceSummary"
                                      << ""
                                      << "Print Race Summary";
        QTest::newRow("club details") << "CheckBoxPrintRaceSummaryClub"
                                      << ""
                                      << "Print club details in race summary";
        QTest::newRow("upload triggers") << "CheckBoxRFIDUpload"
                                         << "RFID"
                                         << "RFID Upload Results";
    }
    // Clicks the box twice and checks the store after each click. A box that starts off must store
    // 1 and then 0, so the setting ends as it began and later tests are not disturbed.
    void eachBoxWritesItsSettingAtOnce()
    {
        QFETCH(QString, name);
        QFETCH(QString, subKey);
        QFETCH(QString, setting);
        // A box is visible only while its tab is in front, so the tab is worked out from the name:
        // the CheckBoxPrint prefix means Printing, the upload box is on Web, and the remaining
        // rows are on General.
        form->SelectTabByName(name.startsWith(QLatin1String("CheckBoxPrint")) ? TvlmSettingsForm::TabPrinting
                              : name == QLatin1String("CheckBoxRFIDUpload")   ? TvlmSettingsForm::TabWeb
                                                                              : TvlmSettingsForm::TabGeneral);
        auto *box = control<QCheckBox>(name);
        QVERIFY(box && box->isVisible());
        const bool before = box->isChecked();
        // Clicks near the left edge, on the tick mark. A check box reacts only over its mark and
        // caption, so the centre of a box stretched wider than its caption could miss.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        QCOMPARE(box->isChecked(), !before);
        QCOMPARE(stored(subKey, setting), qint32(!before));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        QCOMPARE(stored(subKey, setting), qint32(before));
    }

    // item is the position in the list and value the number stored for it. They can differ: item 3
    // of the ignore period stores 15 and item 2 of the copies stores 3, while A4 is 0 in both.
    void eachComboWritesItsSetting_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("value");
        QTest::newRow("ignore period") << "ComboBoxStartIgnore2" << 3 << "Start Ignore Period" << 15;
        QTest::newRow("computer start sound") << "ComboBoxStartSound2" << 2 << "Start Sound" << 2;
        QTest::newRow("copies") << "ComboBoxPrintCopies" << 2 << "Print Copies" << 3;
        QTest::newRow("paper A4") << "ComboBoxPaperSize" << 0 << "SMR Print Paper Size" << 0;
        QTest::newRow("id lookup") << "ComboBoxIDLookupIgnore" << 2 << "ID Lookup Ignore" << 2;
    }
    void eachComboWritesItsSetting()
    {
        QFETCH(QString, name);
        QFETCH(int, item);
        QFETCH(QString, setting);
        QFETCH(int, value);
        auto *combo = control<QComboBox>(name);
        QVERIFY(combo);
        // Setting the index from code does not send activated, which Qt keeps for choices made by
        // the user, so the signal is sent by hand afterwards.
        combo->setCurrentIndex(item);
        emit combo->activated(item);
        QCOMPARE(stored(QString(), setting), value);
    }

    void editsAndLabelsWriteTheirSettings()
    {
        form->SelectTabByName(TvlmSettingsForm::TabPrinting);
        auto *title = control<QLineEdit>(QStringLiteral("EditTitleText"));
        title->clear();
        // Typed key by key, so the edit reports a user's change as it would in use; setText would
        // not send textEdited.
        QTest::keyClicks(title, QStringLiteral("Club Day"));
        QCOMPARE(storedText(QStringLiteral("SMR Title Text")), QStringLiteral("Club Day"));
        // The caption label inverts its box, which stores it.
        auto *box = control<QCheckBox>(QStringLiteral("CheckBoxPrintLaneSummaryOnSave"));
        const bool before = box->isChecked();
        QTest::mouseClick(control<QLabel>(QStringLiteral("LabelPrintLaneSummaryOnSave")), Qt::LeftButton);
        QCOMPARE(box->isChecked(), !before);
        QCOMPARE(stored(QString(), QStringLiteral("Print Lane Summary On Save")), qint32(!before));
    }

    // Follows the pair of settings, file then list, through 0/1, 1/0, 0/1 and 0/0. The race list
    // box must start unticked, or the first click would clear it. click() works without the tab
    // being in front.
    void meetManagerFilesAndRaceListExcludeEachOther()
    {
        auto *mm = control<QCheckBox>(QStringLiteral("CheckBoxUseMeetManagerFile2"));
        auto *list = control<QCheckBox>(QStringLiteral("CheckBoxUseRaceList2"));
        list->click();
        QVERIFY(list->isChecked());
        mm->click();
        QVERIFY(mm->isChecked());
        QVERIFY(!list->isChecked());
        QCOMPARE(stored(QString(), QStringLiteral("Use Meet Manager File")), 1);
        QCOMPARE(stored(QString(), QStringLiteral("Use Race List")), 0);
        list->click();
        QVERIFY(!mm->isChecked());
        QCOMPARE(stored(QString(), QStringLiteral("Use Meet Manager File")), 0);
        QCOMPARE(stored(QString(), QStringLiteral("Use Race List")), 1);
        // Unticking changes nothing else.
        list->click();
        QCOMPARE(stored(QString(), QStringLiteral("Use Meet Manager File")), 0);
        QCOMPARE(stored(QString(), QStringLiteral("Use Race List")), 0);
    }

    // Race type starts off from the seeded store, so the first click enables the division box and
    // the second disables it again. The stored division stays 1 throughout, so disabling the box
    // does not lose the choice.
    void showRaceTypeEnablesDivisionWithoutChangingIt()
    {
        auto *type = control<QCheckBox>(QStringLiteral("CheckBoxShowRaceType2"));
        auto *division = control<QCheckBox>(QStringLiteral("CheckBoxShowDivision2"));
        type->click();
        QVERIFY(division->isEnabled());
        type->click();
        QVERIFY(!division->isEnabled());
        QCOMPARE(stored(QString(), QStringLiteral("Show Division")), 1);
    }

    // firstVersion is the lowest firmware that takes the setting: 107 for the microphone, 112 for
    // the start sound. The rows build on each other. The microphone rows expect the sound on
    // because the store was seeded with 1, and the two sound rows expect threshold 31 because the
    // "mic high" row ran just before them.
    void startOptionsReachTheStartDevices_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("item");
        QTest::addColumn<quint32>("flag");
        QTest::addColumn<int>("firstVersion");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<bool>("soundOn");
        // The threshold falls as the sensitivity rises: 65000 for off, then 155, 106 and 31 for
        // high.
        QTest::newRow("mic off") << "ComboBoxGunMicThreshold2" << 0 << SettingsGeneralBox::MicConfiguredFlag << 107
                                 << 65000 << true;
        QTest::newRow("mic low") << "ComboBoxGunMicThreshold2" << 1 << SettingsGeneralBox::MicConfiguredFlag << 107
                                 << 155 << true;
        QTest::newRow("mic med") << "ComboBoxGunMicThreshold2" << 2 << SettingsGeneralBox::MicConfiguredFlag << 107
                                 << 106 << true;
        QTest::newRow("mic high") << "ComboBoxGunMicThreshold2" << 3 << SettingsGeneralBox::MicConfiguredFlag << 107
                                  << 31 << true;
        QTest::newRow("bang") << "ComboBoxUnitStartSound2" << 1 << SettingsGeneralBox::StartSoundSetFlag << 112 << 31
                              << false;
        QTest::newRow("beep") << "ComboBoxUnitStartSound2" << 0 << SettingsGeneralBox::StartSoundSetFlag << 112 << 31
                              << true;
    }
    // Choosing an option must clear its flag in the units it applies to and leave the flag set in
    // the others. All three units start with both flags set, so a flag cleared in the wrong unit
    // is noticed.
    void startOptionsReachTheStartDevices()
    {
        QFETCH(QString, name);
        QFETCH(int, item);
        QFETCH(quint32, flag);
        QFETCH(int, firstVersion);
        QFETCH(int, threshold);
        QFETCH(bool, soundOn);
        int startType = -1;
        // Takes the lowest type number that counts as a start device, so the test does not depend
        // on a particular number. 256 values cover the whole quint8 type field.
        for (int t = 0; t < 256 && startType < 0; ++t)
            if (IsStartDeviceType(t))
                startType = t;
        QVERIFY(startType >= 0);
        // A start device just below the firmware that takes the setting, one
        // at it, and a unit that is no start device.
        UnitTable[0].type = quint8(startType);
        // For the microphone this gives versions 106 and 107, for the start sound 111 and 112, one
        // on each side of the limit.
        UnitTable[0].version = quint16(firstVersion - 1);
        UnitTable[1].type = quint8(startType);
        UnitTable[1].version = quint16(firstVersion);
        // Version 200 is above both limits, so only its type can keep this unit out.
        UnitTable[2].type = 0;
        UnitTable[2].version = 200;
        for (int i = 0; i < 3; ++i)
            UnitTable[i].flags = SettingsGeneralBox::MicConfiguredFlag | SettingsGeneralBox::StartSoundSetFlag;
        auto *combo = control<QComboBox>(name);
        combo->setCurrentIndex(item);
        emit combo->activated(item);
        QVERIFY(UnitTable[0].flags & flag);
        QVERIFY(!(UnitTable[1].flags & flag));
        QVERIFY(UnitTable[2].flags & flag);
        // Putting the cleared flag back must give the full pair again, which shows that the other
        // option's flag was not touched.
        QCOMPARE(UnitTable[1].flags | flag,
                 SettingsGeneralBox::MicConfiguredFlag | SettingsGeneralBox::StartSoundSetFlag);
        QCOMPARE(form->GetStartMicThreshold(), threshold);
        QCOMPARE(form->IsUnitStartSoundOn(), soundOn);
        // The unit table is global, so the three records are blanked again for the tests that
        // follow.
        UnitTable[0] = UnitTable[1] = UnitTable[2] = BlankUnitRecord;
    }

    // Covers the ways of opening: a plain show goes to the Web tab whatever was open before,
    // ShowAtTab goes to the given tab, and ShowLoginTabOnly leaves a single tab. The last two hold
    // only for that one opening.
    void opensAtTheWebTabAtTheChosenTabOrWithTheWebTabAlone()
    {
        auto *tabs = form->SettingsTabs;
        QStringList captions;
        for (int i = 0; i < tabs->count(); ++i)
            captions << tabs->tabText(i);
        QCOMPARE(captions, (QStringList{"General", "Web", "Printing", "Event List", "Member List", "Records",
                                        "Wave Times", "Peripherals", "Help"}));
        form->SelectTabByName(TvlmSettingsForm::TabHelp);
        reopen();
        QCOMPARE(form->SelectedTabName(), int(TvlmSettingsForm::TabWeb));
        QVERIFY(form->BoxWeb->isVisible());
        // The Web tab's height does not depend on the tab left open last time.
        const int webHeight = form->height();
        form->SelectTabByName(TvlmSettingsForm::TabEventList);
        reopen();
        QCOMPARE(form->height(), webHeight);
        form->close();

        QStringList seen;
        // ShowAtTab and ShowLoginTabOnly return only after the form has closed, so the checks are
        // queued beforehand and run inside their event loop. Without the close() in the timer the
        // test would hang there.
        QTimer::singleShot(0, form, [&] {
            seen << form->SettingsTabs->tabText(form->SettingsTabs->currentIndex());
            seen << QString::number(form->BoxEventList->isVisible());
            form->close();
        });
        form->ShowAtTab(TvlmSettingsForm::TabEventList);
        QTimer::singleShot(0, form, [&] {
            // Tab count and first caption joined together: one tab called Web gives "1Web".
            seen << QString::number(form->SettingsTabs->count()) + form->SettingsTabs->tabText(0);
            form->close();
        });
        form->ShowLoginTabOnly();
        QCOMPARE(seen, (QStringList{"Event List", "1", "1Web"}));
        // The one-off modes must be reset once the form has closed, or the next plain show would
        // open in the same way again.
        QVERIFY(!form->OpenAtTab && !form->LoginTabOnly);
        QCOMPARE(form->OpenTabIndex, -1);
        form->show();
        // A tab-name index beyond the list selects the first tab.
        form->SelectTabByName(42);
        QCOMPARE(form->SettingsTabs->currentIndex(), 0);
    }

    // Sets the working copies directly and checks that the store changes at close and not before.
    // From here on the stored centre name is Southside, so a test that needs Northside must be
    // placed earlier.
    void centreAndPasswordAreWrittenOnlyAtClose()
    {
        form->WorkCentreName = QStringLiteral("Southside");
        form->WorkCentreGUID = QStringLiteral("G-2");
        form->WorkPassword = QStringLiteral("pa55");
        QCOMPARE(storedText(QStringLiteral("Centre Name")), QStringLiteral("Northside"));
        form->close();
        QCOMPARE(storedText(QStringLiteral("Centre Name")), QStringLiteral("Southside"));
        QCOMPARE(storedText(QStringLiteral("Centre GUID")), QStringLiteral("G-2"));
        // GetPassword gives back the readable text, while the stored text must not contain it.
        QCOMPARE(TRegForm->GetPassword(), QStringLiteral("pa55"));
        // Not in clear in the store, not in clear on the screen.
        QVERIFY(!storedText(QStringLiteral("Password")).contains(QStringLiteral("pa55")));
        form->show();
        QCOMPARE(form->findChild<QLineEdit *>(QStringLiteral("EditPassword"))->echoMode(), QLineEdit::Password);
    }

    // Clicks single cells of the grid and follows the event's type bits, where EventTypeGated is
    // the Sprint column and EventTypeNonGated the Pack column.
    void eventListTicksWriteTheCatalogue()
    {
        form->SelectTabByName(TvlmSettingsForm::TabEventList);
        QTreeWidget *grid = form->BoxEventList->EventListGrid;
        QVERIFY(grid->isVisible());
        // An event offered for Sprint only.
        int index = -1;
        // Starts at 1 and so passes over event 0. An event without a row in the grid is skipped,
        // and the type must equal EventTypeGated exactly, so that Pack starts unticked.
        for (int i = 1; i < TRegForm->NewEventCount && index < 0; ++i)
            if (form->BoxEventList->RowOfEvent(i) && TRegForm->GetEvent(i).type == EventTypeGated)
                index = i;
        QVERIFY(index > 0);
        QTreeWidgetItem *row = form->BoxEventList->RowOfEvent(index);
        // The category must be open and the row scrolled into view, otherwise the row has no
        // usable rectangle to click in.
        row->parent()->setExpanded(true);
        grid->scrollToItem(row);
        // Gives the middle of a column at the height of the row. With a row centre at x 300 and a
        // column from 200 that is 40 wide, the x becomes 300 + (220 - 300) = 220. sectionPosition
        // takes no account of sideways scrolling, so the grid must not be scrolled that way.
        const auto cell = [&](int column) {
            return grid->visualItemRect(row).center() +
                   QPoint(grid->header()->sectionPosition(column) + grid->header()->sectionSize(column) / 2 -
                              grid->visualItemRect(row).center().x(),
                          0);
        };
        // The right button on a tick cell and the left button on column 1 must both leave the type
        // alone.
        QTest::mousePress(grid->viewport(), Qt::RightButton, {}, cell(SettingsEventListBox::PackColumn));
        QCOMPARE(TRegForm->GetEvent(index).type, EventTypeGated);
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, cell(1));
        QCOMPARE(TRegForm->GetEvent(index).type, EventTypeGated);
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, cell(SettingsEventListBox::PackColumn));
        // Pack adds 0x04 to the 0x02 of Sprint, which gives 0x06; the click on Sprint below takes
        // 0x02 away and leaves 0x04.
        QCOMPARE(TRegForm->GetEvent(index).type, quint8(0x06));
        QCOMPARE(row->checkState(SettingsEventListBox::PackColumn), Qt::Checked);
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, cell(SettingsEventListBox::SprintColumn));
        QCOMPARE(TRegForm->GetEvent(index).type, quint8(0x04));
        // Stored in the file at once.
        s_event_entry fromFile;
        // Reads the entry under the name "Event" and its number directly from the store, past the
        // copy held by TRegForm.
        QVERIFY(RegistryReadEvent(RegSubKeyEvents, QStringLiteral("Event %1").arg(index), fromFile));
        QCOMPARE(fromFile.type, quint8(0x04));
        // A category row changes nothing.
        QTest::mousePress(
            grid->viewport(), Qt::LeftButton, {},
            QPoint(cell(SettingsEventListBox::PackColumn).x(), grid->visualItemRect(row->parent()).center().y()));
        QCOMPARE(TRegForm->GetEvent(index).type, quint8(0x04));

        // Nothing ticked at close: the default selection comes back.
        form->BoxEventList->ButtonClearGated->click();
        form->BoxEventList->ButtonClearNonGated->click();
        QVERIFY(!form->BoxEventList->AnyTicked(SettingsEventListBox::SprintColumn));
        form->close();
        form->show();
        QVERIFY(form->BoxEventList->AnyTicked(SettingsEventListBox::SprintColumn));
        QVERIFY(form->BoxEventList->AnyTicked(SettingsEventListBox::PackColumn));
    }

    // Moves to a cell with the arrow keys and toggles it with Space. The second Space puts the
    // event back as it was.
    void eventListTicksFromTheKeyboard()
    {
        form->SelectTabByName(TvlmSettingsForm::TabEventList);
        // The key sequence counts on the first category being closed and nothing else being
        // current, so the grid is filled afresh after the clicks of the previous test.
        form->BoxEventList->FillEventListGrid();
        QTreeWidget *grid = form->BoxEventList->EventListGrid;
        grid->setFocus();
        // Focus may arrive through the event loop, so this waits for it; keys sent earlier could
        // be lost.
        QTRY_VERIFY(grid->hasFocus());
        // Open the first category, go to its first event's Pack cell, tick it.
        for (Qt::Key k : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right})
            QTest::keyClick(grid, k);
        QTreeWidgetItem *first = grid->topLevelItem(0)->child(0);
        // The event number is kept with the row in column 0, under the role after Qt::UserRole.
        const int index = first->data(0, Qt::UserRole + 1).toInt();
        const quint8 before = TRegForm->GetEvent(index).type;
        QTest::keyClick(grid, Qt::Key_Space);
        // Space flips only the Pack bit, so 0x02 becomes 0x06 and 0x06 becomes 0x02, whichever
        // state the event starts in.
        QCOMPARE(TRegForm->GetEvent(index).type, quint8(before ^ EventTypeNonGated));
        QTest::keyClick(grid, Qt::Key_Space);
        QCOMPARE(TRegForm->GetEvent(index).type, before);
        QCOMPARE(first->checkState(SettingsEventListBox::PackColumn),
                 (before & EventTypeNonGated) ? Qt::Checked : Qt::Unchecked);
    }

    // Locks twice and unlocks once on purpose: the lock is not counted, so a single unlock frees
    // everything however often it was set.
    void lockDisablesTheNineBoxesUntilTheFirstUnlock()
    {
        form->LockSettings();
        form->LockSettings();
        QVERIFY(!form->BoxPrinting->CheckBoxPrintRaceSummary->isEnabled());
        QVERIFY(!form->BoxEventList->EventListGrid->isEnabled());
        QVERIFY(!form->BoxHelp->PanelHelpSupportForum->isEnabled());
        QVERIFY(!form->ButtonClose->isEnabled() && !form->ButtonFinish->isEnabled());
        // isHidden looks at the button's own state, while isVisible would also depend on its
        // parents being shown.
        QVERIFY(!form->ButtonGreyUp->isHidden());
        // The Web and General tabs stay usable.
        QVERIFY(form->BoxLayout->CheckBoxWarnUnknown2->isEnabled());
        QVERIFY(form->findChild<QLineEdit *>(QStringLiteral("EditPassword"))->isEnabled());
        form->UnlockSettings();
        QVERIFY(form->BoxPrinting->CheckBoxPrintRaceSummary->isEnabled());
        QVERIFY(form->BoxHelp->PanelHelpSupportForum->isEnabled());
        QVERIFY(form->ButtonClose->isEnabled() && form->ButtonFinish->isEnabled());
        QVERIFY(form->ButtonGreyUp->isHidden());
    }

    // The handler catches the links so that no browser starts. It is set for https only, so a link
    // with another scheme would go to the real desktop. The panels are clicked in the order of the
    // expected list.
    void helpLinksOpenThroughTheDesktop()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "recordUrl");
        form->SelectTabByName(TvlmSettingsForm::TabHelp);
        opened.clear();
        SettingsHelpBox *help = form->BoxHelp;
        for (QFrame *p : {help->PanelHelpSupportForum, help->PanelHelpLatestDrivers, help->PanelHelpCentreLogin,
                          help->PanelHelpFamilyLogin, help->PanelHelpStartlineLogin, help->PanelHelpVideoChat})
            QTest::mouseClick(p, Qt::LeftButton);
        QCOMPARE(opened, (QStringList{SettingsHelpBox::SupportForumAddress, SettingsHelpBox::DriversAddress,
                                      SettingsHelpBox::CentreLoginAddress, SettingsHelpBox::FamilyLoginAddress,
                                      SettingsHelpBox::StartlineLoginAddress, SettingsHelpBox::VideoChatAddress}));
        // A locked panel opens nothing.
        form->LockSettings();
        QTest::mouseClick(help->PanelHelpSupportForum, Qt::LeftButton);
        form->UnlockSettings();
        QCOMPARE(opened.size(), 6);
    }

    // A text file cannot be run, so the call reports false, and the file must be gone all the
    // same.
    void shellRunWaitsAndDeletesTheFile()
    {
        const QString path = TestSupport::homePath() + QStringLiteral("/not_a_program.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("text");
        f.close();
        QVERIFY(!form->ShellExecuteFile(path, true));
        QVERIFY(!QFile::exists(path));
    }

    // Sends the archive through a replaced upload function, first to an upload that reports
    // failure and then with an archive that cannot be written. In both cases the screen must end
    // up unlocked.
    void supportUploadSendsTheArchiveAndUnlocks()
    {
        TRegForm->SetCentreID(QStringLiteral("123"));
        TRegForm->SetClubUser(QStringLiteral("anna"));
        // A fixed clock makes the archive name predictable: centre ID, user in brackets, then date
        // and time, with 14:07 written as 14-07.
        PlatformClock::setNow(QDateTime(QDate(2019, 3, 5), QTime(14, 7)));
        QFile data(GetDataRootFolder() + QStringLiteral("race_info.dat"));
        QVERIFY(data.open(QIODevice::WriteOnly));
        data.write("7");
        data.close();
        QString sentPath;
        bool existedWhenSent = false;
        std::function<void(bool)> finish;
        // Keeps the done callback instead of calling it, so the test decides when the upload ends
        // and can look at the locked screen before that. The file is checked here because it is
        // deleted once the upload has reported.
        form->SupportUpload = [&](const QString &archive, std::function<void(bool)> done) {
            sentPath = archive;
            existedWhenSent = QFile::exists(archive);
            finish = done;
        };
        form->SelectTabByName(TvlmSettingsForm::TabHelp);
        QTest::mouseClick(form->BoxHelp->PanelHelpSendFiles, Qt::LeftButton);
        QVERIFY(!form->ButtonFinish->isEnabled());
        QVERIFY(form->BoxHelp->PanelZipProgress->isVisible());
        // finish stays empty until the archive is ready and handed over, so it serves as the
        // signal to wait for.
        QVERIFY(TestSupport::waitFor([&] { return bool(finish); }, 20000));
        QCOMPARE(QFileInfo(sentPath).fileName(), QStringLiteral("123 [anna] - 2019-03-05 14-07.zip"));
        QVERIFY(existedWhenSent);
        // Locked until the upload reports back.
        QVERIFY(!form->ButtonFinish->isEnabled());
        // Reports a failed upload; the screen must still unlock and the archive still be removed.
        finish(false);
        QVERIFY(form->ButtonFinish->isEnabled());
        QVERIFY(!form->BoxHelp->PanelZipProgress->isVisible());
        QVERIFY(!QFile::exists(sentPath));

        // An archive that cannot be written is said and sends nothing.
        sentPath.clear();
        finish = nullptr;
        // The answer is queued before the click, because the message appears while the test is
        // waiting and nobody is there to press OK.
        DialogGateway::addAnswer(QStringLiteral("Could not compress files"), QStringLiteral("OK"), 1);
        // Puts a folder where the unfinished archive would be written under its .part name, so the
        // file cannot be created. The clock still stands at the same minute, so the name comes out
        // the same.
        QDir(GetDocumentsFolder())
            .mkpath(MakeSafeFileName(QStringLiteral("123 [anna] - 2019-03-05 14-07.zip")) + QStringLiteral(".part"));
        QTest::mouseClick(form->BoxHelp->PanelHelpSendFiles, Qt::LeftButton);
        QVERIFY(TestSupport::waitFor([&] { return form->ButtonFinish->isEnabled(); }, 20000));
        QVERIFY(DialogGateway::shownTexts().contains(QStringLiteral("Could not compress files")));
        QVERIFY(sentPath.isEmpty() && form->LastSupportArchive.isEmpty());
        // The function refers to local variables of this test, so it must be taken out before they
        // go.
        form->SupportUpload = nullptr;
        PlatformClock::useSystem();
    }

    // An empty title means that no balloon may show, either because training mode is off or
    // because the control has no help text.
    void helpBalloonShowsOnlyInTrainingMode_data()
    {
        QTest::addColumn<bool>("training");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("training off") << false << "ComboBoxPrintCopies"
                                      << "";
        QTest::newRow("copies") << true << "ComboBoxPrintCopies"
                                << "Print Copies";
        QTest::newRow("caption label") << true << "LabelPrintLaneSummary"
                                       << "Print Lane Summary";
        QTest::newRow("no help text") << true << "CheckBoxShowAgeGender2"
                                      << "";
    }
    void helpBalloonShowsOnlyInTrainingMode()
    {
        QFETCH(bool, training);
        QFETCH(QString, name);
        QFETCH(QString, title);
        TRegForm->SetTrainingModeActive(training);
        reopen();
        // Clears a balloon that may be left from earlier, so what is seen next comes from the
        // Enter event sent below.
        form->DefaultMouseLeave();
        QWidget *w = form->findChild<QWidget *>(name);
        QVERIFY(w);
        QEvent enter(QEvent::Enter);
        // sendEvent delivers at once, so the balloon can be checked on the next line without
        // moving a real mouse.
        QCoreApplication::sendEvent(w, &enter);
        QCOMPARE(form->TrainingBalloon->isVisible(), !title.isEmpty());
        // Only the beginning is compared: the title in bold, such as "<b>Print Copies</b>".
        if (!title.isEmpty())
            QVERIFY(form->TrainingBalloon->text().startsWith(QStringLiteral("<b>") + title + QStringLiteral("</b>")));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(w, &leave);
        QVERIFY(!form->TrainingBalloon->isVisible());
    }
};

// The class is declared in a .cpp file, so the code moc generates for it has to be included here,
// after the class, or the test would not link.
VELMORA_TEST_MAIN(TestSettingsScreen)
#include "tst_settingsscreen.moc"
