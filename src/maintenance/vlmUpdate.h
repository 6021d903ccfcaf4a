#pragma once

#include <QWidget>

class QSerialPortInfo;

// Application and hub-driver updates. Here only what start-up needs: the
// check that the hub can be reached through its USB serial driver, and the
// TLS libraries that must lie next to the program.
class TvlmUpdateForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TvlmUpdateForm(QWidget *owner = nullptr);
    ~TvlmUpdateForm() override;

    // On Linux the kernel brings the hub's USB serial driver; what can go
    // wrong is access to its device. When a hub is plugged in but its device
    // cannot be opened by this user, the user is told how to get access.
    void CheckHubDriver();
    // The system's TLS library is used here; nothing is written.
    void ExtractSslLibraries();
};

extern TvlmUpdateForm *vlmUpdateForm;

// The hub's USB serial converter.
constexpr quint16 HubUsbVendorId = 0x0403;
constexpr quint16 HubUsbProductId = 0x6001;

// The advice shown for a hub device this user cannot open; empty when the
// device is usable (or missing). `group` is the group that owns the device.
QString GetHubDeviceAccessAdvice(const QString &device, bool usable, const QString &group);
// Whether this user may read and write the device.
bool IsSerialDeviceUsable(const QString &device);
