#include "TestSupport.h"

#include "UnitSimulator.h"

#include "core/Registry.h"
#include "core/vlmImageLists.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "setup/vlmSetupUnits.h"
#include "radio/vlmSharedRace.h"
#include "setup/vlmDrovoraSetup.h"

#include <QTableWidget>

using hubsim::UnitSimulator;

// The preconfigured unit list, open on top of the setup screen, fills from
// simulated units that announce themselves over the hub.
class TestSetupUnitsLive : public QObject
{
    Q_OBJECT
    UnitSimulator *sim = nullptr;
    TTSerial *channel = nullptr;
    TvlmSharedRaceForm *shared = nullptr;

    static QList<qint32> listed()
    {
        QList<qint32> out;
        for (int i = 0; i < UnitTableSize; ++i)
            if (const qint32 s = TRegForm->GetLockedUnit(i).serial)
                out << s;
        return out;
    }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm;
        il = new Til;
        sim = new UnitSimulator;
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        qputenv("VELMORA_SERIAL_PORTS", sim->devicePath().toLocal8Bit());
        channel = new TTSerial;
        InstallHubChannel(channel);
        shared = new TvlmSharedRaceForm;
        vlmDrovoraForm = new TvlmDrovoraForm;
        vlmDrovoraSetupForm = new TvlmDrovoraSetupForm;
        InstallDrovoraRadioLinks();
        InstallDrovoraSetupRadioLinks();
        vlmSetupUnitsForm = new TvlmSetupUnitsForm;
        QVERIFY(channel->OpenPortReceiving(true, 38400, 201));
        QVERIFY(channel->IsRadioDetected());
    }

    void cleanupTestCase()
    {
        channel->Close();
        // Freed in the reverse order of creation, each global cleared with it.
        RadioMessageHandler = nullptr;
        delete vlmSetupUnitsForm;
        vlmSetupUnitsForm = nullptr;
        delete vlmDrovoraSetupForm;
        vlmDrovoraSetupForm = nullptr;
        delete vlmDrovoraForm;
        vlmDrovoraForm = nullptr;
        delete shared;
        shared = nullptr;
        delete channel;
        channel = nullptr;
        TSerial = nullptr;
        delete sim;
        sim = nullptr;
        delete il;
        il = nullptr;
        delete TRegForm;
        TRegForm = nullptr;
        qunsetenv("VELMORA_SERIAL_PORTS");
    }

    void announcingUnitsJoinTheListWhileItIsOpen()
    {
        vlmSetupUnitsForm->show();
        sim->addUnit(601, UnitSimulator::Gate, "GATE 601", 121);
        sim->addUnit(602, UnitSimulator::StartDevice, "GUN 602", 110);
        sim->announce(601);
        sim->announce(602);
        QTRY_COMPARE_WITH_TIMEOUT(listed(), (QList<qint32>{601, 602}), 10000);
        QCOMPARE(vlmSetupUnitsForm->UnitGrid->rowCount(), 2);
        QCOMPARE(vlmSetupUnitsForm->UnitGrid->item(0, 2)->text(), QStringLiteral("V1.21"));
        QCOMPARE(vlmSetupUnitsForm->UnitGrid->item(1, 1)->text(), QStringLiteral("Gun"));
        QCOMPARE(GetUnitIdText(&UnitTable[0]), QString()); // the list window admitted nothing

        // Closed: the setup screen's receive function is back and the list stays as it is.
        vlmSetupUnitsForm->close();
        QVERIFY(RadioMessageHandler == &DispatchRadioMessage);
        sim->addUnit(603, UnitSimulator::Gate, "GATE 603");
        sim->announce(603);
        // The setup screen's admission claims it; the list does not take it.
        QTRY_VERIFY_WITH_TIMEOUT(sim->unit(603)->claimed, 10000);
        QCOMPARE(listed(), (QList<qint32>{601, 602}));
    }
};

VELMORA_TEST_MAIN(TestSetupUnitsLive)
#include "tst_setupunitslive.moc"
