// Dry-run aid: a hub's radio module on a pseudo-terminal. Point the program at
// it with VELMORA_SERIAL_PORTS=<printed path>.
#include "HubSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated timing hub radio module on a pseudo-terminal"));
    parser.addHelpOption();
    QCommandLineOption family900(QStringLiteral("900"), QStringLiteral("Simulate a 900 MHz module."));
    QCommandLineOption link(QStringLiteral("link"), QStringLiteral("Create a symbolic link to the device."),
                            QStringLiteral("path"));
    QCommandLineOption noHub(QStringLiteral("no-hub"), QStringLiteral("Do not answer Are You There."));
    QCommandLineOption failures(QStringLiteral("fail"), QStringLiteral("Fail the first N deliveries."),
                                QStringLiteral("n"));
    parser.addOptions({family900, link, noHub, failures});
    parser.process(app);

    hubsim::HubSimulator sim(parser.isSet(family900) ? hubsim::HubSimulator::Family900
                                                     : hubsim::HubSimulator::Family24);
    QTextStream out(stdout);
    if (!sim.isOpen()) {
        QTextStream(stderr) << "hubsim: " << sim.errorString() << Qt::endl;
        return 1;
    }
    if (parser.isSet(link) && !sim.createLink(parser.value(link))) {
        QTextStream(stderr) << "hubsim: " << sim.errorString() << Qt::endl;
        return 1;
    }
    sim.setAnswersHub(!parser.isSet(noHub));
    if (parser.isSet(failures))
        sim.setDeliveryFailures(parser.value(failures).toInt(), 1);
    QObject::connect(&sim, &hubsim::HubSimulator::atCommandReceived, [&out](const hubsim::HubSimulator::AtCommand &c) {
        out << "AT " << c.command << ' ' << c.parameter.toHex() << Qt::endl;
    });
    QObject::connect(&sim, &hubsim::HubSimulator::transmitReceived, [&out](const hubsim::HubSimulator::Transmit &t) {
        out << "TX id " << t.frameId << " to " << t.message.destination << " type " << t.message.type << " payload "
            << t.message.payload.toHex() << Qt::endl;
    });
    out << sim.devicePath() << Qt::endl;
    return app.exec();
}
