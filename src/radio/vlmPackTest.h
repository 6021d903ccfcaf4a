#pragma once

// The developers' radio test screen ("Testing"): live views of the send
// queue, the link, the unit table, the race slots and the hub's own lists,
// the radio log that other units write to, and buttons that inject simulated
// units, flags, triggers and tag reads.

#include <QDateTime>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QTimer;
class TPackTestRadioLink;
class TShape;
struct s_unit_data;

// The "Info" text of one queued frame (a serialized API frame).
QString GetQueueFrameInfo(const uint8_t *frame, int length, int family);
// The name of a race slot state ("1 - Idle").
QString GetRaceStateText(int state);
// Cells 1 to 15 of one row of the unit view (index 0 is left empty).
QStringList GetPackTestUnitRow(const s_unit_data &unit, bool hubRow);

class TPackTestForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TPackTestForm(QWidget *owner = nullptr);
    ~TPackTestForm() override;

    // Offers the log, the hub answers and the screen's visibility to the
    // radio services; done at construction.
    void InstallRadioLinks();

    // The radio log; at most LogLineLimit lines are kept.
    void AddLog(const QString &text);
    static constexpr int LogLineLimit = 5000;

    void ShowHubUnitInfo(const uint8_t *payload, int length);
    void ShowHubRaceInfo(const uint8_t *payload, int length);

    void FormShow();
    void FormHide();
    void TimerInitTimer();
    void InitViews();
    void Timer1Timer();
    void Timer2Timer();
    void RefreshUnitViews();
    void Timer4Timer();

    // Views.
    void Button21Click(); // Update Units
    void Button22Click(); // Update Races
    void Button27Click(); // Clear

    // Simulated units.
    void Button1Click();  // Add Gun
    void Button12Click(); // Add Gate
    void Button3Click();  // Add Trigger
    void Button33Click(); // Add RFID
    void FillRFIDUnitList();

    // Flags.
    void Button4Click();  // Set Synced (triggers)
    void Button2Click();  // Set Synced (guns)
    void Button13Click(); // Set Synced (gates)
    void Button15Click(); // Set Race/Sync
    void Button16Click(); // Clear Race/Sync
    void Button8Click();  // Set Race Sync
    void Button7Click();  // Clear Race Sync
    void Button10Click(); // Set Racing
    void Button9Click();  // Clear Racing
    void Button17Click(); // Setup
    void Button18Click(); // Racing
    void Button19Click(); // Set Timout
    void Button20Click(); // Clear Timout
    void Button5Click();  // Set Warnings
    void Button6Click();  // Clear Warnings
    void Button36Click(); // Set Synced (RFID)
    void Button34Click(); // Set Racing (RFID)
    void Button35Click(); // Clear Racing (RFID)
    void Label9Click();   // Trigger Lanes:

    // Simulated events.
    void Button14Click(); // Trigger
    void Button24Click(); // 1
    void Button25Click(); // Rest
    void Button23Click(); // Start Race
    void Button29Click(); // New Time
    void Button30Click(); // Trigger (RFID row)
    void Button31Click(); // Spam
    void Button32Click(); // RFID Trigger

    // Hub and data tests.
    void Button26Click(); // Spam Units to Dongle
    void SendFakeAnnouncement(int32_t senderId);
    void Button28Click(); // Show Sync Test Form
    void Button11Click(); // Load PBs
    void Button37Click(); // Upload Stats

    bool ViewsStarted = false;
    QDateTime ViewStartTime;
    quint32 SimulatedSerial = 10;
    std::array<QCheckBox *, 12> LaneBoxes{};

    QScrollArea *ScrollBox = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label9 = nullptr;
    std::array<TShape *, 7> Lamps{};     // 2.4GHz, 900MHz, CommsOpen, CommsDongle, CommsUSB, Connected, Disconnected
    QTableWidget *StringGrid1 = nullptr; // transmit queue
    QTableWidget *StringGrid2 = nullptr; // current race
    QTableWidget *StringGrid3 = nullptr; // next race
    QTableWidget *StringGrid4 = nullptr; // counters
    QTableWidget *StringGrid6 = nullptr; // units
    QTableWidget *StringGrid8 = nullptr; // hub's units
    QTableWidget *StringGrid9 = nullptr; // hub's races
    QTableWidget *PBGrid = nullptr;
    QProgressBar *PBProgress = nullptr;
    QPlainTextEdit *Memo = nullptr;
    QComboBox *ComboBoxRFID = nullptr;
    QComboBox *ComboBoxSpamFirst = nullptr;
    QComboBox *ComboBoxSpamCount = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QCheckBox *CheckBoxIgnoreTimeout = nullptr;

    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;
    QTimer *Timer3 = nullptr;
    QTimer *Timer4 = nullptr;
    QTimer *TimerInit = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // The link the radio services call back through; registered while this
    // screen exists.
    std::unique_ptr<TPackTestRadioLink> m_radioLink;
    QPushButton *addButton(QWidget *parent, const QString &caption, void (TPackTestForm::*handler)());
    s_unit_data makeSimulatedUnit(quint8 type, const QString &idPrefix);
    void addToRaceScreen(const s_unit_data &record);
    quint32 eventRaceTime(const s_unit_data &unit) const;
    quint32 runningSlotStartTime() const;
    // Runs fn on every unit in use that passes the filter, and, where asked,
    // on the gates in use of the acceleration screen.
    template <typename Filter, typename Fn> void forUnits(Filter filter, Fn fn, bool acceleration);
    void forGates(void (*change)(s_unit_data &), bool acceleration = true);
};

extern TPackTestForm *PackTestForm;

// Shows the radio test screen. Its actions inject triggers and starts into
// live races, so only the setup screen's typed letter sequence opens it.
// True when it was shown.
bool ShowRadioTestScreen();
