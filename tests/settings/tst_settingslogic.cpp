/*
 * Checks how the event catalogue held in TRegForm is grouped, sorted, toggled and reset to
 * defaults, and how a support zip is named and filled. The catalogue tests share the one global
 * TRegForm: setCatalogue() overwrites its entries, the static functions of SettingsEventListBox
 * work on it, and listed() turns the resulting groups into one string to compare. The restore test
 * replaces that object, so the order of the slots matters. The archive tests use real files under
 * the test home folder instead.
 */
#include "TestSupport.h"

#include "core/Registry.h"
#include "platform/RegistryStore.h"
#include "settings/SettingsEventListBox.h"
#include "settings/SupportArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <quazip/quazip.h>

#include <sys/stat.h>

// The Event List tab's rules over the catalogue and the support archive,
// without the screen.
class TestSettingsLogic : public QObject
{
    Q_OBJECT

    // The catalogue's first entries after "Select Event", each given as
    // name|type|centre guid|use status|sub-category|view order; the rest
    // of the catalogue has no names.
    static void setCatalogue(const QStringList &entries)
    {
        RegistryBatch batch;
        // Index 0 is left alone, and every other entry is written, not just the given ones:
        // value(i) past the end of the list is empty, so names from an earlier test cannot stay
        // behind.
        for (int i = 0; i + 1 < TRegForm->NewEventCount; ++i) {
            const QStringList f = entries.value(i).split(QLatin1Char('|'));
            s_event_entry e;
            e.name = f.value(0);
            // The type is read as hexadecimal: "0A" gives 0x08 + 0x02, a field event that is also
            // a Sprint event. An empty part gives 0.
            e.type = quint8(f.value(1).toUInt(nullptr, 16));
            e.centre_guid = f.value(2);
            e.useStatus = f.value(3);
            e.subCategory = f.value(4);
            e.viewOrder = f.value(5);
            e.guid = QStringLiteral("g%1").arg(i + 1);
            TRegForm->SetEvent(i + 1, e);
        }
    }

