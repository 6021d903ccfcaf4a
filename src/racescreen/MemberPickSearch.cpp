#include "racescreen/MemberPickSearch.h"

#include <QByteArray>
#include <QStringMatcher>

#include <cstring>
#include <limits>
#include <string_view>

namespace {

char16_t fold(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Finds a typed text in names ignoring case, as QString::contains does. A
// text of plain ASCII is compared by hand, a character at a time, which is
// several times quicker than the general search; a name character outside
// ASCII that the comparison reaches (it may fold to an ASCII letter) hands
// that name to the general search.
class NameMatcher
{
  public:
    explicit NameMatcher(const QString &text) : m_text(text), m_matcher(text, Qt::CaseInsensitive)
    {
        m_folded.reserve(text.size());
        for (const QChar c : text) {
            if (c.unicode() >= 0x80) {
                m_ascii = false;
                break;
            }
            m_folded.append(char(fold(c.unicode())));
        }
    }

    bool Ascii() const { return m_ascii; }
    // The text folded to lower case (when it is plain ASCII).
    std::string_view Folded() const { return {m_folded.constData(), size_t(m_folded.size())}; }

    bool In(QStringView name) const
    {
        if (!m_ascii)
            return m_matcher.indexIn(name) >= 0;
        const qsizetype n = m_folded.size();
        const char16_t *h = name.utf16();
        for (qsizetype i = 0; i + n <= name.size(); ++i) {
            qsizetype j = 0;
            for (; j < n; ++j) {
                const char16_t c = h[i + j];
                if (c >= 0x80)
                    return m_matcher.indexIn(name) >= 0;
                if (fold(c) != char16_t(m_folded[j]))
                    break;
            }
            if (j == n)
                return true;
        }
        return false;
    }

    // Whether the member's shown name holds the text, without making the
    // name: a text without a blank cannot run across the one between first
    // name and surname.
    bool InName(const s_member_data &m) const
    {
        if (!m.athlete.isEmpty())
            return In(m.athlete);
        if (m_text.contains(QLatin1Char(' ')))
            return In(MemberPickSearch::NameOf(m));
        return In(m.firstname) || In(m.surname);
    }

  private:
    QString m_text;
    QStringMatcher m_matcher;
    QByteArray m_folded;
    bool m_ascii = true;
};

bool IdIs(QStringView id, const QString &text, int ignore)
{
    return id.size() == ignore + text.size() && id.mid(ignore) == text;
}

// The offsets are 32 bits: a list past that keeps reading its records.
constexpr size_t KeysFull = std::numeric_limits<quint32>::max() / 2;

} // namespace

QString MemberPickSearch::NameOf(const s_member_data &m)
{
    if (!m.athlete.isEmpty())
        return m.athlete;
    if (m.surname.isEmpty())
        return m.firstname;
    if (m.firstname.isEmpty())
        return m.surname;
    return m.firstname + QLatin1Char(' ') + m.surname;
}

void MemberPickSearch::Clear()
{
    // Swapped out, not cleared: a big centre's buffers are given back.
    std::u16string().swap(m_ids);
    std::vector<quint32>{0}.swap(m_idAt);
    std::string().swap(m_names);
    std::vector<quint32>{0}.swap(m_nameAt);
    std::vector<bool>().swap(m_plain);
}

bool MemberPickSearch::MakeKeys(const QList<s_member_data_ptr> &members, qsizetype count)
{
    if (Made() == 0) {
        // Room for the usual lengths at once: growing by copies touches the
        // pages twice, and pages never written cost nothing.
        m_ids.reserve(size_t(members.size()) * 8);
        m_names.reserve(size_t(members.size()) * 24);
        m_idAt.reserve(size_t(members.size()) + 1);
        m_nameAt.reserve(size_t(members.size()) + 1);
        m_plain.reserve(size_t(members.size()));
    }
    const qsizetype end = std::min(Made() + count, members.size());
    for (qsizetype i = Made(); i < end; ++i) {
        if (m_ids.size() > KeysFull || m_names.size() > KeysFull)
            return true;
        const s_member_data *m = members.at(i).get();
        if (m)
            m_ids.append(reinterpret_cast<const char16_t *>(m->membershipnumber.utf16()),
                         size_t(m->membershipnumber.size()));
        m_idAt.push_back(quint32(m_ids.size()));
        const size_t start = m_names.size();
        bool plain = m != nullptr;
        const auto add = [&](const QString &part) {
            for (const QChar c : part) {
                if (c.unicode() >= 0x80) {
                    plain = false;
                    return;
                }
                m_names.push_back(char(fold(c.unicode())));
            }
        };
        if (m && !m->athlete.isEmpty()) {
            add(m->athlete);
        } else if (m) {
            add(m->firstname);
            if (plain && !m->firstname.isEmpty() && !m->surname.isEmpty())
                m_names.push_back(' ');
            if (plain)
                add(m->surname);
        }
        if (!plain)
            m_names.resize(start);
        m_nameAt.push_back(quint32(m_names.size()));
        m_plain.push_back(plain);
    }
    return Made() >= members.size();
}

QList<int> MemberPickSearch::Find(const QList<s_member_data_ptr> &members, const QString &text, int ignore,
                                  const QList<int> *within) const
{
    QList<int> found;
    const NameMatcher names(text);
    const std::string_view folded = names.Folded();
    const size_t length = size_t(ignore) + size_t(text.size());
    const char16_t *typed = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype made = std::min(Made(), members.size());
    qsizetype next = 0;
    for (int i = 0; i < int(members.size()); ++i) {
        bool candidate = !within;
        if (within && next < within->size() && within->at(next) == i) {
            candidate = true;
            ++next;
        }
        bool hit = false;
        if (i < made) {
            const size_t from = m_idAt[size_t(i)];
            hit = m_idAt[size_t(i) + 1] - from == length &&
                  std::memcmp(m_ids.data() + from + ignore, typed, text.size() * sizeof(char16_t)) == 0;
            if (!hit && candidate) {
                if (names.Ascii() && m_plain[size_t(i)]) {
                    const size_t at = m_nameAt[size_t(i)];
                    hit = std::string_view(m_names.data() + at, m_nameAt[size_t(i) + 1] - at).find(folded) !=
                          std::string_view::npos;
                } else if (const s_member_data *m = members.at(i).get()) {
                    hit = names.InName(*m);
                }
            }
        } else if (const s_member_data *m = members.at(i).get()) {
            hit = IdIs(m->membershipnumber, text, ignore) || (candidate && names.InName(*m));
        }
        if (hit)
            found.append(i);
    }
    return found;
}
