/*
 * Fills and measures the grids that race results are printed from. WriteSheetEntry puts one result
 * on two grid rows and sets its marks through SetPrintRecordMarks; the two fit functions then size
 * columns and rows from what PrintTextRoom measures, so texts, merges and marks must be in place
 * before fitting. Centre records are collected first and then written through the caller's row
 * callbacks. For the A5 card, PrepareA5XCCard sets up the cells that WriteA5XCResult fills.
 */
#include "racefiles/RacePrintLayout.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/THVStringGrid.h"
#include "core/TimeText.h"
#include "core/vlmImageLists.h"
#include "platform/PlatformClock.h"
#include "race/RaceGridModel.h"
#include "race/RaceTimes.h"
#include "race/vlmResultMarks.h"
#include "radio/vlmSharedRace.h"

#include <QFontMetricsF>
#include <QPrinter>

#include <algorithm>
#include <cmath>

bool SetPrintRecordMarks(THVStringGrid *grid, int col, int row, const s_RFID_trigger_data &record,
                         bool unvalidatedRecords)
{
    if (!vlmSharedRaceForm)
        return false;
    QAbstractItemModel *model = grid->model();
    // Old marks go first, so writing a cell again for another record does not leave marks that no
    // longer apply.
    for (int mark : {int(rmNewPB), 2, int(rmRecord)})
        RemoveResultMarkFromCell(model, col, row, mark, Qt::AlignCenter);
    bool any = false;
    auto add = [&](int mark) {
        AddResultMarkToCell(model, col, row, mark, Qt::AlignCenter);
        any = true;
    };
    if (record.pbMark == 1)
        add(rmNewPB);
    if (record.pbMark == 3)
        add(2);
    // A recordMark of 2 counts only when the caller asks for unvalidated records, as
    // WriteSheetEntry does.
    if (record.recordMark == 1 || (unvalidatedRecords && record.recordMark == 2))
        add(rmRecord);
    return any;
}

void FitPrintColumnWidth(const THVStringGrid *grid, int col, int &width, const QPaintDevice *device,
                         const TImageList *marks)
{
    // Pixels at 96 to the inch become tenths of a millimetre: a 16 pixel picture with 2 pixels of
    // space takes 18 * 254 / 96, about 47.6 units.
    const double markRoom = marks ? (marks->Width + 2) * 254.0 / 96.0 : 0;
    for (int row = 0; grid && row < grid->RowCount(); ++row) {
        const QSizeF text = PrintTextRoom(grid, col, row, device);
        // Marks take room only beside measured text; an empty cell or one merged over several
        // columns adds nothing.
        const double pictures = text.width() > 0 ? ResultMarksOfCell(grid->model(), col, row).size() * markRoom : 0;
        // The width only grows, so the caller's starting value is the minimum.
        width = std::max(width, int(std::ceil(text.width() + pictures)));
    }
}

void FitPrintRowHeight(const THVStringGrid *grid, int row, int &height, int rowHeight, const QPaintDevice *device)
{
    for (int col = 0; grid && col < grid->ColCount(); ++col) {
        // The further rows of a merge carry part of its text: with 80 units needed over two rows
        // of 50, this row must give only 30.
        const int below = (grid->rowSpan(row, col) - 1) * rowHeight;
        height = std::max(height, int(std::ceil(PrintTextRoom(grid, col, row, device).height())) - below);
    }
}

s_centre_data_list SheetCentreRecords(const RaceGridModel &grid, const QList<int> &rows, bool lanes,
                                      const std::function<QString(const s_RFID_trigger_data &)> &eventOf)
{
    s_centre_data_list records;
    if (!vlmCentreRecordsForm)
        return records;
    for (int row : rows) {
        TriggerRef t = grid.object(row, RaceGridModel::ColRecord);
        // With `lanes`, a record that has neither age nor gender is replaced by the row's first
        // time, if there is one. A row still without both is skipped, since the record list is
        // looked up by them.
        const bool known = t && (!t->age.isEmpty() || !t->gender.isEmpty());
        if (lanes && !known && grid.object(row, RaceGridModel::ColFirstTime))
            t = grid.object(row, RaceGridModel::ColFirstTime);
        if (!t || (t->age.isEmpty() && t->gender.isEmpty()))
            continue;
        const QString event = !t->event.isEmpty() ? t->event : eventOf(*t);
        const s_centre_data_list *list = vlmCentreRecordsForm->GetRecordListFor(event, t->gender, t->age);
        for (int i = 0; list && i < list->size(); ++i) {
            const s_centre_data_ptr &cr = list->at(i);
            // Several rows can lead to the same centre record; it is listed once, in the order
            // first met, and only when its location matches and it has a result.
            if (cr && GuidsMatch(cr->locationGuid, t->locationGuid) && !cr->result.isEmpty() && !records.contains(cr))
                records.append(cr);
        }
    }
    return records;
}

