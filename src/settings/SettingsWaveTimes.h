#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>

class SettingsWaveTimesBox;

// The wave times the race engine reads: each wave's start from the member
// data, as edited on the Wave Times tab until the list is next rebuilt. Knows
// the settings screen only through the tab's box it is given.
class SettingsWaveTimes : public QObject
{
    Q_OBJECT
  public:
    SettingsWaveTimes(SettingsWaveTimesBox *box, QObject *parent);

    // Start times by wave number; entry 0 is never a real wave. DataStart
    // comes from the member data, Start is the one in use.
    struct WaveEntry
    {
        qint32 DataStart = 0;
        qint32 Start = 0;
    };
    QList<WaveEntry> WaveList;
    bool HasWaveTimes() const { return !WaveList.isEmpty(); }
    // Start of a wave in ms; 0 for wave 0 and a wave not on the list.
    quint32 GetWaveTime(int wave) const
    {
        return wave <= 0 || wave >= WaveList.size() ? 0 : quint32(qMax(0, WaveList.at(wave).Start));
    }
    // Rebuilds the list from the member data and fills the tab's grids.
    void RefreshWaveTimes();
    // Fills the wave grids from WaveList as it is.
    void RefreshWaveGrid();
    // Edits the start of the wave on that grid row.
    void WaveTimesGridClick(int row);
    // Puts the edited starts back to the member data's.
    void ButtonResetClick();
    // The wave-time dialog; replaceable for tests. Returns false when cancelled.
    std::function<bool(const QString &title, quint32 &ms)> EditWaveTime;

  private:
    SettingsWaveTimesBox *m_box;
};
