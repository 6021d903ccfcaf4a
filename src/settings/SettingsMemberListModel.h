#pragma once

// The rows of the Member List tab: one per member of the member store that
// has a membership number, in the order of the last sort. The cells are the
// member's own fields, read as a view paints them, so a list of 200,000
// members costs one pointer a row and no cell of its own. The model never
// keeps a record alive: a row whose member left the store shows nothing.
// A refresh or a sort reads the members' texts on this thread (shared
// copies, in slices of a few milliseconds) and orders them on a worker thread; the rows take the new
// order when it is ready, so the screen never waits for a sort of a big
// centre. Until then the rows stand as they were; a newer refresh or sort
// supersedes one still under way.

#include <QAbstractTableModel>
#include <QList>

#include <memory>

struct s_member_data;
class QThread;
class TimeSlicer;

class SettingsMemberListModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Column { ColNumber, ColName, ColClub, ColGender, ColAge, ColRFID, ColumnCount };

    explicit SettingsMemberListModel(QObject *parent = nullptr);
    ~SettingsMemberListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // An edit does not change the record here: it is handed on (CellEdited)
    // for the screen to take.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // The rows become the members of `list` with a membership number, up to
    // the first missing record, sorted on the number, ascending.
    void Fill(const QList<std::shared_ptr<s_member_data>> &list);
    // Stable sort of the rows (those of a refresh still under way, if any)
    // on one column's texts: numbers by value first, other texts ignoring
    // case, empty cells last either way.
    void Sort(int col, bool ascending);
    // True while the rows wait for a refresh or a sort.
    bool Pending() const { return m_job != nullptr; }
    // The member of a row while its record lives; else null.
    s_member_data *MemberAt(int row) const;
    int RowOf(const s_member_data *member) const;
    QString Text(int col, int row) const;
    // The row's member changed elsewhere: its cells are read again.
    void RowChanged(int row);
    // The armed row of the tag assignment is painted lime; -1 (or a row
    // past the end) for none. It is a row, not a member: a sort leaves it.
    void SetArmedRow(int row);
    int ArmedRow() const { return m_armed; }

    static Qt::Alignment Alignment(int col);

    // Reads the members' texts in slices of this thread's time.
    TimeSlicer *const Reader;
    static QString CellText(const s_member_data &m, int col);

  signals:
    void CellEdited(int row, int col, const QString &text);
    // The rows of the latest refresh or sort are shown.
    void Applied();

  private:
    struct Job;
    // Makes the job the latest and starts reading its texts.
    void start(const std::shared_ptr<Job> &job);
    // Reads the texts of up to `count` more members; true when all are read.
    static bool readSome(Job &job, qsizetype count);
    // All texts read: hands the job to a worker thread, whose result is
    // applied here when it is still the latest job.
    void order(const std::shared_ptr<Job> &job);
    void apply(const std::shared_ptr<Job> &job);
    // The worker's part: the keys from the job's texts, then the order.
    static void orderRows(Job &job);
    // Frees what the job still holds away from this thread.
    static void dropLists(Job &job);

    QList<std::weak_ptr<s_member_data>> m_rows;
    int m_armed = -1;
    // The latest refresh or sort not yet applied; a finished job that is
    // not this one is dropped.
    std::shared_ptr<Job> m_job;
};