void WriteSheetCentreRecords(const s_centre_data_list &records,
                             const std::function<void(const QString &, const QString &)> &labelRow,
                             const std::function<void(const QString &, bool)> &wholeRow)
{
    if (records.isEmpty())
        return;
    wholeRow(records.size() == 1 ? QStringLiteral("CR") : QStringLiteral("CRs"), true);
    for (const s_centre_data_ptr &cr : records) {
        // Age "15", gender "Male", event "100m" and location "North" give "15M 100m[North]".
        QString label = cr->age + cr->gender.left(1) + QLatin1Char(' ') + cr->event;
        if (!cr->locationName.isEmpty())
            label += QLatin1Char('[') + cr->locationName + QLatin1Char(']');
        labelRow(label, cr->result);
    }
}

// Column `c` moves right as the parts are written, starting one further on when lanes are shown.
// The entry also uses row r + 1, so the grid must have it.
void WriteSheetEntry(THVStringGrid *grid, int r, const s_RFID_trigger_data &t, bool lanes, bool mixed, bool club,
                     bool marksOnName)
{
    auto plain = [&](int col, int row, const QString &text) {
        grid->WriteCell(col, row, text, 10, Qt::AlignHCenter, false);
    };
    int c = 0;
    if (lanes) {
        grid->MergeCells(c, r, 1, 2);
        plain(c, r, QString::number(t.lane));
        ++c;
    }
    bool marked = false;
    if (t.waveTime != 0) {
        QString place;
        // Overall place 3 and actual place 1 print as "3--1" in a mixed race, else as "3". Without
        // both places the status stands in, and "OK" leaves the cell blank.
        if (t.placeOverall != 0 && t.placeActual != 0) {
            place = QString::number(t.placeOverall);
            if (mixed)
                place += QStringLiteral("--") + QString::number(t.placeActual);
        } else if (t.status != QLatin1String("OK")) {
            place = t.status;
        }
        grid->MergeCells(c, r, 1, 2);
        plain(c, r, place);
        ++c;
        plain(c, r, FormatRaceTime(t.waveTime, t.msDigits != 0));
        plain(c, r + 1, GetTriggerSourceMark(&t));
        ++c;
        // `c` is already at the name column here, so c - 1 is the time just written.
        marked = SetPrintRecordMarks(grid, marksOnName ? c : c - 1, r, t, true);
    } else {
        // Skips the place and time columns, so the name stays in line with the other entries.
        c += 2;
    }
    plain(c, r, t.athlete);
    // The leading blanks keep the second line clear of its start when a mark was set. Unmarked, id
    // "1234", age "15" and gender "M" give "1234 - 15M".
    QString second = marked ? QStringLiteral("  ") : QString();
    second += t.id;
    if (!t.age.isEmpty()) {
        if (!second.isEmpty())
            second += QStringLiteral(" - ");
        second += t.age + t.gender;
    }
    if (club && !t.club.isEmpty())
        second += QStringLiteral(" - ") + t.club;
    plain(c, r + 1, second);
}

// The room a cell's own text needs on the printer, in print units (tenths
// of a millimetre), with a little air around it. A merge over several
// columns shares its width and gives none here.
QSizeF PrintTextRoom(const THVStringGrid *grid, int col, int row, const QPaintDevice *device)
{
    const QTableWidgetItem *item = grid ? grid->Cell(col, row) : nullptr;
    if (!item || item->text().isEmpty() || !device)
        return {};
    const QFontMetricsF metrics(item->font(), device);
    // The rectangle is far larger than the text, so only the text's own line breaks add height.
    const QRectF text = metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, item->text());
    const double air = metrics.averageCharWidth();
    // Device dots become print units by the printer's resolution: 300 dots at 600 dpi are 127
    // units.
    const double width = grid->columnSpan(row, col) > 1 ? 0 : (text.width() + air) * 254.0 / device->logicalDpiX();
    const double height = (text.height() + air / 2) * 254.0 / device->logicalDpiY();
    return QSizeF(width, height);
}

