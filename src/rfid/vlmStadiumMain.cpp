/*
 * Builds and runs the stadium counting window: a frameless screen made in code, eight wired gate
 * positions with their serial ports, and the settings file. The constructor makes only widgets,
 * timers and callbacks; FormShow takes over the radio handler and the repeat suppression time, and
 * the first TimerInit tick creates the readers, then loads settings and event. Wired reads enter
 * through ReaderTagRead and radio reads through the callbacks of Units, and both end in
 * ProcessTag. Combo boxes, lamps, channels and readers are arrays sharing one slot index, 0 to 7.
 * FormClose hands back the radio handler and the suppression time.
 */
#include "rfid/vlmStadiumMain.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/WindowShell.h"
#include "core/vlmImageLists.h"
#include "core/vlmRFIDHelp.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformSerialPortLook.h"
#include "race/RaceHubExchanges.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/vlmSharedRace.h"
#include "rfid/RFIDLongRangeReaders.h"
#include "rfid/vlmRFIDClouIoTInterface.h"
#include "rfid/vlmRFIDFDY8100UInterface.h"
#include "rfid/vlmRFIDR2000Interface.h"
#include "rfid/vlmRFIDZK105Interface.h"
#include "settings/vlmSettings.h"
#include "web/vlmWeb.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QValueAxis>

// Set by the first instance and cleared by its destructor. StadiumRadioHook finds the screen
// through it.
TvlmStadium *vlmStadium = nullptr;

namespace {

const char *const ModelTexts[5] = {"R2000", "ZK105", "FDY-8100U", "Integrated", "Integrated Fixed"};
// The slot order used throughout: the partner of slot s is s + 4, so North In is 0 and North In2
// is 4.
const char *const SlotNames[8] = {"North In",  "North Out",  "South In",  "South Out",
                                  "North In2", "North Out2", "South In2", "South Out2"};

// The timer is returned stopped, and its owner deletes it.
QTimer *makeTimer(QObject *owner, int ms, bool singleShot)
{
    auto *t = new QTimer(owner);
    t->setInterval(ms);
    t->setSingleShot(singleShot);
    return t;
}

QLabel *makeLamp(QWidget *parent)
{
    auto *lamp = new QLabel(parent);
    lamp->setFixedSize(14, 14);
    return lamp;
}

} // namespace

TvlmStadium::TvlmStadium(QWidget *owner) : TReturningScreen(QStringLiteral("Stadium"), owner)
{
    setObjectName(QStringLiteral("vlmStadium"));
    if (!vlmStadium)
        vlmStadium = this;
    // The window has no system frame; the title band and Shell provide moving, minimising,
    // maximising and closing.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setMinimumSize(800, 700);

    // TimerInit and TimerMinuteTick fire once per start; the others repeat until stopped. Nothing
    // may fire before its slot is connected below.
    TimerInit = makeTimer(this, 100, true);
    TimerPortCheck = makeTimer(this, 1000, false);
    TimerUpdate = makeTimer(this, 270, false);
    TimerFlash = makeTimer(this, 50, false);
    TimerMinuteTick = makeTimer(this, 10, true);
    connect(TimerInit, &QTimer::timeout, this, &TvlmStadium::TimerInitTimer);
    connect(TimerPortCheck, &QTimer::timeout, this, &TvlmStadium::LookForPorts);
    connect(TimerUpdate, &QTimer::timeout, this, &TvlmStadium::TimerUpdateTimer);
    connect(TimerFlash, &QTimer::timeout, this, &TvlmStadium::TimerFlashTimer);
    connect(TimerMinuteTick, &QTimer::timeout, this, &TvlmStadium::TimerMinuteTickTimer);

    // These callbacks have to be in place before LoadEvent runs, since loading reports its chart
    // points through them.
    Event.FindMember = &TvlmStadium::FindMember;
    Event.OnChartPoint = [this](const QString &label, int acc, int ins, int outs) {
        addChartPoint(label, acc, ins, outs);
    };
    Event.OnChartsCleared = [this] { clearCharts(); };
    // The two last values are not used; ProcessTag stamps the read with the clock itself.
    Units.OnTagRead = [this](int row, const QString &tag, quint32, quint8) { ProcessTag(nullptr, row, tag); };
    Units.OnUnitAnnounced = [this](const QString &serial) {
        // The grid must be rebuilt first, because the arrow is placed by the unit's row in it.
        FillUnitGrid();
        FlashUnitArrow(serial);
    };

    buildScreen();
    // With no arrow to blink, the first tick stops the timer again; FlashUnitArrow starts it when
    // needed.
    TimerFlash->start();
}

TvlmStadium::~TvlmStadium()
{
    // Covers a screen destroyed without FormClose. Otherwise the program's own radio handler would
    // stay replaced.
    if (m_handlerInstalled)
        RadioMessageHandler = m_savedRadioHandler;
    if (vlmStadium == this)
        vlmStadium = nullptr;
}

// ---------------------------------------------------------------------------
// Building the screen

