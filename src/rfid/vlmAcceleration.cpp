#include "rfid/vlmAcceleration.h"

#include "core/Regedit.h"
#include "core/Registry.h"
#include "core/SystemTimer.h"
#include "core/TClickImage.h"
#include "core/TShape.h"
#include "core/TimeText.h"
#include "core/WindowShell.h"
#include "core/vlmImageLists.h"
#include "core/vlmProgress.h"
#include "core/vlmSoundPlayer.h"
#include "platform/DialogGateway.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioPayloads.h"
#include "radio/RadioScreenLinks.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/xbee_at.h"
#include "radio/xbee_message.h"
#include "rfid/RFIDReader.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>

#include <cstring>

TvlmAccelerationForm *vlmAccelerationForm = nullptr;

bool AccelerationRouting = false;

namespace {

// Windows colour words keep blue in the high byte.
QColor winColour(quint32 c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

const quint32 CaptionColour = 10248981;
const quint32 LaneCaptionColour = 13020235;

void styleCaption(QLabel *l, quint32 colour, bool bold = true, int px = 0)
{
    QFont f = l->font();
    f.setBold(bold);
    if (px > 0)
        f.setPixelSize(px);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, winColour(colour));
    l->setPalette(p);
}

QLineEdit *distanceBox(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setInputMask(QStringLiteral("99.99m;0"));
    e->setText(QStringLiteral("10.00m"));
    QFont f = e->font();
    f.setPointSize(12);
    e->setFont(f);
    e->resize(75, 24);
    return e;
}

} // namespace

TvlmAccelerationForm::TvlmAccelerationForm(QWidget *owner) : TReturningScreen(QStringLiteral("Acceleration"), owner)
{
    setObjectName(QStringLiteral("vlmAccelerationForm"));
    // The window places its controls itself.
    if (QLayout *l = layout()) {
        while (QLayoutItem *item = l->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        delete l;
    }
    setWindowFlag(Qt::FramelessWindowHint, true);
    setMinimumSize(1000, 600);
    resize(1000, 600);
    Clock = new TSystemTimer(this);
    Shell = new TWindowShell(this, true, true);

    // The radio layer asks the screen whether unit traffic is routed to it.
    RadioLinks.accelerationActive = [] { return AccelerationRouting; };
    RadioLinks.AccelerationHandleUnitMessage = [](xbee_port *link, const quint8 *rf, int length, quint16 a16,
                                                  const quint8 *a64) {
        return vlmAccelerationForm ? vlmAccelerationForm->HandleUnitMessage(link, rf, length, a16, a64) : true;
    };
    RadioLinks.AccelerationAddUnitRecord = [](const s_unit_data &u) {
        if (vlmAccelerationForm)
            vlmAccelerationForm->AddUnitRecord(u);
    };
    RadioLinks.AccelerationStoreTrigger = [](s_unit_data *u, quint32 time, quint8 value) {
        return vlmAccelerationForm && vlmAccelerationForm->StoreTrigger(u, time, value);
    };
    RadioLinks.AccelerationUnits = [] {
        QList<s_unit_data *> out;
        if (vlmAccelerationForm)
            for (s_unit_data &u : vlmAccelerationForm->Race.Units)
                if (u.serial != 0)
                    out.append(&u);
        return out;
    };

    const auto makeTimer = [this](int ms, void (TvlmAccelerationForm::*work)(), bool *rearm) {
        auto *t = new QTimer(this);
        t->setInterval(ms);
        t->setSingleShot(true);
        connect(t, &QTimer::timeout, this, [this, t, work, rearm] {
            (this->*work)();
            if (!rearm || *rearm)
                t->start();
        });
        return t;
    };
    TimerStateMachine = makeTimer(200, &TvlmAccelerationForm::StepRace, &RearmStateMachine);
    TimerEnterRace = makeTimer(500, &TvlmAccelerationForm::timerEnterRace, &RearmEnterRace);
    TimerSleep = makeTimer(100, &TvlmAccelerationForm::timerSleep, &RearmSleep);
    TimerBattery = makeTimer(150, &TvlmAccelerationForm::timerBattery, &RearmBattery);
    TimerTimeSync = makeTimer(120, &TvlmAccelerationForm::timerTimeSync, &RearmTimeSync);
    TimerDisplay = makeTimer(50, &TvlmAccelerationForm::timerDisplay, &RearmDisplay);
    TimerRaceFinished = makeTimer(250, &TvlmAccelerationForm::timerRaceFinished, &RearmStateMachine);
    TimerDecrement = new QTimer(this);
    TimerDecrement->setInterval(1000);
    connect(TimerDecrement, &QTimer::timeout, this, [this] {
        CountDownUnitTimers(&HubUnit);
        for (s_unit_data &u : Race.Units)
            CountDownUnitTimers(&u);
    });
    TimerDecrement->start();
    TimerStartRace = new QTimer(this);
    TimerStartRace->setSingleShot(true);
    TimerStartRace->setInterval(10);
    connect(TimerStartRace, &QTimer::timeout, this, [this] {
        if (vlmSoundPlayerForm)
            vlmSoundPlayerForm->PlaySound(2);
        StartRace(0, 0, Race.RunningStartTime);
        Race.RunningStartTriggered = false;
    });
    TimerDontStart = new QTimer(this);
    TimerDontStart->setSingleShot(true);
    TimerDontStart->setInterval(3000);
    connect(TimerDontStart, &QTimer::timeout, this, [this] {
        for (LaneControls &l : LaneBoxes)
            if (l.Message)
                l.Message->clear();
    });
    TimerTurnOff = new QTimer(this);
    TimerTurnOff->setInterval(200);
    connect(TimerTurnOff, &QTimer::timeout, this, &TvlmAccelerationForm::timerTurnOff);

    buildWindow();
    if (!vlmAccelerationForm)
        vlmAccelerationForm = this;
}

TvlmAccelerationForm::~TvlmAccelerationForm()
{
    if (vlmAccelerationForm == this) {
        vlmAccelerationForm = nullptr;
        RadioLinks.AccelerationAddUnitRecord = nullptr;
        RadioLinks.AccelerationStoreTrigger = nullptr;
        RadioLinks.AccelerationUnits = nullptr;
    }
}

quint32 TvlmAccelerationForm::GetRaceClock() const
{
    return Clock->GetMSecTimer() + 86400000u;
}

bool TvlmAccelerationForm::hubConnected() const
{
    return TSerial && TSerial->IsHubConnected();
}

bool TvlmAccelerationForm::hubSynced() const
{
    return HubUnit.flags & UNIT_FLAG_CLOCK_SYNCED;
}

// ---------------------------------------------------------------------------
// Window

void TvlmAccelerationForm::buildWindow()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x20, 0x2a, 0x3a));
    setPalette(pal);
    setAutoFillBackground(true);

    TitleCaption = new QLabel(QStringLiteral("Acceleration"), this);
    styleCaption(TitleCaption, 0xFFFFFF, true, 16);
    TitleCaption->setGeometry(10, 8, 400, 24);
    const auto sysButton = [this](const char *name, TImageList *Til::*list, const QString &text) {
        auto *b = new TClickImage(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAlignment(Qt::AlignCenter);
        b->resize(50, 50);
        if (list)
            Shell->BindPictureButton(b, list, text);
        return b;
    };
    CloseButton = sysButton("close", &Til::ButtonSystemClose, QStringLiteral("Close"));
    MaximiseButton = sysButton("maximise", &Til::ButtonSystemMaximize, QStringLiteral("Maximise"));
    MinimiseButton = sysButton("minimise", &Til::ButtonSystemMinimize, QStringLiteral("Minimise"));
    HelpButton = sysButton("help", &Til::ButtonSystemHelp, QStringLiteral("Help"));
    // The hub's picture follows the connection, so it is drawn here, not by the shell.
    HubButton = sysButton("hub", nullptr, QString());
    connect(HubButton, &TClickImage::OnMouseDown, this, [this] { drawHubButton(1); });
    connect(HubButton, &TClickImage::OnMouseUp, this, [this] { drawHubButton(0); });
    connect(CloseButton, &TClickImage::OnClick, this, &TvlmAccelerationForm::CloseButtonClick);
    connect(MaximiseButton, &TClickImage::OnClick, this, [this] { Shell->ToggleMaximised(); });
    connect(MinimiseButton, &TClickImage::OnClick, this, [this] { showMinimized(); });
    connect(HubButton, &TClickImage::OnClick, this, [this] {
        if (!TSerial)
            return;
        TSerial->SelectPort(false, true, 38400);
        if (TSerial->IsRadioDetected()) {
            if (vlmProgressForm)
                vlmProgressForm->ShowProgress(QStringLiteral("Checking Connection..."));
            TSerial->PingHub();
            TSerial->ConfigureRadio();
            if (vlmProgressForm)
                vlmProgressForm->HideProgress();
        }
        drawHubButton(0);
    });
    drawHubButton(0);

    RaceTimer = new QLineEdit(QStringLiteral("0:00.00 "), this);
    RaceTimer->setReadOnly(true);
    RaceTimer->setFocusPolicy(Qt::NoFocus);
    QFont tf = RaceTimer->font();
    tf.setPixelSize(80);
    tf.setBold(true);
    tf.setItalic(true);
    RaceTimer->setFont(tf);
    RaceTimer->setGeometry(420, 55, 440, 110);

    ReadingCaption = new QLabel(QStringLiteral("Reading Unit Times and Synchronizing..."), this);
    WaitingCaption = new QLabel(QStringLiteral("Waiting for all units to be connected"), this);
    ReadyCaption = new QLabel(QStringLiteral("Ready to start"), this);
    NotReadyCaption = new QLabel(QStringLiteral("Not ready to start"), this);
    styleCaption(ReadingCaption, CaptionColour, true, 12);
    styleCaption(WaitingCaption, CaptionColour, true, 12);
    styleCaption(ReadyCaption, 0x00A000, true, 16);
    styleCaption(NotReadyCaption, 0x0000FF, true, 16);
    for (QLabel *l : {ReadingCaption, WaitingCaption, ReadyCaption, NotReadyCaption}) {
        l->setGeometry(20, 150, 380, 24);
        l->hide();
    }
    SoftButton1 = new QPushButton(this);
    SoftButton2 = new QPushButton(this);
    SoftButton1->setObjectName(QStringLiteral("softButton1"));
    SoftButton2->setObjectName(QStringLiteral("softButton2"));
    SoftButton1->setGeometry(20, 60, 120, 40);
    SoftButton2->setGeometry(150, 60, 120, 40);
    SoftButton1->hide();
    SoftButton2->hide();
    connect(SoftButton1, &QPushButton::clicked, this, &TvlmAccelerationForm::SoftButton1Click);
    connect(SoftButton2, &QPushButton::clicked, this, &TvlmAccelerationForm::SoftButton2Click);
    PlusMinusPanel = new QPushButton(QStringLiteral("+/-"), this);
    PlusMinusPanel->setCheckable(true);
    PlusMinusPanel->setGeometry(290, 60, 50, 40);
    PlusMinusPanel->hide();

    StartDeviceCaption = new QLabel(QStringLiteral("Start Device:"), this);
    styleCaption(StartDeviceCaption, CaptionColour);
    StartDeviceCaption->setGeometry(20, 115, 110, 20);
    StartDeviceCircle = new TShape(this);
    StartDeviceCircle->setGeometry(130, 115, 20, 20);
    StartDeviceCircle->installEventFilter(this);

    SetupPanel = new QWidget(this);
    SetupPanel->setGeometry(880, 40, 300, 330);
    auto *setupCaption = new QLabel(QStringLiteral("Setup"), SetupPanel);
    styleCaption(setupCaption, CaptionColour, true, 14);
    setupCaption->move(5, 0);
    auto *direction = new QLabel(QStringLiteral("Gate Beam Direction:"), SetupPanel);
    styleCaption(direction, CaptionColour);
    direction->move(5, 25);
    ArrowLeft = new QPushButton(QStringLiteral("<-"), SetupPanel);
    ArrowRight = new QPushButton(QStringLiteral("->"), SetupPanel);
    ArrowLeft->setGeometry(160, 22, 40, 22);
    ArrowRight->setGeometry(160, 22, 40, 22);
    connect(ArrowLeft, &QPushButton::clicked, this, &TvlmAccelerationForm::ArrowClick);
    connect(ArrowRight, &QPushButton::clicked, this, &TvlmAccelerationForm::ArrowClick);
    ButtonResetUnits = new QPushButton(QStringLiteral("Reset Units"), SetupPanel);
    ButtonResyncUnits = new QPushButton(QStringLiteral("Resync Units"), SetupPanel);
    ButtonResetUnits->setGeometry(5, 50, 110, 26);
    ButtonResyncUnits->setGeometry(125, 50, 110, 26);
    connect(ButtonResetUnits, &QPushButton::clicked, this, &TvlmAccelerationForm::ResetUnitsClick);
    connect(ButtonResyncUnits, &QPushButton::clicked, this, &TvlmAccelerationForm::ResyncUnitsClick);
    MemberCountCaption = new QLabel(SetupPanel);
    MemberCountCaption->setGeometry(5, 80, 200, 20);
    auto *tab = new QLabel(QStringLiteral("Straight Sprint"), SetupPanel);
    styleCaption(tab, CaptionColour);
    tab->move(5, 105);
    auto *cpCaption = new QLabel(QStringLiteral("Checkpoints:"), SetupPanel);
    cpCaption->move(5, 132);
    EditCheckpointCount = new QSpinBox(SetupPanel);
    EditCheckpointCount->setRange(0, 6);
    EditCheckpointCount->setGeometry(100, 128, 60, 24);
    connect(EditCheckpointCount, &QSpinBox::valueChanged, this, &TvlmAccelerationForm::EditCheckpointCountChange);
    EditLaneCount = new QSpinBox(SetupPanel);
    EditLaneCount->setRange(0, 4);
    EditLaneCount->hide(); // the lane count stays at its stored value
    connect(EditLaneCount, &QSpinBox::valueChanged, this, &TvlmAccelerationForm::EditLaneCountChange);
    CheckBoxAutomaticFinish = new QCheckBox(QStringLiteral("Save Races Automatically"), SetupPanel);
    CheckBoxRequireMemberID = new QCheckBox(QStringLiteral("Require member data before save"), SetupPanel);
    CheckBoxRunningStart = new QCheckBox(QStringLiteral("Running Start"), SetupPanel);
    CheckBoxShowGraph = new QCheckBox(QStringLiteral("Show Graph"), SetupPanel);
    CheckBoxShowGraph->setChecked(true);
    CheckBoxShowGraph->hide();
    CheckBoxAutomaticFinish->setGeometry(5, 158, 280, 22);
    CheckBoxRequireMemberID->setGeometry(5, 182, 280, 22);
    CheckBoxRunningStart->setGeometry(5, 206, 280, 22);
    connect(CheckBoxAutomaticFinish, &QCheckBox::clicked, this, &TvlmAccelerationForm::CheckBoxAutomaticFinishClick);
    connect(CheckBoxRequireMemberID, &QCheckBox::clicked, this, &TvlmAccelerationForm::CheckBoxRequireMemberIDClick);
    connect(CheckBoxRunningStart, &QCheckBox::clicked, this, &TvlmAccelerationForm::CheckBoxRunningStartClick);
    ButtonImport = new QPushButton(QStringLiteral("Import"), SetupPanel);
    ButtonExport = new QPushButton(QStringLiteral("Export"), SetupPanel);
    ButtonImport->setGeometry(5, 240, 80, 26);
    ButtonExport->setGeometry(95, 240, 80, 26);
    connect(ButtonImport, &QPushButton::clicked, this, &TvlmAccelerationForm::ButtonImportMemberListClick);
    connect(ButtonExport, &QPushButton::clicked, this, &TvlmAccelerationForm::ButtonExportMemberListClick);
    CheckBoxMembersFromFile = new QCheckBox(QStringLiteral("Use member list from file"), SetupPanel);
    CheckBoxMembersFromFile->setGeometry(5, 272, 280, 22);
    connect(CheckBoxMembersFromFile, &QCheckBox::clicked, this, &TvlmAccelerationForm::CheckBoxMembersFromFileClick);
    SetupPanel->hide();

    MemberPanel = new QWidget(this);
    MemberPanel->setGeometry(0, 180, 700, 50);
    RaceScroll = new QScrollArea(this);
    RaceScroll->setGeometry(0, 232, 860, 360);
    RacePanel = new QWidget;
    RacePanel->resize(840, 900);
    RaceScroll->setWidget(RacePanel);
    RaceScroll->setWidgetResizable(false);
    Glow = new QLabel(RacePanel);
    Glow->setStyleSheet(QStringLiteral("background: rgba(0,255,0,80); border-radius: 15px;"));
    Glow->resize(30, 30);
    Glow->hide();
}

