#pragma once

// The member spreadsheet written again after a change without holding the
// screen: a big centre's sheet takes a second and more to make. Its rows
// are made on the screen's thread in slices of a few milliseconds (the
// members are the screen's, never read from another thread); a worker then
// writes the file (it first reads the file there for its kind and text
// encoding, which takes as long again).
//
// The saves asked in one turn make one write; a save asked while a write is
// under way is made when it ends, with the list of the last ask.

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

struct s_member_data;
class TimeSlicer;

class TMemberFileWriter : public QObject
{
    Q_OBJECT
  public:
    // The sheet's row of one member.
    using Row = std::function<QStringList(const s_member_data &)>;
    // What a write of the whole sheet gave: `error` when nothing was
    // written (`unread` when the file there could not be read).
    struct Result
    {
        bool written = false;
        bool unread = false;
        // The worker left the write to the screen's thread.
        bool leftToScreen = false;
        QString error;
    };
    // The write of the whole sheet, first on the worker (`onWorker`; it may
    // touch nothing of the program's there), which may leave it to the
    // screen's thread, where it is called again.
    using Write = std::function<Result(const QString &path, const QList<QStringList> &rows, bool onWorker)>;
    TMemberFileWriter(QStringList header, Row row, Write write, QObject *parent = nullptr);
    // Makes what was asked before it goes.
    ~TMemberFileWriter() override;

    void Ask(const QString &path, const QList<std::shared_ptr<s_member_data>> &list);
    // Makes the write under way and the one asked after it now, on this
    // thread: the file holds the last list asked when it returns.
    void Finish();
    bool Pending() const;

    // The slicing, for a test that makes the slices small.
    TimeSlicer *Slicer() const { return m_slicer; }

  signals:
    void Written(const QString &path, bool ok, const QString &error, bool unread);

  private:
    struct Job;
    void startAsked();
    bool makeRows(qsizetype count);
    void startWrite();
    void jobEnded(const std::shared_ptr<Job> &job);
    void takeEnded();

    QStringList m_header;
    Row m_row;
    Write m_write;
    TimeSlicer *m_slicer = nullptr;
    std::shared_ptr<Job> m_job;
    std::shared_ptr<Job> m_asked;
    bool m_startQueued = false;
};
