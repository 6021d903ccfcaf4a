#include "maintenance/RemoteAudioConfigForm.h"

#include "core/Appversion.h"
#include "core/TShape.h"
#include "platform/DialogGateway.h"
#include "radio/SerialXBEE_RealTime.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

Q_LOGGING_CATEGORY(lcRemoteAudio, "velmora.maintenance.remoteaudio", QtWarningMsg)

TRemoteAudioServiceMain *RemoteAudioServiceMain = nullptr;

const double TRemoteAudioServiceMain::ChannelFrequency[ChannelCount] = {434.65, 433.0, 434.075, 456.0};

namespace {

constexpr int ModuleBaud = 9600;
// The module needs this long after the program command before it takes the
// store command: half before preparing it, half after.
constexpr int StoreDelayHalfMs = 100;
constexpr double HornOffsetMHz = 21.4;
constexpr double HornOffsetAboveMHz = 446.0;
constexpr double ReferenceMHz = 6.5;
constexpr double FractionScale = 524288.0; // 2^19

} // namespace

TRemoteAudioServiceMain::TRemoteAudioServiceMain(QWidget *owner)
    : TReturningScreen(
          QStringLiteral("Halvern Systems Remote Audio Configuration Application V") + GetVersionMajorMinor(), owner)
{
    setObjectName(QStringLiteral("RemoteAudioServiceMain"));
    if (!RemoteAudioServiceMain)
        RemoteAudioServiceMain = this;

    // The window title carries the caption; the controls sit at fixed places.
    if (auto *caption = findChild<QLabel *>())
        caption->hide();
    auto *outer = static_cast<QVBoxLayout *>(layout());
    outer->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget(this);
    body->setFixedSize(440, 230);
    outer->addWidget(body);
    setFixedSize(440, 230);

    LabelNote = new QLabel(QStringLiteral("Note:  Be very careful when configuring channels that you write to the "
                                          "correct module as writing to the wrong module will set a different channel"),
                           body);
    LabelNote->setWordWrap(true);
    LabelNote->setGeometry(10, 8, 420, 48);

    LabelChannel = new QLabel(QStringLiteral("Channel:"), body);
    LabelChannel->setGeometry(10, 64, 80, 20);
    const char *captions[ChannelCount] = {"1 (Default)", "2", "3", "4"};
    for (int i = 0; i < ChannelCount; ++i) {
        RadioChannel[i] = new QRadioButton(QLatin1String(captions[i]), body);
        RadioChannel[i]->setObjectName(QStringLiteral("RadioChannel%1").arg(i + 1));
        RadioChannel[i]->setGeometry(20, 88 + i * 26, 120, 22);
    }
    RadioChannel[0]->setChecked(true);

    ButtonConnect = new QPushButton(QStringLiteral("Connect"), body);
    ButtonConnect->setObjectName(QStringLiteral("ButtonConnect"));
    ButtonConnect->setGeometry(180, 70, 150, 30);
    LEDConnect = new TShape(body);
    LEDConnect->setObjectName(QStringLiteral("LEDConnect"));
    LEDConnect->setGeometry(345, 72, 26, 26);
    LEDConnect->SetBrushColor(Qt::red);
    ButtonTX = new QPushButton(QStringLiteral("Write to Flash Module"), body);
    ButtonTX->setObjectName(QStringLiteral("ButtonTX"));
    ButtonTX->setGeometry(180, 120, 190, 30);
    ButtonRX = new QPushButton(QStringLiteral("Write to Horn Module"), body);
    ButtonRX->setObjectName(QStringLiteral("ButtonRX"));
    ButtonRX->setGeometry(180, 165, 190, 30);

    connect(ButtonConnect, &QPushButton::clicked, this, &TRemoteAudioServiceMain::ButtonConnectClick);
    connect(ButtonTX, &QPushButton::clicked, this, &TRemoteAudioServiceMain::ButtonTXClick);
    connect(ButtonRX, &QPushButton::clicked, this, &TRemoteAudioServiceMain::ButtonRXClick);
}

TRemoteAudioServiceMain::~TRemoteAudioServiceMain()
{
    if (RemoteAudioServiceMain == this)
        RemoteAudioServiceMain = nullptr;
}

void TRemoteAudioServiceMain::ComputeSynthesiserWord(double frequency, bool horn, int &n, int &f)
{
    double mhz = frequency;
    if (horn)
        mhz = mhz >= HornOffsetAboveMHz ? mhz - HornOffsetMHz : mhz + HornOffsetMHz;
    const double q = mhz / ReferenceMHz;
    const double whole = std::trunc(q);
    n = int(whole) - 1;
    f = int(std::trunc((q - whole + 1.0) * FractionScale));
}

