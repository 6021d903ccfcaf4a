// Tickets of the race screen: one card per time record, laid out cell by
// cell in the hidden print grid and printed to the settings' printer. The
// grid's print events size the columns and rows from the printer's page.

#include "race/vlmDrovora.h"

#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/vlmImageLists.h"
#include "maintenance/vlmLogging.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "race/RaceGridModel.h"
#include "race/vlmResultMarks.h"
#include "race/vlmResultMarksDelegate.h"
#include "racefiles/CSVGated.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPrinter>

Q_LOGGING_CATEGORY(lcRacePrint, "velmora.racefiles.print", QtWarningMsg)

namespace {

// Both names are compared as whole text, case included, with the LaneSummaryTemplate setting. A
// setting equal to neither prints no ticket at all.
const QString StarRibbon = QStringLiteral("Star Ribbon");
const QString A5XC = QStringLiteral("A5 XC");

// The printer's printable area in tenths of a millimetre, in the layout of
// the job being printed.
QSizeF PrintablePage()
{
    return THVStringGrid::PrintablePage(vlmSettingsForm ? vlmSettingsForm->SettingsPrinter : nullptr);
}

// A place above zero wins whatever the status is: place 3 gives "3". With place 0 the status is
// shown instead, unless it is "OK" or empty, which gives "--".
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

// Rows 0-1 hold the record's id, rows 2-3 the athlete with the result marks, and the label rows
// follow from row 4. The column count chosen here, four for gated races and three otherwise, has
// to agree with the widths in PrintGridPrintSetColumnWidth.
void TvlmDrovoraForm::BuildStarRibbon(const s_RFID_trigger_data &record)
{
    const bool gated = IsGatedRaceType();
    const int cols = gated ? 4 : 3;
    // A hundred rows is only working room, as the number of label rows varies; SetRowCount at the
    // end cuts the grid to the rows used.
    PrepareGrid(PrintGrid, cols, 100);
    PrintGridSettings.Orientation = QPageLayout::Portrait;
    PrintGridSettings.Borders = true;

    PrintGrid->MergeCells(0, 0, cols, 2);
    WriteCell(PrintGrid, 0, 0, record.id, 18, Qt::AlignHCenter, true);
    PrintGrid->MergeCells(0, 2, cols, 2);
    if (vlmSharedRaceForm) {
        QAbstractItemModel *model = PrintGrid->model();
        // The grid is kept from one ticket to the next, so every mark this cell can get is taken
        // off before the record's own are added.
        for (int mark : {int(rmNewPB), 2, int(rmRecord)})
            vlmSharedRaceForm->RemoveCellMark(model, 0, 2, mark, Qt::AlignCenter);
        if (record.pbMark == 1)
            vlmSharedRaceForm->AddCellMark(model, 0, 2, rmNewPB, Qt::AlignCenter);
        if (record.pbMark == 3)
            vlmSharedRaceForm->AddCellMark(model, 0, 2, 2, Qt::AlignCenter);
        // The record mark is independent of pbMark, so the name can carry two marks at once.
        if (record.recordMark == 1 || record.recordMark == 2)
            vlmSharedRaceForm->AddCellMark(model, 0, 2, rmRecord, Qt::AlignCenter);
    }
    WriteCell(PrintGrid, 0, 2, record.athlete, 18, Qt::AlignHCenter, true);

    int row = 4;
    auto labelRow = [&](const QString &label, const QString &value) {
        // A gated ticket splits its four columns two and two. Otherwise the label keeps column 0
        // and the value spans columns 1 and 2.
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

    // Race id, date and time come from the current slot, not from the record, so a ticket has to
    // be built while that slot still holds the record's race.
    const s_race_data &race = RaceSlots[RACE_CURRENT];
    labelRow(QStringLiteral("Event"), GetCurrentEventName());
    if (!record.course.isEmpty())
        labelRow(QStringLiteral("Course"), record.course);
    if (TRegForm->ShowRaceType && !IsSinglePackEvent()) {
        QString type = HeatBoxText;
        if (!DivisionBoxText.isEmpty())
            type += QLatin1Char('_') + DivisionBoxText;
        labelRow(QStringLiteral("Type"), type);
    }
    QString runTime = FormatRaceTime(record.waveTime, record.msDigits != 0);
    const QString source = GetTriggerSourceMark(&record);
    if (!source.isEmpty())
        runTime += QLatin1Char(' ') + source;
    labelRow(QStringLiteral("Run Time"), runTime);
    // Place and AG# use different fields, but both fall back to the status, so a record with
    // neither place and a status other than "OK" shows that status twice.
    labelRow(QStringLiteral("Place"), PlaceText(record.placeOverall, record.status));
    labelRow(QStringLiteral("AG#"), PlaceText(record.placeActual, record.status));
    labelRow(QStringLiteral("Lane"), QString::number(record.lane));
    // The record's own age and gender come first; the screen's boxes only fill in what the record
    // leaves empty.
    labelRow(QStringLiteral("Age"), record.age.isEmpty() ? AgeBoxText : record.age);
    labelRow(QStringLiteral("Gender"), record.gender.isEmpty() ? GenderBoxText : record.gender);
    QString raceId = QString::fromLatin1(RaceIdText(race));
    // Without a meet manager file only the first eight characters of the id are printed; a shorter
    // id stays whole.
    if (!UseMeetManagerFile())
        raceId = raceId.left(8);
    labelRow(QStringLiteral("Race ID"), raceId);
    labelRow(QStringLiteral("Date"), race.start_date_time.toString(QStringLiteral("dd/MM/yyyy")));
    labelRow(QStringLiteral("Time"), race.start_date_time.toString(QStringLiteral("hh:mm:ss")));
    // After the last labelRow, row is one past the last line written, which is exactly the count.
    // With both Course and Type shown that is 4 + 12 = 16 rows.
    PrintGrid->SetRowCount(row);
}

void TvlmDrovoraForm::BuildA5XCRibbon(const s_RFID_trigger_data &record)
{
    PrepareA5XCCard(PrintGrid, PrintGridSettings);
    WriteCell(PrintGrid, 1, 1, A5XCTitleText(), 10, Qt::AlignLeft, false);

    QString athlete = QStringLiteral("Athlete: ") + record.athlete;
    // The club shares the athlete's cell as a second, indented line, so it needs no row of its
    // own.
    if (!record.club.isEmpty())
        athlete += QLatin1Char('\n') + QString(12, QLatin1Char(' ')) + record.club;
    WriteCell(PrintGrid, 1, 2, athlete, 10, Qt::AlignLeft, false);

    QString event = QStringLiteral("Event:");
    const QString age = record.age.isEmpty() ? AgeBoxText : record.age;
    if (!age.isEmpty())
        event += A5XCAgeText(age);
    // The word brings its own leading space, so "Event:" with no age and gender "F" becomes
    // "Event: Girls". Anything but "F" or "M" gives an empty string.
    auto genderWord = [](const QString &g) -> QString {
        if (g == QLatin1String("F"))
            return QStringLiteral(" Girls");
        if (g == QLatin1String("M"))
            return QStringLiteral(" Boys");
        return {};
    };
    if (!record.gender.isEmpty()) {
        event += genderWord(record.gender);
    } else if (!GenderBoxText.isEmpty()) {
        // A box text that is neither "F" nor "M" is printed as it stands. The event name is used
        // only when record and box both have no gender.
        const QString word = genderWord(GenderBoxText);
        event += word.isEmpty() ? QLatin1Char(' ') + GenderBoxText : word;
    } else {
        event += QLatin1Char(' ') + GetEventName(record);
    }
    WriteCell(PrintGrid, 1, 3, event, 10, Qt::AlignLeft, false);

    QString place;
    // Place 0 leaves the large cell empty instead of printing a zero with a suffix.
    if (record.placeActual != 0) {
        place = QString::number(record.placeActual);
        TvlmSharedRaceForm::AppendOrdinalSuffix(place);
    }
    WriteCell(PrintGrid, 2, 3, place, 24, Qt::AlignLeft, false);
    WriteCell(PrintGrid, 1, 4, QStringLiteral("Time: ") + FormatRaceTime(record.waveTime, record.msDigits != 0), 10,
              Qt::AlignLeft, false);
}

void TvlmDrovoraForm::PrintGridPrintSetColumnWidth(int col, int &width)
{
    if (printingRibbon && TRegForm->LaneSummaryTemplate == A5XC) {
        static const int widths[] = {220, 650, 300};
        if (col >= 0 && col < 3)
            width = widths[col];
        return;
    }
    // Widths are in tenths of a millimetre, and a wide page is used only up to 100 mm. The last
    // column takes the rest: at w = 720 it gets 400 when gated (90 + 100 + 120 + 400 = 710) and
    // 490 when not (100 + 120 + 490 = 710), so both layouts stay 10 below w.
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
}

void TvlmDrovoraForm::PrintGridPrintSetRowHeight(int row, int &height)
{
    height = 36; // the grid's default row height
    if (!printingRibbon || TRegForm->LaneSummaryTemplate != A5XC)
        return;
    const int pageHeight = int(PrintablePage().height());
    // Rows 1 to 4 need 3 * 90 + 70 = 340, and the blank top row pushes them down the card. A page
    // of 800 gives it 400, so the rows end at 740; above 900 it stays at 500, and at 400 or less
    // it shrinks to 0.
    if (row == 0)
        height = pageHeight > 900 ? 500 : std::max(0, pageHeight - 400);
    else if (row >= 1 && row <= 3)
        height = 90;
    else if (row == 4)
        height = 70;
}

void TvlmDrovoraForm::PrintGridGetAlignment(int row, int col, Qt::Alignment &horizontal, Qt::Alignment &vertical)
{
    vertical = Qt::AlignVCenter;
    if (TRegForm->LaneSummaryTemplate == StarRibbon && !printingRibbon && row >= raceSheetFirstEntryRow &&
        col >= (IsGatedRaceType() ? 3 : 2))
        horizontal = Qt::AlignLeft;
}

// Returns false only when the printer job failed. A row without a record, or a template with no
// ticket, counts as success.
bool TvlmDrovoraForm::PrintRibbon(int row)
{
    const RaceGridModel *grid = RaceGrid();
    const TriggerRef record = grid ? grid->object(row, RaceGridModel::ColRecord) : TriggerRef();
    if (!record)
        return true;
    if (!PrintGrid) {
        PrintGrid = new THVStringGrid(this);
        PrintGrid->hide();
        PrintGrid->OnPrintSetColumnWidth = [this](int c, int &w) { PrintGridPrintSetColumnWidth(c, w); };
        PrintGrid->OnPrintSetRowHeight = [this](int r, int &h) { PrintGridPrintSetRowHeight(r, h); };
        PrintGrid->OnGetAlignment = [this](int r, int c, Qt::Alignment &h, Qt::Alignment &v) {
            PrintGridGetAlignment(r, c, h, v);
        };
        // Result marks are drawn before the cell text, in black.
        auto *marks = new TvlmResultMarksDelegate(PrintGrid);
        marks->SetPictures(il ? il->ExtrasBlack : nullptr);
        PrintGrid->OnDrawCell = [this, marks](QPainter &painter, const QRect &rect, int col, int r) {
            return marks->PaintMarkedCell(painter, rect, PrintGrid, col, r, Qt::AlignLeft | Qt::AlignVCenter,
                                          Qt::AlignCenter);
        };
    }

    const bool a5 = TRegForm->LaneSummaryTemplate == A5XC;
    if (TRegForm->LaneSummaryTemplate == StarRibbon) {
        BuildStarRibbon(*record);
        // PrintGridSettings outlives the ticket, so each template sets Centered itself; otherwise
        // an earlier A5 card would leave it off here.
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
    // The column and row size events read this flag, so it has to be set before Print.
    printingRibbon = true;
    QPrinter *printer = vlmSettingsForm ? vlmSettingsForm->SettingsPrinter : nullptr;
    const bool ok = PrintGrid->Print(printer, PrintGridSettings, {});
    // The paper is put back before the result is looked at, so a failed card restores it too.
    if (a5 && vlmSettingsForm)
        vlmSettingsForm->RestorePrinterPaperSize();
    if (!ok) {
        qCWarning(lcRacePrint) << "ticket not printed:" << record->id << record->athlete;
        if (vlmLog)
            vlmLog->WriteEntry(QStringLiteral("Print Failed"), {QStringLiteral("Ticket"), record->id, record->athlete});
        // The race goes on: the user is told without waiting for an answer.
        DialogGateway::notice(QStringLiteral("The ticket for %1 could not be printed. Please check the printer.")
                                  .arg(record->athlete.isEmpty() ? record->id : record->athlete),
                              QString(), DialogGateway::Icon::Warning);
    }
    return ok;
}

void TvlmDrovoraForm::PrintAfterSave()
{
    if (TRegForm->PrintLaneSummaryOnSave) {
        const RaceGridModel *grid = RaceGrid();
        // Each row's result is ignored, so one failed ticket does not stop the rest, and each
        // failure brings its own notice.
        for (int row = 0; grid && row < grid->rowCount(); ++row)
            PrintRibbon(row);
    }
}
