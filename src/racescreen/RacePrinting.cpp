#include "racescreen/RacePrinting.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/TimeText.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/vlmCentreRecords.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformPrinters.h"
#include "race/RaceTimes.h"
#include "race/RaceData.h"
#include "race/RaceEngineRecords.h"
#include "race/RaceGridModel.h"
#include "race/RaceTimes.h"
#include "race/vlmResultMarks.h"
#include "race/vlmResultMarksDelegate.h"
#include "racefiles/RacePrintLayout.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPrinter>

Q_LOGGING_CATEGORY(lcRacePrint, "velmora.racefiles.print", QtWarningMsg)

namespace {

const QString StarRibbon = QStringLiteral("Star Ribbon");
const QString A5XC = QStringLiteral("A5 XC");

// The printer's printable area in tenths of a millimetre, in the layout of
// the job being printed.
QSizeF PrintablePage()
{
    return THVStringGrid::PrintablePage(vlmSettingsForm ? vlmSettingsForm->SettingsPrinter : nullptr);
}

const QPaintDevice *PrintDevice()
{
    return vlmSettingsForm ? vlmSettingsForm->SettingsPrinter : nullptr;
}

QString PlaceText(quint16 place, const QString &status)
{
    if (place != 0)
        return QString::number(place);
    return status != QLatin1String("OK") && !status.isEmpty() ? status : QStringLiteral("--");
}

} // namespace

static void WriteCell(THVStringGrid *grid, int col, int row, const QString &text, int size, Qt::Alignment align,
                      bool bold)
{
    grid->WriteCell(col, row, text, size, align, bold);
}

static void PrepareGrid(THVStringGrid *grid, int cols, int rows)
{
    grid->PrepareLayout(cols, rows);
}

RacePrinting::RacePrinting(RacePrintingHost &host, QWidget *gridParent)
    : QObject(gridParent), m_host(host), m_gridParent(gridParent)
{
}

// The hidden grid, made on first print: its print events are ours, and
// result marks are drawn in black before the cell text.
void RacePrinting::MakePrintGrid()
{
    if (PrintGrid)
        return;
    THVStringGrid *grid = PrintGrid = new THVStringGrid(m_gridParent);
    grid->hide();
    grid->OnPrintSetColumnWidth = [this](int c, int &w) { PrintGridPrintSetColumnWidth(c, w); };
    grid->OnPrintSetRowHeight = [this](int r, int &h) { PrintGridPrintSetRowHeight(r, h); };
    grid->OnGetAlignment = [this](int r, int c, Qt::Alignment &h, Qt::Alignment &v) {
        PrintGridGetAlignment(r, c, h, v);
    };
    auto *marks = new TvlmResultMarksDelegate(grid);
    grid->OnDrawCell = [this, grid, marks](QPainter &painter, const QRect &rect, int col, int r) {
        // The text after the marks keeps the alignment the print asks for.
        const QTableWidgetItem *item = grid->Cell(col, r);
        Qt::Alignment horizontal =
            item ? Qt::Alignment(item->textAlignment()) & Qt::AlignHorizontal_Mask : Qt::Alignment(Qt::AlignHCenter);
        Qt::Alignment vertical = Qt::AlignVCenter;
        PrintGridGetAlignment(r, col, horizontal, vertical);
        return marks->PaintMarkedCell(painter, rect, grid, col, r, Qt::AlignLeft | Qt::AlignVCenter,
                                      horizontal | vertical);
    };
}

// Tickets take the large mark pictures, the sheet the small ones.
static void UsePrintMarks(THVStringGrid *grid, const TImageList *pictures)
{
    if (auto *marks = grid->findChild<TvlmResultMarksDelegate *>())
        marks->SetPictures(pictures);
}

