// Printouts of the saved-events screen: the ribbons ("Star Ribbon" or
// "A5 XC") and the results sheet of the shown race, and the day's summary as
// a list of group titles with athletes and times. Each is laid out cell by
// cell in a hidden print grid and printed to the settings' printer through
// the grids' one print operation; the grids' print events size the columns
// and rows from the printer's page. Also the summary view itself: building
// it for the chosen grouping and following its race links.

#include "savedevents/vlmDrovoraSavedEvents.h"

#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformPrinters.h"
#include "race/RaceGridModel.h"
#include "race/RaceTimes.h"
#include "race/vlmResultMarksDelegate.h"
#include "racefiles/RacePrintLayout.h"
#include "savedevents/SavedRaceGridView.h"
#include "savedevents/SavedRaceGrids.h"
#include "savedevents/SavedRaceHeader.h"
#include "savedevents/SavedRacePrintActions.h"
#include "savedevents/SavedSummaryGrid.h"
#include "settings/vlmSettings.h"

#include <QComboBox>
#include <QLoggingCategory>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>


// Lays out the shown race or the day's summary as cells and prints them, ending in a count of
// failed jobs that is reported once per run. The Print button leads either to the summary or to
// the race; a race run prints a ribbon for each shown row if the settings ask for it, then the
// results sheet. Ribbons and sheet share one grid and one settings object, so each job lays the
// grid out afresh. While Print runs, the grid calls back for widths, heights and alignment, and
// those handlers read RibbonPrinting, SheetFirstDataRow and the chosen template. That state must
// therefore be right before Print is called.
Q_LOGGING_CATEGORY(lcSavedPrint, "velmora.savedevents.print", QtWarningMsg)

namespace {

const QString StarRibbon = QStringLiteral("Star Ribbon");
const QString A5XC = QStringLiteral("A5 XC");
constexpr int DefaultRowHeight = 36;

QString laneTemplate()
{
    // Without the registry form the name is empty, which equals neither layout's name, so
    // printRibbonJob then prints no ribbon.
    return TRegForm ? TRegForm->LaneSummaryTemplate : QString();
}

QPrinter *settingsPrinter()
{
    return vlmSettingsForm ? vlmSettingsForm->SettingsPrinter : nullptr;
}

// The text of a header box when an entry past its neutral first one is chosen.
QString chosenText(const QComboBox *box)
{
    // Index 0 is the neutral entry and -1 means that nothing is selected; both give an empty text,
    // as does a missing box.
    return box && box->currentIndex() > 0 ? box->currentText() : QString();
}

// A place wins over any status, and 0 stands for no place. Place 3 with status "DNF" gives "3",
// place 0 with "DNF" gives "DNF", and place 0 with "OK" or no status gives the caller's fallback,
// which is "--" for AG# and blank for Place on the ribbon.
QString placeOrStatus(quint16 place, const QString &status, const QString &otherwise)
{
    if (place != 0)
        return QString::number(place);
    if (!status.isEmpty() && status != QLatin1String("OK"))
        return status;
    return otherwise;
}

// Finds the marks delegate that createPrintGrids made as a child of the grid. Ribbons and sheet
// share that delegate but use different picture sizes, so each job sets its own list before it
// prints.
void usePrintMarks(THVStringGrid *grid, const TImageList *pictures)
{
    if (auto *marks = grid->findChild<TvlmResultMarksDelegate *>())
        marks->SetPictures(pictures);
}

} // namespace

// ---------------------------------------------------------------------------
// Summary view

void TvlmDrovoraSavedEventsForm::BuildSummaryGrid(int entry)
{
    // Hidden before the build, because a grouping without rows shows no grid afterwards and the
    // last race's grid must not stay on screen.
    Grids->HideGrids();
    const QList<RaceInfoRef> races = DayRaces ? DayRaces->races : QList<RaceInfoRef>();
    const bool rows = RaceGridSummary->BuildSummaryGrid(races, entry);
    if (rows)
        Grids->ShowSummaryGrid();
    qCInfo(lcSavedPrint).noquote() << QStringLiteral("summary shown: grouping %1, %2 rows")
                                          .arg(entry)
                                          .arg(rows ? RaceGridSummary->RowCount() - 1 : 0);
    Header->PanelEventList->hide();
    Header->PanelRaceType->hide();
    Header->PanelAgeGender->hide();
    PrintActions->ButtonPrint->show();
}

