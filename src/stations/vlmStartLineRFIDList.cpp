/*
 * Keeps two start lists, current (0) and next (1), and fills in a time's athlete from them by RFID
 * or by index. Each list is a grid plus a parallel list of entries: grid row 0 holds the headings,
 * and row r belongs to entry r - 1, so whatever changes one must change the other. A web set
 * replaces a whole list, an app adds single entries, and both end in a sort by index. Lookups read
 * the entries, while sorting and the check for a taken index read the cell texts.
 */
#include "stations/vlmStartLineRFIDList.h"

#include "stations/vlmStationMessages.h"
#include "race/RecordChangeMarks.h"

#include <QHeaderView>
#include <QShowEvent>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

TvlmStartLineRFIDListForm *vlmStartLineRFIDListForm = nullptr;

namespace {

const QString ZeroGuid = QStringLiteral("00000000-0000-0000-0000-000000000000");

// The match is exact, including case. Any other name gives -1, on which both callers leave the
// lists alone.
int listOf(const QString &name)
{
    if (name == QLatin1String("CURRENT"))
        return 0;
    if (name == QLatin1String("NEXT"))
        return 1;
    return -1;
}

// The athlete text wins; first name and surname are joined only when it is empty.
QString nameOf(const s_member_data &m)
{
    return m.athlete.isEmpty() ? m.firstname + QLatin1Char(' ') + m.surname : m.athlete;
}

} // namespace

TvlmStartLineRFIDListForm::TvlmStartLineRFIDListForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("vlmStartLineRFIDListForm"));
    setWindowTitle(QStringLiteral("Start Line RFID List"));
    setMinimumSize(500, 500);
    resize(793, 500);
    auto *layout = new QVBoxLayout(this);
    TabControl = new QTabBar(this);
    TabControl->setObjectName(QStringLiteral("TabControl"));
    TabControl->addTab(QStringLiteral("Current"));
    TabControl->addTab(QStringLiteral("Next"));
    layout->addWidget(TabControl);
    // Both grids must exist before TabControlChange or ResetListGrid runs, as these use them
    // unchecked.
    for (QTableWidget **g : {&RFIDGrid, &RFIDNextGrid}) {
        *g = new QTableWidget(this);
        (*g)->setObjectName(g == &RFIDGrid ? QStringLiteral("RFIDGrid") : QStringLiteral("RFIDNextGrid"));
        (*g)->horizontalHeader()->hide();
        (*g)->verticalHeader()->hide();
        (*g)->verticalHeader()->setDefaultSectionSize(36);
        layout->addWidget(*g);
    }
    // Connected after the tabs are added, so the change raised by the first addTab does not reach
    // the handler while the grids are still missing. The direct call below sets the first
    // visibility instead.
    connect(TabControl, &QTabBar::currentChanged, this, &TvlmStartLineRFIDListForm::TabControlChange);
    ResetListGrid(0);
    ResetListGrid(1);
    TabControlChange();
    if (!vlmStartLineRFIDListForm)
        vlmStartLineRFIDListForm = this;
}

TvlmStartLineRFIDListForm::~TvlmStartLineRFIDListForm()
{
    if (vlmStartLineRFIDListForm == this)
        vlmStartLineRFIDListForm = nullptr;
}

void TvlmStartLineRFIDListForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimising, and
    // must not empty the lists.
    if (Shown || event->spontaneous())
        return;
    // The first show starts both lists afresh.
    Shown = true;
    ResetListGrid(0);
    ResetListGrid(1);
}

void TvlmStartLineRFIDListForm::TabControlChange()
{
    RFIDGrid->setVisible(TabControl->currentIndex() == 0);
    RFIDNextGrid->setVisible(TabControl->currentIndex() == 1);
}

// Leaves one row, the headings as ordinary cells, since the grid's own header is hidden. Entries
// are cleared with it to keep rows and entries in step.
void TvlmStartLineRFIDListForm::ResetListGrid(int list)
{
    QTableWidget *g = Grid(list);
    g->clear();
    g->setColumnCount(5);
    g->setRowCount(1);
    const QStringList headers{QStringLiteral("Index"), QStringLiteral("ID"), QStringLiteral("Name"),
                              QStringLiteral("AG"), QStringLiteral("RFID")};
    const int widths[] = {75, 75, 200, 80, 250};
    for (int c = 0; c < 5; ++c) {
        auto *item = new QTableWidgetItem(headers.at(c));
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        g->setItem(0, c, item);
        g->setColumnWidth(c, widths[c]);
    }
    Entries[list].clear();
}

