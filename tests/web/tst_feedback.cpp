/*
 * Puts a real feedback form between a scripted dialog gateway and an in-process web service, then
 * checks what was posted, what was stored for the day and what the widgets show. The settings form
 * and the web form are made once and shared by all tests. init gives each test a new feedback
 * form, the live port, empty request and dialog logs and a pack folder removed from disk. Tests
 * act through send() or direct clicks and read the result back through posted() and LoadReport.
 * The thumb tests use the widgets alone and send nothing.
 */
#include "TestSupport.h"

#include "WebStandIn.h"
#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/TimeText.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "web/vlmFeedBack.h"
#include "web/vlmWeb.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>

// The feedback window: sending, the offline case and the thumbs.
class TestFeedback : public QObject
{
    Q_OBJECT

    WebStandIn Service;
    // Set once in initTestCase, where 0 means that the service did not start. It is kept so that
    // pointAt can go back to the live service after a test has used a dead port.
    quint16 Port = 0;
    // Replaced in init, so a pointer to one of its child widgets must not be carried from one test
    // to the next.
    TvlmFeedBackForm *Form = nullptr;

    // Changes the shared settings, so the target stays in force until the next call. init calls it
    // before each test, which also puts the live port back after an offline test that stopped half
    // way.
    void pointAt(quint16 port)
    {
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(port);
    }

