#include "members/MemberIndex.h"

#include "members/vlmMemberData.h"

#include <QHash>

#include <thread>

QString TMemberIndex::keyOf(const QString &key, Form form)
{
    if (form == Form::Folded)
        return key.toCaseFolded();
    bool ascii = true;
    bool lower = false;
    for (const QChar c : key) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
        lower = lower || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
    }
    if (ascii)
        return lower ? key.toUpper() : key;
    // Texts that fold alike still meet: the folded text, in capitals when
    // it is plain ASCII (the Kelvin sign folds to "k", which must meet "K").
    const QString folded = key.toCaseFolded();
    for (const QChar c : folded) {
        if (c.unicode() >= 0x80)
            return folded;
    }
    return folded.toUpper();
}

QString TMemberIndex::textOf(const s_member_data &m, Field field)
{
    switch (field) {
    case Field::Rfid:
        return m.rfid;
    case Field::Guid:
        return m.guid;
    case Field::Number:
        return m.membershipnumber;
    case Field::Name:
        if (!m.firstname.isEmpty() && !m.surname.isEmpty())
            return m.firstname + QLatin1Char(' ') + m.surname;
        break;
    }
    return QString();
}

QString TMemberIndex::keyAt(const Members &list, qsizetype position) const
{
    if (position < 0 || position >= list.size() || !list.at(position))
        return QString();
    const QString text = textOf(*list.at(position), m_field);
    return keyOf(text.isEmpty() ? QStringLiteral("Blank") : text, m_form);
}

bool TMemberIndex::formKeyAt(const Members &list, qsizetype position,
                                                QString &key) const
{
    if (position < 0 || position >= list.size() || !list.at(position))
        return false;
    const s_member_data &m = *list.at(position);
    // Copied into the buffer, never shared: it is changed in place below.
    const auto add = [&key](const QString &text) { key.append(text.constData(), text.size()); };
    key.resize(0);
    switch (m_field) {
    case Field::Rfid:
        add(m.rfid);
        break;
    case Field::Guid:
        add(m.guid);
        break;
    case Field::Number:
        add(m.membershipnumber);
        break;
    case Field::Name:
        if (!m.firstname.isEmpty() && !m.surname.isEmpty()) {
            add(m.firstname);
            key.append(QLatin1Char(' '));
            add(m.surname);
        }
        break;
    }
    if (key.isEmpty())
        key.append(QLatin1String("Blank"));
    QChar *c = key.data();
    const QChar *end = c + key.size();
    for (const QChar *p = c; p != end; ++p) {
        if (p->unicode() >= 0x80) {
            key = keyOf(QString(key), m_form);
            return true;
        }
    }
    // Plain ASCII folds to small letters and stands in capitals in the
    // capitals' form, as keyOf makes it.
    for (; c != end; ++c) {
        const char16_t u = c->unicode();
        if (m_form == Form::Folded && u >= u'A' && u <= u'Z')
            *c = QChar(char16_t(u + 32));
        else if (m_form == Form::Capitals && u >= u'a' && u <= u'z')
            *c = QChar(char16_t(u - 32));
    }
    return true;
}

void TMemberIndex::build(const Members &list)
{
    allocate(list.size());
    fill(list);
}

void TMemberIndex::allocate(qsizetype members)
{
    // At most two thirds full: a few probes a look-up with linear probing.
    m_slots = QList<Slot>(qMax<qsizetype>(16, members + members / 2 + 1));
}

void TMemberIndex::fill(const Members &list)
{
    const qsizetype size = m_slots.size();
    // Each key is made in the same two buffers: a big centre's build makes
    // no text of its own for a member whose fields are plain ASCII.
    QString key;
    QString other;
    key.reserve(128);
    other.reserve(128);
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!formKeyAt(list, i, key))
            continue;
        const quint32 hash = quint32(qHash(key));
        for (qsizetype at = firstSlot(hash);; at = at + 1 == size ? 0 : at + 1) {
            Slot &slot = m_slots[at];
            if (slot.position < 0) {
                slot = {hash, qint32(i)};
                break;
            }
            if (slot.hash == hash && formKeyAt(list, slot.position, other) && other == key)
                break; // an earlier member has the key
        }
    }
}

