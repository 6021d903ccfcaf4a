/*
 * Runs a start-line screen on which the starter picks event, gender, age, heat and division, and a
 * timer then counts each wave down with lamps, sounds and row colours. A change of selection goes
 * through RefreshSelection to BuildWaveList, which fills the race grid and lets RefreshStatus
 * decide whether Start may show. From the press of Start, TimerRaceTimer drives everything from
 * StartTime, CurrentWave and CountdownStep, and the first wave to go green starts the race. The
 * window works as a radio station, exchanging messages through Link, or over the race screen,
 * calling the start routine it was given. That mode must be set before the window is shown,
 * because showEvent prepares, installs the radio handler and resets according to it.
 */
#include "stations/vlmDrovoraStartLine.h"

#include "core/Appversion.h"
#include "core/HandlerConnect.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/ShownTimer.h"
#include "core/TShape.h"
#include "core/TimeText.h"
#include "core/vlmImageLists.h"
#include "core/vlmSoundPlayer.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "race/RaceHubExchanges.h"
#include "racescreen/vlmRecords.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"
#include "settings/vlmSettings.h"
#include "stations/vlmStationMessages.h"
#include "web/vlmWeb.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <memory>

// The first form constructed puts itself here and clears it again when destroyed. The radio
// callback finds the window through this pointer.
TvlmDrovoraStartLineForm *vlmDrovoraStartLineForm = nullptr;

namespace {

// White stands for an unlit lamp and is also the first band colour of the race grid, where
// FillRaceGrid compares against it to alternate the bands.
const QColor White(0xFF, 0xFF, 0xFF);
const QColor Red(0xFF, 0x00, 0x00);
const QColor Orange(0xFF, 0xA5, 0x00);
const QColor Green(0x00, 0xFF, 0x00);
const QString IdleTime = QStringLiteral("00:00:00.0");
// Data role on the ID cell of a race row. It holds the index of the row's wave in WaveList, not
// the wave_no text, so it can be compared with CurrentWave directly.
constexpr int WaveRole = Qt::UserRole + 1;

// Negative values are raised to zero before the cast to unsigned; without that, -1 ms would turn
// into about 4.29 billion ms.
QString clockText(qint64 ms)
{
    return FormatTimeHMSTenths(quint32(std::max<qint64>(ms, 0)));
}

// Takes 16 off each channel and stops at zero, so the light blue DC E5 F2 becomes CC D5 E2.
// FillRaceGrid uses it for even rows.
QColor darker16(const QColor &c)
{
    return QColor(std::max(c.red() - 16, 0), std::max(c.green() - 16, 0), std::max(c.blue() - 16, 0));
}

// Draws a selection item: its picture (selected or not) with the text over it.
class SelectionCellDelegate : public QStyledItemDelegate
{
  public:
    // Keeps a member pointer into Til instead of an image list, so the picture is looked up
    // through il at each paint and may still be absent when the grid is built. The choice list is
    // held by address, not copied, so a repaint shows its current state.
    SelectionCellDelegate(TImageList *Til::*pictures, const TStartLineChoices *list, QObject *parent)
        : QStyledItemDelegate(parent), m_pictures(pictures), m_list(list)
    {
    }
    // The table's own items play no part: the column number is the index into the choice list. A
    // column beyond the list, or one with empty text, is left unpainted.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int c = index.column();
        if (c < 0 || c >= m_list->size() || m_list->at(c).text.isEmpty())
            return;
        const bool selected = m_list->at(c).selected;
        // Picture 0 is the selected face and picture 1 the unselected one. If il, the list or the
        // bitmap is absent, a plain green or grey fill takes its place, so the choice stays
        // readable.
        const QPixmap face = il && il->*m_pictures ? (il->*m_pictures)->GetBitmap(selected ? 0 : 1) : QPixmap();
        if (!face.isNull())
            painter->drawPixmap(option.rect, face);
        else
            painter->fillRect(option.rect, selected ? QColor(0x4C, 0xAF, 0x50) : QColor(0xDD, 0xDD, 0xDD));
        painter->save();
        painter->setFont(option.font);
        painter->setPen(Qt::black);
        painter->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, m_list->at(c).text);
        painter->restore();
    }

  private:
    TImageList *Til::*m_pictures;
    const TStartLineChoices *m_list;
};

// RadioMessageHandler holds a plain function, so this one forwards to the form through the global
// pointer. With no form, the packet takes the general dispatch path and is not lost.
bool StartLinePacketCallback(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16,
                             const uint8_t *address64)
{
    if (!vlmDrovoraStartLineForm)
        return DispatchRadioMessage(link, rf, rfLength, address16, address64);
    return vlmDrovoraStartLineForm->HandleStationMessage(link, rf, rfLength, address16, address64);
}

// Like label below, it gives the widget its parent, which also owns and frees it, and an object
// name that equals the field name.
QPushButton *button(QWidget *parent, const char *name, const QString &text, const QRect &at)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(at);
    return b;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, const QRect &at)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(at);
    return l;
}

} // namespace

// ---- Construction ------------------------------------------------------------------

TvlmDrovoraStartLineForm::TvlmDrovoraStartLineForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("vlmDrovoraStartLineForm"));
    setWindowTitle(QStringLiteral("Start Line"));
    setWindowFlag(Qt::FramelessWindowHint);
    setMinimumSize(880, 500);
    resize(880, 680);
    // resizeEvent moves the caption buttons and PanelForm without testing them, so they must exist
    // before the window is first shown.
    BuildScreen();

    // Makes a repeating timer owned by the form and leaves it stopped. Handlers that need a gap
    // after their work stop the timer and start it again themselves.
    auto timer = [this](int ms, void (TvlmDrovoraStartLineForm::*handler)()) {
        auto *t = new QTimer(this);
        t->setInterval(ms);
        ConnectHandler(t, &QTimer::timeout, this, handler);
        return t;
    };
    // The tick reads the elapsed time from Clock instead of counting ticks, so a late tick delays
    // a step slightly but the error does not add up.
    TimerRace = timer(10, &TvlmDrovoraStartLineForm::TimerRaceTimer);
    TimerRace->setTimerType(Qt::PreciseTimer);
    RaceEnterRequestTimer = timer(600, &TvlmDrovoraStartLineForm::RaceEnterRequestTimerTimer);
    TimeSyncRequestTimer = timer(1000, &TvlmDrovoraStartLineForm::TimeSyncRequestTimerTimer);
    TimerAntenna = timer(240, &TvlmDrovoraStartLineForm::TimerAntennaTimer);
    // Its tick acts only while the window shows.
    RunTimerWhileShown(TimerAntenna, this);

    // Link.Clock calls through this member at each use, so replacing Clock later changes the time
    // source for the countdown and for Link together.
    Clock = [] { return TvlmSharedRaceForm::GetMSecClock(); };
    Link.Clock = [this] { return Clock(); };
    Link.RadioDetected = [] {
        if (!TSerial)
            return false;
        // Nothing else on this screen reads or writes the port while the hub
        // is gone; a look at it opens again a port that came back.
        if (!TSerial->IsRadioDetected())
            TSerial->GetBytesWaiting();
        return TSerial->IsRadioDetected();
    };
    // isHidden asks about the label's own hidden flag, not about the window, so minimising the
    // station does not change the answer.
    Link.ShowsComputerInfo = [this] { return StationMode && !LabelComputerInfo->isHidden(); };
    // A payload above the radio's limit is logged and refused with false, not cut. Only an address
    // of exactly 8 bytes is used as the 64-bit target; anything else, an empty one included, goes
    // to the broadcast address.
    Link.Send = [](quint8 code, const QByteArray &payload, quint16 address16, const QByteArray &address64) {
        if (payload.size() > xbee_max_payload()) {
            qCWarning(lcStations) << "start line: message" << code << "too long for the radio:" << payload.size();
            return false;
        }
        const uint8_t *to64 =
            address64.size() == 8 ? reinterpret_cast<const uint8_t *>(address64.constData()) : xbee_broadcast64.data();
        return xbee_send_message(&xbee_send_port, 0, address16, to64, code, 0, int(payload.size()),
                                 reinterpret_cast<const uint8_t *>(payload.constData()));
    };
    // A second form leaves the pointer with the first, and the destructor clears it only if it
    // points to the form being destroyed.
    if (!vlmDrovoraStartLineForm)
        vlmDrovoraStartLineForm = this;
}

