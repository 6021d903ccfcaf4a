// Reads per second through the stadium's counting: each read counted, its
// row appended to the live list shown in a table view, and its line appended
// to the event's List.csv. Arguments: the reads already in the list (a long
// event day), and whether the view repaints after every single read (the
// worst case; reads of one burst share a repaint).
#include "rfid/StadiumEvent.h"

#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

static void BM_StadiumReads(benchmark::State &state)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + QStringLiteral("/Documents")).toLocal8Bit());
    TStadiumEvent event;
    event.EventName = QStringLiteral("Bench");
    if (!event.SetEventPaths()) {
        state.SkipWithError("no event folder");
        return;
    }
    QTableView view;
    view.setModel(&event.List);
    view.resize(800, 600);
    view.show();
    const QDateTime start(QDate(2026, 12, 13), QTime(9, 0));
    int n = 0;
    auto read = [&] {
        s_tag t;
        t.Slot = n % 8;
        t.Tag = QStringLiteral("e2806894000050000000%1").arg(n % 5000, 4, 16, QLatin1Char('0'));
        QString source, direction;
        TStadiumEvent::GetSlotSourceAndDirection(t.Slot, source, direction);
        event.ProcessRead(t, source, direction, start.addMSecs(qint64(n) * 37));
        ++n;
    };
    for (int i = 0; i < state.range(0); ++i)
        read();
    for (auto _ : state) {
        read();
        if (state.range(1))
            QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StadiumReads)->Args({0, 0})->Args({0, 1})->Args({10000, 1})->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
