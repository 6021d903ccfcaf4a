/*
 * Catches exceptions that escape event delivery and passes them, as a text report, to one handler
 * shared by the process. DeliverGuarded() and notify() follow the same path: without a handler
 * they rethrow, otherwise handOver() builds the report and calls the handler. The event then
 * counts as processed, and the program goes on.
 */
#include "platform/PlatformCrashReports.h"

#include <QDateTime>
#include <QEvent>
#include <QMetaEnum>
#include <QSysInfo>

#include <cstdlib>
#include <typeinfo>
#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace {

TCrashReportHandler &handlerSlot()
{
    static TCrashReportHandler handler;
    return handler;
}

QString typeName(const std::type_info &type)
{
#if defined(__GNUG__)
    int status = 0;
    // The returned buffer comes from malloc, so it must be released with free(); on failure the
    // raw type name is used instead.
    char *readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status == 0 && readable) {
        const QString name = QString::fromLatin1(readable);
        std::free(readable);
        return name;
    }
    std::free(readable);
#endif
    return QString::fromLatin1(type.name());
}

} // namespace

void SetCrashReportHandler(TCrashReportHandler handler)
{
    handlerSlot() = std::move(handler);
}

bool HasCrashReportHandler()
{
    return bool(handlerSlot());
}

TCrashReport MakeCrashReport(std::exception_ptr exception, const QObject *receiver, const QEvent *event)
{
    TCrashReport r;
    // Rethrowing is the way to get at the object behind an exception_ptr. A null pointer throws
    // nothing and leaves message and class empty.
    try {
        if (exception)
            std::rethrow_exception(exception);
    } catch (const std::exception &e) {
        r.message = QString::fromLocal8Bit(e.what());
        // typeid on the reference gives the actual type, such as std::runtime_error, not the
        // std::exception it was caught as.
        r.exceptionClass = typeName(typeid(e));
    } catch (...) {
        r.exceptionClass = QStringLiteral("unknown exception");
    }
    // Pads the key to 19 characters so that the colons line up.
    auto line = [](const char *key, const QString &value) {
        return QString::fromLatin1(key).leftJustified(19) + QStringLiteral(": ") + value + QStringLiteral("\r\n");
    };
    r.text += line("date/time", QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd, HH:mm:ss")));
    r.text += line("computer name", QSysInfo::machineHostName());
    r.text += line("operating system", QSysInfo::prettyProductName());
    r.text += line("executable", QCoreApplication::applicationFilePath());
    r.text += line("exception class", r.exceptionClass);
    r.text += line("exception message", r.message);
    r.text += QStringLiteral("\r\n");
    QString where;
    if (receiver)
        where = QString::fromLatin1(receiver->metaObject()->className()) + QStringLiteral(" \"") +
                receiver->objectName() + QLatin1Char('"');
    r.text += line("receiver", where);
    if (event) {
        const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
        // Null for event types without a name in the enum, such as custom ones; the number is
        // written then.
        const char *name = types.valueToKey(int(event->type()));
        r.text += line("event", name ? QString::fromLatin1(name) : QString::number(int(event->type())));
    }
    return r;
}

namespace {

// Call only with a handler installed and from within a catch block, as both callers do.
void handOver(std::exception_ptr exception, const QObject *receiver, const QEvent *event)
{
    const TCrashReport report = MakeCrashReport(exception, receiver, event);
    // The handler may itself fail; nothing of it may escape here.
    try {
        handlerSlot()(report);
    } catch (...) {
    }
}

} // namespace

bool DeliverGuarded(const std::function<bool()> &deliver, const QObject *receiver, const QEvent *event, bool *handled)
{
    try {
        const bool result = deliver();
        // Tells a true returned by `deliver` from the true that stands for a caught exception.
        // When the exception is thrown on, `handled` is left untouched.
        if (handled)
            *handled = false;
        return result;
    } catch (...) {
        if (!HasCrashReportHandler())
            throw;
        if (handled)
            *handled = true;
        handOver(std::current_exception(), receiver, event);
        return true;
    }
}

TPlatformApplication::TPlatformApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TPlatformApplication::notify(QObject *receiver, QEvent *event)
{
    // Every event passes here: no allocation on the way.
    try {
        // Called directly and not through DeliverGuarded(), whose std::function argument could
        // allocate for each event.
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (!HasCrashReportHandler())
            throw;
        handOver(std::current_exception(), receiver, event);
        return true;
    }
}
