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

#include "core/GridPrintRun.h"
#include "core/GridRelease.h"
#include "core/TimeSlicer.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPrinter>
#include <QScopeGuard>
#include <QTimer>

#include <climits>
#include <cmath>
#include <vector>

Q_LOGGING_CATEGORY(lcRacePrint, "velmora.racefiles.print", QtWarningMsg)

namespace {

const QString StarRibbon = QStringLiteral("Star Ribbon");
const QString A5XC = QStringLiteral("A5 XC");
// Rows of a race sheet written or printed between two looks at the clock:
// a printed row costs far more than a member read.
constexpr int SheetSliceRows = 16;
// Rows the sheet's grid grows by, for each row its work does between two
// looks at the clock, as its entries are written; the grid of the sheet
// before shrinks by as many. Each growth or removal walks every merged cell
// of the grid, so not a few rows at a time; rows made all at once for
// 50,000 entries held the save's turn.
constexpr qsizetype SheetGrowSteps = 512;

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
    if (!PrintGrid)
        PrintGrid = NewPrintGrid();
}

THVStringGrid *RacePrinting::NewPrintGrid()
{
    auto *grid = new THVStringGrid(m_gridParent);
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
    return grid;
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
    if (!printingRibbon && col >= 0 && col < m_sheetTextWidths.size()) {
        width = std::max(width, m_sheetTextWidths.at(col));
        return;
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
    // A race sheet still being laid out or printed keeps the print grid and
    // its settings: the ticket is laid out in a grid of its own meanwhile.
    const bool sheetPending = RaceSheetPending();
    // The grid of a sheet printed before, perhaps of many thousands of
    // rows, is let go of in later turns; the ticket takes a grid of its own.
    if (PrintGrid && !printingRibbon && !sheetPending) {
        ReleaseLater(std::make_shared<TGridRelease>(PrintGrid));
        PrintGrid = m_ticketGrid ? std::exchange(m_ticketGrid, nullptr) : NewPrintGrid();
    }
    MakePrintGrid();
    THVStringGrid *const sheetGrid = PrintGrid;
    const TGridPrintSettings sheetSettings = PrintGridSettings;
    const bool sheetRibbon = printingRibbon;
    const auto sheetBack = qScopeGuard([&] {
        if (!sheetPending)
            return;
        PrintGrid = sheetGrid;
        PrintGridSettings = sheetSettings;
        printingRibbon = sheetRibbon;
    });
    if (sheetPending) {
        if (!m_ticketGrid)
            m_ticketGrid = NewPrintGrid();
        PrintGrid = m_ticketGrid;
    }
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

// What a race sheet prints, copied when it is asked for: the race may be
// edited, saved again or cleared before the sheet is laid out.
struct RacePrinting::SheetCopy
{
    bool gated = false;
    int cols = 3;
    QString raceId;
    // The rows above the entries in order: a label and its value, or one
    // text across the sheet.
    struct HeadRow
    {
        QString label;
        QString value;
        bool whole = false;
        bool bold = false;
    };
    QList<HeadRow> head;
    bool mixed = false;
    bool club = false;
    // Only what the sheet prints of each record.
    struct Entry
    {
        QString status;
        QString id;
        QString athlete;
        QString age;
        QString gender;
        QString club;
        qint32 lane = 0;
        quint32 type = 0;
        quint32 waveTime = 0;
        qint32 pbMark = 0;
        quint32 recordMark = 0;
        quint16 placeOverall = 0;
        quint16 placeActual = 0;
        quint8 msDigits = 0;
    };
    QList<Entry> entries;
    // The grid the sheet is laid out in, its own: the sheet before may
    // still be printing from the print grid when this one is asked for.
    THVStringGrid *grid = nullptr;
    // One print run a copy, each set up from the printer chosen at the copy.
    std::vector<std::unique_ptr<TGridPrintRun>> copies;
};

std::unique_ptr<RacePrinting::SheetCopy> RacePrinting::CopyRaceSheet(std::shared_ptr<SheetCopy> spare) const
{
    auto sheet = std::make_unique<SheetCopy>();
    if (spare)
        sheet->entries.swap(spare->entries);
    const RaceGridModel *grid = m_host.PrintedGrid();
    sheet->gated = IsGatedRaceType();
    sheet->cols = sheet->gated ? 4 : 3;
    auto headerRow = [&](const QString &label, const QString &value) { sheet->head.append({label, value}); };
    auto wholeRow = [&](const QString &text, bool bold) { sheet->head.append({text, QString(), true, bold}); };

    const s_race_data &race = m_host.PrintedRace();
    QString raceId = QString::fromLatin1(RaceIdText(race));
    if (!UseMeetManagerFile() && raceId.startsWith(QLatin1String("Race")))
        raceId = raceId.left(8);
    sheet->raceId = raceId;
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
    WriteSheetCentreRecords(SheetCentreRecords(*grid, rows, sheet->gated,
                                               [this](const s_RFID_trigger_data &t) { return m_host.EventNameOf(t); }),
                            headerRow, wholeRow);
    if (!m_host.CommentsText().isEmpty())
        headerRow(QStringLiteral("Comment"), m_host.CommentsText());
    wholeRow(QString(), false);

    sheet->mixed = IsMixedRace(*grid, sheet->gated);
    sheet->club = TRegForm->PrintClubDetailsInRaceSummary;
    // Only what the sheet prints of each record: a whole record is six
    // times the memory, which at 50,000 records held the save's turn.
    sheet->entries.reserve(grid->rowCount());
    for (int row = 0; row < grid->rowCount(); ++row) {
        const TriggerRef t = grid->shownRecord(row);
        if (!t)
            continue;
        sheet->entries.append({t->status, t->id, t->athlete, t->age, t->gender, t->club, t->lane, t->type, t->waveTime,
                               t->pbMark, t->recordMark, t->placeOverall, t->placeActual, t->msDigits});
    }
    return sheet;
}

bool RacePrinting::RaceSheetPending() const
{
    return (m_sheetSlicer && m_sheetSlicer->Pending()) || !m_sheetsWaiting.isEmpty();
}

void RacePrinting::MakeSlicers()
{
    if (m_sheetSlicer)
        return;
    m_sheetSlicer = new TimeSlicer(this);
    m_sheetSlicer->Step = SheetSliceRows;
    m_releaseSlicer = new TimeSlicer(this);
    m_releaseSlicer->Step = SheetSliceRows;
}

void RacePrinting::SetSheetSlices(int rows, qint64 budgetNs)
{
    MakeSlicers();
    for (TimeSlicer *slicer : {m_sheetSlicer, m_releaseSlicer}) {
        slicer->Step = rows;
        slicer->BudgetNs = budgetNs;
    }
}

void RacePrinting::ReleaseLater(std::shared_ptr<TGridRelease> grid)
{
    if (!grid)
        return;
    m_releases.append(std::move(grid));
    MakeSlicers();
    // Work under way takes the grid in its turn.
    if (m_releaseQueued || m_releaseSlicer->Pending())
        return;
    m_releaseQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_releaseQueued = false;
        m_releaseSlicer->Start(
            [this](qsizetype count) {
                const int chunk = int(std::min<qsizetype>(count * SheetGrowSteps, INT_MAX / 2));
                if (!m_releases.isEmpty() && m_releases.first()->Step(chunk))
                    m_releases.removeFirst();
                return m_releases.isEmpty();
            },
            {});
    });
}

