/*
 * Drives one shared preconfigured unit list window through real radio frames, direct calls and
 * simulated clicks, then checks both the grid and the stored list behind it. Each test starts with
 * an emptied store and a stub receive function; showing the window puts its own handler in front
 * of that stub, and closing it must put the stub back. Frames therefore reach the window only
 * between show and close. Dialogs go through DialogGateway, where answers are queued before the
 * click that needs them and shown texts can be counted afterwards.
 */
#include "TestSupport.h"

#include "RadioTestBench.h"

#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "radio/RadioMessageCodes.h"
#include "setup/vlmSetupUnits.h"

#include <QLabel>
#include <QTableWidget>

using namespace RadioTestBench;

namespace {
// Tells whether a message got past the window. The return value cannot show this, because the stub
// below returns true just as the window's handler does.
bool g_previousCalled = false;
bool previousHandler(xbee_port *, const uint8_t *, int, uint16_t, const uint8_t *)
{
    g_previousCalled = true;
    return true;
}
} // namespace

// The preconfigured unit list window: what reaches the list from announcing
// units, the grid it shows, and editing the list.
class TestSetupUnits : public QObject
{
    Q_OBJECT
    TvlmSetupUnitsForm *form = nullptr;

    // Builds the 32-byte payload: type in byte 0, name from byte 1, version as a little-endian
    // 16-bit number in bytes 30 and 31. Version 120, for instance, is stored as 0x78 0x00. The
    // zero fill ends a short name, while one longer than 29 bytes would be overwritten by the
    // version.
    static QByteArray announcement(quint8 type, const QByteArray &name, int version)
    {
        QByteArray p(32, '\0');
        p[0] = char(type);
        p.replace(1, name.size(), name);
        p.replace(30, 2, le16(quint16(version)));
        return p;
    }

    // A message as the common intake hands it to the installed receive function.
    static void receive(qint32 sender, quint8 code, const QByteArray &payload = QByteArray(), qint32 destination = -1)
    {
        const QByteArray data = rf(sender, code, payload, destination);
        // A failing QVERIFY here returns from this helper only, so the calling test runs on; the
        // check still guards the call below against a null handler.
        QVERIFY(RadioMessageHandler);
        QVERIFY(RadioMessageHandler(nullptr, bytes(data), int(data.size()), 0, nullptr));
    }

    // Reads type, version, serial and name from columns 1 to 4. Column 0 is left out because it is
    // the one clicked to remove a unit. The row must exist, as item() gives null for a missing
    // cell.
    QStringList row(int r) const
    {
        QStringList out;
        for (int c = 1; c < 5; ++c)
            out << form->UnitGrid->item(r, c)->text();
        return out;
    }

  private slots:
    void initTestCase()
    {
        il = new Til;
        vlmSetupUnitsForm = form = new TvlmSetupUnitsForm;
    }

    // The order matters: the store is emptied before the window shows it, and the stub is
    // installed before show() so that it is the handler the window later restores.
    void init()
    {
        reset();
        // The stored list outlives each test's settings object.
        for (int i = 0; i < UnitTableSize; ++i)
            if (TRegForm->GetLockedUnit(i).serial != 0)
                TRegForm->SetLockedUnit(i, BlankUnitRecord);
        DialogGateway::clearAnswers();
        g_previousCalled = false;
        RadioMessageHandler = &previousHandler;
        form->show();
    }

    // Runs after each test, so a window that leaves its handler installed after closing fails
    // here.
    void cleanup()
    {
        form->close();
        QVERIFY(RadioMessageHandler == &previousHandler);
    }

