#pragma once

// The member file exported by hand, made as the sheet's automatic save is:
// rows in slices on the screen's thread, the file written on a worker (a big
// centre's export held the screen most of a second). Each export is a write
// of its own, started once the members' race statuses it carries are whole
// (a pass the race screen has due is waited for, not made on the spot) and
// the automatic save of the centre's sheet asked before it has landed (an
// export may name that very file).

#include "members/MemberFileWriter.h"

#include <functional>
#include <list>
#include <memory>

class TMemberSheetExports : public QObject
{
    Q_OBJECT
  public:
    using Done = std::function<void(bool written)>;
    using NewWriter = std::function<TMemberFileWriter *(QObject *parent)>;
    TMemberSheetExports(TMemberFileWriter *sheetSaves, NewWriter newWriter, QObject *parent = nullptr);
    // Makes every export asked before it goes.
    ~TMemberSheetExports() override;

    // Runs its argument once the statuses are whole: now, or after a pass due.
    std::function<void(std::function<void()>)> WhenStatusesSettled;
    // Makes a pass due now.
    std::function<void()> SettleStatuses;
    // The members written, as they stand when the export starts.
    std::function<QList<std::shared_ptr<s_member_data>>()> Members;

    // `done` follows Written, on the screen's thread.
    void Export(const QString &path, Done done);
    bool Pending() const { return !m_exports.empty(); }
    // Makes every export asked now, on this thread: each is written (or has
    // failed) when it returns.
    void Finish();

  signals:
    void Written(const QString &path, bool ok, const QString &error, bool unread);

  private:
    struct Asked
    {
        QString path;
        Done done;
        bool settled = false;
        TMemberFileWriter *writer = nullptr;
    };
    void startReady();
    void start(const std::shared_ptr<Asked> &asked);

    TMemberFileWriter *const m_sheetSaves;
    NewWriter m_newWriter;
    std::list<std::shared_ptr<Asked>> m_exports;
};
