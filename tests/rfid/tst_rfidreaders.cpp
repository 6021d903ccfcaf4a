// The four reader classes against a simulated reader of their model on a
// pseudo-terminal: the command bytes on the wire, tag reports turned into
// events (split, corrupt, over-long, several per read), suppression across
// time-outs and linked readers, and a reader unplugged and plugged back.

#include "ReaderSimulator.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/Registry.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"
#include "rfid/vlmRFIDClouIoTInterface.h"
#include "rfid/vlmRFIDFDY8100UInterface.h"
#include "rfid/vlmRFIDR2000Interface.h"
#include "rfid/vlmRFIDZK105Interface.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <memory>

using rfidsim::Model;
using rfidsim::ReaderSimulator;
using TestSupport::waitFor;

Q_DECLARE_METATYPE(rfidsim::Model)

namespace {

struct TagEvent
{
    QObject *sender = nullptr;
    QByteArray tag;
    qint32 time = 0;
    quint8 antenna = 0;
};

std::unique_ptr<TvlmRFIDReader> makeReader(Model model)
{
    switch (model) {
    case Model::R2000:
        return std::make_unique<TvlmRFIDR2000InterfaceForm>();
    case Model::FDY8100U:
        return std::make_unique<TvlmRFIDFDY8100UInterfaceForm>();
    case Model::ZK105:
        return std::make_unique<TvlmRFIDZK105InterfaceForm>();
    case Model::IntegratedFixed:
        break;
    }
    return std::make_unique<TvlmRFIDClouIoTInterfaceForm>();
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Runs a reader's inventory cadence once, as its timer does.
void runCadence(TvlmRFIDReader &reader)
{
    if (auto *r = qobject_cast<TvlmRFIDR2000InterfaceForm *>(&reader))
        r->TimerStartCaptureTimer();
    else if (auto *f = qobject_cast<TvlmRFIDFDY8100UInterfaceForm *>(&reader))
        f->TimerStartCaptureTimer();
    else if (auto *z = qobject_cast<TvlmRFIDZK105InterfaceForm *>(&reader))
        z->TimerStartCaptureTimer();
}

QByteArray inventoryOf(TvlmRFIDReader &reader)
{
    if (auto *r = qobject_cast<TvlmRFIDR2000InterfaceForm *>(&reader))
        return r->InventoryCommand();
    if (qobject_cast<TvlmRFIDFDY8100UInterfaceForm *>(&reader))
        return TvlmRFIDFDY8100UInterfaceForm::InventoryCommand();
    return TvlmRFIDZK105InterfaceForm::InventoryCommand();
}

const QByteArray TagA = hex("e2801160600002054cc2ac01");
const QByteArray TagB = hex("e2801160600002054cc2ac02");
const QByteArray TagC = hex("e2801160600002054cc2ac03");

// One reader on its own simulated port, timed by a clock the test sets.
struct Rig
{
    std::unique_ptr<ReaderSimulator> sim;
    std::unique_ptr<TTSerial> channel;
    std::unique_ptr<TvlmRFIDReader> reader;
    QList<TagEvent> events;
    quint32 clock = 500000;

    explicit Rig(Model model, int port = 201)
    {
        sim = std::make_unique<ReaderSimulator>(model);
        reader = makeReader(model);
        channel = std::make_unique<TTSerial>();
        reader->Clock = [this] { return clock; };
        reader->OnTagRead = [this](QObject *sender, const QByteArray &tag, qint32 time, quint8 antenna) {
            events.append({sender, tag, time, antenna});
        };
        Q_UNUSED(port);
    }
    // Opens the channel the way the reader's owner does: plain serial mode,
    // the model's baud rate, the channel's own polling off.
    bool open(int port)
    {
        if (!channel->OpenPort(false, reader->BaudRate(), port, false))
            return false;
        channel->StopReceive();
        reader->SetSerial(channel.get());
        return true;
    }
    QByteArrayList tags() const
    {
        QByteArrayList out;
        for (const TagEvent &e : events)
            out << e.tag;
        return out;
    }
};

} // namespace

class TestRFIDReaders : public QObject
{
    Q_OBJECT
  private:
    QList<std::shared_ptr<Rig>> m_rigs;

