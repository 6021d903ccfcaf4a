// The barcode window's sheet: building the labels and bibs of the chosen
// members for each output type, the printer paper, and printing.
#include "setup/vlmBarcodes.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformBarcode.h"
#include "platform/PlatformPrinters.h"
#include "settings/vlmSettings.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QPainter>
#include <QPrinter>
#include <QRadioButton>

#include <cmath>

// Lays the chosen members out as cells of BarcodeGrid and prints that grid. BuildBarcodeGrid
// empties the sheet, sets the columns and PrintSettings for the output type, sorts the member
// grid's entries into buckets and calls AddLabel for each, which carries a running column and row
// forward. setSheetCell leaves the font height and a barcode flag in the cell, and drawSheetCell
// reads them back when the cell is painted. ButtonPrintClick prints the sheet as last built,
// asking BarcodeGridPrintNewPage where pages start, so the block sizes in AddLabel and the row
// arithmetic there must agree. RadioButtonClick switches the paper and passes the choices on to
// TRegForm.
Q_DECLARE_LOGGING_CATEGORY(lcBarcodes)

namespace {

// Cell data of the sheet beyond the grid's own: the cell's font height in
// pixels and whether its text is drawn as a barcode.
constexpr int FontHeightRole = Qt::UserRole + 10;
// These roles share the cell with the grid's own, such as THVStringGrid::RotatedRole, which
// drawSheetCell reads from the same item, so their numbers must stay distinct from those.
constexpr int BarcodeRole = Qt::UserRole + 11;

// Drops the fraction toward zero, so a positive size never exceeds its exact measure: 2.444 inches
// at 96 dpi is 234.624 and becomes 234.
int truncPx(double value)
{
    return int(std::trunc(value));
}

bool isBarcodeFamily(const QString &family)
{
    return family == QLatin1String(TvlmBarcodeForm::BarcodeFontFamily);
}

// Width of a text at a font height, as the sheet measures it.
double measuredWidth(const QString &family, int height, bool bold, const QString &text)
{
    if (isBarcodeFamily(family)) {
        // A positive result from Code39Width is the test for an encodable text. drawSheetCell
        // makes the same test, so a text measured here as plain is also drawn as plain.
        const double w = Code39Width(text, height);
        if (w > 0)
            return w;
        // Not encodable: it prints as plain text.
        return QFontMetrics(TvlmBarcodeForm::CellFont(TvlmBarcodeForm::TextFontFamily, height, bold))
            .horizontalAdvance(text);
    }
    return QFontMetrics(TvlmBarcodeForm::CellFont(family, height, bold)).horizontalAdvance(text);
}

double measuredHeight(const QString &family, int height, bool bold)
{
    // Bars have no ascent or descent, so their height is the requested height itself.
    if (isBarcodeFamily(family))
        return height;
    return QFontMetrics(TvlmBarcodeForm::CellFont(family, height, bold)).height();
}

// Loses a pixel of height while the text with its allowance is wider than
// `width`; a text that never fits is set to 5 pixels.
int shrinkToWidth(const QString &family, bool bold, const QString &text, int height, int width, int allowance)
{
    // The text is measured again at each height because glyph widths do not scale exactly with the
    // size. The loop ends at the first height where text plus allowance is no wider than the cell.
    while (width < measuredWidth(family, height, bold, text) + allowance) {
        --height;
        if (height <= 0)
            return 5;
    }
    return height;
}

// Gains a pixel of height while `target` exceeds factor x the text's height.
int growToHeight(const QString &family, bool bold, int height, int target, double factor)
{
    // Bounded: a cell is never taller than a page.
    while (height < 4000 && target > truncPx(factor * measuredHeight(family, height, bold)))
        ++height;
    return height;
}

QString firstLetter(const QString &text)
{
    return text.isEmpty() ? QString() : text.left(1);
}

} // namespace

QString TvlmBarcodeForm::BarcodeText(const QString &id)
{
    // The asterisks are the start and stop characters of Code 39 and are not part of the scanned
    // data. An ID of "7" becomes "*07*" and scans as "07".
    if (id.isEmpty())
        return QStringLiteral("*00*");
    if (id.size() == 1)
        return QStringLiteral("*0") + id + QLatin1Char('*');
    return QLatin1Char('*') + id + QLatin1Char('*');
}

