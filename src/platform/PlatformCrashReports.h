#pragma once

// Exceptions that escape an event handler are caught where the event was
// delivered and handed to one installed handler, which makes the program's
// error report; without a handler they travel on as before.

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

struct TCrashReport
{
    QString message;        // the exception's own text
    QString exceptionClass; // its type, as far as it is known
    // The whole report: a header of key lines (ending with the exception
    // class and message) followed by where it was caught.
    QString text;
};

using TCrashReportHandler = std::function<void(const TCrashReport &report)>;
void SetCrashReportHandler(TCrashReportHandler handler);
bool HasCrashReportHandler();

// Describes an exception caught while `receiver` handled an event.
TCrashReport MakeCrashReport(std::exception_ptr exception, const QObject *receiver, const QEvent *event);
// Runs `deliver`; an exception it throws goes to the handler (true is
// returned for it, false when no handler is installed: then it is thrown on).
bool DeliverGuarded(const std::function<bool()> &deliver, const QObject *receiver, const QEvent *event,
                    bool *handled = nullptr);

// The program's application object: every event goes through DeliverGuarded.
class TPlatformApplication : public QApplication
{
  public:
    TPlatformApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
