// The barcode window: member choice by gender, age group and club, the member
// list with its "Generate" ticks, the printed-label list and the window frame.
#include "setup/vlmBarcodes.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/TClickImage.h"
#include "core/Tscrollbarsetup.h"
#include "core/vlmImageLists.h"
#include "settings/vlmSettings.h"
#include "web/vlmWeb.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>

// Debug and info messages of this category are off by default; warnings, such as the one for a
// failed save, still come through.
Q_LOGGING_CATEGORY(lcBarcodes, "velmora.barcodes", QtWarningMsg)

TvlmBarcodeForm *vlmBarcodeForm = nullptr;

namespace {

// Stands in the club strip for members whose club is empty. BuildValueLists() adds it and
// IsValueTicked() looks it up, so both must use this same text.
const QString NoClub = QStringLiteral("No Club");
// First cell of the age and club strips. SelectionGridClick() recognises it by this text at index
// 0.
const QString All = QStringLiteral("All");

// Where a member grid row keeps the key of its entry.
constexpr int EntryKeyRole = Qt::UserRole + 16;

constexpr int StripRowHeight = 26;
constexpr int TopBarHeight = 50;
// How far in from the right and bottom edges a hover counts as a resize grip: at 900 pixels wide,
// from x 890 on. The side and bottom frame pictures are half as thick, 5 pixels.
constexpr int EdgeZone = 10;
// The starting size, and the least a drag on the frame makes it; maximising
// fills the monitor whatever its size.
constexpr QSize StartSize(900, 600);

} // namespace

