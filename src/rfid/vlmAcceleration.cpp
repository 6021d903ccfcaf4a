#include "rfid/vlmAcceleration.h"
#include "rfid/AccelerationRacePanel.h"
#include "rfid/AccelerationSetupPanel.h"

#include "core/HandlerConnect.h"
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

// Acceleration runs as the radio services reach them: routing follows the
// shared flag, and the window that exists at the time takes the traffic.
class TAccelerationRadioLink final : public IRadioAcceleration
{
  public:
    bool accelerationActive() override { return AccelerationRouting; }
    QList<s_unit_data *> AccelerationUnits() override
    {
        QList<s_unit_data *> out;
        if (vlmAccelerationForm)
            for (s_unit_data &u : vlmAccelerationForm->Race.Units)
                if (u.serial != 0)
                    out.append(&u);
        return out;
    }
    void AccelerationAddUnitRecord(const s_unit_data &u) override
    {
        if (vlmAccelerationForm)
            vlmAccelerationForm->AddUnitRecord(u);
    }
    bool AccelerationStoreTrigger(s_unit_data *u, quint32 time, quint8 value) override
    {
        return vlmAccelerationForm && vlmAccelerationForm->StoreTrigger(u, time, value);
    }
    bool AccelerationHandleUnitMessage(xbee_port *link, const quint8 *rf, int length, quint16 a16,
                                       const quint8 *a64) override
    {
        return vlmAccelerationForm ? vlmAccelerationForm->HandleUnitMessage(link, rf, length, a16, a64) : true;
    }
};