void TvlmAccelerationForm::setRaceTimerText(const QString &text)
{
    if (RaceTimer->text() != text)
        RaceTimer->setText(text);
}

void TvlmAccelerationForm::drawHubButton(int image)
{
    const bool hub = hubConnected();
    TImageList *list = il ? (hub ? il->ButtonSystemHubConnected : il->ButtonSystemHubDisconnected) : nullptr;
    const QPixmap picture = list ? list->GetBitmap(image) : QPixmap();
    if (!picture.isNull())
        HubButton->setPixmap(picture);
    else
        HubButton->setText(hub ? QStringLiteral("Hub") : QStringLiteral("No Hub"));
}

void TvlmAccelerationForm::setTitle()
{
    const QString title = QStringLiteral("Acceleration - ") + QString::fromLatin1(RaceIdText(Race.Data.race)).left(8);
    TitleCaption->setText(title);
    setWindowTitle(title);
}

// ---------------------------------------------------------------------------
// Layout and set-up

void TvlmAccelerationForm::BuildRaceLayout()
{
    if (Built)
        return;
    Built = Building = true;
    RaceNumber = 0;

    AllDistancesCaption = new QLabel(QStringLiteral("All Distances"), RacePanel);
    styleCaption(AllDistancesCaption, LaneCaptionColour);
    AllDistancesCaption->adjustSize();
    AllDistances = distanceBox(RacePanel);
    const int left = qMax(0, 190 - AllDistancesCaption->width());
    AllDistancesCaption->move(left, 0);
    AllDistances->move(left, 15);
    connect(AllDistances, &QLineEdit::textEdited, this, &TvlmAccelerationForm::EditAllDistancesChange);
    connect(AllDistances, &QLineEdit::returnPressed, AllDistances, &QWidget::clearFocus);

    for (int j = 0; j < ACC_LANES; ++j) {
        LaneControls &l = LaneBoxes[size_t(j)];
        l.Background = new QWidget(RacePanel);
        l.Background->setAutoFillBackground(true);
        QPalette bp = l.Background->palette();
        bp.setColor(QPalette::Window, winColour(j % 2 == 0 ? 15785680 : 12632256));
        l.Background->setPalette(bp);
        l.Background->lower();
        l.MemberId = new QLineEdit(MemberPanel);
        l.MemberId->setObjectName(QStringLiteral("memberId%1").arg(j + 1));
        l.MemberId->resize(130, 22);
        l.MemberList = new QComboBox(MemberPanel);
        l.MemberList->resize(130, 22);
        l.NameCaption = new QLabel(QStringLiteral("Member Name"), MemberPanel);
        styleCaption(l.NameCaption, LaneCaptionColour);
        l.Message = new QLabel(MemberPanel);
        l.Message->resize(140, 16);
    }
    for (int k = 0; k < ACC_CHECKPOINTS; ++k) {
        CheckpointControls &c = CheckpointBoxes[size_t(k)];
        c.Caption = new QLabel(RacePanel);
        styleCaption(c.Caption, LaneCaptionColour);
        c.Distance = distanceBox(RacePanel);
        Race.Data.checkpoints[size_t(k)].distance = 10.0f;
        connect(c.Distance, &QLineEdit::textChanged, this, [this, k] {
            float &d = Race.Data.checkpoints[size_t(k)].distance;
            d = TAccelerationRace::ReadDistance(CheckpointBoxes[size_t(k)].Distance->text(), d);
        });
        connect(c.Distance, &QLineEdit::returnPressed, c.Distance, &QWidget::clearFocus);
        for (int j = 0; j < ACC_LANES; ++j) {
            CellControls &cell = c.Cells[size_t(j)];
            const auto box = [this, j] {
                auto *e = new QLineEdit(RacePanel);
                e->setReadOnly(true);
                e->setFrame(false);
                e->setFocusPolicy(Qt::NoFocus);
                QFont f = e->font();
                f.setPointSize(12);
                e->setFont(f);
                e->resize(80, 20);
                QPalette p = e->palette();
                p.setColor(QPalette::Base, winColour(j % 2 == 0 ? 15785680 : 12632256));
                e->setPalette(p);
                return e;
            };
            const auto caption = [this] {
                auto *l = new QLabel(RacePanel);
                styleCaption(l, LaneCaptionColour);
                return l;
            };
            cell.ResultCaption = caption();
            cell.SpeedCaption = caption();
            cell.SplitCaption = caption();
            cell.ResultCaption->setText(QStringLiteral("Result %1").arg(k + 1));
            cell.SpeedCaption->setText(QStringLiteral("Speed %1").arg(k + 1));
            cell.SplitCaption->setText(QStringLiteral("Split %1").arg(k + 1));
            cell.Result = box();
            cell.Speed = box();
            cell.Split = box();
            cell.Result->setObjectName(QStringLiteral("result_%1_%2").arg(k + 1).arg(j + 1));
            cell.Split->setObjectName(QStringLiteral("split_%1_%2").arg(k + 1).arg(j + 1));
            cell.Speed->setObjectName(QStringLiteral("speed_%1_%2").arg(k + 1).arg(j + 1));
        }
        for (TShape *&circle : c.Circles) {
            circle = new TShape(RacePanel);
            circle->resize(20, 20);
            circle->hide();
            circle->installEventFilter(this);
        }
    }

    ArrowLeft->setVisible(TRegForm->ReverseGateOrder);
    ArrowRight->setVisible(!TRegForm->ReverseGateOrder);
    CheckBoxAutomaticFinish->setChecked(TRegForm->AccelerationAutoFinish);
    CheckBoxRequireMemberID->setChecked(TRegForm->AccelerationRequireMemberID);
    CheckBoxMembersFromFile->setChecked(TRegForm->AccelerationMembersFromFile);
    EditLaneCount->setValue(qBound(1, int(TRegForm->AccelerationLanes), ACC_MAX_LANES));
    EditCheckpointCount->setValue(qBound(1, int(TRegForm->AccelerationCheckpoints), ACC_MAX_CHECKPOINTS));
    Race.Lanes = EditLaneCount->value();
    Race.Checkpoints = EditCheckpointCount->value();
    Race.RunningStart = TRegForm->RunningStart;
    CheckBoxRunningStart->setChecked(Race.RunningStart);

    LoadMemberList();
    NewRace();
    ClearUnits();
    LayoutRace();
    drawHubButton(0);
    Building = false;
}