// Builds the window while Loading is set, so that the change signals of the edits neither save
// margins nor build grids. The controls come first because the scroll helpers take the strips'
// bars and panels. Entries, strips and lists are not filled here; FormShow() does that when the
// window is shown.
TvlmBarcodeForm::TvlmBarcodeForm(QWidget *owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint)
{
    Loading = true;
    setWindowTitle(QStringLiteral("Barcodes"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    resize(StartSize);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    createControls();
    m_genderScroller = std::make_unique<TScrollBarSetup>(GenderScrollBar, GenderPanel);
    m_ageScroller = std::make_unique<TScrollBarSetup>(AgeScrollBar, AgePanel);
    m_clubScroller = std::make_unique<TScrollBarSetup>(ClubScrollBar, ClubPanel);
    for (TScrollBarSetup *s : {m_genderScroller.get(), m_ageScroller.get(), m_clubScroller.get()})
        s->Horizontal = true;

    // Code 39 is drawn as bars (platform/PlatformBarcode), so no barcode
    // font needs registering.
    EditLeftMargin->setText(QStringLiteral("0"));
    EditTopMargin->setText(QStringLiteral("0"));
    EditFilter->clear();
    MemberGrid->setVisible(!CheckBoxPreview->isChecked());
    BarcodeGrid->setVisible(CheckBoxPreview->isChecked());
    if (vlmMemberDataForm)
        connect(vlmMemberDataForm, &TvlmMemberDataForm::MemberFileReloaded, this, [this] {
            // The store replaced its records: point the entries at the new ones.
            SyncEntries();
            // SyncEntries() raises this flag only when an entry leaves, but a reload can also add
            // members or change their names. The strips and their ticks are left as they are.
            MemberGridNeedsRebuild = true;
            RefreshGrids();
        });
    Loading = false;
}

TvlmBarcodeForm::~TvlmBarcodeForm() = default;

// ---------------------------------------------------------------------------
// Controls

void TvlmBarcodeForm::createControls()
{
    // Makes one choice strip: a panel with a one-row grid and a scroll bar below it, and a label
    // to show in its place when there is nothing to choose. The reference parameters are the
    // form's own members, which the call fills in. The grid's built-in bars are off because
    // FillChoiceStrip() makes the grid as wide as its cells together, and the separate bar serves
    // the part beyond the panel.
    auto makeStrip = [this](QWidget *&panel, THVStringGrid *&grid, QScrollBar *&bar, QLabel *&none,
                            const QString &noneText) {
        panel = new QWidget(this);
        grid = new THVStringGrid(panel);
        grid->setFrameShape(QFrame::NoFrame);
        grid->setShowGrid(false);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QFont bold = grid->font();
        bold.setBold(true);
        grid->setFont(bold);
        bar = new QScrollBar(Qt::Horizontal, panel);
        none = new QLabel(noneText, this);
        none->hide();
        THVStringGrid *g = grid;
        // This callback gets the column before the row, while OnClickCell gives the row first.
        // Both lambdas carry g, so one pair of handlers can serve the three strips.
        grid->OnDrawCell = [this, g](QPainter &p, const QRect &r, int c, int row) {
            return drawStripCell(g, p, r, c, row);
        };
        connect(grid, &THVStringGrid::OnClickCell, this, [this, g](int, int col) { SelectionGridClick(g, col); });
    };
    makeStrip(GenderPanel, GenderGrid, GenderScrollBar, LabelNoGender, QStringLiteral("No Gender Data"));
    makeStrip(AgePanel, AgeGrid, AgeScrollBar, LabelNoAge, QStringLiteral("No Age Data"));
    makeStrip(ClubPanel, ClubGrid, ClubScrollBar, LabelNoClub, QStringLiteral("No Club Data"));

    GroupBoxOutput = new QGroupBox(QStringLiteral("Output Type"), this);
    GroupBoxA4 = new QGroupBox(QStringLiteral("A4: Avery"), GroupBoxOutput);
    RadioButton3x8 = new QRadioButton(QStringLiteral("3*8"), GroupBoxA4);
    RadioButton3x7 = new QRadioButton(QStringLiteral("3*7"), GroupBoxA4);
    RadioButtonBib = new QRadioButton(QStringLiteral("ZIVoz Bib Layout"), GroupBoxOutput);
    RadioButtonBib2 = new QRadioButton(QStringLiteral("VODI Bib Layout"), GroupBoxOutput);
    RadioButtonDymo = new QRadioButton(QStringLiteral("Dymo Label Printer"), GroupBoxOutput);
    // The five buttons sit in two boxes but form one choice.
    auto *outputGroup = new QButtonGroup(this);
    for (QRadioButton *b : {RadioButton3x8, RadioButton3x7, RadioButtonBib, RadioButtonBib2, RadioButtonDymo})
        outputGroup->addButton(b);
    RadioButton3x8->setChecked(true);

    GroupBoxPage = new QGroupBox(QStringLiteral("Page Break"), this);
    RadioButtonContinuous = new QRadioButton(QStringLiteral("Continuous"), GroupBoxPage);
    RadioButtonAgeGender = new QRadioButton(QStringLiteral("Age/Gender"), GroupBoxPage);
    RadioButtonContinuous->setChecked(true);

    GroupBox1 = new QGroupBox(QStringLiteral("ID Print Type"), this);
    RadioButtonBarcode = new QRadioButton(QStringLiteral("Barcode"), GroupBox1);
    RadioButtonNumber = new QRadioButton(QStringLiteral("Number"), GroupBox1);
    RadioButtonBarcode->setChecked(true);

    // setChecked() does not send clicked, so putting a saved choice back does not run the handler,
    // and FormShow() calls it itself.
    for (QRadioButton *b : {RadioButton3x8, RadioButton3x7, RadioButtonBib, RadioButtonBib2, RadioButtonDymo,
                            RadioButtonContinuous, RadioButtonAgeGender, RadioButtonBarcode, RadioButtonNumber})
        connect(b, &QRadioButton::clicked, this, [this] { RadioButtonClick(); });

    LabelFilter = new QLabel(QStringLiteral("Search"), this);
    EditFilter = new QLineEdit(this);
    // textChanged also comes from setText() and clear(), not just from typing. That is why Escape
    // in the search box brings the list back, and why the margin edits need the Loading guard.
    connect(EditFilter, &QLineEdit::textChanged, this, [this] { EditFilterChange(); });
    EditFilter->installEventFilter(this);

    CheckBoxPreview = new QCheckBox(QStringLiteral("Preview"), this);
    connect(CheckBoxPreview, &QCheckBox::clicked, this, [this] { CheckBoxPreviewClick(); });
    CheckBoxHidePrinted = new QCheckBox(QStringLiteral("Hide previously printed members"), this);
    CheckBoxHidePrinted->setChecked(true);
    connect(CheckBoxHidePrinted, &QCheckBox::clicked, this, [this] { CheckBoxHidePrintedClick(); });
    CheckBoxAgeGenderGroup = new QCheckBox(QStringLiteral("Group by Age/Gender"), this);
    CheckBoxAgeGenderGroup->setChecked(true);
    connect(CheckBoxAgeGenderGroup, &QCheckBox::clicked, this, [this] { CheckBoxAgeGenderGroupClick(); });

    auto *marginCaption = new QLabel(QStringLiteral("Add Margin"), this);
    marginCaption->setObjectName(QStringLiteral("LabelAddMargin"));
    auto *leftCaption = new QLabel(QStringLiteral("Left"), this);
    leftCaption->setObjectName(QStringLiteral("LabelLeftMargin"));
    auto *topCaption = new QLabel(QStringLiteral("Top"), this);
    topCaption->setObjectName(QStringLiteral("LabelTopMargin"));
    EditLeftMargin = new QLineEdit(this);
    EditTopMargin = new QLineEdit(this);
    connect(EditLeftMargin, &QLineEdit::textChanged, this, [this] { EditMarginChange(); });
    connect(EditTopMargin, &QLineEdit::textChanged, this, [this] { EditMarginChange(); });
    EditTopMargin->installEventFilter(this);

    ButtonPrint = new TClickImage(this);
    ButtonPrint->hide();

    MemberGrid = new THVStringGrid(this);
    MemberGrid->setFrameShape(QFrame::NoFrame);
    MemberGrid->FixedRows = 1;
    MemberGrid->hide();
    connect(MemberGrid, &THVStringGrid::OnClickCell, this, [this](int row, int col) { MemberGridClickCell(row, col); });

    BarcodeGrid = new THVStringGrid(this);
    BarcodeGrid->setFrameShape(QFrame::NoFrame);
    BarcodeGrid->setShowGrid(false);
    BarcodeGrid->OnDrawCell = [this](QPainter &p, const QRect &r, int c, int row) {
        return drawSheetCell(p, r, c, row);
    };
    BarcodeGrid->hide();

    LabelSelectionPrompt = new QLabel(this);
    LabelSelectionPrompt->setAlignment(Qt::AlignCenter);
    QFont promptFont = LabelSelectionPrompt->font();
    promptFont.setPointSize(14);
    LabelSelectionPrompt->setFont(promptFont);
    LabelSelectionPrompt->hide();

    ButtonHelp = new TClickImage(this);
    ButtonHelp->setObjectName(QStringLiteral("ButtonHelp"));
    ButtonMaximize = new TClickImage(this);
    ButtonMaximize->setObjectName(QStringLiteral("ButtonMaximize"));
    ButtonClose = new TClickImage(this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    LabelVersion = new QLabel(this);
    LabelVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // The image buttons show image 1 of their list while pressed.
    auto wireButton = [this](TClickImage *button, std::function<TImageList *()> list, std::function<void()> click) {
        // The list is asked for at each press and release, so il is read afresh. If it is null at
        // that moment the button keeps the picture it has.
        connect(button, &TClickImage::OnMouseDown, this, [list, button](Qt::MouseButton, int, int) {
            if (TImageList *l = list())
                l->Draw(button, 1);
        });
        connect(button, &TClickImage::OnMouseUp, this, [list, button](Qt::MouseButton, int, int) {
            if (TImageList *l = list())
                l->Draw(button, 0);
        });
        connect(button, &TClickImage::OnClick, this, std::move(click));
    };
    wireButton(
        ButtonClose, [] { return il ? il->ButtonSystemClose : nullptr; }, [this] { ButtonCloseClick(); });
    wireButton(
        ButtonMaximize, [] { return il ? il->ButtonSystemMaximize : nullptr; }, [this] { ButtonMaximizeClick(); });
    wireButton(
        ButtonHelp, [] { return il ? il->ButtonSystemHelp : nullptr; }, [this] { ButtonHelpClick(); });
    wireButton(
        ButtonPrint, [] { return il ? il->ButtonPrint : nullptr; }, [this] { ButtonPrintClick(); });
    if (il) {
        il->ButtonPrint->Draw(ButtonPrint, 0);
        il->ButtonSystemClose->Draw(ButtonClose, 0);
        il->ButtonSystemMaximize->Draw(ButtonMaximize, 0);
        il->ButtonSystemHelp->Draw(ButtonHelp, 0);
    }

    // The frame: three pictures along the top, one down each side, three
    // along the bottom. They move and size the borderless window.
    for (int i = 0; i < 8; ++i) {
        auto *picture = new QLabel(this);
        picture->setAutoFillBackground(true);
        QPalette p = picture->palette();
        p.setColor(QPalette::Window, i < 3 ? QColor(0xF2, 0xF2, 0xF2) : QColor(0xE6, 0xE6, 0xE6));
        picture->setPalette(p);
        // Without tracking, moves arrive only while a button is held, and BGMouseMove() could not
        // find the edge zones before the press that needs them.
        picture->setMouseTracking(true);
        picture->installEventFilter(this);
        // Keeps the picture beneath the controls that overlap it, such as the title buttons, which
        // would otherwise be covered and get no clicks.
        picture->lower();
        FramePictures.append(picture);
    }
    if (il && il->FrameTopLeft->Count() > 0)
        il->FrameTopLeft->Draw(FramePictures[0], 0);
    layoutControls();
}

// Places the controls by hand from the window's width and height, at the end of createControls()
// and again on each resize. Later positions build on earlier ones, so the order matters: the
// output box limits the strips on the right, the strips give row2, row2 and the box give row3, and
// the list takes what is left below.
void TvlmBarcodeForm::layoutControls()
{
    // The constructor sizes the window before the controls are made; a layout at that point would
    // have nothing to place.
    if (!MemberGrid)
        return;
    const int w = width();
    const int h = height();
    const int margin = 20;
    // Frame pictures.
    if (FramePictures.size() == 8) {
        // The outer pieces are 220 wide and the middle one takes the rest, 460 at a width of 900.
        // qMax() keeps it from turning negative below 440.
        FramePictures[0]->setGeometry(0, 0, 220, TopBarHeight);
        FramePictures[1]->setGeometry(220, 0, qMax(0, w - 440), TopBarHeight);
        FramePictures[2]->setGeometry(w - 220, 0, 220, TopBarHeight);
        FramePictures[3]->setGeometry(0, TopBarHeight, EdgeZone / 2, h - TopBarHeight - EdgeZone / 2);
        FramePictures[4]->setGeometry(w - EdgeZone / 2, TopBarHeight, EdgeZone / 2, h - TopBarHeight - EdgeZone / 2);
        FramePictures[5]->setGeometry(0, h - EdgeZone / 2, 220, EdgeZone / 2);
        FramePictures[6]->setGeometry(220, h - EdgeZone / 2, qMax(0, w - 440), EdgeZone / 2);
        FramePictures[7]->setGeometry(w - 220, h - EdgeZone / 2, 220, EdgeZone / 2);
    }
    ButtonClose->setGeometry(w - 55, 0, 50, 50);
    ButtonMaximize->setGeometry(w - 105, 0, 50, 50);
    ButtonHelp->setGeometry(w - 155, 0, 50, 50);

    // Choice groups on the right, strips to their left.
    const int groupW = 190;
    GroupBoxOutput->setGeometry(w - margin - groupW, TopBarHeight + 5, groupW, 170);
    GroupBoxA4->setGeometry(10, 20, groupW - 20, 50);
    RadioButton3x8->setGeometry(10, 22, 70, 22);
    RadioButton3x7->setGeometry(90, 22, 70, 22);
    RadioButtonBib->setGeometry(10, 78, groupW - 20, 22);
    RadioButtonBib2->setGeometry(10, 104, groupW - 20, 22);
    RadioButtonDymo->setGeometry(10, 130, groupW - 20, 22);

    const int stripTop = TopBarHeight + 10;
    const int stripH = StripRowHeight + GenderScrollBar->sizeHint().height();
    const int ageLeft = margin + 160;
    // At a width of 900 the output box starts at 690, so the age strip runs from 180 for 500
    // pixels and the club strip from 20 for 660.
    GenderPanel->setGeometry(margin, stripTop, ageLeft - 10 - margin, stripH);
    AgePanel->setGeometry(ageLeft, stripTop, qMax(10, GroupBoxOutput->x() - 10 - ageLeft), stripH);
    ClubPanel->setGeometry(margin, stripTop + stripH + 10, qMax(10, GroupBoxOutput->x() - 10 - margin), stripH);
    for (QWidget *panel : {GenderPanel, AgePanel, ClubPanel}) {
        // The grid inside the panel has scroll bars of its own; findChild() prefers the most
        // direct child, which is the strip's separate bar.
        auto *bar = panel->findChild<QScrollBar *>();
        bar->setGeometry(0, StripRowHeight, panel->width(), stripH - StripRowHeight);
    }
    LabelNoGender->setGeometry(GenderPanel->geometry());
    LabelNoAge->setGeometry(AgePanel->geometry());
    LabelNoClub->setGeometry(ClubPanel->geometry());

    const int row2 = ClubPanel->geometry().bottom() + 10;
    GroupBox1->setGeometry(margin, row2, 170, 50);
    RadioButtonBarcode->setGeometry(10, 22, 75, 22);
    RadioButtonNumber->setGeometry(90, 22, 75, 22);
    GroupBoxPage->setGeometry(margin + 180, row2, 190, 50);
    RadioButtonContinuous->setGeometry(10, 22, 90, 22);
    RadioButtonAgeGender->setGeometry(100, 22, 85, 22);
    if (auto *c = findChild<QLabel *>(QStringLiteral("LabelAddMargin")))
        c->setGeometry(margin + 380, row2, 80, 20);
    if (auto *c = findChild<QLabel *>(QStringLiteral("LabelLeftMargin")))
        c->setGeometry(margin + 380, row2 + 24, 30, 22);
    EditLeftMargin->setGeometry(margin + 410, row2 + 24, 40, 22);
    if (auto *c = findChild<QLabel *>(QStringLiteral("LabelTopMargin")))
        c->setGeometry(margin + 460, row2 + 24, 30, 22);
    EditTopMargin->setGeometry(margin + 490, row2 + 24, 40, 22);

    // Starts below whichever reaches lower, the row of boxes or the output box. With scroll bars
    // 16 high, row2 is 163 and gives 223, while the box ends at 224 and gives 234, so row3 is 234.
    const int row3 = qMax(row2 + 60, GroupBoxOutput->geometry().bottom() + 10);
    LabelFilter->setGeometry(margin, row3, 50, 24);
    EditFilter->setGeometry(margin + 55, row3, 160, 24);
    CheckBoxHidePrinted->setGeometry(margin + 230, row3, 230, 24);
    CheckBoxAgeGenderGroup->setGeometry(margin + 465, row3, 160, 24);
    CheckBoxPreview->setGeometry(margin + 630, row3, 80, 24);
    ButtonPrint->setGeometry(w - margin - 110, row3 - 13, 110, 50);

    const int listTop = row3 + 45;
    // In a window 600 high with the list starting at 279, this leaves 286 pixels, the last 35
    // being kept for the version label. The list does not get lower than 50.
    const QRect list(margin, listTop, w - 2 * margin, qMax(50, h - listTop - 35));
    MemberGrid->setGeometry(list);
    BarcodeGrid->setGeometry(list);
    LabelSelectionPrompt->setGeometry(list);
    LabelVersion->setGeometry(w - 260, h - 30, 240, 22);
    for (QLabel *p : std::as_const(FramePictures))
        p->lower();
}

void TvlmBarcodeForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
    // The helpers are made after the controls and may still be missing. They are updated after the
    // layout because it has just given the panels their new widths.
    for (TScrollBarSetup *s : {m_genderScroller.get(), m_ageScroller.get(), m_clubScroller.get()})
        if (s)
            s->UpdateScrollBar();
}

// ---------------------------------------------------------------------------
// Opening and closing

void TvlmBarcodeForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TvlmBarcodeForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    FormClose();
}

// Printed flags are loaded into the store's records first, since the member list filters on them.
// Saved settings are then put back, the entries are matched to the store, and the strips and lists
// are built from those entries. RebuildChoices() drops the ticks, so no member is listed until the
// user has ticked a gender, an age group and a club.
void TvlmBarcodeForm::FormShow()
{
    LoadPrintedList();
    if (il) {
        il->ButtonSystemClose->Draw(ButtonClose, 0);
        il->ButtonSystemMaximize->Draw(ButtonMaximize, 0);
        il->ButtonSystemHelp->Draw(ButtonHelp, 0);
    }
    // EditMarginChange() stores both margins at once. Without this guard, setting the left one
    // would hand the old top text to TRegForm before the line for the top margin reads it.
    Loading = true;
    if (TRegForm) {
        EditLeftMargin->setText(TRegForm->BarcodeLeftMargin);
        EditTopMargin->setText(TRegForm->BarcodeTopMargin);
        // The saved value is the button's caption. A renamed caption would no longer match values
        // saved before, and the choice already checked would then stay.
        if (!TRegForm->BarcodePageBreak.isEmpty()) {
            for (QRadioButton *b : {RadioButtonContinuous, RadioButtonAgeGender})
                if (b->text() == TRegForm->BarcodePageBreak)
                    b->setChecked(true);
        }
        if (!TRegForm->BarcodeOutputType.isEmpty()) {
            for (QRadioButton *b : {RadioButton3x8, RadioButton3x7, RadioButtonBib, RadioButtonBib2, RadioButtonDymo})
                if (b->text() == TRegForm->BarcodeOutputType)
                    b->setChecked(true);
        }
        (TRegForm->PrintIDAsBarcode ? RadioButtonBarcode : RadioButtonNumber)->setChecked(true);
    }
    // Has to be cleared before the calls below, because RebuildChoices() and RefreshGrids() return
    // at once while it is set.
    Loading = false;
    SyncEntries();
    RadioButtonClick();
    RebuildChoices();
    MemberGridNeedsRebuild = true;
    RefreshGrids();
    DymoWarningArmed = true;
    TvlmWebForm::ShowVersionLabel(LabelVersion);
}

void TvlmBarcodeForm::FormClose()
{
    // The callback is moved out of the member before it runs, so it is called once, and a new
    // callback that it installs for the next opening is not wiped afterwards.
    if (ReturnCallback) {
        auto callback = std::move(ReturnCallback);
        ReturnCallback = nullptr;
        callback(ReturnData);
    }
}

// ---------------------------------------------------------------------------
// Entries and choices

void TvlmBarcodeForm::SyncEntries()
{
    // Without a store the entries stay as they were. Otherwise they are matched by membership
    // number and not by the record's address, so a reloaded member keeps its key and its Generate
    // tick: the entry for 17 is just pointed at the new record for 17.
    if (!vlmMemberDataForm)
        return;
    // A member whose number is empty or "0" gets no entry, and one whose number has become so
    // loses the entry it had.
    auto usable = [](const QString &number) { return !number.isEmpty() && number != QLatin1String("0"); };
    QSet<const s_member_data *> inStore;
    for (const s_member_data_ptr &m : std::as_const(vlmMemberDataForm->MemberList)) {
        if (!m)
            continue;
        inStore.insert(m.get());
        // Each member of the store searches the entries from the start, so the work grows with the
        // square of the number of members.
        auto it = std::find_if(Entries.begin(), Entries.end(), [&](const std::unique_ptr<s_barcode_member> &e) {
            return e->member && e->member->membershipnumber == m->membershipnumber;
        });
        if (it != Entries.end()) {
            (*it)->member = m;
            if (!usable(m->membershipnumber))
                Entries.erase(it);
        } else if (usable(m->membershipnumber)) {
            auto entry = std::make_unique<s_barcode_member>();
            entry->member = m;
            // Keys only count upwards here, so a grid row left from an entry that is gone finds
            // nothing in m_entryByKey, and not some other member.
            entry->key = m_nextEntryKey++;
            Entries.push_back(std::move(entry));
        }
    }
    // An entry whose member left the store would point at a discarded record.
    std::erase_if(Entries, [&](const std::unique_ptr<s_barcode_member> &e) {
        return !e->member || !inStore.contains(e->member.get());
    });
    // The map holds bare pointers to objects that Entries owns, so it has to be made again
    // whenever entries may have been removed or added.
    QHash<quint64, s_barcode_member *> byKey;
    byKey.reserve(qsizetype(Entries.size()));
    for (const auto &e : Entries)
        byKey.insert(e->key, e.get());
    // Rows of entries that left must not be built on: the list is made again.
    for (auto it = m_entryByKey.cbegin(); it != m_entryByKey.cend(); ++it)
        if (!byKey.contains(it.key())) {
            // One missing key settles it. New entries don't raise the flag here, so a caller that
            // wants them listed sets it as well.
            MemberGridNeedsRebuild = true;
            break;
        }
    m_entryByKey = std::move(byKey);
}

// Finds the entry through the key kept on the row's ID cell, so the order of the rows need not
// follow Entries. The title row carries no key, and the key of a removed entry is not in the map;
// both give null, which callers have to check.
s_barcode_member *TvlmBarcodeForm::EntryAtRow(int row) const
{
    const QTableWidgetItem *cell = MemberGrid->Cell(0, row);
    if (!cell)
        return nullptr;
    const QVariant key = cell->data(EntryKeyRole);
    return key.isValid() ? m_entryByKey.value(key.toULongLong(), nullptr) : nullptr;
}

// Collects the values that occur among the entries and starts the lists unticked. A member without
// a gender or age group adds nothing there and matches no cell, so it does not appear in the
// member list, while an empty club counts as "No Club".
void TvlmBarcodeForm::BuildValueLists()
{
    QStringList genders, ages, clubs;
    for (const auto &e : Entries) {
        if (!e->member)
            continue;
        if (!e->member->gender.isEmpty())
            genders.append(e->member->gender);
        if (!e->member->agegroup.isEmpty())
            ages.append(e->member->agegroup);
        clubs.append(e->member->club.isEmpty() ? NoClub : e->member->club);
    }
    RemoveDuplicateStrings(genders);
    RemoveDuplicateStrings(ages);
    SortNumericStrings(ages);
    RemoveDuplicateStrings(clubs);
    // Added after the sorting so that it stays at index 0, where SelectionGridClick() looks for
    // it. An empty list gets none, so that a count of 0 still tells FillChoiceStrip() there is no
    // data.
    if (!ages.isEmpty())
        ages.prepend(All);
    if (!clubs.isEmpty())
        clubs.prepend(All);
    // Ticked holds one flag per item at the same index, so the two lists must always be replaced
    // together.
    auto fill = [](TBarcodeValueList &list, const QStringList &items) {
        list.Items = items;
        list.Ticked = QList<bool>(items.size(), false);
    };
    fill(GenderList, genders);
    fill(AgeList, ages);
    fill(ClubList, clubs);
}

// Pairs a strip with its values by comparing pointers. Any other grid gives null, which the
// callers here check before going on.
TBarcodeValueList *TvlmBarcodeForm::listOfStrip(const THVStringGrid *strip)
{
    if (strip == GenderGrid)
        return &GenderList;
    if (strip == AgeGrid)
        return &AgeList;
    if (strip == ClubGrid)
        return &ClubList;
    return nullptr;
}

// Turns a value list into one row with a column per value, or swaps the panel for its "no data"
// label when the list is empty. The grid is made as wide as its columns together, even beyond the
// panel, which clips it; the scroll bar is updated afterwards because that width has changed.
void TvlmBarcodeForm::FillChoiceStrip(THVStringGrid *strip)
{
    TBarcodeValueList *list = listOfStrip(strip);
    if (!list)
        return;
    QWidget *panel = strip->parentWidget();
    QLabel *none = strip == GenderGrid ? LabelNoGender : (strip == AgeGrid ? LabelNoAge : LabelNoClub);
    TScrollBarSetup *scroller =
        strip == GenderGrid ? m_genderScroller.get() : (strip == AgeGrid ? m_ageScroller.get() : m_clubScroller.get());
    if (list->Count() == 0) {
        panel->hide();
        none->show();
        return;
    }
    panel->show();
    none->hide();
    const bool club = strip == ClubGrid;
    strip->SetRowCount(1);
    strip->SetColCount(list->Count());
    strip->SetRowHeights(0, StripRowHeight);
    const QFontMetrics metrics(strip->font());
    int total = 0;
    for (int c = 0; c < list->Count(); ++c) {
        // Cells are 26 pixels wide, or 101 for clubs, unless the text is longer: 30 pixels of text
        // in the age strip give a cell of 50. The first club cell, "All", is fitted to its text in
        // either case, so it is not padded out to a club's width.
        int width = club ? 101 : 26;
        const int text = metrics.horizontalAdvance(list->Items[c]);
        if (width < text || (club && c == 0))
            width = text + 20;
        strip->SetColWidths(c, width);
        strip->SetCells(c, 0, list->Items[c]);
        total += width;
    }
    strip->setGeometry(0, 0, total, StripRowHeight);
    if (scroller)
        scroller->UpdateScrollBar();
    strip->viewport()->update();
}

// Starts the strips afresh from the entries, which drops the user's ticks. Call SyncEntries()
// before it, and afterwards RefreshGrids() with MemberGridNeedsRebuild set, or the member list
// still follows the old ticks.
void TvlmBarcodeForm::RebuildChoices()
{
    if (Loading)
        return;
    BuildValueLists();
    FillChoiceStrip(GenderGrid);
    FillChoiceStrip(AgeGrid);
    FillChoiceStrip(ClubGrid);
}

bool TvlmBarcodeForm::drawStripCell(THVStringGrid *strip, QPainter &painter, const QRect &rect, int col, int)
{
    const TBarcodeValueList *list = listOfStrip(strip);
    if (!list || col < 0 || col >= list->Count())
        return true;
    // Club cells leave their leftmost pixel unpainted, which sets neighbours apart.
    QRect r = rect;
    if (strip == ClubGrid)
        r.setLeft(r.left() + 1);
    TImageList *images = il ? (strip == ClubGrid ? il->FieldEventSelection : il->FieldSelection) : nullptr;
    // Picture 0 is the ticked face and picture 1 the unticked one. Without il or the picture, a
    // flat green or grey shows the state instead.
    const QPixmap face = images ? images->GetBitmap(list->Ticked[col] ? 0 : 1) : QPixmap();
    if (!face.isNull())
        painter.drawPixmap(r, face);
    else
        painter.fillRect(r, list->Ticked[col] ? QColor(0x4C, 0xAF, 0x50) : QColor(0xDD, 0xDD, 0xDD));
    // Keeps the strip's font and pen from carrying over to whatever is drawn next with this
    // painter.
    painter.save();
    painter.setFont(strip->font());
    painter.setPen(Qt::black);
    painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, list->Items[col]);
    painter.restore();
    return true;
}

