/*
 * Drives the settings form through its login as a user would, against a local HTTP server, and
 * checks the dialogs shown, the requests received and what TRegForm keeps. All tests share one
 * form, one server and the global data forms; init() puts them back to an empty state before each
 * test. A test first sets the server's and the dialogs' answers, then calls login(), which waits
 * until the login has ended. The stored password is read after form->close().
 */
#include "TestSupport.h"

#include "WebStandIn.h"
#include "core/Appversion.h"
#include "core/Registry.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "settings/SettingsMemberListBox.h"
#include "settings/SettingsRecordingSheetsBox.h"
#include "settings/SettingsWebBox.h"
#include "settings/vlmSettings.h"
#include "web/vlmWeb.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

// The Web tab's login against the local stand-in of the results service:
// the centre login and its download, a refused password, a service that
// cannot be reached, the user login and the club-user fallback, the centre
// list file and the completion of centre names.
class TestSettingsLogin : public QObject
{
    Q_OBJECT

    WebStandIn Service;
    // The port stays the same for the whole run, because TRegForm is told it once; init() restarts
    // a stopped service on it.
    quint16 Port = 0;
    TvlmSettingsForm *form = nullptr;
    // Read through the lambda set in initTestCase(), so a test can switch it at any time without
    // touching the keyboard state.
    bool CapsLock = false;
    bool Stopped = false;
    static constexpr const char *Centre = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

    SettingsWebBox *web() const { return form->BoxWeb; }