void RacePrinting::PrintRaceSheet()
{
    if (!m_host.PrintedGrid())
        return;
    std::shared_ptr<SheetCopy> sheet = CopyRaceSheet(std::exchange(m_spareEntries, nullptr));
    sheet->grid = NewPrintGrid();
    QPrinter *printer = vlmSettingsForm ? vlmSettingsForm->SettingsPrinter : nullptr;
    TGridPrintSettings settings = PrintGridSettings;
    settings.Orientation = QPageLayout::Portrait;
    settings.Borders = true;
    for (int copy = 0; copy < TRegForm->PrintCopies; ++copy)
        sheet->copies.push_back(
            std::make_unique<TGridPrintRun>(sheet->grid, printer, WithPaperMargin(settings, printer), nullptr));
    const bool idle = !RaceSheetPending();
    m_sheetsWaiting.append(sheet);
    if (idle)
        StartNextSheet();
}

// The head of the sheet at once, then in slices its entries, as the grid of
// the sheet before is let go of, and its copies.
void RacePrinting::StartNextSheet()
{
    if (m_sheetsWaiting.isEmpty())
        return;
    const std::shared_ptr<SheetCopy> sheet = m_sheetsWaiting.takeFirst();
    std::shared_ptr<TGridRelease> before;
    if (PrintGrid && PrintGrid != sheet->grid)
        before = std::make_shared<TGridRelease>(PrintGrid);
    PrintGrid = sheet->grid;
    UsePrintMarks(PrintGrid, il ? il->ExtrasBlackSmall : nullptr);
    const bool gated = sheet->gated;
    const int cols = sheet->cols;
    PrepareGrid(PrintGrid, cols, 100);
    PrintGridSettings.Orientation = QPageLayout::Portrait;
    PrintGridSettings.Borders = true;
    printingRibbon = false;

    int r = 0;
    for (const SheetCopy::HeadRow &row : std::as_const(sheet->head)) {
        if (row.whole) {
            PrintGrid->MergeCells(0, r, cols, 1);
            WriteCell(PrintGrid, 0, r, row.label, 10, Qt::AlignHCenter, row.bold);
        } else {
            PrintGrid->MergeCells(0, r, 2, 1);
            if (gated)
                PrintGrid->MergeCells(2, r, 2, 1);
            WriteCell(PrintGrid, 0, r, row.label, 10, Qt::AlignLeft, true);
            WriteCell(PrintGrid, 2, r, row.value, 10, Qt::AlignHCenter, false);
        }
        ++r;
    }
    int c = 0;
    if (gated)
        WriteCell(PrintGrid, c++, r, QStringLiteral("Lane"), 10, Qt::AlignHCenter, true);
    WriteCell(PrintGrid, c++, r, sheet->mixed ? QStringLiteral("P-AG#") : QStringLiteral("P#"), 10, Qt::AlignHCenter,
              true);
    WriteCell(PrintGrid, c++, r, QStringLiteral("Time"), 10, Qt::AlignHCenter, true);
    WriteCell(PrintGrid, c++, r, QStringLiteral("Athlete"), 10, Qt::AlignHCenter, true);
    ++r;
    PrintGrid->SetRowCount(r);
    raceSheetFirstEntryRow = r;

    // The texts' widths are taken as the rows are written, so that sizing
    // the printed columns needs no walk over every row in one turn.
    m_sheetTextWidths = QList<int>(cols, 0);
    const auto measureRows = [this, cols](int first, int end) {
        for (int row = first; row < end; ++row)
            for (int col = 0; col < cols; ++col)
                m_sheetTextWidths[col] = std::max(
                    m_sheetTextWidths[col], int(std::ceil(PrintTextRoom(PrintGrid, col, row, PrintDevice()).width())));
    };
    measureRows(0, r);

    const int rows = r + 2 * int(sheet->entries.size());
    struct Progress
    {
        qsizetype entry = 0;
        int row = 0;
        size_t copy = 0;
        int failed = 0;
    };
    auto progress = std::make_shared<Progress>();
    progress->row = r;
    MakeSlicers();
    // The first slice runs in the turn that asked for the sheet: the grid
    // before, a step of which walks every merged cell it holds, waits.
    m_sheetStarting = true;
    const auto started = qScopeGuard([this] { m_sheetStarting = false; });
    m_sheetSlicer->Start(
        [this, sheet, progress, measureRows, before, rows](qsizetype count) mutable {
            // A ticket printed between two slices leaves the sheet's grid
            // as it was, but the flag is shared.
            printingRibbon = false;
            Progress &p = *progress;
            const int chunk = int(std::min<qsizetype>(count * SheetGrowSteps, INT_MAX / 2));
            if (p.entry < sheet->entries.size()) {
                const qsizetype end = std::min(sheet->entries.size(), p.entry + count);
                const int need = p.row + 2 * int(end - p.entry);
                if (PrintGrid->rowCount() < need) {
                    // The grid before keeps no more rows than this one has
                    // yet to make: what it frees is taken again at once, and
                    // the memory is not given back to the system in one go,
                    // which at 50,000 entries took 200 ms.
                    if (before && !m_sheetStarting && before->Rows() > rows - PrintGrid->rowCount() + chunk) {
                        if (before->Step(chunk))
                            before.reset();
                        return false;
                    }
                    PrintGrid->SetRowCount(std::min(rows, std::max(need, PrintGrid->rowCount() + chunk)));
                }
                s_RFID_trigger_data record;
                for (; p.entry < end; ++p.entry) {
                    SheetCopy::Entry &e = sheet->entries[p.entry];
                    record.status = e.status;
                    record.id = e.id;
                    record.athlete = e.athlete;
                    record.age = e.age;
                    record.gender = e.gender;
                    record.club = e.club;
                    record.lane = e.lane;
                    record.type = e.type;
                    record.waveTime = e.waveTime;
                    record.pbMark = e.pbMark;
                    record.recordMark = e.recordMark;
                    record.placeOverall = e.placeOverall;
                    record.placeActual = e.placeActual;
                    record.msDigits = e.msDigits;
                    // The marks stand before the athlete's name here.
                    WriteSheetEntry(PrintGrid, p.row, record, sheet->gated, sheet->mixed, sheet->club, true);
                    measureRows(p.row, p.row + 2);
                    p.row += 2;
                    // Its texts let go of here, a few a slice, not all at
                    // the sheet's end.
                    e = {};
                }
                if (p.entry == sheet->entries.size()) {
                    auto spare = std::make_shared<SheetCopy>();
                    spare->entries.swap(sheet->entries);
                    spare->entries.clear();
                    m_spareEntries = spare;
                }
                return false;
            }
            if (p.copy >= sheet->copies.size()) {
                // What is left of the grid before goes last, not in the
                // turn that asked for the sheet.
                if (before && m_sheetStarting)
                    ReleaseLater(std::exchange(before, nullptr));
                if (before && before->Step(chunk))
                    before.reset();
                return !before;
            }
            TGridPrintRun &run = *sheet->copies[p.copy];
            if (!run.Step(int(count)))
                return false;
            if (!run.Ok()) {
                ++p.failed;
                qCWarning(lcRacePrint) << "race sheet not printed:" << sheet->raceId << "copy" << p.copy + 1;
                if (vlmLog)
                    vlmLog->WriteEntry(QStringLiteral("Print Failed"),
                                       {QStringLiteral("Race Sheet"), sheet->raceId,
                                        QStringLiteral("Copy %1").arg(p.copy + 1)});
            }
            sheet->copies[p.copy].reset();
            ++p.copy;
            return false;
        },
        [this, sheet, progress] {
            m_sheetTextWidths.clear();
            if (progress->failed > 0)
                DialogGateway::notice(
                    PrintFailureText(QStringLiteral("The race sheet of %1").arg(sheet->raceId)), QString(),
                    DialogGateway::Icon::Warning);
            // The next sheet starts in a turn of its own.
            if (!m_sheetsWaiting.isEmpty())
                QTimer::singleShot(0, this, [this] {
                    if (!m_sheetSlicer->Pending())
                        StartNextSheet();
                });
        });
}
