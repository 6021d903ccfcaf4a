#pragma once

// Error reports: an exception that escaped an event handler becomes a report
// appended to error_log.kde in the shared user-data folder and written alone
// to a file of its own, which the user may send to technical support with a
// description. Harmless messages (printer states and the like) are recorded
// without a window and the program keeps running; any other report ends it.

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QWidget;
class TClickImage;
struct TCrashReport;

class TvlmErrorLogForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TvlmErrorLogForm(QWidget *owner = nullptr);
    ~TvlmErrorLogForm() override;

    // "Centre ID error log [Club User] - YYYY-MM-DD HH-mm.kde".
    static QString MakeReportName(const QString &centreId, const QString &clubUser, const QDateTime &when);
    static bool IsBenignMessage(const QString &message);
    // The report text for one exception (without the description block).
    static QString MakeReportText(const QDateTime &when, const QString &origin, const QString &version,
                                  const QString &centre, const QString &activeForm, const QString &message,
                                  const QString &crashReport);
    // "Description:" block with the rule that closes every report.
    static QString MakeDescriptionBlock(const QString &description);

    // The handler the crash reports reach.
    void ReportException(const TCrashReport &report);
    void ButtonCloseClick();
    void ReportDone(bool sent);
    void FormShow();

    // Sends a report file to technical support (the cloud upload); calls
    // `done` with the outcome. Unset: sending fails and the user is told
    // where the log lies.
    std::function<void(const QString &path, const QString &name, std::function<void(bool)> done)> SendReport;
    // Ends the program after a report that is not recoverable.
    std::function<void()> EndProgram;

    QString ReportName;
    QString ReportFolder;
    QString LogFileName;
    QString ReportFileName;
    QString ReportText;
    bool Saved = false;
    bool Recoverable = false;

    QLabel *LabelMessage = nullptr;
    QWidget *PanelSaved = nullptr;
    QLabel *LabelSavedTo = nullptr;
    QLabel *LabelNotSaved = nullptr;
    QPlainTextEdit *MemoDescription = nullptr;
    QCheckBox *CheckBoxSend = nullptr;
    TClickImage *ButtonClose = nullptr;
    QWidget *PanelProgress = nullptr;
    QLabel *LabelProgress = nullptr;
    QProgressBar *ProgressBar = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

  private:
    bool m_busy = false;
};

extern TvlmErrorLogForm *vlmErrorLogForm;

// The address named when a report could not be sent.
QString TechnicalSupportAddress();
