/*
 * Gathers the passings of a race into one row per member, shows the rows sorted on a board, and
 * writes the board to a file that another computer can follow. Records enter through a queue;
 * TakeQueue moves them in short slices into MemberRows, works out the figures anew, and puts the
 * changed rows back in place. m_gridRows, m_changedRows, m_shownRows and m_memberIndex hold
 * positions in MemberRows, so removing or clearing rows must put all of them right. A one-thread
 * pool writes the due saves from shared copies. While m_showingLoaded is set, the cells come from
 * a followed file instead.
 */
#include "racescreen/vlmDrovoraRaceInfoScreen.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/THVStringGrid.h"
#include "core/WorkerRun.h"
#include "core/TimeText.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformPrinters.h"
#include "platform/PlatformSaveFile.h"
#include "racescreen/vlmDrovora.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcRaceInfo, "velmora.raceinfo", QtWarningMsg)

TvlmDrovoraRaceInfoScreenForm *vlmDrovoraRaceInfoScreenForm = nullptr;

// The order here fixes the column numbers: NumericValue, TextValue, RaceInfoRowTexts, the column
// settings and the default sort all use the same positions, so a new column has to be added to
// each of them.
const std::array<const char *, RaceInfoColumnCount> RaceInfoHeadings = {
    "ID",       "Name",        "Category",    "Gender",    "Club",         "Laps",         "Wave Time",
    "Last Lap", "Average Lap", "Fastest Lap", "AG# Place", "Gender Place", "Overall Place"};
const std::array<int, RaceInfoColumnCount> RaceInfoWidths = {75,  150, 100, 80,  80,  100, 110,
                                                             110, 110, 110, 110, 110, 110};

namespace {

constexpr int MinimumWidth = 750;
constexpr int MinimumHeight = 500;
// The window has no frame, so the top 50 pixels serve to drag it and the outer 10 at the right and
// bottom to size it.
constexpr int MoveBand = 50;
constexpr int SizeBand = 10;

// Bounds a board file from another computer must keep.
constexpr int MaxBoardColumns = 64;
// Limits the grid that the size line makes the decoder allocate before any cell has been read.
constexpr int MaxBoardRows = 100000;
constexpr int MaxBoardWidth = 10000;
constexpr int MaxCellText = 1000;
// LoadBoardFile reads up to one byte more than this, which is how a longer file is noticed without
// reading it whole.
constexpr qint64 MaxBoardFileBytes = 32 * 1024 * 1024;

const char BoardMagic[] = "HVRaceInfoBoard";

// How long one tick of the edit timer may take queued records: a burst
// reaches a shown board in slices and leaves the screen free in between.
constexpr int EditSliceMs = 8;

// The member a record belongs to: its GUID, number and athlete.
QString MemberKey(const QString &guid, const QString &id, const QString &athlete)
{
    // The separator keeps the fields apart: without it ID 1 with athlete 23 and ID 12 with athlete
    // 3 would give one key.
    return guid + QChar(0x1f) + id + QChar(0x1f) + athlete;
}

QString TimeText(qint64 ms)
{
    // Anything below 1 reads as blank, so a negative value does not reach the unsigned cast.
    return ms < 1 ? QString() : FormatRaceTimeShort(quint32(ms));
}

QString PlaceText(qint64 place)
{
    return place < 1 ? QString() : QString::number(place);
}

// The value a column sorts by; false for an empty cell.
bool NumericValue(const s_race_info_consolidated &row, int column, qint64 &value)
{
    switch (column) {
    case 5:
        // A lap count of 0 is still a value, unlike the times and places below, where less than 1
        // counts as an empty cell.
        value = row.records.size();
        return true;
    case 6:
        value = row.waveTime;
        break;
    case 7:
        value = row.lastLap;
        break;
    case 8:
        value = row.averageLap;
        break;
    case 9:
        value = row.fastestLap;
        break;
    case 10:
        value = row.placeCategory;
        break;
    case 11:
        value = row.placeGender;
        break;
    case 12:
        value = row.placeOverall;
        break;
    default:
        return false;
    }
    return value >= 1;
}

QString TextValue(const s_race_info_consolidated &row, int column)
{
    switch (column) {
    case 0:
        return row.id;
    case 1:
        return row.athlete;
    case 2:
        return row.category;
    case 3:
        return row.gender;
    case 4:
        return row.club;
    default:
        return QString();
    }
}

// -1, 0 or 1; empty cells after filled ones whatever the direction.
int CompareColumn(const s_race_info_consolidated &a, const s_race_info_consolidated &b, int column, bool ascending)
{
    if (column >= 5) {
        qint64 va = 0;
        qint64 vb = 0;
        const bool ha = NumericValue(a, column, va);
        const bool hb = NumericValue(b, column, vb);
        // Returned without looking at the direction, which is what keeps empty cells last both
        // ways.
        if (ha != hb)
            return ha ? -1 : 1;
        if (!ha || va == vb)
            return 0;
        // With 3 against 5 descending, 3 < 5 is true but ascending is false, so the result is 1
        // and the 5 comes first.
        return (va < vb) == ascending ? -1 : 1;
    }
    const QString ta = TextValue(a, column);
    const QString tb = TextValue(b, column);
    if (ta.isEmpty() != tb.isEmpty())
        return ta.isEmpty() ? 1 : -1;
    bool na = false;
    bool nb = false;
    // Number texts compare by value, so ID 9 comes before ID 10.
    const double da = ta.toDouble(&na);
    const double db = tb.toDouble(&nb);
    int c = 0;
    if (na && nb)
        c = da < db ? -1 : (da > db ? 1 : 0);
    else if (na != nb)
        c = na ? -1 : 1; // numbers before other texts
    else
        c = ta.compare(tb, Qt::CaseInsensitive);
    return ascending ? c : -c;
}

// Cells of a board file line: tag, then comma-separated escaped fields.
QStringList SplitLine(const QString &line)
{
    // Splits before unescaping, so a comma that comes out of an escape stays inside its field.
    QStringList fields = line.split(QLatin1Char(','));
    for (QString &f : fields)
        f = TvlmMemberDataForm::UnescapeFieldText(f);
    return fields;
}

// The out argument keeps its value when the text is no number or lies outside low to high, both
// ends included.
bool ToInt(const QString &text, int low, int high, int &out)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    out = v;
    return true;
}

// Gives an empty name when nothing usable remains, which GetRaceInfoBoardFile passes on as no file
// at all.
QString CleanBoardName(const QString &title)
{
    QString name = MakeSafeFileName(title);
    for (QChar &c : name)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    // No leading or trailing dots or blanks: "..", "." and names the file
    // system would trim cannot step out of the folder or collide.
    while (!name.isEmpty() && (name.front() == QLatin1Char('.') || name.front().isSpace()))
        name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == QLatin1Char('.') || name.back().isSpace()))
        name.chop(1);
    return name.left(200);
}

