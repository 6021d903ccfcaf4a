/*
 * Drives report saving, posting and usage statistics through the global forms, while a WebStandIn
 * on the local machine records the requests and plays the answers. A report goes from
 * s_unit_upload to an encoded file and then to a JSON post; its uploaded field tells whether the
 * post has succeeded. Statistics take the same post path but live in a daily text file with a flag
 * per row. Results arrive by callback on the event loop, so tests must wait before they check.
 * Time comes from PlatformClock, which init() sets to a fixed moment before each test.
 */
#include "TestSupport.h"

#include "WebStandIn.h"
#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "radio/Unitdata.h"
#include "web/vlmStatistics.h"
#include "web/vlmWeb.h"
#include "web/vlmWebRequest.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTimer>

// Hardware, feedback and usage reports against the local stand-in of the
// results service: bodies, report files, pending posts and the statistics
// file.
namespace {

using TestSupport::readFile;

// Given to TRegForm as the centre's GUID in initTestCase() and expected again at the head of each
// posted body by bodyStart().
const QString Guid = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
// Reports and usage statistics are both posted here, so answers set for this path and requests
// counted on it cover the two kinds alike.
const QString PostPath = QStringLiteral("hardwareinfo/posthardwareinfo/");

// Creates the folder first, because init() removes the data folder before each test. A failed
// QVERIFY here leaves only this helper, not the calling test, though the failure is still
// recorded.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// The report text of a report file (its second line decoded).
QByteArray reportText(const QString &path)
{
    const QByteArray content = readFile(path);
    // The tag line is exactly 6 bytes with its CR LF, which is why the encoded part starts at
    // offset 6. On a bad file the returned text names the problem, so the caller's comparison
    // fails with a readable message.
    if (!content.startsWith("v1,,\r\n"))
        return "no tag line: " + content;
    const QByteArray line = content.mid(6);
    // One newline in total, and that one at the end, proves that the whole report sits on a single
    // line.
    if (!line.endsWith("\r\n") || line.count('\n') != 1)
        return "not one encoded line: " + line;
    return TvlmMemberDataForm::DecodeDataLine(line);
}

// The smallest report that the tests share, with no description, direction or units. Its values
// match the defaults of bodyStart(), so a change to one must be made in the other.
s_unit_upload baseReport()
{
    s_unit_upload r;
    r.uploaded = QStringLiteral("false");
    r.date = QStringLiteral("13-12-2026");
    r.time = QStringLiteral("09:15:00");
    r.position = QStringLiteral("Back Straight");
    r.version = QStringLiteral("1.2.3.4");
    r.rating = QStringLiteral("0");
    return r;
}

// Builds the body up to and including the Description key; callers append the JSON string and the
// closing brace. Comparisons are byte for byte, so key order, the blank after each colon and the
// unquoted rating all count.
QByteArray bodyStart(const QString &location = QStringLiteral("Back Straight"),
                     const QString &version = QStringLiteral("1.2.3.4"), const QString &rating = QStringLiteral("0"))
{
    return (QStringLiteral("{\"CentreGuid\": \"") + Guid +
            QStringLiteral("\",\"Date\": \"13-12-2026\",\"Time\": \"09:15:00\",\"Location\": \"") + location +
            QStringLiteral("\",\"Version\": \"") + version + QStringLiteral("\",\"Rating\": ") + rating +
            QStringLiteral(",\"Description\": "))
        .toUtf8();
}

} // namespace

class TestWebReports : public QObject
{
    Q_OBJECT

    WebStandIn Service;
    // Filled once by initTestCase(). init() points the form back to it, because a test may have
    // moved the form to a closed port.
    quint16 Port = 0;

    // Waits (with a deadline) for a callback and gives its result.
    struct Waiter
    {
        bool finished = false;
        bool result = false;
        int calls = 0;
        TWebCallback callback()
        {
            // The lambda keeps a pointer to this Waiter, so the Waiter must stay alive and at the
            // same address until the post has ended.
            return [this](bool ok) {
                finished = true;
                result = ok;
                ++calls;
            };
        }
    };
    static bool wait(Waiter &w, int deadlineMs = 20000)
    {
        // The QTRY macro contains a plain return, which a function returning bool cannot hold, so
        // it runs inside a void lambda. On a time-out only the lambda ends, and the return below
        // then gives false.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(w.finished, deadlineMs); }();
        // One more round of events gives a wrongly repeated callback the chance to show up in the
        // call count before it is checked.
        QCoreApplication::processEvents();
        if (w.calls != 1)
            qWarning("callback ran %d times", w.calls);
        return w.finished && w.calls == 1;
    }

    void pointAt(quint16 port)
    {
        // Scheme, host and port are set together, so that requests go over plain HTTP to the local
        // machine.
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(port);
    }