void RacePrinting::BuildStarRibbon(const s_RFID_trigger_data &record)
{
    const bool gated = IsGatedRaceType();
    const int cols = gated ? 4 : 3;
    PrepareGrid(PrintGrid, cols, 100);
    PrintGridSettings.Orientation = QPageLayout::Portrait;
    PrintGridSettings.Borders = true;

    PrintGrid->MergeCells(0, 0, cols, 2);
    WriteCell(PrintGrid, 0, 0, record.id, 18, Qt::AlignHCenter, true);
    PrintGrid->MergeCells(0, 2, cols, 2);
    SetPrintRecordMarks(PrintGrid, 0, 2, record, true);
    WriteCell(PrintGrid, 0, 2, record.athlete, 18, Qt::AlignHCenter, true);

    int row = 4;
    auto labelRow = [&](const QString &label, const QString &value) {
        if (gated) {
            PrintGrid->MergeCells(0, row, 2, 1);
            PrintGrid->MergeCells(2, row, 2, 1);
            WriteCell(PrintGrid, 0, row, label, 10, Qt::AlignLeft, true);
            WriteCell(PrintGrid, 2, row, value, 10, Qt::AlignHCenter, false);
        } else {
            PrintGrid->MergeCells(1, row, 2, 1);
            WriteCell(PrintGrid, 0, row, label, 10, Qt::AlignLeft, true);
            WriteCell(PrintGrid, 1, row, value, 10, Qt::AlignHCenter, false);
        }
        ++row;
    };

    const s_race_data &race = m_host.PrintedRace();
    labelRow(QStringLiteral("Event"), m_host.CurrentEventName());
    if (!record.course.isEmpty())
        labelRow(QStringLiteral("Course"), record.course);
    if (TRegForm->ShowRaceType && !m_host.IsSinglePackEvent()) {
        QString type = m_host.HeatText();
        if (!m_host.DivisionText().isEmpty())
            type += QLatin1Char('_') + m_host.DivisionText();
        labelRow(QStringLiteral("Type"), type);
    }
    QString runTime = FormatRaceTime(record.waveTime, record.msDigits != 0);
    const QString source = GetTriggerSourceMark(&record);
    if (!source.isEmpty())
        runTime += QLatin1Char(' ') + source;
    labelRow(QStringLiteral("Run Time"), runTime);
    labelRow(QStringLiteral("Place"), PlaceText(record.placeOverall, record.status));
    labelRow(QStringLiteral("AG#"), PlaceText(record.placeActual, record.status));
    labelRow(QStringLiteral("Lane"), QString::number(record.lane));
    labelRow(QStringLiteral("Age"), record.age.isEmpty() ? m_host.AgeText() : record.age);
    labelRow(QStringLiteral("Gender"), record.gender.isEmpty() ? m_host.GenderText() : record.gender);
    QString raceId = QString::fromLatin1(RaceIdText(race));
    if (!UseMeetManagerFile())
        raceId = raceId.left(8);
    labelRow(QStringLiteral("Race ID"), raceId);
    labelRow(QStringLiteral("Date"), race.start_date_time.toString(QStringLiteral("dd/MM/yyyy")));
    labelRow(QStringLiteral("Time"), race.start_date_time.toString(QStringLiteral("hh:mm:ss")));
    PrintGrid->SetRowCount(row);
}

void RacePrinting::BuildA5XCRibbon(const s_RFID_trigger_data &record)
{
    PrepareA5XCCard(PrintGrid, PrintGridSettings);
    WriteCell(PrintGrid, 1, 1, A5XCTitleText(), 10, Qt::AlignLeft, false);

    WriteCell(PrintGrid, 1, 2, A5XCAthleteText(record.athlete, record.club), 10, Qt::AlignLeft, false);

    // The age and gender of the race screen's boxes stand in for a record
    // without them; with neither gender, the line names the record's event.
    const QString age = record.age.isEmpty() ? m_host.AgeText() : record.age;
    QString event = A5XCEventText(age, record.gender, m_host.GenderText());
    if (record.gender.isEmpty() && m_host.GenderText().isEmpty())
        event += QLatin1Char(' ') + m_host.EventNameOf(record);
    WriteCell(PrintGrid, 1, 3, event, 10, Qt::AlignLeft, false);
    WriteA5XCResult(PrintGrid, record);
}

