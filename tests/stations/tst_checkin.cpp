#include "TestSupport.h"

#include "core/Registry.h"
#include "core/TimeSlicer.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioScreenLinks.h"
#include "radio/vlmSharedRace.h"
#include "stations/MemberCheckInList.h"
#include "stations/vlmDrovoraCheckIn.h"
#include "stations/vlmDrovoraCheckInFinish.h"
#include "racescreen/MemberStatusModel.h"
#include "stations/vlmMemberCheckInStatus.h"
#include "stations/vlmStationMessages.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QScopeGuard>
#include <QPushButton>
#include <QSaveFile>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

namespace {

struct Sent
{
    quint8 code;
    QByteArray payload;
    qint32 destination;
};

s_member_data_ptr member(const QString &number, const QString &rfid, const QString &guid = QString(),
                         const QString &first = QStringLiteral("Ann"))
{
    auto m = std::make_shared<s_member_data>();
    m->membershipnumber = number;
    m->rfid = rfid;
    m->guid = guid;
    m->firstname = first;
    m->surname = QStringLiteral("Runner");
    m->club = QStringLiteral("Harriers");
    m->Suburb = QStringLiteral("Eastwood");
    return m;
}

QList<QByteArray> fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Whether the store's lookup by membership number (the one the race's
// entries use) finds a member with that number.
bool lookedUpByNumber(const QString &wanted)
{
    QString guid, rfid, number = wanted, name, age, gender, club, course, category;
    int wave = 0;
    return vlmMemberDataForm->FindMember(QString(), guid, rfid, number, name, age, gender, club, course, category,
                                         wave) &&
           number == wanted;
}

} // namespace

// The day's checked-in list and file, the check-in station's sending and
// acknowledgements, and the finish-side list's acceptance and echoes.
class TestCheckIn : public QObject
{
    Q_OBJECT

    TvlmMemberCheckInStatusForm *status = nullptr;
    QString listPath;

