/*
 * Drives a Pack race in the running program with simulated tag reads and checks what the program
 * recorded. The settings and member file are written first, then the program is started and its
 * race begun, and only then are tags sent through the readers. The sending methods add to shared
 * counts of tags, laps and strays, which check() later holds against the activity log and the
 * program's files. Saving is optional: a saved race makes check() read the race file instead of
 * the backup. The helpers at the top derive a runner's data from its number, so that the member
 * file and the check agree.
 */
#include "PackRaceLoad.h"

#include "ReaderSimulator.h"
#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "race/RaceTimes.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "radio/RadioMessageCodes.h"
#include "radio/Unitdata.h"
#include "rfid/vlmRFIDFDY8100UInterface.h"
#include "rfid/vlmRFIDR2000Interface.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QTimer>

#include <algorithm>

namespace {

const QStringList AgeGroups{QStringLiteral("U10"), QStringLiteral("U12"), QStringLiteral("U14"),
                            QStringLiteral("Open")};
// Wave 2 starts a second after the gun; wave 1 with it.
constexpr quint32 Wave2Start = 1000;

// Three runners in a row share an age and the first of the three is F, so twelve in a row cover
// each age with both genders. Runner 7 has 7 / 3 = 2, so U14, and is M, in wave 2, with number
// 10007.
QString ageOf(int runner) { return AgeGroups.at((runner / 3) % AgeGroups.size()); }
QString genderOf(int runner) { return runner % 3 == 0 ? QStringLiteral("F") : QStringLiteral("M"); }
int waveOf(int runner) { return 1 + runner % 2; }
QString numberOf(int runner) { return QString::number(10000 + runner); }

// One "New RFID Trigger" entry of the activity log: the record as the race
// took it, with its places from that moment.
struct LoggedRecord
{
    QString rfid, id, athlete, age, gender, course, category;
    quint32 source = 0, index = 0, lap = 0, time = 0, waveTime = 0, waveNo = 0;
    qint32 lapTime = 0;
    std::array<quint16, 5> places{}; // category, actual, gender, overall, outright
};

// Same order as LoggedRecord::places, which parseEntry() fills by position. check() compares the
// arrays whole and once only their first four items, so outright has to stay last.
std::array<quint16, 5> placesOf(const s_RFID_trigger_data &r)
{
    return {r.placeCategory, r.placeActual, r.placeGender, r.placeOverall, r.placeOutright};
}

QString placesText(const std::array<quint16, 5> &p)
{
    return QStringLiteral("%1/%2/%3/%4/%5").arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3]).arg(p[4]);
}

// The entry's items in the order the log writes them; a text item may hold
// commas (an athlete "Surname, First"), so each is cut at the next label.
bool parseEntry(const QByteArray &line, LoggedRecord &r)
{
    // The leading comma keeps ",ID: " from matching inside ",RFID: ". The last label gets no value
    // of its own; it only marks where the wave number ends.
    static const QList<QByteArray> labels{",RFID: ",          ",ID: ",           ",Athlete: ",
                                          ",Age: ",           ",Gender: ",       ",Club: ",
                                          ",Agecheck: ",      ",Course: ",       ",Category: ",
                                          ",Source text: ",   ",Source: ",       ",Type: ",
                                          ",Index: ",         ",Place category: ", ",Place actual: ",
                                          ",Place gender: ",  ",Place overall: ", ",Place outright: ",
                                          ",Place final course: ", ",Place final category: ", ",Lane: ",
                                          ",Lap: ",           ",Time: ",         ",Lap time: ",
                                          ",Wave time: ",     ",Wave no: ",      ",RFID Uploaded: "};
    QHash<QByteArray, QString> v;
    qsizetype from = line.indexOf(",New RFID Trigger,");
    if (from < 0)
        return false;
    QList<qsizetype> at;
    for (const QByteArray &l : labels) {
        // Each search goes on from the end of the label before, so the list must keep the log's
        // order. One label missing refuses the whole entry, and check() then counts a record too
        // few.
        from = line.indexOf(l, from);
        if (from < 0)
            return false;
        at << from;
        from += l.size();
    }
    for (int i = 0; i + 1 < labels.size(); ++i) {
        const qsizetype start = at[i] + labels[i].size();
        // The key loses the leading comma and the closing colon and space: ",Lap time: " has 11
        // characters, and the 8 from the second on are "Lap time". The keys read below must match
        // this form exactly.
        v.insert(labels[i].mid(1, labels[i].size() - 3), QString::fromLatin1(line.mid(start, at[i + 1] - start)));
    }
    r.rfid = v.value("RFID");
    r.id = v.value("ID");
    r.athlete = v.value("Athlete");
    r.age = v.value("Age");
    r.gender = v.value("Gender");
    r.course = v.value("Course");
    r.category = v.value("Category");
    // Text that is not a number reads as 0 here and in the conversions below, so a damaged item
    // shows up later as a mismatch in check(), not as a parse failure.
    r.source = v.value("Source").toUInt();
    r.index = v.value("Index").toUInt();
    r.places = {quint16(v.value("Place category").toUInt()), quint16(v.value("Place actual").toUInt()),
                quint16(v.value("Place gender").toUInt()), quint16(v.value("Place overall").toUInt()),
                quint16(v.value("Place outright").toUInt())};
    r.lap = v.value("Lap").toUInt();
    r.time = v.value("Time").toUInt();
    r.lapTime = v.value("Lap time").toInt();
    r.waveTime = v.value("Wave time").toUInt();
    r.waveNo = v.value("Wave no").toUInt();
    return true;
}

