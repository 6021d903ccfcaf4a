/*
 * Tests clEncrypt, which reads firmware images stored as text lines, from the single byte up to a
 * whole file. Fixed header lines pin down the format, and FirmwareImageFile writes the larger
 * files, sound ones as well as ones damaged on purpose. The small tests feed a TFirmwareTextStream
 * directly, whereas the LoadImage() tests write a file first and check the result code, the
 * address range and the memory or the information records. In these tests 0 stands for success and
 * 10 for a refusal.
 */
#include "TestSupport.h"

#include "FirmwareImageFile.h"
#include "maintenance/Encrypt.h"

#include <QTemporaryDir>

using hubsim::FirmwareImageFile;

// The firmware image file reader against golden lines and files made by the
// simulators' own writer.
class TestFirmwareFile : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Calls without a name write over the same f.kdv, so its path is good only until the next
    // call. The file is closed when the function returns, which puts the text on disk before the
    // reader opens it.
    QString write(const QByteArray &text, const QString &name = QStringLiteral("f.kdv"))
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        f.write(text);
        return path;
    }

    // A pattern that shows misplaced bytes: seed 1 gives 1, 8, 15 and so on. As 7 and 256 have no
    // common factor, no value comes back within 256 bytes.
    static QByteArray bytes(int n, int seed)
    {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b.append(char((i * 7 + seed) & 0xFF));
        return b;
    }

  private slots:
    void transformRoundTripsEveryByte()
    {
        for (int b = 0; b < 256; ++b) {
            // Going both ways over all 256 values shows that no two bytes share a code, so nothing
            // is lost in a file.
            QCOMPARE(clEncrypt::Decode(clEncrypt::Encode(quint8(b))), quint8(b));
            QCOMPARE(clEncrypt::Encode(clEncrypt::Decode(quint8(b))), quint8(b));
            // Two implementations written apart agree.
            QCOMPARE(clEncrypt::Encode(quint8(b)), FirmwareImageFile::transform(quint8(b)));
        }
        // Fixed values, because two implementations could agree with each other and still both
        // differ from the format.
        QCOMPARE(clEncrypt::Encode(0x00), quint8(0xCB));
        QCOMPARE(clEncrypt::Encode(0xFF), quint8(0x8B));
        // The bytes are encoded separately with the high one in front: 0x00 gives 0xCB, as above,
        // and 0x3D gives 0x90.
        QCOMPARE(clEncrypt::Encode16(0x003D), quint16(0xCB90));
        QCOMPARE(clEncrypt::Decode16(0xCB90), quint16(0x003D));
    }

    void header_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("result");
        QTest::newRow("golden") << QByteArray(".HCB89CBDBCBC943\n") << 0;
        // The check counts the digits as they stand, lower case included.
        QTest::newRow("lower case digits") << QByteArray(".Hcb89cbdbcbc963\n") << 0;
        // The values are the same as in the row above, but with small letters the check has to be
        // 63, not 43. It depends on the characters, not on the numbers they spell.
        QTest::newRow("lower case, upper-case check") << QByteArray(".Hcb89cbdbcbc943\n") << 10;
        QTest::newRow("carriage return") << QByteArray(".HCB89CBDBCBC943\r\n") << 0;
        QTest::newRow("last digit changed") << QByteArray(".HCB89CBDBCBC944\n") << 10;
        QTest::newRow("no line end") << QByteArray(".HCB89CBDBCBC943") << 10;
        QTest::newRow("other letter") << QByteArray(".RCB89CBDBCBC943\n") << 10;
        QTest::newRow("no full stop") << QByteArray("HCB89CBDBCBC943\n") << 10;
    }

    void header()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, result);
        // A header is followed by its records; the end of the file right
        // after it fails, as a cut file must.
        TFirmwareTextStream stream;
        // In the "no line end" row the added ".R" follows the check digits directly, so that row
        // still lacks its line end.
        stream.setData(text + ".R");
        clEncrypt reader;
        quint16 first = 0, length = 0, count = 0;
        QCOMPARE(reader.ReadHeader(stream, first, length, count), result);
        if (result == 0) {
            // Twelve digits carry the three 16-bit numbers 1, 64 and 2; the last two digits of the
            // line are the check.
            QCOMPARE(first, quint16(1));
            QCOMPARE(length, quint16(64));
            QCOMPARE(count, quint16(2));
        }
    }

    void writerMakesTheGoldenHeader()
    {
        // Record length 64, first value 1 and two records are what the golden line states. This
        // ties the writer to the fixed format, on which the tests using its files depend.
        FirmwareImageFile file(64, 1);
        file.addRecord(0, bytes(64, 1));
        file.addRecord(64, bytes(64, 2));
        QVERIFY(file.text().startsWith(".HCB89CBDBCBC943\n"));
    }

    void loadImage_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("end");
        QTest::addColumn<QByteArray>("memory"); // empty: not compared

        {
            FirmwareImageFile f(64);
            // 0xFFFE and 0 are the values the range starts from, and they remain when no record is
            // stored. The memory is then 0xFF throughout.
            QTest::newRow("no records") << f.text() << 0 << 0xFFFE << 0 << QByteArray(65535, char(0xFF));
        }
        {
            FirmwareImageFile f(64);
            // The higher address comes first on purpose: the range must not depend on the order in
            // the file. The end is one past the last byte, 0x100 + 64 = 0x140.
            f.addRecord(0x0100, bytes(64, 3));
            f.addRecord(0x0040, bytes(64, 4));
            f.addType(2);
            f.addVersion(205);
            f.addDescription(QStringLiteral("Gate"));
            QTest::newRow("two records") << f.text() << 0 << 0x40 << 0x140 << f.memory().left(65535);
            QTest::newRow("CR LF lines") << f.text(true) << 0 << 0x40 << 0x140 << f.memory().left(65535);
        }
        {
            FirmwareImageFile f(64);
            // 0xFFBF + 64 = 0xFFFF, so the last byte lands at 0xFFFE, the final place in an image
            // of 65,535 bytes.
            f.addRecord(0xFFBF, bytes(64, 5));
            QTest::newRow("last byte of memory") << f.text() << 0 << 0xFFBF << 0xFFFF << f.memory().left(65535);
        }
        {
            FirmwareImageFile f(64);
            // One address higher than the row above: the record would end at 0x10000. It is
            // refused as a whole, so the range keeps its starting values.
            f.addRecord(0xFFC0, bytes(64, 5));
            QTest::newRow("beyond memory") << f.text() << 10 << 0xFFFE << 0 << QByteArray();
        }
        {
            FirmwareImageFile f(64);
            f.addRecord(0, bytes(64, 6));
            QByteArray t = f.text();
            // Finds the end of the first data record, whose last check digit stands just before
            // it. The digit is swapped for one that is certain to differ.
            const qsizetype lineEnd = t.indexOf('\n', t.indexOf(".R"));
            t[lineEnd - 1] = t.at(lineEnd - 1) == '0' ? '1' : '0'; // the record's check
            QTest::newRow("bad record check") << t << 10 << 0xFFFE << 0 << QByteArray();
        }
        {
            FirmwareImageFile f(64);
            f.addRecord(0, bytes(64, 7));
            f.addRecord(64, bytes(64, 8));
            // Both records are sound and get stored, so the range reads 0 to 128 although the load
            // fails on the missing third.
            f.setDeclaredCount(3);
            QTest::newRow("fewer records than counted") << f.text() << 10 << 0 << 128 << QByteArray();
        }
        {
            FirmwareImageFile f(64);
            f.addRecord(0, bytes(64, 9));
            QByteArray t = f.text();
            // Takes away the line end and part of the record, so nothing is stored and the range
            // stays at its starting values.
            t.chop(10);
            QTest::newRow("cut inside a record") << t << 10 << 0xFFFE << 0 << QByteArray();
        }
    }

    void loadImage()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, result);
        QFETCH(int, lowest);
        QFETCH(int, end);
        QFETCH(QByteArray, memory);
        // Filled with 0 and not 0xFF, so the 0xFF expected in unused places must have been written
        // by LoadImage() itself.
        QByteArray image(clEncrypt::ImageSize, char(0));
        quint16 low = 0, high = 0, length = 0;
        clEncrypt reader;
        QCOMPARE(reader.LoadImage(write(text), reinterpret_cast<quint8 *>(image.data()), low, high, length), result);
        QCOMPARE(int(low), lowest);
        QCOMPARE(int(high), end);
        if (!memory.isEmpty())
            QVERIFY(image == memory);
    }

    void informationRecords_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("complete");
        FirmwareImageFile none(16);
        none.addRecord(0, bytes(16, 1));
        // The values that stand for "not given": type 0xFF, version 0, an empty description, and
        // the information marked as incomplete.
        QTest::newRow("none") << none.text() << 0xFF << 0 << QString() << false;

        FirmwareImageFile all(16);
        all.addRecord(0, bytes(16, 1));
        // A record of another kind is passed over without ending the search, and the three that
        // follow may come in any order. The "ü" checks that the description survives beyond plain
        // ASCII.
        all.addOther('X');
        all.addVersion(310);
        all.addDescription(QStringLiteral("Gate ünit"));
        all.addType(2);
        QTest::newRow("all three after another") << all.text() << 2 << 310 << QStringLiteral("Gate ünit") << true;

        // A type whose check is wrong is not taken; the records after it are.
        FirmwareImageFile damaged(16);
        damaged.addRecord(0, bytes(16, 1));
        QByteArray badType = FirmwareImageFile::line('T', FirmwareImageFile::byteDigits(6));
        badType[badType.size() - 1] = badType.at(badType.size() - 1) == 'A' ? 'B' : 'A';
        damaged.addRawLine(badType);
        damaged.addVersion(101);
        QTest::newRow("damaged type") << damaged.text() << 0xFF << 101 << QString() << false;
    }

    void informationRecords()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, type);
        QFETCH(int, version);
        QFETCH(QString, description);
        QFETCH(bool, complete);
        QByteArray image(clEncrypt::ImageSize, char(0));
        quint16 low = 0, high = 0, length = 0;
        clEncrypt reader;
        // Success is expected in every row: a damaged information record costs its own value, not
        // the image.
        QCOMPARE(reader.LoadImage(write(text), reinterpret_cast<quint8 *>(image.data()), low, high, length), 0);
        QCOMPARE(int(reader.type), type);
        QCOMPARE(int(reader.version), version);
        QCOMPARE(reader.description, description);
        QCOMPARE(reader.infoComplete, complete);
    }

    void dataRecordAsStored()
    {
        FirmwareImageFile f(4);
        f.addRecord(0x1234, QByteArray("\x01\xFF", 2));
        TFirmwareTextStream stream;
        stream.setData(f.text());
        clEncrypt reader;
        quint16 first = 0, length = 0, count = 0;
        // Has to come first: it moves the stream on to the data record and supplies the record
        // length that the next call needs.
        QCOMPARE(reader.ReadHeader(stream, first, length, count), 0);
        quint8 buffer[4];
        quint16 address = 0;
        // With false as last argument, address and bytes stay encoded as in the file. Only two
        // bytes were given, so the writer fills the record up to its length of 4.
        QCOMPARE(reader.ReadDataRecord(stream, address, length, buffer, false), 0);
        QCOMPARE(address, clEncrypt::Encode16(0x1234));
        QCOMPARE(buffer[0], clEncrypt::Encode(0x01));
        QCOMPARE(buffer[1], quint8(0x8B)); // erased, as stored
        QCOMPARE(buffer[3], quint8(0x8B)); // padding of the writer
    }

    void overlongRecordLengthIsRefused()
    {
        FirmwareImageFile f(6000);
        f.addRecord(0, bytes(10, 1));
        QByteArray image(clEncrypt::ImageSize, char(0));
        quint16 low = 0, high = 0, length = 0;
        clEncrypt reader;
        // A record of 6,000 bytes at address 0 would fit into the image, so the refusal comes from
        // a limit on the record length and not from the end of memory.
        QCOMPARE(reader.LoadImage(write(f.text()), reinterpret_cast<quint8 *>(image.data()), low, high, length), 10);
    }
};

VELMORA_TEST_MAIN(TestFirmwareFile)
#include "tst_firmwarefile.moc"