TAccelerationRadioLink AccelerationRadioLink;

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
    RadioLinks.acceleration = &AccelerationRadioLink;

    const auto makeTimer = [this](int ms, void (TvlmAccelerationForm::*work)(), bool *rearm) {
        auto *t = new QTimer(this);
        t->setInterval(ms);
        t->setSingleShot(true);
        if (!HandlerGiven(t, work))
            return t;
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
        // The hub's record is shared: other screens count it down while they run.
        if (AccelerationRouting)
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
        // The link stays: without a window it takes nothing and lists no units.
        vlmAccelerationForm = nullptr;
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
    StyleAccelerationCaption(TitleCaption, 0xFFFFFF, true, 16);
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
    CloseButton = sysButton("ButtonClose", &Til::ButtonSystemClose, QStringLiteral("Close"));
    MaximiseButton = sysButton("ButtonMaximize", &Til::ButtonSystemMaximize, QStringLiteral("Maximise"));
    MinimiseButton = sysButton("ButtonMinimize", &Til::ButtonSystemMinimize, QStringLiteral("Minimise"));
    HelpButton = sysButton("ButtonHelp", &Til::ButtonSystemHelp, QStringLiteral("Help"));
    // The hub's picture follows the connection, so it is drawn here, not by the shell.
    HubButton = sysButton("ButtonAntenna", nullptr, QString());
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
    StyleAccelerationCaption(ReadingCaption, AccelerationCaptionColour, true, 12);
    StyleAccelerationCaption(WaitingCaption, AccelerationCaptionColour, true, 12);
    StyleAccelerationCaption(ReadyCaption, 0x00A000, true, 16);
    StyleAccelerationCaption(NotReadyCaption, 0x0000FF, true, 16);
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
    StyleAccelerationCaption(StartDeviceCaption, AccelerationCaptionColour);
    StartDeviceCaption->setGeometry(20, 115, 110, 20);
    StartDeviceCircle = new TShape(this);
    StartDeviceCircle->setGeometry(130, 115, 20, 20);
    StartDeviceCircle->installEventFilter(this);

    SetupPanel = new AccelerationSetupPanel(this);
    // Below the system buttons, which stand 50 pixels high at the top right.
    SetupPanel->move(880, 50);
    connect(SetupPanel->ArrowLeft, &QPushButton::clicked, this, &TvlmAccelerationForm::ArrowClick);
    connect(SetupPanel->ArrowRight, &QPushButton::clicked, this, &TvlmAccelerationForm::ArrowClick);
    connect(SetupPanel->ButtonResetUnits, &QPushButton::clicked, this, &TvlmAccelerationForm::ResetUnitsClick);
    connect(SetupPanel->ButtonResyncUnits, &QPushButton::clicked, this, &TvlmAccelerationForm::ResyncUnitsClick);
    connect(SetupPanel->EditCheckpointCount, &QSpinBox::valueChanged, this,
            &TvlmAccelerationForm::EditCheckpointCountChange);
    connect(SetupPanel->EditLaneCount, &QSpinBox::valueChanged, this, &TvlmAccelerationForm::EditLaneCountChange);
    connect(SetupPanel->CheckBoxAutomaticFinish, &QCheckBox::clicked, this,
            &TvlmAccelerationForm::CheckBoxAutomaticFinishClick);
    connect(SetupPanel->CheckBoxRequireMemberID, &QCheckBox::clicked, this,
            &TvlmAccelerationForm::CheckBoxRequireMemberIDClick);
    connect(SetupPanel->CheckBoxRunningStart, &QCheckBox::clicked, this,
            &TvlmAccelerationForm::CheckBoxRunningStartClick);
    connect(SetupPanel->ButtonImport, &QPushButton::clicked, this, &TvlmAccelerationForm::ButtonImportMemberListClick);
    connect(SetupPanel->ButtonExport, &QPushButton::clicked, this, &TvlmAccelerationForm::ButtonExportMemberListClick);
    connect(SetupPanel->CheckBoxMembersFromFile, &QCheckBox::clicked, this,
            &TvlmAccelerationForm::CheckBoxMembersFromFileClick);
    SetupPanel->hide();

    MemberPanel = new QWidget(this);
    MemberPanel->setGeometry(0, 180, 700, 50);
    RaceScroll = new QScrollArea(this);
    RaceScroll->setGeometry(0, 232, 860, 360);
    RacePanel = new AccelerationRacePanel(this);
    RaceScroll->setWidget(RacePanel);
    RaceScroll->setWidgetResizable(false);
    connect(RacePanel, &AccelerationRacePanel::allDistancesEdited, this, &TvlmAccelerationForm::EditAllDistancesChange);
    connect(RacePanel, &AccelerationRacePanel::distanceChanged, this, [this](int k, const QString &text) {
        float &d = Race.Data.checkpoints[size_t(k)].distance;
        d = TAccelerationRace::ReadDistance(text, d);
    });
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

    for (int j = 0; j < ACC_LANES; ++j) {
        LaneControls &l = LaneBoxes[size_t(j)];
        l.MemberId = new QLineEdit(MemberPanel);
        l.MemberId->setObjectName(QStringLiteral("memberId%1").arg(j + 1));
        l.MemberId->resize(130, 22);
        l.MemberList = new QComboBox(MemberPanel);
        l.MemberList->resize(130, 22);
        l.NameCaption = new QLabel(QStringLiteral("Member Name"), MemberPanel);
        StyleAccelerationCaption(l.NameCaption, AccelerationLaneCaptionColour);
        l.Message = new QLabel(MemberPanel);
        l.Message->resize(140, 16);
    }
    for (s_a_race_data &cp : Race.Data.checkpoints)
        cp.distance = 10.0f;

    SetupPanel->ArrowLeft->setVisible(TRegForm->ReverseGateOrder);
    SetupPanel->ArrowRight->setVisible(!TRegForm->ReverseGateOrder);
    SetupPanel->CheckBoxAutomaticFinish->setChecked(TRegForm->AccelerationAutoFinish);
    SetupPanel->CheckBoxRequireMemberID->setChecked(TRegForm->AccelerationRequireMemberID);
    SetupPanel->CheckBoxMembersFromFile->setChecked(TRegForm->AccelerationMembersFromFile);
    SetupPanel->EditLaneCount->setValue(qBound(1, int(TRegForm->AccelerationLanes), ACC_MAX_LANES));
    SetupPanel->EditCheckpointCount->setValue(qBound(1, int(TRegForm->AccelerationCheckpoints), ACC_MAX_CHECKPOINTS));
    Race.Lanes = SetupPanel->EditLaneCount->value();
    Race.Checkpoints = SetupPanel->EditCheckpointCount->value();
    Race.RunningStart = TRegForm->RunningStart;
    SetupPanel->CheckBoxRunningStart->setChecked(Race.RunningStart);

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
    }
    RacePanel->Place(L, C, Race.RunningStart, TRegForm->ReverseGateOrder);
    RacePanel->show();
    ShowUnitStates();
}

void TvlmAccelerationForm::LoadMemberList()
{
    SetupPanel->MemberCountCaption->hide();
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
            SetupPanel->MemberCountCaption->setText(QStringLiteral("Member count: %1").arg(MemberList.size() - 1));
            SetupPanel->MemberCountCaption->show();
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
    int v = SetupPanel->EditCheckpointCount->value();
    v = v >= ACC_MAX_CHECKPOINTS + 1 ? ACC_MAX_CHECKPOINTS : (v <= 0 ? 1 : v);
    Race.Checkpoints = v;
    if (SetupPanel->EditCheckpointCount->value() != v) {
        const QSignalBlocker block(SetupPanel->EditCheckpointCount);
        SetupPanel->EditCheckpointCount->setValue(v);
    }
    EditLaneCountChange();
}

