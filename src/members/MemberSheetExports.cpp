/*
 * Holds each export until its statuses are settled and the sheet's own save is no longer pending,
 * then gives it a writer of its own. Both events lead to startReady(), which starts whatever has
 * become ready. A writer's end takes the export off the list, emits Written and then calls the
 * export's callback. Finish() forces both conditions and completes the writers in turn.
 */
#include "members/MemberSheetExports.h"

#include <QPointer>

#include <algorithm>

TMemberSheetExports::TMemberSheetExports(TMemberFileWriter *sheetSaves, NewWriter newWriter, QObject *parent)
    : QObject(parent), m_sheetSaves(sheetSaves), m_newWriter(std::move(newWriter))
{
    // Queued: the sheet's queue may start its next ask in the same turn.
    connect(m_sheetSaves, &TMemberFileWriter::Written, this, &TMemberSheetExports::startReady, Qt::QueuedConnection);
}

TMemberSheetExports::~TMemberSheetExports()
{
    Finish();
}

void TMemberSheetExports::Export(const QString &path, Done done)
{
    auto asked = std::make_shared<Asked>();
    asked->path = path;
    asked->done = std::move(done);
    m_exports.push_back(asked);
    // Held weakly, as the call may come after this object has gone or after Finish() has already
    // written the export.
    auto settled = [self = QPointer<TMemberSheetExports>(this), weak = std::weak_ptr<Asked>(asked)] {
        const std::shared_ptr<Asked> asked = weak.lock();
        if (!self || !asked)
            return;
        asked->settled = true;
        self->startReady();
    };
    if (WhenStatusesSettled)
        WhenStatusesSettled(std::move(settled));
    else
        settled();
}

void TMemberSheetExports::startReady()
{
    // Nothing is lost by returning: the sheet writer's Written signal calls this again.
    if (m_sheetSaves->Pending())
        return;
    for (const std::shared_ptr<Asked> &asked : m_exports) {
        // A set writer marks an export already started, so repeated calls do not start it twice.
        if (asked->settled && !asked->writer)
            start(asked);
    }
}

void TMemberSheetExports::start(const std::shared_ptr<Asked> &asked)
{
    asked->writer = m_newWriter(this);
    connect(asked->writer, &TMemberFileWriter::Written, this,
            [this, weak = std::weak_ptr<Asked>(asked)](const QString &path, bool ok, const QString &error, bool unread) {
                // This local pointer keeps the export alive after its removal from the list, so
                // that its callback can still be called.
                const std::shared_ptr<Asked> asked = weak.lock();
                if (!asked)
                    return;
                m_exports.remove(asked);
                // The writer is still emitting its signal here, so it must not be deleted on the
                // spot.
                asked->writer->deleteLater();
                emit Written(path, ok, error, unread);
                if (asked->done)
                    asked->done(ok);
            });
    asked->writer->Ask(asked->path, Members ? Members() : QList<std::shared_ptr<s_member_data>>());
}

void TMemberSheetExports::Finish()
{
    if (m_exports.empty())
        return;
    const bool waiting = std::any_of(m_exports.cbegin(), m_exports.cend(),
                                     [](const std::shared_ptr<Asked> &asked) { return !asked->settled; });
    if (waiting && SettleStatuses)
        SettleStatuses();
    // Without a race screen to make the pass (or gone meanwhile) the
    // statuses stand as they are.
    for (const std::shared_ptr<Asked> &asked : m_exports)
        asked->settled = true;
    // The sheet's save goes first; while it is pending, startReady() would start nothing.
    m_sheetSaves->Finish();
    startReady();
    // A copy: each write's end takes its export off the list.
    const std::list<std::shared_ptr<Asked>> started = m_exports;
    for (const std::shared_ptr<Asked> &asked : started) {
        if (asked->writer)
            asked->writer->Finish();
    }
}
