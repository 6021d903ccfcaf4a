// Event texts of the CURRENT race, as titles and race files name them.
#include "racescreen/vlmDrovora.h"

QString TvlmDrovoraForm::GetCurrentEventName() const
{
    return Records->GetEventName(s_RFID_trigger_data{});
}
