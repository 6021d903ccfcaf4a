/*
 * Checks the text block in which a race is stored, in both directions. One sample race exists
 * twice, as a structure and as the exact bytes expected for it, so writing and reading are each
 * tested against a fixed value and not only against each other. Tests that save give the race a
 * folder entry and then read the race's own file, HV_Race-012.kdv, from the temporary folder,
 * where each save replaces the last. Tests that read put hand-made bytes into a file first. The
 * form and the global settings are shared by all tests, so a test that changes a setting has to
 * put it back.
 */
#include "TestSupport.h"

#include "core/Registry.h"
#include "core/vlmImageLists.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Returns a marker text when the file can't be opened, so a missing file shows up in a comparison
// as something other than an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Has to return void, because QVERIFY and QCOMPARE leave the function with a plain return. The
// file is closed when f goes out of scope, so the bytes are on hand for the reader afterwards.
void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A race of a gated and a pack record, with texts that need care: a comma
// in a name and characters of the Windows code page.
s_race_info sampleRace()
{
    // Values are chosen to differ where a mix-up could go unseen, such as the places 2 to 6 of the
    // first record. Any change here has to be matched in sampleBlock().
    s_race_info race;
    race.raceId = QStringLiteral("Race-012");
    race.eventName = QStringLiteral("5km Run");
    race.date = QStringLiteral("12/12/2026");
    race.time = QStringLiteral("09:30:00");
    race.event = QStringLiteral("5km");
    race.heat = QStringLiteral("Final");
    race.division = QStringLiteral("A");
    race.age = QStringLiteral("U14");
    race.gender = QStringLiteral("F");
    race.heatNumber = 2;
    race.comments = QStringLiteral("Windy");
    race.startType = QStringLiteral("Gun");
    race.finishType = QStringLiteral("RFID");
    race.raceType = 1;
    race.laneCount = 0;

    auto gate = NewTimeRecord();
    gate->id = QStringLiteral("1234");
    gate->athlete = QStringLiteral("Zo\u00eb Brown");
    gate->age = QStringLiteral("U14");
    gate->gender = QStringLiteral("F");
    gate->category = QStringLiteral("U14");
    gate->placeActual = 2;
    gate->placeCategory = 3;
    gate->placeGender = 4;
    gate->placeOverall = 5;
    gate->placeOutright = 6;
    gate->lap = 1;
    gate->waveTime = 12340;
    // Five milliseconds beyond the hundredth, with msDigits left as NewTimeRecord() sets it. The
    // block shows 00:00:12.34, so the last digit is cut off and not rounded up.
    gate->time = 12345;
    gate->sourceText = QStringLiteral("Finish");
    gate->type = TRIGGER_GATE;
    gate->status = QStringLiteral("OK");
    gate->lane = 3;
    gate->club = QStringLiteral("\u00c5rdal \u20ac");
    gate->index = 1;
    gate->event = QStringLiteral("100m");
    gate->uploaded = 1;
    gate->guid = QStringLiteral("g-1");
    gate->beams = 4;
    gate->tripTime = 17;

    auto pack = NewTimeRecord();
    pack->id = QStringLiteral("77");
    pack->athlete = QStringLiteral("Smith, Jo");
    pack->age = QStringLiteral("35");
    pack->gender = QStringLiteral("M");
    pack->course = QStringLiteral("5km");
    pack->category = QStringLiteral("Open");
    pack->placeActual = pack->placeCategory = pack->placeGender = pack->placeOverall = 1;
    pack->waveNo = 2;
    pack->lap = 3;
    pack->lapTime = 65432;
    pack->waveTime = 1234567;
    // 3723456 ms is 1 h, 2 min and 3.456 s, written as 01:02:03.456. The third decimal is there
    // because msDigits is set just below.
    pack->time = 3723456;
    pack->msDigits = 1;
    pack->sourceText = QStringLiteral("CP3");
    pack->source = 3;
    pack->type = TRIGGER_ANTENNA1;
    pack->rfid = QStringLiteral("e2000017");
    pack->rfidUploaded = 1;
    pack->sent = 1;
    pack->status = QStringLiteral("DNF");
    pack->index = 9;
    pack->event = QStringLiteral("5km");
    pack->agecheck = QStringLiteral("chk");
    pack->spareText = QStringLiteral("sp");

    race.timeRecords = {gate, pack};
    return race;
}

