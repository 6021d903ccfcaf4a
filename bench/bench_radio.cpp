// Radio receive road: frame assembly and dispatch throughput on the CPU, and
// the time from the last byte of a frame written to a pseudo-terminal to the
// call of the installed receive function through the hub channel.
#include "HubSimulator.h"

#include "radio/SerialXBEE_RealTime.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

// Kept at file level because the port callbacks below take no arguments and so can only reach the
// stream and its read position here.
std::vector<uint8_t> g_stream;
size_t g_pos = 0;
bool available()
{
    return g_pos < g_stream.size();
}
// Has no bounds check of its own: call it only after available() has returned true.
uint8_t readOne()
{
    return g_stream[g_pos++];
}

int g_messages = 0;
// Counts a message only when unpacking gives a positive result, but returns true either way.
bool unpackMessage(xbee_port *, const uint8_t *rf, int rfLength, uint16_t, const uint8_t *)
{
    xbee_message m;
    if (xbee_unpack_message(&m, rf, rfLength) > 0)
        ++g_messages;
    return true;
}

std::vector<uint8_t> streamOf(int frames, int payload)
{
    // The hex text becomes four bytes placed ahead of the message, whose payload is `payload`
    // copies of 'p'.
    const QByteArray one = hubsim::buildFrame(0x81, QByteArray::fromHex("12342800") +
                                                        hubsim::buildMessage(1234, -1, 11, QByteArray(payload, 'p')));
    std::vector<uint8_t> out;
    for (int i = 0; i < frames; ++i)
        out.insert(out.end(), one.begin(), one.end());
    return out;
}

void BM_AssembleAndDispatch(benchmark::State &state)
{
    const int frames = 1000;
    g_stream = streamOf(frames, int(state.range(0)));
    xbee_family = XBEE_FAMILY_24;
    xbee_message_receiver = unpackMessage;
    xbee_port port;
    port.bytes_available = available;
    port.read_byte = readOne;
    for (auto _ : state) {
        // Rewinding replays the same bytes; without it, available() would be false from the second
        // iteration on and the loop would time an empty stream.
        g_pos = 0;
        g_messages = 0;
        while (xbee_poll(&port)) {
        }
        benchmark::DoNotOptimize(g_messages);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_stream.size()));
    // kIsRate divides by the elapsed time: 50 iterations of 1000 frames in 0.5 s give 100000
    // frames per second.
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations()) * frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AssembleAndDispatch)->Arg(0)->Arg(32)->Arg(74);

bool g_arrived = false;
bool markArrival(xbee_port *, const uint8_t *, int, uint16_t, const uint8_t *)
{
    g_arrived = true;
    return true;
}

// Last byte on the pseudo-terminal to the receive function, through the
// channel's 1 ms receive timer.
void BM_PtyToReceiveFunction(benchmark::State &state)
{
    hubsim::HubSimulator sim;
    qputenv("VELMORA_SERIAL_PORTS", sim.devicePath().toLocal8Bit());
    TTSerial channel;
    InstallHubChannel(&channel);
    if (!channel.Connect(201, true)) {
        state.SkipWithError("cannot open the pseudo-terminal");
        return;
    }
    // Replaces the receiver that BM_AssembleAndDispatch leaves in this global.
    xbee_message_receiver = markArrival;
    const QByteArray frame = sim.receivePacket(hubsim::buildMessage(42, -1, 11, QByteArray(20, 'x')));
    for (auto _ : state) {
        // Cleared before the write, or the flag left by the previous frame would end the wait at
        // once.
        g_arrived = false;
        sim.inject(frame);
        // Started after inject() returns, so the write itself is not counted.
        const auto start = std::chrono::steady_clock::now();
        while (!g_arrived)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // Takes seconds, while the report is in microseconds: 0.0005 shows as 500.
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    channel.Close();
    // The channel is a local, so the installed pointer is dropped before it goes out of scope.
    InstallHubChannel(nullptr);
    qunsetenv("VELMORA_SERIAL_PORTS");
}
BENCHMARK(BM_PtyToReceiveFunction)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform when constructed; a value already
    // set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.radio=false"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