QWidget *TvlmStadium::buildSlotBox(int slot, const QString &title)
{
    // The box has no parent yet; it gets one when buildScreen adds it to the grid of its side.
    auto *box = new QGroupBox(title);
    box->setObjectName(QStringLiteral("Slot%1").arg(slot));
    auto *grid = new QGridLayout(box);
    SerialCombos[size_t(slot)] = new QComboBox(box);
    ModelCombos[size_t(slot)] = new QComboBox(box);
    SlotLamps[size_t(slot)] = makeLamp(box);
    SlotPictures[size_t(slot)] = new QLabel(box);
    SlotPictures[size_t(slot)]->setFixedSize(48, 48);
    SlotPictures[size_t(slot)]->setScaledContents(true);
    grid->addWidget(new QLabel(QStringLiteral("Serial Port"), box), 0, 0);
    grid->addWidget(SerialCombos[size_t(slot)], 0, 1);
    grid->addWidget(SlotLamps[size_t(slot)], 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("RFID Module"), box), 1, 0);
    grid->addWidget(ModelCombos[size_t(slot)], 1, 1);
    grid->addWidget(SlotPictures[size_t(slot)], 0, 3, 2, 1);
    for (QComboBox *c : {SerialCombos[size_t(slot)], ModelCombos[size_t(slot)]})
        c->setMinimumWidth(130);
    // activated fires only for a choice by the user, not for setCurrentIndex. Code that sets a box
    // itself, such as LoadSettings, must therefore call the change handler to open the port.
    connect(SerialCombos[size_t(slot)], &QComboBox::activated, this, [this, slot] { ComboBoxSerialChange(slot); });
    connect(ModelCombos[size_t(slot)], &QComboBox::activated, this, [this, slot] { ComboBoxModuleChange(slot); });
    return box;
}

// Expects the base class to have set a vertical layout with the caption as its first item. The
// band takes that place and the caption moves into it.
void TvlmStadium::buildTitleBand()
{
    auto *outer = qobject_cast<QVBoxLayout *>(layout());
    Shell = new TWindowShell(this, true, true);
    auto *band = new QWidget(this);
    band->setFixedHeight(TWindowShell::TopBand);
    auto *row = new QHBoxLayout(band);
    row->setContentsMargins(0, 0, 0, 0);
    // The screen's caption moves into the band.
    if (QLayoutItem *item = outer->takeAt(0)) {
        if (QWidget *caption = item->widget()) {
            caption->setParent(band);
            // Lets presses on the caption fall through to what lies behind it, so the window can
            // be dragged there too.
            caption->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(caption);
        }
        // takeAt hands over only the layout item. The caption widget lives on under the band.
        delete item;
    }
    row->addStretch(1);
    LabelVersion = new QLabel(band);
    row->addWidget(LabelVersion);
    auto picture = [this, band, row](const char *name) {
        auto *b = new TClickImage(band);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(50, 50);
        b->setAlignment(Qt::AlignCenter);
        row->addWidget(b);
        return b;
    };
    auto takeFocus = [this] {
        // Losing the focus makes a QLineEdit emit editingFinished, so an event name still being
        // typed is taken over when one of these buttons is pressed.
        if (QWidget *w = focusWidget())
            w->clearFocus();
    };
    ButtonAntenna = picture("ButtonAntenna");
    ButtonSettings = picture("ButtonSettings");
    ButtonMinimize = picture("ButtonMinimize");
    ButtonMaximize = picture("ButtonMaximize");
    ButtonClose = picture("ButtonClose");
    Shell->BindPictureButton(ButtonSettings, &Til::ButtonSystemSettings, QStringLiteral("Settings"), takeFocus);
    Shell->BindPictureButton(ButtonMinimize, &Til::ButtonSystemMinimize, QStringLiteral("_"), takeFocus);
    Shell->BindPictureButton(ButtonMaximize, &Til::ButtonSystemMaximize, QStringLiteral("[]"));
    Shell->BindPictureButton(ButtonClose, &Til::ButtonSystemClose, QStringLiteral("X"), takeFocus);
    ButtonAntenna->setToolTip(QStringLiteral("Hub"));
    // This button is not bound to a fixed picture through Shell like the others: its image depends
    // on the hub's state as well as on the press, so it is drawn by drawHubButton.
    connect(ButtonAntenna, &TClickImage::OnMouseDown, this, [this, takeFocus](Qt::MouseButton, int, int) {
        HubButtonPressed = true;
        takeFocus();
        drawHubButton();
    });
    connect(ButtonAntenna, &TClickImage::OnMouseUp, this, [this](Qt::MouseButton, int, int) {
        HubButtonPressed = false;
        drawHubButton();
    });
    connect(ButtonAntenna, &TClickImage::OnClick, this, &TvlmStadium::ButtonAntennaClick);
    connect(ButtonSettings, &TClickImage::OnClick, this, &TvlmStadium::ButtonSettingsClick);
    connect(ButtonMinimize, &TClickImage::OnClick, this, [this] { showMinimized(); });
    connect(ButtonMaximize, &TClickImage::OnClick, Shell, &TWindowShell::ToggleMaximised);
    connect(ButtonClose, &TClickImage::OnClick, this, [this] { close(); });
    Shell->AttachBackground(band);
    outer->insertWidget(0, band);
    drawHubButton();
}

// Chooses among three image lists: no radio detected, radio detected, and radio detected with GPS
// lock. Image 1 is the pressed look and 0 the normal one. TimerUpdateTimer calls it every 270 ms
// while the screen is visible, so the button follows the hub without further signals.
void TvlmStadium::drawHubButton()
{
    TImageList *list = nullptr;
    if (il) {
        if (!TSerial || !TSerial->IsRadioDetected())
            list = il->ButtonSystemHubDisconnected;
        else
            list = HubUnit.gps_locked ? il->ButtonSystemHubGPSConnected : il->ButtonSystemHubConnected;
    }
    if (list)
        list->Draw(ButtonAntenna, HubButtonPressed ? 1 : 0);
    else
        ButtonAntenna->setText(QStringLiteral("Hub"));
}

void TvlmStadium::mousePressEvent(QMouseEvent *event)
{
    // Shell is given global positions, which do not shift when the window itself moves during a
    // drag.
    if (event->button() == Qt::LeftButton)
        Shell->MouseDown(event->globalPosition().toPoint());
    TReturningScreen::mousePressEvent(event);
}

void TvlmStadium::mouseMoveEvent(QMouseEvent *event)
{
    Shell->MouseMove(event->globalPosition().toPoint());
    TReturningScreen::mouseMoveEvent(event);
}