// Takes over who passed, where and when, but leaves out the logged laps, lap time, places and wave
// time. check() works the first three out anew and sets the wave time itself, so copying them here
// would hide a difference.
TriggerRef recordOf(const LoggedRecord &l)
{
    TriggerRef r = NewTimeRecord();
    r->rfid = l.rfid;
    r->id = l.id;
    r->athlete = l.athlete;
    r->age = l.age;
    r->gender = l.gender;
    r->course = l.course;
    r->category = l.category;
    r->source = l.source;
    r->index = l.index;
    r->time = l.time;
    // The status is not among the items parsed from the log, so each rebuilt record counts as OK.
    r->status = QStringLiteral("OK");
    return r;
}

} // namespace

PackRaceLoad::PackRaceLoad(VirtualDesktop &desktop, hubsim::UnitSimulator &hub,
                           QList<rfidsim::ReaderSimulator *> readers, int runners, int repeatTimeoutMs)
    : m_desktop(desktop), m_hub(hub), m_readers(std::move(readers)), m_runners(runners),
      m_repeatTimeoutMs(repeatTimeoutMs)
{
    m_sinceLastRecord.start();
}

// A 12-byte tag with the runner number in its last three bytes, highest first: runner 300 is
// 0x00012C and ends in 00 01 2c. Numbers stay distinct below 2^24.
QByteArray PackRaceLoad::runnerTag(int runner)
{
    QByteArray epc = QByteArray::fromHex("e28068940000500000000000");
    epc[9] = char(runner >> 16);
    epc[10] = char(runner >> 8);
    epc[11] = char(runner);
    return epc;
}

// Byte 8 is 0 in a runner's tag, so setting it here keeps stray n apart from runner n and from the
// other runners. None of these tags is in the member file.
QByteArray PackRaceLoad::strayTag(int n)
{
    QByteArray epc = runnerTag(n);
    epc[8] = char(0x5a);
    return epc;
}