    void announcementsFillTheList()
    {
        QVERIFY(form->LabelNoUnits->isVisible());
        QVERIFY(!form->UnitGrid->isVisible());
        QCOMPARE(form->LabelVersion->text(), QStringLiteral("Version 3.21.92"));
        receive(501, MSG_I_AM_HERE, announcement(UNIT_TYPE_GATE, "GATE0501", 120));
        receive(0, MSG_I_AM_HERE, announcement(UNIT_TYPE_GATE, "NOSERIAL", 120));
        receive(502, MSG_I_AM_HERE, announcement(UNIT_TYPE_CLOCK, "CLOCK", 105));
        receive(503, MSG_I_AM_HERE, announcement(UNIT_TYPE_RFID, "READER", 999));
        // For another computer: ignored.
        receive(504, MSG_I_AM_HERE, announcement(UNIT_TYPE_GATE, "OTHER", 120), 77);
        // Even the ignored messages count as handled: none is passed on to the earlier handler.
        QVERIFY(!g_previousCalled);

        QVERIFY(!form->LabelNoUnits->isVisible());
        // Five messages give three rows: serial 0 and the one addressed to 77 are dropped.
        QCOMPARE(form->UnitGrid->rowCount(), 3);
        // The version is shown as hundreds, a point and two digits, so 120 reads V1.20 and 105
        // reads V1.05.
        QCOMPARE(row(0), (QStringList{"Gate", "V1.20", "501", "GATE0501"}));
        QCOMPARE(row(1), (QStringList{"Unknown", "V1.05", "502", "CLOCK"}));
        QCOMPARE(row(2), (QStringList{"Unknown", "V9.99", "503", "READER"}));

        // The same unit again, now with other firmware and name: same slot.
        receive(501, MSG_I_AM_HERE, announcement(UNIT_TYPE_GATE_900, "RENAMED", 121));
        QCOMPARE(row(0), (QStringList{"Gate 900MHz", "V1.21", "501", "RENAMED"}));
        // Only the identity reaches the list, stored at once.
        const s_unit_data stored = TRegForm->GetLockedUnit(0);
        QCOMPARE(stored.flags, BlankUnitRecord.flags);
        QCOMPARE(stored.lane_order, BlankUnitRecord.lane_order);
        // A second settings object has to load the list itself, so finding 501 there proves the
        // unit was saved and not just held in memory.
        TTRegForm reloaded;
        QCOMPARE(reloaded.GetLockedUnit(0).serial, 501);
    }

