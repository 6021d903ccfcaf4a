#pragma once

#include <QHash>
#include <QList>
#include <QString>

// Texts that repeat down a column of a large list (a club, an age group, a
// status) kept once and shared by their rows, so that the list holds far
// fewer texts. Each column remembers its first few thousand distinct values
// (a big centre's first names repeat by the thousand); a text outside them
// is left as it is.
class TSharedTexts
{
  public:
    explicit TSharedTexts(qsizetype columns, qsizetype valuesPerColumn = 4096)
        : m_known(columns), m_valuesPerColumn(valuesPerColumn)
    {
    }

    // Makes `text` the shared copy of its value in `column`.
    void share(qsizetype column, QString &text)
    {
        if (text.isEmpty() || column < 0 || column >= m_known.size())
            return;
        QHash<QString, QString> &known = m_known[column];
        const auto it = known.constFind(text);
        if (it != known.constEnd())
            text = it.value();
        else if (known.size() < m_valuesPerColumn)
            known.insert(text, text);
    }

  private:
    QList<QHash<QString, QString>> m_known;
    qsizetype m_valuesPerColumn;
};
