#pragma once

// The member store's lookup indexes over its list of members.

#include <QList>
#include <QString>

#include <memory>

struct s_member_data;

// A lookup index: key -> position of the first member with it. Keys
// compare as their case-folded texts do. The RFID index holds them in
// capitals instead, the form the tags are stored in. An empty field is
// filed as "Blank". The index keeps no texts of its own: each entry is
// a position with the hash of its key, and a hit is checked against the
// member's own field, so that a large list is not held a second time in
// key form.
class TMemberIndex
{
  public:
    using Members = QList<std::shared_ptr<s_member_data>>;
    enum class Form { Folded, Capitals };
    enum class Field { Rfid, Guid, Number, Name };
    explicit TMemberIndex(Field field, Form form = Form::Folded) : m_field(field), m_form(form) {}
    // Files every member of the list; the first member with a key wins,
    // as a search from the top would.
    void build(const Members &list);
    // The same in two steps: the slots for a list of that many members,
    // then the list filed into them.
    void allocate(qsizetype members);
    void fill(const Members &list);
    void clear() { m_slots.clear(); }
    // -1 when no member of `list` (the list the index was built from)
    // has the key. `doubt` is set when a slot of the key's hash held
    // another key: a member changed in place since may hold it.
    int find(const QString &key, const Members &list, bool *doubt = nullptr) const;
    // The form a key takes in an index of this form.
    static QString keyOf(const QString &key, Form form);
    // The text of `field` a member is filed under, before its form is taken;
    // empty when the member has none (filed as "Blank").
    static QString textOf(const s_member_data &member, Field field);
    // Member `position` of `list` filed again after its field changed in
    // place from `oldText` (textOf before the change), every other member
    // unchanged since the index was built: the index then finds what one
    // built again would, without filing the whole list.
    void refile(const Members &list, qsizetype position, const QString &oldText);

  private:
    // The key member `position` of `list` is filed under; null when none.
    QString keyAt(const Members &list, qsizetype position) const;
    // The same key made in `key`, whose buffer is reused; false when none.
    bool formKeyAt(const Members &list, qsizetype position, QString &key) const;
    struct Slot
    {
        quint32 hash = 0;
        qint32 position = -1; // -1: empty
    };
    // Open addressing; a key's probes start at the slot its hash scales to.
    QList<Slot> m_slots;
    qsizetype firstSlot(quint32 hash) const { return qsizetype((quint64(hash) * quint64(m_slots.size())) >> 32); }
    // False when member `position` cannot be filed under `key` (a formed
    // key), told from the first and last characters without forming its key.
    bool mayHold(const Members &list, qsizetype position, const QString &key) const;
    // Empties slot `at`, moving up the entries after it that its emptying
    // would cut off from their first slot.
    void eraseSlot(qsizetype at);
    Field m_field;
    Form m_form;
};

struct TMemberIndexes
{
    TMemberIndex rfid{TMemberIndex::Field::Rfid, TMemberIndex::Form::Capitals};
    TMemberIndex guid{TMemberIndex::Field::Guid};
    TMemberIndex number{TMemberIndex::Field::Number};
    TMemberIndex name{TMemberIndex::Field::Name};
    TMemberIndex &of(TMemberIndex::Field field)
    {
        switch (field) {
        case TMemberIndex::Field::Rfid:
            return rfid;
        case TMemberIndex::Field::Guid:
            return guid;
        case TMemberIndex::Field::Number:
            return number;
        case TMemberIndex::Field::Name:
            break;
        }
        return name;
    }
    const TMemberIndex &of(TMemberIndex::Field field) const { return const_cast<TMemberIndexes *>(this)->of(field); }
    // All four built again from `list`.
    void build(const TMemberIndex::Members &list);
};
