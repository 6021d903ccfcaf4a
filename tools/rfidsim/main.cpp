// velmora-rfidsim --model R2000|FDY-8100U|Integrated|ZK105|"Integrated Fixed" [--link PATH]
// Prints the device path to list in VELMORA_SERIAL_PORTS, then reads lines
// from standard input: "tag <hex EPC> [antenna]" sends a tag report,
// "end" an end-of-cycle reply, "quit" ends.
#include "ReaderSimulator.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString modelText = QStringLiteral("R2000");
    QString link;
    // The bound leaves a value after each option, so an option standing last is ignored, as are
    // unknown arguments.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--model"))
            modelText = args[++i];
        else if (args[i] == QLatin1String("--link"))
            link = args[++i];
    }
    rfidsim::Model model;
    if (!rfidsim::modelFromText(modelText, model)) {
        std::fprintf(stderr, "unknown model %s\n", qPrintable(modelText));
        return 2;
    }
    rfidsim::ReaderSimulator sim(model);
    // Both failures set the simulator's error text. They exit with 1, an unknown model with 2.
    if (!sim.isOpen() || (!link.isEmpty() && !sim.createLink(link))) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.errorString()));
        return 1;
    }
    std::printf("%s\n", qPrintable(sim.devicePath()));
    // Standard output into a pipe is buffered in full, and the process stays in its event loop;
    // without the flush a script waiting for the path would not get it.
    std::fflush(stdout);

    // Standard input is watched by the same event loop that serves the pseudo-terminal, so waiting
    // for a line does not hold up the answers.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[512];
        // End of input ends the simulator just as "quit" does.
        if (!std::fgets(line, sizeof line, stdin)) {
            app.quit();
            return;
        }
        const QStringList words = QString::fromLatin1(line).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            return;
        // A missing antenna reads as an empty string and so becomes 0. "tag 3000AB 2" sends the
        // EPC bytes 30 00 AB from antenna 2.
        if (words[0] == QLatin1String("quit"))
            app.quit();
        else if (words[0] == QLatin1String("end"))
            sim.inject(sim.endOfCycle());
        else if (words[0] == QLatin1String("tag") && words.size() >= 2)
            sim.sendTags({QByteArray::fromHex(words[1].toLatin1())}, quint8(words.value(2).toUInt()));
    });
    return app.exec();
}