    // A port on which nothing listens: the service is down.
    static quint16 closedPort()
    {
        // Listening makes the system pick a free port. The probe closes when it goes out of scope,
        // after its port number has been read, so a connection to that port is then refused. If
        // listening fails, port 1 is used instead.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return 1;
        return probe.serverPort();
    }

    // Leaves out requests to other paths. Callers index the list to check the order in which posts
    // went out.
    QList<QByteArray> postedBodies() const
    {
        QList<QByteArray> bodies;
        for (const WebStandIn::Request &r : Service.requestsTo(PostPath))
            bodies << r.body;
        return bodies;
    }

    // Text that is not valid JSON gives an empty object and a warning, so the isEmpty() check or
    // the value comparisons of the caller fail rather than crash.
    static QJsonObject parse(const QByteArray &body)
    {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError)
            qWarning("not JSON: %s", body.constData());
        return doc.object();
    }

    // The name depends on the current PlatformClock date, so call this after the clock has been
    // set.
    QString statsFile() const { return vlmStats->GetStatisticsFileName(PlatformClock::now()); }

  private slots:
    void initTestCase()
    {
        // TRegForm must exist before pointAt() and the setters run, since they write straight
        // through the global pointer.
        TRegForm = new TTRegForm;
        TRegForm->SetCentreName(QStringLiteral("North"));
        TRegForm->SetCentreSeason(QStringLiteral("2026"));
        TRegForm->SetCentreGUID(Guid);
        vlmWebForm = new TvlmWebForm;
        vlmStats = new TvlmStats;
        Port = Service.start();
        QVERIFY(Port != 0);
        pointAt(Port);
    }

    void cleanupTestCase()
    {
        // The globals are deleted in the reverse order of their creation and set to null, so no
        // dangling pointer is left. The clock goes back to system time last.
        delete vlmStats;
        vlmStats = nullptr;
        delete vlmWebForm;
        vlmWebForm = nullptr;
        delete TRegForm;
        TRegForm = nullptr;
        PlatformClock::useSystem();
    }

    // Runs before each test and also before each data row, so rows cannot see one another's
    // requests, answers or error text.
    void init()
    {
        // The 250 ms appear in statistics rows as 09:15:00.250. Reports do not show them, because
        // baseReport() carries its own time text.
        PlatformClock::setNow(QDateTime(QDate(2026, 12, 13), QTime(9, 15, 0, 250)));
        // True means that posting is switched on; the tests that need it off set it to false
        // themselves.
        TRegForm->ReservedDoNotChange = true;
        pointAt(Port);
        Service.clearAnswers();
        Service.clearRequests();
        vlmWebForm->LastErrorText.clear();
        // The tests use the same date and so the same file names. A file left by an earlier test
        // would add rows or pending reports to the next one.
        QDir(GetCurrentPackFolder()).removeRecursively();
    }

    void escapeReportText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        // The report file is a comma-separated list of names and values, so a comma inside a value
        // must become a token or it would split the value in two.
        QTest::newRow("comma between words") << "left,right"
                                             << "left[!comma1]right";
        QTest::newRow("final comma") << "end,"
                                     << "end[!comma1]";
        QTest::newRow("quote") << "a \"b\" c"
                               << "a \\\"b\\\" c";
        // A quote that already has a backslash in front is left alone, so escaping does not add a
        // second one.
        QTest::newRow("quote already escaped") << "a \\\"b"
                                               << "a \\\"b";
        QTest::newRow("leading quote") << "\"x"
                                       << "\\\"x";
        // A single backslash at the end must be doubled, or it would escape the closing quote of
        // the JSON string.
        QTest::newRow("trailing backslash") << "x\\"
                                            << "x\\\\";
        QTest::newRow("backslash pair") << "a\\\\b"
                                        << "a\\\\\\b";
        QTest::newRow("plain") << "Velmora Feedback - fine"
                               << "Velmora Feedback - fine";
    }
    void escapeReportText()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QString out = text;
        WebReports::EscapeReportText(out);
        QCOMPARE(out, escaped);
        // Restoring gives the commas back and nothing else.
        QString restored = out;
        // Only the comma token is undone. The backslashes stay, which is why the expected text is
        // built from the escaped column and not from the original.
        WebReports::RestoreReportCommas(restored);
        QString expected = escaped;
        expected.replace(QStringLiteral("[!comma1]"), QStringLiteral(","));
        QCOMPARE(restored, expected);
    }

    void fillReportUnit()
    {
        s_unit_data unit;
        const char id[] = "GATE-7";
        // The -1 leaves out the terminating null, so just the six characters of GATE-7 are copied
        // into the id array.
        std::copy(id, id + sizeof id - 1, unit.id.begin());
        unit.serial = 40321;
        unit.version = 102;
        unit.battery = 87;
        unit.reception = 64;
        s_unit_upload report;
        // Slot 45 is the last valid one, as the refused call with 46 further down shows.
        WebReports::FillReportUnit(&unit, &report, 45, QStringLiteral("Lane 3"));
        QCOMPARE(report.units[45].description, QStringLiteral("Lane 3"));
        QCOMPARE(report.units[45].id, QStringLiteral("GATE-7"));
        QCOMPARE(report.units[45].serial, QStringLiteral("40321"));
        // The version number is in hundredths: 102 gives 1 before the point and 02 after it, with
        // the leading zero kept.
        QCOMPARE(report.units[45].version, QStringLiteral("V1.02"));
        QCOMPARE(report.units[45].battery, QStringLiteral("87"));
        QCOMPARE(report.units[45].reception, QStringLiteral("64"));
        // Out of range or without a record nothing changes.
        const s_unit_upload before = report;
        // Index 46 is one past the end, -1 is below the start, and the last call has a valid index
        // but no source record. Each must leave the report exactly as it was.
        WebReports::FillReportUnit(&unit, &report, 46, QStringLiteral("x"));
        WebReports::FillReportUnit(&unit, &report, -1, QStringLiteral("x"));
        WebReports::FillReportUnit(nullptr, &report, 0, QStringLiteral("x"));
        QVERIFY(report == before);
    }

    // The report file: tag line, one encoded line holding the pairs in
    // their order, and the same report back from LoadReport.
    void reportFileRoundTrip()
    {
        s_unit_upload report = baseReport();
        // Holds each kind of character that needs care: commas, quotes, a real line break and a
        // typed backslash followed by n.
        report.description = QStringLiteral("Fast, \"dry\" track,\r\nback \\n ok");
        report.gated_direction = QStringLiteral("true");
        report.units[0] = {QStringLiteral("USB Unit"), QStringLiteral("HUB"), QStringLiteral("100"),
                           QStringLiteral("V2.05"),    QStringLiteral("101"), QStringLiteral("100")};
        report.units[3] = {QStringLiteral("Lane 1"), QStringLiteral("G,1"), QStringLiteral("4411"),
                           QStringLiteral("V1.02"),  QStringLiteral("80"),  QStringLiteral("55")};
        Waiter w;
        // The third argument asks for a post. With false the report is only filed, the callback
        // gives false and no request goes out. An empty path selects the day's hardware file.
        vlmWebForm->SaveReport(report, QString(), false, w.callback());
        QVERIFY(wait(w));
        QVERIFY(!w.result);
        QVERIFY(Service.requests().isEmpty());
        const QString path = GetUnitConfigurationFileName(QStringLiteral("13-12-2026"));
        // The line break is stored as the four characters \r\n, which keeps the report on one
        // line, while the typed \n gets a second backslash so that the two stay apart. Slots 0 and
        // 3 are written with their index, and the empty slots leave no pairs.
        QCOMPARE(reportText(path),
                 QByteArray("uploaded,false,date,13-12-2026,time,09:15:00,position,Back Straight,version,1.2.3.4,"
                            "rating,0,description,Fast[!comma1] \\\"dry\\\" track[!comma1]\\r\\nback \\\\n ok,"
                            "gated_direction,true,"
                            "unit,0,description,USB Unit,unit,0,id,HUB,unit,0,serial,100,unit,0,version,V2.05,"
                            "unit,0,battery,101,unit,0,reception,100,"
                            "unit,3,description,Lane 1,unit,3,id,G[!comma1]1,unit,3,serial,4411,unit,3,version,V1.02,"
                            "unit,3,battery,80,unit,3,reception,55,"));
        // Loading by date finds the same file, and comparing the whole struct proves that each
        // escape is undone.
        const std::unique_ptr<s_unit_upload> loaded = vlmWebForm->LoadReport(QStringLiteral("13-12-2026"));
        QVERIFY(loaded);
        QVERIFY(*loaded == report);
    }

    void loadReportSkipsWhatDoesNotFit()
    {
        const QString path = GetFeedbackFileName(QStringLiteral("13-12-2026"));
        // Four things here must be skipped without spoiling the rest: the unknown name colour,
        // slot 46 beyond the end, a slot that is not a number, and the unknown unit field flavour.
        // Only serial 7 in slot 2 fits.
        const QByteArray text = "uploaded,false,date,13-12-2026,version,1.0,colour,red,"
                                "unit,46,serial,9,unit,x,serial,8,unit,2,serial,7,unit,2,flavour,mint,";
        writeFile(path, "v1,,\r\n" + TvlmMemberDataForm::EncodeDataLine(text) + "\r\n");
        // A path given as second argument is read directly, so the date can be left empty.
        std::unique_ptr<s_unit_upload> loaded = vlmWebForm->LoadReport(QString(), path);
        QVERIFY(loaded);
        QCOMPARE(loaded->units[2].serial, QStringLiteral("7"));
        int present = 0;
        for (const auto &u : loaded->units)
            present += u.serial.isEmpty() ? 0 : 1;
        // A count of one shows that serials 9 and 8 did not land in some other slot, such as x
        // being read as 0.
        QCOMPARE(present, 1);
        // Without its tag line the file is read as plain pairs.
        writeFile(path, "uploaded,true,date,13-12-2026,version,1.0,description,a[!comma1]b,\r\n");
        loaded = vlmWebForm->LoadReport(QString(), path);
        QVERIFY(loaded);
        QCOMPARE(loaded->description, QStringLiteral("a,b"));
        // Without a version (or an empty file) it counts as absent.
        writeFile(path, "v1,,\r\n" + TvlmMemberDataForm::EncodeDataLine("uploaded,false,date,13-12-2026,") + "\r\n");
        QVERIFY(!vlmWebForm->LoadReport(QString(), path));
        writeFile(path, QByteArray());
        QVERIFY(!vlmWebForm->LoadReport(QString(), path));
        // A date without a file gives a null pointer, so callers must test the result before using
        // it.
        QVERIFY(!vlmWebForm->LoadReport(QStringLiteral("01-01-2001")));
    }

    // descriptionJson is the raw JSON text with its outer quotes. Description joins up to three
    // parts: the text, the direction and the units.
    void postedBody_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("gated");
        QTest::addColumn<int>("units");
        QTest::addColumn<QByteArray>("descriptionJson");
        QTest::newRow("empty") << QString() << QString() << 0 << QByteArray("\"\"");
        // The direction part brings its own closing comma, so a unit list can follow it without
        // another separator.
        QTest::newRow("gated only") << QString() << "false" << 0 << QByteArray("\"reverse gated-false,\"");
        QTest::newRow("text and gated") << "Meet"
                                        << "true" << 0 << QByteArray("\"Meet,reverse gated-true,\"");
        // The six fields of a unit are joined by commas and the units by a hyphen. The test fills
        // slots 0 and 7, so this row also shows that empty slots in between add nothing.
        QTest::newRow("two units") << QString() << QString() << 2
                                   << QByteArray("\"USB Unit,HUB,100,V2.05,101,100-Lane 1,G1,4411,V1.02,80,55\"");
        QTest::newRow("text and units") << "Meet" << QString() << 1
                                        << QByteArray("\"Meet,USB Unit,HUB,100,V2.05,101,100\"");
        QTest::newRow("gated and units") << "Meet"
                                         << "true" << 1
                                         << QByteArray("\"Meet,reverse gated-true,USB Unit,HUB,100,V2.05,101,100\"");
        // Commas are posted as real commas, not as the token used in the file, while quotes and
        // the lone backslash are escaped for JSON.
        QTest::newRow("comma and quotes")
            << "Good, \"fast\" day \\o/" << QString() << 0 << QByteArray("\"Good, \\\"fast\\\" day \\\\o/\"");
        QTest::newRow("multi-line") << "Line one\r\nLine two" << QString() << 0
                                    << QByteArray("\"Line one\\r\\nLine two\"");
    }
    // Every report arrives as one JSON object in the order of the service,
    // whatever its description holds.
    void postedBody()
    {
        QFETCH(QString, description);
        QFETCH(QString, gated);
        QFETCH(int, units);
        QFETCH(QByteArray, descriptionJson);
        s_unit_upload report = baseReport();
        report.description = description;
        report.gated_direction = gated;
        if (units > 0)
            report.units[0] = {QStringLiteral("USB Unit"), QStringLiteral("HUB"), QStringLiteral("100"),
                               QStringLiteral("V2.05"),    QStringLiteral("101"), QStringLiteral("100")};
        if (units > 1)
            report.units[7] = {QStringLiteral("Lane 1"), QStringLiteral("G1"), QStringLiteral("4411"),
                               QStringLiteral("V1.02"),  QStringLiteral("80"), QStringLiteral("55")};
        Waiter w;
        // PostReport() is called directly, without a report file, so only the body is under test.
        vlmWebForm->PostReport(report, w.callback());
        QVERIFY(wait(w));
        QVERIFY(w.result);
        const auto sent = Service.requestsTo(PostPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).method, QStringLiteral("POST"));
        QCOMPARE(sent.at(0).header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(sent.at(0).body, bodyStart() + descriptionJson + "}");
        // The byte comparison does not prove that the expected text is itself valid JSON, so the
        // body is parsed as well.
        QVERIFY(!parse(sent.at(0).body).isEmpty());
        // The sender must be free again once the callback has run, or a later report would have to
        // wait behind a finished one.
        QVERIFY(vlmWebForm->Reports->hardwareJSON->Idle());
    }

    // Reports filed one right after the other all arrive: none abandons the
    // one under way.
    void reportsGoOutInTurn()
    {
        // The 200 ms delay keeps the first post under way while the other two are filed; with an
        // instant answer they might not overlap.
        Service.setAnswer(PostPath, WebStandIn::Answer::json("true").after(200));
        // Sized in advance because each callback holds the address of its element, and a growing
        // list could move them.
        QList<Waiter> waiters(3);
        for (int i = 0; i < 3; ++i) {
            s_unit_upload report = baseReport();
            report.description = QStringLiteral("report %1").arg(i);
            vlmWebForm->PostReport(report, waiters[i].callback());
        }
        for (Waiter &w : waiters) {
            QVERIFY(wait(w));
            QVERIFY(w.result);
        }
        const QList<QByteArray> bodies = postedBodies();
        QCOMPARE(bodies.size(), 3);
        // The number in each description shows that reports arrive in the order they were filed,
        // not merely that three arrived.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(parse(bodies.at(i)).value(QStringLiteral("Description")).toString(),
                     QStringLiteral("report %1").arg(i));
    }

    // With the service up the report is posted and its file marked; the file
    // is there as not posted before the post has ended.
    void savedReportIsMarkedWhenPosted()
    {
        // The delay leaves time to look at the file while the post is still open. The plain-text
        // answer also shows that a success need not be JSON.
        Service.setAnswer(PostPath, WebStandIn::Answer::text("OK").after(300));
        s_unit_upload report = baseReport();
        report.description = QStringLiteral("Velmora Feedback - ok");
        const QString path = GetFeedbackFileName(report.date);
        Waiter w;
        vlmWebForm->SaveReport(report, path, true, w.callback());
        // Read straight after the call, before the event loop has run, so the file must be written
        // within SaveReport() itself. If the program ended during the post, the report would still
        // be on disk as pending.
        QVERIFY(reportText(path).startsWith("uploaded,false,"));
        QVERIFY(!w.finished);
        QVERIFY(wait(w));
        QVERIFY(w.result);
        QVERIFY(reportText(path).startsWith("uploaded,true,"));
        QCOMPARE(postedBodies().size(), 1);
        // A posted report is not posted again.
        Waiter again;
        // Naming a file that is already marked gives false and sends nothing. A pass over a day
        // without files gives true instead, as pendingReportsOfAnEmptyDay() shows.
        vlmWebForm->PostPendingReports(report.date, path, again.callback());
        QVERIFY(wait(again));
        QVERIFY(!again.result);
        QCOMPARE(postedBodies().size(), 1);
    }

    // With the service down the reports are kept as not posted, the event
    // loop keeps running, and the day's pending pass posts them once the
    // service answers again.
    void pendingReportsPostedOnceBack()
    {
        // The service holds the request until the client's time-out.
        PlatformClock::setNow(QDateTime(QDate(2026, 12, 13), QTime(9, 15, 0)));
        Service.setAnswer(PostPath, WebStandIn::Answer::never());
        s_unit_upload hardware = baseReport();
        hardware.gated_direction = QStringLiteral("false");
        s_unit_upload feedback = baseReport();
        feedback.rating = QStringLiteral("5");
        feedback.description = QStringLiteral("Velmora Feedback - Good, thanks");
        const QString hardwarePath = GetUnitConfigurationFileName(hardware.date);
        const QString feedbackPath = GetFeedbackFileName(feedback.date);
        Waiter first, second;
        vlmWebForm->SaveReport(hardware, QString(), true, first.callback());
        vlmWebForm->SaveReport(feedback, feedbackPath, true, second.callback());
        int ticks = 0;
        // Ticks every millisecond. If waiting for the answer blocked the event loop, the count
        // would stand still.
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(1);
        // The request must have reached the service before the clock is moved, or the time-out
        // might not be running yet. The count of one also shows that the second report is held
        // back.
        QTRY_COMPARE_WITH_TIMEOUT(Service.requestsTo(PostPath).size(), 1, 10000);
        QTRY_VERIFY(ticks > 20);
        QVERIFY(!first.finished);
        // The time-out follows PlatformClock, so a step of 10001 ms ends the post at once without
        // ten seconds of real waiting.
        PlatformClock::advance(10001);
        QVERIFY(wait(first));
        QVERIFY(!first.result);
        // The error text holds the code twice, once as a prefix and once within the message
        // itself.
        QCOMPARE(vlmWebForm->LastErrorText, QStringLiteral("10060: [10060] Connection timed out"));
        // The second report goes out only once the first has ended.
        QTRY_COMPARE_WITH_TIMEOUT(Service.requestsTo(PostPath).size(), 2, 10000);
        QVERIFY(!second.finished);
        PlatformClock::advance(10001);
        QVERIFY(wait(second));
        QVERIFY(!second.result);
        QVERIFY(reportText(hardwarePath).startsWith("uploaded,false,"));
        QVERIFY(reportText(feedbackPath).startsWith("uploaded,false,"));

        // Back on line.
        pointAt(Port);
        // Drops the answer that holds requests open, and forgets the timed-out posts so that only
        // those of the pending pass are counted.
        Service.clearAnswers();
        Service.clearRequests();
        Waiter pending;
        // Without a path the pass takes both files of the day, the hardware report first and then
        // the feedback.
        vlmWebForm->PostPendingReports(QStringLiteral("13-12-2026"), QString(), pending.callback());
        QVERIFY(wait(pending));
        QVERIFY(pending.result);
        const QList<QByteArray> bodies = postedBodies();
        QCOMPARE(bodies.size(), 2);
        QCOMPARE(bodies.at(0), bodyStart() + "\"reverse gated-false,\"}");
        QCOMPARE(bodies.at(1),
                 bodyStart(QStringLiteral("Back Straight"), QStringLiteral("1.2.3.4"), QStringLiteral("5")) +
                     "\"Velmora Feedback - Good, thanks\"}");
        // Each file keeps its own report, now marked.
        std::unique_ptr<s_unit_upload> h = vlmWebForm->LoadReport(QStringLiteral("13-12-2026"));
        std::unique_ptr<s_unit_upload> f = vlmWebForm->LoadReport(QString(), feedbackPath);
        QVERIFY(h && f);
        // Only the uploaded field may differ from what was saved, so the expected reports get that
        // one change before the full comparison.
        hardware.uploaded = QStringLiteral("true");
        feedback.uploaded = QStringLiteral("true");
        QVERIFY(*h == hardware);
        QVERIFY(*f == feedback);
    }

    void pendingReportsOfAnEmptyDay()
    {
        Waiter w;
        vlmWebForm->PostPendingReports(QStringLiteral("02-02-2026"), QString(), w.callback());
        QVERIFY(wait(w));
        // Nothing to post counts as a completed pass, so the result is true although no request
        // was made.
        QVERIFY(w.result);
        QVERIFY(Service.requests().isEmpty());
    }

    // A report that could not be posted stays not posted; a failed
    // hardware report is tried twice by the day's pass.
    void failedPendingPostIsTriedTwice()
    {
        TRegForm->ReservedDoNotChange = false;
        s_unit_upload report = baseReport();
        // No post is asked for and no callback is given. The report is filed as not posted, even
        // with posting switched off, so the pass below finds it pending.
        vlmWebForm->SaveReport(report, QString(), false);
        TRegForm->ReservedDoNotChange = true;
        Service.setAnswer(PostPath, WebStandIn::Answer::status(500));
        Waiter w;
        vlmWebForm->PostPendingReports(report.date, QString(), w.callback());
        QVERIFY(wait(w));
        // True here means that the pass has run to its end, not that a post succeeded. The file's
        // uploaded field, still false, is what records the failure.
        QVERIFY(w.result);
        QCOMPARE(postedBodies().size(), 2);
        QVERIFY(reportText(GetUnitConfigurationFileName(report.date)).startsWith("uploaded,false,"));
        QCOMPARE(vlmWebForm->LastErrorText, QStringLiteral("151: HTTP protocol error. 500 Internal Server Error."));
    }

    // "Reserved - Do Not Change" off: nothing is sent and everything counts
    // as posted.
    void postingSwitchedOff()
    {
        TRegForm->ReservedDoNotChange = false;
        s_unit_upload report = baseReport();
        Waiter w;
        // A post is asked for, but with the switch off the file is marked at once and the callback
        // gives true without a request.
        vlmWebForm->SaveReport(report, QString(), true, w.callback());
        QVERIFY(wait(w));
        QVERIFY(w.result);
        QVERIFY(reportText(GetUnitConfigurationFileName(report.date)).startsWith("uploaded,true,"));
        // A timing-box screen's report goes to the day's file whatever name it passes.
        s_unit_upload device = baseReport();
        device.description = QStringLiteral("Velmora");
        const QString elsewhere = TestSupport::homePath() + QStringLiteral("/elsewhere.dat");
        // This call takes no callback. The report is loaded right after it, so the file must be
        // written before it returns, and it replaces the one saved above for the same date.
        vlmWebForm->SubmitDeviceReport(device, elsewhere);
        QVERIFY(!QFile::exists(elsewhere));
        const std::unique_ptr<s_unit_upload> filed = vlmWebForm->LoadReport(device.date);
        QVERIFY(filed);
        QCOMPARE(filed->description, QStringLiteral("Velmora"));
        QCOMPARE(filed->uploaded, QStringLiteral("true"));
        vlmStats->AddStatistic(QStringLiteral("Race Save"));
        // A row holds the time, the text and a flag. With posting off the flag is 1 from the
        // start, while the first line of a new file is still 0.
        QCOMPARE(readFile(statsFile()), QByteArray("0,\r\nTime,Type,\r\n09:15:00.250,Race Save,1,\r\n"));
        Waiter upload;
        vlmStats->UploadPendingStatistics(QStringLiteral("13-12-2026"), upload.callback());
        QVERIFY(wait(upload));
        // Lets a request that was sent by mistake arrive before the list is checked for being
        // empty.
        QCoreApplication::processEvents();
        QVERIFY(Service.requests().isEmpty());
    }

    // A statistic is written at once and marked when its post ends; a list
    // of devices with commas keeps them in the post and survives the file.
    void statisticPostedAndMarked()
    {
        // The delay makes the flag visible as 0 before the post ends and turns it into 1.
        Service.setAnswer(PostPath, WebStandIn::Answer::json("true").after(200));
        const QString text = QStringLiteral("Race Start Manual|Current|- Start Device[31], Start Device[32]");
        vlmStats->AddStatistic(text);
        // Rows are comma-separated too, so the comma in the device list is stored as the token.
        const QByteArray row = "09:15:00.250,Race Start Manual|Current|- Start Device[31][!comma1] Start Device[32],";
        QCOMPARE(readFile(statsFile()), "0,\r\nTime,Type,\r\n" + row + "0,\r\n");
        // Only the row's own flag changes when its post ends. The first line stays 0 until an
        // upload pass rewrites the file.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(statsFile()), "0,\r\nTime,Type,\r\n" + row + "1,\r\n", 10000);
        const QList<QByteArray> bodies = postedBodies();
        QCOMPARE(bodies.size(), 1);
        const QJsonObject body = parse(bodies.at(0));
        QCOMPARE(body.value(QStringLiteral("Description")).toString(), text);
        // Statistics go to the same address as reports; this fixed location is what sets them
        // apart in the body.
        QCOMPARE(body.value(QStringLiteral("Location")).toString(), QStringLiteral("UsageStats"));
        QCOMPARE(body.value(QStringLiteral("Date")).toString(), QStringLiteral("13-12-2026"));
        QCOMPARE(body.value(QStringLiteral("Time")).toString(), QStringLiteral("09:15:00.250"));
        // The default of -1 makes a missing or non-numeric rating fail, where a default of 0 would
        // hide it.
        QCOMPARE(body.value(QStringLiteral("Rating")).toInt(-1), 0);
        QCOMPARE(body.value(QStringLiteral("Version")).toString(),
                 QStringLiteral("Velmora|") + GetVersionMajorMinor() + QLatin1Char('|') + GetLocalComputerName());
    }

    // Service down: rows stay "0" and the first line reads "0,"; the upload
    // of the day posts them once the service is back and rewrites the file.
    void pendingStatisticsUploaded()
    {
        const QString name = statsFile();
        // Starts from a file that is fully posted, so that the new rows must turn the first line
        // back from 1 to 0. The 08:00 row must not be sent again.
        writeFile(name, "1,\r\nTime,Type,\r\n08:00:00.000,App Start,1,\r\n");
        // Nothing listens on this port, so the posts fail by refusal and need no time-out.
        pointAt(closedPort());
        vlmStats->AddStatistic(QStringLiteral("Begin Setup"));
        // Moves the second row from 09:15:00.250 to 09:15:01.750, which gives the two rows
        // different times.
        PlatformClock::advance(1500);
        vlmStats->AddStatistic(QStringLiteral("Race Start Manual|Next|- Gate[1], Gate[2]"));
        QTRY_VERIFY_WITH_TIMEOUT(readFile(name).startsWith("0,\r\n"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(vlmWebForm->Reports->hardwareJSON->Idle(), true, 10000);
        // Both offline posts must have ended: an upload leaves a row whose
        // own post is still under way to that post.
        QTRY_VERIFY_WITH_TIMEOUT(!vlmStats->HasPostsInFlight(), 10000);
        QCoreApplication::processEvents();
        const QByteArray offline = "0,\r\nTime,Type,\r\n08:00:00.000,App Start,1,\r\n09:15:00.250,Begin Setup,0,\r\n"
                                   "09:15:01.750,Race Start Manual|Next|- Gate[1][!comma1] Gate[2],0,\r\n";
        QCOMPARE(readFile(name), offline);
        // Two more rows: one with two fields only, one without its text.
        writeFile(name, offline + "09:20:00.000,Race Save\r\n09:21:00.000,,0,\r\n");

        pointAt(Port);
        Waiter w;
        vlmStats->UploadPendingStatistics(QStringLiteral("13-12-2026"), w.callback());
        QVERIFY(wait(w));
        QVERIFY(w.result);
        // The row without a flag was taken as pending and gets a 1, while the row without text is
        // dropped from the file. The first line turns to 1 when the pass is over.
        QCOMPARE(readFile(name), QByteArray("1,\r\nTime,Type,\r\n08:00:00.000,App Start,1,\r\n"
                                            "09:15:00.250,Begin Setup,1,\r\n"
                                            "09:15:01.750,Race Start Manual|Next|- Gate[1][!comma1] Gate[2],1,\r\n"
                                            "09:20:00.000,Race Save,1,\r\n"));
        QStringList posted;
        for (const QByteArray &body : postedBodies())
            posted << parse(body).value(QStringLiteral("Description")).toString();
        // Rows are posted in file order with real commas. App Start is absent because its flag was
        // already 1.
        QCOMPARE(posted, QStringList({QStringLiteral("Begin Setup"),
                                      QStringLiteral("Race Start Manual|Next|- Gate[1], Gate[2]"),
                                      QStringLiteral("Race Save")}));
    }

    // Failed posts of a pass keep their rows "0"; the first line still reads
    // "1,". A file of another form is left alone.
    void uploadPassKeepsFlagsAndForeignFiles()
    {
        const QString name = statsFile();
        writeFile(name, "0,\r\nTime,Type,\r\n10:00:00.000,Race Delete,0,\r\n");
        Service.setAnswer(PostPath, WebStandIn::Answer::status(503));
        Waiter w;
        vlmStats->UploadPendingStatistics(QStringLiteral("13-12-2026"), w.callback());
        QVERIFY(wait(w));
        // The first line says that the pass has run, and the row flag says whether that row
        // arrived, so after a failure the two differ.
        QCOMPARE(readFile(name), QByteArray("1,\r\nTime,Type,\r\n10:00:00.000,Race Delete,0,\r\n"));

        // Only the first line differs from the file above: 2 is not a value the pass accepts, so
        // it gives false and must not rewrite the file.
        const QByteArray foreign = "2,\r\nTime,Type,\r\n10:00:00.000,Race Delete,0,\r\n";
        writeFile(name, foreign);
        // The failed post of the first half would otherwise still be in the list that is checked
        // for being empty.
        Service.clearRequests();
        Waiter left;
        vlmStats->UploadPendingStatistics(QStringLiteral("13-12-2026"), left.callback());
        QVERIFY(wait(left));
        QVERIFY(!left.result);
        QCOMPARE(readFile(name), foreign);
        QVERIFY(Service.requests().isEmpty());

        Waiter bad;
        // Text that is not a date ends with false through the callback, so a waiting caller is
        // still answered.
        vlmStats->UploadPendingStatistics(QStringLiteral("no date"), bad.callback());
        QVERIFY(wait(bad));
        QVERIFY(!bad.result);
    }

    // source fills StartLineSource, and extras switches the member file, race list and meet file
    // flags together. Each part of the text starts with its own bar.
    void usageText_data()
    {
        QTest::addColumn<bool>("withRaceType");
        QTest::addColumn<int>("raceType");
        QTest::addColumn<bool>("startLine");
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("extras");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << false << 0 << false << 0 << false << QString();
        // Source 0 names the web start line in the last row but adds nothing here, because the
        // source counts only when the start line is in use.
        QTest::newRow("race type only") << true << 1 << false << 0 << false << "|Pack";
        // A race type outside the known names still leaves its bar, so the part is there but
        // empty. The unknown source 9 behaves the same way.
        QTest::newRow("race type out of range") << true << 7 << false << 0 << false << "|";
        QTest::newRow("start line") << false << 0 << true << 2 << false << "|Remote start line";
        QTest::newRow("unknown source") << true << 6 << true << 9 << false << "|StadiumCP|";
        QTest::newRow("everything") << true << 0 << true << 0 << true
                                    << "|Sprint|Web start line|Member file import|Race list|MM File";
    }
    void usageText()
    {
        QFETCH(bool, withRaceType);
        QFETCH(int, raceType);
        QFETCH(bool, startLine);
        QFETCH(int, source);
        QFETCH(bool, extras);
        QFETCH(QString, text);
        // init() does not reset these six fields, so each row sets them all and nothing carries
        // over from the row before.
        TRegForm->RFIDLayout = raceType;
        TRegForm->StartLineProcess = startLine;
        TRegForm->StartLineSource = source;
        TRegForm->UseMemberDataFile = extras;
        TRegForm->UseRaceList = extras;
        TRegForm->UseMeetManagerFile = extras;
        QCOMPARE(TvlmStats::BuildUsageText(withRaceType), text);
        // GetUsageText() takes no argument and must give the text without the race type, so it can
        // only be compared on the rows that leave the type out.
        if (!withRaceType)
            QCOMPARE(TvlmStats::GetUsageText(), text);
    }
};

VELMORA_TEST_MAIN(TestWebReports)
#include "tst_webreports.moc"
