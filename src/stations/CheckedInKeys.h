#pragma once

// The keys of a check-in list's members, kept as the list changes, so that
// "is this member checked in" is a look-up rather than a pass over the list.

#include "members/vlmMemberData.h"

#include <QHash>
#include <QList>
#include <QString>

#include <array>

// The checked-in keys by the field a member is compared on: its tag, else
// its GUID, else its number. A copy is cheap (shared until either changes)
// and answers for the list as it stood when copied.
class TCheckedInSet
{
  public:
    // As the checked-in list's own rule: the first key the member has must
    // be some entry's value of that field, compared exactly.
    bool operator()(const s_member_data &member) const;

  private:
    friend class TCheckedInKeys;
    // Key -> how many entries hold it; empty keys are never filed.
    std::array<QHash<QString, int>, 3> m_counts;
};

// The set kept in step with a list of entries. The entries are shared
// records that others edit in place (the member store's own records), so
// each entry's keys are remembered as they were filed: Sync finds an entry
// whose keys changed by their texts' identity, without hashing a key that
// did not.
class TCheckedInKeys
{
  public:
    // The fields in the order the rule tries them.
    static constexpr std::array<QString s_member_data::*, 3> Fields{&s_member_data::rfid, &s_member_data::guid,
                                                                    &s_member_data::membershipnumber};

    // Brings the set in step with `entries` however they changed since:
    // appended, dropped, replaced, or their keys edited in place.
    void Sync(const QList<s_member_data_ptr> &entries);
    // Files one entry appended to the list the set is in step with.
    void Append(const s_member_data_ptr &entry);
    void Clear();
    const TCheckedInSet &Set() const { return m_set; }

  private:
    using Keys = std::array<QString, 3>;
    static Keys keysOf(const s_member_data_ptr &entry);
    void file(const Keys &keys);
    void unfile(const Keys &keys);
    TCheckedInSet m_set;
    // Each entry's keys as filed, in list order.
    QList<Keys> m_filed;
};
