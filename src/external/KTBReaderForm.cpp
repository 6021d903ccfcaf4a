/*
 * Runs the window that receives races from a timing box over the shared serial channel TSerial.
 * Showing it fills the boxes and starts TimerInit, whose handler starts the peripherals and then
 * connects. From then on TimerRX polls the channel and passes bytes to ReceiveBytes, while
 * TimerTimeout ticks as long as ReceiveBusy() holds. ShowAppendedRace brings a stored race into
 * the hvGatedFile window. Initialising keeps the buttons from acting until the first connect, and
 * closing sets it again.
 */
#include "external/KTBReaderForm.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/TClickImage.h"
#include "core/TShape.h"
#include "core/TimeText.h"
#include "core/WindowShell.h"
#include "core/vlmImageLists.h"
#include "external/ExternalSourceTexts.h"
#include "racescreen/CSVGated.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"
#include "rfid/RFIDLongRangeReaders.h"
#include "settings/SettingsPeripherals.h"
#include "settings/vlmSettings.h"
#include "web/vlmFeedBack.h"
#include "web/vlmWeb.h"
#include "web/vlmWebReports.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcKTBReader, "velmora.external.ktb", QtWarningMsg)

namespace {

constexpr quint8 GatedEventType = 0x02;
// More than this in one tick is no printout or record of a box: the rest
// waits for the next tick, so that the window stays responsive.
constexpr int MaxBytesPerTick = 4096;

// The timer is returned stopped, and its owner deletes it.
QTimer *makeTimer(QObject *owner, int interval)
{
    auto *t = new QTimer(owner);
    t->setInterval(interval);
    return t;
}

} // namespace