// Flips one cell and then brings "All" into line where the strip has it. With "All", 10 and 12,
// ticking 10 leaves "All" off because 12 is off, ticking 12 too switches it on, and a click on
// "All" then clears the other two. The gender strip has no such cell, so its values are
// independent.
void TvlmBarcodeForm::SelectionGridClick(THVStringGrid *strip, int col)
{
    TBarcodeValueList *list = listOfStrip(strip);
    if (!list || col < 0 || col >= list->Count())
        return;
    list->Ticked[col] = !list->Ticked[col];
    if (strip != GenderGrid && list->Count() > 0 && list->Items[0] == All) {
        if (col == 0)
            for (int i = 1; i < list->Count(); ++i)
                list->Ticked[i] = list->Ticked[0];
        bool every = true;
        for (int i = 1; i < list->Count(); ++i)
            every = every && list->Ticked[i];
        list->Ticked[0] = every;
    }
    strip->viewport()->update();
    MemberGridNeedsRebuild = true;
    RefreshGrids();
}

int TBarcodeValueList::IndexOf(const QString &value) const
{
    // The lists merge values that differ only in letter case.
    for (int i = 0; i < Count(); ++i)
        if (Items[i].compare(value, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The club list is recognised by its address, so the member itself has to be passed: with a copy,
// an empty club would not be looked up as "No Club". A value missing from the list counts as not
// ticked.
bool TvlmBarcodeForm::IsValueTicked(const TBarcodeValueList &list, const QString &value) const
{
    const int i = list.IndexOf(&list == &ClubList && value.isEmpty() ? NoClub : value);
    return i >= 0 && list.Ticked[i];
}

// Changes the flags only, "All" included. The strips are not repainted and the member list is not
// marked for rebuilding, so the caller has to see to both.
void TvlmBarcodeForm::ClearAllTicks()
{
    for (TBarcodeValueList *list : {&GenderList, &AgeList, &ClubList})
        for (bool &t : list->Ticked)
            t = false;
}

// ---------------------------------------------------------------------------
// Member list

void TvlmBarcodeForm::BuildMemberGrid()
{
    // Cuts the grid down to the title row and adds a row for each entry that passes the filters.
    // Generate ticks are read from the entries, so they outlast the rebuild, also for members that
    // are filtered out for a while.
    const QString search = EditFilter->text();
    MemberGrid->ClearCells();
    MemberGrid->SetRowCount(1);
    MemberGrid->SetColCount(7);
    // The column numbers are used elsewhere too: 0 carries the entry key and 6 the Generate box. A
    // new order here has to reach EntryAtRow(), UpdateGenerateHeader() and MemberGridClickCell().
    static const char *titles[7] = {"ID", "Firstname", "Surname", "Age", "Gender", "Club", "Generate"};
    static const int widths[7] = {75, 120, 120, 80, 80, 120, 80};
    for (int c = 0; c < 7; ++c) {
        MemberGrid->SetCells(c, 0, QString::fromLatin1(titles[c]));
        MemberGrid->SetColWidths(c, widths[c]);
        QFont bold = MemberGrid->font();
        bold.setBold(true);
        MemberGrid->SetCellFont(c, 0, bold);
    }
    for (const auto &e : Entries) {
        if (!e->member)
            continue;
        const s_member_data &m = *e->member;
        // The three strips must all match, a printed member drops out while "Hide previously
        // printed members" is checked, and the search text may stand anywhere in the first name or
        // the surname, whatever its case. The membership number is not searched.
        e->visible = IsValueTicked(GenderList, m.gender) && IsValueTicked(AgeList, m.agegroup) &&
                     IsValueTicked(ClubList, m.club) && (!CheckBoxHidePrinted->isChecked() || !m.printed) &&
                     (search.isEmpty() || m.firstname.contains(search, Qt::CaseInsensitive) ||
                      m.surname.contains(search, Qt::CaseInsensitive));
        if (!e->visible)
            continue;
        // The count before growing is the index of the new row: with just the title row it is 1,
        // so the first member goes to row 1.
        const int r = MemberGrid->RowCount();
        MemberGrid->SetRowCount(r + 1);
        MemberGrid->SetCells(0, r, m.membershipnumber);
        MemberGrid->SetCells(1, r, m.firstname);
        MemberGrid->SetCells(2, r, m.surname);
        MemberGrid->SetCells(3, r, m.agegroup);
        MemberGrid->SetCells(4, r, m.gender);
        MemberGrid->SetCells(5, r, m.club);
        if (QTableWidgetItem *cell = MemberGrid->Cell(0, r))
            cell->setData(EntryKeyRole, QVariant::fromValue(e->key));
        MemberGrid->AddCheckBox(6, r, e->generate ? Qt::Checked : Qt::Unchecked);
    }
    MemberGrid->AddCheckBox(6, 0, Qt::Unchecked);
    UpdateGenerateHeader();
    // Rows were added in the order of Entries, so the sorting in force is applied again. A
    // negative SortColumn falls back to the ID column.
    MemberGrid->SortByColumn(MemberGrid->SortColumn < 0 ? 0 : MemberGrid->SortColumn, MemberGrid->SortAscending);
}

// Sets the title box from the rows now in the list: of 5 rows, 5 ticked give checked, none gives
// unchecked and 2 give partially checked. It has to run after a row's box changes, since the title
// box does not follow by itself.
void TvlmBarcodeForm::UpdateGenerateHeader()
{
    int ticked = 0;
    const int rows = MemberGrid->RowCount() - MemberGrid->FixedRows;
    for (int r = MemberGrid->FixedRows; r < MemberGrid->RowCount(); ++r)
        if (MemberGrid->CheckBoxState(6, r) == Qt::Checked)
            ++ticked;
    MemberGrid->SetCheckBoxState(6, 0,
                                 ticked == rows ? Qt::Checked : (ticked == 0 ? Qt::Unchecked : Qt::PartiallyChecked));
}

// Brings both lists up to date. The member list is made again only when flagged, the label sheet
// on each call that gets past the guard. While Loading is set it returns with the flag still up,
// so the rebuild is put off to the first call after loading and not lost.
void TvlmBarcodeForm::RefreshGrids()
{
    if (Loading)
        return;
    if (MemberGridNeedsRebuild) {
        MemberGridNeedsRebuild = false;
        BuildMemberGrid();
    }
    BuildBarcodeGrid();
    GroupBoxPage->setVisible(CheckBoxAgeGenderGroup->isChecked());
}

// A click on a row's Generate box flips that member, one on the title's box flips the listed rows
// together, and one on another title sorts. Ticks are written to the entry as well as the box,
// because the boxes are thrown away at the next rebuild. Clicks on other cells change no data but
// still refresh the sheet.
void TvlmBarcodeForm::MemberGridClickCell(int row, int col)
{
    if (row < 0 || col < 0)
        return;
    if (col == 6 && row >= MemberGrid->FixedRows) {
        s_barcode_member *entry = EntryAtRow(row);
        const bool now = MemberGrid->CheckBoxState(6, row) != Qt::Checked;
        MemberGrid->SetCheckBoxState(6, row, now ? Qt::Checked : Qt::Unchecked);
        if (entry)
            entry->generate = now;
        UpdateGenerateHeader();
    } else if (col == 6) {
        // Partially checked also counts as not checked, so with 2 of 5 rows ticked the first click
        // ticks all five and the next clears them. Members filtered out of the list keep the tick
        // they have.
        const bool now = MemberGrid->CheckBoxState(6, 0) != Qt::Checked;
        for (int r = MemberGrid->FixedRows; r < MemberGrid->RowCount(); ++r) {
            MemberGrid->SetCheckBoxState(6, r, now ? Qt::Checked : Qt::Unchecked);
            if (s_barcode_member *entry = EntryAtRow(r))
                entry->generate = now;
        }
        UpdateGenerateHeader();
    } else if (row < MemberGrid->FixedRows) {
        // Sorting changes the order of the rows but none of the entries, so the sheet is made
        // again and the member list is not.
        MemberGrid->SortByTitleClick(col);
        MemberGridClickSort(col);
        return;
    }
    RefreshGrids();
}

void TvlmBarcodeForm::MemberGridClickSort(int)
{
    BuildBarcodeGrid();
}

void TvlmBarcodeForm::EditFilterChange()
{
    MemberGridNeedsRebuild = true;
    RefreshGrids();
}

// Enter leaves the box and keeps the search. Escape empties it first, and if there was text,
// clear() sends textChanged, which lists the members again through EditFilterChange().
void TvlmBarcodeForm::EditFilterKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        EditFilter->clearFocus();
    } else if (key == Qt::Key_Escape) {
        EditFilter->clear();
        EditFilter->clearFocus();
    }
}

void TvlmBarcodeForm::EditMarginKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
        EditTopMargin->clearFocus();
}