    // Writes each group as category:names, with +S for a sprint row and +P for a pack row, commas
    // between rows and a space between groups, so one comparison covers grouping, order and both
    // ticks.
    static QString listed()
    {
        QStringList out;
        for (const s_event_list_group &g : SettingsEventListBox::EventListGroups(*TRegForm)) {
            QStringList names;
            for (const s_event_list_row &r : g.rows)
                names << r.name + (r.sprint ? QStringLiteral("+S") : QString()) +
                             (r.pack ? QStringLiteral("+P") : QString());
            out << g.category + QLatin1Char(':') + names.join(QLatin1Char(','));
        }
        return out.join(QLatin1Char(' '));
    }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm;
        TRegForm->SetCentreGUID(QStringLiteral("C1"));
    }
    void cleanupTestCase()
    {
        delete TRegForm;
        TRegForm = nullptr;
    }

    void listsTheCentresEventsByCategoryAndOrder_data()
    {
        QTest::addColumn<QStringList>("catalogue");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no sub-category: one group All, ordered by index as text")
            << QStringList{"100m|02||||", "200m|04||||", "400m|06||||"} << "All:100m+S,200m+P,400m+S+P";
        QTest::newRow("empty name, NO, another centre left out; this centre kept")
            << QStringList{"|02||||", "Old|02||NO||", "Theirs|02|C2|||", "Ours|04|C1|||", "Open|02||yes||"}
            << "All:Ours+P,Open+S";
        // One sub-category is enough to end the single group All: 100m then belongs to no group.
        // Relay is expected before Track although Hurdles stands first in the catalogue.
        QTest::newRow("with a sub-category, events without one are left out")
            << QStringList{"100m|02||||", "Hurdles|02|||Track|", "Relay|04|||Relay|"}
            << "Relay:Relay+P Track:Hurdles+S";
        // As text "10" sorts before "2" because "1" comes before "2". None has no view order and
        // is expected last; its index, 3, also sorts after 2 as text.
        QTest::newRow("view order sorts as text: 10 before 2")
            << QStringList{"Two|02||||2", "Ten|02||||10", "None|02||||"} << "All:Ten+S,Two+S,None+S";
    }
    void listsTheCentresEventsByCategoryAndOrder()
    {
        QFETCH(QStringList, catalogue);
        QFETCH(QString, expected);
        setCatalogue(catalogue);
        QCOMPARE(listed(), expected);
    }

    void togglingAndClearingChangeOnlyTheirBit()
    {
        setCatalogue({"100m|02||||", "Shot|0A||||", "Other|06|C2|||"});
        // Pack on a Sprint event, then Sprint off.
        QCOMPARE(SettingsEventListBox::ToggleEventBit(*TRegForm, 1, EventTypeNonGated), quint8(0x06));
        // 0x02 became 0x06 with the Pack bit 0x04 added; taking the Sprint bit 0x02 away leaves
        // 0x04. The returned value and the stored type must agree, and the guid must survive the
        // rewrite.
        QCOMPARE(SettingsEventListBox::ToggleEventBit(*TRegForm, 1, EventTypeGated), quint8(0x04));
        QCOMPARE(TRegForm->GetEvent(1).type, quint8(0x04));
        QCOMPARE(TRegForm->GetEvent(1).guid, QStringLiteral("g1"));
        // The field bit stays.
        QCOMPARE(SettingsEventListBox::ToggleEventBit(*TRegForm, 2, EventTypeGated), quint8(0x08));
        // Clearing reaches events that are not listed (another centre's).
        SettingsEventListBox::ClearEventBit(*TRegForm, EventTypeNonGated);
        QCOMPARE(TRegForm->GetEvent(3).type, quint8(0x02));
        QCOMPARE(TRegForm->GetEvent(1).type, quint8(0x00));
    }

    void closingRestoresTheDefaultsOfEmptyKinds_data()
    {
        QTest::addColumn<bool>("anySprint");
        QTest::addColumn<bool>("anyPack");
        QTest::addColumn<bool>("gatedRestored");
        QTest::addColumn<bool>("packRestored");
        // The two flags work apart: a kind gets its defaults back exactly when its own flag is
        // false.
        QTest::newRow("nothing ticked") << false << false << true << true;
        QTest::newRow("sprint ticked only") << true << false << false << true;
        QTest::newRow("both ticked") << true << true << false << false;
    }
    void closingRestoresTheDefaultsOfEmptyKinds()
    {
        QFETCH(bool, anySprint);
        QFETCH(bool, anyPack);
        QFETCH(bool, gatedRestored);
        QFETCH(bool, packRestored);
        // The shipped catalogue, every selection cleared.
        delete TRegForm;
        // The store is emptied before the new TTRegForm is built, so values saved by earlier tests
        // cannot come back. The new object does not get centre C1 again; a listing test added
        // after this one must set it itself.
        RegistryStore::instance().clear();
        TRegForm = new TTRegForm;
        {
            RegistryBatch batch;
            for (int i = 1; i < TRegForm->NewEventCount; ++i)
                TRegForm->SetEventType(i, EventTypeNone);
        }
        auto anyWith = [](quint8 mask) {
            for (int i = 1; i < TRegForm->NewEventCount; ++i)
                if (TRegForm->GetEvent(i).type & mask)
                    return true;
            return false;
        };
        SettingsEventListBox::RestoreUntickedDefaults(*TRegForm, anySprint, anyPack);
        QCOMPARE(anyWith(EventTypeGated), gatedRestored);
        QCOMPARE(anyWith(EventTypeNonGated), packRestored);
        // Holds in every row, even when both flags keep Sprint and Pack empty: field events do not
        // depend on either flag.
        QVERIFY(anyWith(EventTypeField));
    }

    void archiveNameCarriesCentreUserAndTime_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no club user") << QString() << "123 - 2019-03-05 14-07.zip";
        QTest::newRow("club user") << "anna"
                                   << "123 [anna] - 2019-03-05 14-07.zip";
    }
    void archiveNameCarriesCentreUserAndTime()
    {
        QFETCH(QString, user);
        QFETCH(QString, expected);
        QCOMPARE(SupportArchiveName(QStringLiteral("123"), user, QDateTime(QDate(2019, 3, 5), QTime(14, 7, 41))),
                 expected);
        // A centre id from the service too long for a file name: still one archive file.
        const QString cut = SupportArchiveName(QString(300, QLatin1Char('9')), user, QDateTime(QDate(2019, 3, 5), {}));
        // 300 digits alone exceed the limit, so the id must be cut while the ending stays. The
        // size is counted in UTF-8 bytes, as file systems such as ext4 limit names to 255 bytes,
        // not characters.
        QVERIFY2(cut.endsWith(QStringLiteral(".zip")) && cut.toUtf8().size() <= 255, qPrintable(cut));
    }

    void archiveHoldsTheFolderButNoPasswordFiles()
    {
        const QString root = TestSupport::homePath() + QStringLiteral("/root");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/C/2024/UserData")));
        const QMap<QString, QByteArray> files{{"race_info.dat", "1"},
                                              {"C/2024/UserData/member_list.dat", "members"},
                                              {"C/2024/UserData/club_user_list.dat", "secret"},
                                              {"C/2024/UserData/family_list.dat", "secret"},
                                              {"C/2024/UserData/club_list.dat", "secret"}};
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QFile f(root + QLatin1Char('/') + it.key());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(it.value());
        }
        const QString archive = TestSupport::homePath() + QStringLiteral("/support.zip");
        QString error;
        // With 022 a plainly created file would be 0644, readable by group and others, so the
        // permission check below cannot pass merely because of a strict umask. The guard puts the
        // old mask back even when a failed check leaves the function early.
        const mode_t umaskBefore = ::umask(022);
        const auto restore = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
        QVERIFY2(BuildSupportArchive(root, archive, &error), qPrintable(error));
        QuaZip zip(archive);
        QVERIFY(zip.open(QuaZip::mdUnzip));
        QStringList names = zip.getFileNameList();
        // The order inside the zip is not part of the check; sorted, the "C/" path comes before
        // "race_info.dat" because capitals sort first.
        names.sort();
        QCOMPARE(names, (QStringList{"C/2024/UserData/member_list.dat", "race_info.dat"}));
        QVERIFY(!QFile::exists(archive + QStringLiteral(".part")));
        // Members' data: the archive is its owner's only, whatever the umask.
        QCOMPARE(QFileInfo(archive).permissions() &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        // A folder that is not there gives no archive and says why.
        QVERIFY(!BuildSupportArchive(root + QStringLiteral("/missing"), archive + QStringLiteral("2"), &error));
        QVERIFY(error.contains(QStringLiteral("missing")));
    }
};

VELMORA_TEST_MAIN(TestSettingsLogic)
#include "tst_settingslogic.moc"
