// Dry-run aid: several hubs on pseudo-terminals whose programs hear each
// other's station messages, as finish and checkpoint computers do over the
// radio. Start one program per printed path (each with its own HOME and
// computer name), then steer the air with control lines on standard input
// or from --control <file>:
//   loss <share>              share of station frames lost (0 to 1)
//   dup <share>               share of station frames delivered twice
//   delay <min-ms> <max-ms>   delivery delay of station frames
//   inject <hub> <code> <hex-payload> [destination]
//                             a station message heard by that hub's program
//   announce <hub> <serial>   a unit (--unit) announces itself
//   trigger <hub> <serial> <unit-time>
//   start <hub> <serial> <unit-time>   a start device fires
#include "StationRelay.h"
#include "UnitSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Carries out one control line, from the file or from standard input. The result is empty when the
// line was carried out, blank or a # comment; otherwise it is the error text to print.
QString runLine(hubsim::StationRelay &relay, std::vector<std::unique_ptr<hubsim::UnitSimulator>> &hubs,
                const QString &line)
{
    // simplified() also drops the line end that readLine leaves on, so the last word compares and
    // converts properly.
    const QStringList w = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.isEmpty() || w.first().startsWith(QLatin1Char('#')))
        return {};
    const QString cmd = w.first();
    // Gives null for a hub number out of range. The commands test this in their conditions, so
    // such a line ends in the "bad control line" branch and no null pointer is used.
    auto hubAt = [&](int i) -> hubsim::UnitSimulator * {
        const int n = w.value(i).toInt();
        return n >= 0 && n < int(hubs.size()) ? hubs[size_t(n)].get() : nullptr;
    };
    if (cmd == QLatin1String("loss") && w.size() == 2) {
        relay.setLoss(w[1].toDouble());
    } else if (cmd == QLatin1String("dup") && w.size() == 2) {
        relay.setDuplication(w[1].toDouble());
    } else if (cmd == QLatin1String("delay") && w.size() == 3) {
        relay.setDelay(w[1].toInt(), w[2].toInt());
    } else if (cmd == QLatin1String("inject") && w.size() >= 3 && hubAt(1)) {
        // The payload may be left out: value(3) is then empty and the message has no payload.
        // "inject 1 57 0a0b" gives hub 1 a message with code 57, two bytes and destination 0.
        const QByteArray payload = QByteArray::fromHex(w.value(3).toLatin1());
        relay.inject(w[1].toInt(), -1, w.size() > 4 ? int32_t(w[4].toLongLong()) : 0, uint8_t(w[2].toUInt()), payload);
    } else if (cmd == QLatin1String("announce") && w.size() == 3 && hubAt(1)) {
        // A serial the hub doesn't have is no error here: announce, like trigger and startTrigger
        // below, returns without sending anything.
        hubAt(1)->announce(int32_t(w[2].toLongLong()));
    } else if (cmd == QLatin1String("trigger") && w.size() == 4 && hubAt(1)) {
        hubAt(1)->trigger(int32_t(w[2].toLongLong()), w[3].toUInt());
    } else if (cmd == QLatin1String("start") && w.size() == 4 && hubAt(1)) {
        hubAt(1)->startTrigger(int32_t(w[2].toLongLong()), w[3].toUInt(), QByteArray());
    } else {
        return QStringLiteral("bad control line: ") + line;
    }
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated hubs relaying station messages between programs"));
    parser.addHelpOption();
    QCommandLineOption hubsOption(QStringLiteral("hubs"), QStringLiteral("Number of hubs (2 or 3)."),
                                  QStringLiteral("n"), QStringLiteral("2"));
    QCommandLineOption loss(QStringLiteral("loss"), QStringLiteral("Share of station frames lost."),
                            QStringLiteral("share"), QStringLiteral("0"));
    QCommandLineOption dup(QStringLiteral("dup"), QStringLiteral("Share of station frames delivered twice."),
                           QStringLiteral("share"), QStringLiteral("0"));
    QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Delivery delay, min:max ms."),
                             QStringLiteral("ms"), QStringLiteral("0:0"));
    QCommandLineOption unitOption(QStringLiteral("unit"),
                                  QStringLiteral("A unit behind a hub: hub:type:serial. Repeatable."),
                                  QStringLiteral("unit"));
    QCommandLineOption control(QStringLiteral("control"), QStringLiteral("Read control lines from a file."),
                               QStringLiteral("file"));
    parser.addOptions({hubsOption, loss, dup, delay, unitOption, control});
    parser.process(app);

    // Values outside the range are moved to its nearest end: 5 gives three hubs, and text that is
    // not a number reads as 0 and gives two.
    const int count = qBound(2, parser.value(hubsOption).toInt(), 3);
    hubsim::StationRelay relay;
    // The vector owns the hubs and the relay gets plain pointers to them. As each hub is allocated
    // on its own, those pointers stay valid when the vector grows.
    std::vector<std::unique_ptr<hubsim::UnitSimulator>> hubs;
    QTextStream out(stdout);
    for (int i = 0; i < count; ++i) {
        hubs.push_back(std::make_unique<hubsim::UnitSimulator>());
        if (!hubs.back()->isOpen()) {
            QTextStream(stderr) << "stationrelay: " << hubs.back()->errorString() << Qt::endl;
            return 1;
        }
        relay.addHub(hubs.back().get());
    }
    for (const QString &spec : parser.values(unitOption)) {
        const QStringList parts = spec.split(QLatin1Char(':'));
        const int hub = parts.value(0).toInt();
        // "1:2:1234" puts a gate with serial 1234 behind the second hub. Hubs count from 0, and a
        // serial that is 0 or not a number is refused.
        if (parts.size() != 3 || hub < 0 || hub >= count || parts[2].toInt() == 0) {
            QTextStream(stderr) << "stationrelay: bad unit " << spec << Qt::endl;
            return 1;
        }
        // With reportsSynced set, a gate follows its answer to a race start with a synchronised
        // message at once, without a real neighbour.
        hubs[size_t(hub)]
            ->addUnit(parts[2].toInt(), uint8_t(parts[1].toInt()), QByteArray("UNIT") + parts[2].toLatin1())
            .reportsSynced = true;
    }
    relay.setLoss(parser.value(loss).toDouble());
    relay.setDuplication(parser.value(dup).toDouble());
    const QStringList d = parser.value(delay).split(QLatin1Char(':'));
    // "20:80" gives a range; a single number such as "50" serves as both ends, for a fixed delay.
    relay.setDelay(d.value(0).toInt(), d.value(1, d.value(0)).toInt());
    QObject::connect(&relay, &hubsim::StationRelay::stationMessageSent, [&out](int from, const hubsim::AppMessage &m) {
        out << "STATION from " << from << " type " << m.type << " payload " << m.payload.toHex() << Qt::endl;
    });

    if (parser.isSet(control)) {
        QFile file(parser.value(control));
        if (!file.open(QIODevice::ReadOnly)) {
            QTextStream(stderr) << "stationrelay: cannot read " << file.fileName() << Qt::endl;
            return 1;
        }
        // The whole file is carried out once, before the event loop starts. A bad line is reported
        // and the rest still run.
        while (!file.atEnd()) {
            const QString error = runLine(relay, hubs, QString::fromUtf8(file.readLine()));
            if (!error.isEmpty())
                QTextStream(stderr) << error << Qt::endl;
        }
    }
    // The notifier lets the event loop wait for input and serve the hubs at the same time; a
    // blocking read here would stop them.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[1024];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            // At the end of input the descriptor stays readable, so the notifier would fire again
            // and again if left on. The hubs keep running without control input.
            input.setEnabled(false);
            return;
        }
        // A read can end in the middle of a line or hold several. The static buffer keeps the
        // unfinished part for the next read: "loss 0" followed by ".2" and a line end runs as
        // "loss 0.2".
        static QByteArray pending;
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString error = runLine(relay, hubs, QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
            if (!error.isEmpty())
                QTextStream(stderr) << error << Qt::endl;
        }
    });
    // The order of the paths gives the hub numbers: the first path printed is hub 0 in the control
    // lines.
    for (const auto &hub : hubs)
        out << hub->devicePath() << Qt::endl;
    return app.exec();
}