void TvlmDrovoraSavedEventsForm::RaceGridSummaryClickCell(const RaceInfoRef &race)
{
    // Entries below FixedEntries are not races, so the search starts behind them. A null race, or
    // one the box does not list, leaves the selection as it is.
    for (int i = FixedEntries; race && i < ComboBoxRace->count(); ++i)
        if (RaceOfEntry(i) == race) {
            ComboBoxRace->setEnabled(false);
            ComboBoxRace->setCurrentIndex(i);
            ComboBoxRace->setEnabled(true);
            // Called directly because setCurrentIndex signals nothing when the entry is already
            // the current one; the handler has to run in that case too.
            ComboBoxRaceChange();
            return;
        }
}

// ---------------------------------------------------------------------------
// Print grids

void TvlmDrovoraSavedEventsForm::createPrintGrids()
{
    // Both grids are children of the form, which deletes them. They have to exist before the
    // handlers below are attached.
    for (THVStringGrid **slot : {&PrintGrid, &PrintGridSummary}) {
        auto *grid = new THVStringGrid(this);
        grid->setObjectName(slot == &PrintGrid ? QStringLiteral("PrintGrid") : QStringLiteral("PrintGridSummary"));
        grid->hide();
        *slot = grid;
    }
    // These handlers run during Print, not while the cells are written, so they see the form's
    // state as it is at printing time.
    PrintGrid->OnPrintSetColumnWidth = [this](int c, int &w) { PrintGridPrintSetColumnWidth(c, w); };
    PrintGrid->OnPrintSetRowHeight = [this](int r, int &h) { PrintGridPrintSetRowHeight(r, h); };
    PrintGrid->OnGetAlignment = [this](int r, int c, Qt::Alignment &h, Qt::Alignment &v) {
        PrintGridGetAlignment(r, c, h, v);
    };
    // Result marks are drawn in black before the cell's text, which keeps
    // the alignment the print asks for.
    auto *marks = new TvlmResultMarksDelegate(PrintGrid);
    PrintGrid->OnDrawCell = [this, marks](QPainter &painter, const QRect &rect, int col, int row) {
        const QTableWidgetItem *item = PrintGrid->Cell(col, row);
        Qt::Alignment horizontal =
            item ? Qt::Alignment(item->textAlignment()) & Qt::AlignHorizontal_Mask : Qt::Alignment(Qt::AlignHCenter);
        Qt::Alignment vertical = Qt::AlignVCenter;
        // The cell's own horizontal alignment, or centred for a cell without an item, goes in as
        // the starting value, and the handler may replace it. Mind the order of arguments: the
        // handler takes the row first, Cell and the draw event the column first.
        PrintGridGetAlignment(row, col, horizontal, vertical);
        return marks->PaintMarkedCell(painter, rect, PrintGrid, col, row, Qt::AlignLeft | Qt::AlignVCenter,
                                      horizontal | vertical);
    };
    PrintGridSummary->OnPrintSetColumnWidth = [this](int c, int &w) { PrintGridSummaryPrintSetColumnWidth(c, w); };
    PrintGridSummary->OnPrintSetRowHeight = [this](int r, int &h) {
        h = DefaultRowHeight;
        FitPrintRowHeight(PrintGridSummary, r, h, DefaultRowHeight, settingsPrinter());
    };
}

void TvlmDrovoraSavedEventsForm::reportPrintFailure(const QString &what, int failed)
{
    // Callers pass their total without testing it, so a run without failures ends here with no log
    // entry and no notice.
    if (failed <= 0)
        return;
    qCWarning(lcSavedPrint).noquote() << what << "not printed:" << failed << "pages failed";
    if (vlmLog)
        vlmLog->WriteEntry(QStringLiteral("Print Failed"), {what, QStringLiteral("%1 failed").arg(failed)});
    // Without waiting for an answer: the run has gone on with the next page.
    DialogGateway::notice(PrintFailureText(what), QString(), DialogGateway::Icon::Warning);
}

// ---------------------------------------------------------------------------
// The Print button

void TvlmDrovoraSavedEventsForm::ButtonPrintClick()
{
    // The summary entries print their summary, also while it has no rows.
    if (ShownRaceIndex >= 1 && ShownRaceIndex < FixedEntries)
        PrintSummary();
    else if (ShownRace)
        PrintRace();
}

