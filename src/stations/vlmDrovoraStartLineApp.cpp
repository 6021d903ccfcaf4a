// The start-line app's traffic as the race screen sees it. The computer-link
// receive function of the station network handles the app's data itself, so
// the race screen keeps nothing of it.

#include "race/vlmDrovora.h"

void TvlmDrovoraForm::HandleStartLineAppData(const quint8 *, int) {}

void TvlmDrovoraForm::HandleStartLineAppDone(const quint8 *, int) {}