// Compares the parent folder of the path with the folder itself, so a file in a deeper subfolder
// does not count as inside either.
bool IsInside(const QString &folder, const QString &path)
{
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return QFileInfo(p).absolutePath() == f;
}

} // namespace

// ---------------------------------------------------------------------------
// Widget-free rules

bool RaceInfoRecordBelongs(const s_race_info_consolidated &row, const s_RFID_trigger_data &record)
{
    return record.guid == row.guid && record.id == row.id && record.athlete == row.athlete;
}

// Copies who the member is and no record; the caller appends the record and RecalculateRaceInfoRow
// fills the figures.
s_race_info_consolidated NewRaceInfoRow(const s_RFID_trigger_data &record)
{
    s_race_info_consolidated row;
    row.guid = record.guid;
    row.id = record.id;
    row.athlete = record.athlete;
    row.club = record.club;
    row.category = record.category;
    row.gender = record.gender;
    return row;
}

// Works out all figures from the row's records in one pass, so it must run after each change to
// them. Laps 1 to 3 of 62000, 60000 and 60000 give an average of 182000 / 3 = 60666, and fastest
// lap 3, because on equal times the later lap wins. A row without records gets zeros.
void RecalculateRaceInfoRow(s_race_info_consolidated &row)
{
    qint64 sum = 0;
    const s_RFID_trigger_data *fastest = nullptr;
    const s_RFID_trigger_data *latest = nullptr;
    for (const s_RFID_trigger_data &r : row.records) {
        sum += r.lapTime;
        if (!fastest || r.lapTime < fastest->lapTime || (r.lapTime == fastest->lapTime && r.lap > fastest->lap))
            fastest = &r;
        // Latest goes by lap number and not by arrival, so a record that comes in late does not
        // replace the figures of a higher lap.
        if (!latest || r.lap > latest->lap)
            latest = &r;
    }
    const qint64 count = row.records.size();
    row.averageLap = count ? qint32(sum / count) : 0;
    row.fastestLapNumber = fastest ? qint32(fastest->lap) : 0;
    row.fastestLap = fastest ? fastest->lapTime : 0;
    row.lastLap = latest ? latest->lapTime : 0;
    // The source is unsigned 32 bits and the row's figure signed; without the cap a very large
    // time would turn negative and show as blank.
    row.waveTime = latest ? qint32(qMin<quint32>(latest->waveTime, quint32(INT32_MAX))) : 0;
    row.placeCategory = latest ? latest->placeCategory : 0;
    row.placeGender = latest ? latest->placeGender : 0;
    row.placeOverall = latest ? latest->placeOverall : 0;
}

QStringList RaceInfoRowTexts(const s_race_info_consolidated &row)
{
    // One text for each heading in the same order; ShowChangedRows indexes the list by column.
    return {row.id,
            row.athlete,
            row.category,
            row.gender,
            row.club,
            QString::number(row.records.size()),
            TimeText(row.waveTime),
            TimeText(row.lastLap),
            TimeText(row.averageLap),
            TimeText(row.fastestLap),
            PlaceText(row.placeCategory),
            PlaceText(row.placeGender),
            PlaceText(row.placeOverall)};
}

bool RaceInfoRowBefore(const s_race_info_consolidated &a, const s_race_info_consolidated &b, int column, bool ascending)
{
    if (column >= 0)
        return CompareColumn(a, b, column, ascending) < 0;
    // Column -1 is the default order: category, then gender, then category place, ascending with
    // blanks last. Rows equal in all three give false both ways, so the stable sort leaves them as
    // they stood.
    for (int c : {2, 3, 10}) {
        const int r = CompareColumn(a, b, c, true);
        if (r != 0)
            return r < 0;
    }
    return false;
}

void SortRaceInfoOrder(QList<int> &order, const QList<s_race_info_consolidated> &rows, int column, bool ascending)
{
    std::stable_sort(order.begin(), order.end(), [&](int ia, int ib) {
        return RaceInfoRowBefore(rows.at(ia), rows.at(ib), column, ascending);
    });
}

// Needs the unchanged rows to stand already in order for this column and direction, since each
// changed row is placed by binary search. With 200 rows, 25 changes are placed singly and 26 lead
// to a full sort, as 26 * 8 = 208 exceeds 200.
void ReplaceRaceInfoRows(QList<int> &order, const QSet<int> &changed, const QList<s_race_info_consolidated> &rows,
                         int column, bool ascending)
{
    // Many changes: one sort is cheaper than a search each.
    if (changed.size() * 8 > order.size()) {
        SortRaceInfoOrder(order, rows, column, ascending);
        return;
    }
    // All changed rows come out before the first goes back, because a row left at its old place
    // could break the order the search relies on.
    QList<int> moved;
    order.removeIf([&](int i) {
        if (!changed.contains(i))
            return false;
        moved << i;
        return true;
    });
    for (int i : std::as_const(moved)) {
        const auto at = std::upper_bound(order.begin(), order.end(), i, [&](int ia, int ib) {
            return RaceInfoRowBefore(rows.at(ia), rows.at(ib), column, ascending);
        });
        order.insert(at - order.begin(), i);
    }
}

// Writes a heading line, the size, the widths, a line for each filled cell and a closing end line.
// Blank cells are left out, since the decoder starts from blank ones; column 1 of row 0 holding
// Name becomes cell,1,0,Name.
QByteArray EncodeRaceInfoBoard(const s_race_info_board &board)
{
    const int cols = int(board.widths.size());
    QString out;
    out += QLatin1String(BoardMagic) + QLatin1String(",1\r\n");
    out += QStringLiteral("size,%1,%2\r\n").arg(cols).arg(board.cells.size());
    QStringList widths;
    for (int w : board.widths)
        widths << QString::number(w);
    out += QLatin1String("widths,") + widths.join(QLatin1Char(',')) + QLatin1String("\r\n");
    for (int r = 0; r < board.cells.size(); ++r) {
        const QStringList &row = board.cells.at(r);
        for (int c = 0; c < cols && c < row.size(); ++c) {
            if (row.at(c).isEmpty())
                continue;
            out += QStringLiteral("cell,%1,%2,").arg(c).arg(r) + TvlmMemberDataForm::EscapeFieldText(row.at(c)) +
                   QLatin1String("\r\n");
        }
    }
    out += QLatin1String("end\r\n");
    return out.toUtf8();
}

