#include "core/vlmLogging.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/UnitRecord.h"
#include "platform/PlatformClock.h"

#include <QCoreApplication>

#include <utility>

TvlmLog *vlmLog = nullptr;

namespace {

const QString Title = QStringLiteral("Velmora");
const QByteArray Header = "Application Name, Application Version, Log Date/Time, Log Type, Data,\r\n";

// An entry is one line: line breaks inside a text would split it.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

TvlmLog::TvlmLog(QObject *owner) : QObject(owner)
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(FlushDelayMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &TvlmLog::Flush);
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &TvlmLog::Flush);
}

TvlmLog::~TvlmLog()
{
    Flush();
    if (vlmLog == this)
        vlmLog = nullptr;
}

QString TvlmLog::LogFileName()
{
    return GetUserDataFolder() + QStringLiteral("activity_log.dat");
}

void TvlmLog::LogText(const QString &type)
{
    WriteEntry(type);
}

void TvlmLog::WriteEntry(const QString &type, const QStringList &items)
{
    static const QString version = QLatin1Char('V') + GetVersionFull();
    // One text built in place and made one line at once: entries come with
    // every time a race takes.
    const QString stamp = stampText();
    qsizetype length = Title.size() + version.size() + stamp.size() + type.size() + 4 + items.size();
    for (const QString &item : items)
        length += item.size();
    QString line;
    line.reserve(length);
    line += Title;
    line += QLatin1Char(',');
    line += version;
    line += QLatin1Char(',');
    line += stamp;
    line += QLatin1Char(',');
    line += type;
    line += QLatin1Char(',');
    for (const QString &item : items) {
        line += item;
        line += QLatin1Char(',');
    }
    QByteArray bytes = ToAnsi(oneLine(std::move(line)));
    bytes += "\r\n";

    const QString centre = TRegForm ? TRegForm->CentreName : QString();
    const QString season = TRegForm ? TRegForm->CentreSeason : QString();
    if (m_pending.isEmpty() || m_pending.last().centre != centre || m_pending.last().season != season) {
        // Entries gather in memory that was written out before: fresh
        // memory for every block, grown as it fills, costs a page fault on
        // each page, and those fall on the times being taken.
        QByteArray block = std::exchange(m_spareBlock, {});
        block.reserve(FlushBytes + 4096);
        m_pending.append({centre, season, std::move(block)});
    }
    m_pending.last().bytes.append(bytes.constData(), bytes.size());
    m_pendingBytes += bytes.size();
    if (m_pendingBytes >= FlushBytes)
        Flush();
    else if (!m_flushTimer.isActive() && !m_flushing)
        m_flushTimer.start();
}

void TvlmLog::Flush()
{
    // Waiting for a held file runs the event loop: a flush asked for
    // meanwhile leaves its entries to this one, which writes them after the
    // ones it took first.
    if (m_flushing)
        return;
    m_flushing = true;
    m_flushTimer.stop();
    while (!m_pending.isEmpty()) {
        QList<PendingLines> batches = std::exchange(m_pending, {});
        m_pendingBytes = 0;
        for (const PendingLines &batch : std::as_const(batches))
            appendLines(batch.centre, batch.season, batch.bytes);
        if (m_spareBlock.capacity() == 0) {
            m_spareBlock = std::move(batches.first().bytes);
            m_spareBlock.resize(0); // keeps its memory
        }
    }
    m_flushing = false;
}

void TvlmLog::appendLines(const QString &centre, const QString &season, const QByteArray &bytes)
{
    // The file stays open between flushes; each flush takes the file's lock
    // for its own write only, so another holder can still take it in
    // between. A log removed or replaced meanwhile is made again, header and
    // all, from a freshly worked-out path.
    if (File.IsOpen() && (centre != m_centre || season != m_season))
        File.Close();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!File.IsOpen()) {
            m_centre = centre;
            m_season = season;
            if (!File.OpenAppendShared(GetUserDataFolder(centre, season) + QStringLiteral("activity_log.dat")))
                return;
        }
        switch (File.AppendLocked(Header, bytes)) {
        case clFile::AppendResult::Written:
            return;
        case clFile::AppendResult::Replaced:
            File.Close();
            continue;
        case clFile::AppendResult::Held:
            return;
        case clFile::AppendResult::Failed:
            File.Close();
            return;
        }
    }
}

QString TvlmLog::stampText()
{
    // Worked out once a second: many entries share their second.
    const qint64 second = PlatformClock::nowMSecsSinceEpoch() / 1000;
    if (second != m_stampSecond || m_stamp.isEmpty()) {
        m_stampSecond = second;
        m_stamp = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    }
    return m_stamp;
}

QStringList TvlmLog::timeItems(const QString &source, const QString &date, const QString &race, const QString &lane,
                               const QString &id, const QString &name, const QString &age, const QString &gender,
                               const QString &time, const QString &status)
{
    return {QStringLiteral("Source: ") + source, QStringLiteral("Date: ") + date,     QStringLiteral("Race: ") + race,
            QStringLiteral("Lane: ") + lane,     QStringLiteral("ID: ") + id,         QStringLiteral("Name: ") + name,
            QStringLiteral("Age: ") + age,       QStringLiteral("Gender: ") + gender, QStringLiteral("Time: ") + time,
            QStringLiteral("Status: ") + status};
}

void TvlmLog::LogNewTime(const QString &source, const QString &date, const QString &race, const QString &lane,
                         const QString &id, const QString &name, const QString &age, const QString &gender,
                         const QString &time, const QString &status)
{
    WriteEntry(QStringLiteral("New Time"), timeItems(source, date, race, lane, id, name, age, gender, time, status));
}

void TvlmLog::LogEditTime(const QString &source, const QString &date, const QString &race, const QString &lane,
                          const QString &id, const QString &name, const QString &age, const QString &gender,
                          const QString &time, const QString &status)
{
    WriteEntry(QStringLiteral("Edit Time"), timeItems(source, date, race, lane, id, name, age, gender, time, status));
}

void TvlmLog::LogNewUnitTrigger(const s_unit_data *unit, qint32 time, quint8, quint16 tripTime)
{
    if (!unit)
        return;
    WriteEntry(QStringLiteral("New Unit Trigger"), {QStringLiteral("Serial: ") + QString::number(unit->serial),
                                                    QStringLiteral("Time: ") + QString::number(time),
                                                    QStringLiteral("Trip Time: ") + QString::number(tripTime)});
}

void TvlmLog::LogAlignmentWarning(const s_unit_data *unit, int lane)
{
    if (!unit)
        return;
    const auto beam = [unit](const char *name, quint8 bit) {
        return QLatin1String(name) + ((unit->beam_flags & bit) ? QLatin1String("good") : QLatin1String("miss"));
    };
    WriteEntry(QStringLiteral("Alignment warning"),
               {QStringLiteral("serial: ") + QString::number(unit->serial),
                QStringLiteral("lane: ") + QString::number(lane), beam("Top Beam: ", 0x80),
                beam("Top middle Beam: ", 0x40), beam("Bottom middle Beam: ", 0x20), beam("Bottom Beam: ", 0x10)});
}
