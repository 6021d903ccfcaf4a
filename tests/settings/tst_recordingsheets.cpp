#include "TestSupport.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/THVStringGrid.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "settings/SettingsRecordingSheetsBox.h"
#include "settings/vlmSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

// The recording sheets beside the Event List: the grid of small event lists
// per gender and age group, their check boxes, and the sheets printed from
// the chosen events with members, record and personal bests.
class TestRecordingSheets : public QObject
{
    Q_OBJECT

    TvlmSettingsForm *form = nullptr;
    QTemporaryDir dir;
    QString fieldEvent;   // a catalogue event with the field-event bit
    QString runningEvent; // one without it

    static s_member_data_ptr member(const QString &number, const QString &first, const QString &surname,
                                    const QString &club, const QString &gender, const QString &age)
    {
        auto m = std::make_shared<s_member_data>();
        m->membershipnumber = number;
        m->guid = QStringLiteral("g") + number;
        m->firstname = first;
        m->surname = surname;
        m->club = club;
        m->gender = gender;
        m->agegroup = age;
        return m;
    }

    SettingsRecordingSheetsBox *box() const { return form->BoxRecordingSheets; }

    // The small list of a gender and age group.
    THVStringGrid *list(int row, const QString &column) const
    {
        for (THVStringGrid *g : form->SheetGrids)
            if (g->property("sheetRow").toInt() == row &&
                form->SheetSelection.at(row).cells.at(g->property("sheetCell").toInt()).column == column)
                return g;
        return nullptr;
    }

    // Leaves exactly `events` chosen in every cell.
    void chooseOnly(const QStringList &events)
    {
        form->SetAllSheetSelections(false);
        for (THVStringGrid *g : form->SheetGrids)
            for (int r = 1; r < g->RowCount(); ++r)
                if (events.contains(g->Cells(0, r)))
                    form->SheetGridClickCell(g, 0, r);
    }