void TMemberIndex::refile(const Members &list, qsizetype position, const QString &oldText)
{
    if (m_slots.isEmpty() || position < 0 || position >= list.size() || !list.at(position))
        return;
    const QString oldKey = keyOf(oldText.isEmpty() ? QStringLiteral("Blank") : oldText, m_form);
    const QString newKey = keyAt(list, position);
    if (oldKey == newKey)
        return;
    const qsizetype size = m_slots.size();
    QString other;
    other.reserve(128);

    // The old key: when the member was its first holder, the next member
    // holding it takes the slot over, or the slot goes.
    const quint32 oldHash = quint32(qHash(oldKey));
    for (qsizetype at = firstSlot(oldHash);; at = at + 1 == size ? 0 : at + 1) {
        Slot &slot = m_slots[at];
        if (slot.position < 0)
            break;
        if (slot.hash != oldHash)
            continue;
        if (slot.position == position) {
            qsizetype next = position + 1;
            for (; next < list.size(); ++next)
                if (mayHold(list, next, oldKey) && formKeyAt(list, next, other) && other == oldKey)
                    break;
            if (next < list.size())
                slot.position = qint32(next);
            else
                eraseSlot(at);
            break;
        }
        if (formKeyAt(list, slot.position, other) && other == oldKey)
            break; // an earlier member holds it
    }

    // The new key: the member is its holder unless an earlier member is.
    const quint32 newHash = quint32(qHash(newKey));
    for (qsizetype at = firstSlot(newHash);; at = at + 1 == size ? 0 : at + 1) {
        Slot &slot = m_slots[at];
        if (slot.position < 0) {
            slot = {newHash, qint32(position)};
            return;
        }
        if (slot.hash == newHash && formKeyAt(list, slot.position, other) && other == newKey) {
            if (position < slot.position)
                slot.position = qint32(position);
            return;
        }
    }
}

bool TMemberIndex::mayHold(const Members &list, qsizetype position, const QString &key) const
{
    const s_member_data *m = list.at(position).get();
    if (!m || key.isEmpty())
        return m != nullptr;
    QStringView head, tail;
    switch (m_field) {
    case Field::Rfid:
        head = tail = m->rfid;
        break;
    case Field::Guid:
        head = tail = m->guid;
        break;
    case Field::Number:
        head = tail = m->membershipnumber;
        break;
    case Field::Name:
        head = m->firstname;
        tail = m->surname;
        if (tail.isEmpty())
            head = tail;
        break;
    }
    if (head.isEmpty())
        return true; // filed as "Blank"
    // A plain ASCII letter stands in the key in one of its two cases (the
    // capitals' form keeps a text with other letters folded); any other
    // character is left to the whole comparison.
    const auto cannotBe = [](QChar c, QChar k) {
        const char16_t u = c.unicode();
        if (u >= 0x80)
            return false;
        const char16_t lower = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
        const char16_t upper = u >= u'a' && u <= u'z' ? char16_t(u - 32) : u;
        return k.unicode() != lower && k.unicode() != upper;
    };
    return !cannotBe(head.front(), key.front()) && !cannotBe(tail.back(), key.back());
}

void TMemberIndex::eraseSlot(qsizetype at)
{
    const qsizetype size = m_slots.size();
    m_slots[at] = Slot();
    // Linear probing: an entry further on stays where it is only when its
    // first slot lies after the emptied one, going round from there.
    for (qsizetype next = at + 1 == size ? 0 : at + 1; m_slots.at(next).position >= 0;
         next = next + 1 == size ? 0 : next + 1) {
        const qsizetype home = firstSlot(m_slots.at(next).hash);
        const bool cutOff = at <= next ? (home <= at || home > next) : (home <= at && home > next);
        if (cutOff) {
            m_slots[at] = m_slots.at(next);
            m_slots[next] = Slot();
            at = next;
        }
    }
}

int TMemberIndex::find(const QString &key, const Members &list,
                                          bool *doubt) const
{
    if (doubt)
        *doubt = false;
    if (m_slots.isEmpty())
        return -1;
    const QString k = keyOf(key, m_form);
    const quint32 hash = quint32(qHash(k));
    const qsizetype size = m_slots.size();
    for (qsizetype at = firstSlot(hash);; at = at + 1 == size ? 0 : at + 1) {
        const Slot &slot = m_slots.at(at);
        if (slot.position < 0)
            return -1;
        if (slot.hash != hash)
            continue;
        if (keyAt(list, slot.position) == k)
            return slot.position;
        if (doubt)
            *doubt = true;
    }
}

void TMemberIndexes::build(const TMemberIndex::Members &list)
{
    *this = TMemberIndexes();
    // The four are independent of each other: a big centre's are built side
    // by side, each on a thread of its own, while this thread waits (the
    // list and its members are only read meanwhile). An edit in a screen
    // rebuilds them all.
    constexpr qsizetype SideBySideFrom = 20000;
    if (list.size() < SideBySideFrom) {
        rfid.build(list);
        guid.build(list);
        number.build(list);
        name.build(list);
        return;
    }
    // The slots are taken here: memory taken on a short-lived thread stays
    // with that thread's heap, which the screen's thread then has to share.
    for (TMemberIndex *index : {&rfid, &guid, &number, &name})
        index->allocate(list.size());
    std::thread byRfid([&] { rfid.fill(list); });
    std::thread byGuid([&] { guid.fill(list); });
    std::thread byNumber([&] { number.fill(list); });
    name.fill(list);
    byRfid.join();
    byGuid.join();
    byNumber.join();
}
