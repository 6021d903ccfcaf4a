// packdaywriter FIRST COUNT RECORDS [DATE [CHECKPOINTS]]
// Saves races FIRST .. FIRST + COUNT - 1 (ids "R" and the number, RECORDS time
// records each) into the day file of DATE (dd/mm/yyyy, 12/12/2026 when not
// given) below $HOME, one after the other, and prints "saved N" after each
// save that returned true. With CHECKPOINTS, four runners pass checkpoints 1
// .. CHECKPOINTS and the finish in turn, lap after lap, a tag of nobody
// passes the finish once after them, and the races are Pack races saved
// with valid times but without laps or places. With "lanes:N" in place of
// CHECKPOINTS the races are sprints of N lanes, record i in lane i, the last
// record a time of nobody. With TEAMS as well, runners 1001 and 1003 run for
// club North, 1002 and 1004 for South, all U12 M.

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
    const QByteArray mode = argc > 5 ? QByteArray(argv[5]) : QByteArray();
    const int lanes = mode.startsWith("lanes:") ? mode.mid(6).toInt() : 0;
    const int checkpoints = argc > 5 && lanes == 0 ? mode.toInt() : -1;
    const bool teams = argc > 6;

    TvlmDrovoraFileConsolidatorForm store;
    for (int n = first; n < first + count; ++n) {
        s_race_info race;
        race.raceId = QStringLiteral("R%1").arg(n, 4, 10, QLatin1Char('0'));
        race.date = date;
        race.time = QStringLiteral("10:00:00");
        race.eventName = QStringLiteral("Crash run");
        if (checkpoints >= 0)
            race.raceType = 1;
        race.laneCount = lanes;
        for (int i = 1; i <= records; ++i) {
            auto r = NewTimeRecord();
            r->index = quint32(i);
            r->id = QString::number(1000 + i);
            r->athlete = QStringLiteral("Runner, number %1").arg(i);
            r->time = quint32(n * 1000 + i);
            if (checkpoints >= 0) {
                const int runner = (i - 1) % 4, passing = (i - 1) / 4;
                const int point = passing % (checkpoints + 1);
                r->id = QString::number(1001 + runner);
                r->athlete = QStringLiteral("Runner %1").arg(1001 + runner);
                r->source = quint32(point == checkpoints ? 0 : point + 1);
                // Runner 1001 is the fastest, 1004 the slowest.
                r->time = quint32(60000 * (passing + 1) + 1000 * runner);
                r->waveTime = r->time;
                r->status = QStringLiteral("OK");
                if (teams) {
                    r->club = runner % 2 == 0 ? QStringLiteral("North") : QStringLiteral("South");
                    r->age = r->category = QStringLiteral("U12");
                    r->gender = QStringLiteral("M");
                }
            }
            if (lanes > 0) {
                r->lane = i;
                r->type = TRIGGER_GATE;
                r->time = r->waveTime = quint32(10000 + 500 * i);
                r->status = QStringLiteral("OK");
                if (i == records)
                    r->id = r->athlete = QString();
            }
            race.timeRecords.append(r);
        }
        if (checkpoints >= 0) {
            // A tag nobody was matched to, at the finish after the runners' first lap.
            auto r = NewTimeRecord();
            r->index = quint32(records + 1);
            r->rfid = QStringLiteral("E2001234");
            r->time = r->waveTime = 200000;
            r->status = QStringLiteral("OK");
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