    QString pdfText(const QString &pdf) const
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        if (!p.waitForFinished(20000))
            return QString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QStringList memberColumn() const
    {
        QStringList ids;
        for (int r = 4; r < form->PrintGrid->RowCount(); ++r)
            ids << form->PrintGrid->Cells(0, r);
        return ids;
    }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm;
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmPersonalBestForm = new TvlmPersonalBestForm();
        vlmCentreRecordsForm = new TvlmCentreRecordsForm();
        for (int i = 1; i < TRegForm->NewEventCount && (fieldEvent.isEmpty() || runningEvent.isEmpty()); ++i) {
            const s_event_entry e = TRegForm->GetEvent(i);
            if (e.name.isEmpty() || !(e.type & 0x0E))
                continue;
            if ((e.default_type & 0x08) && fieldEvent.isEmpty() && e.uom.contains(QLatin1Char('m')))
                fieldEvent = e.name;
            else if (!(e.default_type & 0x08) && runningEvent.isEmpty() && e.uom == QLatin1String("ss.ss"))
                runningEvent = e.name;
        }
        QVERIFY2(!fieldEvent.isEmpty() && !runningEvent.isEmpty(), "catalogue lacks a field or a sprint event");
        for (const s_member_data_ptr &m :
             {member("30", "Cara", "Cole", "Bay", "F", "10"), member("4", "Ann", "Zed", "Alpha", "F", "10"),
              member("12", "Bea", "Moss", "Cove", "F", "10"), member("7", "Dan", "Abel", "Alpha", "M", "10"),
              member("8", "Eve", "Park", "Bay", "F", "11")})
            vlmMemberDataForm->AddMember(m);
        // Field: 4 threw furthest, 12 has no best. Running: 12 fastest.
        vlmPersonalBestForm->SetPBsFromWeb({"30", "4", "30", "4", "12"}, {"g30", "g4", "g30", "g4", "g12"},
                                           {fieldEvent, fieldEvent, runningEvent, runningEvent, runningEvent},
                                           {"12.50", "20.10", "15.20", "16.00", "14.90"},
                                           {"m.mm", "m.mm", "ss.ss", "ss.ss", "ss.ss"}, {"", "", "", "", ""},
                                           {"", "", "", "", ""});
        vlmCentreRecordsForm->SetRecordsFromWeb({"10"}, {"F"}, {runningEvent}, {"13.1"}, {"13.10"}, {"ss.ss"}, {""},
                                                {""});
        form = vlmSettingsForm = new TvlmSettingsForm;
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->RefreshSheetLabels();
        // The sheets' panel beside the Event List, opened as the user does.
        form->ShowAdvancedOptions();
        QVERIFY(box()->isVisible());
    }

    void cleanupTestCase()
    {
        delete form;
        vlmSettingsForm = nullptr;
        delete vlmCentreRecordsForm;
        vlmCentreRecordsForm = nullptr;
        delete vlmPersonalBestForm;
        vlmPersonalBestForm = nullptr;
        delete vlmMemberDataForm;
        vlmMemberDataForm = nullptr;
        delete TRegForm;
        TRegForm = nullptr;
    }

    void init() { DialogGateway::clearAnswers(); }

    // One list per gender and age group; the "All Events" box follows the
    // events below it, and a click on it sets them all.
    void gridListsAndHeaderBoxes()
    {
        QCOMPARE(*form->SheetRowLabels, (QStringList{"F", "M"}));
        QCOMPARE(*form->SheetColumnLabels, (QStringList{"10", "11"}));
        QCOMPARE(form->SheetGrids.size(), 4);
        QVERIFY(box()->BoxRecordingSheetGrid->title().isEmpty());
        THVStringGrid *g = list(0, QStringLiteral("11"));
        QVERIFY(g);
        QVERIFY(g->RowCount() >= 4);
        QCOMPARE(g->Cells(0, 0), QStringLiteral("All Events"));
        QCOMPARE(box()->RecordingSheetGrid->Cells(0, 1), QStringLiteral("F"));
        QCOMPARE(box()->RecordingSheetGrid->Cells(2, 0), QStringLiteral("11"));

        form->SetAllSheetSelections(false);
        QCOMPARE(g->CheckBoxState(0, 0), Qt::Unchecked);
        form->SheetGridClickCell(g, 0, 1);
        QCOMPARE(g->CheckBoxState(0, 0), Qt::PartiallyChecked);
        QCOMPARE(form->SheetSelection.at(0).cells.at(1).events.at(0).second, 1);
        for (int r = 2; r < g->RowCount(); ++r)
            form->SheetGridClickCell(g, 0, r);
        QCOMPARE(g->CheckBoxState(0, 0), Qt::Checked);
        form->SheetGridClickCell(g, 0, 0); // ticked header clears all
        for (int r = 1; r < g->RowCount(); ++r)
            QCOMPARE(g->CheckBoxState(0, r), Qt::Unchecked);
        form->SheetGridClickCell(g, 0, 2);
        form->SheetGridClickCell(g, 0, 0); // a grey header ticks all
        for (const auto &e : form->SheetSelection.at(0).cells.at(1).events)
            QCOMPARE(e.second, 1);
        // The other lists were left alone.
        QCOMPARE(list(1, QStringLiteral("10"))->CheckBoxState(0, 0), Qt::Unchecked);
    }

    // With two genders, mirroring disables the second row's lists and makes
    // them follow the first row's clicks in the same age group.
    void mirrorGenderEvents()
    {
        QVERIFY(!box()->CheckBoxMirrorRecordingSheet->isHidden());
        form->SetAllSheetSelections(false);
        box()->CheckBoxMirrorRecordingSheet->click();
        QVERIFY(!list(1, QStringLiteral("10"))->isEnabled());
        QVERIFY(list(0, QStringLiteral("10"))->isEnabled());
        form->SheetGridClickCell(list(0, QStringLiteral("10")), 0, 3);
        QCOMPARE(list(1, QStringLiteral("10"))->CheckBoxState(0, 3), Qt::Checked);
        QCOMPARE(form->SheetSelection.at(1).cells.at(0).events.at(2).second, 1);
        QCOMPARE(list(1, QStringLiteral("11"))->CheckBoxState(0, 3), Qt::Unchecked);
        box()->CheckBoxMirrorRecordingSheet->click();
        QVERIFY(list(1, QStringLiteral("10"))->isEnabled());
        // Without mirroring a click stays in its own list.
        form->SheetGridClickCell(list(0, QStringLiteral("10")), 0, 4);
        QCOMPARE(list(1, QStringLiteral("10"))->CheckBoxState(0, 4), Qt::Unchecked);
    }

    // A sheet's header, column heads and the members of its gender and age
    // group in the chosen order; members without a best come last.
    void sheetLayoutAndSorting_data()
    {
        QTest::addColumn<bool>("field");
        QTest::addColumn<QString>("sorting");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("field, season best: furthest first") << true << "Season Best" << QStringList{"4", "30", "12"};
        QTest::newRow("running, season best: fastest first") << false << "Season Best" << QStringList{"12", "30", "4"};
        QTest::newRow("member id") << false << "Member ID" << QStringList{"4", "12", "30"};
        QTest::newRow("surname") << false << "Surname" << QStringList{"30", "12", "4"};
        QTest::newRow("club") << false << "Club" << QStringList{"4", "30", "12"};
    }

    void sheetLayoutAndSorting()
    {
        QFETCH(bool, field);
        QFETCH(QString, sorting);
        QFETCH(QStringList, order);
        box()->ComboBoxRecordingSheetSorting->setCurrentText(sorting);
        const QString event = field ? fieldEvent : runningEvent;
        QVERIFY(form->BuildRecordingSheet(event, QStringLiteral("F"), QStringLiteral("10")));
        THVStringGrid *g = form->PrintGrid;
        QCOMPARE(g->ColCount(), field ? 9 : 6);
        QCOMPARE(memberColumn(), order);
        QCOMPARE(g->Cells(0, 2).left(11), QStringLiteral("Start Time:"));
        QCOMPARE(g->Cells(g->ColCount() / 2, 0),
                 QStringLiteral("10 - F - ") + event + QStringLiteral(" - ") +
                     QDate::currentDate().toString(QStringLiteral("dd MM yyyy")));
        QCOMPARE(g->Cells(g->ColCount() - 2, 3), field ? QStringLiteral("Best Result") : QStringLiteral("Results"));
        QCOMPARE(g->Cells(g->ColCount() - 1, 3), QStringLiteral("PB"));
        QCOMPARE(g->Cells(0, 0), field ? QStringLiteral("Record - N/A")
                                       : QStringLiteral("Record - 13.10 - ") + runningEvent);
        // The member's best stands in the last column.
        const int row30 = 4 + order.indexOf(QStringLiteral("30"));
        QCOMPARE(g->Cells(g->ColCount() - 1, row30), field ? QStringLiteral("12.50") : QStringLiteral("15.20"));
    }

    void sheetsOfUnknownEventsOrEmptyGroups()
    {
        QVERIFY(!form->BuildRecordingSheet(QStringLiteral("No Such Event"), QStringLiteral("F"), QStringLiteral("10")));
        QVERIFY(form->BuildRecordingSheet(runningEvent, QStringLiteral("M"), QStringLiteral("11")));
        QCOMPARE(form->PrintGrid->RowCount(), 4); // the header rows only
    }

    // Print: nothing chosen is told; the question names the count; Yes
    // prints each chosen sheet; Cancel stops before the next sheet.
    void printRun()
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = dir.filePath(QStringLiteral("sheet.pdf"));
        printer.setOutputFileName(pdf);
        QPrinter *own = std::exchange(form->SettingsPrinter, &printer);
        const auto giveBack = qScopeGuard([&] { form->SettingsPrinter = own; });

        form->SetAllSheetSelections(false);
        DialogGateway::clearShownTexts();
        DialogGateway::addAnswer(QStringLiteral("No events selected"), QStringLiteral("OK"), 1);
        QVERIFY(box()->ButtonRecordingSheetsPrint->isEnabled());
        box()->ButtonRecordingSheetsPrint->click();
        QVERIFY2(DialogGateway::shownTexts().join('|').contains(
                     "No events selected, please make select at least one event to print a recording sheet"),
                 qPrintable(DialogGateway::shownTexts().join('|')));
        QVERIFY(!QFile::exists(pdf));
        QVERIFY(!form->SheetPrinting);

        // Two events in each of four cells; No prints nothing.
        chooseOnly({fieldEvent, runningEvent});
        DialogGateway::addAnswer(QStringLiteral("About to print 8 recording sheets"), QStringLiteral("No"), 1);
        box()->ButtonRecordingSheetsPrint->click();
        QVERIFY(!QFile::exists(pdf));
        QVERIFY(form->ButtonFinish->isEnabled());

        // Yes: one sheet, the running event of the girls of 10.
        box()->ComboBoxRecordingSheetSorting->setCurrentText(QStringLiteral("Season Best"));
        chooseOnly({runningEvent});
        for (THVStringGrid *g : form->SheetGrids)
            if (g != list(0, QStringLiteral("10")))
                for (int r = 1; r < g->RowCount(); ++r)
                    if (g->CheckBoxState(0, r) == Qt::Checked)
                        form->SheetGridClickCell(g, 0, r);
        DialogGateway::addAnswer(QStringLiteral("About to print 1 recording sheets"), QStringLiteral("Yes"), 1);
        box()->ButtonRecordingSheetsPrint->click();
        QCOMPARE(box()->LabelProgress->text(), QStringLiteral("Printing sheet 1 of 1"));
        QVERIFY(!box()->GroupBoxProgress->isVisible());
        QVERIFY(form->ButtonFinish->isEnabled());
        const QString text = pdfText(pdf);
        if (text.isEmpty())
            QSKIP("pdftotext missing (scripts/setup installs poppler-utils)");
        QVERIFY2(text.contains(QStringLiteral("Record - 13.10")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Signature:")), qPrintable(text));
        // Fastest first: Moss (14.90) above Cole (15.20) above Zed (16.00).
        const qsizetype moss = text.indexOf(QStringLiteral("Moss"));
        const qsizetype cole = text.indexOf(QStringLiteral("Cole"));
        const qsizetype zed = text.indexOf(QStringLiteral("Zed"));
        QVERIFY2(moss > 0 && moss < cole && cole < zed, qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Abel"))); // the boy is on his own sheet

        // Cancel during the run: not one sheet of two is printed.
        QFile::remove(pdf);
        form->SetAllSheetSelections(true);
        chooseOnly({runningEvent});
        DialogGateway::addAnswer(QStringLiteral("About to print 4 recording sheets"), QStringLiteral("Yes"), 1);
        QTimer::singleShot(0, box()->ButtonCancel, &QPushButton::click);
        box()->ButtonRecordingSheetsPrint->click();
        QCOMPARE(box()->LabelProgress->text(), QStringLiteral("Printing sheet 1 of 4"));
        QVERIFY(!QFile::exists(pdf));
        QVERIFY(!form->SheetPrinting);
    }

    // A printer that cannot start: the user is told once which printer and
    // why, and the run ends there rather than failing every sheet.
    void sheetThatCannotStartIsTold()
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString impossible = QStringLiteral("/proc/velmora/sheet.pdf");
        printer.setOutputFileName(impossible);
        QPrinter *own = std::exchange(form->SettingsPrinter, &printer);
        const auto giveBack = qScopeGuard([&] { form->SettingsPrinter = own; });

        chooseOnly({fieldEvent, runningEvent});
        DialogGateway::clearShownTexts();
        DialogGateway::addAnswer(QStringLiteral("About to print 8 recording sheets"), QStringLiteral("Yes"), 1);
        DialogGateway::addAnswer(impossible, QStringLiteral("OK"), 1);
        box()->ButtonRecordingSheetsPrint->click();
        const QStringList shown = DialogGateway::shownTexts();
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown.last().contains(QStringLiteral("cannot be written")), qPrintable(shown.last()));
        QCOMPARE(box()->LabelProgress->text(), QStringLiteral("Printing sheet 1 of 8"));
        QVERIFY(!form->SheetPrinting);
        QVERIFY(form->ButtonFinish->isEnabled());
    }

    void noMembersNoGrid()
    {
        const auto members = vlmMemberDataForm->MemberList;
        vlmMemberDataForm->ClearMembers(false);
        form->RefreshSheetLabels();
        QTRY_COMPARE(box()->BoxRecordingSheetGrid->title(), QStringLiteral("No Members Loaded"));
        QVERIFY(box()->CheckBoxMirrorRecordingSheet->isHidden());
        QVERIFY(form->SheetGrids.isEmpty());
        for (const s_member_data_ptr &m : members)
            vlmMemberDataForm->AddMember(m);
        form->RefreshSheetLabels();
        QTRY_COMPARE(form->SheetGrids.size(), 4);
    }

    // The members read again with the panel open: the lists follow, made in a
    // turn after the one that ended the members' read, and a click on the old
    // lists in between changes nothing.
    void openPanelFollowsTheMembersLater()
    {
        const auto members = vlmMemberDataForm->MemberList;
        const auto restore = qScopeGuard([&] {
            vlmMemberDataForm->ClearMembers(false);
            for (const s_member_data_ptr &m : members)
                vlmMemberDataForm->AddMember(m);
            form->RefreshSheetLabels();
            QTRY_COMPARE(form->SheetGrids.size(), 4);
        });
        QVERIFY(box()->isVisible());
        QCOMPARE(form->SheetGrids.size(), 4);
        form->SetAllSheetSelections(true);
        vlmMemberDataForm->AddMember(member("9", "Fay", "Lund", "Cove", "M", "12"));
        THVStringGrid *old = list(0, QStringLiteral("10"));
        QVERIFY(old);
        // A small list is read in the call's own first slice.
        form->RefreshSheetLabels();
        QCOMPARE(*form->SheetColumnLabels, (QStringList{"10", "11", "12"}));
        QCOMPARE(form->SheetSelection.at(1).cells.size(), 3);
        QCOMPARE(form->SheetGrids.size(), 4);
        QVERIFY(form->SheetGridsStale);
        form->SheetGridClickCell(old, 0, 1);
        QCOMPARE(form->SheetSelection.at(0).cells.at(0).events.at(0).second, 1);

        QTRY_COMPARE(form->SheetGrids.size(), 6);
        QVERIFY(!form->SheetGridsStale);
        QCOMPARE(box()->RecordingSheetGrid->Cells(3, 0), QStringLiteral("12"));
        THVStringGrid *boys = list(1, QStringLiteral("12"));
        QVERIFY(boys);
        QCOMPARE(boys->RowCount(), form->SheetSelection.at(1).cells.at(2).events.size() + 1);
        QCOMPARE(boys->CheckBoxState(0, 0), Qt::Checked);
    }

    // The panel hidden (another tab, the screen closed) while the members
    // change and the choices are set: when it shows, its lists are those of
    // the choices then, mirroring included.
    void hiddenPanelShowsTheChoicesOfThen()
    {
        const auto members = vlmMemberDataForm->MemberList;
        const auto restore = qScopeGuard([&] {
            box()->CheckBoxMirrorRecordingSheet->setChecked(false);
            vlmMemberDataForm->ClearMembers(false);
            for (const s_member_data_ptr &m : members)
                vlmMemberDataForm->AddMember(m);
            form->RefreshSheetLabels();
            form->ShowAdvancedOptions();
        });
        form->HideAdvancedOptions();
        QVERIFY(!box()->isVisible());
        vlmMemberDataForm->AddMember(member("9", "Fay", "Lund", "Cove", "M", "12"));
        form->RefreshSheetLabels();
        QCOMPARE(*form->SheetColumnLabels, (QStringList{"10", "11", "12"}));
        QCOMPARE(form->SheetSelection.at(1).cells.at(2).column, QStringLiteral("12"));
        // Nothing chosen but the boys of 12's first event, as a preset might.
        form->SetAllSheetSelections(false);
        form->SheetSelection[1].cells[2].events[0].second = 1;
        box()->CheckBoxMirrorRecordingSheet->setChecked(true);

        form->ShowAdvancedOptions();
        QCOMPARE(form->SheetGrids.size(), 6);
        QCOMPARE(box()->RecordingSheetGrid->Cells(3, 0), QStringLiteral("12"));
        THVStringGrid *boys = list(1, QStringLiteral("12"));
        QVERIFY(boys);
        const auto &events = form->SheetSelection.at(1).cells.at(2).events;
        QCOMPARE(boys->RowCount(), events.size() + 1);
        QCOMPARE(boys->Cells(0, 1), events.at(0).first);
        QCOMPARE(boys->CheckBoxState(0, 1), Qt::Checked);
        QCOMPARE(boys->CheckBoxState(0, 2), Qt::Unchecked);
        QCOMPARE(boys->CheckBoxState(0, 0), Qt::PartiallyChecked);
        QVERIFY(!boys->isEnabled());
        for (THVStringGrid *g : form->SheetGrids)
            if (g != boys)
                QCOMPARE(g->CheckBoxState(0, 0), Qt::Unchecked);
    }
};

VELMORA_TEST_MAIN(TestRecordingSheets)
#include "tst_recordingsheets.moc"
