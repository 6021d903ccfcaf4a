// Stadium counting without the screen: in/out counters and the inside set,
// List.csv and Overview.csv minute by minute on the test clock, reloading an
// event, the radio RFID units (announcements, batches, acknowledgements,
// batches sent again) with Units.csv, and the detail export's visits.

#include "TestSupport.h"

#include "platform/PlatformClock.h"
#include "core/SpreadsheetIO.h"
#include "radio/RadioMessageCodes.h"
#include "radio/xbee_message.h"
#include "rfid/StadiumDetailExport.h"
#include "rfid/StadiumEvent.h"
#include "rfid/StadiumMinuteAxis.h"
#include "rfid/StadiumUnits.h"

#include <QCategoryAxis>

#include <QFile>

#include <QTemporaryDir>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace {

// Puts every time on one fixed day, so the expected List.csv rows can spell out 13/12/2026. The
// text must match hh:mm:ss exactly, because QTime::fromString gives an invalid time for anything
// else.
QDateTime at(const QString &hms)
{
    return QDateTime(QDate(2026, 12, 13), QTime::fromString(hms, QStringLiteral("hh:mm:ss")));
}

// Opens without text translation, so comparisons see the real \r\n line ends. A file that cannot
// be opened gives the same empty array as an empty file; tests that need the difference ask
// QFile::exists.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A read: slot 0 to 7, or "U" for the radio unit 7001 (direction as given).
struct Read
{
    // Any negative number stands for the radio unit in feed; the tables use -1.
    int slot;
    QString tag;
    // Read only when slot is negative. A fixed slot takes its direction from
    // GetSlotSourceAndDirection.
    QString unitDirection;
};

// Builds the tag record as either kind of reader would fill it: a fixed slot sets Slot, the radio
// unit sets UnitSerial. Source and direction are worked out here because ProcessRead takes them as
// arguments, and the time is passed in so that no read depends on the wall clock.
void feed(TStadiumEvent &event, const Read &r, const QDateTime &when)
{
    s_tag t;
    t.Tag = r.tag;
    QString source, direction;
    if (r.slot >= 0) {
        t.Slot = r.slot;
        TStadiumEvent::GetSlotSourceAndDirection(r.slot, source, direction);
    } else {
        t.UnitSerial = 7001;
        source = QStringLiteral("Gate A");
        direction = r.unitDirection;
    }
    event.ProcessRead(t, source, direction, when);
}

// Packs a message addressed to this program into raw bytes, header first. The payload must fit
// both m.payload and the one-byte length, since std::copy does not check the size of its target.
QByteArray radioFrame(qint32 sender, quint8 type, const QByteArray &payload)
{
    xbee_message m;
    m.sender = sender;
    m.destination = LocalRadioId;
    m.type = type;
    m.length = quint8(payload.size());
    std::copy(payload.begin(), payload.end(), m.payload.begin());
    QByteArray bytes(XBEE_MESSAGE_HEADER + payload.size(), '\0');
    xbee_pack_message(&m, reinterpret_cast<uint8_t *>(bytes.data()));
    return bytes;
}

// The payload is 33 bytes: one for the type, 30 for the name and two for the version. A shorter
// name is padded with zero bytes and a longer one is cut to 30, so the version keeps its place.
QByteArray announcement(quint8 unitType, const QByteArray &name)
{
    QByteArray p(1, char(unitType));
    p += name.leftJustified(30, '\0', true);
    // The length is given because the literal holds a zero byte; without it QByteArray would stop
    // after the first byte. Low byte first, 0x77 is 119.
    p += QByteArray("\x77\x00", 2); // version 1.19
    return p;
}

// Lays out a sequence byte and a count byte, then for each read four bytes of time, one of antenna
// and the EPC. With 12-byte EPCs a read takes 17 bytes, so three reads make 2 + 3 * 17 = 53.
QByteArray batch(quint8 sequence, const QList<QByteArray> &epcs)
{
    QByteArray p;
    p += char(sequence);
    p += char(epcs.size());
    for (int k = 0; k < epcs.size(); ++k) {
        p += QByteArray::fromHex("10270000"); // time
        p += char(k);                         // antenna
        p += epcs.at(k);
    }
    return p;
}