// Writes the settings and the member file and has to come before startRace(), which launches the
// program that uses them. The writes are chained, so the first failure skips the rest and is
// reported through the error text.
bool PackRaceLoad::prepare(QString &error)
{
    RegistryStore::instance().setLocation(QString());
    const QString rfid = QStringLiteral("RFID");
    auto set = [](const QString &name, qint32 value, const QString &subKey = QString()) {
        return RegistryWriteInteger(subKey, name, value);
    };
    // A Pack race on the race screen at start-up; the hub on port 201, the
    // long-range readers 1 to 3 (model "R2000", the default) on 202 to 204.
    bool ok = set(QStringLiteral("Show Pack Setup"), 0, rfid) && set(QStringLiteral("RFID Layout"), 1, rfid) &&
              set(QStringLiteral("Start Ignore Period"), 0) && set(QStringLiteral("Serial Port"), 201) &&
              set(QStringLiteral("Show Hints"), 0) && set(QStringLiteral("RFID Serial Timeout"), m_repeatTimeoutMs, rfid);
    const QStringList ports{QStringLiteral("RFID Serial Port"), QStringLiteral("RFID Serial Port 2"),
                            QStringLiteral("RFID Serial Port 3")};
    for (int r = 0; r < Readers; ++r)
        ok = ok && set(ports[r], 202 + r, rfid);
    // The readers' model, when it is not the default.
    if (ok && !m_readers.isEmpty() && m_readers.first()->model() == rfidsim::Model::FDY8100U)
        ok = RegistryWriteString(QString(), QStringLiteral("RFID Module"), QStringLiteral("FDY-8100U"));
    if (!ok) {
        error = QStringLiteral("settings not written");
        return false;
    }
    QByteArray members = "RFID,Race No,First Name,Last Name,Age,Gender,Wave,Wave Time\r\n";
    // Only wave 2 rows carry a wave time, and its one second must agree with Wave2Start, which
    // check() subtracts. Runner 7 becomes
    // E28068940000500000000007,10007,Runner,7,U14,M,2,00:00:01.
    for (int n = 0; n < m_runners; ++n)
        members += runnerTag(n).toHex().toUpper() + ',' + numberOf(n).toLatin1() + ",Runner," +
                   QByteArray::number(n) + ',' + ageOf(n).toLatin1() + ',' + genderOf(n).toLatin1() + ',' +
                   QByteArray::number(waveOf(n)) + ',' + (waveOf(n) == 2 ? "00:00:01" : "") + "\r\n";
    const QString file = TestSupport::homePath() + QStringLiteral("/pack_members.csv");
    // The flush comes last, after the path of the member file and the switch that turns it on, so
    // a successful return means that the store has been asked to write them all out.
    if (!TestSupport::writeFile(file, members) || !RegistryWriteString(rfid, QStringLiteral("Member File"), file) ||
        !set(QStringLiteral("Use Member Data File"), 1, rfid) || !RegistryStore::instance().flush()) {
        error = QStringLiteral("member file not written");
        return false;
    }
    return true;
}

// Returns true once the race runs, each reader has been told to read and wave 2 is under way, so
// tags may be sent straight after. On failure the error text names the step that was not reached.
bool PackRaceLoad::startRace(RealProgram &program, QString &window, QString &error, const QString &logRules)
{
    // Hub first, then the readers in list order, the same order in which prepare() numbered their
    // ports from 201 on.
    QStringList ports{m_hub.devicePath()};
    for (rfidsim::ReaderSimulator *r : std::as_const(m_readers))
        ports << r->devicePath();
    // The wait for the race screen reads a line of the velmora.startup category, so that category
    // has to stay switched on. The prepared answer to the stop question is what lets stop() work
    // with a single key.
    if (!program.start(m_desktop, ports.join(QLatin1Char(':')),
                       RealProgram::writeAnswers(QStringLiteral("packrace_answers.txt"),
                                                 "Centre ID and Password=Cancel\n"
                                                 "recover your last opened race=No\n"
                                                 "Are you sure you want to stop the race?=Yes\n"
                                                 "Are you sure you want to exit?=Yes\n"),
                       QStringLiteral("velmora.startup.info=true\nvelmora.rfid.info=true\n") + logRules) ||
        !program.waitForLog("velmora.startup: shown: race screen", 60000)) {
        error = QStringLiteral("no race screen");
        return false;
    }
    // The assignment inside the condition also hands the window to the caller, who needs it for
    // stop() and save().
    if (!TestSupport::waitFor([&] { return !(window = m_desktop.windowNamed(QStringLiteral("Velmora"))).isEmpty(); },
                              30000)) {
        error = QStringLiteral("no race screen window");
        return false;
    }
    // An R2000 is opened with its region; the others are first heard from
    // when the race starts them.
    const bool r2000 = m_readers.isEmpty() || m_readers.first()->model() == rfidsim::Model::R2000;
    const QByteArray region = TvlmRFIDR2000InterfaceForm::RegionCommand();
    for (rfidsim::ReaderSimulator *r : std::as_const(m_readers))
        if (r2000 && !TestSupport::waitFor([&] { return r->commandCount(region) >= 1; }, 30000)) {
            error = QStringLiteral("a reader was not opened");
            return false;
        }
    // Ctrl starts the race; the readers start their inventory with it.
    const int startsBefore = m_hub.messagesOfType(MSG_RACE_START, UNIT_SERIAL_HUB);
    bool started = false;
    // Up to six tries with 4 seconds each for the hub to see the start. A failed focus or key
    // press uses up its try at once, and no further key is sent after a start was seen.
    for (int attempt = 0; attempt < 6 && !started; ++attempt)
        started = m_desktop.focus(window) && m_desktop.key(QStringLiteral("ctrl")) &&
                  TestSupport::waitFor(
                      [&] { return m_hub.messagesOfType(MSG_RACE_START, UNIT_SERIAL_HUB) > startsBefore; }, 4000);
    if (!started) {
        error = QStringLiteral("the race did not start");
        return false;
    }
    // This clock starts after the hub saw the start, so it runs behind the gun. Waiting until it
    // passes 1000 + 1000 = 2000 ms therefore leaves at least a second after wave 2 has begun.
    QElapsedTimer sinceStart;
    sinceStart.start();
    const QByteArray inventory =
        r2000 ? TvlmRFIDR2000InterfaceForm().InventoryCommand() : TvlmRFIDFDY8100UInterfaceForm::InventoryCommand();
    for (rfidsim::ReaderSimulator *r : std::as_const(m_readers))
        if (!TestSupport::waitFor([&] { return r->commandCount(inventory) >= 1; }, 20000)) {
            error = QStringLiteral("a reader did not start reading");
            return false;
        }
    // No pass before the second wave has started: its runners' times would
    // be none, and such a read is no time.
    TestSupport::waitFor([&] { return sinceStart.elapsed() > qint64(Wave2Start) + 1000; }, 60000);
    return true;
}

