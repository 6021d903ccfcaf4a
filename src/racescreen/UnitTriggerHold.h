#pragma once

class TvlmDrovoraForm;

// A lane unit's trigger that comes while a race runs but cannot be timed yet
// (the unit's clock is not known again, as after a crash recovery, or the
// gates' clock synchronisation runs) waits instead of being lost: it is
// taken, in the order the triggers came, once its unit's clock is known and
// the synchronisation has ended. No race running any more drops them.
void TakeHeldUnitTriggers(TvlmDrovoraForm &form);
void ForgetHeldUnitTriggers(const TvlmDrovoraForm *form);
