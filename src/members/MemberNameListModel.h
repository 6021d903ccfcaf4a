#pragma once

// The member store's names as a list model, one row a member in store
// order, for editors that complete typed names. Taking a list costs one
// shared copy of it: the names themselves are made in slices of a few
// milliseconds on this thread, so a big centre's screen shows at once, and
// a row not made yet gives its name when a completer reads it, so a name
// typed meanwhile completes all the same. Once every name is made the
// records are let go of: a list the store has replaced since does not stay
// in memory, to be freed in one go at the next showing. A missing record
// has no row, as it has no name in the store's name list.

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

struct s_member_data;
class TimeSlicer;

class MemberNameListModel : public QAbstractListModel
{
    Q_OBJECT
  public:
    explicit MemberNameListModel(QObject *parent = nullptr);
    ~MemberNameListModel() override;

    // The rows become the members of `list` as they stand now; later
    // changes of the store's list are not seen until the next call. The
    // first slice of names is made before this returns.
    void Show(const QList<std::shared_ptr<s_member_data>> &list);
    // True while names are still being made.
    bool Pending() const;

    // A member's name as the store's name list gives it: first name, " "
    // and surname, or "Blank" when either is empty.
    static QString NameOf(const s_member_data &member);

    // The rows whose names begin with `text`, whatever its case, in store
    // order: of every row, or only of `among` (rows in store order). A name
    // not made yet is read from its record without being made.
    QList<int> RowsBeginningWith(QStringView text, const QList<int> *among = nullptr) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Makes the names in slices of this thread's time.
    TimeSlicer *const Maker;

  private:
    bool isRow(const QModelIndex &index) const;
    bool beginsWith(int row, QStringView text) const;
    // Lets go of the members and names held, on a thread of their own: a
    // big centre's are not freed on the screen's thread.
    void dropHeld();
    // The members whose names are still to be made (empty once all are).
    QList<std::shared_ptr<s_member_data>> m_members;
    // The names of the first rows, as far as made.
    QStringList m_names;
    int m_rows = 0;
};
