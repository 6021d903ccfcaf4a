// The finish video recorder with the synthetic camera: which frames the ring
// buffer and the capture keep, where the finisher marks sit, the AVI and the
// stills a save writes (read back), the save and delete decisions, and
// closing while frames are still being processed.

#include "TestSupport.h"

#include "core/Registry.h"
#include "external/VideoAviWriter.h"
#include "external/VideoFrameFile.h"
#include "external/VideoRecorder.h"
#include "external/vlmVideo.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// The defaults describe a file that could not be read. A test has to check `ok` first, because a
// zero packet count or a null first frame can also mean that the file did not open.
struct AviFacts
{
    bool ok = false;
    int packets = 0;
    double rate = 0;
    int width = 0, height = 0;
    bool mjpeg = false;
    QImage firstFrame;
};

// Reads an AVI back through the container library: its video stream, its
// rate and every packet (each a JPEG image for Motion JPEG).
AviFacts readAvi(const QString &path)
{
    AviFacts facts;
    AVFormatContext *ctx = nullptr;
    // On failure avformat_open_input frees the context itself and leaves the pointer null, so this
    // early return has nothing to close. Past this point each path runs through
    // avformat_close_input.
    if (avformat_open_input(&ctx, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return facts;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        const int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video >= 0) {
            AVStream *st = ctx->streams[video];
            // The rate is held as a fraction, so 120/1 becomes 120.0, while a rate such as 29.97
            // may come back only approximately and needs a tolerance when compared.
            facts.rate = av_q2d(st->r_frame_rate);
            facts.width = st->codecpar->width;
            facts.height = st->codecpar->height;
            facts.mjpeg = st->codecpar->codec_id == AV_CODEC_ID_MJPEG;
            AVPacket *pkt = av_packet_alloc();
            while (av_read_frame(ctx, pkt) >= 0) {
                if (pkt->stream_index == video) {
                    // Only the first video packet is decoded, enough to tell which camera frame
                    // the film begins with. The other packets are just counted, so a damaged later
                    // picture would not show up here.
                    if (facts.packets == 0)
                        facts.firstFrame =
                            QImage::fromData(QByteArray(reinterpret_cast<const char *>(pkt->data), pkt->size), "JPG");
                    ++facts.packets;
                }
                // Each packet read holds a reference to its data, whichever stream it belongs to,
                // so the release stands outside the stream check.
                av_packet_unref(pkt);
            }
            av_packet_free(&pkt);
            // Set only when a video stream was found. Zero packets still give true, so callers
            // compare the packet count as well.
            facts.ok = true;
        }
    }
    avformat_close_input(&ctx);
    return facts;
}

// Builds a finish record with just the fields these tests vary. Place 0 stands for an athlete
// without a place, who gets no mark in the video.
TriggerRef finisher(quint16 place, quint32 waveTime, const QString &athlete = QString())
{
    TriggerRef r = NewTimeRecord();
    r->placeOverall = place;
    r->waveTime = waveTime;
    r->athlete = athlete;
    return r;
}

// A recorder on a synthetic camera that the test drives frame by frame. Frame
// k of the race (counted from StartStreaming) arrives at race time 1000 + 8k.
struct Rig
{
    std::shared_ptr<TSyntheticFrameSource> camera = std::make_shared<TSyntheticFrameSource>(false);
    TVideoRecorder recorder;
    // The recorder reads this through OnGetRaceTime. Being atomic, it can be read from another
    // thread while the test sets the next frame's time.
    std::atomic<quint32> raceTime{1};
    // Handed out as it stands when OnGetFinishList is called, so a test may fill it after race()
    // as long as it does so before the capture is processed.
    TriggerList finishers;
    // Counts only frames sent through frames(). The 130 that ready() emits to get the camera
    // measured are not race frames and do not shift the race times.
    quint32 raceFrames = 0;
    // Race time of each frame number the camera delivered.
    QHash<quint32, quint32> timeOfFrame;

    // The callbacks capture `this`, so a Rig must stay where it was constructed; a copy would
    // carry callbacks that still point at the first one.
    Rig()
    {
        recorder.ListSources = [this] { return TVideoFrameSourceList{camera}; };
        recorder.OnGetRaceTime = [this] { return raceTime.load(); };
        recorder.OnGetFinishList = [this] { return finishers; };
    }