// Reads the file strictly and fails at the first line that does not fit. The result is built aside
// and copied to board only at the end, so a failed read leaves the caller's board untouched.
bool DecodeRaceInfoBoard(const QByteArray &bytes, s_race_info_board &board, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (bytes.size() > MaxBoardFileBytes)
        return fail(QStringLiteral("file too large"));
    const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    if (lines.isEmpty() || !lines.first().startsWith(QLatin1String(BoardMagic) + QLatin1Char(',')))
        return fail(QStringLiteral("not a board file"));
    // -1 means no size line yet; widths and cell lines are refused until one has set the counts.
    int cols = -1;
    int rows = -1;
    bool ended = false;
    s_race_info_board out;
    for (int i = 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // The last line break leaves an empty piece after the end line, so blank lines are skipped
        // before the test for trailing text.
        if (line.isEmpty())
            continue;
        if (ended)
            return fail(QStringLiteral("text after the end line"));
        const QStringList f = SplitLine(line);
        const QString &tag = f.first();
        if (tag == QLatin1String("size")) {
            if (f.size() != 3 || !ToInt(f[1], 1, MaxBoardColumns, cols) || !ToInt(f[2], 0, MaxBoardRows, rows))
                return fail(QStringLiteral("bad size line"));
            // Makes the whole grid of blank cells now, so the cell lines can write by index after
            // their range check.
            out.cells = QList<QStringList>(rows, QStringList(cols, QString()));
        } else if (tag == QLatin1String("widths")) {
            if (cols < 0 || f.size() != cols + 1)
                return fail(QStringLiteral("bad widths line"));
            for (int c = 0; c < cols; ++c) {
                int w = 0;
                if (!ToInt(f[c + 1], 0, MaxBoardWidth, w))
                    return fail(QStringLiteral("bad column width"));
                out.widths << w;
            }
        } else if (tag == QLatin1String("cell")) {
            int c = 0;
            int r = 0;
            if (cols < 0 || f.size() != 4 || !ToInt(f[1], 0, cols - 1, c) || !ToInt(f[2], 0, rows - 1, r) ||
                f[3].size() > MaxCellText)
                return fail(QStringLiteral("bad cell line"));
            out.cells[r][c] = f[3];
        } else if (tag == QLatin1String("end")) {
            ended = true;
        } else {
            return fail(QStringLiteral("unknown line"));
        }
    }
    // A file cut short lacks its end line and is refused here.
    if (!ended || cols < 0 || out.widths.size() != cols)
        return fail(QStringLiteral("incomplete file"));
    board = out;
    return true;
}

QString GetRaceInfoBoardFolder()
{
    // The returned path ends in a separator, as GetRaceInfoBoardFile adds the file name directly
    // to it.
    const QString folder = GetDataRootFolder() + QStringLiteral("Consolidated Race Files") + QDir::separator() +
                           GetTodayFolderDate() + QDir::separator();
    QDir().mkpath(folder);
    return folder;
}

QString GetRaceInfoBoardFile(const QString &title)
{
    const QString name = CleanBoardName(title);
    if (name.isEmpty())
        return QString();
    const QString folder = GetRaceInfoBoardFolder();
    const QString path = folder + name + QStringLiteral(".dat");
    return IsInside(folder, path) ? path : QString();
}

// ---------------------------------------------------------------------------
// The window

TvlmDrovoraRaceInfoScreenForm::TvlmDrovoraRaceInfoScreenForm(QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Race Information"));
    setMinimumSize(MinimumWidth, MinimumHeight);
    resize(1100, 700);
    // Without tracking, moves arrive only while a button is held, and the sizing cursors at the
    // edges would not show.
    setMouseTracking(true);

    Backdrop = new QWidget(this);
    Backdrop->setAutoFillBackground(true);
    Backdrop->hide();

    LabelTitle = new QLabel(this);
    LabelTitle->move(20, 10);
    LabelFileInfo = new QLabel(this);
    LabelFileInfo->setCursor(Qt::PointingHandCursor);
    LabelFileInfo->installEventFilter(this);
    ButtonLoad = new QPushButton(QStringLiteral("Load From Network"), this);
    ButtonEditColumns = new QPushButton(QStringLiteral("< Edit Columns"), this);
    ButtonPrint = new QPushButton(QStringLiteral("Print"), this);
    CheckBoxDarkMode = new QCheckBox(QStringLiteral("Dark Mode"), this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setTextVisible(false);
    ProgressBar->hide();
    ButtonMinimise = new QPushButton(QStringLiteral("_"), this);
    ButtonMaximise = new QPushButton(QStringLiteral("[]"), this);
    ButtonClose = new QPushButton(QStringLiteral("X"), this);
    ButtonMinimise->setObjectName(QStringLiteral("ButtonMinimize"));
    ButtonMaximise->setObjectName(QStringLiteral("ButtonMaximize"));
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    for (QPushButton *b : {ButtonMinimise, ButtonMaximise, ButtonClose})
        b->setFixedSize(32, 28);

    BoardGrid = new THVStringGrid(this);
    BoardGrid->SetColCount(RaceInfoColumnCount);
    BoardGrid->SetRowCount(1);
    // Row 0 holds the captions because the grid's own header is hidden; a click on it sorts.
    BoardGrid->FixedRows = 1;
    BoardGrid->setSelectionMode(QAbstractItemView::NoSelection);
    BoardGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BoardGrid->setFocusPolicy(Qt::NoFocus);
    BoardGrid->horizontalHeader()->hide();
    BoardGrid->verticalHeader()->hide();
    BoardGrid->setAlternatingRowColors(true);

    ColumnList = new THVStringGrid(this);
    ColumnList->SetColCount(2);
    ColumnList->SetRowCount(RaceInfoColumnCount);
    ColumnList->horizontalHeader()->hide();
    ColumnList->verticalHeader()->hide();
    ColumnList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ColumnList->SetColWidths(0, 130);
    ColumnList->SetColWidths(1, 30);
    ColumnList->hide();

    m_boardWriter = new QThreadPool(this);
    // One thread makes the saves run one after another in the order they were started.
    m_boardWriter->setMaxThreadCount(1);
    TimerEdit = new QTimer(this);
    TimerEdit->setInterval(10);
    TimerSave = new QTimer(this);
    TimerSave->setInterval(100);
    TimerCheckFile = new QTimer(this);
    TimerCheckFile->setInterval(700);
    connect(TimerEdit, &QTimer::timeout, this, &TvlmDrovoraRaceInfoScreenForm::TimerEditTimer);
    connect(TimerSave, &QTimer::timeout, this, &TvlmDrovoraRaceInfoScreenForm::TimerSaveTimer);
    connect(TimerCheckFile, &QTimer::timeout, this, &TvlmDrovoraRaceInfoScreenForm::TimerCheckFileTimer);
    // Each runs only while it has work: a queued record, a save due, a
    // followed board file.

    connect(ButtonLoad, &QPushButton::clicked, this, &TvlmDrovoraRaceInfoScreenForm::ButtonLoadClick);
    connect(ButtonEditColumns, &QPushButton::clicked, this, &TvlmDrovoraRaceInfoScreenForm::ButtonEditColumnsClick);
    connect(ButtonPrint, &QPushButton::clicked, this, &TvlmDrovoraRaceInfoScreenForm::ButtonPrintClick);
    connect(CheckBoxDarkMode, &QCheckBox::toggled, this, &TvlmDrovoraRaceInfoScreenForm::SetDarkMode);
    connect(ButtonClose, &QPushButton::clicked, this, &QWidget::close);
    connect(ButtonMinimise, &QPushButton::clicked, this, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->showMinimized();
    });
    connect(ButtonMaximise, &QPushButton::clicked, this, &TvlmDrovoraRaceInfoScreenForm::ToggleMaximised);
    connect(ColumnList, &THVStringGrid::OnClickCell, this, &TvlmDrovoraRaceInfoScreenForm::ColumnListClick);
    connect(ColumnList, &QTableWidget::cellClicked, this, &TvlmDrovoraRaceInfoScreenForm::ColumnListClick);
    connect(BoardGrid, &QTableWidget::cellClicked, this, [this](int row, int col) {
        if (row == 0)
            HeadingClick(col);
    });

    SetDarkMode(false);
    RebuildBoard();
}

