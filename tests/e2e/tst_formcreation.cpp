#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QtTest>

// Every application-wide window is reached through its global pointer, which
// only the program host sets. A window that some screen opens through its
// global but that the program never creates is a button that does nothing
// for the user, however well the window itself is tested.
class TestFormCreation : public QObject
{
    Q_OBJECT

    static QString sourceDir() { return qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/src"); }

    static QString read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

  private slots:
    void everyFormUsedIsCreated()
    {
        const QString root = sourceDir();
        QVERIFY2(QFileInfo(root + QStringLiteral("/app/main.cpp")).isFile(), qPrintable(root));
        QMap<QString, QString> texts; // path relative to src -> contents
        QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            texts.insert(QDir(root).relativeFilePath(path), read(path));
        }
        const QString host = texts.value(QStringLiteral("app/main.cpp"));
        QVERIFY(!host.isEmpty());

        // The globals of the windows: "extern TFoo *fooForm;" in a header.
        static const QRegularExpression externRe(QStringLiteral(R"(^extern\s+(T\w+)\s*\*\s*(\w+)\s*;)"),
                                                 QRegularExpression::MultilineOption);
        QStringList missing;
        int checked = 0;
        for (auto h = texts.cbegin(); h != texts.cend(); ++h) {
            if (!h.key().endsWith(QStringLiteral(".h")))
                continue;
            const QString unit = h.key().chopped(2);
            for (const QRegularExpressionMatch &m : externRe.globalMatch(h.value())) {
                const QString cls = m.captured(1), global = m.captured(2);
                const QRegularExpression use(QStringLiteral("\\b%1\\b").arg(global));
                QStringList users;
                for (auto f = texts.cbegin(); f != texts.cend(); ++f)
                    if (f.key() != QStringLiteral("app/main.cpp") && !f.key().startsWith(unit + QLatin1Char('.')) &&
                        f.value().contains(use))
                        users << f.key();
                if (users.isEmpty())
                    continue;
                ++checked;
                // A global typed by a base class is set by creating the
                // window class derived from it.
                QStringList classes{cls};
                const QRegularExpression derived(QStringLiteral(R"(\bclass\s+(T\w+)\s*:\s*public\s+%1\b)").arg(cls));
                for (auto f = texts.cbegin(); f != texts.cend(); ++f)
                    for (const QRegularExpressionMatch &d : derived.globalMatch(f.value()))
                        classes << d.captured(1);
                bool created = false;
                for (const QString &c : std::as_const(classes))
                    created = created ||
                              host.contains(QRegularExpression(QStringLiteral("Create<%1>\\(\\s*%2\\s*\\)").arg(c, global)));
                if (!created)
                    missing << QStringLiteral("%1 (%2), used by %3").arg(cls, global, users.join(QStringLiteral(", ")));
            }
        }
        QVERIFY2(checked > 20, "the scan found too few windows; has the declaration style changed?");
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not created by the program: ") +
                                               missing.join(QStringLiteral("; "))));
    }
};

QTEST_GUILESS_MAIN(TestFormCreation)
#include "tst_formcreation.moc"