void TvlmStadium::mouseReleaseEvent(QMouseEvent *event)
{
    Shell->MouseUp();
    TReturningScreen::mouseReleaseEvent(event);
}

void TvlmStadium::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Only the title band reacts; a double click lower down belongs to the page.
    if (event->position().y() < TWindowShell::TopBand)
        Shell->ToggleMaximised();
    TReturningScreen::mouseDoubleClickEvent(event);
}

// Creates every widget once and hides or shows whole panels afterwards. The tab handlers are
// called last because they touch panels made all along the way.
void TvlmStadium::buildScreen()
{
    buildTitleBand();
    auto *outer = qobject_cast<QVBoxLayout *>(layout());
    auto *body = new QWidget(this);
    outer->addWidget(body, 1);
    auto *stack = new QStackedLayout(body);
    // StackAll keeps both layers visible, so the progress panel can lie over the page instead of
    // replacing it.
    stack->setStackingMode(QStackedLayout::StackAll);
    auto *main = new QWidget(body);
    auto *v = new QVBoxLayout(main);
    v->setContentsMargins(0, 0, 0, 0);

    // Status strips: the wired lamps or one image per radio unit.
    PanelStatusWired = new QWidget(main);
    auto *strip = new QHBoxLayout(PanelStatusWired);
    strip->addWidget(new QLabel(QStringLiteral("Status:"), PanelStatusWired));
    for (int side = 0; side < 2; ++side) {
        strip->addSpacing(12);
        strip->addWidget(new QLabel(side == 0 ? QStringLiteral("North:") : QStringLiteral("South:"), PanelStatusWired));
        // North gives slots 0, 1, 4, 5 and South gives 2, 3, 6, 7, in the order In, Out, In2,
        // Out2. The setup page below uses the same formula, so a status lamp and its slot box
        // belong to one slot.
        const int slotsOf[4] = {2 * side, 2 * side + 1, 2 * side + 4, 2 * side + 5};
        const char *const names[4] = {"In", "Out", "In2", "Out2"};
        for (int i = 0; i < 4; ++i) {
            StatusLamps[size_t(slotsOf[i])] = makeLamp(PanelStatusWired);
            strip->addWidget(StatusLamps[size_t(slotsOf[i])]);
            strip->addWidget(new QLabel(QString::fromLatin1(names[i]), PanelStatusWired));
        }
    }
    strip->addStretch(1);
    v->addWidget(PanelStatusWired);
    // One row with a column per radio unit, added by FillUnitGrid. It takes the place of the wired
    // strip when the Wireless tab is chosen.
    UnitGrid2 = new QTableWidget(1, 0, main);
    UnitGrid2->horizontalHeader()->hide();
    UnitGrid2->verticalHeader()->hide();
    UnitGrid2->setSelectionMode(QAbstractItemView::NoSelection);
    UnitGrid2->setFixedHeight(36);
    UnitGrid2->hide();
    v->addWidget(UnitGrid2);

    LabelNotRunning = new QLabel(QStringLiteral("Gates aren't running, hit the Start button in the Setup tab to kick "
                                                "things off"),
                                 main);
    LabelNotRunning->setAlignment(Qt::AlignCenter);
    v->addWidget(LabelNotRunning);

    auto *panels = new QWidget(main);
    auto *panelStack = new QVBoxLayout(panels);
    panelStack->setContentsMargins(0, 0, 0, 0);
    v->addWidget(panels, 1);

    // Detail: the two charts and the counts.
    PanelDetail = new QWidget(panels);
    auto *detail = new QHBoxLayout(PanelDetail);
    auto *charts = new QVBoxLayout;
    auto makeChart = [this](QChart *&chart, QCategoryAxis *&axis, QValueAxis *&values) {
        chart = new QChart;
        chart->legend()->setAlignment(Qt::AlignRight);
        axis = new QCategoryAxis(chart);
        axis->setLabelsAngle(-90);
        // Both charts hang on the same minute labels, so one append in applyChartBatch serves the
        // two axes.
        m_minutes.attach(axis);
        values = new QValueAxis(chart);
        values->setLabelFormat(QStringLiteral("%d"));
        chart->addAxis(axis, Qt::AlignBottom);
        chart->addAxis(values, Qt::AlignLeft);
        auto *view = new QChartView(chart, PanelDetail);
        view->setMinimumHeight(120);
        return view;
    };
    charts->addWidget(makeChart(ChartAccumulative, m_axisAccumulative, m_valueAccumulative), 1);
    charts->addWidget(makeChart(ChartInOut, m_axisInOut, m_valueInOut), 1);
    auto addSeries = [](QChart *chart, const QString &name, QCategoryAxis *axis, QValueAxis *values) {
        auto *s = new QLineSeries(chart);
        s->setName(name);
        // The series has to be in the chart, and the axes too, before attachAxis can link them.
        chart->addSeries(s);
        s->attachAxis(axis);
        s->attachAxis(values);
        return s;
    };
    m_seriesAccumulative =
        addSeries(ChartAccumulative, QStringLiteral("Accumulative"), m_axisAccumulative, m_valueAccumulative);
    m_seriesIn = addSeries(ChartInOut, QStringLiteral("In"), m_axisInOut, m_valueInOut);
    m_seriesOut = addSeries(ChartInOut, QStringLiteral("Out"), m_axisInOut, m_valueInOut);
    detail->addLayout(charts, 1);
    auto *counts = new QVBoxLayout;
    counts->addStretch(1);
    // The order must match the arrays in ShowCounts, which writes to these labels by index.
    const char *const rows[4] = {"North", "South", "Wireless", "Total"};
    for (int g = 0; g < 2; ++g) {
        auto *group = new QGroupBox(g == 0 ? QStringLiteral("In") : QStringLiteral("Out"), PanelDetail);
        auto *grid = new QGridLayout(group);
        for (int r = 0; r < 4; ++r) {
            grid->addWidget(new QLabel(QString::fromLatin1(rows[r]) + QLatin1Char(':'), group), r, 0);
            QLabel *value = new QLabel(QStringLiteral("0"), group);
            grid->addWidget(value, r, 1);
            (g == 0 ? LabelIn : LabelOut)[size_t(r)] = value;
        }
        counts->addWidget(group);
    }
    auto *accumulative = new QGroupBox(QStringLiteral("Current Accumulative"), PanelDetail);
    auto *accLayout = new QVBoxLayout(accumulative);
    LabelAccumulative = new QLabel(QStringLiteral("0"), accumulative);
    QFont big = LabelAccumulative->font();
    big.setPointSize(20);
    big.setBold(true);
    LabelAccumulative->setFont(big);
    accLayout->addWidget(LabelAccumulative);
    counts->addWidget(accumulative);
    counts->addStretch(1);
    detail->addLayout(counts);
    panelStack->addWidget(PanelDetail);

    // List.
    PanelList = new QWidget(panels);
    auto *list = new QVBoxLayout(PanelList);
    StadiumGrid = new QTableView(PanelList);
    // The table shows the event's own list as its model, so new rows need no copying into widgets.
    StadiumGrid->setModel(&Event.List);
    StadiumGrid->verticalHeader()->hide();
    StadiumGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int c = 0; c < TStadiumListModel::ColumnCount; ++c)
        StadiumGrid->setColumnWidth(c, TStadiumListModel::ColumnWidth(c));
    list->addWidget(StadiumGrid);
    panelStack->addWidget(PanelList);

    // Setup.
    PanelSetup = new QWidget(panels);
    // A click on an empty part of the page takes the focus from the event name box, and that ends
    // the edit and loads the event.
    PanelSetup->setFocusPolicy(Qt::ClickFocus);
    auto *setup = new QVBoxLayout(PanelSetup);
    auto *buttons = new QHBoxLayout;
    ButtonStartStop = new QPushButton(QStringLiteral("Start"), PanelSetup);
    ButtonReset = new QPushButton(QStringLiteral("Reset"), PanelSetup);
    ButtonReset->setStyleSheet(QStringLiteral("background-color: rgb(200, 30, 30); color: white;"));
    ButtonExport = new QPushButton(QStringLiteral("Export"), PanelSetup);
    buttons->addWidget(ButtonStartStop);
    buttons->addWidget(ButtonReset);
    buttons->addWidget(ButtonExport);
    buttons->addSpacing(16);
    buttons->addWidget(new QLabel(QStringLiteral("Event Name:"), PanelSetup));
    EditEventName = new QLineEdit(PanelSetup);
    buttons->addWidget(EditEventName, 1);
    setup->addLayout(buttons);
    CheckBoxShowExtraInList = new QCheckBox(QStringLiteral("Show ID/Post Code/Gender in live tag list"), PanelSetup);
    setup->addWidget(CheckBoxShowExtraInList);
    LabelFileName = new QLabel(PanelSetup);
    LabelFileName->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal; eventFilter catches the mouse release and opens the event
    // folder.
    LabelFileName->installEventFilter(this);
    setup->addWidget(LabelFileName);
    connect(ButtonStartStop, &QPushButton::clicked, this, &TvlmStadium::ButtonStartStopClick);
    connect(ButtonReset, &QPushButton::clicked, this, &TvlmStadium::ButtonResetClick);
    connect(ButtonExport, &QPushButton::clicked, this, &TvlmStadium::ButtonExportClick);
    connect(EditEventName, &QLineEdit::editingFinished, this, &TvlmStadium::EditEventNameExit);
    // Enter moves the focus off the name box. Should editingFinished then come twice, the second
    // LoadEvent finds the name already loaded and does not load it again.
    connect(EditEventName, &QLineEdit::returnPressed, PanelSetup, [this] { PanelSetup->setFocus(); });
    connect(CheckBoxShowExtraInList, &QCheckBox::clicked, this, &TvlmStadium::CheckBoxShowExtraInListClick);

    TabControlUnits = new QTabBar(PanelSetup);
    TabControlUnits->addTab(QStringLiteral("Wired"));
    TabControlUnits->addTab(QStringLiteral("Wireless"));
    setup->addWidget(TabControlUnits);
    auto *groups = new QHBoxLayout;
    for (int side = 0; side < 2; ++side) {
        QGroupBox *&group = side == 0 ? GroupNorth : GroupSouth;
        group = new QGroupBox(side == 0 ? QStringLiteral("North") : QStringLiteral("South"), PanelSetup);
        auto *g = new QGridLayout(group);
        const char *const names[4] = {"In", "Out", "In2", "Out2"};
        const int slotsOf[4] = {2 * side, 2 * side + 1, 2 * side + 4, 2 * side + 5};
        for (int i = 0; i < 4; ++i)
            g->addWidget(buildSlotBox(slotsOf[i], QString::fromLatin1(names[i])), i, 0);
        groups->addWidget(group);
    }
    setup->addLayout(groups);
    // Columns: state image, name, direction box, Remove and the serial text, the last one hidden.
    UnitGrid = new QTableWidget(0, 5, PanelSetup);
    UnitGrid->horizontalHeader()->hide();
    UnitGrid->verticalHeader()->hide();
    UnitGrid->setColumnWidth(0, 42);
    UnitGrid->setColumnWidth(1, 200);
    UnitGrid->setColumnWidth(3, 60);
    UnitGrid->setColumnHidden(4, true);
    UnitGrid->hide();
    setup->addWidget(UnitGrid, 1);
    setup->addStretch(0);
    // The hint is a child of the grid but in no layout, so RefreshUnitStatus has to size and place
    // it.
    LabelConnect = new QLabel(QStringLiteral("Turn on RFID units or press the power button once to connect"), UnitGrid);
    LabelConnect->hide();
    connect(UnitGrid, &QTableWidget::cellClicked, this, &TvlmStadium::UnitGridClickCell);
    connect(UnitGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // Only the name column can be edited by the user, and the text goes straight into the
        // unit's row. FillUnitGrid blocks this signal while it fills the grid.
        if (item->column() == 1 && item->row() < Units.Rows.size())
            Units.Rows[item->row()].Name = item->text();
    });
    panelStack->addWidget(PanelSetup);
    connect(TabControlUnits, &QTabBar::currentChanged, this, &TvlmStadium::TabControlUnitsChange);

    TabControlMain = new QTabBar(main);
    TabControlMain->setShape(QTabBar::RoundedSouth);
    TabControlMain->addTab(QStringLiteral("Detail"));
    TabControlMain->addTab(QStringLiteral("List"));
    TabControlMain->addTab(QStringLiteral("Setup"));
    // Nothing counts before it is set up and started there.
    TabControlMain->setCurrentIndex(2);
    v->addWidget(TabControlMain);
    connect(TabControlMain, &QTabBar::currentChanged, this, &TvlmStadium::TabControlMainChange);
    stack->addWidget(main);

    // The loading panel over everything.
    PanelProgress = new QWidget(body);
    // The fill hides the page below. The panel stays up from construction until the first
    // LoadEvent ends its busy state.
    PanelProgress->setAutoFillBackground(true);
    auto *progress = new QVBoxLayout(PanelProgress);
    progress->addStretch(1);
    LabelProgress = new QLabel(QStringLiteral("Loading..."), PanelProgress);
    LabelProgress->setAlignment(Qt::AlignCenter);
    ProgressBar = new QProgressBar(PanelProgress);
    ProgressBar->setRange(0, 0);
    progress->addWidget(LabelProgress);
    progress->addWidget(ProgressBar);
    progress->addStretch(1);
    stack->addWidget(PanelProgress);
    PanelProgress->raise();

    // The start tab was chosen before the signals were connected, so the panels are set here by
    // hand.
    TabControlMainChange();
    TabControlUnitsChange();
}

