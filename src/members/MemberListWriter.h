#pragma once

// member_list.dat written again after an edit without holding the screen:
// a big centre's file takes half a second and more to make. The records are
// made on the screen's thread in slices; each block of lines goes to the
// worker, which adds it to the checksum and writes it. The new file replaces
// the old one only when it was written whole, as any save does.

#include "members/MemberSaveQueue.h"

#include <QByteArray>

class TMemberListWriter : public TMemberSaveQueue
{
    Q_OBJECT
  public:
    // The record text of one member.
    using Record = std::function<QByteArray(const s_member_data &)>;
    TMemberListWriter(QByteArray tag, Record record, QObject *parent = nullptr);
    // Makes what was asked before it goes.
    ~TMemberListWriter() override;

    // Drops the write under way and the one asked: the file stays as the
    // last write that ended left it.
    void Drop();

  signals:
    // A write ended: the new file is in place, or (`ok` false) the file is
    // as it was.
    void Written(const QString &path, bool ok);

  private:
    struct Blocks;
    std::shared_ptr<Job> newJob() const override;
    void started(const std::shared_ptr<Job> &job) override;
    void add(Job &job, const s_member_data &member) override;
    void made(const std::shared_ptr<Job> &job) override;
    void ended(Job &job) override;

    QByteArray m_tag;
    Record m_record;
};
