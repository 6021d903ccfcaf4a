/*
 * Shows a pick list of members under a grid cell and narrows it as text is typed. FillMemberGrid
 * copies the wanted members into FMembers and starts making search keys in slices;
 * SearchMemberGrid then stores the matching positions in FShown and hands them to the row model,
 * which looks the records up in FMembers as cells are drawn. A shown row is therefore an index
 * into FShown, not into FMembers, and positions stay valid only until the next fill. The delegate
 * reads the last search text back from the grid to mark it.
 */
#include "racescreen/vlmDrovoraMemberGrid.h"

#include "core/Registry.h"
#include "core/TimeSlicer.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <numeric>

const QColor TvlmMemberGrid::HighlightColour = QColor(168, 218, 245);
const QColor TvlmMemberGrid::MatchColour = QColor(75, 172, 198);

namespace {

// Draws a cell's text with every occurrence of the search text marked.
class MatchDelegate : public QStyledItemDelegate
{
  public:
    explicit MatchDelegate(TvlmMemberGrid *grid) : QStyledItemDelegate(grid), Grid(grid) {}

    // Works through the text from left to right: the plain stretch before a hit, then the hit on
    // its coloured band, with x moved on by the measured width of each piece. With "Anna" and the
    // search "an", "An" is marked first, then the search from position 2 finds nothing and "na" is
    // drawn plainly as the rest.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString text = index.data().toString();
        const QString match = Grid->SearchText();
        // An empty search text must not reach the loop below: it would be found at once with
        // length 0, and `from` would never move on.
        if (match.isEmpty() || !text.contains(match, Qt::CaseInsensitive)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        // The style draws the cell without its text, so the background from the model, highlight
        // included, is there before the pieces are painted over it.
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

} // namespace

// The rows on show: the members filled in, or after a search those that
// match; the highlighted one painted in its colour.
class TvlmMemberGrid::Rows : public QAbstractTableModel
{
  public:
    Rows(const QList<s_member_data_ptr> &members, QObject *parent) : QAbstractTableModel(parent), m_members(members) {}

    // `rows`: positions in the members' list.
    void Set(const QList<int> &rows)
    {
        beginResetModel();
        m_rows = rows;
        m_highlighted = -1;
        endResetModel();
    }
    void Highlight(int row)
    {
        if (row == m_highlighted)
            return;
        m_highlighted = row;
        // The whole list is announced, as both the row that loses the colour and the one that
        // gains it need a repaint.
        if (!m_rows.isEmpty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, 1), {Qt::BackgroundRole});
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        // A leftover position that lies beyond a refilled list gives a null member here and so an
        // empty cell.
        const s_member_data_ptr m = m_members.value(m_rows.at(index.row()));
        if (!m)
            return {};
        if (role == Qt::DisplayRole)
            return index.column() == 0 ? m->membershipnumber : MemberPickSearch::NameOf(*m);
        if (role == Qt::BackgroundRole)
            return QBrush(index.row() == m_highlighted ? HighlightColour : QColor(Qt::white));
        return {};
    }

  private:
    const QList<s_member_data_ptr> &m_members;
    QList<int> m_rows;
    int m_highlighted = -1;
};

TvlmMemberGrid::TvlmMemberGrid(QWidget *parent)
    : QTableView(parent), KeyMaker(new TimeSlicer(this)), FRows(new Rows(FMembers, this))
{
    setModel(FRows);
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
    FSearched = false;
    FHighlighted = -1;
    // The slices read FMembers through the lambda started below, so they are stopped before the
    // list and its keys are emptied.
    KeyMaker->Stop();
    FSearch.Clear();
    FMembers.clear();
    verticalHeader()->setDefaultSectionSize(DefaultRowHeight);
    if (vlmMemberDataForm) {
        const bool filter = TRegForm && TRegForm->ShowAgeGender;
        for (const s_member_data_ptr &m : std::as_const(vlmMemberDataForm->MemberList)) {
            if (!m)
                continue;
            if (filter && ((!ageChoice.isEmpty() && m->agegroup != ageChoice) ||
                           (!genderChoice.isEmpty() && m->gender != genderChoice)))
                continue;
            FMembers.append(m);
        }
    }
    // The model starts with every member filled in while FShown stays empty, so until a search
    // finds something no row can be highlighted or picked.
    QList<int> all(FMembers.size());
    std::iota(all.begin(), all.end(), 0);
    FRows->Set(all);
    // The search keys are made a slice a turn; a search before they are
    // all made reads the rest from the records.
    if (!FMembers.isEmpty())
        KeyMaker->Start([this](qsizetype count) { return FSearch.MakeKeys(FMembers, count); }, nullptr);
    if (!vlmMemberDataForm)
        return;
    resizeColumnToContents(0);
    setColumnWidth(1, std::max(width() - columnWidth(0), 40));
}

bool TvlmMemberGrid::SearchMemberGrid(const QString &text)
{
    ClearMemberRowColours();
    FHighlighted = -1;
    // A name that holds the new text holds the previous one it contains, so
    // only the previous rows are searched by name; an ID must equal the
    // text, so every member is still looked at for that.
    const bool narrow = FSearched && !FSearchText.isEmpty() && text.contains(FSearchText, Qt::CaseInsensitive);
    QList<int> before;
    // Typing "smi" and then "smit" leaves just the rows of "smi" to be searched by name.
    if (narrow)
        before.swap(FShown);
    FShown.clear();
    FSearchText = text;
    // Set again only after Find: an empty text leaves it false, so the next search goes through
    // all members.
    FSearched = false;
    if (text.isEmpty()) {
        HideMemberGrid();
        return false;
    }
    const int ignore = TRegForm ? std::max<qint32>(TRegForm->IDLookupIgnore, 0) : 0;
    FShown = FSearch.Find(FMembers, text, ignore, narrow ? &before : nullptr);
    FSearched = true;
    FRows->Set(FShown);
    if (FShown.isEmpty()) {
        HideMemberGrid();
        return false;
    }
    // Three matches make a height of 90 at the default row height; eight stop at five rows, 150.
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
    // Rows outside the shown ones count as none, which also covers the -1 that rowAt gives below
    // the last row.
    FHighlighted = row >= 0 && row < FShown.size() ? row : -1;
    FRows->Highlight(FHighlighted);
    viewport()->update();
}

// Takes the colour away but keeps the number: HighlightMemberRow(-1) wipes FHighlighted, so it is
// saved first and put back. HighlightedRow() goes on answering after the pointer has left.
void TvlmMemberGrid::ClearMemberRowColours()
{
    const int highlighted = FHighlighted;
    HighlightMemberRow(-1);
    FHighlighted = highlighted;
}

s_member_data_ptr TvlmMemberGrid::MemberAt(int row) const
{
    if (row < 0 || row >= FShown.size())
        return {};
    return FMembers.value(FShown[row]);
}

void TvlmMemberGrid::mouseMoveEvent(QMouseEvent *event)
{
    // The rows on show are the shown members, in order.
    HighlightMemberRow(rowAt(event->position().toPoint().y()));
    QTableView::mouseMoveEvent(event);
}

// The base class is not called, so a press neither selects nor starts editing; accepting it keeps
// it from passing on to the parent widget.
void TvlmMemberGrid::mousePressEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint().y());
    if (event->button() == Qt::LeftButton && row >= 0 && row < FShown.size())
        emit MemberPicked(row);
    event->accept();
}

void TvlmMemberGrid::leaveEvent(QEvent *event)
{
    ClearMemberRowColours();
    QTableView::leaveEvent(event);
}
