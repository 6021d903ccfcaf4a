/*
 * Records a race into ring buffer files, turns the recording into reviewable JPEG frames and
 * exports them as an AVI film. While racing, OnSample appends frames to rotating buffers;
 * StartCapture redirects them to a capture file, and FinishCapture starts a worker that merges the
 * files into final.dat and frame_index. The review then leads to Save, whose worker writes the
 * film, or to Delete. FileLock guards the files and state shared with the camera thread, while
 * flags such as processing, converting and start_streaming decide whether a request acts now or
 * waits.
 */
#include "external/VideoRecorder.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "external/VideoAviWriter.h"
#include "external/VideoFrameFile.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLocale>
#include <QLoggingCategory>
#include <QPainter>
#include <QScopeGuard>
#include <QThread>

Q_LOGGING_CATEGORY(lcVideo, "velmora.external.video", QtWarningMsg)

namespace {
const QColor TextColour(100, 149, 237);
// Entry i belongs to BufferFiles[i], buffer_start[i] and stream state i + 1; the three must stay
// in step.
const char *const BufferNames[3] = {"buffer1.dat", "buffer2.dat", "buffer3.dat"};

// The race time in the top left corner of a processed frame.
void DrawRaceTime(QImage &image, quint32 raceTime)
{
    // Zero leaves the frame unmarked.
    if (raceTime == 0)
        return;
    QPainter p(&image);
    const QString text = FormatTimeHMS(raceTime, true);
    const QFontMetrics fm(p.font());
    const QRect box(5, 5, 5 + fm.horizontalAdvance(text), 2 + fm.height());
    p.fillRect(box, Qt::white);
    p.setPen(TextColour);
    p.drawText(box, Qt::AlignCenter, text);
}

QByteArray EncodeJpeg(const QImage &image, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return bytes;
}

bool ValidStart(const QDateTime &t)
{
    return t.isValid();
}
} // namespace

TVideoRecorder::TVideoRecorder(QObject *parent) : QObject(parent) {}

TVideoRecorder::~TVideoRecorder()
{
    Close();
}

// --- folders ---------------------------------------------------------------

QString TVideoRecorder::VideoRoot()
{
    return GetDocumentsFolder() + QStringLiteral("/Tallora Video/");
}

QString TVideoRecorder::TempFolder()
{
    return VideoRoot() + QStringLiteral("Temp/");
}

QString TVideoRecorder::TempFile(const QString &name)
{
    return TempFolder() + name;
}

QString TVideoRecorder::GetVideoFolder() const
{
    const QString centre = TRegForm ? MakeSafeFileName(TRegForm->CentreName) : QString();
    QString folder = VideoRoot();
    // One or two dots would name the current or parent folder and put the videos elsewhere. Such a
    // name is dropped like an empty one, and the day folder then stands directly in the root.
    if (!centre.isEmpty() && centre != QStringLiteral(".") && centre != QStringLiteral(".."))
        folder += centre + QLatin1Char('/');
    // The date is read on each call, so calls on either side of midnight give different folders.
    // The folder is created as a side effect.
    folder += PlatformClock::now().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('/');
    QDir().mkpath(folder);
    return folder;
}

QString TVideoRecorder::AviPath() const
{
    return GetVideoFolder() + video_name + QStringLiteral(".avi");
}

void TVideoRecorder::SetStatus(const QString &text)
{
    qCInfo(lcVideo) << "status:" << text;
    emit statusChanged(text);
}

// --- race screen calls ----------------------------------------------------

void TVideoRecorder::StartStreaming()
{
    // Without a camera the request is kept in start_streaming, and StartCamera repeats it once the
    // camera runs.
    if (!playing) {
        start_streaming = true;
        return;
    }
    // The worker still reads the buffer files a new race would overwrite. If it yields frames they
    // are saved first, and ConvertThreadTerminate then starts the waiting race.
    if (processing) {
        save_after_processing = true;
        start_streaming = true;
        return;
    }
    if (converting) {
        start_streaming = true;
        return;
    }
    finish_snapshot.reset();
    start_streaming = false;
    racing = true;
    SetStatus(QStringLiteral("Racing"));
    {
        std::lock_guard<std::mutex> lock(FileLock);
        // Wait makes RotateBuffers below begin with the first buffer. The cleared start times mark
        // buffers of the previous race as unused, so processing skips their files.
        stream_state = Wait;
        for (QDateTime &t : buffer_start)
            t = QDateTime();
    }
    // Zero means not set yet; OnSample fills it with the first captured frame.
    capture_start_time = 0;
    last_finish_frame_time = 0;
    RotateBuffers();
    emit bufferTimerSwitched(true);
}

