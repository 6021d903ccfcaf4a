#pragma once

// Entering a member into a time record of a saved race: the questions asked
// first (by the "Warn Multiple", "Warn Unknown", "Warn Age Gender" and "Show
// Age Gender" settings) and filling the record from the member store.

#include "race/RaceData.h"

#include <QString>

class QWidget;

// A member the typed text names in the member store.
struct s_saved_member_found
{
    bool found = false;
    QString guid, rfid, number, name, age, gender, club, course, category;
    int waveNo = 0;
};

s_saved_member_found LookupSavedMember(const QString &typed);

// The questions, in order; false when one was answered No. `others` are the
// race's other records (the edited one left out); `ageBox` and `genderBox`
// the header's chosen age and gender (empty while their first entry is
// chosen).
bool ConfirmSavedMemberEntry(const QString &typed, const s_saved_member_found &member, const TriggerList &others,
                             const QString &ageBox, const QString &genderBox, QWidget *parent);

// The record takes the member the text names; for an unknown text the text
// itself as its ID (a whole number of 0 or more) or its name. The entry's
// course never changes.
void EnterSavedMember(s_RFID_trigger_data &record, const QString &typed);
