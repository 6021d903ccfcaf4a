#pragma once

// The race information board: one row per member of the CURRENT race, meant
// for a second screen at the venue. It writes itself to a board file a second
// after each change, and can follow another computer's board file instead.

#include "race/RaceData.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <deque>
#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class THVStringGrid;

// One member's row of the board.
struct s_race_info_consolidated
{
    QString guid;
    QString id;
    QString athlete;
    QString club;
    QString category;
    QString gender;
    qint32 averageLap = 0;
    qint32 fastestLapNumber = 0;
    qint32 fastestLap = 0;
    qint32 lastLap = 0;
    qint32 waveTime = 0;
    qint32 placeCategory = 0;
    qint32 placeGender = 0;
    qint32 placeOverall = 0;
    QList<s_RFID_trigger_data> records;
};

constexpr int RaceInfoColumnCount = 13;
extern const std::array<const char *, RaceInfoColumnCount> RaceInfoHeadings;
extern const std::array<int, RaceInfoColumnCount> RaceInfoWidths;

// Widget-free rules of the board.
bool RaceInfoRecordBelongs(const s_race_info_consolidated &row, const s_RFID_trigger_data &record);
s_race_info_consolidated NewRaceInfoRow(const s_RFID_trigger_data &record);
void RecalculateRaceInfoRow(s_race_info_consolidated &row);
QStringList RaceInfoRowTexts(const s_race_info_consolidated &row);
// Puts `order` (indexes into `rows`) in the order of one column, or in the
// board's default order (category, gender, age-group place) for column -1.
// Times and places compare by value with empty cells last, texts ignore case.
void SortRaceInfoOrder(QList<int> &order, const QList<s_race_info_consolidated> &rows, int column, bool ascending);
// Whether row `a` comes before row `b` in that order.
bool RaceInfoRowBefore(const s_race_info_consolidated &a, const s_race_info_consolidated &b, int column, bool ascending);
// Moves the rows of `changed` to their places in `order`, which holds the
// others in order already.
void ReplaceRaceInfoRows(QList<int> &order, const QSet<int> &changed, const QList<s_race_info_consolidated> &rows,
                         int column, bool ascending);

// The board file: every displayed cell with its column and row, the column
// widths and the counts; row 0 holds the headings.
struct s_race_info_board
{
    QList<int> widths;        // one per column
    QList<QStringList> cells; // rows, each with one text per column
};
QByteArray EncodeRaceInfoBoard(const s_race_info_board &board);
// False for a file that is not a whole, well-formed board; `board` is then untouched.
bool DecodeRaceInfoBoard(const QByteArray &bytes, s_race_info_board &board, QString *error = nullptr);

// The folder of today's board files, made when missing (ends with a separator),
// and the file of a title inside it; empty when the title gives no usable name.
QString GetRaceInfoBoardFolder();
QString GetRaceInfoBoardFile(const QString &title);

class QThreadPool;

class TvlmDrovoraRaceInfoScreenForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TvlmDrovoraRaceInfoScreenForm(QWidget *owner = nullptr);
    ~TvlmDrovoraRaceInfoScreenForm() override;

    // Fed by the race engine.
    void LoadRaceTimes();
    void AddRaceTime(const s_RFID_trigger_data &record);
    void UpdateRaceTime(const s_RFID_trigger_data &record);
    void SetRaceTitle();
    void LoadBoardFile(const QString &path);
    void RebuildBoard();

    // State, readable by tests and the race screen.
    QString Title;
    QList<s_race_info_consolidated> MemberRows;
    bool SaveDue = false;
    quint32 SaveDueTime = 0;
    QString FollowedPath;
    QString FollowedFolder;
    QString FollowedPrefix;
    qint64 FollowedSize = -1;
    QDateTime FollowedModified;
    bool DarkMode = false;
    int QueueLength() const { return int(m_queue.size()); }
    // The monotonic milliseconds a slice's budget is measured on: the real
    // clock unless set (a test drives it, so a slice holds what the test says
    // whatever the machine's speed).
    std::function<qint64()> SliceClock;
    THVStringGrid *Grid() const { return BoardGrid; }
    // The texts the board's grid shows, row 0 the headings.
    QList<QStringList> DisplayedCells() const;
    // The texts the board stands for, shown or not: what its file holds.
    QList<QStringList> BoardCells() const;
    QString BoardFileName() const { return GetRaceInfoBoardFile(Title); }
    // False when the board file could not be written.
    bool SaveBoardFile();
    // The due save builds and writes the file on a thread of its own; this
    // waits until the last one queued is written.
    void WaitForBoardFile();
    void SetDarkMode(bool on);
    void HeadingClick(int column);

    QTimer *TimerEdit = nullptr;      // 10 ms
    QTimer *TimerSave = nullptr;      // 100 ms
    QTimer *TimerCheckFile = nullptr; // 700 ms
    void TimerEditTimer();
    void TimerSaveTimer();
    void TimerCheckFileTimer();
    void CheckBoardFile();

  protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    struct s_queue_item
    {
        s_RFID_trigger_data record;
        int kind = 0; // 0 add, 1 update
    };
    void QueueRaceTime(const s_RFID_trigger_data &record, int kind);
    // Takes queued records into the member rows, for about `budgetMs` (all
    // of them for -1), then brings the rows, their order and the grid up to date.
    void TakeQueue(int budgetMs);
    void TakeRecord(const s_RFID_trigger_data &record);
    void TakeUpdate(const s_RFID_trigger_data &record);
    void DropEmptyRows();
    void IndexMemberRows();
    void ShowChangedRows();
    void ScheduleSave();
    void ApplyColumnWidths();
    void FillColumnList();
    void ShowRows();
    void SortRows();
    void ButtonEditColumnsClick();
    void ColumnListClick(int row, int col);
    void ButtonLoadClick();
    void ButtonPrintClick();
    void LabelFileInfoClick();
    void ToggleMaximised();
    void FitTitle();

    // A hidden board keeps every record of a busy race here until its file
    // takes them: a deque grows without moving what it holds.
    std::deque<s_queue_item> m_queue;
    QList<int> m_gridRows;            // member row behind each grid row (from row 1)
    QThreadPool *m_boardWriter = nullptr; // one thread: the files are written in turn
    QHash<QString, int> m_memberIndex; // member row of each member's key
    QSet<int> m_changedRows;          // member rows changed since the grid last showed them
    QList<int> m_shownRows;           // member row each grid row shows now (from row 1), -1 for none
    bool m_emptyRowsDue = false;      // an update may have left a member row without records
    QList<QStringList> m_loadedCells; // a loaded board file's texts
    QList<int> m_loadedWidths;
    bool m_showingLoaded = false;
    int m_sortColumn = -1; // -1: the default order
    bool m_sortAscending = true;
    bool m_maximised = false;
    QRect m_restoreBounds;
    enum class Drag { None, Move, Right, Bottom, Corner } m_drag = Drag::None;
    QPoint m_dragStart;
    QRect m_dragBounds;

    QLabel *LabelTitle = nullptr;
    QLabel *LabelFileInfo = nullptr;
    QPushButton *ButtonLoad = nullptr;
    QPushButton *ButtonEditColumns = nullptr;
    QPushButton *ButtonPrint = nullptr;
    QCheckBox *CheckBoxDarkMode = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *ButtonClose = nullptr;
    QPushButton *ButtonMaximise = nullptr;
    QPushButton *ButtonMinimise = nullptr;
    QWidget *Backdrop = nullptr;
    THVStringGrid *BoardGrid = nullptr;
    THVStringGrid *ColumnList = nullptr;
};

extern TvlmDrovoraRaceInfoScreenForm *vlmDrovoraRaceInfoScreenForm;
