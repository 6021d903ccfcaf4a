/*
 * Offers the edits of one lap time and passes the chosen one to the race through the host. The
 * subject is the record, member, source and lap in the public fields: RaceGridTimeMenu fills them
 * itself, while LapCellTimeMenu expects its caller to have done so. The menu is built once, and
 * each opening sets which items are visible. Since popup() does not wait, the click handlers read
 * the subject from the fields later. After a change the consolidated grid is rebuilt if it is the
 * shown view.
 */
#include "racescreen/RaceTimeMenu.h"

#include "core/SharedHelpers.h"
#include "race/RaceEngineRecords.h"
#include "race/RaceTimes.h"
#include "racescreen/ConsolidatedGridModel.h"
#include "racescreen/vlmAddTime.h"
#include "racescreen/vlmDrovoraConsolidatedGrid.h"
#include "racescreen/vlmMoveTime.h"

#include <QAction>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>

namespace {

// The member's name as the menu's questions use it.
QString MenuMemberName(const TriggerRef &record, const s_member_data_ptr &member)
{
    // The member's own name comes first, then the name stored in the record, then a number.
    if (member && !(member->firstname + member->surname).isEmpty())
        return member->firstname + QLatin1Char(' ') + member->surname;
    if (record && !record->athlete.isEmpty())
        return record->athlete;
    // The record's id is used only when there is no member. A number 12 gives "Member #12", an
    // empty one "Unknown Member".
    const QString id = member ? member->membershipnumber : record ? record->id : QString();
    return id.isEmpty() ? QStringLiteral("Unknown Member") : QStringLiteral("Member #") + id;
}

} // namespace

RaceTimeMenu::RaceTimeMenu(RaceTimeMenuHost &host, QObject *parent) : QObject(parent), m_host(host) {}

void RaceTimeMenu::RebuildConsolidated()
{
    // A grid that is not the shown view is left as it is.
    if (m_host.ConsolidatedShown())
        m_host.BuildConsolidatedGrid();
}

void RaceTimeMenu::CreateTimeMenu()
{
    // Later openings reuse the same menu and actions, so no status item is added twice.
    if (PopupMenu)
        return;
    PopupMenu = new QMenu(m_host.Screen());
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    TitleMenu = PopupMenu->addAction(QString());
    TitleMenu->setObjectName(QStringLiteral("TitleMenu"));
    // Disabled because it serves as a heading and has no handler.
    TitleMenu->setEnabled(false);
    N1 = PopupMenu->addSeparator();
    DeleteTimeMenu = PopupMenu->addAction(QStringLiteral("Delete time"), this, &RaceTimeMenu::DeleteTimeMenuClick);
    AddTimeMenu = PopupMenu->addAction(QStringLiteral("Add Time"), this, &RaceTimeMenu::AddTimeMenuClick);
    EditTimeMenu = PopupMenu->addAction(QStringLiteral("Edit Time"), this, &RaceTimeMenu::EditTimeMenuClick);
    MoveTimeMenu = PopupMenu->addAction(QStringLiteral("Move Time"), this, &RaceTimeMenu::MoveTimeMenuClick);
    QStringList statuses;
    FillResultStatusList(&statuses);
    for (const QString &status : statuses) {
        // The status is captured by value, since the list it comes from is gone when the item is
        // clicked.
        QAction *item =
            PopupMenu->addAction(QStringLiteral("Set to ") + status, this, [this, status] { StatusMenuClick(status); });
        // LapCellTimeMenu compares this plain status with the record's, without taking the label
        // apart.
        item->setData(status);
        StatusMenuItems << item;
    }
}

void RaceTimeMenu::RaceGridTimeMenu(const TriggerRef &record, quint32 source, quint32 lap, const QString &title,
                                    const QPoint &globalPos)
{
    MenuRecord = record;
    // A null record gives a null member, and the handlers cope with both.
    MenuMember = MenuRecord ? FindMemberOfTrigger(*MenuRecord) : nullptr;
    MenuSource = source;
    MenuLap = lap;
    MenuTitle = title;
    CreateTimeMenu();
    // Hides the heading, the separator and the status items too. LapCellTimeMenu sets the
    // visibility of every item again, so nothing carries over to its menu.
    for (QAction *item : PopupMenu->actions())
        item->setVisible(item == EditTimeMenu);
    PopupMenu->popup(globalPos);
}

