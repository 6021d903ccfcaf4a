#include "TestSupport.h"
#include "WebStandIn.h"

#include "core/Regedit.h"
#include "core/Registry.h"
#include "core/TClickImage.h"
#include "maintenance/vlmUpdate.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "setup/SetupTourPanel.h"
#include "setup/vlmDrovoraSetup.h"
#include "web/vlmWeb.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

// The first-run tour of the setup screen, driven by clicks and by the test
// clock.
class TestSetupTour : public QObject
{
    Q_OBJECT
    WebStandIn Service;
    TvlmDrovoraSetupForm *setup = nullptr;
    TSetupTourPanel *tour = nullptr;

    static bool storedShowHints()
    {
        bool value = true;
        RegistryReadBool(QStringLiteral("Show Hints"), value);
        return value;
    }

    void startTour()
    {
        setup->UpdateBalloon->hide();
        setup->TimerStartupTimer();
        QVERIFY(tour->isVisible());
        QCOMPARE(setup->HintStep, 0);
    }

  private slots:
    void initTestCase()
    {
        PlatformClock::setNow(QDateTime(QDate(2026, 5, 2), QTime(9, 0)));
        TRegForm = new TTRegForm();
        const quint16 port = Service.start();
        QVERIFY(port != 0);
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(port);
        QVERIFY(TRegForm->ShowHints); // on unless the user stopped it
        vlmWebForm = new TvlmWebForm();
        InstallUpdateChecks();
        vlmSettingsForm = new TvlmSettingsForm();
        vlmSharedRaceForm = new TvlmSharedRaceForm();
        vlmDrovoraForm = new TvlmDrovoraForm();
        setup = new TvlmDrovoraSetupForm();
        tour = setup->Panel;
        setup->show();
        // The first show starts the tour by itself.
        QTRY_VERIFY_WITH_TIMEOUT(tour->isVisible(), 5000);
        QVERIFY(tour->LabelHint->isVisible());
    }

    void init()
    {
        TRegForm->SetShowHints(true);
        tour->hide();
        DialogGateway::clearAnswers();
    }

    void cleanupTestCase() { delete setup; }

    // Without a click the tour shows step 0, then steps 1 to 6 five seconds
    // apart, and ends after step 6: 35 seconds in all.
    void runsThroughUnattended()
    {
        struct TShown
        {
            QString text;
            QSize popup; // width x height; empty: no popup
            QWidget *arrow;
            QWidget *lit;
        };
        const QList<TShown> steps = {
            {"Before we start, let's go through some of the basics of the setup process:",
             {},
             nullptr,
             tour->LabelHint},
            {"Choose your event type", {400, 155}, tour->HintArrowLeft, tour->ImageComboBox},
            {"Click on the sun to choose the correct base arrow direction",
             {450, 200},
             tour->HintArrowLeft,
             tour->Image3},
            {"Select how many lanes you need", {600, 100}, tour->HintArrowTop, tour->ComboBoxNumberOfLanes2},
            {"Select the lane you're starting from", {700, 100}, tour->HintArrowTop, tour->ComboBoxStartLane2},
            {"Manage your start devices down here", {400, 155}, tour->HintArrowBottom, nullptr},
            {"Click here to start racing!", {520, 100}, tour->HintArrowTop, tour->ButtonRace2},
        };
        startTour();
        for (int step = 0; step < steps.size(); ++step) {
            const TShown &s = steps[step];
            QCOMPARE(setup->HintStep, step);
            if (s.popup.isEmpty()) {
                QVERIFY(!tour->PanelPopup->isVisible());
                QCOMPARE(tour->LabelHint->text(), s.text);
            } else {
                QVERIFY(tour->PanelPopup->isVisible());
                QCOMPARE(tour->LabelPopup->text(), s.text);
                QCOMPARE(tour->PanelPopup->size(), s.popup);
                QVERIFY(!tour->ShowTabs[size_t(step - 1)]->isVisible()); // its marker shows
            }
            for (QWidget *arrow : {tour->HintArrowLeft, tour->HintArrowTop, tour->HintArrowBottom})
                QCOMPARE(arrow->isVisible(), arrow == s.arrow);
            if (s.lit)
                QVERIFY(s.lit->isVisible());
            // Not yet after 4.9 s (one tick driven by hand), but after 5 s.
            PlatformClock::advance(4900);
            setup->TimerSetupTimer();
            QCOMPARE(setup->HintStep, step);
            PlatformClock::advance(200);
            QTRY_VERIFY_WITH_TIMEOUT(setup->HintStep != step || !tour->isVisible(), 5000);
        }
        QVERIFY(!tour->isVisible());
        QCOMPARE(setup->HintStep, 1);
    }

