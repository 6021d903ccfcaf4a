/*
 * Keeps path-keyed tables that decide when a file may be read: looks still being timed, looks
 * already taken, and looks that gave no race. A path first settles in m_seen; the caller's verdict
 * then moves it to m_taken or m_passed. A passed file whose look differs is forgotten and can
 * settle anew.
 */
#include "external/ResultFileWatch.h"

#include <QFileInfo>

TResultFileWatch::Look TResultFileWatch::LookAt(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

bool TResultFileWatch::IsSettled(const QString &path, const Look &look, qint64 nowMs)
{
    if (look.size < 0) {
        m_seen.remove(path);
        return false;
    }
    auto it = m_seen.find(path);
    if (it == m_seen.end() || !(it->look == look)) {
        // A change of size or write time restarts the quiet period: first seen at 5000 and
        // rewritten at 5600, a file settles at 6600, not 6000.
        m_seen.insert(path, {look, nowMs});
        return false;
    }
    return nowMs - it->stillSince >= QuietMs;
}

void TResultFileWatch::Taken(const QString &path, const Look &look)
{
    m_seen.remove(path);
    m_passed.remove(path);
    m_taken.insert(path, {look, false});
}

bool TResultFileWatch::ChangedSinceTaken(const QString &path, const Look &look)
{
    auto it = m_taken.find(path);
    if (it == m_taken.end() || it->told || it->look == look || look.size < 0)
        return false;
    it->told = true;
    return true;
}

void TResultFileWatch::Passed(const QString &path, const Look &look)
{
    m_seen.remove(path);
    m_passed.insert(path, look);
}

bool TResultFileWatch::ChangedSincePassed(const QString &path, const Look &look)
{
    auto it = m_passed.find(path);
    if (it == m_passed.end() || *it == look)
        return false;
    m_passed.erase(it);
    return true;
}

void TResultFileWatch::Clear()
{
    m_seen.clear();
    m_taken.clear();
    m_passed.clear();
}