void TvlmAccelerationForm::LayoutRace()
{
    const int L = Race.Lanes;
    const int C = Race.Checkpoints;
    TRegForm->SetAccelerationLanes(L);
    TRegForm->SetAccelerationCheckpoints(C);
    RacePanel->hide();
    MemberPanel->resize(L * 150 + 210, 50);
    const bool fromFile = TRegForm->AccelerationMembersFromFile;
    const int panelHeight = C * 120 + 220;
    RacePanel->resize(qMax(840, L * 150 + 260), panelHeight);
    for (int j = 0; j < ACC_LANES; ++j) {
        LaneControls &l = LaneBoxes[size_t(j)];
        const bool used = j < L;
        const int x = j * 150 + 200;
        l.MemberId->move(x + 20, 15);
        l.MemberList->move(x + 20, 15);
        l.NameCaption->move(x + 20, 2);
        l.Message->move(x + 20, 35);
        l.MemberId->setVisible(used && !fromFile);
        l.MemberList->setVisible(used && fromFile);
        l.NameCaption->setVisible(used);
        l.Message->setVisible(used);
        l.Background->setGeometry(x + 10, 0, 150, panelHeight);
        l.Background->setVisible(used);
    }
    const int captionLeft = qMax(0, 190 - AllDistancesCaption->width());
    bool anyCircleFree = false;
    for (int k = 0; k < ACC_CHECKPOINTS; ++k) {
        CheckpointControls &c = CheckpointBoxes[size_t(k)];
        const bool used = k < C;
        const int y = C * 120 - k * 120 - 105 + 50;
        const bool startLine = k == 0 && C > 1 && Race.RunningStart;
        c.Caption->setText(startLine ? QStringLiteral("CP1") : QStringLiteral("CP%1 Distance").arg(k + 1));
        c.Caption->adjustSize();
        c.Caption->move(captionLeft, y + 15);
        c.Distance->move(captionLeft, y + 30);
        c.Caption->setVisible(used);
        c.Distance->setVisible(used && !startLine);
        for (int s = 0; s < ACC_POSITIONS; ++s) {
            TShape *circle = c.Circles[size_t(s)];
            const bool shown = used && s <= L;
            circle->move(TAccelerationRace::GetColumnLeft(s, true, L, TRegForm->ReverseGateOrder), y);
            circle->setVisible(shown);
            anyCircleFree = anyCircleFree || shown;
        }
        for (int j = 0; j < ACC_LANES; ++j) {
            CellControls &cell = c.Cells[size_t(j)];
            const int x = j * 150 + 230;
            const bool cellShown = used && j < L && !startLine;
            cell.ResultCaption->move(x, y);
            cell.Result->move(x, y + 15);
            cell.SpeedCaption->move(x, y + 35);
            cell.Speed->move(x, y + 50);
            cell.SplitCaption->move(x, y + 70);
            cell.Split->move(x, y + 85);
            cell.ResultCaption->setVisible(cellShown);
            cell.Result->setVisible(cellShown);
            cell.SpeedCaption->setVisible(cellShown);
            cell.Speed->setVisible(cellShown);
            cell.SplitCaption->setVisible(cellShown && k > 0);
            cell.Split->setVisible(cellShown && k > 0);
        }
    }
    Q_UNUSED(anyCircleFree);
    RacePanel->show();
    ShowUnitStates();
}

void TvlmAccelerationForm::LoadMemberList()
{
    MemberCountCaption->hide();
    if (TRegForm->AccelerationMembersFromFile && !TRegForm->AccelerationMemberFileName.isEmpty()) {
        const QString name = TRegForm->AccelerationMemberFileName;
        clFile f;
        if (!QFile::exists(name) || !f.OpenRead(name)) {
            DialogGateway::message(QStringLiteral("Could not open file ") + name, QString(), QMessageBox::Ok,
                                   QMessageBox::NoButton, DialogGateway::Icon::Warning, this);
            TRegForm->SetAccelerationMemberFileName(QString());
            MemberList.clear();
        } else {
            QByteArray bytes;
            QByteArray line;
            while (f.ReadLineString(line))
                bytes += line;
            f.Close();
            MemberList = TAccelerationRace::ParseMemberList(bytes);
            if (MemberList.isEmpty())
                MemberList << QStringLiteral("-- No Members Loaded --");
            else
                MemberList.prepend(QStringLiteral("-- Select Member --"));
            MemberCountCaption->setText(QStringLiteral("Member count: %1").arg(MemberList.size() - 1));
            MemberCountCaption->show();
        }
    }
    const bool fromFile = TRegForm->AccelerationMembersFromFile;
    for (int j = 0; j < ACC_LANES; ++j) {
        LaneControls &l = LaneBoxes[size_t(j)];
        if (!l.MemberList)
            continue;
        l.MemberList->clear();
        l.MemberList->addItems(MemberList);
        l.MemberList->setCurrentIndex(MemberList.isEmpty() ? -1 : 0);
        if (j < Race.Lanes) {
            l.MemberId->setVisible(!fromFile);
            l.MemberList->setVisible(fromFile);
        }
    }
}

