#pragma once

// Event-list presets: a selection of catalogue events and the recording-sheet
// choices built from it, kept as a small text file per preset in the
// centre's user-data folder, so that the event lists of different meets can
// be stored and brought back.

#include "settings/SheetSelection.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace EventListPresets {

constexpr const char *Extension = ".kdsp";
// Without a catalogue to measure against, no "ES" index reaches this.
constexpr int DefaultEventLimit = 10000;

using EventNames = QList<QPair<QString, quint8>>;
using Selection = QList<s_sheet_row>;

// The file of a preset typed or picked by the user, inside `folder`; empty
// when the name cannot be a preset name (empty, "." or "..", or holding a
// path separator).
QString PresetPath(const QString &folder, const QString &name);

// The preset names of `folder`: every "*.kdsp" file not beginning with "."
// without its extension.
QStringList PresetNames(const QString &folder);

// The file's text: the tag line, one "ES" line per event, then per row an
// "NG" line, per non-empty cell an "NA" line and one "RS" line per event.
QByteArray PresetText(const EventNames &eventNames, const Selection &selection);

// Writes the preset (replacing the file in one step); false when it could
// not be written.
bool SavePreset(const QString &path, const EventNames &eventNames, const Selection &selection);

// Reads a preset written by SavePreset. False, with both lists unchanged,
// when the file is missing, unreadable or not a version 1 preset. An "ES"
// index outside 0 .. `eventLimit` - 1 (the catalogue's size), and lines out
// of order, are skipped and logged.
bool LoadPreset(const QString &path, EventNames &eventNames, Selection &selection, int eventLimit = DefaultEventLimit);

} // namespace EventListPresets
