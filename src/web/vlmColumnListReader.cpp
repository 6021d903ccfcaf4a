/*
 * Turns a streamed JSON list of objects into parallel columns of text, one per key, where the same
 * index in every column belongs to the same row. Read connects Start, Characters and End to the
 * parser; they collect one row in the reader's Values and Seen, and End moves it to the columns.
 * An element with an empty name is the row itself, a named one a field in it.
 */
#include "web/vlmColumnListReader.h"

#include "core/SharedTexts.h"
#include "web/vlmWebJson.h"

namespace ColumnListRows {

void Start(TReader &reader, qint32 &count, QStringList *out, const QString &name)
{
    if (reader.FirstElement) {
        reader.FirstElement = false;
        count = 0;
        for (int i = 0; i < reader.Keys.size(); ++i)
            out[i].clear();
        reader.Seen.fill(false);
        reader.Values.fill(QString());
    }
    reader.CurrentKey = -1;
    if (name.isEmpty()) {
        reader.Seen.fill(false);
        reader.Values.fill(QString());
        return;
    }
    // An unknown key gives -1, and Characters then ignores its value.
    reader.CurrentKey = int(reader.Keys.indexOf(name));
}

void Characters(TReader &reader, const QString &text)
{
    if (reader.CurrentKey < 0 || reader.CurrentKey >= reader.Keys.size())
        return;
    QString value = text;
    TvlmWebForm::CleanJsonValue(value);
    reader.Values[reader.CurrentKey] = value;
    reader.Seen[reader.CurrentKey] = true;
}

// Only the first `required` keys must be present; a negative RequiredKeys demands them all. With
// three keys and two required, a row lacking the third is added with an empty text there, which
// keeps the columns equally long.
bool End(TReader &reader, qint32 &count, QStringList *out, const QString &name)
{
    if (!name.isEmpty())
        return false;
    const qsizetype required = reader.RequiredKeys < 0 ? reader.Seen.size() : reader.RequiredKeys;
    if (reader.Seen.first(required).contains(false))
        return false; // a row without every required key is dropped
    for (int i = 0; i < reader.Keys.size(); ++i)
        out[i].append(reader.Values.at(i));
    ++count;
    reader.Seen.fill(false);
    return true;
}

bool Read(const TReader &table, const TvlmJsonReader::TSource &source, TResult &result, const std::atomic_bool *stop,
          std::atomic<qint32> *rows, QString *detail, const QList<QStringList> *previous)
{
    TReader reader;
    reader.Keys = table.Keys;
    reader.RequiredKeys = table.RequiredKeys;
    reader.Values = QStringList(table.Keys.size(), QString());
    reader.Seen = QList<bool>(table.Keys.size(), false);
    reader.FirstElement = true;
    result = TResult();
    result.Columns = QList<QStringList>(table.Keys.size());
    // Stays valid only while Columns is neither resized nor reassigned.
    QStringList *out = result.Columns.data();

    TvlmJsonReader json;
    json.Stop = stop;
    json.StartElement = [&](const QString &name) {
        result.SawElement = true;
        Start(reader, result.Count, out, name);
    };
    json.Characters = [&](const QString &text) { Characters(reader, text); };
    // Values that repeat down a column (a club, an age group, a status) are
    // kept once and shared by their rows.
    TSharedTexts shared(table.Keys.size());
    json.EndElement = [&](const QString &name) {
        if (!End(reader, result.Count, out, name))
            return;
        // End has already counted the row, so its index is one less.
        const qsizetype row = result.Count - 1;
        for (qsizetype i = 0; i < table.Keys.size(); ++i) {
            QString &value = out[i].last();
            // An unchanged value takes the previous list's string and shares its storage, instead
            // of holding a second copy.
            if (previous && i < previous->size() && row < previous->at(i).size() && previous->at(i).at(row) == value)
                value = previous->at(i).at(row);
            else
                shared.share(i, value);
        }
        if (rows)
            rows->store(result.Count, std::memory_order_relaxed);
    };
    // After a failure the rows read so far stay in `result`.
    const bool ok = json.ParseStream(source);
    if (!ok && detail)
        *detail = json.ErrorDetail();
    // The lists grew by doubling; a large list would keep up to twice the
    // room its rows need for as long as the client holds it.
    for (QStringList &column : result.Columns)
        column.squeeze();
    return ok;
}

} // namespace ColumnListRows
