// Time to write a full 64 KB firmware image into a unit through its
// bootloader: requests leave no faster than the hub link's send queue sends
// (one frame every 49 ms), every answer comes one simulated radio round trip
// later, and 1% of the frames each way are lost (the writer repeats after its
// 1 s resend period). Real time is measured; one run per setting.
#include "FirmwareImageFile.h"
#include "UnitBootloader.h"
#include "maintenance/UnitFirmwareWriter.h"
#include "radio/RadioMessageCodes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int QueueTickMs = 49;

void writeFullImage(benchmark::State &state)
{
    const int roundTripMs = int(state.range(0));
    const double loss = 0.01;
    QTemporaryDir dir;
    hubsim::FirmwareImageFile file(64);
    QByteArray image;
    for (int i = 0; i < 65472; ++i)
        image.append(char((i * 7 + i / 251) & 0xFF));
    file.addImage(0, image);
    const QString path = dir.filePath(QStringLiteral("full.kdv"));
    file.save(path);
    TFirmwareImage read;
    QString error;
    if (!TUnitFirmwareWriter::ReadFirmwareFile(path, -1, 0, read, error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    for (auto _ : state) {
        hubsim::UnitBootloader boot;
        QRandomGenerator random(11);
        TUnitFirmwareWriter writer;
        int requests = 0;
        int lost = 0;
        qint64 nextSlot = 0;
        QElapsedTimer clock;
        clock.start();
        writer.Send = [&](quint8 code, const QByteArray &payload) {
            ++requests;
            // The send queue's tick, then the trip to the unit and back.
            const qint64 now = clock.elapsed();
            const qint64 leaves = qMax(now, nextSlot);
            nextSlot = leaves + QueueTickMs;
            if (random.generateDouble() < loss) {
                ++lost;
                return;
            }
            QList<hubsim::UnitBootloader::Answer> answers;
            if (!boot.take(code, payload, answers) && code == MSG_ARE_YOU_THERE)
                answers.append({MSG_I_AM_HERE, 0, QByteArray(32, char(0))});
            for (const hubsim::UnitBootloader::Answer &a : answers) {
                if (random.generateDouble() < loss) {
                    ++lost;
                    continue;
                }
                const quint16 value =
                    a.payload.size() >= 2 ? quint16(quint8(a.payload[0]) | quint8(a.payload[1]) << 8) : 0;
                QTimer::singleShot(int(leaves - now) + roundTripMs, &writer,
                                   [&writer, a, value] { writer.HandleAnswer(a.type, a.second, value); });
            }
        };
        bool ended = false;
        QObject::connect(&writer, &TUnitFirmwareWriter::Finished, &writer, [&] { ended = true; });
        writer.Start(read, s_unit_data());
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(double(clock.elapsed()) / 1000.0);
        state.counters["requests"] = requests;
        state.counters["lost"] = lost;
        state.counters["flash_ok"] = boot.flash() == file.memory() ? 1 : 0;
    }
}

} // namespace

BENCHMARK(writeFullImage)->Arg(20)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
