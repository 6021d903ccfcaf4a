// Printouts of the historical gated race screen printed to PDF and read
// back: the race sheet, the summary sheet, the two lane tickets, the ticket
// printed when an athlete is entered, and the print button.

#include "PdfWords.h"
#include "TestSupport.h"

#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "racescreen/CSVGated.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Writes one lane's row at GATED_HEAD_LINE + lane, so lanes count from 1 and a skipped lane keeps
// what InitRaceRecord left there. The status is set to OK; the club is not touched, so a caller
// that needs one writes it afterwards.
void setLane(s_csv_gated &r, int lane, const QString &time, const QString &number, const QString &name,
             const QString &age, const QString &gender, const QString &place, const QString &agPlace,
             const QString &extras = QString())
{
    s_csv_gated_row &l = r.line[GATED_HEAD_LINE + lane];
    l[GATED_LANE] = QString::number(lane);
    l[GATED_TIME] = time;
    l[GATED_ATHLETE] = number;
    l[GATED_NAME] = name;
    l[GATED_AGE] = age;
    l[GATED_GENDER] = gender;
    l[GATED_PLACE] = place;
    l[GATED_AG_PLACE] = agPlace;
    l[GATED_EXTRAS] = extras;
    l[GATED_STATUS] = QStringLiteral("OK");
}

// Race 0: mixed ages and genders, a lane without a time or places, a
// comment. Race 1: no lane with both an age and a gender (so one age and
// gender), an id that does not begin "Race".
QByteArray dayBytes()
{
    s_csv_gated a;
    ThvGatedFile::InitRaceRecord(a);
    // Cells are addressed as line and column: [1][1] is the race id, [2][1] the start date, [3][1]
    // the start time, [6][5] the event and [6][7] the comment. This id is longer than the eight
    // characters the sheet prints, so a missing cut would show.
    a.line[1][1] = QStringLiteral("Race-012345");
    a.line[2][1] = QStringLiteral("16/05/2019");
    a.line[3][1] = QStringLiteral("10:30:00");
    a.line[6][5] = QStringLiteral("100m");
    a.line[6][7] = QStringLiteral("Windy");
    // Lane 1 is slower than lane 2 (12.34 against 12.10) but first in its own age group, so its
    // place 2 and age-group place 1 differ. A printout that swaps the two places can then be told
    // from a right one.
    setLane(a, 1, QStringLiteral("00:00:12.34"), QStringLiteral("200"), QStringLiteral("Al Smith"),
            QStringLiteral("U12"), QStringLiteral("M"), QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("P"));
    a.line[GATED_HEAD_LINE + 1][GATED_CLUB] = QStringLiteral("North");
    setLane(a, 2, QStringLiteral("00:00:12.10"), QStringLiteral("300"), QStringLiteral("Kim Lee"), QStringLiteral("18"),
            QStringLiteral("F"), QStringLiteral("1"), QStringLiteral("1"));
    setLane(a, 4, QString(), QStringLiteral("124"), QStringLiteral("No Time"), QStringLiteral("U12"),
            QStringLiteral("M"), QString(), QString());
    s_csv_gated b;
    ThvGatedFile::InitRaceRecord(b);
    b.line[1][1] = QStringLiteral("HV-20190516");
    b.line[2][1] = QStringLiteral("16/05/2019");
    b.line[3][1] = QStringLiteral("11:00:00");
    b.line[6][5] = QStringLiteral("200m");
    // The empty gender makes the athlete text end in "U12" instead of "U12M", and keeps these
    // lanes out of the age/gender summary.
    setLane(b, 1, QStringLiteral("00:00:31.00"), QStringLiteral("500"), QStringLiteral("Bo Vert"),
            QStringLiteral("U12"), QString(), QStringLiteral("1"), QStringLiteral("1"));
    setLane(b, 2, QStringLiteral("00:00:33.00"), QStringLiteral("501"), QStringLiteral("Cy Dee"), QStringLiteral("U12"),
            QString(), QStringLiteral("2"), QStringLiteral("2"));
    // The order of the two records is the file order that showRace counts in: a is race 0 and b is
    // race 1.
    return GatedRecordBytes(a) + GatedRecordBytes(b);
}

