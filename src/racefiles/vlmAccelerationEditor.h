#pragma once

// The historical non-gated race data: up to 100 "HVNGR" race records read
// from a race data file (merged with its local network-backup copy when the
// file lies on a share) and watched for changes. Nothing opens this store;
// it offers its records to whoever loads a file through it. Its window is an
// empty frame with the borderless windows' chrome.

#include "core/Pc_file.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>

#include <array>
#include <functional>

class QLabel;
class QTimer;
class TClickImage;
class TWindowShell;

constexpr int NONGATED_ROW_COUNT = 520;
constexpr int NONGATED_FIELD_COUNT = 10;
constexpr int NONGATED_RACE_LIMIT = 100;

// One race record; row[r][f] is field f of row r. Row 8 holds the column
// heads, rows 9 to 518 one entry each (field 1 the time, field 3 the status).
struct s_csv_acceleration
{
    std::array<std::array<QString, NONGATED_FIELD_COUNT>, NONGATED_ROW_COUNT> row;
};

class TvlmAccelerationEditorForm : public QWidget
{
    Q_OBJECT

  public:
    explicit TvlmAccelerationEditorForm(QWidget *parent = nullptr);
    ~TvlmAccelerationEditorForm() override;

    // True when the file or its network-backup copy could be opened.
    bool LoadRaceFile(const QString &path);
    bool ReadRaceRecord(s_csv_acceleration &destination);
    void SetCurrentFile(const QString &path);
    QString GetNetworkBackupFolder();
    void ReloadFile();
    void TimerCheckFileTimer();

    QList<s_csv_acceleration> races; // filled from slot 0
    int raceCount = 0;
    int backupCount = 0;
    clFile file;
    QString filePath;
    bool onNetwork = false;
    QString serverName;
    QString fileName;
    QString fileFolder;
    QString folderName;
    QString parentFolder;
    qint32 stampSeconds = 0;
    quint32 stampSize = 0;
    bool backupRead = false;
    bool watchSwitch = true;
    bool watchRunning = false;
    QStringList statusList;
    QTimer *TimerCheckFile = nullptr; // 1000 ms

    // --- Window (vlmAccelerationEditorWindow.cpp) ---------------------------
    void ButtonHelpClick();
    void ButtonSettingsClick();
    void ButtonMinimizeClick();
    void ButtonMaximizeClick();
    void ButtonCloseClick();
    void FormActivate();
    void FormResize();
    // The help-centre page and the settings screen belong to the screens
    // above; the program host links them.
    std::function<void()> OnHelp;
    std::function<void()> OnSettings;

    QLabel *BG = nullptr;
    QWidget *PanelForm = nullptr;
    TClickImage *ButtonHelp = nullptr;
    TClickImage *ButtonSettings = nullptr;
    TClickImage *ButtonMinimize = nullptr;
    TClickImage *ButtonMaximize = nullptr;
    TClickImage *ButtonClose = nullptr;
    TWindowShell *Shell = nullptr;

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    void createWindow();
    // Reads records into the slots from `count` on, up to the race limit.
    void readRecords(int &count, bool keepBackupSlots);
};

extern TvlmAccelerationEditorForm *vlmAccelerationEditorForm;