TvlmDrovoraStartLineForm::~TvlmDrovoraStartLineForm()
{
    // The previous handler is put back only while ours is still installed. If other code has set
    // its own handler since, overwriting it would cut that code off from the radio.
    if (ReceiveInstalled && RadioMessageHandler == &StartLinePacketCallback)
        RadioMessageHandler = PreviousReceive;
    if (vlmDrovoraStartLineForm == this)
        vlmDrovoraStartLineForm = nullptr;
}

// Lays the screen out for 880 by 680: a 50-pixel title band and a 630-pixel PanelForm below it. On
// a wider window resizeEvent centres PanelForm as a block, so the coordinates inside it stay
// fixed.
void TvlmDrovoraStartLineForm::BuildScreen()
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x2B, 0x3A, 0x4A));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    // Title band: computer information and the caption buttons.
    LabelComputerInfo =
        label(this, "LabelComputerInfo", QStringLiteral("Computer Information:"), QRect(10, 15, 150, 22));
    LabelComputerName = label(this, "LabelComputerName", QString(), QRect(165, 15, 120, 22));
    EditComputerDescription = new QLineEdit(this);
    EditComputerDescription->setObjectName(QStringLiteral("EditComputerDescription"));
    EditComputerDescription->setPlaceholderText(QStringLiteral("Enter Computer Description"));
    EditComputerDescription->setMaxLength(30);
    EditComputerDescription->setGeometry(295, 12, 220, 26);
    // The filter lets the Return key end the editing by dropping the focus.
    EditComputerDescription->installEventFilter(this);
    LabelConnectedTo = label(this, "LabelConnectedTo", QString(), QRect(525, 15, 250, 22));
    // textChanged also fires for setText, which is why PrepareFirstShow blocks signals while it
    // loads the stored description.
    connect(EditComputerDescription, &QLineEdit::textChanged, this,
            &TvlmDrovoraStartLineForm::EditComputerDescriptionChange);
    // The handler parameter is generic because some buttons call slots of QWidget and others
    // methods of this form. Without focus the buttons do not take the keyboard from the
    // description field.
    auto caption = [this](const char *name, auto handler) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setFocusPolicy(Qt::NoFocus);
        ConnectHandler(b, &QToolButton::clicked, this, handler);
        return b;
    };
    ButtonSettings = caption("ButtonSettings", &TvlmDrovoraStartLineForm::ButtonSettingsClick);
    ButtonAntenna = caption("ButtonAntenna", &TvlmDrovoraStartLineForm::ButtonAntennaClick);
    ButtonMinimize = caption("ButtonMinimize", &QWidget::showMinimized);
    ButtonMaximize = caption("ButtonMaximize", &TvlmDrovoraStartLineForm::ToggleMaximized);
    ButtonClose = caption("ButtonClose", &QWidget::close);
    // The caption buttons are pictures, pressed while the mouse holds them.
    for (QToolButton *b : {ButtonSettings, ButtonMinimize, ButtonMaximize, ButtonClose}) {
        // ButtonAntenna is left out of this loop because its picture depends on the radio state.
        // TimerAntennaTimer draws it, so its pressed face follows at the next tick, up to 240 ms
        // later.
        b->setIconSize(QSize(36, 36));
        b->setAutoRaise(true);
        connect(b, &QToolButton::pressed, this, &TvlmDrovoraStartLineForm::DrawCaptionButtons);
        connect(b, &QToolButton::released, this, &TvlmDrovoraStartLineForm::DrawCaptionButtons);
    }
    // Does nothing if the image lists do not exist yet; showEvent draws the buttons again for that
    // case.
    DrawCaptionButtons();
    ButtonAntenna->setIconSize(QSize(36, 36));
    ButtonAntenna->setAutoRaise(true);

    PanelForm = new QWidget(this);
    PanelForm->setObjectName(QStringLiteral("PanelForm"));
    PanelForm->setGeometry(0, 50, 880, 630);

    // The selection panel.
    PanelSelection = new QWidget(PanelForm);
    PanelSelection->setObjectName(QStringLiteral("PanelSelection"));
    PanelSelection->setGeometry(0, 0, 880, 200);
    // Builds a grid of one row and no columns; RebuildSelection and SizeSelectionGrid set the
    // columns once the choices are known. No items are created: the delegate paints from
    // Selection, and cellClicked also reports cells that have no item.
    auto grid = [this](const char *name, QWidget *parent, const QRect &at, TImageList *Til::*pictures,
                       TStartLineSelection::List list) {
        auto *g = new QTableWidget(1, 0, parent);
        g->setObjectName(QLatin1String(name));
        g->setGeometry(at);
        g->horizontalHeader()->hide();
        g->verticalHeader()->hide();
        g->setShowGrid(false);
        g->setSelectionMode(QAbstractItemView::NoSelection);
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->setFocusPolicy(Qt::NoFocus);
        g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        g->setItemDelegate(new SelectionCellDelegate(pictures, &Selection.Lists[list], g));
        connect(g, &QTableWidget::cellClicked, this, [this, g](int, int column) { SelectionGridClick(g, column); });
        return g;
    };
    auto panel = [this](const char *name, const QRect &at) {
        auto *p = new QWidget(PanelSelection);
        p->setObjectName(QLatin1String(name));
        p->setGeometry(at);
        return p;
    };
    GenderPanel = panel("GenderPanel", QRect(10, 5, 140, 45));
    AgePanel = panel("AgePanel", QRect(155, 5, 600, 45));
    TrackEventPanel = panel("TrackEventPanel", QRect(10, 55, 745, 45));
    GenderGrid =
        grid("GenderGrid", GenderPanel, QRect(0, 0, 140, 45), &Til::FieldSelection, TStartLineSelection::Genders);
    AgeGrid = grid("AgeGrid", AgePanel, QRect(0, 0, 600, 45), &Til::FieldSelection, TStartLineSelection::Ages);
    TrackEventGrid = grid("TrackEventGrid", TrackEventPanel, QRect(0, 0, 745, 45), &Til::FieldEventSelection,
                          TStartLineSelection::Events);
    HeatGrid = grid("HeatGrid", PanelSelection, QRect(10, 105, 320, 28), &Til::FieldEventSelection,
                    TStartLineSelection::Heats);
    DivisionGrid = grid("DivisionGrid", PanelSelection, QRect(340, 105, 415, 28), &Til::FieldSelection,
                        TStartLineSelection::Divisions);
    // Each of these labels starts at the same corner as the panel it replaces. SizeSelectionGrid
    // shows either the panel or its label.
    LabelGenderFail = label(PanelSelection, "LabelGenderFail", QStringLiteral("No Gender Data"), QRect(10, 5, 140, 26));
    LabelAgeFail = label(PanelSelection, "LabelAgeFail", QStringLiteral("No Age Data"), QRect(155, 5, 200, 26));
    LabelTrackEventFail =
        label(PanelSelection, "LabelTrackEventFail", QStringLiteral("No events selected"), QRect(10, 55, 300, 26));
    ButtonPopulate = button(PanelSelection, "ButtonPopulate", QStringLiteral("Download"), QRect(765, 5, 105, 50));
    connect(ButtonPopulate, &QPushButton::clicked, this, &TvlmDrovoraStartLineForm::ButtonPopulateClick);
    RadioButtonWeb = new QRadioButton(QStringLiteral("Web"), PanelSelection);
    RadioButtonWeb->setObjectName(QStringLiteral("RadioButtonWeb"));
    RadioButtonWeb->setGeometry(765, 62, 60, 22);
    RadioButtonFile = new QRadioButton(QStringLiteral("File"), PanelSelection);
    RadioButtonFile->setObjectName(QStringLiteral("RadioButtonFile"));
    RadioButtonFile->setGeometry(765, 84, 60, 22);
    // clicked fires for the user's click but not for setChecked, so ApplyEventSource can set the
    // radio buttons without starting a change of source. The two check boxes use clicked as well,
    // so loading the stored countdown choice does not write it back.
    connect(RadioButtonWeb, &QRadioButton::clicked, this, &TvlmDrovoraStartLineForm::RadioButtonWebClick);
    connect(RadioButtonFile, &QRadioButton::clicked, this, &TvlmDrovoraStartLineForm::RadioButtonFileClick);
    CheckBoxOnlyOnline =
        new QCheckBox(QStringLiteral("Only show members setup in Tallora Season Calendar"), PanelSelection);
    CheckBoxOnlyOnline->setObjectName(QStringLiteral("CheckBoxOnlyOnline"));
    CheckBoxOnlyOnline->setGeometry(10, 140, 420, 22);
    CheckBoxOnlyOnline->setChecked(true);
    connect(CheckBoxOnlyOnline, &QCheckBox::clicked, this, &TvlmDrovoraStartLineForm::CheckBoxOnlyOnlineClick);
    LabelSelection = label(PanelSelection, "LabelSelection", QString(), QRect(10, 168, 560, 24));
    LabelCRInfo = label(PanelSelection, "LabelCRInfo", QString(), QRect(580, 168, 290, 24));

    // The race grid with the progress panel over it.
    RaceGrid = new QTableWidget(0, 6, PanelForm);
    RaceGrid->setObjectName(QStringLiteral("RaceGrid"));
    RaceGrid->setGeometry(10, 205, 860, 330);
    RaceGrid->verticalHeader()->hide();
    RaceGrid->verticalHeader()->setDefaultSectionSize(50);
    RaceGrid->setSelectionMode(QAbstractItemView::NoSelection);
    RaceGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RaceGrid->setFocusPolicy(Qt::NoFocus);
    // Created after RaceGrid under the same parent, so it is stacked above the grid.
    PanelProgress = new QWidget(PanelForm);
    PanelProgress->setObjectName(QStringLiteral("PanelProgress"));
    PanelProgress->setGeometry(240, 320, 400, 80);
    LabelProgress = label(PanelProgress, "LabelProgress", QString(), QRect(10, 5, 380, 24));
    ProgressBar = new QProgressBar(PanelProgress);
    ProgressBar->setGeometry(10, 40, 380, 24);
    PanelProgress->hide();

    // Lamps, clocks, start and stop.
    auto lamp = [this](const char *name, int x) {
        auto *s = new TShape(PanelForm);
        s->setObjectName(QLatin1String(name));
        s->setGeometry(x, 545, 40, 40);
        s->SetBrushColor(White);
        return s;
    };
    LED1 = lamp("LED1", 10);
    LED2 = lamp("LED2", 55);
    LED3 = lamp("LED3", 100);
    LED4 = lamp("LED4", 145);
    QFont big = font();
    big.setPointSize(20);
    big.setBold(true);
    LabelRaceTime = label(PanelForm, "LabelRaceTime", IdleTime, QRect(200, 545, 200, 40));
    LabelRaceTime->setFont(big);
    LabelWaveTitle = label(PanelForm, "LabelWaveTitle", QStringLiteral("Next Wave:"), QRect(410, 545, 90, 40));
    LabelWaveTime = label(PanelForm, "LabelWaveTime", IdleTime, QRect(500, 545, 200, 40));
    LabelWaveTime->setFont(big);
    // Start and Stop take the same rectangle and both begin hidden. RefreshStatus shows Start when
    // the conditions are met, and ButtonStartClick puts Stop in its place.
    ButtonStart = button(PanelForm, "ButtonStart", QStringLiteral("Start"), QRect(760, 545, 110, 50));
    ButtonStop = button(PanelForm, "ButtonStop", QStringLiteral("Reset"), QRect(760, 545, 110, 50));
    connect(ButtonStart, &QPushButton::clicked, this, &TvlmDrovoraStartLineForm::ButtonStartClick);
    connect(ButtonStop, &QPushButton::clicked, this, &TvlmDrovoraStartLineForm::ButtonStopClick);
    ButtonStart->hide();
    ButtonStop->hide();
    LabelStartStatus = label(PanelForm, "LabelStartStatus", QString(), QRect(410, 595, 460, 24));
    LabelStartStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // QLabel has no double-click signal, so the event filter picks the double-click up.
    LabelStartStatus->installEventFilter(this);
    CheckBoxStartType = new QCheckBox(QStringLiteral("5 sec countdown start"), PanelForm);
    CheckBoxStartType->setObjectName(QStringLiteral("CheckBoxStartType"));
    CheckBoxStartType->setGeometry(200, 595, 200, 24);
    connect(CheckBoxStartType, &QCheckBox::clicked, this, &TvlmDrovoraStartLineForm::CheckBoxStartTypeClick);
}

