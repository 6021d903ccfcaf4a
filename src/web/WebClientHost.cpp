#include "web/WebClientHost.h"

void WebClientHost::CleanJsonValue(QString &value)
{
    if (value.isEmpty())
        return;
    const QLatin1Char quote('"');
    if (value.startsWith(quote) && value.endsWith(quote)) {
        value = value.size() < 2 ? QString() : value.mid(1, value.size() - 2);
    } else if (value.startsWith(QLatin1String("\\\"")) && value.endsWith(QLatin1String("\\\""))) {
        value = value.size() < 4 ? QString() : value.mid(2, value.size() - 4);
    }
    if (value == QLatin1String("null"))
        value.clear();
}
