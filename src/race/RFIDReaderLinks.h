#pragma once

#include <QtGlobal>

#include <functional>

// What the race engine asks of the long-range RFID readers. The readers live
// in a higher layer; their owner fills these at start-up. Empty ones do nothing.
struct s_rfid_reader_links
{
    // StartReadingAt on the three long-range readers of the model chosen in "RFID Module".
    std::function<void(qint32 startMs)> StartReading;
    // ClearSeenTags on the same three.
    std::function<void()> ClearSeenTags;
    // StopReading on the R2000, ZK105 and FDY-8100U readers (the "Integrated
    // Fixed" readers are left running).
    std::function<void()> StopReading;
    // SetStartTime on the chosen model's three readers.
    std::function<void(qint32 startMs)> SetStartTime;
    // ShiftStartTime on the R2000, ZK105 and FDY-8100U readers ("Integrated
    // Fixed" readers are never shifted).
    std::function<void(qint32 ms)> ShiftStartTime;
};

extern s_rfid_reader_links RFIDReaderLinks;