// ---- Showing and closing ------------------------------------------------------------

void TvlmDrovoraStartLineForm::ShowAsStation()
{
    // The mode is set before show() because showEvent reads it. Hooks and boxes left from an
    // earlier use over the race screen are dropped, so a station start cannot reach them.
    StationMode = true;
    StartRoutine = nullptr;
    ReadyTest = nullptr;
    EventBox = RaceTypeBox = DivisionBox = nullptr;
    show();
    raise();
}

// The second callback has no parameter name and is ignored. The three combo boxes belong to the
// caller and are only pointed to, so they must outlive the use of this window; each may be null,
// as SelectStartLineEvent tests them.
void TvlmDrovoraStartLineForm::ShowForRaceScreen(std::function<void(qint32)> start, std::function<void()>,
                                                 std::function<bool()> readyTest, QComboBox *eventBox,
                                                 QComboBox *raceTypeBox, QComboBox *divisionBox)
{
    StationMode = false;
    StartRoutine = std::move(start);
    ReadyTest = std::move(readyTest);
    EventBox = eventBox;
    RaceTypeBox = raceTypeBox;
    DivisionBox = divisionBox;
    show();
    raise();
}

void TvlmDrovoraStartLineForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Without this return, restoring the window from minimised would run ResetStartLine at the end
    // and wipe a running countdown or race.
    if (event->spontaneous())
        return; // a restore from minimised
    if (vlmRecordsForm)
        vlmRecordsForm->RegisterLabel(LabelCRInfo);
    if (!Prepared)
        PrepareFirstShow();
    // The flag keeps a repeated show from saving our own callback as the previous handler, after
    // which closing could no longer give the radio back.
    if (StationMode && !ReceiveInstalled) {
        PreviousReceive = RadioMessageHandler;
        RadioMessageHandler = &StartLinePacketCallback;
        ReceiveInstalled = true;
    }
    DrawCaptionButtons();
    TimerAntennaTimer();
    // The port in use is written to the settings, but only if it is above zero, so a missing port
    // does not replace the stored one.
    if (TRegForm) {
        if (TSerial && TSerial->GetPortNumber() > 0)
            TRegForm->SetSerialPort(TSerial->GetPortNumber());
        CheckBoxStartType->setChecked(TRegForm->StartlineCountdown);
    }
    // The source is applied first because ResetStartLine builds the wave list again, and that
    // depends on Selection.FileSource.
    ApplyEventSource();
    ResetStartLine();
}

void TvlmDrovoraStartLineForm::PrepareFirstShow()
{
    // The flag makes this run once per form, however often the window is shown again; showEvent
    // does the work needed on each show.
    Prepared = true;
    if (vlmSoundPlayerForm)
        vlmSoundPlayerForm->InitSound();
    const QList<QWidget *> info{LabelComputerInfo, LabelComputerName, EditComputerDescription, LabelConnectedTo};
    // Over the race screen there is no station link to present, so the computer fields are hidden
    // and only the selection is built: no announcement, no loading of data and no time requests
    // from here.
    if (!StationMode) {
        for (QWidget *w : info)
            w->hide();
        RebuildSelection();
        return;
    }
    for (QWidget *w : info)
        w->show();
    // Name and description are given to Link before SendAnnounce below, so they are in place when
    // the station reports itself.
    Link.ComputerName = GetLocalComputerName().toLatin1();
    LabelComputerName->setText(QString::fromLatin1(Link.ComputerName));
    LabelComputerName->adjustSize();
    {
        // Without the blocker, setText would call EditComputerDescriptionChange and write the
        // value just read straight back to the settings.
        const QSignalBlocker block(EditComputerDescription);
        EditComputerDescription->setText(TRegForm ? TRegForm->ComputerDescription : QString());
    }
    Link.Description = EditComputerDescription->text().toLatin1();
    // The name label was resized to its text, so the field and the connection label are shifted to
    // follow its real right edge.
    EditComputerDescription->move(LabelComputerName->geometry().right() + 10, EditComputerDescription->y());
    LabelConnectedTo->move(EditComputerDescription->geometry().right() + 10, LabelConnectedTo->y());
    Link.SendAnnounce(MSG_RFID_START_LINE_HERE);
    LabelConnectedTo->clear();
    if (vlmSettingsForm)
        vlmSettingsForm->StartPeripherals();
    // With a member file as the source that file is loaded; otherwise the local web data and both
    // event caches are read, so a station can show waves before anything is downloaded.
    if (TRegForm && TRegForm->UseMemberDataFile) {
        if (vlmMemberDataForm)
            vlmMemberDataForm->LoadMemberFile();
    } else {
        if (vlmWebForm) {
            vlmWebForm->LoadLocalDataFiles();
            vlmWebForm->Events->LoadEventCache();
            vlmWebForm->Events->LoadEventResultCache();
            // The members are read away from the screen: the selection is
            // built again when they are in.
            if (vlmMemberDataForm && vlmMemberDataForm->MergePending())
                connect(vlmMemberDataForm, &TvlmMemberDataForm::MemberListLoaded, this, [this] { RebuildSelection(); },
                        Qt::SingleShotConnection);
        }
    }
    if (vlmSettingsForm) {
        vlmSettingsForm->RefreshMemberGrid();
        vlmSettingsForm->RefreshWaveTimes();
    }
    RebuildSelection();
    Link.NewRace(PlatformClock::now().time());
    KeepSyncing = true;
    TimeSyncRequestTimer->start();
    // Null bounds mean the window is not enlarged, so a station's first show fills the screen,
    // while a window over the race screen keeps its size.
    if (RestoreBounds.isNull())
        ToggleMaximized();
}

