#pragma once

// The start lists the finish computer receives when the start line runs
// outside the race screen: CURRENT, the members of the race now being
// started, and NEXT, those of the race after it, each entry a start number
// with a member and a tag. While the screen shows, the race engine names
// tags and typed numbers from CURRENT; NEXT becomes CURRENT when the races
// advance.

#include "members/vlmMemberData.h"
#include "race/RaceData.h"
#include "web/vlmWebData.h"

#include <QWidget>

#include <memory>

class QTabBar;
class QTableWidget;

// The object of one list row: what lookups read (cell texts may be edited).
struct s_rfid_list_data
{
    s_member_data_ptr member;
    qint32 index = -1;
    QString rfid;
};
using s_rfid_list_data_ptr = std::shared_ptr<s_rfid_list_data>;

class TvlmStartLineRFIDListForm : public QWidget
{
    Q_OBJECT

  public:
    explicit TvlmStartLineRFIDListForm(QWidget *owner = nullptr);
    ~TvlmStartLineRFIDListForm() override;

    void LoadWebStartList(const s_start_line_data &set);
    void AddAppStartListEntry(const QString &listName, const QString &memberGuid, const QString &entryText);
    bool FindByRFID(s_RFID_trigger_data &record, const QString &rfid, bool current) const;
    bool FindByNumber(s_RFID_trigger_data &record, const QString &number, bool current) const;
    void AdvanceStartLists();
    static void ApplyListMember(const s_member_data *member, s_RFID_trigger_data &record);
    // "index:RFID": the index (-1 when it is no whole number) and the RFID.
    static qint32 SplitEntryText(const QString &text, QString &rfid);

    void ResetListGrid(int list);
    void TabControlChange();

    QTabBar *TabControl = nullptr;
    QTableWidget *RFIDGrid = nullptr;     // CURRENT
    QTableWidget *RFIDNextGrid = nullptr; // NEXT
    s_start_line_data LastWebSet;

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    QTableWidget *Grid(int list) const { return list == 0 ? RFIDGrid : RFIDNextGrid; }
    void AppendRow(int list, const s_rfid_list_data_ptr &entry);
    void SortByIndex(int list);
    const s_rfid_list_data *Find(bool current, const std::function<bool(const s_rfid_list_data &)> &match) const;

    // The row objects of each list, in row order (row 1 is entry 0).
    QList<s_rfid_list_data_ptr> Entries[2];
    bool Shown = false;
};

extern TvlmStartLineRFIDListForm *vlmStartLineRFIDListForm;
