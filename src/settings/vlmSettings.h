#pragma once

#include <QWidget>

// The settings screen. Other screens read and set its program-wide flags.
class TvlmSettingsForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TvlmSettingsForm(QWidget *owner = nullptr);
    ~TvlmSettingsForm() override;

    // Set when a race was saved or a photo-finish result file loaded during
    // this run; the final shutdown then offers the feedback window.
    bool RaceSavedThisRun = false;
};

extern TvlmSettingsForm *vlmSettingsForm;
