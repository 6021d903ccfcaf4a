/*
 * Counts, for each key field, how many list entries hold each key, so that a member is found by
 * hash look-up. m_filed remembers the keys each position was counted under; Sync compares it with
 * the entries and refiles only what differs. Counts and m_filed must change together.
 */
#include "stations/CheckedInKeys.h"

bool TCheckedInSet::operator()(const s_member_data &member) const
{
    // The first key present decides alone: a member whose tag is not filed is not checked in, even
    // if its GUID is.
    for (size_t f = 0; f < TCheckedInKeys::Fields.size(); ++f) {
        const QString &key = member.*TCheckedInKeys::Fields[f];
        if (!key.isEmpty())
            return m_counts[f].contains(key);
    }
    return false;
}

TCheckedInKeys::Keys TCheckedInKeys::keysOf(const s_member_data_ptr &entry)
{
    Keys keys;
    // A null entry gets empty keys, which keeps its position in m_filed but counts for nothing.
    if (entry)
        for (size_t f = 0; f < Fields.size(); ++f)
            keys[f] = entry.get()->*Fields[f];
    return keys;
}

void TCheckedInKeys::file(const Keys &keys)
{
    for (size_t f = 0; f < keys.size(); ++f)
        if (!keys[f].isEmpty())
            ++m_set.m_counts[f][keys[f]];
}

void TCheckedInKeys::unfile(const Keys &keys)
{
    for (size_t f = 0; f < keys.size(); ++f) {
        if (keys[f].isEmpty())
            continue;
        auto it = m_set.m_counts[f].find(keys[f]);
        // Two entries may share a key, so it goes only with the last; contains() would still find
        // a key left at 0.
        if (it != m_set.m_counts[f].end() && --it.value() <= 0)
            m_set.m_counts[f].erase(it);
    }
}

void TCheckedInKeys::Sync(const QList<s_member_data_ptr> &entries)
{
    static const QString none;
    const qsizetype common = std::min(entries.size(), m_filed.size());
    for (qsizetype i = 0; i < common; ++i) {
        const s_member_data *e = entries[i].get();
        Keys &filed = m_filed[i];
        bool same = true;
        for (size_t f = 0; f < Fields.size() && same; ++f) {
            const QString &now = e ? e->*Fields[f] : none;
            const QString &then = filed[f];
            // A text filed is shared with the entry until the entry's field is
            // assigned: the same data is the same key, whatever its length.
            same = (now.constData() == then.constData() && now.size() == then.size()) || now == then;
        }
        if (same)
            continue;
        // The old keys must be uncounted before they are overwritten.
        unfile(filed);
        filed = keysOf(entries[i]);
        file(filed);
    }
    while (m_filed.size() > entries.size()) {
        unfile(m_filed.last());
        m_filed.removeLast();
    }
    for (qsizetype i = m_filed.size(); i < entries.size(); ++i)
        Append(entries[i]);
}

void TCheckedInKeys::Append(const s_member_data_ptr &entry)
{
    m_filed.append(keysOf(entry));
    file(m_filed.last());
}

void TCheckedInKeys::Clear()
{
    m_filed.clear();
    for (QHash<QString, int> &counts : m_set.m_counts)
        counts.clear();
}
