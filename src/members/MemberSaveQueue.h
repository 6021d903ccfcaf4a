#pragma once

// What the member store's files have in common when written again after an
// edit without holding the screen: the saves asked in one turn make one
// write; a save asked while a write is under way is made when it ends, with
// the list of the last ask. A write goes over the list in slices of a few
// milliseconds on the screen's thread (the members are the screen's, never
// read from another thread), and its file is written on a worker thread.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

struct s_member_data;
class TimeSlicer;

class TMemberSaveQueue : public QObject
{
    Q_OBJECT
  public:
    explicit TMemberSaveQueue(QObject *parent = nullptr);
    // A subclass finishes what was asked in its own destructor.
    ~TMemberSaveQueue() override;

    // `list` is taken as it stands (the store's list is shared, not copied);
    // its members are read as the slices reach them.
    void Ask(const QString &path, const QList<std::shared_ptr<s_member_data>> &list);
    // Makes the write under way and the one asked after it now, on this
    // thread: the file holds the last list asked when it returns.
    void Finish();
    bool Pending() const;

    // The slicing, for a test that makes the slices small.
    TimeSlicer *Slicer() const { return m_slicer; }

  protected:
    struct Job
    {
        virtual ~Job() = default;
        QString path;
        QList<std::shared_ptr<s_member_data>> list;
        qsizetype next = 0;
        bool made = false;
        std::thread worker;
    };
    virtual std::shared_ptr<Job> newJob() const = 0;
    // On the screen's thread: before the first member, each member, after
    // the last; then after the worker ended.
    virtual void started(const std::shared_ptr<Job> &job) = 0;
    virtual void add(Job &job, const s_member_data &member) = 0;
    virtual void made(const std::shared_ptr<Job> &job) = 0;
    virtual void ended(Job &job) = 0;
    // Starts the job's worker; ended() follows on this thread once it is done.
    void startWorker(const std::shared_ptr<Job> &job, std::function<void()> body);
    // Drops the ask and the write under way (`stop` tells its worker to
    // leave off), without ended().
    void dropAll(const std::function<void(Job &)> &stop);

  private:
    void startAsked();
    bool addMembers(qsizetype count);
    void endMembers();
    void takeEnded();

    TimeSlicer *m_slicer = nullptr;
    // The write under way, and the ask not yet started (its start queued
    // when `m_startQueued`).
    std::shared_ptr<Job> m_job;
    std::shared_ptr<Job> m_asked;
    bool m_startQueued = false;
};
