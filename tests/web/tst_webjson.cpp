/*
 * Checks the JSON reader and writer and the static and per-form text helpers of the web client,
 * using literal bodies and texts only. Reader tests turn the three callbacks into a flat list of
 * strings, so nesting and order can be compared as one value. Writer tests parse the output again
 * with Qt's own JSON parser, so the project's reader is not its own judge. Slots ending in _data
 * fill a table, and Qt Test then runs the slot of the same name once for each row.
 */
#include "TestSupport.h"

#include "platform/DialogGateway.h"
#include "web/vlmWeb.h"
#include "web/vlmWebJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The reply reader, the body writer and the client's text helpers.
class TestWebJson : public QObject
{
    Q_OBJECT

    // Notes the reader's events in `out`, one line each.
    static void noteEvents(TvlmJsonReader &reader, QStringList &out)
    {
        // The lambdas hold a reference to `out`, so the list must outlive every parse made with
        // this reader. Calling this again replaces all three handlers, which is how one reader can
        // be pointed at a new list.
        reader.StartElement = [&out](const QString &n) { out << QStringLiteral("S:") + n; };
        reader.Characters = [&out](const QString &t) { out << QStringLiteral("C:") + t; };
        reader.EndElement = [&out](const QString &n) { out << QStringLiteral("E:") + n; };
    }

    static QStringList events(const QByteArray &body, bool *ok = nullptr)
    {
        QStringList out;
        TvlmJsonReader reader;
        noteEvents(reader, out);
        // The events are returned even when the parse fails, so a caller that cares about validity
        // must pass `ok`.
        const bool parsed = reader.Parse(body);
        if (ok)
            *ok = parsed;
        return out;
    }

  private slots:
    void readerDeliversDocumentOrderWithRawScalars()
    {
        bool ok = false;
        // An array makes no event of its own; each of its elements is wrapped in a start and an
        // end with an empty name. Thus {"clubs": [true]} gives S:, S:clubs, S:, C:true, E:,
        // E:clubs, E:. The escape in x\"y is already decoded while the outer quotes stay, which
        // gives "x"y".
        const QStringList got = events("[{\"b\": \"x\\\"y\", \"a\": 12.50, \"n\": null}, {\"clubs\": [true]}]", &ok);
        QVERIFY(ok);
        // Object members keep the order of the reply (not sorted); numbers
        // and literals come as written, texts with their quotes.
        const QStringList want = {"S:",  "S:b", "C:\"x\"y\"", "E:b",     "S:a", "C:12.50", "E:a", "S:n",     "C:null",
                                  "E:n", "E:",  "S:",         "S:clubs", "S:",  "C:true",  "E:",  "E:clubs", "E:"};
        QCOMPARE(got, want);
    }

