#pragma once

// The finish video recorder without its window: the flags and states the
// race screen drives, the camera set-up, the ring buffer and capture files,
// processing into a reviewable sequence, the finisher marks and stills, and
// the AVI export. The window (TvlmVideoForm) shows what the signals report
// and forwards the race screen's calls and the user's clicks.
//
// Threads: OnSample runs on the camera's streaming thread and appends to the
// file that stream_state names; the switches of those files take the same
// lock. Processing and export run on worker threads of their own and report
// their end on this object's thread. Everything else runs on this object's
// thread.

#include "external/VideoFrameSource.h"
#include "race/RaceData.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

// One processed frame: where its JPEG image lies in "final.dat".
struct TStreamFileData
{
    qint64 offset = 0;
    qint32 size = 0;
    quint32 race_time = 0;
    double arrival = 0;
};

// A finisher mark under the frame slider.
struct TVideoTriggerMark
{
    quint32 wave_time = 0;
    quint16 place = 0;
    int frame = 0;
};

class TVideoRecorder : public QObject
{
    Q_OBJECT

  public:
    enum StreamState { Wait = 0, Buffer1 = 1, Buffer2 = 2, Buffer3 = 3, Full = 4 };

    explicit TVideoRecorder(QObject *parent = nullptr);
    ~TVideoRecorder() override;

    // The race time of the CURRENT race in ms (never 0). Called on the
    // camera's thread for every frame, so it must be thread-safe.
    std::function<quint32()> OnGetRaceTime;
    // The CURRENT race's time records.
    std::function<TriggerList()> OnGetFinishList;
    // The cameras to look among; the real list by default.
    std::function<TVideoFrameSourceList()> ListSources = ListVideoFrameSources;

    // Race screen calls.
    void StartStreaming();
    void StartCapture();
    void FinishCapture();
    void ResetStreaming();
    void StopStreaming();
    void LoadFinishTimes();
    void CompleteRace();

    // Save and Delete; `automatic` skips the question of the Delete button.
    void Save();
    void Delete(bool automatic);

    // Showing and closing the window.
    void Open();
    void Close();

    // Camera set-up and the timers' work (the window's timers call these).
    void SetupCamera();
    void RotateBuffers();
    void StatusTick();
    // The latest frame for the live preview (null when none is waiting).
    QImage TakePreview();

    // Processing and export, run on worker threads; public for tests and
    // the benchmark, which may run them on their own thread.
    void ProcessThreadRun();
    void ProcessBufferFile(const QString &path);
    void WriteAviFile();
    void ProcessThreadTerminate();
    void ConvertThreadTerminate();
    // Waits for a running processing or export to end (tests, closing).
    void WaitForWorkers();

    // Marks (and with stills, the still files) for the current sequence.
    void UpdateTriggers(bool withStills);
    QImage FrameImage(int index) const;

    // Folders and files.
    static QString VideoRoot();
    static QString TempFolder();
    static QString TempFile(const QString &name);
    QString GetVideoFolder() const;
    QString AviPath() const;

    // The sample callback of the camera.
    void OnSample(const char *data, quint32 length);

    // Recorder state.
    bool camera_found = false;
    std::atomic<bool> playing{false};
    bool running = false;
    bool racing = false;
    bool processing = false;
    bool reviewing = false;
    bool converting = false;
    bool start_streaming = false;
    bool save_after_processing = false;
    bool delete_after_processing = false;
    std::atomic<bool> cancel_process{false};
    std::atomic<int> stream_state{Wait};
    int capture_ticks = 0;
    std::atomic<quint32> capture_start_time{0};
    quint32 last_finish_frame_time = 0;
    std::unique_ptr<TriggerList> finish_snapshot;
    QString pending_video_name;
    QString video_name;

    // Camera.
    TVideoFrameSourceList devices;
    QStringList camera_names;
    std::shared_ptr<TVideoFrameSource> current_camera;
    TVideoCameraMode mode;
    // The mode the frames being processed were recorded in (a new camera
    // set-up meanwhile does not change them).
    TVideoCameraMode processed_mode;
    int half_frame_rate = 0;
    double export_frame_rate = 0;
    std::atomic<quint32> frame_count{0};
    qint64 play_start = 0;  // monotonic ms
    qint64 setup_start = 0; // monotonic ms
    QDateTime buffer_start[3];

    // The processed sequence.
    QList<TStreamFileData> frame_index;
    QList<TVideoTriggerMark> trigger_marks;
    int export_frame_count = 0;
    // Still files written by the last export.
    QStringList still_files;

  signals:
    void statusChanged(const QString &text);
    void frameRateChanged(const QString &text);
    void reviewShown(int frames);
    void reviewHidden();
    void progressMarquee();
    void progressStarted(int maximum);
    void progressStepped();
    void progressHidden();
    void marksChanged();
    void cameraListChanged();
    // The one-second buffer rotation runs from streaming to the capture's end.
    void bufferTimerSwitched(bool on);
    // A camera or AVI failure: the step's text and its result code.
    void videoError(const QString &text, int code);

  private:
    void SetStatus(const QString &text);
    void SelectCamera(const std::shared_ptr<TVideoFrameSource> &device);
    void StartCamera();
    void StopCamera();
    bool RecreateFile(QFile &file);
    void CloseBufferFiles();
    void DeleteTempFiles();
    void StartProcessThread();
    void StartConvertThread();
    QThread *StartWorker(std::function<void()> run, QThread **slot, std::function<void()> terminate);
    QString StillFileName(quint16 place) const;
    void WriteStill(const TVideoTriggerMark &mark, const s_RFID_trigger_data &record);

    std::mutex FileLock; // the buffer and capture files and stream_state
    QFile BufferFiles[3];
    QFile CaptureFile;
    QFile FinalFile;

    std::mutex PreviewLock;
    QByteArray PreviewSample;
    bool PreviewWaiting = false;

    QThread *ProcessThread = nullptr;
    QThread *ConvertThread = nullptr;
    int Generation = 0;
};