// Uses printRibbonJob rather than PrintRibbon, which would raise a notice for each failed ribbon.
// The failures are added up instead: two failed ribbons and one failed copy of the sheet give a
// single notice with the count 3.
void TvlmDrovoraSavedEventsForm::PrintRace()
{
    if (!ShownRace)
        return;
    int failed = 0;
    if (TRegForm && TRegForm->PrintLaneSummaryOnSave)
        for (int row = 0; row < Grids->RaceModel->rowCount(); ++row)
            failed += printRibbonJob(row) ? 0 : 1;
    failed += PrintResultsSheet();
    reportPrintFailure(QStringLiteral("The printout of race %1").arg(ShownRace->raceId), failed);
}

// The record a shown race-grid row prints: a lane's first time, else the
// lane's (or the row's) record.
static TriggerRef rowRecord(const SavedRaceGridProxy *proxy, int row)
{
    // The proxy filters and orders the rows, so a shown row number has to be translated before it
    // can address a record. A row that maps to nothing gives null.
    const QModelIndex index = proxy->mapToSource(proxy->index(row, 0));
    return index.isValid() ? proxy->ShownRecord(index.row()) : nullptr;
}

// Prints one ribbon on its own and reports its failure at once, where PrintRace gathers the
// failures of a whole run.
bool TvlmDrovoraSavedEventsForm::PrintRibbon(int row)
{
    const bool ok = printRibbonJob(row);
    if (!ok) {
        const TriggerRef record = rowRecord(Grids->RaceModel, row);
        reportPrintFailure(QStringLiteral("The ribbon of %1").arg(record ? record->athlete : QString()), 1);
    }
    return ok;
}

bool TvlmDrovoraSavedEventsForm::printRibbonJob(int row)
{
    const TriggerRef record = rowRecord(Grids->RaceModel, row);
    // A row without a record has nothing to print and counts as success, since callers count each
    // false as a failed printout.
    if (!record)
        return true;
    usePrintMarks(PrintGrid, il ? il->ExtrasBlack : nullptr);
    const QString templ = laneTemplate();
    const bool a5 = templ == A5XC;
    if (templ == StarRibbon) {
        BuildStarRibbon(*record);
        PrintGridSettings.Centered = true;
    } else if (a5) {
        BuildA5XCCard(*record);
        // Both paper choices give an A5 card; the printer's own paper comes
        // back afterwards.
        if (vlmSettingsForm)
            vlmSettingsForm->SetPrinterPaperSize(11, 0, 0);
        PrintGridSettings.Centered = false;
    } else {
        // No layout for a template the settings do not offer: no ribbon.
        qCInfo(lcSavedPrint).noquote() << "no ribbon for the template" << templ;
        return true;
    }
    // Read by the width, height and alignment handlers during Print. It stays true after the
    // ribbon, and PrintResultsSheet clears it before its own printing.
    RibbonPrinting = true;
    QPrinter *printer = settingsPrinter();
    // The A5 card goes out with its settings as they are; the star ribbon gets the paper margin
    // added for this printer.
    const bool ok = PrintGrid->Print(printer, a5 ? PrintGridSettings : WithPaperMargin(PrintGridSettings, printer), {});
    // Restored once Print has returned, whether it succeeded or not, so that a results sheet
    // following in the same run does not inherit the card's paper.
    if (vlmSettingsForm)
        vlmSettingsForm->RestorePrinterPaperSize();
    if (!ok)
        qCWarning(lcSavedPrint).noquote() << "ribbon not printed:" << record->id << record->athlete;
    return ok;
}