    void readerRefusesWhatIsNotJson_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain text") << QByteArray("This centre has no clubs") << false;
        QTest::newRow("html error page") << QByteArray("<html><body>Bad</body></html>") << false;
        QTest::newRow("cut off") << QByteArray(R"([{"a": "b")") << false;
        QTest::newRow("trailing text") << QByteArray("[] x") << false;
        QTest::newRow("single quotes") << QByteArray("['a']") << false;
        // JSON wants control characters inside a text to be escaped, so a real line feed there is
        // an error although one between values is fine.
        QTest::newRow("raw line break in text") << QByteArray("[\"a\nb\"]") << false;
        // The brackets balance, so this is well-formed JSON; it is refused for its depth alone,
        // and the reader's limit must lie below 200 levels.
        QTest::newRow("deep nesting") << QByteArray(200, '[') + QByteArray(200, ']') << false;
        // An empty body counts as a valid reply with nothing in it, unlike in strict JSON.
        QTest::newRow("empty body") << QByteArray("") << true;
        QTest::newRow("bare true") << QByteArray("true") << true;
        QTest::newRow("bare string") << QByteArray("\"null\"") << true;
        QTest::newRow("unicode escape") << QByteArray(R"(["\u00e9\ud83d\ude00"])") << true;
    }
    void readerRefusesWhatIsNotJson()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        // Starts as the opposite of the expected result, so the row fails if the helper never
        // writes to `ok`.
        bool ok = !valid;
        events(body, &ok);
        QCOMPARE(ok, valid);
    }

    void readerKeepsEventsBeforeTheFault()
    {
        bool ok = true;
        const QStringList got = events(R"([{"a": "1"}, {"a": "2", )", &ok);
        QVERIFY(!ok);
        // The body stops after the comma in the second object. The whole first row and the start
        // of the second must have been delivered by then; what follows those six events is left
        // open. A caller therefore has to look at the result before trusting rows it has already
        // received.
        QCOMPARE(got.mid(0, 6), QStringList({"S:", "S:a", "C:\"1\"", "E:a", "E:", "S:"}));
    }

    // A body handed over in pieces (as a large reply arrives) reads exactly
    // as the whole body does, wherever the pieces break: inside a name, a
    // text, an escape, a number or a literal, or between two values.
    void readerTakesABodyInPieces_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("rows") << QByteArray(R"([{"memberGuid": "6d8a-01", "memberID": 1001, "rfid": null},)"
                                            R"( {"memberGuid": "6d8a-02", "memberID": -2.5e+3, "ok": true}])");
        // Small pieces cut this body inside a backslash pair, between the two halves of a
        // surrogate pair and between the two bytes of a UTF-8 letter.
        QTest::newRow("escapes") << QByteArray("[\"O\\\"Brien \\\\ \\u00e9\\ud83d\\ude00\", \"Zo\xc3\xab\", \"a\\/b\\n\"]");
        QTest::newRow("blanks around") << QByteArray(" \r\n [ 1 , false ] \t ");
        QTest::newRow("bare number") << QByteArray("12345.678");
        // From here on the bodies are faulty: the result, the events before the fault and the
        // error text must not depend on the piece size either.
        QTest::newRow("cut off in a text") << QByteArray("[{\"a\": \"1\"}, {\"a\": \"2");
        QTest::newRow("trailing text") << QByteArray("[1, 2] x");
        QTest::newRow("bad literal") << QByteArray("[nul]");
        QTest::newRow("short escape") << QByteArray("[\"\\u00\"]");
    }
    void readerTakesABodyInPieces()
    {
        QFETCH(QByteArray, body);
        QStringList whole;
        TvlmJsonReader reader;
        noteEvents(reader, whole);
        const bool wholeOk = reader.Parse(body);
        const QString wholeError = reader.ErrorDetail();
        // Size 1 breaks at every possible place, while 64 hands the shorter bodies over in one go.
        for (const qsizetype size : {1, 2, 3, 7, 64}) {
            QStringList pieces;
            // The handlers must be bound to the new list in each round, as the list of the round
            // before is gone. The reader itself is reused on purpose of the comparison: nothing
            // left from an earlier parse, even a failed one, may show in the next.
            noteEvents(reader, pieces);
            qsizetype at = 0;
            // The source fills `piece` and returns true, or returns false once the body is used
            // up. With 9 bytes and size 7 it gives 7 bytes, then 2, as mid() stops at the end, and
            // then false.
            const bool ok = reader.ParseStream([&](QByteArray &piece) {
                if (at >= body.size())
                    return false;
                piece = body.mid(at, size);
                at += size;
                return true;
            });
            QCOMPARE(ok, wholeOk);
            QCOMPARE(pieces, whole);
            QCOMPARE(reader.ErrorDetail(), wholeError);
        }
    }

    void writerEscapesAndKeepsOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes") << QStringLiteral("O\"Brien \"Jr\"");
        QTest::newRow("backslash") << QStringLiteral("C:\\Users\\x");
        QTest::newRow("line breaks") << QStringLiteral("a\r\nb\tc");
        QTest::newRow("accents and emoji") << QString::fromUtf8("Zo\u00eb \u00c5se \xF0\x9F\x8F\x83");
        QTest::newRow("control") << QString(QChar(1)) + QStringLiteral("x");
        // Written without escaping, this text would close its own string and add a second password
        // member.
        QTest::newRow("structure") << QStringLiteral("\", \"password\": \"x");
    }
    void writerEscapesAndKeepsOrder()
    {
        QFETCH(QString, text);
        TvlmJsonWriter w;
        w.BeginObject().Add(QStringLiteral("username"), text).Add(QStringLiteral("password"), QStringLiteral("p"));
        // AddRaw writes 12 as a number, but "1, "x": 2" is not a single JSON value and has to end
        // up as a quoted string.
        w.AddRaw(QStringLiteral("count"), "12").AddRaw(QStringLiteral("bad"), "1, \"x\": 2").EndObject();
        const QByteArray body = w.Data();
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // pass the comparison.
        for (char c : body)
            QVERIFY2(uchar(c) < 0x80, body.constData()); // same bytes as ANSI and UTF-8
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, body.constData());
        const QJsonObject o = doc.object();
        // A raw text that slipped through as markup would show up here as a fifth member, x.
        QCOMPARE(o.size(), 4);
        QCOMPARE(o.value("username").toString(), text);
        QCOMPARE(o.value("password").toString(), QStringLiteral("p"));
        QCOMPARE(o.value("count").toInt(), 12);
        QCOMPARE(o.value("bad").toString(), QStringLiteral("1, \"x\": 2"));
        // Order is checked on the bytes because QJsonObject sorts its keys, which would put
        // password first whatever was written.
        QVERIFY(body.indexOf("username") < body.indexOf("password"));
    }

    void cleanJsonValue_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("clean");
        QTest::newRow("quoted") << "\"abc\""
                                << "abc";
        QTest::newRow("null literal") << "null"
                                      << "";
        // A text that reads null is emptied just like the literal, so callers can't tell the two
        // apart afterwards.
        QTest::newRow("quoted null") << "\"null\""
                                     << "";
        QTest::newRow("escaped quotes") << "\\\"abc\\\""
                                        << "abc";
        // The same two characters are both the opening and the closing mark here, so they may be
        // taken off only once.
        QTest::newRow("short escaped") << "\\\""
                                       << "";
        QTest::newRow("single quote") << "\""
                                      << "";
        QTest::newRow("number") << "12.50"
                                << "12.50";
        QTest::newRow("empty") << ""
                               << "";
        // Only the outer pair goes; the reader leaves decoded quotes inside a text, and those
        // belong to the value.
        QTest::newRow("inner quotes kept") << "\"a\"b\""
                                           << "a\"b";
    }
    void cleanJsonValue()
    {
        QFETCH(QString, raw);
        QFETCH(QString, clean);
        // Works in place, so `raw` holds the result from here on.
        TvlmWebForm::CleanJsonValue(raw);
        QCOMPARE(raw, clean);
    }

    void webErrorText_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        const QString offline = QStringLiteral(
            "Could not connect to server. Velmora will be running off line for now. You can connect later and "
            "then refresh the web connection from the settings window.");
        // The status shown comes from inside the message, 404, and not from the leading 151, which
        // the next row shares.
        QTest::newRow("404") << "151: HTTP protocol error. 404 Not Found."
                             << "Server error 404\n\nCheck that your password is entered correctly in the web tab "
                                "of the settings window.";
        QTest::newRow("500") << "151: HTTP protocol error. 500 Internal Server Error."
                             << "Server error 500\n\nCheck that your password is entered correctly in the web tab "
                                "of the settings window.";
        QTest::newRow("timeout") << "10060: [10060] Connection timed out" << offline;
        QTest::newRow("host") << "11001: [11001] Host not found" << offline;
        QTest::newRow("dns") << "11004: [11004] Valid name, no data record (check DNS setup)" << offline;
        QTest::newRow("port") << "10048: [10048] Address already in use"
                              << "Port connection error.\n\nRetry connection or check firewall settings.";
        // A failure with no wording of its own is shown whole, with its number.
        QTest::newRow("json") << "10232: Invalid JSON markup."
                              << "Web error:\n\n10232: Invalid JSON markup.";
        QTest::newRow("empty") << ""
                               << "Unknown web error";
    }
    void webErrorText()
    {
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        QCOMPARE(TvlmWebForm::GetWebErrorText(failure), shown);
    }

    void checkCentreGuid_data()
    {
        QTest::addColumn<QString>("guid");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("text");
        QTest::newRow("good") << "3f2504e0-4f89-11d3-9a0c-0305e82c3301" << true << false;
        QTest::newRow("upper case") << "3F2504E0-4F89-11D3-9A0C-0305E82C3301" << true << false;
        // Position 23 counts from zero. The length is still 36, so this row fails on the character
        // alone.
        QTest::newRow("digit for hyphen 23") << "3f2504e0-4f89-11d3-9a0c00305e82c3301" << false << true;
        QTest::newRow("letter g") << "3f2504e0-4f89-11d3-9a0c-0305e82c330g" << false << true;
        QTest::newRow("too long") << "3f2504e0-4f89-11d3-9a0c-0305e82c33011" << false << true;
        QTest::newRow("slash") << "3f2504e0/4f89-11d3-9a0c-0305e82c3301" << false << true;
        // An empty GUID is refused too, but leaves no error text, unlike the malformed ones.
        QTest::newRow("empty") << "" << false << false;
    }
    void checkCentreGuid()
    {
        QFETCH(QString, guid);
        QFETCH(bool, ok);
        QFETCH(bool, text);
        // A new form for each row keeps the error text of one row from counting in the next.
        TvlmWebForm form;
        QCOMPARE(form.CheckCentreGuid(guid), ok);
        QCOMPARE(!form.LastErrorText.isEmpty(), text);
    }

    void showWebErrorShowsAndEmpties()
    {
        TvlmWebForm form;
        // The shown texts are kept outside the form, so they are cleared before the count below
        // can mean anything. Each answer is put in place before the call that opens its dialog.
        DialogGateway::clearShownTexts();
        DialogGateway::addAnswer(QStringLiteral("Unknown web error"), QStringLiteral("OK"), 1);
        // Nothing has failed on this form yet, so the empty error text gives the general wording.
        form.ShowWebError();
        DialogGateway::addAnswer(QStringLiteral("Server error 500"), QStringLiteral("OK"), 1);
        form.LastErrorText = QStringLiteral("151: HTTP protocol error. 500 Internal Server Error.");
        form.ServerMessageText = QStringLiteral("Duplicate result");
        form.ShowWebError();
        const QStringList shown = DialogGateway::shownTexts();
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown.at(0).endsWith(QStringLiteral("\nUnknown web error")));
        QVERIFY(shown.at(1).endsWith(QStringLiteral("\n\nMessage from server:\n\nDuplicate result")));
        // Showing an error uses up both texts, so a later failure can't be shown with an old
        // server message.
        QVERIFY(form.LastErrorText.isEmpty());
        QVERIFY(form.ServerMessageText.isEmpty());
    }

    void pathTexts()
    {
        QCOMPARE(TvlmWebForm::EncodePathText(QStringLiteral("Velmora Beta x")), QStringLiteral("Velmora%20Beta%20x"));
        QCOMPARE(TvlmWebForm::EncodePathText(QString()), QString());
        // The helper changes its argument and also returns the result, so both are checked.
        QString name = QStringLiteral("ann");
        QCOMPARE(TvlmWebForm::CapitaliseFirstLetter(name), QStringLiteral("Ann"));
        QCOMPARE(name, QStringLiteral("Ann"));
        // An empty name has no first letter to change and must come back empty.
        QString empty;
        QCOMPARE(TvlmWebForm::CapitaliseFirstLetter(empty), QString());
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would not be linked in.
VELMORA_TEST_MAIN(TestWebJson)
#include "tst_webjson.moc"