TvlmDrovoraRaceInfoScreenForm::~TvlmDrovoraRaceInfoScreenForm()
{
    if (vlmDrovoraRaceInfoScreenForm == this)
        vlmDrovoraRaceInfoScreenForm = nullptr;
}

// Starts the board over from the engine's list. The records go through the queue like new ones, so
// after this call the board shows captions alone and fills up slice by slice.
void TvlmDrovoraRaceInfoScreenForm::LoadRaceTimes()
{
    SetRaceTitle();
    // The last race's rows and waiting records: many thousand to free.
    if (!MemberRows.isEmpty() || !m_queue.empty())
        FreeOnWorker(std::make_pair(std::move(MemberRows), std::move(m_queue)));
    // Cleared even after the move, since a moved-from container is not promised to be empty. The
    // position lists go together with the rows they point into.
    MemberRows.clear();
    m_gridRows.clear();
    m_queue.clear();
    m_changedRows.clear();
    m_emptyRowsDue = false;
    m_showingLoaded = false;
    if (vlmDrovoraForm)
        for (const TriggerRef &r : vlmDrovoraForm->Engine.TimeLists[0])
            if (r)
                QueueRaceTime(*r, 0);
    RebuildBoard();
}

void TvlmDrovoraRaceInfoScreenForm::AddRaceTime(const s_RFID_trigger_data &record)
{
    QueueRaceTime(record, 0);
    ScheduleSave();
}

void TvlmDrovoraRaceInfoScreenForm::UpdateRaceTime(const s_RFID_trigger_data &record)
{
    // Kind 1 makes TakeQueue remove the record's earlier copy before adding it again.
    QueueRaceTime(record, 1);
    ScheduleSave();
}

void TvlmDrovoraRaceInfoScreenForm::QueueRaceTime(const s_RFID_trigger_data &record, int kind)
{
    m_queue.push_back({record, kind});
    // A hidden board only keeps the record: showing the board reloads the
    // race, and a due save takes the queue first.
    if (isVisible() && !TimerEdit->isActive())
        TimerEdit->start();
    // The maximum counts 10 for each record, while TakeQueue steps 12 and caps at the maximum.
    if (ProgressBar->isVisible()) {
        ProgressBar->setMaximum(ProgressBar->maximum() + 10);
    } else {
        ProgressBar->setMaximum(int(10 * m_queue.size()));
        ProgressBar->setValue(0);
    }
}

// Each call moves the due time to a full second from now, so a run of changes ends in one save
// after the last of them.
void TvlmDrovoraRaceInfoScreenForm::ScheduleSave()
{
    SaveDue = true;
    SaveDueTime = TvlmSharedRaceForm::GetMSecClock() + 1000;
    if (!TimerSave->isActive())
        TimerSave->start();
}

void TvlmDrovoraRaceInfoScreenForm::SetRaceTitle()
{
    QString title;
    if (vlmDrovoraForm) {
        // The race id is a fixed array, so its length is bounded by RACE_ID_LENGTH in case it has
        // no closing zero.
        const QByteArray id(vlmDrovoraForm->Engine.RaceSlots[RACE_CURRENT].race_id.data(),
                            int(qstrnlen(vlmDrovoraForm->Engine.RaceSlots[RACE_CURRENT].race_id.data(), RACE_ID_LENGTH)));
        // The first 8 characters of the id, followed by the event name if there is one;
        // CheckBoardFile finds a renamed file by the part before the dash.
        title = QString::fromLatin1(id.left(8));
        const QString event = vlmDrovoraForm->GetCurrentEventName();
        if (!event.isEmpty())
            title += QStringLiteral(" - ") + event;
    }
    // The old file goes only when the name changes: deleting and rewriting the
    // same file would make a computer following it lose it in between.
    const QString old = BoardFileName();
    if (title != Title && !old.isEmpty() && QFileInfo::exists(old) && !QFile::remove(old))
        qCWarning(lcRaceInfo) << "could not delete the old board file" << old;
    Title = title;
    LabelTitle->setText(Title);
    FitTitle();
    ScheduleSave();
}

// Tries point sizes from 20 down to 6 and stays at 6 if even that is too wide. The room is that of
// the narrowest window, 750 - 2 * 20 = 710, so a resize needs no new fit.
void TvlmDrovoraRaceInfoScreenForm::FitTitle()
{
    QFont font = LabelTitle->font();
    const int room = MinimumWidth - 2 * LabelTitle->x();
    for (int size = 20; size >= 6; --size) {
        font.setPointSize(size);
        if (QFontMetrics(font).horizontalAdvance(LabelTitle->text()) <= room)
            break;
    }
    LabelTitle->setFont(font);
    LabelTitle->adjustSize();
}

void TvlmDrovoraRaceInfoScreenForm::FillColumnList()
{
    for (int c = 0; c < RaceInfoColumnCount; ++c) {
        ColumnList->SetCells(0, c, QString::fromLatin1(RaceInfoHeadings[size_t(c)]));
        const bool on = TRegForm ? TRegForm->GetRFIDRaceConsolidatedColumn(c) : true;
        ColumnList->AddCheckBox(1, c, on ? Qt::Checked : Qt::Unchecked);
    }
}

