// Dry-run aid: a remote-audio radio module on a pseudo-terminal. Point the
// program at it with VELMORA_SERIAL_PORTS=<printed path>; every command the
// programmer writes is printed with its time and, when stored, the channel
// frequency it sets.
#include "RemoteAudioSimulator.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    remoteaudio::RemoteAudioSimulator module;
    if (!module.isOpen()) {
        QTextStream(stderr) << "remoteaudio: " << module.errorString() << Qt::endl;
        return 1;
    }
    QTextStream out(stdout);
    out << module.devicePath() << Qt::endl;
    QObject::connect(&module, &remoteaudio::RemoteAudioSimulator::commandReceived, &app,
                     [&](const remoteaudio::Command &c) {
                         out << c.atMs << " ms " << c.text;
                         if (c.text == "@PRG_BURN_ROM")
                             out << " stored " << QString::number(module.storedFrequency(), 'f', 3) << " MHz";
                         out << Qt::endl;
                     });
    return app.exec();
}
