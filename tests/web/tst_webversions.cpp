#include "TestSupport.h"

#include "WebStandIn.h"
#include "core/Appversion.h"
#include "core/Registry.h"
#include "maintenance/vlmUpdate.h"
#include "maintenance/vlmUpdateUnit.h"
#include "radio/Unitdata.h"
#include "web/vlmWeb.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>

// The published versions of the program and of the units' firmware, fetched
// from the local stand-in of the results service, and the version label.
class TestWebVersions : public QObject
{
    Q_OBJECT

    WebStandIn Service;

    // Starts a web call and keeps the event loop going until its callback comes. The return value
    // says only that the callback came within 20 seconds; the outcome of the call goes to *result.
    // Callers therefore check both, and some expect the call to end in time with a false outcome.
    static bool run(const std::function<void(TWebCallback)> &start, bool *result)
    {
        bool finished = false;
        start([&](bool ok) {
            finished = true;
            *result = ok;
        });
        return QTest::qWaitFor([&] { return finished; }, 20000);
    }

    // Builds a complete reply in which the id and the download address are derived from the name,
    // so a test can tell which product's reply filled a record. "Gate Firmware" with "1.30" gives
    // the id "obj-Gate Firmware" and an address ending in "Gate Firmware.bin".
    static QByteArray versionReply(const QByteArray &name, const QByteArray &version)
    {
        return QJsonDocument(QJsonObject{{"fobject_id", QStringLiteral("obj-") + QString::fromLatin1(name)},
                                         {"Name", QString::fromLatin1(name)},
                                         {"Version", QString::fromLatin1(version)},
                                         {"Url", QStringLiteral("http://example.invalid/") + QString::fromLatin1(name) +
                                                     QStringLiteral(".bin")},
                                         {"FileSize", "1234"}})
            .toJson(QJsonDocument::Compact);
    }

  private slots:
    // No centre GUID is set here, as the version lookups do without one; activityPost sets it for
    // itself.
    void initTestCase()
    {
        TRegForm = new TTRegForm();
        vlmWebForm = new TvlmWebForm();
        const quint16 port = Service.start();
        QVERIFY(port != 0);
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(port);
        InstallUpdateChecks();
    }

    // The label and the firmware query answer from stored records, so a record left by an earlier
    // test would change their result. fill() empties every firmware record and keeps the size of
    // the container, which is indexed by constants such as FirmwareGate.
    void init()
    {
        Service.clearAnswers();
        Service.clearRequests();
        vlmWebForm->Versions->ReleaseVersionRecord = s_application_update_data();
        vlmWebForm->Versions->BetaVersionRecord = s_application_update_data();
        vlmWebForm->Versions->FirmwareRecords.fill(s_application_update_data());
    }

