// The shared race services offer the core's ordinal suffixes to the screens
// and printouts that place finishers.
#include "radio/vlmSharedRace.h"

#include "core/TimeText.h"

QString TvlmSharedRaceForm::GetOrdinalSuffix(int n)
{
    return ::GetOrdinalSuffix(n);
}

void TvlmSharedRaceForm::AppendOrdinalSuffix(QString &text)
{
    ::AppendOrdinalSuffix(text);
}

QString TvlmSharedRaceForm::GetDayOrdinalSuffix(const QDateTime &date)
{
    return ::GetDayOrdinalSuffix(date);
}
