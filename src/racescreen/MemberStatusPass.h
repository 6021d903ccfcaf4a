#pragma once

// The members' race statuses set over the member store's list and the race's
// records in slices of a few milliseconds of the screen's thread: in one
// turn, a big centre's pass held the race screen for tens of milliseconds.

#include "race/RaceData.h"
#include "stations/CheckedInKeys.h"

#include <QObject>

#include <functional>
#include <optional>

class TimeSlicer;
class TvlmMemberDataForm;

class TMemberStatusPass : public QObject
{
    Q_OBJECT
  public:
    explicit TMemberStatusPass(QObject *parent = nullptr);
    ~TMemberStatusPass() override;

    // The checked-in members' keys; none when nobody checked in.
    using CheckedIn = std::function<std::optional<TCheckedInSet>()>;
    // Every member "not checked in" (4) when some are checked in and the
    // member is not among them, else "DNS" (2); then each record's member
    // raced (1 when typed at the finish, else 0 unless already 1), a member
    // not checked in left so. The first slice is made before this returns,
    // the rest on later turns; a pass under way starts again, as it does
    // when the store's list or a member's key changes on the way (the
    // checked-in keys taken again then). `Done` is called in the slice that
    // ends the pass.
    void Start(TvlmMemberDataForm *store, CheckedIn checkedIn, TriggerList records);
    // What is left made now.
    void Finish();
    // The pass under way dropped, `Done` not called.
    void Cancel();
    bool Running() const { return m_store != nullptr; }
    // Members marked "not checked in" by the last pass.
    int NotCheckedIn() const { return m_notCheckedIn; }
    std::function<void()> Done;

    // The slicing, for a test that makes the slices small.
    TimeSlicer &Slicer() const { return *m_slicer; }

  private:
    // Up to `count` members and records; true when the pass is whole.
    bool step(qsizetype count);
    void ended();
    TimeSlicer *m_slicer = nullptr;
    TvlmMemberDataForm *m_store = nullptr;
    CheckedIn m_checkedInNow;
    std::optional<TCheckedInSet> m_checkedIn;
    TriggerList m_records;
    // The store's list the members so far were passed in; another list (a
    // new one taken in, a member added or its key edited) starts again.
    const void *m_listData = nullptr;
    qsizetype m_listSize = 0;
    quint64 m_listChanges = 0;
    qsizetype m_member = 0;
    qsizetype m_record = 0;
    int m_notCheckedIn = 0;
};
