#include "racescreen/RFIDTagIntake.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

TRFIDTagIntake::TRFIDTagIntake(TakeTag take, QObject *parent) : QObject(parent), m_take(std::move(take))
{
    m_turn = new QTimer(this);
    m_turn->setSingleShot(true);
    m_turn->setInterval(0);
    connect(m_turn, &QTimer::timeout, this, &TRFIDTagIntake::NextTurn);
    m_clock.start();
}

void TRFIDTagIntake::Receive(QObject *sender, const QByteArray &tag, quint32 time, quint8 antenna, quint8 reader)
{
    s_waiting_tag t{sender, tag, time, antenna, reader};
    // Behind waiting tags, inside another tag's taking (a question asked
    // mid-way lets events run) or past the turn's slice: wait for a turn.
    if (!m_waiting.isEmpty() || m_taking || m_spentMs >= SliceMs) {
        m_waiting.append(std::move(t));
    } else {
        const qint64 from = m_clock.elapsed();
        Take(t);
        m_spentMs += m_clock.elapsed() - from;
    }
    if (!m_turn->isActive())
        m_turn->start(0);
}

void TRFIDTagIntake::Take(const s_waiting_tag &t)
{
    m_taking = true;
    m_take(t.sender.data(), t.tag, t.time, t.antenna, t.reader);
    m_taking = false;
}

void TRFIDTagIntake::NextTurn()
{
    m_spentMs = 0;
    // A taking of all waiting tags takes them in its own turns and starts
    // these again once it has ended.
    if (m_takingAll)
        return;
    if (m_taking) {
        // Called from inside a taking: the rest waits until it has ended.
        m_turn->start(10);
        return;
    }
    TakeWaiting(SliceMs);
    if (!m_waiting.isEmpty())
        m_turn->start(0);
}

void TRFIDTagIntake::TakeWaiting(qint64 budgetMs)
{
    const qint64 from = m_clock.elapsed();
    int taken = 0;
    while (!m_waiting.isEmpty() && !m_taking && (budgetMs < 0 || taken == 0 || m_clock.elapsed() - from < budgetMs)) {
        const s_waiting_tag t = m_waiting.takeFirst();
        Take(t);
        ++taken;
    }
    m_spentMs += m_clock.elapsed() - from;
}

bool TRFIDTagIntake::TakeAllInTurns()
{
    if (m_takingAll)
        return false;
    m_takingAll = true;
    qsizetype left = m_waiting.size();
    while (left > 0 && !m_taking) {
        // Tags this turn took as they came count against its slice: a turn
        // already spent lets the event loop run before the first slice.
        if (m_spentMs >= SliceMs) {
            m_spentMs = 0;
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            continue;
        }
        const qint64 from = m_clock.elapsed() - m_spentMs;
        do {
            const s_waiting_tag t = m_waiting.takeFirst();
            Take(t);
            --left;
        } while (left > 0 && !m_taking && m_clock.elapsed() - from < SliceMs);
        m_spentMs = 0;
        if (left > 0)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    m_takingAll = false;
    m_spentMs = 0;
    if (!m_waiting.isEmpty() && !m_turn->isActive())
        m_turn->start(0);
    return true;
}
