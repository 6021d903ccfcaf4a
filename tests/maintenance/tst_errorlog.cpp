/*
 * Follows an exception from an event handler through DeliverGuarded() into the log file and,
 * unless its message is benign, into the report window. The helpers for report name, benign
 * messages and report text are tested on their own; the other tests throw and then read the log
 * back. Clock, dialogs, sending and the end of the program are replaced, so a test can run through
 * a crash report and carry on. One form serves the whole run, and init() resets the log and the
 * replaced parts before each test and each data row.
 */
#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "maintenance/vlmErrorLog.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformCrashReports.h"

#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QPlainTextEdit>
#include <QTimer>

#include <stdexcept>

namespace {

// A log that is absent or cannot be opened reads as empty, so the checks on its content fail
// instead of needing a case of their own.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An exception thrown in an event handler, caught where the event was delivered.
void throwInEventHandler(const std::string &message)
{
    // The object's name has to turn up in the log, where benignReportLetsTheProgramRun() looks for
    // it.
    QObject receiver;
    receiver.setObjectName(QStringLiteral("ButtonSave"));
    QEvent event(QEvent::MouseButtonRelease);
    // Starts as false, so the check below proves that DeliverGuarded() itself set it.
    bool handled = false;
    // The return type is spelled out because the body only throws; without it the lambda would
    // return void instead of bool.
    DeliverGuarded([&]() -> bool { throw std::runtime_error(message); }, &receiver, &event, &handled);
    // QVERIFY leaves only this helper when it fails. The calling test is marked as failed but runs
    // on.
    QVERIFY(handled);
}

// The line that closes a report, 147 characters long: 2 + 143 + 2. The tests compare it with the
// end of the log, so its length has to agree exactly with what the form writes.
const QByteArray Rule = "//" + QByteArray(143, '-') + "//";

} // namespace

class TestErrorLog : public QObject
{
    Q_OBJECT
    TTRegForm *m_settings = nullptr;
    TvlmErrorLogForm *m_form = nullptr;
    // Counts the calls to EndProgram: 0 shows that the program was left running, 1 that the report
    // ended it.
    int m_ended = 0;

    // The name is joined on without a separator, so the folder text has to end with one.
    QString logPath() const { return GetSharedUserDataFolder() + QStringLiteral("error_log.kde"); }

  private slots:
    void initTestCase()
    {
        // The centre id and club user set here come back in the name of the sent report, "1234
        // error log [desk1] - ...".
        m_settings = new TTRegForm;
        TRegForm = m_settings;
        TRegForm->SetCentreName(QStringLiteral("North South"));
        TRegForm->SetCentreID(QStringLiteral("1234"));
        TRegForm->SetClubUser(QStringLiteral("desk1"));
        m_form = new TvlmErrorLogForm;
        // Takes the place of ending the program, which would take the test run down with it.
        m_form->EndProgram = [this] { ++m_ended; };
    }

    void cleanupTestCase()
    {
        // The form goes first, and the global pointer is cleared before the object behind it is
        // deleted, so it never points at a deleted form.
        delete m_form;
        TRegForm = nullptr;
        delete m_settings;
    }

    void init()
    {
        // Reports are added to the log one after another. Removing it lets a test count the
        // reports in it exactly.
        QFile::remove(logPath());
        m_ended = 0;
        // A standing clock makes the report names predictable: 14:07:30 appears in them as 14-07.
        PlatformClock::setNow(QDateTime(QDate(2019, 5, 16), QTime(14, 7, 30)));
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        // A sender from an earlier row refers to that row's local variables, which are gone by
        // now. With no sender set, sending counts as failed, and the "sending fails" row relies on
        // that.
        m_form->SendReport = nullptr;
    }

    void cleanup() { PlatformClock::useSystem(); }

    void reportName_data()
    {
        QTest::addColumn<QString>("clubUser");
        QTest::addColumn<QString>("name");
        QTest::newRow("club user") << "desk1"
                                   << "1234 error log [desk1] - 2019-05-16 14-07.kde";
        QTest::newRow("no club user") << ""
                                      << "1234 error log - 2019-05-16 14-07.kde";
        // Only the slashes are replaced, each by an underscore, so the name cannot lead into
        // another folder; the dots stay.
        QTest::newRow("slash in the user") << "a/../b"
                                           << "1234 error log [a_.._b] - 2019-05-16 14-07.kde";
    }