void TVideoRecorder::StartCapture()
{
    if (!running)
        return;
    SetStatus(QStringLiteral("Capturing..."));
    capture_ticks = 0;
    // The file is opened and the state switched under one lock, so a frame goes either to a ring
    // buffer or to the capture file and none falls in between.
    std::lock_guard<std::mutex> lock(FileLock);
    CaptureFile.close();
    CaptureFile.setFileName(TempFile(QStringLiteral("buffer.dat")));
    RecreateFile(CaptureFile);
    stream_state = Full;
    for (QFile &f : BufferFiles)
        f.close();
}

void TVideoRecorder::FinishCapture()
{
    // Relies on Full standing above the waiting and buffer states: without a capture under way the
    // call does nothing.
    if (stream_state < Full)
        return;
    emit bufferTimerSwitched(false);
    {
        // Closing writes out what is still buffered before the worker opens the files by name, and
        // Wait keeps later frames from being recorded.
        std::lock_guard<std::mutex> lock(FileLock);
        for (QFile &f : BufferFiles)
            f.close();
        CaptureFile.close();
        stream_state = Wait;
    }
    // ProcessStream. A review still on screen goes: the new run replaces its frames.
    trigger_marks.clear();
    emit marksChanged();
    emit reviewHidden();
    SetStatus(QStringLiteral("Processing..."));
    emit progressMarquee();
    processing = true;
    cancel_process = false;
    // The worker decodes with this copy, because the camera may be set up again with another mode
    // while it runs.
    processed_mode = mode;
    StartProcessThread();
}

void TVideoRecorder::ResetStreaming()
{
    StartStreaming();
}

void TVideoRecorder::StopStreaming()
{
    // Workers look at this between frames, and ProcessThreadTerminate shows no review when it is
    // set.
    cancel_process = true;
    trigger_marks.clear();
    emit marksChanged();
    emit reviewHidden();
    finish_snapshot.reset();
    {
        std::lock_guard<std::mutex> lock(FileLock);
        // A capture under way keeps its state, so FinishCapture can still close it.
        if (stream_state != Full)
            stream_state = Wait;
    }
    reviewing = false;
    racing = false;
    if (running)
        SetStatus(QStringLiteral("Ready to race"));
}

void TVideoRecorder::LoadFinishTimes()
{
    finish_snapshot = std::make_unique<TriggerList>();
    if (!OnGetFinishList)
        return;
    // Copies the records themselves, not just the pointers, so later edits to the finish list do
    // not move the marks and stills of this race.
    for (const TriggerRef &r : OnGetFinishList())
        finish_snapshot->append(r ? std::make_shared<s_RFID_trigger_data>(*r) : TriggerRef());
}

void TVideoRecorder::CompleteRace()
{
    // Setting 2 saves and 3 deletes without asking; other values, or no TRegForm, do nothing here.
    const int autoSave = TRegForm ? TRegForm->VideoAutoSave : 0;
    if (autoSave == 2)
        Save();
    else if (autoSave == 3)
        Delete(true);
}

void TVideoRecorder::Save()
{
    // The frames are not complete yet, so ProcessThreadTerminate calls Save again when they are.
    if (processing) {
        save_after_processing = true;
        return;
    }
    if (!reviewing || converting)
        return;
    video_name = MakeSafeFileName(pending_video_name);
    // A blank name, or one of one or two dots, cannot name a file, so the current date and time
    // are used.
    if (video_name.trimmed().isEmpty() || video_name == QStringLiteral(".") || video_name == QStringLiteral(".."))
        video_name = PlatformClock::now().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"));
    // Brings last_finish_frame_time up to date, from which WriteAviFile works out where the film
    // ends.
    UpdateTriggers(false);
    converting = true;
    export_frame_rate = processed_mode.frameRate;
    StartConvertThread();
}

