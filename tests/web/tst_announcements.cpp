#include "TestSupport.h"

#include "WebStandIn.h"
#include "core/Appversion.h"
#include "core/Registry.h"
#include "web/vlmAnnouncements.h"
#include "web/vlmWeb.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

// The announcements of the results service: downloaded at start-up from the
// stand-in, shown once per computer with the new ones in bold, and kept in
// announcements.dat.
class TestAnnouncements : public QObject
{
    Q_OBJECT

    WebStandIn Service;

    static QByteArray reply(const QList<std::pair<QString, QString>> &items)
    {
        QJsonArray out;
        for (const auto &[id, text] : items)
            out.append(QJsonObject{{"fobject_id", id},
                                   {"Area", "desktop"},
                                   {"Controller", "home"},
                                   {"Page", QStringLiteral("Heading ") + id},
                                   {"Content", text},
                                   {"Link", ""},
                                   {"ShowBanner", "false"}});
        return QJsonDocument(out).toJson(QJsonDocument::Compact);
    }

    // Runs the start-up check; the number of announcements it showed as new.
    static int startUp()
    {
        vlmAnnouncementsForm->hide();
        bool checked = false;
        vlmAnnouncementsForm->LoadAnnouncements([&checked] { checked = true; });
        if (!QTest::qWaitFor([&checked] { return checked; }, 20000))
            return -1;
        return vlmAnnouncementsForm->isVisible() ? int(vlmAnnouncementsForm->NewList.size()) : 0;
    }

