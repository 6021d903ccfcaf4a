#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QString>

#include "members/vlmMemberData.h"
#include "race/RaceData.h"

class QAction;
class QMenu;
class QPoint;
class QWidget;
class TvlmConsolidatedGrid;
struct s_member_group;

// What the time menu asks of the race: the edits it offers are the
// engine's, reached through the race screen.
class RaceTimeMenuHost
{
  public:
    virtual ~RaceTimeMenuHost() = default;
    // The screen the menu opens over.
    virtual QWidget *Screen() = 0;
    virtual bool IsCurrentRecord(const TriggerRef &record) const = 0;
    virtual bool DeleteTimeRecord(const TriggerRef &record) = 0;
    // Each returns the record it changed, or none.
    virtual TriggerRef SetTimeStatus(const TriggerRef &record, const s_member_data &member, quint32 source, quint32 lap,
                                     const QString &status) = 0;
    virtual TriggerRef AddTimeForMember(const TriggerRef &record, const s_member_data &member, quint32 source,
                                        quint32 lap, quint32 time) = 0;
    virtual bool EditTime(const TriggerRef &record, quint32 time) = 0;
    // A record a move made: into the CURRENT race as a manual time.
    virtual void InsertMovedRecord(const TriggerRef &record) = 0;
    virtual QList<s_member_group> &MemberGroups() = 0;
    // An edit of a listed record, through the engine that keeps its places.
    virtual void EditTimeRecord(const TriggerRef &record, const std::function<void(s_RFID_trigger_data &)> &change) = 0;
    // After a move: the backup, the race's times and the grid.
    virtual void TimesMoved() = 0;
    // The consolidated lap grid (none before it is made) and whether it is
    // the shown view.
    virtual TvlmConsolidatedGrid *ConsolidatedGrid() = 0;
    virtual bool ConsolidatedShown() const = 0;
    virtual void BuildConsolidatedGrid() = 0;
};

// The race screen's time menu: add, edit, move and delete a member's time
// and set its status, for the record or empty place the grid it was opened
// from names.
class RaceTimeMenu : public QObject
{
  public:
    RaceTimeMenu(RaceTimeMenuHost &host, QObject *parent);

    // The race grid's right click: only "Edit Time" is offered there.
    void RaceGridTimeMenu(const TriggerRef &record, quint32 source, quint32 lap, const QString &title,
                          const QPoint &globalPos);
    // A lap column cell of the consolidated grid, the subject already set.
    void LapCellTimeMenu(const QPoint &globalPos);
    void CreateTimeMenu();
    void DeleteTimeMenuClick();
    void StatusMenuClick(const QString &status);
    void AddTimeMenuClick();
    void EditTimeMenuClick();
    void MoveTimeMenuClick();

    // The menu's subject, set by the grid that opened it.
    TriggerRef MenuRecord;
    s_member_data_ptr MenuMember;
    quint32 MenuSource = 0;
    quint32 MenuLap = 0;
    QString MenuTitle;
    QMenu *PopupMenu = nullptr;
    QAction *TitleMenu = nullptr;
    QAction *N1 = nullptr;
    QAction *DeleteTimeMenu = nullptr;
    QAction *AddTimeMenu = nullptr;
    QAction *EditTimeMenu = nullptr;
    QAction *MoveTimeMenu = nullptr;
    QList<QAction *> StatusMenuItems; // "Set to " + each result status

  private:
    // A change through the menu shows in the consolidated grid at once.
    void RebuildConsolidated();

    RaceTimeMenuHost &m_host;
};
