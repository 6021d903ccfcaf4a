/*
 * Helpers for web replies: one strips the JSON quoting from a raw value in place, the other turns
 * a transport error text into a message for the user. Neither keeps state from one call to the
 * next.
 */
#include "web/WebClientHost.h"

void WebClientHost::CleanJsonValue(QString &value)
{
    if (value.isEmpty())
        return;
    const QLatin1Char quote('"');
    if (value.startsWith(quote) && value.endsWith(quote)) {
        // A lone quote matches as both start and end, hence the size test, which leaves it empty.
        // Only one pair is removed.
        value = value.size() < 2 ? QString() : value.mid(1, value.size() - 2);
    } else if (value.startsWith(QLatin1String("\\\"")) && value.endsWith(QLatin1String("\\\""))) {
        // Each escaped quote is two characters, so a value of 7 keeps its middle 3.
        value = value.size() < 4 ? QString() : value.mid(2, value.size() - 4);
    }
    // Tested after the quotes are gone, so a quoted null is emptied too.
    if (value == QLatin1String("null"))
        value.clear();
}

QString WebClientHost::GetWebErrorText(const QString &failure)
{
    static const QString checkPassword =
        QStringLiteral("\n\nCheck that your password is entered correctly in the web tab of the settings window.");
    // The texts are compared whole, so any difference in wording falls through to the general
    // message at the end.
    if (failure == QLatin1String("151: HTTP protocol error. 404 Not Found."))
        return QStringLiteral("Server error 404") + checkPassword;
    if (failure == QLatin1String("11004: [11004] Valid name, no data record (check DNS setup)") ||
        failure == QLatin1String("10060: [10060] Connection timed out") ||
        failure == QLatin1String("11001: [11001] Host not found"))
        return QStringLiteral("Could not connect to server. Velmora will be running off line for now. You can "
                              "connect later and then refresh the web connection from the settings window.");
    if (failure == QLatin1String("151: HTTP protocol error. 500 Internal Server Error."))
        return QStringLiteral("Server error 500") + checkPassword;
    if (failure == QLatin1String("10048: [10048] Address already in use"))
        return QStringLiteral("Port connection error.\n\nRetry connection or check firewall settings.");
    if (failure.isEmpty())
        return QStringLiteral("Unknown web error");
    return QStringLiteral("Web error:\n\n") + failure;
}
