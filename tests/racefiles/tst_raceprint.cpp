#include "PdfWords.h"
#include "TestSupport.h"

#include "../radio/RadioTestBench.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "race/RaceGridModel.h"
#include "race/vlmResultMarks.h"
#include "racefiles/RacePrintLayout.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "racescreen/vlmDrovoraRaceGridProxy.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "web/vlmStatistics.h"

#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <limits>

using namespace RadioTestBench;

namespace {

const QString Sprint = QStringLiteral("Sheet Sprint");

// Lines of the text with runs of blanks made one, for comparing rows.
QStringList rows(const QString &text)
{
    QStringList out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.simplified();
        if (!line.isEmpty())
            out << line;
    }
    return out;
}

// Texts without blanks: narrow cells set side by side read as one word.
QString squeezed(QString text)
{
    return text.remove(QLatin1Char(' '));
}
QStringList squeezed(const QStringList &texts)
{
    QStringList out;
    for (const QString &t : texts)
        out << squeezed(t);
    return out;
}

// Every page of a printed PDF: its words with their boxes, in reading
// order, so that two printouts can be compared page by page.
QList<QStringList> pdfPages(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    QList<QStringList> pages;
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return pages;
    static const QRegularExpression item(QStringLiteral("<page |<word ([^>]*)>([^<]*)</word>"));
    const QString xml = QString::fromUtf8(p.readAllStandardOutput());
    for (auto it = item.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page")))
            pages.append(QStringList());
        else if (!pages.isEmpty())
            pages.last() << m.captured(2) + QLatin1Char(' ') + m.captured(1);
    }
    return pages;
}

// The words of all the pages as one text.
QString allWords(const QList<QStringList> &pages)
{
    QString text;
    for (const QStringList &page : pages)
        text += page.join(QLatin1Char('|'));
    return text;
}

} // namespace

// Tickets printed to PDF and read back: the labels and values a reader sees,
// the page they are on, and the printer's own paper left as it was.
class TestRacePrint : public QObject
{
    Q_OBJECT

    TvlmDrovoraForm *form = nullptr;
    TvlmDrovoraFileConsolidatorForm *store = nullptr;
    QTemporaryDir dir;
    QPrinter *printer() { return vlmSettingsForm->SettingsPrinter; }

    s_race_data &current() { return form->Engine.RaceSlots[RACE_CURRENT]; }

    TriggerRef addRecord(const QString &id, const QString &name, quint32 waveTime, qint32 lane = 0)
    {
        auto r = NewTimeRecord();
        r->lane = lane;
        r->id = id;
        r->athlete = name;
        r->time = waveTime;
        r->waveTime = waveTime;
        r->lapTime = qint32(waveTime);
        r->status = QStringLiteral("OK");
        form->InsertTimeRecord(r, true, true);
        return r;
    }

    // The race grid row holding a time record (a gated grid as the lane's
    // first time).
    int rowOf(const TriggerRef &r)
    {
        return form->RaceGrid()->findRow(r.get(), RaceGridModel::ColRecord, RaceGridModel::ColFirstTime);
    }

    // Lines of the activity log that record a failed print of `what`.
    QStringList failedPrints(const QString &what)
    {
        vlmLog->Flush();
        QFile file(TvlmLog::LogFileName());
        QStringList out;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (line.contains("Print Failed," + what.toLatin1()))
                    out << QString::fromLatin1(line.trimmed());
        return out;
    }

    // The event with its centre records: 12F at the track, 12M anywhere,
    // and a 14F record without a result.
    void setUpRecords()
    {
        s_event_entry entry = TRegForm->GetEvent(1);
        entry.name = Sprint;
        entry.uom = QStringLiteral("ss.ss");
        entry.record_type = 1;
        TRegForm->SetEvent(1, entry);
        vlmCentreRecordsForm->SetRecordsFromWeb({"12", "12", "14"}, {"F", "M", "F"}, {Sprint, Sprint, Sprint},
                                                {"Record", "Record", "Record"}, {"11.90", "13.20", ""},
                                                {"ss.ss", "ss.ss", "ss.ss"}, {"", "", ""}, {"Track", "", ""});
        form->EventBoxName = Sprint;
    }

    // A race sheet is laid out and printed in slices: until it is printed.
    bool sheetsPrinted()
    {
        return QTest::qWaitFor([this] { return !form->Printing->RaceSheetPending(); }, 60000);
    }

    QString printTo(const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        printer()->setOutputFormat(QPrinter::PdfFormat);
        printer()->setOutputFileName(path);
        return path;
    }

    // The race sheet printed in one turn, as the reference pages.
    QList<QStringList> printedInOneTurn(const QString &name)
    {
        form->Printing->SetSheetSlices(1 << 30, std::numeric_limits<qint64>::max());
        const QString pdf = printTo(name);
        form->Printing->PrintRaceSheet();
        return pdfPages(pdf);
    }

