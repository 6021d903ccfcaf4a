// The race's member groups found by number: whatever the groups hold (shared
// numbers, times carrying another number, groups joined after the filing),
// the index must name the group a walk over every group from the first names.
// And the groups made from a member list must be those of a walk that keeps
// the first member of each GUID.

#include "TestSupport.h"

#include "race/MemberGroupIndex.h"

#include <QRandomGenerator>

namespace {

// Each number with the first group whose member or one of whose times
// carries it, walking every group from the first.
QHash<QString, int> walkFirsts(const QList<s_member_group> &groups)
{
    QHash<QString, int> first;
    for (int g = 0; g < groups.size(); ++g) {
        if (groups[g].member && !groups[g].member->membershipnumber.isEmpty())
            first.insert(groups[g].member->membershipnumber,
                         qMin(first.value(groups[g].member->membershipnumber, g), g));
        for (const TriggerRef &t : groups[g].times)
            if (!t->id.isEmpty() && !first.contains(t->id))
                first.insert(t->id, g);
    }
    return first;
}

// Numbers from a small set, so that many are shared; some empty.
QString someNumber(QRandomGenerator &rng, int spread)
{
    const int n = int(rng.bounded(spread + 1));
    return n == 0 ? QString() : QStringLiteral("N%1").arg(n);
}

s_member_data_ptr member(const QString &number, const QString &guid = QString())
{
    auto m = std::make_shared<s_member_data>();
    m->membershipnumber = number;
    m->guid = guid;
    return m;
}

TriggerRef time(const QString &id)
{
    TriggerRef r = NewTimeRecord();
    r->id = id;
    return r;
}

} // namespace

class TestMemberGroupIndex : public QObject
{
    Q_OBJECT

  private slots:
    void findsWhatAWalkFinds_data()
    {
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("spread");
        QTest::addColumn<quint32>("seed");
        // Few numbers among many groups (every number shared), about as many
        // numbers as groups, and a big list whose probe runs wrap around.
        QTest::newRow("shared numbers") << 60 << 8 << 1u;
        QTest::newRow("mostly distinct") << 200 << 300 << 2u;
        QTest::newRow("big list") << 20000 << 30000 << 3u;
    }
    void findsWhatAWalkFinds()
    {
        QFETCH(int, groups);
        QFETCH(int, spread);
        QFETCH(quint32, seed);
        QRandomGenerator rng(seed);
        QList<s_member_group> list;
        for (int g = 0; g < groups; ++g) {
            s_member_group group{rng.bounded(20) == 0 ? nullptr : member(someNumber(rng, spread)), {}};
            const int times = int(rng.bounded(4));
            for (int t = 0; t < times; ++t)
                group.times << time(rng.bounded(2) && group.member ? group.member->membershipnumber
                                                                   : someNumber(rng, spread));
            list << group;
        }
        TMemberGroupIndex index;
        index.Rebuild(list);
        const auto checkAll = [&](const char *when) {
            const QHash<QString, int> walked = walkFirsts(list);
            for (int n = 0; n <= spread + spread / 4 + 1; ++n) {
                const QString number = n == 0 ? QString() : QStringLiteral("N%1").arg(n);
                if (index.Find(number, list) != walked.value(number, -1))
                    QFAIL(qPrintable(QStringLiteral("%1: %2 names group %3, a walk %4")
                                         .arg(QLatin1String(when), number)
                                         .arg(index.Find(number, list))
                                         .arg(walked.value(number, -1))));
            }
        };
        checkAll("after the filing");
        // Times come as the race files them: one whose number names a group
        // joins it; one with a number no group has joins the group of its
        // member (found by tag) or makes a group of its own, filed under it.
        for (int k = 0; k < groups / 2; ++k) {
            const QString number = someNumber(rng, spread + spread / 4);
            const int named = index.Find(number, list);
            if (named >= 0) {
                list[named].times << time(number);
            } else if (rng.bounded(2)) {
                const int g = int(rng.bounded(int(list.size())));
                list[g].times << time(number);
                index.File(number, g, list);
            } else {
                list << s_member_group{member(number), {time(number)}};
                index.File(number, int(list.size()) - 1, list);
            }
        }
        checkAll("after times joined");
        // Filing a group again under a number it has changes nothing.
        if (!list.isEmpty() && list[0].member)
            index.File(list[0].member->membershipnumber, int(list.size()) - 1, list);
        checkAll("after a second filing");
        index.Rebuild(list);
        checkAll("after filing again");
        index.Clear();
        QCOMPARE(index.Find(QStringLiteral("N1"), list), -1);
    }

