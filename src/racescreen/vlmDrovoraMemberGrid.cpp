#include "racescreen/vlmDrovoraMemberGrid.h"

#include "core/Registry.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

const QColor TvlmMemberGrid::HighlightColour = QColor(168, 218, 245);
const QColor TvlmMemberGrid::MatchColour = QColor(75, 172, 198);

namespace {

// Draws a cell's text with every occurrence of the search text marked.
class MatchDelegate : public QStyledItemDelegate
{
  public:
    explicit MatchDelegate(TvlmMemberGrid *grid) : QStyledItemDelegate(grid), Grid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString text = index.data().toString();
        const QString match = Grid->SearchText();
        if (match.isEmpty() || !text.contains(match, Qt::CaseInsensitive)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.text.clear();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, option.widget);
        painter->save();
        const QRect area = option.rect.adjusted(3, 0, -3, 0);
        const QFontMetrics metrics(option.font);
        int x = area.left();
        qsizetype from = 0;
        while (from < text.size()) {
            const qsizetype hit = text.indexOf(match, from, Qt::CaseInsensitive);
            const qsizetype end = hit < 0 ? text.size() : hit;
            const QString before = text.mid(from, end - from);
            painter->setPen(option.palette.color(QPalette::Text));
            painter->drawText(QRect(x, area.top(), area.right() - x, area.height()), Qt::AlignVCenter, before);
            x += metrics.horizontalAdvance(before);
            if (hit < 0)
                break;
            const QString part = text.mid(hit, match.size());
            const int w = metrics.horizontalAdvance(part);
            painter->fillRect(QRect(x, area.top() + 2, w, area.height() - 4), TvlmMemberGrid::MatchColour);
            painter->setPen(Qt::white);
            painter->drawText(QRect(x, area.top(), w + 1, area.height()), Qt::AlignVCenter, part);
            x += w;
            from = hit + match.size();
        }
        painter->restore();
    }

  private:
    TvlmMemberGrid *Grid;
};

QString MemberName(const s_member_data &m)
{
    if (!m.athlete.isEmpty())
        return m.athlete;
    if (m.surname.isEmpty())
        return m.firstname;
    if (m.firstname.isEmpty())
        return m.surname;
    return m.firstname + QLatin1Char(' ') + m.surname;
}

} // namespace

TvlmMemberGrid::TvlmMemberGrid(QWidget *parent) : QTableWidget(parent)
{
    setColumnCount(2);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The race grid's editor keeps the keyboard while the list is open.
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setItemDelegate(new MatchDelegate(this));
    hide();
}

void TvlmMemberGrid::FillMemberGrid(const QString &ageChoice, const QString &genderChoice)
{
    ClearMemberRowColours();
    FShown.clear();
    FHighlighted = -1;
    clearContents();
    setRowCount(0);
    setColumnCount(2);
    verticalHeader()->setDefaultSectionSize(DefaultRowHeight);
    if (!vlmMemberDataForm)
        return;
    const bool filter = TRegForm && TRegForm->ShowAgeGender;
    QList<s_member_data_ptr> members;
    for (const s_member_data_ptr &m : vlmMemberDataForm->MemberList) {
        if (!m)
            continue;
        if (filter && ((!ageChoice.isEmpty() && m->agegroup != ageChoice) ||
                       (!genderChoice.isEmpty() && m->gender != genderChoice)))
            continue;
        members.append(m);
    }
    setRowCount(int(members.size()));
    for (int row = 0; row < members.size(); ++row) {
        auto *number = new QTableWidgetItem(members[row]->membershipnumber);
        number->setData(Qt::UserRole, QVariant::fromValue(members[row]));
        setItem(row, 0, number);
        setItem(row, 1, new QTableWidgetItem(MemberName(*members[row])));
    }
    resizeColumnToContents(0);
    setColumnWidth(1, std::max(width() - columnWidth(0), 40));
}

bool TvlmMemberGrid::SearchMemberGrid(const QString &text)
{
    ClearMemberRowColours();
    FHighlighted = -1;
    FShown.clear();
    FSearchText = text;
    if (text.isEmpty()) {
        HideMemberGrid();
        return false;
    }
    const int ignore = TRegForm ? std::max<qint32>(TRegForm->IDLookupIgnore, 0) : 0;
    for (int row = 0; row < rowCount(); ++row) {
        QString id = item(row, 0) ? item(row, 0)->text() : QString();
        id = id.size() <= ignore ? QString() : id.mid(ignore);
        const QString name = item(row, 1) ? item(row, 1)->text() : QString();
        const bool keep = id == text || name.contains(text, Qt::CaseInsensitive);
        setRowHidden(row, !keep);
        if (keep)
            FShown.append(row);
    }
    if (FShown.isEmpty()) {
        HideMemberGrid();
        return false;
    }
    setFixedHeight(DefaultRowHeight * int(std::min<qsizetype>(FShown.size(), 5)));
    viewport()->update();
    return true;
}

void TvlmMemberGrid::ShowMemberGrid(const QRect &cell)
{
    if (isVisible())
        return;
    move(cell.left(), cell.bottom() + 1);
    setFixedWidth(cell.width());
    setColumnWidth(1, std::max(cell.width() - columnWidth(0), 40));
    ClearMemberRowColours();
    show();
    raise();
}

void TvlmMemberGrid::HideMemberGrid()
{
    hide();
}

void TvlmMemberGrid::HighlightMemberRow(int row)
{
    FHighlighted = row >= 0 && row < FShown.size() ? row : -1;
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < 2; ++c)
            if (QTableWidgetItem *cell = item(r, c))
                cell->setBackground(FHighlighted >= 0 && r == FShown[FHighlighted] ? QBrush(HighlightColour)
                                                                                   : QBrush(Qt::white));
    viewport()->update();
}

void TvlmMemberGrid::ClearMemberRowColours()
{
    const int highlighted = FHighlighted;
    HighlightMemberRow(-1);
    FHighlighted = highlighted;
}

s_member_data_ptr TvlmMemberGrid::MemberAt(int row) const
{
    if (row < 0 || row >= FShown.size() || !item(FShown[row], 0))
        return {};
    return item(FShown[row], 0)->data(Qt::UserRole).value<s_member_data_ptr>();
}

void TvlmMemberGrid::mouseMoveEvent(QMouseEvent *event)
{
    const int gridRow = rowAt(event->position().toPoint().y());
    HighlightMemberRow(int(FShown.indexOf(gridRow)));
    QTableWidget::mouseMoveEvent(event);
}

void TvlmMemberGrid::mousePressEvent(QMouseEvent *event)
{
    const int row = int(FShown.indexOf(rowAt(event->position().toPoint().y())));
    if (event->button() == Qt::LeftButton && row >= 0)
        emit MemberPicked(row);
    event->accept();
}

void TvlmMemberGrid::leaveEvent(QEvent *event)
{
    ClearMemberRowColours();
    QTableWidget::leaveEvent(event);
}