// The block of sampleRace() as the format lays it out.
QByteArray sampleBlock()
{
    // Texts are in the Windows code page, one byte per character: \xEB, \xC5 and \x80 stand for
    // the e with diaeresis, the A with ring and the euro sign. A comma inside a text is written as
    // $%@, since a bare one would end the field. When editing, mind that a \x escape swallows
    // every hex digit that follows it, so a letter from a to f right after one needs the literal
    // split.
    return QByteArray("HV File Data,Cv1,,1,0,Gun,RFID,,false,,,,,,,,, ,\r\n"
                      "Race ID:,Race-012,Event Name:,5km Run,,,,,,,,,,, ,\r\n"
                      "Date:,12/12/2026,,,,,,,,,,,,, ,\r\n"
                      "Time:,09:30:00,,,,,,,,,,,,, ,\r\n"
                      "Event:,5km,Heat:,Final,Division:,A,Age:,U14,Gender:,F,HeatNo:,2,Comments:,Windy, ,\r\n"
                      ",,,,,,,,,,,,,, ,\r\n"
                      ",,,,,,,,,,,,,, ,\r\n"
                      ",,,,,,,,,,,,,, ,\r\n"
                      ",,,,,,,,,,,,,, ,\r\n"
                      "ID,Athlete,Age,Gender,Course,Category,Place P/C/G/O,Wave,Lap,Lap Time,Wave Time,Race Time,"
                      "Source,SourceNo,Trigger Type,RFID,RFID Uploaded,Sent,Status,Lane,Club,Index,Event,Uploaded,"
                      "GUID,Place Category,Place Actual,Place Gender,Place Overall,Place Outright,Place Final Course,"
                      "Place Final Category, ,\r\n"
                      "1234,Zo\xEB Brown,U14,F,,U14,2/3/4/5,0,1,00:00:00.00,00:00:12.34,00:00:12.34,Finish,0,6,,"
                      "false,false,OK,3,\xC5rdal \x80,1,100m,true,g-1,3,2,4,5,6,0,0,4,false,,,17,\r\n"
                      "77,Smith$%@ Jo,35,M,5km,Open,1/1/1/1,2,3,00:01:05.432,00:20:34.567,01:02:03.456,CP3,3,0,"
                      "e2000017,true,true,DNF,0,,9,5km,false,,1,1,1,1,0,0,0,255,true,chk,sp,0,\r\n"
                      "HV File Data End,\r\n");
}

// Every field of the record that the block carries.
QStringList carried(const s_RFID_trigger_data &r)
{
    // Turns the record into texts so that two records compare in one step and a failure names the
    // first position that differs. The row number is left out because the reader assigns it
    // afresh. A field added to the block has to be added here too, or its loss on the way goes
    // unnoticed.
    return {r.id,
            r.athlete,
            r.age,
            r.gender,
            r.course,
            r.category,
            QString::number(r.waveNo),
            QString::number(r.lap),
            QString::number(r.lapTime),
            QString::number(r.waveTime),
            QString::number(r.time),
            r.sourceText,
            QString::number(r.source),
            QString::number(r.type),
            r.rfid,
            QString::number(r.rfidUploaded),
            QString::number(r.sent),
            r.status,
            QString::number(r.lane),
            r.club,
            QString::number(r.index),
            r.event,
            QString::number(r.uploaded),
            r.guid,
            QString::number(r.placeCategory),
            QString::number(r.placeActual),
            QString::number(r.placeGender),
            QString::number(r.placeOverall),
            QString::number(r.placeOutright),
            QString::number(r.placeFinalCourse),
            QString::number(r.placeFinalCategory),
            QString::number(r.beams),
            QString::number(r.msDigits),
            r.agecheck,
            r.spareText,
            QString::number(r.tripTime)};
}

} // namespace

