/*
 * Checks, byte for byte, the statistics file that TvlmStats writes for one day. The clock is
 * pinned and the centre's details are put in the global TRegForm before the first statistic,
 * because the folder's path carries the centre name and the date, and the rows carry the time.
 * Cleanup returns the clock to system time.
 */
#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "platform/PlatformClock.h"
#include "web/vlmStatistics.h"

#include <QDir>
#include <QFile>

class TestStatistics : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase() { TRegForm = new TTRegForm; }
    void cleanupTestCase()
    {
        delete TRegForm;
        TRegForm = nullptr;
        PlatformClock::useSystem();
    }

    // The first statistic of a day creates the day's folder and the file's
    // two first lines; each statistic is one row, not posted yet.
    void rowsOfTheDay()
    {
        TRegForm->SetCentreName(QStringLiteral("North/South"));
        TRegForm->SetCentreSeason(QStringLiteral("2019"));
        PlatformClock::setNow(QDateTime(QDate(2019, 3, 9), QTime(7, 5, 3, 42)));
        TvlmStats stats;
        const QString folder = GetCrossCountryFolder(PlatformClock::now());
        // The slash in the centre name becomes an underscore, so the name adds no extra folder
        // level.
        QVERIFY(folder.contains(QStringLiteral("North_South")));
        QVERIFY(folder.contains(QStringLiteral("09-03-2019")));
        QVERIFY(!QDir(folder).exists() || !QFile::exists(folder + QStringLiteral("statistics.dat")));
        stats.AddStatistic(QStringLiteral("App Start"));
        // 61001 ms is one minute, one second and one millisecond, so 07:05:03.042 becomes
        // 07:06:04.043.
        PlatformClock::advance(61001);
        stats.AddStatistic(QStringLiteral("App Close"));
        QFile f(folder + QStringLiteral("statistics.dat"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("0,\r\nTime,Type,\r\n"
                                         "07:05:03.042,App Start,0,\r\n"
                                         "07:06:04.043,App Close,0,\r\n"));
    }
};

VELMORA_TEST_MAIN(TestStatistics)
#include "tst_statistics.moc"
