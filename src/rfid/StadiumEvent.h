#pragma once

// The counting of the stadium screen without its widgets: live counters, the
// tags inside, the reads since the last minute roll-up, the live list, and
// the event's files List.csv and Overview.csv in the event's folder.

#include "rfid/StadiumListModel.h"

#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QSet>
#include <QString>

#include <array>
#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcStadium)

// One read.
struct s_tag
{
    qint32 Slot = -1;       // reader slot 0 to 7, -1 for a radio unit's read
    qint32 UnitSerial = -1; // the radio unit's serial, -1 for a reader slot
    QString Date;
    QString Time; // "hh:mm:ss.zzz"
    QString Tag;
};

// The member fields the list and the export show.
struct s_stadium_tag_member
{
    QString ID, PostCode, Age, Gender;
};

class TStadiumEvent
{
  public:
    // Indexes of Counts.
    enum { NorthIn = 0, NorthOut = 1, SouthIn = 2, SouthOut = 3, WirelessIn = 8, WirelessOut = 9, CountSize = 11 };

    static const QByteArray ListHeader;
    static const QByteArray OverviewHeader;

    std::array<qint32, CountSize> Counts{};
    QSet<QString> InsideTags;
    QList<s_tag> PendingReads;
    qint16 LastMinute = 0;
    bool Running = false;
    bool Busy = false;

    QString EventName;
    QString EventFolder;
    QString OverviewFileName;
    QString ListFileName;
    QString UnitsFileName;

    TStadiumListModel List;

    // The member of a tag; false when there is none. Unset: no member.
    std::function<bool(const QString &tag, s_stadium_tag_member &member)> FindMember;
    // A chart point of a roll-up or of a loaded Overview.csv row.
    std::function<void(const QString &label, int accumulative, int ins, int outs)> OnChartPoint;
    std::function<void()> OnChartsCleared;

    // "Current Accumulative".
    int CurrentAccumulative() const { return int(InsideTags.size()); }
    int InTotal() const { return Counts[NorthIn] + Counts[SouthIn] + Counts[WirelessIn]; }
    int OutTotal() const { return Counts[NorthOut] + Counts[SouthOut] + Counts[WirelessOut]; }

    // "North"/"South" and "In"/"Out" of a reader slot.
    static void GetSlotSourceAndDirection(int slot, QString &source, QString &direction);
    // 0 North In, 1 North Out, 2 South In, 3 South Out, -1 anything else.
    static int GetSectionIndex(const QString &source, const QString &direction);
    // The data folder of every stadium file; created.
    static QString StadiumFolder();
    // The folder name of an event name; empty when the name cannot be one
    // (nothing left, ".", ".."), so that no path of it leaves the stadium folder.
    static QString EventFolderName(const QString &eventName);

    // Counts a read made at `at`: `read` carries the slot or the unit serial
    // and the tag; `source` and `direction` are those of its slot or unit.
    void ProcessRead(s_tag read, const QString &source, const QString &direction, const QDateTime &at);
    void UpdateInsideTags(const QString &tag, int section);

    // The 10 ms tick: a roll-up when counting runs and the minute changed.
    void MinuteTick(const QDateTime &now);
    void RollUpMinute(const QDateTime &now);

    // Rolls up, then empties counters, inside set, charts and list and
    // points the paths at `EventName`'s folder.
    void ResetCounts(const QDateTime &now);
    // Points the paths at the folder of `EventName`; false, with nothing
    // changed, when the name cannot be a folder name.
    bool SetEventPaths();
    // Rebuilds the charts, the list, counters and inside set from the
    // event's Overview.csv and List.csv (each created with its header when
    // missing).
    void LoadEventFiles();
    // Deletes the event's Overview.csv and List.csv (Units.csv stays).
    void DeleteEventFiles();

    // Fills the member columns of every list row whose tag has a member.
    void RefreshMemberColumns();

  private:
    // The roll-up itself, busy or not.
    void RollUp(const QDateTime &now);
    bool lookUp(const QString &tag, s_stadium_tag_member &member) const;
    bool appendLine(const QString &path, const QByteArray &header, const QByteArray &line) const;
};
