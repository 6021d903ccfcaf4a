#pragma once

// The finish-side check-in list: gathers the check-ins and member
// corrections of up to four check-in stations over the hub, acknowledges
// each by echoing it, and shows every member with a checked-in mark and the
// station that checked the member in; search, a Checked / Not Checked
// selection, column choice, editing and export.

#include "members/vlmMemberData.h"
#include "radio/UnitMessages.h"
#include <QWidget>

#include <QSet>
#include <QStringList>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QToolButton;
class TMemberCheckInList;

class TvlmDrovoraCheckInFinishForm : public QWidget
{
    Q_OBJECT

  public:
    explicit TvlmDrovoraCheckInFinishForm(QWidget *owner = nullptr);
    ~TvlmDrovoraCheckInFinishForm() override;

    // The opener's return callback: run once when the window closes.
    std::function<void(void *)> ReturnCallback;
    void *ReturnData = nullptr;

    // Windowed over the race screen, whose receive function stays in place
    // and hands this window every message.
    void ShowFromRaceScreen();
    bool HandleStationMessage(xbee_port *link, const quint8 *rf, int rfLength, quint16 address16,
                              const quint8 *address64);
    void TakeStationMessage(quint8 code, const QByteArray &payload, qint32 sender);
    void AddCheckedInMembers();

    void UpdateCounts();
    void FillMemberGrid();
    void ApplyColumnSettings();
    void ApplyGridFilter();
    void FillStationBoxes();
    void SendAreYouThere();
    void ButtonExportClick();
    bool ExportStatus(const QString &path);
    void ButtonSettingsClick();
    void ButtonAntennaClick();
    void TimerAntennaTimer();
    // The station box that has the description's station selected, or -1.
    int SelectedStationBox(const QByteArray &description) const;

    TMemberCheckInList *List() const;

    std::function<bool(quint8, const QByteArray &, qint32)> Send;
    std::function<bool()> RadioDetected;

    QStringList StationNames;
    QStringList StationDescriptions;
    bool CheckedFlag = true;
    bool NotCheckedFlag = true;
    bool FullScreen = true;
    bool KeepReceive = false;

    QLineEdit *EditFilter = nullptr;
    QTableWidget *MemberGrid = nullptr;
    QPushButton *ButtonChecked = nullptr;
    QPushButton *ButtonNotChecked = nullptr;
    QLabel *LabelChecked = nullptr;
    QLabel *LabelNotChecked = nullptr;
    QLabel *LabelTotal = nullptr;
    std::array<QComboBox *, 4> StationBoxes{};
    std::array<QLabel *, 4> StationTitles{};
    QGroupBox *GroupBoxColumns = nullptr;
    std::array<QCheckBox *, 12> CheckBoxes{};
    QPushButton *ButtonExport = nullptr;
    QToolButton *ButtonAntenna = nullptr;
    QToolButton *ButtonSettings = nullptr;
    QToolButton *ButtonClose = nullptr;
    QToolButton *ButtonMaximize = nullptr;
    QToolButton *ButtonMinimize = nullptr;
    QLabel *LabelComputerName = nullptr;
    QTimer *AreYouThereTimer = nullptr;
    QTimer *TimerAntenna = nullptr;
    QTimer *TimerShowColumnEdit = nullptr;
    QTimer *TimerHideColumnEdit = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // Caption buttons from the right edge, the station boxes in the room
    // left of them.
    void ArrangeTitleBand();
    void GridItemChanged(int row, int column);
    s_member_data_ptr RowMember(int row) const;

    RadioMessageHandlerFn PreviousReceive = nullptr;
    bool ReceiveInstalled = false;
    bool Filling = false;
    bool Shown = false;
    QRect WindowedBounds;
    bool WindowedMaximized = false;
    // Unknown members already logged: stations repeat them every 200 ms.
    QSet<QString> UnknownLogged;
};

extern TvlmDrovoraCheckInFinishForm *vlmDrovoraCheckInFinishForm;
