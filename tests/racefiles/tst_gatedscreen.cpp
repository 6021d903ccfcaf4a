// The historical gated race screen: race lists and their captions, the lock
// a shown race takes, lane entries with the member checks, places, the log
// entry and the save, Enter to the next lane, the age and gender boxes, the
// race header, taking over a stale lock, the row order, the moves between
// races and days, and the missing-entries list.

#include "TestSupport.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/TClickImage.h"
#include "core/THVStringGrid.h"
#include "core/TimeSlicer.h"
#include "core/WindowShell.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/MemberNameListModel.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "racescreen/CSVGated.h"
#include "racescreen/vlmAddTime.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

namespace {

using TestSupport::readFile;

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

// The activity log as it stands once its waiting entries are written.
QByteArray logText()
{
    if (vlmLog)
        vlmLog->Flush();
    return readFile(TvlmLog::LogFileName());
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

// Store entries from "a|b" rows, "-" a missing record: `field1` and
// `field2` of each record take a and b.
QList<s_member_data_ptr> membersOf(const QStringList &rows, QString s_member_data::*field1,
                                   QString s_member_data::*field2)
{
    QList<s_member_data_ptr> list;
    for (const QString &row : rows) {
        if (row == QLatin1String("-")) {
            list << s_member_data_ptr();
            continue;
        }
        auto m = NewMember();
        (*m).*field1 = row.section(QLatin1Char('|'), 0, 0);
        (*m).*field2 = row.section(QLatin1Char('|'), 1, 1);
        list << m;
    }
    return list;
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
    TvlmSharedRaceForm *m_shared = nullptr;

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

    // The screen on screen, at a known place and size.
    void showScreen()
    {
        m_screen->setGeometry(20, 20, 760, 680);
        m_screen->show();
        m_screen->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_screen));
    }

    QColor pixelAt(THVStringGrid *grid, const QImage &image, int row, int col, bool topEdge)
    {
        const QRect cell = grid->visualRect(grid->model()->index(row, col));
        [&] {
            QVERIFY2(image.rect().contains(cell), qPrintable(QStringLiteral("cell %1,%2 %3x%4 outside the view %5x%6")
                                                                 .arg(cell.x())
                                                                 .arg(cell.y())
                                                                 .arg(cell.width())
                                                                 .arg(cell.height())
                                                                 .arg(image.width())
                                                                 .arg(image.height())));
        }();
        return image.pixelColor(topEdge ? QPoint(cell.center().x(), cell.top()) : cell.center());
    }

