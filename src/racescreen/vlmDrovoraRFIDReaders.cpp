// The race engine's calls into the long-range RFID readers: started with the
// race's start on the race clock, so that their tag times are race times.

#include "race/RFIDReaderLinks.h"
#include "racescreen/vlmDrovora.h"

void TvlmDrovoraForm::StartRFIDReaders(qint32 startMs)
{
    if (RFIDReaderLinks.StartReading)
        RFIDReaderLinks.StartReading(startMs);
    ClearReaderSeenTags();
}

void TvlmDrovoraForm::ClearReaderSeenTags()
{
    if (RFIDReaderLinks.ClearSeenTags)
        RFIDReaderLinks.ClearSeenTags();
}

void TvlmDrovoraForm::ResetRFIDReaders()
{
    if (RaceSlots[RACE_NEXT].racing)
        StartRFIDReaders(RaceSlots[RACE_NEXT].start_time);
    else if (RFIDReaderLinks.StopReading)
        RFIDReaderLinks.StopReading();
}
