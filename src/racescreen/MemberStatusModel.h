#pragma once

// The rows of the member status window: one per entry of the member store,
// in the order of the last sort, with the status each member held at the
// last refresh. The ID and Name cells are the member's own fields, read as
// a view paints them, so a centre of 200,000 members costs a pointer and a
// code a row and no cell of its own. An empty entry of the store keeps its
// row (never shown, see MemberStatusFilter) so that rows count as they did.
// The status is the member's race status unless another reader is set (the
// check-in status window's checked-in or not).
// A fill, a refresh or a sort reads the members on this thread in slices
// of a few milliseconds and orders the rows on a worker thread; the rows
// take the result when it is ready (Applied), so the screen never waits
// for a big centre. Until then the rows stand as they were; a newer request
// takes in one still under way and supersedes it.

#include "members/vlmMemberData.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class TimeSlicer;

class MemberStatusModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Column { ColID, ColName, ColStatus, ColumnCount };
    static constexpr int StatusCount = 5;
    using Counts = std::array<int, StatusCount>;

    // `statusTexts` are the texts of codes 0 to 4.
    explicit MemberStatusModel(const QStringList &statusTexts, QObject *parent = nullptr);
    ~MemberStatusModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The rows become the entries of `list`, their statuses read and
    // counted, sorted as the last sort asked.
    void Fill(const QList<s_member_data_ptr> &list);
    // Reads every row's status again and counts the members of each code
    // (codes outside 0 to 4 count nowhere). Re-sorts when the rows are
    // sorted on the status and a status changed. Asked while statuses are
    // being read, it follows that read once it is applied.
    void RefreshStatuses();
    // The row's member took this code by hand (the member holds it too, so
    // a later read finds it).
    void SetStatus(int row, int code);
    // Stable sort on one column's texts: numbers by value first, other texts
    // ignoring case, empty cells last either way. Column -1: the rows keep
    // the store's order from the next fill on.
    void Sort(int col, bool ascending);
    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_sortAscending; }
    // True while the rows wait for a fill, a refresh or a sort.
    bool Pending() const { return m_job != nullptr; }
    // The counts of the last fill or refresh shown, and the edits since.
    const Counts &StatusCounts() const { return m_counts; }

    s_member_data_ptr Member(int row) const;
    // False for an empty entry of the store.
    bool HasMember(int row) const;
    // The code the row showed at the last refresh or edit; -1 for an empty entry.
    int Status(int row) const;
    QString Text(int col, int row) const;
    static Qt::Alignment Alignment(int col);

    // A member's status code; the race status when not set.
    std::function<int(const s_member_data &)> StatusOf;
    // The picture beside a status text, when set.
    std::function<QIcon(int code)> StatusIcon;

    // Reads the members in slices of this thread's time.
    TimeSlicer *const Reader;

  signals:
    // The rows of the latest request are shown; `counted` when it read the
    // statuses (their counts in StatusCounts).
    void Applied(bool counted);

  private:
    struct Row
    {
        s_member_data_ptr member;
        qint32 status = -1;
    };
    struct Job;
    // A request taking in the one under way, if any.
    std::shared_ptr<Job> nextJob(bool fill, bool readStatus, bool sortAsked) const;
    // Makes the job the latest and starts reading.
    void start(const std::shared_ptr<Job> &job);
    // Reads up to `count` more entries; true when all are read.
    bool readSome(Job &job, qsizetype count);
    // All read: orders the rows on a worker when they need it.
    void order(const std::shared_ptr<Job> &job);
    // The worker's part: the keys of the read texts or codes, then the order.
    static void orderRows(Job &job);
    void apply(const std::shared_ptr<Job> &job);
    // Frees what the job still holds away from this thread.
    static void dropLists(Job &job);

    QStringList m_statusTexts;
    QList<Row> m_rows;
    Counts m_counts{};
    int m_sortColumn = ColID;
    bool m_sortAscending = true;
    // The latest request not yet applied; a finished job that is not this
    // one is dropped.
    std::shared_ptr<Job> m_job;
    // A refresh was asked while the statuses were being read.
    bool m_refreshAgain = false;
};
