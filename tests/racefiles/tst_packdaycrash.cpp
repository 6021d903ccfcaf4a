#include "TestSupport.h"

#include "core/Registry.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <csignal>

// A writer killed at any moment while it rewrites the day file over and over
// leaves a day file that reads whole and holds every race whose save had
// returned.
class TestPackDayCrash : public QObject
{
    Q_OBJECT

    static QString writerProgram()
    {
        const QString build =
            qEnvironmentVariable("VELMORA_BUILD_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
        return build + QStringLiteral("/tools/packdaywriter");
    }

  private slots:
    void killedWriterLeavesAWholeDayFile()
    {
        TRegForm = new TTRegForm();
        TvlmDrovoraFileConsolidatorForm probe;
        const QString dayFile = probe.GetDayFilePath(QStringLiteral("12/12/2026"));
        QVERIFY(!dayFile.isEmpty());

        QRandomGenerator random(20261212);
        int next = 1;          // first race of the next run
        int confirmedUpTo = 0; // every race up to this one was reported saved
        for (int run = 0; run < 12; ++run) {
            QProcess writer;
            writer.setProcessChannelMode(QProcess::SeparateChannels);
            writer.start(writerProgram(), {QString::number(next), QStringLiteral("1000"), QStringLiteral("40")});
            QVERIFY2(writer.waitForStarted(10000), qPrintable(writer.errorString()));

            // Kill after a random number of reported saves and a random
            // fraction of the next one.
            const int savesBeforeKill = int(random.bounded(1, 4));
            int seen = 0;
            QDeadlineTimer deadline(60000);
            while (seen < savesBeforeKill && !deadline.hasExpired()) {
                if (!writer.canReadLine() && !writer.waitForReadyRead(100))
                    continue;
                while (writer.canReadLine()) {
                    const QByteArray line = writer.readLine().trimmed();
                    QVERIFY2(line.startsWith("saved "), line.constData());
                    confirmedUpTo = line.mid(6).toInt();
                    ++seen;
                }
            }
            QVERIFY2(seen >= savesBeforeKill, "the writer reported no saves");
            QThread::usleep(random.bounded(0, 20000));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(10000));
            // Saves that returned before the kill but were not read yet.
            while (writer.canReadLine()) {
                const QByteArray line = writer.readLine().trimmed();
                if (line.startsWith("saved "))
                    confirmedUpTo = line.mid(6).toInt();
            }

            TvlmDrovoraFileConsolidatorForm reader;
            auto entry = std::make_shared<s_file_info>();
            entry->filePath = dayFile;
            const RaceListRef list = reader.LoadRaceFile(entry);
            QVERIFY(list);
            QSet<QString> ids;
            for (const RaceInfoRef &race : list->races) {
                QCOMPARE(race->timeRecords.size(), 40);
                QCOMPARE(race->timeRecords.at(0)->athlete, QStringLiteral("Runner, number 1"));
                ids.insert(race->raceId);
            }
            for (int n = 1; n <= confirmedUpTo; ++n)
                QVERIFY2(ids.contains(QStringLiteral("R%1").arg(n, 4, 10, QLatin1Char('0'))),
                         qPrintable(QStringLiteral("race %1 lost after run %2").arg(n).arg(run)));
            // Every block of the file was read whole.
            QCOMPARE(QFile(dayFile).size() > 0, true);
            QByteArray bytes;
            {
                QFile f(dayFile);
                QVERIFY(f.open(QIODevice::ReadOnly));
                bytes = f.readAll();
            }
            QCOMPARE(int(bytes.count("HV File Data End,\r\n")), int(list->races.size()));
            QVERIFY(bytes.endsWith("HV File Data End,\r\n"));
            next = qMax(next, confirmedUpTo + 1);
            // A save that may have landed without being reported is saved
            // again by the next run: its id then replaces, never duplicates.
        }
        QVERIFY(confirmedUpTo >= 12);
        delete TRegForm;
        TRegForm = nullptr;
    }
};

VELMORA_TEST_MAIN(TestPackDayCrash)
#include "tst_packdaycrash.moc"