    // The copies show the real lane combos' choices; marker 4 at step 1
    // jumps to step 4 and the next click goes on to step 5.
    void markersAndClicks()
    {
        startTour();
        QTest::mouseClick(tour, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(setup->HintStep, 1);
        QTest::mouseClick(tour->ShowTabs[3], Qt::LeftButton);
        QCOMPARE(setup->HintStep, 4);
        QCOMPARE(tour->LabelPopup->text(), QStringLiteral("Select the lane you're starting from"));
        const QComboBox *real = setup->findChild<QComboBox *>(QStringLiteral("ComboBoxStartLane"));
        QVERIFY(real);
        QCOMPARE(tour->ComboBoxStartLane2->currentText(), real->currentText());
        QCOMPARE(tour->ComboBoxStartLane2->count(), real->count());
        // A click on the popup's text counts as a click on the overlay.
        QTest::mouseClick(tour->LabelPopup, Qt::LeftButton);
        QCOMPARE(setup->HintStep, 5);
        QTest::mouseClick(tour->ShowTabs[5], Qt::LeftButton);
        QCOMPARE(setup->HintStep, 6);
        // The race button's copy ends the tour on a mouse-down.
        QTest::mousePress(tour->ButtonRace2, Qt::LeftButton);
        QVERIFY(!tour->isVisible());
    }

    // "Skip" asks; Yes stores "Show Hints" off, No keeps it, and both end
    // the tour.
    void skip_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("showHints");
        QTest::newRow("yes") << "Yes" << false;
        QTest::newRow("no") << "No" << true;
    }
    void skip()
    {
        QFETCH(QString, answer);
        QFETCH(bool, showHints);
        startTour();
        DialogGateway::addAnswer(QStringLiteral("Do you want to stop showing hints on startup?"), answer);
        QTest::mouseClick(tour->LabelSkip, Qt::LeftButton);
        QVERIFY(!tour->isVisible());
        QCOMPARE(TRegForm->ShowHints, showHints);
        QCOMPARE(storedShowHints(), showHints);
    }

    // With an application update published the balloon waits for the end of
    // the tour; "Skip" ends the tour without it.
    void updateNoticeAfterTheTour_data()
    {
        QTest::addColumn<bool>("skipped");
        QTest::newRow("run through") << false;
        QTest::newRow("skipped") << true;
    }
    void updateNoticeAfterTheTour()
    {
        QFETCH(bool, skipped);
        Service.setAnswer(QStringLiteral("application/getlatestversionbyname/Velmora"),
                          WebStandIn::Answer::json(R"({"Name": "Velmora", "Version": "99.0.0.0"})"));
        QTRY_VERIFY_WITH_TIMEOUT(!vlmWebForm->IsVersionLookupPending(&vlmWebForm->Versions->ReleaseVersionRecord), 10000);
        vlmWebForm->Versions->ReleaseVersionRecord = s_application_update_data(); // as before the first lookup
        setup->hide();
        setup->show();
        QTRY_VERIFY_WITH_TIMEOUT(setup->AppUpdateFlag, 10000);
        startTour();
        QVERIFY(!setup->UpdateBalloon->isVisible());
        if (skipped) {
            DialogGateway::addAnswer(QStringLiteral("stop showing hints"), QStringLiteral("No"));
            QTest::mouseClick(tour->LabelSkip, Qt::LeftButton);
        } else {
            for (int click = 0; click < 6; ++click) {
                QTest::mouseClick(tour, Qt::LeftButton, {}, QPoint(5, 5));
                QVERIFY(!setup->UpdateBalloon->isVisible());
            }
            QTest::mouseClick(tour, Qt::LeftButton, {}, QPoint(5, 5));
        }
        QVERIFY(!tour->isVisible());
        QCOMPARE(setup->UpdateBalloon->isVisible(), !skipped);
    }
};

VELMORA_TEST_MAIN(TestSetupTour)
#include "tst_setuptour.moc"