void TVideoRecorder::Delete(bool automatic)
{
    const bool buttonVisible = reviewing && !converting;
    // Outside an idle review the wish is just noted, and ProcessThreadTerminate carries it out
    // when the next run has frames.
    if (processing || !buttonVisible) {
        delete_after_processing = true;
        return;
    }
    bool yes = automatic;
    if (!automatic)
        yes = DialogGateway::message(QStringLiteral("Are you sure you want to clear video data without saving?"),
                                     QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                                     DialogGateway::Icon::Information) == QMessageBox::Yes;
    if (yes) {
        reviewing = false;
        StopStreaming();
    }
    if (start_streaming)
        StartStreaming();
}

// --- window ----------------------------------------------------------------

void TVideoRecorder::Open()
{
    // StatusTick counts from here: if no camera is found within three seconds, it calls
    // SetupCamera.
    setup_start = PlatformClock::tickMs();
    QDir().mkpath(TempFolder());
    SetStatus(QStringLiteral("Connecting..."));
}

void TVideoRecorder::Close()
{
    // Cancel and join the workers first, so no thread still reads or writes
    // the files deleted below, then stop the camera.
    cancel_process = true;
    // Finish handlers of these threads may still be queued. They hold the earlier number and so
    // return before touching a deleted thread.
    ++Generation;
    for (QThread **t : {&ProcessThread, &ConvertThread}) {
        if (!*t)
            continue;
        (*t)->wait();
        delete *t;
        *t = nullptr;
    }
    StopCamera();
    current_camera.reset();
    devices.clear();
    {
        std::lock_guard<std::mutex> lock(FileLock);
        stream_state = Wait;
        CloseBufferFiles();
        CaptureFile.close();
    }
    FinalFile.close();
    trigger_marks.clear();
    frame_index.clear();
    processing = converting = reviewing = racing = false;
    save_after_processing = delete_after_processing = start_streaming = false;
    camera_found = running = false;
    finish_snapshot.reset();
    // Comes after the files are closed, since Windows does not delete a file that is still open.
    DeleteTempFiles();
}

void TVideoRecorder::DeleteTempFiles()
{
    for (const char *name : BufferNames)
        QFile::remove(TempFile(QLatin1String(name)));
    QFile::remove(TempFile(QStringLiteral("buffer.dat")));
    QFile::remove(TempFile(QStringLiteral("final.dat")));
}

// --- camera ----------------------------------------------------------------

void TVideoRecorder::SetupCamera()
{
    camera_names.clear();
    // A stored choice counts only when both name and size are present; otherwise the default
    // camera and mode are looked for.
    const bool byDefault = !TRegForm || TRegForm->VideoDefaultCamera || TRegForm->VideoCameraName.isEmpty() ||
                           TRegForm->VideoCameraSize.isEmpty();
    const QString wanted = byDefault ? QStringLiteral("HD USB Camera") : TRegForm->VideoCameraName;
    if (playing)
        StopCamera();
    camera_found = false;
    playing = false;
    running = false;
    current_camera.reset();
    devices = ListSources ? ListSources() : TVideoFrameSourceList();
    // At most eight sources are tried; the surplus is cut from the end of the list.
    while (devices.size() > 8)
        devices.removeLast();
    if (devices.isEmpty()) {
        emit videoError(QStringLiteral("No cameras found"), 1);
    } else {
        for (const std::shared_ptr<TVideoFrameSource> &device : devices) {
            const QString name = device->Name().left(79);
            camera_names.append(name);
            if (name == wanted)
                SelectCamera(device);
            // A matching name alone does not end the search: the camera must also offer the wanted
            // mode, so a second one of the same name gets its turn.
            if (camera_found)
                break;
        }
    }
    setup_start = PlatformClock::tickMs();
    emit cameraListChanged();
}

void TVideoRecorder::SelectCamera(const std::shared_ptr<TVideoFrameSource> &device)
{
    if (!device) {
        emit videoError(QStringLiteral("No filter assigned"), 0);
        return;
    }
    current_camera = device;
    const bool byDefault = !TRegForm || TRegForm->VideoDefaultCamera || TRegForm->VideoCameraName.isEmpty() ||
                           TRegForm->VideoCameraSize.isEmpty();
    for (const TVideoCameraMode &m : device->Modes()) {
        // The default rate is compared after rounding, so 119.88 passes as 120. A chosen mode is
        // compared by its text, which must match the stored one exactly.
        const bool match = byDefault ? (m.width == 640 && m.height == 480 && qRound(m.frameRate) == 120)
                                     : FormatVideoCameraMode(m) == TRegForm->VideoCameraSize;
        if (!match)
            continue;
        // StatusTick calls the camera running once the measured rate exceeds this: 60 for a mode
        // of 120.
        half_frame_rate = int(m.frameRate) / 2;
        mode = m;
        camera_found = true;
        SetStatus(QStringLiteral("Camera found, initializing..."));
    }
    if (camera_found)
        StartCamera();
}