float TvlmBarcodeForm::MarginValue(const QString &text)
{
    bool ok = false;
    // The C locale is tried first, so "2.5" reads the same under every system locale. The system
    // locale is the second chance, for a text such as "2,5" where the comma is the decimal sign.
    float value = QLocale::c().toFloat(text.trimmed(), &ok);
    if (!ok)
        value = QLocale::system().toFloat(text.trimmed(), &ok);
    // Infinity and NaN also count as no number, because truncPx later casts the value to int and
    // that cast is undefined for them.
    return ok && std::isfinite(value) ? value : 0.0f;
}

int TvlmBarcodeForm::MarginTenths(const QString &text, int factor)
{
    // The 32-bit value widened before the product: 0.7 x 10 gives 6.
    return truncPx(double(MarginValue(text)) * factor);
}

QString TvlmBarcodeForm::OutputTypeCaption(TBarcodeOutputType type)
{
    // RadioButtonClick hands these texts to TRegForm as the chosen output type, so they serve as
    // stored values as well as captions. A value outside the enum falls through to an empty
    // string.
    switch (type) {
    case botA4x8:
        return QStringLiteral("3*8");
    case botA4x7:
        return QStringLiteral("3*7");
    case botBib:
        return QStringLiteral("ZIVoz Bib Layout");
    case botBib2:
        return QStringLiteral("VODI Bib Layout");
    case botDymo:
        return QStringLiteral("Dymo Label Printer");
    }
    return QString();
}

QFont TvlmBarcodeForm::CellFont(const QString &family, int height, bool bold)
{
    // The character cell of a pixel-sized font is taller than its pixel size;
    // the ratio is measured once per face.
    static QHash<QString, double> ratios;
    // Regular and bold have different metrics, so each weight gets its own ratio. The table is
    // static and has no lock, which ties this function to the GUI thread.
    const QString key = family + (bold ? QLatin1String("|b") : QLatin1String("|r"));
    QFont font(family);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    auto it = ratios.constFind(key);
    if (it == ratios.constEnd()) {
        QFont probe = font;
        probe.setPixelSize(100);
        const int cell = QFontMetrics(probe).height();
        // The ratio turns a wanted cell height into a pixel size. If a 100 pixel font has a cell
        // of 125, the ratio is 0.8 and a height of 50 gives a font of 40 pixels. A face that
        // measures zero is used unscaled.
        it = ratios.insert(key, cell > 0 ? 100.0 / cell : 1.0);
    }
    // Both lower bounds keep the size at 1 or more, since Qt does not accept a pixel size of zero
    // or less.
    font.setPixelSize(qMax(1, int(std::lround(qMax(1, height) * it.value()))));
    return font;
}

TBarcodeOutputType TvlmBarcodeForm::OutputType() const
{
    if (RadioButton3x7->isChecked())
        return botA4x7;
    if (RadioButtonBib->isChecked())
        return botBib;
    if (RadioButtonBib2->isChecked())
        return botBib2;
    if (RadioButtonDymo->isChecked())
        return botDymo;
    // The 3*8 sheet is the fallback: it is returned when none of the other four buttons is
    // checked, so its own button is never read.
    return botA4x8;
}

bool TvlmBarcodeForm::PrintIDAsBarcode() const
{
    return RadioButtonBarcode->isChecked();
}

void TvlmBarcodeForm::ensureRows(int minimum)
{
    // Only adds rows and never removes them, so rows already filled by earlier labels stay.
    while (BarcodeGrid->RowCount() < minimum)
        BarcodeGrid->SetRowCount(BarcodeGrid->RowCount() + 1);
}

// Puts formatted text into a sheet cell.
static void setSheetCell(THVStringGrid *grid, int col, int row, const QString &text, const QString &family, int height,
                         bool bold, Qt::Alignment alignment)
{
    QTableWidgetItem *cell = grid->Cell(col, row);
    if (!cell)
        return;
    cell->setText(text);
    const bool barcode = isBarcodeFamily(family);
    // A barcode cell carries the plain text font, because the bars are painted by drawSheetCell
    // and the font matters only when the text cannot be encoded and is shown as text.
    cell->setFont(TvlmBarcodeForm::CellFont(barcode ? QString::fromLatin1(TvlmBarcodeForm::TextFontFamily) : family,
                                            height, bold));
    cell->setData(FontHeightRole, height);
    cell->setData(BarcodeRole, barcode);
    cell->setTextAlignment(alignment);
}