    // Camera found and measured above half its rate: ready to race.
    void ready()
    {
        // A failed QVERIFY in this helper returns from ready() only; the calling test carries on
        // and usually fails again further down.
        recorder.Open();
        recorder.SetupCamera();
        QVERIFY(recorder.camera_found);
        // 130 frames followed by one second of test clock measure as about 130 frames per second,
        // above 60, which is half of the 120 set in init(). StatusTick has to come after both,
        // since it is what turns `running` on.
        camera->Emit(130);
        PlatformClock::advance(1000);
        recorder.StatusTick();
        QVERIFY(recorder.running);
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            // The time is set before the frame is emitted, so that a recorder asking for the race
            // time on arrival gets this frame's own. Race frame 0 gets 1000, frame 1 gets 1008 and
            // frame 420 gets 4360.
            raceTime = 1000 + 8 * raceFrames++;
            // Read before Emit, the count is the number of the frame about to be delivered. It
            // includes the frames from ready(), so these keys are not race frame numbers; they
            // match what FrameNumber reads out of a picture.
            timeOfFrame.insert(camera->FramesDelivered() % 65536, raceTime);
            camera->Emit(1);
        }
    }

    // Three seconds of ring buffer, half a second more, then the capture.
    void race(int captureFrames = 240)
    {
        // Sends 120 + 120 + 120 + 60 = 420 frames before the capture, numbered 0 to 419, so the
        // first captured frame is number 420. With the default 240 the last one is 659, at race
        // time 6272.
        recorder.StartStreaming();
        frames(120);
        for (int i = 0; i < 3; ++i) {
            // The clock moves three seconds in all, which together with the one from ready() puts
            // it at 10:00:04. Frame times do not follow this clock; they come from raceTime.
            PlatformClock::advance(1000);
            recorder.RotateBuffers();
            frames(i < 2 ? 120 : 60);
        }
        recorder.StartCapture();
        frames(captureFrames);
    }

    bool processed()
    {
        // The result says only that processing is over, not that it produced anything: if
        // FinishCapture starts nothing, this is true at once. Tests that need a review check
        // `reviewing` or the frame index themselves.
        recorder.FinishCapture();
        return QTest::qWaitFor([this] { return !recorder.processing; }, 60000);
    }
};

} // namespace

// The tests share the global TRegForm settings, the video folder on disk, the test clock and the
// DialogGateway answers. init() resets these before each test function and each data row, so no
// test depends on what an earlier one left behind.
class tst_FinishVideo : public QObject
{
    Q_OBJECT

    TTRegForm *m_settings = nullptr;

  private slots:
    void initTestCase()
    {
        // The tests set and read the video settings through the global TRegForm, so it has to be
        // in place before init() or any test body runs.
        m_settings = new TTRegForm;
        TRegForm = m_settings;
    }

    void init()
    {
        // A fixed date and time make the output paths predictable: the folder is named 2026-05-02,
        // and a video without a name takes its file name from this clock.
        PlatformClock::setNow(QDateTime(QDate(2026, 5, 2), QTime(10, 0)));
        TRegForm->SetVideoDefaultCamera(false);
        TRegForm->SetVideoCameraName(TSyntheticFrameSource::DefaultName());
        // The expected numbers rest on this mode: pictures of 160 by 120, an AVI rate of 120, and
        // a camera that counts as ready only above half of 120.
        TRegForm->SetVideoCameraSize(QStringLiteral("160x120 at 120FPS"));
        TRegForm->SetVideoAutoSave(0);
        // The slash is deliberate test input. It cannot be part of a folder name, and the save
        // tests expect the folder Club_One.
        TRegForm->SetCentreName(QStringLiteral("Club/One"));
        // Several rows save under the same name, such as R7. Without this, a file from an earlier
        // row would make a check that nothing was saved fail, or hide a save that did not happen.
        QDir(TVideoRecorder::VideoRoot()).removeRecursively();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
    }

