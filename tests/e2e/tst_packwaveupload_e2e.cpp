// A pack race in two waves on the real program, timed by its three
// long-range readers simulated on pseudo-terminals, results going to the
// stand-in of the results service on save. Runners alternate between the
// waves, so a wave-2 runner's faster wave time arrives after a slower wave-1
// runner's: the places as the times arrived are not the race's. Saved right after its stop, the race
// uploads the places of the whole race; its race file holds them, and the
// saved-events screen, which recounts the race when it shows it, uploads the
// same rows again. All are checked against a recount of the race written
// here from the ordering rules.

#include "PackRaceLoad.h"
#include "ReaderSimulator.h"
#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"
#include "WebStandIn.h"
#include "WidgetProbe.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;
using rfidsim::Model;
using rfidsim::ReaderSimulator;

namespace {

constexpr int Runners = 24;
constexpr int Laps = 2;
constexpr int TagsPerSecond = 20;
constexpr int RepeatTimeoutMs = 200;
constexpr quint32 Wave2StartMs = 1000; // as the member file gives it
// On the race screen: the event box and the saved-events button.
const QPoint EventBox(980, 121);
const QPoint SavedEventsButton(765, 25);

struct Placing
{
    quint32 lap = 0, waveTime = 0;
    quint16 overall = 0, actual = 0;
};

// The race recounted from its race times by the rules: a member's lap is one
// more than their earlier passings at the same place; the wave time runs
// from the member's wave start; the overall place counts the strictly
// faster placed results of the same place, lap, course and event, the actual
// place those of the same category, age and gender as well.
QList<Placing> recount(const TriggerList &list)
{
    QList<Placing> out;
    for (const TriggerRef &r : list) {
        Placing p;
        p.lap = 1;
        for (const TriggerRef &o : list)
            if (o != r && o->id == r->id && o->source == r->source && o->time < r->time)
                ++p.lap;
        const quint32 start = r->waveNo == 2 ? Wave2StartMs : 0;
        p.waveTime = r->time > start ? r->time - start : 0;
        out << p;
    }
    for (int i = 0; i < list.size(); ++i) {
        const s_RFID_trigger_data &r = *list[i];
        if (r.status != QLatin1String("OK") || out[i].waveTime == 0)
            continue;
        out[i].overall = out[i].actual = 1;
        for (int j = 0; j < list.size(); ++j) {
            const s_RFID_trigger_data &o = *list[j];
            if (j == i || o.status != QLatin1String("OK") || out[j].waveTime == 0 || o.source != r.source ||
                out[j].lap != out[i].lap || o.course != r.course || o.event != r.event ||
                out[j].waveTime >= out[i].waveTime)
                continue;
            ++out[i].overall;
            if (o.category == r.category && o.age == r.age && o.gender.compare(r.gender, Qt::CaseInsensitive) == 0)
                ++out[i].actual;
        }
    }
    return out;
}

} // namespace

class TestPackWaveUploadE2E : public QObject
{
    Q_OBJECT

    WebStandIn service;

    // Each posted row's place, actual place and result (the wave time, as
    // handicapped times are uploaded by default), by member number.
    QMap<QString, QString> postedRows() const
    {
        QMap<QString, QString> out;
        for (const WebStandIn::Request &post : service.requestsTo(QStringLiteral("events/posteventresult/"))) {
            const QJsonArray rows = QJsonDocument::fromJson(post.body)
                                        .object()
                                        .value(QStringLiteral("resultList"))
                                        .toObject()
                                        .value(QStringLiteral("resultObjectData"))
                                        .toArray();
            for (const QJsonValue &v : rows) {
                const QJsonObject row = v.toObject().value(QStringLiteral("memberResult")).toObject();
                out.insert(QString::number(row.value(QStringLiteral("memberNumber")).toInt()),
                           QStringLiteral("racePlace %1 position %2 result %3")
                               .arg(row.value(QStringLiteral("raceInfo"))
                                        .toObject()
                                        .value(QStringLiteral("racePlace"))
                                        .toVariant()
                                        .toString(),
                                    row.value(QStringLiteral("position")).toVariant().toString(),
                                    row.value(QStringLiteral("result")).toVariant().toString()));
            }
        }
        return out;
    }