    void typeNames_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        const char *names[] = {"Hub",     "Gun",     "Gate",    "USB",          "Ladder",      "Water",
                               "Trigger", "Unknown", "GunV2",   "Remote Audio", "Gate 900MHz", "Unknown",
                               "Unknown", "Unknown", "Unknown", "Unknown"};
        // Covers types 0 to 15, including the gaps at 7 and from 11 up, which must give "Unknown".
        for (int t = 0; t < 16; ++t)
            QTest::addRow("%d", t) << t << QString::fromLatin1(names[t]);
    }

    void typeNames()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QCOMPARE(GetSetupUnitTypeName(type), name);
    }

    void fullListRefusesANewUnit()
    {
        for (int i = 0; i < UnitTableSize; ++i) {
            s_unit_data u = BlankUnitRecord;
            // Serials follow the slot number, so 1005 sits in slot 5; the update at the end relies
            // on this.
            u.serial = 1000 + i;
            TRegForm->SetLockedUnit(i, u);
        }
        // The notice does not wait for an answer (reception goes on), and
        // further announcements raise no further notice until the window is
        // opened again.
        DialogGateway::clearShownTexts();
        // Counts matching texts since the last clear, so the expected numbers are running totals:
        // 1 after three refusals, 2 after reopening.
        const auto notices = [] {
            return DialogGateway::shownTexts().filter("There was no room on the preconfigured unit list").size();
        };
        s_unit_data extra = BlankUnitRecord;
        extra.serial = 77;
        QVERIFY(!form->AddPreconfiguredUnit(extra));
        receive(78, MSG_I_AM_HERE, announcement(UNIT_TYPE_GATE, "GATE78", 120));
        receive(79, MSG_I_AM_HERE, announcement(UNIT_TYPE_GATE, "GATE79", 120));
        QCOMPARE(notices(), 1);
        form->close();
        form->show();
        QVERIFY(!form->AddPreconfiguredUnit(extra));
        QCOMPARE(notices(), 2);
        // A unit already on the list is still updated in place.
        extra.serial = 1005;
        extra.version = 130;
        QVERIFY(form->AddPreconfiguredUnit(extra));
        QCOMPARE(TRegForm->GetLockedUnit(5).version, quint16(130));
    }

    void removeResetAndUseCurrent()
    {
        for (int serial : {11, 12, 13}) {
            s_unit_data u = BlankUnitRecord;
            u.serial = serial;
            u.type = UNIT_TYPE_GATE;
            form->AddPreconfiguredUnit(u);
        }
        QCOMPARE(form->UnitGrid->rowCount(), 3);
        // Only column 0 of a data row removes; row 0 is the header.
        form->UnitGridClickCell(2, 1);
        form->UnitGridClickCell(0, 0);
        QCOMPARE(form->UnitGrid->rowCount(), 3);
        // Click rows count the header, so click row 2 is grid item row 1, the unit with serial 12.
        form->UnitGridClickCell(2, 0);
        QCOMPARE(form->UnitGrid->rowCount(), 2);
        // Removal blanks the slot without moving later units up; otherwise serial 13 would be
        // found here.
        QCOMPARE(TRegForm->GetLockedUnit(1).serial, 0);
        // A serial cell that is not a number does nothing.
        form->UnitGrid->item(0, 3)->setText("abc");
        form->UnitGridClickCell(1, 0);
        QCOMPARE(TRegForm->GetLockedUnit(0).serial, 11);

        // "Use Current Unit List" copies all 46 table slots, empty ones too.
        putUnit(1, UNIT_TYPE_START_DEVICE, 21);
        putUnit(4, UNIT_TYPE_GATE, 24);
        // Queued before the click, since the question is asked during it. "No" must leave serial
        // 11 in place.
        DialogGateway::addAnswer("Update preconfigured list", "No", 1);
        form->LabelUseCurrentClick();
        QCOMPARE(TRegForm->GetLockedUnit(0).serial, 11);
        DialogGateway::addAnswer("Update preconfigured list", "Yes", 1);
        form->LabelUseCurrentClick();
        // Table slot 0 is empty, and copying it wipes serial 11: the list is replaced, not merged.
        QCOMPARE(TRegForm->GetLockedUnit(0).serial, 0);
        QCOMPARE(TRegForm->GetLockedUnit(1).serial, 21);
        QCOMPARE(TRegForm->GetLockedUnit(4).serial, 24);
        QCOMPARE(form->UnitGrid->rowCount(), 2);

        // Reset empties the list without a question.
        form->ButtonResetClick();
        QCOMPARE(form->UnitGrid->rowCount(), 0);
        QVERIFY(form->LabelNoUnits->isVisible());
        for (int i = 0; i < UnitTableSize; ++i)
            QCOMPARE(TRegForm->GetLockedUnit(i).serial, 0);
    }

    void raceMessagesOfTableUnitsAreAnswered_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("synced");
        QTest::newRow("synced") << int(MSG_RACE_SYNCED) << int(MSG_RACE_SYNC_RECEIVED) << true;
        QTest::newRow("not synced") << int(MSG_RACE_NOT_SYNCED) << int(MSG_RACE_NOT_SYNCED_RECEIVED) << false;
        QTest::newRow("trigger") << int(MSG_TRIGGER) << int(MSG_TRIGGER_RECEIVED) << true;
    }

    void raceMessagesOfTableUnitsAreAnswered()
    {
        QFETCH(int, code);
        QFETCH(int, answer);
        QFETCH(bool, synced);
        // A reference into the table, so the flag checks below see what the handler changed. Race
        // synced starts set: "not synced" must clear it, the other two messages must leave it set.
        s_unit_data &u = putUnit(3, UNIT_TYPE_GATE, 40, 0, UNIT_FLAG_RACE_SYNCED);
        // Same serial in a second slot, but not connected: it must neither cause a second answer
        // nor have its flags touched.
        putUnit(4, UNIT_TYPE_GATE, 40, 0, 0).state = UNIT_STATE_NOT_CONNECTED;
        receive(40, quint8(code));
        QCOMPARE(sentWith(quint8(answer)).size(), 1);
        QCOMPARE(sentWith(quint8(answer)).first().msg.destination, 40);
        QCOMPARE(u.flags & (UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED), UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED);
        QCOMPARE(bool(u.flags & UNIT_FLAG_RACE_SYNCED), synced);
        QCOMPARE(UnitTable[4].flags, 0u);
        // Nothing reaches the list.
        QCOMPARE(TRegForm->GetLockedUnit(0).serial, 0);
    }
};

VELMORA_TEST_MAIN(TestSetupUnits)
#include "tst_setupunits.moc"