// A runner is read by the same reader on each lap: with three readers, runner 7 goes to index 7 %
// 3 = 1. Each reader gets its tags in one call, in the order given. Laps are not counted here; the
// callers add them, because a call may carry only part of a lap.
void PackRaceLoad::sendRunners(const QList<int> &runners)
{
    std::array<QList<QByteArray>, Readers> byReader;
    for (int n : runners)
        byReader[size_t(n % Readers)] << runnerTag(n);
    // A paced tick may hold a single runner, so readers without tags are passed over.
    for (int r = 0; r < Readers; ++r)
        if (!byReader[size_t(r)].isEmpty())
            m_readers[r]->sendTags(byReader[size_t(r)]);
    m_sent += int(runners.size());
}

// Sends each runner once, in one burst, and counts one lap. check() expects as many records for
// each runner as laps were counted.
void PackRaceLoad::sendLapAtOnce()
{
    QList<int> all;
    for (int n = 0; n < m_runners; ++n)
        all << n;
    sendRunners(all);
    ++m_laps;
}

// Numbering goes on from the strays already sent, because check() wants exactly one record for
// each stray tag. After 5 strays, a call with 3 sends numbers 5, 6 and 7.
void PackRaceLoad::sendStraysAtOnce(int count)
{
    std::array<QList<QByteArray>, Readers> byReader;
    for (int i = 0; i < count; ++i)
        byReader[size_t(i % Readers)] << strayTag(m_strays + i);
    for (int r = 0; r < Readers; ++r)
        m_readers[r]->sendTags(byReader[size_t(r)]);
    m_strays += count;
    m_sent += count;
}

// Runs the event loop until the laps are sent at the given rate, and returns false if they were
// not sent in time. Runners go round in number order, so 300 runners at 100 tags a second come
// back every 3 seconds; compare that with the repeat time when choosing a rate.
bool PackRaceLoad::sendLapsPaced(int laps, int tagsPerSecond, const std::function<void()> &between, int everyMs)
{
    const qint64 total = qint64(laps) * m_runners;
    qint64 done = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 lastBetween = 0;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    pacer.setInterval(5);
    // Each tick sends what is due by now, so a late tick sends more.
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        // The amount due comes from the clock, not from the number of ticks: after 250 ms at 200
        // tags a second 50 are due, and if 45 are done, the tick sends five. The cap at the total
        // keeps a late tick from starting another lap.
        const qint64 due = std::min(total, clock.elapsed() * tagsPerSecond / 1000);
        QList<int> runners;
        for (; done < due; ++done)
            runners << int(done % m_runners);
        if (!runners.isEmpty())
            sendRunners(runners);
        // The caller's function runs inside the tick, so a slow one delays the next tick, which
        // then catches up. The first call comes after everyMs, not at the start; an empty function
        // or an interval of 0 turns it off.
        if (between && everyMs > 0 && clock.elapsed() - lastBetween >= everyMs) {
            lastBetween = clock.elapsed();
            between();
        }
    });
    pacer.start();
    // Two laps of 300 runners at 100 a second take 6000 ms, so the wait allows 66000. The lower
    // bound of 1 avoids a division by zero; at a rate of 0 nothing falls due, and the wait runs
    // out.
    const int expectedMs = int(total * 1000 / std::max(tagsPerSecond, 1));
    const bool all = TestSupport::waitFor([&] { return done >= total; }, expectedMs + 60000);
    pacer.stop();
    // Counted even when the wait ran out, so check() then reports the runners left short.
    m_laps += laps;
    return all;
}

