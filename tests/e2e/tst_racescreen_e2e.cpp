#include "TestSupport.h"
#include "UnitSimulator.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "radio/RadioMessageCodes.h"
#include "radio/Unitdata.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QtEndian>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

constexpr qint32 StarterSerial = 5100;
constexpr qint32 FirstGateSerial = 5201;

template <typename F> bool waitFor(F done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// An X window dump (ZPixmap, 24 or 32 bits a pixel) as an image.
QImage readXwd(const QByteArray &data)
{
    if (data.size() < 100)
        return QImage();
    auto field = [&data](int n) { return qFromBigEndian<quint32>(data.constData() + 4 * n); };
    const quint32 headerSize = field(0), format = field(2), width = field(4), height = field(5);
    const quint32 byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
    const quint32 redMask = field(14), greenMask = field(15), blueMask = field(16), colours = field(19);
    const qint64 pixels = qint64(headerSize) + qint64(colours) * 12;
    if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0 || width > 10000 ||
        height > 10000 || pixels + qint64(bytesPerLine) * height > data.size())
        return QImage();
    auto shiftOf = [](quint32 mask) {
        int s = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++s;
        }
        return s;
    };
    QImage image(int(width), int(height), QImage::Format_RGB32);
    const int bytes = int(bitsPerPixel / 8);
    for (quint32 y = 0; y < height; ++y) {
        const uchar *line = reinterpret_cast<const uchar *>(data.constData()) + pixels + qint64(y) * bytesPerLine;
        for (quint32 x = 0; x < width; ++x) {
            const uchar *p = line + x * bytes;
            quint32 v = 0;
            for (int b = 0; b < bytes; ++b)
                v |= quint32(p[b]) << (byteOrder == 0 ? 8 * b : 8 * (bytes - 1 - b));
            image.setPixel(int(x), int(y),
                           qRgb(int((v & redMask) >> shiftOf(redMask)), int((v & greenMask) >> shiftOf(greenMask)),
                                int((v & blueMask) >> shiftOf(blueMask))));
        }
    }
    return image;
}

} // namespace

// The real program on a virtual X display, driven by clicks as a user drives
// it: start-up ends on the race screen, which is drawn, and its close button
// asks and ends the program.
class TestRaceScreenE2E : public QObject
{
    Q_OBJECT

    UnitSimulator *sim = nullptr;
    QProcess *xvfb = nullptr;
    QProcess *program = nullptr;
    QString display;
    QByteArray err;
    QString windowId;