    // Which product is asked for, by unit type and firmware version.
    void firmwareProductNames_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("name"); // empty: no firmware, no request
        // For type 1 the version decides the product. It is a whole number of hundredths, so 199
        // is 1.99 and 200 is 2.00, and these two rows stand on either side of the change.
        QTest::newRow("start device 1.99") << 1 << 199 << "Start Device Firmware";
        QTest::newRow("start device 2.00") << 1 << 200 << "Start Device v2 Firmware";
        QTest::newRow("gate") << 2 << 119 << "Gate Firmware";
        QTest::newRow("usb") << 3 << 0 << "USB Firmware";
        QTest::newRow("trigger") << 6 << 0 << "Trigger Firmware";
        // Type 8 asks for the same product as type 1 from version 200 on, whatever its own version
        // number.
        QTest::newRow("start device v2") << 8 << 0 << "Start Device v2 Firmware";
        QTest::newRow("remote audio") << 9 << 0 << "Remote Audio Firmware";
        QTest::newRow("gate 900") << 10 << 0 << "Gate 900MHz Firmware";
        QTest::newRow("rfid") << 14 << 0 << "RFID Firmware";
        // Types 11 and 0 have no product name, so no lookup may go out for them.
        QTest::newRow("start device v2 900") << 11 << 0 << "";
        QTest::newRow("hub") << 0 << 0 << "";
    }
    // Runs one row in one of two ways: with a name, exactly one request for that product; without
    // one, no request at all.
    void firmwareProductNames()
    {
        QFETCH(int, type);
        QFETCH(int, version);
        QFETCH(QString, name);
        bool ok = false;
        QVERIFY(run([&](TWebCallback done) { vlmWebForm->GetLatestFirmwareForUnit(type, version, done); }, &ok));
        const QList<WebStandIn::Request> asked =
            Service.requestsTo(QStringLiteral("application/getlatestversionbyname/"));
        if (name.isEmpty()) {
            // The callback still comes, with false, so a caller that waits for it is not left
            // hanging. The record query gives a null pointer for such a unit, which its callers
            // have to test for.
            QVERIFY(!ok);
            QVERIFY(asked.isEmpty());
            QVERIFY(!vlmWebForm->FirmwareRecordForUnit(type, version));
            return;
        }
        QVERIFY(ok); // the stand-in's "null": the service knows no such product
        QCOMPARE(asked.size(), 1);
        // path holds the decoded text, so the spaces in the product name are compared as spaces.
        // programRecords looks at the encoded form.
        QCOMPARE(asked.first().path, QStringLiteral("application/getlatestversionbyname/") + name);
    }

    // A release and a beta lookup fill their records; the beta's " Beta"
    // goes on the wire and comes off the stored name.
    void programRecords()
    {
        // The release path is the beginning of the beta path, so the two replies carry different
        // versions and addresses. The checks below then show that each lookup got its own reply.
        Service.setAnswer(QStringLiteral("application/getlatestversionbyname/Velmora Beta"),
                          WebStandIn::Answer::json(versionReply("Velmora Beta", "9.1.2.3")));
        Service.setAnswer(QStringLiteral("application/getlatestversionbyname/Velmora"),
                          WebStandIn::Answer::json(versionReply("Velmora", "9.0.0.0")));
        bool ok = false;
        QVERIFY(run([](TWebCallback done) { vlmWebForm->GetLatestBetaVersion(done); }, &ok));
        QVERIFY(ok);
        QVERIFY(run([](TWebCallback done) { vlmWebForm->GetLatestReleaseVersion(done); }, &ok));
        QVERIFY(ok);
        const auto asked = Service.requestsTo(QStringLiteral("application/getlatestversionbyname/"));
        QCOMPARE(asked.size(), 2);
        // The space before "Beta" has to be percent-encoded in the request line.
        QVERIFY(asked[0].encodedPath.endsWith("application/getlatestversionbyname/Velmora%20Beta"));
        // With the suffix removed, both records carry the plain program name and differ only in
        // the record they are stored in.
        QCOMPARE(vlmWebForm->Versions->BetaVersionRecord.Name, QStringLiteral("Velmora"));
        QCOMPARE(vlmWebForm->Versions->BetaVersionRecord.Version, QStringLiteral("9.1.2.3"));
        QCOMPARE(vlmWebForm->Versions->ReleaseVersionRecord.Name, QStringLiteral("Velmora"));
        QCOMPARE(vlmWebForm->Versions->ReleaseVersionRecord.Url, QStringLiteral("http://example.invalid/Velmora.bin"));
        QCOMPARE(vlmWebForm->Versions->ReleaseVersionRecord.fobject_id, QStringLiteral("obj-Velmora"));
        QVERIFY(vlmWebForm->Versions->ReleaseVersionRecord.available);
        // The release was looked up second, so the pointer has moved on from the beta record.
        // activityPost depends on this when it passes no record.
        QCOMPARE(vlmWebForm->Versions->LastFilledRecord, &vlmWebForm->Versions->ReleaseVersionRecord);
    }

    // A reply without "Version" fills what it has and leaves the record
    // not available; a failed lookup leaves it empty.
    void incompleteAndFailedReplies()
    {
        Service.setAnswer(QStringLiteral("application/getlatestversionbyname/Gate Firmware"),
                          WebStandIn::Answer::json("{\"Name\": \"Gate Firmware\", \"Url\": \"x.invalid\"}"));
        bool ok = false;
        QVERIFY(run([](TWebCallback done) { vlmWebForm->Versions->GetLatestFirmwareVersion(UNIT_TYPE_GATE, done); }, &ok));
        // The result of a lookup says that the reply was accepted, not that a version is on offer.
        // Code that wants to offer an update has to look at available.
        QVERIFY(ok);
        // A reference and not a copy, so the checks after the second lookup see the record as it
        // is by then.
        const s_application_update_data &gate = vlmWebForm->Versions->FirmwareRecords[WebVersions::FirmwareGate];
        QCOMPARE(gate.Name, QStringLiteral("Gate Firmware"));
        QVERIFY(!gate.available);

        // The first reply had no version, so the field is still empty. Without this planted text
        // the check after the failed lookup would pass even if the old record had been left alone.
        vlmWebForm->Versions->FirmwareRecords[WebVersions::FirmwareGate].Version = QStringLiteral("stale");
        Service.setAnswer(QStringLiteral("application/getlatestversionbyname/Gate Firmware"),
                          WebStandIn::Answer::status(500));
        QVERIFY(run([](TWebCallback done) { vlmWebForm->Versions->GetLatestFirmwareVersion(UNIT_TYPE_GATE, done); }, &ok));
        QVERIFY(!ok);
        QVERIFY(gate.Version.isEmpty());
        QVERIFY(!gate.available);
    }

    // A reply naming another product is not taken: its name would become
    // the file name and its address would be downloaded.
    void replyForAnotherProductRefused()
    {
        // The reply is well formed and differs from an acceptable one only in its name, which also
        // contains a path step. Comparing it with the name asked for is enough to refuse it.
        Service.setAnswer(QStringLiteral("application/getlatestversionbyname/Gate Firmware"),
                          WebStandIn::Answer::json(versionReply("../Trigger Firmware", "9.99")));
        // Starts as true, so the false checked below must have come from the callback.
        bool ok = true;
        QVERIFY(run([](TWebCallback done) { vlmWebForm->Versions->GetLatestFirmwareVersion(UNIT_TYPE_GATE, done); }, &ok));
        QVERIFY(!ok);
        const s_application_update_data &gate = vlmWebForm->Versions->FirmwareRecords[WebVersions::FirmwareGate];
        // Refusal leaves nothing behind: not even the name or the address may stay in the record
        // for later code to pick up.
        QVERIFY(gate.Name.isEmpty());
        QVERIFY(gate.Url.isEmpty());
        QVERIFY(!gate.available);
    }

    // The six lookups of the start-up wait for each other on the one
    // channel: all six are asked in order and every record is filled.
    void startupLookupsRunInTurn()
    {
        // The order of this list is the order in which the requests are expected, as the loop at
        // the end compares them index by index.
        const QList<std::pair<QByteArray, QByteArray>> products = {
            {"Gate Firmware", "1.25"}, {"Start Device Firmware", "1.40"}, {"Start Device v2 Firmware", "2.10"},
            {"USB Firmware", "3.02"},  {"Trigger Firmware", "1.07"},      {"Clock Firmware", "1.01"}};
        // Each reply is delayed a little, so the next lookup is requested while the one before is
        // still waiting. Without queueing, the lookups would then get in each other's way on the
        // shared channel.
        for (const auto &[name, version] : products)
            Service.setAnswer(QStringLiteral("application/getlatestversionbyname/") + QString::fromLatin1(name),
                              WebStandIn::Answer::json(versionReply(name, version)).after(20));
        // Created before the lookups start so that no signal is missed. Six signals mean six
        // records loaded.
        QSignalSpy loaded(vlmWebForm, &TvlmWebForm::VersionRecordLoaded);
        vlmWebForm->GetLatestFirmwareVersions();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 6, 20000);
        const auto asked = Service.requestsTo(QStringLiteral("application/getlatestversionbyname/"));
        QCOMPARE(asked.size(), 6);
        // Takes the text after the last slash of the path, which is the product name; none of the
        // six names contains a slash.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(asked[i].path.mid(asked[i].path.lastIndexOf(QLatin1Char('/')) + 1),
                     QString::fromLatin1(products[i].first));
        // Type 1 has two records, chosen by the same limit as the request: 150 lies below 200 and
        // reads "1.40", 201 lies above it and reads "2.10".
        QCOMPARE(vlmWebForm->FirmwareRecordForUnit(UNIT_TYPE_START_DEVICE, 150)->Version, QStringLiteral("1.40"));
        QCOMPARE(vlmWebForm->FirmwareRecordForUnit(UNIT_TYPE_START_DEVICE, 201)->Version, QStringLiteral("2.10"));
        QCOMPARE(vlmWebForm->FirmwareRecordForUnit(UNIT_TYPE_CLOCK, 0)->Version, QStringLiteral("1.01"));
    }

    // The version label: no records, a newer release (which wins over a
    // newer beta), only a newer beta, the running version itself.
    void versionLabel_data()
    {
        QTest::addColumn<QString>("release"); // empty: no record
        QTest::addColumn<QString>("beta");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<QString>("hint");
        // With neither record known the label has no hint, and versionLabel then expects a plain
        // arrow cursor and no reaction to a click.
        QTest::newRow("no records") << ""
                                    << "" << false << "";
        // The beta number is the higher one here, yet the release is offered: a newer release is
        // enough, and the two are not compared with each other.
        QTest::newRow("release wins") << "99.0.0.0"
                                      << "99.1.0.0" << true << "Update Available (V99.0.0.0)\n\nClick here to download";
        QTest::newRow("beta") << ""
                              << "99.1.0.0" << true << "Beta Test Available (V99.1.0.0)\n\nClick here to download";
        // Takes the running version from the program, so the row stays right when the version
        // number changes. An equal version gives no notice but keeps the link to the version
        // information.
        QTest::newRow("running version") << GetVersionFull() << "" << false
                                         << "Click here to view current version information";
        QTest::newRow("older release") << "0.0.1.0"
                                       << "" << false << "Click here to view old (0.0.1.0) version information";
    }
    // Shows the label twice. The first call starts the lookups and finds the records empty, the
    // second finds them filled and sets text, hint, colour, font and cursor.
    void versionLabel()
    {
        QFETCH(QString, release);
        QFETCH(QString, beta);
        QFETCH(bool, notice);
        QFETCH(QString, hint);
        // A typed constant, so that both branches of the conditional expressions below are a
        // QByteArray. The reply "null" stands for a product that the service does not know.
        const QByteArray none = "null";
        Service.setAnswer(
            QStringLiteral("application/getlatestversionbyname/Velmora Beta"),
            WebStandIn::Answer::json(beta.isEmpty() ? none : versionReply("Velmora Beta", beta.toLatin1())));
        Service.setAnswer(
            QStringLiteral("application/getlatestversionbyname/Velmora"),
            WebStandIn::Answer::json(release.isEmpty() ? none : versionReply("Velmora", release.toLatin1())));
        QLabel label;
        // The first look asks the service and answers from what is known;
        // the records come in the background.
        QVERIFY(!TvlmWebForm::ShowVersionLabel(&label));
        // Both lookups have to be over, since the label depends on both records; with only the
        // beta in, the "release wins" row could still show the beta.
        QTRY_VERIFY_WITH_TIMEOUT(!vlmWebForm->IsVersionLookupPending(&vlmWebForm->Versions->ReleaseVersionRecord) &&
                                     !vlmWebForm->IsVersionLookupPending(&vlmWebForm->Versions->BetaVersionRecord),
                                 20000);
        QCOMPARE(TvlmWebForm::ShowVersionLabel(&label), notice);
        QCOMPARE(label.text(), QStringLiteral("Version ") + GetVersionThreePart());
        QCOMPARE(label.toolTip(), hint);
        QCOMPARE(label.font().bold(), notice);
        // A release notice is red, a beta notice olive and anything else black. This is the colour
        // before the first tick of the flash timer.
        QCOMPARE(WebVersions::VersionLabelColour(&label),
                 notice ? (release.isEmpty() ? WebVersions::NoticeOlive : WebVersions::NoticeRed) : QColor(Qt::black));
        // A click opens the update window only where there is a notice or a link.
        int opened = 0;
        // The hook is static and refers to a local counter, so it is taken away again straight
        // after the click.
        WebVersions::ShowUpdateWindow = [&opened] { ++opened; };
        QTest::mouseClick(&label, Qt::LeftButton);
        WebVersions::ShowUpdateWindow = nullptr;
        QCOMPARE(opened, hint.isEmpty() ? 0 : 1);
        QCOMPARE(label.cursor().shape(), hint.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
        // The form outlives this local label, so the list of flashing labels is emptied before the
        // label is destroyed.
        vlmWebForm->Versions->FlashingLabels.clear();
    }

    // A notice flashes for ten ticks (red on odd ones), then stays black and
    // bold with its hint; showing the label again within that time neither
    // adds it twice nor restarts it.
    void versionLabelFlashes()
    {
        Service.setAnswer(QStringLiteral("application/getlatestversionbyname/Velmora Beta"),
                          WebStandIn::Answer::json("null"));
        Service.setAnswer(QStringLiteral("application/getlatestversionbyname/Velmora"),
                          WebStandIn::Answer::json(versionReply("Velmora", "99.0.0.0")));
        // Ticks from the real timer would mix with the ones given by hand below and shift the
        // colour sequence.
        vlmWebForm->Versions->TimerFlashVersionLabel->stop(); // the test gives the ticks
        vlmWebForm->Versions->FlashingLabels.clear();
        QLabel label;
        TvlmWebForm::ShowVersionLabel(&label);
        QTRY_VERIFY_WITH_TIMEOUT(!vlmWebForm->IsVersionLookupPending(&vlmWebForm->Versions->ReleaseVersionRecord), 20000);
        // This call finds the newer release and enters the label in the flashing list; the call
        // before it only started the lookups.
        QVERIFY(TvlmWebForm::ShowVersionLabel(&label));
        QList<QColor> seen;
        // Eleven ticks with indexes 0 to 10: the first ten alternate black and red, and the last
        // one shows the end of the flashing, with the label black and out of the list.
        for (int tick = 0; tick < 11; ++tick) {
            if (tick == 3)
                QVERIFY(TvlmWebForm::ShowVersionLabel(&label)); // shown again mid-flash
            // Called directly in place of the timer, one call for one tick, so the sequence does
            // not depend on time.
            vlmWebForm->Versions->TimerFlashVersionLabelTimer();
            seen << WebVersions::VersionLabelColour(&label);
        }
        const QColor red = WebVersions::NoticeRed;
        const QColor black(Qt::black);
        // The repeated call comes before index 3, which must still be red. A restarted count would
        // give black there, as it does at index 0, and a second entry for the label would move it
        // on twice in one tick.
        QCOMPARE(seen, (QList<QColor>{black, red, black, red, black, red, black, red, black, red, black}));
        QVERIFY(vlmWebForm->Versions->FlashingLabels.isEmpty());
        QVERIFY(label.font().bold());
        QCOMPARE(label.toolTip(), QStringLiteral("Update Available (V99.0.0.0)\n\nClick here to download"));
        // The form is shared by all the tests, so the timer is set going again.
        vlmWebForm->Versions->TimerFlashVersionLabel->start();
    }

    // The activity post names the record given (the one downloaded), even
    // after a firmware lookup; without a centre GUID nothing is sent.
    void activityPost()
    {
        Service.setAnswer(QStringLiteral("application/getlatestversionbyname/Velmora"),
                          WebStandIn::Answer::json(versionReply("Velmora", "99.0.0.0")));
        Service.setAnswer(QStringLiteral("application/getlatestversionbyname/Gate Firmware"),
                          WebStandIn::Answer::json(versionReply("Gate Firmware", "1.30")));
        bool ok = false;
        // The order matters: the gate comes second and is therefore the last record filled, which
        // is the one a post without a record names.
        QVERIFY(run([](TWebCallback done) { vlmWebForm->GetLatestReleaseVersion(done); }, &ok));
        QVERIFY(run([](TWebCallback done) { vlmWebForm->Versions->GetLatestFirmwareVersion(UNIT_TYPE_GATE, done); }, &ok));

        // Without a centre GUID the post is refused through the callback, before any request is
        // made.
        TRegForm->SetCentreGUID(QString());
        QVERIFY(run([](TWebCallback done) { vlmWebForm->PostApplicationActivity(nullptr, done); }, &ok));
        QVERIFY(!ok);
        QVERIFY(Service.requestsTo(QStringLiteral("application/postapplicationactivity")).isEmpty());

        TRegForm->SetCentreGUID(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
        // The null pointer asks for the last filled record, here the gate. The call further down
        // passes the release record and must not be affected by that.
        QVERIFY(run([](TWebCallback done) { vlmWebForm->PostApplicationActivity(nullptr, done); }, &ok));
        QVERIFY(ok); // the stand-in answers "null"
        QVERIFY(
            run([](TWebCallback done) { vlmWebForm->PostApplicationActivity(&vlmWebForm->Versions->ReleaseVersionRecord, done); },
                &ok));
        QVERIFY(ok);
        const auto posts = Service.requestsTo(QStringLiteral("application/postapplicationactivity"));
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts[0].method, QStringLiteral("POST"));
        // Compared byte by byte, which also fixes the order of the two keys and the space after
        // each colon. The second post is parsed as JSON instead, since only its id matters.
        QCOMPARE(posts[0].body, QByteArray(R"({"centreguid": "3f2504e0-4f89-11d3-9a0c-0305e82c3301",)"
                                           R"("applicationguid": "obj-Gate Firmware"})"));
        QCOMPARE(QJsonDocument::fromJson(posts[1].body)["applicationguid"].toString(), QStringLiteral("obj-Velmora"));

        Service.setAnswer(QStringLiteral("application/postapplicationactivity"), WebStandIn::Answer::status(500));
        QVERIFY(run([](TWebCallback done) { vlmWebForm->PostApplicationActivity(nullptr, done); }, &ok));
        QVERIFY(!ok);
        // Unlike a password check, a failed activity post does leave its text in the form's last
        // error.
        QVERIFY(vlmWebForm->LastErrorText.contains(QStringLiteral("500")));
    }

    // Version texts compared as the update window compares them.
    void versionComparison_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("newerProgram");  // first three numbers
        QTest::addColumn<bool>("olderFirmware"); // first two numbers
        QTest::newRow("third number") << "3.21.92.0"
                                      << "3.21.93.0" << true << false;
        QTest::newRow("fourth number only") << "3.21.92.0"
                                            << "3.21.92.7" << false << false;
        // The parts are compared as numbers: 5 is less than 10. The next row shows the other side
        // of this, where "05" and "5" are equal.
        QTest::newRow("2.05 against 2.10") << "2.05"
                                           << "2.10" << true << true;
        QTest::newRow("2.05 against 2.5") << "2.05"
                                          << "2.5" << false << false;
        QTest::newRow("2.05 against 3.00") << "2.05"
                                           << "3.00" << true << true;
        // The first number decides: 3 is greater than 2, so the smaller second number, 0 against
        // 99, no longer counts.
        QTest::newRow("newer than latest") << "3.00"
                                           << "2.99" << false << false;
        // An empty latest version means that nothing is known, and neither comparison may report
        // an update for it.
        QTest::newRow("no latest") << "1.19"
                                   << "" << false << false;
    }
    void versionComparison()
    {
        QFETCH(QString, current);
        QFETCH(QString, latest);
        QFETCH(bool, newerProgram);
        QFETCH(bool, olderFirmware);
        // Both functions take the installed version first and the published one second. Swapping
        // them would turn the answer round, as the rows 2.05 against 3.00 and 3.00 against 2.99
        // would show.
        QCOMPARE(TvlmUpdateForm::IsNewerVersion(current, latest), newerProgram);
        QCOMPARE(TvlmUpdateUnitForm::IsOlderFirmware(current, latest), olderFirmware);
    }
};

VELMORA_TEST_MAIN(TestWebVersions)
#include "tst_webversions.moc"
