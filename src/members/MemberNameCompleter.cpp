/*
 * Narrows the names to those that begin with the typed text before the completer searches them.
 * The completer calls splitPath() with the text, which makes the private model pick its rows, and
 * the inherited search then runs over those rows alone. The model keeps only row numbers and
 * fetches each name from the names model when asked.
 */
#include "members/MemberNameCompleter.h"

#include "members/MemberNameListModel.h"

#include <QAbstractListModel>
#include <QPointer>

// The names' rows that begin with one text, in store order.
class MemberNameCompleter::Matches : public QAbstractListModel
{
  public:
    Matches(MemberNameListModel *names, QObject *parent) : QAbstractListModel(parent), m_names(names)
    {
        // A list shown again is picked from again, so that the completer's
        // search, which a reset starts over, finds the new names.
        connect(names, &QAbstractItemModel::modelReset, this, [this] {
            // The kept row numbers belong to the former list, so this pick goes over every row
            // instead of narrowing them.
            if (m_picked)
                pick(m_text, false);
        });
    }

    void Pick(const QString &text)
    {
        // The same text again needs no reset, which would make the completer start its search
        // over.
        if (m_picked && text == m_text)
            return;
        // A longer text's names are among those of the text it grew from.
        const bool grown = m_picked && text.size() >= m_text.size() &&
                           QStringView(text).first(m_text.size()).compare(m_text, Qt::CaseInsensitive) == 0;
        // After "A", the text "An" is looked for only among the rows kept; "B" after "An" goes
        // over all the names.
        pick(text, grown);
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!m_names || !index.isValid() || index.parent().isValid() || index.column() != 0 || index.row() < 0 ||
            index.row() >= m_rows.size())
            return {};
        return m_names->data(m_names->index(m_rows.at(index.row())), role);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() && index.row() < m_rows.size()
                   ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                   : Qt::NoItemFlags;
    }

  private:
    void pick(const QString &text, bool grown)
    {
        beginResetModel();
        // The new list is complete before it is assigned, so `m_rows` can be both the source and
        // the target.
        m_rows = !m_names ? QList<int>() : m_names->RowsBeginningWith(text, grown ? &m_rows : nullptr);
        m_text = text;
        m_picked = true;
        endResetModel();
    }

    // Becomes null if the names model is destroyed first; the rows then read as empty values.
    const QPointer<MemberNameListModel> m_names;
    QString m_text;
    bool m_picked = false;
    QList<int> m_rows;
};

MemberNameCompleter::MemberNameCompleter(MemberNameListModel *names, QObject *parent)
    : QCompleter(parent), m_matches(new Matches(names, this))
{
    setModel(m_matches);
    setCaseSensitivity(Qt::CaseInsensitive);
    setCompletionMode(QCompleter::InlineCompletion);
}

MemberNameCompleter::~MemberNameCompleter() = default;

QStringList MemberNameCompleter::splitPath(const QString &path) const
{
    m_matches->Pick(path);
    return QCompleter::splitPath(path);
}