// Builds the widgets and timers but starts nothing; that is left to FormShow. The model text goes
// into the title, the log and the file name, and also picks the folder: "KTB201D" has its own, and
// any other model uses the KTB301D one.
TvlmKTBReaderForm::TvlmKTBReaderForm(const QString &model, int baud, QWidget *owner)
    : TReturningScreen(model + QStringLiteral(" Reader"), owner), m_model(model), m_baud(baud)
{
    setWindowFlag(Qt::FramelessWindowHint);
    // The shell has to exist before the first pictureButton call, which binds the button to it.
    Shell = new TWindowShell(this, false, false);
    resize(560, 420);

    auto *body = new QWidget(this);
    auto *grid = new QGridLayout(body);
    // The cast is unchecked, so the window must already have a QVBoxLayout at this point.
    static_cast<QVBoxLayout *>(layout())->addWidget(body, 1);

    // The title row's own buttons, at the right.
    auto *titleRow = new QHBoxLayout;
    titleRow->addStretch(1);
    LabelVersion = new QLabel(body);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    titleRow->addWidget(LabelVersion);
    ButtonHelp =
        pictureButton("ButtonHelp", &Til::ButtonHelp, QStringLiteral("?"), &TvlmKTBReaderForm::ButtonHelpClick);
    ButtonSettings = pictureButton("ButtonSettings", &Til::ButtonSettings, QStringLiteral("Settings"),
                                   &TvlmKTBReaderForm::ButtonSettingsClick);
    ButtonClose =
        pictureButton("ButtonClose", &Til::ButtonClose, QStringLiteral("X"), &TvlmKTBReaderForm::ButtonCloseClick);
    for (QWidget *w : {static_cast<QWidget *>(ButtonHelp), static_cast<QWidget *>(ButtonSettings),
                       static_cast<QWidget *>(ButtonClose)})
        titleRow->addWidget(w);
    grid->addLayout(titleRow, 0, 0, 1, 2);

    auto *statusRow = new QHBoxLayout;
    LED = new TShape(body);
    LED->setObjectName(QStringLiteral("LED"));
    LED->setFixedSize(20, 20);
    statusRow->addWidget(LED);
    LabelStatus = new QLabel(body);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    statusRow->addWidget(LabelStatus, 1);
    CheckConnectionImage = new QLabel(QStringLiteral("!"), body);
    CheckConnectionImage->setObjectName(QStringLiteral("CheckConnectionImage"));
    CheckConnectionLabel = new QLabel(QStringLiteral("Check serial port connection"), body);
    CheckConnectionLabel->setObjectName(QStringLiteral("CheckConnectionLabel"));
    // Hidden until TimerRXTimer finds that the device of an open port has gone.
    CheckConnectionImage->hide();
    CheckConnectionLabel->hide();
    statusRow->addWidget(CheckConnectionImage);
    statusRow->addWidget(CheckConnectionLabel);
    grid->addLayout(statusRow, 1, 0, 1, 2);

    auto *form = new QFormLayout;
    EventList = new QComboBox(body);
    EventList->setObjectName(QStringLiteral("EventList"));
    RaceTypeList = new QComboBox(body);
    RaceTypeList->setObjectName(QStringLiteral("RaceTypeList"));
    // "Select" must stay at index 0, because Choices() takes only index 1 and up as a race type.
    RaceTypeList->addItems(
        {QStringLiteral("Select"), QStringLiteral("Heat"), QStringLiteral("Semi"), QStringLiteral("Final")});
    RaceTypeList->setCurrentIndex(0);
    ComboBoxAge = new QComboBox(body);
    ComboBoxAge->setObjectName(QStringLiteral("ComboBoxAge"));
    ComboBoxGender = new QComboBox(body);
    ComboBoxGender->setObjectName(QStringLiteral("ComboBoxGender"));
    ComboBoxDivision = new QComboBox(body);
    ComboBoxDivision->setObjectName(QStringLiteral("ComboBoxDivision"));
    EditComments = new QLineEdit(body);
    EditComments->setObjectName(QStringLiteral("EditComments"));
    form->addRow(QStringLiteral("Event"), EventList);
    form->addRow(QStringLiteral("Race Type"), RaceTypeList);
    form->addRow(QStringLiteral("Age"), ComboBoxAge);
    form->addRow(QStringLiteral("Gender"), ComboBoxGender);
    form->addRow(QStringLiteral("Division"), ComboBoxDivision);
    form->addRow(QStringLiteral("Comments"), EditComments);
    grid->addLayout(form, 2, 0, 1, 2);

    // Its picture follows the connection, so it is drawn here, not by the shell.
    ButtonConnect = new TClickImage(this);
    ButtonConnect->setObjectName(QStringLiteral("ButtonConnect"));
    ButtonConnect->setAlignment(Qt::AlignCenter);
    // Image 1 is the pressed picture and image 0 the normal one.
    connect(ButtonConnect, &TClickImage::OnMouseDown, this, [this] { drawConnectButton(1); });
    connect(ButtonConnect, &TClickImage::OnMouseUp, this, [this] { drawConnectButton(0); });
    connect(ButtonConnect, &TClickImage::OnClick, this, &TvlmKTBReaderForm::ButtonConnectClick);
    drawConnectButton(0);
    ButtonSavedEvents = pictureButton("ButtonSavedEvents", &Til::ButtonEventList, QStringLiteral("Saved Events"),
                                      &TvlmKTBReaderForm::ButtonSavedEventsClick);
    ButtonConnect->setFixedSize(135, 50);
    ButtonSavedEvents->setFixedSize(135, 50);
    grid->addWidget(ButtonConnect, 3, 0, Qt::AlignLeft);
    grid->addWidget(ButtonSavedEvents, 3, 1, Qt::AlignRight);

    // One shot after 1 ms, so that the connect runs from the event loop and not inside the show
    // event.
    TimerInit = makeTimer(this, 1);
    TimerInit->setSingleShot(true);
    TimerRX = makeTimer(this, 50);
    // The readers count five of these ticks as a stall, so the interval sets their half second.
    TimerTimeout = makeTimer(this, 100);
    connect(TimerInit, &QTimer::timeout, this, &TvlmKTBReaderForm::TimerInitTimer);
    connect(TimerRX, &QTimer::timeout, this, &TvlmKTBReaderForm::TimerRXTimer);
    connect(TimerTimeout, &QTimer::timeout, this, &TvlmKTBReaderForm::TimerTimeoutTimer);

    QDir().mkpath(m_model == QLatin1String("KTB201D") ? GetKTB201DFolder() : GetKTB301DFolder());
    LabelStatus->clear();
}

