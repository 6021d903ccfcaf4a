#include "members/CompactText.h"

#include <QTest>

// The members' rarely filled text fields: they read, copy, compare and
// take assignments as the QString they stand for.
class TestCompactText : public QObject
{
    Q_OBJECT

  private slots:
    void behavesAsItsText_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("null, then filled") << QString() << QStringLiteral("5k");
        QTest::newRow("empty, then filled") << QStringLiteral("") << QStringLiteral("VIC");
        QTest::newRow("filled, then emptied") << QStringLiteral("Lakes") << QString();
        QTest::newRow("filled, then refilled") << QString::fromUtf8("Zoë's wave, 9:00") << QStringLiteral("10:30");
        QTest::newRow("same text twice") << QStringLiteral("12") << QStringLiteral("12");
        QTest::newRow("both empty") << QString() << QStringLiteral("");
    }

    void behavesAsItsText()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);

        TCompactText a(first);
        QCOMPARE(a.isEmpty(), first.isEmpty());
        const QString &read = a;
        QCOMPARE(read, first);
        QCOMPARE(a.text(), first);
        // An empty field reads as no text at all.
        QCOMPARE(a.text().isNull(), first.isEmpty());

        // A copy is equal, and changing it leaves the original alone.
        TCompactText copy(a);
        QVERIFY(copy == a);
        QVERIFY(copy == first);
        copy = second;
        QCOMPARE(copy.text(), second);
        QCOMPARE(copy.isEmpty(), second.isEmpty());
        QCOMPARE(a.text(), first);
        QCOMPARE(copy == a, first == second);
        QCOMPARE(a == second, first == second);
        QCOMPARE(second == a, first == second);

        // Assignment from another field copies its text; the source keeps it.
        TCompactText b;
        b = copy;
        QCOMPARE(b.text(), second);
        QCOMPARE(copy.text(), second);
        b = a;
        QCOMPARE(b.text(), first);
        const TCompactText &self = b;
        b = self;
        QCOMPARE(b.text(), first);

        // A moved field hands its text over and is left empty.
        TCompactText moved(std::move(b));
        QCOMPARE(moved.text(), first);
        QVERIFY(b.isEmpty());
        b = std::move(moved);
        QCOMPARE(b.text(), first);
        QVERIFY(moved.isEmpty());

        // A QString taken out of a field is a copy of its own.
        QString out = a;
        out += QStringLiteral("!");
        QCOMPARE(a.text(), first);

        a.clear();
        QVERIFY(a.isEmpty());
        QVERIFY(a == QString());
    }
};

QTEST_APPLESS_MAIN(TestCompactText)
#include "tst_compacttext.moc"
