// The historical gated race screen: race lists and their captions, the lock
// a shown race takes, lane entries with the member checks, places, the log
// entry and the save, Enter to the next lane, and the age and gender boxes.

#include "TestSupport.h"

#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "maintenance/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "racefiles/CSVGated.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

enum Warn { Multiple = 1, Unknown = 2, AgeGender = 4, ShowBoxes = 8 };

void setLane(s_csv_gated &r, int lane, const QString &time, const QString &number = QString(),
             const QString &name = QString(), const QString &age = QString(), const QString &gender = QString(),
             const QString &place = QString(), const QString &extras = QString())
{
    s_csv_gated_row &l = r.line[GATED_HEAD_LINE + lane];
    l[GATED_LANE] = QString::number(lane);
    l[GATED_TIME] = time;
    l[GATED_ATHLETE] = number;
    l[GATED_NAME] = name;
    l[GATED_AGE] = age;
    l[GATED_GENDER] = gender;
    l[GATED_PLACE] = place;
    l[GATED_EXTRAS] = extras;
    l[GATED_STATUS] = QStringLiteral("OK");
}

// Race 1: lane 1 Al Smith (uploaded), lane 2 and 4 timed without an
// athlete, lane 3 Kim Lee. Race 2: one lane without a time or place.
QByteArray fixtureBytes()
{
    s_csv_gated a;
    ThvGatedFile::InitRaceRecord(a);
    a.line[1][1] = QStringLiteral("Race-001 - 16-05-19 - 10-00G");
    a.line[2][1] = QStringLiteral("16/05/2019");
    a.line[6][5] = QStringLiteral("100m");
    setLane(a, 1, QStringLiteral("00:00:12.34"), QStringLiteral("200"), QStringLiteral("Al Smith"),
            QStringLiteral("U12"), QStringLiteral("M"), QStringLiteral("1"), QStringLiteral("U"));
    setLane(a, 2, QStringLiteral("00:00:12.50"), {}, {}, {}, {}, QStringLiteral("2"));
    setLane(a, 3, QStringLiteral("00:00:13.00"), QStringLiteral("300"), QStringLiteral("Kim Lee"),
            QStringLiteral("U14"), QStringLiteral("F"), QStringLiteral("3"));
    setLane(a, 4, QStringLiteral("00:00:14.00"), {}, {}, {}, {}, QStringLiteral("4"));
    s_csv_gated b;
    ThvGatedFile::InitRaceRecord(b);
    b.line[1][1] = QStringLiteral("Race-002 - 16-05-19 - 10-30G");
    b.line[2][1] = QStringLiteral("16/05/2019");
    setLane(b, 1, QString(), QStringLiteral("400"), QStringLiteral("Lou Park"));
    return GatedRecordBytes(a) + GatedRecordBytes(b);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void addMember(TvlmMemberDataForm *store, const QString &number, const QString &first, const QString &last,
               const QString &age, const QString &gender)
{
    auto m = std::make_shared<s_member_data>();
    m->guid = QStringLiteral("guid-") + first;
    m->membershipnumber = number;
    m->firstname = first;
    m->surname = last;
    m->agegroup = age;
    m->gender = gender;
    m->club = QStringLiteral("North");
    store->AddMember(m);
}

} // namespace