// ---------------------------------------------------------------------------
// Lifecycle

void TvlmStadium::showEvent(QShowEvent *event)
{
    TReturningScreen::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored. Running FormShow then would save the stadium's own 120000 ms as if it were the
    // user's setting.
    if (!event->spontaneous())
        FormShow();
}

// Pairs with FormClose: what is replaced here, the radio handler and the suppression time, is put
// back there. It runs at each opening, while Initialise runs only once.
void TvlmStadium::FormShow()
{
    if (!m_handlerInstalled) {
        // The former handler is kept for FormClose. The flag stops a second FormShow from saving
        // the stadium's own hook as the former one.
        m_savedRadioHandler = RadioMessageHandler;
        RadioMessageHandler = &TvlmStadium::StadiumRadioHook;
        m_handlerInstalled = true;
    }
    DefaultEventName = QLocale::c().toString(PlatformClock::now().date(), QStringLiteral("dd-MM-yyyy"));
    // Every reader of the program suppresses repeats for two minutes while
    // the stadium counts; the stored setting is left as the user set it.
    if (TRegForm) {
        // Saved before it is overwritten; FormClose and ButtonSettingsClick put it back.
        SavedSerialTimeout = TRegForm->RFIDSerialTimeout;
        TRegForm->RFIDSerialTimeout = 120000;
    }
    if (Shell)
        Shell->ResetPictureButtons();
    TvlmWebForm::ShowVersionLabel(LabelVersion);
    // The heavy start work is left to this timer, so it runs from the event loop and not inside
    // the show event.
    TimerInit->start();
    TimerUpdate->start();
    // At the first opening the minute tick has to wait; Initialise starts it once the event is
    // loaded.
    if (InitDone)
        TimerMinuteTick->start();
}