void RaceTimeMenu::DeleteTimeMenuClick()
{
    // The race may have moved on while the menu was open, so the record is deleted only if it
    // still belongs to the current race.
    if (MenuRecord && m_host.IsCurrentRecord(MenuRecord))
        m_host.DeleteTimeRecord(MenuRecord);
    RebuildConsolidated();
}

void RaceTimeMenu::StatusMenuClick(const QString &status)
{
    // The known member is preferred, then the details held in the record; with neither, a default
    // member is passed on.
    s_member_data member;
    if (MenuMember)
        member = *MenuMember;
    else if (MenuRecord)
        TriggerToMemberData(*MenuRecord, member);
    // A record made here stays the menu's subject.
    if (TriggerRef changed = m_host.SetTimeStatus(MenuRecord, member, MenuSource, MenuLap, status))
        MenuRecord = changed;
    RebuildConsolidated();
}

void RaceTimeMenu::AddTimeMenuClick()
{
    if (!vlmAddTimeForm)
        return;
    // The dialog writes its answer into this variable. It starts at 0, and 0 afterwards means no
    // time was given, so nothing is added.
    quint32 time = 0;
    vlmAddTimeForm->ShowAddTime(time, QStringLiteral("Add new time for ") + MenuMemberName(MenuRecord, MenuMember));
    if (time == 0)
        return;
    s_member_data member;
    if (MenuMember)
        member = *MenuMember;
    else if (MenuRecord)
        TriggerToMemberData(*MenuRecord, member);
    TvlmConsolidatedGrid *grid = m_host.ConsolidatedGrid();
    const bool shown = m_host.ConsolidatedShown();
    QModelIndex corner;
    // Taken before the time is added, as the rebuild can change the rows and columns. The point
    // lies 5 pixels inside the lower right corner, and the index is invalid if no cell is there.
    // The row and column are later limited to the last ones of the rebuilt grid.
    if (shown && grid)
        corner = grid->indexAt(QPoint(grid->viewport()->width() - 5, grid->viewport()->height() - 5));
    // An empty place gets its record here, and keeping it lets later actions work on that record.
    if (TriggerRef changed = m_host.AddTimeForMember(MenuRecord, member, MenuSource, MenuLap, time))
        MenuRecord = changed;
    if (!shown || !grid)
        return;
    m_host.BuildConsolidatedGrid();
    // The cell that was at the corner stays in sight.
    if (corner.isValid())
        grid->scrollTo(grid->model()->index(std::min(corner.row(), grid->model()->rowCount() - 1),
                                            std::min(corner.column(), grid->model()->columnCount() - 1)),
                       QAbstractItemView::PositionAtBottom);
}

void RaceTimeMenu::EditTimeMenuClick()
{
    if (!vlmAddTimeForm || !MenuRecord)
        return;
    const quint32 old = MenuRecord->time;
    quint32 time = old;
    // The milliseconds are split for the input fields: 3723456 gives 1 hour, 2 minutes, 3 seconds
    // and 456 milliseconds.
    vlmAddTimeForm->ShowEditTime(
        time, QStringLiteral("Edit ") + MenuMemberName(MenuRecord, MenuMember) + QStringLiteral(" time"),
        int(old / 3600000 % 60), int(old / 60000 % 60), int(old / 1000 % 60), int(old % 1000));
    // An unchanged time makes no edit, and the grid is rebuilt only when the host reports success.
    if (time != old && m_host.EditTime(MenuRecord, time))
        RebuildConsolidated();
}