    // Simulated readers of these models become ports 201, 202, ...
    QList<std::shared_ptr<Rig>> rigs(const QList<Model> &models)
    {
        QStringList paths;
        for (Model m : models) {
            m_rigs << std::make_shared<Rig>(m);
            paths << m_rigs.last()->sim->devicePath();
        }
        qputenv("VELMORA_SERIAL_PORTS", paths.join(QLatin1Char(':')).toLocal8Bit());
        for (int i = 0; i < m_rigs.size(); ++i)
            if (!m_rigs[i]->open(201 + i))
                return {};
        return m_rigs;
    }
    std::shared_ptr<Rig> rig(Model model)
    {
        const auto list = rigs({model});
        return list.isEmpty() ? nullptr : list.first();
    }

    // Waits for the set-up exchange to end, so that no answer of the
    // simulator lands in the middle of bytes a test injects.
    static void settle(Rig &r)
    {
        if (auto *r2000 = qobject_cast<TvlmRFIDR2000InterfaceForm *>(r.reader.get()))
            QVERIFY(waitFor([&] { return r2000->RegionSet; }, 5000));
        if (auto *fixed = qobject_cast<TvlmRFIDClouIoTInterfaceForm *>(r.reader.get()))
            QVERIFY(waitFor([&] { return fixed->BandSet && fixed->ReaderOn == fixed->Reading; }, 5000));
    }

  private slots:
    void initTestCase()
    {
        qRegisterMetaType<rfidsim::Model>();
        TRegForm = new TTRegForm;
    }
    void cleanupTestCase()
    {
        delete TRegForm;
        TRegForm = nullptr;
    }
    void cleanup()
    {
        m_rigs.clear();
        qunsetenv("VELMORA_SERIAL_PORTS");
    }

    // ---- bytes on the wire ---------------------------------------------

    void commandBytes_data()
    {
        QTest::addColumn<Model>("model");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArrayList>("expected");
        QTest::newRow("R2000 region on a new connection")
            << Model::R2000 << "open" << QByteArrayList{hex("a006ff78012b3582")};
        QTest::newRow("R2000 four-antenna inventory")
            << Model::R2000 << "start" << QByteArrayList{hex("a00dff8a0001010102010301000ab6")};
        QTest::newRow("R2000 inventory with antenna 4 off")
            << Model::R2000 << "start antenna 3 off"
            << QByteArrayList{ReaderSimulator::a0Frame(0x8A, hex("0001010102010300000a"), 0xFF)};
        QTest::newRow("R2000 end of cycle while reading")
            << Model::R2000 << "end of cycle" << QByteArrayList{hex("a00dff8a0001010102010301000ab6")};
        QTest::newRow("FDY inventory") << Model::FDY8100U << "start" << QByteArrayList{hex("a004ff890aca")};
        QTest::newRow("FDY end of cycle while reading")
            << Model::FDY8100U << "end of cycle" << QByteArrayList{hex("a004ff890aca")};
        QTest::newRow("ZK105 inventory") << Model::ZK105 << "start" << QByteArrayList{hex("04ff011bb4")};
        QTest::newRow("ZK105 end of inventory while reading")
            << Model::ZK105 << "end of cycle" << QByteArrayList{hex("04ff011bb4")};
        QTest::newRow("Integrated Fixed stop, then start")
            << Model::IntegratedFixed << "start" << QByteArrayList{hex("aa02ff0000a40f"), hex("aa02100002010171ad")};
        QTest::newRow("Integrated Fixed band on a new connection")
            << Model::IntegratedFixed << "open" << QByteArrayList{hex("aa02030001003af0")};
    }
    void commandBytes()
    {
        QFETCH(Model, model);
        QFETCH(QString, action);
        QFETCH(QByteArrayList, expected);
        auto r = rig(model);
        QVERIFY(r);
        if (action.endsWith(QLatin1String("antenna 3 off")))
            static_cast<TvlmRFIDR2000InterfaceForm *>(r->reader.get())->AntennaEnabled[3] = false;
        if (action == QLatin1String("end of cycle")) {
            // Reading without the cadence: only the reply can bring an inventory.
            r->reader->Reading = true;
            r->sim->inject(r->sim->endOfCycle());
            QVERIFY(waitFor([&] { return r->sim->commandCount(expected.first()) == 1; }, 5000));
            // Not reading: the end of a cycle sends nothing.
            r->reader->Reading = false;
            r->sim->inject(r->sim->endOfCycle());
            waitFor([] { return false; }, 100);
            QCOMPARE(r->sim->commandCount(expected.first()), 1);
            return;
        }
        if (action.startsWith(QLatin1String("start")))
            r->reader->StartReadingAt(0);
        QVERIFY2(waitFor(
                     [&] {
                         const QList<QByteArray> got = r->sim->commands();
                         // The expected frames in order, others between them allowed.
                         int i = 0;
                         for (const QByteArray &f : got)
                             if (i < expected.size() && f == expected[i])
                                 ++i;
                         return i == expected.size();
                     },
                     5000),
                 qPrintable(r->sim->received().toHex(' ')));
    }