// Hands both texts over as typed, whichever of the two was edited. The margins play no part in
// choosing members, so the member list is not flagged for rebuilding.
void TvlmBarcodeForm::EditMarginChange()
{
    if (Loading)
        return;
    if (TRegForm) {
        TRegForm->SetBarcodeLeftMargin(EditLeftMargin->text());
        TRegForm->SetBarcodeTopMargin(EditTopMargin->text());
    }
    RefreshGrids();
}

void TvlmBarcodeForm::CheckBoxPreviewClick()
{
    // The sheet and the member list share the list area.
    if (LabelCount > 0) {
        // Opposite conditions keep one of the two visible and the other hidden. With a LabelCount
        // of 0 neither is touched, and only the refresh below runs.
        MemberGrid->setVisible(!CheckBoxPreview->isChecked());
        BarcodeGrid->setVisible(CheckBoxPreview->isChecked());
    }
    RefreshGrids();
}

// The check box takes part in the filter of BuildMemberGrid(), so refreshing the sheet alone would
// leave the wrong members listed.
void TvlmBarcodeForm::CheckBoxHidePrintedClick()
{
    MemberGridNeedsRebuild = true;
    RefreshGrids();
}

// The refresh also shows or hides the page break box, which is offered only while grouping is on.
void TvlmBarcodeForm::CheckBoxAgeGenderGroupClick()
{
    MemberGridNeedsRebuild = true;
    RefreshGrids();
}