void TvlmDrovoraSavedEventsForm::BuildStarRibbon(const s_RFID_trigger_data &record)
{
    const bool lanes = IsLaneLayoutShown();
    const int cols = lanes ? 4 : 3;
    // The 100 rows are room to write in; the last line of this method cuts the grid to the rows
    // used. Four rows of headings and ten fixed label rows make 14, or 16 when both Course and
    // Type are printed.
    PrintGrid->PrepareLayout(cols, 100);
    PrintGridSettings.Orientation = QPageLayout::Portrait;
    PrintGridSettings.Borders = true;

    PrintGrid->MergeCells(0, 0, cols, 2);
    PrintGrid->WriteCell(0, 0, record.id, 18, Qt::AlignHCenter, true);
    PrintGrid->MergeCells(0, 2, cols, 2);
    // Only a validated record earns the ribbon its record mark.
    SetPrintRecordMarks(PrintGrid, 0, 2, record, false);
    PrintGrid->WriteCell(0, 2, record.athlete, 18, Qt::AlignHCenter, true);

    int row = 4;
    auto labelRow = [&](const QString &label, const QString &value) {
        // With lanes the label spans columns 0 and 1 and the value columns 2 and 3; with three
        // columns the label has column 0 and the value columns 1 and 2.
        const int valueCol = lanes ? 2 : 1;
        if (lanes)
            PrintGrid->MergeCells(0, row, 2, 1);
        PrintGrid->MergeCells(valueCol, row, 2, 1);
        PrintGrid->WriteCell(0, row, label, 10, Qt::AlignLeft, true);
        PrintGrid->WriteCell(valueCol, row, value, 10, Qt::AlignHCenter, false);
        ++row;
    };
    // isVisibleTo asks whether the panel would show along with the form, so the answer does not
    // depend on the form itself being on screen.
    const bool ageGenderBoxes = Header->PanelAgeGender->isVisibleTo(this);
    labelRow(QStringLiteral("Event"), chosenText(Header->ComboBoxEvent));
    if (!record.course.isEmpty())
        labelRow(QStringLiteral("Course"), record.course);
    if (TRegForm && TRegForm->ShowRaceType) {
        QString type = chosenText(Header->RaceTypeList);
        const QString division = chosenText(Header->ComboBoxDivision);
        // The division is a suffix to the type and is dropped without one: type "Sprint" and
        // division "Junior" give "Sprint_Junior", while "Junior" alone prints an empty Type row.
        if (!type.isEmpty() && TRegForm->ShowDivision && !division.isEmpty())
            type += QLatin1Char('_') + division;
        labelRow(QStringLiteral("Type"), type);
    }
    QString runTime = FormatRaceTime(record.waveTime, record.msDigits != 0);
    const QString source = GetTriggerSourceMark(&record);
    if (!source.isEmpty())
        runTime += QLatin1Char(' ') + source;
    labelRow(QStringLiteral("Run Time"), runTime);
    labelRow(QStringLiteral("Place"), placeOrStatus(record.placeOverall, record.status, QString()));
    labelRow(QStringLiteral("AG#"), placeOrStatus(record.placeActual, record.status, QStringLiteral("--")));
    labelRow(QStringLiteral("Lane"), QString::number(record.lane));
    labelRow(QStringLiteral("Age"),
             !record.age.isEmpty() ? record.age : (ageGenderBoxes ? chosenText(Header->ComboBoxAge) : QString()));
    labelRow(QStringLiteral("Gender"), !record.gender.isEmpty()
                                           ? record.gender
                                           : (ageGenderBoxes ? chosenText(Header->ComboBoxGender) : QString()));
    labelRow(QStringLiteral("Race ID"), ShownRace ? ShownRace->raceId.left(8) : QString());
    labelRow(QStringLiteral("Date"), ShownRace ? ShownRace->date : QString());
    labelRow(QStringLiteral("Time"), ShownRace ? ShownRace->time : QString());
    PrintGrid->SetRowCount(row);
}

void TvlmDrovoraSavedEventsForm::BuildA5XCCard(const s_RFID_trigger_data &record)
{
    // Comes before any cell is written, as it sets up both the grid and the shared print settings.
    // The texts below go to column 1, rows 1 to 3, which the width and height handlers size for
    // the card.
    PrepareA5XCCard(PrintGrid, PrintGridSettings);
    PrintGrid->WriteCell(1, 1, A5XCTitleText(), 10, Qt::AlignLeft, false);

    PrintGrid->WriteCell(1, 2, A5XCAthleteText(record.athlete, record.club), 10, Qt::AlignLeft, false);

    // The age and gender boxes, while they show, stand in for a record
    // without them; the chosen event follows.
    const bool ageGenderBoxes = Header->PanelAgeGender->isVisibleTo(this);
    const QString age =
        !record.age.isEmpty() ? record.age : (ageGenderBoxes ? chosenText(Header->ComboBoxAge) : QString());
    // The record's gender and the box's are passed separately, leaving the choice between them to
    // the helper; for the age that choice has been made just above.
    QString event = A5XCEventText(age, record.gender, ageGenderBoxes ? chosenText(Header->ComboBoxGender) : QString());
    if (const QString chosen = chosenText(Header->ComboBoxEvent); !chosen.isEmpty())
        event += QLatin1Char(' ') + chosen;
    PrintGrid->WriteCell(1, 3, event, 10, Qt::AlignLeft, false);
    WriteA5XCResult(PrintGrid, record);
}