void TVideoRecorder::StartCamera()
{
    if (!current_camera)
        return;
    int code = 0;
    // From here on OnSample may run on the source's own thread.
    if (!current_camera->Start(
            mode, [this](const char *data, quint32 length) { OnSample(data, length); }, code)) {
        emit videoError(QStringLiteral("Could not start camera"), code);
        return;
    }
    play_start = PlatformClock::tickMs();
    frame_count = 0;
    playing = true;
    // Carries out a start that was asked for while no camera was playing.
    if (start_streaming)
        StartStreaming();
}

void TVideoRecorder::StopCamera()
{
    if (current_camera)
        current_camera->Stop();
    playing = false;
}

// Runs on the thread that delivers the frame. The bytes are written to a file or copied before it
// returns, so the source may reuse its memory.
void TVideoRecorder::OnSample(const char *data, quint32 length)
{
    // Without a race clock each frame gets time 1, which still reaches the lowest capture start of
    // 1 and so passes the filter in ProcessBufferFile.
    const quint32 raceTime = OnGetRaceTime ? OnGetRaceTime() : 1;
    const double arrival = VideoDateTimeToDays(QDateTime::currentDateTime());
    {
        // State and file are used under the same lock, so RotateBuffers cannot close or swap the
        // file during an append.
        std::lock_guard<std::mutex> lock(FileLock);
        const int state = stream_state;
        if (state >= Buffer1 && state <= Buffer3) {
            QFile &f = BufferFiles[state - 1];
            if (f.isOpen())
                AppendVideoFrameRecord(f, data, length, raceTime, arrival);
        } else if (state == Full) {
            // The first captured frame sets the start of the film half a second earlier: at 12300
            // it becomes 11800, and buffered frames from then on are kept. The lowest value is 1,
            // because 0 means not set.
            if (capture_start_time == 0)
                capture_start_time = raceTime > 500 ? raceTime - 500 : 1;
            if (CaptureFile.isOpen())
                AppendVideoFrameRecord(CaptureFile, data, length, raceTime, arrival);
        }
    }
    {
        std::lock_guard<std::mutex> lock(PreviewLock);
        // Holds a single sample and passes over further frames until TakePreview fetches it, so a
        // slow window cannot pile up copies.
        if (!PreviewWaiting) {
            PreviewSample = QByteArray(data, length);
            PreviewWaiting = true;
        }
    }
    ++frame_count;
}

QImage TVideoRecorder::TakePreview()
{
    std::lock_guard<std::mutex> lock(PreviewLock);
    if (!PreviewWaiting)
        return QImage();
    const QImage image = VideoFrameToImage(PreviewSample, mode.width, mode.height);
    PreviewSample.clear();
    PreviewWaiting = false;
    return image;
}

