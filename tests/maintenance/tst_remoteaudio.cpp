#include "RemoteAudioSimulator.h"
#include "TestSupport.h"

#include "core/TShape.h"
#include "maintenance/RemoteAudioConfigForm.h"
#include "platform/DialogGateway.h"
#include "radio/SerialXBEE_RealTime.h"

#include <QPushButton>
#include <QRadioButton>

using remoteaudio::RemoteAudioSimulator;

constexpr int ArrivalJitterMs = 20;

// The remote-audio programmer: the synthesiser arithmetic of each channel and
// module, and the two commands as a module on a serial port receives them.
class TestRemoteAudio : public QObject
{
    Q_OBJECT

    std::unique_ptr<RemoteAudioSimulator> m_module;
    std::unique_ptr<TTSerial> m_channel;

  private slots:
    void initTestCase()
    {
        m_module = std::make_unique<RemoteAudioSimulator>();
        QVERIFY2(m_module->isOpen(), qPrintable(m_module->errorString()));
        qputenv("VELMORA_SERIAL_PORTS", m_module->devicePath().toLocal8Bit());
        m_channel = std::make_unique<TTSerial>();
        InstallHubChannel(m_channel.get());
    }

    void cleanupTestCase()
    {
        InstallHubChannel(nullptr);
        m_channel.reset();
    }

    void init()
    {
        m_module->clear();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        DialogGateway::addAnswer(QStringLiteral("Message sent"), QStringLiteral("OK"));
    }

    void synthesiserWords_data()
    {
        QTest::addColumn<int>("channel"); // button index
        QTest::addColumn<bool>("horn");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("f");
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("1 flash") << 0 << false << 65 << 980015 << QByteArray("@PRG_410EF42F\r");
        QTest::newRow("1 horn") << 0 << true << 69 << 608980 << QByteArray("@PRG_45094AD4\r");
        QTest::newRow("2 flash") << 1 << false << 65 << 846926 << QByteArray("@PRG_410CEC4E\r");
        QTest::newRow("2 horn") << 1 << true << 68 << 1000180 << QByteArray("@PRG_440F42F4\r");
        QTest::newRow("3 flash") << 2 << false << 65 << 933635 << QByteArray("@PRG_410E3F03\r");
        QTest::newRow("3 horn") << 2 << true << 69 << 562601 << QByteArray("@PRG_450895A9\r");
        // At or above 446 MHz the horn offset goes down instead of up.
        QTest::newRow("4 flash") << 3 << false << 69 << 604947 << QByteArray("@PRG_45093B13\r");
        QTest::newRow("4 horn") << 3 << true << 65 << 975982 << QByteArray("@PRG_410EE46E\r");
    }
    void synthesiserWords()
    {
        QFETCH(int, channel);
        QFETCH(bool, horn);
        QFETCH(int, n);
        QFETCH(int, f);
        QFETCH(QByteArray, command);
        int gotN = 0;
        int gotF = 0;
        TRemoteAudioServiceMain::ComputeSynthesiserWord(TRemoteAudioServiceMain::ChannelFrequency[channel], horn, gotN,
                                                        gotF);
        QCOMPARE(gotN, n);
        QCOMPARE(gotF, f);
        QVERIFY(gotF >= 524288 && gotF <= 1048575);
        QCOMPARE(TRemoteAudioServiceMain::ProgramCommand(gotN, gotF), command);
    }

    void showingEndsTheHubLinkAndClosingReturns()
    {
        QVERIFY(m_channel->OpenPort(false, 9600, 201, false));
        TRemoteAudioServiceMain form;
        int returned = 0;
        form.ReturnCallback = [&](void *) { ++returned; };
        form.show();
        QCOMPARE(form.Serial, m_channel.get());
        QVERIFY(!m_channel->IsPortOpen());
        QCOMPARE(form.ButtonConnect->text(), QStringLiteral("Connect"));
        QCOMPARE(form.LEDConnect->BrushColor(), QColor(Qt::red));
        QVERIFY(form.RadioChannel[0]->isChecked());
        QVERIFY(
            form.windowTitle().startsWith(QStringLiteral("Halvern Systems Remote Audio Configuration Application V")));

        // A closed port: neither write button sends anything.
        form.ButtonTX->click();
        form.ButtonRX->click();
        QCoreApplication::processEvents();
        QVERIFY(m_module->commands().isEmpty());
        QVERIFY(DialogGateway::shownTexts().isEmpty());

        // Connected to a module; closing ends that and gives the hub link
        // back on the port it had when the window took it.
        QVERIFY(m_channel->OpenPort(false, 9600, 201, false));
        QVERIFY(form.close());
        QCOMPARE(returned, 1);
        QVERIFY(m_channel->IsPortOpen());
        QCOMPARE(m_channel->GetPortNumber(), 201);
    }

    void writesReachTheModule_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("horn");
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<double>("stored"); // MHz the module ends up on
        QTest::newRow("1 flash") << 0 << false << QByteArray("@PRG_410EF42F") << 434.65;
        QTest::newRow("4 horn") << 3 << true << QByteArray("@PRG_410EE46E") << 434.6;
    }
    void writesReachTheModule()
    {
        QFETCH(int, channel);
        QFETCH(bool, horn);
        QFETCH(QByteArray, program);
        QFETCH(double, stored);
        // No hub link when the window opens: closing it leaves the channel closed.
        m_channel->Close();
        TRemoteAudioServiceMain form;
        form.show();
        QVERIFY(m_channel->OpenPort(false, 9600, 201, false));
        form.RadioChannel[channel]->setChecked(true);
        (horn ? form.ButtonRX : form.ButtonTX)->click();

        QTRY_COMPARE_WITH_TIMEOUT(m_module->commands().size(), 2, 10000);
        const QList<remoteaudio::Command> got = m_module->commands();
        QCOMPARE(got.at(0).text, program);
        QCOMPARE(got.at(1).text, QByteArray("@PRG_BURN_ROM"));
        // The module takes the store command only after the program command has settled.
        // Measured on arrival, where the first command may be read a little late on a busy
        // machine; without the wait the two would be a millisecond apart.
        QVERIFY2(got.at(1).atMs - got.at(0).atMs >= 200 - ArrivalJitterMs,
                 qPrintable(QString::number(got.at(1).atMs - got.at(0).atMs)));
        QVERIFY(m_module->rejected().isEmpty());
        QVERIFY(qAbs(m_module->storedFrequency() - stored) < 0.001);
        QCOMPARE(DialogGateway::shownTexts(), QStringList{QStringLiteral("Message sent")});
        form.close();
        QVERIFY(!m_channel->IsPortOpen());
    }
};

VELMORA_TEST_MAIN(TestRemoteAudio)
#include "tst_remoteaudio.moc"