    // Types the login and presses Refresh; returns when the login ended.
    void login(const QString &user, const QString &password)
    {
        web()->EditUserName->setText(user);
        web()->EditPassword->setText(password);
        web()->ButtonRefresh->click();
        // The click must set LoginRunning before it returns, or this wait would end at once. The
        // wait keeps events running, which the replies need. On a timeout it marks a failure and
        // returns from login() only; the calling test goes on to its own checks.
        QTRY_VERIFY_WITH_TIMEOUT(!form->LoginRunning, 30000);
    }
    // The dialog texts without the window's caption line.
    static QString shown()
    {
        // The caption "Settings" and its line break are nine characters, hence mid(9). Several
        // dialogs are joined with "|", and an empty result means that no dialog text was recorded.
        QStringList texts = DialogGateway::shownTexts();
        for (QString &t : texts)
            if (t.startsWith(QStringLiteral("Settings\n")))
                t = t.mid(9);
        return texts.join(QLatin1Char('|'));
    }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm;
        vlmWebForm = new TvlmWebForm;
        vlmMemberDataForm = new TvlmMemberDataForm;
        vlmPersonalBestForm = new TvlmPersonalBestForm;
        vlmCentreRecordsForm = new TvlmCentreRecordsForm;
        vlmWebForm->SignIn->CapsLockState = [this] { return CapsLock; };
        Port = Service.start();
        QVERIFY(Port != 0);
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(Port);
        form = vlmSettingsForm = new TvlmSettingsForm;
    }
    void cleanupTestCase()
    {
        delete form;
        vlmSettingsForm = nullptr;
    }

    void init()
    {
        // Closed before the settings are emptied, so anything the form stores on closing is wiped
        // by the setters below instead of reaching the next test.
        form->close();
        if (Stopped && Service.start(Port) == Port)
            Stopped = false;
        Service.clearAnswers();
        Service.clearRequests();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        CapsLock = false;
        TRegForm->SetCentreName(QString());
        TRegForm->SetCentreGUID(QString());
        TRegForm->SetCentreID(QString());
        TRegForm->SetCentreSeason(QStringLiteral("2026"));
        TRegForm->SetPassword(QString());
        TRegForm->SetCentrePassword(QString());
        TRegForm->SetClubUser(QString());
        TRegForm->SetClearBeforeRefresh(false);
        // Every login starts without a centre list, as at the first start.
        vlmWebForm->CentreCount = 0;
        TvlmSettingsForm::ClearLocalData(false);
        form->show();
    }

    void centreLoginDownloadsTheCentresData()
    {
        login(QStringLiteral("Standin Athletics"), QStringLiteral("standin-pass"));
        QCOMPARE(shown(), QString());
        for (const char *path :
             {"eventtype/", "centrelist/getcentreoptions/", "memberlist/getmemberlist/", "pblist/getpblist/",
              "centrerecordlist/getcentrerecordlist/", "events/geteventsforcentre/"})
            QVERIFY2(!Service.requestsTo(QString::fromLatin1(path)).isEmpty(), path);
        QCOMPARE(vlmMemberDataForm->MemberCount, 2);
        // The member list's rows follow when ordered (off the screen's thread).
        QTRY_COMPARE_WITH_TIMEOUT(form->BoxMemberReport->MemberRowCount(), 2, TestSupport::scaledMs(10000));
        // The recording sheets follow at once: a row per gender downloaded,
        // every event chosen, so a preset saved now holds the choice. Their
        // lists show when the panel is opened.
        QCOMPARE(form->SheetSelection.size(), 2);
        QVERIFY(!form->SheetSelection.first().cells.isEmpty());
        form->ShowAdvancedOptions();
        QVERIFY(!form->SheetGrids.isEmpty());
        QCOMPARE(form->BoxRecordingSheets->BoxRecordingSheetGrid->title(), QString());
        // Called directly rather than waiting for the timer, so the status labels are filled when
        // they are read.
        form->TimerWebUpdateTimer();
        QCOMPARE(web()->LabelLine1->text(), QStringLiteral("Member data loaded:  \t2"));
        QCOMPARE(web()->LabelLine2->text(), QStringLiteral("PB data loaded:      \t1"));
        QCOMPARE(web()->LabelLine3->text(), QStringLiteral("Record data loaded:  \t1"));
        QCOMPARE(web()->LabelLineTitle->text(), QStringLiteral("Standin Athletics - 2026"));
        QVERIFY(QFile::exists(vlmMemberDataForm->MemberListPath()));
        form->close();
        QCOMPARE(TRegForm->CentreName, QStringLiteral("Standin Athletics"));
        QCOMPARE(TRegForm->CentreID, QStringLiteral("1234"));
        QCOMPARE(TRegForm->CentreGUID, QString::fromLatin1(Centre));
        QCOMPARE(TRegForm->CentreSeason, QStringLiteral("2026"));
        QCOMPARE(TRegForm->GetPassword(), QStringLiteral("standin-pass"));
        QVERIFY(TRegForm->InitialWebSetup);
    }

    void refusedCentrePasswordIsNotKept_data()
    {
        QTest::addColumn<bool>("capsLock");
        QTest::addColumn<QString>("message");
        QTest::newRow("caps lock off") << false << "Incorrect centre password.";
        QTest::newRow("caps lock on") << true
                                      << "Incorrect centre password.\n\nYour capslock seems to be on, try turning "
                                         "it off and re-entering your password.";
    }
    void refusedCentrePasswordIsNotKept()
    {
        QFETCH(bool, capsLock);
        QFETCH(QString, message);
        CapsLock = capsLock;
        // The answer names only the start of the message, so it serves both rows; caps lock just
        // adds a second paragraph.
        DialogGateway::addAnswer(QStringLiteral("Incorrect centre password."), QStringLiteral("OK"));
        // Typed in lower case, yet the name stored below is "Standin Athletics": the centre is
        // found regardless of case and kept in the list's spelling.
        login(QStringLiteral("standin athletics"), QStringLiteral("wrong"));
        QCOMPARE(shown(), message);
        QVERIFY(Service.requestsTo(QStringLiteral("memberlist/")).isEmpty());
        form->close();
        // The centre chosen stays; the password goes.
        QCOMPARE(TRegForm->CentreName, QStringLiteral("Standin Athletics"));
        QCOMPARE(TRegForm->GetPassword(), QString());
        QCOMPARE(TRegForm->GetCentrePassword(), QString());
    }

    void unreachableServiceKeepsThePassword_data()
    {
        QTest::addColumn<bool>("listLoaded");
        QTest::addColumn<QString>("message");
        // The two rows fail at different steps: with the service stopped not even the centre list
        // arrives, while in the second row the list loads and only the password check answers 500.
        QTest::newRow("no centre list") << false << "Could not connect to server";
        QTest::newRow("password check fails") << true << "500";
    }
    void unreachableServiceKeepsThePassword()
    {
        QFETCH(bool, listLoaded);
        QFETCH(QString, message);
        DialogGateway::addAnswer(QString(), QStringLiteral("OK"));
        if (listLoaded)
            Service.setAnswer(QStringLiteral("centrelist/getcheckcentrepassword/"), WebStandIn::Answer::status(500));
        else {
            Service.stop();
            Stopped = true;
        }
        login(QStringLiteral("Standin Athletics"), QStringLiteral("typed-pass"));
        QVERIFY2(shown().contains(message), qPrintable(shown()));
        // A failure to check must not look like a refusal: no "Incorrect" message, and unlike
        // after a refused password the typed one is kept.
        QVERIFY(!shown().contains(QStringLiteral("Incorrect")));
        QVERIFY(Service.requestsTo(QStringLiteral("memberlist/")).isEmpty());
        form->close();
        QCOMPARE(TRegForm->GetPassword(), QStringLiteral("typed-pass"));
    }

    void failedDownloadStopsTheLaterOnes()
    {
        Service.setAnswer(QStringLiteral("memberlist/getmemberlist/"), WebStandIn::Answer::status(500));
        DialogGateway::addAnswer(QStringLiteral("Error during member list download"), QStringLiteral("OK"));
        login(QStringLiteral("Standin Athletics"), QStringLiteral("standin-pass"));
        QVERIFY2(shown().startsWith(QStringLiteral("Error during member list download:\n\n")), qPrintable(shown()));
        // The centre options are fetched before the member list, so their request is there; the
        // personal bests and events come after it and must not be asked for.
        QVERIFY(!Service.requestsTo(QStringLiteral("centrelist/getcentreoptions/")).isEmpty());
        QVERIFY(Service.requestsTo(QStringLiteral("pblist/")).isEmpty());
        QVERIFY(Service.requestsTo(QStringLiteral("events/geteventsforcentre/")).isEmpty());
        form->close();
        // The service took the password: it stays.
        QCOMPARE(TRegForm->GetPassword(), QStringLiteral("standin-pass"));
    }

    // The Web tab shown on its own for a missing login stays open after the
    // login worked: the user reads the status lines and closes it.
    void loginOnlyWindowStaysOpenAfterALogin()
    {
        form->close();
        bool open = false;
        // ShowLoginTabOnly() returns only after the window closes, so the login is queued first
        // and runs inside its event loop. The result goes into open, since the window is gone by
        // the time the checks run; open is still alive then for the same reason.
        QTimer::singleShot(0, form, [&] {
            login(QStringLiteral("Standin Athletics"), QStringLiteral("standin-pass"));
            open = form->isVisible() && form->LoginTabOnly;
            form->close();
        });
        form->ShowLoginTabOnly();
        QCOMPARE(vlmMemberDataForm->MemberCount, 2);
        QCOMPARE(shown(), QString());
        QVERIFY(open);
    }

    void userLoginTakesTheCentreFromTheUser()
    {
        // init() left the centre name, guid and id empty, so the values checked below can only
        // come from the login's answers.
        login(QStringLiteral("coach"), QStringLiteral("standin-user-pass"));
        QCOMPARE(shown(), QString());
        QCOMPARE(TRegForm->ClubUser, QStringLiteral("coach"));
        QCOMPARE(vlmMemberDataForm->MemberCount, 2);
        form->close();
        QCOMPARE(TRegForm->CentreName, QStringLiteral("Standin Athletics"));
        QCOMPARE(TRegForm->CentreGUID, QString::fromLatin1(Centre));
        QCOMPARE(TRegForm->CentreID, QStringLiteral("1234"));
        QCOMPARE(TRegForm->GetPassword(), QStringLiteral("standin-user-pass"));
    }

    void clubUserFallbackMatchesExactly_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("clubUser");
        // An empty clubUser stands for a login that must fail; the checks below use it as that
        // flag. One letter of different case, in the name or the password, is enough.
        QTest::newRow("exact") << "coach1"
                               << "user-secret"
                               << "coach1";
        QTest::newRow("case of the name") << "Coach1"
                                          << "user-secret"
                                          << "";
        QTest::newRow("case of the password") << "coach1"
                                              << "User-secret"
                                              << "";
    }
    void clubUserFallbackMatchesExactly()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, clubUser);
        // The centre chosen before: the club list is that centre's.
        TRegForm->SetCentreName(QStringLiteral("Standin Athletics"));
        TRegForm->SetCentreGUID(QString::fromLatin1(Centre));
        DialogGateway::addAnswer(QStringLiteral("Incorrect user name or password."), QStringLiteral("OK"));
        login(user, password);
        // Asked for in every row, which shows that the fallback ran and that the refusals come
        // from comparing names and passwords, not from skipping it.
        QVERIFY(!Service.requestsTo(QStringLiteral("centrelist/getclublist/")).isEmpty());
        QCOMPARE(TRegForm->ClubUser, clubUser);
        // isVisibleTo() ignores whether the tab itself is on screen; isVisible() would also be
        // false when a parent is hidden.
        QCOMPARE(web()->PanelUserTypeHelp->isVisibleTo(web()), clubUser.isEmpty());
        QCOMPARE(shown().startsWith(QStringLiteral("Incorrect user name or password.\n\nMake sure you are using a "
                                                   "Tallora Mobile or Super user account.")),
                 clubUser.isEmpty());
        QCOMPARE(Service.requestsTo(QStringLiteral("memberlist/")).isEmpty(), clubUser.isEmpty());
    }

    void failedClubListShowsItsError()
    {
        TRegForm->SetCentreGUID(QString::fromLatin1(Centre));
        Service.setAnswer(QStringLiteral("centrelist/getclublist/"), WebStandIn::Answer::status(500));
        DialogGateway::addAnswer(QString(), QStringLiteral("OK"));
        login(QStringLiteral("nobody"), QStringLiteral("x"));
        // Exactly one dialog: the error of the club list is not followed by a message about a
        // wrong user name.
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        QVERIFY2(shown().contains(QStringLiteral("500")), qPrintable(shown()));
    }

    void clearBeforeRefreshKeepsTheClubUser()
    {
        TRegForm->SetCentreName(QStringLiteral("Standin Athletics"));
        TRegForm->SetCentreGUID(QString::fromLatin1(Centre));
        TRegForm->SetClearBeforeRefresh(true);
        // A member left over from before: the download starts from empty files.
        auto old = std::make_shared<s_member_data>();
        old->membershipnumber = QStringLiteral("999");
        old->guid = QStringLiteral("old");
        vlmMemberDataForm->AddMember(old);
        login(QStringLiteral("coach1"), QStringLiteral("user-secret"));
        QCOMPARE(TRegForm->ClubUser, QStringLiteral("coach1"));
        // Two, not three: the member added above must be gone before the downloaded list is
        // stored.
        QCOMPARE(vlmMemberDataForm->MemberCount, 2);
        QVERIFY(!vlmMemberDataForm->FindMemberByNumber(QStringLiteral("999")));
    }

    void centreListFileKeepsWholeLines()
    {
        QFile f(GetCentreListFileName());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Smith, Jones Athletics\r\nCentral Club\r\n");
        // Closed so the bytes are on disk when the form loads the file, and so f can be opened
        // again for reading below.
        f.close();
        form->LoadCentreListFile();
        QComboBox *list = web()->ComboBoxCentre;
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->itemText(0), QStringLiteral("Select centre"));
        QCOMPARE(list->itemText(1), QStringLiteral("Smith, Jones Athletics"));
        // A fetched list is written back by name.
        login(QStringLiteral("Standin Athletics"), QStringLiteral("standin-pass"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The two names written above are gone: the fetched list replaces the file and is not
        // added to it.
        QCOMPARE(f.readAll(), QByteArray("Standin Athletics\r\nOther Club\r\n"));
    }

    void userNameCompletesCentreNames()
    {
        QComboBox *list = web()->ComboBoxCentre;
        list->clear();
        list->addItems({QStringLiteral("Select centre"), QStringLiteral("Central Club")});
        QLineEdit *edit = web()->EditUserName;
        edit->clear();
        edit->setFocus();
        // Three typed letters give "Cen" in the list's spelling plus the selected rest, so a
        // further key replaces the rest.
        QTest::keyClicks(edit, QStringLiteral("cen"));
        QCOMPARE(edit->text(), QStringLiteral("Central Club"));
        QCOMPARE(edit->selectedText(), QStringLiteral("tral Club"));
        // An ordinary line edit would only delete the selection and leave "Cen", which would
        // complete to the same text again. Here the typed part gets one letter shorter, "Ce", and
        // the rest is selected anew.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QStringLiteral("Central Club"));
        QCOMPARE(edit->selectedText(), QStringLiteral("ntral Club"));
    }
};

VELMORA_TEST_MAIN(TestSettingsLogin)
#include "tst_settingslogin.moc"
