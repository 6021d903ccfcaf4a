#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Usage statistics: each statistic ("App Start", "App Close", ...) becomes a
// row of the day's statistics.dat with its time of day and whether it was
// posted to the results service, and is posted as a usage report.
//
// Posting never holds up the caller: the row is written at once as not
// posted ("0") and its flag becomes "1" when the post succeeds; a failed
// post sets the file's first line to "0,".
class TvlmStats : public QObject
{
    Q_OBJECT
  public:
    explicit TvlmStats(QObject *owner = nullptr);
    ~TvlmStats() override;

    // Appends "hh:mm:ss.zzz,<text>,<posted>," to today's file and posts the
    // statistic. A comma inside the text is kept in the file as the comma
    // token and posted as a comma.
    void AddStatistic(const QString &text);
    // A race start by a timing unit: the unit type's name, a blank and the text.
    void AddRaceStartStatistic(const QString &text, int unitType);
    // The configuration parts of the settings, each after a "|": the race
    // type (when asked), start-line source, member file, race list, MM file.
    static QString BuildUsageText(bool withRaceType);
    static QString GetUsageText();
    // Posts the rows of that day (a date text) not posted yet, then rewrites
    // the file with "1," and every row with its own flag. `done` runs when
    // the pass has ended (false when the day text is no date or the file
    // was left alone).
    void UploadPendingStatistics(const QString &dayText, std::function<void(bool)> done = {});
    // Posts one statistic as a usage report; `done` hears whether it went.
    void PostStatistic(const QString &dayText, const QString &timeText, const QString &text,
                       std::function<void(bool)> done = {});
    // That day's file name; a missing file is created with "0," and "Time,Type,".
    QString GetStatisticsFileName(const QDateTime &date);
    // Whether a statistic's own post is still under way (an upload pass
    // leaves its row to it).
    bool HasPostsInFlight() const { return !RowsInFlight.isEmpty(); }

  private:
    // Rows whose post is under way ("time,text" as in the file): an upload
    // pass leaves them to that post.
    QStringList RowsInFlight;
    bool UploadRunning = false;
    void MarkRowPosted(const QString &fileName, const QString &time, const QString &storedText);
    void MarkFileNotPosted(const QString &fileName);
};

extern TvlmStats *vlmStats;
