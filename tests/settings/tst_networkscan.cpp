/*
 * Runs the network scan window against a browser that returns prepared results. A test builds
 * hosts and a result, showAndScan hands them to the browser and shows the form, and the scan then
 * fills ComputerItems and ComputerIcons and raises messages that DialogGateway answers and
 * records. Each test gets its own form and browser from init. The one exception to the fixed
 * results is the Avahi test, which swaps in TAvahiNetworkBrowser on a private message bus.
 */
#include "TestSupport.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Appversion.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformNetworkScan.h"
#include "settings/vlmNetworkScan.h"

#include <QLabel>
#include <QProcess>

namespace {

// Answers each scan at once with the hosts it was given.
class FixedBrowser : public TNetworkBrowser
{
  public:
    // Set before the form is shown, since Browse sends whatever stands here at that moment.
    s_network_scan_result result;
    int scans = 0;
    void Browse() override
    {
        ++scans;
        // Sent from inside Browse, so a directly connected receiver handles the result before
        // Browse returns.
        emit Finished(result);
    }
};

// Platform and version keep the defaults of the struct; the details test expects them to print as
// 0 and 0.0.
s_network_host host(const QString &name, quint32 type = 1, const QString &comment = QString())
{
    s_network_host h;
    h.name = name;
    h.type = type;
    h.comment = comment;
    return h;
}

// Describes a complete scan: a buffer was returned and as many entries were read as exist. Tests
// of other outcomes overwrite these fields afterwards.
s_network_scan_result found(const QList<s_network_host> &hosts, int status = TNetworkBrowser::StatusSuccess)
{
    s_network_scan_result r;
    r.status = status;
    r.hadBuffer = true;
    r.hosts = hosts;
    r.entriesRead = int(hosts.size());
    r.totalEntries = int(hosts.size());
    return r;
}

} // namespace

// The network scan window with a browser that lists fixed hosts: the icons,
// their places, the messages of each outcome, and a second showing.
class TestNetworkScan : public QObject
{
    Q_OBJECT

    TvlmNetworkScanForm *form = nullptr;
    FixedBrowser *browser = nullptr;

    void showAndScan(const s_network_scan_result &result)
    {
        browser->result = result;
        DialogGateway::clearShownTexts();
        form->show();
        // The scan count is never reset, so on a second showing it is already above zero and only
        // the stopped timer ends the wait.
        QVERIFY(TestSupport::waitFor([this] { return browser->scans > 0 && !form->TimerInit->isActive(); }, 5000));
    }

  private slots:
    void init()
    {
        form = new TvlmNetworkScanForm;
        browser = new FixedBrowser;
        form->SetBrowser(browser);
        // Answers are matched by a piece of the message. The tab stands for the details of a host,
        // whose lines begin with one; the other three belong to the messages that report an
        // outcome.
        DialogGateway::addAnswer(QStringLiteral("\t"), QStringLiteral("OK"));
        DialogGateway::addAnswer(QStringLiteral("NetServerEnum failed"), QStringLiteral("OK"));
        DialogGateway::addAnswer(QStringLiteral("No servers were found"), QStringLiteral("OK"));
        DialogGateway::addAnswer(QStringLiteral("More entries available"), QStringLiteral("OK"));
    }
    void cleanup()
    {
        delete form;
        form = nullptr;
        DialogGateway::clearAnswers();
    }