// Returns the number of copies that failed. Rows are written from the top with r as the next free
// row; the helpers below capture r by reference, so each call moves it on.
int TvlmDrovoraSavedEventsForm::PrintResultsSheet()
{
    const SavedRaceGridProxy *proxy = Grids->RaceModel;
    const RaceGridModel *rows = proxy->Rows();
    const bool lanes = IsLaneLayoutShown();
    const int cols = lanes ? 4 : 3;
    usePrintMarks(PrintGrid, il ? il->ExtrasBlackSmall : nullptr);
    PrintGrid->PrepareLayout(cols, 100);
    PrintGridSettings.Orientation = QPageLayout::Portrait;
    PrintGridSettings.Borders = true;
    // A sheet is centred on its page, whichever ribbon went before it.
    PrintGridSettings.Centered = true;

    int r = 0;
    auto ensureRows = [&](int count) {
        // Grows the grid past the 100 prepared rows and never shrinks it. With the shortest
        // heading, entries start at row 6 and take two rows each, so 47 entries just fit and the
        // 48th needs 102 rows.
        if (PrintGrid->RowCount() < count)
            PrintGrid->SetRowCount(count);
    };
    auto headerRow = [&](const QString &label, const QString &value) {
        ensureRows(r + 1);
        PrintGrid->MergeCells(0, r, 2, 1);
        if (lanes)
            PrintGrid->MergeCells(2, r, 2, 1);
        PrintGrid->WriteCell(0, r, label, 10, Qt::AlignLeft, true);
        PrintGrid->WriteCell(2, r, value, 10, Qt::AlignHCenter, false);
        ++r;
    };
    auto wholeRow = [&](const QString &text, bool bold) {
        ensureRows(r + 1);
        PrintGrid->MergeCells(0, r, cols, 1);
        PrintGrid->WriteCell(0, r, text, 10, Qt::AlignHCenter, bold);
        ++r;
    };

    // Stands in when no race is shown, so that the reference below stays valid and the race's
    // fields print as blanks.
    const s_race_info empty;
    const s_race_info &race = ShownRace ? *ShownRace : empty;
    QString raceId = race.raceId;
    // Ids that begin with "Race" are cut to eight characters, so "Race0042_x" prints as
    // "Race0042"; other ids print whole. The ribbon cuts every id to eight.
    if (raceId.startsWith(QLatin1String("Race")))
        raceId = raceId.left(8);
    headerRow(QStringLiteral("Race ID"), raceId);
    const bool ageGenderBoxes = Header->PanelAgeGender->isVisibleTo(this);
    // updateRaceTexts fills these two texts from all time records of the race, including those the
    // filter hides. The header boxes are the fallback while their panel shows.
    const s_race_data &slot = RaceSlots[0];
    const QString age =
        !slot.age_range.isEmpty() ? slot.age_range : (ageGenderBoxes ? chosenText(Header->ComboBoxAge) : QString());
    const QString gender = !slot.gender_summary.isEmpty()
                               ? slot.gender_summary
                               : (ageGenderBoxes ? chosenText(Header->ComboBoxGender) : QString());
    headerRow(QStringLiteral("Event"),
              age + QLatin1Char(' ') + gender + QStringLiteral("  ") + chosenText(Header->ComboBoxEvent));
    if (TRegForm && TRegForm->ShowRaceType) {
        QString type = chosenText(Header->RaceTypeList);
        const QString division = chosenText(Header->ComboBoxDivision);
        if (!type.isEmpty() && TRegForm->ShowDivision && !division.isEmpty())
            type += QLatin1Char('_') + division;
        headerRow(QStringLiteral("Type"), type);
    }
    headerRow(QStringLiteral("Start Date"), race.date);
    headerRow(QStringLiteral("Start Time"), race.time + QLatin1Char(' ') + GetStartTypeText());

    // The shown rows' source rows, in the order shown.
    QList<int> shown;
    // Source row numbers are collected because ShownRecord expects them. The sheet thus follows
    // the grid's current filter and order.
    for (int row = 0; row < proxy->rowCount(); ++row) {
        const QModelIndex index = proxy->mapToSource(proxy->index(row, 0));
        if (index.isValid())
            shown << index.row();
    }

    // The centre records of the events run, for the places the race was run at.
    WriteSheetCentreRecords(
        SheetCentreRecords(*rows, shown, lanes,
                           [this](const s_RFID_trigger_data &) { return chosenText(Header->ComboBoxEvent); }),
        headerRow, wholeRow);
    if (!race.comments.isEmpty())
        headerRow(QStringLiteral("Comment"), race.comments);
    wholeRow(QString(), false);

    // Mixed when a later entry differs from the first in age group or gender.
    bool mixed = false;
    if (shown.size() >= 2)
        if (const TriggerRef first = proxy->ShownRecord(shown.first())) {
            for (int i = 1; i < shown.size() && !mixed; ++i) {
                const TriggerRef t = proxy->ShownRecord(shown.at(i));
                if (!t)
                    continue;
                // A blank on either side is no difference. A first entry of 35/M followed by one
                // with no age and gender F is mixed through the gender alone. The result changes
                // the place heading and is passed on to each entry.
                mixed = (!first->age.isEmpty() && !t->age.isEmpty() && first->age != t->age) ||
                        (!first->gender.isEmpty() && !t->gender.isEmpty() && first->gender != t->gender);
            }
        }
    ensureRows(r + 1);
    int c = 0;
    // The lane column shifts the others by one, putting the athlete in column 3 instead of 2;
    // PrintGridGetAlignment relies on the same positions.
    if (lanes)
        PrintGrid->WriteCell(c++, r, QStringLiteral("Lane"), 10, Qt::AlignHCenter, true);
    PrintGrid->WriteCell(c++, r, mixed ? QStringLiteral("P-AG#") : QStringLiteral("P#"), 10, Qt::AlignHCenter, true);
    PrintGrid->WriteCell(c++, r, QStringLiteral("Time"), 10, Qt::AlignHCenter, true);
    PrintGrid->WriteCell(c++, r, QStringLiteral("Athlete"), 10, Qt::AlignHCenter, true);
    ++r;
    // Tells the alignment handler where the headings end, as their number varies with the type,
    // the centre records and the comment.
    SheetFirstDataRow = r;

    for (int row : std::as_const(shown)) {
        const TriggerRef t = proxy->ShownRecord(row);
        if (!t)
            continue;
        ensureRows(r + 2);
        WriteSheetEntry(PrintGrid, r, *t, lanes, mixed, TRegForm && TRegForm->PrintClubDetailsInRaceSummary);
        r += 2;
    }
    // Cuts off the prepared rows that were not used, which would otherwise be part of the printed
    // grid.
    PrintGrid->SetRowCount(r);

    // A ribbon printed earlier leaves this true. With the A5 template the sheet would then get the
    // card's column widths and row heights.
    RibbonPrinting = false;
    QPrinter *printer = settingsPrinter();
    const int copies = TRegForm ? TRegForm->PrintCopies : 1;
    int failed = 0;
    // Each copy is a print job of its own, and a failed one does not stop the rest. A setting of 0
    // prints no sheet and reports no failure.
    for (int copy = 0; copy < copies; ++copy)
        if (!PrintGrid->Print(printer, WithPaperMargin(PrintGridSettings, printer), {})) {
            qCWarning(lcSavedPrint).noquote() << "results sheet not printed:" << race.raceId << "copy" << copy + 1;
            ++failed;
        }
    return failed;
}

