/*
 * Stores the event names and the per-row event selection as named preset files of comma-separated
 * lines. PresetText writes a header, then ES lines for the names and nested NG, NA and RS lines
 * for rows, cells and their events; LoadPreset rebuilds the nesting from line order alone.
 * PresetPath and PresetNames turn names into files and back, and SavePreset and LoadPreset take
 * the resulting path.
 */
#include "settings/EventListPresets.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "members/vlmMemberData.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPresets, "velmora.settings.presets", QtWarningMsg)

namespace EventListPresets {

namespace {

constexpr const char *Tag = "HVEventPreset";
constexpr const char *Version = "1";

// A comma or line break inside a name would shift the fields of its line.
QByteArray Field(const QString &text)
{
    // Escaped before the conversion to ANSI bytes; Text undoes the two steps in reverse order. The
    // comma is part of the field, so callers add none.
    return ToAnsi(TvlmMemberDataForm::EscapeFieldText(text)) + ',';
}

QString Text(const QByteArray &field)
{
    return TvlmMemberDataForm::UnescapeFieldText(FromAnsi(field));
}

int Number(const QByteArray &field)
{
    bool ok = false;
    const int v = field.trimmed().toInt(&ok);
    // Text that is not a whole number counts as 0 instead of failing the load.
    return ok ? v : 0;
}

} // namespace

// An empty result means the name is refused, and SavePreset and LoadPreset fail on an empty path.
// Separators are refused so that a name cannot lead out of the folder.
QString PresetPath(const QString &folder, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String("..") ||
        trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char('\\')))
        return QString();
    const QString safe = MakeSafeFileName(trimmed);
    // Tested after the name is made safe, since PresetNames leaves out files starting with a dot
    // and such a preset would not be listed.
    if (safe.startsWith(QLatin1Char('.')))
        return QString();
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')) && !base.endsWith(QDir::separator()))
        base += QLatin1Char('/');
    return base + safe + QLatin1String(Extension);
}

QStringList PresetNames(const QString &folder)
{
    QStringList names;
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("*") + QLatin1String(Extension)}, QDir::Files | QDir::Hidden);
    for (const QString &f : files)
        if (!f.startsWith(QLatin1Char('.')))
            names << f.left(f.size() - int(qstrlen(Extension)));
    return names;
}

// An event "X" at index 0 with value 2 becomes "ES,0,X,2,". Cells without events are left out; a
// row without any still writes its NG line, which LoadPreset drops.
QByteArray PresetText(const EventNames &eventNames, const Selection &selection)
{
    QByteArray out = QByteArray(Tag) + ',' + Version + ",\r\n";
    for (qsizetype i = 0; i < eventNames.size(); ++i)
        out += "ES," + QByteArray::number(i) + ',' + Field(eventNames.at(i).first) +
               QByteArray::number(eventNames.at(i).second) + ",\r\n";
    for (const s_sheet_row &row : selection) {
        out += "NG," + Field(row.row) + "\r\n";
        for (const s_sheet_cell &cell : row.cells) {
            if (cell.events.isEmpty())
                continue;
            out += "NA," + Field(cell.column) + "\r\n";
            for (const auto &[name, chosen] : cell.events)
                out += "RS," + Field(name) + QByteArray::number(chosen) + ",\r\n";
        }
    }
    return out;
}

bool SavePreset(const QString &path, const EventNames &eventNames, const Selection &selection)
{
    if (path.isEmpty())
        return false;
    clFile file;
    if (!file.OpenCreate(path))
        return false;
    if (!file.WriteString(PresetText(eventNames, selection))) {
        file.Abandon();
        return false;
    }
    // A failing close counts as a failed save.
    return file.Close();
}

// Reads into local lists and hands them over at the end, so the caller's data is untouched
// whenever false is returned.
bool LoadPreset(const QString &path, EventNames &eventNames, Selection &selection, int eventLimit)
{
    if (path.isEmpty() || !QFile::exists(path))
        return false;
    clFile file;
    if (!file.OpenRead(path))
        return false;
    QByteArray line;
    QByteArray field;
    if (!file.ReadLineString(line))
        return false;
    clFile::NextCsvField(line, field);
    // The tag is optional: without it the first field is itself taken as the version.
    if (field == Tag)
        clFile::NextCsvField(line, field);
    if (field.trimmed() != Version)
        return false;

    EventNames names;
    Selection rows;
    std::optional<s_sheet_row> row;
    std::optional<s_sheet_cell> cell;
    auto closeCell = [&] {
        if (cell && row && !cell->events.isEmpty())
            row->cells.append(*cell);
        cell.reset();
    };
    // The open cell is closed first because it belongs to the row being added.
    auto closeRow = [&] {
        closeCell();
        if (row && !row->cells.isEmpty())
            rows.append(*row);
        row.reset();
    };
    int skipped = 0;
    // Lines with other tags are ignored and not counted as skipped.
    while (file.ReadLineString(line)) {
        clFile::NextCsvField(line, field);
        if (field == "ES") {
            clFile::NextCsvField(line, field);
            const int index = Number(field);
            if (index < 0 || index >= eventLimit) {
                ++skipped;
                continue;
            }
            clFile::NextCsvField(line, field);
            const QString name = Text(field);
            clFile::NextCsvField(line, field);
            // Fills gaps with empty names: index 5 on a list of 2 grows it to 6. The limit tested
            // above bounds this growth.
            while (names.size() <= index)
                names.append({QString(), 0});
            names[index] = {name, quint8(Number(field))};
        } else if (field == "NG") {
            closeRow();
            clFile::NextCsvField(line, field);
            row = s_sheet_row{Text(field), {}};
        } else if (field == "NA") {
            closeCell();
            clFile::NextCsvField(line, field);
            // A cell with no row before it is skipped, and so are the RS lines after it, as no
            // cell is open.
            if (row)
                cell = s_sheet_cell{Text(field), {}};
            else
                ++skipped;
        } else if (field == "RS") {
            clFile::NextCsvField(line, field);
            const QString name = Text(field);
            clFile::NextCsvField(line, field);
            if (cell)
                cell->events.append({name, Number(field)});
            else
                ++skipped;
        }
    }
    // The last row has no NG line after it to close it.
    closeRow();
    file.Close();
    if (skipped > 0)
        qCWarning(lcPresets) << "preset" << path << ":" << skipped << "lines out of order or out of range skipped";
    eventNames = names;
    selection = rows;
    return true;
}

} // namespace EventListPresets
