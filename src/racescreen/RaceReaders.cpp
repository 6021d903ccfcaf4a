/*
 * Turns the antenna state of three reader positions into warning labels and routes queued tags and
 * sender numbers by the same three lists. Warnings are polled: a repeating timer copies each R2000
 * reader's fault flags into the shared fault table, combines them with the enable table and
 * rewrites the labels. The enables start all false, so no warning can show until SyncAntennaChecks
 * has filled them from the settings.
 */
#include "racescreen/RaceReaders.h"

#include "core/Registry.h"
#include "racescreen/RaceControlBar.h"
#include "rfid/RFIDReader.h"
#include "rfid/vlmRFIDR2000Interface.h"

#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTimer>

QString AntennaWarningText(int reader, const std::array<bool, 4> &enabled, const std::array<bool, 4> &fault)
{
    QStringList antennas;
    for (int a = 0; a < 4; ++a)
        if (enabled[size_t(a)] && fault[size_t(a)])
            antennas << QString::number(a + 1);
    if (antennas.isEmpty())
        return QString();
    // Antennas 1, 2 and 4 give "1, 2 and 4"; a single antenna stays bare, without the "and".
    QString list = antennas.last();
    if (antennas.size() > 1)
        list =
            antennas.mid(0, antennas.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + antennas.last();
    return QStringLiteral("Check Unit ") + QString::number(reader) + QStringLiteral("'s Antenna No. ") + list;
}

RaceReaders::RaceReaders(RaceReadersHost &host, QObject *parent) : QObject(parent), m_host(host) {}

void RaceReaders::CreateTimers()
{
    TimerAntenna = new QTimer(this);
    TimerAntenna->setInterval(240);
    connect(TimerAntenna, &QTimer::timeout, this, &RaceReaders::TimerAntennaTimer);
    TimerAntenna->start();
    TimerHideRFIDTag = new QTimer(this);
    // Left unstarted here. QTimer repeats by default, so its handler stops it to get one hide per
    // start.
    TimerHideRFIDTag->setInterval(7000);
    connect(TimerHideRFIDTag, &QTimer::timeout, this, &RaceReaders::TimerHideRFIDTagTimer);
}

quint8 RaceReaders::ReaderNumberOf(const QObject *sender) const
{
    // With no sender the loop matches nothing and 1 stands. An object listed under two positions
    // gets the higher number.
    quint8 reader = sender ? 0 : 1;
    for (int n = 0; n < int(LongRangeReaders.size()); ++n)
        if (sender && LongRangeReaders[size_t(n)].contains(sender))
            reader = quint8(n + 1);
    return reader;
}

// The lists hold plain pointers that the cast reads through, so an object must leave its list
// before it is destroyed. Objects of other types are skipped.
void RaceReaders::DeliverQueuedTags()
{
    for (const QList<QObject *> &readers : LongRangeReaders)
        for (QObject *o : readers)
            if (auto *reader = qobject_cast<TvlmRFIDReader *>(o))
                reader->DeliverQueuedTags();
}

// A position without an R2000 reader keeps its previous faults; with several, the last in the list
// decides.
void RaceReaders::UpdateAntennaWarnings()
{
    RaceControlBar *bar = m_host.ReaderBar();
    const std::array<QLabel *, 3> labels{bar->LabelCheckAntenna, bar->LabelCheckAntenna2, bar->LabelCheckAntenna3};
    for (int r = 0; r < 3; ++r) {
        // The faults are those the long-range R2000 reader of that position
        // reported; the flags live in the reader.
        for (QObject *o : std::as_const(LongRangeReaders[size_t(r)]))
            if (const auto *r2000 = qobject_cast<const TvlmRFIDR2000InterfaceForm *>(o))
                ReaderAntennaFault[size_t(r)] = r2000->AntennaFault;
        const QString text = AntennaWarningText(r + 1, ReaderAntennaEnabled[size_t(r)], ReaderAntennaFault[size_t(r)]);
        labels[size_t(r)]->setText(text);
        labels[size_t(r)]->setVisible(!text.isEmpty());
    }
}

// Without TRegForm the enables keep their earlier values.
void RaceReaders::SyncAntennaChecks()
{
    // The first long-range reader's enables come from the settings; the
    // second and third sets take them over. The screens' antenna boxes are
    // the settings and setup screens' own and follow the same settings.
    if (!TRegForm)
        return;
    const std::array<bool, 4> enabled{TRegForm->RFIDAntenna1, TRegForm->RFIDAntenna2, TRegForm->RFIDAntenna3,
                                      TRegForm->RFIDAntenna4};
    for (auto &reader : ReaderAntennaEnabled)
        reader = enabled;
}

void RaceReaders::TimerAntennaTimer()
{
    m_host.RedrawLinkButtons();
    // An antenna fault a reader reports shows within this tick.
    UpdateAntennaWarnings();
}

void RaceReaders::TimerHideRFIDTagTimer()
{
    RaceControlBar *bar = m_host.ReaderBar();
    bar->LabelRFIDIn->hide();
    bar->EditRFIDIn->hide();
    TimerHideRFIDTag->stop();
}
