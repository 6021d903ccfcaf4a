// The member names typed text completes from, as a model over the member
// store: what a completer offers equals what it offers from the store's whole
// name list, whether the names are all made yet or not.

#include "TestSupport.h"

#include "core/TimeSlicer.h"
#include "members/MemberNameCompleter.h"
#include "members/MemberNameListModel.h"
#include "members/vlmMemberData.h"

#include <QCompleter>
#include <QStringListModel>
#include <QtTest>

namespace {

s_member_data_ptr member(const QString &first, const QString &last)
{
    auto m = NewMember();
    m->firstname = first;
    m->surname = last;
    return m;
}

// Every completion of `prefix`, in order, as an athlete editor's completer
// gives them.
QStringList completionsOf(QCompleter &completer, const QString &prefix)
{
    completer.setCompletionPrefix(prefix);
    QStringList found;
    for (int row = 0; completer.setCurrentRow(row); ++row)
        found << completer.currentCompletion();
    // The first is the one offered.
    completer.setCurrentRow(0);
    return found;
}

QStringList completions(QAbstractItemModel *model, const QString &prefix)
{
    QCompleter completer(model);
    completer.setCaseSensitivity(Qt::CaseInsensitive);
    completer.setCompletionMode(QCompleter::InlineCompletion);
    return completionsOf(completer, prefix);
}

// Prefixes worth typing for these names: each name's first one, two and
// four letters in both cases, the whole name, and text no name starts with.
QStringList prefixesOf(const QStringList &names)
{
    QStringList prefixes{QString(), QStringLiteral("zq"), QStringLiteral("blank"), QStringLiteral(" ")};
    for (const QString &name : names) {
        for (int n : {1, 2, 4}) {
            prefixes << name.left(n).toLower() << name.left(n).toUpper();
        }
        prefixes << name;
    }
    prefixes.removeDuplicates();
    return prefixes;
}

} // namespace

class TestMemberNameList : public QObject
{
    Q_OBJECT

    TvlmMemberDataForm *m_store = nullptr;

  private slots:
    void initTestCase()
    {
        m_store = new TvlmMemberDataForm;
        vlmMemberDataForm = m_store;
    }
    void cleanupTestCase()
    {
        vlmMemberDataForm = nullptr;
        delete m_store;
    }

    // Rows of first name and surname; "-" stands for a missing record.
    void completesAsTheWholeNameList_data()
    {
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<bool>("allMade");
        const QStringList table{
            "Jane|Citizen", "jane|citizen", "Jane|Citizen", "Tom|",    "|Jones", "|",          "-",
            "Al|Smith",     "AL|SMITH",     "Anna|Lee",     "Ann|Lee", "Zoë|Öz", "Jo|Ann Lee", "Jane|C"};
        QTest::newRow("names being made") << table << false;
        QTest::newRow("names all made") << table << true;
        QTest::newRow("one member, being made") << QStringList{"Kim|Lee"} << false;
        QTest::newRow("only missing records") << QStringList{"-", "-"} << true;
        QTest::newRow("no members") << QStringList() << true;
    }
    void completesAsTheWholeNameList()
    {
        QFETCH(QStringList, members);
        QFETCH(bool, allMade);
        QList<s_member_data_ptr> list;
        for (const QString &row : std::as_const(members))
            list << (row == QLatin1String("-")
                         ? s_member_data_ptr()
                         : member(row.section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 1, 1)));
        m_store->MemberList = list;
        m_store->MemberCount = int(list.size());
        const QStringList wholeList = m_store->MemberNameList();
        QStringListModel whole(wholeList);

        MemberNameListModel model;
        // One name a slice: right after the show only the first is made.
        model.Maker->BudgetNs = 0;
        model.Maker->Step = 1;
        model.Show(m_store->MemberList);
        QCOMPARE(model.rowCount(), int(wholeList.size()));
        if (allMade)
            QTRY_VERIFY(!model.Pending());
        else
            QCOMPARE(model.Pending(), wholeList.size() > 1);