    void listsTheDocumentsFolderThenEachComputer()
    {
        showAndScan(found({host("ALPHA"), host("BETA"), host("GAMMA")}));
        QCOMPARE(form->windowTitle(), QStringLiteral("Network Scan"));
        QCOMPARE(form->ComputerItems, (QStringList{GetDocumentsFolder(), "\\\\ALPHA", "\\\\BETA", "\\\\GAMMA"}));
        const QStringList shown = DialogGateway::shownTexts();
        // One message for each host, in list order, and none for the documents folder, which makes
        // index 1 BETA.
        QCOMPARE(shown.size(), 3);
        QVERIFY(shown.at(1).contains(QStringLiteral("\tName:     BETA\n")));
        // Side by side on the first row, names under their icons.
        QCOMPARE(form->ComputerIcons.at(0).first->pos(), QPoint(40, 70));
        QCOMPARE(form->ComputerIcons.at(1).first->pos(), QPoint(100, 70));
        QCOMPARE(form->ComputerIcons.at(1).second->text(), QStringLiteral("\\\\ALPHA"));
        // The name sits 5 pixels below an icon 50 pixels high that starts at 70, so at 125.
        QCOMPARE(form->ComputerIcons.at(1).second->y(), 70 + 50 + 5);
        const QImage picture = form->grab().toImage();
        // An empty panel would have only a few colours; more than five shows that something was
        // drawn on it.
        QVERIFY(VirtualDesktop::colourCount(picture) > 5);
    }

    void aFullRowWrapsToTheLeft()
    {
        QList<s_network_host> hosts;
        for (int i = 1; i <= 6; ++i)
            hosts << host(QStringLiteral("PC%1").arg(i));
        showAndScan(found(hosts));
        // Six computers and the documents folder.
        QCOMPARE(form->ComputerIcons.size(), 7);
        // 40, 100 ... 340 fit; 400 would reach within 80 pixels of the right edge.
        QCOMPARE(form->ComputerIcons.at(5).first->pos(), QPoint(340, 70));
        const QPoint wrapped = form->ComputerIcons.at(6).first->pos();
        QCOMPARE(wrapped.x(), 40);
        // The next row starts below the icon, its name and a gap of 15 pixels. With a name 20
        // pixels high that would be 70 + 50 + 20 + 15 = 155.
        QCOMPARE(wrapped.y(), 70 + 50 + form->ComputerIcons.at(6).second->height() + 15);
    }

