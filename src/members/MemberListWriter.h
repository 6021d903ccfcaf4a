#pragma once

// member_list.dat written again after an edit without holding the screen:
// a big centre's file takes half a second and more to make. The records are
// made on the screen's thread in slices of a few milliseconds (the members
// are the screen's, never read from another thread); each block of lines
// goes to a worker that adds it to the checksum and writes it. The new file
// replaces the old one only when it was written whole, as any save does.
//
// The saves asked in one turn make one write; a save asked while a write is
// under way is made when it ends, with the list of the last ask. The file
// thus always ends holding the list as it was last asked.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

struct s_member_data;
class TimeSlicer;

class TMemberListWriter : public QObject
{
    Q_OBJECT
  public:
    // The record text of one member.
    using Record = std::function<QByteArray(const s_member_data &)>;
    TMemberListWriter(QByteArray tag, Record record, QObject *parent = nullptr);
    // Makes what was asked before it goes.
    ~TMemberListWriter() override;

    // `list` is taken as it stands (the store's list is shared, not copied);
    // its members are read as the slices reach them.
    void Ask(const QString &path, const QList<std::shared_ptr<s_member_data>> &list);
    // Makes the write under way and the one asked after it now, on this
    // thread: the file holds the last list asked when it returns.
    void Finish();
    // Drops the write under way and the one asked: the file stays as the
    // last write that ended left it.
    void Drop();
    bool Pending() const;

    // The slicing, for a test that makes the slices small.
    TimeSlicer *Slicer() const { return m_slicer; }

  signals:
    // A write ended: the new file is in place, or (`ok` false) the file is
    // as it was.
    void Written(const QString &path, bool ok);

  private:
    struct Job;
    void startAsked();
    bool makeRecords(qsizetype count);
    void endRecords();
    void jobEnded(const std::shared_ptr<Job> &job);
    void takeEnded();

    QByteArray m_tag;
    Record m_record;
    TimeSlicer *m_slicer = nullptr;
    // The write under way (records being made or blocks being written).
    std::shared_ptr<Job> m_job;
    // The ask not yet started; `m_startQueued` when its start is queued.
    std::shared_ptr<Job> m_asked;
    bool m_startQueued = false;
};