void RacePrinting::PrintGridPrintSetColumnWidth(int col, int &width)
{
    if (printingRibbon && TRegForm->LaneSummaryTemplate == A5XC) {
        static const int widths[] = {220, 650, 300};
        if (col >= 0 && col < 3)
            width = widths[col];
        return;
    }
    const int w = std::min(1000, int(PrintablePage().width()));
    if (IsGatedRaceType()) {
        const int widths[] = {90, 100, 120, w - 320};
        if (col >= 0 && col < 4)
            width = widths[col];
    } else {
        const int widths[] = {100, 120, w - 230};
        if (col >= 0 && col < 3)
            width = widths[col];
    }
    FitPrintColumnWidth(PrintGrid, col, width, PrintDevice(), nullptr);
}

void RacePrinting::PrintGridPrintSetRowHeight(int row, int &height)
{
    height = 36; // the grid's default row height
    if (!printingRibbon || TRegForm->LaneSummaryTemplate != A5XC) {
        FitPrintRowHeight(PrintGrid, row, height, 36, PrintDevice());
        return;
    }
    const int pageHeight = int(PrintablePage().height());
    if (row == 0)
        height = pageHeight > 900 ? 500 : std::max(0, pageHeight - 400);
    else if (row >= 1 && row <= 3)
        height = 90;
    else if (row == 4)
        height = 70;
}

void RacePrinting::PrintGridGetAlignment(int row, int col, Qt::Alignment &horizontal, Qt::Alignment &vertical)
{
    vertical = Qt::AlignVCenter;
    if (TRegForm->LaneSummaryTemplate == StarRibbon && !printingRibbon && row >= raceSheetFirstEntryRow &&
        col >= (IsGatedRaceType() ? 3 : 2))
        horizontal = Qt::AlignLeft;
}

bool RacePrinting::PrintRibbon(int row)
{
    // A gated row's time record is its first time; its lane record holds the
    // member only.
    const RaceGridModel *grid = m_host.PrintedGrid();
    const int col = IsGatedRaceType() ? RaceGridModel::ColFirstTime : RaceGridModel::ColRecord;
    const TriggerRef record = grid ? grid->object(row, col) : TriggerRef();
    if (!record)
        return true;
    MakePrintGrid();
    UsePrintMarks(PrintGrid, il ? il->ExtrasBlack : nullptr);

    const bool a5 = TRegForm->LaneSummaryTemplate == A5XC;
    if (TRegForm->LaneSummaryTemplate == StarRibbon) {
        BuildStarRibbon(*record);
        PrintGridSettings.Centered = true;
    } else if (a5) {
        BuildA5XCRibbon(*record);
        // Both paper choices give an A5 card; the printer's own paper comes back afterwards.
        if (vlmSettingsForm)
            vlmSettingsForm->SetPrinterPaperSize(11, 0, 0);
        PrintGridSettings.LeftSize = TRegForm->SMRPrintLeftMargin * 10;
        PrintGridSettings.HeaderSize = TRegForm->SMRPrintTopMargin * 10;
        PrintGridSettings.Centered = false;
    } else {
        return true;
    }
    printingRibbon = true;
    QPrinter *printer = vlmSettingsForm ? vlmSettingsForm->SettingsPrinter : nullptr;
    const bool ok = PrintGrid->Print(printer, a5 ? PrintGridSettings : WithPaperMargin(PrintGridSettings, printer), {});
    if (a5 && vlmSettingsForm)
        vlmSettingsForm->RestorePrinterPaperSize();
    if (!ok) {
        qCWarning(lcRacePrint) << "ticket not printed:" << record->id << record->athlete;
        if (vlmLog)
            vlmLog->WriteEntry(QStringLiteral("Print Failed"), {QStringLiteral("Ticket"), record->id, record->athlete});
        // The race goes on: the user is told without waiting for an answer.
        DialogGateway::notice(
            PrintFailureText(
                QStringLiteral("The ticket for %1").arg(record->athlete.isEmpty() ? record->id : record->athlete)),
            QString(), DialogGateway::Icon::Warning);
    }
    return ok;
}

