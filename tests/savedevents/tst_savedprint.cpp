// Printouts of the saved-events screen, printed through the file printer
// (one PDF per job) and read back: ribbons and results sheets of a saved
// race with their copies, the A5 XC card on its own paper, the day's
// summary, and a printer that fails reported once per print run.

#include "../racefiles/PdfWords.h"
#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformPrinters.h"
#include "race/vlmResultMarks.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"
#include "savedevents/SavedRacePrintActions.h"
#include "savedevents/SavedRaceHeader.h"
#include "savedevents/SavedRaceTimes.h"
#include "savedevents/SavedSummaryGrid.h"
#include "savedevents/vlmDrovoraSavedEvents.h"
#include "settings/SettingsPrinters.h"
#include "settings/vlmSettings.h"
#include "web/vlmStatistics.h"

#include <QComboBox>
#include <QDir>
#include <QPrinter>
#include <QPushButton>

namespace {

// init() deletes the pack folder of this centre and season before each test, so a test finds only
// the races it saves itself.
const QString Centre = QStringLiteral("Harbour");
const QString Season = QStringLiteral("2019");
// initTestCase() stores this name as event 1 in the settings, and race() gives it to the race and
// to each time record, so saved races carry an event the settings know.
const QString Event = QStringLiteral("Dash 60");

// "id/athlete/wave time ms/age/gender/club/pb mark/record mark" each,
// separated by ";".
s_race_info race(const QString &id, const QString &spec, const QString &comments = QString())
{
    // Splitting on "/" keeps empty fields, so a missing club still needs its slash: in "103/Cy
    // Dove/0/14/M//0/0" field 5 is empty and the marks stay at 6 and 7. Fields left off the end
    // read as empty text or 0.
    s_race_info r;
    r.raceId = id;
    r.date = QStringLiteral("16/05/2019");
    r.time = QStringLiteral("10:20:30");
    r.raceType = 1;
    r.event = Event;
    r.comments = comments;
    r.startType = QStringLiteral("Gun");
    quint32 index = 0;
    for (const QString &one : spec.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList f = one.split(QLatin1Char('/'));
        auto t = NewTimeRecord();
        t->index = ++index;
        t->id = f.value(0);
        t->athlete = f.value(1);
        // Both times get the same value. A 0 here makes a record without a time, as for Cy Dove.
        t->time = t->waveTime = f.value(2).toUInt();
        t->age = f.value(3);
        t->gender = f.value(4);
        t->club = f.value(5);
        t->pbMark = f.value(6).toInt();
        t->recordMark = f.value(7).toUInt();
        t->event = Event;
        t->lap = 1;
        t->status = QStringLiteral("OK");
        r.timeRecords << t;
    }
    // Laps and places are worked out before the race is returned, while the status of each record
    // is still "OK". A caller that changes a status, lane or type afterwards does so on top of
    // these results.
    CalculateSavedLapsAndPlaces(r.timeRecords, s_saved_race_calc());
    return r;
}

// Non-empty lines of a printed page with runs of blanks made one.
QStringList lines(const QString &pdf)
{
    // Column gaps in the extracted text vary in width, so simplified() cuts them to one blank.
    // Tests can then compare a whole printed row as one string, such as "Lane P# Time Athlete".
    QStringList out;
    for (QString line : pdfText(pdf).split(QLatin1Char('\n'))) {
        line = line.simplified();
        if (!line.isEmpty())
            out << line;
    }
    return out;
}

// The files the file printer wrote, in the order of the jobs.
QStringList printouts()
{
    // Sorting by name gives the job order only as long as the file printer's names sort in the
    // order the jobs were started. A folder that does not exist gives an empty list, which is how
    // tests see that nothing was printed.
    QStringList out;
    const QDir dir(PrintFileFolder());
    for (const QString &name : dir.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

// "595.276 x 841.89" of "Page size: 595.276 x 841.89 pts (A4)".
QSizeF pageSize(const QString &pdf)
{
    for (const QString &line : pdfInfo(pdf).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Page size:"))) {
            // "Page size:" is 10 characters long. The rest splits into "595.276", "x", "841.89",
            // "pts" and "(A4)", so width and height are parts 0 and 2.
            const QStringList f = line.mid(10).simplified().split(QLatin1Char(' '));
            return QSizeF(f.value(0).toDouble(), f.value(2).toDouble());
        }
    // Without a size line the result is an invalid size of -1 x -1, which matches neither paper
    // the tests expect.
    return {};
}

// Returns 0 when the PDF information has no "Pages:" line, so an unreadable printout fails a
// comparison with 1.
int pages(const QString &pdf)
{
    for (const QString &line : pdfInfo(pdf).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return 0;
}

} // namespace

// Each test runs between init(), which empties the folders, resets settings and creates two
// stores, and cleanup(). A test sets its options, calls openDay() to save the fixture races and
// build the screen, prints, and then checks the PDFs through printouts() and lines().
class TestSavedPrint : public QObject
{
    Q_OBJECT

    TvlmDrovoraSavedEventsForm *form = nullptr;
    // A second store beside the global one. The tests write their fixture races through it, so the
    // screen has to get them from the saved files.
    TvlmDrovoraFileConsolidatorForm *other = nullptr;

    QPrinter *printer() { return vlmSettingsForm->SettingsPrinter; }

    // A day of one mixed race (a girl, two boys, one without a time) and
    // one race of girls only; the screen opened on a fixed entry or a race.
    void openDay(const QVariant &entryOrRace)
    {
        // Both races share one date and so land in the same day, which the summary tests rely on.
        // They are saved before the screen is created, so that it can list them.
        s_race_info mixed = race(QStringLiteral("Race0425-mixed"),
                                 "101/Ann Lee/9870/12/F/Gulls/3/2;102/Bob Ray/10120/12/M/Terns/0/0;"
                                 "103/Cy Dove/0/14/M//0/0",
                                 QStringLiteral("windy"));
        // The last record is Cy Dove. The status is set here because race() gives "OK" to each
        // record it makes.
        mixed.timeRecords.last()->status = QStringLiteral("DNS");
        QVERIFY(other->SaveRaceToDayFile(mixed));
        s_race_info girls = race(QStringLiteral("HeatB-girls"), "201/Di Fox/11000/18/F/Gulls/0/0");
        QVERIFY(other->SaveRaceToDayFile(girls));
        form = new TvlmDrovoraSavedEventsForm();
        form->show();
        // A string is a race id to look up, a number is used as the entry index itself, as in
        // openDay(1). An id that is not listed gives -1, which the range check below turns into a
        // failure.
        const int entry =
            entryOrRace.typeId() == QMetaType::QString ? entryOf(entryOrRace.toString()) : entryOrRace.toInt();
        QVERIFY(entry >= 0 && entry < form->ComboBoxRace->count());
        form->ComboBoxRace->setCurrentIndex(entry);
        // The handler is called directly because setCurrentIndex() signals no change when the
        // entry is already the current one. The entry is loaded either way.
        form->ComboBoxRaceChange();
    }

    int entryOf(const QString &raceId)
    {
        // The fixed entries at the top of the box are not races, so the search starts behind them.
        // An entry without a race is passed over.
        for (int i = TvlmDrovoraSavedEventsForm::FixedEntries; i < form->ComboBoxRace->count(); ++i)
            if (form->RaceOfEntry(i) && form->RaceOfEntry(i)->raceId == raceId)
                return i;
        return -1;
    }

    QStringList failedPrints()
    {
        // Entries still held by the logger would be missed, so they are written out before the
        // file is read. A log file that does not exist counts as no failures.
        vlmLog->Flush();
        QFile file(TvlmLog::LogFileName());
        QStringList out;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (line.contains("Print Failed"))
                    out << QString::fromLatin1(line.trimmed());
        return out;
    }

  private slots:
    void initTestCase()
    {
        // The A5 card prints this day, "21st May 2019", and not the race's own date of 16/05/2019.
        // Changing the clock changes the first lines expected from the cards.
        PlatformClock::setNow(QDateTime(QDate(2019, 5, 21), QTime(9, 30)));
        if (!TRegForm)
            TRegForm = new TTRegForm();
        il = new Til;
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmStats = new TvlmStats();
        vlmSettingsForm = new TvlmSettingsForm();
        vlmSharedRaceForm = new TvlmSharedRaceForm();
        vlmCentreRecordsForm = new TvlmCentreRecordsForm();
        TSerial = new TTSerial();
        TRegForm->SetCentreName(Centre);
        TRegForm->SetCentreSeason(Season);
        // The entry is read, renamed and written back, so its other fields keep their values.
        s_event_entry entry = TRegForm->GetEvent(1);
        entry.name = Event;
        TRegForm->SetEvent(1, entry);
    }

    void init()
    {
        // Both folders outlive a test. Printouts left behind would be counted as jobs of the next
        // one, and saved races would show up in its race list.
        QDir(GetPackFolder(Centre, Season)).removeRecursively();
        QDir(PrintFileFolder()).removeRecursively();
        if (vlmLog)
            vlmLog->Flush(); // so no entry of the last test lands in the new file
        QFile::remove(TvlmLog::LogFileName());
        DialogGateway::setScripted(true);
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        // The file printer, chosen as a user chooses a printer.
        QVERIFY(SelectPrinter(*printer(), PdfFilePrinterName));
        // The settings object is created once for the whole run, so a value set by one test would
        // last into the next. These lines start each test with one sheet, no ribbons on a race
        // print, the Star Ribbon template and no card title.
        TRegForm->SetPrintCopies(1);
        TRegForm->SetPrintLaneSummaryOnSave(false);
        TRegForm->SetLaneSummaryTemplate(QStringLiteral("Star Ribbon"));
        TRegForm->SetShowRaceType(false);
        TRegForm->SetSMRTitleText(QString());
        // The global store has to exist before openDay() builds the screen. cleanup() takes them
        // down in the opposite order, the screen first and then both stores.
        vlmDrovoraFileConsolidatorForm = new TvlmDrovoraFileConsolidatorForm;
        other = new TvlmDrovoraFileConsolidatorForm;
    }

    void cleanup()
    {
        // The pointer is still null when a test ended before openDay() built the screen, and
        // deleting null does nothing. Setting it back to null below keeps that true for the next
        // test.
        delete form;
        form = nullptr;
        delete other;
        delete vlmDrovoraFileConsolidatorForm;
        vlmDrovoraFileConsolidatorForm = nullptr;
    }

    // One job per ribbon of a row with a record, then the sheet once per copy.
    void jobsOfARacePrint_data()
    {
        QTest::addColumn<bool>("ribbons");
        QTest::addColumn<int>("copies");
        QTest::addColumn<QString>("templ");
        // The length of this list is also the expected number of jobs: three records with ribbons
        // and two copies make 3 + 2 = 5 files.
        QTest::addColumn<QStringList>("firstLines"); // of each job, in order

        // The printouts show the first eight characters of a race id, so "Race0425-mixed" appears
        // as "Race0425".
        QTest::newRow("ribbons, then two sheets")
            << true << 2 << "Star Ribbon" << QStringList{"101", "102", "103", "Race ID Race0425", "Race ID Race0425"};
        QTest::newRow("sheet only") << false << 1 << "Star Ribbon" << QStringList{"Race ID Race0425"};
        QTest::newRow("no copies: nothing printed") << false << 0 << "Star Ribbon" << QStringList{};
        // init() leaves the title text empty, so the first line of a card is the date alone. With
        // a title the two share that line, as a5CardTexts() shows.
        QTest::newRow("A5 XC cards, then the sheet")
            << true << 1 << "A5 XC"
            << QStringList{"21st May 2019", "21st May 2019", "21st May 2019", "Race ID Race0425"};
        QTest::newRow("a template not offered prints no ribbon")
            << true << 1 << "Rosette" << QStringList{"Race ID Race0425"};
    }

    void jobsOfARacePrint()
    {
        QFETCH(bool, ribbons);
        QFETCH(int, copies);
        QFETCH(QString, templ);
        QFETCH(QStringList, firstLines);
        // These replace the values from init() and have to be in place before the print button is
        // clicked.
        TRegForm->SetPrintLaneSummaryOnSave(ribbons);
        TRegForm->SetPrintCopies(copies);
        TRegForm->SetLaneSummaryTemplate(templ);
        openDay(QStringLiteral("Race0425-mixed"));
        QCOMPARE(form->ShownRace->raceId, QStringLiteral("Race0425-mixed"));
        QVERIFY(form->PrintActions->ButtonPrint->isVisible());
        form->PrintActions->ButtonPrint->click();

        const QStringList files = printouts();
        QStringList first;
        for (const QString &pdf : files) {
            // A printout without text gives an empty string here, so it shows up as a difference
            // in the final comparison instead of an index out of range.
            first << lines(pdf).value(0);
            QCOMPARE(pages(pdf), 1);
            // Ribbons of the A5 XC template on A5 landscape, all else on A4 portrait.
            const bool card = templ == QLatin1String("A5 XC") && first.last() != QLatin1String("Race ID Race0425");
            // A4 portrait and A5 landscape have the same width, about 595.3 points, so the height
            // decides: 841.9 against 419.5. One point of tolerance absorbs rounding in the PDF.
            const QSizeF size = pageSize(pdf);
            QVERIFY2(card ? qAbs(size.width() - 595.3) < 1 && qAbs(size.height() - 419.5) < 1
                          : qAbs(size.width() - 595.3) < 1 && qAbs(size.height() - 841.9) < 1,
                     qPrintable(QStringLiteral("%1: %2 x %3").arg(pdf).arg(size.width()).arg(size.height())));
        }
        QCOMPARE(first, firstLines);
        // The printer's own paper is back after the cards.
        QCOMPARE(printer()->pageLayout().pageSize().id(), QPageSize::A4);
        QVERIFY(!vlmSettingsForm->Printers->PaperSizeChanged);
        QVERIFY(failedPrints().isEmpty());
    }

    // A member entered into a row prints that row's ribbon at once when the
    // settings ask for lane summaries.
    void ribbonAfterAMemberIsEntered_data()
    {
        QTest::addColumn<bool>("laneSummary");
        QTest::addColumn<QStringList>("firstLines");
        QTest::newRow("lane summary on") << true << QStringList{"205"};
        QTest::newRow("lane summary off") << false << QStringList{};
    }
    void ribbonAfterAMemberIsEntered()
    {
        QFETCH(bool, laneSummary);
        QFETCH(QStringList, firstLines);
        // This is a different setting from the one for ribbons on a race print, which init() has
        // switched off. A ribbon found here therefore comes from the edit.
        TRegForm->SetPrintLaneSummary(laneSummary);
        // The number 205 belongs to no known member, so the edit asks a question. The answer has
        // to be queued before the edit ends.
        DialogGateway::addAnswer(QStringLiteral("New member entry"), QStringLiteral("Yes"));
        openDay(QStringLiteral("HeatB-girls"));
        QVERIFY(form->RaceEditable);
        // The edit is driven by hand in the order the grid would use: open the cell in column 3 of
        // row 0, set the text, mark it as committed, then end the edit.
        form->RaceGridGetEditText(3, 0);
        form->EditText = QStringLiteral("205");
        form->EditCommit = true;
        form->RaceGridEditCellDone(3, 0);
        // Put back before the comparisons, because a failing one leaves the test at once and
        // init() does not reset this setting.
        TRegForm->SetPrintLaneSummary(false);
        QCOMPARE(form->ShownTimeRecords.constFirst()->id, QStringLiteral("205"));
        QStringList first;
        for (const QString &pdf : printouts())
            first << lines(pdf).value(0);
        QCOMPARE(first, firstLines);
    }

    void resultsSheetTexts()
    {
        TRegForm->SetPrintClubDetailsInRaceSummary(true);
        openDay(QStringLiteral("Race0425-mixed"));
        form->PrintRace();
        const QStringList files = printouts();
        QCOMPARE(files.size(), 1);
        const QStringList text = lines(files.first());
        // The heading is built from the runners: ages 12, 12 and 14 give "12-14", and a girl with
        // two boys gives "Mixed".
        QCOMPARE(text.mid(0, 3),
                 (QStringList{"Race ID Race0425", "Event 12-14 Mixed " + Event, "Start Date 16/05/2019"}));
        QVERIFY2(text.contains(QStringLiteral("Start Time 10:20:30 (Gun)")), qPrintable(text.join('|')));
        QVERIFY(text.contains(QStringLiteral("Comment windy")));
        // A girl and boys: both places, and the column says so.
        QVERIFY(text.contains(QStringLiteral("P-AG# Time Athlete")));
        // The place stands over both lines of the entry.
        const int ann = text.indexOf(FormatRaceTime(9870, false) + QStringLiteral(" Ann Lee"));
        QVERIFY2(ann > 0, qPrintable(text.join('|')));
        QCOMPARE(text.mid(ann + 1, 2), (QStringList{"1--1", "101 - 12F - Gulls"}));
        // No time: no place and no time, but the name and details.
        QVERIFY(text.contains(QStringLiteral("Cy Dove")));
        // Cy Dove has no club, so the details end after age and gender even with club details
        // switched on.
        QVERIFY(text.contains(QStringLiteral("103 - 14M")));
        QVERIFY(!text.join('|').contains(QStringLiteral("DNS")));
        TRegForm->SetPrintClubDetailsInRaceSummary(false);
    }

    // A Sprints race prints in the lane layout: a lane column, label and
    // value cells of two columns each; a lane without a time prints the
    // ribbon of its (empty) lane entry.
    void laneLayout()
    {
        TRegForm->SetPrintLaneSummaryOnSave(true);
        s_race_info sprint =
            race(QStringLiteral("Race0426-lanes"), "401/Eli Moss/8000/12/F//0/0;402/Flo Ash/8500/12/F//0/0");
        // Overrides the type 1 set by race(). Two records in a race of three lanes leave lane 3
        // without a time.
        sprint.raceType = 0;
        sprint.laneCount = 3;
        for (int i = 0; i < sprint.timeRecords.size(); ++i) {
            sprint.timeRecords[i]->lane = i + 1;
            sprint.timeRecords[i]->type = TRIGGER_GATE;
        }
        QVERIFY(other->SaveRaceToDayFile(sprint));
        openDay(QStringLiteral("Race0426-lanes"));
        QVERIFY(form->IsLaneLayoutShown());
        form->PrintRace();
        const QStringList files = printouts();
        // Three lane ribbons, the empty lane included, and one sheet.
        QCOMPARE(files.size(), 4);
        QCOMPARE(lines(files.at(0)).mid(0, 2), (QStringList{"401", "Eli Moss"}));
        QVERIFY(lines(files.at(1)).contains(QStringLiteral("Lane 2")));
        const QStringList empty = lines(files.at(2));
        QVERIFY2(empty.contains(QStringLiteral("Lane 3")) && empty.contains(QStringLiteral("AG# --")),
                 qPrintable(empty.join('|')));
        QCOMPARE(form->PrintGrid->ColCount(), 4);
        // Lane and place stand over both lines of an entry.
        const QStringList sheet = lines(files.at(3));
        const int header = sheet.indexOf(QStringLiteral("Lane P# Time Athlete"));
        QVERIFY2(header > 0, qPrintable(sheet.join('|')));
        // The list runs to the end of the page, so it also proves that lane 3 prints its number
        // and nothing else.
        QCOMPARE(sheet.mid(header + 1),
                 (QStringList{FormatRaceTime(8000, false) + " Eli Moss", "1 1", "(e) 401 - 12F",
                              FormatRaceTime(8500, false) + " Flo Ash", "2 2", "(e) 402 - 12F", "3"}));
    }

    void starRibbonTexts()
    {
        TRegForm->SetPrintLaneSummaryOnSave(true);
        openDay(QStringLiteral("HeatB-girls"));
        // Prints the ribbon of row 0 alone. No sheet follows, although the copies are set to 1,
        // hence one file.
        QVERIFY(form->PrintRibbon(0));
        const QStringList files = printouts();
        QCOMPARE(files.size(), 1);
        const QStringList text = lines(files.first());
        QCOMPARE(text.mid(0, 2), (QStringList{"201", "Di Fox"}));
        for (const QString &row :
             {QStringLiteral("Event ") + Event, QStringLiteral("Run Time ") + FormatRaceTime(11000, false),
              QStringLiteral("Place 1"), QStringLiteral("AG# 1"), QStringLiteral("Age 18"), QStringLiteral("Gender F"),
              QStringLiteral("Race ID HeatB-gi"), QStringLiteral("Date 16/05/2019"), QStringLiteral("Time 10:20:30")})
            QVERIFY2(text.contains(row), qPrintable(row + QStringLiteral(" not in ") + text.join('|')));
    }

    void a5CardTexts()
    {
        TRegForm->SetLaneSummaryTemplate(QStringLiteral("A5 XC"));
        TRegForm->SetSMRTitleText(QStringLiteral("Harbour XC"));
        TRegForm->SetSMRAgeText(QStringLiteral("Under"));
        openDay(QStringLiteral("HeatB-girls"));
        QVERIFY(form->PrintRibbon(0));
        const QStringList text = lines(printouts().value(0));
        QVERIFY2(text.contains(QStringLiteral("Harbour XC 21st May 2019")), qPrintable(text.join('|')));
        QVERIFY(text.contains(QStringLiteral("Athlete: Di Fox")));
        QVERIFY(text.contains(QStringLiteral("Gulls")));
        // The 18-year-old is printed as "Open" and not with the age text "Under" set above.
        QVERIFY2(text.contains(QStringLiteral("Event: Open Girls ") + Event + QStringLiteral(" 1st")),
                 qPrintable(text.join('|')));
        QVERIFY(text.contains(QStringLiteral("Time: ") + FormatRaceTime(11000, false)));
        const QSizeF size = pageSize(printouts().value(0));
        QVERIFY(size.width() > size.height());
    }

    // The sheet marks a personal best equalled and a record still to be
    // validated; the ribbon marks only the personal best.
    void marksOfSheetAndRibbon()
    {
        // With no copies the sheet is still laid out in PrintGrid, where its marks can be read,
        // but no job is started.
        TRegForm->SetPrintCopies(0);
        openDay(QStringLiteral("HeatB-girls"));
        const TriggerRef di = form->ShownTimeRecords.value(0);
        QVERIFY(di);
        // The marks are set on the loaded record that the screen shares, not in the saved file,
        // which holds 0 for both.
        di->pbMark = 3;
        di->recordMark = 2;
        QCOMPARE(form->PrintResultsSheet(), 0);
        QCOMPARE(ResultMarksOfCell(form->PrintGrid->model(), 1, form->SheetFirstDataRow), (QList<int>{2, 3}));
        // The ribbon is built in the same PrintGrid and replaces the sheet, so the sheet's cell
        // has to be checked before this call.
        form->BuildStarRibbon(*di);
        QCOMPARE(ResultMarksOfCell(form->PrintGrid->model(), 0, 2), (QList<int>{2}));
        QVERIFY(printouts().isEmpty());
    }

    void summaryPrint()
    {
        openDay(1);
        QVERIFY(form->RaceGridSummary->isVisible());
        QVERIFY(form->PrintActions->ButtonPrint->isVisible());
        form->PrintActions->ButtonPrint->click();
        const QStringList files = printouts();
        QCOMPARE(files.size(), 1);
        const QStringList text = lines(files.first());
        // Athletes of both races are grouped together by event, age and gender, ordered by age and
        // then F before M. Cy Dove is listed with a time of zero although the status is DNS.
        QCOMPARE(text, (QStringList{"Event summary for 16/05/2019", Event + " - 12 - F",
                                    "Ann Lee " + FormatRaceTime(9870, false), Event + " - 12 - M",
                                    "Bob Ray " + FormatRaceTime(10120, false), Event + " - 14 - M",
                                    "Cy Dove " + FormatRaceTime(0, false), Event + " - 18 - F",
                                    "Di Fox " + FormatRaceTime(11000, false)}));
    }

    // A race link of the summary opens that race.
    void summaryRaceLink()
    {
        openDay(3);
        TSavedSummaryGrid *grid = form->RaceGridSummary;
        int row = -1;
        // The search starts below row 0 and stops at the first row of the race. If none matches,
        // row stays -1 and the check below fails before a cell is clicked.
        for (int r = 1; r < grid->RowCount() && row < 0; ++r)
            if (grid->RaceAt(r) && grid->RaceAt(r)->raceId == QLatin1String("HeatB-girls"))
                row = r;
        QVERIFY(row > 0);
        const QRect cell = grid->visualRect(grid->model()->index(row, grid->SummaryRaceColumn));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(form->ComboBoxRace->currentIndex(), entryOf(QStringLiteral("HeatB-girls")));
        QCOMPARE(form->ShownRace->raceId, QStringLiteral("HeatB-girls"));
        QVERIFY(!grid->isVisible());
    }

    // A printer that cannot print: the run goes on through every page and
    // is reported once.
    void failedRunReportedOnce()
    {
        TRegForm->SetPrintLaneSummaryOnSave(true);
        TRegForm->SetPrintCopies(2);
        openDay(QStringLiteral("Race0425-mixed"));
        // The printouts' folder cannot be made: a file stands in its place.
        QDir().mkpath(QFileInfo(PrintFileFolder()).absolutePath());
        // init() has removed the folder, so a plain file can take its name, and the file printer
        // then cannot create a folder there.
        QFile blocker(PrintFileFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        form->PrintRace();
        // Removed before the checks, since a failing one would leave the file behind, and the
        // folder removal in init() does not delete a plain file.
        QFile::remove(PrintFileFolder());
        QCOMPARE(failedPrints().size(), 1);
        // Three ribbons and two copies of the sheet make the five failed jobs, counted in a single
        // log line.
        QVERIFY2(failedPrints().first().contains(QStringLiteral("5 failed")), qPrintable(failedPrints().first()));
        const QStringList shown = DialogGateway::shownTexts().filter(QStringLiteral("could not be printed"));
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().contains(QStringLiteral("Race0425-mixed")));
    }
};

VELMORA_TEST_MAIN(TestSavedPrint)
#include "tst_savedprint.moc"
