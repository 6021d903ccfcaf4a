#pragma once

// Texts and rules of the settings screen's Web, Member List and Wave Times
// tabs that need no widget: member names and tags as the grid shows them,
// wave start times, seasons and the completion of centre names.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace SettingsTexts {

// Surname, then ", " and the first name when there is one.
QString JoinSurnameFirstName(const QString &firstName, const QString &surname);
// The name cell split at its last comma: the text before it is the surname,
// the text from two characters after it the first name; without a comma
// the whole text is the first name.
void SplitNameCell(const QString &cell, QString &firstName, QString &surname);
// A text longer than 12 characters as "..." and its last 10 characters.
QString ShortRFIDText(const QString &text);

// Wave numbers above this are not believed (a typo in a member file would
// otherwise make a list of millions of waves).
constexpr int MaxWaveNumber = 999;
// A member's wave-time text as milliseconds: empty 0; with ":" hours,
// minutes and seconds ("h:m" without a point is hours and minutes); else a
// decimal fraction of a day (as a spreadsheet keeps a time), its whole part
// of number x 86,400,000 + 1. A text that is no number, or a value beyond
// the 32-bit range, gives 0 (`readable` false).
qint32 ParseWaveTime(const QString &text, bool *readable = nullptr);

// "%0.4d/%0.2d" of a season's first year and its last two digits + 1.
QString SeasonText(int firstYear);
// The first year of the season `today` lies in: seasons begin in July.
int CurrentSeasonFirstYear(const QDate &today);
// The season list: the season folders found (names of exactly 7 characters
// whose first four characters Y and last two S read as numbers with
// Y > 2000 and S = Y - 1999), the stored season when not empty, then the
// current season and the two after it, each once.
QStringList SeasonList(const QStringList &folderNames, const QString &storedSeason, const QDate &today);
// The item to select: the stored season, else the current season (empty
// when neither is listed).
QString SelectedSeason(const QStringList &seasons, const QString &storedSeason, const QDate &today);

// The first item whose beginning equals `typed` ignoring case; -1 for none
// or an empty text.
int CompletionIndex(const QStringList &items, const QString &typed);

// 36 characters, hyphens at 8, 13, 18 and 23, hexadecimal digits elsewhere.
bool HasGuidForm(const QString &text);

} // namespace SettingsTexts
