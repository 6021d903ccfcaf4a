#pragma once

// Firmware of the timing units: whether a newer firmware is published for a
// unit, where its file is kept, and the update window that downloads the
// file when it is missing and writes it into the unit over the radio.

#include "radio/Unitdata.h"

#include <QDialog>
#include <QStringList>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TUnitFirmwareWriter;
class TvlmFileDownload;
struct xbee_port;

class TvlmUpdateUnitForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TvlmUpdateUnitForm(QWidget *owner = nullptr);
    ~TvlmUpdateUnitForm() override;

    // True when the unit's firmware is older than the latest published for
    // its type. A record not loaded yet is asked for and the answer is "no"
    // until it has come (the web client then signals VersionRecordLoaded).
    static bool IsFirmwareUpdateAvailable(const s_unit_data *unit);
    // The latest published version text for the unit's type; empty for other
    // types or before it is known. Never asks the web.
    static QString GetLatestFirmwareVersionText(const s_unit_data *unit);
    // A unit's firmware version as its text: 205 gives "2.05".
    static QString FirmwareVersionText(int version);
    // Compares the first two numbers (see TvlmUpdateForm::ParseVersion):
    // "2.05" is older than "2.10" and equal to "2.5".
    static bool IsOlderFirmware(const QString &current, const QString &latest);

    // Where the firmware of a type is kept: the shared user-data folder,
    // "Firmware Updates" and the type's own folder (created when missing).
    static QString GetFirmwareFolderForType(int type, int version = 0);
    // Record name + " " + version (blanks and full stops made "_" when
    // asked) + ".kdv"; empty while no record is known.
    static QString GetFirmwareFileNameForType(int type, bool replace, int version = 0);
    static QString GetFirmwareUrlForType(int type, int version = 0);
    // "Update Gate Unit" and the like.
    static QString GetUpdateTitle(int type);

    // Shows the update window for the unit, modally. True when the firmware
    // was written and the unit runs again.
    bool UpdateUnit(const s_unit_data *unitRecord);
    // The unit being updated while the window is open.
    s_unit_data *unit = nullptr;

    // The window's receive function while it writes a unit.
    bool HandleRadioMessage(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16,
                            const uint8_t *address64);

    void FormShow();
    void TimerRunTimer();
    void ButtonCancelClick();

    QLabel *LabelTitle = nullptr;
    QLabel *LabelInformation = nullptr;
    QLabel *LabelVersion = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QTimer *TimerRun = nullptr;
    TUnitFirmwareWriter *Writer = nullptr;
    TvlmFileDownload *Download = nullptr;
    // One line per answer of the unit.
    QStringList Log;

  protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

  private:
    void RunUpdate();
    void InstallFirmware(const QString &fileName);
    void WriterFinished(int result);
    void SetInformation(const QString &text);
    void SetProgress(int percent, bool marquee);
    void End(bool succeeded);

    bool m_succeeded = false;
    // The current step's text, shown again when the unit answers again.
    QString m_stepText;
    bool m_hookInstalled = false;
    bool (*m_savedHandler)(xbee_port *, const uint8_t *, int, uint16_t, const uint8_t *) = nullptr;
};

extern TvlmUpdateUnitForm *vlmUpdateUnitForm;

// Installed as the radio receive function while a unit is being written.
bool UpdateUnitReceive(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16, const uint8_t *address64);
