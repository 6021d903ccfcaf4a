/*
 * Writes one critical log line naming the refused sender, or a general label when it has no name.
 */
#include "core/HandlerConnect.h"

#include <QtGlobal>

void ReportRefusedHandler(const QObject *sender)
{
    const QString name = sender ? sender->objectName() : QString();
    qCritical("velmora: %s was given no handler; it is left unconnected",
              qPrintable(name.isEmpty() ? QStringLiteral("a control") : name));
}