void TvlmBarcodeForm::BuildBarcodeGrid()
{
    qint32 dpiPX = 0, dpiPY = 0, pageW = 0, pageH = 0, offX = 0, offY = 0;
    // Only the two offsets are used below. Without the settings window they stay 0 and the sheet
    // is still built. Column widths and row heights follow the widget's logical dpi, not the
    // printer's.
    if (vlmSettingsForm)
        vlmSettingsForm->GetPrinterPageSize(dpiPX, dpiPY, pageW, pageH, offX, offY);
    const int dpiX = logicalDpiX();
    const int dpiY = logicalDpiY();

    const QString leftText = EditLeftMargin->text();
    const QString topText = EditTopMargin->text();

    BarcodeGrid->ClearCells();
    BarcodeGrid->UnmergeAll();
    BarcodeGrid->SetRowCount(0);

    const TBarcodeOutputType type = OutputType();
    // Bib margins are typed in tenths of a millimetre, the others in millimetres: "5" gives 5 for
    // a bib and 50 for an A4 or Dymo sheet. m below takes the typed value without the factor,
    // which for a bib is therefore also in tenths.
    const int factor = (type == botBib || type == botBib2) ? 1 : 10;
    const int X = offX + MarginTenths(leftText, factor);
    const int Y = offY + MarginTenths(topText, factor);
    const int m = truncPx(MarginValue(leftText));

    QList<double> widths;
    // The label types start with one block of three rows. The bib types start with none, because
    // AddLabel appends a whole block of five or six rows for each bib.
    int rows = 3;
    // Starting from defaults keeps the former type's settings from leaking through, since several
    // cases set only some of the fields. The 3*7 sheet, for instance, sets no FitToPage.
    PrintSettings = TGridPrintSettings();
    switch (type) {
    case botA4x8:
        widths = {2.444, 0.043, 2.444, 0.043, 2.444};
        PrintSettings.HeaderSize = 130 - Y;
        PrintSettings.LeftSize = 70 - X;
        PrintSettings.FitToPage = fpShrink;
        PrintSettings.Centered = true;
        break;
    case botA4x7:
        widths = {2.444, 0.023, 2.444, 0.023, 2.444};
        PrintSettings.HeaderSize = 155 - Y;
        PrintSettings.LeftSize = 72 - X;
        break;
    case botBib:
        rows = 0;
        widths = {0.56, 1.382, 0.04, 3.413, 0.036};
        // This layout takes the left margin at the top and the top margin at
        // the left: the bib paper is fed turned.
        PrintSettings.HeaderSize = 40 - X;
        PrintSettings.LeftSize = 130 - Y;
        PrintSettings.Orientation = QPageLayout::Landscape;
        break;
    case botBib2:
        rows = 0;
        widths = {0.15, 1, 0.05, 0.23, 0.12, 0.05, 0.1};
        // Only the orientation is set here, and AddLabel does not use m for this type, so the
        // margin fields do not move this layout.
        PrintSettings.Orientation = QPageLayout::Landscape;
        break;
    case botDymo:
        widths = {1.5};
        PrintSettings.LeftSize = 30 - X;
        PrintSettings.FitToPage = fpAlways;
        break;
    }
    BarcodeGrid->SetColCount(int(widths.size()));
    for (int c = 0; c < widths.size(); ++c) {
        // At 96 dpi the first column of the second bib is 0.15 x 96 x 3.6 = 51.84, cut to 51
        // pixels. AddLabel scales that layout's row heights by 4.0 instead.
        const double px = type == botBib2 ? dpiX * widths[c] * 3.6 : dpiX * widths[c];
        BarcodeGrid->SetColWidths(c, truncPx(px));
    }
    BarcodeGrid->SetRowCount(rows);

    // Buckets by (age group, gender) in the order of the value lists.
    const bool grouping = CheckBoxAgeGenderGroup->isChecked();
    // The lower bound of 1 guarantees that bucket 0 exists even when a value list is empty, as it
    // is used for everyone when grouping is off.
    const int ageCount = qMax(1, AgeList.Count());
    const int genderCount = qMax(1, GenderList.Count());
    QList<QList<const s_barcode_member *>> buckets(ageCount * genderCount);
    for (int r = MemberGrid->FixedRows; r < MemberGrid->RowCount(); ++r) {
        // Rows are walked in the member grid's current order, so labels within a bucket follow
        // that order. A row whose entry has left gives null and is passed over.
        const s_barcode_member *entry = EntryAtRow(r);
        if (!entry || !entry->member || !entry->visible || !entry->generate)
            continue;
        int bucket = 0;
        if (grouping) {
            const int a = AgeList.IndexOf(entry->member->agegroup);
            const int g = GenderList.IndexOf(entry->member->gender);
            // With grouping on, a member whose age group or gender is not in the lists has no
            // bucket and gets no label.
            if (a < 0 || g < 0)
                continue;
            // Age group is the outer order and gender the inner one. With two genders, age index 3
            // and gender index 1 give bucket 3 x 2 + 1 = 7.
            bucket = a * genderCount + g;
        }
        buckets[bucket].append(entry);
    }

    // Column and row run on across the buckets, so without page breaks a group continues on the
    // line where the previous one stopped. Empty buckets add nothing, not even a page break.
    int col = 0;
    int row = 0;
    LabelCount = 0;
    for (const auto &bucket : std::as_const(buckets)) {
        for (int i = 0; i < bucket.size(); ++i) {
            AddLabel(*bucket[i]->member, col, row, dpiX, dpiY, m, BarcodeGrid->ColCount(), i);
            ++LabelCount;
        }
    }

    const bool preview = CheckBoxPreview->isChecked();
    const bool memberRows = MemberGrid->RowCount() > MemberGrid->FixedRows;
    // With labels, the preview box decides which grid shows. Without labels, the member grid stays
    // up as long as it has rows and no preview is wanted, so members can still be ticked;
    // otherwise the prompt takes its place.
    if (LabelCount > 0) {
        MemberGrid->setVisible(!preview);
        BarcodeGrid->setVisible(preview);
        ButtonPrint->setVisible(true);
        LabelSelectionPrompt->setVisible(false);
    } else if (preview || !memberRows) {
        MemberGrid->setVisible(false);
        BarcodeGrid->setVisible(false);
        ButtonPrint->setVisible(false);
        LabelSelectionPrompt->setVisible(true);
    } else {
        MemberGrid->setVisible(true);
        BarcodeGrid->setVisible(false);
        ButtonPrint->setVisible(false);
        LabelSelectionPrompt->setVisible(false);
    }
    LabelSelectionPrompt->setText(Entries.empty() ? QStringLiteral("No Members Available")
                                                  : QStringLiteral("Show members by selecting age/gender/club above"));
}

