/*
 * Finds member groups by number and builds one group per member GUID. A rebuild files the members'
 * numbers in a table of hashes and positions, and the times' differing numbers in a hash; a
 * look-up asks both and takes the group nearest the front. Both hold positions in the caller's
 * list, so that list must be passed unchanged in order, and removing or moving groups calls for
 * another rebuild.
 */
#include "race/MemberGroupIndex.h"

#include <utility>

// Room for 100 entries gives 100 + 50 + 1 = 151 slots; the hundredth filing tests 300 against 302
// and still needs no growth.
void TFirstTextTable::Reset(qsizetype entries)
{
    // At most two thirds full: a few probes a look-up with linear probing.
    m_slots = QList<Slot>(qMax<qsizetype>(16, entries + entries / 2 + 1));
    m_filed = 0;
}

void TFirstTextTable::grow()
{
    const QList<Slot> old = std::exchange(m_slots, QList<Slot>(qMax<qsizetype>(16, 2 * m_slots.size())));
    for (const Slot &s : old) {
        if (s.position < 0)
            continue;
        // The start slot depends on the table's size, so it is worked out again in the new table.
        // Filed texts all differ, so the first empty slot will do without comparing texts, and the
        // count of filings stays as it was.
        qsizetype at = firstSlot(s.hash);
        while (m_slots[at].position >= 0)
            at = next(at);
        m_slots[at] = s;
    }
}

namespace {

const QString *MemberNumberOf(const QList<s_member_group> &groups, int g)
{
    if (g < 0 || g >= groups.size() || !groups[g].member)
        return nullptr;
    return &groups[g].member->membershipnumber;
}

} // namespace

void TMemberGroupIndex::Clear()
{
    m_memberNumbers.Clear();
    m_otherNumbers.clear();
}

void TMemberGroupIndex::Rebuild(const Groups &groups)
{
    m_otherNumbers.clear();
    m_memberNumbers.Reset(groups.size());
    const auto numberAt = [&groups](int g) { return MemberNumberOf(groups, g); };
    for (int i = 0; i < int(groups.size()); ++i) {
        const s_member_group &g = groups[i];
        if (g.member && !g.member->membershipnumber.isEmpty())
            m_memberNumbers.File(g.member->membershipnumber, i, numberAt);
    }
    // Filed from the back, the filing nearest the front stays; a time that
    // carries its member's number is found by the member's filing.
    for (int i = int(groups.size()) - 1; i >= 0; --i) {
        const s_member_group &g = groups[i];
        for (qsizetype t = g.times.size() - 1; t >= 0; --t) {
            const QString &id = g.times[t]->id;
            if (!id.isEmpty() && (!g.member || id != g.member->membershipnumber))
                m_otherNumbers.insert(id, i);
        }
    }
}

int TMemberGroupIndex::Find(const QString &number, const Groups &groups) const
{
    if (number.isEmpty())
        return -1;
    // The member's number is read from the group as it stands now, so one changed since the filing
    // is not found under its old text.
    const int byMember = m_memberNumbers.Find(number, [&groups](int g) { return MemberNumberOf(groups, g); });
    const int other = m_otherNumbers.value(number, -1);
    if (byMember < 0)
        return other;
    // With the number filed for group 7 by its member and for group 3 by a time, group 3 is the
    // answer.
    return other < 0 ? byMember : qMin(byMember, other);
}

void TMemberGroupIndex::File(const QString &number, int group, const Groups &groups)
{
    // Late filings go into the hash even when the number is a member's; the next rebuild sorts
    // them out.
    if (!number.isEmpty() && Find(number, groups) < 0)
        m_otherNumbers.insert(number, group);
}

QList<s_member_group> GroupsOfMembers(const QList<s_member_data_ptr> &members)
{
    QList<s_member_group> groups;
    groups.reserve(members.size());
    TFirstTextTable guids;
    guids.Reset(members.size());
    // Positions here count in the member list, not in the groups, which fall behind it once a
    // member is skipped. Null members are never filed, so the pointer holds.
    const auto guidAt = [&members](int p) { return &members[p]->guid; };
    for (int p = 0; p < int(members.size()); ++p) {
        const s_member_data_ptr &m = members[p];
        if (!m)
            continue;
        // Members without a GUID are each their own; they share nothing.
        if (!m->guid.isEmpty() && guids.File(m->guid, p, guidAt) != p)
            continue;
        groups.append(s_member_group{m, {}});
    }
    return groups;
}