  private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        PlatformClock::setNow(QDateTime(QDate(2019, 3, 5), QTime(9, 30)));
        il = new Til;
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmStats = new TvlmStats();
        vlmSettingsForm = new TvlmSettingsForm();
        vlmSharedRaceForm = new TvlmSharedRaceForm();
        vlmCentreRecordsForm = new TvlmCentreRecordsForm();
        TSerial = new TTSerial();
    }

    void init()
    {
        reset();
        DialogGateway::setScripted(true);
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        TRegForm->SetCentreName(QStringLiteral("Harbour"));
        TRegForm->SetCentreSeason(QStringLiteral("2019"));
        QDir(GetPackFolder(QStringLiteral("Harbour"), QStringLiteral("2019"))).removeRecursively();
        TRegForm->RFIDLayout = 1;
        TRegForm->NGNumberOfLanes = 8;
        printer()->setPageSize(QPageSize(QPageSize::A4));
        printer()->setPageOrientation(QPageLayout::Portrait);
        vlmDrovoraFileConsolidatorForm = store = new TvlmDrovoraFileConsolidatorForm;
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
        form->Saving->TimerSave->stop();
        form->InitRaces();
        form->ShowRaceGrid();
        current().state = RACE_STATE_IN_PROGRESS;
        current().racing = true;
        current().start_date_time = QDateTime(QDate(2019, 3, 4), QTime(14, 5, 6));
        SetRaceIdText(current(), "R2019030412");
    }

    void cleanup()
    {
        delete form;
        form = nullptr;
        delete store;
        store = vlmDrovoraFileConsolidatorForm = nullptr;
    }

    // A save with tickets on prints the "Star Ribbon" card before the race
    // is written; a gated race has four columns with two-column labels.
    void starRibbonAfterSave_data()
    {
        QTest::addColumn<int>("raceType");
        QTest::addColumn<QString>("status");
        QTest::addColumn<quint16>("place");
        QTest::addColumn<QString>("placeText");
        // The save places an RFID race as a whole: a lone runner is first.
        QTest::newRow("rfid, placed") << 3 << "OK" << quint16(1) << "1";
        QTest::newRow("gated, placed") << 0 << "OK" << quint16(2) << "2";
        // (Saved, an RFID race places every timed "OK" record.)
        QTest::newRow("no place, OK") << 0 << "OK" << quint16(0) << "--";
        QTest::newRow("no place, DNF") << 3 << "DNF" << quint16(0) << "DNF";
    }
    void starRibbonAfterSave()
    {
        QFETCH(int, raceType);
        QFETCH(QString, status);
        QFETCH(quint16, place);
        QFETCH(QString, placeText);
        TRegForm->RFIDLayout = raceType;
        TRegForm->StartLane = 1;
        TRegForm->NumberOfLanes = 4;
        TRegForm->PrintLaneSummaryOnSave = true;
        TRegForm->LaneSummaryTemplate = QStringLiteral("Star Ribbon");
        form->ShowRaceGrid();
        // In a gated race the other lanes have no time, so no ticket: the
        // printout is this runner's.
        const TriggerRef r = addRecord(QStringLiteral("4711"), QStringLiteral("Ada Quill"), 83450, 3);
        r->status = status;
        r->placeOverall = place;
        r->placeActual = place;
        r->age = QStringLiteral("12");
        r->gender = QStringLiteral("F");
        const QString pdf = printTo(QStringLiteral("star.pdf"));

        QVERIFY(form->Saving->SaveRace());
        QVERIFY(sheetsPrinted());
        const QStringList text = rows(pdfText(pdf));
        QCOMPARE(text.value(0), QStringLiteral("4711"));
        QCOMPARE(text.value(1), QStringLiteral("Ada Quill"));
        QVERIFY2(text.contains(QStringLiteral("Place ") + placeText), qPrintable(text.join('|')));
        QVERIFY(text.contains(QStringLiteral("AG# ") + placeText));
        QVERIFY(text.contains(QStringLiteral("Run Time ") + FormatRaceTime(83450, false)));
        QVERIFY(text.contains(QStringLiteral("Lane 3")));
        QVERIFY(text.contains(QStringLiteral("Age 12")));
        QVERIFY(text.contains(QStringLiteral("Gender F")));
        QVERIFY(text.contains(QStringLiteral("Race ID R2019030")));
        QVERIFY(text.contains(QStringLiteral("Date 04/03/2019")));
        QVERIFY(text.contains(QStringLiteral("Time 14:05:06")));
        QCOMPARE(form->Printing->PrintGrid->ColCount(), raceType == 0 ? 4 : 3);
        QCOMPARE(form->Printing->PrintGrid->columnSpan(4, 0), raceType == 0 ? 2 : 1);
        QCOMPARE(form->Printing->PrintGrid->Cells(raceType == 0 ? 2 : 1, 4), form->GetCurrentEventName());
        QVERIFY(form->Printing->printingRibbon);
    }

    // Every row with a record gets its own ticket, in grid order; rows
    // without one print nothing.
    void oneTicketPerRecordRow()
    {
        TRegForm->LaneSummaryTemplate = QStringLiteral("Star Ribbon");
        const TriggerRef a = addRecord(QStringLiteral("1"), QStringLiteral("First Runner"), 60000);
        const TriggerRef b = addRecord(QStringLiteral("2"), QStringLiteral("Second Runner"), 0);
        QString pdf = printTo(QStringLiteral("row-a.pdf"));
        QVERIFY(form->Printing->PrintRibbon(rowOf(a)));
        QCOMPARE(rows(pdfText(pdf)).value(1), QStringLiteral("First Runner"));
        pdf = printTo(QStringLiteral("row-b.pdf"));
        QVERIFY(form->Printing->PrintRibbon(rowOf(b)));
        QStringList text = rows(pdfText(pdf));
        QCOMPARE(text.value(1), QStringLiteral("Second Runner"));
        QVERIFY(text.contains(QStringLiteral("Run Time ") + FormatRaceTime(0, false)));
        pdf = printTo(QStringLiteral("none.pdf"));
        QVERIFY(form->Printing->PrintRibbon(form->RaceGrid()->rowCount() + 3));
        QVERIFY(!QFile::exists(pdf));
    }

    // A record mark and a personal best are set on the name cell.
    void resultMarksOnTheNameCell()
    {
        TRegForm->LaneSummaryTemplate = QStringLiteral("Star Ribbon");
        const TriggerRef r = addRecord(QStringLiteral("9"), QStringLiteral("Marked Runner"), 5000);
        r->pbMark = 1;
        r->recordMark = 2;
        printTo(QStringLiteral("marks.pdf"));
        QVERIFY(form->Printing->PrintRibbon(rowOf(r)));
        QVERIFY(CellHasResultMark(form->Printing->PrintGrid->model(), 0, 2, rmNewPB));
        QVERIFY(CellHasResultMark(form->Printing->PrintGrid->model(), 0, 2, rmRecord));
        r->pbMark = 3;
        r->recordMark = 0;
        QVERIFY(form->Printing->PrintRibbon(rowOf(r)));
        QVERIFY(!CellHasResultMark(form->Printing->PrintGrid->model(), 0, 2, rmNewPB));
        QVERIFY(CellHasResultMark(form->Printing->PrintGrid->model(), 0, 2, 2));
        QVERIFY(!CellHasResultMark(form->Printing->PrintGrid->model(), 0, 2, rmRecord));
    }

    // The A5 card: dated title of the day of printing, the event line from
    // age and gender, the place in words of order; on landscape A5 paper
    // while the printer keeps its A4 portrait.
    void a5Card_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("ageText");
        QTest::addColumn<QString>("age");
        QTest::addColumn<QString>("gender");
        QTest::addColumn<QString>("titleLine");
        QTest::addColumn<QString>("eventLine");
        QTest::newRow("under") << "Cross Country"
                               << "Under"
                               << "12"
                               << "F"
                               << "Cross Country 5th March 2019"
                               << "Event: Under 12 Girls";
        QTest::newRow("years") << ""
                               << "Years"
                               << "12"
                               << "M"
                               << "5th March 2019"
                               << "Event: 12 Years Boys";
        QTest::newRow("open") << ""
                              << "Under"
                              << "18"
                              << "X"
                              << "5th March 2019"
                              << "Event: Open";
    }
    // The event line both screens' cards share: a record's own gender wins
    // (another letter adds nothing), else the chosen one, as a word where
    // there is one.
    void a5CardEventText_data()
    {
        QTest::addColumn<QString>("age");
        QTest::addColumn<QString>("recordGender");
        QTest::addColumn<QString>("chosenGender");
        QTest::addColumn<QString>("line");
        QTest::newRow("record's own") << "12"
                                      << "F"
                                      << "M"
                                      << "Event: Under 12 Girls";
        QTest::newRow("record's other letter") << "12"
                                               << "X"
                                               << "F"
                                               << "Event: Under 12";
        QTest::newRow("chosen word") << "12"
                                     << ""
                                     << "M"
                                     << "Event: Under 12 Boys";
        QTest::newRow("chosen as it is") << ""
                                         << ""
                                         << "Mixed"
                                         << "Event: Mixed";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << ""
                                 << "Event:";
    }
    void a5CardEventText()
    {
        QFETCH(QString, age);
        QFETCH(QString, recordGender);
        QFETCH(QString, chosenGender);
        QFETCH(QString, line);
        TRegForm->SMRAgeText = QStringLiteral("Under");
        QCOMPARE(A5XCEventText(age, recordGender, chosenGender), line);
    }

    void a5Card()
    {
        QFETCH(QString, title);
        QFETCH(QString, ageText);
        QFETCH(QString, age);
        QFETCH(QString, gender);
        QFETCH(QString, titleLine);
        QFETCH(QString, eventLine);
        TRegForm->LaneSummaryTemplate = QStringLiteral("A5 XC");
        TRegForm->SMRTitleText = title;
        TRegForm->SMRAgeText = ageText;
        const TriggerRef r = addRecord(QStringLiteral("33"), QStringLiteral("Bea Stone"), 754000);
        r->age = age;
        r->gender = gender;
        r->club = QStringLiteral("Harbour AC");
        r->placeActual = 3;
        const QString pdf = printTo(QStringLiteral("a5.pdf"));

        QVERIFY(form->Printing->PrintRibbon(rowOf(r)));
        const QString raw = pdfText(pdf);
        const QStringList text = rows(raw);
        QVERIFY2(text.contains(titleLine), qPrintable(text.join('|')));
        if (!title.isEmpty())
            QVERIFY(raw.contains(title + QStringLiteral("    5th")));
        QVERIFY(text.contains(QStringLiteral("Athlete: Bea Stone")));
        QVERIFY(text.contains(QStringLiteral("Harbour AC")));
        QVERIFY(text.contains(eventLine + QStringLiteral(" 3rd")));
        QVERIFY(text.contains(QStringLiteral("Time: ") + FormatRaceTime(754000, false)));
        QVERIFY2(pdfInfo(pdf).contains(QStringLiteral("595 x 420 pts (A5)")), qPrintable(pdfInfo(pdf)));
        QCOMPARE(printer()->pageLayout().pageSize().id(), QPageSize::A4);
        QCOMPARE(printer()->pageLayout().orientation(), QPageLayout::Portrait);
    }

    // The race sheet after a save: the header rows, the centre records of
    // the race's age groups, the comment, and two rows per entry. Entries of
    // one age and gender show the overall place; a mixed race or a single
    // pack event both places.
    void raceSheetAfterSave_data()
    {
        QTest::addColumn<bool>("singlePack");
        QTest::addColumn<QString>("secondGender");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("firstPlace");
        QTest::addColumn<QString>("secondPlace");
        QTest::addColumn<QStringList>("crRows");
        QTest::newRow("one age and gender") << false << "F"
                                            << "P# Time Athlete"
                                            << "1"
                                            << "2" << QStringList{"CR", "12F " + Sprint + "[Track] 11.90"};
        QTest::newRow("mixed genders") << false << "M"
                                       << "P-AG# Time Athlete"
                                       << "1--1"
                                       << "2--1"
                                       << QStringList{"CRs", "12F " + Sprint + "[Track] 11.90",
                                                      "12M " + Sprint + " 13.20"};
        QTest::newRow("single pack event") << true << "F"
                                           << "P-AG# Time Athlete"
                                           << "1--1"
                                           << "2--2" << QStringList{"CR", "12F " + Sprint + "[Track] 11.90"};
    }
    void raceSheetAfterSave()
    {
        QFETCH(bool, singlePack);
        QFETCH(QString, secondGender);
        QFETCH(QString, head);
        QFETCH(QString, firstPlace);
        QFETCH(QString, secondPlace);
        QFETCH(QStringList, crRows);
        TRegForm->RFIDLayout = 3;
        TRegForm->SinglePackEvent = singlePack;
        TRegForm->ShowRaceType = true;
        TRegForm->PrintRaceSummary = true;
        TRegForm->PrintClubDetailsInRaceSummary = true;
        TRegForm->LaneSummaryTemplate = QStringLiteral("Star Ribbon");
        setUpRecords();
        form->HeatBoxText = QStringLiteral("Heat");
        form->DivisionBoxText = QStringLiteral("A");
        form->CommentsText = QStringLiteral("Wet track");
        current().start_type = QStringLiteral("Gun");
        SetRaceIdText(current(), "Race-012 - 16-05-19 - 10-30");

        struct Entry
        {
            const char *id, *name;
            quint32 time;
            quint16 overall, actual;
            const char *status;
            QString gender;
        };
        const Entry entries[] = {
            {"101", "Ada Quill", 61230, 1, 1, "OK", "F"},
            {"102", "Bea Stone", 62000, 2, quint16(secondGender == "M" || singlePack ? 1 : 2), "OK", secondGender},
            {"103", "Cal Moor", 0, 0, 0, "DNS", "F"},
            {"104", "Dee Lin", 65000, 0, 0, "DQ", "F"}};
        QList<TriggerRef> added;
        for (const Entry &e : entries) {
            TriggerRef r = addRecord(e.id, e.name, e.time);
            r->placeOverall = e.overall;
            r->placeActual = e.actual;
            r->status = e.status;
            r->age = QStringLiteral("12");
            r->gender = e.gender;
            r->event = Sprint;
            added << r;
        }
        if (singlePack)
            added[1]->placeActual = 2;
        added[0]->club = QStringLiteral("Harbour AC");
        added[0]->pbMark = 1;
        added[2]->recordMark = 1; // no time: no marks
        current().age_range = QStringLiteral("12");
        current().gender_summary = QStringLiteral("F");
        const QString pdf = printTo(QStringLiteral("sheet.pdf"));

        QVERIFY(form->Saving->SaveRace());
        QVERIFY(sheetsPrinted());
        const QStringList text = rows(pdfText(pdf));
        const QString all = text.join('|');
        QVERIFY2(text.contains(QStringLiteral("Race ID Race-012")), qPrintable(all));
        QVERIFY2(text.contains((QStringLiteral("Event 12 F  ") + form->GetCurrentEventName()).simplified()),
                 qPrintable(all));
        QCOMPARE(form->GetCurrentEventName(), singlePack ? QString() : Sprint);
        QCOMPARE(text.contains(QStringLiteral("Type Heat_A")), !singlePack);
        QVERIFY(text.contains(QStringLiteral("Start Date 04/03/2019")));
        QVERIFY(text.contains(QStringLiteral("Start Time 14:05:06 (Gun)")));
        // The record rows follow the header, in the order the entries found them.
        const int cr = text.indexOf(crRows.first());
        QVERIFY2(cr > 0, qPrintable(all));
        QCOMPARE(text.mid(cr, crRows.size()), crRows);
        QVERIFY(!all.contains(QStringLiteral("14F")));
        QCOMPARE(text.value(cr + crRows.size()), QStringLiteral("Comment Wet track"));
        QCOMPARE(squeezed(text.value(cr + crRows.size() + 1)), squeezed(head));

        // Each entry: time and athlete, the place (one cell over both rows,
        // read between them), then the ID line.
        const QStringList entryRows = squeezed(text.mid(cr + crRows.size() + 2));
        const QString time1 = FormatRaceTime(61230, false);
        const QString time2 = FormatRaceTime(62000, false);
        const QString time4 = FormatRaceTime(65000, false);
        const QStringList expected =
            squeezed({time1 + " Ada Quill", firstPlace, "101 - 12F - Harbour AC", time2 + " Bea Stone", secondPlace,
                      "102 - 12" + secondGender, "Cal Moor", "103 - 12F", time4 + " Dee Lin", "DQ", "104 - 12F"});
        QCOMPARE(entryRows, expected);
        // Marks go on an entry with a time only.
        QVERIFY(CellHasResultMark(form->Printing->PrintGrid->model(), 2, form->Printing->raceSheetFirstEntryRow, rmNewPB));
        QVERIFY(!CellHasResultMark(form->Printing->PrintGrid->model(), 2, form->Printing->raceSheetFirstEntryRow + 4, rmRecord));
        QVERIFY(!form->Printing->printingRibbon);
    }

    // A gated sheet leads with the lane; each lane's time record is its entry.
    void gatedRaceSheet()
    {
        TRegForm->RFIDLayout = 0;
        TRegForm->StartLane = 1;
        TRegForm->NumberOfLanes = 2;
        TRegForm->PrintRaceSummary = true;
        form->ShowRaceGrid();
        const TriggerRef r = addRecord(QStringLiteral("4711"), QStringLiteral("Ada Quill"), 83450, 2);
        r->placeOverall = 1;
        r->placeActual = 1;
        const int row = rowOf(r);
        QVERIFY(row >= 0);
        const QString pdf = printTo(QStringLiteral("gated-sheet.pdf"));
        QVERIFY(form->Saving->SaveRace());
        QVERIFY(sheetsPrinted());
        const QStringList text = squeezed(rows(pdfText(pdf)));
        const int head = text.indexOf(squeezed(QStringLiteral("Lane P# Time Athlete")));
        QVERIFY2(head > 0, qPrintable(text.join('|')));
        // Lane 1 has no time: its lane and nothing else; lane 2 the runner.
        const int runner = text.indexOf(squeezed(FormatRaceTime(83450, false) + "Ada Quill"));
        QVERIFY2(runner > head, qPrintable(text.join('|')));
        QCOMPARE(text.mid(runner + 1, 2), QStringList({"21", "4711"}));
        QCOMPARE(form->Printing->PrintGrid->ColCount(), 4);
        const int first = form->Printing->raceSheetFirstEntryRow + 2 * row;
        QCOMPARE(form->Printing->PrintGrid->Cells(0, first), QStringLiteral("2"));
        QCOMPARE(form->Printing->PrintGrid->rowSpan(first, 0), 2);
        QCOMPARE(form->Printing->PrintGrid->Cells(1, first), QStringLiteral("1"));
        QCOMPARE(form->Printing->PrintGrid->rowSpan(first, 1), 2);
    }

    // The sheet holds two rows per entry and ends with the last: no row left
    // over (a grid row without a record adds none), every entry's place
    // spanning its two rows, the names in order.
    void raceSheetRowsEndWithTheLastEntry_data()
    {
        QTest::addColumn<bool>("gated");
        QTest::addColumn<int>("lanes");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("emptyRows");
        QTest::newRow("one runner") << false << 0 << 1 << 0;
        QTest::newRow("a pack of forty") << false << 0 << 40 << 0;
        QTest::newRow("a pack, empty grid rows after") << false << 0 << 5 << 3;
        QTest::newRow("gated, two of four lanes timed") << true << 4 << 2 << 0;
    }
    void raceSheetRowsEndWithTheLastEntry()
    {
        QFETCH(bool, gated);
        QFETCH(int, lanes);
        QFETCH(int, records);
        QFETCH(int, emptyRows);
        TRegForm->PrintCopies = 0;
        if (gated) {
            TRegForm->RFIDLayout = 0;
            TRegForm->StartLane = 1;
            TRegForm->NumberOfLanes = lanes;
        }
        form->ShowRaceGrid();
        QList<TriggerRef> added;
        for (int i = 0; i < records; ++i) {
            const TriggerRef r = addRecord(QString::number(500 + i), QStringLiteral("Runner %1").arg(i),
                                           quint32(60000 + 250 * i), gated ? lanes - i : 0);
            r->placeOverall = r->placeActual = quint16(i + 1);
            added << r;
        }
        const int entries = form->RaceGrid()->rowCount();
        QVERIFY(entries >= records);
        // Rows that hold no record print nothing.
        for (int i = 0; i < emptyRows; ++i)
            form->RaceGrid()->appendRow();
        form->Printing->PrintRaceSheet();
        QVERIFY(sheetsPrinted());
        THVStringGrid *sheet = form->Printing->PrintGrid;
        const int first = form->Printing->raceSheetFirstEntryRow;
        QCOMPARE(sheet->RowCount(), first + 2 * entries);
        const int nameCol = gated ? 3 : 2;
        const int placeCol = gated ? 1 : 0;
        for (const TriggerRef &r : added) {
            const int at = first + 2 * rowOf(r);
            QCOMPARE(sheet->Cells(nameCol, at), r->athlete);
            QCOMPARE(sheet->Cells(placeCol, at), QString::number(r->placeOverall));
            QCOMPARE(sheet->rowSpan(at, placeCol), 2);
        }
    }

    // A text wider than its cell runs into the next one: on a printed page
    // no two words share any room, and none is printed at the paper's edge.
    void printedTextsKeepToTheirCells_data()
    {
        QTest::addColumn<bool>("ticket");
        QTest::newRow("race sheet of a mixed gated race") << false;
        QTest::newRow("star ribbon of a gated race") << true;
    }
    void printedTextsKeepToTheirCells()
    {
        QFETCH(bool, ticket);
        TRegForm->RFIDLayout = 0;
        TRegForm->StartLane = 1;
        TRegForm->NumberOfLanes = 2;
        TRegForm->LaneSummaryTemplate = QStringLiteral("Star Ribbon");
        form->ShowRaceGrid();
        const TriggerRef a = addRecord(QStringLiteral("4711"), QStringLiteral("Ada Quill"), 12100, 1);
        a->age = QStringLiteral("U12");
        a->gender = QStringLiteral("F");
        const TriggerRef b = addRecord(QStringLiteral("4712"), QStringLiteral("Bo Ray"), 13450, 2);
        b->age = QStringLiteral("U14");
        b->gender = QStringLiteral("M");
        for (const TriggerRef &r : {a, b})
            r->placeOverall = r->placeActual = r == a ? 1 : 2;
        const QString pdf = printTo(QStringLiteral("cells.pdf"));
        if (ticket)
            QVERIFY(form->Printing->PrintRibbon(rowOf(a)));
        else
            form->Printing->PrintRaceSheet();
            QVERIFY(sheetsPrinted());
        const QList<PdfWord> words = pdfWords(pdf);
        QVERIFY(words.size() > 10);
        const QRectF printable = awayFromTheEdge();
        for (const PdfWord &w : words)
            QVERIFY2(printable.contains(w.box), qPrintable(w.text + QStringLiteral(" at the paper's edge")));
        for (qsizetype i = 0; i < words.size(); ++i)
            for (qsizetype j = i + 1; j < words.size(); ++j) {
                const QRectF shared = words[i].box.intersected(words[j].box);
                QVERIFY2(shared.width() < 0.5 || shared.height() < 0.5,
                         qPrintable(words[i].text + QStringLiteral(" runs into ") + words[j].text));
            }
    }

    // The athlete column of the entries is left-aligned for the "Star
    // Ribbon" template and centred for "A5 XC".
    void raceSheetAthleteAlignment_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("alignment");
        QTest::newRow("star") << "Star Ribbon" << int(Qt::AlignLeft);
        QTest::newRow("a5") << "A5 XC" << int(Qt::AlignHCenter);
    }
    void raceSheetAthleteAlignment()
    {
        QFETCH(QString, layout);
        QFETCH(int, alignment);
        TRegForm->LaneSummaryTemplate = layout;
        TRegForm->PrintCopies = 0;
        addRecord(QStringLiteral("7"), QStringLiteral("Eve Park"), 7000);
        form->Printing->PrintRaceSheet();
        QVERIFY(sheetsPrinted());
        const int first = form->Printing->raceSheetFirstEntryRow;
        for (int row : {first, first + 1}) {
            Qt::Alignment h = Qt::Alignment(form->Printing->PrintGrid->Cell(2, row)->textAlignment()) & Qt::AlignHorizontal_Mask;
            Qt::Alignment v = Qt::AlignTop;
            form->Printing->PrintGridGetAlignment(row, 2, h, v);
            QCOMPARE(int(h), alignment);
            QCOMPARE(v, Qt::AlignVCenter);
        }
        // The column heads above stay centred.
        Qt::Alignment h = Qt::AlignHCenter, v = Qt::AlignTop;
        form->Printing->PrintGridGetAlignment(first - 1, 2, h, v);
        QCOMPARE(h, Qt::AlignHCenter);
    }

    // A race sheet of many pages (laps, names beyond ASCII, result marks)
    // is the same whether it is laid out and printed in one turn, cut into
    // slices of a row, or printed by the grid at once after it is laid out.
    void raceSheetPagesAsInOneTurn()
    {
        TRegForm->PrintCopies = 1;
        TRegForm->LaneSummaryTemplate = QStringLiteral("Star Ribbon");
        const QStringList names = {QStringLiteral("Zoë Ångström"), QStringLiteral("Łukasz Żółć"),
                                   QStringLiteral("Renée Müller"), QStringLiteral("Ólafur Þórsson"),
                                   QStringLiteral("Ana Ruiz")};
        for (int i = 0; i < 150; ++i) {
            // Fifty runners of three laps each.
            const int runner = i % 50;
            const TriggerRef r = addRecord(QString::number(300 + runner), names.at(runner % names.size()) +
                                           QStringLiteral(" %1").arg(runner), quint32(60000 + 997 * i));
            r->age = QStringLiteral("U%1").arg(10 + 2 * (runner % 3));
            r->gender = runner % 2 ? QStringLiteral("M") : QStringLiteral("F");
            r->placeOverall = r->placeActual = quint16(i + 1);
            r->pbMark = runner % 7 == 0 ? 1 : 0;
        }
        form->Printing->SetSheetSlices(1 << 30, std::numeric_limits<qint64>::max());
        const QString oneTurn = printTo(QStringLiteral("one-turn.pdf"));
        form->Printing->PrintRaceSheet();
        QVERIFY(!form->Printing->RaceSheetPending());
        const QList<QStringList> expected = pdfPages(oneTurn);
        QVERIFY2(expected.size() >= 3, qPrintable(QString::number(expected.size())));
        QVERIFY(allWords(expected).contains(QStringLiteral("Ångström")));

        form->Printing->SetSheetSlices(1, 0);
        const QString sliced = printTo(QStringLiteral("sliced.pdf"));
        form->Printing->PrintRaceSheet();
        QVERIFY(form->Printing->RaceSheetPending());
        QVERIFY(sheetsPrinted());
        QCOMPARE(pdfPages(sliced), expected);

        const QString atOnce = printTo(QStringLiteral("grid.pdf"));
        QVERIFY(form->Printing->PrintGrid->Print(printer(), WithPaperMargin(form->Printing->PrintGridSettings, printer()),
                                                 {}));
        QCOMPARE(pdfPages(atOnce), expected);
    }

    // While a sheet is pending, the race is edited and saved again and a
    // ticket is printed: the sheet prints the race as it was asked for, the
    // second sheet the edited race, the ticket its own card.
    void raceSheetPrintsTheRaceAsAskedFor()
    {
        TRegForm->PrintCopies = 1;
        TRegForm->LaneSummaryTemplate = QStringLiteral("Star Ribbon");
        QList<TriggerRef> added;
        for (int i = 0; i < 60; ++i)
            added << addRecord(QString::number(700 + i), QStringLiteral("Éva Núñez %1").arg(i), quint32(50000 + 311 * i));
        const QList<QStringList> before = printedInOneTurn(QStringLiteral("before.pdf"));
        QVERIFY(before.size() >= 2);

        form->Printing->SetSheetSlices(1, 0);
        const QString first = printTo(QStringLiteral("first.pdf"));
        form->Printing->PrintRaceSheet();
        QVERIFY(form->Printing->RaceSheetPending());
        const QString ticket = printTo(QStringLiteral("ticket.pdf"));
        QVERIFY(form->Printing->PrintRibbon(rowOf(added[3])));
        added[3]->athlete = QStringLiteral("Renamed Runner");
        addRecord(QStringLiteral("999"), QStringLiteral("Late Runner"), 99000);
        const QString second = printTo(QStringLiteral("second.pdf"));
        form->Printing->PrintRaceSheet();
        QVERIFY(sheetsPrinted());

        QCOMPARE(pdfPages(first), before);
        const QString ticketText = squeezed(rows(pdfText(ticket)).join('|'));
        QVERIFY2(ticketText.contains(squeezed(QStringLiteral("Éva Núñez 3"))), qPrintable(ticketText));
        QVERIFY(ticketText.contains(QStringLiteral("RunTime")));
        QVERIFY(!ticketText.contains(squeezed(QStringLiteral("Éva Núñez 4"))));
        const QList<QStringList> after = printedInOneTurn(QStringLiteral("after.pdf"));
        QCOMPARE(pdfPages(second), after);
        QVERIFY(after != before);
        const QString afterText = allWords(after);
        QVERIFY(afterText.contains(QStringLiteral("Renamed")) && afterText.contains(QStringLiteral("Late")));
    }

    // A sheet after a sheet, cut in slices of a row: its grid is its own,
    // grows as its entries are written while the grid of the sheet before
    // goes, and a third sheet asked meanwhile waits its turn. Each prints
    // its race as when it was asked for, page for page as in one turn, and
    // no grid of a sheet before is left.
    void raceSheetAfterASheet()
    {
        TRegForm->PrintCopies = 1;
        TRegForm->LaneSummaryTemplate = QStringLiteral("Star Ribbon");
        // More rows than a slice of a row grows the grid by.
        for (int i = 0; i < 300; ++i)
            addRecord(QString::number(400 + i), QStringLiteral("Inés Ortiz %1").arg(i), quint32(40000 + 211 * i));
        const QList<QStringList> before = printedInOneTurn(QStringLiteral("before.pdf"));
        QVERIFY(before.size() >= 10);
        const QPointer<THVStringGrid> first = form->Printing->PrintGrid;
        const int firstRows = first->RowCount();

        form->Printing->SetSheetSlices(1, 0);
        const QString second = printTo(QStringLiteral("second.pdf"));
        form->Printing->PrintRaceSheet();
        QVERIFY(form->Printing->RaceSheetPending());
        const QPointer<THVStringGrid> secondGrid = form->Printing->PrintGrid;
        QVERIFY(secondGrid && secondGrid != first);
        QVERIFY(secondGrid->RowCount() < firstRows);
        QVERIFY(first && first->RowCount() == firstRows);
        addRecord(QStringLiteral("998"), QStringLiteral("Late Runner"), 99000);
        const QString third = printTo(QStringLiteral("third.pdf"));
        form->Printing->PrintRaceSheet();
        QVERIFY(QTest::qWaitFor([&] { return !first; }, 60000));
        QVERIFY(secondGrid);
        QVERIFY(sheetsPrinted());
        QVERIFY(!secondGrid);

        QCOMPARE(pdfPages(second), before);
        const QList<QStringList> after = printedInOneTurn(QStringLiteral("after.pdf"));
        QVERIFY(allWords(after).contains(QStringLiteral("Late")));
        QCOMPARE(pdfPages(third), after);
    }

    // The grid of a sheet printed before, of hundreds of rows, is let go of
    // in later turns, not in the turn of what follows it: a ticket, laid out
    // in a grid of its own, or a sheet laid out and printed in that turn.
    void gridOfTheSheetBeforeGoesLater_data()
    {
        QTest::addColumn<bool>("ticket");
        QTest::newRow("ticket") << true;
        QTest::newRow("sheet in one turn") << false;
    }
    void gridOfTheSheetBeforeGoesLater()
    {
        QFETCH(bool, ticket);
        TRegForm->PrintCopies = 1;
        TRegForm->LaneSummaryTemplate = QStringLiteral("Star Ribbon");
        QList<TriggerRef> added;
        for (int i = 0; i < 300; ++i)
            added << addRecord(QString::number(400 + i), QStringLiteral("Inés Ortiz %1").arg(i), quint32(40000 + 211 * i));
        const QList<QStringList> sheet = printedInOneTurn(QStringLiteral("sheet.pdf"));
        const QPointer<THVStringGrid> before = form->Printing->PrintGrid;
        const int beforeRows = before->RowCount();
        QVERIFY(beforeRows > 600);

        const QString next = printTo(QStringLiteral("next.pdf"));
        if (ticket)
            QVERIFY(form->Printing->PrintRibbon(rowOf(added[7])));
        else
            form->Printing->PrintRaceSheet();
        QVERIFY(!form->Printing->RaceSheetPending());
        QVERIFY(form->Printing->PrintGrid && form->Printing->PrintGrid != before);
        QVERIFY(before);
        QCOMPARE(before->RowCount(), beforeRows);
        QVERIFY(QTest::qWaitFor([&] { return !before; }, 60000));
        QCOMPARE(form->Printing->printingRibbon, ticket);
        if (ticket) {
            const QStringList lines = rows(pdfText(next));
            QCOMPARE(lines.value(0), QStringLiteral("407"));
            const QString text = squeezed(lines.join('|'));
            QVERIFY2(text.contains(squeezed(QStringLiteral("Inés Ortiz 7|"))) && text.contains(QStringLiteral("RunTime")),
                     qPrintable(text));
        } else {
            QCOMPARE(pdfPages(next), sheet);
        }
    }

    // "Print Copies" prints the sheet that many times, each copy its own
    // job: a copy that fails is logged and the next is still tried; none
    // for 0.
    void raceSheetCopies_data()
    {
        QTest::addColumn<int>("copies");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("three") << 3;
    }
    void raceSheetCopies()
    {
        QFETCH(int, copies);
        TRegForm->PrintRaceSummary = true;
        TRegForm->PrintCopies = copies;
        addRecord(QStringLiteral("5"), QStringLiteral("Cal Moor"), 1000);
        vlmLog->Flush();
        QFile::remove(TvlmLog::LogFileName());
        QString pdf = printTo(QStringLiteral("copies.pdf"));
        QFile::remove(pdf);
        form->Printing->PrintRaceSheet();
        QVERIFY(sheetsPrinted());
        QCOMPARE(QFile::exists(pdf), copies > 0);
        if (copies > 0)
            QVERIFY(squeezed(rows(pdfText(pdf))).contains(squeezed(FormatRaceTime(1000, false) + "Cal Moor")));

        // The printer fails: every copy is tried, logged, and told once
        // without a wait; the save goes on.
        printer()->setOutputFileName(dir.filePath(QStringLiteral("missing/dir/sheet.pdf")));
        DialogGateway::clearShownTexts();
        QVERIFY(form->Saving->SaveRace());
        QVERIFY(sheetsPrinted());
        QStringList expected;
        for (int copy = 1; copy <= copies; ++copy)
            expected << QStringLiteral("Race Sheet,R2019030412,Copy %1").arg(copy);
        QStringList logged;
        for (const QString &line : failedPrints(QStringLiteral("Race Sheet")))
            logged << line.mid(line.indexOf(QStringLiteral("Race Sheet"))).section(QLatin1Char(','), 0, 2);
        QCOMPARE(logged, expected);
        QCOMPARE(DialogGateway::shownTexts().filter(QStringLiteral("could not be printed")).size(), copies > 0 ? 1 : 0);
    }

    // With "Print Lane Summary" on, a runner's ticket comes out when a time
    // with an ID enters the race, and when a runner is named in the grid.
    void ticketWhenNamed_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void ticketWhenNamed()
    {
        QFETCH(bool, on);
        TRegForm->PrintLaneSummary = on;
        TRegForm->LaneSummaryTemplate = QStringLiteral("Star Ribbon");
        TvlmRaceGridView *view = form->Grids->RaceGridView();
        view->setParent(nullptr);
        view->resize(1600, 600);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        form->ShowRaceGrid();

        QString pdf = printTo(QStringLiteral("intake.pdf"));
        form->AddTime("4242", 61000, 0, 0, 0, false, true);
        QCOMPARE(QFile::exists(pdf), on);
        if (on)
            QCOMPARE(rows(pdfText(pdf)).value(0), QStringLiteral("4242"));

        const TriggerRef unnamed = addRecord(QString(), QString(), 62000);
        pdf = printTo(QStringLiteral("edit.pdf"));
        view->OpenEditor(RaceGridCol::Athlete, rowOf(unnamed));
        QTest::keyClicks(view->AthleteEditor(), QStringLiteral("Zed Quinn"));
        QTest::keyClick(view->AthleteEditor(), Qt::Key_Tab);
        QCOMPARE(unnamed->athlete, QStringLiteral("Zed Quinn"));
        QCOMPARE(QFile::exists(pdf), on);
        if (on)
            QCOMPARE(rows(pdfText(pdf)).value(0), QStringLiteral("Zed Quinn"));
        delete view;
    }

    // A print that cannot be made is logged and told without a wait; the
    // save goes on and the printer keeps its paper.
    void failedPrintDoesNotStopTheSave()
    {
        TRegForm->PrintLaneSummaryOnSave = true;
        TRegForm->LaneSummaryTemplate = QStringLiteral("A5 XC");
        addRecord(QStringLiteral("5"), QStringLiteral("Cal Moor"), 1000);
        printer()->setOutputFormat(QPrinter::PdfFormat);
        printer()->setOutputFileName(dir.filePath(QStringLiteral("missing/dir/out.pdf")));
        QVERIFY(form->Saving->SaveRace());
        QVERIFY(sheetsPrinted());
        QVERIFY2(DialogGateway::shownTexts().join('|').contains(QStringLiteral("could not be printed")),
                 qPrintable(DialogGateway::shownTexts().join('|')));
        QCOMPARE(printer()->pageLayout().pageSize().id(), QPageSize::A4);
    }
};

VELMORA_TEST_MAIN(TestRacePrint)
#include "tst_raceprint.moc"