void TvlmBarcodeForm::AddLabel(const s_member_data &member, int &col, int &row, int /*dpiX*/, int dpiY, int m,
                               int colCount, int indexInGroup)
{
    // Column widths were set from dpiX when the sheet was cleared.
    THVStringGrid *g = BarcodeGrid;
    const TBarcodeOutputType type = OutputType();
    const bool asBarcode = PrintIDAsBarcode();
    const QString tahoma = QString::fromLatin1(TextFontFamily);
    const QString c39 = QString::fromLatin1(BarcodeFontFamily);
    const QString id = member.membershipnumber;

    // The arguments run column first here, while BarcodeGridGetAlignment takes the row first.
    auto put = [&](int c, int r, const QString &text, const QString &family, int height, bool bold) {
        setSheetCell(g, c, r, text, family, height, bold, BarcodeGridGetAlignment(r, c));
    };
    auto spanWidth = [&](int from, int to) {
        int w = 0;
        for (int c = from; c <= to; ++c)
            w += g->ColWidths(c);
        return w;
    };

    if (type == botA4x8 || type == botA4x7 || type == botDymo) {
        if (CheckBoxAgeGenderGroup->isChecked() && RadioButtonAgeGender->isChecked() && indexInGroup == 0) {
            col = 0;
            // A filled first cell means the current block is in use, so the marker goes below it,
            // even if that leaves columns of the block empty. With a first group on rows 1 to 3,
            // the next marker lands in row 4 and its labels start in row 5.
            if (row > 0 && !g->Cells(0, row).isEmpty())
                row += 3;
            ensureRows(row + 3);
            g->SetCells(0, row, QString::fromLatin1(NewPageMarker));
            g->MergeCells(0, row, colCount, 1);
            // The marker is a signal for BarcodeGridPrintNewPage and not something to print, so
            // its row has no height.
            g->SetRowHeights(row, 0);
            row += 1;
            ensureRows(row + 3);
        }
        // The wrap is done when the next label arrives, not after the last one, so a full line
        // does not leave an empty block behind. On A4 the columns run 0, 2, 4 and then 6, which is
        // past the 5 columns.
        if (col >= colCount) {
            col = 0;
            row += 3;
            ensureRows(row + 3);
        }
        const double h0 = type == botA4x8 ? 0.673 : (type == botA4x7 ? 0.846 : 0.595);
        const double h1 = type == botA4x8 ? 0.214 : (type == botA4x7 ? 0.234 : 0.145);
        const double h2 = type == botA4x8 ? 0.295 : (type == botA4x7 ? 0.315 : 0.145);
        g->SetRowHeights(row, truncPx(h0 * dpiY));
        g->SetRowHeights(row + 1, truncPx(h1 * dpiY));
        g->SetRowHeights(row + 2, truncPx(h2 * dpiY));
        const int width = g->ColWidths(col);
        const bool dymo = type == botDymo;

        const QString idText = asBarcode ? BarcodeText(id) : id;
        const QString idFamily = asBarcode ? c39 : tahoma;
        const int idStart = truncPx((dymo ? 0.62 : 0.65) * dpiY);
        // The allowance of 20 keeps the text clear of the label's edges. In a column of 234 pixels
        // the ID starts at 62 pixels high at 96 dpi and shrinks until it measures 214 or less.
        put(col, row, idText, idFamily, shrinkToWidth(idFamily, false, idText, idStart, width, 20), false);

        const int textStart = truncPx((dymo ? 0.15 : 0.22) * dpiY);
        const QString surnameLetter = firstLetter(member.surname);
        const QString name =
            surnameLetter.isEmpty() ? member.firstname : member.firstname + QLatin1Char(' ') + surnameLetter;
        put(col, row + 1, name, tahoma, shrinkToWidth(tahoma, false, name, textStart, width, 20), false);

        const QString line = id + QStringLiteral(" - ") + member.agegroup + member.gender;
        put(col, row + 2, line, tahoma, shrinkToWidth(tahoma, false, line, textStart, width, 20), false);

        // On A4 every second column is a narrow gap between labels and is skipped. The Dymo sheet
        // has a single column, so each label there wraps to a new block.
        col += dymo ? 1 : 2;
        return;
    }

    if (type == botBib) {
        // Each bib takes exactly five rows starting at a multiple of five, which
        // BarcodeGridPrintNewPage relies on for its row % 5 test.
        g->SetRowCount(g->RowCount() <= 1 ? 5 : g->RowCount() + 5);
        ensureRows(row + 5);
        // m shortens the blank row at the top, and the last row gets half of it back. At 96 dpi an
        // m of 25 takes this row from 144 to 134 pixels and the last one from 19 to 23.
        g->SetRowHeights(row, truncPx((1.5 - m / 254.0) * dpiY));
        g->SetRowHeights(row + 1, truncPx(0.787 * dpiY));
        g->SetRowHeights(row + 2, truncPx(0.354 * dpiY));
        g->SetRowHeights(row + 3, truncPx(0.6 * dpiY));
        g->SetRowHeights(row + 4, truncPx((m / 508.0 + 0.2) * dpiY));
        const int h3 = g->RowHeights(row + 3);
        const int h4 = g->RowHeights(row + 4);

        const QString surnameLetter = firstLetter(member.surname);
        const QString name =
            surnameLetter.isEmpty() ? member.firstname : member.firstname + QLatin1Char('.') + surnameLetter;
        g->MergeCells(1, row + 1, 4, 1);
        put(1, row + 1, name, tahoma, shrinkToWidth(tahoma, true, name, truncPx(0.75 * dpiY), spanWidth(1, 4), 20),
            true);

        g->MergeCells(0, row + 3, 2, 2);
        // The text spans both merged rows, less 20 pixels, with 0.8 inch as the upper limit. At 96
        // dpi with m at 0 the rows are 57 and 19, giving 56 rather than 76.
        put(0, row + 3, member.agegroup + QLatin1Char(' ') + member.gender, tahoma,
            qMin(h3 + h4 - 20, truncPx(0.8 * dpiY)), true);

        // The barcode fills the upper row with the readable ID below it. Without a barcode the ID
        // has both rows to itself, merged into one cell.
        if (asBarcode) {
            put(3, row + 3, BarcodeText(id), c39, h3 - 5, false);
            put(3, row + 4, id, tahoma, qMin(h4 - 2, truncPx(0.25 * dpiY)), true);
        } else {
            g->MergeCells(3, row + 3, 1, 2);
            put(3, row + 3, id, tahoma, h3 - 5, false);
        }
        row += 5;
        return;
    }

    // botBib2: the name, the centre code, the age group, and the ID with its
    // barcode turned upright beside it.
    g->SetRowCount(g->RowCount() <= 1 ? 6 : g->RowCount() + 6);
    ensureRows(row + 6);
    const double heights[6] = {0.01, 0.1, 0.035, 0.29, 0.035, 0.39};
    for (int i = 0; i < 6; ++i)
        g->SetRowHeights(row + i, truncPx(dpiY * heights[i] * 4.0));
    const int h1 = g->RowHeights(row + 1);
    const int h3 = g->RowHeights(row + 3);
    const int h5 = g->RowHeights(row + 5);

    // A member with only one of the two names falls back to the athlete field. Otherwise the text
    // is initial, dot and surname.
    const QString name = (member.firstname.isEmpty() || member.surname.isEmpty())
                             ? member.athlete
                             : firstLetter(member.firstname) + QLatin1Char('.') + member.surname;
    // Growth starts at the row's own height, so it acts only when the font measures well below
    // that. For a row of 38 pixels it stops at once if the text measures 32 or more, as 1.2 x 32
    // is cut to 38. The width then has the last word.
    int hName = growToHeight(tahoma, true, h1, h1, 1.2);
    hName = shrinkToWidth(tahoma, true, name, hName, g->ColWidths(1), 0);
    put(1, row + 1, name.toUpper(), tahoma, hName, true);

    // The centre's ID is preferred, its name is used when the ID is empty, and with neither the
    // cell stays blank. Three characters at most are kept.
    QString centre = TRegForm ? TRegForm->CentreID : QString();
    if (centre.isEmpty() && TRegForm)
        centre = TRegForm->CentreName;
    centre = centre.left(3);
    g->MergeCells(3, row + 1, 3, 1);
    int hCentre = growToHeight(tahoma, true, h1, h1, 1.2);
    hCentre = shrinkToWidth(tahoma, true, centre, hCentre, spanWidth(3, 5), 0);
    put(3, row + 1, centre.toUpper(), tahoma, hCentre, true);

    g->MergeCells(3, row + 3, 3, 1);
    // The font starts at 1.3 times the row, so its character cell is taller than the row: a row of
    // 111 pixels starts at 144.
    put(3, row + 3, member.agegroup, tahoma, growToHeight(tahoma, true, truncPx(1.3 * h3), h3, 1.3), true);

    g->MergeCells(1, row + 5, 3, 1);
    int hId = growToHeight(tahoma, true, truncPx(1.45 * h5), h5, 1.45);
    hId = shrinkToWidth(tahoma, true, id, hId, spanWidth(1, 3), 0);
    put(1, row + 5, id, tahoma, hId, true);

    // The barcode runs the height of the row.
    const QString code = BarcodeText(id);
    // The code is turned upright, so its width has to match the row's height. The first loop grows
    // the bars until the width reaches h5, and the second takes back any overshoot, so the code
    // ends no longer than the row unless it drops to the floor of 5.
    int hCode = g->ColWidths(4);
    while (hCode < 4000 && h5 > measuredWidth(c39, hCode, true, code))
        ++hCode;
    while (h5 < measuredWidth(c39, hCode, true, code)) {
        --hCode;
        if (hCode <= 0) {
            hCode = 5;
            break;
        }
    }
    put(4, row + 5, code, c39, hCode, true);
    g->SetRotated(4, row + 5, true);
    row += 6;
}