    // ---- tag reports -----------------------------------------------------

    void tagReports_data()
    {
        QTest::addColumn<Model>("model");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QByteArrayList>("expected");
        const QList<std::pair<Model, const char *>> models{{Model::R2000, "R2000"},
                                                           {Model::FDY8100U, "FDY"},
                                                           {Model::ZK105, "ZK105"},
                                                           {Model::IntegratedFixed, "Integrated Fixed"}};
        for (const auto &[model, name] : models) {
            auto row = [&](const char *shape, const QByteArrayList &expected) {
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(name), QLatin1String(shape))))
                    << model << QString::fromLatin1(shape) << expected;
            };
            row("good", {TagA.toHex()});
            row("split byte by byte", {TagA.toHex()});
            row("bad check, then good", {TagB.toHex()});
            row("over-long, then good", {TagB.toHex()});
            row("noise, then good", {TagA.toHex()});
            row("three tags in one read", {TagA.toHex(), TagB.toHex(), TagC.toHex()});
        }
    }
    void tagReports()
    {
        QFETCH(Model, model);
        QFETCH(QString, shape);
        QFETCH(QByteArrayList, expected);
        auto r = rig(model);
        QVERIFY(r);
        r->reader->StartReadingAt(400000);
        settle(*r);
        ReaderSimulator &sim = *r->sim;
        const QByteArray good = sim.tagFrames({TagA}, 0);
        if (shape == QLatin1String("good")) {
            sim.inject(good);
        } else if (shape == QLatin1String("split byte by byte")) {
            for (char c : good) {
                QVERIFY2(sim.inject(QByteArray(1, c)), qPrintable(sim.errorString()));
                waitFor([] { return false; }, 2);
            }
        } else if (shape.startsWith(QLatin1String("bad check"))) {
            QByteArray bad = sim.tagFrames({TagA}, 0);
            bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 0x01);
            sim.inject(bad + sim.tagFrames({TagB}, 0));
        } else if (shape.startsWith(QLatin1String("over-long"))) {
            QByteArray longFrame;
            switch (model) {
            case Model::R2000: // Len 21: one beyond the model's limit
                longFrame = ReaderSimulator::a0Frame(0x8A, QByteArray(18, char(0x11)));
                break;
            case Model::FDY8100U: // 101 data bytes: more than the buffer holds
                longFrame = ReaderSimulator::a0Frame(0x89, QByteArray(101, char(0x11)));
                break;
            case Model::ZK105: // Len 106
                longFrame = ReaderSimulator::zk105Frame(0x01, 0x03, QByteArray(101, char(0x00)));
                longFrame.chop(2);
                longFrame.append(2, char(0xEE));
                break;
            case Model::IntegratedFixed: // 1001 data bytes
                longFrame = ReaderSimulator::fixedFrame(0x1200, QByteArray(1001, char(0x11)));
                break;
            }
            sim.inject(longFrame + sim.tagFrames({TagB}, 0));
        } else if (shape.startsWith(QLatin1String("noise"))) {
            sim.inject(hex("ff0000fe") + good);
        } else {
            sim.inject(sim.tagFrames({TagA, TagB, TagC}, 0));
        }
        // On failure the reader's counters say whether the bytes came at all,
        // and how they were judged.
        const s_rfid_counters &c = r->reader->Counters();
        QVERIFY2(waitFor([&] { return r->events.size() >= expected.size(); }, 5000),
                 qPrintable(QStringLiteral("%1 events; frames %2, bad checks %3, bad lengths %4, skipped %5, "
                                           "port open %6")
                                .arg(r->events.size())
                                .arg(c.frames)
                                .arg(c.badChecks)
                                .arg(c.badLengths)
                                .arg(c.skippedBytes)
                                .arg(r->reader->IsChannelOpen())));
        waitFor([] { return false; }, 50); // nothing further comes
        QCOMPARE(r->tags(), expected);
        for (const TagEvent &e : r->events) {
            QCOMPARE(e.sender, r->reader.get());
            QCOMPARE(e.time, 100000); // clock 500000, started at 400000
            QCOMPARE(e.antenna, quint8(0));
        }
    }

    // The antenna of the event: R2000 from the report's low two bits,
    // Integrated Fixed as received (also behind an address byte), the others 0.
    void antennas_data()
    {
        QTest::addColumn<Model>("model");
        QTest::addColumn<quint8>("sent");
        QTest::addColumn<bool>("withAddress");
        QTest::addColumn<quint8>("expected");
        QTest::newRow("R2000 antenna 3") << Model::R2000 << quint8(3) << false << quint8(3);
        QTest::newRow("R2000 high bits ignored") << Model::R2000 << quint8(0x06) << false << quint8(2);
        QTest::newRow("FDY always 0") << Model::FDY8100U << quint8(2) << false << quint8(0);
        QTest::newRow("Integrated Fixed as received") << Model::IntegratedFixed << quint8(9) << false << quint8(9);
        QTest::newRow("Integrated Fixed with address byte")
            << Model::IntegratedFixed << quint8(4) << true << quint8(4);
    }
    void antennas()
    {
        QFETCH(Model, model);
        QFETCH(quint8, sent);
        QFETCH(bool, withAddress);
        QFETCH(quint8, expected);
        auto r = rig(model);
        QVERIFY(r);
        r->sim->inject(r->sim->tagFrames({TagA}, sent, withAddress));
        QVERIFY(waitFor([&] { return r->events.size() == 1; }, 5000));
        QCOMPARE(r->events.first().antenna, expected);
        QCOMPARE(r->events.first().time, qint32(r->clock)); // idle: measured from 0
    }

    // ---- suppression ---------------------------------------------------------

    void suppression_data()
    {
        QTest::addColumn<Model>("model");
        QTest::newRow("R2000") << Model::R2000;
        QTest::newRow("FDY") << Model::FDY8100U;
        QTest::newRow("ZK105") << Model::ZK105;
        QTest::newRow("Integrated Fixed") << Model::IntegratedFixed;
    }
    void suppression()
    {
        QFETCH(Model, model);
        TRegForm->SetRFIDSerialTimeout(10000);
        // Bytes handed in directly: this is about the seen lists, not the port.
        ReaderSimulator frames(model);
        Rig r(model);
        r.reader->StartReadingAt(1000);
        auto read = [&](const QByteArray &epc) {
            r.reader->Receive(frames.tagFrames({epc}, 0), r.clock);
            if (auto *r2000 = qobject_cast<TvlmRFIDR2000InterfaceForm *>(r.reader.get()))
                while (!r2000->TagQueue.isEmpty())
                    r2000->TimerProcessTriggerTimer();
        };
        read(TagA);
        r.clock += 9000;
        read(TagA);
        r.reader->TimerTimeoutTimer(); // inside the time-out: kept
        read(TagA);
        QCOMPARE(r.events.size(), 1);
        r.clock += 1001; // 10001 ms after the report
        read(TagA);
        QCOMPARE(r.events.size(), 1); // no pruning pass yet
        r.reader->TimerTimeoutTimer();
        read(TagA);
        QCOMPARE(r.events.size(), 2);
        QCOMPARE(r.events.last().time, qint32(r.clock - 1000));
        read(TagA);
        r.reader->ClearSeenTags();
        read(TagA);
        QCOMPARE(r.events.size(), 3);

        // Without a handler nothing is recorded.
        r.reader->OnTagRead = nullptr;
        read(TagB);
        QCOMPARE(r.reader->SeenTags.size(), 1);
        QVERIFY(!r.reader->SeenTags.contains(TagB.toHex()));
    }

    // Pruning walks every entry, however many, and ends.
    void pruningManyTags()
    {
        TRegForm->SetRFIDSerialTimeout(10000);
        TvlmRFIDFDY8100UInterfaceForm reader;
        quint32 clock = 100000;
        reader.Clock = [&] { return clock; };
        int events = 0;
        reader.OnTagRead = [&](QObject *, const QByteArray &, qint32, quint8) { ++events; };
        ReaderSimulator frames(Model::FDY8100U);
        QByteArray burst;
        for (int i = 0; i < 600; ++i) {
            QByteArray epc = TagA;
            epc[10] = char(i >> 8);
            epc[11] = char(i);
            burst += frames.tagFrames({epc}, 0);
        }
        reader.Receive(burst, clock);
        QCOMPARE(events, 600);
        clock += 10001;
        reader.TimerTimeoutTimer();
        QCOMPARE(reader.SeenTags.size(), 0);
        // A clock that went back (midnight) does not leave tags suppressed.
        reader.Receive(burst.left(burst.size() / 600), clock);
        clock -= 5000;
        reader.TimerTimeoutTimer();
        QCOMPARE(reader.SeenTags.size(), 0);
    }

    // Linked readers of one class report a tag once; an unlinked one does not look.
    void linkedReaders_data()
    {
        QTest::addColumn<Model>("model");
        QTest::newRow("R2000") << Model::R2000;
        QTest::newRow("FDY") << Model::FDY8100U;
        QTest::newRow("Integrated Fixed") << Model::IntegratedFixed;
    }
    void linkedReaders()
    {
        QFETCH(Model, model);
        const auto list = rigs({model, model, model, model});
        QVERIFY(list.size() == 4);
        // Readers 1 to 3 see each other's lists; the fourth is on its own.
        for (int i = 0; i < 3; ++i) {
            list[i]->reader->ExtraSeenList1 = &list[(i + 1) % 3]->reader->SeenTags;
            list[i]->reader->ExtraSeenList2 = &list[(i + 2) % 3]->reader->SeenTags;
        }
        list[0]->sim->sendTags({TagA});
        QVERIFY(waitFor([&] { return list[0]->events.size() == 1; }, 5000));
        for (const auto &r : list)
            r->sim->sendTags({TagA, TagB});
        auto linkedTags = [&] {
            QByteArrayList out;
            for (int i = 0; i < 3; ++i)
                out += list[i]->tags();
            return out;
        };
        QVERIFY(waitFor([&] { return list[3]->events.size() == 2 && linkedTags().size() >= 2; }, 5000));
        waitFor([] { return false; }, 100); // nothing further comes
        // Each tag once among readers 1 to 3, whichever decoded it first.
        QCOMPARE(linkedTags(), (QByteArrayList{TagA.toHex(), TagB.toHex()}));
        QCOMPARE(list[3]->tags(), (QByteArrayList{TagA.toHex(), TagB.toHex()}));
    }

    // A reply waits at the port while a command is being written: the
    // command the reply asks for goes out whole after the one under way,
    // never inside it (the reader would take its head as a length).
    void commandsStayWhole_data()
    {
        QTest::addColumn<Model>("model");
        QTest::newRow("R2000") << Model::R2000;
        QTest::newRow("FDY-8100U") << Model::FDY8100U;
        QTest::newRow("ZK105") << Model::ZK105;
    }
    void commandsStayWhole()
    {
        QFETCH(Model, model);
        constexpr int Rounds = 20;
        auto r = rig(model);
        QVERIFY(r);
        settle(*r);
        // Reading without the cadence timer: the test runs the cadence.
        r->reader->Reading = true;
        const QByteArray inventory = inventoryOf(*r->reader);
        const QByteArray region = TvlmRFIDR2000InterfaceForm::RegionCommand();
        r->sim->clearCommands();
        for (int i = 0; i < Rounds; ++i) {
            r->sim->inject(r->sim->endOfCycle());
            runCadence(*r->reader);
        }
        // One command for each cadence and one for each reply.
        QVERIFY2(waitFor([&] { return r->sim->commandCount(inventory) >= 2 * Rounds; }, 5000),
                 qPrintable(r->sim->received().toHex(' ')));
        waitFor([] { return false; }, 100);
        for (const QByteArray &c : r->sim->commands())
            QVERIFY2(c == inventory || c == region, qPrintable(c.toHex(' ')));
        QCOMPARE(r->sim->commandCount(inventory), 2 * Rounds);
    }

    // The user-interface thread is busy when a tag's bytes arrive: the tag's
    // time is when the bytes were read, not when the thread got to them.
    void timeIsTakenAtArrival_data()
    {
        QTest::addColumn<Model>("model");
        QTest::newRow("R2000") << Model::R2000;
        QTest::newRow("FDY-8100U") << Model::FDY8100U;
        QTest::newRow("ZK105") << Model::ZK105;
        QTest::newRow("Integrated Fixed") << Model::IntegratedFixed;
    }
    void timeIsTakenAtArrival()
    {
        QFETCH(Model, model);
        // The shared race clock, from a channel of its own.
        TTSerial clockOwner;
        TTSerial *const hub = TSerial;
        TSerial = &clockOwner;
        const auto restore = qScopeGuard([hub] { TSerial = hub; });
        auto r = rig(model);
        QVERIFY(r);
        r->reader->Clock = nullptr;
        // ZK105 times count from a start above 0; the others from 0.
        r->reader->StartReadingAt(model == Model::ZK105 ? 1 : 0);
        const qint32 start = r->reader->StartTime;
        settle(*r);
        waitFor([] { return false; }, 200); // answers still on their way land first
        const QByteArray frame = r->sim->tagFrames({TagA});
        const quint32 before = TvlmSharedRaceForm::GetMSecClock();
        QVERIFY(r->sim->inject(frame));
        // Busy for half a second: nothing of this thread runs, not even a
        // look at the port.
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < 500) {
        }
        const quint32 busyEnd = TvlmSharedRaceForm::GetMSecClock();
        QVERIFY(waitFor([&] { return r->events.size() == 1; }, 5000));
        const qint64 time = qint64(r->events.first().time) + start;
        QVERIFY2(time >= qint64(before) && time < qint64(busyEnd),
                 qPrintable(QStringLiteral("tag at %1, written at %2, thread free at %3")
                                .arg(time)
                                .arg(before)
                                .arg(busyEnd)));
    }

    // The region answer of the reader carries one data byte (Len 4); the
    // region is set by the code 0x10 only.
    void r2000RegionAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("set");
        QTest::newRow("one data byte") << ReaderSimulator::a0Frame(0x78, hex("10")) << true;
        QTest::newRow("two data bytes") << ReaderSimulator::a0Frame(0x78, hex("1000")) << true;
        QTest::newRow("other code") << ReaderSimulator::a0Frame(0x78, hex("11")) << false;
    }
    void r2000RegionAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, set);
        TvlmRFIDR2000InterfaceForm reader;
        reader.Receive(answer, 0);
        QCOMPARE(reader.RegionSet, set);
    }

    // A malformed report whose tag has no bytes raises no event; the good
    // entries around it still do.
    void noEmptyTag_data()
    {
        QTest::addColumn<Model>("model");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArrayList>("expected");
        QTest::newRow("ZK105 empty entry between two")
            << Model::ZK105
            << ReaderSimulator::zk105Frame(0x01, 0x03, hex("03") + char(12) + TagA + char(0) + char(12) + TagB)
            << QByteArrayList{TagA.toHex(), TagB.toHex()};
        QTest::newRow("Integrated Fixed EPC length 0")
            << Model::IntegratedFixed << ReaderSimulator::fixedFrame(0x1200, hex("0000000001")) << QByteArrayList{};
    }
    void noEmptyTag()
    {
        QFETCH(Model, model);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArrayList, expected);
        std::unique_ptr<TvlmRFIDReader> reader = makeReader(model);
        QByteArrayList tags;
        reader->OnTagRead = [&](QObject *, const QByteArray &tag, qint32, quint8) { tags << tag; };
        reader->Receive(bytes, 1000);
        QCOMPARE(tags, expected);
        QCOMPARE(reader->Counters().frames, 1u);
    }

    void zk105Timing()
    {
        auto r = rig(Model::ZK105);
        QVERIFY(r);
        auto *zk = static_cast<TvlmRFIDZK105InterfaceForm *>(r->reader.get());
        zk->StartReading();
        r->clock += 1500;
        r->sim->sendTags({TagA});
        QVERIFY(waitFor([&] { return r->events.size() == 1; }, 5000));
        QCOMPARE(r->events.last().time, 1500);
        zk->StopReading();
        QVERIFY(zk->Reading); // the inventory goes on
        r->sim->sendTags({TagB});
        QVERIFY(waitFor([&] { return r->events.size() == 2; }, 5000));
        QCOMPARE(r->events.last().time, 0);
    }

    void r2000AntennaFaultAndQueue()
    {
        auto r = rig(Model::R2000);
        QVERIFY(r);
        auto *reader = static_cast<TvlmRFIDR2000InterfaceForm *>(r->reader.get());
        r->sim->inject(r->sim->antennaFault(2));
        QVERIFY(waitFor([&] { return reader->AntennaFault[2]; }, 5000));
        QVERIFY(!reader->AntennaFault[1]);
        // Three tags in one read: queued with the time of their arrival and
        // raised in wire order, one a tick.
        r->sim->sendTags({TagA, TagB, TagC}, 2);
        QVERIFY(waitFor([&] { return reader->TagQueue.size() + r->events.size() == 3; }, 5000));
        const quint32 arrival = r->clock;
        r->clock += 5000; // raising later does not move the times
        QVERIFY(waitFor([&] { return r->events.size() == 3; }, 5000));
        QCOMPARE(r->tags(), (QByteArrayList{TagA.toHex(), TagB.toHex(), TagC.toHex()}));
        for (const TagEvent &e : r->events)
            QCOMPARE(e.time, qint32(arrival));
        QVERIFY(!reader->AntennaFault[2]);
    }

    // The queue's next tick is armed while an event runs: a slow handler
    // does not stretch the one-event-per-tick cadence.
    void r2000QueueCadenceIncludesTheHandler()
    {
        TvlmRFIDR2000InterfaceForm reader;
        QList<bool> armed;
        reader.OnTagRead = [&](QObject *, const QByteArray &, qint32, quint8) {
            armed << reader.TimerProcessTrigger->isActive();
        };
        const ReaderSimulator frames(Model::R2000);
        reader.Receive(frames.tagFrames({TagA, TagB, TagC}, 1), 1000);
        QCOMPARE(reader.TagQueue.size(), 3);
        QVERIFY(waitFor([&] { return armed.size() == 3; }, 5000));
        QCOMPARE(armed, (QList<bool>{true, true, false}));
    }

    void integratedFixedKeepsStartAndStop()
    {
        auto r = rig(Model::IntegratedFixed);
        QVERIFY(r);
        auto *reader = static_cast<TvlmRFIDClouIoTInterfaceForm *>(r->reader.get());
        const QByteArray start = TvlmRFIDClouIoTInterfaceForm::StartCommand();
        const QByteArray stop = TvlmRFIDClouIoTInterfaceForm::StopCommand();
        reader->TimerStart->stop(); // the test runs its ticks
        r->sim->setAnswering(false);
        reader->StartReadingAt(0);
        reader->TimerStartTimer();
        reader->TimerStartTimer();
        QVERIFY(waitFor([&] { return r->sim->commandCount(start) == 3; }, 5000));
        QVERIFY(!reader->ReaderOn);
        r->sim->setAnswering(true);
        reader->TimerStartTimer();
        QVERIFY(waitFor([&] { return reader->ReaderOn; }, 5000));
        reader->TimerStartTimer(); // agreed: nothing more
        waitFor([] { return false; }, 100);
        QCOMPARE(r->sim->commandCount(start), 4);
        reader->StopReading();
        QVERIFY(waitFor([&] { return !reader->ReaderOn; }, 5000));
        QVERIFY(waitFor([&] { return reader->BandSet; }, 5000));
        QVERIFY(r->sim->commandCount(stop) >= 2);
    }

    // The reader is unplugged: the channel closes; plugged back, it reopens
    // and the region (or band) is set again before tags flow.
    void unplugAndReplug_data()
    {
        QTest::addColumn<Model>("model");
        QTest::newRow("R2000") << Model::R2000;
        QTest::newRow("Integrated Fixed") << Model::IntegratedFixed;
    }
    void unplugAndReplug()
    {
        QFETCH(Model, model);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Rig r(model);
        const QString link = dir.filePath(QStringLiteral("reader"));
        QVERIFY(r.sim->createLink(link));
        qputenv("VELMORA_SERIAL_PORTS", link.toLocal8Bit());
        QVERIFY(r.open(201));
        const QByteArray setUp = model == Model::R2000 ? TvlmRFIDR2000InterfaceForm::RegionCommand()
                                                       : TvlmRFIDClouIoTInterfaceForm::BandCommand();
        QVERIFY(waitFor([&] { return r.sim->commandCount(setUp) >= 1; }, 5000));
        QVERIFY(waitFor([&] { return r.reader->IsChannelOpen(); }, 1000));
        // Mid-race: the reader was started and said so.
        r.reader->StartReadingAt(0);
        if (model == Model::IntegratedFixed)
            QVERIFY(waitFor([&] { return r.sim->readerOn(); }, 5000));
        r.sim->unplug();
        QVERIFY(waitFor([&] { return !r.reader->IsChannelOpen(); }, 5000));
        r.sim->clearCommands();
        QVERIFY(r.sim->replug());
        QVERIFY(waitFor([&] { return r.reader->IsChannelOpen(); }, 5000));
        QVERIFY(waitFor([&] { return r.sim->commandCount(setUp) >= 1; }, 5000));
        // A reader powers up idle: it is told to read again.
        if (model == Model::IntegratedFixed)
            QVERIFY(waitFor([&] { return r.sim->readerOn(); }, 5000));
        r.sim->sendTags({TagC}, 0);
        QVERIFY(waitFor([&] { return r.events.size() == 1; }, 5000));
        QCOMPARE(r.events.first().tag, TagC.toHex());
    }
};

VELMORA_TEST_MAIN(TestRFIDReaders)
#include "tst_rfidreaders.moc"
