#pragma once

// The exchange that gives a timing unit its production number and radio
// name: the unit's configuration is read, renamed and written back, the
// production record (number and today's date) is sent, and the
// configuration is written again under the new number. Each request is
// repeated every second until the target unit answers or the user cancels.

#include "radio/xbee_message.h"

#include <QByteArray>
#include <QDate>
#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// Configuration layouts of clocks, RFID units and the start-device family;
// the tool changes only the name and passes every other field through.
struct s_clock_configuration
{
    std::array<char, 30> name{};
    uint32_t value30 = 0;
    uint8_t b34 = 0, b35 = 0, b36 = 0;
    uint16_t w37 = 0;
    uint8_t b39 = 0;
    std::array<uint8_t, 10> tail{};
};
struct s_rfid_configuration
{
    std::array<char, 30> name{};
    uint32_t value30 = 0;
    uint16_t w34 = 0;
    uint8_t b36 = 0, b37 = 0;
    std::array<uint8_t, 10> tail{};
};
struct s_start_device_configuration
{
    std::array<char, 30> name{};
    uint32_t value30 = 0;
    uint8_t b34 = 0, b35 = 0, b36 = 0;
    uint16_t w37 = 0;
    uint8_t b39 = 0;
    uint16_t w40 = 0, w42 = 0;
    std::array<uint8_t, 8> tail{};
};
int PackClockConfiguration(const s_clock_configuration &record, uint8_t *bytes);
int UnpackClockConfiguration(s_clock_configuration &record, const uint8_t *bytes);
int PackRfidConfiguration(const s_rfid_configuration &record, uint8_t *bytes);
int UnpackRfidConfiguration(s_rfid_configuration &record, const uint8_t *bytes);
int PackStartDeviceConfiguration(const s_start_device_configuration &record, uint8_t *bytes);
int UnpackStartDeviceConfiguration(s_start_device_configuration &record, const uint8_t *bytes);

// The layout's byte count for a unit type: gates and triggers 51, clocks 50,
// RFID units 48, every other type 52.
int ConfigurationSizeForType(int type);
// "GATE1000", "GUN0042", "RFID Reader0007": a prefix by type and the number,
// padded to four digits when it has fewer than five.
QString ProductionRadioName(int type, int32_t number);
// The production record's 8 bytes: number, year, month, day.
QByteArray ProductionPayload(int32_t number, const QDate &date);

class TServiceLiteSetProduction : public QDialog
{
    Q_OBJECT
  public:
    explicit TServiceLiteSetProduction(QWidget *owner = nullptr);
    ~TServiceLiteSetProduction() override;

    // How requests reach the unit; set by the service tool.
    std::function<bool(int32_t id, quint8 code, const QByteArray &payload)> Send;

    // Inputs of a run.
    int32_t CurrentId = 0; // 0: a unit without a number
    int32_t NewNumber = 0;
    int UnitType = 0;

    // Runs the exchange modally. Accepted only when the unit confirmed its
    // production record; rejected after a cancel or with the hub link closed.
    int Run();
    bool IsRunning() const { return m_running; }

    bool GetConfiguration(int32_t target);
    bool SendConfiguration(int32_t target, const uint8_t *record, int length);
    bool SendProduction(int32_t target, const uint8_t *record, int length);
    bool SetConfiguration(int32_t target, int32_t number, int type);

    // Answers, from the tool's receive handler; only the unit asked counts.
    void ConfirmProduction(int32_t sender);
    // A configuration of the layout of `UnitType`; false (and nothing kept)
    // when the payload does not hold the whole layout.
    bool StoreConfiguration(int32_t sender, const uint8_t *payload, int length);
    void ConfirmConfiguration(int32_t sender);
    // The last configuration received, packed in its layout.
    QByteArray ReceivedConfiguration() const;

    void FormShow();
    void ButtonCancelClick();
    void TimerProcessTimer();
    void TimerProdTimeoutTimer();
    void TimerConfigTimeoutTimer();

    QLabel *LabelTitle = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QTimer *TimerProcess = nullptr;
    QTimer *TimerProdTimeout = nullptr;
    QTimer *TimerConfigTimeout = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

  private:
    bool exchange(int32_t target, quint8 code, const QByteArray &payload, bool production);
    void setTitle(const QString &text);
    QByteArray renamed(int type, int32_t number) const;

    bool m_running = false;
    bool m_cancel = false;
    bool m_prodConfirmed = false;
    bool m_prodTimedOut = false;
    bool m_configConfirmed = false;
    bool m_configTimedOut = false;
    bool m_productionDone = false;
    int32_t m_target = 0;
    xbee_configuration m_gate;
    s_clock_configuration m_clock;
    s_rfid_configuration m_rfid;
    s_start_device_configuration m_start;
};

extern TServiceLiteSetProduction *ServiceLiteSetProduction;