Qt::Alignment TvlmBarcodeForm::BarcodeGridGetAlignment(int row, int col) const
{
    // Blocks of this bib are six rows long from row 0, so row % 6 == 1 picks the name rows 1, 7,
    // 13 and so on. AddLabel stores the result in the cell, so the output type must already be the
    // one being built.
    if (OutputType() == botBib2 && col == 1 && row % 6 == 1)
        return Qt::AlignLeft | Qt::AlignVCenter;
    return Qt::AlignCenter;
}

bool TvlmBarcodeForm::BarcodeGridPrintNewPage(int row)
{
    if (BarcodeGrid->Cells(0, row) == QLatin1String(NewPageMarker))
        return true;
    const int count = BarcodeGrid->RowCount();
    // Row 0 begins the first page by itself and needs no break. The marker test stands before this
    // check, so a marker in row 0 still reports true.
    if (row <= 0 || row >= count)
        return false;
    switch (OutputType()) {
    case botBib:
        return row % 5 == 0;
    case botBib2:
        return row % 6 == 0;
    case botDymo: {
        // One label a page; the marker rows of groups do not count, so a
        // page never starts inside a label.
        int markers = 0;
        for (int r = 0; r < row; ++r)
            if (BarcodeGrid->Cells(0, r) == QLatin1String(NewPageMarker))
                ++markers;
        // With a marker in row 0 and labels on rows 1 to 3 and 4 to 6, row 4 gives (4 - 1) % 3 = 0
        // and starts a page, while row 5 gives 1 and does not.
        return (row - markers) % 3 == 0;
    }
    default:
        // On the A4 sheets only a group's marker row asks for a new page.
        return false;
    }
}