// The picture list is given as a pointer to a member of Til, which names the list without needing
// a Til object at the time of the call. The click handler must be a method of this class without
// parameters.
TClickImage *TvlmKTBReaderForm::pictureButton(const char *name, TImageList *Til::*list, const QString &text,
                                              void (TvlmKTBReaderForm::*handler)())
{
    auto *button = new TClickImage(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAlignment(Qt::AlignCenter);
    button->setMinimumSize(24, 24);
    Shell->BindPictureButton(button, list, text);
    connect(button, &TClickImage::OnClick, this, handler);
    return button;
}

// Despite being const, this creates the day's folder on disk. The file name holds the model:
// KTB301D gives "HV_KTB301D_Race_Data.kdc". The date comes from the folder, so the result changes
// with the day.
QString TvlmKTBReaderForm::DayRaceFileName() const
{
    const QString folder = (m_model == QLatin1String("KTB201D") ? GetKTB201DFolder() : GetKTB301DFolder()) +
                           GetTodayFolderDate() + QLatin1Char('/');
    QDir().mkpath(folder);
    return folder + QStringLiteral("HV_") + m_model + QStringLiteral("_Race_Data.kdc");
}

// Whether the channel can be used now. This is a stricter question than GetPortOpen(true), which
// may still hold when the device is gone; TimerRXTimer relies on that difference.
bool TvlmKTBReaderForm::connected()
{
    return TSerial && TSerial->IsRadioDetected();
}

// Port numbers the automatic pick in ButtonConnectClick must leave alone: the hub port remembered
// at a disconnect, the port in TRegForm and those of open peripheral channels. A number may appear
// twice, which does not matter as the list is only searched.
QList<int> TvlmKTBReaderForm::portsInUse() const
{
    QList<int> ports;
    if (m_hubPort > 0)
        ports << m_hubPort;
    if (TRegForm && TRegForm->SerialPort > 0)
        ports << int(TRegForm->SerialPort & 0xFFFF);
    if (vlmSettingsForm && vlmSettingsForm->Peripherals) {
        const SettingsPeripherals &p = *vlmSettingsForm->Peripherals;
        QList<TTSerial *> channels{p.ClockChannel, p.SpareClockChannel};
        for (int i = 0; i < TRFIDLongRangeReaders::Positions * 4; ++i)
            channels << p.ReaderChannel(i);
        for (TTSerial *channel : std::as_const(channels))
            if (channel && channel != TSerial && channel->GetPortOpen(true))
                ports << channel->GetPortNumber();
    }
    return ports;
}

void TvlmKTBReaderForm::RefreshStatus()
{
    const bool on = connected();
    // The lamp is also state: TimerRXTimer compares its colour with Qt::green to learn what the
    // window last showed. A change of colour here has to be made there too.
    LED->SetBrushColor(on ? QColor(Qt::green) : QColor(Qt::red));
    LabelStatus->setText(on ? QStringLiteral("Waiting for data") : QStringLiteral("Not connected"));
}

void TvlmKTBReaderForm::drawConnectButton(int image)
{
    // The button shows what a click would do, so a connected channel gets the Disconnect picture.
    // Without il or a usable picture it falls back to text.
    TImageList *list = il ? (connected() ? il->ButtonDisconnect : il->ButtonConnect) : nullptr;
    const QPixmap picture = list ? list->GetBitmap(image) : QPixmap();
    if (!picture.isNull())
        ButtonConnect->setPixmap(picture);
    else
        ButtonConnect->setText(connected() ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
}

// Index 0 is the entry for no choice, and an empty box has index -1, so event, race type and
// division stay empty for both.
s_ktb_choices TvlmKTBReaderForm::Choices() const
{
    s_ktb_choices c;
    if (EventList->currentIndex() >= 1)
        c.event = EventList->currentText();
    if (RaceTypeList->currentIndex() >= 1)
        c.race_type = RaceTypeList->currentText();
    if (ComboBoxDivision->currentIndex() >= 1)
        c.division = ComboBoxDivision->currentText();
    // Age and gender are passed as shown, even at index 0; the two flags tell whether they were
    // really chosen.
    c.age = ComboBoxAge->currentText();
    c.gender = ComboBoxGender->currentText();
    c.age_chosen = ComboBoxAge->currentIndex() >= 1;
    c.gender_chosen = ComboBoxGender->currentIndex() >= 1;
    c.comments = EditComments->text();
    return c;
}

// Fills the boxes of this window and of hvGatedFile together so that both offer the same entries.
// It runs on each FormShow and again after the settings dialog.
void TvlmKTBReaderForm::fillAgeGenderBoxes()
{
    TvlmSettingsForm::FillAgeGroupCombo(ComboBoxAge);
    TvlmSettingsForm::FillGenderCombo(ComboBoxGender);
    if (hvGatedFile) {
        TvlmSettingsForm::FillAgeGroupCombo(hvGatedFile->ComboBoxAge);
        TvlmSettingsForm::FillGenderCombo(hvGatedFile->ComboBoxGender);
    }
}

void TvlmKTBReaderForm::showEvent(QShowEvent *event)
{
    TReturningScreen::showEvent(event);
    FormShow();
}

void TvlmKTBReaderForm::FormShow()
{
    if (vlmWebForm) {
        vlmWebForm->SubmitDeviceReport(ReaderHardwareReport(), QString());
        vlmWebForm->StartWebSync();
    }
    fillAgeGenderBoxes();
    FillEventComboBox(EventList, GatedEventType);
    if (hvGatedFile)
        FillEventComboBox(hvGatedFile->EventList, GatedEventType);
    // Comments typed before the window was last closed must not end up on new races.
    EditComments->clear();
    if (vlmSettingsForm) {
        vlmSettingsForm->RefreshMemberGrid();
        vlmSettingsForm->RefreshRecordGrid();
    }
    FillDivisionComboBox(ComboBoxDivision);
    // Shows the state before the connect; ButtonConnectClick refreshes it again.
    RefreshStatus();
    TvlmWebForm::ShowVersionLabel(LabelVersion);
    TimerInit->start();
    DefaultClick();
}

void TvlmKTBReaderForm::TimerInitTimer()
{
    TimerInit->stop();
    // Peripherals start before the connect because portsInUse() counts a peripheral port only once
    // it is open. In the other order the pick below could take a port that a peripheral needs.
    if (vlmSettingsForm)
        vlmSettingsForm->StartPeripherals();
    if (vlmSharedRaceForm)
        vlmSharedRaceForm->RegisterRFIDTagHandler();
    // Has to be cleared first, or ButtonConnectClick would return at once.
    Initialising = false;
    ButtonConnectClick();
}

// A toggle: it closes a connected channel, and otherwise opens a port and starts polling.
// TimerInitTimer calls it as well, so a channel that is already connected at that moment is closed
// by that call.
void TvlmKTBReaderForm::ButtonConnectClick()
{
    if (Initialising || !TSerial)
        return;
    if (connected()) {
        TimerRX->stop();
        TimerTimeout->stop();
        // A channel in radio mode is taken as the hub link. Its port is noted before the close so
        // that later picks pass over it.
        if (TSerial->IsRadioMode())
            m_hubPort = TSerial->GetPortNumber();
        TSerial->Close();
        qCInfo(lcKTBReader).noquote() << m_model << "disconnected";
    } else {
        // The port window offers the port the channel has open: the first one
        // that neither the hub nor a peripheral holds.
        if (!TSerial->GetPortOpen(true)) {
            QList<int> ports;
            TSerial->GetPortNumbers(ports);
            const QList<int> busy = portsInUse();
            // With ports 3, 4 and 7 and 3 and 4 busy, port 7 is opened. One attempt is made at
            // most, and when all are busy the channel goes to SelectPort unopened.
            for (int n : std::as_const(ports)) {
                if (!busy.contains(n)) {
                    TSerial->OpenPort(false, m_baud, n, true);
                    break;
                }
            }
        }
        TSerial->SelectPort(true, false, m_baud);
        TSerial->StopReceive();
        if (connected()) {
            qCInfo(lcKTBReader).noquote() << m_model << "connected on port" << TSerial->GetPortNumber();
            // A file window that is already visible keeps the file it shows.
            if (hvGatedFile && !hvGatedFile->isVisible())
                OpenDayRaceFile(false);
        }
        // Started even when the connect failed: the first tick then finds the channel neither
        // connected nor lost and leaves the timer stopped.
        TimerRX->start();
    }
    if (hvGatedFile)
        hvGatedFile->ComboBoxRaceIDChange();
    RefreshStatus();
    drawConnectButton(0);
}

// Makes today's file the current one in hvGatedFile, which callers must have checked for null. If
// OpenFile fails, the path is set all the same, and showEmpty decides whether LoadAndShow runs:
// the Saved Events button asks for it, a connect does not.
void TvlmKTBReaderForm::OpenDayRaceFile(bool showEmpty)
{
    hvGatedFile->LabelTitle->setText(m_model + QStringLiteral(" Reader"));
    RaceFileName = DayRaceFileName();
    if (hvGatedFile->OpenFile(RaceFileName))
        return;
    clFile file;
    if (file.OpenReadWrite(RaceFileName))
        file.Close();
    hvGatedFile->SetCurrentFile(RaceFileName);
    if (showEmpty)
        hvGatedFile->LoadAndShow(RaceFileName);
}

// One polling round: it compares the real state of the channel with what the lamp shows, reads
// what has arrived and decides whether to poll again.
void TvlmKTBReaderForm::TimerRXTimer()
{
    const bool shownConnected = LED->BrushColor() == QColor(Qt::green);
    // Open by the channel's own flag, but its device gone (a cable pulled).
    const bool lost = shownConnected && TSerial && TSerial->GetPortOpen(true) && !TSerial->IsPortConnected();
    CheckConnectionLabel->setVisible(lost);
    CheckConnectionImage->setVisible(lost);
    // A channel closed under the window (or never ready) is told at once:
    // the lamp, the status and the button show what the window can do.
    if (shownConnected && !lost && !connected()) {
        RefreshStatus();
        drawConnectButton(0);
    }
    // Stopped while the bytes are handled, so that an event loop run by a handler cannot start a
    // second round inside this one.
    TimerRX->stop();
    if (TSerial && connected()) {
        QByteArray bytes;
        quint8 byte = 0;
        // The size is tested first, so at the limit no further byte is taken from the channel and
        // lost.
        while (bytes.size() < MaxBytesPerTick && TSerial->DataAvailable() && TSerial->ReadByte(byte))
            bytes.append(char(byte));
        if (!bytes.isEmpty()) {
            // A running timer is not restarted: its ticks keep their beat, and the readers rearm
            // their own count with the bytes they receive.
            if (!TimerTimeout->isActive())
                TimerTimeout->start();
            ReceiveBytes(bytes);
        }
    }
    // A device that is only gone (a cable pulled) is looked for again on
    // every tick, and read at once when it is back.
    if (connected() || lost)
        TimerRX->start();
}

// Passes the tick on and compares the busy state before and after. A change to idle means this
// tick ended the reception, so the normal status text is put back. The timer stops itself when
// idle and is started again by the next bytes.
void TvlmKTBReaderForm::TimerTimeoutTimer()
{
    const bool busy = ReceiveBusy();
    ReceiveTimeoutTick();
    if (busy && !ReceiveBusy())
        RefreshStatus();
    if (!ReceiveBusy())
        TimerTimeout->stop();
}

// Call this after each attempt to append a race to RaceFileName. A failed write is only logged,
// and the file window is left as it is.
void TvlmKTBReaderForm::ShowAppendedRace(bool appended)
{
    if (!appended) {
        qCWarning(lcKTBReader).noquote() << "race not written to" << RaceFileName;
        return;
    }
    if (vlmSettingsForm)
        vlmSettingsForm->RaceSavedThisRun = true;
    qCInfo(lcKTBReader).noquote() << m_model << "race appended to" << RaceFileName;
    if (!hvGatedFile)
        return;
    // An open file window is told that its file has changed; a hidden one is given the title and
    // opened on the file.
    if (hvGatedFile->isVisible()) {
        hvGatedFile->HandleFileChanged();
    } else {
        hvGatedFile->LabelTitle->setText(m_model + QStringLiteral(" Reader"));
        hvGatedFile->OpenFileAndEdit(RaceFileName, true);
    }
}

void TvlmKTBReaderForm::ButtonSavedEventsClick()
{
    if (Initialising || !hvGatedFile)
        return;
    // When the file window is already visible, the click changes nothing.
    if (!hvGatedFile->isVisible())
        OpenDayRaceFile(true);
}

void TvlmKTBReaderForm::ButtonSettingsClick()
{
    if (Initialising || !vlmSettingsForm)
        return;
    // The refill has to wait for the dialog to end, so that edits to the age groups or genders
    // reach the boxes.
    vlmSettingsForm->ShowModal();
    fillAgeGenderBoxes();
}

void TvlmKTBReaderForm::ButtonHelpClick()
{
    if (Initialising)
        return;
    if (vlmSettingsForm && TRegForm)
        vlmSettingsForm->OpenWithShell(TRegForm->HelpAddress);
}

void TvlmKTBReaderForm::ButtonCloseClick()
{
    if (Initialising)
        return;
    DefaultClick();
    close();
}

// Takes the focus from the window's focused child, if there is one, so that no box or edit field
// goes on taking keys.
void TvlmKTBReaderForm::DefaultClick()
{
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
}

void TvlmKTBReaderForm::closeEvent(QCloseEvent *event)
{
    // Nothing reads the channel for this window once it is closed: the
    // screen it returns to may take the hub link up again.
    TimerRX->stop();
    TimerTimeout->stop();
    TimerInit->stop();
    // Blocks the button handlers until TimerInitTimer runs after the next show.
    Initialising = true;
    // Read before the base class handles the event, so the test below does not depend on what that
    // does to the callback.
    const bool returning = bool(ReturnCallback);
    TReturningScreen::closeEvent(event);
    // Feedback is asked for only when there is no screen to return to, a race was saved in this
    // run and the feedback is due.
    if (!returning && vlmSettingsForm && vlmSettingsForm->RaceSavedThisRun && vlmFeedBackForm &&
        vlmFeedBackForm->IsFeedbackDue())
        vlmFeedBackForm->exec();
}

// The window has no frame of its own, so the shell is given the mouse in screen coordinates. A
// press with any button that reaches the window also drops the focus.
void TvlmKTBReaderForm::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Shell->MouseDown(event->globalPosition().toPoint());
    DefaultClick();
}

void TvlmKTBReaderForm::mouseMoveEvent(QMouseEvent *event)
{
    Shell->MouseMove(event->globalPosition().toPoint());
}

// Passed on for every button, although only a left press is reported to the shell.
void TvlmKTBReaderForm::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    Shell->MouseUp();
}
