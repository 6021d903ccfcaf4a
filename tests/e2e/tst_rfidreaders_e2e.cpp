// Two long-range R2000 readers, simulated on pseudo-terminals, time a Pack
// race on the real program: the program opens them from the settings, sets
// their region, starts their inventory with the race, and 200 tags read in
// bursts become 200 time records of the race, each with its reader and a race
// time that matches when its bytes reached the port.

#include "ReaderSimulator.h"
#include "RealProgram.h"
#include "TestSupport.h"
#include "ThreadHold.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "radio/RadioMessageCodes.h"
#include "radio/Unitdata.h"
#include "rfid/vlmRFIDFDY8100UInterface.h"
#include "rfid/vlmRFIDR2000Interface.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;
using rfidsim::Model;
using rfidsim::ReaderSimulator;

namespace {

constexpr int Bursts = 10;
constexpr int TagsPerBurstPerReader = 10;
constexpr int BurstGapMs = 150;

struct SentTag
{
    int reader = 0; // 1 or 2
    QByteArray text;
    qint64 writtenAt = 0; // on the test's clock
};

QByteArray epcOf(int n)
{
    QByteArray epc = QByteArray::fromHex("e28068940000500000000000");
    epc[10] = char(n >> 8);
    epc[11] = char(n);
    return epc;
}

s_race_info readRace(const QString &path)
{
    s_race_info race;
    TvlmDrovoraFileConsolidatorForm reader;
    if (!QFileInfo(path).isFile() || !reader.ReadFirstRaceBlock(path, race))
        return s_race_info();
    return race;
}

QStringList backups()
{
    QStringList out;
    QDirIterator it(TestSupport::homePath() + QStringLiteral("/Documents"), {QStringLiteral("HV_*.kdv")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/Backup/")))
            out << path;
    }
    return out;
}

} // namespace

class TestRFIDReadersE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *hub = nullptr;
    std::array<ReaderSimulator *, 2> readers{};
    std::unique_ptr<RealProgram> program;
    QString window;
    QElapsedTimer clock;

    static void setRegistry(const QString &name, qint32 value, const QString &subKey = QString())
    {
        QVERIFY(RegistryWriteInteger(subKey, name, value));
    }

    bool press(const QString &keys) { return desktop->focus(window) && desktop->key(keys); }

  private slots:
    void initTestCase()
    {
        const QString missing = VirtualDesktop::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        QVERIFY2(QFile::exists(RealProgram::path()), qPrintable(RealProgram::path()));
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(), "Xvfb gave no display");
        hub = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(hub->isOpen(), qPrintable(hub->errorString()));
        for (auto &r : readers) {
            r = new ReaderSimulator(Model::R2000, this);
            QVERIFY2(r->isOpen(), qPrintable(r->errorString()));
        }
        clock.start();

