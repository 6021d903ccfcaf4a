#pragma once

// The finish computer's view of its checkpoint computers: each one's status,
// polled in turn while the window is open, and the copy of the finish
// computer's member list to all of them, one member record at a time in
// chunks, each chunk repeated until the checkpoint echoes it. Opened from the
// race screen's checkpoint indicators; every other station message goes on to
// the race screen meanwhile.

#include <QDateTime>
#include <QDialog>
#include <QSet>

#include <array>
#include <cstdint>

class QLabel;
class TClickImage;
class TWindowShell;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;
class QWidget;
struct xbee_port;

class TvlmCheckpointSyncForm : public QDialog
{
    Q_OBJECT

  public:
    explicit TvlmCheckpointSyncForm(QWidget *parent = nullptr);
    ~TvlmCheckpointSyncForm() override;

    QWidget *PanelForm = nullptr;
    QTableWidget *CPGrid = nullptr;
    QPushButton *CPMemberListSyncButton = nullptr;
    QLabel *LabelMembers = nullptr;
    QWidget *PanelProgress = nullptr;
    QLabel *LabelProgress = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QTimer *TimerGetData = nullptr;
    QTimer *TimerSyncMemberData = nullptr;
    QTimer *TimerUpdate = nullptr;
    // The screen shell: no system frame, its own caption buttons.
    TWindowShell *Shell = nullptr;
    TClickImage *ButtonClose = nullptr;
    TClickImage *ButtonMaximize = nullptr;
    TClickImage *ButtonMinimize = nullptr;

    // One checkpoint's share of a member-list transfer.
    struct s_transfer_slot
    {
        quint8 dataPhase = 0;
        quint32 memberIndex = 0;
        qint32 chunk = -1;
        qint32 chunkCount = -1;
        QByteArray record;
        qint32 sendCount = 0;
        QLabel *label = nullptr;
        QProgressBar *bar = nullptr;
    };
    std::array<s_transfer_slot, 10> Slots;
    quint8 Position = 0;
    qint32 FirstPosition = -1;
    bool PollingOn = false;
    bool TransferOn = false;
    int Completed = 0;
    int Total = 0;
    int TransferMembers = 0; // members each checkpoint is sent, announced with 193

    void FormShow();
    void FormHide();
    void FillGrid();
    bool HandleStationMessage(xbee_port *link, const quint8 *rf, int rfLength, quint16 address16,
                              const quint8 *address64);
    void ReadStatusReply(const quint8 *payload, int length, int signal);
    void TimerGetDataTimer();
    void CPMemberListSyncButtonClick();
    void TimerSyncMemberDataTimer();
    void ButtonCancelClick();
    QColor CPGridGetCellColor(int row, int col) const;
    void TimerUpdateTimer();

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    void endTransfer();
    void clearProgressRows();
    int nextInUse(int from, bool transferring) const;
    bool m_reloadTimerWasActive = false;
    QSet<quint32> m_shortenedLogged; // member indexes cut to fit, this transfer
    using Handler = bool (*)(xbee_port *, const uint8_t *, int, uint16_t, const uint8_t *);
    Handler m_previousHandler = nullptr;
};

extern TvlmCheckpointSyncForm *vlmCheckpointSyncForm;