bool TvlmBarcodeForm::drawSheetCell(QPainter &painter, const QRect &rect, int col, int row)
{
    const QTableWidgetItem *cell = BarcodeGrid->Cell(col, row);
    // Returning false means nothing was painted here and the cell is left to be drawn as ordinary
    // text.
    if (!cell || !cell->data(BarcodeRole).toBool() || cell->text().isEmpty())
        return false;
    const int height = cell->data(FontHeightRole).toInt();
    const double width = Code39Width(cell->text(), height);
    if (width <= 0)
        return false; // not encodable: drawn as text
    painter.save();
    // The clip is set before the painter is moved and turned, so it is the cell's own rectangle.
    // Bars larger than the cell are cut there and do not run into its neighbours.
    painter.setClipRect(rect);
    // With the origin at the cell's centre, the quarter turn keeps the code centred, and one
    // rectangle around the origin serves both directions.
    painter.translate(QRectF(rect).center());
    if (cell->data(THVStringGrid::RotatedRole).toBool())
        painter.rotate(-90);
    DrawCode39(painter, QRectF(-width / 2.0, -height / 2.0, width, height), cell->text());
    painter.restore();
    return true;
}

// ---- paper ----

void TvlmBarcodeForm::SelectA4Paper()
{
    if (vlmSettingsForm)
        vlmSettingsForm->SetPrinterPaperSize(9, 0, 0);
}