class TestGatedScreen : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TTRegForm *m_settings = nullptr;
    TvlmLog *m_log = nullptr;
    TvlmMemberDataForm *m_members = nullptr;
    ThvGatedFile *m_screen = nullptr;

    QString path() const { return m_dir.filePath(QStringLiteral("Gated/16-05-2019/HV_Gated.kdc")); }

    void setWarnings(int warn)
    {
        m_settings->SetWarnMultiple(warn & Multiple);
        m_settings->SetWarnUnknown(warn & Unknown);
        m_settings->SetWarnAgeGender(warn & AgeGender);
        m_settings->SetShowAgeGender(warn & ShowBoxes);
    }

    // The screen on the fixture file with race 1 (reverse entry 5) shown.
    void openOnFirstRace()
    {
        m_screen->OpenFile(path());
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(5);
        QCOMPARE(m_screen->editRace, 0);
    }

    s_csv_gated savedRace(int k)
    {
        ThvGatedFile reader;
        reader.LoadRaceFile(path());
        return k < reader.raceCount ? reader.races.at(k) : s_csv_gated();
    }

    // Types into the athlete editor of `row` and commits with Enter.
    void enterAthlete(int row, const QString &text)
    {
        m_screen->OpenCellEditor(row, 4);
        auto *edit = qobject_cast<QLineEdit *>(m_screen->CellEditor());
        QVERIFY(edit);
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

  private slots:
    void initTestCase()
    {
        m_settings = new TTRegForm;
        TRegForm = m_settings;
        m_log = new TvlmLog;
        vlmLog = m_log;
        m_members = new TvlmMemberDataForm;
        vlmMemberDataForm = m_members;
        addMember(m_members, QStringLiteral("123"), QStringLiteral("Jane"), QStringLiteral("Doe"),
                  QStringLiteral("U12"), QStringLiteral("F"));
        addMember(m_members, QStringLiteral("200"), QStringLiteral("Al"), QStringLiteral("Smith"),
                  QStringLiteral("U12"), QStringLiteral("M"));
        addMember(m_members, QStringLiteral("300"), QStringLiteral("Kim"), QStringLiteral("Lee"), QStringLiteral("U14"),
                  QStringLiteral("F"));
        addMember(m_members, QStringLiteral("500"), QStringLiteral("Max"), QStringLiteral("Vert"),
                  QStringLiteral("U16"), QStringLiteral("M"));
        addMember(m_members, QString(), QStringLiteral("Pat"), QStringLiteral("Nonum"), QStringLiteral("U12"),
                  QStringLiteral("M"));
        m_members->RebuildIndexes();
    }
    void cleanupTestCase()
    {
        vlmMemberDataForm = nullptr;
        delete m_members;
        vlmLog = nullptr;
        delete m_log;
        TRegForm = nullptr;
        delete m_settings;
    }
    void init()
    {
        QDir().mkpath(QFileInfo(path()).path());
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(fixtureBytes());
        f.close();
        QFile::remove(TvlmLog::LogFileName());
        setWarnings(0);
        m_settings->SetGatedOrderedByPlace(false);
        m_settings->SetGatedOrderReversed(false);
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        m_screen = new ThvGatedFile;
    }
    void cleanup()
    {
        m_screen->close();
        delete m_screen;
        m_screen = nullptr;
    }

    void listsNewestFirstWithCaptions()
    {
        m_screen->OpenFile(path());
        QComboBox *reverse = m_screen->ComboBoxRaceIDReverse;
        QCOMPARE(reverse->count(), 6);
        QCOMPARE(reverse->itemText(0), QStringLiteral("-- Missing Entries --"));
        QCOMPARE(reverse->itemText(3), QStringLiteral("-- Summary Race ID Grouping --"));
        // Missing entries first: no race is shown or locked.
        QCOMPARE(m_screen->ComboBoxRaceID->currentIndex(), 0);
        QCOMPARE(m_screen->editRace, -1);
        QVERIFY(!m_screen->RaceGrid->isVisibleTo(m_screen));
        // Newest first; a long "Race-" id is cut to 8 characters.
        QVERIFY2(reverse->itemText(4).startsWith(QStringLiteral("Race-002 -   0/0 Uploaded")),
                 qPrintable(reverse->itemText(4)));
        QVERIFY2(reverse->itemText(5).startsWith(QStringLiteral("Race-001 -   1/4 Uploaded - 100m")),
                 qPrintable(reverse->itemText(5)));
        QCOMPARE(reverse->itemData(4).toInt(), 0); // complete, nothing to upload: tick
        QCOMPARE(reverse->itemData(5).toInt(), 1); // placed lanes not uploaded: cross
        QCOMPARE(m_screen->ComboBoxRaceID->itemText(4), reverse->itemText(5));

        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(5);
        QCOMPARE(m_screen->ComboBoxRaceID->currentIndex(), 4);
        QCOMPARE(m_screen->editRace, 0);
        THVStringGrid *grid = m_screen->RaceGrid;
        QCOMPARE(grid->Cells(0, 1), QStringLiteral("1"));
        QCOMPARE(grid->Cells(1, 1), QStringLiteral("00:12.34"));
        QCOMPARE(grid->Cells(2, 1), QStringLiteral("1"));
        QCOMPARE(grid->Cells(4, 1), QStringLiteral("200 - U12M - Al Smith"));
        QCOMPARE(m_screen->AthleteSummaryText(0, GATED_HEAD_LINE + 1), QStringLiteral("200 - Al Smith - U12M"));
        QCOMPARE(grid->Cells(4, 2), QString());
        QCOMPARE(m_screen->races.at(0).line[GATED_HEAD_LINE + 1][GATED_EXTRAS], QStringLiteral("U"));
        QCOMPARE(m_screen->RaceTitleGrid->Cells(0, 0), QStringLiteral("Lane^"));
    }

    void placeOrderSharesRows()
    {
        m_settings->SetGatedOrderedByPlace(true);
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        s_csv_gated r;
        ThvGatedFile::InitRaceRecord(r);
        r.line[1][1] = QStringLiteral("Race-009");
        setLane(r, 1, QStringLiteral("00:00:13.00"));
        setLane(r, 2, QStringLiteral("00:00:12.00"));
        setLane(r, 3, QStringLiteral("00:00:12.00"));
        setLane(r, 4, QString());
        f.write(GatedRecordBytes(r));
        f.close();
        m_screen->OpenFile(path());
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(4);
        THVStringGrid *grid = m_screen->RaceGrid;
        QCOMPARE(m_screen->RaceTitleGrid->Cells(2, 0), QStringLiteral("Place^"));
        QCOMPARE(grid->Cells(0, 1), QStringLiteral("2"));
        QCOMPARE(grid->Cells(0, 2), QStringLiteral("3"));
        QCOMPARE(grid->Cells(0, 3), QStringLiteral("1"));
        QCOMPARE(grid->Cells(2, 3), QStringLiteral("3"));
        QCOMPARE(grid->Cells(0, 4), QString()); // lane 4 has no place
    }

    void lockSeenBySecondStore()
    {
        openOnFirstRace();
        QCOMPARE(savedRace(0).line[0][2], QStringLiteral("Locked"));
        QCOMPARE(savedRace(1).line[0][2], QString());

        ThvGatedFile second;
        second.OpenFile(path());
        QCOMPARE(second.ComboBoxRaceIDReverse->itemData(5).toInt(), 2); // lock image
        second.ComboBoxRaceIDReverse->setCurrentIndex(5);
        QCOMPARE(second.editRace, -1);
        QVERIFY(second.LabelLocked->isVisibleTo(&second));
        QVERIFY(!second.RaceGrid->isEnabled());
        QVERIFY(!second.RaceGridCanEditCell(2, 4));
        QCOMPARE(second.RaceGrid->Cells(4, 1), QStringLiteral("200 - U12M - Al Smith"));
        // Moving on from the locked race writes nothing for it.
        second.ComboBoxRaceIDReverse->setCurrentIndex(4);
        QCOMPARE(savedRace(0).line[0][2], QStringLiteral("Locked"));
        QCOMPARE(savedRace(1).line[0][2], QStringLiteral("Locked"));
        second.ComboBoxRaceIDReverse->setCurrentIndex(0);
        QCOMPARE(savedRace(1).line[0][2], QString());

        // Leaving the race frees it and leaves a backup of it.
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(0);
        QCOMPARE(savedRace(0).line[0][2], QString());
        QVERIFY(QFile::exists(QFileInfo(path()).path() + QStringLiteral("/Backup/HV_Gated_Race-001.kdc")));
    }

    void athleteEntry_data()
    {
        QTest::addColumn<int>("warn");
        QTest::addColumn<QString>("ageBox");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");

        const QString none;
        const QString dup = QStringLiteral("Multiple entries for user #200\n\nDo you want to enter this member "
                                           "into the race multiple times?");
        const QString unknown = QStringLiteral("New member entry is not a known member\n\nDo you want to enter this "
                                               "member into the race?");
        const QString lanes = QStringLiteral("New member entry does not match currently entered age/gender "
                                             "combinations\n\nDo you want to enter this member into the race?");
        const QString selection = QStringLiteral("New member entry does not match currently selected age/gender "
                                                 "combination\n\nDo you want to enter this member into the race?");
        QTest::newRow("no warnings, number and name") << 0 << none << "123 - Jane Doe" << none << none << "123"
                                                      << "Jane Doe";
        QTest::newRow("all warnings, nothing to ask")
            << 15 << none << "Pat Nonum" << none << none << none << "Pat Nonum";
        QTest::newRow("duplicate no") << int(Multiple) << none << "200"
                                      << "No" << dup << none << none;
        QTest::newRow("duplicate yes") << int(Multiple) << none << "200"
                                       << "Yes" << dup << "200"
                                       << "Al Smith";
        QTest::newRow("unknown no") << int(Unknown) << none << "999"
                                    << "No" << unknown << none << none;
        QTest::newRow("unknown number yes") << int(Unknown) << none << "999"
                                            << "Yes" << unknown << "999" << none;
        QTest::newRow("unknown name yes") << int(Unknown) << none << "Zed Unknown"
                                          << "Yes" << unknown << none << "Zed Unknown";
        // Lane 1 is U12 M, lane 3 U14 F: Jane (U12 F) matches neither.
        QTest::newRow("lanes no") << int(AgeGender) << none << "123"
                                  << "No" << lanes << none << none;
        QTest::newRow("lanes yes") << int(AgeGender) << none << "123"
                                   << "Yes" << lanes << "123"
                                   << "Jane Doe";
        QTest::newRow("one lane matches")
            << int(AgeGender) << none << "Pat Nonum" << none << none << none << "Pat Nonum";
        QTest::newRow("selection no") << int(ShowBoxes) << "U14"
                                      << "123"
                                      << "No" << selection << none << none;
        QTest::newRow("selection yes") << int(ShowBoxes) << "U14"
                                       << "123"
                                       << "Yes" << selection << "123"
                                       << "Jane Doe";
        QTest::newRow("selection matches") << int(ShowBoxes) << "U12"
                                           << "123" << none << none << "123"
                                           << "Jane Doe";
        QTest::newRow("lanes asked, selection not") << int(AgeGender | ShowBoxes) << "U12"
                                                    << "500"
                                                    << "Yes" << lanes << "500"
                                                    << "Max Vert";
    }
    void athleteEntry()
    {
        QFETCH(int, warn);
        QFETCH(QString, ageBox);
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QFETCH(QString, number);
        QFETCH(QString, name);

        setWarnings(warn);
        openOnFirstRace();
        if (!ageBox.isEmpty()) {
            m_screen->ComboBoxAge->setCurrentText(ageBox);
            QCOMPARE(m_screen->ComboBoxAge->currentText(), ageBox);
        }
        const QByteArray before = readFile(path());
        if (!answer.isEmpty())
            DialogGateway::addAnswer(QStringLiteral("Do you want to enter this member"), answer);
        DialogGateway::clearShownTexts();

        enterAthlete(2, typed);

        QCOMPARE(DialogGateway::shownTexts().size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QVERIFY2(DialogGateway::shownTexts().constFirst().contains(message),
                     qPrintable(DialogGateway::shownTexts().constFirst()));
        const s_csv_gated_row &lane = m_screen->races.at(0).line[GATED_HEAD_LINE + 2];
        QCOMPARE(lane[GATED_ATHLETE], number);
        QCOMPARE(lane[GATED_NAME], name);
        if (answer == QLatin1String("No")) {
            // The editor is back with the typed text; nothing was written.
            auto *edit = qobject_cast<QLineEdit *>(m_screen->CellEditor());
            QVERIFY(edit);
            QCOMPARE(edit->text(), typed);
            QCOMPARE(m_screen->editRow, 2);
            QCOMPARE(readFile(path()), before);
            QVERIFY(!readFile(TvlmLog::LogFileName()).contains("Edit Time"));
            return;
        }
        const s_csv_gated saved = savedRace(0);
        QCOMPARE(saved.line[GATED_HEAD_LINE + 2][GATED_ATHLETE], number);
        QCOMPARE(saved.line[GATED_HEAD_LINE + 2][GATED_NAME], name);
        const QByteArray log = readFile(TvlmLog::LogFileName());
        QCOMPARE(log.count("Edit Time"), 1);
        QVERIFY(log.contains("Gated Editor"));
    }

    void memberFieldsAndMarks()
    {
        openOnFirstRace();
        enterAthlete(2, QStringLiteral("123 - Jane Doe"));
        const s_csv_gated_row &lane = m_screen->races.at(0).line[GATED_HEAD_LINE + 2];
        QCOMPARE(lane[GATED_AGE], QStringLiteral("U12"));
        QCOMPARE(lane[GATED_GENDER], QStringLiteral("F"));
        QCOMPARE(lane[GATED_CLUB], QStringLiteral("North"));
        QCOMPARE(lane[GATED_GUID], QStringLiteral("guid-Jane"));
        QCOMPARE(m_screen->RaceGrid->Cells(4, 2), QStringLiteral("123 - U12F - Jane Doe"));

        // A new athlete in an uploaded lane loses the upload mark.
        enterAthlete(1, QStringLiteral("300"));
        QCOMPARE(m_screen->races.at(0).line[GATED_HEAD_LINE + 1][GATED_EXTRAS], QString());
        QCOMPARE(savedRace(0).line[GATED_HEAD_LINE + 1][GATED_ATHLETE], QStringLiteral("300"));

        // Pasted text goes through the same rule as typed text.
        enterAthlete(4, QStringLiteral("Ann, Other\r\nName"));
        QCOMPARE(savedRace(0).line[GATED_HEAD_LINE + 4][GATED_NAME], QStringLiteral("Ann Other  Name"));

        // Clearing the cell empties the member and logs an entry without an id.
        enterAthlete(2, QString());
        const s_csv_gated saved = savedRace(0);
        QCOMPARE(saved.line[GATED_HEAD_LINE + 2][GATED_ATHLETE], QString());
        QCOMPARE(saved.line[GATED_HEAD_LINE + 2][GATED_NAME], QString());
        QCOMPARE(saved.line[GATED_HEAD_LINE + 2][GATED_STATUS], QStringLiteral("OK"));
        QCOMPARE(readFile(TvlmLog::LogFileName()).count("Edit Time"), 4);
    }

    void enterMovesToNextTimedEmptyLane()
    {
        openOnFirstRace();
        // Row 3 has an athlete and is passed over.
        enterAthlete(2, QStringLiteral("123"));
        QVERIFY(qobject_cast<QLineEdit *>(m_screen->CellEditor()));
        QCOMPARE(m_screen->editRow, 4);
        QVERIFY(m_screen->cellEditing);
        // Shift+Tab searches upwards: no timed empty lane above, so the
        // first empty athlete cell upwards is none, and editing ends.
        auto *edit = qobject_cast<QLineEdit *>(m_screen->CellEditor());
        edit->setText(QStringLiteral("124"));
        QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(m_screen->races.at(0).line[GATED_HEAD_LINE + 4][GATED_ATHLETE], QStringLiteral("124"));
        QVERIFY(!m_screen->CellEditor());
        QVERIFY(!m_screen->cellEditing);

        // Enter in the last timed lane with no empty lane below ends editing.
        enterAthlete(2, QString());
        QCOMPARE(m_screen->editRow, 2); // row 2 is empty again, but it is the edited row
        enterAthlete(4, QStringLiteral("300"));
        QVERIFY(!m_screen->cellEditing);
        QVERIFY(!m_screen->CellEditor());
    }

    void statusChangeRenumbersPlaces()
    {
        openOnFirstRace();
        m_screen->OpenCellEditor(1, 5);
        auto *box = qobject_cast<QComboBox *>(m_screen->CellEditor());
        QVERIFY(box);
        QCOMPARE(box->currentText(), QStringLiteral("OK"));
        m_screen->RaceGridEditCellDone(1, 5, QStringLiteral("DNF"));
        QCOMPARE(m_screen->RaceGrid->Cells(2, 1), QString());
        QCOMPARE(m_screen->RaceGrid->Cells(2, 2), QStringLiteral("1"));
        const s_csv_gated saved = savedRace(0);
        QCOMPARE(saved.line[GATED_HEAD_LINE + 1][GATED_STATUS], QStringLiteral("DNF"));
        QCOMPARE(saved.line[GATED_HEAD_LINE + 2][GATED_PLACE], QStringLiteral("1"));
        QCOMPARE(saved.line[GATED_HEAD_LINE + 3][GATED_PLACE], QStringLiteral("2"));
    }

    void ageAndGenderBoxes()
    {
        openOnFirstRace();
        QVERIFY(!m_screen->ComboBoxAge->isVisibleTo(m_screen));
        m_settings->SetShowAgeGender(true);
        m_screen->ShowAgeGenderLookups();
        QVERIFY(m_screen->ComboBoxAge->isVisibleTo(m_screen));
        QVERIFY(m_screen->ComboBoxGender->isVisibleTo(m_screen));

        m_screen->ComboBoxAge->setCurrentText(QStringLiteral("U14"));
        m_screen->ComboBoxAgeChange();
        m_screen->ComboBoxGender->setCurrentText(QStringLiteral("F"));
        m_screen->ComboBoxGenderChange();
        const s_csv_gated saved = savedRace(0);
        QCOMPARE(saved.line[7][1], QStringLiteral("U14"));
        QCOMPARE(saved.line[7][3], QStringLiteral("F"));

        // Hidden with the race grid (missing entries).
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(0);
        QVERIFY(!m_screen->ComboBoxAge->isVisibleTo(m_screen));
    }
};

VELMORA_TEST_MAIN(TestGatedScreen)
#include "tst_gatedscreen.moc"
