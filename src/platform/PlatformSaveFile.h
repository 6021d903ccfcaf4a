#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

// Replaces the file at `path` with `bytes` as a whole, or leaves it as it
// was: the bytes go to a temporary file beside it that is renamed over the
// old one only when every byte was written. A write cut short (a nearly full
// disk writes part of a block and no error) never commits a part of the
// text. `permissions` are those of the new file from its first byte: by
// default its owner's only, as every data file (they hold members' personal
// data). False, with the reason in `error`, when the old file stays.
bool SaveFileWhole(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                   std::optional<QFileDevice::Permissions> permissions = QFileDevice::ReadOwner |
                                                                         QFileDevice::WriteOwner);