void TvlmAccelerationForm::EditCheckpointCountChange()
{
    if (Building || Race.Data.race.racing)
        return;
    int v = EditCheckpointCount->value();
    v = v >= ACC_MAX_CHECKPOINTS + 1 ? ACC_MAX_CHECKPOINTS : (v <= 0 ? 1 : v);
    Race.Checkpoints = v;
    if (EditCheckpointCount->value() != v) {
        const QSignalBlocker block(EditCheckpointCount);
        EditCheckpointCount->setValue(v);
    }
    EditLaneCountChange();
}

void TvlmAccelerationForm::EditLaneCountChange()
{
    if (Building || Race.Data.race.racing)
        return;
    int v = EditLaneCount->value();
    v = v >= ACC_MAX_LANES + 1 ? ACC_MAX_LANES : (v <= 0 ? 1 : v);
    Race.Lanes = v;
    if (EditLaneCount->value() != v) {
        const QSignalBlocker block(EditLaneCount);
        EditLaneCount->setValue(v);
    }
    // Every placed gate is entered and synchronised again for the new layout.
    for (s_a_race_data &cp : Race.Data.checkpoints)
        for (s_unit_data *u : cp.units)
            if (u)
                u->flags &= ~(UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_CLOCK_SYNCED |
                              UNIT_FLAG_TIME_ANSWERED);
    Race.PlaceUnits();
    LayoutRace();
    ResetRace();
}

void TvlmAccelerationForm::ArrowClick()
{
    const bool left = !ArrowLeft->isVisible();
    ArrowLeft->setVisible(left);
    ArrowRight->setVisible(!left);
    TRegForm->SetReverseGateOrder(left);
    LayoutRace();
}

void TvlmAccelerationForm::CheckBoxRunningStartClick()
{
    if (Race.Data.race.racing) {
        CheckBoxRunningStart->setChecked(TRegForm->RunningStart);
        return;
    }
    TRegForm->SetRunningStart(CheckBoxRunningStart->isChecked());
    Race.RunningStart = TRegForm->RunningStart;
    LayoutRace();
}

void TvlmAccelerationForm::CheckBoxAutomaticFinishClick()
{
    if (Race.Data.race.racing) {
        CheckBoxAutomaticFinish->setChecked(TRegForm->AccelerationAutoFinish);
        return;
    }
    TRegForm->SetAccelerationAutoFinish(CheckBoxAutomaticFinish->isChecked());
    CheckBoxRequireMemberID->setEnabled(!TRegForm->AccelerationAutoFinish);
}

void TvlmAccelerationForm::CheckBoxRequireMemberIDClick()
{
    if (Race.Data.race.racing) {
        CheckBoxRequireMemberID->setChecked(TRegForm->AccelerationRequireMemberID);
        return;
    }
    TRegForm->SetAccelerationRequireMemberID(CheckBoxRequireMemberID->isChecked());
}

void TvlmAccelerationForm::CheckBoxMembersFromFileClick()
{
    TRegForm->SetAccelerationMembersFromFile(CheckBoxMembersFromFile->isChecked());
    if (!Building && CheckBoxMembersFromFile->isChecked() && MemberList.isEmpty())
        ButtonImportMemberListClick();
    else
        LoadMemberList();
}

void TvlmAccelerationForm::ButtonImportMemberListClick()
{
    const QString name = DialogGateway::getOpenFileName(QStringLiteral("Import"), QString(),
                                                        QStringLiteral("Spurtora Member Data (*.csv)"), this);
    if (name.isEmpty())
        return;
    TRegForm->SetAccelerationMemberFileName(name);
    LoadMemberList();
}

void TvlmAccelerationForm::ButtonExportMemberListClick()
{
    QString name = DialogGateway::getSaveFileName(QStringLiteral("Export"), QString(),
                                                  QStringLiteral("Spurtora Member Data (*.csv)"), this);
    if (name.isEmpty())
        return;
    if (!name.contains(QLatin1Char('.')))
        name += QStringLiteral(".csv");
    const QStringList names = MemberList.isEmpty()
                                  ? QStringList{QStringLiteral("Name #1"), QStringLiteral("Name #2"),
                                                QStringLiteral("Name #3")}
                                  : MemberList;
    QByteArray bytes;
    for (int i = 0; i < names.size(); ++i)
        bytes += ToAnsi(QStringLiteral("Member #%1,").arg(i + 1) + names[i]) + "\r\n";
    clFile f;
    if (!f.OpenCreate(name))
        return;
    if (f.WriteBytes(bytes.constData(), bytes.size()))
        f.Close();
    else
        f.Abandon();
}

void TvlmAccelerationForm::EditAllDistancesChange()
{
    const float value = TAccelerationRace::ReadDistance(AllDistances->text(), 10.0f);
    for (int k = 0; k < ACC_CHECKPOINTS; ++k) {
        Race.Data.checkpoints[size_t(k)].distance = value;
        CheckpointBoxes[size_t(k)].Distance->setText(AllDistances->text());
    }
}

// ---------------------------------------------------------------------------
// Units and radio

void TvlmAccelerationForm::sendToUnit(const s_unit_data &unit, quint8 code, const QByteArray &payload)
{
    xbee_send_message(&xbee_send_port, unit.serial, unit.MY_address, unit.address64.data(), code, 0,
                      int(payload.size()), reinterpret_cast<const uint8_t *>(payload.constData()));
}

bool TvlmAccelerationForm::HandleUnitMessage(xbee_port *link, const quint8 *rf, int rfLength, quint16 address16,
                                             const quint8 *address64)
{
    ++MessagesHandled;
    xbee_message msg;
    if (!xbee_unpack_message(&msg, rf, rfLength))
        return true; // malformed: dropped (the library logged it)
    const int length = qMin<int>(msg.length, XBEE_MESSAGE_PAYLOAD_SIZE);
    const quint8 *payload = msg.payload.data();
    const PayloadReader r(payload, length);
    bool result = true;
    const bool fromHub = msg.sender == HubUnit.serial;

    if (msg.destination == 0 || msg.destination == LocalRadioId) {
        for (s_unit_data &u : Race.Units)
            if (u.serial == msg.sender && (u.flags & UNIT_FLAG_SLEEPING)) {
                u.flags &= ~UNIT_FLAG_SLEEPING;
                u.battery_countdown = 0;
                u.time_countdown = 0;
                break;
            }
        s_unit_data *unit = fromHub ? nullptr : Race.FindUnit(msg.sender);
        const bool starter = unit && unit == Race.StartDevice;
        switch (msg.type) {
        case MSG_SHUTDOWN:
            if (unit)
                unit->state = UNIT_STATE_NOT_CONNECTED;
            break;
        case MSG_I_AM_HERE:
            if (fromHub) {
                HubUnit.version = r.length() >= 32 ? r.u16(30) : 0;
                if (HubUnit.version < 113) {
                    if (!HubTooOldShown) {
                        HubTooOldShown = true;
                        DialogGateway::message(
                            QStringLiteral(
                                "VI VeDa Reziza Ved version is too old, please update firmware before continuing"),
                            QString(), QMessageBox::Ok, QMessageBox::NoButton, DialogGateway::Icon::Warning, this);
                        Closing = true;
                        close();
                    }
                } else {
                    HubAnswered = true;
                    HubUnit.state = UNIT_STATE_CONNECTED;
                    HubUnit.type = UNIT_TYPE_USB;
                }
            } else {
                admit(payload, length, msg.sender, address16, address64);
            }
            break;
        case MSG_TIME_RESPONSE:
            if (r.length() < 4)
                break;
            if (fromHub) {
                TAccelerationRace::UpdateClockOffset(HubUnit, GetRaceClock(), r.u32(0));
                HubUnit.time_countdown = 1;
            } else if (unit) {
                TAccelerationRace::UpdateClockOffset(*unit, GetRaceClock(), r.u32(0));
            }
            break;
        case MSG_RACE_ARM:
            if (starter)
                unit->flags |= UNIT_FLAG_ARMED;
            break;
        case MSG_RACE_START:
            if (fromHub) {
                if (r.length() >= 1 && r.u8(0) == 0)
                    Race.Data.race.racing = true;
            } else if (unit) {
                unit->flags |= UNIT_FLAG_IN_RACE;
                if (unit->flags & UNIT_FLAG_END_GATE)
                    unit->flags |= UNIT_FLAG_RACE_SYNCED;
                unit->race_countdown = 3;
            }
            break;
        case MSG_RACE_STOP:
            if (fromHub) {
                if (r.length() >= 1 && r.u8(0) == 0)
                    Race.Data.race.racing = false;
            } else if (unit) {
                unit->flags &= ~(UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED);
                unit->race_countdown = 1;
            }
            break;
        case MSG_RACE_SYNCED:
            if (unit) {
                unit->flags |= UNIT_FLAG_RACE_SYNCED;
                sendToUnit(*unit, MSG_RACE_SYNC_RECEIVED);
            }
            break;
        case MSG_RACE_NOT_SYNCED:
            if (unit) {
                unit->flags &= ~UNIT_FLAG_RACE_SYNCED;
                sendToUnit(*unit, MSG_RACE_NOT_SYNCED_RECEIVED);
            }
            break;
        case MSG_RACE_FINISHED:
            if (fromHub)
                Race.Data.race.finished = true;
            break;
        case MSG_TRIGGER:
            if (unit && r.length() >= 5) {
                // The answer goes first: a repeat that finds it still queued is dropped.
                result = xbee_send_empty_message(&xbee_send_port, unit->serial, unit->MY_address,
                                                 unit->address64.data(), MSG_TRIGGER_RECEIVED, 0);
                if (result)
                    StoreTrigger(unit, r.u32(0), r.u8(4));
            } else if (unit) {
                qCWarning(lcRfid) << "acceleration: short trigger from" << msg.sender << "dropped";
            }
            break;
        case MSG_START_TRIGGER:
            if (starter && r.length() >= 4)
                HandleStartTrigger(unit, r.bytes(4, 30), r.u32(0));
            break;
        case MSG_RACE_TIME_SYNC:
            if (r.length() >= 6 && r.u8(0) == 0 && r.u8(1) == 0)
                CorrectRaceClock(r.u32(2));
            break;
        case MSG_SET_GUN_MIC_THRESHOLD:
        case MSG_SET_GUN_MIC_CONFIG:
            if (starter)
                unit->flags |= UNIT_FLAG_IN_RACE;
            break;
        case MSG_SET_GUN_START_SOUND:
            if (starter)
                unit->flags |= UNIT_FLAG_RACE_SYNCED;
            break;
        case MSG_BATTERY_VOLTAGE:
            if (unit && r.length() >= 2) {
                unit->battery_countdown = 60;
                const int reading = r.u16(0);
                unit->battery = quint16(IsStartDeviceType(unit->type) && unit->version >= 200
                                            ? GetStartDeviceBatteryPercent(reading)
                                            : GetBatteryPercent(reading));
                unit->flags |= UNIT_FLAG_BATTERY_ANSWERED;
            }
            break;
        case MSG_SLEEPING:
            if (unit) {
                unit->flags |= UNIT_FLAG_SLEEPING;
                unit->sleeping_countdown = 60;
                if (IsGateType(unit->type) && unit->version >= 118)
                    unit->sleeping_countdown = 10;
                else if (IsStartDeviceType(unit->type) && unit->version >= 115)
                    unit->sleeping_countdown = 5;
                result = xbee_send_empty_message(&xbee_send_port, unit->serial, unit->MY_address,
                                                 unit->address64.data(), MSG_SLEEPING_RECEIVED, 0);
            }
            break;
        case MSG_SLEEP_CHECK:
            if (unit) {
                if (unit->sleep_state == 1)
                    unit->sleep_state = 2;
                AnswerSleepCheck(msg.sender);
            }
            break;
        default:
            break;
        }
    }
    // Any message shows the unit is alive.
    for (s_unit_data &u : Race.Units) {
        if (u.serial != msg.sender || u.serial == 0)
            continue;
        u.unanswered = 0;
        if (link)
            UpdateReception(&u, link->rx.data[2]);
        UpdateUnitState(&u);
        break;
    }
    return result;
}

