#pragma once

// Photo-finish result files read into gated race records.

#include <QString>

struct s_csv_gated;

// Each turns one result file into a gated race record; true when at least
// one lane was stored. A file the open gated race file already holds a
// race of is refused (false, record unchanged). With `keepMembers` the
// athletes the caller placed in the lanes stay.
bool ReadHw7File(s_csv_gated &record, const QString &path, bool keepMembers);
bool ReadLifFile(s_csv_gated &record, const QString &path, bool keepMembers);
bool ReadQuantumFile(s_csv_gated &record, const QString &path, bool keepMembers);
