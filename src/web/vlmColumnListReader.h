#pragma once

#include "web/vlmWeb.h"
#include "web/vlmWebJson.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

// The row rules of the column-list replies (centres, members, personal
// bests, records): each key of a table has its own list, and entry n of
// every list together make row n. A row counts only when it has every
// required key; a key that occurs twice in one row keeps the later value.
// `out` is the table's first list of Keys.size() lists.
//
// Read() takes a whole reply into lists of its own and touches nothing
// else, so that a large reply is read away from the user-interface thread
// and then applied in one step.
namespace ColumnListRows {

using TReader = TvlmWebForm::TColumnListReader;

void Start(TReader &reader, qint32 &count, QStringList *out, const QString &name);
void Characters(TReader &reader, const QString &text);
// True when the element ended a complete row, which was added.
bool End(TReader &reader, qint32 &count, QStringList *out, const QString &name);

struct TResult
{
    // False for a reply without elements, which leaves the lists of the
    // previous download as they were.
    bool SawElement = false;
    QList<QStringList> Columns;
    qint32 Count = 0;
};
// Reads a whole reply, handed over piece by piece by `source`, with the key
// table of `table` (a copy of it is used). False when the body is not JSON
// (why in `detail`) or when `stop` was raised; `rows` follows the count of
// rows read so far.
// `previous`: the table's lists of the last download, when known; a value
// equal to the one in the same row and list there takes its text, so that a
// list downloaded again shares the texts the member store already holds.
bool Read(const TReader &table, const TvlmJsonReader::TSource &source, TResult &result,
          const std::atomic_bool *stop = nullptr, std::atomic<qint32> *rows = nullptr, QString *detail = nullptr,
          const QList<QStringList> *previous = nullptr);

} // namespace ColumnListRows