void TvlmAccelerationForm::admit(const quint8 *payload, int length, qint32 sender, quint16 address16,
                                 const quint8 *address64)
{
    const s_i_am_here here = ReadIAmHere(payload, length);
    if (length < 1) {
        qCWarning(lcRfid) << "acceleration: empty announcement from" << sender << "dropped";
        return;
    }
    bool known = false;
    QByteArray id = here.id;
    const int zero = id.indexOf('\0');
    if (zero >= 0)
        id.truncate(zero);
    s_unit_data *u = Race.AdmitUnit(sender, here.type, id, here.version, address16, address64, known);
    if (!u)
        return; // no free record
    if (known && TSerial)
        TSerial->ClearQueue();
    if (u->serial != 0)
        SendYouAreMine(&xbee24_wanted, u);
    qCInfo(lcRfid) << "acceleration unit" << sender << (known ? "back" : "admitted") << "type" << int(here.type);
    ShowUnitStates();
}

void TvlmAccelerationForm::AddUnitRecord(const s_unit_data &record)
{
    Race.AddUnitRecord(record);
    ShowUnitStates();
}

void TvlmAccelerationForm::PlaceUnits()
{
    Race.PlaceUnits();
    ShowUnitStates();
}

void TvlmAccelerationForm::ClearUnits()
{
    Race.ClearUnits();
    ShowUnitStates();
}

void TvlmAccelerationForm::colourCircle(TShape *circle, const s_unit_data *unit)
{
    static const QColor silver = winColour(12632256);
    if (!unit) {
        circle->SetBrushColor(silver);
        return;
    }
    switch (unit->state) {
    case 0:
    case 3:
        circle->SetBrushColor(silver);
        break;
    case 1:
    case 8:
        circle->SetBrushColor(winColour(65280));
        break;
    case 2:
        circle->SetBrushColor(winColour(65535));
        break;
    case 4:
    case 5:
        circle->SetBrushColor(winColour(255));
        break;
    default:
        break;
    }
}

void TvlmAccelerationForm::ShowUnitStates()
{
    if (!Built)
        return;
    bool glowPlaced = false;
    for (int k = 0; k < ACC_CHECKPOINTS; ++k) {
        s_a_race_data &cp = Race.Data.checkpoints[size_t(k)];
        for (int s = 0; s < ACC_POSITIONS; ++s) {
            s_unit_data *u = cp.units[size_t(s)];
            if (u)
                UpdateUnitStateAgainst(u, cp.units[0]);
            TShape *circle = CheckpointBoxes[size_t(k)].Circles[size_t(s)];
            colourCircle(circle, u);
            if (!u && circle->isVisibleTo(RacePanel) && !glowPlaced) {
                glowPlaced = true;
                Glow->move(circle->geometry().center() - QPoint(15, 15));
                Glow->show();
                Glow->raise();
            }
        }
    }
    if (!glowPlaced)
        Glow->hide();
    colourCircle(StartDeviceCircle, Race.StartDevice);
}

void TvlmAccelerationForm::AnswerSleepCheck(qint32 serial)
{
    s_unit_data *unit = nullptr;
    if (Race.StartDevice && Race.StartDevice->serial == serial) {
        RequestArm();
        unit = Race.StartDevice;
    } else {
        for (s_unit_data *u : Race.ShownUnits())
            if (u->serial == serial)
                unit = u;
    }
    if (!unit)
        return;
    sendToUnit(*unit, unit->time_countdown > 0 ? MSG_GO_TO_SLEEP : MSG_TIME_REQUEST);
}

void TvlmAccelerationForm::timerEnterRace()
{
    for (int k = 0; k < Race.Checkpoints; ++k)
        for (int s = 0; s <= Race.Lanes; ++s) {
            if (!Race.IsSlotShown(k, s))
                continue;
            s_unit_data *u = Race.Data.checkpoints[size_t(k)].units[size_t(s)];
            if (u->state == UNIT_STATE_NOT_CONNECTED || (u->flags & UNIT_FLAG_IN_RACE) || u->race_countdown > 0)
                continue;
            if (s == 0)
                u->flags |= UNIT_FLAG_END_GATE;
            else
                u->flags &= ~UNIT_FLAG_END_GATE;
            SendEnterRace(u);
        }
}

void TvlmAccelerationForm::timerSleep()
{
    if (Race.StartDevice && !ArmRequested)
        SendSleepRequest(Race.StartDevice);
    for (s_a_race_data &cp : Race.Data.checkpoints)
        for (int s = 0; s < 10; ++s)
            if (cp.units[size_t(s)])
                SendSleepRequest(cp.units[size_t(s)]);
}

void TvlmAccelerationForm::timerBattery()
{
    for (s_a_race_data &cp : Race.Data.checkpoints)
        for (int s = 0; s < 10; ++s)
            if (cp.units[size_t(s)])
                SendBatteryRequest(cp.units[size_t(s)]);
}

void TvlmAccelerationForm::timerTimeSync()
{
    SendHubTimeRequest();
    for (s_a_race_data &cp : Race.Data.checkpoints)
        for (int s = 0; s < 10; ++s)
            if (cp.units[size_t(s)])
                SendTimeRequest(cp.units[size_t(s)]);
    if (Race.StartDevice)
        SendTimeRequest(Race.StartDevice);
}

void TvlmAccelerationForm::ResetUnitsClick()
{
    if (!DialogGateway::askYesNo(QStringLiteral("Are you sure you want to clear all currently connected units?"),
                                 QString(), this))
        return;
    ClearUnits();
    PlaceUnits();
}

void TvlmAccelerationForm::ResyncUnitsClick()
{
    if (Race.Data.race.racing) {
        DialogGateway::message(QStringLiteral("Resync process can only be run when a race is not in progress"),
                               QString(), QMessageBox::Ok, QMessageBox::NoButton, DialogGateway::Icon::Warning,
                               this);
        return;
    }
    QTimer::singleShot(100, this, &TvlmAccelerationForm::runResync);
}

