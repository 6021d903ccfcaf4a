/*
 * Checks the splash window's look and timers, the shutdown that runs when it closes, and the
 * feedback window that the shutdown may open. The forms are reached through global pointers,
 * created once and shared by all tests, so a test sets the state it depends on before it starts.
 * Timer handlers are called directly or their timers stopped, to keep start-up from running in the
 * middle of a check. Effects on disk are measured by comparing the log and statistics files before
 * and after.
 */
#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "app/vlmDrovoraSplash.h"
#include "core/vlmLogging.h"
#include "platform/PlatformStickyKeys.h"
#include "settings/vlmSettings.h"
#include "web/vlmFeedBack.h"
#include "web/vlmStatistics.h"

#include "core/TClickImage.h"
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

// The splash window and the final shutdown it runs when it closes.
class TestSplash : public QObject
{
    Q_OBJECT

    static QByteArray readAll(const QString &path)
    {
        // A file that cannot be opened reads as empty, so a log not yet written simply counts as
        // zero bytes before the shutdown.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm;
        vlmLog = new TvlmLog;
        vlmStats = new TvlmStats;
        vlmSettingsForm = new TvlmSettingsForm;
        vlmFeedBackForm = new TvlmFeedBackForm;
    }
    void cleanupTestCase()
    {
        // Deleted in the reverse order of creation, so that a form is gone before those made ahead
        // of it.
        delete vlmFeedBackForm;
        delete vlmSettingsForm;
        delete vlmStats;
        delete vlmLog;
        delete TRegForm;
        vlmFeedBackForm = nullptr;
        vlmSettingsForm = nullptr;
        vlmStats = nullptr;
        vlmLog = nullptr;
        TRegForm = nullptr;
    }

    void showsItselfAtConstruction()
    {
        TvlmDrovoraSplashForm splash;
        QVERIFY(splash.isVisible());
        QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(splash.size(), QSize(400, 226));
        QCOMPARE(splash.LabelTitle->text(), QStringLiteral("Velmora 3.21.92"));
        // The line above pins the literal version and this one ties it to GetVersionThreePart, so
        // a version change needs the literal updated here.
        QCOMPARE(splash.LabelTitle->text(), QStringLiteral("Velmora ") + GetVersionThreePart());
        QCOMPARE(splash.LabelProgress->text(), QStringLiteral("Starting Timers"));
        QCOMPARE(splash.LabelProgress->width(), 310);
        QCOMPARE(splash.Progress->minimum(), 0);
        // With minimum and maximum both 0, QProgressBar shows a busy indicator instead of a
        // percentage.
        QCOMPARE(splash.Progress->maximum(), 0);
        QVERIFY(splash.FirstTick);
        QVERIFY(splash.SavedStickyKeys.IsEmpty());
        QVERIFY(splash.TimerStart->isActive());
        QCOMPARE(splash.TimerStart->interval(), 100);
        QVERIFY(!splash.TimerEnd->isActive());
        QCOMPARE(splash.TimerEnd->interval(), 1000);
        QVERIFY(splash.TimerKeepAlive->isActive());
        QCOMPARE(splash.TimerKeepAlive->interval(), 10000);

        const QImage shot = splash.grab().toImage();
        QCOMPARE(shot.size(), QSize(400, 226));
        QCOMPARE(shot.pixelColor(2, 2), QColor(Qt::white));
        int blue = 0;
        // Counts pixels of exactly the title colour in the rows of the title. Smoothed glyph edges
        // blend with the white background and do not match, so the test asks for a modest number
        // rather than an exact one.
        for (int y = splash.LabelTitle->y(); y < splash.LabelTitle->geometry().bottom(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                blue += shot.pixelColor(x, y) == QColor(21, 99, 156);
        QVERIFY(blue > 20);
    }

    void firstTickOfTheStartTimer()
    {
        TvlmDrovoraSplashForm splash;
        // Runs the tick directly instead of waiting 100 ms for the timer.
        splash.TimerStartTimer();
        QVERIFY(!splash.FirstTick);
        // The core windows do not exist here: start-up waits for them, its
        // timer left running.
        QVERIFY(splash.TimerStart->isActive());
    }

    void finalShutdown_data()
    {
        // Feedback is expected only when a race was saved in this run and today's feedback file
        // does not exist yet. The StickyKeys row is independent of both.
        QTest::addColumn<bool>("raceSaved");
        QTest::addColumn<bool>("feedbackGiven");
        QTest::addColumn<bool>("stickySaved");
        QTest::addColumn<bool>("feedbackShown");
        QTest::newRow("nothing raced") << false << false << false << false;
        QTest::newRow("race saved, feedback due") << true << false << false << true;
        QTest::newRow("race saved, feedback given today") << true << true << false << false;
        QTest::newRow("StickyKeys saved at start-up") << false << false << true << false;
    }
    void finalShutdown()
    {
        QFETCH(bool, raceSaved);
        QFETCH(bool, feedbackGiven);
        QFETCH(bool, stickySaved);
        QFETCH(bool, feedbackShown);

        QList<s_sticky_keys> applied;
        // Records each write instead of changing the system's settings. The lambda refers to the
        // local list, so it is removed again below before the list goes out of scope.
        SetStickyKeysBackend(nullptr, [&](const s_sticky_keys &k) {
            applied.append(k);
            return true;
        });
        const QString feedback = GetFeedbackFileName(GetTodayFolderDate());
        // The file's existence marks feedback as done for the day. Removing it keeps an earlier
        // row or test from deciding this one; PostponeFeedback then puts it back where the row
        // asks for it.
        QFile::remove(feedback);
        if (feedbackGiven)
            vlmFeedBackForm->PostponeFeedback();
        QCOMPARE(QFileInfo::exists(feedback), feedbackGiven);
        vlmSettingsForm->RaceSavedThisRun = raceSaved;

        // Pending lines must reach the file before its length is taken, or they would be counted
        // as written by the shutdown.
        vlmLog->Flush();
        const QString logName = TvlmLog::LogFileName();
        const QByteArray logBefore = readAll(logName);
        const QString statsName = vlmStats->GetStatisticsFileName(QDateTime::currentDateTime());
        const QByteArray statsBefore = readAll(statsName);

        auto *splash = new TvlmDrovoraSplashForm;
        // Only the shutdown is under test: no start-up tick may run while a modal window waits.
        splash->TimerStart->stop();
        // A non-empty saved state is what makes the shutdown write the settings back; in the other
        // rows it stays empty and nothing may be applied.
        if (stickySaved)
            splash->SavedStickyKeys = {8, 0x7E};

        // Whatever modal window the shutdown opens, record it and close it.
        QString modal;
        // A modal window keeps close() from returning until it is dismissed. Its own event loop
        // still fires this timer every 10 ms, so the window is named and closed from there;
        // without it the test would hang.
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                modal = QString::fromLatin1(w->metaObject()->className());
                w->close();
            }
        });
        watcher.start(10);
        QSignalSpy closed(splash, &TvlmDrovoraSplashForm::MainWindowClosed);
        QVERIFY(splash->close());
        watcher.stop();
        QCOMPARE(closed.size(), 1);
        // A second close request is no second shutdown.
        splash->close();
        QCOMPARE(closed.size(), 1);
        delete splash;
        SetStickyKeysBackend(nullptr, nullptr);