// A width of 0 means hidden, here and in the board file, so a computer that follows the file hides
// the same columns. A followed file's widths go before the local column settings.
void TvlmDrovoraRaceInfoScreenForm::ApplyColumnWidths()
{
    for (int c = 0; c < RaceInfoColumnCount; ++c) {
        int width = RaceInfoWidths[size_t(c)];
        if (m_showingLoaded && c < m_loadedWidths.size())
            width = m_loadedWidths.at(c);
        else if (TRegForm && !TRegForm->GetRFIDRaceConsolidatedColumn(c))
            width = 0;
        BoardGrid->setColumnHidden(c, width == 0);
        if (width > 0)
            BoardGrid->SetColWidths(c, width);
    }
}

void TvlmDrovoraRaceInfoScreenForm::RebuildBoard()
{
    SaveDue = false;
    BoardGrid->ClearCells();
    BoardGrid->SetColCount(RaceInfoColumnCount);
    BoardGrid->SetRowCount(1);
    for (int c = 0; c < RaceInfoColumnCount; ++c) {
        BoardGrid->SetCells(c, 0, QString::fromLatin1(RaceInfoHeadings[size_t(c)]));
        if (c >= 10) {
            QFont f = BoardGrid->font();
            f.setPointSize(10);
            BoardGrid->SetCellFont(c, 0, f);
        }
    }
    // The cells were just wiped; with the old positions kept, ShowChangedRows would take those
    // rows as shown and leave them blank.
    m_shownRows.clear();
    FillColumnList();
    ApplyColumnWidths();
    m_gridRows.clear();
    for (int i = 0; i < MemberRows.size(); ++i)
        m_gridRows << i;
    IndexMemberRows();
    SortRows();
    ScheduleSave();
}

void TvlmDrovoraRaceInfoScreenForm::SortRows()
{
    SortRaceInfoOrder(m_gridRows, MemberRows, m_sortColumn, m_sortAscending);
    ShowRows();
}

void TvlmDrovoraRaceInfoScreenForm::ShowRows()
{
    // The file's cells carry their captions as row 0, so rows map one to one here, while local
    // rows start below the captions. Clearing m_shownRows makes the next local board write all its
    // rows.
    if (m_showingLoaded) {
        m_shownRows.clear();
        BoardGrid->SetRowCount(qMax(1, int(m_loadedCells.size())));
        for (int r = 0; r < m_loadedCells.size(); ++r)
            for (int c = 0; c < RaceInfoColumnCount; ++c)
                BoardGrid->SetCells(c, r, m_loadedCells.at(r).value(c));
        return;
    }
    ShowChangedRows();
}

// Writes only rows that show another member than before or whose member changed. If one member
// moves from fifth to third place, the third to fifth rows are written and the rest stay.
void TvlmDrovoraRaceInfoScreenForm::ShowChangedRows()
{
    if (!isVisible()) {
        // Nobody looks: showing the board reloads it whole.
        m_shownRows.clear();
        m_changedRows.clear();
        return;
    }
    const int rows = int(m_gridRows.size());
    if (BoardGrid->RowCount() != rows + 1)
        BoardGrid->SetRowCount(rows + 1);
    while (m_shownRows.size() < rows)
        m_shownRows << -1;
    m_shownRows.resize(rows);
    for (int r = 0; r < rows; ++r) {
        const int member = m_gridRows.at(r);
        if (m_shownRows.at(r) == member && !m_changedRows.contains(member))
            continue;
        const QStringList texts = RaceInfoRowTexts(MemberRows.at(member));
        for (int c = 0; c < RaceInfoColumnCount; ++c)
            if (BoardGrid->Cells(c, r + 1) != texts.at(c))
                BoardGrid->SetCells(c, r + 1, texts.at(c));
        m_shownRows[r] = member;
    }
    m_changedRows.clear();
}

// Must run again whenever positions in MemberRows shift; for a row added at the end TakeRecord
// makes the entry itself.
void TvlmDrovoraRaceInfoScreenForm::IndexMemberRows()
{
    m_memberIndex.clear();
    for (int i = 0; i < MemberRows.size(); ++i) {
        const s_race_info_consolidated &row = MemberRows.at(i);
        const QString key = MemberKey(row.guid, row.id, row.athlete);
        if (!m_memberIndex.contains(key)) // the first row wins
            m_memberIndex.insert(key, i);
    }
}

// Finds the copy by index and source and not by member, as the update may have moved the record to
// another member. If there is none, the update simply adds the record.
void TvlmDrovoraRaceInfoScreenForm::TakeUpdate(const s_RFID_trigger_data &record)
{
    // The record's earlier copy leaves whichever row holds it first, in grid order.
    for (int g = 0; g < m_gridRows.size(); ++g) {
        const int member = m_gridRows.at(g);
        QList<s_RFID_trigger_data> &records = MemberRows[member].records;
        const auto it = std::find_if(records.begin(), records.end(), [&](const s_RFID_trigger_data &r) {
            return r.index == record.index && r.source == record.source;
        });
        if (it != records.end()) {
            records.erase(it);
            m_changedRows.insert(member);
            // The row is not dropped yet: TakeRecord may put the record straight back into it, and
            // dropping would shift positions in use.
            m_emptyRowsDue = m_emptyRowsDue || records.isEmpty();
            return;
        }
    }
}

void TvlmDrovoraRaceInfoScreenForm::TakeRecord(const s_RFID_trigger_data &record)
{
    const QString key = MemberKey(record.guid, record.id, record.athlete);
    int member = m_memberIndex.value(key, -1);
    // A new row goes to the end of the order and into m_changedRows, from where TakeQueue sorts it
    // in.
    if (member < 0) {
        MemberRows.append(NewRaceInfoRow(record));
        member = int(MemberRows.size()) - 1;
        m_memberIndex.insert(key, member);
        m_gridRows << member;
    }
    MemberRows[member].records.append(record);
    m_changedRows.insert(member);
}

