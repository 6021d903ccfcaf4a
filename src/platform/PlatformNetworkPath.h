#pragma once

#include <QByteArray>
#include <QString>

// Whether a file lies on another computer's share, and that computer's name.
// A share is a path of the form //server/share/... (\\server\share\... on
// Windows) or, on Linux, a file on a mounted network file system (CIFS, SMB,
// NFS), whose server is taken from the mount's source.
bool IsNetworkSharePath(const QString &path, QString *server);

// The mount-table half of the above: `mountInfo` is the text of
// /proc/self/mountinfo; `path` an absolute path without symbolic links.
bool NetworkServerFromMounts(const QString &path, const QByteArray &mountInfo, QString *server);
