// The stadium panel: in and out counts per open reader (source) and section
// (club), with a total per source and the signed total of all below.

#include "racescreen/vlmDrovora.h"

#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "racescreen/RaceStadiumPanel.h"
#include "settings/vlmSettings.h"

#include <QTableWidget>

#include <cstdlib>

namespace {

// Where a row's count lives: section index and count index (-1 on a total row).
constexpr int SectionRole = Qt::UserRole;
constexpr int CountRole = Qt::UserRole + 1;

QTableWidgetItem *cell(const QString &text, const QColor &colour = Qt::black)
{
    auto *item = new QTableWidgetItem(text);
    item->setForeground(colour);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

void fillRows(QTableWidget *grid, const QList<s_stadium_section> &sections)
{
    grid->clearSpans();
    int rows = 0;
    for (const s_stadium_section &s : sections)
        rows += int(s.counts.size()) + 1;
    grid->setRowCount(rows);
    int row = 0;
    for (int si = 0; si < sections.size(); ++si) {
        const s_stadium_section &section = sections[si];
        const int first = row;
        for (int ci = 0; ci < section.counts.size(); ++ci, ++row) {
            const s_stadium_count &count = section.counts[ci];
            QTableWidgetItem *source = count.in ? cell(section.name + QStringLiteral(" - In"), QColor(0, 128, 0))
                                                : cell(section.name + QStringLiteral(" - Out"), QColor(255, 0, 0));
            source->setData(SectionRole, si);
            source->setData(CountRole, ci);
            grid->setItem(row, 0, source);
            grid->setItem(row, 1, cell(count.club));
            grid->setItem(row, 2, cell(QStringLiteral("0")));
        }
        QTableWidgetItem *source = cell(section.name);
        source->setData(SectionRole, si);
        source->setData(CountRole, -1);
        grid->setItem(row, 0, source);
        grid->setItem(row, 1, cell(QStringLiteral("Total")));
        grid->setItem(row, 2, cell(QStringLiteral("0")));
        ++row;
        if (row - first > 1)
            grid->setSpan(first, 0, row - first, 1);
    }
}

} // namespace

void TvlmDrovoraForm::BuildStadiumGrid()
{
    const int type = RaceType();
    if (type != 5 && type != 6)
        return;
    StadiumPanel->ResetGrids();
    StadiumSections.clear();

    QStringList clubs;
    if (vlmMemberDataForm) {
        for (int i = 0; i < int(vlmMemberDataForm->MemberList.size()); ++i)
            if (const s_member_data_ptr m = vlmMemberDataForm->GetMember(i); m && !clubs.contains(m->club))
                clubs << m->club;
    }
    const std::array<QString, 3> names{TRegForm->StadiumScannerDescription1, TRegForm->StadiumScannerDescription2,
                                       TRegForm->StadiumScannerDescription3};
    const std::array<bool, 3> ins{TRegForm->StadiumScannerIO1, TRegForm->StadiumScannerIO2,
                                  TRegForm->StadiumScannerIO3};
    int number = 0;
    for (int r = 1; r <= 3; ++r) {
        if (!vlmSettingsForm || !vlmSettingsForm->IsLongRangeReaderOpen(r))
            continue;
        ++number; // sources count the open readers only
        s_stadium_section section;
        section.name = names[size_t(r - 1)];
        for (const QString &club : clubs)
            section.counts << s_stadium_count{club, 0, ins[size_t(r - 1)], number};
        StadiumSections << section;
    }
    fillRows(StadiumPanel->StadiumGrid, StadiumSections);
    StadiumPanel->Recolour();
}

void TvlmDrovoraForm::UpdateStadiumGrid()
{
    QTableWidget *grid = StadiumPanel->StadiumGrid;
    int expected = 0;
    for (const s_stadium_section &s : StadiumSections)
        expected += int(s.counts.size()) + 1;
    // A club counted since the grid was built gets its row.
    if (grid->rowCount() != expected) {
        fillRows(grid, StadiumSections);
        StadiumPanel->Recolour();
    }
    const QStringList texts = StadiumCountTexts();
    for (int row = 0; row < grid->rowCount() && row < texts.size(); ++row)
        if (QTableWidgetItem *item = grid->item(row, 2))
            item->setText(texts[row]);
    if (QTableWidgetItem *total = StadiumPanel->StadiumTotalGrid->item(0, 2))
        total->setText(QString::number(StadiumTotal()));
}

QColor TvlmDrovoraForm::StadiumGridGetCellColor(int row, int col) const
{
    const QColor lightBlue(220, 230, 242);
    if (row == 0)
        return QColor();
    if (col != 0)
        return row % 2 == 1 ? lightBlue : QColor(Qt::white);
    const QTableWidgetItem *item = StadiumPanel->StadiumGrid->item(row - 1, 0);
    if (!item || item->data(CountRole).toInt() < 0)
        return Qt::white;
    const int si = item->data(SectionRole).toInt();
    const int ci = item->data(CountRole).toInt();
    if (si < 0 || si >= StadiumSections.size() || ci >= StadiumSections[si].counts.size())
        return Qt::white;
    return StadiumSections[si].counts[ci].source % 2 == 0 ? lightBlue : QColor(Qt::white);
}
