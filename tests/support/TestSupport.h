#pragma once

#include <QApplication>
#include <QString>
#include <QtTest>

#include "WaitFor.h"

// Shared harness of every test executable.
namespace TestSupport {

// Gives the process its own temporary HOME, XDG folders and documents
// folder, so tests never touch a real user's data and can run in parallel.
// Call before the application object exists.
void prepareEnvironment();
// The temporary home of this test process.
QString homePath();
// Dialogs are answered from the script; an unanswered one fails the test.
void installDialogScripting();
// A file's whole content written (its folder made first); false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);
// A file's whole content; empty when it cannot be read.
QByteArray readFile(const QString &path);
// The visible widgets of `window` drawn over one of `buttons` (its caption
// buttons) that take the mouse there, as "name (class) over button"; empty
// when every button can be pressed.
QStringList widgetsCovering(const QWidget *window, const QList<const QWidget *> &buttons);

} // namespace TestSupport

// Use in place of QTEST_MAIN in every test executable.
#define VELMORA_TEST_MAIN(TestObject)                                                                                  \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        TestSupport::prepareEnvironment();                                                                             \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestSupport::installDialogScripting();                                                                         \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
