#pragma once

// The support archive of the settings screen's Help tab: the data root
// zipped for the maker's support, without the files that hold passwords.

#include <QDateTime>
#include <QString>
#include <QStringList>

// "<centre id>[ [<club user>]] - YYYY-MM-DD HH-mm.zip", made safe as one file name.
QString SupportArchiveName(const QString &centreID, const QString &clubUser, const QDateTime &when);

// File names (any folder) that hold passwords: the family list (access
// passwords), the club list and the club user list.
const QStringList &SupportArchiveExcludedNames();

// Zips every file below `folder` (subfolders included, paths relative to it)
// into `archivePath`, written to a temporary file and renamed. Files named in
// SupportArchiveExcludedNames are left out. False, with `error` set, when the
// archive could not be written.
bool BuildSupportArchive(const QString &folder, const QString &archivePath, QString *error = nullptr);
