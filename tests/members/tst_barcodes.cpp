#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/TClickImage.h"
#include "core/THVStringGrid.h"
#include "core/vlmImageLists.h"
#include "setup/vlmBarcodes.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformBarcode.h"
#include "platform/PlatformPrinters.h"
#include "settings/SettingsPrinters.h"
#include "settings/vlmSettings.h"
#include "web/vlmWeb.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct FixtureMember
{
    const char *number;
    const char *first;
    const char *last;
    const char *age;
    const char *gender;
    const char *club;
};

// Thirty members: men and women of four age groups in three clubs and none,
// a one-character ID, and two members without a usable number.
const FixtureMember kMembers[] = {
    {"1001", "Jane", "Citizen", "12", "F", "Lakes"},
    {"1002", "Tom", "Baker", "12", "M", "Lakes"},
    {"1003", "Anna", "Ross", "10", "F", "Riverside"},
    {"1004", "Liam", "Hannan", "10", "M", "Riverside"},
    {"7", "Zoe", "Ng", "9", "M", "Lakes"},
    {"1006", "ANNA", "Lee", "9", "F", "Hills"},
    {"1007", "Mark", "Ode", "12", "M", "Hills"},
    {"1008", "Ben", "Ito", "Open", "M", ""},
    {"1009", "Cara", "Diaz", "Open", "F", "Lakes"},
    {"1010", "Sam", "Park", "10", "M", "Lakes"},
    {"1011", "Eve", "Moss", "12", "F", "Riverside"},
    {"1012", "Ian", "Ward", "9", "M", "Riverside"},
    {"1013", "Max", "Orr", "Open", "M", "Hills"},
    {"1014", "Ruby", "Fox", "10", "F", "Hills"},
    {"1015", "Leo", "Gray", "12", "M", "Riverside"},
    {"1016", "Mia", "Hart", "9", "F", "Lakes"},
    {"1017", "Noah", "Kent", "10", "M", "Hills"},
    {"1018", "Ivy", "Lowe", "Open", "F", "Riverside"},
    {"1019", "Jack", "Nash", "12", "M", ""},
    {"1020", "Ella", "Pike", "12", "F", "Hills"},
    {"1021", "Owen", "Reid", "9", "M", "Hills"},
    {"1022", "Lucy", "Shaw", "10", "F", "Lakes"},
    {"1023", "Finn", "Todd", "Open", "M", "Lakes"},
    {"1024", "Ava", "Vale", "Open", "F", "Hills"},
    {"1025", "Hugo", "West", "10", "M", "Lakes"},
    {"1026", "Ada", "Young", "9", "F", "Riverside"},
    {"1027", "Otto", "Zane", "12", "M", "Lakes"},
    {"1028", "Nell", "Abel", "12", "F", ""},
    {"0", "Zero", "Number", "12", "M", "Lakes"},
    {"", "No", "Number", "12", "M", "Lakes"},
};

QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Runs a tool and returns its standard output; fails the test on error.
QByteArray run(const QString &program, const QStringList &args, int okExit = 0)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != okExit) {
        qWarning() << program << args << p.readAllStandardError();
        return QByteArray("<failed>");
    }
    return p.readAllStandardOutput();
}

int pdfPages(const QString &pdf)
{
    const QByteArray info = run(tool("pdfinfo"), {pdf});
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromLatin1(info));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Splits an image at blank lines (rows, or columns at least `gap` wide)
// into the spans that hold ink.
QList<QPair<int, int>> inkSpans(const QImage &image, const QRect &area, bool rows, int gap)
{
    QList<QPair<int, int>> spans;
    const int length = rows ? area.height() : area.width();
    int start = -1;
    int blank = 0;
    for (int i = 0; i <= length; ++i) {
        bool ink = false;
        if (i < length) {
            const int across = rows ? area.width() : area.height();
            for (int j = 0; j < across && !ink; ++j) {
                const QPoint p =
                    rows ? QPoint(area.left() + j, area.top() + i) : QPoint(area.left() + i, area.top() + j);
                ink = qGray(image.pixel(p)) < 128;
            }
        }
        if (ink) {
            if (start < 0)
                start = i;
            blank = 0;
        } else if (start >= 0 && (++blank >= gap || i == length)) {
            spans.append({start, i - blank + 1});
            start = -1;
        }
    }
    return spans;
}

