#pragma once

#include "race/RaceData.h"
#include "web/vlmWebData.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class WebEvents;
struct s_race_info;
struct s_gated_race_data;

// The identifier lookup of the web client: a result's event and result
// identifiers found in the day's lists, downloaded once per batch on a miss;
// the event keys and the age groups an upload has fetched; and a saved race's
// times written back into today's cached results. Reaches the lists and
// their downloads only through the client's WebEvents.
class WebResultLookup : public QObject
{
    Q_OBJECT
  public:
    WebResultLookup(WebEvents &events, QObject *parent);

    enum class TListPair { Today, Day };
    // "Heat" for an empty heat, then "_" and the division unless the heat
    // already ends so.
    static QString JoinHeatAndDivision(const QString &heat, const QString &division);
    static std::optional<s_event_guids> FindEvent(const QList<s_event_guids> &list, const QString &eventType,
                                                  const QString &heat, const QString &division, const QString &age,
                                                  const QString &gender);
    std::optional<s_event_guids> FindEventForToday(const QString &eventType, const QString &heat,
                                                   const QString &division, const QString &age,
                                                   const QString &gender) const;
    std::optional<s_event_guids> FindEventForDay(const QString &eventType, const QString &heat, const QString &division,
                                                 const QString &age, const QString &gender) const;
    static bool FindResultGuids(const QList<s_event_result_guids> &list, const QString &eventType, const QString &heat,
                                const QString &division, const QString &memberGuid, const QString &membershipNumber,
                                TResultGuids &found);
    // Searches the pair's lists; on the batch's first miss downloads the
    // event's results (and the event list first when the event is unknown).
    // `done` runs from the event loop.
    void FindOrFetchResultGuids(TListPair pair, const QString &eventType, const QString &heat, const QString &division,
                                const QString &memberGuid, const QString &membershipNumber, const QString &age,
                                const QString &gender, TLookupBatchPtr batch, TLookupCallback done);
    void GetResultGuids(const QString &eventType, const QString &heat, const QString &division,
                        const QString &memberGuid, const QString &membershipNumber, const QString &age,
                        const QString &gender, TLookupBatchPtr batch, TLookupCallback done);
    void GetResultGuidsForRaceUpload(const QString &eventType, const QString &heat, const QString &division,
                                     const QString &memberGuid, const QString &membershipNumber, const QString &age,
                                     const QString &gender, TLookupBatchPtr batch, TLookupCallback done);
    void GetResultGuidsForGatedUpload(const QString &eventType, const QString &dateText, const QString &heat,
                                      const QString &division, const QString &memberGuid,
                                      const QString &membershipNumber, const QString &age, const QString &gender,
                                      TLookupBatchPtr batch, TLookupCallback done);
    void GetResultGuidsForSavedRace(const QString &eventType, const QString &dateText, const QString &heat,
                                    const QString &division, const QString &memberGuid, const QString &membershipNumber,
                                    const QString &age, const QString &gender, TLookupBatchPtr batch,
                                    TLookupCallback done);
    void GetResultGuidsForSavedUpload(const QString &eventType, const QString &dateText, const QString &heat,
                                      const QString &division, const QString &memberGuid,
                                      const QString &membershipNumber, const QString &age, const QString &gender,
                                      TLookupBatchPtr batch, TLookupCallback done);
    // Loads the day caches of the date (normalised) unless that day is loaded.
    void SelectDay(const QString &dateText);

    // ---- event keys and uploaded groups ----
    static void SplitEventKey(const QString &key, QString &first, QString &second);
    static QString GetEventPartOfKey(const QString &key);
    static QString GetHeatPartOfKey(const QString &key);
    static bool IsNewAgeGender(const QList<s_uploaded_age_gender> *list, const QString &age, const QString &gender);
    static void AddAgeGender(QList<s_uploaded_age_gender> *list, const QString &age, const QString &gender);

    // ---- a saved race's times into today's cached results ----
    // Writes the wave times of a saved race's records into today's cached
    // results of their events (nothing is downloaded), then rewrites today's
    // results.dat. A record is matched by its member GUID (guid), number
    // (id), age group and gender.
    void UpdateTodayResultsFromRace(const QString &eventType, const QString &heat, const QString &division,
                                    const QList<s_RFID_trigger_data> &records);
    // The same for a race as the race save wrote it (its event, heat,
    // division and time records).
    void UpdateTodayResultsFromRace(const s_race_info &race);
    // A gated race of the photo-finish import: each of lanes 1 to 20 with a
    // first time, written in the result format of its event.
    void UpdateTodayResultsFromGatedRace(const QString &eventType, const QString &heat, const QString &division,
                                         const s_gated_race_data &race);

  private:
    WebEvents &m_events;
    void FinishLookup(bool result, const TResultGuids &found, TLookupCallback done);
    // One record's wave time into today's cached results (the cache file is
    // rewritten by the caller once for all).
    void UpdateTodayResult(const QString &eventType, const QString &heat, const QString &division,
                           const s_RFID_trigger_data &record);
};