    TMemberCheckInList &list() { return status->CheckInList; }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm;
        vlmLog = new TvlmLog();
        vlmMemberDataForm = new TvlmMemberDataForm();
        status = new TvlmMemberCheckInStatusForm();
        listPath = TestSupport::homePath() + QStringLiteral("/day/member_checkin_list.dat");
        status->CheckInList.FilePath = [this] { return listPath; };
    }

    void init()
    {
        vlmMemberDataForm->ClearMembers(false);
        list().Clear();
    }

    // ---- the list and its file ----

    // The first key the member has decides, compared exactly.
    void matchingByFirstKey_data()
    {
        QTest::addColumn<QStringList>("entry"); // number, rfid, guid
        QTest::addColumn<QStringList>("probe");
        QTest::addColumn<bool>("checkedIn");
        QTest::newRow("same RFID") << QStringList{"1", "E1", "g1"} << QStringList{"9", "E1", "g9"} << true;
        QTest::newRow("RFID differs, GUID same")
            << QStringList{"1", "E1", "g1"} << QStringList{"1", "E2", "g1"} << false;
        QTest::newRow("RFID case counts") << QStringList{"1", "E1", ""} << QStringList{"1", "e1", ""} << false;
        QTest::newRow("no RFID, by GUID") << QStringList{"1", "", "g1"} << QStringList{"2", "", "g1"} << true;
        QTest::newRow("number only") << QStringList{"7", "", ""} << QStringList{"7", "", ""} << true;
        QTest::newRow("no key at all") << QStringList{"", "", ""} << QStringList{"", "", ""} << false;
    }
    void matchingByFirstKey()
    {
        QFETCH(QStringList, entry);
        QFETCH(QStringList, probe);
        QFETCH(bool, checkedIn);
        list().Add(member(entry[0], entry[1], entry[2]));
        QCOMPARE(status->IsMemberCheckedIn(*member(probe[0], probe[1], probe[2])), checkedIn);
        // The look-up for many members answers as the list does.
        QCOMPARE(list().CheckedInLookup()(*member(probe[0], probe[1], probe[2])), checkedIn);
    }

    // The look-up keeps its keys from one call to the next; whatever changed
    // the list or the store's records in place since, it answers as the
    // list's own rule does, and a look-up taken before answers as the list
    // stood then. Store members 401-406 (406 has a number only, 405 no tag),
    // 401, 402, 405 and 406 checked in; x1 and x2 are strangers who share
    // 402's tag and 405's GUID.
    void lookupFollowsTheList_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("checkedIn");
        const QStringList first{"401", "402", "405", "406", "x1", "x2"};
        QTest::newRow("unchanged") << QString() << first;
        QTest::newRow("added") << "add" << QStringList{"401", "402", "403", "405", "406", "x1", "x2"};
        QTest::newRow("line appended elsewhere")
            << "append" << QStringList{"401", "402", "404", "405", "406", "x1", "x2"};
        QTest::newRow("cleared") << "clear" << QStringList();
        QTest::newRow("loaded") << "load" << QStringList{"401", "402", "404", "405", "406", "x1", "x2"};
        QTest::newRow("tag edited in the store") << "edit" << first;
        QTest::newRow("tag moved to another member") << "move" << first;
        QTest::newRow("GUID and number edited") << "rekey" << QStringList{"401", "402", "405", "406", "x1"};
        QTest::newRow("removed from the store") << "remove" << first;
    }
    void lookupFollowsTheList()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, checkedIn);
        QMap<QString, s_member_data_ptr> probes;
        for (int n = 401; n <= 406; ++n) {
            const QString number = QString::number(n);
            s_member_data_ptr m = member(number, n <= 404 ? QStringLiteral("E") + number : QString(),
                                         n <= 405 ? QStringLiteral("g-") + number : QString());
            vlmMemberDataForm->AddMember(m);
            probes.insert(number, m);
        }
        probes.insert(QStringLiteral("x1"), member(QStringLiteral("901"), QStringLiteral("E402")));
        probes.insert(QStringLiteral("x2"), member(QStringLiteral("902"), QString(), QStringLiteral("g-405")));
        list().Refresh();
        for (const char *n : {"401", "402", "405", "406"})
            QVERIFY(list().Add(probes.value(QLatin1String(n))));
        const auto answersFor = [](const QMap<QString, s_member_data_ptr> &asked,
                                   const std::function<bool(const s_member_data &)> &rule) {
            QStringList in;
            for (auto it = asked.cbegin(); it != asked.cend(); ++it)
                if (rule(*it.value()))
                    in << it.key();
            return in;
        };
        const auto answers = [&](const std::function<bool(const s_member_data &)> &rule) {
            return answersFor(probes, rule);
        };
        const TCheckedInSet before = list().CheckedInLookup();
        // The members as they were asked about then.
        QMap<QString, s_member_data_ptr> probesBefore;
        for (auto it = probes.cbegin(); it != probes.cend(); ++it)
            probesBefore.insert(it.key(), std::make_shared<s_member_data>(*it.value()));
        const QStringList answeredBefore = answers(before);
        QCOMPARE(answeredBefore, (QStringList{"401", "402", "405", "406", "x1", "x2"}));

        const auto appendLine = [this](const s_member_data_ptr &m) {
            QFile file(listPath);
            QVERIFY(file.open(QIODevice::Append));
            file.write(TvlmMemberDataForm::MemberToText(m.get()));
        };
        if (change == QLatin1String("add")) {
            QVERIFY(list().Add(probes.value(QStringLiteral("403"))));
        } else if (change == QLatin1String("append")) {
            appendLine(probes.value(QStringLiteral("404")));
            list().Refresh();
        } else if (change == QLatin1String("clear")) {
            list().Clear();
        } else if (change == QLatin1String("load")) {
            appendLine(probes.value(QStringLiteral("404")));
            list().Load();
        } else if (change == QLatin1String("edit")) {
            // A checked-in member's tag corrected in the store's own record.
            probes.value(QStringLiteral("401"))->rfid = QStringLiteral("E491");
            vlmMemberDataForm->RebuildIndexes();
        } else if (change == QLatin1String("move")) {
            probes.value(QStringLiteral("401"))->rfid = QStringLiteral("E491");
            probes.value(QStringLiteral("403"))->rfid = QStringLiteral("E401");
            vlmMemberDataForm->RebuildIndexes();
        } else if (change == QLatin1String("rekey")) {
            probes.value(QStringLiteral("405"))->guid = QStringLiteral("g-495");
            probes.value(QStringLiteral("406"))->membershipnumber = QStringLiteral("496");
            probes.value(QStringLiteral("405"))->membershipnumber = QStringLiteral("406");
            vlmMemberDataForm->RebuildIndexes();
        } else if (change == QLatin1String("remove")) {
            // The list reads its file again and 402's line becomes a record
            // of its own.
            vlmMemberDataForm->MemberList.removeAll(probes.value(QStringLiteral("402")));
            vlmMemberDataForm->MemberCount = int(vlmMemberDataForm->MemberList.size());
            vlmMemberDataForm->RebuildIndexes();
            list().Refresh();
            QVERIFY(!list().Entries.contains(probes.value(QStringLiteral("402"))));
        }
        QCOMPARE(answers([this](const s_member_data &m) { return list().IsCheckedIn(m); }), checkedIn);
        QCOMPARE(answers(list().CheckedInLookup()), checkedIn);
        // Asked twice with nothing changed between, and the look-up of before.
        QCOMPARE(answers(list().CheckedInLookup()), checkedIn);
        QCOMPARE(answersFor(probesBefore, before), answeredBefore);
    }

    // One line per member, written again after a clear, read back whole and
    // bound to the member store's own record.
    void fileLinesAndReadBack()
    {
        s_member_data_ptr ann = member(QStringLiteral("101"), QStringLiteral("E101"), QStringLiteral("g-101"));
        ann->WaveNo = QStringLiteral("2");
        ann->TALicenseNumber = QStringLiteral("L-9");
        vlmMemberDataForm->AddMember(ann);
        QVERIFY(list().Add(ann));
        QVERIFY(!list().Add(ann));
        QCOMPARE(fileLines(listPath).size(), 1);
        list().Clear();
        QVERIFY(!QFile::exists(listPath));
        QVERIFY(list().Add(ann));
        QVERIFY(list().Add(member(QStringLiteral("102"), QString(), QStringLiteral("g-102"))));
        QCOMPARE(fileLines(listPath).size(), 2);

        ann->checkedin = 1;
        list().Load();
        QCOMPARE(list().Count, 2);
        // The store's record, read back unacknowledged so that it is sent again.
        QCOMPARE(list().Entries[0].get(), ann.get());
        QCOMPARE(ann->checkedin, quint8(0));
        const s_member_data &other = *list().Entries[1];
        QCOMPARE(other.guid, QStringLiteral("g-102"));
        QCOMPARE(other.firstname, QStringLiteral("Ann"));
        QCOMPARE(other.Suburb, QStringLiteral("Eastwood"));
        QCOMPARE(other.club, QStringLiteral("Harriers"));
        const s_member_data_ptr read = TvlmMemberDataForm::MemberFromText(fileLines(listPath)[0]);
        QCOMPARE(read->WaveNo, QStringLiteral("2"));
        QCOMPARE(read->TALicenseNumber, QStringLiteral("L-9"));
    }

    // A refresh reads the file again when another station changed it and
    // ends with the list a whole read gives; when nothing changed, or only
    // lines were appended, the entries it had stay the same records. The
    // file may also have been read ahead on a worker before the change, or
    // while the change was made; a read that no longer fits the file is not
    // what the list takes.
    void refreshFollowsTheFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("ahead"); // "", "before" or "during" the change
        QTest::newRow("unchanged") << QString() << QStringList{"301", "302"} << true << QString();
        QTest::newRow("appended elsewhere") << "append" << QStringList{"301", "302", "303"} << true << QString();
        QTest::newRow("cleared elsewhere") << "remove" << QStringList() << false << QString();
        QTest::newRow("written anew, longer") << "rewrite" << QStringList{"304", "303", "305"} << false << QString();
        QTest::newRow("member store changed") << "store" << QStringList{"301", "302"} << false << QString();
        for (const char *ahead : {"before", "during"}) {
            const QString when = QString::fromLatin1(ahead);
            QTest::addRow("appended elsewhere, read ahead %s", ahead)
                << "append" << QStringList{"301", "302", "303"} << true << when;
            QTest::addRow("written anew, read ahead %s", ahead)
                << "rewrite" << QStringList{"304", "303", "305"} << false << when;
            QTest::addRow("member store changed, read ahead %s", ahead)
                << "store" << QStringList{"301", "302"} << false << when;
            QTest::addRow("store changed and appended, read ahead %s", ahead)
                << "store+append" << QStringList{"301", "302", "303"} << false << when;
            QTest::addRow("store changed and written anew, read ahead %s", ahead)
                << "store+rewrite" << QStringList{"304", "303", "305"} << false << when;
            QTest::addRow("store changed and replaced, read ahead %s", ahead)
                << "store+replace" << QStringList{"303", "301"} << false << when;
        }
    }
    void refreshFollowsTheFile()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, numbers);
        QFETCH(bool, kept);
        QFETCH(QString, ahead);
        s_member_data_ptr own = member(QStringLiteral("301"), QStringLiteral("E301"));
        vlmMemberDataForm->AddMember(own);
        // Someone the store does not hold: read back, a record of its own.
        s_member_data_ptr visitor = member(QStringLiteral("302"), QStringLiteral("E302"));
        list().Refresh();
        QVERIFY(list().Add(own));
        QVERIFY(list().Add(visitor));
        const auto line = [](const char *number) {
            return TvlmMemberDataForm::MemberToText(
                member(QString::fromLatin1(number), QStringLiteral("E") + QString::fromLatin1(number)).get());
        };
        if (!ahead.isEmpty()) {
            list().ReadAhead(status);
            QVERIFY(list().ReadAheadPending());
            if (ahead == QLatin1String("before"))
                QTRY_VERIFY(!list().ReadAheadPending());
        }
        QFile file(listPath);
        if (change.endsWith(QLatin1String("append"))) {
            QVERIFY(file.open(QIODevice::Append));
            file.write(line("303"));
        } else if (change == QLatin1String("remove")) {
            QVERIFY(file.remove());
        } else if (change.endsWith(QLatin1String("rewrite"))) {
            // The same file cut and written again, longer than before.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(line("304") + line("303") + line("305"));
        } else if (change.endsWith(QLatin1String("replace"))) {
            // Another file put in its place, of the same size.
            QSaveFile other(listPath);
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write(line("303") + line("301"));
            QVERIFY(other.commit());
        }
        if (change.startsWith(QLatin1String("store"))) {
            // The visitor joined the store: the line binds to its record now.
            vlmMemberDataForm->AddMember(member(QStringLiteral("302"), QStringLiteral("E302")));
        }
        file.close();
        if (!ahead.isEmpty())
            QTRY_VERIFY(!list().ReadAheadPending());
        list().Refresh();
        QStringList read;
        for (const s_member_data_ptr &m : std::as_const(list().Entries))
            read << m->membershipnumber;
        QCOMPARE(read, numbers);
        QCOMPARE(list().Count, int(numbers.size()));
        // A whole read of the same file gives the same list.
        TMemberCheckInList whole;
        whole.FilePath = list().FilePath;
        whole.Bind = list().Bind;
        whole.Load();
        QStringList wholeRead;
        for (const s_member_data_ptr &m : std::as_const(whole.Entries))
            wholeRead << m->membershipnumber;
        QCOMPARE(read, wholeRead);
        if (kept) {
            QCOMPARE(list().Entries.at(0).get(), own.get());
            QCOMPARE(list().Entries.at(1).get(), visitor.get());
        } else if (change == QLatin1String("store") || change == QLatin1String("store+append")) {
            // Read again and bound to the store's new record.
            const s_member_data_ptr joined = vlmMemberDataForm->FindMemberByRFID(QStringLiteral("E302"));
            QVERIFY(joined && joined != visitor);
            QCOMPARE(list().Entries.at(1), joined);
        }
    }

    // A new member list: the file is read ahead and its lines bound to the
    // list's members in slices. Whatever changed while they were bound, the
    // list the next use takes (with lines still unbound, or once all were)
    // is what a whole read gives then: the same lines bound to the same
    // records, read back unacknowledged. The file holds a stranger 509 and
    // store members 501 and 502; the change comes once 509 and 501 are bound.
    void boundAheadFollowsChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("underWay");
        QTest::addColumn<QStringList>("numbers"); // "*": the store's own record
        for (const bool underWay : {true, false}) {
            const char *when = underWay ? "with lines left" : "once all bound";
            QTest::addRow("unchanged, used %s", when) << QString() << underWay << QStringList{"509", "501*", "502*"};
            QTest::addRow("line appended, used %s", when)
                << "append" << underWay << QStringList{"509", "501*", "502*", "503*"};
            QTest::addRow("written anew, used %s", when) << "rewrite" << underWay << QStringList{"503*", "501*"};
            QTest::addRow("replaced by a file of the same size, used %s", when)
                << "replace" << underWay << QStringList{"502*", "501*", "503*"};
            QTest::addRow("bound member's tag edited in the store, used %s", when)
                << "retag" << underWay << QStringList{"509", "501", "502*"};
            QTest::addRow("stranger joined the store, used %s", when)
                << "join" << underWay << QStringList{"509*", "501*", "502*"};
        }
    }
    void boundAheadFollowsChanges()
    {
        QFETCH(QString, change);
        QFETCH(bool, underWay);
        QFETCH(QStringList, numbers);
        const auto tagged = [](const char *number) {
            return member(QString::fromLatin1(number), QStringLiteral("E") + QString::fromLatin1(number));
        };
        const auto line = [&](const char *number) { return TvlmMemberDataForm::MemberToText(tagged(number).get()); };
        for (const char *n : {"501", "502", "503"})
            vlmMemberDataForm->AddMember(tagged(n));
        list().Refresh();
        QVERIFY(list().Add(tagged("509")));
        QVERIFY(list().Add(vlmMemberDataForm->FindMemberByNumber(QStringLiteral("501"))));
        QVERIFY(list().Add(vlmMemberDataForm->FindMemberByNumber(QStringLiteral("502"))));
        // The list taken in anew: records of its own, acknowledged before.
        vlmMemberDataForm->MemberList = {tagged("501"), tagged("502"), tagged("503")};
        for (const s_member_data_ptr &m : std::as_const(vlmMemberDataForm->MemberList))
            m->checkedin = 1;
        vlmMemberDataForm->RebuildIndexes();

        const auto makeChange = [&] {
            QFile file(listPath);
            if (change == QLatin1String("append") && file.open(QIODevice::Append))
                file.write(line("503"));
            else if (change == QLatin1String("rewrite") && file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(line("503") + line("501"));
            else if (change == QLatin1String("replace")) {
                QSaveFile other(listPath);
                if (other.open(QIODevice::WriteOnly) && other.write(line("502") + line("501") + line("503")) > 0)
                    other.commit();
            } else if (change == QLatin1String("retag")) {
                // As the store's editors do: the record edited, the indexes made again.
                vlmMemberDataForm->FindMemberByNumber(QStringLiteral("501"))->rfid = QStringLiteral("E599");
                vlmMemberDataForm->RebuildIndexes();
            } else if (change == QLatin1String("join")) {
                vlmMemberDataForm->AddMember(tagged("509"));
            }
        };
        // One line a slice; the change made as the second line is bound.
        // "With lines left": the slices left are dropped there, as when the list
        // is used before they ran (the use stops them either way), so that
        // the third line is surely left to the use.
        TimeSlicer &binder = list().Binder();
        const qsizetype step = binder.Step;
        const qint64 budget = binder.BudgetNs;
        const auto bindAll = list().Bind;
        int binds = 0;
        const auto restore = qScopeGuard([&] {
            list().Bind = bindAll;
            binder.Step = step;
            binder.BudgetNs = budget;
        });
        binder.Step = 1;
        binder.BudgetNs = 0;
        list().Bind = [&](const s_member_data &keys) {
            const s_member_data_ptr m = bindAll(keys);
            if (++binds == 2) {
                makeChange();
                if (underWay)
                    binder.Stop();
            }
            return m;
        };
        list().ReadAhead(status);
        QTRY_VERIFY(!list().ReadAheadPending());
        QCOMPARE(binds, underWay ? 2 : 3);
        list().Bind = bindAll;
        list().Refresh();

        const auto described = [](const QList<s_member_data_ptr> &entries) {
            QStringList out;
            for (const s_member_data_ptr &m : entries)
                out << m->membershipnumber +
                           (vlmMemberDataForm->MemberList.contains(m) ? QStringLiteral("*") : QString());
            return out;
        };
        QCOMPARE(described(list().Entries), numbers);
        QCOMPARE(list().Count, int(numbers.size()));
        for (const s_member_data_ptr &m : std::as_const(list().Entries))
            QCOMPARE(m->checkedin, quint8(0));
        QVERIFY(!list().ReadAheadPending());
        TMemberCheckInList whole;
        whole.FilePath = list().FilePath;
        whole.Bind = bindAll;
        whole.Load();
        QCOMPARE(described(list().Entries), described(whole.Entries));
    }

    // Damaged lines (a NUL byte, junk, a line cut by a crash) are no
    // check-ins; the members around them are all read back.
    void damagedLinesAreNoCheckIns()
    {
        const QByteArray a = TvlmMemberDataForm::MemberToText(member(QStringLiteral("201"), QStringLiteral("E201")).get());
        const QByteArray b = TvlmMemberDataForm::MemberToText(member(QStringLiteral("202"), QStringLiteral("E202")).get());
        QByteArray damaged = b;
        damaged[damaged.size() / 2] = '\0';
        QFile f(listPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(a + damaged + "some junk\r\n" + b + a.left(a.size() / 2));
        f.close();
        list().Load();
        QCOMPARE(list().Count, 2);
        QCOMPARE(list().Entries[0]->membershipnumber, QStringLiteral("201"));
        QCOMPARE(list().Entries[1]->membershipnumber, QStringLiteral("202"));
        // The next check-in does not glue itself to the cut line.
        QVERIFY(list().Add(member(QStringLiteral("203"), QStringLiteral("E203"))));
        list().Load();
        QCOMPARE(list().Count, 3);
        QCOMPARE(list().Entries[2]->membershipnumber, QStringLiteral("203"));
    }

    // A line that cannot be written is reported; the member still counts.
    void unwritableLineIsReported()
    {
        QStringList reported;
        const auto keep = list().ReportError;
        const QString keepPath = listPath;
        list().ReportError = [&reported](const QString &text) { reported << text; };
        QFile blocker(TestSupport::homePath() + QStringLiteral("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        listPath = blocker.fileName() + QStringLiteral("/member_checkin_list.dat");
        QVERIFY(list().Add(member(QStringLiteral("5"), QStringLiteral("E5"))));
        listPath = keepPath;
        list().ReportError = keep;
        QCOMPARE(list().Count, 1);
        QCOMPARE(reported.size(), 1);
        QVERIFY(reported.first().contains(QLatin1String("member 5")));
    }

    // The status screen's tabs choose the rows, and the export holds them.
    void statusTabsAndExport()
    {
        vlmMemberDataForm->AddMember(member(QStringLiteral("1"), QStringLiteral("E1")));
        vlmMemberDataForm->AddMember(member(QStringLiteral("2"), QStringLiteral("E2"), QString(), "Bea"));
        vlmMemberDataForm->AddMember(member(QStringLiteral("3"), QStringLiteral("E3"), QString(), "Cat"));
        list().Add(vlmMemberDataForm->FindMemberByNumber(QStringLiteral("2")));
        const QString path = TestSupport::homePath() + QStringLiteral("/status.csv");
        const QList<QPair<int, QByteArray>> cases{
            {0, "Race#,Name,Status,\r\n1,Ann Runner,Not Checked In\r\n2,Bea Runner,Checked In\r\n3,Cat Runner,Not "
                "Checked In\r\n"},
            {1, "Race#,Name,Status,\r\n2,Bea Runner,Checked In\r\n"},
            {2, "Race#,Name,Status,\r\n1,Ann Runner,Not Checked In\r\n3,Cat Runner,Not Checked In\r\n"}};
        for (const auto &[tab, expected] : cases) {
            status->MemberStatusTabs->setCurrentIndex(tab);
            status->FillStatusGrid();
            QTRY_VERIFY(!status->Members->Pending());
            QCOMPARE(status->LabelTotal->text(), QStringLiteral("3"));
            QCOMPARE(status->LabelChecked->text(), QStringLiteral("1"));
            QCOMPARE(status->LabelNotChecked->text(), QStringLiteral("2"));
            QVERIFY(status->ExportShownRows(path));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), expected);
        }
        status->MemberStatusTabs->setCurrentIndex(0);
    }

    // Each tab shows the members of its status in store order, and the
    // counts are the whole list's, as the list's own rule has each member:
    // a plain recount over the store for each tab, with check-ins added
    // between the tabs. Missing records show in no tab but count in the
    // total.
    void statusTabsShowTheListsMembers()
    {
        QList<s_member_data_ptr> members;
        for (int i = 0; i < 40; ++i) {
            // Keys of every kind: tag, GUID only, number only, none.
            const QString n = QString::number(100 + i);
            const QString rfid = i % 4 == 0 || i % 4 == 3 ? QStringLiteral("E") + n : QString();
            const QString guid = i % 4 == 1 ? QStringLiteral("g") + n : QString();
            auto m = member(i % 7 == 6 ? QString() : n, rfid, guid, QStringLiteral("N%1").arg(i % 9));
            members << m;
            if (i % 13 == 5)
                members << s_member_data_ptr();
        }
        const auto toStore = [&members] {
            vlmMemberDataForm->MemberList = members;
            vlmMemberDataForm->MemberCount = int(members.size());
            vlmMemberDataForm->RebuildIndexes();
        };
        toStore();
        for (int i : {0, 1, 2, 5, 6, 9, 13, 20, 27, 33})
            list().Add(members[i]);
        const auto closing = qScopeGuard([this] {
            status->hide();
            status->MemberStatusTabs->setCurrentIndex(0);
        });

        auto shownRows = [this] {
            const QAbstractItemModel *grid = status->MemberStatusGrid->model();
            QStringList rows;
            for (int row = 0; row < grid->rowCount(); ++row) {
                QStringList cells;
                for (int col = 0; col < grid->columnCount(); ++col)
                    cells << grid->index(row, col).data().toString();
                rows << cells.join(QLatin1Char('|'));
            }
            return rows;
        };
        status->MemberStatusTabs->setCurrentIndex(0);
        status->show();
        // Tab 0 all, 1 checked in, 2 not; later check-ins between the tabs,
        // and members who join the store (one holding a checked-in tag,
        // one not); the same tab asked again too.
        struct Step
        {
            int tab;
            int checkIn;
            const char *joinsWithTag;
        };
        const QList<Step> steps{{0, -1, nullptr}, {1, -1, nullptr}, {2, -1, nullptr}, {1, 3, nullptr},
                                {0, 4, nullptr},  {2, 38, nullptr}, {1, -1, nullptr}, {1, -1, nullptr},
                                {1, -1, "E100"},  {2, -1, "E999"},  {0, -1, nullptr}, {0, -1, nullptr}};
        for (const auto &[tab, checkIn, joinsWithTag] : steps) {
            if (checkIn >= 0)
                list().Add(members[checkIn]);
            if (joinsWithTag) {
                members << member(QString::number(900 + members.size()), QLatin1String(joinsWithTag), QString(),
                                  QStringLiteral("J%1").arg(members.size()));
                toStore();
            }
            if (tab != status->MemberStatusTabs->currentIndex())
                emit status->MemberStatusTabs->tabBarClicked(tab);
            else
                status->FillStatusGrid();
            QTRY_VERIFY(!status->Members->Pending());

            QStringList expected;
            int checked = 0;
            int notChecked = 0;
            for (const s_member_data_ptr &m : std::as_const(members)) {
                if (!m)
                    continue;
                const bool in = status->IsMemberCheckedIn(*m);
                ++(in ? checked : notChecked);
                if (tab == 0 || (tab == 1) == in)
                    expected << QStringList{m->membershipnumber, m->firstname + QLatin1Char(' ') + m->surname,
                                            in ? QStringLiteral("1") : QStringLiteral("2")}
                                    .join(QLatin1Char('|'));
            }
            QCOMPARE(shownRows(), expected);
            QCOMPARE(status->LabelChecked->text(), QString::number(checked));
            QCOMPARE(status->LabelNotChecked->text(), QString::number(notChecked));
            QCOMPARE(status->LabelTotal->text(), QString::number(members.size()));
        }
    }

    // ---- the station ----

    // The screens' ticks act only while they show: hidden, none of their
    // timers wakes the program; shown, they run at their intervals; hidden
    // again, they stop.
    void timersRunOnlyWhileShown()
    {
        TvlmDrovoraCheckInForm station;
        TvlmDrovoraCheckInFinishForm finish;
        const QList<QPair<QTimer *, int>> timers{{station.TimerAntenna, 240},
                                                 {station.TimerSendCheckin, 200},
                                                 {station.TimerSendCheckinEdit, 200},
                                                 {finish.TimerAntenna, 240},
                                                 {finish.AreYouThereTimer, 2500}};
        for (const auto &t : timers)
            QVERIFY(!t.first->isActive());
        station.show();
        finish.show();
        for (const auto &t : timers) {
            QVERIFY(t.first->isActive());
            QCOMPARE(t.first->interval(), t.second);
        }
        station.hide();
        finish.close();
        for (const auto &t : timers)
            QVERIFY(!t.first->isActive());
    }

    // A member the finish never acknowledges does not hold back the others;
    // each echo stops its check-in; an empty description sends nothing.
    void stationSendsRoundRobinUntilEchoed()
    {
        TvlmDrovoraCheckInForm station;
        QList<Sent> sent;
        station.Send = [&sent](quint8 code, const QByteArray &p) {
            sent.append({code, p, 0});
            return true;
        };
        station.RadioDetected = [] { return true; };
        station.ComputerName = [] { return QByteArray("GATEPC"); };
        for (const char *n : {"1", "2", "3"})
            vlmMemberDataForm->AddMember(member(QLatin1String(n), QStringLiteral("E") + QLatin1String(n)));
        station.show();
        QVERIFY(QTest::qWaitForWindowExposed(&station));
        station.EditComputerDescription->clear();
        QVERIFY(!station.LabelDescriptionHint->isHidden());
        for (const char *tag : {"E1", "E2", "E3"})
            station.ProcessRFIDTag(nullptr, QLatin1String(tag));
        QCOMPARE(list().Count, 3);
        station.TimerSendCheckinTimer();
        QVERIFY(sent.isEmpty());

        station.EditComputerDescription->setText(QStringLiteral("Gate 2"));
        QCOMPARE(TRegForm->CheckinComputerDescription, QStringLiteral("Gate 2"));
        QVERIFY(station.LabelDescriptionHint->isHidden());
        auto numbersSent = [&] {
            QStringList out;
            for (const Sent &s : sent) {
                s_station_check_in c;
                if (s.code == MSG_RFID_CHECK_IN &&
                    ReadStationCheckIn(reinterpret_cast<const quint8 *>(s.payload.constData()), int(s.payload.size()),
                                       c))
                    out << QString::fromLatin1(c.number);
            }
            sent.clear();
            return out;
        };
        for (int i = 0; i < 4; ++i)
            station.TimerSendCheckinTimer();
        QCOMPARE(numbersSent(), QStringList({"1", "2", "3", "1"}));
        // The finish knows members 2 (by its RFID) and 3 (by its number).
        station.TakeStationMessage(MSG_RFID_CHECK_IN, BuildStationCheckInEcho("Gate 2", "E2"));
        station.TakeStationMessage(MSG_RFID_CHECK_IN, BuildStationCheckInEcho("Gate 2", "3"));
        // Another station's echo changes nothing.
        station.TakeStationMessage(MSG_RFID_CHECK_IN, BuildStationCheckInEcho("Gate 9", "E1"));
        for (int i = 0; i < 3; ++i)
            station.TimerSendCheckinTimer();
        QCOMPARE(numbersSent(), QStringList({"1", "1", "1"}));
        // A tag of a member already in the list sends the check-in again.
        station.ProcessRFIDTag(nullptr, QStringLiteral("E2"));
        QCOMPARE(list().Count, 3);
        station.TimerSendCheckinTimer();
        station.TimerSendCheckinTimer();
        QCOMPARE(numbersSent(), QStringList({"2", "1"}));
        // The poll is answered with name and description.
        station.TakeStationMessage(MSG_RFID_ARE_YOU_THERE, QByteArray());
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].payload, BuildStationAnnounce("GATEPC", "Gate 2"));
        station.close();
    }

    // A tag at the desktop reader checks the member in while the station
    // shows, as one at a long-range reader does; once closed, it goes on to
    // the other screens.
    void desktopReaderTagsReachTheStation()
    {
        TvlmSharedRaceForm shared;
        TvlmDrovoraCheckInForm station;
        station.Send = [](quint8, const QByteArray &) { return true; };
        station.RadioDetected = [] { return true; };
        station.ComputerName = [] { return QByteArray("GATEPC"); };
        vlmMemberDataForm->AddMember(member(QStringLiteral("7"), QStringLiteral("E7")));
        vlmMemberDataForm->AddMember(member(QStringLiteral("8"), QStringLiteral("E8")));
        station.show();
        QVERIFY(QTest::qWaitForWindowExposed(&station));
        shared.RouteRFIDTag(nullptr, "E7");
        QCOMPARE(list().Count, 1);
        station.close();
        QVERIFY(!RadioLinks.CheckInTag);
        shared.RouteRFIDTag(nullptr, "E8");
        QCOMPARE(list().Count, 1);
    }

    // Three corrected fields go out one at a time, lowest index first, each
    // after the echo of the one before, keyed by the number the finish knows.
    void stationSendsCorrectionsInIndexOrder()
    {
        TvlmDrovoraCheckInForm station;
        QList<Sent> sent;
        station.Send = [&sent](quint8 code, const QByteArray &p) {
            if (code == MSG_RFID_CONNECTED)
                sent.append({code, p, 0});
            return true;
        };
        station.RadioDetected = [] { return true; };
        TRegForm->RFIDSerialTimeout = 30000;
        vlmMemberDataForm->AddMember(member(QStringLiteral("40"), QStringLiteral("E40")));
        station.show();
        QVERIFY(QTest::qWaitForWindowExposed(&station));
        // The readers' short repeat time is the window's own, never stored.
        QCOMPARE(TRegForm->RFIDSerialTimeout, 500);
        station.EditComputerDescription->setText(QStringLiteral("Gate 2"));
        station.MemberGridClickCell(0);
        QVERIFY(station.EditOpen());
        station.EditCopy->membershipnumber = QStringLiteral("44");
        station.EditCopy->Suburb = QStringLiteral("Westwood");
        station.EditCopy->WaveTime = QStringLiteral("00:05:00");
        station.ButtonConfirmClick();
        QVERIFY(!station.EditOpen());
        QVERIFY(vlmMemberDataForm->FindMemberByNumber(QStringLiteral("44")));
        QVERIFY(lookedUpByNumber(QStringLiteral("44")));
        QVERIFY(!lookedUpByNumber(QStringLiteral("40")));
        QCOMPARE(list().Count, 1);

        QList<s_station_check_in_edit> edits;
        for (int round = 0; round < 3; ++round) {
            station.TimerSendCheckinEditTimer();
            station.TimerSendCheckinEditTimer(); // unanswered: the same again
            QCOMPARE(sent.size(), 2);
            QCOMPARE(sent[0].payload, sent[1].payload);
            s_station_check_in_edit e;
            QVERIFY(ReadStationCheckInEdit(reinterpret_cast<const quint8 *>(sent[0].payload.constData()),
                                           int(sent[0].payload.size()), e));
            edits << e;
            sent.clear();
            station.TakeStationMessage(MSG_RFID_CONNECTED, BuildStationCheckInEdit(e));
        }
        QCOMPARE(edits[0].number, QByteArray("40"));
        QCOMPARE(edits[0].field, quint8(0));
        QCOMPARE(edits[0].value, QByteArray("44"));
        QCOMPARE(edits[1].number, QByteArray("44"));
        QCOMPARE(edits[1].field, quint8(3));
        QCOMPARE(edits[1].value, QByteArray("Westwood"));
        QCOMPARE(edits[2].field, quint8(11));
        station.TimerSendCheckinEditTimer();
        QVERIFY(station.EditQueue.isEmpty());
        QVERIFY(sent.isEmpty());
        station.close();
        QCOMPARE(TRegForm->RFIDSerialTimeout, 30000);
    }

    // ---- the finish side ----

    // No station box or other control lies over a caption button, windowed
    // or full screen, at any width the window can take: each can be pressed.
    void captionButtonsStayClear_data()
    {
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<int>("width");
        QTest::newRow("windowed, first size") << false << 750;
        QTest::newRow("windowed, narrowest") << false << 0;
        QTest::newRow("windowed, wide") << false << 1400;
        QTest::newRow("full screen") << true << -1;
    }
    void captionButtonsStayClear()
    {
        QFETCH(bool, fullScreen);
        QFETCH(int, width);
        TvlmDrovoraCheckInFinishForm finish;
        finish.FullScreen = fullScreen;
        finish.show();
        QVERIFY(QTest::qWaitForWindowExposed(&finish));
        if (width >= 0)
            finish.resize(std::max(width, finish.minimumWidth()), finish.height());
        QTRY_VERIFY(width < 0 || finish.width() == std::max(width, finish.minimumWidth()));
        const QList<const QWidget *> caption{finish.ButtonAntenna, finish.ButtonSettings, finish.ButtonMinimize,
                                             finish.ButtonMaximize, finish.ButtonClose};
        const QStringList covering = TestSupport::widgetsCovering(&finish, caption);
        QVERIFY2(covering.isEmpty(), qPrintable(covering.join(QStringLiteral("; "))));
        // The boxes stay wide enough to read a station's name.
        for (QComboBox *box : finish.StationBoxes)
            QVERIFY2(box->width() >= 80, qPrintable(QString::number(box->width())));
    }

    // Check-ins and corrections are taken from selected stations only (the
    // description is a case-sensitive part of the box's text), echoed by the
    // key that found the member; an unknown member's correction is echoed to
    // its sender, its check-in is not.
    void finishTakesSelectedStationsAndEchoes()
    {
        TvlmDrovoraCheckInFinishForm finish;
        QList<Sent> sent;
        finish.Send = [&sent](quint8 code, const QByteArray &p, qint32 to) {
            sent.append({code, p, to});
            return true;
        };
        finish.RadioDetected = [] { return true; };
        vlmMemberDataForm->AddMember(member(QStringLiteral("10"), QStringLiteral("E10")));
        vlmMemberDataForm->AddMember(member(QStringLiteral("11"), QString()));
        finish.show();
        QVERIFY(QTest::qWaitForWindowExposed(&finish));
        QCOMPARE(finish.StationBoxes[0]->currentText(), QStringLiteral("None Available"));
        finish.TakeStationMessage(MSG_RFID_I_AM_HERE, BuildStationAnnounce("PC7", "Gate 2"), 77);
        finish.TakeStationMessage(MSG_RFID_I_AM_HERE, BuildStationAnnounce("PC8", "gate 2"), 78);
        QCOMPARE(finish.StationBoxes[0]->count(), 3);
        finish.StationBoxes[0]->setCurrentIndex(1);
        QCOMPARE(finish.StationBoxes[0]->currentText(), QStringLiteral("PC7 - Gate 2"));

        // Not selected: neither applied nor echoed.
        finish.TakeStationMessage(MSG_RFID_CHECK_IN, BuildStationCheckIn({"gate 2", "E10", "10"}), 78);
        finish.TakeStationMessage(MSG_RFID_CHECK_IN, BuildStationCheckIn({"", "E10", "10"}), 78);
        QVERIFY(sent.isEmpty());
        QCOMPARE(list().Count, 0);

        finish.TakeStationMessage(MSG_RFID_CHECK_IN, BuildStationCheckIn({"Gate 2", "E10", "10"}), 77);
        finish.TakeStationMessage(MSG_RFID_CHECK_IN, BuildStationCheckIn({"Gate 2", "", "11"}), 77);
        finish.TakeStationMessage(MSG_RFID_CHECK_IN, BuildStationCheckIn({"Gate 2", "E99", "99"}), 77);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].payload, BuildStationCheckInEcho("Gate 2", "E10"));
        QCOMPARE(sent[1].payload, BuildStationCheckInEcho("Gate 2", "11"));
        QCOMPARE(list().Count, 2);
        QCOMPARE(vlmMemberDataForm->FindMemberByNumber(QStringLiteral("10"))->checkinsource, QStringLiteral("Gate 2"));
        QCOMPARE(finish.LabelChecked->text(), QStringLiteral("2"));
        sent.clear();

        // Corrections: the number first, then a field keyed by the new number.
        const QList<s_station_check_in_edit> edits{{"Gate 2", "10", 0, "12"},
                                                   {"Gate 2", "12", 1, "T5"},
                                                   {"Gate 2", "99", 5, "Club"},
                                                   {"Gate 2", "12", 12, "x"}};
        for (const s_station_check_in_edit &e : edits)
            finish.TakeStationMessage(MSG_RFID_CONNECTED, BuildStationCheckInEdit(e), 77);
        QCOMPARE(sent.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(sent[i].payload, BuildStationCheckInEdit(edits[i]));
            QCOMPARE(sent[i].destination, 77);
        }
        const s_member_data_ptr m = vlmMemberDataForm->FindMemberByNumber(QStringLiteral("12"));
        QVERIFY(m);
        QCOMPARE(m->tagnumber, QStringLiteral("T5"));
        QVERIFY(lookedUpByNumber(QStringLiteral("12")));
        QVERIFY(!lookedUpByNumber(QStringLiteral("10")));

        // The Not Checked selection alone keeps the one member not checked in.
        vlmMemberDataForm->AddMember(member(QStringLiteral("13"), QStringLiteral("E13")));
        finish.FillMemberGrid();
        finish.ButtonChecked->click();
        QStringList shown;
        for (int r = 0; r < finish.MemberGrid->rowCount(); ++r)
            if (!finish.MemberGrid->isRowHidden(r))
                shown << finish.MemberGrid->item(r, 0)->text();
        QCOMPARE(shown, QStringList{"13"});
        QCOMPARE(finish.LabelNotChecked->text(), QStringLiteral("1"));
        // The status export holds the rows shown.
        const QString path = TestSupport::homePath() + QStringLiteral("/finish-status.csv");
        QVERIFY(finish.ExportStatus(path));
        QFile exported(path);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QCOMPARE(exported.readAll(), QByteArray("Race#,Name,Status,\r\n13,Ann Runner,Not Checked In\r\n"));
        finish.ButtonChecked->click();
        finish.close();
    }

    // Members the race screen marked not checked in leave every other member
    // checked in; with none marked nothing is added.
    void addCheckedInMembersFromRaceStatus()
    {
        TvlmDrovoraCheckInFinishForm finish;
        for (const char *n : {"1", "2", "3"})
            vlmMemberDataForm->AddMember(member(QLatin1String(n), QStringLiteral("E") + QLatin1String(n)));
        finish.AddCheckedInMembers();
        QCOMPARE(list().Count, 0);
        vlmMemberDataForm->FindMemberByNumber(QStringLiteral("2"))->racestatus = 4;
        finish.AddCheckedInMembers();
        QCOMPARE(list().Count, 2);
        QVERIFY(!status->IsMemberCheckedIn(*vlmMemberDataForm->FindMemberByNumber(QStringLiteral("2"))));
    }
};

VELMORA_TEST_MAIN(TestCheckIn)
#include "tst_checkin.moc"