void TvlmStadium::TimerInitTimer()
{
    TimerInit->stop();
    if (!InitDone) {
        // Set before the call, so that another tick during Initialise could not create the readers
        // a second time.
        InitDone = true;
        Initialise();
    }
    // Started at every opening, since FormClose stops it.
    TimerPortCheck->start();
}

// The order matters: readers and channels first, then the port lists, then the settings that
// choose from those lists and open ports, and the event last, because the settings may name it.
void TvlmStadium::Initialise()
{
    if (StartPeripheralsOnShow) {
        if (vlmSettingsForm)
            vlmSettingsForm->StartPeripherals();
        if (vlmWebForm)
            vlmWebForm->StartWebSync();
    }
    const QString module = TRegForm ? TRegForm->RFIDModule : QString();
    for (int slot : {0, 4, 1, 5, 2, 6, 3, 7}) {
        auto &readers = SlotReaders[size_t(slot)];
        // In the class order of the shared reader sets, which SlotOfModel gives.
        readers[TRFIDLongRangeReaders::SlotR2000] = new TvlmRFIDR2000InterfaceForm(this);
        readers[TRFIDLongRangeReaders::SlotFDY] = new TvlmRFIDFDY8100UInterfaceForm(this);
        readers[TRFIDLongRangeReaders::SlotFixed] = new TvlmRFIDClouIoTInterfaceForm(this);
        readers[TRFIDLongRangeReaders::SlotZK105] = new TvlmRFIDZK105InterfaceForm(this);
        // Each reader has its own serial channel, 8 slots times 4 classes, 32 in all. Choosing
        // another model thus means opening another channel, and OpenSlotPort keeps at most the
        // chosen one of a slot open.
        for (int c = 0; c < 4; ++c) {
            TTSerial *channel = new TTSerial(this);
            SlotChannels[size_t(slot)][size_t(c)] = channel;
            TvlmRFIDReader *reader = readers[size_t(c)];
            reader->SetSerial(channel);
            reader->OnTagRead = [this](QObject *sender, const QByteArray &tag, qint32, quint8) {
                ReaderTagRead(sender, tag);
            };
            // The port's real state drives the lamp and the start of reading, whatever OpenPort
            // returned.
            connect(reader, &TvlmRFIDReader::PortStateChanged, this, [this, slot, c](bool open) {
                if (open)
                    SlotPortOpened(slot, c);
                else
                    SlotPortLost(slot);
            });
        }
        QComboBox *models = ModelCombos[size_t(slot)];
        models->clear();
        for (const char *m : ModelTexts)
            models->addItem(QString::fromLatin1(m));
        // Starts from the program's general module setting, or the first model if that is unknown.
        // A model stored in settings.dat replaces it later.
        const int at = models->findText(module);
        models->setCurrentIndex(at >= 0 ? at : 0);
        setLamp(slot, false);
        ComboBoxModuleChange(slot);
    }
    // A tag seen by a position is not reported again by its partner position
    // (In and In2, Out and Out2) within the suppression time.
    for (int s = 0; s < 4; ++s) {
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 4; ++k) {
                // Each reader gets the four lists of its partner slot, one per reader class,
                // because either side may use any model. For slot 0 these are the SeenTags of slot
                // 4, and the other way round. The pointers stay valid because the readers are
                // created once and kept as long as the screen.
                SlotReaders[size_t(s)][size_t(c)]->SeenListList << &SlotReaders[size_t(s + 4)][size_t(k)]->SeenTags;
                SlotReaders[size_t(s + 4)][size_t(c)]->SeenListList << &SlotReaders[size_t(s)][size_t(k)]->SeenTags;
            }
        }
    }
    // No list has this size, so the next ShowPortNumbers is certain to fill the boxes.
    PortCount = -1;
    // Must come before LoadSettings, which looks for the stored port text in the filled boxes.
    RefreshPortLists();
    LoadSettings();
    // The added mark makes the loaded name differ from the name in the box, so LoadEvent does a
    // full load this first time.
    LoadedEventName = DefaultEventName + QLatin1Char('!');
    EditEventName->setText(DefaultEventName);
    LoadEvent();
    TimerMinuteTick->start();
    ButtonStartStop->setFocus();
    qCInfo(lcStadium) << "stadium initialised";
}