bool TVideoRecorder::RecreateFile(QFile &file)
{
    file.close();
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    // A file that cannot be emptied is removed and created anew; the result is false only when
    // that fails as well.
    QFile::remove(file.fileName());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void TVideoRecorder::CloseBufferFiles()
{
    for (QFile &f : BufferFiles)
        f.close();
}

void TVideoRecorder::RotateBuffers()
{
    int next = -1;
    {
        std::lock_guard<std::mutex> lock(FileLock);
        const int state = stream_state;
        // The order is 1, 2, 3, then 1 again. Each step empties the oldest buffer, so after the
        // first round the two intervals before the current one stay on disk.
        if (state == Wait || state == Buffer3)
            next = 0;
        else if (state == Buffer1)
            next = 1;
        else if (state == Buffer2)
            next = 2;
        if (next >= 0) {
            QFile &f = BufferFiles[next];
            f.close();
            f.setFileName(TempFile(QLatin1String(BufferNames[next])));
            RecreateFile(f);
            stream_state = next + 1;
            // ProcessThreadRun sorts out the age of the buffers by this time.
            buffer_start[next] = PlatformClock::now();
            return;
        }
    }
    // Stands outside the locked block because FinishCapture takes FileLock itself, and a
    // std::mutex must not be locked twice by one thread.
    if (stream_state == Full) {
        // The tenth tick since the capture started ends it.
        if (capture_ticks++ > 8)
            FinishCapture();
    }
}

void TVideoRecorder::StatusTick()
{
    const qint64 now = PlatformClock::tickMs();
    if (playing) {
        const double seconds = double(now - play_start) / 1000.0;
        // Avoids a division by zero when the tick falls in the same millisecond as the start.
        if (seconds > 0) {
            const double rate = double(frame_count) / seconds;
            emit frameRateChanged(QString::asprintf("%0.1f", rate));
            if (!running && half_frame_rate < rate) {
                running = true;
                SetStatus(QStringLiteral("Ready to race"));
            }
        }
        // A camera that plays but has not passed half its rate within three seconds is set up from
        // the beginning.
        if (!running && now - play_start > 3000) {
            play_start = now;
            SetupCamera();
        }
    } else {
        emit frameRateChanged(QString());
    }
    if (!camera_found && now - setup_start > 3000) {
        SetStatus(QStringLiteral("Connecting..."));
        play_start = now;
        SetupCamera();
    }
}

// --- processing ---------------------------------------------------------

void TVideoRecorder::StartProcessThread()
{
    ProcessThread = StartWorker([this] { ProcessThreadRun(); }, &ProcessThread, [this] { ProcessThreadTerminate(); });
}

QThread *TVideoRecorder::StartWorker(std::function<void()> run, QThread **slot, std::function<void()> terminate)
{
    // One run of a kind at a time: a previous run still going is waited for.
    if (*slot)
        (*slot)->wait();
    const int generation = Generation;
    QThread *thread = QThread::create(std::move(run));
    // With this object as context the handler runs on the recorder's thread, where the terminate
    // step may change flags and start the next action.
    connect(thread, &QThread::finished, this, [this, thread, slot, generation, terminate] {
        // A run that closing already joined reports nothing.
        if (generation != Generation)
            return;
        // The signal comes shortly before the thread has really ended, so it is joined before
        // deletion.
        thread->wait();
        // A newer run may already hold the slot, and its pointer must stay.
        if (*slot == thread)
            *slot = nullptr;
        thread->deleteLater();
        terminate();
    });
    thread->start();
    return thread;
}

void TVideoRecorder::WaitForWorkers()
{
    // Waits just for the threads. Their terminate steps come through the event loop and may still
    // be due when this returns.
    for (QThread *t : {ProcessThread, ConvertThread})
        if (t)
            t->wait();
}

void TVideoRecorder::ProcessThreadRun()
{
    // Index and final.dat are rebuilt together, since the entries hold offsets into that file.
    frame_index.clear();
    FinalFile.close();
    FinalFile.setFileName(TempFile(QStringLiteral("final.dat")));
    if (!FinalFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // Oldest buffer file first, then on in rotation order.
    int first = -1;
    for (int i = 0; i < 3; ++i)
        if (ValidStart(buffer_start[i]) && (first < 0 || buffer_start[i] < buffer_start[first]))
            first = i;
    if (first >= 0) {
        // With buffers started at 20, 30 and 10 seconds, first is 2 and the order is 2, 0, 1. A
        // buffer without a start time is passed over.
        for (int step = 0, i = first; step < 3 && !cancel_process; ++step, i = (i + 1) % 3)
            if (ValidStart(buffer_start[i]))
                ProcessBufferFile(TempFile(QLatin1String(BufferNames[i])));
    }
    // The capture file comes last, because its frames follow those in the buffers.
    if (!cancel_process)
        ProcessBufferFile(TempFile(QStringLiteral("buffer.dat")));
    FinalFile.close();
}

void TVideoRecorder::ProcessBufferFile(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path) || cancel_process)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    TVideoFrameRecord record;
    // The buffers reach further back than the film needs, so earlier frames are read but dropped.
    // If no frame was captured this is 0 and everything is kept.
    const quint32 from = capture_start_time;
    // A damaged or cut-off record ends this file, while the frames before it stay.
    while (!file.atEnd() && ReadVideoFrameRecord(file, record)) {
        if (record.raceTime >= from) {
            QImage image = VideoFrameToImage(record.pixels, processed_mode.width, processed_mode.height);
            // Pixels too short for the mode's size give a null image, and that frame is left out.
            if (!image.isNull()) {
                DrawRaceTime(image, record.raceTime);
                const QByteArray jpeg = EncodeJpeg(image);
                TStreamFileData entry;
                entry.offset = FinalFile.pos();
                entry.size = qint32(jpeg.size());
                entry.race_time = record.raceTime;
                entry.arrival = record.arrival;
                // A frame enters the index only when its whole JPEG was accepted, so a failed
                // write leaves no entry.
                if (FinalFile.write(jpeg) == jpeg.size())
                    frame_index.append(entry);
            }
        }
        if (cancel_process)
            break;
    }
}

