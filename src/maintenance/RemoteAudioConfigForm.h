#pragma once

// The remote-audio module programmer: sets the radio channel of a remote-audio
// set's flash and horn modules, each cabled to the computer in turn. It
// borrows the hub's serial channel, so showing it ends the hub link.

#include "core/ReturningScreen.h"

#include <QByteArray>

class QLabel;
class QPushButton;
class QRadioButton;
class TShape;
class TTSerial;

class TRemoteAudioServiceMain : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TRemoteAudioServiceMain(QWidget *owner = nullptr);
    ~TRemoteAudioServiceMain() override;

    static constexpr int ChannelCount = 4;
    // Frequency in MHz of each channel button, in button order.
    static const double ChannelFrequency[ChannelCount];

    // The module's frequency synthesiser word for `frequency` MHz: the integer
    // value n and the fraction value f. The horn module listens 21.4 MHz off.
    static void ComputeSynthesiserWord(double frequency, bool horn, int &n, int &f);
    // The two commands the module takes, each ended by a carriage return.
    static QByteArray ProgramCommand(int n, int f);
    static QByteArray StoreCommand();

    void FormShow();
    void FormClose();
    void ButtonConnectClick();
    void ButtonTXClick();
    void ButtonRXClick();
    void WriteChannel(bool horn);

    // The channel in use: the hub's, taken when the window is shown.
    TTSerial *Serial = nullptr;
    // The hub's port when the window took the channel from an open hub link; 0 otherwise.
    int HubPortAtShow = 0;

    QLabel *LabelNote = nullptr;
    QLabel *LabelChannel = nullptr;
    QRadioButton *RadioChannel[ChannelCount] = {};
    QPushButton *ButtonConnect = nullptr;
    QPushButton *ButtonTX = nullptr;
    QPushButton *ButtonRX = nullptr;
    TShape *LEDConnect = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void showConnection(bool open);
    bool m_writing = false; // a write is waiting between its two commands
};

extern TRemoteAudioServiceMain *RemoteAudioServiceMain;
