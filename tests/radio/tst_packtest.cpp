/*
 * Tests a radio test form in two ways: its decoders are given hand-built frames and hub answers
 * and the resulting texts are compared, and its button and timer handlers are called directly. One
 * form serves the whole run, so init sets back the tables, the links and some of the form's fields
 * before every test. The effects of the handlers are read from the unit table, the grids and the
 * log, from the messages the bench captured, or from what the hooks were called with.
 */
#include "RadioLinkStandIns.h"
#include "TestSupport.h"

#include "RadioTestBench.h"

#include "radio/RadioMessageCodes.h"
#include "radio/RadioSendQueue.h"
#include "radio/vlmPackTest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

using namespace RadioTestBench;

namespace {

// A serialized API frame: start, length, API identifier, data, checksum.
QByteArray apiFrame(quint8 api, const QByteArray &data)
{
    QByteArray f;
    f += char(0x7E);
    // The length counts the API identifier and the data but not the start byte, the length itself
    // or the checksum: three data bytes give 4, sent as 00 04.
    const int n = 1 + int(data.size());
    f += char(n >> 8);
    f += char(n & 0xFF);
    f += char(api);
    f += data;
    // Sums the same bytes the length counts, keeping the low 8 bits. For identifier 08 with data
    // 01 W R that is 08 + 01 + 57 + 52 = B2, so the checksum is FF - B2 = 4D.
    quint8 sum = api;
    for (char c : data)
        sum = quint8(sum + quint8(c));
    f += char(0xFF - sum);
    return f;
}

// High byte first, as the message header has its serials; le32 of the bench is for payload values,
// which go low byte first.
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return b;
}

// Eleven bytes: two serials, the code and two zero bytes. Negative serials wrap to their unsigned
// form, so -2 goes out as FF FF FF FE and is shown as 4294967294.
QByteArray header(qint32 sender, qint32 destination, quint8 code)
{
    return be32(quint32(sender)) + be32(quint32(destination)) + char(code) + char(0) + char(0);
}

} // namespace

// The radio test screen: its decoding views and its test actions.
class TestPackTest : public QObject
{
    Q_OBJECT
    TPackTestForm *form = nullptr;
    bool gatePanel = false;
    // What the hooks were called with, one text per call, in order.
    QStringList calls;

    // A cell without an item, or outside the table, reads as an empty string, so a test cannot
    // tell it from an item with empty text.
    QString cell(QTableWidget *g, int r, int c) const
    {
        const QTableWidgetItem *item = g->item(r, c);
        return item ? item->text() : QString();
    }

  private slots:
    void initTestCase() { PackTestForm = form = new TPackTestForm; }

    void init()
    {
        // Comes first because it replaces RadioLinks by an empty record and TRegForm by a new
        // object; links installed before it would be lost.
        reset();
        form->InstallRadioLinks();
        gatePanel = false;
        calls.clear();
        RaceScreenHooks().raceGatePanelVisible = [this] { return gatePanel; };
        RaceScreenHooks().HandleIAmHere = [this](s_unit_data *u) {
            calls << QStringLiteral("here:%1:%2").arg(u->serial).arg(GetUnitIdText(u));
            return false;
        };
        RaceScreenHooks().ProcessUnitTrigger = [this](s_unit_data *u, quint32, quint32 clock, quint8 beam,
                                                      quint16 trip) {
            calls << QStringLiteral("trigger:%1:%2:%3:%4").arg(u->lane_order).arg(clock).arg(beam).arg(trip);
            return true;
        };
        // A fixed start, as the simulated units take their serials from this counter and the
        // expected names depend on it.
        form->SimulatedSerial = 10;
        form->Memo->clear();
        form->CheckBoxIgnoreTimeout->setChecked(false);
        for (QCheckBox *b : form->LaneBoxes)
            b->setChecked(true);
    }