void TvlmStadium::closeEvent(QCloseEvent *event)
{
    FormClose();
    TReturningScreen::closeEvent(event);
}

bool TvlmStadium::eventFilter(QObject *watched, QEvent *event)
{
    // The event is still passed on to the base class, so the label handles it as usual.
    if (watched == LabelFileName && event->type() == QEvent::MouseButtonRelease)
        LabelFileNameClick();
    return TReturningScreen::eventFilter(watched, event);
}

void TvlmStadium::LabelFileNameClick()
{
    if (!Event.EventFolder.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(Event.EventFolder));
}

// TimerMinuteTick is not stopped here; its handler does not arm it again once the screen is
// hidden.
void TvlmStadium::FormClose()
{
    TimerPortCheck->stop();
    TimerUpdate->stop();
    if (TRegForm)
        TRegForm->RFIDSerialTimeout = SavedSerialTimeout;
    // Closes the minute under way now, since no further tick will do it while the screen is
    // hidden.
    RollUpMinute();
    if (m_handlerInstalled) {
        RadioMessageHandler = m_savedRadioHandler;
        m_handlerInstalled = false;
    }
}

// ---------------------------------------------------------------------------
// Slots and ports

void TvlmStadium::setLamp(int slot, bool green)
{
    // The slot's lamp on the setup page and its twin in the status strip always change together.
    // The lit property carries the state apart from the style text.
    const QString style = green ? QStringLiteral("background-color: rgb(0, 255, 0); border-radius: 7px;")
                                : QStringLiteral("background-color: rgb(255, 0, 0); border-radius: 7px;");
    for (QLabel *lamp : {SlotLamps[size_t(slot)], StatusLamps[size_t(slot)]}) {
        if (lamp) {
            lamp->setStyleSheet(style);
            lamp->setProperty("lit", green);
        }
    }
}

void TvlmStadium::RefreshPortLists()
{
    // There are no channels before Initialise, so there is nothing to ask. This direct look is
    // used for the first fill; later ones go through LookForPorts.
    if (!SlotChannels[0][0])
        return;
    QList<int> numbers;
    SlotChannels[0][0]->GetPortNumbers(numbers);
    ShowPortNumbers(numbers);
}

void TvlmStadium::LookForPorts()
{
    // One look object is made at the first tick and used again each second. Its answer comes back
    // through the found signal to ShowPortNumbers.
    if (!PortLook) {
        PortLook = new PlatformSerialPortLook(this);
        connect(PortLook, &PlatformSerialPortLook::found, this, &TvlmStadium::ShowPortNumbers);
    }
    PortLook->start();
}

// Takes the list by value because it may shorten it, to 256 ports at most.
void TvlmStadium::ShowPortNumbers(QList<int> numbers)
{
    if (!SlotChannels[0][0])
        return;
    if (numbers.size() > 256)
        numbers.resize(256);
    PortList = numbers;
    // The boxes are refilled only when the number of ports changes. This is called every second,
    // and refilling each time would disturb a user who has a box open.
    if (PortList.size() == PortCount)
        return;
    PortCount = qint16(PortList.size());
    for (int slot = 0; slot < 8; ++slot)
        FillPortCombo(SerialCombos[size_t(slot)], SlotPorts[size_t(slot)]);
}