void TvlmDrovoraRaceInfoScreenForm::DropEmptyRows()
{
    // A member renamed away from a row leaves nothing behind it: the row
    // would show a runner with no passings.
    m_emptyRowsDue = false;
    QList<s_race_info_consolidated> kept;
    // Maps old positions to new, -1 for dropped rows. With four rows and the second empty it reads
    // 0, -1, 1, 2, and the order and the changed set are renumbered through it.
    QList<int> newIndex(MemberRows.size(), -1);
    for (int i = 0; i < MemberRows.size(); ++i) {
        if (!MemberRows.at(i).records.isEmpty()) {
            newIndex[i] = int(kept.size());
            kept << MemberRows.at(i);
        }
    }
    if (kept.size() == MemberRows.size())
        return;
    MemberRows = kept;
    QList<int> rows;
    for (int g : m_gridRows)
        if (newIndex.at(g) >= 0)
            rows << newIndex.at(g);
    m_gridRows = rows;
    QSet<int> changed;
    for (int i : std::as_const(m_changedRows))
        if (newIndex.at(i) >= 0)
            changed.insert(newIndex.at(i));
    m_changedRows = changed;
    m_shownRows.clear(); // every row may show another member now
    IndexMemberRows();
}

// Takes records until the queue is empty or the budget is spent, but at least one if any waits, so
// a slow slice still moves on. A negative budget takes the whole queue. SliceClock, when set,
// replaces the elapsed timer.
void TvlmDrovoraRaceInfoScreenForm::TakeQueue(int budgetMs)
{
    QElapsedTimer spent;
    spent.start();
    const qint64 begun = SliceClock ? SliceClock() : 0;
    const auto used = [&] { return SliceClock ? SliceClock() - begun : spent.elapsed(); };
    int taken = 0;
    while (!m_queue.empty() && (budgetMs < 0 || taken == 0 || used() < budgetMs)) {
        const s_queue_item item = std::move(m_queue.front());
        m_queue.pop_front();
        if (item.kind == 1)
            TakeUpdate(item.record);
        TakeRecord(item.record);
        ++taken;
        ProgressBar->setValue(qMin(ProgressBar->maximum(), ProgressBar->value() + 12));
    }
    if (taken == 0)
        return;
    // Waits for the queue to run empty, as a later record may still fill the row.
    if (m_queue.empty() && m_emptyRowsDue)
        DropEmptyRows();
    // Only the rows that took records change their figures.
    for (int member : std::as_const(m_changedRows))
        RecalculateRaceInfoRow(MemberRows[member]);
    if (m_showingLoaded) {
        // Local records replace a followed file's view.
        m_showingLoaded = false;
        // The flag is cleared first, so the widths come from the settings again; SortRows then
        // writes the member rows whole, as m_shownRows is empty.
        ApplyColumnWidths();
        m_changedRows.clear();
        SortRows();
        return;
    }
    if (!isVisible()) {
        // Nobody looks: the rows are put in order where the file is built,
        // and showing the board reloads it whole.
        m_changedRows.clear();
        m_shownRows.clear();
        return;
    }
    // The other rows keep their figures and so their order.
    ReplaceRaceInfoRows(m_gridRows, m_changedRows, MemberRows, m_sortColumn, m_sortAscending);
    ShowRows();
}

void TvlmDrovoraRaceInfoScreenForm::TimerEditTimer()
{
    // Stopped during the slice and started again after it, so the pause between slices counts from
    // the end of the work. A hidden window leaves the rest to the save timer or to the next
    // showing.
    TimerEdit->stop();
    if (!m_queue.empty()) {
        if (isVisible())
            ProgressBar->show();
        TakeQueue(EditSliceMs);
        if (m_queue.empty())
            ProgressBar->hide();
    }
    if (!m_queue.empty() && isVisible())
        TimerEdit->start();
}

namespace {

// Thread-safe: reads only its arguments. A hidden board leaves its rows in
// the order they came (see TakeQueue): they are put in order here.
QList<QStringList> LocalBoardCells(const QList<s_race_info_consolidated> &rows, QList<int> order, int column,
                                   bool ascending)
{
    // The order came in by value, so sorting it here leaves the board's own list alone.
    SortRaceInfoOrder(order, rows, column, ascending);
    QList<QStringList> cells;
    QStringList headings;
    for (const char *heading : RaceInfoHeadings)
        headings << QString::fromLatin1(heading);
    cells << headings;
    for (int member : order)
        cells << RaceInfoRowTexts(rows.at(member));
    return cells;
}

bool WriteBoardFile(const QString &path, const s_race_info_board &board)
{
    QString error;
    if (!SaveFileWhole(path, EncodeRaceInfoBoard(board), &error)) {
        qCWarning(lcRaceInfo) << "could not write the board file" << path << error;
        return false;
    }
    return true;
}

} // namespace

QList<QStringList> TvlmDrovoraRaceInfoScreenForm::BoardCells() const
{
    if (m_showingLoaded)
        return m_loadedCells;
    return LocalBoardCells(MemberRows, m_gridRows, m_sortColumn, m_sortAscending);
}

QList<QStringList> TvlmDrovoraRaceInfoScreenForm::DisplayedCells() const
{
    QList<QStringList> cells;
    for (int r = 0; r < BoardGrid->RowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < BoardGrid->ColCount(); ++c)
            row << BoardGrid->Cells(c, r);
        cells << row;
    }
    return cells;
}

// Writes at once on the caller's thread and reports whether it worked. Records still queued are
// not taken first.
bool TvlmDrovoraRaceInfoScreenForm::SaveBoardFile()
{
    const QString path = BoardFileName();
    if (path.isEmpty())
        return false;
    s_race_info_board board;
    for (int c = 0; c < BoardGrid->ColCount(); ++c)
        board.widths << (BoardGrid->isColumnHidden(c) ? 0 : BoardGrid->ColWidths(c));
    board.cells = BoardCells();
    WaitForBoardFile(); // an older write never lands after this one
    return WriteBoardFile(path, board);
}

void TvlmDrovoraRaceInfoScreenForm::WaitForBoardFile()
{
    m_boardWriter->waitForDone();
}

void TvlmDrovoraRaceInfoScreenForm::TimerSaveTimer()
{
    if (!SaveDue) {
        TimerSave->stop();
        return;
    }
    // The signed difference keeps the test right when the clock wraps at 32 bits: at 4294967290
    // with a due time of 700 it is -706, so the save still waits.
    if (qint32(TvlmSharedRaceForm::GetMSecClock() - SaveDueTime) < 0)
        return;
    // The board of a followed file belongs to another computer.
    if (!m_showingLoaded) {
        // A hidden board takes its records only now: a slice per tick, as a
        // second of a big race holds thousands.
        TakeQueue(EditSliceMs);
        // SaveDue stays set, so the next tick goes on with the queue and the file is written once
        // it is empty.
        if (!m_queue.empty())
            return;
    }
    SaveDue = false;
    TimerSave->stop();
    if (m_showingLoaded)
        return;
    const QString path = BoardFileName();
    if (path.isEmpty())
        return;
    // The rows are shared as they stand now (a later change copies them);
    // their texts are built and written off the screen's thread.
    s_race_info_board board;
    // Widths are read here, as widgets may be used only on the screen's thread.
    for (int c = 0; c < BoardGrid->ColCount(); ++c)
        board.widths << (BoardGrid->isColumnHidden(c) ? 0 : BoardGrid->ColWidths(c));
    // The task gets its own copies of all it needs and touches no member of the window.
    m_boardWriter->start([path, board, rows = MemberRows, order = m_gridRows, column = m_sortColumn,
                          ascending = m_sortAscending]() mutable {
        board.cells = LocalBoardCells(rows, order, column, ascending);
        WriteBoardFile(path, board);
    });
}

