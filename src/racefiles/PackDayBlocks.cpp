#include "racefiles/PackDayBlocks.h"

#include "core/Pc_file.h"
#include "members/vlmMemberData.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QByteArrayView>

namespace {

// The reader's label test: the field cut to the label's length.
bool hasLabel(const QByteArray &field, QByteArrayView label)
{
    return field.startsWith(label);
}

QByteArray firstField(QByteArrayView line, QByteArray *second = nullptr)
{
    QByteArray rest = line.toByteArray();
    QByteArray field;
    clFile::NextCsvField(rest, field);
    if (second)
        clFile::NextCsvField(rest, *second);
    return field;
}

// Walks the lines of one block as the block reader does, without parsing
// its records.
void examine(const QByteArray &bytes, s_day_block &b)
{
    qsizetype pos = b.from;
    const auto nextLine = [&](QByteArrayView &line) {
        if (pos >= b.to)
            return false;
        const qsizetype lf = bytes.indexOf('\n', pos);
        // A last line without its line feed is no line to the reader.
        if (lf < 0 || lf >= b.to)
            return false;
        line = QByteArrayView(bytes).sliced(pos, lf + 1 - pos);
        pos = lf + 1;
        return true;
    };
    const auto findLabel = [&](QByteArrayView label, QByteArray *value) {
        QByteArrayView line;
        while (nextLine(line))
            if (hasLabel(firstField(line, value), label))
                return true;
        return false;
    };

    QByteArrayView line;
    QByteArray version;
    if (!nextLine(line))
        return;
    const bool thisVersion = hasLabel(firstField(line, &version), "HV File Data") && hasLabel(version, "Cv1");
    QByteArray id;
    if (!findLabel("Race ID:", &id))
        return;
    b.raceId = TvlmMemberDataForm::UnescapeFieldText(FromAnsi(id));
    if (!thisVersion || !findLabel("Date:", nullptr) || !findLabel("Time:", nullptr) || !nextLine(line) ||
        !findLabel("ID", nullptr))
        return;
    // The record lines are not looked at: the end line is searched for. A
    // damaged record costs only itself (the reader skips it), so a zero
    // byte among them leaves the block whole.
    const qsizetype recordsFrom = pos;
    static const QByteArray endTag("\nHV File Data End");
    const qsizetype at = bytes.indexOf(endTag, pos - 1);
    if (at < 0 || at + 1 >= b.to)
        return;
    const qsizetype lf = bytes.indexOf('\n', at + 1);
    if (lf < 0 || lf >= b.to)
        return;
    b.end = lf + 1;
    b.whole = !QByteArrayView(bytes).sliced(b.from, recordsFrom - b.from).contains('\0') &&
              !QByteArrayView(bytes).sliced(at + 1, b.end - at - 1).contains('\0');
}

} // namespace

QByteArray RaceBlockBytes(const s_race_info &race)
{
    // One text for the whole block: a block of 10,000 records is one write,
    // not 10,000.
    QString text = TvlmDrovoraFileConsolidatorForm::BuildBlockHeader(race);
    for (const TriggerRef &r : race.timeRecords)
        if (r)
            text += TvlmDrovoraFileConsolidatorForm::BuildTimeRecordLine(*r);
    QByteArray bytes = ToAnsi(text);
    for (const QByteArray &line : race.damagedRecords)
        bytes += line;
    return bytes + ToAnsi(TvlmDrovoraFileConsolidatorForm::BuildBlockEndLine());
}

QList<s_day_block> FindDayBlocks(const QByteArray &bytes)
{
    static const QByteArray headerTag("HV File Data,");
    QList<s_day_block> blocks;
    for (qsizetype at = bytes.indexOf(headerTag); at >= 0; at = bytes.indexOf(headerTag, at + 1)) {
        // A header begins its line, perhaps after zero bytes.
        qsizetype lineStart = at;
        while (lineStart > 0 && bytes.at(lineStart - 1) == '\0')
            --lineStart;
        if (lineStart > 0 && bytes.at(lineStart - 1) != '\n')
            continue;
        s_day_block b;
        b.from = at;
        blocks.append(b);
    }
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        s_day_block &b = blocks[i];
        b.to = i + 1 < blocks.size() ? blocks.at(i + 1).from : bytes.size();
        b.end = b.to;
        examine(bytes, b);
    }
    return blocks;
}

qsizetype FindWholeRaceBlock(const QList<s_day_block> &blocks, const QString &raceId)
{
    for (qsizetype i = 0; i < blocks.size(); ++i)
        if (blocks.at(i).whole && blocks.at(i).raceId == raceId)
            return i;
    return -1;
}

QByteArray ReplaceRaceBlock(const QByteArray &bytes, const QList<s_day_block> &blocks, const QString &raceId,
                            const QByteArray &block)
{
    QByteArray out;
    out.reserve(bytes.size() + block.size());
    qsizetype copied = 0;
    bool placed = false;
    for (const s_day_block &b : blocks) {
        if (!b.whole || b.raceId != raceId)
            continue;
        out.append(QByteArrayView(bytes).sliced(copied, b.from - copied));
        if (!placed)
            out.append(block);
        placed = true;
        // What follows its end line up to the next block is no part of it.
        copied = b.end;
    }
    out.append(QByteArrayView(bytes).sliced(copied));
    return out;
}

QByteArray LineEndBeforeAppend(const QByteArray &bytes)
{
    return bytes.isEmpty() || bytes.endsWith('\n') ? QByteArray() : QByteArray("\r\n");
}

QString UnreadPieceName(const QByteArray &piece, bool *isRace)
{
    const QList<s_day_block> blocks = FindDayBlocks(piece);
    if (isRace)
        *isRace = !blocks.isEmpty();
    if (!blocks.isEmpty())
        return blocks.first().raceId.isEmpty() ? QStringLiteral("a race without an id") : blocks.first().raceId;
    QString line = FromAnsi(piece.trimmed().split('\n').value(0)).trimmed();
    for (QChar &c : line)
        if (!c.isPrint())
            c = QLatin1Char('?');
    return line.size() > 40 ? line.left(40) + QStringLiteral("...") : line;
}
