#include "web/vlmStatistics.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "platform/PlatformClock.h"
#include "radio/Unitdata.h"

#include <QDir>
#include <QFileInfo>

TvlmStats *vlmStats = nullptr;

TvlmStats::TvlmStats(QObject *owner) : QObject(owner) {}

TvlmStats::~TvlmStats() = default;

QString TvlmStats::GetStatisticsFileName(const QDateTime &date)
{
    const QString folder = GetCrossCountryFolder(date);
    const QString name = folder + QStringLiteral("statistics.dat");
    if (!QFileInfo::exists(name)) {
        // The folder getter creates only the last level; the first statistic
        // of a day must also create the day folder, or the day's usage is lost.
        QDir().mkpath(folder);
        clFile file;
        if (file.OpenCreate(name)) {
            file.WriteString("0,\r\nTime,Type,\r\n");
            file.Close();
        }
    }
    return name;
}

void TvlmStats::AddRaceStartStatistic(const QString &text, int unitType)
{
    AddStatistic(GetUnitTypeName(unitType) + QLatin1Char(' ') + text);
}

void TvlmStats::AddStatistic(const QString &text)
{
    const QDateTime now = PlatformClock::now();
    const QString time = now.toString(QStringLiteral("hh:mm:ss.zzz"));
    const QString name = GetStatisticsFileName(now);
    clFile file;
    if (!file.OpenAppend(name))
        return;
    // Not posted yet: the row and the file's first line say so ("0").
    const QString row = time + QLatin1Char(',') + text + QStringLiteral(",0,\r\n");
    file.WriteString(ToAnsi(row));
    file.Close();
}

QString TvlmStats::BuildUsageText(bool withRaceType)
{
    QString text;
    if (!TRegForm)
        return text;
    const TTRegForm &r = *TRegForm;
    if (withRaceType) {
        static const char *const names[7] = {"Sprint", "Pack", "Lanes", "RFID", "Split", "Stadium", "StadiumCP"};
        text += QLatin1Char('|');
        if (r.RFIDLayout >= 0 && r.RFIDLayout <= 6)
            text += QLatin1String(names[r.RFIDLayout]);
    }
    if (r.StartLineProcess) {
        static const char *const sources[3] = {"Web start line", "App start line", "Remote start line"};
        text += QLatin1Char('|');
        if (r.StartLineSource >= 0 && r.StartLineSource <= 2)
            text += QLatin1String(sources[r.StartLineSource]);
    }
    if (r.UseMemberDataFile)
        text += QStringLiteral("|Member file import");
    if (r.UseRaceList)
        text += QStringLiteral("|Race list");
    if (r.UseMeetManagerFile)
        text += QStringLiteral("|MM File");
    return text;
}