// The Code 39 symbols of each page in reading order: each page is cut into
// bands and each band into pieces at wide blank gaps, and every piece is
// decoded by zbarimg on its own.
QList<QStringList> decodePdf(const QString &pdf, const QString &workDir)
{
    QList<QStringList> pages;
    const QString prefix = workDir + QStringLiteral("/page");
    for (const QFileInfo &old : QDir(workDir).entryInfoList({QStringLiteral("page*.png"), QStringLiteral("piece.png")}))
        QFile::remove(old.filePath());
    run(tool("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-gray"), QStringLiteral("-png"), pdf, prefix});
    const QFileInfoList images = QDir(workDir).entryInfoList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    for (const QFileInfo &file : images) {
        const QImage page(file.filePath());
        QStringList ids;
        for (const auto &band : inkSpans(page, page.rect(), true, 1)) {
            const QRect bandRect(0, band.first, page.width(), band.second - band.first);
            for (const auto &piece : inkSpans(page, bandRect, false, 30)) {
                // The piece alone, on a white margin (its quiet zone).
                const QRect r(piece.first, bandRect.top(), piece.second - piece.first, bandRect.height());
                QImage cut(r.size() + QSize(40, 40), QImage::Format_Grayscale8);
                cut.fill(Qt::white);
                QPainter(&cut).drawImage(QPoint(20, 20), page, r);
                const QString piecePath = workDir + QStringLiteral("/piece.png");
                cut.save(piecePath);
                QProcess z;
                z.start(tool("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), piecePath});
                z.waitForFinished(30000);
                for (const QByteArray &line : z.readAllStandardOutput().split('\n'))
                    if (!line.trimmed().isEmpty())
                        ids.append(QString::fromLatin1(line.trimmed()));
            }
        }
        pages.append(ids);
    }
    return pages;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestBarcodes : public QObject
{
    Q_OBJECT

    TTRegForm *settings = nullptr;
    Til *images = nullptr;
    TvlmWebForm *web = nullptr;
    TvlmMemberDataForm *store = nullptr;
    TvlmSettingsForm *settingsForm = nullptr;
    TvlmBarcodeForm *form = nullptr;
    QTemporaryDir work;

    void loadFixture()
    {
        store->MemberList.clear();
        int n = 0;
        for (const FixtureMember &f : kMembers) {
            auto m = std::make_shared<s_member_data>();
            m->membershipnumber = QString::fromLatin1(f.number);
            m->firstname = QString::fromLatin1(f.first);
            m->surname = QString::fromLatin1(f.last);
            m->agegroup = QString::fromLatin1(f.age);
            m->gender = QString::fromLatin1(f.gender);
            m->club = QString::fromLatin1(f.club);
            m->guid = QStringLiteral("guid-%1").arg(++n);
            store->MemberList.append(m);
        }
        store->MemberCount = int(store->MemberList.size());
        store->RebuildIndexes();
    }

    // Ticks a value of a strip as a click on its cell would.
    void click(THVStringGrid *strip, const QString &value)
    {
        const int col = int((strip == form->GenderGrid ? form->GenderList
                             : strip == form->AgeGrid  ? form->AgeList
                                                       : form->ClubList)
                                .Items.indexOf(value));
        QVERIFY2(col >= 0, qPrintable(value));
        form->SelectionGridClick(strip, col);
    }

    QStringList gridColumn(int col) const
    {
        QStringList out;
        for (int r = form->MemberGrid->FixedRows; r < form->MemberGrid->RowCount(); ++r)
            out.append(form->MemberGrid->Cells(col, r));
        return out;
    }

    // Men of every age and club, the sheet in the given output type.
    void chooseMen(QRadioButton *type)
    {
        type->setChecked(true);
        form->RadioButtonClick();
        click(form->GenderGrid, QStringLiteral("M"));
        click(form->AgeGrid, QStringLiteral("All"));
        click(form->ClubGrid, QStringLiteral("All"));
    }

    QString printToPdf(const QString &name)
    {
        const QString pdf = work.filePath(name);
        QFile::remove(pdf);
        settingsForm->SettingsPrinter->setOutputFormat(QPrinter::PdfFormat);
        settingsForm->SettingsPrinter->setOutputFileName(pdf);
        form->ButtonPrintClick();
        return pdf;
    }

  private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        settings = new TTRegForm;
        TRegForm = settings;
        settings->SetCentreName(QStringLiteral("Lakeside"));
        settings->SetCentreSeason(QStringLiteral("2026"));
        images = new Til;
        il = images;
        web = new TvlmWebForm;
        vlmWebForm = web;
    }

    void init()
    {
        QFile::remove(GetUserDataFolder() + QStringLiteral("barcode_printed.dat"));
        QFile::remove(GetUserDataFolder() + QStringLiteral("member_list.dat"));
        settings->SetBarcodeOutputType(QString());
        settings->SetBarcodePageBreak(QString());
        settings->SetPrintIDAsBarcode(true);
        store = new TvlmMemberDataForm;
        vlmMemberDataForm = store;
        settingsForm = new TvlmSettingsForm;
        vlmSettingsForm = settingsForm;
        loadFixture();
        form = new TvlmBarcodeForm;
        vlmBarcodeForm = form;
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        SetPrinterPapersBackend({});
    }

    void cleanup()
    {
        delete form;
        form = nullptr;
        vlmBarcodeForm = nullptr;
        delete settingsForm;
        vlmSettingsForm = nullptr;
        delete store;
        vlmMemberDataForm = nullptr;
        SetPrinterPapersBackend({});
    }

    void cleanupTestCase()
    {
        delete web;
        delete images;
        il = nullptr;
        delete settings;
        TRegForm = nullptr;
    }

    // ---- rules of the sheet ------------------------------------------

    void barcodeText_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << ""
                               << "*00*";
        QTest::newRow("one character gains a 0") << "7"
                                                 << "*07*";
        QTest::newRow("two characters") << "42"
                                        << "*42*";
        QTest::newRow("longer") << "A1234"
                                << "*A1234*";
    }

    void barcodeText()
    {
        QFETCH(QString, id);
        QFETCH(QString, text);
        QCOMPARE(TvlmBarcodeForm::BarcodeText(id), text);
    }

    void marginTenths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("factor");
        QTest::addColumn<int>("tenths");
        QTest::newRow("labels take millimetres") << "1.5" << 10 << 15;
        QTest::newRow("bibs take tenths") << "1.5" << 1 << 1;
        QTest::newRow("32-bit 0.7 truncates to 6") << "0.7" << 10 << 6;
        QTest::newRow("negative truncates toward zero") << "-2.9" << 1 << -2;
        QTest::newRow("not a number") << "abc" << 10 << 0;
        QTest::newRow("empty") << "" << 10 << 0;
    }

    void marginTenths()
    {
        QFETCH(QString, text);
        QFETCH(int, factor);
        QFETCH(int, tenths);
        QCOMPARE(TvlmBarcodeForm::MarginTenths(text, factor), tenths);
    }

    void code39WidthFollowsTheHeight()
    {
        // Start and stop plus four characters of 13 modules with their gaps.
        QCOMPARE(Code39ModuleCount(QStringLiteral("*1234*")), 77);
        QCOMPARE(Code39Width(QStringLiteral("*1234*"), 48), 77 * 48 / Code39ModulesPerHeight);
        QCOMPARE(Code39ModuleCount(QStringLiteral("*a~b*")), -1);
    }

    // ---- member choice ---------------------------------------------

    void entriesSkipUnusableNumbersAndShareDuplicates()
    {
        auto twin = std::make_shared<s_member_data>(*store->MemberList[0]);
        twin->firstname = QStringLiteral("Janet");
        twin->guid = QStringLiteral("guid-twin");
        store->MemberList.append(twin);
        form->SyncEntries();
        QCOMPARE(int(form->Entries.size()), 28);
        int shared = 0;
        for (const auto &e : form->Entries) {
            QVERIFY(e->member->membershipnumber != QLatin1String("0"));
            QVERIFY(!e->member->membershipnumber.isEmpty());
            if (e->member->membershipnumber == QLatin1String("1001")) {
                ++shared;
                QCOMPARE(e->member.get(), twin.get());
            }
        }
        QCOMPARE(shared, 1);
    }

    void choosingMenListsTheMatchingMembers()
    {
        form->show();
        QVERIFY(!form->MemberGrid->isVisible());
        QCOMPARE(form->LabelSelectionPrompt->text(), QStringLiteral("Show members by selecting age/gender/club above"));
        QCOMPARE(form->GenderList.Items, QStringList({"F", "M"}));
        QCOMPARE(form->AgeList.Items, QStringList({"All", "9", "10", "12", "Open"}));
        QCOMPARE(form->ClubList.Items, QStringList({"All", "Hills", "Lakes", "No Club", "Riverside"}));
        chooseMen(form->RadioButton3x8);
        QStringList expected;
        for (const FixtureMember &f : kMembers)
            if (QByteArray(f.gender) == "M" && QByteArray(f.number) != "0" && QByteArray(f.number) != "")
                expected.append(QString::fromLatin1(f.number));
        std::sort(expected.begin(), expected.end(),
                  [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        QCOMPARE(gridColumn(0), expected);
        QCOMPARE(gridColumn(4), QStringList(expected.size(), QStringLiteral("M")));
        QVERIFY(form->MemberGrid->isVisible());
        QVERIFY(form->ButtonPrint->isVisible());
        QCOMPARE(form->LabelCount, expected.size());
    }

    void allFollowsItsValues()
    {
        form->show();
        click(form->AgeGrid, QStringLiteral("All"));
        QCOMPARE(form->AgeList.Ticked, QList<bool>({true, true, true, true, true}));
        click(form->AgeGrid, QStringLiteral("10"));
        QCOMPARE(form->AgeList.Ticked, QList<bool>({false, true, false, true, true}));
        click(form->AgeGrid, QStringLiteral("10"));
        QCOMPARE(form->AgeList.Ticked, QList<bool>({true, true, true, true, true}));
    }

    void noClubListsMembersWithoutAClub()
    {
        form->show();
        click(form->GenderGrid, QStringLiteral("M"));
        click(form->GenderGrid, QStringLiteral("F"));
        click(form->AgeGrid, QStringLiteral("All"));
        click(form->ClubGrid, QStringLiteral("No Club"));
        QStringList ids = gridColumn(0);
        QCOMPARE(ids, QStringList({"1008", "1019", "1028"}));
    }

    // Values that differ only in letter case are one choice: their members are
    // listed with it and placed on the sheet in its group.
    void caseVariantsAreOneChoice()
    {
        s_member_data &tom = *store->MemberList[1]; // 1002, M, 12, Lakes
        tom.club = QStringLiteral("lakes");
        s_member_data &finn = *store->MemberList[22]; // 1023, M, Open, Lakes
        QCOMPARE(finn.membershipnumber, QStringLiteral("1023"));
        finn.gender = QStringLiteral("m");
        finn.agegroup = QStringLiteral("OPEN");
        finn.club = QStringLiteral("LAKES");
        form->show();
        QCOMPARE(form->ClubList.Items.filter(QStringLiteral("lakes"), Qt::CaseInsensitive).size(), 1);
        QCOMPARE(form->GenderList.Count(), 2);
        chooseMen(form->RadioButton3x8);
        const QStringList ids = gridColumn(0);
        QVERIFY(ids.contains(QStringLiteral("1002")));
        QVERIFY(ids.contains(QStringLiteral("1023")));
        QCOMPARE(form->LabelCount, ids.size());
        // Only the Lakes club, in either spelling.
        click(form->ClubGrid, QStringLiteral("All"));
        click(form->ClubGrid, form->ClubList.Items.filter(QStringLiteral("lakes"), Qt::CaseInsensitive).value(0));
        QCOMPARE(gridColumn(0), QStringList({"7", "1002", "1010", "1023", "1025", "1027"}));
        QCOMPARE(form->LabelCount, 6);
    }

    void searchIgnoresCaseInBothNames()
    {
        form->show();
        click(form->GenderGrid, QStringLiteral("M"));
        click(form->GenderGrid, QStringLiteral("F"));
        click(form->AgeGrid, QStringLiteral("All"));
        click(form->ClubGrid, QStringLiteral("All"));
        form->EditFilter->setText(QStringLiteral("an"));
        QStringList names;
        for (int r = 1; r < form->MemberGrid->RowCount(); ++r)
            names.append(form->MemberGrid->Cells(1, r) + QLatin1Char(' ') + form->MemberGrid->Cells(2, r));
        QCOMPARE(names, QStringList({"Jane Citizen", "Anna Ross", "Liam Hannan", "ANNA Lee", "Ian Ward", "Otto Zane"}));
        form->EditFilterKeyDown(Qt::Key_Escape);
        QCOMPARE(form->EditFilter->text(), QString());
        QCOMPARE(form->MemberGrid->RowCount() - 1, 28);
    }

    void generateHeaderIsTriState()
    {
        form->show();
        chooseMen(form->RadioButton3x8);
        const int rows = form->MemberGrid->RowCount() - 1;
        QCOMPARE(form->MemberGrid->CheckBoxState(6, 0), Qt::Checked);
        form->MemberGridClickCell(2, 6);
        QCOMPARE(form->MemberGrid->CheckBoxState(6, 0), Qt::PartiallyChecked);
        QCOMPARE(form->LabelCount, rows - 1);
        form->MemberGridClickCell(0, 6); // grey becomes ticked
        QCOMPARE(form->MemberGrid->CheckBoxState(6, 0), Qt::Checked);
        QCOMPARE(form->LabelCount, rows);
        form->MemberGridClickCell(0, 6);
        QCOMPARE(form->MemberGrid->CheckBoxState(6, 0), Qt::Unchecked);
        QCOMPARE(form->LabelCount, 0);
        for (const auto &e : form->Entries)
            if (e->visible)
                QVERIFY(!e->generate);
    }

    void previewWithoutItemsShowsThePrompt()
    {
        form->show();
        chooseMen(form->RadioButton3x8);
        form->MemberGridClickCell(0, 6); // untick all
        form->CheckBoxPreview->setChecked(true);
        form->CheckBoxPreviewClick();
        QVERIFY(form->LabelSelectionPrompt->isVisible());
        QVERIFY(!form->MemberGrid->isVisible());
        QVERIFY(!form->BarcodeGrid->isVisible());
        QVERIFY(!form->ButtonPrint->isVisible());
    }

    void noMembersShowsTheStripLabels()
    {
        store->MemberList.clear();
        store->RebuildIndexes();
        form->show();
        QVERIFY(form->LabelNoGender->isVisible());
        QVERIFY(form->LabelNoAge->isVisible());
        QVERIFY(form->LabelNoClub->isVisible());
        QVERIFY(!form->GenderPanel->isVisible());
        QCOMPARE(form->LabelSelectionPrompt->text(), QStringLiteral("No Members Available"));
    }

    // ---- the sheet ---------------------------------------------------

    void sheetSizesAt96Dpi_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QList<int>>("rowHeights");
        QTest::newRow("3*8") << int(botA4x8) << QList<int>{234, 4, 234, 4, 234} << QList<int>{64, 20, 28};
        QTest::newRow("3*7") << int(botA4x7) << QList<int>{234, 2, 234, 2, 234} << QList<int>{81, 22, 30};
        QTest::newRow("Dymo") << int(botDymo) << QList<int>{144} << QList<int>{57, 13, 13};
        QTest::newRow("ZIVoz bib") << int(botBib) << QList<int>{53, 132, 3, 327, 3} << QList<int>{144, 75, 33, 57, 19};
        QTest::newRow("VODI bib") << int(botBib2) << QList<int>{51, 345, 17, 79, 41, 17, 34}
                                  << QList<int>{3, 38, 13, 111, 13, 149};
    }

    void sheetSizesAt96Dpi()
    {
        QFETCH(int, type);
        QFETCH(QList<int>, widths);
        QFETCH(QList<int>, rowHeights);
        DialogGateway::addAnswer(QStringLiteral("Please select a Dymo label printer"), QStringLiteral("OK"));
        form->show();
        QCOMPARE(form->logicalDpiY(), 96);
        QRadioButton *buttons[] = {form->RadioButton3x8, form->RadioButton3x7, form->RadioButtonBib,
                                   form->RadioButtonBib2, form->RadioButtonDymo};
        chooseMen(buttons[type]);
        QList<int> w, h;
        for (int c = 0; c < form->BarcodeGrid->ColCount(); ++c)
            w.append(form->BarcodeGrid->ColWidths(c));
        // The first item; a group marker row of height 0 comes first.
        const int first = form->BarcodeGrid->RowHeights(0) == 0 ? 1 : 0;
        for (int r = first; r < first + rowHeights.size(); ++r)
            h.append(form->BarcodeGrid->RowHeights(r));
        QCOMPARE(w, widths);
        QCOMPARE(h, rowHeights);
    }

    void groupsInTheSheet_data()
    {
        QTest::addColumn<bool>("pageBreak");
        QTest::addColumn<int>("markers");
        QTest::addColumn<int>("rows");
        // Men: 9s (3), 10s (4), 12s (5), Open (3).
        QTest::newRow("continuous: groups share bands") << false << 0 << 15;
        QTest::newRow("age/gender: a marker and new band per group") << true << 4 << 4 + 3 * (1 + 2 + 2 + 1);
    }

    void groupsInTheSheet()
    {
        QFETCH(bool, pageBreak);
        QFETCH(int, markers);
        QFETCH(int, rows);
        form->show();
        chooseMen(form->RadioButton3x8);
        (pageBreak ? form->RadioButtonAgeGender : form->RadioButtonContinuous)->setChecked(true);
        form->RadioButtonClick();
        QVERIFY(form->GroupBoxPage->isVisible());
        int found = 0;
        for (int r = 0; r < form->BarcodeGrid->RowCount(); ++r) {
            if (form->BarcodeGrid->Cells(0, r) == QLatin1String(TvlmBarcodeForm::NewPageMarker)) {
                ++found;
                QCOMPARE(form->BarcodeGrid->RowHeights(r), 0);
                QVERIFY(form->BarcodeGridPrintNewPage(r));
            }
        }
        QCOMPARE(found, markers);
        QCOMPARE(form->BarcodeGrid->RowCount(), rows);
        form->CheckBoxAgeGenderGroup->setChecked(false);
        form->CheckBoxAgeGenderGroupClick();
        QVERIFY(!form->GroupBoxPage->isVisible());
    }

    void everyOpeningStartsWithAnEmptyList()
    {
        form->show();
        chooseMen(form->RadioButton3x8);
        QVERIFY(form->MemberGrid->RowCount() > 1);
        form->close();
        form->show();
        QCOMPARE(form->MemberGrid->RowCount(), 1);
        QVERIFY(!form->AgeList.Ticked.contains(true));
    }

    // Members that left the store while the window was closed: the reopened
    // window must not build its sheet from their discarded entries.
    void reopeningAfterMembersLeftBuildsNoStaleSheet_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("store cleared") << "clear";
        QTest::newRow("member dropped") << "drop";
        QTest::newRow("number blanked") << "blank";
    }

    void reopeningAfterMembersLeftBuildsNoStaleSheet()
    {
        QFETCH(QString, change);
        form->show();
        chooseMen(form->RadioButton3x8);
        QVERIFY(form->LabelCount > 0);
        form->close();
        if (change == QLatin1String("clear")) {
            store->MemberList.clear();
        } else {
            for (const s_member_data_ptr &m : std::as_const(store->MemberList)) {
                if (m->gender != QLatin1String("M"))
                    continue;
                if (change == QLatin1String("blank"))
                    m->membershipnumber.clear();
            }
            if (change == QLatin1String("drop"))
                store->MemberList.removeIf([](const s_member_data_ptr &m) { return m->gender == QLatin1String("M"); });
        }
        store->MemberCount = int(store->MemberList.size());
        store->RebuildIndexes();
        form->show();
        QCOMPARE(form->LabelCount, 0);
        for (const auto &e : form->Entries)
            QVERIFY(e->member->gender != QLatin1String("M"));
        // The remaining women can still be chosen and printed on a sheet.
        if (change != QLatin1String("clear")) {
            click(form->GenderGrid, QStringLiteral("F"));
            click(form->AgeGrid, QStringLiteral("All"));
            click(form->ClubGrid, QStringLiteral("All"));
            QCOMPARE(form->LabelCount, form->MemberGrid->RowCount() - 1);
            QVERIFY(form->LabelCount > 0);
        }
    }

    void maximiseToggles()
    {
        form->show();
        const QRect before = form->geometry();
        form->ButtonMaximizeClick();
        QCOMPARE(form->geometry(), GetMonitorRectAtPoint(before));
        form->ButtonMaximizeClick();
        QCOMPARE(form->geometry(), before);
    }

    void labelTextShrinksToFit()
    {
        store->MemberList[1]->firstname = QStringLiteral("Maximilianus-Bartholomew-Fitzgerald");
        form->show();
        chooseMen(form->RadioButton3x8);
        form->CheckBoxAgeGenderGroup->setChecked(false);
        form->CheckBoxAgeGenderGroupClick();
        THVStringGrid *g = form->BarcodeGrid;
        int nameRow = -1;
        int nameCol = -1;
        for (int r = 0; r < g->RowCount() && nameRow < 0; ++r)
            for (int c = 0; c < g->ColCount(); c += 2)
                if (g->Cells(c, r).startsWith(QStringLiteral("Maximilianus")))
                    nameRow = r, nameCol = c;
        QVERIFY(nameRow > 0);
        const QFontMetrics fm(g->Cell(nameCol, nameRow)->font());
        QVERIFY(fm.horizontalAdvance(g->Cells(nameCol, nameRow)) + 20 <= 234);
        const QFontMetrics normal(g->Cell(0, 1)->font());
        QVERIFY(fm.height() < normal.height());
    }

    void vodiBibShowsTheCentreCodeInCapitals()
    {
        settings->SetCentreID(QStringLiteral("lk"));
        form->show();
        chooseMen(form->RadioButtonBib2);
        QCOMPARE(form->BarcodeGrid->Cells(3, 1), QStringLiteral("LK"));
        // The first group is the 9s: Zoe Ng.
        QCOMPARE(form->BarcodeGrid->Cells(1, 1), QStringLiteral("Z.NG"));
        QCOMPARE(form->BarcodeGridGetAlignment(1, 1), Qt::AlignLeft | Qt::AlignVCenter);
        settings->SetCentreID(QString());
    }

    void zivozBibWithNumberMergesTheIdCell()
    {
        settings->SetPrintIDAsBarcode(false);
        form->show();
        chooseMen(form->RadioButtonBib);
        QCOMPARE(form->BarcodeGrid->rowSpan(3, 3), 2);
        QCOMPARE(form->BarcodeGrid->Cells(3, 3), QStringLiteral("7"));
        form->RadioButtonBarcode->setChecked(true);
        form->RadioButtonClick();
        QCOMPARE(form->BarcodeGrid->rowSpan(3, 3), 1);
        QCOMPARE(form->BarcodeGrid->Cells(3, 3), QStringLiteral("*07*"));
        QCOMPARE(form->BarcodeGrid->Cells(3, 4), QStringLiteral("7"));
    }

    // ---- printing ------------------------------------------------------

    void printedSheetDecodesInGridOrder()
    {
        if (tool("pdftoppm").isEmpty() || tool("zbarimg").isEmpty() || tool("pdfinfo").isEmpty())
            QSKIP("poppler-utils and zbar-tools are installed by scripts/setup");
        form->show();
        chooseMen(form->RadioButton3x8);
        form->CheckBoxAgeGenderGroup->setChecked(false);
        form->CheckBoxAgeGenderGroupClick();
        // Sort by surname so that grid order differs from number order.
        form->MemberGridClickCell(0, 2);
        QStringList expected = gridColumn(0);
        QVERIFY(expected.contains(QStringLiteral("7")));
        const QString pdf = printToPdf(QStringLiteral("men.pdf"));
        const QList<QStringList> pages = decodePdf(pdf, work.path());
        QCOMPARE(pages.size(), 1);
        expected.replace(expected.indexOf(QStringLiteral("7")), QStringLiteral("07"));
        QCOMPARE(pages[0], expected);
    }

    void groupsStartNewPages()
    {
        if (tool("pdfinfo").isEmpty() || tool("zbarimg").isEmpty())
            QSKIP("poppler-utils and zbar-tools are installed by scripts/setup");
        form->show();
        chooseMen(form->RadioButton3x8);
        form->RadioButtonAgeGender->setChecked(true);
        form->RadioButtonClick();
        QCOMPARE(settings->BarcodePageBreak, QStringLiteral("Age/Gender"));
        // Men are in the age groups 9, 10, 12 and Open.
        const QString pdf = printToPdf(QStringLiteral("groups.pdf"));
        const QList<QStringList> pages = decodePdf(pdf, work.path());
        QCOMPARE(pages.size(), 4);
        QStringList ageOfPage;
        for (const QStringList &ids : pages) {
            QVERIFY(!ids.isEmpty());
            QSet<QString> ages;
            for (QString id : ids) {
                if (id == QLatin1String("07"))
                    id = QStringLiteral("7");
                ages.insert(store->FindMemberByNumber(id)->agegroup);
            }
            QCOMPARE(ages.size(), 1);
            ageOfPage.append(*ages.begin());
        }
        QCOMPARE(ageOfPage, QStringList({"9", "10", "12", "Open"}));
    }

    void oneItemPerPage_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QSizeF>("paperMm");
        QTest::newRow("ZIVoz bib") << int(botBib) << QSizeF(171, 101);
        QTest::newRow("VODI bib") << int(botBib2) << QSizeF(181, 101);
        QTest::newRow("Dymo label") << int(botDymo) << QSizeF(57.2, 31.8);
    }

    void oneItemPerPage()
    {
        if (tool("pdfinfo").isEmpty())
            QSKIP("poppler-utils is installed by scripts/setup");
        QFETCH(int, type);
        QFETCH(QSizeF, paperMm);
        DialogGateway::addAnswer(QStringLiteral("non-Dymo format to a Dymo printer"), QStringLiteral("Yes"));
        // A label printer offering its paper.
        SetPrinterPapersBackend([](const QPrinter &, QList<s_printer_paper> &papers) {
            papers.append({QStringLiteral("Letter"), 1, 2159, 2794});
            papers.append({QString::fromLatin1(TvlmBarcodeForm::DymoPaperName), 257, 572, 318});
            return true;
        });
        form->show();
        QRadioButton *buttons[] = {form->RadioButton3x8, form->RadioButton3x7, form->RadioButtonBib,
                                   form->RadioButtonBib2, form->RadioButtonDymo};
        // Eight members: the 12s of both genders.
        buttons[type]->setChecked(true);
        form->RadioButtonClick();
        click(form->GenderGrid, QStringLiteral("M"));
        click(form->GenderGrid, QStringLiteral("F"));
        click(form->AgeGrid, QStringLiteral("12"));
        click(form->ClubGrid, QStringLiteral("All"));
        const int items = form->LabelCount;
        QCOMPARE(items, 9);
        const QString pdf = printToPdf(QStringLiteral("single.pdf"));
        QCOMPARE(pdfPages(pdf), items);
        // The page has the paper of the output type (either way round).
        const QString info = QString::fromLatin1(run(tool("pdfinfo"), {pdf}));
        const auto m = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(info);
        QVERIFY(m.hasMatch());
        QSizeF mm(m.captured(1).toDouble() * 25.4 / 72, m.captured(2).toDouble() * 25.4 / 72);
        if ((mm.width() > mm.height()) != (paperMm.width() > paperMm.height()))
            mm.transpose();
        QVERIFY2(qAbs(mm.width() - paperMm.width()) < 1 && qAbs(mm.height() - paperMm.height()) < 1, qPrintable(info));
    }

    void printingMarksMembersAndWritesTheList()
    {
        form->show();
        chooseMen(form->RadioButton3x8);
        const QStringList printed = gridColumn(0);
        printToPdf(QStringLiteral("mark.pdf"));
        QVERIFY(QFile::exists(work.filePath(QStringLiteral("mark.pdf"))));
        for (const auto &e : form->Entries) {
            const bool chosen = printed.contains(e->member->membershipnumber);
            QCOMPARE(e->member->printed, chosen);
            QCOMPARE(e->generate, !chosen);
        }
        // Choices are cleared: the list is empty until values are ticked again.
        QCOMPARE(form->MemberGrid->RowCount(), 1);
        QVERIFY(!form->GenderList.Ticked.contains(true));

        // The file: tag line, then one encoded record per entry.
        const QByteArray bytes = readAll(form->GetPrintedListPath());
        QVERIFY(bytes.startsWith("bcp1\r\n"));
        const QList<QByteArray> lines = bytes.mid(6).split('\n');
        QCOMPARE(lines.size() - 1, int(form->Entries.size()));
        const QByteArray first = TvlmMemberDataForm::DecodeDataLine(lines[0]);
        QCOMPARE(first, QByteArray("id,1001,guid,guid-1,printed,false,"));
        const QByteArray second = TvlmMemberDataForm::DecodeDataLine(lines[1]);
        QCOMPARE(second, QByteArray("id,1002,guid,guid-2,printed,true,"));

        // With "Hide previously printed" the printed members stay away.
        click(form->GenderGrid, QStringLiteral("M"));
        click(form->AgeGrid, QStringLiteral("All"));
        click(form->ClubGrid, QStringLiteral("All"));
        QCOMPARE(form->MemberGrid->RowCount(), 1);
        form->CheckBoxHidePrinted->setChecked(false);
        form->CheckBoxHidePrintedClick();
        QCOMPARE(gridColumn(0).size(), printed.size());
        for (int r = 1; r < form->MemberGrid->RowCount(); ++r)
            QCOMPARE(form->MemberGrid->CheckBoxState(6, r), Qt::Unchecked);
    }

    void printedFlagsComeBackAfterAReload()
    {
        form->show();
        chooseMen(form->RadioButton3x8);
        printToPdf(QStringLiteral("reload.pdf"));
        QVERIFY(store->SaveMemberList());
        form->close();
        // A fresh member list says nobody was printed.
        loadFixture();
        for (const auto &m : store->MemberList)
            QVERIFY(!m->printed);
        form->show();
        for (const auto &m : store->MemberList)
            QCOMPARE(m->printed, m->gender == QLatin1String("M") && m->membershipnumber != QLatin1String("0") &&
                                     !m->membershipnumber.isEmpty());
    }

    void printedListLinesApply_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        QTest::newRow("true sets") << QByteArray("bcp1") << QByteArray("id,1003,guid,guid-3,printed,true,") << false
                                   << true;
        QTest::newRow("false clears") << QByteArray("bcp1") << QByteArray("id,1003,guid,guid-3,printed,false,") << true
                                      << false;
        QTest::newRow("other text is skipped")
            << QByteArray("bcp1") << QByteArray("id,1003,guid,guid-3,printed,yes,") << true << true;
        QTest::newRow("found by number without guid")
            << QByteArray("bcp1") << QByteArray("id,1003,printed,true,") << false << true;
        QTest::newRow("any tag line") << QByteArray("xx9") << QByteArray("guid,guid-3,printed,true,") << false << true;
        QTest::newRow("unknown member") << QByteArray("bcp1") << QByteArray("id,999,guid,none,printed,true,") << false
                                        << false;
    }

    void printedListLinesApply()
    {
        QFETCH(QByteArray, tag);
        QFETCH(QByteArray, record);
        QFETCH(bool, before);
        QFETCH(bool, after);
        QVERIFY(TvlmMemberDataForm::SaveDataFile(form->GetPrintedListPath(), tag, {record}, false));
        s_member_data_ptr member = store->FindMemberByNumber(QStringLiteral("1003"));
        member->printed = before;
        form->LoadPrintedList();
        QCOMPARE(member->printed, after);
    }

    void noToTheLabelPrinterQuestionMarksNothing()
    {
        SetPrinterPapersBackend([](const QPrinter &, QList<s_printer_paper> &papers) {
            papers.append({QString::fromLatin1(TvlmBarcodeForm::DymoPaperName), 257, 318, 572});
            return true;
        });
        DialogGateway::addAnswer(QStringLiteral("non-Dymo format to a Dymo printer"), QStringLiteral("No"));
        form->show();
        chooseMen(form->RadioButton3x8);
        const QString pdf = printToPdf(QStringLiteral("refused.pdf"));
        QVERIFY(DialogGateway::shownTexts().join('|').contains(QStringLiteral("non-Dymo format")));
        QVERIFY(!QFile::exists(pdf));
        QVERIFY(!QFile::exists(form->GetPrintedListPath()));
        for (const auto &e : form->Entries) {
            QVERIFY(!e->member->printed);
            QVERIFY(e->generate);
        }
        QVERIFY(form->MemberGrid->RowCount() > 1);
    }

    void missingLabelPaperWarnsOncePerOpening()
    {
        SetPrinterPapersBackend([](const QPrinter &, QList<s_printer_paper> &papers) {
            papers.append({QStringLiteral("A4"), 9, 2970, 2100});
            return true;
        });
        DialogGateway::addAnswer(QStringLiteral("Please select a Dymo label printer"), QStringLiteral("OK"));
        form->show();
        form->RadioButtonDymo->setChecked(true);
        form->RadioButtonClick();
        form->RadioButton3x8->setChecked(true);
        form->RadioButtonClick();
        form->RadioButtonDymo->setChecked(true);
        form->RadioButtonClick();
        QCOMPARE(DialogGateway::shownTexts().count(QStringLiteral("Please select a Dymo label printer")), 1);
        form->close();
        form->show(); // opened with the Dymo type stored: asked again
        QCOMPARE(DialogGateway::shownTexts().count(QStringLiteral("Please select a Dymo label printer")), 1);
        form->RadioButton3x8->setChecked(true);
        form->RadioButtonClick();
        form->RadioButtonDymo->setChecked(true);
        form->RadioButtonClick();
        QCOMPARE(DialogGateway::shownTexts().count(QStringLiteral("Please select a Dymo label printer")), 2);
    }

    // A printer that cannot be asked for its papers gets no label-printer message.
    void unaskablePrinterGetsNoLabelPrinterMessage()
    {
        SetPrinterPapersBackend([](const QPrinter &, QList<s_printer_paper> &) { return false; });
        form->show();
        form->RadioButtonDymo->setChecked(true);
        form->RadioButtonClick();
        QVERIFY(!DialogGateway::shownTexts().contains(QStringLiteral("Please select a Dymo label printer")));
        // Asked and without the label paper: the message comes.
        SetPrinterPapersBackend([](const QPrinter &, QList<s_printer_paper> &papers) {
            papers.append({QStringLiteral("A4"), 9, 2970, 2100});
            return true;
        });
        DialogGateway::addAnswer(QStringLiteral("Please select a Dymo label printer"), QStringLiteral("OK"));
        form->RadioButton3x8->setChecked(true);
        form->RadioButtonClick();
        form->RadioButtonDymo->setChecked(true);
        form->RadioButtonClick();
        QCOMPARE(DialogGateway::shownTexts().count(QStringLiteral("Please select a Dymo label printer")), 1);
    }

    void choicesPersistInTheSettings()
    {
        form->show();
        form->RadioButtonBib2->setChecked(true);
        form->RadioButtonNumber->setChecked(true);
        form->RadioButtonClick();
        form->EditLeftMargin->setText(QStringLiteral("2.5"));
        QCOMPARE(settings->BarcodeOutputType, QStringLiteral("VODI Bib Layout"));
        QCOMPARE(settings->PrintIDAsBarcode, false);
        QCOMPARE(settings->BarcodeLeftMargin, QStringLiteral("2.5"));
        QVERIFY(!form->RadioButtonAgeGender->isEnabled());
        form->close();
        delete form;
        form = new TvlmBarcodeForm;
        vlmBarcodeForm = form;
        form->show();
        QVERIFY(form->RadioButtonBib2->isChecked());
        QVERIFY(form->RadioButtonNumber->isChecked());
        QCOMPARE(form->EditLeftMargin->text(), QStringLiteral("2.5"));
    }

    void closingRunsTheReturnCallbackOnce()
    {
        int calls = 0;
        int data = 5;
        form->ReturnCallback = [&](void *d) { calls += *static_cast<int *>(d); };
        form->ReturnData = &data;
        form->show();
        form->close();
        form->show();
        form->close();
        QCOMPARE(calls, 5);
    }

    void screenshotShowsStripsAndGrid()
    {
        form->show();
        chooseMen(form->RadioButton3x8);
        QVERIFY(form->GenderPanel->isVisible());
        QVERIFY(form->AgePanel->isVisible());
        QVERIFY(form->ClubPanel->isVisible());
        QVERIFY(form->MemberGrid->isVisible());
        QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(form->width() >= 900 && form->height() >= 600);
        QCOMPARE(form->LabelVersion->text(), QStringLiteral("Version ") + GetVersionThreePart());
        const QImage shot = form->grab().toImage();
        const QString dir = qEnvironmentVariable("VELMORA_BUILD_DIR", work.path());
        QVERIFY(shot.save(dir + QStringLiteral("/barcode_window.png")));
        // The list area holds the member rows' text.
        const QRect list(form->MemberGrid->mapTo(form, QPoint(0, 0)), form->MemberGrid->size());
        int dark = 0;
        for (int y = list.top(); y < list.bottom(); ++y)
            for (int x = list.left(); x < list.right(); ++x)
                dark += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
        QVERIFY(dark > 1000);
        // A strip cell is drawn by its value's tick.
        auto face = [this](bool ticked) {
            form->GenderList.Ticked[0] = ticked;
            QImage cell(26, 26, QImage::Format_ARGB32);
            cell.fill(Qt::white);
            QPainter p(&cell);
            form->GenderGrid->PaintCell(p, QRect(0, 0, 26, 26), 0, 0);
            return cell;
        };
        QVERIFY(face(true) != face(false));
    }

    // The strips' cell pictures are plain faces, chosen and not: the window
    // writes the value over them, so a picture with a caption of its own
    // would put two captions in one cell and hide the value ("All").
    void stripPicturesCarryNoCaptionOfTheirOwn_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("genders and ages") << QStringLiteral("FieldSelection");
        QTest::newRow("clubs") << QStringLiteral("FieldEventSelection");
    }
    void stripPicturesCarryNoCaptionOfTheirOwn()
    {
        QFETCH(QString, list);
        TImageList *pictures = list == QLatin1String("FieldSelection") ? il->FieldSelection : il->FieldEventSelection;
        QList<QImage> faces;
        for (int index : {0, 1}) {
            const QImage face = pictures->GetBitmap(index).toImage().convertToFormat(QImage::Format_ARGB32);
            QVERIFY(!face.isNull());
            // Inside its border the face is one colour: no letter, no ring.
            const QRect inside = face.rect().adjusted(4, 4, -4, -4);
            const QRgb colour = face.pixel(inside.topLeft());
            int other = 0;
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x)
                    other += face.pixel(x, y) != colour ? 1 : 0;
            QVERIFY2(other == 0, qPrintable(QStringLiteral("%1 pixels of picture %2 differ").arg(other).arg(index)));
            faces << face;
        }
        // Chosen and not chosen look different.
        QVERIFY(faces.at(0) != faces.at(1));
    }

    void helpOpensTheArticle() { QVERIFY(QUrl(QString::fromLatin1(TvlmBarcodeForm::HelpAddress)).isValid()); }

    // ---- shared grid --------------------------------------------------

    void gridSortsNumbersByValueAndEmptyLast_data()
    {
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("ascending") << true << QStringList({"9", "10", "100", "b", "", ""});
        QTest::newRow("descending") << false << QStringList({"b", "100", "10", "9", "", ""});
    }

    void gridSortsNumbersByValueAndEmptyLast()
    {
        QFETCH(bool, ascending);
        QFETCH(QStringList, order);
        THVStringGrid grid;
        grid.FixedRows = 1;
        grid.SetColCount(2);
        grid.SetRowCount(7);
        grid.SetCells(0, 0, QStringLiteral("title"));
        const QStringList cells = {"10", "", "b", "9", "100", ""};
        for (int i = 0; i < cells.size(); ++i) {
            grid.SetCells(0, i + 1, cells[i]);
            grid.SetCells(1, i + 1, QString::number(i));
        }
        grid.SortByColumn(0, ascending);
        QStringList got;
        for (int r = 1; r < grid.RowCount(); ++r)
            got.append(grid.Cells(0, r));
        QCOMPARE(got, order);
        QCOMPARE(grid.Cells(0, 0), QStringLiteral("title"));
        // Rows move whole; equal (empty) cells keep their order.
        QCOMPARE(grid.Cells(1, 5), QStringLiteral("1"));
        QCOMPARE(grid.Cells(1, 6), QStringLiteral("5"));
    }

    // ---- printer helpers ------------------------------------------------

    void paperChangeIsRestoredToTheFirstSaved()
    {
        QPrinter *printer = settingsForm->SettingsPrinter;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setPageSize(QPageSize(QPageSize::Letter));
        settingsForm->SetPrinterPaperSize(9, 0, 0);
        QVERIFY(settingsForm->Printers->PaperSizeChanged);
        QCOMPARE(printer->pageLayout().pageSize().id(), QPageSize::A4);
        settingsForm->SetPrinterPaperSize(256, 1710, 1010);
        qint32 dx, dy, w, h, ox, oy;
        settingsForm->GetPrinterPageSize(dx, dy, w, h, ox, oy);
        QCOMPARE(w, 1010);
        QCOMPARE(h, 1710);
        QCOMPARE(ox, 0);
        QCOMPARE(dx, printer->resolution());
        settingsForm->RestorePrinterPaperSize();
        QVERIFY(!settingsForm->Printers->PaperSizeChanged);
        QCOMPARE(printer->pageLayout().pageSize().id(), QPageSize::Letter);
        QCOMPARE(settingsForm->Printers->SavedPaperSize.size, qint16(1));
        settingsForm->GetPrinterPageSize(dx, dy, w, h, ox, oy);
        QCOMPARE(w, 2159);
        QCOMPARE(h, 2794);
    }

    void paperChangeToTheSameValuesIsNoChange()
    {
        settingsForm->SettingsPrinter->setOutputFormat(QPrinter::PdfFormat);
        settingsForm->SetPrinterPaperSize(256, 1810, 1010);
        const auto original = settingsForm->Printers->SavedPaperSize;
        settingsForm->RestorePrinterPaperSize();
        // The paper it already has: nothing to restore afterwards.
        settingsForm->SetPrinterPaperSize(original.size, original.length, original.width);
        QVERIFY(!settingsForm->Printers->PaperSizeChanged);
    }
};

VELMORA_TEST_MAIN(TestBarcodes)
#include "tst_barcodes.moc"
