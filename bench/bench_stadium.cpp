// Reads per second through the stadium's counting: each read counted, its
// row appended to the live list shown in a table view, and its line appended
// to the event's List.csv. Arguments: the reads already in the list (a long
// event day), and whether the view repaints after every single read (the
// worst case; reads of one burst share a repaint).
#include "core/Registry.h"
#include "platform/RegistryStore.h"
#include "rfid/StadiumEvent.h"
#include "rfid/vlmStadiumMain.h"

#include <QFile>
#include <QLineEdit>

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

// Opening an event: the stadium screen loads the event's Overview.csv, one
// row a minute (600 rows for 10 hours, 1,440 for a whole day), into its
// two charts. Argument: the rows.
static void BM_StadiumLoadDay(benchmark::State &state)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + QStringLiteral("/Documents")).toLocal8Bit());
    RegistryStore::instance().setLocation(QString());
    if (!TRegForm)
        TRegForm = new TTRegForm;
    TStadiumEvent files;
    files.EventName = QStringLiteral("Long Day");
    if (!files.SetEventPaths()) {
        state.SkipWithError("no event folder");
        return;
    }
    QByteArray overview = TStadiumEvent::OverviewHeader + "\r\n";
    int acc = 0;
    for (int m = 0; m < state.range(0); ++m) {
        const int in = 5 + m % 17, out = 3 + m % 13;
        acc += in - out;
        overview += QTime(0, 0).addSecs(m * 60).toString(QStringLiteral("hh:mm")).toLatin1() + ',' +
                    QByteArray::number(in) + ',' + QByteArray::number(out) + ',' + QByteArray::number(in + out) + ',' +
                    QByteArray::number(acc) + ",\r\n";
    }
    QFile f(files.OverviewFileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(overview) != overview.size()) {
        state.SkipWithError("cannot write Overview.csv");
        return;
    }
    f.close();
    TvlmStadium screen;
    screen.StartPeripheralsOnShow = false;
    for (auto _ : state) {
        screen.LoadedEventName.clear();
        screen.EditEventName->setText(files.EventName);
        screen.LoadEvent();
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = double(state.range(0));
}
BENCHMARK(BM_StadiumLoadDay)->Arg(600)->Arg(1440)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