void RacePrinting::PrintAfterSave()
{
    if (TRegForm->PrintLaneSummaryOnSave) {
        const RaceGridModel *grid = m_host.PrintedGrid();
        // One ticket an athlete: a runner of many laps gets the ticket of
        // their final passing (blank rows still print).
        QSet<const s_RFID_trigger_data *> finals;
        const bool perPassing = grid && !grid->isGated();
        if (perPassing) {
            TriggerList shown;
            for (int row = 0; row < grid->rowCount(); ++row)
                if (const TriggerRef r = grid->object(row, RaceGridModel::ColRecord))
                    shown << r;
            finals = FinalPassingsIn(shown);
        }
        for (int row = 0; grid && row < grid->rowCount(); ++row) {
            const TriggerRef r = grid->object(row, RaceGridModel::ColRecord);
            if (perPassing && r && !finals.contains(r.get()))
                continue;
            PrintRibbon(row);
        }
    }
    if (TRegForm->PrintRaceSummary)
        PrintRaceSheet();
}

// A race is mixed when its entries do not share one age and one gender; the
// sheet then gives both places. A single pack event always counts as mixed.
bool RacePrinting::IsMixedRace(const RaceGridModel &grid, bool gated) const
{
    if (m_host.IsSinglePackEvent())
        return true;
    // The grid's own count includes its title row: more than two rows there
    // means at least two entries here.
    if (grid.rowCount() < 2)
        return false;
    auto hasAgeOrGender = [](const TriggerRef &t) { return t && (!t->age.isEmpty() || !t->gender.isEmpty()); };
    TriggerRef reference;
    int row = 0;
    for (; row < grid.rowCount() && !reference; ++row) {
        TriggerRef t = grid.object(row, RaceGridModel::ColRecord);
        if (gated && !hasAgeOrGender(t) && grid.object(row, RaceGridModel::ColFirstTime))
            t = grid.object(row, RaceGridModel::ColFirstTime);
        if (hasAgeOrGender(t))
            reference = t;
    }
    if (!reference)
        return false;
    for (; row < grid.rowCount(); ++row) {
        const TriggerRef t = grid.shownRecord(row);
        if (!t)
            continue;
        if (!reference->age.isEmpty() && !t->age.isEmpty() && reference->age != t->age)
            return true;
        if (!reference->gender.isEmpty() && !t->gender.isEmpty() && reference->gender != t->gender)
            return true;
    }
    return false;
}

