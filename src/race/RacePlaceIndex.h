#pragma once

// What placing a new record needs of a race, kept per group and updated per
// record: each member's records by time (latest time, in/out), the
// passing times per source and member key (laps), and the ordered wave times
// and latest times per place group (places). Texts are interned to numbers
// once per record, so a new record is placed with a few hash look-ups and
// binary searches instead of a walk over the race.
//
// The index answers as UpdateMemberLastTimeIn, NumberLapIn, CountPlacesIn and
// IsNewTriggerMember answer against the list it was filed from. It stays
// right only while every change of a listed record's fields goes through
// edit() (or a whole rebuild); debug builds recount and compare after every
// change to catch one that did not.

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <unordered_map>
#include <vector>

#include "race/RaceData.h"
#include "race/RaceTimes.h"

class RacePlaceIndex
{
  public:
    explicit RacePlaceIndex(const TriggerList *list = nullptr) : m_list(list) {}

    // Whether the index was filed from its list as the list stands now (same
    // length and last record) under these rules. A list assigned, cleared or
    // grown behind the index's back is filed again as a whole.
    bool isInSync(const PlaceRules &rules) const;
    void rebuild(const PlaceRules &rules);
    // Filed again as a whole at its next use.
    void invalidate()
    {
        settleLatestTimes();
        m_valid = false;
    }
    bool isValid() const { return m_valid; }

    // `record` has just joined the end of the list / just left it.
    void added(const TriggerRef &record);
    void removed(const s_RFID_trigger_data *record);
    bool contains(const s_RFID_trigger_data *record) const { return m_filed.contains(record); }
    // Changes a record's fields and files it again under its new groups.
    void edit(s_RFID_trigger_data &record, const std::function<void(s_RFID_trigger_data &)> &change);

    // As UpdateMemberLastTimeIn against the list, at a cost that does not
    // grow with the member's records: the record and those of its member
    // that are (or become) the member's latest are set and filed again at
    // once; the member's other records are placed by nothing their latest
    // time says, so theirs is written when settleLatestTimes() runs.
    void updateMemberLastTime(s_RFID_trigger_data &record);
    // A record of the member (id, athlete) with its greatest time; none when
    // no filed record has them.
    s_RFID_trigger_data *memberLatest(const QString &id, const QString &athlete) const;
    // Writes the latest time every record of a member still owes. A whole
    // rebuild and invalidate() settle first; a caller that reads the latest
    // time of records other than a member's latest settles before it.
    void settleLatestTimes();
    // The whole list's latest times are being set again (a recount): what
    // is owed is not written over them.
    void dropOwedLatestTimes();
    // As NumberLapIn against the list.
    void numberLap(s_RFID_trigger_data &record) const;
    // As CountPlacesIn against the list, under the rules the index was filed with.
    void countPlaces(s_RFID_trigger_data &record) const;
    // As IsNewTriggerMember against the list.
    bool isNewTriggerMember(const s_RFID_trigger_data &record) const;

    // What differs between this index and one filed afresh from the list;
    // empty when they agree. Debug builds run it after every change.
    QStringList differencesFromRecount() const;
    // Mismatches the debug check found since the index was made.
    int mismatches() const { return m_mismatches; }

  private:
    using Key = std::array<quint32, 7>;
    struct KeyHash
    {
        size_t operator()(const Key &k) const noexcept;
    };
    struct Filed
    {
        TriggerRef held; // a filed record outlives its list place until it is unfiled
        Key member{}, outrightMember{};
        std::array<Key, 3> laps{}; // by id, RFID tag, athlete; unused when not filed
        std::array<bool, 3> hasLap{};
        quint32 time = 0;
        quint32 source = 0;
        bool placeable = false;
        bool outright = false; // its member's latest
        quint32 latestTime = 0, waveTime = 0;
        Key overall{}, category{}, actual{}, gender{};
        bool operator==(const Filed &o) const;
    };
    // One member's records (same id and athlete).
    struct MemberGroup
    {
        // By time, equal times in the order filed: the latest are last.
        std::vector<std::pair<quint32, s_RFID_trigger_data *>> byTime;
        // Those filed as their member's latest (placeable, latest time = time).
        std::vector<s_RFID_trigger_data *> outright;
        // The latest time its records hold, or owe while `owed` is set.
        quint32 latest = 0;
        bool owed = false;
    };
    using Sorted = std::vector<quint32>;

    quint32 atom(const QString &text);
    quint32 atomIfKnown(const QString &text) const; // 0xFFFFFFFF: no record has it
    Filed makeFiled(const s_RFID_trigger_data &r);
    void file(const TriggerRef &record);
    void unfile(const s_RFID_trigger_data *record);
    void updateMemberLastTimes(s_RFID_trigger_data &record);
    void setLatest(s_RFID_trigger_data &record, quint32 value);
    void noteListState();
    void checkAgainstRecount(const char *after);
    static void insertSorted(Sorted &values, quint32 v);
    static void eraseSorted(Sorted &values, quint32 v);
    static quint32 below(const std::unordered_map<Key, Sorted, KeyHash> &groups, const Key &key, quint32 bound,
                         quint32 *greatest = nullptr);

    const TriggerList *m_list = nullptr;
    bool m_valid = false;
    PlaceRules m_rules;
    qsizetype m_count = 0;
    TriggerRef m_last; // held, so that its address is not reused
    int m_mismatches = 0;
    int m_editDepth = 0; // the check waits for the outermost change to end

    QHash<QString, quint32> m_atoms;
    QHash<quint32, quint32> m_foldedGender;
    // Node based: a filed record is large, and a hash that moved every one
    // of them at each doubling held the screen's thread for milliseconds
    // at the record that crossed it.
    std::unordered_map<const s_RFID_trigger_data *, Filed> m_filed;
    std::unordered_map<Key, MemberGroup, KeyHash> m_members;
    std::vector<Key> m_owed; // members whose records owe their latest time
    std::unordered_map<Key, Sorted, KeyHash> m_laps;
    std::unordered_map<Key, Sorted, KeyHash> m_outrightBySource, m_outrightByMember;
    std::unordered_map<Key, Sorted, KeyHash> m_overall, m_category, m_actual, m_gender;
};
