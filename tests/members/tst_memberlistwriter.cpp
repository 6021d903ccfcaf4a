#include "DataFileOracle.h"
#include "TestSupport.h"

#include "core/TimeSlicer.h"
#include "members/MemberListWriter.h"
#include "members/vlmMemberData.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace DataFileOracle;

namespace {

// The record text of a member here: its number and surname.
QByteArray record(const s_member_data &m)
{
    return "n," + m.membershipnumber.toLatin1() + ",s," + m.surname.toLatin1();
}

// Records of about 300 bytes: 5,000 members make several blocks of the file.
QList<s_member_data_ptr> members(int count)
{
    QList<s_member_data_ptr> list;
    for (int i = 0; i < count; ++i) {
        auto m = std::make_shared<s_member_data>();
        m->membershipnumber = QString::number(i);
        m->surname = QStringLiteral("Surname%1-").arg(i).repeated(20);
        list << m;
        // A gap in the list is skipped, as a whole save skips it.
        if (i == 3)
            list << s_member_data_ptr();
    }
    return list;
}

QByteArray expected(const QList<s_member_data_ptr> &list)
{
    QByteArray content = "m3\r\n";
    for (const s_member_data_ptr &m : list)
        if (m)
            content += recordLine(record(*m));
    return withTrailer(content);
}

// Every slice one call of `step` records.
void makeSlicesSmall(TMemberListWriter &writer, qsizetype step)
{
    writer.Slicer()->Step = step;
    writer.Slicer()->BudgetNs = 1;
}

} // namespace

class TestMemberListWriter : public QObject
{
    Q_OBJECT

    // A folder of its own for each test.
    std::unique_ptr<QTemporaryDir> dir;
    QString path() const { return dir->filePath(QStringLiteral("member_list.dat")); }
    QStringList filesInFolder() const { return QDir(dir->path()).entryList(QDir::Files); }

  private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        writeAll(path(), "old");
    }

    // Whatever the slices, the file is the list's whole line form with its
    // trailer, and the old file stands until the new one is whole.
    void writesTheWholeLineForm_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("step");
        QTest::newRow("no member") << 0 << 1024;
        QTest::newRow("a few members") << 10 << 1024;
        QTest::newRow("several blocks, 7 records a slice") << 5000 << 7;
        QTest::newRow("several blocks, 1024 records a slice") << 5000 << 1024;
    }

    void writesTheWholeLineForm()
    {
        QFETCH(int, count);
        QFETCH(int, step);
        TMemberListWriter writer("m3", record);
        makeSlicesSmall(writer, step);
        QSignalSpy written(&writer, &TMemberListWriter::Written);
        const QList<s_member_data_ptr> list = members(count);
        writer.Ask(path(), list);
        QVERIFY(writer.Pending());
        QCOMPARE(readAll(path()), QByteArray("old"));
        QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 30000);
        QCOMPARE(written.at(0).at(0).toString(), path());
        QVERIFY(written.at(0).at(1).toBool());
        QVERIFY(!writer.Pending());
        QCOMPARE(readAll(path()), expected(list));
        QCOMPARE(filesInFolder(), QStringList{QStringLiteral("member_list.dat")});
    }

    // The asks of one turn make one write, of the last list; an ask while a
    // write is under way is made after it, with the members as they are then.
    void lastAskWins()
    {
        TMemberListWriter writer("m3", record);
        makeSlicesSmall(writer, 1);
        QSignalSpy written(&writer, &TMemberListWriter::Written);
        const QList<s_member_data_ptr> list = members(3000);
        writer.Ask(path(), list.mid(0, 10));
        writer.Ask(path(), list);
        // The write starts in the next turn and takes many.
        QVERIFY(TestSupport::tryFor([&] { return writer.Slicer()->Pending(); }, 10000));
        list.at(0)->surname = QStringLiteral("Changed after its line was made");
        writer.Ask(path(), list);
        QTRY_COMPARE_WITH_TIMEOUT(written.size(), 2, 60000);
        QCOMPARE(readAll(path()), expected(list));
        QVERIFY(readAll(path()).contains(recordLine(record(*list.at(0)))));
    }

    // A write finished by hand or by the writer's end is whole on disk at
    // once; a dropped one leaves the old file and nothing beside it.
    void finishedOrDropped_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("finished") << "finish";
        QTest::newRow("writer ended") << "end";
        QTest::newRow("dropped") << "drop";
    }

    void finishedOrDropped()
    {
        QFETCH(QString, how);
        const QList<s_member_data_ptr> list = members(3000);
        auto writer = std::make_unique<TMemberListWriter>("m3", record);
        makeSlicesSmall(*writer, 1);
        QSignalSpy written(writer.get(), &TMemberListWriter::Written);
        writer->Ask(path(), list.mid(0, 2000));
        QVERIFY(TestSupport::tryFor([&] { return writer->Slicer()->Pending(); }, 10000));
        // A second ask waits behind the one under way.
        writer->Ask(path(), list);
        if (how == QLatin1String("finish")) {
            writer->Finish();
            QCOMPARE(written.size(), 2);
            QVERIFY(!writer->Pending());
        } else if (how == QLatin1String("end")) {
            writer.reset();
        } else {
            writer->Drop();
            QVERIFY(!writer->Pending());
        }
        QCoreApplication::processEvents();
        QCOMPARE(readAll(path()), how == QLatin1String("drop") ? QByteArray("old") : expected(list));
        QCOMPARE(filesInFolder(), QStringList{QStringLiteral("member_list.dat")});
        if (writer)
            QCOMPARE(written.size(), how == QLatin1String("drop") ? 0 : 2);
    }

    // A file that cannot be made is told as not written.
    void folderThatIsAFile()
    {
        const QString notAFolder = dir->filePath(QStringLiteral("plain-file"));
        writeAll(notAFolder, "x");
        TMemberListWriter writer("m3", record);
        QSignalSpy written(&writer, &TMemberListWriter::Written);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot create")));
        writer.Ask(notAFolder + QStringLiteral("/member_list.dat"), members(10));
        QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 10000);
        QVERIFY(!written.at(0).at(1).toBool());
        QCOMPARE(readAll(notAFolder), QByteArray("x"));
        QCOMPARE(readAll(path()), QByteArray("old"));
    }
};

QTEST_MAIN(TestMemberListWriter)
#include "tst_memberlistwriter.moc"
