#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>

// What the race engine asks of the finish video recorder. The recorder lives
// in a higher layer; its owner fills these at start-up, and each call does
// nothing while the video window is hidden. Empty ones do nothing.
struct s_finish_video_links
{
    std::function<void()> StartStreaming;
    std::function<void()> StartCapture;
    std::function<void()> FinishCapture;
    std::function<void()> ResetStreaming;
    std::function<void()> StopStreaming;
    std::function<void()> LoadFinishTimes;
    std::function<void()> CompleteRace;
    std::function<void(const QString &name)> SetPendingVideoName;
    // The video button: shows the window, or makes a shown one borderless.
    std::function<void()> Open;
    // The race screen goes back to the setup screen or exits.
    std::function<void()> Close;
};

extern s_finish_video_links FinishVideoLinks;

// The CURRENT race's running time for the camera's streaming thread: the
// user-interface thread publishes where the race stands on the monotonic
// clock, and any thread reads it without touching the race slots.
class TVideoRaceClock
{
  public:
    // The race time now is `raceTime` ms.
    void Publish(qint64 raceTime);
    // Race time in ms; 1 for none or a time before the start (never 0).
    quint32 Now() const;

  private:
    std::atomic<qint64> Origin{0};
    std::atomic<bool> Published{false};
};