void TvlmDrovoraRaceInfoScreenForm::LoadBoardFile(const QString &path)
{
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.read(MaxBoardFileBytes + 1);
    s_race_info_board board;
    QString why;
    if (!file.isOpen() || !DecodeRaceInfoBoard(bytes, board, &why)) {
        // Keep the last good view; the next check tries again.
        qCWarning(lcRaceInfo) << "board file not read:" << path << (file.isOpen() ? why : file.errorString());
        return;
    }
    const QFileInfo info(path);
    Title = info.completeBaseName();
    if (info.fileName().endsWith(QLatin1String(".dat"), Qt::CaseInsensitive))
        Title = info.fileName().chopped(4);
    LabelTitle->setText(Title);
    FitTitle();
    m_loadedCells = board.cells;
    m_loadedWidths = board.widths;
    // Columns the file does not have get width 0 and are hidden.
    while (m_loadedWidths.size() < RaceInfoColumnCount)
        m_loadedWidths << 0;
    // Set before the next two calls, which choose between file and local data by it.
    m_showingLoaded = true;
    ApplyColumnWidths();
    ShowRows();

    FollowedPath = info.absoluteFilePath();
    FollowedFolder = info.absolutePath() + QLatin1Char('/');
    // For a file named AB12CD34 - Sprint.dat the prefix is the folder plus AB12CD34, the race id,
    // which stays when the event name changes. Without a dash the whole title is used.
    const int dash = info.fileName().indexOf(QStringLiteral(" - "));
    FollowedPrefix = FollowedFolder + (dash >= 0 ? info.fileName().left(dash) : Title);
    LabelFileInfo->setText(QDir::toNativeSeparators(FollowedPath));
    LabelFileInfo->adjustSize();
    // Kept for CheckBoardFile, which loads the file again when either differs. A failed load
    // returns earlier and keeps the old values, so a changed file is tried again.
    FollowedSize = info.size();
    FollowedModified = info.lastModified();
    if (!TimerCheckFile->isActive())
        TimerCheckFile->start();
}

void TvlmDrovoraRaceInfoScreenForm::TimerCheckFileTimer()
{
    CheckBoardFile();
}

// Polls the followed file. A hidden window skips the check but keeps the timer running as long as
// a path is set.
void TvlmDrovoraRaceInfoScreenForm::CheckBoardFile()
{
    if (!isVisible() || FollowedPath.isEmpty() || FollowedFolder.isEmpty() || FollowedPrefix.isEmpty()) {
        LabelFileInfo->clear();
        if (FollowedPath.isEmpty() || FollowedFolder.isEmpty() || FollowedPrefix.isEmpty())
            TimerCheckFile->stop(); // nothing to follow until a board file is loaded
        return;
    }
    bool changed = false;
    if (!QFileInfo::exists(FollowedPath)) {
        // Renamed by its computer (the title grew an event name): the same
        // race id finds it again.
        const QDir dir(FollowedFolder);
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            // Dot names are passed over. The search goes on after a match, so the last match by
            // name is the one taken.
            if (name.startsWith(QLatin1Char('.')))
                continue;
            const QString full = FollowedFolder + name;
            if (full.startsWith(FollowedPrefix)) {
                FollowedPath = full;
                changed = true;
            }
        }
    }
    const QFileInfo info(FollowedPath);
    if (info.exists()) {
        // Size or time: a place that changes from 3 to 4 keeps the size.
        if (info.size() != FollowedSize || info.lastModified() != FollowedModified)
            changed = true;
        if (changed)
            LoadBoardFile(FollowedPath);
        return;
    }
    // Neither the file nor one with its prefix is there: following ends, and the board keeps the
    // last view it read.
    FollowedPath.clear();
    FollowedFolder.clear();
    FollowedPrefix.clear();
    LabelFileInfo->clear();
    TimerCheckFile->stop();
}

// Clicks on one caption go through ascending, descending and the default order; another caption
// starts at ascending. On a followed file the choice is stored and takes effect when local rows
// return.
void TvlmDrovoraRaceInfoScreenForm::HeadingClick(int column)
{
    if (column < 0 || column >= RaceInfoColumnCount)
        return;
    if (m_sortColumn != column) {
        m_sortColumn = column;
        m_sortAscending = true;
    } else if (m_sortAscending) {
        m_sortAscending = false;
    } else {
        m_sortColumn = -1; // back to the default order
        m_sortAscending = true;
    }
    if (!m_showingLoaded)
        SortRows();
}

void TvlmDrovoraRaceInfoScreenForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ButtonClose->setDown(false);
    ButtonMaximise->setDown(false);
    ButtonMinimise->setDown(false);
    // Loading also leaves a followed file's view, so the followed paths are cleared after it;
    // TimerCheckFile then finds none and stops itself.
    LoadRaceTimes();
    FollowedPath.clear();
    FollowedFolder.clear();
    FollowedPrefix.clear();
    LabelFileInfo->clear();
}

// Uses the window's own size and not the event, so ButtonEditColumnsClick can call it with a null
// event.
void TvlmDrovoraRaceInfoScreenForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    Backdrop->setGeometry(rect());
    ButtonClose->move(w - 40, 8);
    ButtonMaximise->move(w - 76, 8);
    ButtonMinimise->move(w - 112, 8);
    CheckBoxDarkMode->move(w - 250, 14);
    ButtonPrint->move(w - 340, 10);
    ButtonEditColumns->move(w - 470, 10);
    ButtonLoad->move(w - 620, 10);
    LabelFileInfo->move(20, 56);
    ProgressBar->setGeometry(20, h - 24, w - 40, 14);
    const bool listShown = ColumnList->isVisible();
    const int listWidth = 170;
    ColumnList->setGeometry(w - 10 - listWidth, 80, listWidth, h - 110);
    // At 1100 wide with the list open the board takes 900 pixels from 10 and the list starts at
    // 920; with it closed the board takes 1080.
    BoardGrid->setGeometry(10, 80, (listShown ? w - listWidth - 30 : w - 20), h - 110);
}