// ---------------------------------------------------------------------------
// Printed-label list

QString TvlmBarcodeForm::GetPrintedListPath() const
{
    // The file name is joined on without a separator, so the folder has to end with one.
    return GetUserDataFolder() + QStringLiteral("barcode_printed.dat");
}

// Writes one record of key and value pairs per entry, so a member without a usable number, having
// no entry, is not saved. The words "true" and "false" must stay as they are, since
// ApplyPrintedFlag() accepts no others. A failed write is only logged, and the flags in memory
// remain.
void TvlmBarcodeForm::SavePrintedList()
{
    QList<QByteArray> records;
    for (const auto &e : Entries) {
        if (!e->member)
            continue;
        QByteArray record;
        TvlmMemberDataForm::AppendPair(record, "id", e->member->membershipnumber);
        TvlmMemberDataForm::AppendPair(record, "guid", e->member->guid);
        TvlmMemberDataForm::AppendPair(record, "printed",
                                       e->member->printed ? QStringLiteral("true") : QStringLiteral("false"));
        records.append(record);
    }
    if (!TvlmMemberDataForm::SaveDataFile(GetPrintedListPath(), QByteArrayLiteral("bcp1"), records, false))
        qCWarning(lcBarcodes) << "printed-label list not written" << GetPrintedListPath();
}