// The port number is kept as item data, and the selection is restored by that number rather than
// by text. Entry 0 is a notice, not a port, and is chosen when the slot has no port or its port is
// gone.
void TvlmStadium::FillPortCombo(QComboBox *box, quint16 port)
{
    box->clear();
    if (PortList.isEmpty()) {
        box->addItem(QStringLiteral("No Comm ports found"));
    } else {
        box->addItem(QStringLiteral("Select Port"), 0);
        for (int n : PortList)
            if (n != 0)
                box->addItem(QStringLiteral("Comm %1").arg(n), n);
    }
    const int at = port ? box->findData(int(port)) : -1;
    box->setCurrentIndex(at >= 0 ? at : 0);
}

// Also called by LoadSettings for each stored slot; SaveSettings returns at once in that case.
void TvlmStadium::ComboBoxSerialChange(int slot)
{
    OpenSlotPort(slot);
    SaveSettings();
}

// Besides opening the port for the new model it shows the model's picture. The help form or one of
// its pictures may be absent, and the slot then keeps the picture it has.
void TvlmStadium::ComboBoxModuleChange(int slot)
{
    if (slot < 0 || slot > 7)
        return;
    const QString text = ModelCombos[size_t(slot)]->currentText();
    for (int i = 0; i < 5; ++i) {
        if (text == QLatin1String(ModelTexts[i]) && vlmRFIDHelpForm && vlmRFIDHelpForm->Pictures[i])
            SlotPictures[size_t(slot)]->setPixmap(vlmRFIDHelpForm->Pictures[i]->pixmap());
    }
    OpenSlotPort(slot);
    SaveSettings();
}

// Brings the slot's port in line with its two boxes. All four channels are closed first, because
// the chosen model may need the port that another channel of this slot still holds. The lamp is
// not set here; it follows the port signals.
void TvlmStadium::OpenSlotPort(int slot)
{
    if (slot < 0 || slot > 7 || !SlotChannels[size_t(slot)][0])
        return;
    for (int c = 0; c < 4; ++c) {
        SlotChannels[size_t(slot)][size_t(c)]->Close();
        SlotReaders[size_t(slot)][size_t(c)]->StopReading();
    }
    QComboBox *serial = SerialCombos[size_t(slot)];
    // Entry 0 is the placeholder, so the slot simply stays closed.
    if (serial->currentIndex() <= 0)
        return;
    const int port = serial->currentData().toInt();
    if (port <= 0)
        return;
    // Remembered before the open is tried, so the box keeps this port when the list is refilled
    // even if opening failed.
    SlotPorts[size_t(slot)] = quint16(port);
    // Turns the model text into the index of its reader class, which is not the order of
    // ModelTexts. A negative result means no reader serves that text.
    const int c = TRFIDLongRangeReaders::SlotOfModel(ModelCombos[size_t(slot)]->currentText());
    if (c < 0)
        return;
    TTSerial *channel = SlotChannels[size_t(slot)][size_t(c)];
    // The speed comes from the reader class, so the same port opens differently for each model.
    const bool open = channel->OpenPort(false, SlotReaders[size_t(slot)][size_t(c)]->BaudRate(), port, false);
    channel->StopReceive();
    qCInfo(lcStadium) << SlotNames[slot] << ModelCombos[size_t(slot)]->currentText() << "on port" << port
                      << (open ? "opened" : "did not open");
}

void TvlmStadium::SlotPortOpened(int slot, int readerClass)
{
    // A signal from a channel that is no longer the chosen model must neither light the lamp nor
    // start a reader.
    if (TRFIDLongRangeReaders::SlotOfModel(ModelCombos[size_t(slot)]->currentText()) != readerClass)
        return;
    setLamp(slot, true);
    // A port opened or found again while counting runs joins in at once. Before the start,
    // ButtonStartStopClick does it for all open ports.
    if (Event.Running)
        SlotReaders[size_t(slot)][size_t(readerClass)]->StartReading();
}

void TvlmStadium::SlotPortLost(int slot)
{
    // Only the chosen model's channel decides; the others were closed on purpose.
    const int chosen = TRFIDLongRangeReaders::SlotOfModel(ModelCombos[size_t(slot)]->currentText());
    // After a model change the old channel may report its loss late; if the new one is already
    // open the lamp stays green.
    if (chosen >= 0 && SlotReaders[size_t(slot)][size_t(chosen)]->IsChannelOpen())
        return;
    setLamp(slot, false);
}

// Toggles between counting and standing still. All readers are stopped in either case, so a start
// always begins from stopped readers.
void TvlmStadium::ButtonStartStopClick()
{
    for (auto &readers : SlotReaders)
        for (TvlmRFIDReader *r : readers)
            if (r)
                r->StopReading();
    // SlotPortOpened reads this flag, so ports that open later follow the new state as well.
    Event.Running = !Event.Running;
    LabelNotRunning->setVisible(!Event.Running);
    if (!Event.Running) {
        ButtonStartStop->setText(QStringLiteral("Start"));
        ButtonStartStop->setStyleSheet(QString());
    } else {
        ButtonStartStop->setText(QStringLiteral("Stop"));
        ButtonStartStop->setStyleSheet(QStringLiteral("background-color: rgb(30, 90, 200); color: white;"));
        for (auto &readers : SlotReaders)
            for (TvlmRFIDReader *r : readers)
                if (r && r->IsChannelOpen())
                    r->StartReading();
    }
    qCInfo(lcStadium) << (Event.Running ? "counting started" : "counting stopped");
}

// ---------------------------------------------------------------------------
// settings.dat

QString TvlmStadium::GetSettingsFileName()
{
    return TStadiumEvent::StadiumFolder() + QStringLiteral("/settings.dat");
}