void TvlmAccelerationForm::runResync()
{
    if (ResyncRunning)
        return;
    ResyncRunning = true;
    const QList<QWidget *> controls{EditCheckpointCount, EditLaneCount,     CheckBoxRunningStart,
                                    CheckBoxAutomaticFinish, CheckBoxRequireMemberID, CheckBoxShowGraph,
                                    ButtonResetUnits,        ButtonResyncUnits,       ArrowLeft,
                                    ArrowRight};
    for (QWidget *w : controls)
        w->setEnabled(false);
    NotReadyCaption->setText(QStringLiteral("Resyncing units..."));
    NotReadyCaption->show();
    for (QWidget *w : {static_cast<QWidget *>(SoftButton1), static_cast<QWidget *>(SoftButton2),
                       static_cast<QWidget *>(ReadyCaption), static_cast<QWidget *>(ReadingCaption),
                       static_cast<QWidget *>(WaitingCaption)})
        w->hide();
    RearmStateMachine = RearmEnterRace = RearmSleep = false;
    TimerStateMachine->stop();
    TimerEnterRace->stop();
    TimerSleep->stop();
    QCoreApplication::processEvents();

    QList<s_unit_data *> gates;
    for (s_unit_data &u : Race.Units)
        if (u.serial != 0 && IsGateType(u.type))
            gates.append(&u);
    // A gate that never answers must not hold the screen: each phase ends
    // after about five seconds and the user is told which gates stayed silent.
    const auto phase = [&](bool wantEntered) {
        QDeadlineTimer deadline(ResyncPhaseLimitMs);
        for (;;) {
            bool pending = false;
            for (s_unit_data *g : gates) {
                if (bool(g->flags & UNIT_FLAG_IN_RACE) == wantEntered)
                    continue;
                pending = true;
                g->sleep_state = 2;
                if (wantEntered)
                    SendEnterRace(g);
                else
                    SendExitRace(g);
                QCoreApplication::processEvents();
            }
            if (!pending || deadline.hasExpired() || Closing)
                return;
            // Radio answers arrive meanwhile; the resync flag keeps steps and triggers out.
            QEventLoop pause;
            QTimer::singleShot(200, &pause, &QEventLoop::quit);
            pause.exec();
        }
    };
    phase(false);
    QStringList silent;
    for (s_unit_data *g : gates)
        if (g->flags & UNIT_FLAG_IN_RACE)
            silent << GetUnitIdText(g) + QStringLiteral(" (%1)").arg(g->serial);
    phase(true);
    for (s_unit_data *g : gates)
        if (!(g->flags & UNIT_FLAG_IN_RACE)) {
            const QString name = GetUnitIdText(g) + QStringLiteral(" (%1)").arg(g->serial);
            if (!silent.contains(name))
                silent << name;
        }
    for (s_unit_data *u : Race.ShownUnits()) {
        u->flags &= ~(UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_TIME_ANSWERED);
        u->time_countdown = 0;
    }
    NotReadyCaption->hide();
    NotReadyCaption->setText(QStringLiteral("Not ready to start"));
    for (QWidget *w : controls)
        w->setEnabled(true);
    CheckBoxRequireMemberID->setEnabled(!TRegForm->AccelerationAutoFinish);
    ResyncRunning = false;
    if (!silent.isEmpty())
        DialogGateway::message(QStringLiteral("These gates did not answer the resync: ") +
                                   silent.join(QStringLiteral(", ")),
                               QString(), QMessageBox::Ok, QMessageBox::NoButton, DialogGateway::Icon::Warning,
                               this);
    if (Closing)
        return;
    RearmStateMachine = RearmEnterRace = RearmSleep = true;
    TimerStateMachine->start();
    TimerEnterRace->start();
    TimerSleep->start();
    TimerRaceFinished->start();
    ResetRace();
}

void TvlmAccelerationForm::TurnOffUnits()
{
    RearmStateMachine = RearmEnterRace = RearmSleep = RearmBattery = RearmTimeSync = RearmDisplay = false;
    for (QTimer *t : {TimerStateMachine, TimerEnterRace, TimerSleep, TimerBattery, TimerTimeSync, TimerDisplay,
                      TimerRaceFinished})
        t->stop();
    TurnOffCycles = 0;
    if (TSerial)
        TSerial->ClearQueue();
    if (vlmProgressForm)
        vlmProgressForm->ShowProgressDetail(QStringLiteral("Turning off units..."),
                                            QStringLiteral("This may take up to 15 seconds"));
    TimerTurnOff->start();
}

void TvlmAccelerationForm::timerTurnOff()
{
    const QList<s_unit_data *> shown = Race.ShownUnits();
    bool finish = !Race.StartDevice && shown.isEmpty();
    if (!finish) {
        bool needed = false;
        bool waited = false;
        QList<s_unit_data *> units = shown;
        if (Race.StartDevice)
            units.append(Race.StartDevice);
        for (s_unit_data *u : units) {
            if (u->state == UNIT_STATE_NOT_CONNECTED || u->state == UNIT_STATE_LOST)
                continue;
            needed = true;
            if (u->version >= 118 && (u->flags & UNIT_FLAG_SLEEPING)) {
                waited = true;
                continue;
            }
            sendToUnit(*u, MSG_SHUTDOWN);
        }
        if (!needed)
            finish = true;
        else if (!waited && TurnOffCycles++ > 50)
            finish = true;
    }
    if (!finish)
        return;
    TimerTurnOff->stop();
    if (vlmProgressForm)
        vlmProgressForm->HideProgress();
    qCInfo(lcRfid) << "acceleration units turned off";
    close();
}

// ---------------------------------------------------------------------------
// Race

void TvlmAccelerationForm::setState(quint8 state)
{
    if (Race.Data.race.state != state)
        qCInfo(lcRfid) << "acceleration state" << int(state);
    Race.Data.race.state = state;
}

void TvlmAccelerationForm::StepRace()
{
    if (Closing || StepRunning || ResyncRunning)
        return;
    StepRunning = true;
    s_race_data &race = Race.Data.race;
    switch (race.state) {
    case RACE_STATE_SETUP: {
        race.racing = false;
        const TAccelerationRace::Readiness ready = Race.CheckReadiness(hubConnected(), hubSynced());
        WaitingCaption->setVisible(ready == TAccelerationRace::Readiness::WaitingForUnits);
        ReadingCaption->setVisible(ready == TAccelerationRace::Readiness::Synchronising);
        if (ready == TAccelerationRace::Readiness::Ready) {
            WaitingCaption->hide();
            ReadingCaption->hide();
            setState(RACE_STATE_IDLE);
        }
        break;
    }
    case RACE_STATE_IDLE:
        race.racing = false;
        if (!hubConnected() || hubSynced())
            setState(RACE_STATE_ARMED);
        break;
    case RACE_STATE_ARMED:
        race.racing = false;
        if (Race.StartDevice)
            Race.StartDevice->flags &= ~UNIT_FLAG_ARMED;
        RequestArm();
        RearmSleep = true;
        TimerSleep->start();
        break;
    case RACE_STATE_START:
        race.racing = true;
        setState(RACE_STATE_IN_PROGRESS);
        break;
    case RACE_STATE_IN_PROGRESS:
        race.racing = true;
        RaceInProgress = true;
        break;
    case RACE_STATE_FINISHED:
        race.racing = false;
        RaceInProgress = false;
        break;
    default:
        race.racing = false;
        break;
    }

    if (race.racing) {
        AllDistances->setEnabled(false);
        for (CheckpointControls &c : CheckpointBoxes)
            c.Distance->setEnabled(false);
        SetupPanel->hide();
        RearmTimeSync = false;
        TimerTimeSync->stop();
        RearmDisplay = true;
        if (!TimerDisplay->isActive())
            TimerDisplay->start();
    } else {
        if (race.state != RACE_STATE_FINISHED) {
            AllDistances->setEnabled(true);
            for (CheckpointControls &c : CheckpointBoxes)
                c.Distance->setEnabled(true);
            SetupPanel->show();
        }
        RearmBattery = RearmTimeSync = true;
        if (!TimerBattery->isActive())
            TimerBattery->start();
        if (!TimerTimeSync->isActive())
            TimerTimeSync->start();
        RearmDisplay = false;
        TimerDisplay->stop();
        setRaceTimerText(FormatTimeMSSCentis(Race.LastPassTime) + QLatin1Char(' '));
        PlusMinusPanel->setVisible(Race.AnyPass());
    }
    enableSetupControls();
    ShowUnitStates();
    ShowResults();
    ShowRaceButtons();
    StepRunning = false;
}

void TvlmAccelerationForm::enableSetupControls()
{
    const bool free = !Race.Data.race.racing;
    for (QWidget *w : {static_cast<QWidget *>(EditCheckpointCount), static_cast<QWidget *>(EditLaneCount),
                       static_cast<QWidget *>(CheckBoxRunningStart), static_cast<QWidget *>(CheckBoxAutomaticFinish),
                       static_cast<QWidget *>(CheckBoxShowGraph), static_cast<QWidget *>(ButtonResyncUnits),
                       static_cast<QWidget *>(ButtonResetUnits), static_cast<QWidget *>(ArrowLeft),
                       static_cast<QWidget *>(ArrowRight)})
        w->setEnabled(free);
    CheckBoxRequireMemberID->setEnabled(!TRegForm->AccelerationAutoFinish);
}

void TvlmAccelerationForm::ShowRaceButtons()
{
    if (ResyncRunning)
        return;
    const quint8 state = Race.Data.race.state;
    const auto soft = [](QPushButton *b, const QString &text, bool red = false) {
        b->setText(text);
        b->setStyleSheet(red ? QStringLiteral("background: #c03030; color: white;") : QString());
        b->setVisible(!text.isEmpty());
    };
    switch (state) {
    case RACE_STATE_SETUP:
    case RACE_STATE_IDLE:
        ReadyCaption->hide();
        NotReadyCaption->hide();
        soft(SoftButton1, QString());
        soft(SoftButton2, QStringLiteral("Export"));
        break;
    case RACE_STATE_ARMED:
        ReadingCaption->hide();
        WaitingCaption->hide();
        if (TimerDontStart->isActive()) {
            ReadyCaption->hide();
            NotReadyCaption->show();
            soft(SoftButton1, QString());
        } else {
            NotReadyCaption->hide();
            ReadyCaption->show();
            soft(SoftButton1, QStringLiteral("Start"));
        }
        soft(SoftButton2, QStringLiteral("Export"));
        break;
    case RACE_STATE_START:
    case RACE_STATE_IN_PROGRESS:
        for (QLabel *l : {ReadingCaption, WaitingCaption, ReadyCaption, NotReadyCaption})
            l->hide();
        soft(SoftButton1, QStringLiteral("Stop"));
        soft(SoftButton2, QStringLiteral("Rerun"));
        break;
    case RACE_STATE_FINISHED:
        for (QLabel *l : {ReadingCaption, WaitingCaption, ReadyCaption, NotReadyCaption})
            l->hide();
        soft(SoftButton1, QStringLiteral("Delete"), true);
        soft(SoftButton2, QStringLiteral("Save"));
        break;
    default:
        for (QLabel *l : {ReadingCaption, WaitingCaption, ReadyCaption, NotReadyCaption})
            l->hide();
        soft(SoftButton1, QString());
        soft(SoftButton2, QString());
        break;
    }
}