    void queueInfo_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("info");
        // The frame id, the 16-bit address FFFF and the options of a transmit request. The length
        // is given because the last byte is zero and would otherwise be taken for the end of the
        // string.
        const QByteArray tx16 = QByteArray("\x01\xFF\xFF\x00", 4);
        QTest::newRow("are you there, to the hub")
            << 0 << apiFrame(0x01, tx16 + header(-1, -2, MSG_ARE_YOU_THERE)) << "4294967294 -> Are You There?";
        QTest::newRow("are you there, to every unit")
            << 0 << apiFrame(0x01, tx16 + header(-1, 0, MSG_ARE_YOU_THERE)) << "0 -> Are You There?";
        QTest::newRow("code without a text") << 0 << apiFrame(0x01, tx16 + header(-1, 7, 177)) << "7 -> Unknown (177)";
        // The literal is split after the frame id: in one piece, the C of CH would be read as a
        // further hex digit of the escape.
        QTest::newRow("channel") << 0
                                 << apiFrame(0x08, QByteArray("\x01"
                                                              "CH\x17",
                                                              4))
                                 << "Modem -> Channel (0x17)";
        QTest::newRow("pan id") << 0
                                << apiFrame(0x08, QByteArray("\x01"
                                                             "ID\x33\x32",
                                                             5))
                                << "Modem -> PAN ID (0x3332)";
        QTest::newRow("write") << 0
                               << apiFrame(0x08, QByteArray("\x01"
                                                            "WR",
                                                            3))
                               << "Modem -> Write";
        QTest::newRow("device type") << 0
                                     << apiFrame(0x08, QByteArray("\x01"
                                                                  "DD",
                                                                  3))
                                     << "Modem -> Unknown (DD)";
        // The same CE command has a different text per family, so this row and the next would not
        // both pass if the family were ignored.
        QTest::newRow("coordinator on 900 MHz") << 1
                                                << apiFrame(0x08, QByteArray("\x01"
                                                                             "CE\x02",
                                                                             4))
                                                << "Modem -> Coordinator Setting (0x02)";
        QTest::newRow("coordinator on 2.4 GHz") << 0
                                                << apiFrame(0x08, QByteArray("\x01"
                                                                             "CE\x01",
                                                                             4))
                                                << "Modem -> Coordinator Enable (0x01)";
        QTest::newRow("hops on 900 MHz") << 1
                                         << apiFrame(0x08, QByteArray("\x01"
                                                                      "NH\x01",
                                                                      4))
                                         << "Modem -> Nework Hops Setting (0x01)";
        // The 900 MHz transmit request is longer: frame id, 8-byte address, 16-bit address FFFE,
        // radius and options make 13 bytes before the message starts.
        const QByteArray tx900 = QByteArray("\x05", 1) + QByteArray(8, '\0') + QByteArray("\xFF\xFE\x00\x00", 4);
        QTest::newRow("900 MHz transmit") << 1 << apiFrame(0x10, tx900 + header(-1, 12, MSG_SHUTDOWN))
                                          << "12 -> " + GetRadioMessageText(MSG_SHUTDOWN);
        QTest::newRow("2.4 GHz request while on 900 MHz") << 1 << apiFrame(0x01, tx16 + header(-1, 0, 10)) << "";
        QTest::newRow("other frame") << 0 << apiFrame(0x8A, QByteArray(1, '\0')) << "";
        // Six bytes cannot hold the eleven of a message header, so the answer must be empty.
        QTest::newRow("cut transmit request") << 0 << apiFrame(0x01, tx16 + QByteArray(6, '\0')) << "";
    }

    void queueInfo()
    {
        QFETCH(int, family);
        QFETCH(QByteArray, frame);
        QFETCH(QString, info);
        xbee_family = quint8(family);
        QCOMPARE(GetQueueFrameInfo(reinterpret_cast<const uint8_t *>(frame.constData()), int(frame.size()), family),
                 info);
    }

    void unitRows_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<bool>("hub");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("race");
        QTest::addColumn<QString>("raceSync");
        // Expected marks: v for set, x for not set, and empty where the column does not apply to
        // the unit.
        QTest::newRow("end gate in use") << int(UNIT_TYPE_GATE) << (UNIT_FLAG_IN_USE | UNIT_FLAG_END_GATE) << false
                                         << "v"
                                         << "v"
                                         << "x";
        QTest::newRow("900 MHz gate synced") << int(UNIT_TYPE_GATE_900) << UNIT_FLAG_RACE_SYNCED << false << "x"
                                             << "x"
                                             << "v";
        QTest::newRow("start device TG") << int(UNIT_TYPE_START_DEVICE) << quint32(0x18) << false << ""
                                         << "TG"
                                         << "";
        QTest::newRow("start device G") << int(UNIT_TYPE_START_DEVICE_V2) << quint32(0x1C) << false << ""
                                        << "G"
                                        << "";
        QTest::newRow("start device NG") << int(UNIT_TYPE_REMOTE_AUDIO) << quint32(0x1) << false << ""
                                         << "NG"
                                         << "";
        QTest::newRow("clock") << int(UNIT_TYPE_CLOCK) << quint32(0x7) << false << ""
                               << ""
                               << "";
        // Type and flag are those of a gate, yet the marks stay empty: being the hub's row
        // outweighs the unit type.
        QTest::newRow("hub row") << int(UNIT_TYPE_GATE) << quint32(0x1) << true << ""
                                 << ""
                                 << "";
    }

    void unitRows()
    {
        QFETCH(int, type);
        QFETCH(quint32, flags);
        QFETCH(bool, hub);
        QFETCH(QString, end);
        QFETCH(QString, race);
        QFETCH(QString, raceSync);
        s_unit_data u = BlankUnitRecord;
        u.type = quint8(type);
        u.flags = flags;
        u.serial = UNIT_SERIAL_NONE;
        u.version = 120;
        u.clock_offset = -25;
        u.address64 = {0x00, 0x13, 0xA2, 0x00, 0x40, 0x0A, 0x0B, 0xFF};
        const QStringList c = GetPackTestUnitRow(u, hub);
        QCOMPARE(c.size(), 16);
        QCOMPARE(c[3], end);
        QCOMPARE(c[4], QStringLiteral("4294967293"));
        QCOMPARE(c[5], QStringLiteral("0013A200400A0BFF"));
        QCOMPARE(c[6], QStringLiteral("1.20"));
        QCOMPARE(c[9], QStringLiteral("-25"));
        QCOMPARE(c[11], QString::asprintf("%08X", flags));
        QCOMPARE(c[13], race);
        QCOMPARE(c[14], raceSync);
        QCOMPARE(c[10], hub ? QString() : QStringLiteral("x"));
    }

    void raceStates()
    {
        QCOMPARE(GetRaceStateText(1), QStringLiteral("1 - Idle"));
        QCOMPARE(GetRaceStateText(4), QStringLiteral("4 - In Progress"));
        QCOMPARE(GetRaceStateText(8), QStringLiteral("8 - Unknown"));
    }

    void hubUnitInfo()
    {
        form->Button27Click();
        QByteArray p;
        // A count byte is followed by 8 bytes per entry, serial and signed value, both low byte
        // first: two entries make 1 + 2 * 8 = 17 bytes.
        p += char(2);
        p += le32(101) + le32(quint32(-5)) + le32(102) + le32(7);
        form->ShowHubUnitInfo(bytes(p), int(p.size()));
        QCOMPARE(form->StringGrid8->rowCount(), 2);
        QCOMPARE(cell(form->StringGrid8, 0, 0), QStringLiteral("1"));
        QCOMPARE(cell(form->StringGrid8, 0, 1), QStringLiteral("101"));
        QCOMPARE(cell(form->StringGrid8, 0, 2), QStringLiteral("-5"));
        QCOMPARE(cell(form->StringGrid8, 1, 0), QStringLiteral("2"));
        QCOMPARE(cell(form->StringGrid8, 1, 2), QStringLiteral("7"));
        QByteArray second;
        // Entries are matched by serial: 101 updates its row from -5 to 3, no row is added, and
        // 102, absent from this answer, keeps its 7.
        second += char(1);
        second += le32(101) + le32(3);
        form->ShowHubUnitInfo(bytes(second), int(second.size()));
        QCOMPARE(form->StringGrid8->rowCount(), 2);
        QCOMPARE(cell(form->StringGrid8, 0, 2), QStringLiteral("3"));
        QCOMPARE(cell(form->StringGrid8, 1, 2), QStringLiteral("7"));
        // An answer that claims more entries than it carries: only whole ones are read.
        QByteArray cut;
        cut += char(3);
        // Claims three entries but holds 12 bytes after the count, one whole entry and half of the
        // next. So 103 is added as the third row and 104 is not.
        cut += le32(103) + le32(1) + le32(104);
        form->ShowHubUnitInfo(bytes(cut), int(cut.size()));
        QCOMPARE(form->StringGrid8->rowCount(), 3);
        QCOMPARE(cell(form->StringGrid8, 2, 1), QStringLiteral("103"));
    }

    void hubRaceInfo()
    {
        QByteArray p;
        // The first two bytes choose the row. 1 and 2 give row 5, as with 3 * first + second, and
        // by the same sum the 2 and 0 used further down give 6, one past the last row.
        p += char(1);
        p += char(2);
        p += char(1);
        p += char(0);
        p += le32(123456);
        p += QByteArray("RACE-7");
        // Zeros fill the name up to its 30 bytes and must not show in the cell; with the 8 bytes
        // before it the answer has 38.
        p += QByteArray(30 - 6, '\0');
        form->ShowHubRaceInfo(bytes(p), int(p.size()));
        QCOMPARE(cell(form->StringGrid9, 5, 0), QStringLiteral("NGNN"));
        QCOMPARE(cell(form->StringGrid9, 5, 1), QStringLiteral("v"));
        QCOMPARE(cell(form->StringGrid9, 5, 2), QStringLiteral("x"));
        QCOMPARE(cell(form->StringGrid9, 5, 3), QStringLiteral("123456"));
        QCOMPARE(cell(form->StringGrid9, 5, 4), QStringLiteral("RACE-7"));
        // Rows outside the table, and answers shorter than the fixed part, change nothing.
        QByteArray outside = p;
        outside[0] = char(2);
        outside[1] = char(0);
        // The name starts at offset 8, after four single bytes and the number. The new name is as
        // long as the old one, so the answer keeps its full size and just the row can be the
        // reason for dropping it.
        outside.replace(8, 6, "OTHER!");
        form->ShowHubRaceInfo(bytes(outside), int(outside.size()));
        form->ShowHubRaceInfo(bytes(p), 5);
        for (int r = 0; r < 6; ++r)
            QVERIFY(!cell(form->StringGrid9, r, 4).contains("OTHER"));
        QCOMPARE(cell(form->StringGrid9, 5, 4), QStringLiteral("RACE-7"));
    }

    void addGunOnlyWithTheGatePanel()
    {
        // With the panel hidden the press neither reports a unit nor uses up a serial: the first
        // gun below still gets 10.
        form->Button1Click();
        QVERIFY(calls.isEmpty());
        gatePanel = true;
        form->Button1Click();
        form->Button1Click();
        form->Button3Click();
        // Both buttons draw from one serial counter. The number is padded to five digits after GUN
        // and to four after TRIGGER.
        QCOMPARE(calls, (QStringList{"here:10:GUN00010", "here:11:GUN00011", "here:12:TRIGGER0012"}));
        int found = 0;
        for (const s_unit_data &u : UnitTable)
            if (u.serial >= 10 && u.serial <= 12) {
                ++found;
                QCOMPARE(u.version, quint16(120));
                QCOMPARE(u.flags, 7u | UNIT_FLAG_ARMED);
            }
        QCOMPARE(found, 3);
    }

    void triggerFollowsLaneBoxes()
    {
        for (int lane = 0; lane < 4; ++lane)
            putUnit(lane, UNIT_TYPE_GATE, 50 + lane, quint8(lane));
        // Shares lane 0 with the first gate but is no gate; if it were triggered too, lane 0 would
        // show up twice in calls.
        putUnit(4, UNIT_TYPE_TRIGGER, 60, 0);
        form->Label9Click(); // all were ticked: untick all
        for (QCheckBox *b : form->LaneBoxes)
            QVERIFY(!b->isChecked());
        form->LaneBoxes[0]->setChecked(true);
        form->LaneBoxes[2]->setChecked(true);
        form->Button14Click();
        QCOMPARE(calls, (QStringList{"trigger:0:0:0:2", "trigger:2:0:0:2"}));
    }

    void warningsAndTimeouts()
    {
        for (int slot = 0; slot < 6; ++slot)
            putUnit(slot, UNIT_TYPE_GATE, 70 + slot).battery = 90;
        for (int slot = 0; slot < 6; ++slot)
            UnitTable[size_t(slot)].reception = 90;
        s_unit_data &rfid = putUnit(6, UNIT_TYPE_RFID, 80);
        s_unit_data &gun = putUnit(7, UNIT_TYPE_START_DEVICE, 81);
        gun.battery = 90;
        form->Button5Click();
        // Odd slots get a low battery, slots not divisible by 3 a low reception, so all four
        // combinations occur: slot 0 neither, 1 and 5 both, 3 battery only, 2 and 4 reception
        // only.
        for (int slot = 0; slot < 6; ++slot) {
            QCOMPARE(UnitTable[size_t(slot)].battery, quint16(slot % 2 == 1 ? 10 : 90));
            QCOMPARE(UnitTable[size_t(slot)].reception, quint8(slot % 3 != 0 ? 10 : 90));
        }
        // Slot 7 is odd as well, but the start device's battery must be left alone.
        QCOMPARE(gun.battery, quint16(90));

        form->Button19Click();
        QCOMPARE(UnitTable[0].unanswered, UNIT_UNANSWERED_LOST);
        QCOMPARE(rfid.unanswered, quint8(0));
        // Set by hand because Button19Click passes RFID units over; this shows that Button20Click
        // clears them all the same.
        rfid.unanswered = 9;
        form->Button20Click();
        QCOMPARE(UnitTable[0].unanswered, quint8(0));
        QCOMPARE(rfid.unanswered, quint8(0));

        // The unanswered-reset timer acts only with "Ignore Timeout" ticked.
        UnitTable[1].unanswered = 14;
        form->Timer4Timer();
        QCOMPARE(UnitTable[1].unanswered, quint8(14));
        form->CheckBoxIgnoreTimeout->setChecked(true);
        form->Timer4Timer();
        QCOMPARE(UnitTable[1].unanswered, quint8(0));
    }

    void spamUnitsToDongle()
    {
        form->InitViews();
        form->ComboBoxSpamFirst->setCurrentText("3");
        form->ComboBoxSpamCount->setCurrentText("2");
        form->Button26Click();
        const QList<SentMessage> sent = sentWith(MSG_I_AM_HERE);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].msg.sender, 3);
        QCOMPARE(sent[1].msg.sender, 4);
        QCOMPARE(sent[0].msg.destination, -1);
        QCOMPARE(sent[0].address16, quint16(0));

        // Nothing goes out while a frame is being written.
        RadioSendQueue writing;
        writing.busy = true;
        // The services reach the queue through a global pointer, which has to be put back before
        // the local queue goes out of scope.
        RadioSendQueue *const before = UnitServicesSendQueue;
        UnitServicesSendQueue = &writing;
        form->Button26Click();
        UnitServicesSendQueue = before;
        QCOMPARE(sentWith(MSG_I_AM_HERE).size(), 2);
        form->FormHide();
    }

    void rfidTagTriggers()
    {
        QList<QPair<QByteArray, quint32>> tags;
        RaceScreenHooks().RFIDTagReceived = [&](QObject *sender, const QByteArray &tag, quint32 time, quint8 antenna) {
            QVERIFY(!sender);
            QCOMPARE(antenna, quint8(1));
            tags.append({tag, time});
        };
        form->Edit2->setText("7");
        form->Button30Click();
        form->Edit2->setText("123456");
        form->Button30Click();
        QCOMPARE(tags.size(), 2);
        // The number is padded to at least four digits behind a fixed start: 7 becomes 0007, and
        // 123456 is kept whole, which makes that tag two characters longer.
        QCOMPARE(tags[0].first, QByteArray("3000300833b2ddd901400007"));
        QCOMPARE(tags[1].first, QByteArray("3000300833b2ddd90140123456"));
        tags.clear();
        form->Button31Click();
        QCOMPARE(tags.size(), 50);
        QCOMPARE(tags.first().first, QByteArray("3000300833b2ddd901400050"));
        QCOMPARE(tags.last().first, QByteArray("3000300833b2ddd901400099"));
        for (const auto &t : tags)
            QVERIFY(t.second >= 1000 && t.second <= 10999);
    }

    void addRfidTakesACheckpointEntryWhenFinishIsFull()
    {
        TRegForm->RFIDUnitCount = 2;
        s_unit_data a = BlankUnitRecord, b = BlankUnitRecord;
        FinishRFIDUnits[0] = &a;
        FinishRFIDUnits[1] = &b;
        QList<qint32> admitted;
        SetupScreenHooks().AdmitUnit = [&](s_unit_data *u) {
            admitted << u->serial;
            return false;
        };
        form->Button33Click();
        // A full finish list leads to serial 5, a checkpoint entry; once the second finish entry
        // is free, the unit gets serial 2.
        QCOMPARE(admitted, QList<qint32>{5});
        FinishRFIDUnits[1] = nullptr;
        form->Button33Click();
        QCOMPARE(admitted, (QList<qint32>{5, 2}));
        // The list of RFID units is refreshed after each press.
        QCOMPARE(form->ComboBoxRFID->count(), 1);
        QCOMPARE(form->ComboBoxRFID->itemText(0), QStringLiteral("Local #1"));
        // The table would otherwise keep a pointer to the local a, which ends with this function.
        FinishRFIDUnits.fill(nullptr);
    }

    void logIsBoundedAndFedByTheRadioServices()
    {
        for (int i = 0; i < TPackTestForm::LogLineLimit + 20; ++i)
            RadioLinks.log(QStringLiteral("line %1").arg(i));
        QCOMPARE(form->Memo->blockCount(), TPackTestForm::LogLineLimit);
        QVERIFY(form->Memo->toPlainText().endsWith(QStringLiteral("line %1").arg(TPackTestForm::LogLineLimit + 19)));
        QVERIFY(!form->Memo->toPlainText().startsWith(QStringLiteral("line 0\n")));
    }

    // Nothing but the setup screen's letter sequence stands before it: no
    // setting has to be switched on first.
    void opensWithFreshSettings()
    {
        QVERIFY(!form->isVisible());
        QVERIFY(ShowRadioTestScreen());
        QVERIFY(form->isVisible());
        form->hide();
        QVERIFY(!form->Timer1->isActive());
    }

    void loadPBs()
    {
        MemberLookupHooks().GetEventPBs = [](int event, s_event_pb_view &pbs) {
            // Only event 2 has results, so both rows come from it. The three lists belong together
            // by index.
            if (event != 2)
                return false;
            pbs.ids = QStringList{"M1", "M9"};
            pbs.locations = QStringList{"Main", "Away"};
            pbs.results = QStringList{"12.34", "13.00"};
            return true;
        };
        MemberLookupHooks().LookupMemberName = [](const QString &id) {
            // An id without a member gives an empty name, and its row is still shown.
            return id == "M1" ? QStringLiteral("Ann Lee") : QString();
        };
        form->Button11Click();
        QCOMPARE(form->PBGrid->rowCount(), 2);
        QCOMPARE(cell(form->PBGrid, 0, 0), TRegForm->GetEvent(2).name);
        QCOMPARE(cell(form->PBGrid, 0, 1), QStringLiteral("Main"));
        QCOMPARE(cell(form->PBGrid, 0, 3), QStringLiteral("Ann Lee"));
        QCOMPARE(cell(form->PBGrid, 1, 2), QStringLiteral("M9"));
        QCOMPARE(cell(form->PBGrid, 1, 3), QString());
        QCOMPARE(cell(form->PBGrid, 1, 4), QStringLiteral("13.00"));
    }
};

VELMORA_TEST_MAIN(TestPackTest)
#include "tst_packtest.moc"
