#pragma once

// The member spreadsheet written again after a change without holding the
// screen: a big centre's sheet takes a second and more to make. Its rows
// are made on the screen's thread in slices; the worker then writes the
// file (it first reads the file there for its kind and text encoding, which
// takes as long again).

#include "members/MemberSaveQueue.h"

#include <QStringList>

class TMemberFileWriter : public TMemberSaveQueue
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
        QString error;
    };
    // The write of the whole sheet, on the worker: it may touch nothing of
    // the program's there.
    using Write = std::function<Result(const QString &path, const QList<QStringList> &rows)>;
    TMemberFileWriter(QStringList header, Row row, Write write, QObject *parent = nullptr);
    // Makes what was asked before it goes.
    ~TMemberFileWriter() override;

  signals:
    void Written(const QString &path, bool ok, const QString &error, bool unread);

  private:
    struct Rows;
    std::shared_ptr<Job> newJob() const override;
    void started(const std::shared_ptr<Job> &job) override;
    void add(Job &job, const s_member_data &member) override;
    void made(const std::shared_ptr<Job> &job) override;
    void ended(Job &job) override;

    QStringList m_header;
    Row m_row;
    Write m_write;
};