// Runs an outside program and returns what it wrote to standard output. A program that can't
// start, takes over 30 seconds or exits with an error gives a "<... failed>" text instead, which
// missingInOrder then quotes in its failure message.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The PDF's text, one row a line with runs of blanks made one.
QStringList pdfRows(const QString &path)
{
    QStringList out;
    // With -layout the cells of a printed row stay on one text line, and the final "-" sends the
    // text to standard output, where run() picks it up.
    for (QString line : run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
                            .split(QLatin1Char('\n'))) {
        line = line.simplified();
        if (!line.isEmpty())
            out << line;
    }
    return out;
}

// Each expected text after the one before it. Blanks and line ends are left
// out on both sides: narrow printed columns make a reader run cells together
// or put a bold head a line apart.
QString missingInOrder(const QStringList &text, const QStringList &expected)
{
    // Both sides go through the same squeeze, so "Event 100m" is looked for as "Event100m" and
    // matches even when the reader put a line end between the two words.
    auto squeezed = [](QString t) { return t.remove(QRegularExpression(QStringLiteral("\\s"))); };
    const QString all = squeezed(text.join(QString()));
    qsizetype at = 0;
    for (const QString &row : expected) {
        const qsizetype found = all.indexOf(squeezed(row), at);
        if (found < 0)
            return row + QStringLiteral(" not found in order in:\n") + text.join(QLatin1Char('\n'));
        // The next search starts behind this match, so no characters serve two expected rows. In
        // "Event100mLane1" the row "Event 100m" is found at 0 and is 9 long, so "Lane 1" is looked
        // for from 9 on.
        at = found + squeezed(row).size();
    }
    return QString();
}

} // namespace