void TvlmAccelerationForm::EditLaneCountChange()
{
    if (Building || Race.Data.race.racing)
        return;
    int v = SetupPanel->EditLaneCount->value();
    v = v >= ACC_MAX_LANES + 1 ? ACC_MAX_LANES : (v <= 0 ? 1 : v);
    Race.Lanes = v;
    if (SetupPanel->EditLaneCount->value() != v) {
        const QSignalBlocker block(SetupPanel->EditLaneCount);
        SetupPanel->EditLaneCount->setValue(v);
    }
    // Every placed gate is entered and synchronised again for the new layout.
    for (s_a_race_data &cp : Race.Data.checkpoints)
        for (s_unit_data *u : cp.units)
            if (u)
                u->flags &=
                    ~(UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_TIME_ANSWERED);
    Race.PlaceUnits();
    LayoutRace();
    ResetRace();
}

void TvlmAccelerationForm::ArrowClick()
{
    const bool left = !SetupPanel->ArrowLeft->isVisible();
    SetupPanel->ArrowLeft->setVisible(left);
    SetupPanel->ArrowRight->setVisible(!left);
    TRegForm->SetReverseGateOrder(left);
    LayoutRace();
}

void TvlmAccelerationForm::CheckBoxRunningStartClick()
{
    if (Race.Data.race.racing) {
        SetupPanel->CheckBoxRunningStart->setChecked(TRegForm->RunningStart);
        return;
    }
    TRegForm->SetRunningStart(SetupPanel->CheckBoxRunningStart->isChecked());
    Race.RunningStart = TRegForm->RunningStart;
    LayoutRace();
}

void TvlmAccelerationForm::CheckBoxAutomaticFinishClick()
{
    if (Race.Data.race.racing) {
        SetupPanel->CheckBoxAutomaticFinish->setChecked(TRegForm->AccelerationAutoFinish);
        return;
    }
    TRegForm->SetAccelerationAutoFinish(SetupPanel->CheckBoxAutomaticFinish->isChecked());
    SetupPanel->CheckBoxRequireMemberID->setEnabled(!TRegForm->AccelerationAutoFinish);
}

void TvlmAccelerationForm::CheckBoxRequireMemberIDClick()
{
    if (Race.Data.race.racing) {
        SetupPanel->CheckBoxRequireMemberID->setChecked(TRegForm->AccelerationRequireMemberID);
        return;
    }
    TRegForm->SetAccelerationRequireMemberID(SetupPanel->CheckBoxRequireMemberID->isChecked());
}

void TvlmAccelerationForm::CheckBoxMembersFromFileClick()
{
    TRegForm->SetAccelerationMembersFromFile(SetupPanel->CheckBoxMembersFromFile->isChecked());
    if (!Building && SetupPanel->CheckBoxMembersFromFile->isChecked() && MemberList.isEmpty())
        ButtonImportMemberListClick();
    else
        LoadMemberList();
}

void TvlmAccelerationForm::ButtonImportMemberListClick()
{
    const QString name = DialogGateway::getOpenFileName(QStringLiteral("Import Member List"), QString(),
                                                        QStringLiteral("Spurtora Member Data (*.csv)"), this);
    if (name.isEmpty())
        return;
    TRegForm->SetAccelerationMemberFileName(name);
    LoadMemberList();
}

void TvlmAccelerationForm::ButtonExportMemberListClick()
{
    QString name = DialogGateway::getSaveFileName(QStringLiteral("Export Member List"), QString(),
                                                  QStringLiteral("Spurtora Member Data (*.csv)"), this);
    if (name.isEmpty())
        return;
    if (!name.contains(QLatin1Char('.')))
        name += QStringLiteral(".csv");
    const QStringList names = MemberList.isEmpty() ? QStringList{QStringLiteral("Name #1"), QStringLiteral("Name #2"),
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
    const QString text = RacePanel->AllDistances->text();
    const float value = TAccelerationRace::ReadDistance(text, 10.0f);
    for (int k = 0; k < ACC_CHECKPOINTS; ++k) {
        Race.Data.checkpoints[size_t(k)].distance = value;
        RacePanel->Checkpoints[size_t(k)].Distance->setText(text);
    }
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
    SetupPanel->CheckBoxRunningStart->setChecked(Race.RunningStart);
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
    SetupPanel->move(qMax(880, w - 310), 50);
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
        int k = 0, s = 0;
        if (RacePanel->FindCircle(circle, k, s))
            hint = GetCheckpointUnitHint(k + 1, s, Race.Data.checkpoints[size_t(k)].units[size_t(s)]);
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
