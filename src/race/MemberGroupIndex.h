#pragma once

// The race's member groups found by member number and made one per member
// GUID, at a big centre's size: the texts stay in the members and records,
// the tables hold positions.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include "race/RaceEngineRecords.h"

// Text -> the first position filed under it, for texts held elsewhere: one
// block of (hash, position) slots, open addressing, a hit checked against
// the text where it lives. Filing a list of 200,000 makes no text and no
// allocation per entry, as a QHash of copied keys would.
class TFirstTextTable
{
  public:
    // Room for `entries` positions; every earlier filing forgotten.
    void Reset(qsizetype entries);
    void Clear()
    {
        m_slots = {};
        m_filed = 0;
    }
    // Files `position` under `text` unless a position is filed under it
    // already; returns the position the text is filed under. `textAt(p)`
    // gives the text of a filed position p (null when it has none now).
    // More filings than the room made grow the table.
    template <class TextAt> int File(QStringView text, int position, TextAt textAt)
    {
        if (3 * (m_filed + 1) > 2 * m_slots.size())
            grow();
        const quint32 hash = quint32(qHash(text));
        for (qsizetype at = firstSlot(hash);; at = next(at)) {
            Slot &slot = m_slots[at];
            if (slot.position < 0) {
                slot = {hash, position};
                ++m_filed;
                return position;
            }
            if (slot.hash == hash && equal(textAt(slot.position), text))
                return slot.position;
        }
    }
    // The position filed under `text`; -1 when none.
    template <class TextAt> int Find(QStringView text, TextAt textAt) const
    {
        if (m_slots.isEmpty())
            return -1;
        const quint32 hash = quint32(qHash(text));
        for (qsizetype at = firstSlot(hash);; at = next(at)) {
            const Slot &slot = m_slots[at];
            if (slot.position < 0)
                return -1;
            if (slot.hash == hash && equal(textAt(slot.position), text))
                return slot.position;
        }
    }

  private:
    struct Slot
    {
        quint32 hash = 0;
        qint32 position = -1; // -1: empty
    };
    QList<Slot> m_slots;
    qsizetype m_filed = 0;
    // Twice the slots, every filing moved by its hash alone.
    void grow();
    qsizetype firstSlot(quint32 hash) const { return qsizetype((quint64(hash) * quint64(m_slots.size())) >> 32); }
    qsizetype next(qsizetype at) const { return at + 1 == m_slots.size() ? 0 : at + 1; }
    static bool equal(const QString *held, QStringView text) { return held && QStringView(*held) == text; }
};

// A number names the first group that has it, by its member or by one of
// its times. The members' numbers are filed as positions in one table; the
// times' numbers that differ from their member's, and the groups joined
// after the filing, in a hash.
class TMemberGroupIndex
{
  public:
    using Groups = QList<s_member_group>;
    // Every group of `groups` filed again.
    void Rebuild(const Groups &groups);
    void Clear();
    // The first group filed under `number`; -1 when none (an empty number
    // names no group).
    int Find(const QString &number, const Groups &groups) const;
    // Files `group` under `number` unless a group is filed under it.
    void File(const QString &number, int group, const Groups &groups);

  private:
    TFirstTextTable m_memberNumbers;
    QHash<QString, int> m_otherNumbers;
};

// One group per member, members sharing a GUID in the group of the first
// of them; a member without a GUID is a group of its own.
QList<s_member_group> GroupsOfMembers(const QList<s_member_data_ptr> &members);

// Puts a time in its member's group, the same steps for the race and for a
// saved race: the group filed under the time's own number; else the group
// of the member `findMember()` names for it (found by tag or GUID), filed
// now under the time's number too; else a new group for that member, or
// for a copy of `blank` carrying the time's number, filed under both
// numbers. An unnamed time with no member is a group of its own. A time of
// the same source and time already in the group is not added twice: that
// time is returned, null otherwise.
template <class FindMember>
TriggerRef AddTimeToMemberGroup(QList<s_member_group> &groups, TMemberGroupIndex &index, const TriggerRef &record,
                                FindMember findMember, const s_member_data &blank)
{
    const auto join = [&](int at) -> TriggerRef {
        s_member_group &group = groups[at];
        for (const TriggerRef &r : group.times)
            if (r == record || (r->source == record->source && r->time == record->time))
                return r;
        group.times.append(record);
        return {};
    };
    if (const int own = index.Find(record->id, groups); own >= 0)
        return join(own);
    s_member_data_ptr member = findMember();
    if (const int at = member ? index.Find(member->membershipnumber, groups) : -1; at >= 0) {
        index.File(record->id, at, groups);
        return join(at);
    }
    if (!member) {
        member = std::make_shared<s_member_data>(blank);
        member->membershipnumber = record->id;
    }
    const int made = int(groups.size());
    groups.append(s_member_group{member, {record}});
    index.File(member->membershipnumber, made, groups);
    index.File(record->id, made, groups);
    return {};
}
