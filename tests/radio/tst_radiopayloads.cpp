/*
 * Decodes hand-laid payloads with the Read functions and compares the output of the Build
 * functions with expected bytes. Numbers of several bytes are laid out low byte first. Several
 * layouts have optional tails, so the length passed in decides which fields exist, and the rows
 * sit on both sides of those limits. Qt Test runs a _data slot before the slot of the same name
 * and then calls that slot once per row, so the QFETCH names and types must match the columns.
 */
#include "TestSupport.h"

#include "radio/RadioPayloads.h"

// Payload layouts of the unit messages, written byte by byte from the layouts.
class TestRadioPayloads : public QObject
{
    Q_OBJECT

    static QByteArray hex(const char *h) { return QByteArray::fromHex(h); }
    // The pointer borrows the array's storage, so the array must stay alive and unchanged while
    // the pointer is used.
    static const quint8 *bytes(const QByteArray &b) { return reinterpret_cast<const quint8 *>(b.constData()); }

  private slots:
    void iAmHere_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("hasClock");
        // The version takes bytes 30 and 31. With 31 bytes only half of it has arrived and it
        // reads as 0; 32 is the first length that gives 118.
        QTest::newRow("31 bytes: no version") << 31 << 0 << false;
        QTest::newRow("32 bytes: version") << 32 << 118 << false;
        // The clock starts at byte 32. One byte of it leaves hasClock false, while two bytes
        // already set it.
        QTest::newRow("33 bytes: no clock yet") << 33 << 118 << false;
        QTest::newRow("34 bytes: clock") << 34 << 118 << true;
        QTest::newRow("36 bytes: clock") << 36 << 118 << true;
    }
    void iAmHere()
    {
        QFETCH(int, length);
        QFETCH(int, version);
        QFETCH(bool, hasClock);
        // The buffer holds 36 bytes for all rows and only the length argument changes. A reader
        // that ignored the length would find 118 at byte 30 and fail the 31-byte row.
        QByteArray p(36, '\0');
        p[0] = 2;
        p.replace(1, 8, "GATE1234");
        p[30] = char(118);
        p[31] = 0;
        p.replace(32, 4, hex("78563412"));
        const s_i_am_here m = ReadIAmHere(bytes(p), length);
        QCOMPARE(m.type, quint8(2));
        QCOMPARE(m.id.left(8), QByteArray("GATE1234"));
        QCOMPARE(m.id.size(), 30);
        QCOMPARE(int(m.version), version);
        QCOMPARE(m.hasClock, hasClock);
        // The value is compared only when all four clock bytes are in: 78 56 34 12 reads as
        // 0x12345678. At 34 bytes only the flag is checked.
        if (length >= 36)
            QCOMPARE(m.clock, quint32(0x12345678));
    }

    void shortAnnouncementReadsNothingBeyondIt()
    {
        // Only the type byte arrived: the name is empty and nothing is read past byte 0.
        const QByteArray p = hex("06FFFFFF");
        // The FF bytes behind the type would show up in the id if the reader went past length 1.
        const s_i_am_here m = ReadIAmHere(bytes(p), 1);
        QCOMPARE(m.type, quint8(6));
        QCOMPARE(m.id, QByteArray(30, '\0'));
    }

    void timeResponse_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("fromHub");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("locked");
        // The time bytes 10 27 00 00 are 0x2710, or 10000, in all four rows. What follows them,
        // and who sent it, decides the GPS fields.
        QTest::newRow("hub, 4 bytes: no gps") << hex("10270000") << true << false << false;
        QTest::newRow("unit, 5 bytes: no gps") << hex("1027000000") << false << false << false;
        QTest::newRow("hub, gps locked") << hex("1027000001000000") << true << true << true;
        QTest::newRow("unit, gps not locked") << hex("102700000000000000") << false << true << false;
    }
    void timeResponse()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, fromHub);
        QFETCH(bool, present);
        QFETCH(bool, locked);
        const s_time_response t = ReadTimeResponse(bytes(payload), payload.size(), fromHub);
        QCOMPARE(t.time, quint32(10000));
        QCOMPARE(t.gpsPresent, present);
        QCOMPARE(t.gpsLocked, locked);
    }

    void rfidBatch_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("readsSent");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("taken");
        QTest::newRow("one read") << 1 << 1 << true << 1;
        QTest::newRow("four reads") << 4 << 4 << true << 4;
        // Five is still a valid count although four reads are taken from 2 + 4 * 17 = 70 bytes.
        // Six makes the whole batch invalid, so none of its four reads is taken.
        QTest::newRow("five announced, four fit") << 5 << 4 << true << 4;
        QTest::newRow("six is dropped") << 6 << 4 << false << 0;
        // The bytes received limit the reads too: three announced in a 19-byte payload give one.
        QTest::newRow("count beyond the bytes sent") << 3 << 1 << true << 1;
    }
    void rfidBatch()
    {
        QFETCH(int, count);
        QFETCH(int, readsSent);
        QFETCH(bool, valid);
        QFETCH(int, taken);
        QByteArray p;
        p.append(char(9));
        p.append(char(count));
        // A read is 17 bytes: four of time, one of value, twelve of tag. The value k and last tag
        // byte k + 1 differ per read, so a wrong stride would show.
        for (int k = 0; k < readsSent; ++k) {
            p.append(hex("E8030000")); // 1000 ms
            p.append(char(k));
            QByteArray tag(12, '\0');
            tag[11] = char(k + 1);
            tag[0] = char(0xE2);
            p.append(tag);
        }
        const s_rfid_batch b = ReadRFIDBatch(bytes(p), p.size());
        QCOMPARE(b.sequence, quint8(9));
        // Sequence and announced count are reported as sent, even for an invalid batch.
        QCOMPARE(int(b.count), count);
        QCOMPARE(b.valid, valid);
        QCOMPARE(b.readsInPayload, taken);
        for (int k = 0; k < taken; ++k) {
            QCOMPARE(b.reads[k].time, quint32(1000));
            QCOMPARE(int(b.reads[k].value), k);
            // Decimal padding matches the tag's hex text only because k + 1 stays below 10.
            QCOMPARE(RFIDTagText(b.reads[k].tag.data()),
                     QString("e20000000000000000000%1").arg(k + 1, 3, 10, QChar('0')));
        }
        // The reply carries the announced count, not the number of reads taken.
        QCOMPARE(BuildTriggerReceivedRFID(9, quint8(count)), QByteArray(1, char(9)) + char(count));
    }

    void unitTrigger_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("gate");
        QTest::addColumn<bool>("hub");
        QTest::addColumn<quint32>("time");
        QTest::addColumn<int>("beam");
        QTest::addColumn<quint32>("raceClock");
        QTest::addColumn<int>("trip");
        // A gate payload has a beam byte after the time. Here six more bytes follow: A0 86 01 00
        // is 100000 and 2A 00 is 42.
        QTest::newRow("gate, hub, race clock and trip")
            << hex("E803000090"
                   "A0860100"
                   "2A00")
            << true << true << quint32(1000) << 0x90 << quint32(100000) << 42;
        // Only two bytes follow the beam, so they are the trip and the race clock stays 0.
        QTest::newRow("gate, hub, trip only") << hex("E803000090"
                                                     "2A00")
                                              << true << true << quint32(1000) << 0x90 << quint32(0) << 42;
        // Without the gate flag there is no beam byte and the race clock starts at byte 4. Without
        // the hub the trip comes back as 68, whatever the length.
        QTest::newRow("trigger, no hub") << hex("E8030000"
                                                "A0860100")
                                         << false << false << quint32(1000) << 0 << quint32(100000) << 68;
        QTest::newRow("trigger, no hub, bare")
            << hex("E8030000") << false << false << quint32(1000) << 0 << quint32(0) << 68;
    }
    void unitTrigger()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, gate);
        QFETCH(bool, hub);
        QFETCH(quint32, time);
        QFETCH(int, beam);
        QFETCH(quint32, raceClock);
        QFETCH(int, trip);
        const s_unit_trigger t = ReadUnitTrigger(bytes(payload), payload.size(), gate, hub);
        QCOMPARE(t.time, time);
        QCOMPARE(int(t.beam), beam);
        QCOMPARE(t.raceClock, raceClock);
        QCOMPARE(int(t.trip), trip);
    }

    void startTrigger_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("kind");
        QTest::addColumn<quint32>("further");
        // The kind is byte 34, so a 34-byte message ends just before it and gives 3. The further
        // time needs bytes 35 to 38: F4 01 is 500.
        QTest::newRow("34 bytes") << 34 << 3 << quint32(0);
        QTest::newRow("35 bytes") << 35 << 1 << quint32(0);
        QTest::newRow("39 bytes") << 39 << 1 << quint32(500);
    }
    void startTrigger()
    {
        QFETCH(int, length);
        QFETCH(int, kind);
        QFETCH(quint32, further);
        QByteArray p(39, '\0');
        p.replace(0, 4, hex("10270000"));
        p.replace(4, 2, "GS");
        p[34] = 1;
        p.replace(35, 4, hex("F4010000"));
        const s_start_trigger s = ReadStartTrigger(bytes(p), length);
        QCOMPARE(s.time, quint32(10000));
        // The explicit size keeps the zero byte in the expected text; without it the literal would
        // end after GS.
        QCOMPARE(s.text.left(3), QByteArray("GS\0", 3));
        QCOMPARE(int(s.kind), kind);
        QCOMPARE(s.further, further);
    }

    void smallLayouts()
    {
        const QByteArray sync = hex("0001"
                                    "10270000");
        const s_race_time_sync s = ReadRaceTimeSync(bytes(sync), sync.size());
        QVERIFY(s.valid);
        QCOMPARE(s.slot, quint8(1));
        QCOMPARE(s.raceTime, quint32(10000));
        // Only the first byte differs from the valid message above, and that alone makes it
        // invalid.
        const QByteArray badSync = hex("0101"
                                       "10270000");
        QVERIFY(!ReadRaceTimeSync(bytes(badSync), badSync.size()).valid);

        // 6A 01 is 0x016A, or 362. The percent is the optional third byte, absent when the length
        // is 2.
        const QByteArray battery3 = hex("6A0150");
        const s_battery_answer b = ReadBatteryAnswer(bytes(battery3), 3);
        QCOMPARE(b.reading, quint16(362));
        QVERIFY(b.hasPercent);
        QCOMPARE(b.percent, quint8(0x50));
        QVERIFY(!ReadBatteryAnswer(bytes(battery3), 2).hasPercent);

        const QByteArray beams = hex("F100");
        QCOMPARE(ReadDetectionFlags(bytes(beams), 2), quint16(0xF1));
        QCOMPARE(ReadDetectionFlags(bytes(beams), 0), quint16(0));

        QCOMPARE(BuildRaceStartToHub(0, 1, true, 0x01020304), hex("000104030201"));
        // With the flag false the message ends after two bytes and the 7 is not sent.
        QCOMPARE(BuildRaceStartToHub(4, 2, false, 7), hex("0402"));
        QCOMPARE(BuildYouAreMine(hex("AABB"), 0x00000007), hex("AABB07000000"));
        // 65000 is 0xFDE8, sent as E8 FD; the two bytes after it do not come from the argument.
        QCOMPARE(BuildGunMicConfig(65000), hex("E8FD0102"));
        QCOMPARE(BuildGunMicThreshold(155), hex("9B00"));
        QCOMPARE(BuildGunStartSound(true), hex("0100"));
        QCOMPARE(BuildRFIDTagFeedback(true, false), hex("0100"));
    }

    void rfidTimeout_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("seconds");
        QTest::newRow("30000") << 30000 << 30;
        // Milliseconds become whole seconds in one byte: 300 seconds is held to 100, and 5500 ms
        // below loses its half second.
        QTest::newRow("300000") << 300000 << 100;
        QTest::newRow("5500") << 5500 << 5;
    }
    void rfidTimeout()
    {
        QFETCH(int, setting);
        QFETCH(int, seconds);
        QCOMPARE(BuildRFIDTimeout(setting), QByteArray(1, char(seconds)));
    }
};

VELMORA_TEST_MAIN(TestRadioPayloads)
#include "tst_radiopayloads.moc"
