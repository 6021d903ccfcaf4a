#pragma once

// The result rows of an upload of saved or just-saved races: the one place
// that turns a time record and the identifiers the web client found for it
// into the row the service takes, shared by the race screen's upload and
// the saved-events screen's, so that both send the same fields.

#include "race/RaceData.h"
#include "web/vlmWeb.h"

#include <functional>

class QWidget;

// What a row takes from its race rather than from the record.
struct TResultRowRace
{
    QString eventName; // the catalogue event's name
    QString heat;      // empty: "Heat" for the lookup
    QString division;
    QString raceNumber; // the race id, at most 8 characters
    QString dateText;   // "dd/MM/yyyy": the date of an event the service is to create
    QString raceTime;   // "raceTime" as sent
    qint32 heatNumber = 0;
    // "result" takes the wave time instead of the race time.
    bool waveResult = false;
    // The saved day whose caches the lookup reads; empty for today's.
    QString lookupDay;
};

// The lookup state one upload shares between its rows: the age and gender
// pairs whose results it was allowed to download, and the batch flags.
struct TResultRowBatch
{
    QList<s_uploaded_age_gender> fetchedPairs;
    // Set: no download until a record brings a new pair.
    TLookupBatchPtr lookup = std::make_shared<TLookupBatch>(TLookupBatch{true, false});
};

enum class TResultRowOutcome {
    Found,    // identifiers found: the row is to be posted, the record marked uploaded
    NotFound, // no identifiers (or no member): the row is listed, not posted
    Offline,  // the day's event list could not be fetched: stop building rows
};

// Seconds with three decimals of which the last is always 0 ("65.430").
QString ResultSecondsText(quint32 ms);

// The row of a record whose identifiers (and handicap set-up) were found.
s_event_data FillResultRow(const s_RFID_trigger_data &record, const TResultRowRace &race, const TResultGuids &ids,
                           const QString &memberGuid);

// Looks the record's member and identifiers up (downloading at most once per
// new age and gender pair of the batch) and builds its row. On Found the
// record's uploaded mark is set. `done` runs from the event loop.
using TResultRowDone = std::function<void(TResultRowOutcome outcome, const s_event_data &row)>;
void BuildResultRowFor(const TriggerRef &record, const TResultRowRace &race,
                       const std::shared_ptr<TResultRowBatch> &batch, TResultRowDone done);

// The results of one event of a day's list into today's results (the
// handicap downloads of the race and saved-events screens); a failure
// leaves that event's results as they were.
void FetchTodayEventResults(const s_event_guids &event, TWebCallback done);

// The question after the service could not be reached; Yes turns off
// "Auto Web Upload" and "Start Line Process".
void AskToTurnOffOnlineFunctions(QWidget *parent);