void TvlmAccelerationForm::SoftButton1Click()
{
    const QString text = SoftButton1->text();
    const quint8 state = Race.Data.race.state;
    if (text == QLatin1String("Start") && state == RACE_STATE_ARMED) {
        StartRace(0, 0, 0);
    } else if (text == QLatin1String("Stop") && state == RACE_STATE_IN_PROGRESS) {
        if (DialogGateway::askYesNo(QStringLiteral("Are you sure you want to stop the race?"), QString(), this))
            FinishRace();
    } else if (text == QLatin1String("Delete") && state == RACE_STATE_FINISHED) {
        if (DialogGateway::message(QStringLiteral("Are you sure you want to continue to restart the current race?"),
                                   QString(), QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::NoButton,
                                   DialogGateway::Icon::Question, this) == QMessageBox::Yes) {
            ResetRace();
            SavedOrEmpty = true;
        }
    }
}

void TvlmAccelerationForm::SoftButton2Click()
{
    const QString text = SoftButton2->text();
    const quint8 state = Race.Data.race.state;
    if (text == QLatin1String("Export") && state <= RACE_STATE_ARMED) {
        QString path = DialogGateway::getSaveFileName(
            QStringLiteral("Export"), QString(), QStringLiteral("Spurtora Export Data (*.csv);;All Files (*.*)"),
            this);
        if (path.isEmpty())
            return;
        if (!path.contains(QLatin1Char('.')))
            path += QStringLiteral(".csv");
        File.ExportCsv(path);
    } else if (text == QLatin1String("Rerun") && state == RACE_STATE_IN_PROGRESS) {
        if (DialogGateway::message(QStringLiteral("Are you sure you want to continue to restart the current race?"),
                                   QString(), QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::NoButton,
                                   DialogGateway::Icon::Question, this) == QMessageBox::Yes) {
            ResetRace();
            SavedOrEmpty = true;
            Race.LastPassTime = 0;
            setRaceTimerText(QStringLiteral("0:00.00 "));
        }
    } else if (text == QLatin1String("Save") && state == RACE_STATE_FINISHED) {
        if (TRegForm->AccelerationRequireMemberID) {
            for (int j = 0; j < Race.Lanes; ++j) {
                const LaneControls &l = LaneBoxes[size_t(j)];
                if (TRegForm->AccelerationMembersFromFile) {
                    if (l.MemberList->currentIndex() <= 0) {
                        DialogGateway::message(QStringLiteral("Please select members for all lanes before saving"),
                                               QString(), QMessageBox::Ok, QMessageBox::NoButton,
                                               DialogGateway::Icon::Warning, this);
                        return;
                    }
                } else if (l.MemberId->text().isEmpty()) {
                    DialogGateway::message(QStringLiteral("Please enter members for all lanes before saving"),
                                           QString(), QMessageBox::Ok, QMessageBox::NoButton,
                                           DialogGateway::Icon::Warning, this);
                    return;
                }
            }
        }
        SaveRace();
    }
}

void TvlmAccelerationForm::RequestArm()
{
    s_unit_data *starter = Race.StartDevice;
    if (!starter || starter->sleep_state == 1 || !(starter->flags & UNIT_FLAG_CLOCK_SYNCED) ||
        Race.Data.race.racing || (starter->flags & UNIT_FLAG_ARMED))
        return;
    ArmRequested = true;
    if (starter->race_countdown > 0)
        return;
    starter->race_countdown = 3;
    QByteArray payload(1, char(0));
    payload += QByteArray(Race.Data.race.race_id.data(), RACE_ID_LENGTH);
    sendToUnit(*starter, MSG_RACE_ARM, payload);
}

bool TvlmAccelerationForm::sendToHubUntil(quint8 code, const QByteArray &payload, bool wantRacing)
{
    // The state steps wait meanwhile: a step would clear the flag the hub's answer sets.
    const bool stepping = StepRunning;
    StepRunning = true;
    const auto done = [&] {
        StepRunning = stepping;
        return Race.Data.race.racing == wantRacing;
    };
    for (int sends = 0; sends < 21; ++sends) {
        if (Race.Data.race.racing == wantRacing)
            return done();
        sendToUnit(HubUnit, code, payload);
        for (int ms = 0; ms < 50 && Race.Data.race.racing != wantRacing; ms += 10)
            WaitMSec(10);
    }
    return done();
}

void TvlmAccelerationForm::StartRace(quint8 first, quint8 second, quint32 startTime)
{
    if (ResyncRunning || TimerDontStart->isActive())
        return;
    if (hubConnected()) {
        Race.Data.race.racing = false;
        const QByteArray payload =
            BuildRaceStartToHub(first, second, startTime != 0, quint32(qint64(startTime) - HubUnit.clock_offset));
        if (!sendToHubUntil(MSG_RACE_START, payload, true)) {
            qCWarning(lcRfid) << "acceleration: the hub did not take the race start";
            return;
        }
    }
    SetRaceStarted(startTime != 0 ? startTime : GetRaceClock());
}

void TvlmAccelerationForm::SetRaceStarted(quint32 startTime)
{
    if (ResyncRunning || TimerDontStart->isActive())
        return;
    NewRace();
    setState(RACE_STATE_START);
    Race.Data.race.racing = true;
    Race.Data.race.start_date_time = QDateTime::currentDateTime();
    Race.Data.race.start_time = qint32(startTime);
    Race.Data.localStart = GetRaceClock();
    if (!Race.RunningStartTriggered && vlmSoundPlayerForm)
        vlmSoundPlayerForm->PlaySound(2);
    AutoSaveDone = false;
    qCInfo(lcRfid).noquote() << "acceleration race started" << QString::fromLatin1(RaceIdText(Race.Data.race));
}

void TvlmAccelerationForm::HandleStartTrigger(s_unit_data *unit, const QByteArray &raceId, quint32 time)
{
    if (!unit)
        return;
    unit->flags &= ~UNIT_FLAG_ARMED;
    const qint64 offset = hubConnected() ? HubUnit.clock_offset : unit->clock_offset;
    const quint32 t = quint32(qint64(time) + offset);
    QByteArray got = raceId;
    const int zero = got.indexOf('\0');
    if (zero >= 0)
        got.truncate(zero);
    if (got != RaceIdText(Race.Data.race))
        return; // armed for another race
    if (Race.Data.race.state == RACE_STATE_ARMED && time != 0)
        SetRaceStarted(t);
    sendToUnit(*unit, MSG_START_TRIGGER_RECEIVED, QByteArray(1, char(0)));
}

void TvlmAccelerationForm::CorrectRaceClock(quint32 raceTime)
{
    if (!Race.Data.race.racing)
        return;
    Race.Data.race.clock_correction =
        qint32(qint64(Race.Data.race.start_time) + raceTime - qint64(GetRaceClock()));
}

void TvlmAccelerationForm::timerDisplay()
{
    s_race_data &race = Race.Data.race;
    const quint32 now = GetRaceClock();
    if (race.racing && quint32(race.start_time) < now)
        setRaceTimerText(FormatTimeMSSCentis(now - quint32(race.start_time)) + QLatin1Char(' '));
    race.start_time -= race.clock_correction;
    race.clock_correction = 0;
}

bool TvlmAccelerationForm::StoreTrigger(s_unit_data *unit, quint32 time, quint8 value)
{
    if (Closing || ResyncRunning)
        return false;
    const s_race_data &race = Race.Data.race;
    const TAccelerationRace::TriggerOutcome out =
        Race.StoreTrigger(unit, time, value, race.racing, race.state == RACE_STATE_ARMED, hubConnected(),
                          quint32(race.start_time));
    if (out.startRunning)
        TimerStartRace->start();
    if (out.stored) {
        SavedOrEmpty = false;
        if (vlmSoundPlayerForm)
            vlmSoundPlayerForm->PlaySound(3);
        qCInfo(lcRfid) << "acceleration pass" << Race.LastPassTime << "from" << (unit ? unit->serial : 0);
    }
    return out.belongs;
}

void TvlmAccelerationForm::ShowResults()
{
    if (!Built)
        return;
    for (int k = 0; k < Race.Checkpoints; ++k)
        for (int j = 0; j < Race.Lanes; ++j) {
            CellControls &cell = CheckpointBoxes[size_t(k)].Cells[size_t(j)];
            const quint32 t = Race.Data.checkpoints[size_t(k)].lanes[size_t(j)].first.time;
            if (t == 0) {
                cell.Result->clear();
                cell.Split->clear();
                cell.Speed->clear();
                continue;
            }
            cell.Result->setText(FormatTimeMSSCentis(t));
            const quint32 s = Race.Split(k, j);
            if (s < 2) {
                cell.Split->clear();
                cell.Speed->clear();
                continue;
            }
            cell.Split->setText(FormatTimeMSSCentis(s));
            const float distance = Race.Data.checkpoints[size_t(k)].distance;
            cell.Speed->setText(QString::asprintf("%2.2f m/s", double(distance / (float(s) / 1000.0f))));
        }
}