void TVideoRecorder::ProcessThreadTerminate()
{
    SetStatus(QStringLiteral("Ready to race"));
    emit progressHidden();
    // Cleared before Save or Delete is called below, as both would otherwise just postpone
    // themselves again. They also need reviewing to be set first.
    processing = false;
    if (!cancel_process && !frame_index.isEmpty()) {
        SetStatus(QStringLiteral("Review"));
        reviewing = true;
        emit reviewShown(int(frame_index.size()));
        UpdateTriggers(false);
        // A wish to save wins over a wish to delete.
        if (save_after_processing)
            Save();
        else if (delete_after_processing)
            Delete(true);
    }
    // Dropped even when there was nothing to review, so they do not act on the next race.
    save_after_processing = false;
    delete_after_processing = false;
}

QImage TVideoRecorder::FrameImage(int index) const
{
    if (index < 0 || index >= frame_index.size())
        return QImage();
    QFile file(TempFile(QStringLiteral("final.dat")));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(frame_index[index].offset))
        return QImage();
    return QImage::fromData(file.read(frame_index[index].size), "JPG");
}

// --- marks and stills ---------------------------------------------------

void TVideoRecorder::UpdateTriggers(bool withStills)
{
    trigger_marks.clear();
    if (withStills)
        still_files.clear();
    // The marks are already cleared, so the signal must go out on the early returns as well.
    auto done = qScopeGuard([this] { emit marksChanged(); });
    if (frame_index.isEmpty() || !OnGetFinishList)
        return;
    // The copy made by LoadFinishTimes takes precedence; without one the live list is used.
    const TriggerList records = finish_snapshot ? *finish_snapshot : OnGetFinishList();
    if (records.isEmpty())
        return;
    const quint32 first = frame_index.first().race_time;
    // Taken in 64 bits, so times that run backwards give a negative span instead of a huge one. A
    // single frame gives 0 and no marks.
    const qint64 span = qint64(frame_index.last().race_time) - first;
    if (span <= 0)
        return;
    for (const TriggerRef &r : records) {
        if (!r || r->placeOverall == 0)
            continue;
        int frame = -1;
        // Takes the first frame later than the finish: with frames at 10000 and 10008, a finish at
        // 10000 gets the second.
        for (int i = 0; i < frame_index.size(); ++i)
            if (frame_index[i].race_time > r->waveTime) {
                frame = i;
                break;
            }
        // A finish after the last frame ends the whole search, not just this record; the list is
        // taken to run in order of waveTime.
        if (frame < 0)
            break;
        // Keeps the latest finisher's frame across calls; StartStreaming sets it back to 0.
        last_finish_frame_time = qMax(last_finish_frame_time, frame_index[frame].race_time);
        const TVideoTriggerMark mark{r->waveTime, r->placeOverall, frame};
        trigger_marks.append(mark);
        if (withStills)
            WriteStill(mark, *r);
    }
}

QString TVideoRecorder::StillFileName(quint16 place) const
{
    const QString base =
        GetVideoFolder() + video_name + QStringLiteral(" - ") + QString::number(place) + GetOrdinalSuffix(place);
    QString name = base + QStringLiteral(".jpg");
    // A second still for the same place gets -2, a third -3, so a dead heat keeps its pictures and
    // earlier files are not overwritten.
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = base + QStringLiteral("-%1.jpg").arg(n);
    return name;
}