void TvlmBarcodeForm::SelectBibPaper()
{
    if (vlmSettingsForm)
        vlmSettingsForm->SetPrinterPaperSize(256, 1710, 1010);
}

void TvlmBarcodeForm::SelectBib2Paper()
{
    if (vlmSettingsForm)
        vlmSettingsForm->SetPrinterPaperSize(256, 1810, 1010);
}

void TvlmBarcodeForm::SelectDymoPaper()
{
    if (!vlmSettingsForm || !vlmSettingsForm->SettingsPrinter)
        return;
    QList<s_printer_paper> papers;
    // A printer that could not be asked leaves the paper as it is, without a
    // message: it may well be a label printer.
    if (!GetPrinterPapers(*vlmSettingsForm->SettingsPrinter, papers))
        return;
    for (const s_printer_paper &paper : std::as_const(papers)) {
        // The paper is recognised by its exact name, and its code and size are taken from the
        // printer's own list.
        if (paper.name == QLatin1String(DymoPaperName)) {
            vlmSettingsForm->SetPrinterPaperSize(qint16(paper.code), qint16(paper.length), qint16(paper.width));
            return;
        }
    }
    if (DymoWarningArmed) {
        // Disarmed before the message opens, so a call that arrives while it is showing cannot
        // raise a second one. Later calls stay silent until the flag is armed again.
        DymoWarningArmed = false;
        DialogGateway::message(QStringLiteral("Please select a Dymo label printer"), QString(), QMessageBox::Ok,
                               QMessageBox::Ok, DialogGateway::Icon::Question, this);
    }
}

