#pragma once

// Firmware of the timing units: whether a newer firmware is published for a
// unit, and the update window. Here only the checks the setup screen's
// update notices need; reprogramming a unit over the radio (the bootloader
// exchange) is not part of this program yet, and the window says so.

#include "radio/Unitdata.h"

#include <QDialog>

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

    // Shows the update window for the unit, modally.
    void UpdateUnit(const s_unit_data *unitRecord);
    // The unit being updated while the window is open.
    s_unit_data *unit = nullptr;
};

extern TvlmUpdateUnitForm *vlmUpdateUnitForm;
