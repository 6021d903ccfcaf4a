#pragma once

// Records of a race whose written fields change are marked here, so that the
// periodic backup compares only those with its last copies instead of every
// record of the race a few times a second. A mark is the record's address in
// a log that each reader (one per backed-up slot) reads on from where it
// stopped; a record still unread by every reader is not logged again, so a
// record written many times between two ticks costs one entry. Only what a
// race file's line holds needs a mark: a member's latest time (moved by
// every later time of the member), the grid's rows and the marks are not
// written. With no reader open a mark costs a check and nothing else.

#include <cstdint>
#include <memory>
#include <vector>

struct s_RFID_trigger_data;

namespace RecordChangeMarks {

// The record's written fields change (a mark just before the write does as
// well, as readers copy later on the same thread).
void mark(const s_RFID_trigger_data &record);
// Many records changed at once (a recount, a list read again): every reader
// compares every record of its list once.
void markAll();
// Records were inserted into a list before its end, removed or moved, or a
// list was replaced: every reader finds its list's records by address once.
// A record joining the end of a list needs no such mark: a reader takes the
// records past those it had as new.
void markOrder();

class Reader
{
  public:
    // Sees the marks made from now on.
    Reader();
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    struct Marks
    {
        std::vector<const s_RFID_trigger_data *> records; // in the order marked
        bool all = false;   // every record (markAll, or a log cut short)
        bool order = false; // markOrder
    };
    // The marks made since the last take.
    Marks take();

  private:
    friend struct ReaderAccess;
    std::uint64_t m_at = 0;
    bool m_all = false;   // the log was cut short before this reader read it
    bool m_order = false; // markOrder since the last take
};

} // namespace RecordChangeMarks
