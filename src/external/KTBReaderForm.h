#pragma once

// What the two timing-box reader windows share: they borrow the hub's serial
// channel (connecting closes the hub link and offers the port choice in plain
// serial mode), read the box's bytes on a 50 ms tick, keep the day's gated
// race file below the box's data folder and open it in the historical gated
// race screen, where the received races are edited. The two boxes differ in
// baud rate, folder and what they send; the subclasses read that.

#include "core/ReturningScreen.h"
#include "racefiles/KTBX01DData.h"

#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;
class TClickImage;
class TImageList;
class TShape;
class TWindowShell;
class Til;

class TvlmKTBReaderForm : public TReturningScreen
{
    Q_OBJECT

  public:
    // `model` is "KTB201D" or "KTB301D".
    TvlmKTBReaderForm(const QString &model, int baud, QWidget *owner = nullptr);

    // ---- Handlers ---------------------------------------------------------
    void FormShow();
    void TimerInitTimer();
    void ButtonConnectClick();
    void TimerRXTimer();
    void TimerTimeoutTimer();
    void ButtonSavedEventsClick();
    void ButtonSettingsClick();
    void ButtonHelpClick();
    void ButtonCloseClick();
    void DefaultClick();

    // The day's race file: data folder, today's folder, "HV_<model>_Race_Data.kdc".
    QString DayRaceFileName() const;
    // "Waiting for data" or "Not connected", with the lamp to match.
    void RefreshStatus();
    // The boxes' choices as a received race takes them.
    s_ktb_choices Choices() const;

    QString RaceFileName;
    bool Initialising = true;

    TClickImage *ButtonConnect = nullptr;
    TClickImage *ButtonClose = nullptr;
    TClickImage *ButtonSettings = nullptr;
    TClickImage *ButtonHelp = nullptr;
    TClickImage *ButtonSavedEvents = nullptr;
    QLabel *LabelStatus = nullptr;
    QLabel *LabelVersion = nullptr;
    TShape *LED = nullptr;
    QLabel *CheckConnectionLabel = nullptr;
    QLabel *CheckConnectionImage = nullptr;
    QLineEdit *EditComments = nullptr;
    QComboBox *EventList = nullptr;
    QComboBox *RaceTypeList = nullptr;
    QComboBox *ComboBoxAge = nullptr;
    QComboBox *ComboBoxGender = nullptr;
    QComboBox *ComboBoxDivision = nullptr;
    QTimer *TimerInit = nullptr;
    QTimer *TimerRX = nullptr;
    QTimer *TimerTimeout = nullptr;
    TWindowShell *Shell = nullptr;

  protected:
    // The box's bytes, as they arrive.
    virtual void ReceiveBytes(const QByteArray &bytes) = 0;
    // A time-out tick (100 ms) of the byte wait.
    virtual void ReceiveTimeoutTick() = 0;
    virtual bool ReceiveBusy() const = 0;
    // After a race was appended to RaceFileName: shows it in the historical
    // gated race screen, opened for editing when it was not shown.
    void ShowAppendedRace(bool appended);
    // Opens the day's race file in the historical gated race screen, making
    // it (empty) when it is missing or is no gated race file.
    void OpenDayRaceFile(bool showEmpty);

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    TClickImage *pictureButton(const char *name, TImageList *Til::*list, const QString &text,
                               void (TvlmKTBReaderForm::*handler)());
    void drawConnectButton(int image);
    void fillAgeGenderBoxes();
    bool connected();
    // Ports the hub and the serial peripherals hold: not offered for the box.
    QList<int> portsInUse() const;

    QString m_model;
    int m_baud;
    int m_hubPort = 0; // the hub link's port when this window closed it
};
