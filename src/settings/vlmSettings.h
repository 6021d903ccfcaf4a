#pragma once

#include <QMap>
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

    // The wave list: start time in ms by wave number.
    QMap<int, quint32> WaveTimes;
    bool HasWaveTimes() const { return !WaveTimes.isEmpty(); }
    // 0 for wave 0 and for a wave not on the list.
    quint32 GetWaveTime(int wave) const { return wave == 0 ? 0 : WaveTimes.value(wave, 0); }

    // The start devices' microphone threshold and start sound, from the settings.
    int GetStartMicThreshold() const;
    bool IsUnitStartSoundOn() const;

    // Start-up: the settings store's change hooks, then the serial
    // peripherals chosen in the settings (none are built yet).
    void StartPeripherals();
    // The screen's member, wave and record lists; the grids come with the
    // screen's tabs, so these redraw nothing yet.
    void RefreshMemberGrid();
    void RefreshWaveTimes();
    void RefreshUnusedGrid();
    void RefreshRecordGrid();

  private:
    // The change hooks' handlers; notifications have no effect on this screen.
    void TrainingModeChanged();
    void GatedOrderChanged();
    void UnusedSettingChanged();
};

extern TvlmSettingsForm *vlmSettingsForm;