        // An empty name means that no modal window was seen.
        QCOMPARE(modal, feedbackShown ? QStringLiteral("TvlmFeedBackForm") : QString());
        QCOMPARE(applied.size(), stickySaved ? 1 : 0);
        if (stickySaved) {
            QCOMPARE(applied.first().cbSize, 8u);
            QCOMPARE(applied.first().dwFlags, 0x7Eu);
        }
        vlmLog->Flush();
        // Both files are appended to, so dropping the old length leaves just what this shutdown
        // wrote.
        const QByteArray logAdded = readAll(logName).mid(logBefore.size());
        QCOMPARE(logAdded.count("Closed Velmora"), 1);
        QVERIFY2(logAdded.endsWith(",Closed Velmora,\r\n"), logAdded.constData());
        const QByteArray statsAdded = readAll(statsName).mid(statsBefore.size());
        QCOMPARE(statsAdded.count('\n'), 1);
        QVERIFY2(statsAdded.contains(",App Close,0,\r\n"), statsAdded.constData());
    }

    // With the splash hidden, closing the last window shown ends the program
    // through the final shutdown; closing one of two, or a switch from one
    // screen to the next, does not.
    void closingTheLastWindowShownEndsTheProgram()
    {
        // With no race saved, the shutdown opens no feedback window; nothing here would close one.
        vlmSettingsForm->RaceSavedThisRun = false;
        auto *splash = new TvlmDrovoraSplashForm;
        splash->TimerStart->stop();
        QSignalSpy closed(splash, &TvlmDrovoraSplashForm::MainWindowClosed);
        QWidget race, setup, help;
        race.show();
        help.show();
        // Hidden only after two other windows are up, so there is no moment without a visible
        // window.
        splash->hide();
        help.close();
        // For an instant no window is visible. The next one appears before the event loop runs
        // again, so the decision to end must be made later and look at the windows again.
        race.close();
        setup.show(); // the next screen, shown in the same turn
        // Lets a postponed check run, including one queued by the first pass, before asserting
        // that nothing ended.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(closed.size(), 0);
        setup.close();
        // The shutdown follows from the event loop rather than from inside close(), so the test
        // waits for it.
        QTRY_COMPARE(closed.size(), 1);
        delete splash;
    }

    void feedbackRemindMeLaterEndsTheDay()
    {
        const QString feedback = GetFeedbackFileName(GetTodayFolderDate());
        QFile::remove(feedback);
        QVERIFY(vlmFeedBackForm->IsFeedbackDue());
        vlmFeedBackForm->show();
        QTest::mouseClick(vlmFeedBackForm->Button2, Qt::LeftButton);
        QVERIFY(!vlmFeedBackForm->isVisible());
        QVERIFY(QFileInfo::exists(feedback));
        // An empty file is enough: only its existence ends the day's reminders, no rating or
        // comment is stored.
        QCOMPARE(QFileInfo(feedback).size(), 0);
        QVERIFY(!vlmFeedBackForm->IsFeedbackDue());
    }

    void feedbackThumbsSetTheRating()
    {
        // The form is shared between tests, so the rating and comment are set to known values
        // first. Showing it clears the comment but, as checked below, not the rating.
        vlmFeedBackForm->Rating = 0;
        vlmFeedBackForm->MemoComments->setPlainText(QStringLiteral("old"));
        vlmFeedBackForm->show();
        QVERIFY(vlmFeedBackForm->MemoComments->toPlainText().isEmpty());
        QTest::mouseClick(vlmFeedBackForm->ThumbsUp, Qt::LeftButton);
        QCOMPARE(vlmFeedBackForm->Rating, 5);
        QTest::mouseClick(vlmFeedBackForm->ThumbsDown, Qt::LeftButton);
        QCOMPARE(vlmFeedBackForm->Rating, 1);
        vlmFeedBackForm->close();
        // The rating stays for the next showing in this run.
        vlmFeedBackForm->show();
        QCOMPARE(vlmFeedBackForm->Rating, 1);
        vlmFeedBackForm->close();
    }
};

VELMORA_TEST_MAIN(TestSplash)
#include "tst_splash.moc"