void TvlmDrovoraSavedEventsForm::PrintGridPrintSetColumnWidth(int col, int &width)
{
    const QString templ = laneTemplate();
    if (RibbonPrinting && templ == A5XC) {
        static const int widths[] = {220, 650, 300};
        if (col >= 0 && col < 3)
            width = widths[col];
        return;
    }
    if (RibbonPrinting && templ != StarRibbon)
        return;
    // Widths are shared by the sheet and the star ribbon and capped at 1000. The last column takes
    // what is left, less 10: on a page of 800 the lane layout has 90 + 100 + 120 + 480 and the
    // other 100 + 120 + 570, both 790.
    const int w = std::min(1000, vlmSettingsForm ? int(vlmSettingsForm->GetPrinterPageWidth()) : 1000);
    if (IsLaneLayoutShown()) {
        const int widths[] = {90, 100, 120, w - 320};
        if (col >= 0 && col < 4)
            width = widths[col];
    } else {
        const int widths[] = {100, 120, w - 230};
        if (col >= 0 && col < 3)
            width = widths[col];
    }
    // The picture list has to be the one the job gave to usePrintMarks, so that the width is
    // fitted to the marks actually drawn.
    FitPrintColumnWidth(PrintGrid, col, width, settingsPrinter(),
                        il ? (RibbonPrinting ? il->ExtrasBlack : il->ExtrasBlackSmall) : nullptr);
}

