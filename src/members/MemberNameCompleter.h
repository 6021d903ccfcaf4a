#pragma once

// The completer of a typed member name: inline, whatever the case, the
// first member in store order whose name begins with the typed text. A
// completer reads every row of its model at a search, so it is given only
// the rows that begin with the typed text, picked from the store's names
// without making them, and from the last pick as the text grows: a big
// centre's first letter does not read 200,000 names through the completer.

#include <QCompleter>

class MemberNameListModel;

class MemberNameCompleter : public QCompleter
{
    Q_OBJECT
  public:
    explicit MemberNameCompleter(MemberNameListModel *names, QObject *parent = nullptr);
    ~MemberNameCompleter() override;

    // The typed text picks the rows before the completer searches them.
    QStringList splitPath(const QString &path) const override;

  private:
    class Matches;
    Matches *const m_matches;
};
