#pragma once

#include <QWidget>

#include <array>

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

    // Whether the web client's release (beta) record is loaded and newer
    // than the running version. A record not loaded yet is asked for and
    // the answer is "no" until it has come (the web client then signals
    // VersionRecordLoaded), so no screen waits on the network.
    static bool IsReleaseUpdateAvailable();
    static bool IsBetaUpdateAvailable();
    // A version text as four numbers, cut at its last three full stops; a
    // missing or non-numeric piece is -1, and the numbers move forward while
    // the first is -1 and not all are ("2.05" gives 2, 5, -1, -1).
    static std::array<int, 4> ParseVersion(const QString &text);
    // True when the latest is newer in its first three numbers.
    static bool IsNewerVersion(const QString &current, const QString &latest);
};

// Hands the web client's version label the release and beta checks above.
void InstallUpdateChecks();

extern TvlmUpdateForm *vlmUpdateForm;

// The hub's USB serial converter.
constexpr quint16 HubUsbVendorId = 0x0403;
constexpr quint16 HubUsbProductId = 0x6001;

// The advice shown for a hub device this user cannot open; empty when the
// device is usable (or missing). `group` is the group that owns the device.
QString GetHubDeviceAccessAdvice(const QString &device, bool usable, const QString &group);
// Whether this user may read and write the device.
bool IsSerialDeviceUsable(const QString &device);