    // The whole of a race grid row lies within the shown part of the grid.
    bool laneRowInView(int row) const
    {
        THVStringGrid *grid = m_screen->RaceGrid;
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        return grid->isVisible() && !grid->isRowHidden(row) && cell.height() > 0 &&
               grid->viewport()->rect().contains(cell);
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

  public slots:
    // Stands in for the desktop's handler of file addresses.
    void openUrl(const QUrl &url) { m_opened << url; }

  private:
    QList<QUrl> m_opened;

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
        m_shared = new TvlmSharedRaceForm;
        vlmSharedRaceForm = m_shared;

        // Gated events of the catalogue; entry 0 names no event.
        QList<s_event_entry> events;
        s_event_entry select;
        select.name = QStringLiteral("Select Event");
        events << select;
        for (const char *name : {"200m", "100m"}) {
            s_event_entry e;
            e.name = QString::fromLatin1(name);
            e.guid = QStringLiteral("e-") + e.name;
            e.type = 2;
            events << e;
        }
        m_settings->EventList = events;
        m_settings->SetNewEventCount(qint32(events.size()));
    }
    void cleanupTestCase()
    {
        vlmSharedRaceForm = nullptr;
        delete m_shared;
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
        m_log->Flush();
        QFile::remove(TvlmLog::LogFileName());
        setWarnings(0);
        m_settings->SetGatedOrderedByPlace(false);
        m_settings->SetGatedOrderReversed(false);
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        m_opened.clear();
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

    // Each race in the list shows its picture: lock when another screen
    // edits it, tick when complete and uploaded, else cross.
    void raceListShowsTickCrossLock()
    {
        Til pictures;
        il = &pictures;
        const auto noPictures = qScopeGuard([] { il = nullptr; });
        s_csv_gated locked;
        ThvGatedFile::InitRaceRecord(locked);
        locked.line[0][2] = QStringLiteral("Locked");
        locked.line[1][1] = QStringLiteral("Race-003");
        QFile f(path());
        QVERIFY(f.open(QIODevice::Append));
        f.write(GatedRecordBytes(locked));
        f.close();
        m_screen->OpenFile(path());
        QComboBox *reverse = m_screen->ComboBoxRaceIDReverse;
        // Newest first: Race-003 locked, Race-002 complete, Race-001 with a cross.
        const QList<int> pictureOf{2, 0, 1};
        for (int i = 0; i < pictureOf.size(); ++i) {
            const QIcon icon = reverse->itemIcon(4 + i);
            QVERIFY2(!icon.isNull(), qPrintable(reverse->itemText(4 + i)));
            QCOMPARE(
                icon.pixmap(QSize(25, 12)).toImage().convertToFormat(QImage::Format_ARGB32),
                pictures.TickCrossLock->GetBitmap(pictureOf.at(i)).toImage().convertToFormat(QImage::Format_ARGB32));
        }
    }

    // It opens at a size of its own, not squeezed to its contents.
    void opensAtItsOwnSize()
    {
        m_screen->OpenFileAndEdit(path(), true);
        QVERIFY(m_screen->isVisible());
        QVERIFY2(m_screen->width() >= 650 && m_screen->height() >= 650,
                 qPrintable(QStringLiteral("%1 x %2").arg(m_screen->width()).arg(m_screen->height())));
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

    // The readers fill lanes up to 21: the screen shows them, ranks them
    // with the rest, and its rewrite of the file (the lock it takes) keeps them.
    void lanesOfTheReadersBeyond19ShownAndKept()
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        s_csv_gated r;
        ThvGatedFile::InitRaceRecord(r);
        r.line[1][1] = QStringLiteral("Race-021");
        setLane(r, 19, QStringLiteral("00:00:12.50"), {}, {}, {}, {}, QStringLiteral("3"));
        setLane(r, 20, QStringLiteral("00:00:12.00"), {}, {}, {}, {}, QStringLiteral("1"));
        setLane(r, 21, QStringLiteral("00:00:12.20"), {}, {}, {}, {}, QStringLiteral("2"));
        f.write(GatedRecordBytes(r));
        f.close();
        m_screen->OpenFile(path());
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(4);
        QCOMPARE(m_screen->editRace, 0);
        THVStringGrid *grid = m_screen->RaceGrid;
        for (int lane : {19, 20, 21}) {
            QCOMPARE(grid->Cells(0, lane), QString::number(lane));
            QCOMPARE(grid->Cells(1, lane), r.line[GATED_HEAD_LINE + lane][GATED_TIME].mid(3));
        }
        QCOMPARE(grid->Cells(2, 19), QStringLiteral("3"));
        QCOMPARE(grid->Cells(2, 20), QStringLiteral("1"));
        QCOMPARE(grid->Cells(2, 21), QStringLiteral("2"));
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(0); // leaving the race saves it
        const s_csv_gated saved = savedRace(0);
        for (int lane : {19, 20, 21}) {
            QCOMPARE(saved.line[GATED_HEAD_LINE + lane][GATED_LANE], QString::number(lane));
            QCOMPARE(saved.line[GATED_HEAD_LINE + lane][GATED_TIME], r.line[GATED_HEAD_LINE + lane][GATED_TIME]);
            QCOMPARE(saved.line[GATED_HEAD_LINE + lane][GATED_PLACE], r.line[GATED_HEAD_LINE + lane][GATED_PLACE]);
        }
    }

    // A race whose results are in the readers' last lanes opens with them
    // in view, whichever way the window comes up and the rows are ordered.
    void resultsInTheLastLanesOpenInView_data()
    {
        QTest::addColumn<bool>("byPlace");
        QTest::addColumn<bool>("fromReader");
        QTest::newRow("lane order, from the race list") << false << false;
        QTest::newRow("lane order, opened by a reader") << false << true;
        QTest::newRow("place order, from the race list") << true << false;
        QTest::newRow("place order, opened by a reader") << true << true;
    }
    void resultsInTheLastLanesOpenInView()
    {
        QFETCH(bool, byPlace);
        QFETCH(bool, fromReader);
        m_settings->SetGatedOrderedByPlace(byPlace);
        s_csv_gated r;
        ThvGatedFile::InitRaceRecord(r);
        r.line[1][1] = QStringLiteral("Race-021");
        setLane(r, 19, QStringLiteral("00:00:12.50"), {}, {}, {}, {}, QStringLiteral("3"));
        setLane(r, 20, QStringLiteral("00:00:12.00"), {}, {}, {}, {}, QStringLiteral("1"));
        setLane(r, 21, QStringLiteral("00:00:12.20"), {}, {}, {}, {}, QStringLiteral("2"));
        QVERIFY(TestSupport::writeFile(path(), GatedRecordBytes(r)));
        if (fromReader) {
            m_screen->OpenFileAndEdit(path(), true);
        } else {
            m_screen->OpenFile(path());
            m_screen->ComboBoxRaceIDReverse->setCurrentIndex(4);
        }
        m_screen->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_screen));
        QCOMPARE(m_screen->editRace, 0);
        QList<int> shownRows;
        for (int row = 1; row < m_screen->RaceGrid->RowCount(); ++row)
            if (!m_screen->RaceGrid->Cells(0, row).isEmpty())
                shownRows << row;
        QCOMPARE(shownRows.size(), 3);
        for (int row : shownRows)
            QTRY_VERIFY2(
                laneRowInView(row),
                qPrintable(
                    QStringLiteral("row %1 of lane %2 out of view").arg(row).arg(m_screen->RaceGrid->Cells(0, row))));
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
            QVERIFY(!logText().contains("Edit Time"));
            return;
        }
        const s_csv_gated saved = savedRace(0);
        QCOMPARE(saved.line[GATED_HEAD_LINE + 2][GATED_ATHLETE], number);
        QCOMPARE(saved.line[GATED_HEAD_LINE + 2][GATED_NAME], name);
        const QByteArray log = logText();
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
        QCOMPARE(logText().count("Edit Time"), 4);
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

    // A click on a lane's time opens the time dialog without hours; Save
    // rewrites the lane, its places and the file; Cancel writes the old time
    // back in its normal form.
    void laneTimeDialogRewritesTheLane_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("lane1Place");
        QTest::addColumn<QString>("lane2Place");
        QTest::newRow("saved") << true << "00:00:12.60"
                               << "2"
                               << "1";
        QTest::newRow("cancelled") << false << "00:00:12.34"
                                   << "1"
                                   << "2";
    }

    void laneTimeDialogRewritesTheLane()
    {
        QFETCH(bool, save);
        QFETCH(QString, time);
        QFETCH(QString, lane1Place);
        QFETCH(QString, lane2Place);
        TvlmAddTimeForm dialog;
        vlmAddTimeForm = &dialog;
        DialogGateway::addAnswer(QStringLiteral("Set time to"), QStringLiteral("Yes"));
        openOnFirstRace();
        QString title;
        bool hoursShown = true;
        QString seconds;
        QTimer::singleShot(0, &dialog, [&] {
            title = dialog.LabelTitle->text();
            hoursShown = dialog.EditHours->isVisible();
            seconds = dialog.EditSeconds->text() + QLatin1Char('.') + dialog.EditMilliseconds->text();
            if (save) {
                dialog.EditMilliseconds->setText(QStringLiteral("60"));
                dialog.ButtonSaveClick();
            }
            if (dialog.isVisible())
                dialog.ButtonCancelClick();
        });
        emit m_screen->RaceGrid->cellClicked(1, 1);
        vlmAddTimeForm = nullptr;
        QCOMPARE(title, QStringLiteral("Edit lane 1 time"));
        QVERIFY(!hoursShown);
        QCOMPARE(seconds, QStringLiteral("12.34"));
        QCOMPARE(m_screen->RaceGrid->Cells(1, 1), time.mid(3));
        QCOMPARE(m_screen->RaceGrid->Cells(2, 1), lane1Place);
        const s_csv_gated saved = savedRace(0);
        QCOMPARE(saved.line[GATED_HEAD_LINE + 1][GATED_TIME], time);
        QCOMPARE(saved.line[GATED_HEAD_LINE + 1][GATED_PLACE], lane1Place);
        QCOMPARE(saved.line[GATED_HEAD_LINE + 2][GATED_PLACE], lane2Place);
        QCOMPARE(DialogGateway::shownTexts().contains(QStringLiteral("Set time to 00:00:12.60?")), save);
        QVERIFY(logText().contains("Edit Time"));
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
    void headerEditsStoredWhenLeavingTheRace()
    {
        openOnFirstRace();
        s_csv_gated &race = m_screen->races[0];
        QComboBox *type = m_screen->RaceTypeList;
        type->setCurrentIndex(0); // "Select"
        m_screen->RaceTypeListChange();
        QCOMPARE(race.line[4][1], QStringLiteral("Heat"));
        type->setCurrentIndex(type->findText(QStringLiteral("Final")));
        m_screen->RaceTypeListChange();
        QCOMPARE(race.line[4][1], QStringLiteral("Final"));

        QComboBox *division = m_screen->ComboBoxDivision;
        division->setCurrentIndex(division->findText(QStringLiteral("B")));
        m_screen->ComboBoxDivisionChange();
        QCOMPARE(race.line[4][7], QStringLiteral("B"));
        division->setCurrentIndex(0); // "--"
        m_screen->ComboBoxDivisionChange();
        QCOMPARE(race.line[4][7], QString());
        division->setCurrentIndex(division->findText(QStringLiteral("C")));
        m_screen->ComboBoxDivisionChange();

        // Item 0 names no event; the first catalogue event is stored like any other.
        QComboBox *events = m_screen->EventList;
        QCOMPARE(events->itemText(1), QStringLiteral("100m"));
        events->setCurrentIndex(0);
        m_screen->EventListChange();
        QCOMPARE(m_screen->races.at(0).line[6][5], QString());
        events->setCurrentIndex(2);
        m_screen->EventListChange();
        QCOMPARE(m_screen->races.at(0).line[6][5], QStringLiteral("200m"));
        events->setCurrentIndex(1);
        m_screen->EventListChange();
        QCOMPARE(m_screen->races.at(0).line[6][5], QStringLiteral("100m"));

        // A typed comma is taken back; pasted commas never reach the record.
        QLineEdit *comments = m_screen->EditComments;
        QTest::keyClicks(comments, QStringLiteral("Wet,"));
        QCOMPARE(comments->text(), QStringLiteral("Wet"));
        QCOMPARE(m_screen->races.at(0).line[6][7], QStringLiteral("Wet"));
        comments->setText(QStringLiteral("Wet, windy"));
        m_screen->EditCommentsChange();
        QCOMPARE(m_screen->races.at(0).line[6][7], QStringLiteral("Wet windy"));
        QVERIFY2(m_screen->ComboBoxRaceIDReverse->itemText(5).endsWith(QStringLiteral(" - Wet windy")),
                 qPrintable(m_screen->ComboBoxRaceIDReverse->itemText(5)));

        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(4);
        const s_csv_gated saved = savedRace(0);
        QCOMPARE(saved.line[4][1], QStringLiteral("Final"));
        QCOMPARE(saved.line[4][7], QStringLiteral("C"));
        QCOMPARE(saved.line[6][5], QStringLiteral("100m"));
        QCOMPARE(saved.line[6][7], QStringLiteral("Wet windy"));
        QCOMPARE(saved.line[0][2], QString());
    }

    void staleLockTakenOver()
    {
        // A copy of the program stopped while it held race 1.
        ThvGatedFile writer;
        writer.LoadRaceFile(path());
        writer.races[0].line[0][2] = QStringLiteral("Locked");
        QVERIFY(writer.SaveFile());

        m_screen->OpenFile(path());
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(5);
        QCOMPARE(m_screen->editRace, -1);
        QVERIFY(m_screen->LabelLocked->isVisibleTo(m_screen));
        QVERIFY(!m_screen->RaceGrid->isEnabled());

        DialogGateway::addAnswer(QStringLiteral("unlock this race"), QStringLiteral("No"), 1);
        QTest::mouseClick(m_screen->LabelLocked, Qt::LeftButton);
        QCOMPARE(m_screen->editRace, -1);
        QVERIFY(!m_screen->RaceGrid->isEnabled());
        QVERIFY(!m_screen->RaceGridCanEditCell(2, 4));

        DialogGateway::addAnswer(QStringLiteral("unlock this race"), QStringLiteral("Yes"), 1);
        QTest::mouseClick(m_screen->LabelLocked, Qt::LeftButton);
        QCOMPARE(DialogGateway::shownTexts().count(QStringLiteral("Are you sure you want to unlock this race?")), 2);
        QCOMPARE(m_screen->editRace, 0);
        QVERIFY(!m_screen->LabelLocked->isVisibleTo(m_screen));
        QVERIFY(m_screen->RaceGrid->isEnabled() && m_screen->EventList->isEnabled() &&
                m_screen->RaceTypeList->isEnabled() && m_screen->EditComments->isEnabled());
        QCOMPARE(savedRace(0).line[0][2], QStringLiteral("Locked"));
        QCOMPARE(m_screen->ComboBoxRaceIDReverse->itemData(5).toInt(), 1); // no longer the lock image

        enterAthlete(2, QStringLiteral("123"));
        QCOMPARE(savedRace(0).line[GATED_HEAD_LINE + 2][GATED_ATHLETE], QStringLiteral("123"));
        // The next race change gives the lock back.
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(4);
        QCOMPARE(savedRace(0).line[0][2], QString());
    }

    void titleClicksSwitchTheOrder()
    {
        openOnFirstRace();
        THVStringGrid *titles = m_screen->RaceTitleGrid;
        THVStringGrid *grid = m_screen->RaceGrid;
        DialogGateway::addAnswer(QStringLiteral("Click 'Lane' or 'Place' column title"), QStringLiteral("OK"));
        struct Step
        {
            int col;
            const char *message; // empty: none shown
            const char *laneTitle;
            const char *placeTitle;
            const char *firstLane;
        };
        // Lanes 1 to 4 finish in lane order; Place in lane order asks, then
        // turns the order; Lane goes back to lane order (still reversed),
        // and Lane again turns it.
        const Step steps[] = {
            {2, "Results now shown in place order", "Lane", "Place^", "1"},
            {2, "", "Lane", "Placev", "4"},
            {0, "Results now shown in lane order", "Lanev", "Place", "4"},
            {0, "", "Lane^", "Place", "1"},
            {1, "", "Lane^", "Place", "1"}, // the Time title does nothing
        };
        for (const Step &step : steps) {
            DialogGateway::clearShownTexts();
            m_screen->RaceTitleGridClick(0, step.col);
            const QStringList shown = DialogGateway::shownTexts();
            if (*step.message) {
                QCOMPARE(shown.size(), 1);
                QVERIFY(shown.constFirst().startsWith(QString::fromLatin1(step.message)));
                QVERIFY(shown.constFirst().endsWith(
                    QStringLiteral("\n\nClick 'Lane' or 'Place' column title to change result order")));
            } else {
                QCOMPARE(shown.size(), 0);
            }
            QCOMPARE(titles->Cells(0, 0), QString::fromLatin1(step.laneTitle));
            QCOMPARE(titles->Cells(2, 0), QString::fromLatin1(step.placeTitle));
            QCOMPARE(grid->Cells(0, 1), QString::fromLatin1(step.firstLane));
        }
        QVERIFY(!m_settings->GatedOrderedByPlace);
        QVERIFY(!m_settings->GatedOrderReversed);
    }

    void markCellHint()
    {
        openOnFirstRace();
        THVStringGrid *grid = m_screen->RaceGrid;
        m_screen->RaceGridMouseMove(1, 6);
        const QString hint = grid->Cell(6, 1)->toolTip();
        QVERIFY2(hint.contains(QStringLiteral("No current PB")), qPrintable(hint));
        m_screen->RaceGridMouseMove(1, 4); // only the mark cell has a hint
        QCOMPARE(grid->Cell(4, 1)->toolTip(), QString());
        m_screen->RaceGridMouseMove(9, 6); // no lane in this row
        QCOMPARE(grid->Cell(6, 9)->toolTip(), QString());
    }

    void previousAndNextRace()
    {
        m_screen->OpenFile(path());
        QComboBox *reverse = m_screen->ComboBoxRaceIDReverse;
        m_screen->ButtonPrevRaceClick();
        QCOMPARE(reverse->currentIndex(), 0);
        reverse->setCurrentIndex(4); // the newest race
        m_screen->ButtonPrevRaceClick();
        QCOMPARE(reverse->currentIndex(), 3);
        QCOMPARE(m_screen->ComboBoxRaceID->currentIndex(), 3);
        reverse->setCurrentIndex(4);
        m_screen->ButtonNextRaceClick();
        QCOMPARE(reverse->currentIndex(), 5);
        QCOMPARE(m_screen->editRace, 0);
        m_screen->ButtonNextRaceClick();
        QCOMPARE(reverse->currentIndex(), 5);
    }

    void dayChangeReleasesTheLock()
    {
        const QString otherDay = m_dir.filePath(QStringLiteral("Gated/17-05-2019/HV_Gated.kdc"));
        QDir().mkpath(QFileInfo(otherDay).path());
        QVERIFY(QFile::copy(path(), otherDay));
        openOnFirstRace();
        QCOMPARE(savedRace(0).line[0][2], QStringLiteral("Locked"));
        QComboBox *dates = m_screen->ComboBoxGatedRaceDates;
        QCOMPARE(dates->currentText(), QStringLiteral("16-05-2019"));
        dates->setCurrentIndex(dates->findText(QStringLiteral("17-05-2019")));
        m_screen->ComboBoxGatedRaceDatesChange();

        QCOMPARE(savedRace(0).line[0][2], QString());
        QCOMPARE(QDir::fromNativeSeparators(m_screen->filePath), otherDay);
        QCOMPARE(m_screen->editRace, -1);
        QCOMPARE(m_screen->ComboBoxRaceID->currentIndex(), 0);
        QCOMPARE(dates->currentText(), QStringLiteral("17-05-2019"));
        // Nothing of the other day's file was locked by the move.
        ThvGatedFile reader;
        reader.LoadRaceFile(otherDay);
        QCOMPARE(reader.races.at(0).line[0][2], QString());
    }

    void missingEntriesListNewestFirst()
    {
        m_screen->OpenFile(path());
        THVStringGrid *grid = m_screen->RaceGridMissing;
        QVERIFY(grid->isVisibleTo(m_screen));
        QCOMPARE(grid->RowCount(), 3);
        QCOMPARE(grid->Cells(0, 0), QStringLiteral("Race ID"));
        QCOMPARE(grid->Cells(6, 0), QStringLiteral("Athlete"));
        QCOMPARE(grid->Cells(3, 1), QStringLiteral("2"));
        QCOMPARE(grid->Cells(3, 2), QStringLiteral("4"));
        QCOMPARE(grid->Cells(7, 2), QStringLiteral("0"));

        // A lane with a number but no name is listed; one with a name and no
        // time is not; a place of "0" shows, an empty one gives the status.
        s_csv_gated &second = m_screen->races[1];
        setLane(second, 2, QStringLiteral("00:00:15.00"), QStringLiteral("401"), {}, {}, {}, QStringLiteral("0"));
        setLane(second, 3, QStringLiteral("00:00:16.00"), {}, {}, {}, {}, {});
        second.line[GATED_HEAD_LINE + 3][GATED_STATUS] = QStringLiteral("DNF");
        m_screen->ShowMissingEntries();
        QCOMPARE(grid->RowCount(), 5);
        QCOMPARE(grid->Cells(0, 1), QStringLiteral("Race-002 - 16-05-19 - 10-30G"));
        QCOMPARE(grid->Cells(3, 1), QStringLiteral("2"));
        QCOMPARE(grid->Cells(4, 1), QStringLiteral("0"));
        QCOMPARE(grid->Cells(6, 1), QStringLiteral("401"));
        QCOMPARE(grid->Cells(4, 2), QStringLiteral("DNF"));
        QCOMPARE(grid->Cells(0, 3), QStringLiteral("Race-001 - 16-05-19 - 10-00G"));

        // Only a press and click on a race id jumps to its race.
        m_screen->RaceGridMissingClick(3, 0);
        QCOMPARE(m_screen->ComboBoxRaceID->currentIndex(), 0);
        m_screen->RaceGridMissingMouseDown(3, 1);
        m_screen->RaceGridMissingClick(3, 1);
        QCOMPARE(m_screen->ComboBoxRaceID->currentIndex(), 0);
        m_screen->RaceGridMissingMouseDown(3, 0);
        m_screen->RaceGridMissingClick(3, 0);
        QCOMPARE(m_screen->ComboBoxRaceID->currentIndex(), 4);
        QCOMPARE(m_screen->ComboBoxRaceIDReverse->currentIndex(), 5);
        QCOMPARE(m_screen->editRace, 0);
        QVERIFY(m_screen->RaceGrid->isVisibleTo(m_screen));
        QVERIFY(!grid->isVisibleTo(m_screen));
    }

    void missingEntryCommitted()
    {
        setWarnings(AgeGender);
        m_screen->OpenFile(path());
        THVStringGrid *grid = m_screen->RaceGridMissing;
        // Stale marks and places of the lane's former entry.
        s_csv_gated_row &lane2 = m_screen->races[0].line[GATED_HEAD_LINE + 2];
        lane2[GATED_EXTRAS] = QStringLiteral("CPU");
        lane2[GATED_AG_PLACE] = QStringLiteral("7");
        const QByteArray before = readFile(path());

        // Jane (U12 F) matches neither other lane of race 1: the question;
        // No brings the editor back with the text and changes nothing.
        DialogGateway::addAnswer(QStringLiteral("age/gender combinations"), QStringLiteral("No"), 1);
        m_screen->RaceGridMissingMouseDown(1, 6);
        auto *edit = qobject_cast<QLineEdit *>(m_screen->CellEditor());
        QVERIFY(edit);
        edit->setText(QStringLiteral("123"));
        QTest::keyClick(edit, Qt::Key_Return);
        edit = qobject_cast<QLineEdit *>(m_screen->CellEditor());
        QVERIFY(edit);
        QCOMPARE(edit->text(), QStringLiteral("123"));
        QCOMPARE(readFile(path()), before);

        DialogGateway::addAnswer(QStringLiteral("age/gender combinations"), QStringLiteral("Yes"), 1);
        QTest::keyClick(edit, Qt::Key_Return);
        const s_csv_gated saved = savedRace(0);
        const s_csv_gated_row &l = saved.line[GATED_HEAD_LINE + 2];
        QCOMPARE(l[GATED_ATHLETE], QStringLiteral("123"));
        QCOMPARE(l[GATED_NAME], QStringLiteral("Jane Doe"));
        QCOMPARE(l[GATED_GUID], QStringLiteral("guid-Jane"));
        QCOMPARE(l[GATED_EXTRAS], QString());
        QCOMPARE(l[GATED_AG_PLACE], QStringLiteral("1")); // places worked out again
        QCOMPARE(saved.line[6][3], QStringLiteral("Mixed"));
        QCOMPARE(saved.line[0][2], QString()); // the list takes no lock
        QCOMPARE(m_screen->editRace, -1);
        QVERIFY(QFile::exists(QFileInfo(path()).path() + QStringLiteral("/Backup/HV_Gated_Race-001.kdc")));
        QCOMPARE(logText().count("Edit Time"), 1);
        QVERIFY(m_screen->ComboBoxRaceIDReverse->itemText(5).contains(QStringLiteral(" - Mixed")));

        // The row stays listed with its new text; Enter went on to the next row.
        QCOMPARE(grid->Cells(6, 1), QStringLiteral("123 - U12F - Jane Doe"));
        QCOMPARE(m_screen->editRow, 2);
        edit = qobject_cast<QLineEdit *>(m_screen->CellEditor());
        QVERIFY(edit);
        // Enter in the last row stores the entry and ends editing.
        edit->setText(QStringLiteral("Sam New"));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(!m_screen->CellEditor());
        QVERIFY(!m_screen->cellEditing);
        QCOMPARE(savedRace(0).line[GATED_HEAD_LINE + 4][GATED_NAME], QStringLiteral("Sam New"));
        QCOMPARE(grid->Cells(6, 2), QStringLiteral("Sam New"));
        QCOMPARE(logText().count("Edit Time"), 2);
    }

    // A change made elsewhere while a lane is being typed waits for the
    // user; a click on the notice asks before reloading.
    void refreshClickReloadsAfterQuestion_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("yes") << "Yes";
        QTest::newRow("no") << "No";
    }
    void refreshClickReloadsAfterQuestion()
    {
        QFETCH(QString, answer);
        openOnFirstRace();
        m_screen->OpenCellEditor(2, 4);
        QVERIFY(m_screen->cellEditing);
        s_csv_gated extra;
        ThvGatedFile::InitRaceRecord(extra);
        extra.line[1][1] = QStringLiteral("Race-003 - 16-05-19 - 11-00G");
        setLane(extra, 1, QStringLiteral("00:00:15.00"));
        QFile f(path());
        QVERIFY(f.open(QIODevice::Append));
        f.write(GatedRecordBytes(extra));
        f.close();
        m_screen->HandleFileChanged();
        QVERIFY(m_screen->refreshPending);
        QVERIFY(!m_screen->LabelRefreshRequired->isHidden());
        QCOMPARE(m_screen->raceCount, 2);

        DialogGateway::addAnswer(QStringLiteral("Are you sure you want to reload the file?"), answer);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(m_screen->LabelRefreshRequired, &press);
        QVERIFY(
            DialogGateway::shownTexts().join(QLatin1Char('\n')).contains(QStringLiteral("Unsaved data may be lost.")));
        const bool yes = answer == QLatin1String("Yes");
        QCOMPARE(m_screen->raceCount, yes ? 3 : 2);
        QCOMPARE(m_screen->refreshPending, !yes);
        QCOMPARE(m_screen->LabelRefreshRequired->isHidden(), yes);
        QCOMPARE(m_screen->CellEditor() == nullptr, yes);
        // The race being looked at stays the one shown and locked.
        QCOMPARE(m_screen->editRace, 0);

        // Without a reload waiting, a click asks nothing.
        if (yes) {
            DialogGateway::clearShownTexts();
            m_screen->RefreshClick();
            QVERIFY(DialogGateway::shownTexts().isEmpty());
        }
    }

    // A click on a lane's marks asks to swap a record and an unconfirmed
    // one; the letters follow the marks at once and reach the file only with
    // the race's next save.
    void markClickTogglesRecordValidity_data()
    {
        QTest::addColumn<QString>("letters");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("after");
        QTest::newRow("record, yes") << "CP"
                                     << "Invalidate record?"
                                     << "Yes"
                                     << "NP";
        QTest::newRow("record, no") << "C"
                                    << "Invalidate record?"
                                    << "No"
                                    << "C";
        QTest::newRow("unconfirmed, yes") << "NU"
                                          << "Validate record?"
                                          << "Yes"
                                          << "CU";
        QTest::newRow("no record") << "E" << QString() << QString() << "E";
    }
    void markClickTogglesRecordValidity()
    {
        QFETCH(QString, letters);
        QFETCH(QString, question);
        QFETCH(QString, answer);
        QFETCH(QString, after);
        openOnFirstRace();
        m_screen->races[0].line[GATED_HEAD_LINE + 3][GATED_EXTRAS] = letters;
        m_screen->ShowRace(0);
        if (!question.isEmpty())
            DialogGateway::addAnswer(question, answer);
        emit m_screen->RaceGrid->cellClicked(3, 6);
        QCOMPARE(DialogGateway::shownTexts(), question.isEmpty() ? QStringList() : QStringList{question});
        QCOMPARE(m_screen->races.at(0).line[GATED_HEAD_LINE + 3][GATED_EXTRAS], after);
        QCOMPARE(savedRace(0).line[GATED_HEAD_LINE + 3][GATED_EXTRAS], QString());
        // The next save of the race writes them.
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(4);
        QCOMPARE(savedRace(0).line[GATED_HEAD_LINE + 3][GATED_EXTRAS], after);
    }

    // Timed lanes' athlete cells are outlined, in both grids; others are not.
    void awaitingAthleteCellsOutlined()
    {
        showScreen();
        openOnFirstRace();
        const QColor outline(75, 172, 198);
        THVStringGrid *grid = m_screen->RaceGrid;
        QCOMPARE(grid->Cells(0, 5), QString()); // row 5 shows no lane
        const QImage raceView = grid->viewport()->grab().toImage();
        QCOMPARE(pixelAt(grid, raceView, 2, 4, true), outline);
        QCOMPARE(pixelAt(grid, raceView, 3, 4, true), outline); // filled, still timed
        QVERIFY(pixelAt(grid, raceView, 5, 4, true) != outline);
        QVERIFY(pixelAt(grid, raceView, 2, 3, true) != outline);

        // In the missing-entries list: rows of races with a start time.
        m_screen->races[0].line[3][1] = QStringLiteral("10:00:00");
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(0);
        THVStringGrid *missing = m_screen->RaceGridMissing;
        QCOMPARE(missing->RowCount(), 3);
        QCOMPARE(missing->Cells(2, 1), QStringLiteral("10:00:00"));
        const QImage missingView = missing->viewport()->grab().toImage();
        QCOMPARE(pixelAt(missing, missingView, 1, 6, true), outline);
        QVERIFY(pixelAt(missing, missingView, 1, 5, true) != outline);
    }

    // The athlete editors complete a typed name from the member store's
    // names without regard to case; Enter takes the completed name.
    void athleteEditorCompletesNames_data()
    {
        QTest::addColumn<bool>("missingList");
        QTest::newRow("race grid") << false;
        QTest::newRow("missing entries") << true;
    }
    void athleteEditorCompletesNames()
    {
        QFETCH(bool, missingList);
        showScreen(); // the editor completes while it has the focus
        openOnFirstRace();
        if (missingList)
            m_screen->ComboBoxRaceIDReverse->setCurrentIndex(0);
        // Lanes 2 and 4 of race 1: rows 2 and 4 of the race, 1 and 2 of the list.
        auto openEditor = [&](int lane) {
            if (missingList)
                m_screen->RaceGridMissingMouseDown(lane / 2, 6);
            else
                m_screen->OpenCellEditor(lane, 4);
        };
        openEditor(2);
        auto *edit = qobject_cast<QLineEdit *>(m_screen->CellEditor());
        QVERIFY(edit);
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("jane d"));
        QCOMPARE(edit->text(), QStringLiteral("Jane Doe"));
        QTest::keyClick(edit, Qt::Key_Return);
        const s_csv_gated_row lane = savedRace(0).line[GATED_HEAD_LINE + 2];
        QCOMPARE(lane[GATED_ATHLETE], QStringLiteral("123"));
        QCOMPARE(lane[GATED_NAME], QStringLiteral("Jane Doe"));

        // A number is not completed from the names.
        openEditor(4);
        edit = qobject_cast<QLineEdit *>(m_screen->CellEditor());
        QVERIFY(edit);
        QTest::keyClicks(edit, QStringLiteral("12"));
        QCOMPARE(edit->text(), QStringLiteral("12"));
    }

    // A name typed while the screen is still making its list of names (a
    // big centre's takes a few turns) completes all the same, in both grids.
    void nameTypedBeforeTheNamesAreMadeCompletes_data()
    {
        QTest::addColumn<bool>("missingList");
        QTest::newRow("race grid") << false;
        QTest::newRow("missing entries") << true;
    }
    void nameTypedBeforeTheNamesAreMadeCompletes()
    {
        QFETCH(bool, missingList);
        showScreen();
        openOnFirstRace();
        if (missingList)
            m_screen->ComboBoxRaceIDReverse->setCurrentIndex(0);
        auto *names = m_screen->findChild<MemberNameListModel *>();
        QVERIFY(names);
        // One name a slice, and no turn of the event loop until the Enter.
        names->Maker->BudgetNs = 0;
        names->Maker->Step = 1;
        m_screen->SetMemberNameLookup();
        QVERIFY(names->Pending());
        if (missingList)
            m_screen->RaceGridMissingMouseDown(1, 6);
        else
            m_screen->OpenCellEditor(2, 4);
        auto *edit = qobject_cast<QLineEdit *>(m_screen->CellEditor());
        QVERIFY(edit);
        edit->clear();
        // The fourth member: its name is not made yet.
        QTest::keyClicks(edit, QStringLiteral("MAX v"));
        QCOMPARE(edit->text(), QStringLiteral("Max Vert"));
        QVERIFY(names->Pending());
        QTest::keyClick(edit, Qt::Key_Return);
        const s_csv_gated_row lane = savedRace(0).line[GATED_HEAD_LINE + 2];
        QCOMPARE(lane[GATED_ATHLETE], QStringLiteral("500"));
        QCOMPARE(lane[GATED_NAME], QStringLiteral("Max Vert"));
    }

    // Each text typed into the athlete editor, a letter at a time, ends
    // completed to the first member in store order whose name begins with
    // it, whatever its case, spelt as the list spells it and its rest
    // selected; text no name begins with stays as typed. The same while the
    // names are still being made, and from a list shown again.
    void typedNameCompletesToTheFirstMember_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("allMade");
        const QStringList texts{"j",     "JA",     "jane ", "jane c", "Janet", "jo",    "jo a", "JO ANN LEE",
                                "blank", "b",      "bl",    "Tom",    "zo",    "q",     "Jane Citizen x",
                                " ",     "al smi", "AL S"};
        for (const bool made : {true, false})
            for (const QString &text : texts)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(text, made ? "made" : "being made")))
                    << text << made;
    }
    void typedNameCompletesToTheFirstMember()
    {
        QFETCH(QString, typed);
        QFETCH(bool, allMade);
        const QList<s_member_data_ptr> saved = m_members->MemberList;
        const int savedCount = m_members->MemberCount;
        const auto restore = qScopeGuard([&] {
            m_members->MemberList = saved;
            m_members->MemberCount = savedCount;
            m_screen->SetMemberNameLookup();
        });
        // First name and surname; "-" a missing record. A list the editor
        // completed from is shown first, then this one in its place.
        auto listOf = [](const QStringList &rows) {
            return membersOf(rows, &s_member_data::firstname, &s_member_data::surname);
        };
        const QList<s_member_data_ptr> before = listOf({"Jo|Before", "Blank|Before", "Zed|Before"});
        const QList<s_member_data_ptr> members =
            listOf({"Al|Smith", "jane|citizen", "Jane|Citizen", "-", "Janet|Low", "Tom|", "|Jones", "Jo|Ann Lee",
                    "JO|ANN", "Zoë|Öz", "AL|SMITH", "Jane|Doe", "Janet|High"});

        showScreen();
        openOnFirstRace();
        auto *names = m_screen->findChild<MemberNameListModel *>();
        QVERIFY(names);
        m_screen->OpenCellEditor(2, 4);
        auto *edit = qobject_cast<QLineEdit *>(m_screen->CellEditor());
        QVERIFY(edit);
        // The editor stays open while its list is shown again.
        auto typeInto = [&](const QList<s_member_data_ptr> &list) {
            m_members->MemberList = list;
            m_members->MemberCount = int(list.size());
            // One name a slice: unless waited for, most are not made yet.
            names->Maker->BudgetNs = 0;
            names->Maker->Step = 1;
            m_screen->SetMemberNameLookup();
            if (allMade)
                [&] { QTRY_VERIFY(!names->Pending()); }();
            edit->clear();
            QTest::keyClicks(edit, typed);
        };
        typeInto(before);
        typeInto(members);
        QCOMPARE(m_screen->CellEditor(), edit);
        if (!allMade)
            QVERIFY(names->Pending());

        // The plain rule over the store's list.
        QString expected;
        for (const s_member_data_ptr &m : members) {
            if (!m)
                continue;
            const QString name = m->firstname.isEmpty() || m->surname.isEmpty()
                                     ? QStringLiteral("Blank")
                                     : m->firstname + QLatin1Char(' ') + m->surname;
            if (name.startsWith(typed, Qt::CaseInsensitive)) {
                expected = name;
                break;
            }
        }
        if (expected.isEmpty()) {
            // A letter that ended a completion leaves the name's spelling.
            QVERIFY2(edit->text().compare(typed, Qt::CaseInsensitive) == 0, qPrintable(edit->text()));
            QVERIFY(!edit->hasSelectedText());
        } else {
            QCOMPARE(edit->text(), expected);
            QCOMPARE(edit->selectedText(), expected.mid(typed.size()));
        }
        QTest::keyClick(edit, Qt::Key_Escape);
    }

    // The age box offers the members' distinct age groups sorted, with
    // "Open" always among them, the gender box their distinct genders
    // sorted, each after an empty first item; texts that differ only in
    // case are items of their own, and empty fields none.
    void ageAndGenderBoxesHoldTheMembersTexts_data()
    {
        // Each member's age group and gender, "-" for a missing record.
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<QStringList>("ageItems");
        QTest::addColumn<QStringList>("genderItems");
        QTest::newRow("duplicates and empty fields")
            << QStringList{"U14|M", "U12|F", "|F", "U14|", "U12|M", "|"} << QStringList{"", "U12", "U14", "Open"}
            << QStringList{"", "F", "M"};
        QTest::newRow("case and Open") << QStringList{"u12|m", "U12|M", "Open|F", "10|f", "9|M", "-", "open|F"}
                                       << QStringList{"", "10", "9", "Open", "U12", "open", "u12"}
                                       << QStringList{"", "F", "M", "f", "m"};
        QTest::newRow("no member has either") << QStringList{"|", "-"} << QStringList{"", "Open"} << QStringList{""};
        QTest::newRow("no members") << QStringList() << QStringList{"", "Open"} << QStringList{""};
    }
    void ageAndGenderBoxesHoldTheMembersTexts()
    {
        QFETCH(QStringList, members);
        QFETCH(QStringList, ageItems);
        QFETCH(QStringList, genderItems);
        const QList<s_member_data_ptr> saved = m_members->MemberList;
        const int savedCount = m_members->MemberCount;
        const auto restore = qScopeGuard([&] {
            m_members->MemberList = saved;
            m_members->MemberCount = savedCount;
        });
        const QList<s_member_data_ptr> list = membersOf(members, &s_member_data::agegroup, &s_member_data::gender);
        m_members->MemberList = list;
        m_members->MemberCount = int(list.size());
        auto items = [](QComboBox *box) {
            QStringList texts;
            for (int i = 0; i < box->count(); ++i)
                texts << box->itemText(i);
            return texts;
        };
        m_screen->FormShow();
        QCOMPARE(items(m_screen->ComboBoxAge), ageItems);
        QCOMPARE(items(m_screen->ComboBoxGender), genderItems);
        // The settings button fills them the same way.
        m_screen->ComboBoxAge->clear();
        m_screen->ComboBoxGender->clear();
        m_screen->ButtonSettingsClick();
        QCOMPARE(items(m_screen->ComboBoxAge), ageItems);
        QCOMPARE(items(m_screen->ComboBoxGender), genderItems);
    }

    // A click on the file name opens its folder; hovering shows the path.
    void fileNameOpensFolderAndShowsPath()
    {
        TvlmSettingsForm settings;
        vlmSettingsForm = &settings;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
        showScreen();
        m_screen->OpenFile(path());
        QTest::mouseClick(m_screen->EditFileName, Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path()).path())});
        // The help picture opens the help page.
        m_opened.clear();
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
        QTest::mouseClick(m_screen->ButtonHelp, Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        vlmSettingsForm = nullptr;
        QCOMPARE(m_opened, QList<QUrl>{QUrl(m_settings->HelpAddress)});

        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), m_screen->EditFileName->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(m_screen->EditFileName, &enter);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QDir::toNativeSeparators(path()));
        // Moves over the file name stay with it; the form's own moves, which
        // hide the balloon, reset the cursor.
        m_screen->setCursor(Qt::WaitCursor);
        QTest::mouseMove(m_screen->EditFileName, QPoint(8, 5));
        QCOMPARE(m_screen->cursor().shape(), Qt::WaitCursor);
        QTest::mouseMove(m_screen, QPoint(4, 300));
        QCOMPARE(m_screen->cursor().shape(), Qt::ArrowCursor);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(m_screen->EditFileName, &leave);
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    // The borderless window moves from its top band, sizes from its right
    // and bottom edges down to 650 by 650, and maximises and restores;
    // a maximised window stays where it is.
    void windowMovesSizesAndMaximises()
    {
        showScreen();
        QVERIFY(m_screen->windowFlags() & Qt::FramelessWindowHint);
        const QRect start = m_screen->geometry();
        QTest::mousePress(m_screen, Qt::LeftButton, {}, QPoint(300, 20));
        QTest::mouseMove(m_screen, QPoint(340, 50));
        QTest::mouseRelease(m_screen, Qt::LeftButton, {}, QPoint(340, 50));
        QCOMPARE(m_screen->geometry(), start.translated(40, 30));

        // Below the top band and away from the edges nothing moves.
        const QRect moved = m_screen->geometry();
        QTest::mousePress(m_screen, Qt::LeftButton, {}, QPoint(300, 120));
        QTest::mouseMove(m_screen, QPoint(360, 160));
        QTest::mouseRelease(m_screen, Qt::LeftButton, {}, QPoint(360, 160));
        QCOMPARE(m_screen->geometry(), moved);

        const QPoint corner(moved.width() - 4, moved.height() - 4);
        QTest::mousePress(m_screen, Qt::LeftButton, {}, corner);
        QTest::mouseMove(m_screen, corner + QPoint(50, 30));
        QCOMPARE(m_screen->size(), moved.size() + QSize(50, 30));
        QTest::mouseMove(m_screen, QPoint(100, 100));
        QCOMPARE(m_screen->size(), QSize(650, 650));
        QTest::mouseRelease(m_screen, Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(m_screen->pos(), moved.topLeft());

        const QRect before = m_screen->geometry();
        QTest::mouseClick(m_screen->ButtonMaximize, Qt::LeftButton);
        QCOMPARE(m_screen->geometry(), GetMonitorRectAtPoint(before));
        QTest::mousePress(m_screen, Qt::LeftButton, {}, QPoint(300, 20));
        QTest::mouseMove(m_screen, QPoint(340, 50));
        QTest::mouseRelease(m_screen, Qt::LeftButton, {}, QPoint(340, 50));
        QCOMPARE(m_screen->geometry(), GetMonitorRectAtPoint(before));
        // A double click on the title area restores.
        QTest::mouseDClick(m_screen, Qt::LeftButton, {}, QPoint(300, 20));
        QCOMPARE(m_screen->geometry(), before);
    }

    // A race shown anew, from a summary's link or from the race list, opens
    // on its first lane wherever the grid stood before.
    void anotherRaceOpensOnItsFirstLane_data()
    {
        QTest::addColumn<bool>("fromSummary");
        QTest::addColumn<int>("race");
        QTest::newRow("summary link") << true << 0;
        QTest::newRow("race list") << false << 1;
    }
    void anotherRaceOpensOnItsFirstLane()
    {
        QFETCH(bool, fromSummary);
        QFETCH(int, race);
        showScreen();
        openOnFirstRace();
        QScrollBar *bar = m_screen->RaceGrid->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QVERIFY(!laneRowInView(1));
        if (fromSummary) {
            m_screen->ComboBoxRaceIDReverse->setCurrentIndex(1);
            THVStringGrid *summary = m_screen->SummaryGrid;
            int link = -1;
            for (int r = 1; r < summary->RowCount() && link < 0; ++r)
                if (!summary->IsNode(r) && summary->Objects(m_screen->summaryRaceCol, r))
                    link = r;
            QVERIFY(link > 0);
            emit summary->cellClicked(link, m_screen->summaryRaceCol);
        } else {
            m_screen->ComboBoxRaceIDReverse->setCurrentIndex(4); // the newest race
        }
        QCOMPARE(m_screen->editRace, race);
        QVERIFY(laneRowInView(1));
    }

    // On a standard eight-lane track, at the window's smallest size, naming
    // lane 1 moves the editor to the next timed lane without losing lane 1
    // from view.
    void namedLaneOneStaysInView()
    {
        s_csv_gated a;
        ThvGatedFile::InitRaceRecord(a);
        a.line[1][1] = QStringLiteral("Race-003 - 16-05-19 - 11-00G");
        a.line[2][1] = QStringLiteral("16/05/2019");
        for (int lane = 1; lane <= 8; ++lane) {
            const bool unnamed = lane == 1 || lane == 8;
            setLane(a, lane, QStringLiteral("00:00:%1.00").arg(10 + lane), unnamed ? QString() : QString::number(600 + lane),
                    unnamed ? QString() : QStringLiteral("Runner %1").arg(lane), {}, {}, QString::number(lane));
        }
        QVERIFY(TestSupport::writeFile(path(), GatedRecordBytes(a)));
        m_screen->OpenFileAndEdit(path(), true);
        m_screen->resize(650, 650);
        QTRY_COMPARE(m_screen->size(), QSize(650, 650));
        QCoreApplication::processEvents();
        QCOMPARE(m_screen->editRow, 1);
        auto *edit = qobject_cast<QLineEdit *>(m_screen->CellEditor());
        QVERIFY(edit);
        edit->setText(QStringLiteral("123"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(m_screen->editRow, 8);
        QVERIFY(m_screen->CellEditor());
        QCoreApplication::processEvents();
        QVERIFY(laneRowInView(8));
        QVERIFY(laneRowInView(1));
    }

    // While a cell is edited, the wheel does not scroll the grid under it.
    void gridHoldsStillUnderAnEditor_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::newRow("editing") << true;
        QTest::newRow("not editing") << false;
    }
    void gridHoldsStillUnderAnEditor()
    {
        QFETCH(bool, editing);
        showScreen();
        openOnFirstRace();
        QScrollBar *bar = m_screen->RaceGrid->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);
        if (editing)
            m_screen->OpenCellEditor(2, 4);
        QWidget *view = m_screen->RaceGrid->viewport();
        QWheelEvent wheel(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view, &wheel);
        QCOMPARE(bar->value() > 0, !editing);
    }

    // After the settings screen the boxes follow "Show Age Gender"; another
    // centre gives the race back and shows the missing entries.
    void settingsButtonRefreshesTheScreen_data()
    {
        QTest::addColumn<bool>("centreChanged");
        QTest::newRow("same centre") << false;
        QTest::newRow("other centre") << true;
    }
    void settingsButtonRefreshesTheScreen()
    {
        QFETCH(bool, centreChanged);
        TvlmSettingsForm settings;
        vlmSettingsForm = &settings;
        openOnFirstRace();
        QVERIFY(!m_screen->ComboBoxAge->isVisibleTo(m_screen));
        const QString centre = m_settings->CentreName;
        bool settingsShown = false;
        QTimer::singleShot(0, &settings, [&] {
            settingsShown = settings.isVisible();
            m_settings->SetShowAgeGender(true);
            // The screen's centre choice is written back when it closes.
            if (centreChanged)
                settings.WorkCentreName = centre + QStringLiteral(" North");
            settings.close();
        });
        emit m_screen->ButtonSettings->OnClick();
        vlmSettingsForm = nullptr;
        m_settings->SetCentreName(centre);
        QVERIFY(settingsShown);
        QCOMPARE(m_screen->ComboBoxAge->isVisibleTo(m_screen), !centreChanged);
        QCOMPARE(m_screen->RaceGridMissing->isVisibleTo(m_screen), centreChanged);
        QCOMPARE(m_screen->editRace, centreChanged ? -1 : 0);
        QCOMPARE(savedRace(0).line[0][2], centreChanged ? QString() : QStringLiteral("Locked"));
        QCOMPARE(m_screen->ComboBoxAge->itemText(0), QString());
        QVERIFY(m_screen->ComboBoxAge->findText(QStringLiteral("U14")) > 0);
    }
};

VELMORA_TEST_MAIN(TestGatedScreen)
#include "tst_gatedscreen.moc"