// Hands over the frame with a short address of 0x1234 and a fixed long address; the short one
// turns up again in the expected acknowledgements. The tests expect true even for messages that
// change nothing, so the result does not tell whether a read was counted.
bool deliver(TStadiumUnits &units, const QByteArray &rf)
{
    const quint8 a64[8] = {0, 0x13, 0xa2, 0, 1, 2, 3, 4};
    return units.HandleRadioMessage(nullptr, reinterpret_cast<const quint8 *>(rf.constData()), int(rf.size()), 0x1234,
                                    a64);
}

TStadiumListRow listRow(const QString &time, const QString &source, const QString &direction, const QString &tag)
{
    return {QStringLiteral("13/12/2026"), time, source, direction, tag, {}, {}, {}, {}};
}

} // namespace

// Each test builds its own event or unit list, and those that write event files use event names no
// other test here uses, so files left by one cannot be loaded by another. Keep new names distinct
// as well.
class TestStadiumCounting : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test runs this after every test function and every data row, so a clock set in one cannot
    // reach the next.
    void cleanup() { PlatformClock::useSystem(); }

    void countsByPosition_data()
    {
        QTest::addColumn<QList<Read>>("reads");
        QTest::addColumn<QList<int>>("counts"); // N in, N out, S in, S out, W in, W out
        QTest::addColumn<QList<int>>("inside"); // after each read

        QTest::newRow("north in, south out")
            << QList<Read>{{0, "a", {}}, {3, "a", {}}} << QList<int>{1, 0, 0, 1, 0, 0} << QList<int>{1, 0};
        // The second In raises the South counter, but the tag is in the inside set already, so the
        // set still holds one.
        QTest::newRow("in at north and south")
            << QList<Read>{{0, "a", {}}, {2, "a", {}}} << QList<int>{1, 0, 1, 0, 0, 0} << QList<int>{1, 1};
        // The Out counter goes up even though tag b never came in, while the inside set keeps tag
        // a. The inside number is therefore not the Ins minus the Outs: here that would be 0, not
        // 1.
        QTest::newRow("out of a tag not inside")
            << QList<Read>{{0, "a", {}}, {1, "b", {}}} << QList<int>{1, 1, 0, 0, 0, 0} << QList<int>{1, 1};
        // Slots 4 to 7 count into the same counters as 0 to 3: slot 4 is North In, 7 is South Out
        // and 6 is South In. Tag a enters and leaves, then b enters, which gives 1, 0, 1 inside.
        QTest::newRow("second positions share the section") << QList<Read>{{4, "a", {}}, {7, "a", {}}, {6, "b", {}}}
                                                            << QList<int>{1, 0, 1, 1, 0, 0} << QList<int>{1, 0, 1};
        // Radio reads have counters of their own and leave the inside set alone, so it stays at 0
        // until tag d passes slot 0. A direction that is neither In nor Out raises no counter, yet
        // the read still gets its row in the list.
        QTest::newRow("radio units count apart")
            << QList<Read>{{-1, "a", "In"}, {-1, "b", "Out"}, {-1, "c", "Sideways"}, {0, "d", {}}}
            << QList<int>{1, 0, 0, 0, 1, 1} << QList<int>{0, 0, 0, 1};
    }
    void countsByPosition()
    {
        QFETCH(QList<Read>, reads);
        QFETCH(QList<int>, counts);
        QFETCH(QList<int>, inside);
        TStadiumEvent event;
        for (int i = 0; i < reads.size(); ++i) {
            feed(event, reads.at(i), at(QStringLiteral("10:00:00")).addSecs(i));
            // Compared after each read, not just at the end, so two mistakes that cancel out still
            // show.
            QCOMPARE(event.CurrentAccumulative(), inside.at(i));
        }
        // Indexes 0 to 3 are North In, North Out, South In and South Out; 8 and 9 are the radio
        // units' In and Out.
        const QList<int> got{event.Counts[0], event.Counts[1], event.Counts[2],
                             event.Counts[3], event.Counts[8], event.Counts[9]};
        QCOMPARE(got, counts);
        QCOMPARE(event.List.rowCount(), reads.size());
    }

    // Two minutes of reads while counting runs, an empty minute, a stopped
    // minute; then the event is loaded again from its files.
    void filesPerMinuteAndReload()
    {
        TStadiumEvent event;
        event.EventName = QStringLiteral("Open Day");
        QVERIFY(event.SetEventPaths());
        QStringList points;
        event.OnChartPoint = [&points](const QString &label, int acc, int ins, int outs) {
            points << QStringLiteral("%1 %2/%3/%4").arg(label).arg(acc).arg(ins).arg(outs);
        };
        event.Running = true;
        // The first tick falls in minute 0 too, so it finds no change of minute to roll up.
        // Clearing the points afterwards keeps whatever that tick may draw out of the comparison.
        event.LastMinute = 0;
        event.MinuteTick(at("10:00:00"));
        points.clear();

        feed(event, {0, "e200a1", {}}, at("10:00:05"));
        feed(event, {2, "e200a2", {}}, at("10:00:20"));
        // The radio read goes into List.csv but not into the minute's figures: three reads in this
        // minute give an overview row with 2 in.
        feed(event, {-1, "e200a3", "In"}, at("10:00:40"));
        event.MinuteTick(at("10:00:59"));
        // A tick within the same minute writes nothing; the file appears with the first roll-up
        // that has something to store.
        QVERIFY(!QFile::exists(event.OverviewFileName));
        event.MinuteTick(at("10:01:00"));
        feed(event, {3, "e200a2", {}}, at("10:01:30"));
        event.MinuteTick(at("10:02:00"));
        event.MinuteTick(at("10:03:00")); // no reads: a chart point only
        event.Running = false;
        // While counting is stopped a read still reaches the list, the counters and the inside set
        // at once. Only its share in the overview is lost.
        feed(event, {1, "e200a1", {}}, at("10:03:10"));
        event.MinuteTick(at("10:04:00"));   // stopped: no roll-up
        event.RollUpMinute(at("10:04:10")); // as at closing: the stopped read is dropped, no row
        QVERIFY(event.PendingReads.isEmpty());

        // Rows carry the minute in which the roll-up happens, so the reads from 10:00:05 to
        // 10:00:40 stand under 10:01 AM. Total is In minus Out for that minute alone (0 - 1 = -1),
        // while Accumulative is the size of the inside set, here 1 because e200a1 is still in.
        QCOMPARE(fileBytes(event.OverviewFileName), QByteArray("Time,In,Out,Total,Accumulative,\r\n"
                                                               "10:01 AM,2,0,2,2\r\n"
                                                               "10:02 AM,0,1,-1,1\r\n"));
        // The last point shows 0 inside because the stopped read took e200a1 out of the set, and 0
        // outs because that read was dropped from the minute.
        QCOMPARE(points, QStringList({"10:01 AM 2/2/0", "10:02 AM 1/0/1", "10:03 AM 1/0/0", "10:04 AM 0/0/0"}));
        QCOMPARE(fileBytes(event.ListFileName), QByteArray("Date,Time,Source,Direction,Tag,ID,Post Code,Age,Gender,\r\n"
                                                           "13/12/2026,10:00:05.000,North,In,e200a1,,,,\r\n"
                                                           "13/12/2026,10:00:20.000,South,In,e200a2,,,,\r\n"
                                                           "13/12/2026,10:00:40.000,Gate A,In,e200a3,,,,\r\n"
                                                           "13/12/2026,10:01:30.000,South,Out,e200a2,,,,\r\n"
                                                           "13/12/2026,10:03:10.000,North,Out,e200a1,,,,\r\n"));

        TStadiumEvent again;
        again.EventName = QStringLiteral("Open Day");
        QVERIFY(again.SetEventPaths());
        QStringList loaded;
        again.OnChartPoint = [&loaded](const QString &label, int acc, int ins, int outs) {
            loaded << QStringLiteral("%1 %2/%3/%4").arg(label).arg(acc).arg(ins).arg(outs);
        };
        // Counters and the inside set are rebuilt from the list, chart points from the overview.
        // The empty minute and the stopped one wrote no overview rows, so their points do not come
        // back.
        again.LoadEventFiles();
        QCOMPARE(again.Counts, event.Counts);
        QCOMPARE(again.InsideTags, event.InsideTags);
        QCOMPARE(again.List.Rows(), event.List.Rows());
        QCOMPARE(loaded, QStringList({"10:01 AM 2/2/0", "10:02 AM 1/0/1"}));
    }

    // The event name changes while reads wait for their minute's roll-up
    // and the screen shows itself busy loading: the reads stay in the event
    // they were made under.
    void readsStayInTheirEventWhenTheNameChanges()
    {
        TStadiumEvent event;
        event.EventName = QStringLiteral("Morning");
        QVERIFY(event.SetEventPaths());
        event.Running = true;
        event.LastMinute = 0;
        event.MinuteTick(at("10:00:00"));
        feed(event, {0, "e200b1", {}}, at("10:00:05"));
        feed(event, {0, "e200b2", {}}, at("10:00:06"));
        const QString morning = event.OverviewFileName;
        event.Busy = true;
        event.EventName = QStringLiteral("Afternoon");
        // The name has changed already but the paths have not. ResetCounts must roll the waiting
        // reads up into the old file before it moves the paths; the other way round, both reads
        // would land in the new event. Busy must not hold that roll-up back.
        event.ResetCounts(at("10:00:30"));
        event.Busy = false;
        QVERIFY(event.OverviewFileName != morning);
        QVERIFY(event.PendingReads.isEmpty());
        event.MinuteTick(at("10:01:00"));
        // The reset comes at 10:00:30, yet the row is labelled 10:01 AM, the minute the regular
        // tick would have given it.
        QCOMPARE(fileBytes(morning), QByteArray("Time,In,Out,Total,Accumulative,\r\n"
                                                "10:01 AM,2,0,2,2\r\n"));
        // The tick at 10:01:00 belongs to the new event and must not store the two reads a second
        // time. The check also holds when the new event has no overview file, as fileBytes then
        // returns nothing.
        QVERIFY(!fileBytes(event.OverviewFileName).contains("10:01 AM,2"));
    }

    void damagedFilesAreNotLoaded()
    {
        TStadiumEvent event;
        event.EventName = QStringLiteral("Damaged");
        QVERIFY(event.SetEventPaths());
        QFile list(event.ListFileName);
        QVERIFY(list.open(QIODevice::WriteOnly));
        // The second line is a good read, but the header is not the full one, and that alone keeps
        // the whole file from loading.
        list.write("Date,Time,Source\r\n13/12/2026,10:00:00.000,North,In,e2,,,,\r\n");
        list.close();
        event.LoadEventFiles();
        QCOMPARE(event.List.rowCount(), 0);
        // New reads are still appended to it.
        feed(event, {0, "e3", {}}, at("10:05:00"));
        QVERIFY(fileBytes(event.ListFileName).endsWith("13/12/2026,10:05:00.000,North,In,e3,,,,\r\n"));
    }

    // Lines that are not reads (junk, a huge line, a NUL byte, a line cut by a
    // crash) are skipped; the reads around them load and count.
    void damagedLinesCostOnlyThemselves()
    {
        TStadiumEvent event;
        event.EventName = QStringLiteral("Long Day");
        QVERIFY(event.SetEventPaths());
        QFile list(event.ListFileName);
        QVERIFY(list.open(QIODevice::WriteOnly));
        // The length 42 is the whole line counted with its NUL byte and \r\n; without it the
        // QByteArray would end at the NUL. The last line has no line end, like a write broken off
        // halfway. Only e1 and e2 are complete reads.
        list.write(TStadiumEvent::ListHeader + "\r\n13/12/2026,10:00:00.000,North,In,e1,,,,\r\n" +
                   QByteArray(1024 * 1024, 'J') + "\r\njunk,line\r\n" +
                   QByteArray("13/12/2026,10:00:01.000,North,In,e\0x,,,,\r\n", 42) +
                   "13/12/2026,10:00:02.000,South,In,e2,,,,\r\n13/12/2026,10:00:03.0");
        list.close();
        QFile overview(event.OverviewFileName);
        QVERIFY(overview.open(QIODevice::WriteOnly));
        overview.write(TStadiumEvent::OverviewHeader + "\r\n10:01 AM,2,0,2,2\r\n" + QByteArray(20000, ',') +
                       "\r\nrubbish\r\n10:02 AM,0,1,-1,1\r\n");
        overview.close();
        QStringList loaded;
        event.OnChartPoint = [&loaded](const QString &label, int acc, int ins, int outs) {
            loaded << QStringLiteral("%1 %2/%3/%4").arg(label).arg(acc).arg(ins).arg(outs);
        };
        event.LoadEventFiles();
        QCOMPARE(loaded, QStringList({"10:01 AM 2/2/0", "10:02 AM 1/0/1"}));
        QCOMPARE(event.List.rowCount(), 2);
        QCOMPARE(event.List.Row(1)[TStadiumListModel::Tag], QStringLiteral("e2"));
        // The counters come from the rows that loaded: e1 at North and e2 at South.
        QCOMPARE(event.Counts[0] + event.Counts[2], 2);

        // A read after the cut line is its own line, and loads next time.
        feed(event, {0, "e3", {}}, at("10:05:00"));
        TStadiumEvent again;
        again.EventName = event.EventName;
        QVERIFY(again.SetEventPaths());
        again.LoadEventFiles();
        // The cut line has no line end, so appending straight after it would join e3 to the
        // fragment and lose both. Three rows, e1, e2 and e3, show that the new read began a line
        // of its own.
        QCOMPARE(again.List.rowCount(), 3);
        QCOMPARE(again.List.Row(2)[TStadiumListModel::Tag], QStringLiteral("e3"));
    }

    // A whole day of minutes on the charts' time axis: every point is kept,
    // about two dozen of them carry a label, evenly spaced from the first.
    void minuteAxisLabelsAFewMinutes_data()
    {
        // Each number is the size of one append call, so {720, 1, 1, 1} is one large load followed
        // by three live minutes.
        QTest::addColumn<QList<int>>("batches");
        QTest::addColumn<int>("shown");
        QTest::newRow("ten minutes, each live") << QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1} << 10;
        QTest::newRow("a loaded day") << QList<int>{1440} << 24;
        QTest::newRow("a loaded half day, then live") << QList<int>{720, 1, 1, 1} << 24;
    }
    void minuteAxisLabelsAFewMinutes()
    {
        QFETCH(QList<int>, batches);
        QFETCH(int, shown);
        QCategoryAxis axis;
        TStadiumMinuteAxis minutes;
        minutes.attach(&axis);
        int n = 0;
        QStringList all;
        for (int size : batches) {
            QStringList labels;
            // n runs on across the batches, so every label is different and can be traced to its
            // position.
            for (int i = 0; i < size; ++i, ++n)
                labels << QStringLiteral("m%1").arg(n);
            all << labels;
            minutes.append(labels);
        }
        QCOMPARE(minutes.count(), all.size());
        QCOMPARE(axis.categoriesLabels(), minutes.shownLabels());
        QCOMPARE(minutes.shownLabels().size(), shown);
        QCOMPARE(minutes.shownLabels().first(), QStringLiteral("m0"));
        // Points are numbered from 0, so the axis ends at the count less one.
        QCOMPARE(axis.max(), qreal(all.size() - 1));
        // The division rounds up so that the labels never exceed MaxLabels. With a maximum of 24,
        // 1440 points give (1440 + 23) / 24 = 60, a label each hour; 723 points give 31, with
        // labels at 0, 31 and so on to 713, again 24. Ten points give 1, so each is labelled.
        const int step = qMax(1, int((all.size() + TStadiumMinuteAxis::MaxLabels - 1) / TStadiumMinuteAxis::MaxLabels));
        for (int i = 0; i < shown; ++i)
            QCOMPARE(minutes.shownLabels().at(i), all.at(i * step));
        // QCategoryAxis needs unique labels, so the number of points must come from the helper's
        // own list and not from the axis.
        minutes.append({QStringLiteral("m0")}); // a repeated minute stays a point of its own
        QCOMPARE(minutes.count(), all.size() + 1);
        minutes.clear();
        QVERIFY(axis.categoriesLabels().isEmpty());
    }

    void eventNamesStayInsideTheStadiumFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder"); // empty: refused
        QTest::newRow("plain") << "Gala 2026"
                               << "Gala 2026";
        // The slashes become underscores while the dots stay, which leaves one harmless folder
        // name instead of a path leading upwards.
        QTest::newRow("separators") << "../../etc"
                                    << ".._.._etc";
        // A single dot would mean the stadium folder itself and two dots its parent, so neither
        // can be an event's folder.
        QTest::newRow("dot") << "."
                             << "";
        QTest::newRow("dot dot") << ".."
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank") << "   "
                               << "";
    }
    void eventNamesStayInsideTheStadiumFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QCOMPARE(TStadiumEvent::EventFolderName(name), folder);
        TStadiumEvent event;
        event.EventName = name;
        // SetEventPaths must fail exactly when EventFolderName returns an empty name.
        QCOMPARE(event.SetEventPaths(), !folder.isEmpty());
        if (!folder.isEmpty())
            QCOMPARE(QFileInfo(event.EventFolder).dir().canonicalPath(),
                     QDir(TStadiumEvent::StadiumFolder()).canonicalPath());
    }

    void radioUnitsAnnounceAndSendBatches()
    {
        TStadiumUnits units;
        QTemporaryDir dir;
        units.FileName = dir.filePath(QStringLiteral("Units.csv"));
        QStringList tags;
        // Keeps the row index and the tag text; the other two arguments are not checked here.
        units.OnTagRead = [&tags](int row, const QString &tag, quint32, quint8) {
            tags << QStringLiteral("%1:%2").arg(row).arg(tag);
        };
        QList<QByteArray> acks;
        // Stands in for the radio: it notes serial, short address and payload in hex, and returns
        // true as if the send had worked.
        units.SendAcknowledgement = [&acks](const s_unit_data &unit, const QByteArray &payload) {
            acks << QByteArray::number(unit.serial) + ':' + QByteArray::number(unit.MY_address, 16) + ':' +
                        payload.toHex();
            return true;
        };

        // A gate's announcement is not the stadium's business; an RFID unit's is.
        QVERIFY(deliver(units, radioFrame(501, MSG_I_AM_HERE, announcement(2, "Gate"))));
        QCOMPARE(units.CountUnits(), 0);
        // A batch from a unit not listed is neither counted nor acknowledged.
        QVERIFY(deliver(units, radioFrame(7001, MSG_TRIGGER, batch(1, {QByteArray(12, '\x01')}))));
        QVERIFY(tags.isEmpty() && acks.isEmpty());

        // Announced twice, the unit gets one row. Its name comes back without the zero padding,
        // and its direction starts as In.
        QVERIFY(deliver(units, radioFrame(7001, MSG_I_AM_HERE, announcement(14, "Gate A"))));
        QVERIFY(deliver(units, radioFrame(7001, MSG_I_AM_HERE, announcement(14, "Gate A"))));
        QCOMPARE(units.Rows.size(), 1);
        QCOMPARE(units.Rows[0].Name, QStringLiteral("Gate A"));
        QCOMPARE(units.Rows[0].Direction, QStringLiteral("In"));
        // The comma is there on purpose: the name has to survive being written to a
        // comma-separated file and read back further down.
        units.Rows[0].Name = QStringLiteral("East, upper");
        units.Rows[0].Direction = QStringLiteral("Out");
        // Announcing again keeps what the user set.
        QVERIFY(deliver(units, radioFrame(7001, MSG_I_AM_HERE, announcement(14, "Gate A"))));
        QCOMPARE(units.Rows[0].Name, QStringLiteral("East, upper"));
        QCOMPARE(units.Rows[0].Direction, QStringLiteral("Out"));

        const QList<QByteArray> epcs{QByteArray::fromHex("e28068940000500000000a01"),
                                     QByteArray::fromHex("e28068940000500000000a02"),
                                     QByteArray::fromHex("e28068940000500000000a03")};
        QVERIFY(deliver(units, radioFrame(7001, MSG_TRIGGER, batch(9, epcs))));
        QCOMPARE(tags, QStringList(
                           {"0:e28068940000500000000a01", "0:e28068940000500000000a02", "0:e28068940000500000000a03"}));
        // The acknowledgement goes to the short address given to deliver, and its two bytes repeat
        // the batch's sequence, 09, and its number of reads, 03.
        QCOMPARE(acks, QList<QByteArray>{"7001:1234:0903"});
        // Our acknowledgement was lost: the unit sends the batch again. It is
        // acknowledged again and counted once.
        QVERIFY(deliver(units, radioFrame(7001, MSG_TRIGGER, batch(9, epcs))));
        QCOMPARE(tags.size(), 3);
        QCOMPARE(acks.size(), 2);
        // The same tag under the next sequence number counts again. Repeats are recognised by
        // batch here, not by tag.
        QVERIFY(deliver(units, radioFrame(7001, MSG_TRIGGER, batch(10, {epcs.at(0)}))));
        QCOMPARE(tags.size(), 4);
        // A count beyond what a batch can hold is dropped whole.
        QByteArray bad = batch(11, {epcs.at(0)});
        // Overwrites the count byte: nine reads would need 9 * 17 = 153 bytes, but only 17 follow.
        // Nothing is counted and no acknowledgement goes out, so both totals stay as they were.
        bad[1] = char(9);
        QVERIFY(deliver(units, radioFrame(7001, MSG_TRIGGER, bad)));
        QCOMPARE(tags.size(), 4);
        QCOMPARE(acks.size(), 3);

        // Units.csv keeps serial, name and direction; another event's list
        // is rebuilt from it, with a blank record until the unit announces.
        QCOMPARE(fileBytes(units.FileName).left(24), QByteArray("Serial,Name,Direction,\r\n"));
        // Name and direction were changed directly in Rows, so the list is saved explicitly before
        // a second one reads the file.
        units.SaveUnits();
        TStadiumUnits loaded;
        loaded.FileName = units.FileName;
        loaded.LoadUnits();
        QCOMPARE(loaded.Rows.size(), 1);
        QCOMPARE(loaded.Rows[0].SerialText, QStringLiteral("7001"));
        QCOMPARE(loaded.Rows[0].Name, QStringLiteral("East, upper"));
        QCOMPARE(loaded.Rows[0].Direction, QStringLiteral("Out"));
        QCOMPARE(loaded.Rows[0].Record.state, quint8(UNIT_STATE_NOT_CONNECTED));
        QCOMPARE(loaded.FindUnitSerialByName(QStringLiteral("East, upper")), 7001);
        QString source, direction;
        loaded.GetUnitSourceAndDirection(7001, source, direction);
        QCOMPARE(source + QLatin1Char('/') + direction, QStringLiteral("East, upper/Out"));

        loaded.RemoveUnit(0);
        QCOMPARE(loaded.CountUnits(), 0);
        // RemoveUnit writes the file itself, with no call to SaveUnits; only the header is left.
        QCOMPARE(fileBytes(units.FileName), QByteArray("Serial,Name,Direction,\r\n"));
    }

    void visitsOfTheDetailSheet_data()
    {
        QTest::addColumn<QList<TStadiumListRow>>("reads");
        QTest::addColumn<QList<QStringList>>("rows"); // columns 5 to 16 of the Detail rows after the header

        const QString t = QStringLiteral("e2801");
        // Visit 1 lasts 20 minutes and visit 2 five, with ten minutes outside between them: 25:00
        // inside, 12:30 on average. The half second of the last Out is not shown. Only the tag's
        // first row carries the totals; its later rows leave those columns empty.
        QTest::newRow("two visits") << QList<TStadiumListRow>{listRow("10:00:00.000", "North", "In", t),
                                                              listRow("10:20:00.000", "South", "Out", t),
                                                              listRow("10:30:00.000", "South", "In", t),
                                                              listRow("10:35:00.500", "North", "Out", t)}
                                    << QList<QStringList>{{"2", "00:25:00", "00:10:00", "00:12:30", "00:10:00", "1",
                                                           "10:00:00 AM", "North", "00:20:00", "10:20:00 AM", "South",
                                                           "00:10:00"},
                                                          {"", "", "", "", "", "2", "10:30:00 AM", "South", "00:05:00",
                                                           "10:35:00 AM", "North", ""}};
        // A second In without an Out between them starts a new visit and leaves the first one
        // open. The average is 5 minutes and not 2:30, because only the finished visit counts
        // towards it.
        QTest::newRow("two ins") << QList<TStadiumListRow>{listRow("10:00:00.000", "North", "In", t),
                                                           listRow("10:10:00.000", "North", "In", t),
                                                           listRow("10:15:00.000", "North", "Out", t)}
                                 << QList<QStringList>{{"2", "00:05:00", "--", "00:05:00", "--", "1", "10:00:00 AM",
                                                        "North", "", "", "", ""},
                                                       {"", "", "", "", "", "2", "10:10:00 AM", "North", "00:05:00",
                                                        "10:15:00 AM", "North", ""}};
        // An Out with no In before it still makes a visit, with the In half blank. The time
        // outside runs from 09:00 to 13:00, and with no finished visit the inside figures show
        // dashes.
        QTest::newRow("out first") << QList<TStadiumListRow>{listRow("09:00:00.000", "South", "Out", t),
                                                             listRow("13:00:00.000", "South", "In", t)}
                                   << QList<QStringList>{
                                          {"2", "--", "04:00:00", "--", "04:00:00", "1", "", "", "", "09:00:00 AM",
                                           "South", "04:00:00"},
                                          {"", "", "", "", "", "2", "01:00:00 PM", "South", "", "", "", ""}};
        // A read from a radio unit belongs to neither section, so a tag seen only there gets no
        // row at all.
        QTest::newRow("radio only") << QList<TStadiumListRow>{listRow("10:00:00.000", "Gate A", "In", t)}
                                    << QList<QStringList>{};
        QTest::newRow("unreadable time skipped")
            << QList<TStadiumListRow>{listRow("10 o'clock", "North", "In", t),
                                      listRow("10:00:00.000", "North", "In", t)}
            << QList<QStringList>{{"1", "--", "--", "--", "--", "1", "10:00:00 AM", "North", "", "", "", ""}};
    }
    void visitsOfTheDetailSheet()
    {
        QFETCH(QList<TStadiumListRow>, reads);
        QFETCH(QList<QStringList>, rows);
        // The second argument is the member lookup, left empty here; the workbook test below
        // supplies one.
        const QList<QStringList> detail = StadiumDetailExport::BuildDetailRows(reads, {});
        QCOMPARE(detail.value(0), StadiumDetailExport::Headers());
        QCOMPARE(detail.size(), rows.size() + 1);
        for (int r = 0; r < rows.size(); ++r)
            QCOMPARE(detail.at(r + 1).mid(5), rows.at(r));
        if (!rows.isEmpty())
            QCOMPARE(detail.at(1).at(StadiumDetailExport::ColTag), QStringLiteral("e2801"));
    }

    void workbookHoldsDetailFirst()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Gala Detail.xlsx"));
        const QList<TStadiumListRow> list{listRow("10:00:00.000", "North", "In", "e1"),
                                          listRow("10:20:00.000", "South", "Out", "e1"),
                                          listRow("10:21:00.000", "Gate A", "In", "e2")};
        // Returns false for an unknown tag and leaves m untouched; for e1 it fills in the four
        // member fields.
        auto member = [](const QString &tag, s_stadium_tag_member &m) {
            if (tag != QLatin1String("e1"))
                return false;
            m = {QStringLiteral("M-17"), QStringLiteral("4000"), QStringLiteral("U18"), QStringLiteral("F")};
            return true;
        };
        QString error;
        QVERIFY2(StadiumDetailExport::WriteWorkbook(path, list, member, error), qPrintable(error));
        SpreadsheetIO::Rows rows;
        QVERIFY2(SpreadsheetIO::readXlsx(path, rows, error), qPrintable(error));
        // The header and one visit of e1. Tag e2 was read only by the radio unit, so it is missing
        // here.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).value(0), QStringLiteral("ID"));
        QCOMPARE(rows.at(1).mid(0, 8), QStringList({"M-17", "e1", "4000", "U18", "F", "1", "00:20:00", "--"}));
        // Both sheets, with the looks of the first visit row (ice blue, a
        // dashed top border) and of the list's North cells (blue).
        QuaZip zip(path);
        QVERIFY(zip.open(QuaZip::mdUnzip));
        // Moves the shared zip to the named member and reads it whole. A missing member gives an
        // empty array, which then fails the checks below.
        auto entry = [&zip](const QString &name) {
            QuaZipFile file(&zip);
            if (!zip.setCurrentFile(name) || !file.open(QIODevice::ReadOnly))
                return QByteArray();
            return file.readAll();
        };
        const QByteArray book = entry(QStringLiteral("xl/workbook.xml"));
        // The order of the sheets in workbook.xml is the order of the tabs. The first condition is
        // needed because indexOf gives -1 for a missing Detail sheet, which would also be less
        // than the position of List.
        QVERIFY2(book.indexOf("name=\"Detail\"") >= 0 &&
                     book.indexOf("name=\"Detail\"") < book.indexOf("name=\"List\""),
                 book.constData());
        const QByteArray styles = entry(QStringLiteral("xl/styles.xml"));
        QVERIFY2(styles.contains("FFCCCCFF") && styles.contains("FF0000FF") && styles.contains("dashed"),
                 styles.constData());
    }
};

VELMORA_TEST_MAIN(TestStadiumCounting)
#include "tst_stadiumcounting.moc"