void RacePrinting::PrintRaceSheet()
{
    const RaceGridModel *grid = m_host.PrintedGrid();
    if (!grid)
        return;
    MakePrintGrid();
    UsePrintMarks(PrintGrid, il ? il->ExtrasBlackSmall : nullptr);
    const bool gated = IsGatedRaceType();
    const int cols = gated ? 4 : 3;
    PrepareGrid(PrintGrid, cols, 100);
    PrintGridSettings.Orientation = QPageLayout::Portrait;
    PrintGridSettings.Borders = true;

    int r = 0;
    auto headerRow = [&](const QString &label, const QString &value) {
        PrintGrid->MergeCells(0, r, 2, 1);
        if (gated)
            PrintGrid->MergeCells(2, r, 2, 1);
        WriteCell(PrintGrid, 0, r, label, 10, Qt::AlignLeft, true);
        WriteCell(PrintGrid, 2, r, value, 10, Qt::AlignHCenter, false);
        ++r;
    };
    auto wholeRow = [&](const QString &text, bool bold) {
        PrintGrid->MergeCells(0, r, cols, 1);
        WriteCell(PrintGrid, 0, r, text, 10, Qt::AlignHCenter, bold);
        ++r;
    };

    const s_race_data &race = m_host.PrintedRace();
    QString raceId = QString::fromLatin1(RaceIdText(race));
    if (!UseMeetManagerFile() && raceId.startsWith(QLatin1String("Race")))
        raceId = raceId.left(8);
    headerRow(QStringLiteral("Race ID"), raceId);
    const QString age = race.age_range.isEmpty() ? m_host.AgeText() : race.age_range;
    const QString gender = race.gender_summary.isEmpty() ? m_host.GenderText() : race.gender_summary;
    headerRow(QStringLiteral("Event"),
              age + QLatin1Char(' ') + gender + QStringLiteral("  ") + m_host.CurrentEventName());
    if (TRegForm->ShowRaceType && !m_host.IsSinglePackEvent()) {
        QString type = m_host.HeatText();
        if (!m_host.DivisionText().isEmpty())
            type += QLatin1Char('_') + m_host.DivisionText();
        headerRow(QStringLiteral("Type"), type);
    }
    headerRow(QStringLiteral("Start Date"), race.start_date_time.toString(QStringLiteral("dd/MM/yyyy")));
    headerRow(QStringLiteral("Start Time"),
              race.start_date_time.toString(QStringLiteral("hh:mm:ss")) + QLatin1Char(' ') + m_host.RaceLabelText());

    // The centre records of the events run, for the places the race was run at.
    QList<int> rows;
    for (int row = 0; row < grid->rowCount(); ++row)
        rows << row;
    WriteSheetCentreRecords(
        SheetCentreRecords(*grid, rows, gated, [this](const s_RFID_trigger_data &t) { return m_host.EventNameOf(t); }),
        headerRow, wholeRow);
    if (!m_host.CommentsText().isEmpty())
        headerRow(QStringLiteral("Comment"), m_host.CommentsText());
    wholeRow(QString(), false);

    const bool mixed = IsMixedRace(*grid, gated);
    int c = 0;
    if (gated)
        WriteCell(PrintGrid, c++, r, QStringLiteral("Lane"), 10, Qt::AlignHCenter, true);
    WriteCell(PrintGrid, c++, r, mixed ? QStringLiteral("P-AG#") : QStringLiteral("P#"), 10, Qt::AlignHCenter, true);
    WriteCell(PrintGrid, c++, r, QStringLiteral("Time"), 10, Qt::AlignHCenter, true);
    WriteCell(PrintGrid, c++, r, QStringLiteral("Athlete"), 10, Qt::AlignHCenter, true);
    ++r;
    PrintGrid->SetRowCount(r);
    raceSheetFirstEntryRow = r;

    // The rows are made at once and what is left unused goes after: a row
    // added one at a time makes the grid walk every merged cell it holds,
    // which at 10,000 entries held the screen for seconds.
    PrintGrid->SetRowCount(r + 2 * grid->rowCount());
    for (int row = 0; row < grid->rowCount(); ++row) {
        const TriggerRef t = grid->shownRecord(row);
        if (!t)
            continue;
        // The marks stand before the athlete's name here.
        WriteSheetEntry(PrintGrid, r, *t, gated, mixed, TRegForm->PrintClubDetailsInRaceSummary, true);
        r += 2;
    }
    PrintGrid->SetRowCount(r);

    printingRibbon = false;
    QPrinter *printer = vlmSettingsForm ? vlmSettingsForm->SettingsPrinter : nullptr;
    int failed = 0;
    for (int copy = 0; copy < TRegForm->PrintCopies; ++copy) {
        if (PrintGrid->Print(printer, WithPaperMargin(PrintGridSettings, printer), {}))
            continue;
        ++failed;
        qCWarning(lcRacePrint) << "race sheet not printed:" << raceId << "copy" << copy + 1;
        if (vlmLog)
            vlmLog->WriteEntry(QStringLiteral("Print Failed"),
                               {QStringLiteral("Race Sheet"), raceId, QStringLiteral("Copy %1").arg(copy + 1)});
    }
    if (failed > 0)
        DialogGateway::notice(PrintFailureText(QStringLiteral("The race sheet of %1").arg(raceId)), QString(),
                              DialogGateway::Icon::Warning);
}