void TvlmStadium::SaveSettings()
{
    // Loading sets the boxes through the same handlers that save. Without this check the file
    // would be rewritten from half-loaded settings.
    if (SettingsLoading)
        return;
    QByteArray out = "Velmora Stadium Settings File\r\n";
    // Escaped here and unescaped in LoadSettings; the two must stay a pair.
    out += "EventName," + ToAnsi(TvlmMemberDataForm::EscapeFieldText(LoadedEventName)) + "\r\n";
    out += CheckBoxShowExtraInList->isChecked() ? "ShowExtra,true\r\n" : "ShowExtra,false\r\n";
    // A slot's line looks like "CP,2,serial,Comm 5,module,ZK105". The slot number has to come
    // first, because the loader applies what follows to it.
    for (int slot = 0; slot < 8; ++slot)
        out += "CP," + QByteArray::number(slot) + ",serial," + ToAnsi(SerialCombos[size_t(slot)]->currentText()) +
               ",module," + ToAnsi(ModelCombos[size_t(slot)]->currentText()) + "\r\n";
    clFile file;
    // If opening or writing fails the file is abandoned and the failure only logged; the screen
    // goes on with the settings it has.
    if (!file.OpenCreate(GetSettingsFileName()) || !file.WriteBytes(out.constData(), out.size())) {
        file.Abandon();
        qCWarning(lcStadium) << "cannot write" << GetSettingsFileName();
        return;
    }
    file.Close();
}

// Reads key and value pairs and applies each at once by way of the normal change handlers. A
// missing file leaves the defaults, and unknown keys are passed over.
void TvlmStadium::LoadSettings()
{
    SettingsLoading = true;
    clFile file;
    if (QFileInfo::exists(GetSettingsFileName()) && file.OpenRead(GetSettingsFileName())) {
        int slot = -1;
        QByteArray line;
        while (file.ReadLineString(line)) {
            // A line may hold several pairs, taken off the front until nothing is left. The title
            // line yields a key that matches none of the branches.
            QByteArray rest = line.trimmed();
            while (!rest.isEmpty()) {
                QByteArray key, value;
                clFile::NextCsvField(rest, key);
                clFile::NextCsvField(rest, value);
                const QString text = FromAnsi(value);
                if (key == "EventName") {
                    // Replaces today's date as the name to open, so Initialise continues with the
                    // event used last.
                    DefaultEventName = TvlmMemberDataForm::UnescapeFieldText(text);
                } else if (key == "ShowExtra") {
                    CheckBoxShowExtraInList->setChecked(text == QLatin1String("true"));
                    // setChecked does not emit clicked, so the handler has to be called to show or
                    // hide the columns.
                    CheckBoxShowExtraInListClick();
                } else if (key == "CP") {
                    bool ok = false;
                    // The slot applies to the serial and module pairs after it. A value that is no
                    // number gives -1, and those pairs are then ignored.
                    slot = text.toInt(&ok);
                    if (!ok)
                        slot = -1;
                } else if (key == "serial" && slot >= 0 && slot <= 7) {
                    QComboBox *box = SerialCombos[size_t(slot)];
                    const int at = box->findText(text);
                    // A stored port that no longer exists falls back to the placeholder, and the
                    // slot stays closed.
                    box->setCurrentIndex(at >= 0 ? at : 0);
                    // Opens the port with the model shown so far; the module pair that follows
                    // opens it again with the stored one.
                    ComboBoxSerialChange(slot);
                } else if (key == "module" && slot >= 0 && slot <= 7) {
                    QComboBox *box = ModelCombos[size_t(slot)];
                    const int at = box->findText(text);
                    box->setCurrentIndex(at >= 0 ? at : 0);
                    ComboBoxModuleChange(slot);
                }
            }
        }
        file.Close();
    }
    SettingsLoading = false;
}

// ---------------------------------------------------------------------------
// Tabs, settings screen, hub button

void TvlmStadium::TabControlMainChange()
{
    const int tab = TabControlMain->currentIndex();
    PanelDetail->setVisible(tab == 0);
    PanelList->setVisible(tab == 1);
    PanelSetup->setVisible(tab == 2);
}

// Switches more than the setup page: the status strip above the pages changes with it, between the
// lamps of the wired slots and the images of the radio units.
void TvlmStadium::TabControlUnitsChange()
{
    const bool wired = TabControlUnits->currentIndex() == 0;
    GroupNorth->setVisible(wired);
    GroupSouth->setVisible(wired);
    PanelStatusWired->setVisible(wired);
    UnitGrid->setVisible(!wired);
    UnitGrid2->setVisible(!wired);
}

void TvlmStadium::ButtonSettingsClick()
{
    if (!vlmSettingsForm)
        return;
    // The settings screen must not store the stadium's own suppression time.
    if (TRegForm)
        TRegForm->RFIDSerialTimeout = SavedSerialTimeout;
    // The user may change the suppression time in here, so it is read back below as the new value
    // to restore later.
    vlmSettingsForm->ShowModal();
    if (TRegForm) {
        SavedSerialTimeout = TRegForm->RFIDSerialTimeout;
        // If the stadium was closed meanwhile, the user's own value stays in force.
        if (isVisible())
            TRegForm->RFIDSerialTimeout = 120000;
    }
    // Member details are looked up again for the list, and the column choice is applied anew.
    RefreshMemberColumns();
}

void TvlmStadium::ButtonAntennaClick()
{
    if (!TSerial)
        return;
    // Prevents a second click from opening the port window again while this one is still at work.
    ButtonAntenna->setEnabled(false);
    // The hub channel's own port window.
    TSerial->SelectPort(false, true, 38400);
    // The port is kept only if a radio answered on it; otherwise it is released for other uses.
    if (TSerial->IsRadioDetected())
        TSerial->PingHub();
    else
        TSerial->Close();
    if (TRegForm)
        TRegForm->SetSerialPort(TSerial->GetPortNumber());
    if (vlmSharedRaceForm) {
        RaceHubExchanges().SendRaceStop(0, 1);
        RaceHubExchanges().SendRaceStop(0, 0);
    }
    ButtonAntenna->setEnabled(true);
}