// Finds the most recently changed backup under the home folder, or an empty path when there is
// none. On equal times the first one found stays.
QString PackRaceLoad::backupPath() const
{
    QString newest;
    QDateTime newestTime;
    QDirIterator it(TestSupport::homePath(), {QStringLiteral("HV_*.kdv")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The saved race file has the same name in the folder above, so the name filter alone
        // could pick it up as well.
        if (!path.contains(QLatin1String("/Backup/")))
            continue;
        const QDateTime t = QFileInfo(path).lastModified();
        if (newest.isEmpty() || t > newestTime) {
            newest = path;
            newestTime = t;
        }
    }
    return newest;
}

// The race file is looked for beside the Backup folder under the backup's name: a path ending in
// /Backup/HV_1.kdv becomes one ending in /HV_1.kdv. Without a backup the result is empty.
QString PackRaceLoad::savedRacePath() const
{
    QString path = backupPath();
    return path.replace(QLatin1String("/Backup/"), QLatin1String("/"));
}

// Saving is not tried when the stop failed, since the button would not be Save yet. The timeout is
// passed to each step, not shared between them.
bool PackRaceLoad::stopAndSave(const QString &window, QString &error, int timeoutMs)
{
    return stop(window, error, timeoutMs) && save(window, error, timeoutMs);
}

// The left soft button turns into Save once the race has stopped.
static const QPoint saveButton(62, 80);

// Recognises the stop by the changed picture of the soft button, so the button's place must match
// saveButton. The picture of the running race has to be taken before the End key is sent.
bool PackRaceLoad::stop(const QString &window, QString &error, int timeoutMs)
{
    auto look = [&] { return m_desktop.grab(window).copy(QRect(saveButton - QPoint(50, 20), QSize(100, 40))); };
    const QImage running = look();
    bool stopped = false;
    // A few looks a second: each is a picture taken by another process.
    QElapsedTimer sinceLook;
    auto turned = [&] {
        // The timer is invalid until the first look, so that one is taken at once; later ones keep
        // 200 ms apart.
        if (sinceLook.isValid() && sinceLook.elapsed() < 200)
            return false;
        sinceLook.start();
        return look() != running;
    };
    // The first five tries wait 8 seconds each and the last one the caller's full timeout. Without
    // a first picture there is nothing to compare with, so no key is sent and the stop fails.
    for (int attempt = 0; attempt < 6 && !stopped && !running.isNull(); ++attempt)
        stopped = m_desktop.focus(window) && m_desktop.key(QStringLiteral("End")) &&
                  TestSupport::waitFor(turned, attempt < 5 ? 8000 : timeoutMs);
    if (!stopped) {
        error = QStringLiteral("the race did not stop");
        return false;
    }
    return true;
}

bool PackRaceLoad::save(const QString &window, QString &error, int timeoutMs)
{
    const QString file = savedRacePath();
    // Invalid when the file does not exist yet; then its mere appearance is enough, otherwise its
    // time has to move on from this one.
    const QDateTime before = QFileInfo(file).lastModified();
    if (!m_desktop.clickIn(window, saveButton)) {
        error = QStringLiteral("no click on Save");
        return false;
    }
    m_desktop.xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    int held = 0;
    QElapsedTimer poll;
    poll.start();
    const bool saved = TestSupport::waitFor(
        [&] {
            if (poll.elapsed() < 250)
                return false;
            poll.restart();
            const QFileInfo info(file);
            if (!info.exists() || (before.isValid() && info.lastModified() <= before))
                return false;
            s_race_info race;
            TvlmDrovoraFileConsolidatorForm reader;
            // A file that is there may still be in the middle of being written, so it counts only
            // once it can be read and holds at least one record. A race without records therefore
            // ends in the timeout.
            if (reader.ReadFirstRaceBlock(file, race))
                held = int(race.timeRecords.size());
            return held > 0;
        },
        timeoutMs);
    if (!saved) {
        error = QStringLiteral("the race file %1 was not written").arg(file);
        return false;
    }
    // From here on check() reads the race file and expects the recounted places instead of those
    // given on arrival.
    m_savedFile = file;
    return true;
}

QString PackRaceLoad::activityLogPath() const
{
    QDirIterator it(TestSupport::homePath(), {QStringLiteral("activity_log.dat")}, QDir::Files,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// Returns the number of records in the newest backup and reads the file again only when it has
// changed. Without a backup the count is 0.
int PackRaceLoad::recordsInBackup()
{
    const QString path = backupPath();
    if (path.isEmpty())
        return 0;
    const QFileInfo info(path);
    // Joins the time of change with the last three digits of the size, so that two writes within
    // one millisecond can still differ: time 5000 and size 12345 give 5000345.
    const qint64 stamp = info.lastModified().toMSecsSinceEpoch() * 1000 + info.size() % 1000;
    if (stamp == m_backupStamp)
        return m_backupCount;
    s_race_info race;
    TvlmDrovoraFileConsolidatorForm reader;
    // The stamp is kept only after a successful read. A file caught half written returns the
    // previous count and is tried again on the next call.
    if (reader.ReadFirstRaceBlock(path, race)) {
        m_backupStamp = stamp;
        m_backupCount = int(race.timeRecords.size());
    }
    return m_backupCount;
}

// The count is the total for the race so far, not the number added since the last call. After the
// records are in, it also lets the repeat time pass, so that the same tags can be sent again.
bool PackRaceLoad::waitForRecords(int count, int timeoutMs, QString &error)
{
    QElapsedTimer poll;
    poll.start();
    int seen = 0;
    // The backup is read again at most every quarter second: a big race's
    // file takes a while to read.
    const bool all = TestSupport::waitFor(
        [&] {
            if (poll.elapsed() < 250)
                return false;
            poll.restart();
            return (seen = recordsInBackup()) >= count;
        },
        timeoutMs);
    if (!all) {
        error = QStringLiteral("%1 records in the race, %2 tags sent").arg(seen).arg(count);
        return false;
    }
    // The race keeps each tag it took for the repeat time (and a little
    // more) from when it took it.
    QElapsedTimer since;
    since.start();
    // A repeat time of 1000 ms gives a wait of more than 1000 * 13 / 10 + 100 = 1400 ms.
    TestSupport::waitFor([&] { return since.elapsed() > m_repeatTimeoutMs * 13 / 10 + 100; }, 60000);
    return true;
}

// Returns the failures one to a line, or an empty text when everything agrees. It tests the log
// three ways: record by record as a replay, as a whole race counted at once, and against the
// program's file. Call it once the sent tags have been recorded, since it compares with the counts
// of tags sent.
QString PackRaceLoad::check(QString &summary)
{
    QStringList failures;
    // Keeps the first 20 failures; the next one adds the dots, which makes 21 entries, and after
    // that neither branch applies.
    auto fail = [&](const QString &what) {
        if (failures.size() < 20)
            failures << what;
        else if (failures.size() == 20)
            failures << QStringLiteral("...");
    };

    // The records as the race took them, in that order.
    QList<LoggedRecord> logged;
    {
        QFile log(activityLogPath());
        if (!log.open(QIODevice::ReadOnly))
            return QStringLiteral("no activity log");
        for (const QByteArray &line : log.readAll().split('\n')) {
            LoggedRecord r;
            if (line.contains(",New RFID Trigger,") && parseEntry(line, r))
                logged << r;
        }
    }
    // The replay needs the order in which the records were taken, and the later loops pair
    // logged[i] with whole[i] by position, so nothing may reorder either list after this.
    std::sort(logged.begin(), logged.end(),
              [](const LoggedRecord &a, const LoggedRecord &b) { return a.index < b.index; });
    m_taken = int(logged.size());
    if (logged.size() != m_sent)
        fail(QStringLiteral("%1 records taken, %2 tags sent").arg(logged.size()).arg(m_sent));

    // Every tag sent is one record, each runner one a lap, named after its member.
    QHash<QString, int> passes;
    // Tags are compared in lower case because toHex() gives lower-case digits, whatever the log
    // holds.
    for (const LoggedRecord &r : std::as_const(logged))
        ++passes[r.rfid.toLower()];
    // One line for all runners short of records: a big race can miss many.
    QStringList shortRunners;
    int short_ = 0;
    for (int n = 0; n < m_runners; ++n) {
        const QString tag = QString::fromLatin1(runnerTag(n).toHex());
        // The counter goes up only for a runner whose number of records is wrong, too many as well
        // as too few. With eight such runners five are named and the rest appear as dots.
        if (passes.value(tag) != m_laps && ++short_ <= 5)
            shortRunners << QStringLiteral("runner %1 %2 records").arg(n).arg(passes.value(tag));
    }
    if (short_ > 0)
        fail(QStringLiteral("%1 runners without a record for each of the %2 laps sent (%3%4)")
                 .arg(short_)
                 .arg(m_laps)
                 .arg(shortRunners.join(QStringLiteral(", ")), short_ > 5 ? QStringLiteral(", ...") : QString()));
    for (int n = 0; n < m_strays; ++n) {
        const QString tag = QString::fromLatin1(strayTag(n).toHex());
        if (passes.value(tag) != 1)
            fail(QStringLiteral("stray tag %1: %2 records").arg(tag).arg(passes.value(tag)));
    }
    QHash<QString, int> runnerOfNumber;
    for (int n = 0; n < m_runners; ++n)
        runnerOfNumber.insert(numberOf(n), n);

    // Replay: each record against the records taken before it, as the race
    // engine places a new one (the member's latest time first, then lap and
    // places); earlier records keep their places until a recalculation.
    TriggerList replay;
    replay.reserve(logged.size());
    // A member's latest time and lap look only at records of the same ID:
    // those alone are given them, the same result at a fraction of the cost.
    QHash<QString, TriggerList> byId;
    int placedLaterEarlier = 0;
    for (const LoggedRecord &l : std::as_const(logged)) {
        TriggerRef r = recordOf(l);
        // An ID that is no member's number gives -1; such a record skips the member comparison and
        // is timed from the gun.
        const int runner = runnerOfNumber.value(l.id, -1);
        const quint32 waveStart = runner >= 0 && waveOf(runner) == 2 ? Wave2Start : 0;
        if (runner >= 0 && (l.rfid.toLower() != QString::fromLatin1(runnerTag(runner).toHex()) ||
                            l.age != ageOf(runner) || l.gender != genderOf(runner) ||
                            l.waveNo != quint32(waveOf(runner))))
            fail(QStringLiteral("key %1: tag %2 is not member %3's").arg(l.index).arg(l.rfid, l.id));
        // For wave 2 a time of 5300 gives 4300. A time at or before the wave's start gives 0,
        // which also keeps the unsigned subtraction from wrapping round.
        r->waveTime = waveStart < l.time ? l.time - waveStart : 0;
        if (r->waveTime != l.waveTime)
            fail(QStringLiteral("key %1: taken with wave time %2, its wave gives %3").arg(l.index).arg(l.waveTime).arg(r->waveTime));
        TriggerList &same = byId[l.id];
        // The record joins both lists only after it has been worked out, so it is judged against
        // earlier ones alone. Places need the full replay, since they depend on the other runners.
        UpdateMemberLastTimeIn(same, *r);
        NumberLapIn(*r, same);
        CountPlacesIn(*r, replay, PlaceRules{});
        same << r;
        if (r->lap != l.lap || r->lapTime != l.lapTime)
            fail(QStringLiteral("key %1 (%2): taken as lap %3 lap time %4, the rule against the race then gives lap %5 "
                                   "lap time %6")
                     .arg(l.index)
                     .arg(l.id)
                     .arg(l.lap)
                     .arg(l.lapTime)
                     .arg(r->lap)
                     .arg(r->lapTime));
        if (placesOf(*r) != l.places)
            fail(QStringLiteral("key %1 (%2): taken with places %3, the rule against the race then gives %4")
                     .arg(l.index)
                     .arg(l.id, placesText(l.places), placesText(placesOf(*r))));
        replay << r;
    }

    // The whole race recounted at once: laps, lap times and wave times as
    // taken; the group places as taken, but for passes that were placed
    // before an earlier pass of their group joined (readers' tags cross
    // within milliseconds), which the rule leaves until a recalculation.
    TriggerList whole;
    for (const LoggedRecord &l : std::as_const(logged)) {
        TriggerRef r = recordOf(l);
        r->waveTime = l.waveTime;
        whole << r;
    }
    QHash<QString, quint32> latest;
    for (const TriggerRef &r : std::as_const(whole)) {
        // The separator keeps ID and name apart: without it, ID 1 with name 23 and ID 12 with name
        // 3 would share one key.
        quint32 &t = latest[r->id + QChar(0x1F) + r->athlete];
        t = std::max(t, r->time);
    }
    // Set on each record before the laps and places are counted, as the replay does it for single
    // records.
    for (const TriggerRef &r : std::as_const(whole))
        r->latestTime = latest.value(r->id + QChar(0x1F) + r->athlete);
    NumberAllLapsIn(whole);
    CountAllPlacesIn(whole, PlaceRules{});
    for (qsizetype i = 0; i < whole.size(); ++i) {
        const LoggedRecord &l = logged[i];
        const s_RFID_trigger_data &r = *whole[i];
        if (r.lap != l.lap || r.lapTime != l.lapTime)
            fail(QStringLiteral("key %1 (%2): taken as lap %3 lap time %4, the whole race counts lap %5 lap time %6")
                     .arg(l.index)
                     .arg(l.id)
                     .arg(l.lap)
                     .arg(l.lapTime)
                     .arg(r.lap)
                     .arg(r.lapTime));
        const auto p = placesOf(r);
        // Leaves out the outright place. A difference is only counted for the summary: a record
        // placed first in its group with wave time 5000 becomes second in the recount once one
        // with 4990 has joined, and that is no failure.
        if (!std::equal(p.begin(), p.begin() + 4, l.places.begin()))
            ++placedLaterEarlier;
    }

    // The race's backup (what the screen holds) holds the same records with
    // the places they were given as they arrived; its race file, once saved,
    // the places of the whole race (the save recounts them). Times in
    // hundredths.
    s_race_info race;
    TvlmDrovoraFileConsolidatorForm reader;
    const QString file = m_savedFile.isEmpty() ? backupPath() : m_savedFile;
    const QString fileName = m_savedFile.isEmpty() ? QStringLiteral("backup") : QStringLiteral("race file");
    // The comparison goes on after a failed read, so the records the reader did not deliver are
    // reported as missing too.
    if (!reader.ReadFirstRaceBlock(file, race))
        fail(fileName + QStringLiteral(" could not be read"));
    if (race.timeRecords.size() != logged.size())
        fail(QStringLiteral("%1: %2 records, %3 taken").arg(fileName).arg(race.timeRecords.size()).arg(logged.size()));
    QHash<quint32, TriggerRef> byIndex;
    for (const TriggerRef &r : std::as_const(race.timeRecords))
        byIndex.insert(r->index, r);
    for (qsizetype i = 0; i < logged.size(); ++i) {
        const LoggedRecord &l = logged[i];
        const TriggerRef r = byIndex.value(l.index);
        if (!r) {
            fail(QStringLiteral("%1: key %2 missing").arg(fileName).arg(l.index));
            continue;
        }
        // The backup is held to the places from the log, a saved race file to those of the recount
        // above.
        const std::array<quint16, 5> places = m_savedFile.isEmpty() ? l.places : placesOf(*whole[i]);
        // Times in the file are in hundredths, so a logged 12345 ms may come back as 12340 or
        // 12350; up to 10 ms are allowed. The signed casts keep the difference right when the
        // file's time is the smaller one.
        if (r->id != l.id || r->lap != l.lap || placesOf(*r) != places || qAbs(qint64(r->time) - qint64(l.time)) > 10)
            fail(QStringLiteral("%1: key %2 is %3 lap %4 places %5 at %6, expected %7 lap %8 places %9 at %10")
                     .arg(fileName)
                     .arg(l.index)
                     .arg(r->id)
                     .arg(r->lap)
                     .arg(placesText(placesOf(*r)))
                     .arg(r->time)
                     .arg(l.id)
                     .arg(l.lap)
                     .arg(placesText(places))
                     .arg(l.time));
    }

    // Filled in with or without failures; only a missing activity log returns earlier and leaves
    // the caller's text as it was.
    summary = QStringLiteral("%1 tags sent, %2 records taken (%3 laps of %4 runners, %5 stray tags); "
                             "%6 records' group places differ from the whole race's count, as a pass ahead of them in "
                             "their group (smaller wave time) joined after them")
                  .arg(m_sent)
                  .arg(logged.size())
                  .arg(m_laps)
                  .arg(m_runners)
                  .arg(m_strays)
                  .arg(placedLaterEarlier);
    return failures.join(QLatin1Char('\n'));
}
