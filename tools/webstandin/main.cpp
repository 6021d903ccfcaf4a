// Runs the results-service stand-in on its own for a dry run of the program:
//   velmora-webstandin [--port N]
// prints "http://127.0.0.1:<port>/api/" and then one line per request.
#include "WebStandIn.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    quint16 port = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--port") && i + 1 < args.size()) {
            port = quint16(args.at(++i).toUInt());
        } else {
            QTextStream(stderr) << "usage: velmora-webstandin [--port N]" << Qt::endl;
            return 2;
        }
    }
    WebStandIn service;
    service.Verbose = true;
    if (service.start(port) == 0) {
        QTextStream(stderr) << "velmora-webstandin: cannot listen on 127.0.0.1:" << port << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << "http://127.0.0.1:" << service.port() << "/api/" << Qt::endl;
    return app.exec();
}
