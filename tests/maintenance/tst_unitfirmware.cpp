/*
 * Runs the unit firmware writer and its update window against a simulated bootloader, and checks
 * each outcome in the simulated flash or in the frames sent. A test builds an image file, has
 * ReadFirmwareFile parse it, and hands the result to Start. Requests leave through the writer's
 * Send hook, which RadioUnit fills, and answers return through HandleAnswer from the event loop,
 * so a test must connect the unit before Start and keep the loop turning until Finished. The
 * static functions for chunks, progress and file checks are tested without a unit, and replies to
 * other radio traffic are caught at the frame sink.
 */
#include "TestSupport.h"

#include "FirmwareImageFile.h"
#include "SimFrames.h"
#include "UnitBootloader.h"
#include "WaitFor.h"
#include "maintenance/Encrypt.h"
#include "maintenance/UnitFirmwareWriter.h"
#include "maintenance/vlmUpdateUnit.h"
#include "radio/RadioMessageCodes.h"
#include "radio/Unitdata.h"
#include "radio/xbee_message.h"

#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

using hubsim::FirmwareImageFile;
using hubsim::UnitBootloader;

namespace {

// A unit behind a lossy radio: requests reach the bootloader model, its
// answers come back from the event loop; each way a frame may be lost.
struct RadioUnit
{
    UnitBootloader boot;
    double loss = 0;
    // The fixed seed gives the same series of draws in each run, though the timing of repeats
    // decides which frame meets which draw.
    QRandomGenerator random{7};
    // Counts the random losses in both directions; requests swallowed by dropFirst are not
    // included.
    int lost = 0;
    int dropFirst = 0; // requests lost before any other
    bool applicationAnswers = true;
    // Codes of requests as the writer sent them, recorded before any loss is decided, so repeats
    // and lost requests count too.
    QList<quint8> sent;

    // Decides the fate of one frame, and is asked once for a request and once for each answer.
    // With loss at 0 nothing is drawn from the generator; with 0.01 a draw below 0.01 loses the
    // frame.
    bool lose()
    {
        if (loss > 0 && random.generateDouble() < loss) {
            ++lost;
            return true;
        }
        return false;
    }

    // Replaces the writer's Send with a path into the bootloader model. The lambda keeps pointers
    // to this object and to the writer, so both must stay in place while requests are being sent.
    void connect(TUnitFirmwareWriter &writer)
    {
        TUnitFirmwareWriter *w = &writer;
        writer.Send = [this, w](quint8 code, const QByteArray &payload) {
            sent.append(code);
            // These losses come in strict order, which lets a test name exactly the requests that
            // vanish; the random loss applies only once they are used up.
            if (dropFirst > 0) {
                --dropFirst;
                return;
            }
            if (lose())
                return;
            QList<UnitBootloader::Answer> answers;
            // The model has first claim on a request. Only when it does not take the code can the
            // running application answer Are You There, so that answer stands for a unit that has
            // left its bootloader.
            if (!boot.take(code, payload, answers)) {
                if (code == MSG_ARE_YOU_THERE && applicationAnswers)
                    answers.append({MSG_I_AM_HERE, 0, QByteArray(32, char(0))});
            }
            for (const UnitBootloader::Answer &a : answers) {
                if (lose())
                    continue;
                // The first two payload bytes form a little-endian number: 0x34, 0x12 gives
                // 0x1234. A payload shorter than two bytes gives 0.
                const quint16 value =
                    a.payload.size() >= 2 ? quint16(quint8(a.payload[0]) | quint8(a.payload[1]) << 8) : 0;
                // The answer is queued, not delivered at once, because Send is still on the stack
                // here and HandleAnswer would otherwise run inside the writer's own sending step.
                // With the writer as context object, an answer still queued when the writer is
                // destroyed is dropped.
                QTimer::singleShot(0, w, [w, a, value] { w->HandleAnswer(a.type, a.second, value); });
            }
        };
    }
};

// Messages the program handed to the hub channel, as the hub reads them.
QList<hubsim::AppMessage> g_sent;

// Stands in for the port's frame sink. The sink is a plain function pointer and can carry no
// state, so the messages go to the file-wide g_sent, which a test has to clear before use.
bool captureFrame(xbee_port *link, int n)
{
    hubsim::FrameReader reader;
    // The four bytes skipped below are one of frame id, two of address and one of options; frames
    // of another API type are ignored.
    for (const hubsim::ApiFrame &f :
         reader.push(QByteArray(reinterpret_cast<const char *>(link->serialized.data()), n))) {
        // Transmit request of the 2.4 GHz family: frame id, address, options, data.
        if (f.api == 0x01)
            g_sent.append(hubsim::parseMessage(f.data.mid(4)));
    }
    return true;
}

// Fills n bytes that depend on position and seed: seed 1 starts 31, 44, 57. Since 13 is odd, all
// 256 byte values occur before the series repeats, so neighbouring 64-byte records differ and none
// of them is wholly 0xFF.
QByteArray pattern(int n, int seed)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char((i * 13 + seed * 31) & 0xFF));
    return b;
}