void TVideoRecorder::WriteStill(const TVideoTriggerMark &mark, const s_RFID_trigger_data &record)
{
    QImage image = FrameImage(mark.frame);
    if (image.isNull())
        return;
    // Gives the painter a colour format to draw on, whatever format the JPEG was decoded to.
    image = image.convertToFormat(QImage::Format_RGB888);
    QString name = record.athlete;
    if (name.isEmpty()) {
        name = record.firstName;
        if (!record.surname.isEmpty())
            name += QLatin1Char(' ') + record.surname;
    }
    const QDateTime arrival = VideoDaysToDateTime(frame_index[mark.frame].arrival);
    const QLocale locale;
    QStringList texts{locale.toString(arrival.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                      locale.toString(arrival.time(), QLocale::LongFormat)};
    if (!name.trimmed().isEmpty())
        texts.append(name);
    texts.append(FormatTimeHMS(record.waveTime, record.msDigits != 0));
    texts.append(QString::number(record.placeOverall) + GetOrdinalSuffix(record.placeOverall) +
                 QStringLiteral(" place"));
    {
        // The inner block ends the painter before the image is saved.
        QPainter p(&image);
        const QFontMetrics fm(p.font());
        p.setPen(TextColour);
        const int right = image.width() - 5;
        int bottom = image.height() - 5;
        for (int i = 0; i < texts.size(); ++i) {
            const int w = fm.horizontalAdvance(texts[i]), h = fm.height();
            // Texts stack upwards from the lower right corner, each step being the font height
            // plus 5: the arrival stands lowest and the place on top.
            if (i > 0)
                bottom -= h + 5;
            const QRect box(QPoint(right - w - 5, bottom - h - 2), QPoint(right, bottom));
            p.drawText(box, Qt::AlignCenter, texts[i]);
        }
    }
    const QString file = StillFileName(record.placeOverall);
    if (image.save(file, "JPG", 95))
        still_files.append(file);
}

// --- AVI export ------------------------------------------------------------

void TVideoRecorder::StartConvertThread()
{
    ConvertThread = StartWorker([this] { WriteAviFile(); }, &ConvertThread, [this] { ConvertThreadTerminate(); });
}

void TVideoRecorder::WriteAviFile()
{
    // This method runs on the worker thread; the queued call makes the signal leave from the
    // recorder's thread.
    QMetaObject::invokeMethod(
        this, [this] { emit reviewHidden(); }, Qt::QueuedConnection);
    // With a finisher: up to one second after the latest finisher's frame.
    // Without one, every processed frame, so a save never gives an empty file.
    export_frame_count = int(frame_index.size());
    if (last_finish_frame_time != 0)
        for (int i = 0; i < frame_index.size(); ++i)
            if (frame_index[i].race_time >= last_finish_frame_time + 1000u) {
                // The index of the first frame left out equals the number kept: with the latest
                // finisher's frame at 60000, the film ends before the first frame at 61000 or
                // later.
                export_frame_count = i;
                break;
            }
    const int count = export_frame_count;
    QMetaObject::invokeMethod(
        this, [this, count] { emit progressStarted(count); }, Qt::QueuedConnection);
    if (count == 0) {
        emit videoError(QStringLiteral("No frames to write to the AVI file"), 0);
        return;
    }
    QFile source(TempFile(QStringLiteral("final.dat")));
    if (!source.open(QIODevice::ReadOnly)) {
        emit videoError(QStringLiteral("Could not read the processed frames"), int(source.error()));
        return;
    }
    TVideoAviWriter writer;
    if (!writer.Open(AviPath(), processed_mode.width, processed_mode.height, export_frame_rate)) {
        emit videoError(writer.ErrorText(), writer.ErrorCode());
        return;
    }
    // A cancelled export still reaches Close, so the shorter film is finished properly.
    for (int i = 0; i < count && !cancel_process; ++i) {
        QMetaObject::invokeMethod(
            this, [this] { emit progressStepped(); }, Qt::QueuedConnection);
        if (!source.seek(frame_index[i].offset))
            break;
        // The stored JPEG goes into the film unchanged, drawn race time included, without a second
        // loss of quality.
        const QByteArray jpeg = source.read(frame_index[i].size);
        // A short read means the rest of final.dat is not there, so the film ends with the frames
        // written so far.
        if (jpeg.size() != frame_index[i].size)
            break;
        if (!writer.WriteJpeg(jpeg)) {
            emit videoError(writer.ErrorText(), writer.ErrorCode());
            break;
        }
    }
    if (!writer.Close())
        emit videoError(QStringLiteral("Could not write AVI stream"), writer.ErrorCode());
}

void TVideoRecorder::ConvertThreadTerminate()
{
    // The stills are made before StopStreaming drops finish_snapshot, which they are drawn from.
    // This step also runs after a failed export.
    UpdateTriggers(true);
    emit progressHidden();
    reviewing = false;
    // Must be false before StartStreaming is called below, which would otherwise put the start off
    // again.
    converting = false;
    StopStreaming();
    if (start_streaming)
        StartStreaming();
}