  private slots:
    void waveRaceSavedAtItsStopUploadsThePlacesSavedEventsShows()
    {
        const QString missing = VirtualDesktop::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        QVERIFY2(QFile::exists(RealProgram::path()), qPrintable(RealProgram::path()));
        QVERIFY2(WidgetProbe::cannotRun().isEmpty(), qPrintable(WidgetProbe::cannotRun()));
        VirtualDesktop desktop;
        QVERIFY2(desktop.start(), "Xvfb gave no display");
        UnitSimulator hub(HubSimulator::Family24);
        QVERIFY2(hub.isOpen(), qPrintable(hub.errorString()));
        QList<ReaderSimulator *> readers;
        for (int r = 0; r < PackRaceLoad::Readers; ++r) {
            readers << new ReaderSimulator(Model::R2000, this);
            QVERIFY2(readers.last()->isOpen(), qPrintable(readers.last()->errorString()));
        }
        const quint16 port = service.start();
        QVERIFY(port != 0);
        service.setAnswer(QStringLiteral("events/posteventresult/"), WebStandIn::Answer::echoResultRows());

        PackRaceLoad race(desktop, hub, readers, Runners, RepeatTimeoutMs);
        QString error;
        QVERIFY2(race.prepare(error), qPrintable(error));
        // Results go to the service on save.
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("RFID Allow Upload"), 1));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Create Event"), 1));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Web Scheme"), QStringLiteral("http")));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Web Host"), QStringLiteral("127.0.0.1")));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Web Port"), port));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Centre GUID"),
                                    QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")));
        QVERIFY(RegistryStore::instance().flush());

        RealProgram program;
        WidgetProbe probe;
        probe.addTo(program);
        QString window;
        QVERIFY2(race.startRace(program, window, error, QStringLiteral("velmora.savedevents.info=true")),
                 qPrintable(error + QLatin1Char('\n') + program.log()));
        // The event, chosen before the first time comes in (choosing it
        // recounts the race): the first of the catalogue in the event box.
        const auto eventBox = [&](QString &shown) {
            ProbedWindow screen;
            const auto hasBox = [](const ProbedWindow &w) { return w.find(QStringLiteral("ComboBoxEvent")) >= 0; };
            if (!probe.waitForWindow(hasBox, screen, 20000))
                return false;
            shown = screen.widgets[screen.find(QStringLiteral("ComboBoxEvent"))].text;
            return true;
        };
        QString before;
        QVERIFY2(eventBox(before), "no event box on the race screen");
        QVERIFY(desktop.clickIn(window, EventBox));
        QVERIFY(desktop.key(QStringLiteral("Down")));
        QVERIFY(desktop.key(QStringLiteral("Return")));
        QString chosen;
        QVERIFY2(TestSupport::waitFor([&] { return eventBox(chosen) && !chosen.isEmpty() && chosen != before; }, 20000),
                 qPrintable(QStringLiteral("the event box shows \"%1\", before \"%2\"").arg(chosen, before)));
        // Runner after runner, 50 ms apart: each time is a time of its own.
        QVERIFY(race.sendLapsPaced(Laps, TagsPerSecond));
        QVERIFY2(race.waitForRecords(race.tagsSent(), 120000, error), qPrintable(error));
        QVERIFY2(race.stop(window, error), qPrintable(error));
        QVERIFY2(race.save(window, error), qPrintable(error));
        QVERIFY2(TestSupport::waitFor([&] { return postedRows().size() >= Runners; }, 60000),
                 qPrintable(QStringLiteral("%1 rows posted").arg(postedRows().size()) + program.log().right(3000)));
        const QMap<QString, QString> onSave = postedRows();
        QCOMPARE(onSave.size(), Runners);

        // The race file holds the laps and places of the recount.
        TvlmDrovoraFileConsolidatorForm reader;
        s_race_info saved;
        QVERIFY2(reader.ReadFirstRaceBlock(race.savedRacePath(), saved), qPrintable(race.savedRacePath()));
        QCOMPARE(saved.timeRecords.size(), Runners * Laps);
        const QList<Placing> expected = recount(saved.timeRecords);
        QMap<QString, QString> expectedRows;
        bool waveOrderDiffers = false;
        for (int i = 0; i < saved.timeRecords.size(); ++i) {
            const s_RFID_trigger_data &r = *saved.timeRecords[i];
            const Placing &e = expected[i];
            QVERIFY2(r.lap == e.lap && r.waveTime == e.waveTime && r.placeOverall == e.overall &&
                         r.placeActual == e.actual,
                     qPrintable(QStringLiteral("%1 at %2: lap %3 wave time %4 overall %5 actual %6; recount lap %7 "
                                               "wave time %8 overall %9 actual %10")
                                    .arg(r.id)
                                    .arg(r.time)
                                    .arg(r.lap)
                                    .arg(r.waveTime)
                                    .arg(r.placeOverall)
                                    .arg(r.placeActual)
                                    .arg(e.lap)
                                    .arg(e.waveTime)
                                    .arg(e.overall)
                                    .arg(e.actual)));
            // A runner's row is their final passing.
            if (e.lap == Laps)
                expectedRows.insert(r.id, QStringLiteral("racePlace %1 position %2 result %3")
                                              .arg(e.overall)
                                              .arg(e.actual)
                                              .arg(QString::number(e.waveTime / 1000.0)));
            // The fixture holds what it is for: a later arrival placed ahead.
            if (i > 0 && e.overall < expected[i - 1].overall && e.lap == expected[i - 1].lap)
                waveOrderDiffers = true;
        }
        QVERIFY2(waveOrderDiffers, "no runner of wave 2 arrived behind a slower runner of wave 1");
        QCOMPARE(onSave, expectedRows);

        // The saved-events screen shows the race (four steps down pass the
        // day-wide entries) and uploads it again: the same rows.
        service.clearRequests();
        QVERIFY(desktop.clickIn(window, SavedEventsButton));
        QString savedEvents;
        QVERIFY(TestSupport::waitFor(
            [&] { return !(savedEvents = desktop.windowNamed(QStringLiteral("Velmora Saved Events"))).isEmpty(); },
            30000));
        QVERIFY(TestSupport::waitFor([&] { return desktop.geometryOf(savedEvents).width() >= 1000; }, 20000));
        QVERIFY(desktop.focus(savedEvents));
        for (int i = 0; i < 4; ++i)
            QVERIFY(desktop.key(QStringLiteral("Down")));
        QVERIFY2(program.waitForLog("velmora.savedevents: race shown:", 20000), program.log().right(3000).constData());
        static const QRegularExpression at(QStringLiteral("actions: upload button at (\\d+) (\\d+)"));
        QPoint upload;
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         auto it = at.globalMatch(QString::fromUtf8(program.log()));
                         while (it.hasNext()) {
                             const QRegularExpressionMatch m = it.next();
                             upload = QPoint(m.captured(1).toInt(), m.captured(2).toInt());
                         }
                         return !upload.isNull();
                     },
                     20000),
                 program.log().right(3000).constData());
        QVERIFY(desktop.clickIn(savedEvents, upload));
        QVERIFY2(TestSupport::waitFor([&] { return postedRows().size() >= Runners; }, 60000),
                 qPrintable(QStringLiteral("%1 rows posted again").arg(postedRows().size())));
        QCOMPARE(postedRows(), onSave);
    }
};

VELMORA_TEST_MAIN(TestPackWaveUploadE2E)
#include "tst_packwaveupload_e2e.moc"
