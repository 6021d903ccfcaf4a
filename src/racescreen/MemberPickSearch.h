#pragma once

// The search behind the race grid's member pick list: the members whose ID
// equals the typed text (after the ignored leading characters) or whose
// shown name holds it, ignoring case. Reading 200,000 records' strings at
// every letter is what made typing slow, so each member's ID and its name
// folded to lower case are kept side by side in two flat buffers, made a
// step at a time; a member whose keys are not made yet, or whose name has
// a letter outside ASCII (it may fold to an ASCII one), is read from its
// record as before. Either way a search finds the same members.

#include "members/vlmMemberData.h"

#include <QList>
#include <QString>

#include <string>
#include <vector>

class MemberPickSearch
{
  public:
    // A member's name as the pick list shows it: the athlete text, else
    // first name and surname, or the one of them there is.
    static QString NameOf(const s_member_data &member);

    // Forgets the keys made: `members` is a new list.
    void Clear();
    // Makes the keys of up to `count` more of `members` (the list the
    // search is over, unchanged since Clear); true once all are made.
    bool MakeKeys(const QList<s_member_data_ptr> &members, qsizetype count);
    qsizetype Made() const { return qsizetype(m_idAt.size()) - 1; }

    // The positions in `members`, in order, of the members found for a
    // non-empty `text`. With `within` (sorted positions) the names of only
    // those members are looked at; every member's ID still is.
    QList<int> Find(const QList<s_member_data_ptr> &members, const QString &text, int ignore,
                    const QList<int> *within) const;

  private:
    // Member i's ID is m_ids[m_idAt[i], m_idAt[i + 1]); its folded name
    // likewise in m_names, empty when m_plain[i] is false (read the record).
    std::u16string m_ids;
    std::vector<quint32> m_idAt{0};
    std::string m_names;
    std::vector<quint32> m_nameAt{0};
    std::vector<bool> m_plain;
};
