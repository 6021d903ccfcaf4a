// Throughput of the file helper: line reading of a 10 MB data file and the
// checksum, as bytes per second (shown by Google Benchmark as MB/s).
#include "core/Pc_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Two benchmarks read one shared sample file through clFile, and two run the checksum functions on
// a block in memory, so the cost of file access can be told from that of the arithmetic. Whichever
// file benchmark runs first has the sample written; the other reuses it.
constexpr qsizetype FileSize = 10 * 1024 * 1024;

// A file of record-like CSV lines, about 10 MB, written once.
const QString &sampleFile()
{
    // Static, so the directory and its file stay in place between benchmarks.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("sample.dat"));
        QByteArray content;
        // The loop overshoots FileSize by less than one line of some 60 bytes, so the 256 spare
        // bytes also hold the checksum and the buffer never grows.
        content.reserve(FileSize + 256);
        for (int i = 0; content.size() < FileSize; ++i)
            content += "12345," + QByteArray::number(i) + ",Firstname Surname,U14,F,Club Name,00:01:23.45,\r\n";
        // The checksum covers all the bytes before it, so it must be appended last.
        content.append(char(Crc8Block(FileCrcStart, content.constData(), content.size())));
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write the sample file");
        return p;
    }();
    return path;
}

void BM_ReadLineString(benchmark::State &state)
{
    const QString &path = sampleFile();
    qint64 bytes = 0;
    for (auto _ : state) {
        // A new clFile per pass starts again at the first line; opening it is therefore part of
        // the figure.
        clFile f;
        if (!f.OpenRead(path)) {
            state.SkipWithError("open failed");
            return;
        }
        QByteArray line;
        while (f.ReadLineString(line))
            bytes += line.size();
        benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadLineString)->Unit(benchmark::kMillisecond);

void BM_VerifyChecksum(benchmark::State &state)
{
    const QString &path = sampleFile();
    // Opened once, before the timing starts, unlike in the line reading.
    clFile f;
    if (!f.OpenRead(path)) {
        state.SkipWithError("open failed");
        return;
    }
    const qint64 size = f.GetSize();
    for (auto _ : state) {
        if (!f.VerifyChecksum()) {
            state.SkipWithError("checksum does not verify");
            return;
        }
    }
    state.SetBytesProcessed(size * state.iterations());
}
BENCHMARK(BM_VerifyChecksum)->Unit(benchmark::kMillisecond);

void BM_Crc8Block(benchmark::State &state)
{
    const QByteArray data(FileSize, 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc8Block(FileCrcStart, data.constData(), data.size()));
    state.SetBytesProcessed(qint64(data.size()) * state.iterations());
}
BENCHMARK(BM_Crc8Block)->Unit(benchmark::kMillisecond);

// Same data and start value as BM_Crc8Block, so the two rates compare directly.
void BM_Crc8UpdateByteByByte(benchmark::State &state)
{
    const QByteArray data(FileSize, 'x');
    for (auto _ : state) {
        quint8 crc = FileCrcStart;
        for (char c : data)
            crc = Crc8Update(crc, quint8(c));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(qint64(data.size()) * state.iterations());
}
BENCHMARK(BM_Crc8UpdateByteByByte)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