    struct Shown
    {
        QString text;
        bool bold = false;
    };
    // The texts the window shows, one per announcement, and whether bold.
    static QList<Shown> shownTexts()
    {
        QList<Shown> out;
        const QTextDocument *document = vlmAnnouncementsForm->View->document();
        for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
            if (b.blockFormat().intProperty(TvlmAnnouncementsForm::BlockKindProperty) !=
                TvlmAnnouncementsForm::TextBlock)
                continue;
            QTextCursor at(b);
            at.movePosition(QTextCursor::NextCharacter);
            out.append({b.text(), at.charFormat().fontWeight() >= QFont::Bold});
        }
        return out;
    }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm();
        vlmWebForm = new TvlmWebForm();
        vlmAnnouncementsForm = new TvlmAnnouncementsForm();
        const quint16 port = Service.start();
        QVERIFY(port != 0);
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(port);
    }

    void init()
    {
        QFile::remove(GetAnnouncementsFileName());
        Service.clearAnswers();
        Service.clearRequests();
    }

    // Bytes and lines of the file form: every byte comes back, no byte a
    // value holds becomes a line end, and commas survive.
    void fileForm()
    {
        for (int b = 0; b < 256; ++b) {
            const quint8 e = TvlmAnnouncementsForm::EncodeAnnouncementByte(quint8(b));
            QVERIFY(e != 0);
            if (b != 5) // byte 5 shares the blank's code
                QCOMPARE(int(TvlmAnnouncementsForm::DecodeAnnouncementByte(e)), b);
            if (b >= 0x20 || b == '\n' || b == '\r' || b == '\t')
                QVERIFY2(e != '\n' && e != '\r', qPrintable(QString::number(b)));
        }
        s_announcement a{QStringLiteral("id-1"),
                         QStringLiteral("desktop"),
                         QStringLiteral("c"),
                         QStringLiteral("Times, dates"),
                         QStringLiteral("Line one\r\nline two, with \u00e9"),
                         QStringLiteral("https://example.org/a,b"),
                         QStringLiteral("true")};
        const QByteArray line = TvlmAnnouncementsForm::FormatAnnouncementLine(a);
        QVERIFY(!line.contains('\n') && !line.contains('\r'));
        const s_announcement back = TvlmAnnouncementsForm::ParseAnnouncementLine(line);
        QCOMPARE(back.objectID, a.objectID);
        QCOMPARE(back.Page, a.Page);
        QCOMPARE(back.Content, a.Content);
        QCOMPARE(back.Link, a.Link);
        QCOMPARE(back.ShowBanner, a.ShowBanner);
        // A count longer than the line reads what is there.
        const s_announcement cut = TvlmAnnouncementsForm::ParseAnnouncementLine("999" + line.mid(line.indexOf(',')));
        QCOMPARE(cut.ShowBanner, a.ShowBanner);
    }

    // First start-up: both shown as new. Second: nothing. Third, with one
    // more: all three listed oldest first, only the new one bold; an item
    // without id is ignored and a known id keeps its stored text.
    void shownOncePerComputer()
    {
        Service.setAnswer(QStringLiteral("application/getapplicationmessages/"),
                          WebStandIn::Answer::json(reply({{"a-1", "First"}, {"a-2", "Second"}})));
        QCOMPARE(startUp(), 2);
        QCOMPARE(Service.requests().last().path, QStringLiteral("application/getapplicationmessages/desktop"));
        QCOMPARE(shownTexts().size(), 2);
        QVERIFY(shownTexts().at(0).bold);

        QCOMPARE(startUp(), 0);

        QByteArray third = reply({{"a-1", "First, changed"}, {"a-3", "Third"}, {"", "No id"}});
        Service.setAnswer(QStringLiteral("application/getapplicationmessages/"), WebStandIn::Answer::json(third));
        QCOMPARE(startUp(), 1);
        const QList<Shown> texts = shownTexts();
        QCOMPARE(texts.size(), 3);
        QCOMPARE(texts.at(0).text, QStringLiteral("First"));
        QCOMPARE(texts.at(2).text, QStringLiteral("Third"));
        QVERIFY(!texts.at(0).bold);
        QVERIFY(!texts.at(1).bold);
        QVERIFY(texts.at(2).bold);
        vlmAnnouncementsForm->hide();
    }

    // Texts of megabytes from the service: each shows a bounded part in a
    // view that lays out what is in sight; the stored copy keeps far more of each,
    // and a later announcement lists the earlier ones again the same way.
    void bigTextsAreShownInPart()
    {
        const QString big = QString(2 * 1024 * 1024, QLatin1Char('w')) + QStringLiteral(" end");
        Service.setAnswer(QStringLiteral("application/getapplicationmessages/"),
                          WebStandIn::Answer::json(reply({{"b-1", big}, {"b-2", big}, {"b-3", big}})));
        QCOMPARE(startUp(), 3);
        QList<Shown> texts = shownTexts();
        QCOMPARE(texts.size(), 3);
        for (const Shown &t : texts) {
            QVERIFY(t.text.size() <= TvlmAnnouncementsForm::MaxShownText + 2);
            QVERIFY(t.text.startsWith(QStringLiteral("www")));
            QVERIFY(t.text.endsWith(QStringLiteral("\u2026")));
        }
        // Kept as shown ones (far more of each than the window shows), so the
        // next start shows none of them again.
        vlmAnnouncementsForm->LoadShownAnnouncements();
        QCOMPARE(vlmAnnouncementsForm->ShownList.size(), 3);
        QVERIFY(vlmAnnouncementsForm->ShownList.at(2).Content.size() >= TvlmAnnouncementsForm::MaxShownText);
        QVERIFY(big.startsWith(vlmAnnouncementsForm->ShownList.at(2).Content));
        QCOMPARE(startUp(), 0);

        Service.setAnswer(QStringLiteral("application/getapplicationmessages/"),
                          WebStandIn::Answer::json(reply({{"b-4", "Short"}})));
        QCOMPARE(startUp(), 1);
        texts = shownTexts();
        QCOMPARE(texts.size(), 4);
        QVERIFY(texts.at(0).text.size() <= TvlmAnnouncementsForm::MaxShownText + 2);
        QCOMPARE(texts.at(3).text, QStringLiteral("Short"));
        vlmAnnouncementsForm->hide();
    }

    // Off line, or a file of another kind: nothing shown, nothing lost.
    void failures()
    {
        Service.setAnswer(QStringLiteral("application/getapplicationmessages/"), WebStandIn::Answer::status(500));
        QCOMPARE(startUp(), 0);
        QVERIFY(!QFile::exists(GetAnnouncementsFileName()));

        QFile other(GetAnnouncementsFileName());
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("Members,\r\nnot,ours\r\n");
        other.close();
        Service.setAnswer(QStringLiteral("application/getapplicationmessages/"),
                          WebStandIn::Answer::json(reply({{"a-9", "Nine"}})));
        QCOMPARE(startUp(), 1);
        vlmAnnouncementsForm->LoadShownAnnouncements();
        QCOMPARE(vlmAnnouncementsForm->ShownList.size(), 1);
        QCOMPARE(vlmAnnouncementsForm->ShownList.first().objectID, QStringLiteral("a-9"));
        vlmAnnouncementsForm->hide();
    }
};

VELMORA_TEST_MAIN(TestAnnouncements)
#include "tst_announcements.moc"
