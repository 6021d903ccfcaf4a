// The "Upload Result" window: the results not uploaded, grouped as the
// caller grouped them, or the all-uploaded notice.

#include "TestSupport.h"

#include "web/vlmUploadStatus.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

s_upload_status entry(const QString &race, const QString &event, const QString &member, const QString &name,
                      const QString &age, const QString &gender, bool uploaded = false)
{
    s_upload_status s;
    s.text[0] = race;
    s.text[1] = event;
    s.text[3] = member;
    s.text[4] = name;
    s.text[5] = age;
    s.text[6] = gender;
    s.uploaded = uploaded;
    return s;
}

// The tree as lines: groups, their results indented; "all uploaded" when
// the notice shows instead.
QStringList lines(TvlmUploadStatusForm &form)
{
    QStringList out;
    if (form.PanelAllUploaded->isVisibleTo(&form))
        out << QStringLiteral("all uploaded: ") + form.LabelAllUploaded->text();
    if (!form.TreeView->isVisibleTo(&form))
        return out;
    for (int i = 0; i < form.TreeView->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = form.TreeView->topLevelItem(i);
        out << node->text(0);
        for (int c = 0; c < node->childCount(); ++c)
            out << QStringLiteral("  ") + node->child(c)->text(0);
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(QList<QList<s_upload_status>>)

class TestUploadStatus : public QObject
{
    Q_OBJECT

  private slots:
    void listsWhatWasNotUploaded_data()
    {
        using Groups = QList<QList<s_upload_status>>;
        QTest::addColumn<Groups>("groups");
        QTest::addColumn<QStringList>("expected");
        const QString all = QStringLiteral("all uploaded: All results successfully uploaded");
        QTest::newRow("no groups") << Groups{} << QStringList{all};
        QTest::newRow("everything uploaded")
            << Groups{{entry("Race-004", "5km", "1", "Al", "U12", "M", true)}} << QStringList{all};
        QTest::newRow("member and name") << Groups{{entry("Race-004", "5km", "1234", "Sam Lee", "35-39", "Male"),
                                                    entry("Race-004", "5km", "77", "Kim", "35-39", "Male", true),
                                                    entry("Race-004", "5km", "", "", "35-39", "Male")}}
                                         << QStringList{"Race-004 - 5km - 35-39 - Male", "  1234 - Sam Lee",
                                                        "  No member"};
        QTest::newRow("missing parts") << Groups{{entry("Race-004", "", "", "Jo", "", "F"),
                                                  entry("Race-004", "", "88", "", "", "F")}}
                                       << QStringList{"Race-004 - F", "  Jo", "  88"};
        QTest::newRow("two groups of one race, one all uploaded")
            << Groups{{entry("Race-005", "5km", "1", "A", "U12", "M")},
                      {entry("Race-005", "5km", "2", "B", "U12", "M", true)},
                      {entry("Race-005", "5km", "3", "C", "U12", "M")}}
            << QStringList{"Race-005 - 5km - U12 - M", "  1 - A", "Race-005 - 5km - U12 - M", "  3 - C"};
    }
    void listsWhatWasNotUploaded()
    {
        QFETCH(QList<QList<s_upload_status>>, groups);
        QFETCH(QStringList, expected);
        TvlmUploadStatusForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Upload Result"));
        // Shown modally; closed with OK once it is up.
        QTimer::singleShot(0, &form, [&form] { form.ButtonClose->click(); });
        form.ShowUploadStatus(groups);
        QCOMPARE(lines(form), expected);
        if (form.TreeView->topLevelItemCount() > 0)
            QCOMPARE(form.TreeView->currentItem(), form.TreeView->topLevelItem(0));
    }
};

VELMORA_TEST_MAIN(TestUploadStatus)
#include "tst_uploadstatus.moc"