// The pack race block: its bytes, reading it back, and the reader's rules
// for old, short and damaged blocks.
class TestPackRaceBlock : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Owned by this class and shared by all tests: created in initTestCase(), deleted in
    // cleanupTestCase().
    TvlmDrovoraFileConsolidatorForm *form = nullptr;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A race whose own file lies in the test folder.
    FileInfoRef folderEntry() const
    {
        // SaveRaceFile() takes the target folder from this entry. The folder carries its trailing
        // slash, and the race's file name is formed from the race ID, as HV_Race-012.kdv.
        auto entry = std::make_shared<s_file_info>();
        entry->folder = m_dir.path() + QLatin1Char('/');
        entry->filePath = path(QStringLiteral("day.kdv"));
        return entry;
    }

    // Puts the bytes into a file, as ReadFirstRaceBlock() works on a path. The result is the
    // reader's own: false means the block was not complete, yet race may still have been filled.
    bool readBlock(const QByteArray &bytes, s_race_info &race)
    {
        const QString p = path(QStringLiteral("in.kdv"));
        writeRaw(p, bytes);
        return form->ReadFirstRaceBlock(p, race);
    }

  private slots:
    void initTestCase()
    {
        // Settings and image lists are set up before the form and deleted after it, so both exist
        // for the whole life of the form.
        TRegForm = new TTRegForm();
        il = new Til;
        vlmDrovoraFileConsolidatorForm = form = new TvlmDrovoraFileConsolidatorForm;
    }

    void writesTheBlockByteForByte()
    {
        s_race_info race = sampleRace();
        race.fileEntry = folderEntry();
        QVERIFY(form->SaveRaceFile(race));
        QCOMPARE(readAll(path(QStringLiteral("HV_Race-012.kdv"))), sampleBlock());
    }

    void lapAndWaveFlagFollowsTheSettingsAtWriting_data()
    {
        QTest::addColumn<bool>("lapAndWave");
        QTest::addColumn<int>("layout");
        QTest::addColumn<bool>("checkpoint");
        QTest::addColumn<QString>("expected");
        // The flag is true for one combination only: setting on, layout 3 and not used as a
        // checkpoint. Each further row changes one of the three and must turn it off.
        QTest::newRow("finish of an RFID race") << true << 3 << false << "true";
        QTest::newRow("checkpoint") << true << 3 << true << "false";
        QTest::newRow("pack race") << true << 1 << false << "false";
        QTest::newRow("setting off") << false << 3 << false << "false";
    }
    void lapAndWaveFlagFollowsTheSettingsAtWriting()
    {
        QFETCH(bool, lapAndWave);
        QFETCH(int, layout);
        QFETCH(bool, checkpoint);
        QFETCH(QString, expected);
        TRegForm->SetRFIDUseLapAndWaveTime(lapAndWave);
        TRegForm->SetRFIDLayout(layout);
        TRegForm->SetUseRFIDRaceScreenAsCheckpoint(checkpoint);
        // BuildBlockHeader() returns the header lines as one text. Only the first line is wanted,
        // so it is cut at the line end before being split into fields.
        const QStringList fields = TvlmDrovoraFileConsolidatorForm::BuildBlockHeader(sampleRace())
                                       .section(QStringLiteral("\r\n"), 0, 0)
                                       .split(QLatin1Char(','));
        // The settings go back before the comparisons, because a failed QCOMPARE returns at once
        // and would leave them changed. Later tests compare whole headers in which this flag is
        // false.
        TRegForm->SetRFIDUseLapAndWaveTime(false);
        TRegForm->SetRFIDLayout(0);
        TRegForm->SetUseRFIDRaceScreenAsCheckpoint(false);
        QCOMPARE(fields.size(), 19); // 18 fields and what follows the last comma
        QCOMPARE(fields.at(8), expected);
        QCOMPARE(fields.at(17), QStringLiteral(" "));
    }

    void readsBackEqualRecords()
    {
        s_race_info race;
        QVERIFY(readBlock(sampleBlock(), race));
        const s_race_info original = sampleRace();
        QCOMPARE(race.raceId, original.raceId);
        QCOMPARE(race.eventName, original.eventName);
        QCOMPARE(race.date, original.date);
        QCOMPARE(race.time, original.time);
        QCOMPARE(race.event, original.event);
        QCOMPARE(race.heat, original.heat);
        QCOMPARE(race.division, original.division);
        QCOMPARE(race.age, original.age);
        QCOMPARE(race.gender, original.gender);
        QCOMPARE(race.heatNumber, original.heatNumber);
        QCOMPARE(race.comments, original.comments);
        QCOMPARE(race.startType, original.startType);
        QCOMPARE(race.finishType, original.finishType);
        QCOMPARE(race.raceType, original.raceType);
        QCOMPARE(race.laneCount, original.laneCount);
        QCOMPARE(race.timeRecords.size(), 2);

        // The gated record's raw time has no thousandths: it reads back as
        // written, to the hundredth.
        s_RFID_trigger_data gate = *original.timeRecords.at(0);
        // The sample's 12345 ms was written as 12.34 s, so 12340 is all the reader can give back.
        // The change is made on a copy of the record.
        gate.time = 12340;
        QCOMPARE(carried(*race.timeRecords.at(0)), carried(gate));
        QCOMPARE(carried(*race.timeRecords.at(1)), carried(*original.timeRecords.at(1)));
        QCOMPARE(race.timeRecords.at(1)->athlete, QStringLiteral("Smith, Jo"));
        // Row numbers are not in the block. The reader counts them from 1 in file order.
        QCOMPARE(race.timeRecords.at(0)->row, 1u);
        QCOMPARE(race.timeRecords.at(1)->row, 2u);
    }

    void writingWhatWasReadGivesTheSameRecordLines()
    {
        // A block as another computer wrote it: a stale P/C/G/O field, an
        // empty status, all Indexes 0, a time of one fraction digit.
        const QByteArray header = sampleBlock().left(sampleBlock().indexOf("1234,"));
        // The header part is everything before the first record, column heads included, so only
        // the record lines differ from the sample.
        const QByteArray in = header +
                              "5,Ann,U12,F,,U12,9/9/9/9,0,1,00:00:00.00,00:00:10.5,00:00:10.5,Finish,0,4,,false,"
                              "false,,1,,0,,false,,1,2,3,4,5,0,0,255,false,,,0,\r\n"
                              "6,Bob,U12,M,,U12,0/0/0/0,0,1,00:00:00.00,00:00:11.00,00:00:11.00,Finish,0,4,,false,"
                              "false,OK,2,,0,,false,,1,1,1,2,2,0,0,255,false,,,0,\r\n"
                              "HV File Data End,\r\n";
        s_race_info race;
        QVERIFY(readBlock(in, race));
        race.fileEntry = folderEntry();
        QVERIFY(form->SaveRaceFile(race));
        const QByteArray out = readAll(path(QStringLiteral("HV_Race-012.kdv")));
        // The first record's combined places are rebuilt from the single place fields: category 1,
        // actual 2, gender 3 and overall 4 give 2/1/3/4 in the order P/C/G/O, and the stale
        // 9/9/9/9 is gone. Its empty status has become OK and 10.5 is now 10.50. As both indexes
        // were 0, the second record has been given index 1.
        QCOMPARE(out, header + "5,Ann,U12,F,,U12,2/1/3/4,0,1,00:00:00.00,00:00:10.50,00:00:10.50,Finish,0,4,,false,"
                               "false,OK,1,,0,,false,,1,2,3,4,5,0,0,255,false,,,0,\r\n"
                               "6,Bob,U12,M,,U12,1/1/1/2,0,1,00:00:00.00,00:00:11.00,00:00:11.00,Finish,0,4,,false,"
                               "false,OK,2,,1,,false,,1,1,1,2,2,0,0,255,false,,,0,\r\n"
                               "HV File Data End,\r\n");
    }

    void shortLinesReadWithTheBlankRecordsValues_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("status");
        QTest::addColumn<quint32>("type");
        QTest::addColumn<quint32>("beams");
        QTest::addColumn<quint32>("time");
        QTest::addColumn<bool>("thousandths");
        // Lines from before the five trailing fields.
        QTest::newRow("32 fields") << QByteArray("12,Al,U10,M,,U10,1/1/1/1,0,1,00:00:00.00,00:00:09.87,00:00:09.87,"
                                                 "Finish,0,6,,false,false,DSQ,2,,4,,false,,1,1,1,1,1,0,0, ,\r\n")
                                   << "DSQ" << 6u << 255u << 9870u << false;
        // The line stops after the race time, so status, trigger type and beams all come from the
        // blank record: OK, 255 and 255.
        QTest::newRow("status missing") << QByteArray("12,Al,U10,M,,U10,1/1/1/1,0,1,,,00:00:09.87,\r\n") << "OK" << 255u
                                        << 255u << 9870u << false;
        QTest::newRow("all 37") << QByteArray("12,Al,U10,M,,U10,1/1/1/1,0,1,,,00:00:09.876,Finish,0,6,,false,false,"
                                              "OK,2,,4,,false,,1,1,1,1,1,0,0,3,true,,,0,\r\n")
                                << "OK" << 6u << 3u << 9876u << true;
    }
    void shortLinesReadWithTheBlankRecordsValues()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, status);
        QFETCH(quint32, type);
        QFETCH(quint32, beams);
        QFETCH(quint32, time);
        QFETCH(bool, thousandths);
        const TriggerRef r = TvlmDrovoraFileConsolidatorForm::ParseTimeRecordLine(line);
        QCOMPARE(r->status, status);
        QCOMPARE(r->type, type);
        QCOMPARE(r->beams, beams);
        QCOMPARE(r->time, time);
        // Only zero or not zero is compared, as the block stores this field as true or false.
        QCOMPARE(r->msDigits != 0, thousandths);
        QCOMPARE(r->athlete, QStringLiteral("Al"));
    }

    void timeTexts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<quint32>("ms");
        QTest::newRow("hundredths") << QByteArray("00:01:02.34") << 62340u;
        QTest::newRow("thousandths") << QByteArray("00:01:02.345") << 62345u;
        // A single decimal counts as tenths: .3 is 300 ms, so the text gives 60000 + 2000 + 300 =
        // 62300.
        QTest::newRow("tenths") << QByteArray("00:01:02.3") << 62300u;
        QTest::newRow("hours") << QByteArray("01:00:00.00") << 3600000u;
        // Hours, minutes and seconds must all be there. A text that can't be read as a time gives
        // 0, never a partly read value.
        QTest::newRow("part missing") << QByteArray("01:02.34") << 0u;
        QTest::newRow("no number") << QByteArray("00:0x:02.34") << 0u;
        QTest::newRow("negative") << QByteArray("-1:00:02.34") << 0u;
        // 999999 hours are about 3.6 million million ms, far above the 4294967295 that 32 bits can
        // hold. The result has to be 0 and not a wrapped number.
        QTest::newRow("beyond 32 bits") << QByteArray("999999:00:00.00") << 0u;
    }
    void timeTexts()
    {
        QFETCH(QByteArray, text);
        QFETCH(quint32, ms);
        // The race time is the twelfth field, so eleven fields stand before the text, with the lap
        // and wave times left empty.
        const TriggerRef r =
            TvlmDrovoraFileConsolidatorForm::ParseTimeRecordLine("1,A,,,,,0/0/0/0,0,1,,," + text + ",\r\n");
        QCOMPARE(r->time, ms);
    }

    void indexesAndRowsAfterReading_data()
    {
        QTest::addColumn<QList<int>>("written");
        QTest::addColumn<QList<int>>("read");
        // When every index is 0 the records come back numbered from 0 in file order. A single
        // index other than 0 means the numbers were set on purpose, so the zeros beside it stay as
        // they are.
        QTest::newRow("all zero") << QList<int>{0, 0, 0} << QList<int>{0, 1, 2};
        QTest::newRow("one set") << QList<int>{0, 7, 0} << QList<int>{0, 7, 0};
    }
    void indexesAndRowsAfterReading()
    {
        QFETCH(QList<int>, written);
        QFETCH(QList<int>, read);
        s_race_info race = sampleRace();
        race.timeRecords.clear();
        for (int index : written) {
            auto r = NewTimeRecord();
            r->index = quint32(index);
            // A row number that can't come from the reader. Getting 1, 2, 3 back shows that the
            // value in memory was not carried through the file.
            r->row = 42;
            race.timeRecords.append(r);
        }
        race.fileEntry = folderEntry();
        QVERIFY(form->SaveRaceFile(race));
        s_race_info back;
        QVERIFY(form->ReadFirstRaceBlock(path(QStringLiteral("HV_Race-012.kdv")), back));
        QList<int> indexes;
        QList<int> rows;
        for (const TriggerRef &r : back.timeRecords) {
            indexes << int(r->index);
            rows << int(r->row);
        }
        QCOMPARE(indexes, read);
        QCOMPARE(rows, (QList<int>{1, 2, 3}));
    }

    void damagedHeaders_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<int>("raceType");
        QTest::addColumn<int>("laneCount");
        QTest::addColumn<QString>("heat");
        QTest::addColumn<QString>("division");
        QTest::addColumn<int>("heatNumber");
        // Race type and lane count are read independently: an unreadable type gives 1, while the 7
        // after it is still taken.
        QTest::newRow("race type no number") << QByteArray("Cv1,,1,0,") << QByteArray("Cv1,,x,7,") << 1 << 7 << "Final"
                                             << "A" << 2;
        QTest::newRow("race type read") << QByteArray("Cv1,,1,0,") << QByteArray("Cv1,,4,7,") << 4 << 7 << "Final"
                                        << "A" << 2;
        // The first line is cut right after the race type. The missing lane count reads as 0, and
        // the lines below are still found.
        QTest::newRow("lane count missing")
            << QByteArray("Cv1,,1,0,Gun,RFID,,false,,,,,,,,, ,") << QByteArray("Cv1,,1") << 1 << 0 << "Final"
            << "A" << 2;
        // The version is matched by how it begins, so Cv1b is read like Cv1.
        QTest::newRow("version with suffix") << QByteArray("Cv1,") << QByteArray("Cv1b,") << 1 << 0 << "Final"
                                             << "A" << 2;
        // A label that doesn't match costs more than its own value: heat, which stands before it,
        // is kept, but division and the later heat number and comments stay empty or 0.
        QTest::newRow("misspelt division") << QByteArray("Division:") << QByteArray("Divison:") << 1 << 0 << "Final"
                                           << "" << 0;
    }
    void damagedHeaders()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(int, raceType);
        QFETCH(int, laneCount);
        QFETCH(QString, heat);
        QFETCH(QString, division);
        QFETCH(int, heatNumber);
        QByteArray block = sampleBlock();
        // Replaces the first match only. Since from must occur in the block for indexOf() to give
        // a usable position, a change to sampleBlock() has to keep these texts.
        block.replace(block.indexOf(from), from.size(), to);
        s_race_info race;
        QVERIFY(readBlock(block, race));
        QCOMPARE(race.raceType, raceType);
        QCOMPARE(race.laneCount, laneCount);
        QCOMPARE(race.event, QStringLiteral("5km"));
        QCOMPARE(race.heat, heat);
        QCOMPARE(race.division, division);
        QCOMPARE(race.heatNumber, heatNumber);
        // The sample has both a division and comments, so the two must be lost or kept together.
        QCOMPARE(race.comments.isEmpty(), division.isEmpty());
        // Whatever happens in the header, the record lines are still found and read.
        QCOMPARE(race.timeRecords.size(), 2);
    }

    void blockWithoutEndLineKeepsItsRecords()
    {
        QByteArray block = sampleBlock();
        // Cuts off exactly the end line with its line break, 19 bytes, leaving both records whole.
        block.chop(int(qstrlen("HV File Data End,\r\n")));
        s_race_info race;
        // The reader reports false for the missing end line but still hands over what it read, so
        // callers need to look at the result before they treat the race as complete.
        QVERIFY(!readBlock(block, race));
        QCOMPARE(race.timeRecords.size(), 2);
        QCOMPARE(race.raceId, QStringLiteral("Race-012"));

        // Cut inside the header: no records, the fields after the cut empty.
        s_race_info cut;
        // A record put in beforehand shows that the reader clears the list even when it finds no
        // records itself.
        cut.timeRecords.append(NewTimeRecord());
        QVERIFY(!readBlock(block.left(block.indexOf("Time:")), cut));
        QCOMPARE(cut.date, QStringLiteral("12/12/2026"));
        QVERIFY(cut.time.isEmpty());
        QVERIFY(cut.event.isEmpty());
        QVERIFY(cut.timeRecords.isEmpty());
    }

    void linesBeforeTheHeaderAreSkipped()
    {
        s_race_info race;
        // The second line has the right tag but version Cv2, which does not start a block here.
        // Reading begins at the Cv1 header after it.
        QVERIFY(readBlock("junk,line,\r\nHV File Data,Cv2,,1,\r\n" + sampleBlock(), race));
        QCOMPARE(race.raceId, QStringLiteral("Race-012"));
        QCOMPARE(race.timeRecords.size(), 2);
    }

    void lineEndsInTextsCannotSplitALine()
    {
        s_race_info race = sampleRace();
        // Holds both a line break and a comma, the two things that would break a field apart if
        // written as they are. The text must come back unchanged, line break included.
        race.comments = QStringLiteral("line one\r\nline two, end");
        race.timeRecords.at(0)->athlete = QStringLiteral("A\nB");
        race.fileEntry = folderEntry();
        QVERIFY(form->SaveRaceFile(race));
        s_race_info back;
        QVERIFY(form->ReadFirstRaceBlock(path(QStringLiteral("HV_Race-012.kdv")), back));
        QCOMPARE(back.comments, race.comments);
        QCOMPARE(back.timeRecords.size(), 2);
        QCOMPARE(back.timeRecords.at(0)->athlete, QStringLiteral("A\nB"));
        // The second record still has its own ID, so the line feed in the first record's name did
        // not spill into the next line.
        QCOMPARE(back.timeRecords.at(1)->id, QStringLiteral("77"));
    }

    void cleanupTestCase()
    {
        // The form goes first, while the settings and image lists it was created with still exist.
        delete form;
        delete il;
        il = nullptr;
        delete TRegForm;
        TRegForm = nullptr;
    }
};

VELMORA_TEST_MAIN(TestPackRaceBlock)
#include "tst_packraceblock.moc"
