#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <array>

class QTimer;
class RaceControlBar;

// What the long-range readers' warnings need of the race screen.
class RaceReadersHost
{
  public:
    virtual ~RaceReadersHost() = default;
    // The bar holding the antenna warnings and the desktop reader's tag box.
    virtual RaceControlBar *ReaderBar() = 0;
    // The hub and GPS buttons follow the links on the antenna tick.
    virtual void RedrawLinkButtons() = 0;
};

// The race screen's long-range readers 1 to 3: the reader objects bound to
// each position, their antenna enables and faults and the warnings they
// show, and the timers that keep the warnings and the tag box current.
class RaceReaders : public QObject
{
  public:
    RaceReaders(RaceReadersHost &host, QObject *parent);

    // The long-range reader objects of readers 1 to 3, by the race screen's binding.
    std::array<QList<QObject *>, 3> LongRangeReaders;
    // Antenna enables and faults of the three long-range R2000 readers (1 to 4 each).
    std::array<std::array<bool, 4>, 3> ReaderAntennaEnabled{};
    std::array<std::array<bool, 4>, 3> ReaderAntennaFault{};

    QTimer *TimerAntenna = nullptr;     // 240 ms, whole process
    QTimer *TimerHideRFIDTag = nullptr; // 7000 ms
    // Made with the screen's other timers.
    void CreateTimers();

    // 1 to 3 for a reader of those positions; 0 for another sender, 1 for none.
    quint8 ReaderNumberOf(const QObject *sender) const;
    // Readers that pace their events hand over the tags they still hold.
    void DeliverQueuedTags();
    void UpdateAntennaWarnings();
    void SyncAntennaChecks();
    void TimerAntennaTimer();
    void TimerHideRFIDTagTimer();

  private:
    RaceReadersHost &m_host;
};

// "Check Unit 2's Antenna No. 2 and 4" for the antennas both enabled and
// faulty; empty when there are none.
QString AntennaWarningText(int reader, const std::array<bool, 4> &enabled, const std::array<bool, 4> &fault);