void TvlmAccelerationForm::timerRaceFinished()
{
    const quint32 now = GetRaceClock();
    if (!RaceInProgress) {
        LastIncomplete = now;
        return;
    }
    if (!Race.IsComplete()) {
        LastIncomplete = now;
        return;
    }
    if (LastIncomplete >= now)
        return;
    RaceInProgress = false;
    if (!TRegForm->AccelerationAutoFinish) {
        FinishRace();
    } else if (!AutoSaveDone) {
        AutoSaveDone = true;
        // A race that could not be written stays on screen to be saved by hand.
        if (!SaveRace())
            FinishRace();
    }
}

void TvlmAccelerationForm::SendRaceStop(quint8 first, quint8 second)
{
    if (!hubConnected())
        return;
    sendToHubUntil(MSG_RACE_STOP, BuildRaceMessage(first, second), false);
}

void TvlmAccelerationForm::FinishRace()
{
    Race.ForgetTriggerTimes();
    SendRaceStop(0, 0);
    setState(RACE_STATE_FINISHED);
}

void TvlmAccelerationForm::ResetRace()
{
    Race.ForgetTriggerTimes();
    SendRaceStop(0, 0);
    setState(RACE_STATE_SETUP);
    Race.Data.race.start_date_time = QDateTime();
    Race.Data.race.start_time = 0;
    StepRace();
}

void TvlmAccelerationForm::NewRace()
{
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    if (today != TRegForm->LastUsedDate) {
        RaceNumber = 0;
        TRegForm->SetLastUsedDate(today);
        TRegForm->SetAccelerationRaceID(0);
    } else {
        RaceNumber = TRegForm->AccelerationRaceID;
    }
    Race.ClearPasses();
    SavedOrEmpty = true;
    RefreshRaceTitle(Race.Data.race.race_id.data(), RaceNumber);
    setTitle();
    setRaceTimerText(QStringLiteral("0:00.00 "));
}

bool TvlmAccelerationForm::SaveRace()
{
    for (int j = 0; j < ACC_LANES; ++j) {
        const LaneControls &l = LaneBoxes[size_t(j)];
        QString member;
        if (TRegForm->AccelerationMembersFromFile)
            member = l.MemberList->currentIndex() > 0 ? l.MemberList->currentText() : QString();
        else
            member = l.MemberId->text();
        Race.SetLaneMember(j, member);
    }
    const bool appended = File.AppendRaceToDayFile(Race.Data);
    const bool backedUp = File.SaveRaceBackup(Race.Data);
    if (!appended || !backedUp)
        return false;
    qCInfo(lcRfid).noquote() << "acceleration race saved" << QString::fromLatin1(RaceIdText(Race.Data.race));
    SavedOrEmpty = true;
    ResetRace();
    PrepareNextRace();
    AdvanceRaceNumber();
    return true;
}

void TvlmAccelerationForm::PrepareNextRace()
{
    TimerDontStart->start();
    for (LaneControls &l : LaneBoxes) {
        if (!l.MemberId->text().isEmpty())
            l.Message->setText(QStringLiteral("Saved ") + l.MemberId->text() + QStringLiteral(" to file"));
        l.MemberId->clear();
        const int index = l.MemberList->currentIndex();
        if (index > 0)
            l.MemberList->setCurrentIndex(index + 1 < l.MemberList->count() ? index + 1 : -1);
    }
}

void TvlmAccelerationForm::AdvanceRaceNumber()
{
    ++RaceNumber;
    RefreshRaceTitle(Race.Data.race.race_id.data(), RaceNumber);
    TRegForm->SetAccelerationRaceID(RaceNumber);
    setTitle();
}

// ---------------------------------------------------------------------------
// Window events

bool TvlmAccelerationForm::askToKeepPasses()
{
    if (SavedOrEmpty || !Race.AnyPass())
        return true;
    const QMessageBox::StandardButton answer =
        DialogGateway::message(QStringLiteral("The race has times that are not saved. Save them before closing?"),
                               QString(), QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                               QMessageBox::Save, DialogGateway::Icon::Question, this);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::Save)
        return SaveRace();
    return true;
}

void TvlmAccelerationForm::CloseButtonClick()
{
    if (Closing)
        return;
    if (!askToKeepPasses())
        return;
    Closing = true;
    TurnOffUnits();
}

void TvlmAccelerationForm::showEvent(QShowEvent *event)
{
    TReturningScreen::showEvent(event);
    Closing = false;
    RearmStateMachine = RearmEnterRace = true;
    RearmSleep = RearmDisplay = RearmBattery = RearmTimeSync = false;
    RaceInProgress = false;
    TimerStateMachine->start();
    TimerEnterRace->start();
    TimerRaceFinished->start();
    Race.RunningStart = TRegForm->RunningStart;
    CheckBoxRunningStart->setChecked(Race.RunningStart);
    qApp->installEventFilter(this);
    if (QWidget *f = focusWidget())
        f->clearFocus();
    Shell->ResetPictureButtons();
    if (!Shell->Maximised)
        Shell->ToggleMaximised();
}

void TvlmAccelerationForm::closeEvent(QCloseEvent *event)
{
    // A close of the shown screen by the window system takes the same road
    // as the close button: units switched off first.
    if (isVisible() && !Closing) {
        if (!askToKeepPasses()) {
            event->ignore();
            return;
        }
        Closing = true;
        if (Race.StartDevice || !Race.ShownUnits().isEmpty()) {
            event->ignore();
            TurnOffUnits();
            return;
        }
    }
    RearmStateMachine = RearmEnterRace = RearmSleep = RearmBattery = RearmTimeSync = RearmDisplay = false;
    for (QTimer *t : {TimerStateMachine, TimerEnterRace, TimerSleep, TimerBattery, TimerTimeSync, TimerDisplay,
                      TimerRaceFinished, TimerTurnOff})
        t->stop();
    qApp->removeEventFilter(this);
    TReturningScreen::closeEvent(event);
}

void TvlmAccelerationForm::keyPressEvent(QKeyEvent *event)
{
    if ((event->modifiers() & Qt::ControlModifier) && Race.Data.race.state == RACE_STATE_ARMED &&
        SoftButton1->text() == QLatin1String("Start") && SoftButton1->isVisible()) {
        StartRace(0, 0, 0);
        return;
    }
    TReturningScreen::keyPressEvent(event);
}

void TvlmAccelerationForm::resizeEvent(QResizeEvent *event)
{
    TReturningScreen::resizeEvent(event);
    // The system buttons stay in the top right corner.
    const int w = width();
    CloseButton->move(w - 50, 0);
    MaximiseButton->move(w - 100, 0);
    MinimiseButton->move(w - 150, 0);
    HelpButton->move(w - 200, 0);
    HubButton->move(w - 250, 0);
    SetupPanel->move(qMax(880, w - 310), 40);
    RaceScroll->resize(qMax(860, w - 320), qMax(360, height() - 240));
}

void TvlmAccelerationForm::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Shell->MouseDown(event->globalPosition().toPoint());
    TReturningScreen::mousePressEvent(event);
}

void TvlmAccelerationForm::mouseMoveEvent(QMouseEvent *event)
{
    Shell->MouseMove(event->globalPosition().toPoint());
    TReturningScreen::mouseMoveEvent(event);
}

void TvlmAccelerationForm::mouseReleaseEvent(QMouseEvent *event)
{
    Shell->MouseUp();
    TReturningScreen::mouseReleaseEvent(event);
}

void TvlmAccelerationForm::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->position().y() < TWindowShell::TopBand)
        Shell->ToggleMaximised();
    TReturningScreen::mouseDoubleClickEvent(event);
}

void TvlmAccelerationForm::showUnitHint(TShape *circle)
{
    QString hint;
    if (circle == StartDeviceCircle) {
        hint = GetStartDeviceHint(Race.StartDevice);
    } else {
        for (int k = 0; k < ACC_CHECKPOINTS && hint.isEmpty(); ++k)
            for (int s = 0; s < ACC_POSITIONS; ++s)
                if (CheckpointBoxes[size_t(k)].Circles[size_t(s)] == circle) {
                    hint = GetCheckpointUnitHint(k + 1, s, Race.Data.checkpoints[size_t(k)].units[size_t(s)]);
                    break;
                }
    }
    if (!hint.isEmpty())
        QToolTip::showText(circle->mapToGlobal(QPoint(10, 10)), hint, circle, QRect(), 5000);
}

bool TvlmAccelerationForm::eventFilter(QObject *watched, QEvent *event)
{
    // The screen sees every key first, whichever of its controls has the focus.
    if (event->type() == QEvent::KeyPress && watched != this) {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w->window() == this) {
            auto *key = static_cast<QKeyEvent *>(event);
            if ((key->modifiers() & Qt::ControlModifier) && Race.Data.race.state == RACE_STATE_ARMED &&
                SoftButton1->isVisible() && SoftButton1->text() == QLatin1String("Start")) {
                StartRace(0, 0, 0);
                return true;
            }
        }
    }
    if (auto *circle = qobject_cast<TShape *>(watched)) {
        if (event->type() == QEvent::Enter)
            showUnitHint(circle);
        else if (event->type() == QEvent::Leave)
            QToolTip::hideText();
    }
    return TReturningScreen::eventFilter(watched, event);
}
