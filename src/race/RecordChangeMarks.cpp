#include "race/RecordChangeMarks.h"

#include "race/RaceData.h"

#include <algorithm>
#include <mutex>

namespace RecordChangeMarks {

namespace {

struct Log
{
    std::mutex mutex;
    std::vector<const s_RFID_trigger_data *> entries;
    std::uint64_t first = 0; // the number of entries[0]
    std::vector<Reader *> readers;
};

// A reader that is not read for long (a slot that stopped ticking) does not
// let the log grow without end: past this many entries it is dropped, and
// every reader still behind compares all its records at its next read.
constexpr size_t kLongestLog = size_t(1) << 20;

Log &log()
{
    static Log instance;
    return instance;
}

} // namespace

struct ReaderAccess
{
    static std::uint64_t &at(Reader &r) { return r.m_at; }
    static bool &all(Reader &r) { return r.m_all; }
    static bool &order(Reader &r) { return r.m_order; }
};

namespace {

std::uint64_t furthestReader(const Log &l)
{
    std::uint64_t at = 0;
    for (Reader *r : l.readers)
        at = std::max(at, ReaderAccess::at(*r));
    return at;
}

void append(Log &l, const s_RFID_trigger_data *record)
{
    if (l.entries.size() >= kLongestLog) {
        const std::uint64_t end = l.first + l.entries.size();
        for (Reader *r : l.readers)
            if (ReaderAccess::at(*r) < end) {
                ReaderAccess::all(*r) = true;
                ReaderAccess::at(*r) = end;
            }
        l.entries.clear();
        l.first = end;
    }
    l.entries.push_back(record);
    if (record)
        record->changeMark.entry = l.first + l.entries.size(); // its number plus one
}

} // namespace

void mark(const s_RFID_trigger_data &record)
{
    Log &l = log();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (l.readers.empty())
        return;
    // Still logged and unread by every reader: that entry answers for this change too.
    const std::uint64_t entry = record.changeMark.entry;
    if (entry != 0 && entry - 1 >= furthestReader(l) && entry - 1 >= l.first &&
        l.entries[size_t(entry - 1 - l.first)] == &record)
        return;
    append(l, &record);
}

void markAll()
{
    Log &l = log();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (!l.readers.empty())
        append(l, nullptr);
}

void markOrder()
{
    Log &l = log();
    std::lock_guard<std::mutex> lock(l.mutex);
    for (Reader *r : l.readers)
        ReaderAccess::order(*r) = true;
}

Reader::Reader()
{
    Log &l = log();
    std::lock_guard<std::mutex> lock(l.mutex);
    m_at = l.first + l.entries.size();
    l.readers.push_back(this);
}

Reader::~Reader()
{
    Log &l = log();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.readers.erase(std::remove(l.readers.begin(), l.readers.end(), this), l.readers.end());
    if (l.readers.empty()) {
        l.first += l.entries.size();
        l.entries.clear();
    }
}

Reader::Marks Reader::take()
{
    Log &l = log();
    std::lock_guard<std::mutex> lock(l.mutex);
    const std::uint64_t end = l.first + l.entries.size();
    Marks marked;
    marked.records.reserve(size_t(end - m_at));
    for (auto e = l.entries.begin() + std::ptrdiff_t(m_at - l.first); e != l.entries.end(); ++e) {
        if (*e)
            marked.records.push_back(*e);
        else
            marked.all = true;
    }
    m_at = end;
    marked.all = marked.all || m_all;
    marked.order = m_order;
    m_all = m_order = false;
    // What every reader has read goes, once it is worth the move.
    std::uint64_t slowest = end;
    for (Reader *r : l.readers)
        slowest = std::min(slowest, ReaderAccess::at(*r));
    const size_t done = size_t(slowest - l.first);
    if (done >= 1024 && done * 2 >= l.entries.size()) {
        l.entries.erase(l.entries.begin(), l.entries.begin() + std::ptrdiff_t(done));
        l.first = slowest;
    }
    return marked;
}

} // namespace RecordChangeMarks