// The settings, member and printer forms live for the whole run, while the day file and the screen
// are made anew for each test. A printing test points the shared printer at a PDF with printTo,
// triggers the print, then reads the file back.
class TestGatedPrint : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TTRegForm *m_settings = nullptr;
    TvlmMemberDataForm *m_members = nullptr;
    TvlmSettingsForm *m_printers = nullptr;
    ThvGatedFile *m_screen = nullptr;

    QString path() const { return m_dir.filePath(QStringLiteral("Gated/16-05-2019/HV_Gated.kdc")); }
    // The printer belongs to the settings form, so this may be called only between initTestCase
    // and cleanupTestCase. The screen prints on the same object, which is how printTo steers its
    // output.
    QPrinter *printer() { return m_printers->SettingsPrinter; }

    QString printTo(const QString &name)
    {
        const QString pdf = m_dir.filePath(name);
        // Data rows of one test reuse the same file name. Removing the old file first lets a later
        // QFile::exists check prove that this very run printed.
        QFile::remove(pdf);
        printer()->setOutputFormat(QPrinter::PdfFormat);
        printer()->setOutputFileName(pdf);
        return pdf;
    }

    // Shows race k (file order) of the day.
    void showRace(int k)
    {
        m_screen->OpenFile(path());
        // The reverse list holds the newest race first, so race 0 is its last item. With four
        // fixed entries and two races the count is 6: race 0 gives index 5 and race 1 gives index
        // 4.
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(m_screen->ComboBoxRaceIDReverse->count() - (k + 1));
        QCOMPARE(m_screen->SelectedRace(), k);
    }

  private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The A5 XC ticket heads its page with the current day, not the race's, so the clock is
        // held at 5 March 2019 to give "5th March 2019".
        PlatformClock::setNow(QDateTime(QDate(2019, 3, 5), QTime(9, 30)));
        m_settings = new TTRegForm;
        // The screen is never handed these forms; it finds them through the global pointers, so
        // they must be set before init() makes the first screen.
        TRegForm = m_settings;
        m_members = new TvlmMemberDataForm;
        vlmMemberDataForm = m_members;
        auto m = std::make_shared<s_member_data>();
        m->guid = QStringLiteral("guid-jane");
        // Jane is the one member in the store. ticketOnEntry types this number and expects her
        // name to be filled in from here.
        m->membershipnumber = QStringLiteral("123");
        m->firstname = QStringLiteral("Jane");
        m->surname = QStringLiteral("Doe");
        m->agegroup = QStringLiteral("U12");
        m->gender = QStringLiteral("F");
        m_members->AddMember(m);
        m_members->RebuildIndexes();
        m_printers = new TvlmSettingsForm;
        vlmSettingsForm = m_printers;

        QList<s_event_entry> events;
        s_event_entry select;
        select.name = QStringLiteral("Select Event");
        events << select;
        for (const char *name : {"100m", "200m"}) {
            s_event_entry e;
            e.name = QString::fromLatin1(name);
            e.guid = QStringLiteral("e-") + e.name;
            e.type = 2;
            events << e;
        }
        m_settings->EventList = events;
        // The count takes in the "Select Event" placeholder at index 0, so it is 3 for two real
        // events.
        m_settings->SetNewEventCount(qint32(events.size()));
    }
    void cleanupTestCase()
    {
        // Each global is cleared before its form is deleted, so code that runs during the deletion
        // finds a null pointer and not a form half gone.
        vlmSettingsForm = nullptr;
        delete m_printers;
        vlmMemberDataForm = nullptr;
        delete m_members;
        TRegForm = nullptr;
        delete m_settings;
    }
    void init()
    {
        QDir().mkpath(QFileInfo(path()).path());
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is written afresh because tests change it: ticketOnEntry, for one, saves a new
        // athlete in lane 4.
        f.write(dayBytes());
        f.close();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        // The settings form outlives the tests, so values they alter, such as zero copies or the
        // A5 XC layout, are put back here.
        m_settings->PrintCopies = 1;
        m_settings->PrintLaneSummary = false;
        m_settings->LaneSummaryTemplate = QStringLiteral("Star Ribbon");
        m_settings->SMRTitleText = QStringLiteral("Club Sprint Series");
        m_settings->SMRAgeText = QStringLiteral("Years");
        // a5RowHeightFollowsPage leaves the shared printer on a small custom page, and tickets()
        // checks that the paper is still A4 after printing.
        printer()->setPageSize(QPageSize(QPageSize::A4));
        printer()->setPageOrientation(QPageLayout::Portrait);
        m_screen = new ThvGatedFile;
    }
    void cleanup()
    {
        m_screen->close();
        delete m_screen;
        m_screen = nullptr;
    }

    void raceSheet_data()
    {
        QTest::addColumn<int>("race");
        QTest::addColumn<QStringList>("rows");
        // Mixed ages and genders: place and age-group place; a lane without
        // places shows N/A for both; the lane missing from the grid leaves
        // its row empty.
        QTest::newRow("mixed") << 0
                               << QStringList{"Race ID Race-012",
                                              "Event 100m",
                                              "Start Date 16/05/2019",
                                              "Start Time 10:30:00",
                                              "Comments Windy",
                                              "Lane P--AG# Time Athlete",
                                              "1 2--1 00:12.34 200 - Al Smith - U12M",
                                              "2 1--1 00:12.10 300 - Kim Lee - 18F",
                                              "4 N/A--N/A 124 - No Time - U12M"};
        // With one age and gender the column is headed "Place" and holds a single number, where
        // the mixed race has "P--AG#" and "2--1". An id that does not begin with "Race" is printed
        // whole.
        QTest::newRow("one age and gender")
            << 1
            << QStringList{"Race ID HV-20190516", "Event 200m", "Lane Place Time Athlete",
                           "1 1 00:31.00 500 - Bo Vert - U12", "2 2 00:33.00 501 - Cy Dee - U12"};
    }
    void raceSheet()
    {
        QFETCH(int, race);
        QFETCH(QStringList, rows);
        showRace(race);
        const QString pdf = printTo(QStringLiteral("sheet.pdf"));
        m_screen->ButtonPrintClick();
        const QStringList text = pdfRows(pdf);
        const QString missing = missingInOrder(text, rows);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QCOMPARE(text.contains(QStringLiteral("Comments Windy")), race == 0);
        // The expected row "Race ID Race-012" would also be found inside an uncut id, so the cut
        // to eight characters is proved by the absence of the ninth.
        QVERIFY(!text.join(QLatin1Char('\n')).contains(QStringLiteral("Race-0123")));
        // The flag tells the grid's print handlers which layout is running: the print button
        // leaves it false, PrintLaneRibbon leaves it true.
        QCOMPARE(m_screen->printingRibbon, false);
    }

    void summarySheet()
    {
        m_screen->OpenFile(path());
        // Entries 0 to 3 of the list are views over the whole day and the races start at 4, so no
        // race is selected here and the print button prints the summary.
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(2); // age/gender
        const QString pdf = printTo(QStringLiteral("summary.pdf"));
        m_screen->ButtonPrintClick();
        const QStringList text = pdfRows(pdf);
        // Lanes without a gender stand in no summary.
        const QString missing = missingInOrder(text, {"Gated age/gender summary for", "18 - F - 100m",
                                                      "Kim Lee 00:00:12.10", "U12 - M - 100m", "Al Smith 00:00:12.34"});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY(!text.join(QLatin1Char('\n')).contains(QStringLiteral("Bo Vert")));
    }

    // Printed words keep to their cells: none shares room with another or
    // stands at the paper's edge, and a summary's time fits its column.
    void textsKeepToTheirCells_data()
    {
        QTest::addColumn<bool>("summary");
        QTest::newRow("race sheet") << false;
        QTest::newRow("summary") << true;
    }
    void textsKeepToTheirCells()
    {
        QFETCH(bool, summary);
        if (summary) {
            m_screen->OpenFile(path());
            m_screen->ComboBoxRaceIDReverse->setCurrentIndex(2); // age/gender
        } else {
            showRace(0);
        }
        const QString pdf = printTo(QStringLiteral("cells.pdf"));
        m_screen->ButtonPrintClick();
        const auto words = pdfWords(pdf);
        // A PDF that could not be read would give few or no words, and the loops below would then
        // pass without checking anything.
        QVERIFY(words.size() > 10);
        const QRectF printable = awayFromTheEdge();
        for (qsizetype i = 0; i < words.size(); ++i) {
            QVERIFY2(printable.contains(words[i].box), qPrintable(words[i].text + " at the paper's edge"));
            // Starting at i + 1 compares each pair once and never a word with itself.
            for (qsizetype j = i + 1; j < words.size(); ++j) {
                const QRectF shared = words[i].box.intersected(words[j].box);
                // Boxes may touch or overlap by less than half a point in one direction. A shared
                // strip 0.3 wide and 10 high passes; a patch of 2 by 3 fails.
                QVERIFY2(shared.width() < 0.5 || shared.height() < 0.5,
                         qPrintable(words[i].text + " runs into " + words[j].text));
            }
        }
        if (summary) {
            int column = 0;
            // The handler returns the width of column 1, the time column, through its reference
            // argument. It is in tenths of a millimetre while word boxes are in points, hence 72 /
            // 254: a width of 254 is one inch, or 72 points.
            m_screen->PrintGridSummaryPrintSetColumnWidth(1, column);
            for (const auto &w : words)
                if (w.text == QLatin1String("00:00:12.10"))
                    QVERIFY2(w.box.width() <= column * 72.0 / 254.0,
                             qPrintable(QStringLiteral("%1 pt in %2 pt").arg(w.box.width()).arg(column * 72.0 / 254.0)));
        }
    }

    void tickets_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("race");
        QTest::addColumn<int>("lane");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("page");
        QTest::newRow("star, mixed race")
            << "Star Ribbon" << 0 << 1
            << QStringList{"200",    "Al Smith", "Event 100m", "Run Time 00:12.34", "Place 2",         "AG# 1",
                           "Lane 1", "Age U12",  "Gender M",   "Race ID Race-012",  "Date 16/05/2019", "Time 10:30:00"}
            << "595 x 842"; // A4
        QTest::newRow("star, one age and gender")
            << "Star Ribbon" << 1 << 2
            << QStringList{"501", "Cy Dee", "Event 200m", "Run Time 00:33.00", "Place 2", "Lane 2", "Race ID HV-20190"}
            << "595 x 842";
        // This layout prints the age-group place: Al Smith came second in the race but first in
        // his group, so "1st" is expected. The title and "Years" come from the settings, and
        // gender M becomes "Boys".
        QTest::newRow("a5 xc") << "A5 XC" << 0 << 1
                               << QStringList{"Club Sprint Series 5th March 2019",
                                              "Athlete: Al Smith",
                                              "North",
                                              "Event: U12 Years Boys 100m",
                                              "1st",
                                              "Time: 00:12.34"}
                               << "420 x 297"; // A6 landscape
        // Age 18 is not a "U" group, so it prints as "Open" without the "Years" text, and F
        // becomes "Girls".
        QTest::newRow("a5 xc, open age") << "A5 XC" << 0 << 2
                                         << QStringList{"Athlete: Kim Lee", "Event: Open Girls 100m", "1st",
                                                        "Time: 00:12.10"}
                                         << "420 x 297";
    }
    void tickets()
    {
        QFETCH(QString, layout);
        QFETCH(int, race);
        QFETCH(int, lane);
        QFETCH(QStringList, rows);
        QFETCH(QString, page);
        m_settings->LaneSummaryTemplate = layout;
        showRace(race);
        const QString pdf = printTo(QStringLiteral("ticket.pdf"));
        m_screen->PrintLaneRibbon(lane);
        const QStringList text = pdfRows(pdf);
        const QString missing = missingInOrder(text, rows);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        // The age-group place is left out when the race has one age and gender, since it would
        // repeat the race place.
        if (race == 1)
            QVERIFY(!text.join(QLatin1Char('\n')).contains(QStringLiteral("AG#")));
        const QString info = run(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+") + page)), qPrintable(info));
        // The printer keeps its own paper.
        QCOMPARE(printer()->pageLayout().pageSize().id(), QPageSize::A4);
        QCOMPARE(m_screen->printingRibbon, true);
    }

    void a5RowHeightFollowsPage_data()
    {
        QTest::addColumn<int>("heightMm");
        QTest::addColumn<int>("firstRow");
        QTest::newRow("tall page") << 148 << 500;
        QTest::newRow("70 mm") << 70 << 300;
        QTest::newRow("38 mm") << 38 << 0;
    }
    void a5RowHeightFollowsPage()
    {
        QFETCH(int, heightMm);
        QFETCH(int, firstRow);
        m_settings->LaneSummaryTemplate = QStringLiteral("A5 XC");
        // Nothing is printed here, so the flag that PrintLaneRibbon would set is set by hand
        // before the row-height handler is called directly.
        m_screen->printingRibbon = true;
        printer()->setFullPage(false);
        printer()->setPageSize(QPageSize(QSizeF(105, heightMm), QPageSize::Millimeter));
        printer()->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        int height = 36;
        m_screen->PrintGridPrintSetRowHeight(0, height);
        QCOMPARE(height, firstRow);
        // The height goes in and comes back through the same variable. Setting it to 36 again
        // makes sure the 70 of row 4 comes from the second call; that height is the same for all
        // three pages.
        height = 36;
        m_screen->PrintGridPrintSetRowHeight(4, height);
        QCOMPARE(height, 70);
    }

    // Entering an athlete prints the lane's ticket when the setting asks for it.
    void ticketOnEntry_data()
    {
        QTest::addColumn<bool>("printOn");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void ticketOnEntry()
    {
        QFETCH(bool, printOn);
        m_settings->PrintLaneSummary = printOn;
        showRace(0);
        const QString pdf = printTo(QStringLiteral("entry.pdf"));
        int row = 0;
        // Which row shows lane 4 depends on the row order in force, so it is looked up by its lane
        // cell. The search starts at 1, which leaves 0 to mean not found.
        for (int r = 1; r < m_screen->RaceGrid->RowCount(); ++r)
            if (m_screen->RaceGrid->Cells(0, r) == QLatin1String("4"))
                row = r;
        QVERIFY(row > 0);
        m_screen->OpenCellEditor(row, 4);
        auto *edit = qobject_cast<QLineEdit *>(m_screen->CellEditor());
        QVERIFY(edit);
        edit->setText(QStringLiteral("123"));
        // Enter commits the text as a user would, which fills in the member, saves the race and,
        // if the setting is on, prints the ticket.
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(m_screen->races.at(0).line[GATED_HEAD_LINE + 4][GATED_NAME], QStringLiteral("Jane Doe"));
        QCOMPARE(QFile::exists(pdf), printOn);
        if (printOn) {
            const QStringList text = pdfRows(pdf);
            QVERIFY2(text.contains(QStringLiteral("Jane Doe")) && text.contains(QStringLiteral("Lane 4")),
                     qPrintable(text.join(QLatin1Char('\n'))));
        }
    }

    // Nothing to print: no copies, or a view that is neither a race nor a summary.
    void nothingPrinted_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("entry");
        // Entry 4 is the newest race, race 1. Zero copies stop the sheet but not the lane ticket,
        // so a PDF still appears.
        QTest::newRow("no copies") << 0 << 4;
        QTest::newRow("missing entries") << 1 << 0;
    }
    void nothingPrinted()
    {
        QFETCH(int, copies);
        QFETCH(int, entry);
        m_settings->PrintCopies = copies;
        m_screen->OpenFile(path());
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(entry);
        const QString pdf = printTo(QStringLiteral("none.pdf"));
        m_screen->ButtonPrintClick();
        // Called after the print button on the same output file: from the missing entries view
        // neither call may create it.
        m_screen->PrintLaneRibbon(1);
        QCOMPARE(QFile::exists(pdf), entry >= 4);
        if (entry >= 4) // the ticket alone: the sheet had no copies
            QVERIFY(pdfRows(pdf).contains(QStringLiteral("Event 200m")));
    }
};

VELMORA_TEST_MAIN(TestGatedPrint)
#include "tst_gatedprint.moc"
