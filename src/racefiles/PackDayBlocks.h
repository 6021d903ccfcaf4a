#pragma once

// The blocks of a pack race file as its bytes stand, found by their header
// lines without reading their time records: a save puts one race's block in
// place and leaves every other byte of the day file as it is on disk.

#include <QByteArray>
#include <QList>
#include <QString>

struct s_race_info;

// A race's whole block as it goes into a file.
QByteArray RaceBlockBytes(const s_race_info &race);

struct s_day_block
{
    qsizetype from = 0; // first byte of its header line
    qsizetype end = 0;  // first byte after its end line (`to` when it has none)
    qsizetype to = 0;   // first byte of the next block's header line, or the file's end
    QString raceId;     // from its "Race ID:" line; empty when it has none
    // Reads as a race: this version, every label line and the end line, no
    // zero byte outside its record lines.
    bool whole = false;
};

// Bytes before the first header line belong to no block; zero bytes in
// front of a header on its line belong to what lies before.
QList<s_day_block> FindDayBlocks(const QByteArray &bytes);

// The index of the first whole block of the race, or -1.
qsizetype FindWholeRaceBlock(const QList<s_day_block> &blocks, const QString &raceId);

// A file's bytes with `block` in place of the race's first whole block, its
// further whole blocks left out (they were read into the one race), every
// other byte as it stands. The race must have a whole block in `blocks`.
QByteArray ReplaceRaceBlock(const QByteArray &bytes, const QList<s_day_block> &blocks, const QString &raceId,
                            const QByteArray &block);

// What an append of a block needs first: a line end when the file stops
// inside a line (a write cut short), so the block's header begins a line.
QByteArray LineEndBeforeAppend(const QByteArray &bytes);

// What a piece of a file that holds no readable race is called in messages:
// the race id of the first block in it ("a race without an id" when it
// names none), else its first line. `isRace` tells which.
QString UnreadPieceName(const QByteArray &piece, bool *isRace = nullptr);