void TvlmDrovoraSavedEventsForm::PrintGridPrintSetRowHeight(int row, int &height)
{
    height = DefaultRowHeight;
    if (!RibbonPrinting || laneTemplate() != A5XC) {
        FitPrintRowHeight(PrintGrid, row, height, DefaultRowHeight, settingsPrinter());
        return;
    }
    const int pageHeight = vlmSettingsForm ? int(vlmSettingsForm->GetPrinterPageHeight()) : 0;
    // The top row pushes the card's text down the page and gives way on a short one: a height of
    // 1100 gives 500, 850 gives 450, and anything up to 400 gives 0. Rows after the fifth keep the
    // default height.
    if (row == 0)
        height = pageHeight > 900 ? 500 : std::max(0, pageHeight - 400);
    else if (row >= 1 && row <= 3)
        height = 90;
    else if (row == 4)
        height = 70;
}

void TvlmDrovoraSavedEventsForm::PrintGridGetAlignment(int row, int col, Qt::Alignment &horizontal,
                                                       Qt::Alignment &vertical)
{
    vertical = Qt::AlignVCenter;
    // Left-aligns the athlete column of the results sheet, from the first entry down, when the
    // template is the star ribbon. In all other cases the horizontal alignment passed in stands.
    if (laneTemplate() == StarRibbon && !RibbonPrinting && row >= SheetFirstDataRow &&
        col >= (IsLaneLayoutShown() ? 3 : 2))
        horizontal = Qt::AlignLeft;
}

// ---------------------------------------------------------------------------
// Summary print

void TvlmDrovoraSavedEventsForm::PrintSummary()
{
    THVStringGrid *grid = PrintGridSummary;
    grid->PrepareLayout(2, 1);
    // Local settings, so printing a summary leaves the ones shared by ribbons and sheet untouched.
    TGridPrintSettings settings;
    settings.Orientation = QPageLayout::Portrait;
    settings.Borders = true;

    static const char *const kinds[] = {"Event ", "Age/Gender ", "Race ID "};
    const int entry = ShownRaceIndex;
    // Entries 1 to 3 pick the word in front, so entry 2 gives "Age/Gender summary for" and the
    // date. The range test keeps the index inside the array.
    const QString kind = entry >= 1 && entry <= 3 ? QString::fromLatin1(kinds[entry - 1]) : QString();
    grid->MergeCells(0, 0, 2, 1);
    grid->WriteCell(0, 0, kind + QStringLiteral("summary for ") + ComboBoxDate->currentText(), 10, Qt::AlignHCenter,
                    true);
    int r = 1;
    // The rows count only if the summary grid was built for the entry now shown; otherwise the
    // heading is printed alone, not the lines of another grouping.
    const QList<s_summary_print_row> rows =
        RaceGridSummary->Grouping() == entry ? RaceGridSummary->PrintRows() : QList<s_summary_print_row>();
    for (const s_summary_print_row &line : rows) {
        // Just one row was prepared, for the heading, so the grid grows by one before each line is
        // written.
        grid->SetRowCount(r + 1);
        if (line.title) {
            grid->MergeCells(0, r, 2, 1);
            grid->WriteCell(0, r, line.text, 10, Qt::AlignLeft, true);
        } else {
            grid->WriteCell(0, r, line.athlete, 10, Qt::AlignLeft, false);
            grid->WriteCell(1, r, line.time, 10, Qt::AlignHCenter, false);
        }
        ++r;
    }
    QPrinter *printer = settingsPrinter();
    if (!grid->Print(printer, WithPaperMargin(settings, printer), {}))
        reportPrintFailure(QStringLiteral("The %1summary").arg(kind), 1);
}

void TvlmDrovoraSavedEventsForm::PrintGridSummaryPrintSetColumnWidth(int col, int &width)
{
    // A page of 800 gives the first column min(780, 1000) - 290 = 490 beside 150 for the time.
    // From a page width of 1020 on, the first column stays at 710.
    const int page = vlmSettingsForm ? int(vlmSettingsForm->GetPrinterPageWidth()) : 1000;
    if (col == 0)
        width = std::min(page - 20, 1000) - 290;
    else if (col == 1)
        width = 150;
}
