// The race screen's one-time set-up.
#include "race/vlmDrovora.h"

void TvlmDrovoraForm::InitialiseOnce()
{
    if (Initialised)
        return;
    Initialised = true;
}