// A device that prints to the paper's edge (a PDF file) keeps the margin a
// printer would have: 5 mm, in print units.
TGridPrintSettings WithPaperMargin(TGridPrintSettings settings, const QPrinter *printer)
{
    // Only a device with no minimum margin at all is adjusted, and only upwards: 30 becomes 50, 80
    // stays.
    if (printer && printer->pageLayout().minimumMargins().isNull()) {
        settings.LeftSize = std::max(settings.LeftSize, 50);
        settings.HeaderSize = std::max(settings.HeaderSize, 50);
    }
    return settings;
}

void PrepareA5XCCard(THVStringGrid *grid, TGridPrintSettings &settings)
{
    grid->PrepareLayout(3, 5);
    settings.Orientation = QPageLayout::Landscape;
    settings.Borders = false;
    // The first column becomes one cell down all five rows. Row 3 is left out of the merges below
    // because WriteA5XCResult puts the place in its last column.
    grid->MergeCells(0, 0, 1, 5);
    for (int r : {0, 1, 2, 4})
        grid->MergeCells(1, r, 2, 1);
}

QString A5XCTitleText()
{
    // The day of printing, not of the race.
    const QDateTime today = PlatformClock::now();
    QString title = TRegForm ? TRegForm->SMRTitleText : QString();
    if (!title.isEmpty())
        title += QStringLiteral("    ");
    return title + QString::number(today.date().day()) + TvlmSharedRaceForm::GetDayOrdinalSuffix(today) +
           today.toString(QStringLiteral(" MMMM yyyy"));
}

QString A5XCAgeText(const QString &age)
{
    const QString ageText = TRegForm ? TRegForm->SMRAgeText : QString();
    // Age "18" prints as "Open" whatever the age text setting. Otherwise "15" gives "15 Years"
    // with the setting "Years" and "Under 15" with "Under". The leading blank lets A5XCEventText
    // append the result directly.
    if (age == QLatin1String("18"))
        return QStringLiteral(" Open");
    if (ageText == QLatin1String("Years"))
        return QLatin1Char(' ') + age + QStringLiteral(" Years");
    return QLatin1Char(' ') + ageText + QLatin1Char(' ') + age;
}

QString A5XCAthleteText(const QString &athlete, const QString &club)
{
    QString text = QStringLiteral("Athlete: ") + athlete;
    if (!club.isEmpty())
        text += QLatin1Char('\n') + QString(12, QLatin1Char(' ')) + club;
    return text;
}

QString A5XCEventText(const QString &age, const QString &recordGender, const QString &chosenGender)
{
    auto genderWord = [](const QString &g) -> QString {
        if (g == QLatin1String("F"))
            return QStringLiteral(" Girls");
        if (g == QLatin1String("M"))
            return QStringLiteral(" Boys");
        return {};
    };
    QString event = QStringLiteral("Event:");
    if (!age.isEmpty())
        event += A5XCAgeText(age);
    // The record's gender wins over the chosen one, even when it is neither "F" nor "M" and so
    // adds no word. A chosen gender without a word of its own is printed as it stands.
    if (!recordGender.isEmpty()) {
        event += genderWord(recordGender);
    } else if (!chosenGender.isEmpty()) {
        const QString word = genderWord(chosenGender);
        event += word.isEmpty() ? QLatin1Char(' ') + chosenGender : word;
    }
    return event;
}

void WriteA5XCResult(THVStringGrid *grid, const s_RFID_trigger_data &record)
{
    QString place;
    // Place 0 means none, so no "0" with a suffix is printed.
    if (record.placeActual != 0) {
        place = QString::number(record.placeActual);
        AppendOrdinalSuffix(place);
    }
    grid->WriteCell(2, 3, place, 24, Qt::AlignLeft, false);
    grid->WriteCell(1, 4, QStringLiteral("Time: ") + FormatRaceTime(record.waveTime, record.msDigits != 0), 10,
                    Qt::AlignLeft, false);
}