    // Lets the system choose a free port and gives it up again, so that a connection to it is
    // refused. Port 1 is the fallback when listening fails.
    static quint16 closedPort()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return 1;
        // The number is read while probe still listens; its destructor closes the socket on
        // return.
        return probe.serverPort();
    }

    static QString today() { return GetTodayFolderDate(); }

    // Parses the bodies posted to the feedback path. A body that is not JSON is reported and still
    // adds an empty object, so the count matches the number of posts while the checks of its
    // values fail.
    QList<QJsonObject> posted() const
    {
        QList<QJsonObject> out;
        for (const WebStandIn::Request &r : Service.requestsTo(QStringLiteral("hardwareinfo/posthardwareinfo/"))) {
            QJsonParseError error{};
            out << QJsonDocument::fromJson(r.body, &error).object();
            if (error.error != QJsonParseError::NoError)
                qWarning("not JSON: %s", r.body.constData());
        }
        return out;
    }

    // Thumb and comment given, Send pressed; waits for the window to close.
    bool send(bool thumbsUp, const QString &comment)
    {
        // Shown before the text is set, because a comment does not last into a new showing.
        Form->show();
        Form->MemoComments->setPlainText(comment);
        QTest::mouseClick(thumbsUp ? Form->ThumbsUp : Form->ThumbsDown, Qt::LeftButton);
        QTest::mouseClick(Form->Button1, Qt::LeftButton);
        // On failure the macro leaves its function with a bare return, which a function returning
        // bool does not allow; the lambda gives it a void function to leave. After a time-out the
        // test is marked as failed and the line below returns false.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!Form->isVisible(), 15000); }();
        return !Form->isVisible();
    }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm;
        TRegForm->SetCentreName(QStringLiteral("North"));
        TRegForm->SetCentreSeason(QStringLiteral("2026"));
        TRegForm->SetCentreGUID(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
        vlmWebForm = new TvlmWebForm;
        Port = Service.start();
        QVERIFY(Port != 0);
        // The answers are set once, as init clears the shown texts but not the answers. This one
        // also fits the offline message, which has the same words further on.
        DialogGateway::addAnswer(QStringLiteral("Thank you for taking the time"), QStringLiteral("OK"));
        DialogGateway::addAnswer(QStringLiteral("Please click a thumb"), QStringLiteral("OK"));
    }

    void cleanupTestCase()
    {
        delete Form;
        delete vlmWebForm;
        vlmWebForm = nullptr;
        delete TRegForm;
        TRegForm = nullptr;
    }

    void init()
    {
        // Deleted here and not at the end of a test, so a test that returned early is covered too.
        // On the first run Form is null and delete does nothing.
        delete Form;
        Form = new TvlmFeedBackForm;
        pointAt(Port);
        Service.clearRequests();
        DialogGateway::clearShownTexts();
        // Removes what earlier tests left on disk. The return value is ignored, since the folder
        // need not exist.
        QDir(GetCurrentPackFolder()).removeRecursively();
    }

    // Send without a rating: asked for one, nothing stored or sent.
    void sendNeedsARating()
    {
        Form->show();
        QTest::mouseClick(Form->Button1, Qt::LeftButton);
        QCOMPARE(DialogGateway::shownTexts(), QStringList{QStringLiteral("Please click a thumb to give us a rating")});
        QVERIFY(Form->isVisible());
        QVERIFY(Form->IsFeedbackDue());
        // Gives a post that was wrongly queued the chance to leave before the request list is
        // checked.
        QCoreApplication::processEvents();
        QVERIFY(Service.requests().isEmpty());
        Form->close();
    }

    // A multi-line comment with commas and quotes arrives unchanged in a
    // valid body; the day's file holds it as posted and the day is done.
    void sentFeedbackArrives()
    {
        // Quotes, a backslash and a line break all have to be escaped in JSON, so a body that
        // skips the escaping cannot be parsed.
        const QString comment = QStringLiteral("Gates fine, \"clock\" late\nsecond line \\ end");
        QVERIFY(Form->IsFeedbackDue());
        QVERIFY(send(true, comment));
        QCOMPARE(
            DialogGateway::shownTexts(),
            QStringList{QStringLiteral("Thank you for taking the time to send your feedback.  Have a great day!")});
        const QList<QJsonObject> bodies = posted();
        QCOMPARE(bodies.size(), 1);
        QString expected = QStringLiteral("Velmora Feedback - ") + comment;
        // Line breaks are posted and stored as CR LF, so the one break in the comment makes the
        // expected text one character longer.
        expected.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        QCOMPARE(bodies.at(0).value(QStringLiteral("Description")).toString(), expected);
        QCOMPARE(bodies.at(0).value(QStringLiteral("Rating")).toInt(), 5);
        QCOMPARE(bodies.at(0).value(QStringLiteral("Location")).toString(), QStringLiteral("Front Straight"));
        QCOMPARE(bodies.at(0).value(QStringLiteral("Version")).toString(), GetVersionFull());
        QCOMPARE(bodies.at(0).value(QStringLiteral("Date")).toString(), today());
        std::unique_ptr<s_unit_upload> stored = vlmWebForm->LoadReport(QString(), GetFeedbackFileName(today()));
        QVERIFY(stored);
        // The flag is a text, compared with "true" or "false", and not a bool.
        QCOMPARE(stored->uploaded, QStringLiteral("true"));
        QCOMPARE(stored->description, expected);
        QVERIFY(!Form->IsFeedbackDue());
    }

    // Off line: the user is told it goes later; the day's pending pass
    // posts it once the service answers again.
    void offlineFeedbackSentLater()
    {
        pointAt(closedPort());
        // The window closes whether or not the post gets through, so send() returns true here as
        // well. No comment is given, which leaves just the prefix in the description.
        QVERIFY(send(false, QString()));
        QCOMPARE(
            DialogGateway::shownTexts(),
            QStringList{QStringLiteral(
                "You seem to be offline, but don't worry, your feedback will be sent the next time you upload "
                "results to Tallora.\n\nThank you for taking the time to send your feedback.  Have a great day!")});
        std::unique_ptr<s_unit_upload> stored = vlmWebForm->LoadReport(QString(), GetFeedbackFileName(today()));
        QVERIFY(stored);
        QCOMPARE(stored->uploaded, QStringLiteral("false"));
        QCOMPARE(stored->rating, QStringLiteral("1"));
        // Stored but unsent feedback also counts as given for the day.
        QVERIFY(!Form->IsFeedbackDue());

        pointAt(Port);
        bool done = false;
        // The callback's flag is ignored; success is judged by the post that arrived and by the
        // stored flag turning to "true".
        vlmWebForm->PostPendingReports(today(), QString(), [&](bool) { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        const QList<QJsonObject> bodies = posted();
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies.at(0).value(QStringLiteral("Description")).toString(), QStringLiteral("Velmora Feedback - "));
        QCOMPARE(bodies.at(0).value(QStringLiteral("Rating")).toInt(), 1);
        stored = vlmWebForm->LoadReport(QString(), GetFeedbackFileName(today()));
        QVERIFY(stored);
        QCOMPARE(stored->uploaded, QStringLiteral("true"));
    }

    // The rule behind the rows: a thumb under the cursor is lit alone, whatever the rating. With
    // the cursor away the rating decides, where 5 lights up, 1 lights down and 0 lights neither.
    void thumbsFollowTheCursor_data()
    {
        QTest::addColumn<int>("rating");
        QTest::addColumn<QString>("cursor"); // up, down, none
        QTest::addColumn<bool>("upLit");
        QTest::addColumn<bool>("downLit");
        QTest::newRow("no rating, away") << 0 << "none" << false << false;
        QTest::newRow("no rating, over up") << 0 << "up" << true << false;
        QTest::newRow("no rating, over down") << 0 << "down" << false << true;
        QTest::newRow("up chosen, away") << 5 << "none" << true << false;
        QTest::newRow("up chosen, over down") << 5 << "down" << false << true;
        QTest::newRow("down chosen, away") << 1 << "none" << false << true;
        QTest::newRow("down chosen, over up") << 1 << "up" << true << false;
    }
    void thumbsFollowTheCursor()
    {
        QFETCH(int, rating);
        QFETCH(QString, cursor);
        QFETCH(bool, upLit);
        QFETCH(bool, downLit);
        Form->show();
        Form->Rating = rating;
        const auto centre = [this](QWidget *w) { return w->mapTo(Form, w->rect().center()); };
        // Outside the form, so it meets neither thumb.
        QPoint pos(-5, -5);
        if (cursor == QLatin1String("up"))
            pos = centre(Form->ThumbsUp);
        else if (cursor == QLatin1String("down"))
            pos = centre(Form->ThumbsDown);
        // Moved over the comment box first: movements over any control count.
        Form->DefaultMouseMove(centre(Form->MemoComments));
        // The event goes to the comment box in the box's own coordinates, although the point lies
        // over a thumb. The form has to map it back to find the thumb.
        QMouseEvent move(QEvent::MouseMove, QPointF(Form->MemoComments->mapFrom(Form, pos)), QPointF(), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Form->MemoComments, &move);
        // A thumb is lit when its grey cover is hidden. The form must be shown for this, as a
        // child of a hidden form is never visible and would count as lit.
        QCOMPARE(!Form->ThumbsUpHide->isVisible(), upLit);
        QCOMPARE(!Form->ThumbsDownHide->isVisible(), downLit);
        Form->close();
    }

    // Each thumb shows a hand whose thumb points its way, lit or grey, and a
    // hint naming the rating it gives: the two cannot be mistaken.
    void thumbPicturesPointTheirWay_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<bool>("up");
        QTest::newRow("thumbs up") << "ThumbsUp" << true;
        QTest::newRow("thumbs up, grey cover") << "ThumbsUpHide" << true;
        QTest::newRow("thumbs down") << "ThumbsDown" << false;
        QTest::newRow("thumbs down, grey cover") << "ThumbsDownHide" << false;
    }
    void thumbPicturesPointTheirWay()
    {
        QFETCH(QString, picture);
        QFETCH(bool, up);
        // The rows hold names, since init makes a new form for each row after the data function
        // has run.
        const QHash<QString, QWidget *> pictures{{"ThumbsUp", Form->ThumbsUp},
                                                 {"ThumbsUpHide", Form->ThumbsUpHide},
                                                 {"ThumbsDown", Form->ThumbsDown},
                                                 {"ThumbsDownHide", Form->ThumbsDownHide}};
        const auto shown = [&](const QString &name) {
            return pictures.value(name)->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        };
        const QImage img = shown(picture);
        QVERIFY(!img.isNull());
        // The drawn hand (dark strokes and fill) in the top and bottom thirds:
        // a raised thumb has its fist, the wide part, at the bottom.
        int top = 0, bottom = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                if (qAlpha(c) < 128 || qGray(c) >= 200)
                    continue;
                // With a height of 60, rows 0 to 19 count as top and rows 40 to 59 as bottom; the
                // middle third is left out.
                if (y < img.height() / 3)
                    ++top;
                else if (y >= img.height() * 2 / 3)
                    ++bottom;
            }
        // One end needs more than one and a half times the dark pixels of the other: against 100
        // at the top, a raised thumb needs at least 151 at the bottom. A blank picture fails both
        // ways, since 0 is not greater than 0.
        QVERIFY2(up ? bottom > top * 3 / 2 : top > bottom * 3 / 2, qPrintable(QString("%1 %2").arg(top).arg(bottom)));
        // The other way's picture and the other look of this thumb differ.
        const QString other = up ? QString(picture).replace("Up", "Down") : QString(picture).replace("Down", "Up");
        QVERIFY(shown(other) != img);
        // Removes or adds the four letters of Hide, which gives the same thumb in its other look.
        const QString look = picture.endsWith("Hide") ? picture.chopped(4) : picture + "Hide";
        QVERIFY(shown(look) != img);

        QCOMPARE(Form->ThumbsUp->toolTip(), QStringLiteral("Excellent"));
        QCOMPARE(Form->ThumbsDown->toolTip(), QStringLiteral("Horrible"));
    }

    // The rating stays between showings; the comment does not.
    void ratingKeptBetweenShowings()
    {
        Form->show();
        QTest::mouseClick(Form->ThumbsUp, Qt::LeftButton);
        Form->MemoComments->setPlainText(QStringLiteral("draft"));
        Form->close();
        Form->show();
        QCOMPARE(Form->Rating, 5);
        QVERIFY(Form->MemoComments->toPlainText().isEmpty());
        // The kept rating must also be drawn: the cover of the chosen thumb stays off in the
        // second showing.
        QVERIFY(!Form->ThumbsUpHide->isVisible());
        QVERIFY(Form->LabelVersion->text().startsWith(QStringLiteral("Version ")));
        Form->close();
    }
};

VELMORA_TEST_MAIN(TestFeedback)
#include "tst_feedback.moc"