bool TvlmBarcodeForm::IsDymoPrinter()
{
    if (!vlmSettingsForm || !vlmSettingsForm->SettingsPrinter)
        return false;
    QList<s_printer_paper> papers;
    // A printer that cannot be queried counts as not being a Dymo, so ButtonPrintClick prints
    // without the warning.
    if (!GetPrinterPapers(*vlmSettingsForm->SettingsPrinter, papers))
        return false;
    for (const s_printer_paper &paper : std::as_const(papers))
        if (paper.name == QLatin1String(DymoPaperName))
            return true;
    return false;
}

void TvlmBarcodeForm::RadioButtonClick()
{
    // Buttons set while the window is loading must not change the paper or write the choices back
    // to TRegForm.
    if (Loading)
        return;
    const TBarcodeOutputType type = OutputType();
    const bool bib = type == botBib || type == botBib2;
    // A bib always has a page to itself, so the choice of page break has no effect there.
    RadioButtonContinuous->setEnabled(!bib);
    RadioButtonAgeGender->setEnabled(!bib);
    // Restored before the new choice because SelectDymoPaper can return without setting a paper,
    // and the former type's paper would otherwise remain in force.
    if (vlmSettingsForm)
        vlmSettingsForm->RestorePrinterPaperSize();
    switch (type) {
    case botA4x8:
    case botA4x7:
        SelectA4Paper();
        break;
    case botBib:
        SelectBibPaper();
        break;
    case botBib2:
        SelectBib2Paper();
        break;
    case botDymo:
        SelectDymoPaper();
        break;
    }
    if (TRegForm) {
        TRegForm->SetBarcodePageBreak(RadioButtonAgeGender->isChecked() ? RadioButtonAgeGender->text()
                                                                        : RadioButtonContinuous->text());
        TRegForm->SetBarcodeOutputType(OutputTypeCaption(type));
        TRegForm->SetPrintIDAsBarcode(RadioButtonBarcode->isChecked());
    }
    RefreshGrids();
}

void TvlmBarcodeForm::ButtonPrintClick()
{
    // The question defaults to No, and any answer but Yes leaves before anything is printed or
    // marked.
    if (OutputType() != botDymo && IsDymoPrinter()) {
        const auto answer = DialogGateway::message(
            QStringLiteral("You seem to be printing a non-Dymo format to a Dymo printer, are you sure you want to "
                           "continue?"),
            QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No, DialogGateway::Icon::Warning, this);
        if (answer != QMessageBox::Yes)
            return;
    }
    QPrinter *printer = vlmSettingsForm ? vlmSettingsForm->SettingsPrinter : nullptr;
    if (!BarcodeGrid->Print(printer, PrintSettings, [this](int row) { return BarcodeGridPrintNewPage(row); })) {
        // Nothing is marked printed when the sheet did not print.
        qCWarning(lcBarcodes) << "the sheet could not be printed";
        DialogGateway::message(PrintFailureText(QStringLiteral("The labels")), QString(), QMessageBox::Ok,
                               QMessageBox::Ok, DialogGateway::Icon::Critical, this);
        return;
    }
    for (int r = MemberGrid->FixedRows; r < MemberGrid->RowCount(); ++r) {
        s_barcode_member *entry = EntryAtRow(r);
        if (!entry || !entry->member || !entry->generate)
            continue;
        // The tick is cleared so that the next sheet does not include the label again. The printed
        // flag goes on the member record itself, not on this window's entry, and has to be set
        // before the saves below.
        entry->generate = false;
        entry->member->printed = true;
    }
    if (vlmMemberDataForm) {
        vlmMemberDataForm->AskMemberListSave();
        vlmMemberDataForm->SaveExtendedMemberList();
    }
    CheckBoxPreview->setChecked(false);
    ClearAllTicks();
    GenderGrid->viewport()->update();
    AgeGrid->viewport()->update();
    ClubGrid->viewport()->update();
    MemberGridNeedsRebuild = true;
    RefreshGrids();
    // Reached only after a successful print, and after the printed flags have been set, so the
    // list that is written includes this run.
    SavePrintedList();
}