void RaceTimeMenu::MoveTimeMenuClick()
{
    if (!vlmMoveTimeForm || !MenuRecord)
        return;
    // Hands the dialog a way to change records that goes through the host, so that the engine can
    // keep its places in step.
    vlmMoveTimeForm->EditRecord = [this](const TriggerRef &r, const std::function<void(s_RFID_trigger_data &)> &change) {
        m_host.EditTimeRecord(r, change);
    };
    const TriggerRef moved = MenuRecord;
    // The time before the move is needed below to tell a record that was emptied from one that had
    // no time to begin with.
    const quint32 movedTime = moved->time;
    if (!vlmMoveTimeForm->ShowMoveTime(moved, m_host.MemberGroups()))
        return;
    // A record whose time went elsewhere is no passing of its member: it
    // leaves the race, so that it takes no lap, place, ticket or upload row.
    if (movedTime != 0 && moved->time == 0 && m_host.IsCurrentRecord(moved)) {
        m_host.DeleteTimeRecord(moved);
        // Drops the menu's hold on the deleted record, so that later actions do not act on it.
        MenuRecord.reset();
    }
    // A time moved into an empty place is a new record of the chosen member.
    for (const TriggerRef &r : vlmMoveTimeForm->NewRecords) {
        if (s_member_data_ptr member = FindMemberOfTrigger(*r)) {
            // The chosen member's details are copied before the record is inserted; if no member
            // is found, the record keeps those it has.
            r->guid = member->guid;
            r->firstName = member->firstname;
            r->surname = member->surname;
            r->age = member->agegroup;
            r->club = member->club;
        }
        r->status = QStringLiteral("OK");
        r->type = TRIGGER_MANUAL;
        m_host.InsertMovedRecord(r);
    }
    // The form outlives this call, so records left in the list could be inserted again by the next
    // move.
    vlmMoveTimeForm->NewRecords.clear();
    // Called once, after the deletion and all insertions, so that it works on the finished set of
    // records.
    m_host.TimesMoved();
    RebuildConsolidated();
}

void RaceTimeMenu::LapCellTimeMenu(const QPoint &globalPos)
{
    QString who;
    // A record decides the name alone: if it has neither athlete nor id, the member is not
    // consulted and the title says "Unknown Member's".
    if (MenuRecord) {
        if (!MenuRecord->athlete.isEmpty())
            who = MenuRecord->athlete + QStringLiteral("'s");
        else if (!MenuRecord->id.isEmpty())
            who = QStringLiteral("Member #") + MenuRecord->id + QStringLiteral("'s");
    } else if (MenuMember) {
        if (!MenuMember->firstname.isEmpty())
            who = MenuMember->firstname + QStringLiteral("'s");
        else if (!MenuMember->membershipnumber.isEmpty())
            who = QStringLiteral("Member #") + MenuMember->membershipnumber + QStringLiteral("'s");
    }
    if (who.isEmpty())
        who = QStringLiteral("Unknown Member's");
    // Member 12 at source 2, lap 3 reads "Member #12's checkpoint 2 lap 3"; source 0 reads "local"
    // instead.
    MenuTitle =
        who +
        (MenuSource == 0 ? QStringLiteral(" local") : QStringLiteral(" checkpoint ") + QString::number(MenuSource)) +
        QStringLiteral(" lap ") + QString::number(MenuLap);

    CreateTimeMenu();
    TitleMenu->setText(QStringLiteral("Options for ") + MenuTitle + QStringLiteral(" time:"));
    TitleMenu->setVisible(true);
    N1->setVisible(true);
    // A record can exist without a time. It then offers Add and Delete but not Edit or Move, while
    // an empty place offers only Add and the statuses.
    const bool timed = MenuRecord && MenuRecord->time != 0;
    AddTimeMenu->setVisible(!timed);
    EditTimeMenu->setVisible(timed);
    MoveTimeMenu->setVisible(timed);
    DeleteTimeMenu->setVisible(MenuRecord != nullptr);
    for (QAction *item : StatusMenuItems) {
        const QString status = item->data().toString();
        // The status the record already has is not offered, and "OK" is offered only where there
        // is a time.
        bool shown = !MenuRecord || MenuRecord->status != status;
        if (status == QStringLiteral("OK") && !timed)
            shown = false;
        item->setVisible(shown);
    }
    PopupMenu->popup(globalPos);
}
