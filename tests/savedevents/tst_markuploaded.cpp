// The uploaded marks of a race's time records after a result upload.

#include "TestSupport.h"

#include "savedevents/vlmDrovoraSavedEvents.h"
#include "web/vlmWeb.h"

// Runs the static MarkUploadedEntries once per data row on the same five records, all marked
// beforehand, with the row's numbers as the reply, and compares the resulting marks as one string.
class TestMarkUploaded : public QObject
{
    Q_OBJECT

  private slots:
    void marksFollowTheReply_data()
    {
        QTest::addColumn<QStringList>("replyNumbers");
        QTest::addColumn<bool>("noReplyList");
        // Characters follow record order: a reply of 100 and 300 gives 10110, since both passings
        // of 100 are marked.
        QTest::addColumn<QString>("expected"); // one mark per record: 1 uploaded
        // Records: 100, 200, 100 (a second passing), 300, and one without ID.
        QTest::newRow("two members back") << QStringList{"100", "300"} << false << "10110";
        QTest::newRow("nothing back") << QStringList{} << false << "00000";
        QTest::newRow("no reply list") << QStringList{} << true << "00000";
        // The last record's ID is empty too, so matching on equality alone would give 00001.
        QTest::newRow("empty member number marks nobody") << QStringList{""} << false << "00000";
        QTest::newRow("a number of another race") << QStringList{"999", "200"} << false << "01000";
    }
    void marksFollowTheReply()
    {
        QFETCH(QStringList, replyNumbers);
        QFETCH(bool, noReplyList);
        QFETCH(QString, expected);
        TriggerList list;
        for (const char *id : {"100", "200", "100", "300", ""}) {
            TriggerRef r = NewTimeRecord();
            r->id = QString::fromLatin1(id);
            r->uploaded = 1; // stale marks are cleared
            list << r;
        }
        QList<s_event_data> replies;
        for (const QString &n : replyNumbers) {
            s_event_data row;
            row[0] = n;
            replies << row;
        }
        // A null pointer and an empty list are separate cases, yet both must clear the old marks.
        TvlmDrovoraSavedEventsForm::MarkUploadedEntries(&list, noReplyList ? nullptr : &replies);
        QString marks;
        for (const TriggerRef &r : list)
            marks += QString::number(r->uploaded);
        QCOMPARE(marks, expected);
    }
};

VELMORA_TEST_MAIN(TestMarkUploaded)
#include "tst_markuploaded.moc"