    // Filed without room made first, and past the room made: every text is
    // still found at the first position filed under it.
    void tableGrowsPastItsRoom()
    {
        QStringList texts;
        for (int i = 0; i < 1000; ++i)
            texts << QStringLiteral("T%1").arg(i);
        const auto textAt = [&texts](int p) { return &texts[p]; };
        for (const qsizetype room : {qsizetype(-1), qsizetype(10)}) {
            TFirstTextTable table;
            if (room >= 0)
                table.Reset(room);
            for (int p = 0; p < texts.size(); ++p)
                QCOMPARE(table.File(texts[p], p, textAt), p);
            // A text filed again names its first position.
            texts << texts[7];
            QCOMPARE(table.File(texts.last(), int(texts.size()) - 1, textAt), 7);
            texts.removeLast();
            for (int p = 0; p < texts.size(); ++p)
                QCOMPARE(table.Find(texts[p], textAt), p);
            QCOMPARE(table.Find(u"T1000", textAt), -1);
        }
    }

    void oneGroupPerGuid()
    {
        QRandomGenerator rng(7);
        QList<s_member_data_ptr> members;
        for (int i = 0; i < 5000; ++i) {
            const int g = int(rng.bounded(4000));
            // A GUID differing only in case is another GUID here, as it was
            // when the groups were first made.
            const QString guid = g < 400      ? QString()
                                 : g % 7 == 0 ? QStringLiteral("g%1").arg(g).toUpper()
                                              : QStringLiteral("g%1").arg(g);
            members << (rng.bounded(50) == 0 ? nullptr : member(QString::number(i), guid));
        }
        const QList<s_member_group> groups = GroupsOfMembers(members);
        QList<s_member_data_ptr> walked;
        QStringList seen;
        for (const s_member_data_ptr &m : members) {
            if (!m || (!m->guid.isEmpty() && seen.contains(m->guid)))
                continue;
            if (!m->guid.isEmpty())
                seen << m->guid;
            walked << m;
        }
        QCOMPARE(groups.size(), walked.size());
        for (qsizetype i = 0; i < groups.size(); ++i) {
            QCOMPARE(groups[i].member, walked[i]);
            QVERIFY(groups[i].times.isEmpty());
        }
        QVERIFY(groups.size() < members.size() - 100); // the list did share GUIDs
    }

    // A time goes to its member's group, by its own number or by the member
    // found for it; a repeat of a time is not added twice on either road.
    void timesJoinTheirMembersGroup()
    {
        QList<s_member_group> groups{{member(QStringLiteral("1")), {}}, {member(QStringLiteral("2")), {}}};
        TMemberGroupIndex index;
        index.Rebuild(groups);
        s_member_data blank;
        blank.athlete = QStringLiteral("Unknown");
        const auto add = [&](const TriggerRef &t, const s_member_data_ptr &found = {}) {
            return AddTimeToMemberGroup(
                groups, index, t, [&found] { return found; }, blank);
        };
        const auto withTime = [](const QString &id, quint32 at) {
            TriggerRef t = time(id);
            t->time = at;
            return t;
        };

        // By its own number.
        QVERIFY(!add(withTime(QStringLiteral("2"), 100)));
        QCOMPARE(groups[1].times.size(), 1);
        // Member 1 found by tag for a time carrying another number: member 1's
        // group, then found by that number too.
        const TriggerRef tagged = withTime(QStringLiteral("B1"), 200);
        QVERIFY(!add(tagged, groups[0].member));
        QVERIFY(!add(withTime(QStringLiteral("B1"), 300)));
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].times.size(), 2);
        // The same time again, on each road: kept once, the one held returned.
        QCOMPARE(add(withTime(QStringLiteral("B1"), 200)), tagged);
        QCOMPARE(add(withTime(QString(), 200), groups[0].member), tagged);
        QCOMPARE(groups[0].times.size(), 2);

        // A number no one has: a group of the blank member with that number,
        // found by it afterwards.
        QVERIFY(!add(withTime(QStringLiteral("9"), 400)));
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups[2].member->membershipnumber, QStringLiteral("9"));
        QCOMPARE(groups[2].member->athlete, QStringLiteral("Unknown"));
        QVERIFY(!add(withTime(QStringLiteral("9"), 500)));
        QCOMPARE(groups[2].times.size(), 2);
        // A member not in any group, found for a time with another number:
        // a group of its own, found by both numbers.
        QVERIFY(!add(withTime(QStringLiteral("C7"), 600), member(QStringLiteral("7"))));
        QCOMPARE(groups.size(), 4);
        QCOMPARE(index.Find(QStringLiteral("7"), groups), 3);
        QCOMPARE(index.Find(QStringLiteral("C7"), groups), 3);
        // Unnamed times with no member: a group each.
        QVERIFY(!add(withTime(QString(), 700)));
        QVERIFY(!add(withTime(QString(), 800)));
        QCOMPARE(groups.size(), 6);
        QCOMPARE(groups[4].times.size(), 1);
        QCOMPARE(groups[5].times.size(), 1);
    }
};

VELMORA_TEST_MAIN(TestMemberGroupIndex)
#include "tst_membergroupindex.moc"