// The unit record given to Start. Its type and version 119 are the same values the gate tests pass
// to ReadFirmwareFile.
s_unit_data gateUnit()
{
    s_unit_data u = MakeBlankUnitRecord();
    u.serial = 4242;
    u.type = UNIT_TYPE_GATE;
    u.version = 119;
    return u;
}

} // namespace

// Qt Test runs each slot once per row of the function with the same name plus _data, so a slot
// must not rely on what an earlier row left behind. The temporary directory is shared by all of
// them.
class TestUnitFirmware : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Returns the path, or an empty string when saving failed. The default name is reused, so a
    // later save overwrites the earlier file; read an image before saving a different one.
    QString save(const FirmwareImageFile &f, const QString &name = QStringLiteral("fw.kdv"))
    {
        const QString path = m_dir.filePath(name);
        return f.save(path) ? path : QString();
    }

    // Runs the writer to its end; false when it did not end in time.
    static bool run(TUnitFirmwareWriter &writer, const TFirmwareImage &image, TUnitFirmwareWriter::Result &result)
    {
        bool ended = false;
        // Connected before Start, so that an end reported during Start itself is not missed.
        QObject::connect(&writer, &TUnitFirmwareWriter::Finished, &writer, [&](TUnitFirmwareWriter::Result r) {
            result = r;
            ended = true;
        });
        writer.Start(image, gateUnit());
        // The limit is two minutes, enough for the row that has to repeat lost frames. The result
        // is meaningful only when this returns true.
        return TestSupport::waitFor([&] { return ended; }, 120000);
    }

  private slots:
    void chunks_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QList<int>>("offsets");
        QTest::addColumn<QList<int>>("lengths");
        const char erased = char(clEncrypt::ErasedStored);
        // A chunk carries at most 61 bytes: 130 bytes split into 61 at 0, 61 at 61, and the
        // remaining 8 at 122.
        QTest::newRow("130 bytes") << QByteArray(130, '\x11') << QList<int>{0, 61, 122} << QList<int>{61, 61, 8};
        // Leading erased chunks are skipped, but the offsets of the rest stay relative to the
        // whole record, so the first one sent starts at 61 and not at 0.
        QTest::newRow("first chunk erased")
            << QByteArray(61, erased) + QByteArray(69, '\x11') << QList<int>{61, 122} << QList<int>{61, 8};
        // Once a chunk held data, every later chunk goes, erased or not.
        QTest::newRow("erased after data")
            << QByteArray(61, '\x11') + QByteArray(69, erased) << QList<int>{0, 61, 122} << QList<int>{61, 61, 8};
        QTest::newRow("all erased") << QByteArray(130, erased) << QList<int>{} << QList<int>{};
    }

    void chunks()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QList<int>, offsets);
        QFETCH(QList<int>, lengths);
        QList<int> gotOffsets, gotLengths;
        for (const TUnitFirmwareWriter::Chunk &c : TUnitFirmwareWriter::ChunksToSend(stored)) {
            gotOffsets << c.offset;
            gotLengths << c.length;
        }
        QCOMPARE(gotOffsets, offsets);
        QCOMPARE(gotLengths, lengths);
    }

    void progress_data()
    {
        QTest::addColumn<int>("counted");
        QTest::addColumn<QList<int>>("shown");
        // The first argument is a record number counted from 1, and the percentage covers the
        // records before it: with three counted, record 2 shows 1/3 as 33, record 3 shows 66, and
        // 4 means all are done. Number 0 also shows 0.
        QTest::newRow("three of five") << 3 << QList<int>{0, 0, 33, 66, 100};
        // With nothing to count the answer is 100 at once, which also keeps a division by zero out
        // of the calculation.
        QTest::newRow("nothing counted") << 0 << QList<int>{100, 100};
    }

    void progress()
    {
        QFETCH(int, counted);
        QFETCH(QList<int>, shown);
        for (int i = 0; i < shown.size(); ++i)
            QCOMPARE(TUnitFirmwareWriter::ProgressPercent(i, counted), shown.at(i));
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("unitType");
        QTest::addColumn<int>("unitVersion");
        QTest::addColumn<QString>("error"); // empty: accepted

        // With 64 bytes per record, the 256 bytes make four data records, hence the "of 4"
        // expected further down.
        FirmwareImageFile good(64);
        good.addImage(0, pattern(256, 1));
        good.addType(UNIT_TYPE_GATE);
        good.addVersion(205);
        QTest::newRow("good") << good.text() << int(UNIT_TYPE_GATE) << 119 << QString();
        QTest::newRow("blank lines at the end") << good.text(true) + "\r\n\r\n"
                                                << int(UNIT_TYPE_GATE) << 119 << QString();
        QTest::newRow("wrong type") << good.text() << int(UNIT_TYPE_TRIGGER) << 119
                                    << QStringLiteral("cannot be written into a");

        FirmwareImageFile v2(64);
        v2.addImage(0, pattern(64, 2));
        v2.addType(UNIT_TYPE_START_DEVICE_V2);
        // Versions are held in hundredths, so this row and the next sit on either side of the
        // limit: 200 is accepted for this file type and 199 is refused.
        QTest::newRow("start device v2 file in a start device 2.00")
            << v2.text() << int(UNIT_TYPE_START_DEVICE) << 200 << QString();
        QTest::newRow("start device v2 file in a start device 1.99")
            << v2.text() << int(UNIT_TYPE_START_DEVICE) << 199 << QStringLiteral("cannot be written into a");

        QByteArray badCheck = good.text();
        // Finds the end of the first data record's line and changes its last character. The swap
        // is sure to alter it, since '0' becomes '1' and anything else becomes '0'.
        const qsizetype firstEnd = badCheck.indexOf('\n', badCheck.indexOf(".R"));
        badCheck[firstEnd - 1] = badCheck.at(firstEnd - 1) == '0' ? '1' : '0';
        QTest::newRow("bad check") << badCheck << int(UNIT_TYPE_GATE) << 119 << QStringLiteral("Record 1 of 4");

        QByteArray cut = good.text();
        // Cuts the text 300 characters after the first data record begins, so the records
        // announced by the file cannot all be found.
        cut.truncate(cut.indexOf(".R") + 300);
        QTest::newRow("truncated") << cut << int(UNIT_TYPE_GATE) << 119 << QStringLiteral("is damaged or missing");

        FirmwareImageFile extra(64);
        // 192 bytes make three records while the file declares two. The third then turns up where
        // the reader expects an information record, which is why the message speaks of one.
        extra.addImage(0, pattern(192, 3));
        extra.setDeclaredCount(2);
        QTest::newRow("more records than counted")
            << extra.text() << int(UNIT_TYPE_GATE) << 119 << QStringLiteral("information record");

        QByteArray badType = good.text();
        const qsizetype t = badType.indexOf(".T");
        // Alters one character inside the type record. The refusal must blame the damaged record,
        // not report a wrong unit type.
        badType[t + 5] = badType.at(t + 5) == '0' ? '1' : '0';
        QTest::newRow("damaged type record")
            << badType << int(UNIT_TYPE_GATE) << 119 << QStringLiteral("information record");

        // Files that would erase the unit and write nothing.
        FirmwareImageFile noRecords(64);
        noRecords.addType(UNIT_TYPE_GATE);
        noRecords.addVersion(205);
        noRecords.addDescription(QStringLiteral("Gate"));
        QTest::newRow("no data records") << noRecords.text() << int(UNIT_TYPE_GATE) << 119
                                         << QStringLiteral("holds no firmware");
        FirmwareImageFile erased(64);
        // Three well-formed records holding nothing but 0xFF. They count as no firmware, just like
        // a file without data records.
        erased.addImage(0x0200, QByteArray(192, char(0xFF)));
        erased.addType(UNIT_TYPE_GATE);
        erased.addVersion(205);
        QTest::newRow("only erased records")
            << erased.text() << int(UNIT_TYPE_GATE) << 119 << QStringLiteral("holds no firmware");

        QTest::newRow("not a firmware file") << QByteArray("<html>Not found</html>\n") << int(UNIT_TYPE_GATE) << 119
                                             << QStringLiteral("does not seem to be a properly formatted");
    }

    void refusedFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, unitType);
        QFETCH(int, unitVersion);
        QFETCH(QString, error);
        const QString path = m_dir.filePath(QStringLiteral("check.kdv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        TFirmwareImage image;
        QString reason;
        const bool ok = TUnitFirmwareWriter::ReadFirmwareFile(path, unitType, unitVersion, image, reason);
        // Acceptance and the expected text are tied together: a row without text must be accepted.
        // For a refusal only a part of the reason is compared, so the wording around it may
        // change.
        QCOMPARE(ok, error.isEmpty());
        if (!error.isEmpty())
            QVERIFY2(reason.contains(error), qPrintable(reason));
    }

    void writesTheImage_data()
    {
        QTest::addColumn<double>("loss");
        QTest::addColumn<int>("programFailures");
        QTest::newRow("clean radio") << 0.0 << 0;
        QTest::newRow("1% frames lost") << 0.01 << 0;
        QTest::newRow("program fails twice") << 0.0 << 2;
    }

    void writesTheImage()
    {
        QFETCH(double, loss);
        QFETCH(int, programFailures);
        // 16 KB with erased stretches: records wholly erased, records that
        // begin erased, and the top of memory.
        FirmwareImageFile file(64);
        QByteArray image = pattern(16384, 5);
        // 640 bytes from 1024 are exactly ten whole records, and these are the ten missing from
        // the counts below.
        image.replace(1024, 640, QByteArray(640, char(0xFF)));
        // Covers 4106 to 4185: the last 54 bytes of one record and the first 26 of the next.
        // Neither is wholly erased, so both still have to be written.
        image.replace(4096 + 10, 80, QByteArray(80, char(0xFF)));
        file.addImage(0, image);
        // The 64 bytes end at 0xFFFE, one below the last address, and the start is not a multiple
        // of 64, so record addresses must be taken from the file and not worked out from an index.
        file.addRecord(0xFFBF, pattern(64, 9));
        file.addType(UNIT_TYPE_GATE);
        TFirmwareImage read;
        QString error;
        QVERIFY2(TUnitFirmwareWriter::ReadFirmwareFile(save(file), UNIT_TYPE_GATE, 119, read, error),
                 qPrintable(error));
        // 16384 / 64 = 256 records plus the one at the top make 257; less the ten erased ones, 247
        // count towards progress.
        QCOMPARE(read.countedRecords, 257 - 10);

        RadioUnit unit;
        unit.loss = loss;
        // The whole memory starts with foreign bytes. Erased records are never sent, so their
        // place matches the file only if the erase really cleared the old contents.
        unit.boot.setFlash(pattern(65536, 77)); // the old firmware
        unit.boot.failPrograms(programFailures);
        TUnitFirmwareWriter writer;
        // A short interval keeps the row with lost frames quick, since a lost request or answer
        // costs one wait before the repeat.
        writer.ResendIntervalMs = 15;
        unit.connect(writer);
        TUnitFirmwareWriter::Result result{};
        QVERIFY(run(writer, read, result));
        QCOMPARE(result, TUnitFirmwareWriter::Result::Done);
        QCOMPARE(writer.StateOfUnit(), TUnitFirmwareWriter::UnitState::Running);
        QVERIFY(!unit.boot.inBootloader());
        QVERIFY(unit.boot.flash() == file.memory());
        // The same memory the program's reader loads from the file.
        QByteArray loaded(clEncrypt::ImageSize, char(0));
        quint16 low = 0, high = 0, length = 0;
        clEncrypt reader;
        // Loads the same file through the second, independent reader; 0 means success. Both
        // readers must agree on the memory, compared over the first ImageSize bytes.
        QCOMPARE(reader.LoadImage(save(file), reinterpret_cast<quint8 *>(loaded.data()), low, high, length), 0);
        QVERIFY(unit.boot.flash().left(clEncrypt::ImageSize) == loaded);
        // A lower limit and not an exact count, because a lost answer may make the writer ask for
        // the erase again.
        QVERIFY(unit.boot.erases >= 1);
        QCOMPARE(unit.boot.programFailures, programFailures);
        // Exact counts hold only without loss, as repeats add requests. The lossy row must instead
        // show that a frame was in fact lost, or it would prove nothing.
        if (loss > 0) {
            QVERIFY2(unit.lost > 0, "no frame was lost: the loss was not exercised");
        } else {
            // Erased records send nothing; every other record is programmed once.
            QCOMPARE(unit.boot.programs, 257 - 10);
            QCOMPARE(unit.sent.count(MSG_BOOT_PROGRAM_FLASH), 257 - 10 + programFailures);
        }
    }

    // Entering and leaving the bootloader each take a pair of requests, a reboot and a question.
    // When the question goes unanswered, the writer must repeat the pair from the reboot on, since
    // it cannot tell which of the two was lost.
    void enteringAndLeavingRepeatInTurn()
    {
        FirmwareImageFile file(64);
        file.addImage(0, pattern(64, 1));
        TFirmwareImage read;
        QString error;
        // Type -1 with version 0 lets a file without a type record pass, as this one has none.
        QVERIFY(TUnitFirmwareWriter::ReadFirmwareFile(save(file), -1, 0, read, error));
        RadioUnit unit;
        unit.dropFirst = 2; // the first Reboot and Boot Version are lost
        TUnitFirmwareWriter writer;
        writer.ResendIntervalMs = 10;
        unit.connect(writer);
        // The application answers only the second Are You There.
        int areYouThere = 0;
        auto send = writer.Send;
        // Wraps the hook set by connect. The swallowed request is added to the sent list by hand
        // because the inner hook, which normally records it, is not reached; without that the
        // order checked at the end would have a gap.
        writer.Send = [&](quint8 code, const QByteArray &payload) {
            if (code == MSG_ARE_YOU_THERE && ++areYouThere == 1) {
                unit.sent.append(code);
                return;
            }
            send(code, payload);
        };
        TUnitFirmwareWriter::Result result{};
        QVERIFY(run(writer, read, result));
        QCOMPARE(result, TUnitFirmwareWriter::Result::Done);
        // The first pair is lost, the second gets through, and only then may the erase follow. An
        // erase any earlier would go to a unit not known to be in its bootloader.
        const QList<quint8> start = unit.sent.mid(0, 5);
        QCOMPARE(start,
                 (QList<quint8>{MSG_REBOOT, MSG_BOOT_VERSION, MSG_REBOOT, MSG_BOOT_VERSION, MSG_BOOT_ERASE_FLASH}));
        const QList<quint8> end = unit.sent.mid(unit.sent.size() - 4);
        QCOMPARE(end, (QList<quint8>{MSG_BOOT_REBOOT, MSG_ARE_YOU_THERE, MSG_BOOT_REBOOT, MSG_ARE_YOU_THERE}));
        QCOMPARE(areYouThere, 2);
    }

    void otherTrafficDuringAnUpdate_data()
    {
        // Going by the rows, -1 as sender or destination is this computer and 0 as destination is
        // everyone.
        QTest::addColumn<int>("sender");
        QTest::addColumn<int>("destination");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("reply"); // -1: none
        QTest::newRow("trigger of another unit") << 777 << -1 << int(MSG_TRIGGER) << int(MSG_TRIGGER_RECEIVED);
        QTest::newRow("race synced, to everyone") << 778 << 0 << int(MSG_RACE_SYNCED) << int(MSG_RACE_SYNC_RECEIVED);
        QTest::newRow("race not synced") << 779 << -1 << int(MSG_RACE_NOT_SYNCED) << int(MSG_RACE_NOT_SYNCED_RECEIVED);
        QTest::newRow("another computer's trigger") << 777 << 555 << int(MSG_TRIGGER) << -1;
        QTest::newRow("from this computer") << -1 << 0 << int(MSG_TRIGGER) << -1;
    }

    // Other units expect their acknowledgement even while the update window is handling radio
    // messages. Messages for another computer, or sent by this one, must get no reply, yet
    // HandleRadioMessage returns true for them as well.
    void otherTrafficDuringAnUpdate()
    {
        QFETCH(int, sender);
        QFETCH(int, destination);
        QFETCH(int, code);
        QFETCH(int, reply);
        g_sent.clear();
        // The sink is global, so the former one is kept and put back straight after the call. The
        // reply must therefore be sent within HandleRadioMessage itself; one sent later would not
        // be caught.
        const xbee_frame_sink_fn before = xbee_frame_sink;
        xbee_frame_sink = &captureFrame;
        TvlmUpdateUnitForm form;
        const QByteArray rf =
            hubsim::buildMessage(sender, destination, quint8(code), QByteArray("\x01\x02\x03\x04", 4));
        QVERIFY(form.HandleRadioMessage(nullptr, reinterpret_cast<const uint8_t *>(rf.constData()), int(rf.size()), 0,
                                        nullptr));
        xbee_frame_sink = before;
        if (reply < 0) {
            QVERIFY(g_sent.isEmpty());
            return;
        }
        QCOMPARE(g_sent.size(), 1);
        QCOMPARE(int(g_sent.first().type), reply);
        // The reply goes to the unit that sent the message, even when that message was addressed
        // to everyone, and carries no payload.
        QCOMPARE(g_sent.first().destination, sender);
        QVERIFY(g_sent.first().payload.isEmpty());
    }

    void boundedWaits_data()
    {
        QTest::addColumn<bool>("bootloaderAnswers");
        QTest::addColumn<int>("cancelAfterPrograms");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("state");
        QTest::newRow("silent unit") << false << -1 << int(TUnitFirmwareWriter::Result::NoAnswer)
                                     << int(TUnitFirmwareWriter::UnitState::Untouched);
        QTest::newRow("cancelled while writing") << true << 3 << int(TUnitFirmwareWriter::Result::Cancelled)
                                                 << int(TUnitFirmwareWriter::UnitState::InBootloader);
    }

    // Checks that an update which cannot go on still ends, and that the reported state tells
    // whether the unit was touched: a unit that never answered is Untouched, while one cancelled
    // part-way is left InBootloader.
    void boundedWaits()
    {
        QFETCH(bool, bootloaderAnswers);
        QFETCH(int, cancelAfterPrograms);
        QFETCH(int, result);
        QFETCH(int, state);
        FirmwareImageFile file(64);
        file.addImage(0, pattern(64 * 20, 2));
        TFirmwareImage read;
        QString error;
        QVERIFY(TUnitFirmwareWriter::ReadFirmwareFile(save(file), -1, 0, read, error));
        RadioUnit unit;
        TUnitFirmwareWriter writer;
        writer.ResendIntervalMs = 5;
        writer.MaxRepeats = 4;
        unit.connect(writer);
        // Replaces the hook so that requests are recorded but never reach the model, which makes
        // the unit silent from the first request.
        if (!bootloaderAnswers)
            writer.Send = [&](quint8 code, const QByteArray &) { unit.sent.append(code); };
        if (cancelAfterPrograms >= 0) {
            // Cancels from within the writer's own log signal, right after the third of 20 records
            // is confirmed. This depends on the log line's prefix; if that text changes, the
            // update runs to its end and the row fails.
            connect(&writer, &TUnitFirmwareWriter::Logged, &writer, [&](const QString &line) {
                if (line.startsWith(QLatin1String("ProgramMessageReceived")) &&
                    unit.boot.programs == cancelAfterPrograms)
                    writer.Cancel();
            });
        }
        TUnitFirmwareWriter::Result r{};
        QVERIFY(run(writer, read, r));
        QCOMPARE(int(r), result);
        QCOMPARE(int(writer.StateOfUnit()), state);
        if (!bootloaderAnswers)
            QCOMPARE(unit.sent.size(), 1 + writer.MaxRepeats);
        else
            QCOMPARE(unit.boot.programs, cancelAfterPrograms);
    }

    // A unit that stops answering during an update is reported by the
    // window within a few repeats, long before the walk gives up, with
    // Cancel at hand; when it answers again the step shows again and the
    // update ends.
    void windowSaysWhenTheUnitFallsSilent()
    {
        FirmwareImageFile file(64);
        file.addImage(0, pattern(64 * 4, 6));
        TFirmwareImage read;
        QString error;
        QVERIFY(TUnitFirmwareWriter::ReadFirmwareFile(save(file), -1, 0, read, error));
        TvlmUpdateUnitForm form;
        RadioUnit unit;
        // Puts the simulated radio in place of the Send hook of the window's own writer, so the
        // real window follows a simulated update.
        unit.connect(*form.Writer);
        form.Writer->ResendIntervalMs = 20;
        // At 20 ms each, 100000 repeats last over half an hour, far beyond the 10 seconds waited
        // below. The writer therefore cannot give up first, and the message must come from the
        // window during the silence.
        form.Writer->MaxRepeats = 100000;
        bool fellSilent = false;
        bool silent = false;
        const auto answering = form.Writer->Send;
        form.Writer->Send = [&](quint8 code, const QByteArray &payload) {
            // The unit falls silent once its first record is written.
            if (!fellSilent && unit.boot.programs == 1 && code == MSG_BOOT_DOWNLOAD_FLASH)
                fellSilent = silent = true;
            if (!silent)
                answering(code, payload);
        };
        bool ended = false;
        connect(form.Writer, &TUnitFirmwareWriter::Finished, &form, [&] { ended = true; });
        form.Writer->Start(read, gateUnit());
        QVERIFY2(TestSupport::waitFor([&] { return form.LabelInformation->text().contains("not answering"); }, 10000),
                 qPrintable(form.LabelInformation->text()));
        // The warning must leave the update going: the writer still runs and the user can cancel.
        QVERIFY(form.Writer->IsRunning());
        QVERIFY(form.ButtonCancel->isEnabled());
        silent = false; // answering again
        QVERIFY(TestSupport::waitFor([&] { return ended; }, 10000));
        // All four records arrive although the silence fell between the first and the second, so
        // the writer resumed where it stood and left no gap.
        QVERIFY(unit.boot.flash() == file.memory());
        QCOMPARE(form.Writer->StateOfUnit(), TUnitFirmwareWriter::UnitState::Running);
    }
};

// The test class is declared in this source file, so its generated meta-object code is included
// below, after the full class definition it needs.
VELMORA_TEST_MAIN(TestUnitFirmware)
#include "tst_unitfirmware.moc"