    void frameRecordsReadBackAndStopAtDamage()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("b.dat")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The number 4242 is drawn into the picture itself, so reading it back later shows that
        // the pixels survived the conversion to a raw frame and the trip through the file.
        const QImage image = TSyntheticFrameSource::MakeFrame(160, 120, 4242);
        const QByteArray pixels = VideoImageToFrame(image);
        QCOMPARE(pixels.size(), VideoStride(160) * 120);
        const double arrival = VideoDateTimeToDays(QDateTime(QDate(2026, 5, 2), QTime(12, 0)));
        QVERIFY(AppendVideoFrameRecord(file, pixels.constData(), quint32(pixels.size()), 123456, arrival));
        // A race time close to the top of the 32-bit range would come back changed if it passed
        // through a signed or narrower type on the way.
        QVERIFY(AppendVideoFrameRecord(file, pixels.constData(), quint32(pixels.size()), 0xFFFFFFF0u, arrival));
        file.write(QByteArray::fromHex("10000000abcd")); // a record cut short
        file.close();
        QCOMPARE(arrival, 46144.5); // days since 30 December 1899

        QVERIFY(file.open(QIODevice::ReadOnly));
        TVideoFrameRecord r;
        QVERIFY(ReadVideoFrameRecord(file, r));
        QCOMPARE(r.raceTime, 123456u);
        QCOMPARE(r.arrival, arrival);
        QCOMPARE(TSyntheticFrameSource::FrameNumber(VideoFrameToImage(r.pixels, 160, 120)), 4242);
        QVERIFY(ReadVideoFrameRecord(file, r));
        QCOMPARE(r.raceTime, 0xFFFFFFF0u);
        // The two whole records before the damage are still returned; the fragment gives false
        // instead of a partly filled record.
        QVERIFY(!ReadVideoFrameRecord(file, r));
    }

    void processingKeepsHalfSecondBeforeCapture()
    {
        Rig rig;
        rig.ready();
        rig.race();
        // The first captured frame is race frame 420 (race time 4360), so the
        // frames from 3860 on are kept: frames 358 to 659, oldest first.
        QVERIFY(rig.processed());
        // Half a second before the first captured frame: 4360 - 500 = 3860. Frame 357 is at 3856
        // and falls out, frame 358 at 3864 is the first one kept, and 659 - 358 + 1 gives the 302
        // frames below.
        QCOMPARE(rig.recorder.capture_start_time.load(), 3860u);
        QVERIFY(rig.recorder.reviewing);
        const QList<TStreamFileData> &frames = rig.recorder.frame_index;
        QCOMPARE(frames.size(), 302);
        for (int i = 0; i < frames.size(); ++i)
            QCOMPARE(frames[i].race_time, 1000u + 8u * quint32(358 + i));
        // The pictures are the camera's frames of those times.
        for (int i : {0, 1, 150, 301}) {
            // A negative number means that no frame number could be read from the picture. It is
            // checked before the cast to unsigned, which would turn it into a large, misleading
            // key.
            const qint64 number = TSyntheticFrameSource::FrameNumber(rig.recorder.FrameImage(i));
            QVERIFY2(number >= 0, qPrintable(QString::number(i)));
            // An unknown frame number makes the hash return 0, which never equals a kept frame's
            // race time, so a wrong picture fails here instead of passing unnoticed.
            QCOMPARE(rig.timeOfFrame.value(quint32(number)), frames[i].race_time);
        }
    }

    void captureEndsOnTenthBufferTick()
    {
        Rig rig;
        rig.ready();
        rig.recorder.StartStreaming();
        rig.frames(10);
        rig.recorder.StartCapture();
        rig.frames(10);
        for (int tick = 1; tick <= 9; ++tick)
            rig.recorder.RotateBuffers();
        // Nine ticks leave the capture running. The tenth ends it and starts processing without
        // any call to FinishCapture, which bounds a capture that nobody stops.
        QCOMPARE(rig.recorder.stream_state.load(), int(TVideoRecorder::Full));
        rig.recorder.RotateBuffers();
        QVERIFY(rig.recorder.processing);
        QVERIFY(QTest::qWaitFor([&] { return rig.recorder.reviewing; }, 60000));
    }

    void captureBeforeReadyIsIgnored()
    {
        Rig rig;
        rig.recorder.Open();
        rig.recorder.SetupCamera();
        // ready() is not used here on purpose: no frames were counted over a clock second and
        // StatusTick was not called, so the recorder is racing without being measured.
        rig.recorder.StartStreaming(); // the camera plays but is not measured yet
        QVERIFY(rig.recorder.racing);
        rig.frames(10);
        rig.recorder.StartCapture();
        QCOMPARE(rig.recorder.stream_state.load(), int(TVideoRecorder::Buffer1)); // still the ring buffer
        // With no capture under way there is nothing to process, so finishing must leave the
        // recorder idle.
        rig.recorder.FinishCapture();
        QVERIFY(!rig.recorder.processing);
    }

    void marksSitAtFirstFrameAfterWaveTime_data()
    {
        QTest::addColumn<QList<int>>("places");
        QTest::addColumn<QList<int>>("waves");
        QTest::addColumn<QList<int>>("markTimes");
        QTest::addColumn<int>("lastFinishFrameTime");
        // The mark goes on the first frame strictly later than the wave time. Frames lie 8 apart,
        // and 4000 and 4400 fall exactly on one, so they move on to 4008 and 4408; 4801 lies
        // between 4800 and 4808 and gets 4808.
        QTest::newRow("three finishers") << QList<int>{1, 2, 3} << QList<int>{4000, 4400, 4801}
                                         << QList<int>{4008, 4408, 4808} << 4808;
        QTest::newRow("unplaced skipped") << QList<int>{0, 1} << QList<int>{4000, 5000} << QList<int>{5008} << 5008;
        // The race has earlier frames, but only those from 3864 on were kept, so a finisher at
        // 3000 is marked on the first kept frame.
        QTest::newRow("before the first frame") << QList<int>{1} << QList<int>{3000} << QList<int>{3864} << 3864;
        // The last frame is at 6272: nothing lies after it, and the marking stops.
        QTest::newRow("at the last frame stops")
            << QList<int>{1, 2, 3} << QList<int>{4000, 6272, 4500} << QList<int>{4008} << 4008;
        QTest::newRow("no finishers") << QList<int>{} << QList<int>{} << QList<int>{} << 0;
    }

    void marksSitAtFirstFrameAfterWaveTime()
    {
        QFETCH(QList<int>, places);
        QFETCH(QList<int>, waves);
        QFETCH(QList<int>, markTimes);
        QFETCH(int, lastFinishFrameTime);
        Rig rig;
        rig.ready();
        rig.race();
        for (int i = 0; i < places.size(); ++i)
            rig.finishers << finisher(quint16(places[i]), quint32(waves[i]));
        QVERIFY(rig.processed());
        QList<int> got;
        // A mark holds a position in frame_index, not a time, so it is turned back into the race
        // time of that frame before comparing.
        for (const TVideoTriggerMark &m : rig.recorder.trigger_marks)
            got << int(rig.recorder.frame_index[m.frame].race_time);
        QCOMPARE(got, markTimes);
        QCOMPARE(int(rig.recorder.last_finish_frame_time), lastFinishFrameTime);
    }

    void saveWritesAviAndJpegStills()
    {
        Rig rig;
        rig.ready();
        // 400 captured frames run on to race time 7552, well past the expected end of the film, so
        // the cut after the last finisher really takes effect.
        rig.race(400);
        // Two finishers share place 3, so their stills would have the same name; the second is
        // expected with the suffix -2.
        rig.finishers << finisher(1, 4000, QStringLiteral("Ann Lee")) << finisher(2, 4400) << finisher(3, 4800)
                      << finisher(3, 4900);
        rig.recorder.pending_video_name = QStringLiteral("R12");
        QVERIFY(rig.processed());
        rig.recorder.Save();
        // Checked without returning to the event loop, so Save itself must set the flag. Otherwise
        // the wait below would end at once and the files would be read too early.
        QVERIFY(rig.recorder.converting);
        QVERIFY(QTest::qWaitFor([&] { return !rig.recorder.converting; }, 60000));

        const QString folder = TVideoRecorder::VideoRoot() + QStringLiteral("Club_One/2026-05-02/");
        // Up to one second after the last finisher's frame (4904): frames
        // from 3864 to 5896, that is race frames 358 to 612.
        const AviFacts avi = readAvi(folder + QStringLiteral("R12.avi"));
        QVERIFY(avi.ok);
        QVERIFY(avi.mjpeg);
        // The last mark is at 4904, so the limit is 5904. Frame 613 lies exactly on it and is left
        // out; frames 358 to 612 make 612 - 358 + 1 = 255.
        QCOMPARE(avi.packets, 255);
        QCOMPARE(avi.rate, 120.0);
        QCOMPARE(QSize(avi.width, avi.height), QSize(160, 120));
        QCOMPARE(rig.timeOfFrame.value(quint32(TSyntheticFrameSource::FrameNumber(avi.firstFrame))), 3864u);

        const QStringList stills{QStringLiteral("R12 - 1st.jpg"), QStringLiteral("R12 - 2nd.jpg"),
                                 QStringLiteral("R12 - 3rd.jpg"), QStringLiteral("R12 - 3rd-2.jpg")};
        for (const QString &name : stills) {
            QImageReader reader(folder + name);
            QCOMPARE(reader.format(), QByteArray("jpeg"));
            QCOMPARE(reader.read().size(), QSize(160, 120));
        }
        QVERIFY(!rig.recorder.reviewing);
        QCOMPARE(rig.recorder.still_files.size(), 4);
    }

    void exportWithoutFinishersOrNameStillWritesEveryFrame()
    {
        Rig rig;
        rig.ready();
        rig.race(40);
        QVERIFY(rig.processed());
        // The name is cleared only after processing, so Save meets an empty one. The clock then
        // reads 10:00 plus one second from ready() and three from race(), which gives the 10-00-04
        // in the expected file name.
        rig.recorder.pending_video_name.clear();
        rig.recorder.Save();
        QVERIFY(QTest::qWaitFor([&] { return !rig.recorder.converting; }, 60000));
        // An empty name falls back to the date and time.
        const AviFacts avi =
            readAvi(TVideoRecorder::VideoRoot() + QStringLiteral("Club_One/2026-05-02/2026-05-02 10-00-04.avi"));
        QVERIFY(avi.ok);
        // Without finishers there is no last mark to cut after, so each indexed frame goes into
        // the film. The check below keeps two zero counts from passing as equal.
        QCOMPARE(avi.packets, int(rig.recorder.frame_index.size()));
        QVERIFY(avi.packets > 0);
    }

    void aviRateFollowsFrameRate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("120") << 120.0 << true;
        QTest::newRow("29.97") << 29.97 << true;
        QTest::newRow("25") << 25.0 << true;
        QTest::newRow("1") << 1.0 << true;
        // The lowest rate accepted here is 1; a fraction below it is refused just like zero.
        QTest::newRow("0.5 refused") << 0.5 << false;
        QTest::newRow("0 refused") << 0.0 << false;
    }

    void aviRateFollowsFrameRate()
    {
        QFETCH(double, rate);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v.avi"));
        TVideoAviWriter writer;
        QCOMPARE(writer.Open(path, 160, 120, rate), accepted);
        if (!accepted) {
            // A refused rate must leave an explanation and no file, so a caller is not left with
            // an empty video on disk.
            QVERIFY(!writer.ErrorText().isEmpty());
            QVERIFY(!QFile::exists(path));
            return;
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // The writer takes pictures that are already JPEG encoded, so one image is encoded once
        // and written five times.
        TSyntheticFrameSource::MakeFrame(160, 120, 7).save(&buffer, "JPG");
        for (int i = 0; i < 5; ++i)
            QVERIFY(writer.WriteJpeg(jpeg));
        // The file is finished only by Close, so it has to succeed before the AVI is read back.
        QVERIFY(writer.Close());
        const AviFacts avi = readAvi(path);
        QCOMPARE(avi.packets, 5);
        QVERIFY2(qAbs(avi.rate - rate) < 0.001, qPrintable(QString::number(avi.rate)));
    }

    // What happens to a capture by the end of the processing and after.
    void saveAndDeleteDecisions_data()
    {
        // The setting joins two choices: 0 and 1 ask, 2 and 3 act by themselves; 0 and 2 stand for
        // saving, 1 and 3 for deleting.
        QTest::addColumn<int>("autoSave");
        QTest::addColumn<QString>("during"); // what the race screen does while processing
        QTest::addColumn<QString>("answer"); // answer to the Delete button's question
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("reviewAfter");
        QTest::newRow("auto save completed while processing") << 2 << "complete"
                                                              << "" << true << false;
        QTest::newRow("auto delete completed while processing") << 3 << "complete"
                                                                << "" << false << false;
        QTest::newRow("ask: nothing happens") << 0 << "complete"
                                              << "" << false << true;
        QTest::newRow("ask delete: nothing happens") << 1 << "complete"
                                                     << "" << false << true;
        // The setting says delete, but the next race begins streaming before this capture is dealt
        // with, and then the video is saved.
        QTest::newRow("next race streams: saved despite delete") << 3 << "stream"
                                                                 << "" << true << false;
        QTest::newRow("delete while processing") << 0 << "delete"
                                                 << "" << false << false;
        QTest::newRow("delete button answered No") << 0 << ""
                                                   << "No" << false << true;
        QTest::newRow("delete button answered Yes") << 0 << ""
                                                    << "Yes" << false << false;
    }

    void saveAndDeleteDecisions()
    {
        QFETCH(int, autoSave);
        QFETCH(QString, during);
        QFETCH(QString, answer);
        QFETCH(bool, saved);
        QFETCH(bool, reviewAfter);
        TRegForm->SetVideoAutoSave(autoSave);
        Rig rig;
        rig.ready();
        rig.race(60);
        rig.finishers << finisher(1, 4400);
        rig.recorder.pending_video_name = QStringLiteral("R7");
        // From here to the wait no events are processed, so the actions below meet the recorder
        // while `processing` is still set, however fast the work itself is.
        rig.recorder.FinishCapture();
        QVERIFY(rig.recorder.processing);
        if (during == QLatin1String("complete")) {
            rig.recorder.LoadFinishTimes();
            rig.recorder.CompleteRace();
        } else if (during == QLatin1String("stream")) {
            // Same end of race as in the branch above, followed at once by the next race's
            // streaming while the earlier capture is still being processed.
            rig.recorder.LoadFinishTimes();
            rig.recorder.CompleteRace();
            rig.recorder.StartStreaming();
        } else if (during == QLatin1String("delete")) {
            rig.recorder.Delete(false); // no question while processing
        }
        // A save follows the processing with a conversion of its own, so waiting for `processing`
        // alone could look for the AVI before it is written.
        QVERIFY(QTest::qWaitFor([&] { return !rig.recorder.processing && !rig.recorder.converting; }, 60000));
        if (!answer.isEmpty()) {
            QVERIFY(rig.recorder.reviewing);
            // The answer is queued first because Delete asks its question during the call. The
            // check on the shown texts proves that the question really came up.
            DialogGateway::addAnswer(QStringLiteral("clear video data without saving"), answer, 1);
            rig.recorder.Delete(false);
            QVERIFY(DialogGateway::shownTexts().join(QLatin1Char('\n')).contains(QStringLiteral("Are you sure")));
        }
        const QString avi = TVideoRecorder::VideoRoot() + QStringLiteral("Club_One/2026-05-02/R7.avi");
        QCOMPARE(QFile::exists(avi), saved);
        QCOMPARE(rig.recorder.reviewing, reviewAfter);
        if (during == QLatin1String("stream")) // streaming resumed after the conversion
            QVERIFY(rig.recorder.racing);
    }

    void closingWhileProcessingJoinsAndCleansUp()
    {
        Rig rig;
        rig.ready();
        // A long capture gives the processing plenty to do, so that Close meets it at work.
        rig.race(900);
        QSignalSpy reviews(&rig.recorder, &TVideoRecorder::reviewShown);
        rig.recorder.FinishCapture();
        QVERIFY(rig.recorder.processing);
        rig.recorder.Close();
        // Checked straight after Close with no turn of the event loop, so Close itself has to wind
        // the processing down before it returns.
        QVERIFY(!rig.recorder.processing);
        QVERIFY(!rig.camera->IsRunning());
        for (const char *name : {"buffer1.dat", "buffer2.dat", "buffer3.dat", "buffer.dat", "final.dat"})
            QVERIFY2(!QFile::exists(TVideoRecorder::TempFile(QLatin1String(name))), name);
        // The end of the cancelled run is never reported as a review.
        QCoreApplication::processEvents();
        // Delivers anything the cancelled run may have queued. Without it, a late review signal
        // would stay in the queue and the count of 0 would prove nothing.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(reviews.count(), 0);
        QVERIFY(!rig.recorder.reviewing);
    }

    void windowReviewStepsThroughFrames()
    {
        TvlmVideoForm form;
        auto camera = std::make_shared<TSyntheticFrameSource>(false);
        TVideoRecorder &r = *form.Recorder;
        r.ListSources = [camera] { return TVideoFrameSourceList{camera}; };
        quint32 time = 1;
        r.OnGetRaceTime = [&time] { return time; };
        r.OnGetFinishList = [] { return TriggerList{}; };
        r.Open();
        r.SetupCamera();
        camera->Emit(130);
        PlatformClock::advance(1000);
        r.StatusTick();
        r.StartStreaming();
        // The capture starts before any race frame has arrived, so only the three frames below are
        // in the review, numbered 0 to 2.
        r.StartCapture();
        for (int i = 0; i < 3; ++i) {
            time = 1000 + 8 * i;
            camera->Emit(1);
        }
        r.FinishCapture();
        QVERIFY(QTest::qWaitFor([&] { return r.reviewing; }, 60000));
        // The form is never shown, so isVisible() would be false for each control.
        // isVisibleTo(&form) tells whether the control would show if the form did.
        QVERIFY(form.TrackBar->isVisibleTo(&form));
        QCOMPARE(form.TrackBar->maximum(), 2);
        form.ButtonPrevFrameClick(); // at the first frame: nothing
        QCOMPARE(form.current_frame, 0);
        form.ButtonNextFrameClick();
        form.ButtonNextFrameClick();
        form.ButtonNextFrameClick(); // at the last frame: nothing
        QCOMPARE(form.current_frame, 2);
        QCOMPARE(form.TrackBar->value(), 2);
        // Moving the slider must move the review as well, the opposite direction to the buttons,
        // which moved the slider.
        form.TrackBar->setValue(1);
        QCOMPARE(form.current_frame, 1);
        form.ButtonPlayClick();
        QVERIFY(form.TimerPlay->isActive());
        // The timer's handler is called directly, so no real time has to pass. From frame 1, one
        // step reaches frame 2, the last, and a further tick can only stop the timer.
        form.TimerPlayTimer();
        form.TimerPlayTimer(); // the last frame stops the playback
        QCOMPARE(form.current_frame, 2);
        QVERIFY(!form.TimerPlay->isActive());
        QVERIFY(!form.ImagePreview->pixmap().isNull());
    }

    void configurationPanelChoosesCameraAndMode()
    {
        TRegForm->SetVideoDefaultCamera(true);
        TRegForm->SetVideoCameraName(QString());
        TRegForm->SetVideoCameraSize(QString());
        TvlmVideoForm form;
        auto other = std::make_shared<TSyntheticFrameSource>(false, QStringLiteral("Other Cam"));
        auto synthetic = std::make_shared<TSyntheticFrameSource>(false);
        form.Recorder->ListSources = [=] { return TVideoFrameSourceList{other, synthetic}; };
        form.ButtonConfigureClick();
        QVERIFY(form.GroupBoxConfiguration->isVisibleTo(&form));
        QVERIFY(!form.CheckBoxManualCamera->isChecked());
        QVERIFY(!form.ComboBoxCameraName->isVisibleTo(&form));

        // Ticking the manual choice sets the camera up again and lists the cameras.
        form.CheckBoxManualCamera->click();
        QVERIFY(!TRegForm->VideoDefaultCamera);
        // Two cameras and the "Select Camera" prompt at index 0 make three entries, so the
        // synthetic camera, second in the list, sits at index 2.
        QVERIFY(QTest::qWaitFor([&] { return form.ComboBoxCameraName->count() == 3; }, 20000));
        QCOMPARE(form.ComboBoxCameraName->itemText(0), QStringLiteral("Select Camera"));
        QCOMPARE(form.ComboBoxCameraName->itemText(2), TSyntheticFrameSource::DefaultName());
        QVERIFY(!form.Recorder->camera_found); // no camera chosen yet

        form.ComboBoxCameraName->setCurrentIndex(2);
        // setCurrentIndex does not emit activated(), which Qt sends only for a choice made by the
        // user, so the test emits it to reach the form's handler.
        emit form.ComboBoxCameraName->activated(2);
        QCOMPARE(TRegForm->VideoCameraName, TSyntheticFrameSource::DefaultName());
        QVERIFY(form.ComboBoxCameraSize->isVisibleTo(&form));
        QCOMPARE(form.ComboBoxCameraSize->itemText(0), QStringLiteral("Select Size and Framerate"));
        const int mode = form.ComboBoxCameraSize->findText(QStringLiteral("160x120 at 30FPS"));
        // findText gives -1 for a missing entry, and index 0 is the prompt, so only a value above
        // 0 is a real camera mode.
        QVERIFY(mode > 0);
        form.ComboBoxCameraSize->setCurrentIndex(mode);
        emit form.ComboBoxCameraSize->activated(mode);
        QCOMPARE(TRegForm->VideoCameraSize, QStringLiteral("160x120 at 30FPS"));

        // Closing the panel sets the chosen camera up, in the chosen mode.
        form.ButtonCloseConfigurationClick();
        QVERIFY(QTest::qWaitFor([&] { return form.Recorder->camera_found; }, 20000));
        QCOMPARE(form.Recorder->current_camera, std::shared_ptr<TVideoFrameSource>(synthetic));
        QCOMPARE(form.Recorder->mode.frameRate, 30.0);
        QVERIFY(synthetic->IsRunning());

        // "Select Camera" forgets the choice; a racing recorder hides Configure.
        emit form.ComboBoxCameraName->activated(0);
        QVERIFY(TRegForm->VideoCameraName.isEmpty());
        // The flag is set by hand and the timer's handler called directly, so this covers the
        // button's visibility without running a race.
        form.Recorder->racing = true;
        form.TimerCanConfigureTimer();
        QVERIFY(!form.ButtonConfigure->isVisibleTo(&form));
    }

    void autoSaveSettingShownNotChanged_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("saveSelected");
        QTest::newRow("0") << 0 << false << true;
        QTest::newRow("1") << 1 << false << false;
        QTest::newRow("2") << 2 << true << true;
        QTest::newRow("3") << 3 << true << false;
    }

    void autoSaveSettingShownNotChanged()
    {
        QFETCH(int, value);
        QFETCH(bool, ticked);
        QFETCH(bool, saveSelected);
        TRegForm->SetVideoAutoSave(value);
        TvlmVideoForm form;
        // Filling in the controls must not write the setting back, although changing a check box
        // or radio button from code can emit signals; the unchanged VideoAutoSave below guards
        // that.
        form.ShowAutoSave();
        QCOMPARE(form.CheckBoxAutoSave->isChecked(), ticked);
        QCOMPARE(form.RadioButtonSave->isChecked(), saveSelected);
        QCOMPARE(form.RadioButtonSave->isEnabled(), ticked);
        QCOMPARE(TRegForm->VideoAutoSave, value);
        // Ticking turns ask into automatic with the same action, and back.
        form.CheckBoxAutoSave->click();
        // Automatic is 2 above ask for the same action: from 0 the click gives 2, from 3 it gives
        // 1, so save stays save and delete stays delete.
        QCOMPARE(TRegForm->VideoAutoSave, ticked ? value - 2 : value + 2);
    }
};

VELMORA_TEST_MAIN(tst_FinishVideo)
#include "tst_finishvideo.moc"
