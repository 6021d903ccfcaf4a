#pragma once

#include "web/WebClientHost.h"
#include "web/vlmWebReports.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

struct s_unit_data;

// Hardware, feedback and usage reports to the results service, and the
// report files that keep hardware and feedback reports until they are
// posted. Reaches the service only through the client's WebClientHost.
class WebReports : public QObject
{
    Q_OBJECT
  public:
    WebReports(WebClientHost &host, QObject *parent);

    // The setting "Reserved - Do Not Change": when it is off no report is
    // sent and every report counts as posted.
    static bool IsReportPostingOn();
    // Writes the report at once to its file (the day's unit configuration
    // file of the report's date when the name is empty) and, when asked and
    // not yet uploaded, posts it; a post that succeeds marks the file.
    // `done` hears whether the report is posted.
    void SaveReport(const s_unit_upload &report, const QString &fileName = QString(), bool post = true,
                    TWebCallback done = {});
    // The timing-box and import screens' entry: SaveReport of the report
    // alone (their file name is not used).
    void SubmitDeviceReport(const s_unit_upload &report, const QString &fileName);
    // The report of a report file (the day's unit configuration file when
    // the name is empty); none when the file is missing or lacks uploaded,
    // date or version.
    std::unique_ptr<s_unit_upload> LoadReport(const QString &day, const QString &fileName = QString());
    // Posts one report. Reports go out one after another on their channel;
    // true when the service took it, or when posting is switched off.
    void PostReport(const s_unit_upload &report, TWebCallback done = {});
    // Posts the not yet posted report of a file and marks it posted. Without
    // a file name the day's hardware report (tried twice) and then its
    // feedback report, and the result is true; with one, true when it posted.
    void PostPendingReports(const QString &day, const QString &fileName = QString(), TWebCallback done = {});
    // Unit entry `index` from a timing unit's record and the caller's label.
    static void FillReportUnit(const s_unit_data *unit, s_unit_upload *report, int index, const QString &description);
    // The setup screen's names for the same two services: FillReportUnit,
    // and SaveReport of the report alone (posted when not yet uploaded,
    // written to the day's unit configuration file).
    void SetHardwareReportUnit(const s_unit_data *unit, s_unit_upload *report, int index, const QString &description);
    void SubmitHardwareReport(const s_unit_upload &report);
    // Stands for a comma inside report texts.
    static const QString CommaToken;
    // Commas as the comma token, quotes and lone backslashes escaped.
    static void EscapeReportText(QString &text);
    static void RestoreReportCommas(QString &text);
    // The report as its file keeps it (before encoding) and as it is posted.
    static QByteArray BuildReportText(const s_unit_upload &report);
    static QByteArray BuildReportBody(const s_unit_upload &report);

    // The reports' channel.
    TvlmWebRequest *hardwareJSON = nullptr;

  private:
    WebClientHost &m_host;
    // Report posts wait here for the report channel, one at a time, so that
    // a new report never abandons the one under way.
    struct TReportPost
    {
        QByteArray body;
        TWebCallback done;
    };
    QList<TReportPost> ReportQueue;
    bool ReportPostRunning = false;
    // Report files whose report is being posted.
    QStringList ReportsInFlight;
    void StartNextReportPost();
    bool WriteReportFile(const s_unit_upload &report, const QString &path);
    void MarkReportPosted(const s_unit_upload &report, const QString &path);
    void PostPendingReport(const QString &path, TWebCallback done);
};
