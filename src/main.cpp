/*
 * Starts the Qt application, shows an empty 800 by 600 main window and returns the event loop's
 * exit code.
 */
#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_FILE_VERSION));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Velmora"));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
