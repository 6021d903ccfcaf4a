#pragma once

#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;
class TClickImage;

// The race screen's unit strip: the three start devices with their labels,
// remove pictures, the "Race on hold" box and the triggered marker; the clock
// unit; the four RFID units; the Ignore switch (PanelIgnore); and the
// "Gates not yet ready" indicator with its restart line.
class RaceUnitPanel : public QWidget
{
    Q_OBJECT
  public:
    explicit RaceUnitPanel(QWidget *parent = nullptr);

    // What the gate-sync indicator's line says the race waits for.
    static inline const QString GatesNotReadyText = QStringLiteral("Gates not yet ready, please wait...");
    static inline const QString HubClockAwaitedText = QStringLiteral("Waiting for the hub's clock, please wait...");

    QLabel *LabelTriggerDevice = nullptr;
    TClickImage *ButtonTriggerDevice = nullptr;
    TClickImage *ButtonRemove = nullptr;
    QLabel *LabelTriggerDevice2 = nullptr;
    TClickImage *ButtonTriggerDevice2 = nullptr;
    TClickImage *ButtonRemove2 = nullptr;
    QLabel *LabelTriggerDevice3 = nullptr;
    TClickImage *ButtonTriggerDevice3 = nullptr;
    TClickImage *ButtonRemove3 = nullptr;
    QCheckBox *CheckBoxRaceOnHold = nullptr;
    QLabel *ImageTriggered = nullptr;

    QLabel *LabelClockDevice = nullptr;
    TClickImage *ButtonClockDevice = nullptr;
    QLabel *LabelRFIDDevice = nullptr;
    std::array<TClickImage *, 4> ButtonRFIDDevices{};

    QWidget *PanelIgnore = nullptr;
    TClickImage *ButtonIgnore = nullptr;
    QCheckBox *CheckBoxIgnore = nullptr;

    TClickImage *GateSync = nullptr;
    TClickImage *LabelGateSync = nullptr;
    TClickImage *LabelGateSync2 = nullptr;

    // The three start devices in role order, with their labels and remove pictures.
    std::array<TClickImage *, 3> StartDeviceButtons() const
    {
        return {ButtonTriggerDevice, ButtonTriggerDevice2, ButtonTriggerDevice3};
    }
    std::array<QLabel *, 3> StartDeviceLabels() const
    {
        return {LabelTriggerDevice, LabelTriggerDevice2, LabelTriggerDevice3};
    }
    std::array<TClickImage *, 3> RemoveButtons() const { return {ButtonRemove, ButtonRemove2, ButtonRemove3}; }
};