    void reportName()
    {
        QFETCH(QString, clubUser);
        QFETCH(QString, name);
        // The seconds are dropped, not rounded: 14:07:59 still gives 14-07.
        QCOMPARE(TvlmErrorLogForm::MakeReportName(QStringLiteral("1234"), clubUser,
                                                  QDateTime(QDate(2019, 5, 16), QTime(14, 7, 59))),
                 name);
        // A centre id from the service too long for a file name: still one report file.
        const QString cut = TvlmErrorLogForm::MakeReportName(QString(300, QLatin1Char('9')), clubUser, QDateTime());
        // The time passed for this name is an invalid one, so the ending and the limit of 255
        // UTF-8 bytes must hold even without a usable date.
        QVERIFY2(cut.endsWith(QStringLiteral(".kde")) && cut.toUtf8().size() <= 255, qPrintable(cut));
    }

    void benign_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("benign");
        QTest::newRow("listed") << "Printing in progress." << true;
        // Passes without its full stop, whereas the message in the next row does not. The full
        // stop is therefore not simply ignored throughout.
        QTest::newRow("listed without full stop") << "Cannot make a visible window modal" << true;
        QTest::newRow("valid printer without full stop") << "Printer selected is not valid" << false;
        QTest::newRow("other letter case") << "printing in progress" << false;
        // This text is looked for anywhere in the message and in any letter case, unlike the
        // printing message in the row above.
        QTest::newRow("RPC inside, lower case") << "Call failed: the rpc server is unavailable now" << true;
        QTest::newRow("anything else") << "Access violation" << false;
    }

    void benign()
    {
        QFETCH(QString, message);
        QFETCH(bool, benign);
        QCOMPARE(TvlmErrorLogForm::IsBenignMessage(message), benign);
    }

    void reportTextLabels()
    {
        // The last argument is the raw crash report. Its lines before "exception message" move up
        // under the labels, and the rest of it belongs to the stack trace.
        const QString text = TvlmErrorLogForm::MakeReportText(
            QDateTime(QDate(2019, 5, 16), QTime(14, 7)), QStringLiteral("Velmora"), QStringLiteral("3.21.92.0"),
            QStringLiteral("North South"), QStringLiteral("vlmDrovoraForm"), QStringLiteral("boom"),
            QStringLiteral("head line\r\nexception message  : boom\r\nmore\r\n"));
        // Splitting at CR LF also checks the line ends: a lone line feed would leave two lines in
        // one entry and shift the indexes below.
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        QVERIFY(lines.at(0).startsWith(QStringLiteral("Time               : ")));
        QCOMPARE(lines.at(1), QStringLiteral("Origin             : Velmora"));
        QCOMPARE(lines.at(2), QStringLiteral("Version            : 3.21.92.0"));
        QCOMPARE(lines.at(3), QStringLiteral("Centre             : North South"));
        QCOMPARE(lines.at(4), QStringLiteral("Active Form        : vlmDrovoraForm"));
        QCOMPARE(lines.at(5), QString());
        // The crash report's header, up to "exception message".
        QCOMPARE(lines.at(6), QStringLiteral("head line"));
        QCOMPARE(lines.at(7), QString());
        // The message comes from its own argument and stands after the copied header, followed by
        // the trace.
        QCOMPARE(lines.at(8), QStringLiteral("Message            : boom"));
        QCOMPARE(lines.at(9), QStringLiteral("Stack Trace        :"));
        // "more" keeps its own line end, and three empty lines follow it.
        QVERIFY(text.endsWith(QStringLiteral("more\r\n\r\n\r\n\r\n")));
    }

    void benignReportLetsTheProgramRun()
    {
        throwInEventHandler("Printing in progress.");
        const QByteArray log = readAll(logPath());
        QVERIFY2(log.contains("Message            : Printing in progress.\r\n"), log.constData());
        QVERIFY(log.contains("exception message  : Printing in progress."));
        QVERIFY(log.contains("ButtonSave"));
        QVERIFY(log.contains("exception class    : std::runtime_error"));
        // With no window there is no description, so the heading is followed by empty lines and
        // the closing rule. The log entry is complete all the same.
        QVERIFY(log.endsWith("Description:\r\n\r\n\r\n\r\n" + Rule + "\r\n\r\n"));
        QVERIFY(!m_form->isVisible());
        QCOMPARE(m_ended, 0);
        QVERIFY(m_form->Recoverable);
        QVERIFY(!QFile::exists(m_form->ReportFileName));
        // Nothing sent, so no complaint about the connection.
        QVERIFY(DialogGateway::shownTexts().isEmpty());
    }

    void crashReportIsFinishedByTheUser_data()
    {
        QTest::addColumn<bool>("send");
        QTest::addColumn<bool>("sendWorks");
        QTest::newRow("sent") << true << true;
        // No sender is installed for this row, which is how the failure is brought about.
        QTest::newRow("sending fails") << true << false;
        QTest::newRow("not sent") << false << false;
    }

    void crashReportIsFinishedByTheUser()
    {
        QFETCH(bool, send);
        QFETCH(bool, sendWorks);
        // The answer is prepared in all three rows, though only "sending fails" may use it.
        DialogGateway::addAnswer(QStringLiteral("Could not connect to technical support"), QStringLiteral("OK"));
        QByteArray sentFile;
        QString sentName;
        if (sendWorks) {
            m_form->SendReport = [&](const QString &path, const QString &name, std::function<void(bool)> done) {
                // The file has to be read now, because the report file is gone once the form has
                // finished.
                sentFile = readAll(path);
                sentName = name;
                // Answers from the event loop, after SendReport has returned, as a real transfer
                // would. The callback is copied into the lambda since the parameter no longer
                // exists by then.
                QTimer::singleShot(0, m_form, [done] { done(true); });
            };
        }
        // The user describes what happened and closes the window.
        QTimer::singleShot(0, m_form, [this, send] {
            // Runs from the event loop once the window is up. The timer is started before the
            // exception is thrown, so it works even if showing the window holds up the code that
            // follows.
            QVERIFY(m_form->isVisible());
            QVERIFY(QFile::exists(m_form->ReportFileName));
            m_form->MemoDescription->setPlainText(QStringLiteral("Saving a race"));
            m_form->CheckBoxSend->setChecked(send);
            m_form->ButtonCloseClick();
        });
        throwInEventHandler("Division by zero");
        // The end may come only after the sender's delayed answer, so the event loop has to keep
        // running here.
        QTRY_VERIFY_WITH_TIMEOUT(m_ended == 1, 10000);
        QVERIFY(!m_form->isVisible());
        const QByteArray log = readAll(logPath());
        QVERIFY(log.contains("Message            : Division by zero\r\n"));
        QVERIFY(log.endsWith("Description:\r\n\r\nSaving a race\r\n\r\n" + Rule + "\r\n\r\n"));
        // The single report is removed in all three rows, sent or not; the text remains in the
        // log.
        QVERIFY(!QFile::exists(m_form->ReportFileName));
        const bool complaint =
            DialogGateway::shownTexts().join('\n').contains(QStringLiteral("Could not connect to technical support"));
        // True for one row only: "sent" gives true && false, "sending fails" true && true, "not
        // sent" false && true.
        QCOMPARE(complaint, send && !sendWorks);
        if (sendWorks) {
            QCOMPARE(sentName, QStringLiteral("1234 error log [desk1] - 2019-05-16 14-07.kde"));
            // The single report: the report once, then its description.
            QCOMPARE(sentFile.count("Message            :"), 1);
            QVERIFY(sentFile.endsWith("Saving a race\r\n\r\n" + Rule + "\r\n\r\n"));
        }
    }

    void twoReportsInOneMinuteShareTheSingleFile()
    {
        // The clock stands still, so both reports fall into the same minute and get the same name.
        // Both messages are benign, and the second must be added to the log without replacing the
        // first.
        throwInEventHandler("Printing in progress");
        throwInEventHandler("There is no default printer currently selected");
        const QByteArray log = readAll(logPath());
        QCOMPARE(log.count("Message            :"), 2);
        QCOMPARE(m_ended, 0);
    }
};

VELMORA_TEST_MAIN(TestErrorLog)
#include "tst_errorlog.moc"
