// The finish video at its default camera mode (640x480, 24 bits, 120 frames
// a second) with the synthetic camera: three seconds of ring buffer and a
// ten-second capture in real time (frames delivered late, records written
// against frames delivered, the most disk the temporary files took), then
// processing and AVI export speed in frames a second.
#include "core/Registry.h"
#include "external/VideoFrameFile.h"
#include "external/VideoRecorder.h"
#include "platform/PlatformClock.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <thread>

namespace {

qint64 folderBytes(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

qint64 recordsIn(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    qint64 n = 0;
    TVideoFrameRecord r;
    while (ReadVideoFrameRecord(f, r))
        ++n;
    return n;
}

void BM_CaptureProcessExport(benchmark::State &state)
{
    // The forms built below stay for the whole process (the settings store
    // among them): their home must stay as long, across every run.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    PlatformClock::useSystem();
    TRegForm = new TTRegForm();
    TRegForm->SetVideoDefaultCamera(false);
    TRegForm->SetVideoCameraName(TSyntheticFrameSource::DefaultName());
    TRegForm->SetVideoCameraSize(QStringLiteral("640x480 at 120FPS"));

    for (auto _ : state) {
        auto camera = std::make_shared<TSyntheticFrameSource>(true);
        TVideoRecorder recorder;
        recorder.ListSources = [camera] { return TVideoFrameSourceList{camera}; };
        QElapsedTimer race;
        race.start();
        recorder.OnGetRaceTime = [&race] { return quint32(race.elapsed() + 1); };
        recorder.OnGetFinishList = [] { return TriggerList{}; };
        recorder.Open();
        recorder.SetupCamera();
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        recorder.StatusTick();
        if (!recorder.running) {
            state.SkipWithError("the camera never became ready");
            break;
        }
        const quint32 before = camera->FramesDelivered();
        const quint32 lateBefore = camera->LateFrames();
        recorder.StartStreaming();
        qint64 peak = 0;
        auto tick = [&] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            peak = std::max(peak, folderBytes(TVideoRecorder::TempFolder()));
            recorder.RotateBuffers();
        };
        for (int i = 0; i < 3; ++i)
            tick();
        recorder.StartCapture();
        for (int i = 0; i < 9; ++i)
            tick();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        peak = std::max(peak, folderBytes(TVideoRecorder::TempFolder()));
        const quint32 delivered = camera->FramesDelivered() - before;
        recorder.FinishCapture(); // stops the writing; the processing runs on
        recorder.WaitForWorkers();
        camera->Stop();
        qint64 written = recordsIn(TVideoRecorder::TempFile(QStringLiteral("buffer.dat")));
        for (const char *b : {"buffer1.dat", "buffer2.dat", "buffer3.dat"})
            written += recordsIn(TVideoRecorder::TempFile(QLatin1String(b)));

        // Processing again on this thread, timed, the same frames.
        recorder.capture_start_time = 0;
        QElapsedTimer t;
        t.start();
        recorder.ProcessThreadRun();
        const double processSeconds = t.nsecsElapsed() / 1e9;
        const qsizetype processed = recorder.frame_index.size();
        peak = std::max(peak, folderBytes(TVideoRecorder::TempFolder()));

        recorder.video_name = QStringLiteral("bench");
        recorder.export_frame_rate = 120;
        recorder.last_finish_frame_time = 0;
        t.restart();
        recorder.WriteAviFile();
        const double exportSeconds = t.nsecsElapsed() / 1e9;
        QCoreApplication::processEvents();

        state.counters["capture_frames_delivered"] = delivered;
        state.counters["capture_frames_late"] = camera->LateFrames() - lateBefore;
        state.counters["capture_records_in_files"] = double(written);
        state.counters["disk_peak_MB"] = double(peak) / (1024.0 * 1024.0);
        state.counters["process_frames_per_s"] = processed / processSeconds;
        state.counters["export_frames_per_s"] = recorder.export_frame_count / exportSeconds;
        recorder.Close();
    }
}
BENCHMARK(BM_CaptureProcessExport)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
