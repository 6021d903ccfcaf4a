#pragma once

// The service tool's bench tests (group "Testing"): three gates in a row as
// back, middle and front unit are started and then asked for their beam
// flags, shown on lamps and the large indicator windows; and one start
// device's microphone level is polled into a chart of its last ten samples.

#include <QByteArray>
#include <QColor>
#include <QGroupBox>

#include <array>
#include <cstdint>
#include <functional>

class QChartView;
class QCheckBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QTimer;
class TShape;

class TServiceTestBed : public QGroupBox
{
    Q_OBJECT
  public:
    enum Slot { Back = 0, Middle = 1, Front = 2, SlotCount = 3 };
    struct GateSlot
    {
        int32_t id = 0; // 0: empty
        bool started = false;
    };
    static constexpr int SampleCount = 10;

    // `chartParent` holds the chart, which lies beside the group.
    TServiceTestBed(QWidget *parent, QWidget *chartParent);

    // How the bed reaches units, and whether it may (window shown, port open).
    std::function<bool(int32_t id, quint8 code, const QByteArray &payload)> Send;
    std::function<bool()> IsActive;
    std::function<bool()> IsPortOpen;
    // The chart was shown (true) or hidden: the window changes its width.
    std::function<void(bool shown)> OnChartShown;

    // A gate announced itself in extended mode.
    void AssignGate(int32_t id);
    // A gate renumbered by hand: its old number leaves every slot (no unit
    // answers to it any more), and the new one becomes the middle gate
    // unless it is the back or front one.
    void RenumberedGate(int32_t oldId, int32_t newId);
    void SetSlot(Slot slot, int32_t id);
    // A unit left (Shutdown): its slot is emptied.
    void RemoveGate(int32_t id);
    void MarkGateStarted(int32_t id);
    void ShowBeamFlags(int32_t id, quint32 flags);
    // A microphone answer of a row of a start-device type.
    void ShowMicLevel(int32_t id, int16_t value);
    void StartMicPoll(int32_t id);
    void UpdateWaitingLabels();
    void ApplyLargeIndicators();
    // A gate row dragged from the unit list: boxes take drops only meanwhile.
    void SetDragInProgress(bool on) { m_dragging = on; }
    // A gate dropped on a box becomes that slot's gate; every gate starts again.
    void DropGate(Slot slot, int32_t id);

    void TimerTestTimer();
    void TimerTimoutTimer();
    void TimerProcessTimer();
    void ButtonClearBackClick() { clearSlot(Back); }
    void ButtonClearMiddleClick() { clearSlot(Middle); }
    void ButtonClearFrontClick() { clearSlot(Front); }
    void ButtonStopClick();

    const GateSlot &slotAt(Slot s) const { return m_slots[s]; }
    bool IsPolling() const { return m_polling; }
    int32_t PolledUnit() const { return m_pollId; }
    // The y values of the chart's points, oldest first.
    QList<double> ChartSamples() const;
    QColor LampColour(Slot slot, int lamp) const;

    std::array<QLabel *, SlotCount> LabelSlot{};
    std::array<QLabel *, SlotCount> LabelWaiting{};
    std::array<QPushButton *, SlotCount> ButtonClear{};
    std::array<TShape *, 4> LEDRX{};
    std::array<TShape *, 4> LEDTX{};
    QCheckBox *CheckBoxAddGates = nullptr;
    QCheckBox *CheckBoxShowLargeIndicators = nullptr;
    QChartView *Chart = nullptr;
    QPushButton *ButtonStop = nullptr;
    QTimer *TimerTest = nullptr;
    QTimer *TimerTimout = nullptr;
    QTimer *TimerProcess = nullptr;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void clearSlot(Slot slot);
    void paintGroup(Slot slot, quint32 flags);
    void silverGroup(Slot slot);

    std::array<GateSlot, SlotCount> m_slots{};
    int m_countdownMiddle = 0;
    int m_countdownFront = 0;
    std::array<QColor, 4> m_rx{};
    std::array<QColor, 4> m_tx{};
    QLineSeries *m_series = nullptr;
    int32_t m_pollId = 0;
    int m_counter = SampleCount;
    bool m_polling = false;
    bool m_dragging = false;
    std::array<QGroupBox *, SlotCount> m_boxes{};
};