        // A Pack race on the race screen at start-up; the hub on port 201,
        // long-range readers 1 and 2 (model "R2000", the default) on 202 and 203.
        RegistryStore::instance().setLocation(QString());
        setRegistry(QStringLiteral("Show Pack Setup"), 0, QStringLiteral("RFID"));
        setRegistry(QStringLiteral("RFID Layout"), 1, QStringLiteral("RFID"));
        setRegistry(QStringLiteral("Start Ignore Period"), 0);
        setRegistry(QStringLiteral("Serial Port"), 201);
        setRegistry(QStringLiteral("RFID Serial Port"), 202, QStringLiteral("RFID"));
        setRegistry(QStringLiteral("RFID Serial Port 2"), 203, QStringLiteral("RFID"));
        setRegistry(QStringLiteral("Show Hints"), 0);
        QVERIFY(RegistryStore::instance().flush());
    }

    void tagsBecomeTimeRecords()
    {
        program = std::make_unique<RealProgram>();
        const QString ports =
            QStringList{hub->devicePath(), readers[0]->devicePath(), readers[1]->devicePath()}.join(QLatin1Char(':'));
        QVERIFY(program->start(*desktop, ports,
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to stop the race?=Yes\n"
                                                         "Are you sure you want to exit?=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.rfid.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(TestSupport::waitFor(
            [this] { return !(window = desktop->windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000));

        // Both readers are opened from the settings and get their region.
        const QByteArray region = TvlmRFIDR2000InterfaceForm::RegionCommand();
        for (ReaderSimulator *r : readers)
            QVERIFY2(TestSupport::waitFor([&] { return r->commandCount(region) >= 1; }, 30000),
                     program->log().constData());

        // Ctrl starts the race; the readers start their inventory with it.
        const QByteArray inventory = TvlmRFIDR2000InterfaceForm().InventoryCommand();
        QCOMPARE(readers[0]->commandCount(inventory), 0);
        const int startsBefore = hub->messagesOfType(MSG_RACE_START, UNIT_SERIAL_HUB);
        const qint64 firstPressAt = clock.elapsed();
        bool started = false;
        for (int attempt = 0; attempt < 6 && !started; ++attempt)
            started = press(QStringLiteral("ctrl")) &&
                      TestSupport::waitFor(
                          [&] { return hub->messagesOfType(MSG_RACE_START, UNIT_SERIAL_HUB) > startsBefore; }, 4000);
        QVERIFY2(started, program->log().constData());
        const qint64 startSeenAt = clock.elapsed();
        for (ReaderSimulator *r : readers)
            QVERIFY2(TestSupport::waitFor([&] { return r->commandCount(inventory) >= 1; }, 20000),
                     program->log().constData());

        // Bursts of ten tags a reader, each burst one write, 150 ms apart.
        QList<SentTag> sent;
        int burst = 0;
        QTimer pacer;
        pacer.setInterval(BurstGapMs);
        connect(&pacer, &QTimer::timeout, this, [&] {
            if (burst >= Bursts)
                return;
            for (int r = 0; r < 2; ++r) {
                QList<QByteArray> epcs;
                for (int i = 0; i < TagsPerBurstPerReader; ++i)
                    epcs << epcOf(1000 * (r + 1) + burst * TagsPerBurstPerReader + i);
                const qint64 at = clock.elapsed();
                readers[size_t(r)]->sendTags(epcs, quint8(r));
                for (const QByteArray &e : epcs)
                    sent.append({r + 1, e.toHex(), at});
            }
            ++burst;
        });
        pacer.start();
        QVERIFY(TestSupport::waitFor([&] { return burst >= Bursts; }, 30000));
        pacer.stop();

        // The race's backup holds every record once the race screen has taken them.
        s_race_info race;
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         const QStringList files = backups();
                         if (files.isEmpty())
                             return false;
                         race = readRace(files.last());
                         return race.timeRecords.size() >= sent.size();
                     },
                     60000),
                 qPrintable(QStringLiteral("%1 records").arg(race.timeRecords.size())));
        QCOMPARE(race.timeRecords.size(), sent.size());
        const qint64 allSeenAt = clock.elapsed();

        QHash<QString, TriggerRef> byTag;
        for (const TriggerRef &rec : race.timeRecords)
            byTag.insert(rec->rfid, rec);
        QCOMPARE(byTag.size(), sent.size());
        QMap<int, qint64> lastTime;
        for (const SentTag &s : std::as_const(sent)) {
            const TriggerRef rec = byTag.value(QString::fromLatin1(s.text));
            QVERIFY2(rec, s.text.constData());
            QCOMPARE(int(rec->lane), s.reader); // the long-range reader it came from
            // Its race time is when its bytes reached the port, measured from
            // the race's start: it cannot come before the tag was written
            // after the start the hub heard, nor after the test saw the record
            // with a start no earlier than the first key press (both on the
            // test's clock; 20 ms for the 10 ms rounding). Bounds that hold
            // however loaded the machine is, unlike a wrong time base.
            const qint64 earliest = s.writtenAt - startSeenAt - 20;
            const qint64 latest = allSeenAt - firstPressAt + 20;
            QVERIFY2(qint64(rec->time) >= earliest && qint64(rec->time) <= latest,
                     qPrintable(QStringLiteral("%1: %2 ms, not within %3 to %4")
                                    .arg(QString::fromLatin1(s.text))
                                    .arg(rec->time)
                                    .arg(earliest)
                                    .arg(latest)));
            // A reader's records keep the order of its wire.
            QVERIFY(qint64(rec->time) >= lastTime.value(s.reader, 0));
            lastTime[s.reader] = rec->time;
        }

        // Each record was placed as it came, against the records before it
        // (by its key, the order the race took them): none of these tags is a
        // member, so every record is a runner of its own in one group, and
        // all its places are one more than the earlier records with a
        // smaller time. The file keeps hundredths: two times within one
        // hundredth read back equal, so that count lies between the earlier
        // records below and those at or below its time as read.
        for (const TriggerRef &rec : race.timeRecords) {
            int below = 0, atOrBelow = 0;
            for (const TriggerRef &other : race.timeRecords)
                if (other->index < rec->index) {
                    below += other->time < rec->time;
                    atOrBelow += other->time <= rec->time;
                }
            const QList<quint16> places{rec->placeOverall, rec->placeOutright, rec->placeGender, rec->placeCategory,
                                        rec->placeActual};
            const bool agree = std::all_of(places.cbegin(), places.cend(), [&](quint16 p) { return p == places[0]; });
            QVERIFY2(agree && places[0] >= below + 1 && places[0] <= atOrBelow + 1,
                     qPrintable(QStringLiteral("%1 (key %2): places %3/%4/%5/%6/%7, %8 to %9 earlier records ahead")
                                    .arg(rec->rfid)
                                    .arg(rec->index)
                                    .arg(places[0])
                                    .arg(places[1])
                                    .arg(places[2])
                                    .arg(places[3])
                                    .arg(places[4])
                                    .arg(below)
                                    .arg(atOrBelow)));
        }

        program->end();
    }

    // Both readers send a tag every 20 ms at known instants while the race
    // screen is busy: first with a burst of 5,000 tags on reader 2, then with
    // its thread held still for 2 s, as a long save or print would hold it
    // (nothing the screen does today takes that long, so the test holds it).
    // Each paced tag's race time is when its bytes were written: taken from
    // the program's own decoding log (milliseconds) and from the race file,
    // its offset from the test's clock stays put however late the screen got
    // round to the tag. Timed when the screen got to it, a tag written at the
    // start of the hold would be 2 s late.
    void timesHoldWhileTheScreenIsBusy()
    {
        constexpr int BurstTags = 1000;
        constexpr int PacedRounds = 150;
        constexpr int PaceMs = 20;
        constexpr int HoldAtRound = 30;
        constexpr qint64 HoldMs = 2000;
        std::array<ReaderSimulator *, 2> fdy{};
        for (auto &r : fdy) {
            r = new ReaderSimulator(Model::FDY8100U, this);
            QVERIFY2(r->isOpen(), qPrintable(r->errorString()));
        }
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("RFID Module"), QStringLiteral("FDY-8100U")));
        QVERIFY(RegistryStore::instance().flush());
        program = std::make_unique<RealProgram>();
        const QString ports =
            QStringList{hub->devicePath(), fdy[0]->devicePath(), fdy[1]->devicePath()}.join(QLatin1Char(':'));
        QVERIFY(program->start(*desktop, ports,
                               RealProgram::writeAnswers(QStringLiteral("answers2.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "recover your last opened race=No\n"
                                                         "Are you sure you want to stop the race?=Yes\n"
                                                         "Are you sure you want to exit?=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.rfid.debug=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(TestSupport::waitFor(
            [this] { return !(window = desktop->windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000));
        const QByteArray inventory = TvlmRFIDFDY8100UInterfaceForm::InventoryCommand();
        const int startsBefore = hub->messagesOfType(MSG_RACE_START, UNIT_SERIAL_HUB);
        bool started = false;
        for (int attempt = 0; attempt < 6 && !started; ++attempt)
            started = press(QStringLiteral("ctrl")) &&
                      TestSupport::waitFor(
                          [&] { return hub->messagesOfType(MSG_RACE_START, UNIT_SERIAL_HUB) > startsBefore; }, 4000);
        QVERIFY2(started, program->log().constData());
        for (ReaderSimulator *r : fdy)
            QVERIFY2(TestSupport::waitFor([&] { return r->commandCount(inventory) >= 1; }, 20000),
                     program->log().constData());

        QList<QByteArray> burst;
        for (int i = 0; i < BurstTags; ++i)
            burst << epcOf(20000 + i);
        QList<SentTag> paced;
        ThreadHold screen;
        qint64 heldFrom = -1, heldUntil = -1;
        QByteArray logAtRelease;
        QString holdError;
        int round = 0;
        QTimer pacer;
        pacer.setInterval(PaceMs);
        connect(&pacer, &QTimer::timeout, this, [&] {
            if (round >= PacedRounds)
                return;
            for (int r = 0; r < 2; ++r) {
                const QByteArray epc = epcOf(10000 + 2 * round + r);
                const qint64 at = clock.elapsed();
                fdy[size_t(r)]->sendTags({epc});
                paced.append({r + 1, epc.toHex(), at});
            }
            ++round;
            if (round == 10)
                fdy[1]->sendTags(burst); // one write
            if (round == HoldAtRound) {
                // The program's main thread has its process's id.
                if (screen.hold(program->process().processId(), 5000))
                    heldFrom = clock.elapsed();
                else
                    holdError = QString::fromLatin1(screen.error());
            }
            if (screen.isHeld() && clock.elapsed() - heldFrom >= HoldMs) {
                // What the screen had logged before it could run again.
                logAtRelease = program->log();
                screen.release();
                heldUntil = clock.elapsed();
            }
        });
        pacer.start();
        QVERIFY(TestSupport::waitFor([&] { return round >= PacedRounds; }, 60000));
        pacer.stop();
        if (screen.isHeld()) {
            logAtRelease = program->log();
            screen.release();
            heldUntil = clock.elapsed();
        }
        if (heldFrom < 0)
            QSKIP(qPrintable(QStringLiteral("the race screen's thread could not be held: ") + holdError));

        // Every paced tag as the program decoded it, with its race time.
        QHash<QString, qint64> decoded;
        const QRegularExpression line(QStringLiteral("FDY-8100U tag ([0-9a-f]+) at (-?\\d+)"));
        const int expected = int(paced.size()) + BurstTags;
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         decoded.clear();
                         auto it = line.globalMatch(QString::fromLatin1(program->log()));
                         while (it.hasNext()) {
                             const auto m = it.next();
                             decoded.insert(m.captured(1), m.captured(2).toLongLong());
                         }
                         return decoded.size() >= expected;
                     },
                     120000),
                 qPrintable(QStringLiteral("%1 tags decoded").arg(decoded.size())));
        QCOMPARE(decoded.size(), expected);

        // The hold took: the tags written while the screen was held were
        // decoded only after it ran again.
        int writtenWhileHeld = 0;
        for (const SentTag &t : std::as_const(paced))
            if (t.writtenAt >= heldFrom && t.writtenAt < heldUntil) {
                ++writtenWhileHeld;
                QVERIFY2(!logAtRelease.contains("tag " + t.text + " at"), t.text.constData());
            }
        QVERIFY2(writtenWhileHeld >= 20, qPrintable(QString::number(writtenWhileHeld)));

        // One race clock and one start for both readers: one offset from
        // the test's clock for every tag.
        QList<qint64> offsets;
        for (const SentTag &t : std::as_const(paced))
            offsets << decoded.value(QString::fromLatin1(t.text)) - t.writtenAt;
        QList<qint64> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        const qint64 median = sorted.at(sorted.size() / 2);
        QList<qint64> deviations;
        for (qint64 o : std::as_const(offsets))
            deviations << qAbs(o - median);
        std::sort(deviations.begin(), deviations.end());
        const qint64 p50 = deviations.at(deviations.size() / 2);
        const qint64 p99 = deviations.at((deviations.size() * 99) / 100 - 1);
        qInfo("paced tags: %d, %d written while the screen was held %lld ms; deviation from the median offset "
              "p50 %lld ms, p99 %lld ms, max %lld ms",
              int(paced.size()), writtenWhileHeld, heldUntil - heldFrom, p50, p99, deviations.last());
        // Both clocks count whole milliseconds, and on a heavily loaded
        // machine the test's own write, or the program's reader thread, can
        // wait tens of milliseconds for a processor: room for that, well
        // below the 2 s by which a tag timed when the screen got to it is off.
        QVERIFY2(p99 <= 100, qPrintable(QStringLiteral("p99 %1 ms, offsets %2").arg(p99).arg([&] {
                     QStringList t;
                     for (qint64 o : std::as_const(offsets))
                         t << QString::number(o - median);
                     return t.join(QLatin1Char(' '));
                 }())));

        // The race's records carry those times (the file keeps hundredths).
        s_race_info race;
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         // This race's backup: the newest.
                         QStringList files = backups();
                         if (files.isEmpty())
                             return false;
                         std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
                             return QFileInfo(a).lastModified() < QFileInfo(b).lastModified();
                         });
                         race = readRace(files.last());
                         return race.timeRecords.size() >= expected;
                     },
                     120000),
                 qPrintable(QStringLiteral("%1 records").arg(race.timeRecords.size())));
        QHash<QString, TriggerRef> byTag;
        for (const TriggerRef &rec : race.timeRecords)
            byTag.insert(rec->rfid, rec);
        for (const SentTag &t : std::as_const(paced)) {
            const TriggerRef rec = byTag.value(QString::fromLatin1(t.text));
            QVERIFY2(rec, t.text.constData());
            QVERIFY2(qAbs(qint64(rec->time) - decoded.value(QString::fromLatin1(t.text))) <= 10,
                     qPrintable(QStringLiteral("%1: record %2, decoded %3")
                                    .arg(QString::fromLatin1(t.text))
                                    .arg(rec->time)
                                    .arg(decoded.value(QString::fromLatin1(t.text)))));
        }
        program->end();
    }
};

VELMORA_TEST_MAIN(TestRFIDReadersE2E)
#include "tst_rfidreaders_e2e.moc"
