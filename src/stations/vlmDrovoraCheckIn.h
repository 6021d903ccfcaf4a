#pragma once

// The check-in station: runners check in by presenting their RFID tag or
// are found in the member store by name or number, looked over and
// confirmed, with corrections of twelve fields on the way. Every check-in
// goes into the day's checked-in list and is sent over the hub to the finish
// computer's check-in list until it is echoed; corrections go one field a
// message, each until its echo.

#include "members/vlmMemberData.h"
#include "radio/UnitMessages.h"
#include <QWidget>

#include <QList>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class QToolButton;
class TMemberCheckInList;

// A correction on its way to the finish: `known` holds the twelve fields as
// the finish has acknowledged them, `member` the store's record with the
// corrected values. Done when the two agree.
struct s_checkin_edit
{
    s_member_data_ptr known;
    s_member_data_ptr member;
};

class TvlmDrovoraCheckInForm : public QWidget
{
    Q_OBJECT

  public:
    explicit TvlmDrovoraCheckInForm(QWidget *owner = nullptr);
    ~TvlmDrovoraCheckInForm() override;

    // The opener's return callback: run once when the window closes.
    std::function<void(void *)> ReturnCallback;
    void *ReturnData = nullptr;

    // ---- called by other screens ----
    void ProcessRFIDTag(QObject *reader, const QString &tag);
    void ShowMemberForTag(const QString &tag);
    bool HandleStationMessage(xbee_port *link, const quint8 *rf, int rfLength, quint16 address16,
                              const quint8 *address64);
    // The station's part of a received message (code and payload).
    void TakeStationMessage(quint8 code, const QByteArray &payload);

    // ---- the screen ----
    void BuildMemberGrid();
    void ApplyFilter();
    void ShowMember(const s_member_data_ptr &member, const QString &tag, bool edit);
    void MemberGridClickCell(int row);
    void ButtonConfirmClick();
    void ButtonCancelClick();
    void ButtonSetTagClick();
    void ButtonMemberListClick();
    void ButtonSettingsClick();
    void ButtonAntennaClick();
    void EditComputerDescriptionChange();
    void TimerHideTimer();
    void TimerAntennaTimer();
    void TimerSendCheckinTimer();
    void TimerSendCheckinEditTimer();
    void SendIAmHere();
    bool SetTagModeOpen() const;
    bool EditOpen() const;

    // The day's list (the status screen's).
    TMemberCheckInList *List() const;

    // Sending and the hub; tests put their own in place.
    std::function<bool(quint8, const QByteArray &)> Send;
    std::function<bool()> RadioDetected;
    std::function<QByteArray()> ComputerName;

    s_member_data_ptr EditMember;
    s_member_data_ptr EditCopy;
    QList<s_checkin_edit> EditQueue;
    // The list index of the check-in sent last: the next tick sends the next
    // unacknowledged one after it, so a member the finish never acknowledges
    // does not hold back the others.
    int LastSentCheckIn = -1;

    QLineEdit *EditFilter = nullptr;
    QTableWidget *MemberGrid = nullptr;
    QTableWidget *DisplayGrid = nullptr;
    QPushButton *ButtonConfirm = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QPushButton *ButtonSetTag = nullptr;
    QPushButton *ButtonMemberList = nullptr;
    QLabel *LabelChecked = nullptr;
    QWidget *ImageDisable = nullptr;
    QWidget *PanelScan = nullptr;
    QLabel *LabelComputerName = nullptr;
    QLineEdit *EditComputerDescription = nullptr;
    QLabel *LabelDescriptionHint = nullptr;
    QToolButton *ButtonAntenna = nullptr;
    QToolButton *ButtonSettings = nullptr;
    QToolButton *ButtonClose = nullptr;
    QTimer *TimerHide = nullptr;
    QTimer *TimerAntenna = nullptr;
    QTimer *TimerSendCheckin = nullptr;
    QTimer *TimerSendCheckinEdit = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void CloseSetTagMode();
    void EndEdit();
    void ClearCard();
    void MarkRow(int row);
    void LayoutCard();
    QByteArray Description() const;

    RadioMessageHandlerFn PreviousReceive = nullptr;
    bool ReceiveInstalled = false;
    int KeptSerialTimeout = -1;
    bool Shown = false;
    int MarkedRow = -1;
};

extern TvlmDrovoraCheckInForm *vlmDrovoraCheckInForm;