        for (const QString &prefix : prefixesOf(wholeList))
            QCOMPARE(completions(&model, prefix), completions(&whole, prefix));
        // The editors' completer offers the same, each text typed a letter
        // at a time into one completer (picked from the names of the text
        // before, or afresh when the text is not a longer one), read from the
        // records while the names are being made.
        MemberNameCompleter editors(&model);
        QCOMPARE(editors.caseSensitivity(), Qt::CaseInsensitive);
        QCOMPARE(editors.completionMode(), QCompleter::InlineCompletion);
        for (const QString &prefix : prefixesOf(wholeList)) {
            for (qsizetype n = prefix.isEmpty() ? 0 : 1; n <= prefix.size(); ++n) {
                const QString typed = prefix.left(n);
                const QStringList offered = completionsOf(editors, typed);
                QCOMPARE(offered, completions(&whole, typed));
                QCOMPARE(editors.currentCompletion(), offered.value(0));
            }
        }
        // Every member's row reads as the whole list names it.
        QStringList rows;
        for (int row = 0; row < model.rowCount(); ++row)
            rows << model.data(model.index(row)).toString();
        QCOMPARE(rows, wholeList);
    }

    // A list shown again replaces the completions of before, even those a
    // completer has kept.
    void showingAnotherListReplacesTheCompletions_data()
    {
        QTest::addColumn<bool>("editors");
        QTest::newRow("a completer of the model") << false;
        QTest::newRow("the editors' completer") << true;
    }
    void showingAnotherListReplacesTheCompletions()
    {
        QFETCH(bool, editors);
        MemberNameListModel model;
        model.Show({member(QStringLiteral("Jane"), QStringLiteral("Citizen"))});
        std::unique_ptr<QCompleter> made(editors ? new MemberNameCompleter(&model) : new QCompleter(&model));
        QCompleter &completer = *made;
        completer.setCaseSensitivity(Qt::CaseInsensitive);
        completer.setCompletionMode(QCompleter::InlineCompletion);
        completer.setCompletionPrefix(QStringLiteral("ja"));
        QCOMPARE(completer.currentCompletion(), QStringLiteral("Jane Citizen"));

        model.Show({member(QStringLiteral("Al"), QStringLiteral("Smith")),
                    member(QStringLiteral("Jack"), QStringLiteral("Brown"))});
        // The text typed before is searched for in the new names at once.
        QCOMPARE(completer.completionCount(), 1);
        QCOMPARE(completer.currentCompletion(), QStringLiteral("Jack Brown"));
        completer.setCompletionPrefix(QStringLiteral("j"));
        completer.setCompletionPrefix(QStringLiteral("ja"));
        QCOMPARE(completer.currentCompletion(), QStringLiteral("Jack Brown"));
        QCOMPARE(completer.completionCount(), 1);
        model.Show({});
        QCOMPARE(model.rowCount(), 0);
        completer.setCompletionPrefix(QStringLiteral("jac"));
        QCOMPARE(completer.completionCount(), 0);
    }

    // Once its names are made the model holds no member: a member the store
    // has let go of is freed.
    void namesMadeLetGoOfTheMembers()
    {
        s_member_data_ptr jane = member(QStringLiteral("Jane"), QStringLiteral("Citizen"));
        const std::weak_ptr<s_member_data> held = jane;
        MemberNameListModel model;
        model.Maker->BudgetNs = 0;
        model.Maker->Step = 1;
        model.Show({member(QStringLiteral("Al"), QStringLiteral("Smith")), jane});
        jane.reset();
        QVERIFY(model.Pending());
        QVERIFY(!held.expired()); // its name is still to be made
        QTRY_VERIFY(held.expired());
        QCOMPARE(model.data(model.index(1)).toString(), QStringLiteral("Jane Citizen"));
        QCOMPARE(completions(&model, QStringLiteral("jane")), QStringList{QStringLiteral("Jane Citizen")});
    }
};

VELMORA_TEST_MAIN(TestMemberNameList)
#include "tst_membernamelist.moc"