// Reads the file that SavePrintedList() writes and puts the flags into the store's records, not
// into the entries, so it can run before SyncEntries(). Members the file does not mention keep the
// flag they have.
void TvlmBarcodeForm::LoadPrintedList()
{
    const QString path = GetPrintedListPath();
    // Opening for reading would create a missing file.
    if (!QFileInfo::exists(path))
        return;
    clFile file;
    if (!file.OpenRead(path))
        return;
    QByteArray line;
    // The tag line is not compared: any first line is skipped.
    if (TvlmMemberDataForm::ReadDataLine(file, line)) {
        while (TvlmMemberDataForm::ReadDataLine(file, line)) {
            QByteArray text = TvlmMemberDataForm::DecodeDataLine(line);
            // Declared inside the loop so that a field missing from one record stays empty and
            // does not take the value from the line before.
            QString id, guid, printed;
            // Fields come in pairs, for example id, 17, printed, true. They are told apart by
            // their key, so their order does not matter and unknown keys are passed over.
            while (!text.isEmpty()) {
                QByteArray key, value;
                clFile::NextCsvField(text, key);
                clFile::NextCsvField(text, value);
                if (key == "id")
                    id = TvlmMemberDataForm::FieldText(value);
                else if (key == "guid")
                    guid = TvlmMemberDataForm::FieldText(value);
                else if (key == "printed")
                    printed = TvlmMemberDataForm::FieldText(value);
            }
            ApplyPrintedFlag(id, guid, printed);
        }
    }
    file.Close();
}