void TvlmDrovoraRaceInfoScreenForm::ButtonEditColumnsClick()
{
    const bool show = !ColumnList->isVisible();
    ColumnList->setVisible(show);
    ButtonEditColumns->setText(show ? QStringLiteral("> Edit Columns") : QStringLiteral("< Edit Columns"));
    resizeEvent(nullptr);
}

void TvlmDrovoraRaceInfoScreenForm::ColumnListClick(int row, int col)
{
    Q_UNUSED(col);
    if (row < 0 || row >= RaceInfoColumnCount || !TRegForm)
        return;
    // The setting, not the box, is what gets flipped; the box then follows it.
    const bool on = !TRegForm->GetRFIDRaceConsolidatedColumn(row);
    TRegForm->SetRFIDRaceConsolidatedColumn(row, on);
    ColumnList->SetCheckBoxState(1, row, on ? Qt::Checked : Qt::Unchecked);
    ApplyColumnWidths();
}

void TvlmDrovoraRaceInfoScreenForm::ButtonLoadClick()
{
    const QString path = DialogGateway::getOpenFileName(QStringLiteral("Load From Network"), GetRaceInfoBoardFolder(),
                                                        QStringLiteral("Board files (*.dat)"), this);
    if (!path.isEmpty())
        LoadBoardFile(path);
}

void TvlmDrovoraRaceInfoScreenForm::ButtonPrintClick()
{
    if (!vlmSettingsForm || !vlmSettingsForm->SettingsPrinter)
        return;
    TGridPrintSettings settings;
    settings.Orientation = QPageLayout::Landscape;
    settings.FitToPage = fpShrink;
    // Told without waiting: the race goes on.
    if (!BoardGrid->Print(vlmSettingsForm->SettingsPrinter, settings, [](int) { return false; }))
        DialogGateway::notice(PrintFailureText(QStringLiteral("The board")), QString(), DialogGateway::Icon::Warning);
}

bool TvlmDrovoraRaceInfoScreenForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == LabelFileInfo && event->type() == QEvent::MouseButtonRelease)
        LabelFileInfoClick();
    return QWidget::eventFilter(watched, event);
}

void TvlmDrovoraRaceInfoScreenForm::LabelFileInfoClick()
{
    if (!FollowedFolder.isEmpty() && QFileInfo(FollowedFolder).isDir() && vlmSettingsForm)
        vlmSettingsForm->OpenWithShell(FollowedFolder);
}

void TvlmDrovoraRaceInfoScreenForm::SetDarkMode(bool on)
{
    DarkMode = on;
    // Setting the box raises toggled, which calls this method once more; the box then matches and
    // the second call does not set it again.
    if (CheckBoxDarkMode->isChecked() != on)
        CheckBoxDarkMode->setChecked(on);
    QPalette p = BoardGrid->palette();
    p.setColor(QPalette::Base, on ? Qt::black : Qt::white);
    p.setColor(QPalette::AlternateBase, on ? QColor(32, 32, 32) : QColor(220, 230, 242));
    p.setColor(QPalette::Text, on ? Qt::white : Qt::black);
    p.setColor(QPalette::Window, on ? Qt::black : Qt::white);
    BoardGrid->setPalette(p);
    BoardGrid->setFrameShape(on ? QFrame::NoFrame : QFrame::StyledPanel);
    QPalette back = Backdrop->palette();
    back.setColor(QPalette::Window, Qt::black);
    Backdrop->setPalette(back);
    Backdrop->setVisible(on);
    Backdrop->lower();
    QPalette title = LabelTitle->palette();
    title.setColor(QPalette::WindowText, on ? Qt::white : Qt::black);
    LabelTitle->setPalette(title);
    CheckBoxDarkMode->setPalette(title);
    ButtonLoad->setVisible(!on);
    ButtonEditColumns->setVisible(!on);
    // The list's button is hidden in dark mode, so an open list is closed here while the switch is
    // made.
    if (on && ColumnList->isVisible())
        ButtonEditColumnsClick();
}

// Maximising is done by geometry and not by window state, so the earlier bounds are kept here for
// the way back.
void TvlmDrovoraRaceInfoScreenForm::ToggleMaximised()
{
    if (m_maximised) {
        setGeometry(m_restoreBounds);
        m_maximised = false;
    } else {
        m_restoreBounds = geometry();
        setGeometry(GetMonitorRectAtPoint(geometry()));
        m_maximised = true;
    }
}

void TvlmDrovoraRaceInfoScreenForm::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    const bool right = p.x() >= width() - SizeBand;
    const bool bottom = p.y() >= height() - SizeBand;
    // The move band stops short of the right edge: a press at the top right sizes the width.
    if (p.y() < MoveBand && !right)
        m_drag = Drag::Move;
    else if (right && bottom)
        m_drag = Drag::Corner;
    else if (right)
        m_drag = Drag::Right;
    else if (bottom)
        m_drag = Drag::Bottom;
    else
        m_drag = Drag::None;
    // Screen positions are needed, as the window itself moves under the mouse during a drag.
    m_dragStart = event->globalPosition().toPoint();
    m_dragBounds = geometry();
}

void TvlmDrovoraRaceInfoScreenForm::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    const QPoint delta = event->globalPosition().toPoint() - m_dragStart;
    switch (m_drag) {
    case Drag::Move:
        move(m_dragBounds.topLeft() + delta);
        return;
    case Drag::Right:
        // Sizes are worked out from the bounds at the press, not from the last move. From 800
        // wide, a pull of -100 stops at 750, and easing back to -40 gives 760.
        resize(qMax(MinimumWidth, m_dragBounds.width() + delta.x()), height());
        return;
    case Drag::Bottom:
        resize(width(), qMax(MinimumHeight, m_dragBounds.height() + delta.y()));
        return;
    case Drag::Corner:
        resize(qMax(MinimumWidth, m_dragBounds.width() + delta.x()),
               qMax(MinimumHeight, m_dragBounds.height() + delta.y()));
        return;
    case Drag::None:
        break;
    }
    const bool right = p.x() >= width() - SizeBand;
    const bool bottom = p.y() >= height() - SizeBand;
    setCursor(right && bottom ? Qt::SizeFDiagCursor
              : bottom        ? Qt::SizeVerCursor
              : right         ? Qt::SizeHorCursor
                              : Qt::ArrowCursor);
}

void TvlmDrovoraRaceInfoScreenForm::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    m_drag = Drag::None;
}

void TvlmDrovoraRaceInfoScreenForm::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->position().y() < MoveBand)
        ToggleMaximised();
}