void TvlmDrovoraStartLineForm::closeEvent(QCloseEvent *event)
{
    // The base class decides first. If the close is refused, the radio handler and the return
    // callback stay as they are, because the window goes on working.
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    if (StationMode && ReceiveInstalled) {
        if (RadioMessageHandler == &StartLinePacketCallback)
            RadioMessageHandler = PreviousReceive;
        ReceiveInstalled = false;
    }
    if (ReturnCallback) {
        // The callback is moved out and the member cleared before the call, so it runs once, and a
        // new callback set while it runs is not wiped afterwards.
        auto callback = std::move(ReturnCallback);
        ReturnCallback = nullptr;
        callback(ReturnData);
    }
}

void TvlmDrovoraStartLineForm::ToggleMaximized()
{
    // RestoreBounds doubles as the state: a null rectangle means normal size, anything else is the
    // geometry to go back to. The frameless window does its own enlarging and takes the full
    // screen geometry, not just the area left free by the desktop's bars.
    if (!RestoreBounds.isNull()) {
        setGeometry(RestoreBounds);
        RestoreBounds = QRect();
        return;
    }
    RestoreBounds = geometry();
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (s)
        setGeometry(s->geometry());
}

void TvlmDrovoraStartLineForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Places the buttons from right to left, 45 wide with gaps of 5. At a width of 880 Close lands
    // at x 830, Maximize at 780, Minimize at 730, Antenna at 680 and Settings at 630.
    int x = width() - 5;
    for (QToolButton *b : {ButtonClose, ButtonMaximize, ButtonMinimize, ButtonAntenna, ButtonSettings}) {
        const int w = 45;
        x -= w;
        b->setGeometry(x, 5, w, 40);
        x -= 5;
    }
    // Centres the fixed 880-pixel panel: a window 1920 wide puts it at x 520. A window narrower
    // than the panel gives 0, so the left edge stays in view.
    PanelForm->move(std::max(0, (width() - PanelForm->width()) / 2), PanelForm->y());
}