// The guid is tried first and the number only when that finds nobody, so a member whose number has
// changed is still found, and a record without a guid can match by number. A printed text other
// than "true" or "false" changes nothing, and neither does a record that fits no member.
void TvlmBarcodeForm::ApplyPrintedFlag(const QString &id, const QString &guid, const QString &printed)
{
    bool value = false;
    if (printed == QLatin1String("true"))
        value = true;
    else if (printed != QLatin1String("false"))
        return;
    if (!vlmMemberDataForm)
        return;
    s_member_data_ptr member = guid.isEmpty() ? nullptr : vlmMemberDataForm->FindMemberByGuid(guid);
    if (!member && !id.isEmpty())
        member = vlmMemberDataForm->FindMemberByNumber(id);
    if (member)
        member->printed = value;
}

// ---------------------------------------------------------------------------
// Window frame and title buttons

bool TvlmBarcodeForm::eventFilter(QObject *watched, QEvent *event)
{
    // Enter and Escape are consumed after handling, so the line edit does not get them; other keys
    // go on to it as usual. The top margin edit below differs: its keys are passed on even after
    // they were handled.
    if (watched == EditFilter && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        EditFilterKeyDown(key);
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    } else if (watched == EditTopMargin && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        EditMarginKeyDown(key);
    } else if (auto *picture = qobject_cast<QLabel *>(watched); picture && FramePictures.contains(picture)) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *me = static_cast<QMouseEvent *>(event);
            BGMouseDown(picture, me->globalPosition().toPoint(), me->button());
            return true;
        }
        // Qt keeps sending moves to the widget that was pressed until the release, so a drag goes
        // on after the pointer has left the picture.
        case QEvent::MouseMove:
            BGMouseMove(picture, static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
            return true;
        case QEvent::MouseButtonRelease:
            BGMouseUp();
            return true;
        case QEvent::MouseButtonDblClick:
            // Pictures 0 to 2 form the top bar; on the sides and the bottom a double click does
            // nothing. Qt sends this event in place of the second press, so no drag starts with
            // it.
            if (FramePictures.indexOf(picture) < 3)
                ButtonMaximizeClick();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TvlmBarcodeForm::mousePressEvent(QMouseEvent *event)
{
    DefaultMouseDown();
    QWidget::mousePressEvent(event);
}

void TvlmBarcodeForm::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

// Takes the focus from a control of this window when the user clicks beside the controls.
// focusWidget() covers the whole program, so the ancestor test leaves other windows' focus alone.
void TvlmBarcodeForm::DefaultMouseDown()
{
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
}

// Decides what a left press starts; BGMouseMove() then carries it out and BGMouseUp() ends it. The
// edge zones are those found by the last move without a drag. The top bar is tested first, so a
// press near its right end moves the window and does not resize it, and a maximised window does
// neither.
void TvlmBarcodeForm::BGMouseDown(QWidget *, const QPoint &globalPos, Qt::MouseButton button)
{
    DefaultMouseDown();
    if (button != Qt::LeftButton)
        return;
    m_offset = globalPos - geometry().topLeft();
    if (m_maximised)
        return;
    if (m_offset.y() < TopBarHeight) {
        m_moving = true;
    } else if (m_zoneRight || m_zoneBottom) {
        // The offset now means the distance to the dragged edge, so the edge does not jump to the
        // pointer. With the right edge at 999 and a press at 996 it is -3, and moving to 1096 puts
        // the edge at 1099.
        m_offset = QPoint(m_zoneRight ? globalPos.x() - geometry().right() : 0,
                          m_zoneBottom ? globalPos.y() - geometry().bottom() : 0);
        m_resizing = true;
    }
}

// The drag states come first, so the zones cannot change in the middle of a resize. Only with no
// drag under way and the window not maximised does a move look for the edges and set the zones and
// cursor for the next press.
void TvlmBarcodeForm::BGMouseMove(QWidget *picture, const QPoint &globalPos)
{
    if (m_moving) {
        picture->setCursor(Qt::ArrowCursor);
        // Keeps the gripped point under the pointer: pressed 30 right and 10 down from the corner,
        // a pointer at (530, 310) puts the corner at (500, 300).
        move(globalPos - m_offset);
    } else if (m_resizing) {
        const Qt::CursorShape shape =
            m_zoneRight && m_zoneBottom ? Qt::SizeFDiagCursor : (m_zoneBottom ? Qt::SizeVerCursor : Qt::SizeHorCursor);
        picture->setCursor(shape);
        QRect g = geometry();
        if (m_zoneRight)
            g.setRight(globalPos.x() - m_offset.x());
        if (m_zoneBottom)
            g.setBottom(globalPos.y() - m_offset.y());
        // Only the size is applied, so the top-left corner stays where it is. expandedTo() lifts
        // each side to the minimum separately: 700 by 800 becomes 900 by 800.
        resize(g.size().expandedTo(StartSize));
        for (TScrollBarSetup *s : {m_genderScroller.get(), m_ageScroller.get(), m_clubScroller.get()})
            s->UpdateScrollBar();
    } else if (m_maximised) {
        picture->setCursor(Qt::ArrowCursor);
    } else {
        const QPoint local = globalPos - geometry().topLeft();
        m_zoneBottom = local.y() >= height() - EdgeZone;
        m_zoneRight = local.x() >= width() - EdgeZone;
        picture->setCursor(m_zoneRight && m_zoneBottom ? Qt::SizeFDiagCursor
                           : m_zoneBottom              ? Qt::SizeVerCursor
                           : m_zoneRight               ? Qt::SizeHorCursor
                                                       : Qt::ArrowCursor);
    }
}

// Ends a move or a resize, whichever button is released. The edge zones are kept until the next
// move over the frame sets them again.
void TvlmBarcodeForm::BGMouseUp()
{
    for (QLabel *p : std::as_const(FramePictures))
        p->setCursor(Qt::ArrowCursor);
    m_moving = false;
    m_resizing = false;
}

// The state is kept in m_maximised and not in Qt's window state, so the other frame handlers have
// to test that flag. m_restoreGeometry has a meaning only while it is set. A change of size here
// leads to resizeEvent(), which lays the controls out again.
void TvlmBarcodeForm::ButtonMaximizeClick()
{
    if (m_maximised) {
        setGeometry(m_restoreGeometry);
        m_maximised = false;
    } else {
        m_restoreGeometry = geometry();
        setGeometry(GetMonitorRectAtPoint(geometry()));
        m_maximised = true;
    }
}

// Goes through closeEvent() to FormClose(), so the return callback runs as it does when the window
// is closed in another way.
void TvlmBarcodeForm::ButtonCloseClick()
{
    close();
}

void TvlmBarcodeForm::ButtonHelpClick()
{
    if (vlmSettingsForm)
        vlmSettingsForm->OpenWithShell(QString::fromLatin1(HelpAddress));
}
