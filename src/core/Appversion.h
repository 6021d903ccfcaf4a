#pragma once

#include <QDateTime>
#include <QString>

// Data folders, version texts and the computer name. Every data file lives
// below one data root, "Tallora" in the user's documents folder; a folder
// path ends with the platform's separator. Each folder getter creates the
// levels it names; a level that cannot be made is told to the user once.
// Names from settings, other computers or the web service are made safe
// before they become part of a path, so a path never leaves its folder.

// Each of \ / : * ? " < > | and every control character becomes "_"; every
// other character stays. A name longer than one file-name level allows is
// shortened as ShortenFileNameLevel does.
QString MakeSafeFileName(const QString &name);
// The same for a name that ends in `suffix` (an extension, kept whole and
// made safe too): the name before it is shortened so that both together fit
// one file-name level.
QString MakeSafeFileName(const QString &stem, const QString &suffix);
// A name of more than `maxBytes` bytes (UTF-8, as the file system counts) cut
// on a character boundary and followed by "~" and eight hex digits of a hash
// of the whole name, `maxBytes` bytes at most, so two long names that start
// alike still name two folders; a shorter name is returned unchanged.
QString ShortenFileNameLevel(const QString &name, int maxBytes = 255);

QString GetApplicationFolder(); // the program's folder
QString GetDocumentsFolder();   // no trailing separator
QString GetDesktopFolder();     // no trailing separator; made when missing
QString GetDataRootFolder();    // documents/Tallora/, created
// The folder of `path` when it names an existing file, else `path` unchanged.
QString TrimToFolderIfFileExists(const QString &path);

// root/centre/season/; an empty centre gives the root, an empty season the
// centre folder.
QString GetCentreSeasonFolder(const QString &centre, const QString &season);
QString GetUserDataFolder(const QString &centre, const QString &season);
QString GetNonGatedFolder(const QString &centre, const QString &season);
QString GetGatedFolder(const QString &centre, const QString &season);
QString GetTriggerFolder(const QString &centre, const QString &season);
QString GetMeetManagerFolder(const QString &centre, const QString &season);
QString GetPackFolder(const QString &centre, const QString &season);
QString GetResultsFolder(const QString &centre, const QString &season, const QString &name);

// The current centre and season: the settings "Centre Name" and "Centre
// Season", read at each call.
QString GetUserDataFolder();
QString GetCurrentMeetManagerFolder();
QString GetCurrentPackFolder();
QString GetTodayMeetManagerFolder(); // current MeetManager/DD-MM-YYYY/, created
QString GetWebEventsFileName(const QString &name);
QString GetWebResultsFileName(const QString &name);
// Pack/DD-MM-YYYY/CrossCountry/; created only when the day folder exists.
QString GetCrossCountryFolder(const QDateTime &date);
QString GetTodayCrossCountryFolder();
// Files in a day folder of Pack; nothing is created.
QString GetFeedbackFileName(const QString &day);
QString GetUnitConfigurationFileName(const QString &day);

// Shared by all centres.
QString GetSharedUserDataFolder();
QString GetCentreListFileName();
QString GetAnnouncementsFileName();
// root/Gated|Trigger|NonGated/Network Backup/computer/day/, never below a centre.
QString GetGatedNetworkBackupFolder(const QString &computer, const QString &day);
QString GetTriggerNetworkBackupFolder(const QString &computer, const QString &day);
QString GetNonGatedNetworkBackupFolder(const QString &computer, const QString &day);
QString GetKTB201DFolder();
QString GetKTB301DFolder();
QString GetPhotoFinishFolder();
QString GetFinishLynxFolder();
QString GetQuantumFolder();
QString GetAccelerationFolder();

// The program's file version a.b.c.d and its shorter forms.
QString GetVersionMajorMinor(); // a.b
QString GetVersionFull();       // a.b.c.d
QString GetVersionThreePart();  // a.b.c

// This computer's name (at most 15 characters, as peers expect).
QString GetLocalComputerName();