bool TvlmDrovoraStartLineForm::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true consumes the event; the other events of the two watched widgets go on to the
    // base class.
    if (watched == LabelStartStatus && event->type() == QEvent::MouseButtonDblClick) {
        LabelStartStatusDblClick();
        return true;
    }
    if (watched == EditComputerDescription && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return) {
        EditComputerDescription->clearFocus();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- The station link -------------------------------------------------------------------

bool TvlmDrovoraStartLineForm::HandleStationMessage(xbee_port *link, const quint8 *rf, int rfLength, quint16 address16,
                                                    const quint8 *address64)
{
    // The result tells the radio code whether the packet was consumed. One that cannot be unpacked
    // is dropped as consumed, while a valid message that Link does not handle is passed on in its
    // raw form to the general dispatcher.
    xbee_message msg;
    if (!UnpackStationMessage(rf, rfLength, msg))
        return true;
    // The eight bytes are copied, so Link does not depend on the radio's buffer. A null address
    // becomes an empty array, which Link.Send would treat as broadcast.
    const QByteArray source64 = address64 ? QByteArray(reinterpret_cast<const char *>(address64), 8) : QByteArray();
    const TStartLineLink::Outcome out = Link.Handle(msg.type, msg.payload.data(), msg.length, address16, source64);
    if (!out.handled)
        return DispatchRadioMessage(link, rf, rfLength, address16, address64);
    if (out.malformed)
        qCWarning(lcStations) << "start line: malformed station message" << msg.type << "ignored";
    // Link only reports what changed; the labels and the Start button are touched here, so Link
    // itself needs no access to the widgets.
    if (out.connectedNow)
        LabelConnectedTo->setText(QStringLiteral("Connected to: ") + QString::fromLatin1(Link.FinishName));
    if (out.statusChanged)
        RefreshStatus();
    return true;
}

void TvlmDrovoraStartLineForm::RefreshStatus()
{
    // The tests run in the order in which the starter has to clear them, and the first one that
    // fails supplies the text: members first, then the finish line or the connection, then the
    // time sync. When all pass, readiness depends on TimerRace alone, so during a race Start is
    // hidden and the status text is empty. An absent ReadyTest counts as ready.
    QString text;
    bool ready = false;
    const bool members = TStartLineSelection::HasMembers(WaveList);
    if (!members)
        text = QStringLiteral("Select Event, Age and Gender with results");
    else if (!StationMode && ReadyTest && !ReadyTest())
        text = QStringLiteral("Waiting for finish line");
    else if (StationMode && !Link.Connected)
        text = QStringLiteral("Waiting for computer connection");
    else if (StationMode && !Link.Synced)
        text = QStringLiteral("Waiting for computer time sync");
    else
        ready = !TimerRace->isActive();
    // Set by a double-click on the status label; it lets the starter go ahead even though a
    // condition above still fails.
    if (StatusOverride)
        ready = true;
    if (ready) {
        LabelStartStatus->hide();
        ButtonStart->show();
    } else {
        LabelStartStatus->setText(text);
        LabelStartStatus->show();
        ButtonStart->hide();
    }
}

void TvlmDrovoraStartLineForm::TimeSyncRequestTimerTimer()
{
    // Stopping first and starting again afterwards measures the second from the end of the
    // request. ButtonStartClick ends the chain by clearing KeepSyncing, and ResetStartLine starts
    // it again.
    TimeSyncRequestTimer->stop();
    if (StationMode)
        Link.SendTimeRequest();
    if (KeepSyncing)
        TimeSyncRequestTimer->start();
}

void TvlmDrovoraStartLineForm::RaceEnterRequestTimerTimer()
{
    RaceEnterRequestTimer->stop();
    if (!StationMode)
        return;
    // Link decides whether another round is needed: true starts the 600 ms wait again, false ends
    // the repeats until the next race start.
    if (Link.RaceStartTick(RaceStarted, StartTime, GetSelectedEvent().toLatin1(), GetHeatKey().toLatin1()))
        RaceEnterRequestTimer->start();
}

// ---- Start, race timer, reset --------------------------------------------------------------

void TvlmDrovoraStartLineForm::ButtonStartClick()
{
    // The selection is hidden for the whole race, since a click there would rebuild the wave list
    // under the running timer. ResetStartLine brings it back.
    PanelSelection->hide();
    ButtonStart->hide();
    ButtonStop->show();
    // The list can be empty when the status was overridden. With -1 the timer handles no wave and
    // takes no countdown step.
    CurrentWave = WaveList.isEmpty() ? -1 : 0;
    const quint32 now = Clock();
    // With the countdown the race's zero lies 5 seconds ahead, so for a first wave at 0 ms the
    // lamps begin about 2 seconds after the press, when fewer than 3000 ms are left. Without it
    // the step is already 0, and such a wave goes green on the first tick that finds time elapsed.
    if (CheckBoxStartType->isChecked()) {
        StartTime = now + 5000;
        CountdownStep = 3;
    } else {
        StartTime = now;
        CountdownStep = 0;
    }
    // The timer must run before RefreshStatus is called below, because that method reads isActive
    // to keep Start hidden.
    TimerRace->start();
    TimeSyncRequestTimer->stop();
    KeepSyncing = false;
    qCInfo(lcStations).noquote() << "start line: start pressed, countdown" << CheckBoxStartType->isChecked() << "waves"
                                 << WaveList.size();
    // The race screen's boxes are set now, before StartRoutine is called from the timer, so the
    // race screen already shows the chosen event when the race begins.
    if (!StationMode)
        SetRaceScreenBoxes();
    RefreshStatus();
}

void TvlmDrovoraStartLineForm::SetLamps(const QColor &c1, const QColor &c2, const QColor &c3, const QColor &c4)
{
    LED1->SetBrushColor(c1);
    LED2->SetBrushColor(c2);
    LED3->SetBrushColor(c3);
    LED4->SetBrushColor(c4);
}

void TvlmDrovoraStartLineForm::SetWaveRowsColour(int wave, const QColor &odd, const QColor &even)
{
    // Row 0 carries the headings and is skipped. Odd and even rows get separate shades, so the
    // striping made by FillRaceGrid survives the recolouring.
    for (int r = 1; r < RaceGrid->rowCount(); ++r) {
        QTableWidgetItem *id = RaceGrid->item(r, 0);
        if (!id || id->data(WaveRole).toInt() != wave)
            continue;
        for (int c = 0; c < RaceGrid->columnCount(); ++c)
            if (QTableWidgetItem *item = RaceGrid->item(r, c))
                item->setBackground(r % 2 ? odd : even);
    }
}

void TvlmDrovoraStartLineForm::HideWaveRows(int wave)
{
    // Rows are hidden, not removed, so the others keep their numbers and shades. TimerRaceTimer
    // finds the next wave by looking for the first row still visible.
    for (int r = 1; r < RaceGrid->rowCount(); ++r) {
        QTableWidgetItem *id = RaceGrid->item(r, 0);
        if (id && id->data(WaveRole).toInt() == wave)
            RaceGrid->setRowHidden(r, true);
    }
}

void TvlmDrovoraStartLineForm::TimerRaceTimer()
{
    const quint32 now = Clock();
    // The unsigned difference is read as signed, so a start still ahead comes out negative: 5000
    // ms before it, e is -5000. This also holds when the 32-bit clock wraps, as long as the two
    // times are less than about 24 days apart.
    const qint32 e = qint32(now - StartTime);
    const s_wave_info *wave =
        CurrentWave >= 0 && CurrentWave < WaveList.size() ? WaveList[CurrentWave].info.get() : nullptr;
    // Before zero the wave clock counts down to StartTime, so the starter sees the countdown
    // itself. Once the race has started it counts to the start_ms of the current wave and stays at
    // the idle time after that.
    if (e < 0) {
        LabelRaceTime->setText(IdleTime);
        LabelWaveTime->setText(clockText(-qint64(e)));
    } else if (RaceStarted) {
        LabelRaceTime->setText(clockText(e));
        if (wave) {
            LabelWaveTime->setText(e < wave->start_ms ? clockText(qint64(wave->start_ms) - e) : IdleTime);
        } else {
            // No wave is left to start. The race time goes on running while the wave clock
            // disappears; ResetStartLine shows it again.
            LabelWaveTitle->hide();
            LabelWaveTime->hide();
        }
    }
    if (!wave)
        return;
    const qint64 left = qint64(wave->start_ms) - e;
    // Step n acts once fewer than n * 1000 ms are left. For a wave at 60000 ms, steps 3, 2 and 1
    // act just after 57000, 58000 and 59000, green follows just after 60000, and step -1 just
    // after 61000.
    if (left >= qint64(CountdownStep) * 1000)
        return;
    const QColor sound0Colours[] = {Red, Red, Orange};
    // Each step lights one more lamp and passes the current colours of the others back in. Step 0
    // leaves the first three lit beside the green one, and step -1 turns all four off.
    switch (CountdownStep) {
    case 3:
        SetLamps(Red, LED2->BrushColor(), LED3->BrushColor(), LED4->BrushColor());
        break;
    case 2:
        SetLamps(Red, Red, LED3->BrushColor(), LED4->BrushColor());
        break;
    case 1:
        SetLamps(Red, Red, Orange, LED4->BrushColor());
        break;
    case 0:
        LED4->SetBrushColor(Green);
        break;
    default:
        SetLamps(White, White, White, White);
        break;
    }
    if (CountdownStep >= 1) {
        // Steps 3, 2 and 1 map to entries 0, 1 and 2. The second colour is the first with 16 taken
        // from each non-zero channel, the same difference as in the grid's normal stripes.
        const QColor c = sound0Colours[3 - CountdownStep];
        SetWaveRowsColour(CurrentWave, c, c == Orange ? QColor(0xEF, 0x95, 0x00) : QColor(0xEF, 0x00, 0x00));
        if (vlmSoundPlayerForm)
            vlmSoundPlayerForm->PlaySound(0);
    } else if (CountdownStep == 0) {
        SetWaveRowsColour(CurrentWave, Green, QColor(0x00, 0xEF, 0x00));
        if (vlmSoundPlayerForm)
            vlmSoundPlayerForm->PlaySound(1);
        // The first wave to go green starts the race. Later waves get the colour and the sound but
        // must not start it a second time.
        if (!RaceStarted) {
            RaceStarted = true;
            // Gives the wall-clock moment of StartTime by taking the time since then off the
            // present: if the tick comes 10 ms late, the result is 10 ms before now. It is used
            // for the log line only.
            const qint64 epoch = PlatformClock::nowMSecsSinceEpoch() - qint64(qint32(Clock() - StartTime));
            if (StationMode) {
                s_race_data race;
                // The station hands on StartTime, not the moment of this tick, so the delay of the
                // timer does not enter the race time. RaceEnterRequestTimer then reports the start
                // through Link.
                if (vlmSharedRaceForm)
                    RaceHubExchanges().CheckRaceStartTime(race, StartTime, true);
                RaceEnterRequestTimer->start();
                qCInfo(lcStations).noquote()
                    << "start line: race started, id" << Link.RaceId << "at" << StartTime << "offset"
                    << Link.ClockOffset << "round trip" << Link.LastRoundTrip << "epoch" << epoch;
            } else if (StartRoutine) {
                // The race screen likewise gets the planned zero point, so both clocks count from
                // the same instant.
                StartRoutine(qint32(StartTime));
            }
        }
    } else {
        HideWaveRows(CurrentWave);
    }
    qCInfo(lcStations).noquote() << "start line: wave" << wave->wave_no << "step" << CountdownStep;
    // After step -1 has hidden the wave's rows the counter falls to -2, and the next wave begins
    // again at 3. The rows stand in wave order, so the first visible one belongs to the next wave;
    // with none left, CurrentWave stays -1. A tick handles one step, so close waves catch up
    // quickly: with waves at 0 and 2000 ms, the second has less than 1000 ms left when its turn
    // comes and takes steps 3, 2 and 1 on successive ticks.
    if (--CountdownStep < -1) {
        CountdownStep = 3;
        CurrentWave = -1;
        for (int r = 1; r < RaceGrid->rowCount(); ++r) {
            if (!RaceGrid->isRowHidden(r) && RaceGrid->item(r, 0)) {
                CurrentWave = RaceGrid->item(r, 0)->data(WaveRole).toInt();
                break;
            }
        }
    }
}

void TvlmDrovoraStartLineForm::ButtonStopClick()
{
    const QString text = StationMode ? QStringLiteral("Are you sure you want to reset the race?")
                                     : QStringLiteral("Are you sure you want to reset the start line timer?\n\n"
                                                      "The race will keep running on the race screen");
    // No is the preset answer, so pressing Enter by mistake does not discard a running race.
    if (DialogGateway::message(text, QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                               DialogGateway::Icon::Question, this) != QMessageBox::Yes)
        return;
    ResetStartLine();
}

void TvlmDrovoraStartLineForm::ResetStartLine()
{
    // Called on each real show as well as from the Reset button, so a station also sends the race
    // stop when its window opens.
    if (StationMode && vlmSharedRaceForm)
        RaceHubExchanges().SendRaceStop(0, 0);
    RaceStarted = false;
    StartTime = 0;
    // The timer is stopped before ClearSelections, because that call ends in RefreshStatus, which
    // would keep Start hidden while the timer is active.
    TimerRace->stop();
    KeepSyncing = true;
    TimeSyncRequestTimer->start();
    PanelSelection->show();
    LabelWaveTitle->show();
    LabelWaveTime->show();
    ButtonStart->hide();
    ButtonStop->hide();
    CurrentWave = -1;
    CountdownStep = 0;
    // Rebuilds the wave list and the race grid, which brings back rows hidden or coloured during
    // the race. It may also show Start again, so it comes after both buttons have been hidden.
    ClearSelections();
    Link.NewRace(PlatformClock::now().time());
    LabelRaceTime->setText(IdleTime);
    LabelWaveTime->setText(IdleTime);
    SetLamps(White, White, White, White);
}

// ---- Race-screen mode --------------------------------------------------------------------

void SelectStartLineEvent(QComboBox *eventBox, QComboBox *raceTypeBox, QComboBox *divisionBox, const QString &event,
                          const QString &heat, const QString &division, quint8 typeBit,
                          const std::function<void()> &refill)
{
    // If the event is not in the box but is in the catalogue, its entry gets the type bit and the
    // box is refilled, after which the second search can find it. An event found nowhere falls
    // back to the first item.
    if (eventBox) {
        int at = eventBox->findText(event);
        if (at < 0 && TRegForm) {
            const int index = FindEventIndexByName(event);
            // Catalogue entries are used from 1 upwards, as in RebuildSelection, so 0 and below
            // count as not found.
            if (index > 0) {
                s_event_entry entry = TRegForm->GetEvent(index);
                entry.type |= typeBit;
                TRegForm->SetEvent(index, entry);
                if (refill)
                    refill();
                at = eventBox->findText(event);
            }
        }
        eventBox->setCurrentIndex(at >= 0 ? at : 0);
    }
    // findText gives -1 for a missing text, which becomes 0 here, so an unknown heat or division
    // selects the first item instead of clearing the box.
    if (raceTypeBox)
        raceTypeBox->setCurrentIndex(std::max(raceTypeBox->findText(heat), 0));
    if (divisionBox)
        divisionBox->setCurrentIndex(std::max(divisionBox->findText(division), 0));
}

void TvlmDrovoraStartLineForm::SetRaceScreenBoxes()
{
    QString key, division;
    GetHeatAndDivision(key, division);
    // The layout decides which of the two type bits the race screen's box is filled by.
    // RebuildSelection accepts events that have either bit, so an event offered here may be
    // missing from that box, and SelectStartLineEvent then adds the bit.
    const quint8 bit = TRegForm && TRegForm->RFIDLayout == 1 ? 0x04 : 0x02;
    QComboBox *box = EventBox;
    SelectStartLineEvent(EventBox, RaceTypeBox, DivisionBox, GetSelectedEvent(), key, division, bit,
                         [box, bit] { FillEventComboBox(box, bit); });
}

void TvlmDrovoraStartLineForm::GetHeatAndDivision(QString &heatKey, QString &division) const
{
    heatKey = Selection.GetHeatKey();
    division = Selection.GetSelectedDivision();
}

// ---- Other controls ---------------------------------------------------------------------------

void TvlmDrovoraStartLineForm::ButtonAntennaClick()
{
    if (!TSerial)
        return;
    // The button stays disabled during the port search, so a second press cannot begin another
    // one. If no radio is detected the port is closed again, and the icon is redrawn at once
    // without waiting for the timer.
    ButtonAntenna->setEnabled(false);
    TSerial->SelectPort(false, true, 38400);
    if (TSerial->IsRadioDetected()) {
        TSerial->PingHub();
    } else {
        TSerial->Close();
    }
    if (TRegForm && TSerial->GetPortNumber() > 0)
        TRegForm->SetSerialPort(TSerial->GetPortNumber());
    ButtonAntenna->setEnabled(true);
    TimerAntennaTimer();
}

void TvlmDrovoraStartLineForm::DrawCaptionButtons()
{
    // Picture 1 is the pressed face and 0 the normal one. Since pressed and released both lead
    // here, isDown tells which one is due.
    if (!il)
        return;
    for (auto [button, list] :
         {std::pair{ButtonSettings, &Til::ButtonSystemSettings}, std::pair{ButtonMinimize, &Til::ButtonSystemMinimize},
          std::pair{ButtonMaximize, &Til::ButtonSystemMaximize}, std::pair{ButtonClose, &Til::ButtonSystemClose}})
        if (il->*list)
            button->setIcon(QIcon((il->*list)->GetBitmap(button->isDown() ? 1 : 0)));
}

void TvlmDrovoraStartLineForm::TimerAntennaTimer()
{
    // showEvent and ButtonAntennaClick call this directly too, so the icon is right at once and
    // not only after the next tick.
    if (!isVisible() || !il)
        return;
    TImageList *list =
        TSerial && TSerial->IsRadioDetected() ? il->ButtonSystemHubConnected : il->ButtonSystemHubDisconnected;
    if (list)
        ButtonAntenna->setIcon(QIcon(list->GetBitmap(ButtonAntenna->isDown() ? 1 : 0)));
}

void TvlmDrovoraStartLineForm::CheckBoxStartTypeClick()
{
    if (TRegForm)
        TRegForm->SetStartlineCountdown(CheckBoxStartType->isChecked());
}

void TvlmDrovoraStartLineForm::EditComputerDescriptionChange()
{
    // Runs on each change of the text, so both Link and the stored setting follow the typing
    // without a separate save.
    Link.Description = EditComputerDescription->text().toLatin1();
    if (TRegForm)
        TRegForm->SetComputerDescription(EditComputerDescription->text());
}

void TvlmDrovoraStartLineForm::LabelStartStatusDblClick()
{
    StatusOverride = true;
    RefreshStatus();
}

void TvlmDrovoraStartLineForm::ButtonSettingsClick()
{
    if (vlmSettingsForm)
        vlmSettingsForm->ShowModal();
    // The settings dialog can change the event catalogue or the members, so the choices are built
    // afresh once it closes.
    RebuildSelection();
}

// ---- Selection ----------------------------------------------------------------------------------

TStartLineSelection::List TvlmDrovoraStartLineForm::ListOfGrid(const QTableWidget *grid) const
{
    // Ties each grid to its choice list. A grid that is none of the first four counts as the
    // division grid, so a new grid needs its own test here.
    if (grid == GenderGrid)
        return TStartLineSelection::Genders;
    if (grid == AgeGrid)
        return TStartLineSelection::Ages;
    if (grid == TrackEventGrid)
        return TStartLineSelection::Events;
    if (grid == HeatGrid)
        return TStartLineSelection::Heats;
    return TStartLineSelection::Divisions;
}

void TvlmDrovoraStartLineForm::RebuildSelection()
{
    // Gathers the names of catalogue events that have at least one of the type bits 0x02 and 0x04,
    // beginning at entry 1. Selection gets them together with the members and the kind of source.
    QStringList catalogue;
    if (TRegForm)
        for (int i = 1; i < TRegForm->EventList.size(); ++i) {
            const s_event_entry e = TRegForm->GetEvent(i);
            if (e.type & 0x06)
                catalogue << e.name;
        }
    Selection.Fill(vlmMemberDataForm ? vlmMemberDataForm->MemberList : QList<s_member_data_ptr>(), catalogue,
                   TRegForm && TRegForm->UseMemberDataFile);
    // Heats and divisions share the width of their grid evenly: four heats in 320 pixels get 78
    // each, five divisions in 415 get 83. With an empty list the loop does not run, so nothing is
    // divided by zero.
    for (QTableWidget *g : {HeatGrid, DivisionGrid}) {
        const int n = int(Selection.Lists[ListOfGrid(g)].size());
        g->setColumnCount(n);
        g->setRowHeight(0, 26);
        for (int c = 0; c < n; ++c)
            g->setColumnWidth(c, g == HeatGrid ? g->width() / n - 2 : g->width() / n);
        DrawSelectionGrid(g);
    }
    SizeSelectionGrid(GenderGrid);
    SizeSelectionGrid(AgeGrid);
    SizeSelectionGrid(TrackEventGrid);
    // Comes after the grids are sized, so the label, the waves and the Start button all follow the
    // new lists.
    RefreshSelection();
}

void TvlmDrovoraStartLineForm::SizeSelectionGrid(QTableWidget *grid)
{
    const TStartLineChoices &list = Selection.Lists[ListOfGrid(grid)];
    QWidget *panel = grid->parentWidget();
    QLabel *fail = grid == GenderGrid ? LabelGenderFail : grid == AgeGrid ? LabelAgeFail : LabelTrackEventFail;
    // The age list must have at least two entries to be worth showing, the others at least one.
    // Otherwise the panel gives way to its message and the columns are left as they were.
    if (list.size() <= (grid == AgeGrid ? 1 : 0)) {
        panel->hide();
        fail->show();
        return;
    }
    panel->show();
    fail->hide();
    grid->setColumnCount(int(list.size()));
    grid->setRowHeight(0, 26);
    const int base = grid == TrackEventGrid ? 101 : 26;
    const QFontMetrics metrics(grid->font());
    // A column keeps its base width until the text needs more, then takes the text plus 20. An age
    // text of 25 pixels stays at 26, one of 30 gets 50, and an event text of 101 gets 121. Gender
    // columns keep the base.
    for (int c = 0; c < list.size(); ++c) {
        int width = base;
        if (grid != GenderGrid) {
            const int text = metrics.horizontalAdvance(list.at(c).text);
            if (text > base - 1)
                width = text + 20;
        }
        grid->setColumnWidth(c, width);
    }
    DrawSelectionGrid(grid);
}

void TvlmDrovoraStartLineForm::DrawSelectionGrid(QTableWidget *grid)
{
    // Asking for a repaint is enough, because the delegate reads the selected marks from Selection
    // while it paints.
    grid->viewport()->update();
}

void TvlmDrovoraStartLineForm::SelectionGridClick(QTableWidget *grid, int column)
{
    // Loading lets the event loop run, so a click can arrive in the middle of it. It is ignored,
    // because the download works with the event and heat taken at its start.
    if (Populating)
        return;
    const TStartLineSelection::List list = ListOfGrid(grid);
    if (column < 0 || column >= Selection.Lists[list].size())
        return;
    Selection.Click(list, column);
    RefreshSelection();
    // All five grids are repainted, so a change that Selection makes to another list because of
    // this click becomes visible too.
    for (QTableWidget *g : {GenderGrid, AgeGrid, TrackEventGrid, HeatGrid, DivisionGrid})
        DrawSelectionGrid(g);
}

void TvlmDrovoraStartLineForm::ClearSelections()
{
    Selection.ClearSelections();
    RefreshSelection();
    for (QTableWidget *g : {GenderGrid, AgeGrid, TrackEventGrid, HeatGrid, DivisionGrid})
        DrawSelectionGrid(g);
}

void TvlmDrovoraStartLineForm::RefreshSelection()
{
    // Logged only when the text differs from what the label shows, since this method also runs
    // when the choice has not changed.
    if (LabelSelection->text() != Selection.SelectionLabel())
        qCInfo(lcStations).noquote() << "start line: selection" << Selection.SelectionLabel();
    LabelSelection->setText(Selection.SelectionLabel());
    BuildWaveList();
    if (vlmRecordsForm) {
        // Reduces a choice list to pairs of text and selected mark, the form in which the records
        // window takes it.
        auto chosen = [](const TStartLineChoices &list) {
            TvlmRecordsForm::TChoiceList out;
            for (const s_start_line_choice &c : list)
                out.append({c.text, c.selected});
            return out;
        };
        vlmRecordsForm->UpdateRecordLabel(LabelCRInfo, chosen(Selection.Lists[TStartLineSelection::Events]),
                                          chosen(Selection.Lists[TStartLineSelection::Genders]),
                                          chosen(Selection.Lists[TStartLineSelection::Ages]));
    }
}

void TvlmDrovoraStartLineForm::BuildWaveList()
{
    const QString event = GetSelectedEvent();
    const QString key = GetHeatKey();
    const QString division = Selection.GetSelectedDivision();
    // Only today's results as they stand: the screen never downloads here.
    const TStartLineResultLookup lookup = [&](const s_member_data &m, s_event_result_guids &row, bool &known) {
        if (!vlmWebForm)
            return false;
        TResultGuids found;
        if (!WebResultLookup::FindResultGuids(vlmWebForm->Events->TodayResultList, event, key, division, m.guid,
                                              m.membershipnumber, found))
            return false;
        known = found.RecordSet;
        row = found.Record;
        return true;
    };
    WaveList = Selection.BuildWaveList(vlmMemberDataForm ? vlmMemberDataForm->MemberList : QList<s_member_data_ptr>(),
                                       CheckBoxOnlyOnline->isChecked(), lookup);
    // The grid is filled before RefreshStatus at the end, so Start appears only when the rows it
    // would run are in place.
    FillRaceGrid();
    QStringList summary;
    for (const s_wave_group &g : WaveList) {
        QStringList ids;
        for (const s_event_result_guids &r : g.rows)
            ids << r.membershipNumber;
        // A wave 2 at 60000 ms with members 101 and 102 is logged as 2@60000:101,102.
        summary << g.info->wave_no + QLatin1Char('@') + QString::number(g.info->start_ms) + QLatin1Char(':') +
                       ids.join(QLatin1Char(','));
    }
    qCInfo(lcStations).noquote() << "start line: waves" << summary.join(QLatin1Char(' '));
    RefreshStatus();
}

void TvlmDrovoraStartLineForm::FillRaceGrid()
{
    // Row 0 serves as the heading line, so members begin at row 1 and every loop over the race
    // rows starts there. Cutting the table back to one row also discards the rows hidden during a
    // race.
    RaceGrid->clearContents();
    RaceGrid->setRowCount(1);
    RaceGrid->horizontalHeader()->hide();
    const QStringList headers{QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Wave"),
                              QStringLiteral("Start Time")};
    const int widths[] = {150, 300, 100, 200};
    for (int c = 0; c < 4; ++c) {
        RaceGrid->setItem(0, c, new QTableWidgetItem(headers.at(c)));
        RaceGrid->setColumnWidth(c, widths[c]);
    }
    for (int w = 0; w < WaveList.size(); ++w) {
        // A copy is sorted, so the order inside WaveList itself does not change.
        QList<s_event_result_guids> rows = WaveList[w].rows;
        // Within a wave (one start time) by ID.
        std::stable_sort(rows.begin(), rows.end(), [](const s_event_result_guids &a, const s_event_result_guids &b) {
            bool okA = false, okB = false;
            const qlonglong na = a.membershipNumber.toLongLong(&okA);
            const qlonglong nb = b.membershipNumber.toLongLong(&okB);
            // Two numeric IDs are compared as numbers, which puts 9 before 10; as text it would be
            // the other way round. If either is not a number, the text decides.
            if (okA && okB)
                return na < nb;
            return a.membershipNumber < b.membershipNumber;
        });
        for (const s_event_result_guids &r : rows) {
            const int row = RaceGrid->rowCount();
            RaceGrid->insertRow(row);
            auto *id = new QTableWidgetItem(r.membershipNumber);
            // The timer methods find the rows of a wave by this index. It matches WaveList because
            // each rebuild of the list is followed by a refill of the grid.
            id->setData(WaveRole, w);
            RaceGrid->setItem(row, 0, id);
            auto *name = new QTableWidgetItem(r.firstName + QLatin1Char(' ') + r.surname);
            name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            RaceGrid->setItem(row, 1, name);
            RaceGrid->setItem(row, 2, new QTableWidgetItem(WaveList[w].info->wave_no));
            // The time text is converted to milliseconds and formatted again, so differently
            // written times appear in one form.
            RaceGrid->setItem(row, 3, new QTableWidgetItem(FormatTimeHMSCentis(ParseTimeTextMs(r.TimeHC))));
            for (int c : {0, 2, 3})
                RaceGrid->item(row, c)->setTextAlignment(Qt::AlignCenter);
        }
    }
    // Alternate white and light blue by wave, even rows a shade darker.
    QColor colour = White;
    for (int r = 1; r < RaceGrid->rowCount(); ++r) {
        for (int c = 0; c < RaceGrid->columnCount(); ++c) {
            // Cells without an item get an empty one, because a background can only be set on an
            // item. SetWaveRowsColour relies on this to colour a row across its full width.
            if (!RaceGrid->item(r, c))
                RaceGrid->setItem(r, c, new QTableWidgetItem);
            RaceGrid->item(r, c)->setBackground(r % 2 ? colour : darker16(colour));
        }
        const QString wave = RaceGrid->item(r, 2)->text();
        // The band changes when the next row shows another wave. With waves 1, 1, 2 the rows come
        // out white, slightly darker white, and light blue.
        if (r + 1 < RaceGrid->rowCount() && RaceGrid->item(r + 1, 2) && RaceGrid->item(r + 1, 2)->text() != wave)
            colour = colour == White ? QColor(0xDC, 0xE5, 0xF2) : White;
    }
}

void TvlmDrovoraStartLineForm::CheckBoxOnlyOnlineClick()
{
    RefreshSelection();
}

void TvlmDrovoraStartLineForm::ApplyEventSource()
{
    // Without a settings object the web is taken as the source. Heats, divisions and the
    // online-only box are hidden for a file source.
    const bool file = TRegForm && TRegForm->UseMemberDataFile;
    // The label and the wave list follow the source even before the lists
    // are refilled.
    Selection.FileSource = file;
    RadioButtonFile->setChecked(file);
    RadioButtonWeb->setChecked(!file);
    HeatGrid->setVisible(!file);
    DivisionGrid->setVisible(!file);
    CheckBoxOnlyOnline->setVisible(!file);
    ButtonPopulate->setText(file ? QStringLiteral("Load") : QStringLiteral("Download"));
}

namespace {

void changeEventSource(TvlmDrovoraStartLineForm *form, bool file)
{
    if (!TRegForm)
        return;
    // Clicking the source that is already in use clears nothing; it just sets the controls again.
    if (TRegForm->UseMemberDataFile != file) {
        // The stores of one source are never mixed with the other's.
        if (vlmMemberDataForm) {
            vlmMemberDataForm->ClearMembers(false);
            vlmMemberDataForm->ClearExtendedMembers(false);
            vlmMemberDataForm->ClearFamilies(false);
            vlmMemberDataForm->ClearClubs(false);
            vlmMemberDataForm->ClearDuties(false);
        }
        if (vlmCentreRecordsForm)
            vlmCentreRecordsForm->ClearRecords(false);
        if (vlmPersonalBestForm)
            vlmPersonalBestForm->ClearPBs(false);
        if (vlmWebForm) {
            vlmWebForm->Events->ClearEventList();
            vlmWebForm->Events->ClearEventResultList();
            vlmWebForm->ResetCentreOptions();
        }
        // The setting is stored before ApplyEventSource, which reads it. RefreshSelection then
        // rebuilds the waves from the emptied stores, while the choice lists stay until the next
        // load.
        TRegForm->SetUseMemberDataFile(file);
        form->ApplyEventSource();
        form->RefreshSelection();
        return;
    }
    form->ApplyEventSource();
}

} // namespace

void TvlmDrovoraStartLineForm::RadioButtonWebClick()
{
    changeEventSource(this, false);
}

void TvlmDrovoraStartLineForm::RadioButtonFileClick()
{
    changeEventSource(this, true);
}

void TvlmDrovoraStartLineForm::ButtonPopulateClick()
{
    PopulateSelection();
}

void TvlmDrovoraStartLineForm::SetControlsEnabled(bool enabled)
{
    // ButtonClose is among them, so the window's own button cannot close it while a load is under
    // way. The explicit list type is needed because the widgets are of different classes.
    for (QWidget *w : std::initializer_list<QWidget *>{
             RaceGrid, ButtonStart, ButtonStop, ButtonClose, ButtonSettings, ButtonAntenna, ButtonPopulate, GenderGrid,
             AgeGrid, TrackEventGrid, HeatGrid, DivisionGrid, CheckBoxOnlyOnline, EditComputerDescription})
        w->setEnabled(enabled);
}

void TvlmDrovoraStartLineForm::PopulateSelection()
{
    // The event loop runs during a load, so a second call could arrive before the first is done.
    // The flag stays set until finish clears it.
    if (Populating)
        return;
    Populating = true;
    SetControlsEnabled(false);
    RaceGrid->hide();
    PanelProgress->show();
    // The download answers later, when the form may already be destroyed. QPointer then turns
    // null, and the callbacks test it before they touch a member.
    const QPointer<TvlmDrovoraStartLineForm> self(this);
    // The early exits and the normal end go through this closure; leaving without it would keep
    // the controls disabled and the grid hidden. It rebuilds the waves first, so the grid
    // reappears with its new content.
    auto finish = [self] {
        if (!self)
            return;
        self->BuildWaveList();
        self->PanelProgress->hide();
        self->RaceGrid->show();
        self->SetControlsEnabled(true);
        self->Populating = false;
        self->RefreshStatus();
    };
    if (TRegForm && TRegForm->UseMemberDataFile) {
        LabelProgress->setText(QStringLiteral("Loading member data..."));
        // A range of 0 to 0 makes the bar show activity without a measure. The events are
        // processed at once so that the panel is painted before the load holds up the screen.
        ProgressBar->setRange(0, 0);
        QApplication::processEvents();
        // The starter chooses the file; the settings screen's choice stores
        // it, loads it and refreshes its member and wave grids.
        if (vlmSettingsForm)
            vlmSettingsForm->ButtonMemberFileClick();
        RebuildSelection();
        finish();
        return;
    }
    LabelProgress->setText(QStringLiteral("Downloading events..."));
    ProgressBar->setRange(0, 1);
    ProgressBar->setValue(0);
    if (!vlmWebForm) {
        finish();
        return;
    }
    // Event and heat are copied now and carried into the callback, so the later filtering uses
    // what was chosen when the button was pressed.
    const QString event = GetSelectedEvent();
    const QString key = GetHeatKey();
    vlmWebForm->Events->EventListTarget = &vlmWebForm->Events->TodayEventList;
    const QString centre = vlmSettingsForm ? vlmSettingsForm->GetCentreGUID() : QString();
    // The success flag of the answer is not used: the filter runs over whatever TodayEventList
    // holds then, and if nothing matches the load simply ends.
    vlmWebForm->Events->DownloadEventList(centre, false, [self, event, key, finish](bool) {
        if (!self || !vlmWebForm)
            return finish();
        QList<s_event_guids> picked;
        // A list with nothing selected admits each text, so with no age chosen all ages are
        // downloaded, and with one chosen just that age.
        auto admits = [&self](TStartLineSelection::List list, const QString &text) {
            const TStartLineChoices &items = self->Selection.Lists[list];
            const bool any =
                std::any_of(items.begin(), items.end(), [](const s_start_line_choice &c) { return c.selected; });
            return !any || self->IsItemSelected(list, text);
        };
        // With no event chosen, each event type passes, but the heat must match exactly in any
        // case.
        for (const s_event_guids &e : vlmWebForm->Events->TodayEventList) {
            if ((!event.isEmpty() && e.eventType != event) || e.heatType != key ||
                !admits(TStartLineSelection::Ages, e.age) || !admits(TStartLineSelection::Genders, e.gender))
                continue;
            picked << e;
        }
        // Exactly 10 events go ahead without a question; from 11 on the starter is asked, and No
        // is the preset answer.
        if (picked.size() > 10 &&
            DialogGateway::message(QStringLiteral("About to download ") + QString::number(picked.size()) +
                                       QStringLiteral(" events\n\nThis could take a while, are you sure you want to "
                                                      "continue?"),
                                   QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                                   DialogGateway::Icon::Question, self) != QMessageBox::Yes)
            return finish();
        if (picked.isEmpty())
            return finish();
        const int count = int(picked.size());
        self->LabelProgress->setText(QStringLiteral("Downloading event 1 of ") + QString::number(count));
        self->ProgressBar->setRange(0, count);
        vlmWebForm->Events->EventListTarget = &vlmWebForm->Events->TodayEventList;
        vlmWebForm->Events->ResultListTarget = &vlmWebForm->Events->TodayResultList;
        // One event after another, each when the one before has answered.
        auto next = std::make_shared<std::function<void(int)>>();
        *next = [self, picked, count, finish, next](int i) {
            // If the window or the web form has gone while an answer was awaited, no further
            // request is sent.
            if (!self || !vlmWebForm)
                return;
            if (i >= count) {
                // The cache is written once, after the last event has answered, not after each
                // one.
                vlmWebForm->Events->SaveEventResultCache();
                qCInfo(lcStations) << "start line: results of" << count << "events downloaded";
                finish();
                *next = nullptr; // ends the cycle of the shared function
                return;
            }
            const s_event_guids &e = picked.at(i);
            self->LabelProgress->setText(QStringLiteral("Downloading event %1 of %2").arg(i + 1).arg(count));
            self->ProgressBar->setValue(i + 1);
            // These fields describe the event being requested, so they are set again before each
            // request; only one request is open at a time.
            vlmWebForm->Events->CurrentEventType = e.eventType;
            vlmWebForm->Events->CurrentEventGuid = e.eventGuid;
            vlmWebForm->Events->CurrentHeatType = e.heatType;
            vlmWebForm->Events->ResultListTarget = &vlmWebForm->Events->TodayResultList;
            // A failed event is logged and the next one follows, so one error does not cost the
            // results of the rest. The index travels in the callback, which calls the shared
            // function again with i + 1.
            vlmWebForm->Events->GetEventResultsByEvent(e.eventGuid, [next, i, e](bool ok) {
                if (!ok && vlmWebForm)
                    qCWarning(lcStations).noquote() << "start line: results of" << e.eventType << e.heatType
                                                    << "not downloaded:" << vlmWebForm->LastErrorText;
                if (*next)
                    (*next)(i + 1);
            });
        };
        (*next)(0);
    });
}