// Splits at the first colon: "12:AB" gives 12 and "AB", "12" gives 12 and an empty RFID, "7:A:B"
// gives 7 and "A:B". An unreadable index gives -1, though rfid is still set; callers drop entries
// below 0.
qint32 TvlmStartLineRFIDListForm::SplitEntryText(const QString &text, QString &rfid)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString index = colon < 0 ? text : text.left(colon);
    rfid = colon < 0 ? QString() : text.mid(colon + 1);
    bool ok = false;
    const qint32 n = index.trimmed().toInt(&ok);
    return ok ? n : -1;
}

// The entry's member must be set, as it is dereferenced here. The row goes to the end, so the
// caller sorts afterwards.
void TvlmStartLineRFIDListForm::AppendRow(int list, const s_rfid_list_data_ptr &entry)
{
    QTableWidget *g = Grid(list);
    const int row = g->rowCount();
    g->insertRow(row);
    const s_member_data &m = *entry->member;
    const QStringList texts{QString::number(entry->index), m.membershipnumber, nameOf(m), m.agegroup + m.gender,
                            entry->rfid};
    for (int c = 0; c < 5; ++c) {
        auto *item = new QTableWidgetItem(texts.at(c));
        item->setTextAlignment(c == 2 || c == 4 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        g->setItem(row, c, item);
    }
    Entries[list].append(entry);
}

void TvlmStartLineRFIDListForm::SortByIndex(int list)
{
    QTableWidget *g = Grid(list);
    // Rows (cell texts as they stand, objects alongside) by their Index cell as a number.
    struct Row
    {
        QStringList texts;
        s_rfid_list_data_ptr entry;
        qint64 key;
    };
    // Texts and entries are taken out together, so that a row and its entry move as one.
    QList<Row> rows;
    for (int r = 1; r < g->rowCount(); ++r) {
        Row row;
        for (int c = 0; c < 5; ++c)
            row.texts << (g->item(r, c) ? g->item(r, c)->text() : QString());
        row.entry = Entries[list].value(r - 1);
        bool ok = false;
        // Compared as numbers, 9 comes before 10; as texts "10" would come first. An unreadable
        // cell gets -1 and sorts to the top.
        row.key = row.texts.first().toLongLong(&ok);
        if (!ok)
            row.key = -1;
        rows << row;
    }
    // A stable sort keeps rows with the same index in the order they were added.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.key < b.key; });
    Entries[list].clear();
    for (int r = 0; r < rows.size(); ++r) {
        // Only the texts move; the cells stay, and with them each column's alignment.
        for (int c = 0; c < 5; ++c)
            if (QTableWidgetItem *item = g->item(r + 1, c))
                item->setText(rows[r].texts.at(c));
        Entries[list].append(rows[r].entry);
    }
}

void TvlmStartLineRFIDListForm::LoadWebStartList(const s_start_line_data &set)
{
    const int list = listOf(set.EventType);
    if (list < 0)
        return;
    LastWebSet = set;
    // The old list goes even when no lane of the new set can be used.
    ResetListGrid(list);
    int listed = 0;
    for (const s_start_line_data::s_lane &lane : set.Lanes) {
        if (lane.MemberGuid.isEmpty() || lane.MemberGuid == ZeroGuid)
            continue;
        s_member_data_ptr member;
        if (vlmMemberDataForm) {
            // The guid is tried first, the membership number only when it finds nobody.
            member = vlmMemberDataForm->FindMemberByGuid(lane.MemberGuid);
            if (!member)
                member = vlmMemberDataForm->FindMemberByNumber(lane.MembershipNumber);
        }
        if (!member && !lane.MembershipNumber.isEmpty()) {
            // Named by its number only; the member store is left as it is.
            member =
                std::make_shared<s_member_data>(vlmMemberDataForm ? vlmMemberDataForm->BlankMember : s_member_data());
            member->membershipnumber = lane.MembershipNumber;
        }
        // Reached without a member when the lane has no membership number either.
        if (!member)
            continue;
        auto entry = std::make_shared<s_rfid_list_data>();
        entry->member = member;
        entry->index = SplitEntryText(lane.RFID, entry->rfid);
        if (entry->index < 0)
            continue;
        AppendRow(list, entry);
        ++listed;
    }
    SortByIndex(list);
    qCInfo(lcStations).noquote() << "start list" << set.EventType << "loaded from the web:" << listed << "entries";
}

void TvlmStartLineRFIDListForm::AddAppStartListEntry(const QString &listName, const QString &memberGuid,
                                                     const QString &entryText)
{
    const int list = listOf(listName);
    if (list < 0 || memberGuid.isEmpty() || memberGuid == ZeroGuid)
        return;
    const s_member_data_ptr member = vlmMemberDataForm ? vlmMemberDataForm->FindMemberByGuid(memberGuid) : nullptr;
    auto entry = std::make_shared<s_rfid_list_data>();
    entry->index = SplitEntryText(entryText, entry->rfid);
    if (member && entry->index >= 0) {
        QTableWidget *g = Grid(list);
        // Built from the parsed number, so "07:AB" is compared as "7", the form AppendRow writes
        // into the cell.
        const QString index = QString::number(entry->index);
        for (int r = 1; r < g->rowCount(); ++r)
            if (g->item(r, 0) && g->item(r, 0)->text() == index)
                return; // an entry is never replaced
        entry->member = member;
        AppendRow(list, entry);
    }
    SortByIndex(list);
}

// Gives the first match in index order. The pointer belongs to the list's entry and must not be
// kept past a reset or reload of that list.
const s_rfid_list_data *
TvlmStartLineRFIDListForm::Find(bool current, const std::function<bool(const s_rfid_list_data &)> &match) const
{
    for (const s_rfid_list_data_ptr &e : Entries[current ? 0 : 1])
        if (e && match(*e))
            return e.get();
    return nullptr;
}

// The caller may pass the record's own rfid by reference, as InstallStartLineApps does. The search
// must therefore be over before ApplyListMember overwrites that field. Without a match the record
// stays untouched.
bool TvlmStartLineRFIDListForm::FindByRFID(s_RFID_trigger_data &record, const QString &rfid, bool current) const
{
    const s_rfid_list_data *e = Find(current, [&rfid](const s_rfid_list_data &d) { return d.rfid == rfid; });
    if (!e)
        return false;
    ApplyListMember(e->member.get(), record);
    return true;
}

// The number is the entry's index in the start list, not a membership number. After a match the
// record's id holds the membership number, so a second call with that id would search for a
// different index.
bool TvlmStartLineRFIDListForm::FindByNumber(s_RFID_trigger_data &record, const QString &number, bool current) const
{
    bool ok = false;
    qint32 index = number.trimmed().toInt(&ok);
    if (!ok)
        index = -1;
    const s_rfid_list_data *e =
        index < 0 ? nullptr : Find(current, [index](const s_rfid_list_data &d) { return d.index == index; });
    if (!e)
        return false;
    ApplyListMember(e->member.get(), record);
    return true;
}

void TvlmStartLineRFIDListForm::ApplyListMember(const s_member_data *m, s_RFID_trigger_data &r)
{
    // Marked before the fields change, and also when there is no member to copy.
    RecordChangeMarks::mark(r);
    if (!m)
        return;
    r.guid = m->guid;
    r.rfid = m->rfid;
    r.id = m->membershipnumber;
    r.firstName = m->firstname;
    r.surname = m->surname;
    r.athlete = nameOf(*m);
    r.age = m->agegroup;
    r.gender = m->gender;
    r.club = m->club;
    r.agecheck = m->AgeCheck;
    r.course = m->Course;
    r.category = m->Category;
    bool ok = false;
    // Only a wave above 0 is taken: "3" gives 3, while "0", "-1" or an unreadable text gives 0.
    const int wave = m->WaveNo.text().toInt(&ok);
    r.waveNo = ok && wave > 0 ? quint32(wave) : 0;
}

// Makes the next list the current one, dropping the old current list, and leaves the next one
// empty.
void TvlmStartLineRFIDListForm::AdvanceStartLists()
{
    QTableWidget *next = RFIDNextGrid;
    RFIDGrid->clear();
    RFIDGrid->setRowCount(next->rowCount());
    RFIDGrid->setColumnCount(next->columnCount());
    for (int r = 0; r < next->rowCount(); ++r)
        for (int c = 0; c < next->columnCount(); ++c)
            if (const QTableWidgetItem *item = next->item(r, c))
                RFIDGrid->setItem(r, c, item->clone());
    Entries[0] = Entries[1];
    ResetListGrid(1);
}