QByteArray TRemoteAudioServiceMain::ProgramCommand(int n, int f)
{
    // Two and six upper-case hexadecimal digits, as the module reads them.
    return "@PRG_" + QByteArray::number(n & 0xFF, 16).toUpper().rightJustified(2, '0') +
           QByteArray::number(f & 0xFFFFFF, 16).toUpper().rightJustified(6, '0') + '\r';
}

QByteArray TRemoteAudioServiceMain::StoreCommand()
{
    return QByteArrayLiteral("@PRG_BURN_ROM\r");
}

void TRemoteAudioServiceMain::showConnection(bool open)
{
    ButtonConnect->setText(open ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    LEDConnect->SetBrushColor(open ? QColor(Qt::green) : QColor(Qt::red));
}

void TRemoteAudioServiceMain::showEvent(QShowEvent *event)
{
    TReturningScreen::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TRemoteAudioServiceMain::FormShow()
{
    Serial = TSerial;
    if (!Serial)
        return;
    // The modules are cabled to the hub's port: the hub link ends while the window is open.
    HubPortAtShow = Serial->IsPortOpen() ? Serial->GetPortNumber() : 0;
    Serial->Close();
    const bool open = Serial->IsPortOpen();
    showConnection(open);
    qCInfo(lcRemoteAudio) << "hub link" << (open ? "still open" : "closed");
}

void TRemoteAudioServiceMain::closeEvent(QCloseEvent *event)
{
    if (m_writing) {
        // The store command is still to go: closing now would leave the module half programmed.
        event->ignore();
        return;
    }
    // A window never shown holds no channel: closing it must not end the hub link.
    if (isVisible())
        FormClose();
    TReturningScreen::closeEvent(event); // runs the return callback
}

void TRemoteAudioServiceMain::FormClose()
{
    if (Serial)
        Serial->Close();
    if (LEDConnect)
        showConnection(false);
    // Nothing else opens the hub again: the screens the user returns to would
    // run without their units until a restart. It goes back on the port it had.
    if (Serial && HubPortAtShow > 0) {
        Serial->OpenPortReceiving(true, 38400, HubPortAtShow);
        if (Serial->IsRadioDetected())
            Serial->PingHub();
        qCInfo(lcRemoteAudio) << "hub link on port" << HubPortAtShow
                              << (Serial->IsPortOpen() ? "open again" : "did not open");
    }
    HubPortAtShow = 0;
}

void TRemoteAudioServiceMain::ButtonConnectClick()
{
    if (!Serial || m_writing)
        return;
    if (Serial->IsPortOpen()) {
        Serial->Close();
        if (Serial->IsPortOpen())
            return;
        showConnection(false);
        qCInfo(lcRemoteAudio) << "disconnected";
        return;
    }
    Serial->SelectPort(false, false, ModuleBaud);
    if (Serial->IsPortOpen()) {
        // Nothing is read from the module.
        Serial->StopReceive();
        showConnection(true);
        qCInfo(lcRemoteAudio) << "connected on port" << Serial->GetPortNumber();
    }
}

void TRemoteAudioServiceMain::ButtonTXClick()
{
    WriteChannel(false);
}

void TRemoteAudioServiceMain::ButtonRXClick()
{
    WriteChannel(true);
}

void TRemoteAudioServiceMain::WriteChannel(bool horn)
{
    // A second click while the first write waits would interleave its commands.
    if (m_writing || !Serial || !Serial->IsPortOpen())
        return;
    int selected = -1;
    for (int i = 0; i < ChannelCount; ++i)
        if (RadioChannel[i]->isChecked())
            selected = i;
    if (selected < 0)
        return;
    int n = 0;
    int f = 0;
    ComputeSynthesiserWord(ChannelFrequency[selected], horn, n, f);
    const QByteArray program = ProgramCommand(n, f);
    if (!Serial->WriteBytes(reinterpret_cast<const uint8_t *>(program.constData()), int(program.size()))) {
        qCWarning(lcRemoteAudio) << "program command not written";
        return;
    }
    m_writing = true;
    WaitMSec(StoreDelayHalfMs);
    const QByteArray store = StoreCommand();
    WaitMSec(StoreDelayHalfMs);
    m_writing = false;
    // The port may have gone while we waited; WriteBytes then reports failure.
    if (!Serial || !Serial->WriteBytes(reinterpret_cast<const uint8_t *>(store.constData()), int(store.size()))) {
        qCWarning(lcRemoteAudio) << "store command not written";
        return;
    }
    qCInfo(lcRemoteAudio).noquote() << (horn ? "horn" : "flash") << "module set to channel" << selected + 1
                                    << program.trimmed();
    DialogGateway::showMessage(QStringLiteral("Message sent"), this);
}