    void detailsNameTheControllerKind_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<QString>("line");
        QTest::newRow("workstation") << 1u << "\tType:     1\n\tComment:  lab\n";
        // Bit 0x08 gives PDC and bit 0x10 gives BDC; with both set, as in 0x19, PDC wins. The type
        // prints in decimal, so 0x19 reads 25. The kind follows the line break and so stands in
        // front of the comment's tab.
        QTest::newRow("primary") << 0x09u << "\tType:     9\n (PDC)\tComment:  lab\n";
        QTest::newRow("backup") << 0x11u << "\tType:     17\n (BDC)\tComment:  lab\n";
        QTest::newRow("both bits") << 0x19u << "\tType:     25\n (PDC)\tComment:  lab\n";
    }
    void detailsNameTheControllerKind()
    {
        QFETCH(uint, type);
        QFETCH(QString, line);
        const QString text = TvlmNetworkScanForm::ComputerDetails(host("ALPHA", type, "lab"));
        QVERIFY2(text.startsWith(QStringLiteral("\tPlatform: 0\n\tName:     ALPHA\n\tVersion:  0.0\n")),
                 qPrintable(text));
        QVERIFY2(text.endsWith(line), qPrintable(text));
    }

    void everyOutcomeEndsInAMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hadBuffer");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("icons");
        // The one icon is the documents folder, which is listed even when the scan fails.
        QTest::newRow("no browser") << int(TNetworkBrowser::StatusNoBrowser) << false
                                    << "NetServerEnum failed with error: 6118\n"
                                    << 1;
        // The status is success here; the missing buffer alone leads to this message.
        QTest::newRow("nothing found") << 0 << false
                                       << "No servers were found\nThe buffer (bufptr) returned was NULL\n"
                                          "  entriesread: 0\n  totalentries: 0\n"
                                       << 1;
        QTest::newRow("more data") << int(TNetworkBrowser::StatusMoreData) << true
                                   << "\nMore entries available!!!\nTotal entries: 9" << 2;
    }
    void everyOutcomeEndsInAMessage()
    {
        QFETCH(int, status);
        QFETCH(bool, hadBuffer);
        QFETCH(QString, last);
        QFETCH(int, icons);
        s_network_scan_result r =
            found(hadBuffer ? QList<s_network_host>{host("ALPHA")} : QList<s_network_host>{}, status);
        // found() reports a buffer and a total equal to the list, so both are replaced. With ALPHA
        // alone read and a total of 9, the message has to quote the total and not the number read.
        r.hadBuffer = hadBuffer;
        r.totalEntries = hadBuffer ? 9 : 0;
        showAndScan(r);
        // The last text is taken because, when a host was found, its details are shown before the
        // outcome.
        QCOMPARE(DialogGateway::shownTexts().last(), last);
        QCOMPARE(form->ComputerItems.size(), icons);
    }

    void aSecondShowingScansAgainFromTheStart()
    {
        showAndScan(found({host("ALPHA"), host("BETA")}));
        form->close();
        // Closing empties the list, so the next showing does not add to the old entries.
        QVERIFY(form->ComputerItems.isEmpty());
        showAndScan(found({host("GAMMA")}));
        QCOMPARE(browser->scans, 2);
        QCOMPARE(form->ComputerItems, (QStringList{GetDocumentsFolder(), "\\\\GAMMA"}));
        // No icon of the first scan is left behind.
        QCOMPARE(form->PanelForm->findChildren<QLabel *>().size(), 4);
    }

    // The real browser on a system bus where no Avahi daemon runs: the
    // screen says so in words, not with a status number.
    void aMissingDaemonIsToldInWords()
    {
        QProcess bus;
        // With --nofork the daemon stays this process's child, so the kill below reaches it. It
        // prints its address on standard output, where the test reads it.
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!bus.waitForStarted(10000))
            QSKIP("dbus-daemon missing (scripts/setup installs it)");
        QVERIFY(TestSupport::waitFor([&] { return bus.canReadLine(); }, 10000));
        const QByteArray address = bus.readLine().trimmed();
        // Read once, at the first use of the system bus in this process.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        // Takes the place of the fixed browser, whose scan count showAndScan waits for. This test
        // therefore shows the form itself and waits for a message instead.
        form->SetBrowser(new TAvahiNetworkBrowser(nullptr, 2000));
        DialogGateway::addAnswer(QStringLiteral("could not be scanned"), QStringLiteral("OK"));
        DialogGateway::clearShownTexts();
        form->show();
        QVERIFY(TestSupport::waitFor([] { return !DialogGateway::shownTexts().isEmpty(); }, 15000));
        const QString told = DialogGateway::shownTexts().last();
        QVERIFY2(told.startsWith(QStringLiteral("The network could not be scanned.\n\nThe Avahi service")) &&
                     told.contains(QStringLiteral("is not running")),
                 qPrintable(told));
        QCOMPARE(form->ComputerItems.size(), 1);
        bus.kill();
        bus.waitForFinished(5000);
    }

    void workstationServiceNamesGiveTheHost_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("host");
        // A bracketed hardware address at the end is cut off together with the space before it.
        // Other brackets belong to the name, so "pc [office] 2" comes back whole.
        QTest::newRow("with address") << "timing-pc [52:54:00:12:34:56]"
                                      << "timing-pc";
        QTest::newRow("plain") << "laptop"
                               << "laptop";
        QTest::newRow("brackets in the name") << "pc [office] 2"
                                              << "pc [office] 2";
    }
    void workstationServiceNamesGiveTheHost()
    {
        QFETCH(QString, service);
        QFETCH(QString, host);
        QCOMPARE(TAvahiNetworkBrowser::HostFromServiceName(service), host);
    }
};

// The class with Q_OBJECT is defined in this source, so the moc output is included after it.
VELMORA_TEST_MAIN(TestNetworkScan)
#include "tst_networkscan.moc"
