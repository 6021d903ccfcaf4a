/*
 * Turns queued members into spreadsheet rows, header first, then hands path and rows to the write
 * callback on a worker and emits its result as Written.
 */
#include "members/MemberFileWriter.h"

#include "members/vlmMemberData.h"

#include <utility>

struct TMemberFileWriter::Rows : Job
{
    QList<QStringList> rows;
    // The worker's, read after it was joined.
    Result result;
};

TMemberFileWriter::TMemberFileWriter(QStringList header, Row row, Write write, QObject *parent)
    : TMemberSaveQueue(parent), m_header(std::move(header)), m_row(std::move(row)), m_write(std::move(write))
{
}

TMemberFileWriter::~TMemberFileWriter()
{
    // Called here because in the base destructor the overrides, m_row and m_write would already be
    // gone.
    Finish();
}

std::shared_ptr<TMemberSaveQueue::Job> TMemberFileWriter::newJob() const
{
    return std::make_shared<Rows>();
}

void TMemberFileWriter::started(const std::shared_ptr<Job> &job)
{
    auto &rows = static_cast<Rows &>(*job);
    // One more for the header: 500 members reserve 501 rows.
    rows.rows.reserve(rows.list.size() + 1);
    rows.rows.append(m_header);
}

void TMemberFileWriter::add(Job &job, const s_member_data &member)
{
    static_cast<Rows &>(job).rows.append(m_row(member));
}

void TMemberFileWriter::made(const std::shared_ptr<Job> &job)
{
    auto &rows = static_cast<Rows &>(*job);
    // The lambda holds plain references, so the job and this writer must outlive the worker.
    startWorker(job, [this, &rows] {
        rows.result = m_write(rows.path, rows.rows);
        rows.rows = {};
    });
}

void TMemberFileWriter::ended(Job &job)
{
    const auto &rows = static_cast<Rows &>(job);
    emit Written(rows.path, rows.result.written, rows.result.error, rows.result.unread);
}
