#include "TestSupport.h"

#include "../radio/RadioTestBench.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/vlmImageLists.h"
#include "maintenance/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "race/RaceGridModel.h"
#include "race/vlmDrovora.h"
#include "race/vlmResultMarks.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "web/vlmStatistics.h"

#include <QDir>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

using namespace RadioTestBench;

namespace {

// The text of a PDF as a reader extracts it, in reading order with the
// layout kept, so that cells of one row stay on one line.
QString pdfText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString pdfInfo(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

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

    s_race_data &current() { return form->RaceSlots[RACE_CURRENT]; }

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

    // The race grid row showing a runner (a gated grid keeps its own copy).
    int rowOf(const TriggerRef &r)
    {
        const RaceGridModel *grid = form->RaceGrid();
        for (int row = 0; row < grid->rowCount(); ++row) {
            const TriggerRef shown = grid->object(row, RaceGridModel::ColRecord);
            if (shown && shown->id == r->id)
                return row;
        }
        return -1;
    }

    QString printTo(const QString &name)
    {
        const QString path = dir.filePath(name);
        printer()->setOutputFormat(QPrinter::PdfFormat);
        printer()->setOutputFileName(path);
        return path;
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
        form->TimerSave->stop();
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
        QTest::newRow("rfid, placed") << 3 << "OK" << quint16(2) << "2";
        QTest::newRow("gated, placed") << 0 << "OK" << quint16(2) << "2";
        QTest::newRow("no place, OK") << 3 << "OK" << quint16(0) << "--";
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
        TriggerRef r = addRecord(QStringLiteral("4711"), QStringLiteral("Ada Quill"), 83450, 3);
        // A gated grid shows one record per lane: the runner is the lane's.
        for (int row = 0; raceType == 0 && row < form->RaceGrid()->rowCount(); ++row) {
            const TriggerRef lane = form->RaceGrid()->object(row, RaceGridModel::ColRecord);
            if (lane && lane->lane == 3 && lane != r) {
                lane->id = r->id;
                lane->athlete = r->athlete;
                lane->waveTime = r->waveTime;
                lane->lane = 3;
                r = lane;
            }
        }
        r->status = status;
        r->placeOverall = place;
        r->placeActual = place;
        r->age = QStringLiteral("12");
        r->gender = QStringLiteral("F");
        const QString pdf = printTo(QStringLiteral("star.pdf"));

        QVERIFY(form->SaveRace());
        // A gated race has a row per lane, each with its own ticket after the
        // save: the runner's own ticket is printed again to read it.
        if (raceType == 0)
            QVERIFY(form->PrintRibbon(rowOf(r)));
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
        QCOMPARE(form->PrintGrid->ColCount(), raceType == 0 ? 4 : 3);
        QCOMPARE(form->PrintGrid->columnSpan(4, 0), raceType == 0 ? 2 : 1);
        QCOMPARE(form->PrintGrid->Cells(raceType == 0 ? 2 : 1, 4), form->GetCurrentEventName());
        QVERIFY(form->printingRibbon);
    }

    // Every row with a record gets its own ticket, in grid order; rows
    // without one print nothing.
    void oneTicketPerRecordRow()
    {
        TRegForm->LaneSummaryTemplate = QStringLiteral("Star Ribbon");
        const TriggerRef a = addRecord(QStringLiteral("1"), QStringLiteral("First Runner"), 60000);
        const TriggerRef b = addRecord(QStringLiteral("2"), QStringLiteral("Second Runner"), 0);
        QString pdf = printTo(QStringLiteral("row-a.pdf"));
        QVERIFY(form->PrintRibbon(rowOf(a)));
        QCOMPARE(rows(pdfText(pdf)).value(1), QStringLiteral("First Runner"));
        pdf = printTo(QStringLiteral("row-b.pdf"));
        QVERIFY(form->PrintRibbon(rowOf(b)));
        QStringList text = rows(pdfText(pdf));
        QCOMPARE(text.value(1), QStringLiteral("Second Runner"));
        QVERIFY(text.contains(QStringLiteral("Run Time ") + FormatRaceTime(0, false)));
        pdf = printTo(QStringLiteral("none.pdf"));
        QVERIFY(form->PrintRibbon(form->RaceGrid()->rowCount() + 3));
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
        QVERIFY(form->PrintRibbon(rowOf(r)));
        QVERIFY(vlmSharedRaceForm->HasCellMark(form->PrintGrid->model(), 0, 2, rmNewPB));
        QVERIFY(vlmSharedRaceForm->HasRecordMark(form->PrintGrid->model(), 0, 2));
        r->pbMark = 3;
        r->recordMark = 0;
        QVERIFY(form->PrintRibbon(rowOf(r)));
        QVERIFY(!vlmSharedRaceForm->HasCellMark(form->PrintGrid->model(), 0, 2, rmNewPB));
        QVERIFY(vlmSharedRaceForm->HasCellMark(form->PrintGrid->model(), 0, 2, 2));
        QVERIFY(!vlmSharedRaceForm->HasRecordMark(form->PrintGrid->model(), 0, 2));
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

        QVERIFY(form->PrintRibbon(rowOf(r)));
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

    // A print that cannot be made is logged and told without a wait; the
    // save goes on and the printer keeps its paper.
    void failedPrintDoesNotStopTheSave()
    {
        TRegForm->PrintLaneSummaryOnSave = true;
        TRegForm->LaneSummaryTemplate = QStringLiteral("A5 XC");
        addRecord(QStringLiteral("5"), QStringLiteral("Cal Moor"), 1000);
        printer()->setOutputFormat(QPrinter::PdfFormat);
        printer()->setOutputFileName(dir.filePath(QStringLiteral("missing/dir/out.pdf")));
        QVERIFY(form->SaveRace());
        QVERIFY2(DialogGateway::shownTexts().join('|').contains(QStringLiteral("could not be printed")),
                 qPrintable(DialogGateway::shownTexts().join('|')));
        QCOMPARE(printer()->pageLayout().pageSize().id(), QPageSize::A4);
    }
};

QTEST_MAIN(TestRacePrint)
#include "tst_raceprint.moc"
