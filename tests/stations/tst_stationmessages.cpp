/*
 * Checks the functions that build and read station payloads, without any form or radio. Builders
 * are held against bytes written out by hand, readers against whole and damaged payloads, and some
 * messages go through both. Texts end in a 0 byte, and numbers wider than a byte go lowest byte
 * first. The last tests cover the size limits, the split into chunks, and the arithmetic for clock
 * offset and reception.
 */
#include "stations/vlmStationMessages.h"

#include <QtTest>

// The payloads of the station messages: layouts written out byte by byte, and
// readers that never look past the payload.
class TestStationMessages : public QObject
{
    Q_OBJECT

    static const quint8 *u(const QByteArray &b) { return reinterpret_cast<const quint8 *>(b.constData()); }

  private slots:
    // The expected bytes are given with their length, because a plain literal would end at its
    // first 0 byte.
    void layouts_data()
    {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("181 announce") << BuildStationAnnounce("CP-EAST", "Hill top")
                                      << QByteArray("CP-EAST\0Hill top\0", 17);
        // 0x05265C01 goes out as 01 5C 26 05.
        QTest::newRow("182 start to checkpoint")
            << BuildStationNameValue("CP1", 0x05265C01u) << QByteArray("CP1\0\x01\x5C\x26\x05", 8);
        QTest::newRow("183 name only") << BuildStationName("CP1") << QByteArray("CP1\0", 4);
        QTest::newRow("193 clear") << BuildMemberListClear("CP2", 3) << QByteArray("CP2\0\x03", 5);
        s_member_list_chunk c;
        c.position = 2;
        c.memberIndex = 0x0102;
        c.chunk = 1;
        c.count = 2;
        c.data = "ab";
        // Member index 0x0102 goes out as 02 01. The literal is split before ab because a hex
        // escape takes in all hex digits that follow it, and a and b are hex digits.
        QTest::newRow("194 chunk") << BuildMemberListChunk(c)
                                   << QByteArray("\x02\x02\x01\x01\x02"
                                                 "ab",
                                                 7);
        // Split before 101, since an octal escape takes up to three octal digits: \0 followed by
        // 101 would be read as \010 and a 1.
        QTest::newRow("195 check-in") << BuildStationCheckIn({"Gate 2", "E2001", "101"})
                                      << QByteArray("Gate 2\0E2001\0" "101\0", 17);
        QTest::newRow("195 echo") << BuildStationCheckInEcho("Gate 2", "101") << QByteArray("Gate 2\0" "101\0", 11);
        QTest::newRow("197 correction") << BuildStationCheckInEdit({"Gate 2", "101", 3, "Eastwood"})
                                        << QByteArray("Gate 2\0" "101\0\x03" "Eastwood\0", 21);
        // The echo is the five header bytes of the chunk without its data.
        QTest::newRow("194 echo") << BuildMemberListChunkEcho(c) << QByteArray("\x02\x02\x01\x01\x02", 5);
        s_checkpoint_status s;
        s.name = "CP";
        s.currentElapsed = 1000;
        s.memberCount = 300;
        s.desktopReader = 1;
        s.raceReaders[0] = 3;
        s.clock = 1;
        // After the name come three 4-byte numbers, 1000 as E8 03 00 00, then 0, then 300 as 2C 01
        // 00 00. Five single bytes follow: desktop reader, three race readers, clock. That makes 3
        // + 12 + 5 = 20.
        QTest::newRow("192 status") << BuildCheckpointStatus(s)
                                    << QByteArray("CP\0\xE8\x03\0\0\0\0\0\0\x2C\x01\0\0\x01\x03\0\0\x01", 20);
        s_station_time_record r;
        r.checkpoint = "CP1";
        r.rfid = "E200";
        r.key = 7;
        r.rawTime = 65000;
        r.type = 1;
        r.id = "42";
        // 65000 is 0xFDE8, sent as E8 FD 00 00. The record takes 4 + 5 + 4 + 4 + 1 + 3 = 21 bytes,
        // well within the limit of 74, so its ID is kept.
        QTest::newRow("186 record") << BuildStationTimeRecord(r, 74)
                                    << QByteArray("CP1\0E200\0\x07\0\0\0\xE8\xFD\0\0\x01"
                                                  "42\0",
                                                  21);
    }
    void layouts()
    {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, expected);
        // Compared as spaced hex, so that a failure shows every byte, the 0 bytes included.
        QCOMPARE(built.toHex(' '), expected.toHex(' '));
    }

    // Each reader against payloads cut short or missing a text's end: none
    // reads past the payload and each says the message is malformed.
    void malformedPayloads_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("valid");
        // The code picks the reader in malformedPayloads(). The switch there also checks fixed
        // field values, so a new valid row for 186, 194, 195 or 197 has to carry the same ones.
        QTest::newRow("181 whole") << 181 << QByteArray("A\0B\0", 4) << true;
        QTest::newRow("181 description unterminated") << 181 << QByteArray("A\0B", 3) << false;
        QTest::newRow("181 empty") << 181 << QByteArray() << false;
        QTest::newRow("185 whole") << 185 << QByteArray("A\0\1\2\3\4", 6) << true;
        QTest::newRow("185 clock cut short") << 185 << QByteArray("A\0\1\2\3", 5) << false;
        QTest::newRow("185 name unterminated") << 185 << QByteArray("ABCDEF", 6) << false;
        // Two texts of 2 bytes, two 4-byte numbers and the type make 13. The ID may be missing
        // altogether, but once begun it needs its 0 byte.
        QTest::newRow("186 short form without ID") << 186 << QByteArray("C\0T\0\1\0\0\0\2\0\0\0\3", 13) << true;
        QTest::newRow("186 type byte missing") << 186 << QByteArray("C\0T\0\1\0\0\0\2\0\0\0", 12) << false;
        QTest::newRow("186 ID unterminated") << 186 << QByteArray("C\0T\0\1\0\0\0\2\0\0\0\3ID", 15) << false;
        // The texts are closed and the numbers complete, so the 101 characters alone make this
        // payload malformed.
        QTest::newRow("186 RFID over 100 characters")
            << 186 << QByteArray(101, 'X').prepend(QByteArray("C\0", 2)).append(QByteArray("\0\1\0\0\0\2\0\0\0\3", 10))
            << false;
        QTest::newRow("188 answer") << 188 << QByteArray("\1\0\0\0", 4) << true;
        QTest::newRow("188 request has no value") << 188 << QByteArray() << false;
        QTest::newRow("188 three bytes") << 188 << QByteArray("\1\0\0", 3) << false;
        // The 12 bytes fill the three 4-byte numbers, but only two of the five state bytes follow.
        QTest::newRow("192 status cut in the states")
            << 192 << QByteArray("C\0", 2) + QByteArray(12, 0) + "\1\1" << false;
        QTest::newRow("193 position missing") << 193 << QByteArray("C\0", 2) << false;
        QTest::newRow("195 whole") << 195 << QByteArray("G\0E\0" "1\0", 6) << true;
        QTest::newRow("195 number missing") << 195 << QByteArray("G\0E\0", 4) << false;
        QTest::newRow("195 number unterminated") << 195 << QByteArray("G\0E\0" "12", 6) << false;
        // The check-in and its echo share code 195, so the echo goes under 1950, which here only
        // picks the other reader.
        QTest::newRow("195 echo whole") << 1950 << QByteArray("G\0K\0", 4) << true;
        QTest::newRow("195 echo key unterminated") << 1950 << QByteArray("G\0K", 3) << false;
        QTest::newRow("197 whole") << 197 << QByteArray("G\0" "1\0\x02V\0", 7) << true;
        // An empty text still has its 0 byte, so the payload is whole.
        QTest::newRow("197 empty value") << 197 << QByteArray("G\0" "1\0\x02\0", 6) << true;
        QTest::newRow("197 index missing") << 197 << QByteArray("G\0" "1\0", 4) << false;
        QTest::newRow("197 value unterminated") << 197 << QByteArray("G\0" "1\0\x02V", 6) << false;
        QTest::newRow("194 header only") << 194 << QByteArray("\0\0\0\1\1", 5) << true;
        QTest::newRow("194 header cut") << 194 << QByteArray("\0\0\0\1", 4) << false;
    }
    void malformedPayloads()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, payload);
        QFETCH(bool, valid);
        // The byte after the payload is a text end that a reader running past
        // the payload would take.
        QByteArray buffer = payload;
        buffer.append('\0');
        const quint8 *p = u(buffer);
        // The length passed to the readers leaves out the added byte.
        const int n = int(payload.size());
        // Stays false for a code without a case. A new code needs its own case, or its malformed
        // rows would pass with no reader run.
        bool ok = false;
        switch (code) {
        case 181: {
            s_station_announce a;
            ok = ReadStationAnnounce(p, n, a);
            break;
        }
        case 185: {
            s_station_name_value v;
            ok = ReadStationNameValue(p, n, v);
            break;
        }
        case 186: {
            s_station_time_record r;
            ok = ReadStationTimeRecord(p, n, r);
            if (ok) {
                QCOMPARE(r.key, 1u);
                QCOMPARE(r.rawTime, 2u);
                QCOMPARE(r.type, quint8(3));
                QVERIFY(r.id.isEmpty());
            }
            break;
        }
        case 188: {
            quint32 e = 0;
            ok = ReadStationRaceSyncAnswer(p, n, e);
            break;
        }
        case 192: {
            s_checkpoint_status s;
            ok = ReadCheckpointStatus(p, n, s);
            break;
        }
        case 193: {
            QByteArray name;
            quint8 position = 0;
            ok = ReadMemberListClear(p, n, name, position);
            break;
        }
        case 195: {
            s_station_check_in c;
            ok = ReadStationCheckIn(p, n, c);
            if (ok)
                QCOMPARE(c.number, QByteArray("1"));
            break;
        }
        case 1950: {
            QByteArray description, key;
            ok = ReadStationCheckInEcho(p, n, description, key);
            break;
        }
        case 197: {
            s_station_check_in_edit e;
            ok = ReadStationCheckInEdit(p, n, e);
            if (ok)
                QCOMPARE(e.field, quint8(2));
            break;
        }
        case 194: {
            s_member_list_chunk c;
            ok = ReadMemberListChunk(p, n, c);
            if (ok)
                QVERIFY(c.data.isEmpty());
            break;
        }
        }
        QCOMPARE(ok, valid);
    }

    void roundTrips()
    {
        s_checkpoint_status s;
        s.name = "CHECKPOINT-3";
        s.currentElapsed = 3723000;
        s.nextElapsed = 5;
        s.memberCount = 300;
        s.desktopReader = 3;
        // Sets the last of the three race readers, so state bytes that were shifted or left out
        // would show.
        s.raceReaders[2] = 1;
        s.clock = 3;
        const QByteArray b = BuildCheckpointStatus(s);
        s_checkpoint_status back;
        QVERIFY(ReadCheckpointStatus(u(b), int(b.size()), back));
        QCOMPARE(back.name, s.name);
        QCOMPARE(back.currentElapsed, s.currentElapsed);
        QCOMPARE(back.memberCount, s.memberCount);
        QCOMPARE(back.raceReaders[2], quint8(1));
        QCOMPARE(back.clock, quint8(3));

        s_station_member m{"E2001", "1042", "Ann", "Lee", "Harbour", "V40", "F", "10K", "Open"};
        const QByteArray record = BuildStationMemberRecord(m);
        s_station_member mb;
        QVERIFY(ReadStationMemberRecord(record, mb));
        QCOMPARE(mb.surname, m.surname);
        QCOMPARE(mb.category, m.category);
        // One text short: malformed.
        QVERIFY(!ReadStationMemberRecord(record.left(record.size() - 5), mb));
    }

    // Every member fits the checkpoint's 1,000-byte record buffer: a record
    // that would not is built with its longest texts cut, never left out.
    void memberRecordBound_data()
    {
        QTest::addColumn<int>("firstName");
        QTest::addColumn<int>("surname");
        QTest::addColumn<int>("club");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("shortened");
        QTest::addColumn<int>("firstNameAfter");
        QTest::addColumn<int>("surnameAfter");
        QTest::addColumn<int>("clubAfter");
        // Nine texts, each with its 0 byte: 9 bytes besides the names.
        QTest::newRow("fits exactly") << 991 << 0 << 0 << 1000 << false << 991 << 0 << 0;
        QTest::newRow("one over") << 992 << 0 << 0 << 1000 << true << 991 << 0 << 0;
        // Only the longest text gives way: 1000 - 9 - 3 - 7 leaves 981.
        QTest::newRow("1,100-character name") << 1100 << 3 << 7 << 1000 << true << 981 << 3 << 7;
        // 1000 - 9 - 5 leaves 986, which is 493 for each long text, while the short one stays
        // whole.
        QTest::newRow("two long texts share the cut") << 700 << 600 << 5 << 1000 << true << 493 << 493 << 5;
        // The 991 bytes do not divide by three, so one text keeps a byte more, and this row
        // expects it to be the club.
        QTest::newRow("three long texts") << 2000 << 2000 << 2000 << 1000 << true << 330 << 330 << 331;
    }

    void memberRecordBound()
    {
        QFETCH(int, firstName);
        QFETCH(int, surname);
        QFETCH(int, club);
        s_station_member m;
        m.firstName = QByteArray(firstName, 'a');
        m.surname = QByteArray(surname, 'b');
        m.club = QByteArray(club, 'c');
        QFETCH(bool, shortened);
        // Starts as the opposite of the expected answer, so a builder that left it unwritten would
        // fail.
        bool told = !shortened; // the builder must say either way
        const QByteArray record = BuildStationMemberRecord(m, &told);
        QTEST(int(record.size()), "size");
        QCOMPARE(told, shortened);
        s_station_member back;
        QVERIFY(ReadStationMemberRecord(record, back));
        // What is kept of a text is its beginning.
        QTEST(int(back.firstName.size()), "firstNameAfter");
        QTEST(int(back.surname.size()), "surnameAfter");
        QTEST(int(back.club.size()), "clubAfter");
        QVERIFY(m.firstName.startsWith(back.firstName));
        QVERIFY(m.surname.startsWith(back.surname));
    }

    // A record that would not fit the radio drops its ID text, and none that
    // cannot fit even then is built.
    void timeRecordFitsTheRadio()
    {
        s_station_time_record r;
        r.checkpoint = "CP1";
        r.rfid = "E20000112233445566778899";
        r.id = QByteArray(40, '9');
        bool dropped = false;
        // With its ID the record needs 4 + 25 + 9 + 41 = 79 bytes, over the 65 allowed. Without it
        // the checkpoint, tag and numbers fit.
        const QByteArray b = BuildStationTimeRecord(r, 65, &dropped);
        QVERIFY(dropped);
        QVERIFY(b.size() <= 65);
        s_station_time_record back;
        QVERIFY(ReadStationTimeRecord(u(b), int(b.size()), back));
        QCOMPARE(back.rfid, r.rfid);
        QVERIFY(back.id.isEmpty());
        // Now the checkpoint, tag and numbers alone need 4 + 71 + 9 = 84 bytes, so dropping the ID
        // cannot help and the result is empty.
        r.rfid = QByteArray(70, 'F');
        QVERIFY(BuildStationTimeRecord(r, 65, &dropped).isEmpty());
    }

    void chunking()
    {
        // A chunk with its header fits the smaller module family's payload.
        QVERIFY(StationChunkSize() + STATION_CHUNK_HEADER <= 65);
        QVERIFY(StationChunkSize() > 0);
        // The count is the size divided by 60, rounded down, plus one: 59 gives 1, 60 gives 2 and
        // 121 gives 3. The last chunk is therefore always shorter than a full one.
        QCOMPARE(StationChunkCount(0, 60), 1);
        QCOMPARE(StationChunkCount(59, 60), 1);
        QCOMPARE(StationChunkCount(60, 60), 2); // the last chunk carries no data
        QCOMPARE(StationChunkCount(121, 60), 3);
    }

    void clockOffsetAndReception_data()
    {
        QTest::addColumn<quint32>("remote");
        QTest::addColumn<quint32>("sent");
        QTest::addColumn<quint32>("now");
        QTest::addColumn<qint32>("offset");
        // The remote clock is compared with the middle between request and answer: that is
        // 86500050 here, and 90000000 less that is 3499950.
        QTest::newRow("remote ahead") << 90000000u << 86500000u << 86500100u << qint32(3499950);
        QTest::newRow("remote behind") << 86400000u << 90000000u << 90000040u << qint32(-3600020);
        // The request left 256 before the wrap and the answer came 100 after it, a round trip of
        // 356 with half at 178. The middle is thus 78 before the wrap, and the offset 1000 + 78 =
        // 1078.
        QTest::newRow("clock wrapped between request and answer")
            << 1000u << 0xFFFFFF00u << 100u << qint32(1000 - 178 + 256);
    }
    void clockOffsetAndReception()
    {
        QFETCH(quint32, remote);
        QFETCH(quint32, sent);
        QFETCH(quint32, now);
        QFETCH(qint32, offset);
        QCOMPARE(StationClockOffset(remote, sent, now), offset);
        // These three do not depend on the row. A higher input means poorer reception, from 100 at
        // 40 down to 0 at 120.
        QCOMPARE(StationReception(40), 100);
        QCOMPARE(StationReception(75), 50);
        QCOMPARE(StationReception(120), 0);
    }
};

// Runs the tests with a QCoreApplication, so none of them may create a widget.
QTEST_GUILESS_MAIN(TestStationMessages)
#include "tst_stationmessages.moc"
