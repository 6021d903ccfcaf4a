#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

// Usage statistics: each statistic ("App Start", "App Close", ...) becomes a
// row of the day's statistics.dat with its time of day and whether it was
// posted to the results service.
class TvlmStats : public QObject
{
    Q_OBJECT
  public:
    explicit TvlmStats(QObject *owner = nullptr);
    ~TvlmStats() override;

    // Appends "hh:mm:ss.zzz,<text>,<posted>," to today's file. Until the
    // results-service client exists nothing is posted, so rows are written as
    // not posted ("0") for the later upload of pending statistics.
    void AddStatistic(const QString &text);
    // A race start by a timing unit: the unit type's name, a blank and the text.
    void AddRaceStartStatistic(const QString &text, int unitType);
    // The configuration words appended to some statistics, each after a
    // "|": the race type when asked for, the start-line source, the member
    // file import, the race list and the Meet Manager file when they are on.
    static QString BuildUsageText(bool withRaceType);
    // That day's file name; a missing file is created with "0," and "Time,Type,".
    QString GetStatisticsFileName(const QDateTime &date);
};

extern TvlmStats *vlmStats;
