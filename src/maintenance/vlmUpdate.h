#pragma once

#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSerialPortInfo;
class TvlmFileDownload;
struct s_application_update_data;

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

    // ---- the update window ----
    // Shows the release (or the beta) the web client knows, with its notes,
    // and downloads its installer. The program never runs what it
    // downloaded: it opens the folder and says how to install it.
    void ShowUpdateDialog();
    void FormShow();
    void FillWindow();
    void UpdateInfoLabel();
    void ScaleFileSize();
    void ButtonDownloadClick();
    void ButtonSaveAsClick();
    void CheckBoxCheckForBetaClick();
    void LabelForumLinkClick();
    void ButtonCloseClick();

    // "Velmora - V3_21_93_0 [Beta].exe".
    static QString SuggestedFileName(const s_application_update_data &record, bool beta);
    // The change log as the window shows it: a new line before " - " and
    // an empty line at a double blank.
    static QStringList BreakChangeLog(const QString &changeLog);
    // Size and unit of a byte count in decimal units: "bytes", "kB", "MB".
    static double SizeDivisor(double bytes);
    static QString SizeUnit(double divisor);
    // The information line for a record (the colour aside).
    static QString InfoLine(const s_application_update_data &record, bool beta, const QString &running, double fileSize,
                            double divisor);

    const s_application_update_data *selected = nullptr;
    bool selectedBeta = false;
    double fileSize = 0;
    double sizeDivisor = 1;
    QString sizeUnit = QStringLiteral("bytes");
    bool complete = false;
    bool cancelled = false;
    QString downloadedFile;
    QString LocalFile;

    QLabel *LabelInformation = nullptr;
    QLabel *LabelVersion = nullptr;
    QPlainTextEdit *MemoNotes = nullptr;
    QLabel *LabelForumLinkCaption = nullptr;
    QLabel *LabelForumLink = nullptr;
    QLineEdit *EditFileName = nullptr;
    QPushButton *ButtonSaveAs = nullptr;
    QPushButton *ButtonDownload = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QCheckBox *CheckBoxCheckForBeta = nullptr;
    QPushButton *ButtonClose = nullptr;
    TvlmFileDownload *Download = nullptr;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void BuildWindow();
    void DownloadEnded(bool ok, const QString &error);
};

// Hands the web client's version label the release and beta checks above.
void InstallUpdateChecks();

extern TvlmUpdateForm *vlmUpdateForm;

// The hub's USB serial converter.
constexpr quint16 HubUsbVendorId = 0x0403;
constexpr quint16 HubUsbProductId = 0x6001;

// A serial device of the system with its USB identity, when it has one.
struct TUsbSerialDevice
{
    QString device;
    bool hasIds = false;
    quint16 vendor = 0;
    quint16 product = 0;
};
QList<TUsbSerialDevice> ListUsbSerialDevices();
// The devices among them that are the hub's USB serial converter.
QList<TUsbSerialDevice> FindHubDevices(const QList<TUsbSerialDevice> &devices);

// The advice shown for a hub device this user cannot open; empty when the
// device is usable (or missing). `group` is the group that owns the device.
QString GetHubDeviceAccessAdvice(const QString &device, bool usable, const QString &group);
// Whether this user may read and write the device.
bool IsSerialDeviceUsable(const QString &device);
