// packdaywriter FIRST COUNT RECORDS [DATE]
// Saves races FIRST .. FIRST + COUNT - 1 (ids "R" and the number, RECORDS time
// records each) into the day file of DATE (dd/mm/yyyy, 12/12/2026 when not
// given) below $HOME, one after the other, and prints "saved N" after each
// save that returned true.

#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: packdaywriter FIRST COUNT RECORDS [DATE]\n");
        return 2;
    }
    const int first = QByteArray(argv[1]).toInt();
    const int count = QByteArray(argv[2]).toInt();
    const int records = QByteArray(argv[3]).toInt();
    const QString date = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("12/12/2026");

    TvlmDrovoraFileConsolidatorForm store;
    for (int n = first; n < first + count; ++n) {
        s_race_info race;
        race.raceId = QStringLiteral("R%1").arg(n, 4, 10, QLatin1Char('0'));
        race.date = date;
        race.time = QStringLiteral("10:00:00");
        race.eventName = QStringLiteral("Crash run");
        for (int i = 1; i <= records; ++i) {
            auto r = NewTimeRecord();
            r->index = quint32(i);
            r->id = QString::number(1000 + i);
            r->athlete = QStringLiteral("Runner, number %1").arg(i);
            r->time = quint32(n * 1000 + i);
            race.timeRecords.append(r);
        }
        if (!store.SaveRaceToDayFile(race)) {
            std::fprintf(stdout, "failed %d\n", n);
            std::fflush(stdout);
            return 1;
        }
        std::fprintf(stdout, "saved %d\n", n);
        std::fflush(stdout);
    }
    return 0;
}