    static QString programPath() { return qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/src/velmora"); }
    static QString home() { return TestSupport::homePath(); }

    QString run(const QString &tool, const QStringList &args, bool *ok = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
        p.start(tool, args);
        const bool finished = p.waitForFinished(20000);
        if (ok)
            *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }

    QString xdotool(const QStringList &args, bool *ok = nullptr) { return run(QStringLiteral("xdotool"), args, ok); }

    // The window's top-left corner on the screen.
    QPoint windowOrigin()
    {
        QPoint origin;
        for (const QString &line : xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), windowId})
                                       .split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("X=")))
                origin.setX(line.mid(2).toInt());
            else if (line.startsWith(QLatin1String("Y=")))
                origin.setY(line.mid(2).toInt());
        }
        return origin;
    }

    // A left click at a point of the race window.
    void click(const QPoint &at)
    {
        const QPoint p = windowOrigin() + at;
        bool ok = false;
        xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}, &ok);
        QVERIFY(ok);
        xdotool({QStringLiteral("click"), QStringLiteral("1")}, &ok);
        QVERIFY(ok);
    }

    void key(const QString &name)
    {
        bool ok = false;
        xdotool({QStringLiteral("key"), name}, &ok);
        QVERIFY(ok);
    }

    QList<HubSimulator::Transmit> toStarter(quint8 type) const
    {
        QList<HubSimulator::Transmit> out;
        for (const HubSimulator::Transmit &t : sim->unitMessages(StarterSerial))
            if (t.message.type == type)
                out << t;
        return out;
    }

    int hubMessages(quint8 type) const
    {
        int n = 0;
        for (const HubSimulator::Transmit &t : sim->transmits())
            if (t.message.type == type && t.message.destination == 0)
                ++n;
        return n;
    }

    static void setRegistry(const QString &name, qint32 value, const QString &subKey = QString())
    {
        QVERIFY(RegistryWriteInteger(subKey, name, value));
    }

    // A remembered unit of the settings store, on its lane.
    static void rememberUnit(int slot, const UnitSimulator::Unit &unit, quint8 laneOrder)
    {
        s_unit_data u = BlankUnitRecord;
        u.type = unit.type;
        u.serial = unit.serial;
        u.MY_address = unit.address16;
        u.version = unit.version;
        u.lane_order = laneOrder;
        u.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE | UNIT_FLAG_REMEMBERED;
        std::copy_n(unit.address64.constData(), std::min<qsizetype>(8, unit.address64.size()), u.address64.begin());
        QVERIFY(RegistryWriteUnit(RegSubKeyUnits, QStringLiteral("Unit[%1]").arg(slot), u));
    }

    // Files below the documents folder that hold `text`.
    static QStringList filesHolding(const QByteArray &text)
    {
        QStringList out;
        QDirIterator it(home() + QStringLiteral("/Documents"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String(".log")) || path.contains(QLatin1String("activity_log")))
                continue;
            QFile f(path);
            if (f.size() < 4 * 1024 * 1024 && f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
                out << path;
        }
        return out;
    }

  private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        xvfb = new QProcess(this);
        xvfb->start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY2(xvfb->waitForStarted(), "Xvfb is not installed");
        QVERIFY(waitFor([this] { return xvfb->canReadLine() || xvfb->state() != QProcess::Running; }, 30000));
        const QByteArray number = xvfb->readLine().trimmed();
        QVERIFY2(!number.isEmpty(), "Xvfb gave no display");
        display = QStringLiteral(":") + QString::fromLatin1(number);
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
    }

    void cleanupTestCase()
    {
        if (program && program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(10000);
        }
        if (xvfb) {
            xvfb->terminate();
            if (!xvfb->waitForFinished(10000))
                xvfb->kill();
        }
    }

    void startUpEndsOnTheRaceScreenAndItsCloseButtonEndsTheProgram()
    {
        // The settings a centre timing sprints on four lanes would have.
        RegistryStore::instance().setLocation(QString());
        setRegistry(QStringLiteral("Show Pack Setup"), 0, QStringLiteral("RFID"));
        setRegistry(QStringLiteral("RFID Layout"), 0, QStringLiteral("RFID"));
        setRegistry(QStringLiteral("Start Lane"), 1);
        setRegistry(QStringLiteral("Number of Lanes"), 4);
        setRegistry(QStringLiteral("Start Ignore Period"), 0);
        setRegistry(QStringLiteral("Remember Units"), 1);
        setRegistry(QStringLiteral("Serial Port"), 201);
        rememberUnit(0, sim->addUnit(StarterSerial, UnitSimulator::StartDevice, "Starter"), 0);
        for (int lane = 0; lane <= 4; ++lane)
            rememberUnit(lane + 1, sim->addUnit(FirstGateSerial + lane, UnitSimulator::Gate, "Gate"), quint8(lane));
        QVERIFY(RegistryStore::instance().flush());

        const QString answers = home() + QStringLiteral("/answers.txt");
        QFile a(answers);
        QVERIFY(a.open(QIODevice::WriteOnly));
        a.write("Centre ID and Password=Cancel\nAre you sure you want to exit?=Yes\n");
        a.close();

        program = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("VELMORA_SERIAL_PORTS"), sim->devicePath());
        env.insert(QStringLiteral("VELMORA_DIALOG_ANSWERS"), answers);
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmora.startup.info=true"));
        program->setProcessEnvironment(env);
        connect(program, &QProcess::readyReadStandardError, this, [this] { err += program->readAllStandardError(); });
        program->start(programPath(), {});
        QVERIFY(program->waitForStarted());

        // Start-up ends on the race screen.
        QVERIFY2(waitFor([this] { return err.contains("velmora.startup: shown:"); }, 60000), err.constData());
        QVERIFY2(err.contains("shown: race screen"), err.constData());
        QVERIFY(waitFor(
            [this] {
                windowId = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    QStringLiteral("^Velmora$")})
                               .section(QLatin1Char('\n'), 0, 0);
                return !windowId.isEmpty();
            },
            20000));

        // A picture of the race screen, kept in the build folder.
        const QString dump = home() + QStringLiteral("/racescreen.xwd");
        bool ok = false;
        run(QStringLiteral("xwd"), {QStringLiteral("-id"), windowId, QStringLiteral("-out"), dump}, &ok);
        QVERIFY(ok);
        QFile dumpFile(dump);
        QVERIFY(dumpFile.open(QIODevice::ReadOnly));
        const QImage shot = readXwd(dumpFile.readAll());
        QCOMPARE(shot.size(), QSize(1100, 585));
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 3)
            for (int x = 0; x < shot.width(); x += 3)
                colours.insert(shot.pixel(x, y));
        QVERIFY2(colours.size() > 20, "the race screen is blank");
        QVERIFY(shot.save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/racescreen.png")));

        // The close button asks, switches the units off and ends the program.
        click(QPoint(1100 - 25, 25));
        QVERIFY2(waitFor([this] { return program->state() == QProcess::NotRunning; }, 60000), err.constData());
        QCOMPARE(program->exitCode(), 0);
    }
};

VELMORA_TEST_MAIN(TestRaceScreenE2E)
#include "tst_racescreen_e2e.moc"
