// Dry-run aid: a hub's radio module on a pseudo-terminal. Point the program at
// it with VELMORA_SERIAL_PORTS=<printed path>.
#include "ServiceUnits.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <memory>

// Sets up the simulator and its units from the options, then prints the device path and runs the
// event loop. Bad units and a device or link that can't be opened end it with code 1 before that.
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
    QCommandLineOption unitOption(QStringLiteral("unit"),
                                  QStringLiteral("A timing unit behind the hub: type:serial[:name] "
                                                 "(types 1, 2, 6, 7, 8, 14). Repeatable."),
                                  QStringLiteral("unit"));
    QCommandLineOption announceEvery(QStringLiteral("announce-every"),
                                     QStringLiteral("Units not yet claimed announce themselves every N ms."),
                                     QStringLiteral("ms"), QStringLiteral("2000"));
    QCommandLineOption bench(QStringLiteral("bench"),
                             QStringLiteral("Units as the service tool meets them: each has a bootloader and a "
                                            "configuration, and serial 0 is a unit still without a number."));
    parser.addOptions({family900, link, noHub, failures, unitOption, announceEvery, bench});
    parser.process(app);

    const bool onBench = parser.isSet(bench);
    const auto family = parser.isSet(family900) ? hubsim::HubSimulator::Family900 : hubsim::HubSimulator::Family24;
    // Owns the simulator in both modes. benchUnits is a second, typed pointer to the same object
    // for the calls only the service simulator has; it stays null without --bench and must not be
    // deleted.
    std::unique_ptr<hubsim::UnitSimulator> owned;
    hubsim::ServiceUnitSimulator *benchUnits = nullptr;
    if (onBench)
        owned.reset(benchUnits = new hubsim::ServiceUnitSimulator(family));
    else
        owned = std::make_unique<hubsim::UnitSimulator>(family);
    hubsim::UnitSimulator &sim = *owned;
    for (const QString &spec : parser.values(unitOption)) {
        // "2:1234:NORTH" is a gate with serial 1234 named NORTH; without the third part it is
        // named UNIT1234. A missing part reads as an empty string, which fails the number
        // conversion and is refused below.
        const QStringList parts = spec.split(QLatin1Char(':'));
        bool typeOk = false;
        bool serialOk = false;
        const int type = parts.value(0).toInt(&typeOk);
        const int serial = parts.value(1).toInt(&serialOk);
        // Serial 0 is allowed on the bench only, because elsewhere id 0 addresses all units.
        if (!typeOk || !serialOk || (serial == 0 && !onBench) || type < 0 || type > 15) {
            QTextStream(stderr) << "hubsim: bad unit " << spec << Qt::endl;
            return 1;
        }
        const QByteArray name =
            parts.size() > 2 ? parts.at(2).toLatin1() : QByteArray("UNIT") + QByteArray::number(serial);
        // Gates of a dry run synchronise with their neighbour as soon as they
        // are back in the race, so that the race screen's synchronisation ends.
        sim.addUnit(serial, uint8_t(type), name).reportsSynced = true;
        if (benchUnits) {
            // The bootloader version the service tool expects.
            benchUnits->addBootloader(serial, 0, 100);
            benchUnits->addConfiguration(serial);
        }
    }
    QTimer announcer;
    // The flags are read afresh on each tick, so a unit falls quiet once the program has claimed
    // it, and one added later would be included.
    QObject::connect(&announcer, &QTimer::timeout, &sim, [&sim] {
        for (int32_t serial : sim.serials()) {
            const hubsim::UnitSimulator::Unit *u = sim.unit(serial);
            // announce() doesn't check these flags itself and clears `off`, so without this test a
            // unit the program had shut down would come back on the next tick.
            if (u && !u->claimed && !u->silent && !u->off)
                sim.announce(serial);
        }
    });
    // Never faster than every 100 ms: 50 becomes 100, and so does text that is not a number, which
    // reads as 0.
    if (!sim.serials().isEmpty())
        announcer.start(qMax(100, parser.value(announceEvery).toInt()));
    QTextStream out(stdout);
    // The simulator opens its device while it is constructed, so this is where a failure to do so
    // is noticed.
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
    // Qt::endl flushes as well as ending the line, so a script reading this output through a pipe
    // sees each command as it happens.
    QObject::connect(&sim, &hubsim::HubSimulator::atCommandReceived, [&out](const hubsim::HubSimulator::AtCommand &c) {
        out << "AT " << c.command << ' ' << c.parameter.toHex() << Qt::endl;
    });
    QObject::connect(&sim, &hubsim::HubSimulator::transmitReceived, [&out](const hubsim::HubSimulator::Transmit &t) {
        out << "TX id " << t.frameId << " to " << t.message.destination << " type " << t.message.type << " payload "
            << t.message.payload.toHex() << Qt::endl;
    });
    // Printed last, when the units, the link and the logging are ready, so a script can wait for
    // this line before it starts the program.
    out << sim.devicePath() << Qt::endl;
    return app.exec();
}
