// Dry-run aid: a 201D or 301D timing box on a pseudo-terminal. Point the
// program at it with VELMORA_SERIAL_PORTS=<printed path>; each line typed on
// standard input sends one sample race.
#include "TimingBoxSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <unistd.h>

int main(int argc, char *argv[])
{
    // The notifier and the box's timed sending both run from this application's event loop, so
    // nothing goes out before exec().
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated 201D / 301D timing box on a pseudo-terminal"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("model"), QStringLiteral("201 or 301"));
    parser.process(app);
    // value(0) gives an empty string when no model was typed, so a missing argument ends in the
    // same message as a wrong one.
    const QString model = parser.positionalArguments().value(0);
    if (model != QLatin1String("201") && model != QLatin1String("301")) {
        QTextStream(stderr) << "timingbox: model must be 201 or 301" << Qt::endl;
        return 2;
    }
    timingbox::TimingBoxSimulator box;
    if (!box.isOpen()) {
        QTextStream(stderr) << "timingbox: " << box.errorString() << Qt::endl;
        return 1;
    }
    QTextStream out(stdout);
    // Qt::endl flushes, so a script reading this output through a pipe has the path at once.
    out << box.devicePath() << Qt::endl;

    int race = 0;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        // The text read is ignored: one read makes one race. End of input or a read error ends the
        // program.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        ++race;
        if (model == QLatin1String("201")) {
            timingbox::Printout p;
            // Race 7 becomes "007".
            p.raceNumber = QByteArray::number(race).rightJustified(3, '0');
            // The fields run place, minutes, seconds, hundredths, lane: the last entry is third
            // place in lane 2 with 0:13.05.
            p.results = {{1, 0, 12, 34, 3}, {2, 0, 12, 80, 1}, {3, 0, 13, 5, 2}};
            box.send(timingbox::PrintoutBytes(p), 120); // 1200 baud
        } else {
            timingbox::Record r;
            r.raceNumber = QByteArray::number(race);
            r.lanes = {{"1", "0:12.345", "L3"}, {"2", "0:12.800", "L1"}, {"3", "0:59.999", "L2"}};
            box.send(timingbox::RecordBytes(r));
        }
        out << "sent race " << race << Qt::endl;
    });
    return app.exec();
}
